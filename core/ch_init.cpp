/*
 * Seeds rand from the clock before setting up the path module; shutdown under either name shares
 * one run-once guard.
 */
#include "core/ch_init.h"

#include <cstdlib>
#include <ctime>

#include "core/ch_path.h"

void KivaroInitialize(const char *applicationFolder) {
  srand(static_cast<unsigned>(time(nullptr)));
  InitializePath(applicationFolder);
}

void KivaroTerminate() {
  static bool done = false;
  if (done) return;
  done = true;
}

void QuitNow() { KivaroTerminate(); }

// SPDX-License-Identifier: GPL-3.0-or-later
// The kivaro desktop program.
#include <malloc.h>
#include <sys/resource.h>

#include "core/ch_err.h"
#include "shell/gtk/gtk_shell.h"

int main(int argc, char **argv) {
  // Under a limit on the address space the threads share the one heap
  // arena: an arena of a thread's own reserves 64 MB of address space
  // whatever it holds (128 MB while it is being made), and a start under a
  // few hundred MB ran out when several of the toolkit's threads and ours
  // made theirs at once; with a second arena allowed, the first thread to
  // make it still took the toolkit's last blocks now and then.
  rlimit space{};
  if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) mallopt(M_ARENA_MAX, 1);
  ErrEndOnOutOfMemory();
  return KivaroGtkMain(argc, argv);
}

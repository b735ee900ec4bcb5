// SPDX-License-Identifier: GPL-3.0-or-later
// Starts the core without a window, reports where the data library was found
// and which pieces answer, then shuts the core down: a check of a build made
// without the GTK program (-DKV_BUILD_GTK=OFF).
#include <cstdio>
#include <string>

#include "core/ch_err.h"
#include "core/ch_path.h"
#include "shell/common/ch_init.h"
#include "shell/headless/headless.h"

int main(int, char **argv) {
  std::string folder = argv[0];
  size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "./" : folder.substr(0, slash + 1);
  KivaroInitialize(folder.c_str());
  char lib[KV_PATH_MAX];
  if (GetKivaroPath(lib, sizeof lib, PATH_LIBRARY) == KV_OK)
    printf("Data library: %s\n", lib);
  else
    printf("Data library: not found (set KIVARO_DATA to a folder holding K4DB)\n");
  // What start-up reported (a missing dictionary, a library built under
  // another ICU, a wrong clock) is shown here, since there is no window.
  for (std::string report : HeadlessShowPendingReports()) {
    size_t bar = report.find('|');  // "line1|line2"
    if (bar != std::string::npos) report[bar] = ' ';
    printf("%s\n", report.c_str());
  }
  KivaroTerminate();
  printf("Kivaro core started and stopped cleanly.\n");
  return 0;
}

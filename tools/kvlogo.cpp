// SPDX-License-Identifier: GPL-3.0-or-later
// kvlogo: writes the logo picture (JPEG) to the given path.
//   kvlogo <output.jpg>
#include <cstdio>
#include <string>

#include "builder/ch_datasrc.h"
#include "builder/ch_logo.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: kvlogo <output.jpg>\n");
    return 2;
  }
  std::string jpeg, error;
  if (DataLogoJpeg(&jpeg, &error) != KV_OK) {
    fprintf(stderr, "kvlogo: %s\n", error.c_str());
    return 1;
  }
  if (DataWriteFileAtomic(argv[1], jpeg, &error) != KV_OK) {
    fprintf(stderr, "kvlogo: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

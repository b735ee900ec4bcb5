// SPDX-License-Identifier: GPL-3.0-or-later
// kvcave --check FILE: loads the cave game's data file and checks it against
// the engine's table (every message the engine can print has a Chinese and
// an English line or is silenced with "%!"; every object in play has the
// state messages the engine can ask for; every travel destination is a
// defined place; every place can be reached from place 1).  Exit status 1
// on any problem, so that the data build fails with it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "extras/ch_cave.h"

int main(int argc, char **argv) {
  if (argc != 3 || strcmp(argv[1], "--check") != 0) {
    fprintf(stderr, "usage: kvcave --check FILE\n");
    return 2;
  }
  FILE *f = fopen(argv[2], "r");
  if (!f) {
    fprintf(stderr, "kvcave: cannot open %s\n", argv[2]);
    return 1;
  }
  std::vector<std::string> problems;
  KVStatus loaded = CaveCheckFile(f, &problems);
  fclose(f);
  for (const std::string &p : problems) fprintf(stderr, "%s: %s\n", argv[2], p.c_str());
  return loaded == KV_OK && problems.empty() ? 0 : 1;
}

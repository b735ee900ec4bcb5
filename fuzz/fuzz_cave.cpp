// SPDX-License-Identifier: GPL-3.0-or-later
// The cave game's data-file loader, and a few commands on whatever loads.
#include "extras/ch_cave.h"
#include "fuzz/fuzz_env.h"

namespace {
void Discard(const char *, void *) {}
// A constant in place of chance makes the game's random choices the same on every run, so an input
// that fails can be replayed.
int First(int) { return 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = FuzzWrite("cave.kivaro", data, size);
  CaveSetOutput(Discard, nullptr);
  CaveSetRandom(First);
  FILE *f = fopen(path.c_str(), "r");
  if (!f) abort();
  if (CaveInit(f, 0)) {
    // The commands share one game, so each acts on the state left by those before it; the first
    // zero from CaveParse ends the run.
    for (const char *line : {"no", "e", "w", "take lamp", "look", "inventory", "score", "banana", "拿灯", "北",
                             "back", "wave rod", "pour water", "fill", "drink", "eat", "attack", "yes", "listen",
                             "read", "s'hen", "天", "fly", "blast", "brief", "quit", "yes"})
      if (!CaveParse(line)) break;
  }
  fclose(f);
  CaveEnd();
  std::vector<std::string> problems;
  // Opened afresh so that the check reads from the start of the file.
  f = fopen(path.c_str(), "r");
  CaveCheckFile(f, &problems);
  fclose(f);
  FuzzForgetReports();
  return 0;
}

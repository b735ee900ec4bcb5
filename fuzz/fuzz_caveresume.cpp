// SPDX-License-Identifier: GPL-3.0-or-later
// Resuming a saved cave game from a window's text: the saved numbers are
// outside input (the text can be edited before the link is clicked).
#include <filesystem>

#include "documents/ch_open.h"
#include "extras/ch_cave.h"
#include "fuzz/fuzz_env.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_w.h"
#include "windows/ch_vindo.h"

namespace {
int First(int) { return 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = [] {
    // The game's data file beside the fuzz folder's other data.
    std::filesystem::path cave = FuzzDir() / "K4DB" / "cave.kivaro";
    std::filesystem::copy_file(KV_SOURCE_DIR "/data/KivaroTushuguan/K4DB/cave.kivaro", cave,
                               std::filesystem::copy_options::overwrite_existing);
    return BlwckCreate() == KV_OK;
  }();
  if (!ready) abort();
  Wenjian *w = NewUntitledWindow();
  if (!w) return 0;
  WjInsert(w, data, (uint32_t)size);
  CaveSetRandom(First);
  CaveResume(w);
  if (CaveInProgress()) CaveParse("look");
  CaveResetForTest();
  if (Vindo *v = WjVindo(w)) VVClose(v, 0, 1);
  FuzzForgetReports();
  return 0;
}

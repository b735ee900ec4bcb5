// SPDX-License-Identifier: GPL-3.0-or-later
// Index tree files: open read-only, walk both ways, search, and check.
#include "fuzz/fuzz_env.h"
#include "storage/cb_check.h"
#include "storage/cb_format.h"
#include "storage/cb_ops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = [] {
    FuzzDir();
    return cbinit(16, CB_SYSTEM_BLOCK) == 1;
  }();
  if (!ready) abort();
  std::string path = FuzzWrite("t.kivarotree", data, size);
  char fault[300];
  cbcheckfile(path.c_str(), nullptr, fault, sizeof fault, nullptr);
  CbtHandle *t = cbopen(path.c_str(), nullptr, CB_MODE_READ);
  if (!t) return 0;
  uint32_t item;
  char key[CB_SYSTEM_BLOCK];
  // A sound walk takes at most one step per entry a file of this size holds.
  long limit = (long)size / CB_LEAF_ENTRY + 2, steps = 0;
  for (int rc = cbhead(t, &item); rc == 1; rc = cbnext(t, &item)) {
    int len = 0;
    if (cbkeylen(t, &len) == 1) cbkey(t, key, sizeof key);
    if (++steps > limit) abort();
  }
  steps = 0;
  for (int rc = cbtail(t, &item); rc == 1; rc = cbprev(t, &item))
    if (++steps > limit) abort();
  for (size_t at = 0; at + 4 <= size && at < 64; at += 7) {
    cbfind(t, data + at, 4, &item);
    item = data[at];
    cbfinditem(t, data + at, 3, &item);
    cbmark(t);
    cbfindmark(t, &item);
  }
  cbclose(t);
  return 0;
}

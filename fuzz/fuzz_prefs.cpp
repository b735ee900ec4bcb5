// SPDX-License-Identifier: GPL-3.0-or-later
// The preferences file: every line applied as the start-up reading applies
// it, and the recent-file values parsed.
#include <string>

#include "core/ch_opt.h"
#include "fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzDir();
  std::string all(reinterpret_cast<const char *>(data), size);
  size_t start = 0;
  while (start <= all.size()) {
    size_t nl = all.find('\n', start);
    if (nl == std::string::npos) nl = all.size();
    std::string line = all.substr(start, nl - start);
    CfgDisco(line.c_str(), nullptr);
    OptRecentFile item;
    OptParseRecentFile(line.c_str(), &item);
    start = nl + 1;
  }
  OptRegistryResetForTest();
  OptResetFlagsForTest();
  FuzzForgetReports();
  return 0;
}

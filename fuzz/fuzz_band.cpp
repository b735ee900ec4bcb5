// SPDX-License-Identifier: GPL-3.0-or-later
// The band parser of dictionary entries: a line parsed on each side, with
// and without one-letter names, then rebuilt from what was parsed.
#include <cstring>
#include <string>
#include <vector>

#include "dict/ch_band.h"
#include "fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzDir();
  std::string line(reinterpret_cast<const char *>(data), size);
  line = line.substr(0, line.find('\0'));
  for (int side = 0; side < 3; side++) {
    for (int letter = 0; letter < 2; letter++) {
      std::vector<char> buffer(line.size() + 512, 0);
      memcpy(buffer.data(), line.data(), line.size());
      Band band;
      BandInit(&band, buffer.data(), buffer.size());
      if (BandParseLine(&band, side, letter, 1) == KV_OK) {
        MakeBand(&band, side);
        BandTopLine(&band);
      }
    }
  }
  FuzzForgetReports();
  return 0;
}

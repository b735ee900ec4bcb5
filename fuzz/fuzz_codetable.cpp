// SPDX-License-Identifier: GPL-3.0-or-later
// The Big5+ and GB code tables: files of the right sizes, the input laid
// over their start, loaded; then the input decoded in both codes and its
// bytes' values encoded.
#include <vector>

#include "dict/ch_codetab.h"
#include "fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzDir();
  if (size < 2) return 0;
  // First byte: which table gets the input, at which 256-byte page.
  bool big5 = data[0] & 1;
  size_t tableSize = big5 ? CT_B5PUNI_SIZE : CT_GBKUNI_SIZE;
  size_t at = (size_t)(data[0] >> 1) * 256 % tableSize;
  std::vector<uint8_t> table(tableSize, 0);
  for (size_t i = 1; i < size && at + i - 1 < tableSize; i++) table[at + i - 1] = data[i];
  std::vector<uint8_t> other(big5 ? CT_GBKUNI_SIZE : CT_B5PUNI_SIZE, 0x4E);
  FuzzWrite(big5 ? "K4DB/b5puni.kivarobin" : "K4DB/gbkuni.kivarobin", table.data(), table.size());
  FuzzWrite(big5 ? "K4DB/gbkuni.kivarobin" : "K4DB/b5puni.kivarobin", other.data(), other.size());
  LoadBig5GbkTables();
  for (size_t i = 1; i < size;) {
    int used = 0;
    Big5DecodeChar(data + i, size - i, &used);
    GbDecodeChar(data + i, size - i, &used);
    i += used > 0 ? used : 1;
  }
  for (size_t i = 1; i + 2 <= size; i += 2) {
    uint32_t cp = (uint32_t)data[i] << 8 | data[i + 1];
    uint16_t code;
    UniToGbCode(cp, &code);
    UniToBig5Code(cp, &code);
    unsigned char four[4];
    UniToGb4Bytes(cp + 0x10000 * (data[i] & 1), four);
  }
  GbkIdeographCount();
  UnloadBig5GbkTables();
  FuzzForgetReports();
  return 0;
}

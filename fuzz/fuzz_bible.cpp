// SPDX-License-Identifier: GPL-3.0-or-later
// Bible references and books: the input's first line parsed as references
// (nothing opened), the rest read as a book file whose verses are written
// for a few chapter and verse ranges.
#include <cstdio>
#include <string>

#include "fuzz/fuzz_env.h"
#include "lookup/ch_bible.h"
#include "textmodel/ch_w.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzStore();
  std::string all(reinterpret_cast<const char *>(data), size);
  size_t newline = all.find('\n');
  std::string first = all.substr(0, newline);
  first = first.substr(0, first.find('\0'));
  BibleParseReference(first.c_str(), 0);
  BibleBookNumber(first.c_str(), first.size());
  std::string book = newline == std::string::npos ? "" : all.substr(newline + 1);
  std::string path = FuzzWrite("book.kivaro", reinterpret_cast<const uint8_t *>(book.data()), book.size());
  Wenjian *w = WjNew();
  if (!w) abort();
  static const int kRanges[][4] = {{1, 1, 1, 1}, {1, 2, 1, 999}, {3, 1, 5, 2}, {1, 200, 1, 200}};
  for (const auto &r : kRanges)
    for (int mode = 0; mode < 4; mode++) {
      FILE *f = fopen(path.c_str(), "rb");
      if (!f) abort();
      BibleWriteVerses(w, f, r[0], r[1], r[2], r[3], mode & 1, 1, mode >> 1, mode & 1);
      fclose(f);
      WjClear(w);
    }
  WjFree(w);
  FuzzForgetReports();
  return 0;
}

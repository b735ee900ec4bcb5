// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the GB code table "gbkuni.kivarobin" from ICU's "gb18030" converter
// (not glibc's iconv, which maps a few codes differently).  The layout is
// described in dict/ch_codetab.cpp.  Usage: gen_gbkuni OUTPUT
#include <cstdio>
#include <string>

#include "dict/ch_codetab.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: gen_gbkuni OUTPUT\n");
    return 2;
  }
  static uint16_t table[CT_GBKUNI_COUNT];
  if (CodeTabGbkFromIcu(table) != KV_OK) {
    fprintf(stderr, "gen_gbkuni: ICU has no gb18030 converter\n");
    return 1;
  }
  std::string tmp = std::string(argv[1]) + ".tmp";
  FILE *f = fopen(tmp.c_str(), "wb");
  if (!f) {
    perror(tmp.c_str());
    return 1;
  }
  int count = 0;
  for (uint16_t v : table) {
    unsigned char b[2] = {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    fwrite(b, 1, 2, f);
    count += v != 0;
  }
  if (fclose(f) != 0 || rename(tmp.c_str(), argv[1]) != 0) {
    perror(argv[1]);
    remove(tmp.c_str());
    return 1;
  }
  printf("gbkuni: %d codes\n", count);
  return 0;
}

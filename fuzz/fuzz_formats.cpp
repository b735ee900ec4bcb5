// SPDX-License-Identifier: GPL-3.0-or-later
// File formats: the input is the user's "formats.kivaro" (patterns of
// extensions and charsets) and a file whose name ends in one of several
// extensions; the file's format is detected, then the file is decoded in
// that format and in every text format into a text.
#include <cstdio>
#include <string>

#include "documents/ch_codec.h"
#include "documents/ch_format.h"
#include "fuzz/fuzz_env.h"
#include "textmodel/ch_w.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzStore();
  FuzzWrite("K4DB/formats.kivaro", data, size);
  std::string path = FuzzWrite("input.txt", data, size);
  static const char *const kNames[] = {"input.txt", "input.gb", "input.big5", "input.kivaro", "input.u8",
                                       "input.jpg", "input.hz", "input"};
  for (const char *name : kNames) FormatFromExtension(name);
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) abort();
  Wenjian *w = WjNew();
  if (!w) abort();
  int detected = DetectFileFormat(f, kNames[size % 8]);
  static const int kFormats[] = {FF_UTF16BE, FF_UTF16LE, FF_UTF8,   FF_BIG5,     FF_GB,
                                 FF_HZ,      FF_ASCII,   FF_LATIN1, FF_MACROMAN};
  for (int format : kFormats) {
    rewind(f);
    uint64_t bad = 0;
    ReadFileIntoText(w, f, format, 0, 0, &bad, 1);
    WjClear(w);
  }
  if (detected > 0 && detected < FF_REFUSED_FIRST) {
    rewind(f);
    ReadFileIntoText(w, f, detected, 0, 0, nullptr, 1);
  }
  fclose(f);
  WjFree(w);
  FuzzForgetReports();
  return 0;
}

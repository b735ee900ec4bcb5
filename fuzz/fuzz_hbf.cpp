// SPDX-License-Identifier: GPL-3.0-or-later
// The HBF bitmap font: the input's text before its first NUL is the header
// in the dictionary folder, the bytes after it the glyph file "g.bin" the
// header may name; glyphs are then read for code points across the planes.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_env.h"
#include "windows/ch_hbf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzDir();
  const uint8_t *nul = static_cast<const uint8_t *>(memchr(data, 0, size));
  size_t header = nul ? static_cast<size_t>(nul - data) : size;
  FuzzWrite("K4DB/hbf.kivaro", data, header);
  size_t rest = nul ? size - header - 1 : 0;
  FuzzWrite("K4DB/g.bin", nul ? nul + 1 : data, rest);
  HbfResetForTest();
  std::vector<uint8_t> buffer(HBF_GLYPH_MAX);
  for (uint32_t cp : {0x0u, 0x20u, 0x41u, 0x3000u, 0x4E00u, 0x4E01u, 0x9FA5u, 0xFFFFu, 0x20000u, 0x10FFFFu}) {
    KVBitmap bitmap{buffer.data(), 0, 0, 0};
    if (HbfGlyphBitmap(cp, &bitmap) == KV_OK &&
        (bitmap.height * bitmap.rowBytes > HBF_GLYPH_MAX || bitmap.rowBytes < (bitmap.width + 7) / 8))
      abort();
    KVBitmap alt{buffer.data(), 0, 0, 0};
    HbfGlyphBitmapAlt(cp, &alt);
    HbfHasGlyph(cp);
  }
  HbfResetForTest();
  FuzzForgetReports();
  return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The font files the program reads: the input's first byte says which, the
// rest is the file.  0: the stroked font "cdl.kivarobin" (header, length,
// scrambled body) loaded as at launch and its characters drawn; 1: a
// FreeType font file loaded as the pinyin and the hanzi font, glyphs
// measured and drawn; 2: the Extension B bitmap file, its glyphs drawn.
// Everything draws into a small image at two row heights.
#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/ch_color.h"
#include "fuzz/fuzz_env.h"
#include "strokes/ch_bincdl.h"
#include "windows/ch_disco.h"
#include "windows/ch_font.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_hbf.h"

namespace {

constexpr uint32_t kChars[] = {0x41, 0x1DC, 0x4E00, 0x53E3, 0x53E4, 0x5341, 0x3001, 0x20000, 0x20001, 0x2A700};

void DrawAll(bool hanziFromFile) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 160, 64);
  cairo_t *cr = cairo_create(surface);
  KVColorPair colors = *ColorGetNormal();
  for (int rowhi : {16, 48}) {
    Disco *d = DiscoNew(&colors, rowhi);
    DiscoBeginDraw(d, cr, nullptr);
    for (uint32_t c : kChars) {
      DiscoMoveTo(d, 2, 2);
      int w = FontDrawChar(d, c, 0);
      FontDrawChar(d, c, w > 0 && w < 200 ? w : rowhi);
      if (hanziFromFile) {
        int width = 0;
        FontRenderGlyph(d, c, &width);
        FontRenderGlyphInCell(d, c, rowhi, 1);
        FontRenderGlyphInCell(d, c, rowhi / 3, 0);
      }
    }
    DiscoEndDraw(d);
    DiscoFree(d);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

}  // namespace

// With KV_FUZZ_SEEDS=FILE and KV_FUZZ_BODY=BODY (an unscrambled store body,
// such as fuzz_cdlstore's seed) the program writes a seed there (the
// stroked font file the system's own writer makes of that body) and ends.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const char *out = getenv("KV_FUZZ_SEEDS"), *bodyPath = getenv("KV_FUZZ_BODY");
  if (!out || !bodyPath) return 0;
  FuzzDir();
  FILE *in = fopen(bodyPath, "rb");
  if (!in) abort();
  static uint8_t body[1 << 16];
  size_t length = fread(body, 1, sizeof body, in);
  fclose(in);
  BinCDL *store = LoadBinCdlBytes(body, length);
  std::string file = (FuzzDir() / "seed.kivarobin").string();
  if (!store || WriteBinCdlPath(store, file.c_str()) != KV_OK) abort();
  std::string seed(1, '\0');
  in = fopen(file.c_str(), "rb");
  for (int c; in && (c = fgetc(in)) != EOF;) seed += static_cast<char>(c);
  if (in) fclose(in);
  FILE *f = fopen(out, "wb");
  if (!f || fwrite(seed.data(), 1, seed.size(), f) != seed.size()) abort();
  fclose(f);
  exit(0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = [] {
    std::filesystem::create_directories(FuzzDir() / "Fonts");
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  int which = data[0] % 3;
  FontFileResetForTest();
  FontResetForTest();
  HbfResetForTest();
  if (which == 0) {
    FuzzWrite("K4DB/cdl.kivarobin", data + 1, size - 1);
    if (LoadBinCdl() == KV_OK) {
      for (const char *setting : {"s", "p"}) {
        FontSetSettingHZ(setting);
        DrawAll(false);
      }
    }
    UnloadBinCdl();
  } else if (which == 1) {
    std::string path = FuzzWrite("Fonts/face.ttf", data + 1, size - 1);
    bool py = FontLoadPY(path.c_str()) == KV_OK, hz = FontLoadHZ(path.c_str()) == KV_OK;
    if (py || hz) {
      FontSetSettingHZ("f");
      DrawAll(true);
    }
  } else {
    FuzzWrite("Fonts/cjkxb128.bin", data + 1, size - 1);
    FontChooseFile(FONT_MENU_BITMAP_HANZI);
    DrawAll(false);
  }
  FontFileResetForTest();
  FontResetForTest();
  HbfResetForTest();
  FuzzForgetReports();
  return 0;
}

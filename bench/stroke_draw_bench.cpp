// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing characters from their descriptions against FreeType rendering the
// same characters from a font file.
//
//   ./stroke_draw_bench [LIBRARY]       (build with -DKV_BUILD_BENCH=ON)
//
// LIBRARY: a built data library (default: the full data build of the build
// tree, build/data-check/KivaroTushuguan, written by the data tests), which
// must hold K4DB/cdl.kivarobin and Text/mostused.kivaro.
// The characters: the first 1,000 of mostused.kivaro that both the
// description store and AR PL UMing (Debian fonts-arphic-uming) hold.
// Each pass draws all of them at 64 pixels:
//   bitmap: DrawZiFromCdl into an 8-bit bitmap (solid outlines, weight -1,
//           anti-aliased), cleared before each character;
//   cairo:  DrawZiFromCdl through a Disco onto a Cairo image surface;
//   freetype: FT_Load_Char with FT_LOAD_RENDER (anti-aliased) from UMing.
// Prints characters per second of each and the ratios.  Target: the bitmap
// path takes at most twice FreeType's time.
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/ch_bitmap.h"
#include "core/ch_color.h"
#include "strokes/ch_bincdl.h"
#include "strokes/ch_zz.h"
#include "windows/ch_disco.h"
#include "windows/ch_drawzi.h"

namespace {

constexpr int kSize = 64;
constexpr size_t kCharacters = 1000;
constexpr int kPasses = 5;
constexpr char kUming[] = "/usr/share/fonts/truetype/arphic/uming.ttc";

std::vector<uint32_t> Utf8CodePoints(const std::string &text) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = (unsigned char)text[i];
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    uint32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
    for (int k = 1; k < n && i + k < text.size(); k++) cp = (cp << 6) | ((unsigned char)text[i + k] & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char **argv) {
  std::string library = argc > 1 ? argv[1] : std::string(KV_SOURCE_DIR) + "/build/data-check/KivaroTushuguan";
  FILE *f = fopen((library + "/K4DB/" + kBinCdlFileName).c_str(), "rb");
  BinCDL *store = f ? LoadBinCdlFile(f) : nullptr;
  if (f) fclose(f);
  if (!store) {
    fprintf(stderr, "stroke_draw_bench: no description store in %s/K4DB\n", library.c_str());
    return 1;
  }
  BinCdlSetStore(store);
  std::ifstream in(library + "/Text/mostused.kivaro", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  FT_Library ft;
  FT_Face face;
  if (FT_Init_FreeType(&ft) || FT_New_Face(ft, kUming, 0, &face) || FT_Set_Pixel_Sizes(face, 0, kSize)) {
    fprintf(stderr, "stroke_draw_bench: cannot open %s\n", kUming);
    return 1;
  }
  std::vector<uint32_t> chars;
  for (uint32_t zi : Utf8CodePoints(text.str()))
    if (chars.size() < kCharacters && BinCdlHasZi(zi, 0) && FT_Get_Char_Index(face, zi)) chars.push_back(zi);
  if (chars.size() < kCharacters) {
    fprintf(stderr, "stroke_draw_bench: only %zu characters in both\n", chars.size());
    return 1;
  }

  KVBitmap grey{};
  KVBitmapSetSize(&grey, kSize, kSize);
  KVBitmapSetRowBytes(&grey, kSize);
  KVBitmapAlloc(&grey);
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSize, kSize);
  cairo_t *cr = cairo_create(surface);
  KVColorPair colors{0x000000, 0xFFFFFF};
  Disco *disco = DiscoNew(&colors, kSize);
  DiscoBeginDraw(disco, cr, nullptr);

  double best[3] = {1e9, 1e9, 1e9};
  long failed = 0;
  for (int pass = 0; pass < kPasses; pass++) {
    auto start = std::chrono::steady_clock::now();
    for (uint32_t zi : chars) {
      KVBitmapClear(&grey);
      failed += DrawZiFromCdl(nullptr, zi, 0, &grey, 0, 0, kSize, -1, kSize, nullptr, 1) != KV_OK;
    }
    best[0] = std::min(best[0], Seconds(start));
    start = std::chrono::steady_clock::now();
    for (uint32_t zi : chars) {
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
      failed += DrawZiFromCdl(disco, zi, 0, nullptr, 0, 0, kSize, -1, kSize, &colors, 1) != KV_OK;
    }
    cairo_surface_flush(surface);
    best[1] = std::min(best[1], Seconds(start));
    start = std::chrono::steady_clock::now();
    for (uint32_t zi : chars) failed += FT_Load_Char(face, zi, FT_LOAD_RENDER) != 0;
    best[2] = std::min(best[2], Seconds(start));
  }
  const char *names[] = {"8-bit bitmap (descriptions)", "Cairo surface (descriptions)", "FreeType (AR PL UMing)"};
  printf("%zu characters at %d px, best of %d passes%s\n", chars.size(), kSize, kPasses,
         failed ? " (some draws failed)" : "");
  for (int i = 0; i < 3; i++)
    printf("  %-30s %9.0f characters/s  (%.2f ms a pass)\n", names[i], double(chars.size()) / best[i],
           best[i] * 1000);
  printf("  bitmap / FreeType time: %.2f (target at most 2.00)\n", best[0] / best[2]);
  printf("  Cairo / FreeType time:  %.2f\n", best[1] / best[2]);

  DiscoEndDraw(disco);
  DiscoFree(disco);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  KVBitmapFree(&grey);
  FT_Done_Face(face);
  FT_Done_FreeType(ft);
  BinCdlSetStore(nullptr);
  return failed ? 1 : 0;
}

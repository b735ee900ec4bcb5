// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing text through the glyph cache against Pango.
//
//   ./font_glyph_bench                   (build with -DKV_BUILD_BENCH=ON)
//
// One screen: 30 rows of 38 pixels, each a line of mixed hanzi and pinyin
// about 800 pixels long, drawn into an 800 x 1140 image surface.
// GlyphCache: every character measured and drawn by FontDrawChar with the
//   shipped faces (Gentium Plus for pinyin, AR PL UMing for hanzi, both
//   from their Debian packages), glyphs coming from the cache after the
//   first screen.
// Pango: the same rows laid out and shown by Pango/Cairo with the same two
//   faces at the same pixel sizes, a layout made per row and screen as a
//   redraw would.
// Target: GlyphCache at least twice as fast as Pango (screens per second).
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/ch_utf8.h"
#include "shell/headless/headless.h"
#include "windows/ch_disco.h"
#include "windows/ch_font.h"
#include "windows/ch_fontfile.h"

namespace {

constexpr int kRowHeight = 38;
constexpr int kRows = 30;
constexpr int kWidth = 800;
constexpr char kGentium[] = "/usr/share/fonts/truetype/gentiumplus/GentiumPlus-Regular.ttf";
constexpr char kUming[] = "/usr/share/fonts/truetype/arphic/uming.ttc";

const char *const kRowTexts[] = {
    "中文 zhōngwén 汉字 hànzì 拼音 pīnyīn 声调 shēngdiào 学习",
    "我们 wǒmen 今天 jīntiān 学习 xuéxí 新的 xīn de 词语 cíyǔ",
    "北京 Běijīng 上海 Shànghǎi 广州 Guǎngzhōu 天津 Tiānjīn",
    "绿色 lǜsè 女儿 nǚ'ér 旅行 lǚxíng 法律 fǎlǜ 去年 qùnián",
};

struct Screen {
  std::vector<std::string> rows;
  Screen() {
    for (int r = 0; r < kRows; r++) rows.push_back(kRowTexts[r % 4]);
  }
};

cairo_surface_t *NewSurface() {
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kRows * kRowHeight);
  cairo_t *cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  return s;
}

void GlyphCache(benchmark::State &state) {
  HeadlessReset();
  if (FontLoadPY(kGentium) != KV_OK || FontLoadHZ(kUming) != KV_OK) {
    state.SkipWithError("the shipped faces are not installed");
    return;
  }
  FontSetNameHZ(kUming);
  FontSetSettingHZ("f");
  Screen screen;
  cairo_surface_t *surface = NewSurface();
  cairo_t *cr = cairo_create(surface);
  KVColorPair colors = {0x000000, 0xFFFFFF};
  Disco *disco = DiscoNew(&colors, kRowHeight);
  DiscoBeginDraw(disco, cr, nullptr);
  long glyphs = 0;
  for (auto _ : state) {
    for (int r = 0; r < kRows; r++) {
      DiscoMoveTo(disco, 0, r * kRowHeight);
      for (const char *p = screen.rows[r].c_str(); *p;) {
        uint32_t c = static_cast<uint32_t>(Utf8Next(&p));
        FontDrawChar(disco, c, FontDrawCharPlain(disco, c));
        glyphs++;
      }
    }
  }
  state.counters["glyphs/s"] = benchmark::Counter(static_cast<double>(glyphs), benchmark::Counter::kIsRate);
  DiscoEndDraw(disco);
  DiscoFree(disco);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

void Pango(benchmark::State &state) {
  Screen screen;
  cairo_surface_t *surface = NewSurface();
  cairo_t *cr = cairo_create(surface);
  // The sizes FontRenderGlyph picks: 7/8 of the row for hanzi, (5P + 4)/8
  // for letters; Pango takes one size, the hanzi one, for its fallback chain.
  PangoFontDescription *font = pango_font_description_from_string("AR PL UMing CN, Gentium Plus");
  pango_font_description_set_absolute_size(font, kRowHeight * 7 / 8 * PANGO_SCALE);
  cairo_set_source_rgb(cr, 0, 0, 0);
  long glyphs = 0;
  for (auto _ : state) {
    for (int r = 0; r < kRows; r++) {
      PangoLayout *layout = pango_cairo_create_layout(cr);
      pango_layout_set_font_description(layout, font);
      pango_layout_set_text(layout, screen.rows[r].c_str(), -1);
      cairo_move_to(cr, 0, r * kRowHeight);
      pango_cairo_show_layout(cr, layout);
      glyphs += pango_layout_get_character_count(layout);
      g_object_unref(layout);
    }
  }
  state.counters["glyphs/s"] = benchmark::Counter(static_cast<double>(glyphs), benchmark::Counter::kIsRate);
  pango_font_description_free(font);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

}  // namespace

BENCHMARK(GlyphCache)->Unit(benchmark::kMillisecond);
BENCHMARK(Pango)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

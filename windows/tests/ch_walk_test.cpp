// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_drawzi.h"
#include "windows/ch_walk.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <string>
#include <vector>

#include "strokes/ch_outline.h"
#include "strokes/tests/cdl_fixture.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_w.h"
#include "textmodel/tests/wj_fixture.h"
#include "windows/tests/font_fixture.h"

namespace {

// The recording target: every stroke's recognition points.
struct Recorder {
  RecogSink sink{&Recorder::Take, this};
  std::vector<std::vector<std::pair<float, float>>> strokes;
  static KVStatus Take(RecogSink *sink, const float *xs, const float *ys, int last) {
    auto *r = static_cast<Recorder *>(sink->data);
    r->strokes.emplace_back();
    for (int i = 0; i <= last; i++) r->strokes.back().push_back({xs[i], ys[i]});
    return KV_OK;
  }
  // The first point's y of each stroke.
  std::vector<float> StartYs() const {
    std::vector<float> out;
    for (const auto &s : strokes) out.push_back(s.front().second);
    return out;
  }
};

// Horizontals at the given heights.
void StoreRows(uint32_t zi, std::initializer_list<int> ys) {
  Miaomiao *m = NewDesc(zi);
  for (int y : ys) AddStroke(m, STYPE_H, {10, y, 110, y});
  Store(m);
}

// A walk in box units: the box 0, 0, 2, 2 becomes 0, 0, 128, 128 once scaled.
KVStatus Walk(Recorder *r, uint32_t zi, int all, int first, int last) {
  Miaomiao *m = NewMiaomiaoFromBinCdl(zi, 0);
  if (!m) return KV_ERR_PARAM;
  StrokeDrawState s{};
  s.box = {0, 0, 2, 2};
  s.recog = &r->sink;
  KVStatus status = StrokeMiaomiaoAZ(m, &s, all, first, last, 0);
  EXPECT_EQ(s.scaled, 0);  // put back
  EXPECT_EQ(s.box.width, 2);
  FreeMiaomiao(m);
  return status;
}

TEST_F(CdlTest, WalkRangesAcrossComponents) {
  StoreRows(0x4E94, {10, 20, 30, 40, 50});
  StoreRows(0x5DDD, {1, 2, 3});       // three strokes
  StoreRows(0x56DB, {4, 5, 6, 7});    // four strokes
  Miaomiao *both = NewDesc(0x6A02);
  AddComp(both, 0x5DDD, 0);
  AddComp(both, 0x56DB, 0);
  Store(both);

  Recorder third;
  EXPECT_EQ(Walk(&third, 0x4E94, 0, 2, 2), KV_OK);
  EXPECT_EQ(third.StartYs(), (std::vector<float>{30}));
  Recorder five;
  EXPECT_EQ(Walk(&five, 0x4E94, 0, 0, 4), KV_OK);
  EXPECT_EQ(five.StartYs(), (std::vector<float>{10, 20, 30, 40, 50}));
  Recorder across;
  EXPECT_EQ(Walk(&across, 0x6A02, 0, 2, 3), KV_OK);
  EXPECT_EQ(across.StartYs(), (std::vector<float>{3, 4}));  // stroke 2 of one, 0 of the other
  Recorder whole;
  EXPECT_EQ(Walk(&whole, 0x6A02, 1, 0, 0), KV_OK);
  EXPECT_EQ(whole.strokes.size(), 7u);
}

TEST_F(CdlTest, WalkStopsAtMissingComponentsAndEmptyOnes) {
  StoreRows(0x4E00, {64});
  Miaomiao *missing = NewDesc(0x4E8C);
  AddComp(missing, 0x4E00, 0, 0, 0, 128, 64);
  AddComp(missing, 0x9F98, 0);  // not stored
  Store(missing);
  Recorder r;
  EXPECT_EQ(Walk(&r, 0x4E8C, 1, 0, 0), KV_NOT_OK);
  EXPECT_EQ(r.StartYs(), (std::vector<float>{32}));  // drawn before the gap stays drawn

  // A component whose own description counts no strokes ends a ranged walk quietly.
  Miaomiao *hollow = NewDesc(0x53E3);
  AddComp(hollow, 0x9F98, 0);
  Store(hollow);
  Miaomiao *outer = NewDesc(0x56DE);
  AddComp(outer, 0x4E00, 0);
  AddComp(outer, 0x53E3, 0);
  AddComp(outer, 0x4E00, 0);
  Store(outer);
  Recorder ranged;
  EXPECT_EQ(Walk(&ranged, 0x56DE, 0, 0, 5), KV_OK);
  EXPECT_EQ(ranged.strokes.size(), 1u);
}

TEST_F(CdlTest, OwnPrivateCharacterMarginBoxFillsTheCell) {
  for (uint32_t zi : {0xE000u, 0x4E00u}) {
    Miaomiao *m = NewDesc(zi);
    m->hasBox = 1;
    m->box[0] = m->box[1] = 30;
    m->box[2] = m->box[3] = 98;
    AddStroke(m, STYPE_H, {0, 64, 128, 64});
    Store(m);
  }
  Recorder own, hanzi;
  ASSERT_EQ(Walk(&own, 0xE000, 1, 0, 0), KV_OK);
  ASSERT_EQ(Walk(&hanzi, 0x4E00, 1, 0, 0), KV_OK);
  EXPECT_EQ(own.strokes[0].front().first, 0);
  EXPECT_EQ(own.strokes[0].back().first, 128);
  EXPECT_EQ(hanzi.strokes[0].front().first, 30);  // an ordinary character keeps its box
  EXPECT_EQ(hanzi.strokes[0].back().first, 98);
}

// ---- one stroke's output -------------------------------------------------------------------

class StrokeOutTest : public CdlTest {
 protected:
  void SetUp() override {
    CdlTest::SetUp();
    HeadlessSetTempDir(lib_.string());
    ASSERT_EQ(BlwckCreate(), KV_OK);
    text_ = WjNew();
    InitStrokeDrawStyle(&style_, 1, 1, 0, 128);
  }
  void TearDown() override {
    WjFree(text_);
    BlwckTerminate();
    CdlTest::TearDown();
  }
  // Writes one stroke as text in the mode, with a 128-pixel box.
  std::vector<std::string> Text(Noodle *n, int mode, int outline) {
    WjClear(text_);
    StrokeDrawState s{};
    s.box = {0, 0, 128 * 64, 128 * 64};
    s.outerBox = s.box;
    s.scaled = 1;
    s.style = &style_;
    s.text = text_;
    s.mode = mode;
    s.outline = outline;
    EXPECT_EQ(WriteStroke(n, &s), KV_OK);
    std::vector<std::string> lines;
    std::string all = WjContents(text_), line;
    for (char c : all) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return lines;
  }
  Wenjian *text_ = nullptr;
  StrokeStyle style_;
};

TEST_F(StrokeOutTest, RightToLeftDotTakesTheFallingLeftCurve) {
  Miaomiao *m = NewDesc(0x4E36);
  Noodle *d = AddStroke(m, STYPE_D, {100, 10, 20, 100});
  auto lines = Text(d, STROKE_OUT_POSTSCRIPT, 0);
  ASSERT_EQ(lines.size(), 3u);
  // p: (xm + 106 W/128, ym + 60 H/128), (xm + 54 W/128, ym + 106 H/128), in 1/64 pixel.
  const long W = 80 * 64, H = 90 * 64, xm = 20 * 64, ym = 10 * 64;
  char want[120];
  snprintf(want, sizeof want, "%ld %ld %ld %ld %ld %ld curveto", xm + 106 * W / 128,
           ym + 60 * H / 128, xm + 54 * W / 128, ym + 106 * H / 128, xm, 100L * 64);
  EXPECT_EQ(lines[0], "6400 640 moveto");
  EXPECT_EQ(lines[1], want);
  EXPECT_EQ(lines[2], "stroke");
  FreeMiaomiao(m);
}

TEST_F(StrokeOutTest, CircleIsFourArcsAnd33RecognitionPoints) {
  Miaomiao *m = NewDesc(0x3007);
  Noodle *o = AddStroke(m, STYPE_O, {10, 10, 118, 118});
  auto lines = Text(o, STROKE_OUT_POSTSCRIPT, 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "closepath fill"), 4);
  Recorder r;
  StrokeDrawState s{};
  s.box = {0, 0, 128, 128};
  s.recog = &r.sink;
  ASSERT_EQ(WriteStroke(o, &s), KV_OK);
  ASSERT_EQ(r.strokes.size(), 1u);
  EXPECT_EQ(r.strokes[0].size(), 33u);
  EXPECT_EQ(r.strokes[0].front(), (std::pair<float, float>{64, 10}));  // top middle
  EXPECT_EQ(r.strokes[0][8], (std::pair<float, float>{10, 64}));       // left middle
  FreeMiaomiao(m);
}

TEST_F(StrokeOutTest, PathIsFilledEvenForSpinesAndOutlinesCloseOnTheirFirstPoint) {
  Miaomiao *m = NewDesc(0x25B7);
  Noodle *path = AddStroke(m, STYPE_PATH, {0, 0, 128, 128});
  path->pathData = strdup("M0,0 L0,128 L128,64z");
  auto lines = Text(path, STROKE_OUT_POSTSCRIPT, 0);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "closepath fill");
  EXPECT_EQ(lines.front(), "0 8192 moveto");  // (0, 0) at the top left, y up

  Noodle *h = AddStroke(m, STYPE_H, {10, 64, 118, 64});
  auto hl = Text(h, STROKE_OUT_POSTSCRIPT, 1);
  ASSERT_GE(hl.size(), 3u);
  EXPECT_EQ(hl.back(), "closepath fill");
  std::string first = hl.front().substr(0, hl.front().size() - strlen("moveto"));
  EXPECT_EQ(hl[hl.size() - 2], first + "lineto");
  FreeMiaomiao(m);
}

TEST(RecogPoints, TwentyThreeCurvesPassTwentyFourAreRefused) {
  ErrResetForTest();
  HeadlessReset();
  double x[30], y[30];
  for (int i = 0; i < 30; i++) {
    x[i] = i * 4;
    y[i] = (i % 2) * 4;
  }
  float xs[RECOG_POINTS_PER_STROKE], ys[RECOG_POINTS_PER_STROKE];
  int count = 0;
  EXPECT_EQ(RecogStrokePoints(std::string(23, 'c').c_str(), x, y, xs, ys, &count), KV_OK);
  EXPECT_EQ(count, 185);
  EXPECT_EQ(xs[184], 92);
  EXPECT_EQ(RecogStrokePoints(std::string(24, 'c').c_str(), x, y, xs, ys, &count), KV_NOT_OK);
  auto reports = HeadlessShowPendingReports();
  ASSERT_FALSE(reports.empty());
  EXPECT_NE(reports.back().find("MAX_RECOG_POINTS_PER_NOODLE"), std::string::npos);
  ErrResetForTest();
}

TEST(GraySpans, CoverageSaturatesAndSpansStayInTheirRow) {
  uint8_t data[4 * 8] = {};
  KVBitmap map{data, 8, 8, 4};
  const FT_Span spans[] = {{-3, 6, 200}, {6, 5, 200}, {2, 2, 100}};
  KivaroGrayRenderSpan(2, 2, spans, &map);  // row 1 from the top
  KivaroGrayRenderSpan(2, 1, spans + 2, &map);
  const uint8_t want[8] = {200, 200, 255, 100, 0, 0, 200, 200};
  EXPECT_EQ(std::vector<uint8_t>(data + 8, data + 16), std::vector<uint8_t>(want, want + 8));
  for (int i = 0; i < 32; i++) {
    if (i < 8 || i >= 16) {
      EXPECT_EQ(data[i], 0) << i;
    }
  }
  KivaroGrayRenderSpan(-1, 1, spans, &map);  // rows outside: nothing
  KivaroGrayRenderSpan(4, 1, spans, &map);
  EXPECT_EQ(std::count(data, data + 32, 0), 32 - 6);
}

// ---- pixels ------------------------------------------------------------------------------------

// 一, 十 and 中 as the store would hold them.
void StoreFixtureCharacters() {
  Miaomiao *yi = NewDesc(0x4E00);
  AddStroke(yi, STYPE_H, {10, 64, 118, 64});
  Store(yi);
  Miaomiao *shi = NewDesc(0x5341);
  AddStroke(shi, STYPE_H, {10, 54, 118, 54});
  AddStroke(shi, STYPE_S, {64, 14, 64, 116});
  Store(shi);
  Miaomiao *zhong = NewDesc(0x4E2D);
  AddStroke(zhong, STYPE_S, {22, 36, 22, 90});
  AddStroke(zhong, STYPE_HZ, {22, 36, 106, 36, 106, 90});
  AddStroke(zhong, STYPE_H, {22, 86, 106, 86});
  AddStroke(zhong, STYPE_S, {64, 14, 64, 116});
  Store(zhong);
}

constexpr int kMargin = 4;

// Draws into a bitmap of the box plus a margin on every side; the grey level
// (0..255) of each pixel.
std::vector<int> DrawIntoBitmap(uint32_t zi, int size, bool grey) {
  int side = size + 2 * kMargin;
  KVBitmap b{};
  KVBitmapSetSize(&b, side, side);
  KVBitmapSetRowBytes(&b, (int16_t)(grey ? side : (side + 7) / 8));
  EXPECT_EQ(KVBitmapAlloc(&b), KV_OK);
  EXPECT_EQ(DrawZiFromCdl(nullptr, zi, 0, &b, kMargin, kMargin, size, -1, size, nullptr, grey),
            KV_OK);
  std::vector<int> out;
  for (int y = 0; y < side; y++)
    for (int x = 0; x < side; x++)
      out.push_back(grey ? KVByteMapGet(&b, x, y) : KVBitmapTestPixel(&b, x, y) * 255);
  KVBitmapFree(&b);
  return out;
}

std::vector<int> DrawThroughCairo(uint32_t zi, int size) {
  int side = size + 2 * kMargin;
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, side, side);
  cairo_t *cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  KVColorPair colors{0x000000, 0xFFFFFF};
  Disco *disco = DiscoNew(&colors, 38);
  DiscoBeginDraw(disco, cr, nullptr);
  EXPECT_EQ(DrawZiFromCdl(disco, zi, 0, nullptr, kMargin, kMargin, size, -1, size, &colors, 1),
            KV_OK);
  DiscoEndDraw(disco);
  DiscoFree(disco);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  std::vector<int> out;
  const uint8_t *data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < side; y++)
    for (int x = 0; x < side; x++) {
      uint32_t pixel = reinterpret_cast<const uint32_t *>(data + y * stride)[x];
      out.push_back(255 - (int)((pixel >> 8) & 0xFF));
    }
  cairo_surface_destroy(surface);
  return out;
}

TEST_F(CdlTest, FixtureCharactersDrawWhereTheirPointsScale) {
  StoreFixtureCharacters();
  for (int size : {16, 32, 64, 128}) {
    int side = size + 2 * kMargin;
    for (uint32_t zi : {0x4E00u, 0x5341u, 0x4E2Du}) {
      SCOPED_TRACE(testing::Message() << "U+" << std::hex << zi << std::dec << " at " << size);
      const std::vector<int> mono = DrawIntoBitmap(zi, size, false);
      const std::vector<int> grey = DrawIntoBitmap(zi, size, true);
      const std::vector<int> cairo = DrawThroughCairo(zi, size);
      const char *names[] = {"1-bit", "8-bit", "cairo"};
      int which = 0;
      for (const std::vector<int> *picture : {&mono, &grey, &cairo}) {
        SCOPED_TRACE(names[which++]);
        long ink = 0, outside = 0, rowSum = 0;
        for (int y = 0; y < side; y++)
          for (int x = 0; x < side; x++) {
            int v = (*picture)[y * side + x];
            if (v < 128) continue;
            ink++;
            rowSum += y;
            bool inBox = x >= kMargin && y >= kMargin && x < kMargin + size && y < kMargin + size;
            if (!inBox) {
              outside++;
              ADD_FAILURE() << "ink at " << x << "," << y;
            }
          }
        EXPECT_GT(ink, 0);
        EXPECT_EQ(outside, 0);
        if (zi == 0x4E00 && ink > 0) {
          // The horizontal lies on the row its y of 64 scales to, within its width.
          double row = (double)rowSum / ink, want = kMargin + 64.0 * size / 128;
          EXPECT_NEAR(row, want, 1.0 + size / 16.0);
        }
      }
      long agree = 0, total = 0;
      for (int y = kMargin; y < kMargin + size; y++)
        for (int x = kMargin; x < kMargin + size; x++) {
          total++;
          if (std::abs(grey[y * side + x] - cairo[y * side + x]) <= 32) agree++;
        }
      // Grey coverage adds up where strokes overlap while Cairo lays one
      // stroke over the other: their edges differ at the joins, which at 16
      // pixels are a larger share of the box.
      const int need = size == 16 ? 96 : 98;
      EXPECT_GE(agree * 100, total * need) << agree << " of " << total;
    }
  }
}

// 九 as the store holds it: its bent hook (hzwg) turns down, bends right
// and ends in a hook rising to (118, 79).  The solid drawing shapes it from
// the stroke's own six points: the hook is there, the bend is whole, and
// nothing runs off to the right of the hook.
TEST_F(CdlTest, BentHookIsDrawnWithItsHookAndNoSpike) {
  Miaomiao *jiu = NewDesc(0x4E5D);
  AddStroke(jiu, STYPE_P, {50, 12, 10, 106});
  AddStroke(jiu, STYPE_HZWG, {19, 54, 81, 44, 74, 96, 85, 106, 115, 103, 118, 79});
  Store(jiu);
  constexpr int size = 128, side = size + 2 * kMargin;
  for (bool grey : {true, false}) {
    SCOPED_TRACE(grey ? "8-bit" : "1-bit");
    const std::vector<int> picture = DrawIntoBitmap(0x4E5D, size, grey);
    auto ink = [&](int x, int y) { return picture[(kMargin + y) * side + kMargin + x] >= 128; };
    // The hook, just below its tip, and the bend's bottom.
    EXPECT_TRUE(ink(117, 84));
    EXPECT_TRUE(ink(100, 105));
    EXPECT_TRUE(ink(77, 80));  // the downward part, above the bend
    // Right of the hook: nothing.
    long beyond = 0;
    for (int y = 0; y < size; y++)
      for (int x = 123; x < size + kMargin; x++) beyond += ink(x, y);
    EXPECT_EQ(beyond, 0);
  }
}

TEST_F(CdlTest, PathStrokeIsFilledInARasterSpineDrawing) {
  Miaomiao *m = NewDesc(0x25B7);
  AddStroke(m, STYPE_PATH, {0, 0, 128, 128})->pathData = strdup("M0,0 L0,128 L128,64z");
  Store(m);
  KVBitmap b{};
  KVBitmapSetSize(&b, 32, 32);
  KVBitmapSetRowBytes(&b, 4);
  ASSERT_EQ(KVBitmapAlloc(&b), KV_OK);
  ASSERT_EQ(DrawZiFromCdl(nullptr, 0x25B7, 0, &b, 0, 0, 32, 1, 32, nullptr, 0), KV_OK);
  long ink = KVBitmapCountPixels(&b, nullptr, nullptr);
  EXPECT_GT(ink, 400);  // about half the box: the triangle, filled
  EXPECT_LT(ink, 600);
  EXPECT_TRUE(KVBitmapTestPixel(&b, 4, 16));
  EXPECT_FALSE(KVBitmapTestPixel(&b, 28, 4));
  KVBitmapFree(&b);
}

TEST_F(CdlTest, BoldingSetsRightAndBelowInsideTheBitmap) {
  StoreFixtureCharacters();
  // The box reaches the bitmap's last row and column: the smear must stay in.
  const int size = 24;
  KVBitmap thin{}, bold{};
  for (KVBitmap *b : {&thin, &bold}) {
    KVBitmapSetSize(b, size, size);
    KVBitmapSetRowBytes(b, (int16_t)((size + 7) / 8));
    ASSERT_EQ(KVBitmapAlloc(b), KV_OK);
  }
  ASSERT_EQ(DrawZiFromCdl(nullptr, 0x4E2D, 0, &thin, 0, 0, size, 1, size, nullptr, 0), KV_OK);
  ASSERT_EQ(DrawZiFromCdl(nullptr, 0x4E2D, 0, &bold, 0, 0, size, 2, size, nullptr, 0), KV_OK);
  long thinInk = 0, boldInk = 0;
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      boldInk += KVBitmapTestPixel(&bold, x, y);
      if (!KVBitmapTestPixel(&thin, x, y)) continue;
      thinInk++;
      EXPECT_TRUE(KVBitmapTestPixel(&bold, x, y));
      if (x + 1 < size) {
        EXPECT_TRUE(KVBitmapTestPixel(&bold, x + 1, y)) << x << "," << y;
      }
      if (y + 1 < size) {
        EXPECT_TRUE(KVBitmapTestPixel(&bold, x, y + 1)) << x << "," << y;
      }
    }
  EXPECT_GT(thinInk, 0);
  EXPECT_GT(boldInk, thinInk);
  KVBitmapFree(&thin);
  KVBitmapFree(&bold);
}

TEST(StrokedFont, HanziNoFontFileHoldsIsDrawnFromItsStrokes) {
  FontLibrary lib;
  lib.Make("walk_stroked");  // an empty Fonts folder: no face has anything
  BinCdlSetStore(NewBinCdl());
  StoreFixtureCharacters();
  FontSetSettingHZ("s");
  Canvas canvas(80, 40, 38);
  Disco *d = canvas.disco();
  int w = FontDrawCharPlain(d, 0x4E2D);
  ASSERT_GT(w, 10);
  DiscoMoveTo(d, 20, 0);
  EXPECT_EQ(FontDrawChar(d, 0x4E2D, w), w);
  long inCell = 0, outside = 0;
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 80; x++) {
      if (!canvas.Ink(x, y)) continue;
      if (x >= 20 && x < 20 + w && y < 38) inCell++;
      else outside++;
    }
  EXPECT_GT(inCell, 20);
  EXPECT_EQ(outside, 0);
  EXPECT_TRUE(canvas.Ink(20 + w / 2, 19));  // the long vertical through the middle

  // An inline description in marked-up text: a path triangle pointing right.
  Canvas inline_(80, 40, 38);
  DiscoMoveTo(inline_.disco(), 0, 0);
  FontDrawCdlXml(inline_.disco(),
                 "<cdl char='\u25B7' uni='25B7'><stroke type='path' points='0,0 128,128' "
                 "path='M0,0 L0,128 L128,64z' /></cdl>",
                 w);
  EXPECT_DOUBLE_EQ(inline_.disco()->penX, w);
  EXPECT_TRUE(inline_.Ink(w / 4, 19));
  EXPECT_FALSE(inline_.Ink(w - 4, 8));  // above the point of the triangle
  lib.Drop();
}

}  // namespace

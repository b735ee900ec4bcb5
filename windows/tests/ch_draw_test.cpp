// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_draw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/ch_opt.h"
#include "shell/headless/headless.h"
#include "strokes/ch_cdlxml.h"
#include "strokes/ch_outline.h"
#include "strokes/ch_zz.h"
#include "windows/ch_drawzi.h"

namespace {

constexpr uint32_t WHITE = 0xFFFFFF;
constexpr uint32_t BLACK = 0x000000;
constexpr uint32_t GREY = 0x808080;

std::vector<std::string> DrawReports() {
  while (ShowPendingError()) {
  }
  std::vector<std::string> out;
  for (const HeadlessMessage &m : HeadlessMessages()) out.push_back(m.line1 + " " + m.line2);
  return out;
}

bool DrawShown(const std::string &text) {
  for (const std::string &s : DrawReports()) {
    if (s.find(text) != std::string::npos) return true;
  }
  return false;
}

// A 64 x 300 opaque image surface standing in for a window, white, with a
// Disco drawing black on white into it.
class DrawTest : public ::testing::Test {
 protected:
  static constexpr int W = 64, H = 300;

  void SetUp() override {
    ErrResetForTest();
    HeadlessReset();
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    cr_ = cairo_create(surface_);
    Paint(WHITE);
    disco_ = DiscoNew(&colors_, 38);
    ASSERT_NE(disco_, nullptr);
    DiscoBeginDraw(disco_, cr_, nullptr);
  }
  void TearDown() override {
    DiscoFree(disco_);
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
    OptSmoothText(OPT_SET);
  }

  void Paint(uint32_t rgb) {
    cairo_set_source_rgb(cr_, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                         (rgb & 0xFF) / 255.0);
    cairo_paint(cr_);
  }

  uint32_t Pixel(int x, int y) {
    cairo_surface_flush(surface_);
    const unsigned char *data = cairo_image_surface_get_data(surface_);
    int stride = cairo_image_surface_get_stride(surface_);
    uint32_t p;
    memcpy(&p, data + y * stride + x * 4, 4);
    return p & 0xFFFFFF;
  }

  // The region as rows of '#' (not white) and '.' (white).
  std::vector<std::string> Picture(int x0, int y0, int w, int h) {
    std::vector<std::string> rows;
    for (int y = y0; y < y0 + h; y++) {
      std::string row;
      for (int x = x0; x < x0 + w; x++) row += Pixel(x, y) == WHITE ? '.' : '#';
      rows.push_back(row);
    }
    return rows;
  }

  std::vector<uint32_t> Snapshot() {
    std::vector<uint32_t> all;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) all.push_back(Pixel(x, y));
    return all;
  }

  int InkCount() {
    int n = 0;
    for (uint32_t p : Snapshot()) n += p != WHITE;
    return n;
  }

  KVColorPair colors_ = {BLACK, WHITE};
  cairo_surface_t *surface_ = nullptr;
  cairo_t *cr_ = nullptr;
  Disco *disco_ = nullptr;
};

TEST_F(DrawTest, ColourChannelsWidenBy256) {
  EXPECT_NEAR(DiscoColorComponent(255), 0.99611, 0.00001);
  EXPECT_EQ(DiscoColorComponent(0), 0.0);
  EXPECT_EQ(DiscoColorByte(255), 254);
  EXPECT_EQ(DiscoColorByte(128), 127);
  EXPECT_EQ(DiscoColorByte(0), 0);
}

TEST_F(DrawTest, FrameIsOnePixelInsideItsRectangle) {
  DiscoFrameXYWH(disco_, DiscoFore(disco_), 2, 2, 4, 3);
  std::vector<std::string> want = {
      "......",
      "......",
      "..####",
      "..#..#",
      "..####",
      "......",
  };
  EXPECT_EQ(Picture(0, 0, 6, 6), want);
}

TEST_F(DrawTest, RoundedFrameCutsCornersFromWidthSix) {
  DiscoFrameRounded(disco_, DiscoFore(disco_), 1, 1, 5, 7);
  DiscoFrameRounded(disco_, DiscoFore(disco_), 8, 1, 6, 7);
  std::vector<std::string> want = {
      "................",
      ".#####....##....",
      ".#...#...####...",
      ".#...#...#..#...",
      ".#...#..##..##..",
      ".#...#...#..#...",
      ".#...#...####...",
      ".#####....##....",
      "................",
  };
  EXPECT_EQ(Picture(0, 0, 16, 9), want);
}

TEST_F(DrawTest, DefaultFrameIsAThreePixelRing) {
  DiscoFrameDefault(disco_, DiscoFore(disco_), 10, 10, 20, 20);
  // Along the middle row: three pixels either side, nothing inside.
  std::string middle = Picture(0, 20, 40, 1)[0];
  EXPECT_EQ(middle.substr(5, 4), ".###");
  EXPECT_EQ(middle.substr(9, 22), std::string(22, '.'));
  EXPECT_EQ(middle.substr(31, 4), "###.");
}

TEST_F(DrawTest, OvalIsAVerticalBarOrNothing) {
  DiscoFillOval(disco_, DiscoFore(disco_), 4, 4, 8, 8);
  EXPECT_EQ(InkCount(), 0);

  DiscoFillOval(disco_, DiscoFore(disco_), 4, 4, 8, 20);
  // Discs of diameter 8 at y 4 and y 16, the bar from y 8 to 20 between.
  EXPECT_NE(Pixel(8, 4), WHITE);   // top of the upper disc
  EXPECT_NE(Pixel(8, 23), WHITE);  // bottom of the lower disc
  EXPECT_EQ(Pixel(4, 4), WHITE);   // corners stay round
  EXPECT_EQ(Pixel(4, 23), WHITE);
  EXPECT_EQ(Pixel(11, 4), WHITE);
  for (int y = 8; y < 20; y++) EXPECT_EQ(Picture(4, y, 8, 1)[0], "########") << "row " << y;
  EXPECT_EQ(Picture(0, 24, 16, 1)[0], std::string(16, '.'));
  EXPECT_EQ(Picture(0, 3, 16, 1)[0], std::string(16, '.'));
}

TEST_F(DrawTest, MidBarSitsInTheMiddleOfTheRow) {
  struct {
    int rowhi;
    int barY;       // offset from the pen
    int thickness;
  } cases[] = {{38, 18, 1}, {256, 126, 3}};
  for (const auto &c : cases) {
    Paint(GREY);
    DiscoSetRowHeight(disco_, c.rowhi);
    DiscoMoveTo(disco_, 10, 20);
    DiscoDrawMidBar(disco_, 30);
    // The run is cleared to the background, the bar drawn in the foreground
    // from pen x + 1, 30 - 5 long.
    for (int dy = 0; dy < c.rowhi; dy++) {
      bool bar = dy >= c.barY && dy < c.barY + c.thickness;
      std::string row = Picture(10, 20 + dy, 30, 1)[0];
      EXPECT_EQ(row, bar ? "." + std::string(25, '#') + "...." : std::string(30, '.'))
          << "rowhi " << c.rowhi << " dy " << dy;
    }
    EXPECT_EQ(Pixel(9, 20), GREY);
    EXPECT_EQ(Pixel(40, 20), GREY);
    EXPECT_EQ(Pixel(10, 20 + c.rowhi), GREY);
  }
}

TEST_F(DrawTest, MidBarStopsAtTheTextBoundAndNeverDrawsLeftwards) {
  Paint(GREY);
  DiscoSetTextX(disco_, 0, 30);
  DiscoMoveTo(disco_, 10, 0);
  DiscoDrawMidBar(disco_, 100);
  EXPECT_EQ(Picture(10, 18, 20, 1)[0], "." + std::string(15, '#') + "....");
  EXPECT_EQ(Pixel(30, 0), GREY);

  // A pen past the bound: nothing at all, in particular nothing to its left.
  Paint(GREY);
  DiscoMoveTo(disco_, 40, 0);
  DiscoDrawMidBar(disco_, 20);
  for (uint32_t p : Snapshot()) ASSERT_EQ(p, GREY);
}

TEST_F(DrawTest, ClearRunAndAdvanceSkipBackgroundsWhenPrinting) {
  Paint(GREY);
  DiscoMoveTo(disco_, 5, 5);
  EXPECT_EQ(DiscoAdvance(disco_, 10), 15);
  EXPECT_EQ(Pixel(5, 5), WHITE);
  EXPECT_EQ(Pixel(14, 5 + 37), WHITE);
  EXPECT_EQ(Pixel(15, 5), GREY);
  DiscoSetPrinting(disco_);
  EXPECT_EQ(DiscoAdvance(disco_, 10), 25);
  EXPECT_EQ(Pixel(15, 5), GREY);
}

TEST_F(DrawTest, InvertingTwiceRestoresEveryPixel) {
  // A picture with many values, including anti-aliased edges.
  for (int y = 0; y < H; y += 7) {
    uint32_t c = (y * 0x030507) & 0xFFFFFF;
    DiscoFillXYWH(disco_, &c, 0.3, y + 0.4, W - 3.7, 4.5);
  }
  DiscoFillCircle(disco_, 30, 30, 11.3);
  std::vector<uint32_t> before = Snapshot();
  DiscoHighlightXYWH(disco_, 2.5, 3.25, 40.5, 200.7);
  std::vector<uint32_t> once = Snapshot();
  EXPECT_NE(once, before);
  DiscoHighlightXYWH(disco_, 2.5, 3.25, 40.5, 200.7);
  EXPECT_EQ(Snapshot(), before);

  Paint(WHITE);
  DiscoHighlightXYWH(disco_, 0, 0, 2, 2);
  EXPECT_EQ(Pixel(0, 0), BLACK);
  EXPECT_EQ(Pixel(2, 0), WHITE);
}

TEST_F(DrawTest, HighlightBarsInvertTheInsideOfACutCornerFrame) {
  KVRect r = {0, 0, 12, 12};
  DiscoHighlightBars(disco_, &r);
  std::vector<std::string> want = {
      "............",
      "....####....",
      "..########..",
      "..########..",
      ".##########.",
      ".##########.",
      ".##########.",
      ".##########.",
      "..########..",
      "..########..",
      "....####....",
      "............",
  };
  EXPECT_EQ(Picture(0, 0, 12, 12), want);
}

TEST_F(DrawTest, OneBitBitmapPlacedPixelForPixel) {
  uint8_t bits[2 * 3] = {0xA0, 0x80, 0x00, 0x00, 0xFF, 0xC0};  // 10 wide, 3 rows
  KVBitmap b = {bits, 2, 10, 3};
  DiscoMoveTo(disco_, 3, 4);
  DiscoDrawBitmap(disco_, &b);
  std::vector<std::string> want = {
      "............",
      ".#.#.....#..",
      "............",
      ".##########.",
      "............",
  };
  EXPECT_EQ(Picture(2, 3, 12, 5), want);

  // A zoomed context still gives one bitmap pixel per device pixel, at the
  // pen's device position.
  Paint(WHITE);
  cairo_save(cr_);
  cairo_scale(cr_, 2, 2);
  DiscoMoveTo(disco_, 3, 4);
  DiscoDrawBitmap(disco_, &b);
  cairo_restore(cr_);
  EXPECT_EQ(Picture(5, 7, 12, 5), want);

  // A surface at two backing pixels a point (as on a high-resolution
  // screen): the same, at the pen's backing position.
  cairo_surface_t *hi = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
  cairo_surface_set_device_scale(hi, 2, 2);
  cairo_t *hiCr = cairo_create(hi);
  cairo_set_source_rgb(hiCr, 1, 1, 1);
  cairo_paint(hiCr);
  DiscoBeginDraw(disco_, hiCr, nullptr);
  DiscoMoveTo(disco_, 3, 4);
  DiscoDrawBitmap(disco_, &b);
  std::swap(surface_, hi);
  EXPECT_EQ(Picture(5, 7, 12, 5), want);
  std::swap(surface_, hi);
  DiscoBeginDraw(disco_, cr_, nullptr);
  cairo_destroy(hiCr);
  cairo_surface_destroy(hi);
}

TEST_F(DrawTest, BitmapInPointsFollowsTheZoom) {
  uint8_t bits[1] = {0x80};
  KVBitmap b = {bits, 1, 1, 1};
  DiscoBitmapInPoints(disco_, OPT_SET);
  cairo_scale(cr_, 2, 2);
  DiscoMoveTo(disco_, 3, 4);
  DiscoDrawBitMapZero(disco_, &b);
  EXPECT_EQ(Picture(5, 7, 4, 4), (std::vector<std::string>{"....", ".##.", ".##.", "...."}));
}

TEST_F(DrawTest, GreyBitmapIsCoverageOfTheForeground) {
  Paint(BLACK);
  KVColorPair white = {WHITE, BLACK};
  DiscoSetColors(disco_, &white);
  uint8_t grey[4 * 2] = {255, 128, 0, 255, 0, 0, 0, 0};
  KVBitmap b = {grey, 4, 3, 2};  // rows stepped by 4 bytes, 3 used
  DiscoMoveTo(disco_, 1, 1);
  DiscoDrawGrayscaleBitmap(disco_, &b);
  EXPECT_EQ(Pixel(1, 1), 0xFEFEFEu);  // white counts as 254
  uint32_t half = Pixel(2, 1) & 0xFF;
  EXPECT_GE(half, 126u);
  EXPECT_LE(half, 128u);
  EXPECT_EQ(Pixel(3, 1), BLACK);
  EXPECT_EQ(Pixel(4, 1), BLACK);  // the fourth byte of the row is not a pixel
  EXPECT_EQ(Pixel(1, 2), BLACK);
}

// Long rows go four pixels at a time; every coverage value must blend as
// the one-pixel rule does, and nothing outside the clip may change.
TEST_F(DrawTest, GreyBitmapBlendsEveryCoverageAndKeepsToTheClip) {
  const uint32_t ground = 0x336699;
  Paint(ground);
  KVColorPair ink = {0xC08040, WHITE};
  DiscoSetColors(disco_, &ink);
  const uint8_t values[] = {0, 1, 2, 64, 127, 128, 129, 200, 253, 254, 255, 0, 0, 0, 90, 255, 17};
  constexpr int n = sizeof values;
  uint8_t rows[2 * n];
  memcpy(rows, values, n);
  memcpy(rows + n, values, n);
  KVBitmap b = {rows, n, n, 2};
  DiscoMoveTo(disco_, 2, 3);
  DiscoDrawGrayscaleBitmap(disco_, &b);
  uint32_t full = Pixel(2 + 10, 3);  // coverage 255: the ink as drawn
  for (int y = 3; y <= 4; y++) {
    for (int i = 0; i < n; i++) {
      uint32_t want = 0;
      for (int k = 0; k < 24; k += 8) {
        uint32_t s = (full >> k) & 0xFF, d = (ground >> k) & 0xFF, a = values[i];
        want |= ((s * a + d * (255 - a) + 127) / 255) << k;
      }
      EXPECT_EQ(Pixel(2 + i, y), want) << "coverage " << int(values[i]) << " row " << y;
    }
  }
  EXPECT_EQ(Pixel(1, 3), ground);
  EXPECT_EQ(Pixel(2, 5), ground);

  Paint(ground);
  cairo_save(cr_);
  cairo_rectangle(cr_, 5, 0, 6, 4);  // columns 5..10, row 3 only
  cairo_clip(cr_);
  DiscoMoveTo(disco_, 2, 3);
  DiscoDrawGrayscaleBitmap(disco_, &b);
  cairo_restore(cr_);
  for (int i = 0; i < n; i++) {
    bool inside = 2 + i >= 5 && 2 + i <= 10;
    if (!inside || values[i] == 0) EXPECT_EQ(Pixel(2 + i, 3), ground) << i;
    else EXPECT_NE(Pixel(2 + i, 3), ground) << i;
    EXPECT_EQ(Pixel(2 + i, 4), ground) << i;
  }
}

TEST_F(DrawTest, RgbBitmapNeedsRowsOfExactlyFourBytesAPixel) {
  // Pixels: alpha, red, green, blue.
  uint8_t px[4 * 2 * 2] = {255, 255, 0, 0, 0,   0, 0, 255,   // row 0: red, clear blue
                           128, 0,   0, 0, 255, 0, 255, 0};  // row 1: half black, green
  KVBitmap b = {px, 8, 2, 2};
  DiscoMoveTo(disco_, 0, 0);
  DiscoDrawRGBBitmap(disco_, &b, 1);
  EXPECT_EQ(Pixel(0, 0), 0xFF0000u);
  EXPECT_EQ(Pixel(1, 0), WHITE);
  uint32_t half = Pixel(0, 1) & 0xFF;
  EXPECT_GE(half, 126u);
  EXPECT_LE(half, 128u);
  EXPECT_EQ(Pixel(1, 1), 0x00FF00u);

  DiscoMoveTo(disco_, 10, 0);
  DiscoDrawRGBBitmapOpaque(disco_, &b);
  EXPECT_EQ(Pixel(11, 0), 0x0000FFu);  // alpha ignored
  EXPECT_TRUE(DrawReports().empty());

  uint8_t wide[(4 * 2 + 4) * 2] = {};
  KVBitmap bad = {wide, 4 * 2 + 4, 2, 2};
  std::vector<uint32_t> before = Snapshot();
  DiscoMoveTo(disco_, 20, 0);
  DiscoDrawRGBBitmap(disco_, &bad, 1);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_TRUE(DrawShown("DiscoDrawRGBBitmap"));
}

TEST_F(DrawTest, TargetBitmapTakesLinesAndBitsOnly) {
  uint8_t data[2 * 4] = {};
  KVBitmap target = {data, 2, 16, 4};
  DiscoSetTargetBitmap(disco_, &target);
  DiscoDrawLine(disco_, DiscoFore(disco_), 1, 0, 4, 0);
  uint8_t bits[1 * 2] = {0xC0, 0x40};
  KVBitmap src = {bits, 1, 2, 2};
  DiscoMoveTo(disco_, 9, 2);
  DiscoDrawBitmap(disco_, &src);
  DiscoDrawBitmap(disco_, &src);  // OR: the same bits again change nothing
  EXPECT_EQ(data[0], 0x78);
  EXPECT_EQ(data[1], 0x00);
  EXPECT_EQ(data[2 * 2 + 1], 0x60);
  EXPECT_EQ(data[3 * 2 + 1], 0x20);
  EXPECT_EQ(InkCount(), 0);

  // Other primitives still draw into the window.
  DiscoFillXYWH(disco_, DiscoFore(disco_), 0, 0, 1, 1);
  EXPECT_EQ(Pixel(0, 0), BLACK);
  DiscoSetTargetBitmap(disco_, nullptr);
}

TEST_F(DrawTest, OutsideADrawNothingIsDrawnAndTheWarningSaysWhy) {
  DiscoEndDraw(disco_);
  DiscoFillXYWH(disco_, DiscoFore(disco_), 0, 0, 10, 10);
  DiscoDrawLine(disco_, DiscoFore(disco_), 0, 0, 10, 10);
  EXPECT_EQ(InkCount(), 0);
  EXPECT_TRUE(DrawShown("DiscoContextRef cgContext"));
}

TEST_F(DrawTest, ClipLimitsDrawingUntilItEnds) {
  KVRect clip = {2, 2, 3, 3};
  DiscoClipBegin(disco_, &clip);
  DiscoFillXYWH(disco_, DiscoFore(disco_), 0, 0, 10, 10);
  DiscoClipEnd(disco_);
  EXPECT_EQ(InkCount(), 9);
  DiscoFillXYWH(disco_, DiscoFore(disco_), 20, 20, 1, 1);
  EXPECT_EQ(InkCount(), 10);
}

TEST_F(DrawTest, TrianglesPointTheirWay) {
  struct {
    void (*fill)(Disco *, double, double, double);
    int inX, inY, outX, outY;  // a pixel inside and one just behind the tip
  } cases[] = {
      {DiscoFillTriangleRight, 12, 20, 8, 20},
      {DiscoFillTriangleLeft, 16, 20, 21, 20},
      {DiscoFillTriangleUp, 10, 24, 10, 17},
      {DiscoFillTriangleDown, 10, 22, 10, 17},
  };
  for (const auto &c : cases) {
    Paint(WHITE);
    c.fill(disco_, 10, 20, 8);
    EXPECT_EQ(Pixel(c.inX, c.inY), BLACK);
    EXPECT_EQ(Pixel(c.outX, c.outY), WHITE);
  }
}

// A character of two slanting strokes drawn from its description at
// (5, 5) moved by `at`, 30 pixels square: as outlines (weight -1) or along
// its spines.
void DrawPerson(Disco *d, double at, double weight) {
  Miaomiao *m = NewMiaomiao();
  if (m && MiaomiaoFromCdlXml("<cdl char='\xE4\xBA\xBA' uni='4EBA'><stroke type='p' points='70,0 0,128' />"
                              "<stroke type='n' points='60,40 128,128' /></cdl>",
                              m) == KV_OK)
    DrawMiaomiao(d, m, nullptr, 5 + at, 5 + at, 30, weight, 30, nullptr, 1);
  if (m) FreeMiaomiao(m);
}

// A shape redrawn under a clip that cuts through it (a row, the caret or a
// closed dialog's rectangle redrawn across a scroll arrow or a stroked
// character) gives the pixels of a whole drawing: the triangles, a
// character stroke's outline (curved, slanted), a stroke along its spine,
// a character's strokes drawn as one, and the smooth lines, curves,
// circles and ovals.
TEST_F(DrawTest, ShapesComeOutTheSameUnderAnyClip) {
  const KVRect clips[] = {{0, 21, 40, 3}, {0, 0, 19, 40}, {17, 18, 5, 9}, {0, 26, 40, 2}, {13, 0, 27, 40}};
  // Each shape drawn with its top-left corner moved by `at` pixels.
  using Shape = void (*)(Disco *, double at);
  const struct {
    const char *what;
    Shape draw;
  } shapes[] = {
      {"triangle up", [](Disco *d, double at) { DiscoFillTriangleUp(d, 19 + at, 18 + at, 7.5); }},
      {"triangle down", [](Disco *d, double at) { DiscoFillTriangleDown(d, 19 + at, 18 + at, 7.5); }},
      {"triangle left", [](Disco *d, double at) { DiscoFillTriangleLeft(d, 19 + at, 18 + at, 7.5); }},
      {"triangle right", [](Disco *d, double at) { DiscoFillTriangleRight(d, 19 + at, 18 + at, 7.5); }},
      {"stroke outline",
       [](Disco *d, double at) {
         // A falling stroke that bends: y up inside a height of 40 pixels.
         const int64_t o = static_cast<int64_t>(at * 64);
         StrokeOutline s = {};
         OutlineAddPoint(&s, 64 * 27 + o, 64 * 36 - o, OUTLINE_ON_CURVE);
         OutlineAddPoint(&s, 64 * 31 + o, 64 * 33 - o, OUTLINE_ON_CURVE);
         OutlineAddPoint(&s, 64 * 20 + o, 64 * 14 - o, OUTLINE_QUADRATIC);
         OutlineAddPoint(&s, 64 * 4 + o, 64 * 5 - o, OUTLINE_ON_CURVE);
         OutlineAddPoint(&s, 64 * 15 + o, 64 * 17 - o, OUTLINE_QUADRATIC);
         DiscoFillStrokeOutline(d, &s, 64 * 40);
       }},
      {"stroke spine",
       [](Disco *d, double at) {
         const int64_t o = static_cast<int64_t>(at * 64);
         const int64_t x[] = {64 * 6 + o, 64 * 33 + o, 64 * 30 + o, 64 * 12 + o};
         const int64_t y[] = {64 * 4 + o, 64 * 9 + o, 64 * 30 + o, 64 * 35 + o};
         WriteQuartzPlainStroke(d, "z", 1, x, y, 3.3);
       }},
      {"character outlines", [](Disco *d, double at) { DrawPerson(d, at, -1); }},
      {"character spines", [](Disco *d, double at) { DrawPerson(d, at, 2.5); }},
      {"thick line",
       [](Disco *d, double at) { DiscoDrawThickLine(d, DiscoFore(d), 6 + at, 9 + at, 33 + at, 30 + at, 3.5); }},
      {"thick curve",
       [](Disco *d, double at) {
         const double x[4] = {5 + at, 36 + at, 2 + at, 33 + at}, y[4] = {5 + at, 9 + at, 30 + at, 35 + at};
         DiscoDrawThickBezierCurve(d, x, y, 2.5);
       }},
      {"circle", [](Disco *d, double at) { DiscoDrawCircle(d, 19 + at, 20 + at, 12.3); }},
      {"filled circle", [](Disco *d, double at) { DiscoFillCircle(d, 19 + at, 20 + at, 12.3); }},
      {"oval", [](Disco *d, double at) { DiscoFillOval(d, DiscoFore(d), 12 + at, 4 + at, 13.5, 31); }},
  };
  auto picture = [](double scale) {
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(40 * scale),
                                                    static_cast<int>(40 * scale));
    cairo_surface_set_device_scale(s, scale, scale);
    return s;
  };
  auto draw = [this](cairo_surface_t *into, Shape shape, double at, const KVRect *clip) {
    cairo_t *cr = cairo_create(into);
    if (clip) {
      cairo_rectangle(cr, clip->x, clip->y, clip->width, clip->height);
      cairo_clip(cr);
    }
    cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
    cairo_paint(cr);
    DiscoBeginDraw(disco_, cr, nullptr);
    shape(disco_, at);
    DiscoEndDraw(disco_);
    cairo_destroy(cr);
    cairo_surface_flush(into);
  };
  for (double scale : {1.0, 2.0})
    for (double at : {0.0, 0.5, 0.25})
      for (const auto &shape : shapes) {
        cairo_surface_t *whole = picture(scale), *redrawn = picture(scale);
        draw(whole, shape.draw, at, nullptr);
        const uint32_t *px = reinterpret_cast<const uint32_t *>(cairo_image_surface_get_data(whole));
        int inked = 0;
        for (int i = 0; i < cairo_image_surface_get_width(whole) * cairo_image_surface_get_height(whole); i++)
          inked += (px[i] & 0xFFFFFF) != 0xBFBFBF;
        EXPECT_GT(inked, 20) << shape.what << ": drawn";
        for (const KVRect &clip : clips) {
          draw(redrawn, shape.draw, at, nullptr);
          draw(redrawn, shape.draw, at, &clip);
          const unsigned char *a = cairo_image_surface_get_data(whole), *b = cairo_image_surface_get_data(redrawn);
          int bytes = cairo_image_surface_get_stride(whole) * cairo_image_surface_get_height(whole), differ = 0;
          for (int i = 0; i < bytes; i++) differ += a[i] != b[i];
          EXPECT_EQ(differ, 0) << shape.what << " at " << at << ", scale " << scale << ", clip " << clip.x << ","
                               << clip.y << " " << clip.width << "x" << clip.height;
        }
        cairo_surface_destroy(whole);
        cairo_surface_destroy(redrawn);
      }
  DiscoBeginDraw(disco_, cr_, nullptr);  // as the fixture left it
}

TEST_F(DrawTest, OutlineFillFlipsYAndClosesOnItsStart) {
  OptSmoothText(OPT_CLEAR);
  StrokeOutline o = {};
  // A 10 x 10 pixel square with y up inside a height of 30 pixels: rows
  // 30 - 20 = 10 to 20.
  OutlineAddPoint(&o, 64 * 5, 64 * 10, OUTLINE_ON_CURVE);
  OutlineAddPoint(&o, 64 * 15, 64 * 10, OUTLINE_ON_CURVE);
  OutlineAddPoint(&o, 64 * 15, 64 * 20, OUTLINE_ON_CURVE);
  OutlineAddPoint(&o, 64 * 5, 64 * 20, OUTLINE_ON_CURVE);
  DiscoFillStrokeOutline(disco_, &o, 64 * 30);
  EXPECT_EQ(InkCount(), 100);
  EXPECT_EQ(Pixel(5, 10), BLACK);
  EXPECT_EQ(Pixel(14, 19), BLACK);
  EXPECT_EQ(Pixel(15, 19), WHITE);

  // A quadratic bulge to the right of x 15: its control point at x 25.
  Paint(WHITE);
  StrokeOutline q = {};
  OutlineAddPoint(&q, 64 * 5, 64 * 10, OUTLINE_ON_CURVE);
  OutlineAddPoint(&q, 64 * 15, 64 * 10, OUTLINE_ON_CURVE);
  OutlineAddPoint(&q, 64 * 25, 64 * 15, OUTLINE_QUADRATIC);
  OutlineAddPoint(&q, 64 * 15, 64 * 20, OUTLINE_ON_CURVE);
  OutlineAddPoint(&q, 64 * 5, 64 * 20, OUTLINE_ON_CURVE);
  DiscoFillStrokeOutline(disco_, &q, 64 * 30);
  EXPECT_EQ(Pixel(18, 15), BLACK);  // inside the curve (it reaches x 20)
  EXPECT_EQ(Pixel(21, 15), WHITE);

  StrokeOutline empty = {};
  Paint(WHITE);
  DiscoFillStrokeOutline(disco_, &empty, 64 * 30);
  EXPECT_EQ(InkCount(), 0);
}

TEST_F(DrawTest, OutlineWithCurvesRunningPastItsEndStopsThere) {
  // Full outlines and a trailing cubic whose points would lie past the
  // closing point: drawn up to there, nothing read beyond.
  StrokeOutline full = {};
  for (int i = 0; i < OUTLINE_MAX_POINTS; i++) {
    OutlineAddPoint(&full, 64 * (5 + i % 10), 64 * (10 + i / 10), OUTLINE_ON_CURVE);
  }
  full.kinds[OUTLINE_MAX_POINTS - 1] = OUTLINE_CUBIC;
  DiscoFillStrokeOutline(disco_, &full, 64 * 30);
  StrokeOutline shortCubic = {};
  OutlineAddPoint(&shortCubic, 64 * 5, 64 * 10, OUTLINE_ON_CURVE);
  OutlineAddPoint(&shortCubic, 64 * 15, 64 * 10, OUTLINE_ON_CURVE);
  OutlineAddPoint(&shortCubic, 64 * 15, 64 * 20, OUTLINE_CUBIC);
  DiscoFillStrokeOutline(disco_, &shortCubic, 64 * 30);
  SUCCEED();
}

TEST_F(DrawTest, PlainStrokeFollowsItsSpineOnPixelCentres) {
  OptSmoothText(OPT_CLEAR);
  // L: a line; z: a cubic whose controls lie on the line (so straight).
  const int64_t x[] = {64 * 2, 64 * 20, 64 * 30, 64 * 40, 64 * 50};
  const int64_t y[] = {64 * 5, 64 * 5, 64 * 5, 64 * 5, 64 * 5};
  WriteQuartzPlainStroke(disco_, "Lz", 2, x, y, 1);
  EXPECT_EQ(Picture(2, 5, 49, 1)[0], std::string(49, '#'));
  EXPECT_EQ(Pixel(20, 4), WHITE);
  EXPECT_EQ(Pixel(20, 6), WHITE);
}

TEST_F(DrawTest, ThickShapesAreSmooth) {
  // 5 wide about y 10: from 7.5 to 12.5, so rows 7 and 12 half covered.
  DiscoDrawThickLine(disco_, DiscoFore(disco_), 10, 10, 40, 10, 5);
  EXPECT_EQ(Pixel(25, 10), BLACK);
  EXPECT_EQ(Pixel(25, 11), BLACK);
  EXPECT_EQ(Pixel(25, 13), WHITE);
  EXPECT_EQ(Pixel(8, 10), BLACK);  // round cap
  uint32_t edge = Pixel(25, 12);
  EXPECT_NE(edge, BLACK);
  EXPECT_NE(edge, WHITE);

  const double bx[4] = {10, 20, 30, 40}, by[4] = {50, 50, 50, 50};
  DiscoDrawThickBezierCurve(disco_, bx, by, 4);
  EXPECT_EQ(Pixel(25, 50), BLACK);
  DiscoDrawCircle(disco_, 30, 100, 10);
  EXPECT_NE(Pixel(40, 100), WHITE);
  EXPECT_EQ(Pixel(30, 100), WHITE);
  DiscoFillCircle(disco_, 30, 150, 10);
  EXPECT_EQ(Pixel(30, 150), BLACK);
}

}  // namespace

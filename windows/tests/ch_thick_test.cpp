// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_thick.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>
#include <string>

#include "core/ch_bitmap.h"
#include "core/ch_err.h"
#include "shell/headless/headless.h"
#include "windows/ch_walk.h"

namespace {

// A 1-bit bitmap and a state with a pen drawing into it.
struct Pen {
  explicit Pen(double width, int size = 32) {
    KVBitmapSetSize(&bitmap, size, size);
    KVBitmapSetRowBytes(&bitmap, (int16_t)((size + 7) / 8));
    EXPECT_EQ(KVBitmapAlloc(&bitmap), KV_OK);
    state.bitmap = &bitmap;
    state.lineWidth = width;
  }
  ~Pen() { KVBitmapFree(&bitmap); }
  std::set<int> Rows() const {
    std::set<int> rows;
    for (int y = 0; y < bitmap.height; y++)
      for (int x = 0; x < bitmap.width; x++)
        if (KVBitmapTestPixel(&bitmap, x, y)) rows.insert(y);
    return rows;
  }
  std::set<int> Columns(int row) const {
    std::set<int> cols;
    for (int x = 0; x < bitmap.width; x++)
      if (KVBitmapTestPixel(&bitmap, x, row)) cols.insert(x);
    return cols;
  }
  KVBitmap bitmap{};
  StrokeDrawState state{};
};

std::set<int> Range(int a, int b) {
  std::set<int> s;
  for (int i = a; i <= b; i++) s.insert(i);
  return s;
}

TEST(ThickLine, DiscsSpansAndSlants) {
  {
    Pen p(5);  // radius 2: a disc of rows 8..11
    DrawThickLine(&p.state, 10, 10, 10, 10);
    EXPECT_EQ(p.Rows(), Range(8, 11));
    EXPECT_EQ(p.Columns(8), Range(9, 10));
    EXPECT_EQ(p.Columns(9), Range(8, 11));
    EXPECT_EQ(p.state.lineWidth, 5);  // restored
  }
  {
    Pen p(4);  // rows 3..6 from column 0 to 9, and round ends past 9
    DrawThickLine(&p.state, 0, 5, 9, 5);
    EXPECT_EQ(p.Rows(), Range(3, 6));
    EXPECT_EQ(p.Columns(3), Range(0, 9));
    EXPECT_EQ(p.Columns(4), Range(0, 10));  // the right end disc reaches column 10
  }
  {
    Pen p(3);  // radius 1: a 2 x 2 disc at every pixel of the line
    DrawThickLine(&p.state, 5, 5, 20, 12);
    EXPECT_EQ(p.Rows(), Range(4, 12));
    for (int y = 4; y <= 12; y++) EXPECT_FALSE(p.Columns(y).empty()) << y;
    EXPECT_TRUE(KVBitmapTestPixel(&p.bitmap, 5, 5));
    EXPECT_TRUE(KVBitmapTestPixel(&p.bitmap, 20, 12));
  }
  {
    Pen p(4);  // a line leaving the bitmap is clipped, not bent onto its edge
    DrawThickLine(&p.state, -10, 5, 40, 5);
    DrawThickLine(&p.state, 16, -40, 16, 60);
    EXPECT_EQ(p.Columns(5), Range(0, 31));
    EXPECT_EQ(p.Columns(0), Range(14, 17));
    EXPECT_EQ(p.Columns(31), Range(14, 17));
  }
}

TEST(ThickLine, PenStepFromNowhereIsADot) {
  Pen p(5);
  DrawPenStep(&p.state, 0, 0, 20, 20);
  EXPECT_EQ(p.Rows(), Range(18, 21));
  EXPECT_EQ(p.Columns(19), Range(18, 21));
  Pen q(1);
  DrawPenStep(&q.state, 2, 2, 6, 2);
  EXPECT_EQ(q.Rows(), Range(2, 2));
  EXPECT_EQ(q.Columns(2), Range(2, 6));
}

TEST(ThickBezier, LinesByLength) {
  const struct {
    double x3;
    int lines;
  } cases[] = {{16, 4}, {20, 8}, {32, 8}, {40, 16}};
  for (const auto &c : cases) {
    const double x[4] = {0, c.x3 / 3, 2 * c.x3 / 3, c.x3}, y[4] = {0, 5, 5, 0};
    double px[THICK_BEZIER_POINTS], py[THICK_BEZIER_POINTS];
    EXPECT_EQ(ThickBezierPoints(x, y, px, py), c.lines + 1) << c.x3;
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[c.lines], c.x3);
  }
  Pen p(1, 48);
  const double x[4] = {2, 10, 30, 40}, y[4] = {2, 30, 30, 2};
  DrawThickBezier(x, y, &p.state);
  EXPECT_TRUE(KVBitmapTestPixel(&p.bitmap, 2, 2));
  EXPECT_TRUE(KVBitmapTestPixel(&p.bitmap, 40, 2));
  EXPECT_EQ(*p.Rows().rbegin(), 23);  // the curve's lowest point: y(1/2) = 2 + 0.75 * 28
}

}  // namespace

TEST(SmallStroke, PatternBlocksHoldTheTunedValues) {
  const uint8_t first[] = {0xC0, 0xC0, 0xA0, 0xA0, 0x50, 0x50, 0x48, 0x44};
  for (int minor = 2; minor <= 9; minor++) {
    int bytes = 0;
    const uint8_t *p = SmallStrokePattern(0, 2, minor, &bytes);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(bytes, 1) << minor;
    EXPECT_EQ(p[0], first[minor - 2]) << minor;
  }
  int bytes = 0;
  const uint8_t *p16 = SmallStrokePattern(0, 2, 16, &bytes);
  ASSERT_EQ(bytes, 2);
  EXPECT_EQ(p16[0], 0x20);
  EXPECT_EQ(p16[1], 0x80);
  int offset = -1, base = 0, runs[4] = {};
  SmallStrokeLayout(0, 2, &offset, &base, runs);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(base, 1);
  EXPECT_EQ(std::vector<int>(runs, runs + 4), (std::vector<int>{14, 5, 0, 0}));
  // Family 0's offsets: majors 2..6, and 20.
  const int majors[] = {2, 3, 4, 5, 6, 20}, offsets[] = {0, 24, 49, 75, 103, 691};
  for (int i = 0; i < 6; i++) {
    offset = -1;
    SmallStrokeLayout(0, majors[i], &offset, nullptr, nullptr);
    EXPECT_EQ(offset, offsets[i]) << majors[i];
  }
  // Base lengths per family over the major extents 2..20.
  const std::string bases[4] = {"1111111222222222333", "1111111111111112222",
                                "1111111111111111111", "1111111111111111222"};
  for (int f = 0; f < 4; f++) {
    std::string got;
    for (int major = 2; major <= 20; major++) {
      SmallStrokeLayout(f, major, nullptr, &base, runs);
      got += char('0' + base);
      EXPECT_EQ(runs[0] + runs[1] + runs[2] + runs[3], 19) << f << " " << major;
      // Every pattern's diagonals fit its box.
      for (int minor = 2; minor <= 20; minor++) {
        const uint8_t *p = SmallStrokePattern(f, major, minor, &bytes);
        int ones = 0;
        for (int i = 0; i < bytes; i++) ones += __builtin_popcount(p[i]);
        EXPECT_LE(ones, std::min(major, minor)) << f << " " << major << " " << minor;
      }
    }
    EXPECT_EQ(got, bases[f]) << f;
  }
}

// The pixels the walk sets, as a picture of '#' rows.
std::string Picture(const Pen &p, int w, int h) {
  std::string s;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) s += KVBitmapTestPixel(&p.bitmap, x, y) ? '#' : '.';
    s += '\n';
  }
  return s;
}

TEST(SmallStroke, WalksJoinTheEndsOrStepAside) {
  {
    Pen p(1);  // major 2, minor 4, pattern A0: diagonal, plain, diagonal, plain
    ASSERT_EQ(SmallStrokeBitmap('d', 0, 0, 2, 4, &p.state), KV_OK);
    EXPECT_EQ(Picture(p, 3, 5), "#..\n.#.\n.#.\n..#\n..#\n");
  }
  {
    Pen p(1);  // C0 with a 2 x 2 box: two diagonal steps
    ASSERT_EQ(SmallStrokeBitmap('B', 2, 0, 0, 2, &p.state), KV_OK);
    EXPECT_EQ(Picture(p, 3, 3), "..#\n.#.\n#..\n");
  }
  // Every walker ends on the segment's end and leaves no gap.
  for (char letter : std::string("dBnpNPc")) {
    for (int u = 2; u <= 20; u++)
      for (int v = 2; v <= 20; v++) {
        bool left = letter == 'B' || letter == 'p' || letter == 'P';
        Pen p(1, 24);
        int x0 = left ? 21 : 1, x1 = left ? 21 - u : 1 + u;
        ASSERT_EQ(SmallStrokeBitmap(letter, x0, 1, x1, 1 + v, &p.state), KV_OK);
        EXPECT_TRUE(KVBitmapTestPixel(&p.bitmap, x0, 1)) << letter << u << "," << v;
        EXPECT_TRUE(KVBitmapTestPixel(&p.bitmap, x1, 1 + v)) << letter << u << "," << v;
        EXPECT_EQ(p.Rows(), Range(1, 1 + v)) << letter << u << "," << v;
      }
  }
  // Arcs upward and leftward turn into the walkers 2, 3 and 4.
  for (const auto &e : {std::array<int, 4>{1, 15, 11, 3}, {11, 15, 1, 3}, {11, 3, 1, 15}}) {
    Pen p(1);
    ASSERT_EQ(SmallStrokeBitmap('c', e[0], e[1], e[2], e[3], &p.state), KV_OK);
    EXPECT_TRUE(KVBitmapTestPixel(&p.bitmap, e[0], e[1]));
    EXPECT_TRUE(KVBitmapTestPixel(&p.bitmap, e[2], e[3]));
    EXPECT_EQ(p.Rows(), Range(3, 15));
  }
  {
    Pen p(1);  // one column apart: a dot and a column
    ASSERT_EQ(SmallStrokeBitmap('d', 3, 3, 4, 8, &p.state), KV_OK);
    EXPECT_EQ(p.Columns(3), Range(3, 3));
    EXPECT_EQ(p.Rows(), Range(3, 8));
    EXPECT_EQ(p.Columns(5), Range(4, 4));
  }
}

TEST(SmallStroke, RefusesWideBoxesWidePensAndClipsToTheBitmap) {
  Pen p(1);
  EXPECT_EQ(SmallStrokeBitmap('d', 0, 0, 21, 5, &p.state), KV_NOT_OK);
  EXPECT_EQ(SmallStrokeBitmap('d', 0, 0, 5, 21, &p.state), KV_NOT_OK);
  EXPECT_EQ(SmallStrokeBitmap('h', 0, 0, 5, 5, &p.state), KV_NOT_OK);  // no walker for it
  Pen wide(2);
  EXPECT_EQ(SmallStrokeBitmap('d', 0, 0, 5, 5, &wide.state), KV_NOT_OK);
  StrokeDrawState none{};
  EXPECT_EQ(SmallStrokeBitmap('d', 0, 0, 5, 5, &none), KV_NOT_OK);  // a walk needs a bitmap
  EXPECT_TRUE(p.Rows().empty());
  // Hanging off every edge: only the pixels inside are set (the sanitizer
  // build catches a write outside).
  Pen small(1, 8);
  for (const auto &e : {std::array<int, 4>{-6, -6, 6, 6}, {4, 4, 20, 20}, {-10, 2, 6, 20}})
    EXPECT_EQ(SmallStrokeBitmap('n', e[0], e[1], e[2], e[3], &small.state), KV_OK);
  EXPECT_FALSE(small.Rows().empty());
}

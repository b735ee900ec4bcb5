/*
 * Draws lines, pen steps and cubic curves into a small 1-bit bitmap and compares the pixels set
 * with expected rows and columns. A Pen's state carries the bitmap and the line width to the
 * drawing call, and Rows and Columns read the result back as sets. The expected ranges are
 * lopsided by one, since a disc of radius r about c covers c - r to c + r - 1.
 */
#include "strokes/ch_thick.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/ch_bitmap.h"
#include "core/ch_err.h"
#include "shell/headless/headless.h"
#include "strokes/ch_walk.h"

namespace {

// A 1-bit bitmap and a state with a pen drawing into it.
struct Pen {
  // A Pen must not be copied: state.bitmap points at its own member, which the destructor frees.
  // Row bytes round up to whole bytes, 4 for 32 pixels.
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
    // The disc about (9, 5) spans columns 8 to 9 in its top row and 7 to 10 in the next, so row 3
    // ends at 9.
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
    // The horizontal line covers rows 3 to 6 only, so rows 0 and 31 show the vertical one alone.
    EXPECT_EQ(p.Columns(0), Range(14, 17));
    EXPECT_EQ(p.Columns(31), Range(14, 17));
  }
}

TEST(ThickLine, PenStepFromNowhereIsADot) {
  Pen p(5);
  // A start of (0, 0) means no previous point; a line from there would have set rows above 18 too.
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
    // There is one point more than lines, and the line count doubles between 16 and 20 and again
    // between 32 and 40.
    EXPECT_EQ(ThickBezierPoints(x, y, px, py), c.lines + 1) << c.x3;
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[c.lines], c.x3);
  }
  // The curve ends at column 40, beyond the default size of 32.
  Pen p(1, 48);
  const double x[4] = {2, 10, 30, 40}, y[4] = {2, 30, 30, 2};
  DrawThickBezier(x, y, &p.state);
  EXPECT_TRUE(KVBitmapTestPixel(&p.bitmap, 2, 2));
  EXPECT_TRUE(KVBitmapTestPixel(&p.bitmap, 40, 2));
  EXPECT_EQ(*p.Rows().rbegin(), 23);  // the curve's lowest point: y(1/2) = 2 + 0.75 * 28
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_thick.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/ch_bitmap.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"
#include "windows/ch_walk.h"

namespace {

// An explicit colour pair wins over the Disco's own foreground. The answer points into whichever
// holds it, and is null when there is neither.
const uint32_t *Color(StrokeDrawState *s) {
  if (s->colors) return &s->colors->fg;
  return s->disco ? DiscoFore(s->disco) : nullptr;
}

// One row from xl to xr inclusive, clipped to the bitmap (a row or columns
// outside are dropped, never moved onto the edge).
void Row(StrokeDrawState *s, int xl, int y, int xr) {
  if (xr < xl) return;
  if (s->bitmap) {
    KVBitmap *b = s->bitmap;
    if (y < 0 || y >= b->height) return;
    xl = std::max(xl, 0);
    xr = std::min(xr, b->width - 1);
    for (int x = xl; x <= xr; x++) KVBitmapSetPixel(b, x, y);
  } else if (s->disco) {
    DiscoDrawLine(s->disco, Color(s), xl, y, xr, y);
  }
}

// The midpoint disc: each span handed to `span(row, xl, xr)`.
template <class Span>
void Disc(int cx, int cy, int r, Span span) {
  // The centre lies on the corner between four pixels, so a disc covers rows cy - r to cy + r - 1
  // and is 2r wide. For r = 2 the rows from top to bottom are 2, 4, 4 and 2 pixels wide. Here i is
  // the half width of the rows near the centre, k counts rows away from it, and the sign of d
  // decides when i shrinks.
  int i = r, k = 0, d = 8 - 2 * r;
  for (;;) {
    span(cy - 1 - k, cx - i, cx + i - 1);
    span(cy + k, cx - i, cx + i - 1);
    if (k + 1 == i) break;
    if (d < 0) {
      d += 8 + 4 * k;
    } else {
      // The rows near the top and bottom are handed out only when i is about to shrink, when they
      // have reached their full width for this i.
      span(cy - i, cx - 1 - k, cx + k);
      span(cy + i - 1, cx - 1 - k, cx + k);
      d += 4 * k - 4 * i + 12;
      i--;
    }
    if (k + 1 >= i) break;
    k++;
  }
}

// The outermost columns reached on each row of a slanted thick line. Row 0 of the arrays is bitmap
// row `top`. The arrays are borrowed from DrawThickLine, which keeps them on its stack or in a
// vector.
struct EdgeTable {
  int top = 0, rows = 0, r = 0;
  int32_t *left = nullptr, *right = nullptr;
};

void TableLine(int xl, int row, int xr, EdgeTable *t) {
  if (row < 0 || row >= t->rows) {
    ReportErrorText("TableLine y out of range");
    row = t->rows - 1;
  }
  if (xl < t->left[row]) t->left[row] = xl;
  if (xr > t->right[row]) t->right[row] = xr;
}

// Merges one disc into the table. Discs along a line overlap heavily, so collecting their extremes
// first lets each row be painted once at the end.
void BuildEdgeTable(int x, int y, EdgeTable *t) {
  Disc(x, y, t->r, [t](int row, int xl, int xr) { TableLine(xl, row - t->top, xr, t); });
}

// A one-pixel line.
void Thin(StrokeDrawState *s, double x0, double y0, double x1, double y1) {
  if (s->bitmap) {
    KVBitmap *b = s->bitmap;
    // Clipped, not clamped: a line leaving the bitmap must not bend onto its edge.
    int ix0 = (int)x0, iy0 = (int)y0, ix1 = (int)x1, iy1 = (int)y1;
    int dx = std::abs(ix1 - ix0), dy = std::abs(iy1 - iy0);
    int sx = ix1 > ix0 ? 1 : -1, sy = iy1 > iy0 ? 1 : -1;
    // Bresenham's error term for all directions: either test may pass, and when both do the step
    // is diagonal. From (0,0) to (3,1) the pixels are (0,0), (1,0), (2,1) and (3,1). Pixels
    // outside are skipped but still walked through, which keeps the slope of the visible part.
    int err = dx - dy;
    for (;;) {
      if (ix0 >= 0 && iy0 >= 0 && ix0 < b->width && iy0 < b->height) KVBitmapSetPixel(b, ix0, iy0);
      if (ix0 == ix1 && iy0 == iy1) break;
      int e2 = 2 * err;
      if (e2 > -dy) {
        err -= dy;
        ix0 += sx;
      }
      if (e2 < dx) {
        err += dx;
        iy0 += sy;
      }
    }
  } else if (s->disco) {
    DiscoDrawLine(s->disco, Color(s), x0, y0, x1, y1);
  }
}

}  // namespace

void DrawDot(StrokeDrawState *s, double x, double y) {
  if (s->bitmap) {
    KVBitmapSetPixel(s->bitmap, (int)x, (int)y);
  } else if (s->disco) {
    DiscoDrawDot(s->disco, Color(s), x, y);
  }
}

void FillSpan(StrokeDrawState *s, int x, int y, int w, int h) {
  if (s->bitmap) {
    // A height of 0 still paints one row in a bitmap, while a width of 0 paints nothing, since Row
    // drops a span whose right end is left of its start.
    int rows = std::max(h, 1);
    for (int row = y; row < y + rows; row++) Row(s, x, row, x + w - 1);
  } else if (s->disco) {
    DiscoFillXYWH(s->disco, Color(s), x, y, w, h);
  }
}

void FillDiscSpans(StrokeDrawState *s, int cx, int cy, int r) {
  Disc(cx, cy, r, [s](int row, int xl, int xr) { Row(s, xl, row, xr); });
}

void DrawThickLine(StrokeDrawState *s, double x0, double y0, double x1, double y1) {
  double width = s->lineWidth;
  if (width <= 1) {
    Thin(s, x0, y0, x1, y1);
    return;
  }
  // A bitmap takes precedence over the Disco when both are set, as in the other drawing functions
  // here. Only bitmaps go on to the span code below.
  if (s->disco && !s->bitmap) {
    DiscoDrawThickLine(s->disco, Color(s), x0, y0, x1, y1, width);
    return;
  }
  // The stroke comes out 2 * r pixels thick, so widths 4 and 5 both give 4.
  int r = (int)(width / 2);
  // The width is zeroed while the spans are painted, so every way out from here on has to put it
  // back, the out-of-memory return included.
  s->lineWidth = 0;
  int ax = (int)x0, ay = (int)y0, bx = (int)x1, by = (int)y1;
  if (ax == bx && ay == by) {
    FillDiscSpans(s, ax, ay, r);
  } else if (ay == by) {
    // The rectangle spans the 2 * r rows that the discs cover, and the discs at both ends round it
    // off.
    FillSpan(s, std::min(ax, bx), ay - r, std::abs(bx - ax) + 1, 2 * r);
    FillDiscSpans(s, std::min(ax, bx), ay, r);
    FillDiscSpans(s, std::max(ax, bx), ay, r);
  } else if (ax == bx) {
    FillSpan(s, ax - r, std::min(ay, by), 2 * r, std::abs(by - ay) + 1);
    FillDiscSpans(s, ax, std::min(ay, by), r);
    FillDiscSpans(s, ax, std::max(ay, by), r);
  } else {
    int xt = ax, yt = ay, xb = bx, yb = by;
    // Ordering the ends top to bottom leaves y with one direction to step in and makes yt - r the
    // first row of the table.
    if (yb < yt) {
      std::swap(xt, xb);
      std::swap(yt, yb);
    }
    int dx = std::abs(xb - xt), dy = yb - yt;
    EdgeTable t;
    t.top = yt - r;
    // The topmost disc starts r rows above yt and the lowest ends at yb + r - 1, which makes dy +
    // 2 * r rows.
    t.rows = dy + 2 * r;
    t.r = r;
    int32_t stackLeft[THICK_TABLE_STACK_ROWS], stackRight[THICK_TABLE_STACK_ROWS];
    std::vector<int32_t> heap;
    if (t.rows <= THICK_TABLE_STACK_ROWS) {
      t.left = stackLeft;
      t.right = stackRight;
    } else {
      try {
        heap.resize(2 * (size_t)t.rows);
      } catch (...) {
        SorryNoMemory(3000);
        // Without the table the line is left undrawn; only the width is restored.
        s->lineWidth = width;
        return;
      }
      t.left = heap.data();
      t.right = heap.data() + t.rows;
    }
    // The ends start out crossed, so a row that no disc reached would be dropped by Row as empty.
    std::fill(t.left, t.left + t.rows, 30000);
    std::fill(t.right, t.right + t.rows, 0);
    int sx = xb > xt ? 1 : -1;
    int x = xt, y = yt;
    // The longer axis advances on every turn and the error term decides when the shorter one
    // follows. With dx = 5 and dy = 2, y advances after the second and fourth discs, so the last
    // disc lands on the end point.
    if (dx >= dy) {
      int e = 2 * dy - dx;
      for (int i = 0; i <= dx; i++) {
        BuildEdgeTable(x, y, &t);
        if (e >= 0) {
          y++;
          e -= 2 * dx;
        }
        e += 2 * dy;
        x += sx;
      }
    } else {
      int e = 2 * dx - dy;
      for (int i = 0; i <= dy; i++) {
        BuildEdgeTable(x, y, &t);
        if (e >= 0) {
          x += sx;
          e -= 2 * dy;
        }
        e += 2 * dx;
        y++;
      }
    }
    for (int i = 0; i < t.rows; i++) Row(s, t.left[i], t.top + i, t.right[i]);
  }
  s->lineWidth = width;
}

namespace {

// The fraction is cut off before scaling, so 12.9 becomes 12 in 16.16 fixed point. Only the
// halvings of BezierPiece bring fractions in, and Pix rounds them to the nearest pixel, 10.5 to
// 11.
int64_t Fix(double v) { return (int64_t)v * 65536; }
double Pix(int64_t v) { return (double)((v + 0x8000) >> 16); }

// Output arrays borrowed from the caller; count is also the index of the next free entry. Nothing
// here checks for room.
struct Polyline {
  double *x, *y;
  int count;
};

void BezierPiece(Polyline *out, const int64_t *x, const int64_t *y, int depth) {
  // De Casteljau at t = 1/2 with integer halving.
  int64_t x01 = (x[0] + x[1]) / 2, y01 = (y[0] + y[1]) / 2;
  int64_t x12 = (x[1] + x[2]) / 2, y12 = (y[1] + y[2]) / 2;
  int64_t x23 = (x[2] + x[3]) / 2, y23 = (y[2] + y[3]) / 2;
  int64_t xa = (x01 + x12) / 2, ya = (y01 + y12) / 2;
  int64_t xb = (x12 + x23) / 2, yb = (y12 + y23) / 2;
  int64_t xm = (xa + xb) / 2, ym = (ya + yb) / 2;
  if (depth == 0) {
    // Two lines: to the midpoint and on to the end.
    out->x[out->count] = Pix(xm);
    out->y[out->count++] = Pix(ym);
    out->x[out->count] = Pix(x[3]);
    out->y[out->count++] = Pix(y[3]);
    return;
  }
  const int64_t lx[4] = {x[0], x01, xa, xm}, ly[4] = {y[0], y01, ya, ym};
  const int64_t rx[4] = {xm, xb, x23, x[3]}, ry[4] = {ym, yb, y23, y[3]};
  // The left half has to come first, because points are appended in curve order. Neither half
  // writes its own starting point: it is the last point already stored.
  BezierPiece(out, lx, ly, depth - 1);
  BezierPiece(out, rx, ry, depth - 1);
}

}  // namespace

int ThickBezierPoints(const double *x, const double *y, double *px, double *py) {
  // Only the distance between the end points sets the fineness, not the control points. A larger
  // extent of 20 gives depth 2, hence 8 lines and 9 points; the deepest case writes 17, which px
  // and py must have room for.
  int n = std::max(std::abs((int)x[3] - (int)x[0]), std::abs((int)y[3] - (int)y[0]));
  int depth = n <= 16 ? 1 : n <= 32 ? 2 : 3;
  int64_t fx[4], fy[4];
  for (int i = 0; i < 4; i++) {
    fx[i] = Fix(x[i]);
    fy[i] = Fix(y[i]);
  }
  Polyline out{px, py, 1};
  px[0] = Pix(fx[0]);
  py[0] = Pix(fy[0]);
  // Depth d makes 2^(d+1) lines: the halves at d - 1, two lines at 0.
  BezierPiece(&out, fx, fy, depth);
  return out.count;
}

void DrawThickBezier(const double *x, const double *y, StrokeDrawState *s) {
  double px[THICK_BEZIER_POINTS], py[THICK_BEZIER_POINTS];
  int n = ThickBezierPoints(x, y, px, py);
  // Neighbouring pieces share a point, and in a bitmap the discs at the ends of thick pieces fill
  // the joint.
  for (int i = 0; i + 1 < n; i++) DrawThickLine(s, px[i], py[i], px[i + 1], py[i + 1]);
}

void DrawPenStep(StrokeDrawState *s, double x0, double y0, double x1, double y1) {
  // An x0 of exactly 0 means there is no previous point: the pen then leaves a single dot of the
  // line width at (x1, y1).
  if (x0 == 0) DrawThickLine(s, x1, y1, x1, y1);
  else DrawThickLine(s, x0, y0, x1, y1);
}

// ---- small-stroke bitmaps ----------------------------------------------------------------
//
// Curved segments in boxes of up to 20 x 20 pixels are drawn from patterns
// instead of rasterised cubics, which look lumpy at that size.  The pattern
// blocks come from tools/gen_smallstroke.cpp (layout described there): for a
// family, a major extent and a minor extent, a bit string in which 1 is a
// diagonal step.

namespace {

#include "windows/ch_smallpat.inc"

// Letters that share a family are told apart later by the walking direction in SmallStrokeBitmap.
// The default takes in 'c' and the forms '2', '3' and '4' derived from it.
int SmallFamily(char letter) {
  switch (letter) {
    case 'B':
    case 'd': return 0;
    case 'n':
    case 'p': return 1;
    case 'N':
    case 'P': return 2;
    default: return 3;
  }
}

void SmallPixel(StrokeDrawState *s, int x, int y) {
  KVBitmap *b = s->bitmap;
  if (x >= 0 && y >= 0 && x < b->width && y < b->height) KVBitmapSetPixel(b, x, y);
}

}  // namespace

const uint8_t *SmallStrokePattern(int family, int major, int minor, int *bytes) {
  if (family < 0 || family > 3 || major < SMALL_STROKE_MIN || major > SMALL_STROKE_MAX ||
      minor < SMALL_STROKE_MIN || minor > SMALL_STROKE_MAX)
    return nullptr;
  // The patterns of one major extent are stored by rising minor extent in four runs, each using
  // one byte more per pattern than the run before. With base 2 and runs 3 and 4, m = 5 skips 3 * 2
  // bytes, leaves m = 2 in the second run and lands at offset + 6 + 2 * 3, with 3 bytes to read.
  int j = major - SMALL_STROKE_MIN, m = minor - SMALL_STROKE_MIN;
  int offset = kSmallOffset[family][j], base = kSmallBase[family][j];
  for (int r = 0; r < 4; r++) {
    int run = kSmallRuns[family][j][r];
    if (m < run) {
      if (bytes) *bytes = base + r;
      return kSmallPatterns[family] + offset + m * (base + r);
    }
    offset += run * (base + r);
    m -= run;
  }
  return nullptr;
}

// Exposes the table entries that SmallStrokePattern searches. Any output may be null, and
// arguments out of range leave all of them untouched.
void SmallStrokeLayout(int family, int major, int *offset, int *base, int runs[4]) {
  int j = major - SMALL_STROKE_MIN;
  if (family < 0 || family > 3 || j < 0 || j >= SMALL_STROKE_MAX - SMALL_STROKE_MIN + 1) return;
  if (offset) *offset = kSmallOffset[family][j];
  if (base) *base = kSmallBase[family][j];
  if (runs)
    for (int r = 0; r < 4; r++) runs[r] = kSmallRuns[family][j][r];
}

KVStatus SmallStrokeBitmap(char letter, double fx0, double fy0, double fx1, double fy1,
                           StrokeDrawState *s) {
  // KV_NOT_OK is answered before anything has been drawn, so a caller can still draw the segment
  // another way.
  if (!s || s->lineWidth > 1) return KV_NOT_OK;
  int x0 = (int)fx0, y0 = (int)fy0, x1 = (int)fx1, y1 = (int)fy1;
  if (std::abs(x1 - x0) > SMALL_STROKE_MAX || std::abs(y1 - y0) > SMALL_STROKE_MAX) return KV_NOT_OK;
  int xs, ys, xe, ye;
  if (letter == 'c') {
    // The walk below only goes down, so a 'c' that rises has its ends exchanged. The new letter
    // records which way it then leans: from (0,9) to (6,0) it becomes '2' and runs from (6,0) down
    // and left to (0,9).
    if (y1 < y0) {
      letter = x0 < x1 ? '2' : '3';
      xs = x1, ys = y1, xe = x0, ye = y0;
    } else {
      if (x1 < x0) letter = '4';
      xs = x0, ys = y0, xe = x1, ye = y1;
    }
  } else {
    xs = x0, ys = std::min(y0, y1), xe = x1, ye = std::max(y0, y1);
  }
  int u = std::abs(xe - xs), v = std::abs(ye - ys);
  // These letters go sideways first and then turn down, matching hFirst below; the others go down
  // first.
  bool endFirst = letter == '3' || letter == '4' || letter == 'B' || letter == 'd';
  if (u == 0 || v == 0) {
    DrawThickLine(s, xs, ys, xe, ye);
    return KV_OK;
  }
  if (u == 1 && v == 1) {
    DrawDot(s, xs, ys);
    DrawDot(s, xe, ye);
    return KV_OK;
  }
  // Boxes one pixel across need no pattern: the single sideways step comes at the top or at the
  // bottom, and each row gets one pixel.
  if (u == 1) {
    if (endFirst) {
      DrawDot(s, xs, ys);
      DrawThickLine(s, xe, ys + 1, xe, ye);
    } else {
      DrawThickLine(s, xs, ys, xs, ye - 1);
      DrawDot(s, xe, ye);
    }
    return KV_OK;
  }
  if (v == 1) {
    int d = xs < xe ? 1 : -1;
    if (endFirst) {
      DrawThickLine(s, xs, ys, xe - d, ys);
      DrawDot(s, xe, ye);
    } else {
      DrawDot(s, xs, ys);
      DrawThickLine(s, xs + d, ye, xe, ye);
    }
    return KV_OK;
  }
  // '3' and '4' walk sideways first where 'c' and '2' walk down first. Exchanging the extents lets
  // them use the same patterns mirrored about the diagonal.
  bool transposed = letter == '3' || letter == '4';
  int major = transposed ? v : u, minor = transposed ? u : v, bytes = 0;
  const uint8_t *pattern = SmallStrokePattern(SmallFamily(letter), major, minor, &bytes);
  if (!pattern || !s->bitmap) return KV_NOT_OK;
  int dx, hFirst;
  switch (letter) {
    case '3':
    case 'd': dx = 1, hFirst = 1; break;
    case '2':
    case 'P':
    case 'p': dx = -1, hFirst = 0; break;
    case 'N':
    case 'c':
    case 'n': dx = 1, hFirst = 0; break;
    case '4':
    case 'B': dx = -1, hFirst = 1; break;
    default: return KV_NOT_OK;
  }
  // A diagonal step advances both axes, so each set bit saves one step. With u = 6, v = 4 and
  // three set bits there are 7 steps: 3 diagonal, 3 across and 1 down. This relies on unused bits
  // in the last byte being 0.
  int ones = 0;
  for (int i = 0; i < bytes; i++)
    for (int b = 0; b < 8; b++) ones += (pattern[i] >> b) & 1;
  // Plain steps left on the walker's first axis; the rest go along the other.
  int firstLeft = (hFirst ? u : v) - ones;
  int x = xs, y = ys, steps = u + v - ones;
  for (int i = 0; i < steps; i++) {
    SmallPixel(s, x, y);
    // Bits are read from the highest down, and steps beyond the pattern count as plain ones.
    int bit = i < bytes * 8 ? (pattern[i / 8] >> (7 - i % 8)) & 1 : 0;
    if (bit) {
      x += dx;
      y++;
    } else if (firstLeft > 0) {
      firstLeft--;
      if (hFirst) x += dx;
      else y++;
    } else if (hFirst) {
      y++;
    } else {
      x += dx;
    }
  }
  // The loop plots before it moves, so the end point still has to be set here.
  SmallPixel(s, x, y);
  return KV_OK;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "strokes/ch_outline.h"

#include <algorithm>
#include <cmath>

#include "core/ch_err.h"
#include "strokes/ch_stype.h"

namespace {

// Shorthands for the two kinds every piece writes.
inline void On(StrokeOutline *o, int64_t x, int64_t y) { OutlineAddPoint(o, x, y, OUTLINE_ON_CURVE); }
inline void Ctrl(StrokeOutline *o, int64_t x, int64_t y) { OutlineAddPoint(o, x, y, OUTLINE_CUBIC); }

inline int64_t R(int64_t v, int64_t k) { return OutlineR(v, k); }
inline int64_t Mix(int64_t a, int64_t b, int64_t k) { return OutlineMix(a, b, k); }

}  // namespace

// Truncates and never answers less than 1, so the result can be used as a divisor: (3, 4) gives 5,
// while (1, 1) and (0, 0) both give 1.
int64_t OutlineLength(int64_t dx, int64_t dy) {
  double sx = static_cast<double>(dx), sy = static_cast<double>(dy);
  int64_t len = static_cast<int64_t>(std::sqrt(sx * sx + sy * sy));
  return len < 1 ? 1 : len;
}

// ---- the record -------------------------------------------------------------------

void OutlineAddPoint(StrokeOutline *outline, int64_t x, int64_t y, uint8_t kind) {
  // A point beyond the capacity is dropped without a message, so the pieces need no room checks of
  // their own, but a full outline loses its later points.
  if (!outline || outline->count >= OUTLINE_MAX_POINTS) return;
  outline->points[outline->count][0] = x;
  outline->points[outline->count][1] = y;
  outline->kinds[outline->count] = kind;
  outline->count++;
}

void OutlineRemoveLast(StrokeOutline *outline) {
  if (outline && outline->count > 0) outline->count--;
}

OutlinePt OutlineLastPoint(const StrokeOutline *outline) {
  if (!outline || outline->count == 0) return {0, 0};
  // The count is held to the array's capacity, so a larger one still reads the last slot. An empty
  // outline answers (0, 0), which cannot be told from a real point there.
  uint64_t i = std::min<uint64_t>(outline->count, OUTLINE_MAX_POINTS) - 1;
  return {outline->points[i][0], outline->points[i][1]};
}

OutlinePt OutlineFirstPoint(const StrokeOutline *outline) {
  if (!outline || outline->count == 0) return {0, 0};
  return {outline->points[0][0], outline->points[0][1]};
}

// The shape function does the drawing by appending the pieces below; type, head, tail and both
// widths must be set in the outline beforehand. KV_OK says that a shape was found and run, not
// that all its points fitted.
KVStatus GetStrokeOutline(StrokeOutline *outline, const int64_t (*points)[2]) {
  if (!outline || !points) return KV_ERR_PARAM;
  // An out-of-range type is reported by the table and drawn as type 1.
  StrokeShapeFn shape = StrokeTypeShape(static_cast<uint16_t>(outline->type));
  if (!shape) return KV_NOT_OK;
  shape(outline, points);
  return KV_OK;
}

// ---- pieces -----------------------------------------------------------------------

void OutlineHHead(StrokeOutline *o, int64_t x, int64_t y) {
  // Pieces are chained into one closed contour, so their direction matters. This head ends on the
  // y + H side, where OutlineHTail takes over and comes back to y - H; drawn the other way round,
  // the sides would cross.
  const int64_t H = o->hWidth;
  if (o->head == OUTLINE_HEAD_CUT) {
    On(o, x, y - H);
    On(o, x, y + H);
    return;
  }
  On(o, x + 3 * H, y - H);
  On(o, x, y - R(H, 704));
  On(o, x - 2 * H, y + H);
}

// Follows the head of a horizontal stroke, entering on the y + H side and leaving on y - H. The
// final edge back to the head comes from closing the contour.
void OutlineHTail(StrokeOutline *o, int64_t x0, int64_t x1, int64_t y) {
  const int64_t H = o->hWidth, S = o->sWidth;
  if (o->tail == OUTLINE_TAIL_CUT) {
    On(o, x1, y + H);
    On(o, x1, y - H);
    return;
  }
  // The swelling at the end grows with the stroke up to 4S.
  int64_t a = std::min((x1 - x0) / 2, 4 * S);
  // The swelling spans a, three quarters before x1 and one quarter past it. With S = 10 and a
  // stroke from 0 to 200, a is 40 and it runs from x = 170 to 210; a stroke of length 60 gets a =
  // 30.
  int64_t g = x1 + a / 4 - a;
  int64_t h = R(a, 110);
  int64_t g2 = g + h - (110 * a + 128) / 1024;
  On(o, g, y + H);
  On(o, g2, y + H + h);
  Ctrl(o, g2 + R(a, 92), y + H + R(h, 169));
  Ctrl(o, g2 + R(a, 151), y + H);
  On(o, x1 + a / 4, y - H);
}

// Runs from the x - S side to the x + S side, which OutlineSTail then follows back. OutlinePHead
// relies on this order when it takes the first and last points as the two side starts.
void OutlineSHead(StrokeOutline *o, int64_t x, int64_t y) {
  const int64_t S = o->sWidth;
  if (o->head == OUTLINE_HEAD_CUT) {
    On(o, x - S, y);
    On(o, x + S, y);
    return;
  }
  int64_t f = y + R(S, 410);
  On(o, x - S, f);
  Ctrl(o, x, f);
  Ctrl(o, x + S, y + S);
  On(o, x + R(S, 589), y);
  On(o, x + S, y - R(S, 220));
}

void OutlineSTail(StrokeOutline *o, int64_t x, int64_t y) {
  const int64_t H = o->hWidth, S = o->sWidth;
  if (o->tail == OUTLINE_TAIL_CUT) {
    On(o, x + S, y);
    On(o, x - S, y);
    return;
  }
  // The two sides end S apart in y, which makes the slanted foot. With S = 20 and an ordinary tail
  // r is 5, so the x + S side ends at y - 5 and the x - S side at y - 25.
  int64_t r = o->tail == OUTLINE_TAIL_LONG ? H + R(S, 205) : S / 4;
  int64_t g = R(S, 77);
  int64_t y2 = y - r - S;
  On(o, x + S, y - r);
  Ctrl(o, x + g, y2 + g);
  Ctrl(o, x - g, y2);
  On(o, x - S, y2);
}

// Turns a stroke drawn along the x axis from the origin into place: (len, 0) lands on (x0 + dx, y0
// + dy). With (dx, dy) = (3, 4), len 5 and a zero origin, (5, 0) becomes (3, 4) and (0, 5) becomes
// (-4, 3). All points held so far are moved, so anything already in final coordinates must be
// added afterwards.
void OutlineRotate(StrokeOutline *o, int64_t x0, int64_t y0, int64_t dx, int64_t dy, int64_t len) {
  if (len < 1) len = 1;
  uint64_t n = std::min<uint64_t>(o->count, OUTLINE_MAX_POINTS);
  for (uint64_t i = 0; i < n; i++) {
    int64_t px = o->points[i][0], py = o->points[i][1];
    o->points[i][0] = x0 + (dx * px - dy * py) / len;
    o->points[i][1] = y0 + (dx * py + dy * px) / len;
  }
}

// Adds just the two controls of a curve from (a, b) to (c, d). The caller puts the on-curve point
// (a, b) before and (c, d) after, or the sequence of kinds is broken.
void OutlineCurveControls(StrokeOutline *o, int64_t a, int64_t b, int64_t c, int64_t d) {
  Ctrl(o, Mix(a, c, 52), Mix(d, b, 104));
  Ctrl(o, Mix(a, c, 108), Mix(d, b, 52));
}

void OutlinePRoundHead(StrokeOutline *o, int64_t x, int64_t y) {
  const int64_t S = o->sWidth;
  int64_t d = R(S, 218);
  int64_t e = y + R(d, 282);
  int64_t f = x + R(d, 589);
  int64_t c = y - (218 * S + 128) / 512;
  On(o, x - d, e);
  OutlineCurveControls(o, x - d, e, f, c);
  On(o, f, c);
  On(o, x + d, y - R(d, 348));
}

// Besides drawing the head it reports where the body's sides begin: `out` is where the contour
// leaves the head and `back` is where it returns, the (a, b) and (e, f) of OutlinePSweep. The
// vertical and cut heads add no points and give just these two places.
void OutlinePHead(StrokeOutline *o, OutlinePt p0, OutlinePt p1, bool flag, OutlinePt *out,
                  OutlinePt *back) {
  const int64_t S = o->sWidth;
  const int64_t x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y;
  // "Flatter than 45 degrees" for the cut and vertical heads.
  const bool flatter = y0 - y1 < x0 - x1;
  switch (o->head) {
    case OUTLINE_HEAD_VERTICAL: {
      int64_t k = flatter ? R(S, 563) : R(S, 640);
      *out = {x0, y0 - k};
      *back = {x0, y0 + k};
      return;
    }
    case OUTLINE_HEAD_CORNER:
      On(o, x0, y0);
      *out = {x0, y0 - R(S, 435)};
      *back = {x0 - R(S, 435), y0};
      return;
    case OUTLINE_HEAD_CUT: {
      int64_t w = flag ? S : flatter ? R(S, 333) : R(S, 294);
      *out = {x0 + w, y0};
      *back = {x0 - w, y0};
      return;
    }
    default:
      break;
  }
  if (flag) {
    // `back` is read from the outline's first point, so the outline must be empty on entry here
    // and for the round head; otherwise an earlier piece's point would be taken for the side
    // start.
    OutlineSHead(o, x0, y0);
    *out = OutlineLastPoint(o);
    *back = OutlineFirstPoint(o);
  } else if (3 * (y0 - y1) < 2 * (x0 - x1)) {
    // A flat stroke: a blunt head instead of the round one.
    *out = {x0 + S, y0 - S};
    *back = {x0 - S / 2, y0 + S};
    // The blunt head is taken when the drop is under two thirds of the run: a drop of 30 over 50
    // gives 90 < 100 and qualifies, a drop of 40 gives 120 and gets the round head.
    On(o, back->x, back->y);
    OutlineCurveControls(o, back->x, back->y, x0 + 2 * S, y0 - S);
    On(o, x0 + 2 * S, y0 - S);
  } else {
    OutlinePRoundHead(o, x0, y0);
    *out = OutlineLastPoint(o);
    *back = OutlineFirstPoint(o);
  }
}

// Draws both sides in one go, from (a, b) down to the tip and back to (e, f). The return curve
// uses the same weights in the opposite order, so the two sides bend alike.
void OutlinePSweep(StrokeOutline *o, int64_t a, int64_t b, int64_t c, int64_t d, bool flag,
                   int64_t e, int64_t f) {
  const int64_t H = o->hWidth, S = o->sWidth;
  if (o->tail == OUTLINE_TAIL_LONG) {
    c -= S;
    d -= S;
  }
  // Where the two sides' controls sit; the flag gives the fuller curve of
  // the bent falling-left stroke.
  const int64_t m = flag ? 128 : 106, n = flag ? 52 : 68;
  const int64_t v = flag ? 104 : 54, w = flag ? 30 : 22;
  // The tip is a short slanted edge between (t, h) and (c, d), H / 2 on each axis, rather than a
  // single point. The long tail has already moved it by S on both axes, so it lengthens both
  // sides.
  int64_t t = c + H / 2;
  int64_t h = d - H / 2;
  On(o, a, b);
  Ctrl(o, Mix(t, a, m), Mix(h, b, n));
  Ctrl(o, Mix(t, a, v), Mix(h, b, w));
  On(o, t, h);
  On(o, c, d);
  Ctrl(o, Mix(c, e, v), Mix(d, f, w));
  Ctrl(o, Mix(c, e, m), Mix(d, f, n));
  On(o, e, f);
}

// The shoulder where a horizontal turns down: it enters on the y + H side and leaves at x + S,
// ready for the right side of a vertical. The flag lowers the shoulder's end, and the last point
// goes down with it so that it stays below.
void OutlineTurn(StrokeOutline *o, int64_t x, int64_t y, bool flag) {
  const int64_t H = o->hWidth, S = o->sWidth;
  int64_t d = flag ? y - R(S, 307) : y + R(S, 56);
  int64_t e = x - R(S, 26);
  int64_t f = x + R(S, 568);
  On(o, x - R(S, 369), y + H);
  On(o, e, y + 2 * S);
  OutlineCurveControls(o, e, y + 2 * S, f, d);
  On(o, f, d);
  if (flag)
    On(o, x + S, y - R(S, 486));
  else
    On(o, x + S, y - S);
}

void OutlineFootCurve(StrokeOutline *o, int64_t x, int64_t y) {
  const int64_t S = o->sWidth;
  On(o, x, y - R(S, 415));
  Ctrl(o, x - R(S, 215), y - R(S, 333));
  Ctrl(o, x - R(S, 384), y - R(S, 195));
  On(o, x - 2 * S, y);
}

// Wraps OutlineFootCurve between a point on the x + S side and one on the x - S side, so it joins
// the right side of a vertical to its left side going back up.
void OutlineFoot(StrokeOutline *o, int64_t x, int64_t y) {
  const int64_t H = o->hWidth, S = o->sWidth;
  On(o, x + S, y - H);
  OutlineFootCurve(o, x, y);
  On(o, x - S, y + S);
}

void OutlineRise(StrokeOutline *o, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  const int64_t S = o->sWidth;
  // The minimum keeps the start of the upper edge from standing above the tip when the rise is
  // shallow. The edge then runs to the tip at (x2, y2) and returns through the foot at (x1, y1).
  On(o, x1 + S, std::min(y2 + S / 4, y1 + R(S, 614)));
  On(o, x2 - S / 4, y2 + S / 4);
  On(o, x2, y2);
  OutlineFoot(o, x1, y1);
}

void OutlineHook(StrokeOutline *o, int64_t X, int64_t Y, int64_t x2, int64_t y2) {
  const int64_t S = o->sWidth;
  // The hook reaches at least 3S to the left of the stem, however near its end point is. With S =
  // 10, X = 100 and x2 = 90 the tip moves to 70, which gives e = 85, q = 2 and g = max(91, 80) =
  // 91.
  x2 = std::min(x2, X - 3 * S);
  int64_t e = (X + x2) / 2;
  int64_t q = S / 4;
  int64_t g = std::max((e - q + X) / 2, X - 2 * S);
  int64_t h = (Y + y2) / 2;
  On(o, X + S, Y + S);
  Ctrl(o, X + S, Y);
  Ctrl(o, (X + S + g) / 2, Y - S);
  On(o, g, Y - S);
  Ctrl(o, g, Y - S / 2);
  Ctrl(o, e - q, h - q);
  On(o, x2 - q, y2 - q);
  On(o, x2, y2);
  Ctrl(o, e, h);
  Ctrl(o, X - S, Y + R(S, 435));
  On(o, X - S, Y + 2 * S);
}

// Takes the place of a horizontal tail: it enters on the y1 + H side, goes round the tip at (x2,
// y2) and leaves on y1 - H, the sides OutlineHTail uses.
void OutlineHHook(StrokeOutline *o, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  const int64_t H = o->hWidth, S = o->sWidth;
  int64_t g = R(S, 358);
  int64_t h = y1 - R(S, 307);
  int64_t l = R(S, 102);
  On(o, x1 - 2 * S, y1 + H);
  On(o, x1 - R(S, 174), y1 + 2 * S);
  Ctrl(o, x1 + R(S, 287), y1 + l);
  Ctrl(o, x1 + g, h + R(S, 179));
  On(o, x1 + g, h);
  Ctrl(o, x1 + R(S, 26), y1 - g);
  Ctrl(o, x2 + R(S, 225), y2 + l);
  On(o, x2, y2);
  On(o, x2 - S / 4, y2 - S / 4);
  On(o, x1 - R(S, 461), y1 - H);
}

void OutlineNaSweep(StrokeOutline *o, int64_t a, int64_t b, int64_t c, int64_t d, int64_t e,
                    int64_t f) {
  const int64_t S = o->sWidth;
  // One scaled value is divided down for all the foot's offsets, with 128 added for rounding. For
  // S = 20, g is 5768, so G = 22, l = f - 16, m = e + 33 and f2 = f + 17; the foot ends in an
  // upright edge of S / 4 = 5 at x = m.
  int64_t g = 282 * S + 128;
  int64_t G = g / 256;
  int64_t l = f - g / 512 - g / 1024;
  int64_t m = e + g / 512 + G;
  int64_t f1 = f + G;
  int64_t f2 = f1 - S / 4;
  int64_t e1 = e - G;
  On(o, a, b);
  Ctrl(o, Mix(a, m, 22), Mix(f1, b, 66));
  Ctrl(o, Mix(a, m, 72), Mix(f1, b, 10));
  On(o, m, f1);
  On(o, m, f2);
  Ctrl(o, Mix(e1, m, 74), Mix(l, f2, 104));
  Ctrl(o, Mix(e1, m, 38), l + (f2 - l) / 2);
  On(o, e1, l);
  Ctrl(o, Mix(c, e1, 72), Mix(l, d, 22));
  Ctrl(o, Mix(c, e1, 22), Mix(l, d, 66));
  On(o, c, d);
}

void OutlineWaveStart(StrokeOutline *o, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  const int64_t S = o->sWidth;
  int64_t f = R(S, 282);
  int64_t a = x0;
  // The test weighs P1's x against P0's y (not x against x); kept so that
  // shapes match the established drawing of this stroke.
  if (2 * (x1 - y0 - f) < y0 - y1) a += (282 * S + 128) / 512;
  // The piece stops after two controls, so an on-curve point must come next. OutlineWaveEnd opens
  // with one, and its last point in turn starts the curve of OutlineWaveReturn.
  On(o, a, y0 + f);
  Ctrl(o, (x1 + 3 * a) / 4, y1 + f);
  Ctrl(o, x1, y1 + f);
}

void OutlineWaveEnd(StrokeOutline *o, int64_t x, int64_t y) {
  const int64_t S = o->sWidth;
  int64_t e = R(S, 282);
  int64_t f = y + 2 * e;
  int64_t f2 = f - S / 4;
  int64_t b = y - e;
  On(o, x + 2 * e, f);
  On(o, x + 2 * e, f2);
  // 222 and 114 are three times the 74 and 38 used in OutlineNaSweep, because this edge spans 3e,
  // from x - e to x + 2e. With e = 22 the controls fall at x + 16 and x - 3.
  Ctrl(o, x + (e * 222) / 128 - e, Mix(b, f2, 104));
  Ctrl(o, x + (e * 114) / 128 - e, b + (f2 - b) / 2);
  On(o, x - e, b);
}

void OutlineWaveReturn(StrokeOutline *o, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  int64_t c = y1 - R(o->sWidth, 282);
  Ctrl(o, x1, c);
  Ctrl(o, (x1 + 3 * x0) / 4, c);
  On(o, x0, y0);
}

void OutlineBendStart(StrokeOutline *o, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  const int64_t S = o->sWidth;
  // Both limits serve tight bends: the side may not start beyond x2, nor its level d rise above
  // y1. With S = 20, x1 = 100 and x2 = 110, a is 110 instead of 120, so the curve does not double
  // back.
  int64_t a = std::min(x2, x1 + S);
  int64_t d = std::min(y2 + R(S, 230), y1);
  On(o, a, y1);
  Ctrl(o, a, d + R(y1 - d, 115));
  Ctrl(o, a + R(x2 - a, 115), d);
  On(o, x2, d);
}

void OutlineBendEnd(StrokeOutline *o, int64_t x, int64_t y) {
  const int64_t S = o->sWidth;
  int64_t c = R(S, 230);
  int64_t e = (230 * S + 128) / 512;
  // Opens with controls, so the last point already in the outline is the start of this curve;
  // OutlineBendStart leaves such a point. The end at (x - c, y - c) leads on to OutlineBendReturn.
  Ctrl(o, x - c, y + c);
  Ctrl(o, x + c, y + 2 * c);
  On(o, x + c, y);
  Ctrl(o, x + c, y - e);
  Ctrl(o, x + e, y - c);
  On(o, x - c, y - c);
}

void OutlineBendHook(StrokeOutline *o, int64_t x3, int64_t y3, int64_t x4, int64_t y4) {
  const int64_t S = o->sWidth;
  int64_t F = 230 * S + 128;
  int64_t g = F / 256;
  int64_t h = x3 + 2 * g;
  int64_t l = F / 512;
  // The hook rises at least 4g above the bend. With S = 20, g is 18 and l is 9; a y4 of y3 + 50 is
  // raised to y3 + 72, and m becomes y3 + 24.
  int64_t d = std::max(y4, y3 + 4 * g);
  int64_t m = (3 * y3 + 3 * l + d) / 4;
  On(o, x3 - R(g, 614), y3 + g);
  Ctrl(o, x3 - R(g, 307), y3 + g);
  Ctrl(o, x3 - l, (d + 3 * y3) / 4);
  On(o, x4, d);
  On(o, x4 + F / 1024, d + F / 1024);
  Ctrl(o, x3 + l, (d + 3 * m) / 4);
  Ctrl(o, h, m);
  On(o, h, y3 + l);
  Ctrl(o, h, y3 - l);
  Ctrl(o, x3 + g, y3 - g);
  On(o, x3 - g, y3 - g);
}

void OutlineBendReturn(StrokeOutline *o, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  const int64_t S = o->sWidth;
  int64_t d = y2 - R(S, 230);
  // The counterpart of OutlineBendStart on the other side of the spine, x1 - S against x1 + S, and
  // run in reverse, from the bend's end back to y1.
  int64_t a = x1 - S;
  On(o, x2, d);
  Ctrl(o, a + R(x2 - a, 115), d);
  Ctrl(o, a, d + R(y1 - d, 115));
  On(o, a, y1);
}

// Begins and ends with controls, so the caller supplies the on-curve points on both sides of it,
// as OutlineCurvedHookFrame does at q0.x + S and q0.x - S.
void OutlineCurvedHook(StrokeOutline *o, int64_t a, int64_t b, int64_t c, int64_t d, bool flag,
                       int64_t e, int64_t f) {
  const int64_t H = o->hWidth, S = o->sWidth;
  // Like the limit in OutlineHook: with the flag the tip lies at least 3S left of c. Without it
  // the given end is used as it is.
  if (flag) e = std::min(e, c - 3 * S);
  int64_t l = S / 2;
  int64_t m = d + S;
  int64_t b2 = b - R(b - m, 102);
  int64_t t = (b2 + m) / 2;
  int64_t p = c - S;
  int64_t q = a - S;
  int64_t v = (p + q) / 2;
  int64_t w = R(S, 614);
  int64_t A = m + R(t - m, 46);
  int64_t B = A - R(S, 358);
  int64_t G = (c + e) / 2;
  int64_t K = std::max((G + c - l) / 2, c - R(S, 410));
  int64_t j = (d + f) / 2;
  int64_t c2 = std::min(c, (p + v) / 2);
  Ctrl(o, a + S, b2 - l);
  Ctrl(o, a + S, t - l);
  // The joint is the midpoint between the control before it, (a + S, t - l), and the one after it,
  // (v + w, B). The three lie on one line, so the two curves meet without a corner. The joint on
  // the way back is made the same way from (v, A) and (q, t); moving one of these controls means
  // moving its joint.
  On(o, (a + S + v + w) / 2, (t + B - l) / 2);
  Ctrl(o, v + w, B);
  Ctrl(o, std::max((p + v + w) / 2, c), d - S);
  On(o, c, d - S);
  On(o, K, d - S);
  Ctrl(o, K, (2 * d - S) / 2);
  Ctrl(o, G - l, j - l);
  On(o, e - H / 2, f - H / 2);
  On(o, e, f);
  Ctrl(o, G, j);
  Ctrl(o, (p + G) / 2, m);
  On(o, p, m);
  Ctrl(o, c2, m);
  Ctrl(o, v, A);
  On(o, (q + v) / 2, (A + t) / 2);
  Ctrl(o, q, t);
  Ctrl(o, q, b2);
}

void OutlineCurvedHookFrame(StrokeOutline *o, int64_t a, int64_t b, int64_t c, int64_t d,
                            OutlinePt q0, OutlinePt q1, OutlinePt q2, bool flag) {
  const int64_t S = o->sWidth;
  const int64_t g0 = q0.x, h0 = q0.y;
  On(o, c, d);
  Ctrl(o, c + ((g0 + S - c) * 80) / 128, Mix(h0, d, 92));
  Ctrl(o, g0 + S, Mix(h0, d, 48));
  On(o, g0 + S, h0);
  OutlineCurvedHook(o, q0.x, q0.y, q1.x, q1.y, flag, q2.x, q2.y);
  // Closes the curve whose two controls OutlineCurvedHook has just left open, and starts the one
  // back to (a, b).
  On(o, g0 - S, h0);
  Ctrl(o, g0 - S, Mix(h0, b, 48));
  Ctrl(o, a + ((g0 - S - a) * 80) / 128, Mix(h0, b, 92));
  On(o, a, b);
}

void OutlineSlantHook(StrokeOutline *o, int64_t a, int64_t b, int64_t c, int64_t d, int64_t f,
                      int64_t g, int64_t h, int64_t l) {
  const int64_t S = o->sWidth;
  int64_t m = 282 * S + 128;
  int64_t oo = m / 256;
  int64_t t = d + oo;
  int64_t v = c - 2 * oo;
  int64_t D = d - oo;
  int64_t A = d - m / 512;
  int64_t w = Mix(h, v, 24);
  // X continues the lower side's direction at (v, A) to the level D, but no further right than c.
  // L / 128 is the divisor: l - A = 5 gives 150 / 128 = 1 and is used, while l - A = 4 gives 120 /
  // 128 = 0, so X falls back to the middle of c and v.
  int64_t L = 30 * (l - A);
  // L is a multiple of 30, so outside -127..126 its 128ths are never zero.
  int64_t X = (L < -127 || L > 126) && L / 128 != 0
                  ? std::min(c, v + ((A - D) * (v - w)) / (L / 128))
                  : (c + v) / 2;
  int64_t f1 = f + m / 512;
  int64_t I = m / 1024;
  // Starts with controls and also ends with them, so on-curve points are needed from the caller
  // before and after this piece.
  Ctrl(o, a, Mix(t, b, 52));
  Ctrl(o, Mix(a, c - oo, 24), Mix(t, b, 30));
  On(o, c - oo, t);
  On(o, f1 - I, g + I);
  On(o, f1, g);
  Ctrl(o, (f1 + c) / 2, (d + g) / 2);
  Ctrl(o, c + oo, (g + 3 * d) / 4);
  On(o, c + oo, d);
  Ctrl(o, c + oo, (A + D) / 2);
  Ctrl(o, (oo + 2 * c) / 2, D);
  On(o, c, D);
  Ctrl(o, (c + X) / 2, D);
  Ctrl(o, X, D);
  On(o, v, A);
  Ctrl(o, w, Mix(A, l, 30));
  Ctrl(o, h, Mix(A, l, 52));
}

void OutlineBendControls(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e, int64_t f,
                         OutlinePt *k1, OutlinePt *k2) {
  // g is the height at x = e of the line from (a, b) through (c, d); a first control on that line
  // lets the bend carry on without a kink. For (100, 100), (80, 60) and the end (70, 20), g is 40
  // and the controls are (70, 40) and (70, 30). With f = 50, g lies below the end and the controls
  // are the two ends themselves. A vertical line has no such height and takes f.
  int64_t g = a == c ? f : d - ((c - e) * (b - d)) / (a - c);
  if (f <= g && g <= d && e <= c) {
    *k1 = {e, g};
    *k2 = {e, (f + g) / 2};
  } else {
    // The continued direction misses the end: a plain curve instead.
    *k1 = {c, d};
    *k2 = {e, f};
  }
}

// ---- Bezier offsetting ------------------------------------------------------------

void OutlineSplitBezier(const OutlinePt p[4], OutlinePt out[7]) {
  // Halving by repeated midpoints: out[0..3] is the first half and out[3..6] the second, sharing
  // out[3]. Integer division drops halves, so the joint may be off by a fraction of a unit.
  auto half = [](OutlinePt u, OutlinePt v) { return OutlinePt{(u.x + v.x) / 2, (u.y + v.y) / 2}; };
  OutlinePt A = half(p[0], p[1]);
  OutlinePt M = half(p[1], p[2]);
  OutlinePt B = half(p[2], p[3]);
  OutlinePt E = half(M, A);
  OutlinePt G = half(M, B);
  OutlinePt Z = half(E, G);
  out[0] = p[0];
  out[1] = A;
  out[2] = E;
  out[3] = Z;
  out[4] = G;
  out[5] = B;
  out[6] = p[3];
}

void OutlineOffsetSegment(OutlinePt a, OutlinePt b, int64_t w, OutlinePt *newA, OutlinePt *newB) {
  // Shifts the segment by w at right angles; the sign of w picks the side. From (0, 0) to (3, 4)
  // with w = 10 the start becomes (-8, 6) and the end (-5, 10). The end is built from the new
  // start, so rounding cannot change the segment's direction or length. Coinciding points stay
  // where they are.
  int64_t D = OutlineLength(b.x - a.x, a.y - b.y);
  newA->x = a.x + (w * (a.y - b.y)) / D;
  newA->y = a.y + ((b.x - a.x) * w) / D;
  newB->x = newA->x + (b.x - a.x);
  newB->y = newA->y + (b.y - a.y);
}

// ---- spine segments ---------------------------------------------------------------

void SegTypeControlPoints(double curveX[4], double curveY[4], int letter, double x0, double y0,
                          double x3, double y3) {
  curveX[0] = x0;
  curveY[0] = y0;
  curveX[3] = x3;
  curveY[3] = y3;
  // When x and y grow or shrink together the arc leaves along y, otherwise along x: (0, 0) to (10,
  // 20) gets the controls (0, 10) and (5, 20), while (0, 20) to (10, 0) gets (5, 20) and (10, 10).
  if (letter == 'c') {
    // A quarter arc: leave along one axis, arrive along the other.
    if ((x3 > x0 && y3 > y0) || (x3 < x0 && y3 < y0)) {
      curveX[1] = x0;
      curveY[1] = (y0 + y3) / 2;
      curveX[2] = (x0 + x3) / 2;
      curveY[2] = y3;
    } else {
      curveX[1] = (x0 + x3) / 2;
      curveY[1] = y0;
      curveX[2] = x3;
      curveY[2] = (y0 + y3) / 2;
    }
    return;
  }
  // The controls as 128ths of the two end points' box, whichever way the
  // segment runs.
  static const struct {
    char letter;
    int f[4];
  } kRows[] = {{'d', {80, 36, 124, 80}}, {'B', {46, 36, 4, 80}},  {'p', {106, 60, 54, 106}},
               {'n', {22, 62, 72, 106}}, {'P', {128, 76, 104, 98}}, {'N', {0, 76, 24, 98}}};
  const int *f = nullptr;
  for (const auto &row : kRows) {
    if (row.letter == letter) f = row.f;
  }
  // An unknown letter is reported and then drawn with the 'd' row, so the controls are always
  // filled in. Case counts: 'p' and 'P' are different rows.
  if (!f) {
    SorryDatabaseFileError("segType");
    f = kRows[0].f;
  }
  // Measured from the box's lower corner, so swapping the ends gives the same controls in the same
  // order. A 'd' segment between (0, 0) and (128, 128) gets (80, 36) and (124, 80) either way.
  double xm = x0 < x3 ? x0 : x3, ym = y0 < y3 ? y0 : y3;
  double w = x3 > x0 ? x3 - x0 : x0 - x3, h = y3 > y0 ? y3 - y0 : y0 - y3;
  curveX[1] = xm + f[0] * w / 128;
  curveY[1] = ym + f[1] * h / 128;
  curveX[2] = xm + f[2] * w / 128;
  curveY[2] = ym + f[3] * h / 128;
}

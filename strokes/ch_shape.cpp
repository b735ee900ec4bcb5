// SPDX-License-Identifier: GPL-3.0-or-later
#include "strokes/ch_shape.h"

#include <algorithm>

#include "strokes/ch_outline.h"

// Every generator reads exactly its type's point count from `pts` (see the
// stroke-type table) and appends through the pieces of ch_outline.h, so a
// full outline just stops growing.

namespace {

// On and Ctrl are how the generators add single points. Ctrl points go in pairs, followed by an
// on-curve point. A generator may also end on a pair, and the closing curve then runs into point
// 0, which has to be the intended end.
inline void On(StrokeOutline *o, int64_t x, int64_t y) { OutlineAddPoint(o, x, y, OUTLINE_ON_CURVE); }
inline void Ctrl(StrokeOutline *o, int64_t x, int64_t y) { OutlineAddPoint(o, x, y, OUTLINE_CUBIC); }
// The sign belongs outside the call: R(1, 256) is 1 but R(-1, 256) is 0, because 128 is added
// before a division that truncates toward zero. Hence offsets to the left or down are written
// -R(S, k), not R(-S, k).
inline int64_t R(int64_t v, int64_t k) { return OutlineR(v, k); }
inline int64_t Mix(int64_t a, int64_t b, int64_t k) { return OutlineMix(a, b, k); }
inline OutlinePt Pt(const int64_t (*pts)[2], int i) { return {pts[i][0], pts[i][1]}; }

// The inner corner a turn returns to: P - (S, H).
inline void OnInner(StrokeOutline *o, const int64_t *p) {
  // With y up, P - (S, H) is where a downstroke's left side meets the underside of the horizontal,
  // so it belongs on the return path, after the downstroke's end has been drawn.
  On(o, p[0] - o->sWidth, p[1] - o->hWidth);
}
// The outer corner where a vertical meets a horizontal: P + (S, H).
inline void OnOuter(StrokeOutline *o, const int64_t *p) {
  // P + (S, H) is where the right side of a downstroke meets the top of the horizontal leaving its
  // foot, so it belongs on the outward path.
  On(o, p[0] + o->sWidth, p[1] + o->hWidth);
}

// A turn that continues as a falling-left sweep: the turn's last point
// becomes the sweep's start.
void TurnIntoSweep(StrokeOutline *o, const int64_t *turn, const int64_t *tip, int64_t backX,
                   int64_t backY) {
  OutlineTurn(o, turn[0], turn[1], true);
  // Read before the removal, since afterwards OutlineLastPoint would give the turn's previous
  // point and the sweep would start from there.
  OutlinePt a = OutlineLastPoint(o);
  OutlineRemoveLast(o);
  OutlinePSweep(o, a.x, a.y, tip[0], tip[1], false, backX, backY);
}

// Eight sub-curves of a cubic, laid end to end: 25 points.
constexpr int BEZIER_PIECES = 8;
// Neighbouring pieces share an end point, so 8 pieces need 3 * 8 + 1 = 25 points. Two sides make
// 50, half of what an outline holds.
constexpr int BEZIER_POINTS = 3 * BEZIER_PIECES + 1;

// Draws a band of half thickness S around a cubic: halve the curve into short pieces, move their
// handles sideways by S, then append one side forwards and the other backwards. Both ends are
// straight cuts, because each side begins and ends on the curve. H, head and tail have no effect
// here.
void BezierOutline(StrokeOutline *o, OutlinePt p0, OutlinePt c1, OutlinePt c2, OutlinePt p3) {
  const int64_t S = o->sWidth;
  OutlinePt k[BEZIER_POINTS];
  k[0] = p0;
  k[1] = c1;
  k[2] = c2;
  k[3] = p3;
  // Three rounds of halving: 1, 2, 4, then 8 sub-curves.
  for (int pieces = 1; pieces < BEZIER_PIECES; pieces *= 2) {
    // A separate buffer is needed because the results take up twice the room: in the second round
    // k[3..6] becomes next[6..12], which would overwrite input if done in place.
    OutlinePt next[BEZIER_POINTS];
    next[0] = k[0];
    for (int i = 0; i < pieces; i++) {
      OutlinePt halves[7];
      OutlineSplitBezier(&k[3 * i], halves);
      // halves[0] is skipped because it equals the end of the sub-curve before it, already stored
      // at next[6 * i].
      std::copy(halves + 1, halves + 7, &next[6 * i + 1]);
    }
    std::copy(next, next + 6 * pieces + 1, k);
  }
  // The left side; each sub-curve's first offset replaces the previous
  // one's last, so only L24 comes from an end segment.
  OutlinePt left[BEZIER_POINTS];
  // Only the first and last handle of a sub-curve are offset. They carry the tangents at its ends,
  // so the ends move square to the curve; the offset in between is an approximation, which is why
  // the cubic is first cut into eight.
  for (int i = 0; i < BEZIER_PIECES; i++) {
    OutlineOffsetSegment(k[3 * i], k[3 * i + 1], S, &left[3 * i], &left[3 * i + 1]);
    OutlineOffsetSegment(k[3 * i + 2], k[3 * i + 3], S, &left[3 * i + 2], &left[3 * i + 3]);
  }
  // On-curve points sit at multiples of 3. The same index serves for both sides, and since 24 is a
  // multiple of 3 the backward walk also yields on-curve, control, control, on-curve.
  auto kind = [](int n) { return n % 3 == 0 ? OUTLINE_ON_CURVE : OUTLINE_CUBIC; };
  for (int n = 0; n < BEZIER_POINTS; n++) OutlineAddPoint(o, left[n].x, left[n].y, kind(n));
  // The right side mirrors the left about the curve, walked backwards.
  for (int n = BEZIER_POINTS - 1; n >= 0; n--)
    OutlineAddPoint(o, 2 * k[n].x - left[n].x, 2 * k[n].y - left[n].y, kind(n));
}

}  // namespace

// ---- shapes of their own ------------------------------------------------------------

void StrokeShapeH(StrokeOutline *o, const int64_t (*pts)[2]) {
  const int64_t x0 = pts[0][0], y0 = pts[0][1], x1 = pts[1][0], y1 = pts[1][1];
  // A level stroke is built in place, so its coordinates pass through no rotation and pick up no
  // rounding.
  if (y0 == y1) {
    OutlineHHead(o, x0, y0);
    OutlineHTail(o, x0, x1, y1);
    return;
  }
  // Built lying on the x axis, then turned onto the stroke.
  int64_t len = OutlineLength(x1 - x0, y1 - y0);
  OutlineHHead(o, 0, 0);
  OutlineHTail(o, 0, len, 0);
  // Rotation moves every point held so far, so it comes after both pieces, and the outline must
  // hold nothing in final coordinates before it.
  OutlineRotate(o, x0, y0, x1 - x0, y1 - y0, len);
}

void StrokeShapeT(StrokeOutline *o, const int64_t (*pts)[2]) {
  const int64_t S = o->sWidth;
  const int64_t x0 = pts[0][0], y0 = pts[0][1], x1 = pts[1][0], y1 = pts[1][1];
  // The contour starts at the tip (x1, y1), which is S / 2 thick, goes round the heavy end at
  // point 0 of the stroke and closes straight back to the tip. Head and tail styles are not read.
  On(o, x1, y1);
  On(o, x1, y1 - S / 2);
  // Two forms of the heavy end, chosen by slope; exactly 45 degrees takes the flatter one. With S
  // = 64 the far corner lies at (x0 - 109, y0 + 122) in the steep form and at (x0 - 90, y0 + 109)
  // in the flat one.
  if (x1 - x0 < y1 - y0) {  // steeper than 45 degrees
    On(o, x0 + S, y0 - R(S, 179));
    Ctrl(o, x0 + R(S, 51), y0 - S);
    Ctrl(o, x0 - R(S, 230), y0 - R(S, 205));
    On(o, x0 - R(S, 435), y0 + R(S, 486));
    On(o, x0 - S, y0 + R(S, 384));
  } else {
    On(o, x0, y0 - S);
    Ctrl(o, x0 - R(S, 26), y0 - R(S, 230));
    Ctrl(o, x0 - R(S, 230), y0 - R(S, 128));
    On(o, x0 - R(S, 358), y0 + R(S, 435));
    On(o, x0 - R(S, 179), y0 + R(S, 384));
  }
}

void StrokeShapeD(StrokeOutline *o, const int64_t (*pts)[2]) {
  // With both ends cut the dot is a plain bar; any other combination gives the drop shape below,
  // whatever the styles are.
  if (o->head == OUTLINE_HEAD_CUT && o->tail == OUTLINE_TAIL_CUT) {
    StrokeShapeH(o, pts);
    return;
  }
  const int64_t S = o->sWidth;
  const int64_t x0 = pts[0][0], y0 = pts[0][1];
  const int64_t dx = pts[1][0] - x0, dy = pts[1][1] - y0;
  const int64_t len = OutlineLength(dx, dy);
  // Built along the x axis from (0, 0) to (len, 0), then turned.
  int64_t f = len - R(S, 20), g = R(S, 486);
  int64_t l = len + R(S, 205), m = R(S, 154);
  int64_t u = len + R(S, 51);
  int64_t w = R(len, 179);
  On(o, -S, 0);
  Ctrl(o, R(len, 205), R(S, 691));
  Ctrl(o, f, g);
  // An on-curve point halfway between two controls lies on the line joining them, so the curves on
  // either side meet without a kink. In the example it is (663, 41).
  On(o, (f + l) / 2, (g - m) / 2);
  Ctrl(o, l, -m);
  Ctrl(o, u, -R(S, 307));
  // Also a midpoint, between (u, -R(S, 307)) and (w, 0); dividing by 512 takes the fraction and
  // the half in one step. For S = 64 the heights are -77 and -38.
  On(o, (u + w) / 2, -((307 * S + 128) / 512));
  Ctrl(o, w, 0);
  Ctrl(o, (w - S) / 2, 0);
  // The thin end is S / 4 thick: the contour closes from here straight up to (-S, 0).
  On(o, -S, -(S / 4));
  OutlineRotate(o, x0, y0, dx, dy, len);
}

void StrokeShapePD(StrokeOutline *o, const int64_t (*pts)[2]) {
  const int64_t S = o->sWidth;
  const int64_t x0 = pts[0][0], y0 = pts[0][1];
  // The dot uses points 1 and 2 and must come first, on an empty outline: its rotation would
  // otherwise also turn the falling-left part, which is built in final coordinates.
  StrokeShapeD(o, pts + 1);
  if (o->count == 0) return;
  // The sweep leaves from beside the dot's end: point 0 moves there.
  OutlinePt last = OutlineLastPoint(o);
  // Point 0 goes S to the right of the dot's last point, which makes the gap between them the
  // width of the falling-left part where it joins.
  const int64_t c = last.x + S, d = last.y;
  o->points[0][0] = c;
  o->points[0][1] = d;
  const int64_t h = last.x, l = last.y;
  // The fractions 54, 22 and 106, 68 recur in this file. The first control has covered 54/128 of
  // the way in x but only 22/128 in y, the second 106/128 and 68/128, so the curve leaves (h, l)
  // fairly flat and arrives steep. Swapping x and y would bend it the other way.
  Ctrl(o, Mix(h, x0 - S, 54), Mix(l, y0 + S, 22));
  Ctrl(o, Mix(h, x0 - S, 106), Mix(l, y0 + S, 68));
  On(o, x0 - S, y0 + S);
  int64_t g = x0 + R(S, 358);
  OutlineCurveControls(o, x0 - S, y0 + S, g, y0 - S / 4);
  On(o, g, y0 - S / 4);
  int64_t e = x0 + R(S, 205), f = y0 - R(S, 154);
  On(o, e, f);
  // The same fractions measured from point 0, hence in falling order. The contour ends on these
  // controls, and the closing curve runs into the moved point 0.
  Ctrl(o, Mix(c, e, 106), Mix(d, f, 68));
  Ctrl(o, Mix(c, e, 54), Mix(d, f, 22));
}

void StrokeShapeN(StrokeOutline *o, const int64_t (*pts)[2]) {
  const int64_t H = o->hWidth, S = o->sWidth;
  const int64_t x0 = pts[0][0], y0 = pts[0][1], x1 = pts[1][0], y1 = pts[1][1];
  int64_t a = x0, b = y0;                // where the upper side starts
  int64_t d = x0 - S / 4, c = y0 - S / 8;  // where the contour returns
  // A head is drawn when the drop exceeds three quarters of the run: for a run of 400, a drop of
  // 301 gets one and 300 does not. Flatter or cut strokes start directly at the point.
  if (o->head != OUTLINE_HEAD_CUT && 3 * (x1 - x0) < 4 * (y0 - y1)) {
    // Steep: a vertical's head, its last point replaced by the sweep.
    OutlineSHead(o, x0, y0);
    OutlinePt first = OutlineFirstPoint(o), last = OutlineLastPoint(o);
    d = first.x;
    c = first.y;
    a = last.x;
    b = last.y;
    OutlineRemoveLast(o);
    // The divisor c - y1 is positive in this branch. The quotient finds where the line from (d, c)
    // to the end reaches height b, and a is pushed right to at least that x. With (d, c) = (0,
    // 100), b = 80 and the end at (200, 0), that is 40.
    if (y1 < c)
      a = std::max(a, d + ((x1 - d) * (c - b)) / (c - y1));
    else
      b = y1 + H;
  }
  OutlineNaSweep(o, a, b, d, c, x1, y1);
}

void StrokeShapeDN(StrokeOutline *o, const int64_t (*pts)[2]) {
  const int64_t H = o->hWidth, S = o->sWidth;
  const int64_t x0 = pts[0][0], y0 = pts[0][1], x1 = pts[1][0], y1 = pts[1][1];
  const int64_t x2 = pts[2][0], y2 = pts[2][1];
  // t and m are the top and bottom edges of the level part. The contour runs along the top, down
  // the upper side to (A, v), across the slanted end to (e1, f1), and back along the lower side
  // and the bottom edge.
  int64_t t = y0 + H;
  // u holds 256 times a length with the rounding already added, so u / 256, u / 512 and u / 1024
  // are that length, its half and its quarter. For S = 64 they are 71, 35 and 17, putting the end
  // corners at (x2 + 106, y2 + 71) and (x2 - 71, y2 - 52).
  int64_t u = 282 * S + 128;
  int64_t v = y2 + u / 256;
  int64_t w = Mix(v, y1, 66);
  int64_t A = x2 + u / 256 + u / 512;
  int64_t B = x1 + S;
  int64_t E = A - B;
  int64_t C = (E * 22) / 128;
  int64_t D = t + y1;
  // Extends the line from the control (B + C, w) through (B, y1) back up to height D / 2, so that
  // the curves meeting at (B, y1) share a tangent. With B = 500, C = 50, y1 = 300, w = 200 and D /
  // 2 = 340, b is 480. When y1 == w there is no slope to extend and the control stays above B.
  int64_t b = y1 == w ? B : B - ((D / 2 - y1) * C) / (y1 - w);
  int64_t e1 = x2 - u / 256;
  int64_t f1 = y2 - u / 512 - u / 1024;
  int64_t c1 = x1 - S;
  int64_t d1 = y1 - H;
  int64_t k = ((e1 - c1) * 22) / 128;
  int64_t f2 = Mix(f1, d1, 66);
  int64_t m = y0 - H;
  On(o, x0 - S, y0);
  Ctrl(o, x0 - S, (t + y0) / 2);
  Ctrl(o, x0, t);
  On(o, x0 + S, t);
  Ctrl(o, (x0 + S + b) / 2, t);
  Ctrl(o, b, D / 2);
  On(o, B, y1);
  Ctrl(o, B + C, w);
  Ctrl(o, B + (E * 72) / 128, Mix(v, y1, 10));
  On(o, A, v);
  Ctrl(o, Mix(e1, A, 74), Mix(f1, v, 104));
  Ctrl(o, Mix(e1, A, 38), f1 + (v - f1) / 2);
  On(o, e1, f1);
  Ctrl(o, Mix(c1, e1, 72), Mix(f1, d1, 22));
  Ctrl(o, c1 + k, f2);
  On(o, c1, d1);
  // The lower edge's slope continued to the bottom line; when the end sits
  // level with the turn there is no slope to continue, so the control stays
  // under the turn.
  Ctrl(o, f2 == d1 ? c1 : c1 - (k * (d1 - m)) / (f2 - d1), m);
  Ctrl(o, x0 - S, m);
}

void StrokeShapeSZ(StrokeOutline *o, const int64_t (*pts)[2]) {
  const int64_t S = o->sWidth;
  const int64_t x0 = pts[0][0], x1 = pts[1][0], y1 = pts[1][1];
  OutlineSHead(o, x0, pts[0][1]);
  // Fetched now, while the head's point is still the last one; the pieces below append more.
  OutlinePt e = OutlineLastPoint(o);
  OnOuter(o, pts[1]);
  OutlineHTail(o, x1, pts[2][0], pts[2][1]);
  OutlineFoot(o, x1, y1);
  // Both controls coincide, 2 * S to the left of the head's last point, and pull the closing curve
  // towards that spot. With an upright first part the contour closes with a straight line instead.
  if (x0 != x1) {
    // A slanted first part: bend the return into the head.
    Ctrl(o, e.x - 2 * S, e.y);
    Ctrl(o, e.x - 2 * S, e.y);
  }
}

void StrokeShapePZ(StrokeOutline *o, const int64_t (*pts)[2]) {
  const int64_t H = o->hWidth, S = o->sWidth;
  const int64_t x0 = pts[0][0], y0 = pts[0][1], x1 = pts[1][0], y1 = pts[1][1];
  const int64_t x2 = pts[2][0], y2 = pts[2][1];
  int64_t f, g, h, l;  // (f, g) the return point, (h, l) where the lower side leaves
  const bool cut = o->head == OUTLINE_HEAD_CUT;
  // A cut head is two corners level with the start, S to either side. The right one opens the
  // contour here and the left one is appended at the very end; the round head already has its
  // return point as point 0.
  if (cut) {
    h = x0 + S;
    l = y0;
    f = x0 - S;
    g = y0;
    On(o, h, l);
  } else {
    OutlinePRoundHead(o, x0, y0);
    OutlinePt first = OutlineFirstPoint(o), last = OutlineLastPoint(o);
    f = first.x;
    g = first.y;
    h = last.x;
    l = last.y;
  }
  int64_t m = S / 2;
  int64_t oy = y1 + S;
  int64_t t = oy + m;
  int64_t D = g - t;
  int64_t u = oy - S / 4;
  int64_t v = (u + t) / 2;
  int64_t w = (D * 22) / 128;
  int64_t B = ((f - x1) * 54) / 128;
  int64_t F = x1 + m;
  // w is nonzero whenever D * 22 lies outside -127..127.
  int64_t C = (D * 22 >= -127 && D * 22 <= 127) ? x1 : x1 - (B * (t - v)) / w;
  Ctrl(o, Mix(F, h, 106), Mix(oy, l, 68));
  Ctrl(o, Mix(F, h, 54), Mix(oy, l, 22));
  On(o, F, oy);
  On(o, x2, y2 + H);
  On(o, x2, y2 - H);
  On(o, x1 + S, y1 + m - S);
  On(o, x1, y1 - S);
  On(o, x1 - R(S, 358), u);
  // A quarter of the way from the corner back to x1, computed in one division. For S = 64 and x1 =
  // 1000 the corner is at 910 and the control at 932.
  Ctrl(o, (4 * x1 - 3 * R(S, 358)) / 4, u);
  Ctrl(o, C, v);
  On(o, x1, t);
  Ctrl(o, x1 + B, w + t);
  Ctrl(o, Mix(x1, f, 106), t + (D * 68) / 128);
  if (cut) On(o, f, g);
}

void StrokeShapePG(StrokeOutline *o, const int64_t (*pts)[2]) {
  const int64_t S = o->sWidth;
  const int64_t x1 = pts[1][0], y1 = pts[1][1], x2 = pts[2][0], y2 = pts[2][1];
  OutlinePt out, back;
  OutlinePHead(o, Pt(pts, 0), Pt(pts, 1), false, &out, &back);
  if (o->count >= OUTLINE_MAX_POINTS) return;
  // The cut and vertical heads append nothing: without their two corners
  // the contour would open on a control point and close past the head.
  const bool bareHead = o->head == OUTLINE_HEAD_CUT || o->head == OUTLINE_HEAD_VERTICAL;
  if (bareHead) On(o, out.x, out.y);
  const int64_t a = out.x, b = out.y, q = back.x, r = back.y;
  // (l, m) is the middle of the rising part from the foot to the tip. Shifting it by h = S / 2
  // down and to the left gives a control for the lower side; unshifted, it serves the upper side.
  int64_t h = S / 2;
  int64_t c = x1 - S - h;
  int64_t D = y1 - S;
  int64_t l = (x2 + x1) / 2;
  int64_t m = (y1 + y2) / 2;
  int64_t d2 = y1 + S;
  Ctrl(o, Mix(c, a, 106), Mix(D, b, 68));
  Ctrl(o, Mix(c, a, 54), Mix(D, b, 22));
  On(o, c, D);
  Ctrl(o, c, (D + y1) / 2);
  Ctrl(o, l - h, m - h);
  On(o, x2 - h, y2 - h);
  On(o, x2, y2);
  Ctrl(o, l, m);
  Ctrl(o, (l + x1) / 2, d2);
  On(o, x1, d2);
  // These controls lead back to the head: into point 0 where the head appended points, or into the
  // back corner added below for a bare head.
  Ctrl(o, Mix(x1, q, 54), Mix(d2, r, 22));
  Ctrl(o, Mix(x1, q, 106), Mix(d2, r, 68));
  if (bareHead) On(o, q, r);
}

void StrokeShapeHZG(StrokeOutline *o, const int64_t (*pts)[2]) {
  const int64_t x0 = pts[0][0], y0 = pts[0][1], x1 = pts[1][0], y1 = pts[1][1];
  if (y1 == y0) {
    OutlineHHead(o, x0, y1);
  } else {
    // The head of a sloped horizontal: built level with a cut tail, turned,
    // and the tail's two points dropped again.
    int64_t len = OutlineLength(x1 - x0, y1 - y0);
    // The cut tail is forced so that exactly two points come off again, whichever tail the stroke
    // has. The real style must be back in place before the turn and hook are drawn.
    int16_t tail = o->tail;
    o->tail = OUTLINE_TAIL_CUT;
    OutlineHHead(o, 0, 0);
    OutlineHTail(o, 0, len, 0);
    o->tail = tail;
    // Has to run before the turn, which is added in final coordinates and must not be rotated.
    OutlineRotate(o, x0, y0, x1 - x0, y1 - y0, len);
    OutlineRemoveLast(o);
    OutlineRemoveLast(o);
  }
  OutlineTurn(o, x1, y1, false);
  // An exactly upright downstroke takes the plain hook; any slant, however small, takes the curved
  // one. OutlineCurvedHook ends on control points, so the inner corner appended afterwards also
  // completes its last curve.
  if (x1 == pts[2][0])
    OutlineHook(o, pts[2][0], pts[2][1], pts[3][0], pts[3][1]);
  else
    OutlineCurvedHook(o, x1, y1, pts[2][0], pts[2][1], true, pts[3][0], pts[3][1]);
  OnInner(o, pts[1]);
}

void StrokeShapeHZWG(StrokeOutline *o, const int64_t (*pts)[2]) {
  const int64_t H = o->hWidth, S = o->sWidth;
  const int64_t x1 = pts[1][0], y1 = pts[1][1], x2 = pts[2][0], y2 = pts[2][1];
  OutlineHHead(o, pts[0][0], pts[0][1]);
  if (x2 == x1) {
    OutlineTurn(o, x2, y1, false);
    OutlineBendStart(o, x2, y2, pts[3][0], pts[3][1]);
    OutlineBendHook(o, pts[4][0], pts[4][1], pts[5][0], pts[5][1]);
    OutlineBendReturn(o, x2, y2, pts[3][0], pts[3][1]);
    OnInner(o, pts[1]);
    return;
  }
  // A slanted downstroke: its two sides are curves that continue the turn.
  OutlineTurn(o, x1, y1, true);
  OutlinePt last = OutlineLastPoint(o);
  const int64_t h = last.x, k = last.y;
  // (c, f) lies about 78% of the way down the stroke in x and 60% in y; the weights add up to 256
  // in both. For x1 = 1000 and x2 = 800 the x is 219 + 625 = 844, before S is added for the right
  // side.
  int64_t c = R(x1, 56) + R(x2, 200) + S;
  int64_t f = R(y1, 102) + R(y2, 154);
  OutlinePt k1, k2, j1, j2;
  OutlineBendControls(h, k, c, f - S, x2 + S, y2, &k1, &k2);
  On(o, c, f - S);
  Ctrl(o, k1.x, k1.y);
  Ctrl(o, k2.x, k2.y);
  On(o, x2 + S, y2);
  OutlineBendStart(o, x2, y2, pts[3][0], pts[3][1]);
  OutlineBendHook(o, pts[4][0], pts[4][1], pts[5][0], pts[5][1]);
  OutlineBendReturn(o, x2, y2, pts[3][0], pts[3][1]);
  // The left side runs 2 * S to the left of the right one. Its controls are computed in the
  // downward direction, but the contour climbs here, so j2 is appended before j1.
  OutlineBendControls(h - 2 * S, y1 - H, c - 2 * S, f, x2 - S, y2, &j1, &j2);
  On(o, x2 - S, y2);
  Ctrl(o, j2.x, j2.y);
  Ctrl(o, j1.x, j1.y);
  On(o, c - 2 * S, f);
  On(o, h - 2 * S, y1 - H);
}

void StrokeShapeSWZ(StrokeOutline *o, const int64_t (*pts)[2]) {
  const int64_t H = o->hWidth, S = o->sWidth;
  const int64_t x1 = pts[1][0], y1 = pts[1][1];
  OutlineSHead(o, pts[0][0], pts[0][1]);
  // The vertical reaches below the horizontal's underside by R(S, 205) on the right and by S more
  // on the left, joined by a curve. The contour then climbs the left side, runs out round the
  // horizontal's head and comes back along its top at y1 + H.
  int64_t c = y1 - R(S, 205) - H;
  int64_t g = R(S, 77);
  On(o, x1 + S, c);
  Ctrl(o, x1 + g, c + g - S);
  Ctrl(o, x1 - g, c - S);
  On(o, x1 - S, c - S);
  On(o, x1 - S, y1 - H);
  OutlineHHead(o, pts[2][0], pts[2][1]);
  On(o, x1 - S, y1 + H);
}

void StrokeShapeB(StrokeOutline *o, const int64_t (*pts)[2]) {
  BezierOutline(o, Pt(pts, 0), Pt(pts, 1), Pt(pts, 2), Pt(pts, 3));
}

void StrokeShapeC(StrokeOutline *o, const int64_t (*pts)[2]) {
  // The controls of a quarter ellipse: 0.586 of the way along each side of
  // the box, on the side that keeps the arc bulging outward.
  constexpr double QUARTER = 0.586;
  const int64_t x0 = pts[0][0], y0 = pts[0][1], x1 = pts[1][0], y1 = pts[1][1];
  const double dx = static_cast<double>(x1 - x0), dy = static_cast<double>(y1 - y0);
  OutlinePt c1, c2;
  // When x and y change in the same sense, the arc leaves level and arrives upright; otherwise it
  // leaves upright and arrives level, with 0.586 measured back from the end. From (0, 0) to (1001,
  // 501) the controls are (586, 0) and (1001, 293). If either difference is 0 the controls fall on
  // the line itself.
  if ((y1 > y0 && x1 > x0) || (y1 < y0 && x1 < x0)) {
    c1 = {static_cast<int64_t>(x0 + QUARTER * dx), y0};
    c2 = {x1, static_cast<int64_t>(y0 + QUARTER * dy)};
  } else {
    c1 = {x0, static_cast<int64_t>(y1 + QUARTER * -dy)};
    c2 = {static_cast<int64_t>(x1 + QUARTER * -dx), y1};
  }
  BezierOutline(o, Pt(pts, 0), c1, c2, Pt(pts, 1));
}

// ---- chains of pieces ---------------------------------------------------------------

void StrokeShapeS(StrokeOutline *o, const int64_t (*pts)[2]) {
  OutlineSHead(o, pts[0][0], pts[0][1]);
  OutlineSTail(o, pts[1][0], pts[1][1]);
}

void StrokeShapeSG(StrokeOutline *o, const int64_t (*pts)[2]) {
  OutlineSHead(o, pts[0][0], pts[0][1]);
  OutlineHook(o, pts[1][0], pts[1][1], pts[2][0], pts[2][1]);
}

void StrokeShapeP(StrokeOutline *o, const int64_t (*pts)[2]) {
  OutlinePt out, back;
  // The head has to come first: it supplies both the point where the sweep starts and the one it
  // returns to.
  OutlinePHead(o, Pt(pts, 0), Pt(pts, 1), false, &out, &back);
  OutlinePSweep(o, out.x, out.y, pts[1][0], pts[1][1], false, back.x, back.y);
}

void StrokeShapeWP(StrokeOutline *o, const int64_t (*pts)[2]) {
  OutlinePt out, back;
  OutlinePHead(o, Pt(pts, 0), Pt(pts, 1), true, &out, &back);
  OutlinePSweep(o, out.x, out.y, pts[1][0], pts[1][1], true, back.x, back.y);
}

void StrokeShapeSP(StrokeOutline *o, const int64_t (*pts)[2]) {
  const int64_t S = o->sWidth;
  const int64_t x1 = pts[1][0], y1 = pts[1][1];
  OutlineSHead(o, pts[0][0], pts[0][1]);
  // The sweep leaves the right side S below the joint and rejoins the left side S above it, so the
  // joint is cut on a slant.
  OutlinePSweep(o, x1 + S, y1 - S, pts[2][0], pts[2][1], true, x1 - S, y1 + S);
}

void StrokeShapePN(StrokeOutline *o, const int64_t (*pts)[2]) {
  // OutlineWaveStart and OutlineWaveReturn draw the two sides of the same stretch and must get the
  // same two points; the end piece goes between them.
  OutlineWaveStart(o, pts[0][0], pts[0][1], pts[1][0], pts[1][1]);
  OutlineWaveEnd(o, pts[2][0], pts[2][1]);
  OutlineWaveReturn(o, pts[0][0], pts[0][1], pts[1][0], pts[1][1]);
}

void StrokeShapeTN(StrokeOutline *o, const int64_t (*pts)[2]) {
  const int64_t H = o->hWidth;
  const int64_t x1 = pts[1][0], y1 = pts[1][1];
  // The contour begins at the second point, goes to the end and back, and draws the short lead-in
  // at pts[0] last before closing.
  OutlineNaSweep(o, x1, y1 + H, x1, y1 - H, pts[2][0], pts[2][1]);
  OutlineFootCurve(o, pts[0][0], pts[0][1]);
}

void StrokeShapeTPN(StrokeOutline *o, const int64_t (*pts)[2]) {
  OutlineWaveStart(o, pts[1][0], pts[1][1], pts[2][0], pts[2][1]);
  OutlineWaveEnd(o, pts[3][0], pts[3][1]);
  OutlineWaveReturn(o, pts[1][0], pts[1][1], pts[2][0], pts[2][1]);
  OutlineFootCurve(o, pts[0][0], pts[0][1]);
}

void StrokeShapeHZ(StrokeOutline *o, const int64_t (*pts)[2]) {
  // Goes along the top, down the right side and round the bottom, then up the left side to the
  // inner corner and back to the head. The other generators starting with a level part follow the
  // same circuit.
  OutlineHHead(o, pts[0][0], pts[0][1]);
  OutlineTurn(o, pts[1][0], pts[1][1], false);
  OutlineSTail(o, pts[2][0], pts[2][1]);
  OnInner(o, pts[1]);
}

void StrokeShapeHP(StrokeOutline *o, const int64_t (*pts)[2]) {
  const int64_t x1 = pts[1][0], y1 = pts[1][1];
  OutlineHHead(o, pts[0][0], pts[0][1]);
  // The return point is set 307/256 of S to the left of the corner, slightly beyond the usual
  // inner corner: 77 instead of 64 for S = 64.
  TurnIntoSweep(o, pts[1], pts[2], x1 - R(o->sWidth, 307), y1 - o->hWidth);
}

void StrokeShapeHG(StrokeOutline *o, const int64_t (*pts)[2]) {
  if (o->tail == OUTLINE_TAIL_CUT) {
    StrokeShapeHZ(o, pts);
    return;
  }
  OutlineHHead(o, pts[0][0], pts[0][1]);
  OutlineHHook(o, pts[1][0], pts[1][1], pts[2][0], pts[2][1]);
}

void StrokeShapeSW(StrokeOutline *o, const int64_t (*pts)[2]) {
  OutlineSHead(o, pts[0][0], pts[0][1]);
  // The start and return pieces are the two sides of one bend and need identical arguments, with
  // the end piece between them.
  OutlineBendStart(o, pts[1][0], pts[1][1], pts[2][0], pts[2][1]);
  OutlineBendEnd(o, pts[3][0], pts[3][1]);
  OutlineBendReturn(o, pts[1][0], pts[1][1], pts[2][0], pts[2][1]);
}

void StrokeShapeST(StrokeOutline *o, const int64_t (*pts)[2]) {
  OutlineSHead(o, pts[0][0], pts[0][1]);
  OutlineRise(o, pts[1][0], pts[1][1], pts[2][0], pts[2][1]);
}

void StrokeShapeWG(StrokeOutline *o, const int64_t (*pts)[2]) {
  const int64_t S = o->sWidth;
  const int64_t x0 = pts[0][0], y0 = pts[0][1];
  // The stroke has no head piece: it starts as a short slanted cut between (x0, y0) and the point
  // S / 4 to the left and below.
  OutlineCurvedHookFrame(o, x0 - S / 4, y0 - S / 4, x0, y0, Pt(pts, 1), Pt(pts, 2), Pt(pts, 3),
                         true);
}

void StrokeShapeXG(StrokeOutline *o, const int64_t (*pts)[2]) {
  OutlineSHead(o, pts[0][0], pts[0][1]);
  OutlinePt last = OutlineLastPoint(o), first = OutlineFirstPoint(o);
  // The hook starts from the head's last point and returns towards its first. As that is point 0,
  // no closing point is needed.
  OutlineSlantHook(o, last.x, last.y, pts[1][0], pts[1][1], pts[2][0], pts[2][1], first.x,
                   first.y);
}

void StrokeShapeHZZ(StrokeOutline *o, const int64_t (*pts)[2]) {
  OutlineHHead(o, pts[0][0], pts[0][1]);
  OutlineTurn(o, pts[1][0], pts[1][1], false);
  // Corners met on the way out are appended in stroke order, and their opposite sides in reverse
  // order on the way back: here the foot at pts[2], then the inner corner at pts[1]. Exchanging
  // them would make the contour cross itself.
  OnOuter(o, pts[2]);
  OutlineHTail(o, pts[2][0], pts[3][0], pts[3][1]);
  OutlineFoot(o, pts[2][0], pts[2][1]);
  OnInner(o, pts[1]);
}

void StrokeShapeHZW(StrokeOutline *o, const int64_t (*pts)[2]) {
  OutlineHHead(o, pts[0][0], pts[0][1]);
  OutlineTurn(o, pts[1][0], pts[1][1], false);
  OutlineBendStart(o, pts[2][0], pts[2][1], pts[3][0], pts[3][1]);
  OutlineBendEnd(o, pts[4][0], pts[4][1]);
  OutlineBendReturn(o, pts[2][0], pts[2][1], pts[3][0], pts[3][1]);
  OnInner(o, pts[1]);
}

void StrokeShapeHZT(StrokeOutline *o, const int64_t (*pts)[2]) {
  OutlineHHead(o, pts[0][0], pts[0][1]);
  OutlineTurn(o, pts[1][0], pts[1][1], false);
  OutlineRise(o, pts[2][0], pts[2][1], pts[3][0], pts[3][1]);
  OnInner(o, pts[1]);
}

void StrokeShapeHXG(StrokeOutline *o, const int64_t (*pts)[2]) {
  const int64_t innerX = pts[1][0] - o->sWidth, innerY = pts[1][1] - o->hWidth;
  OutlineHHead(o, pts[0][0], pts[0][1]);
  OutlineTurn(o, pts[1][0], pts[1][1], false);
  OutlinePt last = OutlineLastPoint(o);
  OutlineSlantHook(o, last.x, last.y, pts[2][0], pts[2][1], pts[3][0], pts[3][1], innerX, innerY);
  // Point 0 belongs to the horizontal's head here, so the corner the hook returns to has to be
  // appended explicitly.
  On(o, innerX, innerY);
}

void StrokeShapeSZZ(StrokeOutline *o, const int64_t (*pts)[2]) {
  OutlineSHead(o, pts[0][0], pts[0][1]);
  OnOuter(o, pts[1]);
  OutlineTurn(o, pts[2][0], pts[2][1], false);
  OutlineSTail(o, pts[3][0], pts[3][1]);
  OnInner(o, pts[2]);
  OutlineFoot(o, pts[1][0], pts[1][1]);
}

void StrokeShapeSZP(StrokeOutline *o, const int64_t (*pts)[2]) {
  OutlineSHead(o, pts[0][0], pts[0][1]);
  OnOuter(o, pts[1]);
  // A tip to the right of the foot at pts[1] gets a short hook; one level with it or further left
  // gets a full sweep.
  if (pts[1][0] < pts[3][0])
    OutlineHHook(o, pts[2][0], pts[2][1], pts[3][0], pts[3][1]);
  else
    TurnIntoSweep(o, pts[2], pts[3], pts[2][0] - o->sWidth, pts[2][1] - o->hWidth);
  OutlineFoot(o, pts[1][0], pts[1][1]);
}

void StrokeShapeSWG(StrokeOutline *o, const int64_t (*pts)[2]) {
  OutlineSHead(o, pts[0][0], pts[0][1]);
  OutlineBendStart(o, pts[1][0], pts[1][1], pts[2][0], pts[2][1]);
  OutlineBendHook(o, pts[3][0], pts[3][1], pts[4][0], pts[4][1]);
  OutlineBendReturn(o, pts[1][0], pts[1][1], pts[2][0], pts[2][1]);
}

void StrokeShapeHZZZ(StrokeOutline *o, const int64_t (*pts)[2]) {
  // The way out visits pts[1] to pts[4], the way back pts[3], pts[2] and pts[1]. Every corner is
  // thus handled twice, once for each side of the stroke.
  OutlineHHead(o, pts[0][0], pts[0][1]);
  OutlineTurn(o, pts[1][0], pts[1][1], false);
  OnOuter(o, pts[2]);
  OutlineTurn(o, pts[3][0], pts[3][1], false);
  OutlineSTail(o, pts[4][0], pts[4][1]);
  OnInner(o, pts[3]);
  OutlineFoot(o, pts[2][0], pts[2][1]);
  OnInner(o, pts[1]);
}

void StrokeShapeHZZP(StrokeOutline *o, const int64_t (*pts)[2]) {
  OutlineHHead(o, pts[0][0], pts[0][1]);
  OutlineTurn(o, pts[1][0], pts[1][1], false);
  OnOuter(o, pts[2]);
  TurnIntoSweep(o, pts[3], pts[4], pts[3][0] - o->sWidth, pts[3][1] - o->hWidth);
  OutlineFoot(o, pts[2][0], pts[2][1]);
  OnInner(o, pts[1]);
}

void StrokeShapeHPWG(StrokeOutline *o, const int64_t (*pts)[2]) {
  // The head is always cut: the stroke starts inside another.
  o->head = OUTLINE_HEAD_CUT;
  const int64_t x2 = pts[2][0], y2 = pts[2][1];
  OutlineHHead(o, pts[0][0], pts[0][1]);
  OutlineTurn(o, pts[1][0], pts[1][1], true);
  // The lead-in corner is S to the right of and H above pts[2], and the lead-out returns to pts[2]
  // itself; from there the contour goes to the inner corner of the first turn.
  OutlineCurvedHookFrame(o, x2, y2, x2 + o->sWidth, y2 + o->hWidth, Pt(pts, 3), Pt(pts, 4),
                         Pt(pts, 5), false);
  OnInner(o, pts[1]);
}

void StrokeShapeSZZG(StrokeOutline *o, const int64_t (*pts)[2]) {
  OutlineSHead(o, pts[0][0], pts[0][1]);
  OnOuter(o, pts[1]);
  OutlineTurn(o, pts[2][0], pts[2][1], false);
  // The curved hook starts and ends with control points, so it must stand between two on-curve
  // points: the turn before it and the inner corner after it.
  OutlineCurvedHook(o, pts[2][0], pts[2][1], pts[3][0], pts[3][1], true, pts[4][0], pts[4][1]);
  OnInner(o, pts[2]);
  OutlineFoot(o, pts[1][0], pts[1][1]);
}

void StrokeShapeHZZZG(StrokeOutline *o, const int64_t (*pts)[2]) {
  OutlineHHead(o, pts[0][0], pts[0][1]);
  OutlineTurn(o, pts[1][0], pts[1][1], false);
  OnOuter(o, pts[2]);
  OutlineTurn(o, pts[3][0], pts[3][1], false);
  OutlineCurvedHook(o, pts[3][0], pts[3][1], pts[4][0], pts[4][1], true, pts[5][0], pts[5][1]);
  // The return path runs backwards through the corners: pts[3], then the foot at pts[2], then
  // pts[1], where the contour closes to the head.
  OnInner(o, pts[3]);
  OutlineFoot(o, pts[2][0], pts[2][1]);
  OnInner(o, pts[1]);
}

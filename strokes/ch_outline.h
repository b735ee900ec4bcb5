// SPDX-License-Identifier: GPL-3.0-or-later
// Stroke outlines: the closed outline of one stroke as the solid (font-like)
// drawing fills it, the integer conventions every outline generator obeys,
// and the library of pieces (heads, tails, turns, hooks, sweeps) the
// generators of ch_shape.h are assembled from.
//
// Units and orientation: 1/64 pixel, y pointing up ("above" = larger y).
// The contour is closed: after the last point it returns to point 0.
//
// Arithmetic is exact 64-bit integer arithmetic so that every output (screen,
// print, PostScript, SVG) gets the same points: `/` truncates toward zero,
// also for negative values, and OutlineR / OutlineMix round as documented.
// Pieces trust their caller for sane coordinates (a stroke's box is a few
// thousand units); no piece divides by a value that can be zero.
#pragma once

#include <cstdint>

#include "core/ch_err.h"

constexpr int OUTLINE_MAX_POINTS = 100;

enum : uint8_t {
  OUTLINE_QUADRATIC = 0,  // quadratic control point (one, then an on-curve point); SVG paths only
  OUTLINE_ON_CURVE = 1,
  OUTLINE_CUBIC = 2,      // cubic control point (two, then an on-curve point)
};

// Head styles of a stroke (its Noodle's head attribute).
enum : int16_t {
  OUTLINE_HEAD_NONE = 0,
  OUTLINE_HEAD_CUT = 1,
  OUTLINE_HEAD_CORNER = 2,
  OUTLINE_HEAD_VERTICAL = 3,
};
// Tail styles.
enum : int16_t {
  OUTLINE_TAIL_NONE = 0,
  OUTLINE_TAIL_CUT = 1,
  OUTLINE_TAIL_LONG = 2,
};

// One stroke's outline; built zero-filled on the stack for each stroke, with
// the widths, type, head and tail set before a generator runs.
struct StrokeOutline {
  int64_t points[OUTLINE_MAX_POINTS][2];  // (x, y)
  uint8_t kinds[OUTLINE_MAX_POINTS];      // OUTLINE_...
  int64_t hWidth;                         // H: half thickness of horizontal strokes
  int64_t sWidth;                         // S: half thickness of vertical strokes; also sizes
                                          //    heads, tails, hooks and turns
  uint64_t count;                         // points in use, 0..100
  int16_t type;                           // stroke type 1..46
  int16_t head;                           // OUTLINE_HEAD_...
  int16_t tail;                           // OUTLINE_TAIL_...
};
typedef StrokeOutline OutlinePoints;

// A point in outline space.
struct OutlinePt {
  int64_t x, y;
};

// ---- the integer conventions ----------------------------------------------------
// The fraction k/256 of v, rounded: (v * k + 128) / 256.
constexpr int64_t OutlineR(int64_t v, int64_t k) { return (v * k + 128) / 256; }
// The point k/128 of the way from a to b: a + ((b - a) * k) / 128.
constexpr int64_t OutlineMix(int64_t a, int64_t b, int64_t k) { return a + ((b - a) * k) / 128; }
// Truncated square root of dx^2 + dy^2 (in double precision), at least 1:
// the length by which rotations and offsets divide.
int64_t OutlineLength(int64_t dx, int64_t dy);

// ---- the record -----------------------------------------------------------------
// Appends a point while fewer than 100 are held; a 101st is dropped silently,
// so a full outline ignores the rest of a stroke.
void OutlineAddPoint(StrokeOutline *outline, int64_t x, int64_t y, uint8_t kind);
// Removes the point appended last (nothing when empty).
void OutlineRemoveLast(StrokeOutline *outline);
// The point appended last, or (0, 0) when the outline is empty.
OutlinePt OutlineLastPoint(const StrokeOutline *outline);
// Point 0, or (0, 0) when the outline is empty.
OutlinePt OutlineFirstPoint(const StrokeOutline *outline);

// Runs the generator of the outline's type from the stroke-type table on
// `points` (as many as the type's point count).  KV_NOT_OK for the types
// without a generator ("o", "bd", "path"); KV_ERR_PARAM for null arguments.
KVStatus GetStrokeOutline(StrokeOutline *outline, const int64_t (*points)[2]);

// ---- pieces ---------------------------------------------------------------------
// Each appends its points in order, reading H, S, head and tail from the
// outline.  "P" arguments are (x, y) pairs.

// Start of a horizontal stroke at (x, y).
void OutlineHHead(StrokeOutline *o, int64_t x, int64_t y);
// End of a horizontal stroke running from x0 to x1 at height y.
void OutlineHTail(StrokeOutline *o, int64_t x0, int64_t x1, int64_t y);
// Top of a vertical stroke.
void OutlineSHead(StrokeOutline *o, int64_t x, int64_t y);
// Bottom of a vertical stroke.
void OutlineSTail(StrokeOutline *o, int64_t x, int64_t y);
// Places every point so far, built along the x axis from (0, 0) to (len, 0),
// on the segment from (x0, y0) to (x0 + dx, y0 + dy).  len >= 1.
void OutlineRotate(StrokeOutline *o, int64_t x0, int64_t y0, int64_t dx, int64_t dy, int64_t len);
// Two control points on the way from (a, b) to (c, d).
void OutlineCurveControls(StrokeOutline *o, int64_t a, int64_t b, int64_t c, int64_t d);
// Rounded head of a falling-left stroke.
void OutlinePRoundHead(StrokeOutline *o, int64_t x, int64_t y);
// Head of a falling-left stroke from p0 towards p1: may append points; gives
// the out point (where the lower-right side leaves the head) and the back
// point (where the contour returns at the end).
void OutlinePHead(StrokeOutline *o, OutlinePt p0, OutlinePt p1, bool flag, OutlinePt *out,
                  OutlinePt *back);
// Sweeping tail of a falling-left stroke from the out point (a, b) to the tip
// (c, d) and back to the back point (e, f).
void OutlinePSweep(StrokeOutline *o, int64_t a, int64_t b, int64_t c, int64_t d, bool flag,
                   int64_t e, int64_t f);
// Corner at the right end of a horizontal at (x, y) turning down (flag: the
// turn continues as a falling-left sweep).
void OutlineTurn(StrokeOutline *o, int64_t x, int64_t y, bool flag);
void OutlineFootCurve(StrokeOutline *o, int64_t x, int64_t y);
// Lower-left corner where a vertical turns right at (x, y).
void OutlineFoot(StrokeOutline *o, int64_t x, int64_t y);
// A vertical whose foot at (x1, y1) turns into a rising stroke to (x2, y2).
void OutlineRise(StrokeOutline *o, int64_t x1, int64_t y1, int64_t x2, int64_t y2);
// Hook at the foot (X, Y) of a vertical pointing up-left to (x2, y2).
void OutlineHook(StrokeOutline *o, int64_t X, int64_t Y, int64_t x2, int64_t y2);
// End of a horizontal at (x1, y1) with a hook down-left to (x2, y2).
void OutlineHHook(StrokeOutline *o, int64_t x1, int64_t y1, int64_t x2, int64_t y2);
// Falling-right sweep from the start side (a, b) to the end (e, f), back to (c, d).
void OutlineNaSweep(StrokeOutline *o, int64_t a, int64_t b, int64_t c, int64_t d, int64_t e,
                    int64_t f);
void OutlineWaveStart(StrokeOutline *o, int64_t x0, int64_t y0, int64_t x1, int64_t y1);
void OutlineWaveEnd(StrokeOutline *o, int64_t x, int64_t y);
void OutlineWaveReturn(StrokeOutline *o, int64_t x0, int64_t y0, int64_t x1, int64_t y1);
// Right side of a vertical at (x1, y1) bending right towards (x2, y2).
void OutlineBendStart(StrokeOutline *o, int64_t x1, int64_t y1, int64_t x2, int64_t y2);
// Blunt end of a bend.
void OutlineBendEnd(StrokeOutline *o, int64_t x, int64_t y);
// End of a bend at (x3, y3) with an upward hook to (x4, y4).
void OutlineBendHook(StrokeOutline *o, int64_t x3, int64_t y3, int64_t x4, int64_t y4);
void OutlineBendReturn(StrokeOutline *o, int64_t x1, int64_t y1, int64_t x2, int64_t y2);
// Large curved hook from a turn at (a, b) down through (c, d) to the tip
// (e, f); 19 points that begin and end with control points.
void OutlineCurvedHook(StrokeOutline *o, int64_t a, int64_t b, int64_t c, int64_t d, bool flag,
                       int64_t e, int64_t f);
// The curved hook with its lead-in from (c, d) and lead-out to (a, b); q0 the
// turn, q1 the lowest point, q2 the hook tip.
void OutlineCurvedHookFrame(StrokeOutline *o, int64_t a, int64_t b, int64_t c, int64_t d,
                            OutlinePt q0, OutlinePt q1, OutlinePt q2, bool flag);
// Slanted hook from the start side (a, b) down to the foot (c, d), the tip
// (f, g), and back towards (h, l); 16 points, beginning with control points.
void OutlineSlantHook(StrokeOutline *o, int64_t a, int64_t b, int64_t c, int64_t d, int64_t f,
                      int64_t g, int64_t h, int64_t l);
// Two control points for the curve from (c, d) to (e, f) continuing the
// direction from (a, b) to (c, d); appends nothing.
void OutlineBendControls(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e, int64_t f,
                         OutlinePt *k1, OutlinePt *k2);

// ---- Bezier offsetting ------------------------------------------------------------
// De Casteljau split of the cubic p[0..3] at t = 1/2 (averages with
// truncating / 2): out[0..3] the first half, out[3..6] the second.
void OutlineSplitBezier(const OutlinePt p[4], OutlinePt out[7]);
// The segment a->b moved by w along its left normal.
void OutlineOffsetSegment(OutlinePt a, OutlinePt b, int64_t w, OutlinePt *newA, OutlinePt *newB);

// ---- spine segments ---------------------------------------------------------------
// The cubic of a spine segment of type `letter` from (x0, y0) to (x3, y3):
// curveX/Y[0] the start, [1] and [2] the controls, [3] the end.
void SegTypeControlPoints(double curveX[4], double curveY[4], int letter, double x0, double y0,
                          double x3, double y3);

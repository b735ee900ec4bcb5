// SPDX-License-Identifier: GPL-3.0-or-later
// The thick-line rasteriser: spines drawn pixel by pixel into a 1-bit bitmap
// (or a Disco without paths) as round-ended thick lines, and cubics made of
// such lines.  The brush tool's pen trace uses the same pen step.
//
// Coordinates are pixels; the state (windows/ch_walk.h) gives the target,
// colour and line width.  Everything is clipped to the bitmap.
#pragma once

#include <cstdint>

#include "core/ch_err.h"

struct StrokeDrawState;

constexpr int THICK_TABLE_STACK_ROWS = 320;   // larger edge tables are allocated

// A line of the state's width with round ends.
void DrawThickLine(StrokeDrawState *state, double x0, double y0, double x1, double y1);
// One pixel.
void DrawDot(StrokeDrawState *state, double x, double y);
// Rows y .. y + h - 1 (at least row y), each from x to x + w - 1.
void FillSpan(StrokeDrawState *state, int x, int y, int w, int h);
// A disc of radius r: rows cy - r .. cy + r - 1, columns cx - r .. cx + r - 1.
void FillDiscSpans(StrokeDrawState *state, int cx, int cy, int r);
// The cubic through x[0..3], y[0..3] as 4, 8 or 16 thick lines (end points up
// to 16, 32 or more pixels apart).
void DrawThickBezier(const double *x, const double *y, StrokeDrawState *state);
// The polyline DrawThickBezier draws: its points (at most
// THICK_BEZIER_POINTS) into px, py, and their number.
constexpr int THICK_BEZIER_POINTS = 17;
int ThickBezierPoints(const double *x, const double *y, double *px, double *py);
// A thick segment, or a dot of the pen's width at (x1, y1) when x0 is 0 (no
// previous point).
void DrawPenStep(StrokeDrawState *state, double x0, double y0, double x1, double y1);

// Small curved segments in 1-bit bitmaps: the segment of `letter` from
// (x0, y0) to (x1, y1), drawn from the small-stroke patterns.  KV_OK when
// drawn; KV_NOT_OK when not taken (a pen wider than one pixel, a box over 20
// pixels, no bitmap for a pattern walk, a letter without a walker): the
// caller draws the thick Bezier then.  Pixels outside the bitmap are dropped.
constexpr int SMALL_STROKE_MIN = 2, SMALL_STROKE_MAX = 20;
KVStatus SmallStrokeBitmap(char letter, double x0, double y0, double x1, double y1,
                           StrokeDrawState *state);
// The pattern for a family (0: B d, 1: n p, 2: N P, 3: the arcs), major and
// minor extent (2..20) and its length in bytes; null outside those.
const uint8_t *SmallStrokePattern(int family, int major, int minor, int *bytes);
// The layout of a family's patterns for one major extent: the byte offset in
// the family's block, the base length and the four run lengths.
void SmallStrokeLayout(int family, int major, int *offset, int *base, int runs[4]);

// Stroke outlines: the closed outline of one stroke, and the cubic of a
// curved spine segment.  What the drawing primitives need of them.
//
// Coordinates are in 1/64 pixel with y pointing up.  The contour is closed:
// after the last point it returns to point 0.
#pragma once

#include <cstdint>

constexpr int OUTLINE_MAX_POINTS = 100;

enum : uint8_t {
  OUTLINE_QUADRATIC = 0,  // quadratic control point (one, then an on-curve point)
  OUTLINE_ON_CURVE = 1,
  OUTLINE_CUBIC = 2,      // cubic control point (two, then an on-curve point)
};

// One stroke's outline; built zero-filled on the stack for each stroke.
struct StrokeOutline {
  int64_t points[OUTLINE_MAX_POINTS][2];  // (x, y)
  uint8_t kinds[OUTLINE_MAX_POINTS];      // OUTLINE_...
  int64_t hWidth;                         // half thickness of horizontal strokes
  int64_t sWidth;                         // half thickness of vertical strokes
  uint64_t count;                         // points in use, 0..100
  int16_t type;                           // stroke type 1..46
  int16_t head;                           // head style 0..3
  int16_t tail;                           // tail style 0..2
};
typedef StrokeOutline OutlinePoints;

// Appends a point while fewer than 100 are held; a 101st is dropped silently.
void OutlineAddPoint(StrokeOutline *outline, int64_t x, int64_t y, uint8_t kind);

// The cubic of a spine segment of type `letter` from (x0, y0) to (x3, y3):
// curveX/Y[0] the start, [1] and [2] the controls, [3] the end.
void SegTypeControlPoints(double curveX[4], double curveY[4], int letter, double x0, double y0,
                          double x3, double y3);

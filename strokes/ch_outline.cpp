#include "strokes/ch_outline.h"

void OutlineAddPoint(StrokeOutline *outline, int64_t x, int64_t y, uint8_t kind) {
  if (!outline || outline->count >= OUTLINE_MAX_POINTS) return;
  outline->points[outline->count][0] = x;
  outline->points[outline->count][1] = y;
  outline->kinds[outline->count] = kind;
  outline->count++;
}

// Until the segment-type table lands every segment is drawn straight: the
// controls sit at a third and two thirds of the way.
void SegTypeControlPoints(double curveX[4], double curveY[4], int, double x0, double y0,
                          double x3, double y3) {
  curveX[0] = x0;
  curveY[0] = y0;
  curveX[1] = x0 + (x3 - x0) / 3;
  curveY[1] = y0 + (y3 - y0) / 3;
  curveX[2] = x0 + 2 * (x3 - x0) / 3;
  curveY[2] = y0 + 2 * (y3 - y0) / 3;
  curveX[3] = x3;
  curveY[3] = y3;
}

#include "strokes/ch_brush.h"

#include "core/ch_err.h"

// No brush window is ever opened until the brush tool is built.
void BrushToolDestroy() {}

void BrushToolHandleEvent(KivaroEvent *) {}
void BrushToolIdle() {}

void BrushToolOpen() {
  static int stop = 0;
  ReportWarning("Brush tool: not available", &stop);
}

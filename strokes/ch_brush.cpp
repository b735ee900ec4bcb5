#include "strokes/ch_brush.h"

// No brush window is ever opened until the brush tool is built.
void BrushToolDestroy() {}

void BrushToolHandleEvent(KivaroEvent *) {}
void BrushToolIdle() {}

#include "strokes/ch_shape.h"

// Until the generators are built every type yields an empty outline, which
// the outputs treat as nothing to fill.
void StrokeShapeH(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeT(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeS(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeSG(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeP(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeWP(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeSP(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeD(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeN(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeDN(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapePN(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeTN(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeTPN(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeHZ(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeHP(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeHG(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeSZ(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeSW(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeST(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapePZ(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapePD(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapePG(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeWG(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeXG(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeHZZ(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeHZW(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeHZT(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeHZG(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeHXG(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeSZZ(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeSZP(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeSWG(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeHZZZ(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeHZZP(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeHZWG(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeHPWG(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeSZZG(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeHZZZG(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeB(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeC(StrokeOutline *, const int64_t (*)[2]) {}
void StrokeShapeSWZ(StrokeOutline *, const int64_t (*)[2]) {}

#include "strokes/ch_strokes_seam.h"

// Stand-ins until these modules land: none of the three is ever made.  Weak,
// so each module's own definition replaces them.
__attribute__((weak)) void SkBoxDestroy() {}
__attribute__((weak)) void BrushToolDestroy() {}
__attribute__((weak)) void UnloadBinCdl() {}

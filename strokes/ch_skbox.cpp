#include "strokes/ch_skbox.h"

// No box holds a text until the Stroking Box is built.
void SkBoxForgetText(Wenjian *) {}

// No box is ever opened until the Stroking Box is built.
void SkBoxDestroy() {}

int SkBoxIsOpen() { return 0; }
OsWin SkBoxOsWin() { return OSWIN_NULL; }
void SkBoxHandleEvent(KivaroEvent *) {}
void SkBoxIdle() {}
void SkBoxClose() {}

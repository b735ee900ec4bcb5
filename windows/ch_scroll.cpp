#include "windows/ch_scroll.h"

void ScrollBarClick(Vindo *, KivaroEvent *) {}

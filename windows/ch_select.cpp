#include "windows/ch_select.h"

void PointSelectWaitMouseUp(KivaroEvent *, Disco *, Vindo *, int, double, double) {}
void GrabWithMouse(KivaroEvent *, Disco *, double, double) {}

#include "windows/ch_qiang.h"

// No window list yet: the program has no Qiang.

Qiang *QiangCurrent() { return nullptr; }

Qiang *QiangHidden() { return nullptr; }

Disco *QiangDisco(Qiang *) { return nullptr; }

int VVCount(Qiang *) { return 0; }

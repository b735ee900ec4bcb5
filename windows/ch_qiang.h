// Top-level document windows (Qiang): what the drawing layer needs of them.
//
// Until the window list lands these answer as a program without any window:
// no current Qiang, no hidden one.  The full module replaces this file.
#pragma once

#include "shell/os.h"

struct Disco;
struct Qiang;

// The first top-level window record, made at start-up; NULL when it cannot
// be made.  Until the window list lands this is a placeholder record that
// no other call of this file follows.
Qiang *QiangNew();
// The current Qiang, or NULL.
Qiang *QiangCurrent();
// The last Qiang closed, kept hidden for reuse; NULL while any is open.
Qiang *QiangHidden();
// The Qiang's drawing context (NULL for NULL).
Disco *QiangDisco(Qiang *qiang);
// The number of sub-windows (Vindo) of the Qiang; 0 for NULL.  Belongs with
// the sub-windows; kept here until they land.
int VVCount(Qiang *qiang);

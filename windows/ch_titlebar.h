// Title bars of sub-windows: what the event dispatch needs of them.
#pragma once

#include "core/ch_err.h"

struct Disco;
struct KivaroEvent;
struct Vindo;

// Whether the bar shows a close button.  Until title bars land every
// sub-window has one.
int TitlebarHasClose(Vindo *v);
// When the close button came or went since `hadClose`, the bar is redrawn
// and KV_OK answered.
KVStatus VVRedrawIfCloseChanged(Vindo *v, int hadClose);
// A press on the bar.  Until title bars land: nothing.
void MouseDownVVTitlebar(KivaroEvent *event, Vindo *v, Disco *disco, int row, double x,
                         double y);

// The scroll bar of a sub-window: what the event dispatch needs of it.
#pragma once

struct KivaroEvent;
struct Vindo;

// A press on the bar.  Until scroll bars land: nothing.
void ScrollBarClick(Vindo *vindo, KivaroEvent *event);

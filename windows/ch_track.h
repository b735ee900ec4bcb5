// SPDX-License-Identifier: GPL-3.0-or-later
// The mouse tracker: the one registration through which a mouse-down handler
// follows the mouse until the button is released.  The operations are the
// platform shell's (declared in core/os.h); their logic is the same for
// every backend and lives here.
//
// States: idle -> tracking (KivaroWaitForMouseUp) -> idle at the mouse-up
// (dropped before the tracker's last call), at MouseTrackerClear, or when
// another tracker replaces it (the old one gets one KV_EV_TRACK event).
#pragma once

#include "core/os.h"

struct Disco;
struct Vindo;

// A press in a sub-window's text that a page claims for a drag of its own
// (the character order window): the hook answers 1 when it took the press,
// 0 to leave it to the selection tools.
typedef int (*TrackContentPressHook)(KivaroEvent *event, Disco *disco, Vindo *v, double x, double y);
void TrackSetContentPressHook(TrackContentPressHook hook);
// 1 when the registered hook took the press.
int TrackContentPress(KivaroEvent *event, Disco *disco, Vindo *v, double x, double y);

// The registered callback and data (NULL, NULL when idle), for tests.
MouseTrackProc MouseTrackerCallback(void **data);

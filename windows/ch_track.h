// The mouse tracker: the one registration through which a mouse-down handler
// follows the mouse until the button is released.  The operations are the
// platform shell's (declared in shell/os.h); their logic is the same for
// every backend and lives here.
//
// States: idle -> tracking (KivaroWaitForMouseUp) -> idle at the mouse-up
// (dropped before the tracker's last call), at MouseTrackerClear, or when
// another tracker replaces it (the old one gets one KV_EV_TRACK event).
#pragma once

#include "shell/os.h"

// The registered callback and data (NULL, NULL when idle), for tests.
MouseTrackProc MouseTrackerCallback(void **data);

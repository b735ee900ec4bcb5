// The periodic tick: everything that happens without an input event (mouse
// auto-scroll, the auto-recovery file, pending reports, typed-ahead keys,
// the caret, running clocks, the pointer shape).  The platform shell calls
// HandleIdleTick about every 0.25 s, never inside another tick, a sleep or a
// nested loop (shell/common).
#pragma once

// One tick.
void HandleIdleTick();

#include "windows/ch_tick.h"

#include "core/ch_err.h"
#include "shell/os.h"
#include "windows/ch_event.h"

void HandleIdleTick() {
  // A registered tracker owns the tick: it drives auto-scroll, button
  // repeat and tracking time-outs, and nothing else may run meanwhile.
  if (MouseTrackerActive()) {
    KivaroEvent timer;
    KEInit(&timer);
    KESetType(&timer, KV_EV_TIMER);
    MouseTrackerDispatch(&timer);
    return;
  }
  if (ShowPendingError()) return;
}

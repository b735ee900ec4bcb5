// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_track.h"

#include "windows/ch_event.h"

namespace {

// At most one tracker at any time; main thread only.
MouseTrackProc trackerCallback = nullptr;
void *trackerData = nullptr;
TrackContentPressHook contentPressHook = nullptr;

}  // namespace

void KivaroWaitForMouseUp(KivaroEvent *event, MouseTrackProc callback, OsWin osWin, void *data,
                          const char *label) {
  (void)label;  // names the tracking for its caller only
  if (!event) {
    static int stop = 0;
    ReportWarning("KivaroWaitForMouseUp E NULL", &stop);
    return;
  }
  // Trackers always start from a press, whatever event led to them.
  if (KEGetType(event) != KV_EV_MOUSE_DOWN) KESetType(event, KV_EV_MOUSE_DOWN);
  if (trackerCallback) {
    MouseTrackProc old = trackerCallback;
    void *oldData = trackerData;
    KivaroEvent replaced;
    KEInit(&replaced);
    KESetOsWin(&replaced, osWin);
    KESetType(&replaced, KV_EV_TRACK);
    old(&replaced, oldData);
    // Whatever the old tracker registered meanwhile is dropped too.
    trackerCallback = nullptr;
    trackerData = nullptr;
  }
  if (!callback) return;
  trackerCallback = callback;
  trackerData = data;
  callback(event, data);
}

int MouseTrackerActive() { return trackerCallback ? 1 : 0; }

KVStatus MouseTrackerDispatch(KivaroEvent *event) {
  if (!trackerCallback) return KV_NOT_OK;
  MouseTrackProc callback = trackerCallback;
  void *data = trackerData;
  // Dropped before the call, so that a tracker that registers another one
  // from its mouse-up keeps the new one.
  if (event && KEGetType(event) == KV_EV_MOUSE_UP) {
    trackerCallback = nullptr;
    trackerData = nullptr;
  }
  callback(event, data);
  return KV_OK;
}

void MouseTrackerClear() {
  trackerCallback = nullptr;
  trackerData = nullptr;
}

MouseTrackProc MouseTrackerCallback(void **data) {
  if (data) *data = trackerData;
  return trackerCallback;
}

void TrackSetContentPressHook(TrackContentPressHook hook) { contentPressHook = hook; }

int TrackContentPress(KivaroEvent *event, Disco *disco, Vindo *v, double x, double y) {
  return contentPressHook && event && v ? contentPressHook(event, disco, v, x, y) : 0;
}

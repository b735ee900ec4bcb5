// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_track.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ch_err.h"
#include "shell/headless/headless.h"
#include "windows/ch_event.h"

namespace {

// Exercises the one mouse-tracker registration: KivaroWaitForMouseUp installs a callback and calls
// it at once with a press, and MouseTrackerDispatch then feeds it events until a mouse-up, a
// replacement or a clear drops it. The small trackers below append what they receive to the shared
// `seen` list, and the assertions read that list in call order. The list and the registration both
// outlive a test, so the fixture empties them before each one.
struct TrackSeen {
  std::string who;
  int kind;
  OsWin osWin;
  // Sampled inside the callback, so it tells whether the tracker was still registered while it
  // ran.
  int activeDuringCall;
};
std::vector<TrackSeen> seen;

void Record(const char *who, KivaroEvent *e) {
  seen.push_back({who, KEGetType(e), KEGetOsWin(e), MouseTrackerActive()});
}
void TrackerA(KivaroEvent *e, void *data) {
  (void)data;
  Record("A", e);
}
void TrackerB(KivaroEvent *e, void *data) {
  *static_cast<int *>(data) += 1;
  Record("B", e);
}
// Registers B from its own mouse-up, as a tracker that hands over would.
void HandsOverOnMouseUp(KivaroEvent *e, void *data) {
  Record("H", e);
  // The check keeps H registered through its own first call, which is a press; only the release
  // hands over to B.
  if (KEGetType(e) == KV_EV_MOUSE_UP) KivaroWaitForMouseUp(e, TrackerB, 9, data, "B");
}

KivaroEvent Event(int kind, OsWin osWin = 1) {
  KivaroEvent e;
  KEInit(&e);
  KESetType(&e, kind);
  KESetOsWin(&e, osWin);
  return e;
}

class MouseTracker : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrResetForTest();
    HeadlessReset();
    MouseTrackerClear();
    seen.clear();
  }
  void TearDown() override {
    // A test may end with a tracker still registered whose data points to its local `bCalls`, so
    // the registration must not survive it.
    MouseTrackerClear();
    ErrResetForTest();
  }
};

TEST_F(MouseTracker, GetsThePressDragsTimerAndTheReleaseAlreadyUnregistered) {
  KivaroEvent down = Event(KV_EV_MOUSE_MOVED);  // made a press on registration
  KivaroWaitForMouseUp(&down, TrackerA, 1, nullptr, "TrackTool");
  for (int kind : {KV_EV_MOUSE_DRAGGED, KV_EV_TIMER, KV_EV_MOUSE_UP}) {
    KivaroEvent e = Event(kind);
    EXPECT_EQ(MouseTrackerDispatch(&e), KV_OK);
  }
  // One call from the registration plus three dispatched events.
  ASSERT_EQ(seen.size(), 4u);
  int kinds[] = {KV_EV_MOUSE_DOWN, KV_EV_MOUSE_DRAGGED, KV_EV_TIMER, KV_EV_MOUSE_UP};
  for (int i = 0; i < 4; i++) EXPECT_EQ(seen[i].kind, kinds[i]) << i;
  EXPECT_EQ(seen[2].activeDuringCall, 1);
  EXPECT_EQ(seen[3].activeDuringCall, 0);  // dropped before its last call
  KivaroEvent late = Event(KV_EV_MOUSE_DRAGGED);
  EXPECT_EQ(MouseTrackerDispatch(&late), KV_NOT_OK);
  EXPECT_EQ(seen.size(), 4u);
}

TEST_F(MouseTracker, ReplacedTrackerGetsOneTrackEventWithTheNewWindow) {
  int bCalls = 0;
  KivaroEvent down = Event(KV_EV_MOUSE_DOWN, 1);
  KivaroWaitForMouseUp(&down, TrackerA, 1, nullptr, "A");
  KivaroEvent down2 = Event(KV_EV_MOUSE_DOWN, 7);
  KivaroWaitForMouseUp(&down2, TrackerB, 7, &bCalls, "B");
  KivaroEvent drag = Event(KV_EV_MOUSE_DRAGGED, 7);
  MouseTrackerDispatch(&drag);
  // A's press, A's track event, B's press and B's drag; the last two make bCalls 2.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1].who, "A");
  EXPECT_EQ(seen[1].kind, KV_EV_TRACK);
  EXPECT_EQ(seen[1].osWin, 7u);
  EXPECT_EQ(seen[2].who, "B");
  EXPECT_EQ(seen[2].kind, KV_EV_MOUSE_DOWN);
  EXPECT_EQ(seen[3].who, "B");
  EXPECT_EQ(bCalls, 2);
}

TEST_F(MouseTracker, TrackerRegisteredFromAMouseUpStays) {
  int bCalls = 0;
  KivaroEvent down = Event(KV_EV_MOUSE_DOWN);
  KivaroWaitForMouseUp(&down, HandsOverOnMouseUp, 1, &bCalls, "H");
  KivaroEvent up = Event(KV_EV_MOUSE_UP);
  MouseTrackerDispatch(&up);
  void *data = nullptr;
  // Dropping H after its callback returned, instead of before, would wipe out B here.
  EXPECT_EQ(MouseTrackerCallback(&data), &TrackerB);
  EXPECT_EQ(data, &bCalls);
  EXPECT_EQ(bCalls, 1);  // called at once with the event made a press
  EXPECT_EQ(seen.back().kind, KV_EV_MOUSE_DOWN);
}

TEST_F(MouseTracker, NullEventWarnsAndClearDropsWithoutACall) {
  KivaroWaitForMouseUp(nullptr, TrackerA, 1, nullptr, "x");
  EXPECT_EQ(MouseTrackerActive(), 0);
  // Errors wait in a queue, so it is drained before the shown messages are read.
  while (ShowPendingError()) {
  }
  ASSERT_FALSE(HeadlessMessages().empty());
  EXPECT_EQ(HeadlessMessages().back().line2, "KivaroWaitForMouseUp E NULL");

  KivaroEvent down = Event(KV_EV_MOUSE_DOWN);
  KivaroWaitForMouseUp(&down, TrackerA, 1, nullptr, "A");
  MouseTrackerClear();
  EXPECT_EQ(MouseTrackerActive(), 0);
  // The single entry is the press from registering; clearing added none.
  EXPECT_EQ(seen.size(), 1u);
}

}  // namespace

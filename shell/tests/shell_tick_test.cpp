// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "core/ch_opt.h"
#include "core/ch_time.h"
#include "core/os.h"
#include "shell/common/shell_common.h"
#include "shell/headless/headless.h"
#include "shell/tests/shell_fixture.h"
#include "windows/ch_event.h"

namespace {

// A registered tracker sees one timer event for every tick that runs.
std::vector<int> tickKinds;
void RecordTickKind(KivaroEvent *event, void *) { tickKinds.push_back(KEGetType(event)); }

// Registers the recorder as a mouse tracker before each case, so that a tick leaves a visible
// trace. The base SetUp must run first because it clears the trackers.
class ShellTick : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    tickKinds.clear();
    KivaroEvent down;
    KEInit(&down);
    KESetType(&down, KV_EV_MOUSE_DOWN);
    KivaroWaitForMouseUp(&down, RecordTickKind, OSWIN_NULL, nullptr, "probe");
    // Drops whatever the registration itself delivered, so counting starts at the first tick.
    tickKinds.clear();
  }
  int Timers() const {
    int n = 0;
    for (int k : tickKinds) n += k == KV_EV_TIMER;
    return n;
  }
};

}  // namespace

TEST_F(ShellTick, FixedClockMovesTheTickClockAndDeadlines) {
  HeadlessSetClockMs(7300);
  int64_t start = TimeTicksMs();
  EXPECT_EQ(start, 300);  // counted from the whole second of the first reading
  // The deadline is 300 + 1000 = 1300. At 1299 it is not past, at 1300 it is, so the limit itself
  // counts as past.
  int64_t deadline = TimeDeadline(1000);
  EXPECT_EQ(TimeIsPast(deadline), 0);
  HeadlessAdvanceClockMs(999);
  EXPECT_EQ(TimeTicksMs(), start + 999);
  EXPECT_EQ(TimeIsPast(deadline), 0);
  HeadlessAdvanceClockMs(1);
  EXPECT_EQ(TimeIsPast(deadline), 1);
  // Setting the fixed clock again moves it, back as well as forward.
  HeadlessSetClockMs(7000);
  // The base stays at the 7000 of the first reading, so the clock answers 7000 - 7000 = 0.
  EXPECT_EQ(TimeTicksMs(), 0);
}

TEST_F(ShellTick, RunsWithTheSleepingFlagSetAndClearsIt) {
  // -1 tells a tracker that never ran from one that saw the flag at 0. The tracker keeps a pointer
  // to this local, so its tick must fire within the test.
  int flagInside = -1;
  tickKinds.clear();
  KivaroEvent down;
  KEInit(&down);
  KivaroWaitForMouseUp(
      &down,
      [](KivaroEvent *event, void *data) {
        if (KEGetType(event) == KV_EV_TIMER) *static_cast<int *>(data) = TimeSleepingFlag(OPT_QUERY);
      },
      OSWIN_NULL, &flagInside, "flag");
  EXPECT_EQ(ShellTickFire(), 1);
  EXPECT_EQ(flagInside, 1);
  EXPECT_EQ(TimeSleepingFlag(OPT_QUERY), 0);
}

TEST_F(ShellTick, SkipsWhileSleepingOrInsideAModalRunThenRunsAgain) {
  TimeSleepingFlag(OPT_SET);
  EXPECT_EQ(ShellTickFire(), 0);
  EXPECT_EQ(Timers(), 0);
  EXPECT_EQ(TimeSleepingFlag(OPT_QUERY), 1);  // the sleeper's flag is left alone
  TimeSleepingFlag(OPT_CLEAR);
  EXPECT_EQ(ShellTickFire(), 1);
  EXPECT_EQ(Timers(), 1);

  OsWin dialog = OsWinCreate("d", OSWIN_KIND_DIALOG, 0, 0, 0, 10, 10);
  int ranInside = -1;
  HeadlessScriptModal([&](OsWin) {
    // Timers() still answers the 1 from the tick before the dialog. A tick running inside the
    // modal run would make it 2, and a timer asking to end would give -1.
    ranInside = ShellTickTimeout(nullptr) == 1 ? Timers() : -1;
    OsStopModal();
  });
  OsRunModal(dialog);
  EXPECT_EQ(ranInside, 1);  // the timer stayed armed but the tick did nothing
  EXPECT_EQ(ShellModalDepth(), 0);
  // With the modal depth back at 0 the tick runs again and brings the total to 2.
  EXPECT_EQ(ShellTickFire(), 1);
  EXPECT_EQ(Timers(), 2);
}

// The timeout's answer says whether the timer goes on: 1 keeps it, 0 ends it. The call after the
// stop runs no tick, so the count stays at 1, and HeadlessReset lifts the stop.
TEST_F(ShellTick, TimerEndsAfterStop) {
  EXPECT_EQ(ShellTickTimeout(nullptr), 1);
  ShellTickStop();
  EXPECT_EQ(ShellTickTimeout(nullptr), 0);
  EXPECT_EQ(Timers(), 1);
  HeadlessReset();
  EXPECT_EQ(ShellTickTimeout(nullptr), 1);
}

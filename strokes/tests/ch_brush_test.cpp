// The brush tool through the dispatch: the toolbar's command opens it, event
// records write strokes, the tick runs its idle step.
#include "strokes/ch_brush.h"

#include <gtest/gtest.h>

#include "core/ch_time.h"
#include "strokes/ch_recog.h"
#include "strokes/tests/cdl_fixture.h"
#include "windows/ch_dispatch.h"
#include "windows/ch_event.h"
#include "windows/ch_track.h"

namespace {

// Each test starts with the tool open at its default size, a fixed clock and pointer, and one
// stored character that written strokes can match. Input is synthetic events; results are read
// from the view snapshot, the key queue and the headless window.
class BrushTest : public CdlTest {
 protected:
  void SetUp() override {
    CdlTest::SetUp();
    BrushToolResetForTest();
    KEQueueReset();
    HeadlessSetClockMs(1000000);
    // The window is placed relative to the pointer, so this position fixes the coordinates
    // expected by the opening test.
    HeadlessSetMouse(300, 200);
    Miaomiao *m = NewDesc(0x4E00);
    // A level stroke at half height, y 64 of 128, which the tests imitate by writing across the
    // middle of the square.
    AddStroke(m, STYPE_H, {10, 64, 118, 64});
    Store(m);
    KivaroEvent e;
    KEInit(&e);
    // A fatal failure here makes gtest skip the test body, so no test runs against a closed tool.
    ASSERT_EQ(DoToolCommand(&e, KV_CMD_BRUSH), KV_OK);
    ASSERT_TRUE(BrushToolIsOpen());
  }
  void TearDown() override {
    BrushToolResetForTest();
    KEQueueReset();
    CdlTest::TearDown();
  }
  static BrushView View() {
    BrushView v{};
    EXPECT_EQ(BrushToolGetView(&v), KV_OK);
    return v;
  }
  static KivaroEvent Event(int kind, double x, double y, uint32_t key = 0) {
    KivaroEvent e;
    KEInit(&e);
    KESetType(&e, kind);
    KESetXY(&e, x, y);
    KESetKey(&e, key);
    KESetOsWin(&e, BrushToolOsWin());
    return e;
  }
  static KVStatus Key(uint32_t key) {
    KivaroEvent e = Event(KV_EV_KEY, 0, 0, key);
    return BrushToolHandleEvent(&e);
  }
  // One stroke from (x0, y0) to (x1, y1) in ten drags.
  static void Write(double x0, double y0, double x1, double y1) {
    KivaroEvent down = Event(KV_EV_MOUSE_DOWN, x0, y0);
    DispatchKivaroEvent(&down, KV_VIEW_BRUSH);
    for (int i = 1; i <= 10; i++) {
      KivaroEvent drag = Event(KV_EV_MOUSE_DRAGGED, x0 + (x1 - x0) * i / 10, y0 + (y1 - y0) * i / 10);
      MouseTrackerDispatch(&drag);
    }
    KivaroEvent up = Event(KV_EV_MOUSE_UP, x1, y1);
    MouseTrackerDispatch(&up);
  }
  static void Click(const KVRect &r) {
    KivaroEvent down = Event(KV_EV_MOUSE_DOWN, r.x + 5, r.y + 5);
    DispatchKivaroEvent(&down, KV_VIEW_BRUSH);
    KivaroEvent up = Event(KV_EV_MOUSE_UP, r.x + 5, r.y + 5);
    MouseTrackerDispatch(&up);
  }
  // Popping empties the queue, so a later call reports only keys queued since this one.
  static std::vector<uint32_t> Queued() {
    std::vector<uint32_t> keys;
    KivaroEvent e;
    KEInit(&e);
    while (KEPopQueuedKey(&e) == KV_OK) keys.push_back(KEGetKey(&e));
    return keys;
  }
};

TEST_F(BrushTest, OpensBesideThePointerAndSettlesALiveResize) {
  const HeadlessWindow *w = HeadlessWindowGet(BrushToolOsWin());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->title, "Brush Tool - Kivaro");
  EXPECT_EQ(w->x, 300 - 156 / 4);
  EXPECT_EQ(w->y, 200 - 156 / 4);
  EXPECT_EQ(w->width, 290);
  EXPECT_EQ(w->height, 196);
  HeadlessResizeWindow(BrushToolOsWin(), 500, 300);
  BrushToolResized(BrushToolOsWin());
  // The width leaves 134 beside the square and the height 40. A 500 by 300 window offers 366 and
  // 260, whose mean is 313, giving 447 by 353.
  BrushToolIdle();  // the size stood for a tick
  EXPECT_EQ(w->width, 447);
  EXPECT_EQ(w->height, 353);
  EXPECT_EQ(View().side, 313);
}

TEST_F(BrushTest, StrokesAreCapturedAsUnitsAndOkTypesTheCharacter) {
  int a = View().side;
  // The square starts at (24, 16), so this begins 64 pixels left of it and ends 50 beyond its
  // right edge. Captured x is clamped to 0 and 128, while the middle row becomes y 64.
  Write(-40, 16 + a / 2.0, 24 + a + 50, 16 + a / 2.0);  // past both edges
  const RecogStrokes *r = BrushToolStrokes();
  ASSERT_EQ(r->strokeCount, 1u);
  EXPECT_EQ(r->strokePoints[0], (uint64_t)RECOG_USER_POINTS);
  EXPECT_FLOAT_EQ(r->x[0], 0);
  EXPECT_FLOAT_EQ(r->x[RECOG_USER_POINTS - 1], 128);
  EXPECT_FLOAT_EQ(r->y[0], 64);
  EXPECT_EQ(Key(13), KV_OK);
  EXPECT_EQ(Queued(), std::vector<uint32_t>{0x4E00});
  EXPECT_EQ(BrushLastChar(), 0x4E00u);
  EXPECT_EQ(View().strokes, 0);
  EXPECT_EQ(Key(13), KV_NOT_OK);  // nothing written
}

TEST_F(BrushTest, AnUpLeftStrokeAloneIsBackspace) {
  Write(150, 150, 60, 60);
  EXPECT_EQ(Queued(), std::vector<uint32_t>{8});
  EXPECT_EQ(View().strokes, 0);
  Write(60, 100, 160, 100);
  // The same gesture queues no backspace once another stroke is present.
  Write(150, 150, 60, 60);  // a second stroke is only a stroke
  EXPECT_EQ(View().strokes, 2);
  EXPECT_TRUE(Queued().empty());
}

TEST_F(BrushTest, AutoOkFiresASecondAfterTheLastStroke) {
  OptBrushPause(OPT_SET);
  int a = View().side;
  Write(30, 16 + a / 2.0, 24 + a - 6, 16 + a / 2.0);
  // The clock moves only by hand, so 999 ms must leave the stroke waiting and one more millisecond
  // must reach the deadline.
  HeadlessAdvanceClockMs(999);
  BrushToolIdle();
  EXPECT_EQ(View().strokes, 1);
  HeadlessAdvanceClockMs(1);
  BrushToolIdle();
  EXPECT_EQ(Queued(), std::vector<uint32_t>{0x4E00});
  EXPECT_EQ(View().pauseDeadline, 0);
}

TEST_F(BrushTest, TheNinetyNinthStrokeBeeps) {
  // The modulo keeps y between 40 and 89, inside the square, and the rightward direction avoids
  // the backspace gesture.
  for (int i = 0; i < RECOG_MAX_STROKES; i++) Write(40, 40 + i % 50, 100, 40 + i % 50);
  ASSERT_EQ(View().strokes, RECOG_MAX_STROKES);
  int beeps = HeadlessBeepCount();
  KivaroEvent down = Event(KV_EV_MOUSE_DOWN, 50, 50);
  DispatchKivaroEvent(&down, KV_VIEW_BRUSH);
  EXPECT_EQ(HeadlessBeepCount(), beeps + 1);
  // The refused press must not start tracking, or later drags would still feed a stroke.
  EXPECT_FALSE(MouseTrackerActive());
}

TEST_F(BrushTest, EscapeInTheOptionsPanelOnlyLeavesIt) {
  Click(View().options_);
  ASSERT_EQ(View().options, 1);
  // The first check box toggles "List characters to choose".
  KVRect list = {(double)View().side - 104, View().options_.y - 99, 15, 15};
  Click(list);
  EXPECT_EQ(OptBrushList(OPT_QUERY), 1);
  EXPECT_EQ(Key(27), KV_OK);
  EXPECT_EQ(View().options, 0);
  EXPECT_TRUE(BrushToolIsOpen());
  EXPECT_EQ(Key(27), KV_OK);
  EXPECT_FALSE(BrushToolIsOpen());
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The brush tool through the dispatch: the toolbar's command opens it, event
// records write strokes, the tick runs its idle step.
#include "strokebox/ch_brush.h"

#include <gtest/gtest.h>

#include "core/ch_opt.h"
#include "core/ch_time.h"
#include "shell/common/ch_dispatch.h"
#include "shell/headless/headless.h"
#include "strokebox/ch_recog.h"
#include "strokes/tests/cdl_fixture.h"
#include "windows/ch_chooser.h"
#include "windows/ch_event.h"
#include "windows/ch_track.h"

namespace {

// Drives the brush tool from end to end with synthetic events and a headless clock, pointer and
// window. Each test starts with a reset tool, an empty key queue, one stored character and an open
// window. A mouse-down goes through the dispatcher and starts tracking, the tracker takes the
// drags and the mouse-up, and typed characters are read back from the key queue. Tests advance
// time themselves and call the idle step by hand, so nothing depends on real time.
class BrushTest : public CdlTest {
 protected:
  void SetUp() override {
    CdlTest::SetUp();
    BrushToolResetForTest();
    KEQueueReset();
    HeadlessSetClockMs(1000000);
    // The pointer has to be placed before the command below, because the window's position is
    // taken from it as it opens.
    HeadlessSetMouse(300, 200);
    // A single horizontal stroke at mid-height, y 64 of 128, which a level stroke across the
    // middle of the writing area matches.
    Miaomiao *m = NewDesc(0x4E00);
    AddStroke(m, STYPE_H, {10, 64, 118, 64});
    Store(m);
    KivaroEvent e;
    KEInit(&e);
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
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value; the zeroed view is then what the caller sees. The view is a snapshot, so tests ask
    // again after each action.
    EXPECT_EQ(BrushToolGetView(&v), KV_OK);
    return v;
  }
  static KivaroEvent Event(int kind, double x, double y, uint32_t key = 0) {
    KivaroEvent e;
    KEInit(&e);
    KESetType(&e, kind);
    KESetXY(&e, x, y);
    KESetKey(&e, key);
    // The window is looked up at the moment of the call, so the tool must already be open.
    KESetOsWin(&e, BrushToolOsWin());
    return e;
  }
  // Keys go straight to the tool's handler, so the returned status tells whether the tool used the
  // key.
  static KVStatus Key(uint32_t key) {
    KivaroEvent e = Event(KV_EV_KEY, 0, 0, key);
    return BrushToolHandleEvent(&e);
  }
  // One stroke from (x0, y0) to (x1, y1) in ten drags.
  static void Write(double x0, double y0, double x1, double y1) {
    KivaroEvent down = Event(KV_EV_MOUSE_DOWN, x0, y0);
    DispatchKivaroEvent(&down, KV_VIEW_BRUSH);
    // Step 10 lands exactly on the end point, so the mouse-up adds no movement. From x 60 to 160
    // the drags fall at 70, 80 and so on to 160.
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
  // Reading empties the queue, so a second call reports only what was typed since the first.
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
  // The window opens a quarter of the 156 side left of and above the pointer: 300 - 39 = 261 and
  // 200 - 39 = 161.
  EXPECT_EQ(w->x, 300 - 156 / 4);
  EXPECT_EQ(w->y, 200 - 156 / 4);
  EXPECT_EQ(w->width, 290);
  EXPECT_EQ(w->height, 196);
  HeadlessResizeWindow(BrushToolOsWin(), 500, 300);
  BrushToolResized(BrushToolOsWin());
  BrushToolIdle();  // the size stood for a tick
  // Around the square writing side the window needs 134 in width and 40 in height. A size of 500
  // by 300 would leave 366 and 260; the side settles at their mean, 313, giving 447 by 353.
  EXPECT_EQ(w->width, 447);
  EXPECT_EQ(w->height, 353);
  EXPECT_EQ(View().side, 313);
}

TEST_F(BrushTest, StrokesAreCapturedAsUnitsAndOkTypesTheCharacter) {
  int a = View().side;
  // The writing area begins at x 24, y 16, so this stroke starts 64 left of it and ends 50 beyond
  // its right edge. The captured points are held to 0..128, and y becomes (a / 2) * 128 / a = 64.
  Write(-40, 16 + a / 2.0, 24 + a + 50, 16 + a / 2.0);  // past both edges
  const RecogStrokes *r = BrushToolStrokes();
  ASSERT_EQ(r->strokeCount, 1u);
  // The stored point count is fixed, whatever number of drags made the stroke.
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
  // The stroke is turned into key 8 at the mouse-up, without Return, and is not kept. Draining the
  // queue here lets the later emptiness check speak for the second stroke alone.
  EXPECT_EQ(Queued(), std::vector<uint32_t>{8});
  EXPECT_EQ(View().strokes, 0);
  Write(60, 100, 160, 100);
  Write(150, 150, 60, 60);  // a second stroke is only a stroke
  EXPECT_EQ(View().strokes, 2);
  EXPECT_TRUE(Queued().empty());
}

TEST_F(BrushTest, AutoOkFiresASecondAfterTheLastStroke) {
  OptBrushPause(OPT_SET);
  int a = View().side;
  Write(30, 16 + a / 2.0, 24 + a - 6, 16 + a / 2.0);
  // The clock stood still during the writing, so the wait counts from the stroke's end: nothing
  // happens at 999 ms, and the idle call at exactly 1000 ms accepts it.
  HeadlessAdvanceClockMs(999);
  BrushToolIdle();
  EXPECT_EQ(View().strokes, 1);
  HeadlessAdvanceClockMs(1);
  BrushToolIdle();
  EXPECT_EQ(Queued(), std::vector<uint32_t>{0x4E00});
  // Zero means no wait is pending, so later idle calls do not accept again.
  EXPECT_EQ(View().pauseDeadline, 0);
}

TEST_F(BrushTest, TheNinetyNinthStrokeBeeps) {
  // The strokes run left to right, so the first is not taken for a backspace; y cycles through
  // 40..89.
  for (int i = 0; i < RECOG_MAX_STROKES; i++) Write(40, 40 + i % 50, 100, 40 + i % 50);
  ASSERT_EQ(View().strokes, RECOG_MAX_STROKES);
  int beeps = HeadlessBeepCount();
  KivaroEvent down = Event(KV_EV_MOUSE_DOWN, 50, 50);
  DispatchKivaroEvent(&down, KV_VIEW_BRUSH);
  EXPECT_EQ(HeadlessBeepCount(), beeps + 1);
  // The refused mouse-down starts no tracking, so no mouse-up has to follow.
  EXPECT_FALSE(MouseTrackerActive());
}

TEST_F(BrushTest, EscapeInTheOptionsPanelOnlyLeavesIt) {
  Click(View().options_);
  ASSERT_EQ(View().options, 1);
  // The first check box toggles "List characters to choose".
  KVRect list = {(double)View().side - 104, View().options_.y - 99, 15, 15};
  Click(list);
  EXPECT_EQ(OptBrushList(OPT_QUERY), 1);
  // The same key has two levels: with the panel open it closes just the panel, and the next press
  // closes the tool. Both presses count as used.
  EXPECT_EQ(Key(27), KV_OK);
  EXPECT_EQ(View().options, 0);
  EXPECT_TRUE(BrushToolIsOpen());
  EXPECT_EQ(Key(27), KV_OK);
  EXPECT_FALSE(BrushToolIsOpen());
}

// A handful of characters described by straight strokes in the 128 box; each
// point list is x, y, x, y, ...
struct Shape {
  uint32_t zi;
  // Stroke type and points, in writing order; a type with a corner has three points, such as 24,30
  // to 104,30 to 104,100.
  std::vector<std::pair<uint16_t, std::vector<int>>> strokes;
};
const Shape kShapes[] = {
    {0x4E28, {{STYPE_S, {64, 10, 64, 118}}}},                                          // 丨
    {0x5341, {{STYPE_H, {10, 54, 118, 54}}, {STYPE_S, {64, 14, 64, 116}}}},           // 十
    {0x516B, {{STYPE_P, {50, 24, 14, 108}}, {STYPE_N, {78, 24, 118, 108}}}},          // 八
    {0x4EBA, {{STYPE_P, {64, 8, 12, 118}}, {STYPE_N, {62, 44, 120, 118}}}},           // 人
    {0x4E8C, {{STYPE_H, {26, 36, 102, 36}}, {STYPE_H, {10, 100, 118, 100}}}},         // 二
    {0x4E09, {{STYPE_H, {20, 18, 108, 18}}, {STYPE_H, {30, 64, 98, 64}}, {STYPE_H, {10, 112, 118, 112}}}},
    {0x53E3, {{STYPE_S, {24, 30, 24, 100}}, {STYPE_HZ, {24, 30, 104, 30, 104, 100}},
              {STYPE_H, {24, 100, 104, 100}}}},                                       // 口
    {0x56D7, {{STYPE_S, {6, 6, 6, 122}}, {STYPE_HZ, {6, 6, 122, 6, 122, 122}},
              {STYPE_H, {6, 122, 122, 122}}}},                                        // 囗
    {0x65E5, {{STYPE_S, {34, 8, 34, 120}}, {STYPE_HZ, {34, 8, 94, 8, 94, 120}},
              {STYPE_H, {34, 62, 94, 62}}, {STYPE_H, {34, 120, 94, 120}}}},           // 日
    {0x66F0, {{STYPE_S, {12, 24, 12, 104}}, {STYPE_HZ, {12, 24, 116, 24, 116, 104}},
              {STYPE_H, {12, 62, 80, 62}}, {STYPE_H, {12, 104, 116, 104}}}},          // 曰
    {0x5344, {{STYPE_S, {44, 10, 44, 116}}, {STYPE_S, {84, 10, 84, 116}},
              {STYPE_H, {24, 48, 104, 48}}}},                                         // 卄
    {0x8279, {{STYPE_H, {8, 40, 120, 40}}, {STYPE_S, {40, 14, 40, 70}},
              {STYPE_S, {88, 14, 88, 70}}}},                                          // 艹
};

// Adds the table's characters to the store and turns the brush options off, so a test switches on
// just what it examines.
class BrushRecogTest : public BrushTest {
 protected:
  void SetUp() override {
    BrushTest::SetUp();
    for (const Shape &sh : kShapes) {
      Miaomiao *m = NewDesc(sh.zi);
      for (const auto &st : sh.strokes) {
        Noodle *n = AddStroke(m, st.first, {});
        // The flat list is split into pairs: element i belongs to point i / 2, with i % 2 choosing
        // x or y. Element 5 of a corner stroke is the y of its third point.
        for (size_t i = 0; i < st.second.size(); i++) n->points[i / 2][i % 2] = (uint8_t)st.second[i];
      }
      Store(m);
    }
    OptBrushIgnore(OPT_CLEAR);
    OptBrushList(OPT_CLEAR);
    OptBrushAuto(OPT_CLEAR);
  }
  void TearDown() override {
    OptBrushIgnore(OPT_CLEAR);
    OptBrushList(OPT_CLEAR);
    RecogSetCandidateSource(nullptr);
    ChooserHandleEvent(nullptr, 0);
    BrushTest::TearDown();
  }
  // Writes points given in 0..128 units through the writing area, ten drags
  // a segment.
  static void WriteUnits(const std::vector<int> &xy, double scaleX = 1, double scaleY = 1,
                         double shiftX = 0) {
    double a = View().side;
    // Scaling is about the area's left and top edges and the shift is added afterwards in units,
    // so narrowing a shape also moves it left. With side 156, unit 64 unscaled lies at 24 + 78 =
    // 102.
    auto px = [&](size_t i) { return 24 + (xy[2 * i] * scaleX + shiftX) * a / 128; };
    auto py = [&](size_t i) { return 16 + xy[2 * i + 1] * scaleY * a / 128; };
    KivaroEvent down = Event(KV_EV_MOUSE_DOWN, px(0), py(0));
    DispatchKivaroEvent(&down, KV_VIEW_BRUSH);
    for (size_t k = 1; k < xy.size() / 2; k++)
      for (int i = 1; i <= 10; i++) {
        // Each segment starts where the previous one ended, and its tenth drag falls on the corner
        // itself, so corners are not cut.
        KivaroEvent drag = Event(KV_EV_MOUSE_DRAGGED, px(k - 1) + (px(k) - px(k - 1)) * i / 10,
                                 py(k - 1) + (py(k) - py(k - 1)) * i / 10);
        MouseTrackerDispatch(&drag);
      }
    KivaroEvent up = Event(KV_EV_MOUSE_UP, px(xy.size() / 2 - 1), py(xy.size() / 2 - 1));
    MouseTrackerDispatch(&up);
  }
  // A code outside the table yields the first shape, so callers pass listed codes.
  static const Shape &ShapeOf(uint32_t zi) {
    for (const Shape &sh : kShapes)
      if (sh.zi == zi) return sh;
    return kShapes[0];
  }
  static std::vector<uint32_t> Recognised() {
    // Return counts as used whenever something is written, even if recognition then beeps and
    // types nothing.
    EXPECT_EQ(Key(13), KV_OK);
    return Queued();
  }
};

TEST_F(BrushRecogTest, EveryCharacterWrittenFromItsOwnStrokesIsItself) {
  // Several entries share their stroke types in the same order, such as 八 with 人, or 口 with 囗, so
  // the points must decide between them.
  for (const Shape &sh : kShapes) {
    for (const auto &st : sh.strokes) WriteUnits(st.second);
    EXPECT_EQ(Recognised(), std::vector<uint32_t>{sh.zi}) << std::hex << sh.zi;
    EXPECT_EQ(BrushLastChar(), sh.zi);
  }
  // A slanted vertical stroke far taller than wide is set upright: 丨.
  WriteUnits({60, 20, 66, 110});
  // The stroke drifts 6 units sideways over a height of 90.
  EXPECT_EQ(Recognised(), std::vector<uint32_t>{0x4E28});
}

TEST_F(BrushRecogTest, ExchangesFollowTheWritingsShape) {
  // The same box written near the left edge is 囗, further right 口.
  for (double shift : {-20.0, 10.0}) {
    // The size stays 80 by 70 units and only the place changes: the left edge lies at 24 - 20 = 4
    // or at 24 + 10 = 34.
    for (const auto &st : ShapeOf(0x53E3).strokes) WriteUnits(st.second, 1, 1, shift);
    EXPECT_EQ(Recognised(), std::vector<uint32_t>{shift < 0 ? 0x56D7u : 0x53E3u}) << shift;
  }
  // 卄 and 艹 by the writing's proportions; 曰 written upright is 日.
  const struct {
    uint32_t written;
    double sx, sy;
    uint32_t want;
  } cases[] = {{0x8279, 0.3, 1.0, 0x5344}, {0x5344, 1.0, 0.5, 0x8279}, {0x66F0, 0.5, 1.0, 0x65E5},
               {0x66F0, 1.0, 0.6, 0x66F0}};
  // 艹 at 0.3 width measures 33.6 by 56 and becomes 卄; 卄 at half height measures 80 by 53 and
  // becomes 艹. 曰 at half width is 52 by 80, hence 日, while at 0.6 height it is 104 by 48 and stays
  // 曰.
  for (const auto &c : cases) {
    for (const auto &st : ShapeOf(c.written).strokes) WriteUnits(st.second, c.sx, c.sy);
    EXPECT_EQ(Recognised(), std::vector<uint32_t>{c.want}) << std::hex << c.written;
  }
}

TEST_F(BrushRecogTest, AnotherStrokeOrderIsFoundAndAScribbleBeeps) {
  const Shape &ba = ShapeOf(0x516B);
  WriteUnits(ba.strokes[1].second);  // the right stroke first: paired by shape and place
  WriteUnits(ba.strokes[0].second);
  EXPECT_EQ(Recognised(), std::vector<uint32_t>{0x516B});
  // A scribble far from every two-stroke character beeps and types nothing.
  int beeps = HeadlessBeepCount();
  WriteUnits({120, 120, 126, 8, 2, 126, 126, 60});
  WriteUnits({4, 4, 60, 4, 8, 8});
  EXPECT_TRUE(Recognised().empty());
  // The count was taken before the writing, so the one beep comes from recognition and not from
  // the strokes.
  EXPECT_EQ(HeadlessBeepCount(), beeps + 1);
  // The reversed order must still be recognised with this option set.
  OptBrushIgnore(OPT_SET);
  WriteUnits(ba.strokes[1].second);
  WriteUnits(ba.strokes[0].second);
  EXPECT_EQ(Recognised(), std::vector<uint32_t>{0x516B});
}

// A candidate source fills at most `room` entries and returns how many it wrote.
size_t Undescribed(int, uint32_t *out, size_t room) {
  if (room) out[0] = 0x4E01;  // listed, but the store has no description of it
  return room ? 1 : 0;
}

TEST_F(BrushRecogTest, ListModeTypesTheChosenCandidateOrBeeps) {
  OptBrushList(OPT_SET);
  for (const auto &st : ShapeOf(0x5341).strokes) WriteUnits(st.second);
  // In list mode Return opens the chooser instead of typing, so the queue stays empty until a
  // candidate is taken.
  EXPECT_TRUE(Recognised().empty());
  ASSERT_TRUE(ChooserIsOpen());
  ChooserState *chooser = ChooserCurrent();
  ASSERT_NE(chooser, nullptr);
  ASSERT_FALSE(chooser->chars.empty());
  EXPECT_LE(chooser->chars.size(), (size_t)RECOG_LIST_MAX);
  EXPECT_EQ(chooser->chars[0], 0x5341u);
  // Cleared so that the check below proves the choice itself records the character.
  BrushSetLastChar(0);
  ChooserKeyCore(KV_KEY_RETURN);
  EXPECT_FALSE(ChooserIsOpen());
  EXPECT_EQ(Queued(), std::vector<uint32_t>{0x5341});
  EXPECT_EQ(BrushLastChar(), 0x5341u);

  // The list option is still set, but with no usable candidate the chooser stays closed and a beep
  // answers.
  RecogSetCandidateSource(Undescribed);
  int beeps = HeadlessBeepCount();
  for (const auto &st : ShapeOf(0x5341).strokes) WriteUnits(st.second);
  EXPECT_TRUE(Recognised().empty());
  EXPECT_FALSE(ChooserIsOpen());
  EXPECT_EQ(HeadlessBeepCount(), beeps + 1);
}

}  // namespace

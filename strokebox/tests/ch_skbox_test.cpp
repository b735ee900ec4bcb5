// SPDX-License-Identifier: GPL-3.0-or-later
// The Stroking Box through the dispatch: event records into the window's
// handler, the drawing into the headless window's surface, and the box's
// one-shot timer fired on an injected clock.
#include "strokebox/ch_skbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ch_color.h"
#include "core/ch_time.h"
#include "shell/common/ch_dispatch.h"
#include "strokes/tests/cdl_fixture.h"
#include "strokes/tests/skbox_paint.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_disco.h"
#include "windows/ch_event.h"
#include "windows/ch_qiang.h"
#include "windows/ch_track.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace {

constexpr uint32_t kShi = 0x5341;  // 十: a horizontal, then a vertical

// Adds 十 to the store, starts the clock at a known time and draws black on white, so that ink can
// be counted. Key calls the box's handler directly. Press goes through the dispatch, while Drag
// and Release go to the mouse tracker that a press in the box starts. The canvas is brought up to
// date when a test calls Paint or Tick.
class SkBoxTest : public CdlTest {
 protected:
  void SetUp() override {
    CdlTest::SetUp();
    SkBoxResetForTest();
    HeadlessSetClockMs(1000000);
    *ColorGetStroke() = 0x000000;
    *ColorGetStrokeBG() = 0xFFFFFF;
    Miaomiao *m = NewDesc(kShi);
    AddStroke(m, STYPE_H, {10, 60, 118, 60});
    AddStroke(m, STYPE_S, {64, 10, 64, 118});
    Store(m);
  }
  void TearDown() override {
    SkBoxResetForTest();
    CdlTest::TearDown();
  }
  static SkBoxView View() {
    SkBoxView v{};
    EXPECT_EQ(SkBoxGetView(&v), KV_OK);
    return v;
  }
  // What the shell does with an invalidated box: its draw callback.
  static void Paint() { SkBoxPaintHeadless(); }
  // Counts the canvas pixels with any alpha or, when a colour is given, those that equal it
  // exactly, alpha in the top byte.
  static long CanvasInk(uint32_t *only = nullptr) {
    long ink = 0;
    int side = View().bitmapSide;
    for (int y = 0; y < side; y++)
      for (int x = 0; x < side; x++) {
        uint32_t p = SkBoxCanvasPixel(x, y);
        if (p >> 24 && (!only || p == *only)) ink++;
      }
    return ink;
  }
  static KVStatus Key(uint32_t key) {
    KivaroEvent e;
    KEInit(&e);
    KESetType(&e, KV_EV_KEY);
    KESetKey(&e, key);
    KESetOsWin(&e, SkBoxOsWin());
    return SkBoxHandleEvent(&e);
  }
  static KivaroEvent Mouse(int kind, double x, double y, int shift = 0) {
    KivaroEvent e;
    KEInit(&e);
    KESetType(&e, kind);
    KESetXY(&e, x, y);
    KESetShift(&e, shift);
    KESetOsWin(&e, SkBoxOsWin());
    return e;
  }
  static void Press(double x, double y) {
    KivaroEvent e = Mouse(KV_EV_MOUSE_DOWN, x, y);
    DispatchKivaroEvent(&e, KV_VIEW_SKBOX);
  }
  static void Drag(double x, double y) {
    KivaroEvent e = Mouse(KV_EV_MOUSE_DRAGGED, x, y);
    MouseTrackerDispatch(&e);
  }
  static void Release(double x, double y) {
    KivaroEvent e = Mouse(KV_EV_MOUSE_UP, x, y);
    MouseTrackerDispatch(&e);
  }
  static std::string Counter() {
    char text[120];
    SkBoxCounterText(text, sizeof text);
    return std::string(text).substr(0, 5);
  }
  // Moves the clock on and fires the armed timer, then draws as the shell
  // would.  The delay the timer was armed with.
  static uint64_t Tick(uint64_t ms) {
    // The delay is read before the timer fires, because firing may arm it anew with another delay.
    OsWin win;
    uint64_t delay = 0;
    EXPECT_TRUE(HeadlessSkboxTimer(&win, &delay));
    HeadlessAdvanceClockMs(ms);
    HeadlessFireSkboxTimer();
    Paint();
    return delay;
  }
};

// Space in a character's entry window opens the box on that character.
TEST_F(SkBoxTest, SpaceInACharacterEntryWindowOpensTheBox) {
  UUInstallFillers();
  Wenjian *entry = UUOpen(nullptr, UU_ROW_CHOOSE, UK_ZI_ENTRY, "\xE5\x8D\x81", nullptr);
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(UUGetKind(entry), (uint32_t)UK_ZI_ENTRY);
  Vindo *v = WjVindo(entry);
  ASSERT_NE(v, nullptr);
  VVSetCurrent(v);
  EXPECT_FALSE(SkBoxIsOpen());
  KivaroEvent e;
  KEInit(&e);
  KESetType(&e, KV_EV_KEY);
  KESetKey(&e, ' ');
  // The event names the entry window's OS window and goes in as KV_VIEW_QIANG, so the key reaches
  // the box by way of the entry window.
  KESetOsWin(&e, QiangOsWin(VVQiang(v)));
  DispatchKivaroEvent(&e, KV_VIEW_QIANG);
  ASSERT_TRUE(SkBoxIsOpen());
  EXPECT_EQ(HeadlessWindowGet(SkBoxOsWin())->title, "Stroking Box: \xE5\x8D\x81 - Kivaro");
}

TEST_F(SkBoxTest, TheStrokeButtonOpensTheBoxWithItsLayout) {
  UUInstallFillers();
  EXPECT_EQ(UUDoCommand(nullptr, nullptr, "stroke \xE5\x8D\x81", 0, 1), KV_OK);
  ASSERT_TRUE(SkBoxIsOpen());
  const HeadlessWindow *w = HeadlessWindowGet(SkBoxOsWin());
  EXPECT_EQ(w->title, "Stroking Box: \xE5\x8D\x81 - Kivaro");
  EXPECT_EQ(w->width, 612);
  EXPECT_EQ(w->height, 419);
  // The sizes hang together: the margin is a tenth of the 405 area, the character takes 405 - 2 *
  // 40.5 = 324, and the bitmap is 6 smaller than the area.
  SkBoxView v = View();
  EXPECT_DOUBLE_EQ(v.areaSide, 405);
  EXPECT_DOUBLE_EQ(v.margin, 40.5);
  EXPECT_DOUBLE_EQ(v.charSize, 324);
  EXPECT_EQ(v.bitmapSide, 399);
  EXPECT_DOUBLE_EQ(v.controlX, 419);
  EXPECT_EQ(v.strokes, 2);
  EXPECT_EQ(Counter(), " 2/2 ");
  // Control-W in the box (its close command) closes it.
  EXPECT_EQ(Key(KVCmd(13)), KV_OK);
  EXPECT_FALSE(SkBoxIsOpen());
  EXPECT_FALSE(HeadlessWindowGet(w->osWin)->visible);
}

TEST_F(SkBoxTest, NextBackAndCloseByKeys) {
  SkBoxOpen(kShi, 0);
  Paint();
  // Opening shows the whole character, 2/2. Next from there wraps to 0/2, and Back from 0/2 wraps
  // to the whole again.
  EXPECT_EQ(Key('n'), KV_OK);
  EXPECT_EQ(Counter(), " 0/2 ");
  EXPECT_EQ(Key('N'), KV_OK);
  EXPECT_EQ(Counter(), " 1/2 ");
  EXPECT_EQ(Key('b'), KV_OK);  // back from the first stroke: none
  EXPECT_EQ(Counter(), " 0/2 ");
  EXPECT_EQ(Key('b'), KV_OK);
  EXPECT_EQ(Counter(), " 2/2 ");
  EXPECT_EQ(Key('a'), KV_OK);
  EXPECT_TRUE(View().animating);
  EXPECT_EQ(Key('z'), KV_NOT_OK);
  // Escape while a button still shows pressed closes the box.
  EXPECT_EQ(Key('c'), KV_OK);
  EXPECT_EQ(Counter(), " 0/2 ");
  EXPECT_EQ(Key(27), KV_OK);
  EXPECT_FALSE(SkBoxIsOpen());
  EXPECT_EQ(SkBoxHandleEvent(nullptr), KV_NOT_OK);
}

TEST_F(SkBoxTest, MissingComponentWarnsAndAnUndescribedCharacterKeepsTheShownOne) {
  Miaomiao *m = NewDesc(0x6797);
  // The test stores no U+6728 in variant 2, so the description cannot be compiled and the box must
  // stay closed.
  AddComp(m, 0x6728, 2, 0, 0, 64, 128);
  Store(m);
  SkBoxOpen(0x6797, 0);
  EXPECT_FALSE(SkBoxIsOpen());
  EXPECT_EQ(HeadlessShowPendingReports(),
            std::vector<std::string>{
                "Unable to compile CDL description (undefined component or variant?)|uni='6728' "
                "variant='2' "});
  SkBoxOpen(kShi, 0);
  // Now that the box is open, neither failure may replace the shown character or close the box.
  SkBoxOpen(0x4E01, 0);  // no description
  SkBoxOpen(0x6797, 0);  // a missing component
  ASSERT_TRUE(SkBoxIsOpen());
  EXPECT_EQ(View().zi, kShi);
  Paint();  // the state is whole: drawing still finds it
  EXPECT_GT(CanvasInk(), 0);
}

TEST_F(SkBoxTest, SpeedZeroFillsAnEighthEvery110MsWithAPauseBetweenStrokes) {
  OptStrokePlain(OPT_SET);
  SetStrokeSpeed(0);
  SkBoxOpen(kShi, 0);
  Paint();
  EXPECT_EQ(Key(13), KV_OK);  // from the whole character: the first stroke again
  Paint();
  SkBoxView v = View();
  ASSERT_EQ(v.current, 0);
  // A step is an eighth of the stroke plus one pixel: 1000 pixels give 126, so seven steps reach
  // 882 and the eighth is cut off at 1000. The Paint above did the first.
  long p = v.pixels, step = p / 8 + 1;
  ASSERT_GT(p, 100);
  EXPECT_EQ(CanvasInk(), step);
  long painted = step;
  while (painted < p) {
    EXPECT_EQ(Tick(110), 110u);
    painted = std::min(p, painted + step);
    ASSERT_EQ(CanvasInk(), painted);
  }
  EXPECT_FALSE(View().filling);
  // The pause before the next stroke.
  OsWin win;
  uint64_t delay = 0;
  ASSERT_TRUE(HeadlessSkboxTimer(&win, &delay));
  EXPECT_EQ(delay, 1500u);
  // This is one millisecond short of the pause. The early firing must leave the timer armed, for
  // the Tick below expects it and supplies the missing millisecond.
  HeadlessAdvanceClockMs(1499);
  HeadlessFireSkboxTimer();  // early: nothing moves
  Paint();
  EXPECT_EQ(View().current, 0);
  Tick(1);
  v = View();
  EXPECT_EQ(v.current, 1);
  // The finished first stroke keeps its p pixels, and the second already shows its own first step.
  EXPECT_EQ(CanvasInk(), p + v.pixels / 8 + 1);
}

TEST_F(SkBoxTest, SpeedTenShowsAllAndLoopRestartsOnAClearedCanvas) {
  OptStrokePlain(OPT_SET);
  SkBoxOpen(kShi, 0);
  Paint();
  long whole = CanvasInk();
  EXPECT_EQ(Key('n'), KV_OK);
  Paint();
  EXPECT_EQ(CanvasInk(), 0);
  EXPECT_EQ(SkBoxCommand(nullptr, 1010), KV_OK);
  EXPECT_EQ(Key('a'), KV_OK);
  Paint();
  EXPECT_EQ(View().current, 1);
  EXPECT_EQ(CanvasInk(), whole);

  SkBoxCommand(nullptr, 1009);  // speed byte 1: 1 ms steps, 15 ms pauses
  OptStrokeLoop(OPT_SET);
  Key('a');  // from the last stroke: starts again with the first
  Paint();
  // A tick of 15 ms is enough for a step or a pause, and eight steps and a pause fit well within
  // 40. The limit keeps a stalled animation from looping for ever.
  for (int i = 0; i < 40 && View().current == 0; i++) Tick(15);
  ASSERT_EQ(View().current, 1);
  for (int i = 0; i < 40 && View().current == 1; i++) Tick(15);
  SkBoxView v = View();
  ASSERT_EQ(v.current, 0);
  EXPECT_TRUE(v.animating);
  EXPECT_EQ(CanvasInk(), v.painted);  // the second stroke's pixels are gone
}

TEST_F(SkBoxTest, RedRadicalPaintsOnlyTheMarkedStrokes) {
  Miaomiao *m = NewDesc(0x4E0B);
  AddStroke(m, STYPE_H, {10, 20, 118, 20});
  AddStroke(m, STYPE_S, {64, 20, 64, 118});
  // radicalCount counts bytes, not radicals: the three bytes here name one radical and one stroke.
  m->radicalCount = 3;
  m->radical = static_cast<uint8_t *>(MemAlloc(3));
  m->radical[0] = 252, m->radical[1] = 1, m->radical[2] = 1;  // stroke 1 belongs to radical 1
  Store(m);
  OptStrokePlain(OPT_SET);
  OptStrokeRedRadical(OPT_SET);
  SkBoxOpen(0x4E0B, 0);
  Paint();
  uint32_t red = 0xFFA02424, black = 0xFF000000;
  long reds = CanvasInk(&red), blacks = CanvasInk(&black);
  EXPECT_GT(reds, 100);
  EXPECT_GT(blacks, 100);
  EXPECT_EQ(reds + blacks, CanvasInk());
  // The horizontal runs across the top: red there, black below.
  int row = 9 + (int)(40.5 - 3 + 20 * 324 / 128.0) - 9;
  // The row works out as 88: 37.5 + 20 * 324 / 128 is 88.1, and the two nines cancel. For the
  // vertical below, the column is 37.5 + 162, cut to 199.
  EXPECT_EQ(SkBoxCanvasPixel(100, row), red);
  EXPECT_EQ(SkBoxCanvasPixel((int)(37.5 + 64 * 324 / 128.0), 300), black);
  OptStrokeRedRadical(OPT_CLEAR);
  Paint();
  EXPECT_EQ(CanvasInk(&red), 0);
}

TEST_F(SkBoxTest, RedRadicalFindsTheRadicalsStrokesWithoutASelection) {
  // Radical 7 (二) named without a selection: its first and last horizontals.
  Miaomiao *m = NewDesc(0xE102);
  AddStroke(m, STYPE_H, {10, 20, 118, 20});
  AddStroke(m, STYPE_S, {40, 30, 40, 90});
  AddStroke(m, STYPE_S, {88, 30, 88, 90});
  AddStroke(m, STYPE_H, {10, 110, 118, 110});
  m->radicalCount = 2;
  m->radical = static_cast<uint8_t *>(MemAlloc(2));
  // These two bytes name no strokes, so the box has to find them itself: the two horizontals turn
  // red and the verticals between them stay black.
  m->radical[0] = 252, m->radical[1] = 7;
  Store(m);
  OptStrokePlain(OPT_SET);
  OptStrokeRedRadical(OPT_SET);
  SkBoxOpen(0xE102, 0);
  Paint();
  uint32_t red = 0xFFA02424, black = 0xFF000000;
  // Maps description units to canvas rows: 20 gives 88, 60 gives 189 and 110 gives 315.
  auto y = [](int units) { return 9 + (int)(40.5 - 3 + units * 324 / 128.0) - 9; };
  auto x = [](int units) { return (int)(37.5 + units * 324 / 128.0); };
  // Column 100 lies at about unit 25, on the horizontals but clear of the verticals at 40 and 88.
  EXPECT_EQ(SkBoxCanvasPixel(100, y(20)), red);
  EXPECT_EQ(SkBoxCanvasPixel(100, y(110)), red);
  EXPECT_EQ(SkBoxCanvasPixel(x(40), y(60)), black);
  EXPECT_EQ(SkBoxCanvasPixel(x(88), y(60)), black);
  OptStrokeRedRadical(OPT_CLEAR);
}

TEST_F(SkBoxTest, AStrokeInALargeWindowIsPaintedToItsLastPixel) {
  SkBoxOpen(kShi, 0);
  HeadlessResizeWindow(SkBoxOsWin(), 2400, 2000);
  SkBoxResized(SkBoxOsWin());
  SkBoxCommand(nullptr, 1010);
  Key('n');
  Key('n');  // the first stroke alone, filled at once
  Paint();
  SkBoxView v = View();
  EXPECT_GT(v.bitmapSide, 1900);
  EXPECT_GT(v.pixels, 20000);
  // The stroke's pixel count, the painted count and the ink on the canvas must agree; a fill that
  // stopped short on a large stroke would fail here.
  EXPECT_EQ(v.painted, v.pixels);
  EXPECT_EQ(CanvasInk(), v.pixels);
}

TEST_F(SkBoxTest, ThicknessArrowsRepeatWhileHeld) {
  OptStrokePlain(OPT_SET);
  SetStrokeThickness(0);
  SkBoxOpen(kShi, 0);
  double x0 = View().controlX;
  Press(x0 + 110, 170);  // thinner at 0: inactive
  EXPECT_FALSE(MouseTrackerActive());
  EXPECT_EQ(GetStrokeThickness(), 0);
  Press(x0 + 110, 140);
  Release(x0 + 110, 140);
  EXPECT_EQ(GetStrokeThickness(), 1);

  SkBoxCommand(nullptr, 80);  // the Song brush
  int start = View().songThickness[0];
  Press(x0 + 150, 140);  // first member up
  EXPECT_EQ(View().songThickness[0], start + 1);
  const struct {
    uint64_t ms;
    int more;
  } steps[] = {{499, 1}, {1, 2}, {124, 2}, {1, 3}, {125, 4}};
  // The ms values add up to 499, 500, 624, 625 and 750, while more is the total since the start.
  // So the first repeat comes after 500 ms and the later ones 125 ms apart.
  for (const auto &s : steps) {
    HeadlessAdvanceClockMs(s.ms);
    HeadlessFireSkboxTimer();
    EXPECT_EQ(View().songThickness[0], start + s.more) << s.ms;
  }
  Drag(x0 + 300, 300);  // off the arrow: no change
  // This would be time enough for further steps if the mouse were still on the arrow.
  HeadlessAdvanceClockMs(500);
  HeadlessFireSkboxTimer();
  EXPECT_EQ(View().songThickness[0], start + 4);
  Release(x0 + 300, 300);
  EXPECT_FALSE(MouseTrackerActive());
}

TEST_F(SkBoxTest, WritingRunsAlongTheEdgesAndAFullPathIsResampled) {
  SkBoxOpen(kShi, 0);
  Press(100, 100);
  Drag(-50, 1000);
  Release(2000, -5);
  ASSERT_EQ(SkBoxPathCount(), 1);
  float x[300], y[300];
  // Press, drag and release give a point each. Points are kept as fractions of the area, and one
  // outside it moves to the nearest edge: (-50, 1000) becomes (0, 1) and (2000, -5) becomes (1,
  // 0).
  ASSERT_EQ(SkBoxPathPoints(0, x, y, 300), 3);
  EXPECT_FLOAT_EQ(x[1], 0);
  EXPECT_FLOAT_EQ(y[1], 1);
  EXPECT_FLOAT_EQ(x[2], 1);
  EXPECT_FLOAT_EQ(y[2], 0);
  Press(10, 10);
  for (int i = 1; i < 300; i++) Drag(10 + i, 10);
  EXPECT_EQ(SkBoxPathPoints(1, x, y, 300), 300);
  Drag(400, 10);
  // The press and 299 drags filled the path with 300 points. The next drag has them resampled to
  // 150, and its own point makes 151.
  EXPECT_EQ(SkBoxPathPoints(1, x, y, 300), 151);
  Release(400, 10);
  Paint();
  EXPECT_EQ(Key(127), KV_OK);
  EXPECT_EQ(SkBoxPathCount(), 0);
}

TEST_F(SkBoxTest, PreferencesKeepTheOptionsSpeedAndFrame) {
  SkBoxBindPreferences();
  OptStrokeFade(OPT_SET);
  SetStrokeSpeed(3);
  SetStrokeSpeed(11);  // ignored
  EXPECT_EQ(GetStrokeSpeed(), 3);
  SkBoxOpen(kShi, 0);
  OsWinFrame f;
  ASSERT_EQ(SkBoxGetFrame(&f), KV_OK);
  EXPECT_EQ(f.width, 612);
  SkBoxClose();
  OsWinFrame far = {5000, 5000, 612, 419};
  SkBoxSetFrame(&far);  // off the screen: not taken
  // The frame can be read with the box closed, and x is still 50 because the far frame was
  // refused.
  ASSERT_EQ(SkBoxGetFrame(&f), KV_OK);
  EXPECT_EQ(f.x, 50);
}

}  // namespace

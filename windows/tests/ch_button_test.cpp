// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_button.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/ch_opt.h"
#include "windows/ch_show_line.h"
#include "windows/tests/surface_fixture.h"

namespace {

// Presses buttons and bare rectangles with made-up mouse events, draws buttons, bevels and check
// boxes on a test surface, and checks the callbacks, state, invalidations and pixels that result.
// A press goes to one of the track functions, which returns while the mouse is still down; the
// drags and the release are then fed in one by one. The callbacks get an Outcome as their data
// pointer and write what happened into it, so it has to live until the release. The drawing tests
// paint a known ground first and then compare single pixels or whole regions.
struct Outcome {
  int actions = 0;
  std::vector<int> either;  // the flag of each either-action
};

void CountAction(KivaroEvent *, void *data) { static_cast<Outcome *>(data)->actions++; }
void RecordEither(KivaroEvent *, int inside, void *data) {
  static_cast<Outcome *>(data)->either.push_back(inside);
}

class ButtonTest : public SurfaceTest {
 protected:
  // The base class goes first because ButtonInit is given disco_, which is not set up here.
  void SetUp() override {
    SurfaceTest::SetUp();
    ButtonInit(&button_, disco_);
    button_.rect = &rect_;
  }
  void TearDown() override {
    // Some tests switch to the flat look; the 3D look is put back here so that the next test
    // doesn't inherit theirs.
    OptThreeD(OPT_SET);
    SurfaceTest::TearDown();
  }
  // Covers x 20 to 79 and y 20 to 49, so a press at (30, 30) is inside while (150, 100) and (5, 5)
  // are outside.
  KVRect rect_ = {20, 20, 60, 30};
  KVButton button_;
};

// A press followed by drags to the given points and the release at the last.
struct PressPath {
  const char *name;
  std::vector<KVPoint> drags;  // the last one is also where the mouse goes up
  // Runs expected of a plain action; the either-action runs once on every path and gets
  // releasedInside as its flag.
  int actions;
  int releasedInside;
};

TEST_F(ButtonTest, ActionRunsOnlyWhenReleasedInside) {
  const PressPath paths[] = {
      {"release inside", {{40, 30}}, 1, 1},
      {"dragged out and released", {{150, 100}}, 0, 0},
      {"out and back in", {{150, 100}, {41, 31}}, 1, 1},
      {"out, in, out", {{150, 100}, {41, 31}, {5, 5}}, 0, 0},
  };
  for (const PressPath &p : paths) {
    // Each path runs once with the plain action and once with the either-action, on the same
    // button, so the first run must leave it released.
    for (int withEither = 0; withEither < 2; withEither++) {
      SCOPED_TRACE(std::string(p.name) + (withEither ? " (either)" : ""));
      Outcome out;
      // Starts at a value the button never gives it, so the 1 and the 0 checked below must both
      // have been written by the button.
      int mirror = -1;
      button_.mirror = &mirror;
      KivaroEvent down = MouseEvent(KV_EV_MOUSE_DOWN, osWin_, 30, 30);
      if (withEither)
        ButtonTrackWithData(&down, &button_, RecordEither, &out);
      else
        ButtonTrack(&down, &button_, CountAction, &out);
      EXPECT_EQ(button_.state, 1);
      EXPECT_EQ(mirror, 1);
      for (const KVPoint &pt : p.drags) Feed(KV_EV_MOUSE_DRAGGED, osWin_, pt.x, pt.y);
      const KVPoint &last = p.drags.back();
      Feed(KV_EV_MOUSE_UP, osWin_, last.x, last.y);
      EXPECT_EQ(button_.state, 0);
      EXPECT_EQ(mirror, 0);
      EXPECT_FALSE(MouseTrackerActive());
      if (withEither) {
        EXPECT_EQ(out.actions, 0);
        // One element even when the release is outside: {0} means called with 0, which differs
        // from an empty vector, not called at all.
        EXPECT_EQ(out.either, std::vector<int>{p.releasedInside});
      } else {
        EXPECT_EQ(out.actions, p.actions);
        EXPECT_TRUE(out.either.empty());
      }
    }
  }
}

TEST_F(ButtonTest, PressInvalidatesTheButtonAndTimerTicksChangeNothing) {
  // Drops the marks left from setting up, so that the single one counted below comes from the
  // press.
  HeadlessTakeInvalidations(osWin_);
  Outcome out;
  KivaroEvent down = MouseEvent(KV_EV_MOUSE_DOWN, osWin_, 30, 30);
  ButtonTrack(&down, &button_, CountAction, &out);
  std::vector<HeadlessRect> inv = HeadlessTakeInvalidations(osWin_);
  ASSERT_EQ(inv.size(), 1u);
  EXPECT_EQ(inv[0].x, rect_.x);
  EXPECT_EQ(inv[0].height, rect_.height);
  FeedTimer();
  Feed(KV_EV_MOUSE_DRAGGED, osWin_, 31, 31);  // still inside: no redraw
  EXPECT_TRUE(HeadlessTakeInvalidations(osWin_).empty());
  EXPECT_EQ(button_.state, 1);
}

TEST_F(ButtonTest, RectangleTrackerFollowsThePointer) {
  Outcome out;
  KivaroEvent down = MouseEvent(KV_EV_MOUSE_DOWN, osWin_, 12, 12);
  // The far edge is at 10 + 15 = 25, which is why the drag to (25, 25) below still counts as
  // inside.
  TrackRectWithCallback(&down, disco_, RecordEither, &out, 10, 10, 15, 15);
  EXPECT_EQ(TrackRectInside(), 1);
  Feed(KV_EV_MOUSE_DRAGGED, osWin_, 60, 60);
  EXPECT_EQ(TrackRectInside(), 0);
  Feed(KV_EV_MOUSE_DRAGGED, osWin_, 25, 25);  // edges belong to the rectangle
  EXPECT_EQ(TrackRectInside(), 1);
  Feed(KV_EV_MOUSE_UP, osWin_, 25, 25);
  EXPECT_EQ(out.either, std::vector<int>{1});

  Outcome plain;
  down = MouseEvent(KV_EV_MOUSE_DOWN, osWin_, 12, 12);
  TrackRect(&down, disco_, CountAction, &plain, 10, 10, 15, 15);
  Feed(KV_EV_MOUSE_DRAGGED, osWin_, 60, 60);
  Feed(KV_EV_MOUSE_UP, osWin_, 60, 60);
  EXPECT_EQ(plain.actions, 0);
}

TEST_F(ButtonTest, BevelShades) {
  struct Case {
    int pressed;
    uint32_t outerTopLeft, innerTopLeft, innerBottomRight, outerBottomRight;
  };
  // Pressing swaps opposite edges: the outer top left takes the shade of the inner bottom right
  // (0x808080), the inner top left that of the outer bottom right (0x000000), and the other way
  // round.
  const Case cases[] = {
      {0, 0xDFDFDF, 0xFFFFFF, 0x808080, 0x000000},
      {1, 0x808080, 0x000000, 0xDFDFDF, 0xFFFFFF},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pressed);
    Paint(0x123456);
    KVRect r = {10, 10, 20, 12};  // right 29, bottom 21
    ButtonDrawBevel(disco_, &r, c.pressed);
    // The outer ring is probed at x 10 and 29 and y 10 and 21, the inner ring one pixel further
    // in, at x 11 and 28 and y 20.
    EXPECT_EQ(Pixel(10, 15), Drawn(c.outerTopLeft));
    EXPECT_EQ(Pixel(20, 10), Drawn(c.outerTopLeft));
    EXPECT_EQ(Pixel(11, 15), Drawn(c.innerTopLeft));
    EXPECT_EQ(Pixel(20, 20), Drawn(c.innerBottomRight));
    EXPECT_EQ(Pixel(28, 15), Drawn(c.innerBottomRight));
    EXPECT_EQ(Pixel(20, 21), Drawn(c.outerBottomRight));
    // The top right corner pixel belongs to the right edge, not to the top one.
    EXPECT_EQ(Pixel(29, 10), Drawn(c.outerBottomRight));
    EXPECT_EQ(Pixel(15, 15), 0x123456u);  // the inside is left alone
  }
}

TEST_F(ButtonTest, CheckBoxTickOnlyWhenChecked) {
  for (int threeD = 0; threeD < 2; threeD++) {
    OptThreeD(threeD);
    for (int checked = 0; checked < 2; checked++) {
      SCOPED_TRACE(threeD * 10 + checked);
      Paint(0x123456);
      DrawCheckBox(disco_, checked, 40, 40);
      // The colours are read from the current text pair, so the test holds whatever that pair is.
      uint32_t fore = Drawn(ColorGetText()->fg), back = Drawn(ColorGetText()->bg);
      EXPECT_EQ(Pixel(40 + 10, 40 + 7), checked ? fore : back);
      EXPECT_EQ(Pixel(40 + 3, 40 + 9), checked ? fore : back);
      EXPECT_EQ(Pixel(40 + 7, 40 + 4), back);  // above the tick
    }
  }
}

TEST_F(ButtonTest, FlatPressedDefaultButtonIsTheUnpressedPictureInverted) {
  OptThreeD(OPT_CLEAR);
  button_.title = "OK";
  button_.isDefault = 1;
  int mirror = 0;
  button_.mirror = &mirror;

  // The expected picture is made by drawing the button unpressed and inverting its rectangle by
  // hand. The compared region starts 10 pixels outside the button, so an inversion that spills
  // over the edge is noticed too.
  Paint(0xFFFFFF);
  ButtonDraw(&button_);
  DiscoHighlightBars(disco_, &rect_);
  std::vector<uint32_t> expected = Region(10, 10, 80, 50);

  Paint(0xFFFFFF);
  // Sets the pressed state without a mouse; the mirror has to follow it just as it does when
  // tracking.
  ButtonState(&button_, OPT_SET);
  ButtonDraw(&button_);
  EXPECT_EQ(Region(10, 10, 80, 50), expected);
  EXPECT_EQ(button_.state, 1);
  EXPECT_EQ(mirror, 1);

  // A pressed title in the 3D look moves instead of inverting.
  OptThreeD(OPT_SET);
  Paint(0xFFFFFF);
  ButtonDraw(&button_);
  EXPECT_NE(Region(10, 10, 80, 50), expected);
}

struct Cell {
  double x, y;
};
void RecordCell(void *data, const MarkupDrawEvent *e) {
  // The recorder is told of other drawing as well; only cells carry the title's position wanted
  // here.
  if (e->what == MARKUP_DREW_CELL) static_cast<std::vector<Cell> *>(data)->push_back({e->x, e->y});
}

TEST_F(ButtonTest, TallButtonsCentreATitleOfAtMostSize28) {
  std::vector<Cell> cells;
  MarkupSetDrawRecorderForTest(RecordCell, &cells);
  button_.title = "OK";
  double titleY[2];
  // The title moves down by half the extra height, (40 - 34) / 2 = 3. Had its size grown with the
  // button, the shift would not be that half.
  const int heights[2] = {34, 40};
  for (int i = 0; i < 2; i++) {
    KVRect r = {20, 20, 60, static_cast<double>(heights[i])};
    button_.rect = &r;
    cells.clear();
    ButtonDraw(&button_);
    ASSERT_FALSE(cells.empty());
    titleY[i] = cells[0].y;
  }
  // The recorder holds a pointer to the local vector, so it is taken out before the test ends.
  MarkupSetDrawRecorderForTest(nullptr, nullptr);
  EXPECT_EQ(titleY[0], 20 + 2);
  EXPECT_EQ(titleY[1] - titleY[0], 3);
  EXPECT_EQ(disco_->rowhi, 38);  // the Disco's own row height is back

  // Pressed: one pixel right and down.
  KVRect r = {20, 20, 60, 34};
  button_.rect = &r;
  cells.clear();
  MarkupSetDrawRecorderForTest(RecordCell, &cells);
  ButtonDraw(&button_);
  // Copied out before the vector is cleared for the pressed drawing; at() throws if no cell was
  // recorded.
  Cell up = cells.at(0);
  cells.clear();
  ButtonState(&button_, OPT_SET);
  ButtonDraw(&button_);
  MarkupSetDrawRecorderForTest(nullptr, nullptr);
  EXPECT_EQ(cells.at(0).x - up.x, 1);
  EXPECT_EQ(cells.at(0).y - up.y, 1);
}

}  // namespace

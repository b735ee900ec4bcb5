// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_scroll.h"

#include <gtest/gtest.h>

#include <string>

#include "core/ch_color.h"
#include "windows/ch_la.h"
#include "windows/tests/show_fixture.h"

namespace {

// One sub-window of 10 text rows at row height 24, no pane: its bar runs
// from y 24 to 256 (the window's 272 less the grow box), a track of 200
// between the two 16-pixel arrows.
class ScrollBarTest : public ShowTest {
 protected:
  void SetUp() override {
    ShowTest::SetUp();
    v_ = Open(0, "text");
    Shape(v_, 400, 272, 1, false);
    ASSERT_EQ(VVTextRows(v_), 10);
    w_ = VVWenjian(v_);
    HeadlessSetClockMs(100000);
  }
  void TearDown() override {
    ScrollArrowsTogether(OPT_CLEAR);
    ShowTest::TearDown();
  }
  ScrollBar Bar() {
    ScrollBar b;
    ScrollBarGeometry(v_, &b);
    return b;
  }
  void Press(double y, int shift = 0) {
    ScrollBar b = Bar();
    KivaroEvent e = MouseEvent(KV_EV_MOUSE_DOWN, OsWinOf(v_), b.x + 8, y, shift);
    ScrollBarClick(v_, &e);
  }
  void Drag(double y) { Feed(KV_EV_MOUSE_DRAGGED, OsWinOf(v_), Bar().x + 8, y); }
  void Release(double y) { Feed(KV_EV_MOUSE_UP, OsWinOf(v_), Bar().x + 8, y); }
  uint64_t Top() { return LATopLineCompute(w_); }

  Vindo *v_ = nullptr;
  Wenjian *w_ = nullptr;
};

TEST_F(ScrollBarTest, ThumbByDisplayLines) {
  FillLines(v_, 100);
  ScrollBar b = Bar();
  EXPECT_EQ(b.top, 24);
  EXPECT_EQ(b.bottom, 256);
  EXPECT_TRUE(b.smallText);
  EXPECT_FALSE(b.allVisible);
  EXPECT_TRUE(b.hasThumb);
  EXPECT_EQ(b.thumbHeight, 19);  // 10 x 200 / 102
  EXPECT_EQ(b.thumbY, 24 + 16);
  EXPECT_EQ(b.troughY, 24 + 16);
  EXPECT_EQ(b.troughHeight, 200);
}

TEST_F(ScrollBarTest, TextThatFitsShowsNoThumbAndIgnoresTroughPresses) {
  FillLines(v_, 5);
  ScrollBar b = Bar();
  EXPECT_TRUE(b.allVisible);
  Draw(v_);
  int cx = static_cast<int>(b.x + 8);
  // The whole trough is pale: no thumb; the down arrow's triangle is dimmed.
  for (int y = static_cast<int>(b.troughY); y < b.troughY + b.troughHeight; y++)
    ASSERT_EQ(PixelOf(v_, cx, y), Drawn(*ColorGet3DPale())) << y;
  bool dimmedTriangle = false;
  for (int y = static_cast<int>(b.bottom - 16); y < b.bottom; y++)
    dimmedTriangle |= PixelOf(v_, cx, y) == Drawn(*ColorGet3DShadow());
  EXPECT_TRUE(dimmedTriangle);
  Press(b.troughY + 50);
  EXPECT_FALSE(MouseTrackerActive());
  EXPECT_EQ(Top(), 0u);
}

TEST_F(ScrollBarTest, HeldDownArrowRepeatsOnItsDeadlines) {
  FillLines(v_, 100);
  double arrow = Bar().bottom - 8;
  Press(arrow);
  EXPECT_EQ(Top(), 1u);  // one line at the press
  EXPECT_EQ(ScrollPressedArrow(v_), 2);
  struct Step {
    int ms;        // since the press
    int kind;      // timer or drag
    double y;      // of a drag
    uint64_t top;  // afterwards
  };
  const Step steps[] = {
      {499, KV_EV_TIMER, 0, 1},            // none before 500 ms
      {500, KV_EV_TIMER, 0, 2},            // then one
      {550, KV_EV_MOUSE_DRAGGED, arrow, 2},  // at most one per 100 ms
      {600, KV_EV_MOUSE_DRAGGED, arrow, 3},
      {700, KV_EV_MOUSE_DRAGGED, 100, 3},  // off the arrow: paused
      {800, KV_EV_TIMER, 0, 3},
      {900, KV_EV_MOUSE_DRAGGED, arrow, 4},  // back on: goes on
      {1000, KV_EV_TIMER, 0, 5},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.ms);
    HeadlessSetClockMs(100000 + s.ms);
    if (s.kind == KV_EV_TIMER)
      FeedTimer();
    else
      Drag(s.y);
    EXPECT_EQ(Top(), s.top);
  }
  Release(arrow);
  EXPECT_EQ(ScrollPressedArrow(v_), 0);
  EXPECT_FALSE(MouseTrackerActive());
}

TEST_F(ScrollBarTest, ThumbDraggedToTheEndShowsTheTextsEnd) {
  FillLines(v_, 100);
  ScrollBar b = Bar();
  Press(b.thumbY + 5);
  ASSERT_TRUE(MouseTrackerActive());
  Drag(b.thumbY + 60);  // part way: somewhere in the middle
  EXPECT_GT(Top(), 10u);
  EXPECT_LT(Top(), 90u);
  Drag(1000);
  Release(1000);
  // The last line stands in the last row but one, the row after it is empty.
  EXPECT_EQ(Top(), 91u);
  EXPECT_GE(LAGet(w_, 8), 0);
  EXPECT_EQ(LAGet(w_, 9), -1);

  Press(Bar().thumbY + 5);
  Drag(0);
  Release(0);
  EXPECT_EQ(Top(), 0u);
}

TEST_F(ScrollBarTest, TroughPressPagesAndShiftClickPutsArrowsTogether) {
  FillLines(v_, 100);
  ScrollBar b = Bar();
  Press(b.thumbY + b.thumbHeight + 30);
  EXPECT_EQ(Top(), 9u);  // a page is the rows less one
  HeadlessSetClockMs(100000 + 749);
  FeedTimer();
  EXPECT_EQ(Top(), 9u);
  HeadlessSetClockMs(100000 + 750);
  FeedTimer();
  EXPECT_EQ(Top(), 18u);
  Release(200);

  Press(b.bottom - 8, 1);
  EXPECT_FALSE(MouseTrackerActive());
  EXPECT_TRUE(ScrollArrowsTogether(OPT_QUERY));
  ScrollBar together = Bar();
  EXPECT_EQ(together.troughY, together.top);
  Press(together.bottom - 24);  // the up arrow now sits above the down arrow
  EXPECT_EQ(Top(), 17u);
  Release(together.bottom - 24);
}

TEST_F(ScrollBarTest, WheelStepsAreLimitedToTheRowsLessOne) {
  FillLines(v_, 100);
  ScrollWheel(v_, 50);
  EXPECT_EQ(Top(), 9u);
  ScrollWheel(v_, -3);
  EXPECT_EQ(Top(), 6u);
  ScrollWheel(v_, 0);  // 0 means one line down
  EXPECT_EQ(Top(), 7u);
}

TEST_F(ScrollBarTest, LargeTextThumbFollowsByteOffsets) {
  std::string line(99, 'x');
  std::string text;
  for (int i = 0; i < 400; i++) text += line + "\n";  // 40000 bytes
  WjInsertStr(w_, text.c_str());
  LAScrollTo(w_, 0, 0);
  ScrollBar b = Bar();
  EXPECT_FALSE(b.smallText);
  EXPECT_EQ(b.thumbY, b.top + 16);
  EXPECT_EQ(b.thumbHeight, 16);
  LAScrollTo(w_, 20000, 0);
  ScrollBar mid = Bar();
  double travel = b.bottom - b.top - 16 - 32;
  EXPECT_NEAR(mid.thumbY, b.top + 16 + travel / 2, travel / 20);

  // Dragging the thumb finds the byte offset by bisection.
  Press(mid.thumbY + 4);
  Drag(mid.thumbY + 4 - travel / 4);
  Release(mid.thumbY + 4 - travel / 4);
  EXPECT_NEAR(static_cast<double>(LAGet(w_, 0)), 10000, 1500);
}

}  // namespace

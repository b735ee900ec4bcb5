// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_stack.h"

#include <gtest/gtest.h>

#include "windows/ch_disco.h"
#include "windows/tests/vv_fixture.h"

namespace {

using StackTest = WindowListTest;

// Content height that gives `rows` as the last title-bar row with row height
// 38, no top offset and a 2-row pane.
double HeightForMaxRow(int rows) { return (rows + 3) * 38 + 1; }

TEST_F(StackTest, MaxTitlebarRow) {
  Qiang *q = QiangNew();
  Disco *d = QiangDisco(q);
  OsWin w = QiangOsWin(q);
  struct Case {
    double height;
    int rowhi, top, pane;  // pane rows, -1: pane hidden
    int expected;
  } cases[] = {
      {600, 38, 0, 2, 12},   // 599 / 38 = 15 rows: 14, less the pane
      {600, 38, 0, -1, 14},
      {600, 38, 32, 2, 11},  // toolbar at the top
      {600, 38, 0, 20, 0},   // the pane never makes it negative
      {39, 38, 0, -1, 0},    // no taller than a row
      {40, 38, 0, -1, 0},
  };
  for (const Case &c : cases) {
    HeadlessResizeWindow(w, 800, c.height);
    d->rowhi = c.rowhi;
    d->topY = c.top;
    QiangInstantLookupFlag(q, c.pane >= 0 ? OPT_SET : OPT_CLEAR);
    if (c.pane >= 0) QiangSetInstantLookupRows(q, c.pane);
    EXPECT_EQ(MaxTitlebarRow(d), c.expected) << c.height << " " << c.top << " " << c.pane;
  }
  d->rowhi = 0;
  EXPECT_EQ(MaxTitlebarRow(d), 0);
  EXPECT_TRUE(Reported("rowhi==0 in MaxTitlebarRow"));
  EXPECT_EQ(MaxTitlebarRow(nullptr), 0);
  EXPECT_TRUE(Reported("osWin == NULL in MaxTitlebarRow"));
}

TEST_F(StackTest, TitleBarsPushNeighboursWithoutTextRows) {
  Qiang *q = QiangNew();
  Vindo *top = Open(0, "top");
  Vindo *mid = Open(1, "mid");  // no text row
  Vindo *low = Open(5, "low");
  ASSERT_EQ(Rows(q), (std::vector<int>{0, 1, 5}));

  // The one above stands on the row directly above at row 0: nothing moves.
  EXPECT_EQ(VVTitlebarUp(mid, 0), -2);
  EXPECT_EQ(VVMoveTitlebarUp(mid), KV_NOT_OK);
  EXPECT_EQ(Rows(q), (std::vector<int>{0, 1, 5}));

  EXPECT_EQ(VVTitlebarUp(low, 0), 4);
  // Moving mid's title bar down while mid has no text row pushes nothing
  // (it has a row to take); down again it takes another.
  EXPECT_EQ(VVMoveTitlebarDown(mid), KV_OK);
  EXPECT_EQ(VVMoveTitlebarDown(mid), KV_OK);
  EXPECT_EQ(Rows(q), (std::vector<int>{0, 3, 4}));
  EXPECT_EQ(VVMoveTitlebarDown(mid), KV_OK) << "no text row: low is pushed down first";
  EXPECT_EQ(Rows(q), (std::vector<int>{0, 4, 5}));
  EXPECT_EQ(VVMoveTitlebarDown(top), KV_NOT_OK) << "the top one at row 0 never moves down";
  EXPECT_EQ(VVPushTitlebarDown(top), KV_OK);
  EXPECT_EQ(Rows(q), (std::vector<int>{1, 4, 5}));

  // At the last title-bar row nothing moves further down.
  while (VVPushTitlebarDown(low) == KV_OK) {
  }
  EXPECT_EQ(VVRow(low), 12);
  EXPECT_EQ(VVTextRows(low), 0);
  EXPECT_EQ(VVTitlebarDown(low, 0), -2);
}

TEST_F(StackTest, ZoomGivesTheSubWindowEveryRowItCan) {
  Qiang *q = QiangNew();
  Open(0, "a");
  Vindo *b = Open(4, "b");
  Open(8, "c");
  HeadlessTakeInvalidations(QiangOsWin(q));
  EXPECT_EQ(VVMakeVisible(b), KV_OK);
  EXPECT_EQ(Rows(q), (std::vector<int>{0, 1, 12}));
  EXPECT_EQ(VVTextRows(b), 10);
  EXPECT_FALSE(HeadlessTakeInvalidations(QiangOsWin(q)).empty());
  EXPECT_EQ(VVMakeVisible(b), KV_NOT_OK) << "nothing left to move";

  EXPECT_EQ(VVShowByTitle("a"), KV_OK);
  EXPECT_EQ(VVCurrent(), QiangVFirst(q));
  EXPECT_EQ(Rows(q), (std::vector<int>{0, 11, 12}));
  EXPECT_EQ(VVShowByTitle("none"), KV_NOT_OK);
}

TEST_F(StackTest, NewSubWindowInA20RowOneIsEnlarged) {
  HeadlessSetNewWindowFrame(0, 44, 800, HeightForMaxRow(20));
  Qiang *q = QiangNew();
  Vindo *big = Open(0, "big");
  ASSERT_EQ(VVTextRows(big), 20);

  // A request low in the big one moves up until the new one would get
  // enough rows; -3 and a free row are left alone.
  EXPECT_EQ(VVLimitNewRow(q, 15), 7);
  EXPECT_EQ(VVLimitNewRow(q, 4), 4) << "already more than twice what stays above";
  EXPECT_EQ(VVLimitNewRow(q, -3), -3);

  Vindo *fresh = Open(15, "new");
  ASSERT_EQ(VVRow(fresh), 15);
  VVEnlargeNewWindow(fresh);
  EXPECT_EQ(VVRow(fresh), 7);
  EXPECT_GE(VVTextRows(fresh), 6);
  EXPECT_GE(VVTextRows(fresh), 2 * VVTextRows(big));

  // A later one is content at 6 rows and twice what stays above it.
  Vindo *third = Open(19, "third");
  VVEnlargeNewWindow(third);
  EXPECT_EQ(Rows(q), (std::vector<int>{0, 7, 12}));

  // As far as title bars can move: in a short window the top one at row 0
  // stops it short of 6 rows.
  Qiang *small = QiangNew();
  HeadlessResizeWindow(QiangOsWin(small), 800, HeightForMaxRow(4));
  Open(0, "top");
  Vindo *low = Open(3, "low");
  VVEnlargeNewWindow(low);
  EXPECT_EQ(Rows(small), (std::vector<int>{0, 1}));
  EXPECT_EQ(VVTextRows(low), 3);
  VVEnlargeNewWindow(nullptr);
  EXPECT_TRUE(Reported("VVEnlargeNewWindow NULL"));
}

TEST_F(StackTest, IdleGrowGivesTheCurrentSubWindowARowExceptRightAfterAMoveDown) {
  Qiang *q = QiangNew();
  Vindo *a = Open(0, "a");
  Vindo *b = Open(5, "b");
  Open(6, "c");
  VVSetCurrent(b);
  ASSERT_EQ(VVTextRows(b), 0);
  VVIdleGrow();
  EXPECT_EQ(Rows(q), (std::vector<int>{0, 4, 6}));

  Qiang *other = QiangNew();
  Vindo *x = Open(0, "x");
  Open(1, "y");
  Vindo *z = Open(7, "z");
  VVSetCurrent(x);
  ASSERT_EQ(VVMoveTitlebarDown(z), KV_OK);  // sets the skip
  VVIdleGrow();
  EXPECT_EQ(Rows(other), (std::vector<int>{0, 1, 8}));
  VVIdleGrow();  // x cannot move up: the next title bar moves down
  EXPECT_EQ(Rows(other), (std::vector<int>{0, 2, 8}));
  EXPECT_EQ(Rows(q), (std::vector<int>{0, 4, 6})) << "only the current window";
  (void)a;
}

}  // namespace

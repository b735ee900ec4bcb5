// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_titlebar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "documents/ch_open.h"
#include "windows/tests/show_fixture.h"

namespace {

// Checks the title bars of windows stacked in one Qiang: which buttons a bar has, where they lie,
// what presses and drags on them do, and how the title is fitted beside them. Tests open windows
// at given rows, ask the Titlebar functions for positions, and compare the rows, flags or geometry
// that result. A press goes straight to MouseDownVVTitlebar, while the later drag and release go
// through the mouse tracker that the press may have started. The button side and the 3-D look are
// options shared by all windows, so they are put back after each test.
class TitlebarTest : public ShowTest {
 protected:
  void TearDown() override {
    ShowCloseboxRightFlag(OPT_CLEAR);
    OptThreeD(OPT_SET);
    ShowTest::TearDown();
  }
  // The point in the middle of a button of v's bar.
  static KVPoint Centre(Vindo *v, double left) {
    // The bar's row and the row height are read at each call, so a point taken before the bar
    // moves no longer lies on its button.
    Disco *d = VVDisco(v);
    double s = TitlebarButtonSize(d->rowhi);
    return {left + s / 2, TitlebarButtonTop(d, VVRow(v)) + s / 2};
  }
  static void PressAndRelease(Vindo *v, KVPoint p, int shift) {
    KivaroEvent down = MouseEvent(KV_EV_MOUSE_DOWN, OsWinOf(v), p.x, p.y, shift);
    MouseDownVVTitlebar(&down, v, VVDisco(v), VVRow(v), p.x, p.y);
    // The release goes to the tracker, not to the title bar, because the button's action waits for
    // it.
    KivaroEvent up = MouseEvent(KV_EV_MOUSE_UP, OsWinOf(v), p.x, p.y, shift);
    MouseTrackerDispatch(&up);
  }
};

TEST_F(TitlebarTest, ButtonSizeFollowsTheRowHeight) {
  // Heights of 30 and above all give 17 here, and every size is odd.
  const int cases[][2] = {{38, 17}, {22, 13}, {28, 15}, {30, 17}, {72, 17}};
  for (const auto &c : cases) EXPECT_EQ(TitlebarButtonSize(c[0]), c[1]) << c[0];
}

TEST_F(TitlebarTest, OnlyEmptyUntitledWindowHasNoCloseButton) {
  Wenjian *w = NewUntitledWindow();
  ASSERT_NE(w, nullptr);
  Vindo *v = WjVindo(w);
  EXPECT_EQ(TitlebarHasClose(v), 0);
  EXPECT_EQ(TitlebarHasZoom(v), 0);
  EXPECT_EQ(TitlebarHasSeparate(v), 0);
  // The second argument is the close button's earlier state: the call redraws only if the present
  // state differs from it.
  EXPECT_EQ(VVRedrawIfCloseChanged(v, 0), KV_NOT_OK);
  WjInsertStr(w, "x");
  // Empties the list of invalidations, so that what is found below comes from the redraw call and
  // not from the insertion.
  HeadlessTakeInvalidations(OsWinOf(v));
  EXPECT_EQ(VVRedrawIfCloseChanged(v, 0), KV_OK);
  EXPECT_FALSE(HeadlessTakeInvalidations(OsWinOf(v)).empty());
  EXPECT_EQ(VVRedrawIfCloseChanged(v, 1), KV_NOT_OK);

  // A neighbour brings every button.
  Vindo *other = Open(6, "other");
  EXPECT_EQ(TitlebarHasClose(other), 1);
  EXPECT_EQ(TitlebarHasZoom(other), 1);
  EXPECT_EQ(TitlebarHasSeparate(other), 1);
}

TEST_F(TitlebarTest, ButtonPlacesAndHitTests) {
  Vindo *a = Open(0, "a");
  LayOut(Open(6, "b"));
  Disco *d = VVDisco(a);
  int s = TitlebarButtonSize(d->rowhi);
  double left = d->areaLeftX, right = d->areaRightX;
  EXPECT_EQ(TitlebarCloseX(d, s), left + 8);
  // Buttons are 8 apart: with s = 17 close starts at left + 8, zoom at left + 33 and separate at
  // left + 58.
  EXPECT_EQ(TitlebarZoomX(d, s, 1), left + s + 16);
  EXPECT_EQ(TitlebarSeparateX(d, s, 1, 1), left + 2 * s + 24);
  // The last two arguments tell whether close and zoom are present. Without close, separate moves
  // up one place, to left + 33.
  EXPECT_EQ(TitlebarSeparateX(d, s, 0, 1), left + s + 16);
  double top = TitlebarButtonTop(d, 6);
  // The division is between integers: 22 / 2 = 11, so the top is 228 + 11 = 239.
  EXPECT_EQ(top, 6 * 38 + (38 - 17 + 1) / 2);
  EXPECT_TRUE(TitlebarHitClose(d, 6, left + 8 + s, top + s));  // edges included
  EXPECT_FALSE(TitlebarHitClose(d, 6, left + 8 + s + 1, top));
  // left + 42 falls within the zoom button, which runs from left + 33 to left + 50.
  EXPECT_STREQ(TitlebarHelpText(d, left + 8 + 2 * s, top + 2),
               "[+] Zoom button: click to enlarge sub-window vertically; Shift-click to move "
               "buttons to other side");
  EXPECT_EQ(TitlebarHelpText(d, (left + right) / 2, top + 2), nullptr);
  ShowCloseboxRightFlag(OPT_SET);
  EXPECT_EQ(TitlebarCloseX(d, s), right - s - 8);
  // On the right the order is mirrored: close is outermost, and separate starts at right - 75.
  EXPECT_EQ(TitlebarSeparateX(d, s, 1, 1), right - 3 * s - 24);
}

TEST_F(TitlebarTest, ShiftClickOnAnyButtonOnlyMovesTheButtons) {
  Vindo *a = Open(0, "a");
  Vindo *b = Open(6, "b");
  LayOut(b);
  Qiang *q = VVQiang(a);
  for (int threeD = 0; threeD < 2; threeD++) {
    OptThreeD(threeD);
    for (int button = TITLEBAR_CLOSE; button <= TITLEBAR_SEPARATE; button++) {
      SCOPED_TRACE(threeD * 10 + button);
      Disco *d = VVDisco(b);
      int s = TitlebarButtonSize(d->rowhi);
      // Worked out anew in each round, since the click before has sent the buttons to the other
      // side.
      double x = button == TITLEBAR_CLOSE  ? TitlebarCloseX(d, s)
                 : button == TITLEBAR_ZOOM ? TitlebarZoomX(d, s, 1)
                                           : TitlebarSeparateX(d, s, 1, 1);
      int before = ShowCloseboxRightFlag(OPT_QUERY);
      PressAndRelease(b, Centre(b, x), 1);
      EXPECT_EQ(ShowCloseboxRightFlag(OPT_QUERY), !before);
      EXPECT_EQ(Rows(q), (std::vector<int>{0, 6}));
      EXPECT_EQ(QiangCount(), 1);
      EXPECT_FALSE(MouseTrackerActive());
    }
  }
}

TEST_F(TitlebarTest, ButtonsActWhenReleasedOnThem) {
  Vindo *a = Open(0, "a");
  Vindo *b = Open(6, "b");
  Qiang *q = VVQiang(a);
  Disco *d = VVDisco(b);
  int s = TitlebarButtonSize(d->rowhi);
  // Zoom: b's bar goes up as far as it can.
  PressAndRelease(b, Centre(b, TitlebarZoomX(d, s, 1)), 0);
  // Row 0 holds a's own bar, so row 1 is the highest b can reach.
  EXPECT_EQ(Rows(q), (std::vector<int>{0, 1}));
  // Close released away from the button does nothing.
  KVPoint c = Centre(b, TitlebarCloseX(d, s));
  KivaroEvent down = MouseEvent(KV_EV_MOUSE_DOWN, OsWinOf(b), c.x, c.y);
  MouseDownVVTitlebar(&down, b, d, VVRow(b), c.x, c.y);
  Feed(KV_EV_MOUSE_DRAGGED, OsWinOf(b), c.x + 100, c.y);
  Feed(KV_EV_MOUSE_UP, OsWinOf(b), c.x + 100, c.y);
  EXPECT_EQ(VVCount(q), 2);
  PressAndRelease(b, c, 0);
  EXPECT_EQ(Titles(q), std::vector<std::string>{"a"});
}

TEST_F(TitlebarTest, TopBarDragsTheWindowLowerBarsMoveRowByRow) {
  Vindo *a = Open(0, "a");
  Vindo *b = Open(6, "b");
  LayOut(b);
  Qiang *q = VVQiang(a);
  Disco *d = VVDisco(a);
  const HeadlessWindow *win = HeadlessWindowGet(OsWinOf(a));
  double x0 = win->x, y0 = win->y;
  double mid = (d->areaLeftX + d->areaRightX) / 2;
  // Must be set before the press: the window drag runs to its end inside MouseDownVVTitlebar,
  // leaving no tracker behind.
  HeadlessScriptDrag(30, 20);
  KivaroEvent down = MouseEvent(KV_EV_MOUSE_DOWN, OsWinOf(a), mid, 10);
  MouseDownVVTitlebar(&down, a, d, 0, mid, 10);
  EXPECT_EQ(win->x, x0 + 30);
  EXPECT_EQ(win->y, y0 + 20);
  EXPECT_EQ(Rows(q), (std::vector<int>{0, 6}));
  EXPECT_FALSE(MouseTrackerActive());

  down = MouseEvent(KV_EV_MOUSE_DOWN, OsWinOf(b), mid, 6 * 38 + 10);
  MouseDownVVTitlebar(&down, b, d, 6, mid, 6 * 38 + 10);
  ASSERT_TRUE(MouseTrackerActive());
  Feed(KV_EV_MOUSE_DRAGGED, OsWinOf(b), mid, 2 * 38 + 10);  // four rows up: one step
  EXPECT_EQ(VVRow(b), 5);
  Feed(KV_EV_MOUSE_DRAGGED, OsWinOf(b), mid, 2 * 38 + 10);
  Feed(KV_EV_MOUSE_DRAGGED, OsWinOf(b), mid, 2 * 38 + 10);
  EXPECT_EQ(VVRow(b), 3);
  // The pointer is now below the bar, so it steps back down, again by a single row: 3 to 4.
  Feed(KV_EV_MOUSE_DRAGGED, OsWinOf(b), mid, 9 * 38 + 10);
  EXPECT_EQ(VVRow(b), 4);
  Feed(KV_EV_MOUSE_UP, OsWinOf(b), mid, 9 * 38 + 10);
  EXPECT_FALSE(MouseTrackerActive());
  EXPECT_EQ(win->x, x0 + 30);  // the window stayed
}

TEST_F(TitlebarTest, TitleIsCentredOrClippedInTheFreeSpan) {
  Vindo *a = Open(0, "short");
  Vindo *b = Open(6, std::string(200, 'w').c_str());
  LayOut(b);
  TitlebarGeometry g;
  ShowDrawTitlebar(a, &g);
  Disco *d = VVDisco(a);
  EXPECT_FALSE(g.clipped);
  EXPECT_NEAR(g.titleX + g.titleWidth / 2, (d->areaLeftX + d->areaRightX) / 2.0, 1);
  ShowDrawTitlebar(b, &g);
  EXPECT_TRUE(g.clipped);
  // A clipped title fills the whole free span, keeping 26 clear of the last button and of the
  // right edge.
  EXPECT_EQ(g.titleX, g.separateX + g.buttonSize + 26);
  EXPECT_EQ(g.titleEnd, d->areaRightX - 26);
  char title[TITLEBAR_TITLE_SIZE];
  // With a null buffer only the measuring is done, and the result must be the same.
  EXPECT_EQ(ShowTitleGeometry(VVWenjian(a), title, sizeof title), ShowTitleGeometry(VVWenjian(a), nullptr, 0));
  EXPECT_STREQ(title, "short");
}

// A tab in a title takes the same room wherever the last drawing left the
// pen, and the title is drawn just as wide as it was measured (its frame
// fits it in every redraw).
TEST_F(TitlebarTest, ATitleWithATabIsMeasuredAsItIsDrawnWhereverThePenWas) {
  Vindo *a = Open(0, "xi\xC3\xA8xie\tthank you");
  LayOut(Open(6, "b"));
  Disco *d = VVDisco(a);
  TitlebarGeometry first;
  ShowDrawTitlebar(a, &first);
  for (double pen : {0.0, 37.0, 111.5, 301.0}) {
    DiscoSetPenX(d, d->textLeftX + pen);
    TitlebarGeometry g;
    ShowDrawTitlebar(a, &g);
    EXPECT_EQ(g.titleWidth, first.titleWidth) << "pen at " << pen;
    EXPECT_EQ(g.titleX, first.titleX) << "pen at " << pen;
    // The drawing above moved the pen, so it is set again before the second one.
    DiscoSetPenX(d, d->textLeftX + pen);
    cairo_t *cr = cairo_create(HeadlessWindowGet(OsWinOf(a))->surface);
    DiscoBeginDraw(d, cr, nullptr);
    TitlebarDraw(a);
    // The pen stops where the title ends, which shows the width really drawn.
    EXPECT_DOUBLE_EQ(d->penX, first.titleX + first.titleWidth) << "pen at " << pen;
    DiscoEndDraw(d);
    cairo_destroy(cr);
  }
}

}  // namespace

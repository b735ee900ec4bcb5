// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_show.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/ch_color.h"
#include "windows/ch_caret.h"
#include "windows/ch_la.h"
#include "windows/ch_scroll.h"
#include "windows/ch_show_line.h"
#include "windows/ch_stack.h"
#include "windows/ch_tick.h"
#include "windows/tests/show_fixture.h"

namespace {

TEST_F(ShowTest, NewWindowFrameWithoutAStoredFrame) {
  HeadlessSetScreenSize(1280, 844);
  KVRect f;
  ShowNewWindowFrame(&f);
  EXPECT_EQ(f.x, 40);
  EXPECT_EQ(f.y, 74);
  EXPECT_EQ(f.width, 1120);
  EXPECT_EQ(f.height, 700);

  // A stored frame is used once, kept on the screen.
  KVRect stored = {100, 120, 800, 300};
  ShowSetWindowFrame(&stored);
  ShowNewWindowFrame(&f);
  EXPECT_EQ(f.x, 100);
  EXPECT_EQ(f.y, 120);
  EXPECT_EQ(f.width, 800);
  EXPECT_EQ(f.height, 300);
  ShowDropStoredFrame();
  ShowNewWindowFrame(&f);
  EXPECT_EQ(f.width, 1120);

  HeadlessSetScreenSize(400, 300);  // narrower than 512: the whole area
  ShowNewWindowFrame(&f);
  EXPECT_EQ(f.x, 0);
  EXPECT_EQ(f.y, 44);
  EXPECT_EQ(f.width, 400);
  EXPECT_EQ(f.height, 256);
}

TEST_F(ShowTest, TextSizeRequests) {
  Vindo *v = Open(0, "a");
  LayOut(v);
  Disco *d = VVDisco(v);
  KivaroEvent shift = MouseEvent(KV_EV_MENU, OsWinOf(v), 0, 0, 1);
  struct Case {
    int from, request, to;
    KVStatus status;
  };
  const Case cases[] = {
      {3, -2, 0, KV_OK},                    // four smaller, never below 0
      {0, -2, 0, KV_NOT_OK},                // nothing changes
      {24, -1, TEXT_SIZE_MAX_INDEX, KV_OK},  // 28 capped
      {8, 12, 12, KV_OK},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.from * 100 + c.request);
    TextSizeSet(d, c.from);
    EXPECT_EQ(ShowSetTextSize(&shift, c.request), c.status);
    EXPECT_EQ(TextSizeIndex(d), c.to);
  }
  KivaroEvent plain = MouseEvent(KV_EV_MENU, OsWinOf(v), 0, 0, 0);
  TextSizeSet(d, 8);
  EXPECT_EQ(ShowTextBigger(&plain), KV_OK);
  EXPECT_EQ(TextSizeIndex(d), 9);
}

TEST_F(ShowTest, SizeWhereTheTitleBarsCannotFitIsSetBack) {
  // Seven sub-windows on rows 0, 2, .., 12 of a 600-high window with a
  // 2-row pane: at row height 72 only rows 0..5 are left for title bars.
  Vindo *v = nullptr;
  for (int row = 0; row <= 12; row += 2) v = Open(row, "t");
  Qiang *q = VVQiang(v);
  ASSERT_EQ(VVCount(q), 7);
  LayOut(v);
  Disco *d = VVDisco(v);
  ASSERT_EQ(TextSizeMaxIndex(d), TEXT_SIZE_MAX_INDEX);
  EXPECT_EQ(ShowSetTextSize(nullptr, TEXT_SIZE_MAX_INDEX), KV_NOT_OK);
  EXPECT_EQ(d->rowhi, 38);
  // A size that fits moves the title bars up.
  EXPECT_EQ(ShowSetTextSize(nullptr, 12), KV_OK);
  EXPECT_LE(VVRow(VVLastOfQiang(q)), MaxTitlebarRow(d));
}

TEST_F(ShowTest, WindowTitles) {
  Vindo *a = Open(0, "a");
  Qiang *q = VVQiang(a);
  OsWin win = OsWinOf(a);
  Open(6, "b");
  ShowSetQiangTitle(q);
  EXPECT_EQ(HeadlessWindowGet(win)->title, "a; b - Kivaro");

  // 9 titles of 30 bytes: six and their separators fit in 200 bytes.
  QiangCloseAll(q);
  std::string name(30, 'n');
  for (int row = 0; row <= 8; row++) Open(row, name.c_str());
  q = QiangCurrent();
  ShowSetQiangTitle(q);
  std::string six = name;
  for (int i = 1; i < 6; i++) six += "; " + name;
  EXPECT_EQ(HeadlessWindowGet(QiangOsWin(q))->title, six + " - Kivaro");

  QiangCloseAll(q);
  ShowSetQiangTitle(q);
  EXPECT_EQ(HeadlessWindowGet(QiangOsWin(q))->title, "Kivaro");
}

// Cells drawn by the text display, by row top.
struct Cells {
  std::vector<double> ys;
  std::vector<double> xs;
};
void RecordCells(void *data, const MarkupDrawEvent *e) {
  if (e->what != MARKUP_DREW_CELL) return;
  static_cast<Cells *>(data)->ys.push_back(e->y);
  static_cast<Cells *>(data)->xs.push_back(e->x);
}

class ShowDrawTest : public ShowTest {
 protected:
  // The caret placed from scratch by a tick and drawn in the upper window:
  // its height (0: none) and place.
  int DrawTheCaret(int *x, int *y) {
    CaretReset();
    TickResetForTest();
    Draw(upper_);
    ShowCaretTick();
    HeadlessTakeInvalidations(OsWinOf(upper_));
    Draw(upper_);
    return CaretGetRect(x, y);
  }
  // Draws what the window's redraws asked for, as the shell would.
  void DrawMarked(Vindo *v) {
    for (const HeadlessRect &m : HeadlessTakeInvalidations(OsWinOf(v))) {
      KVRect r = {m.x, m.y, m.width, m.height};
      Draw(v, &r);
    }
  }
  void SetUp() override {
    ShowTest::SetUp();
    upper_ = Open(0, "upper");
    lower_ = Open(6, "lower");
    LayOut(lower_);
    FillLines(upper_, 20);
    FillLines(lower_, 20);
    VVSetCurrent(upper_);
  }
  void TearDown() override {
    MarkupSetDrawRecorderForTest(nullptr, nullptr);
    ShowTest::TearDown();
  }
  // Width of the non-background run at the left of a text row.
  int MarginBar(int row) {
    int y = row * 38 + 19;
    int left = VVDisco(upper_)->areaLeftX;
    uint32_t bar = Drawn(ColorGetText()->fg);
    int n = 0;
    while (n < 8 && PixelOf(upper_, left + n, y) == bar) n++;
    return n;
  }
  Vindo *upper_ = nullptr;
  Vindo *lower_ = nullptr;
};

TEST_F(ShowDrawTest, CurrentSubWindowHasTheWideMarginBar) {
  PaintWindow(upper_, 0x123456);
  Draw(upper_);
  EXPECT_EQ(MarginBar(2), 3);  // upper, current
  EXPECT_EQ(MarginBar(8), 1);  // lower
  VVSetCurrent(lower_);
  Draw(upper_);
  EXPECT_EQ(MarginBar(2), 1);
  EXPECT_EQ(MarginBar(8), 3);
  // The rest of the margin is background.
  EXPECT_EQ(PixelOf(upper_, VVDisco(upper_)->areaLeftX + 5, 8 * 38 + 19),
            Drawn(*ColorGetNormalBG()));
}

TEST_F(ShowDrawTest, EmptySubWindowDrawsClearedRowsAndResetsItsTable) {
  Wenjian *w = VVWenjian(lower_);
  ScrollWheel(lower_, 3);
  ASSERT_GT(LATopLineCompute(w), 0u);
  WjSeek(w, 0);
  WjDelete(w, WjLength(w));
  PaintWindow(upper_, 0x123456);
  Cells cells;
  MarkupSetDrawRecorderForTest(RecordCells, &cells);
  Draw(upper_);
  MarkupSetDrawRecorderForTest(nullptr, nullptr);
  // Nothing in the lower sub-window's text rows (the toolbar's cells lie
  // left of the content).
  for (size_t i = 0; i < cells.ys.size(); i++)
    EXPECT_FALSE(cells.ys[i] >= 7 * 38 && cells.ys[i] < 13 * 38 &&
                 cells.xs[i] >= VVDisco(upper_)->areaLeftX)
        << cells.xs[i] << "," << cells.ys[i];
  LineArray *table = WjLineArray(w);
  EXPECT_EQ(table->count, 1);
  EXPECT_EQ(table->topRow, 0);
  EXPECT_EQ(LAEntry(table, 0), 0u);
  Disco *d = VVDisco(lower_);
  uint32_t bg = Drawn(*ColorGetNormalBG());
  for (int row = 7; row <= MaxTitlebarRow(d); row++)
    EXPECT_EQ(PixelOf(lower_, d->textLeftX + 20, row * 38 + 10), bg) << row;
}

TEST_F(ShowDrawTest, DirtyRectangleOverOneRowRedrawsOnlyThatRow) {
  Draw(upper_);
  PaintWindow(upper_, 0x123456);
  Cells cells;
  MarkupSetDrawRecorderForTest(RecordCells, &cells);
  Disco *d = VVDisco(upper_);
  KVRect row3 = {0, 3 * 38, OsWinContentWidth(d->osWin), 38};
  Draw(upper_, &row3);
  MarkupSetDrawRecorderForTest(nullptr, nullptr);
  std::set<double> rows;  // of the text; the toolbar's cells lie left of it
  for (size_t i = 0; i < cells.ys.size(); i++)
    if (cells.xs[i] >= d->areaLeftX) rows.insert(cells.ys[i]);
  EXPECT_EQ(rows, std::set<double>{3 * 38});
  EXPECT_EQ(PixelOf(upper_, d->textLeftX + 20, 2 * 38 + 10), 0x123456u);
  EXPECT_EQ(PixelOf(upper_, d->textLeftX + 20, 4 * 38 + 10), 0x123456u);
  EXPECT_EQ(PixelOf(upper_, d->areaLeftX + 1, 2 * 38 + 10), 0x123456u);  // nor its margin
}

// The caret's blink redraws the caret alone: its rectangle is inverted in
// the kept picture, no row is laid out or drawn again.  Any other redraw of
// the same rectangle (the caret moved, the once-a-second refresh) draws the
// rows as before, and blinks that came in pairs before a redraw leave the
// picture as it was.
TEST_F(ShowDrawTest, ABlinkRedrawsTheCaretAlone) {
  Wenjian *w = VVWenjian(upper_);
  WjEditing(w, OPT_SET);
  WjSetSel(w, 5, 5);  // after "3", in the third row
  CaretReset();
  TickResetForTest();
  Draw(upper_);
  ShowCaretTick();  // places the caret and marks it for redrawing
  std::vector<HeadlessRect> marked = HeadlessTakeInvalidations(OsWinOf(upper_));
  ASSERT_FALSE(marked.empty());
  Draw(upper_);
  int x = 0, y = 0;
  int height = CaretGetRect(&x, &y);
  ASSERT_GT(height, 0);
  ASSERT_EQ(CaretState(), CARET_DRAWN);
  uint32_t bg = PixelOf(upper_, x - 6, y + height / 2);
  uint32_t shown = PixelOf(upper_, x, y + height / 2);
  ASSERT_NE(shown, bg);
  Disco *d = VVDisco(upper_);
  int64_t now = CaretNextBlink() + 1;
  auto blinkAndDraw = [&](int blinks) {
    for (int i = 0; i < blinks; i++) CaretBlinkAt(d, now += CARET_BLINK_MS);
    std::vector<HeadlessRect> rects = HeadlessTakeInvalidations(OsWinOf(upper_));
    EXPECT_EQ(rects.size(), (size_t)blinks);
    KVRect r = {rects[0].x, rects[0].y, rects[0].width, rects[0].height};
    Cells cells;
    MarkupSetDrawRecorderForTest(RecordCells, &cells);
    Draw(upper_, &r);
    MarkupSetDrawRecorderForTest(nullptr, nullptr);
    return cells.ys.size();
  };
  EXPECT_EQ(blinkAndDraw(1), 0u);
  EXPECT_EQ(CaretState(), CARET_BLINKED_OFF);
  EXPECT_EQ(PixelOf(upper_, x, y + height / 2), bg);
  EXPECT_EQ(blinkAndDraw(1), 0u);
  EXPECT_EQ(PixelOf(upper_, x, y + height / 2), shown);
  EXPECT_EQ(blinkAndDraw(2), 0u);
  EXPECT_EQ(PixelOf(upper_, x, y + height / 2), shown);
  // A redraw asked for otherwise draws the row under the caret.
  CaretInvalidate(d);
  KVRect r = {(double)x, (double)y, (double)CaretGetWidth(), (double)height};
  HeadlessTakeInvalidations(OsWinOf(upper_));
  Cells cells;
  MarkupSetDrawRecorderForTest(RecordCells, &cells);
  Draw(upper_, &r);
  MarkupSetDrawRecorderForTest(nullptr, nullptr);
  EXPECT_FALSE(cells.ys.empty());
  EXPECT_EQ(PixelOf(upper_, x, y + height / 2), shown);
}

// A text that stops being edited keeps a steady caret: one that was
// blinked off at that moment is redrawn at once, not at the next refresh.
TEST_F(ShowDrawTest, ACaretBlinkedOffComesBackWhenEditingStops) {
  Wenjian *w = VVWenjian(upper_);
  WjEditing(w, OPT_SET);
  WjSetSel(w, 5, 5);
  int x = 0, y = 0;
  int height = DrawTheCaret(&x, &y);
  ASSERT_GT(height, 0);
  uint32_t shown = PixelOf(upper_, x, y + height / 2);
  auto drawMarked = [this] { DrawMarked(upper_); };
  CaretBlinkAt(VVDisco(upper_), CaretNextBlink() + 1);
  drawMarked();
  ASSERT_EQ(CaretState(), CARET_BLINKED_OFF);
  ASSERT_NE(PixelOf(upper_, x, y + height / 2), shown);
  WjEditing(w, OPT_CLEAR);
  ShowCaretBlinkTick();
  drawMarked();
  EXPECT_EQ(CaretState(), CARET_DRAWN);
  EXPECT_EQ(PixelOf(upper_, x, y + height / 2), shown);
}

// Another sub-window made current whose caret is out of view: the caret
// drawn in the one before is erased, and no blink brings it back there.
TEST_F(ShowDrawTest, TheCaretGoesWithTheSubWindowWhenTheNextShowsNone) {
  Wenjian *upper = VVWenjian(upper_), *lower = VVWenjian(lower_);
  WjEditing(upper, OPT_SET);
  WjEditing(lower, OPT_SET);
  WjSetSel(upper, WjLength(upper), WjLength(upper));  // below the rows shown
  WjSetSel(lower, 0, 0);
  VVSetCurrent(lower_);
  int x = 0, y = 0;
  int height = DrawTheCaret(&x, &y);
  ASSERT_GT(height, 0);
  auto drawMarked = [this] { DrawMarked(upper_); };
  const uint32_t withCaret = PixelOf(upper_, x, y + height / 2);
  VVSetCurrent(upper_);
  drawMarked();
  for (int blink = 0; blink < 3; blink++) {
    ShowCaretTick();
    ShowCaretBlinkTick();
    if (blink > 0) CaretBlinkAt(VVDisco(upper_), CaretNextBlink() + 1);
    drawMarked();
    const uint32_t shown = PixelOf(upper_, x, y + height / 2);
    Draw(upper_);  // a fresh drawing of the whole window
    ASSERT_NE(PixelOf(upper_, x, y + height / 2), withCaret) << "the fresh drawing has a caret there";
    EXPECT_EQ(shown, PixelOf(upper_, x, y + height / 2)) << "blinks: " << blink;
  }
}

// A drawing made while another sub-window was current for a moment (one
// closing as a file opens) put the caret there; with the one whose caret
// the tick placed last current again, the tick places the caret again,
// though it stands where the tick saw it: no blink inverts it where the
// other one stood, and it comes back where it stands.
TEST_F(ShowDrawTest, TheCaretIsPlacedAgainWhereADrawingPutItElsewhere) {
  Wenjian *upper = VVWenjian(upper_), *lower = VVWenjian(lower_);
  WjEditing(upper, OPT_SET);
  WjEditing(lower, OPT_SET);
  WjSetSel(upper, 5, 5);
  WjSetSel(lower, 0, 0);
  int x = 0, y = 0;
  int height = DrawTheCaret(&x, &y);
  ASSERT_GT(height, 0);
  VVSetCurrent(lower_);
  Draw(upper_);
  int otherX = 0, otherY = 0;
  CaretGetRect(&otherX, &otherY);
  ASSERT_NE(otherY, y) << "the drawing put the caret in the lower sub-window";
  VVSetCurrent(upper_);
  for (int blink = 0; blink < 2; blink++) {
    ShowCaretTick();
    CaretBlinkAt(VVDisco(upper_), CaretNextBlink() + 1);
    DrawMarked(upper_);
  }
  const uint32_t here = PixelOf(upper_, x, y + height / 2), there = PixelOf(upper_, otherX, otherY + height / 2);
  Draw(upper_);  // a fresh drawing of the whole window
  EXPECT_EQ(here, PixelOf(upper_, x, y + height / 2)) << "where the caret stands";
  EXPECT_EQ(there, PixelOf(upper_, otherX, otherY + height / 2)) << "where the drawing put it";
}

TEST_F(ShowDrawTest, PaneHintsAndLayout) {
  Qiang *q = VVQiang(upper_);
  Disco *d = VVDisco(upper_);
  const KVRect *pane = QiangInstantLookupRect(q);
  EXPECT_EQ(pane->y, RowY(d, MaxTitlebarRow(d) + 1, nullptr) + 1);
  EXPECT_EQ(pane->y + pane->height, OsWinContentHeight(d->osWin));
  EXPECT_STREQ(InstantLookupHint(d),
               "(Instant Look-up: drag up or down here to enlarge or shrink.)\n-\n-\n-\n-\n-\n-"
               "\n-\n-");
  QiangSetInstantLookupRows(q, 1);
  EXPECT_STREQ(InstantLookupHint(d), "(Instant Look-up: drag up here to enlarge.)");
}

}  // namespace

namespace {

// A shorter pane text drawn over a longer one leaves nothing of the longer
// one, also in the all-windows redraw of clocks: the pane ends up as a
// fresh drawing of the shorter text would leave it.
TEST_F(ShowDrawTest, AShorterPaneTextLeavesNoTraceOfTheLongerOne) {
  Qiang *q = VVQiang(upper_);
  QiangInstantLookupFlag(q, OPT_SET);
  Disco *d = VVDisco(upper_);
  const KVRect pane = *QiangInstantLookupRect(q);
  auto drawPane = [&](const char *text, bool allNow) {
    cairo_t *cr = cairo_create(HeadlessWindowGet(d->osWin)->surface);
    DiscoBeginDraw(d, cr, nullptr);
    if (allNow) ShowDrawingAllNow(OPT_SET);
    InstantLookupDrawPane(d, text);
    ShowDrawingAllNow(OPT_CLEAR);
    DiscoEndDraw(d);
    cairo_destroy(cr);
  };
  auto picture = [&] {
    std::vector<uint32_t> pixels;
    for (int y = static_cast<int>(pane.y); y < static_cast<int>(pane.y + pane.height); y++)
      for (int x = static_cast<int>(pane.x); x < static_cast<int>(pane.x + pane.width); x++)
        pixels.push_back(PixelOf(upper_, x, y));
    return pixels;
  };
  const char *longer = "zhongguo China; the Middle Kingdom; a long description of many words";
  for (bool allNow : {false, true}) {
    PaintWindow(upper_, 0xFFFFFF);
    drawPane("short", false);
    std::vector<uint32_t> fresh = picture();
    drawPane(longer, false);
    ASSERT_NE(picture(), fresh);
    drawPane("short", allNow);
    EXPECT_EQ(picture(), fresh) << (allNow ? "in the all-windows redraw" : "");
  }
  QiangInstantLookupFlag(q, OPT_CLEAR);
}

TEST_F(ShowDrawTest, DraggingThePaneTopResizesItRowByRow) {
  Qiang *q = VVQiang(upper_);
  Disco *d = VVDisco(upper_);
  OsWin win = OsWinOf(upper_);
  ASSERT_EQ(QiangInstantLookupRows(q), 2);
  double top = QiangInstantLookupRect(q)->y;
  KivaroEvent down = MouseEvent(KV_EV_MOUSE_DOWN, win, 100, top + 5);
  ResizeInstantLookup(&down, d, 100, top + 5);
  Feed(KV_EV_MOUSE_DRAGGED, win, 100, top - 10);  // above the pane: one row more
  EXPECT_EQ(QiangInstantLookupRows(q), 3);
  EXPECT_EQ(QiangInstantLookupRect(q)->y, top - 38);
  Feed(KV_EV_MOUSE_DRAGGED, win, 100, top + 5 - 38 + 39);  // a row below the start: one less
  EXPECT_EQ(QiangInstantLookupRows(q), 2);
  Feed(KV_EV_MOUSE_DRAGGED, win, 100, top + 5 + 39);
  Feed(KV_EV_MOUSE_DRAGGED, win, 100, top + 5 + 80);
  EXPECT_EQ(QiangInstantLookupRows(q), 1);  // never below one
  Feed(KV_EV_MOUSE_UP, win, 100, top + 80);
  EXPECT_FALSE(MouseTrackerActive());
}

}  // namespace

// After a change of the stack of sub-windows, redrawing only what was marked
// for redrawing gives the picture a whole redraw gives: no title row is left
// where it was, none is missing where it now stands.
TEST_F(ShowDrawTest, AStackChangeRedrawsEveryTitleRowThatMoved) {
  struct Change {
    const char *what;
    std::function<void()> make;
  };
  const std::vector<Change> changes = {
      {"a new sub-window enlarged upwards",
       [&] {
         Vindo *fresh = Open(11, "fresh");
         FillLines(fresh, 20);
         VVEnlargeNewWindow(fresh);
       }},
      {"a sub-window closed", [&] { VVDelete(lower_, 1); }},
      {"a sub-window dropped at another row", [&] { VVInsertAtRow(lower_, 2 * 38 + 5); }},
      {"a sub-window moved to its own window", [&] { VVSeparate(lower_); }},
  };
  auto picture = [&] {
    cairo_surface_t *s = HeadlessWindowGet(OsWinOf(upper_))->surface;
    cairo_surface_flush(s);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < cairo_image_surface_get_height(s); y++)
      for (int x = 0; x < cairo_image_surface_get_width(s); x++)
        pixels.push_back(PixelOf(upper_, x, y));
    return pixels;
  };
  for (size_t n = 0; n < changes.size(); n++) {
    if (n > 0) {
      TearDown();
      SetUp();
    }
    const std::vector<int> before = Rows(VVQiang(upper_));
    VVSetCurrent(lower_);
    PaintWindow(upper_, 0xFFFFFF);
    Draw(upper_);
    HeadlessTakeInvalidations(OsWinOf(upper_));
    changes[n].make();
    ASSERT_NE(Rows(VVQiang(upper_)), before) << changes[n].what;
    std::vector<HeadlessRect> marked = HeadlessTakeInvalidations(OsWinOf(upper_));
    ASSERT_FALSE(marked.empty()) << changes[n].what;
    for (const HeadlessRect &r : marked) {
      const KVRect rect = {r.x, r.y, r.width, r.height};
      Draw(upper_, &rect);
    }
    const std::vector<uint32_t> redrawn = picture();
    PaintWindow(upper_, 0x00FF00);
    Draw(upper_);
    EXPECT_TRUE(redrawn == picture()) << changes[n].what;
  }
}

// A list window's wrapped lines are indented; the indent is cleared like the
// rest of the row, so a list drawn where another text was shows none of it,
// also after the window changed its width and the lines wrap elsewhere.
// A window made too short for every title bar: the ones that no longer fit
// are not drawn, and the strip below the last row in the window is drawn
// as below a last sub-window, with nothing left of an earlier drawing.
TEST_F(ShowDrawTest, TheStripBelowTheLastTitleBarThatFitsIsDrawn) {
  Shape(upper_, 640, 4 * 38 + 26, 8, false);
  Disco *d = VVDisco(upper_);
  ASSERT_EQ(d->rowhi, 38);
  ASSERT_GT(VVRow(lower_), MaxTitlebarRow(d));  // its title bar lies past the window's end
  PaintWindow(upper_, 0x000000);
  Draw(upper_);
  uint32_t bg = Drawn(*ColorGetNormalBG());
  for (int y : {4 * 38 + 2, 4 * 38 + 24})
    for (int x : {static_cast<int>(d->textLeftX) + 20, static_cast<int>(d->textRightX) - 20})
      EXPECT_EQ(PixelOf(upper_, x, y), bg) << x << "," << y;
}

// A sub-window whose rows end at the window's last whole row while the next
// title bar lies just past it (the sub-window between them closed) ends the
// window: its scroll bar reaches the grow box, and no pixel of its column
// below the rows is left as an earlier drawing had it.
TEST_F(ShowDrawTest, TheScrollBarColumnIsDrawnDownToTheGrowBoxWhenTheNextTitleBarIsPastTheWindow) {
  Shape(upper_, 640, 5 * 38, 8, false);
  Disco *d = VVDisco(upper_);
  ASSERT_EQ(MaxTitlebarRow(d), 3);
  while (VVRow(lower_) > 4) VVTitlebarUp(lower_, 1);
  ASSERT_EQ(VVLastRow(upper_), 3);
  ASSERT_EQ(VVNextInWindow(upper_), nullptr);
  PaintWindow(upper_, 0xFF0000);
  Draw(upper_);
  int x0 = static_cast<int>(d->areaRightX) + 1 - SCROLL_BAR_WIDTH;
  for (int y = 4 * 38; y < 5 * 38; y++)
    for (int x = x0; x <= d->areaRightX; x++) ASSERT_NE(PixelOf(upper_, x, y), 0xFF0000u) << x << "," << y;
  // The bar (whose geometry its presses are tried against too) ends at the
  // grow box, a square of the bar's width.
  ScrollBar bar;
  ScrollBarGeometry(upper_, &bar);
  EXPECT_EQ(bar.bottom, 5 * 38 - SCROLL_BAR_WIDTH);
}

// A text changed asks for its sub-window to be redrawn; when that sub-window
// ends the window, its scroll bar reaches past its last row down to the grow
// box, and the thumb that moved there must be redrawn with the rest.
TEST_F(ShowDrawTest, ATextsRedrawRequestCoversItsScrollBarDownToTheGrowBox) {
  // The rows end 21 pixels above the grow box, more than an arrow's height.
  Shape(upper_, 640, 13 * 38 + 37, 8, false);
  Disco *d = VVDisco(upper_);
  ASSERT_EQ(VVNextInWindow(lower_), nullptr);
  double rowsEnd = RowY(d, VVLastRow(lower_) + 1, nullptr);
  // The view at the end: the thumb lies at the foot of its trough, partly
  // below the rows.
  Wenjian *w = VVWenjian(lower_);
  LAScrollToLine(w, 20);
  ScrollBar bar;
  ScrollBarGeometry(lower_, &bar);
  ASSERT_GT(bar.thumbY + bar.thumbHeight, rowsEnd);
  auto column = [&] {
    std::vector<uint32_t> pixels;
    for (int y = static_cast<int>(bar.top); y < static_cast<int>(bar.bottom); y++)
      for (int x = static_cast<int>(bar.x); x < static_cast<int>(bar.x + bar.width); x++)
        pixels.push_back(PixelOf(upper_, x, y));
    return pixels;
  };
  PaintWindow(upper_, 0xFF0000);
  Draw(upper_);
  std::vector<uint32_t> before = column();
  HeadlessTakeInvalidations(OsWinOf(upper_));
  // Lines added past the view move the thumb up.
  WjSeek(w, WjLength(w));
  std::string more;
  for (int i = 0; i < 200; i++) more += "\nmore";
  WjInsertStr(w, more.c_str());
  ShowInvalidateW(w);
  DrawMarked(upper_);
  std::vector<uint32_t> redrawn = column();
  PaintWindow(upper_, 0x00FF00);
  Draw(upper_);
  ASSERT_NE(column(), before);
  EXPECT_TRUE(redrawn == column());
}

// A last sub-window with less than an arrow's height between its title bar
// and the grow box still has its scroll-bar column painted.
TEST_F(ShowDrawTest, AScrollBarTooShortForAnArrowStillPaintsItsColumn) {
  // Rows a little taller than the grow box: below the lower sub-window's one
  // text row there is less than an arrow's height above the grow box.
  Shape(upper_, 640, 600, 0, false);
  Disco *d = VVDisco(upper_);
  const int h = d->rowhi;
  ASSERT_GT(h, SCROLL_BAR_WIDTH);
  ASSERT_LT(h, 2 * SCROLL_BAR_WIDTH);
  Shape(upper_, 640, 5 * h + 8, 0, false);
  while (VVRow(lower_) > 3) VVTitlebarUp(lower_, 1);
  while (VVRow(lower_) < 3) VVTitlebarDown(lower_, 1);
  LayOut(upper_);
  ASSERT_EQ(VVTextRows(lower_), 1);
  ScrollBar bar;
  ScrollBarGeometry(lower_, &bar);
  ASSERT_GT(bar.bottom, bar.top);
  ASSERT_LT(bar.bottom - bar.top, bar.arrowHeight);
  PaintWindow(upper_, 0xFF0000);
  Draw(upper_);
  for (int y = static_cast<int>(bar.top); y < bar.bottom; y++)
    for (int x = static_cast<int>(bar.x); x <= d->areaRightX; x++)
      ASSERT_NE(PixelOf(upper_, x, y), 0xFF0000u) << x << "," << y;
}

// With the Instant Look-up pane shown, a sub-window whose rows reach past
// the last title-bar row (the sub-windows below it closed while their title
// bars lay past the window) keeps its scroll bar, down arrow included, out
// of the pane: the pane would hide the arrow and take its presses.
TEST_F(ShowDrawTest, TheScrollBarStopsAtThePaneWhenTheNextTitleBarIsPastTheWindow) {
  Shape(upper_, 640, 8 * 38, 8, true);
  Disco *d = VVDisco(upper_);
  int max = MaxTitlebarRow(d);
  lower_->row = max + 3;  // as the closes left it
  ASSERT_GT(VVLastRow(upper_), max);
  ScrollBar bar;
  ScrollBarGeometry(upper_, &bar);
  EXPECT_EQ(bar.bottom, RowY(d, max + 1, nullptr));
  EXPECT_LT(bar.bottom, QiangInstantLookupRect(VVQiang(upper_))->y);
}

// Every column of a window is drawn whatever side its toolbar is on: the
// strip at the top reaches the content's right bound too.
TEST_F(ShowDrawTest, EveryColumnOfTheToolbarRowsIsDrawnOnEachSide) {
  Qiang *q = VVQiang(upper_);
  QiangToolbarFlag(q, OPT_SET);
  for (int side : {QIANG_TOOLBAR_LEFT, QIANG_TOOLBAR_RIGHT, QIANG_TOOLBAR_TOP}) {
    QiangSetToolbarSide(q, side);
    Shape(upper_, 640, 600, 8, false);
    PaintWindow(upper_, 0xFF0000);
    Draw(upper_);
    for (int x : {0, 320, 639})
      for (int y : {2, 20})
        EXPECT_NE(PixelOf(upper_, x, y), 0xFF0000u) << "side " << side << " at " << x << "," << y;
  }
}

TEST_F(ShowDrawTest, AListWindowLeavesNothingOfTheTextDrawnBeforeIt) {
  Wenjian *w = VVWenjian(upper_);
  WjSeek(w, 0);
  WjDelete(w, WjLength(w));
  std::string list;
  for (int i = 0; i < 6; i++)
    list += "hao " + std::string(i + 1, 'x') + " good; well; fine; to be fond of; to like; very; quite " +
            "so; be easy to; a long gloss that wraps onto a second row\n";
  WjInsertStr(w, list.c_str());
  WjIsList(w, OPT_SET);
  WjSetSel(w, 0, 0);
  LAScrollTo(w, 0, 0);
  Disco *d = VVDisco(upper_);
  auto rows = [&] {
    std::vector<uint32_t> pixels;
    for (int y = d->rowhi; y < 6 * d->rowhi; y++)
      for (int x = static_cast<int>(d->textLeftX); x < static_cast<int>(d->textRightX); x++)
        pixels.push_back(PixelOf(upper_, x, y));
    return pixels;
  };
  for (double width : {640.0, 500.0}) {
    SCOPED_TRACE(width);
    Shape(upper_, width, 600, 8, false);
    PaintWindow(upper_, 0xFFFFFF);
    Draw(upper_);
    const std::vector<uint32_t> fresh = rows();
    // Another text's ink everywhere, as an earlier window's drawing leaves it.
    PaintWindow(upper_, 0x000000);
    Draw(upper_);
    EXPECT_TRUE(rows() == fresh);
  }
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Mouse selection and grabbing as a user makes them: mouse-downs go into the
// event dispatch as event records, drags and the release to the mouse
// tracker as the view delivers them.  Points are found from the row's own
// layout, so the tests name offsets, not pixels.
#include "windows/ch_select.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "documents/ch_open.h"
#include "lookup/ch_pronounce.h"
#include "shell/common/ch_dispatch.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_click.h"
#include "windows/ch_editmode.h"
#include "windows/ch_event.h"
#include "windows/ch_la.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rows.h"
#include "windows/ch_show.h"
#include "windows/ch_show_line.h"
#include "windows/ch_tick.h"
#include "windows/ch_tool.h"
#include "windows/ch_track.h"
#include "windows/tests/vv_fixture.h"

namespace {

std::vector<std::string> handOvers;

class SelectTest : public WindowListTest {
 protected:
  void SetUp() override {
    WindowListTest::SetUp();
    handOvers.clear();
    ClickSetHandOverRecorderForTest(
        [](const char *what, const char *text) { handOvers.push_back(std::string(what) + ":" + text); });
    ToolResetForTest();
    UUPreferPinyin(OPT_CLEAR);
    w_ = NewUntitledWindow();
    ASSERT_NE(w_, nullptr);
    v_ = WjVindo(w_);
    disco_ = VVDisco(v_);
    ShowLayoutQiang(disco_);  // as the first drawing would
  }
  void TearDown() override {
    MouseTrackerClear();
    ClickResetForTest();
    ToolResetForTest();
    DispatchResetForTest();
    WindowListTest::TearDown();
  }
  void Set(const std::string &text) {
    WjClear(w_);
    WjInsertStr(w_, text.c_str());
    WjSetSel(w_, 0, 0);
    LAScrollTo(w_, 0, 0);
  }
  double RowMidY(int textRow) {
    return RowY(disco_, VVFirstTextRow(v_) + textRow, nullptr) + disco_->rowhi / 2.0;
  }
  // The cells of text row r: offset (in the text) -> left and right x.
  struct Cell {
    uint32_t offset;
    double left, right;
  };
  std::vector<Cell> Cells(int textRow) {
    int64_t start = LAGet(w_, textRow);
    EXPECT_GE(start, 0);
    std::string all = WjContents(w_);
    std::string line = all.substr((size_t)start);
    line = line.substr(0, line.find('\n') == std::string::npos ? line.size() : line.find('\n') + 1);
    uint16_t offsets[MARKUP_CELL_ARRAY];
    double xs[MARKUP_CELL_ARRAY];
    DiscoSetPenX(disco_, ShowLineLeft(disco_, w_, (uint32_t)start));
    int n = HitTestParsedLine(disco_, w_, line.c_str(), offsets, xs);
    std::vector<Cell> cells;
    for (int i = 0; i < n; i++) cells.push_back({(uint32_t)start + offsets[i], xs[i], xs[i + 1]});
    return cells;
  }
  // The cell that starts at offset (row 0 unless given).
  Cell CellAt(uint32_t offset, int textRow = 0) {
    for (const Cell &c : Cells(textRow))
      if (c.offset == offset) return c;
    ADD_FAILURE() << "no cell at " << offset;
    return {0, 0, 0};
  }
  KivaroEvent Event(int kind, double x, double y, int clicks = 1, int shift = 0) {
    KivaroEvent e;
    KEInit(&e);
    KESetType(&e, kind);
    KESetOsWin(&e, disco_->osWin);
    KESetXY(&e, x, y);
    KESetClicks(&e, clicks);
    KESetShift(&e, shift);
    return e;
  }
  void Down(double x, double y, int clicks = 1, int shift = 0) {
    KivaroEvent e = Event(KV_EV_MOUSE_DOWN, x, y, clicks, shift);
    DispatchKivaroEvent(&e, KV_VIEW_QIANG);
  }
  void Drag(double x, double y) {
    KivaroEvent e = Event(KV_EV_MOUSE_DRAGGED, x, y);
    MouseTrackerDispatch(&e);
  }
  void Up(double x, double y) {
    KivaroEvent e = Event(KV_EV_MOUSE_UP, x, y);
    MouseTrackerDispatch(&e);
  }
  void Click(double x, double y, int clicks = 1, int shift = 0) {
    Down(x, y, clicks, shift);
    Up(x, y);
  }
  std::pair<uint32_t, uint32_t> Sel() {
    uint32_t a, b;
    WjGetSel(w_, &a, &b);
    return {a, b};
  }
  Wenjian *w_ = nullptr;
  Vindo *v_ = nullptr;
  Disco *disco_ = nullptr;
};

TEST_F(SelectTest, ASingleClickPutsTheCaretAtTheNearerEdge) {
  ToolSetCurrent(TOOL_IBEAM);
  Set("wxyz");
  Cell x = CellAt(1);
  double y = RowMidY(0);
  struct {
    const char *name;
    double at;
    uint32_t want;
  } cases[] = {
      {"left half", x.left + (x.right - x.left) / 4, 1},
      {"right half", x.right - (x.right - x.left) / 4, 2},
      {"exact middle", (x.left + x.right) / 2, 1},
      {"left of the text", disco_->textLeftX - 1.0, 0},
      {"right of the text", CellAt(3).right + 30, 4},
  };
  for (const auto &c : cases) {
    Click(c.at, y);
    EXPECT_EQ(Sel(), std::make_pair(c.want, c.want)) << c.name;
  }
  // Below the text: its end.
  Click(x.left, RowMidY(3));
  EXPECT_EQ(Sel(), std::make_pair(4u, 4u));
}

TEST_F(SelectTest, WordsAndSyllablesOfPinyin) {
  // "Zhōngguó" (3..13) is Z h ō n g g u ó: 8 cells, ō and ó two bytes
  // each; "guó" is 9..13.
  Set("go Zhōngguó now");
  double y = RowMidY(0);
  Cell g = CellAt(9);  // the second syllable's "g"
  ToolSetCurrent(TOOL_IBEAM);
  Click((g.left + g.right) / 2, y, 2);
  EXPECT_EQ(Sel(), std::make_pair(3u, 13u));
  EXPECT_TRUE(UUPreferPinyin(OPT_QUERY));

  // The hand tool narrows a single click to the syllable and, at the
  // release, hands it on to be looked up (the selection then collapses).
  UUPreferPinyin(OPT_CLEAR);
  ToolSetCurrent(TOOL_HAND);
  Cell u = CellAt(10);
  Down((u.left + u.right) / 2, y);
  EXPECT_EQ(Sel(), std::make_pair(9u, 13u));
  EXPECT_TRUE(UUPreferPinyin(OPT_QUERY));
  Up((u.left + u.right) / 2, y);
  ASSERT_EQ(handOvers.size(), 1u);
  EXPECT_EQ(handOvers[0], "UUInterpretText:guó");

  // A plain word with the hand, a hanzi after a Latin letter alone.
  Set("go now a\xE4\xB8\xAD");
  Cell o = CellAt(4);
  Down((o.left + o.right) / 2, y);
  EXPECT_EQ(Sel(), std::make_pair(3u, 6u));
  MouseTrackerClear();
  Cell zhong = CellAt(8);
  Down((zhong.left + zhong.right) / 2, y);
  EXPECT_EQ(Sel(), std::make_pair(8u, 11u));
  MouseTrackerClear();
}

TEST_F(SelectTest, HandOnATagTakesItWholeExceptAtItsEdges) {
  const std::string tag = "<big zi='\xE5\xAD\x97' row='1/1'>";
  Set(" " + tag + " ");  // nothing beside it to widen to
  uint32_t after = 1 + (uint32_t)tag.size();
  double y = RowMidY(0);
  Cell big = CellAt(1);
  ASSERT_GT(big.right - big.left, 6);
  ToolSetCurrent(TOOL_HAND);
  struct {
    double x;
    uint32_t start, end;
  } cases[] = {
      {(big.left + big.right) / 2, 1, after},
      {big.left + 1, 1, 1},
      {big.right - 1, after, after},
  };
  for (const auto &c : cases) {
    Down(c.x, y);
    EXPECT_EQ(Sel(), std::make_pair(c.start, c.end)) << c.x - big.left;
    MouseTrackerClear();
  }
}

TEST_F(SelectTest, ShiftClickExtendsAndTripleClickTakesTheLine) {
  ToolSetCurrent(TOOL_IBEAM);
  Set("abcdef\nsecond");
  double y = RowMidY(0);
  WjSetSel(w_, 2, 3);
  Cell e = CellAt(4);
  Click(e.right - 1, y, 1, 1);
  EXPECT_EQ(Sel(), std::make_pair(2u, 5u));
  Cell a = CellAt(0);
  Click(a.left + 1, y, 1, 1);
  EXPECT_EQ(Sel(), std::make_pair(0u, 5u));
  Click(a.left + 1, y, 3);
  EXPECT_EQ(Sel(), std::make_pair(0u, 7u));
}

TEST_F(SelectTest, DraggingExtendsAndScrollsBelowTheTextOnlyWhileMoving) {
  ToolSetCurrent(TOOL_IBEAM);
  int rows = VVTextRows(v_);
  std::string text;
  for (int i = 0; i < rows * 3; i++) text += "row " + std::to_string(i) + "\n";
  Set(text);
  HeadlessSetClockMs(1000);
  Cell o = CellAt(1);
  double y = RowMidY(0);
  Down(o.left + 1, y);
  Cell w1 = CellAt(1 + 6, 1);  // "o" of row 1
  Drag(w1.right - 1, RowMidY(1));
  EXPECT_EQ(Sel(), std::make_pair(1u, 8u));

  double below = RowY(disco_, VVLastRow(v_) + 1, nullptr) + 5;
  int64_t top = LAGet(w_, 0);
  Drag(o.left, below);  // scrolls at once
  EXPECT_GT(LAGet(w_, 0), top);
  top = LAGet(w_, 0);
  HeadlessAdvanceClockMs(50);
  Drag(o.left, below);  // too soon
  EXPECT_EQ(LAGet(w_, 0), top);
  HeadlessAdvanceClockMs(80);
  Drag(o.left, below);  // 130 ms after the first step
  EXPECT_GT(LAGet(w_, 0), top);
  top = LAGet(w_, 0);
  // At rest only the tick's timer events come: nothing scrolls.
  for (int i = 0; i < 5; i++) {
    HeadlessAdvanceClockMs(200);
    KivaroEvent t = Event(KV_EV_TIMER, o.left, below);
    MouseTrackerDispatch(&t);
  }
  EXPECT_EQ(LAGet(w_, 0), top);
  Up(o.left, below);
  EXPECT_EQ(Sel().first, 1u);
  EXPECT_GT(Sel().second, (uint32_t)top);
}

TEST_F(SelectTest, HandDragFarBelowTheTextCancels) {
  Set("one two three");
  double y = RowMidY(0);
  Cell t = CellAt(4);
  Down(t.left + 1, y);
  ASSERT_EQ(Sel(), std::make_pair(4u, 7u));
  Drag(t.left, RowY(disco_, VVLastRow(v_) + 1, nullptr) + 25);
  EXPECT_EQ(Sel(), std::make_pair(4u, 4u));
  Up(t.left, y);
  EXPECT_TRUE(handOvers.empty());
}

TEST_F(SelectTest, MouthToolHandsTheWordOnToBePronouncedNotLookedUp) {
  ToolSetCurrent(TOOL_MOUTH);
  Set("say now");
  Cell n = CellAt(5);
  Down((n.left + n.right) / 2, RowMidY(0));
  EXPECT_EQ(Sel(), std::make_pair(4u, 7u));
  Up((n.left + n.right) / 2, RowMidY(0));
  EXPECT_EQ(Sel(), std::make_pair(7u, 7u));  // handed on to be pronounced, not looked up
  ASSERT_EQ(handOvers.size(), 1u);
  EXPECT_EQ(handOvers[0], "PronounceStart:now");
  PronounceStop();
}

TEST_F(SelectTest, GrabbingABigTagTypesItsHanziIntoTheGrabSource) {
  Wenjian *source = w_;
  EditModeToggle();
  ASSERT_TRUE(WjEditing(source, OPT_QUERY));
  KivaroEvent grab = Event(KV_EV_KEY, 0, 0);
  KESetKey(&grab, KV_CMD_GRAB);
  DispatchKivaroEvent(&grab, KV_VIEW_QIANG);
  ASSERT_EQ(ToolCurrent(), TOOL_GRABBER);

  // The piece comes from another text in the same window.
  Vindo *other = Open(8, "other");
  ASSERT_NE(other, nullptr);
  Wenjian *ow = VVWenjian(other);
  WjInsertStr(ow, "x<big zi='\xE5\xAD\x97\xE5\x85\xB8' row='1/1'>y");
  LAScrollTo(ow, 0, 0);
  double y = RowY(disco_, VVFirstTextRow(other), nullptr) + disco_->rowhi / 2.0;
  uint16_t offsets[MARKUP_CELL_ARRAY];
  double xs[MARKUP_CELL_ARRAY];
  DiscoSetPenX(disco_, ShowLineLeft(disco_, ow, 0));
  std::string line = WjContents(ow);
  int n = HitTestParsedLine(disco_, ow, line.c_str(), offsets, xs);
  ASSERT_GE(n, 3);
  ASSERT_EQ(offsets[1], 1u);  // the tag is one cell
  double x = (xs[1] + xs[2]) / 2;
  Down(x, y);
  EXPECT_GT(disco_->highlightRect.width, 0);
  Up(x, y);
  EXPECT_EQ(disco_->highlightRect.width, 0);
  FeedQueuedKeys();
  EXPECT_EQ(WjContents(source), "\xE5\xAD\x97");  // only the first hanzi
  EXPECT_EQ(WjContents(ow), "x<big zi='\xE5\xAD\x97\xE5\x85\xB8' row='1/1'>y");
}

TEST_F(SelectTest, GrabbingSweepsOverCellsAndWidensToWords) {
  Wenjian *source = w_;
  EditModeToggle();
  auto startGrab = [&] {
    VVSetCurrent(v_);
    KivaroEvent grab = Event(KV_EV_KEY, 0, 0);
    KESetKey(&grab, KV_CMD_GRAB);
    DispatchKivaroEvent(&grab, KV_VIEW_QIANG);
  };
  Vindo *other = Open(8, "other");
  Wenjian *ow = VVWenjian(other);
  WjInsertStr(ow, "one two three");
  LAScrollTo(ow, 0, 0);
  double y = RowY(disco_, VVFirstTextRow(other), nullptr) + disco_->rowhi / 2.0;
  uint16_t offsets[MARKUP_CELL_ARRAY];
  double xs[MARKUP_CELL_ARRAY];
  DiscoSetPenX(disco_, ShowLineLeft(disco_, ow, 0));
  int n = HitTestParsedLine(disco_, ow, "one two three", offsets, xs);
  ASSERT_EQ(n, 13);
  // One letter of a word: the whole word.
  startGrab();
  Down((xs[5] + xs[6]) / 2, y);
  Up((xs[5] + xs[6]) / 2, y);
  FeedQueuedKeys();
  EXPECT_EQ(WjContents(source), "two");
  // A sweep over several cells: just those.
  WjClear(source);
  startGrab();
  Down((xs[2] + xs[3]) / 2, y);
  Drag((xs[5] + xs[6]) / 2, y);
  Up((xs[5] + xs[6]) / 2, y);
  FeedQueuedKeys();
  EXPECT_EQ(WjContents(source), "e tw");
}

TEST_F(SelectTest, WordCharactersAndWideningOnALaidOutRow) {
  struct {
    const char *text;
    int pinyin;
    int want;
  } chars[] = {
      {"a", 0, 1}, {"_", 0, 1}, {"7", 0, 1}, {"-", 0, 0}, {"ǎ", 1, 1},
      {"a\xCC\x81", 1, 1}, {"e\xCC\xA3\xCC\x80", 1, 1}, {"\xE4\xB8\xAD", 0, 0},
  };
  for (const auto &c : chars) {
    int pinyin = -1;
    EXPECT_EQ(SelectIsWordChar(c.text, (int)strlen(c.text), &pinyin, 0), c.want) << c.text;
    EXPECT_EQ(pinyin, c.pinyin) << c.text;
  }
  EXPECT_EQ(SelectIsWordChar("'", 1, nullptr, 0), 0);
  EXPECT_EQ(SelectIsWordChar("'", 1, nullptr, 1), 1);
  EXPECT_EQ(SelectIsWordChar("\xE2\x80\x99", 3, nullptr, 1), 1);

  // Cells of one byte each; an apostrophe between letters joins.
  const char *line = "it's [ma] x";
  uint16_t offsets[12];
  for (int i = 0; i < 12; i++) offsets[i] = (uint16_t)i;
  uint32_t s = 1, e = 1;
  ASSERT_EQ(SelectExtendToWords(line, 11, offsets, &s, &e, 0), KV_OK);
  EXPECT_EQ(s, 0u);
  EXPECT_EQ(e, 4u);
  UUPreferPinyin(OPT_CLEAR);
  s = e = 6;
  ASSERT_EQ(SelectExtendToWords(line, 11, offsets, &s, &e, 0), KV_OK);
  EXPECT_EQ(s, 6u);
  EXPECT_EQ(e, 8u);
  EXPECT_TRUE(UUPreferPinyin(OPT_QUERY));  // one syllable in brackets
  s = 4, e = 5;  // a space is never widened
  EXPECT_EQ(SelectExtendToWords(line, 11, offsets, &s, &e, 0), KV_NOT_OK);
}

TEST_F(SelectTest, ReturnOnALinkActsAsAClickOnIt) {
  EditModeToggle();
  Set("<hide0>secret</hide0>\nnext");
  WjSetSel(w_, 0, 0);
  KivaroEvent e = Event(KV_EV_KEY, 0, 0);
  KESetKey(&e, 13);
  DispatchKivaroEvent(&e, KV_VIEW_QIANG);
  EXPECT_EQ(WjContents(w_), "<hide1>secret</hide0>\nnext");
  EXPECT_EQ(Sel(), std::make_pair(0u, 0u));
  // Elsewhere Return types a newline.
  WjSetSel(w_, 24, 24);
  DispatchKivaroEvent(&e, KV_VIEW_QIANG);
  EXPECT_EQ(WjContents(w_), "<hide1>secret</hide0>\nne\nxt");
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Caret movement, paging, the mark keys, add pinyin and add tone as a user
// gives them: keys go into the event dispatch as event records; the tests
// name offsets, never pixels.
#include "windows/ch_mov.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "documents/ch_open.h"
#include "documents/ch_xform.h"
#include "shell/common/ch_dispatch.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_undo.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_editmode.h"
#include "windows/ch_event.h"
#include "windows/ch_keys.h"
#include "windows/ch_la.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rows.h"
#include "windows/ch_show_line.h"
#include "windows/ch_disco.h"
#include "windows/ch_show.h"
#include "windows/tests/font_fixture.h"
#include "windows/tests/vv_fixture.h"

namespace {

class MovTest : public WindowListTest {
 protected:
  void SetUp() override {
    WindowListTest::SetUp();
    w_ = NewUntitledWindow();
    ASSERT_NE(w_, nullptr);
  }
  void TearDown() override {
    MtcSetPinyinTranscriberForTest(nullptr);
    DispatchResetForTest();
    WindowListTest::TearDown();
  }
  void Edit() {
    EditModeToggle();
    ASSERT_TRUE(WjEditing(w_, OPT_QUERY));
  }
  void Key(uint32_t key, int shift = 0, int command = 0) {
    KivaroEvent e;
    KEInit(&e);
    KESetType(&e, KV_EV_KEY);
    KESetOsWin(&e, QiangOsWin(VVQiang(WjVindo(w_))));
    KESetKey(&e, key);
    KESetShift(&e, shift);
    KESetCommand(&e, command);
    DispatchKivaroEvent(&e, KV_VIEW_QIANG);
  }
  void Set(const std::string &text, uint32_t start, uint32_t end) {
    WjClear(w_);
    WjInsertStr(w_, text.c_str());
    WjSetSel(w_, start, end);
    LAScrollTo(w_, 0, 0);
    UndoForget(WjTwxt(w_));
  }
  std::string Text() { return WjContents(w_); }
  std::pair<uint32_t, uint32_t> Sel() {
    uint32_t a, b;
    WjGetSel(w_, &a, &b);
    return {a, b};
  }
  int Rows() { return VVTextRows(WjVindo(w_)); }
  // Numbered lines "line 0\n" ... enough to fill the window several times.
  static std::string Lines(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += "line " + std::to_string(i) + "\n";
    return s;
  }
  Wenjian *w_ = nullptr;
};

TEST_F(MovTest, CharacterWordAndRowMoves) {
  struct Case {
    const char *name;
    const char *text;
    uint32_t start, end;
    uint32_t key;
    int shift, command;
    uint32_t wantStart, wantEnd;
  } cases[] = {
      {"left", "abc", 2, 2, KV_CMD_LEFT, 0, 0, 1, 1},
      {"left over a hanzi", "a\xE4\xB8\xAD", 4, 4, KV_CMD_LEFT, 0, 0, 1, 1},
      {"left collapses to the start", "abcd", 1, 3, KV_CMD_LEFT, 0, 0, 1, 1},
      {"shift-left extends", "abcd", 1, 3, KV_CMD_LEFT, 1, 0, 1, 2},
      {"left at the start of a line", "ab\ncd", 3, 3, KV_CMD_LEFT, 0, 0, 2, 2},
      {"left at the very start", "ab", 0, 0, KV_CMD_LEFT, 0, 0, 0, 0},
      {"command-left after a comma and space", "say word, next", 10, 10, KV_CMD_LEFT, 0, 1, 4, 4},
      {"command-left at a word's end", "say word", 8, 8, KV_CMD_LEFT, 0, 1, 4, 4},
      {"right", "abc", 1, 1, KV_CMD_RIGHT, 0, 0, 2, 2},
      {"right over the newline", "ab\ncd", 2, 2, KV_CMD_RIGHT, 0, 0, 3, 3},
      {"right at the end", "ab", 2, 2, KV_CMD_RIGHT, 0, 0, 2, 2},
      {"right collapses to the end", "abcd", 1, 3, KV_CMD_RIGHT, 0, 0, 3, 3},
      {"command-right to the word's end", "say word, next", 4, 4, KV_CMD_RIGHT, 0, 1, 10, 10},
      {"up keeps the column", "abcd\nabcd", 7, 7, KV_CMD_UP, 0, 0, 2, 2},
      {"up on the first row", "abcd", 3, 3, KV_CMD_UP, 0, 0, 0, 0},
      {"down keeps the column", "abcd\nabcd", 2, 2, KV_CMD_DOWN, 0, 0, 7, 7},
      {"down on the last row", "abcd\nab", 6, 6, KV_CMD_DOWN, 0, 0, 7, 7},
      {"command-up to the line start", "ab\ncdef", 5, 5, KV_CMD_UP, 0, 1, 3, 3},
      {"command-up from a line start", "ab\ncdef", 3, 3, KV_CMD_UP, 0, 1, 0, 0},
      {"command-down to the next line", "ab\ncdef", 1, 1, KV_CMD_DOWN, 0, 1, 3, 3},
      {"home", "ab\ncdef", 5, 5, KV_CMD_HOME, 0, 0, 3, 3},
      {"end stops before the newline", "abc\nde", 1, 1, KV_CMD_END, 0, 0, 3, 3},
      {"shift-end selects to the row's end", "abc\nde", 1, 1, KV_CMD_END, 1, 0, 1, 3},
      {"top", "ab\ncd", 4, 4, KV_CMD_COMMAND_UP, 0, 0, 0, 0},
      {"shift-top selects from the anchor", "ab\ncd", 4, 4, KV_CMD_COMMAND_UP, 1, 0, 0, 4},
      {"end of text", "ab\ncd", 1, 1, KV_CMD_COMMAND_DOWN, 0, 0, 5, 5},
  };
  for (const Case &c : cases) {
    Set(c.text, c.start, c.end);
    Key(c.key, c.shift, c.command);
    EXPECT_EQ(Sel(), std::make_pair(c.wantStart, c.wantEnd)) << c.name;
    EXPECT_EQ(Text(), c.text) << c.name;
  }
}

// Without Shift a key collapses the selection, and its rows must be drawn
// again without their highlight, also where the caret goes nowhere (up on
// the first row, down on the last) or stays on its row (Home, End).
TEST_F(MovTest, AKeyThatCollapsesASelectionRedrawsItsRow) {
  const struct {
    const char *name;
    uint32_t key, wantCaret;
  } cases[] = {
      {"up on the first row", KV_CMD_UP, 0},
      {"down on the last row", KV_CMD_DOWN, 9},
      {"home", KV_CMD_HOME, 0},
      {"end", KV_CMD_END, 9},
  };
  Vindo *v = WjVindo(w_);
  Disco *disco = VVDisco(v);
  OsWin win = QiangOsWin(VVQiang(v));
  for (const auto &c : cases) {
    Set("abcd efgh", 1, 6);
    ShowInvalidateW(w_);
    HeadlessTakeInvalidations(win);
    Key(c.key);
    EXPECT_EQ(Sel(), std::make_pair(c.wantCaret, c.wantCaret)) << c.name;
    // The middle of what was highlighted.
    double x = disco->textLeftX + ParsedStringWidth(disco, "abc");
    double y = RowY(disco, VVFirstTextRow(v), nullptr) + disco->rowhi / 2.0;
    bool redrawn = false;
    for (const HeadlessRect &r : HeadlessTakeInvalidations(win))
      redrawn |= x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
    EXPECT_TRUE(redrawn) << c.name << ": the highlight stays drawn";
  }
}

TEST_F(MovTest, UpAndDownKeepTheRememberedColumnOverAShortLine) {
  Set("abcdef\nab\nabcdef", 5, 5);
  Key(KV_CMD_DOWN);
  EXPECT_EQ(Sel().first, 9u);  // the end of the short line
  Key(KV_CMD_DOWN);
  EXPECT_EQ(Sel().first, 15u);  // back in the column the caret started in
}

TEST_F(MovTest, PagesAndTheEndsOfTheText) {
  int rows = Rows();
  ASSERT_GE(rows, 4);
  std::string text = Lines(rows * 3);
  Set(text, 0, 0);
  Key(KV_CMD_PAGE_DOWN);
  // The view moved a page less one row; the caret keeps its screen row.
  EXPECT_EQ(LAGet(w_, 0), (int64_t)text.find("line " + std::to_string(rows - 1) + "\n"));
  EXPECT_EQ(Sel().first, (uint32_t)LAGet(w_, 0));
  Key(KV_CMD_PAGE_UP);
  EXPECT_EQ(LAGet(w_, 0), 0);
  EXPECT_EQ(Sel().first, 0u);

  // With the last row already past the end, Page Down goes to the end.
  Set("short\ntext", 1, 1);
  ASSERT_LT(LAGet(w_, rows - 1), 0);
  Key(KV_CMD_PAGE_DOWN);
  EXPECT_EQ(Sel(), std::make_pair(10u, 10u));
  // Page Up at the top goes to the start.
  Key(KV_CMD_PAGE_UP);
  EXPECT_EQ(Sel(), std::make_pair(0u, 0u));

  // The end of a long text stands in the last row but one.
  Set(text, 0, 0);
  Key(KV_CMD_COMMAND_DOWN);
  EXPECT_EQ(Sel().first, (uint32_t)text.size());
  EXPECT_EQ(LARowOf(w_, (uint32_t)text.size(), rows), rows - 2);
}

// Scrolling a page either way leaves the caret, and the column it keeps for
// the next line up or down, as they were.
TEST_F(MovTest, ScrollingPagesKeepsTheCaretsColumn) {
  int rows = Rows();
  ASSERT_GE(rows, 4);
  Set("abcdef\nab\nabcdef\n" + Lines(rows * 3), 5, 5);
  Key(KV_CMD_DOWN);
  ASSERT_EQ(Sel().first, 9u);  // the end of the short line
  EdScrollPageDown(w_);
  ASSERT_GT(LAGet(w_, 0), 0);
  EdScrollPageUp(w_);
  ASSERT_EQ(LAGet(w_, 0), 0);
  EXPECT_EQ(Sel().first, 9u);
  Key(KV_CMD_DOWN);
  EXPECT_EQ(Sel().first, 15u);  // the column the caret started in
}

// Going to the end of a long text lays out the last lines only: the table
// starts again near the end (its top line unknown) instead of scrolling
// through every row before it, and the end still stands in the last row
// but one.
TEST_F(MovTest, GoingToTheEndOfALongTextRestartsTheLayoutThere) {
  int rows = Rows();
  std::string text = Lines(20000);
  Set(text, 0, 0);
  Key(KV_CMD_COMMAND_DOWN);
  uint32_t end = (uint32_t)text.size();
  EXPECT_EQ(Sel(), std::make_pair(end, end));
  EXPECT_EQ(LARowOf(w_, end, rows), rows - 2);
  EXPECT_EQ(LATopLine(w_), LA_TOPLINE_UNKNOWN);
  // Back to the start and to the end again by the keys: the same rows.
  int64_t top = LAGet(w_, 0);
  Key(KV_CMD_COMMAND_UP);
  EXPECT_EQ(LAGet(w_, 0), 0);
  Key(KV_CMD_COMMAND_DOWN);
  EXPECT_EQ(LAGet(w_, 0), top);
}

TEST_F(MovTest, BackAndForwardKeysGoThroughTheWindowsHistory) {
  std::string text = Lines(Rows() * 4);
  Set(text, 0, 0);
  Vindo *v = WjVindo(w_);
  // Two links followed: each remembers where the text stood.
  VVPushHistory(v);
  LAScrollTo(w_, (uint32_t)text.find("line 30"), 0);
  int64_t far = LAGet(w_, 0);
  VVPushHistory(v);
  LAScrollTo(w_, (uint32_t)text.find("line 50"), 0);
  Key(KV_CMD_BACK);
  EXPECT_EQ(LAGet(w_, 0), far);
  Key(KV_CMD_BACK);
  EXPECT_EQ(LAGet(w_, 0), 0);
  Key(KV_CMD_FORWARD);
  EXPECT_EQ(LAGet(w_, 0), far);
}

TEST_F(MovTest, SpacePagesOnlyReadOnlyTextsWhileItsOptionIsSet) {
  int rows = Rows();
  std::string text = Lines(rows * 3);
  Set(text, 0, 0);
  OptSpaceKeyFlag(OPT_SET);
  Key(' ');
  EXPECT_GT(LAGet(w_, 0), 0);
  EXPECT_EQ(Text(), text);

  OptSpaceKeyFlag(OPT_CLEAR);
  Set(text, 0, 0);
  Key(' ');
  EXPECT_EQ(LAGet(w_, 0), 0);

  Edit();
  OptSpaceKeyFlag(OPT_SET);
  Set("ab", 2, 2);
  Key(' ');
  EXPECT_EQ(Text(), "ab ");
}

TEST_F(MovTest, MarkKeysSwapAndForgetAFreedText) {
  OptKeyEditFlag(OPT_SET);
  std::string text = Lines(Rows() * 3);
  Set(text, 5, 9);
  Key('m');
  Key(KV_CMD_COMMAND_DOWN);
  uint32_t end = (uint32_t)text.size();
  ASSERT_EQ(Sel(), std::make_pair(end, end));
  Key('x');
  EXPECT_EQ(Sel(), std::make_pair(5u, 9u));
  EXPECT_EQ(LAGet(w_, 0), 0);
  Key('z');  // and back
  EXPECT_EQ(Sel(), std::make_pair(end, end));

  // A text that is freed takes its mark with it; freeing another keeps it.
  EXPECT_EQ(EdMarkOwner(), w_);
  Wenjian *other = WjNew();
  ASSERT_NE(other, nullptr);
  WjFree(other);
  EXPECT_EQ(EdMarkOwner(), w_);
  VVClose(WjVindo(w_), 0, 1);
  w_ = nullptr;
  EXPECT_EQ(EdMarkOwner(), nullptr);
}

TEST_F(MovTest, AddPinyinAfterTwoHanziInsertsASpaceAndThePinyin) {
  Edit();
  static std::string seen;
  MtcSetPinyinTranscriberForTest([](const char *selection) -> const char * {
    seen = selection;
    return "zhōngwén\n";
  });
  Set("x \xE4\xB8\xAD\xE6\x96\x87", 8, 8);  // "x 中文", caret after the hanzi
  Key(KV_CMD_ADD_PINYIN);
  EXPECT_EQ(seen, "\xE4\xB8\xAD\xE6\x96\x87");
  EXPECT_EQ(Text(), "x \xE4\xB8\xAD\xE6\x96\x87 zhōngwén");
  uint32_t end = (uint32_t)Text().size();
  EXPECT_EQ(Sel(), std::make_pair(end, end));
  Key(KV_CMD_UNDO);
  EXPECT_EQ(Text(), "x \xE4\xB8\xAD\xE6\x96\x87");

  // A selection made by the user stays selected, pinyin and all; after a
  // space no second one is added.
  Set("\xE4\xB8\xAD ", 0, 4);
  Key(KV_CMD_ADD_PINYIN);
  EXPECT_EQ(Text(), "\xE4\xB8\xAD zhōngwén");
  EXPECT_EQ(Sel(), std::make_pair(0u, (uint32_t)Text().size()));

  // No hanzi before the caret; no transcription at all.
  ShowReports();
  Set("abc", 3, 3);
  static std::string asked;
  HeadlessScriptModal([](OsWin) {
    asked = DialogLine1() ? DialogLine1() : "";
    DialogSendKey(13);
  });
  Key(KV_CMD_ADD_PINYIN);
  EXPECT_EQ(Text(), "abc");
  EXPECT_EQ(asked, "Please select (or move after) some Hanzi first");
  MtcSetPinyinTranscriberForTest([](const char *) -> const char * { return nullptr; });
  Set("\xE4\xB8\xAD", 3, 3);
  Key(KV_CMD_ADD_PINYIN);
  EXPECT_EQ(Text(), "\xE4\xB8\xAD");
  EXPECT_TRUE(Reported("Pinyin conversion failed"));
}

TEST_F(MovTest, AddToneMarksTheSyllableBeforeTheCaret) {
  Edit();
  Set("say ni hao", 6, 6);
  Key(KVCmd(723));
  EXPECT_EQ(Text(), "say nǐ hao");
  EXPECT_EQ(Sel().first, 7u);  // after the toned syllable
  Key(KV_CMD_UNDO);  // tone marks are not recorded for undo
  EXPECT_EQ(Text(), "say nǐ hao");

  // Typed digits do it while the tone-mark option is set.
  OptToneMark(OPT_SET);
  Set("hao", 3, 3);
  Key('3');
  EXPECT_EQ(Text(), "hǎo");
  OptToneMark(OPT_CLEAR);

  // At the start of the text nothing happens.
  Set("hao", 0, 0);
  Key(KVCmd(722));
  EXPECT_EQ(Text(), "hao");
}

TEST_F(MovTest, TheConvertStretchIsTheCaretsLineOrTheSelection) {
  Set("first\nab cd\nlast", 9, 9);
  EdCvtState state;
  EdContext ctx;
  EdCvtFill(w_, &state, &ctx);
  EXPECT_STREQ(state.text, "ab cd");
  EXPECT_EQ(state.start, 6u);
  EXPECT_EQ(state.caretOffset, 3u);
  EXPECT_EQ(state.copiedLength, 5u);

  // A long line: at most 256 bytes before the caret, on a character
  // boundary, and never more than 510 bytes.
  std::string longLine;
  for (int i = 0; i < 300; i++) longLine += "\xE4\xB8\xAD";
  Set(longLine, 600, 600);
  EdCvtFill(w_, &state, &ctx);
  EXPECT_LE(600 - state.start, 256u);
  EXPECT_EQ(state.start % 3, 0u);
  EXPECT_LE(state.length, 510u);
  EXPECT_EQ(state.caretOffset, 600 - state.start);

  Set("first\nab cd", 1, 4);
  EdCvtFill(w_, &state, &ctx);
  EXPECT_STREQ(state.text, "irs");
  EXPECT_EQ(state.caretOffset, 0u);
}

TEST_F(MovTest, RowModeBringsASelectionThatLeftTheWindowToTheEdgeItLeftBy) {
  std::string text = Lines(200);
  auto startOf = [&](int line) { return (uint32_t)text.find("line " + std::to_string(line) + "\n"); };
  Set(text, startOf(100), startOf(101));
  int rows = Rows();
  ASSERT_GE(rows, 2);
  EdContext ctx;

  OptRowFlag(OPT_CLEAR);  // without row mode nothing scrolls
  ASSERT_EQ(EdContextInit(w_, &ctx, 0), KV_OK);
  EdAutoScroll(&ctx);
  EXPECT_EQ(LAGet(w_, 0), 0);

  OptRowFlag(OPT_SET);
  ASSERT_EQ(EdContextInit(w_, &ctx, 0), KV_OK);
  EdAutoScroll(&ctx);  // below the window: to the last row
  EXPECT_EQ(LARowOf(w_, startOf(100), rows), rows - 1);

  LAScrollTo(w_, startOf(150), 0);
  ASSERT_EQ(EdContextInit(w_, &ctx, 0), KV_OK);
  EdAutoScroll(&ctx);  // above it: to the first row
  EXPECT_EQ(LARowOf(w_, startOf(100), rows), 0);

  WjSetSel(w_, startOf(10), startOf(10));  // an empty selection stays where it is
  LAScrollTo(w_, startOf(150), 0);
  ASSERT_EQ(EdContextInit(w_, &ctx, 0), KV_OK);
  EdAutoScroll(&ctx);
  EXPECT_EQ(LAGet(w_, 0), (int64_t)startOf(150));
  OptRowFlag(OPT_CLEAR);
}

// Typing in the middle of a long line without newlines, then Control-Down
// at once (no idle time between): the rows shown at the end read as those
// of a layout of the changed text from its start.  The line was laid out
// ahead first, as the idle work does once a text is open; the keys come in
// two runs with a look further down the line (the scroll bar) between.  In
// the line of hanzi alone the first hanzi moves every row after it off the
// old rows for good, and a row's worth of hanzi typed later moves the rows
// the look kept back onto the rows.
TEST_F(MovTest, GoingToTheEndRightAfterTypingInALongLineShowsTheRowsOfTheWholeLayout) {
  LoadInstalledFaces();
  Disco *disco = QiangDisco(VVQiang(WjVindo(w_)));
  ShowLayoutQiang(disco);  // the text edges a shown window has
  std::string hanzi, mixed;
  while (hanzi.size() < 240000) hanzi += "一二三四五六七八九十";
  for (int i = 0; mixed.size() < 240000; i++)
    mixed += i % 2 ? "English words between 中文 and pinyin (zhōngwén), 1,000 yuan. " : "中文的文字和标点符号，一行一行地排列下去。";
  struct Case {
    const char *what;
    std::string text;
    std::u32string first;
    std::u32string second;  // empty: a row's worth of hanzi
  } cases[] = {
      {"hanzi alone", hanzi, U"甲", U""},
      {"hanzi, pinyin and English", mixed, U"ab", U"中 c"},
  };
  Edit();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t middle = (uint32_t)c.text.size() / 2 / 3 * 3;  // a character's start in both texts
    Set(c.text, middle, middle);
    while (LALayOutAheadOf(w_, 5)) {
    }
    LAMakeVisible(w_, middle, Rows());
    std::u32string second = c.second;
    if (second.empty()) second.assign((size_t)(LAGet(w_, 1) - LAGet(w_, 0)) / 3, U'乙');
    auto type = [&](const std::u32string &keys) {
      for (char32_t k : keys) {
        Key(k);
        for (int r = 0; r < Rows(); r++) LAGet(w_, r);  // drawn
      }
    };
    type(c.first);
    LAScrollTo(w_, Sel().first + 9000, 0);
    type(second);
    Key(KV_CMD_COMMAND_DOWN);
    const std::string text = WjWholeText(w_);
    ASSERT_EQ(Sel(), std::make_pair((uint32_t)text.size(), (uint32_t)text.size()));

    // The same text laid out from its start in the window's Disco.
    Wenjian *fresh = WjNew();
    ASSERT_EQ(WjAppendStr(fresh, text.c_str()), KV_OK);
    LASetDiscoForTest(disco);
    std::vector<int64_t> reference = {0};
    while (LAScrollDown(fresh) == KV_OK) reference.push_back(LAGet(fresh, 0));
    LASetDiscoForTest(nullptr);
    WjFree(fresh);
    reference.push_back((int64_t)text.size());
    auto rowText = [&](int64_t from, int64_t to) { return text.substr((size_t)from, (size_t)(to - from)); };
    std::vector<std::string> shown, wanted;
    auto at = std::find(reference.begin(), reference.end(), LAGet(w_, 0));
    EXPECT_NE(at, reference.end()) << "the top row begins inside a row of the whole layout";
    for (int r = 0; r < Rows() && LAGet(w_, r) >= 0; r++) {
      int64_t next = LAGet(w_, r + 1);
      shown.push_back(rowText(LAGet(w_, r), next < 0 ? (int64_t)text.size() : next));
      if (at != reference.end() && at + 1 != reference.end()) {
        wanted.push_back(rowText(*at, *(at + 1)));
        ++at;
      }
    }
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown, wanted);
  }
}

}  // namespace

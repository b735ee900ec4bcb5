// SPDX-License-Identifier: GPL-3.0-or-later
// Find and replace on window texts: plain searches under folding, regular
// expressions line by line, the wrap question, replacements with groups,
// Replace All and its loop guard, and the error window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_undo.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_find.h"
#include "windows/ch_qiang.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"
#include "windows/ch_workjob.h"
#include "windows/tests/vv_fixture.h"

namespace {

// Runs searches and replacements on the text of one window and reads the outcome from the
// selection, the contents, the dialogs and the reports. A test sets the text and caret, then the
// find string, and only then calls FindNext; ReplaceOnce acts on the selection that leaves, while
// ReplaceAll does its own searching. The find string, the captured groups and the two search
// options are shared by all windows, so SetUp puts them in a known state and TearDown resets the
// search again.
class FindTest : public WindowListTest {
 protected:
  void SetUp() override {
    WindowListTest::SetUp();
    FindResetForTest();
    OptSearchInclusive(OPT_SET);
    OptSearchIsRegex(OPT_CLEAR);
    v_ = Open(0, "t");
    w_ = VVWenjian(v_);
  }
  void TearDown() override {
    FindResetForTest();
    WindowListTest::TearDown();
  }
  void SetText(const std::string &text, uint32_t selStart, uint32_t selEnd) {
    WjClear(w_);
    WjInsert(w_, text.data(), static_cast<uint32_t>(text.size()));
    // Set last, because the insertion moves the caret; the selection decides where the next search
    // begins.
    WjSetSel(w_, selStart, selEnd);
  }
  std::pair<uint32_t, uint32_t> Sel() {
    uint32_t s = 0, e = 0;
    WjGetSel(w_, &s, &e);
    return {s, e};
  }
  std::string Selected() {
    auto [s, e] = Sel();
    // Selections are byte offsets into UTF-8, so they can cut the contents directly.
    return WjContents(w_).substr(s, e - s);
  }
  Vindo *v_ = nullptr;
  Wenjian *w_ = nullptr;
};

TEST_F(FindTest, EmptyFindStringFindsNothingAndAsksNothing) {
  SetText("abc abc", 4, 4);
  FindSetString("");
  EXPECT_NE(FindNext(w_), KV_OK);
  EXPECT_EQ(Sel(), std::make_pair(4u, 4u));
  // The returned count is 1 after a question and 0 when none came up.
  EXPECT_EQ(DialogResetScriptForTest(), 0);
}

TEST_F(FindTest, FindSetStringRefusesTextsThatDoNotFit) {
  EXPECT_EQ(FindSetString(nullptr), KV_ERROR);
  EXPECT_EQ(FindSetString(std::string(1023, 'a').c_str()), KV_OK);
  // 1023 bytes is the longest text taken; a longer one is refused whole, not cut, and the earlier
  // string stays.
  EXPECT_EQ(FindSetString(std::string(1024, 'b').c_str()), KV_ERROR);
  EXPECT_EQ(std::string(FindString()), std::string(1023, 'a'));
  // Passes the search's own string back in, so source and destination may be the same memory.
  EXPECT_EQ(FindSetString(FindString()), KV_OK);
}

// A folded match can differ in length from its pattern: "x2" is two bytes, but the "x²" it selects
// is three. In "aaab" the third a breaks "aab" after two characters; the last two read still fit
// its start, so the b completes a match at 1 to 4.
TEST_F(FindTest, PlainSearchFoldsCaseAndSuperscriptsOnlyWhileInclusive) {
  struct Case {
    const char *text, *pattern;
    bool inclusive;
    const char *found;  // nullptr: not found
  } cases[] = {
      {"xx ABC", "abc", true, "ABC"},
      {"xx ABC", "abc", false, nullptr},
      {"xx abc", "ABC", true, "abc"},
      {"area x\xC2\xB2", "x2", true, "x\xC2\xB2"},
      {"area x\xC2\xB2", "X\xC2\xB2", true, "x\xC2\xB2"},
      {"area x\xC2\xB2", "x2", false, nullptr},
      // The longest tail of what was read restarts the match.
      {"aaab", "aab", true, "aab"},
      {"abababc", "ababc", true, "ababc"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
    OptSearchInclusive(c.inclusive ? OPT_SET : OPT_CLEAR);
    SetText(c.text, 0, 0);
    FindSetString(c.pattern);
    KVStatus st = FindNext(w_);
    if (c.found) {
      EXPECT_EQ(st, KV_OK);
      EXPECT_EQ(Selected(), c.found);
    } else {
      EXPECT_EQ(st, KV_NOT_OK);
    }
  }
}

TEST_F(FindTest, WrapQuestionComesOnceAndTheWrappedSearchStopsWhereItBegan) {
  // The only "abc" straddles the caret: after wrapping the search stops at
  // the caret and never reaches it again.
  SetText("xyz abc", 5, 5);
  FindSetString("abc");
  // Beeps are compared with this starting count, since earlier ones may already be included.
  int beeps = HeadlessBeepCount();
  DialogScriptKey(DIALOG_KEY_OK);
  EXPECT_EQ(FindNext(w_), KV_NOT_OK);
  EXPECT_EQ(DialogResetScriptForTest(), 1);
  EXPECT_EQ(Sel(), std::make_pair(5u, 5u));
  EXPECT_EQ(HeadlessBeepCount(), beeps + 1);

  // The selected match is the last one, so the search starts behind it, reaches the end, asks, and
  // finds the first "abc" from the top.
  SetText("abc abc", 4, 7);
  DialogScriptKey(DIALOG_KEY_OK);
  EXPECT_EQ(FindNext(w_), KV_OK);
  EXPECT_EQ(Sel(), std::make_pair(0u, 3u));
  EXPECT_EQ(DialogResetScriptForTest(), 1);

  SetText("abc abc", 4, 7);
  DialogScriptKey(DIALOG_KEY_CANCEL);  // Stop
  // Stopping at the question is told apart from finding nothing, and the selection stays as it
  // was.
  EXPECT_EQ(FindNext(w_), KV_ERR_CANCELED);
  EXPECT_EQ(Sel(), std::make_pair(4u, 7u));
  EXPECT_EQ(DialogResetScriptForTest(), 1);

  // From the top there is nothing to wrap to.
  SetText("xyz", 0, 0);
  EXPECT_EQ(FindNext(w_), KV_NOT_OK);
  EXPECT_EQ(DialogResetScriptForTest(), 0);
}

TEST_F(FindTest, LongTextSearchesOnTheWorkerAndEscapeStopsIt) {
  // 2 MiB without a match, and a posted Escape while the worker runs.
  std::string text(2 * 1024 * 1024, 'a');
  SetText(text, 10, 10);
  FindSetString("b");
  // A process-wide setting, so it must go back to 100 below or later tests would run with 1.
  WorkJobSetPollPauseForTest(1);
  // Static so that the lambda can write it without a capture; it then keeps its value between
  // runs, hence the separate reset.
  static int sawWorker;
  sawWorker = 0;
  // Posted before the search starts, since FindNext does not return until it is over; the event
  // runs during its wait.
  HeadlessPostEvent([] {
    sawWorker = WorkJobRunning();
    DialogCancel();
  });
  EXPECT_EQ(FindNext(w_), KV_ERR_CANCELED);
  WorkJobSetPollPauseForTest(100);
  EXPECT_EQ(sawWorker, 1);
  EXPECT_EQ(Sel(), std::make_pair(10u, 10u));
  EXPECT_EQ(DialogResetScriptForTest(), 0);  // no wrap question
}

TEST_F(FindTest, CaretAnchorMissesTheRestOfALineEnteredInItsMiddle) {
  OptSearchIsRegex(OPT_SET);
  // The a at offset 2 comes first but stands inside its line, so the match has to be the one at 4,
  // after the newline.
  SetText("aXa\naY", 1, 1);
  FindSetString("^a");
  EXPECT_EQ(FindNext(w_), KV_OK);
  EXPECT_EQ(Sel(), std::make_pair(4u, 5u));
  // The prefix makes a regular expression without the option.
  OptSearchIsRegex(OPT_CLEAR);
  SetText("b a\na", 1, 1);
  FindSetString("re=^a");
  EXPECT_EQ(FindNext(w_), KV_OK);
  EXPECT_EQ(Sel(), std::make_pair(4u, 5u));
}

TEST_F(FindTest, RegexFindsAMatchDeepInAVeryLongLine) {
  std::string text(100000, 'x');
  // Replaces three x with three letters, so the length stays 100000 and the match begins at
  // exactly 90000.
  text.replace(90000, 3, "abc");
  SetText(text, 0, 0);
  FindSetString("re=a(b)c");
  EXPECT_EQ(FindNext(w_), KV_OK);
  EXPECT_EQ(Sel(), std::make_pair(90000u, 90003u));
  EXPECT_STREQ(RegexSubexpression(1), "b");
}

// A group that took no part in the match expands to nothing: "(x)?y" on "y" leaves $1 empty, so
// "$1z" gives "z". A dollar sign without a digit from 1 to 9 after it stays as written.
TEST_F(FindTest, ReplacementsExpandGroups) {
  struct Case {
    const char *text, *pattern, *replace, *result;
  } cases[] = {
      {"ab", "(a)(b)", "$2$1", "ba"},
      {"y", "(x)?y", "$1z", "z"},
      {"y", "(x)?y", "$1", ""},      // an empty expansion deletes the match
      {"xy", "(x)?y", "[$1]", "[x]"},
      {"ab", "(a)b", "$0$a$", "$0$a$"},  // only $1..$9 are groups
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " -> " + c.replace);
    SetText(c.text, 0, 0);
    FindSetString((std::string("re=") + c.pattern).c_str());
    ReplaceSetString(c.replace);
    // This search captures the groups that ReplaceOnce then expands.
    ASSERT_EQ(FindNext(w_), KV_OK);
    ReplaceOnce(w_);
    EXPECT_EQ(WjContents(w_), c.result);
  }
  // Groups are captured again when the selection was made otherwise.
  SetText("ab", 0, 2);
  // Drops the groups kept from the last case, so ReplaceOnce has to match the selected "ab" again
  // to fill $1 and $2.
  RegexForgetMatches();
  FindSetString("re=(a)(b)");
  ReplaceSetString("$2$1");
  ReplaceOnce(w_);
  EXPECT_EQ(WjContents(w_), "ba");
}

TEST_F(FindTest, OverlongExpansionIsReportedAndReplacesNothing) {
  std::string text(2000, 'a');
  SetText(text, 0, 0);
  FindSetString("re=(a+)");
  // The group takes all 2000 letters, so the expansion would be 4000 bytes long; it is refused
  // whole and the text stays untouched.
  ReplaceSetString("$1$1");
  ReplaceAll(w_);
  EXPECT_EQ(WjContents(w_), text);
  auto reports = ShowReports();
  ASSERT_FALSE(reports.empty());
  EXPECT_NE(reports[0].find("Regex: subex too big"), std::string::npos);
}

TEST_F(FindTest, ReplaceAllReportsItsCount) {
  SetText("a1 a2 a3", 0, 0);
  FindSetString("a");
  ReplaceSetString("bb");
  ReplaceAll(w_);
  EXPECT_EQ(WjContents(w_), "bb1 bb2 bb3");
  ASSERT_FALSE(HeadlessMessages().empty());
  EXPECT_EQ(HeadlessMessages().back().line1, "3 instance(s) replaced");
  EXPECT_TRUE(WjIsModified(w_));
}

// Replace is one Undo; Replace All leaves nothing to undo (an older record
// would no longer fit the text).
TEST_F(FindTest, ReplaceIsUndoneAndReplaceAllForgetsTheRecord) {
  SetText("one two one", 0, 0);
  FindSetString("one");
  ReplaceSetString("three");
  ASSERT_EQ(FindNext(w_), KV_OK);
  ReplaceOnce(w_);
  EXPECT_EQ(WjContents(w_), "three two one");
  char menu[64];
  UndoMenuText(menu, sizeof menu);
  EXPECT_STREQ(menu, "Undo Replace");
  // Undo swaps the text with its record, so calling it again is the redo.
  ASSERT_EQ(UndoSwap(WjTwxt(w_)), KV_OK);
  EXPECT_EQ(WjContents(w_), "one two one");
  ASSERT_EQ(UndoSwap(WjTwxt(w_)), KV_OK);  // and redone
  EXPECT_EQ(WjContents(w_), "three two one");
  // A regular-expression replacement of an empty match is undone too.
  OptSearchIsRegex(OPT_SET);
  // "^" matches an empty range at 0, so undo has to take out "> " without putting any old text
  // back.
  SetText("ab", 0, 0);
  FindSetString("^");
  ReplaceSetString("> ");
  ASSERT_EQ(FindNext(w_), KV_OK);
  ReplaceOnce(w_);
  EXPECT_EQ(WjContents(w_), "> ab");
  ASSERT_EQ(UndoSwap(WjTwxt(w_)), KV_OK);
  EXPECT_EQ(WjContents(w_), "ab");
  OptSearchIsRegex(OPT_CLEAR);

  SetText("a1 a2 a3", 0, 0);
  FindSetString("a");
  ReplaceSetString("b");
  ASSERT_EQ(FindNext(w_), KV_OK);
  // Leaves an undo record on purpose, so that there is one for ReplaceAll to forget.
  ReplaceOnce(w_);
  ReplaceAll(w_);
  EXPECT_EQ(WjContents(w_), "b1 b2 b3");
  EXPECT_EQ(UndoSwap(WjTwxt(w_)), KV_NOT_OK);
  EXPECT_EQ(WjContents(w_), "b1 b2 b3");
}

// On "abc", "x*" matches nothing at offset 0, and replacing that with nothing moves the search no
// further, so it would go on forever. The guard ends it at 999, which is also the count the user
// is told.
TEST_F(FindTest, EmptyMatchesReplacedByNothingStopAfter999) {
  OptSearchIsRegex(OPT_SET);
  SetText("abc", 0, 0);
  FindSetString("x*");
  ReplaceSetString("");
  ReplaceAll(w_);
  EXPECT_EQ(WjContents(w_), "abc");
  ASSERT_FALSE(HeadlessMessages().empty());
  EXPECT_EQ(HeadlessMessages().back().line1, "999 instance(s) replaced");
  auto reports = ShowReports();
  ASSERT_FALSE(reports.empty());
  EXPECT_NE(reports[0].find("Breaking from suspected infinite loop"), std::string::npos);
}

TEST_F(FindTest, LineAnchorsReplaceOncePerLineOverManyLines) {
  OptSearchIsRegex(OPT_SET);
  std::string text, prefixed, ended;
  // 1500 lines take more replacements than the 999 at which the guard stops, so this shows that
  // empty matches with a real replacement are not taken for a loop.
  for (int i = 0; i < 1500; i++) {
    std::string line = "line" + std::to_string(i);
    text += line + "\n";
    prefixed += "> " + line + "\n";
    ended += line + ";\n";
  }
  SetText(text, 0, 0);
  FindSetString("^");
  ReplaceSetString("> ");
  ReplaceAll(w_);
  // The empty last line (after the final newline) gets its prefix too.
  EXPECT_EQ(WjContents(w_), prefixed + "> ");
  EXPECT_TRUE(ShowReports().empty());

  SetText(text, 0, 0);
  // "$" also matches an empty range, but behind each line's text, so the ";" must go before the
  // newline and once more on the empty last line.
  FindSetString("$");
  ReplaceSetString(";");
  ReplaceAll(w_);
  EXPECT_EQ(WjContents(w_), ended + ";");
  EXPECT_TRUE(ShowReports().empty());
}

TEST_F(FindTest, BadPatternOpensOneErrorWindowWithHintsWhileTheOptionIsOn) {
  for (bool option : {true, false}) {
    SCOPED_TRACE(option);
    // Both rounds share one test, so the first round's error window has to go before the second is
    // counted; v_ and w_ go with it, which is why the loop opens a window of its own.
    ResetWindows();
    FindResetForTest();
    Vindo *v = Open(0, "t");
    Wenjian *w = VVWenjian(v);
    WjInsertStr(w, "a( b");
    WjSetSel(w, 0, 0);
    OptSearchIsRegex(option ? OPT_SET : OPT_CLEAR);
    FindSetString(option ? "a(" : "re=a(");
    EXPECT_EQ(FindNext(w), KV_ERR_CANCELED);
    FindNext(w);  // a second failure while the first waits adds nothing
    // The failure is only held until now; the error window can be looked for once this has brought
    // it up.
    ShowReports();
    std::vector<Vindo *> shown;
    for (Qiang *q = QiangFirst(); q; q = QiangNext(q))
      for (Vindo *s = QiangVFirst(q); s; s = VVNext(s))
        if (std::string(WjTitle(VVWenjian(s))) == "Regular Expression Error") shown.push_back(s);
    ASSERT_EQ(shown.size(), 1u);
    std::string report = WjContents(VVWenjian(shown[0]));
    EXPECT_NE(report.find("Regular expression compilation error:"), std::string::npos);
    EXPECT_NE(report.find("Pattern: a("), std::string::npos);
    // The pattern "a(" ends at 2, so the "re=" prefix is not counted in the offset.
    EXPECT_NE(report.find("Offset: 2"), std::string::npos);
    // Searching from 10 passes the heading already found, so a hit would mean two errors in one
    // window.
    EXPECT_EQ(report.find("Regular expression compilation error:", 10), std::string::npos);
    EXPECT_EQ(report.find("checkbox was checked in the Find dialog.") != std::string::npos, option);
  }
}

// The error window's toggle line turns regular expressions off through its
// button, and shows the new state.
TEST_F(FindTest, TheErrorWindowsToggleLineTurnsRegexOff) {
  // Stays in place beyond this test unless cleared, hence the call at the end.
  UUInstallFillers();
  Vindo *v = Open(0, "t");
  Wenjian *w = VVWenjian(v);
  WjInsertStr(w, "a( b");
  WjSetSel(w, 0, 0);
  OptSearchIsRegex(OPT_SET);
  FindSetString("a(");
  EXPECT_EQ(FindNext(w), KV_ERR_CANCELED);
  ShowReports();
  Wenjian *report = nullptr;
  for (Qiang *q = QiangFirst(); q; q = QiangNext(q))
    for (Vindo *s = QiangVFirst(q); s; s = VVNext(s))
      if (std::string(WjTitle(VVWenjian(s))) == "Regular Expression Error") report = VVWenjian(s);
  ASSERT_NE(report, nullptr);
  std::string before = WjContents(report);
  ASSERT_NE(before.find("<qov value='\xE2\x98\x91' cmd='search re'/>"), std::string::npos) << before;  // ☑
  // Runs the command named in the button's cmd value, as choosing the button does.
  ASSERT_EQ(UUDoCommand(nullptr, report, "search re", UU_ROW_CHOOSE, 1), KV_OK);
  EXPECT_EQ(OptSearchIsRegex(OPT_QUERY), 0);
  std::string after = WjContents(report);
  EXPECT_NE(after.find("<qov value='\xE2\x98\x90' cmd='search re'/>"), std::string::npos) << after;  // ☐
  EXPECT_EQ(after.find("\xE2\x98\x91"), std::string::npos);
  // What stands before the button must be the same as before, so only the state shown has changed.
  EXPECT_EQ(after.substr(0, after.find("<qov")), before.substr(0, before.find("<qov")));
  // The plain search now finds the text.
  ASSERT_EQ(FindNext(w), KV_OK);
  uint32_t start = 0, end = 0;
  WjGetSel(w, &start, &end);
  EXPECT_EQ(WjContents(w).substr(start, end - start), "a(");
  UUClearFillersForTest();
}

TEST_F(FindTest, StrayByteInATextDoesNotStopRegexSearches) {
  // Written as two strings because "\xFFb" would be read as a single hex escape. The byte FF is
  // never valid in UTF-8, yet the search must get past it to the next line.
  SetText(std::string("a\xFF") + "b\nzz", 0, 0);
  FindSetString("re=z+");
  EXPECT_EQ(FindNext(w_), KV_OK);
  EXPECT_EQ(Selected(), "zz");
  EXPECT_TRUE(ShowReports().empty());
}

TEST_F(FindTest, ServicesKeepOrRestoreTheirPlaces) {
  SetText("one two three", 4, 7);
  // The pattern has to cover the whole range: "t\w+" takes all of "two", while "t\w" stops at 6
  // and is refused.
  EXPECT_TRUE(RegexMatchesRange(w_, "t\\w+", 4, 7));
  EXPECT_FALSE(RegexMatchesRange(w_, "t\\w", 4, 7));
  EXPECT_EQ(Sel(), std::make_pair(4u, 7u));
  EXPECT_TRUE(TextContains(w_, "THREE"));
  EXPECT_FALSE(TextContains(w_, "four"));
  EXPECT_EQ(WjPos(w_), WjLength(w_));

  SetText("a.b.c", 0, 0);
  // With a null replacement each match gets a backslash put before it, and 0 as the last argument
  // takes every match.
  RegexReplaceInText(w_, "\\.", nullptr, 0);
  EXPECT_EQ(WjContents(w_), "a\\.b\\.c");
  // The pattern is a backslash followed by a dot; with 2 the first match is left alone and the
  // second becomes "-".
  RegexReplaceInText(w_, "\\\\\\.", "-", 2);
  EXPECT_EQ(WjContents(w_), "a\\.b-c");
}

TEST_F(FindTest, FindFixKeepsTheUsersFindString) {
  SetText("x Fix: y", 0, 0);
  FindSetString("y");
  // Searches for its own text, so the find string "y" must neither guide it nor be lost.
  EXPECT_EQ(FindNextFix(w_), KV_OK);
  EXPECT_EQ(Selected(), "Fix:");
  EXPECT_STREQ(FindString(), "y");
}

TEST_F(FindTest, RecentSearchesKeepTheirOrderAndMoveRepeatsToTheFront) {
  RecentSearchAdd("one", 1);
  RecentSearchAdd("two", 2);
  RecentSearchAdd("three", 0);
  // A repeat moves to the front and is not listed twice: the order becomes one, three, two, and
  // place 4 is empty. Places count from 1.
  RecentSearchAdd("one", 0);
  EXPECT_STREQ(RecentSearchGet(1), "one");
  EXPECT_STREQ(RecentSearchGet(2), "three");
  EXPECT_STREQ(RecentSearchGet(3), "two");
  EXPECT_EQ(RecentSearchGet(4), nullptr);
  // More entries than the list holds, so the oldest drop out and the last place is
  // FIND_RECENT_MAX.
  for (int i = 0; i < 20; i++) RecentSearchAdd(("s" + std::to_string(i)).c_str(), 0);
  EXPECT_NE(RecentSearchGet(FIND_RECENT_MAX), nullptr);
  EXPECT_EQ(RecentSearchGet(FIND_RECENT_MAX + 1), nullptr);
}

TEST(FindFold, SuperscriptDigitsBothWays) {
  for (uint32_t d = '0'; d <= '9'; d++) {
    // A new cache for each digit, so no answer can come from an earlier lookup.
    SearchFoldCache cache{};
    EXPECT_EQ(SearchFoldChar(&cache, SuperscriptDigit(d)), d);
  }
  EXPECT_EQ(SuperscriptDigit('a'), static_cast<uint32_t>('a'));
  EXPECT_NE(std::string(PcreVersionText()).find("PCRE2"), std::string::npos);
}

}  // namespace

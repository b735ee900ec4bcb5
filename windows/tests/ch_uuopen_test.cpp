// SPDX-License-Identifier: GPL-3.0-or-later
// Content requests opened in windows: sub-windows made and removed, the
// empty "Untitled" placeholder, open entries brought to the front, refills,
// the idle trim of paged lists and the menu commands that reach them through
// the dispatch.
#include <gtest/gtest.h>

#include <string>

#include "core/ch_err.h"
#include "core/ch_opt.h"
#include "core/ch_utf8.h"
#include "dict/ch_keys.h"
#include "lookup/ch_numbers.h"
#include "shell/common/ch_dispatch.h"
#include "textmodel/ch_uses.h"
#include "windows/ch_clip.h"
#include "windows/ch_event.h"
#include "windows/ch_find.h"
#include "windows/ch_la.h"
#include "windows/ch_qiang.h"
#include "windows/ch_tick.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"
#include "windows/tests/vv_fixture.h"

namespace {

const char *promptAnswer;
std::string promptShown;
void UuAnswerPrompt(const char *prompt, const char *, const char *, UUPromptDone done, void *data) {
  promptShown = prompt;
  done(promptAnswer ? KV_OK : KV_ERR_CANCELED, promptAnswer, data);
}

int entryFills;
// A character entry as far as the windows care: its key and its title.
KVStatus FakeZiEntry(Wenjian *w) {
  entryFills++;
  Uses *u = WjUses(w);
  const char *c = UUArg(u, 1);
  if (!c) return KV_ERR_PARAM;
  int length = ZiMakeKey(UUKeyBuffer(u), UU_KEY_SIZE, (uint32_t)Utf8CharAt(c));
  UUSetKeyLength(u, (unsigned)length);
  WjSetTitle(w, c);
  return WjAppendLine(w, c);
}

class ContentRequestTest : public WindowListTest {
 protected:
  void SetUp() override {
    WindowListTest::SetUp();
    UUResetForTest();
    UUInstallFillers();
    UUSetPromptHook(UuAnswerPrompt);
    promptAnswer = nullptr;
    entryFills = 0;
    NumbersSetSimpleForm(1);
    HeadlessReset();
  }
  void TearDown() override {
    UUSetPromptHook(nullptr);
    UUClearFillersForTest();
    WindowListTest::TearDown();
  }
  static std::string FirstLine(Wenjian *w) {
    std::string all = WjContents(w);
    return all.substr(0, all.find('\n'));
  }
  static Wenjian *CurrentText() { return VVCurrent() ? VVWenjian(VVCurrent()) : nullptr; }
};

TEST_F(ContentRequestTest, KindWithoutFillerLeavesNoNewSubWindow) {
  Vindo *doc = Open(0, "Doc");
  Type(doc, "text");
  Qiang *q = VVQiang(doc);
  EXPECT_NE(UUDoCommand(nullptr, VVWenjian(doc), "zc 中", VV_ROW_CHOOSE_SPLIT, 1), KV_OK);
  EXPECT_EQ(VVCount(q), 1);
  EXPECT_EQ(VVCurrent(), doc);
}

TEST_F(ContentRequestTest, AFailedOpenWithNoWindowLeavesNoWindowBehind) {
  ASSERT_EQ(QiangFirst(), nullptr);
  EXPECT_EQ(OpenFileFromOs(nullptr, (dir_ / "missing.kivaro").c_str()), nullptr);
  EXPECT_EQ(QiangCount(), 0);
  EXPECT_EQ(QiangCurrent(), nullptr);
  // The next text comes up in a window of its own making.
  ASSERT_NE(NewUntitledWindow(), nullptr);
  EXPECT_EQ(QiangCount(), 1);
  EXPECT_EQ(VVCount(QiangCurrent()), 1);
}

TEST_F(ContentRequestTest, FailureFromAnEmptyUntitledReopensUntitledInEditMode) {
  Wenjian *untitled = NewUntitledWindow();
  ASSERT_NE(untitled, nullptr);
  EXPECT_NE(UUDoCommand(nullptr, untitled, "zc 中", VV_ROW_CHOOSE_SPLIT, 1), KV_OK);
  Wenjian *now = CurrentText();
  ASSERT_NE(now, nullptr);
  EXPECT_STREQ(WjTitle(now), "Untitled");
  EXPECT_EQ(WjEditing(now, OPT_QUERY), 1);
  EXPECT_EQ(VVCount(QiangCurrent()), 1);
}

TEST_F(ContentRequestTest, SuccessReplacesTheEmptyUntitledPlaceholder) {
  UUSetFiller(UK_ZI_ENTRY, FakeZiEntry);
  Wenjian *untitled = NewUntitledWindow();
  ASSERT_EQ(UUDoCommand(nullptr, untitled, "zi 中", VV_ROW_CHOOSE_SPLIT, 1), KV_OK);
  EXPECT_EQ(Titles(QiangCurrent()), std::vector<std::string>{"中"});
  EXPECT_EQ(UUGetKind(CurrentText()), UK_ZI_ENTRY);
}

TEST_F(ContentRequestTest, QuotedTriangleAndDigitsDoNothing) {
  Vindo *doc = Open(0, "Doc");
  Type(doc, "text");
  EXPECT_NE(UUDoCommand(nullptr, VVWenjian(doc), "\"abc", 0, 1), KV_OK);
  ASSERT_EQ(HeadlessMessages().size(), 1u);
  EXPECT_EQ(HeadlessMessages()[0].line1, "Triangles in quotes do nothing.");
  EXPECT_NE(UUDoCommand(nullptr, VVWenjian(doc), "2024", 0, 1), KV_OK);
  EXPECT_EQ(HeadlessMessages().size(), 1u);
  EXPECT_EQ(VVCount(VVQiang(doc)), 1);
}

TEST_F(ContentRequestTest, OpenCharacterEntryComesToTheFrontUnlessShiftIsHeld) {
  UUSetFiller(UK_ZI_ENTRY, FakeZiEntry);
  Vindo *doc = Open(0, "Doc");
  Type(doc, "text");
  ASSERT_EQ(UUDoCommand(nullptr, VVWenjian(doc), "zi 中", VV_ROW_CHOOSE_SPLIT, 1), KV_OK);
  Vindo *entry = VVCurrent();
  VVSetCurrent(doc);
  EXPECT_NE(UUInterpretText(nullptr, nullptr, VV_ROW_CHOOSE_SPLIT, "中", -1), KV_OK);
  EXPECT_EQ(VVCurrent(), entry);
  EXPECT_EQ(entryFills, 1);

  KivaroEvent shift;
  KEInit(&shift);
  KESetShift(&shift, 1);
  EXPECT_EQ(UUInterpretText(&shift, nullptr, VV_ROW_CHOOSE_SPLIT, "中", -1), KV_OK);
  EXPECT_EQ(entryFills, 2);
  EXPECT_NE(VVCurrent(), entry);
}

std::string Clipboard() {
  size_t length = 0;
  char *text = ClipProgramText(&length, 0);
  std::string s = text ? std::string(text, length) : "";
  if (text) MemFree(text);
  return s;
}

TEST_F(ContentRequestTest, LongListSelectionsAreNotCopied) {
  Vindo *v = Open(0, "English words");
  Wenjian *w = VVWenjian(v);
  WjAppendStr(w, std::string(1200, 'a').c_str());
  UUSetKind(w, 13);
  WjSetSel(w, 0, 1000);
  EXPECT_EQ(UUListCanBeCopied(w), 1);
  WjSetSel(w, 0, 1001);
  EXPECT_EQ(UUListCanBeCopied(w), 0);
  ASSERT_EQ(HeadlessMessages().size(), 1u);
  EXPECT_EQ(HeadlessMessages()[0].line1, "This list cannot be copied.");
  EXPECT_EQ(HeadlessMessages()[0].line2, "Please look up individual item.");

  // The Copy command asks first: the refused selection never reaches the clipboard.
  ClipProgramSetText("before", 6);
  KivaroEvent copy;
  KEInit(&copy);
  KESetType(&copy, KV_EV_KEY);
  KESetOsWin(&copy, QiangOsWin(VVQiang(v)));
  KESetKey(&copy, KV_CMD_COPY);
  DispatchKivaroEvent(&copy, KV_VIEW_QIANG);
  EXPECT_EQ(HeadlessMessages().size(), 2u);
  EXPECT_EQ(Clipboard(), "before");

  UUSetKind(w, 1);
  EXPECT_EQ(UUListCanBeCopied(w), 1);
  DispatchKivaroEvent(&copy, KV_VIEW_QIANG);
  EXPECT_EQ(Clipboard().size(), 1001u);
}

TEST_F(ContentRequestTest, RefreshSkipsWindowsInEditMode) {
  UUSetFiller(UK_ZI_ENTRY, FakeZiEntry);
  Open(0, "Doc");
  Wenjian *a = UUOpen(nullptr, VV_ROW_CHOOSE_SPLIT, UK_ZI_ENTRY, "中", nullptr);
  Wenjian *b = UUOpen(nullptr, VV_ROW_CHOOSE_SPLIT, UK_ZI_ENTRY, "国", nullptr);
  ASSERT_TRUE(a && b);
  WjEditing(b, OPT_SET);
  entryFills = 0;
  UURefreshKind(UK_ZI_ENTRY);
  EXPECT_EQ(entryFills, 1);
  UURefreshCharEntries(Utf8CharAt("国"));  // only in edit mode: nothing
  EXPECT_EQ(entryFills, 1);
  UURefreshCharEntries(Utf8CharAt("中"));
  EXPECT_EQ(entryFills, 2);
  EXPECT_EQ(FirstLine(a), "中");
}

TEST_F(ContentRequestTest, TitleCarriesTheEditPrefixAndTheLocationMark) {
  Vindo *v = Open(0, "Doc");
  char title[120];
  EXPECT_EQ(UUWindowTitle(VVWenjian(v), title, sizeof title), 0);
  EXPECT_STREQ(title, "Doc");
  WjEditing(VVWenjian(v), OPT_SET);
  EXPECT_EQ(UUWindowTitle(VVWenjian(v), title, sizeof title), 1);
  EXPECT_NE(std::string(title), "Doc");
  EXPECT_NE(std::string(title).find("Doc"), std::string::npos);
}

// ---- paged lists in a window -----------------------------------------------------------------

class PagedWindowTest : public ContentRequestTest {
 protected:
  Wenjian *Numbers(const char *start) {
    Open(0, "Doc");
    Wenjian *w = UUOpen(nullptr, VV_ROW_CHOOSE_SPLIT, UK_NUMBERS, start, nullptr);
    EXPECT_NE(w, nullptr);
    return w;
  }
  static std::string Selected(Wenjian *w) {
    uint32_t s = 0, e = 0;
    WjGetSel(w, &s, &e);
    return WjContents(w).substr(s, e - s);
  }
};

TEST_F(PagedWindowTest, IdleTrimDropsPagesOutOfViewKeepingTheSelection) {
  Wenjian *w = Numbers("0");
  ASSERT_NE(w, nullptr);
  for (int i = 0; i < 3; i++) ASSERT_EQ(UUAppend(w), KV_OK);  // four pages made, three kept
  ASSERT_EQ(UUListPages(w)->count, 3);
  // The view and selection on the last page.
  std::string all = WjContents(w);
  uint32_t at = (uint32_t)all.find("1000 一千 yīqiān\n");
  ASSERT_NE(at, std::string::npos);
  WjSetSel(w, at, at + 4);
  LAScrollTo(w, at, 0);
  uint32_t before = WjLength(w);
  UUTrimListPages();
  EXPECT_EQ(UUTrimRequested(), 0);
  // The merged first page (0..511) was out of view and went; the page above
  // the view stays until the next pass.
  EXPECT_EQ(UUListPages(w)->count, 2);
  EXPECT_LT(WjLength(w), before);
  EXPECT_EQ(FirstLine(w), NumbersLine(512));
  EXPECT_EQ(Selected(w), "1000");
}

// A long search of a list drops the pages it has read, so the text stays
// small; when nothing is found the list is shown as the user left it.
TEST_F(PagedWindowTest, LongSearchesKeepOnlyThePagesTheyStillRead) {
  FindResetForTest();
  FindSetPagedTrimForTest(10);
  OptQuiet(OPT_SET);
  Wenjian *w = Numbers("0");
  ASSERT_NE(w, nullptr);
  WjSetSel(w, 0, 0);
  FindSetString("20000 二万");
  ASSERT_EQ(FindNext(w), KV_OK);
  EXPECT_EQ(Selected(w), "20000 二万");
  EXPECT_LT(WjLength(w), 40000u);  // 20000 lines would be some 600 KB
  EXPECT_NE(FirstLine(w), NumbersLine(0));

  Wenjian *end = Numbers("1999990000");
  ASSERT_NE(end, nullptr);
  std::string first = FirstLine(end);
  WjSetSel(end, 0, 4);
  FindSetString("xyzzy");
  EXPECT_NE(FindNext(end), KV_OK);  // the end: the wrap question is not answered OK
  EXPECT_EQ(FirstLine(end), first);
  EXPECT_EQ(Selected(end), "1999");
  OptQuiet(OPT_CLEAR);
  FindResetForTest();
}

// A pass down a list that fetches its pages as it goes (a page count for
// printing) tells how far it has come by the last page fetched, while the
// view's position stays with the top page.
TEST_F(PagedWindowTest, TheFetchedFractionFollowsTheLastPageFetched) {
  Wenjian *w = Numbers("1000000000");
  ASSERT_NE(w, nullptr);
  double top = UUListScrollFraction(w);
  double fetched = UUListFetchedFraction(w);
  EXPECT_NEAR(top, 0.5, 0.01);
  for (int i = 0; i < 4; i++) {
    ASSERT_EQ(UUAppend(w), KV_OK);
    double now = UUListFetchedFraction(w);
    EXPECT_GT(now, fetched) << "page " << i + 2;
    fetched = now;
  }
  EXPECT_EQ(UUListScrollFraction(w), top);
  Open(0, "plain");
  EXPECT_EQ(UUListFetchedFraction(VVWenjian(VVCurrent())), -1);
}

TEST_F(PagedWindowTest, RefillKeepsSelectionAndTopRow) {
  Wenjian *w = Numbers("500");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(UUAppend(w), KV_OK);
  std::string all = WjContents(w);
  uint32_t at = (uint32_t)all.find("800 八百 bābǎi");
  WjSetSel(w, at, at + 3);
  LAScrollTo(w, at, 0);
  int64_t top = LAGet(w, 0);
  ASSERT_EQ(UURefill(w), KV_OK);
  EXPECT_EQ(Selected(w), "800");
  EXPECT_EQ(WjContents(w).substr((size_t)LAGet(w, 0), 3), all.substr((size_t)top, 3));
}

TEST_F(PagedWindowTest, MenuNumbersAnsweredTwelveOpensTheListThroughTheDispatch) {
  Vindo *doc = Open(0, "Doc");
  Type(doc, "text");
  promptAnswer = "12";
  KivaroEvent e;
  KEInit(&e);
  KESetType(&e, KV_EV_MENU);
  KESetOsWin(&e, QiangOsWin(VVQiang(doc)));
  KESetMenuTag(&e, 84);
  HandleMenuEvent(&e);
  EXPECT_EQ(promptShown, "List numbers starting with...");
  Wenjian *w = CurrentText();
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(WjTitle(w), "List Numbers");
  EXPECT_EQ(FirstLine(w), "12 十二 shí'èr");
  EXPECT_EQ(UUGetKind(w), UK_NUMBERS);
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_qiang.h"

#include <gtest/gtest.h>

#include "windows/ch_disco.h"
#include "windows/tests/vv_fixture.h"

namespace {

using QiangTest = WindowListTest;

// A window that no longer exists also counts as not visible, so a false result can't tell hidden
// from destroyed. Tests that care about the difference check HeadlessWindowGet separately.
bool Visible(Qiang *q) {
  const HeadlessWindow *w = HeadlessWindowGet(QiangOsWin(q));
  return w && w->visible;
}

TEST_F(QiangTest, ClosingTheOnlyWindowHidesAndKeepsItForTheNextNew) {
  Qiang *q = QiangNew();
  ASSERT_NE(q, nullptr);
  OsWin osWin = QiangOsWin(q);
  Vindo *v = Open(0, "One");
  // QiangNew leaves the first window unshown, so it is shown here. Otherwise the later check that
  // closing hides it would pass without any hiding.
  OsWinShow(osWin);

  QiangDelete(q);  // still has a sub-window: nothing happens
  EXPECT_EQ(QiangCount(), 1);
  EXPECT_EQ(QiangHidden(), nullptr);
  EXPECT_EQ(QiangVFirst(q), v);

  // Closing the last sub-window retires the Qiang as well, with no further QiangDelete. It leaves
  // the list, so the count drops to 0, but stays reachable through QiangHidden.
  VVClose(v, 1, 1);
  EXPECT_EQ(QiangCount(), 0);
  EXPECT_EQ(QiangCurrent(), nullptr);
  EXPECT_EQ(QiangHidden(), q);
  EXPECT_EQ(QiangCurrentOrHidden(), q);
  EXPECT_FALSE(Visible(q));
  EXPECT_NE(HeadlessWindowGet(osWin), nullptr) << "the OS window is kept";

  // The parked record is handed out again with its old OS window, and the hidden slot empties.
  // Unlike a first window, a reused one is visible at once.
  EXPECT_EQ(QiangNew(), q);
  EXPECT_EQ(QiangHidden(), nullptr);
  EXPECT_EQ(QiangCurrent(), q);
  EXPECT_EQ(QiangFirst(), q);
  EXPECT_EQ(QiangOsWin(q), osWin);
  EXPECT_TRUE(Visible(q));
  EXPECT_EQ(HeadlessWindowGet(osWin)->title, "Kivaro");
}

TEST_F(QiangTest, FirstWindowDefaultsAndIsLeftForTheShellToShow) {
  Qiang *q = QiangNew();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(QiangDisco(q)->rowhi, 38);
  EXPECT_EQ(DiscoQiang(QiangDisco(q)), q);
  EXPECT_EQ(QiangToolbarFlag(q, OPT_QUERY), 1);
  EXPECT_EQ(QiangInstantLookupFlag(q, OPT_QUERY), 1);
  EXPECT_EQ(QiangInstantLookupRows(q), 2);
  EXPECT_FALSE(Visible(q));
  EXPECT_EQ(HeadlessWindowGet(QiangOsWin(q))->kind, OSWIN_KIND_DOCUMENT);
}

// Each value set on the first window differs from its default, for example 4 lookup rows against 2
// and a rowhi of 44 against 38. A second window built from defaults would therefore fail the
// checks.
TEST_F(QiangTest, SecondWindowCopiesTheCurrentOneExceptTheToolbarXOffset) {
  Qiang *first = QiangNew();
  QiangSetToolbarSide(first, QIANG_TOOLBAR_RIGHT);
  QiangSetToolbarXOffset(first, 7);
  QiangSetToolbarYOffset(first, 12.5);
  QiangSetInstantLookupRows(first, 4);
  QiangInstantLookupFlag(first, OPT_CLEAR);
  QiangToolbarFlag(first, OPT_CLEAR);
  QiangDisco(first)->rowhi = 44;

  Qiang *second = QiangNew();
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second, first);
  EXPECT_EQ(QiangToolbarSide(second), QIANG_TOOLBAR_RIGHT);
  EXPECT_EQ(QiangToolbarYOffset(second), 12.5);
  EXPECT_EQ(QiangToolbarXOffset(second), 0);
  EXPECT_EQ(QiangInstantLookupRows(second), 4);
  EXPECT_EQ(QiangInstantLookupFlag(second, OPT_QUERY), 0);
  EXPECT_EQ(QiangToolbarFlag(second, OPT_QUERY), 0);
  EXPECT_EQ(QiangDisco(second)->rowhi, 44);
  EXPECT_EQ(QiangCurrent(), second);
  EXPECT_EQ(QiangNext(first), second);
  EXPECT_EQ(QiangCount(), 2);
  EXPECT_TRUE(Visible(second));

  EXPECT_EQ(QiangFromOsWin(QiangOsWin(second)), second);
  EXPECT_EQ(QiangDiscoFromOsWin(QiangOsWin(first)), QiangDisco(first));
  // The two lookups treat an unknown handle differently: this one gives null, while the disco
  // lookup falls back to the current window.
  EXPECT_EQ(QiangFromOsWin(9999), nullptr);
  EXPECT_EQ(QiangDiscoFromOsWin(9999), QiangDisco(second)) << "falls back to the current one";
  EXPECT_EQ(QiangOsWinExists(OSWIN_NULL), 0);

  ShowReports();
  // A side of 3 is rejected with a report, and the earlier value stays in place.
  QiangSetToolbarSide(second, 3);
  EXPECT_TRUE(Reported("QiangSetToolbarSide"));
  EXPECT_EQ(QiangToolbarSide(second), QIANG_TOOLBAR_RIGHT);

  // Deleting the current one of two closes its OS window for good.
  OsWin gone = QiangOsWin(second);
  // This window has no sub-windows, so the delete goes through. Another window remains, so nothing
  // is parked in the hidden slot.
  QiangDelete(second);
  EXPECT_EQ(QiangCount(), 1);
  EXPECT_EQ(QiangCurrent(), first);
  EXPECT_EQ(HeadlessWindowGet(gone), nullptr);
  EXPECT_EQ(QiangHidden(), nullptr);
}

// The fake record carries the freed magic along with plausible field values. A getter that skipped
// the magic check would return 9 rows or side 2 instead of the neutral 1 and 0.
TEST_F(QiangTest, BadRecordsAreReportedAndAnsweredNeutrally) {
  Qiang fake = {};
  fake.magic = KV_MAGIC_FREED;
  fake.instantLookupRows = 9;
  fake.toolbarSide = 2;
  EXPECT_EQ(QiangInstantLookupRows(&fake), 1);
  EXPECT_EQ(QiangInstantLookupRows(nullptr), 1);
  EXPECT_EQ(QiangToolbarSide(&fake), 0);
  EXPECT_EQ(QiangDisco(&fake), nullptr);
  EXPECT_EQ(QiangOsWin(&fake), OSWIN_NULL);
  EXPECT_EQ(QiangInstantLookupRect(&fake), nullptr);
  QiangSetToolbarSide(&fake, 1);
  EXPECT_EQ(fake.toolbarSide, 2);
  EXPECT_TRUE(Reported("ch_qiang"));

  // This test never creates a Qiang, so there is neither a current nor a hidden one to return.
  EXPECT_EQ(QiangCurrentOrHidden(), nullptr);
  EXPECT_TRUE(Reported("QiangCurrentOrHidden NULL"));
}

TEST_F(QiangTest, CurrentSubWindowMissingIsReported) {
  Qiang *q = QiangNew();
  // VVNew links the sub-window in without making it current, which gives a non-empty list with no
  // current entry until VVSetCurrent is called.
  Vindo *v = VVNew(0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(QiangVCurrentRaw(q), nullptr);
  EXPECT_EQ(QiangVCurrent(q), nullptr);
  EXPECT_TRUE(Reported("QiangVCurrent: q->vCurrent == NULL && q->vFirst != NULL"));
  VVSetCurrent(v);
  EXPECT_EQ(QiangVCurrent(q), v);
}

class QuitTest : public WindowListTest {
 protected:
  // Creation order decides ownership: A and B go into the first window, and C goes into the second
  // because that is current by then. Typing marks each text as modified, so quitting has three
  // save questions to ask.
  void SetUp() override {
    WindowListTest::SetUp();
    first_ = QiangNew();
    a_ = Open(0, "A");
    Type(a_, "first text");
    b_ = Open(-3, "B");
    Type(b_, "second text");
    second_ = QiangNew();
    c_ = Open(0, "C");
    Type(c_, "third text");
  }
  Qiang *first_ = nullptr, *second_ = nullptr;
  Vindo *a_ = nullptr, *b_ = nullptr, *c_ = nullptr;
};

// All questions are answered before anything is closed. Discarding A and B therefore costs nothing
// when C is cancelled: both keep their text and their modified state.
TEST_F(QuitTest, CancelledSaveQuestionStopsTheQuitAndKeepsEverything) {
  DialogScriptKey(DIALOG_KEY_DISCARD);  // A: discard
  DialogScriptKey(DIALOG_KEY_DISCARD);  // B: discard
  DialogScriptKey(27);   // C: cancel
  EXPECT_EQ(QuitAllQiangs(), 0);
  EXPECT_EQ(DialogResetScriptForTest(), 3);
  EXPECT_EQ(QiangCount(), 2);
  EXPECT_EQ(Titles(first_), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(WjContents(VVWenjian(a_)), "first text");
  EXPECT_EQ(WjContents(VVWenjian(b_)), "second text");
  EXPECT_TRUE(WjIsModified(VVWenjian(a_)));
  EXPECT_EQ(VVCount(second_), 1);
}

TEST_F(QuitTest, UnansweredQuestionCancels) {
  // Without a scripted answer the question answers Cancel: nothing is lost.
  EXPECT_EQ(QuitAllQiangs(), 0);
  // The result counts questions asked, not keys scripted: none was scripted here, yet it is 1
  // because the quit stops at the first cancel.
  EXPECT_EQ(DialogResetScriptForTest(), 1);
  EXPECT_EQ(VVCount(first_) + VVCount(second_), 3);
}

TEST_F(QuitTest, AllDiscardedClosesEverything) {
  for (int i = 0; i < 3; i++) DialogScriptKey(DIALOG_KEY_DISCARD);
  EXPECT_EQ(QuitAllQiangs(), 1);
  EXPECT_EQ(QiangCount(), 0);
  // Even when quitting, the last window to go is parked as hidden.
  EXPECT_NE(QiangHidden(), nullptr);
  EXPECT_EQ(VVFirstAll(), nullptr);
}

TEST_F(QuitTest, ConfirmQuitAsksFirst) {
  OptConfirmQuit(OPT_SET);
  EXPECT_EQ(QuitAllQiangs(), 0);  // "Really Quit?" cancelled
  // Only the confirmation was asked, so cancelling it comes before any save question.
  EXPECT_EQ(DialogResetScriptForTest(), 1);
  EXPECT_EQ(QiangCount(), 2);

  // The option is still set, so this run needs four answers in order: OK for the confirmation,
  // then one discard per modified text.
  DialogScriptKey(13);  // OK
  for (int i = 0; i < 3; i++) DialogScriptKey(DIALOG_KEY_DISCARD);
  EXPECT_EQ(QuitAllQiangs(), 1);
  EXPECT_EQ(QiangCount(), 0);
}

}  // namespace

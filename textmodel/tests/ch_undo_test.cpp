// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodel/ch_undo.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/common/ch_layers.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/tests/wj_fixture.h"
#include "windows/ch_edit.h"

namespace {

// These tests drive the undo record through typing, replacing and kinds set by hand, then check
// text, selection and menu wording. One call, UndoSwap, serves both ways: it exchanges the
// recorded change with the text, so a first call undoes and a second redoes. The sign of the kind
// tells which comes next, negative meaning redo. The record is shared by all texts and names its
// target, so a swap on another text is refused.
class UndoTest : public BlockStoreTest {
 protected:
  void SetUp() override {
    BlockStoreTest::SetUp();
    w_ = WjNew();
    ASSERT_NE(w_, nullptr);
  }
  void TearDown() override {
    WjFree(w_);
    BlockStoreTest::TearDown();
  }
  void Type(const std::string &text) {
    // Goes in one byte at a time, so a test sees several insertions merge into one change. The
    // length is passed because a lone char has no terminator.
    for (char c : text) ASSERT_EQ(EdInsertText(w_, &c, 1, 1, 0), KV_OK);
  }
  static std::string Menu() {
    char text[32];
    UndoMenuText(text, sizeof text);
    return text;
  }
  Wenjian *w_ = nullptr;
};

TEST_F(UndoTest, TypingUndoesAndRedoesAsOneChange) {
  Type("abc");
  EXPECT_EQ(Menu(), "Undo Typing");
  ASSERT_EQ(UndoSwap(WjTwxt(w_)), KV_OK);
  EXPECT_EQ(WjContents(w_), "");
  EXPECT_EQ(Menu(), "Redo Typing");
  ASSERT_EQ(UndoSwap(WjTwxt(w_)), KV_OK);
  EXPECT_EQ(WjContents(w_), "abc");
  EXPECT_EQ(Menu(), "Undo Typing");
}

TEST_F(UndoTest, ReplacedSelectionComesBackSelected) {
  WjInsertStr(w_, "one two three");
  // Offsets count from 0 and the end is exclusive: 4 to 7 covers "two".
  WjSetSel(w_, 4, 7);
  ASSERT_EQ(EdInsertText(w_, "2", 1, 0, 0), KV_OK);
  EXPECT_EQ(WjContents(w_), "one 2 three");
  EXPECT_EQ(Menu(), "Undo Replace");
  ASSERT_EQ(UndoSwap(WjTwxt(w_)), KV_OK);
  EXPECT_EQ(WjContents(w_), "one two three");
  uint32_t start, end;
  WjGetSel(w_, &start, &end);
  EXPECT_EQ(start, 4u);
  EXPECT_EQ(end, 7u);
  ASSERT_EQ(UndoSwap(WjTwxt(w_)), KV_OK);
  EXPECT_EQ(WjContents(w_), "one 2 three");
}

TEST_F(UndoTest, SwapRefusesAnotherTextOrNothingRecorded) {
  Wenjian *other = WjNew();
  EXPECT_EQ(UndoSwap(WjTwxt(w_)), KV_NOT_OK);  // nothing recorded
  Type("x");
  // The refusal must also leave the text that owns the record untouched.
  EXPECT_EQ(UndoSwap(WjTwxt(other)), KV_NOT_OK);
  EXPECT_EQ(WjContents(w_), "x");
  WjFree(other);
}

TEST_F(UndoTest, MenuNamesByKind) {
  struct Case {
    int kind;
    // Kinds 11 and 22 have no name, so the menu keeps the bare verb with its trailing space.
    const char *menu;
  } cases[] = {{UNDO_COLORIZE, "Undo Colorize"}, {11, "Undo "},       {-UNDO_PINYIN, "Redo Pinyin"},
               {UNDO_TRANSFORM, "Undo Transform"}, {22, "Undo "},      {-UNDO_COPY_QOV, "Redo Copy"}};
  for (const Case &c : cases) {
    UndoSetKind(c.kind, WjTwxt(w_));
    EXPECT_EQ(Menu(), c.menu) << c.kind;
  }
  // Four bytes hold three letters and the terminator, so the wording is cut, not overrun.
  char small[4];
  UndoSetKind(UNDO_TYPING, nullptr);
  UndoMenuText(small, sizeof small);
  EXPECT_STREQ(small, "Und");
}

// A long selection from the middle of one block to the middle of another,
// replaced by a text as long, shorter or longer, comes back byte for byte
// and goes again.
TEST_F(UndoTest, ALongReplacedSelectionSwapsBackByteForByte) {
  std::string text;
  for (int i = 0; text.size() < 400000; i++) text += "行" + std::to_string(i * 7919 % 1000) + (i % 9 ? " " : "\n");
  const uint32_t from = 12345, to = 312345;
  // The lengths are 300000, 229999 and 370001 bytes against a selection of 300000.
  for (uint32_t length : {to - from, to - from - 70001, to - from + 70001}) {
    SCOPED_TRACE(length);
    WjClear(w_);
    WjInsertStr(w_, text.c_str());
    std::string by;
    // Steps of 31 modulo 26 visit all 26 letters before repeating (a, f, k, p), so misplaced bytes
    // show up in the comparison.
    for (uint32_t i = 0; by.size() < length; i++) by += (char)('a' + i * 31 % 26);
    WjSetSel(w_, from, to);
    ASSERT_EQ(EdInsertText(w_, by.data(), length, 0, 0), KV_OK);
    std::string replaced = text.substr(0, from) + by + text.substr(to);
    // Compared as a bool so that a failure doesn't print hundreds of kilobytes.
    ASSERT_TRUE(WjContents(w_) == replaced);
    ASSERT_EQ(UndoSwap(WjTwxt(w_)), KV_OK);
    EXPECT_TRUE(WjContents(w_) == text);
    ASSERT_EQ(UndoSwap(WjTwxt(w_)), KV_OK);
    EXPECT_TRUE(WjContents(w_) == replaced);
  }
}

TEST_F(UndoTest, FailedReadMidSwapReportsAndLeavesNothingToUndo) {
  // A long selection replaced: the saved bytes span several blocks.
  std::string big(30000, 'q');
  WjInsertStr(w_, big.c_str());
  WjSetSel(w_, 0, (uint32_t)big.size());
  ASSERT_EQ(EdInsertText(w_, "z", 1, 0, 0), KV_OK);
  BlwckFailGetsAfterForTest(3);
  EXPECT_EQ(UndoSwap(WjTwxt(w_)), KV_NOT_OK);
  // Ends the forced failure, so the last swap is refused for want of a record, not for another
  // failed read.
  BlwckFailGetsAfterForTest(-1);
  bool reported = false;
  for (const std::string &r : ShowReports()) reported |= r.find("Undo Swap") != std::string::npos;
  EXPECT_TRUE(reported);
  EXPECT_EQ(UndoKind(), UNDO_NONE);
  EXPECT_EQ(UndoSwap(WjTwxt(w_)), KV_NOT_OK);
}

TEST_F(UndoTest, FreeingTheTargetForgetsTheRecord) {
  Wenjian *other = WjNew();
  char c = 'k';
  WjFree(w_);
  // TearDown frees w_, so it must point to a live text again.
  w_ = WjNew();
  ASSERT_EQ(EdInsertText(other, &c, 1, 1, 0), KV_OK);
  ASSERT_EQ(UndoTarget(), WjTwxt(other));
  WjFree(other);
  EXPECT_EQ(UndoKind(), UNDO_NONE);
  // A stale pointer here could match a later text allocated at the same address.
  EXPECT_EQ(UndoTarget(), nullptr);
  // Whatever text is made next, at any address, has nothing to undo.
  Wenjian *fresh = WjNew();
  EXPECT_EQ(UndoSwap(WjTwxt(fresh)), KV_NOT_OK);
  EXPECT_EQ(WjContents(fresh), "");
  WjFree(fresh);
}

// Cut, paste and the copies are the clipboard's to undo: without its
// operations they answer KV_NOT_OK and the record stays as it was.
TEST_F(UndoTest, WithoutTheClipboardItsKindsAreNeitherUndoneNorRedone) {
  UndoSetHooks({});
  for (int kind : {(int)UNDO_CUT, (int)UNDO_PASTE, (int)UNDO_COPY_PLAIN, -UNDO_CUT, -UNDO_COPY_ALL}) {
    UndoSetKind(kind, WjTwxt(w_));
    EXPECT_EQ(UndoSwap(WjTwxt(w_)), KV_NOT_OK) << kind;
    EXPECT_EQ(UndoKind(), kind);
  }
  UndoForget(WjTwxt(w_));
  // The hooks are global; without this, later tests would run with none.
  InstallTextHooks();
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Editing commands as a user gives them: keys and command codes go into the
// event dispatch as event records; the text, selection and undo are read back.
#include "windows/ch_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "core/ch_utf8.h"
#include "documents/ch_open.h"
#include "shell/common/ch_dispatch.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_undo.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_editmode.h"
#include "windows/ch_event.h"
#include "windows/ch_keys.h"
#include "windows/ch_la.h"
#include "windows/ch_qiang.h"
#include "windows/tests/vv_fixture.h"

namespace {

class EditTest : public WindowListTest {
 protected:
  void SetUp() override {
    WindowListTest::SetUp();
    w_ = NewUntitledWindow();
    ASSERT_NE(w_, nullptr);
    EditModeToggle();
    ASSERT_TRUE(WjEditing(w_, OPT_QUERY));
  }
  void TearDown() override {
    ColorizeSetColor(nullptr);
    DispatchResetForTest();
    WindowListTest::TearDown();
  }
  void Key(uint32_t key) {
    KivaroEvent e;
    KEInit(&e);
    KESetType(&e, KV_EV_KEY);
    KESetOsWin(&e, QiangOsWin(VVQiang(WjVindo(w_))));
    KESetKey(&e, key);
    DispatchKivaroEvent(&e, KV_VIEW_QIANG);
  }
  void Type(const std::string &text) {
    for (char c : text) Key((uint32_t)(unsigned char)c);
  }
  void Set(const std::string &text, uint32_t start, uint32_t end) {
    WjClear(w_);
    WjInsertStr(w_, text.c_str());
    WjSetSel(w_, start, end);
    UndoForget(WjTwxt(w_));
  }
  std::string Text() { return WjContents(w_); }
  std::pair<uint32_t, uint32_t> Sel() {
    uint32_t a, b;
    WjGetSel(w_, &a, &b);
    return {a, b};
  }
  Wenjian *w_ = nullptr;
};

TEST_F(EditTest, TypingRunIsUndoneAtOnceAndReturnJoinsIt) {
  Type("abc");
  Key(KV_KEY_RETURN);
  Type("d");
  EXPECT_EQ(Text(), "abc\nd");
  Key(KV_CMD_UNDO);
  EXPECT_EQ(Text(), "");
  Key(KV_CMD_UNDO);
  EXPECT_EQ(Text(), "abc\nd");

  // Moving the caret between typed characters starts a new change.
  WjSetSel(w_, 1, 1);
  Type("X");
  WjSetSel(w_, 5, 5);
  Type("Y");
  EXPECT_EQ(Text(), "aXbc\nYd");
  Key(KV_CMD_UNDO);
  EXPECT_EQ(Text(), "aXbc\nd");
}

// An input method's provisional text stands in the text as its marked
// range over a selection kept aside: replaced as it changes, never a change
// for Undo, and gone with the selection given back, so that the committed
// phrase replaces the selection and is undone alone.
TEST_F(EditTest, ProvisionalTextIsMarkedAndTheCommitIsOneChange) {
  Set("abcdef", 2, 4);
  auto mark = [&] {
    uint32_t a = 0, b = 0;
    TwxtGetMark(WjTwxt(w_), &a, &b);
    return std::make_pair(a, b);
  };
  ASSERT_EQ(EdSetMarkedText(w_, "ni", 2, 2), KV_OK);
  EXPECT_EQ(Text(), "abnicdef");
  EXPECT_EQ(mark(), std::make_pair(2u, 4u));
  EXPECT_EQ(Sel(), std::make_pair(4u, 4u));
  ASSERT_EQ(EdSetMarkedText(w_, "\xE4\xBD\xA0h", 4, 3), KV_OK);  // 你h, the caret after 你
  EXPECT_EQ(Text(), "ab\xE4\xBD\xA0hcdef");
  EXPECT_EQ(mark(), std::make_pair(2u, 6u));
  EXPECT_EQ(Sel(), std::make_pair(5u, 5u));
  EXPECT_EQ(UndoKind(), UNDO_NONE) << "provisional text recorded for undo";

  EdRemoveMarkedText(w_);
  EXPECT_EQ(Text(), "abcdef");
  EXPECT_EQ(mark(), std::make_pair(0u, 0u));
  EXPECT_EQ(Sel(), std::make_pair(2u, 4u));

  // The commit: typed after the end of a typing run, yet undone alone.
  Set("ab", 2, 2);
  Type("c");
  EdSetMarkedText(w_, "nihao", 5, 5);
  EdRemoveMarkedText(w_);
  UndoEndTyping();
  Key(0x4F60);
  Key(0x597D);
  EXPECT_EQ(Text(), "abc\xE4\xBD\xA0\xE5\xA5\xBD");
  Key(KV_CMD_UNDO);
  EXPECT_EQ(Text(), "abc");

  // A text not being edited takes none.
  EditModeToggle();
  ASSERT_FALSE(WjEditing(w_, OPT_QUERY));
  EXPECT_EQ(EdSetMarkedText(w_, "ni", 2, 2), KV_NOT_OK);
  EXPECT_EQ(Text(), "abc");
}

TEST_F(EditTest, BackspaceAndDeleteAtTheEndsDoNothing) {
  Set("ab", 0, 0);
  Key(KV_KEY_BACKSPACE);
  EXPECT_EQ(Text(), "ab");
  WjSetSel(w_, 2, 2);
  Key(KV_KEY_DELETE);
  EXPECT_EQ(Text(), "ab");
  Key(KV_KEY_BACKSPACE);
  Key(KV_KEY_BACKSPACE);
  EXPECT_EQ(Text(), "");
  Key(KV_CMD_UNDO);  // the two backspaces are one change
  EXPECT_EQ(Text(), "ab");
}

// In a long line Backspace and Delete still take exactly one character on
// either side of the caret, also where the caret stands on a row start the
// layout kept inside the line, and at the line's start the newline before.
TEST_F(EditTest, BackspaceAndDeleteInsideALongLineTakeOneCharacter) {
  std::string line;
  while (line.size() < 30000) line += "汉字ab ";
  std::string text = "x\n" + line + "\nend";
  Set(text, 0, 0);
  LATotalLines(w_);  // lays the line out, keeping row starts inside it
  ASSERT_GT(LAKeptCount(w_), 2);
  uint32_t kept = (uint32_t)LAKeptAtOrBefore(w_, 20000);
  ASSERT_GT(kept, 2u + LA_KEEP_SPACING);
  auto charBefore = [&](uint32_t at) {
    uint32_t b = at - 1;
    while ((text[b] & 0xC0) == 0x80) b--;
    return b;
  };
  for (uint32_t at : {kept, kept + 1, (uint32_t)(2 + 12345), 2u}) {
    SCOPED_TRACE(at);
    // Step to a character start.
    while ((text[at] & 0xC0) == 0x80) at++;
    Set(text, at, at);
    Key(KV_KEY_BACKSPACE);
    uint32_t b = charBefore(at);
    EXPECT_EQ(Text(), text.substr(0, b) + text.substr(at));
    Set(text, at, at);
    Key(KV_KEY_DELETE);
    uint32_t e = at + (uint32_t)Utf8CharLen(text.c_str() + at);
    EXPECT_EQ(Text(), text.substr(0, at) + text.substr(e));
  }
}

TEST_F(EditTest, DeletingAHiddenCodeNeedsRevealCodes) {
  Set("a<b>c", 1, 1);
  Key(KV_KEY_DELETE);
  EXPECT_EQ(Text(), "a<b>c");
  bool warned = false;
  for (const std::string &r : ShowReports())
    warned |= r.find("To delete hidden codes, first you need to") != std::string::npos;
  EXPECT_TRUE(warned);

  WjRevealCodes(w_, OPT_SET);
  Key(KV_KEY_DELETE);
  EXPECT_EQ(Text(), "ac");
}

TEST_F(EditTest, BoldWrapsAndUnwrapsFromInsideOrOutside) {
  OptToolbarFlag(OPT_SET);
  const uint32_t bold = KVCmd(950);
  Set("one two", 4, 7);
  Key(bold);
  EXPECT_EQ(Text(), "one <b>two</b>");
  EXPECT_EQ(Sel(), std::make_pair(4u, 14u));  // the tags inside the selection
  Key(bold);
  EXPECT_EQ(Text(), "one two");
  EXPECT_EQ(Sel(), std::make_pair(4u, 7u));

  Set("one <b>two</b>", 7, 10);  // the tags just outside
  Key(bold);
  EXPECT_EQ(Text(), "one two");
  EXPECT_EQ(Sel(), std::make_pair(4u, 7u));
  Key(KV_CMD_UNDO);
  EXPECT_EQ(Text(), "one <b>two</b>");
}

TEST_F(EditTest, UnderlineAndColorizeGoLineByLine) {
  OptToolbarFlag(OPT_SET);
  Set("a\nb\nc", 0, 5);
  Key(KVCmd(951));
  EXPECT_EQ(Text(), "<u>a</u>\n<u>b</u>\n<u>c</u>");
  Key(KV_CMD_UNDO);
  EXPECT_EQ(Text(), "a\nb\nc");

  Set("x\n", 0, 2);
  Key(KVCmd(952));
  EXPECT_EQ(Text(), "<font color='blue'>x</font>\n");

  ColorizeSetColor("red");
  Set("y", 0, 1);
  Key(KVCmd(952));
  EXPECT_EQ(Text(), "<font color='red'>y</font>");
  // A hand-edited colour that would not fit, or would break the tag.
  for (const char *bad : {"abcdefghijklmnopqrstuvwxyz0123", "a'b", "<x>", ""}) {
    ColorizeSetColor(bad);
    Set("y", 0, 1);
    Key(KVCmd(952));
    EXPECT_EQ(Text(), "<font color='blue'>y</font>") << bad;
  }
}

TEST_F(EditTest, QuoteAndTagCodesNeedTheTagCommandsFlag) {
  OptToolbarFlag(OPT_CLEAR);
  for (uint32_t n : {920u, 921u, 922u, 923u, 950u, 951u, 952u}) {
    Set("q", 0, 1);
    EXPECT_EQ(EditAddTags(w_, KVCmd(n)), KV_NOT_OK) << n;
    EXPECT_EQ(Text(), "q");
  }
  OptToolbarFlag(OPT_SET);
  Set("q", 0, 1);
  Key(KVCmd(921));
  EXPECT_EQ(Text(), "\xE2\x80\x9Cq\xE2\x80\x9D");
}

TEST_F(EditTest, CutCopyAndPasteThroughTheDispatch) {
  Set("cut me", 0, 4);
  Key(KV_CMD_CUT);
  EXPECT_EQ(Text(), "me");
  EXPECT_EQ(HeadlessClipboardText(), "cut ");
  WjSetSel(w_, 2, 2);
  Key(KV_CMD_PASTE);
  EXPECT_EQ(Text(), "mecut ");
  WjSetSel(w_, 0, 2);
  Key(KV_CMD_COPY);
  EXPECT_EQ(HeadlessClipboardText(), "me");
  KivaroEvent e;
  KEInit(&e);
  DoMenuCommand(&e, 10);  // Edit > Undo: the copy
  EXPECT_EQ(HeadlessClipboardText(), "cut ");
}

}  // namespace

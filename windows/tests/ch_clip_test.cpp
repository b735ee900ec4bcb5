// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_clip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "shell/common/shell_common.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_undo.h"
#include "textmodel/tests/wj_fixture.h"
#include "windows/ch_editmode.h"

namespace {

// Runs copy, cut, paste, undo and the UTF-16 and RTF imports on one bare text, then the Clipboard
// window on real headless windows. A test fills the text, selects a byte range and runs the
// operation, then compares the program's own clipboard, the system clipboard and the text. Undo is
// a single step that swaps back and forth, so a second UndoSwap redoes. Option flags are shared by
// the whole program and are reset before and after each test here.
class ClipTest : public BlockStoreTest {
 protected:
  void SetUp() override {
    BlockStoreTest::SetUp();
    OptResetFlagsForTest();
    w_ = WjNew();
    ASSERT_NE(w_, nullptr);
  }
  // The text is freed while the base fixture is still up, the reverse of the order in SetUp.
  void TearDown() override {
    WjFree(w_);
    OptResetFlagsForTest();
    BlockStoreTest::TearDown();
  }
  // Answers the program's clipboard as a string of the given length, or an empty one when there is
  // no text. The buffer belongs to the caller, so it is freed here after the copy.
  static std::string Clip() {
    size_t length = 0;
    char *text = ClipProgramText(&length, 1);
    std::string s = text ? std::string(text, length) : "";
    MemFreeIfAny(text);
    return s;
  }
  // Copies text[start, end) of a fresh text holding `text`.
  std::string CopyOf(const std::string &text, int keepQov, int keepOther) {
    // Clearing first lets one test call this repeatedly: the selection from 0 then covers this
    // text alone.
    WjClear(w_);
    WjInsertStr(w_, text.c_str());
    WjSetSel(w_, 0, (uint32_t)text.size());
    EXPECT_EQ(ClipCopy(WjTwxt(w_), keepQov, keepOther), KV_OK);
    return Clip();
  }
  // Asking for the reports also takes them, so a second call does not find the same warning again.
  static bool Warned(const std::string &text) {
    for (const std::string &r : ShowReports())
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
  void Select(uint32_t a, uint32_t b) { WjSetSel(w_, a, b); }
  std::pair<uint32_t, uint32_t> Sel() {
    uint32_t a, b;
    WjGetSel(w_, &a, &b);
    return {a, b};
  }
  Wenjian *w_ = nullptr;
};

TEST_F(ClipTest, FilteredCopyDropsCodesAsTheFlagsSay) {
  EXPECT_EQ(CopyOf("<b>x</b>", 0, 0), "x");
  EXPECT_TRUE(Warned("Codes in <angle brackets> were removed in the copy"));
  EXPECT_EQ(UndoKind(), UNDO_COPY_PLAIN);
  // The two flags work separately: a dropped qov code leaves its value behind, while other dropped
  // codes leave nothing. A "<" that starts no code, as in "<5", "<->" or "<.", or one that is
  // never closed, stays as plain text.
  struct Case {
    const char *text;
    int keepQov, keepOther;
    const char *copied;
  } cases[] = {
      {"<b>x</b>", 1, 1, "<b>x</b>"},
      {"<qov value='OK'/>", 0, 0, "OK"},
      {"<qov value='OK'/><i>y</i>", 1, 0, "<qov value='OK'/>y"},
      {"<qov value='OK'/><i>y</i>", 0, 1, "OK<i>y</i>"},
      {"a <5 and < a", 0, 0, "a <5 and < a"},
      {"1 <-> 2, x<.y", 0, 0, "1 <-> 2, x<.y"},
      {"open <b never closed", 0, 0, "open <b never closed"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CopyOf(c.text, c.keepQov, c.keepOther), c.copied) << c.text;
  // The system clipboard holds the filtered text of the table's last row, so the filter applies to
  // both clipboards.
  EXPECT_EQ(HeadlessClipboardText(), "open <b never closed");  // ClipToOS
  OptWarnCodesRemoved(OPT_CLEAR);
  // Takes the warnings that the table's copies left, so the check below sees only what the next
  // copy reports.
  ShowReports();
  CopyOf("<b>x</b>", 0, 0);
  EXPECT_FALSE(Warned("Codes in"));
}

// A selection over many of the store's blocks copies its bytes with the
// codes dropped as the flags say, and the system clipboard gets the same.
TEST_F(ClipTest, ALongSelectionCopiesItsBytesWithTheCodesDropped) {
  const std::string piece = "<b>中文</b> zhōngwén <qov value='Q'/>!\n";
  const int pieces = 8000;  // some 350 KB
  std::string text;
  for (int i = 0; i < pieces; i++) text += piece;
  WjInsertStr(w_, text.c_str());
  // The four values cover each pair of flags: bit 1 is keepQov and bit 0 keepOther, so 2 keeps the
  // qov codes and drops the bold ones.
  for (int flags = 0; flags < 4; flags++) {
    SCOPED_TRACE(flags);
    int keepQov = flags >> 1, keepOther = flags & 1;
    std::string one = std::string(keepOther ? "<b>" : "") + "中文" + (keepOther ? "</b>" : "") + " zhōngwén " +
                      (keepQov ? "<qov value='Q'/>" : "Q") + "!\n";
    std::string expected;
    for (int i = 3; i < pieces - 1; i++) expected += one;
    // Leaves out the first three pieces and the last. A piece is 43 bytes, so the selection runs
    // from 129 to 343957 and holds 7996 pieces, as many as the loop above adds.
    Select(3 * (uint32_t)piece.size(), (uint32_t)(text.size() - piece.size()));
    ASSERT_EQ(ClipCopy(WjTwxt(w_), keepQov, keepOther), KV_OK);
    // Compared with == inside EXPECT_TRUE so that a failure prints two sizes instead of hundreds
    // of kilobytes.
    EXPECT_TRUE(Clip() == expected) << Clip().size() << " bytes, not " << expected.size();
    EXPECT_TRUE(HeadlessClipboardText() == expected);
  }
}

// Copy, Cut and Paste of more than the block file's folder has room for are
// refused before anything moves: one warning naming the folder and the
// room needed, the text and the clipboard as they were.
TEST_F(ClipTest, CopyCutAndPastePastTheRoomLeftAreRefusedWithOneWarning) {
  const std::string big(3u << 20, 'x');
  WjInsertStr(w_, big.c_str());
  ASSERT_EQ(ClipProgramSetText("kept", 4), KV_OK);
  // The room is cut to 2 MB only now, because the 3 MB text and the "kept" clipboard have to be
  // stored first.
  BlwckSetRoomForTest(2u << 20);
  struct Case {
    const char *name;
    std::function<KVStatus()> run;
  } cases[] = {
      {"copy", [&] { return ClipCopy(WjTwxt(w_), 1, 1); }},
      {"cut", [&] { return ClipCut(WjTwxt(w_)); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Selected anew for each case, so that cut starts from the full selection whatever the refused
    // copy did to it.
    WjSetSel(w_, 0, (uint32_t)big.size());
    EXPECT_EQ(c.run(), KV_ERR_DISK_FULL);
    std::vector<std::string> reports = ShowReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(std::string("Not enough room to ") + c.name + " it: it needs about 8 MB in "),
              std::string::npos)
        << reports[0];
    EXPECT_NE(reports[0].find("which has 2 MB free"), std::string::npos) << reports[0];
    EXPECT_EQ(Clip(), "kept");
    EXPECT_EQ(WjLength(w_), big.size());
  }
  // A paste of another program's clipboard larger than the room.
  HeadlessClipboardSetText(big.c_str());
  // A second, short text receives the paste, with the caret at its end, so any partial paste would
  // show.
  Wenjian *other = WjNew();
  WjInsertStr(other, "short");
  WjSetSel(other, 5, 5);
  EXPECT_EQ(ClipPaste(WjTwxt(other)), KV_ERR_DISK_FULL);
  std::vector<std::string> reports = ShowReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("Not enough room to paste it"), std::string::npos) << reports[0];
  EXPECT_EQ(WjWholeText(other), "short");
  WjFree(other);
  BlwckSetRoomForTest(-1);
}

TEST_F(ClipTest, EmptySelectionCopiesAndCutsNothing) {
  WjInsertStr(w_, "abc");
  Select(1, 1);
  // A known clipboard text makes it visible that refusing an empty selection also leaves the
  // clipboard alone.
  ClipProgramSetText("keep", 4);
  EXPECT_EQ(ClipCopy(WjTwxt(w_), 1, 1), KV_NOT_OK);
  EXPECT_EQ(ClipCut(WjTwxt(w_)), KV_NOT_OK);
  EXPECT_EQ(Clip(), "keep");
}

TEST_F(ClipTest, PasteOverSelectionUndoesAndRedoes) {
  // Only the system clipboard is set, so the paste has to fetch its text from there.
  HeadlessClipboardSetText("NEW");
  WjInsertStr(w_, "one two three");
  Select(4, 7);
  ASSERT_EQ(ClipPaste(WjTwxt(w_)), KV_OK);
  EXPECT_EQ(WjContents(w_), "one NEW three");
  // The caret ends up after the pasted text: start 4 plus three bytes is 7.
  EXPECT_EQ(Sel(), std::make_pair(7u, 7u));

  ASSERT_EQ(UndoSwap(WjTwxt(w_)), KV_OK);
  EXPECT_EQ(WjContents(w_), "one two three");
  EXPECT_EQ(Sel(), std::make_pair(4u, 7u));  // reselected
  // A negative kind means the step is undone and the next swap redoes it; after the redo the kind
  // is positive again.
  EXPECT_EQ(UndoKind(), -UNDO_PASTE);

  ASSERT_EQ(UndoSwap(WjTwxt(w_)), KV_OK);
  EXPECT_EQ(WjContents(w_), "one NEW three");
  EXPECT_EQ(UndoKind(), UNDO_PASTE);
  ASSERT_EQ(UndoSwap(WjTwxt(w_)), KV_OK);
  EXPECT_EQ(WjContents(w_), "one two three");
}

TEST_F(ClipTest, UndoingACutRestoresTheTextAndTheOldClipboard) {
  // Both clipboards start with the same text, so that undoing the cut can be checked on each of
  // them.
  HeadlessClipboardSetText("before");
  ClipProgramSetText("before", 6);
  WjInsertStr(w_, "keep CUT keep");
  Select(5, 8);
  ASSERT_EQ(ClipCut(WjTwxt(w_)), KV_OK);
  EXPECT_EQ(WjContents(w_), "keep  keep");
  EXPECT_EQ(Clip(), "CUT");
  EXPECT_EQ(HeadlessClipboardText(), "CUT");

  ASSERT_EQ(UndoSwap(WjTwxt(w_)), KV_OK);
  EXPECT_EQ(WjContents(w_), "keep CUT keep");
  EXPECT_EQ(Clip(), "before");
  EXPECT_EQ(HeadlessClipboardText(), "before");
  EXPECT_EQ(Sel(), std::make_pair(5u, 8u));

  ASSERT_EQ(UndoSwap(WjTwxt(w_)), KV_OK);  // redo cuts again
  EXPECT_EQ(WjContents(w_), "keep  keep");
  EXPECT_EQ(Clip(), "CUT");
}

TEST_F(ClipTest, UndoingACopyGivesTheOldClipboardBack) {
  // Undoing a copy leaves the text as it is and exchanges the clipboards: the first swap brings
  // "old" back, the second "fresh".
  ClipProgramSetText("old", 3);
  CopyOf("fresh", 1, 1);
  EXPECT_EQ(UndoKind(), UNDO_COPY_ALL);
  ASSERT_EQ(UndoSwap(WjTwxt(w_)), KV_OK);
  EXPECT_EQ(Clip(), "old");
  ASSERT_EQ(UndoSwap(WjTwxt(w_)), KV_OK);
  EXPECT_EQ(Clip(), "fresh");
}

TEST_F(ClipTest, Utf16FromTheSystemClipboard) {
  // Half a surrogate pair and a noncharacter each become U+FFFD, a full pair becomes one four-byte
  // character, and both CR LF and a lone CR become one newline. The first row joins two literals
  // because "a" is a hex digit and would extend the escape.
  struct Case {
    std::u16string units;
    std::string text;
  } cases[] = {
      {std::u16string(u"\xD800") + u"a", "\xEF\xBF\xBD" "a"},
      {std::u16string(u"\xDC00"), "\xEF\xBF\xBD"},
      {u"a\r\nb\rc", "a\nb\nc"},
      {std::u16string(u"\xFDD0"), "\xEF\xBF\xBD"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
  };
  for (const Case &c : cases) {
    // Emptied before each row, so an import that stores nothing shows as empty and not as the row
    // before.
    ClipProgramSetText(nullptr, 0);
    ClipPutUtf16(reinterpret_cast<const uint16_t *>(c.units.data()), c.units.size());
    EXPECT_EQ(Clip(), c.text);
  }
  // With the option off the noncharacter passes through as its own three bytes. The table above
  // relies on the option being on.
  OptReplaceNonchars(OPT_CLEAR);
  ClipProgramSetText(nullptr, 0);
  uint16_t nonchar = 0xFDD0;
  ClipPutUtf16(&nonchar, 1);
  EXPECT_EQ(Clip(), "\xEF\xB7\x90");
  OptReplaceNonchars(OPT_SET);
}

TEST_F(ClipTest, RtfBecomesMarkup) {
  struct Case {
    const char *rtf;
    const char *text;
  } cases[] = {
      {"{\\rtf1 {\\b bold}\\par {\\i it}\\par}", "<b>bold</b>\n\n<i>it</i>"},
      {"{\\rtf1 a\\ul u\\ulnone b}", "a<u>u</u>b"},
      {"{\\rtf1 {\\fonttbl {\\f0 Times;}}x\\'e9y}", "x\xC3\xA9y"},
      {"{\\rtf1 \\uc1\\u20013?\\u-3?}", "\xE4\xB8\xAD\xEF\xBF\xBD"},
      {"{\\rtf1 a\\cell b\\row c\\{\\}\\\\}", "a\tb\nc{}\\"},
      {"{\\rtf1 {\\*\\generator x;}ok}", "ok"},
      {"{\\rtf1 {\\f1\\fcharset77 \\'8e}}", "\xC3\xA9"},
      {"{\\rtf1 x\\super 2\\nosupersub 2}", "x\xC2\xB2" "2"},
      // Hex bytes in each charset; Windows-1252's unassigned bytes are
      // holes, never C1 controls.
      {"{\\rtf1 \\'80\\'81\\'9d\\'9f}", "\xE2\x82\xAC\xEF\xBF\xBD\xEF\xBF\xBD\xC5\xB8"},
      {"{\\rtf1 {\\f1\\fcharset77 \\'db\\'f0}}", "\xE2\x82\xAC\xEF\xA3\xBF"},
  };
  for (const Case &c : cases) {
    ClipProgramSetText(nullptr, 0);
    ClipImportRtf(c.rtf, strlen(c.rtf));
    EXPECT_EQ(Clip(), c.text) << c.rtf;
  }
}

TEST_F(ClipTest, DeeplyNestedRtfIsReadWithoutRecursing) {
  // A hundred thousand open groups would use up the stack of a reader that called itself for each
  // one.
  std::string rtf = "{\\rtf1 " + std::string(100000, '{') + "\\b word" + std::string(100000, '}') +
                    "}";
  ClipProgramSetText(nullptr, 0);
  ClipImportRtf(rtf.c_str(), rtf.size());
  EXPECT_EQ(Clip(), "word");  // the style change is past the tracked depth
  EXPECT_TRUE(Warned("RTF groups nested too deeply"));
}

TEST_F(ClipTest, HasTextAndLengthRefillFromTheSystem) {
  ClipProgramSetText(nullptr, 0);
  HeadlessClipboardSetText("sys");
  EXPECT_EQ(ClipHasText(), 1);
  EXPECT_EQ(Clip(), "sys");
  // The program's own text gives way to the system's: the length is that of "sys", not the four of
  // "mine".
  ClipProgramSetText("mine", 4);
  EXPECT_EQ(ClipLength(), 3u);  // refilled every time
}

}  // namespace

#include "documents/ch_open.h"
#include "shell/common/ch_dispatch.h"
#include "windows/ch_tick.h"
#include "windows/ch_vindo.h"
#include "windows/tests/vv_fixture.h"

namespace {

// Uses real windows, since the Clipboard window is found through the window list. The clock is
// fixed, and time passes only in Tick.
class ClipWindowTest : public WindowListTest {
 protected:
  void SetUp() override {
    WindowListTest::SetUp();
    TickResetForTest();
    HeadlessSetClockMs(1000000);
  }
  void TearDown() override {
    DispatchResetForTest();
    TickResetForTest();
    WindowListTest::TearDown();
  }
  // Replaces the window's text and copies all of it with both kinds of codes kept, so the
  // clipboard gets exactly these bytes.
  static void Copy(Wenjian *from, const char *text) {
    WjClear(from);
    WjInsertStr(from, text);
    WjSetSel(from, 0, (uint32_t)strlen(text));
    ASSERT_EQ(ClipCopy(WjTwxt(from), 1, 1), KV_OK);
  }
  // Lets time pass and then fires the tick by hand; without the program's own clipboard, the
  // Clipboard window takes in foreign text only here.
  static void Tick() {
    HeadlessAdvanceClockMs(300);
    ShellTickFire();
  }
};

TEST_F(ClipWindowTest, WithoutOwnClipboardTheWindowWaitsForTheTick) {
  Wenjian *doc = NewUntitledWindow();
  // Text already on the system clipboard before the window opens is not shown: the window waits
  // for something new.
  HeadlessClipboardSetText("from elsewhere");
  KivaroEvent e;
  KEInit(&e);
  DoMenuCommand(&e, 124);  // show the Clipboard window
  Wenjian *window = ClipWindowFind();
  ASSERT_NE(window, nullptr);
  EXPECT_STREQ(WjTitle(window), "Clipboard (from other applications)");
  EXPECT_EQ(WjContents(window), "(waiting for new clipboard text)");

  // The program's own copy is on the system clipboard, but it is the
  // program's clipboard too: nothing from another application.
  Copy(doc, "copied here");
  EXPECT_EQ(WjContents(window), "(waiting for new clipboard text)");
  Tick();
  EXPECT_EQ(WjContents(window), "(waiting for new clipboard text)");
  HeadlessClipboardSetText("another program");
  Tick();
  EXPECT_EQ(WjContents(window), "another program");
}

TEST_F(ClipWindowTest, WithOwnClipboardTheWindowFollowsEveryCopy) {
  // With this option the window shows the program's own copies at once, so no Tick is needed
  // below, and its title no longer speaks of other applications.
  OptOwnClipboard(OPT_SET);
  Wenjian *doc = NewUntitledWindow();
  ClipWindowShow();
  Wenjian *window = ClipWindowFind();
  ASSERT_NE(window, nullptr);
  EXPECT_STREQ(WjTitle(window), "Clipboard");
  Copy(doc, "one");
  EXPECT_EQ(WjContents(window), "one");
  Copy(doc, "two");
  EXPECT_EQ(WjContents(window), "two");

  // Editing the window makes it an ordinary text.
  VVSetCurrent(WjVindo(window));
  EditModeTurnOn(window);
  // The window itself lives on, now as "Untitled"; it just no longer counts as the Clipboard
  // window, so later copies will not find it.
  EXPECT_EQ(ClipWindowFind(), nullptr);
  EXPECT_STREQ(WjTitle(window), "Untitled");
}

}  // namespace

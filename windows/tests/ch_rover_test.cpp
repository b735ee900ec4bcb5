// SPDX-License-Identifier: GPL-3.0-or-later
// Edit-field dialogs on the headless backend: sizes by screen, failures
// that still call back, what is copied and recorded on the way out, the
// recent-entries box, check boxes, Tab between fields, and Convert in a
// field (against a small zidian).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "core/ch_utf8.h"
#include "dict/tests/zidian_fixture.h"
#include "shell/headless/headless.h"
#include "windows/ch_chooser.h"
#include "windows/ch_dialog.h"
#include "windows/ch_event.h"
#include "windows/ch_find.h"
#include "windows/ch_instant.h"
#include "windows/ch_keys.h"
#include "windows/ch_rover.h"

namespace {

// What the last callback delivered, with a running count of callbacks. The tests compare the count
// to show that a request ended exactly once, so a second callback for one request would show up as
// well as a lost one.
struct Answer {
  int calls = 0;
  KVStatus status = nullptr;
  std::string text;
  uint64_t data = 0;
};
Answer answer;

void Remember(KVStatus status, const char *text, uint64_t data) {
  answer.calls++;
  answer.status = status;
  // A null text gets its own marker, because a std::string cannot be built from a null pointer and
  // an empty answer must stay distinct from a missing one.
  answer.text = text ? text : "<null>";
  answer.data = data;
}

class RoverTest : public ZidianTest {
 protected:
  // Options and screen size outlive a single test, so they are set to known values here. The
  // conversion and tone tests rely on both options being on, and the 1024 wide screen gives an 800
  // wide dialog.
  void SetUp() override {
    ZidianTest::SetUp();
    answer = Answer{};
    FindResetForTest();
    OptSearchIsRegex(OPT_CLEAR);
    OptSearchInclusive(OPT_SET);
    OptSpecialConvert(OPT_SET);
    OptToneMark(OPT_SET);
    HeadlessSetScreenSize(1024, 768);
  }
  void TearDown() override {
    RoverResetForTest();
    DialogReset();
    FindResetForTest();
    HeadlessSetScreenSize(1440, 900);
    ZidianTest::TearDown();
  }
  // Builds a cleared request that answers through Remember with 77 as its data. Tests set further
  // members on the returned copy before they pass it to RoverEdit.
  static Rover Request(const char *initial) {
    Rover r;
    RoverClear(&r);
    r.callback = Remember;
    r.userData = 77;
    r.prompt = "Text:";
    r.initial = initial;
    return r;
  }
  static void Type(const std::string &keys) {
    // Going through unsigned char keeps a byte above 0x7F from turning into a negative key code.
    for (unsigned char c : keys) DialogSendKey(c);
  }
  // Reads the field being edited without disturbing it: copying out starts from a rewound
  // position, so the old position is saved first and sought again afterwards. The extra byte in
  // the buffer leaves room for a terminator and keeps the vector from being empty when the field
  // is.
  static std::string FieldText() {
    Twxt *t = DialogEditText();
    if (!t) return "<none>";
    std::vector<char> b(TwxtLength(t) + 1);
    uint32_t pos = TwxtPos(t);
    TwxtRewind(t);
    uint32_t n = TwxtCopyOut(t, b.data(), TwxtLength(t), b.size());
    TwxtSeek(t, pos);
    return std::string(b.data(), n);
  }
  // Hands a single mouse-down straight to the dialog's handler. The coordinates are relative to
  // the dialog's own window, which is why callers work them out from the frame's width and height.
  static void Press(double x, double y) {
    KivaroEvent e;
    KEInit(&e);
    KESetType(&e, KV_EV_MOUSE_DOWN);
    KESetXY(&e, x, y);
    KESetClicks(&e, 1);
    KESetOsWin(&e, DialogOsWin());
    HandleDialogEvent(&e);
  }
};

TEST_F(RoverTest, WidthFollowsTheScreen) {
  struct Case {
    double screen;
    // The width goes down in steps: 840 still gives 800 but 839 gives 600, and both 500 and 425
    // give 424. A 400 wide screen is narrower than the smallest step, so the dialog takes the
    // screen's own width.
    int width;
  } cases[] = {{1024, 800}, {840, 800}, {839, 600}, {640, 600}, {500, 424}, {425, 424}, {400, 400}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.screen);
    HeadlessSetScreenSize(c.screen, 768);
    Rover r = Request("a");
    RoverEdit(&r);
    ASSERT_TRUE(RoverIsOpen());
    int width = 0, height = 0;
    DialogGetFrame(nullptr, nullptr, &width, &height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, 125);
    // Ends the request before the next round. Otherwise the next RoverEdit would find an old one
    // still open and end it itself.
    DialogCancel();
    EXPECT_FALSE(RoverIsOpen());
  }
}

TEST_F(RoverTest, HeightAndKindByRequest) {
  struct Case {
    int twoFields, searchField, pinyinCheck;
    const char *prompt2;
    uint64_t kind;
    // The plain dialog is 125 high. A second prompt adds 30 and a row of check boxes adds 30, so a
    // search field with a second prompt comes to 125 + 30 + 30 = 185. Two fields give 200.
    int height;
  } cases[] = {
      {0, 0, 0, nullptr, ROVER_KIND_PLAIN, 125},   {0, 0, 0, "more", ROVER_KIND_PLAIN, 155},
      {0, 1, 0, nullptr, ROVER_KIND_SEARCH, 155},  {0, 1, 0, "more", ROVER_KIND_SEARCH, 185},
      {0, 0, 1, nullptr, ROVER_KIND_LOOKUP, 155},  {1, 0, 0, nullptr, ROVER_KIND_FIND, 200},
  };
  char second[ROVER_TEXT_SIZE] = "";
  for (const Case &c : cases) {
    Rover r = Request("a");
    r.twoFields = c.twoFields;
    r.searchField = c.searchField;
    r.pinyinCheck = c.pinyinCheck;
    r.prompt2 = c.prompt2;
    r.text2 = second;
    RoverEdit(&r);
    int height = 0;
    DialogGetFrame(nullptr, nullptr, nullptr, &height);
    EXPECT_EQ(RoverKind(), c.kind);
    EXPECT_EQ(height, c.height);
    DialogCancel();
  }
}

// A caller may count on its callback even when no dialog could open. The callback has already run
// when RoverEdit returns, with KV_NOT_OK, the initial text and the caller's own data.
TEST_F(RoverTest, TwoFieldsWithoutASecondBufferFailAndStillCallBack) {
  Rover r = Request("find me");
  r.twoFields = 1;
  RoverEdit(&r);
  EXPECT_FALSE(RoverIsOpen());
  EXPECT_EQ(answer.calls, 1);
  EXPECT_EQ(answer.status, KV_NOT_OK);
  EXPECT_EQ(answer.text, "find me");
  EXPECT_EQ(answer.data, 77u);
  auto reports = ShowReports();
  ASSERT_FALSE(reports.empty());
  EXPECT_NE(reports[0].find("RoverReallyEdit buf2"), std::string::npos);
}

TEST_F(RoverTest, ReturnCopiesTheFieldAndEscapeDoesNot) {
  Rover r = Request("abc");
  RoverEdit(&r);
  // The initial text is selected when the dialog opens, so typing replaces it and the field reads
  // "xyz", not "abcxyz". Escape then answers with the initial text, not with what was typed.
  Type("xyz");
  EXPECT_EQ(FieldText(), "xyz");
  DialogSendKey(KV_KEY_ESCAPE);
  EXPECT_EQ(answer.calls, 1);
  EXPECT_EQ(answer.status, KV_NOT_OK);
  EXPECT_EQ(answer.text, "abc");
  EXPECT_FALSE(DialogIsUp());

  // The same request can be opened again after it has ended. The count runs on from 1, so this
  // round must bring it to 2.
  RoverEdit(&r);
  Type("xyz");
  DialogSendKey(KV_KEY_RETURN);
  EXPECT_EQ(answer.calls, 2);
  EXPECT_EQ(answer.status, KV_OK);
  EXPECT_EQ(answer.text, "xyz");
}

TEST_F(RoverTest, EveryOtherWayOutEndsTheRequestOnce) {
  Rover r = Request("abc");
  RoverEdit(&r);
  RoverEdit(&r);  // the old request ends first
  EXPECT_EQ(answer.calls, 1);
  EXPECT_EQ(answer.status, KV_NOT_OK);
  // Joins the reports into one string, so the text is found whichever report holds it.
  auto Reported = [](const char *text) {
    std::string all;
    for (auto &s : ShowReports()) all += s + "\n";
    return all.find(text) != std::string::npos;
  };
  EXPECT_TRUE(Reported("RoverEdit old rover exists"));
  DialogSendKey(KV_CMD_CLOSE);
  EXPECT_EQ(answer.calls, 2);
  // Another dialog taking the place ends the request as Cancel would, with
  // nothing to report.
  for (const char *other : {"status", "question"}) {
    SCOPED_TRACE(other);
    // Earlier steps have already been counted, so the check is for one more callback than before,
    // not for a fixed number.
    int before = answer.calls;
    RoverEdit(&r);
    if (strcmp(other, "status") == 0) {
      DialogStatus(nullptr, "busy");
    } else {
      // The answer is scripted ahead so that the question finds it waiting when it is asked.
      DialogScriptKey(DIALOG_KEY_OK);
      DialogAskOK("Go on?");
    }
    EXPECT_EQ(answer.calls, before + 1);
    EXPECT_EQ(answer.status, KV_NOT_OK);
    EXPECT_FALSE(RoverIsOpen());
    EXPECT_FALSE(Reported("rover not NULL"));
  }
}

TEST_F(RoverTest, SearchTextsAreRecordedWithTheirRegexPrefix) {
  struct Case {
    bool regex;
    // With regex on, "x" is recorded as "re=x", while "re=y" already has the prefix and does not
    // get a second one. An empty text is not recorded. The callback receives the text as typed in
    // these cases, without an added prefix.
    const char *typed, *recorded;  // nullptr: nothing recorded
  } cases[] = {
      {true, "x", "re=x"}, {true, "re=y", "re=y"}, {false, "z", "z"}, {true, "", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    // Starting from an empty list makes entry 1 this round's text, and makes a null entry mean
    // that nothing was recorded.
    RecentSearchClear();
    OptSearchIsRegex(c.regex ? OPT_SET : OPT_CLEAR);
    Rover r = Request("");
    r.searchField = 1;
    RoverEdit(&r);
    Type(c.typed);
    DialogSendKey(KV_KEY_RETURN);
    EXPECT_EQ(answer.text, c.typed);
    if (c.recorded)
      EXPECT_STREQ(RecentSearchGet(1), c.recorded);
    else
      EXPECT_EQ(RecentSearchGet(1), nullptr);
  }
  // A plain field keeps no recent entries.
  RecentSearchClear();
  Rover r = Request("");
  RoverEdit(&r);
  Type("w");
  DialogSendKey(KV_KEY_RETURN);
  EXPECT_EQ(RecentSearchGet(1), nullptr);
}

TEST_F(RoverTest, SpecialKeyConvertsThePinyinBeforeTheCaretOrIsTyped) {
  Rover r = Request("");
  RoverEdit(&r);
  Type("hao/");
  EXPECT_EQ(FieldText(), "\xE5\xA5\xBD");
  // No character is found for "xq", so the slash stays in the text as an ordinary character and
  // the earlier conversion is left alone.
  Type(" xq/");
  EXPECT_EQ(FieldText(), "\xE5\xA5\xBD xq/");
  DialogCancel();
  OptSpecialConvert(OPT_CLEAR);
  RoverEdit(&r);
  Type("hao/");
  EXPECT_EQ(FieldText(), "hao/");
}

// Several characters read "hao": the Conversion Bar opens on the field, its
// previews go into the field, a digit commits its cell and Escape restores
// the typed pinyin (a second Escape then closes the dialog).
TEST_F(RoverTest, TheConversionBarWorksOnTheField) {
  // Mode r+b adds to the fixture's existing data without truncating it. Both the tree and the data
  // file are closed before the dialog opens; closing the stream flushes entries still in its
  // buffer, which the look-up could otherwise miss.
  FILE *data = fopen(Path("zidian.kivarodb").c_str(), "r+b");
  TreeHandle *tree = TreeOpenWrite(Path("zidian.kivarotree").c_str());
  ASSERT_TRUE(data && tree);
  DictKeyPair pair;
  DictKeyList *more = DictKeyListNew();
  for (const char *entry : {"\xE5\x8F\xB7[hao4] number\n", "\xE9\x83\x9D[hao3] a surname\n"})  // 号, 郝
    SaveEntry(tree, data, CZY_ZIDIAN, entry, &pair, more);
  DictKeyListFree(more);
  TreeClose(tree);
  fclose(data);
  Rover r = Request("");
  RoverEdit(&r);
  Type("x hao/");
  ASSERT_TRUE(ChooserIsOpen());
  ChooserState *s = ChooserCurrent();
  ASSERT_NE(s, nullptr);
  ASSERT_GE(s->chars.size(), 2u);
  // The expected texts are taken from the open bar, so the test does not depend on the order of
  // the candidates. They are encoded into local buffers because they are needed after the bar has
  // closed.
  char first[8], second[8];
  Utf8EncodeZ(s->chars[0], first);
  Utf8EncodeZ(s->chars[1], second);
  EXPECT_EQ(FieldText(), std::string("x ") + first);
  DialogSendKey(KV_CMD_RIGHT);  // previews the second cell
  EXPECT_EQ(FieldText(), std::string("x ") + second);
  DialogSendKey(KV_KEY_ESCAPE);
  EXPECT_FALSE(ChooserIsOpen());
  EXPECT_TRUE(RoverIsOpen());
  EXPECT_EQ(FieldText(), "x hao");

  // Escape left "x hao" with the caret after the syllable, so another slash opens the bar on it
  // again. The digit 2 then commits the second cell, and the following "a" lands right behind the
  // character.
  DialogSendKey('/');
  ASSERT_TRUE(ChooserIsOpen());
  DialogSendKey('2');
  EXPECT_FALSE(ChooserIsOpen());
  EXPECT_EQ(FieldText(), std::string("x ") + second);
  Type("a");
  EXPECT_EQ(FieldText(), std::string("x ") + second + "a");

  Type(" hao/");
  ASSERT_TRUE(ChooserIsOpen());
  DialogSendKey(KV_KEY_ESCAPE);
  EXPECT_FALSE(ChooserIsOpen());
  EXPECT_TRUE(RoverIsOpen());
  EXPECT_EQ(FieldText(), std::string("x ") + second + "a hao");
  DialogSendKey(KV_KEY_ESCAPE);
  EXPECT_FALSE(RoverIsOpen());
}

TEST_F(RoverTest, ToneDigitsMarkTheSyllableOrAreTyped) {
  Rover r = Request("");
  RoverEdit(&r);
  Type("hao3");
  // The digit is consumed: tone 3 turns the "a" into ǎ, bytes C7 8E. The later 2 follows a space,
  // has no syllable to mark and is typed.
  EXPECT_EQ(FieldText(), "h\xC7\x8Eo");
  Type(" 2");
  EXPECT_EQ(FieldText(), "h\xC7\x8Eo 2");
}

TEST_F(RoverTest, FindDialogTabsBetweenFieldsAndReturnsBoth) {
  // This buffer carries the second field's text both ways: "old" goes in as its initial text and
  // the edited text comes back in it on Return.
  char replace[ROVER_TEXT_SIZE] = "old";
  Rover r = Request("f");
  r.twoFields = 1;
  r.text2 = replace;
  RoverEdit(&r);
  EXPECT_EQ(RoverKind(), ROVER_KIND_FIND);
  Type("find");
  DialogSendKey(KV_KEY_TAB);
  EXPECT_EQ(RoverKind(), ROVER_KIND_REPLACE);
  Type("new");
  Press(100, 28 + 10);  // a press on the other field's row switches back
  EXPECT_EQ(RoverKind(), ROVER_KIND_FIND);
  // Return is pressed while the first field is active, yet the second field's edit must come back
  // too. Both texts are recorded, with the find text in entry 1.
  DialogSendKey(KV_KEY_RETURN);
  EXPECT_EQ(answer.text, "find");
  EXPECT_STREQ(replace, "new");
  EXPECT_STREQ(RecentSearchGet(1), "find");
  EXPECT_STREQ(RecentSearchGet(2), "new");
}

TEST_F(RoverTest, CheckBoxesAndTheRecentBoxAnswerPresses) {
  Rover r = Request("");
  r.searchField = 1;
  RoverEdit(&r);
  int width = 0, height = 0;
  DialogGetFrame(nullptr, nullptr, &width, &height);
  // The check box row is measured from the bottom edge. With the search dialog's height of 155 the
  // press lands at 155 - 42 - 31 + 5 = 87.
  int rowY = height - 42 - 31 + 5;
  // SetUp switched the inclusive option on and the regex option off, so one press on each box must
  // flip them in opposite directions.
  Press(25, rowY);
  EXPECT_FALSE(OptSearchInclusive(OPT_QUERY));
  Press(width / 2 + 55, rowY);
  EXPECT_TRUE(OptSearchIsRegex(OPT_QUERY));
  Press(width - 30, 41 + 10);
  ASSERT_FALSE(HeadlessMenuRequests().empty());
  EXPECT_EQ(HeadlessMenuRequests().back(), "FieldMenu 16 71 746");
  DialogCancel();

  r.searchField = 0;
  r.pinyinCheck = 1;
  OptLookupLatinIsPinyin(OPT_CLEAR);
  RoverEdit(&r);
  DialogGetFrame(nullptr, nullptr, &width, &height);
  Press(25, height - 42 - 31 + 5);
  EXPECT_TRUE(OptLookupLatinIsPinyin(OPT_QUERY));
  EXPECT_TRUE(DialogCheckState(OPT_QUERY));
  DialogCancel();
  // Neither SetUp nor TearDown in this class touches this option, so the test clears it before and
  // after.
  OptLookupLatinIsPinyin(OPT_CLEAR);
}

TEST_F(RoverTest, HelpOpensTheRequestsTopic) {
  Rover r = Request("");
  r.helpTopic = 2;
  RoverEdit(&r);
  DialogSendKey(KV_CMD_HELP);
  ASSERT_FALSE(HeadlessOpenedURLs().empty());
  const std::string &url = HeadlessOpenedURLs().back();
  // Compares just the end of the address, since the part before it depends on where the help pages
  // are kept.
  EXPECT_EQ(url.substr(url.size() - strlen("html/searching.html")), "html/searching.html");
  EXPECT_TRUE(RoverIsOpen());
}

}  // namespace

namespace {

TEST_F(RoverTest, PromptsOfContentRequestsAnswerWithTheirOwnPointer) {
  // The callback is a lambda without captures, so its results go into statics. Statics keep their
  // values when the test is repeated in one process, hence the reset of the count.
  static std::string got;
  static void *gotData;
  static int calls;
  calls = 0;
  int mine = 0;
  RoverPrompt("Look up word:", nullptr, "", [](KVStatus status, const char *text, void *data) {
    calls++;
    got = status == KV_OK ? text : "<cancel>";
    gotData = data;
  }, &mine);
  ASSERT_TRUE(RoverIsOpen());
  EXPECT_STREQ(DialogLine1(), "Look up word:");
  Type("hao/");
  DialogSendKey(KV_KEY_RETURN);  // commits the Conversion Bar's candidate
  // The first Return is used up by the Conversion Bar, so the request is still open and must not
  // have answered yet.
  EXPECT_EQ(calls, 0);
  DialogSendKey(KV_KEY_RETURN);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(got, "\xE5\xA5\xBD");
  EXPECT_EQ(gotData, &mine);
}

// Instant Look-up over a dialog: the field's character under the pointer,
// else the character at the field's caret.
TEST_F(RoverTest, InstantLookUpDescribesTheFieldUnderThePointerElseItsCaret) {
  InstantLookupResetForTest();
  HeadlessSetCommandKey(0);
  Rover r = Request("\xE5\x8F\x91\xE5\xA5\xBD");  // 发好, selected as the dialog opens
  RoverEdit(&r);
  // Puts the pointer outside the dialog, which forces the fallback to the caret. With both
  // characters selected, that yields the first one, 发, U+53D1.
  HeadlessSetMouse(-100, -100);
  ASSERT_EQ(InstantLookupDescribePointer(), KV_OK);
  EXPECT_EQ(InstantLookupItem(), IL_ITEM_CHAR | 0x53D1);

  // A point over the second character of the field.
  const HeadlessWindow *dialog = HeadlessWindowGet(DialogOsWin());
  ASSERT_NE(dialog, nullptr);
  char text[64];
  uint32_t offset = 99;
  bool over = false;
  // Scans half the dialog's width in steps of two pixels, so the test needs no knowledge of the
  // font's widths. Offsets count bytes: 发 takes three in UTF-8, so offset 3 is the start of 好. The
  // pointer is set in screen coordinates, hence the window's origin is added.
  for (int y = 0; y < dialog->height && !over; y += 2)
    for (int x = 0; x < dialog->width / 2 && !over; x += 2)
      if (RoverFieldTextAt(x, y, text, sizeof text, &offset) == KV_OK && offset == 3) {
        over = true;
        HeadlessSetMouse(dialog->x + x, dialog->y + y);
      }
  ASSERT_TRUE(over);
  ASSERT_EQ(InstantLookupDescribePointer(), KV_OK);
  EXPECT_EQ(InstantLookupItem(), IL_ITEM_CHAR | 0x597D);
  DialogCancel();
  // Once the dialog is gone there is no field to describe, so the request for its caret text
  // fails.
  EXPECT_EQ(RoverCaretText(text, sizeof text, &offset), KV_NOT_OK);
  InstantLookupResetForTest();
}

}  // namespace

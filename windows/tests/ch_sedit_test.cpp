// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_sedit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/ch_color.h"
#include "core/ch_opt.h"
#include "core/os.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/tests/wj_fixture.h"
#include "windows/ch_clip.h"
#include "windows/ch_disco.h"
#include "windows/ch_event.h"
#include "windows/ch_font.h"
#include "windows/ch_keys.h"

namespace {

// Runs a field directly on a Disco, without a dialog around it. The clipboard is shared state, so
// it is emptied before and after a test. The field is freed before the Disco it was made on.
class SeditTest : public BlockStoreTest {
 protected:
  void SetUp() override {
    BlockStoreTest::SetUp();
    disco_ = DiscoNew(ColorGetText(), 30);
    ASSERT_NE(disco_, nullptr);
    ClipProgramSetText("", 0);
  }
  void TearDown() override {
    if (field_) SEFree(field_);
    DiscoFree(disco_);
    ClipProgramSetText("", 0);
    BlockStoreTest::TearDown();
  }
  // Stores the new field for the helpers below; it is null when SENew refuses the text. An earlier
  // field is not freed here, so a test that makes several must free the old one first, as the undo
  // test does.
  SeditField *Make(const char *text, int maxLength, double width) {
    field_ = SENew(disco_, text, maxLength, width);
    return field_;
  }
  std::string Text() {
    char buffer[SEDIT_BUFSIZE];
    SEGetText(field_, buffer, sizeof buffer);
    return buffer;
  }
  void Type(const std::string &keys) {
    // The cast keeps bytes above 0x7F from becoming negative key codes.
    for (char c : keys) SEKey(field_, static_cast<unsigned char>(c), 0);
  }
  // Start and end of the selection as byte offsets; they are equal when there is just a caret.
  std::pair<uint32_t, uint32_t> Sel() {
    uint32_t s, e;
    TwxtGetSel(SETwxt(field_), &s, &e);
    return {s, e};
  }
  Disco *disco_ = nullptr;
  SeditField *field_ = nullptr;
};

TEST_F(SeditTest, LengthLimitLeavesRoomForTheTerminator) {
  // The width of 2000 is far more than the text needs, so the length limit alone decides. With a
  // limit of 20 the field takes 18 typed letters, and the next one is refused with a beep.
  ASSERT_NE(Make("", 20, 2000), nullptr);
  Type(std::string(18, 'a'));
  EXPECT_EQ(Text().size(), 18u);
  EXPECT_EQ(HeadlessBeepCount(), 0);
  Type("b");
  EXPECT_EQ(Text(), std::string(18, 'a'));
  EXPECT_EQ(HeadlessBeepCount(), 1);
  // The quiet option silences the beep, so the count stays at 1. It is cleared again below because
  // it outlives the test.
  OptQuiet(OPT_SET);
  Type("b");
  EXPECT_EQ(HeadlessBeepCount(), 1);
  OptQuiet(OPT_CLEAR);
}

TEST_F(SeditTest, TextAtLengthLimitIsRefused) {
  // Ten bytes and a terminator do not fit a limit of 10, but nine do. An initial text that is too
  // long gives no field at all instead of a shortened one.
  EXPECT_EQ(Make("0123456789", 10, 2000), nullptr);
  ASSERT_NE(Make("012345678", 10, 2000), nullptr);
  EXPECT_EQ(Sel(), std::make_pair(0u, 9u));  // selected whole
  // A limit of 5000 is cut down to SEDIT_BUFSIZE, so 1024 bytes are refused in spite of the larger
  // number asked for, while 1023 are taken.
  EXPECT_EQ(SESetText(field_, std::string(1024, 'x').c_str(), 5000), KV_NOT_OK);
  EXPECT_EQ(SESetText(field_, std::string(1023, 'x').c_str(), 5000), KV_OK);
  EXPECT_EQ(field_->maxLength, SEDIT_BUFSIZE);
}

TEST_F(SeditTest, FullWidthBeepsUnlessAllIsSelected) {
  // Room for a few letters only.
  int letter = FontDrawCharPlain(disco_, 'm');
  ASSERT_GT(letter, 0);
  // About four letters fit, so typing eight must run into the width, well before the length limit
  // of 100.
  ASSERT_NE(Make("", 100, 4 * letter + 2), nullptr);
  Type("mmmmmmmm");
  std::string full = Text();
  EXPECT_LT(full.size(), 8u);
  EXPECT_GE(HeadlessBeepCount(), 1);
  int beeps = HeadlessBeepCount();
  // Typing over a selection removes it first, so a full field can still take a letter when its
  // whole text is selected, and no further beep is heard.
  SEKey(field_, KV_CMD_SELECT_ALL, 0);
  Type("z");
  EXPECT_EQ(Text(), "z");
  EXPECT_EQ(HeadlessBeepCount(), beeps);
}

TEST_F(SeditTest, OverflowingPasteLeavesTheFieldAsItWas) {
  ASSERT_NE(Make("abc", 10, 2000), nullptr);
  // The initial text starts out selected, and a paste would replace it. Moving to the end makes
  // the paste an insertion.
  SEKey(field_, KV_CMD_END, 0);
  std::string clip = "123456789";
  ClipProgramSetText(clip.data(), clip.size());
  ClipToOS();  // as another program's copy puts it on the system clipboard
  // Three bytes plus nine exceed the limit of 10. The paste is refused as a whole, with no part of
  // it inserted and the caret still at 3.
  SEPaste(field_);
  EXPECT_EQ(Text(), "abc");
  EXPECT_EQ(Sel(), std::make_pair(3u, 3u));
  EXPECT_EQ(HeadlessBeepCount(), 1);

  // Too wide for the field, though short enough in bytes.
  SeditField *narrow = SENew(disco_, "", 100, 40);
  ASSERT_NE(narrow, nullptr);
  clip = "wwwwwwwwww";
  ClipProgramSetText(clip.data(), clip.size());
  ClipToOS();  // as another program's copy puts it on the system clipboard
  SEPaste(narrow);
  EXPECT_EQ(TwxtLength(SETwxt(narrow)), 0u);
  EXPECT_EQ(HeadlessBeepCount(), 2);
  SEFree(narrow);

  clip = "12";
  ClipProgramSetText(clip.data(), clip.size());
  ClipToOS();  // as another program's copy puts it on the system clipboard
  SEPaste(field_);
  EXPECT_EQ(Text(), "abc12");
  EXPECT_EQ(Sel(), std::make_pair(5u, 5u));
}

TEST_F(SeditTest, DeletionAndCaretMoves) {
  ASSERT_NE(Make("", 100, 2000), nullptr);
  Type("abcd");
  SEKey(field_, KV_KEY_BACKSPACE, 0);
  EXPECT_EQ(Text(), "abc");
  SEKey(field_, KV_CMD_HOME, 0);
  SEKey(field_, KV_KEY_BACKSPACE, 0);  // nothing before the caret
  SEKey(field_, KV_KEY_DELETE, 0);
  EXPECT_EQ(Text(), "bc");
  SEKey(field_, KV_CMD_RIGHT, 1);
  EXPECT_EQ(Sel(), std::make_pair(0u, 1u));
  SEKey(field_, KV_CMD_LEFT, 0);  // a selection collapses to its start
  EXPECT_EQ(Sel(), std::make_pair(0u, 0u));
  SEKey(field_, KV_CMD_END, 0);
  SEKey(field_, KV_KEY_DELETE, 0);  // nothing after the caret
  EXPECT_EQ(Text(), "bc");
  // Extending left from the end moves the active end and leaves the other at 2. Two steps select
  // both letters, and the flag tells that the caret side is now the start.
  SEKey(field_, KV_CMD_LEFT, 1);
  SEKey(field_, KV_CMD_LEFT, 1);
  EXPECT_EQ(Sel(), std::make_pair(0u, 2u));
  EXPECT_TRUE(TwxtFlag(SETwxt(field_), OPT_QUERY));  // active end at the start
  Type("Z");
  EXPECT_EQ(Text(), "Z");
}

TEST_F(SeditTest, MultiByteCharactersMoveAndDeleteWhole) {
  ASSERT_NE(Make("", 100, 2000), nullptr);
  // The key is a whole code point, not a byte, and is stored as three bytes. Moving left twice
  // therefore goes from offset 4 to 3 and then straight to 0.
  SEKey(field_, 0x4E2D, 0);  // 中
  SEKey(field_, 'a', 0);
  // The literal is split because the "a" would otherwise be read as a further hex digit of the
  // escape before it.
  EXPECT_EQ(Text(), "\xE4\xB8\xAD" "a");
  SEKey(field_, KV_CMD_LEFT, 0);
  SEKey(field_, KV_CMD_LEFT, 0);
  EXPECT_EQ(Sel(), std::make_pair(0u, 0u));
  SEKey(field_, KV_KEY_DELETE, 0);
  EXPECT_EQ(Text(), "a");
}

TEST_F(SeditTest, DragKeepsTheEarlierFarEndAsAnchor) {
  ASSERT_NE(Make("abcdefghij", 100, 2000), nullptr);
  // Drawing fills xs with the x position of each character boundary, which the clicks and drags
  // below need.
  SEDrawText(field_, 0);
  auto xAt = [&](int i) { return field_->xs[i]; };
  KivaroEvent down;
  KEInit(&down);
  KESetType(&down, KV_EV_MOUSE_DOWN);
  SESelect(&down, field_, 0, 1, xAt(5));
  EXPECT_EQ(Sel(), std::make_pair(5u, 5u));
  ASSERT_TRUE(MouseTrackerActive());
  auto drag = [&](int i) {
    KivaroEvent e;
    KEInit(&e);
    KESetType(&e, KV_EV_MOUSE_DRAGGED);
    KESetXY(&e, xAt(i), 5);
    MouseTrackerDispatch(&e);
  };
  drag(2);
  EXPECT_EQ(Sel(), std::make_pair(2u, 5u));
  // The range was 2 to 5 after the first drag. Dragging to 8 keeps 2 as the anchor, so the result
  // is 2 to 8 and not 5 to 8.
  drag(8);  // right past the click: the far end of the earlier range holds
  EXPECT_EQ(Sel(), std::make_pair(2u, 8u));
  KivaroEvent up;
  KEInit(&up);
  KESetType(&up, KV_EV_MOUSE_UP);
  MouseTrackerDispatch(&up);
  EXPECT_FALSE(MouseTrackerActive());

  // Shift-click extends from the start; a double click takes the word.
  SESelect(&down, field_, 1, 1, xAt(9));
  EXPECT_EQ(Sel(), std::make_pair(2u, 9u));
  // No mouse-up follows this click, so the tracker is cleared by hand before the next one starts.
  MouseTrackerClear();
  SESetText(field_, "ab cd", 100);
  // The positions in xs belong to the old text until the field is drawn again. Boundary 4 then
  // lies inside "cd", which spans 3 to 5.
  SEDrawText(field_, 0);
  SESelect(&down, field_, 0, 2, field_->xs[4]);
  EXPECT_EQ(Sel(), std::make_pair(3u, 5u));
}

TEST_F(SeditTest, IndexAtXPicksTheNearerBoundary) {
  ASSERT_NE(Make("ab", 100, 2000), nullptr);
  SEDrawText(field_, 0);
  double mid = (field_->xs[0] + field_->xs[1]) / 2;
  EXPECT_EQ(SEIndexAtX(field_, mid - 1), 0u);
  EXPECT_EQ(SEIndexAtX(field_, mid + 1), 1u);
  EXPECT_EQ(SEIndexAtX(field_, 5000), 2u);
  char buffer[16];
  uint32_t offset = 99;
  // Unlike SEIndexAtX, which settles on the last boundary for a far x, the hit test wants a
  // character under the point and fails beyond the text. The 99 set beforehand shows that the
  // offset is really written.
  EXPECT_EQ(SEHitTest(field_, buffer, sizeof buffer, &offset, field_->xs[1] + 1), KV_OK);
  EXPECT_EQ(offset, 1u);
  EXPECT_STREQ(buffer, "ab");
  EXPECT_EQ(SEHitTest(field_, buffer, sizeof buffer, &offset, 5000), KV_NOT_OK);
}

TEST_F(SeditTest, CutCopyAndSelectedText) {
  ASSERT_NE(Make("hello", 100, 2000), nullptr);
  SEKey(field_, KV_CMD_HOME, 0);
  SEKey(field_, KV_CMD_RIGHT, 1);
  SEKey(field_, KV_CMD_RIGHT, 1);
  char buffer[16];
  uint32_t caret = 9;
  SEGetSelected(field_, buffer, sizeof buffer, &caret);
  EXPECT_STREQ(buffer, "he");
  EXPECT_EQ(caret, 0u);
  SEKey(field_, KV_CMD_CUT, 0);
  EXPECT_EQ(Text(), "llo");
  size_t length = 0;
  char *clip = ClipProgramText(&length, 1);
  ASSERT_NE(clip, nullptr);
  EXPECT_STREQ(clip, "he");
  // The clipboard text is handed over as an allocated copy that the caller must free.
  MemFree(clip);
  SEGetSelected(field_, buffer, sizeof buffer, &caret);
  EXPECT_STREQ(buffer, "llo");  // nothing selected: the whole text
  EXPECT_EQ(caret, 0u);
}

// Each edit of a field is one change that Undo takes back and a second
// Undo brings again.
TEST_F(SeditTest, UndoTakesBackEachKindOfEditAndRedoes) {
  struct Case {
    const char *name;
    const char *start;  // the field's text, all of it selected
    // The edits work on field_ when they are called, not when the table is built, so Make must run
    // before each one.
    std::function<void()> edit;
    const char *edited;
  };
  const std::vector<Case> cases = {
      {"typing run", "", [this] { Type("hao"); }, "hao"},
      {"typing over a selection", "xyz", [this] { Type("ab"); }, "ab"},
      {"backspaces joined", "abcd",
       [this] {
         // The start text is selected whole; without this move the first backspace would delete
         // the entire text.
         SEKey(field_, KV_CMD_END, 0);
         SEKey(field_, KV_KEY_BACKSPACE, 0);
         SEKey(field_, KV_KEY_BACKSPACE, 0);
       },
       "ab"},
      {"forward deletes joined", "abcd",
       [this] {
         SEKey(field_, KV_CMD_HOME, 0);
         SEKey(field_, KV_KEY_DELETE, 0);
         SEKey(field_, KV_KEY_DELETE, 0);
       },
       "cd"},
      {"selection deleted", "abcd", [this] { SEKey(field_, KV_KEY_BACKSPACE, 0); }, ""},
      {"cut", "abcd",
       [this] {
         TwxtSetSel(SETwxt(field_), 1, 3);
         SEKey(field_, KV_CMD_CUT, 0);
       },
       "ad"},
      {"paste", "ab",
       [this] {
         SEKey(field_, KV_CMD_END, 0);
         std::string clip = "12";
         ClipProgramSetText(clip.data(), clip.size());
         ClipToOS();
         SEKey(field_, KV_CMD_PASTE, 0);
       },
       "ab12"},
  };
  for (const Case &c : cases) {
    ASSERT_NE(Make(c.start, 100, 2000), nullptr) << c.name;
    c.edit();
    EXPECT_EQ(Text(), c.edited) << c.name;
    // A single undo must bring back the start text, which shows that a run of keys was joined into
    // one change.
    SEKey(field_, KV_CMD_UNDO, 0);
    EXPECT_EQ(Text(), c.start) << c.name << ": undo";
    // The redo goes through the menu command while the undo came from a key, so both must work on
    // the same undo record.
    SEMenuCommand(nullptr, field_, 10);
    EXPECT_EQ(Text(), c.edited) << c.name << ": redo";
    SEFree(field_);
    // Keeps TearDown from freeing the field a second time if a later step stops the test early.
    field_ = nullptr;
  }
  // The clipboard's copy of a field's cut is the field's bytes.
  ASSERT_NE(Make("abcd", 100, 2000), nullptr);
  TwxtSetSel(SETwxt(field_), 1, 3);
  SECut(field_);
  size_t length = 0;
  char *clip = ClipProgramText(&length, 1);
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(std::string(clip, length), "bc");
  MemFree(clip);
}

TEST_F(SeditTest, ToneKeyMarksTheSyllableBeforeTheCaret) {
  ASSERT_NE(Make("", 100, 2000), nullptr);
  Type("ma");
  SEKey(field_, KV_CMD_TONE_0 + 3, 0);
  EXPECT_EQ(Text(), "m\xC7\x8E");  // mǎ
  EXPECT_EQ(Sel().first, Sel().second);
  // The marked vowel takes two bytes in place of one, so the caret has to move from 2 to 3 to stay
  // behind the syllable.
  EXPECT_EQ(Sel().first, 3u);
}

TEST_F(SeditTest, OptionKeysSwitchTheirOptions) {
  ASSERT_NE(Make("", 100, 2000), nullptr);
  // Command 440 flips the option, 441 sets it and 442 clears it whatever it was. The value found
  // here is put back at the end.
  int before = OptToneMark(OPT_QUERY);
  SEKey(field_, KVCmd(440), 0);
  EXPECT_EQ(OptToneMark(OPT_QUERY), !before);
  SEKey(field_, KVCmd(441), 0);
  EXPECT_EQ(OptToneMark(OPT_QUERY), 1);
  SEKey(field_, KVCmd(442), 0);
  EXPECT_EQ(OptToneMark(OPT_QUERY), 0);
  OptToneMark(before ? OPT_SET : OPT_CLEAR);
}

TEST_F(SeditTest, BadFieldIsReported) {
  // A zeroed field that did not come from SENew. A key sent to it must end in a report naming
  // ch_sedit. It stays out of field_, so TearDown does not try to free it.
  SeditField bad{};
  SEKey(&bad, 'a', 0);
  std::vector<std::string> shown = ShowReports();
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(shown[0].find("ch_sedit"), std::string::npos) << shown[0];
}

}  // namespace

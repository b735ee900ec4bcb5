// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/ch_err.h"
#include "core/ch_opt.h"
#include "core/os.h"
#include "shell/headless/headless.h"
#include "shell/tests/shell_fixture.h"
#include "textmodel/ch_b.h"
#include "windows/ch_clip.h"

namespace {

class ClipOS : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    HeadlessSetTempDir(::testing::TempDir());
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_EQ(BlwckCreate(), KV_OK);
    ClipProgramSetText(nullptr, 0);
    OptClipboardRTF(OPT_CLEAR);
  }
  void TearDown() override {
    OptClipboardRTF(OPT_CLEAR);
    BlwckTerminate();
    ShellTest::TearDown();
  }
  // Copies the program clipboard by its reported length, so a zero byte inside would show up in
  // the comparison. The text belongs to the caller and is freed here.
  static std::string Program() {
    size_t length = 0;
    char *text = ClipProgramText(&length, 1);
    std::string s = text ? std::string(text, length) : std::string();
    MemFreeIfAny(text);
    return s;
  }
  // Lays the units out in the machine's own byte order; oddByte adds half a unit at the end.
  static ShellClipFlavorData Utf16(const std::u16string &text, bool oddByte = false) {
    std::string bytes(reinterpret_cast<const char *>(text.data()), text.size() * 2);
    if (oddByte) bytes += 'x';
    return {SHELL_CLIP_UTF16, bytes};
  }
};

TEST_F(ClipOS, ItemsAreJoinedTakingTheFirstPlainTextFlavourOfEach) {
  // Unpaired surrogates come out as U+FFFD (EF BF BD), U+2028 becomes a newline, and a proper pair
  // becomes one four-byte character.
  struct Case {
    const char *name;
    std::vector<ShellClipItem> items;
    std::string expected;
  } cases[] = {
      {"CR LF and a lone CR give one newline each", {{{{SHELL_CLIP_UTF8, "a\r\nb\rc\n"}}}},
       "a\nb\nc\n"},
      {"UTF-16 CR LF and a lone CR too", {{{Utf16(u"a\r\nb\rc")}}}, "a\nb\nc"},
      {"a lone low surrogate", {{{Utf16(std::u16string(u"\xDC00"))}}}, "\xEF\xBF\xBD"},
      {"two items join without a separator",
       {{{{SHELL_CLIP_UTF8, "one"}}}, {{{SHELL_CLIP_UTF8, "two"}}}},
       "onetwo"},
      {"RTF alone yields nothing", {{{{SHELL_CLIP_RTF, "{\\rtf1 x}"}}}}, ""},
      {"the first plain flavour wins",
       {{{{SHELL_CLIP_RTF, "{\\rtf1}"}, Utf16(u"\u4E2D"), {SHELL_CLIP_UTF8, "later"}}}},
       "\xE4\xB8\xAD"},
      {"UTF-16 of odd length loses its last byte", {{{Utf16(u"ab", true)}}}, "ab"},
      {"an unpaired high surrogate before a letter",
       {{{Utf16(std::u16string(u"\xD800") + u"A")}}},
       "\xEF\xBF\xBD" "A"},
      {"U+2028 and a pair", {{{Utf16(u"x\u2028\U0001F600")}}}, "x\n\xF0\x9F\x98\x80"},
  };
  for (const Case &c : cases) {
    HeadlessClipboardSetItems(c.items);
    // Old text is put in first, so a read that changed nothing would show up as "old".
    ClipProgramSetText("old", 3);
    ClipFromOS();
    EXPECT_EQ(Program(), c.expected) << c.name;
  }
  // Malformed text and items without plain text are handled silently, without a warning.
  EXPECT_TRUE(ShownWarnings().empty());
}

TEST_F(ClipOS, RtfOptionPrefersTheRtfFlavourOfAnItem) {
  OptClipboardRTF(OPT_SET);
  // The choice is made for each item by itself: the first has an RTF flavour, which wins although
  // plain text comes before it, and the second has only plain text.
  HeadlessClipboardSetItems({{{{SHELL_CLIP_UTF8, "plain"}, {SHELL_CLIP_RTF, "{\\rtf1 \\b x}"}}},
                             {{{SHELL_CLIP_UTF8, "second"}}}});
  ClipFromOS();
  // The RTF item gives what the RTF import gives; the plain item after it
  // still counts.
  EXPECT_EQ(Program(), "<b>x</b>second");
}

TEST_F(ClipOS, ToOSWritesTheWholeTextAndLeavesTheSystemClipboardWhenEmpty) {
  // The program clipboard is still empty from SetUp, so ClipToOS must not write at all, which the
  // count of 0 confirms.
  HeadlessClipboardSetText("from another program");
  ClipToOS();
  EXPECT_EQ(HeadlessClipboardText(), "from another program");
  EXPECT_EQ(HeadlessClipboardWriteCount(), 0);

  // Four bytes: three for the character and one for the newline.
  ClipProgramSetText("\xE4\xB8\xAD\n", 4);
  ClipToOS();
  EXPECT_EQ(HeadlessClipboardText(), "\xE4\xB8\xAD\n");
  EXPECT_EQ(HeadlessClipboardItems().size(), 1u);
  EXPECT_EQ(HeadlessClipboardWriteCount(), 1);
}

TEST_F(ClipOS, FailuresAreWarningsAndAFailedReadLeavesTheClipboardEmpty) {
  HeadlessClipboardSetText("unseen");
  ClipProgramSetText("old", 3);
  // Both failures are armed together; the read meets the first and the write the second.
  HeadlessClipboardFailures(SHELL_CLIP_COUNT_FAILED, SHELL_CLIP_WRITE_PUT_FAILED);
  ClipFromOS();
  // The old text is gone although nothing could be read, so a paste cannot bring back stale text
  // as if it came from the system.
  EXPECT_EQ(Program(), "");
  EXPECT_EQ(ShownWarnings(), (std::vector<std::string>{"PasteboardGetItemCount failed in ClipFromOS"}));

  ClipProgramSetText("mine", 4);
  ClipToOS();
  EXPECT_EQ(ShownWarnings(), (std::vector<std::string>{"PasteboardPutItemFlavor failed in ClipToOS"}));
  EXPECT_EQ(HeadlessClipboardText(), "");  // cleared before the put failed
}

TEST_F(ClipOS, ProgramClipboardNeverHoldsAZeroByte) {
  // The zero byte becomes a space, which keeps the length at 3.
  ClipProgramSetText("a\0b", 3);
  EXPECT_EQ(Program(), "a b");
  const uint16_t units[] = {'c', 0, 'd'};
  // The units are added to what is already there: "a b" gains only the 'c', and the 'd' after the
  // zero is never reached.
  ClipPutUtf16(units, 3);  // stops at the zero unit
  EXPECT_EQ(Program(), "a bc");
}

}  // namespace

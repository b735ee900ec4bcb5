// SPDX-License-Identifier: GPL-3.0-or-later
// The character transformations of Make Transformed Copy, run from the menu
// on a window's text.
#include "documents/ch_charxform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/ch_utf8.h"
#include "documents/tests/xform_fixture.h"
#include "windows/ch_optpage.h"
#include "windows/ch_workjob.h"

namespace {

// Checks the character transformations by running each from its menu label on a short text and
// comparing the copy it makes. Later tests look at what surrounds a run: the report of an absent
// table file, the range size at which work moves behind a progress box, the question an export
// asks, and what the command does when each row is hidden. Those depend on the order of their
// steps, since posted events and pending reports last from one run to the next.
const std::string kYi = "\xE4\xB8\x80";  // 一

class CharXformTest : public XformRunTest {};

TEST_F(CharXformTest, DecodingTakesOnlyWellFormedReferences) {
  // A reference that is malformed, zero or past U+10FFFF stays as typed, while U+FFFF is well
  // formed and decodes to U+FFFD. The [U+] form needs a capital U, but &#x takes either case.
  struct Case {
    const char *label;
    std::string text, decoded;
  } cases[] = {
      {"Decode [U+]", "[U+4E00]x", kYi + "x"},
      {"Decode [U+]", "[u+4E00] [U+] [U+110000]", "[u+4E00] [U+] [U+110000]"},
      {"Decode [U+]", "[U+FFFF][U+0]", "\xEF\xBF\xBD[U+0]"},
      {"Decode [U+]", "a[U+4e00", "a[U+4e00"},
      {"Decode &#;", "&#x4e00;&#19968;&#X4E00;", kYi + kYi + kYi},
      {"Decode &#;", "&#12345678; &amp; &#;", "&#12345678; &amp; &#;"},
  };
  for (const Case &c : cases) EXPECT_EQ(Run(c.label, c.text), c.decoded) << c.text;
}

TEST_F(CharXformTest, EncodingWritesCodesAndVariants) {
  std::string withVariant = kYi + "\xF3\xB0\x80\x82";  // 一 with variant 2 (U+F0002)
  EXPECT_EQ(Run("Encode [U+]", "abc"), "abc");
  EXPECT_EQ(Run("Encode [U+]", "a" + withVariant), "a[U+4E00][U+F0002]");
  // With the third argument true even ASCII letters are encoded, yet the newline stays a newline.
  EXPECT_EQ(Run("Encode [U+]", "ab\nc", true), "[U+0061][U+0062]\n[U+0063]");
  EXPECT_EQ(Run("Interleave Encode [U+]", "a" + kYi), "a" + kYi + "[U+4E00]");
  EXPECT_EQ(Run("Encode &#; (hexadecimal)", kYi + "b"), "&#x4e00;b");
  EXPECT_EQ(Run("Encode &#; (decimal)", kYi), "&#19968;");
}

TEST_F(CharXformTest, NormalisationRoundTripsLongLines) {
  std::string composed = "n\xC7\x90 h\xC7\x8Eo \xC3\xA9";  // nǐ hǎo é
  std::string decomposed = Run("Unicode NFD (Normalization Form Decomposed)", composed);
  EXPECT_EQ(decomposed, "ni\xCC\x8C ha\xCC\x8Co e\xCC\x81");
  EXPECT_EQ(Run("Unicode NFC (Normalization Form Composed)", decomposed), composed);
  // A line of 70,000 bytes, past what one piece holds, comes back whole.
  std::string longLine;
  while (longLine.size() < 70000) longLine += "a\xCC\x8C" "b";
  // The loop adds 4 bytes a turn, so the line reaches 70,000 after 17,500 turns; the short second
  // line shows that reading goes on properly after it.
  longLine += "\nend";
  std::string nfc = Run("Unicode NFC (Normalization Form Composed)", longLine);
  // One combining caron left over would mean that a letter and its mark were parted where two
  // pieces meet.
  EXPECT_EQ(nfc.find("\xCC\x8C"), std::string::npos);
  EXPECT_EQ(nfc.substr(nfc.size() - 4), "\nend");
  EXPECT_EQ(Run("Unicode NFD (Normalization Form Decomposed)", nfc), longLine);
}

TEST_F(CharXformTest, TitleCaseAndFlattening) {
  EXPECT_EQ(Run("Title Case", "n\xC7\x90 h\xC7\x8Eo"), "N\xC7\x90 H\xC7\x8Eo");
  // An apostrophe doesn't start a new word but a digit does not count as a word's first letter,
  // hence "Don't" and "2Nd"; tag names keep their case.
  EXPECT_EQ(Run("Title Case", "\xC7\x8Ei don't <b>go</b> 2nd"), "\xC7\x8D" "i Don't <b>Go</b> 2Nd");
  // The unclosed "{b" is no stack, so it is copied as it stands.
  EXPECT_EQ(Run("{hanzi|pinyin} to hanzi", "{\xE4\xBD\xA0\xE5\xA5\xBD|n\xC7\x90h\xC7\x8Eo} {\xE5\x90\x97|ma}? a {b"),
            "\xE4\xBD\xA0\xE5\xA5\xBD\xE5\x90\x97? a {b");
}

TEST_F(CharXformTest, GuaToneChangeAndBopomofo) {
  EXPECT_EQ(Run("Kivaro PUA Hexagrams/Monograms to Unicode", "\xEF\x80\x80\xEE\xBE\xA0\xEE\xBE\xA1x"),
            "\xE4\xB7\x80\xE2\x9A\x8A\xE2\x9A\x8Bx");
  // Only the marks below the vowel (U+0323, U+0320) go; the macron that gives the tone stays.
  EXPECT_EQ(Run("Remove tone change notation (dots/lines below vowels)", "ha\xCC\xA3o y\xC4\xAB\xCC\xA0\n"),
            "hao y\xC4\xAB\n");
  // Without the table the copy says why it holds nothing.
  HeadlessShowPendingReports();
  EXPECT_EQ(Run("Pinyin to Bopomofo", "h\xC7\x8Eo"), "");
  // Reports left from before were shown and dropped ahead of the run, so these come from the run
  // itself.
  std::vector<std::string> shown = HeadlessShowPendingReports();
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const std::string &r) {
    return r.find("File not found:") != std::string::npos && r.find("bopomofo.kivaro") != std::string::npos;
  })) << testing::PrintToString(shown);
  std::filesystem::create_directories(lib_ / "Text");
  // The table is written after the failed run, so the next run passes only if it looks for the
  // file again. Its syllables carry no tone: the caron after "hao" and the dot after the toneless
  // "ma" are added by the transformation.
  WriteBytes(lib_ / "Text" / "bopomofo.kivaro", "hao=\xE3\x84\x8F\xE3\x84\xA0\nma=\xE3\x84\x87\xE3\x84\x9A\n");
  EXPECT_EQ(Run("Pinyin to Bopomofo", "h\xC7\x8Eo, ma!"), "\xE3\x84\x8F\xE3\x84\xA0\xCB\x87, \xE3\x84\x87\xE3\x84\x9A\xCB\x99!");
}

TEST_F(CharXformTest, SmallRangesRunAtOnceLargerOnesBehindTheBox) {
  // A posted event is handled only while a worker job polls.
  int seen = -1;
  HeadlessPostEvent([&seen] { seen = DialogKind(); });
  Run("Encode [U+]", std::string(249, 'a'));
  EXPECT_EQ(seen, -1);
  // The event is still queued, and the 250-character run below is the one that handles it.
  EXPECT_EQ(HeadlessPendingEvents(), 1);
  // A job this short could end before the first poll turn: its worker waits
  // a moment so that the turn comes first.
  WorkJobSetStartDelayForTest(200);
  Run("Encode [U+]", std::string(250, 'a'));
  // Set back to zero so that later jobs don't wait too.
  WorkJobSetStartDelayForTest(0);
  EXPECT_EQ(seen, DIALOG_KIND_PROGRESS);
}

TEST_F(CharXformTest, ExportsAskAboutStacksOnlyPastFifteenBytes) {
  int asked = 0;
  // Answers No and counts, so the total shows which of the two runs asked.
  HeadlessScriptModal([&asked](OsWin) {
    asked++;
    DialogSendKey(DIALOG_KEY_NO);
  });
  Run("{hanzi|pinyin} to HTML", std::string(15, 'x'));
  EXPECT_EQ(asked, 0);
  Run("{hanzi|pinyin} to HTML", std::string(16, 'x'));
  EXPECT_EQ(asked, 1);
}

TEST_F(CharXformTest, NoRowShownOpensTheOptionsPage) {
  // Op 1 hides a row; with all of them hidden the pop-up list would have nothing to offer.
  for (int n = 0; n < MtcCount(); n++) MtcHidden(n, 1);
  Vindo *v = Open(0, "Doc");
  WjAppendStr(VVWenjian(v), "x");
  std::string line1;
  HeadlessScriptModal([&line1](OsWin) {
    line1 = DialogLine1();
    DialogSendKey(13);
  });
  KivaroEvent e;
  KEInit(&e);
  KESetType(&e, KV_EV_MENU);
  KESetMenuTag(&e, (MenuTag)40);
  HandleMenuEvent(&e);
  EXPECT_EQ(line1, "To use the \xE2\x80\x9CMake Transformed Copy\xE2\x80\x9D option, ");
  // Must hold before the text is searched, or the search would read the document's own window.
  ASSERT_NE(VVCurrent(), v);
  EXPECT_NE(WjContents(VVWenjian(VVCurrent())).find("Transformations checked below appear"), std::string::npos);
}

}  // namespace

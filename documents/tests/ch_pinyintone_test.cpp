// SPDX-License-Identifier: GPL-3.0-or-later
// Tone digits to marks and back, the TeX spellings, and both transforms run
// from Make Transformed Copy through the dispatch.
#include "documents/ch_pinyintone.h"

#include <gtest/gtest.h>

#include <string>

#include "documents/ch_xform.h"
#include "shell/common/ch_dispatch.h"
#include "shell/headless/headless.h"
#include "textmodel/tests/wj_fixture.h"
#include "windows/ch_dialog.h"
#include "windows/ch_event.h"
#include "windows/ch_qiang.h"
#include "windows/ch_stack.h"
#include "windows/ch_vindo.h"

namespace {

TEST(PinyinToneDigits, DigitsBecomeMarks) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"xi1an1", "xī'ān"},           // a tone ended the syllable: the a gets an apostrophe
      {"ma0", "ma"},                  // neutral digits after a syllable go
      {"ma5 ba5", "ma ba"},
      {"Zhong1guo2 ren2", "Zhōngguó rén"},
      {"nü3 lü4", "nǚ lǜ"},
      {"room 101", "room 101"},       // no syllable: the digits stay
      {"x1 a9", "x1 a9"},
      {"er2hua4", "érhuà"},
  };
  for (const Case &c : cases) EXPECT_EQ(ToneDigitsToMarksText(c.in), c.out) << c.in;
}

TEST(PinyinToneDigits, LongRunsAreWrittenInPiecesWithoutCuttingACharacter) {
  // 200 bytes of hanzi then a syllable: the held bytes pass 75 many times
  // and every piece must end on a character boundary.
  std::string text;
  for (int i = 0; i < 66; i++) text += "\xE4\xB8\xAD";  // 中
  std::string expected = text + " hǎo";
  text += " hao3";
  ToneDigitState state;
  std::string out;
  for (char c : text) ToneDigitsFeed(&state, &c, 1, &out);  // byte by byte, as a job reads
  ToneDigitsFinish(&state, &out);
  EXPECT_EQ(out, expected);
}

TEST(PinyinToneDigits, MarksBecomeDigits) {
  struct Case {
    const char *in;
    int keepLatin1;
    const char *out;
  } cases[] = {
      {"hǎo", 0, "hao3"},
      {"zhōng", 0, "zhong1"},
      {"ér", 0, "er2"},
      {"xī'ān", 0, "xi1'an1"},
      {"Zhōngguó", 0, "Zhong1guo2"},
      {"Xīān", 0, "Xi1an1"},          // a second tone letter ends the syllable before it
      {"kěnéng", 0, "ke3neng2"},      // n before a vowel starts the next syllable
      {"fāngàn", 0, "fan1gan4"},      // n-g before a vowel: n ends it, g starts the next
      {"lǜ nüè", 0, "lü4 nüe4"},
      {"hu\xCC\x88 lu\xCC\x88\xCC\x80", 0, "hü lü4"},  // u with U+0308, and a combining grave
      {"ha\xCC\x8Co", 0, "hao3"},       // combining caron
      {"b\xE1\xBA\xA1 ma\xCC\xA3", 0, "ba ma"},  // dot below: the base letter
      {"hǎo hé", 1, "hao3 hé"},
      {"lǜ", 1, "lü4"},
      {"plain text 12", 0, "plain text 12"},
  };
  for (const Case &c : cases) EXPECT_EQ(ToneMarksToDigitsText(c.in, nullptr, 0, c.keepLatin1), c.out) << c.in;
}

TEST(PinyinToneDigits, StopCharactersEndTheReading) {
  size_t used = 0;
  EXPECT_EQ(ToneMarksToDigitsText("hǎo|hē", "|", 0, 0, &used), "hao3");
  EXPECT_EQ(used, 4u);
  EXPECT_EQ(ToneMarksToDigitsText("mǎ中", "", 0, 0, &used), "ma3");
  EXPECT_EQ(used, 3u);
}

TEST(PinyinToneDigits, TexSpellings) {
  struct Case {
    const char *in, *out;
    int keepLatin1 = 0;
  } cases[] = {
      {"ŋ", "\\textipa{N}"},
      {"ð", "\\textipa{D}"},
      {"Ș", "\\makebox[0pt]{\\raisebox{-0.3ex}[0pt][0pt]{\\kern 1.2ex ,}}S"},
      {"Ț", "\\makebox[0pt]{\\raisebox{-0.3ex}[0pt][0pt]{\\kern 1.5ex ,}}T"},
      {"ș", "\\makebox[0pt]{\\raisebox{-0.3ex}[0pt][0pt]{\\kern 0.8ex ,}}s"},
      {"Ćč", "\\'{C}\\v{c}"},
      {"şż", "\\c{s}\\.{z}"},
      {"Łœ", "\\L{}\\oe{}"},
      {"Γιω", "$\\Gamma$$\\iota$$\\omega$"},
      {"πµ", "$\\PYdeactivate\\pi\\PYactivate$$\\PYdeactivate\\mu\\PYactivate$"},
      {"中", "中"},
      // Tone letters become digits, ü a v, and plain Latin-1 keeps its accent.
      {"lǜ café", "lv4 caf\\'{e}", 1},
      {"hǎo hé", "hao3 he2"},
  };
  for (const Case &c : cases) EXPECT_EQ(ToneMarksToDigitsText(c.in, nullptr, 1, c.keepLatin1), c.out) << c.in;
}

TEST(PinyinToneDigits, TexDigitMovesBackToTheEndOfItsSyllable) {
  std::string out = "zhongx1";  // the digit after a letter that begins no syllable of its own
  PinyinTexToneDigitPlace(1, &out, 6);
  EXPECT_EQ(out, "zhong1x");
  std::string plain = "zhongx1";
  PinyinTexToneDigitPlace(0, &plain, 6);
  EXPECT_EQ(plain, "zhongx1");
  std::string whole = "hao3";
  PinyinTexToneDigitPlace(1, &whole, 3);
  EXPECT_EQ(whole, "hao3");
  std::string none = "xyz1";  // no place makes syllables: the digit stays
  PinyinTexToneDigitPlace(1, &none, 3);
  EXPECT_EQ(none, "xyz1");
}

// ---- through Make Transformed Copy ------------------------------------------------------------

class ToneTransformTest : public BlockStoreTest {
 protected:
  void SetUp() override {
    BlockStoreTest::SetUp();
    QiangResetForTest();
    StackResetForTest();
    MtcResetForTest();
    HeadlessSetNewWindowFrame(0, 44, 800, 600);
  }
  void TearDown() override {
    DialogRestore(0);
    QiangResetForTest();
    StackResetForTest();
    MtcResetForTest();
    BlockStoreTest::TearDown();
  }
  // Make Transformed Copy of a new window holding text, choosing the row by
  // label; the text of the window it opens.
  static std::string Transform(const std::string &text, const char *label) {
    Vindo *v = VVNew(0);
    WjInsertStr(VVWenjian(v), text.c_str());
    VVSetCurrent(v);
    KivaroEvent e;
    KEInit(&e);
    KESetType(&e, KV_EV_MENU);
    KESetMenuTag(&e, (MenuTag)40);
    HandleMenuEvent(&e);
    EXPECT_EQ(DialogKind(), DIALOG_KIND_POPUP);
    int index = 0;
    for (int n = 0; n < MtcCount() && std::string(MtcLabel(n)) != label; n++)
      if (!MtcHidden(n, 2)) index++;
    HeadlessSelectPopup(index);
    DialogSendKey(13);
    Vindo *out = VVCurrent();
    if (!out || out == v) return "(no new window)";
    EXPECT_EQ(WjContents(VVWenjian(v)), text);  // the source is never changed
    return WjContents(VVWenjian(out));
  }
};

TEST_F(ToneTransformTest, BothDirectionsRunFromTheMenu) {
  EXPECT_EQ(Transform("ni3 hao3, xi1an1!", "Replace 1-4 with tone marks"), "nǐ hǎo, xī'ān!");
  EXPECT_EQ(Transform("nǐ hǎo hé lǜ", "Replace tone marks with 1-4"), "ni3 hao3 he2 lü4");
  // The Latin-1 row is hidden by default; shown, it keeps hé.
  for (int n = 0; n < MtcCount(); n++)
    if (std::string(MtcLabel(n)) == "Replace non-Latin1 tone marks with 1-4") MtcHidden(n, 0);
  EXPECT_EQ(Transform("hǎo hé", "Replace non-Latin1 tone marks with 1-4"), "hao3 hé");
}

TEST_F(ToneTransformTest, ALongTextRunsOnTheWorkerThread) {
  std::string text, expected;
  for (int i = 0; i < 400; i++) {
    text += "zhong1guo2 ";
    expected += "zhōngguó ";
  }
  text += "\n";
  expected += "\n";
  EXPECT_EQ(Transform(text, "Replace 1-4 with tone marks"), expected);
}

}  // namespace

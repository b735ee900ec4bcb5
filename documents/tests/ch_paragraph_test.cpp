// SPDX-License-Identifier: GPL-3.0-or-later
// Breaking and mending paragraphs through Make Transformed Copy.
#include "documents/ch_paragraph.h"

#include <gtest/gtest.h>

#include <string>

#include "core/ch_err.h"
#include "core/ch_opt.h"
#include "documents/tests/xform_fixture.h"

namespace {

// Runs two text transforms by their popup row names and compares the resulting text byte for byte.
// Mending is checked on which line ends vanish, breaking on line width, indentation, unsplit
// addresses and tag removal. The last test also drives the menu by hand, because it needs a source
// window with codes revealed.
const char kMend[] = "Mend broken paragraphs";
const char kBreak[] = "Break paragraphs into lines";

class ParagraphTest : public XformRunTest {
 protected:
  // Returns the text unchanged and puts the longest line's length in *longest, in bytes, so it
  // equals columns only for ASCII. "ab\nabcd" gives 4, empty text 0.
  static std::string Lines(const std::string &out, size_t *longest) {
    *longest = 0;
    size_t at = 0;
    while (at <= out.size()) {
      size_t nl = out.find('\n', at);
      size_t end = nl == std::string::npos ? out.size() : nl;
      *longest = std::max(*longest, end - at);
      if (nl == std::string::npos) break;
      at = nl + 1;
    }
    return out;
  }
};

TEST_F(ParagraphTest, MendingJoinsLongLinesAndKeepsShortAndBlankOnes) {
  std::string english1 = "This line of English text is long enough to be part of a paragraph";
  std::string english2 = "and this one continues the same paragraph of text.";
  std::string chinese(20, 'x');
  std::string han;
  for (int i = 0; i < 30; i++) han += "\xE4\xB8\xAD";  // 中, 60 columns
  EXPECT_EQ(Run(kMend, english1 + "\n" + english2 + "\n\nshort line\nnext\n"),
            english1 + " " + english2 + "\n\nshort line\nnext\n");
  // Han lines join with no space between them, where English lines get one.
  EXPECT_EQ(Run(kMend, han + "\n" + han + "\n"), han + han + "\n");
  // Double-spaced: every line followed by a blank one.
  EXPECT_EQ(Run(kMend, english1 + "\n\n" + english2 + "\n\n\n\nshort\n\n"),
            english1 + " " + english2 + "\n\nshort\n");
}

TEST_F(ParagraphTest, BreakingKeepsAddressesAndIndentation) {
  std::string words;
  for (int i = 0; i < 30; i++) words += "word ";
  std::string address = "http://example.org/a/very/long/path/that/goes/on/and/on/index.html";
  size_t longest = 0;
  // 50 letters, a space and the 66-byte address make 117 bytes, so a break has to fall near the
  // address without splitting it.
  std::string out = Run(kBreak, "    " + words + "\n" + std::string(50, 'a') + " " + address + " end\n");
  Lines(out, &longest);
  EXPECT_NE(out.find(address), std::string::npos) << out;
  // Every line broken from the indented paragraph keeps its indentation.
  size_t second = out.find('\n');
  ASSERT_NE(second, std::string::npos);
  // Four spaces and then "w": a lost or an extra space fails.
  EXPECT_EQ(out.substr(second + 1, 5), "    w") << out;
  EXPECT_EQ(out.rfind("    word", 0), 0u);
  EXPECT_EQ(out.substr(out.size() - 4), "end\n");
  std::string broken = Run(kBreak, words + "\n");
  Lines(broken, &longest);
  EXPECT_LE(longest, 72u) << broken;
  // The input ends in one newline, so more than one proves a break.
  EXPECT_GT(std::count(broken.begin(), broken.end(), '\n'), 1);
}

TEST_F(ParagraphTest, BreakingDropsTagsWithAWarningUnlessCodesShow) {
  // Counted beforehand, so messages already queued don't matter.
  size_t messages = HeadlessMessages().size();
  EXPECT_EQ(Run(kBreak, "a <b>bold</b> word\n"), "a bold word\n");
  EXPECT_EQ(ShowPendingError(), 1);  // the warning, as the tick shows it
  ASSERT_EQ(HeadlessMessages().size(), messages + 1);
  EXPECT_EQ(HeadlessMessages().back().line1,
            "Codes in <angle brackets> were removed in the transformed text. You can");
  source_ = Open(0, "Doc");
  WjRevealCodes(VVWenjian(source_), OPT_SET);
  WjAppendStr(VVWenjian(source_), "a <b>bold</b> word\n");
  KivaroEvent e;
  KEInit(&e);
  KESetType(&e, KV_EV_MENU);
  KESetMenuTag(&e, (MenuTag)40);
  HandleMenuEvent(&e);
  HeadlessSelectPopup(static_cast<uint16_t>(RowOf(kBreak)));
  DialogSendKey(13);
  // The result is read from the current window, not from source_.
  EXPECT_EQ(WjContents(VVWenjian(VVCurrent())), "a <b>bold</b> word\n");
}

}  // namespace

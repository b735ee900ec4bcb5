// SPDX-License-Identifier: GPL-3.0-or-later
// The LyX and Lilypond exports run from Make Transformed Copy as a user runs
// them; the LyX document is saved through the scripted save panel and
// handed to the recording opener.
#include "documents/ch_lyexport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "documents/ch_xform.h"
#include "documents/tests/documents_fixture.h"
#include "documents/tests/mtc_choice.h"
#include "shell/common/ch_dispatch.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_event.h"
#include "windows/ch_vindo.h"

namespace {

// Runs two text exports through the same transformation row a user would choose and checks the
// text that comes out. Export fills a new window, makes the choice and returns the text of the
// window that is current afterwards. Lily uses that text as it is, while Lyx scripts the save
// panel first and reads the saved file back. The scripted answer has to be waiting before the
// choice is made. SetUp and TearDown both reset the transformation settings, so a test does not
// inherit the rows another one changed.
class LyExportTest : public DocsTest {
 protected:
  void SetUp() override {
    DocsTest::SetUp();
    MtcResetForTest();
    // Clears the hidden flag on every row after the reset, so that finding a label does not depend
    // on which rows start out hidden.
    for (int n = 0; n < MtcCount(); n++) MtcHidden(n, 0);
  }
  void TearDown() override {
    MtcResetForTest();
    DocsTest::TearDown();
  }
  // Make Transformed Copy of the text with the row of that label; the copy's
  // text, read before the export closes its window (LyX) or after.
  std::string Export(const char *label, const std::string &text) {
    Vindo *v = Open(0, "Doc");
    WjAppendStr(VVWenjian(v), text.c_str());
    ChooseTransformation(label);
    Vindo *copy = VVCurrent();
    // If the choice opened no new window, the source is still current. Returning "" then makes the
    // searches fail instead of matching the input text.
    return copy && copy != v ? WjContents(VVWenjian(copy)) : "";
  }
  std::string Lyx(const std::string &text) {
    // The counter gives each call its own file, out1.lyx first; the opener check relies on that
    // name.
    std::string path = (dir_ / ("out" + std::to_string(++saves_) + ".lyx")).string();
    HeadlessScriptSaveFile(path, 0);
    // The returned text is dropped, because the saved bytes are what the test is about.
    Export("{hanzi|pinyin} to LyX 2 for XeTeX", text);
    return ReadBytes(path);
  }
  std::string Lily(const std::string &text) { return Export("{hanzi|pinyin} to Lilypond lyrics", text); }
  // Braces outside comments ("%{ %}" blocks and "%" to the line's end).
  static int BraceBalance(const std::string &text) {
    int depth = 0;
    for (size_t i = 0; i < text.size(); i++) {
      // Tested before the plain "%" case, since both start with the same character.
      if (text.compare(i, 2, "%{") == 0) {
        size_t end = text.find("%}", i + 2);
        if (end == std::string::npos) return -999;
        // Lands on the "}" of "%}"; the loop's own step then passes it, so it is not counted as a
        // closing brace.
        i = end + 1;
      } else if (text[i] == '%') {
        i = text.find('\n', i);
        if (i == std::string::npos) break;
      } else if (text[i] == '"') {
        // Braces in a quoted word do not count. A backslash skips the character after it, so \"
        // does not end the string.
        for (i++; i < text.size() && text[i] != '"'; i++)
          if (text[i] == '\\') i++;
      } else if (text[i] == '{') {
        depth++;
      } else if (text[i] == '}') {
        // Fails at once on a close before its open, since "}{" would otherwise add up to 0.
        if (--depth < 0) return -1000;
      }
    }
    return depth;
  }
  int saves_ = 0;
};

TEST_F(LyExportTest, LyxDocumentIsSavedAsUtf8AndOpened) {
  std::string doc = Lyx("<b>{\xE4\xBD\xA0|n\xC7\x90}</b> one\n\nA {stray and {a_b|#1}\n");
  ASSERT_FALSE(doc.empty());
  EXPECT_EQ(doc.rfind("# This is a file for LyX 2.0, https://www.lyx.org/\n\\lyxformat 413\n", 0), 0u) << doc;
  EXPECT_EQ(doc.find("\xEF\xBB\xBF"), std::string::npos);
  // The pinyin comes above the hanzi, and the bold around the stack is applied to both halves.
  EXPECT_NE(doc.find("\\textnormal{\\textbf{n\xC7\x90}}\\\\\n\\textnormal{\\textbf{\xE4\xBD\xA0}}"), std::string::npos)
      << doc;
  // One paragraph break for the empty line; a stray brace is text; the
  // stack's specials are escaped.
  EXPECT_NE(doc.find(" one\n\\end_layout\n\\begin_layout Standard\nA {stray and "), std::string::npos) << doc;
  EXPECT_NE(doc.find("{\\#1}\\\\\n\\textnormal{a\\_b}"), std::string::npos) << doc;
  for (const char *pair : {"layout", "inset", "body", "document", "header"}) {
    size_t begins = 0, ends = 0;
    for (size_t at = doc.find(std::string("\\begin_") + pair); at != std::string::npos;
         at = doc.find(std::string("\\begin_") + pair, at + 1))
      begins++;
    for (size_t at = doc.find(std::string("\\end_") + pair); at != std::string::npos;
         at = doc.find(std::string("\\end_") + pair, at + 1))
      ends++;
    EXPECT_EQ(begins, ends) << pair;
  }
  ASSERT_FALSE(HeadlessOpenedFiles().empty());
  // The last 8 characters are exactly "out1.lyx", so the folder does not matter.
  EXPECT_EQ(HeadlessOpenedFiles().back().substr(HeadlessOpenedFiles().back().size() - 8), "out1.lyx");
}

TEST_F(LyExportTest, LilypondJoinsSyllablesOfAWordWithHyphens) {
  // The pinyin has no space, yet it is split over the two characters; " -- " marks them as one
  // word.
  std::string together = Lily("{\xE4\xBD\xA0\xE5\xA5\xBD|n\xC7\x90h\xC7\x8Eo}\n");
  EXPECT_NE(together.find("\\markup{ \\center-column { \\line { \\sans {n\xC7\x90}} \\line {\xE4\xBD\xA0} } } -- "
                          "\\markup{ \\center-column { \\line { \\sans {h\xC7\x8Eo}} \\line {\xE5\xA5\xBD} } }"),
            std::string::npos)
      << together;
  // A space in the pinyin makes two words, so no hyphen appears. The stray brace and the backslash
  // test quoting, where the backslash is doubled.
  std::string apart = Lily("{\xE4\xBD\xA0\xE5\xA5\xBD|n\xC7\x90 h\xC7\x8Eo} x{y \\z\n");
  EXPECT_NE(apart.find("\\line {\xE4\xBD\xA0} } } \\markup{ \\center-column"), std::string::npos) << apart;
  EXPECT_NE(apart.find("\\markup{ \"x{y\" }"), std::string::npos) << apart;
  EXPECT_NE(apart.find("\\markup{ \"\\\\z\" }"), std::string::npos) << apart;
  EXPECT_EQ(BraceBalance(together), 0) << together;
  EXPECT_EQ(BraceBalance(apart), 0) << apart;
}

// "$" starts Scheme and "%" a comment in Lilypond: words holding them go in
// as strings, and the score compiles.
TEST_F(LyExportTest, LilypondQuotesDollarAndPercentWords) {
  std::string score = Lily("costs $5 with %d or 100% {\xE5\xA5\xBD|h\xC7\x8Eo}\n");
  for (const char *word : {"\\markup{ \"$5\" }", "\\markup{ \"%d\" }", "\\markup{ \"100%\" }"})
    EXPECT_NE(score.find(word), std::string::npos) << word << "\n" << score;
  EXPECT_EQ(BraceBalance(score), 0) << score;
  // The skip comes after the text checks, so those count even where the program is absent.
  if (system("command -v lilypond >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "lilypond is not installed: the score was checked as text only";
  std::filesystem::path dir = dir_ / "lily";
  std::filesystem::create_directories(dir);
  FILE *f = fopen((dir / "score.ly").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(score.data(), 1, score.size(), f);
  fclose(f);
  // Runs inside the folder so that score.pdf lands there; the log is printed if the command fails.
  std::string command = "cd '" + dir.string() + "' && lilypond -s --pdf score.ly >lily.log 2>&1";
  EXPECT_EQ(system(command.c_str()), 0) << ReadBytes((dir / "lily.log").string());
  EXPECT_TRUE(std::filesystem::exists(dir / "score.pdf"));
}

}  // namespace

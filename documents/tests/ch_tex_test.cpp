// SPDX-License-Identifier: GPL-3.0-or-later
// The CJK-LaTeX export, run as a user runs it: Make Transformed Copy from
// the menu, the row chosen in the pop-up, the document read from the new
// window.  When pdflatex with the CJK package and the Arphic fonts is
// installed, a fixture's export is also compiled.
#include "documents/ch_tex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/os.h"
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

const std::string kTexNiHao = "\xE4\xBD\xA0\xE5\xA5\xBD";           // 你好
// A hex escape takes in every hex digit after it. The h and o that follow these escapes are none,
// so the literal can run on; a letter from a to f in that place would need the literal split in
// two.
const std::string kTexNiHaoPinyin = "n\xC7\x90h\xC7\x8Eo";           // nǐhǎo

// Each test hands Tex a source text and looks for fragments of LaTeX in the string it returns.
// Body and ExpectBalanced serve the tests that judge the document's text as a whole.
class TexExportTest : public DocsTest {
 protected:
  void SetUp() override {
    DocsTest::SetUp();
    MtcResetForTest();
    for (int n = 0; n < MtcCount(); n++) MtcHidden(n, 0);
    // The margins test writes straight into the print setup that PrintSetupGet points to, so the
    // whole struct is copied here and TearDown puts it back. Without that, its margins and page
    // number setting would reach later tests in the same process.
    kept_ = *PrintSetupGet();
  }
  void TearDown() override {
    *PrintSetupGet() = kept_;
    MtcResetForTest();
    DocsTest::TearDown();
  }
  // asked: the text holds no stack in its first characters, so the export
  // first asks about a {hanzi|pinyin} copy (answered No).
  std::string Tex(const std::string &text, bool asked = false) {
    Vindo *v = Open(0, "Doc");
    WjAppendStr(VVWenjian(v), text.c_str());
    // The answer has to be scripted before the choice below, which runs the modal question. The
    // guess counts bytes: "x" scripts nothing, 10000 x's do. A text whose first "|" comes late, as
    // at byte 28 in the specials test, defeats the guess, so its caller passes asked.
    if (asked || (text.size() > 15 && text.find('|') == std::string::npos))
      HeadlessScriptModal([](OsWin) { DialogSendKey(DIALOG_KEY_NO); });
    ChooseTransformation("{hanzi|pinyin} to CJK-LaTeX");
    // The export is expected to leave its new window current. If the source window is still
    // current, the check fails and an empty string is returned, so the source is not mistaken for
    // an export.
    Vindo *copy = VVCurrent();
    EXPECT_NE(copy, v);
    return copy && copy != v ? WjContents(VVWenjian(copy)) : "";
  }
  // The document's body: between "\begin{document}" and "\end{document}",
  // without the preamble's definitions.
  static std::string Body(const std::string &doc) {
    // The \begin{document} line itself stays in the result as its first line, which
    // LongBodiesKeepNoMarkers steps over. If either mark is missing the result is empty, and
    // callers assert on that before looking further.
    size_t from = doc.find("\\begin{document}\n");
    size_t to = doc.rfind("\\end{document}");
    if (from == std::string::npos || to == std::string::npos) return "";
    std::string body = doc.substr(from, to - from);
    std::string kept;
    for (size_t at = 0; at < body.size();) {
      size_t end = body.find('\n', at);
      std::string line = body.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
      // Definitions hold bare parameters such as #1, which ExpectBalanced would report as
      // unescaped.
      if (line.rfind("\\def", 0) != 0 && line.rfind("\\newsavebox", 0) != 0) kept += line;
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return kept;
  }
  // Outside comments: braces balance, dollars pair up, and none of # & _
  // stands without its backslash.
  static void ExpectBalanced(const std::string &body) {
    int depth = 0, dollars = 0;
    for (size_t i = 0; i < body.size(); i++) {
      char c = body[i];
      if (c == '\\') {
        // Skips the escaped character too, so \{ and \$ count neither as a brace nor as a dollar.
        // For a command such as \begin only the b is skipped, and its braces are still counted.
        i++;
        continue;
      }
      if (c == '%') {
        size_t end = body.find('\n', i);
        if (end == std::string::npos) break;
        i = end;
        continue;
      }
      if (c == '{') depth++;
      if (c == '}') {
        // Checked at each closing brace because the total alone would accept "}{", which also ends
        // at 0.
        EXPECT_GE(--depth, 0) << body.substr(0, i + 1);
      }
      if (c == '$') dollars++;
      EXPECT_TRUE(c != '#' && c != '&' && c != '_') << "unescaped " << c << " at " << i << " in " << body;
    }
    EXPECT_EQ(depth, 0) << body;
    EXPECT_EQ(dollars % 2, 0) << body;
  }
  PrintSetup kept_{};
};

TEST_F(TexExportTest, PlainTextNeedsNoCjkAndLinesBreakAsWritten) {
  std::string doc = Tex("one\ntwo\n\n\tquoted\nlast 3 m\xC7\x8E <u>a<u>b</u>");
  EXPECT_EQ(doc.find("CJK"), std::string::npos) << doc;
  EXPECT_EQ(doc.rfind("\\documentclass[12pt]{article}\\usepackage[a4paper,margin=1in]{geometry}\n"
                      "\\usepackage{pinyin}\n",
                      0),
            0u)
      << doc;
  // One newline forces a break, a blank line stays, a leading TAB quotes
  // its line; a lone digit stays, a toned syllable is the package's macro.
  EXPECT_NE(doc.find("one\\\\\ntwo\n\n\\begin{quote}quoted\\end{quote}\nlast 3 \\ma3 "), std::string::npos) << doc;
  // A second underline while one is open is no tag.
  EXPECT_NE(doc.find("\\uline{a$<$u$>$b}"), std::string::npos) << doc;
  EXPECT_NE(doc.find("\\usepackage[normalem]{ulem}\n"), std::string::npos);
  // "\end{document}" is 14 characters, and the newline makes 15.
  EXPECT_EQ(doc.substr(doc.size() - 15), "\\end{document}\n");
}

TEST_F(TexExportTest, StacksBecomePinyinOverHanziBoxes) {
  // Three uses of the asterisk and the stack: a plain stack with a letter right behind it, a stack
  // marked for highlighting by the "*" touching it, and a "*" between spaces that must stay text.
  std::string doc = Tex("{" + kTexNiHao + "|" + kTexNiHaoPinyin + "}x *{" + kTexNiHao + "|n\xC7\x90} a * b\n");
  EXPECT_NE(doc.find("\\kivaroPY{" + kTexNiHao + "}{\\ni3\\hao3}\\hspace{0pt}x "), std::string::npos) << doc;
  EXPECT_NE(doc.find("\\kivaroHighlightedPY{" + kTexNiHao + "}{\\ni3}"), std::string::npos) << doc;
  EXPECT_NE(doc.find(" a * b"), std::string::npos) << doc;
  for (const char *line : {"\\usepackage{graphicx}\n", "\\usepackage{color} % before using",
                           "\\newsavebox\\tempbox\\def\\fitbox#1{", "\\def\\kivaroPY#1#2{\\fitbox{",
                           "\\def\\kivaroHighlightedPY#1#2{", "\\usepackage{CJK}\\usepackage{pinyin}\n",
                           "% You may need to change the \\begin{CJK} commands"})
    EXPECT_NE(doc.find(line), std::string::npos) << line;
  EXPECT_NE(doc.find("\\end{CJK}\\end{document}\n"), std::string::npos);
  ExpectBalanced(Body(doc));
}

TEST_F(TexExportTest, SpecialsAndLinksAreEscaped) {
  std::string doc = Tex("# $ % & _ ^ ~ \\ { } < > [ ] | 1\n<a href=\"http://x.org/{a}%b#c_d&e1\">link</a> "
                        "<a href=\"#top\">up</a> <!--note 2-->\n\xE2\x82\xAC \xE2\x9C\x93 \xE2\xA0\x93\n",
                        true);
  std::string body = Body(doc);
  ASSERT_FALSE(body.empty()) << doc;
  ExpectBalanced(body);
  EXPECT_NE(body.find("\\# \\$ \\% \\& \\_ \\^{} $\\sim$ $\\backslash$ \\{ \\} $<$ $>$ $[$ $]$ $|$ 1"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("\\href{http://x.org/\\{a\\}\\%b\\#c\\_d\\&e1}{link}"), std::string::npos) << body;
  EXPECT_NE(body.find("\\hyperlink{top}{up}"), std::string::npos) << body;
  // The last character is U+2813. Its low byte 0x13 has bits 0, 1 and 4 set, which in Unicode's
  // braille block are dots 1, 2 and 5, hence 125.
  EXPECT_NE(body.find("\\euro{} $\\checkmark$ \\braillebox{125}"), std::string::npos) << body;
  for (const char *package : {"{hyperref}", "{eurosym}", "{amssymb}", "{braille}"})
    EXPECT_NE(doc.find(package), std::string::npos) << package;
}

TEST_F(TexExportTest, MarginsComeFromThePageSetup) {
  // Margins are given in inches even when centimetres is set: 1 is written as 2.54cm. Four equal
  // margins give one option, equal pairs give hmargin and vmargin, and any other mix spells out
  // all four.
  struct Case {
    float left, right, top, bottom;
    int centimetres;
    const char *written;
  } cases[] = {
      {1, 1, 1, 1, 0, "margin=1in]"},
      {1, 1, 1, 1, 1, "margin=2.54cm]"},
      {1.5f, 1.5f, 1, 1, 0, "hmargin=1.5in,vmargin=1in]"},
      {1, 2, 1, 1, 0, "lmargin=1in,rmargin=2in,tmargin=1in,bmargin=1in]"},
  };
  for (const Case &c : cases) {
    PrintSetup *setup = PrintSetupGet();
    setup->margins[0] = c.left;
    setup->margins[1] = c.right;
    setup->margins[2] = c.top;
    setup->margins[3] = c.bottom;
    setup->centimetres = c.centimetres;
    EXPECT_NE(Tex("x").find(c.written), std::string::npos) << c.written;
  }
  // The last row's margins are still in force here; only the page numbers change.
  PrintSetupGet()->pageNumbers = 0;
  EXPECT_NE(Tex("x").find("\\pagestyle{empty} % (because page numbers"), std::string::npos);
}

TEST_F(TexExportTest, ProgressShowsOnlyAboveTenThousandBytes) {
  // Exactly 10000 bytes must still count as short. As this run leaves the count at 0, the updates
  // seen after the next one come from the single byte more.
  Tex(std::string(10000, 'x'));
  EXPECT_EQ(TexProgressUpdatesForTest(), 0);
  Tex(std::string(10001, 'x'));
  EXPECT_GT(TexProgressUpdatesForTest(), 0);
}

TEST_F(TexExportTest, CompilesWithPdflatexWhenInstalled) {
  if (system("command -v pdflatex >/dev/null 2>&1 && kpsewhich CJK.sty >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "pdflatex with the CJK package is not installed; the export is not compiled";
  std::string doc = Tex("{" + kTexNiHao + "|" + kTexNiHaoPinyin + "}, *{" + kTexNiHao + "|n\xC7\x90}x <b>bold</b> <i>" +
                            kTexNiHao + "</i> # $ % & _ ^ ~ \\ { } < > [ ] | 1 2 3 m\xC7\x8E \xC3\xA4\xC3\xB8\n"
                            "\t<a href=\"http://x.org/{a}%b#c_d&e1\">link</a> <u>u</u> <s>s</s> <!--note-->\n\n"
                            "\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x94 \xC2\xB0 \xE3\x80\x82x\n");
  std::filesystem::path tex = dir_ / "fixture.tex";
  WriteBytes(tex, doc);
  // pdflatex writes its output to the working directory, hence the cd. Nonstop mode keeps it from
  // waiting for input, and halting on the first error turns that error into a nonzero exit status.
  std::string command = "cd '" + dir_.string() + "' && pdflatex -interaction=nonstopmode -halt-on-error "
                        "fixture.tex >/dev/null 2>&1";
  EXPECT_EQ(system(command.c_str()), 0) << doc << ReadBytes(dir_ / "fixture.log");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "fixture.pdf"));
  std::string log = ReadBytes(dir_ / "fixture.log");
  EXPECT_NE(log.find("Output written on fixture.pdf (1 page"), std::string::npos) << log;
  EXPECT_EQ(log.find("Undefined control sequence"), std::string::npos) << log;
  // TeX only logs a glyph that a font lacks and still exits with 0, so the log has to be searched.
  EXPECT_EQ(log.find("Missing character"), std::string::npos) << log;
}

}  // namespace

namespace {

// The accent pass runs on pieces of a long body: no marker of it stays, and
// a syllable's tone digit far into the text still becomes its macro.
TEST_F(TexExportTest, LongBodiesKeepNoMarkers) {
  std::string text;
  // Each round adds 14 bytes, 4200 in all, with a toned syllable to convert and a lone 3 that must
  // stay a digit.
  for (int i = 0; i < 300; i++) text += "w\xC7\x8E word 3 x, ";
  text += "\nnext line h\xC7\x8Eo\n";
  std::string body = Body(Tex(text, true));
  ASSERT_FALSE(body.empty());
  size_t line = body.find('\n');
  // The source holds no percent sign, so any found after the first line was left by the export.
  std::string first = body.substr(line + 1);
  EXPECT_EQ(first.find('%'), std::string::npos) << first.substr(0, 300);
  EXPECT_NE(body.find("next line \\hao3"), std::string::npos);
  size_t macros = 0;
  for (size_t at = body.find("\\wa3 word 3 x, "); at != std::string::npos; at = body.find("\\wa3 word 3 x, ", at + 1))
    macros++;
  // One match for each round: the searched piece includes "word 3", so a digit wrongly changed
  // would lower the count as well.
  EXPECT_EQ(macros, 300u);
}

}  // namespace

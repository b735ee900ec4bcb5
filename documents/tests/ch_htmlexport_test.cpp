// SPDX-License-Identifier: GPL-3.0-or-later
// The HTML and column-of-text exports, run as a user runs them: Make
// Transformed Copy from the menu on a window's text, the row chosen in its
// pop-up, the copy read from the new window.  The web page is also read by
// python3's html.parser.
#include "documents/ch_htmlexport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "documents/ch_xform.h"
#include "documents/tests/mtc_choice.h"
#include "shell/common/ch_dispatch.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_w.h"
#include "textmodel/tests/wj_fixture.h"
#include "windows/ch_dialog.h"
#include "windows/ch_event.h"
#include "windows/ch_qiang.h"
#include "windows/ch_stack.h"
#include "windows/ch_vindo.h"
#include "windows/tests/vv_fixture.h"

namespace {

const std::string kSpace = "\xE3\x80\x80";  // U+3000

class HtmlExportTest : public WindowListTest {
 protected:
  void SetUp() override {
    WindowListTest::SetUp();
    MtcResetForTest();
    for (int n = 0; n < MtcCount(); n++) MtcHidden(n, 0);  // every row shown
  }
  void TearDown() override {
    MtcResetForTest();
    WindowListTest::TearDown();
  }
  static std::string Export(const char *label, const std::string &text) {
    Vindo *v = Open(0, "Doc");
    WjAppendStr(VVWenjian(v), text.c_str());
    // A longer text without a stack is first asked about: No, export it as it is.
    if (text.size() > 15 && text.find('|') == std::string::npos)
      HeadlessScriptModal([](OsWin) { DialogSendKey(DIALOG_KEY_NO); });
    ChooseTransformation(label);
    Vindo *copy = VVCurrent();
    EXPECT_NE(copy, v);
    return copy && copy != v ? WjContents(VVWenjian(copy)) : "";
  }
  static std::string Html(const std::string &text) { return Export("{hanzi|pinyin} to HTML", text); }
  static std::string Column(const std::string &text) { return Export("{hanzi|pinyin} to column of text", text); }
  static size_t Count(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
  }
};

TEST_F(HtmlExportTest, PagesWithAndWithoutStacks) {
  std::string page = Html("plain <b>text</b> & <p>\n");
  EXPECT_EQ(page.rfind("<html><head><meta name=\"viewport\"", 0), 0u) << page;
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find("plain <b>text</b> &amp; &lt;p><br>\n</body></html>\n"), std::string::npos) << page;

  page = Html("\xE6\x88\x91{\xE4\xBD\xA0\xE5\xA5\xBD|n\xC7\x90h\xC7\x8Eo} {x\n");
  EXPECT_EQ(page.rfind("<html><head><meta name=\"mobileoptimized\"", 0), 0u);
  EXPECT_NE(page.find("\xE6\x88\x91<ruby><rb>\xE4\xBD\xA0\xE5\xA5\xBD</rb><rt>n\xC7\x90h\xC7\x8Eo</rt></ruby> {x<br>\n"),
            std::string::npos)
      << page;
  EXPECT_EQ(Count(page, "<script"), 1u);

  // A leading TAB opens a quote that the newline closes without a break.
  page = Html("\tquoted\nnext\n");
  EXPECT_NE(page.find("<blockquote>quoted</blockquote>next<br>\n"), std::string::npos) << page;
}

// A comment of the source stays visible in both exports as "<--…-->".
TEST_F(HtmlExportTest, CommentsAreWrittenVisibly) {
  std::string page = Html("a <!-- note & <x> --> b\n");
  EXPECT_NE(page.find("a <-- note &amp; &lt;x> --> b<br>\n"), std::string::npos) << page;
  EXPECT_EQ(page.find("<!--"), std::string::npos) << page;
  std::string column = Column("a <!-- note --> b\n");
  EXPECT_NE(column.find("a <-- note --> b\n"), std::string::npos) << column;
  EXPECT_EQ(column.find("<!--"), std::string::npos) << column;
}

TEST_F(HtmlExportTest, BrailleDescriptionsStayOneAttributeAndThePageParses) {
  Wenjian *w = WjNew();
  HtmlTitleAttr(w, "\"x\" & <y>");
  std::string attr = WjContents(w);
  WjFree(w);
  EXPECT_EQ(attr.find('<'), std::string::npos) << attr;
  EXPECT_EQ(Count(attr, "\""), 2u + (attr.find("onclick") != std::string::npos ? 2u : 0u)) << attr;

  std::string page = Html("\xE2\xA0\x81\xE2\xA0\x80 a\n");  // U+2801, U+2800
  EXPECT_NE(page.find("<span title=\""), std::string::npos) << page;
  EXPECT_NE(page.find("\xE2\xA0\x81</span>\xE2\xA0\x80\xE2\x80\x8B a"), std::string::npos) << page;
  std::string path = testing::TempDir() + "/page.html";
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(page.data(), 1, page.size(), f);
  fclose(f);
  std::string check =
      "python3 -c \"import html.parser,sys\n"
      "class P(html.parser.HTMLParser):\n"
      "  spans=0\n"
      "  def handle_starttag(s,t,a):\n"
      "    if t=='span':\n"
      "      P.spans+=1\n"
      "      assert [k for k,v in a].count('title')==1\n"
      "p=P(); p.feed(open(sys.argv[1],encoding='utf-8').read()); p.close(); print(P.spans)\" " +
      path;
  FILE *p = popen(check.c_str(), "r");
  ASSERT_NE(p, nullptr);
  int spans = -1;
  EXPECT_EQ(fscanf(p, "%d", &spans), 1);
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(spans, 1);
}

TEST_F(HtmlExportTest, ColumnsOfStacksAndLines) {
  struct Case {
    const char *source, *column;
  } cases[] = {
      // Two characters: one ideographic space; three: none.
      {"{\xE4\xBD\xA0\xE5\xA5\xBD|n\xC7\x90 h\xC7\x8Eo}", "\xE3\x80\x80\xE4\xBD\xA0\xE5\xA5\xBD n\xC7\x90 h\xC7\x8Eo\n"},
      {"{\xE4\xB8\xAD\xE5\x9B\xBD\xE4\xBA\xBA|zh\xC5\x8Dnggu\xC3\xB3r\xC3\xA9n}",
       "\xE4\xB8\xAD\xE5\x9B\xBD\xE4\xBA\xBA zh\xC5\x8Dnggu\xC3\xB3r\xC3\xA9n\n"},
      // A short line gets two, a line of 15 bytes or more none.
      {"short\n", "\xE3\x80\x80\xE3\x80\x80short\n"},
      {"a longer line of text\n", "a longer line of text\n"},
      // A brace that opens no stack is text.
      {"{ brace\n", "\xE3\x80\x80\xE3\x80\x80{ brace\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(Column(c.source), c.column) << c.source;

  // Bold over three lines is closed before each line end and reopened.
  std::string out = Column("<b>one\ntwo\nthree</b>\n");
  EXPECT_EQ(out, "<b></b>" + kSpace + kSpace + "<b>one</b>\n" + kSpace + kSpace + "<b>two</b>\n" + kSpace + kSpace +
                     "<b>three</b>\n");
}

}  // namespace

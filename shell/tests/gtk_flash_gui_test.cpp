// SPDX-License-Identifier: GPL-3.0-or-later
// A flexible flashcard stack handed to the program as the desktop hands it a
// file, answered with real keys (XTest): the question shows, space reveals
// the answer, y records it, and the stack on disk has the card last with
// its "y" event.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "documents/ch_open.h"
#include "extras/ch_flasp.h"
#include "shell/tests/gtk_gui_fixture.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_qiang.h"
#include "windows/ch_vindo.h"

namespace fs = std::filesystem;

namespace {

// Fixture that starts the core under a fresh home for each test; a fatal failure in SetUp keeps
// the test body from running.
class FlashGuiTest : public GtkGuiTest {
 protected:
  void SetUp() override {
    dir_ = UseFreshHome("kivaro_flash_");
    GtkGuiTest::SetUp();
    ASSERT_FALSE(dir_.empty());
    ASSERT_NE(StartCoreAnsweringReports(), OSWIN_NULL);
  }
  static std::string TextOf(Wenjian *w) {
    return WjWholeText(w);
  }
  // A file that can't be opened reads as an empty string, so a polling caller just tries again.
  static std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
};

// The answer repeats the question, so Card("First?") holds "answer to First?", a string that tells
// a revealed answer from the bare question. Its one event is 'create', so what='y' is absent until
// an answer is saved.
std::string Card(const char *question) {
  return std::string("<card type='qa'>\n\t<question>") + question + "</question>\n\t<answer>answer to " + question +
         "</answer>\n\t<history score='0' trials='0' recent=''>\n\t\t<event when='2020-01-01T00:00:00Z' "
         "what='create'/>\n\t</history>\n</card>\n";
}

TEST_F(FlashGuiTest, SpaceAndYAnswerTheFirstQuestionOfAStack) {
  std::string path = dir_ + "/three.kivarofx";
  // The temporary stream closes at the end of this statement, so the whole stack is on disk before
  // it is opened.
  std::ofstream(path) << "<?xml version='1.0'?>\n<!-- Kivaro Flashcard XML file -->\n"
                         "<stack owner='Anonymous' reward='points'>\n"
                      << Card("First?") << Card("Second?") << Card("Third?") << "</stack>\n";
  OpenFileFromOs(nullptr, path.c_str());
  Wenjian *w = nullptr;
  // The lambda sets w on each poll, leaving it at the flashcard window once the wait succeeds.
  ASSERT_TRUE(PumpUntil([&] {
    Vindo *v = VVCurrent();
    w = v ? VVWenjian(v) : nullptr;
    return w && UUGetKind(w) == UK_FLASH_STACK;
  }));
  OsWin win = QiangOsWin(VVQiang(WjVindo(w)));
  ShowAndWait(win);
  EXPECT_NE(TextOf(w).find("First?"), std::string::npos);
  Key(win, GDK_KEY_space);
  ASSERT_TRUE(PumpUntil([&] { return TextOf(w).find("answer to First?") != std::string::npos; }));
  Key(win, GDK_KEY_y);
  ASSERT_TRUE(PumpUntil([&] { return Read(path).find("what='y'") != std::string::npos; }));
  std::string saved = Read(path);
  size_t first = saved.find("<question>First?</question>");
  EXPECT_GT(first, saved.find("<question>Third?</question>"));
  // If the first question were missing, first would be npos and pass the comparison above, but
  // this search from npos would then fail. With that card last, a match here lies in its own
  // history.
  EXPECT_NE(saved.find("what='y'", first), std::string::npos);
  EXPECT_NE(TextOf(w).find("Second?"), std::string::npos);
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Clicks on codes, the window description, web look-up and type-to-find, on
// headless windows; what is handed to other parts of the program is seen
// through the hand-over recorder and the headless URL and file openers.
#include "windows/ch_click.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "documents/ch_open.h"
#include "shell/common/ch_dispatch.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_event.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"
#include "windows/tests/vv_fixture.h"

namespace {

// Holds each hand-over as a pair of receiver name and text, in the order they came. It lives at
// file level because Record is a plain function and cannot reach a fixture member, so SetUp must
// empty it for every test.
std::vector<std::pair<std::string, std::string>> handed;
void Record(const char *what, const char *text) { handed.push_back({what, text}); }

// Runs clicks and menu commands on headless windows. A test puts text in a new untitled window,
// selects a byte range and calls the handler, which names no window and acts on the one just made.
// The outcome is then read from the window's text, from `handed`, or from the lists of opened URLs
// and files. The clock starts at a fixed value and moves only when a test advances it.
class ClickTest : public WindowListTest {
 protected:
  void SetUp() override {
    WindowListTest::SetUp();
    ClickResetForTest();
    handed.clear();
    ClickSetHandOverRecorderForTest(Record);
    HeadlessSetClockMs(1000000);
  }
  void TearDown() override {
    ClickResetForTest();
    DispatchResetForTest();
    WindowListTest::TearDown();
  }
  // Offsets count UTF-8 bytes, not characters: a three-byte hanzi, a space and "a" are selected by
  // 0 to 5.
  Wenjian *Window(const std::string &text, uint32_t start, uint32_t end) {
    Wenjian *w = NewUntitledWindow();
    EXPECT_NE(w, nullptr);
    WjInsertStr(w, text.c_str());
    WjSetSel(w, start, end);
    return w;
  }
  static void Menu(int command) {
    KivaroEvent e;
    KEInit(&e);
    DoMenuCommand(&e, (MenuTag)command);
  }
};

TEST_F(ClickTest, HiddenTextSwitchFlipsBothWays) {
  // Bytes 0 to 7 are exactly the opening code. The click changes the digit there and leaves the
  // closing code as it was, which is why the expected text pairs hide1 with /hide0.
  Wenjian *w = Window("<hide0>secret</hide0>", 0, 7);
  HandleClickOnCode(nullptr, 0);
  EXPECT_EQ(WjContents(w), "<hide1>secret</hide0>");
  EXPECT_FALSE(WjIsModified(w));  // not in edit mode: only the view changed
  WjSetSel(w, 0, 7);
  HandleClickOnCode(nullptr, 0);
  EXPECT_EQ(WjContents(w), "<hide0>secret</hide0>");
}

TEST_F(ClickTest, OnlyBrowserAddressesLeaveTheProgram) {
  Window("file:///bin/sh", 0, 14);
  HandleClickOnCode(nullptr, 0);
  EXPECT_TRUE(HeadlessOpenedURLs().empty());
  EXPECT_TRUE(HeadlessOpenedFiles().empty());
  bool warned = false;
  for (const std::string &r : ShowReports()) warned |= r.find("file:") != std::string::npos;
  EXPECT_TRUE(warned);

  Window("https://example.org/x", 0, 21);
  HandleClickOnCode(nullptr, 1);  // a web address opens even when pronouncing
  EXPECT_EQ(HeadlessOpenedURLs(), std::vector<std::string>{"https://example.org/x"});
}

TEST_F(ClickTest, WordsTagsAndButtonsAreHandedOn) {
  // The expected text shows what is cut from each code: an attribute's value for cmd, value and
  // zi, the part between "#" and "[" for help, and the whole tag for a link. Literals such as
  // "\xBF" "cmd|" are split because "c" is a hex digit and would otherwise join the escape.
  struct Case {
    const char *text;
    int pronounce;
    const char *what;  // "" for nothing
    const char *handed;
  } cases[] = {
      {"word", 0, "UUInterpretText", "word"},
      {"word", 1, "PronounceStart", "word"},
      {"<qov cmd='look'>", 0, "UUDoCommand", "look"},
      {"<qov value='OK'>", 0, "UUInterpretText", "OK"},
      {"<qov help='guide#intro[x]'>", 0, "UUInterpretText", "intro"},
      {"<a href='x.kivaro'>", 0, "FollowLink", "<a href='x.kivaro'>"},
      {"<big zi=\xE4\xB8\xAD row=1/2>", 0, "UUInterpretText", "\xE4\xB8\xAD"},
      {"\xEE\xBF\xBF" "cmd|", 0, "UUDoCommand", "cmd|"},
      {"\xE2\x97\x8E" "Fix:", 0, "DoFixCommand", "\xE2\x97\x8E" "Fix:"},
  };
  for (const Case &c : cases) {
    handed.clear();
    std::string text = c.text;
    Window(text, 0, (uint32_t)text.size());
    HandleClickOnCode(nullptr, c.pronounce);
    if (*c.what) {
      // ASSERT rather than EXPECT, since the next lines index the first element. Only that first
      // hand-over is compared.
      ASSERT_FALSE(handed.empty()) << c.text;
      EXPECT_EQ(handed[0].first, c.what) << c.text;
      EXPECT_EQ(handed[0].second, c.handed) << c.text;
    } else {
      EXPECT_TRUE(handed.empty()) << c.text;
    }
  }
}

TEST_F(ClickTest, AGlossTagOpensItsValueAndGlossInAnUntitledText) {
  UUInstallFillers();
  std::string tag = "<qov value='+' gloss='new or changed entry'>";
  Wenjian *w = Window(tag, 0, (uint32_t)tag.size());
  HandleClickOnCode(nullptr, 0);
  Vindo *shown = VVCurrent();
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(VVWenjian(shown), w);
  EXPECT_STREQ(WjTitle(VVWenjian(shown)), "+");
  EXPECT_EQ(WjContents(VVWenjian(shown)), "+\nnew or changed entry\n");
}

TEST_F(ClickTest, TheProgramsOwnPictureOpensTheOnlineGuide) {
  CfgDisco("onlineGuideURL=https://guide.invalid/4.3/", nullptr);
  HandleClickOnPicture(nullptr, nullptr, 0, "<img row='2/3' src='kivaro'>");
  EXPECT_EQ(HeadlessOpenedURLs(), std::vector<std::string>{"https://guide.invalid/4.3/"});
  // Only the bare name counts as the program's own picture. The list still holds the one URL from
  // the click before.
  HandleClickOnPicture(nullptr, nullptr, 0, "<img src='kivaro.png'>");  // a file name: nothing
  EXPECT_EQ(HeadlessOpenedURLs().size(), 1u);
  CfgDisco("onlineGuideURL=", nullptr);
}

TEST_F(ClickTest, DescriptionLinksAPathWithAnApostrophe) {
  // The apostrophe would end a single-quoted attribute early, so the description has to put the
  // path in double quotes.
  std::filesystem::path folder = dir_ / "it's";
  std::filesystem::create_directories(folder);
  std::string path = (folder / "f.txt").string();
  // The temporary stream closes at the end of this statement, so the four bytes are on disk before
  // the file is opened and its size described.
  std::ofstream(path) << "text";
  Wenjian *w = OpenFileFromOs(nullptr, path.c_str());
  ASSERT_NE(w, nullptr);
  Menu(134);  // the context menu's Describe This Window
  Wenjian *d = VVWenjian(VVCurrent());
  ASSERT_NE(d, w);
  EXPECT_STREQ(WjTitle(d), "Window Description");
  std::string text = WjContents(d);
  EXPECT_NE(text.find("<a href=\"" + path + "\" gloss=\"press to (re-)open\"/>f.txt"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Size: 4 bytes"), std::string::npos);
  EXPECT_EQ(text.find("href='"), std::string::npos);
}

TEST_F(ClickTest, WebLookUpEncodesTheSelection) {
  Wenjian *w = Window("\xE4\xB8\xAD a", 0, 5);
  Menu(126);
  EXPECT_EQ(HeadlessOpenedURLs(),
            std::vector<std::string>{"https://www.google.com/search?ie=UTF-8&oe=UTF-8&q=%E4%B8%AD%20a"});
  uint32_t start, end;
  WjGetSel(w, &start, &end);
  EXPECT_EQ(start, 5u);  // collapsed to its end

  // The look-up before collapsed the selection, so the hanzi's three bytes are selected again.
  WjSetSel(w, 0, 3);
  Menu(127);  // no host set: nothing opens
  EXPECT_EQ(HeadlessOpenedURLs().size(), 1u);
  ASSERT_EQ(WebLookUpSetCharacterHost("https://chars.example/"), KV_OK);
  WjSetSel(w, 0, 3);
  Menu(127);
  EXPECT_EQ(HeadlessOpenedURLs().back(), "https://chars.example/cgi-bin/wenti.cgi?wenti=%E4%B8%AD");
  EXPECT_EQ(WebLookUpSetCharacterHost("javascript:x"), KV_ERR_PARAM);
}

TEST_F(ClickTest, TypeToFindJoinsKeysWithinASecond) {
  Wenjian *w = Window("a\nb\n", 0, 0);
  EXPECT_EQ(TypeToFind(w, 'a'), KV_NOT_OK);  // not a paged list
  WjUses(w)->paged = 1;
  // "-" stands for no hand-over at all, which keeps it apart from a hand-over of empty text.
  auto last = [] { return handed.empty() ? std::string("-") : handed.back().second; };
  EXPECT_EQ(TypeToFind(w, 'a'), KV_OK);
  // Half a second is within the limit, so "B" joins "a" and is lowered to give "ab". The two
  // seconds further down are past it, and "c" starts a new search.
  HeadlessAdvanceClockMs(500);
  EXPECT_EQ(TypeToFind(w, 'B'), KV_OK);
  EXPECT_EQ(last(), "ab");
  HeadlessAdvanceClockMs(2000);
  EXPECT_EQ(TypeToFind(w, 'c'), KV_OK);
  EXPECT_EQ(last(), "c");
  // 8 is Backspace. Only "c" was held, so what is handed on is empty.
  EXPECT_EQ(TypeToFind(w, 8), KV_OK);
  EXPECT_EQ(last(), "");  // back to the top
  EXPECT_EQ(TypeToFind(w, '-'), KV_NOT_OK);
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// About, Technical Information and the help openers, reached the way a user
// reaches them: menu events into the dispatch, on the headless backend with
// a small data library made for each case.
#include "extras/ch_about.h"

// pcre2.h must find the code unit width defined when it is included; 8 makes the pcre2_config call
// below the one of the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <curl/curl.h>
#include <expat.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <pcre2.h>

#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "shell/common/ch_dispatch.h"
#include "textmodel/ch_uses.h"
#include "windows/ch_dialog.h"
#include "windows/ch_event.h"
#include "windows/ch_instant.h"
#include "windows/ch_la.h"
#include "windows/ch_uucmd.h"
#include "windows/tests/vv_fixture.h"

namespace fs = std::filesystem;

namespace {

// Gives each case its own help library on disk and drives the program through menu events or
// content commands. What would have left the program (files, URLs, reports) is read back from the
// headless backend, and windows are found by walking the window list.
class AboutTest : public WindowListTest {
 protected:
  // The base comes first because the library is built under its dir_. The files are written before
  // the paths are set up, and InitializePath gets a folder that does not exist, so that the
  // library is the one named to the headless backend.
  void SetUp() override {
    WindowListTest::SetUp();
    OptRegistryResetForTest();
    // The library has no dictionaries: the Instant Look-up pane, which
    // describes the caret after every command, reads none.
    InstantLookupPause(OPT_SET);
    lib_ = dir_ / "KivaroTushuguan";
    fs::create_directories(lib_ / "K4DB");
    fs::create_directories(lib_ / "Help" / "html");
    fs::create_directories(lib_ / "Text");
    Write("Help/html/contents.html", "<html></html>\n");
    // The word "intro" stands in two places so that the two anchor modes land on different lines:
    // counted from 0, the line starting with it is 80 and the tag is 121. The 80 tail lines leave
    // enough text below the tag for its line to reach the top row.
    std::string x;
    for (int i = 0; i < 80; i++) x += "filler line " + std::to_string(i) + "\n";
    x += "intro: the line that starts with the anchor\n";
    for (int i = 0; i < 40; i++) x += "more " + std::to_string(i) + "\n";
    x += "<a name='intro'></a>the tag anchor\n";
    for (int i = 0; i < 80; i++) x += "tail " + std::to_string(i) + "\n";
    Write("Help/x.kivaro", x);
    // In this name and the next the "#" belongs to the file name, so opening them shows that a
    // name is not cut at just any "#".
    Write("Help/a#b#c.kivaro", "three parts\n");
    Write("Help/x.txt#y", "not split\n");
    Write("Help/abbrev.kivaro", "adj. adjective\n");
    Write("Text/sample.kivaro", "samples\n");
    PathResetForTest();
    HeadlessSetTushuguan(lib_.string() + "/");
    InitializePath("/nonexistent/app/");
  }
  // Undoes the settings that outlive a case, the fillers some cases install among them, before the
  // base takes its windows down.
  void TearDown() override {
    InstantLookupPause(OPT_CLEAR);
    UUClearFillersForTest();
    OptRegistryResetForTest();
    PathResetForTest();
    WindowListTest::TearDown();
  }
  // The folder must exist already, since ofstream makes none. The stream is a temporary, so the
  // file is closed and complete when the statement ends.
  void Write(const std::string &name, const std::string &text) {
    std::ofstream(lib_ / name, std::ios::binary) << text;
  }
  static void Menu(MenuTag tag) {
    KivaroEvent e;
    KEInit(&e);
    KESetType(&e, KV_EV_MENU);
    KESetMenuTag(&e, tag);
    HandleMenuEvent(&e);
  }
  static std::string TextOf(Wenjian *w) { return WjContents(w); }
  // Holds the windows themselves, in list order: two equal results mean the same windows, not just
  // the same number of them.
  static std::vector<Vindo *> Titled(const char *title) {
    std::vector<Vindo *> found;
    for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v))
      if (strcmp(WjTitle(VVWenjian(v)), title) == 0) found.push_back(v);
    return found;
  }
  // The text of the top row's line.
  static std::string TopLine(Wenjian *w) {
    // LAGet's answer for row 0 is used as a byte offset into the text. One that is negative or
    // past the end gives "?", which matches no expected line.
    int64_t top = LAGet(w, 0);
    std::string text = TextOf(w);
    if (top < 0 || (size_t)top > text.size()) return "?";
    // On a last line without a newline, find gives npos; the count is then huge and substr cuts it
    // to the end of the text.
    return text.substr((size_t)top, text.find('\n', (size_t)top) - (size_t)top);
  }
  fs::path lib_;
};

TEST_F(AboutTest, AboutTwiceShowsOneEnlargedWindowWithTheVersion) {
  Vindo *a = Open(0, "a");
  Menu(KV_MENU_ABOUT);
  std::vector<Vindo *> about = Titled(ABOUT_TITLE);
  ASSERT_EQ(about.size(), 1u);
  Wenjian *w = VVWenjian(about[0]);
  std::string text = TextOf(w);
  EXPECT_EQ(text.find("<img row='1/3' src='kivaro'>\n<img row='2/3' src='kivaro'>\n"
                      "<img row='3/3' src='kivaro'>\n"),
            0u);
  EXPECT_NE(text.find("Version " KV_PROJECT_VERSION "\n"), std::string::npos);
  // The date shown is the release's (the package changelog's newest entry),
  // not the day the program was compiled.
  std::ifstream changelog(KV_SOURCE_DIR "/data/debian/changelog");
  std::string line;
  std::smatch release;
  const std::regex trailer(R"(^ -- .*>  [A-Z][a-z]{2}, (\d+) ([A-Z][a-z]{2}) (\d{4}) )");
  // The file is read before the match is tried, so the loop ends at the first trailer, the newest
  // entry, or at the end of the file with release empty. The matches point into line, which must
  // stay unchanged until they have been used below.
  while (std::getline(changelog, line) && !std::regex_search(line, release, trailer)) {
  }
  ASSERT_FALSE(release.empty());
  char built[40];
  // A day of "05" becomes 5 and is padded with a blank to two places, as in "Mar  5".
  snprintf(built, sizeof built, "Built %s %2d %s\n", release[2].str().c_str(), std::stoi(release[1].str()),
           release[3].str().c_str());
  EXPECT_NE(text.find(built), std::string::npos) << built;
  EXPECT_NE(text.find("CC BY-SA 4.0"), std::string::npos);
  EXPECT_NE(text.find("href='sources.kivaro'"), std::string::npos);
  // Filling the window must not leave it marked as changed by the user.
  EXPECT_EQ(WjModified(w, OPT_QUERY), 0);

  // Another window takes the rows; About again gives them back.
  VVSetCurrent(a);
  VVMakeVisible(a);
  int small = VVTextRows(about[0]);
  Menu(KV_MENU_ABOUT);
  EXPECT_EQ(Titled(ABOUT_TITLE), about);
  EXPECT_EQ(VVCurrent(), about[0]);
  EXPECT_GT(VVTextRows(about[0]), small);
}

// Keeps empty lines but drops whatever follows the last newline: "a\nb" gives only "a".
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  return lines;
}

// Compares whole lines, so a version "2.1" can't pass because the text says "2.13".
bool HasLine(const std::vector<std::string> &lines, const std::string &line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(AboutTest, TechnicalInformationReusesItsWindowWithFreshFacts) {
  Menu(112);
  std::vector<Vindo *> first;
  // The window is looked up by its kind, which does not depend on the title checked further down.
  for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v))
    if (UUGetKind(VVWenjian(v)) == TECH_INFO_KIND) first.push_back(v);
  ASSERT_EQ(first.size(), 1u);
  Wenjian *w = VVWenjian(first[0]);
  // A mark for the second call: it must be gone afterwards, which shows that the text was made
  // anew and not just brought forward.
  WjAppendLine(w, "stale line");
  // Takes the current place from the first window, so that the check of VVCurrent after the second
  // call means something.
  Open(-2, "other");
  Menu(112);
  EXPECT_EQ(VVCurrent(), first[0]);
  int kind51 = 0;
  for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v))
    kind51 += UUGetKind(VVWenjian(v)) == TECH_INFO_KIND;
  EXPECT_EQ(kind51, 1);
  std::string text = TextOf(w);
  EXPECT_EQ(text.find("stale line"), std::string::npos);
  EXPECT_EQ(WjModified(w, OPT_QUERY), 0);
  std::vector<std::string> lines = Lines(text);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], TECH_INFO_TITLE);
  EXPECT_STREQ(WjTitle(w), TECH_INFO_TITLE);

  FT_Library ft;
  // FT_Library_Version reads the numbers from a live library object, so one is made for the
  // question and released once they are copied.
  ASSERT_EQ(FT_Init_FreeType(&ft), 0);
  FT_Int major, minor, patch;
  FT_Library_Version(ft, &major, &minor, &patch);
  FT_Done_FreeType(ft);
  char pcre[64];
  // pcre2_config is not told how much room there is; the array must be large enough for the
  // version text.
  pcre2_config(PCRE2_CONFIG_VERSION, pcre);
  char word[8];
  snprintf(word, sizeof word, "%d", (int)(sizeof(long) * 8));
  // Most of these facts are asked of the libraries while the test runs, so a library upgrade
  // changes both sides alike. The project and JPEG versions are fixed when the test is compiled.
  const std::vector<std::string> expected = {
      "Kivaro " KV_PROJECT_VERSION " for Linux",
      "Intended operating system: Linux",
      std::string("A long integer has ") + word + " bits. The machine is " +
          (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? "little" : "big") + "-endian.",
      "FreeType version " + std::to_string(major) + "." + std::to_string(minor) + "." +
          std::to_string(patch),
      curl_version(),
      std::string("PCRE ") + pcre,
      "This software is based in part on the work of the Independent JPEG Group, library "
      "version " + std::to_string(JPEG_LIB_VERSION) + ".",
      std::string("Expat library version ") + XML_ExpatVersion(),
      std::string("Cairo version ") + cairo_version_string(),
  };
  for (const std::string &line : expected) EXPECT_TRUE(HasLine(lines, line)) << line;
  bool icu = false, tools = false;
  for (const std::string &line : lines) {
    // rfind with position 0 can match only at the start, so this asks whether the line begins with
    // the text. The version after it is left unchecked, and "|=" keeps a hit from an earlier line.
    icu |= line.rfind("ICU (International Components for Unicode) version ", 0) == 0;
    tools |= line.rfind("Built with ", 0) == 0 && line.find("CMake ") != std::string::npos;
  }
  EXPECT_TRUE(icu);
  EXPECT_TRUE(tools);
}

TEST_F(AboutTest, HelpNamesWithAnAnchorScrollToIt) {
  struct Case {
    const char *name;
    int mode;
    const char *title;
    const char *top;  // the top row's line
  } cases[] = {
      {"x.kivaro#intro", HELP_ANCHOR_LINE, "x.kivaro", "intro: the line that starts with the anchor"},
      {"x.kivaro#intro", HELP_ANCHOR_TAG, "x.kivaro", "<a name='intro'></a>the tag anchor"},
      {"a#b#c.kivaro", HELP_ANCHOR_TAG, "a#b#c.kivaro", "three parts"},
      {"x.txt#y", HELP_ANCHOR_LINE, "x.txt#y", "not split"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
    Wenjian *w = OpenHelpFile(c.name, PATH_HELP, c.mode);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(WjTitle(w), c.title);
    // Help texts must open with editing off.
    EXPECT_EQ(WjEditing(w, OPT_QUERY), 0);
    EXPECT_EQ(TopLine(w), c.top);
  }
  EXPECT_EQ(Titled("x.kivaro").size(), 1u);  // the open window was brought forward
  EXPECT_TRUE(HeadlessShowPendingReports().empty());
}

TEST_F(AboutTest, AMissingAnchorWarnsAndLeavesTheFileAtItsStart) {
  Wenjian *w = OpenHelpFile("x.kivaro#nowhere", PATH_HELP, HELP_ANCHOR_LINE);
  ASSERT_NE(w, nullptr);
  // The file opens all the same; a missing anchor costs only the scrolling and a report.
  EXPECT_EQ(TopLine(w), "filler line 0");
  EXPECT_EQ(HeadlessShowPendingReports(),
            std::vector<std::string>{"Anchor not found for help file:|nowhere"});
}

TEST_F(AboutTest, HelpMenuItemsReachTheirFilesAndPages) {
  const std::string help = lib_.string() + "/Help/";
  Menu(116);
  EXPECT_EQ(HeadlessOpenedFiles(), std::vector<std::string>{help + "html/contents.html"});
  Menu(35);  // no online guide set: the local one
  // The list of opened files grows through the whole case: one from item 116, a second here. That
  // it still holds 2 at the end shows that neither the online guide nor the missing PDF opened a
  // file.
  EXPECT_EQ(HeadlessOpenedFiles().size(), 2u);
  // With the option set, the same menu item 35 must go to the address instead of the local page.
  CfgDisco("onlineGuideURL=https://guide.invalid/4.3/", nullptr);
  Menu(35);
  EXPECT_EQ(HeadlessOpenedURLs(), std::vector<std::string>{"https://guide.invalid/4.3/"});
  Menu(104);
  EXPECT_STREQ(WjTitle(VVWenjian(VVCurrent())), "abbrev.kivaro");
  Menu(107);
  EXPECT_STREQ(WjTitle(VVWenjian(VVCurrent())), "sample.kivaro");
  Menu(102);  // no PDF in this library
  EXPECT_EQ(HeadlessShowPendingReports(),
            std::vector<std::string>{"Help document not found:|" + help + "dictionary_help.pdf"});
  EXPECT_EQ(HeadlessOpenedFiles().size(), 2u);
}

TEST_F(AboutTest, ContentCommandsOpenHelpTextsAndPages) {
  // As a triangle button or command link runs them.
  UUInstallFillers();
  Write("Help/html/advanced_options.html", "<html></html>\n");
  const std::string html = lib_.string() + "/Help/html/";
  EXPECT_EQ(UUDoCommand(nullptr, nullptr, "help x.kivaro#intro", 0, 0), KV_OK);
  // The help command looks for the tag, so it lands on the second "intro" and not on the line that
  // starts with the word.
  EXPECT_EQ(TopLine(VVWenjian(VVCurrent())), "<a name='intro'></a>the tag anchor");
  EXPECT_EQ(UUDoCommand(nullptr, nullptr, "text sample.kivaro", 0, 0), KV_OK);
  EXPECT_STREQ(WjTitle(VVWenjian(VVCurrent())), "sample.kivaro");
  EXPECT_EQ(UUDoCommand(nullptr, nullptr, "helpadvopt", 0, 0), KV_OK);
  EXPECT_EQ(UUDoCommand(nullptr, nullptr, "helphtml contents.html", 0, 0), KV_OK);
  EXPECT_EQ(HeadlessOpenedFiles(),
            (std::vector<std::string>{html + "advanced_options.html", html + "contents.html"}));
  EXPECT_EQ(HelpContentCommand(HELP_CMD_HTML, ""), KV_NOT_OK);  // nothing without an argument
  EXPECT_EQ(HelpContentCommand(HELP_CMD_HELP, nullptr), KV_NOT_OK);
  // The file name is a good one, so it is the command number 1 that is refused.
  EXPECT_EQ(HelpContentCommand(1, "x.kivaro"), KV_NOT_OK);
  // Still the two files from before: the three refused calls opened nothing.
  EXPECT_EQ(HeadlessOpenedFiles().size(), 2u);
}

TEST_F(AboutTest, HostileHelpNamesReachNothingOutsideTheHelpFolderUnasked) {
  UUInstallFillers();
  // Beside the library: files a hostile document may try to reach.
  fs::create_directories(dir_ / "x");
  std::ofstream(dir_ / "x" / "evil.desktop") << "[Desktop Entry]\nExec=xterm\n";
  std::ofstream(dir_ / "secret.kivaro") << "secret text\n";
  Write("Help/html/run.sh", "#!/bin/sh\necho hi\n");
  // The execute permission is what makes a file inside the folder count as a program, so that it
  // needs a question.
  chmod((lib_ / "Help/html/run.sh").c_str(), 0755);
  // Both links have names inside the help folder but a target outside it, so a check of the name
  // alone would miss them.
  fs::create_symlink(dir_ / "secret.kivaro", lib_ / "Help/html/door.html");
  fs::create_symlink(dir_ / "secret.kivaro", lib_ / "Help/door.kivaro");
  // The names count from the folder each command uses. From Help/html, three steps up pass Help
  // and the library and reach dir_, where x/evil.desktop stands; from Help or Text, two steps
  // reach dir_ and secret.kivaro.
  struct Case {
    const char *line;
    int questions;  // 0: not found in the folder
  } cases[] = {
      {"helphtml ../../../x/evil.desktop", 1},        // out of the folder, and a program
      {"helphtml ../../../../../../../../bin/sh", 1},  // the same, far up
      {"helphtml /bin/sh", 0},                         // a name inside the folder: not there
      {"helphtml run.sh", 1},                          // inside, but it could run
      {"helphtml door.html", 1},                       // a link that leads out
      {"help ../../secret.kivaro", 1},
      {"help door.kivaro", 1},
      {"text ../../secret.kivaro", 1},
      {"text ../../../../../../../../etc/passwd", 1},
  };
  for (const Case &c : cases) {
    const char *line = c.line;
    // Clears the count left by the case before; the later call returns how many questions this
    // line raised.
    DialogResetScriptForTest();
    int windows = 0;
    // Windows are counted rather than looked up by title, so one opened under any name is noticed.
    for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v)) windows++;
    UUDoCommand(nullptr, nullptr, line, 0, 0);  // nobody answers the question: Cancel
    EXPECT_EQ(DialogResetScriptForTest(), c.questions) << line;
    EXPECT_TRUE(HeadlessOpenedFiles().empty()) << line;
    int after = 0;
    for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v)) after++;
    EXPECT_EQ(after, windows) << line << ": no window opened";
  }
  EXPECT_TRUE(Titled("secret.kivaro").empty());
  EXPECT_TRUE(Titled("passwd").empty());

  // What the user allows goes on: out of the folder, then the program question.
  DialogScriptKey(DIALOG_KEY_OK);
  DialogScriptKey(DIALOG_KEY_OK);
  EXPECT_EQ(UUDoCommand(nullptr, nullptr, "helphtml ../../../x/evil.desktop", 0, 0), KV_OK);
  EXPECT_EQ(DialogResetScriptForTest(), 2);
  // The opened path is expected with its ".." steps and links resolved, hence the canonical form
  // here.
  EXPECT_EQ(HeadlessOpenedFiles(), std::vector<std::string>{fs::canonical(dir_ / "x" / "evil.desktop").string()});
  DialogScriptKey(DIALOG_KEY_OK);
  UUDoCommand(nullptr, nullptr, "help ../../secret.kivaro", 0, 0);
  EXPECT_EQ(Titled("secret.kivaro").size(), 1u);
  // Inside the folder nothing is asked.
  EXPECT_EQ(UUDoCommand(nullptr, nullptr, "help abbrev.kivaro", 0, 0), KV_OK);
  // Counts both commands since the last reset: one question for secret.kivaro and none for
  // abbrev.kivaro.
  EXPECT_EQ(DialogResetScriptForTest(), 1);
}

}  // namespace

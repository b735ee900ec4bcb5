// SPDX-License-Identifier: GPL-3.0-or-later
// The help content of the built data library: every help name the program
// opens is there, the pages' links lead somewhere, and the abbreviations
// text has a line for every abbreviation of the project's tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "core/ch_path.h"
#include "extras/ch_about.h"

namespace fs = std::filesystem;

namespace {

const fs::path kLibrary = KV_TEST_LIBRARY_DIR;

std::string Read(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(HelpContent, EveryHelpNameTheProgramOpensIsInTheLibrary) {
  // Menu items, content commands and the pages that link into the guide.
  const std::string html = "Help/html/";
  const std::vector<std::string> names = {
      html + HELP_CONTENTS_PAGE,          // Help menu: local guide; online guide while unset
      html + HELP_ADVANCED_OPTIONS_PAGE,  // the "helpadvopt" command
      html + "looking_up_vocabulary.html",
      html + "searching.html",
      html + "lists.html",
      html + "flashcards.html",
      "Help/abbrev.kivaro",           // Help menu: Abbreviations; entries' part-of-speech links
      "Help/sources.kivaro",          // the About window's closing link
      "Help/dictionary_help.kivaro",  // the source of Dictionary Help (PDF)
      "Pictures/kivaro.jpg",          // the About window's logo rows
      std::string("Text/") + SampleFileName(),
      std::string("Text/") + WelcomeFileName(),
  };
  for (const std::string &name : names) EXPECT_TRUE(fs::is_regular_file(kLibrary / name)) << name;
}

TEST(HelpContent, EveryRelativeLinkResolves) {
  const std::regex htmlLink("href=\"([^\"]*)\"");
  const std::regex htmlId("(?:id|name)=\"([^\"]*)\"");
  const std::regex textLink("<a href='([^']*)'>");
  const std::regex textAnchor("<a name='([^']*)'>");
  int links = 0;
  for (const fs::path &folder : {kLibrary / "Help", kLibrary / "Help" / "html", kLibrary / "Text"}) {
    for (const fs::directory_entry &e : fs::directory_iterator(folder)) {
      std::string ext = e.path().extension();
      if (!e.is_regular_file() || (ext != ".html" && ext != ".kivaro")) continue;
      bool isHtml = ext == ".html";
      std::string text = Read(e.path());
      const std::regex &linkPattern = isHtml ? htmlLink : textLink;
      for (std::sregex_iterator m(text.begin(), text.end(), linkPattern), end; m != end; ++m) {
        std::string target = (*m)[1];
        if (target.find("://") != std::string::npos) continue;
        links++;
        SCOPED_TRACE(e.path().string() + " -> " + target);
        std::string file = target.substr(0, target.find('#'));
        std::string fragment = target.find('#') == std::string::npos ? "" : target.substr(target.find('#') + 1);
        fs::path resolved = file.empty() ? e.path() : e.path().parent_path() / file;
        // A text of the Text folder may name a help text, which the program
        // finds in the Help folder.
        if (!fs::exists(resolved) && !isHtml) resolved = kLibrary / "Help" / file;
        ASSERT_TRUE(fs::is_regular_file(resolved));
        if (fragment.empty()) continue;
        std::string targetText = Read(resolved);
        std::set<std::string> ids;
        const std::regex &idPattern = isHtml ? htmlId : textAnchor;
        for (std::sregex_iterator i(targetText.begin(), targetText.end(), idPattern), iend; i != iend; ++i)
          ids.insert((*i)[1]);
        EXPECT_TRUE(ids.count(fragment));
      }
    }
  }
  EXPECT_GT(links, 0);
}

TEST(HelpContent, EveryAbbreviationHasItsLine) {
  std::string help = Read(kLibrary / "Help" / "abbrev.kivaro");
  ASSERT_FALSE(help.empty());
  int checked = 0;
  for (const char *table : {"abbrev-ce.txt", "abbrev-ec.txt"}) {
    std::istringstream in(Read(fs::path(KV_TEST_DATA_DIR) / "dict" / table));
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#' || line.find('=') == std::string::npos) continue;
      std::string abbreviation = line.substr(0, line.find('='));
      while (!abbreviation.empty() && abbreviation.back() == ' ') abbreviation.pop_back();
      // The first line that begins with it, as a link's anchor finds it.
      size_t at = help.find("\n" + abbreviation);
      ASSERT_NE(at, std::string::npos) << abbreviation;
      EXPECT_EQ(help.compare(at + 1, abbreviation.size() + 2, abbreviation + " ="), 0) << abbreviation;
      checked++;
    }
  }
  EXPECT_GT(checked, 0);
}

// The help pages, the sample texts and the ready-made flashcards tell how
// things are done on this desktop: no command-key sign, no "Command-" key,
// no file dropped on the program's icon.
TEST(HelpContent, NoPageOrSampleNamesAnotherDesktopsKeysOrIcons) {
  const std::set<std::string> shown = {".html", ".kivaro", ".kivarofx", ".kivarofc", ".txt"};
  int read = 0;
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(kLibrary)) {
    if (!e.is_regular_file() || !shown.count(e.path().extension().string())) continue;
    std::string text = Read(e.path());
    read++;
    for (const char *other : {"\xE2\x8C\x98", "Command-", "icon on the Kivaro icon"}) {
      size_t at = text.find(other);
      EXPECT_EQ(at, std::string::npos) << e.path().lexically_relative(kLibrary) << ": "
                                       << text.substr(at == std::string::npos ? 0 : at, 80);
    }
  }
  EXPECT_GT(read, 10);  // the help folder, the sample texts and the flashcards were found
}

}  // namespace

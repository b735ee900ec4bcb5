// SPDX-License-Identifier: GPL-3.0-or-later
// The texts the program shows name this desktop's keys and actions: Ctrl
// keys, the menus and the file manager; never the command-key sign, a
// "Command-" key or dropping a file on the program's icon.  Read where the
// user meets them (the menus, the toolbar's help, the pages the program
// writes), and then every string the program's sources hold, so that a
// message no case opens is seen too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "extras/ch_flash.h"
#include "shell/common/menu_model.h"
#include "textmodel/ch_w.h"
#include "windows/ch_event.h"
#include "windows/ch_keys.h"
#include "windows/ch_tool.h"
#include "windows/tests/vv_fixture.h"

namespace fs = std::filesystem;

namespace {

const char *const kOtherDesktop[] = {"\xE2\x8C\x98", "Command-", "icon on the Kivaro icon"};

// The first text of another desktop the text holds, or "".
std::string OtherDesktopIn(const std::string &text) {
  for (const char *t : kOtherDesktop)
    if (text.find(t) != std::string::npos) return t;
  return "";
}

void CollectTitles(const std::vector<MenuModelItem> &items, const std::string &path,
                   std::vector<std::pair<std::string, std::string>> *out) {
  for (const MenuModelItem &item : items) {
    out->push_back({path, item.title});
    CollectTitles(item.submenu, path + " > " + item.title, out);
  }
}

using ShownTextsTest = WindowListTest;

TEST_F(ShownTextsTest, MenusAndToolbarHelpNameTheCtrlKeys) {
  MenuModelReset();  // the menus as a fresh program makes them
  std::vector<std::pair<std::string, std::string>> shown;
  for (int n = 0; n < MENU_COUNT; n++) {
    MenuModelUpdate(n);
    MenuModelMenu *menu = MenuModelGet(n);
    ASSERT_NE(menu, nullptr);
    shown.push_back({"menu bar", menu->title});
    CollectTitles(menu->items, menu->title, &shown);
  }
  for (int key = -3; key < TOOL_COUNT; key++) shown.push_back({"tool " + std::to_string(key), ToolHelpText(key)});
  for (const auto &[where, text] : shown) EXPECT_EQ(OtherDesktopIn(text), "") << where << ": " << text;

  // The tools with a key name the key that does the same here.
  struct Keyed {
    int tool;
    const char *key;
  };
  for (const Keyed &k : {Keyed{TOOL_GRABBER, "(Ctrl+B)"}, Keyed{TOOL_BIGGER, "(Ctrl++)"},
                         Keyed{TOOL_SMALLER, "(Ctrl+-)"}, Keyed{TOOL_LOOKUP, "(Ctrl+L)"},
                         Keyed{TOOL_BACK, "(Ctrl+[)"}, Keyed{TOOL_FORWARD, "(Ctrl+])"}})
    EXPECT_NE(std::string(ToolHelpText(k.tool)).find(k.key), std::string::npos)
        << ToolHelpText(k.tool) << " wants " << k.key;
  // The same Ctrl key in the menu for the grabber's and the look-up tool's
  // commands.
  ASSERT_NE(MenuModelFind(MENU_EDIT, 17), nullptr);
  EXPECT_EQ(MenuModelFind(MENU_EDIT, 17)->title, "Grab");
  EXPECT_EQ(MenuModelFind(MENU_EDIT, 17)->key, 'b');
  ASSERT_NE(MenuModelFind(MENU_DICTIONARY, 6), nullptr);
  EXPECT_EQ(MenuModelFind(MENU_DICTIONARY, 6)->title, "Look Up Word...");
  EXPECT_EQ(MenuModelFind(MENU_DICTIONARY, 6)->key, 'l');
  EXPECT_EQ(KELetterCommand('[', 0), KV_CMD_BACK);
  EXPECT_EQ(KELetterCommand(']', 0), KV_CMD_FORWARD);
}

TEST_F(ShownTextsTest, TheFlashcardStartPageTellsHowFilesOpenHere) {
  Vindo *v = Open(0, "Flashcards");
  Wenjian *w = VVWenjian(v);
  ASSERT_EQ(FlaspStartPage(w), KV_OK);
  std::string page = WjWholeText(w);
  EXPECT_EQ(OtherDesktopIn(page), "") << page;
  EXPECT_NE(page.find("file manager"), std::string::npos) << page;
}

// ---- the strings of the sources ----------------------------------------------------------------

// The string literals of a C++ source, comments left out; literals written
// side by side (a text cut over lines) joined into one; escapes \xHH, octal
// and the usual letters decoded, so that a sign spelled in bytes is seen.
std::vector<std::string> StringLiterals(const std::string &s) {
  std::vector<std::string> out;
  std::string current;
  bool open = false;  // a literal read, more may join it
  size_t i = 0, n = s.size();
  auto close = [&] {
    if (open) out.push_back(current);
    current.clear();
    open = false;
  };
  while (i < n) {
    char c = s[i];
    if (c == '/' && i + 1 < n && s[i + 1] == '/') {
      while (i < n && s[i] != '\n') i++;
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      size_t end = s.find("*/", i + 2);
      i = end == std::string::npos ? n : end + 2;
    } else if (c == 'R' && i + 1 < n && s[i + 1] == '"' && (i == 0 || !isalnum((unsigned char)s[i - 1]))) {
      size_t paren = s.find('(', i + 2);
      if (paren == std::string::npos) break;
      std::string end = ")" + s.substr(i + 2, paren - i - 2) + "\"";
      size_t stop = s.find(end, paren + 1);
      if (stop == std::string::npos) stop = n;
      current += s.substr(paren + 1, stop - paren - 1);
      open = true;
      i = stop == n ? n : stop + end.size();
    } else if (c == '"') {
      i++;
      while (i < n && s[i] != '"') {
        if (s[i] == '\\' && i + 1 < n) {
          char e = s[i + 1];
          if (e == 'x') {
            size_t j = i + 2;
            int v = 0;
            while (j < n && isxdigit((unsigned char)s[j])) v = v * 16 + std::stoi(std::string(1, s[j++]), nullptr, 16);
            current += static_cast<char>(v);
            i = j;
          } else if (e >= '0' && e <= '7') {
            size_t j = i + 1;
            int v = 0;
            while (j < n && j < i + 4 && s[j] >= '0' && s[j] <= '7') v = v * 8 + (s[j++] - '0');
            current += static_cast<char>(v);
            i = j;
          } else {
            current += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            i += 2;
          }
        } else {
          current += s[i++];
        }
      }
      i++;
      open = true;
    } else if (c == '\'') {
      // A character literal (or a digit separator, which needs no care).
      i++;
      while (i < n && s[i] != '\'' && s[i] != '\n') i += s[i] == '\\' ? 2 : 1;
      i++;
      close();
    } else if (isspace((unsigned char)c)) {
      i++;
    } else {
      close();
      i++;
    }
  }
  close();
  return out;
}

TEST(ShownTextsSources, TheReaderOfLiteralsJoinsAndDecodes) {
  std::vector<std::string> got = StringLiterals(
      "f(\"icon on the \" // cut\n  \"Kivaro icon\"); /* \"not this\" */ g('\"', \"\\xE2\\x8C\\x98\");\n"
      "// \"Command-D\" in a comment\n");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "icon on the Kivaro icon");
  EXPECT_EQ(got[1], "\xE2\x8C\x98");
}

TEST(ShownTextsSources, NoStringOfTheProgramNamesAnotherDesktopsKeysOrIcons) {
  const fs::path root = KV_SOURCE_DIR;
  int files = 0;
  for (const char *folder : {"core", "storage", "textmodel", "dict", "strokes", "windows", "lookup",
                             "documents", "strokebox", "extras", "shell", "builder", "tools"}) {
    ASSERT_TRUE(fs::is_directory(root / folder)) << folder;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(root / folder)) {
      std::string ext = e.path().extension();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".c")) continue;
      if (e.path().string().find("/tests/") != std::string::npos) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      files++;
      for (const std::string &literal : StringLiterals(text.str()))
        EXPECT_EQ(OtherDesktopIn(literal), "") << e.path().lexically_relative(root) << ": " << literal;
    }
  }
  EXPECT_GT(files, 100);
}

}  // namespace

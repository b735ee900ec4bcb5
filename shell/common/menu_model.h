// SPDX-License-Identifier: GPL-3.0-or-later
// The menus of the program, kept apart from any toolkit: each menu's items
// with their tags, titles, Control keys, enabled and checked states; the
// rules that set these states when a menu opens; and the routines by which
// the core switches menus and items.  A backend shows the model (the GTK
// menu bar) and sends the tags of chosen items back through
// MenuModelChoose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/os.h"

// Menu numbers as the core names them, and Help after them.
enum {
  MENU_FILE = 0,
  MENU_EDIT = 1,
  MENU_SEARCH = 2,
  MENU_LIST = 3,
  MENU_DICTIONARY = 4,
  MENU_FONT = 5,
  MENU_SIZE = 6,
  MENU_OPTIONS = 7,
  MENU_WINDOW = 8,
  MENU_HELP = 9,
  MENU_COUNT = 10,
};

// Items that carry a recent-items submenu, and the placeholder item of the
// Open Recent submenu before its first opening.
enum {
  MENU_SUB_OPEN_RECENT = -101,
  MENU_SUB_RECENT_PINYIN = -102,
  MENU_SUB_RECENT_HANZI = -103,
  MENU_TAG_PLACEHOLDER = 65435,
};
// The shell's own item, which no core command has: Quit (Control+Q).
constexpr int MENU_TAG_QUIT = 65534;

struct MenuModelItem {
  int tag = 0;        // 0 with an empty title: a separator
  std::string title;
  char key = 0;       // the Control key; an upper-case letter wants Shift too
  bool enabled = true;
  bool checked = false;
  bool checkable = false;
  std::vector<MenuModelItem> submenu;  // the recent items (tags -101..-103)
};

struct MenuModelMenu {
  int tag = 0;  // -1 File .. -8 Options; 0 for Window and Help
  std::string title;
  bool enabled = true;
  std::vector<MenuModelItem> items;
};

// Menu n (0..MENU_COUNT-1), the model made on first use; NULL for another n.
MenuModelMenu *MenuModelGet(int n);
// The first item of menu n with the tag, or NULL.
MenuModelItem *MenuModelFind(int n, int tag);
// The rules run when menu n is about to open: enabled states, check marks,
// titles, and the recent-items submenus rebuilt.
void MenuModelUpdate(int n);
// Grows with every change of the model, so that a view can tell whether
// it must show it again.
unsigned MenuModelRevision();
// The Control key as the menus have it: the menu's rules run first; true
// when an item has the key, with its tag in `tag` (0 when that item or its
// menu is disabled: the key then does nothing).
bool MenuModelKey(int letter, int shift, int *tag);
// A chosen item: the tag to the core as a menu event for the window (Quit
// is the shell's and is not sent).
void MenuModelChoose(int tag, OsWin osWin, int shift, int command);
// How a recent file is listed: a file inside the installed tree from the
// data library's folder on, after "(app)".
std::string MenuRecentTitle(const char *path);
// The one-line edit field the menus follow, and whether it has the keyboard.
int MenuFieldActive();
Twxt *MenuEditField();
// Back to the state at start (tests, a restart of the core).
void MenuModelReset();

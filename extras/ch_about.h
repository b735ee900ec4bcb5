// SPDX-License-Identifier: GPL-3.0-or-later
// The Help menu's windows and openers: About, Technical Information, the
// help texts (optionally at an anchor), the local HTML guide and documents
// of the Help folder, and the online guide.
#pragma once

#include <cstdint>

#include "core/ch_err.h"

struct Wenjian;

constexpr char ABOUT_TITLE[] = "About Kivaro";
constexpr char TECH_INFO_TITLE[] = "Kivaro Technical Information";
constexpr uint32_t TECH_INFO_KIND = 51;  // window-content kind of the Technical Information text
constexpr char HELP_CONTENTS_PAGE[] = "contents.html";
constexpr char HELP_ADVANCED_OPTIONS_PAGE[] = "advanced_options.html";

// Anchor modes of OpenHelpFile.
enum {
  HELP_ANCHOR_TAG = 0,   // an <a name=...> or <a id=...> tag
  HELP_ANCHOR_LINE = 1,  // the first line that begins with the anchor
};

// The About window: the one open is made current and enlarged, else a new
// one is filled.
void ShowAboutBox();
// Fills the Technical Information window (the kind-51 one open, emptied,
// else a new one); its text, or NULL when no window could be opened.
Wenjian *ShowTechnicalInfo();
// Opens the help text `name` of the folder kind (PATH_HELP, PATH_TEXT) in a
// window, not for editing, or brings the window showing it to the front.  A
// name "<file>.kivaro#<anchor>" (one "#", a non-empty anchor) is scrolled to
// the anchor; a missing anchor is warned about.  The window's text, or NULL.
Wenjian *OpenHelpFile(const char *name, int folderKind, int anchorMode);
// Opens "html/<name>" (or <name>) of the Help folder with the desktop's
// default application; KV_NOT_OK when the path is too long or the opener
// refused it (reported).
KVStatus OpenHtmlHelp(const char *name);
KVStatus OpenHelpDocument(const char *name);
// The online guide (the onlineGuideURL setting) in the browser; while no
// address is set, the local HTML guide.
void OpenOnlineGuide();

// Content commands of buttons and links that open help: HELP_CMD_HELP and
// HELP_CMD_TEXT open the argument as a text of the Help or Text folder
// (anchors as tags), HELP_CMD_HTML the argument among the HTML pages,
// HELP_CMD_ADVANCED_OPTIONS the advanced-options page.  KV_NOT_OK for
// another command, a missing argument or a failed open.
enum {
  HELP_CMD_HELP = 66,
  HELP_CMD_TEXT = 67,
  HELP_CMD_ADVANCED_OPTIONS = 76,
  HELP_CMD_HTML = 77,
};
KVStatus HelpContentCommand(int command, const char *argument);
// Sets the four commands as content-request actions.
void HelpInstallActions();

// The text lines of Technical Information that name libraries, in window
// order, as the libraries report themselves now.
void TechInfoLibraryLines(Wenjian *document);

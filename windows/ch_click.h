// SPDX-License-Identifier: GPL-3.0-or-later
// Clicks on in-text codes, the window description, web look-up and
// type-to-find.
//
// A click with the hand tool, Look Up Selection or Pronounce hands the
// selection to HandleClickOnCode, which decides what it is: a triangle
// button's command, a web address, a tag (link, big character, picture,
// clock, hidden-text switch, qov command) or a brace choice; anything else
// is a content request.
#pragma once

#include <cstdint>
#include <string>

#include "core/ch_err.h"

struct Disco;
struct KivaroEvent;
struct Vindo;
struct Wenjian;

// What a click hands to the dictionary pages, the documents and the help
// above the windows; the program installs them at start-up.  A NULL member
// (the default) does nothing: the click is not acted on.  The file path and
// the new Untitled window come from the window's file operations
// (VVWindowFilePath, VVNewUntitledWindow in windows/ch_vindo.h).
struct ClickOps {
  // A link tag (<a href=...>, <qov href=...>) at the row of the window.
  void (*followLink)(KivaroEvent *event, Wenjian *document, int row, const char *tag);
  // A band link (<qov band=...>) of the sub-window.
  KVStatus (*bandLinkOpen)(Vindo *vindo, int menuValue, const char *tag);
  // A click on a "Fix:" marker's alternative or head; text runs from the
  // selection to the end of its line.
  void (*fixCommand)(Wenjian *document, const std::string &text);
  // Pronounce: the pronunciation pop-up for the text.
  void (*pronounceStart)(KivaroEvent *event, const char *text);
  // The program's own picture: the online guide (the current text is then
  // redrawn when it is being edited).
  void (*openOnlineGuide)();
};
void ClickSetOps(const ClickOps &ops);

// Acts on the current sub-window's selection (pronounce: web addresses
// open; anything else starts the pronunciation pop-up).
void HandleClickOnCode(KivaroEvent *event, int pronounce);
void HandleClickOnCodePlain(KivaroEvent *event);
// mode 0: a click; mode 4: the mouth tool (pronounce); others nothing.
void HandleClickOnCodeByMode(KivaroEvent *event, int mode);
void HandleClickOnPicture(KivaroEvent *event, Disco *disco, int row, const char *tag);

// A new "Window Description" window describing w (NULL: the current one).
void DescribeWindow(Wenjian *document);

// The web look-up of the selection: 126 a web search (the search address
// setting), 127 the character-information service at the host set below.
void WebLookUp(int menuCommand);
// The host (with its scheme) of the character-information service, or NULL
// to unset.  Unset, a look-up warns and opens nothing.
KVStatus WebLookUpSetCharacterHost(const char *host);
const char *WebLookUpCharacterHost();

// Type-to-find in scrolling alphabetical lists: KV_OK when the key was used.
KVStatus TypeToFind(Wenjian *document, uint32_t c);
constexpr uint64_t TYPE_TO_FIND_MS = 1000;  // keys further apart start a new search

// Web addresses in document text: http, https, ftp and mailto go to the
// browser; a file: address is refused with a warning (never handed to the
// desktop, which might run it).  KV_NOT_OK when the text is no address.
KVStatus ClickOpenWebAddress(const char *text);

// Every hand-over to another part of the program (its name and text) is
// reported while a recorder is set (tests).
typedef void (*ClickHandOverRecorder)(const char *what, const char *text);
void ClickSetHandOverRecorderForTest(ClickHandOverRecorder recorder);
void ClickResetForTest();

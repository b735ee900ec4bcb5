// SPDX-License-Identifier: GPL-3.0-or-later
// The program clipboard: one Twxt of marked-up UTF-8 text, made on first
// use, which copy and cut fill and paste reads.  The shell moves it to and
// from the system clipboard (ClipToOS, ClipFromOS in core/os.h); like every
// Twxt it never holds a zero byte (one is stored as a space).
//
// Cut, paste and the four copies record their own undo (ch_undo): the saved
// text holds the clipboard before a copy or cut, or what a paste replaced.
//
// The "Clipboard" window shows the clipboard: with OptOwnClipboard it
// follows every copy in the program; without it, it shows only what other
// programs put on the system clipboard, read by the tick after the shell
// reports a change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"

struct Twxt;
struct Wenjian;

// ---- the clipboard text --------------------------------------------------------------------
// The clipboard, made on first use; NULL when it cannot be made.
Twxt *ClipTwxt();
// The whole clipboard text as a new NUL-terminated block (MemFree it) with
// its length in *length; NULL with *length 0 when the clipboard is empty, or
// NULL after SorryNoMemory(callSite) when no block can be had.
char *ClipProgramText(size_t *length, int callSite);
// Replaces the clipboard text by the bytes (length 0 empties it).
KVStatus ClipProgramSetText(const char *bytes, size_t length);
// Appends bytes at the end.
KVStatus ClipProgramAppend(const char *bytes, size_t length);
// Appends UTF-16 text (native-order units) up to `count` units or a zero
// unit: unpaired surrogates and values that are no scalar value give U+FFFD,
// noncharacters too while OptReplaceNonchars is on; CR LF, a lone CR,
// U+2028 and U+2029 give one newline each.
void ClipPutUtf16(const uint16_t *units, size_t count);
// Appends RTF converted into the system's markup (b, i and u tags).  Groups
// nested deeper than RTF_MAX_DEPTH are read without recursing, in the style
// of the deepest group tracked, with one warning.
constexpr int RTF_MAX_DEPTH = 256;
KVStatus ClipImportRtf(const char *rtf, size_t length);
// 1 when the clipboard holds text, refilled from the system clipboard first
// when it is empty.
int ClipHasText();
// The length after refilling from the system clipboard.
uint32_t ClipLength();

// ---- copy, cut, paste and their undo ---------------------------------------------------------
// Copies the selection: byte for byte with both flags, else with tags
// dropped (qov tags kept with keepQov, other tags with keepOther; a dropped
// qov tag leaves its value).  KV_NOT_OK for an empty selection.
KVStatus ClipCopy(Twxt *text, int keepQov, int keepOther);
// Moves the selection to the clipboard.  KV_NOT_OK for an empty selection.
KVStatus ClipCut(Twxt *text);
// Replaces the selection by the system clipboard's text.  KV_NOT_OK when
// there is none.
KVStatus ClipPaste(Twxt *text);
// Called by UndoSwap for the clipboard kinds.
KVStatus ClipUndoCut();
KVStatus ClipUndoCopy();
KVStatus ClipUndoPaste();
KVStatus ClipRedo();

// ---- the Clipboard window -----------------------------------------------------------------------
// how: 0 show (the menu), 1 follow a change, 2 find only.
void ClipWindowUpdate(int how);
void ClipWindowShow();
void ClipWindowAtLaunch();
// After a copy or cut from the text: with OptOwnClipboard the window
// follows, unless the text is the window's own.
void ClipWindowRefresh(Twxt *copiedFrom);
// The tick's step: reads the system clipboard only after the shell reported
// a change, and updates the window when the text differs.
void ClipIdle();
Wenjian *ClipWindowFind();
void ClipWindowCheck();
int ClipIsWindow(Wenjian *document);
void ClipForgetWindow();

// Options (flag protocol): take RTF from the system clipboard (default 0);
// replace noncharacters pasted as UTF-16 by U+FFFD (default 1).
int OptClipboardRTF(int op);
int OptReplaceNonchars(int op);

// ---- what the clipboard needs of the documents ------------------------------------------------
// The charsets of RTF's \'hh runs.
enum RtfCharset { RTF_CHARSET_LATIN1, RTF_CHARSET_MAC, RTF_CHARSET_BIG5, RTF_CHARSET_GB };
// Installed by the program at start-up.  A NULL member (the default): no
// \'hh byte decodes (each reads as U+FFFD).  The Clipboard window is a new
// Untitled window (VVNewUntitledWindow, windows/ch_vindo.h).
struct ClipOps {
  // The code point at bytes (n available) in the charset as the document
  // codec reads it, the bytes it took in *length; negative when none
  // decodes.
  long (*decodeChar)(const unsigned char *bytes, size_t n, int *length, RtfCharset charset);
};
void ClipSetOps(const ClipOps &ops);

// Frees the clipboard and forgets the window (the block store ends).
void ClipReset();

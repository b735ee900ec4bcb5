// SPDX-License-Identifier: GPL-3.0-or-later
// Editing commands: what the event dispatch needs of them.
//
// Until the editing commands land, typing replaces the selection without
// undo, and every other command answers KV_NOT_OK so that the key goes on
// to the next handler.
#pragma once

#include <cstdint>

#include "core/ch_err.h"

struct KivaroEvent;
struct Vindo;
struct Wenjian;

// The character replaces the selection at the caret, which then stands
// after it; the text is marked modified and laid out again.
KVStatus EdTypeChar(Wenjian *document, uint32_t c);
// After EdTypeChar into the document: asks the redraw of the rows the
// character changed (the caret among them) and answers KV_OK; KV_NOT_OK when
// that is not known to be all (the window scrolled, the scroll bar's thumb
// or the title changed, markup near the caret, nothing typed), and the
// caller asks for the whole sub-window.
KVStatus EdInvalidateTyped(Wenjian *document);
// Replaces the selection by n bytes (KV_NOT_OK for nothing over nothing).
// Typing (typing 1) into the end of the last typing change of the same text
// widens that change, so one Undo takes the whole run; typing 0 records a
// Replace.  noUndo leaves the undo record alone.
KVStatus EdInsertText(Wenjian *document, const char *bytes, uint32_t n, int typing, int noUndo);
KVStatus EdKey(Vindo *vindo, KivaroEvent *event);
// An input method's provisional text (windows/ch_marked.h) in a window's
// text, laid out and drawn: only a text being edited takes it (KV_NOT_OK).
KVStatus EdSetMarkedText(Wenjian *document, const char *bytes, uint32_t n, uint32_t caret);
// Removes it (nothing when none).
void EdRemoveMarkedText(Wenjian *document);
// What a text does with the line just ended by Return (the game window
// reads it as the player's command): 1 when it acted on the text, which is
// then laid out again.  NULL, the default: nothing more than the newline.
typedef int (*EdReturnHandler)(Wenjian *document);
void EdSetReturnHandler(EdReturnHandler handler);
// Converts the word before the caret of a window (textmodel/ch_convert);
// KV_NOT_OK when nothing converts.
KVStatus EdConvert(Wenjian *document, int how);
KVStatus EdAddTone(Wenjian *document, int tone);
KVStatus EditAddTags(Wenjian *document, uint32_t code);

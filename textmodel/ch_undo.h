// SPDX-License-Identifier: GPL-3.0-or-later
// Undo: one level for the whole program, the last change to one text.
//
// The record names the text changed (the target), range 0 (where the new
// bytes stand in it), range 1 (the selection to restore) and the saved bytes
// that range 0 replaced.  Undoing exchanges range 0 with the saved bytes, so
// the same record then describes the redo: the kind is negated each time.
// Cut, paste and the four copies are undone and redone by the clipboard,
// which installs its operations (UndoSetHooks).
//
// The target is not owned: freeing a text forgets a record that names it,
// so a new text made at the same address never receives the saved bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"

struct Twxt;

// Kinds; a negative kind has been undone and can be redone.
enum UndoKindCode {
  UNDO_NONE = 0,
  UNDO_TYPING = 1,
  UNDO_CUT = 2,
  UNDO_PASTE = 3,
  UNDO_COPY_PLAIN = 4,   // no tags kept
  UNDO_COPY_OTHER = 5,   // tags other than qov kept
  UNDO_COPY_QOV = 6,     // only qov tags kept
  UNDO_COPY_ALL = 7,     // everything kept
  UNDO_DELETE = 8,
  UNDO_REPLACE = 9,
  UNDO_CONVERT = 10,
  UNDO_COLORIZE = 12,
  UNDO_BOLD = 13,
  UNDO_UNDERLINE = 14,
  UNDO_QUOTE = 15,
  UNDO_TAB_SHIFT = 16,
  UNDO_PINYIN = 17,
  UNDO_TRANSFORM = 21
};
constexpr int UNDO_KINDS = 21;
constexpr int UNDO_NO_TEXT_SITE = 25000;  // SorryDiskFull code when the saved text cannot be made

void UndoSetKind(int kind, Twxt *target);
// Typing at `at` widens the typing record of the text (one Undo takes the
// run) unless the run was ended: an input method's committed phrase is a
// change of its own, undone whole and alone.  The next record begins anew.
bool UndoTypingContinues(const Twxt *text, uint32_t at);
void UndoEndTyping();
void UndoSetRange(int which, uint32_t start, uint32_t end);
// Range 0 or 1 into *start, *end (either may be NULL); answers the kind.
int UndoGetRange(int which, uint32_t *start, uint32_t *end);
int UndoKind();
Twxt *UndoTarget();
// The saved text, made on first use; NULL after SorryDiskFull(25000).
Twxt *UndoText();
void UndoClearText();
// Copies n bytes of the text from position into the saved text: how 0
// replaces it, 1 appends, 2 puts them in front, any other value inserts at
// the saved text's cursor.  KV_NOT_OK when the saved text cannot be made or
// the bytes cannot be read.
KVStatus UndoSave(Twxt *text, int how, uint32_t position, uint32_t n);
// Forgets the record when it belongs to the text (empties the saved text,
// kind 0, no target); else nothing.
void UndoForget(Twxt *text);
// "Undo " or "Redo " (negative kind) and the kind's name, bounded by size;
// answers the kind.
int UndoMenuText(char *buffer, size_t size);
// Undoes or redoes the change in the text: KV_NOT_OK with nothing recorded
// or for another text.  A read that fails part-way is reported as "Undo
// Swap" and the record is forgotten (its bytes are half exchanged).
KVStatus UndoSwap(Twxt *text);

// What the layers above do for undo, installed at start-up.  The clipboard
// undoes and redoes its own kinds (cut, paste, the copies): without its
// operations those kinds answer KV_NOT_OK and stay as they are.  Find drops
// its remembered matches when a replace is swapped (replaceSwapped; nothing
// without it).
struct UndoHooks {
  KVStatus (*clipUndoCut)();
  KVStatus (*clipUndoCopy)();
  KVStatus (*clipUndoPaste)();
  KVStatus (*clipRedo)();
  void (*replaceSwapped)();
};
void UndoSetHooks(const UndoHooks &hooks);

// Called by TwxtFree: a record naming the freed text is forgotten.
void UndoTextFreed(Twxt *text);
// Frees the saved text and clears the record (the block store ends).
void UndoReset();

// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodel/ch_undo.h"

#include <algorithm>
#include <vector>

#include "core/ch_str.h"
#include "textmodel/ch_twxt.h"

namespace {

// Keeps a single record of the last change to one text and turns it round on request. The code
// that makes a change fills the record with UndoSetKind, UndoSetRange and UndoSave. UndoSwap then
// trades the bytes and selections between the target and the record and negates the kind, so a
// second call goes back the other way. Clipboard kinds are instead handed to the installed hooks.
// All the functions share the one static record, and the target in it is matched by address alone.
struct UndoRecord {
  uint32_t starts[2];
  uint32_t ends[2];
  int32_t kind;
  Twxt *target;  // not owned
  Twxt *saved;   // owned, made on first use
  bool typingEnded;  // the next typed character starts a record of its own
};

UndoRecord undo = {};
UndoHooks hooks = {};

// Indexed by the kind without its sign. The empty entries hold the places of codes that have no
// menu name, so the position of each name must stay equal to its UndoKindCode.
const char *const KIND_NAMES[UNDO_KINDS + 1] = {
    "",        "Typing",  "Cut",      "Paste",     "Copy",        "Copy",       "Copy", "Copy",
    "Delete",  "Replace", "Convert",  "",          "Colorize",    "Bold",       "Underline",
    "Curly Quote", "Tab Shift", "Pinyin", "", "", "", "Transform"};

bool IsClipboardKind(int kind) { return kind >= UNDO_CUT && kind <= UNDO_COPY_ALL; }

// Exchanges range 0 of the target with the saved bytes in place.
KVStatus ExchangeBytes(Twxt *target, Twxt *saved, uint32_t start, uint32_t rangeLength) {
  uint32_t savedLength = TwxtLength(saved);
  // With 3 saved bytes and a range of 5, the first 3 are traded in place, then the 2 left over
  // move to the end of the saved text and are deleted from the target. The saved text ends with 5
  // bytes and the range with 3.
  uint32_t common = std::min(savedLength, rangeLength);
  // The bytes both have are exchanged a piece at a time.
  constexpr uint32_t kPiece = 1u << 16;
  // One byte more than a piece, because TwxtCopyOut adds a zero byte and writes nothing when the
  // buffer has no room for it.
  std::vector<char> mine(std::min(common, kPiece) + 1), theirs(mine.size());
  for (uint32_t i = 0; i < common;) {
    uint32_t m = std::min(common - i, kPiece);
    // Both pieces are read before either is overwritten. Reading moves the cursor past the piece,
    // so each text is sought again before its replace; the replaced length is equal, so later
    // offsets stay true.
    if (TwxtSeek(target, start + i) != KV_OK || TwxtCopyOut(target, mine.data(), m, mine.size()) != m ||
        TwxtSeek(saved, i) != KV_OK || TwxtCopyOut(saved, theirs.data(), m, theirs.size()) != m ||
        TwxtSeek(target, start + i) != KV_OK || TwxtReplace(target, theirs.data(), m, m) != KV_OK ||
        TwxtSeek(saved, i) != KV_OK || TwxtReplace(saved, mine.data(), m, m) != KV_OK)
      return KV_NOT_OK;
    i += m;
  }
  if (savedLength > rangeLength) {
    uint32_t more = savedLength - rangeLength;
    // TwxtCopyFrom leaves the saved text's cursor behind the bytes it read, so the cursor goes
    // back to common before they are deleted.
    if (TwxtSeek(saved, common) != KV_OK || TwxtSeek(target, start + common) != KV_OK ||
        TwxtCopyFrom(target, saved, more) != KV_OK || TwxtSeek(saved, common) != KV_OK ||
        TwxtDelete(saved, more) != KV_OK)
      return KV_NOT_OK;
  } else if (rangeLength > savedLength) {
    uint32_t more = rangeLength - savedLength;
    if (TwxtSeek(target, start + common) != KV_OK || TwxtSeek(saved, common) != KV_OK ||
        TwxtCopyFrom(saved, target, more) != KV_OK ||
        TwxtSeek(target, start + common) != KV_OK || TwxtDelete(target, more) != KV_OK)
      return KV_NOT_OK;
  }
  return KV_OK;
}

}  // namespace

// Starts a record but leaves the ranges and saved bytes alone; the caller sets those separately.
void UndoSetKind(int kind, Twxt *target) {
  undo.kind = kind;
  undo.target = target;
  undo.typingEnded = false;
}

void UndoEndTyping() { undo.typingEnded = true; }

// A record with range 0 at 10..13 is continued only by typing at 13. After an undo the kind is
// -UNDO_TYPING, so new typing does not widen an undone record.
bool UndoTypingContinues(const Twxt *text, uint32_t at) {
  return undo.kind == UNDO_TYPING && undo.target == text && !undo.typingEnded &&
         undo.ends[0] == at;
}

void UndoSetRange(int which, uint32_t start, uint32_t end) {
  if (which != 0 && which != 1) return;
  undo.starts[which] = start;
  undo.ends[which] = end;
}

int UndoGetRange(int which, uint32_t *start, uint32_t *end) {
  if (which == 0 || which == 1) {
    if (start) *start = undo.starts[which];
    if (end) *end = undo.ends[which];
  }
  return undo.kind;
}

int UndoKind() { return undo.kind; }
Twxt *UndoTarget() { return undo.target; }

Twxt *UndoText() {
  if (!undo.saved) {
    undo.saved = TwxtNew();
    if (!undo.saved) SorryDiskFull(UNDO_NO_TEXT_SITE);
  }
  return undo.saved;
}

void UndoClearText() {
  if (undo.saved) TwxtWipe(undo.saved);
}

// Besides filling the saved text, this leaves the source's cursor behind the bytes read. With how
// 0 the old saved bytes are already gone if the seek then fails.
KVStatus UndoSave(Twxt *text, int how, uint32_t position, uint32_t n) {
  Twxt *saved = UndoText();
  if (!saved || !text) return KV_NOT_OK;
  switch (how) {
    case 0:
      TwxtWipe(saved);
      break;
    case 1:
      TwxtSeekEnd(saved);
      break;
    case 2:
      TwxtRewind(saved);
      break;
    default:
      break;
  }
  if (TwxtSeek(text, position) != KV_OK) return KV_NOT_OK;
  // An early end of the source (KV_ERR_EOF) becomes KV_NOT_OK; chunks copied before it stay in the
  // saved text.
  return TwxtCopyFrom(saved, text, n) == KV_OK ? KV_OK : KV_NOT_OK;
}

// The saved text is emptied but kept for the next record; only UndoReset frees it.
void UndoForget(Twxt *text) {
  if (!text || undo.target != text) return;
  UndoClearText();
  undo.kind = UNDO_NONE;
  undo.target = nullptr;
}

void UndoTextFreed(Twxt *text) {
  if (text && text == undo.target) UndoForget(text);
}

int UndoMenuText(char *buffer, size_t size) {
  if (!buffer || size == 0) return undo.kind;
  StrLCopy(buffer, undo.kind < 0 ? "Redo " : "Undo ", size);
  int kind = undo.kind < 0 ? -undo.kind : undo.kind;
  if (kind >= 1 && kind <= UNDO_KINDS) StrLCat(buffer, KIND_NAMES[kind], size);
  return undo.kind;
}

KVStatus UndoSwap(Twxt *text) {
  if (undo.kind == UNDO_NONE || !text || text != undo.target) return KV_NOT_OK;
  int kind = undo.kind;
  if (IsClipboardKind(-kind))  // records a change of its own
    return hooks.clipRedo ? hooks.clipRedo() : KV_NOT_OK;
  if (IsClipboardKind(kind)) {
    KVStatus (*clipUndo)() = kind == UNDO_CUT     ? hooks.clipUndoCut
                             : kind == UNDO_PASTE ? hooks.clipUndoPaste
                                                  : hooks.clipUndoCopy;
    if (!clipUndo) return KV_NOT_OK;
    KVStatus status = clipUndo();
    // Negated only if the hook left the kind as it was; a record the hook made itself keeps its
    // own kind.
    if (undo.kind == kind) undo.kind = -kind;
    return status;
  }
  Twxt *saved = UndoText();
  if (!saved) return KV_NOT_OK;
  // Taken before the exchange, since afterwards the saved text holds the bytes that stood in the
  // range.
  uint32_t savedLength = TwxtLength(saved);
  uint32_t start = undo.starts[0];
  uint32_t rangeLength = undo.ends[0] > start ? undo.ends[0] - start : 0;
  // The start is checked first so that the subtraction cannot wrap, and start + rangeLength, which
  // could overflow, is never formed.
  if (start > TwxtLength(text) || rangeLength > TwxtLength(text) - start ||
      ExchangeBytes(text, saved, start, rangeLength) != KV_OK) {
    // Half the bytes may be exchanged: negating the kind would make the next
    // swap exchange the wrong bytes, so the record is dropped.
    SorryDatabaseFileError("Undo Swap");
    UndoForget(text);
    return KV_NOT_OK;
  }
  // The range now covers the bytes just put in: start 10 with 3 saved bytes gives 10..13, which
  // the next swap takes out again.
  undo.ends[0] = start + savedLength;
  uint32_t before0 = 0, before1 = 0;
  // The current selection trades places with range 1, so the next swap restores the one in force
  // before this call.
  TwxtGetSel(text, &before0, &before1);
  TwxtSetSel(text, undo.starts[1], undo.ends[1]);
  undo.starts[1] = before0;
  undo.ends[1] = before1;
  // The hook runs while the kind still has its old sign; the text and both ranges are already
  // exchanged.
  if ((kind == UNDO_REPLACE || kind == -UNDO_REPLACE) && hooks.replaceSwapped) hooks.replaceSwapped();
  undo.kind = -kind;
  return KV_OK;
}

void UndoSetHooks(const UndoHooks &installed) { hooks = installed; }

void UndoReset() {
  // Freed before the record is cleared, as the record holds the only pointer kept here. The
  // installed hooks remain.
  TwxtFree(undo.saved);
  undo = UndoRecord{};
}

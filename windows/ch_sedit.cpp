// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_sedit.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "core/ch_opt.h"
#include "core/ch_utf8.h"
#include "dict/ch_pinyin.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_undo.h"
#include "windows/ch_caret.h"
#include "windows/ch_chooser.h"
#include "windows/ch_clip.h"
#include "windows/ch_convert.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"
#include "windows/ch_event.h"
#include "windows/ch_find.h"
#include "windows/ch_font.h"
#include "windows/ch_keys.h"
#include "windows/ch_marked.h"
#include "windows/ch_show.h"

namespace {

// One flag for the whole program, not one per field; SEFieldActive below is what reads and changes
// it.
int fieldActive = 0;

// Reports a bad field as well as rejecting it, while the functions that test KV_VALID themselves
// return silently. The number each caller passes is a fixed tag for the report and does not follow
// the source lines.
bool Valid(SeditField *f, int line) {
  if (KV_VALID(f)) return true;
  SorryInvalidStruct("ch_sedit", line);
  return false;
}

// Only signals the refusal, so callers must leave the text as it was, or put it back, themselves.
void Refuse() {
  if (OptQuiet(OPT_QUERY)) return;
  OsBeep();
}

// The whole text (at most SEDIT_BUFSIZE - 1 bytes).
std::string Text(SeditField *f) {
  char buffer[SEDIT_BUFSIZE];
  SEGetText(f, buffer, sizeof buffer);
  return buffer;
}

// Replaces the bytes but neither places the selection nor touches the undo record; callers do
// both, since old offsets mean nothing in the new text.
void SetWhole(SeditField *f, const std::string &text) {
  TwxtWipe(f->twxt);
  if (!text.empty()) TwxtInsert(f->twxt, text.data(), static_cast<uint32_t>(text.size()));
}

uint32_t Caret(SeditField *f) {
  uint32_t start, end;
  TwxtGetSel(f->twxt, &start, &end);
  return TwxtFlag(f->twxt, OPT_QUERY) ? start : end;
}

void Collapse(SeditField *f, uint32_t at) { TwxtSetSel(f->twxt, at, at); }

// The display character boundary before / after a byte offset, from the
// last layout.
uint32_t BoundaryBefore(SeditField *f, uint32_t pos) {
  // The offsets ascend and entry count closes the last character, hence the <= in the loop. With
  // offsets 0, 1, 4 a position of 4 gives 1, and a position of 0 stays 0.
  uint32_t best = 0;
  for (int i = 0; i <= f->count && f->offsets[i] < pos; i++) best = f->offsets[i];
  return best;
}
// With offsets 0, 1, 4 a position of 1 gives 4; from the end no entry is larger and the text's
// length is returned.
uint32_t BoundaryAfter(SeditField *f, uint32_t pos) {
  for (int i = 0; i <= f->count; i++) {
    if (f->offsets[i] > pos) return f->offsets[i];
  }
  return TwxtLength(f->twxt);
}

// The display character at or after a byte offset, from the last layout
// (count: the end).
int IndexAt(SeditField *f, uint32_t offset) {
  // An offset inside a character resolves to the boundary after it: with offsets 0, 1, 4 an offset
  // of 2 gives index 2.
  for (int i = 0; i <= f->count; i++)
    if (f->offsets[i] >= offset) return i;
  return f->count;
}

// Lays the text out at once instead of waiting for the redraw, because SEIndexAtX and the boundary
// helpers read offsets and xs as the last layout left them.
void Changed(SeditField *f) {
  SEDrawText(f, 0);
  DialogRedraw();
}

double TextWidth(SeditField *f) { return f->count ? f->xs[f->count] - f->xs[0] : 0; }

}  // namespace

// ---- life ------------------------------------------------------------------------------------

SeditField *SENew(Disco *disco, const char *text, int maxLength, double width) {
  // Nothing here sets cvt, converting or findField, yet SEFree tests cvt, so the block has to come
  // zeroed from MemAlloc.
  SeditField *f = static_cast<SeditField *>(MemAlloc(sizeof(SeditField)));
  if (!f) {
    SorryNoMemory(2600);
    return nullptr;
  }
  // Must be set before the calls below: SESetText and SEFree both reject a field without the
  // magic.
  f->magic = KV_MAGIC;
  f->disco = disco;
  f->width = width;
  f->twxt = TwxtNew();
  if (!f->twxt || SESetText(f, text ? text : "", maxLength) != KV_OK) {
    SEFree(f);
    return nullptr;
  }
  MenusSetEditField(f->twxt);
  MenusForEditField(1);
  return f;
}

KVStatus SESetText(SeditField *field, const char *text, int maxLength) {
  if (!Valid(field, 454)) return KV_NOT_OK;
  // The limit counts the terminator, so a maxLength of 10 takes 9 bytes. A negative value becomes
  // 0, which refuses even an empty text.
  int limit = std::clamp(maxLength, 0, static_cast<int>(SEDIT_BUFSIZE));
  size_t length = text ? strlen(text) : 0;
  if (length >= static_cast<size_t>(limit)) return KV_NOT_OK;
  field->maxLength = static_cast<uint16_t>(limit);
  // A change recorded in the old text would land in the new one.
  UndoForget(field->twxt);
  SetWhole(field, text ? text : "");
  // With everything selected, the first character typed replaces the old text.
  TwxtSetSel(field->twxt, 0, static_cast<uint32_t>(length));
  SEDrawText(field, 0);
  return KV_OK;
}

void SEFree(SeditField *field) {
  if (!Valid(field, 234)) return;
  if (field->cvt) {
    // The chooser must not call back into a freed field.
    if (CvtClientIs(field)) {
      // The client is dropped before the chooser is closed, so that closing it finds this field no
      // longer registered.
      CvtClearClient();
      ChooserFreeOpen();
    }
    MemFree(field->cvt);
    field->cvt = nullptr;
  }
  TwxtFree(field->twxt);
  // Overwritten before the block is released, so that a KV_VALID test on an old pointer has a mark
  // to fail on.
  field->magic = KV_MAGIC_FREED;
  MemFree(field);
}

void SEActivate(SeditField *field) {
  if (!Valid(field, 257)) return;
  MenusSetEditField(field->twxt);
}

void SESetPosition(SeditField *field, double left, double top) {
  if (!Valid(field, 603)) return;
  field->left = left;
  field->top = top;
}

// Makes ChooseRecent read a leading "re=" in an entry as the regular-expression switch; elsewhere
// those three characters stay part of the text.
void SEMarkFindField(SeditField *field) {
  if (KV_VALID(field)) field->findField = 1;
}

// ---- layout and drawing ---------------------------------------------------------------------

void SEDrawText(SeditField *field, int draw) {
  // Measuring and drawing share one path, so the boundaries that the caret and mouse use match
  // what is on screen. Without a Disco the function returns and the previous offsets and xs stay
  // in place.
  if (!KV_VALID(field) || !field->disco) return;
  Disco *d = field->disco;
  std::string text = Text(field);
  // The Disco is shared with the rest of the dialog: its text edges and space width are borrowed
  // for this one line and put back at the end.
  int savedLeft = d->textLeftX, savedRight = d->textRightX;
  DiscoSetTextX(d, field->left, field->left + field->width);
  uint32_t start, end;
  TwxtGetSel(field->twxt, &start, &end);
  MarkupSel sel = {start, end};
  int savedSpace = d->spaceWidth;
  DiscoSetSpaceWidth(d, 0);
  int count;
  if (draw) {
    DiscoMoveTo(d, field->left, field->top);
    // The margin in front of the text shows the selection's colour when the
    // selection starts there.
    KVColorPair *colors = d->colors;
    if (start == 0 && end > 0) DiscoSetColors(d, ColorGetHighlight());
    DiscoAdvance(d, SEDIT_MARGIN);
    DiscoSetColors(d, colors);
    count = HitTestParsedString(d, text.c_str(), &sel, field->offsets, field->xs);
    // An input method's provisional text, underlined.
    MarkupSel marked = {0, 0};
    TwxtGetMark(field->twxt, &marked.start, &marked.end);
    UnderlineCells(d, field->offsets, field->xs, count, &marked, field->top);
  } else {
    // The same starting x as in the drawing branch, which gets there by advancing over the margin;
    // a difference would shift every boundary between measuring and drawing.
    DiscoMoveTo(d, field->left + SEDIT_MARGIN, field->top);
    count = HitTestParsedField(d, text.c_str(), &sel, field->offsets, field->xs);
  }
  field->count = static_cast<uint16_t>(count);
  DiscoSetSpaceWidth(d, savedSpace);
  // Called for its side effect of moving the pen to the caret. It searches the offsets up to
  // field->count, so the count has to be stored first.
  SECaretIndex(field);
  d->textLeftX = savedLeft;
  d->textRightX = savedRight;
}

void SEDraw(SeditField *field) {
  if (!Valid(field, 151)) return;
  SEDrawText(field, 1);
  // A selection is shown by its colours alone; the caret appears only when nothing is selected.
  if (SESelLength(field) == 0) {
    SECaretIndex(field);
    CaretDraw(field->disco);
  }
}

void SEDrawNoSelection(SeditField *field) {
  if (!Valid(field, 169)) return;
  uint32_t start, end;
  TwxtGetSel(field->twxt, &start, &end);
  // The direction is saved apart from the range and set again after the range is restored;
  // otherwise the caret of a reversed selection would jump from its start to its end.
  int flags = TwxtFlag(field->twxt, OPT_QUERY);
  TwxtSetSel(field->twxt, end, end);
  SEDrawText(field, 1);
  TwxtSetSel(field->twxt, start, end);
  if (flags) TwxtFlag(field->twxt, OPT_SET);
}

// ---- editing ------------------------------------------------------------------------------------

namespace {

// Tests the byte limit, then the width, then saves the replaced bytes for undo, and only then
// changes the text, so a refusal at any stage leaves the text untouched.
void Insert(SeditField *f, uint32_t key) {
  char bytes[5];
  int n = Utf8EncodeZ(key, bytes);
  if (n <= 0) return;
  uint32_t start, end;
  uint32_t selected = TwxtGetSel(f->twxt, &start, &end);
  uint32_t length = TwxtLength(f->twxt);
  // Selected bytes are subtracted because the key replaces them. With maxLength 10 and no
  // selection, a one-byte key is refused once the text holds 8 bytes, since 8 + 1 reaches 9.
  if (length + n - selected >= static_cast<uint32_t>(f->maxLength) - 1u) {
    Refuse();
    return;
  }
  // A character that will stand alone in the field skips the width test. Otherwise the whole
  // present text is measured, a partial selection included, and the new character's advance is
  // added.
  bool allSelected = length == 0 || (start == 0 && end == length);
  if (!allSelected) {
    SEDrawText(f, 0);
    if (TextWidth(f) + FontDrawCharPlain(f->disco, key) >= f->width - SEDIT_MARGIN) {
      Refuse();
      return;
    }
  }
  // If the replaced bytes can't be saved, the edit is given up rather than made without a way
  // back.
  if (selected && UndoSave(f->twxt, 0, start, selected) != KV_OK) {
    UndoForget(f->twxt);
    return;
  }
  TwxtSeek(f->twxt, start);
  if (TwxtReplace(f->twxt, bytes, selected, static_cast<uint32_t>(n)) != KV_OK) {
    UndoForget(f->twxt);
    return;
  }
  uint32_t caret = start + static_cast<uint32_t>(n);
  uint32_t changedStart = 0;
  UndoGetRange(0, &changedStart, nullptr);
  // Typing that carries on where the record ends only lengthens its range 0, so one undo takes
  // back the whole run: "abc" typed from 0 grows it from 0..1 to 0..3.
  if (!selected && UndoTypingContinues(f->twxt, end)) {
    UndoSetRange(0, changedStart, caret);
  } else {
    // With no selection nothing was saved above, so bytes left from an earlier change must go or
    // undo would insert them here.
    if (!selected) UndoClearText();
    UndoSetKind(UNDO_TYPING, f->twxt);
    // Range 1 is the selection to bring back on undo; range 0 is where the new bytes now stand.
    UndoSetRange(1, start, end);
    UndoSetRange(0, start, caret);
  }
  Collapse(f, caret);
  Changed(f);
}

// The display character after (forward) or before the caret goes.
void DeleteChar(SeditField *f, bool forward) {
  if (SESelLength(f)) {
    SEDeleteSelection(f);
    return;
  }
  // The boundary helpers read the last layout, so it has to match the text before the character's
  // extent is looked up.
  SEDrawText(f, 0);
  uint32_t caret = Caret(f);
  uint32_t from = forward ? caret : BoundaryBefore(f, caret);
  uint32_t to = forward ? BoundaryAfter(f, caret) : caret;
  // At the end the key points to, there is nothing to delete; the key is ignored without a beep.
  if (forward ? caret >= TwxtLength(f->twxt) : caret == 0) return;
  // A run of deletions at one place is one change: forward deletes append
  // to the saved bytes, backspaces put them in front.
  uint32_t changedStart = 0;
  UndoGetRange(0, &changedStart, nullptr);
  // Each deletion leaves range 0 at the caret, so a matching start means the caret is still there.
  // Backspacing "c" and then "b" out of "abc" saves "c" at 2, then puts "b" in front at 1.
  if (UndoKind() == UNDO_DELETE && UndoTarget() == f->twxt && changedStart == caret) {
    if (UndoSave(f->twxt, forward ? 1 : 2, from, to - from) != KV_OK) return;
  } else {
    if (UndoSave(f->twxt, 0, from, to - from) != KV_OK) return;
    // Set only when a run begins, so that undo returns the caret to where the first deletion found
    // it.
    UndoSetRange(1, caret, caret);
  }
  SEDeleteRange(f, from, to - from);
}

void MoveBy(SeditField *f, bool right, int shift) {
  SEDrawText(f, 0);
  SelRange range;
  uint32_t active = SelBegin(&range, f->twxt, shift);
  uint32_t length = TwxtLength(f->twxt);
  // Without Shift an arrow key first drops the selection to its edge on that side: from 2..5,
  // right goes to 5 and left to 2, with no further step.
  if (!shift && range.start != range.end) {
    if (right) SelMoveForward(&range, range.end);
    else SelMoveBack(&range, range.start);
  } else if (right) {
    SelMoveForward(&range, active >= length ? length : BoundaryAfter(f, active));
  } else {
    SelMoveBack(&range, active == 0 ? 0 : BoundaryBefore(f, active));
  }
  Changed(f);
}

// Simple Form changes what the open windows show (lists, entries, the
// toolbar): switched from the field as from a document window.
int SimpleFormShown(int op) {
  ShowSetSimpleForm(op);
  // The returned state gives this the int(int) shape that SetOption calls through.
  return OptSimpleForm(OPT_QUERY);
}

// The three codes from base mean toggle, set and clear, in that order: 430 toggles, 431 sets, 432
// clears. There is no range check here; callers test the code first.
void SetOption(int (*option)(int), uint32_t code, uint32_t base) {
  static const int ops[3] = {OPT_TOGGLE, OPT_SET, OPT_CLEAR};
  option(ops[code - base]);
}

// The menu counts entries from 0 and RecentSearchGet is asked from 1. A null entry changes
// nothing.
void ChooseRecent(SeditField *f, int n) {
  const char *entry = RecentSearchGet(n + 1);
  if (!entry) return;
  if (f->findField) {
    // In a find field the entry decides the option both ways: "re=" turns it on and is cut off,
    // and an entry without it turns the option off.
    bool regex = strncmp(entry, "re=", 3) == 0;
    OptSearchIsRegex(regex ? OPT_SET : OPT_CLEAR);
    if (regex) entry += 3;
    DialogInvalidate();
  }
  // SESetText also stores the limit it is given, so the field's maxLength is SEDIT_BUFSIZE from
  // here on.
  if (SESetText(f, entry, SEDIT_BUFSIZE) != KV_OK) return;
  // SESetText leaves the text selected; going to the end drops that, so further typing adds to the
  // entry instead of replacing it.
  SEMoveEnd(f, 0);
}

}  // namespace

void SEKey(SeditField *field, uint32_t key, int shift) {
  if (!Valid(field, 320)) return;
  // Characters are tested before commands, so command codes must lie outside these ranges or they
  // would be typed. 127 to 0x9F, the delete and C1 control codes, are not inserted.
  if (key == KV_KEY_TAB || (key >= 32 && key <= 126) || (key >= 0xA0 && key <= 0x10FFFF)) {
    Insert(field, key);
    return;
  }
  switch (key) {
    case KV_KEY_BACKSPACE: SEBackspace(field); return;
    case KV_KEY_DELETE: DeleteChar(field, true); return;
    case KV_CMD_UNDO: SEUndo(field); return;
    case KV_CMD_CUT: SECut(field); return;
    case KV_CMD_COPY: SECopy(field); return;
    case KV_CMD_PASTE: SEPaste(field); return;
    case KV_CMD_CONVERT: SEConvert(field, 0); return;
    case KV_CMD_CONVERT_SYLLABLE: SEConvert(field, 1); return;
    case KV_CMD_SELECT_ALL:
      TwxtSetSel(field->twxt, 0, TwxtLength(field->twxt));
      Changed(field);
      return;
    case KV_CMD_LEFT: MoveBy(field, false, shift); return;
    case KV_CMD_RIGHT: MoveBy(field, true, shift); return;
    // There is only one line, so up and down act as Home and End.
    case KV_CMD_UP:
    case KV_CMD_COMMAND_UP:
    case KV_CMD_HOME: SEMoveLeft(field, shift); return;
    case KV_CMD_DOWN:
    case KV_CMD_COMMAND_DOWN:
    case KV_CMD_END: SEMoveEnd(field, shift); return;
    default: break;
  }
  if (key >= KV_CMD_TONE_0 && key <= KV_CMD_TONE_4) {
    SEAddTone(field, static_cast<int>(key - KV_CMD_TONE_0));
  } else if (key >= KVCmd(400) && key <= KVCmd(402)) {
    SetOption(SimpleFormShown, key, KVCmd(400));
  } else if (key >= KVCmd(430) && key <= KVCmd(432)) {
    SetOption(OptSpecialConvert, key, KVCmd(430));
  } else if (key >= KVCmd(440) && key <= KVCmd(442)) {
    SetOption(OptToneMark, key, KVCmd(440));
  }
}

void SEMenuCommand(KivaroEvent *event, SeditField *field, uint16_t command) {
  (void)event;
  if (!Valid(field, 546)) return;
  // The low byte selects the command and the high byte carries an argument for 99: 0x0263 is
  // command 0x63 = 99 with entry number 2.
  switch (command & 0xFF) {
    case 10: SEUndo(field); break;
    case 12: SECopy(field); break;
    case 13: SEPaste(field); break;
    case 14: SEBackspace(field); break;
    case 15: SEKey(field, KV_CMD_SELECT_ALL, 0); break;
    case 74: SimpleFormShown(OPT_TOGGLE); break;
    case 77: OptSpecialConvert(OPT_TOGGLE); break;
    case 78: OptToneMark(OPT_TOGGLE); break;
    case 99: ChooseRecent(field, command >> 8); break;
    case 105: SECut(field); break;
    default: break;
  }
}

namespace {

// The stretch (the selection, else the whole text) copied into a new buffer.
KVStatus SECvtPrep(SeditField *f) {
  SECvtBuffer *b = static_cast<SECvtBuffer *>(MemAlloc(sizeof(SECvtBuffer)));
  if (!b) {
    SorryNoMemory(2610);
    return KV_ERR_MEM_FULL;
  }
  std::string text = Text(f);
  uint32_t start, end;
  // For a selection 2..5 the stretch starts at 2 with length 3 and caret 0. For the whole text it
  // starts at 0, so the field's caret serves as the stretch's caret unchanged.
  if (TwxtGetSel(f->twxt, &start, &end) > 0) {
    b->start = start;
    b->length = end - start;
    b->caretOffset = 0;
  } else {
    b->start = 0;
    b->length = text.size();
    b->caretOffset = Caret(f);
  }
  // Keeps the stretch and its terminator inside b->text before the copy.
  if (b->length >= SEDIT_BUFSIZE) {
    ReportErrorText("SECvtPrep SEDIT_BUFSIZE");
    MemFree(b);
    return KV_NOT_OK;
  }
  memcpy(b->text, text.data() + b->start, b->length);
  b->text[b->length] = 0;
  // Kept apart from length, which Convert changes as it rewrites the buffer; this one still tells
  // how many field bytes to replace.
  b->copiedLength = b->length;
  f->cvt = b;
  return KV_OK;
}

// Writes a changed stretch over the field bytes it stands for.
void SECvtApply(SeditField *f) {
  SECvtBuffer *b = f->cvt;
  if (!b || !b->changed) return;
  std::string text = Text(f);
  // If a 5-byte "nihao" becomes two 3-byte characters, 5 field bytes are replaced by 6.
  // copiedLength then turns 6, so the next preview overwrites exactly what this one wrote.
  text.replace(b->start, b->copiedLength, b->text, b->length);
  SetWhole(f, text);
  Collapse(f, b->start + static_cast<uint32_t>(b->caretOffset));
  b->copiedLength = b->length;
  b->changed = 0;
  Changed(f);
}

// The Convert's undo record covers what it wrote (ok), else it is dropped.
void SECvtFinish(SeditField *f, bool ok) {
  // converting is still 0 when SEConvert stops before making its undo record; the earlier record
  // is then left alone.
  if (f->converting == 1 && f->cvt) {
    // Another change may have taken over the undo record while the chooser was open, so it is
    // extended only if it is still the Convert's and for this text.
    if (ok && UndoKind() == UNDO_CONVERT && UndoTarget() == f->twxt)
      UndoSetRange(0, f->cvt->start, f->cvt->start + static_cast<uint32_t>(f->cvt->length));
    else
      UndoForget(f->twxt);
  }
  MemFree(f->cvt);
  f->cvt = nullptr;
  f->converting = 0;
  SEDrawText(f, 0);
}

}  // namespace

int SECvtCallback(void *client, int result) {
  SeditField *f = static_cast<SeditField *>(client);
  // Once SECvtFinish has released the buffer, a further call finds cvt null and just hands the
  // result back.
  if (!KV_VALID(f) || !f->cvt) return result;
  if (f->converting) SECvtApply(f);
  // CHOOSER_OPEN means more previews may come, so the buffer stays; any other result ends the
  // Convert, with 0 meaning it failed.
  if (result != CHOOSER_OPEN) SECvtFinish(f, result != 0);
  return result;
}

KVStatus SEConvert(SeditField *field, int single) {
  if (!Valid(field, 492)) return KV_NOT_OK;
  // A chooser still open for this field is settled first (its preview kept).
  if (field->cvt) {
    if (CvtClientIs(field)) ChooserHandleEvent(nullptr, 0);
    // Settling the chooser may already have run SECvtFinish through the callback, so cvt is looked
    // at again.
    if (field->cvt) SECvtFinish(field, true);
  }
  KVStatus s = SECvtPrep(field);
  if (s != KV_OK) return s;
  SECvtBuffer *b = field->cvt;
  // The whole field stays within its limit, terminator included.
  uint64_t rest = TwxtLength(field->twxt) - b->copiedLength;
  // With maxLength 20, 12 bytes in the field and 5 of them in the stretch, 7 lie outside and 13
  // remain for the stretch and its terminator.
  uint64_t capacity = field->maxLength > rest ? field->maxLength - rest : 0;
  if (capacity <= b->length) {
    SECvtFinish(field, false);
    return KV_NOT_OK;
  }
  // Undone, the stretch comes back as it was typed, with its selection.
  uint32_t selStart = 0, selEnd = 0;
  TwxtGetSel(field->twxt, &selStart, &selEnd);
  // Saved before Convert runs, since the first preview may overwrite these bytes in the field.
  if (UndoSave(field->twxt, 0, b->start, static_cast<uint32_t>(b->length)) == KV_OK) {
    UndoSetKind(UNDO_CONVERT, field->twxt);
    UndoSetRange(1, selStart, selEnd);
  } else {
    // The conversion goes on without undo, but the old record must go because its offsets would no
    // longer fit the text.
    UndoForget(field->twxt);
  }
  // Set before the call because SECvtCallback writes previews into the field only while this is
  // nonzero.
  field->converting = 1;
  int result = CvtConvert(b->text, &b->length, &b->caretOffset, std::min<uint64_t>(capacity, SEDIT_BUFSIZE),
                          &b->changed, SECvtCallback, field, single);
  // Works through field->cvt rather than b, so it does nothing if the callback has already
  // finished the Convert and freed the buffer.
  SECvtApply(field);
  if (result == CHOOSER_OPEN) return KV_OK;
  SECvtFinish(field, result != 0);
  return result ? KV_OK : KV_NOT_OK;
}

KVStatus SEAddTone(SeditField *field, int tone) {
  if (!Valid(field, 491)) return KV_NOT_OK;
  char text[SEDIT_BUFSIZE];
  SEGetText(field, text, sizeof text);
  int caret = static_cast<int>(Caret(field));
  // The tone is worked into a copy, with maxLength - 1 as the longest result, so a failure leaves
  // the field and its undo record as they were.
  KVStatus s = PinyinApplyToneDigit(tone, text, &caret, static_cast<int>(strlen(text)),
                                    field->maxLength - 1);
  if (s != KV_OK) return s;
  // The text is rewritten whole without a saved copy, so an older record could not be applied to
  // it and a tone can't be undone.
  UndoForget(field->twxt);
  SetWhole(field, text);
  Collapse(field, static_cast<uint32_t>(caret));
  Changed(field);
  return KV_OK;
}

void SEMoveLeft(SeditField *field, int shift) {
  if (!KV_VALID(field)) return;
  SelRange range;
  SelBegin(&range, field->twxt, shift);
  // Offset 0 is a boundary in any text, so unlike MoveBy this needs no layout beforehand.
  SelMoveBack(&range, 0);
  Changed(field);
}

void SEMoveEnd(SeditField *field, int shift) {
  if (!KV_VALID(field)) return;
  SelRange range;
  SelBegin(&range, field->twxt, shift);
  SelMoveForward(&range, TwxtLength(field->twxt));
  Changed(field);
}

void SEBackspace(SeditField *field) {
  if (KV_VALID(field)) DeleteChar(field, false);
}

KVStatus SEDeleteSelection(SeditField *field) {
  if (!KV_VALID(field)) return KV_NOT_OK;
  uint32_t start, end;
  if (TwxtGetSel(field->twxt, &start, &end) == 0) return KV_NOT_OK;
  // Nothing is deleted unless the bytes could be saved first.
  if (UndoSave(field->twxt, 0, start, end - start) != KV_OK) return KV_NOT_OK;
  UndoSetRange(1, start, end);
  SEDeleteRange(field, start, end - start);
  return KV_OK;
}

// Expects the caller to have saved the bytes with UndoSave and set range 1; it completes the
// record with the kind and an empty range 0 at the deletion point.
void SEDeleteRange(SeditField *field, uint32_t offset, uint32_t n) {
  if (!KV_VALID(field) || TwxtSeek(field->twxt, offset) != KV_OK) return;
  if (TwxtDelete(field->twxt, n) != KV_OK) return;
  UndoSetKind(UNDO_DELETE, field->twxt);
  UndoSetRange(0, offset, offset);
  Collapse(field, offset);
  Changed(field);
}

void SEUndo(SeditField *field) {
  if (!KV_VALID(field)) return;
  if (UndoSwap(field->twxt) != KV_OK) {
    Refuse();
    return;
  }
  Changed(field);
}

void SECopy(SeditField *field) {
  if (!KV_VALID(field) || SESelLength(field) == 0) return;
  ClipCopy(field->twxt, 1, 1);
  Changed(field);
}

void SECut(SeditField *field) {
  if (!KV_VALID(field) || SESelLength(field) == 0) return;
  if (ClipCut(field->twxt) != KV_OK) return;
  Changed(field);
}

void SEPaste(SeditField *field) {
  if (!KV_VALID(field)) return;
  // Taking a refused paste back restores the text but not which end of the selection was moving,
  // so the direction is kept here.
  int reversed = TwxtFlag(field->twxt, OPT_QUERY);
  if (ClipPaste(field->twxt) != KV_OK) return;
  // The paste is made first and judged afterwards on the resulting text; the limit includes the
  // terminator, so maxLength 10 accepts 9 bytes.
  bool fits = TwxtLength(field->twxt) < field->maxLength;
  if (fits) {
    // The text's width, its characters' advances one by one.
    double width = 0;
    std::string now = Text(field);
    for (const char *p = now.c_str(); *p;) {
      int n = 1;
      int cp = Utf8Decode(p, &n);
      // An undecodable byte is stepped over singly and adds no width, so the loop gets to the end
      // of the text.
      if (n <= 0) n = 1;
      if (cp > 0) width += FontDrawCharPlain(field->disco, static_cast<uint32_t>(cp));
      p += n;
    }
    fits = width < field->width - SEDIT_MARGIN;
  }
  if (!fits) {
    // The swap removes the pasted text; forgetting the record then keeps a later undo from
    // bringing it back.
    UndoSwap(field->twxt);
    UndoForget(field->twxt);
    if (reversed) TwxtFlag(field->twxt, OPT_SET);
    SEDrawText(field, 0);
    Refuse();
    return;
  }
  Changed(field);
}

// ---- queries ----------------------------------------------------------------------------------------

void SEGetText(SeditField *field, char *buffer, size_t size) {
  if (!buffer || size == 0) return;
  // Set before the field is tested, so that a caller with an invalid field still gets an empty
  // string.
  buffer[0] = 0;
  if (!Valid(field, 522)) return;
  uint32_t n = std::min<uint32_t>(TwxtLength(field->twxt), static_cast<uint32_t>(size - 1));
  // Reading moves the Twxt's position, so it is put back for whoever was using it.
  uint32_t pos = TwxtPos(field->twxt);
  TwxtRewind(field->twxt);
  TwxtCopyOut(field->twxt, buffer, n, size);
  TwxtSeek(field->twxt, pos);
}

KVStatus SEGetSelected(SeditField *field, char *buffer, size_t size, uint32_t *caret) {
  if (!Valid(field, 653) || !buffer || size == 0) return KV_NOT_OK;
  uint32_t start, end;
  if (TwxtGetSel(field->twxt, &start, &end) == 0) {
    SEGetText(field, buffer, size);
    if (caret) *caret = start;
    return KV_OK;
  }
  uint32_t n = std::min<uint32_t>(end - start, static_cast<uint32_t>(size - 1));
  TwxtSeek(field->twxt, start);
  TwxtCopyOut(field->twxt, buffer, n, size);
  if (caret) *caret = 0;
  return KV_OK;
}

KVStatus SEHitTest(SeditField *field, char *buffer, size_t size, uint32_t *offset, double x) {
  if (!Valid(field, 624)) return KV_NOT_OK;
  SEDrawText(field, 0);
  for (int i = 0; i < field->count; i++) {
    // A cell includes its left edge but not its right one, so an x on a boundary belongs to the
    // character after it.
    if (x >= field->xs[i] && x < field->xs[i + 1]) {
      if (offset) *offset = field->offsets[i];
      SEGetText(field, buffer, size);
      return KV_OK;
    }
  }
  return KV_NOT_OK;
}

// Relies on the existing layout and must not make one itself, as SEDrawText calls it.
int SECaretIndex(SeditField *field) {
  if (!Valid(field, 469)) return 0;
  uint32_t start, end;
  uint32_t selected = TwxtGetSel(field->twxt, &start, &end);
  int index = IndexAt(field, Caret(field));
  if (field->disco) DiscoSetPenX(field->disco, field->xs[index]);
  // The result has two meanings: the selection's length in bytes if there is one, else the caret's
  // display index.
  return selected ? static_cast<int>(selected) : index;
}

bool SECaretRect(SeditField *field, KVRect *rect) {
  if (!KV_VALID(field) || !field->disco || !rect) return false;
  SEDrawText(field, 0);
  double x = field->xs[IndexAt(field, Caret(field))];
  *rect = {x, field->top, 1, static_cast<double>(field->disco->rowhi)};
  return true;
}

KVStatus SESetMarkedText(SeditField *field, const char *bytes, uint32_t n, uint32_t caret) {
  if (!KV_VALID(field)) return KV_NOT_OK;
  uint32_t start = 0, end = 0;
  uint32_t marked = TwxtGetMark(field->twxt, &start, &end);
  KVStatus status = KV_NOT_OK;
  // The new provisional text replaces the old, whose bytes are taken off first. With maxLength 10,
  // 8 bytes of which 3 are marked, and 4 new ones, 9 is not below 9, so the text is refused and
  // the old mark removed.
  if (TwxtLength(field->twxt) - marked + n < static_cast<uint32_t>(field->maxLength) - 1u)
    status = MarkedTextSet(field->twxt, bytes, n, caret);
  else
    MarkedTextRemove(field->twxt);
  Changed(field);
  return status;
}

void SERemoveMarkedText(SeditField *field) {
  if (KV_VALID(field) && MarkedTextRemove(field->twxt)) Changed(field);
}

uint32_t SESelLength(SeditField *field) {
  if (!Valid(field, 438)) return 0;
  return TwxtSelLength(field->twxt);
}

Twxt *SETwxt(SeditField *field) { return KV_VALID(field) ? field->twxt : nullptr; }

int SEContains(SeditField *field, double x, double y) {
  if (!Valid(field, 422)) return 0;
  // Without a Disco the row height is 0, so no point lies inside the field.
  double rowhi = field->disco ? field->disco->rowhi : 0;
  return x >= field->left && x < field->left + field->width && y >= field->top &&
         y < field->top + rowhi;
}

uint32_t SEIndexAtX(SeditField *field, double x) {
  if (!KV_VALID(field)) return 0;
  // For a cell from 10 to 20, x = 15 still gives its left boundary and 16 the right one. Left of
  // the text gives the first offset, right of it the text's length.
  for (int i = 0; i < field->count; i++) {
    if (x < field->xs[i + 1])
      return x - field->xs[i] <= field->xs[i + 1] - x ? field->offsets[i] : field->offsets[i + 1];
  }
  return TwxtLength(field->twxt);
}

int SEFieldActive(int op) { return OptFlagOp(&fieldActive, op); }

// ---- mouse -------------------------------------------------------------------------------------------

namespace {

struct DragState {
  SeditField *field;
  uint32_t start, end;  // the range as it stands; `end` is the far end
};
// Static, so the pointer handed to the mouse tracker stays good after SESelect returns.
DragState drag;

void SEDragTracker(KivaroEvent *event, void *data) {
  DragState *s = static_cast<DragState *>(data);
  // The field may be freed while the button is down, so it is tested on each event.
  if (!KV_VALID(s->field) || KEGetType(event) != KV_EV_MOUSE_DRAGGED) return;
  double x, y;
  KEGetXY(event, &x, &y);
  uint32_t q = SEIndexAtX(s->field, x);
  if (q == s->end) return;
  // The anchor is the end of the range that the pointer moved away from.
  uint32_t anchor = s->end < q ? s->start : s->end;
  s->start = std::min(q, anchor);
  s->end = std::max(q, anchor);
  TwxtSetSel(s->field->twxt, s->start, s->end);
  Changed(s->field);
}

}  // namespace

void SESelect(KivaroEvent *event, SeditField *field, int extend, int clicks, double x) {
  if (!KV_VALID(field)) return;
  SEDrawText(field, 0);
  uint32_t p = SEIndexAtX(field, x);
  uint32_t start, end;
  uint32_t had = TwxtGetSel(field->twxt, &start, &end);
  uint32_t from = p, to = p;
  if (extend) {
    // From a selection 3..6, Shift with a press at 8 gives 3..8 and at 1 gives 1..6.
    if (start < p) from = start;
    else to = end;
  }
  if (clicks >= 2) {
    // Whole words: runs of letters and digits, or a single other character.
    std::string text = Text(field);
    auto word = [&](uint32_t i) {
      // Bytes from 0x80 up count as word bytes, so a UTF-8 character is not split and runs of
      // Chinese are taken whole.
      unsigned char c = static_cast<unsigned char>(text[i]);
      return c >= 0x80 || isalnum(c);
    };
    while (from > 0 && word(from - 1)) from--;
    while (to < text.size() && word(to)) to++;
    TwxtSetSel(field->twxt, from, to);
    Changed(field);
    return;
  }
  TwxtSetSel(field->twxt, from, to);
  if (from != to || had) Changed(field);
  drag = {field, from, to};
  KivaroWaitForMouseUp(event, SEDragTracker, DialogOsWin(), &drag, "SESelect");
}

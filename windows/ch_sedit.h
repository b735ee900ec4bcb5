// SPDX-License-Identifier: GPL-3.0-or-later
// One-line edit fields: the small editor inside the dialog's prompts.
//
// A field keeps its text in a Twxt and draws through the dialog's Disco with
// the line display, so what is measured is what is drawn.  It never scrolls
// sideways: typing and pasting are refused (with a beep unless optQuiet)
// once the text would reach the field's byte limit or its visible width.
// The limit is at most SEDIT_BUFSIZE - 1 bytes, so that every copy of the
// text fits a SEDIT_BUFSIZE buffer with its terminator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"
#include "windows/ch_show_line.h"

struct Disco;
struct KVRect;
struct KivaroEvent;
struct Twxt;

constexpr uint32_t SEDIT_BUFSIZE = 1024;
// The first pixels of a field stay clear so the caret at offset 0 shows;
// the same margin is kept free at the right end.
constexpr double SEDIT_MARGIN = 3;

// A field's Convert buffer while a Convert runs (the chooser may stay open
// after SEConvert returns; each preview is written into the field at once).
struct SECvtBuffer {
  uint32_t start;          // offset of the converted stretch in the field
  uint64_t length;         // the stretch's length (updated by Convert)
  uint64_t copiedLength;   // field bytes the stretch stands for now
  uint64_t caretOffset;    // caret offset in the stretch
  int changed;             // set by Convert when the stretch changed
  char text[SEDIT_BUFSIZE];
};
struct SeditField {
  Disco *disco;        // the dialog's drawing context
  Twxt *twxt;          // the text
  uint16_t offsets[MARKUP_CELL_ARRAY];  // byte offset of each display character
  uint16_t count;      // display characters laid out
  uint16_t maxLength;  // at most SEDIT_BUFSIZE
  double xs[MARKUP_CELL_ARRAY];  // x of each boundary; xs[count] ends the text
  double width;        // visible width in pixels
  double left, top;    // position in the dialog
  SECvtBuffer *cvt;    // while a Convert runs
  int32_t converting;  // 1 during a Convert, 2 during a homophone choice
  int32_t findField;   // recent searches here switch the regular-expression option
  uint32_t magic;
};

// ---- life -----------------------------------------------------------------------------
// A field with the text selected whole; NULL (after SorryNoMemory(2600))
// when memory is short, or when the text does not fit.  The field becomes
// the Edit menu's target.
SeditField *SENew(Disco *disco, const char *text, int maxLength, double width);
// KV_NOT_OK when the text has maxLength bytes or more (maxLength is cut to
// SEDIT_BUFSIZE); else it replaces the text, selected whole.
KVStatus SESetText(SeditField *field, const char *text, int maxLength);
void SEFree(SeditField *field);
void SEActivate(SeditField *field);
void SESetPosition(SeditField *field, double left, double top);
void SEMarkFindField(SeditField *field);

// ---- drawing and layout --------------------------------------------------------------------
void SEDraw(SeditField *field);
void SEDrawNoSelection(SeditField *field);
// Lays out (and with draw = 1 draws) the text, filling offsets and xs.
void SEDrawText(SeditField *field, int draw);

// ---- editing --------------------------------------------------------------------------------
// A typed key or command code (printable characters insert).
void SEKey(SeditField *field, uint32_t key, int shift);
// An Edit menu command (by its low byte; 99 with the recent-search number in
// the high byte).
void SEMenuCommand(KivaroEvent *event, SeditField *field, uint16_t command);
// Converts the word before the caret (single = 1: as one syllable).  When
// the candidate chooser opens, the first candidate is in the field and the
// field follows the chooser's previews until it commits or cancels.
// KV_NOT_OK: nothing converted.
KVStatus SEConvert(SeditField *field, int single = 0);
// The chooser's client callback for a field (see CvtCallbackProc).
int SECvtCallback(void *field, int result);
KVStatus SEAddTone(SeditField *field, int tone);
void SEMoveLeft(SeditField *field, int shift);
void SEMoveEnd(SeditField *field, int shift);
void SEBackspace(SeditField *field);
KVStatus SEDeleteSelection(SeditField *field);
void SEDeleteRange(SeditField *field, uint32_t offset, uint32_t n);
void SEUndo(SeditField *field);
void SECut(SeditField *field);
void SECopy(SeditField *field);
// Inserts the program clipboard's text; one that would overflow the field
// is taken back at once, with a beep.
void SEPaste(SeditField *field);
// An input method's provisional text (windows/ch_marked.h) in the field,
// drawn; refused (KV_NOT_OK, nothing marked) when the field's byte limit
// would be reached.
KVStatus SESetMarkedText(SeditField *field, const char *bytes, uint32_t n, uint32_t caret);
void SERemoveMarkedText(SeditField *field);

// ---- queries --------------------------------------------------------------------------------
// The whole text, NUL-terminated, at most size - 1 bytes.
void SEGetText(SeditField *field, char *buffer, size_t size);
// The selected bytes (caret 0), or the whole text with the caret offset.
KVStatus SEGetSelected(SeditField *field, char *buffer, size_t size, uint32_t *caret);
// The offset of the display character under x and the whole text;
// KV_NOT_OK past the end.
KVStatus SEHitTest(SeditField *field, char *buffer, size_t size, uint32_t *offset, double x);
int SECaretIndex(SeditField *field);
// Where the caret stands in the dialog (a caret's width and the row's
// height); false for no field.
bool SECaretRect(SeditField *field, KVRect *rect);
uint32_t SESelLength(SeditField *field);
Twxt *SETwxt(SeditField *field);
int SEContains(SeditField *field, double x, double y);
// The character boundary nearest to x.
uint32_t SEIndexAtX(SeditField *field, double x);
// Flag operation on the program-wide field-active flag.
int SEFieldActive(int op);

// ---- mouse ------------------------------------------------------------------------------------
// A press at x (extend: Shift held): sets the selection and, for a single
// click, follows the drag through the mouse tracker.
void SESelect(KivaroEvent *event, SeditField *field, int extend, int clicks, double x);

// SPDX-License-Identifier: GPL-3.0-or-later
// Editing commands: caret movement by character, word, row, logical line,
// page and whole text; the scroll operations behind the scroll bar, the
// mouse wheel and mouse selection; the mark keys of read-only windows;
// add pinyin and add tone.
//
// Positions are byte offsets into the window's Twxt.  Every command fills an
// EdContext on its stack; commands in a window without text rows do nothing.
#pragma once

#include <cstdint>

#include "core/ch_err.h"
#include "windows/ch_caret.h"

struct KivaroEvent;
struct Twxt;
struct Vindo;
struct Wenjian;

struct EdContext {
  Wenjian *doc;
  Vindo *vindo;
  Twxt *twxt;
  SelRange sel;       // from the Twxt's selection with the extend (Shift) flag
  uint32_t rowStart;  // where the caret's display row begins
  int32_t rows;       // text rows the window shows
  int32_t caretRow;   // 0-based among the text rows; -2 until found
  int32_t firstRow, lastRow;
  int32_t moved;      // the view had to move to show the caret
};

// KV_NOT_OK when the window shows no text rows.
KVStatus EdContextInit(Wenjian *doc, EdContext *ctx, int extend);

// ---- movement -------------------------------------------------------------------------------
// The movement keys, Return on codes, space paging, the history keys and
// the mark keys; KV_NOT_OK when the key is not one of these (or the window
// has no text rows) so that the dispatch tries further handlers.
KVStatus EdMoveKey(Vindo *vindo, KivaroEvent *event);
// moveCaret 0 scrolls without touching the selection; the event gives Shift.
void EdPageDown(Wenjian *doc, int moveCaret, KivaroEvent *event);
void EdPageUp(Wenjian *doc, int moveCaret, KivaroEvent *event);
void EdGoTop(Wenjian *doc, int moveCaret, KivaroEvent *event);
void EdGoEnd(Wenjian *doc, int moveCaret, KivaroEvent *event);
// The start and end of the caret's display row.
void EdLineStartKey(Wenjian *doc, KivaroEvent *event);
void EdLineEndKey(Wenjian *doc, KivaroEvent *event);

// ---- scrolling ------------------------------------------------------------------------------
// One display line; KV_OK when the view moved.  Up at the top of a paged
// list fetches its page before; down refuses when the window shows no rows
// or its last row already lies beyond the end of the text.
KVStatus EdScrollLineUp(Wenjian *doc);
KVStatus EdScrollLineDown(Wenjian *doc);
// The page and end operations without moving the caret.
void EdScrollPageUp(Wenjian *doc);
void EdScrollPageDown(Wenjian *doc);
void EdScrollTop(Wenjian *doc);
void EdScrollEnd(Wenjian *doc);

// ---- supporting operations -----------------------------------------------------------------
// Collapses a selection to its active end unless extending, finds the
// caret's row (bringing it into view) and its start.
void EdShowCaretRow(EdContext *ctx);
// The row of the selection start, brought into view.
void EdFollowSelection(EdContext *ctx);
// After an insert that is not typing (paste, Convert, Replace, an insert
// from a dialog), laid out already: the view follows the selection.
void EdFollowInsert(Wenjian *doc);
// While OptRowFlag is set, keeps a selection's start on the screen edge it
// left by.
void EdAutoScroll(EdContext *ctx);
// The cells of the caret's row into the shared arrays (EdHitOffsets,
// EdHitXs; offsets relative to rowStart, [n] the row's end); answers n.
// Valid until the next call.
int EdHitTestRow(EdContext *ctx);
const uint16_t *EdHitOffsets();
const double *EdHitXs();
// The remembered caret x, or the caret's x in its row (then remembered).
double EdCaretX(EdContext *ctx);
// The first cell boundary at or right of x, relative to rowStart.
uint32_t EdOffsetAtX(EdContext *ctx, double x);
void EdRelayout(Wenjian *doc);
void EdRedrawRows(Wenjian *doc);
// 1 with Reveal Codes on; else warns that hidden codes need it and answers 0.
int EdNeedRevealCodes(Wenjian *doc);
// Whether the bytes at pos equal s (the end of the text never matches).
int TwxtMatchAt(Twxt *twxt, uint32_t pos, const char *s);
// 1 when a non-empty selection's two ends stand at the same x of the
// caret's row (the selection cannot be seen).
int EdCaretIndexInLine(Wenjian *doc);

// ---- the mark keys ("m" marks, "x"/"z" swap) -----------------------------------------------
// Forgets the mark when it belongs to the text being freed, so that a new
// text at the same address inherits nothing.
void EdMarkForget(Wenjian *doc);
Wenjian *EdMarkOwner();

// ---- add pinyin, add tone ------------------------------------------------------------------
// The pinyin transcription of the selection (or of the hanzi before the
// caret) after it; KV_NOT_OK when refused.
KVStatus EdAddPinyin(Wenjian *doc, uint32_t code);
// Makes the pinyin copy of the current window's selection for add pinyin
// (the caller frees it; NULL: none); the transforms install it at start-up.
// NULL, the default: add pinyin warns "Pinyin conversion failed".
typedef Wenjian *(*EdPinyinCopier)();
void EdSetPinyinCopier(EdPinyinCopier copier);
// Tone 0..4 on the syllable before the caret.
KVStatus EdAddTone(Wenjian *doc, int tone);

// The Convert stretch of a text window: the text around the caret that
// Convert and add tone work on.
constexpr uint32_t ED_CVT_CAPACITY = 512;
constexpr uint32_t ED_CVT_REACH = 256;  // bytes before the caret
struct EdCvtState {
  Wenjian *doc;
  uint64_t start;         // text offset of the stretch
  uint64_t length;        // its length now
  uint64_t copiedLength;  // the document bytes it stands for
  uint64_t caretOffset;   // the caret inside it
  int32_t row;            // window row of the caret
  char text[ED_CVT_CAPACITY];
  EdContext ctx;
  int32_t result, changed, homophone;
  uint32_t magic;
};
// A selection is the stretch (caret offset 0); otherwise from the start of
// the caret's logical line (at most 256 bytes back) to the start of the row
// after the caret's, cut to 510 bytes and to the end of the line.
void EdCvtFill(Wenjian *doc, EdCvtState *state, EdContext *ctx);

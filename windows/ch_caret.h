// SPDX-License-Identifier: GPL-3.0-or-later
// The caret and the selection range.
//
// The caret is the one blinking bar of the program: a thin rectangle at the
// insertion point of the current window (or of the dialog's edit field),
// drawn by inversion.  The window drawing and the tick place it; this module
// sizes, draws and blinks it.
//
// A SelRange is a short-lived record on the caller's stack with which the
// editing commands move one end of a Twxt's selection, with or without
// Shift, keeping track of which end is active.  Which end is active lives in
// the Twxt's flag word, so it survives between commands.
#pragma once

#include <cstdint>

struct Disco;
struct KVRect;
struct Twxt;

constexpr int64_t CARET_BLINK_MS = 500;

enum { CARET_NOT_DRAWN = 0, CARET_DRAWN = 1, CARET_BLINKED_OFF = 2 };

// ---- caret (each takes the Disco whose pen stands at the insertion point) ----------
// The rectangle: corner (pen x - 1, pen y + 1) truncated, width 1, 2 or 3 by
// the row's text size (index / 9 + 1), height rowhi - 2 (0: no caret placed).
void CaretSetRect(const Disco *disco);
// Unless blinked off, places the rectangle and inverts it; the caret is
// then drawn.
void CaretDraw(Disco *disco);
// Marks the caret's rectangle of the window for redrawing.
void CaretInvalidate(const Disco *disco);
// The tick's blink: once the blink time has passed, toggles drawn and
// blinked off (a caret not drawn becomes drawn without a redraw) and marks
// it for redrawing; the next blink is 500 ms after the last one, or 500 ms
// from now when that has passed too.  Without a placed caret: not drawn.
void CaretBlink(const Disco *disco);
// The same at a given tick-clock time (ms).
void CaretBlinkAt(const Disco *disco, int64_t now);
// The corner; answers the height.
int CaretGetRect(int *x, int *y);
int CaretGetWidth();
// A window not in edit mode keeps a steady caret this way.
void CaretMarkDrawn();
int CaretIsHidden();  // not drawn
int CaretState();     // CARET_...
int64_t CaretNextBlink();
void CaretSetNextBlink(int64_t deadline);
// Forgets the caret (tests, a restart of the core).
void CaretReset();
// The caret record as it stands, and put back: a drawing that is not the
// screen's (a window drawn afresh into a picture of its own, to compare with
// the screen) leaves the caret as the screen shows it.
struct CaretRecord {
  int x, y, width, height, state;
  int64_t nextBlink;
  int blinks;
};
CaretRecord CaretKeep();
void CaretPutBack(const CaretRecord &record);
// A blink redraws the caret alone.  The window's picture is kept between
// redraws and the caret is an inversion, so a redraw of just the blinked
// caret's rectangle (nothing else marked since) is one inversion per blink:
// no row is laid out or drawn again.  CaretTakeBlinkOnly answers the blinks
// the redraw of `dirty` stands for (0: it must draw as usual) and forgets
// them either way; CaretDrawBlink inverts the rectangle when they are odd.
// A caret invalidated for a whole redraw (CaretInvalidate) stays so until
// that redraw, whatever blinks come before it.
int CaretTakeBlinkOnly(const KVRect *dirty);
void CaretDrawBlink(Disco *disco, int blinks);

// ---- selection range ------------------------------------------------------------------------
struct SelRange {
  Twxt *text;
  uint32_t start, end;  // byte offsets
  uint32_t length;
  uint32_t active;      // the end that moves
  int32_t extend;       // Shift held: the other end stays
  int32_t reversed;     // the active end is the start
};

// Reads the selection and the reversed flag (an empty selection clears it);
// answers the active end: the start when reversed, else the end.
uint32_t SelBegin(SelRange *range, Twxt *text, int extend);
// Moves the active end to a smaller position, then SelApply.
void SelMoveBack(SelRange *range, uint32_t pos);
// Moves the active end to a larger position, then SelApply.
void SelMoveForward(SelRange *range, uint32_t pos);
// Stores the range in the Twxt: an extended, non-empty range as it stands
// with its reversed flag; otherwise collapsed at the active end (without
// Shift), reversed flag cleared.
void SelApply(SelRange *range);
// Moves all three positions by delta after text was inserted or deleted
// before them.
void SelShift(SelRange *range, int32_t delta);

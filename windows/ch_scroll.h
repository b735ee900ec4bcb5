// SPDX-License-Identifier: GPL-3.0-or-later
// The scroll bar of a sub-window (Vindo): along the right edge of its
// window's content, from its first text row to the row after its last one.
//
// The bar's geometry is recomputed from the sub-window into a ScrollBar
// record each time it is drawn or pressed.  The thumb follows the display
// lines of texts under SCROLL_SMALL_TEXT bytes (exact, but it needs the
// whole text laid out), the byte offsets of larger ones, and the pager's
// fraction for paged lists.  A press registers one of three mouse trackers
// (arrows, page, thumb); holding an arrow or the trough repeats through the
// drag and timer events the tracker receives, against the tick clock.
#pragma once

#include <cstdint>

struct Disco;
struct KivaroEvent;
struct Vindo;
struct Wenjian;

constexpr int SCROLL_BAR_WIDTH = 16;
constexpr int SCROLL_ARROW_HEIGHT = 16;
constexpr int SCROLL_THIN_ARROW_HEIGHT = 4;
constexpr int SCROLL_THUMB_MIN = 16;          // also the thumb of byte and pager positions
constexpr uint32_t SCROLL_SMALL_TEXT = 15000;  // bytes: below, the thumb follows display lines
// Repeat deadlines (ms) of a held arrow and a held trough: the first repeat
// waits longer so that a click scrolls once.
constexpr int SCROLL_ARROW_FIRST_MS = 500;
constexpr int SCROLL_ARROW_REPEAT_MS = 100;
constexpr int SCROLL_PAGE_FIRST_MS = 750;
constexpr int SCROLL_PAGE_REPEAT_MS = 250;

struct ScrollBar {
  Disco *disco;            // of the Vindo's Qiang
  Wenjian *wenjian;        // the text shown
  Vindo *vindo;
  double x;                // left edge: areaRightX - width + 1
  double top, bottom;      // first text row's y, and the y after the last row
  double thumbY, thumbHeight;
  double troughY, troughHeight;  // between the arrows
  double arrowHeight;
  double width;
  int rows;                // text rows of the sub-window
  int hasThumb;            // text not empty and room for a thumb between the arrows
  int allVisible;          // the whole text shows: no thumb, the trough ignores presses
  int smallText;           // shorter than SCROLL_SMALL_TEXT bytes
  int thin;                // 4-pixel ends, flat
  int arrowsTogether;      // both arrows at the bottom
  int roomForArrows;       // bottom - top >= 2 arrows
  int threeD;              // optThreeD, 0 when thin
};

// ---- geometry ------------------------------------------------------------------------------
// Fills the record for the sub-window (thumb included).
void ScrollBarGeometry(Vindo *vindo, ScrollBar *bar);
// The y after the bar of a sub-window with text rows: the grow box's top
// (the window's foot for the thin bar) when the sub-window ends its window
// and no pane is shown, which lies below its last row; else the y after the
// last row shown.
double ScrollBarBottom(Vindo *vindo);
// Sets the thumb y (and for small texts its height, and allVisible) from the
// text's scroll position.
void ScrollBarThumbPos(ScrollBar *bar);
int ScrollBarWidth();
// Invalidates (x, top, width, bottom - top) in the bar's window.
void ScrollBarInvalidate(const ScrollBar *bar);

// ---- drawing -------------------------------------------------------------------------------
void ScrollBarDraw(Vindo *vindo);

// ---- the mouse ------------------------------------------------------------------------------
// Classifies a press on the bar and registers its tracker; a shift-click on
// the lower arrow toggles arrowsTogether instead.
void ScrollBarClick(Vindo *vindo, KivaroEvent *event);
// Scrolls by n lines (negative: up), at most one fewer than the rows shown.
void ScrollWheel(Vindo *vindo, int lines);

// The trackers (data: their tracking records); the same words label them.
void UpDown(KivaroEvent *event, void *state);
void PageUpDn(KivaroEvent *event, void *state);
void DragThumb(KivaroEvent *event, void *state);

// ---- flags -------------------------------------------------------------------------------------
// Flag protocol on the thin style (default off; no preferences key and no
// menu command set it).
int OptThinScrollBar(int op);
// Flag protocol on arrowsTogether (for the run, not saved).
int ScrollArrowsTogether(int op);
// The arrow a tracker holds pressed: 1 up, 2 down, 0 none, for the Vindo.
int ScrollPressedArrow(Vindo *vindo);

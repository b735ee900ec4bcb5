// SPDX-License-Identifier: GPL-3.0-or-later
// The Disco drawing context: what every drawing of the core goes through.
//
// A Disco names its OS window and carries the pen, the row height, the
// horizontal bounds of text, the current colour pair and text style, and,
// while the shell's draw callback runs, the window's Cairo context.  With a
// target bitmap, lines and 1-bit bitmaps are drawn into that bitmap instead
// (off-screen drawing).  Each Qiang owns one Disco; the dialog, the candidate
// chooser, the Stroking Box, the brush tool and each print job make their own.
//
// Coordinates are doubles in view points, origin at the top left of the
// window's content, y downwards.
#pragma once

#include <cairo.h>

#include <cstdint>

#include "core/ch_bitmap.h"
#include "core/ch_color.h"
#include "core/os.h"

struct Qiang;

// Zero-filled when made.  Unlike most records it carries no validity magic:
// accessors that take a pointer ignore NULL where noted, the rest need a
// live Disco.
struct Disco {
  OsWin osWin;           // the window drawn into; OSWIN_NULL until assigned
  Qiang *qiang;          // owner; NULL for dialog, chooser, Stroking Box, brush, print
  double penX, penY;     // pen position
  int rowhi;             // row height in pixels: the window's text size
  int topY;              // top of row 0 (32 with the toolbar at the top, else 0)
  int textLeftX;         // horizontal bounds of text
  int textRightX;        // INT_MAX until the layout sets it
  int areaLeftX;         // content area beside the toolbar
  int areaRightX;
  int spaceWidth;        // width of a space; 0: derived from rowhi
  KVRect dirtyRect;      // being redrawn by the draw callback; width 0: all
  KVColorPair *colors;   // current pair, owned elsewhere
  uint8_t style;         // text style bits set and cleared by markup tags
  uint8_t baseStyle;     // closed-style bits each displayed line starts with
  int questionMarks;     // draw "?" for a character no font can draw
  int printing;          // to a printer: no background fills, no pixel snapping
  int markupOn;          // interpret markup although there is no Qiang
  KVColorPair savedColors;  // the pair before a markup colour tag opened
  KVColorPair tempColors;   // the pair of an open colour tag
  int colorsSaved;          // a colour tag is open
  KVRect highlightRect;     // inverted after each redraw while width > 0
  cairo_t *cgContext;       // the window's context, only inside a draw callback
  int bitmapsInPoints;      // place pixel bitmaps in points, not device pixels
  KVBitmap *targetBitmap;   // when set, lines and 1-bit bitmaps go here
};

// ---- life ---------------------------------------------------------------------
// A zero-filled Disco with the pair, the row height, textLeftX 0 and
// textRightX INT_MAX; NULL when memory is short (the caller reports).
Disco *DiscoNew(KVColorPair *colors, int rowHeight);
// Frees the record (the caller has closed the window).  NULL is ignored.
void DiscoFree(Disco *disco);

// ---- owners and the current window -------------------------------------------------
Qiang *DiscoQiang(const Disco *disco);  // NULL for NULL
void DiscoSetQiang(Disco *disco, Qiang *qiang);  // NULL Disco ignored
// The Disco of the current Qiang, NULL when there is none.
Disco *DiscoCurrent();
Disco *DiscoOfCurrentQiang();
// The OsWin of the current Qiang, else of the hidden one; without either it
// reports "GetKivaroWindow" and answers OSWIN_NULL.
OsWin GetKivaroWindow();

// ---- pen, rows and bounds ------------------------------------------------------------
void DiscoMoveTo(Disco *disco, double x, double y);
double DiscoSetPenX(Disco *disco, double x);  // answers x
void DiscoSetPenY(Disco *disco, double y);
void DiscoSetRowHeight(Disco *disco, int rowHeight);
// The next four truncate to whole pixels.
void DiscoSetTopOffset(Disco *disco, double y);
void DiscoSetTextX(Disco *disco, double left, double right);
void DiscoSetAreaX(Disco *disco, double left, double right);
void DiscoSetSpaceWidth(Disco *disco, double width);  // 0: derived

// ---- colours ---------------------------------------------------------------------------
// The current pair's words, as primitives take them.
const uint32_t *DiscoFore(const Disco *disco);
const uint32_t *DiscoBack(const Disco *disco);
void DiscoSetColors(Disco *disco, KVColorPair *colors);  // NULL Disco ignored
// Flag operation on colorsSaved; 0 for a NULL Disco.
int DiscoColorsSaved(Disco *disco, int op);
KVColorPair *DiscoSavedColors(Disco *disco);  // NULL for NULL
KVColorPair *DiscoTempColors(Disco *disco);   // NULL for NULL
void DiscoSetSavedColors(Disco *disco, const KVColorPair *pair);
void DiscoSetTempColors(Disco *disco, const KVColorPair *pair);
void DiscoSetSavedFore(Disco *disco, uint32_t color);
void DiscoSetSavedBack(Disco *disco, uint32_t color);
void DiscoSetTempFore(Disco *disco, uint32_t color);
void DiscoSetTempBack(Disco *disco, uint32_t color);

// ---- modes -------------------------------------------------------------------------------
// Print Discos are made for one job: the flag is never cleared.
void DiscoSetPrinting(Disco *disco);
int DiscoQuestionMarkFlag(Disco *disco, int op);
int DiscoBitmapInPoints(Disco *disco, int op);
// Off-screen drawing into a 1-bit bitmap (NULL: back to the window).
void DiscoSetTargetBitmap(Disco *disco, KVBitmap *target);

// ---- the draw callback (the shell) --------------------------------------------------------
// Sets the context and the rectangle being redrawn (NULL: the whole window)
// just before the core draws; DiscoEndDraw clears both when it returns.
void DiscoBeginDraw(Disco *disco, cairo_t *context, const KVRect *dirty);
void DiscoEndDraw(Disco *disco);

// Flag operation on the program-wide drawing block: while set, the draw
// callback returns at once (start-up, a worker thread that may run).
int DiscoBlockDrawing(int op);

// ---- window frames -----------------------------------------------------------------------------
// Moves a remembered window frame onto the screen: 1 when it may be used
// (possibly moved in by less than 20 pixels), 0 when refused (negative x,
// y <= 0, empty size, or too big / too far off the screen).  Values are
// truncated to whole pixels.
int FitRectOnScreen(KVRect *frame);
// The same against a given screen size (FitRectOnScreen uses the main
// screen's).
int FitRectOnScreenOf(KVRect *frame, double screenWidth, double screenHeight);

// SPDX-License-Identifier: GPL-3.0-or-later
// Window layout and drawing: turns a Qiang and its sub-windows into pixels
// and keeps the geometry in step with the window.
//
// Geometry of a Qiang's Disco, set by ShowLayoutQiang:
//   content x range  areaLeftX = 32 with the toolbar at the left, else 0;
//                    areaRightX = content width - 1, less 32 with it at the right
//   text x range     areaLeftX + 8 .. areaRightX - the scroll bar's width
//   top offset       32 with the toolbar at the top, else 0
//   row height       22 + 2 * text size index (windows/ch_rows.h)
// Below the title-bar rows lies the Instant Look-up pane when it is shown.
//
// The shell calls ShowDrawQiang from the window's draw callback with the
// rectangle to redraw; the rest of the program asks for redraws through the
// Show...Invalidate / Redraw requests and never draws a window itself.
#pragma once

#include <cstdint>

#include "core/ch_bitmap.h"
#include "core/ch_err.h"
#include "core/os.h"

struct Disco;
struct KivaroEvent;
struct Qiang;
struct Wenjian;

constexpr int SHOW_TOOLBAR_THICKNESS = 32;
constexpr int SHOW_TEXT_MARGIN = 8;      // left of the text: the margin bar and air
constexpr int SHOW_MENU_BAR_HEIGHT = 44;  // screen rows above the windows' area
constexpr int SHOW_MIN_WINDOW = 64;
constexpr int SHOW_TITLE_SIZE = 202;     // bytes of a window title
constexpr int SHOW_PANE_ROWS_MIN = 1;

// ---- start-up and layout ---------------------------------------------------------------
// Places and lays out the current window and loads the stroked font; fatal
// without a window.
void ShowInitialize();
// The content and text x ranges, the top offset, every text's line layout,
// the toolbar and the pane; nothing without a Qiang, window or content height.
void ShowLayoutQiang(Disco *disco);
void ShowToolbarLayout(Disco *disco);
void ShowLayoutInstantLookup(Disco *disco);
// Limits the pane's rows to what the window leaves besides three text rows.
void ShowFitInstantLookup(Disco *disco);
// Moves the last title bar up until it stands at most on MaxTitlebarRow;
// KV_NOT_OK when it cannot.
KVStatus ShowFitTitlebars(Disco *disco);

// ---- text sizes -------------------------------------------------------------------------------
// On the current (else hidden) window: -1 one size bigger, -2 one smaller
// (four with Shift; never below 0), else the index; capped at
// TextSizeMaxIndex.  KV_NOT_OK when nothing changes or the title bars cannot
// fit at the bigger size (the old size is set back).
KVStatus ShowSetTextSize(KivaroEvent *event, int request);
KVStatus ShowTextBigger(KivaroEvent *event);
KVStatus ShowTextSmaller(KivaroEvent *event);

// ---- window frames ----------------------------------------------------------------------------
// The frame of a new document window on the main screen.
void ShowNewWindowFrame(KVRect *frame);
// Room for every sub-window's title bar and the pane: at least 64.
int ShowMinWindowHeight(Disco *disco);
// The window moved or was resized: its frame is remembered.
void ShowRememberWindowFrame(OsWin osWin);
// windowXYWH read: a frame that fits on the screen becomes the stored
// default (used once, for the first window) and the remembered frame.
void ShowSetWindowFrame(const KVRect *frame);
// windowXYWH written: the remembered frame (width 0: none).
void ShowGetWindowFrame(KVRect *frame);
// Forgets the stored default frame.
void ShowDropStoredFrame();

// ---- option switches (flag operations 0 clear, 1 set, 3 toggle) --------------------------------
void ShowSetToolbarShown(int op);
// left -> top -> right -> left; with Shift the other way round.
void ToolbarMoveSide(KivaroEvent *event, Disco *disco);
void ShowToggleInstantLookup(int op);
void ShowSetGlyphFlag(int op);
void ShowSetGlyphFlagA(int op);
void ShowSetSimpleForm(int op);
// Reveal codes in the current sub-window.
void ShowSetViewMode(int op);
// The title-bar buttons at the right (option closeboxRight, default off).
int ShowCloseboxRightFlag(int op);
int ShowInstantLookupRows();
void ShowSetInstantLookupRows(int rows);
// Import Options from a text, or Restore Standard Options with NULL.
void ShowApplyOptions(Wenjian *w);
// The windows of the tools above the windows that draw glyphs (the Stroking
// Box, the brush tool), each asked for its window (OSWIN_NULL: not open):
// they are redrawn when the options change.  At most 4, installed at
// start-up; adding one already there changes nothing.
void ShowAddToolWindow(OsWin (*window)());
// Binds the window options this module owns (windowXYWH, optToolbar,
// optInstantLookup, toolbarWhere, toolbarXOffset, toolbarYOffset,
// closeboxRight, instantLookupHeight) to the preferences.
void ShowBindPreferences();

// ---- hit tests ------------------------------------------------------------------------------------
int ShowPointInToolbar(Disco *disco, double x, double y);
int ShowPointInContent(Disco *disco, double x, double y);

// ---- drawing ---------------------------------------------------------------------------------------
// The shell's draw callback: the rows the rectangle covers (all for NULL or
// an empty one), caret, highlight, pane and toolbar.
void ShowDrawQiang(Disco *disco, const KVRect *rect);
// Title bars, scroll bars, margins and text rows of the rows firstRow..lastRow.
void ShowDrawVindos(Qiang *qiang, Disco *disco, int firstRow, int lastRow);
void ShowDrawCaret();
// An edit-field dialog takes the caret (one record serves both): the
// current window's caret leaves its screen, and its windows draw none
// until the dialog ends and gives it back (ShowCaretReturn: the next tick
// places it again).
void ShowCaretYield();
void ShowCaretReturn();
// The Disco of the current sub-window and the caret's point; NULL when no
// caret shows (no sub-window or text row, a selection, off screen).
Disco *ShowCaretPosition(double *x, double *y);
// The left edge of the display row that starts at offset: the text left x,
// one full-width cell further right for a row that continues a wrapped line
// of a list (offset > 0, the text is a list, the byte before is no newline).
double ShowLineLeft(Disco *disco, Wenjian *document, uint32_t offset);

// ---- the Instant Look-up pane ---------------------------------------------------------------------
void InstantLookupDrawPane(Disco *disco, const char *text);
void InstantLookupDrawEmpty(Disco *disco);
const char *InstantLookupHint(Disco *disco);
// A press below the title-bar rows: drag the pane's top to resize it.
void ResizeInstantLookup(KivaroEvent *event, Disco *disco, double x, double y);
// The next pane text goes into a new window.
void InstantLookupToWindow();

// ---- titles -----------------------------------------------------------------------------------------
// "Kivaro" without sub-windows, else the sub-windows' titles from the top,
// "; " between, then " - Kivaro" (at most 202 bytes).
void ShowSetQiangTitle(Qiang *qiang);
// "Editing*", "Editing ", "*" or "".
const char *ShowEditingPrefix(Wenjian *w);

// ---- redraw requests ----------------------------------------------------------------------------
// The sub-window that shows w (nothing when none does).
void ShowInvalidateW(Wenjian *w);
void ShowUpdateW(Wenjian *w);
// The whole window of w's Qiang.
void ShowInvalidateQiangOfW(Wenjian *w);
void ShowRedrawDisco(Disco *disco);
// Every window, the current one first; cached text metrics are forgotten.
void ShowRedrawAll();
// After a font was chosen: rows break at other places, so every text is
// laid out again (its row starts kept for the old glyphs forgotten) before
// every window is drawn.
void ShowFontsChanged();
// After the colours or the 3D look changed: every window the program has
// open, the current one first, then the tools' windows (the Stroking Box,
// the brush tool) and the Conversion Bar.
void ShowRedrawAllAfterColors();
// Draws every window at once (the clock's redraw).
void ShowRedrawAllNow();
void ShowRedrawCurrent();
// Flag protocol on the drawing-all-now flag: while set, a pass over all
// windows draws only the text rows and the pane.
int ShowDrawingAllNow(int op);

struct Qiang;
// Rebuilds the window title from its sub-windows' titles ("Kivaro" without
// any): "first; second - Kivaro".
void ShowSetQiangTitle(Qiang *qiang);
// Lays out the window's content, toolbar and Instant Look-up pane; nothing
// without a Qiang or window.
void ShowLayoutQiang(Disco *disco);
// Marks the sub-window that shows the text for redrawing (nothing when no
// sub-window shows it).
void ShowInvalidateW(Wenjian *document);

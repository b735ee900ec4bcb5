// SPDX-License-Identifier: GPL-3.0-or-later
// Title bars of sub-windows: their look, their three buttons (close [x],
// zoom [+] and separate ☲) with hit tests, help texts and actions, and
// dragging a title bar with the mouse.
//
// A title bar fills one row of its window's row grid.  The buttons are
// squares of a size that follows the row height; they sit at the left of
// the bar, or at the right while closeboxRight is set, in the order close,
// zoom, separate from the edge.  A shift-click on any of them only moves
// every window's buttons to the other side.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_color.h"
#include "core/ch_err.h"

struct Disco;
struct KivaroEvent;
struct Vindo;
struct Wenjian;

constexpr int TITLEBAR_BUTTON_MIN = 13;
constexpr int TITLEBAR_BUTTON_MAX = 17;
constexpr int TITLEBAR_BUTTON_MARGIN = 8;  // from the bar's end and between buttons
constexpr int TITLEBAR_TITLE_SIZE = 151;   // bytes of a bar's title
constexpr uint32_t TITLEBAR_CLOSE_ACTIVE = 0x00A02424;

enum { TITLEBAR_CLOSE = 1, TITLEBAR_ZOOM = 2, TITLEBAR_SEPARATE = 3 };

// What ShowDrawTitlebar computes for one bar.
struct TitlebarGeometry {
  Vindo *vindo;
  Wenjian *wenjian;
  Disco *disco;
  double y, height;          // the bar's row
  double buttonTop;
  int buttonSize;
  double closeX, zoomX, separateX;
  int active;                // the current sub-window of the main window
  int hasClose, hasZoom, hasSeparate;
  char title[TITLEBAR_TITLE_SIZE];
  double titleX, titleEnd, titleWidth;
  int clipped;               // the title is cut at the free span's end
  KVColorPair *frameColors;  // frames: the text pair
  KVColorPair *barColors;    // the title pair when active, else the text pair
};

// ---- sizes and places ---------------------------------------------------------------------
// (rowhi - 14) with the lowest bit set, clamped to 13..17.
int TitlebarButtonSize(int rowHeight);
// The left edges of the buttons in the Disco's content x range.
double TitlebarCloseX(Disco *disco, int size);
double TitlebarZoomX(Disco *disco, int size, int hasClose);
double TitlebarSeparateX(Disco *disco, int size, int hasClose, int hasZoom);
// The top of the buttons on the row.
double TitlebarButtonTop(Disco *disco, int row);

// ---- which buttons ---------------------------------------------------------------------------
// Zoom with a neighbour; separate with a neighbour or another window; close
// unless v is the only, empty, untitled sub-window of the only window.
int TitlebarHasClose(Vindo *v);
int TitlebarHasZoom(Vindo *v);
int TitlebarHasSeparate(Vindo *v);
// When v still exists and its close button came or went since hadClose,
// invalidates v's sub-window: KV_OK; else KV_NOT_OK.
KVStatus VVRedrawIfCloseChanged(Vindo *v, int hadClose);

// ---- hit tests (edges included) ------------------------------------------------------------------
int TitlebarHitClose(Disco *disco, int row, double x, double y);
int TitlebarHitZoom(Disco *disco, int row, int hasClose, double x, double y);
int TitlebarHitSeparate(Disco *disco, int row, int hasClose, int hasZoom, double x, double y);
// The hover help of the button under the point, or NULL.
const char *TitlebarHelpText(Disco *disco, double x, double y);

// ---- drawing -----------------------------------------------------------------------------------
void ShowDrawTitlebar(Vindo *v, TitlebarGeometry *geometry);
// Draws v's title bar (not for a sub-window at row -1).
void TitlebarDraw(Vindo *v);
// The title of the text's sub-window into the buffer; answers the x where
// it starts (0 without a sub-window).
double ShowTitleGeometry(Wenjian *w, char *buffer, size_t size);

// ---- the mouse ----------------------------------------------------------------------------------
// A press on v's title bar at (x, y) on the row: a shown button is tracked,
// anywhere else drags the bar.
void MouseDownVVTitlebar(KivaroEvent *event, Vindo *v, Disco *disco, int row, double x,
                         double y);
void TitlebarTrackButton(KivaroEvent *event, Disco *disco, int row, Vindo *v, int button,
                         int hasClose, int hasZoom);
// The end of a button press (data: the button tracking state).
void TitlebarButtonAction(KivaroEvent *event, int inside, void *state);
// The separate button released away from it: v moves into the window or row
// under the pointer.
void TitlebarSeparateDrag(Vindo *v, KivaroEvent *event);
// The top bar of a window drags the OS window; any other bar moves row by
// row with the pointer.
void DragTitlebar(KivaroEvent *event, Vindo *v);
// The tracker of a bar drag (data: the Vindo).
void DragTitlebarTrack(KivaroEvent *event, void *vindo);

// What the close box does, installed at start-up (the program's Close
// command); NULL: the sub-window closes after its save question and a window
// left without sub-windows gets a new text window.
void TitlebarSetCloseAction(void (*close)(Vindo *v));

// SPDX-License-Identifier: GPL-3.0-or-later
// The brush tool: a small window kept above the others in which the user
// writes a character with the mouse.  OK (Return, or a pause with "Auto OK
// when pause") matches the strokes against the described characters and
// types the best one into the current text as a typed key.
//
// Coordinates are view points of the tool's content, y downwards; written
// strokes are kept in 0..128 units of the writing area.
#pragma once

#include <cstdint>

#include "core/ch_bitmap.h"
#include "core/ch_err.h"
#include "core/os.h"

struct Disco;
struct KivaroEvent;
struct RecogStrokes;

constexpr int BRUSH_SIDE_DEFAULT = 156;
constexpr int BRUSH_SIDE_MIN = 106;
constexpr int BRUSH_BACK_UNITS = 10;  // the back gesture's least travel
constexpr uint32_t BRUSH_ID_OK = 12340001, BRUSH_ID_CLEAR = 12340002, BRUSH_ID_CLOSE = 12340003,
                   BRUSH_ID_OPTIONS = 12340004, BRUSH_ID_RESUME = 12340005;

void BrushToolOpen();
// KV_NOT_OK while closed or for an event it does not use.
KVStatus BrushToolHandleEvent(KivaroEvent *event);
// Recognises the strokes and types the result.
void BrushToolOk();
// Hides the window and clears the strokes.
void BrushToolClose();
// From the periodic tick: Auto OK after a pause, and a live resize once the
// size has stood still for a tick.
void BrushToolIdle();
void BrushToolDraw();
Disco *BrushToolDisco();
OsWin BrushToolOsWin();  // OSWIN_NULL while closed
int BrushToolIsOpen();
// At quit.
void BrushToolDestroy();
// The window's size changed (the platform may not tell when a live resize
// ends: the new size is applied once it stayed for one tick).
void BrushToolResized(OsWin osWin);
// The writing side for a content size, limited, and the size it gives.
void BrushToolLiveResize(double *width, double *height);
void BrushToolMinSize(double *width, double *height);
void BrushToolSetFrame(const OsWinFrame *frame);
KVStatus BrushToolGetFrame(OsWinFrame *frame);

uint32_t BrushLastChar();
void BrushSetLastChar(uint32_t zi);
// Options 0 list, 1 ignore order, 2 close automatically, 3 Auto OK when
// pause; another n only redraws.
void BrushOptionToggle(int n);
int OptBrushList(int op);
int OptBrushIgnore(int op);
int OptBrushAuto(int op);
int OptBrushPause(int op);
void BrushToolBindPreferences();

// ---- what tests read -------------------------------------------------------------------
struct BrushView {
  int side;                 // a
  int strokes;
  int options;              // the options panel shows
  int64_t pauseDeadline;    // 0: none
  KVRect writing, ok, clear, close, options_;
};
KVStatus BrushToolGetView(BrushView *view);
const RecogStrokes *BrushToolStrokes();
void BrushToolResetForTest();

// SPDX-License-Identifier: GPL-3.0-or-later
// The Stroking Box: one window that shows a character large and reveals its
// strokes in writing order, each by a flood fill spreading from the stroke's
// beginning at the user's speed.  The user steps back and forth, plays,
// loops, fades, marks the radical in red, shows a trace and guide grids,
// changes the brush and writes over the character with the mouse.
//
// Coordinates are view points of the box's content, y downwards.
#pragma once

#include <cstdint>

#include "core/ch_bitmap.h"
#include "core/ch_err.h"
#include "core/os.h"

struct Disco;
struct KivaroEvent;
struct UUArgs;
struct Wenjian;

// ---- opening and closing -----------------------------------------------------------
// Opens the box on (zi, variant), reusing the window.  A character without a
// description opens nothing; one whose component is missing is reported and
// opens nothing.  Either way a character already shown stays shown.
void SkBoxOpen(uint32_t zi, uint32_t variant);
// The character is the first of `argument` unless that is empty or starts
// with "!", else the first of `link`; a variant mark may follow a hanzi.
int SkBoxOpenFromLink(KivaroEvent *event, const char *link, const char *argument);
// The "stroke" content command: the box on the first character of argument 1.
KVStatus SkBoxStrokeAction(Wenjian *window, UUArgs *request);
constexpr uint32_t UU_CMD_STROKE = 74;
// Stops the animation, frees the state and the user's writing, hides the
// window (which stays until quit).
void SkBoxClose();
void SkBoxCloseIfOpen();
// At quit: closes the window for good.
void SkBoxDestroy();
// A text is being freed: the box drops its reference when it holds that
// text.  The pointer is only compared, never followed.
void SkBoxForgetText(Wenjian *document);
int SkBoxIsOpen();
OsWin SkBoxOsWin();  // OSWIN_NULL while closed
Disco *SkBoxDisco();

// ---- events, commands, timer ---------------------------------------------------------
// KV_NOT_OK when the box is closed or the event is not used.
KVStatus SkBoxHandleEvent(KivaroEvent *event);
// One command (8 Back, 13 Play, 32 Next, 27 Close, 127 Clear, 70/66 colours,
// 68 writing, 80..84/76/71/78 options, 1000..1010 speed); KV_NOT_OK for
// another code.
KVStatus SkBoxCommand(KivaroEvent *event, uint32_t code);
// The one-shot timer armed through OsStartSkboxTimer went off for the window.
void SkBoxTimer(OsWin osWin);
// From the periodic tick: ends a pressed-button highlight whose time is up.
void SkBoxIdle();

// ---- the window ----------------------------------------------------------------------
// The draw callback; the dirty rectangle of the Disco limits it (the
// character area alone redraws only that area).
void SkBoxDraw();
// The window was resized: layout, brushes and plain line width again.
void SkBoxResized(OsWin osWin);
// The command of a click on a control that acts at once, or 0 (controls
// tracked until the mouse-up act then).
uint32_t SkBoxMouseDown(KivaroEvent *event);
// Button n: 0 Play, 1 Next, 2 Back, 3 Close, 4 Clear, 5 stroke colour,
// 6 background colour.
KVStatus SkBoxControlRect(int n, KVRect *rect);

// ---- options and settings ---------------------------------------------------------
int OptStrokePlain(int op);
int OptStrokeFade(int op);
int OptStrokeRedRadical(int op);
int OptStrokeLoop(int op);
int OptStrokeTrace(int op);
int OptStrokeGrid8(int op);
int OptStrokeGrid9(int op);
int GetStrokeSpeed();           // 0..10, default 5
void SetStrokeSpeed(int speed);  // above 10 ignored
int GetStrokeThickness();        // 0..14, default 7
void SetStrokeThickness(int thickness);
// The remembered frame is taken only when it fits on the screen.
void SkBoxSetFrame(const OsWinFrame *frame);
KVStatus SkBoxGetFrame(OsWinFrame *frame);
// The stroke* keys of the preferences.
void SkBoxBindPreferences();

// ---- what tests read ---------------------------------------------------------------
struct SkBoxView {
  double areaSide, margin, charSize, controlX;
  int bitmapSide;
  int strokes, current;        // current == strokes: no stroke shown
  int animating, filling;
  long pixels, painted;        // of the stroke being filled
  int plainWidth;
  int songThickness[2];
  uint32_t zi, variant;
};
// KV_NOT_OK while closed.
KVStatus SkBoxGetView(SkBoxView *view);
// The canvas pixel (premultiplied ARGB) at (x, y) of the stroke bitmap; 0
// outside it or without a canvas.
uint32_t SkBoxCanvasPixel(int x, int y);
// The counter line the window shows ("%2d/%-2d" and the stroke's type).
void SkBoxCounterText(char *buffer, size_t size);
// The user's writing: paths and points of path k.
int SkBoxPathCount();
int SkBoxPathPoints(int k, float *x, float *y, int room);
// Everything back to its start (tests).
void SkBoxResetForTest();

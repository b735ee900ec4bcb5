// SPDX-License-Identifier: GPL-3.0-or-later
// Event and menu-command dispatch: the spine every key, click and menu
// choice passes through.
//
// The platform shell makes a KivaroEvent for each input and hands it to
// DispatchKivaroEvent with the kind of the window that received it; menu
// choices arrive through HandleMenuEvent, context-menu choices directly in
// DoMenuCommand.  Handlers answer KV_OK when a code was theirs and
// KV_NOT_OK to let the next handler try it.
#pragma once

#include <cstdint>

#include "core/ch_err.h"
#include "core/os.h"
#include "windows/ch_event.h"
#include "windows/ch_tick.h"

struct Qiang;
struct Vindo;

// Window kinds the shell passes (the categories of core/os.h).
enum : long {
  KV_VIEW_QIANG = OSWIN_KIND_DOCUMENT,
  KV_VIEW_DIALOG = OSWIN_KIND_DIALOG,
  KV_VIEW_CHOOSER = OSWIN_KIND_CHOOSER,
  KV_VIEW_SKBOX = OSWIN_KIND_STROKING_BOX,
  KV_VIEW_BRUSH = OSWIN_KIND_BRUSH_TOOL,
};

// Context-menu items of a text row, in menu order, with their commands.
struct QiangPopupItem {
  const char *title;
  uint8_t command;
  uint8_t alwaysEnabled;  // else only with a selection
};
constexpr int QIANG_POPUP_ITEMS = 8;
extern const QiangPopupItem kQiangPopupItems[QIANG_POPUP_ITEMS];

// ---- events ------------------------------------------------------------------------------
// Routes by window kind; other kinds are ignored.
void DispatchKivaroEvent(KivaroEvent *event, long kind);
// A document window's key, mouse-down, right mouse-down or pointer move;
// other kinds are ignored.
KVStatus HandleQiangEvent(KivaroEvent *event);
void HandleMouseDownInQiang(KivaroEvent *event);
// Sets the pointer shape for a point of the Qiang's window (event NULL: the
// Command state comes from the shell).
void HandleMouseMoved(KivaroEvent *event, Qiang *qiang, double x, double y);
void HandleRightMouseDown(KivaroEvent *event);
// The pointer shape again for wherever the pointer is now.
void RecheckMouse();
// After every input the shell handled (a key, a press, a release, a drag, a
// menu choice, a wheel turn, a window closed or resized): the Instant
// Look-up pane follows what now lies under the pointer or at the caret.  It
// looks up nothing when that text and its place are as they were.  The
// dispatch's own entries end with it; the shell calls it after the inputs
// that reach the core another way.
void EventDone();

// The Help menu's About item (the platform's application menu has no
// number of its own for it).
constexpr uint8_t KV_MENU_ABOUT = 113;

// ---- commands ------------------------------------------------------------------------------
void HandleMenuEvent(KivaroEvent *event);
// Low byte of the tag the command, high byte its argument.
void DoMenuCommand(KivaroEvent *event, MenuTag tag);
KVStatus DoWindowCommand(KivaroEvent *event, uint32_t code);
KVStatus DoToolCommand(KivaroEvent *event, uint32_t code);
// The current sub-window's text changed: redraw it when it is being edited.
void ShowCurrentChanged();

// ---- edit-field dialogs and their answers (a status other than KV_OK or an
// empty text does nothing) ---------------------------------------------------------------------
// A decimal 1..50 becomes the tab width and every window is redrawn.
void TabWidthDone(KVStatus status, const char *text);
// The first byte becomes the special Convert key and special-key Convert is
// switched on; else the warning "Only ASCII keys are supported...".
void SpecialConvertKeyDone(KVStatus status, const char *text);
// Asks for the special key (nothing when it cannot be written).
void AskSpecialConvertKey();

// ---- grab mode ------------------------------------------------------------------------------
// 0 off; 2 on, becomes 1 at the next mouse-down; 1 on, ends at the next.
KVStatus GrabModeStart();
void GrabModeAfterClick();
int GrabModeState();

// ---- windows ---------------------------------------------------------------------------------
// Close (Control+W, File > Close, a title bar's close box): the sub-window
// goes after its save question and a window left without sub-windows goes
// with it; the last sub-window of the last window takes the program with it
// after Quit's questions (ShellQuit).
void CloseSubWindow(Vindo *v);
// A new Untitled window in edit mode.
void OpenNewTextWindow();
// Every sub-window into the current window.
void CombineAllWindows();
void SaveCurrent(int saveAs);
// Once, at launch: the welcome text, not in edit mode, unless a sub-window is
// already current.
void QiangOpenInitialWindow();
// The shell asks for a document: the first window's first sub-window, or a
// new Untitled one (not while a dialog or the Stroking Box is up).
void QiangEnsureWindow();
void QiangEnsureVindo(Qiang *qiang);

// AppActiveFlag (windows/ch_tick.h): the shell clears it when the
// application resigns and sets it when it returns.

// For tests: grab mode off, the pointer forgotten, the launch flag cleared,
// the application active.
void DispatchResetForTest();

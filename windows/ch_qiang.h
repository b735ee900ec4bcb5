// SPDX-License-Identifier: GPL-3.0-or-later
// Top-level document windows (Qiang).
//
// A Qiang is one OS window with its Disco, a stack of sub-windows (Vindo,
// windows/ch_vindo.h) ordered by title-bar row, an optional Instant Look-up
// pane at the bottom and an optional toolbar.  All Qiangs form one list with
// a current one.  The last one closed is not destroyed but kept hidden and
// handed out again by the next QiangNew, so the program always has a window
// record to draw on.  The hidden Qiang is never in the list and exists only
// while the list is empty.
//
// Every accessor checks the magic: a NULL or bad record is reported
// (SorryInvalidStruct, "ch_qiang") and answered with a neutral value (NULL,
// 0, or 1 for the pane rows); a setter then does nothing.
#pragma once

#include <cstdint>

#include "core/ch_bitmap.h"
#include "core/ch_err.h"
#include "core/os.h"

struct Disco;
struct Vindo;

constexpr int QIANG_ROW_HEIGHT_FIRST = 38;     // row height of the very first window
constexpr int QIANG_PANE_ROWS_DEFAULT = 2;     // Instant Look-up pane rows
enum { QIANG_TOOLBAR_LEFT = 0, QIANG_TOOLBAR_RIGHT = 1, QIANG_TOOLBAR_TOP = 2 };

struct Qiang {
  Qiang *next;               // next in the list
  Disco *disco;              // drawing context; its first member is the OsWin
  Vindo *vFirst;             // top sub-window
  Vindo *vCurrent;           // current sub-window
  int32_t instantLookup;     // pane shown (flag)
  KVRect instantLookupRect;  // set by the layout
  int32_t instantLookupRows; // pane height in rows (instantLookupHeight)
  int32_t toolbar;           // toolbar shown (flag)
  KVRect toolbarRect;        // set by the layout
  double toolbarXOffset;
  double toolbarYOffset;
  int32_t toolbarSide;       // QIANG_TOOLBAR_LEFT, _RIGHT or _TOP (toolbarWhere)
  int32_t isMain;            // the window is the main window (set by the shell)
  uint32_t magic;            // KV_MAGIC; KV_MAGIC_FREED once freed
};

// ---- life --------------------------------------------------------------------------
// The hidden Qiang when there is one (listed, current, retitled and shown
// again); else a new one with its Disco and OS window, cascaded from the
// current one.  A second or later window copies the current one's toolbar
// flag and side, pane flag and rows and toolbar y offset (x offset 0),
// becomes current and is shown; the first is left for the shell to show.
// NULL on failure (warned: "QiangNew 1", "QiangNew disco"; reported:
// "QiangNew osWin").
Qiang *QiangNew();
// Nothing while the Qiang has a sub-window.  Otherwise unlinked (the current
// one becomes the first of the list); the last one is hidden and kept, any
// other has its OS window closed and is freed.
void QiangDelete(Qiang *qiang);

// ---- the list ------------------------------------------------------------------------
int QiangCount();
int QiangExists(Qiang *qiang);  // 1 when the pointer is in the list (no report)
Qiang *QiangFirst();
Qiang *QiangNext(Qiang *qiang);
Qiang *QiangCurrent();
void QiangSetCurrent(Qiang *qiang);
// The last Qiang closed, kept hidden for reuse; NULL while any is open.
Qiang *QiangHidden();
// The current Qiang, else the hidden one, else warns "QiangCurrentOrHidden
// NULL" and answers NULL.
Qiang *QiangCurrentOrHidden();

// ---- OS window and drawing context ------------------------------------------------------
OsWin QiangOsWin(Qiang *qiang);
Disco *QiangDisco(Qiang *qiang);
// The listed Qiang whose Disco draws into the window, or NULL (no report).
Qiang *QiangFromOsWin(OsWin osWin);
int QiangOsWinExists(OsWin osWin);
// That Qiang's Disco, else the current Qiang's.
Disco *QiangDiscoFromOsWin(OsWin osWin);

// ---- sub-windows --------------------------------------------------------------------------
Vindo *QiangVFirst(Qiang *qiang);
void QiangSetVFirst(Qiang *qiang, Vindo *vindo);
// The current sub-window; a Qiang with sub-windows but no current one is
// reported ("QiangVCurrent: q->vCurrent == NULL && q->vFirst != NULL") and
// answers NULL.
Vindo *QiangVCurrent(Qiang *qiang);
Vindo *QiangVCurrentRaw(Qiang *qiang);  // the field, without that test
// Also makes it the first when the Qiang had none.
void QiangSetVCurrent(Qiang *qiang, Vindo *vindo);

// ---- Instant Look-up pane and toolbar (flag operations 0 clear, 1 set, 2 query, 3 toggle) --
int QiangInstantLookupFlag(Qiang *qiang, int op);
KVRect *QiangInstantLookupRect(Qiang *qiang);
int QiangInstantLookupRows(Qiang *qiang);  // 1 for a NULL or bad record
void QiangSetInstantLookupRows(Qiang *qiang, int rows);
int QiangToolbarFlag(Qiang *qiang, int op);
KVRect *QiangToolbarRect(Qiang *qiang);
int QiangToolbarSide(Qiang *qiang);
// A side above 2 is refused with the warning "QiangSetToolbarSide".
void QiangSetToolbarSide(Qiang *qiang, int side);
double QiangToolbarXOffset(Qiang *qiang);
void QiangSetToolbarXOffset(Qiang *qiang, double offset);
double QiangToolbarYOffset(Qiang *qiang);
void QiangSetToolbarYOffset(Qiang *qiang, double offset);
int QiangIsMain(Qiang *qiang, int op);

// ---- quitting -------------------------------------------------------------------------------
// Asks every window to save (cancelling any dialog first, and asking "Really
// Quit?" when OptConfirmQuit is on) and then closes every sub-window: 1 when
// the program may quit, 0 when anything was refused (windows asked so far
// stay open and unchanged) or a quit is already under way.  The caller then
// shuts down.
int QuitAllQiangs();
// Closes the Stroking Box when it is open, so that it does not stand over the
// save questions of a quit; installed at start-up (NULL: nothing to close).
void QiangSetStrokingBoxCloser(void (*close)());

// For tests: frees every Qiang, listed or hidden, and their sub-windows
// without asking; the list starts empty.
void QiangResetForTest();

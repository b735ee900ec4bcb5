// SPDX-License-Identifier: GPL-3.0-or-later
// Stacking sub-windows on a window's row grid: the last row a title bar may
// stand on, moving title bars up and down one row (pushing neighbours that
// have no text row left along), and the rules that give new and current
// sub-windows enough rows.
#pragma once

#include "core/ch_err.h"

struct Disco;
struct Qiang;
struct Vindo;

constexpr int VV_ENLARGE_MIN_ROWS = 6;  // a new sub-window grows to at least this

// The last row on which a title bar may stand: with content height H, n =
// (H - top offset - 1) / row height rows fit; the answer is n - 1, less the
// Instant Look-up pane's rows when it is shown, never below 0 (0 also for a
// window no taller than a row).  Reports "rowhi==0 in MaxTitlebarRow" and
// "osWin == NULL in MaxTitlebarRow" (answer 0).
int MaxTitlebarRow(Disco *disco);
// The sub-window after v when its title bar lies in the window, else null.
// Title bars that no longer fit (the window was made too short for them
// all, or a sub-window above them closed) are not drawn, and v then ends
// the window as its last sub-window does: its scroll bar reaches down to
// the grow box and what lies below its rows is the window's rest.
Vindo *VVNextInWindow(Vindo *v);

// Moves v's title bar one row up (the sub-window above, when it has no text
// row, first); the row freed above, or -2 when it cannot move.  Unless
// nested, the window is invalidated.
int VVTitlebarUp(Vindo *v, int nested);
// One row down (the sub-window below first when v has no text row); the
// row taken, or -2.
int VVTitlebarDown(Vindo *v, int nested);
KVStatus VVMoveTitlebarUp(Vindo *v);
// Refused for the first sub-window at row 0; skips the next VVIdleGrow.
KVStatus VVMoveTitlebarDown(Vindo *v);
// The same without the row-0 refusal.
KVStatus VVPushTitlebarDown(Vindo *v);
// Zoom: v's title bar up as far as it goes, then the next one down as far as
// it goes; KV_OK when anything moved.
KVStatus VVMakeVisible(Vindo *v);
// The first sub-window over all windows whose title is the text becomes
// current and is enlarged; KV_NOT_OK when there is none.
KVStatus VVShowByTitle(const char *title);
// Each tick: a current sub-window without a text row grows by one (skipped
// once after a move down).
void VVIdleGrow();
// After a new sub-window is filled: its title bar moves up while it has fewer
// than 6 text rows or fewer than twice those of the sub-window above.
void VVEnlargeNewWindow(Vindo *v);
// Before a sub-window is made at a row: a row that would split a sub-window
// moves up until the new one would get enough rows; -3 stays -3.
int VVLimitNewRow(Qiang *qiang, int row);

// For tests: clears the skip flag of VVIdleGrow.
void StackResetForTest();

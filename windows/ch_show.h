// Window layout and drawing: what start-up and the text display need of it.
#pragma once

#include <cstdint>

struct Disco;
struct Wenjian;

// Sets up the display, the fonts and the character description store.
void ShowInitialize();

// The left edge of the display row that starts at offset: the text left x,
// one full-width cell further right for a row that continues a wrapped line
// of a list (offset > 0, the text is a list, the byte before is no newline).
double ShowLineLeft(Disco *disco, Wenjian *document, uint32_t offset);

// Flag protocol on the clock refresh pass: while set, a pass over all
// windows draws nothing and only marks clock cells for redrawing.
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

// ---- what the event dispatch and the tick call -------------------------------------
struct KivaroEvent;
// 1 when the point lies in the window's content: content left <= x <=
// content right and 0 <= y < the content height.
int ShowPointInContent(Disco *disco, double x, double y);
// 1 when the toolbar is shown and the point lies in its rectangle (edges
// included).
int ShowPointInToolbar(Disco *disco, double x, double y);
// A press on the Instant Look-up pane's edge drags its height.  Until the
// pane lands nothing happens.
void ResizeInstantLookup(KivaroEvent *event, Disco *disco, double x, double y);
// Every window marked for redrawing, the current one first.
void ShowRedrawAll();
// The once-a-second clock pass: every window drawn at once.  Until
// drawing lands every window is only marked for redrawing.
void ShowRedrawAllNow();
// The Disco and the pen position of the current sub-window's caret; NULL
// when there is none in view or the selection is not empty.  Until the
// layout lands there is none.
Disco *ShowCaretPosition(double *x, double *y);
// The Size menu and its keys.  Until window layout lands sizes do not
// change.
void ShowSetTextSize(KivaroEvent *event, int size);
void ShowTextSmaller(KivaroEvent *event);
void ShowTextBigger(KivaroEvent *event);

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

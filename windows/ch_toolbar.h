// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbar strip: geometry, hit testing, drawing and the decoration
// picture behind the tools (windows/ch_tool.h keeps the tools themselves).
//
// Along the strip (x for a top strip, y for a side one), k shown tools need
// k x 32 pixels; when the strip is at least 32 longer, a 16-pixel handle
// stands before the first tool and after the last.  The offset along the
// strip (toolbarXOffset for a top strip, toolbarYOffset otherwise) is where
// the first handle (or tool) begins.  Across, the cells fill a 30-pixel band
// centred in the strip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ch_bitmap.h"

struct Disco;
struct Qiang;

constexpr int TOOL_CELL_ALONG = 32;
constexpr int TOOL_CELL_ACROSS = 30;
constexpr int TOOLBAR_HANDLE = 16;
constexpr int TOOLBAR_VOICE_BOX = 16;  // hit box; drawn 24 x 24

// ---- geometry --------------------------------------------------------------------------------
// Shown tools and the length they need (k x 32, plus 32 with handles).
int ToolbarShownCount();
// Whether the strip of the window has room for the handles.
int ToolbarHasHandles(Qiang *qiang);
double ToolbarNeededLength(Qiang *qiang);
// Sets a zero offset to the strip's start (plus 32 with handles),
// lengthens a strip shorter than the tools need and brings a placed offset
// within its limits.
void ToolbarLayout(Disco *disco);
// The cell of the tool (KV_NOT_OK: hidden, no such tool, no strip).
int ToolRect(Qiang *qiang, int key, KVRect *rect);
// The voice box's top left.
void ToolbarHandleRect(Disco *disco, double *x, double *y);
int ToolbarHitTest(Disco *disco, double x, double y);
// The offset along the strip; setting it stores it in the window.
double ToolbarOffset(Qiang *qiang);
void ToolbarSetOffset(Qiang *qiang, double offset);
// The strip's start and end along it.
void ToolbarAlongRange(Qiang *qiang, double *start, double *end);
// The along range the offset may take: 2 inside the strip's start, and up
// to where the tools still end 2 inside its end.
void ToolbarOffsetLimits(Qiang *qiang, double *least, double *most);
int ToolbarHorizontal(Qiang *qiang);

// ---- drawing ---------------------------------------------------------------------------------
void ToolbarDraw(Disco *disco);
// Brings every window's tools back within its strip after the shown tools
// changed (the layout does so for a window whose strip changed).
void ToolbarKeepToolsInStrips();
// Shows the back and forward tools (their hidden flags cleared) in every
// window; a text with a position history asks for them.
void ToolbarShowHistoryTools();
// One handle at (across, along).
void ToolDraw(Disco *disco, int horizontal, double across, double along);
// Asks for the strip of the window to be redrawn.
void ToolbarInvalidate(Disco *disco);
// The help text of the point (NULL outside the strip).
const char *ToolbarHelpText(Disco *disco, double x, double y);

// ---- decorations -----------------------------------------------------------------------------
// The decoration's name, "solid" when none.
const char *ToolbarDecoration();
// "?" means "solid".
void ToolbarSetDecoration(const char *name);
void ToolbarFreeDecoration();
// Toolbar context menu: 1 "Solid Color", 2 "Choose Solid Color...", n >= 3
// the (n - 2)th name of the decoration list.
void ToolbarDecorationChoice(Disco *disco, int item);
void ToolbarColorChosen(uint32_t color);
// The decoration list: the JPEG names of the Toolbar pictures folder (else
// of the pictures folder), sorted; made once, a failure remembered.
int ToolbarDecorationCount();
const char *ToolbarDecorationName(int n);  // n from 0; NULL outside
// The name after the present decoration in the list (wrapping to the
// first), NULL when the list is empty.
const char *ToolbarNextDecoration();
// The JPEG names of a folder, sorted.
std::vector<std::string> ToolbarScanPictures(const char *folder);
// Forgets the cached list and the decoration (tests).
void ToolbarResetForTest();

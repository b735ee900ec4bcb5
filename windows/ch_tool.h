// Tools and the toolbar: what the event dispatch needs of them.
//
// Until the toolbar lands the current tool is kept here (hand at start),
// the toolbar takes no clicks and the grab source is only remembered.
#pragma once

#include "shell/os.h"

struct Disco;
struct KivaroEvent;
struct Vindo;

enum { TOOL_HAND = 0, TOOL_IBEAM = 1, TOOL_GRABBER = 2, TOOL_BRUSH = 3, TOOL_MOUTH = 4 };

int ToolCurrent();
// Makes the tool current; the one it replaces is remembered for
// ToolRestorePrevious.
void ToolSetCurrent(int tool);
void ToolRestorePrevious();
// The sub-window text is grabbed from (NULL: none) and its window.
void GrabSetSource(Vindo *vindo);
OsWin GrabSourceOsWin();
Vindo *GrabSource();  // NULL when none or closed
// A click on the toolbar; `mode` as the toolbar defines it.
void ToolbarClick(KivaroEvent *event, Disco *disco, int mode);
// The tool or handle under the point, -1 for none.
int ToolbarHitTest(Disco *disco, double x, double y);
// For tests: the hand tool, no previous tool, no grab source.
void ToolResetForTest();

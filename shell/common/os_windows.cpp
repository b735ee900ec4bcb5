// SPDX-License-Identifier: GPL-3.0-or-later
// The window kinds that are only a title, a kind and a resizing flag over
// OsWinCreate, the same on every backend.
#include "core/os.h"

OsWin OsWinNewConversionBar(double x, double y, double width, double height) {
  return OsWinCreate("Conversion Bar - Kivaro", OSWIN_KIND_CHOOSER, 0, x, y, width, height);
}

OsWin OsWinNewStrokingBox(double x, double y, double width, double height) {
  return OsWinCreate("Stroking Box - Kivaro", OSWIN_KIND_STROKING_BOX, 1, x, y, width, height);
}

OsWin OsWinNewBrushTool(double x, double y, double width, double height) {
  return OsWinCreate("Brush Tool - Kivaro", OSWIN_KIND_BRUSH_TOOL, 1, x, y, width, height);
}

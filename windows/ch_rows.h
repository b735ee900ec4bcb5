// SPDX-License-Identifier: GPL-3.0-or-later
// Row geometry and text sizes.
//
// A window draws its text, title bars and panes in rows of one height, the
// Disco's rowhi, counted down from its top offset: row r begins at
// topY + rowhi * r.  The text size the user picks is an index 0..25 that
// stands for a row height of 22 + 2 * index pixels (22..72).
#pragma once

#include "windows/ch_disco.h"

constexpr int TEXT_SIZE_MAX_INDEX = 25;
constexpr int ROW_HEIGHT_MIN = 22;  // index 0
constexpr int ROW_HEIGHT_MAX = 72;  // index 25
constexpr int ROW_HEIGHT_STEP = 2;
constexpr int TEXT_SIZE_DEFAULT_INDEX = 8;  // row height 38

// The y of the top of row r; the row's offset from the top offset (rowhi * r)
// goes to *offset when asked.
double RowY(const Disco *disco, int row, double *offset);
// The row that holds y: 0 at or above the top offset, else (y - topY) / rowhi
// truncated.  A NULL Disco warns "YRow NULL", a row height of 0 "YRow 0";
// both answer 0.
int YRow(const Disco *disco, double y);

// The size index of the Disco's row height; the default index for NULL.
int TextSizeIndex(const Disco *disco);
// 0 for h <= 21, (h - 22) / 2 up to 72, 25 above.
int TextSizeIndexForHeight(int height);
// Sets the row height of index i (72 for i >= 26, or where the height would
// be negative); with a NULL Disco sets the default index.
void TextSizeSet(Disco *disco, int index);
// 22 + 2 * index, at most 72 (also 72 where that would be negative).
int RowHeightForIndex(int index);
// The largest index at which every sub-window of the Disco's window keeps a
// row (25 with one sub-window or none).
int TextSizeMaxIndex(const Disco *disco);
// The same for a content height, top offset and number of sub-windows.
int TextSizeMaxIndexFor(int contentHeight, int topY, int vindoCount);

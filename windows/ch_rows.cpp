// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_rows.h"

#include <climits>

#include "core/ch_err.h"
#include "windows/ch_qiang.h"
#include "windows/ch_vindo.h"

namespace {

// Converts between rows and y positions and between text size indexes and row heights. The
// position functions work from a Disco's topY and rowhi, and TextSizeSet changes rowhi, so
// positions worked out before a size change no longer hold. This variable is the size kept for
// calls without a Disco: TextSizeSet(NULL) writes it and TextSizeIndex(NULL) reads it.
int defaultIndex = TEXT_SIZE_DEFAULT_INDEX;

}  // namespace

double RowY(const Disco *disco, int row, double *offset) {
  double off = static_cast<double>(disco->rowhi) * row;
  if (offset) *offset = off;
  return disco->topY + off;
}

int YRow(const Disco *disco, double y) {
  if (!disco) {
    static int stop = 0;
    ReportWarning("YRow NULL", &stop);
    return 0;
  }
  if (disco->rowhi == 0) {
    static int stop = 0;
    ReportWarning("YRow 0", &stop);
    return 0;
  }
  if (!(y > disco->topY)) return 0;  // also NaN
  double row = (y - disco->topY) / disco->rowhi;
  // Casting a double outside the int range is undefined, so both ends are cut before the cast.
  if (row >= INT_MAX) return INT_MAX;
  if (row <= INT_MIN) return INT_MIN;
  return static_cast<int>(row);
}

int TextSizeIndexForHeight(int height) {
  if (height < ROW_HEIGHT_MIN) return 0;
  if (height > ROW_HEIGHT_MAX) return TEXT_SIZE_MAX_INDEX;
  // Whole-number division drops an odd pixel: heights 38 and 39 both give index 8.
  return (height - ROW_HEIGHT_MIN) / ROW_HEIGHT_STEP;
}

int TextSizeIndex(const Disco *disco) {
  return disco ? TextSizeIndexForHeight(disco->rowhi) : defaultIndex;
}

int RowHeightForIndex(int index) {
  // Far-out indexes are cut first so that the sum cannot overflow.
  if (index > TEXT_SIZE_MAX_INDEX) return ROW_HEIGHT_MAX;
  if (index < -ROW_HEIGHT_MIN) return ROW_HEIGHT_MAX;
  int h = ROW_HEIGHT_MIN + ROW_HEIGHT_STEP * index;
  return (h < 0 || h > ROW_HEIGHT_MAX) ? ROW_HEIGHT_MAX : h;
}

void TextSizeSet(Disco *disco, int index) {
  if (!disco) {
    defaultIndex = index;
    return;
  }
  disco->rowhi = RowHeightForIndex(index);
}

int TextSizeMaxIndexFor(int contentHeight, int topY, int vindoCount) {
  if (vindoCount <= 1) return TEXT_SIZE_MAX_INDEX;
  // Example: content height 200, top 20 and 5 sub-windows give 179 / 5 = 35 pixels each, so index
  // 6, a row height of 34.
  int h = (contentHeight - topY - 1) / vindoCount;
  if (h < ROW_HEIGHT_MIN + 1) return 0;
  if (h <= ROW_HEIGHT_MAX - 1) return (h - ROW_HEIGHT_MIN) / ROW_HEIGHT_STEP;
  return TEXT_SIZE_MAX_INDEX;
}

int TextSizeMaxIndex(const Disco *disco) {
  if (!disco) return TEXT_SIZE_MAX_INDEX;
  int count = VVCount(disco->qiang);
  if (count <= 1) return TEXT_SIZE_MAX_INDEX;
  return TextSizeMaxIndexFor(static_cast<int>(OsWinContentHeight(disco->osWin)), disco->topY,
                             count);
}

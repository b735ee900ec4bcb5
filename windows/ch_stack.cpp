// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_stack.h"

#include <cstring>

#include "core/ch_err.h"
#include "textmodel/ch_w.h"
#include "windows/ch_disco.h"
#include "windows/ch_qiang.h"
#include "windows/ch_show.h"
#include "windows/ch_vindo.h"
#include "windows/ch_winrec.h"

namespace {

// Set by a move down so that the next tick does not undo it at once.
int skipIdleGrow = 0;

void Redraw(Vindo *v) { OsWinInvalidate(QiangOsWin(v->qiang)); }

bool Usable(Vindo *v) { return WinRecordValid(v, "ch_stack", __LINE__); }

}  // namespace

int MaxTitlebarRow(Disco *disco) {
  if (!disco || disco->osWin == OSWIN_NULL) {
    ReportErrorText("osWin == NULL in MaxTitlebarRow");
    return 0;
  }
  int rowhi = disco->rowhi;
  if (rowhi == 0) {
    ReportErrorText("rowhi==0 in MaxTitlebarRow");
    return 0;
  }
  double height = OsWinContentHeight(disco->osWin);
  if (height <= rowhi + 1) return 0;
  // The cast drops a partly visible row. With height 401, top offset 0 and rows of 20, n is 20 and
  // the answer 19; a look-up pane of 5 rows lowers it to 14.
  int n = static_cast<int>((height - disco->topY - 1) / rowhi);
  if (n <= 0) return n;
  Qiang *q = disco->qiang;
  if (q && KV_VALID(q) && q->instantLookup) {
    int rows = (n - 1) - q->instantLookupRows;
    return rows < 0 ? 0 : rows;
  }
  return n - 1;
}

Vindo *VVNextInWindow(Vindo *v) {
  Vindo *next = VVNext(v);
  return next && VVRow(next) <= MaxTitlebarRow(VVDisco(v)) ? next : nullptr;
}

int VVTitlebarUp(Vindo *v, int nested) {
  if (!Usable(v) || v->row <= 0) return -2;
  // A bar directly above has to give way first, and its call asks the same of the bar above it.
  // Rows change only once that has succeeded, so with bars on rows 0, 1 and 2 the refusal at row 0
  // leaves all three in place.
  if (v->prev && v->prev->row == v->row - 1 && VVTitlebarUp(v->prev, 1) == -2) return -2;
  v->row--;
  if (!nested) Redraw(v);
  return v->row;
}

int VVTitlebarDown(Vindo *v, int nested) {
  if (!Usable(v)) return -2;
  int max = MaxTitlebarRow(VVDisco(v));
  if (v->row >= max) return -2;
  if (VVTextRows(v) <= 0 && v->next && VVTitlebarDown(v->next, 1) == -2) return -2;
  v->row++;
  if (!nested) Redraw(v);
  return v->row;
}

KVStatus VVMoveTitlebarUp(Vindo *v) { return VVTitlebarUp(v, 0) == -2 ? KV_NOT_OK : KV_OK; }

KVStatus VVMoveTitlebarDown(Vindo *v) {
  if (!Usable(v)) return KV_NOT_OK;
  if (!v->prev && v->row == 0) return KV_NOT_OK;
  return VVPushTitlebarDown(v);
}

KVStatus VVPushTitlebarDown(Vindo *v) {
  // Set before the attempt, so even a refused move makes VVIdleGrow sit out its next call.
  skipIdleGrow = 1;
  return VVTitlebarDown(v, 0) == -2 ? KV_NOT_OK : KV_OK;
}

KVStatus VVMakeVisible(Vindo *v) {
  if (!Usable(v)) return KV_NOT_OK;
  // Every successful step brings a bar one row nearer to its limit, so both loops end. The steps
  // run as nested ones to invalidate the window once, after the last.
  bool moved = false;
  while (VVTitlebarUp(v, 1) != -2) moved = true;
  if (v->next)
    while (VVTitlebarDown(v->next, 1) != -2) moved = true;
  if (!moved) return KV_NOT_OK;
  Redraw(v);
  return KV_OK;
}

KVStatus VVShowByTitle(const char *title) {
  if (!title) return KV_NOT_OK;
  for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v)) {
    if (v->wenjian && strcmp(WjTitle(v->wenjian), title) == 0) {
      VVSetCurrent(v);
      VVMakeVisible(v);
      return KV_OK;
    }
  }
  return KV_NOT_OK;
}

void VVIdleGrow() {
  if (skipIdleGrow) {
    skipIdleGrow = 0;
    return;
  }
  Qiang *q = QiangCurrent();
  Vindo *v = q ? QiangVCurrentRaw(q) : nullptr;
  if (!v || VVTextRows(v) > 0) return;
  // When the way up is blocked, pushing the next bar down also sets skipIdleGrow, so the following
  // tick only clears the flag.
  if (VVMoveTitlebarUp(v) != KV_OK && v->next) VVMoveTitlebarDown(v->next);
}

void VVEnlargeNewWindow(Vindo *v) {
  if (!v) {
    ReportErrorText("VVEnlargeNewWindow NULL");
    return;
  }
  if (!Usable(v)) return;
  if (v->prev) {
    // Both counts are read anew each time because a step up can take a row from the sub-window
    // above. If that one has 20 rows and this one 3, thirteen steps give 7 and 16, the first pair
    // that meets both conditions.
    while (VVTextRows(v) < VV_ENLARGE_MIN_ROWS || VVTextRows(v) < 2 * VVTextRows(v->prev)) {
      if (VVTitlebarUp(v, 1) == -2) break;
    }
  }
  // The title bars above may have moved with it: the whole window is redrawn.
  Redraw(v);
}

int VVLimitNewRow(Qiang *qiang, int row) {
  if (row == VV_ROW_CHOOSE_SPLIT) return row;
  Vindo *p = VVAtRow(QiangDisco(qiang), row);
  if (!p) return row;
  int a = p->row, last = VVLastRow(p);
  // For p on row 0 with last row 20, a wish for row 15 ends at row 7: 13 rows below against 6
  // kept, and 14 > 12. At row 8 it was still 13 > 14. The loop stops at the latest directly under
  // p's title bar.
  while (row > a + 1) {
    int lower = last - row;      // the new sub-window's text rows
    int upper = row - 1 - a;     // what p keeps
    if (lower > 5 && lower + 1 > 2 * upper) break;
    row--;
  }
  return row;
}

void StackResetForTest() { skipIdleGrow = 0; }

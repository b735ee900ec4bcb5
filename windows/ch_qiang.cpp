// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_qiang.h"

#include <vector>

#include "core/ch_color.h"
#include "core/ch_opt.h"
#include "windows/ch_chooser.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_show.h"
#include "windows/ch_vindo.h"
#include "windows/ch_winrec.h"
#include "windows/ch_workjob.h"

namespace {

// Keeps the linked list of open document windows, the pointer to the current one and the record
// that stays hidden while nothing is open. QiangNew revives that hidden record or builds a Disco
// and an OS window for a new one; QiangDelete unlinks a window and either frees it or, if it was
// the last, hides it. The redraw helpers read the list and the current pointer, so the list has to
// be changed before they are called. QuitAllQiangs first asks the windows about saving and only
// then closes them.
constexpr char kSource[] = "ch_qiang";

Qiang *first = nullptr;
Qiang *current = nullptr;
Qiang *hidden = nullptr;  // never in the list; exists only while the list is empty
int quitting = 0;

// A macro and not a function, so that __LINE__ is the line of the accessor that was handed the bad
// record.
#define QIANG_OK(q) WinRecordValid((q), kSource, __LINE__)

// New windows go to the end, so walking from first gives the order in which they were listed.
void Append(Qiang *q) {
  q->next = nullptr;
  if (!first) {
    first = q;
    return;
  }
  Qiang *last = first;
  while (last->next) last = last->next;
  last->next = q;
}

// p points at the link that leads to the record, so the head needs no special case: with A, B, C
// in the list, removing A writes B into first itself. A record that is not listed changes nothing.
void Unlink(Qiang *q) {
  for (Qiang **p = &first; *p; p = &(*p)->next) {
    if (*p == q) {
      *p = q->next;
      q->next = nullptr;
      return;
    }
  }
}

bool Listed(Qiang *q) {
  for (Qiang *p = first; p; p = p->next)
    if (p == q) return true;
  return false;
}

// A window's title bars, caret and page marks are drawn as it is current
// or not: a change of the current window redraws the old and the new one.
void BecomeCurrent(Qiang *q) {
  // Choosing the window that is already current costs no redraw.
  if (q == current) return;
  Qiang *old = current;
  current = q;
  for (Qiang *w : {old, q})
    if (w && Listed(w) && w->disco && w->disco->osWin != OSWIN_NULL) OsWinInvalidate(w->disco->osWin);
}

// The record must already be out of the list. The OS window is closed first because its handle is
// stored in the Disco that the next call frees.
void Free(Qiang *q) {
  if (q->disco) OsWinClose(q->disco->osWin);
  DiscoFree(q->disco);
  q->disco = nullptr;
  MemFreeRecord(q);
}

// Every window's title bars show a Separate button while more than one
// window is open, and the close box of a lone window's only sub-window
// depends on that too: when a window coming or going crosses that line,
// the other windows are drawn again.
void RedrawOthersIfButtonsChange(Qiang *except) {
  // The count is taken after the change. Opening a second window gives 2 and closing one of two
  // gives 1, the two cases in which the buttons appear or vanish; going from 3 to 2 also passes
  // the test and just costs an extra redraw.
  int count = QiangCount();
  if (count != 1 && count != 2) return;
  for (Qiang *q = first; q; q = q->next)
    if (q != except && q->disco) OsWinInvalidate(q->disco->osWin);
}

}  // namespace

// ---- life --------------------------------------------------------------------------

Qiang *QiangNew() {
  // The hidden record still has its Disco and OS window, so nothing is allocated here. It is
  // appended before BecomeCurrent, which redraws listed windows only.
  if (hidden) {
    Qiang *q = hidden;
    hidden = nullptr;
    Append(q);
    BecomeCurrent(q);
    ShowSetQiangTitle(q);
    OsWinShow(QiangOsWin(q));
    RedrawOthersIfButtonsChange(q);
    return q;
  }
  Qiang *q = MemNewRecord<Qiang>();
  if (!q) {
    WIN_WARN("QiangNew 1");
    return nullptr;
  }
  // Read before BecomeCurrent replaces it: the new window takes its row height, position and pane
  // and toolbar settings from this one.
  Qiang *model = current;
  int rowHeight = QIANG_ROW_HEIGHT_FIRST;
  if (model && model->disco) rowHeight = model->disco->rowhi;
  // With no window to copy from, the toolbar and the look-up pane start switched on.
  if (!model) {
    q->toolbar = 1;
    q->instantLookup = 1;
    q->instantLookupRows = QIANG_PANE_ROWS_DEFAULT;
  }
  q->disco = DiscoNew(ColorGetNormal(), rowHeight);
  if (!q->disco) {
    MemFreeRecord(q);
    WIN_WARN("QiangNew disco");
    return nullptr;
  }
  DiscoSetQiang(q->disco, q);
  OsWin osWin = OsWinNewQiangWindow(model ? QiangOsWin(model) : OSWIN_NULL);
  if (osWin == OSWIN_NULL) {
    // The record is not in the list yet, so undoing the work takes no more than freeing the two
    // allocations.
    DiscoFree(q->disco);
    MemFreeRecord(q);
    ReportErrorText("QiangNew osWin");
    return nullptr;
  }
  q->disco->osWin = osWin;
  if (first) {
    Append(q);
    if (model) {
      q->toolbar = model->toolbar;
      q->instantLookupRows = model->instantLookupRows;
      q->instantLookup = model->instantLookup;
      q->toolbarYOffset = model->toolbarYOffset;
      q->toolbarSide = model->toolbarSide;
    }
    BecomeCurrent(q);
    ShowLayoutQiang(q->disco);
    OsWinShow(osWin);
    RedrawOthersIfButtonsChange(q);
  } else {
    // The first window has no others to redraw, and it is neither laid out nor shown here.
    first = q;
    current = q;
  }
  return q;
}

void QiangDelete(Qiang *qiang) {
  if (!QIANG_OK(qiang)) return;
  // Sub-windows must be closed beforehand; while one is left the call does nothing.
  if (qiang->vFirst) return;
  // A valid record can still be unlisted, as the hidden one is, and is then left alone.
  if (!QiangExists(qiang)) return;
  Unlink(qiang);
  // Unlinking came first, so first is already the window to fall back on, or NULL when this was
  // the last one. The departing window is no longer listed and is not redrawn.
  if (current == qiang) BecomeCurrent(first);
  if (first) {
    RedrawOthersIfButtonsChange(qiang);
    Free(qiang);
    return;
  }
  hidden = qiang;
  // The record will be handed out again, so it must not keep a pointer to a sub-window that is
  // gone.
  qiang->vCurrent = nullptr;
  OsWinHide(QiangOsWin(qiang));
}

void QiangResetForTest() {
  for (Qiang *q = first; q; q = q->next)
    while (q->vFirst) VVDelete(q->vFirst, 0);
  // Free releases the record that holds the next pointer, so the pointers are gathered first. The
  // globals are cleared before the loop, so a lookup made while a window closes finds nothing.
  std::vector<Qiang *> all;
  for (Qiang *q = first; q; q = q->next) all.push_back(q);
  if (hidden) all.push_back(hidden);
  first = current = hidden = nullptr;
  for (Qiang *q : all) Free(q);
  quitting = 0;
}

// ---- the list ------------------------------------------------------------------------

int QiangCount() {
  int n = 0;
  for (Qiang *q = first; q; q = q->next) n++;
  return n;
}

int QiangExists(Qiang *qiang) {
  if (!qiang) return 0;
  // Compares addresses without reading through the argument, so it may be asked about a record
  // that has been freed.
  for (Qiang *q = first; q; q = q->next)
    if (q == qiang) return 1;
  return 0;
}

Qiang *QiangFirst() { return first; }

Qiang *QiangNext(Qiang *qiang) { return QIANG_OK(qiang) ? qiang->next : nullptr; }

Qiang *QiangCurrent() { return current; }

void QiangSetCurrent(Qiang *qiang) {
  if (QIANG_OK(qiang)) BecomeCurrent(qiang);
}

Qiang *QiangHidden() { return hidden; }

Qiang *QiangCurrentOrHidden() {
  if (current) return current;
  if (hidden) return hidden;
  WIN_WARN("QiangCurrentOrHidden NULL");
  return nullptr;
}

// ---- OS window and drawing context ------------------------------------------------------

OsWin QiangOsWin(Qiang *qiang) {
  if (!QIANG_OK(qiang) || !qiang->disco) return OSWIN_NULL;
  return qiang->disco->osWin;
}

Disco *QiangDisco(Qiang *qiang) { return QIANG_OK(qiang) ? qiang->disco : nullptr; }

Qiang *QiangFromOsWin(OsWin osWin) {
  // A null handle would otherwise match a Disco that has no OS window.
  if (osWin == OSWIN_NULL) return nullptr;
  for (Qiang *q = first; q; q = q->next)
    if (q->disco && q->disco->osWin == osWin) return q;
  return nullptr;
}

int QiangOsWinExists(OsWin osWin) { return QiangFromOsWin(osWin) ? 1 : 0; }

Disco *QiangDiscoFromOsWin(OsWin osWin) {
  if (Qiang *q = QiangFromOsWin(osWin)) return q->disco;
  // An unknown OS window falls back to the current Qiang, and the answer is NULL only when there
  // is none or it has no Disco.
  return current ? current->disco : nullptr;
}

// ---- sub-windows --------------------------------------------------------------------------

Vindo *QiangVFirst(Qiang *qiang) { return QIANG_OK(qiang) ? qiang->vFirst : nullptr; }

void QiangSetVFirst(Qiang *qiang, Vindo *vindo) {
  if (QIANG_OK(qiang)) qiang->vFirst = vindo;
}

Vindo *QiangVCurrent(Qiang *qiang) {
  if (!QIANG_OK(qiang)) return nullptr;
  // Sub-windows without a current one break the rule that callers rely on, so this is reported and
  // not passed off as an empty window.
  if (!qiang->vCurrent && qiang->vFirst) {
    ReportErrorText("QiangVCurrent: q->vCurrent == NULL && q->vFirst != NULL");
    return nullptr;
  }
  return qiang->vCurrent;
}

Vindo *QiangVCurrentRaw(Qiang *qiang) { return QIANG_OK(qiang) ? qiang->vCurrent : nullptr; }

void QiangSetVCurrent(Qiang *qiang, Vindo *vindo) {
  if (!QIANG_OK(qiang)) return;
  qiang->vCurrent = vindo;
  // The first sub-window given to an empty Qiang becomes both current and top; later calls leave
  // the top as it is.
  if (!qiang->vFirst) qiang->vFirst = vindo;
}

// ---- pane and toolbar ---------------------------------------------------------------------

int QiangInstantLookupFlag(Qiang *qiang, int op) {
  return QIANG_OK(qiang) ? OptFlagOp(&qiang->instantLookup, op) : 0;
}

KVRect *QiangInstantLookupRect(Qiang *qiang) {
  return QIANG_OK(qiang) ? &qiang->instantLookupRect : nullptr;
}

int QiangInstantLookupRows(Qiang *qiang) {
  return QIANG_OK(qiang) ? qiang->instantLookupRows : 1;
}

void QiangSetInstantLookupRows(Qiang *qiang, int rows) {
  if (QIANG_OK(qiang)) qiang->instantLookupRows = rows;
}

int QiangToolbarFlag(Qiang *qiang, int op) {
  return QIANG_OK(qiang) ? OptFlagOp(&qiang->toolbar, op) : 0;
}

KVRect *QiangToolbarRect(Qiang *qiang) { return QIANG_OK(qiang) ? &qiang->toolbarRect : nullptr; }

int QiangToolbarSide(Qiang *qiang) { return QIANG_OK(qiang) ? qiang->toolbarSide : 0; }

void QiangSetToolbarSide(Qiang *qiang, int side) {
  if (!QIANG_OK(qiang)) return;
  // Accepts 0 to 2; a negative side is refused like one above the range, and the old side stays.
  if (side < 0 || side > QIANG_TOOLBAR_TOP) {
    WIN_WARN("QiangSetToolbarSide");
    return;
  }
  qiang->toolbarSide = side;
}

double QiangToolbarXOffset(Qiang *qiang) { return QIANG_OK(qiang) ? qiang->toolbarXOffset : 0; }

void QiangSetToolbarXOffset(Qiang *qiang, double offset) {
  if (QIANG_OK(qiang)) qiang->toolbarXOffset = offset;
}

double QiangToolbarYOffset(Qiang *qiang) { return QIANG_OK(qiang) ? qiang->toolbarYOffset : 0; }

void QiangSetToolbarYOffset(Qiang *qiang, double offset) {
  if (QIANG_OK(qiang)) qiang->toolbarYOffset = offset;
}

int QiangIsMain(Qiang *qiang, int op) { return QIANG_OK(qiang) ? OptFlagOp(&qiang->isMain, op) : 0; }

// ---- quitting -------------------------------------------------------------------------------

namespace {
void (*strokingBoxCloser)() = nullptr;
}  // namespace

void QiangSetStrokingBoxCloser(void (*close)()) { strokingBoxCloser = close; }

int QuitAllQiangs() {
  // The flag makes a second quit command answer 0 while the questions of the first are still up.
  if (quitting || WorkJobRefusesClose()) return 0;
  quitting = 1;
  int answer = 0;
  DialogCancel();
  // The Conversion Bar takes what it shows and the Stroking Box goes, so
  // that neither stands over the save questions.
  ChooserFinish(0);
  if (strokingBoxCloser) strokingBoxCloser();
  if (!OptConfirmQuit(OPT_QUERY) || DialogAskOK("Really Quit?") == KV_OK) {
    answer = 1;
    // This pass only asks. If the third window refuses, the first two have been asked but are
    // still open.
    for (Qiang *q = first; q && answer; q = q->next)
      if (QiangAskSaveAll(q) != KV_OK) answer = 0;
    if (answer) {
      // Closing the last sub-window deletes its Qiang, so the list is
      // walked from a copy.
      std::vector<Qiang *> all;
      for (Qiang *q = first; q; q = q->next) all.push_back(q);
      for (Qiang *q : all) {
        // An earlier close may have freed this record, so its presence in the list is checked
        // before it is used.
        if (QiangExists(q) && QiangCloseAll(q) != KV_OK) {
          answer = 0;
          break;
        }
      }
      // A window left without sub-windows has nothing to close: it goes
      // too, so that Quit leaves none open.
      for (Qiang *q : all)
        if (answer && QiangExists(q) && !q->vFirst) QiangDelete(q);
    }
  }
  // Reached after a refusal as well, so that a later quit can start again.
  quitting = 0;
  return answer;
}

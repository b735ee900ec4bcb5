// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_tick.h"

#include "core/ch_err.h"
#include "core/ch_icu_lib.h"
#include "core/ch_opt.h"
#include "core/ch_time.h"
#include "core/os.h"
#include "dict/ch_dictfile.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_w.h"
#include "windows/ch_caret.h"
#include "windows/ch_chooser.h"
#include "windows/ch_clip.h"
#include "windows/ch_convert.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_event.h"
#include "windows/ch_la.h"
#include "windows/ch_markel.h"
#include "windows/ch_qiang.h"
#include "windows/ch_sedit.h"
#include "windows/ch_show.h"
#include "windows/ch_stack.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace {

constexpr int64_t CLOCK_PERIOD_MS = 1000;
constexpr int64_t CARET_REFRESH_MS = 1000;

int64_t clockDeadline = 0;  // 0: the first tick with running clocks redraws
bool caretKnown = false;
double caretX = 0, caretY = 0;
OsWin caretWin = OSWIN_NULL;  // the window the caret was last placed in
int64_t caretRefresh = 0;

// Laying out ahead in the tick, a share of the tick's own slice (its other
// jobs run after it); the shell goes on with it between events while work
// is left (TickIdleWorkLeft).
constexpr double LAY_OUT_AHEAD_TICK_MS = 4;
// A step of the Convert index in the tick, after the other jobs (about the
// 2 ms it took on a clock of its own).
constexpr double CONVERT_INDEX_TICK_MS = 3;
bool layOutAheadLeft = false;
bool othersLeft = false;  // TickOps' idle work
bool indexLeft = false;   // the Convert index being made

TickOps tickOps = {};
int appActive = 1;

// Where the pointer was at the last tick.  It may come to rest over
// another window with no motion reaching that window (it crossed out of a
// window raised or closed over it): a pointer found elsewhere is looked at
// again, as a move would have been.
OsWin pointerWindow = OSWIN_NULL;
double pointerX = 0, pointerY = 0;

// A tick that showed a report does nothing else; the next one does its
// other work before another report is shown.  A report can come back at
// every redraw (a box closing redraws the windows under it): shown at every
// tick, it would keep queued files and keys, the caret and the clocks
// waiting for ever.
bool reportShownLastTick = false;

bool PointerMovedSinceLastTick() {
  double x = 0, y = 0;
  OsGetMouseOnScreen(&x, &y);
  OsWin under = OsWindowUnderMouse();
  bool moved = under != pointerWindow || x != pointerX || y != pointerY;
  pointerWindow = under;
  pointerX = x;
  pointerY = y;
  return moved;
}

// Not after a block-store error: its message sends the user to the
// recovery file, which must stay as the last sound pass left it, and the
// texts may since hold blocks the store failed to write.
void RecoveryPass() {
  if (!OptAutoRecovery(OPT_QUERY))
    AutoRecoveryLetGo();
  else if (!ErrBufpoolReported())
    AutoRecoverySave();
}

}  // namespace

void TickSetOps(const TickOps &ops) { tickOps = ops; }
TickOps TickGetOps() { return tickOps; }

int AppActiveFlag(int op) { return OptFlagOp(&appActive, op); }

void HandleIdleTick() {
  // A registered tracker owns the tick: it drives auto-scroll, button
  // repeat and tracking time-outs, and nothing else may run meanwhile.
  if (MouseTrackerActive()) {
    KivaroEvent timer;
    KEInit(&timer);
    KESetType(&timer, KV_EV_TIMER);
    MouseTrackerDispatch(&timer);
    return;
  }
  RecoveryPass();
  BlwckRemoveEndedSessionsIdle();
  if (!AppActiveFlag(OPT_QUERY)) {
    ClipIdle();
    return;
  }
  CZYCheckCollationVersionIfOwed();
  IcuReportOwed();
  if (DialogMode() == DIALOG_MODE_NONE && !ChooserIsOpen()) {
    if (reportShownLastTick) {
      reportShownLastTick = false;
    } else if (ShowPendingError()) {
      reportShownLastTick = true;
      return;
    }
  }
  if (tickOps.pronounceStep) tickOps.pronounceStep();
  // Typed-ahead keys go in before anything is redrawn, so that the caret and
  // the pointer are placed once after the whole paste.
  if (KEQueueCount()) {
    FeedQueuedKeys();
    return;
  }
  if (DialogMode() != DIALOG_MODE_NONE) {
    DialogIdle();
  } else {
    VVIdleGrow();
    layOutAheadLeft = LALayOutAhead(LAY_OUT_AHEAD_TICK_MS);
    othersLeft = tickOps.idleWorkWanted && tickOps.idleWorkStep && tickOps.idleWorkWanted();
    UUTrimListPages();
    ShowCaretTick();
    ShowCaretBlinkTick();
    VVOpenQueuedFile();
  }
  ShowRedrawEverySecond();
  ClipIdle();
  bool pointerMoved = PointerMovedSinceLastTick();
  if (CursorNeedsUpdate(OPT_QUERY) || KERecheckMouseFlag(OPT_QUERY) || pointerMoved) {
    if (tickOps.recheckMouse) tickOps.recheckMouse();
    KERecheckMouseFlag(OPT_CLEAR);
  }
  if (tickOps.brushToolIdle) tickOps.brushToolIdle();
  if (tickOps.strokingBoxIdle) tickOps.strokingBoxIdle();
  CvtIdle(CONVERT_INDEX_TICK_MS);
  indexLeft = CvtIdleWanted();
}

void HandleQuestionTick() { RecoveryPass(); }

bool TickIdleWorkLeft() { return layOutAheadLeft || indexLeft || othersLeft; }

bool IdleWorkStep(double budgetMs) {
  // Long lines first: a jump into one is what a user waits for; then the
  // Convert index.
  if (layOutAheadLeft || (!indexLeft && !othersLeft)) {
    layOutAheadLeft = LALayOutAhead(budgetMs);
  } else if (indexLeft) {
    CvtIdle(budgetMs);
    indexLeft = CvtIdleWanted();
  } else {
    othersLeft = tickOps.idleWorkStep && tickOps.idleWorkStep(budgetMs);
  }
  return layOutAheadLeft || indexLeft || othersLeft;
}

void FeedQueuedKeys() {
  KivaroEvent event;
  KEInit(&event);
  KESetType(&event, KV_EV_KEY);
  int mode = DialogMode();
  if (mode == DIALOG_MODE_NONE) {
    if (!tickOps.handleWindowEvent) return;  // the keys wait for a handler
    // The target was remembered when the text arrived; it may have closed
    // since, and a fed key may close the sub-window current before.  Both
    // are followed only while they still exist.
    Vindo *target = static_cast<Vindo *>(KETakePasteTarget());
    if (target && !VVExists(target)) target = nullptr;
    Vindo *before = VVCurrent();
    bool switched = false;
    Qiang *qiang = QiangCurrent();
    if (target) {
      qiang = VVQiang(target);
      if (target != before) {
        VVSetCurrent(target);
        switched = true;
      }
    }
    if (!qiang) return;  // nowhere to type: the keys wait for a window
    KESetOsWin(&event, QiangOsWin(qiang));
    while (KEPopQueuedKey(&event) == KV_OK) tickOps.handleWindowEvent(&event);
    if (switched) {
      if (before && VVExists(before)) VVSetCurrent(before);
      if (QiangExists(qiang)) OsWinInvalidate(QiangOsWin(qiang));
    }
  } else if (mode == DIALOG_MODE_EDIT) {
    KESetOsWin(&event, DialogOsWin());
    SEFieldActive(OPT_SET);
    while (KEPopQueuedKey(&event) == KV_OK) HandleDialogEvent(&event);
    SEFieldActive(OPT_CLEAR);
    DialogInvalidate();
  }
  // Any other dialog takes no typing: the keys wait until it is gone.
}

void ShowRedrawEverySecond() {
  if (!ClocksRunning(OPT_QUERY) || !TimeIsPastWithin(clockDeadline, CLOCK_PERIOD_MS)) return;
  ClocksRunning(OPT_CLEAR);
  ShowRedrawAllNow();  // sets the flag again while a running clock is drawn
  int64_t t = TimeTicksMs();
  int64_t intoSecond = ((t % CLOCK_PERIOD_MS) + CLOCK_PERIOD_MS) % CLOCK_PERIOD_MS;
  clockDeadline = t - intoSecond + CLOCK_PERIOD_MS;
}

void ShowCaretTick() {
  double x = 0, y = 0;
  Disco *disco = ShowCaretPosition(&x, &y);
  if (!disco) {
    // No caret stands anywhere now (the current text's caret is out of
    // view, or a selection stands in its place): the one drawn before, in
    // this sub-window or the one current before it, is erased at the next
    // redraw, and no blink inverts it where it no longer belongs.
    int cx = 0, cy = 0;
    int height = CaretGetRect(&cx, &cy);
    if (height > 0) {
      KVRect r = {static_cast<double>(cx), static_cast<double>(cy), static_cast<double>(CaretGetWidth()),
                  static_cast<double>(height)};
      if (caretKnown) OsWinInvalidateRect(caretWin, &r);
      CaretReset();
    }
    caretKnown = false;
    return;
  }
  // A drawing since the last tick places the caret where the text had it
  // then (a sub-window current for a moment, as one closes and a file
  // opens): when that is not where it stands now, it is placed again even
  // if the tick saw it here last, or a blink would invert it over what is
  // drawn there.
  CaretRecord placed = CaretKeep();
  DiscoMoveTo(disco, x, y);
  CaretSetRect(disco);
  CaretRecord here = CaretKeep();
  CaretPutBack(placed);
  bool elsewhere = placed.x != here.x || placed.y != here.y || placed.width != here.width ||
                   placed.height != here.height;
  if (!caretKnown || x != caretX || y != caretY || elsewhere) {
    CaretInvalidate(disco);  // where it stood
    DiscoMoveTo(disco, x, y);
    CaretSetRect(disco);
    CaretMarkDrawn();
    CaretInvalidate(disco);
    caretKnown = true;
    caretWin = disco->osWin;
    caretX = x;
    caretY = y;
    caretRefresh = TimeDeadline(CARET_REFRESH_MS);
  } else if (TimeIsPast(caretRefresh)) {
    CaretInvalidate(disco);
    caretRefresh = TimeDeadline(CARET_REFRESH_MS);
  }
}

void ShowCaretBlinkTick() {
  Vindo *v = VVCurrent();
  Wenjian *w = v ? VVWenjian(v) : nullptr;
  // A blink only inverts the caret drawn before: with a selection, or no
  // text row to stand in, no caret is drawn and none blinks.
  if (w && WjEditing(w, OPT_QUERY) && WjSelLength(w) == 0 && VVTextRows(v) > 0) {
    CaretBlink(VVDisco(v));
    return;
  }
  // A text not being edited keeps a steady caret.  One that stopped being
  // edited while blinked off is owed its redraw: the screen shows none.
  bool wasOff = CaretState() == CARET_BLINKED_OFF;
  CaretMarkDrawn();
  if (wasOff && v) CaretInvalidate(VVDisco(v));
}

void TickForgetCaret() { caretKnown = false; }

void TickResetForTest() {
  layOutAheadLeft = othersLeft = indexLeft = false;
  reportShownLastTick = false;
  clockDeadline = 0;
  caretKnown = false;
  caretX = caretY = 0;
  caretWin = OSWIN_NULL;
  caretRefresh = 0;
}

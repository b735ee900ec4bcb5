// SPDX-License-Identifier: GPL-3.0-or-later
// The shell's side of the periodic tick, the same for every backend.
#include "core/ch_opt.h"
#include "core/ch_time.h"
#include "shell/common/shell_common.h"
#include "strokebox/ch_skbox.h"
#include "windows/ch_tick.h"
#include "windows/ch_workjob.h"

namespace {
int modalDepth = 0;
int questionDepth = 0;  // of the nested loops, those that ask the user
bool tickStopped = false;
OsWin heldSkbox = OSWIN_NULL;  // a box timer firing that came inside a nested loop
}  // namespace

void ShellModalEnter() { modalDepth++; }

void ShellModalLeave() {
  if (modalDepth > 0) modalDepth--;
  if (modalDepth == 0 && heldSkbox != OSWIN_NULL) {
    OsWin osWin = heldSkbox;
    heldSkbox = OSWIN_NULL;
    OsStartSkboxTimer(osWin, 0);
  }
}

void ShellSkboxTimerFired(OsWin osWin) {
  if (modalDepth > 0) {
    heldSkbox = osWin;
    return;
  }
  SkBoxTimer(osWin);
}

int ShellModalDepth() { return modalDepth; }

void ShellQuestionEnter() {
  ShellModalEnter();
  questionDepth++;
}

void ShellQuestionLeave() {
  if (questionDepth > 0) questionDepth--;
  ShellModalLeave();
}

namespace {
bool inTick = false;          // the tick's own work runs (the flag is the tick's)
bool inQuestionTick = false;  // the recovery pass of a nested loop runs

// Of the tick, only the recovery pass: the loop in which it fires waits for
// the user or for a long job's turn, the texts whole.
void QuestionTick() {
  if (inQuestionTick) return;
  inQuestionTick = true;
  int wasSet = TimeSleepingFlag(OPT_QUERY);
  TimeSleepingFlag(OPT_SET);
  HandleQuestionTick();
  if (!wasSet) TimeSleepingFlag(OPT_CLEAR);
  inQuestionTick = false;
}
}  // namespace

int ShellTickFire() {
  // The flag also stands while a millisecond sleep runs, so a tick never
  // lands inside another tick or a sleep; a nested loop may dispatch timers,
  // but the core is then in the middle of something and must not be entered.
  if (TimeSleepingFlag(OPT_QUERY)) {
    // A sleep dispatches nothing: inside the tick's own work, a timer fires
    // only in a nested loop that work started.  A question's, or a progress
    // box's (the worker waits for its turn), with no clipboard wait, drag or
    // fatal alert among the loops, gets the recovery pass as it would
    // outside the tick.
    if (inTick && questionDepth == modalDepth && (modalDepth > 0 || WorkJobRunning())) QuestionTick();
    return 0;
  }
  if (modalDepth > 0) {
    // A question waits for the user, with no clipboard wait, drag or fatal
    // alert among the loops: the texts are whole, and their recovery copy
    // goes on being written while the question stays up.
    if (questionDepth == modalDepth) QuestionTick();
    return 0;
  }
  TimeSleepingFlag(OPT_SET);
  inTick = true;
  HandleIdleTick();
  inTick = false;
  TimeSleepingFlag(OPT_CLEAR);
  return 1;
}

int ShellIdleWorkFire() {
  // Not inside a tick, a sleep or a nested loop; the tick arms it again.
  if (TimeSleepingFlag(OPT_QUERY) || modalDepth > 0) return 0;
  TimeSleepingFlag(OPT_SET);
  bool left = IdleWorkStep(SHELL_IDLE_WORK_SLICE_MS);
  TimeSleepingFlag(OPT_CLEAR);
  return left ? 1 : 0;
}

int ShellTickTimeout(void *) {
  if (tickStopped) return 0;
  ShellTickFire();
  return 1;
}

void ShellTickStop() { tickStopped = true; }

void ShellTickReset() {
  modalDepth = 0;
  questionDepth = 0;
  heldSkbox = OSWIN_NULL;
  tickStopped = false;
  inTick = false;
  inQuestionTick = false;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The periodic tick: everything that happens without an input event (mouse
// auto-scroll, the auto-recovery file, pending reports, typed-ahead keys,
// the caret, running clocks, the pointer shape).  The platform shell calls
// HandleIdleTick about every 0.25 s, never inside another tick, a sleep or a
// nested loop (shell/common).
#pragma once

#include "core/ch_err.h"

struct KivaroEvent;

// What the tick runs of the layers above the windows: installed at start-up.
// An operation left NULL does nothing; without an event handler typed-ahead
// keys for a window wait.
struct TickOps {
  // The next step of a pronunciation being played.
  void (*pronounceStep)();
  // Sets the pointer shape again for where the pointer stands.
  void (*recheckMouse)();
  // Handles an event of a top-level window (typed-ahead keys).
  KVStatus (*handleWindowEvent)(KivaroEvent *event);
  // The idle work of the brush tool and of the Stroking Box.
  void (*brushToolIdle)();
  void (*strokingBoxIdle)();
  // Idle work of the layers above, done between events after laying out
  // ahead: whether there is any (asked at each tick), and one slice of
  // about budgetMs, answering whether work is left.
  bool (*idleWorkWanted)();
  bool (*idleWorkStep)(double budgetMs);
};
void TickSetOps(const TickOps &ops);
TickOps TickGetOps();

// Whether the application is the active one (OPT_SET, OPT_CLEAR, OPT_QUERY
// ...; set at start): the tick does little more than the clipboard while it
// is not.
int AppActiveFlag(int op);

// One tick.  Its auto-recovery pass, like the question tick's, stops after
// a block-store error.
void HandleIdleTick();
// The tick while a question or a file panel waits for the user (the shell
// keeps HandleIdleTick out of nested loops): only the auto-recovery pass,
// which reads whole texts and changes nothing on screen, so that typing is
// safe however long the question stays up.  Not after a block-store error,
// whose message sends the user to the recovery file as it was.
void HandleQuestionTick();
// Whether the last tick left idle work (laying out ahead, TickOps'
// idleWorkStep) that the shell
// should go on with between events, by IdleWorkStep: one slice of about
// budgetMs, answering whether work is still left.
bool TickIdleWorkLeft();
bool IdleWorkStep(double budgetMs);
// Feeds every typed-ahead key in one go: into the paste target (made current
// for the time), else the current window, else the dialog's edit field.  A
// dialog without edit fields keeps them waiting.
void FeedQueuedKeys();
// Once a second while clocks run: every window is drawn at once.
void ShowRedrawEverySecond();
// Follows the caret of the current sub-window and refreshes it each second.
void ShowCaretTick();
// Blinks the caret of a text in edit mode; other texts keep a steady one.
void ShowCaretBlinkTick();

// Forgets the clock deadline and the remembered caret (tests, a restart of
// the core in one process).
// The next tick places the current window's caret anew and redraws it
// there (an edit-field dialog had the caret).
void TickForgetCaret();
void TickResetForTest();

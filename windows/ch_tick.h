// The periodic tick: everything that happens without an input event (mouse
// auto-scroll, the auto-recovery file, pending reports, typed-ahead keys,
// the caret, running clocks, the pointer shape).  The platform shell calls
// HandleIdleTick about every 0.25 s, never inside another tick, a sleep or a
// nested loop (shell/common).
#pragma once

// One tick.
void HandleIdleTick();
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
void TickResetForTest();

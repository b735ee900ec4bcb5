// In-window dialogs.
#pragma once

#include "core/ch_err.h"
#include "shell/os.h"

// A modal box of two lines with the check box "Stop showing this type of
// message during this session"; answers the check box state, also stored
// through `stop`.
int DialogMessageWithStop(const char *line1, const char *line2, int *stop);
// A modal box of two lines with an Acknowledge button.
void DialogMessage2(const char *line1, const char *line2);

struct Vindo;
// A modal OK/Cancel question; KV_OK when answered OK.  Until the in-window
// dialog lands there is no way to ask, and the answer is Cancel (KV_NOT_OK)
// unless a test scripted the key (DialogScriptKey: Return is OK).
KVStatus DialogAskOK(const char *question);
// The save question: the key the user answered with, 's' save, 'd' discard,
// 27 (Escape) cancel.  Until the in-window dialog lands the answer is 27
// unless a test scripted the key.
int DialogAskSave(const char *question);
// Cancels the dialog that is up (Escape); nothing when none is.
void DialogCancel();
// Tests: the next question (DialogAskOK, DialogAskSave) is answered with
// this key without being shown, oldest script first.
void DialogScriptKey(int key);
// Tests: forgets unused scripted keys; answers how many questions were
// asked since the last call.
int DialogResetScriptForTest();
// The same with two lines, over the sub-window (NULL: the current window).
KVStatus DialogAskOK2In(Vindo *vindo, const char *line1, const char *line2);

// ---- what the event dispatch and the tick need (until the dialog lands no
// dialog is ever up) -------------------------------------------------------------------
struct KivaroEvent;
enum {
  DIALOG_MODE_NONE = 0,
  DIALOG_MODE_BUTTONS = 1,   // modal, or non-modal with the non-modal flag
  DIALOG_MODE_EDIT = 2,      // edit fields
  DIALOG_MODE_PROGRESS = 3,  // progress or search box
};
int DialogMode();
int DialogIsUp();     // mode != 0
OsWin DialogOsWin();  // OSWIN_NULL when none is up
void DialogInvalidate();
void DialogIdle();
void DialogCursor(double x, double y);
void HandleDialogEvent(KivaroEvent *event);

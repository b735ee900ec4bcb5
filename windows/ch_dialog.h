// SPDX-License-Identifier: GPL-3.0-or-later
// In-window dialogs: messages, questions, status, progress and search boxes,
// the pop-up choice, the colour chooser and the small pronunciation box.
//
// There is one dialog at a time, held in one static record: every opener
// first closes the dialog that is up.  Messages and questions run modally
// (DialogRunModal over the platform's nested loop, OsRunModal) and answer
// the key of the button chosen; status, progress and search boxes stay up
// while work goes on; the colour chooser and the pop-up choice are
// non-modal and end by their own buttons.
//
// Answers are key codes: a button carries the key that presses it (13
// Return, 27 Escape, 's' Save, '!' Discard ... see the tables in
// ch_dialog.cpp), and
// typing that key, folded to lower case, answers as the button would.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"
#include "core/os.h"

struct Disco;
struct KivaroEvent;
struct SeditField;
struct Twxt;
struct Vindo;

// ---- modes and kinds ----------------------------------------------------------------
enum {
  DIALOG_MODE_NONE = 0,
  DIALOG_MODE_BUTTONS = 1,   // modal, or non-modal with the non-modal flag
  DIALOG_MODE_EDIT = 2,      // edit fields
  DIALOG_MODE_PROGRESS = 3,  // progress or search box
};
enum : uint64_t {
  DIALOG_KIND_MESSAGE = 1,
  DIALOG_KIND_SEARCH_FILES = 4,
  DIALOG_KIND_SEARCH_DICTS = 5,
  DIALOG_KIND_STATUS = 8,
  DIALOG_KIND_PROGRESS = 9,
  DIALOG_KIND_COLORS = 10,
  DIALOG_KIND_POPUP = 11,
  DIALOG_KIND_SMALL_BOX = 12,
  DIALOG_KIND_PREPARE_SEARCH = 16,
};

// Answer keys of the buttons.
constexpr uint32_t DIALOG_KEY_OK = 13;
constexpr uint32_t DIALOG_KEY_CANCEL = 27;
constexpr uint32_t DIALOG_KEY_SAVE = 115;     // 's'
constexpr uint32_t DIALOG_KEY_DISCARD = 33;   // '!'; also answered by Command-D
constexpr uint32_t DIALOG_KEY_YES = 121;      // 'y'
constexpr uint32_t DIALOG_KEY_NO = 110;       // 'n'
constexpr uint32_t DIALOG_KEY_IMPORT = 105;   // 'i'
constexpr uint32_t DIALOG_KEY_TEST = 116;     // 't'
// The progress value that stands for "unknown": the box stays hidden.
constexpr uint32_t DIALOG_PROGRESS_UNKNOWN = 12345;
// A progress box stays hidden this long after it opens.
constexpr uint64_t DIALOG_PROGRESS_DELAY_MS = 1000;

// ---- state --------------------------------------------------------------------------
int DialogMode();
int DialogIsUp();      // mode != 0
int DialogEditing();   // mode 2
uint64_t DialogKind();
Disco *DialogDisco();  // NULL before the first dialog
OsWin DialogOsWin();   // OSWIN_NULL when none is up
// Brings the dialog's window forward when a dialog is up.
void DialogActivate();
// The active edit field's text in mode 2, else NULL.
Twxt *DialogEditText();
// The active edit field in mode 2, else NULL.
SeditField *DialogEditField();
// A result is set (neither 0 nor 0xFFFF).
int DialogHasResult();
void DialogInvalidate();
void DialogInvalidateAll();
// Records the caret as drawn and invalidates the edit strip (the one-line
// fields call this after each change).
void DialogRedraw();
// Builds a key event for the dialog's window and handles it (any mode but 0).
void DialogSendKey(uint32_t key);
void DialogCancel();  // DialogSendKey(27)

// The texts and check box of the dialog up (for the platform's record of
// what was shown); NULL when none.
const char *DialogLine1();
const char *DialogLine2();
const char *DialogCheckText();
// The buttons of the dialog up and their labels (NULL out of range).
int DialogButtonCount();
const char *DialogButtonLabel(int i);
// Where button i of the dialog up lies in the dialog's window (points);
// false out of range.
bool DialogButtonRect(int i, KVRect *rect);
// The small box's large text while it is up, else NULL.
const char *DialogSmallBoxText();
// Flag operation on the check box state.
int DialogCheckState(int op);
// The result key (0 while none).
uint32_t DialogResult();
// The frame of the dialog (relative to the current window's content).
void DialogGetFrame(int *x, int *y, int *width, int *height);

// ---- messages and questions ------------------------------------------------------------
// Over the sub-window, or the current window for NULL.  With `check`, shows
// the box "Stop showing this type of message during this session" unticked
// and answers its final state; else 1; 0 when no dialog can be made.
int DialogShowMessage(Vindo *vindo, const char *line1, const char *line2, int check);
void DialogMessage(const char *line1);
void DialogMessageIn(Vindo *vindo, const char *line1);
void DialogMessage2(const char *line1, const char *line2);
void DialogMessage2In(Vindo *vindo, const char *line1, const char *line2);
// The check box state, also stored through `stop` (pending reports).
int DialogMessageWithStop(const char *line1, const char *line2, int *stop);
void DialogPrintf(Vindo *vindo, const char *format, ...) __attribute__((format(printf, 2, 3)));
// KV_OK for OK, else KV_NOT_OK (also when no dialog can be made).
KVStatus DialogAskOK(const char *question);
KVStatus DialogAskOKIn(Vindo *vindo, const char *question);
KVStatus DialogAskOK2In(Vindo *vindo, const char *line1, const char *line2);
KVStatus DialogAskOKStop(Vindo *vindo, const char *line1, const char *line2);
// 115 Save, 33 Discard, 27 Cancel (27 when no dialog can be made).
uint32_t DialogAskSave(Vindo *vindo, const char *line1);
// 121 Yes, 110 No, 27 Cancel.
uint32_t DialogAskYesNo(const char *line1);
uint32_t DialogAskYesNoIn(Vindo *vindo, const char *line1);
uint32_t DialogAskYesNoCancel(Vindo *vindo, const char *line1, const char *line2);
// 105 Import, 116 Test, 27 Cancel.
uint32_t DialogAskImport(Vindo *vindo, const char *line1, const char *line2);

// ---- boxes -------------------------------------------------------------------------------
// One line, no buttons, shown at once; nothing waits.
void DialogStatus(Vindo *vindo, const char *text);
void DialogSavingStatus(Vindo *vindo, const char *name);  // "Saving %s..."
void DialogSavingDone();
// The progress box: made hidden, shown once a known value arrives after
// DIALOG_PROGRESS_DELAY_MS.
void DialogProgressOpen(Vindo *vindo, const char *title);
void DialogProgressSet(uint32_t value);
void DialogProgressDone();
// 1 while the progress box is open but not yet shown.
int DialogProgressPending();
// Search boxes (kinds 4 and 5): reported and not opened without a Vindo.
// Made hidden, as the progress box, and shown at the first of these calls
// (or DialogSearchTurn, each turn of the job's poll) after
// DIALOG_PROGRESS_DELAY_MS: a search that ends sooner shows none.
void DialogSearchOpen(Vindo *vindo, const char *text, int dictionaries);
void DialogSearchSetProgress(uint64_t occurrences, const char *fileName);
void DialogSearchTurn();
void DialogSearchDone();
void DialogSearchFilesOpen(Vindo *vindo, const char *text);
void DialogSearchSetCount(uint64_t files);
void DialogRestoreAfterCount();
// Sets mode 3 and clears the result, so that a job's poll can tell whether
// the one event it lets through stopped the job.
void DialogBeginJobEvent();

// ---- edit mode ------------------------------------------------------------------------------
// An Edit menu command for the active edit field (mode 2).
void DialogEditMenuCommand(KivaroEvent *event, uint16_t menuTag);
// The tick's idle step: blinks the active field's caret.
void DialogIdle();
// Pointer moved: the I-beam over the edit strip in mode 2, else the arrow.
void DialogCursor(double x, double y);
// For Instant Look-up over the dialog: the active field's text at a point,
// or its selection; KV_NOT_OK when not applicable.
KVStatus DialogHitTest(OsWin osWin, char *buffer, size_t size, uint32_t *index, double x,
                       double y);
KVStatus DialogGetSelected(OsWin osWin, char *buffer, size_t size, uint32_t *index);
// Sets the active edit field and its strip (the edit-field dialogs).
void DialogSetEditField(SeditField *field, int x, int y, int width);

// ---- edit-field dialogs (windows/ch_rover) ------------------------------------------------
// Button rows of an edit-field dialog: OK/Cancel, with Convert after OK, and
// with Help at the end.
enum { DIALOG_FIELD_BUTTONS_CONVERT = 1, DIALOG_FIELD_BUTTONS_HELP = 2 };
// The first step of an edit-field dialog (closes the dialog up); 0 when no
// dialog can be made.
int DialogPrepareFields();
// Places the dialog for edit fields (menus kept enabled), with its prompts,
// the button row centred at buttonsY, in mode 2; the window stays hidden.
void DialogOpenFields(Vindo *vindo, uint64_t kind, int width, int height, int buttonsY,
                      int buttons, const char *prompt, const char *prompt2);
void DialogShowFields();

// ---- closing, events, drawing ----------------------------------------------------------------
// Closes the dialog.  `roverEnding` is set by an edit-field dialog that ends
// itself.
void DialogRestore(int roverEnding);
// The dialog window's event handler.
void HandleDialogEvent(KivaroEvent *event);
// The dialog window's draw callback.
void DialogDraw();

// ---- pop-up choice, colour chooser, small box -------------------------------------------------
// Called when OK ends a pop-up choice, with the chosen index, the event and
// the check state pointer (NULL without one).
typedef void (*DialogPopupProc)(uint16_t index, KivaroEvent *event, int *checkOut);
void DialogChoosePopup(const char *prompt, uint16_t count, const char *const *titles,
                       uint16_t selected, DialogPopupProc callback);
void DialogChoosePopupIn(Vindo *vindo, const char *prompt, uint16_t count,
                         const char *const *titles, uint16_t selected, DialogPopupProc callback);
void DialogChooseColors();
// Colour slots 0..5: normal fg/bg, highlight fg/bg, title fg/bg.
uint32_t *DialogColorSlot(int slot);
// Stores the colour into the slot and redraws the dialog, every window (the
// current one first) and the Stroking Box.
void ColorSwatchChosen(uint32_t color, int slot);

struct DialogPopupNearInfo {
  const char *text;     // shown large
  Disco *owner;         // the Disco of the window the point is in
  double x, y;          // the point
  uint32_t codePoint;
  int index, count;     // the syllable's place
  int neutralTone, toneChanged;
};
void DialogPopupNear(const DialogPopupNearInfo *info);

// Forgets the dialog, its Disco and every chooser state (tests, a restart
// of the core in one process).
void DialogReset();

// ---- scripted answers (tests) ------------------------------------------------------------------
// The next modal dialog gets this key typed into it as soon as it is up,
// oldest script first (13 OK, 27 Cancel, 's' Save, '!' Discard, ...); a key
// that answers nothing leaves it to the platform's modal loop.
void DialogScriptKey(uint32_t key);
// Forgets unused scripted keys; answers how many modal dialogs ran since
// the last call.
int DialogResetScriptForTest();

// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_dialog.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>

#include "core/ch_color.h"
#include "core/ch_opt.h"
#include "core/ch_utf8.h"
#include "windows/ch_button.h"
#include "windows/ch_caret.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"
#include "windows/ch_event.h"
#include "windows/ch_rover.h"
#include "windows/ch_rows.h"
#include "windows/ch_sedit.h"
#include "windows/ch_show.h"
#include "windows/ch_show_line.h"
#include "windows/ch_vindo.h"

// ---- geometry ----------------------------------------------------------------------------
// A dialog's own text rows are this high; buttons are BUTTON_HEIGHT high and
// sit at (buttonsX + entry x, buttonsY).
constexpr int DIALOG_ROW_HEIGHT = 30;
// Given to the dialog's Disco by DialogPrepare on each opening. DrawSmallBox sets it to 0 while it
// draws its large text and then puts it back.
constexpr int DIALOG_SPACE_WIDTH = 8;
constexpr int BUTTON_HEIGHT = 26;
constexpr int TEXT_MARGIN = 16;           // left margin of the texts
constexpr int MESSAGE_MIN_WIDTH = 360;
constexpr int MESSAGE_HEIGHT = 105;       // one line
constexpr int MESSAGE_LINE2_HEIGHT = 30;  // added by a second line
constexpr int MESSAGE_CHECK_HEIGHT = 30;  // added by the check box
constexpr int CHECK_X = 23;               // the check box, 15 x 15
constexpr int CHECK_SIZE = 15;
constexpr int CHECK_LABEL_X = 45;
constexpr int BOX_WIDTH = 432;            // progress and search boxes
constexpr int BOX_WIDE_WIDTH = 576;       // a progress title with a tab
constexpr int PROGRESS_HEIGHT = 107;
constexpr int SEARCH_HEIGHT = 137;
constexpr int PROGRESS_BAR_X = 66, PROGRESS_BAR_Y = 59, PROGRESS_BAR_W = 236, PROGRESS_BAR_H = 11;
constexpr uint32_t RESULT_PENDING = 0xFFFF;  // a result that is none yet
constexpr uint32_t CMD_CLOSE = KV_CMD_CLOSE;
constexpr uint32_t CMD_DISCARD = KVCmd(731);  // Command-D

// ---- button tables --------------------------------------------------------------------------
namespace {

// One button of a row. Its key is both what the keyboard is compared with and what becomes
// dlg.result, so a table is also the list of answers its dialog can give.
struct DialogButton {
  double x;           // from the row origin
  double width;
  const char *label;
  uint32_t key;       // 0: inert
  // Written by the mouse tracker through KVButton.mirror and read by DrawButtons, which is why the
  // tables below are not const.
  int pressed;
};
// Entries stand from left to right: CentreButtons takes the row's width from the last one alone.
// Four is the most a table can hold.
struct DialogButtonTable {
  uint16_t count;
  DialogButton entries[4];
};

// Only a key of 13 is listed, yet Escape closes it too: HandleDialogEvent lets Cancel answer for a
// table of one button.
DialogButtonTable tableAcknowledge = {1, {{0, 104, "Acknowledge", 13, 0}}};
DialogButtonTable tableOKCancel = {2, {{0, 80, "   OK   ", 13, 0}, {168, 80, " Cancel ", 27, 0}}};
DialogButtonTable tableOKStop = {2, {{0, 80, "   OK   ", 13, 0}, {168, 80, "  Stop  ", 27, 0}}};
// Letter keys must be given in lower case, since HandleDialogEvent folds A to Z before it
// compares. Shift-S arrives as 83, becomes 115 and matches Save.
DialogButtonTable tableSave = {
    3, {{0, 80, "  Save  ", 115, 0}, {104, 88, "Discard !", 33, 0}, {208, 80, " Cancel ", 27, 0}}};
DialogButtonTable tableYesNo = {
    3, {{0, 72, "  Yes  ", 121, 0}, {88, 64, "  No  ", 110, 0}, {168, 80, " Cancel ", 27, 0}}};
DialogButtonTable tableImport = {
    3, {{0, 80, " Import ", 105, 0}, {112, 80, "  Test  ", 116, 0}, {224, 80, " Cancel ", 27, 0}}};
DialogButtonTable tableClose = {1, {{0, 72, " Close ", 13, 0}}};
DialogButtonTable tableStop = {1, {{0, 80, "  Stop  ", 27, 0}}};
DialogButtonTable tableSuspend = {1, {{0, 72, "Suspend", 27, 0}}};
// Edit-field dialogs; Convert and Help answer their command codes.
DialogButtonTable tableOKCancelHelp = {
    3, {{0, 80, "   OK   ", 13, 0}, {168, 80, " Cancel ", 27, 0}, {336, 72, " Help ", KV_CMD_HELP, 0}}};
DialogButtonTable tableOKConvertCancel = {
    3, {{0, 80, "   OK   ", 13, 0}, {104, 88, "Convert", KV_CMD_CONVERT, 0}, {216, 80, " Cancel ", 27, 0}}};
DialogButtonTable tableOKConvertCancelHelp = {
    4,
    {{0, 80, "   OK   ", 13, 0}, {104, 88, "Convert", KV_CMD_CONVERT, 0}, {216, 80, " Cancel ", 27, 0},
     {336, 72, " Help ", KV_CMD_HELP, 0}}};

// What a pop-up dialog needs once its opener has returned. The titles are not copied, so the
// caller's array and strings must last until the dialog is answered.
struct PopupRecord {
  const char *const *titles;
  uint16_t selected;
  uint16_t count;
  const char *prompt;
  DialogPopupProc callback;
};

// The one record behind every dialog and box; only one can be open at a time. DialogPrepare clears
// what the last one left, an opener fills in texts and buttons, DialogPlace makes the window, and
// DialogRestore closes it. The Disco outlives all of these and goes only with DialogReset.
struct Dialog {
  OsWin osWin;
  Disco *disco;
  // Decides where events go. Status and small boxes keep DIALOG_MODE_NONE while they are visible,
  // so they take no keys or clicks and DialogIsUp answers 0 for them.
  int mode;
  // Which box the window is, 0 for none. It selects what DialogDraw paints and which progress
  // calls apply; it is not a sign that the box takes events, which is up to mode.
  uint64_t kind;
  // Must be set between DialogPrepare, which clears it, and DialogPlace, which disables the menus
  // unless it is 1.
  int keepMenus;
  // 1: DialogAnswered closes the dialog itself. 0: the code that opened it reads the result and
  // closes it, as DialogRunModal and the progress and search boxes do.
  int nonModal;
  int x, y, width, height;
  // Origin of the button row in the window; the x of an entry is added to buttonsX for drawing and
  // for hit tests alike.
  int buttonsX, buttonsY;
  int editX, editY, editWidth;
  // Copies owned by the record, replaced through SetLine and freed by DialogRestore.
  char *line1, *line2;
  // Points at one of the static tables above, or null for a box without buttons. DialogRestore
  // leaves it set, so DialogButtonCount looks at the mode as well.
  DialogButtonTable *buttons;
  // Belongs to whoever called DialogSetEditField; closing the dialog only forgets it.
  SeditField *editActive;
  PopupRecord *popup;
  // Not copied, so the text has to outlive the dialog. Being non-null is what makes the check box
  // exist, for drawing and for clicks.
  const char *checkText;
  int checkState;
  int *checkOut;
  // 0 or RESULT_PENDING while there is no answer, else the key of the button. DialogRestore keeps
  // it, so it can still be read after closing.
  uint32_t result;
  uint16_t hitButton;
  uint32_t progressShown;
  // Occurrences found for a search box, files to be searched for the preparing box.
  uint64_t count;
  char *fileName;
  // 1 while the window exists but is still hidden, waiting for showDeadline on the OsClockMs
  // clock. Progress and search boxes share the pair.
  int showPending;
  uint64_t showDeadline;
  // The small box (kind 12).
  char *popupText;
  Disco *popupDisco;
  // A copy of the caller's record with its text pointer cleared; the text itself is kept in
  // popupText.
  DialogPopupNearInfo popupData;
};

Dialog dlg;
KVColorPair *dialogColors() { return ColorGetText(); }

// After a colour or the 3D look changed: the current window first, then
// every other, the tools' windows included.
void RedrawAllWindows() { ShowRedrawAllAfterColors(); }

int ColorSwatchMouseDown(KivaroEvent *event, double px, double py);

// Keys scripted for the next modal dialogs, and modal dialogs run.
std::deque<uint32_t> scriptedKeys;
int modalRuns = 0;

// Replaces an owned text by a copy. The old one is freed first, so text must not point into it. A
// null text, or a copy that fails, leaves the line null, which TextWidth and DrawText accept.
void SetLine(char **line, const char *text) {
  MemFreeIfAny(*line);
  *line = nullptr;
  if (!text) return;
  *line = MemStrDup(text);
  if (!*line) SorryNoMemory(2700);
}

// The window a dialog is placed over: the Vindo's, else the current one.
Disco *OwnerDisco(Vindo *vindo) {
  Disco *d = vindo ? VVDisco(vindo) : nullptr;
  return d ? d : DiscoCurrent();
}

// The first step of every opener.  0 when the Disco cannot be made.
int DialogPrepare() {
  // A report or question over an edit-field dialog: that dialog ends first,
  // as its own Cancel would end it, request and all.
  if (RoverIsOpen()) RoverDone(KV_NOT_OK);
  // The record holds one window handle, so whatever box is still up is closed here; DialogPlace
  // would otherwise overwrite the handle and leave that window open.
  if (dlg.kind && dlg.osWin) DialogRestore(0);
  dlg.kind = 0;
  dlg.keepMenus = 0;
  dlg.count = 0;
  MemFreeIfAny(dlg.fileName);
  dlg.fileName = nullptr;
  dlg.checkText = nullptr;
  dlg.checkState = 0;
  dlg.checkOut = nullptr;
  dlg.popup = nullptr;
  // Made at the first dialog and kept for the later ones.
  if (!dlg.disco) {
    dlg.disco = DiscoNew(dialogColors(), DIALOG_ROW_HEIGHT);
    if (!dlg.disco) return 0;
  }
  // Set anew each time, since the user may have chosen other colours since the Disco was made.
  DiscoSetColors(dlg.disco, dialogColors());
  DiscoSetSpaceWidth(dlg.disco, DIALOG_SPACE_WIDTH);
  return 1;
}

// Computes the frame, clears the buttons' pressed state and the result,
// makes the window (hidden) and, unless told otherwise, disables the menus.
void DialogPlace(Vindo *vindo, uint64_t kind, int width, int height) {
  // Needs the Disco from DialogPrepare. Without an owner window the box is placed between x 50 and
  // 500, at y 60.
  Disco *owner = OwnerDisco(vindo);
  int left = 50, right = 500;
  double contentHeight = 0;
  if (owner) {
    left = owner->textLeftX;
    right = owner->textRightX;
    contentHeight = OsWinContentHeight(owner->osWin);
  }
  dlg.kind = kind;
  // DialogPopupNear has already worked out x and y for the small box, so they are left alone here.
  if (kind != DIALOG_KIND_SMALL_BOX) {
    // 64-bit: a window not laid out yet has its right edge at INT_MAX.
    int x = static_cast<int>(std::min<int64_t>((static_cast<int64_t>(right) + left + 1 - width) / 2, INT_MAX));
    // Status and progress boxes stay centred; the others go at most 64 right of the text's left
    // edge. With left 50 and a box 360 wide, right 500 gives (500 + 50 + 1 - 360) / 2 = 95, which
    // stays; right 1000 gives 345, which becomes 114.
    if (kind != DIALOG_KIND_STATUS && kind != DIALOG_KIND_PROGRESS) x = std::min<int64_t>(x, static_cast<int64_t>(left) + 64);
    dlg.x = std::max(x, 0);
    int y = 60;
    if (vindo && owner) {
      // Next to the sub-window's title bar: ending on it when the box fits
      // above, else just below it; back up to row 1 (or above the bar) when
      // the window is too short.
      int top = static_cast<int>(RowY(owner, VVRow(vindo), nullptr));
      // With the bar at 200 a box 105 high starts at 95 and ends on the bar. With the bar at 80
      // and rows of 30 it starts at 80 + 30 + 1 = 111, under the bar.
      y = height < top ? top - height : top + owner->rowhi + 1;
      if (contentHeight <= y + height) {
        y = static_cast<int>(RowY(owner, 1, nullptr));
        if (top >= y + 1 + height) y = top - 1 - height;
      }
    } else if (owner) {
      // A quarter of the spare height, at most 60: a box 105 high in a window of 245 starts at 140
      // / 4 = 35, in one of 600 at 60.
      y = std::min(60, (static_cast<int>(contentHeight) - height) / 4);
    }
    dlg.y = y;
  }
  if (dlg.buttons) {
    // The tables are static and used again, so a flag left from an earlier dialog would show its
    // button pressed.
    for (int i = 0; i < dlg.buttons->count; i++) dlg.buttons->entries[i].pressed = 0;
  }
  // A width of 0 or less from OsScreenWidth means no clamping. Else the box is cut to the screen,
  // and moved to x 0 when it would pass the right edge.
  double screen = OsScreenWidth();
  if (screen > 0) {
    width = std::min(width, static_cast<int>(screen));
    if (dlg.x + width > screen) dlg.x = 0;
  }
  dlg.width = width;
  dlg.height = height;
  dlg.result = 0;
  int movable = kind != DIALOG_KIND_STATUS && kind != DIALOG_KIND_SMALL_BOX;
  dlg.osWin = OsWinNewDialog(movable, dlg.x, dlg.y, width, height);
  // Drawing goes through the Disco, so it has to follow each new window; DialogRestore unhooks it
  // again.
  dlg.disco->osWin = dlg.osWin;
  // DialogRestore enables the menus again, so each box opened this way has to be closed through
  // it.
  if (!dlg.keepMenus) MenuEnableAll(0);
}

// Width of a text as drawn with markup on. A text that is not empty needs the Disco, so callers
// measure only after DialogPrepare.
double TextWidth(const char *text) {
  if (!text || !*text) return 0;
  dlg.disco->markupOn = 1;
  double w = ParsedStringWidth(dlg.disco, text);
  dlg.disco->markupOn = 0;
  return w;
}

// Reads dlg.width, which must be set before. The Save table ends at 208 + 80 = 288, so in a box
// 360 wide the row starts at (360 - 288) / 2 = 36; a row that does not fit starts at 0.
void CentreButtons() {
  DialogButtonTable *t = dlg.buttons;
  if (!t || t->count == 0) return;
  const DialogButton &last = t->entries[t->count - 1];
  int row = static_cast<int>(last.x + last.width);
  dlg.buttonsX = row < dlg.width ? (dlg.width - row) / 2 : 0;
}

// Kind 1: sizes the box by its texts, shows it and waits for the answer.
uint32_t DialogRunModal(Vindo *vindo) {
  double w = MESSAGE_MIN_WIDTH;
  w = std::max(w, TextWidth(dlg.line1) + 2 * TEXT_MARGIN);
  w = std::max(w, TextWidth(dlg.line2) + 2 * TEXT_MARGIN);
  // 61 is CHECK_LABEL_X (45) and a right margin of 16.
  if (dlg.checkText) w = std::max(w, TextWidth(dlg.checkText) + 61);
  int width = static_cast<int>(w);
  int height = MESSAGE_HEIGHT;
  if (dlg.line2 && *dlg.line2) height += MESSAGE_LINE2_HEIGHT;
  if (dlg.checkText) height += MESSAGE_CHECK_HEIGHT;
  double screen = OsScreenWidth();
  if (screen > 0) width = std::min(width, static_cast<int>(screen));
  // Set ahead of DialogPlace because CentreButtons works from it. The width is already cut to the
  // screen here, so DialogPlace arrives at the same value.
  dlg.width = width;
  CentreButtons();
  dlg.buttonsY = height - 52;
  dlg.nonModal = 0;
  DialogPlace(vindo, DIALOG_KIND_MESSAGE, width, height);
  // Must come before a scripted key is sent: in DIALOG_MODE_NONE DialogSendKeyShifted drops it.
  dlg.mode = DIALOG_MODE_BUTTONS;
  dlg.result = 0;
  CursorSetArrow();
  OsWinShow(dlg.osWin);
  modalRuns++;
  // Each dialog takes one scripted key. If it matches no button there is still no result, and the
  // dialog waits for the user like any other.
  if (!scriptedKeys.empty()) {
    uint32_t key = scriptedKeys.front();
    scriptedKeys.pop_front();
    DialogSendKey(key);
  }
  // Skipped when the scripted key has already answered, since nothing would be left to end the
  // loop.
  if (!DialogHasResult()) OsRunModal(dlg.osWin);
  uint32_t result = dlg.result;
  // Leaves dlg.checkState as it is, which DialogShowMessage reads after this has closed the
  // window.
  DialogRestore(0);
  return result;
}

// Prepares a kind-1 dialog with its texts and buttons and runs it; 0 when no
// dialog could be made.  The check box state stays in the record.
uint32_t Ask(Vindo *vindo, const char *line1, const char *line2, DialogButtonTable *table,
             const char *checkText) {
  if (!DialogPrepare()) return 0;
  SetLine(&dlg.line1, line1);
  SetLine(&dlg.line2, line2 && *line2 ? line2 : nullptr);
  dlg.buttons = table;
  dlg.checkText = checkText;
  dlg.checkState = 0;
  uint32_t result = DialogRunModal(vindo);
  // A loop that ended without an answer (no window could be made) counts
  // as Cancel, not as a refusal to prepare.
  return result ? result : DIALOG_KEY_CANCEL;
}

}  // namespace

// ---- state --------------------------------------------------------------------------------

int DialogMode() { return dlg.mode; }
// Says whether a dialog takes events, not whether a window is visible: 0 for the status and small
// boxes.
int DialogIsUp() { return dlg.mode != DIALOG_MODE_NONE; }
int DialogEditing() { return dlg.mode == DIALOG_MODE_EDIT; }
uint64_t DialogKind() { return dlg.kind; }
Disco *DialogDisco() { return dlg.disco; }
OsWin DialogOsWin() { return dlg.osWin; }
// Points into the record and is freed when the box closes or the line changes. A caller that opens
// another dialog needs its own copy, as DialogPrepare closes the current box before the new text
// is copied.
const char *DialogLine1() { return dlg.line1; }
const char *DialogLine2() { return dlg.line2; }
const char *DialogCheckText() { return dlg.checkText; }
// The mode is checked because the table pointer stays set after a dialog has closed.
int DialogButtonCount() { return dlg.mode != DIALOG_MODE_NONE && dlg.buttons ? dlg.buttons->count : 0; }
const char *DialogButtonLabel(int i) {
  return i >= 0 && i < DialogButtonCount() ? dlg.buttons->entries[i].label : nullptr;
}
// In window coordinates, the same rectangle DrawButtons draws and DialogMouseDown tests. Leaves
// *rect alone when it answers false.
bool DialogButtonRect(int i, KVRect *rect) {
  if (i < 0 || i >= DialogButtonCount() || !rect) return false;
  const DialogButton &b = dlg.buttons->entries[i];
  *rect = {dlg.buttonsX + b.x, static_cast<double>(dlg.buttonsY), b.width, static_cast<double>(BUTTON_HEIGHT)};
  return true;
}
const char *DialogSmallBoxText() {
  return DialogKind() == DIALOG_KIND_SMALL_BOX && dlg.osWin != OSWIN_NULL ? dlg.popupText : nullptr;
}
int DialogCheckState(int op) { return OptFlagOp(&dlg.checkState, op); }
uint32_t DialogResult() { return dlg.result; }

void DialogGetFrame(int *x, int *y, int *width, int *height) {
  if (x) *x = dlg.x;
  if (y) *y = dlg.y;
  if (width) *width = dlg.width;
  if (height) *height = dlg.height;
}

void DialogActivate() {
  if (DialogIsUp() && dlg.osWin) OsWinShow(dlg.osWin);
}

Twxt *DialogEditText() {
  return dlg.mode == DIALOG_MODE_EDIT && dlg.editActive ? SETwxt(dlg.editActive) : nullptr;
}

SeditField *DialogEditField() { return dlg.mode == DIALOG_MODE_EDIT ? dlg.editActive : nullptr; }

// Tells a box's owner, such as a running job, that a button was pressed. The box itself stays up
// until the owner closes it.
int DialogHasResult() { return dlg.result != 0 && dlg.result != RESULT_PENDING; }

void DialogInvalidate() {
  if (dlg.osWin) OsWinInvalidate(dlg.osWin);
}
void DialogInvalidateAll() { DialogInvalidate(); }

// Redraws the edit strip alone. DialogDraw recognises a dirty area inside the strip and then
// leaves the background and frame undrawn.
void DialogRedraw() {
  CaretMarkDrawn();
  if (!dlg.osWin) return;
  KVRect strip = {static_cast<double>(dlg.editX), static_cast<double>(dlg.editY),
                  static_cast<double>(dlg.editWidth), static_cast<double>(DIALOG_ROW_HEIGHT)};
  OsWinInvalidateRect(dlg.osWin, &strip);
}

namespace {
// Wraps the key in an event and hands it to HandleDialogEvent, so scripted keys, clicked buttons
// and typed keys are answered by the same code.
void DialogSendKeyShifted(uint32_t key, int shift) {
  if (dlg.mode == DIALOG_MODE_NONE) return;
  KivaroEvent event;
  KEInit(&event);
  KESetType(&event, KV_EV_KEY);
  KESetKey(&event, key);
  KESetShift(&event, shift);
  KESetOsWin(&event, dlg.osWin);
  HandleDialogEvent(&event);
}
}  // namespace

void DialogSendKey(uint32_t key) { DialogSendKeyShifted(key, 0); }

void DialogCancel() { DialogSendKey(DIALOG_KEY_CANCEL); }

// The rectangle also serves the I-beam cursor, DialogRedraw and the strip test in DialogDraw, so
// it must match where the field is drawn. Its height is always DIALOG_ROW_HEIGHT.
void DialogSetEditField(SeditField *field, int x, int y, int width) {
  dlg.editActive = field;
  dlg.editX = x;
  dlg.editY = y;
  dlg.editWidth = width;
}

// ---- messages and questions ------------------------------------------------------------------

namespace {
const char STOP_TEXT[] = "Stop showing this type of message during this session";
}  // namespace

// Without a check box, 1 once the message was shown. With one, the state the user left it in. 0
// also when no dialog could be prepared, which a caller using the check box cannot tell from an
// unticked box.
int DialogShowMessage(Vindo *vindo, const char *line1, const char *line2, int check) {
  if (!Ask(vindo, line1, line2, &tableAcknowledge, check ? STOP_TEXT : nullptr)) return 0;
  return check ? dlg.checkState : 1;
}

void DialogMessage(const char *line1) { DialogShowMessage(nullptr, line1, nullptr, 0); }
void DialogMessageIn(Vindo *vindo, const char *line1) {
  DialogShowMessage(vindo, line1, nullptr, 0);
}
void DialogMessage2(const char *line1, const char *line2) {
  DialogShowMessage(nullptr, line1, line2, 0);
}
void DialogMessage2In(Vindo *vindo, const char *line1, const char *line2) {
  DialogShowMessage(vindo, line1, line2, 0);
}

// *stop is overwritten either way, so an unticked box sets it to 0.
int DialogMessageWithStop(const char *line1, const char *line2, int *stop) {
  int checked = DialogShowMessage(nullptr, line1, line2, 1);
  if (stop) *stop = checked;
  return checked;
}

// The text is cut to 1023 bytes and shown as a single line.
void DialogPrintf(Vindo *vindo, const char *format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  DialogShowMessage(vindo, text, nullptr, 0);
}

KVStatus DialogAskOK(const char *question) { return DialogAskOK2In(nullptr, question, nullptr); }
KVStatus DialogAskOKIn(Vindo *vindo, const char *question) {
  return DialogAskOK2In(vindo, question, nullptr);
}
// Only the OK key gives KV_OK; Cancel and a dialog that could not be made both give KV_NOT_OK.
KVStatus DialogAskOK2In(Vindo *vindo, const char *line1, const char *line2) {
  return Ask(vindo, line1, line2, &tableOKCancel, nullptr) == DIALOG_KEY_OK ? KV_OK : KV_NOT_OK;
}
KVStatus DialogAskOKStop(Vindo *vindo, const char *line1, const char *line2) {
  return Ask(vindo, line1, line2, &tableOKStop, nullptr) == DIALOG_KEY_OK ? KV_OK : KV_NOT_OK;
}

namespace {
// A refused dialog answers Cancel.
uint32_t OrCancel(uint32_t key) { return key ? key : DIALOG_KEY_CANCEL; }
}  // namespace

// Answers the key of the button: 115 for Save, 33 for Discard, else DIALOG_KEY_CANCEL. Callers
// compare with the key, not with a position in the row.
uint32_t DialogAskSave(Vindo *vindo, const char *line1) {
  return OrCancel(Ask(vindo, line1, nullptr, &tableSave, nullptr));
}
uint32_t DialogAskYesNo(const char *line1) { return DialogAskYesNoCancel(nullptr, line1, nullptr); }
uint32_t DialogAskYesNoIn(Vindo *vindo, const char *line1) {
  return DialogAskYesNoCancel(vindo, line1, nullptr);
}
uint32_t DialogAskYesNoCancel(Vindo *vindo, const char *line1, const char *line2) {
  return OrCancel(Ask(vindo, line1, line2, &tableYesNo, nullptr));
}
uint32_t DialogAskImport(Vindo *vindo, const char *line1, const char *line2) {
  return OrCancel(Ask(vindo, line1, line2, &tableImport, nullptr));
}

// ---- boxes -----------------------------------------------------------------------------------------

void DialogStatus(Vindo *vindo, const char *text) {
  // Shows the text and returns at once. The box takes no events and the menus stay disabled until
  // DialogRestore, or the next DialogPrepare, closes it.
  if (!DialogPrepare()) return;
  SetLine(&dlg.line1, text);
  dlg.buttons = nullptr;
  DialogPlace(vindo, DIALOG_KIND_STATUS, static_cast<int>(TextWidth(text)) + 2 * TEXT_MARGIN, 88);
  dlg.mode = DIALOG_MODE_NONE;
  OsWinShow(dlg.osWin);
  DialogInvalidate();
}

// To be followed by DialogSavingDone, which closes the box. A long name is cut so that the text
// fits 119 bytes.
void DialogSavingStatus(Vindo *vindo, const char *name) {
  char text[120];
  snprintf(text, sizeof text, "Saving %s...", name ? name : "");
  DialogStatus(vindo, text);
}

void DialogSavingDone() { DialogRestore(0); }

void DialogProgressOpen(Vindo *vindo, const char *title) {
  if (!DialogPrepare()) return;
  SetLine(&dlg.line1, title);
  // 576 wide for a title with a tab, else 432, and wider still when the title with its margins
  // needs more.
  int width = title && strchr(title, '\t') ? BOX_WIDE_WIDTH : BOX_WIDTH;
  int titleWidth = static_cast<int>(TextWidth(title)) + 2 * TEXT_MARGIN;
  if (titleWidth > BOX_WIDTH) width = std::max(width, titleWidth);
  dlg.buttons = &tableStop;
  // Stop only sets the result. The job is expected to look at DialogHasResult and to end the box
  // with DialogProgressDone.
  dlg.nonModal = 0;
  DialogPlace(vindo, DIALOG_KIND_PROGRESS, width, PROGRESS_HEIGHT);
  dlg.mode = DIALOG_MODE_PROGRESS;
  // Taken from the width after DialogPlace has cut it to the screen, so that the Stop button stays
  // inside: 432 gives 332.
  dlg.buttonsX = std::max(dlg.width - 100, 0);
  dlg.buttonsY = 61;
  dlg.progressShown = DIALOG_PROGRESS_UNKNOWN;
  // The window has been made but not shown. DialogProgressSet shows it once the delay is over, so
  // a short job never flashes a box.
  dlg.showPending = 1;
  dlg.showDeadline = OsClockMs() + DIALOG_PROGRESS_DELAY_MS;
}

// The box appears only on a call with a known value after the deadline; DIALOG_PROGRESS_UNKNOWN
// alone does not bring it up.
void DialogProgressSet(uint32_t value) {
  // A message shown during the job closes the progress box; later calls then find another kind and
  // do nothing.
  if (!dlg.disco || dlg.kind != DIALOG_KIND_PROGRESS) return;
  uint32_t previous = dlg.progressShown;
  dlg.progressShown = value;
  if (dlg.showPending && value != DIALOG_PROGRESS_UNKNOWN && OsClockMs() >= dlg.showDeadline) {
    dlg.showPending = 0;
    OsWinShow(dlg.osWin);
    DialogInvalidate();
  }
  // A value reported again costs no redraw, so a job may call this as often as it likes.
  if (value == previous || value == DIALOG_PROGRESS_UNKNOWN) return;
  DialogInvalidate();
}

void DialogProgressDone() { DialogRestore(0); }

int DialogProgressPending() { return dlg.kind == DIALOG_KIND_PROGRESS && dlg.showPending; }

namespace {
// Common to the three search kinds; the kind picks the wording and what is drawn below it. Like
// the progress box it does not close itself when its button is pressed.
void OpenSearchBox(Vindo *vindo, uint64_t kind, const char *text, DialogButtonTable *table) {
  if (!DialogPrepare()) return;
  SetLine(&dlg.line1, text);
  dlg.buttons = table;
  dlg.nonModal = 0;
  DialogPlace(vindo, kind, BOX_WIDTH, SEARCH_HEIGHT);
  dlg.mode = DIALOG_MODE_PROGRESS;
  dlg.buttonsX = 304;
  dlg.buttonsY = 91;
  // Shown only once the search has run DIALOG_PROGRESS_DELAY_MS: a search
  // that ends sooner shows no box.
  dlg.showPending = 1;
  dlg.showDeadline = OsClockMs() + DIALOG_PROGRESS_DELAY_MS;
}

// A search box whose time has come is shown.
void ShowSearchBoxWhenDue() {
  if (!dlg.showPending || OsClockMs() < dlg.showDeadline) return;
  dlg.showPending = 0;
  OsWinShow(dlg.osWin);
  DialogInvalidate();
}
}  // namespace

// A search needs a sub-window: without one the error is reported and no box is opened.
void DialogSearchOpen(Vindo *vindo, const char *text, int dictionaries) {
  if (!vindo) {
    ReportErrorText("DialogSearchOpen v");
    return;
  }
  OpenSearchBox(vindo, dictionaries ? DIALOG_KIND_SEARCH_DICTS : DIALOG_KIND_SEARCH_FILES, text,
                &tableSuspend);
}

void DialogSearchSetProgress(uint64_t occurrences, const char *fileName) {
  dlg.count = occurrences;
  SetLine(&dlg.fileName, fileName);
  ShowSearchBoxWhenDue();
  DialogInvalidate();
}

// Lets an overdue box appear even when there is no progress to report. The kinds are tested
// because a progress box uses the same showPending and would otherwise come up before it had a
// value.
void DialogSearchTurn() {
  if (dlg.kind == DIALOG_KIND_SEARCH_DICTS || dlg.kind == DIALOG_KIND_SEARCH_FILES ||
      dlg.kind == DIALOG_KIND_PREPARE_SEARCH)
    ShowSearchBoxWhenDue();
}

void DialogSearchDone() { DialogRestore(0); }

void DialogSearchFilesOpen(Vindo *vindo, const char *text) {
  OpenSearchBox(vindo, DIALOG_KIND_PREPARE_SEARCH, text, &tableStop);
}

void DialogSearchSetCount(uint64_t files) {
  // Stands before the comparison so that the box can appear even while the count stays the same.
  ShowSearchBoxWhenDue();
  if (files == dlg.count) return;
  dlg.count = files;
  DialogInvalidate();
}

void DialogRestoreAfterCount() { DialogRestore(0); }

// Puts the box back into the mode where its button answers, and drops an earlier answer so that it
// is not taken for a new one.
void DialogBeginJobEvent() {
  dlg.mode = DIALOG_MODE_PROGRESS;
  dlg.result = 0;
}

// ---- edit-field dialogs ---------------------------------------------------------------------------

int DialogPrepareFields() { return DialogPrepare(); }

// Comes after DialogPrepareFields and before DialogShowFields. In buttons, bit 0 adds Convert and
// bit 1 adds Help: 2 is OK, Cancel and Help, 3 has all four.
void DialogOpenFields(Vindo *vindo, uint64_t kind, int width, int height, int buttonsY,
                      int buttons, const char *prompt, const char *prompt2) {
  static DialogButtonTable *const tables[4] = {&tableOKCancel, &tableOKConvertCancel,
                                               &tableOKCancelHelp, &tableOKConvertCancelHelp};
  dlg.buttons = tables[buttons & 3];
  SetLine(&dlg.line1, prompt);
  SetLine(&dlg.line2, prompt2);
  // The menus stay enabled because their commands work on the edit field, through
  // DialogEditMenuCommand.
  dlg.keepMenus = 1;
  dlg.nonModal = 1;
  DialogPlace(vindo, kind, width, height);
  // After DialogPlace, which sets the width the centring uses.
  CentreButtons();
  dlg.buttonsY = buttonsY;
}

void DialogShowFields() {
  // Done only on entering edit mode, so a repeated call does not yield twice. DialogRestore makes
  // the matching ShowCaretReturn.
  if (dlg.mode != DIALOG_MODE_EDIT) ShowCaretYield();
  dlg.mode = DIALOG_MODE_EDIT;
  CursorSetArrow();
  OsWinShow(dlg.osWin);
  DialogInvalidate();
}

// ---- edit mode -----------------------------------------------------------------------------------

void DialogEditMenuCommand(KivaroEvent *event, uint16_t menuTag) {
  if (dlg.mode == DIALOG_MODE_EDIT && dlg.editActive) SEMenuCommand(event, dlg.editActive, menuTag);
}

void DialogIdle() {
  if (dlg.mode != DIALOG_MODE_EDIT || !dlg.editActive) return;
  // The caret blinks only while nothing is selected.
  if (SESelLength(dlg.editActive) == 0) CaretBlink(dlg.disco);
}

void DialogCursor(double x, double y) {
  if (dlg.mode == DIALOG_MODE_EDIT && x >= dlg.editX && x < dlg.editX + dlg.editWidth &&
      y >= dlg.editY && y < dlg.editY + DIALOG_ROW_HEIGHT) {
    CursorSetIBeam();
    return;
  }
  CursorSetArrow();
}

// The field is one row, so only x matters. A window other than the dialog's gets KV_NOT_OK, which
// leaves the question to the caller.
KVStatus DialogHitTest(OsWin osWin, char *buffer, size_t size, uint32_t *index, double x,
                       double y) {
  (void)y;
  if (dlg.mode != DIALOG_MODE_EDIT || !dlg.editActive || osWin != dlg.osWin) return KV_NOT_OK;
  return SEHitTest(dlg.editActive, buffer, size, index, x);
}

KVStatus DialogGetSelected(OsWin osWin, char *buffer, size_t size, uint32_t *index) {
  if (dlg.mode != DIALOG_MODE_EDIT || !dlg.editActive || osWin != dlg.osWin) return KV_NOT_OK;
  return SEGetSelected(dlg.editActive, buffer, size, index);
}

// ---- closing ---------------------------------------------------------------------------------------

void DialogRestore(int roverEnding) {
  // Any other way of closing an edit-field dialog still ends its request.
  if (!roverEnding && RoverIsOpen()) {
    static int stop = 0;
    ReportWarning("DialogRestore: rover not NULL", &stop);
    // RoverDone ends the request, and nothing more is closed here. A caller that is already ending
    // it passes roverEnding nonzero, which keeps this branch from starting it a second time.
    RoverDone(KV_NOT_OK);
    return;
  }
  MouseTrackerClear();
  ShowCaretReturn();
  // Cleared even when there is no window, so events stop reaching the dialog in either case.
  dlg.mode = DIALOG_MODE_NONE;
  // A second call ends here, so closing a box that is already closed does not touch the menus.
  if (!dlg.osWin) return;
  OsWinClose(dlg.osWin);
  dlg.osWin = OSWIN_NULL;
  if (dlg.disco) dlg.disco->osWin = OSWIN_NULL;
  dlg.checkText = nullptr;
  // With kind 0 DialogDraw paints nothing. The result, check state and count are left for the
  // caller to read; DialogPrepare or DialogPlace clears them for the next box.
  dlg.kind = 0;
  dlg.editActive = nullptr;
  dlg.showPending = 0;
  SetLine(&dlg.line1, nullptr);
  SetLine(&dlg.line2, nullptr);
  SetLine(&dlg.popupText, nullptr);
  MenuEnableAll(1);
}

void DialogReset() {
  // First, because closing the window still uses the Disco that is freed below.
  DialogRestore(0);
  SetLine(&dlg.fileName, nullptr);
  DiscoFree(dlg.disco);
  // Drops every remaining setting; the next opener makes a new Disco.
  dlg = Dialog{};
}

// ---- events ----------------------------------------------------------------------------------------

namespace {

// Kept outside DialogMouseDown so that the button, its rectangle and the Shift state are still
// there when ButtonReleased runs.
KVButton pressedButton;
KVRect pressedRect;
int pressedShift = 0;  // Shift was down as the button was pressed

// A released dialog button answers as its key would, with the Shift key
// held as it was clicked (down at the press or at the release).
void ButtonReleased(KivaroEvent *event, void *data) {
  int shift = pressedShift || (event && KEGetShift(event));
  // data carries the button's key itself, cast to a pointer, not an address.
  DialogSendKeyShifted(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)), shift);
}

void CheckBoxToggled(KivaroEvent *event, void *data) {
  (void)event;
  (void)data;
  dlg.checkState = !dlg.checkState;
  // In the colour chooser the box is the 3D option itself and takes effect at once in all windows.
  // In a message the state is only kept for the caller.
  if (dlg.kind == DIALOG_KIND_COLORS) {
    OptThreeD(dlg.checkState ? OPT_SET : OPT_CLEAR);
    RedrawAllWindows();
  }
  DialogInvalidate();
}

// A message with one line and a check box is 135 high, so its buttons are at 83 and the box at 52.
// The colour chooser has a fixed place for it.
int CheckBoxY() { return dlg.kind == DIALOG_KIND_COLORS ? 180 : dlg.buttonsY - 31; }

// A press: the check box, the colour swatches, then the buttons.
void DialogMouseDown(KivaroEvent *event) {
  double px, py;
  KEGetXY(event, &px, &py);
  if (dlg.checkText) {
    double by = CheckBoxY();
    // Only the square itself reacts; a click on the label does nothing.
    if (px >= CHECK_X && px < CHECK_X + CHECK_SIZE && py >= by && py < by + CHECK_SIZE) {
      TrackRect(event, dlg.disco, CheckBoxToggled, nullptr, CHECK_X, by, CHECK_SIZE, CHECK_SIZE);
      return;
    }
  }
  // The swatches handle the press themselves and answer 1, so it does not go on to the buttons.
  if (dlg.kind == DIALOG_KIND_COLORS && ColorSwatchMouseDown(event, px, py)) return;
  DialogButtonTable *t = dlg.buttons;
  if (!t || py < dlg.buttonsY || py >= dlg.buttonsY + BUTTON_HEIGHT) return;
  double rx = px - dlg.buttonsX;
  for (int i = 0; i < t->count; i++) {
    DialogButton &b = t->entries[i];
    // The gaps between buttons belong to none of them.
    if (rx < b.x || rx >= b.x + b.width) continue;
    dlg.hitButton = static_cast<uint16_t>(i);
    if (b.key == 0) return;
    pressedRect = {dlg.buttonsX + b.x, static_cast<double>(dlg.buttonsY), b.width,
                   static_cast<double>(BUTTON_HEIGHT)};
    ButtonInit(&pressedButton, dlg.disco);
    pressedButton.rect = &pressedRect;
    pressedButton.title = b.label;
    pressedButton.isDefault = b.key == DIALOG_KEY_OK;
    // Ties the tracker to the table's own flag, so a redraw by DrawButtons during the press shows
    // the same state.
    pressedButton.mirror = &b.pressed;
    pressedShift = KEGetShift(event) ? 1 : 0;
    ButtonTrack(event, &pressedButton, ButtonReleased,
                reinterpret_cast<void *>(static_cast<uintptr_t>(b.key)));
    return;
  }
}

// The answer is in: ends the modal loop, and a non-modal dialog by itself.
void DialogAnswered(KivaroEvent *event) {
  // For a message this lets OsRunModal return in DialogRunModal, which then reads dlg.result and
  // closes the window.
  OsStopModal();
  if (!dlg.nonModal) return;
  if (dlg.kind == DIALOG_KIND_POPUP && dlg.popup && dlg.result != DIALOG_KEY_CANCEL) {
    PopupRecord *popup = dlg.popup;
    OsPopupList list = {popup->titles, popup->selected, popup->count};
    // Read while the window still exists, as the choice belongs to the pop-up in it.
    OsGetPopupChoice(dlg.osWin, &list);
    if (dlg.checkOut) *dlg.checkOut = dlg.checkState;
    DialogPopupProc callback = popup->callback;
    int *checkOut = dlg.checkOut;
    // Cleared together with dlg.popup before the call, so the same answer cannot be delivered
    // twice.
    popup->callback = nullptr;
    dlg.popup = nullptr;
    if (callback) callback(list.selected, event, checkOut);
  }
  DialogRestore(0);
}

}  // namespace

void HandleDialogEvent(KivaroEvent *event) {
  if (dlg.mode == DIALOG_MODE_NONE || !event) return;
  switch (KEGetType(event)) {
    case KV_EV_KEY:
      // Turned into Cancel before the event is routed, so Command-W style closing works the same
      // for buttons, edit fields and progress boxes.
      if (KEGetKey(event) == CMD_CLOSE) KESetKey(event, DIALOG_KEY_CANCEL);
      break;
    case KV_EV_MOUSE_DOWN:
      // An open rover sees the press first; what it does not take goes on to the check box and
      // buttons.
      if (dlg.mode == DIALOG_MODE_EDIT && RoverMouseDown(event)) return;
      DialogMouseDown(event);
      return;
    case KV_EV_MENU:
      if (dlg.mode == DIALOG_MODE_EDIT) DialogEditMenuCommand(event, KEGetMenuTag(event));
      return;
    case KV_EV_MOUSE_MOVED: {
      double x, y;
      KEGetXY(event, &x, &y);
      DialogCursor(x, y);
      return;
    }
    default:
      break;
  }
  // In edit mode no key is compared with the button table here: everything goes to the rover, or
  // without one to the edit field, so letters can be typed.
  if (dlg.mode == DIALOG_MODE_EDIT) {
    if (RoverIsOpen()) {
      RoverKey(event);
      return;
    }
    if (KEGetType(event) == KV_EV_KEY && dlg.editActive)
      SEKey(dlg.editActive, KEGetKey(event), KEGetShift(event));
    return;
  }
  if (KEGetType(event) != KV_EV_KEY || !dlg.buttons) return;
  uint32_t key = KEGetKey(event);
  if (key >= 'A' && key <= 'Z') key += 'a' - 'A';
  DialogButtonTable *t = dlg.buttons;
  int matched = 0;
  for (int i = 0; i < t->count && !matched; i++) {
    uint32_t k = t->entries[i].key;
    if (k == 0) continue;
    if (k == key || (k == DIALOG_KEY_DISCARD && key == CMD_DISCARD)) {
      // The button's key, not the typed one: Command-D gives the same result as pressing Discard.
      dlg.result = k;
      matched = 1;
    }
  }
  // Gives Escape a meaning where Cancel is not listed, as in the Acknowledge and Close dialogs.
  // With several buttons a Cancel that is not in the table is ignored.
  if (!matched && key == DIALOG_KEY_CANCEL && t->count == 1) dlg.result = DIALOG_KEY_CANCEL;
  if (dlg.result == 0 || dlg.result == RESULT_PENDING) {
    DialogInvalidate();
    return;
  }
  DialogAnswered(event);
}

// ---- drawing ---------------------------------------------------------------------------------------

namespace {

// Turns markup off again afterwards, because the flag sits on the Disco that all dialog drawing
// shares. A null text, such as a missing second line, draws nothing.
void DrawText(double x, double y, const char *text, int markup) {
  if (!text) return;
  DiscoMoveTo(dlg.disco, x, y);
  dlg.disco->markupOn = markup;
  DisplayParsedLine(dlg.disco, text);
  dlg.disco->markupOn = 0;
}

void DrawButtons() {
  DialogButtonTable *t = dlg.buttons;
  if (!t) return;
  for (int i = 0; i < t->count; i++) {
    const DialogButton &b = t->entries[i];
    KVRect r = {dlg.buttonsX + b.x, static_cast<double>(dlg.buttonsY), b.width,
                static_cast<double>(BUTTON_HEIGHT)};
    KVButton button;
    ButtonInit(&button, dlg.disco);
    button.rect = &r;
    button.title = b.label;
    button.isDefault = b.key == DIALOG_KEY_OK;
    button.state = b.pressed;
    ButtonDraw(&button);
  }
}

void DrawCheck(double y) {
  DrawCheckBox(dlg.disco, dlg.checkState, CHECK_X, y);
  // The label row is 30 high and the box 15, so starting 7 higher puts their middles level.
  DrawText(CHECK_LABEL_X, y - 7, dlg.checkText, 1);
}

// The file being searched, centred at 8 pixels a character, or its tail when
// it is too long.
void DrawSearchFile() {
  Disco *d = dlg.disco;
  DiscoFillXYWH(d, DiscoBack(d), TEXT_MARGIN, 51, dlg.width - 2 * TEXT_MARGIN, 30);
  const char *name = dlg.fileName ? dlg.fileName : "...";
  // In a box 432 wide (432 - 32) / 8 = 50 bytes fit. A name of 60 bytes shows its last 50, where
  // the file's own name is; one of 20 starts at (432 - 160) / 2 = 136.
  size_t fit = static_cast<size_t>(std::max(dlg.width - 2 * TEXT_MARGIN, 0) / 8);
  size_t length = strlen(name);
  if (length > fit) {
    DrawText(TEXT_MARGIN, 51, name + (length - fit), 0);
  } else {
    DrawText((dlg.width - 8.0 * length) / 2, 51, name, 0);
  }
  char text[80];
  snprintf(text, sizeof text, "%lu occurrence%s found so far", static_cast<unsigned long>(dlg.count),
           dlg.count == 1 ? "" : "s");
  DrawText(48, dlg.buttonsY, text, 0);
}

void DrawProgress() {
  Disco *d = dlg.disco;
  // Two pixels larger than the bar on each side: 64 to 304 around 66 to 302.
  KVRect bevel = {64, 57, 240, 15};
  ButtonDrawBevel(d, &bevel, 1);
  if (dlg.progressShown == DIALOG_PROGRESS_UNKNOWN) return;
  // Values above 100 are shown as 100, so the bar cannot grow past its frame.
  int v = static_cast<int>(std::min<uint32_t>(dlg.progressShown, 100));
  char text[8];
  snprintf(text, sizeof text, "%d%%", v);
  DrawText(TEXT_MARGIN, 47, text, 0);
  // 50 gives 50 * 236 / 100 = 118 pixels in the highlight background; the remaining 118 take its
  // foreground.
  int done = v * PROGRESS_BAR_W / 100;
  DiscoFillXYWH(d, &ColorGetHighlight()->bg, PROGRESS_BAR_X, PROGRESS_BAR_Y, done, PROGRESS_BAR_H);
  DiscoFillXYWH(d, &ColorGetHighlight()->fg, PROGRESS_BAR_X + done, PROGRESS_BAR_Y,
                PROGRESS_BAR_W - done, PROGRESS_BAR_H);
}

void DrawColorChooser();
void DrawSmallBox();

}  // namespace

void DialogDraw() {
  if (!dlg.kind || !dlg.osWin || !dlg.disco) return;
  Disco *d = dlg.disco;
  // Set on every draw, so a colour just picked in the chooser shows in the dialog itself.
  DiscoSetColors(d, dialogColors());
  const KVRect &dirty = d->dirtyRect;
  // True when the dirty area lies wholly in the edit strip, as after DialogRedraw. A width of 0
  // counts as a full redraw.
  int stripOnly = dlg.mode == DIALOG_MODE_EDIT && dirty.width > 0 && dirty.x >= dlg.editX &&
                  dirty.x + dirty.width <= dlg.editX + dlg.editWidth && dirty.y >= dlg.editY &&
                  dirty.y + dirty.height <= dlg.editY + DIALOG_ROW_HEIGHT;
  if (!stripOnly) {
    DiscoFillXYWH(d, DiscoBack(d), 0, 0, dlg.width, dlg.height);
    if (!OptThreeD(OPT_QUERY))
      DiscoFrameXYWH(d, DiscoFore(d), 2, 2, dlg.width - 4, dlg.height - 4);
  }
  if (dlg.mode != DIALOG_MODE_EDIT && dlg.line1) {
    double y = dlg.kind == DIALOG_KIND_STATUS || dlg.kind == DIALOG_KIND_SMALL_BOX ? 21 : 8;
    char text[600];
    switch (dlg.kind) {
      case DIALOG_KIND_PREPARE_SEARCH:
        snprintf(text, sizeof text, "Preparing to search for %s...", dlg.line1);
        // Search texts are drawn with markup off, unlike the message lines below.
        DrawText(TEXT_MARGIN, y, text, 0);
        break;
      case DIALOG_KIND_SEARCH_FILES:
      case DIALOG_KIND_SEARCH_DICTS:
        snprintf(text, sizeof text, "Searching %s for \xE2\x80\x98%s\xE2\x80\x99...",
                 dlg.kind == DIALOG_KIND_SEARCH_FILES ? "files" : "dictionaries", dlg.line1);
        DrawText(TEXT_MARGIN, y, text, 0);
        break;
      default:
        DrawText(TEXT_MARGIN, y, dlg.line1, 1);
        DrawText(TEXT_MARGIN, y + DIALOG_ROW_HEIGHT, dlg.line2, 1);
        break;
    }
  }
  if (dlg.checkText) DrawCheck(CheckBoxY());
  // The rover draws its own fields and prompts, so the drawing by kind is skipped.
  if (dlg.mode == DIALOG_MODE_EDIT && RoverIsOpen()) {
    if (!stripOnly) DrawButtons();
    RoverDraw();
    return;
  }
  DrawButtons();
  switch (dlg.kind) {
    case DIALOG_KIND_SEARCH_FILES:
    case DIALOG_KIND_SEARCH_DICTS:
      DrawSearchFile();
      break;
    case DIALOG_KIND_PROGRESS:
      DrawProgress();
      break;
    case DIALOG_KIND_COLORS:
      DrawColorChooser();
      break;
    case DIALOG_KIND_SMALL_BOX:
      DrawSmallBox();
      break;
    case DIALOG_KIND_PREPARE_SEARCH: {
      DiscoFillXYWH(d, DiscoBack(d), TEXT_MARGIN, 51, dlg.width - 2 * TEXT_MARGIN, 30);
      char text[80];
      snprintf(text, sizeof text, "%lu files to be searched", static_cast<unsigned long>(dlg.count));
      DrawText(48, 51, text, 0);
      break;
    }
    default:
      break;
  }
  if (dlg.mode == DIALOG_MODE_EDIT && dlg.editActive) SEDraw(dlg.editActive);
}

// ---- pop-up choice -----------------------------------------------------------------------------

namespace {
// Static because the dialog is answered long after its opener has returned. One is enough, as only
// one dialog can be open.
PopupRecord popupRecord;
constexpr int POPUP_X = 16, POPUP_Y = 45;
}  // namespace

void DialogChoosePopup(const char *prompt, uint16_t count, const char *const *titles,
                       uint16_t selected, DialogPopupProc callback) {
  DialogChoosePopupIn(nullptr, prompt, count, titles, selected, callback);
}

void DialogChoosePopupIn(Vindo *vindo, const char *prompt, uint16_t count,
                         const char *const *titles, uint16_t selected, DialogPopupProc callback) {
  if (!DialogPrepare()) return;
  popupRecord = {titles, selected, count, prompt, callback};
  dlg.buttons = &tableOKCancel;
  SetLine(&dlg.line1, prompt);
  DialogPlace(vindo, DIALOG_KIND_POPUP, 400, 135);
  // Set after DialogPrepare, which clears it; DialogAnswered takes the callback from here.
  dlg.popup = &popupRecord;
  OsPopupList list = {titles, selected, count};
  // Without its pop-up the window stays hidden and inert; the next dialog
  // closes it.
  if (OsAddPopupButton(&list, dlg.osWin, POPUP_X, POPUP_Y) != KV_OK) return;
  CentreButtons();
  dlg.buttonsY = 87;
  dlg.mode = DIALOG_MODE_BUTTONS;
  // The function returns with the dialog open, and the answer arrives through the callback. Cancel
  // closes it without calling back.
  dlg.nonModal = 1;
  CursorSetArrow();
  OsWinShow(dlg.osWin);
}

// ---- colour chooser ----------------------------------------------------------------------------

namespace {

constexpr int SWATCH_COUNT = 6;
constexpr int SWATCH_W = 42, SWATCH_H = 30;
constexpr int SWATCH_LEFT_X = 160, SWATCH_RIGHT_X = 210;
int swatchChosen = -1;  // drawn pressed

// Even slots are foregrounds on the left, odd ones backgrounds on the right, two to a row. Slot 3
// is at x 210, y 40 + 40 * 1 = 80.
KVRect SwatchRect(int slot) {
  return {static_cast<double>(slot % 2 ? SWATCH_RIGHT_X : SWATCH_LEFT_X),
          40.0 + 40.0 * (slot / 2), static_cast<double>(SWATCH_W), static_cast<double>(SWATCH_H)};
}

KVButton swatchButton;
KVRect swatchRect;

// Reads the colour at each draw, so a swatch follows its slot without being told of a change.
void ColorSwatchDraw(KVButton *button) {
  uint32_t *color = DialogColorSlot(static_cast<int>(button->data));
  if (color) ButtonDrawInner(button, color);
}

void ColorChosenProc(uint32_t color, void *datum) {
  ColorSwatchChosen(color, static_cast<int>(reinterpret_cast<intptr_t>(datum)));
}

void ColorSwatchPressed(KivaroEvent *event, void *data) {
  (void)event;
  // The slot number travels as the data pointer through the button tracker and on to the colour
  // panel, and comes back in ColorChosenProc.
  int slot = static_cast<int>(reinterpret_cast<intptr_t>(data));
  swatchChosen = slot;
  OsChooseColor(DialogColorSlot(slot), dlg.osWin, ColorChosenProc, data);
  DialogInvalidate();
}

// Answers 1 when the press was on a swatch and tracking has begun, 0 to let DialogMouseDown go on
// to the buttons.
int ColorSwatchMouseDown(KivaroEvent *event, double px, double py) {
  for (int slot = 0; slot < SWATCH_COUNT; slot++) {
    KVRect r = SwatchRect(slot);
    if (px < r.x || px >= r.x + r.width || py < r.y || py >= r.y + r.height) continue;
    swatchRect = r;
    ButtonInit(&swatchButton, dlg.disco);
    swatchButton.rect = &swatchRect;
    swatchButton.draw = ColorSwatchDraw;
    swatchButton.data = static_cast<uint64_t>(slot);
    ButtonTrack(event, &swatchButton, ColorSwatchPressed,
                reinterpret_cast<void *>(static_cast<intptr_t>(slot)));
    return 1;
  }
  return 0;
}

// Row order must match the pairs in DrawColorChooser and the slots of DialogColorSlot: row 1 is
// slots 2 and 3.
const char *const SLOT_LABELS[3] = {"Normal text", "Highlighted text", "Titlebar text"};
const char *const SAMPLES[3] = {" (normal) ", " (highlighted) ", " (title) "};

void DrawColorChooser() {
  Disco *d = dlg.disco;
  KVColorPair *pairs[3] = {ColorGetNormal(), ColorGetHighlight(), ColorGetTitle()};
  for (int slot = 0; slot < SWATCH_COUNT; slot++) {
    KVRect r = SwatchRect(slot);
    KVButton b;
    ButtonInit(&b, d);
    b.rect = &r;
    b.draw = ColorSwatchDraw;
    b.data = static_cast<uint64_t>(slot);
    b.state = slot == swatchChosen;
    ButtonDraw(&b);
  }
  for (int row = 0; row < 3; row++) {
    double y = 40.0 + 40.0 * row;
    double w = TextWidth(SLOT_LABELS[row]);
    // Aligned to the right, ending 8 pixels before the left swatches.
    DrawText(SWATCH_LEFT_X - 8 - w, y, SLOT_LABELS[row], 0);
    // The sample is drawn in the very pair its row edits, over a cleared run of its own width; the
    // dialog's colours are put back before the next label.
    DiscoSetColors(d, pairs[row]);
    DiscoMoveTo(d, SWATCH_RIGHT_X + SWATCH_W + 12, y);
    DiscoClearRun(d, TextWidth(SAMPLES[row]));
    DrawText(SWATCH_RIGHT_X + SWATCH_W + 12, y, SAMPLES[row], 0);
    DiscoSetColors(d, dialogColors());
  }
}

}  // namespace

// Points at the live colour, so writing through it changes the program's setting directly. Null
// for a slot outside 0 to 5.
uint32_t *DialogColorSlot(int slot) {
  switch (slot) {
    case 0: return &ColorGetNormal()->fg;
    case 1: return &ColorGetNormal()->bg;
    case 2: return &ColorGetHighlight()->fg;
    case 3: return &ColorGetHighlight()->bg;
    case 4: return &ColorGetTitle()->fg;
    case 5: return &ColorGetTitle()->bg;
    default: return nullptr;
  }
}

// Each pick takes effect at once in all windows; there is no Cancel that brings the old colour
// back. Only the low 24 bits are stored.
void ColorSwatchChosen(uint32_t color, int slot) {
  uint32_t *cell = DialogColorSlot(slot);
  if (!cell) return;
  *cell = color & 0x00FFFFFFu;
  DialogInvalidate();
  RedrawAllWindows();
}

void DialogChooseColors() {
  if (!DialogPrepare()) return;
  SetLine(&dlg.line1, "Choose Colors:     Fore-/Background");
  dlg.buttons = &tableClose;
  // Placed by hand instead of centred: the 72 wide button ends at 372 of 400, beside the check
  // box.
  dlg.buttonsX = 300;
  dlg.buttonsY = 174;
  DialogPlace(nullptr, DIALOG_KIND_COLORS, 400, 220);
  dlg.nonModal = 1;
  // After DialogPrepare, which clears the check state; the box starts out showing the current 3D
  // option.
  dlg.checkState = OptThreeD(OPT_QUERY);
  dlg.checkText = "3D Shading";
  dlg.mode = DIALOG_MODE_BUTTONS;
  dlg.result = 0;
  CursorSetArrow();
  OsWinShow(dlg.osWin);
}

// ---- the small box ---------------------------------------------------------------------------------

namespace {
constexpr int SMALL_W = 270, SMALL_H = 128;
constexpr int SMALL_TEXT_ROW = 90;

void DrawSmallBox() {
  Disco *d = dlg.disco;
  const DialogPopupNearInfo &info = dlg.popupData;
  int rowhi = d->rowhi, space = d->spaceWidth;
  // The large text needs a higher row and no extra space width. Both are saved above and restored
  // after it, since the same Disco serves all dialogs.
  DiscoSetRowHeight(d, SMALL_TEXT_ROW);
  DiscoSetSpaceWidth(d, 0);
  if (dlg.popupText) DrawText((dlg.width - TextWidth(dlg.popupText)) / 2, 10, dlg.popupText, 1);
  DiscoSetRowHeight(d, rowhi);
  DiscoSetSpaceWidth(d, space);
  char text[40];
  int n = Utf8EncodeZ(info.codePoint, text);
  // A code point that cannot be encoded leaves an empty text, so the counter below is written from
  // the start.
  if (n < 0) n = 0, text[0] = 0;
  // Shown only when there is a choice, as " 2/5" behind the character.
  if (info.count > 1) snprintf(text + n, sizeof text - n, " %d/%d", info.index, info.count);
  DrawText(TEXT_MARGIN, 88, text, 0);
  if (info.neutralTone) DrawText(142, 88, "(neutral tone)", 0);
  else if (info.toneChanged) DrawText(142, 88, "(tone changed)", 0);
}
}  // namespace

// Places a small box beside a point of the owner window without covering its row where there is
// room. It takes no events; DialogRestore or the next dialog closes it. A null info changes
// nothing.
void DialogPopupNear(const DialogPopupNearInfo *info) {
  if (!info || !DialogPrepare()) return;
  dlg.popupData = *info;
  dlg.popupData.text = nullptr;
  SetLine(&dlg.popupText, info->text);
  Disco *o = info->owner;
  int e = o ? o->rowhi : 0;
  int left = o ? o->textLeftX : 0, right = o ? o->textRightX : 500;
  int c = o ? static_cast<int>(OsWinContentHeight(o->osWin)) : 0;
  int px = static_cast<int>(info->x), py = static_cast<int>(info->y);
  int y, clamped = 0;
  // Points in the lower half get the box above, the others below. With rows of 30 in a content
  // height of 600, y 400 gives 400 - 128 - 30 = 242 and y 100 gives 130.
  if (py > c / 2) {
    if (py >= e + SMALL_H) {
      y = py - SMALL_H - e;
    } else {
      y = 0;
      // Marks that there was no room above or below, so the box may overlap the point's row and is
      // moved sideways instead.
      clamped = 1;
    }
  } else if (c > py + e + SMALL_H) {
    y = py + e;
  } else {
    y = std::max(c - SMALL_H, 0);
    clamped = 1;
  }
  int x;
  // To the right of the point when it fits: x 100 with rows of 30 gives 130. Otherwise a clamped
  // box goes to the left edge, away from the point, and one that is clear of the row is set flush
  // right.
  if (right > px + e + SMALL_W) x = px + e;
  else if (clamped) x = left;
  else x = right - SMALL_W;
  // Given before DialogPlace, which keeps the position for this kind apart from the check against
  // the screen's width.
  dlg.x = x;
  dlg.y = y;
  dlg.buttons = nullptr;
  dlg.popupDisco = o;
  DialogPlace(nullptr, DIALOG_KIND_SMALL_BOX, SMALL_W, SMALL_H);
  dlg.mode = DIALOG_MODE_NONE;
  OsWinShow(dlg.osWin);
  DialogInvalidate();
}

// ---- scripted answers ----------------------------------------------------------------------------

void DialogScriptKey(uint32_t key) { scriptedKeys.push_back(key); }

// Answers how many modal dialogs ran since the last call and starts counting anew. Keys not yet
// used are dropped, so they cannot answer a dialog of the next test.
int DialogResetScriptForTest() {
  scriptedKeys.clear();
  int runs = modalRuns;
  modalRuns = 0;
  return runs;
}

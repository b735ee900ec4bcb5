// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_rover.h"

#include <cstdio>
#include <cstring>

#include "core/ch_bitmap.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_str.h"
#include "windows/ch_button.h"
#include "windows/ch_chooser.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"
#include "windows/ch_event.h"
#include "windows/ch_find.h"
#include "windows/ch_instant.h"
#include "windows/ch_keys.h"
#include "windows/ch_searchlabels.h"
#include "windows/ch_sedit.h"
#include "windows/ch_show_line.h"

// ---- geometry -------------------------------------------------------------------------------
namespace {

// Runs a dialog with one or two edit fields, used for prompts, look-up, search and
// find-and-replace. One request is open at a time, and its copy, layout and fields live in rs.
// RoverEdit fills rs, opens the dialog and creates the fields; the mouse and key handlers then
// edit the active field or toggle options, and RoverDraw paints from the same numbers that the
// mouse handler tests. RoverDone takes the text back, closes the dialog, frees the copy and calls
// the callback last. RoverPrompt and RoverPromptKind wrap this for callers that pass a plain
// function and a data pointer.
constexpr int EDIT_X = 16;
constexpr int FIELD_HEIGHT = 30;         // a field's row; its frame is 34 high
constexpr int FIRST_ROW_Y = 28;          // the find field
constexpr int SECOND_ROW_Y = 88;         // the replace field
constexpr int RECENT_BOX_WIDTH = 20;
constexpr int RECENT_BOX_SPACE = 22;     // editWidth shrinks by this with the box
constexpr int CHECK_X = 23;
constexpr int CHECK_SIZE = 15;
// Measured upwards from buttonsY: with the buttons at 160 the check row starts at 129.
constexpr int CHECK_ROW_ABOVE_BUTTONS = 31;
constexpr int CHECK_LABEL_DX = 22, CHECK_LABEL_DY = 7;
constexpr int REGEX_CHECK_DX = 53;       // from the middle of the dialog
constexpr const char *PINYIN_CHECK_TEXT =
    "Ambiguous words are Hanyu Pinyin, not English (women=w\xC7\x92men)";

struct RoverState {
  Rover *request;          // the owned copy; NULL while none is open
  // Tells in a two-field dialog which field is active: ROVER_KIND_FIND for edit1 and
  // ROVER_KIND_REPLACE for edit2.
  uint64_t kind;
  int width, height;
  // editY is the row of the active field and changes with it; the frame, the hit test and the
  // pop-up menu all use it.
  int editX, editY, editWidth, buttonsY;
  SeditField *edit1, *edit2, *active;
  int done;
  KVStatus status;
};
RoverState rs;

// True for every kind that RoverEdit sets except ROVER_KIND_PLAIN. The answer also decides the
// width of the field.
bool HasRecentBox(uint64_t kind) {
  return kind == ROVER_KIND_FIND || kind == ROVER_KIND_REPLACE || kind == ROVER_KIND_SEARCH ||
         kind == ROVER_KIND_LOOKUP;
}
bool IsSearchKind(uint64_t kind) {
  return kind == ROVER_KIND_FIND || kind == ROVER_KIND_REPLACE || kind == ROVER_KIND_SEARCH;
}
// Tests the field and not the kind, so it is false until RoverEdit has created edit2 and again
// once RoverDone has cleared it.
bool TwoFields() { return rs.edit2 != nullptr; }

const char *HelpFile(int topic) {
  switch (topic) {
    case 1: return "looking_up_vocabulary.html";
    case 2: return "searching.html";
    case 3: return "lists.html";
    default: return "contents.html";
  }
}

void OpenHelp(int topic) {
  char folder[1024] = "";
  GetKivaroPath(folder, sizeof folder, PATH_HELP);
  char url[1200];
  // No separator is put between the folder and html/, so the folder has to end with one.
  snprintf(url, sizeof url, "file://%shtml/%s", folder, HelpFile(topic));
  OsOpenURL(url);
}

// Set rs.editY to the field's row before calling this, because the dialog is told the position
// from rs.
void SetActive(SeditField *field) {
  rs.active = field;
  SEActivate(field);
  DialogSetEditField(field, rs.editX, rs.editY, rs.editWidth);
}

// Copies the field's text into the buffer with KV_OK; restores the menus a
// field had changed and frees it.
void RoverFieldDone(KVStatus status, SeditField *field, char *buffer) {
  // RoverEdit can fail before a field exists and still ends the request through RoverDone, so a
  // NULL field is normal here.
  if (!field) return;
  // On any other status the buffer keeps the text it had when the dialog opened.
  if (status == KV_OK && buffer) SEGetText(field, buffer, ROVER_TEXT_SIZE);
  MenusForEditField(0);
  SEFree(field);
}

void DrawLine(double x, double y, const char *text) {
  Disco *d = DialogDisco();
  // RoverDraw passes prompt2 without a test, so NULL text must simply draw nothing.
  if (!text || !d) return;
  DiscoMoveTo(d, x, y);
  // Markup is on for this one line only; later drawing on the same Disco must not inherit it.
  d->markupOn = 1;
  DisplayParsedLine(d, text);
  d->markupOn = 0;
}

void DrawCheck(double x, double y, int checked, const char *label) {
  DrawCheckBox(DialogDisco(), checked, x, y);
  DrawLine(x + CHECK_LABEL_DX, y - CHECK_LABEL_DY, label);
}

void DrawField(SeditField *field, double y, bool active) {
  // DialogDrawEditFrame takes its row from rs.editY, which belongs to the active field. It is
  // swapped for the time of the drawing and put back, or clicks would be tested against the wrong
  // row.
  int keepY = rs.editY;
  rs.editY = static_cast<int>(y);
  if (active) {
    DialogDrawEditFrame();
    SEDraw(field);
  } else {
    DialogDrawEditFrame();
    SEDrawNoSelection(field);
  }
  rs.editY = keepY;
}

// The upper end is excluded: a box of 15 starting at 23 covers 23 up to but not including 38.
bool In(double v, double from, double to) { return v >= from && v < to; }

}  // namespace

// ---- requests -----------------------------------------------------------------------------------

void RoverClear(Rover *rover) {
  if (rover) *rover = Rover{};
}

int RoverIsOpen() { return rs.request != nullptr; }
uint64_t RoverKind() { return rs.request ? rs.kind : 0; }

// For example, a screen 1024 wide gives 800, 800 gives 600 and 500 gives 424, while 400 is used as
// it is.
int RoverWidthForScreen(double s) {
  if (s > 839) return 800;
  if (s > 639) return 600;
  if (s < 425) return static_cast<int>(s);
  return 424;
}

void RoverEdit(const Rover *rover) {
  if (!rover) return;
  // The old request is cancelled first, so its callback hears KV_NOT_OK before the new dialog
  // opens.
  if (rs.request) {
    static int stop = 0;
    ReportWarning("RoverEdit old rover exists", &stop);
    RoverDone(KV_NOT_OK);
  }
  // On this return and on the next one the request was never taken, and its callback is not
  // called.
  if (!DialogPrepareFields()) return;
  Rover *copy = static_cast<Rover *>(MemAlloc(sizeof(Rover)));
  if (!copy) {
    SorryNoMemory(2710);
    return;
  }
  *copy = *rover;
  // The starting text is copied and the pointer dropped, so the caller's string need not outlive
  // this call. The prompts and text2 stay pointers and must remain valid until the request ends.
  if (copy->initial) StrLCopy(copy->text, copy->initial, sizeof copy->text);
  copy->initial = nullptr;
  rs = RoverState{};
  rs.request = copy;
  // The order settles requests with several flags: searchField wins over twoFields, and twoFields
  // over pinyinCheck.
  rs.kind = copy->searchField  ? ROVER_KIND_SEARCH
            : copy->twoFields  ? ROVER_KIND_FIND
            : copy->pinyinCheck ? ROVER_KIND_LOOKUP
                                : ROVER_KIND_PLAIN;
  if (rs.kind == ROVER_KIND_FIND) copy->convertButton = 1;
  double screen = OsScreenWidth();
  // A screen width of 0 or less is replaced by 1024, which gives a dialog 800 wide.
  rs.width = RoverWidthForScreen(screen > 0 ? screen : 1024);
  if (rs.kind == ROVER_KIND_FIND) {
    rs.height = 200;
  } else if (rs.kind == ROVER_KIND_LOOKUP) {
    rs.height = 155;
  } else {
    // A second prompt line and the check row of a search each take 30: 125 with neither, 155 with
    // one, 185 with both.
    bool second = copy->prompt2 != nullptr;
    rs.height = second && rs.kind == ROVER_KIND_SEARCH ? 185
                : second || rs.kind == ROVER_KIND_SEARCH ? 155
                                                          : 125;
  }
  int buttons = (copy->convertButton ? DIALOG_FIELD_BUTTONS_CONVERT : 0) |
                (copy->helpTopic ? DIALOG_FIELD_BUTTONS_HELP : 0);
  rs.editX = EDIT_X;
  if (rs.kind == ROVER_KIND_FIND) {
    rs.editY = copy->prompt2 ? 58 : FIRST_ROW_Y;
    rs.buttonsY = 160;
  } else {
    rs.editY = copy->prompt2 ? 71 : 41;
    rs.buttonsY = rs.height - 42;
  }
  // The box costs 22: a dialog 800 wide has a field of 746 with it and 768 without.
  rs.editWidth = rs.width - (HasRecentBox(rs.kind) ? 54 : 32);
  DialogOpenFields(copy->vindo, rs.kind, rs.width, rs.height, rs.buttonsY, buttons,
                   copy->prompt, copy->prompt2);
  if (rs.kind == ROVER_KIND_LOOKUP) DialogCheckState(OptLookupLatinIsPinyin(OPT_QUERY));
  // The fields are created for the dialog's Disco, so the dialog has to be open by now.
  Disco *disco = DialogDisco();
  rs.edit1 = SENew(disco, copy->text, SEDIT_BUFSIZE, rs.editWidth);
  if (!rs.edit1) {
    // From here on a failure ends the request in the normal way, so the dialog closes and the
    // callback is told.
    RoverDone(KV_NOT_OK);
    return;
  }
  SESetPosition(rs.edit1, EDIT_X, rs.editY);
  if (rs.kind == ROVER_KIND_FIND || rs.kind == ROVER_KIND_SEARCH) SEMarkFindField(rs.edit1);
  if (rs.kind == ROVER_KIND_FIND) {
    if (!copy->text2) {
      static int stop = 0;
      ReportWarning("RoverReallyEdit buf2", &stop);
      RoverDone(KV_NOT_OK);
      return;
    }
    rs.edit2 = SENew(disco, copy->text2, SEDIT_BUFSIZE, rs.editWidth);
    if (!rs.edit2) {
      RoverDone(KV_NOT_OK);
      return;
    }
    SESetPosition(rs.edit2, EDIT_X, SECOND_ROW_Y);
  }
  SetActive(rs.edit1);
  DialogShowFields();
}

// Does nothing when no request is open. The fields are read and freed first, then the recent list
// is updated, the dialog closed and the callback called.
void RoverDone(KVStatus status) {
  Rover *request = rs.request;
  if (!request) return;
  if (TwoFields()) {
    RoverFieldDone(status, rs.edit2, request->text2);
    RoverFieldDone(status, rs.edit1, request->text);
  } else {
    RoverFieldDone(status, rs.edit1, request->text);
  }
  rs.edit1 = rs.edit2 = rs.active = nullptr;
  // The fields are freed, so the dialog has to let go of its pointer before it closes.
  DialogSetEditField(nullptr, rs.editX, rs.editY, rs.editWidth);
  if (status == KV_OK && HasRecentBox(rs.kind)) {
    // edit2 is already cleared, so here it is the kind that shows a two-field request. The
    // replacement is added before the find text.
    if (TwoFields() || rs.kind == ROVER_KIND_FIND || rs.kind == ROVER_KIND_REPLACE) {
      if (request->text2 && request->text2[0]) RecentSearchAdd(request->text2, 0);
    }
    if (request->text[0]) {
      // A regular expression is remembered with its prefix, so the entry still tells what it was:
      // a.b is stored as re=a.b, and text that already starts with re= is stored unchanged.
      if (IsSearchKind(rs.kind) && OptSearchIsRegex(OPT_QUERY) &&
          strncmp(request->text, "re=", 3) != 0) {
        char marked[ROVER_TEXT_SIZE + 3];
        snprintf(marked, sizeof marked, "%s%s", "re=", request->text);
        RecentSearchAdd(marked, 0);
      } else {
        RecentSearchAdd(request->text, 0);
      }
    }
  }
  // The request is cleared before the dialog closes, so that closing does
  // not end it a second time.
  rs.request = nullptr;
  DialogRestore(1);
  // The text is copied out because the request is freed before the callback runs. The callback may
  // therefore open a new request, but must copy the text if it needs it after returning.
  char text[ROVER_TEXT_SIZE];
  StrLCopy(text, request->text, sizeof text);
  RoverCallback callback = request->callback;
  uint64_t userData = request->userData;
  MemFree(request);
  rs.kind = 0;
  if (callback) callback(status, text, userData);
}

// ---- events -----------------------------------------------------------------------------------

void DialogSwitchEditor(KivaroEvent *event) {
  if (!TwoFields()) return;
  if (rs.kind == ROVER_KIND_FIND) {
    rs.kind = ROVER_KIND_REPLACE;
    // The row must change before SetActive, which reports it to the dialog.
    rs.editY = SECOND_ROW_Y;
    SetActive(rs.edit2);
  } else {
    rs.kind = ROVER_KIND_FIND;
    rs.editY = FIRST_ROW_Y;
    SetActive(rs.edit1);
  }
  if (event && KEGetType(event) == KV_EV_MOUSE_DOWN) {
    double x, y;
    KEGetXY(event, &x, &y);
    // A press also sets the caret in the field that has just become active; the position 0, 0 is
    // taken as no position.
    if (x != 0 || y != 0) SESelect(event, rs.active, 0, 1, x);
  }
  DialogInvalidate();
}

KVStatus RoverFieldTextAt(double x, double y, char *buffer, size_t size, uint32_t *offset) {
  if (!rs.request) return KV_NOT_OK;
  SeditField *fields[] = {rs.edit1, rs.edit2};
  for (SeditField *field : fields)
    if (field && SEContains(field, x, y)) return SEHitTest(field, buffer, size, offset, x);
  return KV_NOT_OK;
}

KVStatus RoverCaretText(char *buffer, size_t size, uint32_t *offset) {
  if (!rs.request || !rs.active) return KV_NOT_OK;
  return SEGetSelected(rs.active, buffer, size, offset);
}

// Answers 1 when the press was used. The check boxes come first, then the inactive field and the
// recent boxes, then the chooser, and the active field last.
int RoverMouseDown(KivaroEvent *event) {
  if (!rs.request || !event) return 0;
  double x, y;
  KEGetXY(event, &x, &y);
  int checkY = rs.buttonsY - CHECK_ROW_ABOVE_BUTTONS;
  if (In(y, checkY, checkY + CHECK_SIZE)) {
    if (IsSearchKind(rs.kind)) {
      if (In(x, CHECK_X, CHECK_X + CHECK_SIZE)) {
        OptSearchInclusive(OPT_TOGGLE);
        DialogInvalidate();
        return 1;
      }
      // The same sum as in RoverDraw: at a width of 800 the box starts at 453.
      double rx = rs.width / 2 + REGEX_CHECK_DX;
      if (In(x, rx, rx + CHECK_SIZE)) {
        OptSearchIsRegex(OPT_TOGGLE);
        DialogInvalidate();
        return 1;
      }
    } else if (rs.kind == ROVER_KIND_LOOKUP && In(x, CHECK_X, CHECK_X + CHECK_SIZE)) {
      DialogCheckState(OptLookupLatinIsPinyin(OPT_TOGGLE));
      DialogInvalidate();
      return 1;
    }
  }
  // The left edge of the recent box as DialogDrawEditFrame draws it: for a width of 800 both give
  // 764, here as 800 - 36 and there as 16 + 746 + 2.
  int boxX = rs.width - 36;
  if (TwoFields()) {
    // Only the inactive row is tested here; a press in the active one falls through to the
    // selection code at the end.
    int inactiveY = rs.active == rs.edit1 ? SECOND_ROW_Y : FIRST_ROW_Y;
    if (In(x, EDIT_X, boxX) && In(y, inactiveY, inactiveY + FIELD_HEIGHT)) {
      DialogSwitchEditor(event);
      return 1;
    }
    if (In(x, boxX, boxX + RECENT_BOX_WIDTH)) {
      bool first = In(y, FIRST_ROW_Y, FIRST_ROW_Y + FIELD_HEIGHT);
      bool second = In(y, SECOND_ROW_Y, SECOND_ROW_Y + FIELD_HEIGHT);
      if (first || second) {
        // RoverKey opens the menu under the active field, so the field beside the pressed box has
        // to become active before the key is sent.
        if ((first && rs.active == rs.edit2) || (second && rs.active == rs.edit1))
          DialogSwitchEditor(nullptr);
        DialogSendKey(KV_CMD_909);
        return 1;
      }
    }
  } else if (HasRecentBox(rs.kind) && In(x, boxX, boxX + RECENT_BOX_WIDTH) &&
             In(y, rs.editY, rs.editY + FIELD_HEIGHT)) {
    DialogSendKey(KV_CMD_909);
    return 1;
  }
  if (ChooserHandleEvent(event, 0) == KV_OK) return 1;
  if (rs.active && In(x, rs.editX, rs.editX + rs.editWidth) &&
      In(y, rs.editY, rs.editY + FIELD_HEIGHT)) {
    SESelect(event, rs.active, KEGetShift(event), KEGetClicks(event), x);
    return 1;
  }
  return 0;
}

void RoverKey(KivaroEvent *event) {
  if (!rs.request || !event || KEGetType(event) != KV_EV_KEY) return;
  // An open chooser has the first choice of keys, so a Return or Escape that it uses does not end
  // the dialog.
  if (ChooserIsOpen() && ChooserHandleEvent(event, 0) == KV_OK) return;
  uint32_t key = KEGetKey(event);
  if (key == KV_KEY_RETURN || key == KV_KEY_ESCAPE) {
    RoverDone(key == KV_KEY_RETURN ? KV_OK : KV_NOT_OK);
    // The fields and the request are gone after RoverDone, so nothing below may run.
    return;
  }
  SeditField *f = rs.active;
  if (!f) return;
  int shift = KEGetShift(event);
  // Queued keys go straight into the field and skip the Tab, menu, conversion and tone handling
  // below.
  if (KEGetQueued(event)) {
    SEKey(f, key, shift);
  } else if (key == KV_KEY_TAB && TwoFields()) {
    DialogSwitchEditor(nullptr);
  } else if (HasRecentBox(rs.kind) && (key == KV_CMD_909 || (key == KV_CMD_DOWN && shift))) {
    OsPopupFieldMenu(event, EDIT_X, rs.editY + FIELD_HEIGHT, rs.editWidth);
  } else if (OptIsSpecialKey(static_cast<int>(key)) && OptSpecialConvert(OPT_QUERY)) {
    // When there is nothing the field can convert, the key is entered as an ordinary one.
    if (SEConvert(f) != KV_OK) SEKey(f, key, shift);
  } else if (key >= '0' && key <= '4' && OptToneMark(OPT_QUERY)) {
    // With the option on, 3 asks for tone 3; if the tone cannot be added, the digit itself is
    // typed.
    if (SEAddTone(f, static_cast<int>(key - '0')) != KV_OK) SEKey(f, key, shift);
  } else if (key == KV_CMD_HELP) {
    OpenHelp(rs.request->helpTopic);
  } else {
    SEKey(f, key, shift);
  }
  InstantLookupRefresh();
}

// ---- drawing -----------------------------------------------------------------------------------

void DialogDrawEditFrame() {
  Disco *d = DialogDisco();
  if (!d) return;
  // The frame stands 2 outside the field on each side: a field at row 28 is framed from 26, 34
  // high.
  KVRect frame = {static_cast<double>(rs.editX - 2), static_cast<double>(rs.editY - 2),
                  static_cast<double>(rs.editWidth + 4), FIELD_HEIGHT + 4.0};
  ButtonDrawBevel(d, &frame, 1);
  if (!HasRecentBox(rs.kind)) return;
  double bx = rs.editX + rs.editWidth + 2;
  DiscoFrameXYWH(d, DiscoFore(d), bx, rs.editY - 2, RECENT_BOX_WIDTH, FIELD_HEIGHT + 4.0);
  // 12 past the field is the middle of the box, which starts at 2 and is 20 wide; 15 is half the
  // field's height.
  DiscoFillTriangleDown(d, rs.editX + rs.editWidth + 12, rs.editY + 15, 6);
}

void RoverDraw() {
  if (!rs.request) return;
  Rover *r = rs.request;
  // A two-field dialog has fixed labels and does not draw the request's prompts.
  if (TwoFields()) {
    DrawLine(EDIT_X, 2, "Find:");
    DrawLine(EDIT_X, 62, "Replace with:");
  } else {
    DrawLine(EDIT_X, 8, r->prompt);
    DrawLine(EDIT_X, 38, r->prompt2);
  }
  double checkY = rs.buttonsY - CHECK_ROW_ABOVE_BUTTONS;
  if (IsSearchKind(rs.kind)) {
    DrawCheck(CHECK_X, checkY, OptSearchInclusive(OPT_QUERY), SearchFoldLabel());
    DrawCheck(rs.width / 2 + REGEX_CHECK_DX, checkY, OptSearchIsRegex(OPT_QUERY),
              RegexOptionLabel());
  } else if (rs.kind == ROVER_KIND_LOOKUP) {
    DrawCheck(CHECK_X, checkY, OptLookupLatinIsPinyin(OPT_QUERY), PINYIN_CHECK_TEXT);
  }
  if (TwoFields()) {
    // The inactive field is drawn at its own fixed row, the active one afterwards at rs.editY.
    bool firstActive = rs.active == rs.edit1;
    SeditField *inactive = firstActive ? rs.edit2 : rs.edit1;
    DrawField(inactive, firstActive ? SECOND_ROW_Y : FIRST_ROW_Y, false);
  }
  if (rs.active) DrawField(rs.active, rs.editY, true);
}

namespace {
// Carries the caller's function and pointer through the single userData number of a request.
struct PromptAnswer {
  RoverPromptDone done;
  void *data;
};
const void *lastAnswered = nullptr;  // compared only, never read through
void PromptAnswered(KVStatus status, const char *text, uint64_t userData) {
  auto *answer = reinterpret_cast<PromptAnswer *>(static_cast<uintptr_t>(userData));
  // Copied so that the record can be freed before the caller's function runs, whatever that
  // function does next.
  PromptAnswer copy = *answer;
  lastAnswered = answer;
  MemFree(answer);
  if (copy.done) copy.done(status, text, copy.data);
}
}  // namespace

void RoverPrompt(const char *prompt, const char *prompt2, const char *initial,
                 RoverPromptDone done, void *data) {
  RoverPromptKind(prompt, prompt2, initial, 0, 0, done, data);
}

void RoverPromptKind(const char *prompt, const char *prompt2, const char *initial, int pinyinCheck,
                     int helpTopic, RoverPromptDone done, void *data) {
  auto *answer = static_cast<PromptAnswer *>(MemAlloc(sizeof(PromptAnswer)));
  if (!answer) {
    // Without the record no dialog opens, and done is not called.
    SorryNoMemory(2711);
    return;
  }
  *answer = {done, data};
  Rover r;
  RoverClear(&r);
  r.prompt = prompt;
  r.prompt2 = prompt2;
  r.initial = initial;
  r.convertButton = 1;
  // This flag makes it a look-up dialog with the pinyin check box and a recent box; without it the
  // dialog is a plain one.
  r.pinyinCheck = pinyinCheck;
  r.helpTopic = helpTopic;
  r.callback = PromptAnswered;
  r.userData = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(answer));
  // RoverEdit may fail after taking the request and answer it before returning, in which case
  // PromptAnswered has already freed the record. Clearing this first keeps an earlier record at
  // the same address from being mistaken for the new one.
  lastAnswered = nullptr;
  RoverEdit(&r);
  // A request the dialog never took is never answered: its record is ours.
  if (!RoverIsOpen() && lastAnswered != answer) MemFree(answer);
}

void RoverResetForTest() {
  if (rs.request) {
    // With the callback removed, the request ends without calling anyone.
    rs.request->callback = nullptr;
    RoverDone(KV_NOT_OK);
  }
  rs = RoverState{};
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/common/ch_dispatch.h"

#include <cstdio>
#include <cstring>

#include "core/ch_fileutil.h"
#include <cstdlib>

#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_utf8.h"
#include "core/os_print.h"
#include "dict/ch_hzfilter.h"
#include "dict/ch_keys.h"
#include "documents/ch_codec.h"
#include "documents/ch_open.h"
#include "documents/ch_search.h"
#include "documents/ch_sortlines.h"
#include "documents/ch_xform.h"
#include "extras/ch_about.h"
#include "extras/ch_flash.h"
#include "extras/ch_flasp.h"
#include "extras/ch_update.h"
#include "lookup/ch_abcpage.h"
#include "lookup/ch_bihuapage.h"
#include "lookup/ch_dictlist.h"
#include "lookup/ch_eng.h"
#include "lookup/ch_numbers.h"
#include "lookup/ch_pinyinpage.h"
#include "lookup/ch_pronounce.h"
#include "lookup/ch_recent.h"
#include "shell/common/ch_init.h"
#include "shell/common/shell_common.h"
#include "strokebox/ch_brush.h"
#include "strokebox/ch_skbox.h"
#include "textmodel/ch_undo.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_chooser.h"
#include "windows/ch_click.h"
#include "windows/ch_clip.h"
#include "windows/ch_convert.h"
#include "windows/ch_dialog.h"
#include "windows/ch_dictask.h"
#include "windows/ch_disco.h"
#include "windows/ch_edit.h"
#include "windows/ch_editmode.h"
#include "windows/ch_find.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_instant.h"
#include "windows/ch_la.h"
#include "windows/ch_optpage.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rows.h"
#include "windows/ch_scroll.h"
#include "windows/ch_select.h"
#include "windows/ch_show.h"
#include "windows/ch_stack.h"
#include "windows/ch_titlebar.h"
#include "windows/ch_tool.h"
#include "windows/ch_toolbar.h"
#include "windows/ch_track.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

// Turns mouse, key and menu events into actions on the current sub-window or on the program as a
// whole. DispatchKivaroEvent picks the handler by the kind of view; a key goes through HandleKey,
// which tries the chooser, conversion and typing before commands, while a menu item goes through
// MenuEvent to DoMenuCommand. Both reach DoWindowCommand, which needs a current sub-window, and
// DoToolCommand, which takes over codes the former refused. DoMenuCommand and DoToolCommand call
// each other, so a new code must not be sent round in a circle. The grab state is shared: clicks
// advance it, and the mouse handlers read it to choose action and cursor.
const QiangPopupItem kQiangPopupItems[QIANG_POPUP_ITEMS] = {
    {"Cut", 105, 0},       {"Copy", 12, 0},
    {"Paste", 13, 1},      {"Look Up", 56, 0},
    {"Pronounce", 92, 0},  {"Kivaro Web Links", 127, 0},
    {"Search With Google", 126, 0}, {"Describe This Window", 134, 1},
};

namespace {

// 0 is no grab mode, 2 is just started, 1 is waiting for the click that ends it. GrabModeStart
// sets 2 and GrabModeAfterClick steps 2 to 1 to 0, so a start made during a press survives the
// step at the end of that same press.
int grabState = 0;
// False until a first move has been handled, so that the zeros in the last position are not taken
// for a real one. The position serves to ignore repeated moves of a still pointer while the
// chooser is open.
bool pointerKnown = false;
double lastPointerX = 0, lastPointerY = 0;
bool initialWindowOpened = false;

Wenjian *CurrentWenjian() {
  Vindo *v = VVCurrent();
  return v ? VVWenjian(v) : nullptr;
}

// A null text counts as not being edited, so callers may pass on what they got without a current
// sub-window.
bool Editing(Wenjian *w) { return w && WjEditing(w, OPT_QUERY); }

// A sub-window's text row at (x, y) of the Disco: the sub-window, else NULL
// (outside the content's x range, below the title-bar rows, on a title bar,
// or right of the text where the scroll bar lies).
Vindo *TextRowAt(Disco *disco, double x, double y) {
  if (!disco || x < disco->areaLeftX || x > disco->areaRightX) return nullptr;
  int row = YRow(disco, y);
  if (row > MaxTitlebarRow(disco)) return nullptr;
  Vindo *v = VVAtRow(disco, row);
  // VVAtRow also finds a sub-window by its title-bar row, so that row has to be ruled out here;
  // the scroll-bar column starts right of textRightX.
  if (!v || row == VVRow(v) || x > disco->textRightX) return nullptr;
  return v;
}

bool IsAsciiLetterOrDigit(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A single letter standing alone before the caret ("a/b", "n/a"): the
// special key types itself there.  Convert still turns it into a character,
// and a tone digit after it ("a1") makes it pinyin for the special key too.
bool LoneLetterBeforeCaret(Wenjian *w) {
  // With the caret after "n/a" the letter is 'a' and the one before it '/', so the answer is true;
  // after "ma" the 'm' makes it false. A selection, or a caret at the very start, is never a lone
  // letter.
  uint32_t start = 0, end = 0;
  WjGetSel(w, &start, &end);
  if (start != end || start == 0) return false;
  // Reading moves the text's position, so it is kept here and put back before the answer is worked
  // out.
  uint32_t keep = WjPos(w);
  WjSeek(w, start - 1);
  int letter = WjGetc(w);
  int before = -1;
  if (start >= 2) {
    WjSeek(w, start - 2);
    before = WjGetc(w);
  }
  WjSeek(w, keep);
  bool isLetter = (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z');
  // A negative value means nothing stands before the letter, as when "a" opens the text. A
  // character outside ASCII, such as a Hanzi, gives false, so the special key still converts a
  // letter typed right after it.
  return isLetter && (before < 0 || (before < 0x80 && !IsAsciiLetterOrDigit(before)));
}

// Typing: printable ASCII, Tab, or any scalar value from U+00A0 on.
bool IsTyping(uint32_t c) {
  // The gap from 127 to 159 holds DEL and the C1 control characters, which must not land in a
  // text.
  if (c == KV_KEY_TAB || (c >= 32 && c <= 126)) return true;
  return c >= 160 && UniIsScalar(c);
}

// Offers the key to one taker after another and stops at the first that returns KV_OK: chooser,
// special Convert key, tone digit, card form, typing, keys of the window's kind, editing keys,
// commands. The order matters, since a tone digit or the special key is also a printable character
// and would otherwise simply be typed. The result is KV_OK even when the key was swallowed or
// answered with a beep.
KVStatus HandleKey(KivaroEvent *event) {
  Vindo *v = VVCurrent();
  Wenjian *w = v ? VVWenjian(v) : nullptr;
  uint32_t c = KEGetKey(event);
  int queued = KEGetQueued(event);
  // An open candidate chooser takes the key first; one it does not use
  // closes it and goes on here.
  if (ChooserIsOpen() && ChooserHandleEvent(event, 0) == KV_OK) {
    ShowCurrentChanged();
    return KV_OK;
  }
  // A sub-window can be current with no text rows showing; typing and conversion are then skipped,
  // as the change could not be seen.
  bool hasRows = v && VVTextRows(v) > 0;
  InstantLookupRefresh();
  // Keys that arrive as pasted text are never the Convert key or tone digits.
  if (!queued && OptIsSpecialKey((int)c) && OptSpecialConvert(OPT_QUERY) && hasRows &&
      Editing(w) && !LoneLetterBeforeCaret(w) && EdConvert(w, 0) == KV_OK) {
    ShowCurrentChanged();
    return KV_OK;
  }
  if (!queued && c >= '0' && c <= '4' && OptToneMark(OPT_QUERY) && hasRows && Editing(w) &&
      EdAddTone(w, (int)(c - '0')) == KV_OK) {
    ShowCurrentChanged();
    return KV_OK;
  }
  // A card form takes keys only inside its fields; Tab goes from field to field.
  if (v && Editing(w) && hasRows && UUGetKind(w) == UK_FLASH_STACK) {
    if (c == KV_KEY_TAB) {
      FlaspNextField(w);
      return KV_OK;
    }
    // A key the filter refuses is swallowed here, so it reaches neither the text nor the commands
    // below.
    if (FlaspFormKeyFilter(w, c) != KV_OK) return KV_OK;
  }
  bool typed = false, notEditing = false;
  int hadClose = 0;
  if (v) {
    // Taken before the character goes in, because the edit may change whether the title bar has
    // its close mark; VVRedrawIfCloseChanged compares against this old value.
    hadClose = TitlebarHasClose(v);
    if (IsTyping(c) && hasRows && Editing(w) && EdTypeChar(w, c) == KV_OK) {
      // The rows the character changed, where that is known; else all.
      if (VVRedrawIfCloseChanged(v, hadClose) != KV_OK) {
        // When EdInvalidateTyped can't tell which rows changed, the whole text is redrawn. When it
        // can, the title still needs care: a sub-window at row -1 has its title in the title bar
        // of the OS window, which ShowCurrentChanged would otherwise have set.
        if (EdInvalidateTyped(w) != KV_OK) ShowCurrentChanged();
        else if (VVRow(v) == -1) ShowSetQiangTitle(VVQiang(v));
      }
      return KV_OK;
    }
    // Despite its name this means that a sub-window is current and the key was not inserted as a
    // character. The steps below test it before they use v or w.
    typed = true;
    notEditing = !Editing(w);
  }
  if ((c == KV_KEY_BACKSPACE || c == KV_KEY_DELETE) && TypeToFind(w, c) == KV_OK) return KV_OK;
  // The flashcard windows' keys choose their links.
  if (typed && notEditing && UUGetKind(w) == 15 && HandleSplashKey(c) == KV_OK) return KV_OK;
  if (typed && notEditing && UUGetKind(w) == UK_FLASH_STACK && FlaspHandleKey(w, c) == KV_OK) return KV_OK;
  if (typed && EdKey(v, event) == KV_OK) return KV_OK;
  if (DoWindowCommand(event, c) == KV_OK || DoToolCommand(event, c) == KV_OK) {
    // The command may have closed v: only a code that cannot close it
    // touches it again.
    if (typed && c != KV_CMD_CLOSE && VVExists(v)) VVRedrawIfCloseChanged(v, hadClose);
    return KV_OK;
  }
  // Only a Hanzi that was not typed into a text gets this far; it is looked up as if the user had
  // asked for its entry.
  if (UniIsHanzi(c)) {
    char text[8];
    Utf8EncodeZ(c, text);
    UUOpen(nullptr, -3, 2, text, event);
    return KV_OK;
  }
  // notEditing is also false when no sub-window is current, so the beep covers an unused key in an
  // edited text and one with no window at all. Keys in a text that is only being read go on, and
  // so does Return.
  if (!notEditing && c != KV_KEY_RETURN) {
    OsBeep();
    return KV_OK;
  }
  // Space in a character's entry window shows how the character is written.
  if (c == ' ' && w && UUGetKind(w) == UK_ZI_ENTRY) {
    Uses *uses = WjUses(w);
    // Without uses, or with a key that names no character, zi is 0 and the space falls through to
    // the search by typing.
    int zi = uses ? ZiKeyChar(UUKeyBuffer(uses), UUGetKeyLength(uses)) : 0;
    if (zi > 0) {
      SkBoxOpen(static_cast<uint32_t>(zi), 0);
      return KV_OK;
    }
  }
  // Typing in a text that is only read first searches; what the search does not take leads to the
  // question of switching editing on.
  if (TypeToFind(w, c) != KV_OK) EditModeEnsure(w, "type", c);
  return KV_OK;
}

void MouseDownNoDialog(KivaroEvent *event) {
  // The source window is noted before the press is handled, because the press may end grab mode
  // and clear it. If the press fell in another window, the source is shown again afterwards, so
  // the user keeps sight of the text being edited.
  OsWin source = ToolCurrent() == TOOL_GRABBER ? GrabSourceOsWin() : OSWIN_NULL;
  HandleMouseDownInQiang(event);
  if (source != OSWIN_NULL && source != KEGetOsWin(event)) OsWinShow(source);
  GrabModeAfterClick();
}

// While an edit-field dialog is up, text may be dragged from a document
// window into it; the document window does nothing else.
void MouseDownUnderEditDialog(KivaroEvent *event) {
  Disco *disco = QiangDiscoFromOsWin(KEGetOsWin(event));
  double x, y;
  KEGetXY(event, &x, &y);
  if (ShowPointInToolbar(disco, x, y)) {
    ToolbarClick(event, disco, 3);
  } else if (ShowPointInContent(disco, x, y)) {
    // The press must not bring the document window in front of the dialog; after the grab the
    // dialog's window is shown again, ready for more text.
    OsPreventWindowOrdering();
    GrabWithMouse(event, disco, x, y);
    OsWinShow(DialogOsWin());
    CursorSetGrabber();
  }
}

// Bitmap Hanzi is drawn for size 5: offers to switch the current window to
// it.  False for Cancel.
bool BitmapSizeAgreed() {
  constexpr int kBitmapSize = 5;
  Vindo *v = VVCurrent();
  Disco *disco = v ? VVDisco(v) : DiscoCurrent();
  // With no window at all the size counts as already right, so no question is asked.
  int index = disco ? TextSizeIndex(disco) : kBitmapSize;
  if (index == kBitmapSize) return true;
  char question[200];
  snprintf(question, sizeof question, "Bitmap Hanzi looks best at size %d. %s size to %d now?",
           kBitmapSize, index < kBitmapSize ? "Increase" : "Reduce", kBitmapSize);
  uint32_t answer = DialogAskYesNoCancel(v, question, nullptr);
  if (answer == 121) ShowSetTextSize(nullptr, kBitmapSize);
  // 121 changes the size and goes on, 110 goes on at the present size, and any other answer makes
  // DoMenuCommand leave the font as it is.
  return answer == 121 || answer == 110;
}

void AskTabWidth() {
  char text[16];
  snprintf(text, sizeof text, "%d", OptTabWidth());
  UUPrompt("Tab width (1 - 50):", nullptr, text,
           [](KVStatus status, const char *answer, void *) { TabWidthDone(status, answer); },
           nullptr);
}

// Closing every window closes the last one, which ends the program: the
// questions and the order of closing are Quit's.
void CloseAllWindows() { ShellQuit(); }

}  // namespace

namespace {

// The List menu's codes: each is the List menu item of its row.
KVStatus ListCommand(KivaroEvent *event, uint32_t code) {
  // The order of this table is the order of the codes: KV_CMD_LIST_FIRST + 4 gives row 4, which
  // holds 46, and so runs DictAskPinyinWord. A code below the first wraps round to a huge unsigned
  // row and is refused by the same test as one past the end.
  static const MenuTag kListItems[] = {24, 25, 26, 28, 46, 29, 47, 30, 53, 52, 84, 27};
  uint32_t row = code - KV_CMD_LIST_FIRST;
  if (row >= sizeof kListItems / sizeof kListItems[0]) return KV_NOT_OK;
  DoMenuCommand(event, kListItems[row]);
  return KV_OK;
}

// The option switches in threes (+0 toggle, +1 on, +2 off).
KVStatus OptionSwitch(uint32_t code) {
  // Each entry covers three codes in a row, and the offset picks from kOps. The code one above
  // KVCmd(410) has offset 1, so ShowToggleInstantLookup gets OPT_SET. Entries must stay at least
  // three apart, or the earlier one takes the later one's codes.
  static const struct {
    uint32_t first;
    void (*apply)(int op);
  } kSwitches[] = {
      {KVCmd(400), [](int op) { ShowSetSimpleForm(op); }},
      {KVCmd(410), [](int op) { ShowToggleInstantLookup(op); }},
      {KVCmd(420), [](int op) { ShowSetToolbarShown(op); }},
      {KVCmd(430), [](int op) { OptSpecialConvert(op); }},
      {KVCmd(440), [](int op) { OptToneMark(op); }},
      {KVCmd(450), [](int op) { OptBackup(op); }},
      {KVCmd(460), [](int op) { OptQuiet(op); }},
      {KVCmd(470), [](int op) { ShowSetGlyphFlag(op); }},
      {KVCmd(490), [](int op) { OptLookupFlag(op); }},
      {KVCmd(500), [](int op) { ShowSetViewMode(op); }},
      {KVCmd(560), [](int op) { OptSeparateWindow(op); }},
  };
  static const int kOps[3] = {OPT_TOGGLE, OPT_SET, OPT_CLEAR};
  for (const auto &sw : kSwitches)
    if (code >= sw.first && code <= sw.first + 2) {
      sw.apply(kOps[code - sw.first]);
      return KV_OK;
    }
  // Codes in the gaps between the groups must be refused, since HandleKey goes on to its later
  // steps only when no command took the key.
  return KV_NOT_OK;
}

// Paste with no window being edited: the clipboard goes into a new one.
void PasteIntoNewWindow() {
  if (!ClipHasText()) return;
  Vindo *v = VVCurrent();
  // DoMenuCommand comes here whenever DoWindowCommand refused the paste. In a text being edited
  // that refusal is final, so no new window appears beside it.
  if (v && Editing(VVWenjian(v))) return;
  if (!OptPasteNoAsk(OPT_QUERY) && DialogAskOK("Paste into new window?") != KV_OK) return;
  Wenjian *w = NewUntitledWindow();
  if (!w) return;
  WjEditing(w, OPT_SET);
  EditAddTags(w, KV_CMD_PASTE);
  ShowInvalidateW(w);
}

}  // namespace

// ---- the edit-field dialogs' answers --------------------------------------------------------

void TabWidthDone(KVStatus status, const char *text) {
  // A cancelled dialog or an empty field leaves the width as it was.
  if (status != KV_OK || !text || !*text) return;
  char *end = nullptr;
  long width = strtol(text, &end, 10);
  // strtol stops at the first character that is no digit, so "8 columns" gives 8, while "abc"
  // leaves end at the start and is refused. Values such as 0 or 51 are dropped without a message.
  // The range is tested on the long, before the cast to int could cut it.
  if (end == text || width < 1 || width > 50) return;
  OptSetTabWidth((int)width);
  ShowRedrawAll();
}

void SpecialConvertKeyDone(KVStatus status, const char *text) {
  if (status != KV_OK || !text || !*text) return;
  // Choosing a valid key also switches the special Convert key on, so the user need not set that
  // option separately. A refused key changes neither.
  if (OptSetSpecialKey(text) == KV_OK) {
    OptSpecialConvert(OPT_SET);
    return;
  }
  static int stop = 0;
  ReportWarning("Only ASCII keys are supported for the Special Convert key", &stop);
}

void AskSpecialConvertKey() {
  char key[8];
  if (OptSpecialKeyText(key, sizeof key) != KV_OK) return;
  UUPrompt("Special key (shortcut for Convert):", nullptr, key,
           [](KVStatus status, const char *answer, void *) { SpecialConvertKeyDone(status, answer); },
           nullptr);
}

// ---- events ------------------------------------------------------------------------------

void DispatchKivaroEvent(KivaroEvent *event, long kind) {
  // A kind not listed here has no handler, but EventDone still follows it.
  switch (kind) {
    case KV_VIEW_QIANG: HandleQiangEvent(event); break;
    case KV_VIEW_DIALOG: HandleDialogEvent(event); break;
    case KV_VIEW_CHOOSER: ChooserHandleEvent(event, 0); break;
    case KV_VIEW_SKBOX: SkBoxHandleEvent(event); break;
    case KV_VIEW_BRUSH: BrushToolHandleEvent(event); break;
    default: break;
  }
  EventDone();
}

// An event may have closed the last sub-window and so ended the program; ShellEnded is asked first
// so that nothing is looked up in windows that are gone.
void EventDone() {
  // A press, a key or a closed window may move the caret or what lies
  // under a pointer that stood still.
  if (!ShellEnded()) InstantLookupRefresh();
}

// KV_NOT_OK means a move without a usable window or a type of event not handled here. A press that
// an open dialog swallows still counts as handled.
KVStatus HandleQiangEvent(KivaroEvent *event) {
  switch (KEGetType(event)) {
    case KV_EV_MOUSE_MOVED: {
      OsWin osWin = KEGetOsWin(event);
      if (osWin == OSWIN_NULL) {
        static int stop = 0;
        ReportWarning("osWin == OSWIN_NULL in HandleQiangEvent", &stop);
        return KV_NOT_OK;
      }
      Qiang *qiang = QiangFromOsWin(osWin);
      if (!qiang) {
        // Events still reach a window that was just closed and hidden.
        if (!QiangHidden()) {
          static int stop = 0;
          ReportWarning("q == NULL in HandleQiangEvent", &stop);
        }
        return KV_NOT_OK;
      }
      double x, y;
      KEGetXY(event, &x, &y);
      HandleMouseMoved(event, qiang, x, y);
      return KV_OK;
    }
    case KV_EV_MOUSE_DOWN:
      // In any dialog mode other than none and edit, the press is dropped.
      if (DialogMode() == DIALOG_MODE_NONE)
        MouseDownNoDialog(event);
      else if (DialogMode() == DIALOG_MODE_EDIT)
        MouseDownUnderEditDialog(event);
      return KV_OK;
    case KV_EV_RIGHT_MOUSE_DOWN:
      HandleRightMouseDown(event);
      return KV_OK;
    case KV_EV_KEY:
      // An edit-field dialog takes the keys of every window: a document
      // window that has the focus (a click grabbed text from it) types into
      // the dialog's field, never into itself or its questions.
      if (DialogMode() == DIALOG_MODE_EDIT) {
        HandleDialogEvent(event);
        return KV_OK;
      }
      return HandleKey(event);
    default: return KV_NOT_OK;
  }
}

void HandleMouseDownInQiang(KivaroEvent *event) {
  Qiang *qiang = QiangFromOsWin(KEGetOsWin(event));
  Disco *disco = QiangDisco(qiang);
  if (!qiang) {
    static int stop = 0;
    ReportWarning("q == NULL in HandleMouseDownInQiang", &stop);
    disco = DiscoCurrent();
  }
  if (!disco) return;
  double x, y;
  KEGetXY(event, &x, &y);
  // In grab mode a press in the content takes text from there and goes no further, so the current
  // sub-window, into which the text is to go, does not change. The toolbar is tested after this
  // and keeps working in grab mode.
  if (grabState != 0 && ShowPointInContent(disco, x, y)) {
    GrabWithMouse(event, disco, x, y);
    HandleMouseMoved(event, qiang, x, y);
    return;
  }
  if (ShowPointInToolbar(disco, x, y)) {
    ToolbarClick(event, disco, -1);
    return;
  }
  if (x < disco->areaLeftX || x > disco->areaRightX) return;
  bool inScrollColumn = x > disco->textRightX;
  int row = YRow(disco, y);
  Vindo *v = nullptr;
  if (row > MaxTitlebarRow(disco)) {
    // With the instant lookup pane on, a press below the last title-bar row belongs to the pane
    // and resizes it.
    if (qiang && QiangInstantLookupFlag(qiang, OPT_QUERY)) {
      ResizeInstantLookup(event, disco, x, y);
      return;
    }
    // Below the last title-bar row only the scroll-bar column leads on, to
    // the last sub-window's bar.
    if (!inScrollColumn) return;
    v = VVLastOfQiang(qiang);
  } else {
    v = VVAtRow(disco, row);
    if (!v && inScrollColumn) v = VVLastOfQiang(qiang);
  }
  if (!v) return;
  // Made current before the title bar, the scroll bar or the selection handles the press, so that
  // commands set off by it act on the sub-window that was pressed.
  VVSetCurrent(v);
  if (row == VVRow(v)) {
    MouseDownVVTitlebar(event, v, disco, row, x, y);
    return;
  }
  if (inScrollColumn) {
    ScrollBarClick(v, event);
    return;
  }
  // Command swaps the hand and the I-beam for one press.
  int tool = ToolCurrent();
  // Only the local copy changes, so the chosen tool is back at the next press. HandleMouseMoved
  // shows the same swap in the cursor, and the two have to agree. The mouth tool is not affected.
  if (KEGetCommand(event)) {
    if (tool == TOOL_IBEAM)
      tool = TOOL_HAND;
    else if (tool == TOOL_HAND)
      tool = TOOL_IBEAM;
  }
  // A press that TrackContentPress takes must not also start a selection.
  if (TrackContentPress(event, disco, v, x, y)) return;
  PointSelectWaitMouseUp(event, disco, v, tool, x, y);
}

// Sets the cursor for what lies under the pointer. The event may be null, as when RecheckMouse
// calls; the state of the Command key is then asked of the system instead of the event.
void HandleMouseMoved(KivaroEvent *event, Qiang *qiang, double x, double y) {
  if (!qiang) return;
  if (ChooserIsOpen() && pointerKnown && x == lastPointerX && y == lastPointerY) return;
  pointerKnown = true;
  lastPointerX = x;
  lastPointerY = y;
  InstantLookupRefresh();
  if (grabState != 0) {
    CursorSetGrabber();
    return;
  }
  Disco *disco = QiangDisco(qiang);
  bool inToolbar = ShowPointInToolbar(disco, x, y);
  int mode = DialogMode();
  if (!inToolbar && mode == DIALOG_MODE_NONE) {
    // Only whether there is a text row matters here, not which sub-window it belongs to. A
    // negative y counts as outside the text.
    if (Vindo *v = y >= 0 ? TextRowAt(disco, x, y) : nullptr) {
      (void)v;
      int command = event ? KEGetCommand(event) : OsCommandKeyDown();
      switch (ToolCurrent()) {
        case TOOL_MOUTH: CursorSetMouth(); break;
        case TOOL_IBEAM: command ? CursorSetHand() : CursorSetIBeam(); break;
        case TOOL_HAND: command ? CursorSetIBeam() : CursorSetHand(); break;
        default: CursorSetHand(); break;
      }
      return;
    }
    CursorSetArrow();
    return;
  }
  // While an edit-field dialog is up, text can be dragged from the content into it, hence the
  // grabber; under other dialogs the arrow shows that nothing can be done there.
  if (!inToolbar && mode == DIALOG_MODE_EDIT) {
    CursorSetGrabber();
    return;
  }
  CursorSetArrow();
}

namespace {
void RightMouseDown(KivaroEvent *event);
void MenuEvent(KivaroEvent *event);
}  // namespace

// The work is done in RightMouseDown, which returns early in several places; the wrapper makes
// EventDone follow each of those ways out.
void HandleRightMouseDown(KivaroEvent *event) {
  RightMouseDown(event);
  EventDone();
}

// As with the right button, the wrapper makes EventDone run after every early return of MenuEvent.
void HandleMenuEvent(KivaroEvent *event) {
  MenuEvent(event);
  EventDone();
}

namespace {
void RightMouseDown(KivaroEvent *event) {
  // A right press in grab mode counts as a click that moves the mode on, and no menu opens.
  if (grabState != 0) {
    GrabModeAfterClick();
    return;
  }
  Qiang *qiang = QiangFromOsWin(KEGetOsWin(event));
  if (!qiang) return;
  Disco *disco = QiangDisco(qiang);
  double x, y;
  KEGetXY(event, &x, &y);
  if (ShowPointInToolbar(disco, x, y)) {
    if (ToolbarHitTest(disco, x, y) == -1) OsShowToolbarPopupMenu(event, qiang);
    return;
  }
  if (Vindo *v = TextRowAt(disco, x, y)) {
    // Menu commands act on the current sub-window, so the one under the pointer must be current
    // before its menu opens.
    VVSetCurrent(v);
    OsShowQiangPopupMenu(event, qiang, v);
  }
}
}  // namespace

// Sets the cursor anew when something other than a move has changed what it should be, such as the
// end of grab mode. It asks the system where the pointer is and passes HandleMouseMoved a null
// event.
void RecheckMouse() {
  OsWin osWin = OsWindowUnderMouse();
  double x = 0, y = 0;
  if (osWin != OSWIN_NULL) OsGetMouseInWindow(osWin, &x, &y);
  if (Qiang *qiang = osWin != OSWIN_NULL ? QiangFromOsWin(osWin) : nullptr) {
    HandleMouseMoved(nullptr, qiang, x, y);
  } else {
    if (osWin != OSWIN_NULL && osWin == DialogOsWin()) DialogCursor(x, y);
    else CursorSetArrow();
    // Over no document window the pane describes the caret, and what it
    // says there changes with the Command key too.
    InstantLookupRefresh();
  }
}

// ---- commands ------------------------------------------------------------------------------

namespace {
void MenuEvent(KivaroEvent *event) {
  uint8_t command = static_cast<uint8_t>(KEGetMenuTag(event) & 0xFF);
  // The chooser comes first, then a dialog, then the stroke box, and only then the ordinary
  // commands. An open dialog thus gets each menu command that the chooser's Close and Undo did not
  // use up.
  if (ChooserIsOpen()) {
    ChooserHandleEvent(nullptr, 0);
    // Close and Undo take back the conversion instead of acting (in a
    // dialog's field, its own Undo does that).
    if ((command == 3 || command == 10) && !DialogIsUp()) {
      DoWindowCommand(event, KV_CMD_UNDO);
      ShowCurrentChanged();
      return;
    }
  }
  if (DialogIsUp()) {
    HandleDialogEvent(event);
    return;
  }
  // Close is meant for the stroke box only when the event came from its own OS window; from a
  // document window it closes the sub-window even with the box open.
  if (command == 3 && SkBoxIsOpen() && KEGetOsWin(event) == SkBoxOsWin()) {
    SkBoxClose();
    return;
  }
  DoMenuCommand(event, KEGetMenuTag(event));
}
}  // namespace

void DoMenuCommand(KivaroEvent *event, MenuTag tag) {
  // The low byte of the tag is the command and the rest its argument: tag 0x051F is command 31
  // with argument 5, so it calls ShowSetTextSize with 5.
  uint8_t command = static_cast<uint8_t>(tag & 0xFF);
  int argument = tag >> 8;
  switch (command) {
    case 0: break;
    case 1: OpenNewTextWindow(); break;
    case 2: OsOpenFileDialog(); break;
    case 7: FlashcardsMenu(); break;
    case 41: OpenRecentItem(event, argument); break;
    case 93: RecentFileClearAsk(); break;
    case 85: ReopenAskFormat(); break;
    case 3: DoWindowCommand(event, KV_CMD_CLOSE); break;
    case 4: SaveCurrent(0); break;
    case 44: SaveCurrent(1); break;
    case 54: DoPaginate(); break;
    case 55: DoPageSetup(); break;
    case 118:
    case 119: {
      char library[KV_PATH_MAX];
      if (GetKivaroPath(library, sizeof library, PATH_LIBRARY) != KV_OK) break;
      if (command == 118) OsOpenFileDialogIn(library);
      else OsOpenFile(library);
      break;
    }
    case KV_MENU_EXPORT_PDF: DoExportPdf(VVCurrent()); break;
    case 5: EditModeToggle(); break;
    case 8: DoWindowCommand(event, KV_CMD_PRINT); break;
    case 10: DoWindowCommand(event, KV_CMD_UNDO); break;
    case 12: DoWindowCommand(event, KV_CMD_COPY); break;
    case 13:
      // Pasting into the current text is tried first. Only when that is refused does DoToolCommand
      // offer to paste into a new window.
      if (DoWindowCommand(event, KV_CMD_PASTE) != KV_OK) DoToolCommand(event, KV_CMD_PASTE);
      break;
    case 14: DoWindowCommand(nullptr, KV_KEY_BACKSPACE); break;
    case 15: DoWindowCommand(event, KV_CMD_SELECT_ALL); break;
    case 16: DoWindowCommand(event, KV_CMD_CONVERT); break;
    case 17:
      // A menu choice brings no press in a document window that would step the state, so the step
      // from 2 to 1 is made here and the next click then ends the mode.
      if (GrabModeStart() == KV_OK) GrabModeAfterClick();
      break;
    case 18: DoWindowCommand(nullptr, KV_CMD_FIND); break;
    case 19: DoWindowCommand(nullptr, KV_CMD_FIND_AGAIN); break;
    case 20: DoWindowCommand(nullptr, KV_CMD_REPLACE); break;
    case 21: DoWindowCommand(nullptr, KV_CMD_REPLACE_FIND); break;
    case 22:
      if (Wenjian *w = CurrentWenjian()) ReplaceAll(w);
      break;
    case 31: ShowSetTextSize(event, argument); break;
    case 6: UULookUpWordAsk(); break;
    case 32: UUShowOptionsWindow(); break;
    case 35: OpenOnlineGuide(); break;
    case 40: MakeTransformedCopy(); break;
    case 23: SearchFilesCommand(); break;
    case 101: SearchDictsCommand(); break;
    case 42:
      if (Wenjian *w = CurrentWenjian()) FindNextFix(w);
      break;
    case 47: UUAskListKey(23, "Starting serial number:", "1"); break;
    case 56: UULookUpSelection(event); break;
    case 60: UUShowDictionaries(event); break;
    case 73: AskNewlineStyle(); break;
    case FONT_MENU_MONO_PINYIN: case FONT_MENU_FT_PINYIN: case FONT_MENU_CHOOSE_PINYIN:
    case FONT_MENU_SONG_HANZI: case FONT_MENU_PLAIN_HANZI: case FONT_MENU_BITMAP_HANZI:
    case FONT_MENU_FT_HANZI: case FONT_MENU_CHOOSE_HANZI: case FONT_MENU_SYSTEM_HANZI:
    case FONT_MENU_CHOOSE_SYSTEM:
      // Leaving here on Cancel keeps both the font file and the display as they were.
      if (command == FONT_MENU_BITMAP_HANZI && !BitmapSizeAgreed()) break;
      FontChooseFile(command);
      ShowFontsChanged();
      break;
    case 84: NumbersAskStart(); break;
    case 24: PinyinAskSyllable(); break;
    case 25: BihuaAskStrokeCount(); break;
    case 26: DictAskFrequencyStart(); break;
    case 27: DictAskComponents(); break;
    case 28: DictAskUnicodeStart(); break;
    case 30: EngAskStart(); break;
    case 46: DictAskPinyinWord(); break;
    case 29: UUOpen(nullptr, UU_ROW_CHOOSE, 10, nullptr, event); break;
    // Each radical list opens the page its item names.
    case 52: UUOpen(nullptr, UU_ROW_CHOOSE, 26, nullptr, event); break;  // B. Radicals by Number 1-214
    case 53: UUOpen(nullptr, UU_ROW_CHOOSE, 27, nullptr, event); break;  // A. Radicals by Stroke Count
    case 106: UUOpen(nullptr, UU_ROW_CHOOSE, 40, nullptr, event); break;
    case 96: RecentWordsShowWindow(); break;
    case 120: UUOpenGradedWordLists(); break;
    case 95: CombineAllWindows(); break;
    case 102: OpenHelpDocument("dictionary_help.pdf"); break;
    case 104: OpenHelpFile("abbrev.kivaro", PATH_HELP, HELP_ANCHOR_TAG); break;
    case 92: HandleClickOnCode(event, 1); break;
    case 97: EditModeSaveAll(); break;
    case 126:
    case 127: WebLookUp(command); break;
    case 134: DescribeWindow(nullptr); break;
    case 124: ClipWindowShow(); break;
    case 105: DoWindowCommand(event, KV_CMD_CUT); break;
    case 107: OpenHelpFile(SampleFileName(), PATH_TEXT, HELP_ANCHOR_TAG); break;
    case 112: ShowTechnicalInfo(); break;
    case KV_MENU_ABOUT: ShowAboutBox(); break;
    case 116: OpenHtmlHelp(HELP_CONTENTS_PAGE); break;
    case 117: OpenHelpFile("references.kivaro", PATH_HELP, HELP_ANCHOR_TAG); break;
    case 122: CheckForUpdates(); break;
    case 34:
      if (DialogAskOK("Restore ALL options to standard settings?") == KV_OK) ShowApplyOptions(nullptr);
      break;
    case 36: ShowAboutBox(); break;
    case 45: DialogChooseColors(); break;
    case 51: AskTabWidth(); break;
    case 62: AskSpecialConvertKey(); break;
    case 74: ShowSetSimpleForm(OPT_TOGGLE); break;
    case 75: ShowToggleInstantLookup(OPT_TOGGLE); break;
    case 76: ShowSetToolbarShown(OPT_TOGGLE); break;
    case 77: OptSpecialConvert(OPT_TOGGLE); break;
    case 78: OptToneMark(OPT_TOGGLE); break;
    case 79: OptBackup(OPT_TOGGLE); break;
    case 81: OptLookupFlag(OPT_TOGGLE); break;
    case 82: ShowSetViewMode(OPT_TOGGLE); break;
    case 83: OptQuiet(OPT_TOGGLE); break;
    case 86: ShowSetGlyphFlag(OPT_TOGGLE); break;
    case 88: OptOpenEdit(OPT_TOGGLE); break;
    case 89: OptSeparateWindow(OPT_TOGGLE); break;
    case 87: HanziFilterAsk(); break;
    case 91: DictDisplayOptionsPage(); break;
    case 94: AdvancedOptionsPage(); break;
    case 98: CloseAllWindows(); break;
    case 108:
      FontRecentPYChoice(event, argument);
      ShowFontsChanged();
      break;
    case 109:
      FontRecentHZChoice(event, argument);
      ShowFontsChanged();
      break;
    case 110: RecentPinyinFontClear(); break;
    case 111: RecentHanziFontClear(); break;
    case 121: InstantLookupToWindow(); break;
    case 125: DoWindowCommand(event, KV_CMD_ADD_PINYIN); break;
    default: {
      // Tags that no menu item carries warn.
      char text[50];
      snprintf(text, sizeof text, "DoMenuCommand: %x", (unsigned)tag);
      static int stop = 0;
      ReportWarning(text, &stop);
      break;
    }
  }
  // Runs after each command, also after one that was cancelled; it looks up the current sub-window
  // afresh, because the command may have closed or changed it.
  ShowCurrentChanged();
}

void ShowCurrentChanged() {
  Vindo *v = VVCurrent();
  Wenjian *w = v ? VVWenjian(v) : nullptr;
  // A text that is only read is not redrawn here; commands that change its look have to see to
  // that themselves.
  if (!Editing(w)) return;
  ShowInvalidateW(w);
  if (VVRow(v) == -1) ShowSetQiangTitle(VVQiang(v));
}

// Works in two stages. The first codes need only a current sub-window; those after the test for
// rows need visible text as well. KV_NOT_OK tells the caller to try elsewhere, so a code that was
// understood returns KV_OK even if it had nothing to do.
KVStatus DoWindowCommand(KivaroEvent *event, uint32_t code) {
  (void)event;
  Vindo *v = VVCurrent();
  if (!v) return KV_NOT_OK;
  Wenjian *w = VVWenjian(v);
  switch (code) {
    // The sub-window may be gone after this, so neither v nor w may be used again.
    case KV_CMD_CLOSE: CloseSubWindow(v); return KV_OK;
    case KV_CMD_SAVE: {
      const char *path = WindowFilePath(w);
      bool untitled = !path || strcmp(KVPathLastComponent(path), "Untitled") == 0;
      // A modified or untitled text is saved in the ordinary way. An unmodified one with a
      // relative path is saved under a new name, and an unmodified one with an absolute path, such
      // as "/texts/a.txt", needs no saving at all. A null path counts as untitled, so path[0] is
      // never read from it.
      if (WjIsModified(w) || untitled)
        EditModeSave(w, 0);
      else if (path[0] != '/')
        EditModeSave(w, 1);  // a library file by name: saved elsewhere
      return KV_OK;
    }
    case KV_CMD_TOGGLE_EDIT: EditModeToggle(); return KV_OK;
    case KV_CMD_PRINT: DoPrint(v); return KV_OK;
    case KV_CMD_TITLEBAR_UP: VVMoveTitlebarUp(v); return KV_OK;
    case KV_CMD_TITLEBAR_DOWN: VVMoveTitlebarDown(v); return KV_OK;
    case KV_CMD_NEXT_VINDO: VVSelectNext(); return KV_OK;
    case KV_CMD_PREVIOUS_VINDO: VVSelectPrevious(); return KV_OK;
    case KV_CMD_SWAP_VINDO: VVSwapWithNext(); return KV_OK;
    case KV_CMD_ENLARGE_VINDO: VVMakeVisible(v); return KV_OK;
    default: break;
  }
  if (VVTextRows(v) <= 0) return KV_NOT_OK;
  // The editing code is offered every remaining code first. Cut, paste and adding pinyin have no
  // case below, so this call is the only way they are carried out; when it refuses them, they end
  // as KV_NOT_OK.
  if (EditAddTags(w, code) == KV_OK) {
    ShowCurrentChanged();
    return KV_OK;
  }
  switch (code) {
    case KV_CMD_GRAB: GrabModeStart(); return KV_OK;
    case KV_CMD_CONVERT:
    case KV_CMD_CONVERT_SYLLABLE:
      EdConvert(w, code == KV_CMD_CONVERT_SYLLABLE);
      ShowCurrentChanged();
      return KV_OK;
    case KV_CMD_SAME_READING:
      EdChooseHomophone(w);
      ShowCurrentChanged();
      return KV_OK;
    case KV_CMD_REPLACE:
    case KV_CMD_REPLACE_FIND:
      // Replacing needs editing switched on; if the user declines, neither the replacement nor the
      // search after it takes place.
      if (EditModeEnsure(w, "replace", code)) {
        ReplaceOnce(w);
        if (code == KV_CMD_REPLACE_FIND) FindNext(w);
      }
      return KV_OK;
    case KV_CMD_FIND: FindDialogOpen(w); return KV_OK;
    case KV_CMD_FIND_AGAIN: FindNext(w); return KV_OK;
    case KV_CMD_DESCRIBE_WINDOW: DescribeWindow(w); return KV_OK;
    case KV_CMD_UNDO:
      // The text may have different lines after the swap, so they are worked out again before it
      // is redrawn. If there was nothing to undo, both steps are left out.
      if (UndoSwap(WjTwxt(w)) == KV_OK) {
        LARecalculate(w, VVTextRows(v));
        ShowInvalidateW(w);
      }
      return KV_OK;
    case KV_CMD_COPY:
      // A list that may not be copied leaves the clipboard alone but still counts as handled. With
      // codes revealed, both flags are passed as 1 whatever the options say.
      if (!UUListCanBeCopied(w))
        ;
      else if (WjRevealCodes(w, OPT_QUERY))
        ClipCopy(WjTwxt(w), 1, 1);
      else
        ClipCopy(WjTwxt(w), OptCombineFlagA(OPT_QUERY), OptCombineFlagB(OPT_QUERY));
      return KV_OK;
    case KV_CMD_SELECT_ALL: {
      uint32_t length = WjSeekEndAll(w);
      WjSetSel(w, 0, length);
      ShowInvalidateW(w);
      return KV_OK;
    }
    default: return KV_NOT_OK;
  }
}

// Takes the codes that work without a current sub-window, and paste once DoWindowCommand has
// refused it. Where a menu item does the same job, the code goes through DoMenuCommand, which then
// also calls ShowCurrentChanged; the other cases call it themselves where the text may have
// changed.
KVStatus DoToolCommand(KivaroEvent *event, uint32_t code) {
  if (code >= KV_CMD_TEXT_SIZE_FIRST && code <= KV_CMD_TEXT_SIZE_LAST) {
    ShowSetTextSize(event, (int)(code - KV_CMD_TEXT_SIZE_FIRST));
    return KV_OK;
  }
  switch (code) {
    case KV_KEY_ESCAPE:
      // Escape silences a pronunciation and also counts as a click for grab mode, so a mode that
      // is waiting for its last click ends here.
      PronounceStop();
      GrabModeAfterClick();
      return KV_OK;
    case KV_CMD_TOOL_HAND:
    case KV_CMD_TOOL_IBEAM:
    case KV_CMD_TOOL_4:
      ToolSetCurrent(code == KV_CMD_TOOL_HAND ? TOOL_HAND
                     : code == KV_CMD_TOOL_IBEAM ? TOOL_IBEAM
                                                 : TOOL_MOUTH);
      ShowRedrawAll();
      return KV_OK;
    case KV_CMD_NEW_WINDOW:
      OpenNewTextWindow();
      ShowCurrentChanged();
      return KV_OK;
    case KV_CMD_OPEN:
      OsOpenFileDialog();
      ShowCurrentChanged();
      return KV_OK;
    case KV_CMD_SAVE_AS:
      SaveCurrent(1);
      ShowCurrentChanged();
      return KV_OK;
    case KV_CMD_PAGINATE:
      DoPaginate();
      ShowCurrentChanged();
      return KV_OK;
    case KV_CMD_TEXT_SMALLER: ShowTextSmaller(event); return KV_OK;
    case KV_CMD_TEXT_BIGGER: ShowTextBigger(event); return KV_OK;
    case KV_CMD_COMBINE_WINDOWS: CombineAllWindows(); return KV_OK;
    case KV_CMD_REPLACE_ALL: DoMenuCommand(event, 22); return KV_OK;
    case KV_CMD_FIND_FIX: DoMenuCommand(event, 42); return KV_OK;
    case KV_CMD_ASK_NEWLINES:
      AskNewlineStyle();
      ShowCurrentChanged();
      return KV_OK;
    case KV_CMD_BRUSH: BrushToolOpen(); return KV_OK;
    case KV_CMD_TOOLBAR_NEXT_SIDE: ToolbarMoveSide(event, DiscoCurrent()); return KV_OK;
    case KV_CMD_SWITCH_VOICE: ToolToggleVoice(); return KV_OK;
    case KV_CMD_REOPEN_AS:
      ReopenAskFormat();
      ShowCurrentChanged();
      return KV_OK;
    case KV_CMD_FLASHCARDS: UUOpen(nullptr, UU_ROW_CHOOSE, 35, nullptr, event); return KV_OK;
    case KV_CMD_PAGE_SETUP:
      DoMenuCommand(event, 55);
      return KV_OK;
    case KV_CMD_PASTE: PasteIntoNewWindow(); return KV_OK;
    case KV_CMD_TRANSFORMED_COPY:
      MakeTransformedCopy();
      ShowCurrentChanged();
      return KV_OK;
    case KV_CMD_SEARCH_FILES: DoMenuCommand(event, 23); return KV_OK;
    case KV_CMD_SEARCH_DICTIONARIES: DoMenuCommand(event, 101); return KV_OK;
    case KV_CMD_LOOKUP_WORD: UULookUpWordAsk(); return KV_OK;
    case KV_CMD_LOOKUP_SELECTION: HandleClickOnCode(event, 0); return KV_OK;
    case KV_CMD_SHOW_DICTIONARIES: DoMenuCommand(event, 60); return KV_OK;
    case KV_CMD_IMPORT_ENTRIES: DoMenuCommand(event, 61); return KV_OK;
    case KV_CMD_ASK_SPECIAL_KEY: AskSpecialConvertKey(); return KV_OK;
    case KV_CMD_GLYPH_A_TOGGLE: ShowSetGlyphFlagA(OPT_TOGGLE); return KV_OK;
    case KV_CMD_ASK_COLORS:
      DialogChooseColors();
      ShowCurrentChanged();
      return KV_OK;
    case KV_CMD_ASK_TAB_WIDTH: DoMenuCommand(event, 51); return KV_OK;
    case KV_CMD_SHOW_OPTIONS:
      UUShowOptionsWindow();
      ShowCurrentChanged();
      return KV_OK;
    case KV_CMD_STANDARD_OPTIONS: DoMenuCommand(event, 34); return KV_OK;
    case KV_CMD_HELP:
      OpenHtmlHelp(HELP_CONTENTS_PAGE);
      ShowCurrentChanged();
      return KV_OK;
    case KV_CMD_DESCRIBE_ITEM:
      InstantLookupToWindow();
      ShowCurrentChanged();
      return KV_OK;
    case KV_CMD_RECENT_WORDS: RecentWordsShowWindow(); return KV_OK;
    case KV_CMD_NUMBER_LINES: NumberLinesCommand(); return KV_OK;
    default: break;
  }
  if (code >= KV_CMD_LIST_FIRST && code <= KV_CMD_LIST_LAST) return ListCommand(event, code);
  if (code >= KV_CMD_FONT_FIRST && code <= KV_CMD_FONT_LAST) {
    // The font codes run in the same order as the menu tags from 63 on, so KV_CMD_FONT_FIRST + 2
    // becomes tag 65. Inserting a code or a tag on one side only would shift all those after it.
    DoMenuCommand(event, (MenuTag)(63 + (code - KV_CMD_FONT_FIRST)));
    return KV_OK;
  }
  return OptionSwitch(code);
}

// ---- grab mode ------------------------------------------------------------------------------

KVStatus GrabModeStart() {
  Vindo *v = VVCurrent();
  // Asked before anything changes, so a refusal leaves tool, cursor and state untouched.
  if (!v || !EditModeEnsure(VVWenjian(v), "grab", KV_CMD_GRAB)) return KV_NOT_OK;
  // Starting again while the grabber is already the tool must not set it a second time, since the
  // tool used before it is the one ToolRestorePrevious should bring back.
  if (ToolCurrent() != TOOL_GRABBER) {
    ToolSetCurrent(TOOL_GRABBER);
    ShowRedrawAll();
  }
  CursorSetGrabber();
  grabState = 2;
  GrabSetSource(v);
  return KV_OK;
}

// Called after each press without a dialog, and it does nothing while the state is 0. The first
// call after a start only arms the mode; the second ends it.
void GrabModeAfterClick() {
  if (grabState == 2) {
    grabState = 1;
    CursorSetGrabber();
  } else if (grabState == 1) {
    grabState = 0;
    // If the user picked another tool in the meantime, that choice stands and nothing is restored.
    if (ToolCurrent() == TOOL_GRABBER) {
      ToolRestorePrevious();
      ShowRedrawAll();
    }
    // Must come after the state is 0, or HandleMouseMoved would set the grabber cursor again.
    RecheckMouse();
    GrabSetSource(nullptr);
  }
}

int GrabModeState() { return grabState; }

// ---- windows ---------------------------------------------------------------------------------

void CloseSubWindow(Vindo *v) {
  if (!VVExists(v)) return;
  // The last sub-window of the last window is not closed by itself: ShellQuit takes over before
  // anything is gone, so its questions can still be asked.
  if (QiangCount() == 1 && VVCount(VVQiang(v)) == 1) {
    ShellQuit();
    return;
  }
  VVCloseAsking(v, 1, 1);
}

void OpenNewTextWindow() {
  Wenjian *w = NewUntitledWindow();
  // Without a new window the toggle below would hit the sub-window that was current before.
  if (!w) return;
  EditModeToggle();  // the new window is current
  ShowInvalidateW(w);
}

void CombineAllWindows() {
  Qiang *target = QiangCurrent();
  if (!target) return;
  // The lowest pixel of the target's content, 599 for a height of 600; each sub-window is moved to
  // that point.
  double y = OsWinContentHeight(QiangOsWin(target)) - 1;
  while (QiangCount() > 1) {
    Qiang *other = QiangFirst();
    while (other == target) other = QiangNext(other);
    if (!other) {
      static int stop = 0;
      ReportWarning("QiangNext NULL in CombineAllWindows", &stop);
      return;
    }
    // The last move deletes the emptied window; the list is read again.
    while (QiangExists(other)) {
      Vindo *v = QiangVFirst(other);
      // A failed move ends the whole command. Trying again would pick the same sub-window and
      // never finish. Those already moved stay in the target.
      if (!v || VVMoveToOtherQiang(v, target, y) != KV_OK) {
        static int stop = 0;
        ReportWarning("VVMoveToOtherQiang failed in CombineAllWindows", &stop);
        return;
      }
    }
  }
}

void SaveCurrent(int saveAs) {
  if (Wenjian *w = CurrentWenjian()) EditModeSave(w, saveAs);
}

void QiangOpenInitialWindow() {
  // Opens the welcome text at most once, and not when a document is already open. A call that
  // finds one open does not use up the single chance.
  if (initialWindowOpened || VVCurrent()) return;
  UUOpenWithoutEditing(1, WelcomeFileName());
  initialWindowOpened = true;
}

// Keeps the user from being left without a text to work in. A window without sub-windows gets a
// new one; with no window at all one is opened, unless a dialog or the stroke box is still on the
// screen.
void QiangEnsureWindow() {
  if (Qiang *qiang = QiangFirst()) {
    QiangEnsureVindo(qiang);
    return;
  }
  if (DialogIsUp() || SkBoxIsOpen()) return;
  OpenNewTextWindow();
}

void QiangEnsureVindo(Qiang *qiang) {
  if (qiang && VVCount(qiang) == 0) OpenNewTextWindow();
}

// Puts the state held in this unit back to its starting values, so that a grab, a pointer position
// or the opened welcome text of one test does not reach the next.
void DispatchResetForTest() {
  grabState = 0;
  pointerKnown = false;
  lastPointerX = lastPointerY = 0;
  initialWindowOpened = false;
  AppActiveFlag(OPT_SET);
}

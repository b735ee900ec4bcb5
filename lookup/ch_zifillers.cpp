// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/ch_zifillers.h"

#include <cstdio>
#include <cstring>

#include "core/ch_err.h"
#include "core/ch_time.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "dict/ch_zientry.h"
#include "dict/ch_zikana.h"
#include "lookup/ch_bihuapage.h"
#include "lookup/ch_pinyinpage.h"
#include "lookup/ch_unihan.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_event.h"
#include "windows/ch_mov.h"
#include "windows/ch_rows.h"
#include "windows/ch_select.h"
#include "windows/ch_show.h"
#include "windows/ch_tool.h"
#include "windows/ch_track.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace {

// Connects window kinds and commands about characters to the code that fills or handles them, and
// runs the window in which the order of entry items is dragged about. ZiInstallFillers registers
// everything, including OrderWindowPress as the hook for presses in a window's content. A press on
// an item fills gDrag and starts DragForZidianCustomization, which moves the item on release. Each
// change of the order rewrites the order window, if it still stands, and refreshes the kind 2
// pages.
constexpr uint32_t kCmdCaise = 64;
constexpr uint32_t kCmdZicu = 72;
constexpr uint32_t kCmdUnihan = 54;

// The event sits in the request that the text's uses keep; without uses or a request the result is
// null.
KivaroEvent *EventOf(Wenjian *text) {
  Uses *uses = WjUses(text);
  return uses && uses->request ? uses->request->event : nullptr;
}

KVStatus FillRadicalsByNumber(Wenjian *text) { return BihuaFillRadicalsByNumber(EventOf(text), text); }

KVStatus Caise(Wenjian *window, UUArgs *request) {
  // From a kind 26 window the toggle applies to that window, which is then redrawn. From anywhere
  // else it is made without a window, and the kind 26 pages are refreshed.
  if (window && UUGetKind(window) == 26) {
    KVStatus st = BihuaRadicalsColorToggle(request ? request->event : nullptr, window);
    ShowInvalidateW(window);
    return st;
  }
  BihuaRadicalsColorToggle(nullptr, nullptr);
  UURefreshKind(26);
  return KV_OK;
}

// The sub-window of the last "zicu" order window (rewritten after each
// change while it exists).
Vindo *gOrderWindow = nullptr;

void WriteOrderWindow() {
  // The pointer can outlive its window, so VVExists comes before any use. The title test then
  // leaves the window alone once it shows some other text.
  if (!gOrderWindow || !VVExists(gOrderWindow)) return;
  Wenjian *w = VVWenjian(gOrderWindow);
  if (strcmp(WjTitle(w), "Drag elements up/down to customize order") != 0) return;
  ShowZidianCustomization(w);
  ShowInvalidateW(w);
}

void OrderEntered(KVStatus status, const char *text, void *) {
  // Any status but KV_OK leaves the order as it was, while an empty text with KV_OK sets the
  // default.
  if (status != KV_OK) return;
  SetZidianCustomizationCode(text ? text : "");
  WriteOrderWindow();
  UURefreshKind(2);
}

KVStatus Zicu(Wenjian *, UUArgs *request) {
  const char *sub = request && request->argCount >= 1 ? request->args[0] : nullptr;
  // "r" restores the default order, "s" asks for a new one, and anything else, or no argument,
  // opens the order window.
  if (sub && strcmp(sub, "r") == 0) {
    SetZidianCustomizationCode("");
    WriteOrderWindow();
    UURefreshKind(2);
    return KV_OK;
  }
  if (sub && strcmp(sub, "s") == 0) {
    char prompt2[64];
    snprintf(prompt2, sizeof prompt2, "(blank = default = %s):", ZI_STANDARD_ORDER);
    UUPrompt("Order for Z\xC3\xAC" "di\xC7\x8En entry items", prompt2, GetZidianCustomizationCode().c_str(), OrderEntered, nullptr);
    return KV_OK;
  }
  Wenjian *w = UUOpen(nullptr, UU_ROW_CHOOSE, UK_FILE, "Untitled", request ? request->event : nullptr);
  if (!w) return KV_NOT_OK;
  // Only the latest order window is remembered; an earlier one is no longer rewritten and can't be
  // dragged in.
  gOrderWindow = WjVindo(w);
  ShowZidianCustomization(w);
  return KV_OK;
}

// ---- the order window's drag ----------------------------------------------------------------------

constexpr char kOrderTitle[] = "Drag elements up/down to customize order";
constexpr int64_t kDragScrollMs = 120;  // one line scrolled per this while held above or below

bool IsOrderWindow(Vindo *v) {
  return v && v == gOrderWindow && VVExists(v) && strcmp(WjTitle(VVWenjian(v)), kOrderTitle) == 0;
}

// The drag keeps the item's letter and not its text offset, so scrolling on the way does not
// matter. topY and bottomY bound the window's rows, bottomY itself lying outside.
struct OrderDrag {
  Vindo *vindo = nullptr;
  int letter = 0;
  double topY = 0, bottomY = 0, lastY = 0;
  int64_t nextScroll = 0;
};
OrderDrag gDrag;

// The tracker "DragForZidianCustomization": held above or below the
// window's rows it scrolls a line at a time; the release on another item's
// line puts the dragged item in front of it, on a line without an item at
// the end.
void DragForZidianCustomization(KivaroEvent *event, void *) {
  int type = KEGetType(event);
  // Either case drops the drag without moving anything. The window is checked at every event
  // because it may close or change its text while the button is down.
  if (type == KV_EV_TRACK || !IsOrderWindow(gDrag.vindo)) {
    gDrag = OrderDrag{};
    return;
  }
  Wenjian *w = VVWenjian(gDrag.vindo);
  double x = 0, y = 0;
  if (type != KV_EV_TIMER) KEGetXY(event, &x, &y);
  if (type == KV_EV_MOUSE_DRAGGED || type == KV_EV_TIMER) {
    // A timer event is not asked for its point, so the last dragged height is used. This keeps the
    // scrolling going while the mouse is held still.
    if (type == KV_EV_TIMER) y = gDrag.lastY;
    gDrag.lastY = y;
    bool above = y < gDrag.topY, below = y >= gDrag.bottomY;
    int64_t now = TimeTicksMs();
    // nextScroll starts at 0, so the first line scrolls at once. After a scroll at 1000 ms the
    // next can come at 1120 ms.
    if ((above || below) && now >= gDrag.nextScroll) {
      if (above) EdScrollLineUp(w);
      else EdScrollLineDown(w);
      gDrag.nextScroll = now + kDragScrollMs;
      ShowInvalidateW(w);
    }
    return;
  }
  if (type != KV_EV_MOUSE_UP) return;
  // Letter and inside are worked out before gDrag is cleared, as both depend on it.
  int letter = gDrag.letter;
  bool inside = y >= gDrag.topY && y < gDrag.bottomY;
  gDrag = OrderDrag{};
  if (!inside) return;
  uint32_t end = 0;
  int blank = 0;
  uint32_t at = TextOffsetAtPoint(w, &end, TOOL_HAND, &blank, 1, x, y);
  int before = ZidianCustomizationLetterAt(w, at);
  // Dropped on its own line, the item stays where it is and nothing is rewritten.
  if (before == letter) return;
  ZidianCustomizationMove(letter, before);
  WriteOrderWindow();
  UURefreshKind(2);
}

int OrderWindowPress(KivaroEvent *event, Disco *disco, Vindo *v, double x, double y) {
  if (!IsOrderWindow(v)) return 0;
  Wenjian *w = VVWenjian(v);
  uint32_t end = 0;
  int blank = 0;
  uint32_t at = TextOffsetAtPoint(w, &end, TOOL_HAND, &blank, 1, x, y);
  // The restore and edit lines are buttons: their presses stay clicks.
  int letter = ZidianCustomizationLetterAt(w, at);
  if (!letter) return 0;
  // gDrag must be complete before the wait begins, since the tracker reads the window, the letter
  // and the bounds from it.
  gDrag = OrderDrag{};
  gDrag.vindo = v;
  gDrag.letter = letter;
  int first = 0, last = 0;
  VVGetRows(v, &first, &last);
  gDrag.topY = RowY(disco, first, nullptr);
  // The top of the row after the last one serves as the lower edge.
  gDrag.bottomY = RowY(disco, last + 1, nullptr);
  gDrag.lastY = y;
  CursorSetArrow();
  KivaroWaitForMouseUp(event, DragForZidianCustomization, disco->osWin, nullptr, "DragForZidianCustomization");
  return 1;
}

// "unihanzip": the Unihan data of the first character of argument 1.
KVStatus Unihan(Wenjian *, UUArgs *request) {
  if (!request || request->argCount < 1 || !*request->args[0]) return KV_ERR_PARAM;
  int cp = Utf8CharAt(request->args[0]);
  // An argument that yields no character, or a NUL, counts as a wrong parameter.
  if (cp <= 0) return KV_ERR_PARAM;
  return ZiShowUnihanData(static_cast<uint32_t>(cp)) ? KV_OK : KV_NOT_OK;
}

}  // namespace

// The numbers given to UUSetFiller are window kinds, and UURefreshKind(2), UURefreshKind(26) and
// the test in Caise rely on the same values, so they must change together.
void ZiInstallFillers() {
  UUSetFiller(2, ZiFillEntry);
  UUSetFiller(8, PinyinFillSyllablePage);
  UUSetFiller(14, BihuaFillCharsWithStrokes);
  UUSetFiller(17, PinyinFillCharsPronounced);
  UUSetFiller(19, ZiFillBopomofo);
  UUSetFiller(25, BihuaFillRadicalPage);
  UUSetFiller(26, FillRadicalsByNumber);
  UUSetFiller(27, BihuaFillRadicalsByStrokes);
  UUSetFiller(33, ZiFillUnicodeInfo);
  UUSetFiller(40, BihuaFillShuowenRadicals);
  UUSetFiller(45, ZiFillKana);
  UUSetAction(kCmdCaise, Caise);
  UUSetAction(kCmdZicu, Zicu);
  UUSetAction(kCmdUnihan, Unihan);
  TrackSetContentPressHook(OrderWindowPress);
}

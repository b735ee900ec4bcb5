// The content-request kinds and actions of the character pages.
#include <cstdio>
#include <cstring>

#include "core/ch_err.h"
#include "core/ch_utf8.h"
#include "dict/ch_bihuapage.h"
#include "dict/ch_pinyinpage.h"
#include "dict/ch_unihan.h"
#include "dict/ch_uucmd.h"
#include "dict/ch_uses.h"
#include "dict/ch_zientry.h"
#include "dict/ch_zikana.h"
#include "textmodel/ch_w.h"
#include "windows/ch_show.h"
#include "windows/ch_vindo.h"

namespace {

// Connects the character pages to the request machinery. ZiInstallFillers registers one fill
// function per page kind and three command actions. A filler gets the text to fill and takes its
// request from the text's Uses record, while an action gets a window and the parsed command
// arguments. The "zicu" action and its prompt callback share gOrderWindow, so that a changed item
// order first rewrites the order window and then refreshes the entry pages, kind 2.
constexpr uint32_t kCmdCaise = 64;
constexpr uint32_t kCmdZicu = 72;
constexpr uint32_t kCmdUnihan = 54;

// Null when the text has no Uses record or that record holds no request; the fill then goes ahead
// without an event.
KivaroEvent *EventOf(Wenjian *text) {
  Uses *uses = WjUses(text);
  return uses && uses->request ? uses->request->event : nullptr;
}

KVStatus FillRadicalsByNumber(Wenjian *text) { return BihuaFillRadicalsByNumber(EventOf(text), text); }

KVStatus Caise(Wenjian *window, UUArgs *request) {
  // From the radicals page itself (kind 26) only that window is redrawn; from elsewhere the toggle
  // gets nulls and kind 26 is refreshed.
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
  // The pointer can outlive its sub-window, so VVExists has to come before any use of it.
  if (!gOrderWindow || !VVExists(gOrderWindow)) return;
  Wenjian *w = VVWenjian(gOrderWindow);
  if (strcmp(WjTitle(w), "Drag elements up/down to customize order") != 0) return;
  ShowZidianCustomization(w);
  ShowInvalidateW(w);
}

void OrderEntered(KVStatus status, const char *text, void *) {
  // Any other status leaves the stored order as it was.
  if (status != KV_OK) return;
  SetZidianCustomizationCode(text ? text : "");
  WriteOrderWindow();
  UURefreshKind(2);
}

KVStatus Zicu(Wenjian *, UUArgs *request) {
  const char *sub = request && request->argCount >= 1 ? request->args[0] : nullptr;
  if (sub && strcmp(sub, "r") == 0) {
    SetZidianCustomizationCode("");
    WriteOrderWindow();
    UURefreshKind(2);
    return KV_OK;
  }
  if (sub && strcmp(sub, "s") == 0) {
    char prompt2[64];
    snprintf(prompt2, sizeof prompt2, "(blank = default = %s):", ZI_STANDARD_ORDER);
    // Nothing is stored here: the new order takes effect in OrderEntered.
    UUPrompt("Order for Z\xC3\xAC" "di\xC7\x8En entry items", prompt2, GetZidianCustomizationCode().c_str(), OrderEntered, nullptr);
    return KV_OK;
  }
  Wenjian *w = UUOpen(nullptr, UU_ROW_CHOOSE, UK_FILE, "Untitled", request ? request->event : nullptr);
  if (!w) return KV_NOT_OK;
  gOrderWindow = WjVindo(w);
  ShowZidianCustomization(w);
  return KV_OK;
}

// "unihanzip": the Unihan data of the first character of argument 1.
KVStatus Unihan(Wenjian *, UUArgs *request) {
  if (!request || request->argCount < 1 || !*request->args[0]) return KV_ERR_PARAM;
  int cp = Utf8CharAt(request->args[0]);
  if (cp <= 0) return KV_ERR_PARAM;
  return ZiShowUnihanData(static_cast<uint32_t>(cp)) ? KV_OK : KV_NOT_OK;
}

}  // namespace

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
}

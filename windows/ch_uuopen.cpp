// SPDX-License-Identifier: GPL-3.0-or-later
// Opening content requests in sub-windows, filling them by kind and
// rebuilding them from their Uses records.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ch_fileutil.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_str.h"
#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "dict/ch_ciword.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_hzfilter.h"
#include "dict/ch_keys.h"
#include "dict/ch_zientry.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_disco.h"
#include "windows/ch_la.h"
#include "windows/ch_optpage.h"
#include "windows/ch_picture.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rover.h"
#include "windows/ch_show.h"
#include "windows/ch_stack.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace {

constexpr char kUntitled[] = "Untitled";

// All pointers start null, and UURefill tests each one before it calls it.
UURefillOps refillOps = {};

// Kinds whose text is kept as a short run of pages. UUFill gives such a text a ListPages object
// and sets uses->paged, and that flag later sends UURefill to RefillPaged instead of through the
// kind's own filler.
bool IsPagedKind(uint32_t kind) { return kind == 11 || kind == 12 || kind == 13 || kind == 18 || kind == 30; }

// Decides whether UUOpenVindo may throw a text away, so every test must hold: no bytes at all, the
// file kind, and "Untitled" both as the last part of the path and as the title. One typed
// character or a changed title is enough to keep the text.
bool IsEmptyUntitled(Wenjian *w) {
  if (!w || WjLength(w) != 0 || UUGetKind(w) != UK_FILE) return false;
  const char *path = VVWindowFilePath(w);
  return path && strcmp(KVPathLastComponent(path), kUntitled) == 0 && strcmp(WjTitle(w), kUntitled) == 0;
}

// Keeps UUOpenVindo from removing an empty "Untitled" text when the request itself is for one, as
// the request of UUShowTagValue is.
bool AsksForUntitled(const UUArgs *request) {
  return request->command == UK_FILE && request->argCount == 1 && strcmp(request->args[0], kUntitled) == 0;
}

// Texts of program source are shown with their codes and editable.
bool IsSourceTitle(const char *title) {
  static const char *const kExtensions[] = {".c",  ".cgi", ".conf", ".h",   ".java", ".php", ".pl",
                                            ".plx", ".pm", ".py",   ".rb", ".scpt", ".sh"};
  if (strcmp(title, ".bash_history") == 0) return true;
  // Only the part from the last dot counts, in either case: "tool.PY" matches ".py", "tool.py.txt"
  // does not, and a title without a dot is never source.
  const char *dot = strrchr(title, '.');
  if (!dot) return false;
  for (const char *e : kExtensions)
    if (StrCaseCompare(dot, e) == 0) return true;
  return false;
}

}  // namespace

// The sub-window is made and set current before its text is filled, because the filler works on an
// existing text. A failed fill therefore has to be undone step by step: the earlier sub-window
// becomes current again, the new one is closed, and a window left without sub-windows is deleted.
Wenjian *UUOpenVindo(Disco *disco, int row, UUArgs *request, KVStatus *status) {
  KVStatus ignored;
  if (!status) status = &ignored;
  *status = KV_ERR_PARAM;
  if (!request) return nullptr;
  Qiang *q = disco ? DiscoQiang(disco) : nullptr;
  // A disco whose window is gone is treated like no disco: the current window is used, and only
  // without one is a new window made.
  if (!q || !QiangExists(q)) q = QiangCurrent();
  bool madeQiang = false;
  if (!q) {
    q = QiangNew();
    if (!q) {
      *status = KV_ERR_MEM_FULL;
      return nullptr;
    }
    madeQiang = true;
    // The caller's row was meant for a window that already had content, so it is dropped for a new
    // one.
    row = UU_ROW_CHOOSE;
  }
  QiangSetCurrent(q);

  Vindo *previous = VVCurrent();
  bool removedUntitled = false;
  if (previous && !AsksForUntitled(request) && IsEmptyUntitled(VVWenjian(previous))) {
    // An empty "Untitled" text only held the place of the window's content.
    if (VVCount(VVQiang(previous)) == 1)
      VVDelete(previous, 0);
    else
      VVCloseAsking(previous, 0, 0);
    // Cleared because the pointer is used again below: it is stored in the new text's record and
    // made current after a failed fill.
    previous = nullptr;
    removedUntitled = true;
    QiangSetCurrent(q);
  }

  Vindo *v = VVNew(VVLimitNewRow(q, row));
  if (!v) return nullptr;
  Wenjian *w = VVWenjian(v);
  if (Uses *uses = WjUses(w)) uses->previous = previous;
  VVSetCurrent(v);

  *status = UUFill(w, request);
  if (*status != KV_OK) {
    // With separate windows the sub-window came in a window of its own:
    // that window goes with it.
    Qiang *into = VVQiang(v);
    // The filler has run since this pointer was read, so its sub-window is checked again before it
    // is made current.
    if (previous && VVExists(previous)) VVSetCurrent(previous);
    VVCloseAsking(v, 0, 0);
    if (into != q && QiangExists(into) && !QiangVFirst(into)) {
      QiangDelete(into);
      if (QiangExists(q)) QiangSetCurrent(q);
    }
    if (madeQiang) {
      // The window made for this request has nothing to show: it goes too,
      // rather than stay in the list, hidden and empty.
      if (QiangExists(q) && !QiangVFirst(q)) QiangDelete(q);
      return nullptr;
    }
    ShowRedrawCurrent();
    // The empty text removed above made room for content that did not come, so a new editable one
    // takes its place.
    if (removedUntitled) {
      if (Wenjian *untitled = VVNewUntitledWindow()) WjEditing(untitled, OPT_SET);
    }
    return nullptr;
  }
  VVEnlargeNewWindow(v);
  // Asked of the sub-window again, since with separate windows it can lie in another window than
  // q.
  Qiang *shown = VVQiang(v);
  ShowSetQiangTitle(shown);
  if (IsSourceTitle(WjTitle(w))) {
    WjRevealCodes(w, OPT_SET);
    WjEditing(w, OPT_SET);
  }
  ShowInvalidateW(w);
  if (!QiangIsMain(shown, OPT_QUERY)) OsWinShow(QiangOsWin(shown));
  return w;
}

Wenjian *UUOpenArgs(Disco *disco, int row, UUArgs *request) { return UUOpenVindo(disco, row, request, nullptr); }

// The text is split into words by UUParseCommand, so "a b" gives two arguments, while callers that
// use UUArgsPush pass their text as one. The parsed arguments lie in the shared parse buffer, so
// the request is opened at once, before another parse can overwrite them.
Wenjian *UUOpen(Disco *disco, int row, uint32_t kind, const char *text, KivaroEvent *event) {
  UUArgs request;
  UUArgsInit(&request, kind);
  if (text) UUParseCommand(&request, text);
  request.event = event;
  return UUOpenVindo(disco, row, &request, nullptr);
}

Wenjian *UUOpenReplacing(Vindo *vindo, UUArgs *request) {
  if (!vindo || !VVExists(vindo)) return nullptr;
  // Row and disco are read first because the sub-window cannot be asked once it is closed. If
  // closing does not answer KV_OK, the old text stays and the request is not opened.
  int row = VVRow(vindo);
  Disco *disco = VVDisco(vindo);
  if (VVCloseAsking(vindo, 0, 0) != KV_OK) return nullptr;
  return UUOpenVindo(disco, row, request, nullptr);
}

KVStatus UUOpenWithoutEditing(int command, const char *text) {
  if (!text || !*text) return KV_NOT_OK;
  // The option is program-wide, so it is cleared only for the opening and put back before the
  // result is tested, which restores it after a failure too.
  int openEdit = OptOpenEdit(OPT_QUERY);
  OptOpenEdit(OPT_CLEAR);
  Wenjian *w = nullptr;
  if (command == UK_FILE) {
    // Files open through the document reader (a library text by its name).
    char path[KV_PATH_MAX];
    if (text[0] == '/') {
      snprintf(path, sizeof path, "%s", text);
      w = VVOpenFileFromOs(nullptr, path);
    } else {
      char folder[KV_PATH_MAX];
      // snprintf returns the length it needed, so a joined path that does not fit is refused
      // rather than opened cut short.
      if (GetKivaroPath(folder, sizeof folder, PATH_TEXT) == KV_OK &&
          (size_t)snprintf(path, sizeof path, "%s%s", folder, text) < sizeof path)
        w = VVOpenFileFromOs(nullptr, path);
    }
  } else {
    UUArgs request;
    UUArgsInit(&request, (uint32_t)command);
    UUArgsPush(&request, text);
    w = UUOpenVindo(nullptr, 0, &request, nullptr);
  }
  OptOpenEdit(openEdit ? OPT_SET : OPT_CLEAR);
  if (!w) return KV_NOT_OK;
  WjEditing(w, OPT_CLEAR);
  return KV_OK;
}

Wenjian *UUOpenZiBelow(Vindo *vindo, const char *character) {
  if (!vindo || !VVExists(vindo) || !character) return nullptr;
  // The separate-window option is switched off for this one opening so that the entry lands in the
  // same window, two rows down: from row 3 it asks for row 5. The old setting is put back whether
  // or not the entry opened.
  int separate = OptSeparateWindow(OPT_QUERY);
  OptSeparateWindow(OPT_CLEAR);
  UUArgs request;
  UUArgsInit(&request, UK_ZI_ENTRY);
  UUArgsPush(&request, character);
  Wenjian *w = UUOpenVindo(VVDisco(vindo), VVRow(vindo) + 2, &request, nullptr);
  OptSeparateWindow(separate ? OPT_SET : OPT_CLEAR);
  // The sub-window may be gone by now: UUOpenVindo removes it when it was the current one and held
  // only an empty "Untitled" text.
  if (VVExists(vindo)) VVSetCurrent(vindo);
  ShowRedrawCurrent();
  return w;
}

namespace {
// Carries the kind from UUAskListKey to the answer. There is one slot, so it holds the kind of the
// latest question.
uint32_t askedKind;
void AskListKeyDone(KVStatus status, const char *text, void *) { UUAskListKeyDone(status, text); }
UUPromptFn promptHook;
}  // namespace

void UUSetPromptHook(UUPromptFn prompt) { promptHook = prompt; }

void UUPrompt(const char *prompt, const char *prompt2, const char *initial, UUPromptDone done, void *data) {
  if (promptHook) {
    promptHook(prompt, prompt2, initial, done, data);
    return;
  }
  RoverPrompt(prompt, prompt2, initial, done, data);
}

void UUAskListKey(uint32_t kind, const char *prompt, const char *initial) {
  // Set before the prompt is shown, because a hook may call done before UUPrompt returns.
  askedKind = kind;
  UUPrompt(prompt, nullptr, initial, AskListKeyDone, nullptr);
}

void UUAskListKeyDone(KVStatus status, const char *text) {
  if (status != KV_OK || !text || !*text) return;
  UUOpen(nullptr, UU_ROW_CHOOSE, askedKind, text, nullptr);
}

namespace {
void LookUpWordDone(KVStatus status, const char *text, void *) {
  // Latin text is read as pinyin first when the user asked for that, even
  // when the dialog was cancelled.
  if (OptLookupLatinIsPinyin(OPT_QUERY)) UUPreferPinyin(OPT_SET);
  if (status != KV_OK || !text || !*text) return;
  UUInterpretText(nullptr, nullptr, UU_ROW_CHOOSE, text, -1);
}
}  // namespace

void UULookUpWordAsk() {
  const char *prompt = "Look up word (for Chinese, type pinyin then convert):";
  // The hook is tried here as well as in UUPrompt, because the dialog below takes two more
  // arguments than UUPrompt can pass on.
  if (promptHook) {
    promptHook(prompt, nullptr, "", LookUpWordDone, nullptr);
    return;
  }
  // The look-up field, with its check box on Latin text as pinyin.
  constexpr int kVocabularyHelp = 1;
  RoverPromptKind(prompt, nullptr, "", 1, kVocabularyHelp, LookUpWordDone, nullptr);
}

KVStatus UULookUpSelection(KivaroEvent *event) {
  Vindo *v = VVCurrent();
  Wenjian *w = v ? VVWenjian(v) : nullptr;
  uint32_t start = 0, end = 0;
  // A selection over the limit is refused, not shortened: 1024 bytes are still interpreted, 1025
  // are not.
  if (!w || WjGetSel(w, &start, &end) == 0 || end - start > UU_INTERPRET_MAX) return KV_NOT_OK;
  std::string text(end - start, 0);
  // Reading moves the text's position, so it is saved here and put back after the loop.
  uint32_t keep = WjPos(w);
  WjSeek(w, start);
  for (uint32_t i = 0; i < end - start; i++) text[i] = (char)WjGetc(w);
  WjSeek(w, keep);
  return UUInterpretText(event, VVDisco(v), UU_ROW_CHOOSE, text.c_str(), -1);
}

KVStatus UUOpenGradedWordLists() {
  constexpr char kName[] = "Graded Word Lists.kivaro";
  // A list that is already open is brought to the front before any path is built or file read.
  if (VVShowByTitle(kName) == KV_OK) return KV_OK;
  char folder[KV_PATH_MAX], path[KV_PATH_MAX];
  if (GetKivaroPath(folder, sizeof folder, PATH_GRADES) != KV_OK ||
      (size_t)snprintf(path, sizeof path, "%s%s", folder, kName) >= sizeof path)
    return KV_NOT_OK;
  int openEdit = OptOpenEdit(OPT_QUERY);
  OptOpenEdit(OPT_CLEAR);
  Wenjian *w = VVOpenFileFromOs(nullptr, path);
  OptOpenEdit(openEdit ? OPT_SET : OPT_CLEAR);
  return w ? KV_OK : KV_NOT_OK;
}

void UUShowOptionsWindow() {
  Wenjian *w = VVNewUntitledWindow();
  if (!w) return;
  OptWriteReport(w);
  // The mark, not the title, is what UUIsPage goes by, so without it the buttons of this report
  // would not act.
  UUMarkPage(w, UU_PAGE_OPTIONS_REPORT);
  ShowInvalidateW(w);
}

Wenjian *UUShowTagValue(Disco *disco, int row, const char *tag) {
  if (!tag) return nullptr;
  Wenjian *w = UUOpen(disco, row, UK_FILE, kUntitled, nullptr);
  if (!w) return nullptr;
  char value[DICT_LINE_MAX] = "", gloss[DICT_LINE_MAX] = "";
  TagAttrCopy(tag, "value", value, sizeof value);
  TagAttrCopy(tag, "gloss", gloss, sizeof gloss);
  WjEndLine(w);
  WjAppendStr(w, value);
  WjEndLine(w);
  WjSetTitle(w, value);
  WjAppendStr(w, gloss);
  WjEndLine(w);
  ShowInvalidateW(w);
  return w;
}

// ---- filling ----------------------------------------------------------------------------------

KVStatus UUFill(Wenjian *document, UUArgs *request) {
  Uses *uses = WjUses(document);
  if (!uses || !request) return KV_ERR_PARAM;
  if (!KV_VALID(uses)) {
    SorryInvalidStruct(__FILE__, __LINE__);
    return KV_ERR_BOGUS_STRUCT;
  }
  // Command 42 is recorded and filled as a file, so the record never carries 42 as its kind.
  uint32_t kind = request->command == 42 ? UK_FILE : request->command;
  // What the old content owned goes with it: a filler of another kind
  // would take it for its own.
  if (uses->kind != kind) {
    UUFreeObject(uses);
    uses->paged = 0;
  }
  UUSetKind(document, kind);
  UUSetArgs(uses, request);
  if (IsPagedKind(kind)) {
    // Made before the filler runs, so that a page filler can already reach the history through
    // UUListPages.
    auto *pages = static_cast<ListPages *>(MemAlloc(sizeof(ListPages)));
    if (!pages) {
      SorryNoMemory(3110);
      UUSetArgs(uses, nullptr);
      return KV_ERR_MEM_FULL;
    }
    UUSetObject(uses, pages);
    uses->paged = 1;
  }
  UUFiller filler = UUGetFiller(kind);
  KVStatus status = filler ? filler(document) : KV_NOT_OK;
  // After the first fill the whole text is one page: a filler that wrote 4000 bytes and left a
  // 6-byte key gives count 1, length 4000 and keyLength 6. The extra slot behind the three pages,
  // which holds the continuation key, starts as a copy of that page.
  if (status == KV_OK && uses->paged) {
    ListPages *pages = UUListPages(document);
    pages->count = 1;
    pages->page[0].length = (int32_t)WjLength(document);
    pages->page[0].keyLength = uses->keyLength;
    memcpy(pages->page[0].key, uses->key, uses->keyLength);
    pages->page[UU_PAGES_MAX] = pages->page[0];
  }
  // The request belongs to the caller and is often a local variable, so the record must not point
  // to it after the return.
  if (KV_VALID(uses)) UUSetArgs(uses, nullptr);
  return status;
}

namespace {

// Appends until the text reaches the offset (or nothing more comes).
void AppendUntil(Wenjian *w, uint32_t offset) {
  // The test is <= so that the offset ends up inside the text: at offset 500 a text of 500 bytes
  // is still extended. The loop relies on each KV_OK append making the text longer.
  while (WjLength(w) <= offset && UUAppend(w) == KV_OK) {
  }
}

// Rebuilds from the page in view instead of from the start of the list. Pages above it are
// dropped, and the selection and top row are moved up by the bytes those pages held.
KVStatus RefillPaged(Wenjian *w, Uses *uses) {
  ListPages *pages = UUListPages(w);
  if (!pages || pages->count == 0) return KV_NOT_OK;
  uint32_t selStart = 0, selEnd = 0;
  WjGetSel(w, &selStart, &selEnd);
  int64_t top = LAGet(w, 0);
  if (top < 0) top = 0;
  // The page that holds the top row becomes the only page.
  uint32_t dropped = 0;
  int keep = 0;
  // With pages of 3000, 2800 and 3100 bytes and the top row at 4200, the first page fails the
  // test, dropped becomes 3000, and the second is kept because 4200 is below 5800. The last page
  // is not tested: it is taken when no earlier one matches.
  for (; keep < pages->count - 1; keep++) {
    if ((uint32_t)top < dropped + (uint32_t)pages->page[keep].length) break;
    dropped += (uint32_t)pages->page[keep].length;
  }
  // Copied out before the text is cleared and the page filler runs, as the history is rewritten
  // below.
  UUPageRecord start = pages->page[keep];
  WjClear(w);
  uses->complete = 0;
  memcpy(uses->key, start.key, start.keyLength);
  uses->keyLength = start.keyLength;
  // On an empty text this mode makes the page that begins at the Uses key, not the one after it.
  // That is why the text is cleared and the key set first.
  KVStatus status = UUFillListPage(w, UU_PAGE_NEXT, nullptr, 0);
  if (status != KV_OK) return status;
  pages->count = 1;
  pages->page[0].length = (int32_t)WjLength(w);
  pages->page[0].keyLength = uses->keyLength;
  memcpy(pages->page[0].key, uses->key, uses->keyLength);
  pages->page[UU_PAGES_MAX] = pages->page[0];
  // Offsets are unsigned, so one inside a dropped page is set to 0 instead of wrapping round. With
  // 3000 bytes dropped, 4200 becomes 1200 and 2500 becomes 0.
  auto back = [dropped](uint32_t at) { return at > dropped ? at - dropped : 0; };
  selStart = back(selStart);
  selEnd = back(selEnd);
  uint32_t newTop = back((uint32_t)top);
  // The selection may reach into pages below the one refilled, so these are fetched again before
  // it is set. If the list has become shorter, the offsets are cut to its new length.
  AppendUntil(w, std::max({selStart, selEnd, newTop}));
  uint32_t length = WjLength(w);
  WjSetSelLegal(w, std::min(selStart, length), std::min(selEnd, length));
  LAScrollTo(w, std::min(newTop, length), 0);
  return KV_OK;
}

}  // namespace

void UUSetRefillOps(const UURefillOps &ops) { refillOps = ops; }

// Turns the text back into the request that made it and runs UUFill again. Each refusal comes
// before WjClear, so a text that cannot be rebuilt keeps its content.
KVStatus UURefill(Wenjian *document) {
  Uses *uses = WjUses(document);
  if (!uses || !KV_VALID(uses)) return KV_ERR_PARAM;
  uint32_t kind = uses->kind;
  int dict = DictKindOfUse(kind);
  // A text from one of the dictionary kinds 0 to 2 is left alone when its recorded location is no
  // longer the one in use for that kind.
  if (uses->dbLoc && dict >= 0 && dict <= 2 && uses->dbLoc != CZYLocForKind(dict)) return KV_NOT_OK;
  if (uses->paged) return RefillPaged(document, uses);

  // The request is rebuilt from what the record and the title keep.
  char argument[600] = "";
  bool hasArgument = true;
  std::vector<std::string> more;  // kinds of several arguments
  switch (kind) {
    case UK_ZI_ENTRY: {
      int c = ZiKeyChar(uses->key, uses->keyLength);
      if (c < 0) return KV_NOT_OK;
      Utf8EncodeZ((uint32_t)c, argument);
      break;
    }
    case 3: case 4: case 9: case 49: case 50: {
      char key[sizeof argument];
      snprintf(argument, sizeof argument, "%s", DictTitleKey(document, (int)kind, key, sizeof key));
      break;
    }
    case 5: case 23: case 32:
      if (UUSerialFromKey(uses, argument, sizeof argument) != KV_OK) return KV_NOT_OK;
      break;
    case 6: case 21: case 22: case 41:
      // An English entry on show (its key a serial number) comes back as
      // that entry.
      if (kind == 6 && UUSerialFromKey(uses, argument, sizeof argument) == KV_OK) {
        // From here on the request is one of kind 32, so UUFill sees a change of kind and frees
        // what the record owned.
        kind = 32;
        break;
      }
      snprintf(argument, sizeof argument, "%s", WjTitle(document));
      break;
    case 10: hasArgument = false; break;
    case 17:
      if (!refillOps.pinyinListSyllable) return KV_NOT_OK;
      if (!refillOps.pinyinListSyllable(document, argument, sizeof argument) || !argument[0]) return KV_NOT_OK;
      break;
    case 37: case 38: {
      char band[UU_REFILL_ARG_MAX] = "", abbreviation[UU_REFILL_ARG_MAX] = "", dict[UU_REFILL_ARG_MAX] = "";
      int count = refillOps.syllableWindowArgs ? refillOps.syllableWindowArgs(document, band, abbreviation, dict) : 0;
      if (count == 0) return KV_NOT_OK;
      // The order is that of the arguments: band, abbreviation, dictionary. A count of 3 passes
      // all of them; any other count except 0 leaves the abbreviation out.
      more.push_back(band);
      if (count == 3) more.push_back(abbreviation);
      more.push_back(dict);
      hasArgument = false;
      break;
    }
    // These two option pages are redrawn by their own modules and return here, so the clearing and
    // the restoring of the view below do not apply to them.
    case 52:
      TransformMenuOptionsRedraw(document);
      return KV_OK;
    case 53:
      ToolbarOptionsRedraw(document);
      return KV_OK;
    default: return KV_NOT_OK;
  }
  // Selection and top row are read before WjClear, which empties the text they refer to.
  uint32_t selStart = 0, selEnd = 0;
  WjGetSel(document, &selStart, &selEnd);
  int64_t top = LAGet(document, 0);
  if (top < 0) top = 0;
  uses->dbLoc = nullptr;
  WjClear(document);
  uses->complete = 0;
  UUArgs request;
  UUArgsInit(&request, kind);
  if (hasArgument) UUArgsPush(&request, argument);
  for (const std::string &a : more) UUArgsPush(&request, a.c_str());
  KVStatus status = UUFill(document, &request);
  if (status != KV_OK) return status;
  // Other kinds may have grown by appending since they were opened, so they are extended until the
  // old offsets exist again. A character entry is not extended; its offsets are only limited, so a
  // selection end of 900 becomes 700 in a text of 700 bytes.
  if (kind != UK_ZI_ENTRY) AppendUntil(document, std::max({selStart, selEnd, (uint32_t)top}));
  uint32_t length = WjLength(document);
  WjSetSelLegal(document, std::min(selStart, length), std::min(selEnd, length));
  LAScrollTo(document, std::min((uint32_t)top, length), 0);
  return KV_OK;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_uucmd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/ch_fileutil.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_str.h"
#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "dict/ch_codetab.h"
#include "dict/ch_dict.h"
#include "dict/ch_keys.h"
#include "dict/ch_pinyin.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_clip.h"
#include "windows/ch_dialog.h"
#include "windows/ch_dictask.h"
#include "windows/ch_event.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_markel.h"
#include "windows/ch_qiang.h"
#include "windows/ch_show.h"
#include "windows/ch_stack.h"
#include "windows/ch_vindo.h"

namespace {

// Turns command lines and free text into program actions or newly opened sub-windows. UUDoCommand
// parses a line against the word table, confines any file argument, and then either runs an action
// or hands the request to UUOpenVindo. A line whose first word is no command goes to
// UUInterpretButtonText, which guesses a content kind from the characters. Tables indexed by kind
// or command number hold the fillers and actions that other modules register. A separate list
// marks the program's own pages, so that a document cannot pass for one of them.
struct CommandRow {
  const char *word;
  uint32_t number;
};

// Sorted by word; searched in order, ASCII case ignored, the first match wins.
constexpr CommandRow kCommands[] = {
    {"advopt", 84},     {"beep", 65},       {"bihua", 14},     {"bs", 25},        {"bz", 4},
    {"bzcdl", 43},      {"caise", 64},      {"cave", 55},      {"ci", 5},         {"cifreq", 10},
    {"ciser", 23},      {"colcol", 58},     {"copy", 46},      {"copyclose", 47}, {"diccfg", 83},
    {"dicopt", 69},     {"eng", 6},         {"engalpha", 13},  {"f", 1},          {"help", 66},
    {"helpadvopt", 76}, {"helphtml", 77},   {"impopt", 59},    {"kvx", 34},       {"noop", 42},
    {"pyci", 18},       {"pyzi", 17},       {"recave", 56},    {"search", 75},    {"searchdicts", 36},
    {"searchfiles", 7}, {"setfont", 78},    {"setfontcdl", 79}, {"setsound", 80}, {"settsg", 81},
    {"sim", 73},        {"sn", 57},         {"splash", 15},    {"stroke", 74},    {"study", 16},
    {"tbar", 53},       {"tbardef", 60},    {"tbaropt", 70},   {"text", 67},      {"txci", 21},
    {"tyci", 22},       {"unicode", 12},    {"unihanzip", 54}, {"weblinks", 85},  {"websearch", 82}, {"xdic", 44},
    {"xfall", 61},      {"xfdef", 63},      {"xfnone", 62},    {"xfopt", 71},     {"xforms", 52},
    {"yh", 32},         {"zc", 3},          {"zcend", 49},     {"zcpy", 50},      {"zcstart", 9},
    {"zi", 2},          {"zicu", 72},       {"zifreq", 11},    {"zilist", 29},
};

// Action numbers: everything else in the table opens a window.
bool IsAction(uint32_t number) {
  if (number == 15 || number == 34) return true;  // flashcard commands share kind numbers
  if (number == 52 || number == 53) return false;  // open their option pages as kinds
  if (number == UU_CMD_XDIC || number == UU_CMD_SETSOUND || number == UU_CMD_SETTSG) return false;
  if (number == UU_CMD_WEBLINKS) return true;
  // The range has window numbers inside it: copy (46) and advopt (84) are its ends and act, while
  // zcend (49) and zcpy (50) lie between them and open windows.
  return number >= 46 && number <= 84 && number != 49 && number != 50 && number != 51;
}

// Every parse overwrites this buffer, cutting it into words in place. The extra byte holds the
// closing zero when a text fills all UU_PARSE_MAX bytes.
char parseBuffer[UU_PARSE_MAX + 1];

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '|'; }

// Indexed by command number. A null entry leaves the command to the switch in RunAction or, for a
// window number, to UUOpenVindo.
UUActionFn actions[UU_KIND_LIMIT];

}  // namespace

const char *UUCommandName(int number) {
  for (const CommandRow &row : kCommands)
    if ((int)row.number == number) return row.word;
  return "?";
}

// The word need not end in a zero, since a caller may point into a longer line; the limit of 20
// leaves room for the zero in the copy. No row has number 0, so 0 clearly means an unknown word.
uint32_t UUCommandNumber(const char *word, size_t length) {
  if (!word || length == 0 || length > 20) return 0;
  char copy[24];
  memcpy(copy, word, length);
  copy[length] = 0;
  for (const CommandRow &row : kCommands)
    if (StrCaseCompare(copy, row.word) == 0) return row.number;
  return 0;
}

// A number that is missing from the table also counts as opening a window, unless IsAction claims
// it.
int UUCommandOpens(uint32_t number) { return number != 0 && !IsAction(number) ? 1 : 0; }

// With request->command 0 the first word is looked up as the command and stays 0 when unknown;
// with a command already set, the first word becomes an argument instead. For example, f "/a b/c"
// 1 gives command 1 with the arguments /a b/c and 1. Empty text leaves the request as it was, and
// arguments beyond UU_MAX_ARGS are dropped.
void UUParseCommand(UUArgs *request, const char *text) {
  if (!request || !text || !*text) return;
  while (IsSeparator(*text)) text++;
  // Declared outside the block because text may point into it until the copy to parseBuffer is
  // made.
  std::string bigChar;
  if (IsBigCharTag(text)) {
    size_t length = 0;
    const char *value = TagAttrValue(text, "zi", &length);
    if (value && length) {
      // Only the first character of the attribute is kept, and the smaller length stops the copy
      // at the attribute's end.
      bigChar.assign(value, std::min<size_t>(length, (size_t)Utf8CharLen(value)));
      text = bigChar.c_str();
    }
  }
  // Only the first line counts; whatever follows a line end is ignored.
  size_t n = 0;
  while (n < UU_PARSE_MAX && text[n] && text[n] != '\r' && text[n] != '\n') n++;
  memcpy(parseBuffer, text, n);
  parseBuffer[n] = 0;

  char *p = parseBuffer;
  char *word = p;
  while (*p && !IsSeparator(*p)) p++;
  if (request->command == 0) {
    request->command = UUCommandNumber(word, (size_t)(p - word));
  } else {
    if (*p) *p++ = 0;
    if (*word) UUArgsPush(request, word);
  }
  while (*p && request->argCount < UU_MAX_ARGS) {
    while (IsSeparator(*p)) *p++ = 0;
    if (!*p) break;
    char close = *p == '"' ? '"' : *p == '[' ? ']' : 0;
    char *start = p;
    if (close) {
      start = ++p;
      while (*p && *p != close) p++;
    } else {
      while (*p && !IsSeparator(*p)) p++;
    }
    // Remembered before the zero is written, because afterwards the end of the text and a cut
    // separator look the same. Without it, p++ could step past the terminator. An argument whose
    // closing sign is missing runs to the end of the text.
    bool end = !*p;
    *p = 0;
    // A bracketed or quoted argument is outside text escaped by its writer
    // (TagEscapeArgument).
    if (close) TagUnescapeArgument(start);
    UUArgsPush(request, start);
    if (end) break;
    p++;
  }
}

// ---- registration ----------------------------------------------------------------------------

namespace {
// These tables are indexed by kind, and an entry is null until its owner registers. The setters
// ignore a kind at or above UU_KIND_LIMIT, and the getters answer null for it.
UUFiller fillers[UU_KIND_LIMIT];
UUPageFiller pageFillers[UU_KIND_LIMIT];
UUListPosition listPositions[UU_KIND_LIMIT];
KVStatus (*continuations[UU_KIND_LIMIT])(Wenjian *);
}  // namespace

void UUSetFiller(uint32_t kind, UUFiller filler) {
  if (kind < UU_KIND_LIMIT) fillers[kind] = filler;
}
UUFiller UUGetFiller(uint32_t kind) { return kind < UU_KIND_LIMIT ? fillers[kind] : nullptr; }
void UUSetPageFiller(uint32_t kind, UUPageFiller filler, UUListPosition position) {
  if (kind >= UU_KIND_LIMIT) return;
  pageFillers[kind] = filler;
  listPositions[kind] = position;
}
UUPageFiller UUGetPageFiller(uint32_t kind) { return kind < UU_KIND_LIMIT ? pageFillers[kind] : nullptr; }
UUListPosition UUGetListPosition(uint32_t kind) { return kind < UU_KIND_LIMIT ? listPositions[kind] : nullptr; }
void UUSetContinuation(uint32_t kind, KVStatus (*more)(Wenjian *)) {
  if (kind < UU_KIND_LIMIT) continuations[kind] = more;
}
// Returns a function pointer: the registered continuation, which takes a Wenjian and gives a
// KVStatus, or null.
KVStatus (*UUGetContinuation(uint32_t kind))(Wenjian *) {
  return kind < UU_KIND_LIMIT ? continuations[kind] : nullptr;
}
void UUSetAction(uint32_t number, UUActionFn action) {
  if (number < UU_KIND_LIMIT) actions[number] = action;
}

// Clears the actions too, so commands fall back to the built-in cases of RunAction.
void UUClearFillersForTest() {
  for (uint32_t k = 0; k < UU_KIND_LIMIT; k++) {
    fillers[k] = nullptr;
    pageFillers[k] = nullptr;
    listPositions[k] = nullptr;
    continuations[k] = nullptr;
    actions[k] = nullptr;
  }
}

// ---- actions ---------------------------------------------------------------------------------

namespace {

// Only the first argument is copied, so a text with blanks must be quoted or bracketed: copy "a b"
// copies a b, while copy a b copies just a.
KVStatus CopyArgument(UUArgs *request) {
  if (request->argCount < 1) return KV_ERR_PARAM;
  const char *text = request->args[0];
  return ClipProgramSetText(text, strlen(text));
}

// A font file by path (already confined to the window's folder by
// UUDoCommand).
KVStatus SetFont(Wenjian *window, UUArgs *request) {
  if (!window || request->argCount < 2) return KV_ERR_PARAM;
  const char *name = request->args[0];
  int flag = atoi(request->args[1]) != 0;
  // ConfinePathArgument lets an empty name through unchanged, so it is refused here together with
  // relative names. This also guarantees that path.back() below has a character to read.
  if (name[0] != '/') return KV_ERR_PARAM;
  std::string path = name;
  // The longest path accepted is 511 bytes.
  if (path.size() >= 512) return KV_ERR_BUF_TOO_SMALL;
  if (path.back() == '/') return KV_ERR_PARAM;
  KVStatus status = FontUseFile(path.c_str(), flag);
  if (status == KV_OK) ShowFontsChanged();
  return status;
}

// A text the user typed, pasted or opened (not one of the program's own
// pages); a command without a window is the program's own.
bool UUCmdFromDocument(Wenjian *window) {
  if (!window) return false;
  uint32_t kind = UUGetKind(window);
  return kind == UK_NONE || kind == UK_FILE || kind == UK_FLASH_STACK;
}

// Commands that change the preferences (the fonts, the radicals' colours)
// act at once from the program's own pages; a document's button asks
// first, and changes nothing unless the user says so.
bool UUCmdMayChangePreferences(Wenjian *window, UUArgs *request) {
  const char *line1 = nullptr, *line2 = nullptr;
  switch (request->command) {
    case 78:
      line1 = "Let this document change the font preferences?";
      // UUDoCommand has already put the resolved path into the request, so the question shows the
      // file that would really be used.
      line2 = request->argCount >= 1 ? request->args[0] : "";
      break;
    case 79: line1 = "Let this document change the font preferences?"; break;
    case 64:
      line1 = "Let this document change the colours of the radicals?";
      break;
    default: return true;
  }
  if (!UUCmdFromDocument(window)) return true;
  return DialogAskOK2In(nullptr, line1, line2) == KV_OK;
}

// The question about preferences comes before the registered action, so registering one cannot
// skip it. A registered action takes precedence over the built-in case of the same number.
KVStatus RunAction(Wenjian *window, UUArgs *request) {
  uint32_t number = request->command;
  if (!UUCmdMayChangePreferences(window, request)) return KV_NOT_OK;
  if (actions[number]) return actions[number](window, request);
  switch (number) {
    case UU_CMD_BEEP: OsBeep(); return KV_OK;
    case UU_CMD_COPY: return CopyArgument(request);
    case UU_CMD_COPYCLOSE: {
      KVStatus status = CopyArgument(request);
      // A failed copy leaves the sub-window open, so its text is not lost from view.
      if (status != KV_OK) return status;
      if (Vindo *v = VVCurrent()) VVCloseAsking(v, 1, 0);
      return KV_OK;
    }
    case 57: DictAskSerialPrefix(); return KV_OK;
    case 59:
      if (!window) return KV_ERR_PARAM;
      // The page is recognised by the mark UUMarkPage gave it, not by its contents, so a document
      // that looks like the options page is still refused.
      if (!UUIsPage(window, UU_PAGE_OPTIONS_REPORT)) {
        static int stop = 0;
        ReportWarningText("Options are imported only from the options page;",
                          "a document cannot change the preferences.", &stop);
        return KV_NOT_OK;
      }
      ShowApplyOptions(window);
      // The option pages of xforms (52) and tbar (53) are refilled after the options are applied,
      // so that open ones show the new values.
      UURefreshKind(52);
      UURefreshKind(53);
      return KV_OK;
    case 78: return SetFont(window, request);
    case 79: {
      if (request->argCount < 2) return KV_ERR_PARAM;
      KVStatus status = FontUseBuiltin(atoi(request->args[0]) != 0, atoi(request->args[1]) != 0);
      if (status == KV_OK) ShowFontsChanged();
      return status;
    }
    case 82:
      if (request->argCount < 1) return KV_ERR_PARAM;
      return DictWebSearch((int)request->argCount, request->args);
    default: {
      // The owner of this action has not set it yet.
      char text[80];
      snprintf(text, sizeof text, "%s: not available", UUCommandName((int)number));
      // One flag serves all unavailable commands, not one for each.
      static int stop = 0;
      ReportWarning(text, &stop);
      return KV_NOT_OK;
    }
  }
}

// Null for a command without a window, and also when the text's sub-window is already gone, so
// that VVDisco is not asked about a closed one.
Disco *DiscoOfWindow(Wenjian *window) {
  Vindo *v = window ? WjVindo(window) : nullptr;
  return v && VVExists(v) ? VVDisco(v) : nullptr;
}

// Which argument of a command names a file or a folder; -1 for none.
int PathArgument(uint32_t command) {
  switch (command) {
    case UK_FILE:
    case 42:  // noop: filled as a file
    case 78:  // setfont
      return 0;
    case UU_CMD_XDIC: return 2;
    default: return -1;
  }
}

// The path a command's argument may lead to (see UUDoCommand), or false
// when it is refused.  `kept` holds the resolved path the request points to.
bool ConfinePathArgument(Wenjian *window, UUArgs *request, std::string *kept) {
  int at = PathArgument(request->command);
  // A missing argument is no reason to refuse here; the command itself decides what to do without
  // it.
  if (at < 0 || (uint64_t)at >= request->argCount) return true;
  const char *name = request->args[at];
  if (!*name) return true;
  // "Untitled" names no file: a new empty text.
  if ((request->command == UK_FILE || request->command == 42) && strcmp(name, "Untitled") == 0) return true;
  bool opensFile = request->command == UK_FILE || request->command == 42;
  std::string folder = UUDocumentFolder(window);
  if (folder.empty()) {
    if (name[0] != '/') {
      // The file filler looks a relative name up in the library only.
      if (opensFile) return true;
      static int stop = 0;
      ReportWarningText("A relative file name needs a text that shows a file; not used:", name, &stop);
      return false;
    }
    // The program's own pages (lists, results, dictionary pages) name the
    // files they found; a text the user typed or pasted asks first.
    // Without a window the command is the program's own.
    bool document = UUCmdFromDocument(window);
    // The name is made canonical before the question, so the user is asked about the same path
    // that then goes into the request.
    char real[KV_PATH_MAX];
    StrLCopy(real, name, sizeof real);
    KVCanonicalPath(real, sizeof real);
    if (document && !UUConfirmOutside(real)) return false;
    *kept = real;
  } else {
    char resolved[KV_PATH_MAX];
    KVStatus confined = KVConfinePath(folder.c_str(), name, resolved, sizeof resolved);
    // A path that cannot be resolved is refused outright. KV_NOT_OK stands for a path outside the
    // folder, which needs the user's consent.
    if (confined == KV_ERR_PARAM || !*resolved) return false;
    if (confined == KV_NOT_OK && !UUConfirmOutside(resolved)) return false;
    // A name the folder does not hold may still be a text of the library,
    // which the file filler looks for (never in the working folder).
    if (confined == KV_ERR_FNF && opensFile) return true;
    *kept = resolved;
  }
  // The request now points into the caller's string, which must stay alive and unchanged until the
  // command has run.
  request->args[at] = kept->c_str();
  return true;
}

}  // namespace

// The folder keeps its closing slash: /docs/a.txt gives /docs/. The result is empty for a text
// that is not a file or flashcard stack and for a file name that is not absolute, which
// ConfinePathArgument takes as having no folder to stay within.
std::string UUDocumentFolder(Wenjian *document) {
  uint32_t kind = document ? UUGetKind(document) : 0;
  const char *file = document && (kind == UK_FILE || kind == UK_FLASH_STACK) ? UUFileName(document) : nullptr;
  const char *slash = file && file[0] == '/' ? strrchr(file, '/') : nullptr;
  return slash ? std::string(file, static_cast<size_t>(slash - file) + 1) : std::string();
}

namespace {
// Marks are keyed by address, so they must go when the text is freed; otherwise a new text at the
// same address would inherit them. One text may carry marks of several kinds.
std::vector<std::pair<const Wenjian *, UUPageKind>> pages;
bool forgetting = false;
void ForgetPage(Wenjian *freed) {
  pages.erase(std::remove_if(pages.begin(), pages.end(), [freed](const auto &p) { return p.first == freed; }),
              pages.end());
}
}  // namespace

void UUPagesForgetFreed() {
  WjAddFreeListener(ForgetPage);
  forgetting = true;
}

void UUMarkPage(Wenjian *page, UUPageKind kind) {
  if (!page || UUIsPage(page, kind)) return;
  // The listener is in place before the first mark is stored, and the flag keeps later marks from
  // adding it again.
  if (!forgetting) UUPagesForgetFreed();
  pages.emplace_back(page, kind);
}

int UUIsPage(const Wenjian *text, UUPageKind kind) {
  return text && std::find(pages.begin(), pages.end(), std::make_pair(text, kind)) != pages.end();
}

// When several pages carry the kind, the one marked first is returned. The cast is sound because
// UUMarkPage took the pointer as non-const.
Wenjian *UUPageOfKind(UUPageKind kind) {
  for (const auto &p : pages)
    if (p.second == kind) return const_cast<Wenjian *>(p.first);
  return nullptr;
}

int UUConfirmOutside(const char *path) {
  return DialogAskOK2In(nullptr, "Open a file outside this document's folder?", path ? path : "") == KV_OK;
}

// Parses first, confines the path second and acts last, so neither an action nor a new window sees
// an unchecked file name. Null text gives KV_ERR_PARAM; blank text, a refused path and a quoted
// text give KV_NOT_OK. One leading exclamation mark is skipped.
KVStatus UUDoCommand(KivaroEvent *event, Wenjian *window, const char *text, int row, int triangle) {
  if (!text) return KV_ERR_PARAM;
  if (*text == '!') text++;
  UUArgs request;
  UUArgsInit(&request, 0);
  UUParseCommand(&request, text);
  request.event = event;
  if (request.command == 0) {
    const char *rest = text;
    while (IsSeparator(*rest)) rest++;
    if (!*rest) return KV_NOT_OK;
    if (*rest == '"') {
      DialogMessage("Triangles in quotes do nothing.");
      return KV_NOT_OK;
    }
    // The text itself is passed on, not parseBuffer, which the parse has already cut into words.
    return UUInterpretButtonText(event, DiscoOfWindow(window), row, text, -1, triangle);
  }
  // Must outlive the request's use below, since an argument may point into it.
  std::string confinedPath;
  if (!ConfinePathArgument(window, &request, &confinedPath)) return KV_NOT_OK;
  // Actions, and the window numbers whose owners act instead of opening.
  if (IsAction(request.command) || actions[request.command]) return RunAction(window, &request);
  KVStatus status = KV_NOT_OK;
  UUOpenVindo(DiscoOfWindow(window), row, &request, &status);
  return status;
}

// ---- free text -----------------------------------------------------------------------------------

namespace {

bool IsBopomofo(int c) { return c >= 0x3105 && c <= 0x312D; }
bool IsKana(int c) { return c >= 0x3040 && c <= 0x30FF; }

// The free text as it is interpreted: at most UU_INTERPRET_MAX bytes ending
// on a character boundary, cut at a triangle, without markup tags and
// variant marks.
std::string CleanFreeText(const char *text) {
  // Looking a little past the limit tells a longer text from one that just fits, without measuring
  // all of a huge text.
  size_t n = strnlen(text, UU_INTERPRET_MAX + 4);
  if (n > UU_INTERPRET_MAX) {
    // A three-byte character that starts one byte before the limit is dropped whole: the byte at
    // the limit is a continuation byte, so n steps back once to the first byte, which is then left
    // out.
    n = UU_INTERPRET_MAX;
    // Never keep the first bytes of a character cut by the limit.
    while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) n--;
  }
  std::string in(text, n), out;
  for (size_t i = 0; i < in.size();) {
    if (in[i] == '<') {
      size_t close = in.find('>', i);
      // An unclosed tag ends the text. With a closed one only the tag goes, so a<b>c becomes ac.
      if (close == std::string::npos) break;
      i = close + 1;
      continue;
    }
    int length = 0;
    int c = Utf8Decode(in.c_str() + i, &length);
    // A malformed byte still advances by one, or the loop would never end.
    if (length <= 0) length = 1;
    if (c == (int)UU_TRIANGLE) break;
    if (!(c >= 0xF0000 && c <= 0xFFFFD)) out.append(in, i, length);
    i += length;
  }
  return out;
}

// True for an empty string as well, so callers test for that separately.
bool AllDigits(const std::string &s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Every character a hanzi, ',', '…' or an ASCII letter, and one a hanzi.
bool IsMixedWord(const std::string &s) {
  bool hanzi = false;
  for (const char *p = s.c_str(); *p;) {
    int c = Utf8Next(&p);
    // Leaving here on malformed text also means that isalpha below gets only values from 0 to 127.
    if (c < 0) return false;
    if (UniIsHanzi(c))
      hanzi = true;
    else if (!(c == ',' || c == 0x2026 || (c < 128 && isalpha(c))))
      return false;
  }
  return hanzi;
}

// The open entry of the character, made current: true when there was one.
bool ShowOpenEntry(int character) {
  for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v)) {
    Wenjian *w = VVWenjian(v);
    Uses *uses = WjUses(w);
    if (!uses || uses->kind != UK_ZI_ENTRY || WjEditing(w, OPT_QUERY)) continue;
    bool same = ZiKeyChar(uses->key, uses->keyLength) == character;
    // An entry whose key does not match may still show the character, so the start of this
    // argument is compared too.
    if (!same && UUArg(uses, 1)) same = Utf8CharAt(UUArg(uses, 1)) == character;
    if (!same) continue;
    VVSetCurrent(v);
    VVMakeVisible(v);
    return true;
  }
  return false;
}

void RemoveBlanks(std::string *s) {
  std::string out;
  for (const char *p = s->c_str(); *p;) {
    const char *at = p;
    int c = Utf8Next(&p);
    if (c == '\t' || c == '\n' || c == ' ' || c == 0x3000) continue;
    // Copies the original bytes between the two read positions, so nothing is encoded anew.
    out.append(at, p - at);
  }
  *s = out;
}

}  // namespace

// Returns the kind to open, or 0 for nothing, and writes the cleaned text to out. It is not a pure
// query: it clears the pinyin preference once a kind was sought, and may bring an open entry to
// the front.
uint32_t UUInterpretKind(KivaroEvent *event, Disco *disco, int row, const char *text, int triangle, char *out,
                         size_t size) {
  if (out && size) *out = 0;
  if (!text) return 0;
  text = Utf8SkipSpaceZW(text);
  if (!*text) return 0;
  std::string s = CleanFreeText(text);
  if (s.empty() || AllDigits(s)) return 0;

  uint32_t kind = 0;
  int len = (int)s.size();
  // Pinyin is tried before the first character is looked at, because plain pinyin letters would
  // otherwise be taken for English. The looser middle test counts only while the pinyin preference
  // is set.
  if (PinyinIsLikelyWord(s.c_str(), len) || (UUPreferPinyin(OPT_QUERY) && PinyinIsPinyinText(s.c_str(), len)) ||
      PinyinHasMarkedSyllable(s.c_str(), len))
    kind = 8;
  if (!kind) {
    const char *p = s.c_str();
    int c = Utf8Next(&p);
    bool whole = *p == 0;
    if (c >= 0 && c < 128) {
      // Where the pinyin tests decline, a word such as T恤 gives 21 as free text but 6 at a
      // triangle; pure ASCII gives 6 either way.
      kind = triangle || !IsMixedWord(s) ? 6 : 21;
    } else if (UniIsHanzi(c)) {
      // Blanks are skipped before the second character is judged, so 你 好 counts as a word (21),
      // and RemoveBlanks later joins it when there is no triangle. A lone 好, or one followed by a
      // bracket, gives 2.
      const char *q = Utf8SkipSpace(p);
      int next = *q ? Utf8CharAt(q) : 0;
      if (UniIsHanzi(next) || (!triangle && (next == ',' || next == 0x2026 || (next > 0 && next < 128 && isalpha(next))))) {
        kind = 21;
      } else {
        // Holding Shift skips the search for an open entry, so a further window can be opened.
        // Otherwise the 0 keeps the caller from opening a second one.
        if (!(event && KEGetShift(event)) && ShowOpenEntry(c)) {
          // This return does not reach the common clearing below, so the preference is cleared
          // here.
          UUPreferPinyin(OPT_CLEAR);
          return 0;
        }
        kind = 2;
      }
    } else if (IsBopomofo(c) && whole) {
      kind = 19;
    } else if (IsKana(c) && whole) {
      kind = 45;
    } else if (c > 0 && CompatibleCharOf((uint32_t)c) != (uint32_t)c && CompatibleCharOf((uint32_t)c) != 0) {
      kind = 33;
    } else if (c > 0 && PinyinIsWordChar(c)) {
      kind = 6;
    }
  }
  UUPreferPinyin(OPT_CLEAR);
  if (!kind) return 0;
  // At a triangle only the first word is looked up: apple a fruit becomes apple. Without a blank
  // the whole text stays.
  if (kind == 6 && triangle) s = s.substr(0, s.find_first_of(" \t"));
  if (kind == 8) {
    PinyinCode codes[2];
    // Room for two codes is enough to tell one syllable from several: hao stays 8, ni hao becomes
    // 22.
    if (PinyinSplitSyllablesPlain(s.c_str(), codes, 2, nullptr) > 1) kind = 22;
  }
  // With no window given, a choosing row and the option flag set, the single-entry kinds are
  // exchanged for pyci (18) and engalpha (13).
  if (!disco && row == UU_ROW_CHOOSE && OptUsesFlag(OPT_QUERY)) {
    if (kind == 8 || kind == 22) kind = 18;
    if (kind == 6) kind = 13;
  }
  if (kind == 21 && !triangle) RemoveBlanks(&s);
  if (out && size) snprintf(out, size, "%s", s.c_str());
  return kind;
}

namespace {
// Null until a module registers its opener; free text then goes straight to UUInterpretKind.
KVStatus (*referenceOpener)(const char *text) = nullptr;
}  // namespace

void UUSetReferenceOpener(KVStatus (*open)(const char *text)) { referenceOpener = open; }

// Tries the literal !cave, then the reference opener, then UUInterpretKind, and stops at the first
// that takes the text. KV_NOT_OK may also mean that an entry already open was brought to the
// front.
KVStatus UUInterpretButtonText(KivaroEvent *event, Disco *disco, int row, const char *text, int pinyinTest,
                               int triangle) {
  (void)pinyinTest;  // every caller tries pinyin first
  if (text && strcmp(text, "!cave") == 0) {
    UUArgs request;
    UUArgsInit(&request, UU_CMD_CAVE);
    request.event = event;
    // Run without a window, so it counts as the program's own command.
    return RunAction(nullptr, &request);
  }
  // A Bible reference opens its verses and nothing else.
  if (text) {
    std::string clean = CleanFreeText(Utf8SkipSpaceZW(text));
    // Digits alone are not offered to the opener, just as UUInterpretKind turns them down.
    if (referenceOpener && !clean.empty() && !AllDigits(clean) &&
        referenceOpener(clean.c_str()) == KV_OK)
      return KV_OK;
  }
  // The cleaned text has at most UU_INTERPRET_MAX bytes and later steps only shorten it, so one
  // more byte for the zero is enough.
  char chosen[UU_INTERPRET_MAX + 1];
  uint32_t kind = UUInterpretKind(event, disco, row, text, triangle, chosen, sizeof chosen);
  if (!kind) return KV_NOT_OK;
  UUArgs request;
  UUArgsInit(&request, kind);
  UUArgsPush(&request, chosen);
  request.event = event;
  KVStatus status = KV_NOT_OK;
  UUOpenVindo(disco, row, &request, &status);
  return status;
}

KVStatus UUInterpretText(KivaroEvent *event, Disco *disco, int row, const char *text, int pinyinTest) {
  return UUInterpretButtonText(event, disco, row, text, pinyinTest, 0);
}

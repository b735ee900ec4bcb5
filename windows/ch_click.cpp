// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_click.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

#include "core/ch_fileutil.h"
#include "core/ch_opt.h"
#include "core/ch_str.h"
#include "core/ch_tag.h"
#include "core/ch_time.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "dict/ch_dict.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_editmode.h"
#include "windows/ch_la.h"
#include "windows/ch_markel.h"
#include "windows/ch_picture.h"
#include "windows/ch_show.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace {

constexpr size_t LINE_MAX_BYTES = 3000;
constexpr size_t CODE_MAX_BYTES = 2990;
constexpr size_t WEB_LINE_BYTES = 1224;
constexpr size_t WEB_TEXT_MAX = 1214;
constexpr size_t WEB_ADDRESS_MAX = 2999;
constexpr size_t TYPE_TO_FIND_MAX = 99;
// Passed on as the row when the offset lies outside the rows on display; ClickOnTag also compares
// with it, so that a clock tag starts the clocks only when its row is shown.
constexpr int ROW_NOT_SHOWN = -3;
const char *const CHARACTER_SERVICE_PATH = "/cgi-bin/wenti.cgi?wenti=";
constexpr uint32_t FIX_MARK = 0x25CE;
constexpr uint32_t TRIANGLE = 0xEFFF;

ClickHandOverRecorder recorder = nullptr;
// Starts with null members, and each use tests its member first, so a click that needs an
// operation not installed reaches the recorder and does nothing more.
ClickOps ops{};
// Holds only digits and lower-case ASCII letters, one byte a character. It lasts from one
// TypeToFind call to the next.
std::string typed;
// The OsClockMs time after which the next character starts a new key; 0 means that no key has been
// accepted yet.
uint64_t typedDeadline = 0;
// The selection start of the click being handled: the hidden-text switch
// rewrites its tag there.
uint32_t clickStartForHide = 0;

// Only reports to the recorder. The caller still makes the real call itself, so each hand-over is
// a pair of steps to be kept in agreement.
void HandOver(const char *what, const std::string &text) {
  if (recorder) recorder(what, text.c_str());
}

// Stops at a newline, at a negative result from WjGetc or after max bytes, and gives "" when the
// seek fails. It knows nothing of the selection's end, so callers that want only the selected text
// cut the result themselves.
std::string ReadAt(Wenjian *w, uint32_t position, size_t max) {
  std::string out;
  if (WjSeek(w, position) != KV_OK) return out;
  for (size_t i = 0; i < max; i++) {
    int c = WjGetc(w);
    if (c < 0 || c == '\n') break;
    out += (char)c;
  }
  return out;
}

bool StartsWithCode(const std::string &text, uint32_t code) {
  return !text.empty() && (uint32_t)Utf8CharAt(text.c_str()) == code;
}

// The display row showing the offset, or ROW_NOT_SHOWN.
int RowOf(Vindo *v, uint32_t offset) {
  int first = 0, last = 0;
  int rows = VVGetRows(v, &first, &last);
  // LARowOf counts from the first displayed row, so that row is added back: with first 2, a result
  // of 5 becomes row 7.
  int row = LARowOf(VVWenjian(v), offset, rows);
  return row < 0 ? ROW_NOT_SHOWN : first + row;
}

void Interpret(KivaroEvent *event, Disco *disco, int row, const std::string &text) {
  HandOver("UUInterpretText", text);
  UUInterpretText(event, disco, row, text.c_str(), -1);
}

// A qov tag's help attribute: the part after the last '#', cut at '[' or '/'.
void QovHelp(KivaroEvent *event, Disco *disco, int row, const std::string &value) {
  // For "guide#shu[2]" the part after '#' is "shu[2]", and the cut leaves "shu" to be interpreted.
  // A value without '#', or ending in it, does nothing.
  size_t hash = value.rfind('#');
  if (hash == std::string::npos || hash + 1 >= value.size()) return;
  std::string part = value.substr(hash + 1);
  size_t cut = part.find('[');
  // The '/' counts only when there is no '[' at all: "a/b[c" is cut to "a/b", not to "a".
  if (cut == std::string::npos) cut = part.find('/');
  if (cut != std::string::npos) part.resize(cut);
  if (part.empty()) return;
  if (part.find('.') != std::string::npos) {
    HandOver("OpenHelpFile", value);
    return;
  }
  Interpret(event, disco, row, part);
}

// A missing attribute and an empty one both give "", so callers that must tell them apart ask
// TagFindAttr first.
std::string AttrOf(const std::string &tag, const char *name) {
  size_t length = 0;
  const char *value = TagAttrValue(tag.c_str(), name, &length);
  return value ? std::string(value, length) : std::string();
}

bool IsTag(const std::string &text, const char *name) { return TagMatch(text.c_str(), name) > 0; }

// The text is taken by value because it is cut down to its first tag here; the caller's copy may
// run on past the tag to the end of the selection.
void ClickOnTag(KivaroEvent *event, Vindo *v, int row, std::string text) {
  Wenjian *w = VVWenjian(v);
  Disco *disco = VVDisco(v);
  // A ">" inside a quoted value (" <http://...>") does not end the tag.
  text.resize(TagLength(text.c_str()));
  if (IsTag(text, "a")) {
    HandOver("FollowLink", text);
    if (ops.followLink) ops.followLink(event, w, row, text.c_str());
    return;
  }
  if (IsBigCharTag(text.c_str())) {
    if (TagFindAttr(text.c_str(), "zi")) Interpret(event, disco, row, AttrOf(text, "zi"));
    return;
  }
  if (IsTag(text, "img")) {
    HandleClickOnPicture(event, disco, row, text.c_str());
    return;
  }
  if (IsTag(text, "clock")) {
    if (row != ROW_NOT_SHOWN) ClocksStart();
    return;
  }
  if (IsTag(text, "hide0") || IsTag(text, "hide1")) {
    // The digit of the tag name flips: the hidden text shows or hides.
    char digit = IsTag(text, "hide0") ? '1' : '0';
    // In "<hide0" the digit is the sixth byte, so a tag starting at 1200 has it at 1205. One byte
    // replaces one byte, which leaves the offsets of all later text as they were.
    uint32_t at = clickStartForHide + 5;
    if (WjSeek(w, at) == KV_OK && WjReplace(w, &digit, 1, 1) == KV_OK) {
      // Showing or hiding text marks the document as changed only while it is being edited;
      // otherwise a mere click would leave a read-only window with unsaved changes.
      if (WjEditing(w, OPT_QUERY)) WjModified(w, OPT_SET);
      ShowInvalidateW(w);
    }
    return;
  }
  if (!IsTag(text, "qov")) return;
  // The first attribute found in this order decides, whatever their order in the tag: a qov with
  // both cmd and value runs the command and ignores the value.
  if (TagFindAttr(text.c_str(), "cmd")) {
    std::string cmd = AttrOf(text, "cmd");
    HandOver("UUDoCommand", cmd);
    UUDoCommand(event, w, cmd.c_str(), row, 0);
  } else if (TagFindAttr(text.c_str(), "help")) {
    QovHelp(event, disco, row, AttrOf(text, "help"));
  } else if (TagFindAttr(text.c_str(), "href")) {
    HandOver("FollowLink", text);
    if (ops.followLink) ops.followLink(event, w, row, text.c_str());
  } else if (TagFindAttr(text.c_str(), "band")) {
    HandOver("BandLinkOpen", text);
    if (ops.bandLinkOpen) ops.bandLinkOpen(v, 0, text.c_str());
  } else if (TagFindAttr(text.c_str(), "gloss")) {
    HandOver("UUShowTagValue", text);
    UUShowTagValue(disco, row, text.c_str());
  } else if (AttrOf(text, "type") == "flashform") {
  } else if (TagFindAttr(text.c_str(), "value")) {
    Interpret(event, disco, row, AttrOf(text, "value"));
  }
}

// One group {characters|reading} or more: the characters are looked up.
void BraceChoice(KivaroEvent *event, int row, const std::string &text) {
  // The caller has checked that the text starts with '{'. Without a '|' inside the first group
  // there is no reading to strip, and the text is interpreted as it stands.
  size_t bar = text.find('|'), close = text.find('}');
  if (bar == std::string::npos || (close != std::string::npos && close < bar)) {
    Interpret(event, nullptr, row, text);
    return;
  }
  // Another '{' after the first '}' means several groups, which are joined into one text before
  // the look-up.
  if (close != std::string::npos && text.find('{', close) != std::string::npos) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
      size_t b = text.find('|', i), c = text.find('}', i);
      // A complete group adds what precedes its '|' and is skipped whole; other bytes are copied
      // one at a time, so each round moves forward. "{a|x}b{c|y}" gives "a", then "b", then "c":
      // "abc".
      if (text[i] == '{' && b != std::string::npos && c != std::string::npos && b < c) {
        out += text.substr(i + 1, b - i - 1);
        i = c + 1;
      } else {
        out += text[i++];
      }
    }
    Interpret(event, nullptr, row, out);
    return;
  }
  // A single group: in "{ab|x}" the bar is at 3, so two bytes from offset 1 give "ab". Text after
  // the group is dropped.
  std::string first = text.substr(1, bar - 1);
  HandOver("UUInterpretText", first);
  UUInterpretText(nullptr, nullptr, row, first.c_str(), -1);
}

}  // namespace

void ClickSetOps(const ClickOps &installed) { ops = installed; }

// KV_OK means that the text was dealt with as an address, even when opening was refused, so the
// caller must stop; KV_NOT_OK lets it try other readings. Schemes match in either letter case.
KVStatus ClickOpenWebAddress(const char *text) {
  static const char *const browser[] = {"http://", "https://", "ftp://", "mailto:"};
  for (const char *scheme : browser)
    if (strncasecmp(text, scheme, strlen(scheme)) == 0) {
      HandOver("OsOpenURL", text);
      OsOpenURL(text);
      return KV_OK;
    }
  if (strncasecmp(text, "file:", 5) == 0) {
    // The desktop may run what a file: address names: never hand it over.
    static int stop = 0;
    ReportWarning("A file: address in a text is not opened", &stop);
    return KV_OK;
  }
  return KV_NOT_OK;
}

void HandleClickOnCode(KivaroEvent *event, int pronounce) {
  Vindo *v = VVCurrent();
  Wenjian *w = v ? VVWenjian(v) : nullptr;
  if (!w) return;
  uint32_t start = 0, end = 0;
  if (WjGetSel(w, &start, &end) == 0) return;
  std::string text = ReadAt(w, start, LINE_MAX_BYTES);
  if (text.empty()) return;
  // Tested before the selection is collapsed below, so the fix command still finds the selection
  // that the click made.
  if (StartsWithCode(text, FIX_MARK)) {
    HandOver("DoFixCommand", text);
    if (ops.fixCommand) ops.fixCommand(w, text);
    return;
  }
  int row = RowOf(v, start);
  // From here on the selection is an empty one at its old end; the later steps rely on the start
  // and end saved above.
  WjSetSel(w, end, end);
  ShowInvalidateW(w);
  if (StartsWithCode(text, TRIANGLE)) {
    // The command is the rest of the line after the mark, even past the selection's end, because
    // the cut to the selection comes only afterwards.
    std::string command = text.substr((size_t)Utf8CharLen(text.c_str()));
    HandOver("UUDoCommand", command);
    UUDoCommand(event, w, command.c_str(), row, 1);
    return;
  }
  // ReadAt ran to the end of the line; this keeps the selected part. A line of 40 bytes with 12
  // selected leaves 12.
  text.resize(std::min<size_t>(std::min<size_t>(text.size(), end - start), CODE_MAX_BYTES));
  // Addresses come before the pronounce test, so clicking one opens it in either mode. Text
  // starting with a Chinese character cannot match a scheme and skips the comparison.
  if (!UniIsHanzi((uint32_t)Utf8CharAt(text.c_str())) && ClickOpenWebAddress(text.c_str()) == KV_OK)
    return;
  if (pronounce) {
    HandOver("PronounceStart", text);
    if (ops.pronounceStart) ops.pronounceStart(event, text.c_str());
    return;
  }
  if (text[0] == '<') {
    // ClickOnTag receives only the text, yet a hide tag has to be rewritten in the document, so
    // its position is left here first.
    clickStartForHide = start;
    ClickOnTag(event, v, row, text);
    return;
  }
  if (text[0] == '{' && OptRowFlag(OPT_QUERY)) {
    BraceChoice(event, row, text);
    return;
  }
  Interpret(event, VVDisco(v), row, text);
}

void HandleClickOnCodePlain(KivaroEvent *event) { HandleClickOnCode(event, 0); }

// Modes other than 0 and 4 ignore the click.
void HandleClickOnCodeByMode(KivaroEvent *event, int mode) {
  if (mode == 0) HandleClickOnCode(event, 0);
  else if (mode == 4) HandleClickOnCode(event, 1);
}

void HandleClickOnPicture(KivaroEvent *event, Disco *disco, int row, const char *tag) {
  std::string src = AttrOf(tag, "src");
  // Only a bare name of at most 512 bytes goes on: a dot, as in a file name with an extension,
  // ends the click without effect.
  if (src.empty() || src.size() > 512 || src.find('.') != std::string::npos) return;
  if (src == "kivaro") {
    HandOver("OpenOnlineGuide", tag);
    if (ops.openOnlineGuide) ops.openOnlineGuide();
    return;
  }
  HandOver("UUOpenArgs", tag);
  // A catalogue picture: its description.
  UUArgs request;
  UUArgsInit(&request, PICTURE_DESCRIPTION_KIND);
  UUArgsPush(&request, tag);
  request.event = event;
  UUOpenArgs(disco, row, &request);
}

// ---- the window description ------------------------------------------------------------------

namespace {

// A link whose attributes are quoted with the quote the values do not
// contain; "" when a value holds both (the line then goes without it).
std::string Link(const std::string &href, const std::string &gloss, const std::string &shown) {
  char quote = 0;
  // Both values share one quote character, so they are searched together. A path such as
  // "/docs/it's.txt" rules out the single quote and gets double quotes round href and gloss alike.
  std::string both = href + gloss;
  if (both.find('\'') == std::string::npos)
    quote = '\'';
  else if (both.find('"') == std::string::npos)
    quote = '"';
  if (!quote) return "";
  std::string q(1, quote);
  return "<a href=" + q + href + q + " gloss=" + q + gloss + q + "/>" + shown;
}

void Line(Wenjian *d, const std::string &text) {
  WjAppendStr(d, "\xE2\x80\xA2\xC2\xA0");
  WjAppendStr(d, text.c_str());
  WjAppendStr(d, "\n");
}

}  // namespace

void DescribeWindow(Wenjian *w) {
  if (!w) {
    Vindo *v = VVCurrent();
    w = v ? VVWenjian(v) : nullptr;
  }
  if (!w) return;
  // Everything about the window is read before the new window is made, and the path is copied into
  // a string, so the report cannot end up describing the new window.
  char title[101];
  int expanded = UUWindowTitle(w, title, sizeof title);
  uint32_t kind = UUGetKind(w);
  uint32_t size = WjSeekEndAll(w);
  int editing = WjEditing(w, OPT_QUERY), modified = WjIsModified(w);
  int canEdit = EditModeCanEnable(w, nullptr);
  const char *filePath = VVWindowFilePath(w);
  std::string path = filePath ? filePath : "";

  Wenjian *d = VVNewUntitledWindow();
  if (!d) return;
  WjSetTitle(d, "Window Description");
  WjAppendStr(d, "The selected window had the following properties:\n");
  char buffer[300];
  snprintf(buffer, sizeof buffer, "%s: \xE2\x80\x9C%s\xE2\x80\x9D", expanded ? "Expanded title" : "Title",
           title);
  Line(d, buffer);
  snprintf(buffer, sizeof buffer, "Usage number: %d", (int)kind);
  Line(d, buffer);
  const char *word = UUCommandName((int)kind);
  // A kind whose command name is missing or "?" gets no command line.
  if (word && strcmp(word, "?") != 0) Line(d, std::string("Usage command: ") + word);
  snprintf(buffer, sizeof buffer, "Size: %lu bytes", (unsigned long)size);
  Line(d, buffer);
  if (editing) {
    Line(d, "Editable: YES");
    Line(d, "Editing enabled: YES");
    Line(d, std::string("Unsaved changes: ") + (modified ? "YES" : "NO"));
  } else {
    // A window that can be neither edited nor made editable gets no lines on editing or unsaved
    // changes.
    Line(d, std::string("Editable: ") + (canEdit ? "YES" : "NO"));
    if (canEdit) {
      Line(d, "Editing enabled: NO");
      Line(d, std::string("Unsaved changes: ") + (modified ? "YES" : "NO"));
    }
  }
  if (kind == UK_FILE) {
    struct stat st;
    const char *name = KVPathLastComponent(path.c_str());
    // The empty path is tested first, so the name is compared only when there is a path to take it
    // from. Neither case gets a link, there being no file to reopen.
    if (path.empty() || strcmp(name, "Untitled") == 0) {
      Line(d, "File name: " + std::string(name ? name : ""));
    } else if (path[0] == '/' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      const char *reopen = "press to (re-)open";
      Line(d, "File name: " + Link(path, reopen, name));
      // The last dot counts: "a.tar.gz" reports "gz", while a name ending in a dot gets no
      // extension line.
      const char *dot = strrchr(name, '.');
      if (dot && dot[1]) Line(d, std::string("File Extension: ") + (dot + 1));
      Line(d, "Full path: " + Link(path, reopen, path));
      // The slash is kept: in "/docs/a.txt" the last one is at 5, so the first 6 bytes give
      // "/docs/". The folder is held to 511 bytes.
      std::string folder = path.substr(0, std::min<size_t>(path.rfind('/') + 1, 511));
      if (!folder.empty())
        Line(d, "Parent: " + Link(folder, "press to show parent in Finder", folder));
    }
  } else if (kind == 2) {
    Line(d, "Type: Kivaro Z\xC3\xAC" "di\xC7\x8En (\xE5\xAD\x97\xE5\x85\xB8) \xE2\x80\x98"
            "Chinese character dictionary\xE2\x80\x99 database window.");
  } else if (kind == 5) {
    Line(d, "Type: Kivaro C\xC3\xAD" "di\xC7\x8En (\xE8\xAF\x8D\xE5\x85\xB8) \xE2\x80\x98"
            "Chinese word dictionary\xE2\x80\x99 database window.");
  } else if (kind == 6) {
    Line(d, "Type: Kivaro Y\xC4\xABng-H\xC3\xA0n (\xE8\x8B\xB1\xE6\xB1\x89) \xE2\x80\x98"
            "English-Chinese word dictionary\xE2\x80\x99 database window.");
  } else if (UUKindIsList(kind)) {
    Line(d, "Type: Kivaro Bi\xC7\x8Eoli\xC3\xA8 (\xE8\xA1\xA8\xE5\x88\x97) \xE2\x80\x98List\xE2\x80\x99 "
            "database/generated window.");
  }
  WjSetSel(d, 0, 0);
  ShowInvalidateW(d);
}

// ---- web look-up -----------------------------------------------------------------------------------

// The setting lives with the dictionaries, whose pages link to it.
KVStatus WebLookUpSetCharacterHost(const char *host) { return DictWebLinksSetHost(host); }

const char *WebLookUpCharacterHost() { return DictWebLinksHost(); }

void WebLookUp(int menuCommand) {
  Vindo *v = VVCurrent();
  Wenjian *w = v ? VVWenjian(v) : nullptr;
  if (!w) return;
  uint32_t start = 0, end = 0;
  if (WjGetSel(w, &start, &end) == 0) return;
  std::string text = ReadAt(w, start, WEB_LINE_BYTES);
  // The selection is collapsed before the address is known, so this happens even when no service
  // is set and nothing opens.
  WjSetSel(w, end, end);
  ShowInvalidateW(w);
  text.resize(std::min<size_t>(std::min<size_t>(text.size(), end - start), WEB_TEXT_MAX));
  std::string address;
  if (menuCommand == 126) {
    const char *search = DictWebSearchAddressOf(0);
    if (!search) return;
    address = search;
  } else {
    const char *host = DictWebLinksHost();
    if (!host) {
      static int stop = 0;
      ReportWarningText("No character-information web service is set.",
                        "Options \xE2\x96\xB8 Advanced Options... sets the \xE2\x80\x9CKivaro Web Links\xE2\x80\x9D address.",
                        &stop);
      return;
    }
    // Host and path are joined as they are; the path brings its own leading slash.
    address = std::string(host) + CHARACTER_SERVICE_PATH;
  }
  address += UrlEscaped(text.c_str());
  // The limit on the text alone is not enough: percent-escaping can turn one byte into three, so
  // 1214 bytes may become 3642.
  if (address.size() > WEB_ADDRESS_MAX) address.resize(WEB_ADDRESS_MAX);
  OsOpenURL(address.c_str());
}

// ---- type-to-find ----------------------------------------------------------------------------------

KVStatus TypeToFind(Wenjian *w, uint32_t c) {
  // KV_NOT_OK leaves the key to the caller, here and for characters that are not used below.
  if (!w || !UUIsPagedList(w)) return KV_NOT_OK;
  if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
  if (c == 8 || c == 127) {
    // With nothing typed the key is still consumed, but the list stays where it is and the
    // deadline is not renewed.
    if (typed.empty()) return KV_OK;
    typed.pop_back();
    // Removing the last character restarts the list without a key; otherwise the shorter key is
    // looked up again.
    if (typed.empty()) {
      HandOver("UUStartPagedList", "");
      UUStartPagedList(w, 3, nullptr, 0);
      ShowInvalidateW(w);
    } else {
      HandOver("UUStartPagedList", typed);
      UUStartPagedList(w, UU_PAGE_AT_KEY_OR_FRACTION, typed.c_str(), 0);
    }
  } else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) {
    uint64_t now = OsClockMs();
    // A pause past the deadline starts a new key, and so does a full one: after 99 characters the
    // next stands alone. Deleting above does not look at the deadline.
    if (typedDeadline == 0 || now > typedDeadline || typed.size() >= TYPE_TO_FIND_MAX)
      typed.clear();
    typed += (char)c;
    HandOver("UUStartPagedList", typed);
    UUStartPagedList(w, UU_PAGE_AT_KEY_OR_FRACTION, typed.c_str(), 0);
  } else {
    return KV_NOT_OK;
  }
  // The clock is read again after the list has been restarted, so time spent on that does not
  // shorten the user's time for the next key.
  typedDeadline = OsClockMs() + TYPE_TO_FIND_MS;
  return KV_OK;
}

void ClickSetHandOverRecorderForTest(ClickHandOverRecorder r) { recorder = r; }

// The installed operations stay in place; a test that changed them has to set them back itself
// through ClickSetOps.
void ClickResetForTest() {
  recorder = nullptr;
  DictWebLinksSetHost(nullptr);
  typed.clear();
  typedDeadline = 0;
}

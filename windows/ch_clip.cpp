// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_clip.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "dict/ch_codetab.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_undo.h"
#include "textmodel/ch_w.h"
#include "windows/ch_la.h"
#include "windows/ch_show.h"
#include "windows/ch_vindo.h"

namespace {

constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;
constexpr size_t TAG_MAX = 2047;           // a longer tag-like code is copied as text
constexpr int CHANGE_TEST_NO_MEMORY = 2000;
constexpr uint32_t CHANGE_TEST_BYTES = 999;  // bytes compared by the change test

Twxt *clip = nullptr;
Wenjian *clipWindow = nullptr;
ClipOps ops{};
uint64_t clipChangesSeen = 0;
uint64_t clipRefusedBytes = 0;  // the largest piece of a clipboard refused for want of room
int optClipboardRTF = 0;
int optReplaceNonchars = 1;

void AppendUtf8(std::string &out, uint32_t c) {
  char buffer[4];
  out.append(buffer, static_cast<size_t>(Utf8Encode(c, buffer)));
}

bool IsNoncharacter(uint32_t c) {
  return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// n bytes of the text from position; empty when they cannot be read.
std::string ReadRange(Twxt *t, uint32_t position, uint32_t n) {
  std::string out;
  if (TwxtSeek(t, position) != KV_OK) return out;
  // Read straight into the string in one read: a long read goes to the
  // store's file in large pieces, not a block at a time.
  uint32_t length = TwxtLength(t);
  n = std::min(n, length > position ? length - position : 0);
  out.resize((size_t)n + 1);
  out.resize(TwxtCopyOut(t, out.data(), n, out.size()));
  return out;
}

std::string ClipString() {
  Twxt *c = ClipTwxt();
  return c ? ReadRange(c, 0, TwxtLength(c)) : std::string();
}

// The name of a tag-like code at s[at] ('<'), or "" when the '<' is text:
// the next byte is ASCII and not one of "-.0123456789", and the name (a
// leading '/' allowed) ends at a space or at ASCII punctuation other than
// "-.:_".
std::string TagLikeName(const std::string &s, size_t at) {
  if (at + 1 >= s.size()) return "";
  unsigned char next = (unsigned char)s[at + 1];
  if (next > 126 || next == 0 || strchr("-.0123456789", next)) return "";
  size_t i = at + 1;
  if (s[i] == '/') i++;
  size_t start = i;
  while (i < s.size()) {
    unsigned char c = (unsigned char)s[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') break;
    if (c < 128 && ispunct(c) && !strchr("-.:_", c)) break;
    i++;
  }
  return s.substr(start, i - start);
}

// The selection with tag-like codes dropped as the flags say.
std::string FilterCodes(const std::string &s, int keepQov, int keepOther, bool *dropped) {
  std::string out;
  out.reserve(s.size());
  *dropped = false;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '<') {
      size_t next = s.find('<', i);
      if (next == std::string::npos) next = s.size();
      out.append(s, i, next - i);
      i = next;
      continue;
    }
    std::string name = TagLikeName(s, i);
    size_t close = name.empty() ? std::string::npos : s.find('>', i);
    if (close == std::string::npos || close - i + 1 > TAG_MAX) {
      out += s[i++];
      continue;
    }
    std::string tag = s.substr(i, close - i + 1);
    bool qov = strcasecmp(name.c_str(), "qov") == 0;
    if ((qov && keepQov) || (!qov && keepOther)) {
      out += tag;
    } else {
      *dropped = true;
      size_t length = 0;
      const char *value = qov ? TagAttrValue(tag.c_str(), "value", &length) : nullptr;
      if (value) out.append(value, length);
    }
    i = close + 1;
  }
  return out;
}

void WarnCodesRemoved() {
  if (!OptWarnCodesRemoved(OPT_QUERY)) return;
  static int stop = 0;
  ReportWarningText("Codes in <angle brackets> were removed in the copy. You can",
                    "copy with codes by choosing Reveal Codes before copying.", &stop);
}

// The old clipboard goes into the undo's saved text and the clipboard is
// emptied: undoing a copy or cut gives it back.
KVStatus SaveClipboardForUndo() {
  Twxt *c = ClipTwxt();
  if (!c) return KV_NOT_OK;
  if (UndoSave(c, 0, 0, TwxtLength(c)) != KV_OK) return KV_NOT_OK;
  TwxtWipe(c);
  return KV_OK;
}

KVStatus InsertAt(Twxt *t, uint32_t position, const std::string &bytes) {
  if (TwxtSeek(t, position) != KV_OK) return KV_NOT_OK;
  return bytes.empty() ? KV_OK : TwxtInsert(t, bytes.data(), (uint32_t)bytes.size());
}

KVStatus DeleteAt(Twxt *t, uint32_t position, uint32_t n) {
  if (n == 0) return KV_OK;
  if (TwxtSeek(t, position) != KV_OK) return KV_NOT_OK;
  return TwxtDelete(t, n);
}

// ---- RTF ---------------------------------------------------------------------------------
enum { RTF_BOLD = 1, RTF_ITALIC = 2, RTF_UNDERLINE = 4, RTF_SUPER = 8 };
constexpr int RTF_FONTS = 20;
constexpr size_t RTF_PENDING_MAX = 4;

// Decodes the pending bytes of a \'hh run in the font's charset: the code
// point and the bytes it used, 0 used while a two-byte character is still
// incomplete.  The one-byte charsets read as the document codec reads them,
// except that Windows-1252's unassigned bytes (which the codec keeps as C1
// controls) and any byte that does not decode come as U+FFFD: a control
// character has no place in pasted text.
long RtfDecode(int charset, const unsigned char *bytes, size_t n, int *used) {
  *used = 1;
  unsigned char b = bytes[0];
  if ((charset == RTF_CHARSET_BIG5 || charset == RTF_CHARSET_GB) && b >= 0x80 && n < 2) {
    *used = 0;
    return 0;
  }
  int length = 0;
  long c = ops.decodeChar ? ops.decodeChar(bytes, n, &length, static_cast<RtfCharset>(charset)) : -1;
  *used = length > 0 ? length : 1;
  if (c < 0 || (c >= 0x80 && c <= 0x9F)) return (long)REPLACEMENT_CHARACTER;
  return c;
}

struct RtfState {
  const char *p;
  const char *end;
  std::string out;
  int written = 0;                 // the style the output is in
  int charsets[RTF_FONTS] = {};    // by font number
  unsigned char pending[RTF_PENDING_MAX];
  size_t pendingCount = 0;
  uint32_t highSurrogate = 0;
  bool warnedDepth = false;
};

void EmitStyles(RtfState &s, int style) {
  int was = s.written & ~RTF_SUPER, now = style & ~RTF_SUPER;
  if (was == now) return;
  if (was & RTF_UNDERLINE) s.out += "</u>";
  if (was & RTF_ITALIC) s.out += "</i>";
  if (was & RTF_BOLD) s.out += "</b>";
  if (now & RTF_BOLD) s.out += "<b>";
  if (now & RTF_ITALIC) s.out += "<i>";
  if (now & RTF_UNDERLINE) s.out += "<u>";
  s.written = style;
}

// Superscript digits for text written in superscript.
uint32_t SuperDigit(uint32_t c) {
  static const uint32_t digits[10] = {0x2070, 0x00B9, 0x00B2, 0x00B3, 0x2074,
                                      0x2075, 0x2076, 0x2077, 0x2078, 0x2079};
  return c >= '0' && c <= '9' ? digits[c - '0'] : c;
}

struct RtfGroup {
  int style;
  int font;
  int skip;       // characters skipped after \u
  bool output;    // false inside a destination
};

void Emit(RtfState &s, const RtfGroup &g, uint32_t c) {
  if (!g.output) return;
  EmitStyles(s, g.style);
  AppendUtf8(s.out, (g.style & RTF_SUPER) ? SuperDigit(c) : c);
}

void FlushPending(RtfState &s, const RtfGroup &g) {
  while (s.pendingCount > 0) {
    int used = 0;
    long c = RtfDecode(s.charsets[g.font], s.pending, s.pendingCount, &used);
    if (used == 0) {
      if (s.pendingCount < RTF_PENDING_MAX) return;  // waits for the second byte
      used = 1;
      c = REPLACEMENT_CHARACTER;
    }
    Emit(s, g, (uint32_t)c);
    memmove(s.pending, s.pending + used, s.pendingCount - (size_t)used);
    s.pendingCount -= (size_t)used;
  }
}

bool EndsWithTwoNewlines(const std::string &out) {
  return out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void ParseGroup(RtfState &s, RtfGroup g, int depth);

// One control word after the backslash; *skipLeft counts characters still
// to skip after \u.
void ControlWord(RtfState &s, RtfGroup &g, int *skipLeft, bool tracked) {
  std::string word;
  while (s.p < s.end && ((*s.p >= 'a' && *s.p <= 'z') || (*s.p >= 'A' && *s.p <= 'Z')))
    word += *s.p++;
  bool hasNumber = false;
  long number = 0;
  bool negative = false;
  if (s.p < s.end && *s.p == '-') {
    negative = true;
    s.p++;
  }
  while (s.p < s.end && *s.p >= '0' && *s.p <= '9') {
    hasNumber = true;
    if (number < 1000000) number = number * 10 + (*s.p - '0');
    s.p++;
  }
  if (negative) number = -number;
  if (s.p < s.end && (*s.p == ' ' || *s.p == '\n')) s.p++;

  if (word == "u" && hasNumber) {
    FlushPending(s, g);
    uint32_t unit = (uint32_t)(number < 0 ? number + 65536 : number) & 0xFFFF;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      s.highSurrogate = unit;
    } else {
      uint32_t c = unit;
      if (unit >= 0xDC00 && unit <= 0xDFFF)
        c = s.highSurrogate ? 0x10000 + ((s.highSurrogate - 0xD800) << 10) + (unit - 0xDC00)
                            : REPLACEMENT_CHARACTER;
      s.highSurrogate = 0;
      if (c == 0x2028 || c == 0x2029) c = '\n';
      Emit(s, g, c);
    }
    *skipLeft = g.skip;
    return;
  }
  if (word == "uc" && hasNumber) {
    g.skip = number < 0 ? 0 : (int)number;
    return;
  }
  if (word == "par" || word == "row" || word == "cell") {
    FlushPending(s, g);
    if (!g.output) return;
    EmitStyles(s, 0);
    if (word == "par") {
      if (!EndsWithTwoNewlines(s.out)) s.out += "\n\n";
    } else {
      s.out += word == "row" ? '\n' : '\t';
    }
    return;
  }
  if (word == "f" || word == "af") {
    if (hasNumber) g.font = (int)((number % RTF_FONTS + RTF_FONTS) % RTF_FONTS);
    return;
  }
  if (word == "fcharset") {
    s.charsets[g.font] = number == 77    ? RTF_CHARSET_MAC
                         : number == 136 ? RTF_CHARSET_BIG5
                         : number == 134 ? RTF_CHARSET_GB
                                         : RTF_CHARSET_LATIN1;
    return;
  }
  static const char *const destinations[] = {"footnote", "header",     "footer",   "pict",
                                             "info",     "fonttbl",    "stylesheet", "colortbl"};
  for (const char *d : destinations)
    if (word == d) {
      g.output = false;
      return;
    }
  // Past the tracked depth the text keeps the style of the deepest group
  // tracked: there is no frame to restore a change from.
  if (!tracked) return;
  bool off = hasNumber && number == 0;
  if (word == "b") g.style = off ? g.style & ~RTF_BOLD : g.style | RTF_BOLD;
  else if (word == "i") g.style = off ? g.style & ~RTF_ITALIC : g.style | RTF_ITALIC;
  else if (word == "ul") g.style = off ? g.style & ~RTF_UNDERLINE : g.style | RTF_UNDERLINE;
  else if (word == "ulnone") g.style &= ~RTF_UNDERLINE;
  else if (word == "pard") g.style = 0;
  else if (word == "super") g.style |= RTF_SUPER;
  else if (word == "nosupersub") g.style &= ~RTF_SUPER;
}

// Reads one group (after its '{') up to its '}'.  Groups beyond
// RTF_MAX_DEPTH are counted in this frame instead of recursing.
void ParseGroup(RtfState &s, RtfGroup g, int depth) {
  int skipLeft = 0;
  int untracked = 0;
  while (s.p < s.end && *s.p) {
    char c = *s.p++;
    if (c == '{') {
      if (depth + 1 < RTF_MAX_DEPTH && untracked == 0) {
        ParseGroup(s, g, depth + 1);
      } else {
        if (!s.warnedDepth) {
          s.warnedDepth = true;
          static int stop = 0;
          ReportWarning("RTF groups nested too deeply: their styles are not followed", &stop);
        }
        untracked++;
      }
      continue;
    }
    if (c == '}') {
      if (untracked > 0) {
        untracked--;
        continue;
      }
      FlushPending(s, g);
      return;
    }
    if (c == '\r' || c == '\n') continue;
    if (c == '\\') {
      if (s.p >= s.end) break;
      char n = *s.p;
      if (n == '\\' || n == '{' || n == '}' || n == '\n') {
        s.p++;
        if (skipLeft > 0) {
          skipLeft--;
          continue;
        }
        FlushPending(s, g);
        Emit(s, g, (uint32_t)(unsigned char)n);
        continue;
      }
      if (n == '\'') {
        s.p++;
        int hi = s.p < s.end ? HexValue(s.p[0]) : -1;
        int lo = s.p + 1 < s.end ? HexValue(s.p[1]) : -1;
        if (hi < 0 || lo < 0) continue;
        s.p += 2;
        if (skipLeft > 0) {
          skipLeft--;
          continue;
        }
        s.pending[s.pendingCount++] = (unsigned char)(hi * 16 + lo);
        FlushPending(s, g);
        continue;
      }
      if (n == '*') {
        s.p++;
        g.output = false;
        continue;
      }
      if ((n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z')) {
        ControlWord(s, g, &skipLeft, untracked == 0);
        continue;
      }
      s.p++;  // another control symbol: ignored
      continue;
    }
    if (skipLeft > 0) {
      skipLeft--;
      continue;
    }
    FlushPending(s, g);
    s.p--;
    // The decoder reads up to four bytes: near the end it gets a padded copy.
    char window[5] = {};
    memcpy(window, s.p, std::min<size_t>(4, (size_t)(s.end - s.p)));
    int len = 0;
    int cp = Utf8Decode(window, &len);
    s.p += len > 0 ? len : 1;
    Emit(s, g, cp > 0 ? (uint32_t)cp : REPLACEMENT_CHARACTER);
  }
  FlushPending(s, g);
}

// ---- the Clipboard window ------------------------------------------------------------------
bool ClipWindowShown() {
  if (!clipWindow) return false;
  for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v))
    if (VVWenjian(v) == clipWindow) return true;
  return false;
}

// The change test: the clipboard refilled from the system clipboard
// differs from before in its length or in its first 1000 bytes.
bool SystemClipboardChanged() {
  std::string before = ClipString();
  ClipFromOS();
  std::string after = ClipString();
  if (after.empty()) return false;
  if (after.size() != before.size()) return true;
  size_t n = std::min<size_t>(after.size(), CHANGE_TEST_BYTES + 1);
  return memcmp(after.data(), before.data(), n) != 0;
}

}  // namespace

// ---- the clipboard text --------------------------------------------------------------------

int OptClipboardRTF(int op) { return OptFlagOp(&optClipboardRTF, op); }
int OptReplaceNonchars(int op) { return OptFlagOp(&optReplaceNonchars, op); }

Twxt *ClipTwxt() {
  if (!clip) clip = TwxtNew();
  return clip;
}

char *ClipProgramText(size_t *length, int callSite) {
  if (length) *length = 0;
  Twxt *c = ClipTwxt();
  uint32_t n = c ? TwxtLength(c) : 0;
  if (n == 0 || TwxtSeek(c, 0) != KV_OK) return nullptr;
  // Read straight into the answer (a big clipboard is not copied twice).
  char *copy = static_cast<char *>(MemAlloc((size_t)n + 1));
  if (!copy) {
    SorryNoMemory(callSite);
    return nullptr;
  }
  uint32_t got = TwxtCopyOut(c, copy, n, (size_t)n + 1);
  if (got == 0) {
    MemFree(copy);
    return nullptr;
  }
  if (length) *length = got;
  return copy;
}

KVStatus ClipProgramSetText(const char *bytes, size_t length) {
  Twxt *c = ClipTwxt();
  if (!c) return KV_NOT_OK;
  clipRefusedBytes = 0;
  TwxtWipe(c);
  TwxtSetSel(c, 0, 0);
  return ClipProgramAppend(bytes, length);
}

KVStatus ClipProgramAppend(const char *bytes, size_t length) {
  if (length == 0) return KV_OK;
  if (!bytes) return KV_ERR_PARAM;
  Twxt *c = ClipTwxt();
  if (!c) return KV_NOT_OK;
  if (length > UINT32_MAX - TwxtLength(c)) return KV_ERR_PARAM;
  // A clipboard the block file's folder has no room for is not taken (the
  // system's clipboard keeps it); a paste says so.
  if (!BlwckRoomToGrow(length, nullptr)) {
    clipRefusedBytes = std::max<uint64_t>(clipRefusedBytes, length);
    return KV_ERR_DISK_FULL;
  }
  return TwxtAppend(c, bytes, (uint32_t)length);
}

void ClipPutUtf16(const uint16_t *units, size_t count) {
  if (!units) return;
  std::string out;
  for (size_t i = 0; i < count && units[i] != 0; i++) {
    uint32_t c = units[i];
    if (c >= 0xDC00 && c <= 0xDFFF) {
      c = REPLACEMENT_CHARACTER;
    } else if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
        i++;
      } else {
        c = REPLACEMENT_CHARACTER;
      }
    }
    // Text from Windows-style programs ends lines with CR LF: one line end.
    if (c == '\r' && i + 1 < count && units[i + 1] == '\n') i++;
    if (c == '\r' || c == 0x2028 || c == 0x2029) c = '\n';
    if (IsNoncharacter(c) && OptReplaceNonchars(OPT_QUERY)) c = REPLACEMENT_CHARACTER;
    AppendUtf8(out, c);
  }
  ClipProgramAppend(out.data(), out.size());
}

KVStatus ClipImportRtf(const char *rtf, size_t length) {
  if (!rtf) return KV_ERR_PARAM;
  RtfState s;
  s.p = rtf;
  s.end = rtf + length;
  RtfGroup g = {0, 0, 1, true};
  // The text is one group; what stands after its end is read the same way.
  while (s.p < s.end && *s.p) {
    if (*s.p == '{') {
      s.p++;
      ParseGroup(s, g, 0);
    } else {
      ParseGroup(s, g, 0);
    }
  }
  if (s.out.size() > 2 && EndsWithTwoNewlines(s.out)) s.out.resize(s.out.size() - 2);
  EmitStyles(s, 0);
  return ClipProgramAppend(s.out.data(), s.out.size());
}

int ClipHasText() {
  Twxt *c = ClipTwxt();
  if (!c) return 0;
  if (TwxtLength(c) == 0) ClipFromOS();
  // A clipboard refused for want of room is still there to paste: Paste
  // says why it cannot.
  return TwxtLength(c) > 0 || clipRefusedBytes > 0;
}

uint32_t ClipLength() {
  ClipFromOS();
  Twxt *c = ClipTwxt();
  return c ? TwxtLength(c) : 0;
}

// ---- copy, cut, paste ------------------------------------------------------------------------

// Copy and cut move the old clipboard into the undo's text and take the
// selection: refused before anything moves when the block file's folder
// cannot hold both.
bool ClipRoomToTake(uint32_t selected, const char *doing) {
  Twxt *c = ClipTwxt();
  return BlwckRoomToGrow(static_cast<uint64_t>(selected) + (c ? TwxtLength(c) : 0), doing);
}

KVStatus ClipCopy(Twxt *text, int keepQov, int keepOther) {
  uint32_t start = 0, end = 0;
  if (!text || TwxtGetSel(text, &start, &end) == 0) return KV_NOT_OK;
  if (!ClipRoomToTake(end - start, "copy it")) return KV_ERR_DISK_FULL;
  if (SaveClipboardForUndo() != KV_OK) return KV_NOT_OK;
  std::string selected = ReadRange(text, start, end - start);
  if (!(keepQov && keepOther) && selected.find('<') != std::string::npos) {
    bool dropped = false;
    selected = FilterCodes(selected, keepQov, keepOther, &dropped);
    if (dropped) WarnCodesRemoved();
  }
  ClipProgramAppend(selected.data(), selected.size());
  UndoSetKind(UNDO_COPY_PLAIN + (keepOther ? 1 : 0) + (keepQov ? 2 : 0), text);
  UndoSetRange(0, start, end);
  UndoSetRange(1, start, end);
  TwxtSetSel(text, start, end);
  ClipToOS();
  ClipWindowRefresh(text);
  return KV_OK;
}

KVStatus ClipCut(Twxt *text) {
  uint32_t start = 0, end = 0;
  if (!text || TwxtGetSel(text, &start, &end) == 0) return KV_NOT_OK;
  if (!ClipRoomToTake(end - start, "cut it")) return KV_ERR_DISK_FULL;
  if (SaveClipboardForUndo() != KV_OK) return KV_NOT_OK;
  std::string selected = ReadRange(text, start, end - start);
  ClipProgramAppend(selected.data(), selected.size());
  if (DeleteAt(text, start, end - start) != KV_OK) return KV_NOT_OK;
  UndoSetKind(UNDO_CUT, text);
  UndoSetRange(0, start, start);
  UndoSetRange(1, start, end);
  TwxtSetSel(text, start, start);
  ClipToOS();
  ClipWindowRefresh(text);
  return KV_OK;
}

KVStatus ClipPaste(Twxt *text) {
  if (!text) return KV_NOT_OK;
  ClipFromOS();
  if (clipRefusedBytes > 0) {
    // The system's clipboard was more than the folder could take.
    BlwckRoomToGrow(clipRefusedBytes, "paste it");
    return KV_ERR_DISK_FULL;
  }
  std::string pasted = ClipString();
  if (pasted.empty()) return KV_NOT_OK;
  uint32_t start = 0, end = 0;
  TwxtGetSel(text, &start, &end);
  // The pasted bytes, and the selection they replace kept for Undo.
  if (!BlwckRoomToGrow(pasted.size() + (end - start), "paste it")) return KV_ERR_DISK_FULL;
  UndoClearText();
  if (end > start && UndoSave(text, 0, start, end - start) != KV_OK) return KV_NOT_OK;
  if (DeleteAt(text, start, end - start) != KV_OK ||
      InsertAt(text, start, pasted) != KV_OK)
    return KV_NOT_OK;
  UndoSetKind(UNDO_PASTE, text);
  UndoSetRange(0, start, start + (uint32_t)pasted.size());
  UndoSetRange(1, start, end);
  uint32_t caret = start + (uint32_t)pasted.size();
  TwxtSetSel(text, caret, caret);
  return KV_OK;
}

KVStatus ClipUndoCopy() {
  Twxt *saved = UndoText();
  if (!saved) return KV_NOT_OK;
  std::string old = ReadRange(saved, 0, TwxtLength(saved));
  ClipProgramSetText(old.data(), old.size());
  UndoClearText();
  ClipToOS();
  return KV_OK;
}

// Puts range 1 of the record back as the selection and records the
// selection it replaces.
static void RestoreSelection(Twxt *target) {
  uint32_t oldStart = 0, oldEnd = 0, now0 = 0, now1 = 0;
  UndoGetRange(1, &oldStart, &oldEnd);
  TwxtGetSel(target, &now0, &now1);
  UndoSetRange(1, now0, now1);
  TwxtSetSel(target, oldStart, oldEnd);
}

KVStatus ClipUndoCut() {
  Twxt *target = UndoTarget();
  if (!target) return KV_NOT_OK;
  uint32_t start = 0;
  UndoGetRange(0, &start, nullptr);
  std::string cut = ClipString();
  if (InsertAt(target, start, cut) != KV_OK) return KV_NOT_OK;
  ClipUndoCopy();
  UndoSetRange(0, start, start + (uint32_t)cut.size());
  RestoreSelection(target);
  return KV_OK;
}

KVStatus ClipUndoPaste() {
  Twxt *target = UndoTarget();
  Twxt *saved = UndoText();
  if (!target || !saved) return KV_NOT_OK;
  uint32_t start = 0, end = 0;
  UndoGetRange(0, &start, &end);
  std::string replaced = ReadRange(saved, 0, TwxtLength(saved));
  if (DeleteAt(target, start, end - start) != KV_OK || InsertAt(target, start, replaced) != KV_OK)
    return KV_NOT_OK;
  UndoClearText();
  UndoSetRange(0, start, start + (uint32_t)replaced.size());
  RestoreSelection(target);
  return KV_OK;
}

KVStatus ClipRedo() {
  Twxt *target = UndoTarget();
  int kind = -UndoKind();
  if (!target || kind < UNDO_CUT || kind > UNDO_COPY_ALL) return KV_NOT_OK;
  uint32_t start = 0, end = 0, r1Start = 0, r1End = 0, before0 = 0, before1 = 0;
  UndoGetRange(0, &start, &end);
  UndoGetRange(1, &r1Start, &r1End);
  TwxtGetSel(target, &before0, &before1);
  TwxtSetSel(target, start, end);
  KVStatus status;
  if (kind == UNDO_CUT) {
    status = ClipCut(target);
  } else if (kind == UNDO_PASTE) {
    status = ClipPaste(target);
  } else {
    int flags = kind - UNDO_COPY_PLAIN;
    status = ClipCopy(target, flags >> 1, flags & 1);
  }
  if (status != KV_OK) return status;
  TwxtSetSel(target, r1Start, r1End);
  UndoSetRange(1, before0, before1);
  return KV_OK;
}

// ---- the Clipboard window ------------------------------------------------------------------

void ClipWindowCheck() {
  if (clipWindow && !ClipWindowShown()) clipWindow = nullptr;
}

Wenjian *ClipWindowFind() {
  ClipWindowCheck();
  return clipWindow;
}

void ClipSetOps(const ClipOps &installed) { ops = installed; }

int ClipIsWindow(Wenjian *document) { return document && document == clipWindow; }
void ClipForgetWindow() { clipWindow = nullptr; }

void ClipWindowUpdate(int how) {
  ClipWindowCheck();
  if (!clipWindow) {
    if (how == 2) return;
    if (how == 1 && !OptShowClipboardWindow(OPT_QUERY)) return;
    Vindo *current = VVCurrent();
    int currentRow = current ? VVFirstTextRow(current) : 0;
    Qiang *currentQiang = current ? VVQiang(current) : nullptr;
    Wenjian *w = VVNewUntitledWindow();
    if (!w) return;
    clipWindow = w;
    Vindo *made = WjVindo(w);
    if (how == 1 && current && VVExists(current)) {
      VVSetCurrent(current);
      if (made && VVQiang(made) == currentQiang)
        while (VVFirstTextRow(made) <= currentRow + 2) {
          int row = VVRow(made);
          VVRowDown(made);
          if (VVRow(made) == row) break;
        }
    }
  }
  Wenjian *w = clipWindow;
  WjSetTitle(w, OptOwnClipboard(OPT_QUERY) ? "Clipboard" : "Clipboard (from other applications)");
  uint32_t oldLength = WjLength(w);
  WjClear(w);
  if (how == 1 || OptOwnClipboard(OPT_QUERY)) {
    ClipFromOS();
    std::string text = ClipString();
    WjInsert(w, text.data(), (uint32_t)text.size());
    WjSetSel(w, 0, 0);
    if (text.size() < oldLength) LAScrollTo(w, 0, 0);
  } else if (ClipHasText()) {
    WjAppendStr(w, "(waiting for new clipboard text)");
  }
  if (Vindo *v = WjVindo(w)) {
    LARecalculate(w, VVTextRows(v));
    ShowInvalidateW(w);
  }
}

void ClipWindowShow() {
  ClipWindowUpdate(0);
  if (clipWindow && WjVindo(clipWindow)) VVSetCurrent(WjVindo(clipWindow));
}

void ClipWindowAtLaunch() {
  if (OptShowClipboardWindow(OPT_QUERY) && ClipHasText()) ClipWindowUpdate(1);
}

void ClipWindowRefresh(Twxt *copiedFrom) {
  if (!OptOwnClipboard(OPT_QUERY)) return;
  ClipWindowCheck();
  if (clipWindow && copiedFrom == WjTwxt(clipWindow)) return;
  ClipWindowUpdate(1);
}

void ClipIdle() {
  ClipWindowCheck();
  if (!clipWindow && !OptShowClipboardWindow(OPT_QUERY)) return;
  // Reading the system clipboard waits on its owner: only after the shell
  // saw it change.
  uint64_t changes = OsClipChangeCount();
  if (changes == clipChangesSeen) return;
  clipChangesSeen = changes;
  if (SystemClipboardChanged()) ClipWindowUpdate(1);
}

void ClipReset() {
  TwxtFree(clip);
  clip = nullptr;
  clipWindow = nullptr;
  clipChangesSeen = OsClipChangeCount();
}

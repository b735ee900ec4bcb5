/*
 * Turns what was typed before the caret into the character or text it stands for. CvtConvertBuffer
 * copies the text into a Target and offers it to Punctuation, BuiltIn, Numeral, Braille and
 * Syllable in turn; the first that succeeds ends the search, its Splice having changed the text
 * and the caret together. The caller's buffer is written only after a success. EdConvert does this
 * for a document: it copies the part of the line around the caret into a buffer, converts there
 * and writes the result back.
 */
#include "textmodel/ch_convert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/ch_opt.h"
#include "core/ch_str.h"
#include "core/ch_time.h"
#include "core/ch_utf8.h"
#include "dict/ch_dict.h"
#include "dict/ch_pinyin.h"
#include "textmodel/ch_clip.h"
#include "textmodel/ch_edit.h"
#include "textmodel/ch_find.h"
#include "textmodel/ch_w.h"

namespace {

time_t clockForTest = 0;

time_t Now() { return clockForTest ? clockForTest : time(nullptr); }

std::string Encode(uint32_t cp) {
  char b[5] = {};
  int n = Utf8Encode(cp, b);
  return n > 0 ? std::string(b, static_cast<size_t>(n)) : std::string();
}

std::string Format(const char *format, bool utc) {
  time_t t = Now();
  struct tm fields;
  if ((utc ? KVGmTime(t, &fields) : KVLocalTime(t, &fields)) != KV_OK) return std::string();
  char text[120];
  size_t n = strftime(text, sizeof text, format, &fields);
  return std::string(text, n);
}

// The buffer being converted: splices keep the length and the caret.
struct Target {
  std::string text;
  size_t caret;
  size_t capacity;

  // Replaces n bytes ending at `end` by `with`; false when it would not fit.
  bool Splice(size_t end, size_t n, const std::string &with) {
    // The test of n against end comes first, so that neither subtraction can wrap. The added 1 is
    // the terminating NUL.
    if (n > end || text.size() - n + with.size() + 1 > capacity) return false;
    size_t at = end - n;
    text.replace(at, n, with);
    // With an end at or after the caret, the caret lands right behind the new text; a caret
    // further on keeps its distance from the end of the replaced bytes.
    caret = at + with.size() + (caret > end ? caret - end : 0);
    if (caret > text.size()) caret = text.size();
    return true;
  }
  char At(size_t i) const { return i < text.size() ? text[i] : 0; }
};

// The character ending at byte `end`, and its length; 0 at the start.
uint32_t CharBefore(const Target &t, size_t end, int *length) {
  *length = 0;
  if (end == 0) return 0;
  int cp = Utf8DecodeBefore(t.text.data(), end, length);
  return cp > 0 ? static_cast<uint32_t>(cp) : 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool Punctuation(Target &t, size_t end) {
  char c = t.At(end - 1);
  switch (c) {
    case '!': return t.Splice(end, 1, Encode(0xFF01));
    case ',': return t.Splice(end, 1, Encode(0xFF0C));
    case '\\': return t.Splice(end, 1, Encode(0x3001));
    case '~': return t.Splice(end, 1, Encode(0x223C));
    case ':':
      // The colon of "http:" or "ftp:" stays. For "http:" end is 5, so the two bytes from index 2
      // are compared with "tp".
      if (end >= 3 && t.text.compare(end - 3, 2, "tp") == 0) return false;
      return t.Splice(end, 1, Encode(0xFF1A));
    case '?':
      if (end >= 2 && t.At(end - 2) == '?') return t.Splice(end, 2, Encode(0x0294));
      return t.Splice(end, 1, Encode(0xFF1F));
    case '.': {
      size_t dots = 0;
      while (dots < end && t.At(end - 1 - dots) == '.') dots++;
      // Indexed by the number of dots: one gives U+3002, three give U+25E6. Five or more are left
      // alone, which also keeps the index inside the table.
      static const uint32_t forms[5] = {0, 0x3002, 0x2022, 0x25E6, 0x2026};
      if (dots > 4) return false;
      return t.Splice(end, dots, Encode(forms[dots]));
    }
    case '_': {
      int n = 0;
      // The underscore converts only behind U+012B, where it becomes the combining mark U+0320.
      if (CharBefore(t, end - 1, &n) != 0x012B) return false;
      return t.Splice(end, 1, Encode(0x0320));
    }
    default: return false;
  }
}

bool CodePoint(Target &t, size_t end) {
  size_t digits = 0;
  // Reads back from the byte before "#", at most six digits. The test of digits + 1 against end
  // stops the scan at index 0.
  while (digits < 6 && digits + 1 < end && isxdigit(static_cast<unsigned char>(t.At(end - 2 - digits))))
    digits++;
  if (digits == 0) return false;
  // "4E00#" has end 5 and four digits, so the substring from 0 is read as 0x4E00 and all five
  // bytes give way to one character.
  unsigned long cp = strtoul(t.text.substr(end - 1 - digits, digits).c_str(), nullptr, 16);
  // Zero would end the C string early, and surrogates are no characters of their own, so the typed
  // digits stay as they are.
  if (cp == 0 || cp == 13 || cp == 127 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
    return false;
  bool nonchar = (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
  if (nonchar && OptReplaceNonchars(OPT_QUERY)) cp = 0xFFFD;
  return t.Splice(end, digits + 1, Encode(static_cast<uint32_t>(cp)));
}

bool Dates(Target &t, size_t end) {
  char before = end >= 2 ? t.At(end - 2) : 0;
  // A known letter or sign before "%" picks the form and is replaced along with it. Anything else
  // stays, and only the "%" becomes the date.
  switch (before) {
    case '-': return t.Splice(end, 2, Format("%Y-%m-%d", false));
    case ':': return t.Splice(end, 2, Format("%Y%m%d: ", false));
    case 'l': return t.Splice(end, 2, Format("%Y-%m-%dT%H:%M:%S%Z", false));
    case 'z': return t.Splice(end, 2, Format("%Y-%m-%dT%H:%M:%SZ", true));
    case 'r':
    case 's': return false;  // the forms with the user's name are not here yet
    default: return t.Splice(end, 1, Format("%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5", false));
  }
}

bool Circled(Target &t, size_t end) {
  char d = end >= 2 ? t.At(end - 2) : 0;
  char d2 = end >= 3 ? t.At(end - 3) : 0;
  if (d >= 'a' && d <= 'z') return t.Splice(end, 2, Encode(0x24D0 + (d - 'a')));
  if (!IsDigit(d)) return false;
  // The two-digit forms come before the single digits: "12@" gives 0x2469 + 2 = U+246B, where the
  // last line would take only "2@".
  if (d2 == '1') return t.Splice(end, 3, Encode(0x2469 + (d - '0')));
  if (d2 == '2' && d == '0') return t.Splice(end, 3, Encode(0x2473));
  if (d == '0') return t.Splice(end, 2, Encode(0x24EA));
  return t.Splice(end, 2, Encode(0x2460 + (d - '1')));
}

bool BuiltIn(Target &t, size_t end) {
  char c = t.At(end - 1);
  char before = end >= 2 ? t.At(end - 2) : 0;
  // A quote at the start of the text or after a space or tab opens; after anything else it closes.
  bool startOrSpace = end == 1 || before == ' ' || before == '\t';
  switch (c) {
    case '"': return t.Splice(end, 1, Encode(startOrSpace ? 0x201C : 0x201D));
    case '\'': return t.Splice(end, 1, Encode(startOrSpace ? 0x2018 : 0x2019));
    case '#': return CodePoint(t, end);
    case '%': return Dates(t, end);
    case ';': {
      char key[4] = "";
      OptSpecialKeyText(key, sizeof key);
      return t.Splice(end, 1, key);
    }
    case '@': return Circled(t, end);
    case '^':
      if (!IsDigit(before)) return false;
      return t.Splice(end, 2, Encode(SuperscriptDigit(static_cast<uint32_t>(before))));
    case 'w':
      if (before != 'f' || end < 3) return false;
      if (t.At(end - 3) == ' ') return t.Splice(end, 3, Encode(0x3000));
      // Printable ASCII maps by a fixed distance: "Afw" gives 0xFF01 + (65 - 33) = U+FF21.
      if (t.At(end - 3) >= 33 && t.At(end - 3) <= 126)
        return t.Splice(end, 3, Encode(0xFF01 + (t.At(end - 3) - 33)));
      return false;
    default: return false;
  }
}

bool Numeral(Target &t, size_t end) {
  if (!OptConvertFlagB(OPT_QUERY)) return false;
  char d = t.At(end - 1);
  if (!IsDigit(d)) return false;
  char before = end >= 2 ? t.At(end - 2) : 0;
  // A digit 1 to 4 after one of these letters may be a tone, so "ma3" is left whole for Syllable.
  // The test of before is needed because strchr also finds the terminating NUL.
  if (d >= '1' && d <= '4' && before && strchr("AEGINORUVaeginoruv", before)) return false;
  if (before == 's' || (IsDigit(before) && end >= 3 && t.At(end - 3) == 's')) return false;
  struct Round {
    const char *digits;
    uint32_t cp;
  } rounds[] = {{"10000", 0}, {"1000", 0x5343}, {"100", 0x767E}, {"10", 0x5341}};
  // The match is at the end of the word only: "110" becomes "1" and U+5341, while "20" matches
  // none of these and has just its 0 converted below.
  for (const Round &r : rounds) {
    size_t n = strlen(r.digits);
    if (end >= n && t.text.compare(end - n, n, r.digits) == 0) {
      // The entry with cp 0 is the one whose character depends on OptSimpleForm.
      uint32_t cp = r.cp ? r.cp : (OptSimpleForm(OPT_QUERY) ? 0x4E07 : 0x842C);
      return t.Splice(end, n, Encode(cp));
    }
  }
  static const uint32_t numerals[10] = {0x3007, 0x4E00, 0x4E8C, 0x4E09, 0x56DB,
                                        0x4E94, 0x516D, 0x4E03, 0x516B, 0x4E5D};
  return t.Splice(end, 1, Encode(numerals[d - '0']));
}

bool Braille(Target &t, size_t end) {
  if (t.At(end - 1) != 'b' || end < 2) return false;
  uint32_t dots = 0;
  size_t i = end - 1;
  int next = 9;  // the digit after the one read: each must be smaller
  while (i > 0) {
    char d = t.At(i - 1);
    if (d < '0' || d > '8') break;
    int v = d - '0';
    if (v == 0) {
      // A zero counts only while no dot has been read, so "0b" gives the blank cell U+2800.
      if (dots) break;
    } else {
      if (v >= next) break;
      // Digit v sets bit v - 1: "124b" sets bits 3, 1 and 0, and 0x2800 + 0x0B is U+280B.
      dots |= 1u << (v - 1);
      next = v;
    }
    i--;
  }
  // No digit before the "b": the letter may end a syllable, so it is left to the next converter.
  if (i == end - 1) return false;
  return t.Splice(end, end - i, Encode(0x2800 + dots));
}

bool Syllable(Target &t, size_t end) {
  // Goes back over letters and the digits 0 to 5, then drops leading digits, so "12ma3" is read as
  // "ma3".
  size_t start = end;
  while (start > 0 && (isalpha(static_cast<unsigned char>(t.At(start - 1))) ||
                       (t.At(start - 1) >= '0' && t.At(start - 1) <= '5')))
    start--;
  while (start < end && IsDigit(t.At(start))) start++;
  if (start == end || end - start >= 64) return false;
  std::string word = t.text.substr(start, end - start);
  int used = 0;
  PinyinCode code = PinyinParseSyllableLen(word.c_str(), &used);
  // The syllable must use up the whole word; one that matches only its front converts nothing.
  if (!code || used != static_cast<int>(word.size())) return false;
  uint32_t chars[8];
  if (ZiCharsForSyllable(code, chars, 8) <= 0) return false;
  return t.Splice(end, end - start, Encode(chars[0]));
}

}  // namespace

KVStatus CvtConvertBuffer(char *text, int *caret, size_t capacity) {
  if (!text || !caret || *caret < 0 || capacity == 0) return KV_NOT_OK;
  Target t{text, static_cast<size_t>(*caret), capacity};
  if (t.caret > t.text.size()) return KV_NOT_OK;
  bool done = false;
  // A space right after a converted character goes.
  int n = 0;
  // Read once, before anything changes: it decides both whether a space is dropped and whether a
  // dot after the caret is taken along.
  uint32_t before = CharBefore(t, t.caret, &n);
  if (t.At(t.caret) == ' ' && (before == 0x3002 || UniIsHanzi(before))) {
    // This is all the call does then. The space lies behind the caret, so the caret need not move.
    t.text.erase(t.caret, 1);
    done = true;
  }
  if (!done && t.caret > 0) {
    size_t end = t.caret;
    // A dot just after the caret, behind a hanzi, is treated as typed: it converts and the caret
    // ends up behind it.
    if (t.At(end) == '.' && UniIsHanzi(before)) end++;
    done = Punctuation(t, end) || BuiltIn(t, end) || Numeral(t, end) || Braille(t, end) ||
           Syllable(t, end);
  }
  if (!done) return KV_NOT_OK;
  // The result fits: Splice has checked the capacity including the NUL, and dropping a space only
  // shortens the text.
  memcpy(text, t.text.c_str(), t.text.size() + 1);
  *caret = static_cast<int>(t.caret);
  return KV_OK;
}

void CvtSetClockForTest(time_t now) { clockForTest = now; }

// ---- text windows ------------------------------------------------------------------------------

namespace {
// A window converts the stretch of its line around the caret: at most this
// many bytes on each side, in a buffer of CVT_WINDOW_BUFFER bytes.
constexpr uint32_t CVT_WINDOW_REACH = 250;
// Two reaches of 250 bytes and the NUL take 501, before any shift of the start to a character
// boundary. The rest is room for a result longer than what it replaces.
constexpr size_t CVT_WINDOW_BUFFER = 512;
}  // namespace

KVStatus EdConvert(Wenjian *doc, int single) {
  (void)single;  // one syllable is all that converts here so far
  if (!doc) return KV_NOT_OK;
  uint32_t selStart = 0, selEnd = 0;
  WjGetSel(doc, &selStart, &selEnd);
  // Works on a bare caret only; a selection is left untouched.
  if (selStart != selEnd) return KV_NOT_OK;
  uint32_t caret = selEnd;
  uint32_t length = WjLength(doc);
  // The stretch: back to the line start, forward to the line end, each
  // within reach and cut to whole characters.
  uint32_t start = caret > CVT_WINDOW_REACH ? caret - CVT_WINDOW_REACH : 0;
  start = WjLegalizeUTF8Position(doc, start);
  std::string before(caret - start, 0);
  WjSeek(doc, start);
  for (char &c : before) c = static_cast<char>(WjGetc(doc));
  size_t newline = before.rfind('\n');
  if (newline != std::string::npos) {
    // The start moves with the erased bytes, because it is the offset at which the result is
    // written back.
    start += static_cast<uint32_t>(newline + 1);
    before.erase(0, newline + 1);
  }
  std::string after;
  WjSeek(doc, caret);
  for (uint32_t i = 0; i < CVT_WINDOW_REACH && caret + i < length; i++) {
    int c = WjGetc(doc);
    if (c < 0 || c == '\n') break;
    after.push_back(static_cast<char>(c));
  }
  // The reach may end inside a character, and its first bytes alone must not enter the buffer.
  after.resize(Utf8TruncateAtChar(after.data(), after.size()));
  char buffer[CVT_WINDOW_BUFFER];
  std::string stretch = before + after;
  memcpy(buffer, stretch.c_str(), stretch.size() + 1);
  int at = static_cast<int>(before.size());
  if (CvtConvertBuffer(buffer, &at, sizeof buffer) != KV_OK) return KV_NOT_OK;
  WjSeek(doc, start);
  // The whole stretch is replaced, not just the changed bytes: the old length is what was read,
  // the new one what the buffer holds now.
  KVStatus st = WjReplace(doc, buffer, static_cast<uint32_t>(stretch.size()),
                          static_cast<uint32_t>(strlen(buffer)));
  if (st != KV_OK) return st;
  // CvtConvertBuffer has moved at, which counts bytes from the start of the stretch.
  WjSetSel(doc, start + at, start + at);
  WjModified(doc, OPT_SET);
  return KV_OK;
}

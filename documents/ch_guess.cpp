#include "documents/ch_guess.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "core/ch_icu_lib.h"
#include "core/ch_utf8.h"
#include "dict/ch_codetab.h"
#include "documents/ch_codec.h"
#include "documents/ch_format.h"

namespace {

// How much of a reading's non-ASCII characters may be wrong for it to be
// plainly right, and how much must be for it to be plainly wrong.  Between
// the two a reading is neither, and the user is asked.
constexpr double RIGHT_AT_MOST = 0.10;
constexpr double WRONG_AT_LEAST = 0.25;

// One character of a reading; `shaped` marks one whose code has a shape
// that bytes rarely take by accident: a GB four-byte code, a UTF-16
// surrogate pair.
struct Char {
  UChar32 cp;
  bool shaped;
};

struct Reading {
  int format = 0;
  bool valid = true;
  std::vector<Char> chars;
  size_t units = 0, wrong = 0;  // non-ASCII characters, and the wrong ones among them
  bool Right() const { return valid && wrong * 100 <= units * static_cast<size_t>(RIGHT_AT_MOST * 100); }
  bool PlainlyWrong() const {
    return !valid || (wrong > 0 && wrong * 100 >= units * static_cast<size_t>(WRONG_AT_LEAST * 100));
  }
};

// ---- the kinds of characters -----------------------------------------------------------------

enum Kind {
  K_EDGE,         // the start or end of the sample, or a line end
  K_ASCII_LETTER,
  K_ASCII_SPACE,  // blank or tab
  K_ASCII_OTHER,  // digits and punctuation
  K_HANZI,
  K_CJK_PUNCT,     // CJK and full-width punctuation and symbols
  K_LATIN_LETTER,  // a letter of the Latin alphabets beyond ASCII (pinyin's too)
  K_LATIN_SYMBOL,  // Latin-1's and Windows-1252's signs, general punctuation
  K_SCRIPT_LETTER, // Greek or Cyrillic
  K_OTHER,         // anything else: kana, Hangul, bopomofo, controls, private use, ...
};

bool In(UChar32 c, UChar32 lo, UChar32 hi) { return c >= lo && c <= hi; }

bool IsIdeograph(UChar32 c) {
  if (c < 0x2E80 || UniIsPrivateUse(static_cast<uint32_t>(c))) return false;
  return UniIsHanzi(static_cast<uint32_t>(c)) || UniIsCompatIdeograph(static_cast<uint32_t>(c));
}

Kind KindOf(UChar32 c) {
  if (c == '\n' || c == '\r' || c < 0) return K_EDGE;
  if (c < 0x80) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return K_ASCII_LETTER;
    if (c == ' ' || c == '\t') return K_ASCII_SPACE;
    return c < 0x20 ? K_OTHER : K_ASCII_OTHER;
  }
  if (IsIdeograph(c)) return K_HANZI;
  if (In(c, 0x3000, 0x303F) || In(c, 0xFF01, 0xFF65) || In(c, 0xFFE0, 0xFFEE) || In(c, 0xFE30, 0xFE4F) ||
      In(c, 0x2190, 0x21FF) || In(c, 0x2200, 0x22FF) || In(c, 0x2460, 0x24FF) || In(c, 0x2500, 0x257F) ||
      In(c, 0x25A0, 0x26FF) || In(c, 0x2100, 0x214F) || In(c, 0x2160, 0x217F) || In(c, 0x3200, 0x33FF))
    return K_CJK_PUNCT;
  if (c == 0xD7 || c == 0xF7) return K_LATIN_SYMBOL;
  if (In(c, 0xC0, 0x24F) || In(c, 0x250, 0x2AF) || In(c, 0x1E00, 0x1EFF) || c == 0xAA || c == 0xBA ||
      c == 0xB5)
    return K_LATIN_LETTER;
  if (In(c, 0xA0, 0xBF) || In(c, 0x2C6, 0x2DD) || In(c, 0x2010, 0x205E) || c == 0x20AC || c == 0x2122)
    return K_LATIN_SYMBOL;
  if (In(c, 0x386, 0x3CE) || In(c, 0x401, 0x45F)) return K_SCRIPT_LETTER;
  return K_OTHER;  // C1 controls, kana, Hangul, bopomofo, private use, ...
}

bool IsLetterKind(Kind k) { return k == K_ASCII_LETTER || k == K_LATIN_LETTER || k == K_SCRIPT_LETTER; }
bool IsNonAsciiLatin(Kind k) { return k == K_LATIN_LETTER || k == K_LATIN_SYMBOL; }
// Blanks, digits, ASCII punctuation and line ends: what stands around a
// one-letter word.
bool IsPlainSeparator(Kind k) { return k == K_EDGE || k == K_ASCII_SPACE || k == K_ASCII_OTHER; }

// A hanzi of the common sets: GB 2312's or Big5's first level.
bool IsCommonHanzi(UChar32 c) {
  uint16_t code = 0;
  if (UniToGbCode(static_cast<uint32_t>(c), &code) && code >= 0xB0A1) return true;
  code = 0;
  UniToBig5Code(static_cast<uint32_t>(c), &code);
  return code >= 0xA440 && code <= 0xC67E;
}

struct Judge {
  const std::vector<Char> &chars;
  UChar32 At(size_t i) const { return i < chars.size() ? chars[i].cp : -1; }
  Kind KindAt(size_t i) const { return KindOf(At(i)); }
  Kind Before(size_t i) const { return i == 0 ? K_EDGE : KindAt(i - 1); }
  Kind After(size_t i) const { return KindAt(i + 1); }

  // A hanzi whose blank before it follows another hanzi: words spaced out.
  bool SpacedFromHanzi(size_t i) const {
    size_t j = i;
    while (j > 0 && KindAt(j - 1) == K_ASCII_SPACE) --j;
    return j < i && j > 0 && KindAt(j - 1) == K_HANZI;
  }
  // The shape of a GB four-byte code read as single bytes: a character
  // beyond ASCII next to a digit that has another one beyond it.
  bool BesideDigitBetweenHighBytes(size_t i) const {
    auto digit = [&](size_t j) { return At(j) >= '0' && At(j) <= '9'; };
    return (digit(i + 1) && At(i + 2) >= 0x80) || (i >= 2 && digit(i - 1) && At(i - 2) >= 0x80);
  }

  // A hanzi on its own against a Latin letter: Latin words run into
  // Chinese ones ("用iPhone拍照"), but a single character glued to letters
  // is what a pinyin letter read as a two-byte code looks like.
  bool HanziWrong(size_t i, bool common) const {
    if (!common) return true;
    Kind before = Before(i), after = After(i);
    bool alone = before != K_HANZI && after != K_HANZI;
    if (alone && (before == K_ASCII_LETTER || after == K_ASCII_LETTER)) return true;
    return SpacedFromHanzi(i);
  }

  bool LatinLetterWrong(size_t i) const {
    Kind before = Before(i), after = After(i);
    bool inWord = before == K_ASCII_LETTER || after == K_ASCII_LETTER;
    bool alone = IsPlainSeparator(before) && IsPlainSeparator(after);
    if (!inWord && !alone) return true;
    UChar32 c = At(i);
    // A capital after a small letter, a small letter before a capital.
    if (kvicu::u_isupper(c) && i > 0 && IsLetterKind(before) && kvicu::u_islower(At(i - 1))) return true;
    if (kvicu::u_islower(c) && IsLetterKind(after) && kvicu::u_isupper(At(i + 1))) return true;
    return BesideDigitBetweenHighBytes(i);
  }

  bool LatinSymbolWrong(size_t i) const {
    UChar32 c = At(i);
    if (In(c, 0x2000, 0x200F) || In(c, 0x2028, 0x202F) || In(c, 0x205F, 0x206F)) return true;  // spaces, controls
    Kind before = Before(i), after = After(i);
    if (IsNonAsciiLatin(before) || IsNonAsciiLatin(after)) return true;
    // Inside a word only the apostrophe, the middle dot and hyphens stand.
    bool joiner = c == 0x2019 || c == 0xB7 || c == 0x2010 || c == 0x2011;
    if (IsLetterKind(before) && IsLetterKind(after) && !joiner) return true;
    return BesideDigitBetweenHighBytes(i);
  }
};

// Counts the non-ASCII characters of a valid reading and the wrong ones.
// A rare hanzi standing between common ones on two lines or more is taken
// as a name or term of the text, not as a fault.
void JudgeReading(Reading *r) {
  Judge judge{r->chars};
  std::map<UChar32, std::set<size_t>> rareLines;
  std::vector<bool> common(r->chars.size());
  size_t line = 0;
  for (size_t i = 0; i < r->chars.size(); i++) {
    UChar32 c = r->chars[i].cp;
    if (c == '\n') ++line;
    if (KindOf(c) != K_HANZI) continue;
    // A hanzi of a GB four-byte code or of a surrogate pair is no accident
    // of the bytes.
    common[i] = r->chars[i].shaped || IsCommonHanzi(c);
    if (!common[i] && judge.KindAt(i + 1) == K_HANZI && i > 0 && judge.KindAt(i - 1) == K_HANZI)
      rareLines[c].insert(line);
  }
  for (size_t i = 0; i < r->chars.size(); i++) {
    UChar32 c = r->chars[i].cp;
    if (c < 0x80) continue;
    ++r->units;
    bool wrong = false;
    switch (KindOf(c)) {
      case K_HANZI: {
        auto found = rareLines.find(c);
        bool known = common[i] || (found != rareLines.end() && found->second.size() >= 2);
        wrong = judge.HanziWrong(i, known);
        break;
      }
      case K_CJK_PUNCT:
        wrong = judge.Before(i) == K_ASCII_LETTER && judge.After(i) == K_ASCII_LETTER;
        break;
      case K_LATIN_LETTER: wrong = judge.LatinLetterWrong(i); break;
      case K_LATIN_SYMBOL: wrong = judge.LatinSymbolWrong(i); break;
      case K_SCRIPT_LETTER: {
        auto script = [](UChar32 x) { return x >= 0x400 ? 2 : x >= 0x370 ? 1 : 0; };
        wrong = !(judge.Before(i) == K_SCRIPT_LETTER && script(judge.At(i - 1)) == script(c)) &&
                !(judge.After(i) == K_SCRIPT_LETTER && script(judge.At(i + 1)) == script(c));
        break;
      }
      default: wrong = true; break;
    }
    if (wrong) ++r->wrong;
  }
}

// Decodes the sample in the format; a NUL, a bad code or (in UTF-16) a
// broken surrogate pair makes the reading invalid.  A code cut short by the
// end of a partial sample ends the reading.
Reading Decode(const unsigned char *bytes, size_t length, bool whole, int format) {
  Reading r;
  r.format = format;
  HzResetState();
  bool utf16 = format == FF_UTF16BE || format == FF_UTF16LE;
  if (utf16 && whole && length % 2) r.valid = false;
  for (size_t at = 0; r.valid && at < length;) {
    int used = 0;
    long c = DecodeCharInFormat(bytes + at, length - at, &used, format);
    if (c == CODEC_END) break;
    bool cutShort = !whole && length - at < 4;
    if (c == CODEC_BAD && cutShort) break;
    if (c <= 0) {
      r.valid = false;
      break;
    }
    at += static_cast<size_t>(used > 0 ? used : 1);
    if (utf16 && In(static_cast<UChar32>(c), 0xD800, 0xDFFF)) {
      int next = 0;
      long low = c <= 0xDBFF ? DecodeCharInFormat(bytes + at, length - at, &next, format) : CODEC_BAD;
      if (low == CODEC_END && !whole) break;
      if (!In(static_cast<UChar32>(low), 0xDC00, 0xDFFF)) {
        r.valid = false;
        break;
      }
      at += static_cast<size_t>(next);
      c = UniFromSurrogates(static_cast<uint16_t>(c), static_cast<uint16_t>(low));
      used = 4;
    }
    r.chars.push_back({static_cast<UChar32>(c), used == 4});
  }
  HzResetState();
  if (r.valid) JudgeReading(&r);
  return r;
}

// The one reading that is plainly right while every other is plainly
// wrong; 0 when there is none.
int Decide(const std::vector<Reading> &readings) {
  const Reading *right = nullptr;
  for (const Reading &r : readings) {
    if (!r.Right()) continue;
    if (right) return 0;
    right = &r;
  }
  if (!right) return 0;
  for (const Reading &r : readings)
    if (&r != right && !r.PlainlyWrong()) return 0;
  return right->format;
}

// HZ's shape: seven-bit bytes with at least one "~{" ... "~}" run of GB
// pairs (soft line breaks "~" newline allowed), each run closed before a
// line end.
bool HasHzShape(const unsigned char *bytes, size_t n, bool whole) {
  size_t runs = 0, pairs = 0;
  bool inside = false;
  for (size_t i = 0; i < n; i++) {
    unsigned char b = bytes[i];
    if (b >= 0x80 || b == 0) return false;
    if (b == '~' && i + 1 < n) {
      unsigned char next = bytes[i + 1];
      if (!inside && next == '{') inside = true;
      else if (inside && next == '}') inside = false, ++runs;
      else if (next != '\n' && next != '\r' && (inside || next != '~')) return false;
      ++i;
      continue;
    }
    if (!inside) continue;
    if (b == '\n' || b == '\r' || i + 1 >= n) return false;
    if (b < 0x21 || b > 0x77 || bytes[i + 1] < 0x21 || bytes[i + 1] > 0x7E ||
        GbTwoByteToUni(b | 0x80u, bytes[i + 1] | 0x80u) < 0x80)
      return false;
    ++pairs;
    ++i;
  }
  return runs > 0 && pairs > 0 && (!inside || !whole);
}

}  // namespace

int GuessFormatFromBytes(const unsigned char *bytes, size_t length, bool whole) {
  if (!bytes || length == 0) return 0;
  std::vector<Reading> readings;
  bool nul = false;
  for (size_t i = 0; i < length && !nul; i++) nul = bytes[i] == 0;
  // NULs are no eight-bit text: only UTF-16 without its mark has them.
  const int eightBit[] = {FF_GB, FF_BIG5, FF_LATIN1, FF_MACROMAN};
  const int sixteenBit[] = {FF_UTF16BE, FF_UTF16LE};
  if (nul) {
    for (int f : sixteenBit) readings.push_back(Decode(bytes, length, whole, f));
  } else {
    for (int f : eightBit) readings.push_back(Decode(bytes, length, whole, f));
  }
  return Decide(readings);
}

int GuessSevenBitFormat(const unsigned char *bytes, size_t length, bool whole) {
  if (!HasHzShape(bytes, length, whole)) return FF_UTF8;
  Reading hz = Decode(bytes, length, whole, FF_HZ);
  return hz.Right() ? FF_HZ : 0;
}

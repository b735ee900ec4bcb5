// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/ch_guess.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/ch_icu_lib.h"
#include "core/ch_utf8.h"
#include "dict/ch_codetab.h"
#include "documents/ch_codec.h"
#include "documents/ch_format.h"
#include "documents/ch_guess_freq.h"

namespace {

// How much of a reading's non-ASCII characters may be wrong for it to be
// plainly right.  HZ's reading must be that alone; the eight-bit and UTF-16
// readings are also weighed against every other reading of the same bytes.
constexpr double RIGHT_AT_MOST = 0.10;
// How far the reading taken must stand above every other reading that
// gives another text, and how high it must stand, in its score: the share
// of its non-ASCII characters that are good (right, and for hanzi, kana and
// Hangul frequent ones) less the share that are wrong.  A few characters
// score high by chance, so the margin grows as their number falls: it is
// SCORE_MARGIN or SCORE_MARGIN_FEW / sqrt(characters), whichever is more.
constexpr double SCORE_MARGIN = 0.15;
constexpr double SCORE_MARGIN_FEW = 0.5;  // bigger = more questions about short files
// Below this many non-ASCII characters the margin is doubled against
// another reading that is plainly right too.
constexpr size_t FEW_UNITS = 24;
// With this many non-ASCII characters or fewer in some reading (a word of
// one to three hanzi), no score tells two readings apart: the reading
// taken must hold only frequent hanzi of its own table's common set, and
// another reading that is plainly right too, or that reads as hanzi, kana
// or Hangul at all (a word of rare hanzi is a word too), makes the
// question.
constexpr size_t TINY_UNITS = 3;
constexpr double SCORE_AT_LEAST = 0.25;
// Two readings that differ only in signs and punctuation read the same
// text (code tables map a few codes to different look-alikes) when the
// signs that differ are at most one in this many non-ASCII characters.
constexpr size_t SAME_TEXT_SIGNS_PER = 50;
// A two-byte reading of fewer non-ASCII characters than this is weighed
// against the code pages of Central and Eastern Europe.
constexpr size_t CODE_PAGE_RIVAL_UNITS = 1000;
// Latin-1's reading and another code page's that differ in this many
// letters or fewer are too close for the charset detector to tell apart.
constexpr size_t FEW_LETTERS_DIFFER = 2;
// A reading of an encoding the program does not open is no rival when more
// than one in this many of its non-ASCII characters are bad codes.
constexpr size_t RIVAL_BAD_PER = 4;

// The language a reading's encoding is made for: kana are right only in a
// Japanese reading, Hangul only in a Korean one, both in a Unicode one
// (UTF-16 is no encoding of one language: its rival is the other byte
// order, not another code table).
enum Script { SCRIPT_CHINESE, SCRIPT_JAPANESE, SCRIPT_KOREAN, SCRIPT_ANY };

// One character of a reading; `shaped` marks one whose code has a shape
// that bytes rarely take by accident: a GB four-byte code, a UTF-16
// surrogate pair.
struct Char {
  UChar32 cp;
  bool shaped;
};

struct Reading {
  int format = 0;  // 0 for the reading of an encoding the program does not open
  Script script = SCRIPT_CHINESE;
  bool valid = true;
  bool singleByte = false;  // a reading of one byte a character (Latin-1, Mac Roman, ...)
  // A reading of another language's single-byte code page: a rival of the
  // two-byte readings (Latin-1 is set against these by the charset
  // detector, which hears the languages' letter sequences).
  bool codePage = false;
  std::vector<Char> chars;
  // Non-ASCII characters, the wrong ones among them, and the good ones.
  size_t units = 0, wrong = 0, good = 0;
  // Every hanzi is a frequent one of the reading's own common set (GB
  // 2312's for GB, Big5's first level for Big5+), and every one is of the
  // common sets at all.
  bool plainHanzi = true, commonHanzi = true;
  bool Right() const { return valid && wrong * 100 <= units * static_cast<size_t>(RIGHT_AT_MOST * 100); }
  // The share of good characters less the share of wrong ones.
  double Score() const {
    return units ? (static_cast<double>(good) - static_cast<double>(wrong)) / static_cast<double>(units) : 1.0;
  }
  // Valid, and beyond ASCII nothing but hanzi, kana, Hangul and CJK
  // punctuation: a reading of real characters, though perhaps rare ones.
  bool CjkShaped() const;
  // The same text as the other reading, but for the odd sign or
  // punctuation mark that code tables map to different look-alikes.
  bool SameText(const Reading &other) const;
};

// ---- the kinds of characters -----------------------------------------------------------------

enum Kind {
  K_EDGE,         // the start or end of the sample, or a line end
  K_ASCII_LETTER,
  K_ASCII_SPACE,  // blank or tab
  K_ASCII_OTHER,  // digits and punctuation
  K_HANZI,
  K_CJK_PUNCT,     // CJK and full-width punctuation
  K_SYMBOL,        // arrows, math operators, box drawing, shapes, letterlike and enclosed signs
  K_LATIN_LETTER,  // a letter of the Latin alphabets beyond ASCII (pinyin's too)
  K_LATIN_SYMBOL,  // Latin-1's and Windows-1252's signs, general punctuation
  K_SCRIPT_LETTER, // Greek or Cyrillic
  K_KANA,          // full-width hiragana and katakana
  K_HANGUL,        // Hangul syllables
  K_OTHER,         // anything else: half-width kana, jamo, bopomofo, controls, private use, ...
};

bool In(UChar32 c, UChar32 lo, UChar32 hi) { return c >= lo && c <= hi; }

bool IsIdeograph(UChar32 c) {
  if (c < 0x2E80 || UniIsPrivateUse(static_cast<uint32_t>(c))) return false;
  return UniIsHanzi(static_cast<uint32_t>(c)) || UniIsCompatIdeograph(static_cast<uint32_t>(c));
}

Kind KindOf(UChar32 c) {
  if (c == '\n' || c == '\r' || c < 0) return K_EDGE;
  if (c == 0xA0) return K_ASCII_SPACE;  // the no-break space: a blank, often in runs for indenting
  if (c < 0x80) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return K_ASCII_LETTER;
    if (c == ' ' || c == '\t') return K_ASCII_SPACE;
    return c < 0x20 ? K_OTHER : K_ASCII_OTHER;
  }
  if (IsIdeograph(c)) return K_HANZI;
  if (In(c, 0xFF61, 0xFF9F)) return K_OTHER;  // half-width katakana and their signs
  if (In(c, 0x3041, 0x3096) || In(c, 0x309B, 0x309E) || In(c, 0x30A1, 0x30FA) || In(c, 0x30FC, 0x30FE))
    return K_KANA;
  if (In(c, 0xAC00, 0xD7A3)) return K_HANGUL;
  if (In(c, 0x3000, 0x303F) || In(c, 0xFF01, 0xFF65) || In(c, 0xFFE0, 0xFFEE) || In(c, 0xFE30, 0xFE4F))
    return K_CJK_PUNCT;
  if (In(c, 0x2190, 0x21FF) || In(c, 0x2200, 0x22FF) || In(c, 0x2460, 0x24FF) || In(c, 0x2500, 0x257F) ||
      In(c, 0x25A0, 0x26FF) || In(c, 0x2100, 0x214F) || In(c, 0x2160, 0x217F) || In(c, 0x3200, 0x33FF))
    return K_SYMBOL;
  if (c == 0xD7 || c == 0xF7) return K_LATIN_SYMBOL;
  if (In(c, 0xC0, 0x24F) || In(c, 0x250, 0x2AF) || In(c, 0x1E00, 0x1EFF) || c == 0xB5) return K_LATIN_LETTER;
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

// A hanzi's place in the common sets: GB 2312's hanzi (simple forms and
// the forms both share) and Big5's two levels (full forms and both).
struct HanziSets {
  bool gb2312 = false, big5 = false, big5First = false;
};
HanziSets SetsOf(UChar32 c) {
  HanziSets sets;
  uint16_t code = 0;
  if (UniToGbCode(static_cast<uint32_t>(c), &code))
    sets.gb2312 = code >= 0xB0A1 && code <= 0xF7FE && (code & 0xFF) >= 0xA1;
  code = 0;
  UniToBig5Code(static_cast<uint32_t>(c), &code);
  sets.big5First = code >= 0xA440 && code <= 0xC67E;
  sets.big5 = sets.big5First || (code >= 0xC940 && code <= 0xF9D5);
  return sets;
}

// The characters written Cantonese uses at every turn, outside the common
// sets or beyond Big5's first level.
bool IsCantoneseHanzi(UChar32 c) {
  constexpr UChar32 FIRST = 0x3400, LAST = 0x9FFF;
  static const std::vector<bool> chars = [] {
    std::vector<bool> set(LAST - FIRST + 1);
    const char *text = "哋咗嘢嘅佢冇啲嚟喺咁乜嗰啱噉睇畀諗攞搵嘥咪嘞喇咩囉㗎嘛啦吖唔晒係瞓嚿餸揾嗮咋啩噃冚";
    for (const char *p = text; *p;) {
      int length = 0;
      set[static_cast<size_t>(Utf8Decode(p, &length) - FIRST)] = true;
      p += length > 0 ? length : 1;
    }
    return set;
  }();
  return c >= FIRST && c <= LAST && chars[static_cast<size_t>(c - FIRST)];
}

// Vowels of the Greek and Cyrillic alphabets.
bool IsScriptVowel(UChar32 c) {
  static const std::set<UChar32> vowels = {0x430, 0x435, 0x451, 0x438, 0x43E, 0x443, 0x44B, 0x44D, 0x44E,
                                           0x44F, 0x456, 0x457, 0x454, 0x3B1, 0x3B5, 0x3B7, 0x3B9, 0x3BF,
                                           0x3C5, 0x3C9, 0x3AC, 0x3AD, 0x3AE, 0x3AF, 0x3CC, 0x3CD, 0x3CE,
                                           0x3CA, 0x3CB, 0x390, 0x3B0, 0x410, 0x415, 0x401, 0x418,
                                           0x41E, 0x423, 0x42B, 0x42D, 0x42E, 0x42F, 0x406, 0x407, 0x404,
                                           0x391, 0x395, 0x397, 0x399, 0x39F, 0x3A5, 0x3A9, 0x386, 0x388,
                                           0x389, 0x38A, 0x38C, 0x38E, 0x38F};
  return vowels.count(c) > 0;
}

// The accented letters that stand alone as words: French "à", Spanish
// "ó", Italian "è", pinyin's lone vowels.
bool IsLoneLetterWord(UChar32 c) {
  static const std::set<UChar32> words = {0xE0, 0xE1, 0xE8, 0xE9, 0xEC, 0xF2, 0xF3, 0xF9, 0xFA, 0xC0, 0xC9,
                                          0x101, 0x1CE, 0x113, 0x11B, 0x14D, 0x1D2};
  return words.count(c) > 0;
}

bool Reading::CjkShaped() const {
  if (!valid || !units) return false;
  auto cjk = [](UChar32 c) {
    Kind k = KindOf(c);
    return c >= 0x80 && (k == K_HANZI || k == K_KANA || k == K_HANGUL || k == K_CJK_PUNCT);
  };
  auto letter = [&](size_t i) { return i < chars.size() && KindOf(chars[i].cp) == K_ASCII_LETTER; };
  for (size_t i = 0; i < chars.size();) {
    UChar32 c = chars[i].cp;
    if (c < 0x80 || c == 0xA0) {
      ++i;
      continue;
    }
    if (!cjk(c)) return false;
    // A run inside a Latin word, or one alone against a Latin letter, is
    // an accented letter's code read in a two-byte table ("café" or
    // "Grüße" in UTF-8 read as GB).
    size_t end = i;
    while (end < chars.size() && cjk(chars[end].cp)) ++end;
    bool before = i > 0 && letter(i - 1), after = letter(end);
    if ((before && after) || (end - i == 1 && (before || after))) return false;
    i = end;
  }
  return true;
}

bool Reading::SameText(const Reading &other) const {
  if (chars.size() != other.chars.size()) return false;
  size_t signs = 0;
  for (size_t i = 0; i < chars.size(); i++) {
    UChar32 a = chars[i].cp, b = other.chars[i].cp;
    if (a == b) continue;
    auto sign = [](UChar32 c) {
      Kind k = KindOf(c);
      return c >= 0x80 && (k == K_CJK_PUNCT || k == K_SYMBOL || k == K_LATIN_SYMBOL);
    };
    if (!sign(a) || !sign(b)) return false;
    // A mathematical or other sign for a punctuation mark is another text
    // (the ellipsis of one table read as "∧" in another), but for the
    // double bar that tables give either way.
    bool bars = (a == 0x2225 && b == 0x2016) || (a == 0x2016 && b == 0x2225);
    if ((KindOf(a) == K_SYMBOL) != (KindOf(b) == K_SYMBOL) && !bars) return false;
    ++signs;
  }
  return signs <= units / SAME_TEXT_SIGNS_PER;
}

struct Judge {
  const std::vector<Char> &chars;
  const std::vector<Kind> &kinds;  // each character's, found once
  UChar32 At(size_t i) const { return i < chars.size() ? chars[i].cp : -1; }
  Kind KindAt(size_t i) const { return i < kinds.size() ? kinds[i] : K_EDGE; }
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

  // The letters of the word around i cased as words are: all small, a
  // capital then small ones, or all capitals.
  bool WordCasedWell(size_t i) const {
    size_t a = i, b = i + 1;
    while (a > 0 && IsLetterKind(KindAt(a - 1))) --a;
    while (b < chars.size() && IsLetterKind(KindAt(b))) ++b;
    size_t upper = 0;
    for (size_t k = a; k < b; k++) upper += kvicu::u_isupper(At(k)) ? 1 : 0;
    return upper == 0 || upper == b - a || (upper == 1 && kvicu::u_isupper(At(a)));
  }

  // A letter beyond ASCII stands inside a word of ASCII letters (cased as
  // words are), or alone as one of the few one-letter words; IPA's letters
  // only inside words.
  bool LatinLetterWrong(size_t i) const {
    Kind before = Before(i), after = After(i);
    bool inWord = before == K_ASCII_LETTER || after == K_ASCII_LETTER;
    bool alone = IsPlainSeparator(before) && IsPlainSeparator(after);
    UChar32 c = At(i);
    if (alone) return !IsLoneLetterWord(c) || BesideDigitBetweenHighBytes(i);
    if (!inWord || !WordCasedWell(i)) return true;
    return BesideDigitBetweenHighBytes(i);
  }

  // Arrows, operators, shapes and the like stand between blanks, digits,
  // punctuation and CJK text, or in a run of the same sign: beside a
  // letter or another kind of sign they are what another encoding's codes
  // look like.  Box drawing meets other box drawing in a table's ruled
  // lines, where one of the two is a horizontal line.
  bool SymbolWrong(size_t i) const {
    UChar32 c = At(i);
    auto fits = [&](UChar32 other, Kind k) {
      if (k == K_EDGE || k == K_ASCII_SPACE || k == K_ASCII_OTHER || k == K_HANZI || k == K_KANA ||
          k == K_HANGUL || k == K_CJK_PUNCT || other == c)
        return true;
      return RuledLine(c, other);
    };
    return !fits(i > 0 ? At(i - 1) : -1, Before(i)) || !fits(At(i + 1), After(i));
  }
  static bool RuledLine(UChar32 a, UChar32 b) {
    auto line = [](UChar32 x) { return x == 0x2500 || x == 0x2501 || x == 0x2550; };
    return In(a, 0x2500, 0x257F) && In(b, 0x2500, 0x257F) && (line(a) || line(b));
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

// Counts the non-ASCII characters of a valid reading, the wrong ones and
// the good ones.  A rare hanzi standing between common ones on two lines or
// more is taken as a name or term of the text, not as a fault.  Kana are
// right in a Japanese reading, Hangul in a Korean one, and wrong in any
// other: a Chinese text rarely holds them.  A right character is good,
// except that a hanzi, kana or Hangul syllable is good only when it is one
// of the frequent ones of its script.
void JudgeReading(Reading *r) {
  std::vector<Kind> kinds(r->chars.size());
  for (size_t i = 0; i < kinds.size(); i++) kinds[i] = KindOf(r->chars[i].cp);
  Judge judge{r->chars, kinds};
  std::map<UChar32, std::set<size_t>> rareLines;
  std::vector<bool> common(r->chars.size());
  // A Chinese text is in simple forms or in full ones: hanzi of the other
  // forms among many of one are a misreading (a code table's extra codes
  // read as simple forms in a full-form text, or the reverse).
  std::vector<signed char> form(r->chars.size());  // 1 simple only, 2 full only
  std::vector<bool> own(r->chars.size());          // of the reading's own common set
  size_t simple = 0, full = 0;
  size_t line = 0;
  for (size_t i = 0; i < r->chars.size(); i++) {
    UChar32 c = r->chars[i].cp;
    if (c == '\n') ++line;
    if (kinds[i] != K_HANZI) continue;
    // A hanzi of a GB four-byte code or of a surrogate pair is no accident
    // of the bytes.
    HanziSets sets = SetsOf(c);
    common[i] = r->chars[i].shaped || sets.gb2312 || sets.big5First || IsCantoneseHanzi(c);
    own[i] = r->format == FF_GB ? sets.gb2312 || r->chars[i].shaped : sets.big5First;
    if (sets.gb2312 != sets.big5) {
      form[i] = sets.gb2312 ? 1 : 2;
      ++(sets.gb2312 ? simple : full);
    }
    if (!common[i] && judge.KindAt(i + 1) == K_HANZI && i > 0 && judge.KindAt(i - 1) == K_HANZI)
      rareLines[c].insert(line);
  }
  // The forms of fewer hanzi are wrong (neither, when as many).
  int wrongForm = 0;
  if (r->script == SCRIPT_CHINESE && simple && full) wrongForm = simple < full ? 1 : full < simple ? 2 : 0;
  for (size_t i = 0; i < r->chars.size(); i++) {
    UChar32 c = r->chars[i].cp;
    if (c < 0x80 || c == 0xA0) continue;
    ++r->units;
    bool wrong = false, frequent = true;
    switch (kinds[i]) {
      case K_HANZI: {
        auto found = rareLines.find(c);
        bool known = common[i] || (found != rareLines.end() && found->second.size() >= 2);
        wrong = judge.HanziWrong(i, known) || (form[i] && (wrongForm & form[i]));
        frequent = GuessIsFrequentHanzi(static_cast<uint32_t>(c)) || IsCantoneseHanzi(c);
        r->commonHanzi = r->commonHanzi && common[i];
        if (r->format == FF_GB || r->format == FF_BIG5) r->plainHanzi = r->plainHanzi && own[i] && frequent;
        break;
      }
      case K_KANA: {
        // Japanese writes kana in runs, or one between kanji; a kana on its
        // own is more likely a Chinese code read in the wrong table.
        auto japanese = [](Kind k) { return k == K_KANA || k == K_HANZI; };
        wrong = (r->script != SCRIPT_JAPANESE && r->script != SCRIPT_ANY) ||
                !(japanese(judge.Before(i)) || japanese(judge.After(i)));
        break;
      }
      case K_HANGUL:
        wrong = r->script != SCRIPT_KOREAN && r->script != SCRIPT_ANY;
        frequent = GuessIsFrequentHangul(static_cast<uint32_t>(c));
        break;
      case K_CJK_PUNCT: {
        // Good beside CJK text; wrong between ASCII letters or beside the
        // letters and signs of the Latin alphabets.
        Kind before = judge.Before(i), after = judge.After(i);
        wrong = (before == K_ASCII_LETTER && after == K_ASCII_LETTER) || IsNonAsciiLatin(before) ||
                IsNonAsciiLatin(after);
        auto cjk = [](Kind k) { return k == K_HANZI || k == K_KANA || k == K_HANGUL || k == K_CJK_PUNCT; };
        frequent = cjk(before) || cjk(after);
        break;
      }
      case K_SYMBOL: {
        // Evidence only beside CJK text or in a table's ruled line: alone
        // among ASCII it tells nothing.
        wrong = judge.SymbolWrong(i);
        auto cjk = [](Kind k) { return k == K_HANZI || k == K_KANA || k == K_HANGUL || k == K_CJK_PUNCT; };
        frequent = cjk(judge.Before(i)) || cjk(judge.After(i)) || Judge::RuledLine(c, judge.At(i + 1)) ||
                   (i > 0 && Judge::RuledLine(c, judge.At(i - 1)));
        break;
      }
      case K_LATIN_LETTER:
        wrong = judge.LatinLetterWrong(i);
        frequent = judge.Before(i) == K_ASCII_LETTER || judge.After(i) == K_ASCII_LETTER;
        break;
      case K_LATIN_SYMBOL:
        wrong = judge.LatinSymbolWrong(i);
        frequent = false;
        break;
      case K_SCRIPT_LETTER: {
        // Greek or Cyrillic in a word of its own script, cased as words
        // are and with a vowel.
        auto script = [](UChar32 x) { return x >= 0x400 ? 2 : x >= 0x370 ? 1 : 0; };
        size_t a = i, b = i + 1;
        while (a > 0 && judge.KindAt(a - 1) == K_SCRIPT_LETTER && script(judge.At(a - 1)) == script(c)) --a;
        while (judge.KindAt(b) == K_SCRIPT_LETTER && script(judge.At(b)) == script(c)) ++b;
        bool vowel = false;
        for (size_t k = a; k < b && !vowel; k++) vowel = IsScriptVowel(judge.At(k));
        wrong = b - a < 2 || !vowel || !judge.WordCasedWell(i) || IsLetterKind(judge.Before(a)) ||
                IsLetterKind(judge.KindAt(b));
        break;
      }
      default: wrong = true; break;
    }
    if (wrong) ++r->wrong;
    else if (frequent) ++r->good;
  }
}

// Decodes the sample in the format; a NUL, a bad code or (in UTF-16) a
// broken surrogate pair makes the reading invalid.  A code cut short by the
// end of a partial sample ends the reading.
Reading Decode(const unsigned char *bytes, size_t length, bool whole, int format) {
  Reading r;
  r.format = format;
  r.singleByte = format == FF_LATIN1 || format == FF_MACROMAN;
  HzResetState();
  bool utf16 = format == FF_UTF16BE || format == FF_UTF16LE;
  if (utf16 || format == FF_UTF8) r.script = SCRIPT_ANY;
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

// Decodes the sample with one of ICU's converters, for an encoding the
// program does not open.  A bad or unassigned code reads as U+FFFD, a wrong
// character, and leaves the reading valid: a file in a variant of the
// encoding (a vendor's extra codes, a newer table) is still in its family,
// and its reading must still stand against the program's.
Reading DecodeRival(const unsigned char *bytes, size_t length, const char *converter, Script script,
                    bool singleByte = false) {
  Reading r;
  r.script = script;
  r.singleByte = singleByte;
  r.valid = false;
  UErrorCode status = U_ZERO_ERROR;
  UConverter *cnv = kvicu::ucnv_open(converter, &status);
  if (U_FAILURE(status) || !cnv) return r;
  // No code of these encodings gives more UTF-16 units than it has bytes.
  std::vector<UChar> units(length + 1);
  int32_t n = kvicu::ucnv_toUChars(cnv, units.data(), static_cast<int32_t>(units.size()),
                                   reinterpret_cast<const char *>(bytes), static_cast<int32_t>(length), &status);
  r.valid = !U_FAILURE(status);
  size_t high = 0, bad = 0;
  for (int32_t i = 0; r.valid && i < n; i++) {
    UChar32 c = units[static_cast<size_t>(i)];
    if (In(c, 0xD800, 0xDBFF) && i + 1 < n && In(units[static_cast<size_t>(i) + 1], 0xDC00, 0xDFFF))
      c = UniFromSurrogates(static_cast<uint16_t>(c), units[static_cast<size_t>(++i)]);
    if (c == 0) r.valid = false;
    if (c == 0x1A) c = 0xFFFD;  // some converters' substitute
    if (c >= 0x80) ++high;
    if (c == 0xFFFD) ++bad;
    r.chars.push_back({c, false});
  }
  // Mostly bad codes: not this encoding at all (and not worth judging).
  if (bad * RIVAL_BAD_PER > high) r.valid = false;
  kvicu::ucnv_close(cnv);
  if (r.valid) JudgeReading(&r);
  return r;
}

// A reading the program opens that gives exactly the text of another
// encoding's reading is judged as that one, when that one does better:
// kana alone in EUC-JP are the same text in GB (GB's rows A4 and A5 hold
// the same kana), and open as GB when nothing else comes close.
void GuessTakeSameTextJudgement(std::vector<Reading> *readings) {
  for (Reading &r : *readings) {
    if (!r.format || !r.valid) continue;
    for (const Reading &other : *readings) {
      if (other.format || !other.valid || !other.Right() || other.Score() <= r.Score()) continue;
      bool identical = other.chars.size() == r.chars.size() &&
                       std::equal(r.chars.begin(), r.chars.end(), other.chars.begin(),
                                  [](const Char &a, const Char &b) { return a.cp == b.cp; });
      if (!identical) continue;
      r.units = other.units;
      r.wrong = other.wrong;
      r.good = other.good;
    }
  }
}

// The reading to open: of the readings the program opens that are plainly
// right, the one with the best score, when its score is high enough and
// stands clearly above every other valid reading that gives another text
// (one the program opens, or of an encoding it does not); by twice as much
// above one that is plainly right too when the characters are few.  0 when there is
// none, or when nothing tells the readings apart (no character beyond ASCII
// but blanks):
// the user is asked.
int Decide(const std::vector<Reading> &readings) {
  const Reading *best = nullptr;
  for (const Reading &r : readings)
    if (r.format && r.Right() && (!best || r.Score() > best->Score())) best = &r;
  if (!best || best->Score() < SCORE_AT_LEAST) return 0;
  // Signs and blanks alone tell nothing in a single-byte reading.
  if (!best->units && best->singleByte) return 0;
  double margin = SCORE_MARGIN;
  if (best->units) margin = std::max(margin, SCORE_MARGIN_FEW / std::sqrt(static_cast<double>(best->units)));
  size_t fewest = best->units;
  for (const Reading &r : readings)
    if (r.valid && r.units && r.units < fewest) fewest = r.units;
  bool tiny = fewest && fewest <= TINY_UNITS;
  bool told = false;  // some reading gives another text
  for (const Reading &r : readings) {
    if (&r == best || !r.valid || r.SameText(*best) || (r.codePage && best->singleByte)) continue;
    bool close = best->units < FEW_UNITS && r.Right();
    if (tiny && (close || !best->plainHanzi || r.CjkShaped())) return 0;
    if (best->Score() - r.Score() < (close ? 2 * margin : margin)) return 0;
    told = true;
  }
  return told || best->units ? best->format : 0;
}

// A single-byte code page of another language that ICU's charset
// detector hears at least as well as Latin-1 in the sample, and whose
// reading differs from the chosen one: Turkish, Czech or Polish letters
// read as Latin-1's are letters too, so only the letters' sequences (the
// detector's n-grams of each language) tell them apart.  A code page it
// hears less well, or not at all (those of Central and Eastern Europe are
// always looked at), counts when its reading is plainly right too and
// scores as well, with a letter or two differing only; against a Mac Roman
// reading (the detector knows no Mac Roman) any it hears at all does when
// its reading scores about as well.
bool GuessOtherCodePageHeard(const unsigned char *bytes, size_t length, const Reading &chosen) {
  UErrorCode status = U_ZERO_ERROR;
  UCharsetDetector *detector = kvicu::ucsdet_open(&status);
  if (U_FAILURE(status) || !detector) return false;
  kvicu::ucsdet_setText(detector, reinterpret_cast<const char *>(bytes), static_cast<int32_t>(length), &status);
  int32_t count = 0;
  const UCharsetMatch **matches = kvicu::ucsdet_detectAll(detector, &count, &status);
  int32_t latin = 0;
  std::vector<std::pair<std::string, int32_t>> others;
  for (int32_t i = 0; !U_FAILURE(status) && matches && i < count; i++) {
    UErrorCode err = U_ZERO_ERROR;
    const char *name = kvicu::ucsdet_getName(matches[i], &err);
    int32_t confidence = kvicu::ucsdet_getConfidence(matches[i], &err);
    if (U_FAILURE(err) || !name) continue;
    if (strcmp(name, "ISO-8859-1") == 0 || strcmp(name, "windows-1252") == 0) {
      if (confidence > latin) latin = confidence;
    } else if (strncmp(name, "ISO-8859-", 9) == 0 || strncmp(name, "windows-125", 11) == 0 ||
               strcmp(name, "KOI8-R") == 0) {
      others.emplace_back(name, confidence);
    }
  }
  kvicu::ucsdet_close(detector);
  // The code pages of Central and Eastern Europe are weighed even where
  // the detector hears nothing (a word or two).
  for (const char *name : {"windows-1250", "ISO-8859-2", "windows-1251", "KOI8-R"})
    if (std::none_of(others.begin(), others.end(), [&](const auto &o) { return o.first == name; }))
      others.emplace_back(name, 0);
  bool macRoman = chosen.format == FF_MACROMAN;
  for (const auto &[name, confidence] : others) {
    Reading other = DecodeRival(bytes, length, name.c_str(), SCRIPT_CHINESE, true);
    if (!other.valid || other.SameText(chosen)) continue;
    if (!macRoman && confidence > 0 && confidence >= latin) return true;
    if (!other.Right()) continue;
    // Mac Roman's reading, which the detector does not know, against one
    // that scores about as well.
    if (macRoman && confidence > 0 && other.Score() >= chosen.Score() - SCORE_MARGIN) return true;
    // Too few letters differ for the detector to hear a language in them
    // (one "č" of a Slovak line, read as Latin-1's "è"): a reading as good
    // counts.
    size_t differ = 0;
    for (size_t i = 0; i < other.chars.size() && i < chosen.chars.size(); i++)
      differ += other.chars[i].cp != chosen.chars[i].cp;
    if (differ <= FEW_LETTERS_DIFFER && other.Score() >= chosen.Score()) return true;
  }
  return false;
}

// HZ's shape: seven-bit bytes with at least one "~{" ... "~}" run of GB
// pairs (soft line breaks "~" newline allowed), each run closed before a
// line end.  In a partial sample a run open at its end counts too (a long
// run goes on past the part read), and a code cut by its end is no fault.
bool HasHzShape(const unsigned char *bytes, size_t n, bool whole) {
  size_t runs = 0, pairs = 0;
  bool inside = false;
  for (size_t i = 0; i < n; i++) {
    unsigned char b = bytes[i];
    if (b >= 0x80 || b == 0) return false;
    if (!whole && i + 1 >= n) break;  // the first byte of an escape or a code, cut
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
  if (inside && !whole) ++runs;
  return runs > 0 && pairs > 0 && (!inside || !whole);
}

// The part of a partial sample the eight-bit readings read: up to its last
// line end, so that all the readings end at the same character.
size_t GuessReadLength(const unsigned char *bytes, size_t length, bool whole) {
  if (whole) return length;
  size_t end = length;
  while (end > 0 && bytes[end - 1] != '\n') --end;
  return end > 0 ? end : length;
}

// The eight-bit readings of the sample (of GuessReadLength bytes): the
// formats the program opens, and the encodings of Japan, Korea and Hong
// Kong, which it does not (a file in one of them must not open as Chinese
// garbage).
std::vector<Reading> GuessEightBitReadings(const unsigned char *bytes, size_t length, bool whole) {
  std::vector<Reading> readings;
  for (int f : {FF_GB, FF_BIG5, FF_LATIN1, FF_MACROMAN}) readings.push_back(Decode(bytes, length, whole, f));
  const struct {
    const char *converter;
    Script script;
    bool singleByte = false;
  } rivals[] = {
      {"ibm-943_P15A-2003", SCRIPT_JAPANESE},  // Shift-JIS with Windows' additions (cp932)
      {"euc-jp-2007", SCRIPT_JAPANESE},
      {"windows-949-2000", SCRIPT_KOREAN},     // EUC-KR and its Windows extension (cp949)
      {"ibm-1375_P100-2008", SCRIPT_CHINESE},  // Big5-HKSCS
      {"euc-tw-2014", SCRIPT_CHINESE},         // EUC-TW (CNS 11643)
      {"windows-950-2000", SCRIPT_CHINESE},    // Big5 as Windows has it (cp950)
      {"ISO-8859-15", SCRIPT_CHINESE, true},   // Latin-9: the euro, œ, Š and Ž where Latin-1 has signs
  };
  for (const auto &rival : rivals)
    readings.push_back(DecodeRival(bytes, length, rival.converter, rival.script, rival.singleByte));
  return readings;
}

// The readings of the code pages of Central and Eastern Europe, rivals of a
// two-byte reading of few characters: Russian in KOI8-R or Polish in
// ISO-8859-2 reads as a few hanzi in GB.  (Their words broken by blanks
// and ASCII punctuation break the two-byte codes of a longer text.)
void GuessAddCodePageReadings(const unsigned char *bytes, size_t length, std::vector<Reading> *readings) {
  size_t fewest = SIZE_MAX;
  for (const Reading &r : *readings)
    if (r.format && r.valid && r.Right()) fewest = std::min(fewest, r.units);
  if (fewest >= CODE_PAGE_RIVAL_UNITS) return;
  for (const char *converter : {"windows-1250", "ISO-8859-2", "windows-1251", "KOI8-R"}) {
    readings->push_back(DecodeRival(bytes, length, converter, SCRIPT_CHINESE, true));
    readings->back().codePage = true;
  }
}

// Whether every character beyond ASCII stands in a run of two or more of
// one block of 256 codes: the words of a script the guess does not judge,
// not one or two letters of different scripts that other codes make.
bool InWordsOfOneBlock(const Reading &r) {
  for (size_t i = 0; i < r.chars.size(); i++) {
    UChar32 c = r.chars[i].cp;
    if (c < 0x80) continue;
    auto same = [&](size_t j) { return j < r.chars.size() && r.chars[j].cp >= 0x80 && (r.chars[j].cp >> 8) == (c >> 8); };
    if (!(i > 0 && same(i - 1)) && !same(i + 1)) return false;
  }
  return true;
}

// The format of valid UTF-8 beyond ASCII: UTF-8 when its reading is
// plainly right, unless it holds a word or two only and GB or Big5 reads
// the bytes as hanzi (a few CJK codes make valid UTF-8 by accident, read
// as IPA, Greek, Cyrillic, Arabic or Hebrew letters): then the user is
// asked.  A reading that is not plainly right is weighed with the
// eight-bit readings when one of them is plainly right, and the one that
// stands clearly above the others is taken (0: none does); where none is,
// it stays UTF-8 when it is long or in words of one script (text in a
// script the guess does not judge).
int GuessUtf8Reading(const unsigned char *bytes, size_t length, bool whole) {
  if (std::all_of(bytes, bytes + length, [](unsigned char b) { return b < 0x80; })) return FF_UTF8;
  length = GuessReadLength(bytes, length, whole);
  Reading utf8 = Decode(bytes, length, whole, FF_UTF8);
  if (!utf8.valid || (utf8.Right() && utf8.units >= FEW_UNITS)) return FF_UTF8;
  std::vector<Reading> readings = GuessEightBitReadings(bytes, length, whole);
  GuessTakeSameTextJudgement(&readings);
  bool otherRight = std::any_of(readings.begin(), readings.end(), [](const Reading &r) { return r.valid && r.Right(); });
  // A word or two of hanzi in GB or Big5, rare ones perhaps, that reads as
  // something else than hanzi and kana of the first plane in UTF-8 (a
  // letter or two of UTF-8's two-byte codes, a character of four bytes, a
  // Hangul syllable).
  bool cjk = utf8.units <= TINY_UNITS &&
             std::any_of(utf8.chars.begin(), utf8.chars.end(),
                         [](const Char &c) {
                           Kind k = KindOf(c.cp);
                           return c.cp >= 0x80 && (c.cp < 0x800 || c.cp > 0xFFFF ||
                                                   (k != K_HANZI && k != K_KANA && k != K_CJK_PUNCT));
                         }) &&
             std::any_of(readings.begin(), readings.end(), [](const Reading &r) { return r.format && r.CjkShaped(); });
  if (utf8.Right()) return cjk ? 0 : FF_UTF8;
  if (!otherRight) return utf8.units >= FEW_UNITS || (InWordsOfOneBlock(utf8) && !cjk) ? FF_UTF8 : 0;
  readings.push_back(std::move(utf8));
  int format = Decide(readings);
  if (format == FF_GB || format == FF_BIG5) {
    GuessAddCodePageReadings(bytes, length, &readings);
    format = Decide(readings);
  }
  return format;
}

}  // namespace

int GuessFormatFromBytes(const unsigned char *bytes, size_t length, bool whole) {
  if (!bytes || length == 0) return 0;
  std::vector<Reading> readings;
  bool nul = false;
  for (size_t i = 0; i < length && !nul; i++) nul = bytes[i] == 0;
  // NULs are no eight-bit text: only UTF-16 without its mark has them.
  if (nul) {
    for (int f : {FF_UTF16BE, FF_UTF16LE}) readings.push_back(Decode(bytes, length, whole, f));
  } else {
    length = GuessReadLength(bytes, length, whole);
    readings = GuessEightBitReadings(bytes, length, whole);
    GuessTakeSameTextJudgement(&readings);
  }
  int format = Decide(readings);
  if (format == FF_GB || format == FF_BIG5) {
    GuessAddCodePageReadings(bytes, length, &readings);
    format = Decide(readings);
  }
  if (format == FF_LATIN1 || format == FF_MACROMAN) {
    for (const Reading &r : readings)
      if (r.format == format && GuessOtherCodePageHeard(bytes, length, r)) return 0;
  }
  return format;
}

int GuessUtf8TextFormat(const unsigned char *bytes, size_t length, bool whole) {
  // ESC $ designates a set of two-byte codes (ISO-2022-JP, -KR, -CN): the
  // program does not read them, and as UTF-8 they are garbage.
  for (size_t i = 0; i + 1 < length; i++)
    if (bytes[i] == 0x1B && bytes[i + 1] == '$') return 0;
  if (!HasHzShape(bytes, length, whole)) return GuessUtf8Reading(bytes, length, whole);
  Reading hz = Decode(bytes, length, whole, FF_HZ);
  return hz.Right() ? FF_HZ : 0;
}

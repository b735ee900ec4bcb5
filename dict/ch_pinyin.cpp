// SPDX-License-Identifier: GPL-3.0-or-later
// Pinyin syllable engine: see ch_pinyin.h for the PinyinCode layout.
//
// Finals table: one byte a row, rows 1 ... 28 in this order:
//
//   bits 5-6  medial  1 i, 2 u, 3 v (ü)
//   bits 3-4  vowel   1 a, 2 e, 3 o
//   bits 0-2  coda    1 i, 2 m, 3 n, 4 ng, 5 o, 6 r, 7 u
//
// Validity bitmap: 3016 bits (26 first letters x 4 groups x 29 finals), most
// significant bit first; the bit of a code is
// ((first letter - 1) x 4 + group) x 29 + final.  The tone takes no part.  It
// was generated from the list of the 425 syllables by this file's own parser
// rules; the tests parse that list again and compare.
#include "dict/ch_pinyin.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/ch_icu.h"
#include "core/ch_icu_lib.h"
#include "core/ch_str.h"
#include "core/ch_utf8.h"
#include "dict/ch_homograph.h"

namespace {

constexpr uint8_t kFinals[PINYIN_FINAL_COUNT] = {
    8,  9,  11, 12, 13, 16, 17, 19, 20, 32, 2,  3,  4,  24,
    28, 31, 6,  64, 96, 72, 73, 75, 76, 80, 112, 65, 67, 88,
};
constexpr char kMedialLetter[4] = {0, 'i', 'u', 'v'};
constexpr char kVowelLetter[4] = {0, 'a', 'e', 'o'};
constexpr const char *kCodaLetters[8] = {"", "i", "m", "n", "ng", "o", "r", "u"};
constexpr int kMedialShift = 5, kVowelShift = 3;
constexpr int kCodaI = 1, kCodaM = 2, kCodaN = 3, kCodaNg = 4, kCodaO = 5, kCodaR = 6, kCodaU = 7;
constexpr int kFinalNg = 13;          // the final written "ng"
constexpr int kFinalsPerGroup = 29;   // 0 (none) and 28 rows
constexpr int kValidBits = 26 * 4 * kFinalsPerGroup;

// The row (1 ... 28) of each byte of the finals table, 0 for the other
// bytes (all below 128).
struct FinalOfByte {
  uint8_t row[128];
};
constexpr FinalOfByte MakeFinalOfByte() {
  FinalOfByte t{};
  for (int r = 0; r < PINYIN_FINAL_COUNT; ++r) t.row[kFinals[r]] = static_cast<uint8_t>(r + 1);
  return t;
}
constexpr FinalOfByte kFinalOfByte = MakeFinalOfByte();

constexpr uint8_t kValidBitmap[kValidBits / 8] = {
    0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x07, 0xDC,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x78, 0x30, 0x00, 0x00, 0x00, 0x44, 0x00, 0x7F, 0xC0, 0x00,
    0x03, 0xF7, 0x0D, 0x79, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x03, 0x44, 0x77, 0xFC, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x03, 0x58, 0x30, 0x80, 0x00, 0x00, 0x34, 0x47, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x18, 0x80, 0x05, 0x9C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x10, 0x00, 0x00, 0x00, 0x00, 0x54, 0x00, 0x7F, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x03, 0x5E, 0x77, 0xFC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x02, 0xB5, 0xE7, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x78, 0x34, 0x80, 0x00, 0x00, 0x04,
    0x52, 0x7F, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x5E, 0x77,
    0xFC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x78, 0x30, 0x80, 0x00, 0x00, 0x76, 0x4B, 0xFF, 0xC0,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x25, 0x83, 0x08, 0x00, 0x00, 0x05, 0x40, 0x0F, 0xFC, 0x40, 0x00,
    0x00, 0x00, 0x00, 0x03, 0x78, 0x30, 0x80, 0x00, 0x00, 0x36, 0x4B, 0x80, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x07, 0xDC, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x02, 0x58, 0x30, 0x00, 0x00, 0x00, 0x54, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x37,
    0x83, 0x48, 0x00, 0x00, 0x00, 0x45, 0x29, 0xEC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x35, 0x47, 0x7E, 0xC0, 0x00, 0x03, 0xFF, 0x05, 0x79, 0xE0, 0x00, 0x00, 0x00,
    0x00, 0x03, 0x44, 0x77, 0xF4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x58, 0x10, 0x00, 0x00, 0x00,
    0x34, 0x47, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x79,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x40, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x03, 0x78, 0x34, 0x80, 0x00, 0x00, 0x04, 0x52, 0x5E, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x20, 0x03, 0x00, 0x00, 0x00, 0x07, 0x45, 0x27, 0xFC, 0x00, 0x00, 0x3F, 0xF0,
    0xD7, 0x9E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34, 0x47,
};

constexpr PinyinCode kCodeR = 0x4800;                             // the syllable r
constexpr PinyinCode kCodeEr = (5 << 10) | (3 << 8) | (17 << 3);  // er, toneless
constexpr PinyinCode kCodeE = (5 << 10);                          // e, toneless

// Combining tone marks by tone 1-4 (what the writer uses).
constexpr int kToneMark[5] = {0, 0x0304, 0x0301, 0x030C, 0x0300};
constexpr int kMarkDiaeresis = 0x0308;
constexpr int kMarkMinusBelow = 0x0320;
constexpr int kMarkDotBelow = 0x0323;

// Tone letters, plain letter first.  The plain letter of V/v is Ü/ü; N/n and
// M/m have no plain form (0), which is what refuses tone 0 on them.
struct ToneRow {
  char letter;
  int cp[5];
};
constexpr ToneRow kToneRows[] = {
    {'A', {'A', 0x0100, 0x00C1, 0x01CD, 0x00C0}}, {'a', {'a', 0x0101, 0x00E1, 0x01CE, 0x00E0}},
    {'E', {'E', 0x0112, 0x00C9, 0x011A, 0x00C8}}, {'e', {'e', 0x0113, 0x00E9, 0x011B, 0x00E8}},
    {'I', {'I', 0x012A, 0x00CD, 0x01CF, 0x00CC}}, {'i', {'i', 0x012B, 0x00ED, 0x01D0, 0x00EC}},
    {'O', {'O', 0x014C, 0x00D3, 0x01D1, 0x00D2}}, {'o', {'o', 0x014D, 0x00F3, 0x01D2, 0x00F2}},
    {'U', {'U', 0x016A, 0x00DA, 0x01D3, 0x00D9}}, {'u', {'u', 0x016B, 0x00FA, 0x01D4, 0x00F9}},
    {'V', {0x00DC, 0x01D5, 0x01D7, 0x01D9, 0x01DB}}, {'v', {0x00FC, 0x01D6, 0x01D8, 0x01DA, 0x01DC}},
    {'N', {0, 0, 0x0143, 0x0147, 0x01F8}},         {'n', {0, 0, 0x0144, 0x0148, 0x01F9}},
    {'M', {0, 0, 0x1E3E, 0, 0}},                   {'m', {0, 0, 0x1E3F, 0, 0}},
};

// Breve letters read as tone 3.
struct BreveLetter {
  int cp;
  char letter;
};
constexpr BreveLetter kBreves[] = {
    {0x0102, 'A'}, {0x0103, 'a'}, {0x0114, 'E'}, {0x0115, 'e'}, {0x012C, 'I'},
    {0x012D, 'i'}, {0x014E, 'O'}, {0x014F, 'o'}, {0x016C, 'U'}, {0x016D, 'u'},
};

// Base-letter table for U+00C0 ... U+01F9, made at compile time from the two
// tables above.
constexpr int kBaseFirst = 0x00C0, kBaseLast = 0x01F9;
struct BaseEntry {
  char letter;
  char tone;
};
struct BaseTable {
  BaseEntry e[kBaseLast - kBaseFirst + 1];
};
constexpr BaseTable MakeBaseTable() {
  BaseTable t{};
  for (const ToneRow &row : kToneRows) {
    for (int tone = 0; tone <= 4; ++tone) {
      int cp = row.cp[tone];
      if (cp >= kBaseFirst && cp <= kBaseLast) t.e[cp - kBaseFirst] = {row.letter, static_cast<char>(tone)};
    }
  }
  for (const BreveLetter &b : kBreves) t.e[b.cp - kBaseFirst] = {b.letter, 3};
  return t;
}
constexpr BaseTable kBaseTable = MakeBaseTable();

bool IsAsciiLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiUpper(int c) { return c >= 'A' && c <= 'Z'; }
int AsciiLower(int c) { return IsAsciiUpper(c) ? c + ('a' - 'A') : c; }
int AsciiUpper(int c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }
bool IsToneDigit(int c) { return c >= '0' && c <= '4'; }
// Vowels for the coda rules and the ABC tone digits (lowercase letters).
bool IsVowel(int c) {
  return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'v';
}
bool IsCombiningMark(int cp) { return cp >= 0x0300 && cp <= 0x036F; }

// Decodes the character at text, never reading at or past `limit` bytes:
// a character cut by the limit reads as the end (0).
int DecodeLimited(const char *text, int limit, int *length) {
  if (limit <= 0) {
    *length = 0;
    return 0;
  }
  int cp = Utf8Decode(text, length);
  if (*length > limit) {
    *length = 0;
    return 0;
  }
  return cp;
}

// The base ASCII letter of a character that can stand for a pinyin letter:
// ASCII letters, tone letters, ü and letters with a dot below; 0 otherwise.
int PinyinLetterBase(int cp, int *tone) {
  if (tone) *tone = 0;
  if (cp < 0x80) return IsAsciiLetter(cp) ? cp : 0;
  int b = PinyinBaseLetter(cp, tone);
  if (b) return b;
  int d = UniRemoveDotBelow(static_cast<uint32_t>(cp));
  return d > 0 ? d : 0;
}

// A character that belongs to a written syllable: a letter of any written
// form, a combining tone mark, or the diaeresis of u + U+0308.
bool IsSyllableChar(int cp) {
  if (cp < 0x80) return IsAsciiLetter(cp);
  return PinyinLetterBase(cp, nullptr) != 0 || PinyinToneOfMark(cp) != 0 || cp == kMarkDiaeresis;
}

// ---- reading one syllable --------------------------------------------------------

struct Collected {
  char letter[PINYIN_MAX_LETTERS];  // lowercase ASCII, ü as v
  int end[PINYIN_MAX_LETTERS];      // byte offset after each letter and its marks
  int count;
  int tone;           // tone found, valid when toneSeen
  bool toneSeen;
  bool toneFromDigit;
  int toneLetter;     // index of the letter the tone belongs to
  int changeOffset;   // where a tone-change mark starts, -1 for none
};

void AddLetter(Collected *c, int letter, int end) {
  c->letter[c->count] = static_cast<char>(AsciiLower(letter));
  c->end[c->count] = end;
  c->count++;
}

// Step 1 of reading: the letters at the start of the text with their tone.
void CollectLetters(const char *text, int limit, bool applyChange, Collected *c) {
  memset(c, 0, sizeof *c);
  c->changeOffset = -1;
  int pos = 0;
  // Plain ASCII letters first, as the loop below takes them, without
  // decoding.
  while (pos < limit && c->count < PINYIN_MAX_LETTERS && IsAsciiLetter(static_cast<unsigned char>(text[pos]))) {
    c->letter[c->count] = static_cast<char>(AsciiLower(static_cast<unsigned char>(text[pos])));
    c->end[c->count++] = ++pos;
  }
  bool lastSetToneOne = false;  // the previous character put tone 1 on the syllable
  while (pos < limit && c->count < PINYIN_MAX_LETTERS) {
    int len;
    int cp = DecodeLimited(text + pos, limit - pos, &len);
    if (cp <= 0) break;
    bool afterToneOne = lastSetToneOne;
    lastSetToneOne = false;
    if (cp < 0x80) {
      if (IsAsciiLetter(cp)) {
        AddLetter(c, cp, pos + len);
        pos += len;
        continue;
      }
      if (IsToneDigit(cp) && !c->toneSeen && c->count > 0) {
        c->tone = cp - '0';
        c->toneSeen = true;
        c->toneFromDigit = true;
        c->toneLetter = c->count - 1;
      }
      break;
    }
    int dot = UniRemoveDotBelow(static_cast<uint32_t>(cp));
    if (dot > 0) {
      AddLetter(c, dot, pos + len);
      if (applyChange && !c->toneSeen) {
        c->tone = 2;
        c->toneSeen = true;
        c->toneLetter = c->count - 1;
        c->changeOffset = pos;
      }
      pos += len;
      continue;
    }
    int markTone = PinyinToneOfMark(cp);
    if (markTone) {
      if (c->count == 0) break;
      if (!c->toneSeen) {
        c->tone = markTone;
        c->toneSeen = true;
        c->toneLetter = c->count - 1;
        lastSetToneOne = markTone == 1;
      }
      c->end[c->count - 1] = pos + len;
      pos += len;
      continue;
    }
    if (cp == kMarkDiaeresis) {
      if (c->count == 0 || c->letter[c->count - 1] != 'u') break;
      c->letter[c->count - 1] = 'v';
      c->end[c->count - 1] = pos + len;
      pos += len;
      continue;
    }
    if (cp == kMarkMinusBelow) {
      if (c->count == 0) break;
      // yī with a minus sign below: the tone changes to 4.
      if (afterToneOne && c->count == 2 && applyChange) {
        c->tone = 4;
        c->changeOffset = pos;
      }
      c->end[c->count - 1] = pos + len;
      pos += len;
      continue;
    }
    int tone;
    int base = PinyinBaseLetter(cp, &tone);
    if (!base) break;
    // A toned m or n after a tone starts the next syllable: hǎoń is hǎo + ń.
    if (tone && c->toneSeen && (base == 'm' || base == 'n')) break;
    AddLetter(c, base, pos + len);
    if (tone && !c->toneSeen) {
      c->tone = tone;
      c->toneSeen = true;
      c->toneLetter = c->count - 1;
      lastSetToneOne = tone == 1;
    }
    pos += len;
  }
}

// PinyinIsValidSyllable, inline for the reader below.
inline bool IsValidCode(PinyinCode code) {
  int first = PinyinFirstLetter(code), final = PinyinFinal(code);
  if (code & 0x8000) return false;
  if (first < 1 || first > 26 || final > PINYIN_FINAL_COUNT) return false;
  int bit = ((first - 1) * 4 + PinyinGroup(code)) * kFinalsPerGroup + final;
  return (kValidBitmap[bit >> 3] >> (7 - (bit & 7))) & 1;
}

// Steps 2-5: the toneless code of the collected letters and how many of them
// it covers; 0 when they do not start with a valid syllable.
PinyinCode CodeOfLetters(const char *L, int n, int *used) {
  *used = 0;
  if (n == 0) return 0;
  int group = 0, finalStart = 1;
  bool noFinal = false, afterI = false;
  if (n >= 2) {
    char second = L[1];
    if (second < 'h') {
      finalStart = 1;
    } else if (second == 'i') {
      group = 2;
      finalStart = 2;
    } else if (second == 'h') {
      if (L[0] == 'c' || L[0] == 's' || L[0] == 'z') {
        group = 1;
        finalStart = 2;
      } else {
        noFinal = true;
      }
    } else {
      afterI = true;
    }
  }
  int i = finalStart, byte = 0;
  if (noFinal) {
    i = 1;
  } else {
    auto at = [&](int k) { return k < n ? L[k] : '\0'; };
    if (at(i) == 'i' || at(i) == 'u' || at(i) == 'v') {
      byte |= (at(i) == 'i' ? 1 : at(i) == 'u' ? 2 : 3) << kMedialShift;
      ++i;
    }
    if (at(i) == 'a' || at(i) == 'e' || at(i) == 'o') {
      byte |= (at(i) == 'a' ? 1 : at(i) == 'e' ? 2 : 3) << kVowelShift;
      ++i;
    }
    switch (at(i)) {
      case 'g':  // "bag" stands for bang
        if (!IsVowel(at(i + 1))) {
          byte |= kCodaNg;
          ++i;
        }
        break;
      case 'i': byte |= kCodaI; ++i; break;
      case 'o': byte |= kCodaO; ++i; break;
      case 'u': byte |= kCodaU; ++i; break;
      case 'm':
        if (L[0] == 'h' && i == 1) {
          byte |= kCodaM;
          ++i;
        }
        break;
      case 'n':
        if (IsVowel(at(i + 1))) break;  // the n starts the next syllable
        if (at(i + 1) == 'g' && !IsVowel(at(i + 2))) {
          byte |= kCodaNg;
          i += 2;
        } else {
          byte |= kCodaN;
          ++i;
        }
        break;
      case 'r':
        if (L[0] == 'e' && i == 1 && !IsVowel(at(i + 1))) {
          byte |= kCodaR;
          ++i;
        }
        break;
      default: break;
    }
  }
  int final = 0;
  if (byte) {
    final = kFinalOfByte.row[byte];
    if (!final) return 0;  // no backing off: "bia" is not pinyin
  }
  if (afterI && final) group = 3;
  PinyinCode code = static_cast<PinyinCode>(((L[0] & 0x1F) << 10) | (group << 8) | (final << 3));
  if (!IsValidCode(code)) return 0;
  *used = i;
  return code;
}

PinyinCode ParseCore(const char *text, int limit, int *length, bool applyChange, int *changed) {
  if (length) *length = 0;
  if (changed) *changed = 0;
  if (!text) return 0;
  // Plain ASCII letters, as typed, followed by nothing, another ASCII
  // character or more letters than a syllable reads: what the collection
  // below makes of them, without its bookkeeping (each letter is one byte,
  // a tone digit right after them belongs to the last).
  char plain[PINYIN_MAX_LETTERS];
  int n = 0;
  while (n < limit && n < PINYIN_MAX_LETTERS && IsAsciiLetter(static_cast<unsigned char>(text[n]))) {
    plain[n] = static_cast<char>(AsciiLower(static_cast<unsigned char>(text[n])));
    n++;
  }
  if (n > 0 && (n == PINYIN_MAX_LETTERS || n == limit || static_cast<unsigned char>(text[n]) < 0x80)) {
    int used;
    PinyinCode code = CodeOfLetters(plain, n, &used);
    if (!code) return 0;
    int len = used, tone = PINYIN_NO_TONE;
    if (used == n && n < PINYIN_MAX_LETTERS && n < limit && IsToneDigit(text[n])) {
      tone = text[n] - '0';
      ++len;
    }
    if (length) *length = len;
    return static_cast<PinyinCode>(code | tone);
  }
  Collected c;
  CollectLetters(text, limit, applyChange, &c);
  int used;
  PinyinCode code = CodeOfLetters(c.letter, c.count, &used);
  if (!code) return 0;
  int len = c.end[used - 1];
  int tone = PINYIN_NO_TONE;
  if (c.toneSeen && c.toneLetter < used) {
    tone = c.tone;
    if (c.toneFromDigit) ++len;
  }
  if (length) *length = len;
  if (changed) *changed = c.changeOffset >= 0 && c.changeOffset < len;
  return static_cast<PinyinCode>(code | tone);
}

}  // namespace

// ---- reading -------------------------------------------------------------------------

PinyinCode PinyinParse(const char *text, int *length, int applyToneChange, int *toneChanged) {
  return ParseCore(text, INT_MAX, length, applyToneChange != 0, toneChanged);
}

PinyinCode PinyinParseSyllable(const char *text) { return ParseCore(text, INT_MAX, nullptr, false, nullptr); }

PinyinCode PinyinParseSyllableLen(const char *text, int *length) {
  return ParseCore(text, INT_MAX, length, false, nullptr);
}

PinyinCode PinyinParseSyllableTone(const char *text, int *length, int *toneChanged) {
  return ParseCore(text, INT_MAX, length, true, toneChanged);
}

int PinyinToneOfMark(int cp) {
  switch (cp) {
    case 0x0304: return 1;
    case 0x0301: return 2;
    case 0x0306:  // breve, read as the caron
    case 0x030C: return 3;
    case 0x0300: return 4;
    default: return 0;
  }
}

PinyinCode PinyinInitialBits(int letter) { return static_cast<PinyinCode>((letter & 0x1F) << 10); }

int PinyinIsValidSyllable(PinyinCode code) { return IsValidCode(code) ? 1 : 0; }

// ---- spelling ---------------------------------------------------------------------------

int PinyinSyllableLetters(char *out, PinyinCode code) {
  if (!out) return 0;
  out[0] = '\0';
  if (!PinyinIsValidSyllable(code)) return 0;
  int n = 0;
  int first = 0x60 | PinyinFirstLetter(code);
  int group = PinyinGroup(code), final = PinyinFinal(code);
  out[n++] = static_cast<char>(first);
  if (group == 1) out[n++] = 'h';
  if (group == 2) out[n++] = 'i';
  if (final) {
    if (first == 'n' && group == 0 && final == kFinalNg) {
      out[n++] = 'g';  // the syllable ng: one n
    } else {
      int byte = kFinals[final - 1];
      if (char m = kMedialLetter[(byte >> kMedialShift) & 3]) out[n++] = m;
      if (char v = kVowelLetter[(byte >> kVowelShift) & 3]) out[n++] = v;
      for (const char *s = kCodaLetters[byte & 7]; *s; ++s) out[n++] = *s;
    }
  }
  out[n] = '\0';
  return n;
}

int PinyinToneMarkPosition(const char *letters, int count) {
  if (!letters || count <= 0) return 0;
  for (int i = count - 1; i >= 1; --i) {
    char ch = static_cast<char>(AsciiLower(letters[i]));
    if (ch == 'a' || ch == 'e' || ch == 'm' || ch == 'v') return i;
    if (ch == 'i' || ch == 'o' || ch == 'u') {
      char before = static_cast<char>(AsciiLower(letters[i - 1]));
      return (before == 'a' || before == 'e' || before == 'o') ? i - 1 : i;
    }
  }
  if (count >= 2 && AsciiLower(letters[0]) == 'h' && AsciiLower(letters[1]) == 'n') return 1;  // hng
  return 0;
}

int PinyinToneLetter(int letter, int tone) {
  if (tone < 1 || tone > 4) tone = 0;
  for (const ToneRow &row : kToneRows) {
    if (row.letter == letter) return row.cp[tone];
  }
  return 0;
}

int PinyinBaseLetter(int cp, int *tone) {
  if (tone) *tone = 0;
  if (cp == 0x1E3E || cp == 0x1E3F) {
    if (tone) *tone = 2;
    return cp == 0x1E3E ? 'M' : 'm';
  }
  if (cp < kBaseFirst || cp > kBaseLast) return 0;
  const BaseEntry &e = kBaseTable.e[cp - kBaseFirst];
  if (tone && e.letter) *tone = e.tone;
  return e.letter;
}

KVStatus PinyinSyllableToText(char *out, PinyinCode code) {
  char letters[PINYIN_SYLLABLE_BUF];
  int n = PinyinSyllableLetters(letters, code);
  if (!out || n == 0) return KV_NOT_OK;
  int tone = PinyinTone(code);
  int marked = (tone >= 1 && tone <= 4) ? PinyinToneMarkPosition(letters, n) : -1;
  int w = 0;
  for (int i = 0; i < n; ++i) {
    int ch = letters[i];
    if (i == marked) {
      if (int cp = PinyinToneLetter(ch, tone)) {
        w += Utf8Encode(static_cast<uint32_t>(cp), out + w);
      } else {  // m with tones 1, 3, 4 and n with tone 1
        out[w++] = static_cast<char>(ch);
        w += Utf8Encode(static_cast<uint32_t>(kToneMark[tone]), out + w);
      }
    } else if (ch == 'v') {
      w += Utf8Encode(static_cast<uint32_t>(PinyinToneLetter('v', 0)), out + w);
    } else {
      out[w++] = static_cast<char>(ch);
    }
  }
  out[w] = '\0';
  return KV_OK;
}

int PinyinSyllableWithDigit(char *out, PinyinCode code) {
  if (!out) return 0;
  int n = PinyinSyllableLetters(out, code);
  if (n == 0) return 0;
  int tone = PinyinTone(code);
  out[n++] = static_cast<char>('0' + ((tone >= 1 && tone <= 4) ? tone : 0));
  out[n] = '\0';
  return n;
}

// ---- typing a tone ------------------------------------------------------------------------

namespace {

// Tones the single character before the caret when no syllable stands there:
// an ASCII letter (digit 1-4) or a tone letter (another tone; 0 removes it),
// with a combining tone mark on it taken as its tone.
KVStatus ToneSingleLetter(int digit, char *text, int *caret, int length, int capacity) {
  int at = *caret, len;
  int cp = Utf8DecodeBefore(text, static_cast<size_t>(at), &len);
  if (cp < 0) return KV_NOT_OK;
  at -= len;
  int current = 0;
  if (int markTone = PinyinToneOfMark(cp)) {
    if (at == 0) return KV_NOT_OK;
    cp = Utf8DecodeBefore(text, static_cast<size_t>(at), &len);
    if (cp < 0) return KV_NOT_OK;
    at -= len;
    current = markTone;
  }
  int base;
  if (cp < 0x80) {
    if (!IsAsciiLetter(cp)) return KV_NOT_OK;
    base = cp;
    if (current == 0 && digit == 0) return KV_NOT_OK;
  } else {
    int ownTone;
    base = PinyinBaseLetter(cp, &ownTone);
    if (!base) return KV_NOT_OK;
    if (current == 0) current = ownTone;
  }
  if (digit == current) return KV_NOT_OK;
  int repl = PinyinToneLetter(base, digit);
  if (!repl) return KV_NOT_OK;
  char buf[UTF8_MAX_BYTES];
  int replLen = Utf8Encode(static_cast<uint32_t>(repl), buf);
  size_t newLength = static_cast<size_t>(length);
  KVStatus st = SpliceBytes(text, &newLength, static_cast<size_t>(at), static_cast<size_t>(*caret - at), buf,
                            static_cast<size_t>(replLen), static_cast<size_t>(capacity));
  if (st != KV_OK) return st;
  *caret = at + replLen;
  return KV_OK;
}

}  // namespace

KVStatus PinyinApplyToneDigit(int digit, char *text, int *caret, int length, int capacity) {
  if (digit < 0 || digit > 4) return KV_ERR_PARAM;
  if (!text || !caret || length < 0 || capacity <= length || *caret < 0 || *caret > length) return KV_ERR_PARAM;
  const int end = *caret;
  // Back over at most seven characters that can belong to a syllable.
  int start = end;
  for (int steps = 0; start > 0 && steps < PINYIN_MAX_LETTERS; ++steps) {
    int len;
    int cp = Utf8DecodeBefore(text, static_cast<size_t>(start), &len);
    if (cp < 0 || !IsSyllableChar(cp)) break;
    start -= len;
  }
  if (start == end) return KV_NOT_OK;

  // Forward to the syllable that reaches the caret (or stops one r short of it).
  int p = start, sylLen = 0, sylEnd = -1;
  bool anyParsed = false;
  PinyinCode code = 0;
  while (p < end) {
    code = ParseCore(text + p, length - p, &sylLen, false, nullptr);
    if (!code) {
      ++p;
      continue;
    }
    anyParsed = true;
    if (p + sylLen >= end) {
      sylEnd = p + sylLen;
      break;
    }
    if (p + sylLen == end - 1 && (text[end - 1] == 'r' || text[end - 1] == 'R')) {  // erhua
      sylEnd = end;
      break;
    }
    p += sylLen;
  }
  if (sylEnd < 0) return anyParsed ? KV_NOT_OK : ToneSingleLetter(digit, text, caret, length, capacity);

  int current = PinyinTone(code);
  if (current == digit || (digit == 0 && current == PINYIN_NO_TONE)) return KV_NOT_OK;
  char letters[PINYIN_SYLLABLE_BUF];
  int n = PinyinSyllableLetters(letters, code);
  int markIndex = PinyinToneMarkPosition(letters, n);
  int codeLetter = letters[markIndex];

  // The marked letter in the text: letters are counted, marks ride on them.
  int q = p, k = -1, cp = 0, cpLen = 0;
  for (int pos = p; pos < p + sylLen;) {
    int len;
    int c = DecodeLimited(text + pos, length - pos, &len);
    if (c <= 0) break;
    if (!IsCombiningMark(c) && ++k == markIndex) {
      q = pos;
      cp = c;
      cpLen = len;
      break;
    }
    pos += len;
  }
  if (k != markIndex) return KV_NOT_OK;
  int textTone;
  int textBase = PinyinLetterBase(cp, &textTone);
  if (!textBase) return KV_NOT_OK;
  bool upper = IsAsciiUpper(textBase);
  bool dotted = UniRemoveDotBelow(static_cast<uint32_t>(cp)) > 0;

  // The old range: the letter, and a tone mark and a diaeresis riding on it.
  int oldEnd = q + cpLen;
  bool hadDiaeresis = false, hadMark = false;
  for (;;) {
    int len;
    int c = DecodeLimited(text + oldEnd, length - oldEnd, &len);
    if (!hadMark && PinyinToneOfMark(c)) {
      hadMark = true;
    } else if (!hadDiaeresis && c == kMarkDiaeresis && AsciiLower(textBase) == 'u') {
      hadDiaeresis = true;
    } else {
      break;
    }
    oldEnd += len;
  }

  char repl[4 * UTF8_MAX_BYTES];
  int r = 0, from = q;
  if (markIndex >= 2 && q > p && (text[q - 1] == 'v' || text[q - 1] == 'V')) {  // lve -> lüè
    from = q - 1;
    r += Utf8Encode(static_cast<uint32_t>(PinyinToneLetter(text[q - 1], 0)), repl + r);
  }
  int letter = upper ? AsciiUpper(codeLetter) : codeLetter;
  if (dotted) {
    // A tone-change letter keeps its dot; the tone goes on as a combining mark.
    r += Utf8Encode(static_cast<uint32_t>(cp), repl + r);
    if (hadDiaeresis) r += Utf8Encode(static_cast<uint32_t>(kMarkDiaeresis), repl + r);
    if (digit) r += Utf8Encode(static_cast<uint32_t>(kToneMark[digit]), repl + r);
  } else if ((codeLetter == 'm' && (digit == 1 || digit == 3 || digit == 4)) || (codeLetter == 'n' && digit == 1)) {
    repl[r++] = static_cast<char>(letter);
    r += Utf8Encode(static_cast<uint32_t>(kToneMark[digit]), repl + r);
  } else {
    int toned = PinyinToneLetter(letter, digit);
    if (!toned) return KV_NOT_OK;  // m and n have no plain tone-0 letter
    r += Utf8Encode(static_cast<uint32_t>(toned), repl + r);
  }

  size_t newLength = static_cast<size_t>(length);
  KVStatus st = SpliceBytes(text, &newLength, static_cast<size_t>(from), static_cast<size_t>(oldEnd - from), repl,
                            static_cast<size_t>(r), static_cast<size_t>(capacity));
  if (st != KV_OK) return st;
  *caret = sylEnd + r - (oldEnd - from);
  return KV_OK;
}

// ---- words and runs -------------------------------------------------------------------------

namespace {

typedef bool (*SeparatorTest)(int cp);

bool IsPlainSeparator(int cp) { return PinyinIsSeparator(cp) != 0; }

bool IsMarkedTextSeparator(int cp) {
  switch (cp) {
    case ' ': case '!': case '"': case '\'': case ',': case '-': case '.': case ':': case ';': case '=': case '?':
    case kMarkMinusBelow: case 0x2018: case 0x2019: case 0x201C: case 0x201D:
      return true;
    default:
      return false;
  }
}

// 1 when syllables, each followed by any separators, cover exactly `length`
// bytes.
int CoveredBySyllables(const char *text, int length, SeparatorTest isSeparator) {
  if (!text || length <= 0) return 0;
  int p = 0;
  while (p < length) {
    int len;
    if (!ParseCore(text + p, length - p, &len, false, nullptr)) return 0;
    p += len;
    while (p < length) {
      int cp = DecodeLimited(text + p, length - p, &len);
      if (cp <= 0 || !isSeparator(cp)) break;
      p += len;
    }
  }
  return 1;
}

bool IsApostrophe(int cp) { return cp == '\'' || cp == 0x2019; }

}  // namespace

int PinyinIsPinyinText(const char *text, int length) {
  return CoveredBySyllables(text, length, IsPlainSeparator);
}

int PinyinHasMarkedSyllable(const char *text, int length) {
  if (!text || length <= 0 || Utf8IsAscii(text, length)) return 0;
  return CoveredBySyllables(text, length, IsMarkedTextSeparator);
}

int PinyinIsLikelyWord(const char *word, int length) {
  if (!word || length <= 0) return 0;
  static const char *const kShortWords[] = {"zhe", "de", "yi", "ge", "le", "ne", "ma", "me"};
  for (const char *w : kShortWords) {
    if (static_cast<int>(strlen(w)) == length && memcmp(w, word, static_cast<size_t>(length)) == 0) return 1;
  }
  // Only a word with a letter of U+0080 ... U+1FFF (a tone letter, ü) can be
  // told from English; three-byte characters from U+2000 up do not count.
  bool marked = false;
  for (int i = 0; i < length; ++i) {
    unsigned char b = static_cast<unsigned char>(word[i]);
    if (b >= 0xC2 && b < 0xE2) marked = true;
  }
  return marked && PinyinIsPinyinText(word, length);
}

int PinyinIsWordChar(int cp) {
  if (cp <= 0) return 0;
  if (cp < 0x80) return IsAsciiLetter(cp) || cp == '\'' || cp == '-';
  if (cp == 0x2019 || cp == 0x00B7 || cp == 0x2032 || cp == kMarkMinusBelow) return 1;
  if (IsSyllableChar(cp)) return 1;
  if (UniIsHanzi(static_cast<uint32_t>(cp))) return 0;
  return kvicu::u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC) ? 1 : 0;
}

int PinyinWordAt(const char *text, int position, int *length) {
  if (length) *length = 0;
  if (!text || position < 0) return -1;
  int textLen = static_cast<int>(strlen(text));
  if (position >= textLen) return -1;
  position = static_cast<int>(Utf8AlignToChar(text, position, -1));
  int len;
  if (!PinyinIsWordChar(Utf8Decode(text + position, &len))) return -1;
  int start = position;
  while (start > 0) {
    int cp = Utf8DecodeBefore(text, static_cast<size_t>(start), &len);
    if (cp < 0 || !PinyinIsWordChar(cp)) break;
    start -= len;
  }
  int end = position;
  while (end < textLen) {
    int cp = Utf8Decode(text + end, &len);
    if (PinyinIsWordChar(cp)) {
      end += len;
      continue;
    }
    // An English phrase may go on past a blank; a pinyin word ends there.
    int nextLen;
    if (cp == ' ' && PinyinIsWordChar(Utf8Decode(text + end + 1, &nextLen)) &&
        !PinyinIsLikelyWord(text + start, end - start)) {
      end += 1;
      continue;
    }
    break;
  }
  // Drop trailing apostrophes and hyphens; skip leading ones and digits.
  while (end > start) {
    int cp = Utf8DecodeBefore(text, static_cast<size_t>(end), &len);
    if (!IsApostrophe(cp) && cp != '-') break;
    end -= len;
  }
  while (start < end) {
    int cp = Utf8Decode(text + start, &len);
    if (!IsApostrophe(cp) && cp != '-' && !(cp >= '0' && cp <= '9')) break;
    start += len;
  }
  if (end <= start) return -1;
  if (length) *length = end - start;
  return start;
}

int PinyinApostropheBreak(const char *text, int offset) {
  if (!text || offset <= 0) return 0;
  int len;
  int cp = Utf8Decode(text + offset, &len);
  if (!IsApostrophe(cp)) return 0;
  int nextLen;
  int next = AsciiLower(PinyinLetterBase(Utf8Decode(text + offset + len, &nextLen), nullptr));
  if (next != 'a' && next != 'e' && next != 'o') return 0;
  int before = Utf8DecodeBefore(text, static_cast<size_t>(offset), &len);
  return (IsToneDigit(before) || IsSyllableChar(before)) ? 1 : 0;
}

int PinyinSyllablesAround(const char *text, int length, int *position, int lengths[PINYIN_AROUND_MAX],
                          PinyinCode codes[PINYIN_AROUND_MAX]) {
  if (!text || !position || !lengths || !codes || length <= 0) return 0;
  const int pos = *position;
  if (pos < 0 || pos > length) return 0;
  int start = pos;
  while (start > 0) {
    int len;
    int cp = Utf8DecodeBefore(text, static_cast<size_t>(start), &len);
    if (cp < 0) break;
    if (IsSyllableChar(cp) || IsToneDigit(cp) || cp == '-' ||
        (IsApostrophe(cp) && PinyinApostropheBreak(text, start - len))) {
      start -= len;
    } else {
      break;
    }
  }
  while (start < pos && text[start] == '-') ++start;

  int sylLen = 0;
  PinyinCode code = 0;
  for (; start <= pos && start < length; ++start) {
    code = ParseCore(text + start, length - start, &sylLen, false, nullptr);
    if (code) break;
  }
  if (!code) return 0;
  *position = start;
  int count = 0, p = start;
  while (count < PINYIN_AROUND_MAX && p < length) {
    if (count > 0) code = ParseCore(text + p, length - p, &sylLen, false, nullptr);  // the first is read
    if (!code) break;
    int after = p + sylLen, len;
    if (after < length) {
      int cp = DecodeLimited(text + after, length - after, &len);
      if (cp == '-' || (IsApostrophe(cp) && PinyinApostropheBreak(text, after))) sylLen += len;
    }
    codes[count] = code;
    lengths[count] = sylLen;
    ++count;
    p += sylLen;
  }
  return count;
}

int PinyinSplitSyllables(const char *text, PinyinCode *codes, int wanted, int *end, const int *chars,
                         int *sepStarts) {
  int p = 0, n = 0;
  if (end) *end = 0;
  if (!text || !codes) return 0;
  for (int i = 0; i < wanted; ++i) {
    int q = PinyinSkipSeparators(text, p);
    if (sepStarts) sepStarts[i] = q > p ? p : 0;
    p = q;
    if (text[p] == '.') {  // a run of dots stands for one unknown syllable
      while (text[p] == '.') ++p;
      codes[n++] = PINYIN_WILDCARD;
      continue;
    }
    if (text[p] == ',') {
      ++p;
      codes[n++] = PINYIN_WILDCARD;
      continue;
    }
    if (chars && chars[i] > 0 && chars[i] <= 'z') {  // a Latin letter inside a Chinese word
      if (AsciiLower(static_cast<unsigned char>(text[p])) != AsciiLower(chars[i])) break;
      codes[n++] = PinyinInitialBits(text[p]);
      ++p;
      continue;
    }
    int len;
    PinyinCode code = ParseCore(text + p, INT_MAX, &len, false, nullptr);
    if (code) {
      // 儿 takes the r of "er": ér + 儿 is é + r (but 耳儿 keeps ěr).
      if (chars && i + 1 < wanted && (chars[i + 1] == 0x513F || chars[i + 1] == 0x5152) && chars[i] != 0x8033 &&
          PinyinToneless(code) == kCodeEr) {
        int r = len - 1;
        while (r > 0 && text[p + r] != 'r' && text[p + r] != 'R') --r;
        code = static_cast<PinyinCode>(kCodeE | PinyinTone(code));
        len = r;
      }
      codes[n++] = code;
      p += len;
      continue;
    }
    if (IsAsciiLetter(static_cast<unsigned char>(text[p]))) {  // "d" alone stands for de
      codes[n++] = PinyinInitialBits(text[p]);
      ++p;
      continue;
    }
    break;
  }
  if (end) *end = p;
  return n;
}

int PinyinSplitSyllablesPlain(const char *text, PinyinCode *codes, int wanted, int *end) {
  return PinyinSplitSyllables(text, codes, wanted, end, nullptr, nullptr);
}

// ---- lists of codes ----------------------------------------------------------------------

PinyinCode PinyinRandomSyllable() {
  for (;;) {
    PinyinCode code = static_cast<PinyinCode>(rand() & 0x7FF8);
    if (code != kCodeR && PinyinIsValidSyllable(code)) return code;
  }
}

int PinyinHasDuplicateSyllable(const PinyinCode *codes, int count) {
  if (!codes) return 0;
  for (int i = 0; i < count; ++i) {
    for (int j = i + 1; j < count; ++j) {
      if (PinyinToneless(codes[i]) == PinyinToneless(codes[j])) return 1;
    }
  }
  return 0;
}

int PinyinSyllableInList(PinyinCode toneless, const PinyinCode *codes, int count) {
  if (!codes) return 0;
  for (int i = 0; i < count; ++i) {
    if (PinyinToneless(codes[i]) == PinyinToneless(toneless)) return 1;
  }
  return 0;
}

// ---- ABC key texts --------------------------------------------------------------------------

KVStatus AbcNumberCode(int number, char *out, int *length) {
  if (length) *length = 0;
  if (!out) return KV_ERR_PARAM;
  out[0] = '\0';
  if (number < -1 || number > ABC_NUMBER_MAX) return KV_NOT_OK;
  int n = 0;
  auto digits = [&](int value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      out[n + i] = static_cast<char>('a' + value % 26);
      value /= 26;
    }
    n += count;
  };
  if (number == 0) {
    out[n++] = 'z';
  } else if (number == -1) {
    out[n++] = 'a';
  } else if (number <= 23) {
    out[n++] = static_cast<char>('a' + number);
  } else if (number <= 699) {
    out[n++] = 'y';
    digits(number - 24, 2);
  } else if (number <= 1000) {
    memcpy(out + n, "yzz", 3);
    n += 3;
    digits(number - 700, 2);
  } else if (number <= 1676) {
    out[n++] = 'z';
    digits(number - 1001, 2);
  } else {
    memcpy(out + n, "zzz", 3);
    n += 3;
    digits(number - 1677, 3);
  }
  out[n] = '\0';
  if (length) *length = n;
  return KV_OK;
}

KVStatus AbcPositionCode(int index, char *field, int *fill) {
  if (!field || !fill || index < 0 || index > 700) return KV_NOT_OK;
  int need = index <= 24 ? 1 : 3;
  if (*fill + need > ABC_FIELD_MAX) return KV_NOT_OK;
  if (index <= 24) {
    field[(*fill)++] = static_cast<char>('z' - index);
  } else {
    field[(*fill)++] = 'a';
    field[(*fill)++] = static_cast<char>('z' - (index - 25) / 26);
    field[(*fill)++] = static_cast<char>('z' - (index - 25) % 26);
  }
  return KV_OK;
}

namespace {

// Removes the tone-change notation in place: U+0320, U+0323, and the dot of
// the precomposed letters with a dot below (what NFC makes of a + U+0323).
void StripToneChange(char *text) {
  // ASCII holds none of them: what starts with it stays as it is.
  while (*text && static_cast<unsigned char>(*text) < 0x80) ++text;
  char *w = text;
  for (const char *r = text; *r;) {
    int len;
    int cp = Utf8Decode(r, &len);
    int base = UniRemoveDotBelow(static_cast<uint32_t>(cp));
    if (cp == kMarkMinusBelow || cp == kMarkDotBelow) {
      r += len;
    } else if (base > 0) {
      *w++ = static_cast<char>(base);
      r += len;
    } else {
      memmove(w, r, static_cast<size_t>(len));
      w += len;
      r += len;
    }
  }
  *w = '\0';
}

// The tone-digit state of PinyinToAbcText.
struct AbcState {
  char tones[ABC_FIELD_MAX];
  int toneCount;
  bool inSyllable;  // vowels of the current syllable have been seen
  bool toned;       // the current syllable has its digit
  int hold;         // coda letters still to pass before its tone digit
  char vowels[PINYIN_MAX_LETTERS + 1];
  int vowelCount;
  bool overflow;
};

void AbcEmit(AbcState *s, int digit) {
  if (s->toneCount >= ABC_FIELD_MAX) {
    s->overflow = true;
    return;
  }
  s->tones[s->toneCount++] = static_cast<char>('0' + digit);
  if (s->inSyllable) s->toned = true;
}

void AbcClose(AbcState *s) {
  if (s->inSyllable && !s->toned) AbcEmit(s, 0);
  s->inSyllable = false;
  s->hold = 0;
}

// Letters after a syllable's vowels that wait for a typed tone digit: n, ng,
// and the r of er.
int AbcHoldLength(const AbcState *s, int letter, const char *next) {
  if (letter == 'n') {
    if (IsToneDigit(next[0])) return 1;
    if ((next[0] == 'g' || next[0] == 'G') && IsToneDigit(next[1])) return 2;
  }
  if (letter == 'r' && s->vowelCount == 1 && s->vowels[0] == 'e' && IsToneDigit(next[0])) return 1;
  return 0;
}

}  // namespace

int PinyinToAbcText(char *pinyin, int homograph, char *out, int capacity, int *toneField) {
  if (toneField) *toneField = 0;
  if (!pinyin || !out || capacity <= 0) return 0;
  StripToneChange(pinyin);
  char umlauts[ABC_FIELD_MAX], starts[ABC_FIELD_MAX], capitals[ABC_FIELD_MAX];
  int umlautFill = 0, startFill = 0, capitalFill = 0, letters = 0;
  AbcState st{};
  bool afterSeparator = false;
  for (const char *s = pinyin; *s;) {
    int len;
    int cp = Utf8Decode(s, &len);
    s += len;
    if (cp == '(') {  // skipped, and counts as a hyphen
      while (*s && *s != ')') ++s;
      if (*s) ++s;
      AbcClose(&st);
      afterSeparator = true;
      continue;
    }
    int letter = 0, tone = 0;
    if (cp < 0) return 0;  // not UTF-8
    if (cp < 0x80) {
      if (IsAsciiLetter(cp)) {
        letter = cp;
      } else if (IsToneDigit(cp)) {
        AbcEmit(&st, cp - '0');
        st.inSyllable = false;
        st.hold = 0;
        afterSeparator = false;
        continue;
      } else {
        AbcClose(&st);
        afterSeparator = cp == ' ' || cp == '\'' || cp == '-';
        continue;
      }
    } else if (int markTone = PinyinToneOfMark(cp)) {
      AbcEmit(&st, markTone);
      continue;
    } else if (cp == kMarkDiaeresis) {
      if (letters == 0 || out[letters - 1] != 'u') return 0;
      if (AbcPositionCode(letters - 1, umlauts, &umlautFill) != KV_OK) return 0;
      continue;
    } else if (cp == 0x2018 || cp == 0x2019 || cp == 0x201C || cp == 0x201D) {
      AbcClose(&st);
      afterSeparator = cp == 0x2019;  // the curly apostrophe; the quotes only separate
      continue;
    } else if (!(letter = PinyinBaseLetter(cp, &tone))) {
      return 0;
    }
    if (letters >= capacity - 1) return 0;
    int lower = AsciiLower(letter);
    if (lower == 'v' && AbcPositionCode(letters, umlauts, &umlautFill) != KV_OK) return 0;
    if (IsAsciiUpper(letter) && AbcPositionCode(letters, capitals, &capitalFill) != KV_OK) return 0;
    if (afterSeparator && (lower == 'a' || lower == 'e' || lower == 'o') &&
        AbcPositionCode(letters, starts, &startFill) != KV_OK)
      return 0;
    afterSeparator = false;
    if (IsVowel(lower)) {
      if (!st.inSyllable) {
        st.inSyllable = true;
        st.toned = false;
        st.vowelCount = 0;
      }
      if (st.vowelCount < PINYIN_MAX_LETTERS) st.vowels[st.vowelCount++] = static_cast<char>(lower);
    } else if (st.inSyllable) {
      if (st.hold > 0) {
        --st.hold;
      } else if (int h = AbcHoldLength(&st, lower, s)) {
        st.hold = h - 1;
      } else {
        AbcClose(&st);
      }
    }
    if (tone) AbcEmit(&st, tone);
    out[letters++] = static_cast<char>(lower == 'v' ? 'u' : lower);
  }
  AbcClose(&st);
  if (st.overflow) return 0;

  char number[ABC_NUMBER_BUF];
  int numberLen;
  if (AbcNumberCode(homograph, number, &numberLen) != KV_OK) return 0;
  int total = letters + 5 + umlautFill + startFill + st.toneCount + capitalFill + numberLen;
  if (total + 1 > capacity) return 0;
  int w = letters;
  auto field = [&](const char *src, int n) {
    out[w++] = '.';
    memcpy(out + w, src, static_cast<size_t>(n));
    w += n;
  };
  field(umlauts, umlautFill);
  field(starts, startFill);
  if (toneField) *toneField = w + 1;
  field(st.tones, st.toneCount);
  field(capitals, capitalFill);
  field(number, numberLen);
  out[w] = '\0';
  return w;
}

int EngAbcText(const char *text, int length, int homograph, char *out, int capacity) {
  if (!text || !out || length < 0 || capacity <= 0) return 0;
  if (length > 0 && text[0] == '#') {
    if (length >= capacity) return 0;
    memcpy(out, text, static_cast<size_t>(length));
    out[length] = '\0';
    return length;
  }
  char number[ABC_NUMBER_BUF];
  int numberLen;
  if (AbcNumberCode(homograph, number, &numberLen) != KV_OK) return 0;
  return MakeCollationKey(text, length, out, capacity, number, numberLen);
}

// ---- separators ---------------------------------------------------------------------------------

int Utf8IsAscii(const char *text, int length) {
  if (!text) return 0;
  for (int i = 0; i < length; ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return 0;
  }
  return 1;
}

int PinyinIsSeparator(int cp) {
  switch (cp) {
    case ' ': case '"': case '\'': case '-': case '=':
    case kMarkMinusBelow: case 0x2018: case 0x2019: case 0x201C: case 0x201D:
      return 1;
    default:
      return 0;
  }
}

int PinyinSkipSeparators(const char *text, int position) {
  if (!text || position < 0) return position;
  for (;;) {
    int len;
    int cp = Utf8Decode(text + position, &len);
    if (!PinyinIsSeparator(cp)) return position;
    position += len;
  }
}

// ---- recent choices -------------------------------------------------------------------------------

namespace {
struct RecentChoice {
  int character;
  PinyinCode code;
};
RecentChoice gRing[PINYIN_RING_SIZE];
int gRingNext;  // slot written next
}  // namespace

void PinyinRememberChoice(int character, PinyinCode code) {
  gRing[gRingNext] = {character, code};
  gRingNext = (gRingNext + 1) % PINYIN_RING_SIZE;
}

int PinyinRecentChoiceIndex(int character, const PinyinCode *candidates, int count) {
  if (!candidates || count <= 1) return 0;
  for (int k = 1; k <= PINYIN_RING_SIZE; ++k) {
    const RecentChoice &r = gRing[(gRingNext - k + PINYIN_RING_SIZE) % PINYIN_RING_SIZE];
    if (r.character != character || r.character == 0) continue;
    for (int i = 0; i < count; ++i) {
      if (candidates[i] == r.code) return i;
    }
  }
  return 0;
}

void PinyinRingResetForTest() {
  memset(gRing, 0, sizeof gRing);
  gRingNext = 0;
}

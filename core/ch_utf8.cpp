// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 and Unicode routines.
#include "core/ch_utf8.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/ch_err.h"
#include "core/ch_icu_lib.h"

namespace {

// A NUL is not a continuation byte, so the loops that test bytes with this stop at the end of a
// text.
inline bool IsCont(unsigned char b) { return (b & 0xC0) == 0x80; }

inline bool In(uint32_t cp, uint32_t lo, uint32_t hi) { return cp >= lo && cp <= hi; }

constexpr uint32_t SURROGATE_FIRST = 0xD800;
constexpr uint32_t SURROGATE_HIGH_LAST = 0xDBFF;
constexpr uint32_t SURROGATE_LOW_FIRST = 0xDC00;
constexpr uint32_t SURROGATE_LAST = 0xDFFF;
constexpr uint32_t SUPPLEMENTARY_FIRST = 0x10000;

constexpr uint32_t HEXAGRAM_FIRST = 0x4DC0;          // Yijing hexagram symbols
constexpr uint32_t HEXAGRAM_PRIVATE_FIRST = 0xF000;  // the program's own codes
constexpr int HEXAGRAM_COUNT = 64;

// Hexagram i is drawn from private code F000 + kHexagramToPrivate[i] (the
// private codes follow the binary line order, the hexagrams King Wen's).
constexpr unsigned char kHexagramToPrivate[HEXAGRAM_COUNT] = {
    0,  63, 29, 46, 5,  40, 47, 61, 4,  8,  7,  56, 16, 2,  55, 59,
    25, 38, 15, 60, 26, 22, 62, 31, 24, 6,  30, 33, 45, 18, 49, 35,
    48, 3,  58, 23, 20, 10, 53, 43, 14, 28, 1,  32, 57, 39, 41, 37,
    17, 34, 27, 54, 52, 11, 19, 50, 36, 9,  44, 13, 12, 51, 21, 42};

// The reverse of kHexagramToPrivate, built at compile time. It relies on that table holding each
// value from 0 to 63 exactly once; a repeated value would leave another slot at 0. Entry 1 is 63,
// so index[63] is 1.
struct HexagramInverse {
  unsigned char index[HEXAGRAM_COUNT];
  constexpr HexagramInverse() : index() {
    for (int i = 0; i < HEXAGRAM_COUNT; i++) index[kHexagramToPrivate[i]] = (unsigned char)i;
  }
};
constexpr HexagramInverse kPrivateToHexagram;

// FA0E..FA29: which are unified ideographs (the rest are compatibility ones).
constexpr uint32_t UNIFIED_COMPAT_FIRST = 0xFA0E;
constexpr unsigned char kUnifiedCompat[28] = {
    1, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0,   // FA0E..FA1B
    0, 0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 1, 1};  // FA1C..FA29

struct Range {
  uint32_t lo, hi;
};

// A linear search, so the ranges may stand in any order and may overlap.
bool InAny(uint32_t cp, const Range *ranges, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (In(cp, ranges[i].lo, ranges[i].hi)) return true;
  return false;
}

// The ranges of the set an ICU pattern over character properties names,
// read from ICU (sorted, disjoint); none when ICU cannot give them (its
// loader has reported why).
std::vector<Range> RangesFromIcu(const char *pattern) {
  std::vector<Range> ranges;
  UChar text[200];
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  // A pattern longer than the 200 units makes this call fail, and the result is then the empty
  // list.
  kvicu::u_strFromUTF8(text, sizeof text / sizeof text[0], &length, pattern, -1, &status);
  if (U_FAILURE(status)) return ranges;
  USet *set = kvicu::uset_openPattern(text, length, &status);
  if (set && U_SUCCESS(status)) {
    int32_t items = kvicu::uset_getItemCount(set);
    for (int32_t i = 0; i < items; i++) {
      UChar32 first = 0, last = 0;
      UErrorCode itemStatus = U_ZERO_ERROR;
      // uset_getItem answers 0 for a range of code points and a length for a string item, so
      // strings are left out. Each item has its own status, so that one failure does not spoil the
      // items after it.
      if (kvicu::uset_getItem(set, i, &first, &last, nullptr, 0, &itemStatus) == 0 && U_SUCCESS(itemStatus))
        ranges.push_back({(uint32_t)first, (uint32_t)last});
    }
  }
  // The set belongs to this function and is closed even when the status reports a failure.
  if (set) kvicu::uset_close(set);
  return ranges;
}

bool InSorted(uint32_t cp, const std::vector<Range> &ranges) {
  // upper_bound finds the first range that starts after cp, so only the range before it can hold
  // cp. This needs sorted, disjoint ranges. With an empty list the iterator equals begin and the
  // answer is false.
  auto after = std::upper_bound(ranges.begin(), ranges.end(), cp,
                                [](uint32_t c, const Range &r) { return c < r.lo; });
  return after != ranges.begin() && cp <= (after - 1)->hi;
}

const std::vector<Range> &UnifiedIdeographs() {
  // ICU is read once, on the first call, and the result is kept for the life of the process, an
  // empty one included.
  static const std::vector<Range> ranges = RangesFromIcu("[:Unified_Ideograph:]");
  return ranges;
}

// Whether a code point is a unified ideograph, answered without ICU where
// every Unicode version answers alike: the ideographs of Unicode 3.1 (the
// property is never taken back), and the blocks no unified ideograph can
// join: all below U+3400, Yi and Hangul, the surrogates and the private use
// area, the forms after the compatibility ideographs (fullwidth punctuation
// among them), plane 1 (emoji) and the planes from 14 on (variation
// selectors, private use).  Opening ICU costs the first drawing of common
// text 10 ms or more; the rest of the code space, where later versions add
// ideographs, is ICU's to answer.
bool IsUnifiedIdeograph(uint32_t cp) {
  if (In(cp, 0x4E00, 0x9FA5) || In(cp, 0x3400, 0x4DB5) || In(cp, 0x20000, 0x2A6D6)) return true;
  if (cp < 0x3400 || In(cp, 0xA000, 0xF8FF) || In(cp, 0xFB00, 0x1FFFF) || cp >= 0xE0000) return false;
  // U+9FA6 or U+FA0E, for example, comes this far. When ICU gave no ranges the answer is false.
  return InSorted(cp, UnifiedIdeographs());
}

// The unified ideographs together with the two compatibility blocks. The subtraction of Cn takes
// the unassigned code points out of those blocks.
const std::vector<Range> &UnihanCharacters() {
  static const std::vector<Range> ranges = RangesFromIcu(
      "[[:Unified_Ideograph:][[:Block=CJK_Compatibility_Ideographs:]"
      "[:Block=CJK_Compatibility_Ideographs_Supplement:]-[:Cn:]]]");
  return ranges;
}

// Shared by UniIsHanzi and UniIsHanziLike.
bool IsCoreIdeograph(uint32_t cp) {
  static const Range kMore[] = {{0x2E80, 0x2FDF},  // radicals
                                {0x31C0, 0x31EF},  // strokes
                                {0x3005, 0x3005}, {0x3007, 0x3007}, {0x3021, 0x3029}, {0x3038, 0x303B}};
  return IsUnifiedIdeograph(cp) || InAny(cp, kMore, sizeof kMore / sizeof kMore[0]);
}

// UniAddDotBelow and UniRemoveDotBelow read the same pairs in opposite directions, so each letter
// and each dotted form may occur only once.
struct DotBelow {
  uint32_t letter, dotted;
};
constexpr DotBelow kDotBelow[] = {
    {'A', 0x1EA0}, {'E', 0x1EB8}, {'I', 0x1ECA}, {'O', 0x1ECC}, {'U', 0x1EE4},
    {'a', 0x1EA1}, {'e', 0x1EB9}, {'i', 0x1ECB}, {'o', 0x1ECD}, {'u', 0x1EE5}};

// Two combining marks may share a spacing form, as 308 and 324 share A8, so the table can be read
// in one direction only.
struct MarkPair {
  uint32_t combining, spacing;
};
constexpr MarkPair kSpacingMarks[] = {
    {0x300, 0x2CB}, {0x301, 0x2CA}, {0x302, 0x5E},  {0x303, 0x7E},  {0x304, 0x2C9},
    {0x306, 0x2D8}, {0x307, 0x2D9}, {0x308, 0xA8},  {0x324, 0xA8},  {0x30A, 0x2DA},
    {0x30C, 0x2C7}, {0x31E, 0x2D5}, {0x325, 0x2F3}, {0x331, 0x2CD}};

}  // namespace

// ---- decoding ----------------------------------------------------------------

int Utf8DecodeGeneral(const char *text, int *length) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
  int dummy;
  // A caller that does not want the length passes NULL, and the dummy spares a test at each store
  // below.
  if (!length) length = &dummy;
  unsigned char b0 = s[0];
  if (b0 < 0x80) {
    *length = 1;
    return b0;
  }
  int need;           // continuation bytes after the lead
  // The narrower limits on the second byte rule out overlong forms, surrogates and values above
  // 10FFFF before decoding, so the result needs no check afterwards.
  unsigned char lo2 = 0x80, hi2 = 0xBF;  // allowed range of the second byte
  uint32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo2 = 0xA0;       // overlong
    else if (b0 == 0xED) hi2 = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo2 = 0x90;       // overlong
    else if (b0 == 0xF4) hi2 = 0x8F;  // above 10FFFF
  } else {
    need = 0;  // 80..C1, F5..FF: never a lead
    cp = 0;
  }
  // The range test applies only when the second byte is a continuation byte. Otherwise the
  // sequence is truncated, and the loop below answers with length 1. ED A0 80, a coded surrogate,
  // is swallowed here as one bad run of 3 bytes.
  if (need == 0 || (IsCont(s[1]) && (s[1] < lo2 || s[1] > hi2))) {
    // A byte that cannot start a sequence: swallow the continuation bytes that
    // follow, at most 4 bytes in all.
    int n = 1;
    while (n < UTF8_MAX_BYTES && IsCont(s[n])) n++;
    *length = n;
    return UTF8_BAD;
  }
  for (int i = 1; i <= need; i++) {
    // Bytes are read one at a time and the loop leaves at the first that does not belong, so a NUL
    // inside a sequence is never passed. E2 82 41 gives length 2, and the 41 is decoded next as a
    // letter.
    if (!IsCont(s[i])) {  // truncated: skip the valid part read so far
      *length = i;
      return UTF8_BAD;
    }
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  *length = need + 1;
  return (int)cp;
}

int Utf8CharAt(const char *text) { return Utf8Decode(text, nullptr); }

int Utf8DecodeChar(const char *text, int32_t *c) {
  int length = 0;
  int d = Utf8Decode(text, &length);
  *c = d == UTF8_BAD ? -1 : d;
  return *c == 0 ? 0 : length;
}

// The caller must test for the NUL before calling, as the loops in the conversions below do.
int Utf8Next(const char **text) {
  int len;
  int cp = Utf8Decode(*text, &len);
  *text += len;
  return cp;
}

// Finds the character that ends just before `length` by stepping back over at most 4 bytes to one
// that is not a continuation byte, then decoding forward from there. With no such byte the answer
// is -1 and the length 0, which differs from UTF8_BAD with the length of a bad run.
int Utf8DecodeBeforeGeneral(const char *text, size_t length, int *outLength) {
  int dummy;
  if (!outLength) outLength = &dummy;
  *outLength = 0;
  if (!text || length == 0) return -1;
  size_t start = length;
  size_t back = 0;
  do {
    start--;
    back++;
  } while (start > 0 && back < (size_t)UTF8_MAX_BYTES &&
           IsCont((unsigned char)text[start]));
  if (IsCont((unsigned char)text[start])) return -1;
  // Decode a bounded copy so that nothing at or after `length` is read.
  char piece[UTF8_MAX_BYTES + 1] = {};
  memcpy(piece, text + start, back);
  int len;
  int cp = Utf8Decode(piece, &len);
  // For "A" followed by a stray 80, back is 2 but the decoder takes only the "A". The answer is
  // then one bad byte, and the next call, with the length reduced by it, finds the "A".
  if ((size_t)len < back) {  // stray continuation bytes end the text
    *outLength = (int)(back - len);
    return UTF8_BAD;
  }
  *outLength = len;
  return cp;
}

// ---- encoding ----------------------------------------------------------------

int Utf8Encode(uint32_t cp, char *buffer) {
  unsigned char *b = reinterpret_cast<unsigned char *>(buffer);
  if (cp > UNI_MAX) cp = UNI_REPLACEMENT;
  if (cp < 0x80) {
    b[0] = (unsigned char)cp;
    return 1;
  }
  if (cp < 0x800) {
    b[0] = (unsigned char)(0xC0 | (cp >> 6));
    b[1] = (unsigned char)(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < SUPPLEMENTARY_FIRST) {
    b[0] = (unsigned char)(0xE0 | (cp >> 12));
    b[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
    b[2] = (unsigned char)(0x80 | (cp & 0x3F));
    return 3;
  }
  b[0] = (unsigned char)(0xF0 | (cp >> 18));
  b[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
  b[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
  b[3] = (unsigned char)(0x80 | (cp & 0x3F));
  return 4;
}

int Utf8EncodeZ(uint32_t cp, char *buffer) {
  int n = Utf8Encode(cp, buffer);
  buffer[n] = 0;
  return n;
}

// ---- lengths and boundaries ------------------------------------------------------

int Utf8LenOfCodePoint(uint32_t cp) {
  if (cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  if (cp >= SUPPLEMENTARY_FIRST && cp <= UNI_MAX) return 4;
  return 3;
}

// Judges by the lead byte alone and checks nothing that follows, so callers must guard against a
// text that ends early.
int Utf8LenFromLead(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  return 1;
}

int Utf8CharLen(const char *text) { return Utf8LenFromLead((unsigned char)text[0]); }

size_t Utf8CharCount(const char *text) {
  size_t count = 0;
  const char *p = text;
  while (*p) {
    int n = Utf8LenFromLead((unsigned char)*p);
    // The test for the NUL keeps a truncated last character from carrying p past the end; it still
    // counts as one.
    for (int i = 0; i < n && *p; i++) p++;
    count++;
  }
  return count;
}

// Moves pos off continuation bytes, backwards with step -1 or forwards with step 1. Going back it
// stops at 0 at the latest, going forward at the NUL.
long Utf8AlignToChar(const char *text, long pos, int step) {
  while (pos != 0 && IsCont((unsigned char)text[pos])) pos += step;
  return pos;
}

// Drops an incomplete character from the end of a text cut at `length`. For "A" E2 82 and length
// 3, the lead at 1 announces 3 bytes but only 2 are there, so the text is ended at 1. When the
// last character is complete nothing is written, not even a NUL.
size_t Utf8TruncateAtChar(char *buffer, size_t length) {
  if (length == 0) return 0;
  size_t i = length - 1;
  while (i > 0 && IsCont((unsigned char)buffer[i])) i--;
  size_t announced = (size_t)Utf8LenFromLead((unsigned char)buffer[i]);
  if (length - i >= announced) return length;
  buffer[i] = 0;
  return i;
}

void Utf8CopyWhole(char *out, size_t size, const char *text, size_t length) {
  if (!out || size == 0) return;
  // One byte of size is kept for the NUL. When the text has to be cut, the loop below backs off to
  // the start of a character: 61 C3 A9 into 3 bytes first gives n = 2, then 1, and only the "a" is
  // copied. The test n < length keeps it from reading past the given bytes.
  size_t n = text ? (length < size - 1 ? length : size - 1) : 0;
  while (n > 0 && n < length && IsCont((unsigned char)text[n])) n--;
  if (n) memcpy(out, text, n);
  out[n] = 0;
}

// ---- conversions -------------------------------------------------------------------

long Utf8ToUni32(uint32_t *out, const char *text, size_t count) {
  if (!out || !text || count == 0) return -1;
  size_t n = 0;
  const char *p = text;
  while (*p) {
    if (n + 1 >= count) {
      out[count - 1] = 0;
      return -1;
    }
    out[n++] = (uint32_t)Utf8Next(&p);
  }
  out[n] = 0;
  return (long)n;
}

long Uni32ToUtf8(char *buffer, const uint32_t *text, size_t size) {
  if (!buffer || size == 0) return -1;
  buffer[0] = 0;
  if (!text) return -1;
  size_t n = 0;
  for (; *text; text++) {
    // The room for the whole character and the NUL is tested before writing, so a cut never leaves
    // part of a character.
    if (n + (size_t)Utf8LenOfCodePoint(*text) + 1 > size) {
      buffer[n] = 0;
      return -1;
    }
    n += (size_t)Utf8Encode(*text, buffer + n);
  }
  buffer[n] = 0;
  return (long)n;
}

long Utf8ToUtf16(uint16_t *out, const char *text, size_t count) {
  if (!out || count == 0) return -1;
  out[0] = 0;
  if (!text) return -1;
  size_t n = 0;
  const char *p = text;
  while (*p) {
    int cp = Utf8Next(&p);
    // Bad sequences are dropped here, unlike in Utf8ToUni32. Utf8Utf16Units skips them in the same
    // way, so its count matches what is written.
    if (cp == UTF8_BAD) continue;
    size_t units = (uint32_t)cp >= SUPPLEMENTARY_FIRST ? 2 : 1;
    // Testing for both units at once keeps a surrogate pair from being split at the end of the
    // buffer.
    if (n + units + 1 > count) {
      out[n] = 0;
      return -1;
    }
    if (units == 2) {
      out[n++] = UniHighSurrogate((uint32_t)cp);
      out[n++] = UniLowSurrogate((uint32_t)cp);
    } else {
      out[n++] = (uint16_t)cp;
    }
  }
  out[n] = 0;
  return (long)n;
}

namespace {

// One code point from units[i..]: the code point and the units it takes, or 0
// units at a high surrogate not followed by a low one.  `count` bounds the
// read; SIZE_MAX means 0-ended.
uint32_t Utf16At(const uint16_t *units, size_t i, size_t count, int *taken) {
  uint32_t u = units[i];
  if (u >= SURROGATE_FIRST && u <= SURROGATE_HIGH_LAST) {
    // In a 0-ended text the next unit can always be read, because the current one is not the
    // closing 0. In a counted one the bound decides, so nothing beyond count is read.
    bool haveNext = count == SIZE_MAX ? units[i + 1] != 0 : i + 1 < count;
    uint32_t v = haveNext ? units[i + 1] : 0;
    if (!haveNext || v < SURROGATE_LOW_FIRST || v > SURROGATE_LAST) {
      *taken = 0;
      return 0;
    }
    *taken = 2;
    return UniFromSurrogates((uint16_t)u, (uint16_t)v);
  }
  *taken = 1;
  return u;
}

// Shared by the 0-ended and the counted conversion; SIZE_MAX as count selects the first. In a
// counted text a 0 unit does not end the walk but is written as a NUL byte. An unpaired high
// surrogate or a full buffer gives -1 and leaves the part converted so far.
long Utf16Convert(char *buffer, size_t size, const uint16_t *units, size_t count) {
  if (!buffer || size == 0) return -1;
  buffer[0] = 0;
  if (!units) return -1;
  size_t n = 0;
  for (size_t i = 0; count == SIZE_MAX ? units[i] != 0 : i < count;) {
    int taken;
    uint32_t cp = Utf16At(units, i, count, &taken);
    if (taken == 0 || n + (size_t)Utf8LenOfCodePoint(cp) + 1 > size) {
      buffer[n] = 0;
      return -1;
    }
    n += (size_t)Utf8Encode(cp, buffer + n);
    i += (size_t)taken;
  }
  buffer[n] = 0;
  return (long)n;
}

// Counts the bytes Utf16Convert would write, without the NUL, so a buffer needs one more. It stops
// at the unpaired high surrogate at which the conversion fails.
size_t Utf16Bytes(const uint16_t *units, size_t count) {
  size_t bytes = 0;
  if (!units) return 0;
  for (size_t i = 0; count == SIZE_MAX ? units[i] != 0 : i < count;) {
    int taken;
    uint32_t cp = Utf16At(units, i, count, &taken);
    if (taken == 0) break;
    bytes += (size_t)Utf8LenOfCodePoint(cp);
    i += (size_t)taken;
  }
  return bytes;
}

}  // namespace

long Utf16ToUtf8(char *buffer, const uint16_t *units, size_t size) {
  return Utf16Convert(buffer, size, units, SIZE_MAX);
}

long Utf16NToUtf8(char *buffer, size_t size, const uint16_t *units, size_t unitCount) {
  // A count of SIZE_MAX would mean "0-ended" inside; no real array is that long.
  if (unitCount == SIZE_MAX) unitCount--;
  return Utf16Convert(buffer, size, units, unitCount);
}

// The number of units Utf8ToUtf16 writes, without the closing 0, which the caller must add when it
// sizes a buffer.
size_t Utf8Utf16Units(const char *text) {
  size_t units = 0;
  if (!text) return 0;
  for (const char *p = text; *p;) {
    int cp = Utf8Next(&p);
    if (cp == UTF8_BAD) continue;
    units += (uint32_t)cp >= SUPPLEMENTARY_FIRST ? 2 : 1;
  }
  return units;
}

size_t Utf16Utf8Bytes(const uint16_t *units) { return Utf16Bytes(units, SIZE_MAX); }

size_t Utf16NUtf8Bytes(const uint16_t *units, size_t unitCount) {
  if (unitCount == SIZE_MAX) unitCount--;
  return Utf16Bytes(units, unitCount);
}

size_t Uni32Utf8Bytes(const uint32_t *text) {
  size_t bytes = 0;
  if (!text) return 0;
  for (; *text; text++) bytes += (size_t)Utf8LenOfCodePoint(*text);
  return bytes;
}

// ---- 32-bit texts --------------------------------------------------------------------

size_t Uni32Length(const uint32_t *text) {
  size_t n = 0;
  while (text[n]) n++;
  return n;
}

// The closing 0 is copied too, so dest needs Uni32Length(src) + 1 elements.
uint32_t *Uni32Copy(uint32_t *dest, const uint32_t *src) {
  size_t i = 0;
  do {
    dest[i] = src[i];
  } while (src[i++]);
  return dest;
}

// The closing 0 is not searched, so asking for 0 gives NULL.
const uint32_t *Uni32FindChar(const uint32_t *text, uint32_t cp) {
  for (; *text; text++)
    if (*text == cp) return text;
  return nullptr;
}

// Orders by code point value. Reaching 0 in both texts at once means they are equal, and a text
// that is the beginning of another comes first.
int Uni32Compare(const uint32_t *a, const uint32_t *b) {
  for (;; a++, b++) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (*a == 0) return 0;
  }
}

// The value is stored even when it is a repeat, and only the answer tells. A caller that advances
// index only on 1 overwrites the repeat with the next value and keeps the array free of
// duplicates. An index beyond the capacity stores nothing and gives 0.
int Uni32PutIsNew(uint32_t *array, size_t capacity, size_t index, uint32_t cp) {
  if (index >= capacity) return 0;
  array[index] = cp;
  for (size_t i = 0; i < index; i++)
    if (array[i] == cp) return 0;
  return 1;
}

// ---- surrogates ------------------------------------------------------------------------

uint32_t UniFromSurrogates(uint16_t high, uint16_t low) {
  return SUPPLEMENTARY_FIRST + (((uint32_t)high - SURROGATE_FIRST) << 10) +
         ((uint32_t)low - SURROGATE_LOW_FIRST);
}

// Needs a code point of 10000 or more, as does UniLowSurrogate; below that the subtraction wraps.
// 1F600 gives F600 >> 10 = 3D, so D83D, and the low ten bits 200 give DE00.
uint16_t UniHighSurrogate(uint32_t cp) {
  return (uint16_t)(SURROGATE_FIRST + ((cp - SUPPLEMENTARY_FIRST) >> 10));
}

uint16_t UniLowSurrogate(uint32_t cp) {
  return (uint16_t)(SURROGATE_LOW_FIRST + ((cp - SUPPLEMENTARY_FIRST) & 0x3FF));
}

// ---- classification ----------------------------------------------------------------------

int UniIsScalar(uint32_t cp) {
  // 0 is refused because it ends the texts handled here.
  return cp >= 1 && cp <= UNI_MAX && !In(cp, SURROGATE_FIRST, SURROGATE_LAST);
}

int UniIsNonchar(uint32_t cp) {
  // No upper bound: the decoder's error value (low bits FFFE) counts as one.
  return In(cp, 0xFDD0, 0xFDEF) || (cp >= 0xFDD0 && (cp & 0xFFFE) == 0xFFFE);
}

// Steps to the next code point that is neither a surrogate nor a noncharacter: D7FF gives E000,
// FDCF gives FDF0 and FFFD gives 10000. From 10FFFD only noncharacters are left, so the answer is
// UNI_PAST_END.
uint32_t UniNextScalar(uint32_t cp) {
  if (cp >= UNI_MAX) return UNI_PAST_END;
  uint32_t c = cp + 1;
  if (In(c, SURROGATE_FIRST, SURROGATE_LAST)) return 0xE000;
  while (c <= UNI_MAX && UniIsNonchar(c)) c++;
  return c <= UNI_MAX ? c : UNI_PAST_END;
}

int UniIsPrivateUse(uint32_t cp) {
  return In(cp, 0xE000, 0xF8FF) || In(cp, 0xF0000, 0xFFFFD) || In(cp, 0x100000, 0x10FFFD);
}

// Narrower than UniIsPrivateUse: the three codes named here and the whole of plane 15 do not
// count.
int UniIsOwnPrivate(uint32_t cp) {
  if (cp == 0xEFFF || cp == 0xECCC || cp == 0xE091) return 0;
  return In(cp, 0xE000, 0xF8FF) || In(cp, 0x100000, 0x10FFFD);
}

int UniIsOwnPrivateBMP(uint32_t cp) { return cp < SUPPLEMENTARY_FIRST && UniIsOwnPrivate(cp); }

int UniIsUnifiedCompat(uint32_t cp) {
  // The range test must come first, since it keeps the table index within 0 to 27. FA11 has index
  // 3 and counts as unified, FA10 has index 2 and does not.
  return In(cp, UNIFIED_COMPAT_FIRST, 0xFA29) && kUnifiedCompat[cp - UNIFIED_COMPAT_FIRST];
}

int UniIsUnifiedIdeograph(uint32_t cp) { return IsUnifiedIdeograph(cp); }

// Has no shortcut as IsUnifiedIdeograph does, so the first call reads ICU whatever the code point,
// and the answer is 0 throughout when ICU gave no ranges.
int UniIsUnihan(uint32_t cp) { return InSorted(cp, UnihanCharacters()); }

int UniIsHanzi(uint32_t cp) {
  if (cp < 0x2E80) return 0;
  // The table behind UniIsUnifiedCompat still recognises the unified ideographs among FA0E to FA29
  // when ICU gives no ranges.
  return IsCoreIdeograph(cp) || UniIsOwnPrivate(cp) || UniIsUnifiedCompat(cp);
}

// Wider than UniIsHanzi by the compatibility ideographs and U+3001, but narrower in private use,
// where only codes below 10000 count.
int UniIsHanziLike(uint32_t cp) {
  if (cp < 0x100) return 0;
  return IsCoreIdeograph(cp) || UniIsOwnPrivateBMP(cp) || UniIsUnifiedCompat(cp) ||
         UniIsCompatIdeograph(cp) || cp == 0x3001;
}

int UniIsCompatIdeograph(uint32_t cp) {
  // The unified ideographs inside this block are taken out, so no code point is both unified and a
  // compatibility ideograph.
  if (In(cp, 0xF900, 0xFA6D)) return !UniIsUnifiedCompat(cp);
  return In(cp, 0xFA70, 0xFAD9) || In(cp, 0x2F800, 0x2FA1D);
}

int UniIsCJKPunctA(uint32_t cp) {
  static const Range kPunct[] = {{0x2022, 0x2022}, {0x2024, 0x2024}, {0x2026, 0x2027},
                                 {0x25CF, 0x25CF}, {0x3001, 0x3002}, {0x337B, 0x337F},
                                 {0x3190, 0x319F}, {0x2800, 0x28FF}};
  return InAny(cp, kPunct, sizeof kPunct / sizeof kPunct[0]);
}

int UniIsFullWidthSymbol(uint32_t cp) {
  static const Range kSymbols[] = {
      {0xFF01, 0xFF5E}, {0x2150, 0x23FF},   {0x2460, 0x24FF},   {0x25A0, 0x262F},
      {0x2638, 0x2689}, {0x2690, 0x26FF}, {0x2700, 0x27FF},   {0x2900, 0x2B11},   {0x2FF0, 0x2FFB},
      {0x3001, 0x303F}, {0x3220, 0x3243},   {0x3250, 0x325F},   {0x3280, 0x32CF},
      {0x3358, 0x337A}, {0x3380, 0x33FF},   {0xE7F3, 0xE7FF},   {0x1D360, 0x1D371},
      {0x1D400, 0x1D7FF}};
  // Answers Latin text at once; the lowest range in the table starts at 2150. The ideographic
  // space U+3000 is not a symbol here, as its range starts at 3001.
  if (cp < 0x100) return 0;
  return InAny(cp, kSymbols, sizeof kSymbols / sizeof kSymbols[0]) || UniIsCompatIdeograph(cp);
}

int UniIsSpace(uint32_t cp) {
  return cp == '\t' || cp == '\n' || cp == ' ' || cp == UNI_IDEOGRAPHIC_SPACE;
}

int UniIsSpaceOrNbsp(uint32_t cp) { return UniIsSpace(cp) || cp == 0xA0; }

int UniIsAccentMark(uint32_t cp) {
  // These bounds are the lowest and highest entries of kMarks and must move with them if a mark
  // outside is added.
  if (cp < 0x300 || cp > 0x331) return 0;  // most text: at once
  static const uint16_t kMarks[] = {0x300, 0x301, 0x302, 0x303, 0x304, 0x306,
                                    0x307, 0x308, 0x30A, 0x30C, 0x311, 0x31E,
                                    0x320, 0x323, 0x324, 0x325, 0x32F, 0x331};
  for (uint16_t m : kMarks)
    if (cp == m) return 1;
  return 0;
}

// Takes spacing forms such as 2C7 and 2C9 as well as combining marks, whereas UniIsAccentMark
// takes combining marks only.
int UniIsToneMark(uint32_t cp) {
  return In(cp, 0x300, 0x304) || In(cp, 0x306, 0x308) || cp == 0x30A || cp == 0x30C ||
         cp == 0x311 || cp == 0x2C7 || cp == 0x2C9 || cp == 0x2CA || cp == 0x2CB || cp == 0x2D8;
}

// ---- mappings -----------------------------------------------------------------------------

uint32_t UniSpacingMark(uint32_t mark) {
  for (const MarkPair &p : kSpacingMarks)
    if (p.combining == mark) return p.spacing;
  return mark;
}

int UniAddDotBelow(uint32_t letter) {
  for (const DotBelow &d : kDotBelow)
    if (d.letter == letter) return (int)d.dotted;
  return -1;
}

int UniRemoveDotBelow(uint32_t cp) {
  // The bounds are the lowest and highest dotted letters in kDotBelow; a new pair outside them
  // would not be found.
  if (cp < 0x1EA0 || cp > 0x1EE5) return -1;  // most text: at once
  for (const DotBelow &d : kDotBelow)
    if (d.dotted == cp) return (int)d.letter;
  return -1;
}

// Takes a hexagram's index, not its code point, and wraps it at 64. Index 1 gives F03F.
uint32_t UniHexagramToPrivate(uint32_t i) {
  return HEXAGRAM_PRIVATE_FIRST + kHexagramToPrivate[i % HEXAGRAM_COUNT];
}

// Takes and returns code points: F03F becomes 4DC1, and one outside the 64 private codes is
// returned as it is, so a whole text can be passed through.
uint32_t UniPrivateToHexagram(uint32_t cp) {
  if (cp < HEXAGRAM_PRIVATE_FIRST || cp >= HEXAGRAM_PRIVATE_FIRST + HEXAGRAM_COUNT) return cp;
  return HEXAGRAM_FIRST + kPrivateToHexagram.index[cp - HEXAGRAM_PRIVATE_FIRST];
}

// ---- in-place edits ---------------------------------------------------------------------------

void Utf8RemoveSpaces(char *text) {
  char *w = text;
  for (const char *r = text; *r;) {
    if (*r == '\t' || *r == '\n' || *r == ' ') {
      r++;
    } else if ((unsigned char)r[0] == 0xE3 && (unsigned char)r[1] == 0x80 &&
               (unsigned char)r[2] == 0x80) {  // U+3000
      r += 3;
    } else {
      *w++ = *r++;
    }
  }
  *w = 0;
}

void Utf8DotPrivateUse(char *text) {
  char *w = text;
  for (const char *r = text; *r;) {
    int len;
    int cp = Utf8Decode(r, &len);
    if (cp != UTF8_BAD && UniIsPrivateUse((uint32_t)cp)) {
      memcpy(w, "...", 3);  // 3 or 4 bytes in, 3 out: w never passes r
      w += 3;
      r += len;
    } else {
      // Source and target can overlap once something has been shortened, so memcpy would not do.
      // Bad sequences are kept byte for byte.
      memmove(w, r, (size_t)len);
      w += len;
      r += len;
    }
  }
  *w = 0;
}

// ---- the hanzi walk ----------------------------------------------------------------------------

void HanziRangesInit(HanziRanges *ranges) {
  // The order here is the order of the walk, not of the code points: the main block from 4E00
  // comes before 3400. The ranges must not overlap, or characters would be visited and counted
  // twice, and their number must not exceed HANZI_RANGES_MAX.
  static const Range kWalk[] = {
      {0x4E00, 0x9FFF},   {0x3400, 0x4DB5},   {0x20000, 0x2A6D6}, {0x2A700, 0x2B734},
      {0x2B740, 0x2B81D}, {0x2B820, 0x2CEA1}, {0xE000, 0xF8FF},   {0xFA0E, 0xFA0F},
      {0xFA11, 0xFA11},   {0xFA13, 0xFA14},   {0xFA1F, 0xFA1F},   {0xFA21, 0xFA21},
      {0xFA23, 0xFA24},   {0xFA27, 0xFA29}};
  // Clearing comes first because total is summed up from 0 in the loop below.
  memset(ranges, 0, sizeof *ranges);
  ranges->count = (int)(sizeof kWalk / sizeof kWalk[0]);
  for (int i = 0; i < ranges->count; i++) {
    ranges->start[i] = kWalk[i].lo;
    ranges->end[i] = kWalk[i].hi;
    ranges->total += (long)(kWalk[i].hi - kWalk[i].lo + 1);
  }
  ranges->current = 0;
  ranges->magic = KV_MAGIC;
}

uint32_t HanziRangesFirst(HanziRanges *ranges) {
  KV_CHECK_OR_RETURN(ranges, 0);
  ranges->current = 0;
  return ranges->count > 0 ? ranges->start[0] : 0;
}

// The caller passes back the code point it was given last, since only the current range is kept in
// the structure. After 9FFF the walk goes on at 3400. At the end current stays equal to count, so
// further calls keep giving 0.
uint32_t HanziRangesNext(HanziRanges *ranges, uint32_t cp) {
  KV_CHECK_OR_RETURN(ranges, 0);
  int c = ranges->current;
  if (c < 0 || c >= ranges->count || ranges->count > HANZI_RANGES_MAX) return 0;
  if (cp < ranges->end[c]) return cp + 1;
  if (++ranges->current >= ranges->count) return 0;
  return ranges->start[ranges->current];
}

// The number of characters before cp in walk order, for showing progress. At 4E00 it is 0; at 3401
// it is the 20992 of the first range plus 1. Once HanziRangesNext has run off the end it is the
// total, whatever cp is.
long HanziRangesHandled(const HanziRanges *ranges, uint32_t cp) {
  KV_CHECK_OR_RETURN(ranges, -1);
  int c = ranges->current;
  if (c < 0 || ranges->count > HANZI_RANGES_MAX) return -1;
  if (c >= ranges->count) return ranges->total;
  long done = 0;
  for (int i = 0; i < c; i++) done += (long)(ranges->end[i] - ranges->start[i] + 1);
  if (cp > ranges->start[c]) done += (long)(cp - ranges->start[c]);
  return done;
}

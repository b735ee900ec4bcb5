// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 and Unicode routines: the one strict decoder, the encoder, length and
// boundary helpers, conversions to and from 32-bit and UTF-16 arrays, and the
// classification of code points (hanzi, private use, spaces, tone marks).
//
// All text inside the program is UTF-8 in NUL-terminated byte strings.  None of
// these routines allocates or reports (the hanzi-range walk checks its record's
// magic like every accessor).
//
// Code points are 32-bit.  The decoder's error value is UTF8_BAD (-2, seen as
// unsigned 0xFFFFFFFE); every range test answers 0 for it except UniIsNonchar,
// which answers 1 (its low 16 bits are FFFE).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int UTF8_BAD = -2;                   // decoding error
constexpr uint32_t UNI_MAX = 0x10FFFF;         // last code point
constexpr uint32_t UNI_PAST_END = 0x110000;    // UniNextScalar past the last
constexpr uint32_t UNI_REPLACEMENT = 0xFFFD;   // written for unencodable values
constexpr uint32_t UNI_IDEOGRAPHIC_SPACE = 0x3000;
constexpr int UTF8_MAX_BYTES = 4;

// ---- decoding ----------------------------------------------------------------
// Decodes the first character: its code point, or UTF8_BAD for anything that is
// not a well-formed sequence (overlong forms, surrogates, values above 10FFFF,
// stray continuation bytes, truncated sequences).  *length (may be NULL) gets
// the bytes consumed; for an error, the bytes to skip (never past a byte that
// is not a continuation byte, so never past the terminating NUL, at most 4).
// The terminating NUL decodes to 0 with length 1.
// ASCII and the well-formed three-byte characters (which hold the
// ideographs) are decoded inline; the rest by Utf8DecodeGeneral.
int Utf8DecodeGeneral(const char *text, int *length);
inline int Utf8Decode(const char *text, int *length) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
  unsigned char b0 = s[0];
  if (b0 < 0x80) {
    if (length) *length = 1;
    return b0;
  }
  // E1..EC and EE..EF: neither overlong (E0) nor a surrogate (ED) can follow.
  if (b0 >= 0xE1 && b0 <= 0xEF && b0 != 0xED && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80) {
    if (length) *length = 3;
    return ((b0 & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
  }
  return Utf8DecodeGeneral(text, length);
}
int Utf8CharAt(const char *text);
// The character at text into *c (-1 when ill-formed, 0 at the end); gives its
// length in bytes, 0 at the end.
int Utf8DecodeChar(const char *text, int32_t *c);
// Decodes at *text and advances *text by the consumed length.
int Utf8Next(const char **text);
inline int Utf8Next(char **text) { return Utf8Next(const_cast<const char **>(text)); }
// The character that ends at byte `length` of text: scans back at most 4 bytes
// to a byte that is not a continuation byte and decodes from there without
// reading at or past `length`.  When that character ends early, the trailing
// continuation bytes are the last unit (UTF8_BAD with their count), as a forward
// walk would see them.  -1 when length is 0 or no start lies within 4 bytes.
// An ASCII byte there is answered inline.
int Utf8DecodeBeforeGeneral(const char *text, size_t length, int *outLength);
inline int Utf8DecodeBefore(const char *text, size_t length, int *outLength) {
  if (text && length > 0 && static_cast<unsigned char>(text[length - 1]) < 0x80) {
    if (outLength) *outLength = 1;
    return static_cast<unsigned char>(text[length - 1]);
  }
  return Utf8DecodeBeforeGeneral(text, length, outLength);
}

// ---- encoding ----------------------------------------------------------------
// Writes 1-4 bytes, no terminator; surrogate values are encoded like any other
// value; anything above 10FFFF (UTF8_BAD too) writes U+FFFD (EF BF BD), 3 bytes.
int Utf8Encode(uint32_t cp, char *buffer);
// As Utf8Encode followed by a NUL (the buffer needs 5 bytes).
int Utf8EncodeZ(uint32_t cp, char *buffer);

// ---- lengths and boundaries ------------------------------------------------------
// 1 below 0x80, 2 below 0x800, 4 for 0x10000..0x10FFFF, else 3 (what the
// encoder writes, also for invalid values).
int Utf8LenOfCodePoint(uint32_t cp);
// By the first byte: 1 for 00..7F, 80..C1 and F8..FF; 2 for C2..DF; 3 for
// E0..EF; 4 for F0..F7.
int Utf8LenFromLead(unsigned char lead);
int Utf8CharLen(const char *text);
// Characters in text, stepping by Utf8LenFromLead; a step never passes the NUL.
size_t Utf8CharCount(const char *text);
// Moves pos by step (+1 or -1) while it is not 0 and text[pos] is a continuation
// byte.  Forward moves stop at the NUL, which is not a continuation byte.
long Utf8AlignToChar(const char *text, long pos, int step);
// Cuts an incomplete last character: when the last lead byte announces more
// bytes than the buffer holds after it, a NUL goes at that lead and its index
// is the new length; otherwise `length` is returned unchanged (also when stray
// continuation bytes follow a complete character, so a reader always gains).
size_t Utf8TruncateAtChar(char *buffer, size_t length);
// Copies `length` bytes of text into out (size bytes, terminated), cut so
// that no character is split; nothing when size is 0.
void Utf8CopyWhole(char *out, size_t size, const char *text, size_t length);

// ---- conversions -------------------------------------------------------------------
// A size or count given to these always includes the terminator; on overflow
// the output is still terminated.
//
// Decodes text into out (errors stored as UTF8_BAD): the number stored, or -1
// when out filled up first (its last element then 0), or for count 0 / NULL.
long Utf8ToUni32(uint32_t *out, const char *text, size_t count);
// Encodes a 0-ended 32-bit text: bytes written, or -1 when the next character
// would not leave room for the NUL.
long Uni32ToUtf8(char *buffer, const uint32_t *text, size_t size);
// BMP values as they are, 10000..10FFFF as a surrogate pair, decoding errors
// dropped: units stored, or -1 when full (a pair that does not fit ends it).
long Utf8ToUtf16(uint16_t *out, const char *text, size_t count);
// Bytes written; -1 at a high surrogate not followed by a low one, or when
// full.  A lone low surrogate is encoded as a 3-byte sequence.
long Utf16ToUtf8(char *buffer, const uint16_t *units, size_t size);
long Utf16NToUtf8(char *buffer, size_t size, const uint16_t *units, size_t unitCount);
// What a conversion needs, without the terminator: UTF-16 units for a UTF-8
// text (0 per decoding error); UTF-8 bytes for UTF-16 (up to a broken pair) or
// for a 32-bit text.
size_t Utf8Utf16Units(const char *text);
size_t Utf16Utf8Bytes(const uint16_t *units);
size_t Utf16NUtf8Bytes(const uint16_t *units, size_t unitCount);
size_t Uni32Utf8Bytes(const uint32_t *text);

// ---- 32-bit texts (0-ended) --------------------------------------------------------
size_t Uni32Length(const uint32_t *text);
uint32_t *Uni32Copy(uint32_t *dest, const uint32_t *src);  // copies the 0; gives dest
const uint32_t *Uni32FindChar(const uint32_t *text, uint32_t cp);  // NULL when absent
int Uni32Compare(const uint32_t *a, const uint32_t *b);  // -1, 0, 1, unsigned order
// Stores cp at array[index] when index < capacity; 1 when no element before
// index holds cp (0 also when the index is out of range).
int Uni32PutIsNew(uint32_t *array, size_t capacity, size_t index, uint32_t cp);

// ---- UTF-16 surrogates -----------------------------------------------------------------
uint32_t UniFromSurrogates(uint16_t high, uint16_t low);
uint16_t UniHighSurrogate(uint32_t cp);
uint16_t UniLowSurrogate(uint32_t cp);

// ---- classification (1 or 0) -----------------------------------------------------------
int UniIsScalar(uint32_t cp);        // 1..10FFFF less D800..DFFF
int UniIsNonchar(uint32_t cp);       // FDD0..FDEF, and xxFFFE / xxFFFF from FDD0 up
// The next code point after cp that is a scalar and not a noncharacter; E000
// when the step lands among the surrogates; UNI_PAST_END past the end.
uint32_t UniNextScalar(uint32_t cp);
// E000..F8FF, F0000..FFFFD, 100000..10FFFD.
int UniIsPrivateUse(uint32_t cp);
// The program's own private characters: private use less plane 15 (where
// variant numbers live as F0000 + v) and less EFFF (the triangle-button
// character), ECCC and E091.
int UniIsOwnPrivate(uint32_t cp);
int UniIsOwnPrivateBMP(uint32_t cp);
// The 12 unified ideographs among FA0E..FA29.
int UniIsUnifiedCompat(uint32_t cp);
// The unified ideographs as the ICU the program runs with knows them (its
// Unified_Ideograph property), so a newer Unicode's extensions need no
// change here; and the characters the Unihan database describes: those and
// the assigned compatibility ideographs.
int UniIsUnifiedIdeograph(uint32_t cp);
int UniIsUnihan(uint32_t cp);
// The unified ideographs, the radicals (2E80..2FDF), the strokes
// (31C0..31EF), 3005, 3007, 3021..3029, 3038..303B and the program's own
// private characters.
int UniIsHanzi(uint32_t cp);
int UniIsHanziLike(uint32_t cp);
int UniIsCompatIdeograph(uint32_t cp);
int UniIsCJKPunctA(uint32_t cp);
int UniIsFullWidthSymbol(uint32_t cp);
int UniIsSpace(uint32_t cp);         // tab, line feed, space, U+3000
int UniIsSpaceOrNbsp(uint32_t cp);   // the same and U+00A0
int UniIsAccentMark(uint32_t cp);    // combining marks used over and under pinyin
int UniIsToneMark(uint32_t cp);      // combining tone marks and their spacing forms

// ---- mappings -------------------------------------------------------------------------------
// The spacing form of a combining mark; any other value unchanged.
uint32_t UniSpacingMark(uint32_t mark);
// A, E, I, O, U (either case) with dot below, and back; -1 for any other.
int UniAddDotBelow(uint32_t letter);
int UniRemoveDotBelow(uint32_t cp);
// Hexagram i (U+4DC0 + i) to the program's private code F000 + t[i mod 64], and
// back; a code point that is not one of those 64 private codes is unchanged.
uint32_t UniHexagramToPrivate(uint32_t i);
uint32_t UniPrivateToHexagram(uint32_t cp);

// ---- in-place text edits ---------------------------------------------------------------------
// Removes every tab, line feed, space and U+3000.
void Utf8RemoveSpaces(char *text);
// Replaces every private-use character (3 or 4 bytes) by "...".
void Utf8DotPrivateUse(char *text);

// ---- the hanzi walk --------------------------------------------------------------------------
// All hanzi by code point, range by range in a fixed order (the stroke-index
// builder walks it and reports progress as a share of `total`).
constexpr int HANZI_RANGES_MAX = 30;
struct HanziRanges {
  uint32_t start[HANZI_RANGES_MAX];  // first code point of each range
  uint32_t end[HANZI_RANGES_MAX];    // last code point, inclusive
  int current;                       // index of the range being walked
  int count;                         // ranges in use (14)
  long total;                        // code points in all ranges (86830)
  uint32_t magic;                    // KV_MAGIC
};
// Fills the record (current range 0) and sets its magic.
void HanziRangesInit(HanziRanges *ranges);
// The first code point of the walk; the walk restarts at range 0.
uint32_t HanziRangesFirst(HanziRanges *ranges);
// The code point after cp in walk order, moving to the next range after the
// current one's end; 0 (never a hanzi) when the walk is over or the record is
// invalid.
uint32_t HanziRangesNext(HanziRanges *ranges, uint32_t cp);
// Code points of the walk before cp (cp within the current range), for
// progress; -1 for an invalid record.
long HanziRangesHandled(const HanziRanges *ranges, uint32_t cp);

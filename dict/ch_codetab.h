// SPDX-License-Identifier: GPL-3.0-or-later
// Big5+ and GB 18030 code tables: loading, reverse maps and the per-code
// rules both ways, plus two fixed character mappings (compatibility
// characters and Kangxi radical symbols).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"

constexpr size_t CT_B5PUNI_SIZE = 48132;  // bytes of "b5puni.kivarobin"
constexpr size_t CT_GBKUNI_SIZE = 15804;  // bytes of "gbkuni.kivarobin"
constexpr int CT_B5PUNI_COUNT = 126 * 191;
constexpr int CT_GBKUNI_COUNT = 81 * 94 + 3 * 96;
constexpr int CT_MAX_RANGES = 10;
constexpr int CT_GBK_IDEOGRAPHS_MAX = 14144;
constexpr int CT_GB4_COUNT = 6793;

// Code point -> two-byte code (first byte high), over at most 10 ranges.
struct CodeTableRange {
  uint32_t first, last;  // code points, inclusive
  uint32_t offset;       // index of `first` in codes
  uint32_t length;
};
struct CodeTable {
  int rangeCount;
  CodeTableRange ranges[CT_MAX_RANGES];
  uint16_t *codes;  // 0 = no code
};

// Reads both table files from the dictionary folder and builds the reverse
// maps and the derived GB tables.  A missing or short file is reported
// ("Error:" and the file's name); Big5 and GB then decode every non-ASCII
// byte as bad.  Loading again frees the previous tables.
void LoadBig5GbkTables();
// The same load left to the first use of a table, on whichever thread asks
// (the others wait for it), so that a start spends nothing on tables it
// does not use yet.  LoadBig5GbkTablesIfOwed loads them now if no use has,
// and reports what a load could not read or build, as LoadBig5GbkTables
// does (a load on first use reports nothing itself: it may run on a worker).
void LoadBig5GbkTablesOnFirstUse();
void LoadBig5GbkTablesIfOwed();
// Frees everything LoadBig5GbkTables made.
void UnloadBig5GbkTables();
// 1 when the named table is loaded and usable.
int Big5TableLoaded();
int GbTableLoaded();

// Entries of the GBK ideograph list (14139 + 5 with the standard table).
int GbkIdeographCount();

uint16_t CodeTableLookup(const CodeTable *table, uint32_t codePoint);
const CodeTable *Big5CodeTable();
const CodeTable *GbCodeTable();

// Encoding: 0 when there is no two-byte code; else the code is stored and
// the answer says whether it lies in the GB2312 (Big5 proper) area.
int UniToGbCode(uint32_t codePoint, uint16_t *twoBytes);
int UniToBig5Code(uint32_t codePoint, uint16_t *twoBytes);
int IsGb2312Code(uint16_t twoBytes);
int IsBig5Code(uint16_t twoBytes);
// The four bytes of the GB 18030 four-byte code of a code point that has no
// two-byte code; KV_ERR_PARAM when there is none (or the tables are missing),
// KV_ERR_MEM_FULL when the four-byte list cannot be built.
KVStatus UniToGb4Bytes(uint32_t codePoint, unsigned char out[4]);

// Decoding of one code at `bytes` (with `available` bytes there).  Answers
// the code point, or -1 for a bad code; `*used` is the number of bytes the
// code took (1 for a bad lone byte).  ASCII bytes are themselves.
long Big5DecodeChar(const unsigned char *bytes, size_t available, int *used);
long GbDecodeChar(const unsigned char *bytes, size_t available, int *used);
// A whole run of bytes decoded by the rules above into UTF-16 units (a
// code point above U+FFFF as a surrogate pair), each bad code as U+FFFD for
// the bytes it took: what decoding it code by code gives, with the tables
// looked up once and each two-byte code read from the pair table in the
// loop itself.  `out` has room for n units; answers the units written.
size_t Big5DecodeToUtf16(const unsigned char *bytes, size_t n, uint16_t *out);
size_t GbDecodeToUtf16(const unsigned char *bytes, size_t n, uint16_t *out);
// The GB rule for one two-byte code (also the HZ reader's); -1 when bad.
long GbTwoByteToUni(unsigned first, unsigned second);

// Every pair of a first byte 0x81..0xFE and a second byte 0x40..0xFE
// decoded by the rules above (0 = bad), at CT_PAIR_INDEX; NULL while the
// table is not loaded.  For decoding whole files.
constexpr size_t CT_PAIR_COUNT = 126 * 191;
constexpr size_t CT_PAIR_INDEX(unsigned first, unsigned second) {
  return (first - 0x81) * 191 + (second - 0x40);
}
const uint16_t *Big5PairTable();
const uint16_t *GbPairTable();
// The code point a pair table gives the bytes first, second (any byte
// values), 0 where it gives none: a first byte outside 0x81..0xFE, a second
// outside 0x40..0xFE, a bad code, or (GB) anything but a two-byte code.
inline unsigned CodeTabPair(const uint16_t *pairs, unsigned first, unsigned second) {
  if (first - 0x81 > 0xFE - 0x81 || second - 0x40 > 0xFE - 0x40) return 0;
  return pairs[CT_PAIR_INDEX(first, second)];
}
// The same pairs as UTF-8, for readers that write UTF-8: the code point's
// bytes and their count, 2 or 3; a count of 0 where the pair table gives
// none or gives an ASCII character.  Four bytes each, so that a reader may
// copy all four and step by the count.  NULL while the table is not loaded.
struct CodeTabUtf8 {
  char bytes[3];
  uint8_t length;
};
static_assert(sizeof(CodeTabUtf8) == 4, "four bytes a pair");
const CodeTabUtf8 *Big5PairUtf8Table();
const CodeTabUtf8 *GbPairUtf8Table();

// Compatibility ideographs and forms to their standard characters.
uint32_t CompatibleCharOf(uint32_t codePoint);
// U+2F00..U+2FD5 to the ideograph of that Kangxi radical; others unchanged.
uint32_t KangxiRadicalToUnified(uint32_t codePoint);

// Table contents made from ICU's converters ("gb18030", and "big5" for test
// fixtures), in the layouts of the two files (host-order values).
KVStatus CodeTabGbkFromIcu(uint16_t out[CT_GBKUNI_COUNT]);
KVStatus CodeTabBig5FromIcu(uint16_t out[CT_B5PUNI_COUNT]);

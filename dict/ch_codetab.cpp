// SPDX-License-Identifier: GPL-3.0-or-later
// Big5+ and GB 18030 code tables.
//
// Table files (dictionary folder), unsigned 16-bit big-endian code points,
// 0 = no character; a file counts only when exactly its size could be read:
//
//   "b5puni.kivarobin" (else "b5puni.dat")   48132 bytes
//       126 rows, first byte 0x81..0xFE
//     x 191 cells, second byte 0x40..0xFE (0x7F included)
//   "gbkuni.kivarobin" (else "gbkuni.dat")   15804 bytes
//       81 rows x 94 cells: first byte 0xA1..0xA9 then 0xB0..0xF7,
//                           second byte 0xA1..0xFE             (7614 values)
//     + 3 rows x 96 cells:  first byte 0xA8, 0xA9, 0xFE,
//                           second byte 0x40..0xA0 without 0x7F (288 values)
//
// GB four-byte codes b1 b2 b3 b4 are numbered by their "linear value"
// (b1 * 1260 + b2 * 126 + b3) * 10 + b4 on the raw bytes; 81 30 81 30 is
// 1687218.  Thirteen ranges of code points map linearly; the remaining 6793
// four-byte codes of the BMP are numbered in code point order, skipping every
// code point that has a two-byte code, and kept in a list built when the tables
// load (decoding runs on worker threads too, so nothing is built on first use).
#include "dict/ch_codetab.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/ch_icu_lib.h"
#include "core/ch_path.h"
#include "core/ch_utf8.h"
#include "dict/ch_radical.h"

namespace {

enum {
  SITE_IDEOGRAPH_LIST = 1700,
  SITE_FILE_BUFFER = 1701,
  SITE_GB4_LIST = 1710,
};

constexpr long GB4_LINEAR_BASE = 1687218;  // 81 30 81 30
constexpr long GB4_LINEAR_MAX = 2924793;   // E3 32 9A 35 = U+10FFFF

struct LinearRange {
  uint32_t first, last;
  long firstLinear, lastLinear;
};
const LinearRange kLinear[13] = {
    {0x10000, 0x10FFFF, 1876218, 2924793}, {0x9FA6, 0xD7FF, 1706261, 1720686},
    {0x0452, 0x200F, 1688038, 1695139},    {0xE865, 0xF92B, 1720768, 1725062},
    {0x2643, 0x2E80, 1696437, 1698546},    {0xFA2A, 0xFE2F, 1725296, 1726325},
    {0x3CE1, 0x4055, 1701916, 1702800},    {0x361B, 0x3917, 1700191, 1700955},
    {0x49B8, 0x4C76, 1705179, 1705881},    {0x4160, 0x4336, 1703065, 1703535},
    {0x478E, 0x4946, 1704636, 1705076},    {0x44D7, 0x464B, 1703947, 1704319},
    {0xFFE6, 0xFFFF, 1726612, 1726637},
};

const uint32_t kBig5Ranges[][2] = {
    {0x00A2, 0x00F7}, {0x02C7, 0x0451}, {0x2013, 0x22BF}, {0x2400, 0x2642}, {0x273D, 0x273D},
    {0x3000, 0x3129}, {0x32A3, 0x33D5}, {0xFE30, 0xFE6B}, {0xFF01, 0xFFE5}, {0x4E00, 0x9FA5},
};
const uint32_t kGbRanges[][2] = {
    {0x00A2, 0x0451}, {0x2010, 0x2312}, {0x2460, 0x2642}, {0x2E81, 0x4DAE},
    {0xE000, 0xE864}, {0xF92C, 0xFFE5}, {0x4E00, 0x9FA5},
};
const uint32_t kCompatIdeographs[5] = {0xF92C, 0xF979, 0xF995, 0xF9E7, 0xF9F1};

struct Tables {
  uint16_t *b5puni = nullptr;  // host order
  uint16_t *gbkuni = nullptr;
  CodeTable big5{};
  CodeTable gb{};
  uint16_t *ideographs = nullptr;  // CT_GBK_IDEOGRAPHS_MAX entries
  int ideographCount = 0;
  bool gb4Built = false;  // set by the load
  uint32_t *gb4Points = nullptr;  // sorted code points
  uint32_t *gb4Linear = nullptr;  // their linear values, also increasing
  int gb4Count = 0;
  uint16_t *big5Pairs = nullptr;  // CT_PAIR_COUNT decoded pairs, 0 = bad
  uint16_t *gbPairs = nullptr;
  CodeTabUtf8 *big5Utf8 = nullptr;  // the same as UTF-8
  CodeTabUtf8 *gbUtf8 = nullptr;
};
Tables T;

void FreeCodeTable(CodeTable *t) {
  MemFreeIfAny(t->codes);
  *t = CodeTable{};
}

KVStatus TableAddRange(CodeTable *t, uint32_t first, uint32_t last) {
  if (t->rangeCount >= CT_MAX_RANGES) {
    SorryDatabaseFileError("TableAddRange");
    return KV_ERROR;
  }
  uint32_t offset = 0;
  if (t->rangeCount > 0) {
    const CodeTableRange &prev = t->ranges[t->rangeCount - 1];
    offset = prev.offset + prev.length;
  }
  t->ranges[t->rangeCount++] = {first, last, offset, last - first + 1};
  return KV_OK;
}

KVStatus TableAllocate(CodeTable *t) {
  uint32_t total = 0;
  for (int i = 0; i < t->rangeCount; i++) total += t->ranges[i].length;
  t->codes = static_cast<uint16_t *>(MemAlloc(total * sizeof(uint16_t)));
  return t->codes ? KV_OK : KV_ERR_MEM_FULL;
}

uint16_t *TableSlot(const CodeTable *t, uint32_t cp) {
  if (!t->codes) return nullptr;
  for (int i = 0; i < t->rangeCount; i++) {
    const CodeTableRange &r = t->ranges[i];
    if (cp >= r.first && cp <= r.last) return &t->codes[r.offset + (cp - r.first)];
  }
  return nullptr;
}

void TableSet(CodeTable *t, uint32_t cp, uint16_t code) {
  if (uint16_t *slot = TableSlot(t, cp)) *slot = code;
}

// Reads a table file whole; NULL unless exactly `size` bytes could be read.
uint16_t *ReadTableFile(const char *name, const char *fallback, size_t size) {
  FILE *f = PathOpenFile(PATH_DICT, name, "rb", nullptr, 0);
  if (!f) f = PathOpenFile(PATH_DICT, fallback, "rb", nullptr, 0);
  if (!f) return nullptr;
  unsigned char *raw = static_cast<unsigned char *>(MemAlloc(size + 1));
  if (!raw) {
    fclose(f);
    SorryNoMemory(SITE_FILE_BUFFER);
    return nullptr;
  }
  size_t got = fread(raw, 1, size + 1, f);
  fclose(f);
  if (got != size) {
    MemFree(raw);
    return nullptr;
  }
  uint16_t *values = static_cast<uint16_t *>(MemAlloc(size));
  if (!values) {
    MemFree(raw);
    SorryNoMemory(SITE_FILE_BUFFER);
    return nullptr;
  }
  for (size_t i = 0; i < size / 2; i++) values[i] = static_cast<uint16_t>(raw[2 * i] << 8 | raw[2 * i + 1]);
  MemFree(raw);
  return values;
}

// Index of a second byte among 0x40..0xFE without 0x7F (0..189), or -1.
int GbkCell(unsigned second) {
  if (second < 0x40 || second == 0x7F || second > 0xFE) return -1;
  return second < 0x7F ? second - 0x40 : second - 0x41;
}
unsigned GbkCellByte(int cell) { return cell < 63 ? 0x40 + cell : 0x41 + cell; }

KVStatus BuildGbTable() {
  CodeTable *t = &T.gb;
  for (const auto &r : kGbRanges)
    if (TableAddRange(t, r[0], r[1]) != KV_OK) return KV_ERROR;
  if (TableAllocate(t) != KV_OK) return KV_ERR_MEM_FULL;
  for (int row = 0; row < 81; row++) {
    unsigned first = row < 9 ? 0xA1 + row : 0xB0 + (row - 9);
    for (int cell = 0; cell < 94; cell++) {
      uint16_t cp = T.gbkuni[row * 94 + cell];
      if (cp) TableSet(t, cp, static_cast<uint16_t>(first << 8 | (0xA1 + cell)));
    }
  }
  const unsigned extraRows[3] = {0xA8, 0xA9, 0xFE};
  for (int row = 0; row < 3; row++) {
    for (int cell = 0; cell < 96; cell++) {
      uint16_t cp = T.gbkuni[7614 + row * 96 + cell];
      if (cp) TableSet(t, cp, static_cast<uint16_t>(extraRows[row] << 8 | GbkCellByte(cell)));
    }
  }
  return KV_OK;
}

KVStatus BuildBig5Table() {
  CodeTable *t = &T.big5;
  for (const auto &r : kBig5Ranges)
    if (TableAddRange(t, r[0], r[1]) != KV_OK) return KV_ERROR;
  if (TableAllocate(t) != KV_OK) return KV_ERR_MEM_FULL;
  for (int row = 0; row < 126; row++) {
    for (int cell = 0; cell < 191; cell++) {
      uint16_t cp = T.b5puni[row * 191 + cell];
      if (cp) TableSet(t, cp, static_cast<uint16_t>((0x81 + row) << 8 | (0x40 + cell)));
    }
  }
  // These two have a second code in common tables; the standard one wins.
  TableSet(t, 0x5140, 0xA461);
  TableSet(t, 0x55C0, 0xDCD1);
  return KV_OK;
}

// The GBK code sequence of the ideograph list: 8140.. for first bytes
// 0x81..0xA0 (190 cells a row), then AA40.. with 96 cells a row.
uint16_t GbkIdeographCode(int index) {
  if (index < 32 * 190) return static_cast<uint16_t>((0x81 + index / 190) << 8 | GbkCellByte(index % 190));
  index -= 32 * 190;
  return static_cast<uint16_t>((0xAA + index / 96) << 8 | GbkCellByte(index % 96));
}

KVStatus BuildIdeographList() {
  T.ideographs = static_cast<uint16_t *>(MemAlloc(CT_GBK_IDEOGRAPHS_MAX * sizeof(uint16_t)));
  if (!T.ideographs) {
    SorryNoMemory(SITE_IDEOGRAPH_LIST);
    return KV_ERR_MEM_FULL;
  }
  int n = 0;
  for (uint32_t cp = 0x4E00; cp <= 0x9FA5 && n < CT_GBK_IDEOGRAPHS_MAX - 5; cp++) {
    if (CodeTableLookup(&T.gb, cp)) continue;
    T.ideographs[n] = static_cast<uint16_t>(cp);
    TableSet(&T.gb, cp, GbkIdeographCode(n));
    n++;
  }
  for (uint32_t cp : kCompatIdeographs) {
    T.ideographs[n] = static_cast<uint16_t>(cp);
    TableSet(&T.gb, cp, GbkIdeographCode(n));
    n++;
  }
  T.ideographCount = n;
  return KV_OK;
}

void AssignUserDefinedAreas() {
  uint32_t cp = 0xE000;
  for (unsigned first = 0xAA; first <= 0xAF; first++)
    for (unsigned second = 0xA1; second <= 0xFE; second++) TableSet(&T.gb, cp++, static_cast<uint16_t>(first << 8 | second));
  for (unsigned first = 0xF8; first <= 0xFE; first++)
    for (unsigned second = 0xA1; second <= 0xFE; second++) TableSet(&T.gb, cp++, static_cast<uint16_t>(first << 8 | second));
  for (unsigned first = 0xA1; first <= 0xA7; first++)
    for (int cell = 0; cell < 96; cell++) TableSet(&T.gb, cp++, static_cast<uint16_t>(first << 8 | GbkCellByte(cell)));
}

const LinearRange *LinearRangeOfPoint(uint32_t cp) {
  for (const LinearRange &r : kLinear)
    if (cp >= r.first && cp <= r.last) return &r;
  return nullptr;
}

// Called once per load, before any reader can ask for it.
bool BuildGb4List() {
  if (!GbTableLoaded()) return false;
  T.gb4Points = static_cast<uint32_t *>(MemAlloc(CT_GB4_COUNT * sizeof(uint32_t)));
  T.gb4Linear = static_cast<uint32_t *>(MemAlloc(CT_GB4_COUNT * sizeof(uint32_t)));
  if (!T.gb4Points || !T.gb4Linear) {
    MemFreeIfAny(T.gb4Points);
    MemFreeIfAny(T.gb4Linear);
    T.gb4Points = T.gb4Linear = nullptr;
    SorryNoMemory(SITE_GB4_LIST);
    return false;
  }
  long linear = GB4_LINEAR_BASE;
  int n = 0;
  for (uint32_t cp = 0x80; cp <= 0xFFDF && n < CT_GB4_COUNT; cp++) {
    if (cp == 0xD800) cp = 0xE76C;
    const LinearRange *row = nullptr;
    for (const LinearRange &r : kLinear)
      if (r.first == cp) row = &r;
    if (row) {
      cp = row->last;
      linear = row->lastLinear + 1;
      continue;
    }
    if (CodeTableLookup(&T.gb, cp)) continue;
    T.gb4Points[n] = cp;
    T.gb4Linear[n] = static_cast<uint32_t>(linear++);
    n++;
  }
  T.gb4Count = n;
  T.gb4Built = true;
  return true;
}

void LinearToBytes(long linear, unsigned char out[4]) {
  long n = linear - GB4_LINEAR_BASE;
  out[0] = static_cast<unsigned char>(0x81 + n / 12600);
  out[1] = static_cast<unsigned char>(0x30 + (n / 1260) % 10);
  out[2] = static_cast<unsigned char>(0x81 + (n / 10) % 126);
  out[3] = static_cast<unsigned char>(0x30 + n % 10);
}

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

const UNormalizer2 *Normalizer(bool compat) {
  UErrorCode err = U_ZERO_ERROR;
  const UNormalizer2 *n = compat ? kvicu::unorm2_getNFKCInstance(&err) : kvicu::unorm2_getNFCInstance(&err);
  return U_SUCCESS(err) ? n : nullptr;
}

// The first code point of a character's (canonical or compatibility)
// decomposition mapping, or the character itself when it has none.
uint32_t FirstOfDecomposition(uint32_t cp, bool compat) {
  const UNormalizer2 *n = Normalizer(compat);
  if (!n) return cp;
  UChar buf[32];
  UErrorCode err = U_ZERO_ERROR;
  int32_t len = kvicu::unorm2_getRawDecomposition(n, static_cast<UChar32>(cp), buf, 32, &err);
  if (U_FAILURE(err) || len <= 0) return cp;
  uint32_t first = buf[0];
  if (len >= 2 && (buf[0] & 0xFC00) == 0xD800 && (buf[1] & 0xFC00) == 0xDC00)
    first = 0x10000 + ((buf[0] - 0xD800) << 10) + (buf[1] - 0xDC00);
  return first;
}

KVStatus TableFromIcu(const char *converter, int rows, int cells, uint16_t *out,
                      void (*bytesOf)(int row, int cell, unsigned char *b)) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter *cnv = kvicu::ucnv_open(converter, &err);
  if (U_FAILURE(err)) return KV_ERR_OPEN;
  for (int row = 0; row < rows; row++) {
    for (int cell = 0; cell < cells; cell++) {
      unsigned char b[2];
      bytesOf(row, cell, b);
      UChar u[4];
      err = U_ZERO_ERROR;
      kvicu::ucnv_reset(cnv);
      kvicu::ucnv_setToUCallBack(cnv, kvicu::UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
      int32_t n = kvicu::ucnv_toUChars(cnv, u, 4, reinterpret_cast<const char *>(b), 2, &err);
      uint16_t value = 0;
      if (U_SUCCESS(err) && n == 1 && u[0] >= 0x80 && !(u[0] >= 0xD800 && u[0] <= 0xDFFF) && u[0] != 0xFFFD)
        value = u[0];
      out[row * cells + cell] = value;
    }
  }
  kvicu::ucnv_close(cnv);
  return KV_OK;
}

}  // namespace

// ---- loading ----------------------------------------------------------------

namespace {

// A load left to the first use of a table (LoadBig5GbkTablesOnFirstUse),
// which may come on any thread: the others wait for it.  The load itself
// asks for its tables (the pair tables are filled by the decoders).
std::atomic<bool> loadOwed{false};
std::recursive_mutex loadMutex;
thread_local bool loadingHere = false;
const char *loadFailure = nullptr;  // reported by LoadBig5GbkTablesIfOwed

void UnloadTables() {
  MemFreeIfAny(T.b5puni);
  MemFreeIfAny(T.gbkuni);
  FreeCodeTable(&T.big5);
  FreeCodeTable(&T.gb);
  MemFreeIfAny(T.ideographs);
  MemFreeIfAny(T.gb4Points);
  MemFreeIfAny(T.gb4Linear);
  MemFreeIfAny(T.big5Pairs);
  MemFreeIfAny(T.gbPairs);
  MemFreeIfAny(T.big5Utf8);
  MemFreeIfAny(T.gbUtf8);
  T = Tables{};
}
}  // namespace

void UnloadBig5GbkTables() {
  std::lock_guard<std::recursive_mutex> hold(loadMutex);
  loadOwed.store(false, std::memory_order_release);
  loadFailure = nullptr;
  UnloadTables();
}

namespace {

// Whole-file decoding looks pairs up in flat tables, filled here from the
// per-code rules so that both paths always agree.
void BuildPairTables() {
  // Filled before they are set: the per-code rules read them once set.
  uint16_t *big5Pairs = static_cast<uint16_t *>(MemAlloc(CT_PAIR_COUNT * sizeof(uint16_t)));
  uint16_t *gbPairs = static_cast<uint16_t *>(MemAlloc(CT_PAIR_COUNT * sizeof(uint16_t)));
  if (!big5Pairs || !gbPairs) {
    MemFreeIfAny(big5Pairs);
    MemFreeIfAny(gbPairs);
    return;
  }
  for (unsigned first = 0x81; first <= 0xFE; first++)
    for (unsigned second = 0x40; second <= 0xFE; second++) {
      unsigned char pair[2] = {static_cast<unsigned char>(first), static_cast<unsigned char>(second)};
      int used = 0;
      long b = Big5DecodeChar(pair, 2, &used);
      long g = IsDigit(static_cast<unsigned char>(second)) ? -1 : GbDecodeChar(pair, 2, &used);
      size_t i = CT_PAIR_INDEX(first, second);
      big5Pairs[i] = b > 0 && b <= 0xFFFF ? static_cast<uint16_t>(b) : 0;
      gbPairs[i] = g > 0 && g <= 0xFFFF ? static_cast<uint16_t>(g) : 0;
    }
  T.big5Pairs = big5Pairs;
  T.gbPairs = gbPairs;
  // As UTF-8 (none without memory: the readers then go code by code).
  auto utf8 = [](const uint16_t *pairs) {
    CodeTabUtf8 *table = static_cast<CodeTabUtf8 *>(MemAlloc(CT_PAIR_COUNT * sizeof(CodeTabUtf8)));
    for (size_t i = 0; table && i < CT_PAIR_COUNT; i++) {
      char bytes[UTF8_MAX_BYTES] = {};
      int n = pairs[i] >= 0x80 ? Utf8Encode(pairs[i], bytes) : 0;
      memcpy(table[i].bytes, bytes, 3);
      table[i].length = static_cast<uint8_t>(n);
    }
    return table;
  };
  T.big5Utf8 = utf8(big5Pairs);
  T.gbUtf8 = utf8(gbPairs);
}

}  // namespace

namespace {

// The load; the name to report when a part could not be made, else NULL.
const char *Load() {
  UnloadTables();
  T.b5puni = ReadTableFile("b5puni.kivarobin", "b5puni.dat", CT_B5PUNI_SIZE);
  if (!T.b5puni) return "b5puni.kivarobin";
  T.gbkuni = ReadTableFile("gbkuni.kivarobin", "gbkuni.dat", CT_GBKUNI_SIZE);
  if (!T.gbkuni) return "gbkuni.kivarobin";
  if (BuildGbTable() != KV_OK) {
    FreeCodeTable(&T.gb);
    return "gbmap";
  }
  if (BuildBig5Table() != KV_OK) {
    FreeCodeTable(&T.big5);
    return "b5map";
  }
  if (BuildIdeographList() != KV_OK) return nullptr;
  AssignUserDefinedAreas();
  BuildGb4List();
  BuildPairTables();
  return nullptr;
}

void EnsureLoaded() {
  if (!loadOwed.load(std::memory_order_acquire) || loadingHere) return;
  std::lock_guard<std::recursive_mutex> hold(loadMutex);
  if (!loadOwed.load(std::memory_order_relaxed)) return;
  loadingHere = true;
  loadFailure = Load();
  loadingHere = false;
  loadOwed.store(false, std::memory_order_release);
}

}  // namespace

void LoadBig5GbkTables() {
  {
    std::lock_guard<std::recursive_mutex> hold(loadMutex);
    loadOwed.store(false, std::memory_order_release);
    loadFailure = nullptr;
  }
  if (const char *failed = Load()) ReportErrorText(failed);
}

void LoadBig5GbkTablesOnFirstUse() {
  std::lock_guard<std::recursive_mutex> hold(loadMutex);
  UnloadTables();
  loadFailure = nullptr;
  loadOwed.store(true, std::memory_order_release);
}

void LoadBig5GbkTablesIfOwed() {
  EnsureLoaded();
  std::lock_guard<std::recursive_mutex> hold(loadMutex);
  if (loadFailure) ReportErrorText(loadFailure);
  loadFailure = nullptr;
}

int Big5TableLoaded() {
  EnsureLoaded();
  return T.b5puni && T.big5.codes ? 1 : 0;
}
int GbTableLoaded() {
  EnsureLoaded();
  return T.gbkuni && T.gb.codes && T.ideographs ? 1 : 0;
}

int GbkIdeographCount() {
  EnsureLoaded();
  return T.ideographCount;
}

uint16_t CodeTableLookup(const CodeTable *table, uint32_t codePoint) {
  if (!table) return 0;
  uint16_t *slot = TableSlot(table, codePoint);
  return slot ? *slot : 0;
}

const CodeTable *Big5CodeTable() {
  EnsureLoaded();
  return &T.big5;
}
const uint16_t *Big5PairTable() { return Big5TableLoaded() ? T.big5Pairs : nullptr; }
const uint16_t *GbPairTable() { return GbTableLoaded() ? T.gbPairs : nullptr; }
const CodeTabUtf8 *Big5PairUtf8Table() { return Big5TableLoaded() ? T.big5Utf8 : nullptr; }
const CodeTabUtf8 *GbPairUtf8Table() { return GbTableLoaded() ? T.gbUtf8 : nullptr; }
const CodeTable *GbCodeTable() {
  EnsureLoaded();
  return &T.gb;
}

// ---- encoding -----------------------------------------------------------------

int IsGb2312Code(uint16_t twoBytes) {
  unsigned first = twoBytes >> 8, second = twoBytes & 0xFF;
  if (first < 0xA1 || first > 0xF7 || second < 0xA1 || second > 0xFE) return 0;
  return first == 0xD7 && second >= 0xFA ? 0 : 1;
}

int IsBig5Code(uint16_t twoBytes) {
  unsigned first = twoBytes >> 8, second = twoBytes & 0xFF;
  if (!((first >= 0xA1 && first <= 0xC6) || (first >= 0xC9 && first <= 0xFE))) return 0;
  if (!((second >= 0x40 && second <= 0x7E) || (second >= 0xA1 && second <= 0xFE))) return 0;
  if (first == 0xA3 && second > 0xE0) return 0;
  if (first == 0xC6 && second >= 0x7F) return 0;
  if (first == 0xF9 && second >= 0xD6) return 0;
  return 1;
}

int UniToGbCode(uint32_t codePoint, uint16_t *twoBytes) {
  if (!GbTableLoaded()) return 0;
  uint16_t code = CodeTableLookup(&T.gb, codePoint);
  if (!code) return 0;
  if (twoBytes) *twoBytes = code;
  return IsGb2312Code(code);
}

int UniToBig5Code(uint32_t codePoint, uint16_t *twoBytes) {
  if (!Big5TableLoaded()) return 0;
  uint16_t code = CodeTableLookup(&T.big5, codePoint);
  if (!code) return 0;
  if (twoBytes) *twoBytes = code;
  return IsBig5Code(code);
}

KVStatus UniToGb4Bytes(uint32_t codePoint, unsigned char out[4]) {
  if (!GbTableLoaded() || codePoint > 0x10FFFF) return KV_ERR_PARAM;
  if (const LinearRange *r = LinearRangeOfPoint(codePoint)) {
    LinearToBytes(r->firstLinear + (codePoint - r->first), out);
    return KV_OK;
  }
  if (!T.gb4Built) return KV_ERR_MEM_FULL;
  uint32_t *end = T.gb4Points + T.gb4Count;
  uint32_t *at = std::lower_bound(T.gb4Points, end, codePoint);
  if (at == end || *at != codePoint) return KV_ERR_PARAM;
  LinearToBytes(T.gb4Linear[at - T.gb4Points], out);
  return KV_OK;
}

// ---- decoding -----------------------------------------------------------------

namespace {
// A two-byte code the pair table holds (0 when it holds none, or is not
// made yet): the code-by-code rules' quick way, without a call.  The
// table is read only once no load is owed: a load left to the first use
// may be running on another thread, and its end (the flag's release) is
// what makes the table it wrote safe to read here.
inline uint16_t FromPairs(uint16_t *const &pairsOfLoad, const unsigned char *bytes, size_t available) {
  if (available < 2 || loadOwed.load(std::memory_order_acquire)) return 0;
  const uint16_t *pairs = pairsOfLoad;
  if (!pairs) return 0;
  return static_cast<uint16_t>(CodeTabPair(pairs, bytes[0], bytes[1]));
}
}  // namespace

long Big5DecodeChar(const unsigned char *bytes, size_t available, int *used) {
  if (bytes && available && bytes[0] < 0x80) {
    if (used) *used = 1;
    return bytes[0];
  }
  if (bytes && available) {
    if (uint16_t cp = FromPairs(T.big5Pairs, bytes, available)) {
      if (used) *used = 2;
      return cp;
    }
  }
  int dummy;
  if (!used) used = &dummy;
  *used = 1;
  if (!bytes || available == 0) return -1;
  unsigned first = bytes[0];
  if (first < 0x80) return first;
  if (!Big5TableLoaded() || first == 0x80 || first == 0xFF || available < 2) return -1;
  unsigned second = bytes[1];
  if (!((second >= 0x40 && second <= 0x7E) || (second >= 0x80 && second <= 0xFE))) return -1;
  *used = 2;
  uint16_t cp = T.b5puni[(first - 0x81) * 191 + (second - 0x40)];
  return cp ? cp : -1;
}

long GbTwoByteToUni(unsigned first, unsigned second) {
  if (!GbTableLoaded() || first < 0x81 || first > 0xFE) return -1;
  int c = GbkCell(second);
  if (c < 0) return -1;
  long cp = 0;
  if (first <= 0xA0) {
    cp = T.ideographs[(first - 0x81) * 190 + c];
  } else if (second <= 0xA0) {
    if (first >= 0xAA && first <= 0xFD)
      cp = T.ideographs[6080 + (first - 0xAA) * 96 + c];
    else if (first == 0xA8 || first == 0xA9)
      cp = T.gbkuni[7614 + (first - 0xA8) * 96 + c];
    else if (first == 0xFE)
      cp = T.gbkuni[7806 + c];
    else if (first >= 0xA1 && first <= 0xA7)
      cp = 0xE4C6 + (first - 0xA1) * 96 + c;
  } else {
    if (first >= 0xAA && first <= 0xAF)
      cp = 0xE000 + (first - 0xAA) * 94 + (second - 0xA1);
    else if (first >= 0xF8)
      cp = 0xE234 + (first - 0xF8) * 94 + (second - 0xA1);
    else {
      int row = first <= 0xA9 ? first - 0xA1 : first - 0xB0 + 9;
      cp = T.gbkuni[row * 94 + (second - 0xA1)];
    }
  }
  return cp ? cp : -1;
}

long GbDecodeChar(const unsigned char *bytes, size_t available, int *used) {
  if (bytes && available && bytes[0] < 0x80) {
    if (used) *used = 1;
    return bytes[0];
  }
  if (bytes && available) {
    if (uint16_t cp = FromPairs(T.gbPairs, bytes, available)) {
      if (used) *used = 2;
      return cp;
    }
  }
  int dummy;
  if (!used) used = &dummy;
  *used = 1;
  if (!bytes || available == 0) return -1;
  unsigned b1 = bytes[0];
  if (b1 < 0x80) return b1;
  if (!GbTableLoaded() || available < 2) return -1;
  unsigned b2 = bytes[1];
  if (!IsDigit(static_cast<unsigned char>(b2))) {
    if (b2 < 0x40 || b2 == 0x7F || b2 == 0xFF || b1 == 0xFF) return -1;
    *used = 2;
    return GbTwoByteToUni(b1, b2);
  }
  if (available < 4) return -1;
  unsigned b3 = bytes[2], b4 = bytes[3];
  long linear = (static_cast<long>(b1) * 1260 + b2 * 126 + b3) * 10 + b4;
  if (linear > GB4_LINEAR_MAX || b1 <= 0x80 || b3 <= 0x80 || b3 == 0xFF || !IsDigit(static_cast<unsigned char>(b4)))
    return -1;
  *used = 4;
  for (const LinearRange &r : kLinear)
    if (linear >= r.firstLinear && linear <= r.lastLinear) return r.first + (linear - r.firstLinear);
  if (b1 > 0x84 || !T.gb4Built || T.gb4Count == 0) return -1;
  // The first value not below `linear`, halving without a branch (the
  // halves' order is not to be guessed).
  const uint32_t key = static_cast<uint32_t>(linear), *base = T.gb4Linear, *end = T.gb4Linear + T.gb4Count;
  for (size_t n = static_cast<size_t>(T.gb4Count); n > 1;) {
    size_t half = n / 2;
    base = base[half] < key ? base + half : base;
    n -= half;
  }
  base += *base < key;
  if (base == end || *base != key) return -1;
  return T.gb4Points[base - T.gb4Linear];
}

namespace {

// One code point as UTF-16 units at out; answers the units.
inline size_t PutUtf16(long cp, uint16_t *out) {
  if (cp < 0) cp = 0xFFFD;
  if (cp < 0x10000) {
    out[0] = static_cast<uint16_t>(cp);
    return 1;
  }
  out[0] = static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10));
  out[1] = static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
  return 2;
}

// The loop of both decoders: ASCII as itself, a pair the pair table
// decodes (filled from the code-by-code rule, so a code it holds decodes
// there to the same) from the table, everything else (bad codes, GB's
// four-byte codes) by the code-by-code rule.
template <class Slow>
size_t DecodeRun(const unsigned char *bytes, size_t n, uint16_t *out, const uint16_t *pairs, Slow slow) {
  size_t i = 0, o = 0;
  while (i < n) {
    unsigned b1 = bytes[i];
    if (b1 < 0x80) {
      out[o++] = static_cast<uint16_t>(b1);
      i++;
      continue;
    }
    if (pairs && i + 1 < n) {
      if (unsigned cp = CodeTabPair(pairs, b1, bytes[i + 1])) {
        out[o++] = static_cast<uint16_t>(cp);
        i += 2;
        continue;
      }
    }
    int used = 1;
    o += PutUtf16(slow(bytes + i, n - i, &used), out + o);
    i += static_cast<size_t>(used);
  }
  return o;
}

}  // namespace

size_t Big5DecodeToUtf16(const unsigned char *bytes, size_t n, uint16_t *out) {
  return DecodeRun(bytes, n, out, Big5PairTable(), Big5DecodeChar);
}

size_t GbDecodeToUtf16(const unsigned char *bytes, size_t n, uint16_t *out) {
  // A digit second byte starts a four-byte code, below the pair table's.
  return DecodeRun(bytes, n, out, GbPairTable(), GbDecodeChar);
}

// ---- fixed mappings -------------------------------------------------------------

uint32_t CompatibleCharOf(uint32_t cp) {
  if (cp < 0xE000) return cp;
  if (cp >= 0xF000 && cp <= 0xF03F) return UniPrivateToHexagram(cp);
  if (cp == 0xEFA0) return 0x268A;
  if (cp == 0xEFA1) return 0x268B;
  if (cp < 0xF900) return cp;
  if (cp == 0xFA6C) return 0x242EE;
  if ((cp <= 0xFA6D) || (cp >= 0xFA70 && cp <= 0xFAD9)) return FirstOfDecomposition(cp, false);
  if (cp >= 0xFE30 && cp <= 0xFFEE) return FirstOfDecomposition(cp, true);
  if (cp == 0x2F868) return 0x2136A;
  if (cp >= 0x2F800 && cp <= 0x2FA1D) return FirstOfDecomposition(cp, false);
  return cp;
}

uint32_t KangxiRadicalToUnified(uint32_t cp) {
  if (cp >= 0x2F00 && cp <= 0x2FD5) return NthKXRadical(static_cast<int>(cp - 0x2EFF));
  return cp;
}

// ---- tables from ICU --------------------------------------------------------------

KVStatus CodeTabGbkFromIcu(uint16_t out[CT_GBKUNI_COUNT]) {
  KVStatus s = TableFromIcu("gb18030", 81, 94, out, [](int row, int cell, unsigned char *b) {
    b[0] = static_cast<unsigned char>(row < 9 ? 0xA1 + row : 0xB0 + row - 9);
    b[1] = static_cast<unsigned char>(0xA1 + cell);
  });
  if (s != KV_OK) return s;
  s = TableFromIcu("gb18030", 3, 96, out + 7614, [](int row, int cell, unsigned char *b) {
    const unsigned char rows[3] = {0xA8, 0xA9, 0xFE};
    b[0] = rows[row];
    b[1] = static_cast<unsigned char>(GbkCellByte(cell));
  });
  // Newer converters give A8BC to U+1E3F, which the four-byte scheme above
  // already codes linearly (81 35 F4 37); kept that way U+1E3F would have two
  // codes and U+E7C7 would shift every later entry of the four-byte list.
  // A8BC keeps U+E7C7, as the scheme assumes.
  const int a8bc = (0xA8 - 0xA1) * 94 + (0xBC - 0xA1);
  if (out[a8bc] == 0x1E3F) out[a8bc] = 0xE7C7;
  return s;
}

KVStatus CodeTabBig5FromIcu(uint16_t out[CT_B5PUNI_COUNT]) {
  return TableFromIcu("big5", 126, 191, out, [](int row, int cell, unsigned char *b) {
    b[0] = static_cast<unsigned char>(0x81 + row);
    b[1] = static_cast<unsigned char>(0x40 + cell);
  });
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The binary description store.
//
// ---- File "cdl.kivarobin" (else "cdlbinary"), in the dictionary folder ------------------
// All multi-byte numbers are big-endian.
//
//   offset  size  field
//   0       16    magic "Kivaro~cd2004QXJ" (ASCII, no terminator)
//   16      4     body length, XOR-ed with BINCDL_LENGTH_MASK (0x6B1D39C5)
//   20      12    filler: random bytes when written, ignored when read
//   32      n     body, scrambled
//
// The mask only marks the file's kind; it protects nothing.  The body length
// must fit in the file (a longer claim is refused before anything is
// allocated) and stays below 0xFFFFFFFF: record offsets are 32-bit.
//
// Scrambling exists only on disk; memory holds the plain body.
//   scramble:    1. body[i] ^= kScrambleTable[i % 64]           for every i
//                2. swap body[p] and body[p - 29]                for p = 61, 122, 183, ... < n
//   unscramble:  step 2, then step 1 (each step undoes itself)
//
// ---- Body: records back to back, no gaps ------------------------------------------------------
//   size    field
//   1..9    key: the (zi, variant) pair, see below
//   1 | 5   description length: one byte 1..255, or 0x00 then a 32-bit length
//           (used for 0 and for 256 and more)
//   length  description, see below
//
// Records whose zi share an index slot stand together, sorted by zi and then
// variant (variant 0 first); the runs follow in increasing slot order.
// Loading requires that each slot's records are together and in that order
// and that every record ends inside the body.  Slot of zi: the fraction of zi * 0.6180339887
// (double precision) times 32768, truncated.
//
// ---- Key ----------------------------------------------------------------------------------------
//   byte 0      H = z * 32 + v * 4 + top, where
//               z   = bytes of zi that follow: 0 for zi < 4, else the smallest
//                     1..4 with zi >> 8z below 4
//               top = zi >> 8z (two bits)
//               v   = bytes of variant that follow: 0 for variant 0, else 1..4
//   1..z        low-order bytes of zi
//   ..v         variant
// H of 160 or more, or v above 4, is invalid.  (U+4E00, 0) -> 40 4E 00;
// (U+20000, 0) -> 42 00 00; (0, 5) -> 04 05.
//
// ---- Description ----------------------------------------------------------------------------
//   byte 0  flags: 0x01 box as one compact byte   0x02 box as four bytes x1 y1 x2 y2
//                  (0x01 wins when both are set)  0x04 radical bytes: count n, n bytes
//                  0x08 keyed nodes               0x10 compact two components
//                  0xE0 zero
//   compact box byte: bits 7-6 x1, 5-4 y1 index {0, 2, 4, 8};
//                     bits 3-2 x2, 1-0 y2 index {128, 126, 124, 120}
//   then the nodes in one of three forms.  Points are bytes 0..128, two per
//   point (x, y); a stroke has its type's point count, a component two (its box).
//
//   Plain form, node after node (a node needs at least 4 bytes; the
//   description ends exactly after the last):
//     u16 code  0xDC01..0xDC2E: stroke of type code - 0xDC00
//               0xD800..0xDBFF: high surrogate; a low surrogate follows; component
//               anything else:  component with that zi
//     stroke of type 44 only: 0xDA, path text (bytes taken modulo 128), 0x81
//     other strokes, optional: 0x80 + tail * 16 + head
//     any bytes above 128: skipped
//     points
//   Keyed form, node after node (ends exactly after the last):
//     key       zi != 0: component (zi, variant)
//               zi == 0: stroke; variant = type + head * 256 + tail * 4096
//     type 44, optional: 0xDA path text 0x81 (head and tail then 0)
//     any number of 0xB0 f32 (hweight) / 0xB1 f32 (sweight), IEEE 754 single
//     any bytes above 128: skipped
//     points
//   Compact two components (both variant 0, zi <= 0xFFFF):
//     u16 zi1, u16 zi2, omission byte, then the box bytes not omitted in the
//     order x1 y1 x2 y2 of the first, x1 y1 x2 y2 of the second.
//     Omission bits 0x80..0x01 in that order; an omitted x1/y1 is 0, x2/y2 128.
//     Bytes after them are ignored.
#include "strokes/ch_bincdl.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "core/ch_fileutil.h"
#include "core/ch_path.h"
#include "strokes/ch_stype.h"
#include "strokes/ch_zz.h"

const char kBinCdlFileName[] = "cdl.kivarobin";
const char kBinCdlOldFileName[] = "cdlbinary";

static const char kBinCdlMagic[16] = {'K', 'i', 'v', 'a', 'r', 'o', '~', 'c',
                                      'd', '2', '0', '0', '4', 'Q', 'X', 'J'};
constexpr size_t BINCDL_MAGIC_SIZE = 16;
constexpr size_t BINCDL_LENGTH_AT = 16;
constexpr uint32_t BINCDL_LENGTH_MASK = 0x6B1D39C5u;

constexpr size_t SCRAMBLE_TABLE_SIZE = 64;
constexpr size_t SCRAMBLE_PERIOD = 61;
constexpr size_t SCRAMBLE_DISTANCE = 29;  // below the period, so the exchanged pairs never overlap
static const uint8_t kScrambleTable[SCRAMBLE_TABLE_SIZE] = {
    0x2F, 0x9C, 0xAF, 0x25, 0x13, 0x7A, 0x54, 0x29, 0x99, 0x1F, 0x0C, 0x3C, 0x3A,
    0x11, 0xD0, 0x5E, 0x21, 0x57, 0x36, 0x5F, 0x0F, 0x1F, 0x6E, 0x66, 0x38, 0xA0,
    0xE7, 0x6E, 0x5F, 0x96, 0x1B, 0x9B, 0xC1, 0x6A, 0xAC, 0x58, 0x58, 0x66, 0xCE,
    0x3F, 0x86, 0x48, 0xB8, 0xB3, 0x1D, 0x69, 0xAD, 0x59, 0xB9, 0x2E, 0x5D, 0x03,
    0xA6, 0xBA, 0x87, 0x86, 0xCC, 0x75, 0x9A, 0x7A, 0x2E, 0xB5, 0x85, 0x82,
};

constexpr double SLOT_MULTIPLIER = 0.6180339887;  // golden-ratio hashing
constexpr uint64_t BINCDL_BODY_LIMIT = 0xFFFFFFFFu;  // offsets are 32-bit

// Codes of SorryNoMemory.
constexpr int MEM_STORE = 5501, MEM_INDEX = 5502, MEM_BODY = 5503, MEM_GROW = 5504;

// Description encoding.
constexpr uint8_t DESC_BOX_COMPACT = 0x01, DESC_BOX_FULL = 0x02, DESC_RADICAL = 0x04,
                  DESC_KEYED = 0x08, DESC_TWO_COMPONENTS = 0x10;
constexpr uint16_t CODE_STROKE_BASE = 0xDC00;
constexpr uint16_t CODE_HIGH_FIRST = 0xD800, CODE_HIGH_LAST = 0xDBFF;
constexpr uint16_t CODE_LOW_FIRST = 0xDC00, CODE_LOW_LAST = 0xDFFF;
constexpr uint8_t PATH_START = 0xDA, PATH_END = 0x81;
constexpr uint8_t HEAD_TAIL_BASE = 0x80;
constexpr uint8_t SKIP_ABOVE = 128;  // points never exceed 128, so larger bytes are markers
constexpr uint8_t WEIGHT_H = 0xB0, WEIGHT_S = 0xB1;
constexpr uint32_t MAX_PLAIN_COMPONENT = 0x10FFFF;
constexpr uint32_t MAX_COMPACT_COMPONENT = 0xFFFF;
static const uint8_t kBoxLow[4] = {0, 2, 4, 8};
static const uint8_t kBoxHigh[4] = {128, 126, 124, 120};

static BinCDL *gStore;

// ---- keys ------------------------------------------------------------------------------------

size_t MakeKeyFromZinVar(uint8_t *buffer, size_t size, uint32_t zi, uint32_t variant) {
  // 64 bits: four zi bytes shift by 32, which a 32-bit value cannot.
  uint64_t wide = zi;
  int z = 0;
  if (zi >= 4) {
    z = 1;
    while (z < 4 && (wide >> (8 * z)) >= 4) z++;
  }
  int v = 0;
  for (uint32_t t = variant; t; t >>= 8) v++;
  size_t length = 1 + z + v;
  if (!buffer || size < length) {
    ReportErrorText("MakeKeyFromZinVar keySize");
    return 0;
  }
  buffer[0] = static_cast<uint8_t>(z * 32 + v * 4 + ((wide >> (8 * z)) & 3));
  for (int i = 0; i < z; i++) buffer[1 + i] = static_cast<uint8_t>(wide >> (8 * (z - 1 - i)));
  for (int i = 0; i < v; i++)
    buffer[1 + z + i] = static_cast<uint8_t>(static_cast<uint64_t>(variant) >> (8 * (v - 1 - i)));
  return length;
}

size_t GetZinVarFromKey(const uint8_t *bytes, size_t available, uint32_t *zi,
                        uint32_t *variant) {
  if (!bytes || available < 1) return 0;
  uint8_t h = bytes[0];
  int z = h >> 5, v = (h >> 2) & 7;
  if (z > 4 || v > 4) return 0;
  size_t length = 1 + z + v;
  if (available < length) return 0;
  uint64_t a = h & 3;
  for (int i = 0; i < z; i++) a = (a << 8) | bytes[1 + i];
  if (a > 0xFFFFFFFFu) return 0;  // top bits beyond four bytes: no 32-bit zi
  uint32_t b = 0;
  for (int i = 0; i < v; i++) b = (b << 8) | bytes[1 + z + i];
  if (zi) *zi = static_cast<uint32_t>(a);
  if (variant) *variant = b;
  return length;
}

// ---- records -------------------------------------------------------------------------------

size_t ReadBinCdlLength(const uint8_t *bytes, uint32_t *length) {
  if (bytes[0] != 0) {
    *length = bytes[0];
    return 1;
  }
  *length = KVGetU32BE(bytes + 1);
  return 5;
}

namespace {
struct Record {
  uint32_t zi, variant;
  size_t keyLength;
  uint64_t description;  // offset of the description
  uint32_t length;       // of the description
  uint64_t end;          // offset after the record
};
}  // namespace

// Decodes the record at `offset`, checking that all of it lies in the body.
static bool ReadRecord(const BinCDL *s, uint64_t offset, Record *r) {
  if (offset >= s->bodyLength) return false;
  uint64_t room = s->bodyLength - offset;
  const uint8_t *p = s->body + offset;
  r->keyLength = GetZinVarFromKey(p, room, &r->zi, &r->variant);
  if (!r->keyLength || room - r->keyLength < 1) return false;
  room -= r->keyLength;
  p += r->keyLength;
  if (p[0] == 0 && room < 5) return false;
  size_t field = ReadBinCdlLength(p, &r->length);
  if (r->length > room - field) return false;
  r->description = offset + r->keyLength + field;
  r->end = r->description + r->length;
  return true;
}

int BinCdlSlot(uint32_t zi) {
  double product = zi * SLOT_MULTIPLIER;
  double fraction = product - static_cast<double>(static_cast<uint64_t>(product));
  return static_cast<int>(fraction * BINCDL_SLOTS);
}

// Fills the index from the body; false (index unusable) for a record that
// is cut off or has a bad key, a slot whose records are not together, or a
// slot whose records are not in increasing order (the search of a slot stops
// at the first larger key, so a record after it would never be found).
static std::atomic<uint64_t> gStamps{0};  // stores are also loaded off the main thread

static bool BuildBinCdlIndex(BinCDL *s) {
  s->stamp = ++gStamps;
  for (int i = 0; i < BINCDL_SLOTS; i++) s->index[i] = BINCDL_SLOT_EMPTY;
  s->largestZi = 0;
  s->smallestZi = 0xFFFFFFFFu;
  if (s->bodyLength >= BINCDL_BODY_LIMIT) return false;
  int previous = -1;
  Record before{};
  for (uint64_t offset = 0; offset < s->bodyLength;) {
    Record r;
    if (!ReadRecord(s, offset, &r)) return false;
    int slot = BinCdlSlot(r.zi);
    if (slot != previous) {
      if (s->index[slot] != BINCDL_SLOT_EMPTY) return false;
      s->index[slot] = offset;
      previous = slot;
    } else if (r.zi < before.zi || (r.zi == before.zi && r.variant <= before.variant)) {
      return false;
    }
    before = r;
    s->smallestZi = std::min(s->smallestZi, r.zi);
    s->largestZi = std::max(s->largestZi, r.zi);
    offset = r.end;
  }
  return true;
}

// The search on offsets.  Answers the key length when found (place at the
// record); else 0 with place at the insertion point, or -1 when there is none.
static size_t FindOffset(BinCDL *s, uint32_t zi, uint32_t variant, int64_t *place) {
  *place = -1;
  if (!KV_VALID(s) || !IsCdlZi(zi)) return 0;
  int slot = BinCdlSlot(zi);
  uint64_t offset = s->index[slot];
  if (offset == BINCDL_SLOT_EMPTY) {
    *place = static_cast<int64_t>(s->bodyLength);
    for (int j = slot + 1; j < BINCDL_SLOTS; j++) {
      if (s->index[j] != BINCDL_SLOT_EMPTY) {
        *place = static_cast<int64_t>(s->index[j]);
        break;
      }
    }
    return 0;
  }
  for (;;) {
    if (offset >= s->bodyLength) {
      *place = static_cast<int64_t>(s->bodyLength);
      return 0;
    }
    Record r;
    if (!ReadRecord(s, offset, &r)) return 0;
    if (r.zi == zi && r.variant == variant) {
      *place = static_cast<int64_t>(offset);
      return r.keyLength;
    }
    if (zi < r.zi || (zi == r.zi && variant < r.variant) ||
        (r.zi != zi && BinCdlSlot(r.zi) != slot)) {
      *place = static_cast<int64_t>(offset);
      return 0;
    }
    offset = r.end;
  }
}

size_t BinCdlFind(BinCDL *store, uint32_t zi, uint32_t variant, uint8_t **place,
                  int insertionWanted) {
  int64_t at;
  size_t keyLength = FindOffset(store, zi, variant, &at);
  if (place) *place = (at >= 0 && (keyLength || insertionWanted)) ? store->body + at : nullptr;
  return keyLength;
}

const uint8_t *BinCdlLookup(BinCDL *store, uint32_t zi, uint32_t variant, size_t *length) {
  if (length) *length = 0;
  int64_t at;
  Record r;
  if (!FindOffset(store, zi, variant, &at) || !ReadRecord(store, at, &r)) return nullptr;
  if (length) *length = r.length;
  return store->body + r.description;
}

namespace {
// BinCdlHas's answers for variant 0 of the BMP, for the store of one stamp:
// a character's bit in `known` once asked, in `present` when stored.
struct HasMemo {
  uint64_t stamp = 0;
  uint64_t known[0x10000 / 64] = {};
  uint64_t present[0x10000 / 64] = {};
};
HasMemo gHasMemo;
}  // namespace

int BinCdlHas(BinCDL *store, uint32_t zi, uint32_t variant) {
  if (!store) return 0;
  auto lookUp = [&] {
    size_t length = 0;
    return BinCdlLookup(store, zi, variant, &length) && length > 0 ? 1 : 0;
  };
  if (variant != 0 || zi >= 0x10000) return lookUp();
  HasMemo &m = gHasMemo;
  if (m.stamp != store->stamp) {
    memset(m.known, 0, sizeof m.known);
    m.stamp = store->stamp;
  }
  uint64_t bit = uint64_t{1} << (zi % 64);
  size_t word = zi / 64;
  if (!(m.known[word] & bit)) {
    if (lookUp())
      m.present[word] |= bit;
    else
      m.present[word] &= ~bit;
    m.known[word] |= bit;
  }
  return (m.present[word] & bit) ? 1 : 0;
}

KVStatus BinCdlFindZi(BinCDL *store, uint32_t zi, uint32_t *variant) {
  int64_t at;
  Record r;
  if (FindOffset(store, zi, 0, &at)) {
    if (variant) *variant = 0;
    return KV_OK;
  }
  if (at < 0 || !ReadRecord(store, at, &r) || r.zi != zi) return KV_ERR_PARAM;
  if (variant) *variant = r.variant;
  return KV_OK;
}

KVStatus BinCdlNextVariant(BinCDL *store, uint32_t zi, uint32_t *variant) {
  if (!variant) return KV_ERR_PARAM;
  int64_t at;
  Record r, next;
  if (!FindOffset(store, zi, *variant, &at) || !ReadRecord(store, at, &r)) return KV_ERR_PARAM;
  if (!ReadRecord(store, r.end, &next) || next.zi != zi) return KV_ERR_PARAM;
  *variant = next.variant;
  return KV_OK;
}

KVStatus BinCdlZiRange(BinCDL *store, uint32_t *smallest, uint32_t *largest) {
  if (!KV_VALID(store)) return KV_ERR_PARAM;
  if (smallest) *smallest = store->smallestZi;
  if (largest) *largest = store->largestZi;
  return KV_OK;
}

// ---- scrambling ------------------------------------------------------------------------------

static void ScrambleXor(uint8_t *body, size_t length) {
  for (size_t i = 0; i < length; i++) body[i] ^= kScrambleTable[i % SCRAMBLE_TABLE_SIZE];
}

static void ScrambleExchange(uint8_t *body, size_t length) {
  for (size_t p = SCRAMBLE_PERIOD; p < length; p += SCRAMBLE_PERIOD)
    std::swap(body[p], body[p - SCRAMBLE_DISTANCE]);
}

void ScrambleBinCdlBody(uint8_t *body, size_t length) {
  if (!body) return;
  ScrambleXor(body, length);
  ScrambleExchange(body, length);
}

void UnscrambleBinCdlBody(uint8_t *body, size_t length) {
  if (!body) return;
  ScrambleExchange(body, length);
  ScrambleXor(body, length);
}

// ---- stores ------------------------------------------------------------------------------------

// Reports a failed allocation, or (off the main thread, where no reporter
// may run) keeps its code in `*kept` for the main thread to report.
static void NoMemory(int code, int *kept) {
  if (kept) *kept = code;
  else SorryNoMemory(code);
}

static BinCDL *NewEmptyStore(int *keptNoMemory = nullptr) {
  BinCDL *s = MemNewRecord<BinCDL>();
  if (!s) {
    NoMemory(MEM_STORE, keptNoMemory);
    return nullptr;
  }
  s->index = static_cast<uint64_t *>(MemAlloc(BINCDL_SLOTS * sizeof(uint64_t)));
  if (!s->index) {
    NoMemory(MEM_INDEX, keptNoMemory);
    MemFreeRecord(s);
    return nullptr;
  }
  s->stamp = ++gStamps;
  return s;
}

void FreeBinCdl(BinCDL *store) {
  if (!KV_VALID(store)) return;
  MemFreeIfAny(store->index);
  if (store->capacity) MemFreeIfAny(store->body);
  MemFreeRecord(store);
}

BinCDL *NewBinCdl() {
  BinCDL *s = NewEmptyStore();
  if (!s) return nullptr;
  s->body = static_cast<uint8_t *>(MemAlloc(BINCDL_GROWTH_SPARE));
  if (!s->body) {
    SorryNoMemory(MEM_BODY);
    FreeBinCdl(s);
    return nullptr;
  }
  s->capacity = BINCDL_GROWTH_SPARE;
  BuildBinCdlIndex(s);
  return s;
}

BinCDL *LoadBinCdlBytes(uint8_t *body, size_t length) {
  if (!body && length) return nullptr;
  BinCDL *s = NewEmptyStore();
  if (!s) return nullptr;
  s->body = body;
  s->bodyLength = length;
  if (!BuildBinCdlIndex(s)) {
    FreeBinCdl(s);
    return nullptr;
  }
  return s;
}

static BinCDL *ReadBinCdlFile(FILE *file, int *keptNoMemory) {
  if (!file) return nullptr;
  rewind(file);
  uint8_t header[BINCDL_HEADER_SIZE];
  if (fread(header, 1, sizeof header, file) != sizeof header) return nullptr;
  if (memcmp(header, kBinCdlMagic, BINCDL_MAGIC_SIZE) != 0) return nullptr;
  uint32_t length = KVGetU32BE(header + BINCDL_LENGTH_AT) ^ BINCDL_LENGTH_MASK;
  // The length decides the allocation: a damaged header must not make us
  // allocate (or trust) more than the file holds.
  long fileLength = KVFileLength(file);
  if (fileLength < static_cast<long>(BINCDL_HEADER_SIZE) ||
      length > static_cast<uint64_t>(fileLength) - BINCDL_HEADER_SIZE)
    return nullptr;
  if (fseek(file, BINCDL_HEADER_SIZE, SEEK_SET) != 0) return nullptr;
  BinCDL *s = NewEmptyStore(keptNoMemory);
  if (!s) return nullptr;
  memcpy(s->header, header, sizeof header);
  s->capacity = std::max<uint64_t>(length, 1);
  s->body = static_cast<uint8_t *>(MemAlloc(s->capacity));
  if (!s->body) {
    NoMemory(MEM_BODY, keptNoMemory);
    s->capacity = 0;
    FreeBinCdl(s);
    return nullptr;
  }
  s->bodyLength = length;
  if (fread(s->body, 1, length, file) != length) {
    FreeBinCdl(s);
    return nullptr;
  }
  UnscrambleBinCdlBody(s->body, length);
  if (!BuildBinCdlIndex(s)) {
    FreeBinCdl(s);
    return nullptr;
  }
  return s;
}

BinCDL *LoadBinCdlFile(FILE *file) { return ReadBinCdlFile(file, nullptr); }

KVStatus WriteBinCdlFile(BinCDL *store, FILE *file) {
  if (!KV_VALID(store) || !file) return KV_ERR_PARAM;
  uint8_t *h = store->header;
  memcpy(h, kBinCdlMagic, BINCDL_MAGIC_SIZE);
  KVPutU32BE(h + BINCDL_LENGTH_AT, static_cast<uint32_t>(store->bodyLength) ^ BINCDL_LENGTH_MASK);
  for (size_t i = BINCDL_FILLER_AT; i < BINCDL_HEADER_SIZE; i++)
    h[i] = static_cast<uint8_t>(rand() & 0xFF);
  rewind(file);
  if (fwrite(h, 1, BINCDL_HEADER_SIZE, file) != BINCDL_HEADER_SIZE) return KV_ERR_WRITE;
  size_t length = store->bodyLength;
  ScrambleBinCdlBody(store->body, length);
  size_t written = length ? fwrite(store->body, 1, length, file) : 0;
  UnscrambleBinCdlBody(store->body, length);
  if (written != length || fflush(file) != 0) return KV_ERR_WRITE;
  return KV_OK;
}

KVStatus WriteBinCdlPath(BinCDL *store, const char *path) {
  if (!KV_VALID(store) || !path) return KV_ERR_PARAM;
  char temp[KV_PATH_MAX];
  FILE *file = KVOpenTempFile(path, temp);
  if (!file) return KV_ERR_CREATE;
  KVStatus status = WriteBinCdlFile(store, file);
  if (KVCloseTempFile(file, path) != KV_OK && status == KV_OK) status = KV_ERR_WRITE;
  if (status == KV_OK && KVRenameTempFile(temp, path) != KV_OK) status = KV_ERR_WRITE;
  if (status != KV_OK) KVRemoveTempFile(temp);
  return status;
}

// ---- the loaded store ----------------------------------------------------------------------------

// The load begun ahead, on a thread of its own.  Everything else about the
// store (and every reporter) stays on the main thread: the first use of the
// store there waits for the load and reports what went wrong in it.
namespace {
struct Ahead {
  std::thread thread;
  bool pending = false;
  FILE *file = nullptr;
  BinCDL *store = nullptr;  // written by the thread, read after the join
  int noMemory = 0;         // the allocation that failed in the thread, if any
  void (*onFailure)() = nullptr;
  ~Ahead() {
    if (thread.joinable()) thread.join();
  }
};
Ahead gAhead;

// Opens the file, reporting the first name when neither opens.
FILE *OpenBinCdlFile() {
  FILE *file = PathOpenFile(PATH_DICT, kBinCdlFileName, "rb", nullptr, 0);
  if (!file) file = PathOpenFile(PATH_DICT, kBinCdlOldFileName, "rb", nullptr, 0);
  if (!file) ReportError(kBinCdlFileName);
  return file;
}

void ReportDamaged(int noMemory) {
  if (noMemory) SorryNoMemory(noMemory);
  SorryDatabaseFileError("Can't load BinCDL");
}

// Waits for a load begun ahead and takes its store, or reports its failure.
void Settle() {
  if (!gAhead.pending) return;
  gAhead.pending = false;
  gAhead.thread.join();
  fclose(gAhead.file);
  gAhead.file = nullptr;
  gStore = gAhead.store;
  gAhead.store = nullptr;
  if (!gStore) {
    ReportDamaged(gAhead.noMemory);
    if (gAhead.onFailure) gAhead.onFailure();
  }
}
}  // namespace

BinCDL *BinCdlStore() {
  Settle();
  return gStore;
}

bool BinCdlLoadPending() { return gAhead.pending; }

void UnloadBinCdl() {
  Settle();
  FreeBinCdl(gStore);
  gStore = nullptr;
}

void BinCdlSetStore(BinCDL *store) {
  Settle();
  if (store != gStore) UnloadBinCdl();
  gStore = store;
}

KVStatus LoadBinCdl() {
  UnloadBinCdl();
  FILE *file = OpenBinCdlFile();
  if (!file) return KV_ERR_FNF;
  int noMemory = 0;
  gStore = ReadBinCdlFile(file, &noMemory);
  fclose(file);
  if (!gStore) {
    ReportDamaged(noMemory);
    return KV_ERR_READ;
  }
  return KV_OK;
}

KVStatus LoadBinCdlAhead(void (*onFailure)()) {
  UnloadBinCdl();
  FILE *file = OpenBinCdlFile();
  if (!file) {
    if (onFailure) onFailure();
    return KV_ERR_FNF;
  }
  gAhead.file = file;
  gAhead.store = nullptr;
  gAhead.noMemory = 0;
  gAhead.onFailure = onFailure;
  try {
    gAhead.thread = std::thread([] { gAhead.store = ReadBinCdlFile(gAhead.file, &gAhead.noMemory); });
  } catch (const std::system_error &) {
    // No thread to be had: the load is made here and now.
    gAhead.store = ReadBinCdlFile(file, &gAhead.noMemory);
    fclose(file);
    gAhead.file = nullptr;
    gStore = gAhead.store;
    gAhead.store = nullptr;
    if (gStore) return KV_OK;
    ReportDamaged(gAhead.noMemory);
    if (onFailure) onFailure();
    return KV_ERR_READ;
  }
  gAhead.pending = true;
  return KV_OK;
}

// ---- changes ------------------------------------------------------------------------------------

// Replaces `oldLength` body bytes at `offset` by `bytes`.  A body that is the
// caller's is copied first, so the caller's memory is never written.
static KVStatus SpliceBody(BinCDL *s, uint64_t offset, uint64_t oldLength, const uint8_t *bytes,
                           uint64_t newLength) {
  uint64_t newBody = s->bodyLength - oldLength + newLength;
  if (newBody >= BINCDL_BODY_LIMIT) return KV_ERR_PARAM;
  if (s->capacity == 0 || newBody > s->capacity) {
    uint64_t growth = newLength > oldLength ? newLength - oldLength : 0;
    uint64_t capacity = std::max(s->capacity, s->bodyLength) + growth + BINCDL_GROWTH_SPARE;
    uint8_t *body = static_cast<uint8_t *>(MemAlloc(capacity));
    if (!body) {
      SorryNoMemory(MEM_GROW);
      return KV_ERR_MEM_FULL;
    }
    if (s->bodyLength) memcpy(body, s->body, s->bodyLength);
    if (s->capacity) MemFree(s->body);
    s->body = body;
    s->capacity = capacity;
  }
  uint64_t rest = s->bodyLength - offset - oldLength;
  if (rest) memmove(s->body + offset + newLength, s->body + offset + oldLength, rest);
  if (newLength) memcpy(s->body + offset, bytes, newLength);
  s->bodyLength = newBody;
  return KV_OK;
}

// Swaps `newBytes` in at `offset` for the `oldBytes` there and rebuilds the
// index; when the index refuses the result, swaps the old bytes back so the
// store stays as it was.
static KVStatus ChangeRecord(BinCDL *s, uint64_t offset, const std::vector<uint8_t> &oldBytes,
                             const std::vector<uint8_t> &newBytes) {
  KVStatus status = SpliceBody(s, offset, oldBytes.size(), newBytes.data(), newBytes.size());
  if (status != KV_OK) return status;
  if (BuildBinCdlIndex(s)) return KV_OK;
  SpliceBody(s, offset, newBytes.size(), oldBytes.data(), oldBytes.size());
  BuildBinCdlIndex(s);
  return KV_ERR_PARAM;
}

KVStatus SaveBinCdlDescription(BinCDL *store, uint32_t zi, uint32_t variant,
                               const uint8_t *description, size_t length) {
  if (!KV_VALID(store) || !IsCdlZi(zi) || (!description && length) || length > 0xFFFFFFFFu)
    return KV_ERR_PARAM;
  uint8_t key[ZINVAR_KEY_MAX];
  size_t keyLength = MakeKeyFromZinVar(key, sizeof key, zi, variant);
  int64_t at;
  size_t found = FindOffset(store, zi, variant, &at);
  if (at < 0) {
    ReportErrorText("SaveBinCdlDescription: oldP == NULL");
    return KV_ERR_PARAM;
  }
  if (static_cast<uint64_t>(at) > store->bodyLength) {
    ReportErrorText("SaveBinCdlDescription: oldP");
    return KV_ERR_PARAM;
  }
  std::vector<uint8_t> oldBytes;
  Record r{};
  if (found) {
    if (!ReadRecord(store, at, &r)) {
      ReportErrorText("SaveBinCdlDescription: oldTotalLen");
      return KV_ERR_PARAM;
    }
    oldBytes.assign(store->body + at, store->body + r.end);
    keyLength = r.keyLength;  // a replaced record keeps its own key bytes
    memcpy(key, store->body + at, keyLength);
  }
  std::vector<uint8_t> record(key, key + keyLength);
  // One length byte for 1..255.  A zero byte announces the long field, so
  // an empty description must use the long field too.
  if (length >= 1 && length <= 255) {
    record.push_back(static_cast<uint8_t>(length));
  } else {
    uint8_t field[5] = {0};
    KVPutU32BE(field + 1, static_cast<uint32_t>(length));
    record.insert(record.end(), field, field + 5);
  }
  if (length) record.insert(record.end(), description, description + length);
  return ChangeRecord(store, at, oldBytes, record);
}

KVStatus BinCdlDelete(BinCDL *store, uint32_t zi, uint32_t variant) {
  int64_t at;
  Record r;
  if (!FindOffset(store, zi, variant, &at) || !ReadRecord(store, at, &r)) return KV_ERR_PARAM;
  std::vector<uint8_t> oldBytes(store->body + at, store->body + r.end);
  return ChangeRecord(store, at, oldBytes, {});
}

KVStatus SaveMiaomiaoToBinCdl(Miaomiao *description, BinCDL *store) {
  KV_CHECK_OR_RETURN(description, KV_ERR_PARAM);
  uint8_t buffer[BINCDL_PACK_MAX];
  size_t length = PackBinCdlDescription(description, buffer, sizeof buffer);
  if (!length) return KV_ERR_PARAM;
  return SaveBinCdlDescription(store, description->zi, description->variant, buffer, length);
}

KVStatus SaveMiaomiaoToLoadedBinCdl(Miaomiao *description) {
  BinCDL *store = BinCdlStore();
  if (!store) return KV_ERR_PARAM;
  return SaveMiaomiaoToBinCdl(description, store);
}

KVStatus SaveMiaomiaoToLoadedBinCdlAndClear(Miaomiao *description) {
  KVStatus status = SaveMiaomiaoToLoadedBinCdl(description);
  MiaomiaoClear(description);
  return status;
}

// ---- packing ----------------------------------------------------------------------------------

namespace {
struct Writer {
  uint8_t *buffer;
  size_t size, at;
  bool ok;
  void Put(uint8_t b) {
    if (at < size) buffer[at++] = b;
    else ok = false;
  }
  void Put16(uint16_t v) {
    Put(static_cast<uint8_t>(v >> 8));
    Put(static_cast<uint8_t>(v));
  }
  void Key(uint32_t zi, uint32_t variant) {
    uint8_t key[ZINVAR_KEY_MAX];
    size_t n = MakeKeyFromZinVar(key, sizeof key, zi, variant);
    for (size_t i = 0; i < n; i++) Put(key[i]);
  }
  void Float(uint8_t tag, float f) {
    uint32_t u;
    memcpy(&u, &f, sizeof u);
    Put(tag);
    Put16(static_cast<uint16_t>(u >> 16));
    Put16(static_cast<uint16_t>(u));
  }
};
}  // namespace

static int IndexIn(const uint8_t table[4], uint8_t value) {
  for (int i = 0; i < 4; i++)
    if (table[i] == value) return i;
  return -1;
}

static bool IsDefaultWeight(float w) { return w == 0.0f || w == 1.0f; }

static int NodePoints(const Noodle *n) {
  if (n->kind != NOODLE_STROKE) return 2;
  return std::min(StrokeTypePointCount(n->strokeType), NOODLE_MAX_POINTS);
}

static void PutPoints(Writer &w, const Noodle *n) {
  for (int i = 0; i < NodePoints(n); i++) {
    w.Put(n->points[i][0]);
    w.Put(n->points[i][1]);
  }
}

static void PutPath(Writer &w, const char *text) {
  w.Put(PATH_START);
  for (const char *p = text; *p; p++) w.Put(static_cast<uint8_t>(*p));
  w.Put(PATH_END);
}

size_t PackBinCdlDescription(Miaomiao *m, uint8_t *buffer, size_t size) {
  KV_CHECK_OR_RETURN(m, 0);
  if (!buffer) return 0;
  Writer w{buffer, size, 0, true};
  uint8_t flags = 0;
  w.Put(0);
  if (m->hasBox) {
    int x1 = IndexIn(kBoxLow, m->box[0]), y1 = IndexIn(kBoxLow, m->box[1]);
    int x2 = IndexIn(kBoxHigh, m->box[2]), y2 = IndexIn(kBoxHigh, m->box[3]);
    int compact = (x1 << 6) | (y1 << 4) | (x2 << 2) | y2;
    if (x1 >= 0 && y1 >= 0 && x2 >= 0 && y2 >= 0 && compact != 0) {
      flags |= DESC_BOX_COMPACT;
      w.Put(static_cast<uint8_t>(compact));
    } else {
      flags |= DESC_BOX_FULL;
      for (int i = 0; i < 4; i++) w.Put(m->box[i]);
    }
  }
  if (m->radicalCount && m->radical) {
    flags |= DESC_RADICAL;
    w.Put(m->radicalCount);
    for (int i = 0; i < m->radicalCount; i++) w.Put(m->radical[i]);
  }

  Noodle *first = m->nodeCount ? &m->first : nullptr;
  bool keyed = false;
  int nodes = 0, smallComponents = 0;
  for (Noodle *n = first; n; n = n->next) {
    nodes++;
    if (n->kind != NOODLE_STROKE) {
      if (n->compVariant != 0 || n->compZi > MAX_PLAIN_COMPONENT) keyed = true;
      else if (n->compZi <= MAX_COMPACT_COMPONENT) smallComponents++;
    }
    if (!IsDefaultWeight(n->hweight) || !IsDefaultWeight(n->sweight)) keyed = true;
  }

  if (!keyed && nodes == 2 && smallComponents == 2) {
    flags |= DESC_TWO_COMPONENTS;
    const Noodle *a = first, *b = first->next;
    w.Put16(static_cast<uint16_t>(a->compZi));
    w.Put16(static_cast<uint16_t>(b->compZi));
    const uint8_t values[8] = {a->points[0][0], a->points[0][1], a->points[1][0], a->points[1][1],
                               b->points[0][0], b->points[0][1], b->points[1][0], b->points[1][1]};
    uint8_t omit = 0;
    for (int i = 0; i < 8; i++) {
      uint8_t dflt = (i % 4) < 2 ? 0 : CDL_BOX;
      if (values[i] == dflt) omit |= 0x80 >> i;
    }
    w.Put(omit);
    for (int i = 0; i < 8; i++)
      if (!(omit & (0x80 >> i))) w.Put(values[i]);
  } else if (keyed) {
    flags |= DESC_KEYED;
    for (Noodle *n = first; n; n = n->next) {
      if (n->kind == NOODLE_STROKE) {
        bool path = n->strokeType == STYPE_PATH && n->pathData;
        uint32_t v = n->strokeType;
        if (!path) v += (n->head & 0xF) * 256u + (n->tail & 7) * 4096u;
        w.Key(0, v);
        if (path) PutPath(w, n->pathData);
      } else {
        w.Key(n->compZi, n->compVariant);
      }
      if (!IsDefaultWeight(n->hweight)) w.Float(WEIGHT_H, n->hweight);
      if (!IsDefaultWeight(n->sweight)) w.Float(WEIGHT_S, n->sweight);
      PutPoints(w, n);
    }
  } else {
    for (Noodle *n = first; n; n = n->next) {
      if (n->kind == NOODLE_STROKE) {
        w.Put16(static_cast<uint16_t>(CODE_STROKE_BASE + n->strokeType));
        if (n->strokeType == STYPE_PATH && n->pathData) PutPath(w, n->pathData);
        else if (n->head || n->tail)
          w.Put(static_cast<uint8_t>(HEAD_TAIL_BASE + (n->tail & 7) * 16 + (n->head & 0xF)));
      } else if (n->compZi > 0xFFFF) {
        uint32_t c = n->compZi - 0x10000;
        w.Put16(static_cast<uint16_t>(CODE_HIGH_FIRST + (c >> 10)));
        w.Put16(static_cast<uint16_t>(CODE_LOW_FIRST + (c & 0x3FF)));
      } else {
        w.Put16(static_cast<uint16_t>(n->compZi));
      }
      PutPoints(w, n);
    }
  }
  if (!w.ok) return 0;
  buffer[0] = flags;
  return w.at;
}

// ---- unpacking --------------------------------------------------------------------------------

namespace {
struct Reader {
  const uint8_t *bytes;
  size_t length, at;
  size_t Left() const { return length - at; }
  bool Has(size_t n) const { return Left() >= n; }
  uint16_t Get16() {
    uint16_t v = KVGetU16BE(bytes + at);
    at += 2;
    return v;
  }
  void SkipMarkers() {
    while (at < length && bytes[at] > SKIP_ABOVE) at++;
  }
};
}  // namespace

// Reads 0xDA text 0x81 at the reader; false when the terminator is missing.
static KVStatus ReadPath(Reader &r, Noodle *n) {
  size_t start = r.at + 1, end = start;
  while (end < r.length && r.bytes[end] != PATH_END) end++;
  if (end >= r.length) return KV_ERR_PARAM;
  char *text = static_cast<char *>(MemAlloc(end - start + 1));
  if (!text) return KV_ERR_MEM_FULL;
  for (size_t i = start; i < end; i++) text[i - start] = static_cast<char>(r.bytes[i] % 128);
  n->pathData = text;
  r.at = end + 1;
  return KV_OK;
}

static KVStatus ReadPoints(Reader &r, Noodle *n) {
  int count = NodePoints(n);
  if (!r.Has(2u * count)) return KV_ERR_PARAM;
  n->pointCount = count;
  for (int i = 0; i < count; i++) {
    n->points[i][0] = r.bytes[r.at++];
    n->points[i][1] = r.bytes[r.at++];
  }
  return KV_OK;
}

static KVStatus UnpackPlain(Reader &r, Miaomiao *m) {
  while (r.Left() >= 4) {
    uint16_t code = r.Get16();
    Noodle *n = MiaomiaoAddNoodle(m);
    if (!n) return KV_ERR_MEM_FULL;
    if (code > CODE_STROKE_BASE && code <= CODE_STROKE_BASE + STROKE_TYPE_COUNT) {
      n->kind = NOODLE_STROKE;
      n->strokeType = code - CODE_STROKE_BASE;
      if (n->strokeType == STYPE_PATH && r.at < r.length && r.bytes[r.at] == PATH_START) {
        KVStatus s = ReadPath(r, n);
        if (s != KV_OK) return s;
      } else if (r.at < r.length && r.bytes[r.at] > SKIP_ABOVE) {
        uint8_t b = r.bytes[r.at++];
        n->head = b & 0xF;
        n->tail = (b >> 4) & 7;
      }
    } else if (code >= CODE_HIGH_FIRST && code <= CODE_HIGH_LAST) {
      if (!r.Has(2)) return KV_ERR_PARAM;
      uint16_t low = r.Get16();
      if (low < CODE_LOW_FIRST || low > CODE_LOW_LAST) return KV_ERR_PARAM;
      n->kind = NOODLE_COMPONENT;
      n->compZi = 0x10000 + ((code - CODE_HIGH_FIRST) << 10) + (low - CODE_LOW_FIRST);
    } else {
      n->kind = NOODLE_COMPONENT;
      n->compZi = code;
    }
    r.SkipMarkers();
    KVStatus s = ReadPoints(r, n);
    if (s != KV_OK) return s;
  }
  return r.at == r.length ? KV_OK : KV_ERR_PARAM;
}

static KVStatus UnpackKeyed(Reader &r, Miaomiao *m) {
  while (r.at < r.length) {
    uint32_t zi, variant;
    size_t k = GetZinVarFromKey(r.bytes + r.at, r.Left(), &zi, &variant);
    if (!k) return KV_ERR_PARAM;
    r.at += k;
    Noodle *n = MiaomiaoAddNoodle(m);
    if (!n) return KV_ERR_MEM_FULL;
    if (zi) {
      n->kind = NOODLE_COMPONENT;
      n->compZi = zi;
      n->compVariant = variant;
    } else {
      n->kind = NOODLE_STROKE;
      n->strokeType = variant & 0xFF;
      if (!StrokeTypeValid(n->strokeType)) return KV_ERR_PARAM;
      n->head = (variant >> 8) & 0xF;
      n->tail = (variant >> 12) & 7;
      if (n->strokeType == STYPE_PATH && r.at < r.length && r.bytes[r.at] == PATH_START) {
        n->head = n->tail = 0;
        KVStatus s = ReadPath(r, n);
        if (s != KV_OK) return s;
      }
    }
    while (r.at < r.length && (r.bytes[r.at] == WEIGHT_H || r.bytes[r.at] == WEIGHT_S)) {
      if (!r.Has(5)) return KV_ERR_PARAM;
      uint8_t tag = r.bytes[r.at];
      uint32_t u = KVGetU32BE(r.bytes + r.at + 1);
      float f;
      memcpy(&f, &u, sizeof f);
      (tag == WEIGHT_H ? n->hweight : n->sweight) = f;
      r.at += 5;
    }
    r.SkipMarkers();
    KVStatus s = ReadPoints(r, n);
    if (s != KV_OK) return s;
  }
  return KV_OK;
}

static KVStatus UnpackTwoComponents(Reader &r, Miaomiao *m) {
  constexpr size_t MIN_BYTES = 5;  // two zi and the omission byte
  if (!r.Has(MIN_BYTES)) return KV_ERR_PARAM;
  uint16_t zi[2] = {r.Get16(), r.Get16()};
  uint8_t omit = r.bytes[r.at++];
  uint8_t values[8];
  for (int i = 0; i < 8; i++) {
    if (omit & (0x80 >> i)) {
      values[i] = (i % 4) < 2 ? 0 : CDL_BOX;
    } else {
      if (!r.Has(1)) return KV_ERR_PARAM;
      values[i] = r.bytes[r.at++];
    }
  }
  for (int c = 0; c < 2; c++) {
    Noodle *n = MiaomiaoAddNoodle(m);
    if (!n) return KV_ERR_MEM_FULL;
    n->kind = NOODLE_COMPONENT;
    n->compZi = zi[c];
    n->pointCount = 2;
    n->points[0][0] = values[c * 4];
    n->points[0][1] = values[c * 4 + 1];
    n->points[1][0] = values[c * 4 + 2];
    n->points[1][1] = values[c * 4 + 3];
  }
  return KV_OK;
}

KVStatus UnpackBinCdlDescription(const uint8_t *bytes, size_t length, Miaomiao *m) {
  KV_CHECK_OR_RETURN(m, KV_ERR_PARAM);
  if (!bytes || length < 1) return KV_ERR_PARAM;
  Reader r{bytes, length, 1};
  uint8_t flags = bytes[0];
  if (flags & (DESC_BOX_COMPACT | DESC_BOX_FULL)) {
    m->hasBox = 1;
    if (flags & DESC_BOX_COMPACT) {
      if (!r.Has(1)) return KV_ERR_PARAM;
      uint8_t b = bytes[r.at++];
      m->box[0] = kBoxLow[b >> 6];
      m->box[1] = kBoxLow[(b >> 4) & 3];
      m->box[2] = kBoxHigh[(b >> 2) & 3];
      m->box[3] = kBoxHigh[b & 3];
    } else {
      if (!r.Has(4)) return KV_ERR_PARAM;
      memcpy(m->box, bytes + r.at, 4);
      r.at += 4;
    }
  }
  if (flags & DESC_RADICAL) {
    if (!r.Has(1)) return KV_ERR_PARAM;
    uint8_t count = bytes[r.at++];
    if (!r.Has(count)) return KV_ERR_PARAM;
    if (count) {
      m->radical = static_cast<uint8_t *>(MemAlloc(count));
      if (!m->radical) return KV_ERR_MEM_FULL;
      memcpy(m->radical, bytes + r.at, count);
      m->radicalCount = count;
      r.at += count;
    }
  }
  if (flags & DESC_TWO_COMPONENTS) return UnpackTwoComponents(r, m);
  if (flags & DESC_KEYED) return UnpackKeyed(r, m);
  return UnpackPlain(r, m);
}

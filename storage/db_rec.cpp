// SPDX-License-Identifier: GPL-3.0-or-later
// Dictionary record codec.
//
// Record (at a byte offset of a data file; all numbers big-endian):
//
//   part          size      content
//   ------------  --------  ------------------------------------------------------
//   length        2 or 6    L = bytes after the prefix.  A signed 16-bit number
//                           when L lies in -32767..32767 and is not 0; else two
//                           zero bytes and a signed 32-bit number.  A negative
//                           L is a free block of the record heap (tree_heap).
//   flag byte     1         0x40 always; 0x01 valid entry; 0x02 coded body;
//                           0x04 five time bytes follow; 0x08 (with 0x01)
//                           coding phase; 0x10 set with 0x04 on save
//   time          5         only with 0x04: 40 bits, most significant first:
//                           year 14, month 4, day 5, hour 5, minute 6, second 6
//   body          n         n = L - 1, or L - 6 with 0x04
//
// Records with L >= 30001 are never read.  A plain body is UTF-8 text that
// ends at its first zero byte or after n bytes (written zero-padded to n).
//
// Coded body: a bit stream of 8n bits.
//   - Text: each byte below 0x80 as its prefix code; a UTF-8 character as the
//     code of its lead byte followed by the low 6 bits of each continuation
//     byte, most significant first; then the code of byte 0 as the end mark
//     and 0 bits up to the end (the end mark may be cut short by the end).
//   - Phase p = 1 when the flag byte has 0x01 or 0x08, else 0.
//   - Bit i goes into stream byte i / 8 under the mask that mask row
//     (n + p) mod 8 gives for position i mod 8.
//   - Stream byte j is XORed with whitening entry (n + 8p - j) mod 64.
//   - When n > 8 the first 9 whitened bytes are written as the product of the
//     write matrix and those 9 bytes (row by row, sums mod 256); the reader
//     multiplies by the read matrix, then removes the whitening.
// The tables live in db_rec_tables.cpp (tools/kvrectables.cpp makes them).
#include "storage/db_rec.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/ch_fileutil.h"
#include "core/ch_utf8.h"
#include "storage/db_rec_tables.h"

namespace {

constexpr int kLongLengthBytes = 6;
constexpr int kStampBytes = 5;
constexpr int kMaxCodeBits = 64;  // the generated code is far shorter (17)
constexpr int kContinuationBits = 6;

// ---- the prefix code ----------------------------------------------------------------

struct Code {
  uint64_t bits;  // most significant of `length` bits first
  int length;
};

struct CodeBook {
  Code code[256];
  bool ok;
};

const CodeBook &Codes() {
  static const CodeBook book = [] {
    CodeBook b{};
    b.ok = true;
    for (int v = 0; v < 256; v++) {
      int node = DB_REC_LEAF_BASE + v;
      uint64_t bits = 0;
      int length = 0;
      while (node != DB_REC_ROOT && length < kMaxCodeBits) {
        int parent = kDbRecEncode[node];
        if (parent > DB_REC_ROOT) break;
        if (kDbRecDecode1[parent] == node) bits |= uint64_t{1} << length;
        length++;
        node = parent;
      }
      if (node != DB_REC_ROOT) b.ok = false;
      b.code[v] = {bits, length};
    }
    return b;
  }();
  return book;
}

int Phase(uint8_t flag) { return (flag & (DB_REC_VALID | DB_REC_PHASE)) ? 1 : 0; }

const uint8_t *MaskRow(size_t n, uint8_t flag) {
  return kDbRecMask + ((n + Phase(flag)) % 8) * 8;
}

unsigned WhitenStart(size_t n, uint8_t flag) {
  return static_cast<unsigned>((n + 8 * Phase(flag)) % 64);
}

void Mix(const uint8_t *matrix, uint8_t *bytes) {
  uint8_t out[DB_REC_MIX];
  for (int r = 0; r < DB_REC_MIX; r++) {
    unsigned sum = 0;
    for (int c = 0; c < DB_REC_MIX; c++) sum += matrix[r * DB_REC_MIX + c] * unsigned{bytes[c]};
    out[r] = static_cast<uint8_t>(sum);
  }
  memcpy(bytes, out, DB_REC_MIX);
}

// True for a complete, well-formed UTF-8 sequence of exactly `length` bytes.
bool StrictSequence(const uint8_t *seq, int length) {
  char tmp[UTF8_MAX_BYTES + 1] = {};
  memcpy(tmp, seq, static_cast<size_t>(length));
  int used = 0;
  return Utf8Decode(tmp, &used) != UTF8_BAD && used == length;
}

// ---- writing the stream --------------------------------------------------------------

struct BitSink {
  uint8_t *body;
  size_t bitCount;  // 8n
  size_t bit;
  const uint8_t *row;

  bool Put(int value) {
    if (bit >= bitCount) return false;
    if (value) body[bit / 8] |= row[bit % 8];
    bit++;
    return true;
  }
  bool PutBits(uint64_t bits, int length) {
    for (int k = length - 1; k >= 0; k--)
      if (!Put(static_cast<int>((bits >> k) & 1))) return false;
    return true;
  }
};

// Codes the text into body (n bytes, zeroed by the caller), whitens and mixes.
KVStatus EncodeBody(const uint8_t *text, size_t count, uint8_t *body, size_t n, uint8_t flag) {
  const CodeBook &book = Codes();
  if (!book.ok) return KV_ERROR;
  BitSink sink{body, n * 8, 0, MaskRow(n, flag)};
  for (size_t i = 0; i < count && text[i] != 0;) {
    uint8_t lead = text[i];
    if (lead < 0x80) {
      if (!sink.PutBits(book.code[lead].bits, book.code[lead].length)) return KV_ERR_EOF;
      i++;
      continue;
    }
    int length = Utf8LenFromLead(lead);
    if (i + static_cast<size_t>(length) > count || !StrictSequence(text + i, length))
      return KV_ERR_BMP_UTF8;
    if (!sink.PutBits(book.code[lead].bits, book.code[lead].length)) return KV_ERR_EOF;
    for (int k = 1; k < length; k++)
      if (!sink.PutBits(text[i + k] & 0x3f, kContinuationBits)) return KV_ERR_EOF;
    i += static_cast<size_t>(length);
  }
  // A cut end mark is fine: the reader stops at the end of the bits.
  sink.PutBits(book.code[0].bits, book.code[0].length);

  unsigned counter = WhitenStart(n, flag);
  for (size_t j = 0; j < n; j++) body[j] ^= kDbRecWhiten[counter-- & 63];
  if (n > DB_REC_MIX - 1) Mix(kDbRecWriteMatrix, body);
  return KV_OK;
}

// ---- reading targets ------------------------------------------------------------------

KVStatus Emit(DbRecTarget *target, const uint8_t *bytes, int count) {
  for (int k = 0; k < count; k++) {
    if (target->put) {
      if (target->put(target->sink, bytes[k]) != KV_OK) return KV_ERR_DISK_FULL;
      continue;
    }
    if (target->stop >= 0 && bytes[k] == target->stop) return KV_ERR_EOL;
    if (target->used + 1 >= target->capacity) {
      target->used = Utf8TruncateAtChar(target->buffer, target->used);
      return KV_ERR_EOB;
    }
    target->buffer[target->used++] = static_cast<char>(bytes[k]);
    target->buffer[target->used] = 0;
  }
  return KV_OK;
}

// Emit for the common case of bytes that fit a buffer target and hold no
// stop byte; anything else goes through Emit.
inline KVStatus EmitQuick(DbRecTarget *target, const uint8_t *bytes, int count) {
  if (target->put || target->used + static_cast<size_t>(count) >= target->capacity) return Emit(target, bytes, count);
  char *out = target->buffer + target->used;
  for (int k = 0; k < count; k++) {
    if (bytes[k] == target->stop) return Emit(target, bytes, count);
    out[k] = static_cast<char>(bytes[k]);
  }
  target->used += static_cast<size_t>(count);
  target->buffer[target->used] = 0;
  return KV_OK;
}

// StrictSequence for a sequence whose continuation bytes are 10xxxxxx by
// construction and whose length Utf8LenFromLead gave: only the lead and the
// second byte can make it bad (overlong, surrogate, beyond U+10FFFF).
inline bool ReadSequenceIsStrict(const uint8_t *seq, int length) {
  uint8_t lead = seq[0];
  switch (length) {
    case 2: return true;  // C2..DF
    case 3: return lead == 0xE0 ? seq[1] >= 0xA0 : lead == 0xED ? seq[1] <= 0x9F : true;
    case 4:
      if (lead > 0xF4) return false;
      return lead == 0xF0 ? seq[1] >= 0x90 : lead == 0xF4 ? seq[1] <= 0x8F : true;
    default: return false;  // a byte that never leads
  }
}

// ---- reading the stream ----------------------------------------------------------------

struct BitSource {
  const uint8_t *body;  // unmixed; whitening still on
  size_t have;          // bytes that the file gave
  size_t bitCount;      // 8n
  size_t bit;
  const uint8_t *row;
  unsigned start;       // whitening counter of byte 0
  uint8_t byte;         // current plain stream byte

  // 1 or 0; -1 at the end of the stream; -2 when the file ended first.
  int Get() {
    if (bit >= bitCount) return -1;
    size_t j = bit / 8;
    if (bit % 8 == 0) {
      if (j >= have) return -2;
      byte = body[j] ^ kDbRecWhiten[(start - j) & 63];
    }
    int value = (byte & row[bit % 8]) != 0;
    bit++;
    return value;
  }
};

// The table-driven reader below gives exactly what this bit-by-bit reader
// gives (text, status and where it stops); the tests compare the two.
KVStatus DecodeBodyBitwise(DbRecTarget *target, std::vector<uint8_t> &body, size_t have, size_t n,
                    uint8_t flag) {
  if (n > DB_REC_MIX - 1) {
    if (have < DB_REC_MIX) return KV_ERR_READ;
    Mix(kDbRecReadMatrix, body.data());
  }
  BitSource src{body.data(), have, n * 8, 0, MaskRow(n, flag), WhitenStart(n, flag), 0};
  int node = DB_REC_ROOT;
  for (;;) {
    int value = src.Get();
    if (value == -1) return KV_OK;
    if (value == -2) return KV_ERR_READ;
    node = value ? kDbRecDecode1[node] : kDbRecDecode0[node];
    if (node < 0 || node >= DB_REC_LEAF_BASE + 256 || node == DB_REC_ROOT + 1) return KV_ERR_READ;
    if (node < DB_REC_LEAF_BASE) continue;

    uint8_t seq[UTF8_MAX_BYTES] = {static_cast<uint8_t>(node - DB_REC_LEAF_BASE)};
    node = DB_REC_ROOT;
    if (seq[0] == 0) return KV_OK;  // end mark
    int length = seq[0] < 0x80 ? 1 : Utf8LenFromLead(seq[0]);
    for (int k = 1; k < length; k++) {
      int six = 0;
      for (int b = 0; b < kContinuationBits; b++) {
        value = src.Get();
        if (value == -1) return KV_OK;  // the stream ends inside a character
        if (value == -2) return KV_ERR_READ;
        six = six << 1 | value;
      }
      seq[k] = static_cast<uint8_t>(0x80 | six);
    }
    if (seq[0] >= 0x80 && !StrictSequence(seq, length)) return KV_ERR_BMP_UTF8;
    KVStatus st = Emit(target, seq, length);
    if (st != KV_OK) return st;
  }
}

bool bitwiseReader = false;

// ---- the fast reader -----------------------------------------------------------------
//
// The stream is first laid out plainly (whitening removed, each byte's bits
// put in stream order, most significant first); then codes are looked up
// kLookBits bits at a time from the root.  Near the end of the stream, and
// for the rare codes longer than kLookBits, the reader goes bit by bit as the
// reference does, so ends and damage are met at the same bit.

constexpr int kLookBits = 11;

// For each kLookBits-bit value read from the root: the leaf reached and the
// bits used; or the internal node reached after all kLookBits bits; or the
// step (1..kLookBits) at which the walk met an invalid node.
struct LookEntry {
  int16_t node;    // leaf (>= DB_REC_LEAF_BASE) or internal node; -1: invalid
  uint8_t bits;    // bits used
};

bool InvalidNode(int node) {
  return node < 0 || node >= DB_REC_LEAF_BASE + 256 || node == DB_REC_ROOT + 1;
}

const LookEntry *LookTable() {
  static const std::vector<LookEntry> table = [] {
    std::vector<LookEntry> t(size_t{1} << kLookBits);
    for (unsigned v = 0; v < t.size(); v++) {
      int node = DB_REC_ROOT;
      LookEntry e{0, 0};
      for (int k = 0; k < kLookBits; k++) {
        int bit = (v >> (kLookBits - 1 - k)) & 1;
        node = bit ? kDbRecDecode1[node] : kDbRecDecode0[node];
        e.bits = static_cast<uint8_t>(k + 1);
        if (InvalidNode(node)) {
          node = -1;
          break;
        }
        if (node >= DB_REC_LEAF_BASE) break;
      }
      e.node = static_cast<int16_t>(node);
      t[v] = e;
    }
    return t;
  }();
  return table.data();
}

// Per mask row: a stream byte (whitening removed) to its bits in stream
// order, the first bit as the most significant.
const uint8_t *Unmask(const uint8_t *row) {
  static const std::vector<uint8_t> tables = [] {
    std::vector<uint8_t> t(8 * 256);
    for (int r = 0; r < 8; r++)
      for (int b = 0; b < 256; b++) {
        uint8_t out = 0;
        for (int k = 0; k < 8; k++)
          if (b & kDbRecMask[r * 8 + k]) out |= static_cast<uint8_t>(0x80 >> k);
        t[static_cast<size_t>(r * 256 + b)] = out;
      }
    return t;
  }();
  return tables.data() + (row - kDbRecMask) / 8 * 256;
}

struct PlainBits {
  const uint8_t *bytes;  // padded with zero bytes past `usable`
  size_t available;      // bits that can be read
  size_t bitCount;       // 8n
  bool fileShort;        // past `available` the file ended, not the stream
  size_t bit = 0;

  // As BitSource::Get.
  int Get() {
    if (bit >= available) return fileShort && bit < bitCount ? -2 : -1;
    int value = (bytes[bit / 8] >> (7 - bit % 8)) & 1;
    bit++;
    return value;
  }
  // The next `count` (at most 25) bits without using them; the caller knows
  // they are available.
  unsigned Peek(int count) const {
    const uint8_t *p = bytes + bit / 8;
    uint32_t word = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    return (word << (bit % 8)) >> (32 - count);
  }
};

KVStatus DecodeBody(DbRecTarget *target, std::vector<uint8_t> &body, size_t have, size_t n,
                    uint8_t flag) {
  if (n > DB_REC_MIX - 1) {
    if (have < DB_REC_MIX) return KV_ERR_READ;
    Mix(kDbRecReadMatrix, body.data());
  }
  size_t usable = have < n ? have : n;
  const uint8_t *unmask = Unmask(MaskRow(n, flag));
  unsigned start = WhitenStart(n, flag);
  static thread_local std::vector<uint8_t> plain;
  plain.assign(usable + 4, 0);
  // Laid out only as far as the reading has come, a little ahead (one
  // character takes at most 5 bytes of the stream): a line read stops long
  // before the end of a long record.
  size_t ready = 0;
  auto layOut = [&](size_t upTo) {
    if (upTo > usable) upTo = usable;
    for (; ready < upTo; ready++) plain[ready] = unmask[body[ready] ^ kDbRecWhiten[(start - ready) & 63]];
  };
  PlainBits src{plain.data(), usable * 8, n * 8, have < n};
  const LookEntry *look = LookTable();

  for (;;) {
    if (ready < usable && ready < src.bit / 8 + 16) layOut(src.bit / 8 + 128);
    int node = DB_REC_ROOT;
    if (src.bit + kLookBits <= src.available) {
      const LookEntry &e = look[src.Peek(kLookBits)];
      if (e.node < 0) return KV_ERR_READ;
      src.bit += e.bits;
      node = e.node;
    }
    while (node < DB_REC_LEAF_BASE) {
      int value = src.Get();
      if (value == -1) return KV_OK;
      if (value == -2) return KV_ERR_READ;
      node = value ? kDbRecDecode1[node] : kDbRecDecode0[node];
      if (InvalidNode(node)) return KV_ERR_READ;
    }

    uint8_t seq[UTF8_MAX_BYTES];
    seq[0] = static_cast<uint8_t>(node - DB_REC_LEAF_BASE);
    if (seq[0] == 0) return KV_OK;  // end mark
    if (seq[0] < 0x80) {
      KVStatus st = EmitQuick(target, seq, 1);
      if (st != KV_OK) return st;
      continue;
    }
    int length = Utf8LenFromLead(seq[0]);
    int need = (length - 1) * kContinuationBits;
    if (length > 1 && src.bit + static_cast<size_t>(need) <= src.available) {
      unsigned bits = src.Peek(need);
      src.bit += static_cast<size_t>(need);
      for (int k = 1; k < length; k++)
        seq[k] = static_cast<uint8_t>(0x80 | ((bits >> ((length - 1 - k) * kContinuationBits)) & 0x3f));
    } else {
      for (int k = 1; k < length; k++) {
        int six = 0;
        for (int b = 0; b < kContinuationBits; b++) {
          int value = src.Get();
          if (value == -1) return KV_OK;  // the stream ends inside a character
          if (value == -2) return KV_ERR_READ;
          six = six << 1 | value;
        }
        seq[k] = static_cast<uint8_t>(0x80 | six);
      }
    }
    if (!ReadSequenceIsStrict(seq, length)) return KV_ERR_BMP_UTF8;
    KVStatus st = EmitQuick(target, seq, length);
    if (st != KV_OK) return st;
  }
}

KVStatus ReadPlainBody(DbRecTarget *target, const std::vector<uint8_t> &body, size_t have,
                       size_t n) {
  for (size_t j = 0; j < n; j++) {
    if (j >= have) return KV_ERR_READ;
    if (body[j] == 0) return KV_OK;
    KVStatus st = Emit(target, &body[j], 1);
    if (st != KV_OK) return st;
  }
  return KV_OK;
}

bool SeekTo(FILE *file, long offset) { return fseek(file, offset, SEEK_SET) == 0; }

}  // namespace

// ---- targets -----------------------------------------------------------------------------

void DbRecTargetBuffer(DbRecTarget *target, char *buffer, size_t capacity, int stop) {
  *target = DbRecTarget{nullptr, nullptr, buffer, capacity, 0, stop, KV_MAGIC};
  if (buffer && capacity) buffer[0] = 0;
}

void DbRecTargetSink(DbRecTarget *target, DbRecPut put, void *sink) {
  *target = DbRecTarget{put, sink, nullptr, 0, 0, -1, KV_MAGIC};
}

// ---- self-test ---------------------------------------------------------------------------

KVStatus DbRecSelfTest() {
  for (const DbRecTableDesc &d : kDbRecTables) {
    if (Crc16Update(static_cast<const uint8_t *>(d.data), d.length, 0) != d.crc) return KV_NOT_OK;
  }
  return Codes().ok ? KV_OK : KV_NOT_OK;
}

// ---- prefixes and flags ------------------------------------------------------------------

KVStatus DbRecWriteLength(FILE *file, long length) {
  if (length == 0) return KV_ERR_PARAM;
  uint8_t b[kLongLengthBytes] = {};
  size_t count;
  if (length >= -32767 && length <= 32767) {
    uint16_t v = static_cast<uint16_t>(length);
    b[0] = static_cast<uint8_t>(v >> 8);
    b[1] = static_cast<uint8_t>(v);
    count = 2;
  } else {
    uint32_t v = static_cast<uint32_t>(length);
    b[2] = static_cast<uint8_t>(v >> 24);
    b[3] = static_cast<uint8_t>(v >> 16);
    b[4] = static_cast<uint8_t>(v >> 8);
    b[5] = static_cast<uint8_t>(v);
    count = kLongLengthBytes;
  }
  return fwrite(b, 1, count, file) == count ? KV_OK : KV_ERR_WRITE;
}

namespace {

// Where a record's bytes come from: a stream, or a span of memory (a data
// file mapped read-only).  Either way the record is parsed by the code
// below.  A span is never read past its size: what lies beyond reads as the
// end of the file does.
struct ByteSource {
  FILE *file = nullptr;
  const uint8_t *data = nullptr;
  size_t size = 0;
  size_t at = 0;

  bool Seek(long offset) {
    if (file) return SeekTo(file, offset);
    if (offset < 0) return false;
    at = static_cast<size_t>(offset);  // as fseek, a place past the end is no error
    return true;
  }
  size_t Read(uint8_t *out, size_t n) {
    if (file) return fread(out, 1, n, file);
    size_t left = at < size ? size - at : 0;
    if (n > left) n = left;
    if (n) memcpy(out, data + at, n);
    at += n;
    return n;
  }
};

KVStatus ReadLength(ByteSource &src, long *length) {
  uint8_t b[4];
  if (src.Read(b, 2) != 2) return KV_ERR_READ;
  int16_t shortLength = static_cast<int16_t>(b[0] << 8 | b[1]);
  if (shortLength != 0) {
    *length = shortLength;
    return KV_OK;
  }
  if (src.Read(b, 4) != 4) return KV_ERR_READ;
  *length = static_cast<int32_t>(uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 |
                                 uint32_t{b[2]} << 8 | b[3]);
  return KV_OK;
}

KVStatus ReadFlags(ByteSource &src, uint8_t *flags, int *count) {
  uint8_t local[DB_REC_FLAG_BYTES] = {};
  if (src.Read(local, 1) != 1) return KV_ERR_EOF;
  if (!(local[0] & DB_REC_MARK)) return KV_NOT_OK;
  int n = 1;
  if (local[0] & DB_REC_STAMP) {
    if (src.Read(local + 1, kStampBytes) != kStampBytes) return KV_ERR_READ;
    n += kStampBytes;
  }
  if (flags) memcpy(flags, local, static_cast<size_t>(n));
  if (count) *count = n;
  return KV_OK;
}

}  // namespace

KVStatus DbRecReadLength(FILE *file, long *length) {
  ByteSource src{file};
  return ReadLength(src, length);
}

KVStatus DbRecReadFlags(FILE *file, long offset, uint8_t *flags, int *count) {
  if (offset != -1 && !SeekTo(file, offset)) return KV_ERR_SEEK;
  ByteSource src{file};
  return ReadFlags(src, flags, count);
}

KVStatus DbRecSkipFlags(FILE *file) { return DbRecReadFlags(file, -1, nullptr, nullptr); }

KVStatus DbRecRewriteFlags(FILE *file, long offset, const uint8_t *flags) {
  if (!file || !flags) return KV_ERR_PARAM;
  if (offset != 0 && !SeekTo(file, offset)) return KV_ERR_SEEK;
  long length;
  if (DbRecReadLength(file, &length) != KV_OK || length < 0 || length > DB_REC_MAX_LENGTH)
    return KV_ERR_READ;
  long flagAt = ftell(file);
  int old = fgetc(file);
  if (old == EOF || flagAt < 0) return KV_ERR_READ;
  // The body must stay readable: its start (0x04), its form (0x02) and, when
  // coded, its phase (0x01 or 0x08) are fixed by the bytes already written.
  if (((old ^ flags[0]) & (DB_REC_STAMP | DB_REC_CODED)) ||
      ((old & DB_REC_CODED) && Phase(static_cast<uint8_t>(old)) != Phase(flags[0])))
    return KV_ERR_PARAM;
  size_t count = (flags[0] & DB_REC_STAMP) ? DB_REC_FLAG_BYTES : 1;
  if (static_cast<long>(count) > length) return KV_ERR_READ;
  if (!SeekTo(file, flagAt)) return KV_ERR_SEEK;
  return fwrite(flags, 1, count, file) == count ? KV_OK : KV_ERR_WRITE;
}

KVStatus DbRecReadValidBit(FILE *file, long offset, int *bit) {
  if (!file || offset == -1) return KV_ERR_PARAM;
  if (!SeekTo(file, offset)) return KV_ERR_READ;
  uint8_t b[2];
  size_t got = fread(b, 1, 2, file);
  if (got == 0 && feof(file)) return KV_ERR_FPOS;
  if (got != 2 || fseek(file, -2, SEEK_CUR) != 0) return KV_ERR_READ;
  long length;
  if (DbRecReadLength(file, &length) != KV_OK || length <= 0) return KV_ERR_READ;
  int c = fgetc(file);
  if (c == EOF) return KV_ERR_READ;
  if (bit) *bit = c & DB_REC_VALID;
  return KV_OK;
}

// ---- records ----------------------------------------------------------------------------

namespace {

KVStatus ReadRecord(DbRecTarget *target, ByteSource &src, long offset, uint8_t *flagsOut) {
  KV_CHECK_OR_RETURN(target, KV_ERR_BOGUS_STRUCT);
  if ((!src.file && !src.data) || (!target->put && (!target->buffer || target->capacity == 0)))
    return KV_ERR_PARAM;
  if (!src.Seek(offset)) return KV_ERR_SEEK;
  long length;
  if (ReadLength(src, &length) != KV_OK || length > DB_REC_MAX_LENGTH) return KV_ERR_READ;
  uint8_t flags[DB_REC_FLAG_BYTES] = {};
  int count = 0;
  if (ReadFlags(src, flags, &count) != KV_OK || length < count) return KV_ERR_READ;
  if (flagsOut) memcpy(flagsOut, flags, DB_REC_FLAG_BYTES);

  size_t n = static_cast<size_t>(length - count);
  static thread_local std::vector<uint8_t> body;  // kept from one record to the next
  body.assign(n + 1, 0);
  size_t have = src.Read(body.data(), n);
  if (flags[0] & DB_REC_CODED)
    return bitwiseReader ? DecodeBodyBitwise(target, body, have, n, flags[0]) : DecodeBody(target, body, have, n, flags[0]);
  return ReadPlainBody(target, body, have, n);
}

KVStatus LineStatus(KVStatus st) { return st == KV_ERR_EOL || st == KV_ERR_EOB ? KV_OK : st; }

}  // namespace

KVStatus DbRecRead(DbRecTarget *target, FILE *file, long offset, uint8_t *flagsOut) {
  ByteSource src{file};
  return ReadRecord(target, src, offset, flagsOut);
}

KVStatus DbRecReadSpan(DbRecTarget *target, const DbRecSpan &span, long offset, uint8_t *flagsOut) {
  ByteSource src{nullptr, span.data, span.size};
  return ReadRecord(target, src, offset, flagsOut);
}

KVStatus DbRecReadLineSpan(const DbRecSpan &span, long offset, char *buffer, size_t size) {
  if (!buffer || size == 0) return KV_ERR_PARAM;
  DbRecTarget target;
  DbRecTargetBuffer(&target, buffer, size, '\n');
  return LineStatus(DbRecReadSpan(&target, span, offset, nullptr));
}

bool DbRecMapStream(FILE *file, int64_t size, DbRecSpan *span) {
  if (!span) return false;
  *span = DbRecSpan();
  if (!file || size <= 0 || static_cast<uint64_t>(size) > SIZE_MAX) return false;
  int fd = fileno(file);
  if (fd < 0) return false;
  void *at = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
  if (at == MAP_FAILED) return false;
  span->data = static_cast<const uint8_t *>(at);
  span->size = static_cast<size_t>(size);
  return true;
}

void DbRecUnmap(DbRecSpan *span) {
  if (!span) return;
  if (span->data) munmap(const_cast<uint8_t *>(span->data), span->size);
  *span = DbRecSpan();
}

void DbRecUseBitwiseReaderForTest(bool on) { bitwiseReader = on; }

KVStatus DbRecReadLine(FILE *file, long offset, char *buffer, size_t size) {
  if (!buffer || size == 0) return KV_ERR_PARAM;
  DbRecTarget target;
  DbRecTargetBuffer(&target, buffer, size, '\n');
  return LineStatus(DbRecRead(&target, file, offset, nullptr));
}

KVStatus DbRecWriteBytes(const char *bytes, size_t count, FILE *file, long offset, long length,
                         const uint8_t *flags) {
  if (!file || !flags || (!bytes && count)) return KV_ERR_PARAM;
  long head = (flags[0] & DB_REC_STAMP) ? DB_REC_FLAG_BYTES : 1;
  if (length < head) return KV_ERR_PARAM;
  size_t n = static_cast<size_t>(length - head);
  std::vector<uint8_t> body(n, 0);
  const uint8_t *text = reinterpret_cast<const uint8_t *>(bytes);
  if (flags[0] & DB_REC_CODED) {
    KVStatus st = EncodeBody(text, count, body.data(), n, flags[0]);
    if (st != KV_OK) return st;
  } else {
    size_t plain = 0;
    while (plain < count && text[plain] != 0) plain++;
    if (plain > n) return KV_ERR_EOF;  // never cut a text silently
    if (plain) memcpy(body.data(), text, plain);
  }
  if (offset != 0 && !SeekTo(file, offset)) return KV_ERR_SEEK;
  KVStatus st = DbRecWriteLength(file, length);
  if (st != KV_OK) return st;
  if (fwrite(flags, 1, static_cast<size_t>(head), file) != static_cast<size_t>(head))
    return KV_ERR_WRITE;
  if (n && fwrite(body.data(), 1, n, file) != n) return KV_ERR_WRITE;
  return KV_OK;
}

long DbRecCodedSizeBytes(const char *bytes, size_t count) {
  const CodeBook &book = Codes();
  unsigned long bits = 0;
  for (size_t i = 0; i < count && bytes[i] != 0; i++) {
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    bits += (b & 0xc0) == 0x80 ? kContinuationBits : static_cast<unsigned long>(book.code[b].length);
  }
  return static_cast<long>((bits + 7) / 8);
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Dictionary record codec: length-prefixed records in data files whose body is
// plain UTF-8 or coded (prefix code, per-record bit masks, whitening, mixing).
// The byte layout is documented at the top of db_rec.cpp.
//
// Offsets are byte offsets in an open data file (FILE*, opened binary).  No
// operation reports by itself; the caller turns the status into a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/ch_err.h"

// ---- flag byte ------------------------------------------------------------------
constexpr uint8_t DB_REC_VALID = 0x01;   // the entry is valid
constexpr uint8_t DB_REC_CODED = 0x02;   // the body is coded
constexpr uint8_t DB_REC_STAMP = 0x04;   // five bytes of packed save time follow
constexpr uint8_t DB_REC_PHASE = 0x08;   // with VALID: selects the coding phase
constexpr uint8_t DB_REC_MARK = 0x40;    // set in every record
constexpr uint8_t DB_REC_SAVED = 0x10;   // set with STAMP when a valid entry is saved

constexpr int DB_REC_FLAG_BYTES = 6;     // flag byte + packed time
constexpr long DB_REC_MAX_LENGTH = 30000;  // longer records are never read

// A reading target: a byte sink (each byte handed to `put` with `sink`; a
// refused byte, any answer but KV_OK, ends the reading with
// KV_ERR_DISK_FULL) or a bounded buffer.  For a buffer at most capacity - 1
// bytes are stored and a NUL always follows them; `stop` (a byte value, or
// -1) ends the reading with KV_ERR_EOL and is not stored; a full buffer ends
// it with KV_ERR_EOB (an incomplete UTF-8 character at the cut is dropped).
// (A text of the text store as the target: DbRecTargetText,
// textmodel/twxt_rec.h.)
typedef KVStatus (*DbRecPut)(void *sink, uint8_t byte);
struct DbRecTarget {
  DbRecPut put;
  void *sink;
  char *buffer;
  size_t capacity;
  size_t used;      // bytes stored in the buffer
  int stop;
  uint32_t magic;
};
void DbRecTargetBuffer(DbRecTarget *target, char *buffer, size_t capacity, int stop);
void DbRecTargetSink(DbRecTarget *target, DbRecPut put, void *sink);

// KV_OK when the CRC-16 of each of the seven tables matches; else KV_NOT_OK.
KVStatus DbRecSelfTest();

// ---- reading ------------------------------------------------------------------------
// Reads the record at `offset` into the target.  flagsOut (6 bytes, may be
// NULL) gets the flag byte and, with DB_REC_STAMP, the packed time.
// KV_ERR_SEEK; KV_ERR_READ (short file, missing 0x40 mark, L >= 30001, L too
// small for its flags); KV_ERR_BMP_UTF8 (a coded character that does not
// decode); KV_ERR_EOL / KV_ERR_EOB (buffer targets); KV_ERR_DISK_FULL (the sink
// refused a byte).
KVStatus DbRecRead(DbRecTarget *target, FILE *file, long offset, uint8_t *flagsOut);
// Tests: read coded bodies with the plain bit-by-bit reader, the reference
// that the table-driven one must agree with.
void DbRecUseBitwiseReaderForTest(bool on);
// The record's text up to its first newline or size - 1 bytes, NUL-ended.
// Reaching the newline or filling the buffer counts as success.
KVStatus DbRecReadLine(FILE *file, long offset, char *buffer, size_t size);

// A data file's bytes in memory: records are read from it as from the file
// (the same statuses), and never past `size`, which stands for the file's end.
struct DbRecSpan {
  const uint8_t *data = nullptr;
  size_t size = 0;
};
KVStatus DbRecReadSpan(DbRecTarget *target, const DbRecSpan &span, long offset, uint8_t *flagsOut);
KVStatus DbRecReadLineSpan(const DbRecSpan &span, long offset, char *buffer, size_t size);
// Maps the first `size` bytes of the open file read-only; false (and an
// empty span) when it cannot be mapped, the caller then reads the stream.
// The caller must not read the span once the file may have become shorter
// than `size` (a changed stamp): touching a page past the file's end kills
// the process.
bool DbRecMapStream(FILE *file, int64_t size, DbRecSpan *span);
void DbRecUnmap(DbRecSpan *span);

// ---- writing ------------------------------------------------------------------------
// Writes a record of exactly L bytes after its prefix at `offset` (0 = the
// current position).  flags: the flag byte and, with DB_REC_STAMP, 5 bytes of
// packed time.  A plain body is the text zero-padded to its length.  The body
// is built in memory first, so a text that does not fit (KV_ERR_EOF) or does
// not encode (KV_ERR_BMP_UTF8) writes nothing.
// KV_ERR_PARAM (L too small for its flags), KV_ERR_SEEK, KV_ERR_WRITE.
// `count` bytes of text (a NUL byte ends the text early, as the text store
// never holds one).  (DbRecWrite writes a text of the text store:
// textmodel/twxt_rec.h.)
KVStatus DbRecWriteBytes(const char *bytes, size_t count, FILE *file, long offset, long length,
                         const uint8_t *flags);
// Bytes of the coded bit stream, the end mark not counted: continuation bytes
// count 6 bits, every other byte the length of its code.
long DbRecCodedSizeBytes(const char *bytes, size_t count);

// ---- prefixes and flags ---------------------------------------------------------------
// 2 bytes for L in -32767..32767 (not 0), else 00 00 and 4 bytes; all
// big-endian.  KV_ERR_PARAM for 0; KV_ERR_WRITE.
KVStatus DbRecWriteLength(FILE *file, long length);
// KV_ERR_READ when the bytes are not all there.
KVStatus DbRecReadLength(FILE *file, long *length);
// Bytes a prefix for a block of `size` takes (the record heap's rule).
inline int DbRecPrefixBytes(long size) { return size < 0x8000 ? 2 : 6; }
// The flag byte (and with DB_REC_STAMP its 5 bytes) at `offset` (-1 = here).
// *count gets 1 or 6.  KV_ERR_SEEK, KV_ERR_EOF (end of file), KV_NOT_OK (no
// 0x40 mark), KV_ERR_READ (the time bytes are short).
KVStatus DbRecReadFlags(FILE *file, long offset, uint8_t *flags, int *count);
KVStatus DbRecSkipFlags(FILE *file);
// Overwrites the flag bytes of the record at `offset` (0 = here), whose L must
// lie in 0..30000 (else KV_ERR_READ).  A change that would leave the body
// unreadable is refused with KV_ERR_PARAM: of DB_REC_STAMP (the body would
// move against its prefix), of DB_REC_CODED, or of a coded body's phase
// (clearing DB_REC_VALID of a coded record needs DB_REC_PHASE set).
KVStatus DbRecRewriteFlags(FILE *file, long offset, const uint8_t *flags);
// Bit 0 of the flag byte of the record at `offset` (L must be > 0).
// KV_ERR_PARAM (no file, offset -1), KV_ERR_FPOS (end of file), KV_ERR_READ.
KVStatus DbRecReadValidBit(FILE *file, long offset, int *bit);

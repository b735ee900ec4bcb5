// SPDX-License-Identifier: GPL-3.0-or-later
// Texts: byte strings of any length (up to 4 GiB - 1) held as doubly linked
// chains of block-store blocks (8176 text bytes each), with a cursor, a
// selection, a second range (an input method's marked text) and a flag word.
//
// The store works on bytes; the text is UTF-8 by convention and never holds a
// zero byte (a zero byte is stored as a space).  Positions are byte offsets
// and are not moved to character starts here.
//
// Failures: KV_NOT_OK when a block cannot be had (the block store has then
// reported a block-pool error) or an argument is out of range.  Readers give
// -1 instead.  A failed operation always leaves a well-formed text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"
#include "textmodel/ch_b.h"

constexpr int TWXT_NO_MEMORY_SITE = 3800;  // SorryNoMemory code of TwxtNew

struct Twxt {
  uint32_t base;         // text offset of the first byte of curBlock
  uint32_t pos;          // the cursor, 0..len
  uint32_t len;          // text length in bytes
  uint32_t selStart;     // the selection, selStart <= selEnd <= len when valid
  uint32_t selEnd;
  uint32_t markStart;    // the second range (marked, uncommitted input)
  uint32_t markEnd;
  int32_t firstBlock;    // the chain; meaningless while len == 0
  int32_t curBlock;      // the block holding the byte at the cursor
  int32_t lastBlock;
  int flags;             // 1: the selection is reversed (its active end is selStart)
  struct TwxtBlockIndex *index;  // the seek's block offsets (ch_twxt.cpp); NULL until wanted
  struct TwxtEditLog *edits;     // recent changes, for readers that keep offsets; NULL until wanted
  uint32_t magic;
};

// ---- life and length ------------------------------------------------------------
// A new empty text; NULL (reported, code 3800) when memory is exhausted.
Twxt *TwxtNew();
// Wipes and frees.  NULL is ignored.
void TwxtFree(Twxt *t);
// Gives the chain back and empties the text (the second range and the flags stay).
void TwxtWipe(Twxt *t);
uint32_t TwxtLength(const Twxt *t);
uint32_t TwxtPos(const Twxt *t);

// ---- cursor ---------------------------------------------------------------------
// KV_OK, or KV_NOT_OK (cursor unchanged) for a position past the end or a
// damaged chain.
KVStatus TwxtSeek(Twxt *t, uint32_t position);
KVStatus TwxtRewind(Twxt *t);
// Cursor to the end; the length, or -1 when the chain is damaged.
int64_t TwxtSeekEnd(Twxt *t);

// ---- reading (the cursor moves past what is read) ---------------------------------
int TwxtGetc(Twxt *t);       // the byte 0..255, -1 at the end
int TwxtPeek(Twxt *t);       // the byte at the cursor without moving; -1 at the end
int TwxtPeekBack(Twxt *t);   // moves back one byte and gives it; -1 at 0
// One UTF-8 character forward: an ASCII byte or an invalid lead byte is given
// as itself (length 1); otherwise the whole sequence is read and decoded
// strictly (-2 when invalid); -1 when the text ends first.  *length (when
// given) receives the length announced by the lead byte.
int TwxtGetCharLen(Twxt *t, int *length);
int TwxtGetChar(Twxt *t);
// One UTF-8 character backward; the cursor is left on its lead byte.  -1 at 0
// or after four continuation bytes in a row.
int TwxtGetCharBack(Twxt *t);
// Bytes from the cursor up to and including the next `byte`; 0 when it does
// not come before the end.  The cursor does not move.
uint32_t TwxtCountTo(Twxt *t, int byte);
// Up to n bytes from the cursor into buffer, then a zero byte; the number
// copied.  When size < n + 1 nothing is written and the result is 0.
uint32_t TwxtCopyOut(Twxt *t, char *buffer, uint32_t n, size_t size);
// The 16-byte header of a block; KV_OK or KV_NOT_OK.
KVStatus TwxtBlockInfo(int32_t block, BlwckHeader *out);

// ---- writing (the cursor ends after what was written) -------------------------------
KVStatus TwxtInsertByte(Twxt *t, int byte);
// Stops at the first failure and gives it; the bytes before it stay inserted.
KVStatus TwxtInsert(Twxt *t, const void *bytes, uint32_t n);
KVStatus TwxtAppend(Twxt *t, const void *bytes, uint32_t n);
// Encodes as UTF-8 (above U+10FFFF: U+FFFD) and inserts.
KVStatus TwxtInsertCodePoint(Twxt *t, uint32_t codePoint);
// Overwrites the byte at the cursor and advances; at the end it inserts.
KVStatus TwxtPutc(Twxt *t, int byte);
// Deletes count bytes at the cursor, which keeps its offset.  A count past the
// end is refused ("TwxtDelete bad count").  If a block fails part-way, the
// bytes removed so far stay removed and the text stays well-formed.
KVStatus TwxtDelete(Twxt *t, uint32_t count);
// Replaces oldLength bytes at the cursor by newLength bytes; an oldLength past
// the end is refused ("TwxtReplace bad count") and nothing changes.
KVStatus TwxtReplace(Twxt *t, const void *newBytes, uint32_t oldLength, uint32_t newLength);
// Reads n bytes from the source's cursor in chunks of 2048 and inserts them at
// the target's cursor; KV_ERR_EOF when the source ends early (the unfinished
// chunk is not inserted).
KVStatus TwxtCopyFrom(Twxt *target, Twxt *source, uint32_t n);
// Moves the whole source text in front of the target's (without copying) and
// frees the source record; gives the target.  The target's cursor and
// selection stay on the same bytes.  Refused (nothing changes, source kept)
// when the joined text would not fit in 32-bit positions.
Twxt *TwxtPrepend(Twxt *source, Twxt *target);

// ---- recent changes ---------------------------------------------------------------
// A reader that keeps offsets into a text (the layout's remembered row
// starts) marks the text and later asks what changed since: each change is a
// position, the bytes removed there and the bytes added in their place.  The
// text records changes only once somebody has marked it, and only the last
// TWXT_EDIT_LOG of them.
constexpr int TWXT_EDIT_LOG = 256;
struct TwxtEdit {
  uint32_t pos, removed, added;
};
struct TwxtEditMark {
  uint64_t log;     // which record (0: none); a text given a new record starts afresh
  uint64_t serial;  // changes recorded before the mark
};
// The mark of now; starts the record.  {0, 0} when memory is exhausted.
TwxtEditMark TwxtMarkEdits(Twxt *t);
// The changes after `mark`, oldest first, into out[TWXT_EDIT_LOG]; -1 when
// they are no longer all known (too many, or the mark is of another record).
int TwxtEditsSince(const Twxt *t, TwxtEditMark mark, TwxtEdit *out);

// ---- selection and marked range -------------------------------------------------
// The selection (an invalid one is first collapsed to len..len); its length.
uint32_t TwxtGetSel(Twxt *t, uint32_t *start, uint32_t *end);
// Stores start..end, or len..len when invalid; an empty range clears the flags.
void TwxtSetSel(Twxt *t, uint32_t start, uint32_t end);
uint32_t TwxtSelLength(const Twxt *t);
uint32_t TwxtGetMark(Twxt *t, uint32_t *start, uint32_t *end);
void TwxtSetMark(Twxt *t, uint32_t start, uint32_t end);
// The flag protocol of OptFlagOp on the flag word (set: reversed selection).
int TwxtFlag(Twxt *t, int op);

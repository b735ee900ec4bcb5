// SPDX-License-Identifier: GPL-3.0-or-later
// Texts as chains of block-store blocks.
//
// Invariants kept by every operation, also by one that fails part-way:
// - len == 0 exactly when the text has no blocks;
// - every block of the chain holds at least one byte; firstBlock leads along
//   the next links to lastBlock, and the prev links run the other way;
// - the cursor is normalized: base <= pos < base + used(curBlock), except in
//   the last block, where pos may equal base + used (the end of the text);
// - no zero byte is stored.
// Single-byte operations cost one pin and release of the current block (a
// hit on the page cache's most recently used frame); multi-byte inserts and
// deletes work a block at a time.
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_undo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "core/ch_opt.h"
#include "core/ch_utf8.h"

// The recent changes: a ring of the last TWXT_EDIT_LOG, numbered from 0.
struct TwxtEditLog {
  uint64_t id;
  uint64_t serial;  // changes recorded so far
  TwxtEdit ring[TWXT_EDIT_LOG];
};

namespace {

uint64_t lastEditLogId = 0;

void NoteEdit(Twxt *t, uint32_t pos, uint32_t removed, uint32_t added) {
  TwxtEditLog *log = t->edits;
  if (!log || (removed == 0 && added == 0)) return;
  log->ring[log->serial % TWXT_EDIT_LOG] = {pos, removed, added};
  log->serial++;
}

void EditLogDrop(Twxt *t) {
  delete t->edits;
  t->edits = nullptr;
}

}  // namespace

namespace {

constexpr uint32_t kFull = BLWCK_TEXT_SIZE;  // text bytes a block holds
constexpr uint32_t kCopyChunk = 2048;       // TwxtCopyFrom's buffer
constexpr uint32_t kMaxLength = UINT32_MAX; // positions are 32-bit
constexpr size_t kWipeMessageSize = 200;

inline unsigned char Stored(int byte) {
  unsigned char c = (unsigned char)(byte & 0xFF);
  return c ? c : ' ';
}

// Strict decode of the bytes at s (avail of them; a terminator is added so
// the decoder never reads past them); UTF8_BAD when not one character.
int DecodeStrict(const unsigned char *s, uint32_t avail) {
  char seq[UTF8_MAX_BYTES + 1] = {};
  memcpy(seq, s, std::min<uint32_t>(avail, UTF8_MAX_BYTES));
  return Utf8CharAt(seq);
}

// Moves the cursor past the block end it just reached, unless that block is
// the last (where pos may equal the end of the text).
inline void StepPastEnd(Twxt *t, const Blwck *b) {
  if (t->pos - t->base >= b->used && t->curBlock != t->lastBlock) {
    t->base += b->used;
    t->curBlock = b->next;
  }
}

// Copies up to n bytes from the cursor; moves the cursor past them only when
// `advance`.  Stops early at the end of the text or at a block failure.
uint32_t ReadBytes(Twxt *t, unsigned char *dst, uint32_t n, bool advance) {
  Twxt c = *t;  // a private cursor; only base, pos and curBlock change
  uint32_t done = 0;
  while (done < n && c.pos < c.len) {
    if (n - done > kFull) {
      // Long reads go past the page cache, in large reads of the file.
      int32_t block = c.curBlock;
      uint32_t off = c.pos - c.base;
      uint32_t m = BlwckCopyText(&block, &off, dst + done, std::min(n - done, c.len - c.pos));
      if (m > 0) {
        done += m;
        c.pos += m;
        c.curBlock = block;
        c.base = c.pos - off;
        continue;
      }
    }
    Blwck *b = BlwckGet(c.curBlock);
    if (!b) break;
    uint32_t off = c.pos - c.base;
    if (off >= b->used) {  // damaged chain: never read past the text
      BlwckRelease(b);
      break;
    }
    uint32_t m = std::min<uint32_t>(b->used - off, n - done);
    memcpy(dst + done, b->text + off, m);
    done += m;
    c.pos += m;
    StepPastEnd(&c, b);
    BlwckRelease(b);
  }
  if (advance) {
    t->base = c.base;
    t->pos = c.pos;
    t->curBlock = c.curBlock;
  }
  return done;
}

// Overwrites n bytes from the cursor (all inside the text) and moves past them.
KVStatus Overwrite(Twxt *t, const unsigned char *src, uint32_t n) {
  NoteEdit(t, t->pos, n, n);
  while (n > 0) {
    Blwck *b = BlwckGet(t->curBlock);
    if (!b) return KV_NOT_OK;
    uint32_t off = t->pos - t->base;
    if (off >= b->used) {
      BlwckRelease(b);
      return KV_NOT_OK;
    }
    uint32_t m = std::min<uint32_t>(b->used - off, n);
    for (uint32_t i = 0; i < m; i++) b->text[off + i] = Stored(src[i]);
    src += m;
    n -= m;
    t->pos += m;
    StepPastEnd(t, b);
    BlwckReleaseDirty(b);
  }
  return KV_OK;
}

}  // namespace

// ---- the seek's index of block offsets ------------------------------------------------
// A text of many blocks is sought by a binary search over the start offsets
// of its blocks in chain order instead of a walk along the links, so a seek
// in a 100 MB text costs what it costs in a 1 MB one.  An index of offsets
// was chosen over a balanced tree of blocks or a piece table because it is
// only a cache beside the chain: the chain, the block file and every other
// operation stay as they are, and a stale index is never needed to read the
// text (it is cut back, never trusted beyond what was checked).  It is
// filled by the walks that seek past its end; an edit that only changes the
// length of one block shifts the offsets after it, and one that changes the
// chain (a block linked, spilled into or freed) cuts the index back to the
// blocks before the edited one, whose offsets it cannot have changed.
struct TwxtBlockIndex {
  struct Entry {
    uint32_t start;  // the text offset of the block's first byte
    int32_t block;
  };
  std::vector<Entry> entries;  // in chain order from the first block
};

namespace {

constexpr uint32_t kIndexFrom = 4 * kFull;  // shorter texts are walked

void IndexDrop(Twxt *t) {
  delete t->index;
  t->index = nullptr;
}

using IndexEntry = TwxtBlockIndex::Entry;

// The first entry that starts after `at`.
std::vector<IndexEntry>::iterator After(TwxtBlockIndex *x, uint32_t at) {
  return std::upper_bound(x->entries.begin(), x->entries.end(), at,
                          [](uint32_t offset, const IndexEntry &e) { return offset < e.start; });
}

// Forgets the blocks that start at or after `from`.
void IndexCut(Twxt *t, uint32_t from) {
  TwxtBlockIndex *x = t->index;
  if (!x || x->entries.empty() || x->entries.back().start < from) return;
  x->entries.erase(from == 0 ? x->entries.begin() : After(x, from - 1), x->entries.end());
}

// The block starting at `at` grew (delta > 0) or shrank by delta bytes
// without any change to the chain: the blocks after it move.
void IndexShift(Twxt *t, uint32_t at, int64_t delta) {
  TwxtBlockIndex *x = t->index;
  if (!x || x->entries.empty() || x->entries.back().start <= at) return;
  for (auto e = After(x, at); e != x->entries.end(); ++e) e->start = (uint32_t)((int64_t)e->start + delta);
}

// The block holding `target` (0 < target < len) and its start, from the
// index; the walk past its end extends it.  False on a damaged chain.
bool IndexFind(Twxt *t, uint32_t target, int32_t *block, uint32_t *start) {
  if (!t->index) {
    t->index = new (std::nothrow) TwxtBlockIndex;
    if (!t->index) return false;
  }
  TwxtBlockIndex *x = t->index;
  if (x->entries.empty()) x->entries.push_back({0, t->firstBlock});
  if (target < x->entries.back().start) {
    // No block holds more than kFull bytes, so block number target / kFull
    // of the chain starts at or before the target; the blocks of a chain
    // are mostly full, so the one holding it is seldom more than a few
    // further on (else a binary search finds it).
    size_t n = x->entries.size(), i = std::min<size_t>(target / kFull, n - 1);
    for (int steps = 0; i + 1 < n && x->entries[i + 1].start <= target; i++) {
      if (++steps == 8) {
        i = (size_t)(After(x, target) - x->entries.begin()) - 1;
        break;
      }
    }
    *block = x->entries[i].block;
    *start = x->entries[i].start;
    return true;
  }
  int32_t cur = x->entries.back().block;
  uint32_t base = x->entries.back().start;
  BlwckHeader h;
  for (;;) {
    if (BlwckPeekHeader(cur, &h) != KV_OK || h.used == 0 || h.used > t->len - base) {
      IndexDrop(t);
      return false;
    }
    if (target < base + h.used || cur == t->lastBlock) break;
    base += h.used;
    cur = h.next;
    x->entries.push_back({base, cur});
  }
  *block = cur;
  *start = base;
  return true;
}

void SetEmpty(Twxt *t) {
  t->len = t->base = t->pos = 0;
  t->firstBlock = t->curBlock = t->lastBlock = BLWKNUM_NONE;
  IndexDrop(t);
}

}  // namespace

// ---- life and length ------------------------------------------------------------

Twxt *TwxtNew() {
  Twxt *t = MemNewRecord<Twxt>();
  if (!t) SorryNoMemory(TWXT_NO_MEMORY_SITE);
  return t;
}

void TwxtFree(Twxt *t) {
  if (!t) return;
  KV_CHECK_OR_RETURN_VOID(t);
  UndoTextFreed(t);
  TwxtWipe(t);
  IndexDrop(t);
  EditLogDrop(t);
  MemFreeRecord(t);
}

void TwxtWipe(Twxt *t) {
  KV_CHECK_OR_RETURN_VOID(t);
  NoteEdit(t, 0, t->len, 0);
  if (t->len > 0 && BlwckFreeChain(t->firstBlock, t->lastBlock) != KV_OK) {
    char message[kWipeMessageSize];
    snprintf(message, sizeof message, "BlwckFreeChain failure in TwxtWipe: %lu %lu %lu",
             (unsigned long)t->len, (unsigned long)t->firstBlock, (unsigned long)t->lastBlock);
    ReportErrorText(message);
  }
  SetEmpty(t);
  t->selStart = t->selEnd = 0;
}

uint32_t TwxtLength(const Twxt *t) {
  KV_CHECK_OR_RETURN(t, 0);
  return t->len;
}

uint32_t TwxtPos(const Twxt *t) {
  KV_CHECK_OR_RETURN(t, 0);
  return t->pos;
}

// ---- cursor ---------------------------------------------------------------------

int64_t TwxtSeekEnd(Twxt *t) {
  KV_CHECK_OR_RETURN(t, -1);
  if (t->len == 0) return 0;
  BlwckHeader h;
  if (BlwckPeekHeader(t->lastBlock, &h) != KV_OK || h.used == 0 || h.used > t->len) return -1;
  t->curBlock = t->lastBlock;
  t->base = t->len - h.used;
  t->pos = t->len;
  return t->len;
}

KVStatus TwxtSeek(Twxt *t, uint32_t target) {
  KV_CHECK_OR_RETURN(t, KV_NOT_OK);
  if (target == t->pos) return KV_OK;
  if (target > t->len) return KV_NOT_OK;
  if (target == 0) {
    t->base = t->pos = 0;
    t->curBlock = t->firstBlock;
    return KV_OK;
  }
  if (target == t->len) return TwxtSeekEnd(t) < 0 ? KV_NOT_OK : KV_OK;
  // A long text: no walk along the chain.
  if (t->len >= kIndexFrom) {
    int32_t block;
    uint32_t start;
    if (!IndexFind(t, target, &block, &start)) return KV_NOT_OK;
    t->base = start;
    t->curBlock = block;
    t->pos = target;
    return KV_OK;
  }
  // Walk on a private copy; the text's cursor moves only when the walk succeeds.
  uint32_t base = t->base;
  int32_t cur = t->curBlock;
  BlwckHeader h;
  if (target < base / 2) {  // far back: the first block is nearer
    base = 0;
    cur = t->firstBlock;
  } else {
    while (target < base) {
      if (cur == t->firstBlock || BlwckPeekHeader(cur, &h) != KV_OK) return KV_NOT_OK;
      cur = h.prev;
      if (BlwckPeekHeader(cur, &h) != KV_OK || h.used == 0 || h.used > base) return KV_NOT_OK;
      base -= h.used;
    }
  }
  for (;;) {
    if (BlwckPeekHeader(cur, &h) != KV_OK || h.used == 0) return KV_NOT_OK;
    if (target < base + h.used || cur == t->lastBlock) break;
    base += h.used;
    cur = h.next;
  }
  t->base = base;
  t->curBlock = cur;
  t->pos = target;
  return KV_OK;
}

KVStatus TwxtRewind(Twxt *t) { return TwxtSeek(t, 0); }

// ---- reading ------------------------------------------------------------------------

int TwxtGetc(Twxt *t) {
  KV_CHECK_OR_RETURN(t, -1);
  if (t->pos >= t->len) return -1;
  Blwck *b = BlwckGet(t->curBlock);
  if (!b) return -1;
  uint32_t off = t->pos - t->base;
  if (off >= b->used) {
    BlwckRelease(b);
    return -1;
  }
  int c = b->text[off];
  t->pos++;
  StepPastEnd(t, b);
  BlwckRelease(b);
  return c;
}

int TwxtPeek(Twxt *t) {
  KV_CHECK_OR_RETURN(t, -1);
  if (t->pos >= t->len) return -1;
  Blwck *b = BlwckGet(t->curBlock);
  if (!b) return -1;
  uint32_t off = t->pos - t->base;
  int c = off < b->used ? b->text[off] : -1;
  BlwckRelease(b);
  return c;
}

int TwxtPeekBack(Twxt *t) {
  KV_CHECK_OR_RETURN(t, -1);
  if (t->pos == 0) return -1;
  if (t->pos > t->base) {
    Blwck *b = BlwckGet(t->curBlock);
    if (!b) return -1;
    uint32_t off = t->pos - 1 - t->base;
    int c = off < b->used ? b->text[off] : -1;
    BlwckRelease(b);
    if (c >= 0) t->pos--;
    return c;
  }
  // At the start of the current block: the byte is the previous block's last.
  BlwckHeader h;
  if (t->curBlock == t->firstBlock || BlwckPeekHeader(t->curBlock, &h) != KV_OK) return -1;
  Blwck *p = BlwckGet(h.prev);
  if (!p) return -1;
  if (p->used == 0 || p->used > t->base) {
    BlwckRelease(p);
    return -1;
  }
  int c = p->text[p->used - 1];
  t->curBlock = h.prev;
  t->base -= p->used;
  t->pos--;
  BlwckRelease(p);
  return c;
}

int TwxtGetCharLen(Twxt *t, int *length) {
  KV_CHECK_OR_RETURN(t, -1);
  // A character whose bytes all lie in the cursor's block is read with the
  // block pinned once (as byte by byte below, the cursor then past it).
  if (t->pos < t->len) {
    if (Blwck *b = BlwckGet(t->curBlock)) {
      const uint32_t off = t->pos - t->base;
      const int need = off < b->used ? Utf8LenFromLead(b->text[off]) : 0;
      if (need > 0 && off + uint32_t(need) <= b->used && t->pos + uint32_t(need) <= t->len) {
        const int c = need == 1 ? b->text[off] : DecodeStrict(b->text + off, uint32_t(need));
        if (length) *length = need;
        t->pos += uint32_t(need);
        StepPastEnd(t, b);
        BlwckRelease(b);
        return c;
      }
      BlwckRelease(b);
    }
  }
  int lead = TwxtGetc(t);
  if (lead < 0) return -1;
  int need = Utf8LenFromLead((unsigned char)lead);
  if (length) *length = need;
  if (need == 1) return lead;
  unsigned char seq[4] = {(unsigned char)lead};
  for (int i = 1; i < need; i++) {
    int c = TwxtGetc(t);
    if (c < 0) return -1;
    seq[i] = (unsigned char)c;
  }
  return DecodeStrict(seq, (uint32_t)need);
}

int TwxtGetChar(Twxt *t) { return TwxtGetCharLen(t, nullptr); }

int TwxtGetCharBack(Twxt *t) {
  KV_CHECK_OR_RETURN(t, -1);
  if (t->pos == 0) return -1;
  for (int i = 0;; i++) {
    int c = TwxtPeekBack(t);
    if (c < 0) {
      if (t->pos == 0 && i > 0) break;  // only continuation bytes down to the start
      return -1;
    }
    if ((c & 0xC0) != 0x80) break;
    if (i == 3) return -1;  // four continuation bytes in a row
  }
  unsigned char seq[4];
  uint32_t got = ReadBytes(t, seq, 4, false);
  return DecodeStrict(seq, got);
}

uint32_t TwxtCountTo(Twxt *t, int byte) {
  KV_CHECK_OR_RETURN(t, 0);
  Twxt c = *t;
  uint32_t counted = 0;
  while (c.pos < c.len) {
    Blwck *b = BlwckGet(c.curBlock);
    if (!b) return 0;
    uint32_t off = c.pos - c.base;
    if (off >= b->used) {
      BlwckRelease(b);
      return 0;
    }
    const void *hit = memchr(b->text + off, byte & 0xFF, b->used - off);
    if (hit) {
      counted += (uint32_t)(static_cast<const unsigned char *>(hit) - (b->text + off)) + 1;
      BlwckRelease(b);
      return counted;
    }
    counted += b->used - off;
    c.pos += b->used - off;
    StepPastEnd(&c, b);
    BlwckRelease(b);
  }
  return 0;
}

uint32_t TwxtCopyOut(Twxt *t, char *buffer, uint32_t n, size_t size) {
  KV_CHECK_OR_RETURN(t, 0);
  if (!buffer || size < (size_t)n + 1) return 0;
  uint32_t got = ReadBytes(t, reinterpret_cast<unsigned char *>(buffer), n, true);
  buffer[got] = 0;
  return got;
}

KVStatus TwxtBlockInfo(int32_t block, BlwckHeader *out) {
  if (!out) return KV_NOT_OK;
  Blwck *b = BlwckGet(block);
  if (!b) return KV_NOT_OK;
  *out = {b->next, b->prev, b->used};
  BlwckRelease(b);
  return KV_OK;
}

// ---- writing --------------------------------------------------------------------------

KVStatus TwxtInsertByte(Twxt *t, int byte) {
  KV_CHECK_OR_RETURN(t, KV_NOT_OK);
  unsigned char c = Stored(byte);
  if (t->len == kMaxLength) return KV_NOT_OK;
  if (t->len == 0) {
    int32_t n;
    Blwck *b = BlwckNew(&n);
    if (!b) return KV_NOT_OK;
    b->text[0] = c;
    b->used = 1;
    BlwckReleaseDirty(b);
    NoteEdit(t, 0, 0, 1);
    t->firstBlock = t->curBlock = t->lastBlock = n;
    t->base = 0;
    t->pos = t->len = 1;
    return KV_OK;
  }
  Blwck *b = BlwckGet(t->curBlock);
  if (!b) return KV_NOT_OK;
  uint32_t d = t->pos - t->base;  // insertion point within b
  if (d > b->used) {
    BlwckRelease(b);
    return KV_NOT_OK;
  }
  NoteEdit(t, t->pos, 0, 1);
  bool done = false;  // c is already stored
  if (b->used >= kFull) IndexCut(t, t->base);  // the chain changes from b on
  else IndexShift(t, t->base, 1);
  if (b->used >= kFull) {
    bool room = false;
    // a. Spill backward into a previous block with room.
    if (t->curBlock != t->firstBlock) {
      Blwck *p = BlwckGet(b->prev);
      if (!p) {
        BlwckRelease(b);
        return KV_NOT_OK;
      }
      if (p->used < kFull) {
        if (d == 0) {
          p->text[p->used++] = c;
          t->base += 1;
          done = true;
        } else {
          uint32_t m = std::min<uint32_t>(kFull - p->used, d);
          memcpy(p->text + p->used, b->text, m);
          p->used = (uint16_t)(p->used + m);
          memmove(b->text, b->text + m, b->used - m);
          b->used = (uint16_t)(b->used - m);
          t->base += m;
          d -= m;
          room = true;
        }
        BlwckReleaseDirty(p);
      } else {
        BlwckRelease(p);
      }
    }
    // b. Spill forward into a next block with room.
    if (!done && !room && d < kFull && t->curBlock != t->lastBlock) {
      Blwck *n = BlwckGet(b->next);
      if (!n) {
        BlwckRelease(b);
        return KV_NOT_OK;
      }
      if (n->used < kFull) {
        uint32_t m = std::min<uint32_t>(kFull - n->used, kFull - d);
        memmove(n->text + m, n->text, n->used);
        memcpy(n->text, b->text + b->used - m, m);
        n->used = (uint16_t)(n->used + m);
        b->used = (uint16_t)(b->used - m);
        BlwckReleaseDirty(n);
        room = true;
      } else {
        BlwckRelease(n);
      }
    }
    // c. Link a new block after b.
    if (!done && !room) {
      Blwck *after = nullptr;  // the block after b, whose back link changes
      if (t->curBlock != t->lastBlock) {
        after = BlwckGet(b->next);
        if (!after) {
          BlwckRelease(b);
          return KV_NOT_OK;
        }
      }
      int32_t wn;
      Blwck *w = BlwckNew(&wn);
      if (!w) {
        if (after) BlwckRelease(after);
        BlwckRelease(b);
        return KV_NOT_OK;
      }
      w->next = after ? b->next : BLWKNUM_NONE;
      w->prev = t->curBlock;
      if (after) {
        after->prev = wn;
        BlwckReleaseDirty(after);
      } else {
        t->lastBlock = wn;
      }
      b->next = wn;
      if (d == kFull) {  // the cursor at b's end: c starts the new block
        w->text[0] = c;
        w->used = 1;
        BlwckReleaseDirty(b);
        t->curBlock = wn;
        t->base += kFull;
        b = w;
        done = true;
      } else {
        memcpy(w->text, b->text + d, kFull - d);
        w->used = (uint16_t)(kFull - d);
        b->used = (uint16_t)d;
        BlwckReleaseDirty(w);
      }
    }
  }
  if (!done) {
    memmove(b->text + d + 1, b->text + d, b->used - d);
    b->text[d] = c;
    b->used++;
  }
  t->pos++;
  t->len++;
  StepPastEnd(t, b);
  BlwckReleaseDirty(b);
  return KV_OK;
}

namespace {

// How many whole blocks of the n bytes at src (at most `limit`) hold no zero
// byte before the first that does.
uint32_t WholeBlocksWithoutZero(const unsigned char *src, uint32_t n, uint32_t limit) {
  uint32_t whole = std::min(n / kFull, limit);
  const void *zero = memchr(src, 0, (size_t)whole * kFull);
  if (zero) whole = (uint32_t)((static_cast<const unsigned char *>(zero) - src) / kFull);
  return whole;
}

// Appending at the end of a text whose last block (and the one before it)
// is full: whole blocks are written as a chain of their own in one go
// (BlwckAppendFull), the chain that inserting the bytes one by one would
// give.  False (nothing changed) where it does not apply or the store
// cannot; the caller then goes block by block.
bool AppendWholeBlocks(Twxt *t, const unsigned char *src, uint32_t n, uint32_t *consumed) {
  *consumed = 0;
  if (t->pos != t->len || n < kFull || kMaxLength - t->len < kFull) return false;
  if (t->len > 0) {
    BlwckHeader last, before;
    if (t->curBlock != t->lastBlock || BlwckPeekHeader(t->lastBlock, &last) != KV_OK || last.used != kFull ||
        t->base != t->len - kFull)
      return false;
    if (t->lastBlock != t->firstBlock &&
        (BlwckPeekHeader(last.prev, &before) != KV_OK || before.used != kFull))
      return false;
  }
  uint32_t blocks = WholeBlocksWithoutZero(src, n, (kMaxLength - t->len) / kFull);
  if (blocks == 0) return false;
  int32_t first, last;
  if (BlwckAppendFull(t->len > 0 ? t->lastBlock : BLWKNUM_NONE, src, (int32_t)blocks, &first, &last) != KV_OK)
    return false;
  uint32_t bytes = blocks * kFull;
  if (t->len == 0) t->firstBlock = first;
  t->lastBlock = t->curBlock = last;
  t->len += bytes;
  t->pos = t->len;
  t->base = t->len - kFull;
  *consumed = bytes;
  return true;
}

}  // namespace

KVStatus TwxtInsert(Twxt *t, const void *bytes, uint32_t n) {
  KV_CHECK_OR_RETURN(t, KV_NOT_OK);
  if (n > 0 && !bytes) return KV_NOT_OK;
  const unsigned char *src = static_cast<const unsigned char *>(bytes);
  uint32_t i = 0;
  while (i < n) {
    uint32_t appended;
    if (n - i >= kFull && AppendWholeBlocks(t, src + i, n - i, &appended)) {
      i += appended;
      continue;
    }
    // While the current block has room, a run of bytes goes in with one move;
    // this gives exactly the chain that inserting them one by one would give.
    if (t->len > 0 && t->len < kMaxLength) {
      Blwck *b = BlwckGet(t->curBlock);
      if (!b) return KV_NOT_OK;
      uint32_t d = t->pos - t->base;
      if (b->used < kFull && d <= b->used) {
        uint32_t m = std::min({kFull - b->used, n - i, kMaxLength - t->len});
        NoteEdit(t, t->pos, 0, m);
        IndexShift(t, t->base, m);
        memmove(b->text + d + m, b->text + d, b->used - d);
        memcpy(b->text + d, src + i, m);
        // No zero byte is stored: each becomes a space.
        for (unsigned char *z = b->text + d, *end = z + m;
             (z = static_cast<unsigned char *>(memchr(z, 0, (size_t)(end - z)))) != nullptr;)
          *z++ = ' ';
        b->used = (uint16_t)(b->used + m);
        t->pos += m;
        t->len += m;
        i += m;
        StepPastEnd(t, b);
        BlwckReleaseDirty(b);
        continue;
      }
      BlwckRelease(b);
    }
    KVStatus st = TwxtInsertByte(t, src[i]);
    if (st != KV_OK) return st;
    i++;
  }
  return KV_OK;
}

KVStatus TwxtAppend(Twxt *t, const void *bytes, uint32_t n) {
  if (TwxtSeekEnd(t) < 0) return KV_NOT_OK;
  return TwxtInsert(t, bytes, n);
}

KVStatus TwxtInsertCodePoint(Twxt *t, uint32_t codePoint) {
  char seq[UTF8_MAX_BYTES];
  int n = Utf8Encode(codePoint, seq);
  return TwxtInsert(t, seq, (uint32_t)n);
}

KVStatus TwxtPutc(Twxt *t, int byte) {
  KV_CHECK_OR_RETURN(t, KV_NOT_OK);
  if (t->pos >= t->len) return TwxtInsertByte(t, byte);
  unsigned char c = Stored(byte);
  return Overwrite(t, &c, 1);
}

KVStatus TwxtDelete(Twxt *t, uint32_t count) {
  KV_CHECK_OR_RETURN(t, KV_NOT_OK);
  if (count > t->len || t->pos > t->len - count) {
    ReportErrorText("TwxtDelete bad count");
    return KV_NOT_OK;
  }
  if (count == 0) return KV_OK;
  NoteEdit(t, t->pos, count, 0);
  // len drops only by what has really gone, one block at a time, so that a
  // block failure part-way leaves a well-formed (partly shortened) text.
  Blwck *c = BlwckGet(t->curBlock);
  if (!c) return KV_NOT_OK;
  uint32_t off = t->pos - t->base;
  // Inside the current block the blocks after it only move; else the chain
  // changes from the current block on.
  if (off < c->used && count < c->used - off) IndexShift(t, t->base, -(int64_t)count);
  else IndexCut(t, t->base);
  for (;;) {
    if (off >= c->used) {  // a cursor before the end always has a byte here
      BlwckRelease(c);
      return KV_NOT_OK;
    }
    uint32_t n = c->used - off;  // bytes from the cursor to the block's end
    if (count < n) {
      memmove(c->text + off, c->text + off + count, n - count);
      c->used = (uint16_t)(c->used - count);
      BlwckReleaseDirty(c);
      t->len -= count;
      return KV_OK;
    }
    bool isLast = t->curBlock == t->lastBlock;
    int32_t next = isLast ? BLWKNUM_NONE : c->next;
    if (off > 0) {  // the block keeps the bytes before the cursor
      c->used = (uint16_t)off;
      BlwckReleaseDirty(c);
      t->len -= n;
      count -= n;
      if (isLast) return KV_OK;  // the cursor is at the new end
      t->curBlock = next;
      t->base = t->pos;
      if (count == 0) return KV_OK;
      c = BlwckGet(t->curBlock);
      if (!c) return KV_NOT_OK;
      off = 0;
      continue;
    }
    // The whole block goes: unlink it from both neighbours, then free it.
    bool isFirst = t->curBlock == t->firstBlock;
    int32_t prev = isFirst ? BLWKNUM_NONE : c->prev;
    Blwck *p = nullptr, *nb = nullptr;
    if (!isFirst && !(p = BlwckGet(prev))) {
      BlwckRelease(c);
      return KV_NOT_OK;
    }
    if (!isLast && !(nb = BlwckGet(next))) {
      if (p) BlwckRelease(p);
      BlwckRelease(c);
      return KV_NOT_OK;
    }
    if (p) p->next = next;
    else t->firstBlock = next;
    if (nb) nb->prev = prev;
    else t->lastBlock = prev;
    BlwckFree(c, t->curBlock);
    t->len -= n;
    count -= n;
    if (isLast) {
      if (!p) {
        SetEmpty(t);
        return KV_OK;
      }
      t->curBlock = prev;
      t->base -= p->used;
      BlwckReleaseDirty(p);
      return KV_OK;
    }
    if (p) BlwckReleaseDirty(p);
    t->curBlock = next;  // base stays: the next block now starts at the cursor
    if (count == 0) {
      BlwckReleaseDirty(nb);
      return KV_OK;
    }
    c = nb;
    off = 0;
  }
}

KVStatus TwxtReplace(Twxt *t, const void *newBytes, uint32_t oldLength, uint32_t newLength) {
  KV_CHECK_OR_RETURN(t, KV_NOT_OK);
  if (oldLength > t->len - t->pos) {
    ReportErrorText("TwxtReplace bad count");
    return KV_NOT_OK;
  }
  if (newLength > 0 && !newBytes) return KV_NOT_OK;
  const unsigned char *src = static_cast<const unsigned char *>(newBytes);
  if (newLength > oldLength) {
    KVStatus st = TwxtInsert(t, src, newLength - oldLength);
    if (st != KV_OK) return st;
    return Overwrite(t, src + (newLength - oldLength), oldLength);
  }
  KVStatus st = Overwrite(t, src, newLength);
  if (st != KV_OK) return st;
  return TwxtDelete(t, oldLength - newLength);
}

KVStatus TwxtCopyFrom(Twxt *target, Twxt *source, uint32_t n) {
  KV_CHECK_OR_RETURN(target, KV_NOT_OK);
  KV_CHECK_OR_RETURN(source, KV_NOT_OK);
  unsigned char chunk[kCopyChunk];
  while (n > 0) {
    uint32_t want = std::min(n, kCopyChunk);
    if (ReadBytes(source, chunk, want, true) < want) return KV_ERR_EOF;
    KVStatus st = TwxtInsert(target, chunk, want);
    if (st != KV_OK) return st;
    n -= want;
  }
  return KV_OK;
}

Twxt *TwxtPrepend(Twxt *source, Twxt *target) {
  KV_CHECK_OR_RETURN(target, target);
  KV_CHECK_OR_RETURN(source, target);
  if (source == target) return target;
  if (source->len == 0) {
    TwxtFree(source);
    return target;
  }
  if (source->len > kMaxLength - target->len) return target;
  IndexDrop(target);
  NoteEdit(target, 0, 0, source->len);
  if (target->len == 0) {
    // The source's chain becomes the target's: nothing is copied, so nothing
    // can fail and lose the source's text.  The cursor ends after the text,
    // as after inserting it.
    target->firstBlock = source->firstBlock;
    target->lastBlock = source->lastBlock;
    target->len = source->len;
    target->pos = target->base = 0;
    target->curBlock = target->firstBlock;
    if (TwxtSeekEnd(target) < 0) {
      // A damaged source chain: leave the cursor at the start.
      target->base = target->pos = 0;
    }
  } else {
    Blwck *sl = BlwckGet(source->lastBlock);
    if (!sl) return target;
    Blwck *tf = BlwckGet(target->firstBlock);
    if (!tf) {
      BlwckRelease(sl);
      return target;
    }
    sl->next = target->firstBlock;
    tf->prev = source->lastBlock;
    BlwckReleaseDirty(sl);
    BlwckReleaseDirty(tf);
    target->firstBlock = source->firstBlock;
    target->base += source->len;
    target->pos += source->len;
    target->len += source->len;
    target->selStart += source->len;
    target->selEnd += source->len;
  }
  SetEmpty(source);  // its blocks now belong to the target
  MemFreeRecord(source);
  return target;
}

// ---- recent changes --------------------------------------------------------------

TwxtEditMark TwxtMarkEdits(Twxt *t) {
  KV_CHECK_OR_RETURN(t, (TwxtEditMark{0, 0}));
  if (!t->edits) {
    t->edits = new (std::nothrow) TwxtEditLog;
    if (!t->edits) return {0, 0};
    t->edits->id = ++lastEditLogId;
    t->edits->serial = 0;
  }
  return {t->edits->id, t->edits->serial};
}

int TwxtEditsSince(const Twxt *t, TwxtEditMark mark, TwxtEdit *out) {
  KV_CHECK_OR_RETURN(t, -1);
  const TwxtEditLog *log = t->edits;
  if (!log || mark.log != log->id || mark.serial > log->serial ||
      log->serial - mark.serial > (uint64_t)TWXT_EDIT_LOG)
    return -1;
  int n = 0;
  for (uint64_t k = mark.serial; k < log->serial; k++) out[n++] = log->ring[k % TWXT_EDIT_LOG];
  return n;
}

// ---- selection and marked range -------------------------------------------------

namespace {

void Collapse(uint32_t len, uint32_t *s, uint32_t *e) {
  if (*s > len || *e > len || *e < *s) *s = *e = len;
}

}  // namespace

uint32_t TwxtGetSel(Twxt *t, uint32_t *start, uint32_t *end) {
  KV_CHECK_OR_RETURN(t, 0);
  Collapse(t->len, &t->selStart, &t->selEnd);
  if (start) *start = t->selStart;
  if (end) *end = t->selEnd;
  return t->selEnd - t->selStart;
}

void TwxtSetSel(Twxt *t, uint32_t start, uint32_t end) {
  if (!t) return;
  KV_CHECK_OR_RETURN_VOID(t);
  Collapse(t->len, &start, &end);
  t->selStart = start;
  t->selEnd = end;
  if (start == end) t->flags = 0;
}

uint32_t TwxtSelLength(const Twxt *t) {
  KV_CHECK_OR_RETURN(t, 0);
  return t->selEnd - t->selStart;
}

uint32_t TwxtGetMark(Twxt *t, uint32_t *start, uint32_t *end) {
  KV_CHECK_OR_RETURN(t, 0);
  Collapse(t->len, &t->markStart, &t->markEnd);
  if (start) *start = t->markStart;
  if (end) *end = t->markEnd;
  return t->markEnd - t->markStart;
}

void TwxtSetMark(Twxt *t, uint32_t start, uint32_t end) {
  if (!t) return;
  KV_CHECK_OR_RETURN_VOID(t);
  Collapse(t->len, &start, &end);
  t->markStart = start;
  t->markEnd = end;
}

int TwxtFlag(Twxt *t, int op) {
  KV_CHECK_OR_RETURN(t, 0);
  return OptFlagOp(&t->flags, op);
}

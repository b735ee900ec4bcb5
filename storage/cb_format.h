// SPDX-License-Identifier: GPL-3.0-or-later
// Tree files (".kivarotree", older ".tre"): a B+ tree in fixed-size blocks.
//
// The file is a sequence of blocks of one block size B (36 .. the pool's block
// size; the system uses 8192).  Block n occupies bytes n*B .. (n+1)*B - 1.
// All 16- and 32-bit fields are BIG-ENDIAN on disk; key bytes are stored as
// they are.  Block numbers are 16-bit: 0 is the control block and means
// "none" in every block-number field; 0xFFFF (-1) marks a leaf and never names
// a block, so nodes are numbered 1 .. 65534.
//
// Control record, bytes 0-15 of block 0 (the rest of block 0 is zero unless a
// caller stored bytes there with cbwritectl):
//
//   offset size field
//   0      2    block size B
//   2      2    root block (0 = the tree is empty)
//   4      2    highest block number allocated so far
//   6      2    first (leftmost) leaf
//   8      2    last (rightmost) leaf
//   10     2    head of the free-block chain (0 = none)
//   12     2    depth: levels (0 empty, 1 when the root is a leaf)
//   14     2    parity: exclusive OR of the seven words before it
//
// Node header, bytes 0-9 of a node block (five signed 16-bit words):
//
//   offset size field
//   0      2    -1 for a leaf; an interior node's leftmost child (low path);
//               0 in a free block
//   2      2    left sibling on the same level (0 = none); in a free block the
//               next free block (0 = end of the chain)
//   4      2    right sibling on the same level (0 = none)
//   6      2    entry count; an interior node may hold 0 (only its low path),
//               and -1 while it has no child at all
//   8      2    key-heap start: offset of the lowest key byte; B when none
//
// Entries follow from byte 10, in key order:
//
//   leaf      8 bytes: key offset (i16, from the block start), key length
//                      (i16), item (u32)
//   interior 10 bytes: key offset (i16), key length (i16), item (u32), child
//                      block (i16)
//
// Key heap: key bytes lie at the end of the block and grow downward; they are
// stored in entry order (entry i's key below entry i+1's).  Adjacent entries
// with equal keys may share one stored copy (same offset and length).
// Free bytes = key-heap start - 10 - count * entry size; negative means the
// node is corrupt.  A key is at most the pool's block size - 20 bytes.
//
// Order: entries by key under the tree's comparator, equal keys by item as an
// unsigned 32-bit number; a (key, item) pair occurs once per tree.  An interior
// node with n entries has n + 1 children: the low path holds everything below
// entry 0, entry i's child everything from entry i up to entry i + 1.  An
// interior entry's (key, item) is at most the first entry under its child and
// above every entry under the child before it (it is made equal to that first
// entry whenever it is written).  Nodes of one level are linked left to right;
// the leaves, first to last, hold every entry in order.  Free blocks chain from
// the control record through header word 1; a new node takes the chain's head
// first, then block highest + 1.
//
// In memory (between cbgetblk and cbputblk) a block keeps its disk form: the
// engine reads and writes each field in big-endian order where it stands
// (cbword, cbentry, cbsetword, cbputentry), so a block read is never
// converted as a whole and a read-only tree's blocks are used as read.
// cbcheckblock, the block filter, only refuses a node whose entries would
// reach past the block end.
#pragma once

#include <cstdint>
#include <cstring>

// ---- sizes ----------------------------------------------------------------------
constexpr int CB_CTL_BYTES = 16;        // control record at the start of block 0
constexpr int CB_CTL_WORDS = 8;
constexpr int CB_HEADER_BYTES = 10;     // node header
constexpr int CB_LEAF_ENTRY = 8;        // key offset, key length, item
constexpr int CB_INTERIOR_ENTRY = 10;   // ... and the child block
constexpr int CB_MIN_BLOCK = 36;        // smaller asked sizes are raised to it
constexpr int CB_DEFAULT_BLOCK = 512;   // an asked size of 0 becomes this
constexpr int CB_SYSTEM_BLOCK = 8192;   // every tree the system makes
constexpr int CB_MAX_BLOCKS = 65535;    // block numbers are 16-bit; 0xFFFF marks a leaf
constexpr int16_t CB_LEAF_MARK = -1;    // header word 0 of a leaf

// ---- control record words ----------------------------------------------------------
enum {
  CB_CTL_BLKSIZE = 0,
  CB_CTL_ROOT = 1,
  CB_CTL_HIGHEST = 2,
  CB_CTL_FIRST = 3,
  CB_CTL_LAST = 4,
  CB_CTL_FREE = 5,
  CB_CTL_DEPTH = 6,
  CB_CTL_PARITY = 7,
};

struct CbControl {
  uint16_t w[CB_CTL_WORDS];
};

// XOR of words 0-6.
uint16_t cbctlparity(const CbControl &ctl);
// Reads / writes the control record of block 0 (big-endian there, processor
// order in the CbControl).
void cbctlload(CbControl *ctl, const void *block0);
void cbctlstore(const CbControl &ctl, void *block0);

// ---- big-endian fields -----------------------------------------------------------------
inline uint16_t cbget16be(const void *p) {
  const uint8_t *b = static_cast<const uint8_t *>(p);
  return (uint16_t)(b[0] << 8 | b[1]);
}
inline void cbput16be(void *p, uint16_t v) {
  uint8_t *b = static_cast<uint8_t *>(p);
  b[0] = (uint8_t)(v >> 8);
  b[1] = (uint8_t)v;
}
inline uint32_t cbget32be(const void *p) {
  const uint8_t *b = static_cast<const uint8_t *>(p);
  return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
}
inline void cbput32be(void *p, uint32_t v) {
  uint8_t *b = static_cast<uint8_t *>(p);
  b[0] = (uint8_t)(v >> 24);
  b[1] = (uint8_t)(v >> 16);
  b[2] = (uint8_t)(v >> 8);
  b[3] = (uint8_t)v;
}

// ---- node header words ----------------------------------------------------------------
enum {
  CB_NODE_LOW = 0,     // -1 leaf, else the low path; 0 free
  CB_NODE_LEFT = 1,    // left sibling; in a free block the next free block
  CB_NODE_RIGHT = 2,
  CB_NODE_COUNT = 3,
  CB_NODE_HEAP = 4,
};

inline int16_t cbword(const void *block, int index) {
  return (int16_t)cbget16be(static_cast<const uint8_t *>(block) + 2 * index);
}
inline void cbsetword(void *block, int index, int16_t v) {
  cbput16be(static_cast<uint8_t *>(block) + 2 * index, (uint16_t)v);
}
inline bool cbisleaf(const void *node) { return cbword(node, CB_NODE_LOW) == CB_LEAF_MARK; }
inline int cbentrysize(const void *node) {
  return cbisleaf(node) ? CB_LEAF_ENTRY : CB_INTERIOR_ENTRY;
}

// Entry i of a node, its fields read where they stand.
struct CbEntryView {
  const uint8_t *key;
  int keyOffset;
  int keyLength;
  uint32_t item;
  uint16_t child;  // interior nodes only
};
inline CbEntryView cbentry(const void *node, int i) {
  const uint8_t *b = static_cast<const uint8_t *>(node);
  int es = cbentrysize(node);
  const uint8_t *e = b + CB_HEADER_BYTES + i * es;
  CbEntryView v;
  int16_t off = (int16_t)cbget16be(e);
  v.keyOffset = off;
  v.keyLength = (int16_t)cbget16be(e + 2);
  v.item = cbget32be(e + 4);
  v.key = b + (uint16_t)off;
  v.child = es == CB_INTERIOR_ENTRY ? cbget16be(e + 8) : 0;
  return v;
}

// Writes the fields of the entry at `e` (the child of an interior entry is
// written apart, cbput16be(e + 8, child)).
inline void cbputentry(void *e, int keyOffset, int keyLength, uint32_t item) {
  uint8_t *p = static_cast<uint8_t *>(e);
  cbput16be(p, (uint16_t)keyOffset);
  cbput16be(p + 2, (uint16_t)keyLength);
  cbput32be(p + 4, item);
}

// Free bytes of a node of block size B (negative: corrupt).
inline int cbnodefree(const void *node, int) {
  int count = cbword(node, CB_NODE_COUNT);
  if (count < 0) count = 0;
  return cbword(node, CB_NODE_HEAP) - CB_HEADER_BYTES - count * cbentrysize(node);
}

// ---- block filter ------------------------------------------------------------------
// The block filter of tree files: converts nothing (blocks stay in disk form)
// and answers 0, refusing the block, for a node whose count > 0 and word 0 != 0
// with entries that would reach past `length`; block 0 needs 16 bytes.
int cbcheckblock(void *data, long blockNumber, int direction, int length);


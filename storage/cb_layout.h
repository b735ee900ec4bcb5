// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes of one tree node, written from a list of its entries.
//
// The bulk load (cb_bulk.cpp) and every change of a tree (cb_insert.cpp)
// lay their nodes out here, so the size rule and the encoding are one: a
// node is its header, its entries in order and, at the end of the block, a
// heap of their keys, entry i's key below entry i + 1's, a key equal to the
// one after it stored once and shared.
//
// An entry type E has `key` (bytes), `len`, `item` and, for interior nodes,
// `child`; the bulk load's own entries (CbBulkEntry) are laid out as they
// are given, without a copy.  The lists passed in hold the node's stored
// entries only (an interior node's low path is passed apart).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "storage/cb_format.h"
#include "storage/cb_ops.h"

// An entry's key bytes, their length and its child block.
template <class E> inline const uint8_t *cblayoutkey(const E &e) { return e.key; }
template <class E> inline int cblayoutlen(const E &e) { return e.len; }
template <class E> inline uint16_t cblayoutchild(const E &e) { return e.child; }
inline const uint8_t *cblayoutkey(const CbBulkEntry &e) { return static_cast<const uint8_t *>(e.key); }
inline int cblayoutlen(const CbBulkEntry &e) { return e.length; }
inline uint16_t cblayoutchild(const CbBulkEntry &) { return 0; }

// Whether two entries' keys are the same bytes.
template <class E> inline bool cbsamekey(const E &a, const E &b) {
  int n = cblayoutlen(a);
  return n == cblayoutlen(b) && (n == 0 || memcmp(cblayoutkey(a), cblayoutkey(b), (size_t)n) == 0);
}

// What entry i of a node whose entries are [from, ...) adds to its size: the
// entry and, unless its key repeats the stored key before it, the key bytes.
template <class E> inline int cbnodeterm(const E *e, size_t from, size_t i, int entrySize) {
  return entrySize + (i > from && cbsamekey(e[i], e[i - 1]) ? 0 : cblayoutlen(e[i]));
}

// Bytes a node with entries [from, to) takes: header, entries and key heap.
template <class E> inline int cbnodebytes(const E *e, size_t from, size_t to, int entrySize) {
  int bytes = CB_HEADER_BYTES;
  for (size_t i = from; i < to; i++) bytes += cbnodeterm(e, from, i, entrySize);
  return bytes;
}

// Writes a whole block of B bytes at `out`: entries [from, to), `low` the low
// path of an interior node (CB_LEAF_MARK: a leaf), `left` and `right` its
// neighbours on its level.  The caller has checked that the node fits.
template <class E>
inline void cbnodewrite(uint8_t *out, int B, int16_t low, uint16_t left, uint16_t right, const E *e, size_t from,
                        size_t to) {
  memset(out, 0, (size_t)B);
  bool leaf = low == CB_LEAF_MARK;
  int es = leaf ? CB_LEAF_ENTRY : CB_INTERIOR_ENTRY;
  cbsetword(out, CB_NODE_LOW, low);
  cbsetword(out, CB_NODE_LEFT, (int16_t)left);
  cbsetword(out, CB_NODE_RIGHT, (int16_t)right);
  cbsetword(out, CB_NODE_COUNT, (int16_t)(to - from));
  int pos = B, nextOffset = 0;
  for (size_t i = to; i-- > from;) {
    const E &x = e[i];
    int len = cblayoutlen(x), offset;
    if (i + 1 < to && cbsamekey(x, e[i + 1])) {
      offset = nextOffset;
    } else {
      pos -= len;
      if (len > 0) memcpy(out + pos, cblayoutkey(x), (size_t)len);
      offset = pos;
    }
    nextOffset = offset;
    uint8_t *entry = out + CB_HEADER_BYTES + (i - from) * (size_t)es;
    cbputentry(entry, offset, len, x.item);
    if (!leaf) cbput16be(entry + 8, cblayoutchild(x));
  }
  cbsetword(out, CB_NODE_HEAP, (int16_t)pos);
}

// SPDX-License-Identifier: GPL-3.0-or-later
// cbbulkload: a new tree filled from entries already in order.
//
// Inserting sorted keys one by one edits the rightmost leaf again and again
// and splits it each time it is full.  Here each node is laid out once:
// the leaves are packed from the first entry on, each as full as the block
// allows, then each interior level over the one below (its low path the
// first child, an entry for every further child keyed by the first entry
// under it, as an insertion writes it), up to a single root.  Every block is
// written once through the file's buffers, numbered from 1
// in the order made: the leaves first, left to right, then each level above.
// The result is the tree the engine's checker accepts and its operations
// work on, later insertions and deletions included.
#include <cstring>
#include <vector>

#include "storage/cb_intern.h"
#include "storage/cb_layout.h"

namespace {

struct Piece {
  const uint8_t *key;
  int len;
  uint32_t item;
  uint16_t child;  // interior entries only
};

struct Made {
  uint16_t block;
  Piece first;  // the first entry under it
};

// Writes one node: entries [from, to) of p as its entries; `low` the low
// path of an interior node (leaf: CB_LEAF_MARK).
template <class E>
bool WriteNode(CbtFile *f, int B, uint16_t block, int16_t low, uint16_t left, uint16_t right, const E *p, size_t from,
               size_t to) {
  uint8_t *out = static_cast<uint8_t *>(cbnewblk(f->blocks, block));
  if (!out) return cbfail(CBE_NEW_BLOCK, CBC_INSERT_KEY), false;
  cbnodewrite(out, B, low, left, right, p, from, to);
  if (cbputblk(f->blocks, out, 0) != 1) return cbfail(CBE_PUT_BLOCK, CBC_INSERT_KEY), false;
  return true;
}

// Splits entries [from, count) into runs that each fit a block: the end of
// each run.
template <class E> std::vector<size_t> Runs(const E *p, size_t count, size_t from, int entrySize, int B) {
  std::vector<size_t> ends;
  size_t start = from;
  int bytes = CB_HEADER_BYTES;
  for (size_t i = from; i < count; i++) {
    int more = cbnodeterm(p, start, i, entrySize);
    if (i > start && bytes + more > B) {
      ends.push_back(i);
      start = i;
      bytes = CB_HEADER_BYTES + cbnodeterm(p, start, i, entrySize);
    } else {
      bytes += more;
    }
  }
  if (start < count) ends.push_back(count);
  return ends;
}

}  // namespace

int cbbulkload(CbtHandle *tree, const CbBulkEntry *entries, size_t count) {
  if (cbvalidate(tree) != 1) return -1;
  CbtFile *f = tree->file;
  if (f->mode == CB_MODE_READ) return cbfail(CBE_READ_ONLY, CBC_INSERT_KEY);
  CbControl &ctl = f->ctl;
  if (ctl.w[CB_CTL_ROOT] != 0 || ctl.w[CB_CTL_HIGHEST] != 0) return cbfail(CBE_BAD_FILE, CBC_INSERT_KEY);
  if (count == 0) return 1;
  if (!entries) return cbfail(CBE_BAD_CURSOR, CBC_INSERT_KEY);
  const int B = ctl.w[CB_CTL_BLKSIZE];
  // Every entry in strict (key, item) order, every key within the limit.
  // The leaves are written from the entries as given: a copy of them all
  // would cost more than the load (its pages are new memory to the process).
  for (size_t i = 0; i < count; i++) {
    const CbBulkEntry &e = entries[i];
    if (e.length < 0 || e.length > cbmaxkey() || e.length + CB_HEADER_BYTES + CB_INTERIOR_ENTRY > B ||
        (e.length > 0 && !e.key))
      return -1;
    if (i > 0 && cbcompareentry(tree, entries[i - 1].key, entries[i - 1].length, entries[i - 1].item, e.key,
                                e.length, e.item) >= 0)
      return cbfail(CBE_DUP_PAIR, CBC_INSERT_KEY);
  }
  // The leaves.
  std::vector<size_t> ends = Runs(entries, count, 0, CB_LEAF_ENTRY, B);
  size_t blocksNeeded = ends.size();
  if (blocksNeeded >= CB_MAX_BLOCKS) return cbfail(CBE_NEW_BLOCK, CBC_GET_FREE_BLOCK);
  std::vector<Made> level;
  uint16_t next = 1;
  size_t start = 0;
  for (size_t k = 0; k < ends.size(); k++) {
    uint16_t block = next++;
    uint16_t left = k == 0 ? 0 : (uint16_t)(block - 1), right = k + 1 < ends.size() ? (uint16_t)(block + 1) : 0;
    if (!WriteNode(f, B, block, CB_LEAF_MARK, left, right, entries, start, ends[k])) return -1;
    const CbBulkEntry &first = entries[start];
    level.push_back({block, {cblayoutkey(first), first.length, first.item, 0}});
    start = ends[k];
  }
  ctl.w[CB_CTL_FIRST] = level.front().block;
  ctl.w[CB_CTL_LAST] = level.back().block;
  int depth = 1;
  // The interior levels: children [0] is each node's low path, the others
  // its entries.
  while (level.size() > 1) {
    std::vector<Piece> children(level.size());
    for (size_t i = 0; i < level.size(); i++) children[i] = {level[i].first.key, level[i].first.len,
                                                             level[i].first.item, level[i].block};
    // A node of children [a, b) holds entries a + 1 .. b - 1.
    std::vector<size_t> groupEnds;
    size_t a = 0;
    while (a < children.size()) {
      size_t b = a + 1;
      while (b < children.size() && cbnodebytes(children.data(), a + 1, b + 1, CB_INTERIOR_ENTRY) <= B) b++;
      // A last node of its low path alone takes one child from the one before.
      if (b == children.size() && b - a == 1 && !groupEnds.empty() && groupEnds.back() - (groupEnds.size() > 1 ? groupEnds[groupEnds.size() - 2] : 0) > 2) {
        groupEnds.back()--;
        a--;
      }
      groupEnds.push_back(b);
      a = b;
    }
    if (next + groupEnds.size() >= (size_t)CB_MAX_BLOCKS) return cbfail(CBE_NEW_BLOCK, CBC_GET_FREE_BLOCK);
    std::vector<Made> above;
    a = 0;
    for (size_t k = 0; k < groupEnds.size(); k++) {
      uint16_t block = next++;
      uint16_t left = k == 0 ? 0 : (uint16_t)(block - 1), right = k + 1 < groupEnds.size() ? (uint16_t)(block + 1) : 0;
      if (!WriteNode(f, B, block, (int16_t)children[a].child, left, right, children.data(), a + 1, groupEnds[k]))
        return -1;
      above.push_back({block, level[a].first});
      a = groupEnds[k];
    }
    level.swap(above);
    depth++;
  }
  ctl.w[CB_CTL_ROOT] = level.front().block;
  ctl.w[CB_CTL_HIGHEST] = (uint16_t)(next - 1);
  ctl.w[CB_CTL_DEPTH] = (uint16_t)depth;
  ctl.w[CB_CTL_PARITY] = cbctlparity(ctl);
  return 1;
}

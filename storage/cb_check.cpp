// SPDX-License-Identifier: GPL-3.0-or-later
// The structure checker (see cb_check.h).
#include "storage/cb_check.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/cb_format.h"
#include "storage/cb_intern.h"

namespace {

// Gives block n, or false when it cannot be read or its entries reach past its end.
typedef std::function<bool(unsigned, std::vector<uint8_t> *)> BlockReader;

// One end of the range a subtree may span; an unset bound means no limit on that side, as at the
// root. The key is a copy because a first entry is handed up after the block it came from is gone.
struct Bound {
  bool set = false;
  std::string key;
  uint32_t item = 0;
};

// One run over one tree. The caller fills read, compare and ctl, then calls Run. The methods share
// `seen`, where Node marks 1 and FreeChain marks 2, so a block still 0 at the end belongs to
// neither.
struct Checker {
  BlockReader read;
  CbCompare compare;
  CbControl ctl;
  int B = 0;
  std::string fault;
  std::vector<uint8_t> seen;                   // per block: 1 tree node, 2 free
  std::vector<std::vector<unsigned>> levels;   // nodes of each level, left to right
  CbTreeStats stats = {};

  // Keeps the first fault and drops later ones, so an outer caller cannot hide the cause found
  // deeper down. The result is false in both cases, which lets a check report and fail in one
  // return.
  bool Fault(const char *format, ...) {
    if (!fault.empty()) return false;
    char text[300];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fault = text;
    return false;
  }

  // Orders by key first, then by item as an unsigned number: equal keys with items 5 and 9 give
  // -1.
  int Cmp(const uint8_t *k1, int l1, uint32_t i1, const std::string &k2, uint32_t i2) {
    int c = compare(k1, l1, k2.data(), (int)k2.size());
    if (c) return c;
    return i1 < i2 ? -1 : i1 > i2 ? 1 : 0;
  }

  // Must pass before the walk starts: Run sizes `seen` from the highest block and `levels` from
  // the depth, and Node indexes both.
  bool Control() {
    if (B < CB_MIN_BLOCK) return Fault("control record: block size %d below %d", B, CB_MIN_BLOCK);
    if (cbctlparity(ctl) != ctl.w[CB_CTL_PARITY]) return Fault("control record: parity error");
    unsigned high = ctl.w[CB_CTL_HIGHEST];
    // Indexed by a word's place in the control record; the blanks stand for words the loop below
    // does not visit.
    const char *names[] = {"", "root", "", "first leaf", "last leaf", "free-chain head"};
    // Zero passes, as it means "none". 0xFFFF is refused on its own because a highest block of
    // 65535 would let it through the range test.
    for (int w : {CB_CTL_ROOT, CB_CTL_FIRST, CB_CTL_LAST, CB_CTL_FREE})
      if (ctl.w[w] > high || ctl.w[w] == 0xFFFF)
        return Fault("control record: %s %u beyond highest block %u", names[w], ctl.w[w], high);
    bool empty = ctl.w[CB_CTL_ROOT] == 0;
    // Root and depth must be both zero or both set, since Run decides by the depth whether there
    // is a root to visit.
    if (empty != (ctl.w[CB_CTL_DEPTH] == 0))
      return Fault("control record: root %u with depth %u", ctl.w[CB_CTL_ROOT], ctl.w[CB_CTL_DEPTH]);
    if (empty && (ctl.w[CB_CTL_FIRST] || ctl.w[CB_CTL_LAST]))
      return Fault("control record: empty tree with first or last leaf set");
    // Caps the recursion of Node, which goes one call deeper per level.
    if (ctl.w[CB_CTL_DEPTH] > 64) return Fault("control record: depth %u", ctl.w[CB_CTL_DEPTH]);
    return true;
  }

  // Checks the node and everything under it; every entry lies in [lo, hi).
  // *first receives the first entry under it.
  bool Node(unsigned block, int level, const Bound &lo, const Bound &hi, Bound *first) {
    // Comes before the look into `seen`, which has no element beyond the highest block.
    if (block == 0 || block > ctl.w[CB_CTL_HIGHEST])
      return Fault("block %u: child pointer out of range (highest %u)", block, ctl.w[CB_CTL_HIGHEST]);
    // Marked before the children are visited, so a pointer back to an ancestor ends here instead
    // of recursing without end. A child shared by two parents is caught the same way.
    if (seen[block]) return Fault("block %u: reached twice", block);
    seen[block] = 1;
    std::vector<uint8_t> raw;
    if (!read(block, &raw)) return Fault("block %u: cannot be read or its entries run past the block end", block);
    const uint8_t *b = raw.data();
    // Children are visited left to right, so each level's row fills in that order; Links takes the
    // neighbours in a row as the expected siblings.
    levels[level].push_back(block);
    // This word also tells the kind of block: the leaf mark, 0 for a free block, or else the
    // number of the first child.
    int16_t low = cbword(b, CB_NODE_LOW);
    int count = cbword(b, CB_NODE_COUNT);
    int heap = cbword(b, CB_NODE_HEAP);
    bool leaf = low == CB_LEAF_MARK;
    if (low == 0) return Fault("block %u: a free block inside the tree", block);
    // The level falls by one per step from depth - 1, so this holds all leaves to the same depth.
    if (leaf != (level == 0))
      return Fault("block %u: %s at level %d", block, leaf ? "leaf" : "interior node", level);
    int es = leaf ? CB_LEAF_ENTRY : CB_INTERIOR_ENTRY;
    // An interior node may have no entries, being then its low path alone. Negative counts get
    // past the block readers and stop here.
    if (count < (leaf ? 1 : 0)) return Fault("block %u: entry count %d", block, count);
    // Entries grow up from the header and keys fill the block from `heap` to its end, so the heap
    // may not start before the last entry ends.
    if (heap > B || heap < CB_HEADER_BYTES + count * es)
      return Fault("block %u: key-heap start %d outside %d..%d", block, heap, CB_HEADER_BYTES + count * es, B);
    int prevOffset = -1, prevEnd = -1;
    for (int i = 0; i < count; i++) {
      CbEntryView e = cbentry(b, i);
      if (e.keyLength < 0 || e.keyOffset < heap || e.keyOffset + e.keyLength > B)
        return Fault("block %u: key %d (offset %d, length %d) outside the key heap %d..%d", block, i,
                     e.keyOffset, e.keyLength, heap, B);
      // Neighbouring entries may share key bytes by having the same offset; a new offset must
      // start at or after the end of the keys before. After a key at 200 of length 5, an offset of
      // 200 is fine, 205 is fine and 203 is a fault.
      if (e.keyOffset != prevOffset) {
        if (e.keyOffset < prevEnd)
          return Fault("block %u: key %d overlaps or precedes the key before it", block, i);
        prevOffset = e.keyOffset;
        prevEnd = e.keyOffset + e.keyLength;
      } else if (e.keyOffset + e.keyLength > prevEnd) {
        prevEnd = e.keyOffset + e.keyLength;
      }
      // Strictly rising, so a repeated (key, item) pair is a fault too, while equal keys with
      // rising items pass.
      if (i > 0) {
        CbEntryView p = cbentry(b, i - 1);
        std::string pk(reinterpret_cast<const char *>(p.key), p.keyLength);
        if (Cmp(e.key, e.keyLength, e.item, pk, p.item) <= 0)
          return Fault("block %u: entry %d is not above entry %d", block, i, i - 1);
      }
      // The lower bound is inclusive because a separator equals the first entry under its child;
      // the upper bound is that of the next child and so exclusive.
      if (lo.set && Cmp(e.key, e.keyLength, e.item, lo.key, lo.item) < 0)
        return Fault("block %u: entry %d below the separator over it", block, i);
      if (hi.set && Cmp(e.key, e.keyLength, e.item, hi.key, hi.item) >= 0)
        return Fault("block %u: entry %d not below the next separator", block, i);
    }
    if (leaf) {
      stats.leaves++;
      stats.entries += count;
      CbEntryView e = cbentry(b, 0);
      first->set = true;
      first->key.assign(reinterpret_cast<const char *>(e.key), e.keyLength);
      first->item = e.item;
      return true;
    }
    stats.interiors++;
    // Children: the low path below entry 0, entry i's child from it up to entry i + 1.
    std::vector<Bound> seps(count);
    for (int i = 0; i < count; i++) {
      CbEntryView e = cbentry(b, i);
      seps[i].set = true;
      seps[i].key.assign(reinterpret_cast<const char *>(e.key), e.keyLength);
      seps[i].item = e.item;
    }
    // Index -1 stands for the low path. With two entries the children span [lo, sep 0), [sep 0,
    // sep 1) and [sep 1, hi).
    for (int i = -1; i < count; i++) {
      // The word is read as signed, so block 40000 arrives as -25536; the cast brings 40000 back.
      unsigned child = i < 0 ? (uint16_t)low : cbentry(b, i).child;
      const Bound &clo = i < 0 ? lo : seps[i];
      const Bound &chi = i + 1 < count ? seps[i + 1] : hi;
      Bound childFirst;
      if (!Node(child, level - 1, clo, chi, &childFirst)) {
        if (fault.empty()) Fault("block %u: child %u is unsound", block, child);
        return false;
      }
      // The first entry under the low path is the first under this node as well, and goes up to be
      // compared with the separator in a parent.
      if (i < 0) *first = childFirst;
      // Each separator is the first entry under its child.
      if (i >= 0 && (childFirst.key != seps[i].key || childFirst.item != seps[i].item))
        return Fault("block %u: separator %d is not the first entry under child %u", block, i, child);
    }
    return true;
  }

  // Needs the rows Node filled. A row spans the whole level, so links between nodes of different
  // parents are checked too, and the outermost links must be 0.
  bool Links() {
    for (size_t level = 0; level < levels.size(); level++) {
      const std::vector<unsigned> &row = levels[level];
      for (size_t i = 0; i < row.size(); i++) {
        std::vector<uint8_t> raw;
        read(row[i], &raw);
        unsigned left = (uint16_t)cbword(raw.data(), CB_NODE_LEFT);
        unsigned right = (uint16_t)cbword(raw.data(), CB_NODE_RIGHT);
        unsigned wantLeft = i > 0 ? row[i - 1] : 0, wantRight = i + 1 < row.size() ? row[i + 1] : 0;
        if (left != wantLeft)
          return Fault("block %u: left sibling %u, expected %u (level %zu)", row[i], left, wantLeft, level);
        if (right != wantRight)
          return Fault("block %u: right sibling %u, expected %u (level %zu)", row[i], right, wantRight, level);
      }
    }
    if (!levels.empty() && !levels[0].empty()) {
      if (ctl.w[CB_CTL_FIRST] != levels[0].front())
        return Fault("control record: first leaf %u, expected %u", ctl.w[CB_CTL_FIRST], levels[0].front());
      if (ctl.w[CB_CTL_LAST] != levels[0].back())
        return Fault("control record: last leaf %u, expected %u", ctl.w[CB_CTL_LAST], levels[0].back());
    }
    return true;
  }

  // Runs after the tree walk, whose marks show a chain that strays into the tree. Free blocks are
  // linked through their left-sibling word, and 0 ends the chain.
  bool FreeChain() {
    for (unsigned b = ctl.w[CB_CTL_FREE]; b != 0;) {
      if (b > ctl.w[CB_CTL_HIGHEST]) return Fault("free chain: block %u beyond highest block", b);
      if (seen[b] == 1) return Fault("free chain: block %u is a node of the tree", b);
      if (seen[b] == 2) return Fault("free chain: block %u comes twice (a cycle)", b);
      seen[b] = 2;
      std::vector<uint8_t> raw;
      if (!read(b, &raw)) return Fault("free chain: block %u cannot be read", b);
      if (cbword(raw.data(), CB_NODE_LOW) != 0) return Fault("free chain: block %u is not free", b);
      stats.freeBlocks++;
      b = (uint16_t)cbword(raw.data(), CB_NODE_LEFT);
    }
    for (unsigned b = 1; b <= ctl.w[CB_CTL_HIGHEST]; b++)
      if (!seen[b]) return Fault("block %u: neither in the tree nor on the free chain", b);
    return true;
  }

  // The order matters: Control vouches for the sizes, Node fills `seen` and `levels`, and Links
  // and FreeChain read them. An empty tree skips Node but still has its free chain checked.
  bool Run() {
    B = ctl.w[CB_CTL_BLKSIZE];
    stats.blockSize = B;
    if (!Control()) return false;
    // One element more than the highest block, since numbers start at 1 and block 0 holds the
    // control record.
    seen.assign(ctl.w[CB_CTL_HIGHEST] + 1u, 0);
    int depth = ctl.w[CB_CTL_DEPTH];
    stats.depth = depth;
    levels.assign(depth, {});
    if (depth > 0) {
      Bound none, first;
      if (!Node(ctl.w[CB_CTL_ROOT], depth - 1, none, none, &first)) return false;
      if (levels[depth - 1].size() != 1) return Fault("root level holds more than one node");
    }
    return Links() && FreeChain();
  }
};

// On failure the stats hold what was counted up to the fault; on success the fault text is
// emptied.
int Finish(Checker &c, bool ok, char *fault, size_t size, CbTreeStats *stats) {
  if (fault && size) snprintf(fault, size, "%s", ok ? "" : c.fault.c_str());
  if (stats) *stats = c.stats;
  return ok ? 1 : 0;
}

}  // namespace

int cbcheckfile(const char *path, CbCompare compare, char *fault, size_t size, CbTreeStats *stats) {
  Checker c;
  c.compare = compare ? compare : cbdefaultcompare;
  FILE *in = path ? fopen(path, "rb") : nullptr;
  if (!in) {
    c.Fault("cannot open %s", path ? path : "(no path)");
    return Finish(c, false, fault, size, stats);
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  fclose(in);
  if (bytes.size() < (size_t)CB_CTL_BYTES) {
    c.Fault("file of %zu bytes holds no control record", bytes.size());
    return Finish(c, false, fault, size, stats);
  }
  for (int i = 0; i < CB_CTL_WORDS; i++) c.ctl.w[i] = cbget16be(&bytes[2 * i]);
  int B = c.ctl.w[CB_CTL_BLKSIZE];
  // Block n starts at n times the block size: block 7 of 512-byte blocks is bytes 3584 to 4095.
  // cbcheckblock then makes sure the entries fit, so Node can read them from the copy.
  c.read = [&bytes, B](unsigned block, std::vector<uint8_t> *out) {
    size_t at = (size_t)block * B;
    if (B < CB_MIN_BLOCK || at + B > bytes.size()) return false;
    out->assign(bytes.begin() + at, bytes.begin() + at + B);
    return cbcheckblock(out->data(), block, CBP_TO_MEMORY, B) == 1;
  };
  bool ok = c.Run();
  // The walk has by now read each block from 1 up to the highest, so this matters for a tree
  // without any: block 0 must still be there in full, not just its control words.
  if (ok && bytes.size() < ((size_t)c.ctl.w[CB_CTL_HIGHEST] + 1) * B)
    ok = c.Fault("file of %zu bytes is shorter than its %u blocks", bytes.size(), c.ctl.w[CB_CTL_HIGHEST] + 1u);
  return Finish(c, ok, fault, size, stats);
}

int cbcheckhandle(CbtHandle *tree, char *fault, size_t size, CbTreeStats *stats) {
  Checker c;
  if (cbvalidate(tree) != 1) {
    c.Fault("not an open tree handle");
    return Finish(c, false, fault, size, stats);
  }
  CbtFile *f = tree->file;
  c.compare = tree->compare;
  c.ctl = f->ctl;
  c.ctl.w[CB_CTL_PARITY] = cbctlparity(c.ctl);  // the working copy gets its parity when written
  int B = c.ctl.w[CB_CTL_BLKSIZE];
  // Copies the block and gives the buffer back at once, so the recursion of Node does not hold one
  // pool buffer per level.
  c.read = [f, B](unsigned block, std::vector<uint8_t> *out) {
    void *p = cbgetblk(f->blocks, block);
    if (!p) return false;
    const uint8_t *b = static_cast<const uint8_t *>(p);
    out->assign(b, b + B);
    cbrelblk(f->blocks, p);
    int16_t count = cbword(b, CB_NODE_COUNT);
    int es = cbword(b, CB_NODE_LOW) == CB_LEAF_MARK ? CB_LEAF_ENTRY : CB_INTERIOR_ENTRY;
    // Keeps entry reads inside the copy; a count of zero or less is left for Node to judge.
    return count <= 0 || CB_HEADER_BYTES + count * es <= B;
  };
  bool ok = c.Run();
  return Finish(c, ok, fault, size, stats);
}

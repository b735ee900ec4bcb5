// SPDX-License-Identifier: GPL-3.0-or-later
// cbinsert, cbdelete and cbmodify: the changes of a tree.
//
// Every change decodes the nodes it touches into lists of entries, moves
// entries between the lists and writes each node back whole, its key heap
// rebuilt in entry order (so the bytes are the same as if the heap had been
// edited in place).  An interior node is handled as a list of children, the
// first being its low path keyed by the first entry under it, so leaves and
// interior nodes shift, split and join by the same code.
//
// Each decoded leaf entry remembers where it was; after the nodes of one step
// are written, every cursor and mark of the file on a moved entry follows it.
//
// Separators: an interior entry is the first entry of the leftmost leaf under
// its child.  A deletion that takes the first entry under a child writes the
// separator that names it anew, so the rule holds after every change.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "core/ch_err.h"
#include "storage/cb_intern.h"
#include "storage/cb_layout.h"

namespace {

struct Ent {
  const uint8_t *key;
  int len;
  uint32_t item;
  uint16_t child;   // interior: the child block (element 0: the low path)
  uint16_t oblock;  // leaf: the block and slot this entry had (0: a new entry)
  int16_t oslot;
};

struct Node {
  uint16_t block = 0;
  int level = 0;  // 0 leaves
  uint16_t left = 0, right = 0;
  std::vector<Ent> e;
  int bytes = -1;  // Size() while entries move through Put and Take; -1 unknown
};

struct Op {
  CbtHandle *h;
  CbtFile *f;
  int B;  // the file's block size
  std::deque<std::vector<uint8_t>> kept;
  const uint8_t *Keep(const void *p, int n) {
    kept.emplace_back(n);
    if (n > 0) memcpy(kept.back().data(), p, n);
    return kept.back().data();
  }
  CbControl &ctl() { return f->ctl; }
  int Threshold() const { return (3 * B - 30) / 4; }  // a node below it may join
};

bool Fail(int error, int context) {
  cbfail(error, context);
  return false;
}


int Compare(Op &op, const Ent &a, const void *key, int len, uint32_t item) {
  return cbcompareentry(op.h, a.key, a.len, a.item, key, len, item);
}

// Bytes a node of these entries takes (an interior node's element 0 is its
// low path, not stored as an entry).
int Size(const std::vector<Ent> &e, size_t from, size_t to, int level) {
  size_t first = level == 0 ? from : from + 1;
  return cbnodebytes(e.data(), first, to, level == 0 ? CB_LEAF_ENTRY : CB_INTERIOR_ENTRY);
}
int Size(const Node &n) { return Size(n.e, 0, n.e.size(), n.level); }

// What entry i adds to Size() (the low path nothing).
int Term(const Node &n, long i) {
  long first = n.level == 0 ? 0 : 1;
  if (i < first || i >= (long)n.e.size()) return 0;
  return cbnodeterm(n.e.data(), (size_t)first, (size_t)i, n.level == 0 ? CB_LEAF_ENTRY : CB_INTERIOR_ENTRY);
}
int Terms(const Node &n, long from, long to) {
  int sum = 0;
  for (long i = from; i < to; i++) sum += Term(n, i);
  return sum;
}
bool Fits(Op &op, Node &n) {
  if (n.bytes < 0) n.bytes = Size(n);
  return n.bytes <= op.B;
}
// Insertion and removal that keep the node's size up to date: only the terms
// of the neighbours of the change can differ.
void Put(Node &n, size_t i, const Ent &x) {
  if (n.bytes < 0) n.bytes = Size(n);
  long at = (long)i;
  int before = Terms(n, at - 1, at + 2);
  n.e.insert(n.e.begin() + i, x);
  n.bytes += Terms(n, at - 1, at + 3) - before;
}
void Take(Node &n, size_t i) {
  if (n.bytes < 0) n.bytes = Size(n);
  long at = (long)i;
  int before = Terms(n, at - 1, at + 3);
  n.e.erase(n.e.begin() + i);
  n.bytes += Terms(n, at - 1, at + 2) - before;
}

// ---- blocks -------------------------------------------------------------------------------
bool PatchWord(Op &op, unsigned block, int index, uint16_t value, int context) {
  void *p = cbgetblk(op.f->blocks, block);
  if (!p) return Fail(CBE_GET_BLOCK, context);
  cbsetword(p, index, (int16_t)value);
  if (cbputblk(op.f->blocks, p, 0) != 1) return Fail(CBE_PUT_BLOCK, context);
  return true;
}

// The head of the free chain, else block highest + 1 written at once as zeros
// so that the file covers it.
bool TakeBlock(Op &op, uint16_t *block) {
  CbControl &ctl = op.ctl();
  if (ctl.w[CB_CTL_FREE] != 0) {
    unsigned b = ctl.w[CB_CTL_FREE];
    if (b > ctl.w[CB_CTL_HIGHEST]) return Fail(CBE_CORRUPT, CBC_GET_FREE_BLOCK);
    void *p = cbgetblk(op.f->blocks, b);
    if (!p) return Fail(CBE_GET_BLOCK, CBC_GET_FREE_BLOCK);
    bool isFree = cbword(p, CB_NODE_LOW) == 0;
    uint16_t next = (uint16_t)cbword(p, CB_NODE_LEFT);
    cbrelblk(op.f->blocks, p);
    if (!isFree) return Fail(CBE_CORRUPT, CBC_GET_FREE_BLOCK);
    ctl.w[CB_CTL_FREE] = next;
    *block = (uint16_t)b;
    return true;
  }
  unsigned b = ctl.w[CB_CTL_HIGHEST] + 1u;
  if (b >= CB_MAX_BLOCKS) return Fail(CBE_NEW_BLOCK, CBC_GET_FREE_BLOCK);
  void *p = cbnewblk(op.f->blocks, b);
  if (!p) return Fail(CBE_NEW_BLOCK, CBC_GET_FREE_BLOCK);
  if (cbputblk(op.f->blocks, p, 1) != 1) return Fail(CBE_PUT_BLOCK, CBC_GET_FREE_BLOCK);
  ctl.w[CB_CTL_HIGHEST] = (uint16_t)b;
  *block = (uint16_t)b;
  return true;
}

bool FreeBlock(Op &op, unsigned block) {
  void *p = cbgetblk(op.f->blocks, block);
  if (!p) return Fail(CBE_GET_BLOCK, CBC_REMOVE_KEYS);
  memset(p, 0, op.B);
  cbsetword(p, CB_NODE_LEFT, (int16_t)op.ctl().w[CB_CTL_FREE]);
  if (cbputblk(op.f->blocks, p, 0) != 1) return Fail(CBE_PUT_BLOCK, CBC_REMOVE_KEYS);
  op.ctl().w[CB_CTL_FREE] = (uint16_t)block;
  return true;
}

// ---- nodes --------------------------------------------------------------------------------
// The first entry of the leftmost leaf under `block` (a node at `level`).
bool FirstUnder(Op &op, unsigned block, int level, Ent *out) {
  for (int l = level; l > 0; l--) {
    void *p = cbpinnode(op.f, block, l, CBC_LOW_PATH_LEAF);
    if (!p) return false;
    block = (uint16_t)cbword(p, CB_NODE_LOW);
    cbunpin(op.f, p);
  }
  void *p = cbpinnode(op.f, block, 0, CBC_LOW_PATH_LEAF);
  if (!p) return false;
  if (cbword(p, CB_NODE_COUNT) < 1 || !cbentryok(p, 0, op.B)) {
    cbunpin(op.f, p);
    return Fail(CBE_CORRUPT, CBC_LOW_PATH_LEAF);
  }
  CbEntryView v = cbentry(p, 0);
  *out = {op.Keep(v.key, v.keyLength), v.keyLength, v.item, 0, 0, 0};
  cbunpin(op.f, p);
  return true;
}

bool Load(Op &op, unsigned block, int level, Node *n, int context) {
  void *p = cbpinnode(op.f, block, level, context);
  if (!p) return false;
  const uint8_t *raw = op.Keep(p, op.B);
  cbunpin(op.f, p);
  n->block = (uint16_t)block;
  n->level = level;
  n->left = (uint16_t)cbword(raw, CB_NODE_LEFT);
  n->right = (uint16_t)cbword(raw, CB_NODE_RIGHT);
  n->e.clear();
  n->bytes = -1;
  int count = cbword(raw, CB_NODE_COUNT);
  if (level > 0 && count >= 0) {
    Ent low;
    uint16_t lowBlock = (uint16_t)cbword(raw, CB_NODE_LOW);
    if (!FirstUnder(op, lowBlock, level - 1, &low)) return false;
    low.child = lowBlock;
    n->e.push_back(low);
  }
  for (int i = 0; i < count; i++) {
    if (!cbentryok(raw, i, op.B)) return Fail(CBE_CORRUPT, context);
    CbEntryView v = cbentry(raw, i);
    Ent x = {v.key, v.keyLength, v.item, v.child, 0, 0};
    if (level == 0) {
      x.oblock = (uint16_t)block;
      x.oslot = (int16_t)i;
    }
    n->e.push_back(x);
  }
  return true;
}

void Encode(Op &op, const Node &n, uint8_t *out) {
  if (n.level == 0) {
    cbnodewrite(out, op.B, CB_LEAF_MARK, n.left, n.right, n.e.data(), 0, n.e.size());
    return;
  }
  int16_t low = (int16_t)(n.e.empty() ? 0 : n.e[0].child);
  cbnodewrite(out, op.B, low, n.left, n.right, n.e.data(), n.e.empty() ? 0 : 1, n.e.size());
}

// Cursors and marks on an entry of these leaves follow it to where it is now.
void FollowEntries(Op &op, const std::vector<Node *> &nodes) {
  for (CbtHandle *h = cbEngineHere->handles; h; h = h->next) {
    if (h->file != op.f) continue;
    for (CbCursor *c : {&h->cursor, &h->mark}) {
      if (c->state != CB_ON_ENTRY) continue;
      bool done = false;
      for (Node *n : nodes) {
        if (n->level != 0) continue;
        for (size_t i = 0; i < n->e.size() && !done; i++)
          if (n->e[i].oblock == c->block && n->e[i].oslot == c->slot) {
            c->block = n->block;
            c->slot = (int16_t)i;
            done = true;
          }
        if (done) break;
      }
    }
  }
}

// Writes the nodes of one step, then moves the cursors.
bool Commit(Op &op, const std::vector<Node *> &nodes, int context) {
  std::vector<uint8_t> scratch(op.B);
  for (Node *n : nodes) {
    if (Size(*n) > op.B) return Fail(CBE_CORRUPT, CBC_NODE_SPACE);
    Encode(op, *n, scratch.data());
    void *p = cbgetblk(op.f->blocks, n->block);
    if (!p) return Fail(CBE_GET_BLOCK, context);
    memcpy(p, scratch.data(), op.B);
    if (cbputblk(op.f->blocks, p, 0) != 1) return Fail(CBE_PUT_BLOCK, context);
  }
  FollowEntries(op, nodes);
  return true;
}

int IndexOfChild(const Node &p, unsigned child) {
  for (size_t i = 0; i < p.e.size(); i++)
    if (p.e[i].child == child) return (int)i;
  return -1;
}

// First position whose entry is not less than (key, item); *exact when equal.
size_t Bisect(Op &op, const std::vector<Ent> &e, size_t from, const void *key, int len,
              uint32_t item, bool *exact) {
  size_t lo = from, hi = e.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (Compare(op, e[mid], key, len, item) < 0) lo = mid + 1;
    else hi = mid;
  }
  *exact = lo < e.size() && Compare(op, e[lo], key, len, item) == 0;
  return lo;
}

// ---- insertion ------------------------------------------------------------------------------
bool Place(Op &op, const std::vector<CbStep> &path, Node &n, Ent x, size_t g);

bool NewRoot(Op &op) {
  CbControl &ctl = op.ctl();
  Node root;
  if (!TakeBlock(op, &root.block)) return Fail(cbErrNumber, CBC_NEW_ROOT);
  root.level = ctl.w[CB_CTL_DEPTH];
  Ent low;
  if (!FirstUnder(op, ctl.w[CB_CTL_ROOT], root.level - 1, &low)) return false;
  low.child = ctl.w[CB_CTL_ROOT];
  root.e.push_back(low);
  if (!Commit(op, {&root}, CBC_NEW_ROOT)) return false;
  ctl.w[CB_CTL_ROOT] = root.block;
  ctl.w[CB_CTL_DEPTH]++;
  return true;
}

// Adds the entry for `child` (a node at level - 1) to the interior level
// `level`, growing a new root when that level does not exist yet.
bool AddSeparator(Op &op, int level, unsigned child) {
  if (level >= op.ctl().w[CB_CTL_DEPTH] && !NewRoot(op)) return false;
  Ent k;
  if (!FirstUnder(op, child, level - 1, &k)) return false;
  k.child = (uint16_t)child;
  std::vector<CbStep> path;
  if (cbdescend(op.h, k.key, k.len, k.item, level, &path) != 1) return Fail(cbErrNumber, CBC_RESYNC);
  Node p;
  if (!Load(op, path.back().block, level, &p, CBC_RESYNC)) return false;
  bool exact;
  size_t g = Bisect(op, p.e, 1, k.key, k.len, k.item, &exact);
  if (exact) return Fail(CBE_CORRUPT, CBC_RESYNC);
  return Place(op, path, p, k, g);
}

// Split point of a full list: both parts fit, their sizes as close as
// possible, ties going to the point nearest the new entry's slot g.  0 when
// no two-way split fits (then each of [0, g), [g], [g + 1, m) does).
size_t SplitPoint(Op &op, const std::vector<Ent> &all, int level, size_t g) {
  size_t best = 0;
  long bestDiff = 0;
  size_t m = all.size();
  // Sizes of the prefix [0, t) and the suffix [t, m) from running sums of key
  // bytes (an entry equal to the one before it in its part stores none).
  auto same = [&](size_t i) { return i > 0 && cbsamekey(all[i], all[i - 1]); };
  std::vector<long> pre(m + 1, 0), suf(m + 2, 0);
  for (size_t t = 1; t <= m; t++) pre[t] = pre[t - 1] + (same(t - 1) ? 0 : all[t - 1].len);
  for (size_t t = m; t-- > 0;) suf[t] = suf[t + 1] + (t + 1 < m && same(t + 1) ? 0 : all[t].len);
  std::vector<long> left(m + 1), right(m + 1);
  for (size_t t = 1; t < m; t++) {
    if (level == 0) {
      left[t] = CB_HEADER_BYTES + CB_LEAF_ENTRY * (long)t + pre[t];
      right[t] = CB_HEADER_BYTES + CB_LEAF_ENTRY * (long)(m - t) + suf[t];
    } else {
      // Element 0 of each part becomes the low path and stores no key.
      long keysLeft = t >= 2 ? pre[t] - pre[1] + (same(1) ? all[1].len : 0) : 0;
      left[t] = CB_HEADER_BYTES + CB_INTERIOR_ENTRY * (long)(t - 1) + keysLeft;
      right[t] = CB_HEADER_BYTES + CB_INTERIOR_ENTRY * (long)(m - t - 1) + suf[t + 1];
    }
  }
  for (size_t t = 1; t < m; t++) {
    if (left[t] > op.B || right[t] > op.B) continue;
    long diff = labs((long)left[t] - right[t]);
    long near = labs((long)t - (long)g), bestNear = labs((long)best - (long)g);
    if (!best || diff < bestDiff || (diff == bestDiff && near < bestNear)) {
      best = t;
      bestDiff = diff;
    }
  }
  return best;
}

// Places entry x at slot g of node n (decoded, at the end of `path`): in n when
// it has room, else after shifting entries into the right or left sibling
// under the same parent, else by a split.  The parent's entries are then made
// to match (shifted siblings re-keyed, new nodes added).
bool Place(Op &op, const std::vector<CbStep> &path, Node &n, Ent x, size_t g) {
  int level = n.level;
  Put(n, g, x);
  if (Fits(op, n)) return Commit(op, {&n}, CBC_INSERT_KEY);
  Take(n, g);

  bool hasParent = path.size() >= 2;
  Node parent, right, left;
  int u = -1;
  if (hasParent) {
    if (!Load(op, path[path.size() - 2].block, level + 1, &parent, CBC_SAME_PARENT)) return false;
    u = IndexOfChild(parent, n.block);
    if (u < 0) return Fail(CBE_CORRUPT, CBC_SAME_PARENT);
  }
  bool placed = false, haveRight = false, haveLeft = false, rekeyRight = false, rekeyHere = false;

  if (hasParent && u + 1 < (int)parent.e.size()) {
    if (!Load(op, parent.e[u + 1].child, level, &right, CBC_SHIFT_RIGHT)) return false;
    if (n.right != right.block || right.left != n.block) return Fail(CBE_CORRUPT, CBC_FIX_RIGHT);
    haveRight = true;
    while (n.e.size() > g) {
      Put(right, 0, n.e.back());
      if (!Fits(op, right)) {
        Take(right, 0);
        break;
      }
      Take(n, n.e.size() - 1);
      rekeyRight = true;
      Put(n, g, x);
      if (Fits(op, n)) {
        placed = true;
        break;
      }
      Take(n, g);
    }
    if (!placed && n.e.size() == g) {
      Put(right, 0, x);
      if (Fits(op, right)) placed = rekeyRight = true;
      else Take(right, 0);
    }
  }

  if (!placed && hasParent && u > 0) {
    if (!Load(op, parent.e[u - 1].child, level, &left, CBC_SHIFT_LEFT)) return false;
    if (n.left != left.block || left.right != n.block) return Fail(CBE_CORRUPT, CBC_FIX_LEFT);
    haveLeft = true;
    while (g > 0) {
      Put(left, left.e.size(), n.e.front());
      if (!Fits(op, left)) {
        Take(left, left.e.size() - 1);
        break;
      }
      Take(n, 0);
      g--;
      rekeyHere = true;
      Put(n, g, x);
      if (Fits(op, n)) {
        placed = true;
        break;
      }
      Take(n, g);
    }
    if (!placed && g == 0) {
      Put(left, left.e.size(), x);
      if (Fits(op, left)) placed = rekeyHere = true;
      else Take(left, left.e.size() - 1);
    }
  }

  if (!placed) {
    Put(n, g, x);
    placed = Fits(op, n);
    if (!placed) Take(n, g);
  }

  // Split into n and one or two new right neighbours.
  std::vector<Node> made;
  if (!placed) {
    std::vector<Ent> all = n.e;
    all.insert(all.begin() + g, x);
    size_t t = SplitPoint(op, all, level, g);
    std::vector<std::pair<size_t, size_t>> parts;
    if (t) parts = {{0, t}, {t, all.size()}};
    else parts = {{0, g}, {g, g + 1}, {g + 1, all.size()}};
    made.resize(parts.size() - 1);
    uint16_t oldRight = n.right;
    n.e.assign(all.begin(), all.begin() + parts[0].second);
    n.bytes = -1;
    Node *prev = &n;
    for (size_t i = 0; i < made.size(); i++) {
      Node &m = made[i];
      if (!TakeBlock(op, &m.block)) return false;
      m.level = level;
      m.e.assign(all.begin() + parts[i + 1].first, all.begin() + parts[i + 1].second);
      m.left = prev->block;
      prev->right = m.block;
      prev = &m;
    }
    prev->right = oldRight;
    if (haveRight) right.left = prev->block;
    else if (oldRight && !PatchWord(op, oldRight, CB_NODE_LEFT, prev->block, CBC_FIX_LEFT)) return false;
    if (level == 0 && oldRight == 0) op.ctl().w[CB_CTL_LAST] = prev->block;
  }

  std::vector<Node *> step = {&n};
  if (haveRight) step.push_back(&right);
  if (haveLeft) step.push_back(&left);
  for (Node &m : made) step.push_back(&m);
  if (!Commit(op, step, placed ? CBC_INSERT_KEY : CBC_MOVE_RIGHT)) return false;

  // The parent: drop the entries whose child's first entry changed, then add
  // an entry for each of them and for each new node.
  std::vector<uint16_t> children;
  if (rekeyHere) children.push_back(n.block);
  if (rekeyRight) children.push_back(right.block);
  if (!children.empty()) {
    Node p;
    if (!Load(op, path[path.size() - 2].block, level + 1, &p, CBC_SWAP_KEY)) return false;
    for (uint16_t c : children) {
      int i = IndexOfChild(p, c);
      if (i < 1) return Fail(CBE_CORRUPT, CBC_SWAP_KEY);
      p.e.erase(p.e.begin() + i);
    }
    if (!Commit(op, {&p}, CBC_SWAP_KEY)) return false;
  }
  for (Node &m : made) children.push_back(m.block);
  for (uint16_t c : children)
    if (!AddSeparator(op, level + 1, c)) return false;
  return true;
}

// Whether an entry beside slot g (in this leaf or across a leaf boundary) has key k.
bool KeyBeside(Op &op, const Node &n, size_t g, const void *key, int len, bool *found) {
  *found = false;
  auto same = [&](const uint8_t *k, int l) { return op.h->compare(k, l, key, len) == 0; };
  if (g < n.e.size()) *found = same(n.e[g].key, n.e[g].len);
  else if (n.right) {
    void *p = cbpinnode(op.f, n.right, 0, CBC_INSERT_KEY);
    if (!p) return false;
    if (cbword(p, CB_NODE_COUNT) > 0 && cbentryok(p, 0, op.B)) {
      CbEntryView v = cbentry(p, 0);
      *found = same(v.key, v.keyLength);
    }
    cbunpin(op.f, p);
  }
  if (*found) return true;
  if (g > 0) *found = same(n.e[g - 1].key, n.e[g - 1].len);
  else if (n.left) {
    void *p = cbpinnode(op.f, n.left, 0, CBC_INSERT_KEY);
    if (!p) return false;
    int c = cbword(p, CB_NODE_COUNT);
    if (c > 0 && cbentryok(p, c - 1, op.B)) {
      CbEntryView v = cbentry(p, c - 1);
      *found = same(v.key, v.keyLength);
    }
    cbunpin(op.f, p);
  }
  return true;
}

// Finds where (key, item) goes and applies the duplicate rules.
bool Target(Op &op, const void *key, int len, uint32_t item, bool checkKey,
            std::vector<CbStep> *path, Node *leaf, size_t *g) {
  if (cbdescend(op.h, key, len, item, 0, path) != 1) return false;
  if (!Load(op, path->back().block, 0, leaf, CBC_FIND_LEAF)) return false;
  bool exact;
  *g = Bisect(op, leaf->e, 0, key, len, item, &exact);
  if (exact) return Fail(CBE_DUP_PAIR, CBC_INSERT_KEY);
  if (checkKey) {
    bool found;
    if (!KeyBeside(op, *leaf, *g, key, len, &found)) return false;
    if (found) return Fail(CBE_DUP_KEY, CBC_INSERT_KEY);
  }
  return true;
}

// Cursors and marks on a leaf at or after slot g move up one: an entry went in at g.
void MakeWay(Op &op, unsigned block, int g) {
  for (CbtHandle *h = cbEngineHere->handles; h; h = h->next) {
    if (h->file != op.f) continue;
    for (CbCursor *c : {&h->cursor, &h->mark})
      if (c->state == CB_ON_ENTRY && c->block == block && c->slot >= g) c->slot++;
  }
}

// The common insertion, edited in place: the leaf has room and the duplicate
// rules can be settled inside it.  1 done, 0 when the general path must run
// (nothing changed), -1 with the error set.
int InsertInLeaf(Op &op, const void *key, int len, uint32_t item, bool allowDuplicates) {
  std::vector<CbStep> &path = cbEngineHere->insertPath;  // each engine runs on one thread at a time
  if (cbdescend(op.h, key, len, item, 0, &path) != 1) return -1;
  unsigned block = path.back().block;
  void *p = cbpinnode(op.f, block, 0, CBC_INSERT_KEY);
  if (!p) return -1;
  uint8_t *b = static_cast<uint8_t *>(p);
  auto give = [&](int rc) {
    cbunpin(op.f, p);
    return rc;
  };
  bool exact;
  int g = cbbisect(op.h, p, key, len, item, &exact);
  int n = cbword(p, CB_NODE_COUNT);
  if (g < 0 || (g > 0 && !cbentryok(p, g - 1, op.B))) return give(cbfail(CBE_CORRUPT, CBC_INSERT_KEY));
  if (exact) return give(cbfail(CBE_DUP_PAIR, CBC_INSERT_KEY));
  auto sameKey = [&](int i) {
    CbEntryView e = cbentry(p, i);
    return op.h->compare(e.key, e.keyLength, key, len) == 0;
  };
  auto sameBytes = [&](int i) {
    CbEntryView e = cbentry(p, i);
    return e.keyLength == len && (len == 0 || memcmp(e.key, key, len) == 0);
  };
  if (!allowDuplicates) {
    if ((g < n && sameKey(g)) || (g > 0 && sameKey(g - 1))) return give(cbfail(CBE_DUP_KEY, CBC_INSERT_KEY));
    if (g == 0 || g == n) return give(0);  // an equal key may open or end a neighbour leaf
  }
  int share = g > 0 && sameBytes(g - 1) ? g - 1 : g < n && sameBytes(g) ? g : -1;
  int heap = cbword(p, CB_NODE_HEAP);
  if (heap - CB_HEADER_BYTES - n * CB_LEAF_ENTRY < CB_LEAF_ENTRY + (share >= 0 ? 0 : len)) return give(0);
  int offset;
  if (share >= 0) {
    offset = cbentry(p, share).keyOffset;
  } else {
    // The key goes just below the key of the entry that follows (the block end
    // for a new last entry); the keys of the entries before it move down.
    int top = g < n ? cbentry(p, g).keyOffset : op.B;
    memmove(b + heap - len, b + heap, top - heap);
    for (int i = 0; i < g; i++) {
      uint8_t *e = b + CB_HEADER_BYTES + i * CB_LEAF_ENTRY;
      cbput16be(e, (uint16_t)(cbget16be(e) - len));
    }
    heap -= len;
    offset = top - len;
    if (len > 0) memcpy(b + offset, key, len);
  }
  uint8_t *e = b + CB_HEADER_BYTES + g * CB_LEAF_ENTRY;
  memmove(e + CB_LEAF_ENTRY, e, (size_t)(n - g) * CB_LEAF_ENTRY);
  cbputentry(e, offset, len, item);
  cbsetword(p, CB_NODE_COUNT, (int16_t)(n + 1));
  cbsetword(p, CB_NODE_HEAP, (int16_t)heap);
  if (cbputblk(op.f->blocks, p, 0) != 1) return cbfail(CBE_PUT_BLOCK, CBC_INSERT_KEY);
  MakeWay(op, block, g);
  return 1;
}

bool Insert(Op &op, const void *key, int len, uint32_t item, bool allowDuplicates) {
  CbControl &ctl = op.ctl();
  if (ctl.w[CB_CTL_ROOT] != 0) {
    int rc = InsertInLeaf(op, key, len, item, allowDuplicates);
    if (rc != 0) return rc == 1;
  }
  Ent x = {static_cast<const uint8_t *>(key), len, item, 0, 0, 0};
  if (ctl.w[CB_CTL_ROOT] == 0) {
    Node leaf;
    if (!TakeBlock(op, &leaf.block)) return Fail(cbErrNumber, CBC_FIRST_NODE);
    leaf.e.push_back(x);
    if (!Commit(op, {&leaf}, CBC_FIRST_NODE)) return false;
    ctl.w[CB_CTL_ROOT] = ctl.w[CB_CTL_FIRST] = ctl.w[CB_CTL_LAST] = leaf.block;
    ctl.w[CB_CTL_DEPTH] = 1;
    return true;
  }
  std::vector<CbStep> path;
  Node leaf;
  size_t g;
  if (!Target(op, key, len, item, !allowDuplicates, &path, &leaf, &g)) return false;
  return Place(op, path, leaf, x, g);
}

// ---- deletion --------------------------------------------------------------------------------
// The position that follows slot s of a leaf: (block, slot), or block 0 at the end.
CbCursor Successor(const Node &n, int s) {
  if (s + 1 < (int)n.e.size()) return {CB_ON_ENTRY, n.block, (int16_t)(s + 1)};
  if (n.right) return {CB_ON_ENTRY, n.right, 0};
  return {CB_AFTER_LAST, 0xFFFF, -1};
}

// Cursors on an entry about to go move to the entry after it.
void LeaveEntry(Op &op, const Node &n, int s) {
  CbCursor next = Successor(n, s);
  for (CbtHandle *h = cbEngineHere->handles; h; h = h->next) {
    if (h->file != op.f) continue;
    for (CbCursor *c : {&h->cursor, &h->mark})
      if (c->state == CB_ON_ENTRY && c->block == n.block && c->slot == s) *c = next;
  }
}

bool Unlink(Op &op, const Node &n) {
  if (n.left && !PatchWord(op, n.left, CB_NODE_RIGHT, n.right, CBC_FIX_RIGHT)) return false;
  if (n.right && !PatchWord(op, n.right, CB_NODE_LEFT, n.left, CBC_FIX_LEFT)) return false;
  if (n.level == 0) {
    CbControl &ctl = op.ctl();
    if (ctl.w[CB_CTL_FIRST] == n.block) ctl.w[CB_CTL_FIRST] = n.right;
    if (ctl.w[CB_CTL_LAST] == n.block) ctl.w[CB_CTL_LAST] = n.left;
  }
  return true;
}

// Joins parent child b into child a (a = b - 1) when both together are small;
// *joined tells whether it happened.
bool TryJoin(Op &op, Node &parent, size_t a, size_t b, bool *joined) {
  *joined = false;
  if (b >= parent.e.size()) return true;
  int level = parent.level - 1;
  Node l, r;
  if (!Load(op, parent.e[a].child, level, &l, CBC_JOIN)) return false;
  if (!Load(op, parent.e[b].child, level, &r, CBC_JOIN)) return false;
  if (l.right != r.block || r.left != l.block) return Fail(CBE_CORRUPT, CBC_JOIN);
  std::vector<Ent> all = l.e;
  all.insert(all.end(), r.e.begin(), r.e.end());
  int size = Size(all, 0, all.size(), level);
  bool bothBare = level > 0 && l.e.size() == 1 && r.e.size() == 1;
  if (size > op.B || !(size < op.Threshold() || bothBare)) return true;
  l.e = std::move(all);
  l.right = r.right;
  if (r.right && !PatchWord(op, r.right, CB_NODE_LEFT, l.block, CBC_FIX_LEFT)) return false;
  if (level == 0 && op.ctl().w[CB_CTL_LAST] == r.block) op.ctl().w[CB_CTL_LAST] = l.block;
  if (!Commit(op, {&l}, CBC_MOVE_LEFT)) return false;
  parent.e.erase(parent.e.begin() + b);
  if (!Commit(op, {&parent}, CBC_REMOVE_KEYS)) return false;
  if (!FreeBlock(op, r.block)) return false;
  *joined = true;
  return true;
}

// While the root is an interior node with only its low path, the low path
// becomes the root.
bool CollapseRoot(Op &op) {
  CbControl &ctl = op.ctl();
  while (ctl.w[CB_CTL_DEPTH] > 1) {
    Node root;
    if (!Load(op, ctl.w[CB_CTL_ROOT], ctl.w[CB_CTL_DEPTH] - 1, &root, CBC_REMOVE_ROOT)) return false;
    if (root.e.size() != 1) break;
    if (!FreeBlock(op, root.block)) return false;
    ctl.w[CB_CTL_ROOT] = root.e[0].child;
    ctl.w[CB_CTL_DEPTH]--;
  }
  return true;
}

bool Shrunk(Op &op, const std::vector<CbStep> &path, size_t k, int level);

// The first entry under path[k] (a node at `level`) changed: the separator
// that names it (in the nearest parent where it is not the low path) is
// written again from it.  *path is then descended afresh to the node, as a
// parent may have been split meanwhile.
bool Rekey(Op &op, std::vector<CbStep> *path, size_t k, int level) {
  for (size_t j = k; j >= 1; j--) {
    int parentLevel = level + (int)(k - j) + 1;
    Node parent;
    if (!Load(op, (*path)[j - 1].block, parentLevel, &parent, CBC_SWAP_KEY)) return false;
    int u = IndexOfChild(parent, (*path)[j].block);
    if (u < 0) return Fail(CBE_CORRUPT, CBC_SWAP_KEY);
    if (u == 0) continue;  // the low path: the separator is further up
    parent.e.erase(parent.e.begin() + u);
    if (!Commit(op, {&parent}, CBC_SWAP_KEY)) return false;
    if (!AddSeparator(op, parentLevel, (*path)[j].block)) return false;
    Ent first;
    if (!FirstUnder(op, (*path)[k].block, level, &first)) return false;
    std::vector<CbStep> fresh;
    if (cbdescend(op.h, first.key, first.len, first.item, level, &fresh) != 1) return Fail(cbErrNumber, CBC_RESYNC);
    if (fresh.empty() || fresh.back().block != (*path)[k].block) return Fail(CBE_CORRUPT, CBC_RESYNC);
    *path = std::move(fresh);
    return true;
  }
  path->resize(k + 1);
  return true;
}

// The node at path[k] (at `level`) has no entry or child left: it goes, and
// so does every parent it leaves without a child.  A parent's low path is
// keyed by the first entry under it, read through the nodes that are about to
// go, so every parent is read before any block is written, and the emptied
// blocks are freed last.
bool Emptied(Op &op, std::vector<CbStep> path, size_t k, int level) {
  std::vector<Node> gone;  // lowest first
  Node parent;             // the nearest one that keeps a child
  bool kept = false;
  int u = -1;
  for (;;) {
    Node g;
    g.block = (uint16_t)path[k].block;
    g.level = level;
    void *p = cbgetblk(op.f->blocks, g.block);
    if (!p) return Fail(CBE_GET_BLOCK, CBC_REMOVE_KEYS);
    g.left = (uint16_t)cbword(p, CB_NODE_LEFT);
    g.right = (uint16_t)cbword(p, CB_NODE_RIGHT);
    cbrelblk(op.f->blocks, p);
    gone.push_back(g);
    if (k == 0) break;
    if (!Load(op, path[k - 1].block, level + 1, &parent, CBC_REMOVE_KEYS)) return false;
    u = IndexOfChild(parent, g.block);
    if (u < 0) return Fail(CBE_CORRUPT, CBC_REMOVE_KEYS);
    parent.e.erase(parent.e.begin() + u);
    if (!parent.e.empty()) {
      kept = true;
      break;
    }
    k--;
    level++;
  }
  if (kept && !Commit(op, {&parent}, CBC_REMOVE_KEYS)) return false;
  for (const Node &g : gone)
    if (!Unlink(op, g)) return false;
  for (const Node &g : gone)
    if (!FreeBlock(op, g.block)) return false;
  if (!kept) {
    CbControl &ctl = op.ctl();
    ctl.w[CB_CTL_ROOT] = ctl.w[CB_CTL_FIRST] = ctl.w[CB_CTL_LAST] = 0;
    ctl.w[CB_CTL_DEPTH] = 0;
    return true;
  }
  // The low path went: the parent's first entry is another one now.
  if (u == 0) {
    if (!Rekey(op, &path, k - 1, level + 1)) return false;
    return Shrunk(op, path, path.size() - 1, level + 1);
  }
  // The freed node's right neighbour may now join the one before the gap.
  bool joined;
  if (!TryJoin(op, parent, u - 1, u, &joined)) return false;
  return Shrunk(op, path, k - 1, level + 1);
}

// The node at path[k] lost entries: join it with a neighbour under the same
// parent when both are small, and go on upward while parents lose entries.
bool Shrunk(Op &op, const std::vector<CbStep> &path, size_t k, int level) {
  if (k == 0) return CollapseRoot(op);
  unsigned block = path[k].block;
  Node c;
  if (!Load(op, block, level, &c, CBC_REMOVE_KEYS)) return false;
  bool bare = level > 0 && c.e.size() == 1;
  if (Size(c) >= op.Threshold() && !bare) return true;
  Node parent;
  if (!Load(op, path[k - 1].block, level + 1, &parent, CBC_REMOVE_KEYS)) return false;
  int u = IndexOfChild(parent, block);
  if (u < 0) return Fail(CBE_CORRUPT, CBC_REMOVE_KEYS);
  bool joined = false, any = false;
  if (u >= 1) {
    if (!TryJoin(op, parent, u - 1, u, &joined)) return false;
    any = joined;
    if (joined) {
      if (!TryJoin(op, parent, u - 1, u, &joined)) return false;
      any = any || joined;
    }
  } else {
    if (!TryJoin(op, parent, 0, 1, &joined)) return false;
    any = joined;
  }
  return any ? Shrunk(op, path, k - 1, level + 1) : true;
}

bool Remove(Op &op, const void *key, int len, uint32_t item) {
  CbControl &ctl = op.ctl();
  if (ctl.w[CB_CTL_ROOT] == 0) return Fail(CBE_EMPTY, CBC_DELETE_EMPTY);
  void *root = cbgetblk(op.f->blocks, ctl.w[CB_CTL_ROOT]);
  if (!root) return Fail(CBE_GET_BLOCK, CBC_DELETE_UNUSED);
  bool unused = cbword(root, CB_NODE_LOW) == 0;
  cbrelblk(op.f->blocks, root);
  if (unused) return Fail(CBE_CORRUPT, CBC_DELETE_UNUSED);
  std::vector<CbStep> path;
  if (cbdescend(op.h, key, len, item, 0, &path) != 1) return false;
  Node leaf;
  if (!Load(op, path.back().block, 0, &leaf, CBC_DELETE_KEY)) return false;
  bool exact;
  size_t s = Bisect(op, leaf.e, 0, key, len, item, &exact);
  if (!exact) return Fail(CBE_NOT_FOUND, CBC_DELETE_KEY);
  LeaveEntry(op, leaf, (int)s);
  leaf.e.erase(leaf.e.begin() + s);
  if (leaf.e.empty()) return Emptied(op, path, path.size() - 1, 0);
  if (!Commit(op, {&leaf}, CBC_DELETE_KEY)) return false;
  if (s == 0 && !Rekey(op, &path, path.size() - 1, 0)) return false;
  if (Size(leaf) < op.Threshold()) return Shrunk(op, path, path.size() - 1, 0);
  return true;
}

// ---- the calls' common checks ------------------------------------------------------------------
// 1 when the handle may change its tree and the key fits; 0 for a key too long
// (refused without an error); -1 with the error set.
int Writable(CbtHandle *tree, const void *key, int length) {
  if (cbvalidate(tree) != 1) return -1;
  if (tree->file->mode == CB_MODE_READ) return cbfail(CBE_READ_ONLY, CBC_VALIDATE);
  if (length < 0 || (!key && length > 0)) return cbfail(CBE_NOT_FOUND, CBC_VALIDATE);
  // A key must fit a node of this file as well as a buffer of the pool.
  int limit = cbmaxkey();
  int fileLimit = tree->file->ctl.w[CB_CTL_BLKSIZE] - CB_KEY_SLACK;
  if (fileLimit < limit) limit = fileLimit;
  return length > limit ? 0 : 1;
}

Op MakeOp(CbtHandle *tree) {
  Op op;
  op.h = tree;
  op.f = tree->file;
  op.B = tree->file->ctl.w[CB_CTL_BLKSIZE];
  return op;
}

}  // namespace

int cbinsert(CbtHandle *tree, const void *key, int length, uint32_t item, int allowDuplicateKeys) {
  cbErrFunction = CBF_INSERT;
  int ok = Writable(tree, key, length);
  if (ok != 1) return -1;
  Op op = MakeOp(tree);
  return Insert(op, key, length, item, allowDuplicateKeys != 0) ? 1 : -1;
}

int cbdelete(CbtHandle *tree, const void *key, int length, uint32_t item) {
  cbErrFunction = CBF_DELETE;
  if (Writable(tree, key, 0) != 1) return -1;
  if (length < 0 || (!key && length > 0)) return cbfail(CBE_NOT_FOUND, CBC_DELETE_KEY);
  Op op = MakeOp(tree);
  return Remove(op, key, length, item) ? 1 : -1;
}

int cbmodify(CbtHandle *tree, const void *oldKey, int oldLength, uint32_t oldItem,
             const void *newKey, int newLength, uint32_t newItem, int allowDuplicateKeys) {
  cbErrFunction = CBF_MODIFY;
  if (Writable(tree, newKey, newLength) != 1) return -1;
  if (oldLength < 0 || (!oldKey && oldLength > 0)) return cbfail(CBE_NOT_FOUND, CBC_DELETE_KEY);
  Op op = MakeOp(tree);
  CbControl &ctl = op.ctl();
  if (ctl.w[CB_CTL_ROOT] == 0) return cbfail(CBE_EMPTY, CBC_DELETE_EMPTY);
  std::vector<CbStep> path;
  Node leaf;
  size_t s;
  bool exact;
  if (cbcompareentry(tree, oldKey, oldLength, oldItem, newKey, newLength, newItem) == 0) {
    // The entry stays; a cursor on it moves on as if it had left and come back.
    if (tree->cursor.state != CB_ON_ENTRY) return 1;
    if (cbdescend(tree, oldKey, oldLength, oldItem, 0, &path) != 1) return -1;
    if (!Load(op, path.back().block, 0, &leaf, CBC_DELETE_KEY)) return -1;
    s = Bisect(op, leaf.e, 0, oldKey, oldLength, oldItem, &exact);
    if (!exact) return cbfail(CBE_NOT_FOUND, CBC_DELETE_KEY);
    if (tree->cursor.block == leaf.block && tree->cursor.slot == (int16_t)s) {
      CbCursor next = Successor(leaf, (int)s);
      tree->cursor = next;
    }
    return 1;
  }
  bool keyChanged = tree->compare(oldKey, oldLength, newKey, newLength) != 0;
  if (!Target(op, newKey, newLength, newItem, keyChanged && !allowDuplicateKeys, &path, &leaf, &s))
    return -1;
  if (cbdescend(tree, oldKey, oldLength, oldItem, 0, &path) != 1) return -1;
  if (!Load(op, path.back().block, 0, &leaf, CBC_DELETE_KEY)) return -1;
  Bisect(op, leaf.e, 0, oldKey, oldLength, oldItem, &exact);
  if (!exact) return cbfail(CBE_NOT_FOUND, CBC_DELETE_KEY);
  if (!Remove(op, oldKey, oldLength, oldItem)) return -1;
  return Insert(op, newKey, newLength, newItem, true) ? 1 : -1;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's calls other than the changes of cb_insert.cpp: the pool,
// opening and closing, the error state, search and the cursor.
#include "storage/cb_ops.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/ch_err.h"
#include "storage/cb_intern.h"

namespace {
// Being static, this engine starts zeroed: no pool, no files, no handles. Calls that need a pool
// fail with CBE_NO_POOL until a cbinit fills it.
CbEngine sharedEngine = {};
}  // namespace
// Each thread starts on the shared engine; cbprivate points it at one of its own and cbshared
// points it back. The file and handle lists hang off this pointer, so a handle opened under one
// engine is not found by cbvalidate under another.
thread_local CbEngine *cbEngineHere = &sharedEngine;
// The error state is kept per thread, also for threads working on the shared engine, so a failure
// has to be read on the thread that made the call.
thread_local int16_t cbErrFunction = CBF_NONE;
thread_local int16_t cbErrNumber = CBE_NONE;
thread_local int16_t cbErrContext = CBC_NONE;

namespace {

// Indexed by the CBF_ numbers, so the order here must follow them. The asserts below compare
// counts: they catch a missing name but not two swapped ones.
const char *const functionNames[] = {
    "no function set", "cbinit", "cbexit", "cbclose", "cbcreate", "cbflush", "cbopen",
    "cbhead", "cbtail", "cbnext", "cbprev", "cbcurr", "cbkey", "cbkeylen", "cbinsert",
    "cbdelete", "cbmodify", "cbfind", "cbfinditem", "cbmark", "cbfindmark", "cbbufcnt",
    "cbbufsize", "cbaddbufs", "cbrmbufs", "cbdepth", "cbblksize"};

const char *const errorNames[] = {
    "no error", "cannot create a btree file", "cannot open a btree file", "no buffer pool",
    "buffer pool error", "out of memory", "error getting disk block",
    "error getting empty block", "error putting disk block", "error releasing disk block",
    "error flushing blocks to disk", "error closing LRU buffered file",
    "control record parity error", "btree block size error", "invalid control record pointer",
    "invalid tree pointer", "invalid block or index cursor", "duplicate key not allowed",
    "duplicate key/item pair", "tree has no index entries", "node in tree is corrupted",
    "key not found", "no mark in index", "btree file is open read-only"};

const char *const contextNames[] = {
    "no context set", "creating new btree file", "opening btree file for read/write",
    "releasing all resources", "allocating buffer pool", "releasing buffer pool",
    "allocating control record", "reading control record", "writing control record",
    "making new control record", "validating arguments", "allocating a new tree",
    "releasing tree structure space", "getting item from leaf", "positioning to last leaf",
    "positioning to current leaf", "positioning to next key", "positioning to previous key",
    "physically closing file", "getting current key", "finding leaf containing key",
    "inserting key into node", "making first node in a tree",
    "getting unused or new empty block", "getting low path value", "deleting from empty tree",
    "deleting from unused block", "deleting key from node", "shifting keys to right sibling",
    "shifting keys to left sibling", "locating sub-tree containing key",
    "locating leaf at end of low path", "fixing right sibling pointer",
    "fixing left sibling pointer", "moving keys to right sibling", "moving keys to left sibling",
    "moving low path key to the right", "moving low path key to the left",
    "making new root node", "getting block number of right sibling",
    "getting block number of left sibling", "get key count from node",
    "re-syncronizing parent and child nodes", "swapping key in parent for new key",
    "checking for same parent", "checking node space", "removing unused keys in parent",
    "joining two nodes", "removing root node", "flushing btree to disk",
    "positioning to mark in index"};

static_assert(sizeof functionNames / sizeof *functionNames == CBF_LAST + 1);
static_assert(sizeof errorNames / sizeof *errorNames == CBE_LAST + 1);
static_assert(sizeof contextNames / sizeof *contextNames == CBC_LAST + 1);

// Every call stores its number first; some also clear the error state.
void Enter(int function, bool clear = false) {
  cbErrFunction = (int16_t)function;
  // Without `clear` the numbers of an earlier failure stay readable after a later success, so a
  // caller must go by a call's answer and read the error numbers only when it failed.
  if (clear) {
    cbErrNumber = CBE_NONE;
    cbErrContext = CBC_NONE;
  }
}

// Compares addresses and never reads through `item`, so a pointer to a record already freed can be
// looked up. cbvalidate relies on this and tests the magic number only afterwards.
template <typename T> bool Listed(T *head, const T *item) {
  for (T *p = head; p; p = p->next)
    if (p == item) return true;
  return false;
}
// `p` is the address of the link that leads to each record, so removing the head needs no case of
// its own. The record is not freed, and an item not on the list changes nothing.
template <typename T> void Unlist(T **head, T *item) {
  for (T **p = head; *p; p = &(*p)->next)
    if (*p == item) {
      *p = item->next;
      return;
    }
}

// Matches the path as text, idle files included. The same file opened under another spelling is a
// different record here; CloseIdleOf compares device and inode for that reason.
CbtFile *FindFile(const char *path) {
  for (CbtFile *f = cbEngineHere->files; f; f = f->next)
    if (strcmp(f->path, path) == 0) return f;
  return nullptr;
}

// The new record is on no list and has no block file yet. cbopen and cbcreate link it once the
// file is open, so a failure before that needs only FreeFile.
CbtFile *NewFile(const char *path, int mode) {
  CbtFile *f = MemNewRecord<CbtFile>();
  if (!f) return nullptr;
  f->path = MemStrDup(path);
  if (!f->path) {
    MemFreeRecord(f);
    return nullptr;
  }
  f->mode = mode;
  return f;
}

void FreeFile(CbtFile *f) {
  MemFreeIfAny(f->path);
  MemFreeRecord(f);
}

// The handle is neither listed nor counted in file->refs; the caller does both once nothing can
// fail any more. With no comparator given it gets cbdefaultcompare, which also lets cbbisect take
// its inlined comparison.
CbtHandle *NewHandle(CbtFile *file, CbCompare compare) {
  CbtHandle *h = MemNewRecord<CbtHandle>();
  if (!h) return nullptr;
  h->file = file;
  h->compare = compare ? compare : cbdefaultcompare;
  // Block 0xFFFF and slot -1 are fillers: the calls look at the state first and use block and slot
  // only for CB_ON_ENTRY. Starting before the first entry makes a first cbnext answer the head of
  // the tree.
  h->cursor = {CB_BEFORE_FIRST, 0xFFFF, -1};
  h->mark = {CB_NO_MARK, 0xFFFF, -1};
  return h;
}

// Reads block 0 of a just-opened file into the record, checking its parity.
int ReadControl(CbtFile *f) {
  void *b0 = cbgetblk(f->blocks, 0);
  if (!b0) return cbfail(CBE_GET_BLOCK, CBC_READ_CTL);
  cbctlload(&f->ctl, b0);
  // Released before the parity test, so neither outcome leaves block 0 pinned; the test works on
  // the copy in f->ctl.
  cbrelblk(f->blocks, b0);
  if (cbctlparity(f->ctl) != f->ctl.w[CB_CTL_PARITY]) return cbfail(CBE_PARITY, CBC_READ_CTL);
  return 1;
}

// Opens the record's block file and reads the control record (first handle).
int OpenBlocks(CbtFile *f, const char *mode, int context) {
  // Marked before the file is opened: a change made after the open is reported.
  f->watch = f->mode == CB_MODE_READ ? FileWatchMarkNow(f->path) : FileWatchMark();
  f->blocks = cbfileopen(f->path, cbEngineHere->pool, cbcheckblock, mode);
  if (!f->blocks)
    return cbfail(cbPoolError == CBP_ERR_BLOCK_SIZE ? CBE_BLOCK_SIZE : CBE_OPEN, context);
  // Stamped before any block is read: a change made after this shows in a later stamp.
  f->settled = cbfilestamp(f->blocks, &f->stamp) && FileStampSettled(f->stamp);
  // A block size below the smallest a tree is made with (a damaged or foreign
  // file) cannot hold a node header and its entries.
  if (cbfileblocksize(f->blocks) < CB_MIN_BLOCK) {
    // Each failure after the open closes the block file and clears the pointer, which leaves the
    // caller just the file record and the handle to free.
    cbfileclose(f->blocks);
    f->blocks = nullptr;
    return cbfail(CBE_BLOCK_SIZE, context);
  }
  if (ReadControl(f) != 1) {
    cbfileclose(f->blocks);
    f->blocks = nullptr;
    // ReadControl has already set the error, so its numbers are passed on untouched.
    return -1;
  }
  return 1;
}

// ---- idle files ----
// A read-only file whose last handle closes is kept open, with the blocks it
// has in the pool, while its stamp was settled when it was opened: reading a
// tree again and again (a look-up per keystroke or pointer move) then reads
// and converts its blocks once instead of at every open.  The next open for
// reading takes it again only when the file on disk still has that stamp
// (without a stat while the watch on its folder saw nothing of it);
// an open for update or a create of the file (by any of its names) closes it
// first, as does cbexit.  At most kIdleMax files are kept.
constexpr int kIdleMax = 8;

// Closes a file no handle has open (a read-only file writes nothing, so
// there is no failure to tell).
void CloseIdleFile(CbtFile *f) {
  cbfileclose(f->blocks);
  // Unlist reads f->next, so it has to come before the record is freed.
  Unlist(&cbEngineHere->files, f);
  FreeFile(f);
}

// Answers the number of idle files and sets *oldest to the one with the smallest idleSince, or to
// NULL when none is idle. With idleSince 4, 2 and 7 it answers 3 and picks the file with 2.
int CountIdle(CbtFile **oldest) {
  int n = 0;
  *oldest = nullptr;
  for (CbtFile *f = cbEngineHere->files; f; f = f->next)
    if (f->idle) {
      n++;
      if (!*oldest || f->idleSince < (*oldest)->idleSince) *oldest = f;
    }
  return n;
}

// The file stays on the engine's list with no handles, where FindFile can meet it again. A ninth
// idle file makes the count 9, above kIdleMax, and the oldest is closed; the one just added has
// the highest number, so it is not the one to go.
void KeepIdle(CbtFile *f) {
  f->idle = true;
  f->idleSince = ++cbEngineHere->idleClock;
  CbtFile *oldest = nullptr;
  while (CountIdle(&oldest) > kIdleMax) CloseIdleFile(oldest);
}

// Closes the idle files of the path, and those of the same file under other
// names, before the file is changed or made anew.
void CloseIdleOf(const char *path) {
  FileStamp now;
  // When the path names no file yet, as in a create, no stamp is to be had and the comparison of
  // path texts alone decides.
  bool known = FileStampOfPath(path, &now);
  for (CbtFile *f = cbEngineHere->files, *next; f; f = next) {
    // Taken before the body, because CloseIdleFile frees `f`.
    next = f->next;
    if (f->idle && (strcmp(f->path, path) == 0 ||
                    (known && f->stamp.device == now.device && f->stamp.inode == now.inode)))
      CloseIdleFile(f);
  }
}

// Frees a handle and closes its file with the last handle.  `force` closes
// even when the flush failed (cbexit: nothing may stay on a pool being freed).
int CloseHandle(CbtHandle *h, bool force) {
  // Fetched first, since the handle is freed before the work on its file is finished.
  CbtFile *f = h->file;
  // The flush must come while the handle is still listed, as cbflush validates it. It also sets
  // its own function number, which the next line turns back to cbclose.
  int rc = cbflush(h);
  cbErrFunction = CBF_CLOSE;
  // A failed flush leaves handle and file open, so the caller still has its changes in memory and
  // can try again. With `force` the closing goes on and the failure is kept in `rc`.
  if (rc != 1 && !force) return -1;
  Unlist(&cbEngineHere->handles, h);
  MemFreeRecord(h);
  // Other handles still share the record and its blocks, so only this handle goes.
  if (--f->refs > 0) return rc;
  // `force` rules out keeping the file idle: cbexit is about to give up the pool that holds its
  // cached blocks.
  if (rc == 1 && !force && f->mode == CB_MODE_READ && f->settled) {
    KeepIdle(f);
    return rc;
  }
  // A close failure is reported only when the flush went well; otherwise the error of the flush,
  // the earlier cause, stays in place.
  if (cbfileclose(f->blocks) != 1 && rc == 1) rc = cbfail(CBE_CLOSE_FILE, CBC_CLOSE_FILE);
  Unlist(&cbEngineHere->files, f);
  FreeFile(f);
  return rc;
}

// Item and bounds of the entry under a cursor (state 1).
int ReadAt(CbtHandle *h, const CbCursor &c, uint32_t *item, int context, CbEntryView *out = nullptr,
           int16_t *count = nullptr) {
  void *node = cbpinnode(h->file, c.block, 0, context);
  if (!node) return -1;
  int n = cbword(node, CB_NODE_COUNT);
  // A cursor is just a block and a slot, and the leaf may have fewer entries now than when it was
  // set. A slot out of range is therefore a bad cursor, while an entry whose key leaves the heap
  // is a corrupt node.
  if (c.slot < 0 || c.slot >= n) {
    cbunpin(h->file, node);
    return cbfail(CBE_BAD_CURSOR, context);
  }
  if (!cbentryok(node, c.slot, h->file->ctl.w[CB_CTL_BLKSIZE])) {
    cbunpin(h->file, node);
    return cbfail(CBE_CORRUPT, context);
  }
  CbEntryView e = cbentry(node, c.slot);
  // The outputs are written after all checks, so a failed read leaves the caller's variables as
  // they were.
  if (item) *item = e.item;
  if (out) *out = e;
  if (count) *count = (int16_t)n;
  cbunpin(h->file, node);
  return 1;
}

// The entry at the edge of a leaf that a step across a sibling link leaves.
// The step must land on an entry beyond it: a damaged link that leads back
// (to the leaf itself, or round a cycle) would otherwise make a walk endless.
struct Edge {
  // A copy, because the leaf it comes from is unpinned before the neighbour is read and compared.
  std::string key;
  uint32_t item = 0;
  bool Take(CbtFile *f, const void *node, int slot) {
    // An empty leaf makes cbnext ask for slot -1, which is refused here and ends as a corrupt
    // node.
    if (slot < 0 || slot >= cbword(node, CB_NODE_COUNT) || !cbentryok(node, slot, f->ctl.w[CB_CTL_BLKSIZE]))
      return false;
    CbEntryView e = cbentry(node, slot);
    key.assign(reinterpret_cast<const char *>(e.key), e.keyLength);
    item = e.item;
    return true;
  }
  // Negative when this edge entry sorts before e.
  int Compare(CbtHandle *h, const CbEntryView &e) const {
    // Equal keys are told apart by their items, so a run of duplicates may cross leaves: ("k", 7)
    // sorts before ("k", 9), and the step is accepted.
    return cbcompareentry(h, key.data(), (int)key.size(), item, e.key, e.keyLength, e.item);
  }
};

// Answers the state it sets, so a caller can return the result directly as its own. `item` is left
// untouched in this case.
int AfterLast(CbtHandle *h) {
  h->cursor = {CB_AFTER_LAST, 0xFFFF, -1};
  return CB_AFTER_LAST;
}
int BeforeFirst(CbtHandle *h) {
  h->cursor = {CB_BEFORE_FIRST, 0xFFFF, -1};
  return CB_BEFORE_FIRST;
}

// Cursor on the first entry of the tree.
int ToHead(CbtHandle *h, uint32_t *item, int context) {
  const CbControl &ctl = h->file->ctl;
  // Root 0 means an empty tree. Going to the head then ends after the last entry and going to the
  // tail before the first, so a walk in either direction stops at once.
  if (ctl.w[CB_CTL_ROOT] == 0) return AfterLast(h);
  CbCursor c = {CB_ON_ENTRY, ctl.w[CB_CTL_FIRST], 0};
  // The entry is read before the cursor moves; on failure the handle keeps its old position.
  if (ReadAt(h, c, item, context) != 1) return -1;
  h->cursor = c;
  return 1;
}

int ToTail(CbtHandle *h, uint32_t *item, int context) {
  const CbControl &ctl = h->file->ctl;
  if (ctl.w[CB_CTL_ROOT] == 0) return BeforeFirst(h);
  void *node = cbpinnode(h->file, ctl.w[CB_CTL_LAST], 0, context);
  if (!node) return -1;
  int n = cbword(node, CB_NODE_COUNT);
  cbunpin(h->file, node);
  // cbpinnode accepts a leaf with no entries, but the last leaf of a tree with a root must have
  // one, or slot n - 1 would be -1.
  if (n <= 0) return cbfail(CBE_CORRUPT, context);
  CbCursor c = {CB_ON_ENTRY, ctl.w[CB_CTL_LAST], (int16_t)(n - 1)};
  if (ReadAt(h, c, item, context) != 1) return -1;
  h->cursor = c;
  return 1;
}

// Positions at the first entry not less than (key, item); 2 / 3 / -3 / -1.
// `itemMatters` 0: equality of keys alone answers 2 (cbfind).
int Locate(CbtHandle *h, const void *key, int length, uint32_t searchItem, bool itemMatters,
           uint32_t *item) {
  CbtFile *f = h->file;
  unsigned block = f->ctl.w[CB_CTL_ROOT];
  if (block == 0) return AfterLast(h);
  // The same descent as cbdescend, kept here so that a look-up pins each node
  // once and allocates nothing.
  for (int at = f->ctl.w[CB_CTL_DEPTH] - 1; at >= 0; at--) {
    void *node = cbpinnode(f, block, at, CBC_FIND_LEAF);
    if (!node) return -1;
    bool exact;
    int i = cbbisect(h, node, key, length, searchItem, &exact);
    if (i < 0) {
      cbunpin(f, node);
      return cbfail(CBE_CORRUPT, CBC_FIND_LEAF);
    }
    int n = cbword(node, CB_NODE_COUNT);
    if (at > 0) {
      // Entry i - 1's child holds what sorts from that entry up to entry i. With entries d, m, t a
      // search for p bisects to 2 and takes slot 1, the child of m; a search for a gives slot -1,
      // the low path; an exact hit on m takes m's own child.
      int slot = i < n && exact ? i : i - 1;
      block = slot < 0 ? (uint16_t)cbword(node, CB_NODE_LOW) : cbentry(node, slot).child;
      cbunpin(f, node);
      continue;
    }
    CbCursor c = {CB_ON_ENTRY, (uint16_t)block, (int16_t)i};
    CbEntryView e;
    if (i < n) {
      e = cbentry(node, i);  // checked by the bisection
      cbunpin(f, node);
    } else {
      // Every entry of this leaf sorts before the key, so the answer is the first entry of the
      // right neighbour. With leaves (b, e) and (g, k), a search for f gives i = 2 = n here and
      // ends on g.
      uint16_t right = (uint16_t)cbword(node, CB_NODE_RIGHT);
      cbunpin(f, node);
      if (right == 0) return AfterLast(h);
      c = {CB_ON_ENTRY, right, 0};
      if (ReadAt(h, c, nullptr, CBC_FIND_LEAF, &e) != 1) return -1;
    }
    // The cursor is set for an inexact answer too, so cbnext can carry on from the first larger
    // entry.
    h->cursor = c;
    if (item) *item = e.item;
    // The bisection's `exact` will not do here, as it includes the item. cbfind searches for item
    // 0, so a stored ("k", 5) is not exact for ("k", 0), yet its key is equal and the answer must
    // be CB_EXACT.
    bool same = h->compare(e.key, e.keyLength, key, length) == 0 && (!itemMatters || e.item == searchItem);
    return same ? CB_EXACT : CB_LARGER;
  }
  // Reached only when the control record names a root but a depth of 0, so that the loop does not
  // run: level 0 returns in each of its branches.
  return cbfail(CBE_CORRUPT, CBC_FIND_LEAF);
}

}  // namespace

// ---- shared helpers --------------------------------------------------------------------
int cbfail(int error, int context) {
  // The function number stays as Enter left it. The constant answer lets callers write `return
  // cbfail(...)`.
  cbErrNumber = (int16_t)error;
  cbErrContext = (int16_t)context;
  return -1;
}

int cbvalidate(CbtHandle *tree) {
  // The order of the tests matters: the magic number is read only once the address has been found
  // on the list. The same holds for the file below.
  if (!tree || !Listed(cbEngineHere->handles, tree) || tree->magic != KV_MAGIC)
    return cbfail(CBE_BAD_HANDLE, CBC_VALIDATE);
  if (!tree->file || !Listed(cbEngineHere->files, tree->file) || tree->file->magic != KV_MAGIC)
    return cbfail(CBE_BAD_FILE, CBC_VALIDATE);
  return 1;
}

// Bytes compare as unsigned values and a key that is a prefix of another comes first: "ab" and
// "abc" agree over 2 bytes, then the lengths give -1. A zero length skips memcmp, so an empty key
// may have a null pointer. PlainCompare must keep this same order.
int cbdefaultcompare(const void *key1, int length1, const void *key2, int length2) {
  int n = length1 < length2 ? length1 : length2;
  int c = n > 0 ? memcmp(key1, key2, n) : 0;
  if (c) return c;
  return length1 < length2 ? -1 : length1 > length2 ? 1 : 0;
}

int cbcompareentry(CbtHandle *tree, const void *key1, int length1, uint32_t item1,
                   const void *key2, int length2, uint32_t item2) {
  int c = tree->compare(key1, length1, key2, length2);
  if (c) return c;
  // Compared rather than subtracted: items are unsigned 32-bit, and the difference of 0 and
  // 4000000000 does not fit an int.
  return item1 < item2 ? -1 : item1 > item2 ? 1 : 0;
}

void *cbpinnode(CbtFile *file, unsigned block, int level, int context) {
  const CbControl &ctl = file->ctl;
  // Block 0 is the control record, so as a node number it can only come from a bad link. The other
  // two bounds stop a damaged link from reaching past the blocks the file has.
  if (block == 0 || block > ctl.w[CB_CTL_HIGHEST] || block >= CB_MAX_BLOCKS) {
    cbfail(CBE_CORRUPT, context);
    return nullptr;
  }
  void *node = cbgetblk(file->blocks, block);
  if (!node) {
    cbfail(CBE_GET_BLOCK, context);
    return nullptr;
  }
  int B = ctl.w[CB_CTL_BLKSIZE];
  int16_t low = cbword(node, CB_NODE_LOW);
  // An interior node may have a count of -1 and still pass. The bisection then runs no step and
  // answers 0, so a descent takes slot -1, the low path.
  int count = cbword(node, CB_NODE_COUNT);
  int heap = cbword(node, CB_NODE_HEAP);
  // The header here; each entry's key bounds where the entry is read.
  bool bad = low == 0 || heap > B || count < (low == CB_LEAF_MARK ? 0 : -1) ||
             cbnodefree(node, B) < 0 || (level == 0 && low != CB_LEAF_MARK) ||
             (level > 0 && low == CB_LEAF_MARK);
  // The tests on `level` tie each node's kind to its depth, so a child link that leads to a leaf
  // too early, or to an interior node at the bottom, is found here. The pin is given back before
  // failing, as the caller gets no node to release.
  if (bad) {
    cbrelblk(file->blocks, node);
    cbfail(CBE_CORRUPT, context);
    return nullptr;
  }
  return node;
}

// Each node that cbpinnode answers needs one call of this on every way out, or its buffer stays
// pinned.
void cbunpin(CbtFile *file, void *node) { cbrelblk(file->blocks, node); }

namespace {

// cbdefaultcompare's order, inlined for the bisection (no call through the
// handle's comparator for each entry).
inline int PlainCompare(const uint8_t *a, int la, const uint8_t *b, int lb) {
  int n = la < lb ? la : lb;
  int c = n > 0 ? memcmp(a, b, (size_t)n) : 0;
  if (c) return c;
  return la < lb ? -1 : la > lb ? 1 : 0;
}

// The bisection over a node's entries, with the comparator fixed at compile
// time (Plain) or the handle's.  Entry fields are read where they stand.
template <bool Plain>
int Bisect(CbtHandle *tree, const uint8_t *b, const uint8_t *key, int length, uint32_t item, bool *exact) {
  const int B = tree->file->ctl.w[CB_CTL_BLKSIZE];
  const int heap = cbword(b, CB_NODE_HEAP);
  const int es = cbentrysize(b);
  const int n = cbword(b, CB_NODE_COUNT);
  // Compares entry i with (key, item) into *c; false for a key outside the heap.
  auto at = [&](int i, int *c) {
    // Leaf and interior entries begin with the same fields (offset, length, item), so one
    // comparison serves both; just the stride `es` differs.
    const uint8_t *e = b + CB_HEADER_BYTES + i * es;
    int offset = (int16_t)cbget16be(e), len = (int16_t)cbget16be(e + 2);
    // Tested before the comparator sees the key, so neither it nor memcmp is handed bytes outside
    // the block. Only entries the search visits are tested.
    if (len < 0 || offset < heap || offset + len > B) return false;
    const uint8_t *k = b + (uint16_t)offset;
    int r = Plain ? PlainCompare(k, len, key, length) : tree->compare(k, len, key, length);
    if (r == 0) {
      uint32_t it = cbget32be(e + 4);
      r = it < item ? -1 : it > item ? 1 : 0;
    }
    *c = r;
    return true;
  };
  int lo = 0, hi = n, c;
  *exact = false;
  // Entries below `lo` sort before (key, item) and those from `hi` on do not. For b, d, f, h and a
  // search for e: mid 2 (f) sets hi to 2, mid 0 + 1 (d) sets lo to 2, and the answer is 2.
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (!at(mid, &c)) return -1;
    if (c < 0) lo = mid + 1;
    else hi = mid;
  }
  // The last entry compared in the loop need not be the answer (in the example it was d, not f),
  // so the entry at `lo` is compared once more to settle *exact.
  if (lo < n) {
    if (!at(lo, &c)) return -1;
    *exact = c == 0;
  }
  return lo;
}

}  // namespace

int cbbisect(CbtHandle *tree, const void *node, const void *key, int length, uint32_t item,
             bool *exact) {
  const uint8_t *b = static_cast<const uint8_t *>(node);
  const uint8_t *k = static_cast<const uint8_t *>(key);
  // The choice is made once per node. Another comparator with the same order as the default still
  // takes the slower path through the handle.
  return tree->compare == cbdefaultcompare ? Bisect<true>(tree, b, k, length, item, exact)
                                           : Bisect<false>(tree, b, k, length, item, exact);
}

int cbdescend(CbtHandle *tree, const void *key, int length, uint32_t item, int level,
              std::vector<CbStep> *path) {
  CbtFile *f = tree->file;
  unsigned block = f->ctl.w[CB_CTL_ROOT];
  int depth = f->ctl.w[CB_CTL_DEPTH];
  // Returns before `path` is cleared, so for an empty tree a caller must go by the 0 and not by
  // what the vector holds.
  if (block == 0) return 0;
  if (path) path->clear();
  for (int at = depth - 1; at >= level; at--) {
    void *node = cbpinnode(f, block, at, CBC_FIND_LEAF);
    if (!node) return -1;
    bool exact;
    int i = cbbisect(tree, node, key, length, item, &exact);
    if (i < 0) {
      cbunpin(f, node);
      return cbfail(CBE_CORRUPT, CBC_FIND_LEAF);
    }
    // In a leaf the slot is the bisection's answer itself and may equal the entry count, when the
    // key sorts after all entries there. Interior nodes take the child before it, by the rule used
    // in Locate.
    int slot = i;
    unsigned next = 0;
    if (at > 0) {
      int n = cbword(node, CB_NODE_COUNT);
      slot = i < n && exact ? i : i - 1;
      next = slot < 0 ? (uint16_t)cbword(node, CB_NODE_LOW) : cbentry(node, slot).child;
    }
    // No pin outlasts its step. The path records block numbers and slots rather than node
    // pointers, and a caller that wants a node pins it again.
    cbunpin(f, node);
    if (path) path->push_back({(uint16_t)block, (int16_t)slot});
    block = next;
  }
  return 1;
}

// ---- names ---------------------------------------------------------------------------------
const char *cbfunctionname(int n) {
  return n >= 0 && n <= CBF_LAST ? functionNames[n] : "Unknown cbt function number";
}
const char *cberrorname(int n) {
  return n >= 0 && n <= CBE_LAST ? errorNames[n] : "Unknown cbt error number";
}
const char *cbcontextname(int n) {
  return n >= 0 && n <= CBC_LAST ? contextNames[n] : "Unknown cbt context number";
}

void cberrortext() {
  printf("context: %s, function: %s\n%s\n", cbcontextname(cbErrContext),
         cbfunctionname(cbErrFunction), cberrorname(cbErrNumber));
}

// ---- the pool ---------------------------------------------------------------------------------
int cbprivate(int bufferCount, int blockSize) {
  // A thread that already has its own engine is refused before the pool layer is touched.
  if (cbEngineHere != &sharedEngine || cbpoolprivate() != 1) return -1;
  cbEngineHere = new CbEngine{};
  if (cbinit(bufferCount, blockSize) != 1) {
    // The new engine has no pool at this point, so cbshared skips cbexit and just deletes it and
    // restores the shared engine and pool state.
    cbshared();
    return -1;
  }
  return 1;
}

bool cbprivatehere() { return cbEngineHere != &sharedEngine; }

void cbshared() {
  if (cbEngineHere == &sharedEngine) return;
  // cbexit works through cbEngineHere, so it must run before the engine is deleted and the pointer
  // moved.
  if (cbEngineHere->pool) cbexit();
  delete cbEngineHere;
  cbEngineHere = &sharedEngine;
  cbpoolshared();
}

// Takes over a pool the caller made. It is recorded as not owned, so cbexit closes the files on it
// but does not free it.
int cbinit(CbPool *pool, int bufferCount, int blockSize) {
  Enter(CBF_INIT);
  cbEngineHere->pool = pool;
  cbEngineHere->bufferCount = bufferCount;
  cbEngineHere->blockSize = blockSize;
  cbEngineHere->ownPool = false;
  return 1;
}

int cbinit(int bufferCount, int blockSize) {
  Enter(CBF_INIT);
  // A second start without a cbexit is refused; overwriting the pool pointer would cut off the
  // open files' buffers.
  if (cbEngineHere->pool) return cbfail(CBE_POOL, CBC_ALLOC_POOL);
  if (blockSize <= 15) blockSize = CB_DEFAULT_BLOCK;
  // No count given means 5 buffers, and 1 to 3 or a negative count become 4, the number of nodes a
  // change may pin at once.
  if (bufferCount == 0) bufferCount = 5;
  if (bufferCount < 4) bufferCount = 4;
  CbPool *pool = cbpoolcreate(blockSize, bufferCount);
  if (!pool) return cbfail(CBE_NO_MEMORY, CBC_ALLOC_POOL);
  cbinit(pool, bufferCount, blockSize);
  // Has to follow the call above, which sets the flag to false.
  cbEngineHere->ownPool = true;
  return 1;
}

int cbexit() {
  Enter(CBF_EXIT, true);
  if (!cbEngineHere->pool) return cbfail(CBE_NO_POOL, CBC_RELEASE_ALL);
  int rc = 1;
  // The first failure is saved here because the flush in each later CloseHandle clears the error
  // state. The saved numbers are put back at the end.
  int16_t err = 0, ctx = 0;
  // The loop ends because a forced CloseHandle unlists its handle even when the flush fails, so
  // the head changes each time.
  while (CbtHandle *h = cbEngineHere->handles) {
    if (CloseHandle(h, true) != 1 && rc == 1) {
      rc = -1;
      err = cbErrNumber;
      ctx = cbErrContext;
    }
  }
  // Idle files have no handle, so the loop above did not reach them; their blocks must leave the
  // pool before it is freed.
  cbcloseidle();
  cbErrFunction = CBF_EXIT;
  // An owned pool is freed whatever `rc` is; the last test only decides whether a failure of this
  // step is reported.
  if (cbEngineHere->ownPool && cbpoolfree(cbEngineHere->pool) != 1 && rc == 1) {
    rc = -1;
    err = CBE_POOL;
    ctx = CBC_FREE_POOL;
  }
  cbEngineHere->pool = nullptr;
  cbEngineHere->ownPool = false;
  cbEngineHere->blockSize = 0;
  cbEngineHere->bufferCount = 0;
  if (rc != 1) return cbfail(err, ctx);
  return 1;
}

void cbcloseidle() {
  for (CbtFile *f = cbEngineHere->files, *next; f; f = next) {
    next = f->next;
    if (f->idle) CloseIdleFile(f);
  }
}

int cbidlecount() {
  CbtFile *oldest = nullptr;
  return CountIdle(&oldest);
}

int cbbufcnt() {
  Enter(CBF_BUFCNT);
  return cbEngineHere->bufferCount;
}

int cbbufsize() {
  Enter(CBF_BUFSIZE);
  return cbEngineHere->blockSize;
}

int cbaddbufs(int n) {
  Enter(CBF_ADDBUFS);
  if (!cbEngineHere->pool) {
    cbfail(CBE_NO_POOL, CBC_ALLOC_POOL);
    return 0;
  }
  int added = cbpooladd(cbEngineHere->pool, n);
  cbEngineHere->bufferCount += added;
  // A partial success answers the number really added and still sets the error, so the caller has
  // to compare the answer with `n`.
  if (added < n) cbfail(CBE_NO_MEMORY, CBC_ALLOC_POOL);
  return added;
}

// The engine keeps at least this many buffers: a change pins up to four nodes.
constexpr int kMinBuffers = 4;

int cbrmbufs(int n) {
  Enter(CBF_RMBUFS);
  if (!cbEngineHere->pool) {
    cbfail(CBE_NO_POOL, CBC_FREE_POOL);
    return 0;
  }
  // With 10 buffers and n = 8 the spare is 6, so 6 are asked for and 4 remain. At 4 or fewer
  // nothing is removed and the answer is 0.
  int spare = cbEngineHere->bufferCount - kMinBuffers;
  if (n > spare) n = spare;
  if (n <= 0) return 0;
  int removed = cbpoolremove(cbEngineHere->pool, n);
  // Follows what the pool gave up, which may be less than was asked for.
  cbEngineHere->bufferCount -= removed;
  return removed;
}

// ---- files and handles ---------------------------------------------------------------------
CbtHandle *cbopen(const char *path, CbCompare compare, int mode) {
  Enter(CBF_OPEN, true);
  if (!cbEngineHere->pool) {
    cbfail(CBE_NO_POOL, CBC_OPEN_FILE);
    return nullptr;
  }
  if (!path) {
    cbfail(CBE_OPEN, CBC_OPEN_FILE);
    return nullptr;
  }
  // An idle file's cached blocks would go stale once the file is changed, so its copies are closed
  // before the update starts.
  if (mode != CB_MODE_READ) CloseIdleOf(path);
  // A file that already has handles is shared as it stands: the new handle gets its control
  // record, its blocks and also its mode, whatever `mode` says here.
  CbtFile *f = FindFile(path);
  if (f && f->idle) {
    // Taken again only while the file on disk is the one whose blocks it holds.
    if (FileWatchStillStamped(path, f->stamp, &f->watch)) {
      f->idle = false;
    } else {
      // The file on disk has changed, so its cached blocks are dropped and it is opened afresh
      // below like one not seen before.
      CloseIdleFile(f);
      f = nullptr;
    }
  }
  bool made = false;
  if (!f) {
    f = NewFile(path, mode == CB_MODE_READ ? CB_MODE_READ : CB_MODE_UPDATE);
    if (!f) {
      cbfail(CBE_NO_MEMORY, CBC_ALLOC_CTL);
      return nullptr;
    }
    made = true;
  }
  CbtHandle *h = NewHandle(f, compare);
  if (!h) {
    if (made) FreeFile(f);
    cbfail(CBE_NO_MEMORY, CBC_ALLOC_TREE);
    return nullptr;
  }
  // A record found on the list already has its blocks and control record, so this runs for a new
  // one only. On failure OpenBlocks has closed the block file and set the error.
  if (made && OpenBlocks(f, f->mode == CB_MODE_READ ? "rb" : "r+b", CBC_OPEN_FILE) != 1) {
    MemFreeRecord(h);
    FreeFile(f);
    return nullptr;
  }
  if (made) {
    // Linked only now, so FindFile and cbexit do not meet a file that failed to open.
    f->next = cbEngineHere->files;
    cbEngineHere->files = f;
  }
  f->refs++;
  h->next = cbEngineHere->handles;
  cbEngineHere->handles = h;
  return h;
}

CbtHandle *cbcreate(const char *path, CbCompare compare, int blockSize) {
  Enter(CBF_CREATE, true);
  if (blockSize == 0) blockSize = CB_DEFAULT_BLOCK;
  if (blockSize < CB_MIN_BLOCK) blockSize = CB_MIN_BLOCK;
  if (!cbEngineHere->pool) {
    cbfail(CBE_NO_POOL, CBC_CREATE_FILE);
    return nullptr;
  }
  // The pool's buffers have one size, and a block has to fit into a buffer.
  if (blockSize > cbEngineHere->blockSize) {
    cbfail(CBE_BLOCK_SIZE, CBC_NEW_CTL);
    return nullptr;
  }
  // Must come before the FindFile test: an idle file of this path would otherwise count as open
  // and make the create fail.
  if (path) CloseIdleOf(path);
  // Rewriting a file that handles have open would pull their blocks away.
  if (!path || FindFile(path)) {
    cbfail(CBE_CREATE, CBC_CREATE_FILE);
    return nullptr;
  }
  CbtFile *f = NewFile(path, CB_MODE_UPDATE);
  if (!f) {
    cbfail(CBE_NO_MEMORY, CBC_ALLOC_CTL);
    return nullptr;
  }
  CbtHandle *h = NewHandle(f, compare);
  if (!h) {
    FreeFile(f);
    cbfail(CBE_NO_MEMORY, CBC_ALLOC_TREE);
    return nullptr;
  }
  // Shared by the failures from here on, some of which come before the block file is open, hence
  // the test of f->blocks. The error is set last, so the clean-up calls cannot replace it.
  auto fail = [&](int error, int context) -> CbtHandle * {
    if (f->blocks) cbfileclose(f->blocks);
    MemFreeRecord(h);
    FreeFile(f);
    cbfail(error, context);
    return nullptr;
  };
  FILE *out = fopen(path, "wb");
  if (!out) return fail(CBE_CREATE, CBC_CREATE_FILE);
  // cbfileopenrw is given no block size; these two bytes, high byte first (1024 is 04 00), are all
  // the file holds when it is opened below.
  uint8_t head[2];
  cbput16be(head, (uint16_t)blockSize);
  bool wrote = fwrite(head, 1, 2, out) == 2;
  // fclose stands first so that it runs even after a failed write. Its result counts as well,
  // since buffered bytes may reach the disk only then.
  if (fclose(out) != 0 || !wrote) return fail(CBE_PUT_BLOCK, CBC_CREATE_FILE);
  f->blocks = cbfileopenrw(path, cbEngineHere->pool, cbcheckblock);
  if (!f->blocks) return fail(CBE_OPEN, CBC_OPEN_FILE);
  // An all-zero record is a valid empty tree: root 0 is what the search and the cursor calls test
  // for. The block size and then the parity are filled in, as ReadControl will check the parity at
  // the next open.
  memset(&f->ctl, 0, sizeof f->ctl);
  f->ctl.w[CB_CTL_BLKSIZE] = (uint16_t)blockSize;
  f->ctl.w[CB_CTL_PARITY] = cbctlparity(f->ctl);
  void *b0 = cbnewblk(f->blocks, 0);
  if (!b0) return fail(CBE_NEW_BLOCK, CBC_NEW_CTL);
  cbctlstore(f->ctl, b0);
  if (cbputblk(f->blocks, b0, 1) != 1) return fail(CBE_PUT_BLOCK, CBC_NEW_CTL);
  f->next = cbEngineHere->files;
  cbEngineHere->files = f;
  f->refs = 1;
  h->next = cbEngineHere->handles;
  cbEngineHere->handles = h;
  return h;
}

int cbclose(CbtHandle *tree) {
  Enter(CBF_CLOSE, true);
  // cbvalidate would refuse an unknown handle too; testing it here gives the error the context of
  // releasing a tree.
  if (!tree || !Listed(cbEngineHere->handles, tree)) return cbfail(CBE_BAD_HANDLE, CBC_FREE_TREE);
  if (cbvalidate(tree) != 1) return -1;
  return CloseHandle(tree, false);
}

int cbflush(CbtHandle *tree) {
  Enter(CBF_FLUSH, true);
  if (cbvalidate(tree) != 1) return -1;
  CbtFile *f = tree->file;
  // Nothing is written for a read-only file, so CloseHandle can flush every handle without asking
  // for its mode.
  if (f->mode == CB_MODE_READ) return 1;
  // The tree's blocks go first. If that fails, block 0 is not touched and the control record there
  // does not move ahead of the nodes it describes.
  if (cbfileflush(f->blocks) != 1) return cbfail(CBE_FLUSH, CBC_FLUSH);
  void *b0 = cbgetblk(f->blocks, 0);
  if (!b0) return cbfail(CBE_GET_BLOCK, CBC_WRITE_CTL);
  // The parity is brought up to date only here, so the working copy's parity word may be out of
  // date between flushes.
  f->ctl.w[CB_CTL_PARITY] = cbctlparity(f->ctl);
  uint8_t stored[CB_CTL_BYTES];
  cbctlstore(f->ctl, stored);
  // An unchanged record is released without being put back, which spares a write. Only the first
  // CB_CTL_BYTES are compared and replaced; what cbwritectl stored behind them stays.
  if (memcmp(b0, stored, CB_CTL_BYTES) == 0) {
    cbrelblk(f->blocks, b0);
    return 1;
  }
  cbctlstore(f->ctl, b0);
  if (cbputblk(f->blocks, b0, 1) != 1) return cbfail(CBE_PUT_BLOCK, CBC_WRITE_CTL);
  return 1;
}

int cbwritectl(CbtHandle *tree, const void *bytes, int offset, int length) {
  if (cbvalidate(tree) != 1) return -1;
  CbtFile *f = tree->file;
  int B = f->ctl.w[CB_CTL_BLKSIZE];
  // The offset must lie past the control record, whose words cbflush writes from f->ctl. A refusal
  // here answers -1 without setting an error number.
  if (f->mode == CB_MODE_READ || !bytes || length < 0 || offset < CB_CTL_BYTES ||
      offset + length > B)
    return -1;
  void *b0 = cbgetblk(f->blocks, 0);
  if (!b0) return -1;
  memcpy(static_cast<uint8_t *>(b0) + offset, bytes, length);
  return cbputblk(f->blocks, b0, 1) == 1 ? 1 : -1;
}

int cbdepth(CbtHandle *tree) {
  Enter(CBF_DEPTH);
  if (cbvalidate(tree) != 1) return -1;
  // Counts levels including the leaves: 0 for a tree just created, 1 when the root is itself a
  // leaf.
  return tree->file->ctl.w[CB_CTL_DEPTH];
}

int cbblksize(const char *path) {
  Enter(CBF_BLKSIZE);
  // Only read: a tree in a read-only folder still has a block size.
  FILE *in = path ? fopen(path, "rb") : nullptr;
  if (!in) return cbfail(CBE_OPEN, CBC_READ_CTL);
  // Read directly from the file without the pool or an engine's lists, so this works before cbinit
  // and leaves nothing open.
  uint8_t raw[CB_CTL_BYTES];
  bool full = fread(raw, 1, sizeof raw, in) == sizeof raw;
  fclose(in);
  if (!full) return cbfail(CBE_GET_BLOCK, CBC_READ_CTL);
  CbControl ctl;
  cbctlload(&ctl, raw);
  if (cbctlparity(ctl) != ctl.w[CB_CTL_PARITY]) return cbfail(CBE_PARITY, CBC_READ_CTL);
  return ctl.w[CB_CTL_BLKSIZE];
}

// ---- cursor ----------------------------------------------------------------------------------
namespace {

// Counts a sibling step of a walk from block `from` to `to`; false (the
// tree is damaged) once the steps in a row outnumber the file's blocks.
bool Hop(CbtHandle *tree, uint16_t from, uint16_t to, int8_t direction) {
  // The run goes on only if this step starts where the last one ended, in the same direction; a
  // search or a turn in between starts it anew. Steps inside a leaf do not break it.
  if (tree->hopBlock != from || tree->hopDirection != direction) tree->hops = 0;
  tree->hops++;
  tree->hopBlock = to;
  tree->hopDirection = direction;
  // With a highest block of 3, two leaves linked to each other let three steps pass and the fourth
  // fails. A leaf linked to itself fails at the first.
  return to != from && tree->hops <= tree->file->ctl.w[CB_CTL_HIGHEST];
}

}  // namespace

int cbhead(CbtHandle *tree, uint32_t *item) {
  Enter(CBF_HEAD);
  if (cbvalidate(tree) != 1) return -1;
  return ToHead(tree, item, CBC_GET_ITEM);
}

int cbtail(CbtHandle *tree, uint32_t *item) {
  Enter(CBF_TAIL);
  if (cbvalidate(tree) != 1) return -1;
  return ToTail(tree, item, CBC_TO_LAST_LEAF);
}

int cbnext(CbtHandle *tree, uint32_t *item) {
  Enter(CBF_NEXT);
  if (cbvalidate(tree) != 1) return -1;
  // A working copy: tree->cursor is set only once the new entry has been read and accepted, so a
  // corrupt neighbour leaves the cursor where it was.
  CbCursor c = tree->cursor;
  if (c.state == CB_AFTER_LAST) return CB_AFTER_LAST;
  if (c.state == CB_BEFORE_FIRST) return ToHead(tree, item, CBC_TO_NEXT);
  void *node = cbpinnode(tree->file, c.block, 0, CBC_TO_NEXT);
  if (!node) return -1;
  int n = cbword(node, CB_NODE_COUNT);
  uint16_t right = (uint16_t)cbword(node, CB_NODE_RIGHT);
  if (c.slot >= 0 && c.slot + 1 < n) {
    // The common step stays in this leaf: read it while the leaf is pinned.
    c.slot++;
    bool ok = cbentryok(node, c.slot, tree->file->ctl.w[CB_CTL_BLKSIZE]);
    if (ok && item) *item = cbentry(node, c.slot).item;
    cbunpin(tree->file, node);
    if (!ok) return cbfail(CBE_CORRUPT, CBC_TO_NEXT);
    tree->cursor = c;
    return 1;
  }
  // Only a negative slot gets here, as the branch above took the others. From -1 the next entry is
  // slot 0; from anything lower ReadAt refuses the slot.
  if (c.slot + 1 < n) {
    cbunpin(tree->file, node);
    c.slot++;
    if (ReadAt(tree, c, item, CBC_TO_NEXT) != 1) return -1;
    tree->cursor = c;
    return 1;
  }
  if (right == 0) {
    cbunpin(tree->file, node);
    return AfterLast(tree);
  }
  Edge last;
  bool ok = last.Take(tree->file, node, n - 1);
  cbunpin(tree->file, node);
  if (!ok || !Hop(tree, c.block, right, 1)) return cbfail(CBE_CORRUPT, CBC_TO_NEXT);
  c = {CB_ON_ENTRY, right, 0};
  CbEntryView e;
  if (ReadAt(tree, c, item, CBC_TO_NEXT, &e) != 1) return -1;
  // The neighbour's first entry must sort strictly after this leaf's last. An equal or smaller one
  // means the link leads back.
  if (last.Compare(tree, e) >= 0) return cbfail(CBE_CORRUPT, CBC_TO_NEXT);
  tree->cursor = c;
  return 1;
}

int cbprev(CbtHandle *tree, uint32_t *item) {
  Enter(CBF_PREV);
  if (cbvalidate(tree) != 1) return -1;
  CbCursor c = tree->cursor;
  if (c.state == CB_BEFORE_FIRST) return CB_BEFORE_FIRST;
  if (c.state == CB_AFTER_LAST) return ToTail(tree, item, CBC_TO_PREV);
  if (c.slot > 0) {
    c.slot--;
  } else {
    void *node = cbpinnode(tree->file, c.block, 0, CBC_TO_PREV);
    if (!node) return -1;
    uint16_t left = (uint16_t)cbword(node, CB_NODE_LEFT);
    Edge first;
    // The first leaf has no neighbour to compare with, so its edge entry is not needed and an
    // empty leaf is no error there.
    bool ok = left == 0 || first.Take(tree->file, node, 0);
    cbunpin(tree->file, node);
    if (left == 0) return BeforeFirst(tree);
    if (!ok || !Hop(tree, c.block, left, -1)) return cbfail(CBE_CORRUPT, CBC_TO_PREV);
    void *ln = cbpinnode(tree->file, left, 0, CBC_TO_PREV);
    if (!ln) return -1;
    // Pinned just for its count, which gives the slot of its last entry. An empty neighbour gives
    // slot -1, which ReadAt refuses.
    int n = cbword(ln, CB_NODE_COUNT);
    cbunpin(tree->file, ln);
    c = {CB_ON_ENTRY, left, (int16_t)(n - 1)};
    CbEntryView e;
    if (ReadAt(tree, c, item, CBC_TO_PREV, &e) != 1) return -1;
    // The mirror of the test in cbnext: the entry reached must sort strictly before the first
    // entry of the leaf just left.
    if (first.Compare(tree, e) <= 0) return cbfail(CBE_CORRUPT, CBC_TO_PREV);
    tree->cursor = c;
    return 1;
  }
  if (ReadAt(tree, c, item, CBC_TO_PREV) != 1) return -1;
  tree->cursor = c;
  return 1;
}

int cbcurr(CbtHandle *tree, uint32_t *item) {
  Enter(CBF_CURR);
  if (cbvalidate(tree) != 1) return -1;
  // Off an entry the answer is the cursor's state and `item` is not written. On one, the item is
  // read from the leaf again, not remembered from the last move.
  if (tree->cursor.state != CB_ON_ENTRY) return tree->cursor.state;
  return ReadAt(tree, tree->cursor, item, CBC_GET_ITEM);
}

int cbkey(CbtHandle *tree, void *buffer, int size) {
  Enter(CBF_KEY);
  if (cbvalidate(tree) != 1) return -1;
  if (tree->cursor.state != CB_ON_ENTRY) return tree->cursor.state;
  void *node = cbpinnode(tree->file, tree->cursor.block, 0, CBC_GET_KEY);
  if (!node) return -1;
  if (tree->cursor.slot < 0 || tree->cursor.slot >= cbword(node, CB_NODE_COUNT)) {
    cbunpin(tree->file, node);
    return cbfail(CBE_BAD_CURSOR, CBC_GET_KEY);
  }
  if (!cbentryok(node, tree->cursor.slot, tree->file->ctl.w[CB_CTL_BLKSIZE])) {
    cbunpin(tree->file, node);
    return cbfail(CBE_CORRUPT, CBC_GET_KEY);
  }
  CbEntryView e = cbentry(node, tree->cursor.slot);
  // A key longer than the buffer is cut and the answer is still 1; cbkeylen tells the full length.
  // For "abc", size 4 gives the three bytes and a zero, size 3 the bytes without a zero, size 2
  // just "ab".
  int n = e.keyLength < size ? e.keyLength : size;
  if (n > 0) memcpy(buffer, e.key, n);
  if (e.keyLength < size) static_cast<uint8_t *>(buffer)[e.keyLength] = 0;
  cbunpin(tree->file, node);
  return 1;
}

int cbkeylen(CbtHandle *tree, int *length) {
  Enter(CBF_KEYLEN);
  if (cbvalidate(tree) != 1) return -1;
  if (tree->cursor.state != CB_ON_ENTRY) return tree->cursor.state;
  CbEntryView e;
  if (ReadAt(tree, tree->cursor, nullptr, CBC_GET_KEY, &e) != 1) return -1;
  if (length) *length = e.keyLength;
  return 1;
}

int cbfind(CbtHandle *tree, const void *key, int length, uint32_t *item) {
  Enter(CBF_FIND);
  if (cbvalidate(tree) != 1) return -1;
  if (length < 0 || (!key && length > 0)) return cbfail(CBE_NOT_FOUND, CBC_VALIDATE);
  // Item 0 is the smallest there is, so among equal keys the search lands on the entry with the
  // lowest item.
  return Locate(tree, key, length, 0, false, item);
}

int cbfinditem(CbtHandle *tree, const void *key, int length, uint32_t *item) {
  Enter(CBF_FINDITEM);
  if (cbvalidate(tree) != 1) return -1;
  if (length < 0 || (!key && length > 0) || !item) return cbfail(CBE_NOT_FOUND, CBC_VALIDATE);
  // `item` is both input and output: its value is passed on before the search, and an entry found,
  // equal or larger, overwrites it.
  return Locate(tree, key, length, *item, true, item);
}

int cbmark(CbtHandle *tree) {
  Enter(CBF_MARK);
  if (cbvalidate(tree) != 1) return -1;
  // Stores the position and not the key. cbfindmark therefore checks that the slot still exists
  // before it moves the cursor there.
  tree->mark = tree->cursor;
  return 1;
}

int cbfindmark(CbtHandle *tree, uint32_t *item) {
  Enter(CBF_FINDMARK);
  if (cbvalidate(tree) != 1) return -1;
  CbCursor m = tree->mark;
  if (m.state == CB_NO_MARK) return cbfail(CBE_NO_MARK, CBC_TO_MARK);
  // A mark set before the first or after the last entry has nothing to read: the state is restored
  // and answered, and `item` is left alone.
  if (m.state != CB_ON_ENTRY) {
    tree->cursor = m;
    return m.state;
  }
  if (ReadAt(tree, m, item, CBC_TO_MARK) != 1) return -1;
  tree->cursor = m;
  return 1;
}

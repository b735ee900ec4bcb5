// SPDX-License-Identifier: GPL-3.0-or-later
// Tree handles: how the rest of the program uses index trees.  Nothing outside
// storage/ calls the B-tree engine (cb_ops.h) directly: it opens a TreeHandle
// here, and each search, walk and update goes through a wrapper that checks
// the handle's kind and the engine's result.  The module owns the engine's
// shared buffer pool (64 buffers of 8192 bytes) from start-up to quit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct CbtHandle;

enum { TREE_KIND_CLOSED = 0, TREE_KIND_CBT = 1 };

constexpr int TREE_BLOCK_SIZE = 8192;  // every tree the program makes
constexpr int TREE_KEY_MAX = 512;      // index keys of the program are never longer

// Allocated zero-filled by the openers, freed by TreeClose.
struct TreeHandle {
  int32_t kind;     // TREE_KIND_CBT; TREE_KIND_CLOSED after closing; others unusable
  CbtHandle *cbt;   // the engine's handle (NULL for other kinds)
  uint32_t magic;
};

// ---- the pool ---------------------------------------------------------------------------
// Makes the pool (8 buffers, then up to 56 more) and registers it with the
// engine; any failure is fatal.  A second call does nothing.
void TreeInitialize();
// Closes every open tree (flushing each) and frees the pool; a failure of the
// engine is fatal.  Does nothing when the pool is not set up.
void TreeTerminate();
// Trees of the calling thread's own (for a worker reading the dictionaries
// beside the program): until TreeEndPrivateEngine, the trees this thread
// opens are read through a pool and open files of its own, apart from every
// other thread's.  The thread closes its trees, or TreeEndPrivateEngine
// closes them.  False when it cannot be had (the thread then uses nothing of
// its own).
bool TreeUsePrivateEngine();
void TreeEndPrivateEngine();
// Whether the calling thread has trees of its own (its kept handles are
// then its own too).
bool TreePrivateEngine();
// "CBT has 64 buffers; block size 8192"; answers the buffer.
char *TreeInfoText(char *buffer, size_t size);

// "%.60s:%.60s:%.60s" with the engine's function, error and context names;
// an empty text for a handle that is not an engine tree.  Answers the buffer.
char *TreeErrorText(TreeHandle *tree, char *buffer, size_t size);

// Reports an index error through ReportTitled: the title "Index (Tree)
// Error: <tag> <number>" (with " fpos = <filePos>" when filePos is not 0 and
// the title has room), the text the tree's TreeErrorText.
void ReportTreeError(TreeHandle *tree, const char *tag, int number);
void ReportTreeErrorAt(TreeHandle *tree, const char *tag, int number, long filePos);

// ---- opening and closing ------------------------------------------------------------------
// mode 'c' creates, 'w' opens for update, 'r' read-only.  With `report`, a
// failure is reported as a database-file error "(%c) %s" and an index error.
// An unknown mode letter reports "TO".  NULL on failure.
TreeHandle *TreeOpenFullPath(const char *path, int mode, int report);
TreeHandle *TreeOpenRead(const char *path);
TreeHandle *TreeOpenWrite(const char *path);
// kind TREE_KIND_CBT: a new empty tree with 8192-byte blocks.  Any other kind
// warns and gives a handle on which every wrapper answers -1.
TreeHandle *KivaroTreeCreate(const char *path, int kind);
TreeHandle *TreeCreateDefault(const char *path);
// Closes (engine trees flush) and frees the handle.  NULL: 0.  Otherwise 1, or
// -1 when the engine could not flush (the handle is freed all the same).
int TreeClose(TreeHandle *tree);
// A read-only tree stays open idle after its last close, with its blocks in
// the pool, while the file is unchanged (see cbcloseidle in cb_ops.h): the
// next open of it for reading reads no block again.  This closes them all.
void TreeCloseIdle();

// ---- wrappers ---------------------------------------------------------------------------
// Each answers -1 at once for a handle that is not an open engine tree, else
// the engine's result (1; 2 exact; 3 larger; -1 error; -2 before the first;
// -3 after the last).  A result outside -3..3 is reported as "Unrecognized
// CBT error value" and gives -1.
int TreeFind(TreeHandle *tree, const void *key, int length, uint32_t *item);
int TreeFindItem(TreeHandle *tree, const void *key, int length, uint32_t *item);
int TreeNext(TreeHandle *tree, uint32_t *item);
int TreePrev(TreeHandle *tree, uint32_t *item);
int TreeHead(TreeHandle *tree, uint32_t *item);
int TreeTail(TreeHandle *tree, uint32_t *item);
int TreeCurr(TreeHandle *tree, uint32_t *item);
// Copies min(size, key length) bytes of the key under the cursor, and a zero
// byte when the key is shorter than size.
int TreeKey(TreeHandle *tree, void *buffer, int size);
int TreeKeyLen(TreeHandle *tree, int *length);
// The length of the key under the cursor; 0 when there is none or it is
// longer than TREE_KEY_MAX.
int TreeKeyLenOrZero(TreeHandle *tree);
int TreeInsert(TreeHandle *tree, const void *key, int length, uint32_t item, int duplicates);
int TreeDelete(TreeHandle *tree, const void *key, int length, uint32_t item);
int TreeModify(TreeHandle *tree, const void *oldKey, int oldLength, uint32_t oldItem,
               const void *newKey, int newLength, uint32_t newItem, int duplicates);

// ---- a new tree loaded at once ----------------------------------------------------------
// Entries gathered for a new tree in any order, then sorted and laid out in
// one pass by the engine's bulk loader (each node written once) instead of
// being inserted one by one.  The tree's order is the default one: key
// bytes, the shorter key first, then the item.
class TreeRun {
 public:
  void Add(const void *key, int length, uint32_t item);
  size_t Size() const { return entries_.size(); }
  // Fills `tree`, which must be empty and use the default order.  With
  // uniqueKeys, two entries with equal keys are refused (as TreeInsert with
  // duplicates 0 refuses the second); an equal (key, item) pair given twice is
  // always refused.  1, or -1 (nothing loaded) for a refused entry, a key over
  // the limit, a tree that is not empty or a block failure.  The entries stay.
  int LoadInto(TreeHandle *tree, bool uniqueKeys);

 private:
  struct Entry {
    size_t offset;  // of the key in bytes_
    int length;
    uint32_t item;
  };
  std::vector<uint8_t> bytes_;
  std::vector<Entry> entries_;
};

// SPDX-License-Identifier: GPL-3.0-or-later
// Records and helpers shared by the engine's modules (cb_ops, cb_insert,
// cb_check); callers outside the engine use storage/cb_ops.h only.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/cb_format.h"
#include "storage/cb_ops.h"
#include "storage/cb_pool.h"
#include "storage/file_stamp.h"
#include "storage/file_watch.h"

struct CbCursor {
  int16_t state;  // CB_ON_ENTRY, CB_BEFORE_FIRST, CB_AFTER_LAST (mark: also CB_NO_MARK)
  uint16_t block;
  int16_t slot;
};

struct CbtFile {
  CbControl ctl;        // working copy of the control record, written by cbflush
  CbtFile *next;
  int refs;             // open handles
  CbBlockFile *blocks;
  int mode;             // CB_MODE_UPDATE or CB_MODE_READ, fixed by the first open
  char *path;
  FileStamp stamp;      // the file as it was opened
  FileWatchMark watch;  // a read-only file: taken just before it was opened (storage/file_watch.h)
  bool settled;         // the stamp is settled: the file may be kept open idle
  bool idle;            // read-only, no handle open, kept with its cached blocks
  uint64_t idleSince;   // order of becoming idle (the oldest idle file goes first)
  uint32_t magic;
};

struct CbtHandle {
  CbtHandle *next;
  CbtFile *file;
  CbCompare compare;
  CbCursor cursor;
  CbCursor mark;
  uint32_t magic;
  // The sibling steps of the current walk: how many in a row in one
  // direction (+1 right, -1 left) ending at block hopBlock.  A walk of a
  // sound tree visits each node once, so more steps than the file has
  // blocks mean a link that does not move forward.
  uint32_t hops;
  uint16_t hopBlock;
  int8_t hopDirection;
};

// One step of a descent: the node and the slot taken in it (interior: the
// child's slot, -1 for the low path; leaf: the found slot).
struct CbStep {
  uint16_t block;
  int16_t slot;
};

struct CbEngine {
  CbPool *pool;
  int blockSize;   // the pool's buffer size
  int bufferCount;
  bool ownPool;    // made by cbinit's allocating form, freed by cbexit
  CbtFile *files;
  CbtHandle *handles;
  uint64_t idleClock;  // counts files' closing of their last handle
  std::vector<CbStep> insertPath;  // InsertInLeaf's, kept for its capacity
};
// The program's engine, or the calling thread's own (cbprivate).
extern thread_local CbEngine *cbEngineHere;

// Stores the error and context numbers; answers -1.
int cbfail(int error, int context);
// 1 for a registered handle on a registered file, else -1 with the error set.
int cbvalidate(CbtHandle *tree);

// (key, item) order of the tree: the handle's comparator, then the item.
int cbcompareentry(CbtHandle *tree, const void *key1, int length1, uint32_t item1,
                   const void *key2, int length2, uint32_t item2);

// A pinned node checked for a sane header (entries inside the block); NULL
// with "node in tree is corrupted" (or a block error) in `context`.
// `level`: 0 a leaf, above 0 an interior node, -1 either.
void *cbpinnode(CbtFile *file, unsigned block, int level, int context);
void cbunpin(CbtFile *file, void *node);


// Descends from the root to the node at `level` (0 = leaves) for (key, item):
// in each node the first entry not less than it; fills path root first.
// 1, or -1 with the error set (context CBC_FIND_LEAF).  An empty tree gives 0.
int cbdescend(CbtHandle *tree, const void *key, int length, uint32_t item, int level,
              std::vector<CbStep> *path);
// Whether entry i's key lies inside the node's key heap.
inline bool cbentryok(const void *node, int i, int blockSize) {
  CbEntryView e = cbentry(node, i);
  return e.keyLength >= 0 && e.keyOffset >= cbword(node, CB_NODE_HEAP) &&
         e.keyOffset + e.keyLength <= blockSize;
}
// First entry not less than (key, item) in a pinned node; *exact set when
// equal; -1 when an entry it reads is corrupt.
int cbbisect(CbtHandle *tree, const void *node, const void *key, int length, uint32_t item,
             bool *exact);

// Key limit of cbinsert and cbmodify.
inline int cbmaxkey() { return cbEngineHere->blockSize - CB_KEY_SLACK; }

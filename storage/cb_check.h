// SPDX-License-Identifier: GPL-3.0-or-later
// Structure checker of tree files: the one check behind the kvtree tool and
// the engine's tests.  It reads blocks on its own, so a damaged file gives a
// fault text instead of a crash.
//
// Checked: the control record (parity, block size, block numbers in range,
// depth), every node reached from the root (kind per level, header and entry
// bounds, key heap inside the block and in entry order, keys in (key, item)
// order, each interior entry at or below everything under its child and above
// everything under the child before it, no empty leaf), the sibling links of
// every level and the first and last leaf, the free chain (free blocks only,
// no cycle), and that every block is either in the tree or on the chain.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/cb_ops.h"

struct CbTreeStats {
  long entries;
  int depth;
  int leaves;
  int interiors;
  int freeBlocks;
  int blockSize;
};

// 1 when the file at `path` is a sound tree, else 0 with the first fault in
// `fault` ("block 7: ...").  `compare` NULL: the default comparator.
int cbcheckfile(const char *path, CbCompare compare, char *fault, size_t size, CbTreeStats *stats);
// The same for a tree open through a handle, as it stands in the buffer pool
// (changes not yet flushed included).
int cbcheckhandle(CbtHandle *tree, char *fault, size_t size, CbTreeStats *stats);

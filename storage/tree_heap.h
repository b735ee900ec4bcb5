// SPDX-License-Identifier: GPL-3.0-or-later
// Record heap: the free space of a dictionary data file, indexed in the
// dictionary's own index tree under keys that sort after every text key.
// Allocation takes the front of the largest free block (or all of it) when
// the request fits, else appends; freeing joins a block with free
// neighbours.  Key layout at the top of tree_heap.cpp.
//
// Sizes are the bytes after a block's length prefix; offsets are byte offsets
// of the prefix in the data file (FILE*, opened for update).
#pragma once

#include <cstdint>
#include <cstdio>

struct TreeHandle;

// Heap error codes (TreeHeapError), set by the failing call.
enum {
  TREE_HEAP_OK = 0,
  TREE_HEAP_ERR_TREE = 1,     // a tree operation failed or an argument was out of range
  TREE_HEAP_ERR_CORRUPT = 3,  // a free block's stored length does not match its key
  TREE_HEAP_ERR_SEEK = 4,
  TREE_HEAP_ERR_READ = 5,
  TREE_HEAP_ERR_WRITE = 6,
};

// Largest free block that allocation reuses and that freeing makes by joining;
// its prefix stays 2 bytes however the block is split or joined.
constexpr long TREE_HEAP_MAX_REUSE = 32763;

// The offset at which a record of *size bytes is to be written; *size grows
// when a whole free block is taken.  0 on failure.
long TreeHeapAlloc(TreeHandle *tree, FILE *data, long *size);
// Frees the record of `size` bytes at `offset`, joining free neighbours.
// 1, or -1 (offset 0, size below 1, a block that is already free, or a
// tree, seek or write failure).
int TreeHeapFree(TreeHandle *tree, FILE *data, long offset, long size);

// Both keys of a free block; 1 or -1.
int TreeHeapListFree(TreeHandle *tree, long size, long offset);
int TreeHeapListBySize(TreeHandle *tree, long size, long offset);
int TreeHeapListByOffset(TreeHandle *tree, long size, long offset);
// Deletes both keys; the offset, or 0.
long TreeHeapUnlistFree(TreeHandle *tree, long size, long offset);
// Writes a free block of newSize at newOffset (prefix and zeros) and moves
// both keys of the old block to it; the new offset, or 0.
long TreeHeapShrinkFree(TreeHandle *tree, FILE *data, long oldSize, long oldOffset, long newSize,
                        long newOffset);
// Writes the prefix `negativeSize` at the offset and zero-fills the block; 1 or -1.
int TreeHeapMarkFree(FILE *data, long offset, long negativeSize);
// The by-offset entry under the tree's cursor; zeros when the cursor is not on one.
void TreeHeapCurFree(TreeHandle *tree, long *offset, long *size);
int TreeHeapError();

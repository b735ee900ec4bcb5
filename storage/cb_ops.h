// SPDX-License-Identifier: GPL-3.0-or-later
// The B-tree index engine: 26 calls, cbinit ... cbblksize, over tree files
// (layout in storage/cb_format.h) read through the buffer pool of
// storage/cb_pool.h.
//
// A caller opens a tree file and gets a handle with a cursor and a mark.
// Handles on one path share one open-file record, so every handle sees one
// tree and its cursor stays on its entry while another handle changes the tree.
//
// Results: CB_OK 1, CB_ERROR -1 (the error state says which), CB_EXACT 2,
// CB_LARGER 3 (positioned on the next larger entry), CB_BEFORE_FIRST -2,
// CB_AFTER_LAST -3 (the cursor states; an empty tree gives -3 to forward and
// -2 to backward positioning).
//
// The engine is process-global and unlocked: one thread at a time.  A worker
// thread may have an engine of its own instead (cbprivate ... cbshared):
// its pool, open files and handles apart from the program's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/cb_pool.h"

enum {
  CB_OK = 1,
  CB_ERROR = -1,
  CB_EXACT = 2,
  CB_LARGER = 3,
  CB_BEFORE_FIRST = -2,
  CB_AFTER_LAST = -3,
};

// Cursor and mark states beyond the two above.
enum { CB_ON_ENTRY = 1, CB_NO_MARK = -1 };

// Open modes of cbopen.
enum { CB_MODE_UPDATE = 0, CB_MODE_READ = 1 };

// Keys are at most the pool's block size minus this many bytes.
constexpr int CB_KEY_SLACK = 20;

// Key comparator: negative, 0 or positive.  NULL selects the default
// (unsigned bytes; a prefix sorts before the longer key).  Equal keys are
// always ordered by item as unsigned 32-bit numbers.
typedef int (*CbCompare)(const void *key1, int length1, const void *key2, int length2);
int cbdefaultcompare(const void *key1, int length1, const void *key2, int length2);

struct CbtHandle;  // a caller's handle: cursor, mark, comparator
struct CbtFile;    // the open-file record shared by the handles of one path

// ---- error state --------------------------------------------------------------------
// Set by the failing call: the call's function number (set first by every
// call), the error number and the step (context).  cbexit, cbcreate, cbopen,
// cbclose and cbflush clear the error and context; other calls leave them
// unless they fail.
// Each thread has its own.
extern thread_local int16_t cbErrFunction;
extern thread_local int16_t cbErrNumber;
extern thread_local int16_t cbErrContext;

// Function numbers (cbErrFunction).
enum {
  CBF_NONE = 0, CBF_INIT, CBF_EXIT, CBF_CLOSE, CBF_CREATE, CBF_FLUSH, CBF_OPEN,
  CBF_HEAD, CBF_TAIL, CBF_NEXT, CBF_PREV, CBF_CURR, CBF_KEY, CBF_KEYLEN,
  CBF_INSERT, CBF_DELETE, CBF_MODIFY, CBF_FIND, CBF_FINDITEM, CBF_MARK,
  CBF_FINDMARK, CBF_BUFCNT, CBF_BUFSIZE, CBF_ADDBUFS, CBF_RMBUFS, CBF_DEPTH,
  CBF_BLKSIZE,
  CBF_LAST = CBF_BLKSIZE
};

// Error numbers (cbErrNumber).
enum {
  CBE_NONE = 0,
  CBE_CREATE = 1,          // "cannot create a btree file"
  CBE_OPEN = 2,            // "cannot open a btree file"
  CBE_NO_POOL = 3,         // "no buffer pool"
  CBE_POOL = 4,            // "buffer pool error"
  CBE_NO_MEMORY = 5,       // "out of memory"
  CBE_GET_BLOCK = 6,       // "error getting disk block"
  CBE_NEW_BLOCK = 7,       // "error getting empty block"
  CBE_PUT_BLOCK = 8,       // "error putting disk block"
  CBE_REL_BLOCK = 9,       // "error releasing disk block"
  CBE_FLUSH = 10,          // "error flushing blocks to disk"
  CBE_CLOSE_FILE = 11,     // "error closing LRU buffered file"
  CBE_PARITY = 12,         // "control record parity error"
  CBE_BLOCK_SIZE = 13,     // "btree block size error"
  CBE_BAD_FILE = 14,       // "invalid control record pointer"
  CBE_BAD_HANDLE = 15,     // "invalid tree pointer"
  CBE_BAD_CURSOR = 16,     // "invalid block or index cursor"
  CBE_DUP_KEY = 17,        // "duplicate key not allowed"
  CBE_DUP_PAIR = 18,       // "duplicate key/item pair"
  CBE_EMPTY = 19,          // "tree has no index entries"
  CBE_CORRUPT = 20,        // "node in tree is corrupted"
  CBE_NOT_FOUND = 21,      // "key not found"
  CBE_NO_MARK = 22,        // "no mark in index"
  CBE_READ_ONLY = 23,      // "btree file is open read-only"
  CBE_LAST = CBE_READ_ONLY
};

// Context numbers (cbErrContext), in the order of their names.
enum {
  CBC_NONE = 0, CBC_CREATE_FILE, CBC_OPEN_FILE, CBC_RELEASE_ALL, CBC_ALLOC_POOL,
  CBC_FREE_POOL, CBC_ALLOC_CTL, CBC_READ_CTL, CBC_WRITE_CTL, CBC_NEW_CTL,
  CBC_VALIDATE, CBC_ALLOC_TREE, CBC_FREE_TREE, CBC_GET_ITEM, CBC_TO_LAST_LEAF,
  CBC_TO_CURR_LEAF, CBC_TO_NEXT, CBC_TO_PREV, CBC_CLOSE_FILE, CBC_GET_KEY,
  CBC_FIND_LEAF, CBC_INSERT_KEY, CBC_FIRST_NODE, CBC_GET_FREE_BLOCK, CBC_LOW_PATH,
  CBC_DELETE_EMPTY, CBC_DELETE_UNUSED, CBC_DELETE_KEY, CBC_SHIFT_RIGHT,
  CBC_SHIFT_LEFT, CBC_LOCATE_SUBTREE, CBC_LOW_PATH_LEAF, CBC_FIX_RIGHT,
  CBC_FIX_LEFT, CBC_MOVE_RIGHT, CBC_MOVE_LEFT, CBC_LOW_KEY_RIGHT, CBC_LOW_KEY_LEFT,
  CBC_NEW_ROOT, CBC_RIGHT_BLOCK, CBC_LEFT_BLOCK, CBC_KEY_COUNT, CBC_RESYNC,
  CBC_SWAP_KEY, CBC_SAME_PARENT, CBC_NODE_SPACE, CBC_REMOVE_KEYS, CBC_JOIN,
  CBC_REMOVE_ROOT, CBC_FLUSH, CBC_TO_MARK,
  CBC_LAST = CBC_TO_MARK
};

// Names for the three numbers; out-of-range numbers read "Unknown cbt function
// number", "Unknown cbt error number", "Unknown cbt context number".
const char *cbfunctionname(int n);
const char *cberrorname(int n);
const char *cbcontextname(int n);
// Prints "context: <context>, function: <function>\n<error>\n" to standard output.
void cberrortext();

// ---- the pool -------------------------------------------------------------------------
// Registers a pool made and kept by the caller; 1.
int cbinit(CbPool *pool, int bufferCount, int blockSize);
// Makes the engine's own pool (freed by cbexit): block size 0 or up to 15
// becomes 512, count 0 becomes 5 and below 4 becomes 4.  -1 with "buffer pool
// error" when a pool is registered, "out of memory" when it cannot be made.
int cbinit(int bufferCount, int blockSize);
// Closes every handle, frees the pool when the engine made it; 1 or -1.
int cbexit();
// An engine of the calling thread's own, with a pool of its own (as
// cbinit's allocating form makes): the thread's handles and open files are
// apart from every other thread's until cbshared, which closes them all
// (as cbexit) and goes back to the program's engine.  1, or -1 (the thread
// has one already, or the pool cannot be made).
int cbprivate(int bufferCount, int blockSize);
void cbshared();
// Whether the calling thread has an engine of its own.
bool cbprivatehere();
int cbbufcnt();
int cbbufsize();
// Adds / removes up to n buffers (removal leaves at least 4); answers how many,
// 0 with "no buffer pool" when none.
int cbaddbufs(int n);
int cbrmbufs(int n);

// ---- files and handles --------------------------------------------------------------
// Creates a tree file (block size 0 -> 512, up to 35 -> 36; above the pool's
// refused) and answers a read/write handle, or NULL.
CbtHandle *cbcreate(const char *path, CbCompare compare, int blockSize);
// Opens a tree file; mode CB_MODE_UPDATE ("r+b") or CB_MODE_READ ("rb").  A
// path already open shares its record and keeps the first open's mode: updates
// through a handle on a read-only record are refused ("btree file is open
// read-only").  NULL on failure.
CbtHandle *cbopen(const char *path, CbCompare compare, int mode);
// Flushes, frees the handle, closes the file with its last handle.  When the
// flush fails the handle stays open and -1 is answered.
int cbclose(CbtHandle *tree);
// A read-only file left by its last handle stays open idle, keeping its
// blocks in the pool, when it had been unchanged for a while before it was
// opened (FileStampSettled); the next read-only open of the path takes it
// again while the file on disk keeps the stamp it was opened with.  An open
// for update or a create of the file closes it first.  cbcloseidle closes
// every idle file; cbidlecount counts them.
void cbcloseidle();
int cbidlecount();
// Writes the file's dirty blocks and the control record when it changed;
// a read-only file writes nothing.  1 or -1.
int cbflush(CbtHandle *tree);
// Copies bytes into block 0 at offset (from 16 up to the block size) and writes
// block 0 at once; 1 or -1.
int cbwritectl(CbtHandle *tree, const void *bytes, int offset, int length);
// Depth of the tree (0 empty, 1 a single leaf), or -1.
int cbdepth(CbtHandle *tree);
// Block size of a tree file, or -1 ("cannot open a btree file", "error getting
// disk block", "control record parity error").
int cbblksize(const char *path);

// ---- cursor ---------------------------------------------------------------------------
// Each gives the item under the new cursor position: 1, or -3 / -2 when the
// cursor falls off an end.
int cbhead(CbtHandle *tree, uint32_t *item);
int cbtail(CbtHandle *tree, uint32_t *item);
int cbnext(CbtHandle *tree, uint32_t *item);
int cbprev(CbtHandle *tree, uint32_t *item);
// Item under the cursor: 1, or the cursor state.
int cbcurr(CbtHandle *tree, uint32_t *item);
// Copies min(size, key length) bytes of the key under the cursor, plus a zero
// byte when the key is shorter than size: 1, or the cursor state.
int cbkey(CbtHandle *tree, void *buffer, int size);
int cbkeylen(CbtHandle *tree, int *length);
// First entry whose key is not less than key: 2 equal, 3 larger, -3 none.
int cbfind(CbtHandle *tree, const void *key, int length, uint32_t *item);
// First entry not less than (key, *item): 2 equal, 3 larger (found item given
// back), -3 none.
int cbfinditem(CbtHandle *tree, const void *key, int length, uint32_t *item);
int cbmark(CbtHandle *tree);
// Cursor back to the mark: 1, the mark's state, or -1 with "no mark in index".
int cbfindmark(CbtHandle *tree, uint32_t *item);

// ---- changes ------------------------------------------------------------------------
// A key longer than the pool's block size - 20 is refused with -1 (error state
// untouched).  allowDuplicateKeys 0 refuses a second entry with an equal key.
// The caller's cursor is not moved onto a new entry.
int cbinsert(CbtHandle *tree, const void *key, int length, uint32_t item, int allowDuplicateKeys);
int cbdelete(CbtHandle *tree, const void *key, int length, uint32_t item);
int cbmodify(CbtHandle *tree, const void *oldKey, int oldLength, uint32_t oldItem,
             const void *newKey, int newLength, uint32_t newItem, int allowDuplicateKeys);
// Fills an empty tree (just made by cbcreate) from entries in strictly
// increasing (key, item) order, each node laid out and written once, the
// leaves as full as they go (storage/cb_bulk.cpp).  1; -1 for a key over the
// limit (error state untouched), entries out of order ("duplicate key/item
// pair"), a tree that is not empty ("invalid control record pointer") or a
// block failure.  The control record is written by cbflush or cbclose.
struct CbBulkEntry {
  const void *key;
  int length;
  uint32_t item;
};
int cbbulkload(CbtHandle *tree, const CbBulkEntry *entries, size_t count);

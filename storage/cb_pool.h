// SPDX-License-Identifier: GPL-3.0-or-later
// LRU buffered block files: one or more pools of fixed-size block buffers
// shared by every open block file, with pins, dirty flags, write-now releases
// and a per-file block filter that converts a block between its disk form and
// its memory form.
//
// Callers hold a block by the address of its data area.  Every failure sets
// cbPoolError (never cleared by this layer) and answers NULL or -1.
#pragma once

#include <cstdint>
#include <cstdio>

// Error word of the block layer.
enum {
  CBP_ERR_NONE = 0,
  CBP_ERR_NO_POOL = 1,      // the pool is not registered
  CBP_ERR_NO_MEMORY = 2,    // out of memory
  CBP_ERR_ALL_PINNED = 3,   // no unpinned buffer is left
  CBP_ERR_IO = 4,           // open, seek, read or write failed
  CBP_ERR_PINNED = 6,       // a buffer of a file being closed is still pinned
  CBP_ERR_BLOCK_SIZE = 7,   // the file's block size is larger than the pool's
  CBP_ERR_NO_FILE = 8,      // the block file is not registered
  CBP_ERR_FILTER = 9,       // the block filter failed
};
extern thread_local int16_t cbPoolError;  // each thread's own

// Pools and files of the calling thread's own: until cbpoolshared, the pools
// it registers and the files it opens are apart from every other thread's
// (the program's are not seen).  1, or -1 when it has its own already.
int cbpoolprivate();
// Back to the program's registry; the thread must have freed every pool it
// registered and closed every file it opened.
void cbpoolshared();

// Converts one block in place: direction CBP_TO_DISK before a write,
// CBP_TO_MEMORY after a read (and after a write, to restore the memory form).
// Answers 1 on success.
enum { CBP_TO_MEMORY = 0, CBP_TO_DISK = 1 };
typedef int (*CbBlockFilter)(void *data, long blockNumber, int direction, int length);

struct CbPool;
struct CbBlockFile;
struct FileStamp;

// ---- pools ----------------------------------------------------------------------
// Registers a pool of `count` zero-filled buffers of `blockSize` bytes; NULL
// (error 2) when not all of them can be made.
CbPool *cbpoolcreate(int blockSize, int count);
// Adds up to n buffers at the least-recently-used end; answers how many.
int cbpooladd(CbPool *pool, int n);
// Frees up to n unpinned buffers (dirty ones written first); answers how many.
int cbpoolremove(CbPool *pool, int n);
// Writes back every dirty buffer, frees the buffers and the pool; 1 or -1.
int cbpoolfree(CbPool *pool);
int cbpoolblocksize(const CbPool *pool);
int cbpoolcount(const CbPool *pool);

// ---- block files ----------------------------------------------------------------
// Opens a file whose bytes 0-1 hold its block size (big-endian).  NULL with
// error 4 (open or read failure) or 7 (block size above the pool's).
CbBlockFile *cbfileopen(const char *path, CbPool *pool, CbBlockFilter filter, const char *mode);
CbBlockFile *cbfileopenrw(const char *path, CbPool *pool, CbBlockFilter filter);
CbBlockFile *cbfileopenro(const char *path, CbPool *pool, CbBlockFilter filter);
// Writes every dirty buffer of the file; goes on after a failure; 1 or -1.
int cbfileflush(CbBlockFile *file);
// Flushes, empties the file's buffers, closes and frees the record.  -1 when
// the flush failed or a buffer was still pinned (the record is freed and no
// buffer refers to it afterwards in either case).
int cbfileclose(CbBlockFile *file);
int cbfileblocksize(const CbBlockFile *file);
// The stamp of the open file (storage/file_stamp.h); false when it cannot be had.
bool cbfilestamp(const CbBlockFile *file, FileStamp *stamp);

// ---- blocks ------------------------------------------------------------------------
// Pins block n, read and converted to memory form when not cached; NULL on failure.
void *cbgetblk(CbBlockFile *file, long n);
// Pins a zero-filled buffer for block n without reading the file.
void *cbnewblk(CbBlockFile *file, long n);
// Unpins a changed block: written at once and left clean when writeNow is set,
// else marked dirty; 1 or -1.
int cbputblk(CbBlockFile *file, void *data, int writeNow);
// Unpins an unchanged block; 1 (or -1 for an address that is no buffer of the file).
int cbrelblk(CbBlockFile *file, void *data);

// Seek to n * size and read or write size bytes; 1 or -1.
int cbreadblock(FILE *stream, long n, int size, void *data);
int cbwriteblock(FILE *stream, long n, int size, const void *data);

// Plain allocator wrappers (zero-filled).
void *cbmalloc(size_t size);
void cbfree(void *p);

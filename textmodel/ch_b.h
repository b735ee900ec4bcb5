// SPDX-License-Identifier: GPL-3.0-or-later
// The block store: one temporary file of fixed 8192-byte blocks that holds
// every text of the running program, with a 64-frame page cache in front of it.
// The text store (ch_twxt) is its only client.  Single-threaded, except that a
// worker thread may make a store of its own (BlwckUsePrivateStore).
//
// Byte layout of the block file: see the table at the top of ch_b.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"

constexpr int32_t BLWKNUM_NONE = -1;             // "no block"
constexpr size_t BLWCK_SIZE = 8192;              // bytes per block and per page
constexpr size_t BLWCK_HEADER_SIZE = 16;         // next, prev, used, reserved
constexpr size_t BLWCK_TEXT_SIZE = BLWCK_SIZE - BLWCK_HEADER_SIZE;  // 8176

// One block as it lies in a page buffer.  The header words are in the
// processor's byte order: the file never leaves the process.
struct Blwck {
  int32_t next;                          // next block of the chain, or BLWKNUM_NONE
  int32_t prev;                          // previous block of the chain, or BLWKNUM_NONE
  uint16_t used;                         // text bytes in use, 0..BLWCK_TEXT_SIZE
  uint8_t reserved[6];                   // zero
  unsigned char text[BLWCK_TEXT_SIZE];   // only the first `used` bytes count
};
static_assert(sizeof(Blwck) == BLWCK_SIZE, "a block is exactly one page");

// The 16-byte header of a block, as last released.
struct BlwckHeader {
  int32_t next;
  int32_t prev;
  uint16_t used;
};

// ---- life -------------------------------------------------------------------
// Creates the block file (exclusively, mode 0600, in OsGetTempDir's folder)
// and the page cache.  Any failure is fatal ("BlwckInitialize error %s").
void BlwckInitialize();
// The same without the fatal ending: KV_OK, or KV_ERR_NAME (no usable folder),
// KV_ERR_MEM_FULL, KV_ERR_CREATE, KV_ERR_WRITE, KV_ERR_OPEN.  A store that is
// already running is ended first.
KVStatus BlwckCreate();
// Closes the page cache (dirty pages are not written) and removes the block
// file, but only when it is still the file this process created.  The texts
// the program keeps in the store are freed first: the undo record's, then
// those of the termination hook.
void BlwckTerminate();
// The hook that frees what a higher layer keeps in the store (the
// clipboard), installed at start-up; without one only the undo record's text
// is freed.
void BlwckSetTerminateHook(void (*freeKeptTexts)());

// A store of this thread's own, for a worker that makes and reads texts
// apart from the program's: until BlwckEndPrivateStore, every block call of
// the calling thread goes to a block file and page cache of its own (a file
// of no name in the same folder), and every other thread's still to the
// program's store.  The worker frees every text it made before it ends the
// store.  KV_OK, or the failure (KV_NOT_OK when the thread has one already).
KVStatus BlwckUsePrivateStore();
void BlwckEndPrivateStore();
// Whether the calling thread works in a store of its own.
bool BlwckPrivateStore();

// ---- blocks -----------------------------------------------------------------
// Each call that gives a block pins it; the caller gives it back with exactly
// one BlwckRelease, BlwckReleaseDirty or BlwckFree before returning.

// A pinned, zero-filled block with next = prev = BLWKNUM_NONE, its number in
// *number; NULL on failure (a block-pool error is reported, except for a
// damaged free list).
Blwck *BlwckNew(int32_t *number);
// The pinned block n; NULL on failure (reported).
Blwck *BlwckGet(int32_t n);
// Unpins unchanged; KV_OK.
KVStatus BlwckRelease(Blwck *b);
// Unpins and marks changed (written when its frame is reused); KV_OK.
KVStatus BlwckReleaseDirty(Blwck *b);
// Puts block n (pinned as b) at the head of the free list and releases it;
// KV_OK, or KV_NOT_OK with a report for a NULL block, BLWKNUM_NONE or a
// number not below the block count (the block is then released unchanged).
KVStatus BlwckFree(Blwck *b, int32_t n);
// Gives back the whole chain first..last in one step (pins only `last`).
KVStatus BlwckFreeChain(int32_t first, int32_t last);
// The header of block n as it was when last released; KV_OK, or KV_NOT_OK for
// a number that is not a block of the file.  Reads no page: seeking through
// long chains costs memory reads, not file reads.
KVStatus BlwckPeekHeader(int32_t n, BlwckHeader *out);

// Appends a new chain of `count` full blocks after block `prev` (or, for
// BLWKNUM_NONE, as a chain of its own): block i holds the BLWCK_TEXT_SIZE
// bytes at text + i × BLWCK_TEXT_SIZE, which must hold no zero byte.  The
// blocks (freed ones first, then new ones) are written to the file in large
// writes, past the page cache, so a long text is filled at the speed of the
// file system's own copy.  The new chain's ends in *first and *last; prev's
// next link is set.  KV_OK, or KV_NOT_OK with nothing changed (no block
// taken, prev as it was, nothing reported): the caller then goes block by
// block, which reports what fails.
KVStatus BlwckAppendFull(int32_t prev, const unsigned char *text, int32_t count, int32_t *first, int32_t *last);

// Copies up to n text bytes of a chain into dst, from byte *offset of block
// *block on along the next links: a block the page cache holds is copied from
// there, a run of blocks it does not hold is read straight from the file in
// large reads (the cache keeps what it held).  Stops early at the chain's
// end, at a block whose header is not the one last released (the caller's
// block-by-block path then reads and reports), at a read failure, and while
// a test makes gets fail; nothing is reported.  Gives the bytes copied and
// leaves *block and *offset at the next byte: at the start of the next block
// when a block was used up, except in the chain's last block, whose *offset
// may then equal its used count.
uint32_t BlwckCopyText(int32_t *block, uint32_t *offset, unsigned char *dst, uint32_t n);

// Removes again what ended processes left (block files, unfinished saves'
// temporary files and journals) when the start found a process still
// running whose files they were: one killed just before this start may
// take a moment to end.  Looked at once a second for the first minute;
// nothing of a process that still runs is touched.  Called by the tick.
void BlwckRemoveEndedSessionsIdle();

// ---- information ------------------------------------------------------------
// The path of the block file; NULL when the store is not running.
const char *BlwckTempPath();
// 1 when the process of a session (a block file's name after "kivaro.":
// the process id and six characters) still lives and has its block file,
// wherever that file lies (judged by the id, the lock and what the
// process has open).
int BlwckSessionAlive(const char *session);
// "%lu blocks of size %lu; %lu buffers" (blocks ever allocated, 8192, frames).
void BlwckInfoText(char *buffer, size_t size);
// The number of blocks ever allocated (block numbers 0 .. count-1 exist).
int32_t BlwckCount();
// The text bytes the store can still take: the free blocks, and the room
// its folder's file system gives the file to grow (0 when the store is not
// running or the room cannot be had).
uint64_t BlwckRoomBytes();
// Makes BlwckRoomBytes answer `bytes` (negative: the real room again).
void BlwckSetRoomForTest(int64_t bytes);
// What may give way for the store's room (caches sharing its folder): the
// installed call is asked to free about `wanted` bytes; NULL: nothing.
void BlwckSetRoomMaker(void (*make)(uint64_t wanted));
// Asks the room maker for `wanted` bytes more room; the room after it.
uint64_t BlwckMakeRoom(uint64_t wanted);
// Room the store keeps over what a text or a growth takes: undo, other
// texts' typing, the pages written back (bigger: fewer refusals near the
// limit, more refused).
constexpr uint64_t kBlwckRoomToSpare = 4u << 20;
// Whether a text or the clipboard may grow by `bytes` (a growth under a
// megabyte is not looked at): the room must hold them and kBlwckRoomToSpare,
// after the caches gave way.  When it does not, the growth is refused with
// one warning, "Not enough room to <doing>: it needs about N MB in
// <folder>, which has M MB free.", and false (`doing` NULL: no warning).
bool BlwckRoomToGrow(uint64_t bytes, const char *doing);

// ---- page cache (used by the block store only) --------------------------------
struct Bufpool;
constexpr int BUFPOOL_MIN_FRAMES = 8;      // must all be allocated
constexpr int BUFPOOL_MORE_FRAMES = 56;    // as many as memory gives

// Allocates the frames and takes over the open file descriptor `fd` (read and
// write); the frame count in *frameCount.  NULL on failure (BufpoolStatus()).
Bufpool *BufpoolOpen(int fd, int *frameCount);
// Up to n more empty frames at the least-recently-used end; how many were made.
int BufpoolAddFrames(Bufpool *pool, int n);
// The pinned buffer of page n, read from the file when not cached; NULL on failure.
unsigned char *BufpoolGet(Bufpool *pool, int32_t page);
// A pinned, zero-filled buffer for page n, which is not yet in the file.
unsigned char *BufpoolNew(Bufpool *pool, int32_t page);
// Unpins; with writeThrough the page is written at once (KV_ERR_IO on failure,
// the frame then left as it was), else the frame is marked dirty.
KVStatus BufpoolRelease(Bufpool *pool, unsigned char *buffer, int writeThrough);
// Unpins a page that was not changed.
KVStatus BufpoolUnpin(Bufpool *pool, unsigned char *buffer);
// Writes 8192 bytes at page × 8192; KV_OK, KV_ERR_SEEK or KV_ERR_WRITE.
KVStatus BufpoolWritePage(int fd, int32_t page, const unsigned char *buffer);
// Frees every frame (nothing is written), closes the file, frees the pool.
void BufpoolClose(Bufpool *pool);
// The status of the page cache's last failure (KV_OK after a successful open).
KVStatus BufpoolStatus();

// ---- for tests ----------------------------------------------------------------
// After `n` more successful BlwckGet calls, every further BlwckGet fails as a
// page-cache read failure would (reported, NULL); a negative n switches it off.
void BlwckFailGetsAfterForTest(long n);

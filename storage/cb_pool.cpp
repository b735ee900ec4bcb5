// SPDX-License-Identifier: GPL-3.0-or-later
// LRU buffered block files (interface in cb_pool.h).
//
// Buffers form one doubly linked list per pool, most recently used at one end;
// reuse takes the unpinned buffer nearest the least-recently-used end.  A hash
// of (file, block) finds a cached block without walking the list.
//
// A file opened read-only does not share the pool: each of its blocks is read
// (and passed through the file's filter) once, when first asked for, and then
// held by the file until it is closed (a dictionary's tree is read again and
// again in no order the LRU list would favour: through the shared buffers
// every miss meant a read of the whole block).  A file is only
// held while read-only, so a held block never needs writing; what may be held
// in all is bounded (kHeldBytesMax), beyond which further blocks go through
// the pool as before.
#include "storage/cb_pool.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "core/ch_err.h"
#include "storage/cb_format.h"
#include "storage/file_stamp.h"

thread_local int16_t cbPoolError = CBP_ERR_NONE;

struct alignas(16) CbBuffer {
  CbBuffer *moreRecent;  // toward the most-recently-used end
  CbBuffer *lessRecent;  // toward the least-recently-used end
  CbBlockFile *owner;    // NULL when empty
  CbBlockFilter filter;  // the owner's filter
  long block;            // -1 when empty
  int16_t pins;
  int16_t length;        // the owner's block size: bytes read and written
  int16_t dirty;
  int16_t held;          // 1: held by a read-only file, in no pool's list
  uint32_t magic;
  uint8_t *Data() { return reinterpret_cast<uint8_t *>(this + 1); }
};
static_assert(sizeof(CbBuffer) % 16 == 0, "the data area after a buffer header stays aligned");

struct CbPool {
  CbPool *next;
  CbBuffer *lru;  // least recently used
  CbBuffer *mru;  // most recently used
  int16_t blockSize;
  int count;
  std::unordered_map<uint64_t, CbBuffer *> cached;
  uint32_t magic;
};

struct CbBlockFile {
  CbBlockFile *next;
  FILE *stream;
  CbPool *pool;
  CbBlockFilter filter;
  uint32_t id;  // distinguishes files in the pool's hash
  int16_t blockSize;
  bool readOnly;
  std::vector<CbBuffer *> held;  // a read-only file's blocks by number, NULL until read
  uint32_t magic;
};

namespace {

constexpr size_t kHeldBytesMax = 96u << 20;  // held by all read-only files together
// The pools and files: the program's, or those of a thread that has an
// engine of its own (cbpoolprivate).
struct CbRegistry {
  CbPool *poolList = nullptr;
  CbBlockFile *fileList = nullptr;
  uint32_t nextFileId = 1;
  size_t heldBytes = 0;
};
CbRegistry sharedRegistry;
thread_local CbRegistry *registryHere = &sharedRegistry;

}  // namespace

int cbpoolprivate() {
  if (registryHere != &sharedRegistry) return -1;
  registryHere = new CbRegistry;
  return 1;
}

void cbpoolshared() {
  if (registryHere == &sharedRegistry) return;
  delete registryHere;
  registryHere = &sharedRegistry;
}

namespace {

// ---- registries -----------------------------------------------------------------
template <typename T> void cblistpush(T **head, T *item) {
  item->next = *head;
  *head = item;
}
template <typename T> bool cblistfind(T *head, const T *item) {
  for (T *p = head; p; p = p->next)
    if (p == item) return true;
  return false;
}
template <typename T> void cblistunlink(T **head, T *item) {
  for (T **p = head; *p; p = &(*p)->next)
    if (*p == item) {
      *p = item->next;
      return;
    }
}

uint64_t Key(const CbBlockFile *f, long n) { return (uint64_t)f->id << 32 | (uint32_t)n; }

void Fail(int code) { cbPoolError = (int16_t)code; }

// ---- list of buffers -------------------------------------------------------------
void Unlink(CbPool *pool, CbBuffer *b) {
  if (b->moreRecent) b->moreRecent->lessRecent = b->lessRecent;
  else pool->mru = b->lessRecent;
  if (b->lessRecent) b->lessRecent->moreRecent = b->moreRecent;
  else pool->lru = b->moreRecent;
  b->moreRecent = b->lessRecent = nullptr;
}

void PushMru(CbPool *pool, CbBuffer *b) {
  b->lessRecent = pool->mru;
  b->moreRecent = nullptr;
  if (pool->mru) pool->mru->moreRecent = b;
  pool->mru = b;
  if (!pool->lru) pool->lru = b;
}

void PushLru(CbPool *pool, CbBuffer *b) {
  b->moreRecent = pool->lru;
  b->lessRecent = nullptr;
  if (pool->lru) pool->lru->lessRecent = b;
  pool->lru = b;
  if (!pool->mru) pool->mru = b;
}

void ToMru(CbPool *pool, CbBuffer *b) {
  if (pool->mru == b) return;
  Unlink(pool, b);
  PushMru(pool, b);
}

CbBuffer *NewBuffer(int blockSize) {
  // The block's bytes are left as they come: a buffer is read whole
  // (cbgetblk) or cleared (cbnewblk) before it holds a block, and clearing
  // the pool's buffers here cost the start-up a millisecond or more.
  void *mem = malloc(sizeof(CbBuffer) + blockSize);
  if (!mem) return nullptr;
  memset(mem, 0, sizeof(CbBuffer));
  CbBuffer *b = static_cast<CbBuffer *>(mem);
  b->block = -1;
  b->magic = KV_MAGIC;
  return b;
}

void FreeBuffer(CbBuffer *b) {
  b->magic = KV_MAGIC_FREED;
  free(b);
}

void Empty(CbPool *pool, CbBuffer *b) {
  if (b->owner) pool->cached.erase(Key(b->owner, b->block));
  b->owner = nullptr;
  b->filter = nullptr;
  b->block = -1;
  b->dirty = 0;
}

// Writes a dirty buffer in disk form and brings it back to memory form.
int WriteBack(CbBuffer *b) {
  if (b->filter && b->filter(b->Data(), b->block, CBP_TO_DISK, b->length) != 1) {
    Fail(CBP_ERR_FILTER);
    return -1;
  }
  int rc = cbwriteblock(b->owner->stream, b->block, b->length, b->Data());
  if (b->filter) b->filter(b->Data(), b->block, CBP_TO_MEMORY, b->length);
  if (rc != 1) {
    Fail(CBP_ERR_IO);
    return -1;
  }
  b->dirty = 0;
  return 1;
}

// The unpinned buffer nearest the least-recently-used end, written back when
// dirty and left empty; NULL (error 3, 9 or 4) when none can be had.
CbBuffer *cbpoolevict(CbPool *pool) {
  CbBuffer *b = pool->lru;
  while (b && b->pins > 0) b = b->moreRecent;
  if (!b) {
    Fail(CBP_ERR_ALL_PINNED);
    return nullptr;
  }
  if (b->dirty && b->owner && WriteBack(b) != 1) return nullptr;
  Empty(pool, b);
  return b;
}

CbBuffer *BufferOf(CbBlockFile *file, void *data) {
  if (!data) return nullptr;
  CbBuffer *b = reinterpret_cast<CbBuffer *>(data) - 1;
  if (b->magic != KV_MAGIC || b->owner != file) return nullptr;
  return b;
}

bool Usable(CbBlockFile *file) {
  if (!file || !cblistfind(registryHere->fileList, file)) {
    Fail(CBP_ERR_NO_FILE);
    return false;
  }
  if (!cblistfind(registryHere->poolList, file->pool)) {
    Fail(CBP_ERR_NO_POOL);
    return false;
  }
  return true;
}

void Claim(CbBlockFile *file, CbBuffer *b, long n) {
  b->owner = file;
  b->filter = file->filter;
  b->block = n;
  b->length = file->blockSize;
  b->dirty = 0;
  b->pins = 1;
  file->pool->cached[Key(file, n)] = b;
  ToMru(file->pool, b);
}

}  // namespace

void *cbmalloc(size_t size) { return calloc(1, size); }
void cbfree(void *p) { free(p); }

// ---- pools ---------------------------------------------------------------------------
CbPool *cbpoolcreate(int blockSize, int count) {
  CbPool *pool = new (std::nothrow) CbPool();
  if (!pool) {
    Fail(CBP_ERR_NO_MEMORY);
    return nullptr;
  }
  pool->blockSize = (int16_t)blockSize;
  pool->magic = KV_MAGIC;
  cblistpush(&registryHere->poolList, pool);
  if (cbpooladd(pool, count) != count) {
    cbpoolfree(pool);
    Fail(CBP_ERR_NO_MEMORY);
    return nullptr;
  }
  return pool;
}

int cbpooladd(CbPool *pool, int n) {
  if (!pool || !cblistfind(registryHere->poolList, pool)) {
    Fail(CBP_ERR_NO_POOL);
    return 0;
  }
  int made = 0;
  for (; made < n; made++) {
    CbBuffer *b = NewBuffer(pool->blockSize);
    if (!b) {
      Fail(CBP_ERR_NO_MEMORY);
      break;
    }
    PushLru(pool, b);
    pool->count++;
  }
  return made;
}

int cbpoolremove(CbPool *pool, int n) {
  if (!pool || !cblistfind(registryHere->poolList, pool)) {
    Fail(CBP_ERR_NO_POOL);
    return 0;
  }
  int removed = 0;
  for (; removed < n; removed++) {
    CbBuffer *b = cbpoolevict(pool);
    if (!b) break;
    Unlink(pool, b);
    FreeBuffer(b);
    pool->count--;
  }
  return removed;
}

int cbpoolfree(CbPool *pool) {
  if (!pool || !cblistfind(registryHere->poolList, pool)) {
    Fail(CBP_ERR_NO_POOL);
    return -1;
  }
  int rc = 1;
  while (CbBuffer *b = pool->lru) {
    if (b->dirty && b->owner && WriteBack(b) != 1) rc = -1;
    Unlink(pool, b);
    FreeBuffer(b);
  }
  // Files still open on the pool lose it: their next request fails cleanly.
  cblistunlink(&registryHere->poolList, pool);
  pool->magic = KV_MAGIC_FREED;
  delete pool;
  return rc;
}

int cbpoolblocksize(const CbPool *pool) { return pool ? pool->blockSize : 0; }
int cbpoolcount(const CbPool *pool) { return pool ? pool->count : 0; }

// ---- block files ------------------------------------------------------------------------
CbBlockFile *cbfileopen(const char *path, CbPool *pool, CbBlockFilter filter, const char *mode) {
  if (!pool || !cblistfind(registryHere->poolList, pool)) {
    Fail(CBP_ERR_NO_POOL);
    return nullptr;
  }
  FILE *f = path ? fopen(path, mode) : nullptr;
  if (!f) {
    Fail(CBP_ERR_IO);
    return nullptr;
  }
  // Whole blocks are read and written; the stream's own buffer would only copy.
  setvbuf(f, nullptr, _IONBF, 0);
  uint8_t head[2];
  if (fread(head, 1, 2, f) != 2) {
    fclose(f);
    Fail(CBP_ERR_IO);
    return nullptr;
  }
  int blockSize = cbget16be(head);
  if (blockSize > pool->blockSize) {
    fclose(f);
    Fail(CBP_ERR_BLOCK_SIZE);
    return nullptr;
  }
  CbBlockFile *file = new (std::nothrow) CbBlockFile();
  if (!file) {
    fclose(f);
    Fail(CBP_ERR_NO_MEMORY);
    return nullptr;
  }
  file->stream = f;
  file->pool = pool;
  file->filter = filter;
  file->blockSize = (int16_t)blockSize;
  file->readOnly = mode && mode[0] == 'r' && !strchr(mode, '+');
  file->id = registryHere->nextFileId++;
  file->magic = KV_MAGIC;
  cblistpush(&registryHere->fileList, file);
  return file;
}

CbBlockFile *cbfileopenrw(const char *path, CbPool *pool, CbBlockFilter filter) {
  return cbfileopen(path, pool, filter, "r+b");
}

CbBlockFile *cbfileopenro(const char *path, CbPool *pool, CbBlockFilter filter) {
  return cbfileopen(path, pool, filter, "rb");
}

int cbfileblocksize(const CbBlockFile *file) { return file ? file->blockSize : 0; }

bool cbfilestamp(const CbBlockFile *file, FileStamp *stamp) {
  return file && cblistfind(registryHere->fileList, file) && FileStampOfStream(file->stream, stamp);
}

int cbfileflush(CbBlockFile *file) {
  if (!Usable(file)) return -1;
  int rc = 1;
  for (CbBuffer *b = file->pool->mru; b; b = b->lessRecent)
    if (b->owner == file && b->dirty && WriteBack(b) != 1) rc = -1;
  return rc;
}

int cbfileclose(CbBlockFile *file) {
  if (!file || !cblistfind(registryHere->fileList, file)) {
    Fail(CBP_ERR_NO_FILE);
    return -1;
  }
  int rc = 1;
  if (cblistfind(registryHere->poolList, file->pool)) {
    rc = cbfileflush(file);
    // Whatever the flush did, no buffer may keep pointing at the record freed
    // below: a later reuse would write into a closed stream.
    for (CbBuffer *b = file->pool->mru; b; b = b->lessRecent) {
      if (b->owner != file) continue;
      if (b->pins > 0) {
        Fail(CBP_ERR_PINNED);
        rc = -1;
        b->pins = 0;
      }
      Empty(file->pool, b);
    }
  }
  for (CbBuffer *b : file->held) {
    if (!b) continue;
    if (b->pins > 0) {
      Fail(CBP_ERR_PINNED);
      rc = -1;
    }
    registryHere->heldBytes -= (size_t)b->length;
    FreeBuffer(b);
  }
  file->held.clear();
  fclose(file->stream);
  cblistunlink(&registryHere->fileList, file);
  file->magic = KV_MAGIC_FREED;
  delete file;
  return rc;
}

// ---- blocks ---------------------------------------------------------------------------------
namespace {

// Block n of a read-only file, held from its first read on; NULL (nothing
// failed) when it is not held and no more may be.
CbBuffer *HeldBlock(CbBlockFile *file, long n, bool *failed) {
  *failed = false;
  if (n < 0) return nullptr;
  if ((size_t)n < file->held.size() && file->held[(size_t)n]) return file->held[(size_t)n];
  if (registryHere->heldBytes + (size_t)file->blockSize > kHeldBytesMax) return nullptr;
  CbBuffer *b = NewBuffer(file->blockSize);
  if (!b) return nullptr;
  if (cbreadblock(file->stream, n, file->blockSize, b->Data()) != 1) {
    FreeBuffer(b);
    Fail(CBP_ERR_IO);
    *failed = true;
    return nullptr;
  }
  if (file->filter && file->filter(b->Data(), n, CBP_TO_MEMORY, file->blockSize) != 1) {
    FreeBuffer(b);
    Fail(CBP_ERR_FILTER);
    *failed = true;
    return nullptr;
  }
  if ((size_t)n >= file->held.size()) file->held.resize((size_t)n + 1, nullptr);
  b->owner = file;
  b->block = n;
  b->length = file->blockSize;
  b->held = 1;
  file->held[(size_t)n] = b;
  registryHere->heldBytes += (size_t)file->blockSize;
  return b;
}

}  // namespace

void *cbgetblk(CbBlockFile *file, long n) {
  if (!Usable(file)) return nullptr;
  if (file->readOnly) {
    bool failed = false;
    if (CbBuffer *h = HeldBlock(file, n, &failed)) {
      h->pins++;
      return h->Data();
    }
    if (failed) return nullptr;
  }
  CbPool *pool = file->pool;
  CbBuffer *b = pool->mru;
  if (b && b->owner == file && b->block == n) {
    b->pins++;
    return b->Data();
  }
  auto it = pool->cached.find(Key(file, n));
  if (it != pool->cached.end()) {
    b = it->second;
    b->pins++;
    ToMru(pool, b);
    return b->Data();
  }
  b = cbpoolevict(pool);
  if (!b) return nullptr;
  if (cbreadblock(file->stream, n, file->blockSize, b->Data()) != 1) {
    Fail(CBP_ERR_IO);
    return nullptr;
  }
  if (file->filter && file->filter(b->Data(), n, CBP_TO_MEMORY, file->blockSize) != 1) {
    Fail(CBP_ERR_FILTER);
    return nullptr;
  }
  Claim(file, b, n);
  return b->Data();
}

void *cbnewblk(CbBlockFile *file, long n) {
  if (!Usable(file)) return nullptr;
  CbPool *pool = file->pool;
  auto it = pool->cached.find(Key(file, n));
  CbBuffer *b;
  if (it != pool->cached.end()) {
    // The block is cached already: renew that buffer rather than hold two.
    b = it->second;
    b->pins++;
    b->dirty = 0;
    ToMru(pool, b);
  } else {
    b = cbpoolevict(pool);
    if (!b) return nullptr;
    Claim(file, b, n);
  }
  memset(b->Data(), 0, pool->blockSize);
  return b->Data();
}

int cbputblk(CbBlockFile *file, void *data, int writeNow) {
  if (!Usable(file)) return -1;
  CbBuffer *b = BufferOf(file, data);
  if (!b) {
    Fail(CBP_ERR_NO_FILE);
    return -1;
  }
  if (b->held) {  // a read-only file is never written
    if (b->pins > 0) b->pins--;
    Fail(CBP_ERR_IO);
    return -1;
  }
  if (b->pins > 0) b->pins--;
  b->dirty = 1;
  ToMru(file->pool, b);
  if (writeNow) return WriteBack(b);
  return 1;
}

int cbrelblk(CbBlockFile *file, void *data) {
  if (!Usable(file)) return -1;
  CbBuffer *b = BufferOf(file, data);
  if (!b) {
    Fail(CBP_ERR_NO_FILE);
    return -1;
  }
  if (b->pins > 0) b->pins--;
  if (!b->held) ToMru(file->pool, b);
  return 1;
}

int cbreadblock(FILE *stream, long n, int size, void *data) {
  // One positioned read of the descriptor: the block streams are unbuffered,
  // so no stream buffer can hold older bytes, and the stream's position is
  // left alone (writes seek first).
  if (!stream || n < 0 || size <= 0) return -1;
  int fd = fileno(stream);
  if (fd < 0) return -1;
  size_t got = 0;
  while (got < (size_t)size) {
    ssize_t r = pread(fd, (char *)data + got, (size_t)size - got, (off_t)n * size + (off_t)got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return -1;
    got += (size_t)r;
  }
  return 1;
}

int cbwriteblock(FILE *stream, long n, int size, const void *data) {
  if (fseek(stream, n * (long)size, SEEK_SET) != 0) return -1;
  return fwrite(data, 1, size, stream) == (size_t)size ? 1 : -1;
}

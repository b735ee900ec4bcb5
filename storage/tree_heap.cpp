// SPDX-License-Identifier: GPL-3.0-or-later
// Record heap in tree files.
//
// Data file: records (db_rec.cpp) one after another, each a length prefix and
// that many bytes.  A free block is a prefix holding the negative of its size
// followed by `size` zero bytes.  Prefix: 2 bytes (signed 16-bit big-endian)
// for sizes below 0x8000, else 00 00 and a signed 32-bit big-endian size.
//
// Index tree: two entries per free block (numbers big-endian):
//
//   key                                   bytes  item             duplicates
//   ------------------------------------  -----  ---------------  ----------
//   by size, size < 0x8000: FF ss ss      3      block offset     allowed
//   by size, size >= 0x8000: FF 80 ssss   6      block offset     allowed
//   by offset: FE oooo                    5      block size       not allowed
//
// Text keys never contain FE or FF bytes, so the tree's last entry is the
// largest free block and the by-offset keys run in file order.  Only the
// largest block is considered for reuse, and only up to 32763 bytes, so that
// splitting and joining never change a prefix from 2 to 6 bytes.
#include "storage/tree_heap.h"

#include <cstring>

#include "core/ch_fileutil.h"
#include "storage/ch_tree.h"
#include "storage/db_rec.h"

namespace {

constexpr uint8_t kBySize = 0xFF;
constexpr uint8_t kByOffset = 0xFE;
constexpr uint8_t kLongSize = 0x80;  // second byte of a by-size key for 32-bit sizes
constexpr int kShortSizeKey = 3;
constexpr int kLongSizeKey = 6;
constexpr int kOffsetKey = 5;
constexpr int kKeyRead = 10;         // at most this much of the last key is looked at
constexpr long kShortLimit = 0x8000;
constexpr size_t kZeroChunk = 4096;

thread_local int gError;

int Fail(int code) {
  gError = code;
  return -1;
}

long Prefix(long size) { return DbRecPrefixBytes(size); }

// A joined block of `raw` bytes in all (prefix included): its size.
long SizeFromSpan(long raw) {
  long size = raw - 2;
  return size < kShortLimit ? size : raw - 6;
}

int SizeKey(long size, uint8_t *key) {
  key[0] = kBySize;
  if (size < kShortLimit) {
    KVPutU16BE(key + 1, static_cast<uint16_t>(size));
    return kShortSizeKey;
  }
  key[1] = kLongSize;
  KVPutU32BE(key + 2, static_cast<uint32_t>(size));
  return kLongSizeKey;
}

int OffsetKey(long offset, uint8_t *key) {
  key[0] = kByOffset;
  KVPutU32BE(key + 1, static_cast<uint32_t>(offset));
  return kOffsetKey;
}

bool FitsKey(long value) { return value >= 0 && value <= static_cast<long>(UINT32_MAX); }

struct FreeBlock {
  long offset;  // 0 = none
  long size;
};

}  // namespace

int TreeHeapError() { return gError; }

int TreeHeapMarkFree(FILE *data, long offset, long negativeSize) {
  if (!data || negativeSize >= 0) return Fail(TREE_HEAP_ERR_TREE);
  if (fseek(data, offset, SEEK_SET) != 0) return Fail(TREE_HEAP_ERR_SEEK);
  if (DbRecWriteLength(data, negativeSize) != KV_OK) return Fail(TREE_HEAP_ERR_WRITE);
  static const uint8_t zeros[kZeroChunk] = {};
  for (long left = -negativeSize; left > 0;) {
    size_t n = left < static_cast<long>(kZeroChunk) ? static_cast<size_t>(left) : kZeroChunk;
    if (fwrite(zeros, 1, n, data) != n) return Fail(TREE_HEAP_ERR_WRITE);
    left -= static_cast<long>(n);
  }
  return 1;
}

int TreeHeapListBySize(TreeHandle *tree, long size, long offset) {
  uint8_t key[kLongSizeKey];
  if (!FitsKey(size) || !FitsKey(offset)) return Fail(TREE_HEAP_ERR_TREE);
  int length = SizeKey(size, key);
  return TreeInsert(tree, key, length, static_cast<uint32_t>(offset), 1) == 1 ? 1
                                                                             : Fail(TREE_HEAP_ERR_TREE);
}

int TreeHeapListByOffset(TreeHandle *tree, long size, long offset) {
  uint8_t key[kOffsetKey];
  if (!FitsKey(size) || !FitsKey(offset)) return Fail(TREE_HEAP_ERR_TREE);
  int length = OffsetKey(offset, key);
  return TreeInsert(tree, key, length, static_cast<uint32_t>(size), 0) == 1 ? 1
                                                                           : Fail(TREE_HEAP_ERR_TREE);
}

int TreeHeapListFree(TreeHandle *tree, long size, long offset) {
  if (TreeHeapListBySize(tree, size, offset) != 1) return -1;
  return TreeHeapListByOffset(tree, size, offset);
}

long TreeHeapUnlistFree(TreeHandle *tree, long size, long offset) {
  uint8_t key[kLongSizeKey];
  int length = SizeKey(size, key);
  if (TreeDelete(tree, key, length, static_cast<uint32_t>(offset)) != 1) {
    Fail(TREE_HEAP_ERR_TREE);
    return 0;
  }
  length = OffsetKey(offset, key);
  if (TreeDelete(tree, key, length, static_cast<uint32_t>(size)) != 1) {
    Fail(TREE_HEAP_ERR_TREE);
    return 0;
  }
  return offset;
}

long TreeHeapShrinkFree(TreeHandle *tree, FILE *data, long oldSize, long oldOffset, long newSize,
                        long newOffset) {
  if (newSize < 1 || !FitsKey(newSize) || !FitsKey(newOffset)) {
    Fail(TREE_HEAP_ERR_TREE);
    return 0;
  }
  if (TreeHeapMarkFree(data, newOffset, -newSize) != 1) return 0;
  uint8_t oldKey[kLongSizeKey], newKey[kLongSizeKey];
  int oldLength = SizeKey(oldSize, oldKey);
  int newLength = SizeKey(newSize, newKey);
  if (TreeModify(tree, oldKey, oldLength, static_cast<uint32_t>(oldOffset), newKey, newLength,
                 static_cast<uint32_t>(newOffset), 1) != 1) {
    Fail(TREE_HEAP_ERR_TREE);
    return 0;
  }
  oldLength = OffsetKey(oldOffset, oldKey);
  newLength = OffsetKey(newOffset, newKey);
  if (TreeModify(tree, oldKey, oldLength, static_cast<uint32_t>(oldSize), newKey, newLength,
                 static_cast<uint32_t>(newSize), 1) != 1) {
    Fail(TREE_HEAP_ERR_TREE);
    return 0;
  }
  return newOffset;
}

void TreeHeapCurFree(TreeHandle *tree, long *offset, long *size) {
  *offset = 0;
  *size = 0;
  uint8_t key[kOffsetKey + 1];
  int length = 0;
  uint32_t item = 0;
  if (TreeKeyLen(tree, &length) != 1 || length != kOffsetKey) return;
  if (TreeKey(tree, key, kOffsetKey) != 1 || key[0] != kByOffset) return;
  if (TreeCurr(tree, &item) != 1) return;
  *offset = static_cast<long>(KVGetU32BE(key + 1));
  *size = static_cast<long>(item);
}

long TreeHeapAlloc(TreeHandle *tree, FILE *data, long *size) {
  gError = TREE_HEAP_OK;
  if (!data || !size || *size < 1) {
    Fail(TREE_HEAP_ERR_TREE);
    return 0;
  }
  long n = *size;
  uint32_t item = 0;
  int at = TreeTail(tree, &item);
  if (at == -1) {
    Fail(TREE_HEAP_ERR_TREE);
    return 0;
  }
  if (at == 1) {
    uint8_t key[kKeyRead + 1] = {};
    int length = 0;
    if (TreeKeyLen(tree, &length) != 1 || TreeKey(tree, key, kKeyRead) != 1) {
      Fail(TREE_HEAP_ERR_TREE);
      return 0;
    }
    long c = -1;
    if (key[0] == kBySize && length == kShortSizeKey) {
      c = KVGetU16BE(key + 1);
    } else if (key[0] == kBySize && length == kLongSizeKey && key[1] == kLongSize) {
      if (key[2] & 0x80) {
        Fail(TREE_HEAP_ERR_TREE);
        return 0;
      }
      c = static_cast<long>(KVGetU32BE(key + 2));
    }
    if (c >= n && c <= TREE_HEAP_MAX_REUSE) {
      long offset = static_cast<long>(item);
      long stored = 0;
      if (fseek(data, offset, SEEK_SET) != 0) {
        Fail(TREE_HEAP_ERR_SEEK);
        return 0;
      }
      if (DbRecReadLength(data, &stored) != KV_OK) {
        Fail(TREE_HEAP_ERR_READ);
        return 0;
      }
      if (stored != -c) {
        Fail(TREE_HEAP_ERR_CORRUPT);
        return 0;
      }
      if (c > n + Prefix(n)) {
        // The front becomes the record, the rest stays free right after it:
        // c + prefix(c) bytes in all, less the record and the rest's prefix.
        long restOffset = offset + Prefix(n) + n;
        long rest = SizeFromSpan(c + Prefix(c) - n - Prefix(n));
        if (TreeHeapShrinkFree(tree, data, c, offset, rest, restOffset) == 0) return 0;
        return offset;
      }
      if (TreeHeapUnlistFree(tree, c, offset) == 0) return 0;
      *size = c;
      return offset;
    }
  }
  if (fseek(data, 0, SEEK_END) != 0) {
    Fail(TREE_HEAP_ERR_SEEK);
    return 0;
  }
  long end = ftell(data);
  if (end <= 0 || !FitsKey(end)) {
    Fail(end < 0 ? TREE_HEAP_ERR_SEEK : TREE_HEAP_ERR_TREE);
    return 0;
  }
  return end;
}

int TreeHeapFree(TreeHandle *tree, FILE *data, long offset, long size) {
  gError = TREE_HEAP_OK;
  // A size of 0 has no free-block prefix (a 16-bit 0 announces a 32-bit length).
  if (!data || offset <= 0 || size < 1 || !FitsKey(offset) || !FitsKey(size))
    return Fail(TREE_HEAP_ERR_TREE);

  uint8_t key[kOffsetKey];
  int length = OffsetKey(offset, key);
  uint32_t item = 0;
  int found = TreeFind(tree, key, length, &item);
  if (found == -1) return Fail(TREE_HEAP_ERR_TREE);
  // Freeing a block that is already free would list it twice.
  if (found == 2) return Fail(TREE_HEAP_ERR_TREE);
  FreeBlock next{0, 0}, prev{0, 0};
  if (found == 3) TreeHeapCurFree(tree, &next.offset, &next.size);
  int back = TreePrev(tree, &item);
  if (back == -1) return Fail(TREE_HEAP_ERR_TREE);
  if (back == 1) TreeHeapCurFree(tree, &prev.offset, &prev.size);

  long mine = size + Prefix(size);
  long prevEnd = prev.offset ? prev.offset + prev.size + Prefix(prev.size) : 0;
  // A record that lies inside a free block, or reaches into the next one, was
  // freed already (or its size is wrong): writing it free would overlap them.
  if (prevEnd > offset || (next.offset && offset + mine > next.offset))
    return Fail(TREE_HEAP_ERR_TREE);
  bool prevAdjoins = prev.offset && offset == prevEnd;
  bool nextAdjoins = next.offset && next.offset == offset + mine;

  if (prevAdjoins && nextAdjoins) {
    long joined = SizeFromSpan(prev.size + Prefix(prev.size) + mine + next.size + Prefix(next.size));
    if (joined >= 1 && joined <= TREE_HEAP_MAX_REUSE) {
      if (TreeHeapUnlistFree(tree, next.size, next.offset) == 0) return -1;
      return TreeHeapShrinkFree(tree, data, prev.size, prev.offset, joined, prev.offset) ? 1 : -1;
    }
  }
  if (prevAdjoins) {
    long joined = SizeFromSpan(prev.size + Prefix(prev.size) + mine);
    if (joined >= 1 && joined <= TREE_HEAP_MAX_REUSE)
      return TreeHeapShrinkFree(tree, data, prev.size, prev.offset, joined, prev.offset) ? 1 : -1;
  }
  if (nextAdjoins) {
    long joined = SizeFromSpan(mine + next.size + Prefix(next.size));
    if (joined >= 1 && joined <= TREE_HEAP_MAX_REUSE)
      return TreeHeapShrinkFree(tree, data, next.size, next.offset, joined, offset) ? 1 : -1;
  }
  if (TreeHeapMarkFree(data, offset, -size) != 1) return -1;
  return TreeHeapListFree(tree, size, offset);
}

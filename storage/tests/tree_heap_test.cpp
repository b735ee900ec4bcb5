// SPDX-License-Identifier: GPL-3.0-or-later
// Record heap: allocation from the largest free block, freeing with merges,
// and a randomised run checked by walking both the data file and the keys.
#include "storage/tree_heap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/ch_err.h"
#include "core/ch_fileutil.h"
#include "storage/ch_tree.h"
#include "storage/db_rec.h"

namespace fs = std::filesystem;

namespace {

constexpr long kDataStart = 20;  // a stand-in for the data file's header
const uint8_t kHeapPlain[6] = {DB_REC_MARK | DB_REC_VALID};

long Prefix(long size) { return size < 0x8000 ? 2 : 6; }

class HeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("treeh_heap_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    TreeInitialize();
    tree_ = TreeCreateDefault((dir_ / "heap.kivarotree").string().c_str());
    ASSERT_NE(tree_, nullptr);
    // Text keys sort before the heap's keys and must never be taken for them.
    for (const char *k : {"a", "zz", "\xE4\xB8\xAD"})
      ASSERT_EQ(TreeInsert(tree_, k, static_cast<int>(strlen(k)), 1, 0), 1);
    data_ = fopen((dir_ / "heap.kivaro").string().c_str(), "w+b");
    ASSERT_NE(data_, nullptr);
    std::string header(kDataStart, 'H');
    fwrite(header.data(), 1, header.size(), data_);
  }
  void TearDown() override {
    if (data_) fclose(data_);
    TreeClose(tree_);
    TreeTerminate();
    ErrResetForTest();
    fs::remove_all(dir_);
  }

  // Allocates and writes a record; answers its offset (size may grow).
  long Record(long *size) {
    long at = TreeHeapAlloc(tree_, data_, size);
    EXPECT_GT(at, 0) << "heap error " << TreeHeapError();
    if (at > 0) {
      size_t text = *size > 3 ? 3 : static_cast<size_t>(*size - 1);  // after the flag byte
      EXPECT_EQ(DbRecWriteBytes("rec", text, data_, at, *size, kHeapPlain), KV_OK);
    }
    fflush(data_);
    return at;
  }
  long Record(long size) { return Record(&size); }

  // Free blocks as the by-offset keys list them, checked against the
  // by-size keys (one of each per block).
  std::map<long, long> Keys() {
    std::map<long, long> byOffset;
    std::multiset<std::pair<long, long>> bySize;
    uint32_t item;
    for (int r = TreeHead(tree_, &item); r == 1; r = TreeNext(tree_, &item)) {
      uint8_t key[16] = {};
      int length = TreeKeyLenOrZero(tree_);
      TreeKey(tree_, key, sizeof key);
      if (key[0] == 0xFE) {
        EXPECT_EQ(length, 5);
        EXPECT_TRUE(byOffset.emplace(KVGetU32BE(key + 1), item).second);
      } else if (key[0] == 0xFF) {
        long size = length == 3 ? KVGetU16BE(key + 1) : static_cast<long>(KVGetU32BE(key + 2));
        EXPECT_TRUE(length == 3 || (length == 6 && key[1] == 0x80));
        EXPECT_EQ(length == 3, size < 0x8000);
        bySize.emplace(size, item);
      }
    }
    std::multiset<std::pair<long, long>> fromOffsets;
    for (auto [offset, size] : byOffset) fromOffsets.emplace(size, offset);
    EXPECT_EQ(fromOffsets, bySize) << "the two keys of each free block must agree";
    return byOffset;
  }

  // Walks the data file from its first record: free blocks (negative length,
  // zero bytes) and live records must tile it exactly.
  void Walk(std::map<long, long> *freeBlocks, std::map<long, long> *live) {
    fflush(data_);
    long end = KVFileLength(data_);
    long at = kDataStart;
    while (at < end) {
      ASSERT_EQ(fseek(data_, at, SEEK_SET), 0);
      long length = 0;
      ASSERT_EQ(DbRecReadLength(data_, &length), KV_OK) << "at " << at;
      ASSERT_NE(length, 0);
      long size = length < 0 ? -length : length;
      ASSERT_EQ(ftell(data_), at + Prefix(size)) << "prefix form at " << at;
      if (length < 0) {
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        ASSERT_EQ(fread(bytes.data(), 1, bytes.size(), data_), bytes.size());
        for (uint8_t b : bytes) ASSERT_EQ(b, 0) << "free block at " << at << " not zeroed";
        (*freeBlocks)[at] = size;
      } else {
        (*live)[at] = size;
      }
      at += Prefix(size) + size;
    }
    ASSERT_EQ(at, end) << "the last block runs past the end of the file";
  }

  fs::path dir_;
  TreeHandle *tree_ = nullptr;
  FILE *data_ = nullptr;
};

}  // namespace

TEST_F(HeapTest, AppendsWhenNothingIsFree) {
  long size = 100;
  EXPECT_EQ(TreeHeapAlloc(tree_, data_, &size), kDataStart);
  EXPECT_EQ(size, 100);
  long a = Record(100);
  EXPECT_EQ(Record(100), a + 102);
}

// 300 + 2 bytes hold the 100-byte record with its prefix and a free block of
// 198 bytes with its own prefix.
TEST_F(HeapTest, TakesTheFrontOfALargerBlock) {
  long a = Record(300);
  long b = Record(50);
  ASSERT_EQ(TreeHeapFree(tree_, data_, a, 300), 1);
  long size = 100;
  EXPECT_EQ(TreeHeapAlloc(tree_, data_, &size), a);
  EXPECT_EQ(size, 100);
  EXPECT_EQ(Keys(), (std::map<long, long>{{a + 102, 198}}));
  ASSERT_EQ(DbRecWriteBytes("x", 1, data_, a, 100, kHeapPlain), KV_OK);
  std::map<long, long> freeBlocks, live;
  Walk(&freeBlocks, &live);
  EXPECT_EQ(freeBlocks, (std::map<long, long>{{a + 102, 198}}));
  EXPECT_EQ(live, (std::map<long, long>{{a, 100}, {b, 50}}));
}

TEST_F(HeapTest, TakesABlockWholeWhenTheRestWouldHaveNoRoom) {
  for (long blockSize : {101L, 102L}) {
    long a = Record(blockSize);
    Record(10);
    ASSERT_EQ(TreeHeapFree(tree_, data_, a, blockSize), 1);
    long size = 100;
    EXPECT_EQ(TreeHeapAlloc(tree_, data_, &size), a);
    EXPECT_EQ(size, blockSize);
    EXPECT_TRUE(Keys().empty());
  }
}

TEST_F(HeapTest, OnlyTheLargestBlockUpTo32763IsReused) {
  long small = Record(300);
  Record(10);
  long big = Record(40000);
  Record(10);
  ASSERT_EQ(TreeHeapFree(tree_, data_, small, 300), 1);
  ASSERT_EQ(TreeHeapFree(tree_, data_, big, 40000), 1);
  std::map<long, long> keys = Keys();
  EXPECT_EQ(keys, (std::map<long, long>{{small, 300}, {big, 40000}}));
  fflush(data_);
  long end = KVFileLength(data_);
  long size = 100;
  EXPECT_EQ(TreeHeapAlloc(tree_, data_, &size), end);
  EXPECT_EQ(Keys(), keys);
}

TEST_F(HeapTest, FreeingBetweenTwoFreeBlocksLeavesOne) {
  long a = Record(100), b = Record(200), c = Record(300);
  Record(10);
  ASSERT_EQ(TreeHeapFree(tree_, data_, a, 100), 1);
  ASSERT_EQ(TreeHeapFree(tree_, data_, c, 300), 1);
  EXPECT_EQ(Keys().size(), 2u);
  ASSERT_EQ(TreeHeapFree(tree_, data_, b, 200), 1);
  EXPECT_EQ(Keys(), (std::map<long, long>{{a, 100 + 2 + 200 + 2 + 300}}));
  std::map<long, long> freeBlocks, live;
  Walk(&freeBlocks, &live);
  EXPECT_EQ(freeBlocks, Keys());
}

TEST_F(HeapTest, JoinsWithOneNeighbourEitherSide) {
  long a = Record(100), b = Record(200), c = Record(300), d = Record(10);
  ASSERT_EQ(TreeHeapFree(tree_, data_, a, 100), 1);
  ASSERT_EQ(TreeHeapFree(tree_, data_, b, 200), 1);  // grows the block before it
  EXPECT_EQ(Keys(), (std::map<long, long>{{a, 302}}));
  ASSERT_EQ(TreeHeapFree(tree_, data_, d, 10), 1);
  ASSERT_EQ(TreeHeapFree(tree_, data_, c, 300), 1);  // joins both: one block
  EXPECT_EQ(Keys(), (std::map<long, long>{{a, 302 + 2 + 300 + 2 + 10}}));

  long e = Record(500);  // appended, the free block being too small
  long f = Record(20);
  Record(10);
  ASSERT_EQ(TreeHeapFree(tree_, data_, f, 20), 1);
  ASSERT_EQ(TreeHeapFree(tree_, data_, e, 500), 1);  // joins the block after it
  EXPECT_EQ(Keys()[e], 500 + 2 + 20);
}

TEST_F(HeapTest, JoinBeyond32763StaysSeparate) {
  long a = Record(20000), b = Record(13000);
  Record(10);
  ASSERT_EQ(TreeHeapFree(tree_, data_, a, 20000), 1);
  ASSERT_EQ(TreeHeapFree(tree_, data_, b, 13000), 1);
  EXPECT_EQ(Keys(), (std::map<long, long>{{a, 20000}, {b, 13000}}));
  std::map<long, long> freeBlocks, live;
  Walk(&freeBlocks, &live);
  EXPECT_EQ(freeBlocks, Keys());
}

TEST_F(HeapTest, RefusesBadFreesWithoutTouchingTheFile) {
  long a = Record(100), b = Record(100), c = Record(100);
  Record(10);
  ASSERT_EQ(TreeHeapFree(tree_, data_, a, 100), 1);
  ASSERT_EQ(TreeHeapFree(tree_, data_, c, 100), 1);
  fflush(data_);
  std::map<long, long> before = Keys();
  struct Case {
    long offset, size;
  } cases[] = {
      {0, 100},      // no offset
      {b, 0},        // no size
      {b, -5},
      {a, 100},      // already free
      {a + 50, 40},  // inside a free block
      {b, 150},      // reaching into the next free block
  };
  for (const Case &c : cases) {
    EXPECT_EQ(TreeHeapFree(tree_, data_, c.offset, c.size), -1) << c.offset << " " << c.size;
    EXPECT_EQ(TreeHeapError(), TREE_HEAP_ERR_TREE);
  }
  EXPECT_EQ(Keys(), before);
  std::map<long, long> freeBlocks, live;
  Walk(&freeBlocks, &live);
  EXPECT_EQ(freeBlocks, before);
}

TEST_F(HeapTest, StoredLengthDisagreeingWithItsKeyIsCorruption) {
  long a = Record(300);
  Record(10);
  ASSERT_EQ(TreeHeapFree(tree_, data_, a, 300), 1);
  fseek(data_, a, SEEK_SET);
  DbRecWriteLength(data_, -299);
  fflush(data_);
  long size = 100;
  EXPECT_EQ(TreeHeapAlloc(tree_, data_, &size), 0);
  EXPECT_EQ(TreeHeapError(), TREE_HEAP_ERR_CORRUPT);
}

TEST_F(HeapTest, CurFreeReadsOnlyByOffsetEntries) {
  long a = Record(300);
  Record(10);
  ASSERT_EQ(TreeHeapFree(tree_, data_, a, 300), 1);
  uint32_t item;
  long offset = -1, size = -1;
  ASSERT_EQ(TreeHead(tree_, &item), 1);  // a text key
  TreeHeapCurFree(tree_, &offset, &size);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(size, 0);
  uint8_t key[5] = {0xFE};
  KVPutU32BE(key + 1, static_cast<uint32_t>(a));
  ASSERT_EQ(TreeFind(tree_, key, 5, &item), 2);
  TreeHeapCurFree(tree_, &offset, &size);
  EXPECT_EQ(offset, a);
  EXPECT_EQ(size, 300);
}

// Thousands of allocations, frees and reallocations of records up to 30000
// bytes (joins then reach the 32763 limit); after each round the file's blocks and the free
// keys must describe the same heap and no two live records may overlap.
TEST_F(HeapTest, RandomisedRunKeepsFileAndKeysConsistent) {
  std::mt19937 rng(20261214);
  std::map<long, long> live;  // offset -> size
  int reused = 0;
  auto randomSize = [&]() -> long {
    int kind = static_cast<int>(rng() % 100);
    if (kind < 70) return 1 + static_cast<long>(rng() % 400);
    if (kind < 95) return 1 + static_cast<long>(rng() % 8000);
    return 20001 + static_cast<long>(rng() % 10000);  // up to the longest record read
  };
  auto allocate = [&]() {
    long size = randomSize();
    long asked = size;
    fflush(data_);
    long end = KVFileLength(data_);
    long at = Record(&size);
    if (at < end) reused++;
    ASSERT_GT(at, 0);
    ASSERT_GE(size, asked);
    ASSERT_LE(size, asked + 2);
    auto after = live.lower_bound(at);
    if (after != live.end()) {
      ASSERT_LE(at + Prefix(size) + size, after->first) << "overlap";
    }
    if (after != live.begin()) {
      auto before = std::prev(after);
      ASSERT_LE(before->first + Prefix(before->second) + before->second, at) << "overlap";
    }
    live[at] = size;
  };
  auto freeOne = [&]() {
    auto it = live.begin();
    std::advance(it, static_cast<long>(rng() % live.size()));
    ASSERT_EQ(TreeHeapFree(tree_, data_, it->first, it->second), 1) << TreeHeapError();
    live.erase(it);
  };

  for (int round = 0; round < 30; round++) {
    for (int op = 0; op < 120; op++) {
      int what = static_cast<int>(rng() % 10);
      if (live.empty() || what < 4) {
        allocate();
      } else if (what < 7) {
        freeOne();
      } else {  // an entry saved again: its old record freed, a new one placed
        freeOne();
        allocate();
      }
      if (HasFatalFailure()) return;
    }
    std::map<long, long> freeBlocks, walked;
    Walk(&freeBlocks, &walked);
    if (HasFatalFailure()) return;
    ASSERT_EQ(walked, live) << "round " << round;
    ASSERT_EQ(freeBlocks, Keys()) << "round " << round;
  }
  EXPECT_GT(reused, 300) << "the run must exercise reuse, not only appends";
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The block pool: block size refusal, pin exhaustion, eviction of dirty
// blocks, write-now releases, files kept apart, and closing after a failed
// flush.
#include "storage/cb_pool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "storage/cb_format.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPoolBlock = 64;

// A filter that counts its calls and can be told to fail going to disk.
int filterCalls = 0;
bool filterFailsToDisk = false;
int CountingFilter(void *, long, int direction, int) {
  filterCalls++;
  return direction == CBP_TO_DISK && filterFailsToDisk ? 0 : 1;
}

class BlockPool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("cbpool_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    filterCalls = 0;
    filterFailsToDisk = false;
  }
  void TearDown() override {
    if (pool_) cbpoolfree(pool_);
    fs::remove_all(dir_);
  }
  // A file of `blocks` blocks of `size` bytes; block n filled with byte n.
  std::string File(const char *name, int size, int blocks) {
    std::string path = (dir_ / name).string();
    std::vector<uint8_t> b(size * blocks);
    for (int n = 0; n < blocks; n++) memset(&b[n * size], n, size);
    cbput16be(b.data(), (uint16_t)size);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<char *>(b.data()), b.size());
    return path;
  }
  static std::vector<uint8_t> Bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  CbPool *pool_ = nullptr;
  fs::path dir_;
};

}  // namespace

TEST_F(BlockPool, BlockSizeAboveThePoolsIsError7) {
  pool_ = cbpoolcreate(8192, 4);
  ASSERT_NE(pool_, nullptr);
  std::string path = File("big", 16384, 1);
  EXPECT_EQ(cbfileopenrw(path.c_str(), pool_, nullptr), nullptr);
  EXPECT_EQ(cbPoolError, CBP_ERR_BLOCK_SIZE);
  EXPECT_EQ(cbfileopenro((dir_ / "missing").c_str(), pool_, nullptr), nullptr);
  EXPECT_EQ(cbPoolError, CBP_ERR_IO);
}

TEST_F(BlockPool, AllBuffersPinnedIsError3) {
  pool_ = cbpoolcreate(kPoolBlock, 3);
  CbBlockFile *f = cbfileopenrw(File("f", kPoolBlock, 8).c_str(), pool_, nullptr);
  ASSERT_NE(f, nullptr);
  void *held[3];
  for (int n = 0; n < 3; n++) ASSERT_NE(held[n] = cbgetblk(f, n + 1), nullptr);
  EXPECT_EQ(cbgetblk(f, 5), nullptr);
  EXPECT_EQ(cbPoolError, CBP_ERR_ALL_PINNED);
  // A cached block is still given (pinned twice).
  void *again = cbgetblk(f, 2);
  EXPECT_EQ(again, held[1]);
  cbrelblk(f, again);
  cbrelblk(f, held[0]);
  void *five = cbgetblk(f, 5);
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(static_cast<uint8_t *>(five)[0], 5);
  cbrelblk(f, five);
  cbrelblk(f, held[1]);
  cbrelblk(f, held[2]);
  EXPECT_EQ(cbfileclose(f), 1);
}

TEST_F(BlockPool, DirtyBlockEvictedAndReadBackIsIntact) {
  pool_ = cbpoolcreate(kPoolBlock, 2);
  std::string path = File("f", kPoolBlock, 6);
  CbBlockFile *f = cbfileopenrw(path.c_str(), pool_, CountingFilter);
  uint8_t *b = static_cast<uint8_t *>(cbgetblk(f, 3));
  memset(b, 0xAB, kPoolBlock);
  ASSERT_EQ(cbputblk(f, b, 0), 1);
  // Two other blocks push block 3 out; its change goes to the disk.
  cbrelblk(f, cbgetblk(f, 4));
  cbrelblk(f, cbgetblk(f, 5));
  EXPECT_EQ(Bytes(path)[3 * kPoolBlock], 0xAB);
  b = static_cast<uint8_t *>(cbgetblk(f, 3));
  EXPECT_EQ(b[0], 0xAB);
  EXPECT_EQ(b[kPoolBlock - 1], 0xAB);
  cbrelblk(f, b);
  EXPECT_EQ(cbfileclose(f), 1);
}

TEST_F(BlockPool, WriteNowLeavesTheBufferClean) {
  pool_ = cbpoolcreate(kPoolBlock, 4);
  std::string path = File("f", kPoolBlock, 3);
  CbBlockFile *f = cbfileopenrw(path.c_str(), pool_, CountingFilter);
  uint8_t *b = static_cast<uint8_t *>(cbgetblk(f, 2));
  b[1] = 0x77;
  ASSERT_EQ(cbputblk(f, b, 1), 1);
  EXPECT_EQ(Bytes(path)[2 * kPoolBlock + 1], 0x77);
  int calls = filterCalls;
  EXPECT_EQ(cbfileflush(f), 1);
  EXPECT_EQ(filterCalls, calls);  // nothing left to write
  // A new block extends the file only once it is written.
  void *n = cbnewblk(f, 3);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(static_cast<uint8_t *>(n)[0], 0);
  ASSERT_EQ(cbputblk(f, n, 1), 1);
  EXPECT_EQ(Bytes(path).size(), 4u * kPoolBlock);
  EXPECT_EQ(cbfileclose(f), 1);
}

// Buffers are not cleared when made: cut from memory full of old bytes, a
// new block is still all zeros and no buffer starts dirty (the flush writes
// only the block put).
TEST_F(BlockPool, BuffersMadeFromUsedMemoryStartEmpty) {
  constexpr int kBlock = 8192;
  std::vector<void *> used;
  for (int i = 0; i < 32; i++) {
    used.push_back(malloc(kBlock + 256));
    memset(used.back(), 0xAB, kBlock + 256);
  }
  for (void *p : used) free(p);
  pool_ = cbpoolcreate(kBlock, 16);
  ASSERT_NE(pool_, nullptr);
  std::string path = File("f", kBlock, 2);
  CbBlockFile *f = cbfileopenrw(path.c_str(), pool_, CountingFilter);
  uint8_t *n = static_cast<uint8_t *>(cbnewblk(f, 2));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(std::count(n, n + kBlock, 0), kBlock);
  ASSERT_EQ(cbputblk(f, n, 0), 1);
  filterCalls = 0;
  EXPECT_EQ(cbfileflush(f), 1);
  EXPECT_EQ(filterCalls, 2);  // the one block, to disk form and back
  EXPECT_EQ(cbfileclose(f), 1);
  EXPECT_EQ(Bytes(path).size(), 3u * kBlock);
}

TEST_F(BlockPool, TwoFilesNeverShareABlock) {
  pool_ = cbpoolcreate(kPoolBlock, 4);
  std::string p1 = File("a", kPoolBlock, 3), p2 = File("b", kPoolBlock, 3);
  {
    std::fstream f(p2, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(kPoolBlock);
    f.put((char)0x42);
  }
  CbBlockFile *a = cbfileopenro(p1.c_str(), pool_, nullptr);
  CbBlockFile *b = cbfileopenro(p2.c_str(), pool_, nullptr);
  uint8_t *x = static_cast<uint8_t *>(cbgetblk(a, 1));
  uint8_t *y = static_cast<uint8_t *>(cbgetblk(b, 1));
  EXPECT_NE(x, y);
  EXPECT_EQ(x[0], 1);
  EXPECT_EQ(y[0], 0x42);
  cbrelblk(a, x);
  cbrelblk(b, y);
  EXPECT_EQ(cbrelblk(a, y), -1);  // not a buffer of that file
  EXPECT_EQ(cbfileclose(a), 1);
  EXPECT_EQ(cbfileclose(b), 1);
}

TEST_F(BlockPool, CloseAfterFailedFlushEmptiesItsBuffers) {
  pool_ = cbpoolcreate(kPoolBlock, 2);
  std::string path = File("f", kPoolBlock, 3);
  CbBlockFile *f = cbfileopenrw(path.c_str(), pool_, CountingFilter);
  uint8_t *b = static_cast<uint8_t *>(cbgetblk(f, 1));
  b[0] = 0x99;
  cbputblk(f, b, 0);
  filterFailsToDisk = true;
  EXPECT_EQ(cbfileclose(f), -1);
  EXPECT_EQ(cbPoolError, CBP_ERR_FILTER);
  filterFailsToDisk = false;
  // The pool goes on serving another file without touching the closed one.
  std::string other = File("g", kPoolBlock, 3);
  CbBlockFile *g = cbfileopenrw(other.c_str(), pool_, CountingFilter);
  for (int n = 0; n < 3; n++) {
    void *p = cbgetblk(g, n);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(cbputblk(g, p, 0), 1);
  }
  EXPECT_EQ(cbfileclose(g), 1);
  EXPECT_EQ(Bytes(path)[kPoolBlock], 1);  // the failed change never reached the disk
  EXPECT_EQ(cbpoolfree(pool_), 1);
  pool_ = nullptr;
}

TEST_F(BlockPool, PinnedBufferAtCloseIsError6) {
  pool_ = cbpoolcreate(kPoolBlock, 2);
  CbBlockFile *f = cbfileopenrw(File("f", kPoolBlock, 3).c_str(), pool_, nullptr);
  ASSERT_NE(cbgetblk(f, 1), nullptr);
  EXPECT_EQ(cbfileclose(f), -1);
  EXPECT_EQ(cbPoolError, CBP_ERR_PINNED);
  EXPECT_EQ(cbpoolremove(pool_, 5), 2);  // nothing stays pinned for a closed file
  EXPECT_EQ(cbpooladd(pool_, 3), 3);
  EXPECT_EQ(cbpoolcount(pool_), 3);
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes of tree files on disk: the control record, a leaf's entries, the block
// size rules and the byte-order filter.
#include "storage/cb_format.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "storage/cb_ops.h"
#include "storage/cb_pool.h"

namespace fs = std::filesystem;

namespace {

class TreeFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("cbfmt_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ASSERT_EQ(cbinit(16, CB_SYSTEM_BLOCK), 1);
  }
  void TearDown() override {
    cbexit();
    fs::remove_all(dir_);
  }
  std::string Path(const char *name) { return (dir_ / name).string(); }
  static std::vector<uint8_t> Bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  static unsigned Word(const std::vector<uint8_t> &b, size_t at) { return b[at] << 8 | b[at + 1]; }
  fs::path dir_;
};

}  // namespace

TEST_F(TreeFormat, EmptyTreeIsOneBlockWithSizeAndParity) {
  CbtHandle *t = cbcreate(Path("e.kivarotree").c_str(), nullptr, 8192);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(cbclose(t), 1);
  std::vector<uint8_t> b = Bytes(Path("e.kivarotree"));
  ASSERT_EQ(b.size(), 8192u);
  EXPECT_EQ(b[0], 0x20);
  EXPECT_EQ(b[1], 0x00);
  EXPECT_EQ(b[14], 0x20);
  EXPECT_EQ(b[15], 0x00);
  for (size_t i = 2; i < b.size(); i++) {
    if (i == 14) continue;
    ASSERT_EQ(b[i], 0) << i;
  }
}

TEST_F(TreeFormat, FirstInsertMakesLeafOneBigEndian) {
  CbtHandle *t = cbcreate(Path("one.kivarotree").c_str(), nullptr, 8192);
  ASSERT_EQ(cbinsert(t, "abc", 3, 0x01020304u, 0), 1);
  ASSERT_EQ(cbflush(t), 1);
  std::vector<uint8_t> b = Bytes(Path("one.kivarotree"));
  ASSERT_EQ(b.size(), 2u * 8192);
  // Control record: block size, root, highest, first, last, free, depth, parity.
  EXPECT_EQ(Word(b, 0), 8192u);
  EXPECT_EQ(Word(b, 2), 1u);
  EXPECT_EQ(Word(b, 4), 1u);
  EXPECT_EQ(Word(b, 6), 1u);
  EXPECT_EQ(Word(b, 8), 1u);
  EXPECT_EQ(Word(b, 10), 0u);
  EXPECT_EQ(Word(b, 12), 1u);
  EXPECT_EQ(Word(b, 14), 8192u ^ 1 ^ 1 ^ 1 ^ 1 ^ 0 ^ 1);
  EXPECT_EQ(cbdepth(t), 1);
  // The leaf: low path -1, no siblings, one entry, key heap at B - 3.
  const size_t n = 8192;
  EXPECT_EQ(Word(b, n + 0), 0xFFFFu);
  EXPECT_EQ(Word(b, n + 2), 0u);
  EXPECT_EQ(Word(b, n + 4), 0u);
  EXPECT_EQ(Word(b, n + 6), 1u);
  EXPECT_EQ(Word(b, n + 8), 8192u - 3);
  // Entry 0: key offset and length, then the item most significant byte first.
  EXPECT_EQ(Word(b, n + 10), 8192u - 3);
  EXPECT_EQ(Word(b, n + 12), 3u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + n + 14, b.begin() + n + 18), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(std::string(b.end() - 3, b.end()), "abc");
  ASSERT_EQ(cbclose(t), 1);
}

TEST_F(TreeFormat, BlockSizesAreRaisedAndCapped) {
  struct Case {
    int asked, made;  // made 0: refused
  } cases[] = {{20, 36}, {0, 512}, {35, 36}, {36, 36}, {1000, 1000}, {8192, 8192}, {8193, 0}};
  for (const Case &c : cases) {
    std::string path = Path(("b" + std::to_string(c.asked)).c_str());
    CbtHandle *t = cbcreate(path.c_str(), nullptr, c.asked);
    if (!c.made) {
      EXPECT_EQ(t, nullptr);
      EXPECT_EQ(cbErrNumber, CBE_BLOCK_SIZE);
      continue;
    }
    ASSERT_NE(t, nullptr) << c.asked;
    ASSERT_EQ(cbclose(t), 1);
    EXPECT_EQ(cbblksize(path.c_str()), c.made) << c.asked;
    EXPECT_EQ(fs::file_size(path), (uintmax_t)c.made) << c.asked;
  }
}

TEST_F(TreeFormat, FlippedControlBitIsAParityError) {
  std::string path = Path("p.kivarotree");
  ASSERT_EQ(cbclose(cbcreate(path.c_str(), nullptr, 8192)), 1);
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(5);
    f.put(0x10);  // highest block 0x0010
  }
  EXPECT_EQ(cbblksize(path.c_str()), -1);
  EXPECT_STREQ(cberrorname(cbErrNumber), "control record parity error");
  EXPECT_EQ(cbopen(path.c_str(), nullptr, CB_MODE_READ), nullptr);
  EXPECT_STREQ(cberrorname(cbErrNumber), "control record parity error");
  EXPECT_STREQ(cbcontextname(cbErrContext), "reading control record");
  EXPECT_EQ(cbblksize(Path("none").c_str()), -1);
  EXPECT_STREQ(cberrorname(cbErrNumber), "cannot open a btree file");
}

TEST_F(TreeFormat, FieldsAreReadAndWrittenBigEndianWhereTheyStand) {
  // A leaf as it lies on disk: 2 entries, keys "a" and "b" at the end.
  std::vector<uint8_t> disk(64, 0);
  cbput16be(&disk[0], 0xFFFF);
  cbput16be(&disk[6], 2);
  cbput16be(&disk[8], 62);
  cbput16be(&disk[10], 62);
  cbput16be(&disk[12], 1);
  cbput32be(&disk[14], 0xA1B2C3D4u);
  cbput16be(&disk[18], 63);
  cbput16be(&disk[20], 1);
  cbput32be(&disk[22], 7);
  disk[62] = 'a';
  disk[63] = 'b';
  // The filter lets the block through unchanged and the accessors read it.
  std::vector<uint8_t> mem = disk;
  ASSERT_EQ(cbcheckblock(mem.data(), 1, CBP_TO_MEMORY, 64), 1);
  EXPECT_EQ(mem, disk);
  EXPECT_TRUE(cbisleaf(mem.data()));
  EXPECT_EQ(cbword(mem.data(), CB_NODE_COUNT), 2);
  CbEntryView e = cbentry(mem.data(), 0);
  EXPECT_EQ(e.item, 0xA1B2C3D4u);
  EXPECT_EQ(e.keyOffset, 62);
  EXPECT_EQ(e.keyLength, 1);
  EXPECT_EQ(*e.key, 'a');
  EXPECT_EQ(cbentry(mem.data(), 1).item, 7u);
  // Written back through the writers, the bytes are the same.
  std::vector<uint8_t> made(64, 0);
  cbsetword(made.data(), CB_NODE_LOW, CB_LEAF_MARK);
  cbsetword(made.data(), CB_NODE_COUNT, 2);
  cbsetword(made.data(), CB_NODE_HEAP, 62);
  cbputentry(&made[10], 62, 1, 0xA1B2C3D4u);
  cbputentry(&made[18], 63, 1, 7);
  made[62] = 'a';
  made[63] = 'b';
  EXPECT_EQ(made, disk);
  // An interior entry's child follows its item.
  std::vector<uint8_t> interior(64, 0);
  cbput16be(&interior[0], 5);
  cbput16be(&interior[6], 1);
  cbput16be(&interior[18], 9);
  EXPECT_EQ(cbentry(interior.data(), 0).child, 9);
  // Entries reaching past the block end: refused.
  cbput16be(&disk[6], 7);
  EXPECT_EQ(cbcheckblock(disk.data(), 1, CBP_TO_MEMORY, 64), 0);
  // A free block is let through whatever its count.
  std::vector<uint8_t> freed(64, 0xEE);
  cbput16be(&freed[0], 0);
  cbput16be(&freed[6], 300);
  EXPECT_EQ(cbcheckblock(freed.data(), 4, CBP_TO_MEMORY, 64), 1);
}

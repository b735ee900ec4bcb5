// SPDX-License-Identifier: GPL-3.0-or-later
// The structure checker on sound trees and on files with damaged bytes, and
// the engine reading the same damaged files without crashing.
#include "storage/cb_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "storage/cb_format.h"
#include "storage/cb_ops.h"

namespace fs = std::filesystem;

namespace {

constexpr int kBlock = 128;

class TreeCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("cbchk_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ASSERT_EQ(cbinit(16, CB_SYSTEM_BLOCK), 1);
    path_ = (dir_ / "t.kivarotree").string();
    // 300 keys in 128-byte blocks: many leaves under two interior levels.
    CbtHandle *t = cbcreate(path_.c_str(), nullptr, kBlock);
    for (uint32_t i = 0; i < 300; i++) {
      std::string k = "key" + std::to_string(i * 37 % 300);
      ASSERT_EQ(cbinsert(t, k.data(), (int)k.size(), i, 0), 1);
    }
    ASSERT_EQ(cbclose(t), 1);
    fs::copy_file(path_, path_ + ".bak");
  }
  void TearDown() override {
    cbexit();
    fs::remove_all(dir_);
  }
  unsigned Word(long at) {
    std::ifstream in(path_, std::ios::binary);
    in.seekg(at);
    unsigned char b[2];
    in.read(reinterpret_cast<char *>(b), 2);
    return b[0] << 8 | b[1];
  }
  void Poke(long at, unsigned value) {
    std::fstream f(path_, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    f.put((char)(value >> 8));
    f.put((char)value);
  }
  long Block(unsigned n) { return (long)n * kBlock; }
  std::string Fault() {
    char fault[320];
    return cbcheckfile(path_.c_str(), nullptr, fault, sizeof fault, nullptr) ? "" : fault;
  }
  // Whether the engine reads the whole tree as it was made: every key found,
  // 300 entries forward and backward.  A damaged file must give false (or at
  // least never crash).
  bool EngineReadsAll() {
    CbtHandle *t = cbopen(path_.c_str(), nullptr, CB_MODE_READ);
    if (!t) return false;
    uint32_t item;
    int rc, forward = 0, backward = 0;
    for (rc = cbhead(t, &item); rc == 1 && forward < 1000; rc = cbnext(t, &item)) forward++;
    bool ok = rc == CB_AFTER_LAST && forward == 300;
    for (rc = cbtail(t, &item); rc == 1 && backward < 1000; rc = cbprev(t, &item)) backward++;
    ok = ok && rc == CB_BEFORE_FIRST && backward == 300;
    for (uint32_t i = 0; i < 300 && ok; i++) {
      std::string k = "key" + std::to_string(i * 37 % 300);
      item = i;
      ok = cbfinditem(t, k.data(), (int)k.size(), &item) == CB_EXACT;
    }
    cbclose(t);
    return ok;
  }
  fs::path dir_;
  std::string path_;
};

}  // namespace

TEST_F(TreeCheck, SoundTreeGivesItsFigures) {
  char fault[320];
  CbTreeStats stats;
  ASSERT_EQ(cbcheckfile(path_.c_str(), nullptr, fault, sizeof fault, &stats), 1) << fault;
  EXPECT_EQ(stats.entries, 300);
  EXPECT_GE(stats.depth, 3);
  EXPECT_GT(stats.leaves, 20);
  EXPECT_EQ(stats.freeBlocks, 0);
  EXPECT_EQ(stats.blockSize, kBlock);
  // Deleting most entries frees blocks onto the chain; still sound.
  CbtHandle *t = cbopen(path_.c_str(), nullptr, CB_MODE_UPDATE);
  for (uint32_t i = 0; i < 250; i++) {
    std::string k = "key" + std::to_string(i * 37 % 300);
    ASSERT_EQ(cbdelete(t, k.data(), (int)k.size(), i), 1);
  }
  ASSERT_EQ(cbclose(t), 1);
  ASSERT_EQ(cbcheckfile(path_.c_str(), nullptr, fault, sizeof fault, &stats), 1) << fault;
  EXPECT_EQ(stats.entries, 50);
  EXPECT_GT(stats.freeBlocks, 0);
}

TEST_F(TreeCheck, DamagedBytesAreFoundAndTheEngineRefusesThem) {
  unsigned first = Word(6), root = Word(2), highest = Word(4);
  unsigned second = Word(Block(first) + 4);
  ASSERT_NE(second, 0u);
  struct Damage {
    const char *name;
    long at;
    unsigned value;
    const char *fault;  // a part of the checker's text
  } cases[] = {
      {"key offset past the block", Block(first) + 10, 0x7FFF, "outside the key heap"},
      {"key length past the block", Block(second) + 12, 0x0400, "outside the key heap"},
      {"right sibling to itself", Block(first) + 4, first, "right sibling"},
      {"left sibling broken", Block(second) + 2, 0, "left sibling"},
      {"child beyond the file", Block(root) + 0, highest + 5, "out of range"},
      {"entry count too large", Block(second) + 6, 0x0100, "cannot be read"},
      {"interior node made a leaf", Block(root) + 0, 0xFFFF, "leaf at level"},
      {"free chain into the tree", 10, first, "parity"},
  };
  for (const Damage &d : cases) {
    unsigned old = Word(d.at);
    Poke(d.at, d.value);
    EXPECT_NE(Fault().find(d.fault), std::string::npos) << d.name << ": " << Fault();
    EXPECT_FALSE(EngineReadsAll()) << d.name;
    Poke(d.at, old);
    ASSERT_EQ(Fault(), "") << d.name;
  }
  EXPECT_TRUE(EngineReadsAll());
}

TEST_F(TreeCheck, OrderAndSeparatorsAreChecked) {
  unsigned first = Word(6), root = Word(2);
  // Entry 1 of the first leaf made a copy of entry 0 (key and item).
  for (int at : {10, 12, 14, 16}) Poke(Block(first) + at + 8, Word(Block(first) + at));
  EXPECT_NE(Fault().find("is not above entry 0"), std::string::npos) << Fault();
  for (int at : {10, 12, 14, 16}) Poke(Block(first) + at + 8, 0);
  // A separator whose item is raised above the first entry under its child.
  fs::copy_file(path_ + ".bak", path_, fs::copy_options::overwrite_existing);
  Poke(Block(root) + 14, 0xFFFF);
  Poke(Block(root) + 16, 0xFFFF);
  EXPECT_NE(Fault().find("below the separator"), std::string::npos) << Fault();
}

TEST_F(TreeCheck, HandleCheckSeesUnflushedChanges) {
  CbtHandle *t = cbopen(path_.c_str(), nullptr, CB_MODE_UPDATE);
  ASSERT_EQ(cbinsert(t, "zz", 2, 1, 0), 1);
  char fault[320];
  CbTreeStats stats;
  ASSERT_EQ(cbcheckhandle(t, fault, sizeof fault, &stats), 1) << fault;
  EXPECT_EQ(stats.entries, 301);
  EXPECT_EQ(cbcheckhandle(nullptr, fault, sizeof fault, &stats), 0);
  ASSERT_EQ(cbclose(t), 1);
}

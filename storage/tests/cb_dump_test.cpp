// SPDX-License-Identifier: GPL-3.0-or-later
// kvtree's printing and building: trees made from "key TAB item" lines, the
// dump of their entries, the control-record print, and refused input that
// leaves an existing tree alone.
#include "storage/cb_dump.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "storage/cb_check.h"
#include "storage/cb_ops.h"

namespace fs = std::filesystem;

namespace {

// Builds tree files from text held in memory and compares what the printing functions write with
// the expected text. Build hands its lines to cbbuildfromtext as a stream and keeps the refusal
// text in fault_; Printed collects what a callback writes to a stream. Each test works in a folder
// of its own process, between cbinit in SetUp and cbexit in TearDown.
class TreeTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("cbdump_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ASSERT_EQ(cbinit(16, 8192), 1);
  }
  void TearDown() override {
    cbexit();
    fs::remove_all(dir_);
  }
  std::string Path(const char *name) { return (dir_ / name).string(); }
  long Build(const std::string &path, const std::string &lines, int block = 8192) {
    // The stream reads the string's own bytes, so lines must live until fclose; mode "r" never
    // writes to them, which makes the cast harmless.
    FILE *in = fmemopen(const_cast<char *>(lines.data()), lines.size(), "r");
    long n = cbbuildfromtext(path.c_str(), in, block, fault_, sizeof fault_);
    fclose(in);
    return n;
  }
  template <typename F> static std::string Printed(F f) {
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    f(out);
    // text and size are only settled once the stream is flushed or closed, so the string is made
    // after this; the buffer is then the caller's to free.
    fclose(out);
    std::string s(text, size);
    free(text);
    return s;
  }
  fs::path dir_;
  char fault_[300] = {};
};

}  // namespace

TEST_F(TreeTool, BuildsFromLinesAndDumpsInOrder) {
  std::string path = Path("words.kivarotree");
  // Four entries from five lines, as the empty last line does not count. The key 0x00ff stands for
  // two bytes, 00 and ff.
  ASSERT_EQ(Build(path, "zhong\t7\n中国\t2\n0x00ff\t3\nzhong\t1\n\n", 512), 4) << fault_;
  char fault[300];
  ASSERT_EQ(cbcheckfile(path.c_str(), nullptr, fault, sizeof fault, nullptr), 1) << fault;
  // Entries come by key bytes (00, 7a, e4), then by item, so zhong's 1 precedes its 7 though it
  // was given later.
  EXPECT_EQ(Printed([&](FILE *out) { EXPECT_EQ(cbprintentries(path.c_str(), out), 4); }),
            "3\t00ff\n"
            "1\t7a686f6e67\tzhong\n"
            "7\t7a686f6e67\tzhong\n"
            "2\te4b8ade59bbd\t中国\n");
  std::string info = Printed([&](FILE *out) { EXPECT_EQ(cbprintcontrol(path.c_str(), out), 1); });
  EXPECT_NE(info.find("block size     512\n"), std::string::npos) << info;
  EXPECT_NE(info.find("depth          1\n"), std::string::npos) << info;
  EXPECT_NE(info.find("parity check   ok\n"), std::string::npos) << info;
  // Two blocks of 512: the control record and the single leaf that holds all four entries.
  EXPECT_NE(info.find("file bytes     1024\n"), std::string::npos) << info;
}

TEST_F(TreeTool, RefusedLinesLeaveTheOldTree) {
  std::string path = Path("t.kivarotree");
  ASSERT_EQ(Build(path, "a\t1\n"), 1);
  struct Case {
    const char *lines, *fault;
  } cases[] = {
      {"b\t2\nno tab here\n", "line 2: no TAB between key and item"},
      {"b\tx\n", "line 1: the item is not a decimal number"},
      {"b\t4294967296\n", "line 1: the item does not fit in 32 bits"},
      {"0xabc\t1\n", "line 1: odd number of hex digits in the key"},
      {"0xzz\t1\n", "line 1: a key after 0x holds a character that is no hex digit"},
      {"\xff\xfe\t1\n", "line 1: the key is not well-formed UTF-8 text"},
      {"b\t1\nb\t1\n", "line 2: duplicate key/item pair"},
  };
  // Every build aims at the path of the existing tree. Some inputs begin with a good line, which
  // must not reach that tree either.
  for (const Case &c : cases) {
    EXPECT_EQ(Build(path, c.lines), -1) << c.lines;
    EXPECT_STREQ(fault_, c.fault);
    EXPECT_EQ(Printed([&](FILE *out) { cbprintentries(path.c_str(), out); }), "1\t61\ta\n");
  }
  // No temporary file is left behind.
  int files = 0;
  for (auto &e : fs::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST_F(TreeTool, DumpOfALoopingLeafChainStops) {
  std::string path = Path("loop.kivarotree");
  std::ostringstream lines;
  // Counting from 1000 keeps the keys seven bytes long. A 128-byte leaf has a 10-byte header and
  // takes 15 bytes for each such entry, so it holds at most 7, and 200 entries need a chain of at
  // least 29 leaves.
  for (int i = 0; i < 200; i++) lines << "key" << 1000 + i << "\t" << i << "\n";
  ASSERT_EQ(Build(path, lines.str(), 128), 200);
  // The first leaf's right sibling pointed back at itself.
  unsigned first;
  {
    std::ifstream in(path, std::ios::binary);
    unsigned char b[2];
    // Bytes 6 and 7 of the control record give the first leaf's block number, high byte first.
    in.seekg(6);
    in.read(reinterpret_cast<char *>(b), 2);
    first = b[0] << 8 | b[1];
  }
  {
    // Opened for reading as well as writing, since opening for writing alone would empty the file.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // Block n starts at n * 128, and its right sibling is the word at offset 4: byte 132 for block
    // 1.
    f.seekp(first * 128 + 4);
    f.put((char)(first >> 8));
    f.put((char)first);
  }
  // The walk must end with -1 instead of going round for ever; the text printed up to then is
  // dropped.
  Printed([&](FILE *out) { EXPECT_EQ(cbprintentries(path.c_str(), out), -1); });
  EXPECT_STREQ(cberrorname(cbErrNumber), "node in tree is corrupted");
}

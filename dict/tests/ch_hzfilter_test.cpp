// SPDX-License-Identifier: GPL-3.0-or-later
// The Hanzi filter over code tables made from ICU's converters, and the
// footnote it leaves under a list.
#include "dict/ch_hzfilter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ch_path.h"
#include "dict/ch_codetab.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_w.h"

namespace fs = std::filesystem;

namespace {

// Checks which characters the Hanzi filter lets through and what it writes under a list. SetUp
// builds a small library folder for each test: two code tables computed from ICU are written as
// files, the paths are pointed at that folder, and the tables are loaded from there. The loaded
// tables, the paths and the pending errors live outside the fixture, so SetUp and TearDown both
// reset them. The paths must be set before the tables are loaded, because loading finds the files
// through them.
class HanziFilter : public ::testing::Test {
 protected:
  // Each value is written high byte first by shifting, so 0x4E00 becomes 4E 00 whatever the byte
  // order of the machine.
  static void WriteTable(const fs::path &path, const uint16_t *values, int count) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < count; i++) {
      unsigned char b[2] = {static_cast<unsigned char>(values[i] >> 8), static_cast<unsigned char>(values[i])};
      fwrite(b, 1, 2, f);
    }
    fclose(f);
  }
  void SetUp() override {
    ErrResetForTest();
    HeadlessReset();
    PathResetForTest();
    // The process id keeps test processes that run side by side out of each other's folder.
    lib_ = fs::path(::testing::TempDir()) / ("hzfilter_" + std::to_string(getpid()));
    fs::remove_all(lib_);
    fs::create_directories(lib_ / "K4DB");
    static uint16_t gb[CT_GBKUNI_COUNT], b5[CT_B5PUNI_COUNT];
    ASSERT_EQ(CodeTabGbkFromIcu(gb), KV_OK);
    ASSERT_EQ(CodeTabBig5FromIcu(b5), KV_OK);
    WriteTable(lib_ / "K4DB" / "gbkuni.kivarobin", gb, CT_GBKUNI_COUNT);
    WriteTable(lib_ / "K4DB" / "b5puni.kivarobin", b5, CT_B5PUNI_COUNT);
    HeadlessSetTushuguan(lib_.string());
    HeadlessSetTempDir(lib_.string());
    InitializePath("/app/");
    LoadBig5GbkTables();
    // With a table missing the filter passes everything, so the other tests would prove little; a
    // fatal failure here keeps the test body from running.
    ASSERT_TRUE(Big5TableLoaded() && GbTableLoaded());
  }
  void TearDown() override {
    UnloadBig5GbkTables();
    PathResetForTest();
    HeadlessReset();
    ErrResetForTest();
    fs::remove_all(lib_);
  }
  fs::path lib_;
};

TEST_F(HanziFilter, CommonSetsPassRareCharactersDoNot) {
  struct {
    uint32_t cp;
    int passes;
  } cases[] = {
      {0x3007, 1},   // 〇, in neither table
      {0x4E00, 1},   // 一, both
      {0x4EEC, 1},   // 们, GB 2312 only
      {0x5011, 1},   // 們, Big5 only
      {0x4E02, 0},   // 丂, GBK but neither GB 2312 nor Big5
      {0x9FA5, 0},   // 龥, the last of the range, in neither
      {0x3400, 0},   // 㐀, Extension A
      {0x20000, 0},  // Extension B
      {0xF900, 0},   // a compatibility ideograph with a Big5 code
      {'A', 0},
  };
  for (const auto &c : cases) EXPECT_EQ(HanziFilterAllows(c.cp), c.passes) << std::hex << c.cp;
  EXPECT_TRUE(HanziFilterActive());
}

// Kept entries move down over dropped ones: of six, 0x4EEC, 0x3007 and 0x5011 end in slots 0 to 2.
// The function returns only the new count, so the caller has to cut the list itself.
TEST_F(HanziFilter, ListKeepsOrderInPlace) {
  std::vector<uint32_t> list = {0x3400, 0x4EEC, 0x20000, 0x3007, 0x4E02, 0x5011};
  size_t n = HanziFilterList(list.data(), list.size());
  list.resize(n);
  EXPECT_EQ(list, (std::vector<uint32_t>{0x4EEC, 0x3007, 0x5011}));
  EXPECT_EQ(HanziFilterList(list.data(), 0), 0u);
}

TEST_F(HanziFilter, MissingTablePassesEverythingAndStaysReported) {
  for (const char *missing : {"gbkuni.kivarobin", "b5puni.kivarobin"}) {
    UnloadBig5GbkTables();
    ErrResetForTest();
    HeadlessReset();
    // One table is moved aside at a time and moved back at the end of the round, so each round
    // shows that a single missing table is enough to switch the filter off.
    fs::rename(lib_ / "K4DB" / missing, lib_ / "away");
    LoadBig5GbkTables();
    EXPECT_EQ(HanziFilterActive(), 0) << missing;
    std::vector<uint32_t> list = {0x3400, 0x4EEC, 0x4E02, 0x20000};
    EXPECT_EQ(HanziFilterList(list.data(), list.size()), list.size()) << missing;
    ASSERT_EQ(ShowPendingError(), 1) << missing;
    EXPECT_EQ(HeadlessMessages().back().line2, missing);
    fs::rename(lib_ / "away", lib_ / "K4DB" / missing);
  }
}

TEST_F(HanziFilter, ListEndsWithTheFootnote) {
  ASSERT_EQ(BlwckCreate(), KV_OK);
  Wenjian *w = WjNew();
  ASSERT_NE(w, nullptr);
  WjAppendStr(w, "\xE4\xBB\xAC\n");
  ASSERT_EQ(HanziFilterFootnote(w), KV_OK);
  char buf[512];
  WjRewind(w);
  std::string text;
  for (uint32_t n; (n = WjGetLine(w, buf, sizeof buf)) > 0;) text.append(buf, n);
  // The footnote brings its own blank line and ends without a newline. The literal is split before
  // 15,442 because a hex escape takes in every hex digit that follows it.
  EXPECT_EQ(text,
            "\xE4\xBB\xAC\n\nThis list was produced with \xE2\x80\x9CHanzi filter\xE2\x80\x9D (in the Options "
            "menu) set to \xE2\x80\x9C" "15,442 combined GB/Big5 Hanzi only\xE2\x80\x9D.");
  WjFree(w);
  BlwckTerminate();
}

}  // namespace

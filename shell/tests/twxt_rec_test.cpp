// SPDX-License-Identifier: GPL-3.0-or-later
// Dictionary records read into and written from texts of the text store
// (its blocks in the test's temporary folder).  Records are written into
// anonymous temporary files.
#include "textmodel/twxt_rec.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/headless/headless.h"
#include "storage/db_rec.h"
#include "storage/tests/db_rec_fixture.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_twxt.h"

namespace fs = std::filesystem;

using namespace db_rec_test;

// Texts of the text store: written whole from their start, read in at the
// cursor of a text that already holds something.
class DbRecTwxtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrResetForTest();
    HeadlessReset();
    dir_ = fs::path(::testing::TempDir()) / ("treeh_rec_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    HeadlessSetTempDir(dir_.string());
    ASSERT_EQ(BlwckCreate(), KV_OK);
  }
  void TearDown() override {
    BlwckFailGetsAfterForTest(-1);
    BlwckTerminate();
    HeadlessReset();
    ErrResetForTest();
    fs::remove_all(dir_);
  }
  static std::string Contents(Twxt *t) {
    std::string s(TwxtLength(t), '\0');
    TwxtRewind(t);
    for (char &c : s) c = static_cast<char>(TwxtGetc(t));
    return s;
  }
  fs::path dir_;
};

TEST_F(DbRecTwxtTest, RoundTripThroughTexts) {
  std::string entry;  // crosses a block boundary of the text store
  for (int i = 0; i < 900; i++) entry += "\xE5\xAD\x97 zi4 character; ";
  ASSERT_LT(entry.size(), 30000u * 2);
  Twxt *source = TwxtNew();
  ASSERT_EQ(TwxtInsert(source, entry.data(), static_cast<uint32_t>(entry.size())), KV_OK);
  TwxtSeek(source, 100);  // writing takes the whole text, wherever the cursor is
  long size = DbRecCodedSize(source);
  EXPECT_EQ(size, DbRecCodedSizeBytes(entry.data(), entry.size()));
  ASSERT_LT(size + 6, 30001);
  TempFile t;
  ASSERT_EQ(DbRecWrite(source, t.f, 4, size + 6, kStamped), KV_OK);

  Twxt *target = TwxtNew();
  ASSERT_EQ(TwxtInsert(target, "[]", 2), KV_OK);
  TwxtSeek(target, 1);
  uint8_t flags[6] = {};
  ASSERT_EQ(DbRecReadToTwxt(target, t.f, 4, flags), KV_OK);
  EXPECT_EQ(Contents(target), "[" + entry + "]");
  EXPECT_EQ(memcmp(flags, kStamped, 6), 0);
  TwxtFree(source);
  TwxtFree(target);
}

TEST_F(DbRecTwxtTest, ARefusedInsertionIsDiskFull) {
  std::string entry(20000, 'w');
  TempFile t;
  ASSERT_EQ(WriteAt(t, entry, kCoded), KV_OK);
  Twxt *target = TwxtNew();
  BlwckFailGetsAfterForTest(1);  // the text cannot grow past its first block
  EXPECT_EQ(DbRecReadToTwxt(target, t.f, 4, nullptr), KV_ERR_DISK_FULL);
  BlwckFailGetsAfterForTest(-1);
  TwxtFree(target);
}

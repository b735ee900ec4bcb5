// SPDX-License-Identifier: GPL-3.0-or-later
// A running block store in a private temporary folder, for tests of texts
// and documents, with helpers to read a Wenjian whole and to collect the
// reports shown since a point.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/ch_err.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_w.h"

class BlockStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrResetForTest();
    HeadlessReset();
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("wj_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    HeadlessSetTempDir(dir_.string());
    ASSERT_EQ(BlwckCreate(), KV_OK);
  }
  void TearDown() override {
    BlwckFailGetsAfterForTest(-1);
    BlwckTerminate();
    HeadlessReset();
    ErrResetForTest();
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

// The whole text as it stands (nothing fetched); the cursor is kept.
inline std::string WjContents(Wenjian *w) {
  Twxt *t = WjTwxt(w);
  if (!t) return "<no text>";
  uint32_t pos = TwxtPos(t);
  std::vector<char> buf(TwxtLength(t) + 1);
  TwxtRewind(t);
  uint32_t got = TwxtCopyOut(t, buf.data(), TwxtLength(t), buf.size());
  TwxtSeek(t, pos);
  return std::string(buf.data(), got);
}

inline std::vector<std::string> ShowReports() { return HeadlessShowPendingReports(); }

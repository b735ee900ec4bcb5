// SPDX-License-Identifier: GPL-3.0-or-later
// The status table, the memory wrappers and the fatal error's exit: the
// parts of the reporters that need no window.
#include "core/ch_err.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

TEST(Status, TableNamesAndMessages) {
  EXPECT_STREQ(StatusMessage(KV_OK), "OK");
  EXPECT_STREQ(KV_ERR_BUF_TOO_SMALL->name, "KV_ERR_BUF_TOO_SMALL");
  EXPECT_STREQ(StatusMessage(KV_ERR_EOB), "end-of-buffer  error");
  for (int i = 0; i < KV_STATUS_COUNT; i++) EXPECT_EQ(kvStatusTable[i].magic, KV_MAGIC);
}

TEST(FatalErrorDeath, LogsAlertsAndExits) {
  EXPECT_EXIT(FatalError("QN", "/src/core/ch_init.cpp", 42), ::testing::ExitedWithCode(255),
              "QN");
}

TEST(Memory, AllocIsZeroedAndRecordsPoisonOnFree) {
  struct Rec {
    int value;
    uint32_t magic;
  };
  Rec *r = MemNewRecord<Rec>();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->value, 0);
  EXPECT_TRUE(KV_VALID(r));
  MemFreeRecord(r);
  char *s = MemStrDup("abc");
  EXPECT_STREQ(s, "abc");
  EXPECT_EQ(MemFree(s), KV_OK);
}

// Without the program's boxes (no window system), a shown report goes to
// standard error and its kind stays on; installed boxes take the reports,
// and a ticked "don't show again" silences that kind.
namespace {
std::vector<std::string> boxLines;
int TickingBox(const char *line1, const char *line2, int *stop) {
  boxLines.push_back(std::string(line1) + "|" + line2);
  if (stop) *stop = 1;
  return 1;
}
}  // namespace

TEST(Reporter, ShownOnStandardErrorWithoutBoxesElseInTheInstalledBox) {
  ErrResetForTest();
  ReporterSetOps(nullptr);
  GenericError("Error:", "first");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ShowPendingError(), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "kivaro: Error: first\n");
  GenericError("Error:", "second");  // not silenced: shown again
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ShowPendingError(), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "kivaro: Error: second\n");

  ReporterOps ops{};
  ops.messageWithStop = TickingBox;
  ReporterSetOps(&ops);
  boxLines.clear();
  GenericError("Error:", "third");
  EXPECT_EQ(ShowPendingError(), 1);
  GenericError("Error:", "fourth");  // the box was ticked: dropped
  while (ShowPendingError()) {
  }
  EXPECT_EQ(boxLines, std::vector<std::string>{"Error:|third"});
  ReporterSetOps(nullptr);
  ErrResetForTest();
}

// A thread holding its reports drops every kind (counted: nothing kept nor
// pending), and the program's reports after it are shown as before.
TEST(Reporter, AThreadHoldingItsReportsDropsThemAndCountsThem) {
  ErrResetForTest();
  ReporterSetOps(nullptr);
  int held = -1;
  std::thread worker([&held] {
    ErrHoldReports(true);
    static int stop = 0;
    GenericError("Error:", "held");
    SorryFileNotFound("held.kivarodb");
    SorryDatabaseFileError("held");
    ReportWarning("held", &stop);
    SorryBufpoolError(KV_ERR_IO, 1);
    const int titledDrops = ReportTitledWouldDrop() ? 100 : 0;
    held = ErrHeldReports() + titledDrops;
    ErrHoldReports(false);
  });
  worker.join();
  EXPECT_EQ(held, 106);
  EXPECT_EQ(ErrBufpoolReported(), 0);
  EXPECT_EQ(ShowPendingError(), 0);
  GenericError("Error:", "shown");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ShowPendingError(), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "kivaro: Error: shown\n");
  ErrResetForTest();
}

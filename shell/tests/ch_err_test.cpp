// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ch_err.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "shell/headless/headless.h"
#include "storage/ch_tree.h"

namespace fs = std::filesystem;

// Drives the core's error reporting through the headless shell: a test makes a report, lets
// ShowPendingError deliver it, then reads back the recorded message, the beep count or the text of
// the log. Pending reports, the quiet option and the paths are process-wide, so SetUp resets them
// before each test, then points the library and the state folder into a temporary directory named
// by the process id. InitializePath comes last, once the folders and XDG_STATE_HOME are in place.
// TearDown resets the error and path state again before it deletes the directory.
class ErrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrResetForTest();
    HeadlessReset();
    PathResetForTest();
    OptQuiet(OPT_CLEAR);
    lib_ = fs::path(::testing::TempDir()) / ("errlib_" + std::to_string(getpid()));
    fs::remove_all(lib_);
    fs::create_directories(lib_ / "K4DB");
    HeadlessSetTushuguan(lib_.string());
    setenv("XDG_STATE_HOME", (lib_ / "state").c_str(), 1);
    InitializePath("/nonexistent/app/");
  }
  void TearDown() override {
    ErrResetForTest();
    PathResetForTest();
    fs::remove_all(lib_);
  }
  // Reads the log afresh on each call. A log that was never created gives an empty string, since
  // the unopened stream has nothing to copy.
  std::string Log() {
    std::ifstream in(lib_ / "state" / "kivaro" / "error_log.kivaro");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path lib_;
};

TEST_F(ErrTest, StatusMessageOfNullIsBogusAndReports) {
  EXPECT_STREQ(StatusMessage(nullptr), "bogus status");
  EXPECT_EQ(ShowPendingError(), 1);
  ASSERT_EQ(HeadlessMessages().size(), 1u);
  EXPECT_EQ(HeadlessMessages()[0].line1.rfind("Invalid structure error ", 0), 0u);
}

TEST_F(ErrTest, SecondMemoryReportIsDroppedUntilShown) {
  SorryNoMemory(10);
  SorryNoMemory(20);
  // The length proves that exactly one entry was written: 20 characters of time, a space, 13 for
  // the name, a newline, 2 digits and two newlines make 39. A logged second report would make it
  // longer.
  std::string log = Log();
  // one entry: "<UTC> SorryNoMemory\n10\n\n"
  ASSERT_EQ(log.size(), 20u + 1 + 13 + 1 + 2 + 2);
  EXPECT_EQ(log.substr(4, 1), "-");
  EXPECT_EQ(log.substr(19), "Z SorryNoMemory\n10\n\n");
  EXPECT_EQ(HeadlessBeepCount(), 1);

  EXPECT_EQ(ShowPendingError(), 1);
  ASSERT_EQ(HeadlessMessages().size(), 1u);
  EXPECT_EQ(HeadlessMessages()[0].line1, "Not enough memory (10).");
  EXPECT_TRUE(HeadlessMessages()[0].withStop);

  // Showing the first report frees its kind again, so 30 gets the log entry that 20 was denied.
  SorryNoMemory(30);
  EXPECT_NE(Log().find("SorryNoMemory\n30\n"), std::string::npos);
}

TEST_F(ErrTest, PendingKindsShowInFixedOrder) {
  static int stop = 0;
  // The warning is made first but shown second: the order of the kinds decides, not the order of
  // the reports.
  ReportWarning("careful", &stop);
  SorryNoMemory(7);
  EXPECT_EQ(ShowPendingError(), 1);
  EXPECT_EQ(HeadlessMessages().back().line1, "Not enough memory (7).");
  EXPECT_EQ(ShowPendingError(), 1);
  EXPECT_EQ(HeadlessMessages().back().line1, "Warning:");
  EXPECT_EQ(HeadlessMessages().back().line2, "careful");
  // A return of 1 does not prove that a message was shown: the third call returns 1 while the
  // count stays at 2, and only the fourth returns 0.
  EXPECT_EQ(ShowPendingError(), 1);  // finds nothing, clears the any-pending flag
  EXPECT_EQ(HeadlessMessages().size(), 2u);
  EXPECT_EQ(ShowPendingError(), 0);
}

TEST_F(ErrTest, QuietSilencesBeepAndDiskFullNeverBeeps) {
  // This runs before OptQuiet is set, so the first zero comes from the disk-full kind itself and
  // the second from the option.
  SorryDiskFull(3);
  EXPECT_EQ(HeadlessBeepCount(), 0);
  OptQuiet(OPT_SET);
  SorryFileNotFound("x.kivaro");
  EXPECT_EQ(HeadlessBeepCount(), 0);
  EXPECT_NE(Log().find("SorryDiskFull\n3\n"), std::string::npos);
}

// What runs at every redraw (the Instant Look-up pane's summaries) meets a
// full disk again after each Acknowledge: once shown, the report stays
// quiet for a minute (logged only), then may show again.
TEST_F(ErrTest, AFullDiskIsReportedOnceAMinuteHoweverOftenItIsMet) {
  // The clock is moved by hand. Twenty rounds of 500 ms take up 10 seconds of the quiet minute;
  // the further 60 seconds bring the clock to 1070000, 70 seconds after the first showing.
  HeadlessSetClockMs(1000000);
  SorryDiskFull(3335);
  EXPECT_EQ(ShowPendingError(), 1);
  for (int redraw = 0; redraw < 20; redraw++) {
    HeadlessAdvanceClockMs(500);
    SorryDiskFull(3335);
    ShowPendingError();
  }
  ASSERT_EQ(HeadlessMessages().size(), 1u);
  EXPECT_EQ(HeadlessMessages()[0].line1, "Not enough room on disk (3335).");
  EXPECT_NE(Log().find("SorryDiskFull\n3335 (not shown again)\n"), std::string::npos);
  HeadlessAdvanceClockMs(60 * 1000);
  SorryDiskFull(3335);
  EXPECT_EQ(ShowPendingError(), 1);
  EXPECT_EQ(HeadlessMessages().size(), 2u);
}

// The block store's failures name their cause: no room, no memory, or
// another failure of the file.
TEST_F(ErrTest, BufpoolErrorsNameTheirCause) {
  struct Case {
    KVStatus status;
    const char *line1, *line2;
  } cases[] = {
      {KV_ERR_DISK_FULL, "Bufpool error (no room left on the disk of the block file) at 300.",
       "Make room on that disk, then save your texts."},
      {KV_ERR_MEM_FULL, "Bufpool error (out of memory) at 300.", "Close some windows, then save your texts."},
      {KV_ERR_IO, "Bufpool error (input/output error) at 300.", "You should report this error and quit!"},
  };
  for (const Case &c : cases) {
    // Each case starts from a clean state, so a report left over from one status cannot hold back
    // the next, and message 0 is the one just made.
    ErrResetForTest();
    HeadlessReset();
    SorryBufpoolError(c.status, 300);
    ShowPendingError();
    ASSERT_FALSE(HeadlessMessages().empty()) << c.line1;
    EXPECT_EQ(HeadlessMessages()[0].line1, c.line1);
    EXPECT_EQ(HeadlessMessages()[0].line2, c.line2);
  }
}

TEST_F(ErrTest, StopCheckBoxSilencesKindForSession) {
  HeadlessSetStopAnswer(1);
  SorryFileNotFound("a");
  ShowPendingError();
  // The second call uses up the any-pending flag, so the final 0 can only mean that "b" was never
  // queued. The unchanged log size shows that it was not logged either.
  ShowPendingError();
  size_t before = Log().size();
  SorryFileNotFound("b");
  EXPECT_EQ(Log().size(), before);
  EXPECT_EQ(ShowPendingError(), 0);
}

TEST_F(ErrTest, WarningsHaveTheirOwnStopFlags) {
  // A flag that is already 1 drops its warning before it becomes pending, hence the 0 below.
  static int stopA = 1, stopB = 0;
  ReportWarning("a", &stopA);
  EXPECT_EQ(ShowPendingError(), 0);
  ReportWarning("b", &stopB);
  EXPECT_EQ(ShowPendingError(), 1);
  EXPECT_EQ(HeadlessMessages().back().line2, "b");
}

TEST_F(ErrTest, ReportErrorTextLogsTwoEntries) {
  ReportErrorText("x");
  std::string log = Log();
  EXPECT_NE(log.find("GenericError\nError:\n\n"), std::string::npos);
  EXPECT_NE(log.find("GenericError\nx\n\n"), std::string::npos);
  ShowPendingError();
  EXPECT_EQ(HeadlessMessages().back().line1, "Error:");
  EXPECT_EQ(HeadlessMessages().back().line2, "x");
}

TEST_F(ErrTest, DroppedTreeErrorKeepsTheFirstTitle) {
  ReportTreeErrorAt(nullptr, "first", 1, 0);
  // While "first" waits, this report is dropped whole, title and position included. A position of
  // 0 is left out of the shown line, whereas 42 is added as fpos.
  ReportTreeErrorAt(nullptr, "second", 2, 99);
  ShowPendingError();
  EXPECT_EQ(HeadlessMessages().back().line1, "Index (Tree) Error: first 1");
  ReportTreeErrorAt(nullptr, "third", 3, 42);
  ShowPendingError();
  EXPECT_EQ(HeadlessMessages().back().line1, "Index (Tree) Error: third 3 fpos = 42");
}

TEST_F(ErrTest, NoLibraryMeansNoLogButReportKept) {
  // The paths from SetUp are dropped first, so that InitializePath works with the library folder
  // that does not exist.
  PathResetForTest();
  HeadlessSetTushuguan("/nonexistent-kivaro-library");
  InitializePath("/x/");
  SorryDatabaseFileError("cidian");
  EXPECT_EQ(ShowPendingError(), 1);
  EXPECT_EQ(HeadlessMessages().back().line2, "cidian");
}


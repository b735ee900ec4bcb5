// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and shutdown: the order of the steps, the fatal endings, a
// shutdown that runs once, and what a whole run leaves on disk.  Every run
// happens in a child process: start-up sets up process-wide state.
#include "shell/common/ch_init.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ch_err.h"
#include "core/ch_opt.h"
#include "shell/headless/headless.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> steps;
std::string failStep;

int Record(const char *step) {
  steps.push_back(step);
  return failStep == step ? 0 : 1;
}

class InitTest : public ::testing::Test {
 protected:
  // A death test's child runs the set-up again in a new process, which
  // never reaches the tear-down: it works in the parent's folder (handed
  // down in the environment), which the parent removes.
  static constexpr const char *kDirVariable = "KV_INIT_TEST_DIR";
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (const char *inherited = getenv(kDirVariable)) {
      dir_ = inherited;
      return;
    }
    dir_ = fs::path(::testing::TempDir()) /
           ("init_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "lib" / "K4DB");
    fs::create_directories(dir_ / "tmp");
    fs::create_directories(dir_ / "recovery");
    setenv(kDirVariable, dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv(kDirVariable);
    fs::remove_all(dir_);
  }

  // The child's set-up: every folder the core touches lies in dir_.
  void PrepareChild() {
    HeadlessReset();
    HeadlessSetTushuguan((dir_ / "lib").string());
    HeadlessSetTempDir((dir_ / "tmp").string());
    HeadlessSetPreferencesDir((dir_ / "config").string());
    setenv("KIVARO_AUTORECOVERY", (dir_ / "recovery").c_str(), 1);
    steps.clear();
    InitSetStepObserver(Record);
  }
  static bool Empty(const fs::path &p) { return fs::is_empty(p); }
  fs::path dir_;
};

const std::vector<std::string> kStartUp = {
    "srand",          "DbRecSelfTest",         "BlwckInitialize",   "TreeInitialize",
    "QiangNew",       "RememberStandardOptions", "InitializePath", "FontLoadStrokedAhead",
    "ConfirmDictionaryIsUsable",
    "LoadBig5GbkTables", "ShowInitialize",     "ClipFromOS",        "CheckClock"};
const std::vector<std::string> kShutdown = {
    "AutoRecoveryRemove", "SavePreferences", "BrushToolDestroy", "ChooserTerminate", "SkBoxDestroy",
    "ClipToOS",           "HttpCleanup",     "TreeTerminate",    "BlwckTerminate",   "UnloadBinCdl"};

std::string Joined(const std::vector<std::string> &v) {
  std::string s;
  for (const std::string &x : v) s += x + " ";
  return s;
}

TEST_F(InitTest, RunsItsStepsInOrderAndCleansUpOnce) {
  EXPECT_EXIT(
      {
        PrepareChild();
        failStep.clear();
        KivaroInitialize("/opt/kivaro/bin/");
        if (steps != kStartUp) {
          fprintf(stderr, "start-up order: %s\n", Joined(steps).c_str());
          exit(1);
        }
        if (Empty(dir_ / "tmp")) {
          fprintf(stderr, "no block file while running\n");
          exit(1);
        }
        steps.clear();
        KivaroTerminate();
        KivaroTerminate();
        QuitNow();
        if (steps != kShutdown) {
          fprintf(stderr, "shutdown order: %s\n", Joined(steps).c_str());
          exit(1);
        }
        if (!Empty(dir_ / "tmp")) {
          fprintf(stderr, "block file left behind\n");
          exit(1);
        }
        if (!fs::exists(dir_ / "config" / OPT_PREFERENCES_FILE)) {
          fprintf(stderr, "no preferences file\n");
          exit(1);
        }
        fprintf(stderr, "run complete\n");
        exit(0);
      },
      ::testing::ExitedWithCode(0), "run complete");
}

TEST_F(InitTest, FailingCodecSelfTestIsFatal) {
  EXPECT_EXIT(
      {
        PrepareChild();
        failStep = "DbRecSelfTest";
        KivaroInitialize("/app/");
        exit(0);
      },
      ::testing::ExitedWithCode(255), "KivaroInitialize: dbRec");
}

TEST_F(InitTest, NoFirstWindowIsFatal) {
  EXPECT_EXIT(
      {
        PrepareChild();
        failStep = "QiangNew";
        KivaroInitialize("/app/");
        exit(0);
      },
      ::testing::ExitedWithCode(255), "QN");
}

TEST_F(InitTest, ClockBeforeTheFirstYearWarns) {
  EXPECT_EXIT(
      {
        PrepareChild();
        HeadlessSetWallClock(1262304000 + 86400 * 200);  // mid-2010, UTC
        KivaroInitialize("/app/");
        size_t before = HeadlessMessages().size();
        while (ShowPendingError()) {
        }
        for (size_t i = before; i < HeadlessMessages().size(); ++i)
          fprintf(stderr, "%s|%s\n", HeadlessMessages()[i].line1.c_str(), HeadlessMessages()[i].line2.c_str());
        KivaroTerminate();
        exit(0);
      },
      ::testing::ExitedWithCode(0),
      "Warning: this computer says the year is 2010!\\|Suggestion: set the correct date and time.");
}

// Shows the waiting reports; how many of those shown since the last call
// name the Big5 table's file.
int TableReports() {
  static size_t seen = 0;
  int n = 0;
  while (ShowPendingError()) {
  }
  for (size_t i = seen; i < HeadlessMessages().size(); seen = ++i) {
    if (HeadlessMessages()[i].line2 == "b5puni.kivarobin") n++;
  }
  return n;
}

// The code tables (missing from this library) are reported during the
// start-up, or, when the shell leaves them to its first frame, only once
// that frame is drawn, and once.
TEST_F(InitTest, MissingCodeTablesAreReportedAtStartOrAfterTheFirstFrame) {
  for (bool afterFirstFrame : {false, true}) {
    SCOPED_TRACE(afterFirstFrame ? "after the first frame" : "at start");
    EXPECT_EXIT(
        {
          PrepareChild();
          // Reports made before the tables' step are shown first: one
          // waiting report holds back the next.
          InitSetStepObserver([](const char *step) {
            if (strcmp(step, "LoadBig5GbkTables") == 0) TableReports();
            return 1;
          });
          if (afterFirstFrame) InitTablesAfterFirstFrame();
          KivaroInitialize("/app/");
          int atStart = TableReports();
          KivaroFirstFrameDrawn();
          int atFrame = TableReports();
          KivaroFirstFrameDrawn();
          int again = TableReports();
          fprintf(stderr, "reports %d %d %d\n", atStart, atFrame, again);
          KivaroTerminate();
          exit(0);
        },
        ::testing::ExitedWithCode(0), afterFirstFrame ? "reports 0 1 0" : "reports 1 0 0");
  }
}

TEST_F(InitTest, PreferencesReadAtStartAndWrittenAtQuit) {
  fs::create_directories(dir_ / "config");
  FILE *f = fopen((dir_ / "config" / OPT_PREFERENCES_FILE).c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("optQuiet=1\noptTabWidth=6\n", f);
  fclose(f);
  EXPECT_EXIT(
      {
        PrepareChild();
        KivaroInitialize("/app/");
        if (OptQuiet(OPT_QUERY) != 1 || OptTabWidth() != 6) exit(1);
        OptSetTabWidth(12);
        KivaroTerminate();
        FILE *in = fopen((dir_ / "config" / OPT_PREFERENCES_FILE).c_str(), "r");
        char line[200];
        while (in && fgets(line, sizeof line, in))
          if (strcmp(line, "optTabWidth=12\n") == 0) fprintf(stderr, "saved\n");
        exit(0);
      },
      ::testing::ExitedWithCode(0), "saved");
}

TEST_F(InitTest, ChildrenLeaveNoFolderBehind) {
  EXPECT_EXIT(exit(0), ::testing::ExitedWithCode(0), "");
  const std::string suffix = std::string("_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (const auto &e : fs::directory_iterator(::testing::TempDir())) {
    std::string name = e.path().filename().string();
    if (name.rfind("init_", 0) == 0 && name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      EXPECT_EQ(e.path(), dir_) << "left behind";
    }
  }
}

}  // namespace

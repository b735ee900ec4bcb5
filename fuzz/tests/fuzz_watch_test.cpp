// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/fuzz_watch.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

class OpenWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("kv_openwatch_" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    std::ofstream(folder_ / "secret.kivaro") << "secret\n";
    std::ofstream(folder_ / "other.bmp") << "BM";
  }
  void TearDown() override { fs::remove_all(folder_); }
  static void Read(const fs::path &path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
  }
  fs::path folder_;
};

// Another process walking the folder and reading its files (as a find or an
// indexer over /tmp does) is no open of this process's; this process's own
// opens, from any of its threads, are.
TEST_F(OpenWatchTest, OnlyThisProcesssOpensCount) {
  OpenWatch watch;
  ASSERT_TRUE(watch.Start(folder_.string()));
  if (!watch.OwnOnly()) GTEST_SKIP() << "fanotify is not available: the watch sees every process";
  EXPECT_EQ(watch.Opened(), "");

  // Another program (a child that executes one) walks the folder and reads every file.
  fflush(nullptr);
  pid_t other = fork();
  if (other == 0) {
    execlp("sh", "sh", "-c", ("find " + folder_.string() + " -type f -exec cat {} + >/dev/null").c_str(),
           (char *)nullptr);
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(other, &status, 0), other);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(watch.Opened(), "") << "another process's opens counted";

  Read(folder_ / "secret.kivaro");
  EXPECT_EQ(watch.Opened(), "secret.kivaro");
  EXPECT_EQ(watch.Opened(), "");
  std::thread reader([&] { Read(folder_ / "other.bmp"); });
  reader.join();
  EXPECT_EQ(watch.Opened(), "other.bmp");
}

}  // namespace

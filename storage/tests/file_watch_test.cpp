// SPDX-License-Identifier: GPL-3.0-or-later
// Folder watches: what each kind of change made by another writer (plain
// POSIX calls) reports, the second after which a mark tells nothing certain,
// and the stamp check falling back to a stat.
#include "storage/file_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

class FileWatch : public ::testing::Test {
 public:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("filewatch_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "in");
    Write("a", "first");
    Write("b", "other");
  }
  void TearDown() override {
    FileWatchEnableForTest(true);
    fs::remove_all(dir_);
  }
  std::string Path(const char *name) { return (dir_ / "in" / name).string(); }
  void Write(const char *name, const char *text, int flags = O_CREAT | O_TRUNC) {
    int fd = open(Path(name).c_str(), O_WRONLY | flags, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text, strlen(text)), (ssize_t)strlen(text));
    close(fd);
  }
  fs::path dir_;
};

TEST_F(FileWatch, EachChangeIsReportedForTheNamesItTouches) {
  struct Case {
    const char *what;
    std::function<void(FileWatch *)> change;
    FileWatchNews news;
  } cases[] = {
      {"nothing", [](FileWatch *) {}, FILE_WATCH_QUIET},
      {"another file written", [](FileWatch *t) { t->Write("b", "changed"); }, FILE_WATCH_ELSEWHERE},
      {"another file made", [](FileWatch *t) { t->Write("c", "new"); }, FILE_WATCH_ELSEWHERE},
      {"written in place", [](FileWatch *t) { t->Write("a", "!", O_APPEND); }, FILE_WATCH_TOUCHED},
      {"rewritten as it was", [](FileWatch *t) { t->Write("a", "first"); }, FILE_WATCH_TOUCHED},
      {"mode changed", [](FileWatch *t) { chmod(t->Path("a").c_str(), 0600); }, FILE_WATCH_TOUCHED},
      {"renamed over",
       [](FileWatch *t) {
         t->Write("new", "second");
         rename(t->Path("new").c_str(), t->Path("a").c_str());
       },
       FILE_WATCH_TOUCHED},
      {"renamed away", [](FileWatch *t) { rename(t->Path("a").c_str(), t->Path("gone").c_str()); },
       FILE_WATCH_TOUCHED},
      {"removed", [](FileWatch *t) { unlink(t->Path("a").c_str()); }, FILE_WATCH_TOUCHED},
      {"folder renamed", [](FileWatch *t) { fs::rename(t->dir_ / "in", t->dir_ / "out"); }, FILE_WATCH_TOUCHED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "in");
    Write("a", "first");
    Write("b", "other");
    FileWatchMark mark = FileWatchMarkNow(Path("a").c_str());
    ASSERT_GT(mark.folder, 0);
    c.change(this);
    EXPECT_EQ(FileWatchNewsSince(mark, Path("a").c_str()), c.news);
    // The other name of a pair is reported as well.
    EXPECT_EQ(FileWatchNewsSince(mark, Path("x").c_str(), Path("a").c_str()), c.news);
  }
}

// The watch is read only once the kernel has signalled an event: a change
// made by another thread or another process is seen as surely as one made
// by the checking thread, and checks in between stay quiet.
TEST_F(FileWatch, ChangesByOtherThreadsAndProcessesAreReported) {
  std::string a = Path("a");
  FileWatchMark mark = FileWatchMarkNow(a.c_str());
  for (int i = 0; i < 3; i++) EXPECT_EQ(FileWatchNewsSince(mark, a.c_str()), FILE_WATCH_QUIET);
  std::thread([this] { Write("b", "from a thread"); }).join();
  EXPECT_EQ(FileWatchNewsSince(mark, a.c_str()), FILE_WATCH_ELSEWHERE);
  mark = FileWatchMarkNow(a.c_str());
  EXPECT_EQ(FileWatchNewsSince(mark, a.c_str()), FILE_WATCH_QUIET);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = open(a.c_str(), O_WRONLY | O_APPEND);
    _exit(fd >= 0 && write(fd, "!", 1) == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(FileWatchNewsSince(mark, a.c_str()), FILE_WATCH_TOUCHED);
  mark = FileWatchMarkNow(a.c_str());
  EXPECT_EQ(FileWatchNewsSince(mark, a.c_str()), FILE_WATCH_QUIET);
}

TEST_F(FileWatch, OnlyAFreshMarkIsTrusted) {
  FileWatchMark mark = FileWatchMarkNow(Path("a").c_str());
  EXPECT_EQ(FileWatchNewsSince(mark, Path("a").c_str()), FILE_WATCH_QUIET);
  FileWatchMark old = mark;
  old.taken -= 1000000000;
  EXPECT_EQ(FileWatchNewsSince(old, Path("a").c_str()), FILE_WATCH_UNSURE);
  Write("a", "!", O_APPEND);
  EXPECT_EQ(FileWatchNewsSince(old, Path("a").c_str()), FILE_WATCH_TOUCHED);
  // A mark never taken, or of another folder, tells nothing.
  EXPECT_EQ(FileWatchNewsSince(FileWatchMark(), Path("a").c_str()), FILE_WATCH_TOUCHED);
  EXPECT_EQ(FileWatchNewsSince(mark, (dir_ / "a").string().c_str()), FILE_WATCH_TOUCHED);
  // A relative path may name another file once the working folder changes: never watched.
  EXPECT_EQ(FileWatchMarkNow("in/a").folder, 0);
}

// One description's look-ups see the files as they were when it began; the
// next one sees what changed meanwhile.
TEST_F(FileWatch, ABatchReadsTheWatchOnce) {
  std::string a = Path("a");
  FileWatchMark mark = FileWatchMarkNow(a.c_str());
  {
    FileWatchBatch outer;
    EXPECT_EQ(FileWatchNewsSince(mark, a.c_str()), FILE_WATCH_QUIET);
    Write("a", "!", O_APPEND);
    {
      FileWatchBatch inner;
      EXPECT_EQ(FileWatchNewsSince(mark, a.c_str()), FILE_WATCH_QUIET);
    }
    EXPECT_EQ(FileWatchNewsSince(mark, a.c_str()), FILE_WATCH_QUIET);
  }
  EXPECT_EQ(FileWatchNewsSince(mark, a.c_str()), FILE_WATCH_TOUCHED);
  FileWatchBatch next;
  EXPECT_EQ(FileWatchNewsSince(mark, a.c_str()), FILE_WATCH_TOUCHED);
}

TEST_F(FileWatch, StampIsReadAgainUnlessTheWatchIsQuiet) {
  for (bool watching : {true, false}) {
    SCOPED_TRACE(watching ? "watching" : "without the watch");
    FileWatchEnableForTest(watching);
    std::string a = Path("a");
    FileWatchMark mark = FileWatchMarkNow(a.c_str());
    EXPECT_EQ(mark.folder > 0, watching);
    FileStamp stamp;
    ASSERT_TRUE(FileStampOfPath(a.c_str(), &stamp));
    EXPECT_TRUE(FileWatchStillStamped(a.c_str(), stamp, &mark));
    Write("b", "changed");  // elsewhere: read again, still the same
    EXPECT_TRUE(FileWatchStillStamped(a.c_str(), stamp, &mark));
    EXPECT_TRUE(FileWatchStillStamped(a.c_str(), stamp, &mark));
    // Another writer puts a file of the same size in its place.
    Write("new", "FIRST");
    ASSERT_EQ(rename(Path("new").c_str(), a.c_str()), 0);
    EXPECT_FALSE(FileWatchStillStamped(a.c_str(), stamp, &mark));
    ASSERT_TRUE(FileStampOfPath(a.c_str(), &stamp));
    mark = FileWatchMarkNow(a.c_str());
    EXPECT_TRUE(FileWatchStillStamped(a.c_str(), stamp, &mark));
  }
}

}  // namespace

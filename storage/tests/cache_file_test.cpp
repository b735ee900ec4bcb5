// SPDX-License-Identifier: GPL-3.0-or-later
// Cache files whose names no current cache uses: which of the cache
// folder's files go, and which stay.
#include "storage/cache_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Points the cache at an empty folder of this process's own through XDG_CACHE_HOME, fills it with
// files of chosen names and ages, and checks what a clean-up call deletes. SetUp asks CacheFolder
// for the folder only after setting the variable, so Make writes where that answer leads. Make
// sets a file's times back through Age, so the test need not wait. TearDown restores the
// environment for later tests in the process.
class CacheFileOthers : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *cache = getenv("XDG_CACHE_HOME");
    // An unset variable and an empty one both leave saved_ empty; had_ tells TeardDown whether to
    // set it again or remove it.
    had_ = cache != nullptr;
    saved_ = cache ? cache : "";
    root_ = fs::path(::testing::TempDir()) / ("cache_others_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    setenv("XDG_CACHE_HOME", root_.c_str(), 1);
    char folder[4096];
    ASSERT_TRUE(CacheFolder(folder, sizeof folder));
    folder_ = folder;
  }
  void TearDown() override {
    if (had_) setenv("XDG_CACHE_HOME", saved_.c_str(), 1);
    else unsetenv("XDG_CACHE_HOME");
    fs::remove_all(root_);
  }
  // A file of the cache folder last written and read `ago` seconds ago
  // (`readAgo` for the reading, when given).
  std::string Make(const std::string &name, long ago, long readAgo = -1) {
    std::string path = (fs::path(folder_) / name).string();
    std::ofstream(path) << "cached";
    // Comes after the write, which would renew the times; the stream above is a temporary, closed
    // at the end of its statement.
    Age(path, ago, readAgo < 0 ? ago : readAgo);
    return path;
  }
  static void Age(const std::string &path, long writtenAgo, long readAgo) {
    time_t now = time(nullptr);
    // utimensat takes the reading time first and the writing time second, the reverse of Age's own
    // parameters.
    struct timespec times[2] = {{now - readAgo, 0}, {now - writtenAgo, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  std::string folder_;
  fs::path root_;
  bool had_ = false;
  std::string saved_;
};

TEST_F(CacheFileOthers, OnlyUnusedFilesOfTheKindThatNoCurrentCacheNamesGo) {
  const long old = CACHE_FILE_UNUSED_SECONDS + 60, recent = 60;
  char current[4096];
  ASSERT_TRUE(CacheFilePath("cidian", "/library/K4DB/cidian.kivarodb", "convertindex", current, sizeof current));
  // As old as the files that go, so its age cannot be what keeps it; the keep list must.
  Age(Make(fs::path(current).filename().string(), old), old, old);
  // Each row that stays misses on one point: a recent time, the kind, or the form of the name (no
  // digits, upper-case digits, a three-letter ending).
  const struct {
    const char *name;
    long writtenAgo, readAgo;
    bool gone;
  } cases[] = {
      {"cidian-0123456789abcdef.convertindex", old, old, true},           // an earlier program's name
      {"cidian-fedcba9876543210.convertindex", old, old, true},           // another library's
      {"cidian-0123456789abcdef.convertindex.Ab3xYz", old, old, true},     // a writer's leftover
      {"cidian-1111111111111111.convertindex", recent, recent, false},     // written a minute ago
      {"cidian-2222222222222222.convertindex", old, recent, false},        // read a minute ago
      {"cidian-0123456789abcdef.searchtext", old, old, false},             // another kind
      {"notes.convertindex", old, old, false},                             // no cache's name
      {"cidian-0123456789ABCDEF.convertindex", old, old, false},
      {"cidian-0123456789abcdef.convertindex.old", old, old, false},
  };
  for (const auto &c : cases) Make(c.name, c.writtenAgo, c.readAgo);
  fs::create_directories(fs::path(folder_) / "x-3333333333333333.convertindex");
  const char *keep[] = {current};
  // Three is the number of rows marked gone.
  EXPECT_EQ(CacheFileRemoveOthers("convertindex", keep, 1), 3);
  EXPECT_TRUE(fs::exists(current)) << "the current index stays, however old";
  for (const auto &c : cases) EXPECT_EQ(fs::exists(fs::path(folder_) / c.name), !c.gone) << c.name;
  EXPECT_TRUE(fs::is_directory(fs::path(folder_) / "x-3333333333333333.convertindex"));
  EXPECT_EQ(CacheFileRemoveOthers("convertindex", keep, 1), 0) << "nothing more the second time";
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodel/ch_b.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/ch_path.h"
#include "shell/headless/headless.h"

namespace fs = std::filesystem;

namespace {

class BlwckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrResetForTest();
    HeadlessReset();
    dir_ = fs::path(::testing::TempDir()) / ("blwck_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    HeadlessSetTempDir(dir_.string());
    ASSERT_EQ(BlwckCreate(), KV_OK);
  }
  void TearDown() override {
    BlwckTerminate();
    HeadlessReset();
    ErrResetForTest();
    fs::remove_all(dir_);
  }
  // Allocates n blocks from an empty free list; block i holds the byte i+1.
  void Allocate(int n) {
    for (int i = 0; i < n; i++) {
      int32_t num = -2;
      Blwck *b = BlwckNew(&num);
      ASSERT_NE(b, nullptr);
      b->text[0] = (unsigned char)(num + 1);
      b->used = 1;
      BlwckReleaseDirty(b);
    }
  }
  int32_t NewNumber() {
    int32_t num = -2;
    Blwck *b = BlwckNew(&num);
    EXPECT_NE(b, nullptr);
    if (!b) return -2;
    static const Blwck zero{-1, -1, 0, {}, {}};
    EXPECT_EQ(memcmp(b, &zero, sizeof zero), 0) << "block " << num << " not cleared";
    BlwckRelease(b);
    return num;
  }
  fs::path dir_;
};

TEST_F(BlwckTest, FileIsPrivateGrowsByBlocksAndIsGoneAfterTerminate) {
  const char *path = BlwckTempPath();
  ASSERT_NE(path, nullptr);
  std::string p = path;
  EXPECT_EQ(fs::path(p).parent_path(), dir_);
  struct stat st;
  ASSERT_EQ(lstat(p.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  int32_t n = -2;
  Blwck *b = BlwckNew(&n);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(n, 0);
  BlwckRelease(b);
  EXPECT_EQ(fs::file_size(p), 8192u);
  // The session (the auto-recovery file's name) is the block file's.
  std::string session = PathSession();
  ASSERT_FALSE(session.empty());
  EXPECT_NE(p.find(session), std::string::npos);

  BlwckTerminate();
  EXPECT_FALSE(fs::exists(p));
  EXPECT_EQ(BlwckTempPath(), nullptr);
  EXPECT_STREQ(PathSession(), "") << "the session outlived its block file";
}

TEST_F(BlwckTest, NeverTouchesFilesItDidNotMake) {
  BlwckTerminate();
  // Files and links another instance (or someone else) may have put there.
  { std::ofstream(dir_ / "kivaro00.tmp") << "another instance's text"; }
  { std::ofstream(dir_ / "victim") << "keep me"; }
  fs::create_symlink(dir_ / "victim", dir_ / "kivaro01.tmp");

  ASSERT_EQ(BlwckCreate(), KV_OK);
  std::string mine = BlwckTempPath();
  EXPECT_NE(fs::path(mine).filename(), "kivaro00.tmp");
  EXPECT_NE(fs::path(mine).filename(), "kivaro01.tmp");
  Allocate(3);

  // Someone replaces our file at its path: at quit that file stays.
  fs::rename(mine, dir_ / "moved");
  { std::ofstream(mine) << "not ours"; }
  BlwckTerminate();

  auto read = [](const fs::path &f) {
    std::ifstream in(f);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(dir_ / "kivaro00.tmp"), "another instance's text");
  EXPECT_EQ(read(dir_ / "victim"), "keep me");
  EXPECT_TRUE(fs::is_symlink(dir_ / "kivaro01.tmp"));
  EXPECT_EQ(read(mine), "not ours");
}

TEST_F(BlwckTest, BlockFilesOfEndedProcessesGoAtStartJudgedByProcessIdAndLock) {
  BlwckTerminate();
  // A process id that has ended, and a living process that holds some
  // files' locks and has one more open without its lock (as between making
  // and locking it).
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  waitpid(dead, nullptr, 0);
  int ready[2], hold[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(hold), 0);
  fflush(nullptr);
  pid_t live = fork();
  if (live == 0) {
    close(ready[0]);
    close(hold[1]);
    char name[64];
    std::vector<int> fds;
    // The parent sends the names: '+' locked, '=' open only.
    while (true) {
      char mode = 0;
      if (read(hold[0], &mode, 1) != 1 || mode == '.') break;
      unsigned char length = 0;
      if (read(hold[0], &length, 1) != 1 || read(hold[0], name, length) != length) _exit(2);
      name[length] = 0;
      int fd = open(name, O_RDWR);
      if (fd < 0 || (mode == '+' && flock(fd, LOCK_EX) != 0)) _exit(3);
      fds.push_back(fd);
    }
    if (write(ready[1], "r", 1) != 1) _exit(4);
    for (;;) pause();
  }
  close(ready[1]);
  close(hold[0]);
  struct Case {
    std::string name;
    char held;  // '+' locked by the living process, '=' open there, ' ' neither
    bool kept;
  };
  std::string d = std::to_string(dead), l = std::to_string(live);
  const Case cases[] = {
      {"kivaro." + d + "-aaaaaa", ' ', false},  // its process has ended
      {"kivaro." + d + "-bbbbbb", '+', false},  // ended, whoever holds the lock
      {"kivaro." + l + "-cccccc", '+', true},   // its process lives and holds the lock
      {"kivaro." + l + "-dddddd", '=', true},   // made, not yet locked
      {"kivaro." + l + "-eeeeee", ' ', false},  // the id lives on in another process
      {"kivaro.ffffff", '+', true},            // an older version's, locked
      {"kivaro.gggggg", ' ', false},           // and one left behind
  };
  for (const Case &c : cases) {
    std::ofstream(dir_ / c.name) << "blocks";
    fs::permissions(dir_ / c.name, fs::perms::owner_read | fs::perms::owner_write);
    if (c.held == ' ') continue;
    std::string path = (dir_ / c.name).string();
    char header[2] = {c.held, (char)path.size()};
    ASSERT_EQ(write(hold[1], header, 2), 2);
    ASSERT_EQ(write(hold[1], path.data(), path.size()), (ssize_t)path.size());
  }
  ASSERT_EQ(write(hold[1], ".", 1), 1);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);

  ASSERT_EQ(BlwckCreate(), KV_OK);
  EXPECT_EQ(fs::path(BlwckTempPath()).filename().string().rfind("kivaro." + std::to_string(getpid()) + "-", 0), 0u)
      << BlwckTempPath();
  for (const Case &c : cases) EXPECT_EQ(fs::exists(dir_ / c.name), c.kept) << c.name;
  // This process's session counts as alive, the living one's too; an ended one's not.
  std::string own = fs::path(BlwckTempPath()).filename().string().substr(7);
  EXPECT_EQ(BlwckSessionAlive(own.c_str()), 1);
  EXPECT_EQ(BlwckSessionAlive((l + "-cccccc").c_str()), 1);
  EXPECT_EQ(BlwckSessionAlive((d + "-bbbbbb").c_str()), 0);
  kill(live, SIGKILL);
  waitpid(live, nullptr, 0);
  close(ready[0]);
  close(hold[1]);
  EXPECT_EQ(BlwckSessionAlive((l + "-cccccc").c_str()), 0);
}

TEST_F(BlwckTest, StartFailuresAreStatusesAndFatalAtStartUp) {
  BlwckTerminate();
  HeadlessSetTempDir((dir_ / "missing").string());
  EXPECT_EQ(BlwckCreate(), KV_ERR_CREATE);
  EXPECT_EQ(BlwckTempPath(), nullptr);
  HeadlessSetTempDir("/" + std::string(600, 'x'));  // OsGetTempDir gives "" for it
  EXPECT_EQ(BlwckCreate(), KV_ERR_NAME);

  HeadlessSetTempDir((dir_ / "missing").string());
  EXPECT_EXIT(BlwckInitialize(), ::testing::ExitedWithCode(255), "BlwckInitialize error");
  EXPECT_TRUE(fs::is_empty(dir_));
}

// The block file goes to the cache folder, on a disk, and not to the
// runtime folder (a small RAM disk on most desktops); when the cache folder
// cannot be made, to $TMPDIR.  The room a text may take is that of the
// folder the file is in.
TEST_F(BlwckTest, TheFileIsInTheCacheFolderAndTheRoomIsThatFoldersRoom) {
  BlwckTerminate();
  const char *names[] = {"XDG_CACHE_HOME", "HOME", "TMPDIR", "XDG_RUNTIME_DIR"};
  std::vector<std::pair<std::string, std::string>> saved;
  for (const char *name : names)
    if (const char *value = getenv(name)) saved.emplace_back(name, value);
  for (const char *folder : {"home", "tmp", "runtime"}) fs::create_directories(dir_ / folder);
  std::ofstream(dir_ / "a-file") << "x";
  setenv("HOME", (dir_ / "home").c_str(), 1);
  setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
  HeadlessSetTempDir("");  // the program's own rule
  struct Case {
    fs::path cache, expected;
  } cases[] = {
      {dir_ / "cache", dir_ / "cache" / "kivaro"},
      {dir_ / "a-file" / "cache", dir_ / "tmp"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cache.string());
    setenv("XDG_CACHE_HOME", c.cache.c_str(), 1);
    ASSERT_EQ(BlwckCreate(), KV_OK);
    fs::path file = BlwckTempPath();
    EXPECT_EQ(file.parent_path(), c.expected);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    struct statvfs vfs {};
    ASSERT_EQ(statvfs(c.expected.c_str(), &vfs), 0);
    const uint64_t folderRoom =
        static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize / BLWCK_SIZE * BLWCK_TEXT_SIZE;
    const uint64_t room = BlwckRoomBytes();
    const uint64_t slack = 64u << 20;  // other programs write meanwhile
    EXPECT_LT(room > folderRoom ? room - folderRoom : folderRoom - room, slack)
        << "room " << room << ", the folder's " << folderRoom;
    BlwckTerminate();
    EXPECT_FALSE(fs::exists(file)) << "removed at the end";
    EXPECT_TRUE(fs::is_empty(dir_ / "runtime"));
  }
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "cache" / "kivaro").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const char *name : names) unsetenv(name);
  for (const auto &[name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
  HeadlessSetTempDir(dir_.string());
  ASSERT_EQ(BlwckCreate(), KV_OK);
}

// The page cache's frames are not cleared when made: cut from memory full
// of old bytes, every frame still starts unpinned and clean, and each block
// handed out is cleared, through more blocks than there are frames.
TEST_F(BlwckTest, FramesMadeFromUsedMemoryHandOutClearedBlocks) {
  BlwckTerminate();
  std::vector<void *> used;
  for (int i = 0; i < 2 * BUFPOOL_MIN_FRAMES + 2 * BUFPOOL_MORE_FRAMES; i++) {
    used.push_back(malloc(BLWCK_SIZE + 256));
    memset(used.back(), 0xAB, BLWCK_SIZE + 256);
  }
  for (void *p : used) free(p);
  ASSERT_EQ(BlwckCreate(), KV_OK);
  for (int i = 0; i < BUFPOOL_MIN_FRAMES + BUFPOOL_MORE_FRAMES + 8; i++) ASSERT_GE(NewNumber(), 0);
}

TEST_F(BlwckTest, FreedBlocksComeBackMostRecentFirst) {
  Allocate(10);
  char info[100];
  BlwckInfoText(info, sizeof info);
  EXPECT_STREQ(info, "10 blocks of size 8192; 64 buffers");

  Blwck *b5 = BlwckGet(5);
  ASSERT_NE(b5, nullptr);
  ASSERT_EQ(BlwckFree(b5, 5), KV_OK);
  Blwck *b9 = BlwckGet(9);
  ASSERT_NE(b9, nullptr);
  ASSERT_EQ(BlwckFree(b9, 9), KV_OK);

  EXPECT_EQ(NewNumber(), 9);
  EXPECT_EQ(NewNumber(), 5);
  EXPECT_EQ(NewNumber(), 10);  // free list empty: the file grows
  EXPECT_EQ(fs::file_size(BlwckTempPath()), 11u * 8192u);
}

TEST_F(BlwckTest, ChainIsFreedInOneStepPinningOnlyItsLastBlock) {
  Allocate(10);
  const int32_t chain[] = {3, 7, 4};
  for (int i = 0; i < 3; i++) {
    Blwck *b = BlwckGet(chain[i]);
    ASSERT_NE(b, nullptr);
    b->prev = i > 0 ? chain[i - 1] : BLWKNUM_NONE;
    b->next = i < 2 ? chain[i + 1] : BLWKNUM_NONE;
    BlwckReleaseDirty(b);
  }
  BlwckFailGetsAfterForTest(1);  // one pin only: block 4's
  EXPECT_EQ(BlwckFreeChain(3, 4), KV_OK);
  BlwckFailGetsAfterForTest(-1);
  EXPECT_EQ(NewNumber(), 3);
  EXPECT_EQ(NewNumber(), 7);
  EXPECT_EQ(NewNumber(), 4);
  EXPECT_EQ(NewNumber(), 10);
  EXPECT_TRUE(HeadlessShowPendingReports().empty());
}

TEST_F(BlwckTest, AllFramesPinnedMakesTheNextGetFail) {
  Allocate(65);
  std::vector<Blwck *> pinned;
  for (int32_t i = 0; i < 64; i++) {
    pinned.push_back(BlwckGet(i));
    ASSERT_NE(pinned.back(), nullptr);
  }
  EXPECT_EQ(BlwckGet(64), nullptr);
  EXPECT_EQ(BufpoolStatus(), KV_ERR_NO_BUFFERS);
  int32_t n;
  EXPECT_EQ(BlwckNew(&n), nullptr);
  for (Blwck *b : pinned) BlwckRelease(b);

  // One report (the second failure was dropped while it was pending), then
  // the advice to quit that follows every block-pool report.
  std::vector<std::string> shown = HeadlessShowPendingReports();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0],
            "Bufpool error (all buffers are in use) at 241.|You should report this error and quit!");

  Blwck *b = BlwckGet(64);  // frames free again
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->text[0], 65);
  BlwckRelease(b);
}

TEST_F(BlwckTest, EvictedDirtyPagesAreWrittenBackAndReadAgain) {
  const int kBlocks = 200;  // three times the frames
  Allocate(kBlocks);
  for (int32_t i = 0; i < kBlocks; i++) {
    Blwck *b = BlwckGet(i);
    ASSERT_NE(b, nullptr);
    b->used = BLWCK_TEXT_SIZE;
    for (size_t k = 0; k < BLWCK_TEXT_SIZE; k++) b->text[k] = (unsigned char)(i * 7 + k);
    BlwckReleaseDirty(b);
  }
  // Block 0 left the cache long ago: the file holds its new bytes.
  std::ifstream in(BlwckTempPath(), std::ios::binary);
  in.seekg(16);
  char first[4];
  in.read(first, 4);
  EXPECT_EQ(std::string(first, 4), std::string("\x00\x01\x02\x03", 4));

  for (int32_t i = kBlocks - 1; i >= 0; i--) {
    Blwck *b = BlwckGet(i);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->used, BLWCK_TEXT_SIZE);
    for (size_t k = 0; k < BLWCK_TEXT_SIZE; k += 509)
      ASSERT_EQ(b->text[k], (unsigned char)(i * 7 + k)) << "block " << i;
    BlwckHeader h;
    ASSERT_EQ(BlwckPeekHeader(i, &h), KV_OK);
    EXPECT_EQ(h.used, BLWCK_TEXT_SIZE);
    BlwckRelease(b);
  }
}

TEST_F(BlwckTest, RefusedFreesAreReportedAndReleaseTheBlock) {
  Allocate(2);
  struct Case {
    bool block;
    int32_t number;
    const char *report;
  } cases[] = {
      {false, 1, "Error:|BlwckFree b NULL"},
      {true, BLWKNUM_NONE, "Error:|BlwckFree BLWKNUM_NONE"},
      {true, 2, "Error:|BlwckFree n >= highBlock"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.report);
    Blwck *b = c.block ? BlwckGet(0) : nullptr;
    EXPECT_EQ(BlwckFree(b, c.number), KV_NOT_OK);
    EXPECT_EQ(HeadlessShowPendingReports(), std::vector<std::string>{c.report});
  }
  EXPECT_EQ(BlwckFreeChain(BLWKNUM_NONE, 1), KV_NOT_OK);
  EXPECT_EQ(HeadlessShowPendingReports(), std::vector<std::string>{"Error:|BlwckFreeChain BLWKNUM_NONE"});
  EXPECT_EQ(BlwckGet(BLWKNUM_NONE), nullptr);
  EXPECT_EQ(BlwckGet(2), nullptr);  // not a block of the file
  EXPECT_EQ(HeadlessShowPendingReports().size(), 2u);  // one block-pool report and its advice

  // Nothing stayed pinned: all 64 frames can be pinned at once.
  Allocate(62);
  std::vector<Blwck *> pinned;
  for (int32_t i = 0; i < 64; i++) pinned.push_back(BlwckGet(i));
  for (Blwck *b : pinned) {
    EXPECT_NE(b, nullptr);
    BlwckRelease(b);
  }
  EXPECT_EQ(NewNumber(), 64);  // and the refused frees did not touch the free list
}

TEST_F(BlwckTest, DamagedFreeListGivesNoBlockAndNoReport) {
  Allocate(3);
  Blwck *b = BlwckGet(1);
  ASSERT_EQ(BlwckFree(b, 1), KV_OK);
  b = BlwckGet(1);  // scribble over the free block's link
  b->next = 999;
  BlwckReleaseDirty(b);
  int32_t n;
  EXPECT_EQ(BlwckNew(&n), nullptr);
  EXPECT_EQ(n, BLWKNUM_NONE);
  EXPECT_TRUE(HeadlessShowPendingReports().empty());
}

TEST_F(BlwckTest, FileThatCannotGrowIsReportedAndTheCounterStays) {
  Allocate(3);
  // Let the file grow no further, as on a full disk.
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct sigaction ignore = {}, oldAction;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &oldAction);
  struct rlimit lim = old;
  lim.rlim_cur = 3 * 8192;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
  int32_t n;
  Blwck *b = BlwckNew(&n);
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &oldAction, nullptr);

  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(BlwckCount(), 3);
  std::vector<std::string> shown = HeadlessShowPendingReports();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0], "Bufpool error (input/output error) at 300.|You should report this error and quit!");
  EXPECT_EQ(BlwckGet(3), nullptr);  // no stale cached copy of the page that failed
  EXPECT_EQ(NewNumber(), 3);
  EXPECT_EQ(fs::file_size(BlwckTempPath()), 4u * 8192u);
}

// On a file system that is full (a tmpfs of 64 kB mounted for the case: it
// needs root) the report names the cause, not an input/output error.
TEST_F(BlwckTest, AFullDiskIsNamedAsTheCause) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting the small file system needs root";
  BlwckTerminate();
  fs::path small = dir_ / "small";
  fs::create_directories(small);
  ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k"), 0) << strerror(errno);
  HeadlessSetTempDir(small.string() + "/");
  ASSERT_EQ(BlwckCreate(), KV_OK);
  int32_t n = 0;
  Blwck *b = nullptr;
  for (int i = 0; i < 64 && (b = BlwckNew(&n)) != nullptr; i++) BlwckReleaseDirty(b);
  EXPECT_EQ(b, nullptr) << "64 kB held 64 blocks";
  std::vector<std::string> shown = HeadlessShowPendingReports();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0].rfind("Bufpool error (no room left on the disk of the block file) at ", 0), 0u) << shown[0];
  BlwckTerminate();
  umount2(small.c_str(), MNT_DETACH);
  HeadlessSetTempDir(dir_.string());
  ASSERT_EQ(BlwckCreate(), KV_OK);
}

// A growth short of room asks what may give way for the rest, then
// refuses with one warning; a growth under a megabyte is not looked at.
TEST_F(BlwckTest, RoomToGrowAsksTheCachesThenRefusesOnce) {
  static uint64_t asked = 0;
  BlwckSetRoomMaker([](uint64_t wanted) { asked += wanted; });
  BlwckSetRoomForTest(10u << 20);
  EXPECT_TRUE(BlwckRoomToGrow(6u << 20, "copy it"));
  EXPECT_EQ(asked, 0u);
  EXPECT_TRUE(BlwckRoomToGrow(900u << 10, "copy it"));
  EXPECT_FALSE(BlwckRoomToGrow(7u << 20, "copy it"));
  EXPECT_EQ(asked, 1u << 20);  // 7 MB and 4 to spare, against 10
  std::vector<std::string> shown = HeadlessShowPendingReports();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("Not enough room to copy it: it needs about 11 MB in " + dir_.string(), 0), 0u) << shown[0];
  EXPECT_NE(shown[0].find(", which has 10 MB free.|Nothing was changed."), std::string::npos) << shown[0];
  EXPECT_FALSE(BlwckRoomToGrow(7u << 20, nullptr));  // quietly
  EXPECT_TRUE(HeadlessShowPendingReports().empty());
  BlwckSetRoomMaker(nullptr);
  BlwckSetRoomForTest(-1);
}

TEST_F(BlwckTest, DoubleReleaseIsCaughtAndCannotUnderflowThePin) {
  Allocate(1);
  Blwck *b = BlwckGet(0);
  EXPECT_EQ(BlwckRelease(b), KV_OK);
  EXPECT_EQ(BlwckRelease(b), KV_NOT_OK);
  std::vector<std::string> shown = HeadlessShowPendingReports();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("Invalid structure error ", 0), 0u) << shown[0];
}

}  // namespace

// Journals of unfinished saves that earlier versions left in the home
// folder go at start-up with the temporary files they list; anything else
// there of a like name stays.
TEST_F(BlwckTest, OldJournalsInTheHomeFolderOfEndedSessionsAreRemoved) {
  fs::path home = dir_ / "home", elsewhere = dir_ / "elsewhere";
  fs::create_directories(home);
  fs::create_directories(elsewhere);
  std::optional<std::string> oldHome = getenv("HOME") ? std::optional<std::string>(getenv("HOME")) : std::nullopt;
  const char *recovery = getenv("KIVARO_AUTORECOVERY");
  std::string oldRecovery = recovery ? recovery : "";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
  unsetenv("KIVARO_AUTORECOVERY");
  PathResetForTest();
  auto write = [](const fs::path &p, const std::string &text) { std::ofstream(p) << text; };
  // An ended process's journal (a process number no process has) and the
  // temporary file its save left.
  fs::path temp = elsewhere / "temp00ab.tmp";
  write(temp, "half a save");
  write(home / ".kivaro_saving.2147483000-AbCdEf", "pid 2147483000\n" + temp.string() + "\n");
  // A journal whose process runs (this one), with its temporary file.
  fs::path liveTemp = elsewhere / "temp00cd.tmp";
  write(liveTemp, "a save under way");
  std::string live = ".kivaro_saving." + std::to_string(getpid()) + "-XyZxYz";
  write(home / live, "pid " + std::to_string(getpid()) + "\n" + liveTemp.string() + "\n");
  // Like names that are not journals, a link and a folder.
  fs::path target = elsewhere / "precious";
  write(target, "keep");
  fs::create_symlink(target, home / ".kivaro_saving.2147483001-link");
  fs::create_directories(home / ".kivaro_saving.2147483002-dir");
  for (const char *name : {".kivaro_saving.", ".kivaro_saving", "notes.kivaro_saving.2147483003-a", ".kivaro_savings.x"})
    write(home / name, "pid 2147483003\n");

  BlwckTerminate();
  ASSERT_EQ(BlwckCreate(), KV_OK);
  EXPECT_FALSE(fs::exists(home / ".kivaro_saving.2147483000-AbCdEf"));
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_TRUE(fs::exists(home / live));
  EXPECT_TRUE(fs::exists(liveTemp));
  EXPECT_TRUE(fs::is_symlink(home / ".kivaro_saving.2147483001-link"));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_TRUE(fs::is_directory(home / ".kivaro_saving.2147483002-dir"));
  for (const char *name : {".kivaro_saving.", ".kivaro_saving", "notes.kivaro_saving.2147483003-a", ".kivaro_savings.x"})
    EXPECT_TRUE(fs::exists(home / name)) << name;

  if (oldHome) setenv("HOME", oldHome->c_str(), 1);
  else unsetenv("HOME");
  unsetenv("XDG_STATE_HOME");
  if (recovery) setenv("KIVARO_AUTORECOVERY", oldRecovery.c_str(), 1);
  PathResetForTest();
}


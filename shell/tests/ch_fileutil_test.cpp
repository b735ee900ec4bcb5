// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ch_fileutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/ch_path.h"
#include "core/tests/as_nobody.h"
#include "shell/headless/headless.h"

namespace fs = std::filesystem;

// Checks the file helpers against a real file system: tests create files, links and folders in a
// directory named by the process id, call the helpers with C paths and buffers, and read the
// outcome back through the standard library. Failures that warn are fetched with ShowPendingError
// and the headless message list, so SetUp resets both states. The directory is cleared before and
// after each test. TearDown first gives the owner full rights on it, because deleting its entries
// needs write permission.
class FileUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrResetForTest();
    HeadlessReset();
    dir_ = fs::path(::testing::TempDir()) / ("fileutil_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
    ErrResetForTest();
  }
  // The unnamed stream closes at the end of the statement, so the text is in the file before the
  // next call looks at it. An existing file is truncated.
  static void Write(const fs::path &p, const std::string &text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string Read(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
};

TEST_F(FileUtilTest, ProbesFilesAndFolders) {
  Write(dir_ / "f.txt", "12345");
  std::string folder = dir_.string();
  EXPECT_EQ(KVIsDirectory((folder + "/").c_str()), 1);
  EXPECT_EQ(KVIsDirectory(folder.c_str()), 1);
  EXPECT_EQ(KVIsDirectory((dir_ / "f.txt").c_str()), 0);
  EXPECT_EQ(KVIsDirectory(""), 0);
  EXPECT_EQ(KVIsDirectory("/"), 1);
  EXPECT_EQ(KVIsFile((dir_ / "f.txt").c_str()), 1);
  EXPECT_EQ(KVIsFile(folder.c_str()), 0);
  EXPECT_EQ(KVFileSize((dir_ / "f.txt").c_str()), 5);
  // A missing file also answers 0, so a size of 0 does not prove that the file exists.
  EXPECT_EQ(KVFileSize((dir_ / "missing").c_str()), 0);

  FILE *f = fopen((dir_ / "f.txt").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Starting at offset 2 shows that the whole file is measured: the answer is 5, not the 3 bytes
  // that remain.
  fseek(f, 2, SEEK_SET);
  EXPECT_EQ(KVFileLength(f), 5);
  EXPECT_EQ(ftell(f), 2);  // position kept
  fclose(f);

  EXPECT_EQ(KVMakeDir((dir_ / "sub").c_str()), KV_OK);
  // Creating a folder that already exists counts as a failure, so the call cannot simply be
  // repeated.
  EXPECT_EQ(KVMakeDir((dir_ / "sub").c_str()), KV_NOT_OK);
}

TEST_F(FileUtilTest, UserNameFitsOrFailsWithWarning) {
  char name[256];
  ASSERT_EQ(KVUserName(name, sizeof name), KV_OK);
  EXPECT_GT(strlen(name), 0u);
  // Two bytes hold one character and the terminator. The test relies on the user's name having at
  // least two characters.
  char tiny[2];
  EXPECT_EQ(KVUserName(tiny, sizeof tiny), KV_NOT_OK);
  EXPECT_EQ(ShowPendingError(), 1);
}

TEST_F(FileUtilTest, CanonicalPathResolvesOrLeavesAlone) {
  Write(dir_ / "real.txt", "x");
  fs::create_symlink(dir_ / "real.txt", dir_ / "link.txt");
  // The expected path is itself canonical, because the temporary directory may be reached through
  // a symbolic link.
  std::string expected = fs::canonical(dir_ / "real.txt").string();

  char path[KV_PATH_MAX];
  snprintf(path, sizeof path, "%s/./link.txt", dir_.c_str());
  KVCanonicalPath(path, sizeof path);
  EXPECT_EQ(expected, path);

  snprintf(path, sizeof path, "%s/missing.txt", dir_.c_str());
  std::string before = path;
  KVCanonicalPath(path, sizeof path);
  EXPECT_EQ(before, path);

  // Too long for the buffer: left alone.
  snprintf(path, sizeof path, "%s/link.txt", dir_.c_str());
  before = path;
  // The size passed is one byte short: the resolved path needs expected.size() bytes plus its
  // terminator. The array is larger, so only the stated size can make the call give up.
  KVCanonicalPath(path, expected.size());
  EXPECT_EQ(before, path);
}

TEST_F(FileUtilTest, ConfinedPathsStayInTheirFolder) {
  fs::create_directories(dir_ / "doc" / "sub");
  Write(dir_ / "doc" / "a.kivaro", "a");
  Write(dir_ / "doc" / "sub" / "b.kivaro", "b");
  Write(dir_ / "secret.kivaro", "s");
  fs::create_symlink(dir_ / "secret.kivaro", dir_ / "doc" / "door.kivaro");
  fs::create_symlink(dir_ / "doc" / "a.kivaro", dir_ / "doc" / "alias.kivaro");
  // This link points to the parent of doc, so "up/secret.kivaro" leaves the folder without any
  // ".." in its spelling. Only resolving the links can reveal that.
  fs::create_symlink(dir_, dir_ / "doc" / "up");
  const std::string doc = fs::canonical(dir_ / "doc").string();
  const std::string folder = (dir_ / "doc").string() + "/";
  struct Case {
    std::string name;
    KVStatus expected;
    std::string resolved;  // for KV_OK
  } cases[] = {
      {"a.kivaro", KV_OK, doc + "/a.kivaro"},
      {"sub/b.kivaro", KV_OK, doc + "/sub/b.kivaro"},
      {"./sub//b.kivaro", KV_OK, doc + "/sub/b.kivaro"},
      {"alias.kivaro", KV_OK, doc + "/a.kivaro"},  // a link that stays inside
      {doc + "/a.kivaro", KV_OK, doc + "/a.kivaro"},
      {"missing.kivaro", KV_ERR_FNF, ""},
      {"../secret.kivaro", KV_NOT_OK, ""},
      {"sub/../a.kivaro", KV_NOT_OK, ""},  // ".." is refused even when it comes back
      {"../../../../../../etc/passwd", KV_NOT_OK, ""},
      {"/etc/passwd", KV_NOT_OK, ""},
      {"/nonexistent/x", KV_NOT_OK, ""},
      {"door.kivaro", KV_NOT_OK, ""},  // a symbolic link that leads out
      {"up/secret.kivaro", KV_NOT_OK, ""},
      {"sub", KV_OK, doc + "/sub"},
  };
  // Absolute names are accepted when they lie in the folder. A missing name inside it gives
  // KV_ERR_FNF, but one outside gives KV_NOT_OK whether it exists or not: "/nonexistent/x" and
  // "/etc/passwd" answer alike.
  for (const Case &c : cases) {
    char resolved[KV_PATH_MAX];
    EXPECT_EQ(KVConfinePath(folder.c_str(), c.name.c_str(), resolved, sizeof resolved), c.expected) << c.name;
    // The buffer is compared on success only; the test promises nothing about its content after a
    // refusal.
    if (c.expected == KV_OK) {
      EXPECT_EQ(resolved, c.resolved) << c.name;
    }
    // The folder given without its final slash answers alike.
    EXPECT_EQ(KVConfinePath((dir_ / "doc").c_str(), c.name.c_str(), resolved, sizeof resolved), c.expected)
        << c.name;
  }
  char small[8];
  // "/a.kivaro" alone has 9 characters, and the buffer holds 7 plus the terminator.
  EXPECT_EQ(KVConfinePath(folder.c_str(), "a.kivaro", small, sizeof small), KV_NOT_OK);  // does not fit
  EXPECT_EQ(KVConfinePath(folder.c_str(), "", small, sizeof small), KV_ERR_PARAM);
}

TEST_F(FileUtilTest, ThreeSavesKeepFirstBackupAndReplaceSecond) {
  fs::path file = dir_ / "doc.kivaro";
  char backup[KV_PATH_MAX];
  for (int version = 1; version <= 3; ++version) {
    // RenameBackup moves the file away, so each round must write it again.
    Write(file, "version " + std::to_string(version));
    ASSERT_EQ(RenameBackup(file.c_str(), backup), KV_OK) << version;
    EXPECT_FALSE(fs::exists(file));
    // Round 1 fills Backup1, round 2 goes to Backup2, and round 3 replaces the copy there. The
    // oldest and the newest version remain, and version 2 is gone.
    fs::path expected = dir_ / (version == 1 ? "Backup1" : "Backup2") / "doc.kivaro";
    EXPECT_EQ(fs::path(backup), expected) << version;
  }
  EXPECT_EQ(Read(dir_ / "Backup1" / "doc.kivaro"), "version 1");
  EXPECT_EQ(Read(dir_ / "Backup2" / "doc.kivaro"), "version 3");
}

TEST_F(FileUtilTest, BackupFailuresWarn) {
  char backup[KV_PATH_MAX];
  // Call this after each failure: it delivers the waiting warning and joins both message lines, so
  // a search finds the text in either. The check for an empty list is needed because back() on an
  // empty vector is undefined.
  auto lastWarning = [] {
    EXPECT_EQ(ShowPendingError(), 1);
    return HeadlessMessages().empty() ? std::string()
                                      : HeadlessMessages().back().line1 + HeadlessMessages().back().line2;
  };
  // Nothing to move.
  EXPECT_EQ(RenameBackup((dir_ / "missing").c_str(), backup), KV_NOT_OK);
  EXPECT_NE(lastWarning().find("KVRenameFile failure in RenameBackup"), std::string::npos);
  // A file where the backup folder should be.
  fs::create_directories(dir_ / "sub");
  // A plain file that holds the folder's name makes the folder impossible to create. The document
  // must then still be in its old place, which the last check of this part confirms.
  Write(dir_ / "sub" / "Backup1", "in the way");
  Write(dir_ / "sub" / "doc", "x");
  EXPECT_EQ(RenameBackup((dir_ / "sub" / "doc").c_str(), backup), KV_NOT_OK);
  EXPECT_NE(lastWarning().find("KVMakeDir failure"), std::string::npos);
  EXPECT_EQ(Read(dir_ / "sub" / "doc"), "x");
  // Too long a path.
  std::string longPath(KV_PATH_MAX - 4, 'a');
  // The path fits in KV_PATH_MAX by itself, but the backup folder's name no longer does:
  // "Backup1/" alone adds 8 characters where 4 bytes are left.
  EXPECT_EQ(MakeBackupFileName(longPath.c_str(), backup), KV_NOT_OK);
  EXPECT_NE(lastWarning().find("strlen failure"), std::string::npos);
}

TEST_F(FileUtilTest, TempFileIsCreatedExclusivelyBesideTarget) {
  fs::path target = dir_ / "doc.kivaro";
  Write(target, "old");
  // Many files in quick succession: the clock repeats, so names collide and
  // every collision must pick another name, never reopen a file.
  std::set<std::string> names;
  for (int i = 0; i < 40; ++i) {
    char temp[KV_PATH_MAX];
    FILE *f = KVOpenTempFile(target.c_str(), temp);
    ASSERT_NE(f, nullptr) << i;
    fprintf(f, "file %d", i);
    fclose(f);
    fs::path p(temp);
    EXPECT_EQ(p.parent_path(), dir_);
    std::string name = p.filename().string();
    // "temp", four varying characters and ".tmp" make 12, which is why the suffix is looked for at
    // position 8.
    EXPECT_EQ(name.size(), 12u);
    EXPECT_EQ(name.rfind("temp", 0), 0u);
    EXPECT_EQ(name.substr(8), ".tmp");
    EXPECT_TRUE(names.insert(temp).second) << temp;
  }
  // Every file still holds what was written into it.
  std::set<std::string> contents;
  // The set merges equal texts, so 40 distinct contents prove that no file was opened twice and
  // overwritten.
  for (const std::string &name : names) contents.insert(Read(name));
  EXPECT_EQ(contents.size(), 40u);
  EXPECT_EQ(Read(target), "old");
}

TEST_F(FileUtilTest, TempFileFailsCleanly) {
  char temp[KV_PATH_MAX];
  EXPECT_EQ(KVOpenTempFile((dir_ / "no-such-folder" / "doc").c_str(), temp), nullptr);
  EXPECT_STREQ(temp, "");
  std::string tooLong(KV_PATH_MAX, 'a');
  EXPECT_EQ(KVOpenTempFile(tooLong.c_str(), temp), nullptr);
}

TEST_F(FileUtilTest, FolderWritableProbeLeavesUserFilesAlone) {
  if (RanAsNobody()) return;  // root writes anywhere
  Write(dir_ / "DeleteMe.TMP", "user data");
  EXPECT_EQ(KVFolderNotWritable(dir_.c_str()), 0);
  EXPECT_EQ(KVFolderNotWritable((dir_.string() + "/").c_str()), 0);
  EXPECT_EQ(Read(dir_ / "DeleteMe.TMP"), "user data");
  // One entry means that the probe left no file of its own in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  EXPECT_EQ(KVFolderNotWritable(nullptr), 1);
  EXPECT_EQ(KVFolderNotWritable(""), 1);
  EXPECT_EQ(KVFolderNotWritable((dir_ / "missing").c_str()), 1);
  fs::create_directories(dir_ / "ro");
  fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(KVFolderNotWritable((dir_ / "ro").c_str()), 1);
  // TearDown restores the rights of dir_ only, so the subfolder gets its own back here.
  fs::permissions(dir_ / "ro", fs::perms::owner_all);
}

TEST_F(FileUtilTest, ByteOrderWritersAndReaders) {
  fs::path p = dir_ / "bytes";
  FILE *f = fopen(p.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(KVWriteU32BE(f, 0x01020304), KV_OK);
  EXPECT_EQ(KVWriteU32LE(f, 0x01020304), KV_OK);
  EXPECT_EQ(KVWriteU16BE(f, 0xA1B2), KV_OK);
  fclose(f);
  EXPECT_EQ(Read(p), std::string("\x01\x02\x03\x04\x04\x03\x02\x01\xA1\xB2", 10));

  f = fopen(p.c_str(), "rb");
  uint32_t v32 = 0;
  uint16_t v16 = 0;
  EXPECT_EQ(KVReadU32BE(f, &v32), KV_OK);
  EXPECT_EQ(v32, 0x01020304u);
  EXPECT_EQ(KVReadU32LE(f, &v32), KV_OK);
  EXPECT_EQ(v32, 0x01020304u);
  // The last two bytes were written high byte first as A1 B2; read low byte first they give
  // 0xB2A1.
  EXPECT_EQ(KVReadU16LE(f, &v16), KV_OK);
  EXPECT_EQ(v16, 0xB2A1u);
  // The 7 is a marker: a failed read must leave the caller's variable as it was.
  v16 = 7;
  EXPECT_EQ(KVReadU16BE(f, &v16), KV_ERR_READ);  // at the end
  EXPECT_EQ(v16, 7u);
  fclose(f);

  f = fopen(p.c_str(), "rb");
  ASSERT_EQ(fseek(f, 8, SEEK_SET), 0);
  EXPECT_EQ(KVReadU32BE(f, &v32), KV_ERR_READ);  // only two bytes left
  fclose(f);

  f = fopen(p.c_str(), "rb");  // read-only: writes fail
  // The stream cannot be written to, and the call's own status must say so, not just a later
  // fclose.
  EXPECT_EQ(KVWriteU32BE(f, 1), KV_ERR_WRITE);
  fclose(f);
}


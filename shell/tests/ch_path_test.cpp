// SPDX-License-Identifier: GPL-3.0-or-later
// Data paths: the library search, the folder kinds, the auto-recovery path,
// the name tables, and the data-file openers.
#include "core/ch_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "shell/headless/headless.h"

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one scope (nullopt: unset).
class EnvVar {
 public:
  // The old value is copied into a string before setenv runs, because setenv or unsetenv may
  // invalidate the pointer that getenv returned.
  EnvVar(const char *name, std::optional<std::string> value) : name_(name) {
    if (const char *old = getenv(name)) old_ = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  // Nested objects for one variable unwind in reverse order, so an inner one puts back the outer
  // one's value and the outermost puts back what the process started with.
  ~EnvVar() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Held as a bare pointer, so the name must outlive the object; the tests pass string literals.
  const char *name_;
  // Left empty when the variable was not set at construction, which makes the destructor unset it
  // again instead of leaving it set to nothing.
  std::optional<std::string> old_;
};

// Gives each test a scratch library and a path module without state. InitializePath is left to the
// tests, since some of them check what happens before it or which call to it counts.
class PathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrResetForTest();
    HeadlessReset();
    PathResetForTest();
    // The process id and the test name keep concurrent runs and neighbouring tests apart. Ids get
    // reused, so whatever an earlier run left there is removed first.
    dir_ = fs::path(::testing::TempDir()) /
           ("path_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    library_ = dir_ / "KivaroTushuguan";
    // The search accepts a folder as the library only if it holds K4DB, so this must exist before
    // a test calls InitializePath.
    fs::create_directories(library_ / "K4DB");
    HeadlessSetTushuguan(library_.string());
  }
  void TearDown() override {
    PathResetForTest();
    HeadlessReset();
    ErrResetForTest();
    fs::remove_all(dir_);
  }
  // Folder paths are reported with a closing slash, which fs::path::string() does not add here.
  std::string Lib() const { return library_.string() + "/"; }
  fs::path dir_, library_;
};

TEST_F(PathTest, KindsNameTheLibraryFolders) {
  char buf[KV_PATH_MAX];
  // Every kind from 0 to 9 must fail while the paths are not initialized, except the log folder,
  // which depends on the environment alone.
  for (int kind = 0; kind <= 9; ++kind) {
    if (kind != PATH_ERROR_LOG) {
      EXPECT_EQ(GetKivaroPath(buf, sizeof buf, kind), KV_NOT_OK) << "before InitializePath, kind " << kind;
    }
  }

  // The program's own logs live in its state folder whether or not a
  // library was found: $XDG_STATE_HOME/kivaro/, else ~/.local/state/kivaro/.
  {
    EnvVar state("XDG_STATE_HOME", (dir_ / "state").string());
    ASSERT_EQ(GetKivaroPath(buf, sizeof buf, PATH_ERROR_LOG), KV_OK);
    EXPECT_EQ(std::string(buf), (dir_ / "state" / "kivaro").string() + "/");
    EXPECT_TRUE(fs::is_directory(dir_ / "state" / "kivaro"));
    // A relative XDG_STATE_HOME counts as unset, so the answer falls back to HOME. HOME is pointed
    // into the scratch folder too, because asking for this path creates the folder.
    EnvVar relative("XDG_STATE_HOME", "state");
    EnvVar home("HOME", (dir_ / "home").string());
    ASSERT_EQ(GetKivaroPath(buf, sizeof buf, PATH_ERROR_LOG), KV_OK);
    EXPECT_EQ(std::string(buf), (dir_ / "home" / ".local" / "state" / "kivaro").string() + "/");
  }

  InitializePath("/opt/kivaro/bin/");
  // Each tail is what the kind adds to the library root. Kinds 5 and 8 are not in the table;
  // PATH_APP is checked after the loop and gives back the very text handed to InitializePath.
  struct Case {
    int kind;
    std::string tail;
  } cases[] = {{0, ""},       {1, "K4DB/"},     {2, "Help/"},       {3, "Text/"},  {4, "Fonts/"},
               {6, "Pictures/"}, {7, "Flashcards/"}, {9, "Grades/"}};
  for (const Case &c : cases) {
    ASSERT_EQ(GetKivaroPath(buf, sizeof buf, c.kind), KV_OK);
    EXPECT_EQ(std::string(buf), Lib() + c.tail) << c.kind;
  }
  ASSERT_EQ(GetKivaroPath(buf, sizeof buf, PATH_APP), KV_OK);
  EXPECT_STREQ(buf, "/opt/kivaro/bin/");
  EXPECT_TRUE(HeadlessShowPendingReports().empty());

  // An unknown kind still succeeds and yields the library root, but it queues one report, so a
  // caller sees the mistake only there and not in the status.
  ASSERT_EQ(GetKivaroPath(buf, sizeof buf, 12), KV_OK);
  EXPECT_EQ(std::string(buf), Lib());
  std::vector<std::string> shown = HeadlessShowPendingReports();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("GetKivaroPath p=NULL"), std::string::npos);

  // Bounded by the caller's size.
  char small[8];
  // The library path is longer than seven characters, so it is cut to seven plus the NUL. The
  // status is still KV_OK: it does not tell the caller about the cut.
  ASSERT_EQ(GetKivaroPath(small, sizeof small, PATH_FONTS), KV_OK);
  EXPECT_EQ(strlen(small), sizeof small - 1);
  // A buffer that holds only the NUL: nothing is read before it (ASan; on
  // the heap, since the tests' own stack frames carry no red zones).
  for (int kind : {PATH_FONTS, PATH_LIBRARY}) {
    // Code that looks at the last character to decide on a closing slash would read one[-1] here.
    // The 'x' proves that the NUL was really written.
    char *one = static_cast<char *>(malloc(1));
    one[0] = 'x';
    GetKivaroPath(one, 1, kind);
    EXPECT_EQ(one[0], 0);
    free(one);
  }
}

TEST_F(PathTest, RunsOnceAndMissingLibraryIsNotFatal) {
  InitializePath("/first/");
  fs::path other = dir_ / "Other";
  fs::create_directories(other / "K4DB");
  // The second library is a valid one with its own K4DB, so only the run-once rule can explain why
  // both the application folder and the library stay those of the first call.
  HeadlessSetTushuguan(other.string());
  InitializePath("/second/");
  char buf[KV_PATH_MAX];
  GetKivaroPath(buf, sizeof buf, PATH_APP);
  EXPECT_STREQ(buf, "/first/");
  GetKivaroPath(buf, sizeof buf, PATH_LIBRARY);
  EXPECT_EQ(std::string(buf), Lib());

  // Without this reset the next InitializePath would be ignored like the second one above.
  PathResetForTest();
  HeadlessSetTushuguan((dir_ / "NoSuch").string());
  InitializePath("/app/");
  EXPECT_EQ(GetTushuguan(), nullptr);
  EXPECT_EQ(GetKivaroPath(buf, sizeof buf, PATH_DICT), KV_NOT_OK);
  EXPECT_EQ(GetKivaroPath(buf, sizeof buf, PATH_APP), KV_OK);  // the application folder is known
  std::vector<std::string> shown = HeadlessShowPendingReports();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("KivaroTushuguan"), std::string::npos);
}

TEST_F(PathTest, LibrarySearchOrderAndK4DBRule) {
  fs::path fromEnv = dir_ / "env", fromXdg = dir_ / "xdg" / "kivaro" / "KivaroTushuguan";
  // KIVARO_DATA is tried before XDG_DATA_HOME. The same call is made twice: first env lacks K4DB
  // and is passed over for the xdg folder, then K4DB is added and env wins.
  fs::create_directories(fromEnv);  // no K4DB yet: does not count
  fs::create_directories(fromXdg / "K4DB");
  EnvVar data("KIVARO_DATA", fromEnv.string());
  EnvVar xdg("XDG_DATA_HOME", (dir_ / "xdg").string());
  char buf[KV_PATH_MAX];
  ASSERT_EQ(PathSearchTushuguan(buf, sizeof buf, nullptr), KV_OK);
  EXPECT_EQ(std::string(buf), fromXdg.string() + "/");
  fs::create_directories(fromEnv / "K4DB");
  ASSERT_EQ(PathSearchTushuguan(buf, sizeof buf, nullptr), KV_OK);
  EXPECT_EQ(std::string(buf), fromEnv.string() + "/");

  {
    // A relative KIVARO_DATA is found from the working folder and named
    // absolutely, so the data files' watch can follow it.
    EnvVar relative("KIVARO_DATA", "env");
    fs::path cwd = fs::current_path();
    fs::current_path(dir_);
    KVStatus s = PathSearchTushuguan(buf, sizeof buf, nullptr);
    // The working folder is restored before the assertion, because a failing ASSERT leaves the
    // function at once and later tests would run inside a folder that TearDown deletes.
    fs::current_path(cwd);
    ASSERT_EQ(s, KV_OK);
    EXPECT_EQ(std::string(buf), fromEnv.string() + "/");
  }
  {
    // A relative XDG_DATA_HOME is ignored, even where it would resolve.
    EnvVar relative("XDG_DATA_HOME", "xdg");
    EnvVar noData("KIVARO_DATA", std::nullopt);
    EnvVar home("HOME", (dir_ / "nohome").string());
    fs::path cwd = fs::current_path();
    fs::current_path(dir_);
    KVStatus s = PathSearchTushuguan(buf, sizeof buf, nullptr);
    fs::current_path(cwd);
    // The machine may have a library installed elsewhere that the search finds, so success is
    // allowed as long as the result does not come from the xdg folder.
    EXPECT_TRUE(s != KV_OK || std::string(buf).find("xdg") == std::string::npos) << buf;
  }

  EXPECT_EQ(PathHasK4DB(Lib().c_str()), 1);
  EXPECT_EQ(PathHasK4DB(library_.string().c_str()), 0);  // must end in "/"
  // The path has KV_LIBRARY_PATH_MAX - 2 characters, so adding the four of K4DB would pass the
  // limit; the answer must be 0, not a test of a shortened path.
  std::string deep = "/" + std::string(KV_LIBRARY_PATH_MAX - 4, 'x') + "/";
  EXPECT_EQ(PathHasK4DB(deep.c_str()), 0);
  // Letter case is ignored, but the four characters must stand together: a slash inside them
  // breaks the match.
  EXPECT_EQ(PathContainsK4DB("/a/k4Db/b"), 1);
  EXPECT_EQ(PathContainsK4DB("/a/K4D/B"), 0);
}

TEST_F(PathTest, AutoRecoveryFolderFromItsVariableElseTheStateFolder) {
  struct Case {
    std::optional<std::string> recovery, state, home;
    const char *folder;  // nullptr: no auto-recovery
    const char *old;     // where earlier versions wrote
  };
  const Case cases[] = {
      {"", "/s", "/home/someone", nullptr, ""},
      {std::nullopt, std::nullopt, "/home/someone", "/home/someone/.local/state/kivaro/", "/home/someone/"},
      {std::nullopt, "/s", "/home/someone", "/s/kivaro/", "/home/someone/"},
      {std::nullopt, "relative", "/home/someone", "/home/someone/.local/state/kivaro/", "/home/someone/"},
      {std::nullopt, std::nullopt, std::nullopt, nullptr, ""},
      {"/var/tmp/k", "/s", "/home/someone", "/var/tmp/k/", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.recovery.value_or("unset") + " " + c.state.value_or("unset") + " " + c.home.value_or("unset"));
    // The path is computed once and kept, so each case must drop the previous result before it
    // sets its own variables.
    PathResetForTest();
    EnvVar recovery("KIVARO_AUTORECOVERY", c.recovery);
    EnvVar state("XDG_STATE_HOME", c.state);
    EnvVar home("HOME", c.home);
    if (!c.folder) {
      EXPECT_EQ(AutoRecoveryFolder(), nullptr);
      EXPECT_EQ(AutoRecoveryPath(), nullptr);
      continue;
    }
    EXPECT_STREQ(AutoRecoveryFolder(), c.folder);
    const char *first = AutoRecoveryPath();
    // The folder already ends in a slash, also when the variable was given without one: /var/tmp/k
    // becomes /var/tmp/k/ and the file name follows directly.
    EXPECT_EQ(std::string(first), std::string(c.folder) + ".kivaro_autorecovery.kivaro");
    EXPECT_EQ(AutoRecoveryPath(), first);  // computed once
    EXPECT_EQ(AutoRecoveryOldFolder(), c.old);
  }
  PathResetForTest();
}

TEST_F(PathTest, DataFilesOpenFromTheDictionaryFolder) {
  std::ofstream(library_ / "K4DB" / "t.kivarobin") << "x";
  InitializePath("/app/");
  FILE *f = DataFileOpen("t.kivarobin", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(fgetc(f), 'x');
  fclose(f);
  EXPECT_EQ(PathFileExists("t.kivarobin", PATH_DICT), 1);
  // The name exists, but only regular files count for PathFileExists; folders have
  // PathFolderExists.
  EXPECT_EQ(PathFileExists("K4DB", PATH_LIBRARY), 0);  // a folder
  EXPECT_EQ(PathFolderExists(PATH_DICT), 1);
  // GetKivaroPath names the Fonts folder whether or not it exists, so existence has to be asked
  // for separately.
  EXPECT_EQ(PathFolderExists(PATH_FONTS), 0);

  EXPECT_EQ(DataFileOpenQuiet("missing.bin", "rb"), nullptr);
  EXPECT_TRUE(HeadlessShowPendingReports().empty());
  EXPECT_EQ(DataFileOpen("missing.bin", "rb"), nullptr);
  std::vector<std::string> shown = HeadlessShowPendingReports();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("missing.bin rb 1"), std::string::npos);

  // A name too long for the buffer is not opened cut short.
  char buf[16];
  // The name alone would fit in 16 bytes, but not with the folder in front. The file does exist,
  // so a null result can only come from the length check.
  EXPECT_EQ(PathOpenFile(PATH_DICT, "t.kivarobin", "rb", buf, sizeof buf), nullptr);

  // The program's own logs go to its state folder, made when missing, never
  // into the library (which may be an install tree).
  EnvVar state("XDG_STATE_HOME", (dir_ / "state").string());
  FILE *u = PathOpenUpdate("update.dat");
  ASSERT_NE(u, nullptr);
  fclose(u);
  EXPECT_TRUE(fs::exists(dir_ / "state" / "kivaro" / "update.dat"));
  EXPECT_FALSE(fs::exists(library_ / "K4DB" / "update.dat"));
  // The folder was made by PathOpenUpdate itself and must be open to its owner only (0700). The
  // mask drops the set-id and sticky bits from the comparison.
  EXPECT_EQ(fs::status(dir_ / "state" / "kivaro").permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace

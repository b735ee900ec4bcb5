// SPDX-License-Identifier: GPL-3.0-or-later
// The option set: the flag protocol, the line reader, the writer's file
// (header, order, what is left out), the registry of options owned
// elsewhere, the standard options, and a save that cannot lose the old file.
#include "core/ch_opt.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/ch_color.h"
#include "core/tests/as_nobody.h"
#include "textmodel/tests/wj_fixture.h"

namespace fs = std::filesystem;

namespace {

// Exercises the options from both ends: single lines go in through CfgDisco and whole files
// through RememberStandardOptions, and the results are read from the option accessors or from the
// file that SavePreferences writes. Options, registry and colours are process-wide, so
// ResetOptions runs before and after each test; called between a save and a read, it imitates a
// new start. The base fixture is set up first, because the preferences path is built on its dir_,
// and torn down last. SetUp does not create the preferences folder itself; WritePrefs does so when
// a test needs a file to read.
class OptTest : public BlockStoreTest {
 protected:
  void SetUp() override {
    BlockStoreTest::SetUp();
    prefsDir_ = dir_ / "config" / "kivaro";
    HeadlessSetPreferencesDir(prefsDir_.string());
    ResetOptions();
  }
  void TearDown() override {
    ResetOptions();
    BlockStoreTest::TearDown();
  }
  static void ResetOptions() {
    OptStandardResetForTest();
    OptRegistryResetForTest();
    OptResetFlagsForTest();
    ColorResetDefaults();
  }
  fs::path PrefsPath() const { return prefsDir_ / OPT_PREFERENCES_FILE; }
  void WritePrefs(const std::string &text) {
    fs::create_directories(prefsDir_);
    std::ofstream(PrefsPath(), std::ios::binary) << text;
  }
  std::string ReadPrefs() const {
    std::ifstream in(PrefsPath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A final newline yields no extra empty line, but empty lines in the middle are kept.
  static std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
  }
  // A line without "=" comes back whole, because substr with npos takes everything. The order test
  // uses this to detect such lines.
  static std::string KeyOf(const std::string &line) { return line.substr(0, line.find('=')); }
  fs::path prefsDir_;
};

TEST_F(OptTest, FlagLinesSetClearOrAreIgnored) {
  // Only values that begin with 0 clear the flag, so "0ff" clears it while "yes" and an empty
  // value set it. Each ignored line starts from 0 and carries a 1, so reading it by mistake would
  // show.
  struct Case {
    int before;
    const char *line;
    int after;
  } cases[] = {
      {0, " optQuiet = 1 ", 1},
      {1, " optQuiet = 0", 0},
      {0, "optQuiet=", 1},                    // empty value: not "0"
      {0, "optQuiet=yes", 1},
      {1, "optQuiet=0ff", 0},
      {0, "\xE3\x80\x80\toptQuiet=1", 1},     // ideographic space and tab before the key
      {0, "OptQuiet=1", 0},                   // upper-case first letter
      {0, "==optQuiet=1", 0},                 // header line
      {0, "optQuiet 1", 0},                   // no "="
      {0, "optQuietX=1", 0},                  // unknown key
  };
  for (const Case &c : cases) {
    // The accessor takes 0 and 1 as the operations that clear and set, and OPT_QUERY to read
    // without a change.
    OptQuiet(c.before);
    CfgDisco(c.line, nullptr);
    EXPECT_EQ(OptQuiet(OPT_QUERY), c.after) << "\"" << c.line << "\"";
  }
}

TEST_F(OptTest, ValuedOptionsKeepTheirLimits) {
  struct Case {
    const char *value;
    // The rows share one state, so their order matters: a refused value leaves the width of the
    // row before. 0 and 101 leave the initial 4, "-3" leaves 100 and "abc" leaves 7. 65537 gives
    // 1, which is what its low 16 bits hold.
    int width;
  } widths[] = {{"0", 4}, {"101", 4}, {"100", 100}, {"-3", 100}, {"7", 7}, {"abc", 7}, {"65537", 1}};
  for (const Case &c : widths) {
    CfgDisco((std::string("optTabWidth=") + c.value).c_str(), nullptr);
    EXPECT_EQ(OptTabWidth(), c.width) << c.value;
  }
  struct KeyCase {
    const char *value;
    // The accepted values are one character in parentheses. A control character, a two-byte UTF-8
    // letter and a bare "x" all leave the '#' of the first row. In "())" the key is itself a
    // closing parenthesis, so reading must not stop at the first one.
    char key;
  } keys[] = {{"(#)", '#'}, {"()", '#'}, {"(\x01)", '#'}, {"(\xC3\xA9)", '#'}, {"x", '#'}, {"())", ')'}};
  for (const KeyCase &c : keys) {
    CfgDisco((std::string("optSpecialKey=") + c.value).c_str(), nullptr);
    char text[2];
    ASSERT_EQ(OptSpecialKeyText(text, sizeof text), KV_OK);
    EXPECT_EQ(text[0], c.key) << c.value;
  }
  // One byte has room for the terminator only, so the key cannot be returned.
  char tiny[1];
  EXPECT_EQ(OptSpecialKeyText(tiny, sizeof tiny), KV_NOT_OK);

  CfgDisco("dictPrefix=KV-", nullptr);
  EXPECT_STREQ(DictPrefix(), "KV-");
  CfgDisco("dictPrefix=()", nullptr);
  EXPECT_STREQ(DictPrefix(), "");
  EXPECT_STREQ(DictPrefixShown(), "()");

  EXPECT_EQ(PrefsVersionBefore432(), 1);  // none read: 0.0.0
  CfgDisco("version=4.3.2", nullptr);
  EXPECT_EQ(PrefsVersionBefore432(), 0);
  // 4.2.9 counts as older than 4.3.2 although its last number is larger: the middle number decides
  // first.
  CfgDisco("version=4.2.9", nullptr);
  EXPECT_EQ(PrefsVersionBefore432(), 1);
}

TEST_F(OptTest, OnlyKeyAppliesThatKeyAlone) {
  // The second argument names the one key that may be applied, so this line is passed over. A null
  // there, as in the other tests, sets no such limit.
  CfgDisco("optQuiet=1", "optBackup");
  EXPECT_EQ(OptQuiet(OPT_QUERY), 0);
  CfgDisco("optBackup=0", "optBackup");
  EXPECT_EQ(OptBackup(OPT_QUERY), 0);
}

TEST_F(OptTest, WrittenFileHasHeaderOrderedKeysAndNoMemoryFlags) {
  ASSERT_EQ(SavePreferences(), KV_OK);
  std::vector<std::string> lines = Lines(ReadPrefs());
  ASSERT_GT(lines.size(), 4u);
  EXPECT_EQ(lines[0], "== The following Kivaro options were in use");
  EXPECT_EQ(lines[1].rfind("== at ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "== To save them, choose \xE2\x80\x9CSave As...\xE2\x80\x9D from the File menu.");
  EXPECT_EQ(lines[3], "== To restore them now, press <qov cmd='impopt'/>this button.<hr/>");

  std::string previous;
  std::set<std::string> keys;
  for (size_t i = 4; i < lines.size(); ++i) {
    std::string key = KeyOf(lines[i]);
    ASSERT_NE(key, lines[i]) << "no '=' in " << lines[i];
    // Trailing digits are cut off before comparing, so numbered keys of one family count as equal.
    // As plain text, "recentFile10" would sort before "recentFile2" and look like a broken order.
    std::string base = key;
    while (!base.empty() && isdigit(static_cast<unsigned char>(base.back()))) base.pop_back();
    EXPECT_LE(previous, base) << "order at " << lines[i];
    previous = base;
    keys.insert(key);
  }
  int count = 0;
  const OptFlagInfo *table = OptFlagTable(&count);
  for (int i = 0; i < count; ++i) {
    // A table entry without a key lives in memory only, so it must be absent from the file even
    // under the name it would have had.
    if (table[i].key) {
      EXPECT_TRUE(keys.count(table[i].key)) << table[i].key;
    } else {
      // The name a memory flag would have: "OptConfirmQuit" -> "confirmQuit".
      std::string name = table[i].accessor + 3;
      name[0] = static_cast<char>(tolower(name[0]));
      EXPECT_FALSE(keys.count(name)) << name;
    }
  }
  for (const char *k : {"colorColorize", "colorNormal", "optTabWidth", "optSpecialKey", "printMargins", "size",
                        "version", "dictPrefix"})
    EXPECT_TRUE(keys.count(k)) << k;
  EXPECT_TRUE(std::count(lines.begin(), lines.end(), "version=4.3.2"));
  EXPECT_TRUE(std::count(lines.begin(), lines.end(), "colorColorize=blue"));
  EXPECT_TRUE(std::count(lines.begin(), lines.end(), "optSpecialKey=(/)"));
}

TEST_F(OptTest, SettingsSurviveASaveAndARead) {
  OptQuiet(1);
  OptSimpleForm(0);
  OptSetTabWidth(8);
  char hash[] = "#";
  OptSetSpecialKey(hash);
  ColorSetNormal("FF00 0 0");
  DictPrefixSet("N");
  EXPECT_STREQ(ColorizeColor(), "blue");
  ColorizeSetColor("#000080");
  // Nothing has bound these keys yet, so the registry keeps their values as text and the save
  // writes them back.
  CfgDisco("recentFile2=[UTF-8;10;20;30]/p", nullptr);
  CfgDisco("strokeSpeed=9", nullptr);
  CfgDisco("strokeFade=0", nullptr);
  CfgDisco("recentWord3=\xE4\xB8\xAD\xE6\x96\x87", nullptr);
  ASSERT_EQ(SavePreferences(), KV_OK);
  std::string file = ReadPrefs();
  EXPECT_NE(file.find("\nrecentFile2=[UTF-8;10;20;30]/p\n"), std::string::npos);
  EXPECT_NE(file.find("\ncolorNormal=FF00 0 0\n"), std::string::npos);

  ResetOptions();
  RememberStandardOptions();
  EXPECT_EQ(OptQuiet(OPT_QUERY), 1);
  EXPECT_EQ(OptSimpleForm(OPT_QUERY), 0);
  EXPECT_EQ(OptTabWidth(), 8);
  EXPECT_TRUE(OptIsSpecialKey('#'));
  // Each colour channel is read as a 16-bit hexadecimal number and cut to its high byte: FF00
  // becomes FF, and the two zeros stay 0, which gives 0xFF0000.
  EXPECT_EQ(ColorGetNormal()->fg, 0xFF0000u);
  EXPECT_STREQ(DictPrefix(), "N");
  EXPECT_STREQ(ColorizeColor(), "#000080");
  ColorizeSetColor("");
  EXPECT_STREQ(ColorizeColor(), "blue");
  // For a recent file the kept value is the path alone, without the bracketed part. The second
  // argument is the number at the end of the key, or 0 for a key that has none.
  EXPECT_STREQ(OptKeptValue("recentFile", 2), "/p");
  EXPECT_STREQ(OptKeptValue("strokeSpeed", 0), "9");
  EXPECT_STREQ(OptKeptValue("strokeFade", 0), "0");
  EXPECT_STREQ(OptKeptValue("recentWord", 3), "\xE4\xB8\xAD\xE6\x96\x87");

  // The same item reaches the Open Recent list once it binds.
  static OptRecentFile got;
  static int gotN;
  // Binding calls back at once with the item kept earlier. The brackets hold the format, top line,
  // selection start and selection end, in that order. The lambda captures nothing, so it can pass
  // its results out only through the static variables.
  OptBindRecentFiles(nullptr, [](const OptRecentFile *item, int n) {
    got = *item;
    gotN = n;
  });
  EXPECT_EQ(gotN, 2);
  EXPECT_STREQ(got.format, "UTF-8");
  EXPECT_EQ(got.topLine, 10);
  EXPECT_EQ(got.selStart, 20);
  EXPECT_EQ(got.selEnd, 30);
  EXPECT_STREQ(got.path, "/p");
}

TEST_F(OptTest, RegistryHandsKeptValuesToTheOwnerAndWritesThroughIt) {
  static std::string applied;
  // This value arrives before the option has an owner. It is kept, trimmed of its spaces, and
  // handed to the setter during OptBindValue; after that, a new line reaches the setter directly.
  CfgDisco("toolbarWhere = right ", nullptr);
  ASSERT_EQ(OptBindValue("toolbarWhere", [](char *b, size_t n) { snprintf(b, n, "top"); return KV_OK; },
                         [](const char *v) { applied = v; }),
            KV_OK);
  EXPECT_EQ(applied, "right");
  CfgDisco("toolbarWhere=left", nullptr);
  EXPECT_EQ(applied, "left");

  static int stroke = 1;
  // The owner's variable starts at 1, so the 0 found after binding must come from this kept line.
  CfgDisco("strokeLoop=0", nullptr);
  ASSERT_EQ(OptBindFlag("strokeLoop", [](int op) { return OptFlagOp(&stroke, op); }), KV_OK);
  EXPECT_EQ(stroke, 0);

  EXPECT_EQ(OptBindValue("optQuiet", nullptr, nullptr), KV_ERR_PARAM);  // a flag, and built in
  EXPECT_EQ(OptBindValue("colorNormal", nullptr, nullptr), KV_ERR_PARAM);
  EXPECT_EQ(OptBindFlag("noSuchKey", nullptr), KV_ERR_PARAM);

  ASSERT_EQ(SavePreferences(), KV_OK);
  std::string file = ReadPrefs();
  // The file says "top" although "left" was the last line read: a save asks the owner's getter and
  // does not write back the kept text.
  EXPECT_NE(file.find("\ntoolbarWhere=top\n"), std::string::npos);
  EXPECT_NE(file.find("\nstrokeLoop=0\n"), std::string::npos);
}

TEST_F(OptTest, WindowFrameIsSavedButNeverAStandardOption) {
  WritePrefs("windowXYWH=10 20 300 400\n");
  RememberStandardOptions();
  Wenjian *standard = OptStandardOptions();
  ASSERT_NE(standard, nullptr);
  std::string text = WjContents(standard);
  // Finding a known option first shows that the text is filled in, so the missing window key below
  // is not just the result of an empty text.
  EXPECT_NE(text.find("optQuiet=0"), std::string::npos);
  EXPECT_EQ(text.find("windowXYWH"), std::string::npos);
  ASSERT_EQ(SavePreferences(), KV_OK);
  EXPECT_NE(ReadPrefs().find("\nwindowXYWH=10 20 300 400\n"), std::string::npos);
}

TEST_F(OptTest, RestoreDefaultTouchesOneKey) {
  RememberStandardOptions();
  OptQuiet(1);
  OptSetTabWidth(9);
  // The value comes from the standard options remembered above, when optQuiet was still 0. The tab
  // width set to 9 in between must stay.
  OptRestoreDefault("optQuiet");
  EXPECT_EQ(OptQuiet(OPT_QUERY), 0);
  EXPECT_EQ(OptTabWidth(), 9);

  // A text without the import button is refused with a warning.
  Wenjian *w = WjNew();
  ASSERT_NE(w, nullptr);
  WjAppendLine(w, "optTabWidth=3");
  OptImportFromText(w, nullptr);
  EXPECT_EQ(OptTabWidth(), 9);
  std::vector<std::string> shown = ShowReports();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("Import Options button (impopt) not found."), std::string::npos);

  // The report imports whole.
  WjClear(w);
  // The report records the current width of 9 together with the import button. The width is then
  // changed to 2, so the 9 found after the import can only come from the report.
  OptWriteReport(w);
  OptSetTabWidth(2);
  OptImportFromText(w, nullptr);
  EXPECT_EQ(OptTabWidth(), 9);
  WjFree(w);
}

TEST_F(OptTest, LongAndOddLinesAreReadSafely) {
  // The 5000 spaces push "optBackup=0" beyond the part of the line that is read. That option is 1
  // after a reset, so treating the rest as a new line would turn it to 0 and fail the check below.
  std::string longLine = "optQuiet=1" + std::string(5000, ' ') + "optBackup=0";
  WritePrefs("\xEF\xBB\xBFoptOpenEdit=1\r\n" + longLine + "\n\noptSeparateWindow=1");
  RememberStandardOptions();
  EXPECT_EQ(OptOpenEdit(OPT_QUERY), 1);      // after a byte-order mark, with CR LF
  EXPECT_EQ(OptQuiet(OPT_QUERY), 1);
  EXPECT_EQ(OptBackup(OPT_QUERY), 1);        // the cut-off rest is not a line
  EXPECT_EQ(OptSeparateWindow(OPT_QUERY), 1);  // last line without a newline
}

TEST_F(OptTest, FailedSaveKeepsTheOldFile) {
  WritePrefs("optQuiet=1\n");
  // Memory now differs from the file, so a failed save that had touched the file would show up as
  // optQuiet=0.
  OptQuiet(0);
  OptFailNextSaveForTest();
  EXPECT_NE(SavePreferences(), KV_OK);
  EXPECT_EQ(ReadPrefs(), "optQuiet=1\n");
  int files = 0;
  for (auto &e : fs::directory_iterator(prefsDir_)) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);  // the temporary file is gone
  std::vector<std::string> shown = ShowReports();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("preferences could not be saved"), std::string::npos);

  // The next save goes through and replaces the file.
  ASSERT_EQ(SavePreferences(), KV_OK);
  // The forced failure covers one save only, and the value changed before it was not lost: it
  // reaches the file now.
  EXPECT_NE(ReadPrefs().find("\noptQuiet=0\n"), std::string::npos);
}

TEST_F(OptTest, SaveIntoUnwritableFolderIsReported) {
  if (RanAsNobody()) return;  // root writes into any folder
  WritePrefs("optQuiet=1\n");
  fs::permissions(prefsDir_, fs::perms::owner_read | fs::perms::owner_exec);
  // Root may write whatever the mode bits say, so this asks the system while the rights are still
  // reduced. The rights are given back right after the save, before the skip or any check can end
  // the test, so that the folder can be cleaned up.
  bool root = access(prefsDir_.c_str(), W_OK) == 0;
  KVStatus s = SavePreferences();
  fs::permissions(prefsDir_, fs::perms::owner_all);
  if (root) GTEST_SKIP() << "running as root: the folder stays writable";
  EXPECT_NE(s, KV_OK);
  EXPECT_EQ(ReadPrefs(), "optQuiet=1\n");
  EXPECT_EQ(ShowReports().size(), 1u);
}

}  // namespace

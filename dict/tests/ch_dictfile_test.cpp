// SPDX-License-Identifier: GPL-3.0-or-later
#include "dict/ch_dictfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/ch_icu_lib.h"
#include "core/ch_tag.h"
#include "dict/ch_ciword.h"
#include "dict/tests/dict_fixture.h"
#include "textmodel/ch_uses.h"

namespace {

// Checks how dictionary files are named, located, opened and matched against each other. The
// fixture tests write small database and tree files into the fixture's folder, then run
// ConfirmDictionaryIsUsable or one of the openers. The outcome is read from the queued reports,
// the per-kind flags and the DbLoc records. A DbLoc ties a kind of dictionary to a folder, and
// several tests change the current one to see which folder a lookup follows. Name and path tests
// need no files and run without the fixture.
class DictFileTest : public DictLibraryTest {
 protected:
  // Each report ends in a newline, so an empty result means that nothing was reported, and a test
  // can search the whole text for one message.
  std::string Reports() {
    std::string all;
    for (const std::string &r : ShowReports()) all += r + "\n";
    return all;
  }
  // Writes a standard-named pair for each of the three kinds. Tests that need a missing, older or
  // mismatched file build their pairs one by one instead.
  void MakeAll() {
    MakeDictionary("cidian.kivarodb", "cidian.kivarotree");
    MakeDictionary("zidian.kivarodb", "zidian.kivarotree");
    MakeDictionary("yinghan.kivarodb", "yinghan.kivarotree");
  }
};

// Kinds 0, 1 and 2 are cidian, zidian and yinghan. Older names match in any case, but standard
// names match only as written: ZIDIAN.TRE is kind 1 while ZIDIAN.KIVARODB is -1. An extension is
// needed too, so plain "cidian" has no kind.
TEST(DictFileNames, KindsOfNamesStandardExactOlderInAnyCase) {
  struct Case {
    const char *name;
    int kind;
  } cases[] = {
      {"cidian.kivarodb", 0}, {"cidian.kivarotree", 0}, {"zidian.ndx", 1},   {"ZIDIAN.TRE", 1},
      {"Yinghan.Db", 2},      {"ZIDIAN.KIVARODB", -1},  {"cdl.kivarodb", -1}, {"cidian", -1},
  };
  for (const Case &c : cases) EXPECT_EQ(CZYKindForFileName(c.name), c.kind) << c.name;
  EXPECT_EQ(CZYKindForFileName(nullptr), -1);
  // This question is wider than the kind lookup: it accepts a folder in front of the name, and it
  // knows zifreq.kivarobin. An extension that merely begins like a known one is refused.
  EXPECT_EQ(CZYIsDictionaryFileName("x/Zidian.TRE"), 1);
  EXPECT_EQ(CZYIsDictionaryFileName("zifreq.kivarobin"), 1);
  EXPECT_EQ(CZYIsDictionaryFileName("notes.kivaro"), 0);
  EXPECT_EQ(CZYIsDictionaryFileName("a.kivarodbxxxxxxxxxxxx"), 0);
  EXPECT_EQ(CZYIsOldDictionaryName("cidian.DB"), 1);
  EXPECT_EQ(CZYIsOldDictionaryName("cidian.kivarodb"), 0);
}

TEST(DictFilePaths, JoinAddsTheSlashAndRefusesLongPaths) {
  char path[KV_PATH_MAX];
  ASSERT_EQ(CZYJoinPath(path, "/a/b", "c.db"), KV_OK);
  EXPECT_STREQ(path, "/a/b/c.db");
  ASSERT_EQ(CZYJoinPath(path, "/a/b/", "c.db"), KV_OK);
  EXPECT_STREQ(path, "/a/b/c.db");
  // 504 bytes of folder, the added slash and a 6-byte name make 511, the longest path accepted
  // before its ending zero. One byte more is refused, not cut short.
  std::string folder(504, 'f');
  EXPECT_EQ(CZYJoinPath(path, folder.c_str(), "abcdef"), KV_OK);    // 511 bytes
  EXPECT_EQ(CZYJoinPath(path, folder.c_str(), "abcdefg"), KV_NOT_OK);
  EXPECT_EQ(CZYJoinPath(path, std::string(512, 'f').c_str(), "a"), KV_NOT_OK);
}

TEST_F(DictFileTest, MatchingFilesPassAndSetTheFlags) {
  MakeAll();
  ConfirmDictionaryIsUsable();
  EXPECT_EQ(Reports(), "");
  EXPECT_EQ(CZYCidianFlag(), 1);
  EXPECT_EQ(CZYYinghanFlag(), 1);
  EXPECT_EQ(CZYLocForKind(CZY_ZIDIAN)->zidianNewLayout, 1);
  EXPECT_STREQ(CZYDatabaseName(CZY_CIDIAN), "cidian.kivarodb");
  EXPECT_EQ(CZYIsDefaultLoc(CZYLocForKind(CZY_YINGHAN)), 1);
  // The lookup goes by kind, so an older name leads to the same record although the files on disk
  // carry the standard names.
  EXPECT_EQ(CZYLocForFileName("zidian.ndx"), CZYLocForKind(CZY_ZIDIAN));
  FILE *data = CZYOpenDatabase(CZY_CIDIAN, "rb");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(DictDataStart(data), DICT_HEADER_LENGTH + 4);
  fclose(data);
}

// Names are settled for each kind separately: in one folder the cidian goes by its older names
// while the zidian keeps the standard ones. CZYOpenDatabase has to use the name that was found, or
// the cidian's data would not open.
TEST_F(DictFileTest, FolderWithOnlyOlderNamesIsFound) {
  MakeDictionary("cidian.db", "cidian.tre");
  MakeDictionary("zidian.kivarodb", "zidian.kivarotree");
  MakeDictionary("yinghan.kivarodb", "yinghan.kivarotree");
  ConfirmDictionaryIsUsable();
  EXPECT_EQ(Reports(), "");
  EXPECT_STREQ(CZYDatabaseName(CZY_CIDIAN), "cidian.db");
  EXPECT_STREQ(CZYTreeName(CZY_CIDIAN), "cidian.tre");
  EXPECT_STREQ(CZYDatabaseName(CZY_ZIDIAN), "zidian.kivarodb");
  FILE *data = CZYOpenDatabase(CZY_CIDIAN, "rb");
  EXPECT_NE(data, nullptr);
  if (data) fclose(data);
}

TEST_F(DictFileTest, HeaderDifferingOnlyInTheCounterIsReported) {
  MakeDictionary("zidian.kivarodb", "zidian.kivarotree");
  MakeDictionary("yinghan.kivarodb", "yinghan.kivarotree");
  DbHeader header;
  DbHeaderNew(&header);
  TreeHandle *tree = TreeCreateDefault(Path("cidian.kivarotree").c_str());
  ASSERT_EQ(DbHeaderStoreInTree(&header, tree), KV_OK);
  TreeClose(tree);
  // Copying the header, not making a second one, keeps the other fields equal, so the counter
  // alone can cause the mismatch.
  DbHeader changed = header;
  changed.counter++;
  FILE *data = nullptr;
  ASSERT_EQ(DictDataFileCreate(Path("cidian.kivarodb").c_str(), &changed, &data), KV_OK);
  fclose(data);
  ConfirmDictionaryIsUsable();
  std::string reports = Reports();
  EXPECT_NE(reports.find("cidian.kivarodb and cidian.kivarotree database I.D. mismatch"), std::string::npos)
      << reports;
  EXPECT_EQ(CZYCidianFlag(), 0);  // not learnt from a mismatched pair
}

TEST_F(DictFileTest, OldLayoutZidianIsComparedWithBothIndexes) {
  MakeDictionary("cidian.kivarodb", "cidian.kivarotree");
  MakeDictionary("yinghan.kivarodb", "yinghan.kivarotree");
  DbHeader old;
  DbHeaderNew(&old);
  // Both files get this same header, so they agree with each other. The version is what makes the
  // check ask for a further index, zidian.ndx, which this folder lacks.
  old.version = 0x3330;  // "30": the old layout
  FILE *data = nullptr;
  ASSERT_EQ(DictDataFileCreate(Path("zidian.kivarodb").c_str(), &old, &data), KV_OK);
  fclose(data);
  TreeHandle *tree = TreeCreateDefault(Path("zidian.kivarotree").c_str());
  ASSERT_EQ(DbHeaderStoreInTree(&old, tree), KV_OK);
  TreeClose(tree);
  ConfirmDictionaryIsUsable();
  std::string reports = Reports();
  EXPECT_NE(reports.find("File not found: zidian.ndx"), std::string::npos) << reports;
  EXPECT_EQ(CZYLocForKind(CZY_ZIDIAN)->zidianNewLayout, 0);
}

TEST_F(DictFileTest, MissingFilesAreReportedNeverFatal) {
  ConfirmDictionaryIsUsable();
  std::string reports = Reports();
  // One report of a kind is shown at a time: the first missing file, by
  // the older name that was tried last.
  EXPECT_NE(reports.find("File not found: cidian.db"), std::string::npos) << reports;
  // Missing dictionaries give an ordinary report and leave the list of fatal alerts empty.
  EXPECT_TRUE(HeadlessFatalAlerts().empty());
}

TEST_F(DictFileTest, IdentityMessagesByStatus) {
  MakeAll();
  char message[CZY_MESSAGE_SIZE];
  DbHeader h;
  DbLoc *loc = CZYLocForKind(CZY_CIDIAN);
  // The last kind argument tells whether the header is read from a tree or from a data file.
  // Success also writes the message, as an empty string: the buffer was never initialized here.
  EXPECT_EQ(DbReadIdentity(&h, loc, "cidian.kivarotree", CZY_IDENTITY_TREE, message), KV_OK);
  EXPECT_STREQ(message, "");
  FILE *f = fopen(Path("short.kivarodb").c_str(), "wb");
  // Four bytes are too few for a header, so reading itself fails.
  fputs("tiny", f);
  fclose(f);
  EXPECT_EQ(DbReadIdentity(&h, loc, "short.kivarodb", DB_HEADER_TYPE_DICT, message), KV_ERR_READ);
  EXPECT_STREQ(message, "Error reading file: short.kivarodb");
  f = fopen(Path("other.kivarodb").c_str(), "wb");
  // Eighty bytes are enough to be read as a header, so here the content is refused, with a
  // different status and message.
  fputs(std::string(80, 'x').c_str(), f);
  fclose(f);
  EXPECT_EQ(DbReadIdentity(&h, loc, "other.kivarodb", DB_HEADER_TYPE_DICT, message), KV_ERR_DBID);
  EXPECT_STREQ(message, "The database id is unrecognized or incompatible: other.kivarodb");
  EXPECT_EQ(DbReadIdentity(&h, loc, "none.kivarotree", CZY_IDENTITY_TREE, message), KV_ERR_FNF);
  // Of the messages tested here, the one for a missing file also names the folder searched, with
  // its closing slash.
  EXPECT_EQ(std::string(message), "File not found: none.kivarotree (" + k4db_.string() + "/)");
}

// Kind 3 has no names. The answer is a printable "?" and not null, and asking twice still leaves a
// single report. CZY_CDL does have names, even with a null location, although CZYKindForFileName
// gives cdl.kivarodb no kind.
TEST_F(DictFileTest, UnknownKindWarnsOnceAndAnswersQuestionMark) {
  EXPECT_STREQ(CZYTreeNameForLoc(3, nullptr), "?");
  EXPECT_STREQ(CZYTreeNameForLoc(3, nullptr), "?");
  EXPECT_EQ(ShowReports().size(), 1u);
  EXPECT_STREQ(CZYTreeNameForLoc(CZY_CDL, nullptr), "cdl.kivarotree");
  EXPECT_STREQ(CZYDatabaseNameForLoc(CZY_CDL, nullptr), "cdl.kivarodb");
}

TEST_F(DictFileTest, LocationsKeepThePreviousOne) {
  DbLoc *first = CZYLocForKind(CZY_CIDIAN);
  ASSERT_NE(first, nullptr);
  const int firstNumber = DbLocNumber(first);
  EXPECT_GE(firstNumber, 1);
  char tree[KV_PATH_MAX];
  char firstFolder[KV_PATH_MAX];
  ASSERT_EQ(DbLocFolder(first, firstFolder, sizeof firstFolder), KV_OK);
  ASSERT_TRUE(CiTreePathNow(tree, sizeof tree));
  // The folder copied from a location ends in a slash, so a file name can be appended directly.
  EXPECT_EQ(std::string(tree), std::string(firstFolder) + CZYTreeName(CZY_CIDIAN));
  // The test never creates this folder. A location can be made and set as current without it, and
  // path building works from the record alone.
  DbLoc *other = DbLocNew((dir_ / "other").string().c_str());
  ASSERT_EQ(CZYSetCurrentLoc(CZY_CIDIAN, other), KV_OK);
  EXPECT_EQ(CZYLocForKind(CZY_CIDIAN), other);
  // The cidian's tree is looked for where the current location says, each time.
  ASSERT_TRUE(CiTreePathNow(tree, sizeof tree));
  EXPECT_EQ(std::string(tree), (dir_ / "other" / CZYTreeName(CZY_CIDIAN)).string());
  // A buffer too small for the path gives false.
  EXPECT_FALSE(CiTreePathNow(tree, 8));
  ASSERT_EQ(CZYSetCurrentLoc(CZY_CIDIAN, first), KV_OK);
  ASSERT_TRUE(CiTreePathNow(tree, sizeof tree));
  EXPECT_EQ(std::string(tree), std::string(firstFolder) + CZYTreeName(CZY_CIDIAN));
  // After going from first to other, back to first and to other again, the previous location is
  // the one left by the latest switch. The number of other is still one above the first, so being
  // made current twice did not renumber it.
  ASSERT_EQ(CZYSetCurrentLoc(CZY_CIDIAN, other), KV_OK);
  EXPECT_EQ(CZYPreviousLocForKind(CZY_CIDIAN), first);
  EXPECT_EQ(CZYIsDefaultLoc(other), 0);
  EXPECT_EQ(DbLocNumber(other), firstNumber + 1);
  char folder[KV_PATH_MAX];
  ASSERT_EQ(CZYLocFolderCopy(folder, sizeof folder, CZY_CIDIAN), KV_OK);
  EXPECT_EQ(std::string(folder), (dir_ / "other").string() + "/");
  // The two failures have their own statuses: a buffer that is too small, and a kind that has no
  // location.
  EXPECT_EQ(CZYLocFolderCopy(folder, 4, CZY_CIDIAN), KV_ERR_BUF_TOO_SMALL);
  EXPECT_EQ(CZYLocFolderCopy(folder, sizeof folder, 3), KV_ERR_PARAM);
}

TEST_F(DictFileTest, KindFromTheFirstLine) {
  Wenjian *w = WjNew();
  int kind = -1;
  WjAppendStr(w, "yinghan and more\nsecond");
  EXPECT_EQ(CZYKindFromFirstLine(w, &kind), KV_OK);
  EXPECT_EQ(kind, 2);
  // Appending adds at the end, so without clearing, the first line would still begin with
  // "yinghan" and the refusal would not be tested.
  WjClear(w);
  WjAppendStr(w, "dictionary");
  EXPECT_EQ(CZYKindFromFirstLine(w, &kind), KV_NOT_OK);
  WjFree(w);
}

TEST_F(DictFileTest, InformationPageOfAnActiveDictionary) {
  MakeAll();
  Wenjian *w = WjNew();
  Uses *u = UUNew();
  WjSetUses(w, u);
  std::string path = Path("cidian.kivarotree");
  FILE *f = fopen(path.c_str(), "rb");
  ASSERT_EQ(CZYDescribeDataFile(w, path.c_str(), f), KV_OK);
  fclose(f);
  std::string page = WjContents(w);
  // rfind with position 0 can match only at the start, so this requires the page to begin with
  // exactly this text.
  EXPECT_EQ(page.rfind("Data File:\n\t" + path + "\n\t" + std::to_string(std::filesystem::file_size(path)) +
                           " bytes\nThe file \xE2\x80\x9C" "cidian.kivarotree\xE2\x80\x9D is part of an active dictionary "
                           "of Chinese words.\n",
                       0),
            0u)
      << page;
  EXPECT_NE(page.find("Double-clicking"), std::string::npos);
  EXPECT_STREQ(WjTitle(w), "cidian.kivarotree");
  EXPECT_EQ(UUGetKind(w), 48u);
  // The use record is detached before it is freed, so that w does not refer to freed memory when
  // WjFree runs.
  WjSetUses(w, nullptr);
  UUFree(u);
  WjFree(w);
}

TEST_F(DictFileTest, FolderNamesCannotBreakTheActivateButton) {
  // The name holds characters that mean something to a tag, to its quoted attribute or to a
  // bracketed command argument. The path passes through all of these on its way into the button.
  std::string folder = (dir_ / "it's [x] \"q\" <b>&%").string();
  std::filesystem::create_directories(folder);
  std::string path = folder + "/zidian.tre";
  FILE *f = fopen(path.c_str(), "wb");
  fputs("x", f);
  fclose(f);
  Wenjian *w = WjNew();
  ASSERT_EQ(CZYDescribeDataFile(w, path.c_str(), nullptr), KV_OK);
  std::string page = WjContents(w);
  size_t at = page.find("<qov ");
  ASSERT_NE(at, std::string::npos) << page;
  std::string tag = page.substr(at);
  size_t length = TagMatch(tag.c_str(), "qov");
  ASSERT_GT(length, 0u) << tag;
  // The button's text must follow directly after the matched tag. A raw ">" from the folder name
  // would end the tag early, and the rest of the path would show up here.
  EXPECT_EQ(tag.substr(length).rfind("activate this dictionary for the current session only", 0), 0u);
  char cmd[2048];
  TagAttrCopy(tag.c_str(), "cmd", cmd, sizeof cmd);
  std::string command(cmd);
  EXPECT_EQ(command.rfind("xdic c 1 [", 0), 0u) << command;
  ASSERT_EQ(command.back(), ']');
  // Parsing the command must give back one argument equal to the original path, so the brackets,
  // quotes and space in it neither split nor shorten it.
  EXPECT_EQ(CommandArguments(page), std::vector<std::string>{path});
  EXPECT_NE(page.find("deprecated starting\n with Kivaro 4.1"), std::string::npos);
  WjFree(w);
}

}  // namespace

namespace {

TEST_F(DictFileTest, OpenersFollowTheCurrentLocationAndTheUseRecord) {
  MakeAll();
  std::filesystem::path otherFolder = dir_ / "second";
  std::filesystem::create_directories(otherFolder);
  // Only the database is copied. The tree exists in the standard folder alone, so whether a tree
  // opens shows which folder was used.
  std::filesystem::copy_file(Path("cidian.kivarodb"), otherFolder / "cidian.kivarodb");
  DbLoc *standard = CZYLocForKind(CZY_CIDIAN);
  DbLoc *other = DbLocNew(otherFolder.string().c_str());
  ASSERT_EQ(CZYSetCurrentLoc(CZY_CIDIAN, other), KV_OK);
  other->standardNames[CZY_CIDIAN] = 1;
  // The current location has no tree: the opener reports and fails.
  EXPECT_EQ(TreeOpenSetLocQuiet("cidian.kivarotree", 'r'), nullptr);
  FILE *data = DataFileOpen("cidian.kivarodb", "rb");
  ASSERT_NE(data, nullptr);
  fclose(data);
  // A use record naming the standard location reads from there.
  Uses *u = UUNew();
  // The location in the use record wins over the current one: the same tree name that failed above
  // now opens.
  UUSetDbLoc(u, standard);
  TreeHandle *tree = TreeOpenSetLocUses("cidian.kivarotree", 'r', u);
  EXPECT_NE(tree, nullptr);
  TreeClose(tree);
  UUFree(u);
  // Other kinds stay where they were.
  EXPECT_EQ(CZYLocForFileName("zidian.kivarotree"), standard);
  EXPECT_EQ(OpenFileFromDbLoc(nullptr, "cidian.kivarodb", "rb"), nullptr);
  EXPECT_EQ(ShowReports().size(), 1u);  // "OpenFileFromDbLoc loc"
}

}  // namespace

namespace {

TEST_F(DictFileTest, BuildStampNamingAnotherIcuIsReportedOnce) {
  MakeAll();
  UVersionInfo version;
  char running[U_MAX_VERSION_STRING_LENGTH];
  // The version is asked of the running library, so the matching stamp is right whichever ICU the
  // test is run with.
  kvicu::u_getVersion(version);
  kvicu::u_versionToString(version, running);
  // The lambda returns nothing, as ASSERT_NE requires. A failure there leaves the lambda but not
  // the test.
  auto writeStamp = [&](const std::string &icu) {
    FILE *f = fopen(Path(CZY_BUILD_STAMP_NAME).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fprintf(f, "manifest 0\nproject 0\nicu %s\nbuilder 1\n", icu.c_str());
    fclose(f);
  };
  // No stamp (dictionaries from elsewhere): nothing to compare.
  EXPECT_EQ(CZYCheckCollationVersion(), 0);
  writeStamp(running);
  ConfirmDictionaryIsUsable();
  CZYCheckCollationVersionIfOwed();
  EXPECT_EQ(Reports(), "");
  writeStamp("1.0");
  ConfirmDictionaryIsUsable();
  // Left to the first tick, which the first frame comes before.
  EXPECT_EQ(Reports(), "");
  // ConfirmDictionaryIsUsable only leaves the comparison owed; this call carries it out and makes
  // the report. With the matching stamp above, the same two calls report nothing.
  CZYCheckCollationVersionIfOwed();
  std::string reports = Reports();
  EXPECT_NE(reports.find(std::string("built with ICU 1.0, but this program uses ICU ") + running), std::string::npos)
      << reports;
  // Asked directly, the check still answers 1 after the report has been made, against 0 when there
  // is no stamp.
  EXPECT_EQ(CZYCheckCollationVersion(), 1);
}

}  // namespace

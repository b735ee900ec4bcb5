// SPDX-License-Identifier: GPL-3.0-or-later
// The library checks on the fixture build: a clean build passes them all,
// and each kind of damage is caught by its check.
#include "builder/ch_datacheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

#include "builder/ch_databuild.h"
#include "dict/ch_keys.h"
#include "storage/ch_tree.h"
#include "dict/tests/dict_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string kCheckData = KV_TEST_DATA_DIR;
const std::string kCheckFixture = kCheckData + "/dict/fixture";

// Each test runs on its own small library, built from the fixture sources into the base fixture's
// directories. The helpers damage that library on disk through its path, and Failures() then runs
// the checks on the same path. Every helper closes what it opened before it returns, so the checks
// read finished files.
class DataCheckTest : public DictLibraryTest {
 protected:
  // The base SetUp goes first because lib_ and dir_ come from it. `library` is set only after the
  // build returned KV_OK, and the helpers derive their file paths from it.
  void SetUp() override {
    DictLibraryTest::SetUp();
    DataBuildOptions o;
    o.sources = kCheckFixture;
    o.manifest = kCheckFixture + "/sources.manifest";
    o.project = kCheckData + "/dict";
    o.library = lib_.string();
    o.work = (dir_ / "work").string();
    o.partial = 1;
    DataBuild b;
    std::string error;
    ASSERT_EQ(DataBuildRun(&o, &b, &error), KV_OK) << error;
    library = o.library;
  }

 public:  // the damage table's lambdas call these
  // Joins the failed checks, one per line, so an empty string means that all passed and a mismatch
  // prints the failed lines themselves.
  std::string Failures() {
    DataCheckResult r;
    DataCheckLibrary(library, 0, &r);
    std::string all;
    for (const std::string &line : r.failed) all += line + "\n";
    return all;
  }
  void AddKey(const std::string &name, const std::string &key, uint32_t item) {
    TreeHandle *tree = TreeOpenWrite((library + "/K4DB/" + name + ".kivarotree").c_str());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(TreeInsert(tree, key.data(), int(key.size()), item, 1), 1);
    TreeClose(tree);
  }
  // The item of the first key starting with the type byte.
  uint32_t FirstItem(const std::string &name, uint8_t type, std::string *key = nullptr) {
    // The search key is the single type byte. The found position then serves TreeKey, which copies
    // out the whole key when the caller wants it. A return of 0 means that nothing was found, and
    // `key` is left untouched if TreeKey does not return 1.
    TreeHandle *tree = TreeOpenRead((library + "/K4DB/" + name + ".kivarotree").c_str());
    uint32_t item = 0;
    int f = TreeFind(tree, &type, 1, &item);
    if (key) {
      uint8_t bytes[TREE_KEY_MAX];
      int n = TreeKeyLenOrZero(tree);
      if (TreeKey(tree, bytes, sizeof bytes) == 1) key->assign(reinterpret_cast<char *>(bytes), size_t(n));
    }
    TreeClose(tree);
    return f > 0 ? item : 0;
  }
  // Saves one more cidian entry with its keys.
  void SaveCidian(const std::string &text) {
    // "r+b" keeps the existing records, where "wb" would empty the file. SaveEntry gets both the
    // data file and the tree, so the new entry has its record and its keys.
    FILE *data = fopen((library + "/K4DB/cidian.kivarodb").c_str(), "r+b");
    ASSERT_NE(data, nullptr);
    TreeHandle *tree = TreeOpenWrite((library + "/K4DB/cidian.kivarotree").c_str());
    ASSERT_NE(tree, nullptr);
    DictKeyPair pair;
    DictKeyList *more = DictKeyListNew();
    SaveEntry(tree, data, CZY_CIDIAN, text, &pair, more);
    DictKeyListFree(more);
    TreeClose(tree);
    fclose(data);
  }
  std::string library;
};

TEST_F(DataCheckTest, CleanFixtureBuildPassesEveryCheck) { EXPECT_EQ(Failures(), ""); }

// The built library as the program opens it: the start-up identity check
// finds every dictionary, and an English word leads to its one entry.
TEST_F(DataCheckTest, ProgramOpensTheBuiltLibrary) {
  ConfirmDictionaryIsUsable();
  EXPECT_TRUE(ShowReports().empty());
  EXPECT_EQ(CZYCidianFlag(), 1);
  EXPECT_EQ(CZYYinghanFlag(), 1);
  long positions[4];
  ASSERT_EQ(EngLookUpWord("love", positions, 4, nullptr), 1);
  char line[64];
  // positions is uninitialised, so the ASSERT on the count must stop the test before positions[0]
  // is read.
  ASSERT_EQ(DictReadRecordText(CZY_YINGHAN, positions[0], line, sizeof line), KV_OK);
  EXPECT_STREQ(line, "love");
}

TEST_F(DataCheckTest, EachDamageIsCaughtByItsCheck) {
  struct Case {
    // `expected` is a part of the failure text, not the whole of it, since one damage may fail
    // several checks. Totals such as 518 are counted with the added key in place, so they change
    // when the fixture's sources change.
    const char *what, *expected;
    std::function<void(DataCheckTest *)> damage;
  } cases[] = {
      {"a key past the records", "cidian: 518 keys, 1 pointing at no entry",
       [](DataCheckTest *t) { t->AddKey("cidian", std::string("\x01\x4E\x00\x00\x00", 5), 999999); }},
      {"a second key of one serial", "repeated (first: ",
       [](DataCheckTest *t) {
         std::string serial;
         uint32_t item = t->FirstItem("cidian", CI_KEY_SERIAL, &serial);
         uint32_t other = t->FirstItem("cidian", CI_KEY_HEADWORD);
         // The repeated serial must lead to two different entries. If the first headword key
         // belongs to the same entry as the serial, the first pinyin key is tried instead.
         if (other == item) other = t->FirstItem("cidian", CI_KEY_PINYIN);
         ASSERT_NE(other, item);
         t->AddKey("cidian", serial, other);
       }},
      {"a character key whose character has no entry", "pointing at no entry (first: ",
       [](DataCheckTest *t) {
         // The explicit length 5 is needed because the key holds zero bytes, at which a plain C
         // string would end.
         t->AddKey("zidian", std::string("\x02\x4E\x00\x00\x04", 5), ZiPackItem(0x4E01, 1, 0));
       }},
      {"a reading with two bound-form bands", "cidian: 1 entries with two bound-form bands (first: rǔ)",
       [](DataCheckTest *t) { t->SaveCidian("rǔ\nchar   乳\nps   b.f.\ndf   breast\nps   b.f.\ndf   milk\nser   00000000000000A1\n"); }},
      {"an entry of rare notes only", "cidian: 1 entries whose definitions are all rare-marked (first: héng)",
       [](DataCheckTest *t) { t->SaveCidian("héng\nchar   行\ndf   @{used in 道行 dàohéng}\nser   00000000000000A2\n"); }},
      {"a reference that repeats the display's See", "cidian, yinghan: 1 references that read \"See see\"",
       [](DataCheckTest *t) { t->SaveCidian("yínhào\nchar   银号\nsee   see 银行 yínháng\nser   00000000000000A3\n"); }},
      {"a numbered syllable", "all dictionaries: 1 numbered pinyin syllables (first: cidian: bia1",
       [](DataCheckTest *t) { t->SaveCidian("bia1\nchar   吧\ndf   (onom.) smack!\nser   00000000000000A4\n"); }},
      {"a frequency value out of place", "mostused: ",
       [](DataCheckTest *t) {
         FILE *f = fopen((t->library + "/K4DB/zifreq.kivarobin").c_str(), "r+b");
         ASSERT_NE(f, nullptr);
         const uint8_t wrong[2] = {0x3B, 0xFF};
         // Overwrites from the start of the file with the same two bytes: 41804 / 2 = 20902 pairs.
         for (long at = 0; at < 41804; at += 2) fwrite(wrong, 1, 2, f);
         fclose(f);
       }},
      {"a leaf whose right link points at itself", "cidian.kivarotree cannot be walked: cbnext:node in tree is corrupted",
       [](DataCheckTest *t) {
         FILE *f = fopen((t->library + "/K4DB/cidian.kivarotree").c_str(), "r+b");
         ASSERT_NE(f, nullptr);
         uint8_t ctl[16];
         ASSERT_EQ(fread(ctl, 1, sizeof ctl, f), sizeof ctl);
         // Both numbers are stored high byte first: bytes 04 00 would give 4 << 8 | 0 = 1024.
         long block = ctl[0] << 8 | ctl[1], first = ctl[6] << 8 | ctl[7];
         // Goes to offset 4 of block `first`. C also requires a seek here, between reading and
         // writing one update stream.
         fseek(f, first * block + 4, SEEK_SET);
         // Writes back the two bytes that gave `first`, so the block's right link names the block
         // itself.
         fwrite(ctl + 6, 1, 2, f);
         fclose(f);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // gtest has already run SetUp once and will run TearDown after the last case. Rebuilding by
    // hand here gives each case a clean library, so that no damage carries over into the next
    // one's counts.
    TearDown();
    SetUp();
    c.damage(this);
    std::string failures = Failures();
    EXPECT_NE(failures.find(c.expected), std::string::npos) << failures;
  }
}

}  // namespace

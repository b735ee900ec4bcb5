// SPDX-License-Identifier: GPL-3.0-or-later
// Data-file header: both layouts in data files and in trees, judging magic
// and version, comparing, describing, touching and publishing.
#include "storage/db_header.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ch_err.h"
#include "storage/ch_tree.h"

namespace fs = std::filesystem;

namespace {

// Fixture for the header tests. Each test gets an empty directory named by process id and a tree
// library started for it alone. DataFile builds the file form of a header and TreeWithKey the tree
// form, so a test can feed either reader chosen bytes.
class DbHeaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("treeh_header_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    TreeInitialize();
  }
  void TearDown() override {
    TreeTerminate();
    ErrResetForTest();
    fs::remove_all(dir_);
  }
  std::string Path(const char *name) { return (dir_ / name).string(); }
  // A data file of 120 bytes with `bytes` at `offset`.
  FILE *DataFile(long offset, const std::vector<uint8_t> &bytes) {
    // The temporary file vanishes on fclose, which is left to the caller. The copy below has no
    // bounds check, so offset plus the length of bytes must stay within 120. The position is left
    // at the end, not at the header.
    FILE *f = tmpfile();
    std::vector<uint8_t> all(120, 0);
    std::copy(bytes.begin(), bytes.end(), all.begin() + offset);
    fwrite(all.data(), 1, all.size(), f);
    fflush(f);
    return f;
  }
  // A tree holding only the key 00 01 + `packed`.
  std::string TreeWithKey(const std::vector<uint8_t> &packed) {
    std::string path = Path("h.kivarotree");
    // Every call in a test uses the same path, so the tree of the previous call is gone once this
    // one runs.
    fs::remove(path);
    TreeHandle *tree = TreeCreateDefault(path.c_str());
    std::vector<uint8_t> key = {0x00, 0x01};
    key.insert(key.end(), packed.begin(), packed.end());
    // Keys on both sides of 00 01 mean the reader has to find the header by its prefix, not take
    // the first or the sole entry.
    EXPECT_EQ(TreeInsert(tree, "\x00", 1, 5, 0), 1);  // a key that sorts before
    EXPECT_EQ(TreeInsert(tree, key.data(), static_cast<int>(key.size()), 0, 0), 1);
    EXPECT_EQ(TreeInsert(tree, "abc", 3, 9, 0), 1);
    TreeClose(tree);
    return path;
  }
  fs::path dir_;
};

DbHeader Sample() {
  DbHeader h;
  // Zeroing first gives the text fields zero tails; the packed form is compared byte by byte,
  // padding of the creator included.
  memset(&h, 0, sizeof h);
  h.magic = DB_HEADER_MAGIC_KV;
  h.version = DB_HEADER_VERSION_NEW;
  strcpy(h.timestamp, "2016-07-23T10:05:09Z");
  // Four different bytes, so a wrong byte order shows in the packed form; in decimal it is
  // 16909060, as the description prints it.
  h.counter = 0x01020304;
  strcpy(h.creator, "4.3.2");
  h.flags = DB_HEADER_WEBSYNCABLE;
  return h;
}

}  // namespace

// The bytes after the four-byte stamp are zero here, so an empty time or counter does not make a
// header unreadable. QJ gets its own status with version 20, but with 43 it is refused like an
// unknown magic.
TEST_F(DbHeaderTest, ReadJudgesMagicAndVersion) {
  struct Case {
    const char *stamp;
    KVStatus status;
  } cases[] = {
      {"KV43", KV_OK},     {"KV42", KV_OK},   {"KV40", KV_OK},   {"KV30", KV_OK},
      {"KV20", KV_OK},     {"KV41", KV_ERR_DBID}, {"KV44", KV_ERR_DBID},
      {"QJ20", KV_ERR_DBID_FIELD}, {"QJ43", KV_ERR_DBID}, {"XY43", KV_ERR_DBID},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> bytes(c.stamp, c.stamp + 4);
    for (int type : {DB_HEADER_TYPE_DICT, DB_HEADER_TYPE_OTHER}) {
      // The header starts at byte 16 in a dictionary file and at byte 64 in the other type; 64 +
      // 43 = 107 still fits the 120 bytes.
      FILE *f = DataFile(type == DB_HEADER_TYPE_DICT ? 16 : 64, bytes);
      DbHeader h;
      EXPECT_EQ(DbHeaderRead(&h, f, type), c.status) << c.stamp << " type " << type;
      fclose(f);
    }
  }
  FILE *f = DataFile(16, {'K', 'V', '4', '3'});
  DbHeader h;
  // The bytes at 16 are a good header, so the refusal comes from the type alone.
  EXPECT_EQ(DbHeaderRead(&h, f, 3), KV_ERR_PARAM);
  fclose(f);
  FILE *shortFile = tmpfile();
  fwrite("0123456789012345KV43", 1, 20, shortFile);  // stops after the version
  EXPECT_EQ(DbHeaderRead(&h, shortFile, DB_HEADER_TYPE_DICT), KV_ERR_READ);
  fclose(shortFile);
}

TEST_F(DbHeaderTest, NewLayoutBytesAndRoundTrip) {
  DbHeader h = Sample();
  uint8_t packed[DB_HEADER_PACKED_NEW];
  ASSERT_EQ(DbHeaderPack(&h, packed), 43);
  std::vector<uint8_t> want = {'K', 'V', '4', '3', 0, 0};
  want.insert(want.end(), h.timestamp, h.timestamp + 21);
  // Packed layout: magic and version at 0, two zeros at 4, 21 bytes of time with its terminator at
  // 6, a zero at 27, the counter high byte first at 28, ten bytes of creator at 32 and the flags
  // at 42.
  want.insert(want.end(), {0, 0x01, 0x02, 0x03, 0x04, '4', '.', '3', '.', '2', 0, 0, 0, 0, 0, 0x02});
  EXPECT_EQ(std::vector<uint8_t>(packed, packed + 43), want);

  FILE *f = DataFile(0, {});
  ASSERT_EQ(DbHeaderWrite(&h, f, DB_HEADER_TYPE_DICT), KV_OK);
  DbHeader back;
  ASSERT_EQ(DbHeaderRead(&back, f, DB_HEADER_TYPE_DICT), KV_OK);
  EXPECT_EQ(DbHeaderCompare(&h, &back), 0);
  EXPECT_STREQ(back.creator, "4.3.2");
  EXPECT_EQ(back.flags, DB_HEADER_WEBSYNCABLE);
  // Reading the raw bytes checks the position and layout without DbHeaderRead, whose errors could
  // mirror those of the writer.
  fseek(f, 16, SEEK_SET);
  uint8_t onDisk[43];
  ASSERT_EQ(fread(onDisk, 1, 43, f), 43u);
  EXPECT_EQ(memcmp(onDisk, packed, 43), 0);

  h.magic = DB_HEADER_MAGIC_QJ;  // only "KV" headers are ever written
  EXPECT_EQ(DbHeaderWrite(&h, f, DB_HEADER_TYPE_DICT), KV_ERR_PARAM);
  fclose(f);
}

TEST_F(DbHeaderTest, OldLayoutCarriesTimeAsSecondsAndNoCreator) {
  // "KV30", counter 0x0007, time 1469268309 = 2016-07-23T10:05:09Z.
  FILE *f = DataFile(16, {'K', 'V', '3', '0', 0x00, 0x07, 0x57, 0x93, 0x41, 0x55});
  DbHeader h;
  ASSERT_EQ(DbHeaderRead(&h, f, DB_HEADER_TYPE_DICT), KV_OK);
  EXPECT_EQ(h.counter, 7u);
  EXPECT_STREQ(h.timestamp, "2016-07-23T10:05:09Z");
  EXPECT_STREQ(h.creator, "");
  char text[200];
  EXPECT_STREQ(DbHeaderDescribe(&h, text, sizeof text),
               "KV format 3.0; modified: 2016-07-23T10:05:09Z; counter: 7");
  uint8_t packed[DB_HEADER_PACKED_NEW];
  // Packing picks the layout from the version: the old one takes 10 bytes, and the time text is
  // turned back into the seconds 0x57934155.
  ASSERT_EQ(DbHeaderPack(&h, packed), 10);
  EXPECT_EQ(std::vector<uint8_t>(packed, packed + 10),
            (std::vector<uint8_t>{'K', 'V', '3', '0', 0x00, 0x07, 0x57, 0x93, 0x41, 0x55}));
  fclose(f);
}

TEST_F(DbHeaderTest, CompareIgnoresCreatorAndFlags) {
  DbHeader a = Sample(), b = Sample();
  strcpy(b.creator, "9.9.9");
  b.flags = DB_HEADER_PUBLISHED;
  EXPECT_EQ(DbHeaderCompare(&a, &b), 0);
  b.counter++;
  EXPECT_NE(DbHeaderCompare(&a, &b), 0);
  b = Sample();
  // Index 18 is the last digit of the seconds, so 09 becomes 08. The sample is restored before
  // each change so that one field differs at a time.
  b.timestamp[18] = '8';
  EXPECT_NE(DbHeaderCompare(&a, &b), 0);
  b = Sample();
  // The version is two ASCII digits: 0x3432 is "42", also a readable version.
  b.version = 0x3432;
  EXPECT_NE(DbHeaderCompare(&a, &b), 0);
}

TEST_F(DbHeaderTest, DescribeNewLayout) {
  DbHeader h = Sample();
  char text[200];
  EXPECT_STREQ(DbHeaderDescribe(&h, text, sizeof text),
               "KV format 4.3; creator: 4.3.2; modified: 2016-07-23T10:05:09Z; "
               "counter: 16909060; unpublished; websyncable");
  h.flags = DB_HEADER_PUBLISHED;
  EXPECT_STREQ(DbHeaderDescribe(&h, text, sizeof text),
               "KV format 4.3; creator: 4.3.2; modified: 2016-07-23T10:05:09Z; "
               "counter: 16909060; published; NOT websyncable");
}

// TreeWithKey puts two prefix bytes before the packed header, so 43, 32, 31 and 10 packed bytes
// make keys of 45, 34, 33 and 12.
TEST_F(DbHeaderTest, TreeKeyLengthsAccepted) {
  DbHeader h = Sample();
  uint8_t packed[DB_HEADER_PACKED_NEW];
  DbHeaderPack(&h, packed);
  DbHeader back;

  // 45 bytes in all: everything, creator and flags included.
  ASSERT_EQ(DbHeaderReadFromTree(&back, TreeWithKey({packed, packed + 43}).c_str()), KV_OK);
  EXPECT_STREQ(back.creator, "4.3.2");
  EXPECT_EQ(back.flags, DB_HEADER_WEBSYNCABLE);
  // 34: counter and timestamp, no creator.
  ASSERT_EQ(DbHeaderReadFromTree(&back, TreeWithKey({packed, packed + 32}).c_str()), KV_OK);
  EXPECT_EQ(back.counter, h.counter);
  EXPECT_STREQ(back.timestamp, h.timestamp);
  // The previous read left "4.3.2" in this struct, so an empty creator shows that the reader
  // clears what the key lacks.
  EXPECT_STREQ(back.creator, "");
  EXPECT_EQ(DbHeaderCompare(&h, &back), 0);
  // 33: refused.
  EXPECT_EQ(DbHeaderReadFromTree(&back, TreeWithKey({packed, packed + 31}).c_str()), KV_ERR_READ);
  // 12: the old layout.
  const std::vector<uint8_t> old = {'K', 'V', '2', '0', 0x01, 0x00, 0x57, 0x93, 0x41, 0x55};
  ASSERT_EQ(DbHeaderReadFromTree(&back, TreeWithKey(old).c_str()), KV_OK);
  EXPECT_EQ(back.version, 0x3230);
  // The old counter is two bytes, high byte first: 01 00 is 256.
  EXPECT_EQ(back.counter, 256u);
  EXPECT_STREQ(back.timestamp, "2016-07-23T10:05:09Z");

  EXPECT_EQ(DbHeaderReadFromTree(&back, Path("none.kivarotree").c_str()), KV_ERR_FNF);
  std::string empty = Path("e.kivarotree");
  TreeClose(TreeCreateDefault(empty.c_str()));
  // A tree that opens but holds no header key gives a read error, unlike the missing file above.
  EXPECT_EQ(DbHeaderReadFromTree(&back, empty.c_str()), KV_ERR_READ);
}

TEST_F(DbHeaderTest, StoreInTreeReplacesTheEarlierCopy) {
  std::string path = Path("s.kivarotree");
  TreeHandle *tree = TreeCreateDefault(path.c_str());
  ASSERT_EQ(TreeInsert(tree, "word", 4, 1, 0), 1);
  DbHeader h = Sample();
  ASSERT_EQ(DbHeaderStoreInTree(&h, tree), KV_OK);
  // The counter is part of the key, so the second store makes a different key; the first must be
  // deleted or both would remain.
  h.counter = 99;
  ASSERT_EQ(DbHeaderStoreInTree(&h, tree), KV_OK);
  TreeClose(tree);

  DbHeader back;
  ASSERT_EQ(DbHeaderReadFromTree(&back, path.c_str()), KV_OK);
  EXPECT_EQ(back.counter, 99u);
  tree = TreeOpenRead(path.c_str());
  uint32_t item;
  int entries = 0;
  for (int r = TreeHead(tree, &item); r == 1; r = TreeNext(tree, &item)) entries++;
  EXPECT_EQ(entries, 2);  // "word" and one header key
  EXPECT_EQ(TreeHead(tree, &item), 1);
  // Two prefix bytes and 32 packed ones: the stored key ends after the counter, leaving creator
  // and flags to the data file.
  EXPECT_EQ(TreeKeyLenOrZero(tree), 34);
  TreeClose(tree);
}

TEST_F(DbHeaderTest, TouchAndPublishUpdateFileAndTree) {
  FILE *f = DataFile(0, {});
  DbHeader h;
  DbHeaderNew(&h);
  EXPECT_EQ(h.magic, DB_HEADER_MAGIC_KV);
  EXPECT_EQ(h.version, DB_HEADER_VERSION_NEW);
  EXPECT_GE(h.counter, 1u);
  EXPECT_EQ(strlen(h.timestamp), 20u);
  EXPECT_STREQ(h.creator, "4.3.2");
  // A known counter and a time long past make the effect of the touch visible whatever the clock
  // says.
  h.counter = 5;
  strcpy(h.timestamp, "2000-01-01T00:00:00Z");
  ASSERT_EQ(DbHeaderWrite(&h, f, DB_HEADER_TYPE_DICT), KV_OK);

  DbHeader touched;
  ASSERT_EQ(DbHeaderTouch(&touched, f), KV_OK);
  EXPECT_EQ(touched.counter, 6u);
  EXPECT_STRNE(touched.timestamp, "2000-01-01T00:00:00Z");

  std::string path = Path("p.kivarotree");
  TreeHandle *tree = TreeCreateDefault(path.c_str());
  ASSERT_EQ(DbHeaderPublish(f, tree), KV_OK);
  ASSERT_EQ(DbHeaderSetWebsyncable(f, tree), KV_OK);
  TreeClose(tree);
  DbHeader fromFile, fromTree;
  ASSERT_EQ(DbHeaderRead(&fromFile, f, DB_HEADER_TYPE_DICT), KV_OK);
  // The second call adds its flag to the one already in the file instead of replacing it.
  EXPECT_EQ(fromFile.flags, DB_HEADER_PUBLISHED | DB_HEADER_WEBSYNCABLE);
  ASSERT_EQ(DbHeaderReadFromTree(&fromTree, path.c_str()), KV_OK);
  // This shows that time and counter agree in both places; the comparison does not look at flags.
  EXPECT_EQ(DbHeaderCompare(&fromFile, &fromTree), 0);

  tree = TreeOpenWrite(path.c_str());
  ASSERT_EQ(DbHeaderClearWebsyncable(f, tree), KV_OK);
  TreeClose(tree);
  ASSERT_EQ(DbHeaderRead(&fromFile, f, DB_HEADER_TYPE_DICT), KV_OK);
  EXPECT_EQ(fromFile.flags, DB_HEADER_PUBLISHED);
  fclose(f);

  FILE *old = DataFile(16, {'K', 'V', '3', '0', 0, 1, 0, 0, 0, 1});
  tree = TreeOpenWrite(path.c_str());
  EXPECT_EQ(DbHeaderPublish(old, tree), KV_ERR_PARAM);  // no creator, no flags
  TreeClose(tree);
  fclose(old);
}

TEST(DbHeaderTime, TextOfSeconds) {
  char text[DB_HEADER_TIME_TEXT];
  DbHeaderTimeText(0, text);
  EXPECT_STREQ(text, "1970-01-01T00:00:00Z");
  DbHeaderTimeText(1469268309u, text);
  EXPECT_STREQ(text, "2016-07-23T10:05:09Z");
  // 0x3430 is "40", the new layout; 0x3330 is "30", the old one, which has no room for a creator.
  EXPECT_TRUE(DbHeaderIsNewFormat(0x3430));
  EXPECT_FALSE(DbHeaderHasCreator(0x3330));
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "dict/ch_dict.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "core/ch_opt.h"
#include "dict/ch_band.h"
#include "dict/ch_pinyin.h"
#include "dict/tests/dict_fixture.h"
#include "storage/db_rec.h"
#include "storage/file_stamp.h"

namespace {

// Holds an editor's view of the cidian, an open tree and data stream, while tests also read the
// same files through functions that find them by dictionary kind. Those functions do not share
// data_, so what was written through it has to be flushed before they are called.
class DictTest : public DictLibraryTest {
 protected:
  // The three standard dictionaries are made before the check, because a missing one raises a
  // report and the assertion wants none. The handles are opened last and stay open until TearDown,
  // or until a test closes one and sets it to null.
  void OpenCidian() {
    MakeDictionary("cidian.kivarodb", "cidian.kivarotree");
    MakeDictionary("zidian.kivarodb", "zidian.kivarotree");
    MakeDictionary("yinghan.kivarodb", "yinghan.kivarotree");
    ConfirmDictionaryIsUsable();
    ASSERT_TRUE(ShowReports().empty());
    data_ = fopen(Path("cidian.kivarodb").c_str(), "r+b");
    tree_ = TreeOpenWrite(Path("cidian.kivarotree").c_str());
    ASSERT_NE(data_, nullptr);
    ASSERT_NE(tree_, nullptr);
  }
  // Either handle may be null here, as some tests never open the cidian and one closes the tree
  // early. They are closed before the base class tears down what it set up.
  void TearDown() override {
    if (tree_) TreeClose(tree_);
    if (data_) fclose(data_);
    DictLibraryTest::TearDown();
  }
  // Saves the text as a record of the open cidian (no keys entered), its
  // data written out; the record's place.
  long SaveRecord(const char *text) {
    Wenjian *w = WjNew();
    WjAppendStr(w, text);
    DictSaveRequest request;
    DictSaveRequestInit(&request, w, tree_, data_, CZY_CIDIAN);
    const long position = DictSaveEntry(&request);
    // Without the flush the record could still sit in the stdio buffer, and a reader that opens
    // the file by its path would miss it.
    fflush(data_);
    WjFree(w);
    return position;
  }
  // The record's text and flags as read back.
  std::string Record(long position, uint8_t *flags = nullptr) {
    Wenjian *w = WjNew();
    // An EXPECT rather than an ASSERT, so that a failed read still reaches WjFree and returns
    // whatever text was gathered.
    EXPECT_EQ(DictAppendFlatDbRec(w, data_, position, flags), KV_OK);
    std::string text = WjContents(w);
    WjFree(w);
    return text;
  }
  // A text of the wanted coded size, or "" when none is found.
  static std::string TextOfCodedSize(long wanted) {
    auto size = [](const std::string &t) { return DbRecCodedSizeBytes(t.data(), t.size()); };
    // The search keeps one rule: a run of low letters fits within wanted and a run of high letters
    // does not. It ends when the two are neighbours, and it relies on the coded size not shrinking
    // as the run grows.
    size_t low = 0, high = 200000;  // the longest run of 'e' whose size stays within wanted
    while (low + 1 < high) {
      size_t mid = (low + high) / 2;
      (size(std::string(mid, 'e')) <= wanted ? low : high) = mid;
    }
    // A plain run of 'e' may step over the wanted size, so up to 40 run lengths, from low down to
    // low - 39, are tried with ten endings each. The bound is written as a + 40 > low because low
    // - 40 would wrap for a small unsigned low, and a > 0 stops the countdown before it wraps.
    for (size_t a = low; a + 40 > low && a > 0; a--)
      for (const char *extra : {"", "q", "qq", "qqq", "z", "zz", "Q", "QQ", "\xE4\xB8\xAD", "\xE4\xB8\xAD\xE4\xB8\xAD"}) {
        std::string text = std::string(a, 'e') + extra;
        if (size(text) == wanted) return text;
      }
    return "";
  }
  TreeHandle *tree_ = nullptr;
  FILE *data_ = nullptr;
};

// Several tests depend on how this differs from kRenmin: it has a freq band where the other has
// none, and at 50 bytes of text against 45 it leaves a freed place that the other is expected to
// fit.
const char kZhongguo[] = "zhong1 guo2\nchar \xE4\xB8\xAD\xE5\x9B\xBD\nfreq 12\ndf China\nser ZG01\n";
const char kRenmin[] = "ren2 min2\nchar \xE4\xBA\xBA\xE6\xB0\x91\ndf the people\nser RM01\n";

TEST_F(DictTest, SavedEntryIsFoundByEveryKeyTypeAndFilesStayUsable) {
  OpenCidian();
  DictKeyPair pair;
  DictKeyList *more = DictKeyListNew();
  long zg = SaveEntry(tree_, data_, CZY_CIDIAN, kZhongguo, &pair, more);
  DictKeyPair other;
  DictKeyList *otherMore = DictKeyListNew();
  long rm = SaveEntry(tree_, data_, CZY_CIDIAN, kRenmin, &other, otherMore);
  ASSERT_GT(zg, 0);
  ASSERT_GT(rm, zg);
  // The lookups below open the tree for themselves by dictionary kind, so the writer is closed
  // first. Setting the pointer to null keeps TearDown from closing it a second time.
  TreeClose(tree_);
  tree_ = nullptr;

  KVStatus st = KV_ERROR;
  uint8_t key[TREE_KEY_MAX];
  // 6: the serial, typed in lower case.
  EXPECT_EQ(DictLookupKey(key, CiMakeSerialKey(key, sizeof key, "zg01", 4), CZY_CIDIAN, nullptr, &st), zg);
  EXPECT_EQ(st, KV_OK);
  // An absent key is not an error: the position is -1 while the status stays KV_OK. Callers must
  // look at both to tell "not there" from "could not look".
  EXPECT_EQ(DictLookupKey(key, CiMakeSerialKey(key, sizeof key, "zg02", 4), CZY_CIDIAN, nullptr, &st), -1);
  EXPECT_EQ(st, KV_OK);
  // 3: the pinyin.
  char pinyin[] = "zhong1 guo2";
  EXPECT_EQ(DictLookupKey(key, CiMakePinyinKey(pinyin, 0, key, sizeof key), CZY_CIDIAN, nullptr, &st), zg);
  // 1, 2, 4, 5: as the lists search them, by their leading bytes.
  TreeHandle *tree = TreeOpenRead(Path("cidian.kivarotree").c_str());
  // Searching for the beginning of a key can land on a neighbour that does not share it. The key
  // at the landing place is therefore read back and compared over the prefix length, and a
  // mismatch gives -1 just as a failed search does.
  auto firstItemWithPrefix = [&](const uint8_t *prefix, int length) -> long {
    uint32_t item = 0;
    int r = TreeFind(tree, prefix, length, &item);
    if (r != 2 && r != 3) return -1;
    uint8_t found[TREE_KEY_MAX];
    TreeKey(tree, found, sizeof found);
    return memcmp(found, prefix, static_cast<size_t>(length)) == 0 ? static_cast<long>(item) : -1;
  };
  uint32_t word[] = {0x4E2D, 0x56FD};
  int n = CiMakeHeadwordKey(word, 2, 0, key, sizeof key);
  // The last four bytes of the built key are left out of the comparison, so the entry is found by
  // the headword part without knowing how its stored key ends.
  EXPECT_EQ(firstItemWithPrefix(key, n - 4), zg);
  // 民 is the second character of 人民, so this finds the entry by a character inside the word, while
  // the starts key below uses 人, its first. Both compare three leading bytes, and n is not used.
  n = CiMakeContainsKey(key, sizeof key, 0x6C11, 0, nullptr, 0);
  EXPECT_EQ(firstItemWithPrefix(key, 3), rm);
  n = CiMakeStartsKey(key, sizeof key, 0x4EBA, nullptr, 0);
  EXPECT_EQ(firstItemWithPrefix(key, 3), rm);
  key[0] = CI_KEY_FREQ;
  EXPECT_EQ(firstItemWithPrefix(key, 1), zg);  // only 中国 has a "freq" band
  TreeClose(tree);

  char line[DICT_LINE_MAX];
  ASSERT_EQ(DictReadRecordText(CZY_CIDIAN, rm, line, sizeof line), KV_OK);
  EXPECT_STREQ(line, "ren2 min2");
  EXPECT_EQ(DictEntryExists(CZY_CIDIAN, rm), KV_OK);
  fflush(data_);
  ConfirmDictionaryIsUsable();
  EXPECT_TRUE(ShowReports().empty());
  DictKeyListFree(more);
  DictKeyListFree(otherMore);
}

// Uses its own handles on the zidian instead of the fixture's, and closes them before the first
// lookup so that the entries are on disk when the lookup functions open the files.
TEST_F(DictTest, ZidianEntriesGiveCharactersBySyllableAndReadingsByCharacter) {
  MakeDictionary("zidian.kivarodb", "zidian.kivarotree");
  ConfirmDictionaryIsUsable();  // learns the standard names; the others are missing
  ShowReports();
  FILE *data = fopen(Path("zidian.kivarodb").c_str(), "r+b");
  TreeHandle *tree = TreeOpenWrite(Path("zidian.kivarotree").c_str());
  DictKeyPair pair;
  DictKeyList *more = DictKeyListNew();
  // One character with two readings: the lookups below must give both codes for it, but list the
  // character once when asked for the syllable without a tone.
  long hao = SaveEntry(tree, data, CZY_ZIDIAN, "\xE5\xA5\xBD[hao3][hao4] good\n#c\xE5\xA5\xB3\xE5\xAD\x90\n", &pair, more);
  // This entry and the next are the two forms of one word under the same syllable, each naming the
  // other in parentheses. A search for shuo1 therefore meets both, and the simple form option
  // alone decides which is returned.
  SaveEntry(tree, data, CZY_ZIDIAN, "\xE8\xAA\xAA(S\xE8\xAF\xB4)[shuo1]\n", &pair, more);
  SaveEntry(tree, data, CZY_ZIDIAN, "\xE8\xAF\xB4(F\xE8\xAA\xAA)[shuo1]\n", &pair, more);
  TreeClose(tree);
  fclose(data);
  DictKeyListFree(more);

  KVStatus st = KV_ERROR;
  EXPECT_EQ(ZiAskIndex(0x597D, &st), hao);
  EXPECT_EQ(st, KV_OK);
  // Here the -1 comes with KV_NOT_OK, unlike a key that is merely absent from a tree, which leaves
  // the status at KV_OK.
  EXPECT_EQ(ZiAskIndex(0x100001, &st), -1);
  EXPECT_EQ(st, KV_NOT_OK);
  uint16_t codes[4];
  ASSERT_EQ(ZiReadingsOfChar(0x597D, codes, 4, 1), 2);
  EXPECT_EQ(codes[0], PinyinParseSyllable("hao3"));

  uint32_t chars[8];
  OptSimpleForm(OPT_SET);
  ASSERT_EQ(ZiCharsForSyllable(PinyinParseSyllable("shuo1"), chars, 8), 1);
  EXPECT_EQ(chars[0], 0x8BF4u);  // 说
  OptSimpleForm(OPT_CLEAR);
  ASSERT_EQ(ZiCharsForSyllable(PinyinParseSyllable("shuo1"), chars, 8), 1);
  EXPECT_EQ(chars[0], 0x8AAAu);  // 說
  OptSimpleForm(OPT_SET);
  // Without a tone the syllable matches both hao3 and hao4, which belong to the same 好, so the
  // duplicate has to be dropped. With tone 1 neither reading matches and the count is 0.
  EXPECT_EQ(ZiCharsForSyllable(PinyinParseSyllable("hao"), chars, 8), 1);  // any tone: once
  EXPECT_EQ(ZiCharsForSyllable(PinyinParseSyllable("hao1"), chars, 8), 0);
}

TEST_F(DictTest, RecordsOf30001BytesAreRefusedWithAndWithoutAStamp) {
  OpenCidian();
  // The limit applies to the coded text plus its flag bytes, not to the text as typed. A stamp
  // takes 6 bytes, so 29995 coded bytes come to 30001, one too many, while the same text with a
  // single flag byte comes to 29996 and is accepted.
  std::string stamped = TextOfCodedSize(DICT_RECORD_MAX + 1 - DB_REC_FLAG_BYTES);  // L = 30001 with a stamp
  std::string plain = TextOfCodedSize(DICT_RECORD_MAX);                             // L = 30001 without
  ASSERT_FALSE(stamped.empty());
  ASSERT_FALSE(plain.empty());
  struct Case {
    const std::string *text;
    int kind;
    bool saved;
  } cases[] = {
      {&stamped, CZY_CIDIAN, false},  // stamped: 29995 + 6
      {&stamped, CZY_CDL, true},      // no stamp for other kinds: 29995 + 1
      {&plain, CZY_CDL, false},       // 30000 + 1
  };
  // The same cidian files serve for each case, since it is the kind in the request that decides
  // whether a stamp is added. A refused save must return no positive position and raise exactly
  // one report.
  for (const Case &c : cases) {
    Wenjian *w = WjNew();
    WjAppendStr(w, c.text->c_str());
    DictSaveRequest request;
    DictSaveRequestInit(&request, w, tree_, data_, c.kind);
    long position = DictSaveEntry(&request);
    EXPECT_EQ(position > 0, c.saved) << c.kind;
    std::vector<std::string> reports = ShowReports();
    if (!c.saved) {
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_NE(reports[0].find("because it exceeds the maximum length."), std::string::npos);
    } else {
      EXPECT_EQ(Record(position), *c.text);
    }
    WjFree(w);
    // The error state outlives a case, so it is cleared here to let the next case count its own
    // reports from zero.
    SetErrorSuppression(0);
    ErrResetForTest();
  }
}

TEST_F(DictTest, SavedEntryIsStampedOnce) {
  OpenCidian();
  Wenjian *w = WjNew();
  WjAppendStr(w, kRenmin);
  DictSaveRequest request;
  DictSaveRequestInit(&request, w, tree_, data_, CZY_CIDIAN);
  long first = DictSaveEntry(&request);
  ASSERT_GT(first, 0);
  uint8_t stamp[6];
  // Copied out because the second save works on the same request and could overwrite its flags.
  memcpy(stamp, request.flags, sizeof stamp);
  EXPECT_EQ(stamp[0] & (DB_REC_STAMP | DB_REC_SAVED | DB_REC_CODED), DB_REC_STAMP | DB_REC_SAVED | DB_REC_CODED);
  // Saving again writes a new record at a later place, but a request that already carries a stamp
  // keeps it. The bytes in the request and those read back from the file must both equal the first
  // stamp.
  long second = DictSaveEntry(&request);
  ASSERT_GT(second, first);
  EXPECT_EQ(memcmp(stamp, request.flags, sizeof stamp), 0);
  uint8_t flags[6] = {};
  EXPECT_EQ(Record(second, flags), kRenmin);
  EXPECT_EQ(memcmp(flags, stamp, sizeof flags), 0);
  WjFree(w);
}

TEST_F(DictTest, FreedRecordIsReusedBySaving) {
  OpenCidian();
  Wenjian *w = WjNew();
  WjAppendStr(w, kZhongguo);
  DictSaveRequest request;
  DictSaveRequestInit(&request, w, tree_, data_, CZY_CIDIAN);
  long first = DictSaveEntry(&request);
  // A second record behind the first puts the freed place in the middle of the file, and shows
  // later whether reusing that place damaged its neighbour.
  long second = DictSaveEntry(&request);
  ASSERT_GT(second, first);
  ASSERT_EQ(DictFreeRecord(data_, tree_, first), KV_OK);
  EXPECT_EQ(DictFreeRecord(data_, tree_, first), KV_NOT_OK);  // already free: "dd len <= 0"
  ShowReports();
  WjClear(w);
  WjAppendStr(w, kRenmin);
  // The request is set up anew because its flags still hold the stamp of the earlier saves, which
  // would otherwise pass to a different text.
  DictSaveRequestInit(&request, w, tree_, data_, CZY_CIDIAN);
  // The new text must land exactly where the freed record was rather than at the end of the file.
  EXPECT_EQ(DictSaveEntry(&request), first);
  EXPECT_EQ(Record(first), kRenmin);
  EXPECT_EQ(Record(second), kZhongguo);
  WjFree(w);
}

TEST_F(DictTest, FirstLineIsCutToTheBuffer) {
  OpenCidian();
  Wenjian *w = WjNew();
  std::string longLine(3500, 'a');
  WjAppendStr(w, (longLine + "\nsecond\n").c_str());
  DictSaveRequest request;
  DictSaveRequestInit(&request, w, tree_, data_, CZY_CIDIAN);
  long position = DictSaveEntry(&request);
  fflush(data_);
  char line[DICT_LINE_MAX];
  ASSERT_EQ(DictReadRecordText(CZY_CIDIAN, position, line, sizeof line), KV_OK);
  // The first line has 3500 bytes, more than the buffer takes, so 2999 are kept before the
  // terminator. The cut counts as success, so a caller gets no sign of it from the status.
  EXPECT_EQ(strlen(line), 2999u);
  EXPECT_EQ(DictReadRecordText(CZY_CIDIAN + 7, position, line, sizeof line), KV_ERR_FNF);
  ShowReports();
  WjFree(w);
}

// The data file stays open between reads; a record written since (here in
// place, by the editor's own stream) is read as it is now, not as the kept
// stream last saw it.
TEST_F(DictTest, RecordTextFollowsTheFileThroughTheKeptStream) {
  OpenCidian();
  // The call returns the setting it replaces, which is put back at the end, since it would
  // otherwise carry over into other tests.
  long settle = FileStampSettleForTest(0);  // the stamp counts as settled at once
  long position = SaveRecord(kZhongguo);
  char line[DICT_LINE_MAX];
  // The first pass opens the file and the second goes through what was kept from it, so both ways
  // of reaching the record are compared with the same text.
  for (int again = 0; again < 2; again++) {
    ASSERT_EQ(DictReadRecordText(CZY_CIDIAN, position, line, sizeof line), KV_OK);
    EXPECT_STREQ(line, "zhong1 guo2");
  }
  ASSERT_EQ(DictFreeRecord(data_, tree_, position), KV_OK);
  // The assertion on the place matters: a record appended elsewhere would be read correctly even
  // from stale contents, and the test would then prove nothing.
  ASSERT_EQ(SaveRecord(kRenmin), position);
  ASSERT_EQ(DictReadRecordText(CZY_CIDIAN, position, line, sizeof line), KV_OK);
  EXPECT_STREQ(line, "ren2 min2");
  DictForgetKeptDataFiles();
  FileStampSettleForTest(settle);
}

// The whole record through the kept file, mapped (a settled stamp) or read
// from a stream opened for the read (one too fresh to trust), is the text
// the record holds, and follows the record rewritten in place.
TEST_F(DictTest, WholeRecordIsReadThroughTheKeptFile) {
  OpenCidian();
  auto whole = [](long position, std::string *text) { return DictReadRecordString(CZY_CIDIAN, position, text); };
  long position = SaveRecord(kZhongguo);
  std::string text;
  // At 0 a file counts as settled at once and is mapped. At 3600000 milliseconds, an hour, a file
  // just written is still too fresh, so the read goes through a stream.
  for (long settleMs : {0L, 3600L * 1000}) {
    const long settle = FileStampSettleForTest(settleMs);
    // Dropping the kept file makes the pass start under the new setting instead of continuing with
    // what the previous one opened.
    DictForgetKeptDataFiles();
    for (int again = 0; again < 2; again++) {
      ASSERT_EQ(whole(position, &text), KV_OK) << settleMs;
      EXPECT_EQ(text, Record(position)) << settleMs;
      EXPECT_EQ(text.compare(0, strlen(kZhongguo), kZhongguo), 0) << text;
    }
    // A text that fills the first buffer, or ends just short of it, is read whole.
    for (size_t buffer : {size_t{2}, Record(position).size(), Record(position).size() + 1}) {
      DictReadRecordStringBufferForTest(buffer);
      // The string is filled beforehand to show that a read replaces its contents and does not
      // append to them.
      text = "left over";
      EXPECT_EQ(whole(position, &text), KV_OK) << buffer;
      EXPECT_EQ(text, Record(position)) << buffer;
    }
    DictReadRecordStringBufferForTest(0);
    FileStampSettleForTest(settle);
  }
  // The rewrite is tried with the settled stamp, where a mapping made earlier could still show the
  // old bytes.
  const long settle = FileStampSettleForTest(0);
  ASSERT_EQ(DictFreeRecord(data_, tree_, position), KV_OK);
  ASSERT_EQ(SaveRecord(kRenmin), position);
  ASSERT_EQ(whole(position, &text), KV_OK);
  EXPECT_EQ(text, Record(position));
  EXPECT_EQ(text.compare(0, strlen(kRenmin), kRenmin), 0) << text;
  // A usable target, so that the first error below can come only from the unknown dictionary kind.
  // The second call turns this round, with a good kind and a null target, and must give the
  // parameter error.
  DbRecTarget none;
  DbRecTargetSink(&none, [](void *, uint8_t) { return KV_OK; }, nullptr);
  EXPECT_EQ(DictReadRecord(CZY_CIDIAN + 7, position, &none), KV_ERR_FNF);
  EXPECT_EQ(DictReadRecord(CZY_CIDIAN, position, nullptr), KV_ERR_PARAM);
  DictForgetKeptDataFiles();
  FileStampSettleForTest(settle);
}

// The kept file is read through a read-only mapping: a file replaced on
// disk is mapped afresh and read as it is now, and one shortened in place
// below a record (a page past the new end would kill the process if the old
// mapping were touched) answers a read error.
TEST_F(DictTest, RecordTextFollowsAReplacedOrShortenedFileThroughTheMapping) {
  OpenCidian();
  long settle = FileStampSettleForTest(0);
  Wenjian *w = WjNew();
  // A long entry first, so that the next lies pages beyond the file's start.
  WjAppendStr(w, ("zi4 mu3\nchar \xE5\xAD\x97\nser ZM01\ndf " + std::string(20000, 'a') + "\n").c_str());
  DictSaveRequest request;
  DictSaveRequestInit(&request, w, tree_, data_, CZY_CIDIAN);
  ASSERT_GT(DictSaveEntry(&request), 0);
  WjClear(w);
  WjAppendStr(w, kZhongguo);
  DictSaveRequestInit(&request, w, tree_, data_, CZY_CIDIAN);
  long position = DictSaveEntry(&request);
  // Beyond 8192 the record starts past the first two 4096-byte pages, so cutting the file to 4096
  // bytes below is sure to remove the page it lies on.
  ASSERT_GT(position, 8192);
  fflush(data_);
  char line[DICT_LINE_MAX];
  // This read is what makes the file kept and mapped. Without it the later steps would meet a
  // fresh open and not an outdated mapping.
  ASSERT_EQ(DictReadRecordText(CZY_CIDIAN, position, line, sizeof line), KV_OK);
  EXPECT_STREQ(line, "zhong1 guo2");

  // A copy with another text at the same place, to replace the file with.
  std::string path = Path("cidian.kivarodb"), copy = Path("cidian.new");
  {
    FILE *from = fopen(path.c_str(), "rb");
    FILE *to = fopen(copy.c_str(), "w+b");
    ASSERT_TRUE(from && to);
    for (int c; (c = fgetc(from)) != EOF;) fputc(c, to);
    fclose(from);
    // The seek also lets the stream change from writing to reading, which C requires for a stream
    // opened for update. The length is then read at the record's own place, and the new text is
    // written with that length so the record keeps its extent.
    ASSERT_EQ(fseek(to, position, SEEK_SET), 0);
    long length = 0;
    ASSERT_EQ(DbRecReadLength(to, &length), KV_OK);
    // The flags leave out DB_REC_CODED, so the ten bytes of "ren2 min2" and its newline go in as
    // they are, without coding them first.
    const uint8_t plain[6] = {DB_REC_MARK | DB_REC_VALID};
    ASSERT_EQ(DbRecWriteBytes("ren2 min2\n", 10, to, position, length, plain), KV_OK);
    fseek(to, 0, SEEK_END);
    fputs("more", to);  // another size as well
    fclose(to);
  }
  // Shortened in place, below the record's page.
  ASSERT_EQ(truncate(path.c_str(), 4096), 0);
  // The path still names the same file, now ending before the record, so the shortening has to be
  // noticed before the old mapping is touched.
  EXPECT_EQ(DictReadRecordText(CZY_CIDIAN, position, line, sizeof line), KV_ERR_READ);

  // The rename puts a different file under the same path while data_ still refers to the shortened
  // one. The read must follow the path, and must also recover from the error just returned.
  ASSERT_EQ(rename(copy.c_str(), path.c_str()), 0);
  ASSERT_EQ(DictReadRecordText(CZY_CIDIAN, position, line, sizeof line), KV_OK);
  EXPECT_STREQ(line, "ren2 min2");
  DictForgetKeptDataFiles();
  FileStampSettleForTest(settle);
  WjFree(w);
}

TEST_F(DictTest, FindBandStopsAtTheRule) {
  Wenjian *w = WjNew();
  WjAppendStr(w, "zhong1\ndf middle\n\nfreq 3\nhr\nser X1\n");
  char buffer[DICT_LINE_MAX];
  Band band;
  BandInit(&band, buffer, sizeof buffer);
  // The blank line before freq does not end the search, but the hr line does: ser stands after it
  // and is reported as not found although the text contains it.
  ASSERT_EQ(DictFindBand(w, &band, CZY_CIDIAN, B_FREQ, 1), KV_OK);
  EXPECT_STREQ(band.content, "3");
  EXPECT_EQ(DictFindBand(w, &band, CZY_CIDIAN, B_SER, 1), KV_NOT_OK);
  EXPECT_EQ(DictFindBand(w, &band, CZY_CIDIAN, B_NONE, 1), KV_NOT_OK);
  WjClear(w);
  // The first line is not searched as a band, and here nothing follows it, not even a newline. The
  // search has to end with KV_NOT_OK rather than run on.
  WjAppendStr(w, "one line only");
  EXPECT_EQ(DictFindBand(w, &band, CZY_CIDIAN, B_DF, 1), KV_NOT_OK);
  WjFree(w);
}

TEST_F(DictTest, SummariesJoinedBySquares) {
  OpenCidian();
  DictKeyPair pair;
  DictKeyList *more = DictKeyListNew();
  long positions[2] = {SaveEntry(tree_, data_, CZY_CIDIAN, kZhongguo, &pair, more),
                       SaveEntry(tree_, data_, CZY_CIDIAN, kRenmin, &pair, more)};
  fflush(data_);
  char buffer[200];
  ASSERT_EQ(DictEntrySummaries(CZY_CIDIAN, positions, 2, buffer, sizeof buffer, 0), KV_OK);
  EXPECT_STREQ(buffer, "zhong1 guo2 \xE2\x96\xA1ren2 min2");
  // The joined text would just fit, at 24 bytes and a terminator. The choice is made before the
  // second summary is read, though: after the 11 bytes of the first, 14 remain, which is under 20,
  // so the separator is left out too.
  ASSERT_EQ(DictEntrySummaries(CZY_CIDIAN, positions, 2, buffer, 25, 0), KV_OK);
  EXPECT_STREQ(buffer, "zhong1 guo2");  // fewer than 20 bytes left: no second one
  DictKeyListFree(more);
}

// The data file the summaries keep open between calls: an entry saved by
// the program, or a file put in its place, is read by the next call.
TEST_F(DictTest, SummariesReadWhatIsOnDiskWhileTheFileIsKeptOpen) {
  long settle = FileStampSettleForTest(0);  // the new files may be kept at once
  OpenCidian();
  DictKeyPair pair;
  DictKeyList *more = DictKeyListNew();
  // Goes through the library's kept file and not through data_, which is why each save below is
  // flushed before it is called.
  auto summary = [](long position) {
    char buffer[200];
    EXPECT_EQ(DictEntrySummaries(CZY_CIDIAN, &position, 1, buffer, sizeof buffer, 0), KV_OK);
    return std::string(buffer);
  };
  long zg = SaveEntry(tree_, data_, CZY_CIDIAN, kZhongguo, &pair, more);
  fflush(data_);
  EXPECT_EQ(summary(zg), "zhong1 guo2");
  long rm = SaveEntry(tree_, data_, CZY_CIDIAN, kRenmin, &pair, more);
  fflush(data_);
  // This record was added after the file was first opened for a summary, so the kept state must
  // notice the growth. The older record is then read again to show that its place still holds.
  EXPECT_EQ(summary(rm), "ren2 min2");
  EXPECT_EQ(summary(zg), "zhong1 guo2");

  // Another data file put in its place, with another entry at zg.
  MakeDictionary("other.kivarodb", "other.kivarotree");
  FILE *otherData = fopen(Path("other.kivarodb").c_str(), "r+b");
  TreeHandle *otherTree = TreeOpenWrite(Path("other.kivarotree").c_str());
  ASSERT_TRUE(otherData && otherTree);
  // The first entry saved in a new file lands at the same place as the first one in the cidian.
  // The same position is therefore valid in both files, and only the text tells which was read.
  EXPECT_EQ(SaveEntry(otherTree, otherData, CZY_CIDIAN, kRenmin, &pair, more), zg);
  TreeClose(otherTree);
  fclose(otherData);
  std::filesystem::rename(Path("other.kivarodb"), Path("cidian.kivarodb"));
  EXPECT_EQ(summary(zg), "ren2 min2");
  // Removed: nothing to read, as for any missing file.
  std::filesystem::remove(Path("cidian.kivarodb"));
  char buffer[200];
  // Having read the file a moment ago does not help: once the path is gone the answer is file not
  // found, not the kept contents.
  EXPECT_EQ(DictEntrySummaries(CZY_CIDIAN, &zg, 1, buffer, sizeof buffer, 0), KV_ERR_FNF);
  ShowReports();
  DictKeyListFree(more);
  FileStampSettleForTest(settle);
}

TEST_F(DictTest, ModificationLogWritesADateLinePerDay) {
  std::string log = StatePath("modification_log.kivaro");
  std::filesystem::create_directories(std::filesystem::path(log).parent_path());
  {
    std::ofstream out(log);
    // The log starts with two old date lines, so the expected text can show that just the first
    // line is brought up to date and the second is left alone.
    out << "2001-01-01\n2001-01-01\nold entry\n";
  }
  DictLogModification("first");
  DictLogModification("second");
  DictLogModification("");
  DictLogModification("\nleading newline");
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char today[16];
  strftime(today, sizeof today, "%Y-%m-%d", &local);
  std::string t(today);
  std::ifstream in(log);
  std::string written((std::istreambuf_iterator<char>(in)), {});
  // The first line now carries today's date. The first entry gets a date line before it, the
  // second follows without one because the day is the same, and the empty text and the one
  // starting with a newline add nothing.
  EXPECT_EQ(written, t + "\n2001-01-01\nold entry\n" + t + "\nfirst\nsecond\n");
}

TEST_F(DictTest, MarkupPieces) {
  Wenjian *w = WjNew();
  DictAppendWebSearchButtons(w, "\xEE\x80\x80x", "before ", 0);  // private use: nothing
  EXPECT_EQ(WjContents(w), "");
  DictAppendWebSearchButtons(w, "a b", nullptr, 1);
  // rfind with start 0 can match only at the beginning, so this checks how the markup opens and
  // leaves the buttons of the later engines open.
  EXPECT_EQ(WjContents(w).rfind("search web: <qov cmd=\"websearch [a b] 0\" gloss='press for Google search in your "
                                "web browser'/>Google <qov cmd=\"websearch [a b] 1\"",
                                0),
            0u)
      << WjContents(w);
  WjClear(w);
  DictAppendCopyButtons(w, "\xE4\xB8\xAD", nullptr, 0);
  EXPECT_EQ(WjContents(w),
            "<qov cmd=\"copy [\xE4\xB8\xAD]\" gloss='press to copy to clipboard'/>copy \xE2\x80\x98\xE4\xB8\xAD\xE2\x80\x99 "
            "to clipboard <qov cmd=\"copyclose [\xE4\xB8\xAD]\" gloss='press to copy and close this window'/>copy/close "
            "window");
  WjClear(w);
  // Outside text in a command: read back from the attribute, each button's
  // argument is the text exactly, whichever quote the writer used.
  for (const char *outside : {"say \"hi\" [x]", "/home/o'brien/a&b <c>%41.txt"}) {
    for (int shortForm : {0, 1}) {
      WjClear(w);
      DictAppendWebSearchButtons(w, outside, nullptr, shortForm);
      DictAppendCopyButtons(w, outside, nullptr, shortForm);
      std::vector<std::string> args = CommandArguments(WjContents(w));
      // One argument is expected for each search engine and two more for copy and copyclose.
      // Comparing the parsed values and not the markup leaves the writer free to choose its quotes
      // and escapes.
      EXPECT_EQ(args, std::vector<std::string>(DICT_WEB_ENGINES + 2, outside)) << WjContents(w);
    }
  }
  WjClear(w);
  // With no text to copy, nothing is written, not even the lead-in "x", so the result begins with
  // the abbreviation button's own lead-in.
  DictAppendCopyButtons(w, nullptr, "x", 0);
  DictAppendAbbrevButton(w, nullptr, "See: ");
  EXPECT_EQ(WjContents(w),
            "See: <qov cmd='f abbrev.kivaro' gloss='press to open the abbreviations help file'/>open abbreviations "
            "help file\n");
  WjFree(w);
}

TEST_F(DictTest, WebSearchEncodesAndRefuses) {
  const char *args[] = {"a b", "0"};
  ASSERT_EQ(DictWebSearch(2, args), KV_OK);
  ASSERT_FALSE(HeadlessOpenedURLs().empty());
  EXPECT_EQ(HeadlessOpenedURLs().back(), "https://www.google.com/search?ie=UTF-8&oe=UTF-8&q=a%20b");
  char url[DICT_URL_MAX];
  ASSERT_EQ(DictWebSearchAddress("\xE4\xB8\xAD&q=1", 1, url, sizeof url), KV_OK);
  // The search text is encoded before it is joined to the address: & becomes %26 and = becomes
  // %3D, so typed text cannot add a parameter of its own to the query.
  EXPECT_EQ(std::string(url), std::string(DictWebSearchAddressOf(DICT_WEB_TRANSLATE_FROM_CHINESE)) + "%E4%B8%AD%26q%3D1");
  EXPECT_EQ(DictWebSearchAddress("123", 1, url, sizeof url), KV_ERR_PARAM);
  EXPECT_EQ(DictWebSearchAddress("x", 5, url, sizeof url), KV_ERR_PARAM);
  EXPECT_EQ(DictWebSearchAddress("", 0, url, sizeof url), KV_ERR_PARAM);
  EXPECT_EQ(DictWebSearchAddress(std::string(1000, '#').c_str(), 0, url, sizeof url), KV_ERR_PARAM);
  // With a count of 1 the engine number is not taken from args, although the array holds one.
  EXPECT_EQ(DictWebSearch(1, args), KV_ERR_PARAM);
  // A refused address must leave the engine usable: the next call sets an https address for the
  // same engine, and the search text is then appended directly to it.
  EXPECT_EQ(DictWebSearchSetAddress(3, "javascript:alert(1)"), KV_ERR_PARAM);
  ASSERT_EQ(DictWebSearchSetAddress(3, "https://search.example/?q="), KV_OK);
  ASSERT_EQ(DictWebSearchAddress("x", 3, url, sizeof url), KV_OK);
  EXPECT_STREQ(url, "https://search.example/?q=x");
}

TEST_F(DictTest, SerialPrefixAnswer) {
  // An answer that was cancelled must not change the prefix, whatever text comes with it. Both
  // null and an empty string count as having none.
  DictSerialPrefixSet(KV_ERR_CANCELED, "ignored");
  EXPECT_TRUE(DictPrefix() == nullptr || DictPrefix()[0] == 0);
  // The two texts sit on either side of the limit: these 11 bytes are refused with a report, and
  // the 10 bytes of the next one are stored whole.
  DictSerialPrefixSet(KV_OK, "ELEVENBYTES");
  std::vector<std::string> reports = ShowReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("Maximum length for serial number prefix is 10."), std::string::npos);
  DictSerialPrefixSet(KV_OK, "TENBYTES10");
  EXPECT_STREQ(DictPrefix(), "TENBYTES10");
  // The prefix is shared by the whole program, so it is cleared for the tests that follow.
  DictPrefixSet(nullptr);
}

TEST_F(DictTest, KeyPartOfListTitles) {
  Wenjian *w = WjNew();
  WjSetTitle(w, "Words Containing: \xE4\xB8\xAD");
  char buffer[64];
  // For this kind the key is what follows the colon, with its leading space kept, so a caller has
  // to allow for the space. For kind 7 the same title comes back whole.
  EXPECT_STREQ(DictTitleKey(w, 3, buffer, sizeof buffer), " \xE4\xB8\xAD");
  EXPECT_STREQ(DictTitleKey(w, 7, buffer, sizeof buffer), "Words Containing: \xE4\xB8\xAD");
  WjFree(w);
}

}  // namespace

namespace {

TEST_F(DictTest, EnglishWordsAreFoundWhateverTheirHomographNumber) {
  OpenCidian();
  FILE *data = fopen(Path("yinghan.kivarodb").c_str(), "r+b");
  TreeHandle *tree = TreeOpenWrite(Path("yinghan.kivarotree").c_str());
  DictKeyPair pair;
  long bank = SaveEntry(tree, data, CZY_YINGHAN, "bank\ntr \xE9\x93\xB6\xE8\xA1\x8C\n", &pair, nullptr);
  // The digit in front tells homographs apart and is not part of the word, so this entry must be
  // found under bank as well.
  long bank2 = SaveEntry(tree, data, CZY_YINGHAN, "2bank\ntr \xE5\xB2\xB8\n", &pair, nullptr);
  SaveEntry(tree, data, CZY_YINGHAN, "banker\ntr \xE9\x93\xB6\xE8\xA1\x8C\xE5\xAE\xB6\n", &pair, nullptr);
  TreeClose(tree);
  fclose(data);
  long positions[4] = {};
  // Both homographs count, but banker does not, though it begins with the same letters. The order
  // of the two is left open, so the checks below accept either.
  ASSERT_EQ(EngLookUpWord("bank", positions, 4, nullptr), 2);
  EXPECT_EQ(positions[0] == bank || positions[1] == bank, true);
  EXPECT_EQ(positions[0] == bank2 || positions[1] == bank2, true);
  // A number in the search word is ignored too: no entry is numbered 3, yet bank is found. Two
  // entries match, but the array has room for one, so the count returned is 1.
  EXPECT_EQ(EngLookUpWord("3bank", positions, 1, nullptr), 1);  // the maximum holds
  EXPECT_EQ(EngLookUpWord("bang", positions, 4, nullptr), 0);
}

}  // namespace

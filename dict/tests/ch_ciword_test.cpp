// SPDX-License-Identifier: GPL-3.0-or-later
#include "dict/ch_ciword.h"
#include "lookup/ch_ciwordpage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include <filesystem>
#include <string>
#include <vector>

#include "core/ch_utf8.h"
#include "dict/tests/dict_fixture.h"
#include "documents/ch_open.h"
#include "lookup/ch_recent.h"
#include "shell/common/ch_dispatch.h"
#include "shell/common/menu_model.h"
#include "shell/headless/headless.h"
#include "storage/db_rec.h"
#include "storage/file_stamp.h"
#include "textmodel/ch_uses.h"
#include "windows/ch_click.h"
#include "windows/ch_event.h"
#include "windows/ch_la.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rows.h"
#include "windows/ch_show.h"
#include "windows/ch_show_line.h"
#include "windows/ch_stack.h"
#include "windows/ch_tool.h"
#include "windows/ch_track.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"
#include "windows/tests/menu_event.h"

namespace {

// Runs the word dictionary from stored record to window: saving entries, looking them up by word,
// pinyin or serial, formatting them, and opening them from menus and the mouse. The fixture writes
// a few entries and closes the files before the tests look anything up, so a test that adds
// entries opens both files again and closes them after. Page tests fill one document and read back
// its text and kind; window tests build on the same entries. The last tests cover the history of
// recent words, which is global state and therefore reset around them.
const char kTwenty[] = "一二三四五六七八九十百千万亿甲乙丙丁戊己";  // 20 hanzi

// Holds small dictionaries on disk plus one document, w_, with its uses, u_. The handles tree_ and
// data_ are null except while entries are being written, which is how TearDown knows whether a
// test stopped halfway.
class CiWordTest : public DictLibraryTest {
 protected:
  void SetUp() override {
    DictLibraryTest::SetUp();
    UUResetForTest();
    UUInstallFillers();
    MakeDictionary("cidian.kivarodb", "cidian.kivarotree");
    MakeDictionary("zidian.kivarodb", "zidian.kivarotree");
    MakeDictionary("yinghan.kivarodb", "yinghan.kivarotree");
    ConfirmDictionaryIsUsable();
    data_ = fopen(Path("cidian.kivarodb").c_str(), "r+b");
    tree_ = TreeOpenWrite(Path("cidian.kivarotree").c_str());
    ASSERT_TRUE(data_ && tree_);
    // An entry is its pinyin line followed by bands, one to a line: char is the headword, freq the
    // frequency, df the gloss and ser the serial key by which buttons and windows find the entry
    // again.
    Save("zhong1 guo2\nchar 中国\nfreq 12\ndf China\nser ZG01\n");
    Save("zhong1 hua2\nchar 中华\ndf China (literary)\nser ZH01\n");
    // The two entries for 好 differ in reading, so a look-up by word gives two hits while hao4
    // alone gives one. The position of the first is kept for the tests that read by position.
    hao_ = Save("hao3\nchar 好\nps adj\npsx rare-ext\ndf good\nex 很好\ntr very good\nser HAO1\n");
    Save("hao4\nchar 好\ndf to like\nser HAO2\n");
    Save(std::string("yi1 er4\nchar ") + kTwenty + "\ndf twenty\nser T20\n");
    // Both files are closed here so that what was written is on disk for the look-ups. The
    // pointers are cleared because TearDown closes whatever is not null.
    TreeClose(tree_);
    tree_ = nullptr;
    fclose(data_);
    data_ = nullptr;
    w_ = WjNew();
    u_ = UUNew();
    WjSetUses(w_, u_);
  }
  void TearDown() override {
    // The document must let go of its uses before they are freed, or it would hold a dangling
    // pointer when it is freed itself.
    WjSetUses(w_, nullptr);
    UUFree(u_);
    WjFree(w_);
    RecentWordsResetForTest();
    UUClearFillersForTest();
    if (tree_) TreeClose(tree_);
    if (data_) fclose(data_);
    DictLibraryTest::TearDown();
  }
  // Stores the text as a Chinese word entry with its keys and returns its position in the data
  // file. Both tree_ and data_ must be open; the key pair and the list of further keys are needed
  // by the call and dropped afterwards.
  long Save(const std::string &text) {
    DictKeyPair pair;
    DictKeyPairInit(&pair);
    DictKeyList *more = DictKeyListNew();
    long position = SaveEntry(tree_, data_, CZY_CIDIAN, text, &pair, more);
    DictKeyListFree(more);
    return position;
  }
  // Builds a page in w_ the way a window does: 21 looks up a word, 22 pinyin and 23 a serial key.
  // The document is cleared first, so Text() holds the result of the latest fill alone.
  KVStatus Fill(uint32_t kind, const char *argument) {
    WjClear(w_);
    UUArgs r;
    UUArgsInit(&r, kind);
    UUArgsPush(&r, argument);
    return UUFill(w_, &r);
  }
  std::string Text() { return WjContents(w_); }
  long hao_ = -1;
  Wenjian *w_ = nullptr;
  Uses *u_ = nullptr;
  TreeHandle *tree_ = nullptr;
  FILE *data_ = nullptr;
};

TEST_F(CiWordTest, OneHitOpensTheEntryTitledHeadwordAndPinyin) {
  ASSERT_EQ(Fill(21, "中国"), KV_OK);
  // A single hit skips the list: the page asked for was kind 21, but it turns into an entry page,
  // kind 5.
  EXPECT_EQ(UUGetKind(w_), 5u);
  EXPECT_STREQ(WjTitle(w_), "中国 zhong1 guo2");
  EXPECT_NE(Text().find("China"), std::string::npos);
  EXPECT_NE(Text().find("\n12 average occurrences per million characters of text"), std::string::npos);
  // The window can be rebuilt from its serial key.
  char serial[32];
  // The serial is taken from the uses of the document, not from its text, so it shows that the
  // fill recorded which entry is on view.
  ASSERT_EQ(UUSerialFromKey(u_, serial, sizeof serial), KV_OK);
  EXPECT_STREQ(serial, "ZG01");
  // The web links need a host; none is set by default.
  EXPECT_EQ(Text().find("web links"), std::string::npos);
  // The link is written while the page is filled, so the entry has to be filled again after the
  // host is set. The host is cleared before the text is examined, which leaves later tests without
  // one.
  ASSERT_EQ(WebLookUpSetCharacterHost("https://words.example/"), KV_OK);
  ASSERT_EQ(Fill(21, "中国"), KV_OK);
  WebLookUpSetCharacterHost(nullptr);
  // The link carries the headword as percent-escaped UTF-8: 中 is E4 B8 AD and 国 is E5 9B BD.
  EXPECT_NE(Text().find("\t<a gloss='press for Kivaro web links' href='https://words.example/cgi-bin/wenti.cgi?wenti="
                        "%E4%B8%AD%E5%9B%BD'>web links</a> for ‘中国’\n"),
            std::string::npos)
      << Text();
}

TEST_F(CiWordTest, WordsAreLookedUpByTheirFirstTwentyAndWholeKeysOnly) {
  // Twenty-one characters still find the entry of twenty, because the look-up goes by the first
  // twenty. Below that length the whole word has to match, so a headword that merely begins the
  // word is no hit.
  std::string twentyOne = std::string(kTwenty) + "庚";
  ASSERT_EQ(Fill(21, twentyOne.c_str()), KV_OK);
  EXPECT_EQ(UUGetKind(w_), 5u);
  EXPECT_NE(Text().find("twenty"), std::string::npos);

  ASSERT_EQ(Fill(21, "中国人"), KV_OK);  // 中国 is a headword; 中国人 is not
  EXPECT_EQ(Text(), "Zero entries\n");
}

TEST_F(CiWordTest, SeveralHitsListEachWithItsButtonAndTheEndLine) {
  ASSERT_EQ(Fill(21, "好"), KV_OK);
  // With two hits the page stays a list of kind 21, with a button for either entry that opens it
  // by its serial.
  EXPECT_EQ(UUGetKind(w_), 21u);
  std::string text = Text();
  size_t first = text.find("cmd='ci HAO1'"), second = text.find("cmd='ci HAO2'");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_NE(text.find("End of list. Total 2 items."), std::string::npos);
  char line[64];
  // Looking the word up also put it on top of the recent words, even though no entry was opened.
  ASSERT_EQ(RecentWordsLine(1, line, sizeof line), KV_OK);
  EXPECT_STREQ(line, "好");
}

TEST_F(CiWordTest, PinyinLookUpWithToneZeroMatchesEveryTone) {
  // Tone 0 stands for any tone here, so hao0 finds both hao3 and hao4.
  ASSERT_EQ(Fill(22, "hao0"), KV_OK);
  EXPECT_EQ(UUGetKind(w_), 22u);
  std::string text = Text();
  EXPECT_NE(text.find("cmd='ci HAO1'"), std::string::npos);
  EXPECT_NE(text.find("cmd='ci HAO2'"), std::string::npos);
  EXPECT_NE(text.find("End of list. Total 2 items."), std::string::npos);

  ASSERT_EQ(Fill(22, "hao4"), KV_OK);  // one entry: shown at once
  EXPECT_EQ(UUGetKind(w_), 5u);
  EXPECT_STREQ(WjTitle(w_), "好 hao4");

  // A quote would end the attribute and a bracket would end the argument of a button, so both are
  // written as escapes: %22 and %5D.
  ASSERT_EQ(Fill(22, "xyz\"]"), KV_OK);  // nothing: the buttons cannot break the page
  text = Text();
  // Searching backwards from place 0 can match at the start alone, so this asks whether the page
  // begins with the words.
  EXPECT_EQ(text.rfind("Zero entries\n", 0), 0u);
  EXPECT_EQ(text.find("[xyz\""), std::string::npos);
  EXPECT_NE(text.find("[xyz%22%5D]"), std::string::npos);  // escaped, read back whole
}

TEST_F(CiWordTest, EntryWithoutSerialWarnsAndOpensNothing) {
  // A record written without its keys: only its position finds it.
  data_ = fopen(Path("cidian.kivarodb").c_str(), "r+b");
  tree_ = TreeOpenWrite(Path("cidian.kivarotree").c_str());
  Wenjian *entry = WjNew();
  WjAppendStr(entry, "ren2\nchar 人\ndf person\n");
  DictSaveRequest request;
  DictSaveRequestInit(&request, entry, tree_, data_, CZY_CIDIAN);
  long position = DictSaveEntry(&request);
  WjFree(entry);
  fclose(data_);
  data_ = nullptr;
  TreeClose(tree_);
  tree_ = nullptr;
  ASSERT_GT(position, 0);
  // The text put in beforehand shows that a refused entry leaves the document as it was, neither
  // cleared nor added to.
  WjAppendStr(w_, "before");
  EXPECT_EQ(UseCiFilePos(w_, position), KV_NOT_OK);
  EXPECT_EQ(Text(), "before");
  std::vector<std::string> reports = ShowReports();
  // The refusal is reported exactly once, and the report names the function and the band it looked
  // for.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("UseCiFilePos: ser?"), std::string::npos);
}

TEST_F(CiWordTest, SerialListOfMoreThanAHundredGoesOnFromItsLastEntry) {
  tree_ = TreeOpenWrite(Path("cidian.kivarotree").c_str());
  data_ = fopen(Path("cidian.kivarodb").c_str(), "r+b");
  // The serials are padded to three digits so that their order as text is their order as numbers;
  // without the zeros S10 would sort before S2.
  for (int i = 1; i <= 150; i++) {
    char text[120];
    snprintf(text, sizeof text, "ma3\nchar 马\ndf horse %d\nser S%03d\n", i, i);
    Save(text);
  }
  TreeClose(tree_);
  tree_ = nullptr;
  fclose(data_);
  data_ = nullptr;
  ASSERT_EQ(Fill(23, "S001"), KV_OK);
  std::string text = Text();
  size_t lines = 0;
  // The space after ci matters: it keeps the button that continues the list, whose command is
  // ciser, out of the count.
  for (size_t at = text.find("cmd='ci "); at != std::string::npos; at = text.find("cmd='ci ", at + 1)) lines++;
  EXPECT_EQ(lines, 100u);
  // The list stops at 100 lines, and the button for more starts from S100, the last entry shown,
  // so that entry opens the next page again.
  EXPECT_NE(text.find("<qov cmd='ciser S100'/>(more)"), std::string::npos);
  ASSERT_EQ(Fill(23, "S100"), KV_OK);
  text = Text();
  EXPECT_LT(text.find("cmd='ci S100'"), text.find("cmd='ci S101'"));
}

// One entry under every switch that hides a part: what goes and what stays.
TEST_F(CiWordTest, HideSwitchesAndFlags) {
  Wenjian *entry = WjNew();
  WjAppendStr(entry, "hao3\nchar 好\nps adj\npsx rare-ext\ndf good\nex 很好\ntr very good\nser HAO1\n");
  // Each row names texts that must be on the page and texts that must not. Hiding hanzi also takes
  // away the example 很好 and its translation, while hiding the gloss takes the rare-ext note with
  // it. The leading space in \" good\" makes it match the translation \"very good\" as well.
  struct {
    const char *name;
    int hideHanzi, hidePinyin, hideGloss, flags;
    std::vector<const char *> present, absent;
  } cases[] = {
      {"all shown", 0, 0, 0, 0, {"好", "hao3", "good", "很好", "very good", "rare-ext"}, {}},
      {"hanzi and pinyin hidden", 1, 1, 0, 0, {"good", "rare-ext"}, {"很好", "very good", "hao3"}},
      {"gloss hidden", 0, 0, 1, 0, {"很好"}, {" good", "rare-ext"}},
      {"headword line only", 0, 0, 0, 0x8, {"好\n"}, {"hao3", "good"}},
      {"new mark", 0, 0, 0, 0x80, {"value='+'", "good"}, {}},
  };
  for (const auto &c : cases) {
    DictHideFlags sw;
    DictHideFlagsInit(&sw);
    sw.hideHanzi = c.hideHanzi;
    sw.hidePinyin = c.hidePinyin;
    sw.hideGloss = c.hideGloss;
    Wenjian *out = WjNew();
    // The entry comes from a document and not from a data file, so the new mark can come from the
    // flags alone.
    ASSERT_EQ(CiFormatEntry(entry, out, nullptr, nullptr, 0, nullptr, 0, c.flags, &sw), KV_OK) << c.name;
    std::string text = WjContents(out);
    for (const char *p : c.present) EXPECT_NE(text.find(p), std::string::npos) << c.name << ": " << p << " in " << text;
    for (const char *a : c.absent) EXPECT_EQ(text.find(a), std::string::npos) << c.name << ": " << a << " in " << text;
    // Looking for single texts can't prove that nothing else was written, so the headword line is
    // compared whole.
    if (c.flags == 0x8) {
      EXPECT_EQ(text, "好\n");
    }
    WjFree(out);
  }
  WjFree(entry);
}

// An entry formatted at its position (its record read straight into a
// buffer) reads as the record read into a document and formatted; so do its
// headword and pinyin.
TEST_F(CiWordTest, EntryAtItsPositionFormatsAsItsRecordReadIntoADocument) {
  data_ = fopen(Path("cidian.kivarodb").c_str(), "r+b");
  tree_ = TreeOpenWrite(Path("cidian.kivarotree").c_str());
  ASSERT_TRUE(data_ && tree_);
  // Records as stored, unchecked: a band longer than a line read in (cut on
  // a whole character), blank lines, a rule.
  auto store = [&](const std::string &text) {
    // The record goes straight to DictSaveEntry without the fixture's Save, so odd bands and blank
    // lines reach the file as they stand.
    Wenjian *w = WjNew();
    WjAppendStr(w, text.c_str());
    DictSaveRequest request;
    DictSaveRequestInit(&request, w, tree_, data_, CZY_CIDIAN);
    long position = DictSaveEntry(&request);
    EXPECT_GT(position, 0);
    WjFree(w);
    return position;
  };
  // The band's name and space take 3 bytes and the letters 2995, together 2998, so the first 中
  // covers bytes 2999 to 3001. The 300 hanzi add 900 bytes, 3898 in all.
  std::string longBand = "df " + std::string(2995, 'x');  // the 2999th byte begins a hanzi
  for (int i = 0; i < 300; i++) longBand += "中";
  std::vector<long> positions = {hao_,
                                 store("tou2 fa5\nchar 头发[頭髮]\ndf hair\nmw 根[gen1]\nser TF1\n"),
                                 store("chang2\nchar 长\n" + longBand + "\ndf long\nser CH1\n"),
                                 store("a1\nchar 阿\n\n   \ndf prefix\nhr\nfreq 3\nser A1\n")};
  // Written bytes may still sit in the stream's buffer; the flush puts them in the file for any
  // read that doesn't go through that buffer.
  fflush(data_);
  for (int flags : {0, (int)CI_FMT_LIST_LINE, (int)CI_FMT_MONOSYLLABIC, (int)(CI_FMT_LIST_LINE | CI_FMT_LIST_HEADWORD)}) {
    for (long position : positions) {
      Wenjian *direct = WjNew();
      KVStatus status = CiFormatEntryAtPos(direct, data_, position, flags, nullptr);
      Wenjian *entry = WjNew();
      uint8_t recordFlags[6] = {};
      ASSERT_EQ(DictAppendFlatDbRec(entry, data_, position, recordFlags), KV_OK);
      // Formatting by position works out some flags for itself: the new mark from the lowest bit
      // of the first record flag, no frequency, and pinyin first when that option is set.
      // Formatting through a document has to be given the same ones, or the two texts would differ
      // for that reason alone.
      int more = (recordFlags[0] & 1 ? CI_FMT_NEW : 0) | CI_FMT_NO_FREQ | (OptDictFlag(OPT_QUERY) ? CI_FMT_PINYIN_FIRST : 0);
      Wenjian *through = WjNew();
      // The statuses are compared rather than required to be KV_OK, since the two ways must also
      // agree when they refuse. Plain formatting, flags 0, has to succeed for the stored records.
      EXPECT_EQ(status, CiFormatEntry(entry, through, nullptr, nullptr, 0, nullptr, 0, flags | more, nullptr));
      EXPECT_EQ(WjContents(direct), WjContents(through)) << "flags " << flags << " at " << position;
      if (flags == 0) {
        EXPECT_EQ(status, KV_OK) << StatusMessage(status) << " at " << position;
      }
      char headword[80], pinyin[CI_PINYIN_OUT], headwordThrough[80], pinyinThrough[CI_PINYIN_OUT];
      // Here just the new mark is added on the other side. The buffers on both sides have equal
      // sizes because a cut depends on the room.
      KVStatus texts = CiFormatTextsAtPos(data_, position, flags, headword, sizeof headword, pinyin, sizeof pinyin, nullptr);
      EXPECT_EQ(texts, CiFormatEntry(entry, nullptr, nullptr, headwordThrough, sizeof headwordThrough, pinyinThrough,
                                     sizeof pinyinThrough, flags | (recordFlags[0] & 1 ? CI_FMT_NEW : 0), nullptr));
      // After a failure the buffers may hold nothing usable, as they are not set beforehand, so
      // they are compared on success alone.
      if (texts == KV_OK) {
        EXPECT_STREQ(headword, headwordThrough) << "at " << position;
        EXPECT_STREQ(pinyin, pinyinThrough) << "at " << position;
      }
      WjFree(direct);
      WjFree(entry);
      WjFree(through);
    }
  }
}

// The summary is the formatted entry's first line, cut on a whole character
// as a line read into a buffer of that size is.
TEST_F(CiWordTest, SummaryIsTheFirstLineCutOnAWholeCharacter) {
  FILE *data = fopen(Path("cidian.kivarodb").c_str(), "rb");
  ASSERT_NE(data, nullptr);
  Wenjian *formatted = WjNew();
  ASSERT_EQ(CiFormatEntryAtPos(formatted, data, hao_, 0, nullptr), KV_OK);
  // The small sizes lie around one hanzi: 好 takes three bytes, so a room of 3 can't hold it with
  // the ending zero and a room of 4 just can.
  for (size_t size : {1, 2, 3, 4, 5, 8, 40, 400}) {
    // The room is filled with x so that a summary that wrote nothing can't pass for an empty one.
    std::vector<char> expected(size), got(size, 'x');
    // Reading a line moves the document's reading place on, so without the rewind the next size
    // would be compared with the second line.
    WjRewind(formatted);
    WjGetLineNoNewline(formatted, expected.data(), size);
    ASSERT_EQ(CiEntrySummary(data, hao_, got.data(), size, 0, nullptr), KV_OK);
    EXPECT_STREQ(got.data(), expected.data()) << size;
  }
  char line[400];
  ASSERT_EQ(CiEntrySummary(data, hao_, line, sizeof line, 0, nullptr), KV_OK);
  EXPECT_NE(strstr(line, "good"), nullptr) << line;
  WjFree(formatted);
  fclose(data);
}

TEST_F(CiWordTest, TheHeadwordShowsInTheReadersForm) {
  Wenjian *entry = WjNew();
  WjAppendStr(entry, "tou2 fa5\nchar 头发[頭髮]\ndf hair\nser TF1\n");
  // The record stores the simple form first and the full form in brackets. The reader's form
  // decides which of them leads, and hiding equivalents drops the bracketed one, whichever it is.
  struct {
    const char *name;
    int simple, hideEquivalents, flags;
    const char *shown;
  } cases[] = {
      {"simple form: as stored", 1, 0, 0x8, "头发[頭髮]\n"},
      {"full form: the full form leads", 0, 0, 0x8, "頭髮[头发]\n"},
      {"equivalents hidden, simple", 1, 1, 0x8, "头发\n"},
      {"equivalents hidden, full", 0, 1, 0x8, "頭髮\n"},
  };
  for (const auto &c : cases) {
    DictHideFlags sw;
    DictHideFlagsInit(&sw);
    // The form is held in two switches, and the test sets them alike so that they can't ask for
    // different forms.
    sw.simpleForm = sw.simpleFormAgain = c.simple;
    sw.hideSFEquiv = c.hideEquivalents;
    Wenjian *out = WjNew();
    ASSERT_EQ(CiFormatEntry(entry, out, nullptr, nullptr, 0, nullptr, 0, c.flags, &sw), KV_OK) << c.name;
    EXPECT_EQ(WjContents(out), c.shown) << c.name;
    WjFree(out);
  }
  WjFree(entry);
}

TEST_F(CiWordTest, OutTextsAreCutOnCharacterBoundaries) {
  Wenjian *entry = WjNew();
  WjAppendStr(entry, "zhong1\nchar 中国中国\ndf x\nser A1\n");
  char headword[8];  // room for two characters and 1 byte
  char pinyin[4];
  // Without an output document the call just fills the two buffers. The headword needs 2*3 + 1 = 7
  // bytes for two characters and 10 for three, so 8 gives two; the pinyin keeps three letters and
  // the ending zero.
  ASSERT_EQ(CiFormatEntry(entry, nullptr, nullptr, headword, sizeof headword, pinyin, sizeof pinyin, 0, nullptr),
            KV_OK);
  EXPECT_STREQ(headword, "中国");
  EXPECT_STREQ(pinyin, "zho");
  WjFree(entry);

  char arg[64];
  CiButtonArgument("say \"hi\" [x]", arg, sizeof arg);
  EXPECT_STREQ(arg, "say %22hi%22 %5Bx%5D");
}

TEST_F(CiWordTest, LookUpsCachedAndPlainAgree) {
  uint32_t cps[CI_WORD_MAX];
  int n = CiWordCodePoints("好", cps, CI_WORD_MAX);
  long plain[4], cached[4];
  TreeHandle *cache = nullptr;
  EXPECT_EQ(CiLookUpWord(cps, n, plain, 4), 2);
  EXPECT_EQ(CiLookUpWordCached(&cache, cps, n, cached, 4), 2);
  // The second answer goes to places 2 and 3, so comparing plain[1] with cached[3] checks the
  // look-up made on the tree that was already open.
  EXPECT_EQ(CiLookUpWordCached(&cache, cps, n, cached + 2, 2), 2);  // the tree stays open
  EXPECT_EQ(plain[0], cached[0]);
  EXPECT_EQ(plain[1], cached[3]);
  EXPECT_EQ(plain[0], hao_);
  CiCloseCached(&cache);
  n = CiWordCodePoints("中国人", cps, CI_WORD_MAX);
  // The position starts at 0 so that the -1 checked below must have been written by the failed
  // look-up.
  long none = 0;
  EXPECT_EQ(CiIsWord(cps, n, &none), 0);
  EXPECT_EQ(none, -1);
}

// One walk per start answers every length as asking each length does: runs
// built from the headwords' characters, checked against CiIsWordCached.
TEST_F(CiWordTest, WordLengthsFromOneWalkAgreeWithAskingEachLength) {
  // The characters come from the stored headwords, with 人 added, so random runs often come close
  // to a word without being one.
  std::vector<uint32_t> alphabet;
  for (const char *w : {"中国", "中华", "好", kTwenty, "人"}) {
    uint32_t cps[CI_WORD_MAX];
    int n = CiWordCodePoints(w, cps, CI_WORD_MAX);
    for (int i = 0; i < n; i++) alphabet.push_back(cps[i]);
  }
  // The fixed seed gives the same runs each time, so a failure can be repeated.
  std::mt19937 rng(45);
  // The two ways of asking keep separate cached trees, so neither can lean on what the other has
  // opened or left behind.
  TreeHandle *walk = nullptr, *ask = nullptr;
  std::vector<std::vector<uint32_t>> runs;
  uint32_t twenty[CI_WORD_MAX];
  int t = CiWordCodePoints(kTwenty, twenty, CI_WORD_MAX);
  runs.push_back(std::vector<uint32_t>(twenty, twenty + t));      // the whole twenty-character word
  runs.push_back(std::vector<uint32_t>(twenty, twenty + t - 1));  // one short of it
  const uint32_t zhong = 0x4E2D, guo = 0x56FD, hua = 0x534E;
  for (int k = 0; k < 300; k++) {
    std::vector<uint32_t> run;
    size_t length = 1 + rng() % CI_WORD_MAX;
    while (run.size() < length) {
      switch (rng() % 4) {  // words and their pieces, then any character
        case 0: run.insert(run.end(), {zhong, guo}); break;
        case 1: run.insert(run.end(), {zhong, hua}); break;
        case 2: run.push_back(zhong); break;
        default: run.push_back(alphabet[rng() % alphabet.size()]); break;
      }
    }
    // Adding a pair of characters can overshoot the wanted length by one, so the run is cut back
    // to it.
    run.resize(length);
    runs.push_back(run);
  }
  int words = 0;
  for (const auto &run : runs) {
    // The array is indexed by word length, not by place, hence the extra element for a word of
    // CI_WORD_MAX characters.
    uint8_t isWord[CI_WORD_MAX + 1];
    int count = static_cast<int>(run.size());
    int longest = CiWordLengthsCached(&walk, run.data(), count, isWord);
    // The longest length is 1 when no word of two or more begins the run, as a single character is
    // the least answer.
    int expectedLongest = 1;
    for (int n = 2; n <= count; n++) {
      int asked = CiIsWordCached(&ask, run.data(), n, nullptr);
      EXPECT_EQ(isWord[n], asked) << n;
      if (asked) expectedLongest = n, words++;
    }
    EXPECT_EQ(longest, expectedLongest);
  }
  // If no run held a word, the comparisons above would agree trivially; the count shows that real
  // words were met.
  EXPECT_GT(words, 5);  // the runs do hold words
  CiCloseCached(&walk);
  CiCloseCached(&ask);
}

TEST_F(CiWordTest, WordInTheOtherFormsIsRetriedWithEachCharactersCounterpart) {
  // The character dictionary ties 國 to its simple form 国. That is what lets 中國, which is no
  // headword, be tried again as 中国, with 中 kept because it has no counterpart.
  ASSERT_NO_FATAL_FAILURE(
      SaveEntries("zidian", CZY_ZIDIAN, {"\xE5\x9C\x8B(S\xE5\x9B\xBD)[guo2] country\n"}));  // 國(S国)

  // This flag governs the second try: with it cleared the word is simply not found, and with it
  // set the same fill opens the entry.
  OptPinyinIndexFlag(OPT_CLEAR);
  ASSERT_EQ(Fill(21, "中國"), KV_OK);
  EXPECT_EQ(Text(), "Zero entries\n");
  OptPinyinIndexFlag(OPT_SET);
  ASSERT_EQ(Fill(21, "中國"), KV_OK);
  EXPECT_EQ(UUGetKind(w_), 5u);
  EXPECT_STREQ(WjTitle(w_), "中国 zhong1 guo2");
  uint32_t variant = 0;
  EXPECT_EQ(ZiVariantCacheLookup(0x570B, &variant), 1);  // remembered for the next look-up
  EXPECT_EQ(variant, 0x56FDu);
  // A single character is never retried, nor a word none of whose characters has a counterpart.
  ASSERT_EQ(Fill(21, "國"), KV_OK);
  EXPECT_EQ(Text(), "Zero entries\n");
  ASSERT_EQ(Fill(21, "中人"), KV_OK);
  EXPECT_EQ(Text(), "Zero entries\n");
  OptPinyinIndexFlag(OPT_CLEAR);
}

TEST_F(CiWordTest, MonosyllabicReadingButtonsAndNestedInEntries) {
  Wenjian *entry = WjNew();
  WjAppendStr(entry, "hao3\nchar 好\ndf good\nser HAO1\n");
  // Bit 0x1 asks for the button that lists words with this reading. Either 0x8000 or 0x4 beside it
  // takes the button away, but the pinyin itself stays in all four cases.
  struct {
    int flags;
    bool buttons;
  } cases[] = {{0x1, true}, {0x1 | 0x8000, false}, {0x1 | 0x4, false}, {0, false}};
  for (const auto &c : cases) {
    Wenjian *out = WjNew();
    ASSERT_EQ(CiFormatEntry(entry, out, nullptr, nullptr, 0, nullptr, 0, c.flags, nullptr), KV_OK);
    std::string text = WjContents(out);
    bool has = text.find("<qov gloss='press to list words containing 好 read “hao3”' cmd='zcpy 好 hao3' shape='6' />") !=
               std::string::npos;
    EXPECT_EQ(has, c.buttons) << c.flags << ": " << text;
    EXPECT_NE(text.find("hao3"), std::string::npos);
    WjFree(out);
  }
  WjFree(entry);

  // An "in" band writes the entry it names in place, as a list line.
  entry = WjNew();
  WjAppendStr(entry, "zhong1 guo2 ren2\nchar 中国人\ndf Chinese person\nin [ZG01]\nser ZGR1\n");
  Wenjian *out = WjNew();
  ASSERT_EQ(CiFormatEntry(entry, out, nullptr, nullptr, 0, nullptr, 0, 0, nullptr), KV_OK);
  std::string text = WjContents(out);
  // The nested line (marked new, as the fixture's records are) stays in the entry's line.
  EXPECT_EQ(text.rfind("中国人 zhong1 guo2 ren2 Chinese person <", 0), 0u) << text;
  const std::string nested = "<qov cmd='ci ZG01' gloss='press to open this entry' shape='6' />中国 zhong1 guo2\n";
  // The sizes are unsigned, so the subtraction below would wrap round to a huge start if the text
  // were shorter than the nested line.
  ASSERT_GT(text.size(), nested.size());
  EXPECT_EQ(text.substr(text.size() - nested.size()), nested) << text;
  // The sole line break is the last character, so the nested entry closes the line and doesn't
  // start one of its own.
  EXPECT_EQ(text.find('\n'), text.size() - 1);
  WjFree(out);
  DictHideFlags sw;
  DictHideFlagsInit(&sw);
  sw.hideHanzi = 1;  // then only the look-up button and the text
  out = WjNew();
  ASSERT_EQ(CiFormatEntry(entry, out, nullptr, nullptr, 0, nullptr, 0, 0, &sw), KV_OK);
  text = WjContents(out);
  EXPECT_NE(text.find("cmd='ci [ZG01]'"), std::string::npos) << text;
  // The space after 中国 makes the search match the nested headword and not the beginning of 中国人.
  EXPECT_EQ(text.find("中国 "), std::string::npos) << text;
  WjFree(out);
  WjFree(entry);
}

TEST_F(CiWordTest, HeadwordPinyinFrequencyAndFirstCharactersOfEntries) {
  data_ = fopen(Path("cidian.kivarodb").c_str(), "r+b");
  tree_ = TreeOpenWrite(Path("cidian.kivarotree").c_str());
  // The pinyin line carries a remark and a star, and the frequency is above 65535; the checks
  // below see how these come back from the record.
  long starred = Save("ren2 (lit.)*\nchar 人[亻]\nfreq 70000\ndf person\nser REN1\n");
  TreeClose(tree_);
  tree_ = nullptr;
  fclose(data_);
  data_ = nullptr;
  long zg = -1;
  uint32_t cps[CI_WORD_MAX];
  ASSERT_EQ(CiIsWord(cps, CiWordCodePoints("中国", cps, CI_WORD_MAX), &zg), 1);

  // The first call finds no open file, opens one and leaves it here; the later calls use it, and
  // the test has to close it.
  FILE *data = nullptr;
  uint32_t headword[4];
  ASSERT_EQ(CiHeadwordAtPos(zg, headword, 4, &data), KV_OK);
  EXPECT_EQ(headword[0], 0x4E2Du);
  EXPECT_EQ(headword[1], 0x56FDu);
  EXPECT_EQ(headword[2], 0u);
  EXPECT_NE(data, nullptr);  // kept for the next call
  // Two characters need a third place for the ending zero, so a room of 2 is refused rather than
  // cut.
  EXPECT_EQ(CiHeadwordAtPos(zg, headword, 2, &data), KV_ERR_PARAM);

  int star = -1;
  EXPECT_EQ(CiEntryFrequency(zg, &data, &star), 12);
  EXPECT_EQ(star, 0);
  // The value 0xFFFF answers both a frequency too large, here 70000, and an entry without a freq
  // band, so a caller can't tell these two apart.
  EXPECT_EQ(CiEntryFrequency(starred, &data, &star), 0xFFFF);  // beyond 16 bits
  EXPECT_EQ(star, 1);
  EXPECT_EQ(CiEntryFrequency(hao_, &data, &star), 0xFFFF);  // no freq band
  fclose(data);

  char hw[CI_HEADWORD_OUT], py[CI_PINYIN_OUT];
  ASSERT_EQ(CiReadHeadwordAndPinyin(starred, hw, sizeof hw, py, sizeof py), KV_OK);
  EXPECT_STREQ(hw, "人[亻]");
  // The reading comes back without the remark and the star, whereas the headword keeps its
  // bracketed form.
  EXPECT_STREQ(py, "ren2");

  long positions[] = {zg, hao_, starred};
  uint32_t first[3];
  ASSERT_EQ(CiFirstCharsOfEntries(first, 3, positions, 3), 3);
  EXPECT_EQ(first[0], 0x4E2Du);
  EXPECT_EQ(first[1], 0x597Du);
  EXPECT_EQ(first[2], 0x4EBAu);
  // The room for results limits the answer: with three positions but one place, one character is
  // returned.
  EXPECT_EQ(CiFirstCharsOfEntries(first, 1, positions, 3), 1);

  std::filesystem::remove(Path("cidian.kivarodb"));
  EXPECT_EQ(CiReadHeadwordAndPinyin(zg, hw, sizeof hw, py, sizeof py), KV_ERR_FNF);
}

// With settled files the Convert reads keep the cidian mapped: a data file
// shortened in place below an entry answers a read error (the old mapping
// touched there would kill the process), and one replaced on disk is read
// as it is now.
TEST_F(CiWordTest, ConvertReadsFollowAShortenedOrReplacedDataFile) {
  long settle = FileStampSettleForTest(0);
  // Reads are made to go to the data file and not through the index, and anything kept from
  // earlier reads is dropped, so the mapping under test is made by the first read below.
  CiReadUseIndex(false);
  CiReadForget();
  std::string path = Path("cidian.kivarodb"), copy = Path("cidian.new");
  data_ = fopen(path.c_str(), "r+b");
  tree_ = TreeOpenWrite(Path("cidian.kivarotree").c_str());
  std::string filler;
  // Twenty times six letters make 120 bytes, so the 120 entries hold at least 14400 bytes of
  // filler. That puts the next entry past 8192, well beyond the 4096 bytes left after the file is
  // shortened.
  for (int i = 0; i < 20; i++) filler += "alpha ";
  for (int i = 0; i < 120; i++)  // entries enough for the next to lie pages into the file
    ASSERT_GT(Save("zi4\nchar \xE5\xAD\x97\ndf " + filler + "\nser ZI" + std::to_string(100 + i) + "\n"), 0);
  long ren = Save("ren2\nchar \xE4\xBA\xBA\ndf person\nser REN1\n");
  TreeClose(tree_);
  tree_ = nullptr;
  fclose(data_);
  data_ = nullptr;
  ASSERT_GT(ren, 8192);
  char hw[CI_HEADWORD_OUT], py[CI_PINYIN_OUT];
  ASSERT_EQ(CiReadHeadwordAndPinyin(ren, hw, sizeof hw, py, sizeof py), KV_OK);
  EXPECT_STREQ(hw, "\xE4\xBA\xBA");

  {  // the replacement: another entry at the same place
    // The copy is taken while the file is still whole; the original is shortened later and the
    // copy then takes its name.
    std::filesystem::copy_file(path, copy);
    FILE *to = fopen(copy.c_str(), "r+b");
    ASSERT_NE(to, nullptr);
    ASSERT_EQ(fseek(to, ren, SEEK_SET), 0);
    long length = 0;
    // The new record must fill the place of the old one, so its length is read first and handed to
    // the write, and the new text is checked to be shorter.
    ASSERT_EQ(DbRecReadLength(to, &length), KV_OK);
    const char text[] = "ren2\nchar \xE4\xBB\x81\n";
    ASSERT_GT(length, (long)sizeof text);
    const uint8_t plain[6] = {DB_REC_MARK | DB_REC_VALID};
    ASSERT_EQ(DbRecWriteBytes(text, sizeof text - 1, to, ren, length, plain), KV_OK);
    fclose(to);
  }
  // Shortening keeps the same file under the same name, so a mapping made earlier now reaches past
  // its end. The entry lies in that part and must answer a read error.
  ASSERT_EQ(truncate(path.c_str(), 4096), 0);
  EXPECT_EQ(CiReadHeadwordAndPinyin(ren, hw, sizeof hw, py, sizeof py), KV_ERR_READ);
  std::filesystem::rename(copy, path);
  ASSERT_EQ(CiReadHeadwordAndPinyin(ren, hw, sizeof hw, py, sizeof py), KV_OK);
  EXPECT_STREQ(hw, "\xE4\xBB\x81");
  // The mapping is dropped before the index and the settling time are put back, so the next test
  // doesn't start from this file.
  CiReadForget();
  CiReadUseIndex(true);
  FileStampSettleForTest(settle);
}

// Collects the history from the top. Lines are numbered from 1, and the first number without a
// line ends the loop.
std::vector<std::string> RecentLines() {
  std::vector<std::string> out;
  char line[100];
  for (int i = 1; RecentWordsLine(i, line, sizeof line) == KV_OK; i++) out.emplace_back(line);
  return out;
}

// ---- through the windows ------------------------------------------------------------------------

class CiWindowTest : public CiWordTest {
 protected:
  void SetUp() override {
    CiWordTest::SetUp();
    QiangResetForTest();
    StackResetForTest();
    HeadlessSetNewWindowFrame(0, 44, 800, 600);
  }
  // The windows and their stack go first, while the dictionaries and fillers that their pages were
  // built from are still there.
  void TearDown() override {
    QiangResetForTest();
    StackResetForTest();
    CiWordTest::TearDown();
  }
  static void Menu(int tag) { SendMenuChoice(tag); }
};

TEST_F(CiWindowTest, LookingUpAWordInATextOpensItsEntryAndTopsRecentWords) {
  RecentWordsAdd("好");
  Vindo *v = VVNew(0);
  ASSERT_NE(v, nullptr);
  Wenjian *doc = VVWenjian(v);
  WjSetTitle(doc, "Doc");
  WjAppendStr(doc, "我爱中国。");
  VVSetCurrent(v);
  // Selections are in bytes: 我爱 takes 2*3 = 6, and 中国 the next 6, up to 12.
  WjSetSel(doc, 6, 12);  // 中国
  Menu(56);              // Look Up Selection
  Vindo *now = VVCurrent();
  ASSERT_NE(now, v);
  EXPECT_EQ(UUGetKind(VVWenjian(now)), 5u);
  EXPECT_STREQ(WjTitle(VVWenjian(now)), "中国 zhong1 guo2");
  char line[64];
  ASSERT_EQ(RecentWordsLine(1, line, sizeof line), KV_OK);
  EXPECT_STREQ(line, "中国");
}

// What a user does: with the hand tool, press on 中 of 我爱中国, drag on to
// 国 and let go.  A press alone takes the one character (whose entry is a
// character page); the sweep over both looks the word up in a sub-window of
// its own.
TEST_F(CiWindowTest, SweepingAWordInATextOpensItsEntryAndTopsRecentWords) {
  RecentWordsAdd("好");
  ToolResetForTest();
  ToolSetCurrent(TOOL_HAND);
  Vindo *v = VVNew(0);
  ASSERT_NE(v, nullptr);
  Wenjian *doc = VVWenjian(v);
  WjSetTitle(doc, "Doc");
  WjAppendStr(doc, "我爱中国。\n");
  WjSetSel(doc, 0, 0);
  VVSetCurrent(v);
  Disco *disco = VVDisco(v);
  // The rows must be laid out and the text scrolled to its start before cells are measured, as the
  // places used below depend on both.
  ShowLayoutQiang(disco);
  LAScrollTo(doc, 0, 0);

  // The middles of the cells of 中 (byte 6) and 国 (byte 9) on the first text row.
  uint16_t offsets[MARKUP_CELL_ARRAY];
  double xs[MARKUP_CELL_ARRAY];
  // Cell positions are counted from the pen, so it is set to the left edge of the line to make
  // them match the places of mouse events.
  DiscoSetPenX(disco, ShowLineLeft(disco, doc, 0));
  int n = HitTestParsedLine(disco, doc, "我爱中国。\n", offsets, xs);
  // Finds the cell that begins at a byte offset and returns its middle; a cell runs from its own
  // edge to the next one. The middle keeps the event clear of the border between two characters.
  auto middle = [&](int offset) {
    for (int i = 0; i < n; i++)
      if (offsets[i] == offset) return (xs[i] + xs[i + 1]) / 2;
    ADD_FAILURE() << "no cell at " << offset;
    return 0.0;
  };
  // Half a row is added to the row's top so that the event falls inside the row.
  double y = RowY(disco, VVFirstTextRow(v), nullptr) + disco->rowhi / 2.0;
  auto event = [&](int kind, double x) {
    KivaroEvent e;
    KEInit(&e);
    KESetType(&e, kind);
    KESetOsWin(&e, disco->osWin);
    KESetXY(&e, x, y);
    KESetClicks(&e, 1);
    return e;
  };
  auto selection = [&] {
    uint32_t s = 0, end = 0;
    WjGetSel(doc, &s, &end);
    return std::make_pair(s, end);
  };

  KivaroEvent down = event(KV_EV_MOUSE_DOWN, middle(6));
  // The press goes to the view, which selects the character under it. The drag and the release
  // then go to the mouse tracker, so the press has to come first.
  DispatchKivaroEvent(&down, KV_VIEW_QIANG);
  EXPECT_EQ(selection(), std::make_pair(6u, 9u));
  KivaroEvent drag = event(KV_EV_MOUSE_DRAGGED, middle(9));
  MouseTrackerDispatch(&drag);
  EXPECT_EQ(selection(), std::make_pair(6u, 12u));
  KivaroEvent up = event(KV_EV_MOUSE_UP, middle(9));
  MouseTrackerDispatch(&up);
  MouseTrackerClear();
  ToolResetForTest();

  // The release makes the look-up, and its entry becomes the current window in place of the text.
  Vindo *now = VVCurrent();
  ASSERT_NE(now, v);
  EXPECT_EQ(UUGetKind(VVWenjian(now)), 5u);
  EXPECT_STREQ(WjTitle(VVWenjian(now)), "中国 zhong1 guo2");
  EXPECT_NE(WjContents(VVWenjian(now)).find("China"), std::string::npos);
  char line[64];
  ASSERT_EQ(RecentWordsLine(1, line, sizeof line), KV_OK);
  EXPECT_STREQ(line, "中国");
}

TEST_F(CiWindowTest, RecentWordsWindowShowsTheHistoryAndClosingKeepsIt) {
  RecentWordsAdd("好");
  RecentWordsAdd("中国");
  Menu(96);
  Vindo *v = VVCurrent();
  ASSERT_NE(v, nullptr);
  Wenjian *w = VVWenjian(v);
  EXPECT_STREQ(WjTitle(w), "Recent Words");
  EXPECT_EQ(RecentWordsIsText(w), 1);
  EXPECT_EQ(WjContents(w), "中国\n好\n");
  RecentWordsAdd("人");  // shown at once in the open window
  EXPECT_EQ(WjContents(w), "人\n中国\n好\n");
  // The window just shows the history, so closing it must leave the three words and their order
  // alone.
  VVClose(v, 0, 1);
  EXPECT_EQ(RecentLines(), (std::vector<std::string>{"人", "中国", "好"}));
}

TEST_F(CiWindowTest, ChoosingADictionaryLocationForTheSession) {
  namespace fs = std::filesystem;
  fs::path good = dir_ / "good", bad = dir_ / "bad";
  fs::create_directories(good);
  fs::create_directories(bad);
  for (const char *name : {"cidian.kivarodb", "cidian.kivarotree"}) fs::copy_file(k4db_ / name, good / name);
  // A data file with another dictionary's index: they do not belong together.
  fs::copy_file(k4db_ / "cidian.kivarodb", bad / "cidian.kivarodb");
  fs::copy_file(k4db_ / "zidian.kivarotree", bad / "cidian.kivarotree");
  auto command = [](const fs::path &folder) {
    // The folder is put between brackets in the command, so it is escaped in case the path holds
    // characters that would end the argument.
    return "xdic c 0 [" + TagEscapeArgument((folder.string() + "/cidian.kivarodb").c_str()) + "]";
  };
  char folder[KV_PATH_MAX];
  // A mismatched pair is refused with one message, and the location in use stays what it was.
  EXPECT_EQ(UUDoCommand(nullptr, nullptr, command(bad).c_str(), UU_ROW_CHOOSE, 1), KV_NOT_OK);
  ASSERT_EQ(DbLocFolder(CZYLocForKind(CZY_CIDIAN), folder, sizeof folder), KV_OK);
  EXPECT_EQ(std::string(folder), k4db_.string() + "/");
  EXPECT_EQ(HeadlessMessages().size(), 1u);

  EXPECT_EQ(UUDoCommand(nullptr, nullptr, command(good).c_str(), UU_ROW_CHOOSE, 1), KV_OK);
  ASSERT_EQ(DbLocFolder(CZYLocForKind(CZY_CIDIAN), folder, sizeof folder), KV_OK);
  EXPECT_EQ(std::string(folder), good.string() + "/");
  EXPECT_EQ(QiangFirst(), nullptr);  // no window was needed
  // Words are looked up there, under the names the files were found by.
  uint32_t word[CI_WORD_MAX];
  long position = -1;
  EXPECT_EQ(CiIsWord(word, CiWordCodePoints("中国", word, CI_WORD_MAX), &position), 1);

  // A command that isn't carried out must not leave an empty window behind.
  EXPECT_EQ(UUDoCommand(nullptr, nullptr, "setsound x", UU_ROW_CHOOSE, 1), KV_NOT_OK);
  EXPECT_EQ(QiangFirst(), nullptr);

  Menu(60);  // Show Dictionaries lists both locations with their buttons
  ASSERT_NE(VVCurrent(), nullptr);
  std::string page = WjContents(VVWenjian(VVCurrent()));
  // The page keeps the earlier folder beside the current one, so the user can go back to it with
  // its button.
  EXPECT_NE(page.find("current: " + good.string() + "/"), std::string::npos) << page;
  EXPECT_NE(page.find("previous: " + k4db_.string() + "/"), std::string::npos) << page;
  EXPECT_NE(page.find("cmd='xdic c 0 ["), std::string::npos);
}

// A dictionary kept under the older names (.db, .tre): its information page
// activates it, the names it was found by are used, and the Dictionary menu's
// "Show Dictionaries" lists it among the recent dictionaries.
TEST_F(CiWindowTest, OlderNamedDictionaryIsActivatedFromItsInformationPage) {
  namespace fs = std::filesystem;
  fs::path old = dir_ / "old";
  fs::create_directories(old);
  // The contents are the same as under the newer names; only the file names differ, so what is
  // tested is how they are found.
  fs::copy_file(k4db_ / "cidian.kivarodb", old / "cidian.db");
  fs::copy_file(k4db_ / "cidian.kivarotree", old / "cidian.tre");
  Wenjian *info = OpenFileFromOs(nullptr, (old / "cidian.db").c_str());
  ASSERT_NE(info, nullptr);
  std::string page = WjContents(info);
  EXPECT_NE(page.find("is part of a dictionary of Chinese words."), std::string::npos) << page;
  size_t at = page.find("<qov cmd='");
  ASSERT_NE(at, std::string::npos) << page;
  // The opening of the button is 10 characters long, so the command starts at at + 10 and runs up
  // to the next quote. Running the text taken from the page tests the very command a user would
  // press.
  std::string command = page.substr(at + 10, page.find('\'', at + 10) - at - 10);
  EXPECT_EQ(UUDoCommand(nullptr, info, command.c_str(), UU_ROW_CHOOSE, 1), KV_OK);
  char folder[KV_PATH_MAX];
  ASSERT_EQ(DbLocFolder(CZYLocForKind(CZY_CIDIAN), folder, sizeof folder), KV_OK);
  EXPECT_EQ(std::string(folder), old.string() + "/");
  // The database name follows the file that was found, and the word look-up after it has to work
  // under that name.
  EXPECT_STREQ(CZYDatabaseName(CZY_CIDIAN), "cidian.db");
  uint32_t word[CI_WORD_MAX];
  long position = -1;
  EXPECT_EQ(CiIsWord(word, CiWordCodePoints("中国", word, CI_WORD_MAX), &position), 1);

  // What the page tells the user to do exists.
  EXPECT_NE(page.find("choose \xE2\x80\x9CShow Dictionaries\xE2\x80\x9D from the \xE2\x80\x9C" "Dictionary"),
            std::string::npos);
  MenuModelItem *item = MenuModelFind(MENU_DICTIONARY, 60);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->title, "Show Dictionaries");
  Menu(60);
  std::string shown = WjContents(VVWenjian(VVCurrent()));
  EXPECT_STREQ(WjTitle(VVWenjian(VVCurrent())), "Dictionaries");
  // The search for the folder starts at this heading, so a mention of it higher up the page
  // doesn't count.
  at = shown.find("Recent dictionaries");
  ASSERT_NE(at, std::string::npos) << shown;
  EXPECT_NE(shown.find("/>Chinese words: " + old.string() + "/", at), std::string::npos) << shown;
}

// ---- Recent Words ------------------------------------------------------------------------------

class RecentWordsTest : public BlockStoreTest {
 protected:
  void SetUp() override {
    BlockStoreTest::SetUp();
    RecentWordsResetForTest();
    // Preferences are sent to the test's own folder, which the base set-up has to provide first;
    // saving then leaves the user's settings alone.
    HeadlessSetPreferencesDir((dir_ / "config").string());
    OptStandardResetForTest();
    OptRegistryResetForTest();
  }
  void TearDown() override {
    RecentWordsResetForTest();
    OptStandardResetForTest();
    OptRegistryResetForTest();
    BlockStoreTest::TearDown();
  }
  // Adds from the highest number down, so that w1 ends on top and line i holds the word numbered
  // i.
  static void AddNumbered(int count) {
    for (int i = count; i >= 1; i--) RecentWordsAdd(("w" + std::to_string(i)).c_str());
  }
};

TEST_F(RecentWordsTest, AddingMovesAnEarlierCopyOnlyAmongTheFirstFifty) {
  AddNumbered(60);  // w1 on top ... w60 at line 60
  std::vector<std::string> before = RecentLines();
  // Adding the word that is on top already changes nothing, not even the number of lines.
  RecentWordsAdd("w1");
  EXPECT_EQ(RecentLines(), before);

  RecentWordsAdd("w10");
  std::vector<std::string> lines = RecentLines();
  EXPECT_EQ(lines.size(), 60u);
  EXPECT_EQ(lines[0], "w10");
  EXPECT_EQ(lines[1], "w1");

  RecentWordsAdd("w60");
  lines = RecentLines();
  EXPECT_EQ(lines.size(), 61u);
  EXPECT_EQ(lines.front(), "w60");
  EXPECT_EQ(lines.back(), "w60");
}

TEST_F(RecentWordsTest, FortyNineLinesSurviveAPreferencesSaveAndLoadInOrder) {
  // The history is tied to its option before the words are added, so that saving the preferences
  // takes it along.
  RecentWordsBindOption();
  AddNumbered(60);
  std::vector<std::string> before = RecentLines();
  ASSERT_EQ(SavePreferences(), KV_OK);
  // Clearing the list and the options stands in for a new start of the program, so what is read
  // afterwards can come from the saved file alone.
  RecentWordsResetForTest();
  OptStandardResetForTest();
  RememberStandardOptions();
  std::vector<std::string> after = RecentLines();
  ASSERT_EQ(after.size(), 49u);
  // The 49 lines kept are the newest: they equal the first 49 of the 60 there were, in the same
  // order.
  EXPECT_TRUE(std::equal(after.begin(), after.end(), before.begin()));
}

}  // namespace

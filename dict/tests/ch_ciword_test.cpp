#include "dict/ch_ciword.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/ch_utf8.h"
#include "dict/ch_recent.h"
#include "dict/ch_uucmd.h"
#include "dict/ch_uses.h"
#include "dict/tests/dict_fixture.h"
#include "shell/headless/headless.h"
#include "windows/ch_dispatch.h"
#include "windows/ch_event.h"
#include "windows/ch_qiang.h"
#include "windows/ch_stack.h"
#include "windows/ch_vindo.h"

namespace {

const char kTwenty[] = "一二三四五六七八九十百千万亿甲乙丙丁戊己";  // 20 hanzi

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
    Save("zhong1 guo2\nchar 中国\nfreq 12\ndf China\nser ZG01\n");
    Save("zhong1 hua2\nchar 中华\ndf China (literary)\nser ZH01\n");
    hao_ = Save("hao3\nchar 好\nps adj\npsx rare-ext\ndf good\nex 很好\ntr very good\nser HAO1\n");
    Save("hao4\nchar 好\ndf to like\nser HAO2\n");
    Save(std::string("yi1 er4\nchar ") + kTwenty + "\ndf twenty\nser T20\n");
    TreeClose(tree_);
    tree_ = nullptr;
    fclose(data_);
    data_ = nullptr;
    w_ = WjNew();
    u_ = UUNew();
    WjSetUses(w_, u_);
  }
  void TearDown() override {
    WjSetUses(w_, nullptr);
    UUFree(u_);
    WjFree(w_);
    RecentWordsResetForTest();
    UUClearFillersForTest();
    if (tree_) TreeClose(tree_);
    if (data_) fclose(data_);
    DictLibraryTest::TearDown();
  }
  long Save(const std::string &text) {
    DictKeyPair pair;
    DictKeyPairInit(&pair);
    DictKeyList *more = DictKeyListNew();
    long position = SaveEntry(tree_, data_, CZY_CIDIAN, text, &pair, more);
    DictKeyListFree(more);
    return position;
  }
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
  EXPECT_EQ(UUGetKind(w_), 5u);
  EXPECT_STREQ(WjTitle(w_), "中国 zhong1 guo2");
  EXPECT_NE(Text().find("China"), std::string::npos);
  EXPECT_NE(Text().find("\n12 average occurrences per million characters of text"), std::string::npos);
  // The window can be rebuilt from its serial key.
  char serial[32];
  ASSERT_EQ(UUSerialFromKey(u_, serial, sizeof serial), KV_OK);
  EXPECT_STREQ(serial, "ZG01");
}

TEST_F(CiWordTest, WordsAreLookedUpByTheirFirstTwentyAndWholeKeysOnly) {
  std::string twentyOne = std::string(kTwenty) + "庚";
  ASSERT_EQ(Fill(21, twentyOne.c_str()), KV_OK);
  EXPECT_EQ(UUGetKind(w_), 5u);
  EXPECT_NE(Text().find("twenty"), std::string::npos);

  ASSERT_EQ(Fill(21, "中国人"), KV_OK);  // 中国 is a headword; 中国人 is not
  EXPECT_EQ(Text(), "Zero entries\n");
}

TEST_F(CiWordTest, SeveralHitsListEachWithItsButtonAndTheEndLine) {
  ASSERT_EQ(Fill(21, "好"), KV_OK);
  EXPECT_EQ(UUGetKind(w_), 21u);
  std::string text = Text();
  size_t first = text.find("cmd='ci HAO1'"), second = text.find("cmd='ci HAO2'");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_NE(text.find("End of list. Total 2 items."), std::string::npos);
  char line[64];
  ASSERT_EQ(RecentWordsLine(1, line, sizeof line), KV_OK);
  EXPECT_STREQ(line, "好");
}

TEST_F(CiWordTest, PinyinLookUpWithToneZeroMatchesEveryTone) {
  ASSERT_EQ(Fill(22, "hao0"), KV_OK);
  EXPECT_EQ(UUGetKind(w_), 22u);
  std::string text = Text();
  EXPECT_NE(text.find("cmd='ci HAO1'"), std::string::npos);
  EXPECT_NE(text.find("cmd='ci HAO2'"), std::string::npos);
  EXPECT_NE(text.find("End of list. Total 2 items."), std::string::npos);

  ASSERT_EQ(Fill(22, "hao4"), KV_OK);  // one entry: shown at once
  EXPECT_EQ(UUGetKind(w_), 5u);
  EXPECT_STREQ(WjTitle(w_), "好 hao4");

  ASSERT_EQ(Fill(22, "xyz\"]"), KV_OK);  // nothing: the buttons cannot break the page
  text = Text();
  EXPECT_EQ(text.rfind("Zero entries\n", 0), 0u);
  EXPECT_EQ(text.find("[xyz\""), std::string::npos);
  EXPECT_NE(text.find("[xyz']"), std::string::npos);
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
  WjAppendStr(w_, "before");
  EXPECT_EQ(UseCiFilePos(w_, position), KV_NOT_OK);
  EXPECT_EQ(Text(), "before");
  std::vector<std::string> reports = ShowReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("UseCiFilePos: ser?"), std::string::npos);
}

TEST_F(CiWordTest, SerialListOfMoreThanAHundredGoesOnFromItsLastEntry) {
  tree_ = TreeOpenWrite(Path("cidian.kivarotree").c_str());
  data_ = fopen(Path("cidian.kivarodb").c_str(), "r+b");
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
  for (size_t at = text.find("cmd='ci "); at != std::string::npos; at = text.find("cmd='ci ", at + 1)) lines++;
  EXPECT_EQ(lines, 100u);
  EXPECT_NE(text.find("<qov cmd='ciser S100'/>(more)"), std::string::npos);
  ASSERT_EQ(Fill(23, "S100"), KV_OK);
  text = Text();
  EXPECT_LT(text.find("cmd='ci S100'"), text.find("cmd='ci S101'"));
}

// One entry under every switch that hides a part: what goes and what stays.
TEST_F(CiWordTest, HideSwitchesAndFlags) {
  Wenjian *entry = WjNew();
  WjAppendStr(entry, "hao3\nchar 好\nps adj\npsx rare-ext\ndf good\nex 很好\ntr very good\nser HAO1\n");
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
    ASSERT_EQ(CiFormatEntry(entry, out, nullptr, nullptr, 0, nullptr, 0, c.flags, &sw), KV_OK) << c.name;
    std::string text = WjContents(out);
    for (const char *p : c.present) EXPECT_NE(text.find(p), std::string::npos) << c.name << ": " << p << " in " << text;
    for (const char *a : c.absent) EXPECT_EQ(text.find(a), std::string::npos) << c.name << ": " << a << " in " << text;
    if (c.flags == 0x8) {
      EXPECT_EQ(text, "好\n");
    }
    WjFree(out);
  }
  WjFree(entry);
}

TEST_F(CiWordTest, OutTextsAreCutOnCharacterBoundaries) {
  Wenjian *entry = WjNew();
  WjAppendStr(entry, "zhong1\nchar 中国中国\ndf x\nser A1\n");
  char headword[8];  // room for two characters and 1 byte
  char pinyin[4];
  ASSERT_EQ(CiFormatEntry(entry, nullptr, nullptr, headword, sizeof headword, pinyin, sizeof pinyin, 0, nullptr),
            KV_OK);
  EXPECT_STREQ(headword, "中国");
  EXPECT_STREQ(pinyin, "zho");
  WjFree(entry);

  char arg[64];
  CiButtonArgument("say \"hi\" [x]", arg, sizeof arg);
  EXPECT_STREQ(arg, "say 'hi' [x");
}

TEST_F(CiWordTest, LookUpsCachedAndPlainAgree) {
  uint32_t cps[CI_WORD_MAX];
  int n = CiWordCodePoints("好", cps, CI_WORD_MAX);
  long plain[4], cached[4];
  TreeHandle *cache = nullptr;
  EXPECT_EQ(CiLookUpWord(cps, n, plain, 4), 2);
  EXPECT_EQ(CiLookUpWordCached(&cache, cps, n, cached, 4), 2);
  EXPECT_EQ(CiLookUpWordCached(&cache, cps, n, cached + 2, 2), 2);  // the tree stays open
  EXPECT_EQ(plain[0], cached[0]);
  EXPECT_EQ(plain[1], cached[3]);
  EXPECT_EQ(plain[0], hao_);
  CiCloseCached(&cache);
  n = CiWordCodePoints("中国人", cps, CI_WORD_MAX);
  long none = 0;
  EXPECT_EQ(CiIsWord(cps, n, &none), 0);
  EXPECT_EQ(none, -1);
}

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
  void TearDown() override {
    QiangResetForTest();
    StackResetForTest();
    CiWordTest::TearDown();
  }
  static void Menu(int tag) {
    KivaroEvent e;
    KEInit(&e);
    KESetType(&e, KV_EV_MENU);
    KESetMenuTag(&e, (MenuTag)tag);
    HandleMenuEvent(&e);
  }
};

TEST_F(CiWindowTest, LookingUpAWordInATextOpensItsEntryAndTopsRecentWords) {
  RecentWordsAdd("好");
  Vindo *v = VVNew(0);
  ASSERT_NE(v, nullptr);
  Wenjian *doc = VVWenjian(v);
  WjSetTitle(doc, "Doc");
  WjAppendStr(doc, "我爱中国。");
  VVSetCurrent(v);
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
    return "xdic c 0 [" + TagEscapeArgument((folder.string() + "/cidian.kivarodb").c_str()) + "]";
  };
  char folder[KV_PATH_MAX];
  EXPECT_EQ(UUDoCommand(nullptr, nullptr, command(bad).c_str(), UU_ROW_CHOOSE, 1), KV_NOT_OK);
  ASSERT_EQ(DbLocFolder(CZYLocForKind(CZY_CIDIAN), folder, sizeof folder), KV_OK);
  EXPECT_EQ(std::string(folder), k4db_.string() + "/");
  EXPECT_EQ(HeadlessMessages().size(), 1u);

  EXPECT_EQ(UUDoCommand(nullptr, nullptr, command(good).c_str(), UU_ROW_CHOOSE, 1), KV_OK);
  ASSERT_EQ(DbLocFolder(CZYLocForKind(CZY_CIDIAN), folder, sizeof folder), KV_OK);
  EXPECT_EQ(std::string(folder), good.string() + "/");
  EXPECT_EQ(QiangFirst(), nullptr);  // no window was needed

  EXPECT_EQ(UUDoCommand(nullptr, nullptr, "setsound x", UU_ROW_CHOOSE, 1), KV_NOT_OK);
  EXPECT_EQ(QiangFirst(), nullptr);

  Menu(60);  // Show Dictionaries lists both locations with their buttons
  ASSERT_NE(VVCurrent(), nullptr);
  std::string page = WjContents(VVWenjian(VVCurrent()));
  EXPECT_NE(page.find("current: " + good.string() + "/"), std::string::npos) << page;
  EXPECT_NE(page.find("previous: " + k4db_.string() + "/"), std::string::npos) << page;
  EXPECT_NE(page.find("cmd='xdic c 0 ["), std::string::npos);
}

// ---- Recent Words ------------------------------------------------------------------------------

class RecentWordsTest : public BlockStoreTest {
 protected:
  void SetUp() override {
    BlockStoreTest::SetUp();
    RecentWordsResetForTest();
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
  static void AddNumbered(int count) {
    for (int i = count; i >= 1; i--) RecentWordsAdd(("w" + std::to_string(i)).c_str());
  }
};

TEST_F(RecentWordsTest, AddingMovesAnEarlierCopyOnlyAmongTheFirstFifty) {
  AddNumbered(60);  // w1 on top ... w60 at line 60
  std::vector<std::string> before = RecentLines();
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
  RecentWordsBindOption();
  AddNumbered(60);
  std::vector<std::string> before = RecentLines();
  ASSERT_EQ(SavePreferences(), KV_OK);
  RecentWordsResetForTest();
  OptStandardResetForTest();
  RememberStandardOptions();
  std::vector<std::string> after = RecentLines();
  ASSERT_EQ(after.size(), 49u);
  EXPECT_TRUE(std::equal(after.begin(), after.end(), before.begin()));
}

}  // namespace

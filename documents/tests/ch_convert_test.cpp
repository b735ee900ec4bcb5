// SPDX-License-Identifier: GPL-3.0-or-later
// Simple and full form conversion over a small zidian and cidian whose
// entries are lines of the builder's fixture library: words decide, lone
// ambiguous characters become markers, dictionary bands follow their own
// rules, and Make Transformed Copy runs it through the dispatch.
#include "documents/ch_convert.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/ch_opt.h"
#include "core/ch_utf8.h"
#include "dict/ch_band.h"
#include "dict/ch_ciword.h"
#include "dict/tests/dict_fixture.h"
#include "documents/ch_formphrase.h"
#include "documents/ch_xform.h"
#include "documents/tests/mtc_choice.h"
#include "documents/tests/mtc_text.h"
#include "shell/common/ch_dispatch.h"
#include "shell/headless/headless.h"
#include "windows/ch_dialog.h"
#include "windows/ch_event.h"
#include "windows/ch_qiang.h"
#include "windows/ch_stack.h"
#include "windows/ch_vindo.h"
#include "windows/tests/menu_event.h"

namespace {

class FormConvertTest : public DictLibraryTest {
 protected:
  void SetUp() override {
    DictLibraryTest::SetUp();
    QiangResetForTest();
    StackResetForTest();
    MtcResetForTest();
    ConvertFailCacheForTest(0);
    FormPhraseResetForTest();
    HeadlessSetNewWindowFrame(0, 44, 800, 600);
    MakeDictionary("cidian.kivarodb", "cidian.kivarotree");
    MakeDictionary("zidian.kivarodb", "zidian.kivarotree");
    MakeDictionary("yinghan.kivarodb", "yinghan.kivarotree");
    ConfirmDictionaryIsUsable();
    Save("cidian", CZY_CIDIAN,
         {
             "tóufa\nchar 头发[頭髮]\nps n.\ndf hair (on the head)\nser TF01\n",
             "sān lǐ\nchar 三里\ndf three li\nser SL01\n",
         });
    Save("zidian", CZY_ZIDIAN,
         {
             "发 [fā](F發) ‘to send out’; 发展 ‘development’ [fà](F髮) ‘hair’; 白发 ‘white or gray hair’ @@ [fa](F髮)\n",
             "發(S发) [fā] ‘to send out’\n",
             "髮(S发) [fà] ‘hair’ @@ [fǎ]\n",
             "头(F頭) [tóu] 头发 ‘hair (on the head)’ [tou]\n",
             "頭(S头) [tóu] 頭髮 ‘hair (on the head)’ @@ [tou]\n",
             "只(=衹) [zhǐ] ‘only; merely; just’ [zhī](F隻) ‘classifier for birds and certain animals’\n",
             "衹(=只) [zhǐ] ‘only’\n",
             "隻(S只) [zhī] ‘classifier for birds and certain animals’\n",
             "里 [lǐ] ‘li, ancient measure of length’; ‘neighborhood’ (F裡) ‘lining’ @@ [li]\n",
             "干 [gàn](F幹) ‘tree trunk’ [gān] ‘to have to do with’ (F乾) ‘dry’\n",
             "为(F為) [wèi] ‘because of’\n",
             "花 [huā] ‘flower’\n",
             "三 [sān] ‘three’\n",
             "适 [shì](F適) ‘to fit’ [kuò] @@ [shi]\n",
             "殽(=肴) [xiáo] @@ [yáo](S肴)\n",
         });
  }
  void TearDown() override {
    ConvertFailCacheForTest(0);
    FormPhraseResetForTest();
    QiangResetForTest();
    StackResetForTest();
    MtcResetForTest();
    DictLibraryTest::TearDown();
  }
  void Save(const std::string &name, int kind, std::initializer_list<const char *> entries) {
    SaveEntries(name, kind, entries);
  }

  // The whole text converted unthreaded with markers.
  static std::string Convert(const std::string &text, int toSimple) {
    return TextThroughJob(text, [&](MtcJob *job) { ConvertSimpleFullJob(job, toSimple, 1, nullptr); });
  }

  // A band's content in full form, as the entry formatters show it.
  static std::string InBand(int code, const char *content, const char *comment = "", int side = BAND_SIDE_CE) {
    char line[200];
    Band band;
    BandInit(&band, line, sizeof line);
    snprintf(line, sizeof line, "%s", content);
    band.content = line;
    band.side = side;
    band.code = code;
    if (*comment) {
      band.commentFlag = '@';
      snprintf(band.comment, sizeof band.comment, "%s", comment);
    }
    Wenjian *out = WjNew();
    AppendHeadwordInForm(out, &band, nullptr);
    std::string result = WjContents(out);
    WjFree(out);
    return result;
  }

  static std::string Utf8Of(const uint32_t *forms, int n) {
    std::string s;
    for (int i = 0; i < n; i++) {
      char b[8];
      Utf8EncodeZ(forms[i], b);
      s += b;
    }
    return s;
  }
  static std::string Forms(uint32_t c, int toSimple) {
    uint32_t forms[CONVERT_FORMS_MAX + 1];
    return Utf8Of(forms, GetJiantiFantiForms(c, forms, toSimple));
  }
  static std::string Equivalents(uint32_t c) {
    uint32_t forms[CONVERT_FORMS_MAX + 1];
    return Utf8Of(forms, GetEquivalentForms(c, forms));
  }

  static void Menu(int tag) { SendMenuChoice(tag); }
};

TEST_F(FormConvertTest, FormsComeFromTheEntryInItsReadingsOrder) {
  struct Case {
    uint32_t c;
    int toSimple;
    const char *forms;
  } cases[] = {
      {0x53D1, 0, "發髮"},    // 发: one full form per reading, in the entry's order
      {0x53D1, 1, "发"},      // no S-mark: itself
      {0x5934, 0, "頭"},      // 头(F頭): one mark for every reading
      {0x982D, 1, "头"},
      {0x982D, 0, "頭"},      // (S头) read towards full form: itself
      {0x53EA, 0, "隻只"},    // 只: the first reading keeps it
      {0x5E72, 0, "幹乾干"},  // 干: gān has a line of its own before (F乾)
      {0x9002, 0, "適适"},    // 适: kuò, a reading with nothing, is itself (a rare one is not)
      {0x9AEE, 1, "发"},
      {0x6BBD, 1, "肴"},      // 殽: a variant's bare reading is the other's
      {0x82B1, 0, "花"},
      {0x6C34, 0, ""},        // 水: no entry
  };
  for (const Case &c : cases) EXPECT_EQ(Forms(c.c, c.toSimple), c.forms) << std::hex << c.c << " " << c.toSimple;

  EXPECT_EQ(Equivalents(0x53EA), "衹只");
  EXPECT_EQ(Equivalents(0x82B1), "花");
  EXPECT_EQ(Equivalents(0x6C34), "");
  uint32_t candidates[] = {0x8879, 0x53EA};  // 衹 names 只 as its equivalent: 只 is chosen
  ChooseFormCandidate(candidates, 2);
  EXPECT_EQ(candidates[0], 0x53EAu);
  uint32_t plain[] = {0x82B1, 0x53EA};       // 花 has none: it stays first
  ChooseFormCandidate(plain, 2);
  EXPECT_EQ(plain[0], 0x82B1u);
}

TEST_F(FormConvertTest, MarkersListDistinctCandidatesWhileTheyFit) {
  uint32_t forms[] = {0x767C, 0x9AEE, 0x767C};
  char utf8[CONVERT_FIX_UTF8_MAX];
  size_t n = ConvertFixMarkerUtf8(utf8, sizeof utf8, forms, 3);
  EXPECT_EQ(std::string(utf8, n), "【◎Fix:◎發;◎髮】");
  uint32_t cps[40];
  int m = ConvertFixMarker(cps, 40, forms, 3);
  ASSERT_EQ(m, 12);
  EXPECT_EQ(cps[m - 1], 0x3011u);
  EXPECT_EQ(cps[m], 0u);
  // A short array takes the head and as many candidates as leave 5 spare.
  EXPECT_EQ(ConvertFixMarker(cps, 12, forms, 3), 9);
  uint32_t many[CONVERT_FORMS_MAX];
  for (int i = 0; i < CONVERT_FORMS_MAX; i++) many[i] = 0x20000 + i;  // 4-byte characters
  n = ConvertFixMarkerUtf8(utf8, sizeof utf8, many, CONVERT_FORMS_MAX);
  EXPECT_LT(n, sizeof utf8);
  EXPECT_EQ(std::string(utf8 + n - 3, 3), "】");
}

TEST_F(FormConvertTest, WordsDecideAndLoneAmbiguousCharactersBecomeMarkers) {
  struct Case {
    const char *source;
    int toSimple;
    const char *out;
    uint64_t changed, fixes;
  } cases[] = {
      {"头发", 0, "頭髮", 2, 0},
      {"头\n发", 0, "頭\n髮", 2, 0},        // the word across a line end
      {"头 发", 0, "頭 髮", 2, 0},
      {"发", 0, "【◎Fix:◎發;◎髮】", 1, 1},
      {"頭髮", 1, "头发", 2, 0},
      {"爲", 1, "为", 1, 0},                 // read as 为 though it has no entry
      {"宁", 0, "寧", 1, 0},                 // without a look-up
      {"花", 0, "花", 0, 0},
      {"三里", 0, "三里", 0, 0},             // the word keeps 里
      {"【◎Fix:◎發;◎髮】发", 0, "【◎Fix:◎發;◎髮】【◎Fix:◎發;◎髮】", 1, 1},
      {"abc 123 かな \xF0\xAA\x9B\x97 头", 0, "abc 123 かな \xF0\xAA\x9B\x97 頭", 1, 0},  // U+2A6D7 is copied
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Convert(c.source, c.toSimple), c.out) << c.source;
    EXPECT_EQ(ConvertLastRun()->changed, c.changed) << c.source;
    EXPECT_EQ(ConvertLastRun()->needingFixes, c.fixes) << c.source;
  }
}

// Words first: the hanzi around an ambiguous character are divided into
// the cidian's words by the best division over their frequencies (not the
// first or the longest match), and the word holding the character gives
// its form, also where it is the character itself (皇后, 上游).  A lone
// character no word settles is a marker, never a guess (寒松).
TEST_F(FormConvertTest, TheBestDivisionIntoWordsGivesTheForms) {
  Save("cidian", CZY_CIDIAN,
       {
           "jīnglǐ\nchar   经理[經-]\ndf   manager\nfreq   120\nser   JL01\n",
           "fāxiàn\nchar   发现[發現]\ndf   to find\nfreq   300\nser   FX01\n",
           "lǐfà\nchar   理发[-髮]\ndf   haircut\nfreq   5\nser   LF01\n",
           "tàihòu\nchar   太后[--]\ndf   empress dowager\nfreq   10\nser   TH01\n",
           "huánghòu\nchar   皇后[--]\ndf   empress\nfreq   10\nser   HH01\n",
           "yǐhòu\nchar   以后[-後]\ndf   after\nfreq   500\nser   YH01\n",
           "shǒubiǎo\nchar   手表[-錶]\ndf   wristwatch\nfreq   8\nser   SB01\n",
           "biǎomiàn\nchar   表面[--]\ndf   surface\nfreq   40\nser   BM01\n",
           "miàntiáo\nchar   面条[麵條]\ndf   noodles\nfreq   6\nser   MT01\n",
           "rìlì\nchar   日历[-曆]\ndf   calendar\nfreq   4\nser   RL01\n",
           "lìshǐ\nchar   历史[歷-]\ndf   history\nfreq   200\nser   LS01\n",
           "shàngyóu\nchar   上游[--]\ndf   upper reaches\nfreq   7\nser   SY01\n",
           "lǚyóu\nchar   旅游[-遊]\ndf   tourism\nfreq   60\nser   LY01\n",
           "fàngsōng\nchar   放松[-鬆]\ndf   to relax\nfreq   30\nser   FS01\n",
           "báifà\nchar   白发[-髮]\ndf   white hair\nfreq   4\nser   BF01\n",
           "fāshēng\nchar   发生[發-]\ndf   to happen\nfreq   20\nser   FS02\n",
           "Lúntái\nchar   轮台[輪-]\ndf   Luntai County\nser   LT01\n",
           "Táiběi\nchar   台北[臺-]\ndf   Taipei\nfreq   6\nser   TB01\n",
           "báimiàn\nchar   白面[-麵]\ndf   flour\nfreq   3\nser   BM02\n",
           "shàonián\nchar   少年[--]\n1df   (literary) youth\n2df   young man\nfreq   9\nser   SN01\n",
           "mántou\nchar   馒头[饅頭]\ndf   steamed bun\nfreq   5\nser   MT02\n",
       });
  Save("zidian", CZY_ZIDIAN,
       {
           "经(F經) [jīng] ‘to pass through’\n",
           "經(S经) [jīng] ‘to pass through’\n",
           "現(S现) [xiàn] ‘to appear’\n",
           "理 [lǐ] ‘reason’\n",
           "现(F現) [xiàn] ‘to appear’\n",
           "太 [tài] ‘very’\n",
           "后 [hòu] ‘empress’ (F後) ‘back’\n",
           "的 [de] ‘of’\n",
           "皇 [huáng] ‘emperor’\n",
           "以 [yǐ] ‘to use’\n",
           "手 [shǒu] ‘hand’\n",
           "表 [biǎo] ‘surface’ (F錶) ‘watch’\n",
           "面 [miàn] ‘face’ (F麵) ‘noodles’\n",
           "条(F條) [tiáo] ‘strip’\n",
           "日 [rì] ‘sun’\n",
           "历 [lì](F歷) ‘experience’ (F曆) ‘calendar’\n",
           "史 [shǐ] ‘history’\n",
           "上 [shàng] ‘on’\n",
           "游 [yóu] ‘to swim’ (F遊) ‘to travel’\n",
           "旅 [lǚ] ‘trip’\n",
           "寒 [hán] ‘cold’\n",
           "松 [sōng] ‘pine’ (F鬆) ‘loose’\n",
           "放 [fàng] ‘to put’\n",
           "白 [bái] ‘white’\n",
           "生 [shēng] ‘to be born’\n",
           "轮(F輪) [lún] ‘wheel’\n",
           "台 [tái] ‘Taiwan’ (F臺) ‘platform’\n",
           "北 [běi] ‘north’\n",
           "郎 [láng] ‘young man’\n",
           "馒(F饅) [mán] ‘steamed bun’\n",
       });
  struct Case {
    const char *source;
    const char *out;
  } cases[] = {
      {"经理发现", "經理發現"},        // 经理|发现 beats 经|理发|现
      {"理发", "理髮"},
      {"太后的头发", "太后的頭髮"},
      {"皇后", "皇后"},                // the word keeps the character
      {"以后", "以後"},
      {"手表", "手錶"},
      {"表面", "表面"},
      {"面条", "麵條"},
      {"日历", "日曆"},
      {"历史", "歷史"},
      {"上游", "上游"},
      {"旅游", "旅遊"},
      {"放松", "放鬆"},
      // Words reading the shared character differently (白发 fà, 发生 fā)
      // and scoring nearly alike: the one further left, where 经|理发|现
      // scores far worse than 经理|发现; words reading it alike (轮台,
      // 台北) keep the best division.
      {"白发生", "白髮生"},
      {"轮台北", "輪臺北"},
      {"寒松", "寒【◎Fix:◎鬆;◎松】"},  // no word: a marker, never 鬆 unmarked
      {"后", "【◎Fix:◎後;◎后】"},
  };
  for (const Case &c : cases) EXPECT_EQ(Convert(c.source, 0), c.out) << c.source;
  // A long text divides from the headwords read into memory, as a short
  // one does from the tree.
  std::string source, expected;
  while (source.size() < CONVERT_WORDS_IN_MEMORY_RANGE)
    for (const Case &c : cases) source += std::string(c.source) + "。", expected += std::string(c.out) + "。";
  EXPECT_EQ(Convert(source, 0), expected);
  EXPECT_TRUE(ConvertLastRun()->wordsInMemory);
  EXPECT_EQ(Convert("经理发现", 0), "經理發現");
  EXPECT_FALSE(ConvertLastRun()->wordsInMemory);
  // To simple form the words' simple forms come back.
  EXPECT_EQ(Convert("經理發現", 1), "经理发现");
  EXPECT_EQ(Convert("頭髮", 1), "头发");
  // A pair whose context leaves its character open where the text runs on
  // into a person (a longer word runs on into one and writes it otherwise)
  // does not settle it there, whether a lone character or a word follows:
  // the form it takes standing alone does.  Before a food, or at the end
  // of the text, the pair still settles.
  EXPECT_EQ(Convert("白面郎", 0), "白麵郎");
  std::vector<std::pair<std::string, std::string>> pairs[2] = {{{"◌白面", "人白◌"}, {"面", "面"}}, {}};
  std::ofstream(Path(FORM_PHRASE_FILE), std::ios::binary) << FormPhraseTableBytes(pairs, nullptr);
  for (const Case &c : std::initializer_list<Case>{{"白面郎", "白面郎"},
                                                   {"白面少年", "白面少年"},
                                                   {"白面馒头", "白麵饅頭"},
                                                   {"白面", "白麵"},
                                                   {"面条", "麵條"}})
    EXPECT_EQ(Convert(c.source, 0), c.out) << c.source;
}

// The character ranks come from text in simple form, where a full form
// (書) never stands.  Converting to simple form such a full form is as
// common as its simple form: a rare word taking it in (著书 'to write a
// book') must not break up a common word beside it (跟着 'following').
TEST_F(FormConvertTest, AFullFormWithoutARankOfItsOwnTakesItsSimpleFormsRank) {
  Save("cidian", CZY_CIDIAN,
       {
           "gēnzhe\nchar   跟着[-著]\ndf   following\nfreq   80\nser   GZ01\n",
           "zhùshū\nchar   著书[-書]\ndf   to write a book\nfreq   2\nser   ZS01\n",
       });
  Save("zidian", CZY_ZIDIAN,
       {
           "跟 [gēn] ‘to follow’\n",
           "着(F著) [zhe] ‘aspect particle’\n",
           "著 [zhù] ‘to write’ [zhe](S着) ‘aspect particle’\n",
           "书(F書) [shū] ‘book’\n",
           "書(S书) [shū] ‘book’\n",
       });
  // Ranks (stored values) of the simple forms and of 著; 書 has none.
  std::vector<uint8_t> ranks(size_t(0x8DDF - 0x4E00 + 1) * 2, 0xFF);
  for (auto [c, rank] : {std::pair{0x8DDFu, 100}, {0x7740u, 20}, {0x4E66u, 50}, {0x8457u, 40}}) {
    ranks[size_t(c - 0x4E00) * 2] = uint8_t(rank >> 8);
    ranks[size_t(c - 0x4E00) * 2 + 1] = uint8_t(rank);
  }
  std::ofstream(Path("zifreq.kivarobin"), std::ios::binary).write(reinterpret_cast<const char *>(ranks.data()),
                                                                  std::streamsize(ranks.size()));
  struct Case {
    const char *source, *out;
  } cases[] = {
      {"跟著書", "跟着书"},
      {"著書", "著书"},  // alone the rare word still decides
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Convert(c.source, 1), c.out) << c.source;
    EXPECT_EQ(ConvertLastRun()->needingFixes, 0u) << c.source;
  }
}

TEST_F(FormConvertTest, OnlyRangesOverAHundredBytesUseTheCache) {
  std::string hundred;
  while (hundred.size() < 97) hundred += "a";
  hundred += "头";  // 100 bytes
  ASSERT_EQ(hundred.size(), 100u);
  EXPECT_EQ(Convert(hundred, 0), hundred.substr(0, 97) + "頭");
  EXPECT_FALSE(ConvertLastRun()->usedCache);
  EXPECT_STREQ(ConvertLastRun()->message, "Making full form copy... ");

  std::string longer = hundred + "头头发发";
  EXPECT_EQ(Convert(longer, 0), hundred.substr(0, 97) + "頭頭頭髮【◎Fix:◎發;◎髮】");
  EXPECT_TRUE(ConvertLastRun()->usedCache);
  EXPECT_EQ(ConvertLastRun()->changed, 5u);
  ConvertFailCacheForTest(1);
  EXPECT_EQ(Convert(longer, 0), hundred.substr(0, 97) + "頭頭頭髮【◎Fix:◎發;◎髮】");
  EXPECT_FALSE(ConvertLastRun()->usedCache);
  EXPECT_STREQ(ConvertLastRun()->message, "Making full form copy...   (slow)");
}

TEST_F(FormConvertTest, DictionaryBandsFollowTheirOwnRules) {
  struct Case {
    int code;
    const char *content, *comment, *out;
  } cases[] = {
      {B_MW, "只", "", "隻"},
      {B_DF, "只", "", "只"},
      {B_HZ, "只", "[SF只:隻]", "隻"},
      {B_HZ, "只", "[SF只]", "只"},
      {B_DF, "发 fà", "", "髮 fà"},
      {B_DF, "发", "", "發"},
      {B_HZ, "三里", "", "三里"},              // the word
      {B_HZ, "五里", "", "五里"},              // a numeral before it
      {B_HZ, "里", "", "裡"},
      {B_HZ, "干", "", "幹"},
      {B_HZ, "头发 [tóufa]", "", "頭髮 tóufa"}, // brackets dropped
  };
  for (const Case &c : cases) EXPECT_EQ(InBand(c.code, c.content, c.comment), c.out) << c.content << c.comment;
  EXPECT_EQ(ConvertLastRun()->needingFixes, 0u);
}

TEST_F(FormConvertTest, FullFormCharactersFromMakeTransformedCopyCountWhatChanged) {
  for (int longText : {0, 1}) {
    std::string source = "发";
    if (longText)  // over 249 bytes: threaded, with the counts afterwards
      for (int i = 0; i < 30; i++) source += " abcdefghi";
    size_t messages = HeadlessMessages().size();
    Vindo *copy = CopyThrough("Full form characters", source).copy;
    ASSERT_NE(copy, nullptr);
    std::string out = WjContents(VVWenjian(copy));
    EXPECT_EQ(out.rfind("【◎Fix:◎發;◎髮】", 0), 0u) << out;
    if (longText) {
      ASSERT_EQ(HeadlessMessages().size(), messages + 1);
      EXPECT_EQ(HeadlessMessages().back().line1, "1 character changed; 1 needs fixing");
      uint32_t start = 0, end = 0;
      WjGetSel(VVWenjian(copy), &start, &end);
      EXPECT_EQ(out.substr(start, end - start), "Fix:");  // the first marker is found
    } else {
      EXPECT_EQ(HeadlessMessages().size(), messages);  // short copies say nothing
    }
  }
  // Back to simple form; nothing changed in a long text says so.
  std::string plain(300, 'x');
  Vindo *copy = CopyThrough("Simple form characters", "頭髮" + plain).copy;
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(WjContents(VVWenjian(copy)), "头发" + plain);
  EXPECT_EQ(HeadlessMessages().back().line1, "2 characters changed.");
  CopyThrough("Simple form characters", plain);
  EXPECT_EQ(HeadlessMessages().back().line1, "0 characters changed.");
}

// The cidian's formatter shows measure-word and hanzi bands in the preferred
// form: converted for full forms, as stored for simple forms.
TEST_F(FormConvertTest, EntryFormatterShowsBandsInThePreferredForm) {
  struct Case {
    int simpleForm;
    const char *shown;
  } cases[] = {{0, " M:隻 頭髮"}, {1, " M:只 头发"}};
  for (const Case &c : cases) {
    Wenjian *entry = WjNew(), *out = WjNew();
    WjAppendStr(entry, "zhī\nchar 只\nmw 只\nhz 头发\nser ZH99\n");
    DictHideFlags switches;
    DictHideFlagsInit(&switches);
    switches.simpleForm = c.simpleForm;
    switches.simpleFormAgain = c.simpleForm;
    ASSERT_EQ(CiFormatEntry(entry, out, nullptr, nullptr, 0, nullptr, 0, 0, &switches), KV_OK);
    std::string text = WjContents(out);
    EXPECT_NE(text.find(c.shown), std::string::npos) << text;
    WjFree(entry);
    WjFree(out);
  }
}

// The phrase table settles a form as a cidian word does, and a damaged
// table is no table.
TEST_F(FormConvertTest, FormPhrasesSettleFormsBesideTheCidian) {
  std::vector<std::pair<std::string, std::string>> pairs[2] = {
      {{"头发了疯", "頭發了瘋"}, {"白发", "白髮"}, {"白发", "白發"}, {"长", "長長"}},
      {{"頭髮", "头发"}},
  };
  int dropped = 0;
  std::string bytes = FormPhraseTableBytes(pairs, &dropped);
  EXPECT_EQ(dropped, 2);  // the repeated key and the one of another length
  EXPECT_EQ(FormPhraseCheck(bytes, nullptr), KV_OK);
  std::string error;
  for (size_t cut : {size_t(7), size_t(24), bytes.size() - 1}) {
    EXPECT_NE(FormPhraseCheck(bytes.substr(0, cut), &error), KV_OK) << cut;
    EXPECT_FALSE(error.empty());
  }
  std::string unordered = bytes;
  std::swap(unordered[20], unordered[28]);  // the first two records' offsets
  EXPECT_NE(FormPhraseCheck(unordered, &error), KV_OK);

  EXPECT_EQ(Convert("白发", 0), "白【◎Fix:◎發;◎髮】");  // no table yet
  std::ofstream(Path(FORM_PHRASE_FILE), std::ios::binary) << bytes;
  EXPECT_EQ(Convert("白发", 0), "白髮");
  EXPECT_EQ(Convert("头发了疯", 0), "頭發了疯");  // the phrase wins over the cidian's 头发
  EXPECT_EQ(Convert("头发", 0), "頭髮");
  std::ofstream(Path(FORM_PHRASE_FILE), std::ios::binary) << bytes.substr(0, 30);
  EXPECT_EQ(Convert("白发", 0), "白【◎Fix:◎發;◎髮】");  // changed and damaged: read again, not used
}

// A character the table gives a form of its own takes it standing alone,
// when that form is one of its candidates; a word around it still decides
// first, then a context naming the neighbour (the two sides agreeing),
// and dictionary bands keep their own rules.  A side's context comes
// after the character's own form.
TEST_F(FormConvertTest, CharactersStandingAloneTakeTheTablesForm) {
  std::vector<std::pair<std::string, std::string>> pairs[2] = {
      {{"发", "發"}, {"只", "只"}, {"里", "裏"}, {"干", "乾"}, {"◌白发", "◌白髮"}, {"发光◌", "發光◌"}, {"◌发", "◌髮"}},
      {{"髮", "发"}},
  };
  std::ofstream(Path(FORM_PHRASE_FILE), std::ios::binary) << FormPhraseTableBytes(pairs, nullptr);
  struct Case {
    const char *source;
    int toSimple;
    const char *out;
    uint64_t changed, fixes, alone;
  } cases[] = {
      {"发", 0, "發", 1, 0, 1},
      {"头发", 0, "頭髮", 2, 0, 0},                  // the word decides
      {"只", 0, "只", 0, 0, 1},
      {"干", 0, "乾", 1, 0, 1},                      // the second reading's form
      {"里", 0, "【◎Fix:◎裡;◎里】", 1, 1, 0},        // 裏 is none of its candidates
      {"髮", 1, "发", 1, 0, 0},                      // one candidate: no table needed
      {"白发", 0, "白髮", 1, 0, 0},                  // the neighbour's context first
      {"白发光", 0, "白發光", 1, 0, 1},              // the two neighbours disagree
      {"如发", 0, "如發", 1, 0, 1},                  // the side's context after
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Convert(c.source, c.toSimple), c.out) << c.source;
    EXPECT_EQ(ConvertLastRun()->changed, c.changed) << c.source;
    EXPECT_EQ(ConvertLastRun()->needingFixes, c.fixes) << c.source;
    EXPECT_EQ(ConvertLastRun()->settledAlone, c.alone) << c.source;
  }
  EXPECT_EQ(InBand(B_MW, "只", ""), "隻");  // without markers the band rules decide
  EXPECT_EQ(InBand(B_DF, "发 fà", ""), "髮 fà");
}

// Where no word decides and the character is no table entry of its own,
// the hanzi beside it may: a context naming that neighbour first, then the
// side's; sides that disagree, a form that is no candidate or no neighbour
// at all leave the marker.
TEST_F(FormConvertTest, NeighboursFormingNoWordSettleTheForm) {
  std::vector<std::pair<std::string, std::string>> pairs[2] = {
      {{"发◌", "發◌"}, {"◌白发", "◌白髮"}, {"◌如发", "◌如髮"}, {"发出◌", "發出◌"}, {"只◌", "衹◌"}, {"◌发", "◌發"}},
      {{"◌髮", "◌发"}},
  };
  std::ofstream(Path(FORM_PHRASE_FILE), std::ios::binary) << FormPhraseTableBytes(pairs, nullptr);
  struct Case {
    const char *source;
    int toSimple;
    const char *out;
    uint64_t byContext, fixes;
  } cases[] = {
      {"发", 0, "【◎Fix:◎發;◎髮】", 0, 1},           // standing alone: still a marker
      {"发光", 0, "發光", 1, 0},                      // the side after it
      {"白发", 0, "白髮", 1, 0},                      // the neighbour before the side
      {"如发光", 0, "如髮光", 1, 0},                  // ... whichever side it is on
      {"白\n发", 0, "白\n髮", 1, 0},                  // across a line end
      {"如发出", 0, "如【◎Fix:◎發;◎髮】出", 0, 1},   // 如 says 髮, 出 發
      {"头发", 0, "頭髮", 0, 0},                      // a word first
      {"只是", 0, "【◎Fix:◎隻;◎只】是", 0, 1},       // 衹 is no candidate
      {"三髮", 1, "三发", 0, 0},                      // one candidate: no context needed
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Convert(c.source, c.toSimple), c.out) << c.source;
    EXPECT_EQ(ConvertLastRun()->settledByContext, c.byContext) << c.source;
    EXPECT_EQ(ConvertLastRun()->needingFixes, c.fixes) << c.source;
  }
  EXPECT_EQ(InBand(B_HZ, "白发"), "白發");  // dictionary text keeps its band rules
}

}  // namespace

namespace {

// Band notation: only the bands that hold Chinese of a cidian text are
// converted, every other line is copied.
TEST_F(FormConvertTest, BandNotationConvertsHanziAndMeasureWordBands) {
  MtcHidden(2, 0);  // the row is hidden by default
  Vindo *copy = CopyThrough("Full form characters in band notation",
                            "cidian\nmw   \xE5\x8F\xAA\ndf   \xE5\x8F\xAA\n.mw \xE5\x8F\xAA\nplain \xE5\x8F\x91")
                    .copy;
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(WjContents(VVWenjian(copy)),
            "cidian\nmw   \xE9\x9A\xBB\ndf   \xE5\x8F\xAA\n.mw \xE5\x8F\xAA\nplain \xE5\x8F\x91\n");
}


}  // namespace

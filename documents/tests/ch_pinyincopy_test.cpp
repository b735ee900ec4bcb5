// SPDX-License-Identifier: GPL-3.0-or-later
// The pinyin copy over a small cidian and zidian: readings chosen by words
// and context, markers, suffixes, punctuation and spacing, stacks, and the
// command reached through Make Transformed Copy and the add-pinyin key.
#include "documents/ch_pinyincopy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/ch_utf8.h"
#include "dict/ch_ciword.h"
#include "dict/ch_readfreq.h"
#include "dict/tests/dict_fixture.h"
#include "documents/ch_open.h"
#include "documents/ch_segment.h"
#include "documents/ch_xform.h"
#include "documents/tests/mtc_text.h"
#include "shell/common/ch_dispatch.h"
#include "shell/headless/headless.h"
#include "windows/ch_dialog.h"
#include "windows/ch_editmode.h"
#include "windows/ch_event.h"
#include "windows/ch_keys.h"
#include "windows/ch_qiang.h"
#include "windows/ch_stack.h"
#include "windows/ch_vindo.h"
#include "windows/tests/menu_event.h"

namespace {

class PinyinCopyTest : public DictLibraryTest {
 protected:
  void SetUp() override {
    DictLibraryTest::SetUp();
    QiangResetForTest();
    StackResetForTest();
    MtcResetForTest();
    PinyinCopySetMode(0);
    ReadingFrequencyForget();
    HeadlessSetNewWindowFrame(0, 44, 800, 600);
    MakeDictionary("cidian.kivarodb", "cidian.kivarotree");
    MakeDictionary("zidian.kivarodb", "zidian.kivarotree");
    MakeDictionary("yinghan.kivarodb", "yinghan.kivarotree");
    ConfirmDictionaryIsUsable();
    Save("cidian", CZY_CIDIAN,
         {
             "Zhōnghuá Rénmín Gònghéguó\nchar 中华人民共和国\ndf PRC\nser ZH01\n",
             "Xī'ān Shìzhèngfǔ Bàngōngtīng\nchar 西安市政府办公厅\ndf (made up)\nser XA01\n",
             "Běijīng\nchar 北京\ndf Beijing\nser BJ01\n",
             // 个: the neutral reading first, as the dictionary has it.
             "ge*\nchar 个\ndf classifier\nser GE01\n",
             "gè\nchar 个\ndf individual\nser GE02\n",
             "sān*\nchar 三\ndf three\nser SA01\n",
             "zhè\nchar 这\ndf this\nser ZH02\n",
             "xíng\nchar 行\ndf to walk\nser XI01\n",
             "háng\nchar 行\ndf row\nser HA01\n",
             "hǎo\nchar 好\ndf good\nser HA02\n",
             "2hǎo (xxx)\nchar 好\ndf well\nser HA03\n",
             "Xiǎomíng\nchar 小明\ndf (a name)\nser XM01\n",
             "zhōngwén\nchar 中文\ndf Chinese\nser ZW01\n",
         });
    Save("zidian", CZY_ZIDIAN,
         {
             "去 [qù] ‘to go’\n",
             "了 [le] ‘particle’ [liǎo] ‘to finish’\n",
             "个(F個) [gè] ‘individual’ [ge]\n",
             "们 [men] ‘plural’\n",
             "月 [yuè] ‘moon’\n",
             "三 [sān] ‘three’\n",
             "这 [zhè] ‘this’\n",
         });
  }
  void TearDown() override {
    PinyinCopySetMode(0);
    ReadingFrequencyForget();
    QiangResetForTest();
    StackResetForTest();
    MtcResetForTest();
    DictLibraryTest::TearDown();
  }
  void Save(const std::string &name, int kind, std::initializer_list<const char *> entries) {
    SaveEntries(name, kind, entries);
  }

  // The copy of an already segmented text (no question), as stacks or plain.
  static std::string Copy(const std::string &text, int stacks = 0, uint64_t *ambiguities = nullptr,
                          int convert = -1) {
    return TextThroughJob(text, [&](MtcJob *job) {
      size_t messages = HeadlessMessages().size();
      MakePinyinCopyCommand(job, stacks, convert < 0 ? !stacks : convert);
      if (ambiguities) *ambiguities = HeadlessMessages().size() - messages;
    });
  }
  static void Menu(int tag) { SendMenuChoice(tag); }
  static Vindo *Window(const std::string &text) {
    Vindo *v = VVNew(0);
    EXPECT_NE(v, nullptr);
    WjSetTitle(VVWenjian(v), "Doc");
    WjAppendStr(VVWenjian(v), text.c_str());
    VVSetCurrent(v);
    return v;
  }
  // Make Transformed Copy on the current window through the menu event,
  // the row chosen by label in the pop-up; key answers the question when
  // one comes.  The new window's text, or "" when none opened.
  static std::string Transform(const char *label, uint32_t key = 0) {
    Vindo *source = VVCurrent();
    MtcHidden([&] {
      for (int n = 0; n < MtcCount(); n++)
        if (std::string(MtcLabel(n)) == label) return n;
      return -1;
    }(), 0);
    Menu(40);
    EXPECT_EQ(DialogKind(), DIALOG_KIND_POPUP);
    int index = 0;
    for (int n = 0; n < MtcCount() && std::string(MtcLabel(n)) != label; n++)
      if (!MtcHidden(n, 2)) index++;
    HeadlessSelectPopup(index);
    if (key) HeadlessScriptModal([key](OsWin) { DialogSendKey(key); });
    DialogSendKey(13);
    Vindo *copy = VVCurrent();
    EXPECT_EQ(WjContents(VVWenjian(source)).empty(), false);
    return copy == source ? "" : WjContents(VVWenjian(copy));
  }
  static bool Said(const std::string &line1, const std::string &line2 = "") {
    for (const HeadlessMessage &m : HeadlessMessages())
      if (m.line1 == line1 && (line2.empty() || m.line2 == line2)) return true;
    return false;
  }
};

const std::string kFixOpen = "【◎Fix:◎", kFixOr = ";◎", kFixClose = "】";

TEST_F(PinyinCopyTest, ContextRuleTable) {
  const uint32_t ge = 0x4E2A, zhi = 0x53EA, di = 0x5730, de = 0x5F97;
  const uint32_t san = 0x4E09, zhe = 0x8FD9, da = 0x6253, de0 = 0x7684, tong = 0x540C, men = 0x4EEC,
                 wo = 0x6211, zai = 0x5728, hao = 0x597D;
  struct Case {
    uint32_t word;
    int prevName, prevSingle;
    uint32_t prevChar;
    int s0, s1;  // the index with dictionary entries, with zidian readings
  } cases[] = {
      {ge, 0, 1, san, 1, 0},   // after a number
      {ge, 0, 1, da, 1, 0},    // 打 counts for 个
      {ge, 0, 1, zhe, 0, 1},
      {ge, 0, 0, san, 0, 1},   // 三 inside a longer word is no number
      {zhi, 0, 1, san, 1, 1},
      {zhi, 0, 1, da, 0, 0},   // but not for 只
      {zhi, 0, 1, zhe, 0, 0},
      {di, 1, 1, hao, 1, 0},   // after a name
      {di, 0, 1, de0, 1, 0},   // after 的
      {di, 0, 1, zai, 1, 0},
      {di, 0, 1, 0, 1, 0},     // no previous character
      {di, 0, 1, hao, 0, 1},
      {di, 0, 0, hao, 0, 1},   // after a longer word
      {di, 0, 0, zai, 1, 0},
      {de, 0, 1, de0, 2, 1},
      {de, 0, 0, 0, 2, 1},
      {de, 0, 1, tong, 2, 1},
      {de, 0, 0, men, 1, 2},   // 们 ending a word
      {de, 0, 1, wo, 1, 2},    // the pronouns
      {de, 0, 0, wo, 0, 0},
      {de, 0, 1, hao, 0, 0},
      {hao, 0, 1, san, 0, 0},  // no rule
  };
  for (const Case &c : cases) {
    EXPECT_EQ(PolyphoneContextRule(&c.word, 1, c.prevName, c.prevSingle, c.prevChar, 0), c.s0)
        << std::hex << c.word << " after " << c.prevChar;
    EXPECT_EQ(PolyphoneContextRule(&c.word, 1, c.prevName, c.prevSingle, c.prevChar, 1), c.s1)
        << std::hex << c.word << " after " << c.prevChar;
  }
  const uint32_t two[] = {ge, ge};
  EXPECT_EQ(PolyphoneContextRule(two, 2, 0, 1, san, 0), 0);
}

TEST_F(PinyinCopyTest, CapitalsAndBars) {
  struct Case {
    const char *text, *capitalized;
  } cases[] = {{"zhōng", "Zhōng"}, {"ǎi", "Ǎi"}, {"ēn", "Ēn"}, {"lǘ", "Lǘ"}, {"Běi", "Běi"}, {"", ""}};
  for (const Case &c : cases) {
    char buffer[16];
    snprintf(buffer, sizeof buffer, "%s", c.text);
    PinyinCapitalize(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, c.capitalized) << c.text;
    EXPECT_EQ(PinyinIsCapitalized(buffer), *c.text != 0) << c.text;
  }
  char tight[4] = "ǎi";  // Ǎ is as long as ǎ: it fits
  PinyinCapitalize(tight, sizeof tight);
  EXPECT_STREQ(tight, "Ǎi");

  Wenjian *w = WjNew();
  WjAppendStr(w, " | 中|x");
  WjSeek(w, 0);
  EXPECT_EQ(SegmentSkipBar(w), KV_OK);
  EXPECT_EQ(WjPeekChar(w), 0x4E2D);
  EXPECT_EQ(WjPos(w), 3u);  // the space after the bar is skipped, the cursor kept
  WjGetChar(w);
  EXPECT_EQ(SegmentSkipBar(w), KV_OK);
  EXPECT_EQ(SegmentSkipBar(w), KV_NOT_OK);
  WjFree(w);
}

TEST_F(PinyinCopyTest, WordsReadingsAndMarkers) {
  uint64_t messages = 0;
  struct Case {
    const char *source;
    std::string copy;
  } cases[] = {
      // 个 after the one-character word 三 puts its second entry first, after 这 its first.
      {"|三 | 个", "Sān " + kFixOpen + "gè" + kFixOr + "ge" + kFixClose},
      {"|这 | 个", "Zhè " + kFixOpen + "ge" + kFixOr + "gè" + kFixClose},
      // Two entries with the same pinyin (a homograph number, a parenthesis): one reading.
      {"|北京 | 好", "Běijīng hǎo"},
      // A word no dictionary knows is written as it stands.
      {"|北京 | 丂", "Běijīng 丂"},
  };
  for (const Case &c : cases) EXPECT_EQ(Copy(c.source, 0), c.copy) << c.source;
  // Two readings of a word: a marker, each reading capitalised at a sentence
  // start, one ambiguity and its message.
  EXPECT_EQ(Copy("|行", 0, &messages), kFixOpen + "Xíng" + kFixOr + "Háng" + kFixClose);
  EXPECT_EQ(messages, 1u);
  EXPECT_EQ(HeadlessMessages().back().line1, "1 ambiguities need fixing (can be suppressed in Advanced Options)");
  Copy("|北京 | 好", 0, &messages);
  EXPECT_EQ(messages, 0u);
}

// A character standing alone takes a reading that holds 95 % of its uses
// without a marker, unless a word with a neighbour reads it otherwise; a
// real ambiguity keeps its marker, and without the table every one does.
TEST_F(PinyinCopyTest, ReadingFrequenciesSettleOverwhelmingReadings) {
  Save("cidian", CZY_CIDIAN,
       {
           "hěn\nchar 很\ndf very\nser HE01\n",
           "dà\nchar 大\ndf big\nser DA01\n",
           "dài\nchar 大\ndf (in 大夫)\nser DA02\n",
           "hào\nchar 好\ndf to like\nser HA04\n",
           "yínháng\nchar 银行\ndf bank\nser YH01\n",
           "dàifu\nchar 大夫\ndf doctor\nser DF01\n",
       });
  struct Case {
    const char *source;
    std::string withTable, without;
  } cases[] = {
      {"|很 | 大", "Hěn dà", "Hěn " + kFixOpen + "dà" + kFixOr + "dài" + kFixClose},
      {"|很 | 好", "Hěn hǎo", "Hěn " + kFixOpen + "hǎo" + kFixOr + "hào" + kFixClose},
      // 行 xíng holds 93 %: 行 alone stays marked, 银行 is a word.
      {"|行", kFixOpen + "Xíng" + kFixOr + "Háng" + kFixClose, kFixOpen + "Xíng" + kFixOr + "Háng" + kFixClose},
      {"|银行", "Yínháng", "Yínháng"},
      // 大 beside 夫: the word 大夫 reads it dài, so the marker stays.
      {"|很 | 大 | 夫", "Hěn " + kFixOpen + "dà" + kFixOr + "dài" + kFixClose + " 夫",
       "Hěn " + kFixOpen + "dà" + kFixOr + "dài" + kFixClose + " 夫"},
      // From the zidian's readings alike.
      {"|了", "Le", kFixOpen + "Le" + kFixOr + "Liǎo" + kFixClose},
  };
  for (const Case &c : cases) EXPECT_EQ(Copy(c.source, 0), c.without) << c.source << " without the table";
  std::ofstream(Path("readfreq.kivaro")) << "# character\tsource\treading count...\n"
                                           "了\tp\tle 30101\tliǎo 654\tliào 19\n"
                                           "大\tp\tdà 11596\tdài 177\n"
                                           "好\tp\thǎo 6060\thāo 142\thào 115\n"
                                           "很\tp\thěn 3637\n"
                                           "行\tp\txíng 2943\tháng 218\n";
  ReadingFrequencyForget();
  for (const Case &c : cases) EXPECT_EQ(Copy(c.source, 0), c.withTable) << c.source;
  EXPECT_EQ(ReadingCommonest(0x597D, nullptr), 6060.0 / 6317.0);
  EXPECT_EQ(ReadingCommonest(0x4E00, nullptr), 0.0);  // no line: no share
}

TEST_F(PinyinCopyTest, TheSingleReadingModeJoinsSuffixesAndReadsCharactersFromTheZidian) {
  PinyinCopySetMode(1);
  struct Case {
    const char *source, *copy;
  } cases[] = {
      // 了 standing alone after a bar joins the word before it.
      {"|去 | 了 | 北京", "Qùle Běijīng"},
      // Ending the run, it stays a word of its own.
      {"|去 | 了。", "Qù le."},
      // The zidian's readings: 个 after 三 its first, after 这 its second.
      {"|三 | 个", "Sān gè"},
      {"|这 | 个", "Zhè ge"},
      // One reading per word, never a marker.
      {"|行", "Xíng"},
      // A name takes no "men": 们 is written as a word.
      {"|小明 | 们", "Xiǎomíng men"},
      {"|三 | 们", "Sānmen"},
  };
  for (const Case &c : cases) {
    uint64_t messages = 9;
    EXPECT_EQ(Copy(c.source, 0, &messages), c.copy) << c.source;
    EXPECT_EQ(messages, 0u) << c.source;
  }
  // With stacks the suffix joins the stack of its word.
  EXPECT_EQ(Copy("|去 | 了 | 北京", 1), "{去了|Qùle} {北京|Běijīng}");
}

// Standing alone, a character is not read in a toned reading its entries
// give only inside words ("used in 似的", beside a note of how else it is
// said), but in its next reading that is a word of its own; with no such
// reading it keeps the first.
TEST_F(PinyinCopyTest, ALoneCharacterSkipsAToneItHasOnlyInsideWords) {
  Save("cidian", CZY_CIDIAN,
       {
           "shì\nchar 似\ndf used in 似的 shìde\nser SI01\n",
           "sì\nchar 似\ndf to seem\nser SI02\n",
           "zuó\nchar 琢\n1df used in 琢磨 zuómo\n2df Taiwan pr. zhuó\nser ZU01\n",
           "zhuó\nchar 琢\ndf to cut (gems)\nser ZU02\n",
           "huái\nchar 徊\ndf used in 徘徊 páihuái\nser HU01\n",
           "hē\nchar 喝\n1df to drink\n2df used in 喝彩 hècǎi\nser HE01\n",
       });
  Save("zidian", CZY_ZIDIAN,
       {
           "似 [shì] ‘used in 似的’ [sì] ‘to seem’\n",
           "琢 [zuó] ‘used in 琢磨’ [zhuó] ‘to cut (gems)’\n",
           "徊 [huái] ‘used in 徘徊’ [huí]\n",
           "喝 [hē] ‘to drink’ [hè] ‘to shout’\n",
       });
  PinyinCopySetMode(1);
  struct Case {
    const char *source, *copy;
  } cases[] = {
      {"|似", "Sì"},
      {"|琢", "Zhuó"},
      {"|徊", "Huái"},  // huí is no word of its own
      {"|喝", "Hē"},    // one of its senses is a meaning of its own
  };
  for (const Case &c : cases) EXPECT_EQ(Copy(c.source), c.copy) << c.source;
}

// In the single-reading mode a character standing alone takes the reading
// its place asks for, as the reading table gives them: the one the word
// counts leave to it alone, where they leave some to two readings and most
// to one; else, for a verb, the one it has after another in words; after a
// numeral, its reading as a classifier; before an aspect suffix, its
// reading in the word they make.  Without those lines, the zidian's first.
TEST_F(PinyinCopyTest, ALoneCharacterTakesTheReadingItsPlaceAsksFor) {
  Save("cidian", CZY_CIDIAN,
       {"déle\nchar 得了\ndf all right!\nser DE01\n", "hěn\nchar 很\ndf very\nser HE02\n",
        "cháng\nchar 长\ndf long\nser CH01\n", "zhǎng\nchar 长\ndf chief\nser ZH03\n",
        "jìn\nchar 尽\ndf to use up\nser JI01\n", "jǐn\nchar 尽\ndf to the greatest extent\nser JI02\n"});
  Save("zidian", CZY_ZIDIAN,
       {
           "长 [zhǎng] ‘chief’ [cháng] ‘long’\n",
           "尽 [jǐn] ‘to the greatest extent’ [jìn] ‘to use up’\n",
           "曲 [qū] ‘bent’ [qǔ] ‘tune’\n",
           "得 [de] ‘particle’ [dé] ‘to obtain’ [děi] ‘must’\n",
           "落 [luò] ‘to fall’\n",
           "一 [yī] ‘one’\n",
           "他 [tā] ‘he’\n",
           "了 [le] ‘particle’ [liǎo] ‘to finish’\n",
       });
  PinyinCopySetMode(1);
  struct Case {
    const char *source, *without, *with;
  } cases[] = {
      {"|很 | 长", "Hěn zhǎng", "Hěn cháng"},
      {"|落 | 尽", "Luò jǐn", "Luò jìn"},
      {"|一 | 曲", "Yī qū", "Yī qǔ"},
  };
  for (const Case &c : cases) EXPECT_EQ(Copy(c.source), c.without) << c.source << " without the table";
  std::ofstream(Path("readfreq.kivaro")) << "# character\tsource\treading count...\n"
                                           "长\ta\tcháng 39407\tzhǎng 874\n"
                                           "长\tp\tzhǎng 1879\tcháng 1179\n"
                                           "尽\tf\tjìn 5120\n"
                                           "尽\ta\tjǐn 7683\tjìn 2434\n"
                                           "尽\tp\tjǐn 212\tjìn 166\n"
                                           "曲\ta\tqū 5485\n"
                                           "曲\tm\tqǔ 1\n"
                                           "曲\tp\tqū 118\tqǔ 46\n";
  ReadingFrequencyForget();
  for (const Case &c : cases) EXPECT_EQ(Copy(c.source), c.with) << c.source;
  // Before 了 the word 得了 reads it dé, though after 他 the context rule
  // would read it děi.
  EXPECT_EQ(Copy("|他 | 得 | 了 | 一"), "Tā déle yī");
  // Nor to a reading no entry gives the character as a word of its own.
  std::ofstream(Path("readfreq.kivaro")) << "曲\tf\tqǔ 900\n曲\tp\tqū 118\tqǔ 46\n";
  ReadingFrequencyForget();
  EXPECT_EQ(Copy("|落 | 曲"), "Luò qū");  // no entry of 曲 at all
  // Its first reading a neutral one (了 le): the word counts do not move it.
  std::ofstream(Path("readfreq.kivaro")) << "了\tf\tliǎo 900\n了\tp\tle 30101\tliǎo 654\n";
  ReadingFrequencyForget();
  EXPECT_EQ(Copy("|落 | 了。"), "Luò le.");
}

// Nor in a first reading no entry gives, one the counts or older lists put
// first (迹 jī) or an entry only sends elsewhere (甚 shén "see 什"); a
// reading an entry names as also said so (谁 shuí) or a name's (贾 Jiǎ)
// stays first.
TEST_F(PinyinCopyTest, ALoneCharacterSkipsAFirstReadingNoEntryGives) {
  Save("cidian", CZY_CIDIAN,
       {
           "jì\nchar 迹\ndf trace\nser JI01\n",
           "shén\nchar 甚\nsee variant of 什\nser SH01\n",
           "shèn\nchar 甚\ndf very\nser SH02\n",
           "shéi\nchar 谁\ndf who\ndf @{also pr. shuí}\nser SH03\n",
           "Jiǎ\nchar 贾\ndf surname Jia\nser JI02\n",
           "gǔ\nchar 贾\ndf merchant\nser GU01\n",
       });
  Save("zidian", CZY_ZIDIAN,
       {
           "迹 [jī] [jì] ‘trace’\n",
           "甚 [shén] [shèn] ‘very’\n",
           "谁 [shuí] [shéi] ‘who’\n",
           "贾 [jiǎ] [gǔ] ‘merchant’\n",
       });
  PinyinCopySetMode(1);
  struct Case {
    const char *source, *copy;
  } cases[] = {
      {"|迹", "Jì"},
      {"|甚", "Shèn"},
      {"|谁", "Shuí"},
      {"|贾", "Jiǎ"},
  };
  for (const Case &c : cases) EXPECT_EQ(Copy(c.source), c.copy) << c.source;
}

// 过 joins the word before it as the aspect suffix only where that word
// may be a verb or an adjective: after a noun, a pronoun or an adverb the
// cidian tags so, it is the verb 'to pass'.  A word the cidian tags not
// at all is taken for a verb.
TEST_F(PinyinCopyTest, GuoJoinsOnlyAWordThatMayBeAVerb) {
  Save("cidian", CZY_CIDIAN,
       {
           "guò\nchar 过\nps v.\ndf to cross\nser GU01\n",
           "guo\nchar 过\nps part.\ndf experienced action marker\nser GU02\n",
           "wǒ\nchar 我\nps pron.\ndf I\nser WO01\n",
           "yè\nchar 夜\nps n.t.\ndf night\nser YE01\n",
           "yǐ\nchar 已\nps adv.\ndf already\nser YI01\n",
           "jiàn\nchar 见\nps v.\ndf to see\nser JI01\n",
           "hóng\nchar 红\nps adj./n.\ndf red\nser HO01\n",
           "chī\nchar 吃\ndf to eat\nser CH01\n",
           "qiáo\nchar 桥\nps n.\ndf bridge\nser QI01\n",
       });
  Save("zidian", CZY_ZIDIAN,
       {
           "过 [guò] ‘to cross’ [guo]\n",
           "我 [wǒ] ‘I’\n",
           "夜 [yè] ‘night’\n",
           "已 [yǐ] ‘already’\n",
           "见 [jiàn] ‘to see’\n",
           "红 [hóng] ‘red’\n",
           "吃 [chī] ‘to eat’\n",
           "桥 [qiáo] ‘bridge’\n",
       });
  PinyinCopySetMode(1);
  struct Case {
    const char *source, *copy;
  } cases[] = {
      {"|我 | 过 | 桥", "Wǒ guò qiáo"},
      {"|夜 | 过 | 桥", "Yè guò qiáo"},
      {"|已 | 过 | 桥", "Yǐ guò qiáo"},
      {"|见 | 过 | 桥", "Jiànguo qiáo"},
      {"|红 | 过 | 桥", "Hóngguo qiáo"},
      {"|吃 | 过 | 桥", "Chīguo qiáo"},
  };
  for (const Case &c : cases) EXPECT_EQ(Copy(c.source), c.copy) << c.source;
}

TEST_F(PinyinCopyTest, SentencesPunctuationAndSpacing) {
  std::string longLine(90, 'x');
  struct Case {
    const char *name;
    std::string source, copy;
    int stacks = 0;
  } cases[] = {
      {"a sentence end capitalises; the punctuation is converted",
       "|中文。中文、中文，中文！", "Zhōngwén. Zhōngwén, zhōngwén, zhōngwén!"},
      {"a single newline continues the sentence, a blank line does not",
       "|中文\n中文\n\n中文", "Zhōngwén\nzhōngwén\n\nZhōngwén"},
      {"in a text of long lines every newline starts a sentence",
       "|" + longLine + "\n中文", longLine + "\nZhōngwén"},
      {"3月 followed by a non-Chinese character starts no sentence",
       "|中文。3月 中文", "Zhōngwén. 3 yuè zhōngwén"},
      {"Latin text and digits are set apart from pinyin", "|中文abc中文12中文",
       "Zhōngwén abc zhōngwén 12 zhōngwén"},
      {"brackets and quotes", "|中文（中文）“中文”", "Zhōngwén (zhōngwén) “zhōngwén”"},
      {"a tag after a word is set off by a space", "|中文<b>中文</b>。", "Zhōngwén <b>zhōngwén</b>."},
      {"a closing tag followed by a word", "|<i>中文</i>中文", "<i>Zhōngwén</i> zhōngwén"},
      {"stacks keep the source's punctuation", "|中文。中文、", "{中文|Zhōngwén}。 {中文|Zhōngwén}、", 1},
      {"a stack in the source is copied whole", "|{北京|Beijing} 中文", "{北京|Beijing} {中文|zhōngwén}", 1},
  };
  for (const Case &c : cases) EXPECT_EQ(Copy(c.source, c.stacks), c.copy) << c.name;
}

TEST_F(PinyinCopyTest, LongWordsBecomeSeveralStacks) {
  EXPECT_EQ(Copy("|中华人民共和国", 1),
            "{中|Zhōng}{华|huá} {人|Rén}{民|mín} {共|Gòng}{和|hé}{国|guó}");
  // A syllable beginning with an apostrophe stays with the stack before it.
  EXPECT_EQ(Copy("|西安市政府办公厅", 1),
            "{西安|Xī'ān} {市|Shì}{政|zhèng}{府|fǔ} {办|Bàn}{公|gōng}{厅|tīng}");
  // Plain copies keep the word whole.
  EXPECT_EQ(Copy("|中华人民共和国"), "Zhōnghuá Rénmín Gònghéguó");
}

TEST_F(PinyinCopyTest, TheQuestionThroughMakeTransformedCopy) {
  // Segmented already: no question, the copy at once.
  Window("|北京。");
  EXPECT_EQ(Transform("Pinyin transcription"), "Běijīng.");
  EXPECT_FALSE(Said("Show segmentation first? ('Yes' is recommended.)"));

  // Yes: the segmented text and the two-line message.
  Window("北京好。");
  EXPECT_EQ(Transform("Pinyin transcription", DIALOG_KEY_YES), "|北京 | 好。");
  EXPECT_TRUE(Said("Show segmentation first? ('Yes' is recommended.)"));
  EXPECT_TRUE(Said("After making any needed corrections to the segmentation,",
                   "you may repeat the command to make a pinyin copy."));
  // No: the copy, segmented silently; the source untouched.
  Vindo *source = Window("北京好。");
  EXPECT_EQ(Transform("{hanzi|pinyin} transcription", DIALOG_KEY_NO), "{北京|Běijīng} {好|hǎo}。");
  EXPECT_EQ(WjContents(VVWenjian(source)), "北京好。");
  // Cancel: the new window stays empty.
  Window("北京好。");
  EXPECT_EQ(Transform("Pinyin transcription", DIALOG_KEY_CANCEL), "");

  // The quick stacks ask nothing and choose one reading.
  size_t messages = HeadlessMessages().size();
  Window("行北京了。");
  EXPECT_EQ(Transform("Quick pinyin-over-hanzi (best guess)"), "{行|Xíng} {北京|Běijīng} {了|le}。");
  EXPECT_EQ(HeadlessMessages().size(), messages);
  EXPECT_EQ(PinyinCopyGetMode(), 0);
  EXPECT_STREQ(MtcCurrentLabel(), "Quick pinyin-over-hanzi (best guess)");
}

TEST_F(PinyinCopyTest, AddPinyinWritesTheCopyAfterTheHanzi) {
  Wenjian *w = NewUntitledWindow();
  ASSERT_NE(w, nullptr);
  Vindo *v = WjVindo(w);
  WjAppendStr(w, "x 中文");
  EditModeToggle();
  ASSERT_TRUE(WjEditing(VVWenjian(v), OPT_QUERY));
  WjSetSel(VVWenjian(v), 8, 8);
  KivaroEvent e;
  KEInit(&e);
  KESetType(&e, KV_EV_KEY);
  KESetOsWin(&e, QiangOsWin(VVQiang(v)));
  KESetKey(&e, KV_CMD_ADD_PINYIN);
  DispatchKivaroEvent(&e, KV_VIEW_QIANG);
  // Mode 2: no capital at the start, no question.
  EXPECT_EQ(WjContents(VVWenjian(v)), "x 中文 zhōngwén");
  EXPECT_EQ(PinyinCopyGetMode(), 0);
  EXPECT_STREQ(MtcCurrentLabel(), "Full form characters");
  EXPECT_FALSE(Said("Show segmentation first? ('Yes' is recommended.)"));
}

}  // namespace

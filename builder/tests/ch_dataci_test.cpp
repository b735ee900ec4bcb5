// SPDX-License-Identifier: GPL-3.0-or-later
// Cidian pass A: display pinyin, inline references, serials, folding of
// variant-only lines, word values per reading, stars and homograph numbers.
#include "builder/ch_dataci.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

TEST(DataPinyinDisplay, SourcePinyinToMarkedWords) {
  struct Case {
    const char *source, *shown;
  } cases[] = {
      {"Zhong1 guo2", "Zhōngguó"},
      {"xi3 ai4", "xǐ'ài"},            // apostrophe before a, e, o
      {"Mao2 Ze2 dong1", "Máo Zédōng"},  // a capital starts a word unless first
      {"wan2 r5", "wánr"},
      {"yi1 hui4 r5", "yīhuìr"},
      {"tou2 fa5", "tóufa"},             // tone 5: no mark
      {"lu:4 se4", "lǜsè"},
      {"Lu:3", "Lǚ"},
      {"AA zhi4", "AAzhì"},              // Latin copied and joined
      {"qian1wa3", "qiānwǎ"},            // two syllables in one token
      {"yi1 , er4", "yī, èr"},
      {"Ka3 er3 · Ma3 ke4 si1", "Kǎ'ěr Mǎkèsī"},  // the name dot breaks words only
      {"m2", "ḿ"},
      {"jiu4 xx5", "jiù …"},             // the placeholder of an elided part
  };
  for (const Case &c : cases) {
    int tokens = 0, unparsed = 0;
    EXPECT_EQ(DataPinyinDisplay(c.source, &tokens, &unparsed), c.shown) << c.source;
    EXPECT_EQ(unparsed, 0) << c.source;
  }
  // No syllable of the table: counted, but written with its tone mark all
  // the same, as a word of its own; never with its digit.
  struct Unlisted {
    const char *source, *shown;
    int unparsed;
  } unlisted[] = {
      {"qq5 hao3", "qq hǎo", 1},
      {"bia1", "biā", 1},
      {"biu4", "biù", 1},
      {"Yai2", "Yái", 1},
      {"mo2-yi1yang4", "mó-yīyàng", 1},  // table syllables joined by a hyphen
  };
  for (const Unlisted &u : unlisted) {
    int tokens = 0, unparsed = 0;
    EXPECT_EQ(DataPinyinDisplay(u.source, &tokens, &unparsed), u.shown) << u.source;
    EXPECT_EQ(unparsed, u.unparsed) << u.source;
  }
}

TEST(DataCleanText, InlineReferencesBecomeFormsAndPinyin) {
  struct Case {
    const char *source, *clean;
  } cases[] = {
      {"used in 自個兒|自个儿[zi4 ge3 r5]", "used in 自个儿(自個兒) zìgěr"},
      {"see 德性[de2 xing5]", "see 德性 déxing"},
      {"Taiwan pr. [fa3]", "Taiwan pr. fǎ"},
      {"CL:件[jian4]", "CL:件 jiàn"},
      {"(used with 得[de2] or 不[bu4])", "(used with 得 dé or 不 bù)"},
      {"e-mail @ home", "e-mail ＠ home"},
      {"no reference here", "no reference here"},
      // A proverb with its full-width comma is one reference.
      {"see 一朝被蛇咬，十年怕井繩|一朝被蛇咬，十年怕井绳[yi1 zhao1 bei4 she2 yao3 , shi2 nian2 pa4 jing3 sheng2]",
       "see 一朝被蛇咬，十年怕井绳(一朝被蛇咬，十年怕井繩) yīzhāobèishéyǎo, shíniánpàjǐngshéng"},
      // Forms without pinyin.
      {"also known as 馬自達|马自达", "also known as 马自达(馬自達)"},
      {"righteousness 義|义, propriety 禮|礼, wisdom 智", "righteousness 义(義), propriety 礼(禮), wisdom 智"},
      {"pen name of (平岡公威|平冈公威, Hiraoka)", "pen name of (平冈公威(平岡公威), Hiraoka)"},
      {"A|B and 甲|乙丙", "A|B and 甲|乙丙"},  // no hanzi, or lengths that differ: left alone
      // An elided construction is one pair of forms.
      {"used in the construction 以...為例|以...为例, \"to take ... as an example\"",
       "used in the construction 以...为例(以...為例), \"to take ... as an example\""},
      {"preceded by 就…[jiu4 xx5] or 對…|对…[dui4 xx5] etc", "preceded by 就… jiù … or 对…(對…) duì … etc"},
      // A gloss never reads as a form mark.
      {"(S发) and (=為) but (See 发)", "（S发) and （=為) but (See 发)"},
  };
  for (const Case &c : cases) {
    int tokens = 0, unparsed = 0;
    EXPECT_EQ(DataCleanText(c.source, &tokens, &unparsed), c.clean) << c.source;
  }
}

TEST(DataParseReference, FormsAndPinyin) {
  std::string f, s, p;
  EXPECT_EQ(DataParseReference("隻|只[zhi1]...", &f, &s, &p), 13);  // bytes through "]"
  EXPECT_EQ(f + " " + s + " " + p, "隻 只 zhi1");
  EXPECT_GT(DataParseReference("只[zhi3]", &f, &s, &p), 0);
  EXPECT_EQ(f, "只");
  EXPECT_EQ(DataParseReference("[zhi3]", &f, &s, &p), 0);
  EXPECT_EQ(DataParseReference("a b[zhi3]", &f, &s, &p), 0);
  EXPECT_EQ(DataParseReference("只 only", &f, &s, &p), 0);
}

TEST(DataSerial, StableShapeWithCrcAndCounter) {
  EXPECT_EQ(DataSerial({"cidian", "中國", "中国", "Zhong1 guo2"}, 0), "283FCFDE0BA3D86D");
  EXPECT_EQ(DataSerial({"cidian", "好", "好", "hao4"}, 0), "9D149C31BEF3FA43");
  std::string retry = DataSerial({"cidian", "中國", "中国", "Zhong1 guo2"}, 1);
  EXPECT_EQ(retry.size(), 16u);
  EXPECT_NE(retry, "283FCFDE0BA3D86D");
}

CedictLine Line(const std::string &text, int number) {
  CedictLine l;
  std::string error;
  EXPECT_EQ(DataCedictParseLine(text, &l, &error), KV_OK) << text;
  l.line = number;
  return l;
}

class DataCidianPassATest : public ::testing::Test {
 protected:
  KVStatus Run(const std::vector<std::string> &texts, const DataCiFormEvidence *forms = nullptr) {
    std::vector<CedictLine> lines;
    for (size_t i = 0; i < texts.size(); i++) lines.push_back(Line(texts[i], int(i + 1)));
    return DataCidianPassA(lines, jieba, unihan, order, &entries, &stats, &error, forms);
  }
  const DataCiEntry *Find(const std::string &simple, const std::string &pinyin) {
    for (const DataCiEntry &e : entries)
      if (e.simple == simple && e.pinyin == pinyin) return &e;
    return nullptr;
  }
  JiebaTable jieba;
  UnihanTable unihan;
  ReadingOrder order;
  std::vector<DataCiEntry> entries;
  DataCiStats stats;
  std::string error;
};

TEST_F(DataCidianPassATest, VariantOnlyLinesFoldIntoTheirTarget) {
  ASSERT_EQ(Run({"隻 只 [zhi1] /classifier for birds/",
                 "只 只 [zhi1] /variant of 隻|只[zhi1]/",
                 "甯 宁 [ning2] /variant of 寧|宁[ning2]/",
                 "寧 宁 [Ning2] /surname Ning/",  // same letters, other case: not the target
                 "寧 宁 [ning2] /peaceful/",
                 "乾 干 [gan1] /dry/",
                 "干 干 [gan1] /shield/"}),  // real senses: stays an entry
            KV_OK)
      << error;
  EXPECT_EQ(stats.folded, 2);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(Find("只", "zhī")->fulls, (std::vector<std::string>{"隻", "只"}));
  EXPECT_EQ(Find("宁", "níng")->fulls, (std::vector<std::string>{"寧", "甯"}));
  EXPECT_EQ(Find("宁", "Níng")->fulls.size(), 1u);
}

// The source's placeholder reading "xx" is read as the entry's own note
// says, or as Unihan reads the character; a line read nowhere is left out.
TEST_F(DataCidianPassATest, PlaceholderReadingsAreReadOrLeftOut) {
  unihan[0x50CD]["kMandarin"] = "dòng";
  ASSERT_EQ(Run({"々 々 [xx5] /iteration mark/", "働 働 [xx5] /(Japanese kokuji) labor; work/",
                 "ㄅㄧㄤˋ ㄅㄧㄤˋ [xx5 xx5 xx5 xx5] /(Tw) (coll.) cool/awesome/pr. [biang4]/"}),
            KV_OK)
      << error;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_NE(Find("働", "dòng"), nullptr);
  EXPECT_NE(Find("ㄅㄧㄤˋ", "biàng"), nullptr);
  EXPECT_EQ(stats.placeholders, 2);
  EXPECT_EQ(stats.unread, 1);
}

// A character standing alone as a word: the readings its word counts leave
// to it (长 is mostly zhǎng in words, cháng alone), and the readings in
// which the cidian names it a classifier.
TEST_F(DataCidianPassATest, ReadingsAloneAndAsClassifierInTheReadingTable) {
  jieba.words["长"] = {40000, "a"};
  jieba.words["增长"] = {20000, "v"};
  jieba.words["长江"] = {2000, "ns"};
  jieba.words["长城"] = {1500, "ns"};
  unihan[0x957F]["kHanyuPinlu"] = "zhǎng(1879) cháng(1179)";
  ASSERT_EQ(Run({"長 长 [chang2] /long/", "長 长 [zhang3] /chief/to grow/", "增長 增长 [zeng1 zhang3] /to grow/",
                 "長江 长江 [chang2 jiang1] /Yangtze River/", "長城 长城 [Chang2 cheng2] /the Great Wall/",
                 "歌 歌 [ge1] /song/CL:支[zhi1],首[shou3],曲[qu3]/"}),
            KV_OK)
      << error;
  std::string table = DataReadingFrequencyText(entries, unihan, &jieba);
  // T = 40000 + 20000 + 2000 (the name's count is no reading's): cháng 0.386 T - 2000, zhǎng 0.614 T - 20000.
  EXPECT_NE(table.find("长\ta\tcháng 21904\tzhǎng 18096\n"), std::string::npos) << table;
  EXPECT_NE(table.find("曲\tm\tqǔ 1\n"), std::string::npos) << table;
  EXPECT_LT(table.find("长\ta\t"), table.find("长\tp\t")) << table;
}

// A character whose words after a noun all read it one way, while its other
// reading ends verbs, has that reading after a noun (舍 shè of 茅舍, not shě
// of 施舍); one noun before the verb's reading leaves the noun undecided.
TEST_F(DataCidianPassATest, TheReadingAfterANounInTheReadingTable) {
  for (const char *noun : {"茅", "旅", "房", "邻", "田"}) jieba.words[noun] = {100, "n"};
  std::vector<std::string> lines = {
      "茅 茅 [mao2] /thatch/", "旅 旅 [lu:3] /trip/", "房 房 [fang2] /house/", "鄰 邻 [lin2] /neighbor/",
      "田 田 [tian2] /field/", "舍 舍 [she4] /residence/", "捨 舍 [she3] /to give up/",
      "茅舍 茅舍 [mao2 she4] /cottage/", "旅舍 旅舍 [lu:3 she4] /inn/", "房舍 房舍 [fang2 she4] /house/",
      "鄰舍 邻舍 [lin2 she4] /neighbor/", "田舍 田舍 [tian2 she4] /farmhouse/",
      "施捨 施舍 [shi1 she3] /to give in charity/", "割捨 割舍 [ge1 she3] /to give up/",
      "取捨 取舍 [qu3 she3] /to select/"};
  ASSERT_EQ(Run(lines), KV_OK) << error;
  std::string table = DataReadingFrequencyText(entries, unihan, &jieba);
  EXPECT_NE(table.find("舍\tn\tshè 5\n"), std::string::npos) << table;
  lines.push_back("房捨 房舍 [fang2 she3] /to give up the house/");
  ASSERT_EQ(Run(lines), KV_OK) << error;
  table = DataReadingFrequencyText(entries, unihan, &jieba);
  EXPECT_EQ(table.find("\tn\t"), std::string::npos) << table;
}

TEST_F(DataCidianPassATest, ValuesSplitByPinluAndTheOverrideOrder) {
  jieba.words["个"] = {125538, "q"};
  jieba.words["好"] = {92543, "a"};
  jieba.words["中国"] = {129470, "ns"};
  jieba.characters = 99950884;
  unihan[0x4E2A]["kHanyuPinlu"] = "gè(11693) ge(1891) gě(18)";
  unihan[0x597D]["kHanyuPinlu"] = "hǎo(6060) hāo(142) hào(115)";
  order.cidian["个"] = {"ge", "gè", "gě"};
  ASSERT_EQ(Run({"個 个 [ge4] /classifier/", "個 个 [ge3] /used in 自個兒|自个儿[zi4 ge3 r5]/",
                 "個 个 [ge5] /(neutral tone) classifier/", "好 好 [hao3] /good/", "好 好 [hao4] /to be fond of/",
                 "中國 中国 [Zhong1 guo2] /China/"}),
            KV_OK)
      << error;
  // Pinlu shares over the readings with entries; the table hands the largest to ge.
  EXPECT_EQ(Find("个", "ge")->value, 1080);
  EXPECT_EQ(Find("个", "gè")->value, 175);
  EXPECT_EQ(Find("个", "gě")->value, 2);
  EXPECT_EQ(Find("好", "hǎo")->value, 909);
  EXPECT_EQ(Find("好", "hào")->value, 17);
  EXPECT_EQ(Find("中国", "Zhōngguó")->value, 1295);  // a capital keeps v without a lowercase entry
  // Write order: headword, then rank (v first).
  std::vector<std::string> order;
  for (const DataCiEntry &e : entries) order.push_back(e.simple + e.pinyin);
  EXPECT_EQ(order, (std::vector<std::string>{"个ge", "个gè", "个gě", "中国Zhōngguó", "好hǎo", "好hào"}));
}

TEST_F(DataCidianPassATest, StarPerToneLessGroupNumbersPerTonedGroup) {
  jieba.words["好"] = {920, "a"};
  jieba.words["号"] = {4350, "m"};
  jieba.words["灏"] = {220, "nr"};
  jieba.words["郝"] = {300, "nr"};
  jieba.characters = 1e6;
  ASSERT_EQ(Run({"好 好 [hao3] /good/", "好 好 [hao4] /to be fond of/", "號 号 [hao4] /number/",
                 "灝 灏 [hao4] /vast/", "郝 郝 [Hao3] /surname Hao/", "蒿 蒿 [hao1] /wormwood/"}),
            KV_OK)
      << error;
  // 号 has the largest v of "hao": the star; the rest are numbered in their toned group.
  EXPECT_EQ(Find("号", "hào")->homograph, DATA_HOMOGRAPH_STAR);
  EXPECT_EQ(Find("好", "hǎo")->homograph, 1);   // before the capitalised 郝 (v 300 < 920)
  EXPECT_EQ(Find("郝", "Hǎo")->homograph, 2);
  EXPECT_EQ(Find("好", "hào")->homograph, 1);   // ranks 1 with 灏 in hào (full v: no Pinlu here)
  EXPECT_EQ(Find("灏", "hào")->homograph, 2);
  EXPECT_EQ(Find("蒿", "hāo")->homograph, 0);    // alone in hāo, and no value: no star either
  EXPECT_EQ(Find("号", "hào")->abc.back(), 'a');
  EXPECT_EQ(stats.starred, 1);
}

// A headword's readings share its word count: the one with more senses
// goes first and takes the star, whichever line comes first.
TEST_F(DataCidianPassATest, OfReadingsOfEqualValueTheOneWithMoreSensesLeads) {
  jieba.words["不是"] = {50000, "c"};
  jieba.words["好事"] = {3000, "n"};
  jieba.characters = 1e6;
  ASSERT_EQ(Run({"不是 不是 [bu4 shi5] /fault/blame/", "不是 不是 [bu4 shi4] /no/is not/not/",
                 "好事 好事 [hao4 shi4] /to be meddlesome/",
                 "好事 好事 [hao3 shi4] /good deed/charity/happy occasion/"}),
            KV_OK)
      << error;
  ASSERT_TRUE(Find("不是", "bùshì") && Find("不是", "bùshi") && Find("好事", "hǎoshì"));
  ASSERT_EQ(Find("不是", "bùshì")->value, Find("不是", "bùshi")->value);
  std::vector<std::string> order;
  for (const DataCiEntry &e : entries) order.push_back(e.pinyin);
  EXPECT_EQ(order, (std::vector<std::string>{"bùshì", "bùshi", "hǎoshì", "hàoshì"}));
  EXPECT_EQ(Find("不是", "bùshì")->homograph, DATA_HOMOGRAPH_STAR);
  EXPECT_EQ(Find("好事", "hǎoshì")->homograph, DATA_HOMOGRAPH_STAR);
}

// Two full forms of one word that OpenCC's phrase writes neither of (麪皮
// matches 麵皮 only through a variant): the line of more meanings leads (面皮
// 'face; cheek'); a phrase one form matches exactly still decides (下麵).
TEST_F(DataCidianPassATest, WhereThePhraseWritesNeitherFormTheLineOfMoreMeaningsLeads) {
  DataCiFormEvidence forms;
  forms.st = {{U'面', {U'面', U'麪'}}};
  forms.ts = {{U'麵', {U'面'}}, {U'麪', {U'面'}}};
  forms.phrases = {{"面皮", "麪皮"}, {"面条", "麪條"}, {"汤面", "湯麵"}};
  ASSERT_EQ(Run({"麵皮 面皮 [mian4 pi2] /dumpling skin/piecrust/", "面皮 面皮 [mian4 pi2] /cheek/face/leather covering/",
                 "湯面 汤面 [tang1 mian4] /surface of the soup/water/steam/", "湯麵 汤面 [tang1 mian4] /noodle soup/"},
                &forms),
            KV_OK)
      << error;
  std::vector<std::string> order;
  for (const DataCiEntry &e : entries) order.push_back(e.fulls[0]);
  EXPECT_EQ(order, (std::vector<std::string>{"湯麵", "湯面", "面皮", "麵皮"}));
}

TEST_F(DataCidianPassATest, TooManyUnparsedSyllablesFailTheBuild) {
  EXPECT_EQ(Run({"好 好 [hao3] /good/", "某 某 [qq5 yy5] /placeholder/"}), KV_ERROR);
  EXPECT_NE(error.find("did not parse"), std::string::npos) << error;
}

// OpenCC's phrase keeps a character as it is where the entry writes a
// form the cidian's other words seldom use (心摺, 折 written 摺 in 1 of 6
// words): the plain form comes first, the entry's stays an alternative.
// Not where the entry's form is common among the words (週天: 週 in 2 of
// 3), where OpenCC's is the marked one (發佈 against 發布), or where the
// headword's entries write several full forms (下面 and 下麵), nor in an
// idiom (隻雞斗酒).
TEST_F(DataCidianPassATest, AnOutlyingFullFormGivesWayToThePlainOneOpenccKeeps) {
  DataCiFormEvidence forms;
  forms.st = {{U'折', {U'折', U'摺'}}, {U'周', {U'周', U'週'}}, {U'布', {U'布', U'佈'}}, {U'面', {U'面', U'麵'}},
              {U'只', {U'只', U'隻'}}};
  forms.phrases = {{"心折", "心折"}, {"周天", "周天"}, {"发布", "發佈"}, {"下面", "下面"}, {"只鸡斗酒", "只雞斗酒"}};
  ASSERT_EQ(Run({"心摺 心折 [xin1 zhe2] /to admire from the heart/", "折扣 折扣 [zhe2 kou4] /discount/",
                 "骨折 骨折 [gu3 zhe2] /fracture/", "轉折 转折 [zhuan3 zhe2] /turn/", "打折 打折 [da3 zhe2] /discount/",
                 "折磨 折磨 [zhe2 mo2] /to torment/", "週天 周天 [Zhou1 tian1] /Sunday/", "週末 周末 [zhou1 mo4] /weekend/",
                 "每週 每周 [mei3 zhou1] /every week/", "周圍 周围 [zhou1 wei2] /around/", "發布 发布 [fa1 bu4] /to release/",
                 "下麵 下面 [xia4 mian4] /to boil noodles/", "下面 下面 [xia4 mian5] /below/", "面前 面前 [mian4 qian2] /in front of/",
                 "方面 方面 [fang1 mian4] /aspect/", "表面 表面 [biao3 mian4] /surface/",
                 "隻雞斗酒 只鸡斗酒 [zhi1 ji1 dou3 jiu3] /a chicken and a bottle of wine (idiom)/",
                 "只有 只有 [zhi3 you3] /only/", "只是 只是 [zhi3 shi4] /merely/", "只好 只好 [zhi3 hao3] /to have to/"},
                &forms),
            KV_OK)
      << error;
  struct Case {
    const char *simple, *pinyin;
    std::vector<std::string> fulls;
  } cases[] = {{"心折", "xīnzhé", {"心折", "心摺"}},     {"周天", "Zhōutiān", {"週天"}},
               {"发布", "fābù", {"發布"}},               {"下面", "xiàmiàn", {"下麵"}},
               {"下面", "xiàmian", {"下面"}},            {"折扣", "zhékòu", {"折扣"}},
               {"只鸡斗酒", "zhījīdǒujiǔ", {"隻雞斗酒"}}};
  for (const Case &c : cases) {
    const DataCiEntry *e = Find(c.simple, c.pinyin);
    ASSERT_NE(e, nullptr) << c.simple << " " << c.pinyin;
    EXPECT_EQ(e->fulls, c.fulls) << c.simple << " " << c.pinyin;
  }
  EXPECT_EQ(stats.plainForms, 1);
}

// A word the source writes alike in both forms takes the simple form
// OpenCC's phrase writes, when another line writes that simple form too
// (回覆 is 回复 beside 回復's 回复), also where its line says it is also
// written so (藉口 is 借口: simple texts write 借口); not where no line
// writes OpenCC's simple form.
TEST_F(DataCidianPassATest, AWordAlikeInBothFormsTakesOpenccsSimpleFormOfAnotherLine) {
  DataCiFormEvidence forms;
  forms.simplePhrases = {{"回覆", "回复"}, {"藉口", "借口"}, {"函覆", "函复"}};
  ASSERT_EQ(Run({"回覆 回覆 [hui2 fu4] /to reply (by letter, email etc)/", "回復 回复 [hui2 fu4] /to recover/",
                 "藉口 藉口 [jie4 kou3] /excuse/also written 借口[jie4 kou3]/", "借口 借口 [jie4 kou3] /excuse/",
                 "函覆 函覆 [han2 fu4] /to reply by letter/"},
                &forms),
            KV_OK)
      << error;
  struct Case {
    const char *full, *simple;
  } cases[] = {{"回覆", "回复"}, {"回復", "回复"}, {"藉口", "借口"}, {"借口", "借口"}, {"函覆", "函覆"}};
  for (const Case &c : cases) {
    const DataCiEntry *e = nullptr;
    for (const DataCiEntry &x : entries)
      if (x.fulls[0] == c.full) e = &x;
    ASSERT_NE(e, nullptr) << c.full;
    EXPECT_EQ(e->simple, c.simple) << c.full;
  }
  EXPECT_EQ(stats.openccSimpleForms, 2);
}

// A variant written alike in both forms that OpenCC's characters simplify
// to its target and OpenCC's phrase writes exactly is the target's full
// form (甲冑 of 甲胄, the target's own kept after it); not one whose line
// writes another simple form (傢俱 of 家俱), nor one the phrase does not
// write (傢具 beside OpenCC's 傢俱), nor a word of its own line (想像).
// So is a variant of the same simple form that tells one reading apart
// where the target's form also writes another (噁心 ěxīn beside 惡心 èxīn
// 'vice'), where the phrase writes it; not one whose target writes one
// reading (發佈 of 發布).  A line naming a word its other spelling (憑藉,
// "also written 凭借") gives the word its form where the phrase writes it
// so; not where the phrase writes another (球杆).
TEST_F(DataCidianPassATest, AVariantOpenccsPhraseWritesIsItsTargetsFullForm) {
  DataCiFormEvidence forms;
  forms.ts = {{U'冑', {U'胄'}}, {U'傢', {U'家'}}};
  forms.phrases = {{"甲胄", "甲冑"}, {"家具", "傢俱"}, {"想象", "想像"}, {"恶心", "噁心"},
                   {"发布", "發佈"}, {"凭借", "憑藉"}, {"球杆", "球桿"}};
  ASSERT_EQ(Run({"甲冑 甲冑 [jia3 zhou4] /variant of 甲胄[jia3 zhou4]/", "甲胄 甲胄 [jia3 zhou4] /armor/",
                 "傢俱 家俱 [jia1 ju4] /variant of 家具[jia1 ju4]/", "傢具 傢具 [jia1 ju4] /variant of 家具[jia1 ju4]/",
                 "家具 家具 [jia1 ju4] /furniture/", "想像 想像 [xiang3 xiang4] /to imagine/",
                 "想象 想象 [xiang3 xiang4] /to imagine/", "噁心 恶心 [e3 xin1] /variant of 惡心|恶心[e3 xin1]/",
                 "惡心 恶心 [e3 xin1] /nausea/", "惡心 恶心 [e4 xin1] /vice/",
                 "發佈 发布 [fa1 bu4] /variant of 發布|发布[fa1 bu4]/", "發布 发布 [fa1 bu4] /to release/",
                 "憑藉 凭藉 [ping2 jie4] /to rely on/also written 憑借|凭借[ping2 jie4]/",
                 "憑借 凭借 [ping2 jie4] /to rely on/", "球杆 球杆 [qiu2 gan1] /cue/also written 球桿|球杆[qiu2 gan1]/",
                 "球桿 球杆 [qiu2 gan1] /cue/"},
                &forms),
            KV_OK)
      << error;
  std::map<std::string, std::vector<std::vector<std::string>>> all;
  for (const DataCiEntry &e : entries) all[e.simple].push_back(e.fulls);
  EXPECT_EQ(all["恶心"], (std::vector<std::vector<std::string>>{{"噁心", "惡心"}, {"惡心"}}));
  EXPECT_EQ(all["发布"], (std::vector<std::vector<std::string>>{{"發布", "發佈"}}));
  EXPECT_EQ(all["凭借"], (std::vector<std::vector<std::string>>{{"憑藉", "憑借"}}));
  std::sort(all["球杆"].begin(), all["球杆"].end());
  EXPECT_EQ(all["球杆"], (std::vector<std::vector<std::string>>{{"球杆"}, {"球桿"}}));
  EXPECT_EQ(stats.alsoWrittenForms, 1);
  std::map<std::string, std::vector<std::string>> fulls;
  for (const DataCiEntry &e : entries) fulls[e.simple] = e.fulls;
  EXPECT_EQ(fulls["甲胄"], (std::vector<std::string>{"甲冑", "甲胄"}));
  EXPECT_EQ(fulls.count("甲冑"), 0u);
  EXPECT_EQ(fulls["家具"], (std::vector<std::string>{"家具"}));
  EXPECT_EQ(fulls["家俱"], (std::vector<std::string>{"傢俱"}));
  EXPECT_EQ(fulls["傢具"], (std::vector<std::string>{"傢具"}));
  EXPECT_EQ(fulls["想象"], (std::vector<std::string>{"想象"}));
  EXPECT_EQ(stats.variantFormsAhead, 2);
}

// A longer word takes the form a shorter word it holds writes where
// OpenCC's form of the whole agrees (反斜槓 after 斜槓, 游標卡尺 after 游標),
// the same character elsewhere in it too (反反覆覆); not where the shorter
// word reads the character otherwise (散發 fā in 蓬頭散髮 fà), where another
// word it holds agrees with its own form (麵包 in 鹼水麵包 against 水面), in
// an idiom, or in a name.
TEST_F(DataCidianPassATest, ALongerWordTakesTheFormOfTheWordItHolds) {
  DataCiFormEvidence forms;
  forms.st = {{U'杠', {U'杠', U'槓'}}, {U'游', {U'游', U'遊'}}, {U'发', {U'發', U'髮'}},
              {U'面', {U'面', U'麵'}}, {U'复', {U'復', U'複', U'覆'}}, {U'梁', {U'梁', U'樑'}}};
  forms.phrases = {{"斜杠", "斜槓"}, {"游标", "游標"}, {"散发", "散發"}, {"水面", "水面"}, {"反复", "反覆"},
                   {"面包", "麵包"}, {"上梁", "上樑"}, {"反反复复", "反反覆覆"}};
  ASSERT_EQ(Run({"斜槓 斜杠 [xie2 gang4] /slash/", "反斜杠 反斜杠 [fan3 xie2 gang4] /backslash/",
                 "游標 游标 [you2 biao1] /cursor/", "遊標卡尺 游标卡尺 [you2 biao1 ka3 chi3] /calipers/",
                 "散發 散发 [san4 fa1] /to give off/", "蓬頭散髮 蓬头散发 [peng2 tou2 san4 fa4] /disheveled/",
                 "水面 水面 [shui3 mian4] /water surface/", "麵包 面包 [mian4 bao1] /bread/",
                 "鹼水麵包 碱水面包 [jian3 shui3 mian4 bao1] /pretzel/", "反覆 反复 [fan3 fu4] /repeatedly/",
                 "反反復復 反反复复 [fan3 fan3 fu4 fu4] /repeatedly/",
                 "上樑 上梁 [shang4 liang2] /roof beam/",
                 "上梁不正 上梁不正 [shang4 liang2 bu4 zheng4] /the leaders set a bad example (idiom)/",
                 "斜杠青年 斜杠青年 [Xie2 gang4 qing1 nian2] /a name/"},
                &forms),
            KV_OK)
      << error;
  struct Case {
    const char *simple;
    std::vector<std::string> fulls;
  } cases[] = {{"反斜杠", {"反斜槓", "反斜杠"}},     {"游标卡尺", {"游標卡尺", "遊標卡尺"}},
               {"反反复复", {"反反覆覆", "反反復復"}}, {"蓬头散发", {"蓬頭散髮"}},
               {"碱水面包", {"鹼水麵包"}},             {"上梁不正", {"上梁不正"}},
               {"斜杠青年", {"斜杠青年"}}};
  for (const Case &c : cases) {
    const DataCiEntry *e = nullptr;
    for (const DataCiEntry &x : entries)
      if (x.simple == c.simple) e = &x;
    ASSERT_NE(e, nullptr) << c.simple;
    EXPECT_EQ(e->fulls, c.fulls) << c.simple;
  }
  EXPECT_EQ(stats.containedForms, 3);
}

}  // namespace

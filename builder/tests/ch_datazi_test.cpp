// SPDX-License-Identifier: GPL-3.0-or-later
// The text rules of the character dictionary's entries: glosses, word
// glosses, components, references, and the top line of a few characters
// built from in-memory sources.
#include "builder/ch_datazi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "builder/ch_dataci.h"
#include "documents/ch_formphrase.h"

namespace {

TEST(DataZiGloss, CleansCutsAndLeavesOutWhatIsNoMeaning) {
  struct Case {
    const char *sense;
    int full;
    const char *gloss;
  } cases[] = {
      {"to send out", 0, "to send out"},
      {"(bound form) row; line", 0, "row; line"},
      {"used in 自個兒|自个儿[zi4 ge3 r5]", 0, "used in 自个儿"},
      {"used in 自個兒|自个儿[zi4 ge3 r5]", 1, "used in 自個兒"},
      {"behavior; conduct (Taiwan pr. [xing4])", 0, "behavior; conduct (Taiwan pr. xìng)"},
      // over 40 bytes: at the last "; " that fits, else ", ", else a blank with "…"
      {"(bound form) to have to do with; to concern oneself with", 0, "to have to do with"},
      {"classifier for birds and certain animals, one of a pair, some utensils", 0,
       "classifier for birds and certain animals"},
      {"(classifier used before a noun that has no specific classifier)", 0,
       "(classifier used before a noun that has…)"},
      // a "; " or ", " inside a bracket is no boundary between senses: the
      // cut is marked, and the brackets it leaves open are closed after "…"
      {"you (informal, as opposed to courteous 您[nin2])", 0, "you (informal, as opposed to courteous…)"},
      {"Long live (the king, the revolution etc)!", 0, "Long live (the king, the revolution…)"},
      {"theatrical work (play, opera, TV series etc)", 0, "theatrical work (play, opera, TV series…)"},
      {"(also, often used before an adjective without intensifying its meaning)", 0,
       "(also, often used before an adjective…)"},
      {"bar (loanword) (serving drinks, or providing Internet access etc)", 0, "bar (loanword) (serving drinks, or…)"},
      {"a very long gloss (with a bracketed remark that goes on and on)", 0, "a very long gloss (with a bracketed…)"},
      {"source (unbalanced, as written, here; with more words after it", 0, "source (unbalanced, as written, here…)"},
      {"a@b", 0, "a＠b"},                 // "@" would be an abridgment mark
      {"(S中) sic", 0, "（S中) sic"},      // "(S" before a hanzi would be a form mark
      {"variant of 為|为[wei2]", 0, ""},
      {"see 德性[de2 xing5]", 0, ""},
      {"Taiwan pr. [fa3]", 0, ""},
      {"CL:件[jian4]", 0, ""},
      {"surname Gan", 0, ""},
      {"(literary) trip; journey; visit", 0, ""},
      {"(neutral tone) classifier after 這|这, 那 etc.", 0, ""},
  };
  for (const Case &c : cases) EXPECT_EQ(DataZiGloss(c.sense, c.full), c.gloss) << c.sense;
}

TEST(DataZiWordGloss, LeadingQualifiersGoAndShortPartsStayTogether) {
  struct Case {
    const char *sense, *gloss;
  } cases[] = {
      {"a; an; one", "a; an; one"},
      {"so long as; provided; if", "so long as"},
      {"trade; profession; industry; business", "trade; profession"},
      {"(of a process etc) to proceed; to be in progress", "to proceed"},
      {"Long live (the king, the revolution etc)!", "Long live (the king, the revolution…)"},
      {"an individual; oneself", "an individual"},
      {"a certain number or amount", "a certain number or amount"},  // one part: kept whole
      {"abbr. for 北京", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(DataZiWordGloss(c.sense, 0), c.gloss) << c.sense;
}

TEST(DataDecomp, ParsesLinesAndKeepsTheDirectComponents) {
  std::string node;
  std::vector<std::string> parts;
  ASSERT_TRUE(DataDecompParseLine("发:stl(37641,又)", &node, &parts));
  EXPECT_EQ(node, "发");
  EXPECT_EQ(parts, (std::vector<std::string>{"37641", "又"}));
  ASSERT_TRUE(DataDecompParseLine("㇇:c()", &node, &parts));
  EXPECT_TRUE(parts.empty());
  EXPECT_FALSE(DataDecompParseLine("no parts here", &node, &parts));

  DataDecompTable table;
  DataDecompParse("module.exports = `行:a(彳,亍)\n彳:d/t(37125,丨)\n37125:ra(㇒)\n亍:d(一,丁)\n"
                  "丁:d/t(一,亅)\n发:stl(37641,又)\n个:d(人,丨)\n人:rrefr/t(㇒)\n环:a(王,不)\n不:a(一,环)`;\n",
                  &table);
  struct Case {
    uint32_t character;
    std::string components;
  } cases[] = {
      {0x884C, "彳亍"},    // 行: the first level only, not 亍's 丁
      {0x4E2A, "人丨"},    // 个: a stroke at the first level stays
      {0x73AF, "王不"},    // 环 -> 不 -> 环: the character itself is never listed
      {0x53D1, "又"},      // 发: an unencoded part (a number) is left out
      {0x4E00, ""},        // no line
  };
  for (const Case &c : cases)
    EXPECT_EQ(DataUtf8(DataZiComponents(table, c.character, DATA_ZI_COMPONENTS_MAX)), c.components) << c.character;
  EXPECT_EQ(DataUtf8(DataZiComponents(table, 0x884C, 2)), "彳亍");
}

// A phrase OpenCC gives several values leaves open, in the form table, the
// places those values write differently; elsewhere its first value stands.
TEST(DataOpenccPhrases, SeveralValuesLeaveTheirDifferingPlacesOpen) {
  const std::string text = "# comment\n不干\t不幹 不乾\n头发\t頭髮\n周而复始\t周而復始 週而復始\n"
                           "金杯\t金盃 金杯\r\n一出\t一齣 一出 一出來\n";
  std::vector<std::pair<std::string, std::string>> first, open;
  DataOpenccParsePhrases(text, &first);
  DataOpenccParsePhrases(text, &open, FORM_CONTEXT_MARK);
  const std::vector<std::pair<std::string, std::string>> firsts = {
      {"不干", "不幹"}, {"头发", "頭髮"}, {"周而复始", "周而復始"}, {"金杯", "金盃"}, {"一出", "一齣"}};
  EXPECT_EQ(first, firsts);
  const std::vector<std::pair<std::string, std::string>> opened = {
      {"不干", "不◌"}, {"头发", "頭髮"}, {"周而复始", "◌而復始"}, {"金杯", "金◌"},
      {"一出", "一◌"}};  // a value of another length says nothing of the places
  EXPECT_EQ(open, opened);
}

TEST(DataZiReferences, SourcesWithTheReadingsPlace) {
  std::map<std::string, std::string> fields = {
      {"kKangXi", "1108.310"},
      {"kHanYu", "20811.060"},
      {"kXHC1983", "0442.080:háng 0443.050:hàng 1290.030*,1290.031:xíng"},
  };
  EXPECT_EQ(DataZiReferences(fields, "xíng"), "KX..1108.310 HY..20811.060 XH..1290.030");
  EXPECT_EQ(DataZiReferences(fields, "héng"), "KX..1108.310 HY..20811.060 XH..0442.080");
  EXPECT_EQ(DataZiReferences({}, "xíng"), "");
}

// A few dictionary lines and Unihan fields, through pass A and the entries.
class DataZiEntries : public ::testing::Test {
 protected:
  void Add(const char *line) {
    CedictLine l;
    std::string error;
    ASSERT_EQ(DataCedictParseLine(line, &l, &error), KV_OK) << line;
    l.line = int(cedict.size()) + 1;
    cedict.push_back(l);
  }
  // Pass A over the lines added so far into `cidian`; `in` names the
  // lines, that cidian and the tables.
  void PassA(std::vector<DataCiEntry> *cidian, DataZiInput *in) {
    DataCiStats ciStats;
    std::string error;
    ASSERT_EQ(DataCidianPassA(cedict, jieba, unihan, order, cidian, &ciStats, &error), KV_OK) << error;
    *in = DataZiInput();
    in->cedict = &cedict;
    in->cidian = cidian;
    in->tables = &tables;
  }
  std::string TopLine(uint32_t character) {
    std::vector<DataCiEntry> cidian;
    DataZiInput in;
    PassA(&cidian, &in);
    if (HasFatalFailure()) return "<no pass A>";
    std::set<uint32_t> characters = {character};
    in.unihan = &unihan;
    in.order = &order;
    in.characters = &characters;
    std::vector<DataZiEntry> entries;
    DataZiStats stats;
    std::string error;
    EXPECT_EQ(DataZidianEntries(in, &entries, &stats, &error), KV_OK);
    if (entries.size() != 1) return "<no entry>";
    return entries[0].text.substr(0, entries[0].text.find('\n'));
  }
  std::vector<CedictLine> cedict;
  JiebaTable jieba;
  UnihanTable unihan;
  ReadingOrder order;
  DataZiTables tables;
};

TEST_F(DataZiEntries, ReadingsMarksAndWordsOfASimpleForm) {
  Add("發 发 [fa1] /to send out/to issue/");
  Add("髮 发 [fa4] /hair/Taiwan pr. [fa3]/");
  Add("頭髮 头发 [tou2 fa5] /hair (on the head)/");
  Add("發展 发展 [fa1 zhan3] /development/growth/");
  jieba.words["发展"] = {68664, "vn"};
  jieba.words["头发"] = {3096, "n"};
  jieba.characters = 1e6;
  unihan[0x53D1] = {{"kHanyuPinlu", "fā(4834) fa(174) fà(80)"}, {"kMandarin", "fā"},
                    {"kTraditionalVariant", "U+767C U+9AEE"}};
  // fa holds 3 % of the Pinlu counts: rare; its full form comes from 头发/頭髮,
  // which reads 发 as fa and so is no word for fà.
  EXPECT_EQ(TopLine(0x53D1), "发 [fā](F發) ‘to send out’; ‘to issue’; 发展 ‘development’ [fà](F髮) ‘hair’ @@ [fa](F髮)");
}

// A pairing OpenCC's tables leave out gives no mark: a lone 花 is no
// marker in a full form conversion.
TEST_F(DataZiEntries, PairingsOpenccDoesNotListGiveNoMark) {
  Add("發 发 [fa1] /to send out/");
  Add("髮 发 [fa4] /hair/");
  Add("花 花 [hua1] /flower/");
  Add("蘤 花 [hua1] /old variant of 花[hua1]/flower/");
  tables.st[0x53D1] = {0x767C, 0x9AEE};
  tables.ts[0x767C] = {0x53D1};
  EXPECT_EQ(TopLine(0x53D1), "发 [fā](F發) ‘to send out’ [fà](F髮) ‘hair’");
  EXPECT_EQ(TopLine(0x82B1), "花 [huā] ‘flower’");
  tables.st[0x82B1] = {0x82B1, 0x8624};  // listed: the reading gets both forms
  EXPECT_EQ(TopLine(0x82B1), "花 [huā] ‘flower’ (F蘤) ‘flower’");
  // OpenCC writes 爲 for 为 and still pairs CC-CEDICT's 為 with it: 爲 it is.
  Add("為 为 [wei4] /for/");
  tables.st[0x4E3A] = {0x7232};
  tables.ts[0x70BA] = {0x4E3A};
  EXPECT_EQ(TopLine(0x4E3A), "为(F爲) [wèi] ‘for’");
}

// Where the words of a reading hardly ever use a form, its mark goes (its
// gloss stays) and the common form leads: a lone 于 becomes 於, a lone 它
// stays, and 发 keeps one form per reading, so a lone 发 is still a marker.
TEST_F(DataZiEntries, FormsTheReadingsWordsNeverUseLoseTheirMarks) {
  Add("於 于 [yu2] /in; at/");
  Add("于 于 [yu2] /to go/");
  Add("由於 由于 [you2 yu2] /due to/");
  Add("關於 关于 [guan1 yu2] /about/");
  Add("它 它 [ta1] /it/");
  Add("牠 它 [ta1] /it (for an animal)/");
  Add("它們 它们 [ta1 men5] /they/");
  Add("發 发 [fa1] /to send out/");
  Add("髮 发 [fa4] /hair/");
  Add("發展 发展 [fa1 zhan3] /development/");
  Add("頭髮 头发 [tou2 fa4] /hair/");
  jieba.words["由于"] = {5000, "c"};
  jieba.words["关于"] = {9000, "p"};
  jieba.words["它们"] = {8000, "r"};
  jieba.words["发展"] = {68664, "vn"};
  jieba.words["头发"] = {3096, "n"};
  jieba.characters = 1e6;
  EXPECT_EQ(TopLine(0x4E8E), "于 [yú](F於) ‘in; at’; ‘to go’; 关于 ‘about’");
  EXPECT_EQ(TopLine(0x5B83), "它 [tā] ‘it’; ‘it (for an animal)’; 它们 ‘they’");
  EXPECT_EQ(TopLine(0x53D1), "发 [fā](F發) ‘to send out’; 发展 ‘development’ [fà](F髮) ‘hair’; 头发 ‘hair’");
  // A word writing 于 as itself, however rare, keeps that form a candidate.
  Add("于歸 于归 [yu2 gui1] /(of a woman) to marry/");
  jieba.words["于归"] = {10, "v"};
  EXPECT_EQ(TopLine(0x4E8E), "于 [yú] ‘to go’ (F於) ‘in; at’; 关于 ‘about’");
}

// The character's own form stays a candidate when all its senses are
// qualified ("(literary) I; me" of 余): the gloss keeps its qualifier there,
// for without it the reading would name 餘 alone and every 余 (the surname
// of 余光中 too) would be written 餘.  Elsewhere qualified senses still go.
TEST_F(DataZiEntries, AnOwnFormWhoseSensesAreAllQualifiedKeepsItsPlace) {
  Add("余 余 [yu2] /(literary) I; me/variant of 餘|余[yu2]/");
  Add("餘 余 [yu2] /extra/surplus/");
  Add("其餘 其余 [qi2 yu2] /the rest/");
  Add("余車 余车 [yu2 che1] /emperor's carriage/");
  jieba.words["其余"] = {5000, "r"};
  jieba.characters = 1e6;
  tables.st[0x4F59] = {0x9918, 0x4F59};
  EXPECT_EQ(TopLine(0x4F59), "余 [yú] ‘(literary) I; me’ (F餘) ‘extra’; 其余 ‘the rest’");
  // Nothing marked after it: the qualified sense is left to the words.
  Add("乎 乎 [hu1] /(literary) in; at/");
  EXPECT_EQ(TopLine(0x4E4E), "乎 [hū]");
}

// A character its lines keep as it is while calling it first a variant of
// a simple form, which OpenCC's table writes for it, is that form in simple
// text (絃 → 弦); a line of its own sense, or OpenCC keeping the character,
// leaves it as it is.
TEST_F(DataZiEntries, AVariantOfASimpleFormKeptByItsLinesTakesThatForm) {
  Add("絃 絃 [xian2] /variant of 弦/bow string/string of musical instrument/");
  Add("弦 弦 [xian2] /bow string/");
  Add("藴 藴 [yun4] /variant of 蘊|蕴, to accumulate/to hold in store/");
  Add("吒 吒 [zha1] /used in 哪吒[Ne2 zha1]/");
  Add("吒 吒 [zha4] /variant of 咤[zha4]/");
  Add("醣 醣 [tang2] /carbohydrate/old variant of 糖[tang2]/");
  tables.ts[0x7D43] = {0x5F26};          // 絃 弦
  tables.ts[0x85F4] = {0x8574};          // 藴 蕴
  tables.ts[0x5412] = {0x54A4, 0x5412};  // 吒 咤 吒
  tables.ts[0x91A3] = {0x7CD6};          // 醣 糖
  EXPECT_EQ(TopLine(0x7D43), "絃(S弦) [xián] ‘bow string’; ‘string of musical instrument’");
  EXPECT_EQ(TopLine(0x85F4), "藴(S蕴) [yùn] ‘to hold in store’");
  EXPECT_EQ(TopLine(0x5412).find("(S"), std::string::npos);  // 哪吒 keeps it
  EXPECT_EQ(TopLine(0x91A3).find("(S"), std::string::npos);  // its own sense first
  tables.ts[0x7D43] = {0x7D43};
  EXPECT_EQ(TopLine(0x7D43), "絃 [xián] ‘bow string’; ‘string of musical instrument’");
  // A word that is itself only a variant spelling (分櫱 of 分蘖) keeps the
  // character in simple form, but says nothing against the rule.
  Add("櫱 櫱 [nie4] /variant of 蘖[nie4]/");
  Add("蘖 蘖 [nie4] /new shoot growing from cut branch or stump/");
  Add("分櫱 分櫱 [fen1 nie4] /variant of 分蘖[fen1 nie4]/");
  tables.ts[0x6AF1] = {0x8616};  // 櫱 蘖
  EXPECT_EQ(TopLine(0x6AF1), "櫱(S蘖) [niè]");
  // Lines that keep it, none a variant's, where OpenCC writes only another
  // character: that one (蔘 参); where OpenCC keeps it too, it stays.
  Add("蔘 蔘 [shen1] /ginseng/");
  tables.ts[0x8518] = {0x53C2};  // 蔘 参
  EXPECT_EQ(TopLine(0x8518), "蔘(S参) [shēn] ‘ginseng’");
  tables.ts[0x8518] = {0x53C2, 0x8518};
  EXPECT_EQ(TopLine(0x8518), "蔘 [shēn] ‘ginseng’");
  // A variant whose line pairs it with a rare simplification, a word
  // writing that one too (綵 䌽, 剪綵 剪䌽), where OpenCC writes the common
  // form first: the common one.
  Add("綵 䌽 [cai3] /variant of 彩[cai3]/");
  Add("剪綵 剪䌽 [jian3 cai3] /to cut the ribbon (at an opening)/");
  Add("彩 彩 [cai3] /(bright) color/");
  tables.ts[0x7DB5] = {0x5F69, 0x433D};  // 綵 彩 䌽
  EXPECT_EQ(TopLine(0x7DB5), "綵(S彩)(=彩) [cǎi]");
}

// A form no word of the reading writes keeps its mark where OpenCC's
// phrases write it (苹 of 食野之苹): the phrase is a word to the conversion.
TEST_F(DataZiEntries, AFormOpenccsPhrasesWriteKeepsItsMark) {
  Add("苹 苹 [ping2] /(artemisia)/duckweed/");
  Add("蘋 苹 [ping2] /used in 蘋果|苹果[ping2 guo3]/");
  Add("蘋果 苹果 [ping2 guo3] /apple/");
  jieba.words["苹果"] = {5000, "n"};
  jieba.characters = 1e6;
  tables.st[0x82F9] = {0x860B, 0x82F9};
  EXPECT_EQ(TopLine(0x82F9), "苹 [píng](F蘋) ‘used in 苹果’; ‘(artemisia)’; 苹果 ‘apple’");
  DataZiAddPhraseForms({{"食野之苹", "食野之苹"}, {"苹果", "蘋果"}}, &tables);
  EXPECT_EQ(TopLine(0x82F9), "苹 [píng] ‘(artemisia)’; ‘duckweed’ (F蘋) ‘used in 苹果’; 苹果 ‘apple’");
}

// The form of a character standing alone: the one its words write in at
// least 98 % of their weight (听 聽, 闲 閒 once 閑 is rare enough); a
// character whose words split (发 fà, 闲 at 3 to 1) keeps the marker, and
// so does a word count the character's own single-character use
// contradicts.
TEST_F(DataZiEntries, CharactersStandingAloneTakeTheirCommonForm) {
  Add("閒 闲 [xian2] /idle/");
  Add("閑 闲 [xian2] /enclosure/");
  Add("休閒 休闲 [xiu1 xian2] /leisure/");
  Add("閑話 闲话 [xian2 hua4] /gossip/");
  Add("聽 听 [ting1] /to listen/");
  Add("听 听 [yin3] /smile (archaic)/");
  Add("聽說 听说 [ting1 shuo1] /to hear/");
  Add("發 发 [fa1] /to send out/");
  Add("髮 发 [fa4] /hair/");
  Add("發展 发展 [fa1 zhan3] /development/");
  Add("頭髮 头发 [tou2 fa4] /hair/");
  Add("於 于 [yu2] /in; at/");
  Add("於 於 [wu1] /Ah!/");
  Add("由於 由于 [you2 yu2] /due to/");
  Add("卷 卷 [juan4] /scroll/");
  Add("捲 卷 [juan3] /to roll up/");
  Add("捲尺 卷尺 [juan3 chi3] /tape measure/");
  jieba.words["休闲"] = {3000, "n"};
  jieba.words["闲话"] = {1000, "n"};
  jieba.words["听说"] = {5000, "v"};
  jieba.words["发展"] = {68664, "vn"};
  jieba.words["头发"] = {3096, "n"};
  jieba.words["由于"] = {5000, "c"};
  jieba.words["卷尺"] = {2000, "n"};
  jieba.words["卷"] = {40000, "v"};
  jieba.characters = 1e6;
  std::vector<std::pair<std::string, std::string>> out[2];
  auto run = [&] {
    std::vector<DataCiEntry> cidian;
    DataZiInput in;
    ASSERT_NO_FATAL_FAILURE(PassA(&cidian, &in));
    DataZiStandaloneForms(in, out);
  };
  auto formOf = [&](int d, const char *c) -> std::string {
    for (const auto &[ch, form] : out[d])
      if (ch == c) return form;
    return "";
  };
  unihan[0x5377] = {{"kHanyuPinlu", "juàn(900) juǎn(100)"}};
  run();
  EXPECT_EQ(formOf(0, "闲"), "");  // 閑 is a quarter of the words' weight
  EXPECT_EQ(formOf(0, "听"), "聽");
  EXPECT_EQ(formOf(0, "发"), "");  // 髮 is 4 % of the words: a lone 发 is a marker
  EXPECT_EQ(formOf(1, "於"), "于");
  // The words write 卷 as 捲 only, but the character on its own reads
  // juàn far more often: no form stands.
  EXPECT_EQ(formOf(0, "卷"), "");
  unihan[0x5377] = {{"kHanyuPinlu", "juǎn(900) juàn(100)"}};
  run();
  EXPECT_EQ(formOf(0, "卷"), "捲");
  jieba.words["休闲"] = {99000, "n"};  // now 閒 holds 99 % of the weight
  run();
  EXPECT_EQ(formOf(0, "闲"), "閒");
}

// Beside a neighbour it forms no word with, a character takes the form
// the words holding it with a neighbour on that side mostly write: 尽
// after a hanzi is 盡 (儘 only begins its words); before one the words are
// too few to say, but the ones before 管 all write 儘.
TEST_F(DataZiEntries, ContextsComeFromTheNeighboursInTheWords) {
  const std::vector<std::string> before = {"无", "详", "用", "耗", "竭", "穷", "殆", "净", "自", "歇", "除",
                                           "灭", "吃", "喝", "说", "读", "写", "看", "想", "走", "跑", "飞"};
  for (const std::string &y : before) Add((y + "盡 " + y + "尽 [a1 jin4] /x/").c_str());
  Add("儘管 尽管 [jin3 guan3] /despite/");
  Add("儘量 尽量 [jin3 liang4] /as much as possible/");
  Add("盡力 尽力 [jin4 li4] /to do one's best/");
  Add("們 们 [men5] /plural/");
  Add("我們 我们 [wo3 men5] /we/");
  jieba.words["尽管"] = {7018, "c"};
  jieba.words["尽量"] = {2179, "d"};
  jieba.words["无尽"] = {9000, "v"};  // the forms' weights even: no lone form
  jieba.characters = 1e6;
  std::vector<std::pair<std::string, std::string>> phrases[2] = {
      {{"尽管如此", "儘管如此"}, {"尽力", "儘力"}},  // a cidian word's phrase is not counted again
      {{"頭髮", "头发"}}};
  std::vector<DataCiEntry> cidian;
  DataZiInput in;
  ASSERT_NO_FATAL_FAILURE(PassA(&cidian, &in));
  std::vector<std::pair<std::string, std::string>> out[2];
  DataZiContextForms(in, phrases, out);
  std::map<std::string, std::string> full(out[0].begin(), out[0].end());
  EXPECT_EQ(full["◌尽"], "◌盡");
  EXPECT_EQ(full.count("尽◌"), 0u);      // 3 words: too few
  EXPECT_EQ(full["尽管◌"], "儘管◌");     // the cidian's word and OpenCC's phrase
  EXPECT_EQ(full.count("◌无尽"), 0u);    // the side already says so
  EXPECT_EQ(full.count("◌我们"), 0u);    // 们 has one form: nothing to settle
  EXPECT_EQ(full.count("尽力◌"), 0u);    // 盡 by the word, 儘 by the phrase: one word, too few
  EXPECT_EQ(out[0].size(), full.size());
  EXPECT_TRUE(std::is_sorted(out[0].begin(), out[0].end()));
  EXPECT_TRUE(out[1].empty());  // full to simple has none
  // With fewer words after a hanzi, no side is settled either.
  cedict.resize(4);
  ASSERT_NO_FATAL_FAILURE(PassA(&cidian, &in));
  DataZiContextForms(in, phrases, out);
  for (const auto &[key, value] : out[0]) EXPECT_NE(key, "◌尽");
}

// A character settled standing alone takes no context from its words: a
// form its words write far the most has none; one that only OpenCC's
// agreement settled (里 as 裏) takes OpenCC's phrases of it and one
// neighbour, whichever form they write (十里 里, 这里 裏).
TEST_F(DataZiEntries, ASettledCharacterTakesOnlyOpenccPairsAndOnlyWhenItsWordsAreSplit) {
  for (const char *w : {"這裏 这里 [zhe4 li3] /here/", "那裏 那里 [na4 li3] /there/", "公里 公里 [gong1 li3] /km/",
                        "了解 了解 [liao3 jie3] /to understand/", "為了 为了 [wei4 le5] /for/",
                        "瞭望 了望 [liao4 wang4] /to watch/", "宴會 宴会 [yan4 hui4] /banquet/",
                        "宴席 宴席 [yan4 xi2] /banquet/", "晚宴 晚宴 [wan3 yan4] /dinner party/",
                        "筵讌 筵宴 [yan2 yan4] /feast/"})
    Add(w);
  jieba.words["这里"] = {6000, "r"};
  jieba.words["那里"] = {3000, "r"};
  jieba.words["公里"] = {4000, "q"};
  jieba.words["了解"] = {9000, "v"};
  jieba.words["为了"] = {9000, "p"};
  jieba.characters = 1e6;
  tables.st[0x91CC] = {0x88CF, 0x91CC};  // 里: 裏 first
  tables.st[0x4E86] = {0x4E86, 0x77AD};  // 了: 了 first
  std::vector<std::pair<std::string, std::string>> phrases[2] = {
      {{"十里", "十里"}, {"里加", "里加"}, {"这里", "這裏"}, {"明了", "明瞭"}, {"十里洋场", "十里洋場"}}, {}};
  std::vector<DataCiEntry> cidian;
  DataZiInput in;
  ASSERT_NO_FATAL_FAILURE(PassA(&cidian, &in));
  std::vector<std::pair<std::string, std::string>> alone[2], out[2];
  std::vector<double> shares[2];
  DataZiStandaloneForms(in, alone, shares);
  std::map<std::string, std::string> lone(alone[0].begin(), alone[0].end());
  ASSERT_EQ(lone["里"], "裏");  // 69 % of the weight, OpenCC's first: agreed
  ASSERT_EQ(lone["了"], "了");  // 99.9 %
  // 宴: 75 % of the weight, and OpenCC's table names no other form of it.
  EXPECT_EQ(lone["宴"], "宴");
  DataZiContextForms(in, phrases, out);
  std::map<std::string, std::string> full(out[0].begin(), out[0].end());
  EXPECT_EQ(full["◌十里"], "◌十里");
  EXPECT_EQ(full["里加◌"], "里加◌");
  EXPECT_EQ(full["◌这里"], "◌这裏");  // the lone form too: the other side must not decide alone
  EXPECT_EQ(full.count("◌明了"), 0u);  // 了 is settled by its words alone
  EXPECT_EQ(full.count("◌里"), 0u);
  EXPECT_EQ(full.count("◌公里"), 0u);  // from the words, not an exact phrase
  EXPECT_EQ(out[0].size(), 3u);
}

// A pair whose character a longer word built on it writes in the form the
// character takes standing alone, the pair's being one of another meaning
// (白麵 'flour', 白面書生 'pale-faced scholar'), leaves that place open in
// its context where the text runs on into the kind the longer word runs on
// into (书生 'scholar': a person), and OpenCC's pair phrase (白麪) does not
// settle it.  A longer word running on into no kind (光面|内质网) leaves
// its pair alone; so does a pair whose form is only a variant of the lone
// one (迂迴, 迂回曲折), and one whose longer word divides elsewhere (鬆口,
// 松|口蘑).
TEST_F(DataZiEntries, APairALongerWordWritesOtherwiseLeavesItsCharacterOpen) {
  for (const char *w : {"下面 下面 [xia4 mian4] /below/", "上面 上面 [shang4 mian4] /above/",
                        "面子 面子 [mian4 zi5] /face/", "麵條 面条 [mian4 tiao2] /noodles/",
                        "白麵 白面 [bai2 mian4] /flour/", "白面書生 白面书生 [bai2 mian4 shu1 sheng1] /scholar/",
                        "白麵兒 白面儿 [bai2 mian4 r5] /heroin/", "回來 回来 [hui2 lai2] /to come back/",
                        "回家 回家 [hui2 jia1] /to go home/", "迴 回 [hui2] /variant of 回[hui2]/",
                        "迂迴 迂回 [yu1 hui2] /roundabout/", "迂回曲折 迂回曲折 [yu1 hui2 qu1 zhe2] /winding/",
                        "松樹 松树 [song1 shu4] /pine/", "鬆口 松口 [song1 kou3] /to let go/",
                        "口蘑 口蘑 [kou3 mo2] /mushroom/", "松口蘑 松口蘑 [song1 kou3 mo2] /pine mushroom/",
                        "書生 书生 [shu1 sheng1] /scholar/intellectual/", "光麵 光面 [guang1 mian4] /plain noodles/",
                        "內質網 内质网 [nei4 zhi4 wang3] /endoplasmic reticulum/",
                        "光面內質網 光面内质网 [guang1 mian4 nei4 zhi4 wang3] /smooth endoplasmic reticulum/"})
    Add(w);
  jieba.words["松树"] = {9000, "n"};
  tables.st[0x677E] = {0x677E, 0x9B06};  // 松: 松 first
  jieba.words["下面"] = {9000, "f"};
  jieba.words["上面"] = {9000, "f"};
  jieba.words["回来"] = {9000, "v"};
  jieba.words["回家"] = {9000, "v"};
  jieba.characters = 1e6;
  tables.st[0x9762] = {0x9762, 0x9EB5};  // 面: 面 first
  tables.st[0x56DE] = {0x56DE, 0x8FF4};  // 回: 回 first
  std::vector<std::pair<std::string, std::string>> phrases[2] = {{{"白面", "白麪"}}, {}};
  std::vector<DataCiEntry> cidian;
  DataZiInput in;
  ASSERT_NO_FATAL_FAILURE(PassA(&cidian, &in));
  std::vector<std::pair<std::string, std::string>> out[2];
  DataZiContextForms(in, phrases, out);
  std::map<std::string, std::string> full(out[0].begin(), out[0].end());
  EXPECT_EQ(full["◌白面"], "人白◌");
  EXPECT_EQ(full.count("◌光面"), 0u);
  EXPECT_EQ(out[0].size(), full.size());  // written once
  EXPECT_EQ(full.count("白面◌"), 0u);     // 白 is written alike
  EXPECT_EQ(full.count("◌迂回"), 0u);
  EXPECT_EQ(full.count("松口◌"), 0u);
}

// Standing alone, a character whose full forms all mean the same settles
// whatever its words' share and OpenCC's order: on the form the others are
// variants of by the dictionary's lines (巖 "variant of 岩"; 冢, though its
// words write 塚 more), or on the words' common one of those Unihan names
// variants of the same meaning (洩 and 泄).  One with a form of a
// meaning of its own stays open: a line with a sense besides "variant of"
// (鍾 the cup beside 鐘 the bell), or variants Unihan gives for some senses
// only (嚥 'to swallow' beside 咽 'throat').
TEST_F(DataZiEntries, ACharacterWhoseFormsAreOnlyVariantsSettlesAlone) {
  for (const char *w : {"岩 岩 [yan2] /rock/", "巖 岩 [yan2] /variant of 岩[yan2]/", "岩石 岩石 [yan2 shi2] /rock/",
                        "巖層 岩层 [yan2 ceng2] /rock strata/", "洩 泄 [xie4] /to leak out/",
                        "泄露 泄露 [xie4 lu4] /to leak/", "洩漏 泄漏 [xie4 lou4] /to leak/",
                        "鐘 钟 [zhong1] /bell/", "鍾 钟 [zhong1] /cup/variant of 鐘|钟[zhong1]/",
                        "鐘聲 钟声 [zhong1 sheng1] /sound of a bell/", "鍾情 钟情 [zhong1 qing2] /to fall in love/",
                        "咽 咽 [yan1] /throat/", "嚥 咽 [yan4] /to swallow/", "咽喉 咽喉 [yan1 hou2] /throat/",
                        "吞嚥 吞咽 [tun1 yan4] /to swallow/", "冢 冢 [zhong3] /mound/",
                        "塚 冢 [zhong3] /burial mound (variant of 冢[zhong3])/", "衣冠冢 衣冠冢 [yi1 guan1 zhong3] /cenotaph/",
                        "義塚 义冢 [yi4 zhong3] /potter's field/"})
    Add(w);
  // The common forms hold 75 % of the words' weight: 岩, 泄, 鐘, 嚥.
  for (const char *w : {"岩石", "泄露", "钟声", "吞咽", "义冢"}) jieba.words[w] = {3000, "n"};
  for (const char *w : {"岩层", "泄漏", "钟情", "咽喉", "衣冠冢"}) jieba.words[w] = {1000, "v"};
  jieba.characters = 1e6;
  tables.st[0x5CA9] = {0x5DD6, 0x5CA9};  // 岩: OpenCC names 巖 first
  tables.st[0x6CC4] = {0x6D29, 0x6CC4};  // 泄: 洩 first
  tables.st[0x949F] = {0x937E, 0x9418};  // 钟: 鍾 first
  tables.st[0x54BD] = {0x54BD, 0x56A5};  // 咽: 咽 嚥
  unihan[0x6D29] = {{"kSemanticVariant", "U+6CC4<kMatthews"}};
  unihan[0x56A5] = {{"kSemanticVariant", "U+54BD<kLau"}, {"kSpecializedSemanticVariant", "U+54BD<kMeyerWempe"}};
  std::vector<DataCiEntry> cidian;
  DataZiInput in;
  ASSERT_NO_FATAL_FAILURE(PassA(&cidian, &in));
  in.unihan = &unihan;
  std::vector<std::pair<std::string, std::string>> alone[2];
  DataZiStandaloneForms(in, alone);
  std::map<std::string, std::string> lone(alone[0].begin(), alone[0].end());
  EXPECT_EQ(lone["岩"], "岩");
  EXPECT_EQ(lone["泄"], "泄");
  EXPECT_EQ(lone["冢"], "冢");
  EXPECT_EQ(lone.count("钟"), 0u);
  EXPECT_EQ(lone.count("咽"), 0u);
}

// A form only a name writes (瀋 of 瀋陽) does not outweigh, standing
// alone, the character as the other names write it (the surname 沈).
TEST_F(DataZiEntries, AFormOnlyANameWritesIsLeftToTheNamesWord) {
  for (const char *w : {"瀋陽 沈阳 [Shen3 yang2] /Shenyang/", "沈從文 沈从文 [Shen3 Cong2 wen2] /a writer/",
                        "沈括 沈括 [Shen3 Kuo4] /a scientist/", "瀋 沈 [shen3] /juice/", "沈 沈 [Shen3] /surname Shen/"})
    Add(w);
  jieba.words["沈阳"] = {5000, "ns"};
  jieba.words["沈从文"] = {100, "nr"};
  jieba.words["沈括"] = {100, "nr"};
  jieba.characters = 1e6;
  tables.st[0x6C88] = {0x6C88, 0x700B};  // 沈: 沈 瀋
  std::vector<DataCiEntry> cidian;
  DataZiInput in;
  ASSERT_NO_FATAL_FAILURE(PassA(&cidian, &in));
  std::vector<std::pair<std::string, std::string>> alone[2];
  DataZiStandaloneForms(in, alone);
  std::map<std::string, std::string> lone(alone[0].begin(), alone[0].end());
  EXPECT_EQ(lone["沈"], "沈");
}

TEST_F(DataZiEntries, WholeCharacterMarksEquivalentsAndTheOverrideOrder) {
  Add("為 为 [wei2] /as/");
  Add("爲 为 [wei2] /variant of 為|为[wei2]/");
  Add("爲 为 [wei4] /variant of 為|为[wei4]/");
  Add("個 个 [ge4] /individual/");
  Add("地 地 [de5] /-ly/");
  Add("地 地 [di4] /earth/");
  Add("餘 馀 [yu2] /variant of 餘|余[yu2], remainder/");  // its only line: OpenCC names the form
  tables.st[0x9980] = {0x9918};
  Add("灩 滟 [yan4] /tossing of billows/");  // Unihan names only 灧; OpenCC 灩 first
  unihan[0x6EDF] = {{"kTraditionalVariant", "U+7067"}};
  tables.st[0x6EDF] = {0x7069, 0x7067};
  tables.st[0x4E2A] = {0x500B};          // 个 個
  tables.st[0x4E3A] = {0x70BA, 0x7232};  // 为 為 爲
  unihan[0x7232] = {{"kMandarin", "wèi"}};
  unihan[0x5730] = {{"kHanyuPinlu", "de(6000) dì(5000)"}};
  order.zidian["地"] = {"dì", "de"};
  struct Case {
    uint32_t character;
    const char *top;
  } cases[] = {
      {0x7232, "爲(S为)(=為) [wèi] @@ [wéi]"},  // only variant lines: wéi is rare
      {0x4E2A, "个(F個) [gè] ‘individual’"},
      {0x5730, "地 [dì] ‘earth’ [de] ‘-ly’"},  // the override table wins over Pinlu
      {0x9980, "馀(F餘) [yú]"},
      {0x6EDF, "滟(F灩) [yàn] ‘tossing of billows’"},
  };
  for (const Case &c : cases) EXPECT_EQ(TopLine(c.character), c.top);
}

// A toneless reading that only Pinlu's word counts give (the li of 行李)
// comes after the toned reading of the same syllable, however many counts
// it has; one the dictionary gives (the neutral de of 得) keeps its place.
TEST_F(DataZiEntries, AToneCountedOnlyByPinluNeverGoesFirst) {
  Add("李 李 [Li3] /surname Li/");
  Add("李 李 [li3] /plum/");
  Add("得 得 [de5] /structural particle/");
  Add("得 得 [de2] /to obtain/");
  unihan[0x674E] = {{"kHanyuPinlu", "li(36)"}, {"kMandarin", "lǐ"}};
  unihan[0x5F97] = {{"kHanyuPinlu", "de(9000) dé(500)"}, {"kMandarin", "dé"}};
  std::string li = TopLine(0x674E), de = TopLine(0x5F97);
  EXPECT_EQ(li.rfind("李 [lǐ]", 0), 0u) << li;
  EXPECT_EQ(de.rfind("得 [de]", 0), 0u) << de;
}

}  // namespace

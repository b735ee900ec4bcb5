// SPDX-License-Identifier: GPL-3.0-or-later
// Cidian entry texts: the band lines of one entry from pass A's entries.
#include "builder/ch_dataentry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

DataCiEntry Entry(const std::string &simple, std::vector<std::string> fulls, const std::string &source,
                  std::vector<std::string> senses, int value = -1, int homograph = 0) {
  DataCiEntry e;
  e.simple = e.simpleSource = simple;
  e.fulls = fulls;
  e.fullSource = fulls[0];
  e.pinyinSource = source;
  e.pinyin = DataPinyinDisplay(source, nullptr, nullptr);
  e.capital = isupper(static_cast<unsigned char>(source[0])) != 0;
  e.senses = senses;
  e.value = value;
  e.homograph = homograph;
  e.serial = DataSerial({"cidian", e.fullSource, simple, source}, 0);
  return e;
}

class DataEntryText : public ::testing::Test {
 protected:
  std::string Text(size_t index) {
    DataCiTextContextInit(&context, &entries, &jieba);
    return DataCidianEntryText(context, long(index), &stats);
  }
  std::vector<DataCiEntry> entries;
  JiebaTable jieba;
  DataCiTextContext context;
  DataCiTextStats stats;
};

TEST_F(DataEntryText, BandsInOrderWithNumberedSensesAndBoundForms) {
  jieba.words["个"] = {125538, "q"};
  entries.push_back(Entry("个", {"個"}, "ge4",
                          {"(classifier used before a noun)", "(bound form) individual", "CL:件[jian4],個|个[ge4]",
                           "Taiwan pr. [ge3]", "(coll.) fellow", "one more"},
                          175, 2));
  EXPECT_EQ(Text(0),
            "2gè\n"
            "char   个[個]\n"
            "ps   m.\n"
            "1df   (classifier used before a noun)\n"
            "2en   coll.\n"
            "2df   fellow\n"
            "3df   one more\n"
            "ps   b.f.\n"
            "df   individual\n"
            "mw   jiàn [件]\n"
            "mw   gè [个]\n"
            "df   @{Taiwan pr. gě}\n"
            "freq   175\n"
            "ser   " + entries[0].serial + "\n");
  EXPECT_EQ(stats.classifiers, 2);
  EXPECT_EQ(stats.registers, 1);
}

TEST_F(DataEntryText, TenthSenseIsNumberedZero) {
  std::vector<std::string> senses;
  for (int i = 1; i <= 11; i++) senses.push_back("sense " + std::to_string(i));
  entries.push_back(Entry("好", {"好"}, "hao3", senses, 909, DATA_HOMOGRAPH_STAR));
  std::string text = Text(0);
  EXPECT_EQ(text.substr(0, 5), "hǎo*");
  EXPECT_NE(text.find("\n0df   sense 10\n1df   sense 11\n"), std::string::npos) << text;
}

TEST_F(DataEntryText, CharBandFormsAsTheHeadwordNotationWantsThem) {
  struct Case {
    const char *simple;
    std::vector<std::string> fulls;
    const char *band;
  } cases[] = {
      {"中国", {"中國"}, "中国[-國]"},
      {"好", {"好"}, "好"},
      {"只", {"隻", "只"}, "只[隻/-]"},
      {"头发", {"頭髮"}, "头发[頭髮]"},
      {"里外", {"裡外", "裏外"}, "里外[裡-//裏-]"},
      {"䴙䴘", {"鷿鷈", "鸊鷉"}, "䴙䴘[鷿鷈//鸊鷉]"},
  };
  for (const Case &c : cases) {
    entries.assign(1, Entry(c.simple, c.fulls, "xx1", {"sense"}));
    std::string text = Text(0);
    EXPECT_NE(text.find(std::string("\nchar   ") + c.band + "\n"), std::string::npos) << text;
  }
  EXPECT_EQ(stats.formsDropped, 0);
}

TEST_F(DataEntryText, ReferencesResolveToSerialsOrStayText) {
  jieba.words["中国"] = {129470, "ns"};
  entries.push_back(Entry("中国", {"中國"}, "zhong1 guo2", {"middle kingdom"}));
  entries.push_back(Entry("中国", {"中國"}, "Zhong1 guo2", {"China"}, 1295));
  entries.push_back(Entry("德行", {"德行"}, "de2 xing5", {"variant of 德性[de2 xing5]"}));
  entries.push_back(Entry("德性", {"德性"}, "de2 xing5", {"revolting behavior"}));
  entries.push_back(Entry("华", {"華"}, "hua2", {"see also 中華|中华[Zhong1 hua2]", "abbr. for 中國|中国[Zhong1 guo2]"}));
  entries.push_back(Entry("德形", {"德形"}, "de2 xing5", {"see 德性[de2 xing5]", "see also 德行[de2 xing5]"}));
  // A variant sends the reader to its word; its kind follows the word.
  EXPECT_NE(Text(2).find("\nsee   德性 déxing (variant) [" + entries[3].serial + "]\n"), std::string::npos) << Text(2);
  // The display writes "See" and "See also": the source's words for them go.
  std::string see = Text(5);
  EXPECT_NE(see.find("\nsee   德性 déxing [" + entries[3].serial + "]\n"), std::string::npos) << see;
  EXPECT_NE(see.find("\nseealso   德行 déxing [" + entries[2].serial + "]\n"), std::string::npos) << see;
  std::string hua = Text(4);
  EXPECT_NE(hua.find("\nab   abbr. for 中国(中國) Zhōngguó [" + entries[1].serial + "]\n"), std::string::npos) << hua;
  EXPECT_NE(hua.find("\ndf   see also 中华(中華) Zhōnghuá\n"), std::string::npos) << hua;  // no such entry
  // A proper-noun tag goes to the capitalised entry (a name: "China" names no kind).
  EXPECT_EQ(Text(0).find("\nps   "), std::string::npos);
  EXPECT_NE(Text(1).find("\nps   n.pr.\n"), std::string::npos) << Text(1);
}

// The segmenter's tag labels an entry only where the entry bears it out: a
// name's label only a name the source writes as one (and of the kind its
// gloss names), any other only a gloss of that class.
TEST_F(DataEntryText, LabelsStandOnlyWhereTheEntryBearsThemOut) {
  struct Case {
    const char *simple, *pinyin;
    std::vector<std::string> senses;
    const char *tag, *ps;  // "" no band
  } cases[] = {
      {"胡萝卜", "hu2 luo2 bo5", {"carrot"}, "nr", ""},
      {"一劳永逸", "yi1 lao2 yong3 yi4", {"to get sth done once and for all"}, "nr", ""},
      {"长江", "Chang2 Jiang1", {"Yangtze River, or Changjiang"}, "ns", "n.pl."},
      {"中国", "Zhong1 guo2", {"China"}, "ns", "n.pr."},
      {"科威特", "Ke1 wei1 te4", {"Kuwait"}, "nr", "n.pr."},
      {"李白", "Li3 Bai2", {"Li Bai (701-762), Tang dynasty poet"}, "ns", "n.pers."},
      {"洗心革面", "xi3 xin1 ge2 mian4", {"lit. to wash one's heart (idiom); to repent sincerely"}, "n", "idiom"},
      {"贪食", "tan1 shi2", {"gluttonous; greedy"}, "n", ""},
      {"优雅", "you1 ya3", {"grace", "graceful"}, "a", "adj."},
      {"新贵", "xin1 gui4", {"nouveau riche", "upstart"}, "a", ""},
      {"公升", "gong1 sheng1", {"liter"}, "v", ""},
      {"熟食", "shu2 shi2", {"cooked food", "prepared food"}, "v", ""},
      {"出境", "chu1 jing4", {"to leave a country or region", "to emigrate"}, "n", ""},
      {"增长", "zeng1 zhang3", {"to grow", "to increase"}, "v", "v."},
      {"近日点", "jin4 ri4 dian3", {"perihelion"}, "l", ""},
      {"尽头", "jin4 tou2", {"end", "extremity", "limit"}, "d", ""},
      {"立刻", "li4 ke4", {"forthwith", "immediate", "prompt", "promptly"}, "d", "adv."},
      {"公斤", "gong1 jin1", {"kilogram (kg)"}, "q", ""},
      {"艘", "sou1", {"classifier for ships"}, "q", "m."},
  };
  for (const Case &c : cases) {
    jieba.words.clear();
    jieba.words[c.simple] = {100, c.tag};
    entries.assign(1, Entry(c.simple, {c.simple}, c.pinyin, c.senses));
    std::string text = Text(0);
    size_t ps = text.find("\nps   ");
    EXPECT_EQ(ps == std::string::npos ? "" : text.substr(ps + 6, text.find('\n', ps + 1) - ps - 6), c.ps) << text;
  }
}

// Classifiers written inside a sense go to the measure-word band too.
TEST_F(DataEntryText, ClassifiersInsideASenseGoToTheirBand) {
  entries.push_back(Entry("船", {"船"}, "chuan2", {"boat; vessel; ship (CL:條|条[tiao2],艘[sou1])", "barge, CL:隻|只[zhi1]"}));
  std::string text = Text(0);
  EXPECT_NE(text.find("\n1df   boat; vessel; ship\n2df   barge\nmw   tiáo [条]\nmw   sōu [艘]\nmw   zhī [只]\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("CL:"), std::string::npos) << text;
}

// jieba tags a word, not a reading: the tag goes to the one reading it can
// be told to belong to, and a reading carries one bound-form band at most.
TEST_F(DataEntryText, WordTagLabelsOnlyTheReadingItBelongsTo) {
  jieba.words["行"] = {22128, "zg"};
  jieba.words["长"] = {40281, "a"};
  jieba.words["乳"] = {835, "ng"};
  jieba.words["号"] = {44621, "m"};
  jieba.words["地道"] = {900, "a"};
  entries = {
      Entry("行", {"行"}, "xing2", {"(bound form) to walk", "capable; competent", "all right; OK!"}, 300),
      Entry("行", {"行"}, "hang2", {"(bound form) row; line"}, 40),
      Entry("长", {"長"}, "zhang3", {"chief"}, 500),
      Entry("长", {"長"}, "chang2", {"long"}, 400),
      Entry("乳", {"乳"}, "ru3", {"(bound form) breast", "(bound form) milk"}, 200),
      Entry("号", {"號"}, "hao4", {"number designation"}, 600),
      Entry("号", {"號"}, "hao2", {"(bound form) to wail"}),  // no word value: frequency never reaches it
      Entry("地道", {"地道"}, "di4 dao4", {"tunnel"}),
      Entry("地道", {"地道"}, "di4 dao5", {"authentic"}),
  };
  std::string xing = Text(0);
  EXPECT_EQ(xing.find("\nps   "), xing.find("\nps   b.f.\n"));  // zg is no bound-form tag
  EXPECT_LT(xing.find("competent"), xing.find("\nps   b.f.\n")) << xing;  // free senses come before it
  EXPECT_EQ(Text(1).find("\nps   ") , Text(1).find("\nps   b.f.\n"));
  for (size_t i : {2, 3, 7, 8}) EXPECT_EQ(Text(i).find("\nps   "), std::string::npos) << Text(i);  // readings it cannot tell
  std::string ru = Text(4);
  EXPECT_EQ(ru.find("\nps   b.f.\n"), ru.rfind("\nps   b.f.\n")) << ru;
  EXPECT_NE(ru.find("\nps   b.f.\n"), std::string::npos) << ru;
  EXPECT_NE(Text(5).find("\nps   num.\n"), std::string::npos) << Text(5);  // the one reading with a word value
  EXPECT_EQ(Text(6).find("\nps   num."), std::string::npos) << Text(6);
}

TEST_F(DataEntryText, OnlyDefinitionsAreNeverRareMarked) {
  entries = {Entry("行", {"行"}, "heng2", {"used in 道行[dao4 heng2]"}),
             Entry("个", {"個"}, "ge4", {"individual", "Taiwan pr. [ge3]"})};
  std::string heng = Text(0);
  EXPECT_NE(heng.find("\ndf   used in 道行 dàohéng\n"), std::string::npos) << heng;
  EXPECT_EQ(heng.find("@{"), std::string::npos) << heng;
  EXPECT_NE(Text(1).find("\ndf   @{Taiwan pr. gě}\n"), std::string::npos) << Text(1);  // beside another one it stays marked
}

// A single character's tag goes to the reading that holds 80 % of its uses
// (its word values), or to the one the reading order lists first.
TEST(DataPartOfSpeechOwners, ACharactersTagGoesToItsOverwhelmingOrListedReading) {
  JiebaTable jieba;
  jieba.words["了"] = {883634, "ul"};
  jieba.words["为"] = {295952, "p"};
  std::vector<DataCiEntry> entries = {
      Entry("了", {"了"}, "le5", {"(completed action marker)"}, 978),
      Entry("了", {"了"}, "liao3", {"to finish"}, 21),
      Entry("为", {"為"}, "wei2", {"as"}, 380),
      Entry("为", {"為"}, "wei4", {"because of"}, 620),
  };
  std::map<std::string, long> owners = DataPartOfSpeechOwners(entries, jieba);
  EXPECT_EQ(owners.count("了") ? owners["了"] : -1, 0);
  EXPECT_EQ(owners.count("为"), 0u);  // 62 %: no reading can be told
  ReadingOrder order;
  order.cidian["为"] = {"wèi", "wéi"};
  owners = DataPartOfSpeechOwners(entries, jieba, &order);
  EXPECT_EQ(owners.count("为") ? owners["为"] : -1, 3);
}

TEST(DataPartOfSpeech, JiebaTagsToBandValues) {
  struct Case {
    const char *tag, *ps;
  } cases[] = {{"n", "n."}, {"v", "v."}, {"a", "adj."}, {"q", "m."}, {"uj", "part."}, {"ul", "part."},
               {"nr", "n.pers."}, {"vn", "v./n."}, {"ng", "b.f."}, {"x", "b.f."}, {"zg", ""}, {"eng", ""}, {"", ""}};
  for (const Case &c : cases) EXPECT_EQ(DataPartOfSpeech(c.tag), c.ps) << c.tag;
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Yinghan by inversion: English headwords from cidian senses, parts of
// speech, ranking and the entry text.
#include "builder/ch_dataeng.h"

#include <gtest/gtest.h>

#include <map>

#include <string>
#include <vector>

namespace {

TEST(DataEngHeadword, CleanedPartsAndRefusals) {
  struct Case {
    const char *part, *headword;
    int verb;
  } cases[] = {
      {"love", "love", 0},
      {"to love", "love", 1},
      {" to be fond of ", "be fond of", 1},
      {"(romantic) love", "love", 0},
      {"hair (on the head)", "hair", 0},
      {"romance", "romance", 0},
      {"a b c d", "a b c d", 0},
      {"a b c d e", "", 0},                 // more than four words
      {"variant of 隻|只[zhi1]", "", 0},
      {"surname Li", "", 0},
      {"CL:件[jian4]", "", 0},
      {"classifier for birds", "", 0},
      {"abbr. for Ningxia", "", 0},
      {"Taiwan pr. [fa3]", "", 0},
      {"see 德性[de2 xing5]", "", 0},
      {"used in 道行[dao4 heng2]", "", 0},
      {"hw thing", "", 0},                  // a name the first line would strip
      {".com", "", 0},
      {"3D", "", 0},                         // would read as a homograph number
      {"also written 裏|里[li3]", "", 0},
      {"unbalanced (paren", "", 0},
  };
  for (const Case &c : cases) {
    int verb = -1;
    EXPECT_EQ(DataEngHeadword(c.part, &verb), c.headword) << c.part;
    if (*c.headword) {
      EXPECT_EQ(verb, c.verb) << c.part;
    }
  }
  int verb = 0;
  EXPECT_EQ(DataEngHeadword(std::string(61, 'x'), &verb), "");  // over the collation key limit
  EXPECT_EQ(DataEngHeadword(std::string(60, 'x'), &verb), std::string(60, 'x'));
}

DataCiEntry Entry(const std::string &simple, const std::string &pinyin, std::vector<std::string> senses) {
  DataCiEntry e;
  e.simple = simple;
  e.pinyin = pinyin;
  e.senses = senses;
  return e;
}

TEST(DataYinghanInvert, RanksByCountOverSenseIndexSquared) {
  JiebaTable jieba;
  jieba.words["爱"] = {100, "v"};
  jieba.words["爱情"] = {60, "n"};
  jieba.words["春"] = {4753, "t"};
  jieba.words["可爱"] = {90, "a"};
  jieba.words["毫"] = {408, "m"};
  std::vector<DataCiEntry> cidian = {
      Entry("爱", "ài", {"to love; to be fond of", "affection"}),
      Entry("爱情", "àiqíng", {"romance; love (romantic)"}),
      Entry("春", "chūn", {"spring", "joyful", "youthful", "lively", "love; lust"}),  // 4753 / 25 = 190
      Entry("可爱", "kěài", {"lovely", "Love"}),
      Entry("毫", "háo", {"hair", "one thousandth"}),
  };
  std::vector<DataEngEntry> entries;
  DataYinghanInvert(cidian, jieba, &entries);
  const DataEngEntry *love = nullptr, *Love = nullptr;
  for (const DataEngEntry &e : entries) {
    if (e.headword == "love") love = &e;
    if (e.headword == "Love") Love = &e;
  }
  ASSERT_NE(love, nullptr);
  ASSERT_NE(Love, nullptr);  // case is kept: two entries
  EXPECT_EQ(DataYinghanEntryText(*love), "love\n"
                                         "ps   n.\n"
                                         "df   chūn [春]; àiqíng [爱情]\n"
                                         "ps   v.\n"
                                         "df   ài [爱]\n"
                                         "ser   " + DataSerial({"yinghan", "love"}, 0) + "\n");
  EXPECT_EQ(Love->parts[0].ps, "adj.");
  // A single character's tag names its use as a word, not each sense.
  auto hair = std::find_if(entries.begin(), entries.end(), [](const DataEngEntry &e) { return e.headword == "hair"; });
  ASSERT_NE(hair, entries.end());
  EXPECT_EQ(hair->parts[0].ps, "n.");
  for (size_t i = 1; i < entries.size(); i++) EXPECT_LT(entries[i - 1].headword, entries[i].headword);
}

// An item made from a single character takes the class its sense has in
// the cidian entry: the word's label over free senses, b.f. over bound ones.
TEST(DataYinghanInvert, SingleCharacterItemsTakeTheirSensesClass) {
  JiebaTable jieba;
  jieba.words["很"] = {3637, "d"};
  jieba.words["行"] = {22128, "zg"};
  jieba.words["乳"] = {835, "ng"};
  std::vector<DataCiEntry> cidian = {
      Entry("很", "hěn", {"very; quite"}),
      Entry("行", "xíng", {"(bound form) to walk", "capable"}),
      Entry("乳", "rǔ", {"milk"}),
      Entry("很多", "hěnduō", {"quite"}),
  };
  std::vector<DataEngEntry> entries;
  DataYinghanInvert(cidian, jieba, &entries);
  std::map<std::string, std::string> shown;
  for (const DataEngEntry &e : entries) shown[e.headword] = DataYinghanEntryText(e);
  EXPECT_NE(shown["very"].find("ps   adv.\ndf   hěn [很]\n"), std::string::npos) << shown["very"];
  // 很多 has no tag: its item stays n. beside 很's adv.
  EXPECT_NE(shown["quite"].find("ps   adv.\ndf   hěn [很]\n"), std::string::npos) << shown["quite"];
  EXPECT_NE(shown["quite"].find("ps   n.\ndf   hěnduō [很多]\n"), std::string::npos) << shown["quite"];
  EXPECT_NE(shown["walk"].find("ps   v.\n"), std::string::npos) << shown["walk"];  // "to " makes a verb
  EXPECT_NE(shown["capable"].find("ps   n.\n"), std::string::npos) << shown["capable"];  // zg labels nothing
  EXPECT_NE(shown["milk"].find("ps   b.f.\n"), std::string::npos) << shown["milk"];  // an ng word is a bound form
}

TEST(DataYinghanInvert, AtMostTenItemsPerPartOfSpeech) {
  JiebaTable jieba;
  std::vector<DataCiEntry> cidian;
  for (int i = 0; i < 12; i++) {
    std::string word = "字" + std::to_string(i);
    jieba.words[word] = {100 + i, "n"};
    cidian.push_back(Entry(word, "zì", {"word"}));
  }
  std::vector<DataEngEntry> entries;
  DataYinghanInvert(cidian, jieba, &entries);
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_EQ(entries[0].parts[0].items.size(), size_t(DATA_ENG_ITEMS_MAX));
  EXPECT_EQ(entries[0].parts[0].items[0].text, "zì [字11]");  // the most frequent first
}

}  // namespace

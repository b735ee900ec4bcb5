// SPDX-License-Identifier: GPL-3.0-or-later
// The cidian's headwords in memory answer every question as the tree
// look-ups do: which lengths are words, and which entry a word finds first.
#include "dict/ch_wordset.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "core/ch_utf8.h"
#include "dict/tests/dict_fixture.h"
#include "storage/ch_tree.h"

namespace {

const char kTwentyWords[] = "一二三四五六七八九十百千万亿甲乙丙丁戊己";  // 20 hanzi

std::vector<uint32_t> CodePoints(const std::string &text) {
  std::vector<uint32_t> cps(text.size() + 1);
  cps.resize(static_cast<size_t>(Utf8ToUni32(cps.data(), text.c_str(), cps.size())));
  return cps;
}

class CiWordSetTest : public DictLibraryTest {
 protected:
  void SetUp() override {
    DictLibraryTest::SetUp();
    MakeDictionary("cidian.kivarodb", "cidian.kivarotree");
    MakeDictionary("zidian.kivarodb", "zidian.kivarotree");
    MakeDictionary("yinghan.kivarodb", "yinghan.kivarotree");
    ConfirmDictionaryIsUsable();
    SaveEntries("cidian", CZY_CIDIAN,
                std::vector<std::string>{
                    "zhong1 guo2\nchar 中国\nfreq 12\ndf China\nser ZG01\n",
                    "zhong1 guo2 ren2\nchar 中国人\ndf Chinese person\nser ZG02\n",
                    "zhong1 hua2\nchar 中华\ndf China (literary)\nser ZH01\n",
                    "hao3\nchar 好\ndf good\nser HAO1\n",
                    // Two entries of one headword: a look-up finds the first in key order.
                    "hao3 ren2\nchar 好人\ndf good person\nser HR01\n",
                    "hao4 ren2\nchar 好人\ndf (made up)\nser HR02\n",
                    "ka3 la1 OK\nchar 卡拉OK\ndf karaoke\nser KL01\n",
                    "yi1 ren2\nchar \xF0\xA0\x80\x80人\ndf (a supplementary-plane character)\nser SP01\n",
                    std::string("yi1 er4\nchar ") + kTwentyWords + "\ndf twenty\nser T20\n",
                });
    // 國 has the simple form 国, for the retried look-up.
    SaveEntries("zidian", CZY_ZIDIAN, {"\xE5\x9C\x8B(S\xE5\x9B\xBD)[guo2] country\n"});  // 國(S国)
  }
  void TearDown() override {
    OptPinyinIndexFlag(OPT_CLEAR);
    DictLibraryTest::TearDown();
  }
};

// Runs made of the headwords' characters and pieces of them, asked of the
// set and of the tree, with the variant retry off and on.
TEST_F(CiWordSetTest, AnswersAsTheTreeLookUpsDo) {
  std::vector<std::vector<uint32_t>> pieces;
  for (const char *w : {"中国", "中国人", "中华", "好人", "卡拉OK", "\xF0\xA0\x80\x80人", "中國", "中國人", "國", "人"})
    pieces.push_back(CodePoints(w));
  std::vector<uint32_t> twenty = CodePoints(kTwentyWords), twentyOne = CodePoints(std::string(kTwentyWords) + "庚");
  for (uint32_t c : twenty) pieces.push_back({c});
  std::vector<std::vector<uint32_t>> runs = {twenty, twentyOne, {twenty.begin(), twenty.end() - 1}};
  std::mt19937 rng(7140);
  for (int k = 0; k < 400; k++) {
    std::vector<uint32_t> run;
    size_t length = 1 + rng() % (CI_WORD_MAX + 2);
    while (run.size() < length) {
      const std::vector<uint32_t> &piece = pieces[rng() % pieces.size()];
      run.insert(run.end(), piece.begin(), piece.end());
    }
    run.resize(length);
    runs.push_back(run);
  }
  int words[2] = {}, positions[2] = {};
  for (int variants : {0, 1}) {
    OptPinyinIndexFlag(variants ? OPT_SET : OPT_CLEAR);
    CiWordSet set;
    TreeHandle *tree = nullptr, *walk = nullptr;
    ASSERT_TRUE(set.Load(&tree));
    EXPECT_EQ(set.Headwords(), 8u);  // 好人 counts once
    CiTreeStamp now;
    ASSERT_TRUE(CiTreeStampNow(&now));
    EXPECT_TRUE(now == set.Stamp());
    for (const auto &run : runs) {
      int count = static_cast<int>(run.size());
      uint8_t fromTree[CI_WORD_MAX + 3], fromSet[CI_WORD_MAX + 3];
      int longestTree = CiWordLengthsCached(&walk, run.data(), count, fromTree);
      EXPECT_EQ(set.Lengths(run.data(), count, fromSet), longestTree);
      EXPECT_EQ(std::vector<uint8_t>(fromSet, fromSet + count + 1), std::vector<uint8_t>(fromTree, fromTree + count + 1));
      if (!variants) {  // the frequency values, from the keys of both
        uint16_t valuesTree[CI_WORD_MAX + 3], valuesSet[CI_WORD_MAX + 3];
        CiWordLengthsAndValuesCached(&walk, run.data(), count, fromTree, valuesTree);
        set.LengthsAndValues(run.data(), count, fromSet, valuesSet);
        EXPECT_EQ(std::vector<uint16_t>(valuesSet, valuesSet + count + 1),
                  std::vector<uint16_t>(valuesTree, valuesTree + count + 1));
      }
      for (int n = 1; n <= count; n++) {
        long inTree = -2, inSet = -2;
        int found = CiIsWordCached(&tree, run.data(), n, &inTree);
        EXPECT_EQ(set.IsWord(run.data(), n, &inSet), found) << variants << " " << n;
        EXPECT_EQ(inSet, inTree);
        words[variants] += n >= 2 && fromTree[n];
        positions[variants] += found;
      }
    }
    CiCloseCached(&tree);
    CiCloseCached(&walk);
  }
  EXPECT_GT(words[0], 50);  // the runs do hold words
  EXPECT_GT(positions[0], 50);
  EXPECT_GT(words[1], words[0]);  // and 中國 is found by its counterpart
  // 中国 has the value of its "freq" band; 中国人 none.
  CiWordSet set;
  TreeHandle *tree = nullptr;
  ASSERT_TRUE(set.Load(&tree));
  std::vector<uint32_t> run = CodePoints("中国人");
  uint8_t isWord[4];
  uint16_t values[4];
  set.LengthsAndValues(run.data(), 3, isWord, values);
  EXPECT_EQ(values[2], 12);
  EXPECT_EQ(values[3], CI_NO_FREQ);
  CiCloseCached(&tree);
}

TEST_F(CiWordSetTest, WithoutTheCidianNothingIsLoadedAndNothingIsAWord) {
  std::filesystem::remove(Path("cidian.kivarotree"));
  CiWordSet set;
  TreeHandle *tree = nullptr;
  EXPECT_FALSE(set.Load(&tree));
  EXPECT_FALSE(set.Loaded());
  EXPECT_EQ(tree, nullptr);
  std::vector<uint32_t> run = CodePoints("中国人");
  uint8_t isWord[4] = {9, 9, 9, 9};
  EXPECT_EQ(set.Lengths(run.data(), 3, isWord), 0);
  EXPECT_EQ(std::vector<uint8_t>(isWord, isWord + 4), std::vector<uint8_t>(4, 0));
  long position = 9;
  EXPECT_EQ(set.IsWord(run.data(), 2, &position), 0);
  EXPECT_EQ(position, -1);
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/ch_bihuaindex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "dict/ch_bihua.h"
#include "dict/ch_radical.h"
#include "dict/tests/dict_fixture.h"
#include "lookup/ch_bihuapage.h"
#include "storage/ch_tree.h"
#include "strokes/tests/cdl_fixture.h"
#include "textmodel/ch_w.h"
#include "textmodel/ch_xmlout.h"

namespace {

constexpr uint32_t kNu = 0x5973;    // 女, radical 38
constexpr uint32_t kZi = 0x5B50;    // 子
constexpr uint32_t kHao = 0x597D;   // 好 = 女 + 子
constexpr uint32_t kZhong = 0x4E2D; // 中

// A description store and a radical-forms file in a private library.
class BihuaIndexTest : public DictLibraryTest {
 protected:
  void SetUp() override {
    DictLibraryTest::SetUp();
    BihuaRadicalFormsResetForTest();
    BinCdlSetStore(NewBinCdl());
    std::string forms;
    for (int n = 1; n <= KX_RADICAL_COUNT; n++)
      forms += std::to_string(n) + ":" + (n == 38 ? " 女 # the woman radical" : n == 9 ? " 人亻" : "") + "\n";
    std::ofstream(k4db_ / "radforms.kivaro", std::ios::binary) << forms;
    // 女 zph, 子 zsh, 好 = 女 beside 子, 中 s hz h s.
    Strokes(kNu, {STYPE_PD, STYPE_P, STYPE_H});
    Strokes(kZi, {STYPE_HZ, STYPE_SG, STYPE_T});
    Miaomiao *hao = NewDesc(kHao);
    AddComp(hao, kNu, 0, 0, 0, 60, 128);
    AddComp(hao, kZi, 0, 60, 0, 128, 128);
    Store(hao);
    Strokes(kZhong, {STYPE_S, STYPE_HZ, STYPE_H, STYPE_S});
  }
  void TearDown() override {
    BinCdlSetStore(nullptr);
    BihuaRadicalFormsResetForTest();
    DictLibraryTest::TearDown();
  }
  static void Strokes(uint32_t zi, std::initializer_list<uint16_t> types, std::initializer_list<uint8_t> radical = {}) {
    Miaomiao *m = NewDesc(zi);
    int i = 0;
    for (uint16_t t : types) {
      int y = 10 + 10 * i++;
      if (StrokeTypePointCount(t) == 2) AddStroke(m, t, {10, y, 110, y});
      else AddStroke(m, t, {10, y, 60, y, 60, y + 8, 110, y + 8});
    }
    SetRadical(m, radical);
    Store(m);
  }
  static void SetRadical(Miaomiao *m, std::initializer_list<uint8_t> radical) {
    if (radical.size() == 0) return;
    m->radical = static_cast<uint8_t *>(malloc(radical.size()));
    std::copy(radical.begin(), radical.end(), m->radical);
    m->radicalCount = static_cast<uint8_t>(radical.size());
  }
  // The marks as a string of 0 and 1, or "none".
  static std::string Marks(uint32_t zi, int index = 0) {
    Miaomiao *m = NewMiaomiaoFromBinCdl(zi, 0);
    if (!m) return "no description";
    uint8_t marks[RADICAL_MARKS_MAX];
    int n = 0;
    KVStatus st = RadicalStrokeMarks(m, index, marks, &n);
    FreeMiaomiao(m);
    if (st != KV_OK) return "none";
    std::string s;
    for (int k = 0; k < n; k++) s += char('0' + marks[k]);
    return s;
  }
  static std::string LogText(ResultLog &log) {
    if (!log.document) return "";
    std::string s;
    WjRewind(log.document);
    for (int c; (c = WjGetc(log.document)) >= 0;) s += (char)c;
    return s;
  }
};

TEST_F(BihuaIndexTest, RadicalStrokeMarksFindTheRadicalsStrokes) {
  // Private-use code points keep the fixtures apart from the real radicals.
  constexpr uint8_t K = 252;
  Miaomiao *nested = NewDesc(0xE100);  // [好] over one more stroke, radical given as 女
  AddComp(nested, kHao, 0, 0, 0, 128, 100);
  AddStroke(nested, STYPE_H, {10, 120, 110, 120});
  SetRadical(nested, {K, 38});
  Store(nested);
  Strokes(0xE101, {STYPE_H, STYPE_PD, STYPE_P, STYPE_H, STYPE_S}, {K, 38});     // a run of 女's classes
  Strokes(0xE102, {STYPE_H, STYPE_S, STYPE_S, STYPE_H}, {K, 7});                // 二: first and last
  Strokes(0xE103, {STYPE_S, STYPE_HZ, STYPE_H, STYPE_S, STYPE_H}, {K, 31});     // 囗: 1, 2 and last
  Strokes(0xE104, {STYPE_S, STYPE_S, STYPE_S}, {K, 38});                        // no 女 in it
  Strokes(0xE105, {STYPE_H, STYPE_H, STYPE_H, STYPE_H, STYPE_H, STYPE_H}, {K, 38, 4, 152 + 1});  // D4 X3
  Strokes(0xE106, {STYPE_H, STYPE_H, STYPE_H, STYPE_H}, {K, 38, 202});         // Z2
  Strokes(0xE107, {STYPE_H, STYPE_H}, {K, 38, 251, K, 2, 1});                   // Q, then a second radical
  // 人 (p n) and 亻 (p s): the form found first in the strokes wins, not the
  // one listed first: 亻 at the start, not the p d of 尔 further on.
  Strokes(0x4EBA, {STYPE_P, STYPE_N});
  Strokes(0x4EBB, {STYPE_P, STYPE_S});
  Strokes(0xE109, {STYPE_P, STYPE_S, STYPE_P, STYPE_HG, STYPE_SG, STYPE_P, STYPE_D}, {K, 9});
  // 臼's classes 2 1 0 0, then 4 0 0 after a stroke of something else.
  Strokes(0xE108, {STYPE_P, STYPE_S, STYPE_H, STYPE_H, STYPE_D, STYPE_HZ, STYPE_H, STYPE_H}, {K, 134});
  struct {
    uint32_t zi;
    int index;
    const char *marks;
  } cases[] = {
      {kNu, 0, "111"},        // the character is a form of its radical
      {kHao, 0, "111000"},    // a top-level component
      {0xE100, 0, "1110000"}, // a nested one
      {0xE101, 0, "01110"},   // 女's classes found as a run
      {0xE102, 0, "1001"},    {0xE103, 0, "11001"},
      {0xE104, 0, "none"},    {0xE105, 0, "000111"},
      {0xE106, 0, "0011"},    {0xE107, 0, "11"},
      {0xE107, 1, "10"},      {0xE107, 2, "none"},  // no third marker
      {0xE108, 0, "11110111"},
      {0xE109, 0, "1100000"}, // 你: 亻, not 人
      {kZhong, 0, "none"},    // radical 2 has no form described here
  };
  for (auto &c : cases) EXPECT_EQ(Marks(c.zi, c.index), c.marks) << std::hex << c.zi << " index " << c.index;
}

TEST_F(BihuaIndexTest, RadicalAndResidualStrokesFromTheDescription) {
  uint8_t out[2] = {9, 9};
  RadicalAndResidualStrokes(kHao, 0, 38, out);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[1], 3);
  RadicalAndResidualStrokes(kNu, 0, 38, out);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[1], 0);
  // A described character whose radical is not found: no radical strokes.
  RadicalAndResidualStrokes(kZhong, 0, 2, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 4);
}

TEST_F(BihuaIndexTest, CheckCharRadicalLogsWhatIsWrong) {
  Strokes(0x5974, {STYPE_PD, STYPE_P, STYPE_H}, {252, 38});  // 奴's radical is 女 anyway
  struct {
    uint32_t zi;
    KVStatus want;
    const char *logged;
  } cases[] = {
      {kHao, KV_OK, ""},
      {0x5974, KV_ERR_PARAM, "Superfluous 'K' for  38 (女) in description for 奴 (U+5974).\n"},
      {kZhong, KV_ERR_PARAM,
       "Radical   2 (丨) not found in description for 中 (U+4E2D).\nRadical not found.\n"},
  };
  for (auto &c : cases) {
    Miaomiao *m = NewMiaomiaoFromBinCdl(c.zi, 0);
    ASSERT_NE(m, nullptr);
    ResultLog log{};
    EXPECT_EQ(BihuaCheckCharRadical(m, &log), c.want) << std::hex << c.zi;
    EXPECT_EQ(LogText(log), c.logged);
    FreeMiaomiao(m);
    if (log.document) WjFree(log.document);
  }
}

TEST_F(BihuaIndexTest, RebuildWritesBothKeysAndReplacesTheOldIndex) {
  const std::string target = Path("bihua.kivarotree"), temporary = Path("bi.tmp");
  TreeHandle *old = TreeCreateDefault(target.c_str());
  ASSERT_NE(old, nullptr);
  const uint8_t oldKey[2] = {1, 0};
  ASSERT_EQ(TreeInsert(old, oldKey, 2, 0x4E00, 1), 1);
  TreeClose(old);

  // A left-over temporary file is never overwritten.
  std::ofstream(temporary) << "kept";
  ResultLog refused{};
  EXPECT_EQ(BihuaRebuildStrokeIndex(target.c_str(), temporary.c_str(), &refused, nullptr, nullptr, nullptr), KV_NOT_OK);
  EXPECT_EQ(std::filesystem::file_size(temporary), 4u);
  if (refused.document) WjFree(refused.document);
  std::filesystem::remove(temporary);

  ResultLog log{};
  unsigned long indexed = 0;
  ASSERT_EQ(BihuaRebuildStrokeIndex(target.c_str(), temporary.c_str(), &log, nullptr, nullptr, &indexed), KV_OK);
  EXPECT_EQ(indexed, 4u);  // 中 女 好 子
  std::string text = LogText(log);
  EXPECT_NE(text.find("Radical   2 (丨) not found in description for 中 (U+4E2D)."), std::string::npos) << text;
  EXPECT_NE(text.find("Total indexed V=0:4)"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(temporary));
  if (log.document) WjFree(log.document);

  TreeHandle *tree = TreeOpenRead(target.c_str());
  ASSERT_NE(tree, nullptr);
  uint32_t item = 0;
  const uint8_t zhong[3] = {0x04, 0x2D, 0x19};  // s hz h s: 1 4 0, 1
  EXPECT_EQ(TreeFind(tree, zhong, 3, &item), 2);
  EXPECT_EQ(item, kZhong);
  // 好 under 女 with 3 residual strokes z s h (4 1 0).
  const uint8_t hao[4] = {BIHUA_RADICAL_KEY, 38, 3, 4 * 25 + 1 * 5 + 0};
  EXPECT_EQ(TreeFind(tree, hao, 4, &item), 2);
  EXPECT_EQ(item, kHao);
  const uint8_t nu[3] = {BIHUA_RADICAL_KEY, 38, 0};
  EXPECT_EQ(TreeFind(tree, nu, 3, &item), 2);
  EXPECT_EQ(item, kNu);
  EXPECT_NE(TreeFind(tree, oldKey, 2, &item), 2);  // the old index is gone
  TreeClose(tree);
  // The stroke pages read the rebuilt index.
  uint32_t chars[8];
  ASSERT_EQ(BihuaCharsWithStrokesAll(4, chars, 8), 1);
  EXPECT_EQ(chars[0], kZhong);
}

TEST_F(BihuaIndexTest, AFailedReplacementKeepsTheOldIndexAndTheNewOne) {
  // An old "index" that rename cannot replace: a folder with a file in it.
  const std::string target = Path("bihua.kivarotree"), temporary = Path("bi.tmp");
  std::filesystem::create_directories(target);
  std::ofstream(target + "/inside") << "old";
  ResultLog log{};
  EXPECT_EQ(BihuaRebuildStrokeIndex(target.c_str(), temporary.c_str(), &log, nullptr, nullptr, nullptr), KV_NOT_OK);
  EXPECT_TRUE(std::filesystem::exists(target + "/inside"));
  EXPECT_TRUE(std::filesystem::exists(temporary));
  std::string text = LogText(log);
  EXPECT_NE(text.find("Unable to replace old index."), std::string::npos) << text;
  EXPECT_NE(text.find("The new index is kept as " + temporary), std::string::npos) << text;
  if (log.document) WjFree(log.document);
}

}  // namespace

namespace {

TEST_F(BihuaIndexTest, TheProgramsRebuildRunsAsAJobAndShowsItsLog) {
  ASSERT_EQ(BihuaBuildStrokeIndex(), KV_OK);
  EXPECT_FALSE(std::filesystem::exists(Path("bi.tmp")));
  uint32_t chars[8];
  ASSERT_EQ(BihuaCharsWithStrokesAll(6, chars, 8), 1);
  EXPECT_EQ(chars[0], kHao);
}

}  // namespace

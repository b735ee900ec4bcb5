// SPDX-License-Identifier: GPL-3.0-or-later
// Segmenting hanzi runs over a small cidian: what each mode writes, how
// disagreements are decided and marked, and the command reached through
// Make Transformed Copy in the dispatch.
#include "documents/ch_segment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "core/ch_utf8.h"
#include "dict/ch_ciword.h"
#include "dict/tests/dict_fixture.h"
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

const std::string kSegFixOpen = "【◎Fix:◎", kSegFixOr = ";◎", kSegFixClose = "】";

class SegmentTest : public DictLibraryTest {
 protected:
  void SetUp() override {
    DictLibraryTest::SetUp();
    QiangResetForTest();
    StackResetForTest();
    MtcResetForTest();
    HeadlessSetNewWindowFrame(0, 44, 800, 600);
    MakeDictionary("cidian.kivarodb", "cidian.kivarotree");
    MakeDictionary("zidian.kivarodb", "zidian.kivarotree");
    MakeDictionary("yinghan.kivarodb", "yinghan.kivarotree");
    ConfirmDictionaryIsUsable();
    SaveEntries("cidian", CZY_CIDIAN,
                {
                    "zhong1 guo2\nchar 中国\nfreq 12\ndf China\nser ZG01\n",
                    // Forward takes 研究 first; backward takes 究生命 last.
                    "yan2 jiu1\nchar 研究\ndf research\nser YJ01\n",
                    "jiu1 sheng1 ming4\nchar 究生命\ndf (made up)\nser JSM1\n",
                    "ren2*\nchar 人民\nfreq 40\ndf people\nser RM01\n",
                });
  }
  void TearDown() override {
    SegmentSetInMemoryBytes(SEGMENT_IN_MEMORY_BYTES);
    QiangResetForTest();
    StackResetForTest();
    MtcResetForTest();
    DictLibraryTest::TearDown();
  }

  // The source's whole text segmented into a fresh text.
  static std::string Segment(const std::string &text, int autoMode, uint64_t *ambiguities = nullptr) {
    return TextThroughJob(text, [&](MtcJob *job) {
      uint64_t count = SegmentHanziCommand(job, autoMode, 0);
      if (ambiguities) *ambiguities = count;
    });
  }
  static void Menu(int tag) { SendMenuChoice(tag); }
};

TEST_F(SegmentTest, EachRunIsDividedAndEverythingElseIsCopied) {
  struct Case {
    const char *source, *manual;
  } cases[] = {
      {"no hanzi here\n", "|no hanzi here\n"},
      {"中国中国。\n", "|中国 | 中国。\n"},
      // A stack and a tag are copied whole, hanzi inside them too.
      {"{中国人|Zhōngguó rén}<a href='中国人'>中国</a>", "|{中国人|Zhōngguó rén}<a href='中国人'>中国</a>"},
      // A "{" that opens no stack is copied and the run after it divided.
      {"{中国人民", "|{中国 | 人民"},
      // Bytes that are no character are copied as they stand, a character cut
      // short by the end of the text too.
      {"中国\xFF中国\xE4\xB8", "|中国\xFF中国\xE4\xB8"},
  };
  for (const Case &c : cases) {
    uint64_t ambiguities = 9;
    EXPECT_EQ(Segment(c.source, 0, &ambiguities), c.manual) << c.source;
    EXPECT_EQ(ambiguities, 0u) << c.source;
  }
  EXPECT_TRUE(HeadlessMessages().empty());
}

TEST_F(SegmentTest, DisagreementIsMarkedBackwardFirstOrSettledSilently) {
  uint64_t ambiguities = 0;
  // Forward 研究|生|命 (three words), backward 研|究生命 (two): fewer words win.
  EXPECT_EQ(Segment("研究生命。", 0, &ambiguities),
            "|" + kSegFixOpen + "研 | 究生命" + kSegFixOr + "研究 | 生 | 命" + kSegFixClose + "。");
  EXPECT_EQ(ambiguities, 1u);
  ASSERT_EQ(HeadlessMessages().size(), 1u);
  EXPECT_EQ(HeadlessMessages()[0].line1, "1 ambiguities need fixing");

  EXPECT_EQ(Segment("研究生命。", 1, &ambiguities), "|研 | 究生命。");
  EXPECT_EQ(ambiguities, 1u);
  EXPECT_EQ(HeadlessMessages().size(), 1u);  // the silent mode says nothing
}

// Both matchings take 按下 | 面的 (面的, a minibus, has no frequency); the
// words' frequencies give 下面 with 的 beside it.  A word without a
// frequency still beats characters that are no words (研 | 究生命 above).
TEST_F(SegmentTest, ARareWordLosesToACommonWordBesideACommonNeighbour) {
  SaveEntries("cidian", CZY_CIDIAN,
              {
                  "an4\nchar 按\nfreq 210\ndf to press\nser AN01\n",
                  "an4 xia4\nchar 按下\ndf to press down\nser AX01\n",
                  "xia4\nchar 下\nfreq 1083\ndf down\nser XI01\n",
                  "xia4 mian4\nchar 下面\nfreq 40\ndf below\nser XM01\n",
                  "mian4\nchar 面\nfreq 143\ndf face\nser MI01\n",
                  "mian4 di1\nchar 面的\ndf minibus\nser MD01\n",
                  "de5\nchar 的\nfreq 3180\ndf of\nser DE01\n",
                  "fang1 shi4\nchar 方式\nfreq 168\ndf way\nser FS01\n",
              });
  struct Case {
    const char *source, *divided;
  } cases[] = {
      {"按下面的方式。", "|按 | 下面 | 的 | 方式。"},
      {"按下。", "|按下。"},
      {"中国人民", "|中国 | 人民"},
  };
  for (uint32_t inMemoryBytes : {UINT32_MAX, 0u}) {
    SegmentSetInMemoryBytes(inMemoryBytes);
    for (const Case &c : cases)
      for (int autoMode : {0, 1}) {
        uint64_t ambiguities = 9;
        EXPECT_EQ(Segment(c.source, autoMode, &ambiguities), c.divided) << c.source << " auto " << autoMode;
        EXPECT_EQ(ambiguities, 0u) << c.source;
      }
  }
}

TEST_F(SegmentTest, LongRunsAreCutAt300AndCompatibilityFormsUnified) {
  std::string text;
  for (int i = 0; i < 301; i++) text += "我";
  std::string expected = "|";
  for (int i = 0; i < 300; i++) expected += i ? " | 我" : "我";
  expected += "我";  // the second piece follows with no separator
  EXPECT_EQ(Segment(text, 0), expected);

  EXPECT_EQ(Segment("\xEF\xA4\x80", 0), "|\xE8\xB1\x88");  // U+F900 comes out as U+8C48
}

TEST_F(SegmentTest, WithoutTheCidianEveryCharacterIsAWord) {
  std::filesystem::remove(Path("cidian.kivarotree"));
  uint64_t ambiguities = 9;
  EXPECT_EQ(Segment("研究生命", 0, &ambiguities), "|研 | 究 | 生 | 命");
  EXPECT_EQ(ambiguities, 0u);
}

// The model of unknown words joins what the best division leaves as single
// characters: 张 begins words, 九 stands inside them, 龄 ends them, 的 and
// 诗 stand alone.  Cidian words are never touched, and a word found by the
// model that holds a cidian word the best division turned down stays in
// single characters (the pinyin copy would read that word inside it).
TEST_F(SegmentTest, UnknownWordsJoinWhereTheCidianLeavesSingleCharacters) {
  SaveEntries("cidian", CZY_CIDIAN,
              {
                  "de5\nchar 的\nfreq 3180\ndf of\nser DE01\n",
                  "shi1\nchar 诗\nfreq 50\ndf poem\nser SH01\n",
              });
  const std::string model =
      "# a small model\n"
      "start -0.26 - - -1.47\n"
      "from B - -0.92 -0.51 -\n"
      "from M - -1.26 -0.33 -\n"
      "from E -0.59 - - -0.81\n"
      "from S -0.72 - - -0.67\n"
      "张 -5 -12 -12 -9\n"
      "九 -8 -5 -9 -9\n"
      "龄 -12 -10 -4 -11\n"
      "的 -9 -9 -6 -2\n"
      "诗 -8 -10 -7 -5\n";
  auto writeModel = [&](const std::string &text) { std::ofstream(Path("segmodel.kivaro"), std::ios::binary) << text; };
  struct Case {
    const char *source, *divided;
  } cases[] = {
      {"张九龄的诗。", "|张九龄 | 的 | 诗。"},
      {"张九龄研究中国", "|张九龄 | 研究 | 中国"},
      {"的诗", "|的 | 诗"},
  };
  writeModel(model);
  for (const Case &c : cases)
    for (int autoMode : {0, 1}) {
      uint64_t ambiguities = 9;
      EXPECT_EQ(Segment(c.source, autoMode, &ambiguities), c.divided) << c.source << " auto " << autoMode;
      EXPECT_EQ(ambiguities, 0u) << c.source;
    }

  // Without the model, and with a file that is no model (reported), the
  // division stays the cidian's; the file is read again when it changes.
  std::filesystem::remove(Path("segmodel.kivaro"));
  EXPECT_EQ(Segment("张九龄的诗", 1), "|张 | 九 | 龄 | 的 | 诗");
  writeModel(model);
  EXPECT_EQ(Segment("张九龄的诗", 1), "|张九龄 | 的 | 诗");
  ErrResetForTest();
  HeadlessReset();
  writeModel("start -0.26 - -\n");
  EXPECT_EQ(Segment("张九龄的诗", 1), "|张 | 九 | 龄 | 的 | 诗");
  ASSERT_EQ(ShowPendingError(), 1);
  EXPECT_NE(HeadlessMessages().back().line2.find("segmodel.kivaro"), std::string::npos);
  writeModel(model);

  // 张九, a word without a value, loses to 张 | 九 as common words: the
  // model's 张九龄 holds it and is not joined.
  SaveEntries("cidian", CZY_CIDIAN,
              {
                  "zhang1\nchar 张\nfreq 2000\ndf (a surname)\nser ZH01\n",
                  "jiu3\nchar 九\nfreq 1000\ndf nine\nser JI01\n",
                  "zhang1 jiu3\nchar 张九\ndf (made up)\nser ZJ01\n",
              });
  EXPECT_EQ(Segment("张九龄的诗。", 1), "|张 | 九 | 龄 | 的 | 诗。");
}

// Over a long range the headwords are read into memory first; the division
// must be the one the tree look-ups give, in both modes.
TEST_F(SegmentTest, HeadwordsInMemoryDivideAsTheTreeDoes) {
  {
    // 研究生: forward 研究 | 生 against backward 研 | 究生, settled by the star.
    FILE *data = fopen(Path("cidian.kivarodb").c_str(), "r+b");
    TreeHandle *tree = TreeOpenWrite(Path("cidian.kivarotree").c_str());
    ASSERT_TRUE(data && tree);
    DictKeyPair pair;
    DictKeyPairInit(&pair);
    DictKeyList *more = DictKeyListNew();
    SaveEntry(tree, data, CZY_CIDIAN, "jiu1 sheng1*\nchar 究生\ndf (made up)\nser JS01\n", &pair, more);
    DictKeyListFree(more);
    TreeClose(tree);
    fclose(data);
  }
  const char *pieces[] = {"研究生命", "研究生", "中国人民", "人民是", "中国了", "是中国人了", "三十", "\xEF\xA4\x80",
                          "\xF0\xA0\x80\x80人", "所", "的", "。", "\n", " ab ", "{中国人|Zhōngguó rén}",
                          "<a href='中国'>中国</a>", "\xFF", "{中国", "<中国"};
  std::mt19937 rng(7140);
  // 中 lies across two of the blocks the source is read in.
  std::string text = std::string(65535, 'a') + "中国。";
  while (text.size() < 150000) text += pieces[rng() % std::size(pieces)];
  for (int i = 0; i < 301; i++) text += "研";
  text += "\xE4\xB8";
  for (int autoMode : {0, 1}) {
    uint64_t byTree = 0, inMemory = 0;
    SegmentSetInMemoryBytes(UINT32_MAX);
    std::string expected = Segment(text, autoMode, &byTree);
    EXPECT_FALSE(SegmentLastRun()->inMemory);
    SegmentSetInMemoryBytes(0);
    std::string got = Segment(text, autoMode, &inMemory);
    EXPECT_TRUE(SegmentLastRun()->inMemory);
    EXPECT_EQ(SegmentLastRun()->headwords, 5u);
    EXPECT_EQ(inMemory, byTree);
    EXPECT_GT(byTree, 100u);
    EXPECT_TRUE(got == expected) << autoMode;  // (not printed: 150 kB)
    EXPECT_EQ(expected.substr(0, 1 + 65535 + 9), "|" + std::string(65535, 'a') + "中国。");
  }
}

TEST_F(SegmentTest, WordScores) {
  uint32_t s[8];
  auto score = [&](const char *text, int *star) {
    int n = static_cast<int>(Utf8ToUni32(s, text, 8));
    FILE *file = nullptr;
    TreeHandle *tree = nullptr;
    uint16_t value = SegmentLookupWord(s, 0, n - 1, &file, &tree, star);
    CiCloseCached(&tree);
    if (file) fclose(file);
    return value;
  };
  int star = 9;
  EXPECT_EQ(score("中国", &star), 12);
  EXPECT_EQ(star, 0);
  EXPECT_EQ(score("人民", &star), 40);
  EXPECT_EQ(star, 1);
  EXPECT_EQ(score("研究", &star), 65535);  // a word without a frequency
  EXPECT_EQ(score("三十", nullptr), 6);     // numerals
  EXPECT_EQ(score("我们", nullptr), 65535);
}

TEST_F(SegmentTest, SegmentHanziFromMakeTransformedCopyOpensTheCopyInANewWindow) {
  // Also with the headwords read into memory however short the text.
  for (uint32_t inMemoryBytes : {SEGMENT_IN_MEMORY_BYTES, 0u}) {
    for (const char *text : {static_cast<const char *>("研究生命。"), static_cast<const char *>(nullptr)}) {
      SegmentSetInMemoryBytes(inMemoryBytes);
      std::string source;
      if (text) {
        source = text;
      } else {
        // Longer than 249 bytes: the worker runs it behind a box.
        for (int i = 0; i < 20; i++) source += "研究生命。";
      }
      size_t messages = HeadlessMessages().size();
      TransformedCopy made = CopyThrough("Segment Hanzi", source, "Doc");
      ASSERT_NE(made.copy, nullptr);
      std::string out = WjContents(VVWenjian(made.copy));
      EXPECT_EQ(out.rfind("|" + kSegFixOpen + "研 | 究生命" + kSegFixOr, 0), 0u) << out;
      EXPECT_EQ(WjContents(VVWenjian(made.source)), source);  // the source is never changed
      ASSERT_EQ(HeadlessMessages().size(), messages + 1);
      EXPECT_EQ(HeadlessMessages().back().line1,
                text ? "1 ambiguities need fixing" : "20 ambiguities need fixing");
      EXPECT_STREQ(MtcCurrentLabel(), "Segment Hanzi");
      EXPECT_EQ(SegmentLastRun()->inMemory, inMemoryBytes == 0);
    }
  }
}

}  // namespace

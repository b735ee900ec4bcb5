// The readings Quick pinyin takes from the full data build (label "data";
// run after data.FullBuild): a character whose toneless reading only the
// word counts know (李, counted in 行李) is read with its own tone first,
// while one whose neutral reading the dictionary gives (的) keeps it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_keys.h"
#include "dict/ch_pinyin.h"
#include "shell/headless/headless.h"
#include "storage/ch_tree.h"
#include "textmodel/tests/wj_fixture.h"

namespace {

const std::string kLibrary = KV_FULL_LIBRARY_DIR;

class ReadingDataTest : public BlockStoreTest {
 protected:
  void SetUp() override {
    BlockStoreTest::SetUp();
    ASSERT_TRUE(std::filesystem::exists(kLibrary + "/K4DB/zidian.kivarotree")) << "run data.FullBuild first";
    CZYResetForTest();
    PathResetForTest();
    OptQuiet(OPT_SET);
    HeadlessSetTushuguan(kLibrary + "/");
    InitializePath("/nonexistent/app/");
    TreeInitialize();
    ConfirmDictionaryIsUsable();
  }
  void TearDown() override {
    TreeTerminate();
    CZYResetForTest();
    PathResetForTest();
    OptQuiet(OPT_CLEAR);
    BlockStoreTest::TearDown();
  }
  static std::string FirstReading(uint32_t c) {
    uint16_t codes[20];
    int n = ZiReadingsOfChar(c, codes, 20, 0);
    char text[PINYIN_SYLLABLE_BUF] = "";
    if (n <= 0 || PinyinSyllableToText(text, codes[0]) != KV_OK) return "<none>";
    return text;
  }
};

TEST_F(ReadingDataTest, ToneOfItsOwnBeforeAToneOnlyWordsCount) {
  EXPECT_EQ(FirstReading(0x674E), "l\xC7\x90");  // 李 lǐ
  EXPECT_EQ(FirstReading(0x7684), "de");         // 的 de
}

}  // namespace

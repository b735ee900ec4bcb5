// The readings Quick pinyin takes from the full data build (label "data";
// run after data.FullBuild): a character whose toneless reading only the
// word counts know (李, counted in 行李) is read with its own tone first,
// while one whose neutral reading the dictionary gives (的) keeps it; and
// the silent segmentation under a pinyin copy, which must not let a rare
// word (面的, a minibus) take the place of a common one (下面 | 的).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_keys.h"
#include "dict/ch_pinyin.h"
#include "documents/ch_pinyincopy.h"
#include "documents/tests/full_library_fixture.h"
#include "documents/tests/mtc_text.h"
#include "shell/headless/headless.h"
#include "storage/ch_tree.h"

namespace {

class ReadingDataTest : public FullLibraryTest {
 protected:
  void SetUp() override {
    FullLibraryTest::SetUp();
    if (HasFatalFailure()) return;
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

TEST_F(ReadingDataTest, PinyinCopiesReadTheCommonWordsOfTheirSentence) {
  struct Case {
    const char *source, *copy;
  } cases[] = {
      {"按下面的方式。", "Àn xiàmiàn de fāngshì."},
      {"按下面的方法做。", "Àn xiàmiàn de fāngfǎ zuò."},
  };
  PinyinCopySetMode(1);  // one reading a word, segmented silently
  for (const Case &c : cases)
    EXPECT_EQ(TextThroughJob(c.source, [](MtcJob *job) { MakePinyinCopyAsk(job, 0, 1); }), c.copy) << c.source;
  PinyinCopySetMode(0);
}

}  // namespace

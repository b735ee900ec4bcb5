// Support texts: radical forms, the zero-stroke list and the bopomofo table.
#include "dict/ch_datatext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

TEST(DataRadFormsText, UnifiedFormsWithSupplementsInRadicalOrder) {
  std::string source = "# CJKRadicals\n";
  for (int n = 1; n <= DATA_RADICAL_COUNT; n++) {
    char line[64];
    // The two code points advance together with n: radical 9 pairs 2F08 with 4E09, and that
    // unified form is what the checks below look for.
    snprintf(line, sizeof line, "%d; %04X; %04X\n", n, 0x2F00 + n - 1, 0x4E00 + n);
    source += line;
  }
  source += "9'; 2E85; 4EBB\n";   // 亻 joins radical 9
  source += "7'; 2E80; 2F06\n";   // a Kangxi-block form is not written
  std::string text, error;
  ASSERT_EQ(DataRadFormsText(source, &text, &error), KV_OK) << error;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), DATA_RADICAL_COUNT);
  EXPECT_EQ(text.substr(0, 6), "1: \xE4\xB8\x81");                    // 1: 丁 (U+4E01)
  EXPECT_NE(text.find("\n9: \xE4\xB8\x89\xE4\xBA\xBB\n"), std::string::npos);  // 9: 三亻
  EXPECT_NE(text.find("\n7: \xE4\xB8\x87\n"), std::string::npos);              // 7: 万 only

  // The cut keeps the newline that ends radical 99's line and resumes after the one that ends
  // radical 100's, so a single radical is lost and the error has to name it.
  size_t cut = source.find("\n100; ");
  std::string gap = source.substr(0, cut + 1) + source.substr(source.find('\n', cut + 1) + 1);
  EXPECT_EQ(DataRadFormsText(gap, &text, &error), KV_ERROR);
  EXPECT_NE(error.find("radical 100"), std::string::npos) << error;
}

TEST(DataBopomofoText, InvertedTableWithExtrasAndMissingSyllables) {
  // Toned and toneless spellings of one syllable must fold into one line, the leading neutral-tone
  // dot must go, and er2 listed twice must not give two lines.
  const char *json = R"({
    "ㄓㄨㄥ": ["zhong", "jung"], "ㄓㄨㄥˇ": ["zhong3", "jung3"],
    "ㄌㄩ": ["lv", "lyu"], "ㄌㄩㄝˋ": ["lve4", "lywe4"], "˙ㄏㄠ": ["hao5", "hau5"], "ㄦˊ": ["er2", "er2"]
  })";
  std::string text, error;
  int missing = 0;
  ASSERT_EQ(DataBopomofoText(json, "# extras\nbiang=ㄅㄧㄤ\n", 0, &text, &missing, &error), KV_OK) << error;
  EXPECT_EQ(text, "biang=ㄅㄧㄤ\ner=ㄦ\nhao=ㄏㄠ\nlv=ㄌㄩ\nlve=ㄌㄩㄝ\nzhong=ㄓㄨㄥ\n");
  // Six lines were written, so 419 syllables count as missing. With the flag at 0 that still
  // returns KV_OK, yet error lists them, so a filled error does not mean failure.
  EXPECT_EQ(missing, 425 - 6);
  EXPECT_NE(error.find("zhuang"), std::string::npos);
  EXPECT_EQ(DataBopomofoText(json, "", 1, &text, &missing, &error), KV_ERROR);  // the full build needs all
  EXPECT_EQ(DataBopomofoText(json, "bxq=ㄅ\n", 0, &text, &missing, &error), KV_ERROR);
  EXPECT_EQ(DataZeroStrokeText(), "〇\n");
}

}  // namespace

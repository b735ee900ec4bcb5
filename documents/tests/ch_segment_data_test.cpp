// SPDX-License-Identifier: GPL-3.0-or-later
// Segmentation on the full data build (label "data"; run after
// data.FullBuild) over real prose, Debian fortunes-zh's modern prose and its
// Tang and Song verse: the word boundaries agree with jieba's default cut
// (its dictionary with its model of unknown words) at least as far as they
// do now, and joining unknown words changes no reading of the pinyin copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_utf8.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_pinyin.h"
#include "documents/ch_pinyincopy.h"
#include "documents/ch_segment.h"
#include "documents/tests/fortunes_text.h"
#include "documents/tests/full_library_fixture.h"
#include "documents/tests/mtc_text.h"
#include "documents/tests/segment_agreement.h"
#include "shell/headless/headless.h"
#include "storage/ch_tree.h"

namespace {

class SegmentDataTest : public FullLibraryTest {
 protected:
  void SetUp() override {
    FullLibraryTest::SetUp();
    if (HasFatalFailure()) return;
    modern_ = FortunesProse("/usr/share/games/fortunes/chinese");
    verse_ = FortunesProse("/usr/share/games/fortunes/tang300") + FortunesProse("/usr/share/games/fortunes/song100");
    ASSERT_FALSE(modern_.empty() || verse_.empty()) << "fortunes-zh is missing";
  }
  void TearDown() override {
    SegmentSetJoinUnknownWords(true);
    FullLibraryTest::TearDown();
  }
  static std::string Segmented(const std::string &text) {
    return TextThroughJob(text, [](MtcJob *job) { SegmentHanziCommand(job, 1, 1); });
  }
  std::string modern_, verse_;
};

TEST_F(SegmentDataTest, WordBoundariesAgreeWithJiebasDefaultCut) {
  const std::string prose = modern_ + verse_;
  std::vector<std::string> jieba = JiebaWords(prose, true);
  ASSERT_FALSE(jieba.empty()) << "python3-jieba did not run";
  std::vector<long> ours = DivisionBoundaries(Segmented(prose)), theirs = WordBoundaries(jieba);
  long modernHanzi = HanziCount(modern_);
  ASSERT_GT(modernHanzi, 250000);
  // F1 of the boundaries between adjacent hanzi, per cent: the floors lie
  // just under what the segmenter reaches (92.9, 89.9, 92.6); the
  // dictionary division alone reaches 80.2, 72.7, 79.5.
  struct Part {
    const char *name;
    long from, to;
    double floor;
  } parts[] = {
      {"modern prose", 0, modernHanzi, 92.5},
      {"Tang and Song verse", modernHanzi, -1, 89.5},
      {"the whole", 0, -1, 92.0},
  };
  for (const Part &part : parts) {
    BoundaryAgreement a = CompareBoundaries(ours, theirs, part.from, part.to);
    EXPECT_GE(100 * a.F1(), part.floor) << part.name << ": " << a.ours << " ours, " << a.theirs << " jieba's, "
                                        << a.both << " both";
  }
}

// The pinyin copy reads the characters of a joined unknown word one by one
// as it read them standing alone: every syllable stays what it was (the
// tone of 过 aside, the verb when joined to the words after it).  After a
// word the cidian tags a noun (昨夜) 过 is the verb either way: 羽书昨夜过
// 渠犁, passing Quli, zuóyè guò qú lí.  Capitals aside: a joined word may be
// taken for a person's name, and written as one (曹霸将军 Cáo Bà).
TEST_F(SegmentDataTest, JoiningUnknownWordsKeepsThePinyinCopysReadings) {
  auto syllables = [](const std::string &copy) {
    std::string letters;
    for (const char *p = copy.c_str(); *p;) {
      int c = Utf8Next(&p);
      if (c == ' ') continue;
      int tone = 0;
      const int base = PinyinBaseLetter(c, &tone);
      if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
      else if (base >= 'A' && base <= 'Z') c = PinyinToneLetter(base - 'A' + 'a', tone);
      if (c == 0xF2 && letters.size() >= 2 && letters.compare(letters.size() - 2, 2, "gu") == 0) c = 'o';  // ò
      char bytes[UTF8_MAX_BYTES + 1] = {};
      Utf8EncodeZ(uint32_t(c), bytes);
      letters += bytes;
    }
    return letters;
  };
  PinyinCopySetMode(1);  // one reading a word, segmented silently
  const std::string prose = verse_ + modern_.substr(0, 300000);
  auto copy = [&] { return TextThroughJob(prose, [](MtcJob *job) { MakePinyinCopyAsk(job, 0, 1); }); };
  std::string joined = copy(), joinedVerse = Segmented(verse_);
  SegmentSetJoinUnknownWords(false);
  std::string single = copy(), singleVerse = Segmented(verse_);
  PinyinCopySetMode(0);
  ASSERT_NE(joinedVerse, singleVerse) << "the model of unknown words joined nothing";
  ASSERT_GT(single.size(), 100000u);
  EXPECT_TRUE(syllables(joined) == syllables(single));  // (not printed: 400 kB)
  EXPECT_NE(joined.find("Yǔ shū zuóyè guò qú lí"), std::string::npos);
  EXPECT_NE(single.find("Yǔ shū zuóyè guò qú lí"), std::string::npos);
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The pinyin copy keeps what it reads of the dictionaries for its job (a
// word's entries, an entry's text and reading, whether a run begins with a
// word, a character's readings and forms) and asks its rules once where
// their answer cannot change: over real prose and verse (Debian
// fortunes-zh) on the full data build (label "data"; run after
// data.FullBuild), every mode's copy is the same byte for byte as the one
// made asking every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "documents/ch_pinyincopy.h"
#include "documents/ch_segment.h"
#include "documents/tests/fortunes_text.h"
#include "documents/tests/full_library_fixture.h"
#include "documents/tests/mtc_text.h"

namespace {

class KeptReadsDataTest : public FullLibraryTest {
 protected:
  void TearDown() override {
    PinyinCopyKeepReads(true);
    PinyinCopySetMode(0);
    FullLibraryTest::TearDown();
  }
};

// Where two copies part, a few lines of each (not megabytes of both).
std::string WhereTheyPart(const std::string &kept, const std::string &asked) {
  const size_t at = static_cast<size_t>(std::mismatch(kept.begin(), kept.end(), asked.begin(), asked.end()).first - kept.begin());
  const size_t from = at < 200 ? 0 : at - 200;
  return "at byte " + std::to_string(at) + "\nkept:  " + kept.substr(from, 400) + "\nasked: " + asked.substr(from, 400);
}

TEST_F(KeptReadsDataTest, EveryModeCopiesAsWhenAskingEveryTime) {
  // The first 60,000 bytes of the modern prose (whole lines) and the poems.
  std::string modern = FortunesProse("/usr/share/games/fortunes/chinese");
  const std::string verse =
      FortunesProse("/usr/share/games/fortunes/tang300") + FortunesProse("/usr/share/games/fortunes/song100");
  ASSERT_FALSE(modern.empty() || verse.empty()) << "fortunes-zh is missing";
  modern.resize(modern.rfind('\n', 60000) + 1);
  for (const std::string *text : {static_cast<const std::string *>(&modern), &verse}) {
    const std::string cut = TextThroughJob(*text, [](MtcJob *job) { SegmentHanziCommand(job, 1, 0); });
    // Modes: every reading with markers, one reading a word, adding pinyin;
    // as stacks and as plain pinyin.
    for (int mode : {0, 1, 2})
      for (int stacks : {0, 1}) {
        PinyinCopySetMode(mode);
        auto copy = [&](bool keep) {
          PinyinCopyKeepReads(keep);
          return TextThroughJob(cut, [stacks](MtcJob *job) { MakePinyinCopyCommand(job, stacks, !stacks); });
        };
        const std::string kept = copy(true), asked = copy(false);
        EXPECT_FALSE(kept.empty());
        EXPECT_TRUE(kept == asked) << (text == &modern ? "prose" : "verse") << ", mode " << mode << ", stacks "
                                   << stacks << ": " << WhereTheyPart(kept, asked);
      }
  }
}

}  // namespace

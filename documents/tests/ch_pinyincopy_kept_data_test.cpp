// SPDX-License-Identifier: GPL-3.0-or-later
// The pinyin copy keeps what it reads of the dictionaries for its job (a
// word's entries, an entry's text and reading, whether a run begins with a
// word, a character's readings and forms), reads the text for the
// polyphone model in one piece and asks its rules once where their answer
// cannot change: over real prose and verse (Debian fortunes-zh), and over
// a text with broken UTF-8, on the full data build (label "data"; run after
// data.FullBuild), every mode's copy is the same byte for byte as the one
// made reading and asking every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include "documents/ch_pinyincopy.h"
#include "documents/ch_segment.h"
#include "documents/tests/fortunes_text.h"
#include "documents/tests/full_library_fixture.h"
#include "documents/tests/mtc_text.h"
#include "shell/headless/headless.h"
#include "windows/ch_dialog.h"

namespace {

class KeptReadsDataTest : public FullLibraryTest {
 protected:
  void TearDown() override {
    PinyinCopyKeepReads(true);
    PinyinCopySetStretches(0);
    PinyinCopyFailStretchForTest(-1);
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

// Each mode's copy of a segmented text, kept and asked.
void ExpectCopiesAlike(const std::string &cut, const std::string &name) {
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
      EXPECT_FALSE(kept.empty()) << name;
      EXPECT_TRUE(kept == asked) << name << ", mode " << mode << ", stacks " << stacks << ": "
                                 << WhereTheyPart(kept, asked);
    }
}

TEST_F(KeptReadsDataTest, EveryModeCopiesAsWhenAskingEveryTime) {
  // The first 60,000 bytes of the modern prose (whole lines) and the poems.
  std::string modern = FortunesProse("/usr/share/games/fortunes/chinese");
  const std::string verse =
      FortunesProse("/usr/share/games/fortunes/tang300") + FortunesProse("/usr/share/games/fortunes/song100");
  ASSERT_FALSE(modern.empty() || verse.empty()) << "fortunes-zh is missing";
  modern.resize(modern.rfind('\n', 60000) + 1);
  for (const std::string *text : {static_cast<const std::string *>(&modern), &verse})
    ExpectCopiesAlike(TextThroughJob(*text, [](MtcJob *job) { SegmentHanziCommand(job, 1, 0); }),
                      text == &modern ? "prose" : "verse");
}

// A long copy cut into stretches, each copied on a thread of its own by a
// copier that reads some of the text before it, is the one copier's copy
// byte for byte in every mode, over the prose (300 KB) and the poems: a
// stretch out of place, a cut that loses or doubles text, a copier that
// comes to another state at its stretch's start unseen, or state shared
// between the threads shows.  Cut finely (64 stretches), copiers come to
// other states and their stretches are copied again; no stretch's thread
// fails (which would leave the copy to one copier).
TEST_F(KeptReadsDataTest, StretchesCopyAsOneCopier) {
  std::string modern = FortunesProse("/usr/share/games/fortunes/chinese");
  const std::string verse =
      FortunesProse("/usr/share/games/fortunes/tang300") + FortunesProse("/usr/share/games/fortunes/song100");
  ASSERT_FALSE(modern.empty() || verse.empty()) << "fortunes-zh is missing";
  modern.resize(modern.rfind('\n', 300000) + 1);
  int copiedAgain = 0;
  for (const std::string *text : {static_cast<const std::string *>(&modern), &verse}) {
    const std::string name = text == &modern ? "prose" : "verse";
    const std::string cut = TextThroughJob(*text, [](MtcJob *job) { SegmentHanziCommand(job, 1, 0); });
    for (int mode : {0, 1, 2})
      for (int stacks : {0, 1}) {
        PinyinCopySetMode(mode);
        auto copy = [&](int stretches) {
          PinyinCopySetStretches(stretches);
          return TextThroughJob(cut, [stacks](MtcJob *job) { MakePinyinCopyCommand(job, stacks, !stacks); });
        };
        const std::string one = copy(1);
        for (int stretches : {8, 64}) {
          const std::string shared = copy(stretches);
          EXPECT_GT(PinyinCopyLastStretches().stretches, stretches / 2) << name;
          EXPECT_FALSE(PinyinCopyLastStretches().copiedWhole) << name << ", mode " << mode << ", " << stretches;
          copiedAgain += PinyinCopyLastStretches().copiedAgain;
          EXPECT_TRUE(shared == one) << name << ", mode " << mode << ", stacks " << stacks << ", " << stretches
                                     << " stretches: " << WhereTheyPart(shared, one);
        }
      }
  }
  EXPECT_GT(copiedAgain, 0);
}

// A stretch's thread that meets an error (its report held back) leaves the
// job to one copier: the copy is the one copier's, the stretches already
// written taken back, and nothing is reported that the one copier did not
// meet.  A copy stopped behind its box ends in the mark after the
// stretches written whole, which begin the one copier's copy.
TEST_F(KeptReadsDataTest, AFailedStretchLeavesTheCopyToOneCopierAndAStopEndsAfterWholeStretches) {
  std::string modern = FortunesProse("/usr/share/games/fortunes/chinese");
  ASSERT_FALSE(modern.empty()) << "fortunes-zh is missing";
  modern.resize(modern.rfind('\n', 300000) + 1);
  const std::string cut = TextThroughJob(modern, [](MtcJob *job) { SegmentHanziCommand(job, 1, 0); });
  auto copy = [&cut](int stretches) {
    PinyinCopySetStretches(stretches);
    return TextThroughJob(cut, [](MtcJob *job) { MakePinyinCopyCommand(job, 0, 1); });
  };
  const std::string one = copy(1);
  for (int failing : {0, 3, 7}) {
    PinyinCopyFailStretchForTest(failing);
    EXPECT_TRUE(copy(8) == one) << "stretch " << failing << " failing: " << WhereTheyPart(copy(8), one);
    EXPECT_TRUE(PinyinCopyLastStretches().copiedWhole) << failing;
  }
  PinyinCopyFailStretchForTest(-1);
  EXPECT_TRUE(ShowReports().empty());

  // (A longer text for the stop, so that it comes while the copy runs.)
  std::string longer = FortunesProse("/usr/share/games/fortunes/chinese");
  longer.resize(longer.rfind('\n', 1000000) + 1);
  const std::string longerCut = TextThroughJob(longer, [](MtcJob *job) { SegmentHanziCommand(job, 1, 0); });
  PinyinCopySetStretches(1);
  const std::string whole = TextThroughJob(longerCut, [](MtcJob *job) { MakePinyinCopyCommand(job, 0, 1); });
  PinyinCopySetStretches(8);
  // (Escape at the main thread's first turn 0.15 s after the start: the
  // first stretches are written by then on most machines, not the last.)
  static std::chrono::steady_clock::time_point start;
  start = std::chrono::steady_clock::now();
  static std::function<void()> escapeLater = [] {
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(150)) HeadlessPostEvent(escapeLater);
    else DialogCancel();
  };
  HeadlessPostEvent(escapeLater);
  const std::string stopped = TextThroughJob(longerCut, [](MtcJob *job) {
    job->threaded = 1;
    MakePinyinCopyCommand(job, 0, 1);
  });
  const std::string mark = "--Interrupted!\n";
  if (stopped.size() >= mark.size() && stopped.compare(stopped.size() - mark.size(), mark.size(), mark) == 0) {
    const std::string before = stopped.substr(0, stopped.size() - mark.size());
    EXPECT_LT(before.size(), whole.size());
    EXPECT_EQ(whole.compare(0, before.size(), before), 0) << WhereTheyPart(before, whole);
  } else {
    EXPECT_TRUE(stopped == whole) << "stopped after its end: " << WhereTheyPart(stopped, whole);
  }
}

// A stray continuation byte and a byte that leads nothing (each read as a
// character of its own), a lead byte with too few after it, and a
// character cut by the text's end, inside sentences of polyphones the model
// is asked about (whose answers hang on the characters after them): read
// alike, the copy and the model's sentence stopping where a character
// cannot be decoded.
TEST_F(KeptReadsDataTest, BrokenUtf8IsReadAsWhenReadingEveryTime) {
  const std::string before = "\xE4\xBB\x96\xE5\xBE\x88\xE9\x87\x8D",  // 他很重
      after = "\xE6\x96\xB0\xE5\x81\x9A\xE4\xBA\x86\xE4\xB8\x80\xE9\x81\x8D\xE3\x80\x82",  // 新做了一遍。
      whole = "\xE6\x88\x91\xE8\xBF\x98\xE4\xBA\x86\xE4\xB9\xA6\xE3\x80\x82\n";  // 我还了书。
  for (const std::string &broken : {std::string("\x80"), std::string("\xE4\xB8"), std::string("\xF8\x88\x80\x80\x80")})
    ExpectCopiesAlike(whole + before + broken + after, "a text broken by \"" + broken + "\"");
  ExpectCopiesAlike(whole + before + "\xE6\x96", "a text ending in a cut character");
}

}  // namespace

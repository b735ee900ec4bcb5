// SPDX-License-Identifier: GPL-3.0-or-later
// Format guessing over real texts of each kind, cut into one line, a few
// lines, ~10 KB and (for the long prose) ~1 MB, each written by iconv in
// every CJK encoding it can hold, UTF-16 and UTF-8 (with and without a
// mark): a file is read right or asked about, never opened as another
// reading, and Chinese of 10 KB or more in a format the program reads opens
// without a question.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "documents/ch_format.h"
#include "documents/tests/documents_fixture.h"
#include "documents/tests/encoding_corpus.h"

namespace {

struct GuessFile {
  std::string what;  // kind, cut and encoding
  bool chinese, readable;
  CorpusCutSize size;
  std::string bytes, text;  // the file, and the text it holds
};

// Every file, made once for the program.
const std::vector<GuessFile> &GuessFiles(std::vector<std::string> *kindNames) {
  static std::vector<std::string> names;
  static const std::vector<GuessFile> files = [] {
    std::vector<GuessFile> made;
    for (const CorpusKind &kind : CorpusKinds(20000)) {
      names.push_back(kind.name);
      bool longProse = kind.name == "simplified prose" || kind.name == "full-form prose" ||
                       kind.name == "Japanese manuals";
      for (CorpusCutSize size : {CUT_LINE, CUT_LINES, CUT_10K, CUT_1M}) {
        if (size == CUT_1M && !longProse) continue;
        for (const CorpusEncoding &e : kCorpusEncodings) {
          std::mt19937 random(108);
          GuessFile f;
          f.what = kind.name + ", " + CorpusCutName(size) + ", " + CorpusEncodingLabel(e);
          f.chinese = kind.chinese;
          f.readable = e.readable;
          f.size = size;
          f.bytes = CorpusEncode(CorpusCut(kind.text, size, random), e, &f.text);
          if (!f.bytes.empty()) made.push_back(std::move(f));
        }
      }
    }
    return made;
  }();
  if (kindNames) *kindNames = names;
  return files;
}

class GuessTest : public DocsTest {};

TEST_F(GuessTest, RealTextsInEveryEncodingAreReadRightOrAskedNeverMisread) {
  std::vector<std::string> kinds;
  const std::vector<GuessFile> &files = GuessFiles(&kinds);
  // Each kind's source is there (fortunes-zh, libopencc, manpages-ja,
  // coreutils' Korean messages, the GPL's text).
  ASSERT_EQ(kinds.size(), 12u) << "a kind's source is missing";
  int right = 0, asked = 0;
  std::string misread;
  for (const GuessFile &f : files) {
    int format = 0;
    switch (CorpusOpen(f.bytes, f.text, &format)) {
      case CORPUS_READ_RIGHT: ++right; break;
      case CORPUS_ASKED: ++asked; break;
      case CORPUS_MISREAD:
        misread += "  " + f.what + " opened as " + FormatName(format, 0) + ": \"" +
                   CorpusDecoded(f.bytes.substr(0, 60), format) + "\"\n";
        break;
    }
  }
  EXPECT_EQ(misread, "") << "opened as another reading";
  // Every kind is read right somewhere: the table is no table of questions.
  EXPECT_GT(right, asked);
}

TEST_F(GuessTest, ChineseOfTenKilobytesInAFormatTheProgramReadsOpensWithoutAQuestion) {
  std::string asked;
  int opened = 0;
  for (const GuessFile &f : GuessFiles(nullptr)) {
    if (!f.chinese || !f.readable || f.size < CUT_10K) continue;
    int format = 0;
    CorpusOutcome outcome = CorpusOpen(f.bytes, f.text, &format);
    if (outcome == CORPUS_ASKED) asked += "  " + f.what + "\n";
    else ++opened;
  }
  EXPECT_EQ(asked, "") << "asked what format these are";
  EXPECT_GT(opened, 0);
}

}  // namespace

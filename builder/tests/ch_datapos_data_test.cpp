// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of speech of the full data build (label "data"; run after
// data.FullBuild) against a sample of them reviewed by hand
// (data/dict/part-of-speech-review.tsv): every reviewed label still stands
// on its entry, and at least 98 % of them are right.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "builder/ch_datasrc.h"
#include "dict/ch_ciword.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "documents/tests/full_library_fixture.h"
#include "textmodel/ch_w.h"

namespace {

const std::string kReview = std::string(KV_SOURCE_DIR) + "/data/dict/part-of-speech-review.tsv";
constexpr double kRightMin = 0.98;
constexpr size_t kSampleMin = 300;

struct ReviewLine {
  std::string headword, reading, label, verdict;
  int line = 0;
};

std::vector<std::string> Fields(const std::string &line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    out.push_back(line.substr(start, tab - start));
  out.push_back(line.substr(start));
  return out;
}

// The first line's reading without homograph digits and star, and the
// entry's first part-of-speech band other than the bound-form one its
// source's own "(bound form)" senses give.
void ReadingAndLabel(const std::string &text, std::string *reading, std::string *label) {
  size_t end = text.find('\n');
  *reading = text.substr(0, end);
  reading->erase(0, reading->find_first_not_of("0123456789"));
  if (!reading->empty() && reading->back() == '*') reading->pop_back();
  label->clear();
  for (size_t at = end; at != std::string::npos && at < text.size(); at = text.find('\n', at + 1)) {
    if (text.compare(at + 1, 5, "ps   ") != 0) continue;
    std::string value = text.substr(at + 6, text.find('\n', at + 1) - at - 6);
    if (value == "b.f.") continue;
    *label = value;
    return;
  }
}

class PartOfSpeechReview : public FullLibraryTest {};

TEST_F(PartOfSpeechReview, ASampleReviewedByHandIsRightAtLeast98PerCent) {
  std::ifstream in(kReview);
  ASSERT_TRUE(in) << kReview;
  std::vector<ReviewLine> review;
  std::string text;
  for (int number = 1; std::getline(in, text); number++) {
    if (text.empty() || text[0] == '#') continue;
    std::vector<std::string> f = Fields(text);
    ASSERT_GE(f.size(), 4u) << kReview << ":" << number;
    ASSERT_TRUE(f[3] == "right" || f[3] == "wrong") << kReview << ":" << number << ": verdict " << f[3];
    review.push_back({f[0], f[1], f[2], f[3], number});
  }
  ASSERT_GE(review.size(), kSampleMin);
  FILE *data = CZYOpenDatabase(CZY_CIDIAN, "rb");
  ASSERT_NE(data, nullptr);
  TreeHandle *tree = nullptr;
  size_t right = 0;
  for (const ReviewLine &r : review) {
    std::vector<uint32_t> cps = DataCodePoints(r.headword);
    long positions[40];
    int count = CiLookUpWordCached(&tree, cps.data(), int(cps.size()), positions, 40);
    std::string found = "<no entry>";
    for (int k = 0; k < count; k++) {
      Wenjian *entry = WjNew();
      ASSERT_NE(entry, nullptr);
      std::string reading, label;
      if (DictAppendFlatDbRec(entry, data, positions[k], nullptr) == KV_OK)
        ReadingAndLabel(WjWholeText(entry), &reading, &label);
      WjFree(entry);
      if (reading != r.reading) continue;
      found = label.empty() ? "<none>" : label;
      break;
    }
    // A label that changed since it was reviewed is reviewed again.
    EXPECT_EQ(found, r.label) << kReview << ":" << r.line << ": " << r.headword << " " << r.reading;
    if (found == r.label && r.verdict == "right") right++;
  }
  CiCloseCached(&tree);
  fclose(data);
  double share = double(right) / double(review.size());
  printf("parts of speech reviewed: %zu, right %zu (%.1f %%)\n", review.size(), right, 100 * share);
  EXPECT_GE(share, kRightMin);
}

}  // namespace

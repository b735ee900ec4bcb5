// SPDX-License-Identifier: GPL-3.0-or-later
// The pinyin copy's readings over real prose against an independent reading
// of the same text: npm pinyin-pro (MIT, pinned; scripts/fetch-bench-peers.sh
// unpacks it into build/bench-peers, or KV_PINYIN_REFERENCE names it) run by
// node in a child process, its default reading without tone sandhi (the copy
// applies none).  The text is the form benchmark's (Debian fortunes-zh: its
// modern prose, then the Tang and Song poems), then Debian's Chinese manual
// pages (manpages-zh, unreviewed: each difference counts).  Printed: the agreement per
// hanzi for the prose and the poems, the verdicts of the reviewed list
// (data/dict/pinyin-reference-review.tsv), and the differences grouped by
// character and by word.  KV_PINYIN_DIFFERENCES=FILE writes every kind of
// difference with its count and places, for review.
//
//   pinyinref_bench LIBRARY     (or KV_BENCH_LIBRARY=LIBRARY)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_library.h"
#include "bench/bench_texts.h"
#include "core/ch_path.h"
#include "core/ch_utf8.h"
#include "dict/ch_dictfile.h"
#include "documents/tests/fortunes_text.h"
#include "documents/tests/pinyin_agreement.h"
#include "shell/headless/headless.h"
#include "storage/ch_tree.h"
#include "textmodel/ch_b.h"

namespace {

// The steady clock never goes back, so a change of the system time during a run cannot distort or
// negate a duration.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

template <class Map>
void PrintTop(const char *title, const Map &counts, size_t shown) {
  // Counts are stored negated so that a plain ascending sort puts the largest first and equal
  // counts in the order of their text. With a=2 and b=5 the pairs are (-5, b) and (-2, a), printed
  // as 5 b, then 2 a. The heading's totals cover every kind, also those past the shown limit.
  std::vector<std::pair<long, std::string>> sorted;
  long total = 0;
  for (const auto &[what, n] : counts) sorted.push_back({-n, what}), total += n;
  std::sort(sorted.begin(), sorted.end());
  printf("%s (%zu kinds, %ld places):\n", title, sorted.size(), total);
  for (size_t i = 0; i < sorted.size() && i < shown; i++) printf("  %5ld  %s\n", -sorted[i].first, sorted[i].second.c_str());
}


}  // namespace

int main(int argc, char **argv) {
  // The argument wins over the environment variable. A missing prerequisite up to the library's
  // start ends with status 0, so a machine without the data does not count as a failure; from the
  // start on, a failure returns 1.
  const char *library = argc > 1 ? argv[1] : getenv("KV_BENCH_LIBRARY");
  if (!library || !*library || !std::filesystem::exists(std::filesystem::path(library) / "K4DB" / "cidian.kivarotree")) {
    printf("pinyinref_bench: no full data library given (pinyinref_bench LIBRARY, or KV_BENCH_LIBRARY); nothing measured\n");
    return 0;
  }
  std::string modern = FortunesProse("/usr/share/games/fortunes/chinese");
  std::string poems = FortunesProse("/usr/share/games/fortunes/tang300") + FortunesProse("/usr/share/games/fortunes/song100");
  // The poems are empty only when both collections yield nothing; one of them alone is enough to
  // go on.
  if (modern.empty() || poems.empty()) {
    printf("pinyinref_bench: no fortunes-zh texts (Debian fortunes-zh); nothing measured\n");
    return 0;
  }
  if (!std::filesystem::exists(PinyinReferencePackage() + "/package.json")) {
    printf("pinyinref_bench: no pinyin-pro at %s (scripts/fetch-bench-peers.sh); nothing measured\n",
           PinyinReferencePackage().c_str());
    return 0;
  }
  if (!BenchStartLibrary(library)) return 1;

  // An empty result is not refused here: manualFrom then equals the source's size, the third part
  // has no hanzi, and its rate below prints as 0.00.
  const std::string manual = ManualPagesText();  // not reviewed: every difference counts
  const std::string text = modern + poems + manual;
  std::vector<uint32_t> source = PinyinAgreementCodePoints(text);
  // Part borders are indexes into source, so they are counted in its code points and not in bytes,
  // and they hold only while the texts are joined in this order. With 100 code points of prose and
  // 40 of poems, poemsFrom is 100 and manualFrom 140.
  const size_t poemsFrom = PinyinAgreementCodePoints(modern).size();
  const size_t manualFrom = PinyinAgreementCodePoints(modern + poems).size();
  auto start = std::chrono::steady_clock::now();
  std::string copy = PinyinCopyStacks(text);
  double ourSeconds = Seconds(start);
  start = std::chrono::steady_clock::now();
  std::vector<std::string> theirs = PinyinReferenceReadings(text);
  double theirSeconds = Seconds(start);
  // Readings are paired with characters by index alone, so one missing or extra reading would
  // shift all that follow it; a differing count therefore ends the run.
  if (theirs.size() != source.size()) {
    printf("pinyinref_bench: the reference gave %zu readings for %zu characters\n", theirs.size(), source.size());
    return 1;
  }
  OurReadings ours;
  if (!PinyinCopyReadings(source, copy, &ours)) {
    printf("pinyinref_bench: the copy's hanzi are not the source's\n");
    return 1;
  }
  printf("pinyin copy (best guess, stacks) %.2f s; pinyin-pro in node %.2f s (process and all)\n", ourSeconds, theirSeconds);
  // Each range stops before its end, which is where the next part begins. The first three stand in
  // the order of the verdicts array below, which is indexed alongside them; the whole comes last
  // so that the loop over verdicts can leave it out.
  struct Part {
    const char *name;
    size_t from, to;
  } parts[] = {{"modern prose", 0, poemsFrom},
               {"Tang and Song poems", poemsFrom, manualFrom},
               {"manual pages (zh_CN)", manualFrom, source.size()},
               {"the whole", 0, source.size()}};
  for (const Part &part : parts) {
    ReadingAgreement a = CompareReadings(source, ours, theirs, part.from, part.to);
    printf("%s: %ld hanzi, %ld read by both, %ld the same: %.3f %%\n", part.name, a.hanzi, a.compared, a.same,
           100 * a.Share());
  }

  std::vector<ReadingDifference> differences = ReadingDifferences(source, ours, theirs);
  PinyinReview review;
  // Without the review list the run goes on, and every difference counts as unreviewed.
  bool reviewed = review.Load(std::string(KV_SOURCE_DIR) + "/data/dict/pinyin-reference-review.tsv");
  std::map<std::string, long> verdicts[3], byChar, byWord;
  std::map<std::string, std::vector<size_t>> kinds;
  for (const ReadingDifference &d : differences) {
    PinyinReviewLine *r = reviewed ? review.Find(source, d) : nullptr;
    // The later border is tested first, because a place in the manual pages is also past
    // poemsFrom. With borders 100 and 140, place 150 goes to 2, place 120 to 1 and place 50 to 0.
    verdicts[d.at >= manualFrom ? 2 : d.at >= poemsFrom ? 1 : 0][r ? r->verdict : "unreviewed"]++;
    byChar[d.hanzi + " " + d.ours + " (reference " + d.reference + ")"]++;
    byWord[d.word + " " + d.hanzi + " " + d.ours + " (reference " + d.reference + ")"]++;
    // The tabs make the key ready-made columns of the differences file, where the reference's
    // reading comes before ours. The verdict stays empty for an unreviewed kind.
    kinds[d.word + "\t" + d.hanzi + "\t" + d.reference + "\t" + d.ours + "\t" + (r ? r->verdict : "")].push_back(d.at);
  }
  for (int poem = 0; poem < 3; poem++) {
    const Part &part = parts[poem];
    ReadingAgreement a = CompareReadings(source, ours, theirs, part.from, part.to);
    // An unreviewed difference counts against the copy until someone judges it: 3 reference-right
    // and 2 unreviewed in 10,000 hanzi give 0.50 per 1,000. A verdict that never occurred reads as
    // 0, since the map's brackets insert it.
    long wrong = verdicts[poem]["reference-right"] + verdicts[poem]["unreviewed"];
    printf("%s, reviewed: %ld ours-right, %ld both-acceptable, %ld reference-right, %ld unreviewed: %.2f ours wrong "
           "(reference-right or unreviewed) per 1,000 hanzi\n",
           part.name, verdicts[poem]["ours-right"], verdicts[poem]["both-acceptable"], verdicts[poem]["reference-right"],
           verdicts[poem]["unreviewed"], a.hanzi ? 1000.0 * double(wrong) / double(a.hanzi) : 0.0);
  }
  PrintTop("differences by character, ours (reference)", byChar, 60);
  PrintTop("differences by word", byWord, 80);
  if (const char *path = getenv("KV_PINYIN_DIFFERENCES")) {
    // Same negated sort as in PrintTop, so the commonest kinds head the file.
    std::vector<std::pair<long, std::string>> sorted;
    for (const auto &[key, places] : kinds) sorted.push_back({-long(places.size()), key});
    std::sort(sorted.begin(), sorted.end());
    std::ofstream out(path, std::ios::binary);
    for (const auto &[n, key] : sorted) {
      out << -n << "\t" << key;
      const std::vector<size_t> &places = kinds[key];
      // At most four places are quoted for a kind; the count at the head of the row still covers
      // them all.
      for (size_t k = 0; k < places.size() && k < 4; k++)
        out << "\t" << (places[k] >= poemsFrom ? "[poem] " : "") << PinyinAgreementAround(source, places[k], 8);
      out << "\n";
    }
  }
  if (const char *path = getenv("KV_PINYIN_PLACES")) {  // every hanzi: character, word, ours, the reference's
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < source.size(); i++)
      if (UniIsHanzi(source[i]))
        out << PinyinAgreementUtf8(&source[i], 1) << "\t" << ours.word[i] << "\t" << ours.reading[i] << "\t" << theirs[i]
            << "\t" << (i >= poemsFrom) << "\n";
  }
  TreeTerminate();
  BlwckTerminate();
  return 0;
}

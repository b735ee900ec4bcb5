// SPDX-License-Identifier: GPL-3.0-or-later
// The pinyin copy on the full library: the prose of the simple/full form
// benchmark (Debian fortunes-zh: its chinese, tang300 and song100 files, the
// colour codes and "%" lines removed; GPL-3, never committed), segmented
// silently and copied in the normal mode (every reading, doubtful words
// marked).  Printed: the time, the hanzi of the prose, the "Fix:" markers
// written and their rate per 1,000 hanzi, the commonest markers, and the
// numbered syllables ("bia1") that reached the copy; then the markers of
// the modern prose, the poems and Debian's Chinese manual pages apart.
//
//   pinyincopy_bench LIBRARY [BYTES]     (or KV_BENCH_LIBRARY=LIBRARY)
//
// Timed alone: the normal and the single-reading copy of 2 MB of the prose
// and of the Tang and Song poems (tang300 and song100, about 100 KB), each
// segmented beforehand, the clock's and the processor's time of each copy
// printed, and the copies written to OUTDIR (prose-normal.txt ...) where
// one is given, to be compared with another build's:
//
//   pinyincopy_bench LIBRARY --time [OUTDIR [BYTES]]   (BYTES: less prose, for a profiler)
//
// (KV_PINYINCOPY_NORMAL_ONLY=1: the normal copies alone, for a profiler.)
//
// Needs fortunes-zh (Debian).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "bench/bench_library.h"
#include "bench/bench_texts.h"
#include "core/ch_path.h"
#include "core/ch_utf8.h"
#include "dict/ch_dictfile.h"
#include "documents/ch_pinyincopy.h"
#include "documents/ch_segment.h"
#include "documents/ch_xform.h"
#include "documents/tests/mtc_text.h"
#include "shell/headless/headless.h"
#include "storage/ch_tree.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_w.h"

namespace {

constexpr const char *kMarkerOpen = "\xE3\x80\x90\xE2\x97\x8E" "Fix:";  // 【◎Fix:
constexpr const char *kMarkerClose = "\xE3\x80\x91";                    // 】

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The fortunes without ANSI colour codes and without their "%" lines.
std::string Prose(size_t wanted) { return BenchFortunesProse(wanted); }

long Hanzi(const std::string &text) {
  long n = 0;
  const char *p = text.c_str();
  while (*p) {
    int c = Utf8Next(&p);
    if (c > 0 && UniIsHanzi(uint32_t(c))) n++;
  }
  return n;
}

// Lower-case letters directly followed by a tone digit 1-5 and no further
// letter or digit, standing after no letter or digit ("bia1"): counted by
// token.
std::map<std::string, long> NumberedSyllables(const std::string &text) {
  std::map<std::string, long> found;
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  auto letter = [&](char c) { return lower(c) || (c >= 'A' && c <= 'Z'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (size_t i = 0; i < text.size(); i++) {
    if (!letter(text[i])) continue;
    size_t j = i;
    while (j < text.size() && letter(text[j])) j++;
    bool after = i == 0 || !(letter(text[i - 1]) || digit(text[i - 1]));
    bool allLower = std::all_of(text.begin() + long(i), text.begin() + long(j), lower);
    if (after && allLower && j < text.size() && text[j] >= '1' && text[j] <= '5' &&
        (j + 1 >= text.size() || !(letter(text[j + 1]) || digit(text[j + 1]))))
      found[text.substr(i, j + 1 - i)]++;
    i = j;
  }
  return found;
}

// The processor's time of the whole process, or of the calling thread
// alone (the copy's own: the job runs on it, the model's cores apart).
double ProcessorSeconds(int who = RUSAGE_SELF) {
  rusage r{};
  getrusage(who, &r);
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Each text in each mode copied once, timed; the copies written to `folder`
// when it is not empty.
int TimeCopies(const std::string &folder, size_t bytes) {
  const std::string poems =
      FortunesProse("/usr/share/games/fortunes/tang300") + FortunesProse("/usr/share/games/fortunes/song100");
  // (Fewer bytes asked: the prose cut at the end of a line before them.)
  std::string prose = BenchFortunesProse(bytes ? bytes : 2000000);
  if (bytes && prose.size() > bytes) prose.resize(prose.rfind('\n', bytes) + 1);
  const struct Text {
    const char *name;
    std::string text;
  } texts[] = {{"prose", prose}, {"poems", poems}};
  double load[1] = {0};
  getloadavg(load, 1);
  for (const Text &t : texts) {
    std::string cut = TextThroughJob(t.text, [](MtcJob *job) { SegmentHanziCommand(job, 1, 0); });
    const int modes = getenv("KV_PINYINCOPY_NORMAL_ONLY") ? 1 : 2;
    if (const char *stretches = getenv("KV_PINYINCOPY_STRETCHES")) PinyinCopySetStretches(atoi(stretches));
    for (int single = 0; single < modes; single++) {
      PinyinCopySetMode(single);
      const double cpu = ProcessorSeconds(), own = ProcessorSeconds(RUSAGE_THREAD);
      auto start = std::chrono::steady_clock::now();
      std::string copy = TextThroughJob(cut, [single](MtcJob *job) { MakePinyinCopyCommand(job, single, 0); });
      const double wall = Seconds(start);
      printf("%s, %s copy: %.3f s (processor %.3f s, the copy's thread %.3f s), %.2f MB in, %zu bytes out\n", t.name,
             single ? "single-reading" : "normal", wall, ProcessorSeconds() - cpu, ProcessorSeconds(RUSAGE_THREAD) - own,
             double(t.text.size()) / 1e6, copy.size());
      if (PinyinCopyLastStretches().stretches > 1)
        printf("  in %d stretches, %d copied again; the longest %.3f s, reading before the stretches %.3f s%s\n",
               PinyinCopyLastStretches().stretches, PinyinCopyLastStretches().copiedAgain,
               PinyinCopyLastStretches().longestSeconds, PinyinCopyLastStretches().warmUpSeconds,
               PinyinCopyLastStretches().copiedWhole ? "; a stretch failed: copied whole by one copier" : "");
      if (!folder.empty()) {
        std::ofstream out(folder + "/" + t.name + (single ? "-single.txt" : "-normal.txt"), std::ios::binary);
        out << copy;
      }
    }
    PinyinCopySetMode(0);
  }
  printf("load %.1f\n", load[0]);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const char *library = argc > 1 ? argv[1] : getenv("KV_BENCH_LIBRARY");
  const bool timeOnly = argc > 2 && strcmp(argv[2], "--time") == 0;
  size_t bytes = argc > 2 && !timeOnly ? size_t(atol(argv[2])) : 2000000;
  if (!library || !*library || !std::filesystem::exists(std::filesystem::path(library) / "K4DB" / "cidian.kivarotree")) {
    printf("pinyincopy_bench: no full data library given (pinyincopy_bench LIBRARY, or KV_BENCH_LIBRARY); nothing measured\n");
    return 0;
  }
  std::string prose = Prose(bytes);
  if (prose.empty()) {
    printf("pinyincopy_bench: no fortunes-zh texts (Debian fortunes-zh); nothing measured\n");
    return 0;
  }
  if (!BenchStartLibrary(library)) return 1;
  if (timeOnly) {
    const int status = TimeCopies(argc > 3 ? argv[3] : "", argc > 4 ? size_t(atol(argv[4])) : 0);
    TreeTerminate();
    BlwckTerminate();
    return status;
  }
  long hanzi = Hanzi(prose);
  printf("prose: %.2f MB, %ld hanzi\n", double(prose.size()) / 1e6, hanzi);

  std::string segmented = TextThroughJob(prose, [](MtcJob *job) { SegmentHanziCommand(job, 1, 0); });
  PinyinCopySetMode(0);
  auto start = std::chrono::steady_clock::now();
  std::string copy = TextThroughJob(segmented, [](MtcJob *job) { MakePinyinCopyCommand(job, 0, 1); });
  double seconds = Seconds(start);

  std::map<std::string, long> counts;
  long markers = 0;
  for (size_t at = copy.find(kMarkerOpen); at != std::string::npos; at = copy.find(kMarkerOpen, at + 1)) {
    size_t close = copy.find(kMarkerClose, at);
    if (close == std::string::npos) break;
    counts[copy.substr(at, close + 3 - at)]++;
    markers++;
  }
  printf("pinyin copy: %.2f s, %ld markers, %.2f per 1,000 hanzi\n", seconds, markers,
         hanzi ? 1000.0 * double(markers) / double(hanzi) : 0.0);
  // Each text once, apart: the modern prose, the poems, and Debian's
  // Chinese manual pages (manpages-zh), which no test reads.
  struct Part {
    const char *name;
    std::string text;
  } parts[] = {{"modern prose", FortunesProse("/usr/share/games/fortunes/chinese")},
               {"Tang and Song poems", FortunesProse("/usr/share/games/fortunes/tang300") +
                                           FortunesProse("/usr/share/games/fortunes/song100")},
               {"manual pages (zh_CN)", ManualPagesText()}};
  for (const Part &part : parts) {
    if (part.text.empty()) continue;
    std::string cut = TextThroughJob(part.text, [](MtcJob *job) { SegmentHanziCommand(job, 1, 0); });
    std::string marked = TextThroughJob(cut, [](MtcJob *job) { MakePinyinCopyCommand(job, 0, 1); });
    long n = 0, characters = Hanzi(part.text);
    for (size_t at = marked.find(kMarkerOpen); at != std::string::npos; at = marked.find(kMarkerOpen, at + 1)) n++;
    printf("pinyin copy, %s: %ld hanzi, %ld markers, %.2f per 1,000 hanzi\n", part.name, characters, n,
           characters ? 1000.0 * double(n) / double(characters) : 0.0);
  }
  std::vector<std::pair<long, std::string>> sorted;
  for (const auto &[marker, n] : counts) sorted.push_back({-n, marker});
  std::sort(sorted.begin(), sorted.end());
  printf("pinyin copy: most common markers:");
  for (size_t i = 0; i < sorted.size() && i < 15; i++) printf(" %s %ld", sorted[i].second.c_str(), -sorted[i].first);
  printf("\n");
  // Those of the prose itself are no fault of the copy.
  std::map<std::string, long> numbered = NumberedSyllables(copy), inProse = NumberedSyllables(prose);
  long total = 0;
  std::string shown;
  for (const auto &[token, n] : numbered) {
    long own = n - (inProse.count(token) ? inProse[token] : 0);
    if (own <= 0) continue;
    total += own;
    if (shown.size() < 200) shown += " " + token + " " + std::to_string(own);
  }
  printf("pinyin copy: %ld numbered syllables not in the prose%s%s\n", total, total ? ":" : "", shown.c_str());
  TreeTerminate();
  BlwckTerminate();
  return 0;
}

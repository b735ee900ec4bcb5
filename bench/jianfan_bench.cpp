// SPDX-License-Identifier: GPL-3.0-or-later
// Simple/full form conversion and segmentation on the full library, beside
// OpenCC and jieba in the same run.  The prose (about 2 MB) is made at run
// time from Debian fortunes-zh (its chinese, tang300 and song100 files, the
// colour codes and "%" lines removed; GPL-3, never committed), repeated as
// needed.  Printed:
//   - to full form, and back to simple form from OpenCC's full form output:
//     MB/s of ours and of libopencc (s2t.json, t2s.json) and their ratio; the
//     load time (our first use against opencc_open); markers written,
//     characters a word or a neighbour settled, and hanzi that differ from OpenCC's output
//     outside markers.  Targets: throughput >= 1x OpenCC, load <= 40 ms, at
//     most 1 marker per 1,000 hanzi, >= 99.5 % of hanzi as OpenCC writes them;
//   - segmentation (the silent mode) against python3-jieba's jieba.cut after
//     jieba.initialize(), run as a child process: both times and the ratio
//     (target >= 10x).  Our time is SegmentHanziCommand's on the prose already
//     in a text, as jieba's is jieba.cut's on the prose already in memory.
//     Over a text this long the job first reads the cidian's headwords into
//     memory (CiWordSet); that load is printed and counted in our time, as
//     is the first reading of the model of unknown words (segmodel.kivaro),
//     although jieba.initialize() -- its own dictionary load, about 0.4 s --
//     is outside jieba's.  The same prose is then segmented through the tree
//     look-ups alone, and the two divisions must be the same byte for byte.
//     The word boundaries between adjacent hanzi are compared with those of
//     jieba.cut, in its default mode and with HMM=False (its dictionary
//     alone, without joining characters it does not know into words):
//     precision, recall and F1 on the modern prose, on the verse and on the
//     whole (target >= 90 % on the whole).
//
//   jianfan_bench LIBRARY [BYTES]     (or KV_BENCH_LIBRARY=LIBRARY)
//
// KV_BENCH_DIVISION=FILE writes our division of the prose to FILE.
//
// Needs fortunes-zh, libopencc-dev and python3-jieba (Debian).
#include <opencc/opencc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_library.h"
#include "bench/bench_load.h"
#include "bench/bench_texts.h"
#include "core/ch_path.h"
#include "core/ch_utf8.h"
#include "dict/ch_dictfile.h"
#include "documents/ch_convert.h"
#include "documents/ch_segment.h"
#include "documents/ch_xform.h"
#include "documents/tests/mtc_text.h"
#include "documents/tests/segment_agreement.h"
#include "shell/common/ch_layers.h"
#include "shell/headless/headless.h"
#include "storage/ch_tree.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_w.h"

namespace {

constexpr double kMarkersPerThousandMax = 1.0;
constexpr double kSameShareMin = 0.995;
constexpr double kLoadMsMax = 40.0;
constexpr double kJiebaRatioMin = 10.0;
constexpr double kJiebaF1Min = 90.0;  // per cent
constexpr int kRounds = 3;  // timed runs of each side, alternating which goes first

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string Prose(size_t wanted) { return BenchFortunesProse(wanted); }

std::string Run(const std::string &source, int kind) {
  return TextThroughJob(source, [&](MtcJob *job) {
    if (kind == 6) SegmentHanziCommand(job, 1, 1);
    else ConvertSimpleFullJob(job, kind, 1, nullptr);
  });
}

struct Compared {
  long hanzi = 0, same = 0, markers = 0;
  std::map<std::string, long> differences;  // "ours/theirs"
};

// Walks ours beside OpenCC's: a marker stands for one character of theirs.
Compared Compare(const std::string &ours, const std::string &theirs) {
  Compared c;
  const char *a = ours.c_str(), *b = theirs.c_str();
  while (*a && *b) {
    int x = Utf8Next(&a), y = Utf8Next(&b);
    if (x == 0x3010 && Utf8CharAt(a) == 0x25CE) {
      while (*a && Utf8Next(&a) != 0x3011) {}
      c.markers++;
      continue;
    }
    if (x > 0 && UniIsHanzi(uint32_t(x))) {
      c.hanzi++;
      c.same += x == y;
      if (x != y) {
        char a8[8] = {}, b8[8] = {};
        Utf8EncodeZ(uint32_t(x), a8);
        if (y > 0) Utf8EncodeZ(uint32_t(y), b8);
        c.differences[std::string(a8) + "/" + b8]++;
      }
    }
  }
  return c;
}

struct Side {
  double ours, theirs;
};

void Report(const char *what, const std::string &source, double ours, double theirs, const std::string &ourText,
            const std::string &theirText) {
  double mb = double(source.size()) / 1e6;
  const ConvertRunReport *r = ConvertLastRun();
  Compared c = Compare(ourText, theirText);
  double ratio = theirs / ours;
  double perThousand = c.hanzi ? 1000.0 * double(r->needingFixes) / double(c.hanzi) : 0;
  double share = c.hanzi ? double(c.same) / double(c.hanzi) : 1;
  printf("%s: ours %.2f MB/s, OpenCC %.2f MB/s, ratio %.2fx (target >= 1): %s\n", what, mb / ours, mb / theirs, ratio,
         ratio >= 1 ? "met" : "NOT met");
  printf("%s: %lu markers (%.3f per 1,000 hanzi, target <= %.1f: %s), %lu settled by a word, %lu standing alone, "
         "%lu by a neighbour, %lu changed\n", what, (unsigned long)r->needingFixes, perThousand, kMarkersPerThousandMax,
         perThousand <= kMarkersPerThousandMax ? "met" : "NOT met", (unsigned long)r->settledByWord,
         (unsigned long)r->settledAlone, (unsigned long)r->settledByContext, (unsigned long)r->changed);
  printf("%s: %ld of %ld hanzi outside markers as OpenCC writes them (%.3f %%, target >= %.1f %%): %s; %ld differ\n",
         what, c.same, c.hanzi, 100 * share, 100 * kSameShareMin, share >= kSameShareMin ? "met" : "NOT met",
         c.hanzi - c.same);
  std::vector<std::pair<long, std::string>> sorted;
  for (const auto &[pair, n] : c.differences) sorted.push_back({-n, pair});
  std::sort(sorted.begin(), sorted.end());
  printf("%s: commonest differences (ours/OpenCC's):", what);
  for (size_t i = 0; i < sorted.size() && i < 12; i++) printf(" %s %ld", sorted[i].second.c_str(), -sorted[i].first);
  printf("\n");
}

// The markers written most often, to see which characters need a word.
void CommonMarkers(const char *what, const std::string &text) {
  std::map<std::string, long> counts;
  const std::string open = "\xE3\x80\x90\xE2\x97\x8E" "Fix:";
  for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
    size_t close = text.find("\xE3\x80\x91", at);
    if (close == std::string::npos) break;
    counts[text.substr(at, close + 3 - at)]++;
  }
  std::vector<std::pair<long, std::string>> sorted;
  for (const auto &[marker, n] : counts) sorted.push_back({-n, marker});
  std::sort(sorted.begin(), sorted.end());
  printf("%s: most common markers:", what);
  for (size_t i = 0; i < sorted.size() && i < 12; i++) printf(" %s %ld", sorted[i].second.c_str(), -sorted[i].first);
  printf("\n");
}

std::string OpenccConvert(opencc_t cc, const std::string &text, double *seconds) {
  auto start = std::chrono::steady_clock::now();
  char *out = opencc_convert_utf8(cc, text.data(), text.size());
  *seconds = Seconds(start);
  std::string result = out ? out : "";
  if (out) opencc_convert_utf8_free(out);
  return result;
}

// SegmentHanziCommand (the silent mode) on the text already in a text: its
// seconds; the division in *out, and what the job reported.
double SegmentSeconds(const std::string &source, std::string *out, bool *inMemory, double *load, size_t *headwords) {
  double seconds = 0;
  *out = TextThroughJob(source, [&](MtcJob *job) {
    auto start = std::chrono::steady_clock::now();
    SegmentHanziCommand(job, 1, 1);
    seconds = Seconds(start);
  });
  const SegmentRunReport *report = SegmentLastRun();
  if (inMemory) *inMemory = report->inMemory;
  if (load) *load = report->loadSeconds;
  if (headwords) *headwords = report->headwords;
  return seconds;
}

// jieba-rs, compiled (npm @node-rs/jieba and its linux-x64-gnu binary,
// pinned; scripts/fetch-bench-peers.sh unpacks them into build/bench-peers,
// or KV_JIEBA_RS names the folder holding both), run by node in a child
// process: the dictionary loaded first (jieba-rs's own dict.txt), then the
// prose, read from a file into memory, cut once with HMM on and timed
// there.  Its seconds, and its words counted in *words; -1 when it did not
// run.
std::string JiebaRsFolder() {
  if (const char *p = getenv("KV_JIEBA_RS")) return p;
  return std::string(KV_SOURCE_DIR) + "/build/bench-peers";
}

double JiebaRsSeconds(const std::string &textPath, size_t *words) {
  const std::string folder = JiebaRsFolder();
  const std::string binary = folder + "/node-rs-jieba-linux-x64-gnu-2.0.3/package/jieba.linux-x64-gnu.node";
  const std::string dict = folder + "/node-rs-jieba-2.0.3/package/dict.txt";
  if (!std::filesystem::exists(binary) || !std::filesystem::exists(dict)) return -1;
  std::string command = "node -e \"const fs = require('fs');"
                        "const { Jieba } = require(process.argv[1]);"
                        "const j = Jieba.withDict(fs.readFileSync(process.argv[2]));"
                        "const t = fs.readFileSync(process.argv[3], 'utf8');"
                        "const s = process.hrtime.bigint();"
                        "const w = j.cut(t, true);"
                        "const e = process.hrtime.bigint();"
                        "console.log(Number(e - s) / 1e9, w.length)\" '" +
                        binary + "' '" + dict + "' '" + textPath + "'";
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  double took = -1;
  if (fscanf(pipe, "%lf %zu", &took, words) != 2) took = -1;
  if (pclose(pipe) != 0) took = -1;
  return took;
}

// Ours and jieba-rs taking turns, three rounds (who goes first alternates),
// on the same prose; the best of each compared, and each round printed
// with the load average.
void CompareWithJiebaRs(const std::string &prose) {
  char textPath[] = "/tmp/kvjiebarsXXXXXX";
  int fd = mkstemp(textPath);
  if (fd < 0) return;
  close(fd);
  std::ofstream(textPath, std::ios::binary) << prose;
  double bestOurs = 1e30, bestTheirs = 1e30, load = 0;
  size_t words = 0;
  bool ran = true;
  for (int round = 0; round < 3 && ran; round++) {
    double ours = 0, theirs = -1;
    std::string divided;
    for (int turn = 0; turn < 2; turn++) {
      if ((turn == 0) == (round % 2 == 0)) {
        ours = SegmentSeconds(prose, &divided, nullptr, &load, nullptr);
      } else {
        theirs = JiebaRsSeconds(textPath, &words);
      }
    }
    if (theirs < 0) {
      ran = false;
      break;
    }
    printf("segmentation round %d (%s first): ours %.3f s, jieba-rs %.3f s, ratio %.2fx (%s)\n", round + 1,
           round % 2 == 0 ? "ours" : "jieba-rs", ours, theirs, theirs / ours, BenchLoadAverage().c_str());
    bestOurs = std::min(bestOurs, ours);
    bestTheirs = std::min(bestTheirs, theirs);
  }
  unlink(textPath);
  if (!ran) {
    printf("segmentation against jieba-rs: not run (no @node-rs/jieba at %s: scripts/fetch-bench-peers.sh)\n",
           JiebaRsFolder().c_str());
    return;
  }
  printf("segmentation against jieba-rs (@node-rs/jieba 2.0.3, compiled): best of 3, ours %.3f s, jieba-rs %.3f s, "
         "ratio %.2fx; the work differs: ours counts its headword load (%.1f ms) and writes the division into the "
         "text, jieba-rs's dictionary load is outside its time and it hands back %zu words as JavaScript strings\n",
         bestOurs, bestTheirs, bestTheirs / bestOurs, 1e3 * load, words);
}

// The prose's parts by hanzi: the modern prose (fortunes-zh "chinese") and
// the Tang and Song verse after it, in each copy of the three files.
struct ProsePart {
  const char *name;
  std::vector<std::pair<long, long>> ranges;  // hanzi from, to
};

std::vector<ProsePart> ProseParts(const std::string &prose) {
  std::string modern = FortunesProse("/usr/share/games/fortunes/chinese");
  std::string one = BenchFortunesProse(1);
  long modernHanzi = HanziCount(modern), oneHanzi = HanziCount(one), all = HanziCount(prose);
  ProsePart parts[2] = {{"modern prose", {}}, {"Tang and Song verse", {}}};
  for (long at = 0; oneHanzi > 0 && at < all; at += oneHanzi) {
    parts[0].ranges.push_back({at, std::min(all, at + modernHanzi)});
    parts[1].ranges.push_back({std::min(all, at + modernHanzi), std::min(all, at + oneHanzi)});
  }
  return {parts[0], parts[1], {"the whole", {{0, all}}}};
}

// How far our word boundaries agree with jieba's, over each part of the
// prose (the whole last).
void ReportAgreement(const char *what, const std::string &divided, const std::vector<std::string> &words,
                     const std::vector<ProsePart> &parts) {
  std::vector<long> ours = DivisionBoundaries(divided), theirs = WordBoundaries(words);
  for (const ProsePart &part : parts) {
    BoundaryAgreement a;
    for (const auto &[from, to] : part.ranges) {
      BoundaryAgreement r = CompareBoundaries(ours, theirs, from, to);
      a.ours += r.ours;
      a.theirs += r.theirs;
      a.both += r.both;
    }
    bool whole = &part == &parts.back();
    printf("segmentation: word boundaries against %s, %s: %zu ours, %zu jieba's, %zu both; precision %.1f %%, "
           "recall %.1f %%, F1 %.1f %%",
           what, part.name, a.ours, a.theirs, a.both, 100 * a.Precision(), 100 * a.Recall(), 100 * a.F1());
    if (whole) printf(" (target >= %.0f %%): %s", kJiebaF1Min, 100 * a.F1() >= kJiebaF1Min ? "met" : "NOT met");
    printf("\n");
  }
}

}  // namespace

int main(int argc, char **argv) {
  KivaroInstallLayers();  // the layers wired together as in the program
  const char *library = argc > 1 ? argv[1] : getenv("KV_BENCH_LIBRARY");
  size_t bytes = argc > 2 ? size_t(atol(argv[2])) : 2000000;
  if (!library || !*library || !std::filesystem::exists(std::filesystem::path(library) / "K4DB" / "zidian.kivarotree")) {
    printf("jianfan_bench: no full data library given (jianfan_bench LIBRARY, or KV_BENCH_LIBRARY); nothing measured\n");
    return 0;
  }
  std::string prose = Prose(bytes);
  if (prose.empty()) {
    printf("jianfan_bench: no fortunes-zh texts (Debian fortunes-zh); nothing measured\n");
    return 0;
  }
  if (!BenchStartLibrary(library)) return 1;
  printf("prose: %.2f MB\n", double(prose.size()) / 1e6);

  // Load: our first use (a two-character text) against opencc_open.
  auto start = std::chrono::steady_clock::now();
  Run("头发", 0);
  double ourLoad = Seconds(start);
  start = std::chrono::steady_clock::now();
  opencc_t s2t = opencc_open("s2t.json");
  double theirLoad = Seconds(start);
  opencc_t t2s = opencc_open("t2s.json");
  if (s2t == (opencc_t)-1 || t2s == (opencc_t)-1) {
    fprintf(stderr, "jianfan_bench: opencc_open failed\n");
    return 1;
  }
  printf("load: ours %.1f ms, opencc_open %.1f ms (target <= %.0f ms: %s)\n", 1e3 * ourLoad, 1e3 * theirLoad,
         kLoadMsMax, 1e3 * ourLoad <= kLoadMsMax ? "met" : "NOT met");

  // Each direction is timed kRounds times a side, the sides taking turns
  // to go first (OpenCC first in the first round), and the best of each
  // side is compared.  The work differs in one way, printed beside the
  // figures: where a character has more than one form and no word or
  // neighbour settles it, ours writes a marker offering the forms, while
  // OpenCC writes its first choice.
  auto Alternate = [&](opencc_t cc, const std::string &source, int kind, std::string *oursOut,
                       std::string *theirsOut, double *oursBest, double *theirsBest) {
    *oursBest = *theirsBest = 1e9;
    printf("rounds (ours, OpenCC s):");
    for (int round = 0; round < kRounds; round++) {
      double theirs = 0, ours = 0;
      auto runOurs = [&] {
        auto t0 = std::chrono::steady_clock::now();
        *oursOut = Run(source, kind);
        ours = Seconds(t0);
      };
      if (round % 2 == 0) {
        *theirsOut = OpenccConvert(cc, source, &theirs);
        runOurs();
      } else {
        runOurs();
        *theirsOut = OpenccConvert(cc, source, &theirs);
      }
      printf(" %s%.3f/%.3f", round % 2 ? "[ours first] " : "[OpenCC first] ", ours, theirs);
      *oursBest = std::min(*oursBest, ours);
      *theirsBest = std::min(*theirsBest, theirs);
    }
    printf("\n");
  };
  printf("work: ours writes a marker where a character has several forms and nothing settles it; OpenCC "
         "writes its first choice there (the markers are counted below)\n");
  double theirs = 0, oursSeconds = 0;
  std::string full, ours;
  Alternate(s2t, prose, 0, &ours, &full, &oursSeconds, &theirs);
  Report("to full form", prose, oursSeconds, theirs, ours, full);
  CommonMarkers("to full form", ours);
  const std::string full_ours = ours;

  std::string simple;
  Alternate(t2s, full, 1, &ours, &simple, &oursSeconds, &theirs);
  Report("to simple form", full, oursSeconds, theirs, ours, simple);
  CommonMarkers("to simple form", ours);
  if (const char *save = getenv("KV_BENCH_FORMS")) {  // both conversions and OpenCC's, to read
    std::ofstream(std::string(save) + "-full-ours.txt", std::ios::binary) << full_ours;
    std::ofstream(std::string(save) + "-full-opencc.txt", std::ios::binary) << full;
    std::ofstream(std::string(save) + "-simple-ours.txt", std::ios::binary) << ours;
    std::ofstream(std::string(save) + "-simple-opencc.txt", std::ios::binary) << simple;
  }
  opencc_close(s2t);
  opencc_close(t2s);

  double load = 0;
  size_t headwords = 0;
  bool inMemory = false;
  std::string divided;
  double segment = SegmentSeconds(prose, &divided, &inMemory, &load, &headwords);
  double modelSeconds = SegmentLastRun()->modelSeconds;
  uint32_t kept = SegmentSetInMemoryBytes(UINT32_MAX);
  std::string byTree;
  double treeSeconds = SegmentSeconds(prose, &byTree, nullptr, nullptr, nullptr);
  SegmentSetInMemoryBytes(kept);
  if (inMemory)
    printf("segmentation: %zu headwords read into memory in %.1f ms, counted in our time\n", headwords, 1e3 * load);
  else
    printf("segmentation: the headwords were not read into memory\n");
  printf("segmentation: the model of unknown words found and read in %.1f ms, counted in our time\n",
         1e3 * modelSeconds);
  printf("segmentation: through the tree look-ups alone %.2f s; the divisions are %s\n", treeSeconds,
         divided == byTree ? "the same" : "NOT the same");
  if (const char *save = getenv("KV_BENCH_DIVISION")) std::ofstream(save, std::ios::binary) << divided;
  double jieba = -1;
  std::vector<std::string> jiebaWords = JiebaWords(prose, true, &jieba);
  if (jieba >= 0) {
    std::vector<ProsePart> parts = ProseParts(prose);
    ReportAgreement("jieba.cut", divided, jiebaWords, parts);
    ReportAgreement("jieba.cut(HMM=False)", divided, JiebaWords(prose, false), parts);
  }
  if (jieba < 0) {
    printf("segmentation: ours %.3f s; jieba did not run (python3-jieba)\n", segment);
  } else {
    double ratio = jieba / segment;
    printf("segmentation: ours %.3f s, jieba %.2f s, ratio %.1fx (target >= %.0f): %s; without the load %.1fx\n",
           segment, jieba, ratio, kJiebaRatioMin, ratio >= kJiebaRatioMin ? "met" : "NOT met",
           jieba / (segment - load));
  }
  CompareWithJiebaRs(prose);
  return 0;
}

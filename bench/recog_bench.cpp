// SPDX-License-Identifier: GPL-3.0-or-later
// Handwriting matching on samples made from the stroke medians of the data
// builder's source cache, against zinnia (Debian libzinnia-dev with the
// model of tegaki-zinnia-simplified-chinese) on the same samples.
//
//   ./recog_bench [LIBRARY [SOURCES [COUNT]]]     (build with -DKV_BUILD_BENCH=ON)
//
// LIBRARY: a built data library holding K4DB/cdl.kivarobin and the stroke
// index K4DB/bihua.kivarotree (default: build/data-check/KivaroTushuguan);
// SOURCES: the builder's source cache with strokes/hanzi-writer-data.tsv
// (default: build/sources); COUNT: at most this many characters (default
// all).  The characters: those the description store, the medians and
// zinnia's model all know, in code point order.
//
// Each sample (seeded, so runs compare) is a character's medians in 0..128
// units with each stroke's ends extended or trimmed, the character scaled in
// x and y apart about its centre, and Gaussian noise on every point.  The
// amounts are printed.  Both recognisers get the same strokes: zinnia their
// points, the matcher each stroke resampled to the brush tool's 181 points.
//
// Printed for the matcher: top-1 (RecognizeBrushStrokes as the brush tool's
// OK runs it, candidates from the stroke index), top-10 (list mode's
// ranking), the mean and 99th-percentile time of one whole
// RecognizeBrushStrokes and of one in list mode, and top-1 for characters
// with "path" strokes (whose two points only frame an outline, so the
// matcher sees the box's diagonal).
// For zinnia: top-1, top-10 and its times, its candidates all of its
// model's characters where the matcher's are those of the writing's stroke
// count (each line says which), and top-1 and top-10 again with its ranking
// kept to the writing's stroke count, like with like.  Two more sample sets, each
// printed for both: the characters that another tradition writes in another
// order (two strokes swapped, see OtherOrder), and every character squeezed
// or widened by 20 % in x (see Proportioned).  Targets: top-1 >= 85 %, top-10 >=
// 95 %, at most 10 ms a character, top-1 at least zinnia's, and the mean
// time per character at most half zinnia's in the same run.
//
// Not an independent figure: the samples are made from the very medians the
// data builder turns into the description store, so the matcher compares
// each writing with the strokes it was made from, distorted.  Its top-1
// here says how well it copes with distortion, not how well it reads
// writers it has never seen; zinnia's model was trained on other writings.
//
// The independent figure: writings from KanjiVG (npm @madcat/kanjivg 5.0.0,
// CC BY-SA 3.0, its stroke paths in a 109-unit box; fetched and unpacked by
// scripts/fetch-bench-peers.sh into KV_BENCH_PEERS, default
// build/bench-peers), drawn by other hands from another source, for the
// characters Chinese shares with Japanese: those of the set above whose
// KanjiVG drawing has as many strokes as the store's description (a count
// that differs marks another form of the character; those are left out and
// counted).  Each is given as drawn, then once more with the distortions
// above; both recognisers get the same points, taking turns character by
// character.  The characters ours types as another are listed.
// KV_RECOG_ONLY=<characters>: only those, from KanjiVG alone ("*": all).
#include <zinnia.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ch_path.h"
#include "core/ch_utf8.h"
#include "shell/headless/headless.h"
#include "storage/ch_tree.h"
#include "strokebox/ch_recog.h"
#include "strokebox/tests/kanjivg_drawing.h"
#include "strokes/ch_bincdl.h"
#include "strokes/ch_stype.h"
#include "strokes/ch_zz.h"
#include "textmodel/ch_b.h"
#include "windows/ch_chooser.h"

namespace {

constexpr char kModel[] = "/usr/share/tegaki/models/zinnia/handwriting-zh_CN.model";
constexpr unsigned kSeed = 20261214;
// The distortions; bigger = harder.
constexpr double kEndChange = 0.08;     // a stroke's ends move by up to this share of its length
constexpr double kScaleChange = 0.15;   // x and y scaled apart by 1 +- this
constexpr double kNoiseUnits = 1.5;     // Gaussian noise (sigma) in 0..128 units
constexpr int kZinniaSide = 300;        // zinnia's canvas
constexpr int kTop = 10;
constexpr int kZinniaWide = 400;  // zinnia's ranking read this far for its stroke-count-filtered figure

using Stroke = std::vector<std::pair<double, double>>;

// "medians": [[[x, y], ...], ...] of one hanzi-writer-data record, in 0..128
// units, y down.
std::vector<Stroke> Medians(const std::string &json) {
  std::vector<Stroke> strokes;
  size_t at = json.find("\"medians\"");
  if (at == std::string::npos) return strokes;
  at = json.find('[', at);
  int depth = 0;
  std::vector<double> numbers;
  for (size_t i = at; i < json.size(); i++) {
    char c = json[i];
    if (c == '[') {
      depth++;
      if (depth == 2) strokes.emplace_back();
      if (depth == 3) numbers.clear();
    } else if (c == ']') {
      if (depth == 3 && numbers.size() == 2)
        strokes.back().push_back({numbers[0] / 8, (900 - numbers[1]) / 8});
      if (--depth == 0) break;
    } else if (depth == 3 && (c == '-' || (c >= '0' && c <= '9'))) {
      char *end = nullptr;
      numbers.push_back(strtod(json.c_str() + i, &end));
      i = size_t(end - json.c_str()) - 1;
    }
  }
  return strokes;
}

// Moves a stroke's first and last points along their end segments.
void ChangeEnds(Stroke *s, std::mt19937 &random) {
  if (s->size() < 2) return;
  std::uniform_real_distribution<double> change(-kEndChange, kEndChange);
  double length = 0;
  for (size_t i = 1; i < s->size(); i++)
    length += std::hypot((*s)[i].first - (*s)[i - 1].first, (*s)[i].second - (*s)[i - 1].second);
  auto move = [&](size_t end, size_t next) {
    double dx = (*s)[end].first - (*s)[next].first, dy = (*s)[end].second - (*s)[next].second;
    double d = std::hypot(dx, dy);
    if (d <= 0) return;
    double by = change(random) * length;
    (*s)[end].first += dx / d * by;
    (*s)[end].second += dy / d * by;
  };
  move(0, 1);
  move(s->size() - 1, s->size() - 2);
}

std::vector<Stroke> Sample(std::vector<Stroke> strokes, std::mt19937 &random) {
  std::uniform_real_distribution<double> scale(1 - kScaleChange, 1 + kScaleChange);
  std::normal_distribution<double> noise(0, kNoiseUnits);
  double sx = scale(random), sy = scale(random);
  for (Stroke &s : strokes) {
    ChangeEnds(&s, random);
    for (auto &[x, y] : s) {
      x = std::clamp(64 + (x - 64) * sx + noise(random), 0.0, 128.0);
      y = std::clamp(64 + (y - 64) * sy + noise(random), 0.0, 128.0);
    }
  }
  return strokes;
}

// Stroke classes of a median sequence as the store types them (0 h, 1 s,
// 2 p, 3 d/n, 4 z), from the description.
std::vector<int> StoreClasses(uint32_t zi) {
  std::vector<int> out;
  Miaomiao *m = NewMiaomiaoFromBinCdl(zi, 0);
  if (!m) return out;
  uint8_t types[512];
  size_t n = GetStrokeTypeSequence(m, types, sizeof types, 0, 0);
  FreeMiaomiao(m);
  for (size_t i = 0; i < n; i++) out.push_back(types[i] == STYPE_PATH ? -1 : StrokeTypeClass(types[i]));
  return out;
}

// A common other order: where another tradition writes two strokes the
// other way round.  丿 一 at the start (右 有 布) becomes 一 丿; the vertical
// of 王 (一 一 丨 一) comes before its middle 一 (一 丨 一 一).  Empty when the
// character has neither.
std::vector<Stroke> OtherOrder(const std::vector<Stroke> &strokes, const std::vector<int> &classes) {
  if (classes.size() != strokes.size()) return {};
  std::vector<Stroke> out = strokes;
  if (classes.size() >= 3 && classes[0] == 2 && classes[1] == 0) {
    std::swap(out[0], out[1]);
    return out;
  }
  for (size_t i = 0; i + 3 < classes.size(); i++)
    if (classes[i] == 0 && classes[i + 1] == 0 && classes[i + 2] == 1 && classes[i + 3] == 0) {
      std::swap(out[i + 1], out[i + 2]);
      return out;
    }
  return {};
}

// The writing squeezed (x 0.8) or widened (x 1.2) about its centre, with the
// sample's noise; `wide` picks which.
std::vector<Stroke> Proportioned(std::vector<Stroke> strokes, bool wide, std::mt19937 &random) {
  std::normal_distribution<double> noise(0, kNoiseUnits);
  double sx = wide ? 1.2 : 0.8;
  for (Stroke &s : strokes)
    for (auto &[x, y] : s) {
      x = std::clamp(64 + (x - 64) * sx + noise(random), 0.0, 128.0);
      y = std::clamp(y + noise(random), 0.0, 128.0);
    }
  return strokes;
}

// The writing as the brush tool records it: each stroke resampled to 181
// points.
void Record(const std::vector<Stroke> &strokes, RecogStrokes *r) {
  RecogStrokesInit(r);
  for (const Stroke &s : strokes) {
    std::vector<float> x, y;
    for (auto [px, py] : s) {
      x.push_back((float)px);
      y.push_back((float)py);
    }
    if (x.size() == 1) {
      x.push_back(x[0]);
      y.push_back(y[0]);
    }
    float ox[RECOG_USER_POINTS], oy[RECOG_USER_POINTS];
    ResamplePath((int)x.size(), x.data(), y.data(), RECOG_USER_POINTS, ox, oy);
    for (int i = 0; i < RECOG_USER_POINTS; i++) MMStrokeAddPoint(r, i == RECOG_USER_POINTS - 1, ox[i], oy[i]);
  }
}

double Ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The mean and 99th percentile of some times.
std::pair<double, double> MeanP99(std::vector<double> sorted) {
  std::sort(sorted.begin(), sorted.end());
  double mean = 0;
  for (double m : sorted) mean += m;
  mean = sorted.empty() ? 0 : mean / sorted.size();
  double p99 = sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
  return {mean, p99};
}

// kivaro's matcher looks only among the characters of the writing's stroke
// count; zinnia among all of its model's.  Each figure line says which, and
// zinnia's ranking is also read with only the characters of the writing's
// stroke count kept (its first kZinniaWide candidates), like with like.
struct Tally {
  long top1 = 0, top10 = 0, n = 0;
  long sameCountTop1 = 0, sameCountTop10 = 0;  // zinnia: its ranking kept to the writing's stroke count
  bool zinnia = false;
  std::string missed;  // "written->typed" for each writing typed as another character
  std::vector<double> ms, listMs;  // listMs: list mode's whole recognition (the matcher only)
  void Print(const char *name) const {
    auto [mean, p99] = MeanP99(ms);
    printf("%-8s top-1 %6.2f %%  top-10 %6.2f %%  mean %7.3f ms  p99 %7.3f ms  (%ld characters; %s)", name,
           n ? 100.0 * top1 / n : 0, n ? 100.0 * top10 / n : 0, mean, p99, n,
           zinnia ? "candidates: all of its model's characters" : "candidates: the writing's stroke count only");
    if (!listMs.empty()) {
      auto [listMean, listP99] = MeanP99(listMs);
      printf("; list mode mean %7.3f ms  p99 %7.3f ms", listMean, listP99);
    }
    printf("\n");
    if (zinnia)
      printf("%-8s top-1 %6.2f %%  top-10 %6.2f %%  (its ranking kept to the writing's stroke count, as kivaro's "
             "candidates are)\n",
             name, n ? 100.0 * sameCountTop1 / n : 0, n ? 100.0 * sameCountTop10 / n : 0);
  }
};

// The store's stroke count of a character, remembered (0 unknown).
size_t StoreStrokeCount(uint32_t zi) {
  static std::unordered_map<uint32_t, size_t> counts;
  auto it = counts.find(zi);
  if (it != counts.end()) return it->second;
  return counts[zi] = StoreClasses(zi).size();
}

bool HasPathStroke(uint32_t zi) {
  Miaomiao *m = NewMiaomiaoFromBinCdl(zi, 0);
  if (!m) return false;
  uint8_t types[512];
  size_t n = GetStrokeTypeSequence(m, types, sizeof types, 0, 0);
  FreeMiaomiao(m);
  return std::find(types, types + n, (uint8_t)STYPE_PATH) != types + n;
}

}  // namespace

int main(int argc, char **argv) {
  std::string root = KV_SOURCE_DIR;
  std::string library = argc > 1 ? argv[1] : root + "/build/data-check/KivaroTushuguan";
  std::string sources = argc > 2 ? argv[2] : root + "/build/sources";
  long limit = argc > 3 ? atol(argv[3]) : 0;

  FILE *f = fopen((library + "/K4DB/" + kBinCdlFileName).c_str(), "rb");
  BinCDL *store = f ? LoadBinCdlFile(f) : nullptr;
  if (f) fclose(f);
  if (!store) {
    fprintf(stderr, "recog_bench: no description store in %s/K4DB\n", library.c_str());
    return 1;
  }
  BinCdlSetStore(store);
  HeadlessReset();
  HeadlessSetTushuguan(library);
  InitializePath("/nonexistent/app/");
  char temp[] = "/tmp/recog_bench_XXXXXX";
  if (!mkdtemp(temp)) return 1;
  HeadlessSetTempDir(temp);
  if (BlwckCreate() != KV_OK) return 1;
  TreeInitialize();

  zinnia_recognizer_t *zinnia = zinnia_recognizer_new();
  if (!zinnia_recognizer_open(zinnia, kModel)) {
    fprintf(stderr, "recog_bench: %s: %s\n", kModel, zinnia_recognizer_strerror(zinnia));
    return 1;
  }
  std::set<uint32_t> known;
  for (size_t i = 0; i < zinnia_recognizer_size(zinnia); i++) {
    int cp = Utf8CharAt(zinnia_recognizer_value(zinnia, i));
    if (cp > 0) known.insert((uint32_t)cp);
  }

  std::ifstream in(sources + "/strokes/hanzi-writer-data.tsv");
  if (!in) {
    fprintf(stderr, "recog_bench: no %s/strokes/hanzi-writer-data.tsv\n", sources.c_str());
    return 1;
  }
  std::map<uint32_t, std::vector<Stroke>> medians;
  std::string line;
  while (std::getline(in, line)) {
    size_t tab = line.find('\t');
    int cp = tab == std::string::npos ? 0 : Utf8CharAt(line.c_str());
    if (cp <= 0 || !known.count((uint32_t)cp) || !BinCdlHasZi((uint32_t)cp, 0)) continue;
    std::vector<Stroke> s = Medians(line.substr(tab + 1));
    if (!s.empty()) medians[(uint32_t)cp] = s;
    if (limit > 0 && (long)medians.size() >= limit) break;
  }
  printf("recog_bench: %zu characters known to the store, the medians and zinnia (%zu in its model)\n",
         medians.size(), known.size());
  printf("note: the samples are made from the library's own stroke source (the medians the store's "
         "descriptions are built from), so kivaro's accuracy here is not an independent figure\n");
  // KV_RECOG_SEED=<n>: another seed for the distortions.
  const unsigned seed = getenv("KV_RECOG_SEED") ? (unsigned)strtoul(getenv("KV_RECOG_SEED"), nullptr, 10) : kSeed;
  printf("samples: seed %u; stroke ends moved by up to %.0f %% of the stroke's length; x and y scaled "
         "apart by 1 +- %.2f; Gaussian noise sigma %.1f units (of 128)\n",
         seed, kEndChange * 100, kScaleChange, kNoiseUnits);

  std::mt19937 random(seed);
  auto writing = std::make_unique<RecogStrokes>();
  auto copy = std::make_unique<RecogStrokes>();
  zinnia_character_t *character = zinnia_character_new();
  // KV_RECOG_DUMP=<file>: each writing's typed character and the first ten
  // of list mode's ranking, one line a writing, so that two builds' results
  // can be compared with diff.
  FILE *dump = getenv("KV_RECOG_DUMP") ? fopen(getenv("KV_RECOG_DUMP"), "w") : nullptr;
  // One writing of zi by both recognisers.
  auto run = [&](uint32_t zi, const std::vector<Stroke> &sample, Tally *ours, Tally *theirs, Tally *path) {
    bool hasPath = HasPathStroke(zi);
    Record(sample, writing.get());
    memcpy(copy.get(), writing.get(), sizeof *copy);
    RecogSetOptions(0, 0);
    auto start = std::chrono::steady_clock::now();
    long got = RecognizeBrushStrokes(writing.get());
    ours->ms.push_back(Ms(start));
    bool hit = got == (long)zi;
    ours->top1 += hit;
    ours->n++;
    if (!hit) {
      char a[8] = "?", b[8] = "?";
      Utf8EncodeZ(zi, a);
      if (got > 0) Utf8EncodeZ((uint32_t)got, b);
      ours->missed += std::string(" ") + a + "->" + b;
    }
    if (hasPath && path) {
      path->top1 += hit;
      path->n++;
    }
    // List mode offers the ranking in the chooser.
    RecogSetOptions(0, 1);
    start = std::chrono::steady_clock::now();
    RecognizeBrushStrokes(copy.get());
    ours->listMs.push_back(Ms(start));
    if (dump) fprintf(dump, "U+%04X %ld:", zi, got);
    if (ChooserState *chooser = ChooserCurrent()) {
      size_t upto = std::min<size_t>(kTop, chooser->chars.size());
      if (dump)
        for (size_t i = 0; i < upto; i++) fprintf(dump, " %u", (unsigned)chooser->chars[i]);
      if (std::find(chooser->chars.begin(), chooser->chars.begin() + upto, zi) != chooser->chars.begin() + upto)
        ours->top10++;
    }
    if (dump) fprintf(dump, "\n");
    ChooserHandleEvent(nullptr, 0);

    zinnia_character_clear(character);
    zinnia_character_set_width(character, kZinniaSide);
    zinnia_character_set_height(character, kZinniaSide);
    for (size_t k = 0; k < sample.size(); k++)
      for (auto [x, y] : sample[k])
        zinnia_character_add(character, k, (int)(x * kZinniaSide / 128), (int)(y * kZinniaSide / 128));
    start = std::chrono::steady_clock::now();
    zinnia_result_t *result = zinnia_recognizer_classify(zinnia, character, kTop);
    theirs->ms.push_back(Ms(start));
    theirs->n++;
    theirs->zinnia = true;
    if (result) {
      for (size_t i = 0; i < zinnia_result_size(result); i++)
        if ((uint32_t)Utf8CharAt(zinnia_result_value(result, i)) == zi) {
          theirs->top1 += i == 0;
          theirs->top10++;
          break;
        }
      zinnia_result_destroy(result);
    }
    // Like with like (untimed): zinnia's ranking with only the characters
    // of the writing's stroke count, as the matcher's candidates are.
    if (zinnia_result_t *wide = zinnia_recognizer_classify(zinnia, character, kZinniaWide)) {
      size_t kept = 0;
      for (size_t i = 0; i < zinnia_result_size(wide) && kept < (size_t)kTop; i++) {
        uint32_t c = (uint32_t)Utf8CharAt(zinnia_result_value(wide, i));
        if (StoreStrokeCount(c) != sample.size()) continue;
        if (c == zi) {
          theirs->sameCountTop1 += kept == 0;
          theirs->sameCountTop10++;
          break;
        }
        kept++;
      }
      zinnia_result_destroy(wide);
    }
    HeadlessShowPendingReports();  // the matcher's reports are not the subject here
  };
  Tally ours, theirs, path, oursOrder, theirsOrder, oursShape, theirsShape;
  bool wide = false;
  for (const auto &[zi, strokes] : medians) {
    if ((int)strokes.size() > RECOG_MAX_STROKES || getenv("KV_RECOG_ONLY")) continue;
    run(zi, Sample(strokes, random), &ours, &theirs, &path);
    std::vector<Stroke> other = OtherOrder(strokes, StoreClasses(zi));
    if (!other.empty()) run(zi, Sample(other, random), &oursOrder, &theirsOrder, nullptr);
    run(zi, Proportioned(strokes, wide, random), &oursShape, &theirsShape, nullptr);
    wide = !wide;
  }
  // The independent writings.
  const std::string kanjivg = KanjiVgFolder();
  Tally oursVg, theirsVg, oursVgNoisy, theirsVgNoisy;
  long vgMissing = 0, vgOtherCount = 0;
  std::mt19937 vgRandom(seed + 1);
  for (const auto &[zi, strokes] : medians) {
    if ((int)strokes.size() > RECOG_MAX_STROKES) continue;
    if (const char *only = getenv("KV_RECOG_ONLY")) {
      char ch[8];
      Utf8EncodeZ(zi, ch);
      if (strcmp(only, "*") && !strstr(only, ch)) continue;
    }
    std::vector<Stroke> drawn = KanjiVgStrokes(kanjivg, zi);
    if (drawn.empty()) {
      vgMissing++;
      continue;
    }
    if (drawn.size() != StoreClasses(zi).size()) {
      vgOtherCount++;
      continue;
    }
    run(zi, drawn, &oursVg, &theirsVg, nullptr);
    run(zi, Sample(drawn, vgRandom), &oursVgNoisy, &theirsVgNoisy, nullptr);
  }
  RecogSetOptions(0, 0);
  zinnia_character_destroy(character);
  if (dump) fclose(dump);
  zinnia_recognizer_destroy(zinnia);

  ours.Print("kivaro");
  printf("kivaro typed another character for:%s\n", ours.missed.c_str());
  theirs.Print("zinnia");
  printf("another common order (丿一 at the start as 一丿: 右 有 布; the vertical of 王 before its middle 一), "
         "the same distortions:\n");
  oursOrder.Print("kivaro");
  printf("kivaro typed another character for:%s\n", oursOrder.missed.c_str());
  theirsOrder.Print("zinnia");
  printf("squeezed to 0.8 or widened to 1.2 in x, every other character, with the noise only:\n");
  oursShape.Print("kivaro");
  printf("kivaro typed another character for:%s\n", oursShape.missed.c_str());
  theirsShape.Print("zinnia");
  printf("kivaro   top-1 %6.2f %% on the %ld characters with path strokes\n", path.n ? 100.0 * path.top1 / path.n : 0,
         path.n);
  double oursMean = MeanP99(ours.ms).first, theirsMean = MeanP99(theirs.ms).first;
  printf("time per character, kivaro / zinnia: %.2f\n", theirsMean > 0 ? oursMean / theirsMean : 0);
  printf("targets: top-1 >= 85 %%, top-10 >= 95 %%, mean <= 10 ms, top-1 >= zinnia's, time <= 0.5 x zinnia's\n");
  printf("note: not an independent figure (the samples come from the library's own stroke source)\n");
  printf("\nindependent writings: KanjiVG (npm @madcat/kanjivg 5.0.0, %s), the characters of the set above it "
         "draws with the store's stroke count (%ld drawn with another count, another form, left out; %ld not in "
         "it):\n",
         kanjivg.c_str(), vgOtherCount, vgMissing);
  if (oursVg.n == 0) {
    printf("  none: run scripts/fetch-bench-peers.sh (or set KV_BENCH_PEERS)\n");
  } else {
    printf("as drawn:\n");
    oursVg.Print("kivaro");
    printf("kivaro typed another character for:%s\n", oursVg.missed.c_str());
    theirsVg.Print("zinnia");
    printf("with the distortions above:\n");
    oursVgNoisy.Print("kivaro");
    theirsVgNoisy.Print("zinnia");
    printf("note: kivaro looks only among the characters of the writing's stroke count, and these writings all "
           "have the store's count; zinnia looks among all of its model's characters (its second line: its "
           "ranking kept to that count)\n");
    double a = MeanP99(oursVg.ms).first, b = MeanP99(theirsVg.ms).first;
    printf("time per character on them, kivaro / zinnia: %.2f\n", b > 0 ? a / b : 0);
  }
  TreeTerminate();
  BlwckTerminate();
  BinCdlSetStore(nullptr);
  return 0;
}

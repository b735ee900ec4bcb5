// SPDX-License-Identifier: GPL-3.0-or-later
// Display-row layout over long texts.
//
//   ./la_layout_bench                    (build with -DKV_BUILD_BENCH=ON)
//
// Pass: a 10 MB text of mixed hanzi, pinyin, English and markup is laid out
//   row by row from the top to the end (LAScrollDown) and back to the top
//   (LAScrollUp, which lays lines out again from their starts once the
//   remembered rows run out).  Reported as rows per second.
// Screen: the rows of one 30-row window in the middle of texts of 1, 4 and
//   10 MB, laid out afresh (LARelayout, then LAGet of every row).  The time
//   per screen should not depend on the text's length.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "core/ch_color.h"
#include "core/ch_err.h"
#include "shell/common/ch_layers.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_w.h"
#include "windows/ch_disco.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_la.h"

namespace {

constexpr size_t kMB = 1u << 20;
constexpr int kRowHeight = 38;
constexpr int kWindowWidth = 800;  // pixels of text per row: 24 hanzi of the shipped Ming face
constexpr int kScreenRows = 30;

// Lines of several kinds, some wrapping over two or three rows.
const char *const kLines[] = {
    "中文的文字和标点符号，一行一行地排列下去。汉字汉字汉字汉字汉字汉字汉字汉字汉字汉字汉字汉字。\n",
    "Zhōngwén yǔfǎ bù nán, kěshì shēngdiào hěn zhòngyào: mā má mǎ mà ma.\n",
    "English words between 中文 and pinyin (zhōngwén), costing 1,000 yuan or 3.5 dollars.\n",
    "<b>粗体</b> and <i>italic</i> text with a \xee\xbf\xbf" "link|button and <a href=x>a link</a>.\n",
    "\n",
    "A long paragraph of English that wraps over more than one display row because it keeps "
    "going with words, commas, and full stops until the row is full and the next begins.\n",
};

struct Setup {
  std::filesystem::path dir;
  KVColorPair colors = {0x000000, 0xFFFFFF};
  Disco *disco = nullptr;
  std::map<size_t, Wenjian *> texts;  // by size in MB

  Setup() {
    dir = std::filesystem::temp_directory_path() / ("la_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    KivaroInstallLayers();  // the layers wired together as in the program
    HeadlessSetTempDir(dir.string());
    if (BlwckCreate() != KV_OK) {
      fprintf(stderr, "no block store\n");
      exit(1);
    }
    // Widths from the faces the program ships (installed by scripts/setup.sh).
    if (FontLoadPY("/usr/share/fonts/truetype/gentiumplus/GentiumPlus-Regular.ttf") != KV_OK ||
        FontLoadHZ("/usr/share/fonts/truetype/arphic/uming.ttc") != KV_OK) {
      fprintf(stderr, "the shipped faces are not installed\n");
      exit(1);
    }
    FontSetNameHZ("/usr/share/fonts/truetype/arphic/uming.ttc");
    FontSetSettingHZ("f");
    disco = DiscoNew(&colors, kRowHeight);
    disco->markupOn = 1;
    DiscoSetTextX(disco, 0, kWindowWidth);
    LASetDiscoForTest(disco);
  }
  ~Setup() {
    for (auto &t : texts) WjFree(t.second);
    LASetDiscoForTest(nullptr);
    DiscoFree(disco);
    BlwckTerminate();
    std::filesystem::remove_all(dir);
  }

  Wenjian *Text(size_t megabytes) {
    auto found = texts.find(megabytes);
    if (found != texts.end()) return found->second;
    Wenjian *w = WjNew();
    std::string piece;
    size_t written = 0, next = 0;
    while (written < megabytes * kMB) {
      piece += kLines[next++ % (sizeof kLines / sizeof kLines[0])];
      if (piece.size() >= 64 * 1024) {
        WjAppendStr(w, piece.c_str());
        written += piece.size();
        piece.clear();
      }
    }
    texts[megabytes] = w;
    return w;
  }
};

Setup &Bench() {
  static Setup setup;
  return setup;
}

void BM_LayoutTopToEndAndBack(benchmark::State &state) {
  Wenjian *w = Bench().Text((size_t)state.range(0));
  int64_t rows = 0;
  for (auto _ : state) {
    LAResetOf(w);
    int64_t down = 0, up = 0;
    while (LAScrollDown(w) == KV_OK) down++;
    while (LAScrollUp(w) == KV_OK) up++;
    if (down != up || LAGet(w, 0) != 0) state.SkipWithError("the pass did not come back to the top");
    rows += down + up;
    state.counters["rows_down"] = (double)down;
  }
  state.counters["rows/s"] = benchmark::Counter((double)rows, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LayoutTopToEndAndBack)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ScreenInTheMiddle(benchmark::State &state) {
  Wenjian *w = Bench().Text((size_t)state.range(0));
  LARestartAt(w, WjLength(w) / 2);
  for (auto _ : state) {
    LARelayout(w);
    for (int r = 0; r < kScreenRows; r++) benchmark::DoNotOptimize(LAGet(w, r));
  }
  state.counters["screens/s"] =
      benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScreenInTheMiddle)->Arg(1)->Arg(4)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

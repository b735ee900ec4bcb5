// Line sorting speed: 1,000,000 generated lines (about 17 MB: two to four
// hanzi, a TAB, five to ten letters) sorted A-Z by SortLinesJob (as Make
// Transformed Copy runs it, unthreaded) and by `LC_ALL=C sort --parallel=1`
// on the same bytes.  Prints both times and the ratio (target: at most 2x).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "core/ch_path.h"
#include "documents/ch_sortlines.h"
#include "documents/ch_xform.h"
#include "shell/common/ch_layers.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_w.h"

extern char **environ;
namespace fs = std::filesystem;

namespace {

constexpr int LINES = 1000000;
constexpr int ROUNDS = 3;  // the best of these is reported

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string Lines() {
  std::mt19937 rng(12345);
  std::string text;
  text.reserve(LINES * 18);
  for (int i = 0; i < LINES; i++) {
    int hanzi = 2 + static_cast<int>(rng() % 3);
    for (int k = 0; k < hanzi; k++) {
      uint32_t c = 0x4E00 + rng() % 0x51A6;
      text += static_cast<char>(0xE0 | (c >> 12));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
    text += '\t';
    int letters = 5 + static_cast<int>(rng() % 6);
    for (int k = 0; k < letters; k++) text += static_cast<char>('a' + rng() % 26);
    text += '\n';
  }
  return text;
}

double SystemSort(const fs::path &in, const fs::path &out) {
  double best = 1e9;
  for (int round = 0; round < ROUNDS; round++) {
    std::string input = in.string(), output = out.string();
    char *argv[] = {const_cast<char *>("sort"), const_cast<char *>("--parallel=1"), const_cast<char *>("-o"),
                    output.data(), input.data(), nullptr};
    std::string locale = "LC_ALL=C";
    char *env[] = {locale.data(), nullptr};
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, "sort", nullptr, nullptr, argv, env) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    best = std::min(best, Seconds(t0));
  }
  return best;
}

}  // namespace

int main() {
  KivaroInstallLayers();  // the layers wired together as in the program
  fs::path dir = fs::temp_directory_path() / ("kivaro_sort_bench_" + std::to_string(getpid()));
  fs::create_directories(dir / "lib" / "K4DB");
  HeadlessSetTushuguan((dir / "lib").string() + "/");
  HeadlessSetTempDir(dir.string() + "/");
  InitializePath("/");
  if (BlwckCreate() != KV_OK) return 1;

  std::string text = Lines();
  if (FILE *f = fopen((dir / "lines.txt").c_str(), "wb")) {
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  Wenjian *source = WjNew();
  WjAppendBytes(source, text.data(), static_cast<uint32_t>(text.size()));
  double ours = 1e9;
  uint32_t written = 0;
  for (int round = 0; round < ROUNDS; round++) {
    Wenjian *output = WjNew();
    MtcJob job{};
    job.source = source;
    job.output = output;
    job.end = WjLength(source);
    job.kind = 18;
    auto t0 = std::chrono::steady_clock::now();
    SortLinesJob(&job);
    ours = std::min(ours, Seconds(t0));
    written = WjLength(output);
    WjFree(output);
  }
  double theirs = SystemSort(dir / "lines.txt", dir / "sorted.txt");
  printf("%d lines, %.1f MB (output %.1f MB)\n", LINES, text.size() / 1e6, written / 1e6);
  printf("SortLinesJob:                    %.3f s\n", ours);
  printf("LC_ALL=C sort --parallel=1:      %.3f s\n", theirs);
  printf("ratio: %.2fx (target: at most 2x)\n", theirs > 0 ? ours / theirs : 0.0);
  WjFree(source);
  BlwckTerminate();
  fs::remove_all(dir);
  return 0;
}

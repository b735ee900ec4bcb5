// SPDX-License-Identifier: GPL-3.0-or-later
// Line sorting speed: SortLinesJob (as Make Transformed Copy runs it,
// unthreaded) against `LC_ALL=C sort --parallel=1`, both as processes
// doing the same work: read the file, sort its lines A-Z, write them to a
// file.  Ours is this program started again with --ours.  The lines: LINES
// generated lines (1,000,000 by default, about 17 MB: two to four hanzi, a
// TAB, five to ten letters) in four orders -- shuffled, and the orders
// that have cost quicksorts their speed: sorted halves swapped, all equal,
// reversed.  Three rounds, ours and sort in turn for each input, sort going
// first in every other round; every time with the load average, and
// whether both outputs are the same bytes (every round's).
// Target: at most 2x sort's time.
//
//   ./sort_lines_bench [LINES]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_load.h"
#include "core/ch_path.h"
#include "documents/ch_sortlines.h"
#include "documents/ch_xform.h"
#include "shell/common/ch_layers.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_w.h"

extern char **environ;
namespace fs = std::filesystem;

namespace {

int kLines = 1000000;
constexpr int kRounds = 3;

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::vector<std::string> Lines() {
  std::mt19937 rng(12345);
  std::vector<std::string> lines(kLines);
  for (std::string &line : lines) {
    int hanzi = 2 + static_cast<int>(rng() % 3);
    for (int k = 0; k < hanzi; k++) {
      uint32_t c = 0x4E00 + rng() % 0x51A6;
      line += static_cast<char>(0xE0 | (c >> 12));
      line += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      line += static_cast<char>(0x80 | (c & 0x3F));
    }
    line += '\t';
    int letters = 5 + static_cast<int>(rng() % 6);
    for (int k = 0; k < letters; k++) line += static_cast<char>('a' + rng() % 26);
  }
  return lines;
}

std::string Joined(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines) text += line + "\n";
  return text;
}

std::string ReadFile(const fs::path &path) {
  std::string bytes;
  if (FILE *f = fopen(path.c_str(), "rb")) {
    char piece[1 << 16];
    for (size_t got; (got = fread(piece, 1, sizeof piece, f)) > 0;) bytes.append(piece, got);
    fclose(f);
  }
  return bytes;
}

// The process's seconds from its start to its end; -1 when it failed.
double RunProcess(std::vector<std::string> args, bool cLocale) {
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string locale = "LC_ALL=C";
  char *cEnv[] = {locale.data(), nullptr};
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), cLocale ? cEnv : environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  double s = Seconds(t0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

// --ours IN OUT: the file's lines sorted A-Z into OUT by SortLinesJob.
int SortAsChild(const char *in, const char *out) {
  KivaroInstallLayers();  // the layers wired together as in the program
  fs::path dir = fs::temp_directory_path() / ("kivaro_sort_bench_" + std::to_string(getpid()));
  fs::create_directories(dir / "lib" / "K4DB");
  HeadlessSetTushuguan((dir / "lib").string() + "/");
  HeadlessSetTempDir(dir.string() + "/");
  InitializePath("/");
  if (BlwckCreate() != KV_OK) return 1;
  std::string text = ReadFile(in);
  Wenjian *source = WjNew(), *output = WjNew();
  WjAppendBytes(source, text.data(), static_cast<uint32_t>(text.size()));
  MtcJob job{};
  job.source = source;
  job.output = output;
  job.end = WjLength(source);
  job.kind = 18;
  SortLinesJob(&job);
  std::string sorted(WjLength(output) + 1, '\0');
  WjSeek(output, 0);
  sorted.resize(TwxtCopyOut(WjTwxt(output), sorted.data(), WjLength(output), sorted.size()));
  std::ofstream(out, std::ios::binary).write(sorted.data(), static_cast<std::streamsize>(sorted.size()));
  WjFree(source);
  WjFree(output);
  BlwckTerminate();
  fs::remove_all(dir);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && std::string(argv[1]) == "--ours") return SortAsChild(argv[2], argv[3]);
  if (argc > 1) kLines = std::max(10, atoi(argv[1]));
  std::string self = fs::canonical("/proc/self/exe").string();
  fs::path dir = fs::temp_directory_path() / ("kivaro_sort_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::vector<std::string> lines = Lines();
  std::vector<std::pair<std::string, std::string>> inputs;
  inputs.push_back({"shuffled", Joined(lines)});
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> halves(lines.begin() + kLines / 2, lines.end());
  halves.insert(halves.end(), lines.begin(), lines.begin() + kLines / 2);
  inputs.push_back({"sorted halves swapped", Joined(halves)});
  inputs.push_back({"all equal", Joined(std::vector<std::string>(kLines, lines[kLines / 2]))});
  inputs.push_back({"reversed", Joined({lines.rbegin(), lines.rend()})});
  printf("%d lines each; both sides as processes: read the file, sort A-Z, write a file\n", kLines);
  printf("%-24s %-6s %12s %12s %8s   %s\n", "input", "round", "ours s", "sort s", "ratio", "load average");
  for (const auto &[name, text] : inputs) {
    fs::path in = dir / "lines.txt", ours = dir / "ours.txt", theirs = dir / "sort.txt";
    std::ofstream(in, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    bool same = true;
    for (int round = 1; round <= kRounds; round++) {
      // sort goes first in every other round.
      auto runOurs = [&] { return RunProcess({self, "--ours", in.string(), ours.string()}, false); };
      auto runSort = [&] { return RunProcess({"sort", "--parallel=1", "-o", theirs.string(), in.string()}, true); };
      double a = 0, b = 0;
      if (round % 2) {
        a = runOurs();
        b = runSort();
      } else {
        b = runSort();
        a = runOurs();
      }
      printf("%-24s %-6d %12.3f %12.3f %7.2fx   %s  (%s first)\n", name.c_str(), round, a, b, b > 0 ? a / b : 0.0,
             BenchLoadAverage().c_str(), round % 2 ? "ours" : "sort");
      fflush(stdout);
      same = same && ReadFile(ours) == ReadFile(theirs);
    }
    printf("%-24s outputs %s\n", name.c_str(), same ? "the same bytes" : "DIFFER");
  }
  fs::remove_all(dir);
  return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The auto-recovery pass on a big text: what the main thread spends, and
// how long the write on its own thread takes until the file is in place.
//
//   ./recovery_bench [MB] [folder] [rounds]   (build with -DKV_BUILD_BENCH=ON; MB 20 by
//                                       default; the file goes into `folder`, by default
//                                       a folder under the system's temporary folder
//                                       ("-" for it); 5 rounds by default)
//
// One modified text of MB megabytes (lines of about 80 bytes of mixed
// hanzi, pinyin and English) in a headless window.  Each round types
// one more byte in the middle of the text, lets the pause pass and runs the
// tick (AutoRecoverySave) every 250 ms of a simulated clock, 5 ms apart on
// the real one, until the file holds the change (AutoRecoveryUpToDate):
//   tick ms     the longest tick on the main thread, and its processor
//               time (the copy of the text, in slices of the tick: the
//               whole of it in round 1, the changed part later; memory for
//               a big copy is made on a thread, and a slice that finds none
//               made waits for a later tick);
//   ticks       the ticks it took;
//   to file ms  from the first tick until the file was in place (written,
//               flushed to the disk and renamed on the writer's thread);
//   private MB  the process's private memory once the file is in place
//               and what the pass let go of is freed (Private_Dirty of
//               /proc/self/smaps_rollup), first printed with the text
//               loaded, before any pass.
// Goal: every tick within the recovery pass's slice (4 ms), so that no
// pause shows while typing.
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "documents/ch_open.h"
#include "shell/common/ch_layers.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_w.h"
#include "windows/ch_vindo.h"

namespace {

// The main thread's processor time: a loaded machine stretches the clock
// time of a tick, not this.
double CpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The process's private memory written to, in MB.
double PrivateMb() {
  FILE *f = fopen("/proc/self/smaps_rollup", "r");
  if (!f) return -1;
  char line[256];
  double kb = -1;
  while (fgets(line, sizeof line, f))
    if (sscanf(line, "Private_Dirty: %lf kB", &kb) == 1) break;
  fclose(f);
  return kb / 1024;
}

std::string Text(size_t bytes) {
  const char *const pieces[] = {
      "中文的文字和标点符号，一行一行地排列下去。",
      "Zhōngwén yǔfǎ bù nán, kěshì shēngdiào hěn zhòngyào. ",
      "English words between 中文 and pinyin (zhōngwén), costing 1,000 yuan. ",
  };
  std::string text, line;
  for (size_t i = 0; text.size() < bytes; i++) {
    line += pieces[i % 3];
    if (line.size() >= 80) {
      text += line + "\n";
      line.clear();
    }
  }
  text.resize(bytes);
  return text;
}

}  // namespace

int main(int argc, char **argv) {
  KivaroInstallLayers();
  size_t mb = argc > 1 ? (size_t)std::max(1, atoi(argv[1])) : 20;
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("recovery_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::path folder =
      argc > 2 && strcmp(argv[2], "-") != 0 ? std::filesystem::path(argv[2]) : dir / "recovery";
  int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 5;
  setenv("KIVARO_AUTORECOVERY", folder.c_str(), 1);
  HeadlessReset();
  HeadlessSetTempDir(dir.string());
  HeadlessSetNewWindowFrame(0, 44, 800, 600);
  if (BlwckCreate() != KV_OK) {
    fprintf(stderr, "no block store\n");
    return 1;
  }
  HeadlessSetClockMs(1000000);
  OptAutoRecovery(OPT_SET);
  Wenjian *w = NewUntitledWindow();
  if (!w) {
    fprintf(stderr, "no window\n");
    return 1;
  }
  std::string text = Text(mb << 20);
  WjInsert(w, text.data(), static_cast<uint32_t>(text.size()));
  text.clear();
  text.shrink_to_fit();
  double load[1] = {0};
  getloadavg(load, 1);
  printf("Auto-recovery of one %zu MB text into %s (load average %.2f)\n", mb, folder.c_str(), load[0]);
  printf("%-6s %10s %13s %6s %11s %11s\n", "round", "tick ms", "its cpu ms", "ticks", "to file ms", "private MB");
  printf("%-6s %10s %13s %6s %11s %11.1f\n", "-", "", "", "", "", PrivateMb());
  for (int round = 1; round <= rounds; round++) {
    WjSeek(w, WjLength(w) / 2);
    WjInsertStr(w, "x");
    WjModified(w, OPT_SET);
    HeadlessAdvanceClockMs(VV_RECOVERY_QUIET_MS);
    double start = NowMs(), longest = 0, longestCpu = 0;
    int ticks = 0;
    for (; ticks < 1000; ) {
      double t0 = NowMs(), c0 = CpuMs();
      AutoRecoverySave();
      if (NowMs() - t0 > longest) {
        longest = NowMs() - t0;
        longestCpu = CpuMs() - c0;
      }
      ticks++;
      if (AutoRecoveryUpToDate()) break;
      usleep(5000);
      HeadlessAdvanceClockMs(250);
    }
    double toFile = NowMs() - start;
    AutoRecoveryWait();  // what the pass let go of, freed on a thread of its own
    printf("%-6d %10.1f %13.1f %6d %11.1f %11.1f\n", round, longest, longestCpu, ticks, toFile, PrivateMb());
  }
  std::error_code error;
  printf("file: %ju bytes\n", (uintmax_t)std::filesystem::file_size(AutoRecoveryPath(), error));
  AutoRecoveryRemove();
  BlwckTerminate();
  std::filesystem::remove_all(dir);
  return 0;
}

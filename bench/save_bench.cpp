// SPDX-License-Identifier: GPL-3.0-or-later
// Save of a big text against vim's :w, taking turns run by run.
//
//   ./save_bench [MB] [folder]      (build with -DKV_BUILD_BENCH=ON; MB 30 by default;
//                                    the files go into `folder`, by default a new
//                                    folder under the current one: put it on a disk,
//                                    not a tmpfs, where fsync costs nothing)
//
// The text: fortunes-zh's prose (lines as the fortunes have them) repeated
// to MB megabytes of UTF-8, in a file.  Each side opens the file, types one
// character at its start and saves it as UTF-8 over the file, with a backup
// of the old file and an fsync before the rename; each side times the save
// alone, in its own process:
//   ours   SaveWindow on the text opened in a headless window, with backups
//          on and auto-recovery on (the save first puts the latest typing in
//          the recovery file: its own write and fsync of the whole text);
//          again with auto-recovery off, for the share of that write;
//          and with auto-recovery on, the recovery file already holding
//          the text from a pause before one more character was typed (its
//          pass then brings a copy kept from that pass up to date);
//   vim    vim -u NONE with backup, writebackup, fsync and a swap file, the
//          :w timed by vim's reltime() and written to a file; backupskip
//          emptied, so that vim makes its backup wherever the files are (its
//          default skips /tmp); each side's backup is looked for after its
//          save and printed.
// Three rounds, ours and vim in turn in each, the one going first changing
// from round to round; the load average is printed
// beside every figure (the machine may be shared).  Goal: ours within 2x
// vim's :w.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_texts.h"
#include "bench/bench_load.h"
#include "core/ch_fileutil.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "documents/ch_format.h"
#include "documents/ch_open.h"
#include "documents/ch_save.h"
#include "shell/common/ch_layers.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_w.h"
#include "windows/ch_instant.h"
#include "windows/ch_qiang.h"
#include "windows/ch_vindo.h"

extern char **environ;
namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 3;

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void WriteFile(const fs::path &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opens the file, types at its start, saves: the save's milliseconds, or -1.
// *recoveryMs: the part the recovery file's pass took (it runs first).
// With `passedBefore`, the typing was followed by a pause in which the
// recovery file took the text (as the ticks do), and one more character
// is typed before the save.
double OurSave(const fs::path &path, bool recovery, double *recoveryMs = nullptr, bool passedBefore = false) {
  OptAutoRecovery(recovery ? OPT_SET : OPT_CLEAR);
  Wenjian *w = OpenFile(path.c_str(), FF_UTF8, -1);
  if (!w) {
    fprintf(stderr, "could not open %s\n", path.c_str());
    return -1;
  }
  WjSeek(w, 0);
  WjInsertStr(w, "x");
  WjModified(w, OPT_SET);
  if (passedBefore) {
    HeadlessAdvanceClockMs(VV_RECOVERY_QUIET_MS);
    for (int i = 0; i < 100 && !AutoRecoveryUpToDate(); i++) {
      AutoRecoverySave();
      AutoRecoveryWait();
      HeadlessAdvanceClockMs(250);
    }
    WjSeek(w, 0);
    WjInsertStr(w, "x");
    WjModified(w, OPT_SET);
  }
  double t0 = NowMs();
  // What SaveWindow does first, timed apart (it then finds the file up to date).
  AutoRecoveryBeforeSave();
  if (recoveryMs) *recoveryMs = NowMs() - t0;
  KVStatus saved = SaveWindow(w, 0);
  double ms = NowMs() - t0;
  VVClose(WjVindo(w), 0, 0);
  if (saved != KV_OK) {
    fprintf(stderr, "the save failed\n");
    for (const HeadlessMessage &m : HeadlessMessages()) fprintf(stderr, "  %s / %s\n", m.line1.c_str(), m.line2.c_str());
  }
  return saved == KV_OK ? ms : -1;
}

// vim opens the file, types at its start and times its :w; -1 when it fails.
double VimSave(const fs::path &path, const fs::path &timeFile) {
  fs::remove(timeFile);
  std::string write = "call writefile([reltimestr(reltime(t))], '" + timeFile.string() + "')";
  std::vector<std::string> args = {"vim", "-u", "NONE", "-i", "NONE", "-N", "-es",
                                   "--cmd", "set encoding=utf-8 fileencodings=utf-8",
                                   // backupskip emptied: its default skips /tmp, where vim would
                                   // then make no backup at all
                                   "-c", "set backup writebackup backupcopy=auto fsync backupdir=. backupskip=",
                                   "-c", "normal! ggix",
                                   "-c", "let t = reltime()",
                                   "-c", "w",
                                   "-c", write,
                                   "-c", "qa!", path.string()};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid;
  int spawned = posix_spawnp(&pid, "vim", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  std::string seconds = ReadFile(timeFile);
  return seconds.empty() ? -1 : atof(seconds.c_str()) * 1e3;
}

std::string VimVersion() {
  FILE *p = popen("vim --version 2>/dev/null | head -1", "r");
  if (!p) return "?";
  char line[200] = {};
  if (!fgets(line, sizeof line, p)) line[0] = 0;
  pclose(p);
  std::string v = line;
  if (!v.empty() && v.back() == '\n') v.pop_back();
  return v;
}

}  // namespace

int main(int argc, char **argv) {
  KivaroInstallLayers();
  size_t mb = argc > 1 ? static_cast<size_t>(std::max(1, atoi(argv[1]))) : 30;
  fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::current_path() / ("save_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  dir = fs::canonical(dir);
  std::string text = BenchFortunesProse(mb << 20);
  if (text.empty()) {
    fprintf(stderr, "no fortunes-zh prose installed\n");
    return 1;
  }
  text.resize(text.rfind('\n', mb << 20) + 1);
  fs::path ours = dir / "ours.txt", theirs = dir / "vim.txt";
  setenv("KIVARO_AUTORECOVERY", (dir / "recovery").c_str(), 1);
  HeadlessReset();
  HeadlessSetTempDir((dir / "tmp").string());
  fs::create_directories(dir / "tmp");
  HeadlessSetNewWindowFrame(0, 44, 800, 600);
  fs::create_directories(dir / "lib" / "K4DB");
  fs::create_directories(dir / "prefs");
  HeadlessSetTushuguan((dir / "lib").string() + "/");
  HeadlessSetPreferencesDir((dir / "prefs").string());
  InitializePath("/app/");
  InstantLookupPause(OPT_SET);  // the library has no dictionaries to describe the caret with
  if (BlwckCreate() != KV_OK) {
    fprintf(stderr, "no block store\n");
    return 1;
  }
  QiangNew();
  OptBackup(OPT_SET);
  printf("Save of %.1f MiB of fortunes-zh prose (UTF-8, lines) in %s, with backup and fsync\n", text.size() / 1048576.0,
         dir.c_str());
  printf("vim: %s\n", VimVersion().c_str());
  printf("%-6s %-30s %10s   %s\n", "round", "who", "save ms", "load average");
  bool same = true;
  for (int round = 1; round <= kRounds; round++) {
    WriteFile(ours, text);
    WriteFile(theirs, text);
    char ourBackup[KV_PATH_MAX];
    bool named = MakeBackupFileName(ours.c_str(), ourBackup) == KV_OK;
    if (named) fs::remove(ourBackup);
    fs::remove(dir / "vim.txt~");
    double recoveryMs = 0, a = 0, v = 0;
    std::string la, vimLa;
    auto oursFirst = [&] {
      a = OurSave(ours, true, &recoveryMs);
      la = BenchLoadAverage();
    };
    auto vimNext = [&] {
      v = VimSave(theirs, dir / "vim-time");
      vimLa = BenchLoadAverage();
    };
    if (round % 2) {
      oursFirst();
      vimNext();
    } else {
      vimNext();
      oursFirst();
    }
    std::string oursSaved = ReadFile(ours);
    printf("%-6d %-30s %10.1f   %s  (the recovery file's pass first: %.1f ms; %s; backup %s)\n", round,
           "ours, auto-recovery on", a, la.c_str(), recoveryMs, round % 2 ? "ran first" : "ran second",
           named && fs::exists(ourBackup) ? "made" : "MISSING");
    printf("%-6d %-30s %10.1f   %s  (backup %s)\n", round, "vim :w", v, vimLa.c_str(),
           fs::exists(dir / "vim.txt~") ? "made" : "MISSING");
    // Each side typed one "x": the files must be the same bytes.
    std::string vimSaved = ReadFile(theirs);
    same = same && oursSaved == vimSaved;
    WriteFile(ours, text);
    double b = OurSave(ours, false);
    same = same && ReadFile(ours) == vimSaved;
    la = BenchLoadAverage();
    printf("%-6d %-30s %10.1f   %s\n", round, "ours, auto-recovery off", b, la.c_str());
    WriteFile(ours, text);
    double passed = 0;
    double c = OurSave(ours, true, &passed, true);
    la = BenchLoadAverage();
    printf("%-6d %-30s %10.1f   %s  (typed after a pass had the text; the pass first: %.1f ms)\n", round,
           "ours, on, a pass before", c, la.c_str(), passed);
    printf("%-6d %-30s %10.2fx  (target: at most 2x)\n", round, "ratio, auto-recovery on", v > 0 ? a / v : 0.0);
    fflush(stdout);
    // The last save typed a second "x" after the pass.
    same = same && ReadFile(ours) == "x" + vimSaved;
  }
  printf("the files saved are %s\n",
         same ? "the same bytes (ours with one x typed as vim's, and with two x the bytes with one more)" : "DIFFERENT");
  AutoRecoveryRemove();
  BlwckTerminate();
  if (argc <= 2) fs::remove_all(dir);
  return 0;
}

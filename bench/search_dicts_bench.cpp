// SPDX-License-Identifier: GPL-3.0-or-later
// Search Dictionaries over the full library's cidian beside grep (and rg
// when it is installed) over a plain-text dump of the same entries, one
// entry per line, which this program writes first.  The search runs in
// this process; grep and rg run as processes started directly (no shell),
// and the cost of starting a process that does nothing, timed the same
// way, is printed and taken off grep's time for its scan alone.  Cases: a rare English
// word, a common one, a hanzi word (folding off: grep has no 見=见), caseless
// (-i, with searchInclusive on) and a regular expression (-P).  Prints the
// times, entries per second, the ratios to grep and both counts, which
// agree wherever folding does not reach beyond case.  Target: at most 2x
// grep's time in every case.
//
// The search scans the cidian's search text, which the first search of the
// run makes (in a cache folder of its own, through XDG_CACHE_HOME) while it
// reads the dictionary itself: that first search is timed apart, and the
// timed cases find the search text made, as grep finds its file in the
// page cache.  "read s" is the same search reading the dictionary itself.
//
//   search_dicts_bench LIBRARY [CASE]     (or KV_BENCH_LIBRARY=LIBRARY)
// KV_BENCH_SEARCH_CACHE=FOLDER keeps the cache folder from run to run: the
// first search of a second run finds the search text the first run made.
// CASE ("rare", "hanzi", ...) runs that case alone, 40 times: for a profiler.
//
// "as the user meets it": Return in the search's prompt to the results
// written, through the window's filler: a headless window, each of the
// three dictionaries searched on the worker thread behind the search box
// while this thread polls (WorkJobPoll), as in the program; beside it the
// same three searches in this thread, without the job's worker and polls.
// CASE "window" runs that part alone.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_load.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_keys.h"
#include "documents/ch_open.h"
#include "documents/ch_search.h"
#include "documents/tests/cidian_dump.h"
#include "shell/common/ch_layers.h"
#include "shell/headless/headless.h"
#include "storage/ch_tree.h"
#include "storage/db_rec.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_find.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The count a command prints, and its time (best of three), the command
// run through a shell by popen (how this bench once timed grep: the shell's
// start is counted in).
long RunCountThroughShell(const std::string &command, double *seconds) {
  long count = -1;
  *seconds = 1e9;
  for (int i = 0; i < 3; i++) {
    auto start = std::chrono::steady_clock::now();
    FILE *p = popen(command.c_str(), "r");
    if (!p) return -1;
    if (fscanf(p, "%ld", &count) != 1) count = -1;
    pclose(p);
    *seconds = std::min(*seconds, Seconds(start));
  }
  return count;
}

// The program and its arguments started directly (posix_spawnp, no shell),
// its standard output read to the end and the process waited for: the
// count it printed (-1 when none), and the best time of `runs`.
long SpawnCount(const std::vector<std::string> &argv, int runs, double *seconds) {
  long count = -1;
  *seconds = 1e9;
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  for (int i = 0; i < runs; i++) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; rc == 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, (size_t)n);
    close(fds[0]);
    int status = 0;
    if (rc == 0) waitpid(pid, &status, 0);
    *seconds = std::min(*seconds, Seconds(start));
    if (rc != 0) return -1;
    count = out.empty() ? -1 : atol(out.c_str());
  }
  return count;
}

// A shell-free argument list from the case's grep arguments (words split at
// blanks, single quotes around a word removed).
std::vector<std::string> Words(const std::string &line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  for (char c : line) {
    if (c == '\'') quoted = !quoted;
    else if (c == ' ' && !quoted) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else word += c;
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// Return-to-results as the user meets it (see the head of this file), and
// the three dictionaries' searches alone in this thread; `rounds` of each,
// taking turns.
void WindowSearches(int rounds) {
  SearchInstallActions();
  if (!NewUntitledWindow()) {
    printf("(no headless window: the search as the user meets it is left out)\n");
    return;
  }
  auto inWindow = [](const char *text, uint64_t *lines) {
    FindSetString(text);
    UUArgs request;
    UUArgsInit(&request, SEARCH_DICTS_KIND);
    UUArgsPush(&request, FindString());
    auto start = std::chrono::steady_clock::now();
    Wenjian *w = UUOpenArgs(nullptr, UU_ROW_CHOOSE, &request);
    double seconds = Seconds(start);
    *lines = w ? WjLineCount(w) : 0;
    if (w && WjVindo(w)) VVClose(WjVindo(w), 0, 0);
    return seconds;
  };
  auto alone = [](const char *text, uint64_t *found) {
    SearchJob *job = NewSearchJob(1);
    job->results = WjNew();
    job->uses = UUNew();
    snprintf(job->text, sizeof job->text, "%s", text);
    auto start = std::chrono::steady_clock::now();
    *found = 0;
    for (int i = 0; i < 3; i++) *found += SearchOneDictionary(job, i);
    double seconds = Seconds(start);
    WjFree(job->results);
    UUFree(job->uses);
    FreeSearchJob(job);
    return seconds;
  };
  OptSearchInclusive(OPT_SET);  // the program's start setting
  printf("Search Dictionaries as the user meets it (Return to the results written; three dictionaries, each on "
         "the worker behind the box) beside the same searches in this thread (%s):\n",
         BenchLoadAverage().c_str());
  printf("%-12s %-40s %-40s\n", "case", "window, threaded: each round ms", "this thread alone: each round ms");
  for (const char *text : {"kumquat", "\xE4\xB8\xAD\xE5\x9B\xBD"}) {
    std::string threaded, here;
    uint64_t lines = 0, found = 0;
    for (int r = 0; r < rounds; r++) {
      char one[32];
      snprintf(one, sizeof one, "%s%.0f", r ? ", " : "", inWindow(text, &lines) * 1e3);
      threaded += one;
      snprintf(one, sizeof one, "%s%.0f", r ? ", " : "", alone(text, &found) * 1e3);
      here += one;
    }
    printf("%-12s %-40s %-40s (%lu result lines, %lu found)\n", text[0] == 'k' ? "rare word" : "hanzi word",
           threaded.c_str(), here.c_str(), (unsigned long)lines, (unsigned long)found);
  }
}

}  // namespace

int main(int argc, char **argv) {
  KivaroInstallLayers();  // the layers wired together as in the program
  const char *library = argc > 1 ? argv[1] : getenv("KV_BENCH_LIBRARY");
  if (!library || !*library) {
    printf("search_dicts_bench: no full data library given (search_dicts_bench LIBRARY, or KV_BENCH_LIBRARY); "
           "nothing measured\n");
    return 0;
  }
  char temp[] = "/tmp/kv_search_bench_XXXXXX";
  if (!mkdtemp(temp)) return 1;
  // KV_BENCH_SEARCH_CACHE: a cache folder kept from run to run (the
  // user's own), so that a run starts as the program starts the next time.
  const char *keptCache = getenv("KV_BENCH_SEARCH_CACHE");
  std::string cacheFolder = keptCache && *keptCache ? keptCache : std::string(temp) + "/cache";
  setenv("XDG_CACHE_HOME", cacheFolder.c_str(), 1);
  if (BlwckCreate() != KV_OK) return 1;
  HeadlessSetTushuguan(std::string(library) + "/");
  InitializePath("/nonexistent/app/");
  TreeInitialize();
  ConfirmDictionaryIsUsable();
  OptQuiet(OPT_SET);
  HeadlessSetNewWindowFrame(0, 44, 800, 600);
  if (FontLoadPY("/usr/share/fonts/truetype/gentiumplus/GentiumPlus-Regular.ttf") == KV_OK &&
      FontLoadHZ("/usr/share/fonts/truetype/arphic/uming.ttc") == KV_OK) {
    FontSetNameHZ("/usr/share/fonts/truetype/arphic/uming.ttc");
    FontSetSettingHZ("f");
  }
  const char *only = argc > 2 ? argv[2] : nullptr;

  std::string dump = std::string(temp) + "/cidian.txt";
  long entries = 0;
  {
    std::string text = CidianDump(&entries);
    std::ofstream(dump) << text;
  }
  if (entries <= 0) {
    fprintf(stderr, "no cidian in %s\n", library);
    return 1;
  }
  bool haveRg = system("command -v rg > /dev/null 2>&1") == 0;
  printf("%ld cidian entries\n", entries);

  // One search of the dictionary itself, timed: what a search costs that
  // reads every entry through the tree, and makes the search text.
  auto search = [](const char *text, int *fromText) {
    SearchJob *job = NewSearchJob(1);
    job->results = WjNew();
    job->uses = UUNew();
    snprintf(job->text, sizeof job->text, "%s", text);
    uint64_t found = SearchOneDictionary(job, 0);
    if (fromText) *fromText = job->cursor->fromText;
    WjFree(job->results);
    UUFree(job->uses);
    FreeSearchJob(job);
    return found;
  };
  OptSearchInclusive(OPT_CLEAR);
  // As the program does at idle after start (KV_BENCH_NO_IDLE=1: not, as
  // before it did): the search texts made ahead, a slice at a time.
  if (!getenv("KV_BENCH_NO_IDLE")) {
    auto idleStart = std::chrono::steady_clock::now();
    // Wall time and this thread's processor time of each slice: on a busy
    // machine the wall time also holds waits for a processor.
    auto threadSeconds = [] {
      timespec t;
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
      return (double)t.tv_sec + t.tv_nsec * 1e-9;
    };
    double longest = 0, longestCpu = 0;
    int slices = 0, over = 0, overCpu = 0;
    // Each slice over 8 ms of wall time, and of processor time: its number,
    // wall and processor ms, the entries it read.
    std::string overList, overCpuList;
    for (bool left = true; left; slices++) {
      auto sliceStart = std::chrono::steady_clock::now();
      double cpuStart = threadSeconds();
      uint64_t entriesBefore = SearchTextsMakingEntries();
      left = SearchTextsMakeStep(8);
      double wall = Seconds(sliceStart), cpu = threadSeconds() - cpuStart;
      longest = std::max(longest, wall);
      longestCpu = std::max(longestCpu, cpu);
      over += wall > 0.008;
      overCpu += cpu > 0.008;
      uint64_t entriesAfter = SearchTextsMakingEntries();
      if (cpu > 0.008) {
        char one[120];
        snprintf(one, sizeof one, " #%d %.1f/%.1f ms (%lu entries)", slices, wall * 1e3, cpu * 1e3,
                 (unsigned long)(entriesAfter > entriesBefore ? entriesAfter - entriesBefore : 0));
        overCpuList += one;
      }
      if (wall > 0.008) {
        char one[120];
        snprintf(one, sizeof one, " #%d %.1f/%.1f ms (%lu entries)", slices, wall * 1e3, cpu * 1e3,
                 (unsigned long)(entriesAfter > entriesBefore ? entriesAfter - entriesBefore : 0));
        overList += one;
      }
    }
    printf("search texts made at idle after start: %.2f s in all, the longest slice %.1f ms wall, %.1f ms processor "
           "time; slices over 8 ms: %d wall, %d processor (%d calls, those while the text is written on its thread "
           "included; %s)\n",
           Seconds(idleStart), longest * 1e3, longestCpu * 1e3, over, overCpu, slices, BenchLoadAverage().c_str());
    printf("a loop reading the clocks alone for as long: %s of processor time between two reads\n",
           BenchClockSteps(Seconds(idleStart)).c_str());
    if (!overCpuList.empty()) printf("slices over 8 ms of processor time (wall/processor):%s\n", overCpuList.c_str());
    if (!overList.empty()) printf("slices over 8 ms (wall/processor):%s\n", overList.c_str());
    printf("parts of a text moved to a larger block on a thread of their own: %lu\n",
           (unsigned long)SearchTextsRoomsMadeAside());
  }
  int fromText = 0, firstFromText = 0;
  auto firstStart = std::chrono::steady_clock::now();
  search("kumquat", &firstFromText);
  double firstSeconds = Seconds(firstStart);
  auto secondStart = std::chrono::steady_clock::now();
  search("kumquat", &fromText);
  double secondSeconds = Seconds(secondStart);
  printf("first search after start %.4f s (%s), second %.4f s (%s)\n", firstSeconds,
         firstFromText ? "search text found in the cache folder" : "reading the dictionary, making the search text",
         secondSeconds, fromText ? "search text" : "reading the dictionary");
  printf("search text: %s\n",
         fromText ? "the timed searches find it made (as grep finds its file in the page cache)"
                  : "NOT made (files changed in the last seconds, or no cache folder): the timed searches read the "
                    "dictionary");
  // grep (and rg) run as processes, started directly, their output read
  // through a pipe; a process that does nothing (true), started and timed
  // the same way, gives the cost of starting one, and "scan s" is grep's
  // time less that: grep's own work, to set beside the search's, which
  // runs in this process.  "shell s" is grep through popen's shell, as this
  // bench once timed it.
  double startSeconds = 0;
  SpawnCount({"true"}, 20, &startSeconds);
  printf("starting a process that does nothing (true, no shell): %.4f s (best of 20)\n", startSeconds);
  printf("%-12s %10s %10s %8s %10s %8s %10s %10s %8s %12s %7s %7s %10s\n", "case", "search s", "grep s", "ratio",
         "scan s", "ratio", "shell s", "rg s", "ratio", "entries/s", "found", "grep", "read s");

  struct Case {
    const char *name, *text, *grepArgs;
    int inclusive;
  } cases[] = {
      {"rare word", "kumquat", "-c -F kumquat", 0},
      {"common word", "the", "-c -F the", 0},
      {"hanzi word", "\xE4\xB8\xAD\xE5\x9B\xBD", "-c -F \xE4\xB8\xAD\xE5\x9B\xBD", 0},
      {"caseless", "Bank", "-c -i -F Bank", 1},
      {"regex", "re=ba[nr]k", "-c -P 'ba[nr]k'", 0},
      // Beyond the target's cases: the hanzi word with folding on (the
      // program's start setting); grep's count lacks the other forms.
      {"hanzi folded", "\xE4\xB8\xAD\xE5\x9B\xBD", "-c -F \xE4\xB8\xAD\xE5\x9B\xBD", 1},
  };
  if (only && !strcmp(only, "window")) {
    WindowSearches(5);
    only = "-";  // no case below
  }
  for (const Case &c : cases) {
    if (only && strncmp(c.name, only, strlen(only)) != 0) continue;
    OptSearchInclusive(c.inclusive ? OPT_SET : OPT_CLEAR);
    double best = 1e9;
    uint64_t found = 0;
    for (int i = 0; i < (only ? 40 : 5); i++) {
      auto start = std::chrono::steady_clock::now();
      found = search(c.text, nullptr);
      best = std::min(best, Seconds(start));
    }
    if (only) {
      printf("%s: %.4f s, %lu found\n", c.name, best, (unsigned long)found);
      continue;
    }
    SearchTextSetEnabled(false);
    auto readStart = std::chrono::steady_clock::now();
    uint64_t readFound = search(c.text, nullptr);
    double readSeconds = Seconds(readStart);
    SearchTextSetEnabled(true);
    double grepSeconds = 0, rgSeconds = 0, shellSeconds = 0;
    std::vector<std::string> grepArgv = Words(std::string("grep ") + c.grepArgs + " " + dump);
    long grepCount = SpawnCount(grepArgv, 5, &grepSeconds);
    RunCountThroughShell(std::string("grep ") + c.grepArgs + " " + dump, &shellSeconds);
    double grepScan = std::max(grepSeconds - startSeconds, 1e-6);
    std::string rg = "-";
    char rgRatio[16] = "-";
    if (haveRg) {
      std::vector<std::string> rgArgv = Words(std::string("rg ") + c.grepArgs + " " + dump);
      long rgCount = SpawnCount(rgArgv, 5, &rgSeconds);
      rg = std::to_string(rgSeconds).substr(0, 8) + (rgCount == grepCount ? "" : "!");
      snprintf(rgRatio, sizeof rgRatio, "%.2f", best / rgSeconds);
    }
    printf("%-12s %10.4f %10.4f %8.2f %10.4f %8.2f %10.4f %10s %8s %12.0f %7lu %7ld %10.4f%s%s\n", c.name, best,
           grepSeconds, best / grepSeconds, grepScan, best / grepScan, shellSeconds, rg.c_str(), rgRatio,
           entries / best, (unsigned long)found, grepCount, readSeconds,
           (long)found == grepCount ? "" : "  (counts differ)", readFound == found ? "" : "  (read finds other hits)");
  }
  if (!only) WindowSearches(3);
  unlink(dump.c_str());
  if (!keptCache || !*keptCache) std::filesystem::remove_all(cacheFolder);
  rmdir(temp);
  TreeTerminate();
  return 0;
}

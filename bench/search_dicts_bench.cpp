// Search Dictionaries over the full library's cidian beside grep (and rg
// when it is installed) over a plain-text dump of the same entries, one
// entry per line, which this program writes first.  Cases: a rare English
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
// CASE ("rare", "hanzi", ...) runs that case alone, 40 times: for a profiler.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_keys.h"
#include "documents/ch_search.h"
#include "documents/tests/cidian_dump.h"
#include "shell/common/ch_layers.h"
#include "shell/headless/headless.h"
#include "storage/ch_tree.h"
#include "storage/db_rec.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The count a command prints, and its time (best of three).
long RunCount(const std::string &command, double *seconds) {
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
  std::string cacheFolder = std::string(temp) + "/cache";
  setenv("XDG_CACHE_HOME", cacheFolder.c_str(), 1);
  if (BlwckCreate() != KV_OK) return 1;
  HeadlessSetTushuguan(std::string(library) + "/");
  InitializePath("/nonexistent/app/");
  TreeInitialize();
  ConfirmDictionaryIsUsable();
  OptQuiet(OPT_SET);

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
  int fromText = 0;
  auto firstStart = std::chrono::steady_clock::now();
  search("kumquat", &fromText);
  double firstSeconds = Seconds(firstStart);
  search("kumquat", &fromText);
  printf("search text: made by the run's first search (%.4f s, reading the dictionary); %s\n", firstSeconds,
         fromText ? "the timed searches find it made (as grep finds its file in the page cache)"
                  : "NOT made (files changed in the last seconds, or no cache folder): the timed searches read the "
                    "dictionary");
  printf("%-12s %10s %10s %8s %10s %8s %12s %7s %7s %10s\n", "case", "search s", "grep s", "ratio", "rg s", "ratio",
         "entries/s", "found", "grep", "read s");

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
  const char *only = argc > 2 ? argv[2] : nullptr;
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
    double grepSeconds = 0, rgSeconds = 0;
    long grepCount = RunCount(std::string("grep ") + c.grepArgs + " " + dump, &grepSeconds);
    std::string rg = "-";
    char rgRatio[16] = "-";
    if (haveRg) {
      std::string args = c.grepArgs;
      long rgCount = RunCount("rg " + args + " " + dump, &rgSeconds);
      rg = std::to_string(rgSeconds).substr(0, 8) + (rgCount == grepCount ? "" : "!");
      snprintf(rgRatio, sizeof rgRatio, "%.2f", best / rgSeconds);
    }
    printf("%-12s %10.4f %10.4f %8.2f %10s %8s %12.0f %7lu %7ld %10.4f%s%s\n", c.name, best, grepSeconds,
           best / grepSeconds, rg.c_str(), rgRatio, entries / best, (unsigned long)found, grepCount, readSeconds,
           (long)found == grepCount ? "" : "  (counts differ)", readFound == found ? "" : "  (read finds other hits)");
  }
  unlink(dump.c_str());
  std::filesystem::remove_all(cacheFolder);
  rmdir(temp);
  TreeTerminate();
  return 0;
}

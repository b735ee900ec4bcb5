// SPDX-License-Identifier: GPL-3.0-or-later
// Word look-up on the full library's cidian beside SQLite: every headword key
// (type 1) of the cidian tree is read into an SQLite table
// (form, n, pos) built here, then one seeded sample of 10^6 words (9 in 10
// real headwords, the rest absent) is looked up through CiLookUpWordCached
// (the tree kept open, as hover and Convert do), through CiLookUpWord (open
// and close per call, as the fillers do) and through a prepared SELECT.  The
// positions are compared first; then look-ups per second and the ratio of the
// cached look-up to SQLite are printed (target: at least 2).  SQLite is timed
// as its users run it (one read transaction, a page cache that holds the
// database) and, labelled "old", in autocommit as this bench once ran it.
//
//   ciword_bench LIBRARY [LOOKUPS]     (or KV_BENCH_LIBRARY=LIBRARY)
//
// LIBRARY is a data library folder (its K4DB holds cidian.kivarotree).
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_sqlite.h"
#include "core/ch_path.h"
#include "core/ch_utf8.h"
#include "dict/ch_ciword.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_keys.h"
#include "shell/common/ch_layers.h"
#include "shell/headless/headless.h"
#include "storage/ch_tree.h"
#include "textmodel/ch_b.h"

namespace {

struct Headword {
  std::vector<uint32_t> codePoints;
  std::string text;
};

struct Probe {
  std::vector<uint32_t> codePoints;
  std::string text;
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string Utf8(const std::vector<uint32_t> &cps) { return BenchUtf8(cps.data(), cps.size()); }

void Check(int rc, sqlite3 *db, const char *what) { BenchSqliteCheck(rc, db, "ciword_bench", what); }

}  // namespace

int main(int argc, char **argv) {
  KivaroInstallLayers();  // the layers wired together as in the program
  const char *library = BenchLibrary(argc, argv, "ciword_bench");
  if (!library) return 0;
  long lookups = argc > 2 ? atol(argv[2]) : 1000000;
  if (lookups < 1) lookups = 1;
  if (!BenchStartLibrary(library)) return 1;

  // ---- the headword keys ----
  TreeHandle *tree = nullptr;
  std::string folder;
  sqlite3 *db = nullptr;
  if (!BenchOpenCidianAndDatabase(library, "ciword_bench", "kvciword", "words.sqlite", &tree, &folder, &db)) return 1;
  std::vector<Headword> headwords;
  std::set<std::string> known;
  auto loadStart = std::chrono::steady_clock::now();
  long keys = BenchHeadwordTable(tree, db, "ciword_bench", [&](const std::vector<uint32_t> &cps, const std::string &text) {
    // The look-up takes at most CI_WORD_MAX code points.
    if ((int)cps.size() <= CI_WORD_MAX && known.insert(text).second) headwords.push_back({cps, text});
  });
  TreeClose(tree);
  printf("headword keys: %ld (%zu distinct headwords), SQLite table built in %.2f s\n", keys, headwords.size(),
         Seconds(loadStart));
  if (headwords.empty()) {
    fprintf(stderr, "ciword_bench: no headword keys\n");
    return 1;
  }

  // ---- one seeded sample ----
  std::mt19937 rng(20260214);
  std::vector<Probe> sample;
  sample.reserve((size_t)lookups);
  while ((long)sample.size() < lookups) {
    const Headword &h = headwords[rng() % headwords.size()];
    if (rng() % 10 < 9) {
      sample.push_back({h.codePoints, h.text});
      continue;
    }
    // Absent: a real headword with a character added that makes it no headword.
    std::vector<uint32_t> more = h.codePoints;
    if ((int)more.size() >= CI_WORD_MAX) more.pop_back();
    more.push_back(0x4E00 + rng() % 0x5000);
    std::string text = Utf8(more);
    if (known.count(text)) continue;
    sample.push_back({more, text});
  }

  sqlite3_stmt *select = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT pos FROM w WHERE form = ? ORDER BY n, pos LIMIT 100", -1, &select, nullptr), db,
        "prepare");
  auto sqliteLookUp = [&](const Probe &p, long *positions) {
    sqlite3_bind_text(select, 1, p.text.c_str(), (int)p.text.size(), SQLITE_STATIC);
    int found = 0;
    while (sqlite3_step(select) == SQLITE_ROW && found < CI_LOOKUP_MAX) positions[found++] = (long)sqlite3_column_int64(select, 0);
    sqlite3_reset(select);
    return found;
  };

  // ---- both give the same positions ----
  TreeHandle *cache = nullptr;
  long a[CI_LOOKUP_MAX], b[CI_LOOKUP_MAX];
  size_t checked = std::min<size_t>(sample.size(), 100000), hits = 0;
  for (size_t i = 0; i < checked; i++) {
    const Probe &p = sample[i];
    int x = CiLookUpWordCached(&cache, p.codePoints.data(), (int)p.codePoints.size(), a, CI_LOOKUP_MAX);
    int y = sqliteLookUp(p, b);
    if (x != y || !std::equal(a, a + x, b)) {
      fprintf(stderr, "ciword_bench: the look-ups differ for %s: %d positions against %d\n", p.text.c_str(), x, y);
      return 1;
    }
    if (x > 0) hits++;
  }
  printf("positions agree on %zu look-ups (%zu found)\n", checked, hits);

  // ---- timing ----
  // The cached look-up and the fair SQLite peer are timed in alternating
  // slices of the sample, each side's time the sum of its slices, so that a
  // change in the machine's load meets both alike.
  long sink = 0;
  BenchSqliteBeginRead(db, "ciword_bench");
  for (const Probe &p : sample) sink += sqliteLookUp(p, b);  // warms SQLite's page cache
  double cached = 0, sql = 0;
  constexpr size_t kSlices = 20;
  for (size_t slice = 0; slice < kSlices; slice++) {
    size_t from = sample.size() * slice / kSlices, to = sample.size() * (slice + 1) / kSlices;
    auto t = std::chrono::steady_clock::now();
    for (size_t i = from; i < to; i++)
      sink += CiLookUpWordCached(&cache, sample[i].codePoints.data(), (int)sample[i].codePoints.size(), a, CI_LOOKUP_MAX);
    cached += Seconds(t);
    t = std::chrono::steady_clock::now();
    for (size_t i = from; i < to; i++) sink += sqliteLookUp(sample[i], b);
    sql += Seconds(t);
  }
  BenchSqliteEndRead(db, "ciword_bench");
  CiCloseCached(&cache);
  auto start = std::chrono::steady_clock::now();
  for (const Probe &p : sample) sink += CiLookUpWord(p.codePoints.data(), (int)p.codePoints.size(), a, CI_LOOKUP_MAX);
  double plain = Seconds(start);

  // SQLite as the bench used to run it: each SELECT its own transaction,
  // the default page cache (the "old" figure).
  Check(sqlite3_exec(db, "PRAGMA cache_size=-2000;", nullptr, nullptr, nullptr), db, "cache");
  start = std::chrono::steady_clock::now();
  for (const Probe &p : sample) sink += sqliteLookUp(p, b);
  double sqlAutocommit = Seconds(start);

  sqlite3_finalize(select);
  sqlite3_close(db);
  std::filesystem::remove_all(folder);
  TreeTerminate();

  double n = (double)sample.size();
  printf("%ld look-ups (%ld positions found)\n", lookups, sink / 5);
  printf("CiLookUpWordCached  %12.0f look-ups/s\n", n / cached);
  printf("CiLookUpWord        %12.0f look-ups/s (tree opened and closed per call)\n", n / plain);
  printf("SQLite SELECT       %12.0f look-ups/s (fair: one read transaction, cache holding the database)\n", n / sql);
  printf("SQLite SELECT       %12.0f look-ups/s (old: autocommit, each SELECT its own transaction)\n",
         n / sqlAutocommit);
  double ratio = sql / cached;
  printf("cached look-up / SQLite, fair: %.2fx (target >= 2): %s\n", ratio, ratio >= 2 ? "met" : "NOT met");
  printf("cached look-up / SQLite, old autocommit peer: %.2fx\n", sqlAutocommit / cached);
  return 0;
}

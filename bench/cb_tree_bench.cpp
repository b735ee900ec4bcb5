// SPDX-License-Identifier: GPL-3.0-or-later
// The index engine beside SQLite and LMDB on two sets of keys, each with a
// 4-byte item, loaded in a random order, then 10^6 random exact look-ups and
// 10^5 walks of 20 keys from a random word:
//   made up     125,000 distinct 2-12 byte UTF-8 words (1-4 hanzi or
//               lower-case letters);
//   CC-CEDICT   the dictionary's distinct simple-form headwords (121,284;
//               the keys of the library's word index), read from the
//               fetched sources: the first argument, else KV_BENCH_SOURCES,
//               else build/sources under the current folder.  Each engine's load time, look-ups per second, walk time and
// file size are printed, with the engine's ratios to SQLite and LMDB.  The
// peers read as their users read: LMDB in one read transaction, SQLite in one
// read transaction with a page cache that holds the index (its autocommit
// figure, each SELECT its own transaction, is printed too, labelled "old").
// The same keys sorted are also loaded by cbbulkload and, appended, by LMDB.
//
// Three rounds on each set, the engines taking turns in each, a peer going
// first in the rounds after the first; every round's summary carries the
// load average and whether each engine's reads found what LMDB's found.
//
// Built with -DKV_BUILD_BENCH=ON; SQLite and LMDB are used by this program only.
#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/bench_load.h"
#include "storage/cb_format.h"
#include "storage/cb_ops.h"

namespace {

constexpr int kMadeUpWords = 125000;
constexpr int kLookups = 1000000;
constexpr int kWalks = 100000;
constexpr int kWalkLength = 20;

struct Data {
  std::vector<std::string> words;  // in load order (random)
  std::vector<int> probes;         // word indexes to look up
  std::vector<int> walkStarts;
  std::string dir;
  std::vector<std::pair<std::string, uint32_t>> sorted;  // the words in the tree's order
};

Data *current = nullptr;  // the key set being run
int gWordCount = 0;           // its number of words
Data &TheData() { return *current; }

// The simple-form headwords of CC-CEDICT ("TRAD SIMP [pinyin] /.../" lines),
// each once, in the file's order.
std::vector<std::string> CedictHeadwords(const std::string &path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t a = line.find(' ');
    if (a == std::string::npos) continue;
    size_t b = line.find(' ', a + 1);
    if (b == std::string::npos || line.compare(b, 2, " [") != 0) continue;
    std::string simple = line.substr(a + 1, b - a - 1);
    if (seen.insert(simple).second) out.push_back(simple);
  }
  return out;
}

// The key set: made up (cedict empty) or the headwords, shuffled into a
// random load order; the probes and walks drawn the same way for both.
Data MakeData(const std::vector<std::string> &cedict) {
  Data d;
  std::mt19937 rng(125000);
  if (!cedict.empty()) {
    d.words = cedict;
    std::shuffle(d.words.begin(), d.words.end(), rng);
  } else {
    std::unordered_set<std::string> seen;
    // Hanzi from the common block (3 bytes each) and lower-case pinyin letters.
    while ((int)d.words.size() < kMadeUpWords) {
      std::string w;
      if (rng() % 10 < 7) {
        int chars = 1 + rng() % 4;
        for (int i = 0; i < chars; i++) {
          unsigned cp = 0x4E00 + rng() % 3500;
          w += (char)(0xE0 | cp >> 12);
          w += (char)(0x80 | (cp >> 6 & 0x3F));
          w += (char)(0x80 | (cp & 0x3F));
        }
      } else {
        int len = 2 + rng() % 11;
        for (int i = 0; i < len; i++) w += (char)('a' + rng() % 26);
      }
      if (seen.insert(w).second) d.words.push_back(w);
    }
  }
  int n = (int)d.words.size();
  for (int i = 0; i < kLookups; i++) d.probes.push_back(rng() % n);
  for (int i = 0; i < kWalks; i++) d.walkStarts.push_back(rng() % n);
  for (int i = 0; i < n; i++) d.sorted.push_back({d.words[i], (uint32_t)i});
  std::sort(d.sorted.begin(), d.sorted.end());
  {
    // A folder of our own, made exclusively (mode 0700).
    std::string t = (std::filesystem::temp_directory_path() / "kvbench-XXXXXX").string();
    std::vector<char> name(t.begin(), t.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) {
      perror("mkdtemp");
      exit(1);
    }
    d.dir = name.data();
  }
  return d;
}

struct Result {
  double loadSeconds = 0, lookupsPerSecond = 0, walkSeconds = 0;
  double createSeconds = 0, closeSeconds = 0;  // this engine's load: cbcreate, and cbclose writing out
  long fileBytes = 0;
  // What the reads found, to compare between engines: the items of the
  // look-ups, and of every step of the walks with its key's first byte.
  uint64_t found = 0;
  long steps = 0;
};
std::map<std::string, Result> results;
double sortedLmdbLoad = 0;  // LMDB's load of the sorted keys (MDB_APPEND)

double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

long FileBytes(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

// ---- this engine -----------------------------------------------------------------------
// The words in the tree's order (bytes, then length) with their items, for
// the loads of sorted keys.
std::vector<std::pair<std::string, uint32_t>> &SortedWords() { return TheData().sorted; }

void RunCb(benchmark::State &state, const char *name, int buffers, bool bulk = false) {
  Data &d = TheData();
  std::vector<CbBulkEntry> entries;
  if (bulk)
    for (auto &[word, item] : SortedWords()) entries.push_back({word.data(), (int)word.size(), item});
  for (auto _ : state) {
    Result r;
    cbinit(buffers, CB_SYSTEM_BLOCK);
    std::string path = d.dir + "/words" + std::to_string(buffers) + (bulk ? "bulk" : "") + ".kivarotree";
    unlink(path.c_str());
    auto t0 = std::chrono::steady_clock::now();
    CbtHandle *t = cbcreate(path.c_str(), nullptr, CB_SYSTEM_BLOCK);
    r.createSeconds = Since(t0);
    if (bulk) {
      if (cbbulkload(t, entries.data(), entries.size()) != 1) state.SkipWithError("bulk load");
    } else {
      for (int i = 0; i < gWordCount; i++)
        if (cbinsert(t, d.words[i].data(), (int)d.words[i].size(), (uint32_t)i, 0) != 1) state.SkipWithError("insert");
    }
    auto closing = std::chrono::steady_clock::now();
    cbclose(t);
    r.closeSeconds = Since(closing);
    r.loadSeconds = Since(t0);
    r.fileBytes = FileBytes(path);
    t = cbopen(path.c_str(), nullptr, CB_MODE_READ);
    uint32_t item;
    uint64_t sum = 0;
    t0 = std::chrono::steady_clock::now();
    for (int p : d.probes) {
      const std::string &w = d.words[p];
      if (cbfind(t, w.data(), (int)w.size(), &item) != CB_EXACT) state.SkipWithError("lookup");
      sum += item;
    }
    r.lookupsPerSecond = kLookups / Since(t0);
    char key[64];
    t0 = std::chrono::steady_clock::now();
    for (int s : d.walkStarts) {
      const std::string &w = d.words[s];
      int rc = cbfind(t, w.data(), (int)w.size(), &item);
      for (int n = 0; n < kWalkLength && rc > 0; n++) {
        cbkey(t, key, sizeof key);
        sum += item + (uint8_t)key[0];
        r.steps++;
        rc = cbnext(t, &item);
      }
    }
    r.walkSeconds = Since(t0);
    r.found = sum;
    benchmark::DoNotOptimize(sum);
    cbclose(t);
    cbexit();
    results[name] = r;
    state.counters["lookups_per_s"] = r.lookupsPerSecond;
  }
}

// ---- SQLite: an indexed table, one transaction for the load, prepared statements ------------
void RunSqlite(benchmark::State &state) {
  Data &d = TheData();
  for (auto _ : state) {
    Result r;
    std::string path = d.dir + "/words.sqlite";
    unlink(path.c_str());
    sqlite3 *db;
    sqlite3_open(path.c_str(), &db);
    // A page cache that holds the whole index, as the other engines' do.
    sqlite3_exec(db, "PRAGMA cache_size = -16384", nullptr, nullptr, nullptr);
    auto t0 = std::chrono::steady_clock::now();
    sqlite3_exec(db, "CREATE TABLE words(key BLOB NOT NULL, item INTEGER NOT NULL);"
                     "CREATE INDEX words_key ON words(key, item);", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *ins;
    sqlite3_prepare_v2(db, "INSERT INTO words VALUES(?, ?)", -1, &ins, nullptr);
    for (int i = 0; i < gWordCount; i++) {
      sqlite3_bind_blob(ins, 1, d.words[i].data(), (int)d.words[i].size(), SQLITE_STATIC);
      sqlite3_bind_int64(ins, 2, i);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    r.loadSeconds = Since(t0);
    r.fileBytes = FileBytes(path);
    sqlite3_stmt *get, *walk;
    sqlite3_prepare_v2(db, "SELECT item FROM words WHERE key = ?", -1, &get, nullptr);
    sqlite3_prepare_v2(db, "SELECT key, item FROM words WHERE key >= ? ORDER BY key, item LIMIT 20", -1, &walk,
                       nullptr);
    uint64_t sum = 0;
    long steps = 0;
    auto lookUps = [&] {
      auto t = std::chrono::steady_clock::now();
      for (int p : d.probes) {
        const std::string &w = d.words[p];
        sqlite3_bind_blob(get, 1, w.data(), (int)w.size(), SQLITE_STATIC);
        if (sqlite3_step(get) != SQLITE_ROW) state.SkipWithError("lookup");
        sum += sqlite3_column_int64(get, 0);
        sqlite3_reset(get);
      }
      return kLookups / Since(t);
    };
    auto walks = [&] {
      auto t = std::chrono::steady_clock::now();
      for (int s : d.walkStarts) {
        const std::string &w = d.words[s];
        sqlite3_bind_blob(walk, 1, w.data(), (int)w.size(), SQLITE_STATIC);
        while (sqlite3_step(walk) == SQLITE_ROW) {
          sum += sqlite3_column_int64(walk, 1) + *(const uint8_t *)sqlite3_column_blob(walk, 0);
          steps++;
        }
        sqlite3_reset(walk);
      }
      return Since(t);
    };
    // The old figure: each SELECT its own transaction (autocommit).
    Result old = r;
    old.lookupsPerSecond = lookUps();
    old.walkSeconds = walks();
    old.found = sum;
    old.steps = steps;
    sum = 0;
    steps = 0;
    // As SQLite's users read: one read transaction over all the reads.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    r.lookupsPerSecond = lookUps();
    r.walkSeconds = walks();
    r.found = sum;
    r.steps = steps;
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    results["SQLite, old: autocommit"] = old;
    benchmark::DoNotOptimize(sum);
    sqlite3_finalize(get);
    sqlite3_finalize(walk);
    sqlite3_close(db);
    results["SQLite"] = r;
    state.counters["lookups_per_s"] = r.lookupsPerSecond;
  }
}

// ---- LMDB: one write transaction for the load, one read transaction for the reads -----------
// An environment in a folder of its own, without syncing: the load is
// timed as the builder would run it, not the disk.  Neither side syncs
// (this engine's close writes its buffers out without an fsync), so no
// mdb_env_sync is timed.
// A fresh environment: a round after the first starts from no data.
MDB_env *OpenLmdb(const std::string &dir) {
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  mkdir(dir.c_str(), 0700);
  MDB_env *env;
  mdb_env_create(&env);
  mdb_env_set_mapsize(env, 256u << 20);
  mdb_env_open(env, dir.c_str(), MDB_NOSYNC, 0600);
  return env;
}

void RunLmdb(benchmark::State &state) {
  Data &d = TheData();
  for (auto _ : state) {
    Result r;
    std::string dir = d.dir + "/lmdb";
    MDB_env *env = OpenLmdb(dir);
    MDB_txn *txn;
    MDB_dbi dbi;
    auto t0 = std::chrono::steady_clock::now();
    mdb_txn_begin(env, nullptr, 0, &txn);
    mdb_dbi_open(txn, nullptr, 0, &dbi);
    for (int i = 0; i < gWordCount; i++) {
      uint32_t item = i;
      MDB_val k = {d.words[i].size(), (void *)d.words[i].data()}, v = {4, &item};
      if (mdb_put(txn, dbi, &k, &v, 0) != 0) state.SkipWithError("put");
    }
    mdb_txn_commit(txn);
    r.loadSeconds = Since(t0);
    r.fileBytes = FileBytes(dir + "/data.mdb");
    mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
    uint64_t sum = 0;
    t0 = std::chrono::steady_clock::now();
    for (int p : d.probes) {
      const std::string &w = d.words[p];
      MDB_val k = {w.size(), (void *)w.data()}, v;
      if (mdb_get(txn, dbi, &k, &v) != 0) state.SkipWithError("lookup");
      uint32_t item;
      memcpy(&item, v.mv_data, 4);
      sum += item;
    }
    r.lookupsPerSecond = kLookups / Since(t0);
    MDB_cursor *cur;
    mdb_cursor_open(txn, dbi, &cur);
    t0 = std::chrono::steady_clock::now();
    for (int s : d.walkStarts) {
      const std::string &w = d.words[s];
      MDB_val k = {w.size(), (void *)w.data()}, v;
      int rc = mdb_cursor_get(cur, &k, &v, MDB_SET_RANGE);
      for (int n = 0; n < kWalkLength && rc == 0; n++) {
        uint32_t item;
        memcpy(&item, v.mv_data, 4);
        sum += item + *(const uint8_t *)k.mv_data;
        r.steps++;
        rc = mdb_cursor_get(cur, &k, &v, MDB_NEXT);
      }
    }
    r.walkSeconds = Since(t0);
    r.found = sum;
    benchmark::DoNotOptimize(sum);
    mdb_cursor_close(cur);
    mdb_txn_abort(txn);
    mdb_env_close(env);
    results["LMDB"] = r;
    state.counters["lookups_per_s"] = r.lookupsPerSecond;
  }
}

// LMDB given the same sorted keys as the bulk load, appended (MDB_APPEND):
// its load time only.
void RunLmdbSorted(benchmark::State &state) {
  Data &d = TheData();
  auto &sorted = SortedWords();
  for (auto _ : state) {
    Result r;
    std::string dir = d.dir + "/lmdbsorted";
    MDB_env *env = OpenLmdb(dir);
    MDB_txn *txn;
    MDB_dbi dbi;
    auto t0 = std::chrono::steady_clock::now();
    mdb_txn_begin(env, nullptr, 0, &txn);
    mdb_dbi_open(txn, nullptr, 0, &dbi);
    for (auto &[word, item] : sorted) {
      uint32_t value = item;
      MDB_val k = {word.size(), (void *)word.data()}, v = {4, &value};
      if (mdb_put(txn, dbi, &k, &v, MDB_APPEND) != 0) state.SkipWithError("put");
    }
    mdb_txn_commit(txn);
    r.loadSeconds = Since(t0);
    r.fileBytes = FileBytes(dir + "/data.mdb");
    mdb_env_close(env);
    sortedLmdbLoad = r.loadSeconds;
    state.counters["load_s"] = r.loadSeconds;
  }
}

void BM_KivaroTree64(benchmark::State &s) { RunCb(s, "tree, 64 buffers", 64); }
void BM_KivaroTreeBulk64(benchmark::State &s) { RunCb(s, "tree, 64 buffers, bulk", 64, true); }
void BM_KivaroTree512(benchmark::State &s) { RunCb(s, "tree, 512 buffers", 512); }
BENCHMARK(BM_KivaroTree64)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KivaroTree512)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KivaroTreeBulk64)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RunLmdbSorted)->Name("BM_LMDBSortedAppend")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RunSqlite)->Name("BM_SQLite")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RunLmdb)->Name("BM_LMDB")->Iterations(1)->Unit(benchmark::kMillisecond);

void PrintSummary() {
  printf("\n%-24s %10s %14s %12s %12s\n", "engine", "load s", "look-ups/s", "walks s", "file bytes");
  for (auto &[name, r] : results)
    printf("%-24s %10.3f %14.0f %12.3f %12ld\n", name.c_str(), r.loadSeconds, r.lookupsPerSecond, r.walkSeconds,
           r.fileBytes);
  if (!results.count("SQLite") || !results.count("LMDB")) return;
  const Result &sq = results["SQLite"], &lm = results["LMDB"];
  printf("\n%-24s %16s %16s %16s %16s %16s\n", "ratios (fair peers)", "look-ups/SQLite", "look-ups/LMDB",
         "walk SQLite/this", "walk LMDB/this", "load this/LMDB");
  for (auto &[name, r] : results) {
    if (name.rfind("SQLite", 0) == 0 || name == "LMDB") continue;
    printf("%-24s %16.2f %16.2f %16.2f %16.2f %16.2f\n", name.c_str(), r.lookupsPerSecond / sq.lookupsPerSecond,
           r.lookupsPerSecond / lm.lookupsPerSecond, sq.walkSeconds / r.walkSeconds, lm.walkSeconds / r.walkSeconds,
           r.loadSeconds / lm.loadSeconds);
  }
  printf("(targets: look-ups at least LMDB's rate (look-ups/LMDB >= 1); a load at most 3x LMDB's)\n");
  printf("values found (look-ups' items, walks' items and keys) against LMDB's:");
  for (auto &[name, r] : results)
    if (name != "LMDB")
      printf(" %s %s;", name.c_str(), r.found == lm.found && r.steps == lm.steps ? "the same" : "DIFFERENT");
  printf(" (%ld walk steps)\n", lm.steps);
  // Inserting one key at a time in random order (the editor's own saves,
  // not the builder's path, which sorts first and bulk-loads).
  printf("random order inserts: LMDB %.3f s;", lm.loadSeconds);
  for (const char *name : {"tree, 64 buffers", "tree, 512 buffers"})
    if (results.count(name))
      printf(" %s %.3f s (%.1fx LMDB's);", name, results[name].loadSeconds, results[name].loadSeconds / lm.loadSeconds);
  printf("\n");
  if (sortedLmdbLoad > 0 && results.count("tree, 64 buffers, bulk"))
    printf("sorted keys: bulk load %.3f s, LMDB appending them %.3f s: %.2fx LMDB's (target <= 3); against LMDB's "
           "load in random order: %.2fx\n",
           results["tree, 64 buffers, bulk"].loadSeconds, sortedLmdbLoad,
           results["tree, 64 buffers, bulk"].loadSeconds / sortedLmdbLoad,
           results["tree, 64 buffers, bulk"].loadSeconds / lm.loadSeconds);
  if (results.count("tree, 64 buffers, bulk")) {
    const Result &b = results["tree, 64 buffers, bulk"];
    printf("bulk load's parts: cbcreate %.4f s, cbbulkload %.4f s, cbclose (writing the buffers out) %.4f s\n",
           b.createSeconds, b.loadSeconds - b.createSeconds - b.closeSeconds, b.closeSeconds);
  }
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  std::string sources = argc > 1 ? argv[1] : getenv("KV_BENCH_SOURCES") ? getenv("KV_BENCH_SOURCES") : "build/sources";
  std::vector<std::string> cedict = CedictHeadwords(sources + "/cedict/cedict_ts.u8.js");
  if (cedict.empty()) {
    fprintf(stderr, "no CC-CEDICT in %s/cedict (give the fetched sources folder)\n", sources.c_str());
    return 1;
  }
  Data sets[2] = {MakeData({}), MakeData(cedict)};
  const char *setNames[2] = {"made-up keys", "CC-CEDICT's simple-form headwords"};
  for (int set = 0; set < 2; set++) {
  current = &sets[set];
  gWordCount = (int)current->words.size();
  results.clear();
  sortedLmdbLoad = 0;
  printf("\n######## %s: %d keys\n", setNames[set], gWordCount);
  // Three rounds; in each the engines take turns, so that a change in the
  // machine's load between them shows in one round, not in one engine.
  // The one going first moves on from round to round.
  const char *order[] = {"^BM_KivaroTree64/", "^BM_SQLite/", "^BM_LMDB/", "^BM_KivaroTree512/", "^BM_LMDBSortedAppend/",
                         "^BM_KivaroTreeBulk64/"};
  constexpr int kEngines = sizeof order / sizeof order[0];
  for (int round = 1; round <= 3; round++) {
    for (int k = 0; k < kEngines; k++) {
      benchmark::ConsoleReporter reporter;
      benchmark::RunSpecifiedBenchmarks(&reporter, order[(k + 2 * (round - 1)) % kEngines]);
    }
    printf("\n==== %s, round %d (%s)", setNames[set], round, BenchLoadAverage().c_str());
    PrintSummary();
    fflush(stdout);
  }
  std::error_code ignored;
  std::filesystem::remove_all(TheData().dir, ignored);
  }
  benchmark::Shutdown();
  return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// What the benchmarks that measure against SQLite share: the start-up on the
// full data library, a scratch folder for the database and a check that ends
// the run on an SQLite failure.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// A new folder in the temporary directory named prefix-XXXXXX; "" on failure.
inline std::string BenchScratchFolder(const char *prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  if (!mkdtemp(name.data())) {
    perror("mkdtemp");
    return "";
  }
  return name.data();
}

// Ends the program with SQLite's message unless rc is a success code.
inline void BenchSqliteCheck(int rc, sqlite3 *db, const char *program, const char *what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    fprintf(stderr, "%s: %s: %s\n", program, what, sqlite3_errmsg(db));
    exit(1);
  }
}

// SQLite set up for reads as its users run it: a page cache that holds the
// whole database (cache_size in KiB when negative) and one read transaction
// held over all the reads (a deferred BEGIN takes the shared lock at the first
// SELECT and keeps it, so no statement re-checks the schema or the file).
// Without it every SELECT takes and drops its own lock: the "autocommit"
// figure the benchmarks print beside it, labelled.
inline void BenchSqliteBeginRead(sqlite3 *db, const char *program) {
  BenchSqliteCheck(sqlite3_exec(db, "PRAGMA cache_size=-524288; BEGIN;", nullptr, nullptr, nullptr), db, program,
                   "begin a read transaction");
}

inline void BenchSqliteEndRead(sqlite3 *db, const char *program) {
  BenchSqliteCheck(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, program, "end the read transaction");
}

// ---- start-up on the full data library ---------------------------------------------------
#include "bench/bench_library.h"

// The cidian tree of a data library.
inline std::filesystem::path BenchCidianPath(const char *library) {
  return std::filesystem::path(library) / "K4DB" / "cidian.kivarotree";
}

// The data library named by argv[1] or KV_BENCH_LIBRARY when it holds a
// cidian; otherwise says that nothing is measured and answers nullptr.
inline const char *BenchLibrary(int argc, char **argv, const char *program) {
  const char *library = argc > 1 ? argv[1] : getenv("KV_BENCH_LIBRARY");
  if (!library || !*library || !std::filesystem::exists(BenchCidianPath(library))) {
    printf("%s: no full data library given (%s LIBRARY, or KV_BENCH_LIBRARY); nothing measured\n", program, program);
    return nullptr;
  }
  return library;
}

// The library's cidian tree opened for reading, and a new SQLite database
// named file in a new scratch folder prefix-XXXXXX (for the caller to remove);
// false (having said why) when either cannot be had.
inline bool BenchOpenCidianAndDatabase(const char *library, const char *program, const char *prefix, const char *file,
                                       TreeHandle **tree, std::string *folder, sqlite3 **db) {
  *tree = TreeOpenRead(BenchCidianPath(library).c_str());
  if (!*tree) {
    fprintf(stderr, "%s: cannot open the cidian tree of %s\n", program, library);
    return false;
  }
  *folder = BenchScratchFolder(prefix);
  if (folder->empty()) return false;
  *db = nullptr;
  BenchSqliteCheck(sqlite3_open((*folder + "/" + file).c_str(), db), *db, program, "open");
  return true;
}

// ---- the cidian's headword keys as an SQLite table ------------------------------------------
#include <functional>

#include "core/ch_utf8.h"
#include "dict/ch_keys.h"

// The headword of a type-1 key: UTF-16 big-endian code units up to the two
// zero bytes; the 16-bit number after them.
inline bool BenchDecodeHeadwordKey(const uint8_t *key, int length, std::vector<uint32_t> *out, int *number) {
  if (length < 5 || key[0] != CI_KEY_HEADWORD) return false;
  int end = length - 4;
  out->clear();
  for (int i = 1; i + 1 < end; i += 2) {
    uint32_t unit = (uint32_t)key[i] << 8 | key[i + 1];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < end) {
      uint32_t low = (uint32_t)key[i + 2] << 8 | key[i + 3];
      out->push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      i += 2;
    } else {
      out->push_back(unit);
    }
  }
  *number = key[length - 2] << 8 | key[length - 1];
  return !out->empty();
}

inline std::string BenchUtf8(const uint32_t *cps, size_t n) {
  std::string s;
  char buffer[8];
  for (size_t i = 0; i < n; i++) {
    Utf8EncodeZ(cps[i], buffer);
    s += buffer;
  }
  return s;
}

// Every headword key of the open cidian tree into a new table
// w (form, n, pos) of db; each headword is also handed to `each`.  The
// number of keys.
inline long BenchHeadwordTable(TreeHandle *tree, sqlite3 *db, const char *program,
                               const std::function<void(const std::vector<uint32_t> &, const std::string &)> &each) {
  BenchSqliteCheck(sqlite3_exec(db,
                                "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                                "CREATE TABLE w (form TEXT, n INTEGER, pos INTEGER, PRIMARY KEY(form, n, pos)) "
                                "WITHOUT ROWID; BEGIN;",
                                nullptr, nullptr, nullptr),
                   db, program, "create");
  sqlite3_stmt *insert = nullptr;
  BenchSqliteCheck(sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO w VALUES (?, ?, ?)", -1, &insert, nullptr), db,
                   program, "prepare");
  uint8_t first = CI_KEY_HEADWORD;
  uint32_t item = 0;
  int r = TreeFind(tree, &first, 1, &item);
  uint8_t key[256];
  std::vector<uint32_t> cps;
  long keys = 0;
  while (r != -1 && r != -3) {
    int length = TreeKeyLenOrZero(tree);
    if (length < 1 || length > (int)sizeof key) break;
    TreeKey(tree, key, sizeof key);
    if (key[0] != CI_KEY_HEADWORD) break;
    int number = 0;
    if (BenchDecodeHeadwordKey(key, length, &cps, &number) && TreeCurr(tree, &item) >= 0) {
      std::string text = BenchUtf8(cps.data(), cps.size());
      sqlite3_bind_text(insert, 1, text.c_str(), (int)text.size(), SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 2, number);
      sqlite3_bind_int64(insert, 3, item);
      BenchSqliteCheck(sqlite3_step(insert), db, program, "insert");
      sqlite3_reset(insert);
      keys++;
      each(cps, text);
    }
    r = TreeNext(tree, &item);
  }
  sqlite3_finalize(insert);
  BenchSqliteCheck(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, program, "commit");
  return keys;
}

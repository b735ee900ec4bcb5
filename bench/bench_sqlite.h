// What the benchmarks that measure against SQLite share: a scratch folder for
// the database and a check that ends the run on an SQLite failure.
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

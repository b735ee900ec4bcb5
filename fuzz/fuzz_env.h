// SPDX-License-Identifier: GPL-3.0-or-later
// What every fuzz target needs before its first input: a private folder for
// temporary files (the error log and cache files included), a data library
// folder (with "K4DB") for the readers that look there, and the error state
// reset.  Made once per process and removed
// when the process ends normally (the end of a timed run included).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/ch_err.h"
#include "core/ch_path.h"
#include "shell/common/ch_layers.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_b.h"

inline const std::filesystem::path &FuzzDir() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path d = std::filesystem::temp_directory_path() / ("kvfuzz_" + std::to_string(getpid()));
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d / "K4DB");
    // The error log and the cache files land in the folder too.
    setenv("XDG_STATE_HOME", (d / "state").c_str(), 1);
    setenv("XDG_CACHE_HOME", (d / "cache").c_str(), 1);
    KivaroInstallLayers();  // the layers wired together as in the program
    HeadlessReset();
    HeadlessSetTempDir(d.string());
    HeadlessSetTushuguan(d.string());
    InitializePath("/nonexistent/app/");
    // Kept beyond the destruction of this function's statics.
    static const std::string *kept = new std::string(d.string());
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*kept, ignored);
    });
    return d;
  }();
  return dir;
}

// FuzzDir, and the block store the texts live in (made once).
inline void FuzzStore() {
  static const bool made = [] {
    FuzzDir();
    if (BlwckCreate() != KV_OK) abort();
    return true;
  }();
  (void)made;
}

// Writes the input to a file of the fuzz folder; answers its path.
inline std::string FuzzWrite(const char *name, const uint8_t *data, size_t size) {
  std::string path = (FuzzDir() / name).string();
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
  return path;
}

// Reports pile up in a fuzzing run: drop them after each input.
inline void FuzzForgetReports() {
  HeadlessShowPendingReports();
  ErrResetForTest();
}

// What every fuzz target needs before its first input: a private folder for
// temporary files, a data library folder (with "K4DB") for the readers that
// look there, and the error state reset.  Made once per process.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/ch_err.h"
#include "core/ch_path.h"
#include "shell/headless/headless.h"

inline const std::filesystem::path &FuzzDir() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path d = std::filesystem::temp_directory_path() / ("kvfuzz_" + std::to_string(getpid()));
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d / "K4DB");
    HeadlessReset();
    HeadlessSetTempDir(d.string());
    HeadlessSetTushuguan(d.string());
    InitializePath("/nonexistent/app/");
    return d;
  }();
  return dir;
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

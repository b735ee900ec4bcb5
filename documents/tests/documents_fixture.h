// SPDX-License-Identifier: GPL-3.0-or-later
// Document windows over a private data library that holds code tables made
// from ICU's converters, and a private preferences folder; helpers to write
// small files byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/ch_path.h"
#include "dict/ch_codetab.h"
#include "windows/ch_instant.h"
#include "windows/tests/vv_fixture.h"

class DocsTest : public WindowListTest {
 protected:
  void SetUp() override {
    WindowListTest::SetUp();
    PathResetForTest();
    lib_ = dir_ / "lib";
    prefs_ = dir_ / "prefs";
    std::filesystem::create_directories(lib_ / "K4DB");
    std::filesystem::create_directories(prefs_);
    if (withTables_) {
      static uint16_t gb[CT_GBKUNI_COUNT], b5[CT_B5PUNI_COUNT];
      static bool made = false;
      if (!made) {
        ASSERT_EQ(CodeTabGbkFromIcu(gb), KV_OK);
        ASSERT_EQ(CodeTabBig5FromIcu(b5), KV_OK);
        made = true;
      }
      WriteTable(lib_ / "K4DB" / "gbkuni.kivarobin", gb, CT_GBKUNI_COUNT);
      WriteTable(lib_ / "K4DB" / "b5puni.kivarobin", b5, CT_B5PUNI_COUNT);
    }
    HeadlessSetTushuguan((lib_.string() + "/"));
    HeadlessSetPreferencesDir(prefs_.string());
    InitializePath("/app/");
    LoadBig5GbkTables();
    // The library has no dictionaries: the Instant Look-up pane, which
    // describes the caret after every command, reads none.
    InstantLookupPause(OPT_SET);
  }
  void TearDown() override {
    InstantLookupPause(OPT_CLEAR);
    UnloadBig5GbkTables();
    PathResetForTest();
    WindowListTest::TearDown();
  }
  static void WriteTable(const std::filesystem::path &path, const uint16_t *values, int count) {
    std::string bytes;
    for (int i = 0; i < count; i++) {
      bytes += static_cast<char>(values[i] >> 8);
      bytes += static_cast<char>(values[i] & 0xFF);
    }
    WriteBytes(path, bytes);
  }
  static void WriteBytes(const std::filesystem::path &path, const std::string &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  static std::string ReadBytes(const std::filesystem::path &path) {
    std::string bytes;
    if (FILE *f = fopen(path.c_str(), "rb")) {
      char chunk[4096];
      size_t got;
      while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, got);
      fclose(f);
    }
    return bytes;
  }
  // A file of the bytes in the test's folder, opened for reading.
  FILE *OpenBytes(const std::string &name, const std::string &bytes) {
    WriteBytes(dir_ / name, bytes);
    return fopen((dir_ / name).c_str(), "rb");
  }
  std::filesystem::path lib_, prefs_;
  bool withTables_ = true;  // false: the code table files are missing
};

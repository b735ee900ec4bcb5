// SPDX-License-Identifier: GPL-3.0-or-later
// A private data library (for the error log and the store file) and an
// empty loaded description store, with builders that write small
// descriptions into it through the system's own packer.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "core/ch_err.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "shell/headless/headless.h"
#include "strokes/ch_bincdl.h"
#include "strokes/ch_stype.h"
#include "strokes/ch_zz.h"

class CdlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrResetForTest();
    HeadlessReset();
    PathResetForTest();
    lib_ = std::filesystem::path(::testing::TempDir()) /
           ("cdl_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(lib_);
    std::filesystem::create_directories(lib_ / "K4DB");
    HeadlessSetTushuguan(lib_.string());
    setenv("XDG_STATE_HOME", (lib_ / "state").c_str(), 1);
    InitializePath("/nonexistent/app/");
    BinCdlSetStore(NewBinCdl());
    ASSERT_NE(BinCdlStore(), nullptr);
  }
  void TearDown() override {
    BinCdlSetStore(nullptr);
    ErrResetForTest();
    PathResetForTest();
    std::filesystem::remove_all(lib_);
  }
  std::string Log() const {
    std::ifstream in(lib_ / "state" / "kivaro" / "error_log.kivaro");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path Dict(const char *name) const { return lib_ / "K4DB" / name; }
  std::filesystem::path lib_;
};

inline Miaomiao *NewDesc(uint32_t zi, uint32_t variant = 0) {
  Miaomiao *m = NewMiaomiao();
  m->zi = zi;
  m->variant = variant;
  return m;
}

// A stroke with its points as x, y, x, y, ...
inline Noodle *AddStroke(Miaomiao *m, uint16_t type, std::initializer_list<int> xy,
                         uint16_t head = 0, uint16_t tail = 0) {
  Noodle *n = MiaomiaoAddNoodle(m);
  n->kind = NOODLE_STROKE;
  n->strokeType = type;
  n->pointCount = StrokeTypePointCount(type);
  n->head = head;
  n->tail = tail;
  int i = 0;
  for (int v : xy) {
    n->points[i / 2][i % 2] = static_cast<uint8_t>(v);
    i++;
  }
  return n;
}

inline Noodle *AddComp(Miaomiao *m, uint32_t zi, uint32_t variant, int x1 = 0, int y1 = 0,
                       int x2 = 128, int y2 = 128) {
  Noodle *n = MiaomiaoAddNoodle(m);
  n->kind = NOODLE_COMPONENT;
  n->compZi = zi;
  n->compVariant = variant;
  n->pointCount = 2;
  n->points[0][0] = static_cast<uint8_t>(x1);
  n->points[0][1] = static_cast<uint8_t>(y1);
  n->points[1][0] = static_cast<uint8_t>(x2);
  n->points[1][1] = static_cast<uint8_t>(y2);
  return n;
}

// Saves into the loaded store and frees the description.
inline void Store(Miaomiao *m) {
  EXPECT_EQ(SaveMiaomiaoToLoadedBinCdl(m), KV_OK);
  FreeMiaomiao(m);
}

// A character of `strokes` horizontal strokes.
inline void StoreStrokes(uint32_t zi, int strokes, uint32_t variant = 0) {
  Miaomiao *m = NewDesc(zi, variant);
  for (int i = 0; i < strokes; i++) AddStroke(m, STYPE_H, {10, 10 + i * 4, 110, 10 + i * 4});
  Store(m);
}

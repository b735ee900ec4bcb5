// SPDX-License-Identifier: GPL-3.0-or-later
// The full data library of the data build (label "data"; run after
// data.FullBuild), opened as the program opens it: options quiet, the
// library as the program's own, the tree files and the dictionaries ready.
// The data tests of this folder start from here and add their own set-up.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "dict/ch_dictfile.h"
#include "shell/headless/headless.h"
#include "storage/ch_tree.h"
#include "textmodel/tests/wj_fixture.h"

class FullLibraryTest : public BlockStoreTest {
 protected:
  // KV_DATA_TEST_LIBRARY points the checks at another build's library (to
  // see a check fail on an older one).
  static inline const std::string kLibrary =
      getenv("KV_DATA_TEST_LIBRARY") ? getenv("KV_DATA_TEST_LIBRARY") : KV_FULL_LIBRARY_DIR;

  void SetUp() override {
    BlockStoreTest::SetUp();
    for (const char *tree : {"cidian.kivarotree", "zidian.kivarotree"})
      ASSERT_TRUE(std::filesystem::exists(kLibrary + "/K4DB/" + tree)) << "run data.FullBuild first";
    CZYResetForTest();
    PathResetForTest();
    OptQuiet(OPT_SET);
    HeadlessSetTushuguan(kLibrary + "/");
    InitializePath("/nonexistent/app/");
    TreeInitialize();
    ConfirmDictionaryIsUsable();
  }
  void TearDown() override {
    TreeTerminate();
    CZYResetForTest();
    PathResetForTest();
    OptQuiet(OPT_CLEAR);
    BlockStoreTest::TearDown();
  }
};

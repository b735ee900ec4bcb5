// SPDX-License-Identifier: GPL-3.0-or-later
// The description store of the full data build (label "data"; run after
// data.FullBuild), loaded over the private library of CdlTest, and the
// characters it describes.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/ch_utf8.h"
#include "strokes/tests/cdl_fixture.h"

class FullStoreTest : public CdlTest {
 protected:
  void SetUp() override {
    CdlTest::SetUp();
    const std::string path = std::string(KV_FULL_LIBRARY_DIR) + "/K4DB/" + kBinCdlFileName;
    FILE *f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << "run data.FullBuild first";
    BinCDL *store = LoadBinCdlFile(f);
    fclose(f);
    ASSERT_NE(store, nullptr);
    BinCdlSetStore(store);
  }
  // Every character with a description of variant 0, in code point order.
  static std::vector<uint32_t> Described() {
    std::vector<uint32_t> out;
    uint32_t smallest = 0, largest = 0;
    if (BinCdlZiRange(BinCdlStore(), &smallest, &largest) != KV_OK) return out;
    for (uint32_t cp = smallest; cp <= largest && cp < UNI_PAST_END; cp = UniNextScalar(cp))
      if (BinCdlHasZi(cp, 0)) out.push_back(cp);
    return out;
  }
};

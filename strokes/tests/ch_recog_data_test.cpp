// Handwriting candidates over the full data build (label "data"): every
// described character without "path" strokes is listed in the stroke
// index under the stroke count its description has, the count a writer
// produces.
#include "strokes/ch_recog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "dict/ch_bihuapage.h"
#include "storage/ch_tree.h"
#include "textmodel/ch_b.h"
#include "strokes/tests/full_store_fixture.h"

namespace {

class FullRecog : public FullStoreTest {
 protected:
  void SetUp() override {
    FullStoreTest::SetUp();
    PathResetForTest();
    HeadlessSetTushuguan(KV_FULL_LIBRARY_DIR);
    InitializePath("/nonexistent/app/");
    HeadlessSetTempDir(lib_.string());
    ASSERT_EQ(BlwckCreate(), KV_OK);  // the index is read through the block store
    TreeInitialize();
  }
  void TearDown() override {
    TreeTerminate();
    BlwckTerminate();
    FullStoreTest::TearDown();
  }
};

TEST_F(FullRecog, DescribedCharactersAreListedUnderTheirOwnStrokeCount) {
  std::map<int, std::vector<uint32_t>> lists;
  int checked = 0, missing = 0;
  for (uint32_t zi : Described()) {
    if (!UniIsHanzi(zi)) continue;
    Miaomiao *m = NewMiaomiaoFromBinCdl(zi, 0);
    ASSERT_NE(m, nullptr);
    uint8_t types[512];
    size_t n = GetStrokeTypeSequence(m, types, sizeof types, 0, 0);
    FreeMiaomiao(m);
    if (n == 0 || std::find(types, types + n, (uint8_t)STYPE_PATH) != types + n) continue;
    auto it = lists.find((int)n);
    if (it == lists.end()) {
      std::vector<uint32_t> list(RECOG_CANDIDATES_MAX);
      int found = BihuaCharsWithStrokesAll((int)n, list.data(), (int)list.size());
      list.resize(found > 0 ? (size_t)found : 0);
      std::sort(list.begin(), list.end());
      it = lists.emplace((int)n, list).first;
    }
    checked++;
    if (!std::binary_search(it->second.begin(), it->second.end(), zi)) {
      if (++missing <= 20) ADD_FAILURE() << std::hex << "U+" << zi << std::dec << " not listed under " << n;
    }
  }
  EXPECT_GT(checked, 5000);
  EXPECT_EQ(missing, 0);
}

}  // namespace

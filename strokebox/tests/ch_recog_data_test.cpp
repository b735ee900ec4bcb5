// Handwriting candidates over the full data build (label "data"): every
// described character without "path" strokes is listed in the stroke
// index under the stroke count its description has, the count a writer
// produces.
#include "strokebox/ch_recog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/ch_utf8.h"
#include "lookup/ch_bihuapage.h"
#include "storage/ch_tree.h"
#include "strokes/tests/full_store_fixture.h"
#include "textmodel/ch_b.h"
#include <memory>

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

// The medians of one character of the builder's source data, in box units,
// y down: its strokes as a careful writer draws them.
std::vector<std::vector<std::pair<float, float>>> SourceMedians(const std::string &ch) {
  std::ifstream in(std::string(KV_DATA_SOURCES_DIR) + "/strokes/hanzi-writer-data.tsv");
  std::string line;
  std::vector<std::vector<std::pair<float, float>>> strokes;
  while (std::getline(in, line)) {
    if (line.compare(0, ch.size() + 1, ch + "\t") != 0) continue;
    size_t at = line.find('[', line.find("\"medians\""));
    int depth = 0;
    std::vector<double> numbers;
    for (size_t i = at; i < line.size(); i++) {
      char c = line[i];
      if (c == '[') {
        if (++depth == 2) strokes.emplace_back();
        if (depth == 3) numbers.clear();
      } else if (c == ']') {
        if (depth == 3 && numbers.size() == 2)
          strokes.back().push_back({(float)(numbers[0] / 8), (float)((900 - numbers[1]) / 8)});
        if (--depth == 0) break;
      } else if (depth == 3 && (c == '-' || (c >= '0' && c <= '9'))) {
        char *end = nullptr;
        numbers.push_back(strtod(line.c_str() + i, &end));
        i = size_t(end - line.c_str()) - 1;
      }
    }
    break;
  }
  return strokes;
}

// Written with the brush from the character's own medians: 為 (all its
// strokes were once paths framing the whole box) and 盖 come out first.
TEST_F(FullRecog, OwnMediansWrittenWithTheBrushAreRecognised) {
  for (const char *ch : {"為", "盖"}) {
    auto strokes = SourceMedians(ch);
    ASSERT_FALSE(strokes.empty()) << ch;
    auto writing = std::make_unique<RecogStrokes>();
    RecogStrokesInit(writing.get());
    for (const auto &s : strokes) {
      std::vector<float> x, y;
      for (auto [px, py] : s) x.push_back(px), y.push_back(py);
      float ox[RECOG_USER_POINTS], oy[RECOG_USER_POINTS];
      ResamplePath((int)x.size(), x.data(), y.data(), RECOG_USER_POINTS, ox, oy);
      for (int i = 0; i < RECOG_USER_POINTS; i++)
        MMStrokeAddPoint(writing.get(), i == RECOG_USER_POINTS - 1, ox[i], oy[i]);
    }
    RecogSetOptions(0, 0);
    int length = 0;
    EXPECT_EQ(RecognizeBrushStrokes(writing.get()), Utf8Decode(ch, &length)) << ch;
  }
}

}  // namespace

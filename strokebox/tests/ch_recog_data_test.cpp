// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/ch_utf8.h"
#include "lookup/ch_bihuapage.h"
#include "storage/ch_tree.h"
#include "strokebox/tests/kanjivg_drawing.h"
#include "strokes/tests/full_store_fixture.h"
#include "textmodel/ch_b.h"
#include "windows/ch_chooser.h"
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

// A writing as the brush tool records it: each stroke, given as points in
// the 128-unit box, y down, resampled to the points the brush keeps.
template <typename Point>
std::unique_ptr<RecogStrokes> Recorded(const std::vector<std::vector<Point>> &strokes) {
  auto writing = std::make_unique<RecogStrokes>();
  RecogStrokesInit(writing.get());
  for (const auto &s : strokes) {
    std::vector<float> x, y;
    for (auto [px, py] : s) x.push_back((float)px), y.push_back((float)py);
    if (x.size() == 1) x.push_back(x[0]), y.push_back(y[0]);
    float ox[RECOG_USER_POINTS], oy[RECOG_USER_POINTS];
    ResamplePath((int)x.size(), x.data(), y.data(), RECOG_USER_POINTS, ox, oy);
    for (int i = 0; i < RECOG_USER_POINTS; i++) MMStrokeAddPoint(writing.get(), i == RECOG_USER_POINTS - 1, ox[i], oy[i]);
  }
  return writing;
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
    auto writing = Recorded(strokes);
    RecogSetOptions(0, 0);
    int length = 0;
    EXPECT_EQ(RecognizeBrushStrokes(writing.get()), Utf8Decode(ch, &length)) << ch;
  }
}

// The character a writing is typed as (list: offered first in the list
// instead; -1 none).  The writing is used up.
long TypedAs(RecogStrokes *writing, bool list) {
  RecogSetOptions(0, list ? 1 : 0);
  long got = RecognizeBrushStrokes(writing);
  if (list) {
    ChooserState *chooser = ChooserCurrent();
    got = chooser && !chooser->chars.empty() ? (long)chooser->chars.front() : -1;
    ChooserHandleEvent(nullptr, 0);
  }
  RecogSetOptions(0, 0);
  return got;
}

std::string ZiName(long zi) {
  char out[8] = "?";
  if (zi > 0) Utf8EncodeZ((uint32_t)zi, out);
  return out;
}

// A learner's writing, drawn by hand here rather than taken from the
// builder's source: each stroke a few points in the 128-unit box, y down.
struct Learned {
  const char *ch;
  const char *strokes;  // "x,y x,y ...;" per stroke
  // Writings of ten that may go elsewhere, on each seed but the first: the
  // matcher misses these a few times in a thousand writings (脱 to 脫, 己
  // to 已, 旦 to 且, 返 to 还, 板 to 枥, and 元), every other one never.
  int misses = 0;
};
const Learned kLearned[] = {
    // Characters of one shape: the common one wins.
    {"内", "25,40 25,118; 25,40 103,40 103,112 92,104; 64,8 62,48 40,86; 66,58 88,86"},
    {"尚", "64,5 64,30; 36,14 46,30; 96,12 82,30; 20,40 20,118; 20,40 108,40 108,112 97,104; "
           "45,60 45,92; 45,60 83,60 83,92; 45,92 83,92"},
    {"脱", "20,16 20,88 8,116; 20,16 44,16 44,112 36,104; 20,44 44,44; 20,70 44,70; 62,6 70,22; 104,6 92,22; "
           "58,30 58,60; 58,30 106,30 106,60; 58,60 106,60; 74,60 72,92 52,116; 90,60 90,106 96,113 122,113 122,98", 1},
    {"由", "25,36 25,112; 25,36 103,36 103,112; 25,74 103,74; 64,8 64,112; 25,112 103,112"},
    // A rare look-alike yields to the common character: 毋 written with its
    // middle stroke nearly upright, as 毌 has it, is still 毋.
    {"毋", "40,22 38,50 32,88 34,94 96,104; 46,24 86,18 94,26 78,108 64,106; 64,28 62,60 53,98; 16,60 112,56", 1},
    // 由 with its 竖 before the middle 横, the order 甴 is described in.
    {"由", "25,36 25,112; 25,36 103,36 103,112; 64,8 64,112; 25,74 103,74; 25,112 103,112", 2},
    // 反's first stroke drawn left to right, as a 横 (the way another
    // tradition writes it), where the description has a 撇 drawn leftwards:
    // still 反, not 友 whose 横 runs the same way, nor 还 or 枥 for 返 and 板.
    {"反", "28,20 104,16; 32,22 32,70 14,112; 40,48 90,44 78,82 30,112; 44,60 78,92 114,110"},
    {"返", "52,22 112,18; 56,24 56,52 44,82; 60,38 98,34 84,62 50,86; 62,48 88,70 114,82; 18,22 30,34; "
           "14,56 34,54 22,74 36,82 20,100; 12,100 30,98 70,108 118,114", 1},
    {"板", "8,40 46,38; 28,12 28,118; 26,42 8,84; 30,52 44,64; "
           "56,22 118,18; 60,24 60,70 48,108; 66,50 108,46 98,80 58,112; 70,62 98,92 120,110", 1},
    // Near pairs: each written the way it is written.
    {"于", "30,34 98,34; 14,66 114,66; 64,34 64,112 50,102"},
    {"干", "30,34 98,34; 14,66 114,66; 64,20 64,118"},
    {"己", "30,28 94,28 94,62; 30,62 94,62; 30,62 30,106 40,114 112,114 112,96", 1},
    {"亡", "62,10 70,28; 18,38 110,38; 34,38 34,108 112,108"},
    {"旦", "38,18 38,86; 38,18 90,18 90,86; 38,52 90,52; 38,86 90,86; 10,112 118,112", 1},
    {"且", "38,12 38,110; 38,12 90,12 90,110; 38,44 90,44; 38,77 90,77; 12,110 116,110"},
    {"史", "34,16 34,58; 34,16 94,16 94,58; 34,58 94,58; 64,6 62,72 22,116; 38,70 112,116"},
    {"央", "30,34 30,70; 30,34 98,34 98,70; 8,70 120,70; 64,8 62,76 18,118; 66,80 114,118"},
    {"元", "34,28 94,28; 14,56 114,56; 50,56 46,92 18,116; 76,56 76,104 86,112 116,112 116,96", 1},
    {"亢", "60,8 68,24; 14,36 114,36; 44,52 40,90 16,116; 44,52 80,52 80,104 90,112 118,112 118,96"},
};

std::vector<std::vector<std::pair<float, float>>> LearnerStrokes(const char *text) {
  std::vector<std::vector<std::pair<float, float>>> strokes(1);
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    bool ends = word.back() == ';';
    if (ends) word.pop_back();
    if (!word.empty()) {
      size_t comma = word.find(',');
      strokes.back().push_back({std::stof(word.substr(0, comma)), std::stof(word.substr(comma + 1))});
    }
    if (ends) strokes.emplace_back();
  }
  if (strokes.back().empty()) strokes.pop_back();
  return strokes;
}

// One writing as a learner's hand varies it: the whole slanted, stretched
// and moved a little, each stroke shifted on its own, every point shaken.
std::unique_ptr<RecogStrokes> Perturbed(const std::vector<std::vector<std::pair<float, float>>> &strokes,
                                        std::mt19937 &random) {
  std::uniform_real_distribution<float> stretch(0.88f, 1.12f), slant(-0.08f, 0.08f), shift(-3, 3), move(-6, 6);
  std::normal_distribution<float> shake(0, 1.2f);
  float sx = stretch(random), sy = stretch(random), shear = slant(random), ox = move(random), oy = move(random);
  auto writing = std::make_unique<RecogStrokes>();
  RecogStrokesInit(writing.get());
  for (const auto &s : strokes) {
    float dx = shift(random), dy = shift(random);
    std::vector<float> x, y;
    for (auto [px, py] : s) {
      float u = px - 64, v = py - 64;
      x.push_back(64 + ox + dx + sx * (u + shear * v) + shake(random));
      y.push_back(64 + oy + dy + sy * v + shake(random));
    }
    float rx[RECOG_USER_POINTS], ry[RECOG_USER_POINTS];
    ResamplePath((int)x.size(), x.data(), y.data(), RECOG_USER_POINTS, rx, ry);
    for (int i = 0; i < RECOG_USER_POINTS; i++)
      MMStrokeAddPoint(writing.get(), i == RECOG_USER_POINTS - 1, rx[i] + shake(random) * 0.3f,
                       ry[i] + shake(random) * 0.3f);
  }
  return writing;
}

// Look-alikes written by a learner, ten times each on each of twelve seeds
// with the hand's variations, typed and offered first in the list, every
// writing on the first seed and all but `misses` of ten on the others: a
// common character beats a rare one of the same shape (内 over 內, 尚 over
// 尙, 脱 over 脫, 由 over 甴) and over a rare look-alike its strokes are
// written a little like (毋 over 毌, and 由 written in the order 甴 is
// described in), and each of a near pair goes to itself (于 干,
// 己 亡, 旦 且, 史 央, 元 亢), though a learner's 且 drawn with a tall frame
// reads closer to 目 stroke by stroke, and 旦 to 且; nor does 己 go to 已,
// whose last stroke starts above the middle 横, nor 且 to 目, whose last 横
// closes the box; nor 于 to 干 for its short hook, nor 元 to 天 or 亓.
TEST_F(FullRecog, ALearnersLookAlikesGoToTheCharacterWritten) {
  constexpr int kTries = 10, kSeeds = 12;
  std::string wrong, counts;
  for (const Learned &l : kLearned) {
    auto strokes = LearnerStrokes(l.strokes);
    int length = 0;
    const long want = Utf8Decode(l.ch, &length);
    for (int seed = 0; seed < kSeeds; seed++) {
      std::mt19937 random(1000 + (unsigned)want + 7919u * (unsigned)seed);
      int right = 0;
      std::string missed;
      for (int t = 0; t < kTries; t++) {
        auto writing = Perturbed(strokes, random);
        auto listed = std::make_unique<RecogStrokes>(*writing);
        long got = TypedAs(writing.get(), false), offered = TypedAs(listed.get(), true);
        right += got == want && offered == want;
        for (long g : {got, offered})
          if (g != want) missed += std::string(" ") + l.ch + "->" + ZiName(g) + (g == got ? "" : "(list)");
      }
      if (right < kTries) counts += std::string(" ") + l.ch + std::to_string(right) + "@" + std::to_string(seed);
      if (right < kTries - (seed ? l.misses : 0)) wrong += " seed " + std::to_string(seed) + ":" + missed;
    }
  }
  printf("fewer than %d right:%s\n", kTries, counts.c_str());
  EXPECT_EQ(wrong, "");
}

// Writings drawn by other hands from another source than the store's
// (KanjiVG, as drawn), each typed and offered first in the list: the
// look-alikes that once went to a rare character of their shape (由 甴,
// 定 歨, 犹 犾, 毋 毌), to one whose first stroke runs the other way (反 友,
// 返 还, 板 枥) or to their near pair (曰 日, 己 已) go to themselves; and
// over every described character the drawing gives with the store's
// stroke count (another count is another form of the character), the
// share typed as drawn is printed with the others and kept at least
// kAnotherSetTop1Min.
constexpr double kAnotherSetTop1Min = 0.983;
TEST_F(FullRecog, AnotherDrawingSetsWritingsGoToTheCharacterDrawn) {
  const std::string folder = KanjiVgFolder();
  ASSERT_FALSE(KanjiVgStrokes(folder, 0x4E00).empty()) << "no drawings at " << folder
                                                       << ": run scripts/fetch-bench-peers.sh";
  std::string wrong;
  for (const char *ch : {"由", "定", "犹", "毋", "反", "返", "板", "曰", "己"}) {
    int length = 0;
    const long want = Utf8Decode(ch, &length);
    std::vector<KanjiVgStroke> drawn = KanjiVgStrokes(folder, (uint32_t)want);
    ASSERT_FALSE(drawn.empty()) << ch;
    for (bool list : {false, true}) {
      long got = TypedAs(Recorded(drawn).get(), list);
      if (got != want) wrong += std::string(" ") + ch + "->" + ZiName(got) + (list ? "(list)" : "");
    }
  }
  EXPECT_EQ(wrong, "");

  long drawnAlike = 0, right = 0;
  std::string others;
  for (uint32_t zi : Described()) {
    if (!UniIsHanzi(zi)) continue;
    Miaomiao *m = NewMiaomiaoFromBinCdl(zi, 0);
    if (!m) continue;
    uint8_t types[512];
    size_t n = GetStrokeTypeSequence(m, types, sizeof types, 0, 0);
    FreeMiaomiao(m);
    if (n == 0 || n > (size_t)RECOG_MAX_STROKES || std::find(types, types + n, (uint8_t)STYPE_PATH) != types + n)
      continue;
    std::vector<KanjiVgStroke> drawn = KanjiVgStrokes(folder, zi);
    if (drawn.size() != n) continue;
    drawnAlike++;
    long got = TypedAs(Recorded(drawn).get(), false);
    if (got == (long)zi)
      right++;
    else
      others += " " + ZiName(zi) + "->" + ZiName(got);
  }
  const double share = drawnAlike ? (double)right / drawnAlike : 0;
  printf("%ld of %ld drawn with the store's stroke count typed as drawn (%.2f %%); the others:%s\n", right,
         drawnAlike, 100 * share, others.c_str());
  EXPECT_GT(drawnAlike, 3000);
  EXPECT_GE(share, kAnotherSetTop1Min);
}

}  // namespace


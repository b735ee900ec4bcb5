// SPDX-License-Identifier: GPL-3.0-or-later
#include "strokebox/ch_recog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "strokes/tests/cdl_fixture.h"
#include "textmodel/tests/wj_fixture.h"
#include "windows/ch_chooser.h"
#include "windows/ch_click.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"
#include "windows/tests/vv_fixture.h"

namespace {

using Line = std::array<float, 4>;  // x0, y0, x1, y1

// Written strokes: 181 points along each line.
std::unique_ptr<RecogStrokes> Writing(const std::vector<Line> &lines) {
  auto r = std::make_unique<RecogStrokes>();
  RecogStrokesInit(r.get());
  for (const Line &l : lines)
    for (int i = 0; i < RECOG_USER_POINTS; i++) {
      // Dividing by RECOG_USER_POINTS - 1 makes t reach exactly 1, so both ends of the line are
      // points: 10 to 118 gives 10 at i = 0, 64 at i = 90 and 118 at i = 180.
      float t = i / float(RECOG_USER_POINTS - 1);
      // The second argument is true for the last point alone, which ends the stroke so that the
      // next line starts a new one.
      MMStrokeAddPoint(r.get(), i == RECOG_USER_POINTS - 1, l[0] + t * (l[2] - l[0]),
                       l[1] + t * (l[3] - l[1]));
    }
  return r;
}

void StoreLines(uint32_t zi, std::initializer_list<std::pair<uint16_t, Line>> strokes) {
  Miaomiao *m = NewDesc(zi);
  for (const auto &s : strokes)
    AddStroke(m, s.first, {(int)s.second[0], (int)s.second[1], (int)s.second[2], (int)s.second[3]});
  Store(m);
}

// Gives each test a store with a horizontal, a vertical and a cross of the two, to which it adds
// what it needs. Options and the candidate source outlive a test, so SetUp puts both back.
class RecogTest : public CdlTest {
 protected:
  void SetUp() override {
    CdlTest::SetUp();
    RecogSetOptions(0, 0);
    RecogSetCandidateSource(nullptr);
    StoreLines(0x4E00, {{STYPE_H, {10, 64, 118, 64}}});
    StoreLines(0x4E28, {{STYPE_S, {64, 10, 64, 118}}});
    StoreLines(0x5341, {{STYPE_H, {10, 54, 118, 54}}, {STYPE_S, {64, 14, 64, 116}}});
  }
  void TearDown() override {
    RecogSetOptions(0, 0);
    CdlTest::TearDown();
  }
};

TEST(Resample, EvenStepsAlongThePath) {
  // The path is 20 long, so five points lie 20 / 4 = 5 apart, and the third falls on the corner.
  const float x[] = {0, 10, 10}, y[] = {0, 0, 10};
  float ox[5], oy[5];
  EXPECT_FLOAT_EQ(ResamplePath(3, x, y, 5, ox, oy), 20);
  const float wantX[] = {0, 5, 10, 10, 10}, wantY[] = {0, 0, 0, 5, 10};
  for (int i = 0; i < 5; i++) {
    EXPECT_NEAR(ox[i], wantX[i], 1e-4) << i;
    EXPECT_NEAR(oy[i], wantY[i], 1e-4) << i;
  }
  // One point more than RECOG_RAW_MAX is refused with a length of 0.
  std::vector<float> many(RECOG_RAW_MAX + 1, 1.0f);
  EXPECT_EQ(ResamplePath(RECOG_RAW_MAX + 1, many.data(), many.data(), 5, ox, oy), 0);
}

TEST_F(RecogTest, DescribedStrokesBecomeTenPointsEach) {
  auto r = std::make_unique<RecogStrokes>();
  RecogStrokesInit(r.get());
  ASSERT_EQ(ScoreZiPattern(0x5341, r.get()), KV_OK);
  EXPECT_EQ(r->strokeCount, 2u);
  EXPECT_EQ(r->pointCount, 20u);
  // The points of both strokes share one array, so index 10 is the first point of the vertical and
  // 19 its last.
  EXPECT_FLOAT_EQ(r->x[10], 64);
  EXPECT_FLOAT_EQ(r->y[10], 14);
  EXPECT_FLOAT_EQ(r->y[19], 116);
  EXPECT_NEAR(r->x[1], 22, 1e-3);  // 108 / 9 along the horizontal
}

TEST_F(RecogTest, SlantedSingleVerticalIsUprightAndRecognised) {
  // The stroke leans 2 units over a height of 100. Recognition rewrites the writing in place: each
  // x becomes 64, the middle of 0..128, and the last y becomes 100 * 128 / 101, about 126.7.
  auto u = Writing({{50, 10, 52, 110}});
  EXPECT_EQ(RecognizeBrushStrokes(u.get()), 0x4E28);
  for (uint64_t i = 0; i < u->pointCount; i++) ASSERT_EQ(u->x[i], 64) << i;
  EXPECT_FLOAT_EQ(u->y[180], 100 * 128.0f / 101);
}

TEST_F(RecogTest, OrderMattersUnlessIgnored) {
  auto inOrder = Writing({{10, 54, 118, 54}, {64, 14, 64, 116}});
  auto reversed = Writing({{64, 14, 64, 116}, {10, 54, 118, 54}});
  // Scores 十 against a writing, which hangs on the candidate as its reference; the distance lands
  // in the candidate's own score. The writing's score acts as the limit, so it is set anew for
  // each call.
  auto score = [](RecogStrokes *u, int ignore) {
    u->ignoreOrder = ignore;
    u->score = RECOG_REJECTED;  // no early stop
    auto c = std::make_unique<RecogStrokes>();
    RecogStrokesInit(c.get());
    c->reference = u;
    EXPECT_EQ(ScoreZiPattern(0x5341, c.get()), KV_OK);
    return c->score;
  };
  EXPECT_NEAR(score(inOrder.get(), 0), 0, 1e-3);
  EXPECT_GT(score(reversed.get(), 0), 5000);
  EXPECT_FLOAT_EQ(score(reversed.get(), 1), score(inOrder.get(), 1));
  EXPECT_NEAR(score(inOrder.get(), 1), 0, 1e-3);

  // The first option turns on the same order-free matching for a whole recognition. It gets a new
  // writing, since recognition changes the points it is given.
  RecogSetOptions(1, 0);
  auto again = Writing({{64, 14, 64, 116}, {10, 54, 118, 54}});
  EXPECT_EQ(RecognizeBrushStrokes(again.get()), 0x5341);
}

TEST_F(RecogTest, FarWritingBeepsAndBoxesFollowTheirLeftEdge) {
  int beeps = HeadlessBeepCount();
  auto far = Writing({{126, 126, 100, 100}});  // a short stroke up-left in a corner
  EXPECT_EQ(RecognizeBrushStrokes(far.get()), -1);
  EXPECT_EQ(HeadlessBeepCount(), beeps + 1);

  StoreLines(0x53E3, {{STYPE_S, {20, 20, 20, 108}}, {STYPE_H, {20, 20, 108, 20}},
                      {STYPE_S, {108, 20, 108, 108}}});
  const std::vector<Line> box = {{0, 0, 0, 88}, {0, 0, 88, 0}, {88, 0, 88, 88}};
  // Both writings are the same 88-unit box at the same height, so the left edge alone decides: 5
  // gives U+56D7 and 30 gives U+53E3. The 10 below merely tells these two cases apart.
  for (float left : {5.0f, 30.0f}) {
    std::vector<Line> moved;
    for (Line l : box) moved.push_back({l[0] + left, l[1] + 20, l[2] + left, l[3] + 20});
    auto u = Writing(moved);
    EXPECT_EQ(RecognizeBrushStrokes(u.get()), left > 10 ? 0x53E3 : 0x56D7) << left;
  }
}

size_t MislistedSource(int, uint32_t *out, size_t room) {
  const uint32_t listed[] = {0x4E28, 0x5341};  // 丨 has one stroke, not two
  // Nothing is written past the room given: with room for one, the list holds U+4E28 alone.
  size_t n = std::min<size_t>(room, 2);
  std::copy(listed, listed + n, out);
  return n;
}

TEST_F(RecogTest, AMislistedCharacterIsSkippedAndToldOncePerRun) {
  RecogSetCandidateSource(MislistedSource);
  int told = 0;
  // The second round lists the wrong character again, yet must add no second report.
  for (int i = 0; i < 2; i++) {
    auto u = Writing({{10, 54, 118, 54}, {64, 14, 64, 116}});
    EXPECT_EQ(RecognizeBrushStrokes(u.get()), 0x5341);
    for (const std::string &r : HeadlessShowPendingReports())
      if (r.find("Stroke index mismatch: U+4E28") != std::string::npos) told++;
  }
  EXPECT_EQ(told, 1);
  // TearDown leaves the source set, and SimilarTest's SetUp does not reset it.
  RecogSetCandidateSource(nullptr);
}

// List mode offers the best first, also for a writing in another order:
// 十 with its vertical first beats 丄, whose order it follows but whose
// strokes lie elsewhere.
TEST_F(RecogTest, ListModeOffersTheCandidatesBestFirst) {
  StoreLines(0x4E8C, {{STYPE_H, {20, 30, 108, 30}}, {STYPE_H, {10, 100, 118, 100}}});
  StoreLines(0x4E04, {{STYPE_S, {64, 20, 64, 70}}, {STYPE_H, {10, 80, 118, 80}}});
  struct {
    std::vector<Line> writing;
    uint32_t first;
  } cases[] = {
      {{{10, 54, 118, 54}, {64, 14, 64, 116}}, 0x5341},
      {{{64, 14, 64, 116}, {10, 54, 118, 54}}, 0x5341},
  };
  RecogSetOptions(0, 1);
  for (const auto &c : cases) {
    auto u = Writing(c.writing);
    // In list mode -1 comes back even for a good match, as the choice passes to the chooser.
    EXPECT_EQ(RecognizeBrushStrokes(u.get()), -1);
    ASSERT_TRUE(ChooserIsOpen());
    ChooserState *chooser = ChooserCurrent();
    ASSERT_NE(chooser, nullptr);
    ASSERT_FALSE(chooser->chars.empty());
    EXPECT_EQ(chooser->chars[0], c.first);
    EXPECT_EQ(std::set<uint32_t>(chooser->chars.begin(), chooser->chars.end()).size(), chooser->chars.size());
    ChooserHandleEvent(nullptr, 0);
  }
}

// With more candidates than the list holds, the list still holds the
// closest: a candidate stops comparing only once past the last of a full
// list.  Forty characters of a 横 at its own height over one vertical; the
// writing's 横 lies nearest the eleventh, then the twelfth, the tenth ...
TEST_F(RecogTest, ListModeKeepsTheClosestOfManyCandidates) {
  constexpr int kMany = 40;
  static_assert(kMany > RECOG_LIST_MAX);
  for (int i = 0; i < kMany; i++)
    StoreLines(0x6000 + i, {{STYPE_H, {10, float(4 + 3 * i), 118, float(4 + 3 * i)}}, {STYPE_S, {64, 0, 64, 127}}});
  std::vector<std::pair<int, uint32_t>> byDistance;
  // Heights are 4, 7 ... 121, so the distances from 35 are 1 for the eleventh, 2 for the twelfth
  // and 4 for the tenth. No two are equal, which leaves the sort one possible order.
  for (int i = 0; i < kMany; i++) byDistance.push_back({std::abs(4 + 3 * i - 35), 0x6000 + i});
  std::sort(byDistance.begin(), byDistance.end());
  RecogSetOptions(0, 1);
  auto u = Writing({{10, 35, 118, 35}, {64, 0, 64, 127}});
  EXPECT_EQ(RecognizeBrushStrokes(u.get()), -1);
  ChooserState *chooser = ChooserCurrent();
  ASSERT_NE(chooser, nullptr);
  ASSERT_EQ(chooser->chars.size(), size_t(RECOG_LIST_MAX));
  EXPECT_EQ(chooser->chars[0], byDistance[0].second);
  // Sets are compared, so the order among the first ten is left open except for the very first,
  // checked above.
  std::set<uint32_t> first(chooser->chars.begin(), chooser->chars.begin() + 10), nearest;
  for (int i = 0; i < 10; i++) nearest.insert(byDistance[(size_t)i].second);
  EXPECT_EQ(first, nearest);
  ChooserHandleEvent(nullptr, 0);
}

// The "sim" command opens the closest characters in a window of their own.
class SimilarTest : public WindowListTest {
 protected:
  void SetUp() override {
    WindowListTest::SetUp();
    UUResetForTest();
    UUInstallFillers();
    RecogSetOptions(0, 0);
    BinCdlSetStore(NewBinCdl());
    // Heights 10, 19 ... 109 go to the even code points U+4E00 to U+4E16, so a higher code means a
    // line further from that of U+4E00.
    for (int i = 0; i < 12; i++) StoreLines(0x4E00 + i * 2, {{STYPE_H, {10, float(10 + 9 * i), 118, float(10 + 9 * i)}}});
  }
  void TearDown() override {
    BinCdlSetStore(nullptr);
    UUClearFillersForTest();
    WindowListTest::TearDown();
  }
};

TEST_F(SimilarTest, TenClosestWithTheirDistances) {
  Vindo *doc = Open(0, "Doc");
  Type(doc, "text");
  ASSERT_EQ(UUDoCommand(nullptr, VVWenjian(doc), "sim \u4E00", VV_ROW_CHOOSE_SPLIT, 0), KV_OK);
  Wenjian *list = VVWenjian(VVCurrent());
  ASSERT_NE(list, VVWenjian(doc));
  EXPECT_STREQ(WjTitle(list), "Characters similar to \u4E00");
  const std::string s = WjContents(list);
  // rfind at position 0 tests the start of the text: the character itself comes first at distance
  // 0, then its nearest neighbour, 9 units away.
  EXPECT_EQ(s.rfind("\u4E00: \u4E00(0.000) \u4E02(", 0), 0u) << s;
  EXPECT_EQ(std::count(s.begin(), s.end(), '('), 10);
  EXPECT_EQ(s.find("\u4E16"), std::string::npos);  // the farthest is left out
  EXPECT_EQ(UUDoCommand(nullptr, VVWenjian(doc), "sim x", VV_ROW_CHOOSE_SPLIT, 0) == KV_OK, false);
}

TEST_F(SimilarTest, ASimButtonInATextOpensTheListThroughTheClick) {
  StoreLines(0x53E3, {{STYPE_S, {24, 30, 24, 100}}, {STYPE_H, {24, 30, 104, 30}}, {STYPE_S, {104, 30, 104, 100}}});
  StoreLines(0x56D7, {{STYPE_S, {6, 6, 6, 122}}, {STYPE_H, {6, 6, 122, 6}}, {STYPE_S, {122, 6, 122, 122}}});
  StoreLines(0x4E09, {{STYPE_H, {20, 18, 108, 18}}, {STYPE_H, {30, 64, 98, 64}}, {STYPE_H, {10, 112, 118, 112}}});
  Wenjian *doc = NewUntitledWindow();
  const std::string button = "<qov cmd='sim \u53E3'>";
  WjInsertStr(doc, button.c_str());
  // The selection covers the whole code; its length is in bytes, of which 口 takes three.
  WjSetSel(doc, 0, (uint32_t)button.size());
  HandleClickOnCode(nullptr, 0);
  Wenjian *list = VVWenjian(VVCurrent());
  ASSERT_NE(list, doc);
  EXPECT_STREQ(WjTitle(list), "Characters similar to \u53E3");
  const std::string s = WjContents(list);
  // Exactly three entries may follow, so the twelve one-stroke characters from SetUp stay out, and
  // each distance has a single digit before the point.
  EXPECT_TRUE(std::regex_match(s, std::regex("\u53E3:( [^ (]+\\([0-9]\\.[0-9]{3}\\)){3}\n?"))) << s;
  EXPECT_EQ(s.find("\u53E3: \u53E3(0.000) \u56D7("), 0u) << s;
}

}  // namespace

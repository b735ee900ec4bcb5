// SPDX-License-Identifier: GPL-3.0-or-later
// The description stage on hand-made data: stroke typing from medians,
// Rime's sequence choice, path strokes from outlines, component runs, and
// the store read back through the system's own loaders.
#include "builder/ch_datacdl.h"
#include "builder/ch_datatext.h"

#include <gtest/gtest.h>

#include <set>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "builder/ch_datasrc.h"
#include "strokes/ch_bincdl.h"
#include "strokes/ch_cdlxml.h"
#include "strokes/ch_stype.h"
#include "strokes/ch_zz.h"
#include "builder/tests/datacdl_roundtrip.h"
#include "textmodel/tests/wj_fixture.h"

namespace {

const std::string kCdlFixture = std::string(KV_TEST_DATA_DIR) + "/dict/fixture";

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(DataTypeStroke, TypesByGeometryWithinTheClass) {
  struct Case {
    const char *expected;
    int strokeClass;
    std::vector<DataPoint> median;
    int after = 0;  // the type of the stroke before
    bool hung = false;  // a 竖 written next hangs from it
  } cases[] = {
      {"h", 0, {{16, 64}, {112, 62}}},
      {"t", 0, {{30, 90}, {70, 60}}},
      {"s", 1, {{64, 10}, {64, 118}}},
      {"sg", 1, {{64, 10}, {66, 112}, {50, 104}}},
      {"p", 2, {{62, 14}, {58, 60}, {20, 110}}},
      {"wp", 2, {{100, 20}, {60, 26}, {30, 32}}},
      {"d", 3, {{60, 40}, {70, 55}}},
      {"n", 3, {{60, 50}, {108, 108}}},
      {"hz", 4, {{30, 40}, {98, 40}, {96, 80}}},
      {"hp", 4, {{30, 20}, {96, 20}, {64, 50}}},
      {"sz", 4, {{40, 20}, {40, 100}, {100, 100}}},
      {"hzg", 4, {{30, 20}, {96, 20}, {92, 110}, {80, 100}}},
      {"swg", 4, {{40, 20}, {40, 90}, {50, 105}, {100, 105}, {102, 90}}},
      {"xg", 4, {{30, 20}, {60, 60}, {100, 110}, {102, 96}}},
      {"hxwg", 4, {{24, 24}, {92, 24}, {36, 84}, {44, 104}, {104, 104}, {106, 86}}},
      // The source's medians of 近's 辶 (the zigzag, then the flat 捺) and of
      // 那's 阝 (its 竖 hanging from the zigzag).
      {"hzzp", 4, {{12.75, 53.625}, {17.75, 54}, {32.875, 49.375}, {34.5, 49.5}, {37.75, 52}, {36.625, 57.625},
                   {32.625, 64.875}, {32.25, 67.25}, {33.375, 72.25}, {35.875, 76.875}, {37.625, 83.125},
                   {37.125, 86}, {35, 88.125}}},
      {"pn", 3, {{16, 95.625}, {27.125, 91.625}, {36.375, 91.125}, {45.75, 93.5}, {75.625, 105.625},
                 {89.5, 109.375}, {101.125, 110.5}, {110.5, 109}, {115.875, 107.25}}, STYPE_HZZP},
      // The same stroke elsewhere: a 捺 that flat is an n.
      {"n", 3, {{16, 95.625}, {27.125, 91.625}, {36.375, 91.125}, {45.75, 93.5}, {75.625, 105.625},
                {89.5, 109.375}, {101.125, 110.5}, {110.5, 109}, {115.875, 107.25}}},
      {"hpwg", 4, {{82.125, 22}, {95.25, 17.375}, {99.125, 17.125}, {102, 19.75}, {102.375, 20.375},
                   {100.75, 24.25}, {94.625, 36.25}, {93, 42.875}, {103.75, 54.5}, {108.875, 65.75}, {109, 72.25},
                   {107.25, 76.625}, {104.375, 80}, {87.875, 74.5}},
       0, true},
      // A horizontal class stroke drawn downwards: no type fits.
      {"", 0, {{64, 40}, {64, 70}}},
  };
  for (const Case &c : cases) {
    DataStrokeFit fit = DataTypeStroke(c.median, c.strokeClass, c.after, -1, false, false, DATA_FRAME_OPEN, false, c.hung);
    EXPECT_STREQ(fit.type ? StrokeTypeName(unsigned(fit.type)) : "", c.expected) << c.expected;
    if (!fit.type) continue;
    EXPECT_EQ(fit.points.size(), size_t(StrokeTypePointCount(unsigned(fit.type)))) << c.expected;
    EXPECT_EQ(StrokeTypeClass(unsigned(fit.type)), c.strokeClass) << c.expected;
    // Start and end are the median's own.
    EXPECT_EQ(fit.points.front()[0], uint8_t(std::lround(c.median.front()[0]))) << c.expected;
    EXPECT_EQ(fit.points.back()[1], uint8_t(std::lround(c.median.back()[1]))) << c.expected;
  }
  // The source's medians (the type only: a landing and a foot are not
  // drawn) of 编's 横折钩, whose hook at the foot runs almost level to the
  // left, and of 目's 横折, whose foot closing the frame runs the same way,
  // short beside the descent; of the short 横折 of 事 and 房, whose leg bends
  // left as it ends, against 写's 横钩, whose hook runs straight from the
  // corner; of the 横折钩 of 方 (its 横 falls) and of 脚's 月 (its 横 is
  // short), against 了's 弯钩, which sets off downward.
  struct {
    const char *expected;
    std::vector<DataPoint> median;
  } feet[] = {
      {"hzg", {{63.125, 76.125}, {64.25, 73.875}, {76.375, 70.625}, {98.75, 67}, {102.5, 67}, {104.875, 68.125},
               {107, 71.5}, {105.875, 77.875}, {106, 88.125}, {104.75, 102.5}, {103.375, 105.375}, {94.125, 102.875}}},
      {"hz", {{42.25, 23.625}, {45.625, 25.25}, {48.125, 25}, {79.5, 19.125}, {83.125, 21.25}, {85.875, 24.25},
              {87.125, 93.5}, {85.375, 98.75}, {75.625, 96}}},
      {"hz", {{41.125, 34.75}, {43.75, 36.375}, {79, 30.625}, {82, 31.875}, {84.375, 34.75}, {82, 39.5},
              {78.625, 41.75}}},
      {"hz", {{48.375, 31.25}, {50, 29.375}, {82, 22.625}, {85.5, 24.375}, {87.875, 27}, {85.25, 33.25},
              {80.875, 36.75}}},
      {"hg", {{39.25, 23.5}, {41, 24.75}, {45.75, 24.625}, {61.875, 21.5}, {87.375, 18.5}, {93.125, 19.625},
              {94.875, 20.875}, {96.625, 24.125}, {85.75, 34.375}}},
      {"hzg", {{64.75, 57.875}, {66.75, 57.75}, {81.125, 61.375}, {86, 64.625}, {86.875, 66.25}, {82.5, 82.875},
               {79.375, 92.5}, {75.75, 100}, {73, 103.625}, {69.625, 106.25}, {52.875, 97.25}}},
      {"hzg", {{26, 23.5}, {28.125, 24.375}, {35.375, 22.375}, {39, 24.25}, {40.25, 26.125}, {40.75, 88.375},
               {40.125, 97.625}, {38, 101.5}, {24.75, 96.375}}},
      {"wg", {{57.625, 40.75}, {66.5, 49.25}, {68.875, 56.125}, {70.5, 76.25}, {69.5, 93.375}, {67.625, 99.875},
              {64.375, 104}, {58.75, 102}, {45.875, 94.875}}},
      // 约's 撇折, landing in two pieces before it falls to the left.
      {"pz", {{36.625, 15.75}, {38.875, 17.875}, {40.625, 21.875}, {31.125, 40}, {25.125, 49.375}, {24.5, 52.625},
              {29.125, 53.625}, {39.125, 53.5}, {42, 52.125}}},
  };
  for (const auto &f : feet) {
    DataStrokeFit fit = DataTypeStroke(f.median, 4);
    EXPECT_STREQ(fit.type ? StrokeTypeName(unsigned(fit.type)) : "", f.expected) << f.median[0][0];
  }
  // The turn of a hz lands on the median's corner.
  DataStrokeFit hz = DataTypeStroke({{30, 40}, {60, 40}, {98, 40}, {97, 60}, {96, 80}}, 4);
  ASSERT_EQ(hz.type, int(STYPE_HZ));
  EXPECT_EQ(hz.points[1][0], 98);
  EXPECT_EQ(hz.points[1][1], 40);
}

// A 提 against a rising 横: the landing before a 提 rises does not flatten
// it, and the outline's end tells a 提 (narrowing to a point) from a 横.
TEST(DataTypeStroke, TiFromItsLandingAndItsPointedEnd) {
  struct Case {
    const char *expected;
    std::vector<DataPoint> median;
    double taper;
  } cases[] = {
      // 到's 提: a landing down to the right, then the rise.
      {"t", {{20, 90}, {27.7, 92.5}, {68, 78}}, -1},
      {"t", {{16, 70}, {112, 52}}, 0.3},
      {"h", {{16, 70}, {112, 52}}, 1.0},
      {"h", {{16, 80}, {112, 45}}, 1.0},
      {"t", {{16, 80}, {112, 45}}, -1},
  };
  for (const Case &c : cases) {
    DataStrokeFit fit = DataTypeStroke(c.median, 0, 0, c.taper);
    EXPECT_STREQ(fit.type ? StrokeTypeName(unsigned(fit.type)) : "", c.expected)
        << c.median.size() << " points, taper " << c.taper;
    // Drawn from where the brush lands.
    ASSERT_FALSE(fit.points.empty());
    EXPECT_EQ(fit.points.front()[0], uint8_t(std::lround(c.median.front()[0])));
  }
  // Outlines in the source's units (1024, y up from 900) along one median.
  std::vector<DataPoint> median = {{16, 56.25}, {112, 56.25}};
  EXPECT_GT(DataStrokeTaper("M 128 500 L 896 500 L 896 400 L 128 400 Z", median), 0.9);  // a bar
  EXPECT_LT(DataStrokeTaper("M 128 540 L 896 450 L 128 360 Z", median), 0.3);            // a wedge
  EXPECT_LT(DataStrokeTaper("M 128 540 Q 500 500 896 450 L 128 360 Z", median), 0.3);
  EXPECT_LT(DataStrokeTaper("M 1 2 X 3", median), 0);
}

// Outline points in box units (y down) as the source writes them (1024,
// y up from 900).
std::string SourceOutline(const std::vector<DataPoint> &points) {
  std::string path;
  for (const DataPoint &q : points)
    path += (path.empty() ? "M " : " L ") + std::to_string(int(std::lround(q[0] * 8))) + " " +
            std::to_string(int(std::lround(900 - q[1] * 8)));
  return path + " Z";
}

// A 竖提 whose median's foot turns as flat as a 竖折's: the outline's foot,
// narrowing to a point or running as wide as it sets off, tells them apart.
TEST(DataTypeStroke, AFootNarrowingToAPointIsATi) {
  const std::vector<DataPoint> median = {{40, 20}, {40, 96}, {80, 86}};  // the foot rises 14 degrees
  const std::string bar = SourceOutline({{36, 20}, {44, 20}, {44, 91}, {80, 82}, {80, 90}, {36, 101}});
  const std::string point = SourceOutline({{36, 20}, {44, 20}, {44, 91}, {82, 86}, {36, 101}});
  const double blunt = DataFootTaper(bar, median), pointed = DataFootTaper(point, median);
  EXPECT_GT(blunt, 0.9);
  EXPECT_GE(pointed, 0);
  EXPECT_LT(pointed, 0.3);
  EXPECT_LT(DataFootTaper(bar, {{40, 20}, {40, 96}, {43, 95}}), 0);  // no foot to read
  const int zhe = StrokeTypeClass(STYPE_SZ);
  EXPECT_STREQ(StrokeTypeName(unsigned(DataTypeStroke(median, zhe, 0, -1).type)), "sz");
  EXPECT_STREQ(StrokeTypeName(unsigned(DataTypeStroke(median, zhe, 0, -1, false, false, 0, false, false, blunt).type)),
               "sz");
  DataStrokeFit ti = DataTypeStroke(median, zhe, 0, -1, false, false, 0, false, false, pointed);
  EXPECT_STREQ(StrokeTypeName(unsigned(ti.type)), "st");
  ASSERT_EQ(ti.points.size(), 3u);  // drawn on the same corner
  EXPECT_EQ(ti.points[1][1], 96);
}

// The bar ending a part at the left (土's, 业's) against the bottom of a box
// (口's), a bar that is not the part's lowest stroke, and a part that does
// not stand apart at the left.
TEST(DataTypeStroke, TheBarOfAPartAtTheLeft) {
  const uint8_t h = uint8_t(StrokeTypeClass(STYPE_H)), s = uint8_t(StrokeTypeClass(STYPE_S)),
                z = uint8_t(StrokeTypeClass(STYPE_HZ));
  DataHwdChar tu, kou, legBelow, crowded;
  // 土 then a 竖 at the right.
  tu.medians = {{{20, 40}, {50, 38}}, {{35, 25}, {35, 80}}, {{18, 86}, {55, 76}}, {{75, 20}, {75, 110}}};
  // 口 then the same 竖.
  kou.medians = {{{20, 40}, {20, 80}}, {{20, 40}, {50, 40}, {50, 78}}, {{21, 80}, {48, 80}}, {{75, 20}, {75, 110}}};
  legBelow = tu;
  legBelow.medians[1] = {{35, 25}, {35, 100}};  // the 竖 runs on past the bar
  crowded = tu;
  crowded.medians[3] = {{45, 20}, {45, 110}};  // the rest reaches into the part
  const std::vector<uint8_t> tuClasses = {h, s, h, s}, kouClasses = {s, z, h, s};
  EXPECT_TRUE(DataLowestBarOfLeftPart(tu, tuClasses, 3));
  EXPECT_FALSE(DataLowestBarOfLeftPart(kou, kouClasses, 3));
  EXPECT_FALSE(DataLowestBarOfLeftPart(legBelow, tuClasses, 3));
  EXPECT_FALSE(DataLowestBarOfLeftPart(crowded, tuClasses, 3));
  EXPECT_FALSE(DataLowestBarOfLeftPart(tu, tuClasses, 2));  // ends in a 竖
  EXPECT_FALSE(DataLowestBarOfLeftPart(tu, tuClasses, 4));  // the whole character
}

// The short 横撇 of ⺈ in 冕 and 像 (the source's medians) against a 横折 of
// the same shape: the sweep ends in a point, the leg blunt.  欠's 横钩 in
// 歡, pointed too, keeps its hook.
TEST(DataTypeStroke, ShortHengPieFromItsPointedEnd) {
  const std::vector<DataPoint> mian = {{54.875, 49.375}, {64.5, 47.125}, {69.125, 48.625}, {63, 58.125}, {60.5, 59.875}};
  const std::vector<DataPoint> xiang = {{68.5, 20.25}, {79.875, 17.75}, {82.25, 17.75}, {85, 19.125}, {77.875, 29.25},
                                        {75.25, 30.875}};
  const std::vector<DataPoint> huan = {{81.875, 44.375}, {98.375, 39.125}, {100.625, 39.25}, {103.625, 41.25},
                                       {104.75, 42.75}, {95.5, 56.25}};
  struct Case {
    const char *expected;
    const std::vector<DataPoint> &median;
    double taper;
  } cases[] = {
      {"hp", mian, 0.34}, {"hz", mian, 1.0}, {"hz", mian, -1},
      {"hp", xiang, 0.35}, {"hz", xiang, 0.9},
      {"hg", huan, 0.45},
  };
  for (const Case &c : cases) {
    DataStrokeFit fit = DataTypeStroke(c.median, 4, 0, c.taper);
    EXPECT_STREQ(fit.type ? StrokeTypeName(unsigned(fit.type)) : "", c.expected)
        << c.median[0][0] << ", taper " << c.taper;
  }
}

// The 横撇 of マ, short and blunt (勇, the source's medians), is told from
// a 横折 by the 点 it holds in its corner; a 横折 holds its closing 横
// there (口).  The ㇇ that ends 今 slants as it falls, where 片's last 横折
// falls straight.
TEST(DataTypeStroke, HengPieFromTheDotItHoldsOrFromEndingTheCharacter) {
  DataHwdChar yong;  // 勇's first two strokes
  yong.medians = {{{39.8, 15.6}, {42.5, 17}, {46.6, 17.5}, {71.8, 10.9}, {75.2, 10.4}, {78.1, 11.1}, {80.8, 14.6},
                   {69.1, 26.1}, {68, 25.9}},
                  {{56.6, 24.1}, {62.8, 27.1}, {68.1, 31.4}}};
  DataHwdChar kou = yong;  // the same corner closed by a 横
  kou.medians[1] = {{50, 25}, {68, 25}};
  DataHwdChar below = yong;  // a 点 under the stroke's foot, not in its corner
  below.medians[1] = {{56.6, 34.1}, {62.8, 37.1}, {68.1, 41.4}};
  const std::vector<uint8_t> dot = {4, 3}, heng = {4, 0};
  EXPECT_TRUE(DataDotInCorner(yong, dot, 0, 2));
  EXPECT_FALSE(DataDotInCorner(yong, dot, 0, 1));  // the 点 lies past the run
  EXPECT_FALSE(DataDotInCorner(kou, heng, 0, 2));
  EXPECT_FALSE(DataDotInCorner(below, dot, 0, 2));
  EXPECT_FALSE(DataDotInCorner(yong, dot, 1, 2));
  const std::vector<DataPoint> jin = {{34, 79.2}, {41.6, 81.4}, {73.9, 73.4}, {77.4, 73.4}, {80.2, 75.5},
                                      {81.1, 76.8}, {80.5, 78.9}, {69, 102.4}, {64, 110}, {62, 116.6}};
  const std::vector<DataPoint> pian = {{44.2, 72.4}, {46.2, 71.4}, {63, 68.9}, {74.4, 65.8},
                                       {78.6, 65.8}, {82.2, 68.1}, {80.2, 103.6}, {82.1, 114.5}};
  struct Case {
    const char *expected;
    const std::vector<DataPoint> &median;
    bool held, last;
  } cases[] = {
      {"hp", yong.medians[0], true, false}, {"hz", yong.medians[0], false, false},
      {"hp", jin, false, true},             {"hz", jin, false, false},
      {"hz", pian, false, true},
  };
  for (const Case &c : cases) {
    DataStrokeFit fit = DataTypeStroke(c.median, 4, 0, 0.95, c.held, c.last);
    EXPECT_STREQ(fit.type ? StrokeTypeName(unsigned(fit.type)) : "", c.expected)
        << c.median[0][0] << ", held " << c.held << ", last " << c.last;
  }
}

// A 点 drawn as long as a 捺 (the 乂 of 区 and of 凶, the source's medians)
// turns steeper as it ends, where a 捺 (人, 分) ends in a foot that turns
// flat; a level stroke has no foot to tell.
TEST(DataTypeStroke, DotAsLongAsANaFromHowItEnds) {
  struct Case {
    const char *expected;
    std::vector<DataPoint> median;
  } cases[] = {
      {"d", {{52, 49.8}, {69.2, 63.2}, {84, 76.1}, {90.1, 82.8}, {92.5, 88.1}}},  // 区
      {"d", {{40.1, 34.9}, {72.6, 60}, {82.2, 69.2}, {85.9, 75.9}}},              // 凶
      {"n", {{59.2, 52.9}, {59.6, 55.1}, {61.2, 57.6}, {71.4, 70.9}, {86.4, 87.5}, {94.1, 94.4}, {99.8, 97.6},
             {123.2, 101.2}}},  // 人
      {"n", {{56.8, 12.1}, {61.9, 13.6}, {65.9, 16.9}, {82.4, 40.1}, {88.4, 47}, {94.6, 52.5}, {97.9, 54.6},
             {102.4, 55.8}, {122.2, 58.1}}},  // 分
  };
  for (const Case &c : cases) {
    DataStrokeFit fit = DataTypeStroke(c.median, 3, 0, 1.0);
    EXPECT_STREQ(fit.type ? StrokeTypeName(unsigned(fit.type)) : "", c.expected) << c.median[0][0];
  }
}

// 木 or 又 written over another part shortens its 捺 into a 点, though the
// data draws it full length, foot and all (查: 木 and the last 横 of 旦; 肾:
// 〢's second 竖, 又 and 月's first stroke; the source's medians), also with
// a stroke beside it on the left (糸's first in 紧).  A 捺 with a part
// beside its foot, or with nothing under it but a stroke on the left, or
// not starting where a 竖 crosses a 横, or after the 横撇 of 夂, which hangs
// from its 撇 (各), stays a 捺.
TEST(DataTypeStroke, NaOfAPartOverAnotherIsADot) {
  DataHwdChar cha;
  cha.medians = {{{29.9, 34.4}, {37.1, 35.8}, {65.5, 31.9}, {83.6, 28.5}, {89.5, 28.4}, {94.4, 29.5}},
                 {{58.5, 8.5}, {61, 9.9}, {64.4, 14.2}, {62.8, 53.6}, {63.6, 60.4}},
                 {{59.5, 36.2}, {47.5, 51.1}, {40.5, 57.4}, {29.8, 65}, {18.6, 70}},
                 {{66.6, 35.6}, {70.6, 40.9}, {77.4, 46.8}, {88.4, 55.4}, {95.8, 60}, {102.2, 61.9}, {119.4, 63.6}},
                 {{22.4, 109.8}, {25.4, 110.9}, {30.4, 111.2}, {53.1, 108.5}, {97.1, 106}, {108.1, 109}}};
  DataHwdChar beside = cha;  // the 横 raised past the 捺's foot
  for (DataPoint &q : beside.medians[4]) q[1] -= 50;
  DataHwdChar shen;
  shen.medians = {{{42.5, 15}, {45, 16.2}, {47.4, 19.2}, {47.8, 35.2}, {46.8, 56.1}},
                  {{63.1, 17.6}, {69.2, 17.9}, {83.6, 14.5}, {88.5, 14.9}, {90.9, 16}, {87.8, 25.9}, {80.9, 37.8},
                   {77.2, 41.2}, {71.1, 44.9}, {59.9, 48}},
                  {{60, 25.5}, {63.5, 26.4}, {66.1, 28}, {82.4, 41.9}, {94.1, 49.5}, {98.1, 51}, {103, 51.5},
                   {115.4, 51.6}, {116.4, 52.2}, {118.1, 51.8}},
                  {{41.8, 60.6}, {45.4, 64.2}, {45.9, 71.9}, {43.5, 96.6}, {41.4, 104.4}, {40.8, 111.4}}};
  DataHwdChar ge;  // 各
  ge.medians = {{{52.8, 8.4}, {56.2, 13.6}, {50.1, 27}, {40.1, 40.1}, {28.9, 49.2}},
                {{53.9, 27.9}, {72.1, 23.2}, {78, 24.2}, {79.5, 26.1}, {75, 34.9}, {67, 47.4}, {52.4, 63.5}, {43.6, 70.6},
                 {33.4, 77.2}, {18.9, 83.5}, {10.2, 85.2}},
                {{45.6, 38.4}, {47.8, 38.2}, {51.4, 40.4}, {70.4, 56.9}, {83.8, 66.8}, {92.9, 72.2}, {97, 73.6},
                 {103.1, 74.1}, {123, 74.1}},
                {{37.9, 84.2}, {41.6, 87.4}, {42.6, 89.6}, {48, 114.5}},
                {{45.6, 84.6}, {48.2, 86.2}, {51.2, 86}, {74.9, 81.1}, {79.4, 81.2}, {84, 85.8}, {79.4, 97.9}, {75.8, 100.5}},
                {{50.4, 109.5}, {52.2, 107.4}, {72.1, 104.5}, {80.9, 104.1}, {84.8, 105.4}}};
  // 紧: a stroke beside the 捺 on the left, wholly left of where it starts,
  // then one under its foot; with only the stroke on the left (as 寒's ⺀)
  // nothing lies under the 捺.
  DataHwdChar jin = shen;
  jin.medians[3] = {{30, 40}, {40, 47}, {34, 56}};
  jin.medians.push_back({{50, 62}, {75, 58}, {96, 70}});
  const std::vector<uint8_t> mu = {0, 1, 2, 3, 0}, you = {1, 4, 3, 2}, geClasses = {2, 4, 3, 1, 4, 0};
  const std::vector<uint8_t> jinClasses = {1, 4, 3, 4, 4};
  struct Case {
    const DataHwdChar *c;
    const std::vector<uint8_t> *classes;
    size_t na, end;
    int after;
    const char *expected;
  } cases[] = {
      {&cha, &mu, 3, 5, STYPE_P, "d"},
      {&cha, &mu, 3, 4, STYPE_P, "n"},  // 木 alone
      {&beside, &mu, 3, 5, STYPE_P, "n"},
      {&shen, &you, 2, 4, STYPE_HP, "d"},
      {&shen, &you, 2, 3, STYPE_HP, "n"},  // 又 alone
      {&ge, &geClasses, 2, 6, STYPE_HP, "n"},
      {&jin, &jinClasses, 2, 5, STYPE_HP, "d"},
      {&jin, &jinClasses, 2, 4, STYPE_HP, "n"},  // only the stroke on the left
  };
  for (const Case &k : cases) {
    bool shortened = DataNaShortenedOver(*k.c, *k.classes, k.na, k.end, k.after);
    EXPECT_EQ(shortened, *k.expected == 'd') << k.na << " " << k.end;
    DataStrokeFit fit = DataTypeStroke(k.c->medians[k.na], 3, k.after, -1, false, false, false, shortened);
    EXPECT_STREQ(fit.type ? StrokeTypeName(unsigned(fit.type)) : "", k.expected) << k.na << " " << k.end;
  }
}

// 之's 捺 sets off below its 横撇 and is as flat as 辶's, which its zigzag
// leads; 又's sets off under its 横 and crosses the leg, a plain 捺 (之 of 芝
// and 又 of 肾, the source's medians).
TEST(DataTypeStroke, ZhiLeadsItsFlatNaAsChuoDoes) {
  DataHwdChar zhi, you;
  zhi.medians = {{{54.5, 43.5}, {64.1, 49.5}, {66.4, 51.4}, {66.9, 52.9}},
                 {{29.5, 66.6}, {35.5, 68.5}, {71.8, 59.9}, {76.6, 59.5}, {80.6, 60.8}, {76.4, 66.8}, {56.6, 80.8},
                  {42.4, 89.5}, {36.4, 91.1}},
                 {{12.6, 95.5}, {18.6, 97.8}, {33, 94.1}, {47.5, 95.1}, {91.4, 110.1}, {98.5, 109.5}, {117.4, 104.2}}};
  you.medians = {{{63.1, 17.6}, {69.2, 17.9}, {83.6, 14.5}, {88.5, 14.9}, {90.9, 16}, {87.8, 25.9}, {80.9, 37.8},
                  {77.2, 41.2}, {71.1, 44.9}, {59.9, 48}},
                 {{60, 25.5}, {63.5, 26.4}, {66.1, 28}, {82.4, 41.9}, {94.1, 49.5}, {98.1, 51}, {103, 51.5},
                  {115.4, 51.6}, {116.4, 52.2}, {118.1, 51.8}}};
  EXPECT_EQ(DataLeadOf(zhi, 2, STYPE_HP), STYPE_HZZP);
  EXPECT_EQ(DataLeadOf(zhi, 2, STYPE_HZ), STYPE_HZ);
  EXPECT_EQ(DataLeadOf(you, 1, STYPE_HP), STYPE_HP);
  EXPECT_STREQ(StrokeTypeName(unsigned(DataTypeStroke(zhi.medians[2], 3, DataLeadOf(zhi, 2, STYPE_HP)).type)), "pn");
  EXPECT_STREQ(StrokeTypeName(unsigned(DataTypeStroke(you.medians[1], 3, DataLeadOf(you, 1, STYPE_HP)).type)), "n");
}

// 夬's 横折 slants and ends in a point as a 横撇 does, but the 横 passing
// under its foot closes a frame with its leg (the source's medians).  The
// 横撇 of ⺈ over 厂 (危) hangs from the 撇 before it.
TEST(DataTypeStroke, HengZheClosedByTheHengUnderItsFoot) {
  DataHwdChar jue;  // 夬's first two strokes
  jue.medians = {{{36, 44.8}, {45, 44.9}, {63, 41.2}, {75.4, 37.9}, {79, 37.5}, {81.9, 38.5}, {85.1, 41.8},
                  {85.2, 43.2}, {79.2, 59.4}, {75, 63.1}},
                 {{18.8, 71.8}, {25.8, 73}, {63.9, 67.2}, {99.4, 63.8}, {106.9, 64.6}, {111.1, 66.1}}};
  DataHwdChar open = jue;  // the 横 well below the foot
  for (DataPoint &q : open.medians[1]) q[1] += 20;
  DataHwdChar wei;  // 危's first three strokes
  wei.medians = {{{57, 5.8}, {59.8, 10.5}, {59.1, 12.5}, {48.1, 26.5}, {40.2, 33.9}, {35.1, 37.5}},
                 {{55.6, 22.9}, {66.1, 21.8}, {73, 20.1}, {75.6, 20.2}, {79.5, 22.1}, {77.6, 26}, {67.9, 39.2},
                  {64.1, 42.1}},
                 {{39.1, 46.9}, {42.8, 48.9}, {87.1, 40.6}, {93.2, 40.5}, {96.4, 41.2}}};
  DataHwdChar apart = wei;  // the 撇 away from where the stroke starts
  for (DataPoint &q : apart.medians[0]) q[0] -= 25;
  const std::vector<uint8_t> zh = {4, 0}, pzh = {2, 4, 0};
  EXPECT_TRUE(DataFrameClosedBelow(jue, zh, 0, 2));
  EXPECT_FALSE(DataFrameClosedBelow(jue, zh, 0, 1));  // the 横 lies past the run
  EXPECT_FALSE(DataFrameClosedBelow(jue, {4, 3}, 0, 2));
  EXPECT_FALSE(DataFrameClosedBelow(open, zh, 0, 2));
  EXPECT_FALSE(DataFrameClosedBelow(wei, pzh, 1, 3));
  EXPECT_TRUE(DataFrameClosedBelow(apart, pzh, 1, 3));
  struct Case {
    const char *expected;
    const std::vector<DataPoint> &median;
    bool closed;
  } cases[] = {{"hz", jue.medians[0], true}, {"hp", jue.medians[0], false}, {"hp", wei.medians[1], false}};
  for (const Case &c : cases) {
    DataStrokeFit fit = DataTypeStroke(c.median, 4, 0, 1.15, false, false, c.closed);
    EXPECT_STREQ(fit.type ? StrokeTypeName(unsigned(fit.type)) : "", c.expected)
        << c.median[0][0] << ", closed " << c.closed;
  }
}

// A box's 横折 is closed by the 横 at its bottom, written after what the box
// holds (西, the source's medians): the data turns the leg's end up into
// that 横, which reads as a hook where nothing closes the frame.  The bottom
// of a box within (咼's 口 in its 冂), a 横 inside the frame (月's) and a 提
// close none.
TEST(DataTypeStroke, HengZheOfABoxClosedByTheHengAtItsFoot) {
  DataHwdChar xi;
  xi.medians = {{{31.5, 25.8}, {34.5, 26.8}, {43.2, 27}, {85.2, 19.9}, {92.6, 19.9}},
                {{18.6, 51.5}, {23.1, 54.9}, {25.8, 59.6}, {29.8, 91.4}, {32.5, 100.9}},
                {{27.9, 53.4}, {31.2, 55.1}, {60.1, 50}, {97.1, 46.2}, {99.9, 46.4}, {102.5, 48.1}, {104.5, 51},
                 {104.4, 52.1}, {99.6, 82}, {96.1, 95}, {92.4, 99.4}, {86.5, 95.6}, {84.6, 95.6}},
                {{46.2, 30}, {50.6, 33.6}, {50.2, 52.5}, {46.9, 67.1}, {41.9, 77}, {39.9, 79.4}},
                {{65.2, 26.9}, {70.2, 30.5}, {68.6, 56.4}, {69.8, 65.4}, {71.5, 69.1}, {73.4, 70.9}, {78.8, 71.9},
                 {85.9, 71.5}, {90.4, 70.2}},
                {{35.5, 97.5}, {37.1, 95.5}, {46.4, 94.2}, {77.5, 91.2}, {86.5, 92.4}}};
  const std::vector<uint8_t> classes = {0, 1, 4, 2, 4, 0};
  DataHwdChar within = xi, inside = xi, ti = xi;
  within.medians[5] = {{60, 94}, {77.5, 91.2}, {86.5, 92.4}};
  for (DataPoint &q : inside.medians[5]) q[1] -= 20;
  ti.medians[5] = {{35.5, 120}, {86.5, 92.4}};
  EXPECT_EQ(DataFrameClosedBelow(xi, classes, 2, 6), DATA_FRAME_BOX);
  EXPECT_EQ(DataFrameClosedBelow(xi, classes, 2, 5), DATA_FRAME_OPEN);  // the 横 lies past the run
  for (const DataHwdChar *open : {&within, &inside, &ti})
    EXPECT_EQ(DataFrameClosedBelow(*open, classes, 2, 6), DATA_FRAME_OPEN) << (*open).medians[5][0][0];
  EXPECT_STREQ(StrokeTypeName(unsigned(DataTypeStroke(xi.medians[2], 4, 0, -1, false, false, DATA_FRAME_BOX).type)), "hz");
  EXPECT_STREQ(StrokeTypeName(unsigned(DataTypeStroke(xi.medians[2], 4, 0, -1, false, false, DATA_FRAME_OPEN).type)), "hzg");
}

// 阝's zigzag, its 竖 hanging from it (阳, the source's medians), bends
// little enough to fit a 横折钩 about as well; 卩's 横折钩 (印), its 竖
// hanging from it the same way, runs straight; 乃's ㇡ (透) has a 撇 after
// it, and fits the zigzag too were it tried there.
TEST(DataTypeStroke, ZigzagOfTheEarWithItsShuHangingFromIt) {
  DataHwdChar ear, jie, nai;
  ear.medians = {{{29.8, 25.4}, {32.5, 26.4}, {42.8, 22.1}, {47, 21.5}, {48.1, 21.5}, {50, 23.1}, {49.1, 26.6},
                  {45, 33.8}, {42.9, 40.2}, {43.6, 45}, {47.2, 50.8}, {49.8, 56.6}, {49.8, 63.6}, {49, 65},
                  {45.2, 64.9}, {34.4, 61.8}},
                 {{20.5, 22.6}, {23, 24.5}, {25.6, 28.4}, {26.5, 41.5}, {26.1, 77.2}, {25.1, 88.6}, {22.6, 103},
                  {22.8, 111.2}}};
  jie.medians = {{{74.8, 34}, {78.9, 35.4}, {93.5, 31}, {99.5, 30.2}, {103.1, 31}, {105.8, 33.8}, {103.1, 62.6},
                  {101.1, 70.8}, {98.8, 73.8}, {86, 68}},
                 {{67, 33.6}, {70.2, 35.5}, {73, 40}, {72.4, 121}}};
  nai.medians = {{{49.8, 64.5}, {55.6, 65.1}, {81.1, 58.2}, {84.5, 58.5}, {85.5, 59.5}, {79.9, 70.5}, {79.4, 72.9},
                  {83, 73.9}, {89.4, 72.9}, {91.6, 73.4}, {93.5, 74.2}, {95.5, 76.9}, {92.1, 89.4}, {89.5, 94.8},
                  {87.2, 97}, {84.9, 98.1}, {77.4, 93}},
                 {{62.8, 66.8}, {65.5, 69.5}, {62.6, 77.4}, {59.9, 82.1}, {53.5, 89.2}, {45.9, 94.2}}};
  DataHwdChar apart = ear;  // the 竖 set off right of where the zigzag starts
  for (DataPoint &q : apart.medians[1]) q[0] += 12;
  const std::vector<uint8_t> zs = {4, 1}, zp = {4, 2};
  EXPECT_TRUE(DataShuHangsFrom(ear, zs, 0, 2));
  EXPECT_TRUE(DataShuHangsFrom(jie, zs, 0, 2));
  EXPECT_FALSE(DataShuHangsFrom(ear, zs, 0, 1));  // the 竖 lies past the run
  EXPECT_FALSE(DataShuHangsFrom(apart, zs, 0, 2));
  EXPECT_FALSE(DataShuHangsFrom(nai, zp, 0, 2));
  struct Case {
    const char *expected;
    const std::vector<DataPoint> &median;
    bool hung;
  } cases[] = {{"hpwg", ear.medians[0], true}, {"hzg", jie.medians[0], true}, {"hzzzg", nai.medians[0], false}};
  for (const Case &c : cases) {
    DataStrokeFit fit = DataTypeStroke(c.median, 4, 0, -1, false, false, DATA_FRAME_OPEN, false, c.hung);
    EXPECT_STREQ(fit.type ? StrokeTypeName(unsigned(fit.type)) : "", c.expected) << c.median[0][0];
  }
}

TEST(DataRimeSequences, MainlandWhenItsLengthMatchesElseTheOther) {
  DataRimeSequences rime;
  std::string error;
  ASSERT_EQ(DataRimeSequencesParse("---\nname: stroke\n...\n\n了\tzz\n了\tzs\n中\tszhs\n中文\tszhs\n", &rime, &error),
            KV_OK);
  ASSERT_EQ(rime.size(), 1u + 1u);
  const auto &le = rime[0x4E86];
  EXPECT_EQ(DataRimeClassesFor(le, 2), (std::vector<uint8_t>{4, 1}));  // the later (mainland) line
  std::vector<std::vector<uint8_t>> two = {{0, 1, 4}, {0, 1}};
  EXPECT_EQ(DataRimeClassesFor(two, 3), (std::vector<uint8_t>{0, 1, 4}));
  EXPECT_TRUE(DataRimeClassesFor(two, 4).empty());
  EXPECT_NE(DataRimeSequencesParse("了\tzz\n", &rime, &error), KV_OK);
}

TEST(DataPathFromOutline, MappedClosedAndBounded) {
  std::string path, error;
  ASSERT_EQ(DataPathFromOutline("M 512 900 Q 520 500 516 -124 L 100 4 C 0 0 8 8 16 16 Z", &path, &error), KV_OK);
  EXPECT_EQ(path, "M 64 0 Q 65 50 64.5 128 L 12.5 112 C 0 112.5 1 111.5 2 110.5 z");
  // Two hundred curve pieces: lines through their ends, then every other one.
  std::string many = "M 0 0";
  for (int i = 0; i < 200; i++) many += " Q 1 2 " + std::to_string(i) + " 8";
  ASSERT_EQ(DataPathFromOutline(many + " Z", &path, &error), KV_OK);
  EXPECT_EQ(path.find('Q'), std::string::npos);
  EXPECT_EQ(std::count(path.begin(), path.end(), 'L') + 1, DATA_PATH_POINTS_MAX);
  EXPECT_LE(path.size(), DATA_PATH_CHARS_MAX);
  for (const char *bad : {"M 1 2 L 3 Z", "L 1 2 L 3 4 Z", "M 1 2 L 3 4 L 5 6", "M 1 2 L 3 4 M 5 6 L 7 8 Z"})
    EXPECT_EQ(DataPathFromOutline(bad, &path, &error), KV_ERROR) << bad;
}

// A path stroke keeps its own box, its first corner where the median starts;
// the path is 0..128 within that box.
TEST(DataPathFromOutline, OwnBoxRunsTheWayTheStrokeIsWritten) {
  // A falling-left stroke: from x 96..512, y 900..100 (box 12..64, 0..100).
  const std::string outline = "M 512 900 L 96 100 L 120 100 Z";
  std::vector<DataPoint> median = {{62, 2}, {14, 98}};
  uint8_t box[4];
  ASSERT_TRUE(DataPathBox(outline, median, box));
  EXPECT_EQ((std::vector<int>{box[0], box[1], box[2], box[3]}), (std::vector<int>{64, 0, 12, 100}));
  std::string path, error;
  ASSERT_EQ(DataPathFromOutline(outline, &path, &error, DATA_PATH_POINTS_MAX, box), KV_OK);
  EXPECT_EQ(path, "M 0 0 L 128 128 L 120.6 128 z");
  // A flat outline still gets a box of one unit.
  ASSERT_TRUE(DataPathBox("M 0 900 L 800 900 L 400 900 Z", {{0, 0}, {100, 0}}, box));
  EXPECT_EQ(box[3] - box[1], 1);
  EXPECT_FALSE(DataPathBox("M 0 x Z", median, box));
}

class DataCdlFixture : public BlockStoreTest {
 protected:
  void SetUp() override {
    BlockStoreTest::SetUp();
    std::string error;
    ASSERT_EQ(DataHwdParse(ReadAll(kCdlFixture + "/strokes/hanzi-writer-data.tsv"), &hwd, &error), KV_OK) << error;
    ASSERT_EQ(DataRimeSequencesParse(ReadAll(kCdlFixture + "/rime/stroke.dict.yaml"), &rime, &error), KV_OK) << error;
    DataDecompParse(ReadAll(kCdlFixture + "/decomp/cjk-decomp.txt.js"), &decomp);
  }
  void TearDown() override {
    BinCdlSetStore(nullptr);
    BlockStoreTest::TearDown();
  }
  DataHwdTable hwd;
  DataRimeSequences rime;
  DataDecompTable decomp;
};

std::string TypeNames(uint32_t zi) {
  Miaomiao *m = NewMiaomiaoFromBinCdl(zi, 0);
  if (!m) return "<none>";
  uint8_t types[64];
  size_t n = GetStrokeTypeSequence(m, types, sizeof types, 0, 0);
  FreeMiaomiao(m);
  std::string out;
  for (size_t i = 0; i < n; i++) out += std::string(i ? "," : "") + StrokeTypeName(types[i]);
  return out;
}

// Radical strokes are kept where their count is a form's or the radical as
// the character writes it (its strokes less kRSUnicode's residual strokes).
TEST(DataRadicalsOfStrokes, CountOfAFormOrOfTheRadicalAsWritten) {
  auto strokes = [](size_t n, std::vector<int> radical) {
    DataHwdChar c;
    c.medians.assign(n, {{10, 10}, {20, 20}});
    c.radStrokes = radical;
    return c;
  };
  DataHwdTable hwd;
  hwd[0x8089] = strokes(6, {});                // 肉
  hwd[0x808C] = strokes(6, {0, 1, 2, 3});      // 肌: 月 in 4 strokes, 130.2
  hwd[0x808B] = strokes(6, {0, 1, 2});         // 肋: 3 strokes fit neither
  hwd[0x80B2] = strokes(8, {2, 3, 4, 5, 6, 7});  // 育 (130.4): the count of 肉 itself
  hwd[0x838A] = strokes(11, {0, 1, 2, 3});     // 莊: the grass in 4, 140.7
  hwd[0x90A6] = strokes(6, {4, 5});            // 邦: 阝 in 2, 163.4
  hwd[0x90A3] = strokes(6, {4, 5});            // 那: neither value leaves 2
  hwd[0x817F] = strokes(13, {0, 1, 2, 3});     // 腿 "130.10" of 13 here, of 14 in Unihan's count
  hwd[0x8171] = strokes(12, {0, 1, 2, 3});     // 腱 "130.9" of 12: its Adobe-Japan1 glyph writes 月 in 4
  UnihanTable rs;
  rs[0x8089]["kRSUnicode"] = "130.0";
  rs[0x808C]["kRSUnicode"] = "130.2";
  rs[0x808B]["kRSUnicode"] = "130.2";
  rs[0x80B2]["kRSUnicode"] = "130.4";
  rs[0x838A]["kRSUnicode"] = "140.7";
  rs[0x90A6]["kRSUnicode"] = "163.4";
  rs[0x90A3]["kRSUnicode"] = "163.5 6.4";
  rs[0x817F]["kRSUnicode"] = "130.10";
  rs[0x817F]["kTotalStrokes"] = "14";
  rs[0x8171]["kRSUnicode"] = "130.9";
  rs[0x8171]["kRSAdobe_Japan1_6"] = "C+6258+130.4.9 V+20275+130.4.9";
  EXPECT_EQ(DataRadicalsOfStrokes(hwd, rs, "130: 肉\n"),
            (DataRadicalOf{{0x808C, 130}, {0x80B2, 130}, {0x8171, 130}, {0x817F, 130}, {0x838A, 140}, {0x90A6, 163}}));

  // Five characters writing 阝 in 2 make 2 a count of 163's: 都 "163.9" of
  // 10 strokes (its 者 counted in 9) then has it too; four would not.
  hwd[0x90FD] = strokes(10, {8, 9});
  rs[0x90FD]["kRSUnicode"] = "163.9";
  for (uint32_t zi : {0x90D3u, 0x90D5u, 0x90D9u}) {  // 郓 郕 郙: 163.6, 163.7, 163.7
    hwd[zi] = strokes(zi == 0x90D3 ? 8 : 9, {0, 1});
    rs[zi]["kRSUnicode"] = zi == 0x90D3 ? "163.6" : "163.7";
  }
  EXPECT_EQ(DataRadicalWrittenCounts(hwd, rs)[163], (std::set<size_t>{}));
  EXPECT_EQ(DataRadicalsOfStrokes(hwd, rs, "").count(0x90FD), 0u);
  hwd[0x90E8] = strokes(10, {0, 1});  // 部 163.8
  rs[0x90E8]["kRSUnicode"] = "163.8";
  EXPECT_EQ(DataRadicalWrittenCounts(hwd, rs)[163], (std::set<size_t>{2}));
  EXPECT_EQ(DataRadicalsOfStrokes(hwd, rs, "").count(0x90FD), 1u);
}

TEST_F(DataCdlFixture, StoreHoldsTypedStrokesPathsAndComponents) {
  BinCDL *store = NewBinCdl();
  std::string xml, error, forms;
  DataCdlStats stats;
  // The radicals whose strokes the data names: 三 under 一, 个 and 中 under
  // 丨, 了 under 亅; 乙's names none.
  UnihanTable rs;
  ASSERT_EQ(DataUnihanRead((kCdlFixture + "/unihan/Unihan_IRGSources.txt").c_str(), {"kRSUnicode"}, &rs, &error), KV_OK);
  ASSERT_EQ(DataRadFormsText(ReadAll(kCdlFixture + "/unicode/CJKRadicals.txt"), &forms, &error, &rs), KV_OK);
  DataRadicalOf radicals = DataRadicalsOfStrokes(hwd, rs, forms);
  EXPECT_EQ(radicals, (DataRadicalOf{{0x4E09, 1}, {0x4E2A, 2}, {0x4E2D, 2}, {0x4E86, 6}}));
  ASSERT_EQ(DataCdlBuild(hwd, rime, decomp, store, &xml, &stats, &error, &radicals), KV_OK) << error;
  BinCdlSetStore(store);
  EXPECT_EQ(stats.characters, 11);
  EXPECT_EQ(stats.unmatchedCharacters, 1);  // 干: two strokes, Rime has three
  EXPECT_EQ(stats.pathStrokes, 0);          // 三's downward "horizontal" is typed loosely
  EXPECT_EQ(stats.components, 2);           // 口 in 中, 人 in 个
  struct Expect {
    uint32_t zi;
    const char *types;
  } expects[] = {
      {0x4E2D, "s,hz,h,s"},   // 中, through its 口 component
      {0x4E2A, "p,n,s"},      // 个, through its 人 component
      {0x4E86, "hp,sg"},      // 了: the mainland "zs", not "zz"
      {0x4E09, "h,t,h"},      // 三: its middle stroke fits no 横 well, the best of the class names it
      {0x5E72, "h,s"},        // 干: each stroke's class is the one that fits it best
      {0x4E59, "hxwg"},       // 乙
  };
  for (const Expect &e : expects) EXPECT_EQ(TypeNames(e.zi), e.types) << std::hex << e.zi;
  EXPECT_EQ(GetStrokeCountOfZi(0x4E2D, 0), 4u);
  EXPECT_NE(xml.find("uni='53E3' points='0,23 128,96' />"), std::string::npos) << xml;
  // A stroke that no type of its class fits well still takes the best,
  // drawn along its median: no stroke is left an outline only.
  EXPECT_NE(xml.find("type='t' points='64,40 64,70' />"), std::string::npos);
  EXPECT_EQ(xml.find("type='path'"), std::string::npos);
  EXPECT_EQ(xml, ReadAll(kCdlFixture + "/expected/stage8-cdl.xml"));
}

// Every stored description, written as XML and read back, packs to the
// same bytes.
TEST_F(DataCdlFixture, EveryStoredDescriptionRoundTripsThroughXml) {
  BinCDL *store = NewBinCdl();
  std::string xml, error;
  DataCdlStats stats;
  ASSERT_EQ(DataCdlBuild(hwd, rime, decomp, store, &xml, &stats, &error), KV_OK) << error;
  std::string bad;
  int checked = RoundTripEveryDescription(store, hwd, &bad);
  EXPECT_EQ(bad, "");
  EXPECT_EQ(checked, stats.characters);
  FreeBinCdl(store);
}

// A source outline for a median: a band `half` box units each side of it,
// in the source's units.
std::string BandAround(const std::vector<DataPoint> &m, double half = 2.5) {
  std::vector<DataPoint> left, right;
  for (size_t i = 0; i < m.size(); i++) {
    const DataPoint &a = m[i ? i - 1 : 0], &b = m[i + 1 < m.size() ? i + 1 : i];
    double dx = b[0] - a[0], dy = b[1] - a[1], d = std::hypot(dx, dy);
    dx /= d, dy /= d;
    double cap = i == 0 ? -half : i + 1 == m.size() ? half : 0;
    left.push_back({m[i][0] + dx * cap - dy * half, m[i][1] + dy * cap + dx * half});
    right.push_back({m[i][0] + dx * cap + dy * half, m[i][1] + dy * cap - dx * half});
  }
  left.insert(left.end(), right.rbegin(), right.rend());
  std::string out;
  for (const DataPoint &q : left) out += (out.empty() ? "M " : " L ") + std::to_string(q[0] * 8) + " " + std::to_string(900 - q[1] * 8);
  return out + " Z";
}

// A 横 of the next part closes no frame of the part before it: a 横撇 ending
// a part (今's, atop 云 in 侌) stays a 横撇 over the 横 that starts the part
// below, which would close a frame were both strokes of one part.  The part
// here is written too far from its own form to be drawn as a component.
TEST_F(DataCdlFixture, AHengOfTheNextPartClosesNoFrame) {
  const uint32_t part = 0xE000, whole = 0xE001;
  std::vector<std::vector<DataPoint>> medians = {
      {{50, 20}, {53, 23}, {56, 27}},  // 点
      {{36, 44.8}, {45, 44.9}, {63, 41.2}, {75.4, 37.9}, {79, 37.5}, {81.9, 38.5}, {85.1, 41.8}, {85.2, 43.2},
       {79.2, 59.4}, {75, 63.1}},  // 横撇, its leg slanting as 夬's 横折
      {{18.8, 71.8}, {25.8, 73}, {63.9, 67.2}, {99.4, 63.8}, {106.9, 64.6}, {111.1, 66.1}}};  // 横 under its foot
  hwd.clear(), rime.clear(), decomp.clear();
  for (const auto &m : medians) hwd[whole].medians.push_back(m), hwd[whole].outlines.push_back(BandAround(m));
  hwd[part] = hwd[whole];
  hwd[part].medians.pop_back(), hwd[part].outlines.pop_back();
  for (DataPoint &q : hwd[part].medians[0]) q[0] -= 6;  // its 点 further left
  hwd[part].outlines[0] = BandAround(hwd[part].medians[0]);
  rime[part] = {{3, 4}};
  rime[whole] = {{3, 4, 0}};
  for (bool named : {false, true}) {
    decomp.clear();
    if (named) decomp[DataUtf8(whole)] = {DataUtf8(part), "一"};
    BinCDL *store = NewBinCdl();
    std::string xml, error;
    DataCdlStats stats;
    ASSERT_EQ(DataCdlBuild(hwd, rime, decomp, store, &xml, &stats, &error), KV_OK) << error;
    BinCdlSetStore(store);
    EXPECT_EQ(stats.components, 0);
    EXPECT_EQ(TypeNames(whole), named ? "d,hp,h" : "d,hz,h") << "part named " << named;
    EXPECT_EQ(TypeNames(part), "d,hp");
    BinCdlSetStore(nullptr);  // frees it
  }
}

// 辶's zigzag fits a 横折 about as well as itself, but only after the
// zigzag does the flat tail that ends 辶 fit as the flat 捺 it is: the pair
// is typed together (辶 of 糙, the source's medians).
TEST_F(DataCdlFixture, TheZigzagOfChuoIsToldByTheFlatNaAfterIt) {
  const uint32_t chuo = 0xE002;
  std::vector<std::vector<DataPoint>> medians = {
      {{51.8, 41.2}, {56.4, 46.2}, {58.6, 49.9}},
      {{43.8, 66.5}, {49, 65.9}, {52.9, 64}, {55, 63.9}, {56.9, 64.5}, {57.9, 65.9}, {57.6, 68.5}, {54, 75.5},
       {53.9, 78.1}, {58.4, 89.8}, {57.8, 93}, {56.6, 93.4}},
      {{44, 94.8}, {46, 95.9}, {60.9, 96.9}, {88, 106.6}, {96.4, 108.6}, {100.4, 108.4}, {119.4, 104.2}}};
  hwd.clear(), rime.clear(), decomp.clear();
  for (const auto &m : medians) hwd[chuo].medians.push_back(m), hwd[chuo].outlines.push_back(BandAround(m));
  rime[chuo] = {{3, 4, 3}};
  BinCDL *store = NewBinCdl();
  std::string xml, error;
  DataCdlStats stats;
  ASSERT_EQ(DataCdlBuild(hwd, rime, decomp, store, &xml, &stats, &error), KV_OK) << error;
  BinCdlSetStore(store);
  EXPECT_EQ(TypeNames(chuo), "d,hzzp,pn");
  BinCdlSetStore(nullptr);  // frees it
}

// 辶 drawn in three strokes where the stroke table counts it otherwise (過,
// 遷: the older count splits its zigzag into two 折): the two are joined
// where the drawing fits them so; else the strokes are typed free, the last
// within the class every sequence ends with and after the stroke before, so
// the flat 捺 still follows the zigzag (辶 of 過, the source's medians).
TEST_F(DataCdlFixture, ChuoCountedOtherwiseStillEndsInItsFlatNa) {
  const uint32_t chuo = 0xE003;
  std::vector<std::vector<DataPoint>> medians = {
      {{25.2, 19.1}, {35.2, 27.2}, {37.1, 31.5}},
      {{12.1, 57.2}, {15.9, 57.2}, {28.5, 52.6}, {32.5, 54.9}, {31.2, 60.8}, {28.2, 68.2}, {29.5, 72.6}, {33.2, 78.4},
       {34.4, 82.1}, {33.6, 86.4}, {31.5, 89.1}},
      {{12.1, 93}, {18.6, 94.6}, {26.5, 91.8}, {36.1, 91.5}, {45, 94.1}, {68.8, 103.8}, {90.2, 109.9}, {103.4, 108.9},
       {118.9, 105.4}}};
  struct Case {
    std::vector<std::vector<uint8_t>> sequences;
    std::vector<uint8_t> classes;  // DataRimeClassesOf
  };
  const uint8_t h = 0, d = 3, z = 4;
  const Case cases[] = {
      {{{d, z, z, d}}, {d, z, d}},
      // Joined, the first would type the 点 as a 横.
      {{{h, z, z, d}, {d, z, z, d}}, {d, z, d}},
      // The start of one sequence and the end of the other.
      {{{h, d, z, d}, {d, z}}, {d, z, d}},
      // No sequence: typed free, the last stroke within the 点 class.
      {{{h, z, z, d}}, {}},
      // Nor one last class: typed free, after the stroke before.
      {{{h, z, h, d}, {h, z}}, {}},
  };
  for (const Case &c : cases) {
    hwd.clear(), rime.clear(), decomp.clear();
    for (const auto &m : medians) hwd[chuo].medians.push_back(m), hwd[chuo].outlines.push_back(BandAround(m));
    rime[chuo] = c.sequences;
    EXPECT_EQ(DataRimeClassesOf(c.sequences, hwd[chuo]), c.classes) << c.sequences.size();
    BinCDL *store = NewBinCdl();
    std::string xml, error;
    DataCdlStats stats;
    ASSERT_EQ(DataCdlBuild(hwd, rime, decomp, store, &xml, &stats, &error), KV_OK) << error;
    BinCdlSetStore(store);
    EXPECT_EQ(TypeNames(chuo), "d,hzzp,pn") << int(c.sequences[0][0]) << " " << c.sequences.size();
    BinCdlSetStore(nullptr);  // frees it
  }
}

// 艹 of four strokes over 辶 (the source's medians of 蓮): the drawing
// writes the grass 竖, 横, 竖, 横 where the older table has 竖, 横, 横, 竖
// and the newer writes it in three, so no sequence has the drawing's count.
// The older table's grass with the rest as either table has it, its two
// middle strokes swapped, types every stroke within its class; a 折 the
// older table gives a hook may be a 竖.
TEST_F(DataCdlFixture, GrassOfFourStrokesTakesTheOlderTablesClassesInTheDrawingsOrder) {
  const uint32_t lian = 0xE004;
  std::vector<std::vector<DataPoint>> medians = {
      {{44.1, 11.8}, {46.9, 13}, {49.5, 15.5}, {53.5, 34}},
      {{22.1, 25.5}, {25.6, 27.1}, {31, 27.9}, {59.9, 22.5}},
      {{76.8, 5.9}, {78.6, 7}, {80.8, 10.9}, {76.8, 23.1}, {72.2, 32.9}},
      {{71.4, 19.6}, {75.1, 20.8}, {79.1, 20.6}, {96, 18.8}, {102.1, 19.8}, {105.1, 21.1}},
      {{27.5, 37.4}, {34.6, 43.2}, {37.1, 48}},
      {{12.1, 65.2}, {18.4, 64.6}, {27.4, 60.8}, {30.1, 60.8}, {33, 63.1}, {31.9, 68.1}, {27.4, 78}, {28.2, 81.9},
       {32, 87.4}, {33.2, 90.9}, {32.5, 95.8}, {31.4, 96.4}},
      {{9.1, 102.4}, {15.4, 103.6}, {26.1, 99.6}, {34.6, 99.5}, {42.9, 101.6}, {57.4, 107.5}, {73.8, 112.9},
       {89.8, 116.6}, {98.4, 116.1}, {117.8, 111.9}}};
  const uint8_t h = 0, s = 1, d = 3, z = 4;
  const std::vector<uint8_t> older = {s, h, h, s, d, z, z, d}, newer = {h, s, s, d, z, d};
  const std::vector<uint8_t> drawn = {s, h, s, h, d, z, d};
  struct Case {
    std::vector<std::vector<uint8_t>> sequences;  // the older first, the mainland last
    std::vector<uint8_t> classes;                 // DataRimeClassesOf
    const char *types;
  };
  const Case cases[] = {
      {{older, newer}, drawn, "s,h,s,h,d,hzzp,pn"},
      {{older}, drawn, "s,h,s,h,d,hzzp,pn"},
      // The older table's first stroke a 折, as it classes a 竖钩.
      {{{z, h, h, s, d, z, z, d}, newer}, drawn, "s,h,s,h,d,hzzp,pn"},
      // Only the newer table: the grass is typed free.
      {{newer}, {}, "d,h,p,h,d,hzzp,pn"},
  };
  for (const Case &c : cases) {
    hwd.clear(), rime.clear(), decomp.clear();
    for (const auto &m : medians) hwd[lian].medians.push_back(m), hwd[lian].outlines.push_back(BandAround(m));
    rime[lian] = c.sequences;
    EXPECT_EQ(DataRimeClassesOf(c.sequences, hwd[lian]), c.classes) << c.types;
    BinCDL *store = NewBinCdl();
    std::string xml, error;
    DataCdlStats stats;
    ASSERT_EQ(DataCdlBuild(hwd, rime, decomp, store, &xml, &stats, &error), KV_OK) << error;
    BinCdlSetStore(store);
    EXPECT_EQ(TypeNames(lian), c.types) << c.sequences.size();
    BinCdlSetStore(nullptr);  // frees it
  }
}

TEST_F(DataCdlFixture, AnOutlineThatDoesNotReadFailsTheBuildNamingTheCharacter) {
  hwd[0x4E09].outlines[1] = "M 1 2 L 3";
  BinCDL *store = NewBinCdl();
  std::string xml, error;
  DataCdlStats stats;
  EXPECT_EQ(DataCdlBuild(hwd, rime, decomp, store, &xml, &stats, &error), KV_ERROR);
  EXPECT_EQ(error.rfind("U+4E09: an outline that does not read", 0), 0u) << error;
  FreeBinCdl(store);
  std::string bad = "中\t{\"strokes\": [\"M 1 2 Z\"], \"medians\": []}\n";
  EXPECT_EQ(DataHwdParse(bad, &hwd, &error), KV_ERROR);
  EXPECT_EQ(error, "hanzi-writer data line 1: strokes and medians differ in number");
}

// Each line is "character<TAB>JSON"; strings are read as JSON means them and a
// line that is not one whole JSON object is refused with its number.
TEST(DataHwdParse, ReadsJsonStringsAsJsonAndRefusesBrokenLines) {
  DataHwdTable hwd;
  std::string error;
  std::string text =
      "\xE4\xB8\x80\t{\"strokes\": [\"M 1 2\\u0020L 3 4\\nZ\"], \"medians\": [[[8, 900], [16.5, 892]]],"
      " \"radStrokes\": [0]}\n"
      "\xE4\xB8\x81\t{\"strokes\": [\"\\\"q\\\"\\t\\/\"], \"medians\": [[[0, 0], [8, 8]]]}\n";
  ASSERT_EQ(DataHwdParse(text, &hwd, &error), KV_OK) << error;
  ASSERT_EQ(hwd.size(), 2u);
  EXPECT_EQ(hwd[0x4E00].outlines, std::vector<std::string>{"M 1 2 L 3 4\nZ"});
  EXPECT_EQ(hwd[0x4E01].outlines, std::vector<std::string>{"\"q\"\t/"});
  ASSERT_EQ(hwd[0x4E00].medians.size(), 1u);
  EXPECT_EQ(hwd[0x4E00].medians[0][1], (DataPoint{16.5 / 8, 1}));
  EXPECT_EQ(hwd[0x4E00].radStrokes, std::vector<int>{0});

  const char *broken[][2] = {
      {"\xE4\xB8\x80\t{\"strokes\": [\"M 1 2 Z\"], \"medians\": [[[0, 0], [1, 1]]]", "not a JSON object"},
      {"\xE4\xB8\x80\t{\"strokes\": [\"M\\x\"], \"medians\": [[[0, 0], [1, 1]]]}", "not a JSON object"},
      {"\xE4\xB8\x80\t{\"strokes\": [\"M\"], \"medians\": [[[0, 0], [1, 1]]]} tail", "not a JSON object"},
      {"\xE4\xB8\x80\t[1, 2]", "not a JSON object"},
      {"\xE4\xB8\x80\t{\"strokes\": [7], \"medians\": [[[0, 0], [1, 1]]]}", "a stroke outline is not a string"},
      {"\xE4\xB8\x80\t{\"strokes\": [\"M\"], \"medians\": [[[0, \"0\"], [1, 1]]]}",
       "a median point is not two numbers"},
  };
  for (const auto &b : broken) {
    EXPECT_EQ(DataHwdParse(b[0], &hwd, &error), KV_ERROR) << b[0];
    EXPECT_EQ(error, std::string("hanzi-writer data line 1: ") + b[1]) << b[0];
  }
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the SVG path reader: the mapping onto the stroke's box, every
// command with its reflections, and malformed paths.
#include "strokes/ch_svgpath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "strokes/ch_outline.h"

namespace {

constexpr uint8_t kOn = OUTLINE_ON_CURVE;
constexpr uint8_t CUBIC = OUTLINE_CUBIC;
constexpr uint8_t QUAD = OUTLINE_QUADRATIC;

// The stroke's box: P0 = (0, 1280) the upper-left corner, P1 = (1280, 0),
// so that path (px, py) lands on (10 px, 1280 - 10 py).
const int64_t kBox[2][2] = {{0, 1280}, {1280, 0}};

struct Want {
  float px, py;
  uint8_t kind;
};

class SvgPath : public ::testing::Test {
 protected:
  StrokeOutline o_ = {};
  KVStatus Read(const char *path) { return GetOutlineFromSVG_Path(&o_, kBox, path); }
  void ExpectPoints(const std::vector<Want> &want) {
    ASSERT_EQ(o_.count, want.size());
    for (size_t i = 0; i < want.size(); i++) {
      EXPECT_EQ(o_.points[i][0], std::lround(10 * want[i].px)) << "point " << i;
      EXPECT_EQ(o_.points[i][1], 1280 - std::lround(10 * want[i].py)) << "point " << i;
      EXPECT_EQ(o_.kinds[i], want[i].kind) << "point " << i;
    }
  }
};

TEST_F(SvgPath, FullSquareFillsTheBoxBetweenTheTwoPoints) {
  const int64_t box[2][2] = {{100, 900}, {740, 260}};
  ASSERT_EQ(GetOutlineFromSVG_Path(&o_, box, "M 0 0 L 128 0 L 128 128 L 0 128 z"), KV_OK);
  ASSERT_EQ(o_.count, 4u);
  const int64_t want[4][2] = {{100, 900}, {740, 900}, {740, 260}, {100, 260}};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(o_.points[i][0], want[i][0]) << i;
    EXPECT_EQ(o_.points[i][1], want[i][1]) << i;
  }
}

TEST_F(SvgPath, MappingRoundsHalvesAwayFromZero) {
  // A box one unit wide and high: the path's middle is half a unit in.
  const int64_t tiny[2][2] = {{0, 1}, {1, 0}};
  ASSERT_EQ(GetOutlineFromSVG_Path(&o_, tiny, "M 64 64 z"), KV_OK);
  EXPECT_EQ(o_.points[0][0], 1);
  EXPECT_EQ(o_.points[0][1], 1);
  StrokeOutline back = {};
  const int64_t mirrored[2][2] = {{0, 0}, {-1, 1}};  // width and height negative
  ASSERT_EQ(GetOutlineFromSVG_Path(&back, mirrored, "M 64 64 z"), KV_OK);
  EXPECT_EQ(back.points[0][0], -1);
  EXPECT_EQ(back.points[0][1], 1 - 1);
}

TEST_F(SvgPath, SmoothCubicAfterACubicReflectsItsSecondControl) {
  // Pairs separated by a comma and a blank, as SVG writes them.
  ASSERT_EQ(Read("M 10 10 C 20 20, 30 30, 40 40 S 60 60 70 70 z"), KV_OK);
  ExpectPoints({{10, 10, kOn},
                {20, 20, CUBIC},
                {30, 30, CUBIC},
                {40, 40, kOn},
                {50, 50, CUBIC},
                {60, 60, CUBIC},
                {70, 70, kOn}});
}

TEST_F(SvgPath, SmoothCubicAfterALineStartsAtTheCurrentPoint) {
  ASSERT_EQ(Read("M 0 0 L 10 10 S 20 20 30 30 z"), KV_OK);
  ExpectPoints({{0, 0, kOn}, {10, 10, kOn}, {10, 10, CUBIC}, {20, 20, CUBIC}, {30, 30, kOn}});
}

TEST_F(SvgPath, RelativeCommandsCountFromTheCommandsStart) {
  ASSERT_EQ(Read("M 5 5 l 10 0 c 10 0 20 10 30 30 h -5 v -10 s 1 1 2 2 z"), KV_OK);
  ExpectPoints({{5, 5, kOn},
                {15, 5, kOn},
                {25, 5, CUBIC},
                {35, 15, CUBIC},
                {45, 35, kOn},
                {40, 35, kOn},
                {40, 25, kOn},
                {40, 25, CUBIC},  // after h and v there is nothing to reflect
                {41, 26, CUBIC},
                {42, 27, kOn}});
}

TEST_F(SvgPath, QuadraticsAndTheirSmoothReflection) {
  ASSERT_EQ(Read("M0,0 Q10,20 20,0 T40,0 t20,0 L 70 0 T 80 10 Z"), KV_OK);
  ExpectPoints({{0, 0, kOn},
                {10, 20, QUAD},
                {20, 0, kOn},
                {30, -20, QUAD},  // (10, 20) reflected about (20, 0)
                {40, 0, kOn},
                {50, 20, QUAD},
                {60, 0, kOn},
                {70, 0, kOn},
                {70, 0, QUAD},  // after a line: the current point
                {80, 10, kOn}});
}

TEST_F(SvgPath, AbsoluteLinesAndCompactNumbers) {
  ASSERT_EQ(Read("M1.5-2L3e1,4\tH.5\nV-1.25 z"), KV_OK);
  ExpectPoints({{1.5f, -2, kOn}, {30, 4, kOn}, {0.5f, 4, kOn}, {0.5f, -1.25f, kOn}});
}

TEST_F(SvgPath, MalformedPathsFail) {
  const char *bad[] = {
      "",
      "L 0 0 z",                      // no leading M
      "M 0 z",                        // half a pair
      "M0,0 L128,128",                // never closed
      "M 0 0 M 10 10 z",              // a second move
      "M 0 0 A 5 5 0 0 1 10 10 z",    // arcs
      "M 0 0 L 1 1, L 2 2 z",         // comma between commands
      "M 0 0 L 1 1 2 2 z",            // numbers without their command
      "M 0 0 L 1 1\r\nz",             // carriage return between commands
      "M 0 0 C 1 1 2 2 z",            // a cubic short of its end
      "M 0 0 L 1 , , 2 z",            // two commas
      "M 0 0 L inf 0 z",              // not an SVG number
      "M 0 0 L 1e30 0 z",             // far outside any box
  };
  for (const char *path : bad) {
    StrokeOutline o = {};
    EXPECT_EQ(GetOutlineFromSVG_Path(&o, kBox, path), KV_NOT_OK) << "\"" << path << "\"";
  }
  // What was read before the fault stays.
  EXPECT_EQ(Read("M 0 0 L 10 0 L 10 10"), KV_NOT_OK);
  EXPECT_EQ(o_.count, 3u);
  EXPECT_EQ(GetOutlineFromSVG_Path(nullptr, kBox, "M 0 0 z"), KV_ERR_PARAM);
  EXPECT_EQ(GetOutlineFromSVG_Path(&o_, kBox, nullptr), KV_ERR_PARAM);
}

TEST_F(SvgPath, RelativeSumsOutsideAnyBoxFail) {
  // Each step is a valid number; together they leave every box far behind.
  std::string path = "M 0 0";
  for (int i = 0; i < 3; i++) path += " l 900000 0";
  path += " z";
  EXPECT_EQ(Read(path.c_str()), KV_NOT_OK);
}

TEST_F(SvgPath, PointsPastOneHundredAreDroppedAndReadingGoesOn) {
  std::string path = "M 0 0";
  for (int i = 1; i <= 120; i++) path += " L " + std::to_string(i % 128) + " 5";
  path += " z";
  ASSERT_EQ(Read(path.c_str()), KV_OK);
  EXPECT_EQ(o_.count, 100u);
  EXPECT_EQ(o_.points[99][0], 990);
}

}  // namespace

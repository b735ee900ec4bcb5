// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the stroke shape generators: exact points where the shape is
// pinned, the equivalences between strokes, and a sweep of every drawable
// type at several sizes and styles that keeps every point near its stroke.
#include "strokes/ch_shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "strokes/ch_outline.h"
#include "strokes/ch_stype.h"
#include "strokes/ch_zz.h"

namespace {

// Plausible points of one stroke of each type in the 0..128 box (y down), as
// a character description would give them.  Types without a generator have
// none.
struct TypePoints {
  int type;
  std::vector<std::pair<int, int>> points;
};

// One row for each type number from 1 to 46, in order. Rows whose type has no shape are skipped by
// the sweep, but ShapeTable still checks their point counts, so a new stroke type needs a row
// here.
const TypePoints kStrokes[] = {
    {1, {{16, 64}, {112, 64}}},
    {2, {{20, 90}, {100, 60}}},
    {3, {{64, 16}, {64, 112}}},
    {4, {{64, 16}, {64, 108}, {44, 96}}},
    {5, {{80, 16}, {24, 108}}},
    {6, {{90, 20}, {30, 100}}},
    {7, {{40, 16}, {40, 70}, {16, 108}}},
    {8, {{56, 40}, {72, 60}}},
    {9, {{40, 20}, {112, 108}}},
    {10, {{40, 16}, {56, 48}, {112, 108}}},
    {11, {{16, 40}, {64, 60}, {112, 100}}},
    {12, {{24, 90}, {48, 60}, {112, 108}}},
    {13, {{16, 90}, {40, 60}, {70, 70}, {112, 100}}},
    {14, {{16, 24}, {100, 24}, {100, 108}}},
    {15, {{16, 24}, {100, 24}, {24, 108}}},
    {16, {{16, 24}, {104, 24}, {88, 44}}},
    {17, {{24, 16}, {24, 100}, {112, 100}}},
    {18, {{24, 16}, {24, 92}, {48, 108}, {112, 108}}},
    {19, {{30, 16}, {30, 100}, {100, 76}}},
    {20, {{60, 16}, {30, 80}, {100, 70}}},
    {21, {{64, 16}, {32, 72}, {96, 104}}},
    {22, {{70, 16}, {50, 104}, {30, 90}}},
    {23, {{24, 16}, {48, 36}, {56, 108}, {30, 96}}},
    {24, {{24, 16}, {104, 104}, {112, 64}}},
    {25, {{16, 20}, {60, 20}, {60, 60}, {112, 60}}},
    {26, {{16, 20}, {60, 20}, {60, 90}, {80, 108}, {112, 108}}},
    {27, {{16, 20}, {60, 20}, {60, 100}, {112, 80}}},
    {28, {{16, 20}, {100, 20}, {100, 108}, {80, 96}}},
    {29, {{16, 20}, {60, 20}, {104, 104}, {112, 64}}},
    {30, {{20, 16}, {20, 60}, {100, 60}, {100, 108}}},
    {31, {{20, 16}, {20, 50}, {100, 50}, {40, 108}}},
    {32, {{24, 16}, {24, 92}, {48, 108}, {112, 108}, {112, 80}}},
    {33, {{16, 16}, {50, 16}, {50, 50}, {100, 50}, {100, 108}}},
    {34, {{16, 16}, {50, 16}, {50, 50}, {100, 50}, {40, 108}}},
    {35, {{16, 20}, {50, 20}, {50, 90}, {70, 108}, {112, 108}, {112, 80}}},
    {36, {{16, 20}, {80, 20}, {56, 44}, {76, 56}, {72, 108}, {44, 96}}},
    {37, {{20, 16}, {20, 50}, {90, 50}, {96, 108}, {64, 96}}},
    {38, {{16, 16}, {50, 16}, {50, 50}, {90, 50}, {96, 108}, {64, 96}}},
    {39, {{20, 20}, {100, 100}}},
    {40, {{16, 100}, {40, 16}, {90, 16}, {112, 100}}},
    {41, {{20, 20}, {100, 100}}},
    {42, {{20, 20}, {100, 100}}},
    {43, {{64, 16}, {64, 80}, {24, 80}}},
    {44, {{0, 0}, {128, 128}}},
    {45, {{24, 16}, {24, 92}, {48, 108}, {112, 108}, {112, 80}}},
    {46, {{16, 20}, {60, 20}, {40, 90}, {60, 108}, {112, 108}, {112, 80}}},
};

// The brush widths a drawing of `size` pixels gives a character of a few
// strokes, without anti-aliasing.
void WidthsForSize(int size, int64_t *H, int64_t *S) {
  int64_t widths[2];
  // The call fills the pair with H first and S second. Both are half thicknesses in the outline's
  // units of 1/64 pixel: a horizontal reaches H above and below its axis, a vertical S to either
  // side.
  StrokeWidthForSize(widths, size, 3, STROKE_THICK_H_DEFAULT, STROKE_THICK_S_DEFAULT, 0);
  *H = widths[0];
  *S = widths[1];
}

StrokeOutline MakeShapeOutline(int type, int64_t H, int64_t S, int head = 0, int tail = 0) {
  // The outline must start zeroed, because generators append after the points already counted. A
  // leftover count would shift every index that the tests look at.
  StrokeOutline o = {};
  o.type = static_cast<int16_t>(type);
  o.hWidth = H;
  o.sWidth = S;
  o.head = static_cast<int16_t>(head);
  o.tail = static_cast<int16_t>(tail);
  return o;
}

// Points on the heap, exactly as many as given, so that the sanitizer
// catches a generator reading past its stroke's points.
std::unique_ptr<int64_t[][2]> HeapPoints(const std::vector<std::pair<int64_t, int64_t>> &p) {
  // The element type is an array of two, so get() yields the pointer to coordinate pairs that
  // GetStrokeOutline takes.
  auto pts = std::make_unique<int64_t[][2]>(p.size());
  for (size_t i = 0; i < p.size(); i++) {
    pts[i][0] = p[i].first;
    pts[i][1] = p[i].second;
  }
  return pts;
}

// Compares the points in use and their kinds, and leaves out type, widths, head and tail. That
// lets outlines generated from different stroke types count as equal, which the equivalence tests
// rely on.
bool SameOutline(const StrokeOutline &a, const StrokeOutline &b) {
  if (a.count != b.count) return false;
  for (uint64_t i = 0; i < a.count; i++)
    if (a.points[i][0] != b.points[i][0] || a.points[i][1] != b.points[i][1] ||
        a.kinds[i] != b.kinds[i])
      return false;
  return true;
}

StrokeOutline Generate(int type, const std::vector<std::pair<int64_t, int64_t>> &p, int head = 0,
                       int tail = 0, int64_t H = 64, int64_t S = 128) {
  StrokeOutline o = MakeShapeOutline(type, H, S, head, tail);
  auto pts = HeapPoints(p);
  // A failure is recorded without stopping, since a fatal assertion cannot be used in a function
  // that returns a value. The caller then gets the outline as it stands, so tests check its count
  // before they index points.
  EXPECT_EQ(GetStrokeOutline(&o, pts.get()), KV_OK) << "type " << type;
  return o;
}

// Cubic controls come in pairs followed by an on-curve point (the closing
// point 0 completes a pair at the end); quadratic kinds are never written.
::testing::AssertionResult WellFormed(const StrokeOutline &o) {
  if (o.count == 0 || o.count > OUTLINE_MAX_POINTS)
    return ::testing::AssertionFailure() << "count " << o.count;
  if (o.kinds[0] != OUTLINE_ON_CURVE) return ::testing::AssertionFailure() << "point 0 is a control";
  int run = 0;
  // The loop goes one step past the last point and treats that step as an on-curve point, standing
  // for the return to point 0. Kinds on, cubic, cubic thus pass with a run of two at i = 3, while
  // a single control at the end fails.
  for (uint64_t i = 1; i <= o.count; i++) {
    uint8_t kind = i == o.count ? uint8_t{OUTLINE_ON_CURVE} : o.kinds[i];
    if (kind == OUTLINE_CUBIC) {
      run++;
    } else if (kind == OUTLINE_ON_CURVE) {
      // No controls before an on-curve point means a straight line and two mean a cubic curve. One
      // control, or three or more, cannot form a segment.
      if (run != 0 && run != 2)
        return ::testing::AssertionFailure() << run << " controls before point " << i;
      run = 0;
    } else {
      return ::testing::AssertionFailure() << "kind " << int(kind) << " at " << i;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(ShapeTable, TestStrokesHaveTheirTypesPointCounts) {
  // Comparing the table's size with the type count makes a type added without a row fail here.
  // Without this check the loops over the table would pass it by unnoticed.
  ASSERT_EQ(std::size(kStrokes), size_t{STROKE_TYPE_COUNT});
  for (const TypePoints &tp : kStrokes)
    EXPECT_EQ(static_cast<int>(tp.points.size()), StrokeTypePointCount(tp.type)) << tp.type;
}

// Every drawable type, at sizes from a toolbar glyph to a print, in every
// head and tail style: a closed, well-formed outline whose points all lie
// within the box of the stroke's points grown by 3S (the stroke's full
// width 2S plus what a long tail or a hook reaches past its point).
TEST(ShapeSweep, EveryTypeStaysWithinItsBoxGrownByItsWidth) {
  for (int size : {16, 24, 48, 128, 512}) {
    int64_t H, S;
    WidthsForSize(size, &H, &S);
    // The margin follows the brush width and not the drawing size, so the same rule fits a
    // 16-pixel glyph and a 512-pixel one.
    const int64_t margin = 3 * S;
    for (const TypePoints &tp : kStrokes) {
      if (!StrokeTypeShape(tp.type)) continue;
      std::vector<std::pair<int64_t, int64_t>> p;
      int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
      for (auto [bx, by] : tp.points) {
        // 0..128 box units to 1/64 pixel, y flipped up, with the drawing's offsets.
        int64_t x = bx * size / 2 + 16, y = (128 - by) * size / 2 + 32;
        p.push_back({x, y});
        // The box is taken from the converted points, offsets included, so that it is in the same
        // coordinates as the outline it will be compared with.
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
      // Four heads and three tails make twelve outlines for each type and size. The styles are
      // passed whether or not a generator draws them differently, so a style that it ignores must
      // still give a valid outline.
      for (int head = 0; head <= 3; head++)
        for (int tail = 0; tail <= 2; tail++) {
          SCOPED_TRACE(testing::Message() << "type " << tp.type << " size " << size << " head "
                                          << head << " tail " << tail);
          StrokeOutline o = Generate(tp.type, p, head, tail, H, S);
          EXPECT_TRUE(WellFormed(o));
          for (uint64_t i = 0; i < o.count; i++) {
            EXPECT_GE(o.points[i][0], minX - margin) << "point " << i;
            EXPECT_LE(o.points[i][0], maxX + margin) << "point " << i;
            EXPECT_GE(o.points[i][1], minY - margin) << "point " << i;
            EXPECT_LE(o.points[i][1], maxY + margin) << "point " << i;
          }
        }
    }
  }
}

TEST(ShapeEquivalence, SlopedHorizontalIsTheLevelOneTurnedAboutItsStart) {
  // The start is away from the origin so that a rotation about (0, 0) instead of about the
  // stroke's first point would fail.
  const int64_t x0 = 1000, y0 = 2000, len = 6400;
  StrokeOutline level = Generate(STYPE_H, {{x0, y0}, {x0 + len, y0}});
  // Straight up: (dx, dy) of the level shape become (-dy, dx).
  StrokeOutline up = Generate(STYPE_H, {{x0, y0}, {x0, y0 + len}});
  ASSERT_EQ(up.count, level.count);
  for (uint64_t i = 0; i < level.count; i++) {
    int64_t dx = level.points[i][0] - x0, dy = level.points[i][1] - y0;
    EXPECT_EQ(up.points[i][0], x0 - dy) << i;
    EXPECT_EQ(up.points[i][1], y0 + dx) << i;
    EXPECT_EQ(up.kinds[i], level.kinds[i]) << i;
  }
  // A 3-4-5 slope keeps the shape's size: the far tip sits a/4 past P1.
  StrokeOutline slope = Generate(STYPE_H, {{0, 0}, {3840, 5120}});
  ASSERT_EQ(slope.count, 8u);
  // The level stroke of this length ends its outline at (6528, -64). Turned by the slope (3840,
  // 5120) / 6400, x is (3840 * 6528 + 5120 * 64) / 6400 = 3968 and y is (5120 * 6528 - 3840 * 64)
  // / 6400 = 5184. Both divisions are exact, so rounding plays no part.
  EXPECT_EQ(slope.points[7][0], (3840 * 6528 + 5120 * 64) / 6400);
  EXPECT_EQ(slope.points[7][1], (-3840 * 64 + 5120 * 6528) / 6400);
}

TEST(ShapeEquivalence, DotWithBothEndsCutIsABar) {
  const std::vector<std::pair<int64_t, int64_t>> level = {{500, 800}, {1500, 800}};
  StrokeOutline dot = Generate(STYPE_D, level, OUTLINE_HEAD_CUT, OUTLINE_TAIL_CUT);
  StrokeOutline bar = Generate(STYPE_H, level, OUTLINE_HEAD_CUT, OUTLINE_TAIL_CUT);
  EXPECT_TRUE(SameOutline(dot, bar));
  ASSERT_EQ(dot.count, 4u);
  EXPECT_EQ(dot.points[0][1], 800 - 64);  // half thickness H
  EXPECT_EQ(dot.points[1][1], 800 + 64);
  // Sloped, it is the turned bar.
  const std::vector<std::pair<int64_t, int64_t>> sloped = {{500, 800}, {1100, 1600}};
  EXPECT_TRUE(SameOutline(Generate(STYPE_D, sloped, OUTLINE_HEAD_CUT, OUTLINE_TAIL_CUT),
                          Generate(STYPE_H, sloped, OUTLINE_HEAD_CUT, OUTLINE_TAIL_CUT)));
  // Only both cuts together make the bar.
  EXPECT_EQ(Generate(STYPE_D, level, OUTLINE_HEAD_CUT, OUTLINE_TAIL_NONE).count, 10u);
}

TEST(ShapeEquivalence, HookedHorizontalWithCutTailIsHZ) {
  // The last segment leans left, from x 5000 to 4600, so the equality is checked on a slanted fall
  // and not just on an upright one.
  const std::vector<std::pair<int64_t, int64_t>> p = {{500, 5000}, {5000, 5000}, {4600, 4000}};
  for (int head = 0; head <= 3; head++) {
    EXPECT_TRUE(SameOutline(Generate(STYPE_HG, p, head, OUTLINE_TAIL_CUT),
                            Generate(STYPE_HZ, p, head, OUTLINE_TAIL_CUT)))
        << head;
  }
  // With the default tail the hook is drawn and the outlines must differ. Without this line the
  // test would also pass if the hook were never drawn.
  EXPECT_FALSE(SameOutline(Generate(STYPE_HG, p), Generate(STYPE_HZ, p)));
}

TEST(ShapeBezier, FiftyPointsOffsetByTheWidthOnBothSides) {
  // A straight cubic along x: the left side runs at +S, the right at -S.
  StrokeOutline o = Generate(STYPE_B, {{0, 0}, {800, 0}, {1600, 0}, {2400, 0}});
  // Each side is eight cubics joined end to end, which share their end points: 8 * 3 + 1 = 25
  // points. The left side runs from start to end and the right side comes back, so point n lies
  // opposite point 49 - n.
  ASSERT_EQ(o.count, 50u);
  EXPECT_TRUE(WellFormed(o));
  for (int n = 0; n < 25; n++) {
    EXPECT_EQ(o.points[n][1], 128) << n;
    EXPECT_EQ(o.points[49 - n][1], -128) << n;
    EXPECT_EQ(o.points[n][0], o.points[49 - n][0]) << n;  // the same spine point
    // On-curve points fall at every third index, 0, 3, 6 up to 24, with two controls between
    // neighbours.
    EXPECT_EQ(o.kinds[n], n % 3 == 0 ? uint8_t{OUTLINE_ON_CURVE} : uint8_t{OUTLINE_CUBIC}) << n;
  }
  EXPECT_EQ(o.points[0][0], 0);
  EXPECT_EQ(o.points[24][0], 2400);
  EXPECT_EQ(o.points[12][0], 1200);  // the midpoint of the split
}

TEST(ShapeBezier, AFullOutlineKeepsItsFirstHundredPoints) {
  const std::vector<std::pair<int64_t, int64_t>> p = {
      {0, 0}, {1000, 3000}, {3000, 3000}, {4000, 0}};
  StrokeOutline fresh = Generate(STYPE_B, p);
  StrokeOutline o = MakeShapeOutline(STYPE_B, 64, 128);
  // Sixty filler points leave room for 40 of the Bezier's 50. The last ten are dropped without an
  // error, so the call still returns KV_OK and the points that fit are the same as in a fresh
  // outline.
  for (int i = 0; i < 60; i++) OutlineAddPoint(&o, -1, -1, OUTLINE_ON_CURVE);
  auto pts = HeapPoints(p);
  ASSERT_EQ(GetStrokeOutline(&o, pts.get()), KV_OK);
  ASSERT_EQ(o.count, 100u);
  for (int i = 0; i < 40; i++) {
    EXPECT_EQ(o.points[60 + i][0], fresh.points[i][0]) << i;
    EXPECT_EQ(o.points[60 + i][1], fresh.points[i][1]) << i;
  }
}

// An arc must give the same outline as a free Bezier with the controls written out, which pins the
// controls that the generator derives. The two directions are not mirror images: going up-right
// the first control lies 3750 of 6400 along, but going up-left it lies 2649 of 6400 up.
TEST(ShapeBezier, QuarterArcTakesItsControlsOnTheBulgingSides) {
  // Up-right: the first control on the start's horizontal, 0.586 of the way.
  EXPECT_TRUE(SameOutline(Generate(STYPE_C, {{0, 0}, {6400, 6400}}),
                          Generate(STYPE_B, {{0, 0}, {3750, 0}, {6400, 3750}, {6400, 6400}})));
  // Up-left: the first control on the start's vertical.
  EXPECT_TRUE(SameOutline(Generate(STYPE_C, {{6400, 0}, {0, 6400}}),
                          Generate(STYPE_B, {{6400, 0}, {6400, 2649}, {3750, 6400}, {0, 6400}})));
}

TEST(ShapeDN, EndLevelWithTheTurnGivesAnOutlineInsteadOfDividingByZero) {
  // H = 64, S = 128: u = 36224, so the end's lower edge f1 = y2 - 70 - 35
  // meets the turn's d1 = y1 - 64 when y2 = y1 + 41.
  StrokeOutline o = Generate(STYPE_DN, {{1000, 5000}, {1500, 3000}, {5000, 3041}});
  ASSERT_EQ(o.count, 18u);
  EXPECT_TRUE(WellFormed(o));
  EXPECT_EQ(o.points[16][0], 1500 - 128);  // the control stays under the turn
  EXPECT_EQ(o.points[16][1], 5000 - 64);
  // Elsewhere the control continues the lower edge's slope past the turn.
  StrokeOutline sloped = Generate(STYPE_DN, {{1000, 5000}, {1500, 3000}, {5000, 1000}});
  ASSERT_EQ(sloped.count, 18u);
  EXPECT_NE(sloped.points[16][0], 1500 - 128);
}

TEST(ShapePG, BareHeadsOpenAndCloseOnTheirCorners) {
  const std::vector<std::pair<int64_t, int64_t>> p = {{4000, 6000}, {2500, 1000}, {1500, 1800}};
  // A bare head is just two corners. One opens the outline as point 0 and the other ends it as
  // point 13, with the twelve points of the body and hook between them, which gives 14.
  for (int head : {OUTLINE_HEAD_CUT, OUTLINE_HEAD_VERTICAL}) {
    StrokeOutline o = Generate(STYPE_PG, p, head);
    SCOPED_TRACE(head);
    EXPECT_TRUE(WellFormed(o));
    ASSERT_EQ(o.count, 14u);
    // Cut head (steep stroke): out and back R(S, 294) = 147 either side of P0;
    // vertical head: R(S, 640) = 320 below and above it.
    if (head == OUTLINE_HEAD_CUT) {
      EXPECT_EQ(o.points[0][0], 4147);
      EXPECT_EQ(o.points[13][0], 3853);
    } else {
      EXPECT_EQ(o.points[0][1], 5680);
      EXPECT_EQ(o.points[13][1], 6320);
    }
  }
  // The default head supplies both corners itself.
  StrokeOutline round = Generate(STYPE_PG, p);
  EXPECT_TRUE(WellFormed(round));
  // The default head brings five points of its own in place of the two corners, and the twelve
  // others remain.
  EXPECT_EQ(round.count, 5u + 12u);
}

TEST(ShapePN, WaveStartMovesRightOnlyWhenItsTestHolds) {
  // S = 128: R(S, 282) = 141, and the move is (282 S + 128) / 512 = 70.  The
  // test sets P1's x against P0's y: 2 * (x1 - y0 - 141) < y0 - y1.
  StrokeOutline moved = Generate(STYPE_PN, {{0, 1000}, {500, 900}, {3000, 300}});
  EXPECT_EQ(moved.points[0][0], 70);
  EXPECT_EQ(moved.points[0][1], 1141);
  // Here 2 * (3000 - 0 - 141) = 5718 is not below 0 - (-500) = 500, so the start keeps its x of 0.
  StrokeOutline kept = Generate(STYPE_PN, {{0, 0}, {3000, -500}, {6000, -1000}});
  EXPECT_EQ(kept.points[0][0], 0);
}

TEST(ShapeSZP, EndAtOrLeftOfTheTurnSweepsElseHooks) {
  // The hook adds 10 points; the turn into a sweep 6 - 1 + 8.
  StrokeOutline hook = Generate(STYPE_SZP, {{1000, 6000}, {1000, 4000}, {5000, 4000}, {3000, 1000}});
  StrokeOutline sweepAt = Generate(STYPE_SZP, {{1000, 6000}, {1000, 4000}, {5000, 4000}, {1000, 1000}});
  StrokeOutline sweepLeft = Generate(STYPE_SZP, {{1000, 6000}, {1000, 4000}, {5000, 4000}, {500, 1000}});
  EXPECT_EQ(hook.count, 5u + 1u + 10u + 6u);
  EXPECT_EQ(sweepAt.count, 5u + 1u + 13u + 6u);
  EXPECT_EQ(sweepLeft.count, sweepAt.count);
}

TEST(ShapeHPWG, AlwaysDrawsACutHead) {
  StrokeOutline o = Generate(STYPE_HPWG,
                             {{500, 6000}, {4000, 6000}, {3000, 4800}, {4000, 4200}, {3800, 1000},
                              {2400, 1600}});
  // Generate asked for the default head, so the generator itself has written the cut head into the
  // outline. A caller that reuses the outline finds its head changed. The first two points share
  // the start's x, 500, which is the upright edge of a cut.
  EXPECT_EQ(o.head, OUTLINE_HEAD_CUT);
  EXPECT_EQ(o.points[0][0], 500);
  EXPECT_EQ(o.points[1][0], 500);
}

}  // namespace

// Exact points of the generators with shapes of their own and of the pieces
// they chain (turn, falling-right sweep, slant, curved and bend hooks),
// worked out from the shapes' definitions with H = 64 and S = 128, one table
// per generator: a changed constant anywhere in them changes a point here.
TEST(ShapeGeometry, ExactPointsOfEachGenerator) {
  constexpr uint8_t ON = OUTLINE_ON_CURVE, CT = OUTLINE_CUBIC;
  struct Point {
    int64_t x, y;
    uint8_t kind;
  };
  // A row can be checked by hand at its plain edges. The cut HZ row opens at y = 6000 - 64 and
  // 6000 + 64 on the start's x, and its vertical ends at x = 5000 + 128 and 5000 - 128 on the last
  // point's y.
  struct Case {
    const char *what;
    int type;
    std::vector<std::pair<int64_t, int64_t>> stroke;
    int head, tail;
    // Points are listed in the order in which the generator appends them. A change that keeps the
    // shape but starts elsewhere or runs the other way round also fails.
    std::vector<Point> expect;
  } cases[] = {
      {"rising, flatter than 45 degrees", STYPE_T, {{1000, 1000}, {5000, 3000}}, 0, 0,
       {{5000, 3000, ON}, {5000, 2936, ON}, {1000, 872, ON}, {987, 885, CT}, {885, 936, CT}, {821, 1218, ON}, {910, 1192, ON}}},
      {"rising, steeper than 45 degrees", STYPE_T, {{1000, 1000}, {2000, 5000}}, 0, 0,
       {{2000, 5000, ON}, {2000, 4936, ON}, {1128, 910, ON}, {1026, 872, CT}, {885, 897, CT}, {782, 1243, ON}, {872, 1192, ON}}},
      {"dot", STYPE_D, {{2000, 5000}, {3000, 3500}}, 0, 0,
       {{1929, 5106, ON}, {3088, 3991, CT}, {3196, 3644, CT}, {3094, 3508, ON}, {2993, 3372, CT}, {2886, 3393, CT}, {2792, 3673, ON}, {2699, 3952, CT}, {2314, 4529, CT}, {1903, 5088, ON}}},
      {"dot then falling right", STYPE_DN, {{1000, 6000}, {1600, 4000}, {5000, 1000}}, 0, 0,
       {{872, 6000, ON}, {872, 6032, CT}, {1000, 6064, CT}, {1128, 6064, ON}, {1205, 6064, CT}, {1283, 5032, CT}, {1728, 4000, ON}, {2326, 2615, CT}, {3687, 1364, CT}, {5211, 1141, ON}, {5062, 1094, CT}, {4963, 1018, CT}, {4859, 895, ON}, {3377, 1417, CT}, {2054, 2463, CT}, {1472, 3936, ON}, {682, 5936, CT}, {872, 5936, CT}}},
      {"falling right, cut head", STYPE_N, {{1000, 6000}, {6000, 1000}}, 1, 0,
       {{1000, 6000, ON}, {1895, 3646, CT}, {3931, 1520, CT}, {6211, 1141, ON}, {6211, 1109, ON}, {6062, 1068, CT}, {5963, 1002, CT}, {5859, 895, ON}, {3719, 1769, CT}, {1808, 3519, CT}, {968, 5984, ON}}},
      {"horizontal turning down, cut ends", STYPE_HZ, {{1000, 6000}, {5000, 6000}, {5000, 1000}}, 1, 1,
       {{1000, 5936, ON}, {1000, 6064, ON}, {4815, 6064, ON}, {4987, 6256, ON}, {5107, 6213, CT}, {5237, 6120, CT}, {5284, 6028, ON}, {5128, 5872, ON}, {5128, 1000, ON}, {4872, 1000, ON}, {4872, 5936, ON}}},
      {"horizontal turning into a sweep", STYPE_HP, {{1000, 6000}, {5000, 6000}, {1500, 1000}}, 1, 0,
       {{1000, 5936, ON}, {1000, 6064, ON}, {4815, 6064, ON}, {4987, 6256, ON}, {5107, 6179, CT}, {5237, 6012, CT}, {5284, 5846, ON}, {5128, 5757, ON}, {4509, 3512, CT}, {3049, 1791, CT}, {1532, 968, ON}, {1500, 1000, ON}, {2911, 1848, CT}, {4270, 3622, CT}, {4846, 5936, ON}}},
      {"slant hook", STYPE_XG, {{1500, 6500}, {6000, 1500}, {6500, 4000}}, 1, 0,
       {{1372, 6500, ON}, {1628, 6500, ON}, {1628, 3614, CT}, {2421, 2779, CT}, {5859, 1641, ON}, {6535, 4035, ON}, {6570, 4000, ON}, {6285, 2750, CT}, {6141, 2125, CT}, {6141, 1500, ON}, {6141, 1394, CT}, {6070, 1359, CT}, {6000, 1359, ON}, {5964, 1359, CT}, {5929, 1359, CT}, {5718, 1430, ON}, {2186, 2618, CT}, {1372, 3489, CT}}},
      {"curved hook", STYPE_WG, {{1500, 6500}, {3000, 5500}, {3500, 1000}, {1500, 2000}}, 0, 0,
       {{1500, 6500, ON}, {2517, 6218, CT}, {3128, 5875, CT}, {3128, 5500, ON}, {3128, 3694, CT}, {3128, 2379, CT}, {3278, 1782, ON}, {3429, 1185, CT}, {3500, 872, CT}, {3500, 872, ON}, {3295, 872, ON}, {3295, 936, CT}, {2436, 1436, CT}, {1468, 1968, ON}, {1500, 2000, ON}, {2500, 1500, CT}, {2936, 1128, CT}, {3372, 1128, ON}, {3247, 1128, CT}, {3122, 1364, CT}, {2997, 1903, ON}, {2872, 2443, CT}, {2872, 3758, CT}, {2872, 5500, ON}, {2872, 5863, CT}, {2345, 6195, CT}, {1468, 6468, ON}}},
      {"bend with an upward hook", STYPE_SWG, {{1500, 6500}, {1500, 2500}, {2500, 1200}, {6000, 1200}, {6000, 2800}}, 1, 0,
       {{1372, 6500, ON}, {1628, 6500, ON}, {1628, 2500, ON}, {1628, 1847, CT}, {2020, 1315, CT}, {2500, 1315, ON}, {5724, 1315, ON}, {5862, 1315, CT}, {5943, 1600, CT}, {6000, 2800, ON}, {6028, 2828, ON}, {6057, 1931, CT}, {6230, 1642, CT}, {6230, 1257, ON}, {6230, 1143, CT}, {6115, 1085, CT}, {5885, 1085, ON}, {2500, 1085, ON}, {1879, 1085, CT}, {1372, 1721, CT}, {1372, 2500, ON}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    StrokeOutline o = Generate(c.type, c.stroke, c.head, c.tail);
    // The count is a fatal check so that the loop below cannot run past the expected points, or
    // compare unset ones, when a generator gives another number of them.
    ASSERT_EQ(o.count, c.expect.size());
    for (size_t i = 0; i < c.expect.size(); i++) {
      EXPECT_EQ(o.points[i][0], c.expect[i].x) << "point " << i;
      EXPECT_EQ(o.points[i][1], c.expect[i].y) << "point " << i;
      EXPECT_EQ(o.kinds[i], c.expect[i].kind) << "point " << i;
    }
  }
}

// The other generators, worked out the same way from their definitions
// (H = 64, S = 128): both branches where a generator has two.
TEST(ShapeGeometry, ExactPointsOfTheRemainingGenerators) {
  constexpr uint8_t ON = OUTLINE_ON_CURVE, CT = OUTLINE_CUBIC;
  struct Point {
    int64_t x, y;
    uint8_t kind;
  };
  // Paired rows differ in what selects the branch. The PZ rows share a stroke and change the head:
  // cut, it opens and closes at x = 3000 + 128 and 3000 - 128; round, it opens with five head
  // points. The PG rows keep the head and change the slope from steep to flat.
  struct Case {
    const char *what;
    int type;
    std::vector<std::pair<int64_t, int64_t>> stroke;
    int head, tail;
    // The two HZWG rows differ only in the third point's x, 4000 or 3500. The upright fall gives
    // 29 points and the slanted one 37. The slanted row holds (3628, 3000) and (3372, 3000) twice
    // in a row, 3500 plus and minus 128, where the pieces of the fall and the bend meet.
    std::vector<Point> expect;
  } cases[] = {
      {"vertical then a bar to the left", STYPE_SWZ, {{1500, 6500}, {1500, 2000}, {500, 2000}}, 0, 0,
       {{1372, 6705, ON}, {1500, 6705, CT}, {1628, 6628, CT}, {1795, 6500, ON}, {1628, 6390, ON}, {1628, 1833, ON}, {1539, 1744, CT}, {1461, 1705, CT}, {1372, 1705, ON}, {1372, 1936, ON}, {692, 1936, ON}, {500, 1824, ON}, {372, 2064, ON}, {1372, 2064, ON}}},
      {"quarter arc rising to the right", STYPE_C, {{1000, 1000}, {3000, 4000}}, 0, 0,
       {{1000, 1128, ON}, {1146, 1128, CT}, {1243, 1146, CT}, {1377, 1197, ON}, {1512, 1247, CT}, {1608, 1302, CT}, {1729, 1394, ON}, {1850, 1486, CT}, {1943, 1577, CT}, {2048, 1703, ON}, {2154, 1828, CT}, {2240, 1950, CT}, {2329, 2099, ON}, {2417, 2247, CT}, {2489, 2389, CT}, {2558, 2553, ON}, {2628, 2717, CT}, {2681, 2870, CT}, {2729, 3040, ON}, {2777, 3210, CT}, {2810, 3365, CT}, {2835, 3532, ON}, {2860, 3699, CT}, {2872, 3844, CT}, {2872, 4000, ON}, {3128, 4000, ON}, {3128, 3844, CT}, {3114, 3661, CT}, {3089, 3494, ON}, {3064, 3327, CT}, {3023, 3142, CT}, {2975, 2972, ON}, {2927, 2802, CT}, {2862, 2617, CT}, {2792, 2453, ON}, {2723, 2291, CT}, {2637, 2117, CT}, {2549, 1969, ON}, {2460, 1820, CT}, {2350, 1662, CT}, {2244, 1537, ON}, {2139, 1413, CT}, {2004, 1284, CT}, {1883, 1192, ON}, {1762, 1100, CT}, {1600, 1007, CT}, {1465, 957, ON}, {1331, 908, CT}, {1146, 872, CT}, {1000, 872, ON}}},
      {"free Bezier", STYPE_B, {{1000, 5000}, {2000, 6500}, {4000, 6500}, {5000, 2000}}, 0, 0,
       {{894, 5071, ON}, {1019, 5258, CT}, {1181, 5447, CT}, {1333, 5581, ON}, {1486, 5716, CT}, {1686, 5845, CT}, {1858, 5915, ON}, {2030, 5985, CT}, {2261, 6029, CT}, {2443, 6023, ON}, {2627, 6018, CT}, {2868, 5958, CT}, {3057, 5864, ON}, {3244, 5770, CT}, {3467, 5603, CT}, {3649, 5409, ON}, {3833, 5216, CT}, {4032, 4944, CT}, {4204, 4639, ON}, {4376, 4334, CT}, {4549, 3951, CT}, {4701, 3524, ON}, {4854, 3097, CT}, {5000, 2589, CT}, {5125, 2027, ON}, {4875, 1973, ON}, {4750, 2535, CT}, {4614, 3011, CT}, {4461, 3438, ON}, {4309, 3867, CT}, {4154, 4210, CT}, {3982, 4515, ON}, {3810, 4820, CT}, {3649, 5040, CT}, {3465, 5233, ON}, {3281, 5427, CT}, {3130, 5542, CT}, {2943, 5636, ON}, {2756, 5728, CT}, {2621, 5762, CT}, {2437, 5767, ON}, {2253, 5773, CT}, {2126, 5747, CT}, {1954, 5677, ON}, {1782, 5607, CT}, {1654, 5524, CT}, {1501, 5389, ON}, {1349, 5255, CT}, {1231, 5116, CT}, {1106, 4929, ON}}},
      {"falling left then a dot", STYPE_PD, {{3000, 6000}, {2000, 4000}, {3000, 3000}}, 0, 0,
       {{2015, 4067, ON}, {3045, 3445, CT}, {3164, 3179, CT}, {3091, 3027, ON}, {3018, 2873, CT}, {2909, 2873, CT}, {2804, 3087, ON}, {2699, 3301, CT}, {2304, 3696, CT}, {1887, 4067, ON}, {2302, 4421, CT}, {2702, 5161, CT}, {2872, 6128, ON}, {2996, 6098, CT}, {3131, 6033, CT}, {3179, 5968, ON}, {3103, 5923, ON}, {2916, 5053, CT}, {2474, 4386, CT}}},
      {"falling left then rising, round head", STYPE_PZ, {{3000, 6500}, {1500, 2500}, {4000, 3500}}, 0, 0,
       {{2891, 6620, ON}, {3037, 6587, CT}, {3194, 6516, CT}, {3251, 6446, ON}, {3109, 6352, ON}, {2843, 4606, CT}, {2215, 3268, CT}, {1564, 2628, ON}, {4000, 3564, ON}, {4000, 3436, ON}, {1628, 2436, ON}, {1500, 2372, ON}, {1321, 2596, ON}, {1365, 2596, CT}, {1459, 2644, CT}, {1500, 2692, ON}, {2086, 3367, CT}, {2651, 4778, CT}}},
      {"falling left then rising, cut head", STYPE_PZ, {{3000, 6500}, {1500, 2500}, {4000, 3500}}, 1, 0,
       {{3128, 6500, ON}, {2859, 4685, CT}, {2223, 3293, CT}, {1564, 2628, ON}, {4000, 3564, ON}, {4000, 3436, ON}, {1628, 2436, ON}, {1500, 2372, ON}, {1321, 2596, ON}, {1365, 2596, CT}, {1458, 2644, CT}, {1500, 2692, ON}, {2078, 3346, CT}, {2636, 4715, CT}, {2872, 6500, ON}}},
      {"falling left with a hook, round head", STYPE_PG, {{3000, 6500}, {2500, 1500}, {1200, 2500}}, 0, 0,
       {{2891, 6620, ON}, {3037, 6587, CT}, {3194, 6516, CT}, {3251, 6446, ON}, {3109, 6352, ON}, {2971, 4017, CT}, {2645, 2227, CT}, {2308, 1372, ON}, {2308, 1436, CT}, {1786, 1936, CT}, {1136, 2436, ON}, {1200, 2500, ON}, {1850, 2000, CT}, {2175, 1628, CT}, {2500, 1628, ON}, {2664, 2486, CT}, {2823, 4280, CT}}},
      {"flat falling left with a hook", STYPE_PG, {{5000, 5000}, {1500, 3500}, {500, 4000}}, 0, 0,
       {{4936, 5128, ON}, {5066, 5080, CT}, {5206, 4976, CT}, {5256, 4872, ON}, {4471, 4168, CT}, {2919, 3629, CT}, {1308, 3372, ON}, {1308, 3436, CT}, {936, 3686, CT}, {436, 3936, ON}, {500, 4000, ON}, {1000, 3750, CT}, {1250, 3628, CT}, {1500, 3628, ON}, {2949, 3885, CT}, {4345, 4424, CT}}},
      {"horizontal, vertical, bend, hook", STYPE_HZWG, {{1000, 6000}, {4000, 6000}, {4000, 3000}, {5000, 1500}, {6500, 1500}, {6500, 3000}}, 0, 0,
       {{1192, 5936, ON}, {1000, 5824, ON}, {872, 6064, ON}, {3815, 6064, ON}, {3987, 6256, ON}, {4107, 6213, CT}, {4237, 6120, CT}, {4284, 6028, ON}, {4128, 5872, ON}, {4128, 3000, ON}, {4128, 2237, CT}, {4520, 1615, CT}, {5000, 1615, ON}, {6224, 1615, ON}, {6362, 1615, CT}, {6443, 1875, CT}, {6500, 3000, ON}, {6528, 3028, ON}, {6557, 2187, CT}, {6730, 1917, CT}, {6730, 1557, ON}, {6730, 1443, CT}, {6615, 1385, CT}, {6385, 1385, ON}, {5000, 1385, ON}, {4379, 1385, CT}, {3872, 2110, CT}, {3872, 3000, ON}, {3872, 5936, ON}}},
      {"horizontal, slanted fall, bend, hook", STYPE_HZWG, {{1000, 6000}, {4000, 6000}, {3500, 3000}, {5000, 1500}, {6500, 1500}, {6500, 3000}}, 0, 0,
       {{1192, 5936, ON}, {1000, 5824, ON}, {872, 6064, ON}, {3815, 6064, ON}, {3987, 6256, ON}, {4107, 6179, CT}, {4237, 6012, CT}, {4284, 5846, ON}, {4128, 5757, ON}, {3737, 4068, ON}, {3628, 3598, CT}, {3628, 3299, CT}, {3628, 3000, ON}, {3628, 3000, ON}, {3628, 2237, CT}, {4244, 1615, CT}, {5000, 1615, ON}, {6224, 1615, ON}, {6362, 1615, CT}, {6443, 1875, CT}, {6500, 3000, ON}, {6528, 3028, ON}, {6557, 2187, CT}, {6730, 1917, CT}, {6730, 1557, ON}, {6730, 1443, CT}, {6615, 1385, CT}, {6385, 1385, ON}, {5000, 1385, ON}, {4103, 1385, CT}, {3372, 2110, CT}, {3372, 3000, ON}, {3372, 3000, ON}, {3372, 3355, CT}, {3372, 3711, CT}, {3481, 4196, ON}, {3872, 5936, ON}}},
  };
  for (const Case &c : cases) {
    // The trace adds the row's description to a failure message, since the point number alone
    // would not tell which generator or branch went wrong.
    SCOPED_TRACE(c.what);
    StrokeOutline o = Generate(c.type, c.stroke, c.head, c.tail);
    ASSERT_EQ(o.count, c.expect.size());
    for (size_t i = 0; i < c.expect.size(); i++) {
      EXPECT_EQ(o.points[i][0], c.expect[i].x) << "point " << i;
      EXPECT_EQ(o.points[i][1], c.expect[i].y) << "point " << i;
      EXPECT_EQ(o.kinds[i], c.expect[i].kind) << "point " << i;
    }
  }
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the outline record, its integer conventions and the pieces,
// pinned on exact points.
#include "strokes/ch_outline.h"

#include <gtest/gtest.h>

#include <vector>

#include "strokes/ch_stype.h"

namespace {

struct Expect {
  int64_t x, y;
  uint8_t kind;
};
constexpr uint8_t ON = OUTLINE_ON_CURVE;
constexpr uint8_t CT = OUTLINE_CUBIC;

StrokeOutline MakeOutline(int type, int64_t H, int64_t S, int head = 0, int tail = 0) {
  StrokeOutline o = {};
  o.type = static_cast<int16_t>(type);
  o.hWidth = H;
  o.sWidth = S;
  o.head = static_cast<int16_t>(head);
  o.tail = static_cast<int16_t>(tail);
  return o;
}

void ExpectPoints(const StrokeOutline &o, const std::vector<Expect> &want) {
  ASSERT_EQ(o.count, want.size());
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_EQ(o.points[i][0], want[i].x) << "point " << i;
    EXPECT_EQ(o.points[i][1], want[i].y) << "point " << i;
    EXPECT_EQ(o.kinds[i], want[i].kind) << "point " << i;
  }
}

TEST(OutlineArithmetic, TruncatesTowardZeroForNegativeValues) {
  // R rounds by adding 128 and truncating, so negative halves go up.
  EXPECT_EQ(OutlineR(512, 110), 220);    // 220.5 -> 220
  EXPECT_EQ(OutlineR(128, 410), 205);    // 205.5 -> 205
  EXPECT_EQ(OutlineR(-100, 128), -49);   // -49.5 -> -49, not -50
  EXPECT_EQ(OutlineR(-3, 64), 0);        // -0.25 -> 0
  // Mix truncates the step toward zero in both directions.
  EXPECT_EQ(OutlineMix(0, 3, 64), 1);    // 1.5 -> 1
  EXPECT_EQ(OutlineMix(0, -3, 64), -1);  // -1.5 -> -1, not -2
  EXPECT_EQ(OutlineMix(10, 0, 64), 5);
  EXPECT_EQ(OutlineMix(7, 7, 100), 7);
}

TEST(OutlineArithmetic, LengthIsTruncatedAndAtLeastOne) {
  EXPECT_EQ(OutlineLength(3840, 5120), 6400);
  EXPECT_EQ(OutlineLength(1, 1), 1);      // 1.414 -> 1
  EXPECT_EQ(OutlineLength(-10, 10), 14);  // 14.14 -> 14
  EXPECT_EQ(OutlineLength(0, 0), 1);      // never a zero divisor
}

TEST(OutlineRecord, DropsPointsPastOneHundredSilently) {
  StrokeOutline o = {};
  for (int i = 0; i < 105; i++) OutlineAddPoint(&o, i, -i, ON);
  EXPECT_EQ(o.count, 100u);
  EXPECT_EQ(o.points[99][0], 99);
  EXPECT_EQ(OutlineLastPoint(&o).x, 99);
  OutlineRemoveLast(&o);
  EXPECT_EQ(o.count, 99u);
  StrokeOutline empty = {};
  OutlineRemoveLast(&empty);
  EXPECT_EQ(empty.count, 0u);
}

TEST(StrokeOutlineH, LevelStrokeGivesTheEightPointsOfItsHeadAndTail) {
  StrokeOutline o = MakeOutline(STYPE_H, 64, 128);
  const int64_t pts[2][2] = {{0, 0}, {6400, 0}};
  ASSERT_EQ(GetStrokeOutline(&o, pts), KV_OK);
  ExpectPoints(o, {{192, -64, ON},
                   {0, -176, ON},
                   {-128, 64, ON},
                   {6016, 64, ON},
                   {6181, 284, ON},
                   {6365, 209, CT},
                   {6483, 64, CT},
                   {6528, -64, ON}});
}

TEST(StrokeOutlineH, CutEndsGiveAPlainBar) {
  StrokeOutline o = MakeOutline(STYPE_H, 64, 128, OUTLINE_HEAD_CUT, OUTLINE_TAIL_CUT);
  const int64_t pts[2][2] = {{100, 500}, {6500, 500}};
  ASSERT_EQ(GetStrokeOutline(&o, pts), KV_OK);
  ExpectPoints(o, {{100, 436, ON}, {100, 564, ON}, {6500, 564, ON}, {6500, 436, ON}});
}

TEST(StrokeOutlineS, VerticalHeadAndTailPoints) {
  // S = 128: R(S, 410) = 205, R(S, 589) = 295, R(S, 220) = 110, R(S, 77) = 39;
  // the plain tail reaches S / 4 + S below its point, the long one H + R(S, 205) + S.
  const int64_t pts[2][2] = {{1000, 5000}, {1000, 1000}};
  StrokeOutline plain = MakeOutline(STYPE_S, 64, 128);
  ASSERT_EQ(GetStrokeOutline(&plain, pts), KV_OK);
  ExpectPoints(plain, {{872, 5205, ON},
                       {1000, 5205, CT},
                       {1128, 5128, CT},
                       {1295, 5000, ON},
                       {1128, 4890, ON},
                       {1128, 968, ON},
                       {1039, 879, CT},
                       {961, 840, CT},
                       {872, 840, ON}});
  StrokeOutline longTail = MakeOutline(STYPE_S, 64, 128, OUTLINE_HEAD_NONE, OUTLINE_TAIL_LONG);
  ASSERT_EQ(GetStrokeOutline(&longTail, pts), KV_OK);
  ASSERT_EQ(longTail.count, 9u);
  EXPECT_EQ(longTail.points[5][1], 833);  // 1000 - (64 + 103)
  EXPECT_EQ(longTail.points[8][1], 705);  // 1000 - 167 - 128
  StrokeOutline cut = MakeOutline(STYPE_S, 64, 128, OUTLINE_HEAD_CUT, OUTLINE_TAIL_CUT);
  ASSERT_EQ(GetStrokeOutline(&cut, pts), KV_OK);
  ExpectPoints(cut, {{872, 5000, ON}, {1128, 5000, ON}, {1128, 1000, ON}, {872, 1000, ON}});
}

TEST(StrokeOutlineTypes, TypesWithoutAGeneratorFailAndAppendNothing) {
  const int64_t pts[2][2] = {{0, 0}, {6400, 6400}};
  for (int type : {STYPE_O, STYPE_BD, STYPE_PATH}) {
    StrokeOutline o = MakeOutline(type, 64, 128);
    EXPECT_EQ(GetStrokeOutline(&o, pts), KV_NOT_OK) << type;
    EXPECT_EQ(o.count, 0u);
  }
  StrokeOutline o = MakeOutline(STYPE_H, 64, 128);
  EXPECT_EQ(GetStrokeOutline(&o, nullptr), KV_ERR_PARAM);
  EXPECT_EQ(GetStrokeOutline(nullptr, pts), KV_ERR_PARAM);
}

TEST(OutlineRotate, QuarterTurnMapsTheAxisOntoTheSegment) {
  StrokeOutline o = {};
  OutlineAddPoint(&o, 0, 0, ON);
  OutlineAddPoint(&o, 100, 0, ON);
  OutlineAddPoint(&o, 100, 20, CT);
  OutlineAddPoint(&o, -7, -3, ON);
  // Onto the segment from (50, 60) going straight up 100.
  OutlineRotate(&o, 50, 60, 0, 100, 100);
  ExpectPoints(o, {{50, 60, ON}, {50, 160, ON}, {30, 160, CT}, {53, 53, ON}});
}

TEST(OutlineBezier, SplitAveragesWithTruncation) {
  const OutlinePt p[4] = {{0, 0}, {3, 9}, {9, 9}, {13, -1}};
  OutlinePt h[7];
  OutlineSplitBezier(p, h);
  // A = (1, 4), M = (6, 9), B = (11, 4), E = (3, 6), G = (8, 6), Z = (5, 6).
  const OutlinePt want[7] = {{0, 0}, {1, 4}, {3, 6}, {5, 6}, {8, 6}, {11, 4}, {13, -1}};
  for (int i = 0; i < 7; i++) {
    EXPECT_EQ(h[i].x, want[i].x) << i;
    EXPECT_EQ(h[i].y, want[i].y) << i;
  }
}

TEST(OutlineBezier, OffsetMovesALevelSegmentUpByTheWidth) {
  OutlinePt a, b;
  OutlineOffsetSegment({10, 20}, {110, 20}, 7, &a, &b);
  EXPECT_EQ(a.x, 10);
  EXPECT_EQ(a.y, 27);
  EXPECT_EQ(b.x, 110);
  EXPECT_EQ(b.y, 27);
  // A segment that does not move keeps its place: the length is at least 1.
  OutlineOffsetSegment({5, 5}, {5, 5}, 7, &a, &b);
  EXPECT_EQ(a.x, 5);
  EXPECT_EQ(a.y, 5);
}

TEST(OutlineBendControls, FallsBackToAPlainCurveWhenTheDirectionMisses) {
  OutlinePt k1, k2;
  // From (100, 100) down-left through (50, 50): continued, the line meets
  // x = 20 at y 20.
  OutlineBendControls(100, 100, 50, 50, 20, 0, &k1, &k2);
  EXPECT_EQ(k1.x, 20);
  EXPECT_EQ(k1.y, 20);
  EXPECT_EQ(k2.x, 20);
  EXPECT_EQ(k2.y, 10);
  // Continued it would pass below the end: controls at the two ends.
  OutlineBendControls(100, 100, 50, 50, 20, 40, &k1, &k2);
  EXPECT_EQ(k1.x, 50);
  EXPECT_EQ(k1.y, 50);
  EXPECT_EQ(k2.x, 20);
  EXPECT_EQ(k2.y, 40);
  // An end to the right of the corner cannot continue a leftward bend.
  OutlineBendControls(100, 100, 50, 50, 80, 0, &k1, &k2);
  EXPECT_EQ(k1.x, 50);
  EXPECT_EQ(k2.x, 80);
  // A vertical lead-in (a = c) aims at the end's own height.
  OutlineBendControls(50, 100, 50, 50, 20, 0, &k1, &k2);
  EXPECT_EQ(k1.x, 20);
  EXPECT_EQ(k1.y, 0);
  EXPECT_EQ(k2.y, 0);
}

}  // namespace

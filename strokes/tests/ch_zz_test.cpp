// SPDX-License-Identifier: GPL-3.0-or-later
#include "strokes/ch_zz.h"
#include "windows/ch_drawzi.h"

#include <gtest/gtest.h>

#include <cstring>

#include "strokes/tests/cdl_fixture.h"

// Checks the character description code by building small descriptions, putting them in the
// fixture's store and asking questions of them: how many strokes, which components, what they look
// like flattened. The tests on CdlTest work through that store, so a component is found only if
// the test stored it first. The plain tests check pure arithmetic on code points, boxes and stroke
// widths and need no store. Failure has fixed answers here: a count of 0, a null pointer or an
// error status, in several cases with a report in the log.
TEST(ZinVar, VariantMarkFollowingACharacter) {
  struct Case {
    // A mark's variant is its distance from 0xF0000, so 0xF0001 gives 1 and 0xFFFFD gives 0xFFFD.
    // An answer of 0 means the code point is no mark, which is why 0xF0000 itself cannot be one.
    uint32_t cp, variant;
  } cases[] = {{0xF0001, 1}, {0xF0000 + 0xFFFD, 0xFFFD}, {0xF0000 + 0xFFFE, 0},
               {0x4E00, 0},  {0xEFFFF, 0},               {0xF0000, 0}};
  for (const Case &c : cases) EXPECT_EQ(ZinVarVariantOfMark(c.cp), c.variant) << std::hex << c.cp;
}

TEST(IsCdlZi, ScalarValuesThatAreNotNoncharacters) {
  struct Case {
    uint32_t cp;
    // The cases sit on the edges of the refused ranges: surrogates 0xD800 to 0xDFFF, noncharacters
    // 0xFDD0 to 0xFDEF, and the last two code points of a plane. 0xF0005 passes although it has
    // the form of a variant mark.
    int ok;
  } cases[] = {{0x4E00, 1}, {0x20000, 1}, {0x10FFFD, 1}, {0, 0},       {0xD800, 0},
               {0xDFFF, 0}, {0xFDD0, 0},  {0xFDEF, 0},   {0xFDF0, 1},  {0xFFFE, 0},
               {0x2FFFF, 0}, {0x110000, 0}, {0xF0005, 1}};
  for (const Case &c : cases) EXPECT_EQ(IsCdlZi(c.cp), c.ok) << std::hex << c.cp;
}

TEST_F(CdlTest, LifeCycleHandsOutTheInlineNodeFirstAndFreesTheRest) {
  Miaomiao *m = NewDesc(0x4E00);
  Noodle *a = AddStroke(m, STYPE_PATH, {0, 0, 1, 1});
  EXPECT_EQ(a, &m->first);
  // The path strings and the radical array come from the heap because the description owns them:
  // clearing must free them along with the second node.
  a->pathData = MemStrDup("M0 0L10 10");
  Noodle *b = AddStroke(m, STYPE_PATH, {0, 0, 1, 1});
  b->pathData = MemStrDup("M1 1");
  m->radical = static_cast<uint8_t *>(MemAlloc(3));
  m->radicalCount = 3;
  EXPECT_EQ(m->nodeCount, 2u);
  EXPECT_EQ(m->first.next, b);
  MiaomiaoClear(m);  // the sanitizer build catches anything left behind
  EXPECT_EQ(m->nodeCount, 0u);
  // Clearing keeps the magic, so the description stays valid and can be filled again, beginning
  // with the inline node.
  EXPECT_EQ(m->magic, KV_MAGIC);
  EXPECT_EQ(MiaomiaoAddNoodle(m), &m->first);
  FreeMiaomiao(m);

  // This record was never set up as a description, so clearing it must leave a report naming
  // ch_zz.
  Miaomiao bogus{};
  MiaomiaoClear(&bogus);
  EXPECT_NE(Log().find("ch_zz"), std::string::npos);
}

TEST_F(CdlTest, LoadingFindsOnlyTheExactVariant) {
  StoreStrokes(0x4E00, 1);
  EXPECT_EQ(NewMiaomiaoFromBinCdl(0x4E00, 3), nullptr);
  EXPECT_EQ(BinCdlHasZi(0x4E00, 0), 1);
  EXPECT_EQ(BinCdlHasZi(0x4E00, 3), 0);

  Miaomiao *m = NewDesc(0x1234);
  AddStroke(m, STYPE_S, {1, 2, 3, 4});
  // A failed load must leave the old contents alone; the successful one below replaces both the
  // character and its stroke.
  EXPECT_EQ(MiaomiaoLoad(m, 0x4E00, 3), KV_ERR_PARAM);
  EXPECT_EQ(m->zi, 0x1234u);  // untouched
  EXPECT_EQ(MiaomiaoLoad(m, 0x4E00, 0), KV_OK);
  EXPECT_EQ(m->zi, 0x4E00u);
  EXPECT_EQ(m->first.strokeType, STYPE_H);
  FreeMiaomiao(m);

  // With no store set, a lookup answers "not there", the same as for a character the store lacks.
  BinCdlSetStore(nullptr);
  EXPECT_EQ(BinCdlHasZi(0x4E00, 0), 0);
  EXPECT_EQ(NewMiaomiaoFromBinCdl(0x4E00, 0), nullptr);
}

TEST_F(CdlTest, StrokeCountsThroughComponents) {
  StoreStrokes(0x53E3, 3);
  StoreStrokes(0x5341, 2);
  Miaomiao *m = NewDesc(0x53E4);
  AddComp(m, 0x5341, 0, 0, 0, 128, 60);
  AddComp(m, 0x53E3, 0, 0, 60, 128, 128);
  // After Store the pointer is reused for the next description without FreeMiaomiao, unlike a
  // description the test keeps for itself.
  Store(m);
  EXPECT_EQ(GetStrokeCountOfZi(0x53E4, 0), 5u);
  EXPECT_EQ(GetStrokeCountOfZi(0x53E3, 0), 3u);
  EXPECT_EQ(GetStrokeCountOfZi(0x9999, 0), 0u);

  // A missing component makes the whole count unknown, not a partial sum.
  m = NewDesc(0x53E5);
  AddStroke(m, STYPE_H, {0, 0, 128, 0});
  AddComp(m, 0x53E3, 0);
  AddComp(m, 0x7777, 4);
  Store(m);
  EXPECT_EQ(GetStrokeCountOfZi(0x53E5, 0), 0u);
  uint32_t zi, variant;
  // The failed lookup remembers the component it wanted, with its variant, and not the character
  // that was being counted.
  GetMissingComponent(&zi, &variant);
  EXPECT_EQ(zi, 0x7777u);
  EXPECT_EQ(variant, 4u);
}

TEST_F(CdlTest, SelfReferenceStopsWithRecursionReport) {
  Miaomiao *m = NewDesc(0x4E01);
  AddStroke(m, STYPE_H, {0, 0, 128, 0});
  AddComp(m, 0x4E01, 0);
  Store(m);
  EXPECT_EQ(GetStrokeCountOfZi(0x4E01, 0), 0u);
  EXPECT_NE(Log().find("Recursion too deep in GetStrokeCountFromMiaomiao"), std::string::npos);
}

TEST(CdlBox, ComposeFromBytesNormalizeAndClamp) {
  KVRect parent{0, 0, 64, 64}, box;
  // The bytes are two corners, x0 y0 x1 y1, in units of 1/128 of the parent. Here x runs
  // backwards, and the corners must be sorted before the size is taken, or the width would be -64.
  const uint8_t reversed[4] = {128, 0, 0, 128};
  CdlBoxCompose(&box, &parent, reversed);
  EXPECT_EQ(box.x, 0);
  EXPECT_EQ(box.y, 0);
  EXPECT_EQ(box.width, 64);
  EXPECT_EQ(box.height, 64);

  // x is 10 + 64 × 64 / 128 = 42 and the width (128 - 64) × 64 / 128 = 32; the height is 64 × 32 /
  // 128 = 16.
  KVRect offset{10, 20, 64, 32};
  const uint8_t half[4] = {64, 0, 128, 64};
  CdlBoxCompose(&box, &offset, half);
  EXPECT_EQ(box.x, 42);
  EXPECT_EQ(box.y, 20);
  EXPECT_EQ(box.width, 32);
  EXPECT_EQ(box.height, 16);

  // Without a parent the units stay as they are: x from 20 to 100 gives a width of 80.
  const uint8_t bytes[4] = {100, 90, 20, 10};
  CdlBoxFromBytes(&box, bytes);
  EXPECT_EQ(box.x, 20);
  EXPECT_EQ(box.y, 10);
  EXPECT_EQ(box.width, 80);
  EXPECT_EQ(box.height, 80);

  // Each axis is sorted by itself: the x pair is swapped while the y pair, already in order,
  // stays.
  uint8_t n[4] = {100, 10, 20, 90};
  CdlBoxNormalize(n);
  EXPECT_EQ(std::vector<uint8_t>(n, n + 4), (std::vector<uint8_t>{20, 10, 100, 90}));

  EXPECT_EQ(ClampCdlCoord(-5), 0);
  EXPECT_EQ(ClampCdlCoord(0), 0);
  EXPECT_EQ(ClampCdlCoord(77), 77);
  EXPECT_EQ(ClampCdlCoord(128), 128);
  EXPECT_EQ(ClampCdlCoord(1000), 128);
}

// Characters 0x4E00 + i (i = 0..30) each defined as the next one; the last
// has a stroke.
class SoleChainTest : public CdlTest {
 protected:
  void SetUp() override {
    CdlTest::SetUp();
    for (uint32_t i = 0; i < 30; i++) {
      Miaomiao *m = NewDesc(0x4E00 + i);
      AddComp(m, 0x4E00 + i + 1, 0);
      Store(m);
    }
    StoreStrokes(0x4E00 + 30, 1);
  }
};

TEST_F(SoleChainTest, ChainFromDepthOneStopsAfter21Steps) {
  uint32_t zi = 0x4E00, variant = 0;
  int steps = -1;
  EXPECT_EQ(ResolveSoleComponent(&zi, &variant, 1, &steps), 1);
  EXPECT_EQ(zi, 0x4E00u + 21);
  EXPECT_EQ(steps, 19);  // depth - 1 of the last level that went on (depth 20)

  zi = 0x4E00;
  // Starting at depth 0 takes a single step instead of following the chain, and the step count may
  // be null.
  EXPECT_EQ(ResolveSoleComponent(&zi, &variant, 0, nullptr), 1);
  EXPECT_EQ(zi, 0x4E01u);

  // A short chain: the end is where the sole components stop.
  zi = 0x4E00 + 27;
  steps = -1;
  EXPECT_EQ(ResolveSoleComponent(&zi, &variant, 1, &steps), 1);
  EXPECT_EQ(zi, 0x4E00u + 30);
  // Three moves lead from 27 to 30, at depths 1, 2 and 3, so the last level that went on gives 3 -
  // 1 = 2.
  EXPECT_EQ(steps, 2);
}

TEST_F(CdlTest, SoleComponentNeedsExactlyOneComponentNode) {
  StoreStrokes(0x53E3, 1);
  Miaomiao *m = NewDesc(0x5000);
  AddComp(m, 0x53E3, 0);
  // The stroke makes this a second node, so the component is no longer the sole content and the
  // character must stay unresolved.
  AddStroke(m, STYPE_H, {0, 0, 128, 0});
  Store(m);
  uint32_t zi = 0x5000, variant = 0;
  EXPECT_EQ(ResolveSoleComponent(&zi, &variant, 1, nullptr), 0);
  EXPECT_EQ(zi, 0x5000u);
  zi = 0x53E3;
  EXPECT_EQ(ResolveSoleComponent(&zi, &variant, 1, nullptr), 0);

  m = NewDesc(0xF0005);  // a variant mark, never resolved
  AddComp(m, 0x53E3, 0);
  Store(m);
  zi = 0xF0005;
  EXPECT_EQ(ResolveSoleComponent(&zi, &variant, 1, nullptr), 0);
  EXPECT_EQ(zi, 0xF0005u);
}

TEST_F(CdlTest, UsesComponentDirectNestedAndAnyVariant) {
  StoreStrokes(0x53E3, 1);
  Miaomiao *m = NewDesc(0x5440);
  AddComp(m, 0x53E3, 2);
  Store(m);
  m = NewDesc(0x5441);
  AddComp(m, 0x5440, 0);
  Store(m);

  // The last two arguments widen the search: the first of them accepts any variant of the
  // component, the second also looks inside components. 0x5441 reaches 0x53E3 only through 0x5440,
  // so it needs the second.
  EXPECT_EQ(UsesComponent(0x5440, 0, 0x53E3, 2, 0, 0), 1);
  EXPECT_EQ(UsesComponent(0x5440, 0, 0x53E3, 0, 0, 0), 0);
  EXPECT_EQ(UsesComponent(0x5440, 0, 0x53E3, 0, 1, 0), 1);
  EXPECT_EQ(UsesComponent(0x5441, 0, 0x53E3, 2, 0, 0), 0);
  EXPECT_EQ(UsesComponent(0x5441, 0, 0x53E3, 2, 0, 1), 1);
  EXPECT_EQ(UsesComponent(0x9999, 0, 0x53E3, 2, 1, 1), 0);

  // A description that contains itself ends the nested search.
  m = NewDesc(0x5442);
  AddComp(m, 0x5442, 0);
  Store(m);
  EXPECT_EQ(UsesComponent(0x5442, 0, 0x53E3, 0, 1, 1), 0);
}

TEST_F(CdlTest, FlattenMapsComponentStrokesIntoTheirBoxes) {
  Miaomiao *m = NewDesc(0x53E3);
  AddStroke(m, STYPE_H, {0, 64, 128, 64}, STROKE_HEAD_CUT, STROKE_TAIL_LONG);
  Store(m);
  m = NewDesc(0x5440);  // the horizontal in the right half, twice nested in the top half
  AddComp(m, 0x53E3, 0, 64, 0, 128, 128);
  Store(m);

  Miaomiao *top = NewDesc(0x5441);
  top->hasBox = 1;
  memcpy(top->box, "\x02\x04\x7E\x7C", 4);
  AddStroke(top, STYPE_S, {64, 0, 64, 128});
  AddComp(top, 0x5440, 0, 0, 128, 128, 64);  // reversed corners: the bottom half
  Miaomiao *flat = FlattenMiaomiao(top);
  // ASSERT ends the test on null, since the lines below dereference the result.
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(flat->nodeCount, 2u);
  EXPECT_EQ(flat->hasBox, 1u);
  EXPECT_EQ(flat->box[2], 0x7E);
  // The top's own stroke comes first, so the component's stroke is the second node.
  const Noodle *h = flat->first.next;
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->kind, NOODLE_STROKE);
  EXPECT_EQ(h->strokeType, STYPE_H);
  EXPECT_EQ(h->head, STROKE_HEAD_CUT);
  EXPECT_EQ(h->tail, STROKE_TAIL_LONG);
  // The stroke runs from (0,64) to (128,64). The right half maps x to 64..128, and the bottom half
  // then maps y to 64 + 64 × 64 / 128 = 96.
  EXPECT_EQ(h->points[0][0], 64);
  EXPECT_EQ(h->points[0][1], 96);
  EXPECT_EQ(h->points[1][0], 128);
  EXPECT_EQ(h->points[1][1], 96);
  FreeMiaomiao(flat);

  AddComp(top, 0x7777, 0);  // missing
  // One missing component fails the whole flattening. The input is left to the caller, who still
  // frees it.
  EXPECT_EQ(FlattenMiaomiao(top), nullptr);
  FreeMiaomiao(top);

  m = NewDesc(0x5442);  // contains itself: refused, not an endless walk
  AddComp(m, 0x5442, 0);
  Store(m);
  Miaomiao *loop = NewMiaomiaoFromBinCdl(0x5442, 0);
  EXPECT_EQ(FlattenMiaomiao(loop), nullptr);
  FreeMiaomiao(loop);
}

TEST_F(CdlTest, DrawZiFromCdlRefusesEmptyBoxAndMissingCharacter) {
  StoreStrokes(0x4E00, 1);
  // Each call has one reason to be refused: here the character is stored but the size is 0, below
  // the size is 32 but the character is absent.
  EXPECT_EQ(DrawZiFromCdl(nullptr, 0x4E00, 0, nullptr, 0, 0, 0, -1, 32, nullptr, 0), KV_NOT_OK);
  EXPECT_EQ(DrawZiFromCdl(nullptr, 0x4E01, 0, nullptr, 0, 0, 32, -1, 32, nullptr, 0), KV_NOT_OK);
}

TEST(StrokeWidth, BrushWidthsForSizeCountAndThickness) {
  struct Case {
    long size;
    uint64_t strokes;
    int t0, t1, flag;
    // The expected values fit thickness × size / 16, scaled by a percentage for the stroke count:
    // 37 × 512 / 16 = 1184, and at 96 percent 1136. w0 is also cut down to a multiple of 64, so
    // 416 becomes 384, with 32 as its lowest value here; w1 is not cut.
    int64_t w0, w1;
  } cases[] = {
      {64, 1, 13, 37, 0, 32, 148},      // the horizontal rounds to 0, +1/64, then the floor
      {64, 1, 13, 37, 1, 32, 148},
      {512, 1, 13, 37, 0, 385, 1184},   // 416 -> 384, +1 without anti-aliasing
      {512, 1, 13, 37, 1, 384, 1184},
      {512, 4, 13, 37, 1, 384, 1136},   // factor 96
      {512, 50, 13, 37, 1, 64, 355},    // factor 30
      {512, 60, 13, 37, 1, 64, 355},    // as for 50
      {512, 0, 13, 37, 1, 384, 1184},   // no count counts as one stroke
      {512, 1, 50, 82, 1, 1600, 2624},
  };
  for (const Case &c : cases) {
    int64_t w[2];
    StrokeWidthForSize(w, c.size, c.strokes, c.t0, c.t1, c.flag);
    EXPECT_EQ(w[0], c.w0) << c.size << " " << c.strokes;
    EXPECT_EQ(w[1], c.w1) << c.size << " " << c.strokes;
  }
}

TEST(StrokeStyle, ThicknessDefaultsLimitsAndWidths) {
  StrokeStyle s;
  InitStrokeDrawStyle(&s, 1, 1, 0, 64);
  EXPECT_EQ(s.thickness[0], 13);
  EXPECT_EQ(s.thickness[1], 37);
  EXPECT_EQ(s.width[0], 32);
  EXPECT_EQ(s.width[1], 148);
  EXPECT_EQ(StrokeStyleThicknessChanged(&s), 0);

  // The adjustment stops at the limits instead of failing: 13 - 100 ends at 1, and 37 + 100 at 82.
  StrokeStyleAdjustThickness(&s, 0, -100);
  EXPECT_EQ(s.thickness[0], 1);
  StrokeStyleAdjustThickness(&s, 1, 100);
  EXPECT_EQ(s.thickness[1], 82);
  StrokeStyleAdjustThickness(&s, 0, 0x10005);  // the step is 16-bit: +5
  EXPECT_EQ(s.thickness[0], 6);
  EXPECT_EQ(StrokeStyleThicknessChanged(&s), 1);
  StrokeStyleResetThickness(&s);
  EXPECT_EQ(StrokeStyleThicknessChanged(&s), 0);

  InitStrokeDrawStyle(&s, 9, 0, 1, 64);  // not Song style: no thickness, no widths
  EXPECT_EQ(s.thickness[0], 0);
  EXPECT_EQ(s.width[1], 0);
  EXPECT_EQ(s.strokeCount, 9u);
  EXPECT_EQ(s.styleFlag, 1);
}

// Descriptions whose components double at every level: a character made of
// two copies of itself, and a chain of 40 characters each made of two copies
// of the one before (2^40 strokes).  Every question answers at once.
TEST_F(CdlTest, DoublingDescriptionsAnswerAtOnce) {
  Miaomiao *m = NewDesc(0x5442);
  AddComp(m, 0x5442, 0, 0, 0, 64, 128);
  AddComp(m, 0x5442, 0, 64, 0, 128, 128);
  Store(m);
  // A depth limit alone would not do here: two copies per level double the paths, so the search
  // must avoid walking the same description again and again.
  EXPECT_EQ(UsesComponent(0x5442, 0, 0x53E3, 0, 1, 1), 0);
  EXPECT_EQ(GetStrokeCountOfZi(0x5442, 0), 0u);
  EXPECT_NE(Log().find("Recursion too deep in GetStrokeCountFromMiaomiao"), std::string::npos);
  Miaomiao *self = NewMiaomiaoFromBinCdl(0x5442, 0);
  EXPECT_EQ(FlattenMiaomiao(self), nullptr);
  FreeMiaomiao(self);
  HeadlessShowPendingReports();  // a pending report of a kind holds back the next

  const uint32_t base = 0x4E00;
  StoreStrokes(base, 1);
  for (uint32_t i = 1; i <= 40; i++) {
    m = NewDesc(base + i);
    AddComp(m, base + i - 1, 0, 0, 0, 128, 64);
    AddComp(m, base + i - 1, 0, 0, 64, 128, 128);
    Store(m);
  }
  EXPECT_EQ(GetStrokeCountOfZi(base + 10, 0), 1024u);  // within the limit: counted
  EXPECT_EQ(GetStrokeCountOfZi(base + 40, 0), 0u);
  EXPECT_NE(Log().find("Too many strokes in GetStrokeCountFromMiaomiao"), std::string::npos);
  HeadlessShowPendingReports();
  EXPECT_EQ(UsesComponent(base + 40, 0, 0x53E3, 0, 1, 1), 0);
  // The base lies 40 levels down, so the nested search must reach deeper than the 21 steps at
  // which ResolveSoleComponent stops.
  EXPECT_EQ(UsesComponent(base + 40, 0, base, 0, 0, 1), 1);
  Miaomiao *chain = NewMiaomiaoFromBinCdl(base + 10, 0);
  Miaomiao *flat = FlattenMiaomiao(chain);
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(flat->nodeCount, 1024u);
  FreeMiaomiao(flat);
  FreeMiaomiao(chain);
  chain = NewMiaomiaoFromBinCdl(base + 40, 0);
  EXPECT_EQ(FlattenMiaomiao(chain), nullptr);
  EXPECT_NE(Log().find("Too many strokes in FlattenMiaomiao"), std::string::npos);
  FreeMiaomiao(chain);
}

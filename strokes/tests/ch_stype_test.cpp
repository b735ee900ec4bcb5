// SPDX-License-Identifier: GPL-3.0-or-later
#include "strokes/ch_stype.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "strokes/tests/cdl_fixture.h"
#include "textmodel/tests/wj_fixture.h"

// The match is exact and case-sensitive, and 0 means no such name. A blank ends the name, so "hzz
// next" gives 25, but a comma, a tab or one more letter spoils it: "hzzzgx" gives 0, not the 38 of
// "hzzzg".
TEST(StrokeTypeFromName, NameMustEndAtNulOrSpace) {
  struct Case {
    const char *text;
    int type;
  } cases[] = {
      {"hzzzg", 38}, {"hzz next", 25}, {"path", 44}, {"H", 0},  {"hz", 14},
      {"h", 1},      {"h,", 0},        {"hxwg", 46}, {"", 0},   {"hzzzgx", 0},
      {"o", 39},     {"bd", 42},       {"b", 40},    {"hzz\t", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(StrokeTypeFromName(c.text), c.type) << c.text;
  EXPECT_EQ(StrokeTypeFromName(nullptr), 0);
}

// Each row's name finds its own row, so no name is shadowed by an earlier
// row; segment letters agree with the segment count (the circle's four
// arcs excepted); only the circle, "bd" and "path" lack a generator.
TEST(StrokeTypeTable, RowsAgreeWithThemselves) {
  // Types count from 1, since 0 stands for an unknown name, so the loop includes STROKE_TYPE_COUNT
  // itself.
  for (unsigned t = 1; t <= STROKE_TYPE_COUNT; t++) {
    SCOPED_TRACE(t);
    EXPECT_EQ(StrokeTypeFromName(StrokeTypeName(t)), static_cast<int>(t));
    if (t != STYPE_O) {
      EXPECT_EQ(strlen(StrokeTypeSegments(t)), static_cast<size_t>(StrokeTypeSegmentCount(t)));
    }
    bool drawable = t != STYPE_O && t != STYPE_BD && t != STYPE_PATH;
    EXPECT_EQ(StrokeTypeShape(t) != nullptr, drawable);
    EXPECT_LE(StrokeTypeClass(t), 4);
    EXPECT_EQ(StrokeTypeIsPath(t), t == STYPE_PATH ? 1 : 0);
  }
  EXPECT_EQ(StrokeTypeShape(STYPE_SWG), StrokeTypeShape(STYPE_BXG));
  EXPECT_EQ(StrokeTypeShape(STYPE_HZWG), StrokeTypeShape(STYPE_HXWG));
  EXPECT_EQ(StrokeTypeRow(STYPE_HXG)->cjkStroke, 0x31C8u);
  EXPECT_STREQ(StrokeTypeRow(STYPE_HXG)->upperName, "HZWG");
  // The upper name can be null, so a reader of the row must check it first.
  EXPECT_EQ(StrokeTypeRow(STYPE_B)->example, static_cast<uint32_t>('b'));
  EXPECT_EQ(StrokeTypeRow(STYPE_B)->upperName, nullptr);
}

// The class does not follow from the point count: STYPE_H, STYPE_S and STYPE_WP have two points
// each but classes 0, 1 and 2, while STYPE_O shares class 4 with the six-point STYPE_HZZZG.
TEST(StrokeTypeTable, PointCountsAndClasses) {
  struct Case {
    unsigned type;
    int points, klass;
  } cases[] = {{STYPE_H, 2, 0}, {STYPE_S, 2, 1}, {STYPE_WP, 2, 2}, {STYPE_TPN, 4, 3},
               {STYPE_HZZZG, 6, 4}, {STYPE_O, 2, 4}, {STYPE_B, 4, 4}, {STYPE_HXWG, 6, 4}};
  for (const Case &c : cases) {
    EXPECT_EQ(StrokeTypePointCount(c.type), c.points) << c.type;
    EXPECT_EQ(StrokeTypeClass(c.type), c.klass) << c.type;
  }
}

// A bad type still gets an answer, that of row 1: name h, two points, one segment. The log is
// searched after the call with 0 only; 47 and 0xFFFF check just the fallback.
TEST_F(CdlTest, OutOfRangeTypeReportsMmstAndAnswersForType1) {
  EXPECT_EQ(StrokeTypePointCount(0), 2);
  EXPECT_NE(Log().find("MMST"), std::string::npos);
  EXPECT_STREQ(StrokeTypeName(47), "h");
  EXPECT_STREQ(StrokeTypeSegments(0xFFFF), "h");
}

class StrokeSequenceTest : public CdlTest {
 protected:
  void SetUp() override {
    // The base goes first because lib_ is read right after it, and the temporary directory is set
    // before BlwckCreate.
    CdlTest::SetUp();
    dir_ = lib_ / "blocks";
    std::filesystem::create_directories(dir_);
    HeadlessSetTempDir(dir_.string());
    ASSERT_EQ(BlwckCreate(), KV_OK);
  }
  void TearDown() override {
    BlwckTerminate();
    CdlTest::TearDown();
  }
  std::filesystem::path dir_;
};

TEST_F(StrokeSequenceTest, ThreeStrokesGiveNamesAndClasses) {
  Miaomiao *m = NewDesc(0x5DE5);
  AddStroke(m, STYPE_H, {20, 20, 108, 20});
  AddStroke(m, STYPE_S, {64, 20, 64, 108});
  AddStroke(m, STYPE_H, {10, 108, 118, 108});
  Store(m);

  uint8_t classes[8];
  ASSERT_EQ(GetStrokeClassesOfZi(0x5DE5, 0, classes, sizeof classes), 3u);
  EXPECT_EQ(std::vector<uint8_t>(classes, classes + 3), (std::vector<uint8_t>{0, 1, 0}));

  Wenjian *w = WjNew();
  ASSERT_NE(w, nullptr);
  // Commas go only between names, and a character without a description adds nothing, not even a
  // comma.
  AppendStrokeTypeNames(w, 0x5DE5, 0);
  EXPECT_EQ(WjContents(w), "h,s,h");
  AppendStrokeTypeNames(w, 0x5DE6, 0);  // no description: nothing
  EXPECT_EQ(WjContents(w), "h,s,h");
  WjFree(w);
  AppendStrokeTypeNames(nullptr, 0x5DE5, 0);
}

// A component's strokes take its place among its parent's: one stroke, the two of 0x53E3, then the
// last, 4 in all. The return value is the number delivered, so one equal to the capacity may mean
// a cut sequence.
TEST_F(StrokeSequenceTest, ComponentsExpandInNodeOrder) {
  StoreStrokes(0x53E3, 2);  // two horizontals
  Miaomiao *m = NewDesc(0x4EBA);
  AddStroke(m, STYPE_P, {60, 10, 10, 110});
  AddComp(m, 0x53E3, 0, 64, 0, 128, 128);
  AddStroke(m, STYPE_N, {60, 40, 118, 110});
  Store(m);

  Miaomiao *d = NewMiaomiaoFromBinCdl(0x4EBA, 0);
  ASSERT_NE(d, nullptr);
  uint8_t types[8];
  ASSERT_EQ(GetStrokeTypeSequence(d, types, sizeof types, 0, 0), 4u);
  EXPECT_EQ(std::vector<uint8_t>(types, types + 4),
            (std::vector<uint8_t>{STYPE_P, STYPE_H, STYPE_H, STYPE_N}));
  // The capacity stops the walk.
  EXPECT_EQ(GetStrokeTypeSequence(d, types, 2, 0, 0), 2u);

  char label[32];
  // Rows count from 0 over the expanded sequence, so row 3 is the final STYPE_N and row 4 lies
  // past the end. The last argument adds the name after the character.
  StrokeTypeNameAtRow(label, sizeof label, d, 3, 1);
  EXPECT_STREQ(label, "(\xE4\xB8\xB6 n)");  // U+4E36
  StrokeTypeNameAtRow(label, sizeof label, d, 1, 0);
  EXPECT_STREQ(label, "(\xE4\xB8\x80)");  // U+4E00
  StrokeTypeNameAtRow(label, sizeof label, d, 4, 1);
  EXPECT_STREQ(label, "");
  // The size includes the terminator: 5 bytes keep 4 of the label's 7.
  StrokeTypeNameAtRow(label, 5, d, 3, 1);  // bounded: cut, still terminated
  EXPECT_EQ(strlen(label), 4u);
  FreeMiaomiao(d);
}

TEST_F(StrokeSequenceTest, MissingComponentEmptiesTheWholeSequence) {
  Miaomiao *m = NewDesc(0x4E00 + 7);
  AddStroke(m, STYPE_H, {0, 0, 128, 0});
  AddComp(m, 0x9999, 0);
  Store(m);
  uint8_t out[8];
  // The horizontal before the missing component is dropped too, so the count is 0 and not 1.
  EXPECT_EQ(GetStrokeClassesOfZi(0x4E07, 0, out, sizeof out), 0u);
  Miaomiao *d = NewMiaomiaoFromBinCdl(0x4E07, 0);
  EXPECT_EQ(GetStrokeTypeSequence(d, out, sizeof out, 0, 0), 0u);
  FreeMiaomiao(d);
}

// A description that contains itself: components are expanded down to the
// hundredth level and the ones below are skipped, so the walk ends.
TEST_F(StrokeSequenceTest, NestingBeyondAHundredLevelsIsCutOff) {
  Miaomiao *m = NewDesc(0x4E01);
  AddStroke(m, STYPE_H, {0, 0, 128, 0});
  AddComp(m, 0x4E01, 0);
  Store(m);
  Miaomiao *d = NewMiaomiaoFromBinCdl(0x4E01, 0);
  std::vector<uint8_t> out(512);
  // One stroke at the top and one from each of the hundred levels below make 101. The buffer of
  // 512 is larger, so the depth limit ends the walk; unlike a missing component, it keeps the
  // strokes already found.
  EXPECT_EQ(GetStrokeTypeSequence(d, out.data(), out.size(), 0, 0), 101u);
  FreeMiaomiao(d);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_rows.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/headless/headless.h"

namespace {

// Shows the pending errors first, until none is left, because the search looks through messages
// that have been shown. The two lines of a message are joined with a space, so a text may run
// across them.
bool RowsShown(const std::string &text) {
  while (ShowPendingError()) {
  }
  for (const HeadlessMessage &m : HeadlessMessages()) {
    if ((m.line1 + " " + m.line2).find(text) != std::string::npos) return true;
  }
  return false;
}

class RowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrResetForTest();
    HeadlessReset();
    disco_ = DiscoNew(&pair_, 38);
    ASSERT_NE(disco_, nullptr);
    DiscoSetTopOffset(disco_, 32);
  }
  // The size set without a Disco outlives the test, so it goes back to the default index here.
  void TearDown() override {
    DiscoFree(disco_);
    TextSizeSet(nullptr, TEXT_SIZE_DEFAULT_INDEX);
  }
  KVColorPair pair_ = {0, 0xFFFFFF};
  Disco *disco_ = nullptr;
};

TEST_F(RowsTest, RowsCountDownFromTheTopOffset) {
  double offset = -1;
  // Row 3 starts at 32 + 3 x 38 = 146, while the offset output leaves out the top offset and gives
  // 114. YRow goes the other way: points above the first row count as row 0, and a huge y stops at
  // the largest int.
  EXPECT_EQ(RowY(disco_, 3, &offset), 32 + 3 * 38);
  EXPECT_EQ(offset, 3 * 38);
  EXPECT_EQ(RowY(disco_, 0, nullptr), 32);

  EXPECT_EQ(YRow(disco_, 31.9), 0);
  EXPECT_EQ(YRow(disco_, 32), 0);
  EXPECT_EQ(YRow(disco_, 32 + 38 - 0.01), 0);
  EXPECT_EQ(YRow(disco_, 32 + 2 * 38), 2);
  EXPECT_EQ(YRow(disco_, 1e300), 2147483647);
}

TEST_F(RowsTest, YRowWarnsForNoDiscoOrNoRowHeight) {
  EXPECT_EQ(YRow(nullptr, 100), 0);
  EXPECT_TRUE(RowsShown("YRow NULL"));
  // Clears the first warning, so the second search sees just what the second call reported.
  ErrResetForTest();
  HeadlessReset();
  DiscoSetRowHeight(disco_, 0);
  EXPECT_EQ(YRow(disco_, 100), 0);
  EXPECT_TRUE(RowsShown("YRow 0"));
}

TEST_F(RowsTest, SizeIndexesAndRowHeights) {
  // The index is half the height, rounded down, less 11, and kept within 0 to 25: 71 gives 35 - 11
  // = 24.
  const int heights[][2] = {{0, 0},   {21, 0},  {22, 0},  {23, 0},  {24, 1},
                            {38, 8},  {40, 9},  {71, 24}, {72, 25}, {100, 25}};
  for (const auto &h : heights) EXPECT_EQ(TextSizeIndexForHeight(h[0]), h[1]) << h[0];

  // The height is 22 plus twice the index, so -5 gives 12. Results above 72 or below zero become
  // 72; the two huge indexes check that doubling them does not overflow into a plausible height.
  const int rows[][2] = {{0, 22}, {8, 38}, {25, 72}, {26, 72}, {30, 72}, {-5, 12}, {-12, 72},
                         {-2000000000, 72}, {2000000000, 72}};
  for (const auto &r : rows) EXPECT_EQ(RowHeightForIndex(r[0]), r[1]) << r[0];

  TextSizeSet(disco_, 30);
  EXPECT_EQ(disco_->rowhi, 72);
  TextSizeSet(disco_, 9);
  EXPECT_EQ(disco_->rowhi, 40);
  EXPECT_EQ(TextSizeIndex(disco_), 9);

  EXPECT_EQ(TextSizeIndex(nullptr), 8);
  TextSizeSet(nullptr, 12);
  EXPECT_EQ(TextSizeIndex(nullptr), 12);
}

TEST_F(RowsTest, MaxIndexKeepsARowForEverySubWindow) {
  // Here h is the height left for each sub-window: (300 - 20) / 6 gives 46, and 46 / 2 - 11 = 12.
  // A count of 0 must not divide.
  EXPECT_EQ(TextSizeMaxIndexFor(300, 20, 1), 25);
  EXPECT_EQ(TextSizeMaxIndexFor(300, 20, 0), 25);
  EXPECT_EQ(TextSizeMaxIndexFor(300, 20, 3), 25);  // h = 93
  EXPECT_EQ(TextSizeMaxIndexFor(300, 20, 6), 12);  // h = 46
  EXPECT_EQ(TextSizeMaxIndexFor(300, 20, 13), 0);  // h = 21
  EXPECT_EQ(TextSizeMaxIndexFor(300, 20, 12), 0);  // h = 23
  EXPECT_EQ(TextSizeMaxIndexFor(300, 20, 11), 1);  // h = 25
  EXPECT_EQ(TextSizeMaxIndexFor(73, 0, 1 + 0), 25);
  EXPECT_EQ(TextSizeMaxIndexFor(2 * 72 + 1, 0, 2), 25);  // h = 72
  EXPECT_EQ(TextSizeMaxIndexFor(2 * 71 + 1, 0, 2), 24);  // h = 71
  // A window without sub-windows keeps every size.
  EXPECT_EQ(TextSizeMaxIndex(disco_), 25);
}

}  // namespace

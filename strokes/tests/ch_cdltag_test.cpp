/*
 * Measures and draws the stroke-sequence tag on a canvas, then counts inked bands to see which
 * strokes a cell holds. SetUp names the library after the running test and stores one character in
 * two variants, with eight strokes and with two. Both tag functions take the available room as
 * their last argument; measuring returns a width in whole cells and drawing moves the pen by it.
 */
#include "strokes/ch_cdltag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strokes/tests/cdl_fixture.h"
#include "windows/tests/font_fixture.h"

namespace {

class SkdigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_.Make(::testing::UnitTest::GetInstance()->current_test_info()->name());
    BinCdlSetStore(NewBinCdl());
    // Eight horizontals, far enough apart to stay separate lines in a cell.
    Miaomiao *m = NewDesc(0x516B);
    for (int i = 0; i < 8; i++) AddStroke(m, STYPE_H, {10, 8 + 16 * i, 118, 8 + 16 * i});
    Store(m);
    StoreStrokes(0x516B, 2, 3);  // its variant 3: two strokes
    FontSetSettingHZ("p");       // one-pixel lines in 1-bit cells
  }
  void TearDown() override { lib_.Drop(); }
  // Separate runs of inked rows in the columns [x0, x1).
  static int Bands(Canvas &c, int x0, int x1, int height) {
    // A band is counted where ink starts after a blank row, so a line several rows thick counts
    // once and one touching the last row still counts.
    int bands = 0;
    bool inside = false;
    for (int y = 0; y < height; y++) {
      bool ink = false;
      for (int x = x0; x < x1; x++) ink = ink || c.Ink(x, y);
      if (ink && !inside) bands++;
      inside = ink;
    }
    return bands;
  }
  FontLibrary lib_;
};

TEST_F(SkdigTest, CellsAddOneStrokeEachAndShortRoomDropsTheFirst) {
  Canvas canvas(400, 40, 38);
  Disco *d = canvas.disco();
  const int cell = FontBaseline(d);  // 34
  const char *tag = "<skdig zi='\u516B'/>";
  EXPECT_EQ(MeasureStrokeSequenceTag(d, tag, 1000), 8 * cell);
  // Room of 5 * 34 + 20 = 190 holds five whole cells, 170 wide; the 20 left over gives no partial
  // cell.
  EXPECT_EQ(MeasureStrokeSequenceTag(d, tag, 5 * cell + 20), 5 * cell);
  DiscoMoveTo(d, 10, 0);
  DrawStrokeSequenceTag(d, tag, 5 * cell + 20);
  EXPECT_DOUBLE_EQ(d->penX, 10 + 5 * cell);
  std::vector<int> bands;
  for (int i = 0; i < 6; i++) bands.push_back(Bands(canvas, 10 + i * cell, 10 + (i + 1) * cell, 40));
  // The three dropped cells lose no strokes: the first cell drawn already holds four, and the last
  // shows all eight.
  EXPECT_EQ(bands, (std::vector<int>{4, 5, 6, 7, 8, 0}));
}

TEST_F(SkdigTest, VariantMarkAndMissingCharacter) {
  Canvas canvas(200, 40, 38);
  Disco *d = canvas.disco();
  const int cell = FontBaseline(d);
  EXPECT_EQ(MeasureStrokeSequenceTag(d, "<skdig zi='\u516B\U000F0003'/>", 1000), 2 * cell);
  EXPECT_EQ(MeasureStrokeSequenceTag(d, "<skdig zi='\u6C34'/>", 1000), 0);
  DiscoMoveTo(d, 0, 0);
  DrawStrokeSequenceTag(d, "<skdig zi='\u6C34'/>", 100);
  EXPECT_DOUBLE_EQ(d->penX, 0);
  EXPECT_EQ(canvas.Picture().find('#'), std::string::npos);
}

}  // namespace

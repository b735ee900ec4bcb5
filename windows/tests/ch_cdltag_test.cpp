// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_cdltag.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "strokes/tests/cdl_fixture.h"
#include "windows/tests/font_fixture.h"
#include "windows/tests/show_fixture.h"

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
  EXPECT_EQ(MeasureStrokeSequenceTag(d, tag, 5 * cell + 20), 5 * cell);
  DiscoMoveTo(d, 10, 0);
  DrawStrokeSequenceTag(d, tag, 5 * cell + 20);
  EXPECT_DOUBLE_EQ(d->penX, 10 + 5 * cell);
  std::vector<int> bands;
  for (int i = 0; i < 6; i++) bands.push_back(Bands(canvas, 10 + i * cell, 10 + (i + 1) * cell, 40));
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

// Texts in document windows drawn through the window's draw callback: the
// character and its stroke cells come from the descriptions.
class TextWindowTest : public ShowTest {
 protected:
  void SetUp() override {
    ShowTest::SetUp();
    FontFileResetForTest();
    FontResetForTest();
    lib_ = dir_ / "lib";
    std::filesystem::create_directories(lib_ / "K4DB");
    std::filesystem::create_directories(lib_ / "Fonts");  // no face holds anything
    PathResetForTest();
    HeadlessSetTushuguan(lib_.string());
    InitializePath("/nonexistent/app/");
    BinCdlSetStore(NewBinCdl());
    Miaomiao *m = NewDesc(0x516B);
    for (int i = 0; i < 8; i++) AddStroke(m, STYPE_H, {10, 8 + 16 * i, 118, 8 + 16 * i});
    Store(m);
    m = NewDesc(0x4E2D);  // 中 as one horizontal stroke: unlike any font's glyph
    AddStroke(m, STYPE_H, {8, 64, 120, 64});
    Store(m);
  }
  void TearDown() override {
    BinCdlSetStore(nullptr);
    FontFileResetForTest();
    FontResetForTest();
    ShowTest::TearDown();
  }
  // The dark pixels of the window after drawing `text` as its only content.
  std::set<std::pair<int, int>> InkOf(const std::string &text) {
    Vindo *v = Open(0, "Doc");
    Shape(v, 600, 200, 3, false);
    WjInsertStr(VVWenjian(v), text.c_str());
    WjSetSel(VVWenjian(v), 0, 0);
    LAScrollTo(VVWenjian(v), 0, 0);
    PaintWindow(v, 0xFFFFFF);
    Draw(v);
    std::set<std::pair<int, int>> ink;
    for (int y = 0; y < 200; y++)
      for (int x = 0; x < 600; x++) {
        uint32_t p = PixelOf(v, x, y);
        if (((p >> 16) & 0xFF) < 96 && ((p >> 8) & 0xFF) < 96 && (p & 0xFF) < 96) ink.insert({x, y});
      }
    WjModified(VVWenjian(v), OPT_CLEAR);
    VVClose(v, 0, 1);
    return ink;
  }
  // What `text` adds to the empty window.
  std::set<std::pair<int, int>> Added(const std::string &text) {
    std::set<std::pair<int, int>> empty = InkOf(""), with = InkOf(text), added;
    for (const auto &p : with)
      if (!empty.count(p)) added.insert(p);
    return added;
  }
  std::filesystem::path lib_;
};

TEST_F(TextWindowTest, SkdigCellsAndStrokedCharactersShowInk) {
  FontSetSettingHZ("s");
  // 中 is drawn from its description, one horizontal stroke: its ink lies in
  // a band a few rows high across the cell.
  std::set<std::pair<int, int>> zhong = Added("\u4E2D");
  ASSERT_GT(zhong.size(), 10u);
  std::set<int> rows, columns;
  for (const auto &p : zhong) rows.insert(p.second), columns.insert(p.first);
  EXPECT_LE(*rows.rbegin() - *rows.begin(), 4);
  EXPECT_GE(*columns.rbegin() - *columns.begin(), 10);
  // Eight cells of 八's strokes, each adding a line; a tag whose character
  // is undescribed draws nothing.
  std::set<std::pair<int, int>> cells = Added("<skdig zi='\u516B'/>");
  EXPECT_TRUE(Added("<skdig zi='\u6C34'/>").empty());
  columns.clear();
  for (const auto &p : cells) columns.insert(p.first);
  ASSERT_FALSE(columns.empty());
  EXPECT_GT(*columns.rbegin() - *columns.begin(), 7 * 10);  // eight cells side by side
  rows.clear();
  for (const auto &p : cells)
    if (p.first >= *columns.rbegin() - 4) rows.insert(p.second);
  EXPECT_GE(rows.size(), 8u);  // the last cell holds all eight strokes
}

}  // namespace

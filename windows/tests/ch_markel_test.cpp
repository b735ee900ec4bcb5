// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_markel.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "core/ch_color.h"
#include "core/ch_opt.h"
#include "core/ch_utf8.h"
#include "shell/headless/headless.h"
#include "strokes/ch_bincdl.h"
#include "strokes/ch_cdlxml.h"
#include "strokes/ch_zz.h"
#include "strokes/tests/cdl_fixture.h"
#include "textmodel/tests/wj_fixture.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"
#include "windows/ch_font.h"
#include "windows/ch_show.h"
#include "windows/ch_show_line.h"
#include "windows/tests/font_fixture.h"
#include "windows/tests/surface_fixture.h"

namespace {

constexpr int ROW = 38;

struct MarkelCell {
  int kind;
  std::string text;
  double x, y, width;
  uint32_t fore, back;
};

void Collect(void *data, const MarkupDrawEvent *e) {
  if (e->what != MARKUP_DREW_CELL) return;
  static_cast<std::vector<MarkelCell> *>(data)->push_back(
      MarkelCell{e->kind, e->text ? std::string(e->text, e->length) : "", e->x, e->y, e->width, e->fore,
           e->back});
}

// A Disco drawing into a white image surface with markup on, the shipped
// faces, a fixed wall clock and a recorder of every cell drawn.
class MarkelTest : public BlockStoreTest {
 protected:
  static constexpr int W = 600, H = 80;

  void SetUp() override {
    BlockStoreTest::SetUp();
    OptResetFlagsForTest();
    ColorResetDefaults();
    ClocksResetForTest();
    DialogResetScriptForTest();
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    cr_ = cairo_create(surface_);
    colors_ = {0x000000, 0xFFFFFF};
    disco_ = DiscoNew(&colors_, ROW);
    ASSERT_NE(disco_, nullptr);
    disco_->markupOn = 1;
    LoadInstalledFaces();
    DiscoSetTextX(disco_, 0, W - 1);
    DiscoBeginDraw(disco_, cr_, nullptr);
    MarkupSetDrawRecorderForTest(Collect, &cells_);
    HeadlessSetWallClock(T0);
  }
  void TearDown() override {
    MarkupSetDrawRecorderForTest(nullptr, nullptr);
    MarkupSetButtonGlyphPainter(nullptr);
    ClocksResetForTest();
    DialogResetScriptForTest();
    DiscoEndDraw(disco_);
    DiscoFree(disco_);
    FontFileResetForTest();
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
    OptResetFlagsForTest();
    BlockStoreTest::TearDown();
  }

  void Paint(uint32_t rgb) {
    cairo_set_source_rgb(cr_, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                         (rgb & 0xFF) / 255.0);
    cairo_paint(cr_);
  }
  uint32_t Pixel(int x, int y) {
    cairo_surface_flush(surface_);
    const unsigned char *data = cairo_image_surface_get_data(surface_);
    uint32_t p;
    memcpy(&p, data + y * cairo_image_surface_get_stride(surface_) + x * 4, 4);
    return p & 0xFFFFFF;
  }

  // Draws one element as a cell of the width at (0, 0).
  void Element(const std::string &text, int kind, double width, Wenjian *w = nullptr) {
    cells_.clear();
    DiscoMoveTo(disco_, 0, 0);
    MarkupDrawElement(disco_, w, text.c_str(), text.size(), kind, width);
  }

  // The characters drawn inside the last element, and the colours of the
  // first of them.
  struct Shown {
    std::string text;
    uint32_t fore = 0, back = 0;
  };
  Shown Inner() const {
    Shown s;
    for (const MarkelCell &c : cells_)
      if (c.kind == MK_CHAR || c.kind == MK_BLANK) {
        if (s.text.empty()) s.fore = c.fore, s.back = c.back;
        s.text += c.text;
      }
    return s;
  }
  Shown Clock(const std::string &tag) {
    Element(tag, MK_CLOCK, 200);
    return Inner();
  }

  static constexpr int64_t T0 = 1800000000;
  cairo_surface_t *surface_ = nullptr;
  cairo_t *cr_ = nullptr;
  KVColorPair colors_{};
  Disco *disco_ = nullptr;
  std::vector<MarkelCell> cells_;
};

TEST_F(MarkelTest, CountdownRunsFromTheStartAndStopsAtZero) {
  Shown before = Clock("<clock value=1:30>");
  EXPECT_EQ(before.text, "1:30");
  EXPECT_EQ(before.fore, 0x500000u);
  EXPECT_EQ(before.back, 0xB0B0B0u);
  EXPECT_EQ(ClocksRunning(OPT_QUERY), 0);  // drawing a clock that waits starts nothing

  ClocksStart();
  EXPECT_EQ(ClocksStartTime(), T0);
  HeadlessSetWallClock(T0 + 30);
  ClocksRunning(OPT_CLEAR);
  Shown running = Clock("<clock value=1:30>");
  EXPECT_EQ(running.text, "1:00");
  EXPECT_EQ(running.fore, 0x800000u);
  EXPECT_EQ(running.back, 0xC7C3C7u);
  EXPECT_EQ(ClocksRunning(OPT_QUERY), 1);

  HeadlessSetWallClock(T0 + 85);
  Shown ending = Clock("<clock value=1:30>");
  EXPECT_EQ(ending.text, "0:05");
  EXPECT_EQ(ending.fore, 0xFFFFFFu);
  EXPECT_EQ(ending.back, 0xFF0000u);

  HeadlessSetWallClock(T0 + 95);
  ClocksRunning(OPT_CLEAR);
  Shown over = Clock("<clock value=1:30>");
  EXPECT_EQ(over.text, "0:00");
  EXPECT_EQ(over.back, 0xFF0000u);
  EXPECT_EQ(ClocksRunning(OPT_QUERY), 0);
}

TEST_F(MarkelTest, WallClockSaysStartingForTwoSecondsThenTheTime) {
  ClocksStart();
  HeadlessSetWallClock(T0 + 1);
  ClocksRunning(OPT_CLEAR);
  Shown starting = Clock("<clock>");
  EXPECT_EQ(starting.text, "Starting");
  EXPECT_EQ(starting.fore, 0x000080u);
  EXPECT_EQ(ClocksRunning(OPT_QUERY), 1);

  HeadlessSetWallClock(T0 + 2);
  time_t now = (time_t)(T0 + 2);
  struct tm local;
  localtime_r(&now, &local);
  char expected[32];
  snprintf(expected, sizeof expected, "%d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  EXPECT_EQ(Clock("<clock>").text, expected);
}

TEST_F(MarkelTest, ClockAttributesTotalsAndErrors) {
  EXPECT_EQ(Clock("<clock value=1/4>").text, "2:30");
  Shown bad = Clock("<clock total=5>");
  EXPECT_EQ(bad.text, "total=m:s");
  EXPECT_EQ(bad.fore, 0xFFFFFFu);
  EXPECT_EQ(bad.back, 0xFF0000u);
  EXPECT_EQ(Clock("<clock finish=2>").text, "finish=h:m");
  EXPECT_EQ(Clock("<clock value=soon>").text, "val=m:s or x/y");

  // Started at 13:30 local time, a finish of 2:00 is 14:00: 30 minutes.
  struct tm at = {};
  at.tm_year = 2027 - 1900;
  at.tm_mon = 2;
  at.tm_mday = 3;
  at.tm_hour = 13;
  at.tm_min = 30;
  at.tm_isdst = -1;
  int64_t start = (int64_t)mktime(&at);
  HeadlessSetWallClock(start);
  ClocksSetTotal(CLOCK_TOTAL_DEFAULT);
  ClocksStart();
  HeadlessSetWallClock(start + 60);
  EXPECT_EQ(Clock("<clock finish=2:00 value=1/2>").text, "14:00");  // 15 of 30 minutes, 1 gone
  EXPECT_EQ(ClocksTotal(), 30 * 60);
}

TEST_F(MarkelTest, RestartingTheClocksAsksOnlyAfterTwoSeconds) {
  ClocksStart();
  HeadlessSetWallClock(T0 + 2);
  ClocksStart();
  EXPECT_EQ(DialogResetScriptForTest(), 0);
  EXPECT_EQ(ClocksStartTime(), T0 + 2);

  HeadlessSetWallClock(T0 + 5);
  std::string asked;
  HeadlessScriptModal([&asked](OsWin) {
    asked = DialogLine1() ? DialogLine1() : "";
    DialogSendKey(27);
  });
  ClocksStart();
  EXPECT_EQ(asked, "Start the clocks again?");
  EXPECT_EQ(ClocksStartTime(), T0 + 2);  // Cancel: as it was

  DialogScriptKey(13);
  ClocksStart();
  EXPECT_EQ(ClocksStartTime(), T0 + 5);
}

TEST_F(MarkelTest, ClockCellsOnlyInvalidatedDuringTheRefreshPass) {
  ShowDrawingAllNow(OPT_SET);
  Element("<clock value=1:30>", MK_CLOCK, 120);
  Element("x", MK_CHAR, 20);
  ShowDrawingAllNow(OPT_CLEAR);
  EXPECT_TRUE(Inner().text.empty());
}

TEST_F(MarkelTest, PlainButtonCharacterByShape) {
  struct Case {
    const char *element;
    uint32_t shown;
  } cases[] = {
      {"\xEE\xBF\xBF shape=7|", 0x25BD},
      {"\xEE\xBF\xBF shape=x|", 0x25B7},
      {"\xEE\xBF\xBF|", 0x25B7},  // no shape: the right triangle
      {"<qov shape='0'>", 0x3007},
  };
  for (const Case &c : cases) {
    // The plain character draws exactly as FontDrawChar draws it.
    Paint(0xFFFFFF);
    DiscoMoveTo(disco_, 0, 0);
    FontDrawChar(disco_, c.shown, 34);
    cairo_surface_flush(surface_);
    std::vector<uint32_t> want;
    for (int y = 0; y < ROW; y++)
      for (int x = 0; x < 34; x++) want.push_back(Pixel(x, y));
    Paint(0xFFFFFF);
    Element(c.element, std::string(c.element).rfind("<qov", 0) == 0 ? MK_QOV : MK_BUTTON, 34);
    std::vector<uint32_t> got;
    for (int y = 0; y < ROW; y++)
      for (int x = 0; x < 34; x++) got.push_back(Pixel(x, y));
    EXPECT_EQ(got, want) << c.element;
  }
}

// A character followed by a variant code draws the variant's own
// description, not its base character.
TEST_F(MarkelTest, AVariantCodeDrawsTheVariantsDescription) {
  BinCdlSetStore(NewBinCdl());
  Miaomiao *plain = NewDesc(0x5341);  // 十
  AddStroke(plain, STYPE_H, {10, 60, 118, 60});
  AddStroke(plain, STYPE_S, {64, 10, 64, 118});
  Store(plain);
  Miaomiao *variant = NewDesc(0x5341, 1);  // a variant of a single vertical
  AddStroke(variant, STYPE_S, {64, 10, 64, 118});
  Store(variant);
  auto cell = [&](const std::function<void()> &draw) {
    Paint(0xFFFFFF);
    DiscoMoveTo(disco_, 0, 0);
    draw();
    std::vector<uint32_t> pixels;
    for (int y = 0; y < ROW; y++)
      for (int x = 0; x < 40; x++) pixels.push_back(Pixel(x, y));
    return pixels;
  };
  std::vector<uint32_t> want = cell([&] { FontDrawCodePoint(disco_, 0x5341, 1, 40); });
  std::vector<uint32_t> base = cell([&] { FontDrawCodePoint(disco_, 0x5341, 0, 40); });
  ASSERT_NE(want, base);
  EXPECT_EQ(cell([&] { Element("\xE5\x8D\x81\xF3\xB0\x80\x81", MK_VARIANT, 40); }), want);
  // A variant without a description draws its base character.
  std::vector<uint32_t> plainChar = cell([&] { FontDrawChar(disco_, 0x5341, 40); });
  EXPECT_EQ(cell([&] { Element("\xE5\x8D\x81\xF3\xB0\x80\x87", MK_VARIANT, 40); }), plainChar);
  BinCdlSetStore(nullptr);
}

// A stand-in for the description drawing: a filled disk whose radius
// shrinks with each pass, as the narrowing outlines do.
KVStatus DiskPainter(const char *, int pass, KVBitmap *coverage, int x, int y, int side) {
  double r = side / 2.0 * (9 - pass) / 9.0, cx = x + side / 2.0, cy = y + side / 2.0;
  for (int py = 0; py < coverage->height; py++)
    for (int px = 0; px < coverage->width; px++)
      if (std::hypot(px + 0.5 - cx, py + 0.5 - cy) <= r)
        coverage->data[py * coverage->rowBytes + px] = 255;
  return KV_OK;
}
KVStatus FailingPainter(const char *, int, KVBitmap *, int, int, int) { return KV_ERR_PARAM; }

TEST_F(MarkelTest, ShadedButtonGoesFromTitleBackgroundAtTheRimToForegroundAtTheCentre) {
  MarkupSetButtonGlyphPainter(DiskPainter);
  const KVColorPair *title = ColorGetTitle();
  Paint(0x123456);
  Element("\xEE\xBF\xBF shape=3|", MK_BUTTON, 64);
  DiscoEndDraw(disco_);
  // MarkelCell 64 wide, glyph side 50 centred: centre (32, 19), rim at radius 25.
  EXPECT_EQ(Pixel(32, 19), Drawn(title->fg));
  uint32_t rim = Pixel(32 - 24, 19);
  EXPECT_EQ(rim, Drawn(title->bg));
  EXPECT_EQ(Pixel(1, 1), Drawn(0xFFFFFF));  // outside the glyph: the background
  EXPECT_EQ(disco_->penX, 64);
  DiscoBeginDraw(disco_, cr_, nullptr);

  // A description that does not draw warns and leaves the cell empty.
  MarkupSetButtonGlyphPainter(FailingPainter);
  Paint(0x123456);
  Element("\xEE\xBF\xBF|", MK_BUTTON, 64);
  EXPECT_EQ(Pixel(32, 19), Drawn(0xFFFFFF));
  bool warned = false;
  for (const std::string &r : ShowReports())
    warned |= r.find("RegenerateTriangleColorBitmap") != std::string::npos;
  EXPECT_TRUE(warned);
}

// A shaded button is painted once and kept: the same button again is drawn
// from what was kept, and a change of anything its pixels follow (shape,
// width, row height, background, title colours, painter) paints it afresh,
// pixel for pixel as a first drawing.
int painted = 0;
KVStatus CountedDiskPainter(const char *cdl, int pass, KVBitmap *coverage, int x, int y, int side) {
  painted++;
  return DiskPainter(cdl, pass, coverage, x, y, side);
}
KVStatus SmallDiskPainter(const char *cdl, int pass, KVBitmap *coverage, int x, int y, int side) {
  painted++;
  return DiskPainter(cdl, pass + 2, coverage, x, y, side);
}

TEST_F(MarkelTest, AShadedButtonIsKeptAsPaintedAndPaintedAgainForEveryChange) {
  MarkupSetButtonGlyphPainter(CountedDiskPainter);
  MarkupForgetButtons();
  // The button's cell, drawn over a painted window.
  auto draw = [this](const std::string &element, double width) {
    Paint(0x123456);
    Element(element, MK_BUTTON, width);
    DiscoEndDraw(disco_);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < ROW; y++)
      for (int x = 0; x < 64; x++) pixels.push_back(Pixel(x, y));
    DiscoBeginDraw(disco_, cr_, nullptr);
    return pixels;
  };
  const std::string button = "\xEE\xBF\xBF shape=3|";
  // The first button drawn and kept; then, after `change`, the button of
  // `element` and `width`: painted afresh, drawn again as kept, and alike
  // both times and as a first drawing.
  auto check = [&](const char *what, const std::function<void()> &change, const std::function<void()> &undo,
                   const std::string &element, double width) {
    SCOPED_TRACE(what);
    draw(button, 64);
    change();
    painted = 0;
    std::vector<uint32_t> first = draw(element, width);
    EXPECT_GT(painted, 0) << "painted afresh";
    painted = 0;
    EXPECT_EQ(draw(element, width), first);
    EXPECT_EQ(painted, 0) << "drawn as kept";
    MarkupForgetButtons();
    EXPECT_EQ(draw(element, width), first);
    undo();
  };
  auto none = [] {};
  painted = 0;
  std::vector<uint32_t> first = draw(button, 64);
  EXPECT_EQ(painted, 9) << "nine passes";
  EXPECT_EQ(draw(button, 64), first);
  EXPECT_EQ(painted, 9) << "the same button drawn as kept";
  check("another shape", none, none, "\xEE\xBF\xBF shape=2|", 64);
  check("narrower", none, none, button, 48);
  check("another background", [this] { colors_.bg = 0xEEEEAA; }, [this] { colors_.bg = 0xFFFFFF; }, button, 64);
  check("another title colour", [] { ColorGetTitle()->fg = 0xAA2200; }, [] { ColorResetDefaults(); }, button, 64);
  check("another title background", [] { ColorGetTitle()->bg = 0x2200AA; }, [] { ColorResetDefaults(); }, button,
        64);
  check("a lower row", [this] { disco_->rowhi = 30; }, [this] { disco_->rowhi = ROW; }, button, 64);
  check("another painter", [] { MarkupSetButtonGlyphPainter(SmallDiskPainter); },
        [] { MarkupSetButtonGlyphPainter(CountedDiskPainter); }, button, 64);
}

TEST_F(MarkelTest, ShapeDescriptionsArePaintedByTheStrokesDrawer) {
  // The square (shape 4) fills its glyph square; each pass is narrower.
  std::vector<uint8_t> cover(64 * 64);
  KVBitmap coverage = {cover.data(), 64, 64, 64};
  ASSERT_EQ(MarkupStrokeButtonPainter(TriangleShapeCdl(4), 0, &coverage, 7, 7, 50), KV_OK);
  EXPECT_GT(cover[32 * 64 + 32], 200);  // inside
  EXPECT_GT(cover[9 * 64 + 32], 200);   // near the rim
  EXPECT_EQ(cover[2 * 64 + 32], 0);     // outside the square
  std::fill(cover.begin(), cover.end(), 0);
  ASSERT_EQ(MarkupStrokeButtonPainter(TriangleShapeCdl(4), 8, &coverage, 7, 7, 50), KV_OK);
  EXPECT_GT(cover[32 * 64 + 32], 200);
  EXPECT_EQ(cover[9 * 64 + 32], 0);  // the last pass keeps to the centre
  EXPECT_NE(MarkupStrokeButtonPainter("<cdl char='x'>", 0, &coverage, 7, 7, 50), KV_OK);

  // Drawn as a button into the image: title foreground at the centre, the
  // title background at the rim, the window background around it.
  MarkupSetButtonGlyphPainter(MarkupStrokeButtonPainter);
  const KVColorPair *title = ColorGetTitle();
  Paint(0x123456);
  Element("\xEE\xBF\xBF shape=4|", MK_BUTTON, 64);
  DiscoEndDraw(disco_);
  EXPECT_EQ(Pixel(32, 19), Drawn(title->fg));
  EXPECT_EQ(Pixel(32 - 24, 19), Drawn(title->bg));
  EXPECT_EQ(Pixel(1, 1), Drawn(0xFFFFFF));
  DiscoBeginDraw(disco_, cr_, nullptr);
}

TEST_F(MarkelTest, BigCharacterIsPaintedFromItsDescription) {
  // A description of 中 that fills its whole box.
  BinCdlSetStore(NewBinCdl());
  Miaomiao *m = NewMiaomiao();
  ASSERT_EQ(MiaomiaoFromCdlXml("<cdl char='\xE4\xB8\xAD' uni='4E2D'><stroke type='path' "
                               "points='0,0 128,128' path='M0,0 L128,0 L128,128 L0,128 L0,0z' />"
                               "</cdl>",
                               m),
            KV_OK);
  ASSERT_EQ(SaveMiaomiaoToBinCdl(m, BinCdlStore()), KV_OK);
  FreeMiaomiao(m);
  Paint(0xFFFFFF);
  Element("<big zi=\xE4\xB8\xAD row=1/1>", MK_BIGCHAR, ROW);
  DiscoEndDraw(disco_);
  // MarkelCell 38 wide: the square of side 28 stands 5 in from each edge.
  EXPECT_EQ(Pixel(19, 19), Drawn(colors_.fg));
  EXPECT_EQ(Pixel(7, 7), Drawn(colors_.fg));
  EXPECT_EQ(Pixel(2, 19), Drawn(colors_.bg));
  DiscoBeginDraw(disco_, cr_, nullptr);
  BinCdlSetStore(nullptr);  // frees it
}

TEST_F(MarkelTest, BigCharacterRendersOnlyItsRowsSlice) {
  KVRect box;
  // Three rows of 38 in a cell of 114: the square of side 86 sits 14 down
  // in the whole character; row 2's slice starts 38 down, so it shows the
  // character's middle third.
  BigCharSliceBox(114, ROW, 1, 3, &box);
  EXPECT_EQ(box.width, 86);
  EXPECT_EQ(box.y, 14);
  BigCharSliceBox(114, ROW, 2, 3, &box);
  EXPECT_EQ(box.y, 14 - ROW);
  EXPECT_EQ(box.x, 14);

  MarkupBigCharLargestBitmapForTest(1);
  for (int a = 1; a <= 100; a++) {
    std::string tag = "<big zi=中 row=" + std::to_string(a) + "/100>";
    Element(tag, MK_BIGCHAR, 100.0 * ROW);
    EXPECT_EQ(disco_->penY, 0);
  }
  EXPECT_LE(MarkupBigCharLargestBitmapForTest(0), (size_t)100 * ROW * ROW);
}

TEST_F(MarkelTest, RevealedBlanksShowFadedGlyphs) {
  Wenjian *w = WjNew();
  ASSERT_NE(w, nullptr);
  WjRevealCodes(w, OPT_SET);
  OptGlyphFlagA(OPT_SET);
  struct Case {
    const char *text;
    int kind;
    uint32_t glyph;
  } cases[] = {{"\t", MK_BLANK, '+'},        {" ", MK_BLANK, '*'},
               {"\xE3\x80\x80", MK_BLANK, '#'}, {"\xC2\xA0", MK_CHAR, '~'}};
  for (const Case &c : cases) {
    Paint(0xFFFFFF);
    DiscoMoveTo(disco_, 0, 0);
    KVColorPair faded = {0xB2B2B2, 0xFFFFFF};
    disco_->colors = &faded;
    FontDrawChar(disco_, c.glyph, 20);
    disco_->colors = &colors_;
    std::vector<uint32_t> want, got;
    for (int y = 0; y < ROW; y++)
      for (int x = 0; x < 20; x++) want.push_back(Pixel(x, y));
    Paint(0xFFFFFF);
    Element(c.text, c.kind, 20, w);
    for (int y = 0; y < ROW; y++)
      for (int x = 0; x < 20; x++) got.push_back(Pixel(x, y));
    EXPECT_EQ(got, want) << c.text;
  }
  WjFree(w);
}

TEST_F(MarkelTest, AnnotationRowsLowerTheUpperAlternativeAndShrinkWideOnes) {
  OptSmoothText(OPT_CLEAR);
  int drop = MarkupAnnotationDrop(disco_);
  EXPECT_GT(drop, 0);
  EXPECT_LT(drop, ROW);
  OptSmoothText(OPT_SET);
  EXPECT_EQ(MarkupAnnotationDrop(disco_), std::max(0, drop - 2));
  OptSmoothText(OPT_CLEAR);

  const std::string group = "{\xE4\xB8\x8A|sh\xC3\xA0ng}";  // {上|shàng}
  StyleBegin(disco_);
  Element(group, MK_ANNOTATION, 100);
  StyleEnd(disco_);
  std::string upper;
  for (const MarkelCell &c : cells_)
    if (c.kind == MK_CHAR || c.kind == MK_MARKS) {
      upper += c.text;
      EXPECT_EQ(c.y, drop);
    }
  EXPECT_EQ(upper, "sh\xC3\xA0ng");
  EXPECT_EQ(disco_->penY, 0);

  Element(group, MK_ANNOTATION, 100);
  EXPECT_EQ(Inner().text, "\xE4\xB8\x8A");

  // Too wide for its cell: drawn smaller, but never below row height 22.
  const std::string wide = "{x|abcdefghij}";
  StyleBegin(disco_);
  Element(wide, MK_ANNOTATION, 100);
  double right = 0;
  for (const MarkelCell &c : cells_)
    if (c.kind == MK_CHAR) right = c.x + c.width;
  EXPECT_LE(right, 100);
  Element(wide, MK_ANNOTATION, 5);
  StyleEnd(disco_);
  DiscoSetRowHeight(disco_, 22);
  double atFloor = ParsedStringWidth(disco_, "abcdefghij");
  DiscoSetRowHeight(disco_, ROW);
  double drawn = 0;
  for (const MarkelCell &c : cells_)
    if (c.kind == MK_CHAR) drawn += c.width;
  EXPECT_EQ(drawn, atFloor);
  EXPECT_EQ(disco_->rowhi, ROW);
}

TEST_F(MarkelTest, QovColoursInvertOrIgnoreUnknownNames) {
  colors_ = {0x112233, 0xDDEEFF};
  Element("<qov color=invert value='OK'>", MK_QOV, 60);
  Shown inverted = Inner();
  EXPECT_EQ(inverted.text, "OK");
  EXPECT_EQ(inverted.fore, 0xDDEEFFu);
  EXPECT_EQ(inverted.back, 0x112233u);
  EXPECT_EQ(disco_->colors, &colors_);

  Element("<qov color=nosuchcolour value='OK'>", MK_QOV, 60);
  EXPECT_EQ(Inner().fore, 0x112233u);
  Element("<qov color=red value='OK '>", MK_QOV, 60);
  EXPECT_EQ(Inner().text, "OK");  // the final space goes with a colour
  EXPECT_EQ(Inner().fore, 0xFF0000u);
}

}  // namespace

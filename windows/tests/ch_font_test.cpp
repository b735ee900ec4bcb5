// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_font.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "strokes/tests/cdl_fixture.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"
#include "windows/ch_fontfile.h"
#include "windows/tests/font_fixture.h"

namespace {

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override { lib_.Make(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
  void TearDown() override { lib_.Drop(); }
  FontLibrary lib_;
};

// ---- symbols as lines: 1-bit pixels through a target bitmap -------------------------------------

// Rows with the same runs of set pixels, as "top-bottom:a-b,c-d".
std::vector<std::string> Bands(const KVBitmap &b) {
  std::vector<std::string> bands;
  std::string last;
  int from = 0;
  auto flush = [&](int y) {
    if (!last.empty()) bands.push_back(std::to_string(from) + "-" + std::to_string(y - 1) + ":" + last);
  };
  for (int y = 0; y < b.height; y++) {
    std::string runs;
    for (int x = 0; x < b.width; x++) {
      if (!KVBitmapTestPixel(&b, x, y) || (x > 0 && KVBitmapTestPixel(&b, x - 1, y))) continue;
      int end = x;
      while (end + 1 < b.width && KVBitmapTestPixel(&b, end + 1, y)) end++;
      runs += (runs.empty() ? "" : ",") + std::to_string(x) + "-" + std::to_string(end);
    }
    if (runs != last) {
      flush(y);
      last = runs;
      from = y;
    }
  }
  flush(b.height);
  return bands;
}

class SymbolTest : public FontTest {
 protected:
  // Draws the symbol in a cell of width w at row height 38 into a bitmap.
  KVBitmap &Draw(uint32_t c, int w) {
    KVBitmapFree(&target_);
    target_ = KVBitmap{};
    target_.width = w;
    target_.height = 38;
    target_.rowBytes = (w + 15) / 16 * 2;
    EXPECT_EQ(KVBitmapAlloc(&target_), KV_OK);
    Disco *d = canvas_.disco();
    DiscoSetTargetBitmap(d, &target_);
    DiscoMoveTo(d, 0, 0);
    EXPECT_EQ(FontDrawChar(d, c, w), w);
    EXPECT_DOUBLE_EQ(d->penX, w);
    DiscoSetTargetBitmap(d, nullptr);
    return target_;
  }
  void TearDown() override {
    KVBitmapFree(&target_);
    FontTest::TearDown();
  }
  Canvas canvas_{64, 40, 38};
  KVBitmap target_{};
};

TEST_F(SymbolTest, TrigramsTetragramsAndTheTaixuanMonogram) {
  struct Case {
    uint32_t code;
    std::vector<std::string> bands;
  } cases[] = {
      // Three lines of pitch 10, 5 rows thick; margins 4.
      {0x2630, {"6-10:4-27", "16-20:4-27", "26-30:4-27"}},
      {0x2631, {"6-10:4-12,19-27", "16-20:4-27", "26-30:4-27"}},
      // Four lines of pitch 8, 4 rows thick.
      {0x1D306, {"5-8:4-27", "13-16:4-27", "21-24:4-27", "29-32:4-27"}},
      {0x1D307, {"5-8:4-27", "13-16:4-27", "21-24:4-27", "29-32:4-12,19-27"}},
      // One line broken twice.
      {0x1D300, {"16-20:4-7,14-17,24-27"}},
      // Greater yin: two broken lines.
      {0x268F, {"11-15:4-12,19-27", "21-25:4-12,19-27"}},
  };
  for (const Case &c : cases) EXPECT_EQ(Bands(Draw(c.code, 32)), c.bands) << std::hex << c.code;
}

TEST_F(SymbolTest, PrivateHexagramCodesAreCrossedAndHexagramsMapToThem) {
  KVBitmap &b = Draw(0xF000, 32);
  // Six whole lines, pitch 5, 2 rows thick, from row 5.
  for (int line = 0; line < 6; line++) {
    int y = 5 + 5 * line;
    for (int x = 4; x <= 27; x++) EXPECT_TRUE(KVBitmapTestPixel(&b, x, y) && KVBitmapTestPixel(&b, x, y + 1)) << x << "," << y;
    EXPECT_FALSE(KVBitmapTestPixel(&b, 3, y) && KVBitmapTestPixel(&b, 28, y));
  }
  // Both diagonals, corner to corner.
  for (auto [x, y] : {std::pair{1, 1}, {30, 36}, {30, 1}, {1, 36}}) EXPECT_TRUE(KVBitmapTestPixel(&b, x, y)) << x << "," << y;
  EXPECT_FALSE(KVBitmapTestPixel(&b, 0, 0));
  // The first hexagram is the private code of all whole lines: no cross.
  KVBitmap &h = Draw(0x4DC0, 32);
  EXPECT_EQ(Bands(h), (std::vector<std::string>{"5-6:4-27", "10-11:4-27", "15-16:4-27", "20-21:4-27",
                                                "25-26:4-27", "30-31:4-27"}));
}

// ---- measuring ---------------------------------------------------------------------------------------

TEST_F(FontTest, SpacesAndStandardCells) {
  struct Case {
    int rowhi;
    uint32_t code;
    int width;
  } cases[] = {
      {38, 0x3000, 34}, {38, ' ', 10},  {38, 0x00A0, 10}, {20, 0x2003, 12}, {38, 0x2003, 20},
      {20, 0x2009, 3},  {38, 0x2009, 4}, {20, 0x200A, 2},  {30, 0x200A, 3},  {38, 0x200B, 0},
      {38, 0xFEFF, 0},  {38, 0x2630, 34}, {38, 0xF0003, 34}, {38, 0x25C6, 34},
  };
  for (const Case &c : cases) {
    Canvas canvas(10, 10, c.rowhi);
    EXPECT_EQ(FontDrawCharPlain(canvas.disco(), c.code), c.width) << std::hex << c.code << " at " << std::dec << c.rowhi;
  }
  Canvas fixed(10, 10, 38);
  DiscoSetSpaceWidth(fixed.disco(), 9);
  EXPECT_EQ(FontDrawCharPlain(fixed.disco(), 0x2003), 18);
  EXPECT_EQ(FontDrawCharPlain(fixed.disco(), 'a'), 9);  // letters are monospaced with a fixed space
}

TEST_F(FontTest, ClassesOfCharacters) {
  for (uint32_t c : {0x20u, 0x7Eu, 0xE9u, 0x1DCu, 0x3A9u, 0x1E3Fu, 0x2018u, 0x2C60u, 0xA720u})
    EXPECT_TRUE(FontIsLatinChar(c)) << std::hex << c;
  for (uint32_t c : {0x7Fu, 0x85u, 0xA9u, 0xAEu, 0x400u, 0x4E2Du, 0x3000u})
    EXPECT_FALSE(FontIsLatinChar(c)) << std::hex << c;
  EXPECT_TRUE(FontIsLatinChar(0x2010));  // dashes go with a pinyin font file
  EXPECT_FALSE(FontIsLatinChar(0x2032));  // primes only when its face has them
  lib_.LoadShippedFaces();
  EXPECT_TRUE(FontIsLatinChar(0x2032));
  FontChooseFile(FONT_MENU_MONO_PINYIN);
  EXPECT_FALSE(FontIsLatinChar(0x2010));
  char text[8];
  ASSERT_EQ(FontDotBelowSplit(0x1ECB, text), KV_OK);
  EXPECT_EQ(std::string(text), "i\xcc\xa3");
  EXPECT_EQ(FontDotBelowSplit('i', text), KV_NOT_OK);
}

// ---- drawing ------------------------------------------------------------------------------------------

TEST_F(FontTest, ACodePointNoSourceHasIsACutCornerBox) {
  Canvas canvas(40, 40, 38);
  Disco *d = canvas.disco();
  constexpr uint32_t UNASSIGNED = 0x3FFF0;  // no font of any package has it
  EXPECT_EQ(FontDrawCharPlain(d, UNASSIGNED), 34);
  DiscoMoveTo(d, 0, 0);
  EXPECT_EQ(FontDrawChar(d, UNASSIGNED, 34), 34);
  EXPECT_DOUBLE_EQ(d->penX, 34);
  // Frame at (1, 1, 32, 36): edges inked, corners cut, inside empty.
  EXPECT_TRUE(canvas.Ink(17, 1));
  EXPECT_TRUE(canvas.Ink(1, 19));
  EXPECT_TRUE(canvas.Ink(32, 19));
  EXPECT_TRUE(canvas.Ink(17, 36));
  EXPECT_FALSE(canvas.Ink(1, 1));
  EXPECT_FALSE(canvas.Ink(32, 36));
  EXPECT_FALSE(canvas.Ink(17, 19));
  EXPECT_FALSE(canvas.Ink(35, 19));
}

// The option pages' check boxes, which no font has, at the row heights of
// the size menu's range and of print: a square frame, and a tick inside it
// when checked; the middle of the empty one stays empty.
TEST_F(FontTest, CheckBoxesAreDrawnCheckedOrEmptyAtEverySize) {
  for (int rowhi : {12, 16, 24, 38, 64, 128}) {
    Canvas empty(rowhi + 4, rowhi + 4, rowhi), checked(rowhi + 4, rowhi + 4, rowhi);
    int w = FontDrawCharPlain(empty.disco(), 0xEE80);
    EXPECT_EQ(w, FontDrawCharPlain(checked.disco(), 0xEE81)) << rowhi;
    ASSERT_GT(w, 0) << rowhi;
    DiscoMoveTo(empty.disco(), 0, 0);
    DiscoMoveTo(checked.disco(), 0, 0);
    EXPECT_EQ(FontDrawChar(empty.disco(), 0xEE80, w), w);
    EXPECT_EQ(FontDrawChar(checked.disco(), 0xEE81, w), w);
    // The empty box's ink: a square frame with whole corners (the
    // missing-glyph frame has them cut) and nothing in the middle.
    int x0 = w, y0 = rowhi, x1 = -1, y1 = -1;
    for (int y = 0; y < rowhi; y++)
      for (int x = 0; x < w; x++)
        if (empty.Ink(x, y)) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    ASSERT_GE(x1, x0) << rowhi;
    int side = x1 - x0 + 1;
    EXPECT_NEAR(side, y1 - y0 + 1, 1) << rowhi << "\n" << empty.Picture();
    EXPECT_GE(side, rowhi / 2) << rowhi;
    for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}})
      EXPECT_TRUE(empty.Ink(x, y)) << rowhi << "\n" << empty.Picture();
    EXPECT_FALSE(empty.Ink((x0 + x1) / 2, (y0 + y1) / 2)) << rowhi << "\n" << empty.Picture();
    EXPECT_GT(checked.InkCount(), empty.InkCount() + side / 2) << rowhi << "\n" << checked.Picture();
  }
}

// A character the chosen source lacks comes from the next source that has
// it: Latin letters in a fixed-width row (which skips FreeType's own
// widths) from the pinyin face, centred in the cell, and full-width
// punctuation the stroked font lacks from the hanzi face, drawn as that
// face draws it, never as the empty box.
TEST_F(FontTest, GlyphsTheChosenSourceLacksComeFromTheNextFace) {
  lib_.LoadShippedFaces();
  FontSetSettingHZ("s");
  BinCdlSetStore(NewBinCdl());  // a stroked font without Latin letters or punctuation
  Canvas box(40, 40, 38);
  DiscoMoveTo(box.disco(), 0, 0);
  FontDrawChar(box.disco(), 0x3FFF0, 34);  // what no face has
  // A letter in a row of fixed 9-point cells: centred ink, not the box.
  for (uint32_t letter : {'M', 'i', '7'}) {
    Canvas fixed(40, 40, 30);
    DiscoSetSpaceWidth(fixed.disco(), 9);
    ASSERT_EQ(FontDrawCharPlain(fixed.disco(), letter), 9);
    DiscoMoveTo(fixed.disco(), 10, 0);
    EXPECT_EQ(FontDrawChar(fixed.disco(), letter, 9), 9);
    EXPECT_DOUBLE_EQ(fixed.disco()->penX, 19);
    EXPECT_GT(fixed.InkCount(), 10) << letter;
    int left = 40, right = -1;
    for (int y = 0; y < 40; y++)
      for (int x = 0; x < 40; x++)
        if (fixed.Ink(x, y)) left = std::min(left, x), right = std::max(right, x);
    EXPECT_GE(left, 9) << letter << ": inside its cell";
    EXPECT_LE(right, 19) << letter;
    EXPECT_LE(std::abs((left + right) / 2 - 14), 2) << letter << ": centred";
  }
  // Full-width punctuation: the hanzi face's glyph, as the FreeType Hanzi
  // setting draws it.
  for (uint32_t mark : {0xFF0Cu, 0xFF1Au, 0xFF01u, 0xFF1Fu, 0xFF08u, 0xFF09u}) {
    Canvas stroked(40, 40, 38), face(40, 40, 38);
    FontSetSettingHZ("s");
    EXPECT_EQ(FontDrawCharPlain(stroked.disco(), mark), 34);
    DiscoMoveTo(stroked.disco(), 0, 0);
    FontDrawChar(stroked.disco(), mark, 34);
    EXPECT_NE(stroked.Picture(), box.Picture()) << std::hex << mark;
    int advance = 0;
    ASSERT_EQ(FontRenderGlyphHanzi(face.disco(), mark, &advance), KV_OK);
    DiscoMoveTo(face.disco(), (34 - advance) / 2.0, 0);
    FontRenderGlyphHanzi(face.disco(), mark, nullptr);
    EXPECT_EQ(stroked.Picture(), face.Picture()) << std::hex << mark;
  }
}

// Width plus height of the box round the ink of a picture w x h, 0 when blank.
int InkExtent(Canvas &canvas, int w, int h) {
  int left = w, right = -1, top = h, bottom = -1;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      if (canvas.Ink(x, y)) left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                            bottom = std::max(bottom, y);
  return right < 0 ? 0 : right - left + 1 + bottom - top + 1;
}

// The ink extent of one character drawn at its own width in a row rowhi
// high, on screen or on paper.
int DrawnExtent(uint32_t c, int rowhi, bool printing = false) {
  Canvas canvas(2 * rowhi, rowhi + 8, rowhi);
  Disco *d = canvas.disco();
  d->printing = printing;
  int w = FontDrawCharPlain(d, c);
  DiscoMoveTo(d, 4, 4);
  EXPECT_EQ(FontDrawChar(d, c, w), w);
  return InkExtent(canvas, 2 * rowhi, rowhi + 8);
}

// A hanzi the stroked font lacks comes from the hanzi face at the size of
// the stroked hanzi around it, whatever margin the descriptions keep inside
// their square: here squares that fill half of it.  On paper, where the
// hanzi the face holds go out as its text, it keeps their size.  With no
// description of a common hanzi to compare, the face's em is the stroked
// square.
TEST_F(FontTest, FaceHanziAmongStrokedOnesTakeTheirSize) {
  lib_.InstallFaces();
  FontLoadStroked();
  ASSERT_EQ(FontSettingHZ(), 's');
  constexpr uint32_t FROM_FACE = 0x59E4;  // 姤: the face has it, the store never does
  ASSERT_TRUE(FontHanziHasGlyph(FROM_FACE));
  const uint32_t stroked[] = {0x56FD, 0x4E2D, 0x597D, 0x4EBA};  // 国 中 好 人
  BinCdlSetStore(NewBinCdl());
  for (uint32_t c : stroked) {
    Miaomiao *m = NewDesc(c);
    AddStroke(m, STYPE_H, {32, 32, 96, 32});
    AddStroke(m, STYPE_S, {32, 32, 32, 96});
    AddStroke(m, STYPE_S, {96, 32, 96, 96});
    AddStroke(m, STYPE_H, {32, 96, 96, 96});
    Store(m);
  }
  for (int rowhi : {22, 38, 72}) {
    SCOPED_TRACE("row height " + std::to_string(rowhi));
    FontResetForTest();
    double mean = 0;
    for (uint32_t c : stroked) mean += DrawnExtent(c, rowhi) / 4.0;
    ASSERT_GT(mean, rowhi / 2);
    EXPECT_NEAR(DrawnExtent(FROM_FACE, rowhi), mean, 0.15 * mean);
    double printed = 0;
    for (uint32_t c : stroked) printed += DrawnExtent(c, rowhi, true) / 4.0;
    EXPECT_NEAR(DrawnExtent(FROM_FACE, rowhi, true), printed, 0.15 * printed) << "on paper";
  }
  BinCdlSetStore(NewBinCdl());
  for (int rowhi : {22, 38, 72}) {
    SCOPED_TRACE("no descriptions, row height " + std::to_string(rowhi));
    FontResetForTest();
    Canvas probe(8, 8, rowhi);
    int square = (FontDrawCharPlain(probe.disco(), FROM_FACE) * 25 / 32) & ~1;
    int extent = DrawnExtent(FROM_FACE, rowhi);
    EXPECT_LE(extent, 2 * square);
    EXPECT_GE(extent, 2 * square * 3 / 4);
  }
}

TEST_F(FontTest, VariantMarkersAreCircledNumbers) {
  lib_.LoadShippedFaces();
  struct Case {
    uint32_t marker, circled;
  } cases[] = {{0xF0003, 0x2462}, {0xF0000, 0x24EA}, {0xF0015, 0x3251}};
  for (const Case &c : cases) {
    Canvas marker(40, 40, 38), circled(40, 40, 38);
    FontDrawChar(marker.disco(), c.marker, 34);
    FontDrawChar(circled.disco(), c.circled, 34);
    EXPECT_GT(circled.InkCount(), 20) << std::hex << c.circled;
    EXPECT_EQ(marker.Picture(), circled.Picture()) << std::hex << c.marker;
  }
}

// The radical pages mark each stroke class with U+F100 + class: each is
// drawn as its stroke, never as the empty box of a missing glyph.
TEST_F(FontTest, StrokeClassMarkersAreTheirStrokes) {
  lib_.LoadShippedFaces();
  Canvas box(40, 40, 38);
  FontDrawChar(box.disco(), 0x3FFF0, 34);
  const uint32_t strokes[] = {0x4E00, 0x4E28, 0x4E3F, 0x4E36, 0x4E59};  // 一 丨 丿 丶 乙
  for (uint32_t k = 0; k < 5; k++) {
    Canvas marker(40, 40, 38), stroke(40, 40, 38);
    EXPECT_EQ(FontDrawCharPlain(marker.disco(), 0xF100 + k), FontDrawCharPlain(stroke.disco(), strokes[k]));
    FontDrawChar(marker.disco(), 0xF100 + k, 34);
    FontDrawChar(stroke.disco(), strokes[k], 34);
    EXPECT_GT(stroke.InkCount(), 10) << k;
    EXPECT_NE(marker.Picture(), box.Picture()) << k;
    EXPECT_EQ(marker.Picture(), stroke.Picture()) << k;
  }
}

TEST_F(FontTest, FullWidthCommaIsTheCommaMovedByAQuarterOfTheSpareWidth) {
  lib_.LoadShippedFaces();
  FontSetSettingHZ("s");
  BinCdlSetStore(NewBinCdl());
  StoreStrokes(0xFF0C, 1);
  StoreStrokes(0xFF08, 1);
  Canvas wide(40, 40, 38), plain(40, 40, 38);
  int wa = FontDrawCharPlain(plain.disco(), ',');
  ASSERT_GT(wa, 0);
  ASSERT_LT(wa, 34);
  EXPECT_EQ(FontDrawCharPlain(wide.disco(), 0xFF0C), 34);
  EXPECT_EQ(FontDrawChar(wide.disco(), 0xFF0C, 34), wa);
  DiscoMoveTo(plain.disco(), (34 - wa) / 4, 0);
  FontDrawChar(plain.disco(), ',', wa);
  EXPECT_GT(plain.InkCount(), 0);
  EXPECT_EQ(wide.Picture(), plain.Picture());
  // An opening bracket goes three quarters of the way.
  Canvas bracket(40, 40, 38), paren(40, 40, 38);
  int wp = FontDrawCharPlain(paren.disco(), '(');
  FontDrawChar(bracket.disco(), 0xFF08, 34);
  DiscoMoveTo(paren.disco(), 3 * (34 - wp) / 4, 0);
  FontDrawChar(paren.disco(), '(', wp);
  EXPECT_EQ(bracket.Picture(), paren.Picture());
}

// The rows a picture has ink in, first and last; -1 when none.
std::pair<int, int> InkRows(const std::string &picture, const std::string &minus) {
  int first = -1, last = -1, y = 0;
  for (size_t i = 0, j = 0; i < picture.size(); i++, j++) {
    if (picture[i] == '\n') {
      y++;
      continue;
    }
    if (picture[i] == '#' && minus[j] != '#') {
      if (first < 0) first = y;
      last = y;
    }
  }
  return {first, last};
}

TEST_F(FontTest, ASecondToneMarkIsRaisedByAnEighthOfTheRow) {
  lib_.LoadShippedFaces();
  OptSmoothText(OPT_CLEAR);
  auto draw = [](const char *text) {
    Canvas c(40, 60, 38);
    DiscoMoveTo(c.disco(), 0, 15);
    FontDrawWithMarks(c.disco(), text, 20);
    EXPECT_DOUBLE_EQ(c.disco()->penX, 20);
    return c.Picture();
  };
  std::string u = draw("u"), acute = draw("u\xcc\x81"), macron = draw("u\xcc\x84"),
              both = draw("u\xcc\x84\xcc\x81");
  auto alone = InkRows(acute, u);       // the acute as the only mark
  auto second = InkRows(both, macron);  // the acute after the macron
  ASSERT_GE(alone.first, 0);
  EXPECT_EQ(second.first, alone.first - 38 / 8);
  EXPECT_EQ(second.second, alone.second - 38 / 8);
  OptSmoothText(OPT_SET);
}

TEST_F(FontTest, QuestionMarksStandInForHanziTheFontLacks) {
  lib_.LoadShippedFaces();
  Canvas canvas(40, 40, 38), mark(40, 40, 38);
  Disco *d = canvas.disco();
  DiscoQuestionMarkFlag(d, OPT_SET);
  constexpr uint32_t NOT_IN_UMING = 0x2B740;  // Extension D
  EXPECT_EQ(FontDrawCharPlain(d, NOT_IN_UMING), 34);
  FontDrawChar(d, NOT_IN_UMING, 34);
  FontDrawCharWithFont(mark.disco(), '?', 34);
  EXPECT_EQ(canvas.Picture(), mark.Picture());
}

TEST_F(FontTest, BitmapSettingDrawsExtensionBFromItsFile) {
  // Glyph 1 of the Extension B file: its top half inked.
  std::vector<uint8_t> bytes(2 * 2048, 0);
  std::fill(bytes.begin() + 2048, bytes.begin() + 2048 + 1024, 0xFF);
  FILE *f = fopen(lib_.Fonts(kFontExtBFile).c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  FontSetSettingHZ("s");
  FontChooseFile(FONT_MENU_BITMAP_HANZI);
  ASSERT_EQ(FontSettingHZ(), 'b');
  Canvas canvas(40, 40, 38);
  EXPECT_EQ(FontDrawChar(canvas.disco(), 0x20001, 32), 32);
  // Scaled to 28 x 28, centred: rows 5..18 inked, 19..32 not.
  EXPECT_TRUE(canvas.Ink(2, 5));
  EXPECT_TRUE(canvas.Ink(29, 18));
  EXPECT_FALSE(canvas.Ink(15, 19));
  EXPECT_FALSE(canvas.Ink(1, 5));
  EXPECT_FALSE(canvas.Ink(15, 4));
}

}  // namespace

namespace {

// The text tesseract reads in a PNG file (English), blanks left out; "" when
// it cannot run.
std::string ReadByOcr(const std::string &png) {
  std::string text;
  std::string command = "OMP_THREAD_LIMIT=1 tesseract '" + png + "' stdout -l eng --psm 7 2>/dev/null";
  if (FILE *p = popen(command.c_str(), "r")) {
    char buffer[256];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, got);
    pclose(p);
  }
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f') out += c;
  return out;
}

// A library whose Latin face is missing still shows Latin letters: a face
// of the system has them.  With
// and without the library's hanzi face (which has Latin letters too).
TEST_F(FontTest, LatinTextWithoutTheLibrarysLatinFaceReadsBack) {
  const std::string text = "Quick brown fox";
  for (bool hanziFace : {true, false}) {
    {
      const char *hz = "s";
      SCOPED_TRACE(std::string(hanziFace ? "with" : "without") + " the hanzi face");
      FontFileResetForTest();
      FontResetForTest();
      std::filesystem::remove(lib_.Fonts(kFontDefaultHanzi));
      if (hanziFace) std::filesystem::create_symlink(kInstalledUming, lib_.Fonts(kFontDefaultHanzi));
      FontLoadStroked();
      FontSetSettingHZ(hz);
      Canvas canvas(420, 60, 38);
      Disco *d = canvas.disco();
      DiscoMoveTo(d, 10, 10);
      for (char c : text) FontDrawChar(d, (uint32_t)c, FontDrawCharPlain(d, (uint32_t)c));
      std::string png = lib_.lib_.string() + "/latin.png";
      ASSERT_TRUE(canvas.WritePng(png));
      EXPECT_EQ(ReadByOcr(png), "Quickbrownfox");
    }
  }
}

// ---- hanzi kept as drawn ------------------------------------------------------------------------

// The pixels of a row of hanzi drawn from their descriptions at (x, 4) in
// cells of their own width, in `fore` on white.
std::string DrawnRow(const std::vector<uint32_t> &chars, int rowhi, double x, uint32_t fore) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 160, 64);
  cairo_t *cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  KVColorPair colors{fore, 0xFFFFFF};
  Disco *d = DiscoNew(&colors, rowhi);
  DiscoBeginDraw(d, cr, nullptr);
  DiscoMoveTo(d, x, 4);
  for (uint32_t c : chars) FontDrawChar(d, c, FontDrawCharPlain(d, c));
  DiscoEndDraw(d);
  DiscoFree(d);
  cairo_surface_flush(surface);
  std::string pixels(reinterpret_cast<const char *>(cairo_image_surface_get_data(surface)),
                     static_cast<size_t>(cairo_image_surface_get_stride(surface)) * 64);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return pixels;
}

// Hanzi drawn from their strokes are kept as drawn and painted again from
// what was kept: each change that moves their pixels (the row height, the
// place within a pixel, the hanzi setting, smoothing, a description
// replaced) or their colour gives a row pixel for pixel as a drawing made
// afresh with nothing kept, and a row drawn again as it was draws no
// character anew.
TEST_F(FontTest, HanziKeptAsDrawnFollowEveryChange) {
  lib_.InstallFaces();
  FontLoadStroked();
  FontSetSettingHZ("s");
  BinCdlSetStore(NewBinCdl());
  const std::vector<uint32_t> row = {0x4E2D, 0x56FD, 0x4E2D, 0x597D};  // 中国中好
  auto store = [](uint32_t c, int lean) {
    Miaomiao *m = NewDesc(c);
    AddStroke(m, STYPE_H, {20, 30, 100, 30 + lean});
    AddStroke(m, STYPE_S, {60, 10, 60, 118});
    AddStroke(m, STYPE_P, {50, 60, 20, 110});
    AddStroke(m, STYPE_D, {70, 60, 108, 100 - lean});
    Store(m);
  };
  store(0x4E2D, 0);
  store(0x56FD, 8);
  store(0x597D, 16);
  struct State {
    const char *what;
    int rowhi;
    double x;
    const char *hz;
    bool smooth;
    uint32_t fore;
    bool redescribe;  // 中 given other strokes first
  };
  const State states[] = {
      {"as first drawn", 24, 2, "s", true, 0x000000, false},
      {"another colour", 24, 2, "s", true, 0xC02010, false},
      {"a larger row", 30, 2, "s", true, 0xC02010, false},
      {"half a pixel on", 30, 2.5, "s", true, 0xC02010, false},
      {"Plain Hanzi", 30, 2.5, "p", true, 0xC02010, false},
      {"not smoothed", 30, 2.5, "p", false, 0xC02010, false},
      {"a description replaced", 30, 2.5, "p", false, 0xC02010, true},
  };
  ASSERT_EQ(DiscoKeepDrawings(OPT_QUERY), 1);
  for (const State &state : states) {
    SCOPED_TRACE(state.what);
    FontSetSettingHZ(state.hz);
    OptSmoothText(state.smooth ? OPT_SET : OPT_CLEAR);
    if (state.redescribe) store(0x4E2D, -12);
    long before = DiscoKeptDrawn();
    std::string kept = DrawnRow(row, state.rowhi, state.x, state.fore);
    EXPECT_LE(DiscoKeptDrawn() - before, 3) << "中 drawn once for both its places";
    before = DiscoKeptDrawn();
    EXPECT_EQ(DrawnRow(row, state.rowhi, state.x, state.fore), kept);
    EXPECT_EQ(DiscoKeptDrawn(), before) << "the row again, all of it kept";
    DiscoKeepDrawings(OPT_CLEAR);
    std::string fresh = DrawnRow(row, state.rowhi, state.x, state.fore);
    DiscoKeepDrawings(OPT_SET);
    EXPECT_EQ(kept, fresh);
    EXPECT_NE(fresh, DrawnRow({}, state.rowhi, state.x, state.fore)) << "the row has ink";
  }
  OptSmoothText(OPT_SET);
}

}  // namespace


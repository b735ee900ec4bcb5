// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_hbf.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "windows/tests/font_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// HBF fonts written in the test: a header and its bitmap files in the
// dictionary folder.
class HbfTest : public ::testing::Test {
 protected:
  // The running test's name goes into the library, so no two tests of this class ask for the same
  // one.
  void SetUp() override { lib_.Make(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
  void TearDown() override { lib_.Drop(); }

  void Header(const std::string &text) { Write(kHbfHeaderName, Bytes(text.begin(), text.end())); }
  // Opening the stream truncates, so a second Write of a name replaces the file. The stream closes
  // on return, which puts the bytes on disk before the next look-up.
  void Write(const std::string &name, const Bytes &bytes) {
    std::ofstream out(lib_.Dict(name), std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // count glyphs of g bytes, glyph i filled with byte i + 1.
  static Bytes Glyphs(int count, size_t g) {
    Bytes b;
    // Numbering the fills from 1 lets a single byte tell which glyph was read.
    for (int i = 0; i < count; i++) b.insert(b.end(), g, static_cast<uint8_t>(i + 1));
    return b;
  }
  // The count n is given apart from the range lines so that a test can make them disagree. Each
  // range line must bring its own newline, since HBF_END_FONT follows directly.
  static std::string Box(int w, int h, const std::string &ranges, int n) {
    return "HBF_START_FONT 1.1\nHBF_BITMAP_BOUNDING_BOX " + std::to_string(w) + " " + std::to_string(h) +
           " 0 0\nHBF_START_CODE_RANGES " + std::to_string(n) + "\n" + ranges + "HBF_END_FONT\n";
  }
  KVStatus Read(uint32_t c) {
    // The sizes go back to zero so that those of an earlier glyph can't pass for this one's. The
    // pixels in buffer_ are not cleared, so look at them only after KV_OK.
    bitmap_ = KVBitmap{buffer_, 0, 0, 0};
    return HbfGlyphBitmap(c, &bitmap_);
  }
  FontLibrary lib_;
  uint8_t buffer_[HBF_GLYPH_MAX] = {};
  KVBitmap bitmap_{};
};

TEST_F(HbfTest, GlyphsOfRangesAtTheirOffsetsInOneFileOrAnother) {
  // Two ranges share "glyphs.bin" (named in two cases), one is in another
  // file after a 10-byte lead; a code between ranges is in none.
  Header(Box(16, 16,
             "HBF_CODE_RANGE 0x100-0x102 glyphs.bin 0\n"
             "HBF_CODE_RANGE 0x200-0x201 GLYPHS.BIN 96\n"
             "HBF_CODE_RANGE 0x300-0x300 other.bin 10\n",
             3));
  // A 16 by 16 glyph takes 2 bytes a row, 32 in all. The second range starts at 96 = 3 * 32, so
  // 0x200 is the fourth glyph and 0x201, at 128, the fifth, filled with 5.
  Write("glyphs.bin", Glyphs(5, 32));
  Bytes other(10, 0);
  Bytes g = Glyphs(1, 32);
  other.insert(other.end(), g.begin(), g.end());
  Write("other.bin", other);
  struct Case {
    uint32_t code;
    KVStatus status;
    uint8_t fill;
  } cases[] = {
      {0x100, KV_OK, 1}, {0x102, KV_OK, 3}, {0x200, KV_OK, 4}, {0x201, KV_OK, 5}, {0x300, KV_OK, 1},
      {0xFF, KV_ERR_BMP_NOT_FOUND, 0}, {0x103, KV_ERR_BMP_NOT_FOUND, 0}, {0x1FF, KV_ERR_BMP_NOT_FOUND, 0},
      {0x301, KV_ERR_BMP_NOT_FOUND, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Read(c.code), c.status) << std::hex << c.code;
    // The check for a glyph must give the same status as reading it, for found and missing codes
    // alike.
    EXPECT_EQ(HbfHasGlyph(c.code), c.status) << std::hex << c.code;
    if (c.status != KV_OK) continue;
    EXPECT_EQ(buffer_[0], c.fill) << std::hex << c.code;
    // The first and last bytes together show that the read began and ended within one glyph: an
    // offset wrong by a few bytes would mix two fills.
    EXPECT_EQ(buffer_[31], c.fill) << std::hex << c.code;
    EXPECT_EQ(bitmap_.width, 16);
    EXPECT_EQ(bitmap_.height, 16);
    EXPECT_EQ(bitmap_.rowBytes, 2);
  }
  // A code outside the ranges is an ordinary answer, not a fault of the font, so it must not raise
  // a report.
  EXPECT_TRUE(HeadlessShowPendingReports().empty());
}

TEST_F(HbfTest, GlyphSizeLimitIs2048BytesAndARefusedFontIsReportedOnce) {
  // 128 pixels are 16 bytes a row, and 16 * 128 = 2048, exactly the limit.
  Header(Box(128, 128, "HBF_CODE_RANGE 0x4E00-0x4E01 big.bin 0\n", 1));
  Write("big.bin", Glyphs(2, 2048));
  EXPECT_EQ(Read(0x4E01), KV_OK);
  EXPECT_EQ(bitmap_.rowBytes, 16);
  EXPECT_EQ(buffer_[2047], 2);

  // The font already read has to be forgotten before the new header can count.
  HbfResetForTest();
  // One pixel more in width needs a 17th byte in each row: 17 * 128 = 2176, over the limit.
  Header(Box(129, 128, "HBF_CODE_RANGE 0x4E00-0x4E01 big.bin 0\n", 1));
  EXPECT_EQ(Read(0x4E00), KV_ERR_BMP_HBF);
  EXPECT_EQ(HbfHasGlyph(0x4E01), KV_ERR_BMP_HBF);
  // Two look-ups failed above, yet only the first may report.
  std::vector<std::string> shown = HeadlessShowPendingReports();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("2048"), std::string::npos) << shown[0];
  EXPECT_NE(shown[0].find(kHbfHeaderName), std::string::npos) << shown[0];
}

TEST_F(HbfTest, MalformedHeadersFailEveryLookUp) {
  struct Case {
    const char *name;
    std::string header;
    KVStatus status;
  } cases[] = {
      {"no bounding box", "HBF_START_CODE_RANGES 1\n", KV_ERR_EOF},
      {"fewer ranges than counted", Box(16, 16, "HBF_CODE_RANGE 0x100-0x101 a.bin 0\n", 2), KV_ERR_EOF},
      {"range without offset", Box(16, 16, "HBF_CODE_RANGE 0x100-0x101 a.bin\n", 1), KV_ERR_BMP_HBF},
      {"a file in the folder above", Box(16, 16, "HBF_CODE_RANGE 0x100-0x101 ../x 0\n", 1), KV_ERR_BMP_HBF},
      {"a file by absolute path", Box(16, 16, "HBF_CODE_RANGE 0x100-0x101 /etc/passwd 0\n", 1),
       KV_ERR_BMP_HBF},
  };
  for (const Case &c : cases) {
    HbfResetForTest();
    Header(c.header);
    EXPECT_EQ(HbfHasGlyph(0x100), c.status) << c.name;
    EXPECT_EQ(Read(0x100), c.status) << c.name;
    // Both look-ups of a case share one report. Fetching it here also leaves none pending for the
    // next case.
    EXPECT_EQ(HeadlessShowPendingReports().size(), 1u) << c.name;
  }
  // No font at all is normal: nothing reported.
  HbfResetForTest();
  // The last malformed header is still in the folder and would be read again if it stayed.
  std::filesystem::remove(lib_.Dict(kHbfHeaderName));
  EXPECT_EQ(HbfHasGlyph(0x100), KV_ERR_FNF);
  EXPECT_TRUE(HeadlessShowPendingReports().empty());
}

TEST_F(HbfTest, BlankGlyphsAreMissingAndNotDrawn) {
  Header(Box(16, 16, "HBF_CODE_RANGE 0x3400-0x3401 g.bin 0\n", 1));
  // The first glyph has all its pixels set, and that is what counts as blank here; a single set
  // pixel, as in the second, is a real glyph.
  Bytes bytes(32, 0xFF);
  Bytes shape(32, 0);
  shape[0] = 0x80;  // the top left pixel
  bytes.insert(bytes.end(), shape.begin(), shape.end());
  Write("g.bin", bytes);
  EXPECT_EQ(Read(0x3400), KV_ERR_BMP_BLANK);
  EXPECT_EQ(Read(0x3401), KV_OK);

  Canvas canvas(80, 40, 38);
  // Drawing must refuse the blank glyph before it touches the canvas, so the ink count stays zero.
  EXPECT_EQ(FontExtBitmap(canvas.disco(), 0x3400, 34), KV_NOT_OK);
  EXPECT_EQ(canvas.InkCount(), 0);
  EXPECT_EQ(FontExtBitmap(canvas.disco(), 0x3401, 34), KV_OK);
  EXPECT_GT(canvas.InkCount(), 0);
}

TEST_F(HbfTest, TheMainBlockIsHeldInMemoryAndWritesReachTheFile) {
  constexpr uint32_t FIRST = 0x4E00, LAST = 0x9FA5;
  Header(Box(8, 2, "HBF_CODE_RANGE 0x4E00-0x9FA5 main.bin 0\nHBF_CODE_RANGE 0xA000-0xA001 tail.bin 0\n", 2));
  // An 8 by 2 glyph is 2 bytes, and the range holds 0x9FA5 - 0x4E00 + 1 = 20902 codes, so the file
  // is 41804 bytes long.
  Bytes main(static_cast<size_t>(LAST - FIRST + 1) * 2, 0x11);
  Write("main.bin", main);
  Write("tail.bin", Bytes(4, 0x22));
  // This first look-up has to come before the file is removed, as it is what brings the block into
  // memory.
  ASSERT_EQ(HbfHasGlyph(FIRST), KV_OK);
  std::filesystem::remove(lib_.Dict("main.bin"));
  EXPECT_EQ(Read(LAST), KV_OK);
  EXPECT_EQ(buffer_[0], 0x11);

  uint8_t glyph[2] = {0x5A, 0xA5};
  KVBitmap in{glyph, 1, 8, 2};
  // This call goes the other way from Read: it stores the caller's bitmap as the glyph. The bitmap
  // has the font's own shape, 1 byte a row, 8 wide and 2 high.
  EXPECT_EQ(HbfGlyphBitmapAlt(0xA001, &in), KV_OK);
  EXPECT_EQ(Read(0xA001), KV_OK);
  EXPECT_EQ(buffer_[0], 0x5A);
  std::ifstream file(lib_.Dict("tail.bin"), std::ios::binary);
  Bytes onDisk((std::istreambuf_iterator<char>(file)), {});
  // 0xA001 is the second glyph of its range, so it fills bytes 2 and 3; the bytes of 0xA000 before
  // it must stay as they were.
  EXPECT_EQ(onDisk, (Bytes{0x22, 0x22, 0x5A, 0xA5}));
}

TEST_F(HbfTest, Utf16HeadersAreReadToo) {
  std::string text = Box(16, 16, "HBF_CODE_RANGE 0x100-0x100 u.bin 0\n", 1);
  // FF FE is the byte order mark of little-endian UTF-16. The header is plain ASCII, so each
  // character becomes its own byte followed by a zero.
  Bytes le{0xFF, 0xFE};
  for (char c : text) {
    le.push_back(static_cast<uint8_t>(c));
    le.push_back(0);
  }
  Write(kHbfHeaderName, le);
  Write("u.bin", Glyphs(1, 32));
  EXPECT_EQ(Read(0x100), KV_OK);
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ch_color.h"

#include <gtest/gtest.h>

#include <string>

#include "core/ch_opt.h"

// The colours are shared by the whole process, so they go back to the defaults before and after
// each test that changes them.
class ColorTest : public ::testing::Test {
 protected:
  void SetUp() override { ColorResetDefaults(); }
  void TearDown() override { ColorResetDefaults(); }
};

// Names are matched in any case, and six hex digits may follow a '#' or stand alone. Only the
// spelling "gray" is known.
TEST(ColorParseName, NamesAndHexForms) {
  struct Case {
    const char *text;
    bool ok;
    uint32_t rgb;
  } cases[] = {
      {"OLIVE", true, 0x808000},  {"olive", true, 0x808000}, {"808000", true, 0x808000},
      {"#808000", true, 0x808000}, {"Orange", true, 0xFFA500}, {"#AbCdEf", true, 0xABCDEF},
      {"gray", true, 0x808080},   {"grey", false, 0},        {"#12345", false, 0},
      {"12 34 56", false, 0},     {"", false, 0},            {"#", false, 0},
  };
  for (const Case &c : cases) {
    uint32_t rgb = 0x111111;
    EXPECT_EQ(ColorParseName(c.text, &rgb), c.ok ? KV_OK : KV_NOT_OK) << c.text;
    EXPECT_EQ(rgb, c.ok ? c.rgb : 0x111111u) << c.text;  // unchanged on failure
  }
}

TEST(ColorParsePair, SetsBothOrBackground) {
  KVColorPair pair = {1, 2};
  EXPECT_EQ(ColorParsePair(&pair, "red", "navy"), KV_OK);
  EXPECT_EQ(pair.fg, 0xFF0000u);
  EXPECT_EQ(pair.bg, 0x000080u);
  // With a single name only the background changes; the red set above stays.
  EXPECT_EQ(ColorParseIntoRecord(&pair, "white"), KV_OK);
  EXPECT_EQ(pair.fg, 0xFF0000u);
  EXPECT_EQ(pair.bg, 0xFFFFFFu);
  uint32_t rgb = 0;
  EXPECT_EQ(ColorParseInto(&rgb, "teal"), KV_OK);
  EXPECT_EQ(rgb, 0x008080u);
}

TEST_F(ColorTest, PreferencesFormRoundTrips) {
  // Red, green and blue are hex numbers of 16 bits, and the answer is how many were read. 1200
  // gives the byte 0x12.
  ASSERT_EQ(ColorSetNormal("1200 3400 5600"), 3);
  EXPECT_EQ(ColorGetNormal()->fg, 0x123456u);
  EXPECT_STREQ(ColorFormatNormal(), "1200 3400 5600");
  EXPECT_STREQ(ColorFormat16(0xFF0000), "FF00 0 0");
  // Only the high byte of each number counts.
  EXPECT_EQ(ColorSetTitle("FFFF 80FF 00"), 3);
  // FFFF gives FF, 80FF gives 80 and 00 gives 0.
  EXPECT_EQ(ColorGetTitle()->fg, 0xFF8000u);
  // A partial text leaves the colour alone.
  EXPECT_EQ(ColorSetToolbar("1200 3400"), 2);
  // This is the toolbar's default, which SetUp put back.
  EXPECT_EQ(*ColorGetToolbar(), 0x004080u);
  EXPECT_EQ(ColorSetToolbar(""), 0);
  // Every formatter answers one shared buffer.
  const char *a = ColorFormatNormal();
  // This call overwrites the text `a` points to, so a caller that needs both texts must copy the
  // first.
  const char *b = ColorFormatToolbar();
  EXPECT_EQ(a, b);
}

TEST_F(ColorTest, DefaultsAndThreeDLook) {
  EXPECT_EQ(OptThreeD(OPT_QUERY), 1);
  // While the 3-D look is on, the normal background and the text's background answer grey; once it
  // is cleared, the text pair is the normal pair itself, compared by address.
  EXPECT_EQ(*ColorGetNormalBG(), 0xC0C0C0u);
  EXPECT_EQ(ColorGetText()->bg, 0xC0C0C0u);
  OptThreeD(OPT_CLEAR);
  EXPECT_EQ(*ColorGetNormalBG(), 0xFFFFFFu);
  EXPECT_EQ(ColorGetText(), ColorGetNormal());
  EXPECT_EQ(ColorGetHighlight()->bg, 0x008000u);
  EXPECT_EQ(ColorGetTitle()->bg, 0x0000FFu);
  EXPECT_EQ(*ColorGet3DPale(), 0xDFDFDFu);
  EXPECT_EQ(*ColorGet3DShadow(), 0x808080u);
  // The stroke's foreground and background are neighbouring words, so the one pointer reaches
  // both.
  EXPECT_EQ(ColorGetStroke()[1], *ColorGetStrokeBG());
  // Getters answer the stored word: a later change is seen through them.
  uint32_t *stroke = ColorGetStroke();
  ColorSetStroke("FF00 0 0");
  EXPECT_EQ(*stroke, 0xFF0000u);
}

TEST(ColorFormatHex, LowerCase) {
  char buf[8];
  ColorFormatHex(buf, sizeof buf, 0xABCDEF);
  EXPECT_STREQ(buf, "#abcdef");
  // Four bytes hold three characters and the terminator; the rest is cut.
  char small[4];
  ColorFormatHex(small, sizeof small, 0xABCDEF);
  EXPECT_STREQ(small, "#ab");
}

TEST(ColorBlend, PercentAndMix) {
  const uint32_t under = 0x0000FF, over = 0xFF0000;
  uint32_t out = 0;
  ColorBlendPercent(&under, &over, 0, &out);
  EXPECT_EQ(out, under);
  ColorBlendPercent(&under, &over, 100, &out);
  EXPECT_EQ(out, over);
  // The percentage is the weight of the second colour: red and blue each come to 255 / 2, while
  // green stays 0.
  ColorBlendPercent(&under, &over, 50, &out);
  EXPECT_EQ(out, 0x7F007Fu);  // 127.5 truncated
  // Here the weight belongs to the first colour, so 1.0 answers it unchanged. 0x64 is 100, and
  // half of it is 50, or 0x32.
  EXPECT_EQ(ColorMix(0xFFFFFF, 0x000000, 1.0), 0xFFFFFFu);
  EXPECT_EQ(ColorMix(0xFFFFFF, 0x000000, 0.0), 0x000000u);
  EXPECT_EQ(ColorMix(0x646464, 0x000000, 0.5), 0x323232u);
  EXPECT_EQ((*ColorRandom() & 0xFF000000u), 0u);
}

TEST(ColorGradient256, BlackToWhite) {
  uint32_t table[256];
  // The last argument is the colour of entry 0 and the one before it that of entry 255.
  ColorGradient256(table, 0xFFFFFF, 0x000000);
  EXPECT_EQ(table[0], 0u);
  EXPECT_EQ(table[255], 0xFEFEFE00u);  // 255 counts as 254.0...; low byte 0
  // Neighbouring entries may be equal, but the top byte never falls.
  for (int i = 1; i < 256; ++i) EXPECT_GE(table[i] >> 24, table[i - 1] >> 24);
  ColorGradient256(table, 0xFF0000, 0x0000FF);
  EXPECT_EQ(table[0], 0xFE000000u);    // blue in bits 24-31
  EXPECT_EQ(table[255], 0x0000FE00u);  // red in bits 8-15
}

TEST_F(ColorTest, HtmlColorTagsFollowOption) {
  const char *open = nullptr, *close = nullptr;
  HtmlColorTags(&open, &close, 'r');
  EXPECT_STREQ(open, "<font color='red'>");
  EXPECT_STREQ(close, "</font>");
  HtmlColorTags(&open, &close, 'i');
  EXPECT_STREQ(open, "<font color='olive'>");
  // A letter without a colour of its own gets black.
  HtmlColorTags(&open, &close, 'z');
  EXPECT_STREQ(open, "<font color='black'>");
  OptColorTags(OPT_CLEAR);
  HtmlColorTags(&open, &close, 'r');
  EXPECT_STREQ(open, "");
  EXPECT_STREQ(close, "");
}

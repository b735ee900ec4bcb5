// SPDX-License-Identifier: GPL-3.0-or-later
// Text in the system font (Pango): its size and place from the row height,
// and the answers for empty text and for characters no font has.
#include <gtest/gtest.h>

#include <cairo.h>

#include "core/ch_color.h"
#include "core/os.h"
#include "windows/ch_disco.h"

namespace {

struct Ink {
  int top = -1, bottom = -1;
};

Ink InkRows(cairo_surface_t *s) {
  cairo_surface_flush(s);
  Ink ink;
  const unsigned char *data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < cairo_image_surface_get_height(s); y++)
    for (int x = 0; x < cairo_image_surface_get_width(s); x++) {
      uint32_t p = *reinterpret_cast<const uint32_t *>(data + y * stride + x * 4);
      if ((p & 0xFF) < 128) {  // dark blue channel on white
        if (ink.top < 0) ink.top = y;
        ink.bottom = y;
      }
    }
  return ink;
}

TEST(SystemFont, RowHeight32DrawsA24PixelFontWithItsBaseline25PixelsBelowThePen) {
  KVColorPair colors = {0x000000, 0xFFFFFF};
  Disco *disco = DiscoNew(&colors, 32);
  ASSERT_NE(disco, nullptr);
  // A full-width character is as wide as the font is high.
  EXPECT_EQ(OsCharWidth(disco, 0x4E2D, 0), 24);
  EXPECT_EQ(OsDrawString(disco, "", 0), 0);
  // A private-use code point of the last plane: no font has it.
  EXPECT_EQ(OsCharWidth(disco, 0x10FFFD, 0), 0);

  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 100);
  cairo_t *cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  disco->cgContext = cr;
  disco->penX = 10;
  disco->penY = 20;
  // "x" sits on the baseline.
  EXPECT_EQ(OsDrawString(disco, "x", 30), 30);
  Ink ink = InkRows(s);
  EXPECT_EQ(ink.bottom, 20 + 25 - 1);
  // The x-height of a 24-pixel font: about half of it.
  EXPECT_GT(ink.bottom - ink.top, 8);
  EXPECT_LT(ink.bottom - ink.top, 16);
  disco->cgContext = nullptr;
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  DiscoFree(disco);
}

}  // namespace

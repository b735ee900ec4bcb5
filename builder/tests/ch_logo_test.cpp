// SPDX-License-Identifier: GPL-3.0-or-later
#include "builder/ch_logo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace {

// The test builds the logo in memory, decodes it with libjpeg and checks its size and
// three-component format. It then reads the picture row by row, counting red pixels in the left
// square, as wide as the logo is high, and dark ones to the right of it. Minimum counts stand in
// for an exact comparison, which lossy compression would upset.
TEST(Logo, IsAJpegOfItsSizeWithTheSealAndTheName) {
  std::string jpeg, error;
  ASSERT_EQ(DataLogoJpeg(&jpeg, &error), KV_OK) << error;
  jpeg_decompress_struct d;
  jpeg_error_mgr errors;
  d.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char *>(jpeg.data()), jpeg.size());
  ASSERT_EQ(jpeg_read_header(&d, TRUE), JPEG_HEADER_OK);
  jpeg_start_decompress(&d);
  EXPECT_EQ((int)d.output_width, LOGO_WIDTH);
  EXPECT_EQ((int)d.output_height, LOGO_HEIGHT);
  ASSERT_EQ(d.output_components, 3);
  // One decoded row, three bytes per pixel, which is why the component count is asserted first.
  std::vector<unsigned char> row(d.output_width * 3);
  int red = 0, dark = 0;
  while (d.output_scanline < d.output_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&d, rows, 1);
    for (size_t x = 0; x < d.output_width; x++) {
      int r = row[x * 3], g = row[x * 3 + 1], b = row[x * 3 + 2];
      red += x < (size_t)LOGO_HEIGHT && r > 150 && g < 80 && b < 80;
      dark += x > (size_t)LOGO_HEIGHT && r < 90 && g < 90 && b < 90;
    }
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  EXPECT_GT(red, 1000);  // the seal on the left
  EXPECT_GT(dark, 500);  // the name beside it
}

}  // namespace

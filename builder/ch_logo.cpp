// SPDX-License-Identifier: GPL-3.0-or-later
#include "builder/ch_logo.h"

#include <cairo.h>
#include <cairo-svg.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace {

// The red seal with a white brush-like "K", in a square of 100 units whose
// top left corner is the origin (the logo and the icons scale it).
void DrawSeal(cairo_t *cr) {
  cairo_set_source_rgb(cr, 0.75, 0.1, 0.1);
  cairo_rectangle(cr, 0, 0, 100, 100);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  // The width is in seal units, so it scales with the picture. Round caps add half of it, 6 units,
  // at each end: the stem drawn from 15 to 85 covers 9 to 91.
  cairo_set_line_width(cr, 12);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, 28, 15);
  cairo_line_to(cr, 28, 85);
  // A new subpath, so the single stroke call below paints stem and arms together. The second curve
  // starts where the first ends, at (30, 50), which lies inside the stem (x from 22 to 34).
  cairo_move_to(cr, 72, 15);
  cairo_curve_to(cr, 50, 40, 38, 48, 30, 50);
  cairo_curve_to(cr, 45, 60, 60, 75, 75, 85);
  cairo_stroke(cr);
}

// The seal beside the name, on white.
void Draw(cairo_t *cr) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  // With LOGO_HEIGHT 120 the seal is 100 pixels, leaving 10 above and below it.
  const double seal = LOGO_HEIGHT - 20;
  cairo_save(cr);
  cairo_translate(cr, 10, 10);
  cairo_scale(cr, seal / 100, seal / 100);
  DrawSeal(cr);
  // Back to surface pixels before the text is placed: its x of seal + 30 = 130 is 20 past the
  // seal's right edge at 110, and 80 is the baseline, not the top.
  cairo_restore(cr);
  cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
  cairo_select_font_face(cr, "serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 56);
  cairo_move_to(cr, seal + 30, 80);
  cairo_show_text(cr, "Kivaro");
}

// The icon: the seal on a transparent square with a small margin.
void DrawIcon(cairo_t *cr, int size) {
  // For size 256 the margin is 16, so the 100 units are scaled by 2.24 to 224 pixels. The
  // transform is not restored; each caller destroys the context right afterwards.
  const double margin = size * ICON_MARGIN;
  cairo_translate(cr, margin, margin);
  cairo_scale(cr, (size - 2 * margin) / 100, (size - 2 * margin) / 100);
  DrawSeal(cr);
}

}  // namespace

bool DataSurfaceJpeg(cairo_surface_t *surface, int quality, std::string *jpeg) {
  // Pending drawing must reach the pixel buffer before it is read directly.
  cairo_surface_flush(surface);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return false;
  const unsigned char *data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  jpeg_compress_struct c;
  jpeg_error_mgr errors;
  // The error handler has to be in place before jpeg_create_compress, which may already report
  // through it.
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char *out = nullptr;
  unsigned long outSize = 0;
  // With a null buffer and size 0 libjpeg allocates the output itself; it belongs to this function
  // and is freed below.
  jpeg_mem_dest(&c, &out, &outSize);
  c.image_width = width;
  c.image_height = height;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first, and they include a quality of
  // their own, so jpeg_set_quality must follow.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  // jpeg_write_scanlines advances next_scanline, which is why the loop has no counter. Rows are
  // found by the stride in bytes, as Cairo may pad them.
  while (c.next_scanline < c.image_height) {
    // Cairo's RGB24 is a native-endian 32-bit word per pixel: 0x00RRGGBB.
    const uint32_t *pixels = reinterpret_cast<const uint32_t *>(data + c.next_scanline * stride);
    for (int x = 0; x < width; x++) {
      // The pixel 0x00C01A2B becomes the bytes C0, 1A, 2B.
      row[x * 3] = (pixels[x] >> 16) & 0xFF;
      row[x * 3 + 1] = (pixels[x] >> 8) & 0xFF;
      row[x * 3 + 2] = pixels[x] & 0xFF;
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // Destroying the compressor does not free the memory output, so it is still valid to copy here.
  jpeg->assign(reinterpret_cast<const char *>(out), outSize);
  free(out);
  return true;
}

KVStatus DataLogoJpeg(std::string *jpeg, std::string *error) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, LOGO_WIDTH, LOGO_HEIGHT);
  cairo_t *cr = cairo_create(surface);
  Draw(cr);
  // This drops only the context; the surface keeps the picture until it is destroyed below.
  cairo_destroy(cr);
  bool made = DataSurfaceJpeg(surface, LOGO_JPEG_QUALITY, jpeg);
  cairo_surface_destroy(surface);
  if (!made) {
    *error = "cannot draw the logo";
    return KV_ERROR;
  }
  return KV_OK;
}

KVStatus DataIconPng(int size, const std::string &path, std::string *error) {
  // ARGB32 surfaces start fully transparent, and DrawIcon paints no background, so the margin
  // stays clear.
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t *cr = cairo_create(surface);
  DrawIcon(cr, size);
  cairo_destroy(cr);
  cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    *error = "cannot write the icon " + path + ": " + cairo_status_to_string(status);
    return KV_ERR_WRITE;
  }
  return KV_OK;
}

KVStatus DataIconSvg(const std::string &path, std::string *error) {
  cairo_surface_t *surface = cairo_svg_surface_create(path.c_str(), ICON_SVG_SIZE, ICON_SVG_SIZE);
  cairo_t *cr = cairo_create(surface);
  DrawIcon(cr, ICON_SVG_SIZE);
  cairo_destroy(cr);
  // Finishing writes out the rest of the SVG, so the status is read after it, to include write
  // errors, and before the surface is destroyed.
  cairo_surface_finish(surface);
  cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    *error = "cannot write the icon " + path + ": " + cairo_status_to_string(status);
    return KV_ERR_WRITE;
  }
  return KV_OK;
}

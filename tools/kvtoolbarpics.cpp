// SPDX-License-Identifier: GPL-3.0-or-later
// kvtoolbarpics: draws the toolbar decorations with Cairo and writes each as
// a JPEG picture into the given folder (the data library's Pictures/Toolbar).
//   kvtoolbarpics <folder>
//
// The toolbar tiles a decoration along its strip (turned a quarter for a
// strip at the side), so every picture repeats seamlessly across its width:
// each pattern's period divides TILE_WIDTH.  The strip is SHOW_TOOLBAR_THICKNESS
// points thick, which is the picture's height.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "builder/ch_logo.h"
#include "windows/ch_show.h"

namespace {

constexpr int TILE_WIDTH = 256;                       // pixels; every period divides it
constexpr int TILE_HEIGHT = SHOW_TOOLBAR_THICKNESS;   // the strip's thickness
constexpr int JPEG_QUALITY = 92;                      // 0..100, higher = larger and sharper

void Rgb(cairo_t *cr, uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

// A vertical gradient from `top` to `bottom` over the whole tile.
void Gradient(cairo_t *cr, uint32_t top, uint32_t bottom) {
  cairo_pattern_t *p = cairo_pattern_create_linear(0, 0, 0, TILE_HEIGHT);
  auto stop = [&](double at, uint32_t rgb) {
    cairo_pattern_add_color_stop_rgb(p, at, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                                     (rgb & 0xFF) / 255.0);
  };
  stop(0, top);
  stop(1, bottom);
  cairo_set_source(cr, p);
  cairo_paint(cr);
  cairo_pattern_destroy(p);
}

// A sine wave across the tile, `waves` whole periods wide.
void Wave(cairo_t *cr, double middle, double height, int waves, double phase) {
  for (int x = 0; x <= TILE_WIDTH; x++) {
    double y = middle + height * std::sin(2 * M_PI * waves * x / TILE_WIDTH + phase);
    if (x == 0)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
  }
  cairo_stroke(cr);
}

// Light blue sky with two soft waves: the default.
void Color01(cairo_t *cr) {
  Gradient(cr, 0xCFE3F7, 0x7FAEDC);
  cairo_set_line_width(cr, 1.5);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.55);
  Wave(cr, 11, 3, 2, 0);
  cairo_set_source_rgba(cr, 0.25, 0.45, 0.7, 0.35);
  Wave(cr, 22, 3, 4, M_PI / 3);
}

// Warm paper with fine diagonal hatching.
void Color02(cairo_t *cr) {
  Gradient(cr, 0xF6EBD2, 0xE4CFA2);
  cairo_set_source_rgba(cr, 0.55, 0.4, 0.2, 0.18);
  cairo_set_line_width(cr, 1);
  for (int x = -TILE_HEIGHT; x < TILE_WIDTH + TILE_HEIGHT; x += 8) {
    cairo_move_to(cr, x, 0);
    cairo_line_to(cr, x + TILE_HEIGHT, TILE_HEIGHT);
  }
  cairo_stroke(cr);
}

// Jade green with a row of rings.
void Color03(cairo_t *cr) {
  Gradient(cr, 0xCDEBD8, 0x7CC19A);
  cairo_set_line_width(cr, 1.5);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.5);
  for (int x = 16; x < TILE_WIDTH + 32; x += 32) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, TILE_HEIGHT / 2.0, 9, 0, 2 * M_PI);
  }
  cairo_stroke(cr);
}

// Night blue with a scatter of small stars (positions repeat across the tile).
void Dark01(cairo_t *cr) {
  Gradient(cr, 0x102040, 0x050A1A);
  static const double kStars[][3] = {{13, 6, 1.2},  {41, 21, 0.8}, {70, 12, 1.0}, {97, 26, 0.7},
                                     {122, 8, 1.3}, {151, 18, 0.9}, {179, 5, 0.7}, {203, 24, 1.1},
                                     {231, 14, 0.8}};
  for (const auto &s : kStars) {
    cairo_set_source_rgba(cr, 1, 1, 0.9, 0.85);
    cairo_arc(cr, s[0], s[1], s[2], 0, 2 * M_PI);
    cairo_fill(cr);
  }
}

// Charcoal with a thin gold lattice.
void Dark02(cairo_t *cr) {
  Gradient(cr, 0x3A3A3A, 0x1C1C1C);
  cairo_set_source_rgba(cr, 0.8, 0.62, 0.25, 0.45);
  cairo_set_line_width(cr, 1);
  for (int x = 0; x < TILE_WIDTH; x += 16) {
    cairo_move_to(cr, x + 0.5, 0);
    cairo_line_to(cr, x + 0.5 + 16, TILE_HEIGHT);
    cairo_move_to(cr, x + 0.5 + 16, 0);
    cairo_line_to(cr, x + 0.5, TILE_HEIGHT);
  }
  cairo_stroke(cr);
}

struct Decoration {
  const char *name;
  void (*draw)(cairo_t *);
};
const Decoration kDecorations[] = {
    {"color01.jpg", Color01}, {"color02.jpg", Color02}, {"color03.jpg", Color03},
    {"dark01.jpg", Dark01},   {"dark02.jpg", Dark02},
};

// Draws the decoration and compresses it; false when Cairo fails.
bool Render(const Decoration &d, std::vector<unsigned char> *jpeg) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, TILE_WIDTH, TILE_HEIGHT);
  cairo_t *cr = cairo_create(surface);
  Rgb(cr, 0xFFFFFF);
  cairo_paint(cr);
  d.draw(cr);
  cairo_destroy(cr);
  std::string bytes;
  bool made = DataSurfaceJpeg(surface, JPEG_QUALITY, &bytes);
  cairo_surface_destroy(surface);
  if (made) jpeg->assign(bytes.begin(), bytes.end());
  return made;
}

// Written beside and renamed, so a reader never sees half a picture.
bool WriteFile(const std::string &path, const std::vector<unsigned char> &bytes) {
  std::string temporary = path + ".part";
  FILE *f = fopen(temporary.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = fclose(f) == 0 && ok;
  if (ok && rename(temporary.c_str(), path.c_str()) == 0) return true;
  remove(temporary.c_str());
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: kvtoolbarpics <folder>\n");
    return 2;
  }
  std::string folder = argv[1];
  if (!folder.empty() && folder.back() != '/') folder += '/';
  for (const Decoration &d : kDecorations) {
    std::vector<unsigned char> jpeg;
    if (!Render(d, &jpeg)) {
      fprintf(stderr, "kvtoolbarpics: cannot draw %s\n", d.name);
      return 1;
    }
    if (!WriteFile(folder + d.name, jpeg)) {
      fprintf(stderr, "kvtoolbarpics: cannot write %s%s\n", folder.c_str(), d.name);
      return 1;
    }
  }
  return 0;
}

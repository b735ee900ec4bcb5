// SPDX-License-Identifier: GPL-3.0-or-later
// Point and pixel conversion and the cursor pictures, the same for every
// backend: the backend only says how many backing pixels a point has.
#include <cmath>

#include "shell/common/shell_common.h"
#include "windows/ch_disco.h"

namespace {

// The cursor pictures are drawn on a 16 x 16 grid and scaled to the square.
constexpr double CURSOR_GRID = 16;
constexpr double CURSOR_OUTLINE_WIDTH = 2.5;
constexpr double CURSOR_STROKE_WIDTH = 1.2;

bool IsWhole(double v) { return std::floor(v) == v; }

void HandPath(cairo_t *cr) {
  // A pointing hand: the index finger up, the fist below.
  cairo_move_to(cr, 6, 15);
  cairo_line_to(cr, 4, 10);
  cairo_line_to(cr, 5, 9);
  cairo_line_to(cr, 6, 10);
  cairo_line_to(cr, 6, 2);
  cairo_curve_to(cr, 6, 1, 8, 1, 8, 2);
  cairo_line_to(cr, 8, 7);
  cairo_line_to(cr, 13, 8);
  cairo_line_to(cr, 13, 12);
  cairo_line_to(cr, 11, 15);
  cairo_close_path(cr);
}

void IBeamPath(cairo_t *cr) {
  cairo_move_to(cr, 5, 1);
  cairo_line_to(cr, 11, 1);
  cairo_move_to(cr, 8, 1);
  cairo_line_to(cr, 8, 15);
  cairo_move_to(cr, 5, 15);
  cairo_line_to(cr, 11, 15);
  cairo_move_to(cr, 6, 8);
  cairo_line_to(cr, 10, 8);
}

void GrabberPath(cairo_t *cr) {
  // A closed hand seen from above: four knuckles over the palm.
  for (int i = 0; i < 4; i++) {
    double x = 3.5 + i * 2.5;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, 5, 1.25, M_PI, 2 * M_PI);
  }
  cairo_move_to(cr, 2.25, 5);
  cairo_line_to(cr, 2.25, 11);
  cairo_curve_to(cr, 3, 14, 5, 15, 8, 15);
  cairo_curve_to(cr, 11, 15, 13.75, 13, 13.75, 10);
  cairo_line_to(cr, 13.75, 5);
}

void BrushPath(cairo_t *cr) {
  // The handle runs to the top right; the tip sits at the bottom left pixel.
  cairo_move_to(cr, 15, 1);
  cairo_line_to(cr, 7, 9);
  cairo_move_to(cr, 7, 9);
  cairo_curve_to(cr, 4, 9, 3, 11, 2, 13);
  cairo_line_to(cr, 0.5, 15.5);
  cairo_curve_to(cr, 3, 14.5, 5, 13, 7, 9);
}

void MouthPath(cairo_t *cr) {
  // Open lips around a dark opening.
  cairo_move_to(cr, 1, 8);
  cairo_curve_to(cr, 4, 3, 12, 3, 15, 8);
  cairo_curve_to(cr, 12, 13, 4, 13, 1, 8);
  cairo_close_path(cr);
  cairo_move_to(cr, 4, 8);
  cairo_curve_to(cr, 6, 9.5, 10, 9.5, 12, 8);
}

}  // namespace

int ShellDrawCursorPicture(cairo_t *cr, int tool, int light, double x, double y, double size) {
  void (*path)(cairo_t *) = nullptr;
  bool filled = true;
  switch (tool) {
    case CURSOR_TOOL_HAND: path = HandPath; break;
    case CURSOR_TOOL_IBEAM: path = IBeamPath; filled = false; break;
    case CURSOR_TOOL_GRABBER: path = GrabberPath; filled = false; break;
    case CURSOR_TOOL_BRUSH: path = BrushPath; filled = false; break;
    case CURSOR_TOOL_MOUTH: path = MouthPath; break;
    default: return 0;
  }
  if (!cr) return 1;
  double ink = light ? 1 : 0;  // the picture's own colour
  double halo = 1 - ink;       // its outline, so it shows on any background
  cairo_save(cr);
  // The outline would reach half its width past the grid: keep to the square.
  cairo_rectangle(cr, x, y, size, size);
  cairo_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_translate(cr, x, y);
  cairo_scale(cr, size / CURSOR_GRID, size / CURSOR_GRID);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_new_path(cr);
  path(cr);
  cairo_set_source_rgb(cr, halo, halo, halo);
  cairo_set_line_width(cr, CURSOR_OUTLINE_WIDTH);
  if (filled) cairo_fill_preserve(cr);
  cairo_stroke_preserve(cr);
  cairo_set_source_rgb(cr, ink, ink, ink);
  cairo_set_line_width(cr, CURSOR_STROKE_WIDTH);
  cairo_stroke(cr);
  cairo_restore(cr);
  return 1;
}

KVStatus CursorDrawImage(Disco *disco, int tool, int dark, double x, double y, double size) {
  cairo_t *cr = disco ? disco->cgContext : nullptr;
  if (!ShellDrawCursorPicture(nullptr, tool, dark, x, y, size)) return KV_NOT_OK;
  if (!cr) {
    // Outside a draw callback there is nothing to draw into.
    static int stop = 0;
    ReportWarning("CursorDrawImage: no drawing context", &stop);
    return KV_OK;
  }
  // Cairo rasterises a clipped stroke along other paths than a whole one,
  // so a picture stroked straight into the window comes out a few levels
  // different at its edges in a partial redraw (a row or the caret cutting
  // through the toolbar) than in a whole one.  On the screen the picture is
  // stroked into a square of its own, whole, at the same fraction of a
  // pixel, and that square is painted pixel for pixel: every redraw gives
  // the same pixels.  On paper (or under a turned or scaled matrix) it is
  // drawn as lines.
  cairo_surface_t *target = cairo_get_target(cr);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (disco->printing || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE || m.xx != 1 || m.yy != 1 ||
      m.xy != 0 || m.yx != 0 || size <= 0) {
    ShellDrawCursorPicture(cr, tool, dark, x, y, size);
    return KV_OK;
  }
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(target, &sx, &sy);
  double px = (x + m.x0) * sx, py = (y + m.y0) * sy;
  double left = std::floor(px), top = std::floor(py);
  int width = static_cast<int>(std::ceil(px - left + size * sx)) + 1;
  int height = static_cast<int>(std::ceil(py - top + size * sy)) + 1;
  cairo_surface_t *square = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t *into = cairo_create(square);
  cairo_translate(into, px - left, py - top);
  cairo_scale(into, sx, sy);
  ShellDrawCursorPicture(into, tool, dark, 0, 0, size);
  cairo_destroy(into);
  cairo_surface_set_device_scale(square, sx, sy);
  cairo_save(cr);
  cairo_set_source_surface(cr, square, left / sx - m.x0, top / sy - m.y0);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(square);
  return KV_OK;
}

double AdjustFromPointsToPixels(Disco *disco, double points) {
  if (points < 0 || !IsWhole(points)) {
    static int stop = 0;
    ReportWarning("Surprise 1 in AdjustFromPointsToPixels", &stop);
  }
  if (!disco || disco->printing || !DiscoContentView(disco)) return points;
  double pixels = points * ShellBackingScale(disco->osWin);
  if (pixels < 0 || !IsWhole(pixels)) {
    static int stop = 0;
    ReportWarning("Surprise 2 in AdjustFromPointsToPixels", &stop);
  }
  return pixels;
}

double AdjustFromPixelsToPoints(Disco *disco, int32_t pixels) {
  if (!disco || disco->printing || !DiscoContentView(disco)) return pixels;
  double scale = ShellBackingScale(disco->osWin);
  if (scale <= 0) return pixels;
  double points = std::fabs(static_cast<double>(pixels)) / scale;
  return pixels < 0 && points > 0 ? -points : points;
}

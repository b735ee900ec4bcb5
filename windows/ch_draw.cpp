// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/ch_err.h"
#include "core/ch_opt.h"
#include "core/os.h"
#include "strokes/ch_outline.h"
#include "strokes/ch_zz.h"
#include "windows/ch_drawzi.h"

namespace {

int optSmoothText = 1;

constexpr double COLOR_WIDE_MAX = 65535.0;  // 16-bit channel range of the widened colour
constexpr uint32_t COLOR_WIDEN = 256;       // 8-bit channel c widens to c * 256
constexpr double OUTLINE_UNIT = 64.0;       // outlines and spines are in 1/64 pixel
// Coordinates handed to a target bitmap are clamped to this before they are
// made integers; the bitmap clamps them to itself.
constexpr double PIXEL_LIMIT = 1.0e9;

// Stroked character boxes: the drawing takes 25/32 of the box width.
constexpr int STROKED_NUM = 25;
constexpr int STROKED_DEN = 32;

uint32_t Red(uint32_t rgb) { return (rgb >> 16) & 0xFF; }
uint32_t Green(uint32_t rgb) { return (rgb >> 8) & 0xFF; }
uint32_t Blue(uint32_t rgb) { return rgb & 0xFF; }

// A missing colour word draws black rather than reading through NULL.
uint32_t ColorOf(const uint32_t *color) { return color ? *color : 0; }

void SetSource(cairo_t *cr, const uint32_t *color, double alpha = 1.0) {
  uint32_t c = ColorOf(color);
  cairo_set_source_rgba(cr, DiscoColorComponent(Red(c)), DiscoColorComponent(Green(c)),
                        DiscoColorComponent(Blue(c)), alpha);
}

// The context of the Disco, or NULL after the primitive's own warning.
cairo_t *ContextFor(Disco *disco, const char *warning, int *stop) {
  cairo_t *cr = DiscoContextRef(disco);
  if (!cr) ReportWarning(warning, stop);
  return cr;
}

#define CONTEXT_OR_RETURN(disco, warning)            \
  static int stopWarning_ = 0;                       \
  cairo_t *cr = ContextFor(disco, warning, &stopWarning_); \
  if (!cr) return

int32_t ToPixel(double v) {
  if (!(v == v)) return 0;  // NaN
  if (v > PIXEL_LIMIT) v = PIXEL_LIMIT;
  if (v < -PIXEL_LIMIT) v = -PIXEL_LIMIT;
  return static_cast<int32_t>(v);
}

// Smooth edges follow optSmoothText where the primitive says so.
cairo_antialias_t SmoothOrNot() {
  return optSmoothText ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE;
}

// ---- pixel bitmaps ------------------------------------------------------------------

// A premultiplied Cairo pixel of colour bytes r, g, b at coverage a.
uint32_t Premultiplied(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
  return (a << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
}

// An ARGB32 pixel block of w x h, stride 4w; NULL when it cannot be had
// (silently: the caller draws nothing).
uint32_t *PixelBlock(int32_t w, int32_t h) {
  if (cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w) != 4 * w) return nullptr;
  return static_cast<uint32_t *>(MemAlloc(static_cast<size_t>(w) * static_cast<size_t>(h) * 4));
}

bool BitmapHasPixels(const KVBitmap *b) {
  return b && b->data && b->width > 0 && b->height > 0 && b->rowBytes > 0;
}

// Draws the pixel block at the pen as DiscoBitmapRect places it.  False when
// Cairo could not take the block as an image.
bool PaintPixels(Disco *disco, cairo_t *cr, uint32_t *pixels, int32_t w, int32_t h,
                 cairo_format_t format) {
  cairo_surface_t *image = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char *>(pixels), format, w, h, 4 * w);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return false;
  }
  int device = 0;
  KVRect r = DiscoBitmapRect(disco, cr, w, h, &device);
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  if (device) {
    // r is in device units of the CTM; the surface's own device scale makes
    // each backing pixel r.width / w of them.
    cairo_identity_matrix(cr);
    cairo_translate(cr, r.x, r.y);
    cairo_scale(cr, r.width / w, r.height / h);
  } else {
    cairo_translate(cr, r.x, r.y);
  }
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_new_path(cr);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_surface_destroy(image);
  return true;
}

// One point of an outline in user space (y flipped inside the height).
void OutlinePoint(const StrokeOutline *o, uint64_t i, uint64_t count, int64_t height, double *x,
                  double *y) {
  // Index `count` is point 0 again: the contour closes on its start.
  const int64_t *p = o->points[i == count ? 0 : i];
  *x = static_cast<double>(p[0]) / OUTLINE_UNIT;
  *y = static_cast<double>(height - p[1]) / OUTLINE_UNIT;
}

// A spine coordinate in 1/64 pixel to a pixel centre.
double SpinePixel(double v) { return std::floor(v / OUTLINE_UNIT + 0.5) + 0.5; }

}  // namespace

int OptSmoothText(int op) { return OptFlagOp(&optSmoothText, op); }

// ---- colours and the context ---------------------------------------------------------

double DiscoColorComponent(uint32_t channel) {
  return static_cast<double>((channel & 0xFF) * COLOR_WIDEN) / COLOR_WIDE_MAX;
}

uint8_t DiscoColorByte(uint32_t channel) {
  return static_cast<uint8_t>((channel & 0xFF) * COLOR_WIDEN / 257);
}

cairo_t *DiscoContextRef(Disco *disco) {
  if (disco && disco->cgContext) return disco->cgContext;
  static int stopNoContext = 0, stopNoRef = 0;
  ReportWarning("DiscoContextRef cgContext", &stopNoContext);
  ReportWarning("DiscoContextRef: ref NULL", &stopNoRef);
  return nullptr;
}

// ---- rectangles, lines and frames ------------------------------------------------------

void DiscoFillXYWH(Disco *disco, const uint32_t *color, double x, double y, double w, double h) {
  CONTEXT_OR_RETURN(disco, "DiscoFillXYWH context == NULL");
  SetSource(cr, color);
  cairo_new_path(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

void DiscoFillRect(Disco *disco, const KVRect *rect, const uint32_t *color) {
  if (!rect) return;
  DiscoFillXYWH(disco, color, rect->x, rect->y, rect->width, rect->height);
}

void DiscoDrawDot(Disco *disco, const uint32_t *color, double x, double y) {
  DiscoFillXYWH(disco, color, x, y, 1, 1);
}

void DiscoFillXYWHColorAlpha(Disco *disco, const uint32_t *color, double x, double y, double w,
                             double h, double alpha) {
  CONTEXT_OR_RETURN(disco, "DiscoFillXYWHColorAlpha context == NULL");
  SetSource(cr, color, alpha);
  cairo_new_path(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

void DiscoDrawLine(Disco *disco, const uint32_t *color, double x1, double y1, double x2,
                   double y2) {
  if (disco && disco->targetBitmap) {
    KVBitmapDrawLine(disco->targetBitmap, ToPixel(x1), ToPixel(y1), ToPixel(x2), ToPixel(y2));
    return;
  }
  CONTEXT_OR_RETURN(disco, "DiscoDrawLine context == NULL");
  cairo_save(cr);
  SetSource(cr, color);
  cairo_set_line_width(cr, 1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // Aliased: a round cap would leave the end pixels of every frame side
  // half covered; without smoothing each pixel whose centre the line passes
  // is set, so frames land exactly on their pixels.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_new_path(cr);
  cairo_move_to(cr, x1 + 0.5, y1 + 0.5);
  cairo_line_to(cr, x2 + 0.5, y2 + 0.5);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void DiscoFrameXYWH(Disco *disco, const uint32_t *color, double x, double y, double w, double h) {
  double r = x + w - 1, b = y + h - 1;
  DiscoDrawLine(disco, color, x, y, r, y);
  DiscoDrawLine(disco, color, x, b, r, b);
  DiscoDrawLine(disco, color, x, y + 1, x, b - 1);
  DiscoDrawLine(disco, color, r, y + 1, r, b - 1);
}

void DiscoFrameRect(Disco *disco, const KVRect *rect, const uint32_t *color) {
  if (!rect) return;
  DiscoFrameXYWH(disco, color, rect->x, rect->y, rect->width, rect->height);
}

void DiscoFrameRounded(Disco *disco, const uint32_t *color, double x, double y, double w,
                       double h) {
  if (w < 6 || h < 6) {
    DiscoFrameXYWH(disco, color, x, y, w, h);
    return;
  }
  double r = x + w - 1, b = y + h - 1;
  // Sides, stopping 3 pixels short of each corner.
  DiscoDrawLine(disco, color, x + 3, y, r - 3, y);
  DiscoDrawLine(disco, color, x + 3, b, r - 3, b);
  DiscoDrawLine(disco, color, x, y + 3, x, b - 3);
  DiscoDrawLine(disco, color, r, y + 3, r, b - 3);
  // The steps that cut each corner.
  DiscoDrawLine(disco, color, x + 1, y + 1, x + 3, y + 1);
  DiscoDrawLine(disco, color, x + 1, b - 1, x + 3, b - 1);
  DiscoDrawLine(disco, color, r - 3, y + 1, r - 1, y + 1);
  DiscoDrawLine(disco, color, r - 3, b - 1, r - 1, b - 1);
  DiscoDrawLine(disco, color, x + 1, y + 2, x + 1, y + 3);
  DiscoDrawLine(disco, color, x + 1, b - 3, x + 1, b - 2);
  DiscoDrawLine(disco, color, r - 1, y + 2, r - 1, y + 3);
  DiscoDrawLine(disco, color, r - 1, b - 3, r - 1, b - 2);
}

void DiscoFrameRoundedRect(Disco *disco, const KVRect *rect, const uint32_t *color) {
  if (!rect) return;
  DiscoFrameRounded(disco, color, rect->x, rect->y, rect->width, rect->height);
}

void DiscoFrameDefault(Disco *disco, const uint32_t *color, double x, double y, double w,
                       double h) {
  for (int k = 2; k <= 4; k++) DiscoFrameRounded(disco, color, x - k, y - k, w + 2 * k, h + 2 * k);
}

void DiscoFrameDefaultRect(Disco *disco, const KVRect *rect, const uint32_t *color) {
  if (!rect) return;
  DiscoFrameDefault(disco, color, rect->x, rect->y, rect->width, rect->height);
}

void DiscoHighlightXYWH(Disco *disco, double x, double y, double w, double h) {
  CONTEXT_OR_RETURN(disco, "DiscoHighlightXYWH context == NULL");
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
  // Pure white, aliased: every pixel is wholly in or out, so a second
  // inversion gives back exactly the first picture.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_new_path(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
  cairo_restore(cr);
}

void DiscoHighlightRect(Disco *disco, const KVRect *rect) {
  if (!rect) return;
  DiscoHighlightXYWH(disco, rect->x, rect->y, rect->width, rect->height);
}

void DiscoHighlightBars(Disco *disco, const KVRect *rect) {
  if (!rect) return;
  double x = rect->x, y = rect->y, w = rect->width, h = rect->height;
  DiscoHighlightXYWH(disco, x + 4, y + 1, w - 8, 1);
  DiscoHighlightXYWH(disco, x + 2, y + 2, w - 4, 2);
  DiscoHighlightXYWH(disco, x + 1, y + 4, w - 2, h - 8);
  DiscoHighlightXYWH(disco, x + 2, y + h - 4, w - 4, 2);
  DiscoHighlightXYWH(disco, x + 4, y + h - 2, w - 8, 1);
}

// ---- curves and shapes ---------------------------------------------------------------------

namespace {

void PolygonPath(cairo_t *cr, const KVPoint *points, int count) {
  cairo_new_path(cr);
  cairo_move_to(cr, points[0].x, points[0].y);
  for (int i = 1; i < count; i++) cairo_line_to(cr, points[i].x, points[i].y);
  cairo_close_path(cr);
}

// Cairo rasterises a clipped fill or stroke along other paths than a whole
// one, so an antialiased edge drawn straight into the window comes out a
// level or a few different in a partial redraw (a row, the caret or a
// closed dialog's rectangle cutting through a scroll arrow or thumb, a
// stroked character or a thick line) than in a whole one.  On the screen such drawing goes whole
// into a coverage mask of its own, at the same fraction of a pixel, and the
// source is painted through that mask pixel for pixel: every redraw gives
// the same pixels.  On paper, or into a mask being made (whole already),
// it is drawn straight.
bool DrawsStraight(Disco *disco, cairo_t *cr) {
  cairo_surface_t *target = cairo_get_target(cr);
  return disco->printing || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
         cairo_image_surface_get_format(target) == CAIRO_FORMAT_A8;
}

// A coverage mask over a box of cr's user space (a pixel more each side),
// and a context that draws into it as cr would draw on its target.
struct Mask {
  cairo_surface_t *surface = nullptr;
  cairo_t *into = nullptr;
  double left = 0, top = 0;  // its pixel (0, 0) on the target, device pixels
  double sx = 1, sy = 1;     // the target's device scale
};

// False (nothing made) for a box too large for a mask.
bool MaskBegin(cairo_t *cr, double x0, double y0, double x1, double y1, Mask *mask) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  cairo_surface_get_device_scale(cairo_get_target(cr), &mask->sx, &mask->sy);
  double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
  for (const auto &[cx, cy] : {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x0, y1}, std::pair{x1, y1}}) {
    double x = cx, y = cy;
    cairo_matrix_transform_point(&m, &x, &y);
    left = std::min(left, x * mask->sx);
    right = std::max(right, x * mask->sx);
    top = std::min(top, y * mask->sy);
    bottom = std::max(bottom, y * mask->sy);
  }
  mask->left = std::floor(left) - 1;
  mask->top = std::floor(top) - 1;
  double width = std::ceil(right) - mask->left + 2, height = std::ceil(bottom) - mask->top + 2;
  if (!(width > 0 && width < 4096 && height > 0 && height < 4096)) return false;
  mask->surface = cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(width), static_cast<int>(height));
  mask->into = cairo_create(mask->surface);
  cairo_translate(mask->into, -mask->left, -mask->top);
  cairo_scale(mask->into, mask->sx, mask->sy);
  cairo_transform(mask->into, &m);
  return true;
}

// cr's source painted through the mask, which goes.
void MaskEnd(cairo_t *cr, Mask *mask) {
  cairo_destroy(mask->into);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_surface_set_device_scale(mask->surface, mask->sx, mask->sy);
  cairo_mask_surface(cr, mask->surface, mask->left / mask->sx, mask->top / mask->sy);
  cairo_restore(cr);
  cairo_surface_destroy(mask->surface);
}

// cr's path filled, or stroked with cr's line settings, in its source.
void PaintPathWhole(Disco *disco, cairo_t *cr, bool stroke) {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (stroke) cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
  else cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
  Mask mask;
  if (DrawsStraight(disco, cr) || !MaskBegin(cr, x0, y0, x1, y1, &mask)) {
    if (stroke) cairo_stroke(cr);
    else cairo_fill(cr);
    return;
  }
  cairo_t *into = mask.into;
  cairo_set_antialias(into, cairo_get_antialias(cr));
  cairo_set_fill_rule(into, cairo_get_fill_rule(cr));
  cairo_set_tolerance(into, cairo_get_tolerance(cr));
  cairo_set_line_width(into, cairo_get_line_width(cr));
  cairo_set_line_cap(into, cairo_get_line_cap(cr));
  cairo_set_line_join(into, cairo_get_line_join(cr));
  cairo_set_miter_limit(into, cairo_get_miter_limit(cr));
  cairo_path_t *path = cairo_copy_path(cr);
  cairo_append_path(into, path);
  cairo_path_destroy(path);
  if (stroke) cairo_stroke(into);
  else cairo_fill(into);
  cairo_new_path(cr);
  MaskEnd(cr, &mask);
}

}  // namespace

void DiscoDrawThickLine(Disco *disco, const uint32_t *color, double x1, double y1, double x2,
                        double y2, double width) {
  CONTEXT_OR_RETURN(disco, "DiscoDrawThickLine context == NULL");
  cairo_save(cr);
  SetSource(cr, color);
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  cairo_new_path(cr);
  cairo_move_to(cr, x1, y1);
  cairo_line_to(cr, x2, y2);
  PaintPathWhole(disco, cr, true);
  cairo_restore(cr);
}

void DiscoDrawThickBezierCurve(Disco *disco, const double x[4], const double y[4], double width) {
  if (!x || !y) return;
  CONTEXT_OR_RETURN(disco, "DiscoDrawThickBezierCurve context == NULL");
  cairo_save(cr);
  SetSource(cr, DiscoFore(disco));
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  cairo_new_path(cr);
  cairo_move_to(cr, x[0], y[0]);
  cairo_curve_to(cr, x[1], y[1], x[2], y[2], x[3], y[3]);
  PaintPathWhole(disco, cr, true);
  cairo_restore(cr);
}

void DiscoDrawCircle(Disco *disco, double x, double y, double r) {
  CONTEXT_OR_RETURN(disco, "DiscoDrawCircle context == NULL");
  cairo_save(cr);
  SetSource(cr, DiscoFore(disco));
  cairo_set_line_width(cr, 1);
  cairo_new_path(cr);
  cairo_arc(cr, x, y, r, 0, 2 * M_PI);
  PaintPathWhole(disco, cr, true);
  cairo_restore(cr);
}

void DiscoFillCircle(Disco *disco, double x, double y, double r) {
  CONTEXT_OR_RETURN(disco, "DiscoFillCircle context == NULL");
  SetSource(cr, DiscoFore(disco));
  cairo_new_path(cr);
  cairo_arc(cr, x, y, r, 0, 2 * M_PI);
  PaintPathWhole(disco, cr, false);
}

void DiscoFillOval(Disco *disco, const uint32_t *color, double x, double y, double w, double h) {
  if (w >= h) return;  // only vertical bars
  CONTEXT_OR_RETURN(disco, "DiscoFillOval context == NULL");
  SetSource(cr, color);
  double radius = w / 2;
  cairo_new_path(cr);
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + radius, y + radius, radius, 0, 2 * M_PI);
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + radius, y + h - w + radius, radius, 0, 2 * M_PI);
  cairo_rectangle(cr, x, y + w / 2, w, h - w);
  PaintPathWhole(disco, cr, false);
}

void DiscoFillPolygon(Disco *disco, const KVPoint *points, int count) {
  if (!points || count < 1) return;
  CONTEXT_OR_RETURN(disco, "DiscoFillPolygon context == NULL");
  cairo_save(cr);
  SetSource(cr, DiscoFore(disco));
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  PolygonPath(cr, points, count);
  PaintPathWhole(disco, cr, false);
  cairo_restore(cr);
}

void DiscoFillTriangleRight(Disco *disco, double x, double y, double c) {
  const KVPoint p[3] = {{x, y - c}, {x, y + c}, {x + c, y}};
  DiscoFillPolygon(disco, p, 3);
}

void DiscoFillTriangleLeft(Disco *disco, double x, double y, double c) {
  const KVPoint p[3] = {{x + c, y - c}, {x + c, y + c}, {x, y}};
  DiscoFillPolygon(disco, p, 3);
}

void DiscoFillTriangleUp(Disco *disco, double x, double y, double c) {
  const KVPoint p[3] = {{x, y}, {x - c, y + c}, {x + c, y + c}};
  DiscoFillPolygon(disco, p, 3);
}

void DiscoFillTriangleDown(Disco *disco, double x, double y, double c) {
  const KVPoint p[3] = {{x - c, y}, {x + c, y}, {x, y + c}};
  DiscoFillPolygon(disco, p, 3);
}

void DiscoClipBegin(Disco *disco, const KVRect *rect) {
  cairo_t *cr = DiscoContextRef(disco);
  if (!cr) return;
  cairo_save(cr);
  cairo_new_path(cr);
  if (rect) cairo_rectangle(cr, rect->x, rect->y, rect->width, rect->height);
  cairo_clip(cr);
}

void DiscoClipEnd(Disco *disco) {
  cairo_t *cr = DiscoContextRef(disco);
  if (!cr) return;
  cairo_restore(cr);
}

// ---- runs of text rows -----------------------------------------------------------------------

void DiscoClearRun(Disco *disco, double width) {
  if (!disco || disco->printing) return;
  DiscoFillXYWH(disco, DiscoBack(disco), disco->penX, disco->penY, width, disco->rowhi);
}

double DiscoAdvance(Disco *disco, double width) {
  if (!disco) return 0;
  DiscoClearRun(disco, width);
  disco->penX += width;
  return disco->penX;
}

void DiscoDrawMidBar(Disco *disco, double width) {
  if (!disco) return;
  double room = static_cast<double>(disco->textRightX) - disco->penX;
  if (width > room) width = room;
  // A pen already past the right bound leaves no room; a negative width
  // would clear and draw leftwards, over text already drawn.
  if (width < 0) width = 0;
  DiscoClearRun(disco, width);
  int r = disco->rowhi;
  int thickness = r / 128 + 1;
  double length = width - 5;
  if (length <= 0) return;
  DiscoFillXYWH(disco, DiscoFore(disco), disco->penX + 1, disco->penY + (r - r / 128 - 1) / 2,
                length, thickness);
}

// ---- pixel bitmaps --------------------------------------------------------------------------------

KVRect DiscoBitmapRect(Disco *disco, cairo_t *cr, double width, double height, int *deviceSpace) {
  KVRect r = {disco->penX, disco->penY, width, height};
  if (deviceSpace) *deviceSpace = 0;
  if (disco->bitmapsInPoints || disco->printing || !cr) return r;
  // The pen in backing pixels: through the CTM, then the surface's device
  // scale and offset.  Snapped to a whole pixel and taken back to device
  // units of the CTM, so the image lands on whole pixels.
  double dx = disco->penX, dy = disco->penY;
  cairo_user_to_device(cr, &dx, &dy);
  double sx = 1, sy = 1, ox = 0, oy = 0;
  cairo_surface_t *target = cairo_get_group_target(cr);
  cairo_surface_get_device_scale(target, &sx, &sy);
  cairo_surface_get_device_offset(target, &ox, &oy);
  if (sx <= 0 || sy <= 0) sx = sy = 1;
  double bx = std::floor(dx * sx + ox + 0.5), by = std::floor(dy * sy + oy + 0.5);
  r.x = (bx - ox) / sx;
  r.y = (by - oy) / sy;
  r.width = width / sx;
  r.height = height / sy;
  if (deviceSpace) *deviceSpace = 1;
  return r;
}

void DiscoDrawBitmap(Disco *disco, const KVBitmap *bitmap) {
  if (disco && disco->targetBitmap) {
    if (BitmapHasPixels(bitmap)) {
      KVBitmapBlit(disco->targetBitmap, bitmap, ToPixel(disco->penX), ToPixel(disco->penY));
    }
    return;
  }
  DiscoDrawBitMapZero(disco, bitmap);
}

void DiscoDrawBitMapZero(Disco *disco, const KVBitmap *bitmap) {
  // Rows shorter than the width would read past the block.
  if (!BitmapHasPixels(bitmap) || bitmap->rowBytes < (bitmap->width + 7) / 8) return;
  cairo_t *cr = DiscoContextRef(disco);
  if (!cr) return;
  int32_t w = bitmap->width, h = bitmap->height;
  uint32_t *pixels = PixelBlock(w, h);
  if (!pixels) return;
  uint32_t fg = ColorOf(DiscoFore(disco));
  uint32_t ink = Premultiplied(255, DiscoColorByte(Red(fg)), DiscoColorByte(Green(fg)),
                               DiscoColorByte(Blue(fg)));
  for (int32_t y = 0; y < h; y++) {
    const uint8_t *row = bitmap->data + static_cast<size_t>(y) * bitmap->rowBytes;
    for (int32_t x = 0; x < w; x++) {
      if (row[x >> 3] & (0x80 >> (x & 7))) pixels[static_cast<size_t>(y) * w + x] = ink;
    }
  }
  if (!PaintPixels(disco, cr, pixels, w, h, CAIRO_FORMAT_ARGB32)) {
    static int stop = 0;
    ReportWarning("DiscoDrawBitMapZero: bitmap == NULL", &stop);
  }
  MemFree(pixels);
}

// Lane-wise s * a + d * (255 - a), divided by 255 with rounding, for two
// 8-bit channels in 16-bit lanes.
inline uint32_t Blend2(uint32_t s, uint32_t d, uint32_t a) {
  uint32_t t = s * a + d * (255 - a) + 0x00800080u;
  return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// One row of pixels under one row of coverage: coverage 0 leaves the pixel
// as it was and 255 gives the ink exactly.  Four pixels at a time where the
// processor has SSE2, skipping the blank stretches glyphs are mostly made of.
void BlendRow(uint32_t *px, const uint8_t *cov, size_t n, uint32_t inkRB, uint32_t inkAG) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi16(255), half = _mm_set1_epi16(128);
  // The ink as 16-bit lanes b, g, r, a, twice over.
  const __m128i ink = _mm_set_epi16(static_cast<short>(inkAG >> 16), static_cast<short>(inkRB >> 16),
                                    static_cast<short>(inkAG & 0xFF), static_cast<short>(inkRB & 0xFF),
                                    static_cast<short>(inkAG >> 16), static_cast<short>(inkRB >> 16),
                                    static_cast<short>(inkAG & 0xFF), static_cast<short>(inkRB & 0xFF));
  for (; i + 4 <= n; i += 4) {
    uint32_t four;
    memcpy(&four, cov + i, 4);
    if (four == 0) continue;
    __m128i a8 = _mm_cvtsi32_si128(static_cast<int>(four));
    // Each coverage byte spread over its pixel's four 16-bit lanes.
    __m128i a16 = _mm_unpacklo_epi8(a8, zero);            // a0 a1 a2 a3 as words
    __m128i a32 = _mm_unpacklo_epi16(a16, a16);           // a0 a0 a1 a1 a2 a2 a3 a3
    __m128i aLo = _mm_unpacklo_epi32(a32, a32);           // a0 x4, a1 x4
    __m128i aHi = _mm_unpackhi_epi32(a32, a32);           // a2 x4, a3 x4
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(px + i));
    __m128i dLo = _mm_unpacklo_epi8(d, zero), dHi = _mm_unpackhi_epi8(d, zero);
    auto blend = [&](__m128i dd, __m128i aa) {
      __m128i t = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(ink, aa),
                                              _mm_mullo_epi16(dd, _mm_sub_epi16(full, aa))),
                                half);
      return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    };
    _mm_storeu_si128(reinterpret_cast<__m128i *>(px + i),
                     _mm_packus_epi16(blend(dLo, aLo), blend(dHi, aHi)));
  }
#endif
  for (; i < n; i++) {
    uint32_t a = cov[i], p = px[i];
    if (a) px[i] = Blend2(inkRB, p & 0x00FF00FFu, a) | (Blend2(inkAG, (p >> 8) & 0x00FF00FFu, a) << 8);
  }
}

// Text is drawn a glyph at a time, and Cairo's per-call set-up costs more
// than blending a glyph.  Where the target is a plain image surface, the
// coverage is blended in place (colour over the target at each coverage
// byte) inside the clip rectangles.  `at` is in device units as
// DiscoBitmapRect gives it, one coverage byte a backing pixel.  False leaves
// the drawing to Cairo (a rotated or skewed CTM, a clip that is not
// rectangles, another operator or target).
bool BlendCoverageInPlace(cairo_t *cr, const uint8_t *mask, int stride, int32_t w, int32_t h,
                          const KVRect &at, uint32_t r, uint32_t g, uint32_t b) {
  if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER) return false;
  cairo_surface_t *t = cairo_get_group_target(cr);
  if (!t || cairo_surface_get_type(t) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  cairo_format_t format = cairo_image_surface_get_format(t);
  if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) return false;
  double sx = 1, sy = 1, ox = 0, oy = 0;
  cairo_surface_get_device_scale(t, &sx, &sy);
  cairo_surface_get_device_offset(t, &ox, &oy);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0 || sx <= 0 || sy <= 0) return false;
  double fx = std::floor(at.x * sx + ox + 0.5), fy = std::floor(at.y * sy + oy + 0.5);
  if (std::fabs(fx) > PIXEL_LIMIT || std::fabs(fy) > PIXEL_LIMIT) return false;
  cairo_rectangle_list_t *clips = cairo_copy_clip_rectangle_list(cr);
  if (clips->status != CAIRO_STATUS_SUCCESS) {
    cairo_rectangle_list_destroy(clips);
    return false;
  }
  cairo_surface_flush(t);
  uint8_t *pixels = cairo_image_surface_get_data(t);
  int tw = cairo_image_surface_get_width(t), th = cairo_image_surface_get_height(t);
  int tstride = cairo_image_surface_get_stride(t);
  int64_t gx = static_cast<int64_t>(fx), gy = static_cast<int64_t>(fy);
  // Two channels at a time, 16 bits a lane: red and blue, alpha and green.
  const uint32_t inkRB = (r << 16) | b, inkAG = (255u << 16) | g;
  auto backingX = [&](double ux) { return (ux * m.xx + m.x0) * sx + ox; };
  auto backingY = [&](double uy) { return (uy * m.yy + m.y0) * sy + oy; };
  for (int i = 0; pixels && i < clips->num_rectangles; i++) {
    const cairo_rectangle_t &c = clips->rectangles[i];
    double cx0 = std::ceil(backingX(c.x) - 1e-6), cx1 = std::floor(backingX(c.x + c.width) + 1e-6);
    double cy0 = std::ceil(backingY(c.y) - 1e-6), cy1 = std::floor(backingY(c.y + c.height) + 1e-6);
    int64_t x0 = std::max<double>({fx, cx0, 0.0}), y0 = std::max<double>({fy, cy0, 0.0});
    int64_t x1 = std::min<double>({fx + w, cx1, static_cast<double>(tw)});
    int64_t y1 = std::min<double>({fy + h, cy1, static_cast<double>(th)});
    for (int64_t y = y0; y < y1; y++) {
      const uint8_t *cov = mask + static_cast<size_t>(y - gy) * stride;
      uint32_t *row = reinterpret_cast<uint32_t *>(pixels + static_cast<size_t>(y) * tstride);
      BlendRow(row + x0, cov + (x0 - gx), static_cast<size_t>(x1 > x0 ? x1 - x0 : 0), inkRB, inkAG);
    }
  }
  cairo_rectangle_list_destroy(clips);
  cairo_surface_mark_dirty(t);
  return true;
}

void DiscoDrawGrayscaleBitmap(Disco *disco, const KVBitmap *bitmap) {
  if (!BitmapHasPixels(bitmap) || bitmap->rowBytes < bitmap->width) return;
  cairo_t *cr = DiscoContextRef(disco);
  if (!cr) return;
  int32_t w = bitmap->width, h = bitmap->height;
  int device = 0;
  KVRect r = DiscoBitmapRect(disco, cr, w, h, &device);
  uint32_t fg = ColorOf(DiscoFore(disco));
  if (device && BlendCoverageInPlace(cr, bitmap->data, bitmap->rowBytes, w, h, r,
                                      DiscoColorByte(Red(fg)), DiscoColorByte(Green(fg)),
                                      DiscoColorByte(Blue(fg))))
    return;
  // Otherwise the coverage bytes are the mask of the ink colour, used in
  // place when their rows already have Cairo's stride.
  int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w);
  if (stride <= 0) return;
  uint8_t *copy = nullptr;
  uint8_t *mask = bitmap->data;
  if (bitmap->rowBytes != stride) {
    copy = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(stride) * static_cast<size_t>(h)));
    if (!copy) return;
    for (int32_t y = 0; y < h; y++) {
      memcpy(copy + static_cast<size_t>(y) * stride,
             bitmap->data + static_cast<size_t>(y) * bitmap->rowBytes, static_cast<size_t>(w));
    }
    mask = copy;
  }
  cairo_surface_t *image = cairo_image_surface_create_for_data(mask, CAIRO_FORMAT_A8, w, h, stride);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    fputs("DiscoDrawGrayscaleBitmap: bitmap == NULL\n", stdout);
  } else {
    cairo_save(cr);
    SetSource(cr, DiscoFore(disco));
    if (device) {
      cairo_identity_matrix(cr);
      cairo_translate(cr, r.x, r.y);
      cairo_scale(cr, r.width / w, r.height / h);
    } else {
      cairo_translate(cr, r.x, r.y);
    }
    cairo_pattern_t *pattern = cairo_pattern_create_for_surface(image);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_mask(cr, pattern);
    cairo_pattern_destroy(pattern);
    cairo_restore(cr);
  }
  cairo_surface_destroy(image);
  MemFreeIfAny(copy);
}

void DiscoDrawRGBBitmap(Disco *disco, const KVBitmap *bitmap, int hasAlpha) {
  if (!BitmapHasPixels(bitmap)) return;
  if (bitmap->rowBytes != 4 * bitmap->width) {
    ReportErrorText("DiscoDrawRGBBitmap");
    return;
  }
  cairo_t *cr = DiscoContextRef(disco);
  if (!cr) return;
  int32_t w = bitmap->width, h = bitmap->height;
  uint32_t *pixels = PixelBlock(w, h);
  if (!pixels) return;
  const uint8_t *p = bitmap->data;
  size_t n = static_cast<size_t>(w) * h;
  for (size_t i = 0; i < n; i++, p += 4) {
    uint32_t a = hasAlpha ? p[0] : 255;
    pixels[i] = Premultiplied(a, p[1], p[2], p[3]);
  }
  if (!PaintPixels(disco, cr, pixels, w, h, hasAlpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24)) {
    static int stop = 0;
    ReportWarning("DiscoDrawRGBBitmap: bitmap == NULL", &stop);
  }
  MemFree(pixels);
}

void DiscoDrawRGBBitmapOpaque(Disco *disco, const KVBitmap *bitmap) {
  DiscoDrawRGBBitmap(disco, bitmap, 0);
}

// ---- character strokes ---------------------------------------------------------------------------

void DiscoFillStrokeOutline(Disco *disco, const StrokeOutline *outline, int64_t height) {
  if (!outline || outline->count == 0) return;
  CONTEXT_OR_RETURN(disco, "DiscoFillStrokeOutline context == NULL");
  uint64_t count = outline->count;
  if (count > OUTLINE_MAX_POINTS) count = OUTLINE_MAX_POINTS;
  cairo_save(cr);
  SetSource(cr, DiscoFore(disco));
  cairo_set_antialias(cr, SmoothOrNot());
  cairo_new_path(cr);
  double x, y, x1, y1, x2, y2;
  OutlinePoint(outline, 0, count, height, &x, &y);
  cairo_move_to(cr, x, y);
  // Index `count` is the closing point 0.  A curve whose points would run
  // past it ends the path: there is nothing there to read.
  uint64_t i = 1;
  while (i <= count) {
    uint8_t kind = i == count ? static_cast<uint8_t>(OUTLINE_ON_CURVE) : outline->kinds[i];
    if (kind == OUTLINE_QUADRATIC) {
      if (i + 1 > count) break;
      double x0, y0;
      cairo_get_current_point(cr, &x0, &y0);
      OutlinePoint(outline, i, count, height, &x1, &y1);
      OutlinePoint(outline, i + 1, count, height, &x2, &y2);
      // The cubic that traces the quadratic exactly.
      cairo_curve_to(cr, x0 + 2.0 / 3 * (x1 - x0), y0 + 2.0 / 3 * (y1 - y0),
                     x2 + 2.0 / 3 * (x1 - x2), y2 + 2.0 / 3 * (y1 - y2), x2, y2);
      i += 2;
    } else if (kind == OUTLINE_CUBIC) {
      if (i + 2 > count) break;
      double x3, y3;
      OutlinePoint(outline, i, count, height, &x1, &y1);
      OutlinePoint(outline, i + 1, count, height, &x2, &y2);
      OutlinePoint(outline, i + 2, count, height, &x3, &y3);
      cairo_curve_to(cr, x1, y1, x2, y2, x3, y3);
      i += 3;
    } else if (kind == OUTLINE_ON_CURVE) {
      OutlinePoint(outline, i, count, height, &x1, &y1);
      cairo_line_to(cr, x1, y1);
      i += 1;
    } else {
      break;
    }
  }
  cairo_close_path(cr);
  PaintPathWhole(disco, cr, false);
  cairo_restore(cr);
}

void WriteQuartzPlainStroke(Disco *disco, const char *letters, int count, const int64_t *x,
                            const int64_t *y, double width) {
  if (!letters || !x || !y || count < 1) return;
  CONTEXT_OR_RETURN(disco, "WriteQuartzPlainStroke context == NULL");
  cairo_save(cr);
  SetSource(cr, DiscoFore(disco));
  cairo_set_line_width(cr, width);
  cairo_set_antialias(cr, SmoothOrNot());
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_new_path(cr);
  cairo_move_to(cr, SpinePixel(x[0]), SpinePixel(y[0]));
  int j = 0;  // index of the current point
  for (int k = 0; k < count && letters[k]; k++) {
    char letter = letters[k];
    if (letter == 'L' || letter == 'h' || letter == 's') {
      cairo_line_to(cr, SpinePixel(x[j + 1]), SpinePixel(y[j + 1]));
      j += 1;
    } else if (letter == 'z') {
      cairo_curve_to(cr, SpinePixel(x[j + 1]), SpinePixel(y[j + 1]), SpinePixel(x[j + 2]),
                     SpinePixel(y[j + 2]), SpinePixel(x[j + 3]), SpinePixel(y[j + 3]));
      j += 3;
    } else {
      double cx[4], cy[4];
      SegTypeControlPoints(cx, cy, letter, x[j], y[j], x[j + 1], y[j + 1]);
      if (cx[3] != x[j + 1] || cy[3] != y[j + 1]) {
        static int stop = 0;
        ReportWarning("curvex[3] != x[1] || curvey[3] != y[1]", &stop);
      }
      cairo_curve_to(cr, SpinePixel(cx[1]), SpinePixel(cy[1]), SpinePixel(cx[2]),
                     SpinePixel(cy[2]), SpinePixel(cx[3]), SpinePixel(cy[3]));
      j += 1;
    }
  }
  PaintPathWhole(disco, cr, true);
  cairo_restore(cr);
}

void DiscoPaintWhole(Disco *disco, const KVRect &box, const std::function<void()> &draw) {
  cairo_t *cr = disco ? disco->cgContext : nullptr;
  Mask mask;
  if (!cr || DrawsStraight(disco, cr) ||
      !MaskBegin(cr, box.x, box.y, box.x + box.width, box.y + box.height, &mask)) {
    draw();
    return;
  }
  disco->cgContext = mask.into;
  draw();
  disco->cgContext = cr;
  cairo_save(cr);
  SetSource(cr, DiscoFore(disco));
  MaskEnd(cr, &mask);
  cairo_restore(cr);
}

// ---- drawings kept ----------------------------------------------------------------------------

namespace {

// A kept drawing's full key: the caller's, the context's transform to
// device pixels and where in a device pixel the box starts (cairo's
// coverage of a path depends on that fraction alone, not on whole pixels).
struct KeptKey {
  DiscoKeptKey what;
  double xx, yx, xy, yy;  // the transform's linear part, device scale included
  double fx, fy;          // the box's corner within its device pixel
  double width, height;   // the box
  bool operator==(const KeptKey &o) const {
    return what.a == o.what.a && what.b == o.what.b && what.c == o.what.c && xx == o.xx && yx == o.yx &&
           xy == o.xy && yy == o.yy && fx == o.fx && fy == o.fy && width == o.width && height == o.height;
  }
};

struct KeptKeyHash {
  size_t operator()(const KeptKey &k) const {
    uint64_t h = k.what.a * 0x9E3779B97F4A7C15ull ^ k.what.b * 0xC2B2AE3D27D4EB4Full ^ k.what.c;
    for (double d : {k.xx, k.yy, k.fx, k.fy, k.width}) {
      uint64_t bits;
      memcpy(&bits, &d, sizeof bits);
      h = (h ^ bits) * 0x100000001B3ull;
    }
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

// The coverage, and its top-left device pixel from the box corner's pixel.
struct Kept {
  KeptKey key;
  cairo_surface_t *coverage;
  int dx, dy;
  size_t bytes;
};

constexpr size_t KEPT_BYTES_MAX = 16u << 20;
constexpr size_t KEPT_COUNT_MAX = 4096;

struct KeptDrawings {
  std::list<Kept> order;  // most recently used first
  std::unordered_map<KeptKey, std::list<Kept>::iterator, KeptKeyHash> byKey;
  size_t bytes = 0;
  long drawn = 0;
  int keep = 1;
  ~KeptDrawings() {
    for (Kept &k : order) cairo_surface_destroy(k.coverage);
  }
};
KeptDrawings &KeptStore() {
  static KeptDrawings kept;
  return kept;
}

void DropOldestKept(KeptDrawings &k) {
  Kept &oldest = k.order.back();
  k.bytes -= oldest.bytes;
  cairo_surface_destroy(oldest.coverage);
  k.byKey.erase(oldest.key);
  k.order.pop_back();
}

}  // namespace

void DiscoPaintKept(Disco *disco, const DiscoKeptKey &what, const KVRect &box, const std::function<void()> &draw) {
  cairo_t *cr = disco ? disco->cgContext : nullptr;
  KeptDrawings &k = KeptStore();
  if (!cr || !k.keep || DrawsStraight(disco, cr)) {
    DiscoPaintWhole(disco, box, draw);
    return;
  }
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(cairo_get_target(cr), &sx, &sy);
  double ox = box.x, oy = box.y;
  cairo_matrix_transform_point(&m, &ox, &oy);
  ox *= sx;
  oy *= sy;
  double cornerX = std::floor(ox), cornerY = std::floor(oy);
  KeptKey key{what, m.xx * sx, m.yx * sy, m.xy * sx, m.yy * sy, ox - cornerX, oy - cornerY, box.width, box.height};
  auto found = k.byKey.find(key);
  if (found == k.byKey.end()) {
    Mask mask;
    if (!MaskBegin(cr, box.x, box.y, box.x + box.width, box.y + box.height, &mask)) {
      draw();
      return;
    }
    // `draw` goes straight into the mask (an A8 target), as DiscoPaintWhole's does.
    disco->cgContext = mask.into;
    draw();
    disco->cgContext = cr;
    k.drawn++;
    cairo_destroy(mask.into);
    cairo_surface_flush(mask.surface);
    Kept kept{key, mask.surface, static_cast<int>(mask.left - cornerX), static_cast<int>(mask.top - cornerY),
              static_cast<size_t>(cairo_image_surface_get_stride(mask.surface)) *
                  static_cast<size_t>(cairo_image_surface_get_height(mask.surface))};
    k.order.push_front(kept);
    k.bytes += kept.bytes;
    found = k.byKey.emplace(key, k.order.begin()).first;
    while (k.order.size() > 1 && (k.bytes > KEPT_BYTES_MAX || k.order.size() > KEPT_COUNT_MAX)) DropOldestKept(k);
  } else if (found->second != k.order.begin()) {
    k.order.splice(k.order.begin(), k.order, found->second);
  }
  const Kept &kept = *found->second;
  cairo_save(cr);
  SetSource(cr, DiscoFore(disco));
  cairo_identity_matrix(cr);
  cairo_surface_set_device_scale(kept.coverage, sx, sy);
  cairo_mask_surface(cr, kept.coverage, (cornerX + kept.dx) / sx, (cornerY + kept.dy) / sy);
  cairo_restore(cr);
}

void DiscoForgetKept() {
  KeptDrawings &k = KeptStore();
  while (!k.order.empty()) DropOldestKept(k);
}

int DiscoKeepDrawings(int op) { return OptFlagOp(&KeptStore().keep, op); }

long DiscoKeptDrawn() { return KeptStore().drawn; }

void DiscoDrawStrokedChar(Disco *disco, Miaomiao *description, double boxWidth,
                          double boxHeight) {
  if (!disco || !description) return;
  int wb = static_cast<int>(boxWidth), hb = static_cast<int>(boxHeight);
  int size = (wb * STROKED_NUM / STROKED_DEN) & ~1;
  double left = disco->penX + (wb - size) / 2, top = disco->penY + (hb - size) / 2;
  int smooth = OptSmoothText(OPT_QUERY);
  double hbPixels = AdjustFromPointsToPixels(disco, hb);
  if (hbPixels == hb) {
    DrawMiaomiao(disco, description, nullptr, left, top, size, -1, size, disco->colors, smooth);
    return;
  }
  // A high-resolution screen: lay the strokes out in device pixels and let
  // the context scale them back to points.
  cairo_t *cr = disco->cgContext;
  if (!cr || hbPixels <= 0) return;
  int wbPixels = static_cast<int>(AdjustFromPointsToPixels(disco, wb));
  int sizePixels = (wbPixels * STROKED_NUM / STROKED_DEN) & ~1;
  cairo_save(cr);
  cairo_translate(cr, left, top);
  cairo_scale(cr, hb / hbPixels, hb / hbPixels);
  DrawMiaomiao(disco, description, nullptr, 0, 0, sizePixels, -1, sizePixels, disco->colors,
               smooth);
  cairo_restore(cr);
}

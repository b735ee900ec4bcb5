// SPDX-License-Identifier: GPL-3.0-or-later
// The drawing primitives: the only functions of the core that draw.
//
// Each takes a Disco and draws with Cairo into its context (set by the draw
// callback, a print job or a test), or, for lines and 1-bit bitmaps, into the
// Disco's target bitmap when it has one.  Without a context a primitive warns
// (once per call site until the user stops it) and draws nothing: outside a
// draw callback there is no current context to fall back on.
//
// Colours: a colour argument points at one 0x00RRGGBB word (DiscoFore and
// DiscoBack give the current pair's); primitives without one use the
// foreground.  Each 8-bit channel c is widened to c * 256 (not c * 257):
// a Cairo component is that / 65535 (255 gives 0.99611), a byte in a pixel
// buffer built here that / 257, truncated (255 gives 254).
//
// Pixel bitmaps are placed with their top left at the pen, one bitmap pixel
// to one device pixel (unless the Disco places them in points or prints).
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>

#include "core/ch_bitmap.h"
#include "windows/ch_disco.h"

struct Miaomiao;
struct StrokeOutline;

// ---- colours and the context ---------------------------------------------------------
// The Cairo component (0..0.99611) of an 8-bit channel.
double DiscoColorComponent(uint32_t channel);
// The pixel-buffer byte (0..254) of an 8-bit channel.
uint8_t DiscoColorByte(uint32_t channel);
// The Disco's context; NULL (after warning "DiscoContextRef cgContext" and
// "DiscoContextRef: ref NULL") outside a draw.
cairo_t *DiscoContextRef(Disco *disco);

// ---- rectangles, lines and frames ------------------------------------------------------
void DiscoFillXYWH(Disco *disco, const uint32_t *color, double x, double y, double w, double h);
void DiscoFillRect(Disco *disco, const KVRect *rect, const uint32_t *color);
void DiscoDrawDot(Disco *disco, const uint32_t *color, double x, double y);
// Alpha 0..1.
void DiscoFillXYWHColorAlpha(Disco *disco, const uint32_t *color, double x, double y, double w,
                             double h, double alpha);
// One pixel wide through the pixel centres, ends included; into the target
// bitmap (colour ignored) when the Disco has one.
void DiscoDrawLine(Disco *disco, const uint32_t *color, double x1, double y1, double x2,
                   double y2);
// The 1-pixel outline of the rectangle (inside its bounds).
void DiscoFrameXYWH(Disco *disco, const uint32_t *color, double x, double y, double w, double h);
void DiscoFrameRect(Disco *disco, const KVRect *rect, const uint32_t *color);
// A frame with corners cut by a 3-pixel step; plain when w or h is below 6.
void DiscoFrameRounded(Disco *disco, const uint32_t *color, double x, double y, double w,
                       double h);
void DiscoFrameRoundedRect(Disco *disco, const KVRect *rect, const uint32_t *color);
// The 3-pixel ring of a default button: cut-corner frames grown by 2, 3, 4.
void DiscoFrameDefault(Disco *disco, const uint32_t *color, double x, double y, double w,
                       double h);
void DiscoFrameDefaultRect(Disco *disco, const KVRect *rect, const uint32_t *color);
// Inverts the rectangle (difference with white); inverting twice restores it.
void DiscoHighlightXYWH(Disco *disco, double x, double y, double w, double h);
void DiscoHighlightRect(Disco *disco, const KVRect *rect);
// Inverts the inside of a cut-corner frame as five bars.
void DiscoHighlightBars(Disco *disco, const KVRect *rect);

// ---- curves and shapes (anti-aliased, foreground unless a colour is given) -------------
// Round caps, exactly between the points.
void DiscoDrawThickLine(Disco *disco, const uint32_t *color, double x1, double y1, double x2,
                        double y2, double width);
// Cubic from point 0 through controls 1 and 2 to point 3, round caps.
void DiscoDrawThickBezierCurve(Disco *disco, const double x[4], const double y[4], double width);
// Circle of line width 1, and disc, of radius r about (x, y).
void DiscoDrawCircle(Disco *disco, double x, double y, double r);
void DiscoFillCircle(Disco *disco, double x, double y, double r);
// A vertical rounded bar: discs of diameter w at the top and bottom joined by
// a rectangle; nothing at all when w >= h.
void DiscoFillOval(Disco *disco, const uint32_t *color, double x, double y, double w, double h);
void DiscoFillPolygon(Disco *disco, const KVPoint *points, int count);
// Triangles of size c pointing right, left, up and down from (x, y).
void DiscoFillTriangleRight(Disco *disco, double x, double y, double c);
void DiscoFillTriangleLeft(Disco *disco, double x, double y, double c);
void DiscoFillTriangleUp(Disco *disco, double x, double y, double c);
void DiscoFillTriangleDown(Disco *disco, double x, double y, double c);
// Saves the state and clips to the rectangle; the caller pairs every
// DiscoClipBegin with one DiscoClipEnd.
void DiscoClipBegin(Disco *disco, const KVRect *rect);
void DiscoClipEnd(Disco *disco);

// ---- runs of text rows -----------------------------------------------------------------------
// Unless printing, fills (pen, width x rowhi) with the background.
void DiscoClearRun(Disco *disco, double width);
// DiscoClearRun, then moves the pen right; answers the new pen x.
double DiscoAdvance(Disco *disco, double width);
// A horizontal bar across the middle of the row, cut at textRightX, on a
// cleared run.
void DiscoDrawMidBar(Disco *disco, double width);

// ---- pixel bitmaps at the pen ---------------------------------------------------------------
// 1-bit (most significant bit leftmost): OR-ed into the target bitmap, else
// DiscoDrawBitMapZero.
void DiscoDrawBitmap(Disco *disco, const KVBitmap *bitmap);
// Set bits in the foreground, clear bits transparent.
void DiscoDrawBitMapZero(Disco *disco, const KVBitmap *bitmap);
// Byte map: each byte is the coverage (0..255) of the foreground.
void DiscoDrawGrayscaleBitmap(Disco *disco, const KVBitmap *bitmap);
// Four bytes a pixel, alpha (ignored without hasAlpha), red, green, blue, not
// premultiplied; rowBytes must be exactly 4 * width, else the error
// "DiscoDrawRGBBitmap" is reported and nothing is drawn.
void DiscoDrawRGBBitmap(Disco *disco, const KVBitmap *bitmap, int hasAlpha);
void DiscoDrawRGBBitmapOpaque(Disco *disco, const KVBitmap *bitmap);
// Where a w x h pixel bitmap goes: in points when bitmapsInPoints or
// printing, else snapped so that each pixel covers one device pixel.
// Answers in *deviceSpace whether the rectangle is in device coordinates.
KVRect DiscoBitmapRect(Disco *disco, cairo_t *context, double width, double height,
                       int *deviceSpace);

// ---- character strokes ---------------------------------------------------------------------------
// Fills a closed outline in 1/64 pixel with y upwards inside a height of
// `height` (1/64 pixel); nothing for an empty outline.
void DiscoFillStrokeOutline(Disco *disco, const StrokeOutline *outline, int64_t height);
// Strokes a character stroke's spine: segment letters ('L', 'h', 's'
// straight, 'z' an explicit cubic, others a curve of that segment type)
// through points in 1/64 pixel, each rounded to a whole pixel + 0.5.  `x` and
// `y` hold at least the points the letters consume.
void WriteQuartzPlainStroke(Disco *disco, const char *letters, int count, const int64_t *x,
                            const int64_t *y, double width);
// Runs `draw`, whose drawing in the fore colour lies within `box` (user
// space), so that a partial redraw gives a whole one's pixels: on the
// screen it draws into a coverage mask of its own, unclipped, through which
// the fore colour is then painted (one mask for every stroke of a
// character); on paper it draws straight.
void DiscoPaintWhole(Disco *disco, const KVRect &box, const std::function<void()> &draw);
// What decides the pixels of a drawing in the fore colour besides where it
// lands and the context's transform (a character, its cell, the settings
// its strokes follow): drawings under one key must come out alike.
struct DiscoKeptKey {
  uint64_t a, b, c;
};
// As DiscoPaintWhole, `draw`'s drawing lying within `box`, but on the screen
// its coverage is kept under the key, the context's transform and the box's
// place within a device pixel: a later call that matches paints the kept
// coverage in the fore colour again without running `draw` (a screen of
// hanzi drawn from their strokes is mostly the same characters frame after
// frame).  The least recently used go past 4096 drawings or 16 MB.
void DiscoPaintKept(Disco *disco, const DiscoKeptKey &key, const KVRect &box, const std::function<void()> &draw);
// Forgets every kept drawing (a description changed where its key cannot
// tell, memory wanted back).
void DiscoForgetKept();
// Flag operation on keeping drawings (default 1); while 0 every drawing is
// made afresh and nothing is kept or forgotten.
int DiscoKeepDrawings(int op);
// How many drawings DiscoPaintKept has made (run `draw`) since the start.
long DiscoKeptDrawn();
// Draws a character description centred in a box of boxWidth x boxHeight
// at the pen, laid out in device pixels.
void DiscoDrawStrokedChar(Disco *disco, Miaomiao *description, double boxWidth,
                          double boxHeight);

// Flag protocol on optSmoothText (anti-aliased text and strokes; default 1).
int OptSmoothText(int op);

// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing a character from its description: the walk over strokes and
// components (each node mapped into its box) and the output of one stroke,
// as a filled outline or as its spine, into a Disco, a bitmap, PostScript /
// MetaPost / SVG text or a recognition sink.
#pragma once

#include <cstdint>

#include "core/ch_bitmap.h"
#include "core/ch_color.h"
#include "core/ch_err.h"
#include "strokes/ch_zz.h"

struct Disco;
struct Miaomiao;
struct Noodle;
struct StrokeStyle;
struct Wenjian;

// Where a stroke's recognition points go instead of being drawn: xs and ys
// hold points 0..last in box units.  Handwriting matching supplies one.
struct RecogSink {
  KVStatus (*stroke)(RecogSink *sink, const float *xs, const float *ys, int last);
  void *data;
};
constexpr int RECOG_POINTS_PER_STROKE = 200;
constexpr int RECOG_POINTS_LIMIT = 189;   // a curved segment starts only below this many

enum : int32_t {
  STROKE_OUT_RASTER = 0,    // pixel by pixel into the bitmap or Disco
  STROKE_OUT_POSTSCRIPT = 1,
  STROKE_OUT_METAPOST = 2,
  STROKE_OUT_SVG = 3,
  STROKE_OUT_DISCO = 4,     // the Disco's Cairo paths
};

// The state handed down one drawing (zero-filled by its maker).
struct StrokeDrawState {
  Disco *disco;
  KVRect box;          // where the 128 box lands; 1/64 pixel once scaled
  KVRect outerBox;     // the box before the description's own box; its top and
                       // height give the outline's y flip
  KVBitmap *bitmap;    // 1-bit, or a byte map for anti-aliased outlines
  RecogSink *recog;
  StrokeStyle *style;
  KVColorPair *colors;
  double lineWidth;    // spine pen in pixels; 0 or 1: one pixel
  int32_t outline;     // nonzero: filled outlines; else spines
  Wenjian *text;       // PostScript, MetaPost or SVG goes here
  int32_t mode;        // STROKE_OUT_...
  int32_t scaled;      // the box has been multiplied by 64
  float weights[2];    // inherited hweight, sweight; 0 counts as 1
};

// DrawMiaomiao and DrawZiFromCdl are declared in ch_drawzi.h.

// Scales the box (once), applies the inset and the description's own box,
// walks, and puts the box and scaled flag back.  With `all` 0 only strokes
// first..last (0-based, components expanded) are drawn.
KVStatus StrokeMiaomiaoAZ(Miaomiao *description, StrokeDrawState *state, int all, int first,
                          int last, int inset);
KVStatus WalkMiaomiaoStrokes(Miaomiao *description, StrokeDrawState *state, int all, int first,
                             int last);
void StrokeDrawStateScale64(StrokeDrawState *state);
// Walks every stroke of a stored character into the state (box unchanged);
// KV_NOT_OK when it has no description.
KVStatus DrawStrokeOfMiaomiao(uint32_t zi, uint32_t variant, StrokeDrawState *state);
// Stroke k of the description alone, solid and anti-aliased, into `target`
// (a grey bitmap whose box it fills, cleared first), as wide as a
// character of `styleStrokes` strokes draws it.
KVStatus DrawStrokeAlone(Miaomiao *description, uint64_t k, uint64_t styleStrokes, KVBitmap *target);

// ---- one stroke ------------------------------------------------------------------------------
constexpr int STROKE_SPINE_POINTS = 24;  // a stroke's points and the few the letters add
KVStatus WriteStroke(Noodle *stroke, StrokeDrawState *state);
KVStatus WriteOutlineStroke(StrokeDrawState *state, Noodle *stroke, const double *x,
                            const double *y);
// The segment letters a stroke is drawn with; may rewrite the points and
// their count (hzwg gains a point, o becomes five).  `x` and `y` have room
// for STROKE_SPINE_POINTS.
const char *SegmentLettersForStroke(unsigned type, const char *letters, int *count, double *x,
                                    double *y);
// Appends the points of the cubic p0..p3 at t = 1/8, 2/8 .. 1 (depth 2; depth
// d gives 2^(d+1) points).
void SubdivideBezier(float *xs, float *ys, int *count, int depth, const float *px,
                     const float *py);
// The recognition points of a spine: point 0, then each straight segment's
// end and eight points along each curved one.  KV_NOT_OK after the report
// "MAX_RECOG_POINTS_PER_NOODLE" once a segment takes the count past
// RECOG_POINTS_LIMIT.  xs and ys hold RECOG_POINTS_PER_STROKE.
KVStatus RecogStrokePoints(const char *letters, const double *x, const double *y, float *xs,
                           float *ys, int *count);
// FreeType's span callback for anti-aliased outlines into a byte map (user):
// coverage adds up, saturating at 255; spans are clipped to their row.
void KivaroGrayRenderSpan(int y, int count, const struct FT_Span_ *spans, void *user);

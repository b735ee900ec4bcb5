// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_walk.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/ch_utf8.h"
#include "strokes/ch_outline.h"
#include "strokes/ch_stype.h"
#include "strokes/ch_svgpath.h"
#include "strokes/ch_zz.h"
#include "textmodel/ch_w.h"
#include "windows/ch_draw.h"
#include "windows/ch_drawzi.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_thick.h"

// ---- the walk ------------------------------------------------------------------------------------

void StrokeDrawStateScale64(StrokeDrawState *s) {
  s->box.x *= 64;
  s->box.y *= 64;
  s->box.width *= 64;
  s->box.height *= 64;
  s->scaled = 1;
}

KVStatus StrokeMiaomiaoAZ(Miaomiao *m, StrokeDrawState *s, int all, int first, int last,
                          int inset) {
  if (!m || !s) return KV_ERR_PARAM;
  KVRect saved = s->box;
  int32_t savedScaled = s->scaled;
  if (!s->scaled) StrokeDrawStateScale64(s);
  if (inset) {
    double d = s->style ? 2.0 * (double)s->style->width[1]
                        : (s->lineWidth == 0 ? 64 : 64 * s->lineWidth);
    s->box.x += d;
    s->box.y += d;
    s->box.width -= 2 * d;
    s->box.height -= 2 * d;
  }
  s->outerBox = s->box;
  // The program's own private characters are drawn with their margin box
  // filling the whole cell.
  bool ownMargin = UniIsOwnPrivate(m->zi) && m->box[0] == 30 && m->box[1] == 30 &&
                   m->box[2] == 98 && m->box[3] == 98;
  if (m->hasBox && !ownMargin) CdlBoxCompose(&s->box, &s->outerBox, m->box);
  KVStatus status = WalkMiaomiaoStrokes(m, s, all, first, last);
  s->box = saved;
  s->scaled = savedScaled;
  return status;
}

KVStatus WalkMiaomiaoStrokes(Miaomiao *m, StrokeDrawState *s, int all, int first, int last) {
  if (!m || !s) return KV_ERR_PARAM;
  if (m->nodeCount == 0) return KV_OK;
  int count = 0;
  Miaomiao *comp = nullptr;
  KVStatus result = KV_OK;
  for (Noodle *n = &m->first; n; n = n->next) {
    int k = 1;
    if (n->kind == NOODLE_COMPONENT) {
      if (comp) FreeMiaomiao(comp);
      comp = NewMiaomiaoFromBinCdl(n->compZi, n->compVariant);
      if (!comp) {
        result = KV_NOT_OK;
        break;
      }
      if (!all) {
        k = (int)MiaomiaoStrokeCount(comp);
        if (k == 0) break;
      }
    }
    bool skip = !all && count + k - 1 < first;
    if (!skip) {
      if (!s->recog) {
        for (int w = 0; w < 2; w++) {
          float &mine = w == 0 ? n->hweight : n->sweight;
          if (s->weights[w] == 0) s->weights[w] = 1;
          if (mine == 0) mine = 1;
          mine *= s->weights[w];
        }
      }
      if (n->kind == NOODLE_STROKE) {
        if (WriteStroke(n, s) != KV_OK) {
          result = KV_NOT_OK;
          break;
        }
      } else {
        KVRect saved = s->box;
        float savedWeights[2] = {s->weights[0], s->weights[1]};
        const uint8_t bytes[4] = {n->points[0][0], n->points[0][1], n->points[1][0],
                                  n->points[1][1]};
        CdlBoxCompose(&s->box, &saved, bytes);
        if (!s->recog) {
          s->weights[0] = n->hweight;
          s->weights[1] = n->sweight;
        }
        KVStatus r = WalkMiaomiaoStrokes(comp, s, all, std::max(first - count, 0),
                                         std::max(last - count, 0));
        s->box = saved;
        s->weights[0] = savedWeights[0];
        s->weights[1] = savedWeights[1];
        if (r != KV_OK) {
          result = r;
          break;
        }
      }
    }
    count += k;
    if (!all && count > last) break;
  }
  if (comp) FreeMiaomiao(comp);
  return result;
}

KVStatus DrawStrokeOfMiaomiao(uint32_t zi, uint32_t variant, StrokeDrawState *s) {
  Miaomiao *m = NewMiaomiaoFromBinCdl(zi, variant);
  if (!m) return KV_NOT_OK;
  KVStatus status = WalkMiaomiaoStrokes(m, s, 1, 0, 0);
  FreeMiaomiao(m);
  return status;
}

namespace {

// Bolds one-pixel spines of a 1-bit bitmap: every set pixel of the rows
// top .. top + height also sets the pixel below and to its right, within the
// bitmap.
void Bolden(KVBitmap *b, int top, int height) {
  if (!b->data || b->rowBytes <= 0) return;
  int first = std::max(top, 0);
  int lastSource = std::min(top + height, b->height - 2);  // its row below must exist
  for (int row = lastSource; row >= first; row--) {
    uint8_t *from = b->data + (size_t)row * b->rowBytes;
    uint8_t *to = from + b->rowBytes;
    for (int i = b->rowBytes - 1; i >= 0; i--) to[i] |= from[i];
  }
  int lastRow = std::min(top + height + 1, b->height - 1);
  for (int row = first; row <= lastRow; row++) {
    uint8_t *p = b->data + (size_t)row * b->rowBytes;
    uint8_t carry = 0;
    for (int i = 0; i < b->rowBytes; i++) {
      uint8_t old = p[i];
      p[i] = (uint8_t)(carry | old | old >> 1);
      carry = (uint8_t)(old << 7);
    }
  }
}

}  // namespace

KVStatus DrawStrokeAlone(Miaomiao *m, uint64_t k, uint64_t styleStrokes, KVBitmap *target) {
  if (!m || !target || !target->data || target->width <= 0 || target->height <= 0) return KV_NOT_OK;
  memset(target->data, 0, (size_t)target->rowBytes * target->height);
  StrokeStyle style;
  InitStrokeDrawStyle(&style, styleStrokes, 1, 1, target->width);
  StrokeDrawState s{};
  s.box = {0, 0, (double)target->width, (double)target->height};
  s.bitmap = target;
  s.style = &style;
  s.outline = 1;
  s.mode = STROKE_OUT_RASTER;
  return StrokeMiaomiaoAZ(m, &s, 0, (int)k, (int)k, 0);
}

KVStatus DrawMiaomiao(Disco *disco, Miaomiao *m, KVBitmap *target, double x, double y, int width,
                      double weight, int height, KVColorPair *colors, int smooth) {
  if (width <= 0 || height <= 0 || !m) return KV_NOT_OK;
  int outline = weight == -1;
  double pen = outline ? 0 : weight;
  uint64_t n = MiaomiaoStrokeCount(m);
  if (n == 0) return KV_NOT_OK;
  StrokeStyle style;
  InitStrokeDrawStyle(&style, n, outline, smooth, width);
  StrokeDrawState s{};
  s.disco = disco;
  s.box = {x, y, (double)width, (double)height};
  s.colors = colors;
  s.bitmap = target;
  s.style = &style;
  s.outline = outline;
  s.lineWidth = weight == -2 ? 2 : pen;
  if (!target) {
    s.mode = STROKE_OUT_DISCO;
    // The strokes may reach a little past the box.
    KVStatus status = KV_NOT_OK;
    DiscoPaintWhole(disco, {x - width / 4.0, y - height / 4.0, 1.5 * width, 1.5 * height},
                    [&] { status = StrokeMiaomiaoAZ(m, &s, 1, 0, 0, 0); });
    return status;
  }
  s.mode = STROKE_OUT_RASTER;
  if (weight == 2) {
    s.lineWidth = 0;
    KVStatus status = StrokeMiaomiaoAZ(m, &s, 1, 0, 0, 0);
    Bolden(target, (int)y, height);
    return status;
  }
  return StrokeMiaomiaoAZ(m, &s, 1, 0, 0, 0);
}

// ---- segment letters and curves -------------------------------------------------------------------

const char *SegmentLettersForStroke(unsigned type, const char *letters, int *count, double *x,
                                    double *y) {
  if (type == STYPE_D && x[1] < x[0]) return "p";
  if (type == STYPE_SZP && x[1] >= x[3]) return "Lhp";
  if (type == STYPE_HZWG && x[1] != x[2] && *count + 1 <= STROKE_SPINE_POINTS) {
    double x1 = x[1], y1 = y[1], x2 = x[2], y2 = y[2];
    for (int i = *count; i > 2; i--) {
      x[i] = x[i - 1];
      y[i] = y[i - 1];
    }
    x[2] = (200 * x2 + 128) / 256 + (56 * x1 + 128) / 256;
    y[2] = (154 * y2 + 128) / 256 + (102 * y1 + 128) / 256;
    (*count)++;
    return "hLBchs";
  }
  if (type == STYPE_O) {
    double xmin = std::min(x[0], x[1]), xmax = std::max(x[0], x[1]);
    double ymin = std::min(y[0], y[1]), ymax = std::max(y[0], y[1]);
    double cx = (xmin + xmax) / 2, cy = (ymin + ymax) / 2;
    const double px[5] = {cx, xmin, cx, xmax, cx}, py[5] = {ymin, cy, ymax, cy, ymin};
    for (int i = 0; i < 5; i++) {
      x[i] = px[i];
      y[i] = py[i];
    }
    *count = 5;
    return "cccc";
  }
  return letters;
}

void SubdivideBezier(float *xs, float *ys, int *count, int depth, const float *px,
                     const float *py) {
  float x01 = (px[0] + px[1]) / 2, y01 = (py[0] + py[1]) / 2;
  float x12 = (px[1] + px[2]) / 2, y12 = (py[1] + py[2]) / 2;
  float x23 = (px[2] + px[3]) / 2, y23 = (py[2] + py[3]) / 2;
  float xa = (x01 + x12) / 2, ya = (y01 + y12) / 2;
  float xb = (x12 + x23) / 2, yb = (y12 + y23) / 2;
  float xm = (xa + xb) / 2, ym = (ya + yb) / 2;
  if (depth <= 0) {
    if (*count + 2 <= RECOG_POINTS_PER_STROKE) {
      xs[*count] = xm;
      ys[*count] = ym;
      xs[*count + 1] = px[3];
      ys[*count + 1] = py[3];
      *count += 2;
    }
    return;
  }
  const float lx[4] = {px[0], x01, xa, xm}, ly[4] = {py[0], y01, ya, ym};
  const float rx[4] = {xm, xb, x23, px[3]}, ry[4] = {ym, yb, y23, py[3]};
  SubdivideBezier(xs, ys, count, depth - 1, lx, ly);
  SubdivideBezier(xs, ys, count, depth - 1, rx, ry);
}

KVStatus RecogStrokePoints(const char *letters, const double *x, const double *y, float *xs,
                           float *ys, int *count) {
  int n = 0, j = 0;
  xs[n] = (float)x[0];
  ys[n] = (float)y[0];
  n++;
  for (const char *l = letters; *l; l++) {
    char c = *l;
    if (c == 'L' || c == 'h' || c == 's') {
      xs[n] = (float)x[j + 1];
      ys[n] = (float)y[j + 1];
      n++;
      j++;
    } else {
      float px[4], py[4];
      if (c == 'z') {
        for (int i = 0; i < 4; i++) {
          px[i] = (float)x[j + i];
          py[i] = (float)y[j + i];
        }
        j += 3;
      } else {
        double cx[4], cy[4];
        SegTypeControlPoints(cx, cy, c, x[j], y[j], x[j + 1], y[j + 1]);
        for (int i = 0; i < 4; i++) {
          px[i] = (float)cx[i];
          py[i] = (float)cy[i];
        }
        j++;
      }
      SubdivideBezier(xs, ys, &n, 2, px, py);
    }
    // Checked after each segment: a stroke whose points pass the limit is
    // refused before the next segment could reach the end of the arrays.
    if (n > RECOG_POINTS_LIMIT) {
      ReportErrorText("MAX_RECOG_POINTS_PER_NOODLE");
      *count = n;
      return KV_NOT_OK;
    }
  }
  *count = n;
  return KV_OK;
}

// ---- one stroke ---------------------------------------------------------------------------------

namespace {

void Line(Wenjian *text, const char *format, ...) __attribute__((format(printf, 2, 3)));
void Line(Wenjian *text, const char *format, ...) {
  char line[200];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  WjAppendLine(text, line);
}

void StoreStart(StrokeDrawState *s, double x, double y) {
  if (!s->style) return;
  s->style->startX = (int32_t)x;
  s->style->startY = (int32_t)y;
}

void WriteMetaPostPath(Wenjian *text, uint64_t count, const int64_t (*p)[2],
                       const uint8_t *kinds) {
  auto X = [&](uint64_t i) { return (double)p[i][0] / 1280 + 0.8; };
  auto Y = [&](uint64_t i) { return (double)p[i][1] / 1280 - 0.95; };
  Line(text, "xie((%.3f,%.3f)", X(0), Y(0));
  for (uint64_t i = 1; i < count;) {
    if (kinds[i] == OUTLINE_CUBIC && i + 2 < count) {
      Line(text, "..controls(%.3f,%.3f)and(%.3f,%.3f)", X(i), Y(i), X(i + 1), Y(i + 1));
      Line(text, "..(%.3f,%.3f)", X(i + 2), Y(i + 2));
      i += 3;
    } else {
      Line(text, "--(%.3f,%.3f)", X(i), Y(i));
      i++;
    }
  }
  Line(text, "--cycle) xscaled FX yscaled FY;");
}

void Close(StrokeOutline *o) {
  OutlinePt p0 = OutlineFirstPoint(o);
  OutlineAddPoint(o, p0.x, p0.y, OUTLINE_ON_CURVE);
}

}  // namespace

void KivaroGrayRenderSpan(int y, int count, const FT_Span *spans, void *user) {
  KVBitmap *b = static_cast<KVBitmap *>(user);
  if (!b || !b->data || y < 0 || y >= b->height) return;
  int64_t offset = (int64_t)b->rowBytes * (b->height - 1 - y);
  if (offset >= (int64_t)b->height * b->width) {
    static int stop = 0;
    ReportWarning("KivaroGrayRenderSpan", &stop);
    return;
  }
  for (int i = 0; i < count; i++) {
    if (!spans[i].coverage) continue;
    // Spans are clipped to their row: none begins before it or runs past it.
    int x0 = std::max<int>(spans[i].x, 0);
    int x1 = std::min<int>(spans[i].x + spans[i].len, b->width);
    uint8_t *row = b->data + offset;
    for (int x = x0; x < x1; x++) row[x] = (uint8_t)std::min(255, row[x] + spans[i].coverage);
  }
}

KVStatus WriteOutlineStroke(StrokeDrawState *s, Noodle *n, const double *x, const double *y) {
  StrokeOutline o;
  memset(&o, 0, sizeof o);
  o.type = (int16_t)n->strokeType;
  o.head = (int16_t)n->head;
  o.tail = (int16_t)n->tail;
  int64_t h = s->style ? s->style->width[0] : 0, w = s->style ? s->style->width[1] : 0;
  if (n->hweight != 0 && n->hweight != 1) h = (int64_t)((float)h * n->hweight);
  if (n->sweight != 0 && n->sweight != 1) w = (int64_t)((float)w * n->sweight);
  o.hWidth = h;
  o.sWidth = w;
  // Outlines are y-up.  On the screen they are flipped within the box; into
  // a bitmap FreeType's renderer puts y = 0 on its bottom edge, so they are
  // flipped within the bitmap, which need not centre the box (a big
  // character's slice shows one of its rows).
  double F = s->mode == STROKE_OUT_RASTER && s->bitmap ? 64.0 * s->bitmap->height
                                                        : 2 * s->outerBox.y + s->outerBox.height;
  int64_t pts[STROKE_SPINE_POINTS][2];
  int count = (int)std::min<uint64_t>(n->pointCount, NOODLE_MAX_POINTS);
  bool path = n->strokeType == STYPE_PATH;
  if (path) {
    if (!n->pathData) {
      static int stop = 0;
      ReportWarning("pathData NULL in WriteOutlineStroke", &stop);
      return KV_NOT_OK;
    }
    for (int i = 0; i < count; i++) {
      pts[i][0] = (int64_t)x[i];
      pts[i][1] = (int64_t)(F - y[i]);
    }
    if (GetOutlineFromSVG_Path(&o, pts, n->pathData) != KV_OK) {
      static int stop = 0;
      ReportWarning("GetOutlineFromSVG_Path failed in WriteOutlineStroke", &stop);
      return KV_NOT_OK;
    }
  } else {
    for (int i = 0; i < count; i++) {
      pts[i][0] = (int64_t)(x[i] + 16);
      pts[i][1] = (int64_t)(F - y[i] + 32);
    }
    if (!StrokeTypeShape(n->strokeType) || GetStrokeOutline(&o, pts) != KV_OK) {
      static int stop = 0;
      ReportWarning("GetStrokeOutline failed in WriteOutlineStroke", &stop);
      return KV_NOT_OK;
    }
  }
  if (s->mode == STROKE_OUT_DISCO) {
    DiscoFillStrokeOutline(s->disco, &o, (int64_t)F);
    return KV_OK;
  }
  if (s->text && s->mode >= STROKE_OUT_POSTSCRIPT && s->mode <= STROKE_OUT_SVG) {
    if (o.count == 0) return KV_NOT_OK;
    Close(&o);
    Wenjian *t = s->text;
    if (s->mode == STROKE_OUT_POSTSCRIPT) {
      Line(t, "%ld %ld moveto", (long)o.points[0][0], (long)o.points[0][1]);
      for (uint64_t j = 1; j < o.count;) {
        if (o.kinds[j] == OUTLINE_CUBIC && j + 2 < o.count) {
          Line(t, "%ld %ld %ld %ld %ld %ld curveto", (long)o.points[j][0], (long)o.points[j][1],
               (long)o.points[j + 1][0], (long)o.points[j + 1][1], (long)o.points[j + 2][0],
               (long)o.points[j + 2][1]);
          j += 3;
        } else {
          Line(t, "%ld %ld lineto", (long)o.points[j][0], (long)o.points[j][1]);
          j++;
        }
      }
      Line(t, "closepath fill");
    } else if (s->mode == STROKE_OUT_METAPOST) {
      WriteMetaPostPath(t, o.count, o.points, o.kinds);
    } else {
      auto X = [&](uint64_t i) { return (double)o.points[i][0] / 64; };
      auto Y = [&](uint64_t i) { return (F - (double)o.points[i][1]) / 64; };
      Line(t, "<path d='M%.4f,%.4f", X(0), Y(0));
      for (uint64_t j = 1; j < o.count;) {
        uint8_t kind = o.kinds[j];
        if (kind == OUTLINE_QUADRATIC && j + 1 < o.count) {
          Line(t, "\tQ%.4f,%.4f %.4f,%.4f", X(j), Y(j), X(j + 1), Y(j + 1));
          j += 2;
        } else if (kind == OUTLINE_CUBIC && j + 2 < o.count) {
          Line(t, "\tC%.4f,%.4f %.4f,%.4f %.4f,%.4f", X(j), Y(j), X(j + 1), Y(j + 1), X(j + 2),
               Y(j + 2));
          j += 3;
        } else if (kind == OUTLINE_ON_CURVE) {
          Line(t, "\tL%.4f,%.4f", X(j), Y(j));
          j++;
        } else {
          break;
        }
      }
      Line(t, "\tz' />");
    }
    return KV_OK;
  }
  if (s->bitmap) {
    FT_Library library;
    if (FontFreeType(&library) != KV_OK) return KV_NOT_OK;
    if (path) StoreStart(s, 0, 0);
    else StoreStart(s, ((int64_t)x[0] + 32) >> 6, ((int64_t)y[0] + 32) >> 6);
    if (o.count == 0) return KV_NOT_OK;
    Close(&o);
    FT_Vector vectors[OUTLINE_MAX_POINTS];
    char tags[OUTLINE_MAX_POINTS];
    for (uint64_t i = 0; i < o.count; i++) {
      vectors[i].x = (FT_Pos)o.points[i][0];
      vectors[i].y = (FT_Pos)o.points[i][1];
      tags[i] = (char)o.kinds[i];
    }
    short end = (short)(o.count - 1);
    bool aa = s->style && s->style->styleFlag;
    FT_Outline outline;
    memset(&outline, 0, sizeof outline);
    outline.n_contours = 1;
    outline.n_points = (short)o.count;
    outline.points = vectors;
    outline.tags = tags;
    outline.contours = &end;
    outline.flags = aa ? (n->strokeType == STYPE_H ? 0x308 : 0x100) : 0;
    FT_Bitmap target;
    memset(&target, 0, sizeof target);
    target.rows = (unsigned)s->bitmap->height;
    target.width = (unsigned)s->bitmap->width;
    target.pitch = s->bitmap->rowBytes;
    target.buffer = s->bitmap->data;
    FT_Raster_Params params;
    memset(&params, 0, sizeof params);
    params.target = &target;
    params.source = &outline;
    if (aa) {
      target.num_grays = 256;
      target.pixel_mode = FT_PIXEL_MODE_GRAY;
      params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT;
      params.gray_spans = KivaroGrayRenderSpan;
      params.user = s->bitmap;
    } else {
      target.num_grays = 2;
      target.pixel_mode = FT_PIXEL_MODE_MONO;
    }
    return FT_Outline_Render(library, &outline, &params) ? KV_NOT_OK : KV_OK;
  }
  if (o.count == 0) return KV_NOT_OK;
  double width = s->lineWidth;
  s->lineWidth = 0;
  Close(&o);
  auto PX = [&](uint64_t i) { return (double)((o.points[i][0] + 16) >> 6); };
  auto PY = [&](uint64_t i) { return (F - (double)o.points[i][1]) / 64; };
  for (uint64_t k = 0; k + 1 < o.count;) {
    if (o.kinds[k + 1] == OUTLINE_CUBIC && k + 3 < o.count) {
      const double bx[4] = {PX(k), PX(k + 1), PX(k + 2), PX(k + 3)};
      const double by[4] = {PY(k), PY(k + 1), PY(k + 2), PY(k + 3)};
      DrawThickBezier(bx, by, s);
      k += 3;
    } else {
      DrawThickLine(s, PX(k), PY(k), PX(k + 1), PY(k + 1));
      k++;
    }
  }
  s->lineWidth = width;
  return KV_OK;
}

KVStatus WriteStroke(Noodle *n, StrokeDrawState *s) {
  if (!n || !s) return KV_ERR_PARAM;
  unsigned type = n->strokeType;
  if (!StrokeTypeValid(type)) {
    SorryDatabaseFileError("MM strokeType");
    return KV_NOT_OK;
  }
  int count = (int)std::min<uint64_t>(n->pointCount, NOODLE_MAX_POINTS);
  double X[STROKE_SPINE_POINTS] = {}, Y[STROKE_SPINE_POINTS] = {};
  for (int i = 0; i < count; i++) {
    X[i] = n->points[i][0] * s->box.width / 128 + s->box.x;
    Y[i] = n->points[i][1] * s->box.height / 128 + s->box.y;
  }
  bool raster = !s->recog && !s->outline && s->mode != STROKE_OUT_DISCO && !s->text;
  if (type == STYPE_PATH && !s->recog && !s->outline) {
    // A path has no spine: it is filled as its outline from the points in
    // 1/64 pixel, whatever pen was asked for.
    if (!s->style) {
      static int stop = 0;
      ReportWarning("outlineData NULL in WriteStroke, for StrokeTypeIsPath", &stop);
      return KV_NOT_OK;
    }
    WriteOutlineStroke(s, n, X, Y);
    return KV_OK;
  }
  if (raster) {
    for (int i = 0; i < count; i++) {
      X[i] = (X[i] + 32) / 64;
      Y[i] = (Y[i] + 32) / 64;
    }
  }
  // The shape generators read the stroke's own points: the letters below
  // may move points around for the spine (a bent hook gains a point).
  if (s->outline && type != STYPE_O) return WriteOutlineStroke(s, n, X, Y);
  const char *letters = SegmentLettersForStroke(type, StrokeTypeSegments(type), &count, X, Y);
  if (s->recog) {
    float xs[RECOG_POINTS_PER_STROKE], ys[RECOG_POINTS_PER_STROKE];
    int got = 0;
    if (RecogStrokePoints(letters, X, Y, xs, ys, &got) != KV_OK) return KV_NOT_OK;
    return s->recog->stroke ? s->recog->stroke(s->recog, xs, ys, got - 1) : KV_OK;
  }
  if (s->outline) {
    // A circle is four quarter arcs around its box.
    Noodle arc;
    memset(&arc, 0, sizeof arc);
    arc.kind = NOODLE_STROKE;
    arc.strokeType = STYPE_C;
    arc.pointCount = 2;
    for (int i = 0; i < 4; i++) {
      const double ax[2] = {X[i], X[i + 1]}, ay[2] = {Y[i], Y[i + 1]};
      if (WriteOutlineStroke(s, &arc, ax, ay) != KV_OK) return KV_NOT_OK;
    }
    StoreStart(s, X[0] / 64, Y[0] / 64);
    return KV_OK;
  }
  int nLetters = (int)strlen(letters);
  if (s->text) {
    if (s->mode == STROKE_OUT_POSTSCRIPT) {
      Line(s->text, "%ld %ld moveto", (long)X[0], (long)Y[0]);
    } else if (s->mode == STROKE_OUT_SVG) {
      Line(s->text, "<path d='M%.4f,%.4f", X[0] / 64, Y[0] / 64);
    }
    if (s->mode == STROKE_OUT_POSTSCRIPT || s->mode == STROKE_OUT_SVG) {
      bool ps = s->mode == STROKE_OUT_POSTSCRIPT;
      int j = 0;
      for (int k = 0; k < nLetters; k++) {
        char c = letters[k];
        if (c == 'L' || c == 'h' || c == 's') {
          if (ps) Line(s->text, "%ld %ld lineto", (long)X[j + 1], (long)Y[j + 1]);
          else Line(s->text, "\tL%.4f,%.4f", X[j + 1] / 64, Y[j + 1] / 64);
          j++;
          continue;
        }
        double cx[4], cy[4];
        if (c == 'z') {
          for (int i = 0; i < 4; i++) {
            cx[i] = X[j + i];
            cy[i] = Y[j + i];
          }
          j += 3;
        } else {
          SegTypeControlPoints(cx, cy, c, X[j], Y[j], X[j + 1], Y[j + 1]);
          j++;
        }
        if (ps)
          Line(s->text, "%ld %ld %ld %ld %ld %ld curveto", (long)cx[1], (long)cy[1], (long)cx[2],
               (long)cy[2], (long)cx[3], (long)cy[3]);
        else
          Line(s->text, "\tC%.4f,%.4f %.4f,%.4f %.4f,%.4f", cx[1] / 64, cy[1] / 64, cx[2] / 64,
               cy[2] / 64, cx[3] / 64, cy[3] / 64);
      }
      Line(s->text, ps ? "stroke" : "\t' />");
      return KV_OK;
    }
    if (s->mode == STROKE_OUT_METAPOST || s->mode == STROKE_OUT_DISCO) return KV_OK;
  }
  StoreStart(s, X[0], Y[0]);
  if (s->mode == STROKE_OUT_DISCO) {
    int64_t ix[STROKE_SPINE_POINTS], iy[STROKE_SPINE_POINTS];
    for (int i = 0; i < STROKE_SPINE_POINTS; i++) {
      ix[i] = (int64_t)X[i];
      iy[i] = (int64_t)Y[i];
    }
    WriteQuartzPlainStroke(s->disco, letters, nLetters, ix, iy, s->lineWidth);
    return KV_OK;
  }
  int j = 0;
  for (int k = 0; k < nLetters; k++) {
    char c = letters[k];
    if (c == 'L' || c == 'h' || c == 's') {
      DrawThickLine(s, X[j], Y[j], X[j + 1], Y[j + 1]);
      j++;
    } else if (c == 'z') {
      DrawThickBezier(X + j, Y + j, s);
      j += 3;
    } else {
      if (SmallStrokeBitmap(c, X[j], Y[j], X[j + 1], Y[j + 1], s) != KV_OK) {
        double cx[4], cy[4];
        SegTypeControlPoints(cx, cy, c, X[j], Y[j], X[j + 1], Y[j + 1]);
        DrawThickBezier(cx, cy, s);
      }
      j++;
    }
  }
  return KV_OK;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_cdltag.h"

#include <algorithm>
#include <string>

#include "core/ch_bitmap.h"
#include "core/ch_opt.h"
#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "strokes/ch_zz.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"
#include "windows/ch_font.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_walk.h"

// One cell per stroke: the first cell shows the strokes up to its own, each
// following cell adds one.  When the room is short the first cells are left
// out (the first cell shown then holds every stroke before it).
int DrawStrokeSequence(Disco *disco, const char *tag, int room, int draw) {
  size_t length = 0;
  const char *value = tag ? TagAttrValue(tag, "zi", &length) : nullptr;
  if (!disco || !value || length == 0) return 0;
  std::string zi(value, length);
  int first = 0;
  int cp = Utf8Decode(zi.c_str(), &first);
  if (cp <= 0) return 0;
  // The variant mark is the character straight after the first one; `first` holds the number of
  // bytes that one took.
  uint32_t variant = ZinVarVariantOfMark((uint32_t)Utf8CharAt(zi.c_str() + first));
  Miaomiao *m = NewMiaomiaoFromBinCdl((uint32_t)cp, variant);
  if (!m) return 0;
  int n = (int)MiaomiaoStrokeCount(m);
  int d = FontBaseline(disco);
  if (n <= 0 || d <= 0) {
    FreeMiaomiao(m);
    return 0;
  }
  int cells = n, skipped = 0;
  // With 12 strokes, cells 20 wide and a room of 100, 5 cells fit and 7 are skipped. The first
  // cell then shows strokes 0 to 7 and the next adds stroke 8.
  if (room < d * n) {
    cells = std::max(room, 0) / d;
    skipped = n - cells;
  }
  int width = d * cells;
  // Measuring leaves here with the same width that drawing would use, before a bitmap is needed.
  if (!draw || cells == 0) {
    FreeMiaomiao(m);
    return width;
  }
  bool plainBrush = FontSettingHZ() == 'p';
  bool grey = !plainBrush && OptSmoothText(OPT_QUERY) && !disco->printing;
  int mw = (int)AdjustFromPointsToPixels(disco, d), oh = (int)AdjustFromPointsToPixels(disco, disco->rowhi);
  KVBitmap cell{};
  KVBitmapSetSize(&cell, mw, oh);
  // A grey cell takes one byte per pixel. Otherwise a row takes one bit per pixel, rounded up to
  // an even number of bytes: 16 pixels give 2 bytes and 17 give 4.
  KVBitmapSetRowBytes(&cell, (int16_t)(grey ? mw : ((mw + 15) / 8) & ~1));
  if (mw <= 0 || oh <= 0 || KVBitmapAlloc(&cell) != KV_OK) {
    FreeMiaomiao(m);
    return 0;
  }
  // The strokes fill 25/32 of the cell's width, made even: 64 pixels give 50, which leaves a
  // margin of 7 on each side.
  int t = (mw * 25 / 32) & ~1;
  StrokeStyle style;
  InitStrokeDrawStyle(&style, (uint64_t)n, !plainBrush, grey, t);
  StrokeDrawState s{};
  s.disco = disco;
  s.bitmap = &cell;
  s.box = {(double)((mw - t) / 2), (double)((oh - t) / 2), (double)t, (double)t};
  s.style = &style;
  s.colors = disco->colors;
  s.outline = !plainBrush;
  s.mode = STROKE_OUT_RASTER;
  if (plainBrush) s.lineWidth = oh >= 96 ? oh / 32 : oh >= 48 ? 2 : 1;
  double x = disco->penX;
  for (int i = 0; i < cells; i++) {
    // The same bitmap serves every cell. After the first, each pass asks for a single stroke,
    // which joins those already there.
    StrokeMiaomiaoAZ(m, &s, 0, i == 0 ? 0 : skipped + i, skipped + i, 1);
    // Each position is worked out from the saved x, so whatever the bitmap drawing does to the pen
    // cannot add up.
    DiscoMoveTo(disco, x + i * d, disco->penY);
    if (grey) DiscoDrawGrayscaleBitmap(disco, &cell);
    else DiscoDrawBitmap(disco, &cell);
  }
  DiscoSetPenX(disco, x + width);
  KVBitmapFree(&cell);
  FreeMiaomiao(m);
  return width;
}

int MeasureStrokeSequenceTag(Disco *disco, const char *tag, int room) {
  return DrawStrokeSequence(disco, tag, room, 0);
}

void DrawStrokeSequenceTag(Disco *disco, const char *tag, int width) {
  DrawStrokeSequence(disco, tag, width, 1);
}

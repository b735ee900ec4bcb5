// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_markel.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "core/ch_bitmap.h"
#include "core/ch_color.h"
#include "core/ch_err.h"
#include "core/ch_opt.h"
#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "strokes/ch_cdlxml.h"
#include "strokes/ch_zz.h"
#include "textmodel/ch_w.h"
#include "windows/ch_cdltag.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"
#include "windows/ch_drawzi.h"
#include "windows/ch_font.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_picture.h"
#include "windows/ch_show.h"
#include "windows/ch_show_line.h"

namespace {

constexpr int FADE_TALL_ROW = 40;   // rows above this fade further
constexpr double FADE_SHORT = 0.7;  // share of the background in the faded colour
constexpr double FADE_TALL = 0.8;
constexpr int SELECTOR_MAX_BYTES = 8;
constexpr int SHAPE_DEFAULT = 3;
constexpr int PRINT_UNITS_PER_BUTTON_PIXEL = 4;
constexpr uint32_t REPLACEMENT = 0xFFFD;
constexpr int SECONDS_PER_MINUTE = 60;

// The plain character that stands for each button shape.
constexpr uint32_t SHAPE_PLAIN[10] = {0x3007, 0x25C1, 0x25C7, 0x25B7, 0x25A1,
                                      0x2318, 0x25B7, 0x25BD, 0x25B3, 0x25B7};

// Clock colours, fore on back.
constexpr KVColorPair CLOCK_ERROR = {0xFFFFFF, 0xFF0000};
constexpr KVColorPair CLOCK_WAITING = {0x500000, 0xB0B0B0};
constexpr KVColorPair CLOCK_WALL = {0x000080, 0xC7C3C7};
constexpr KVColorPair CLOCK_COUNTING = {0x800000, 0xC7C3C7};
constexpr KVColorPair CLOCK_ENDING = {0xFFFFFF, 0xFF0000};
constexpr int CLOCK_ENDING_SECONDS = 10;  // countdowns turn red at this many seconds left
constexpr int CLOCK_STARTING_SECONDS = 2; // a wall clock says "Starting" this long
constexpr int CLOCK_RESTART_ASK_SECONDS = 2;

constexpr int ANNOTATION_MIN_ROW = 22;  // an alternative shrinks to fit down to this row height
constexpr int SMOOTHING_DROP = 2;       // smoothed glyphs reach lower: the drop is that much less
constexpr int NO_MEMORY_BIGCHAR = 1400;
constexpr int NO_MEMORY_DROP = 3700;
constexpr int NO_MEMORY_BUTTON = 3910;
constexpr int NO_MEMORY_COVERAGE = 3920;

int clocksTotal = CLOCK_TOTAL_DEFAULT;
int64_t clocksStartTime = 0;  // seconds since 1970; 0: not started

bool Reveal(Wenjian *doc) { return doc && WjRevealCodes(doc, OPT_QUERY); }

int FirstCode(const char *text) {
  int cp = Utf8CharAt(text);
  return cp <= 0 ? (int)REPLACEMENT : cp;
}

// The value after "shape=" (quoted or bare) when it starts with a digit.
int ShapeOf(const std::string &element, bool *given) {
  size_t at = element.find("shape=");
  *given = at != std::string::npos;
  if (!*given) return SHAPE_DEFAULT;
  at += 6;
  if (at < element.size() && (element[at] == '"' || element[at] == '\'')) at++;
  if (at < element.size() && element[at] >= '0' && element[at] <= '9') return element[at] - '0';
  return SHAPE_DEFAULT;
}

// The button's plain form: its shape's character (the right triangle's
// without a shape: no face has the button mark U+EFFF itself, and the one a
// fallback finds for it draws some private glyph of its own).
void DrawButtonPlain(Disco *d, const std::string &element, double width) {
  bool given = false;
  int shape = ShapeOf(element, &given);
  FontDrawChar(d, SHAPE_PLAIN[shape], (int)width);
}

// A pair of numbers "a<sep>b"; false when the separator is missing.
bool TwoNumbers(const char *text, char separator, int *a, int *b) {
  const char *sep = strchr(text, separator);
  if (!sep) return false;
  *a = atoi(text);
  *b = atoi(sep + 1);
  return true;
}

void DrawTextIn(Disco *d, const char *text, const KVColorPair &pair, double width) {
  KVColorPair colors = pair;
  KVColorPair *before = d->colors;
  double x = d->penX;
  d->colors = &colors;
  DisplayParsedString(d, nullptr, text, MARKUP_DRAW | MARKUP_NO_LIMIT, nullptr, nullptr, nullptr,
                      nullptr);
  d->colors = before;
  double used = d->penX - x;
  if (width - used >= DiscoSpaceWidth(d)) DiscoClearRun(d, DiscoSpaceWidth(d));
}

void DrawClock(Disco *d, const char *tag, double width) {
  const char *error = nullptr;
  int seconds = ClockValueSeconds(tag, &error);
  char text[32];
  int64_t now = OsClockSeconds();
  if (seconds == -2) {
    DrawTextIn(d, error, CLOCK_ERROR, width);
  } else if (seconds >= 0 && !clocksStartTime) {
    snprintf(text, sizeof text, "%d:%02d", seconds / SECONDS_PER_MINUTE,
             seconds % SECONDS_PER_MINUTE);
    DrawTextIn(d, text, CLOCK_WAITING, width);
  } else if (seconds >= 0) {
    int64_t left = seconds + clocksStartTime - now;
    if (left > 0) ClocksRunning(OPT_SET);
    if (left < 0) left = 0;
    snprintf(text, sizeof text, "%d:%02d", (int)(left / SECONDS_PER_MINUTE),
             (int)(left % SECONDS_PER_MINUTE));
    DrawTextIn(d, text, left > CLOCK_ENDING_SECONDS ? CLOCK_COUNTING : CLOCK_ENDING, width);
  } else {
    ClocksRunning(OPT_SET);
    if (clocksStartTime && now - clocksStartTime < CLOCK_STARTING_SECONDS) {
      snprintf(text, sizeof text, "Starting");
    } else {
      time_t t = (time_t)now;
      struct tm local;
      localtime_r(&t, &local);
      snprintf(text, sizeof text, "%d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    }
    DrawTextIn(d, text, CLOCK_WALL, width);
  }
}

void DrawGroup(Disco *d, Wenjian *doc, const std::string &group, double width) {
  size_t length = 0;
  bool upper = MarkupInAnnotationRow();
  const char *alt = MarkupAltSplit(group.c_str(), upper ? 1 : 0, &length);
  if (!alt) return;
  std::string copy(alt, std::min(length, (size_t)MARKUP_ALT_MAX));
  double x = d->penX, y = d->penY;
  int rowhi = d->rowhi;
  if (upper) DiscoSetPenY(d, y + MarkupAnnotationDrop(d));
  int was = MarkupSetAnnotationRow(0);
  double w = ParsedStringWidthOf(d, doc, copy.c_str());
  while (w > width && d->rowhi > ANNOTATION_MIN_ROW) {
    DiscoSetRowHeight(d, d->rowhi - 1);
    w = ParsedStringWidthOf(d, doc, copy.c_str());
  }
  DiscoSetPenX(d, x + std::max(0.0, (width - w) / 2));
  DisplayParsedString(d, doc, copy.c_str(), MARKUP_DRAW | MARKUP_NO_CLEAR | MARKUP_NO_LIMIT,
                      nullptr, nullptr, nullptr, nullptr);
  MarkupSetAnnotationRow(was);
  DiscoSetRowHeight(d, rowhi);
  DiscoSetPenY(d, y);
}

void DrawQov(Disco *d, Wenjian *doc, const std::string &tag, double width) {
  KVColorPair *before = d->colors;
  KVColorPair pair = d->colors ? *d->colors : *ColorGetNormal();
  char color[64];
  bool colorGiven = false;
  if (TagAttrCopy(tag.c_str(), "color", color, sizeof color)) {
    uint32_t rgb;
    if (strcmp(color, "invert") == 0) {
      std::swap(pair.fg, pair.bg);
      d->colors = &pair;
      colorGiven = true;
    } else if (ColorParseName(color, &rgb) == KV_OK) {
      pair.fg = rgb;
      d->colors = &pair;
      colorGiven = true;
    }
  }
  size_t valueLength = 0;
  const char *value = TagAttrValue(tag.c_str(), "value", &valueLength);
  if (value) {
    std::string text(value, std::min(valueLength, (size_t)MARKUP_QOV_VALUE_MAX));
    if (colorGiven && !text.empty() && text.back() == ' ') text.pop_back();
    DisplayParsedString(d, doc, text.c_str(), MARKUP_DRAW, nullptr, nullptr, nullptr, nullptr);
  } else if (TagFindAttr(tag.c_str(), "src")) {
    DrawPictureRow(d, doc, tag.c_str(), (int)width);
  } else {
    RegenerateTriangleColorBitmap(d, (int)width, tag.c_str());
  }
  d->colors = before;
}


// The blank pixel rows below the ink of "g" drawn at the top of a row, plus
// one: how far the pinyin of an annotation row is lowered to sit on the
// hanzi below it.  Drawn with a Disco of its own into a 1-bit image.
int MeasureDescender(Disco *disco) {
  KVColorPair ink = {0x000000, 0xFFFFFF};
  Disco *probe = DiscoNew(&ink, disco->rowhi);
  int width = probe ? FontDrawChar(probe, 'g', 0) : 0;
  cairo_surface_t *surface =
      width > 0 ? cairo_image_surface_create(CAIRO_FORMAT_A1, width, disco->rowhi) : nullptr;
  if (!probe || !surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    if (surface) cairo_surface_destroy(surface);
    DiscoFree(probe);
    SorryNoMemory(NO_MEMORY_DROP);
    return 0;
  }
  cairo_t *cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  DiscoBeginDraw(probe, cr, nullptr);
  DiscoMoveTo(probe, 0, 0);
  FontDrawChar(probe, 'g', width);
  DiscoEndDraw(probe);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char *data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  int lowest = -1;
  for (int y = 0; y < disco->rowhi; y++)
    for (int i = 0; i < stride; i++)
      if (data[y * stride + i]) {
        lowest = y;
        break;
      }
  cairo_surface_destroy(surface);
  DiscoFree(probe);
  return lowest < 0 ? 0 : disco->rowhi - lowest;
}
}  // namespace

// ---- big characters ------------------------------------------------------------------------

int BigCharRows(const char *tag, int *a, int *b) {
  char rows[32];
  int ra = 0, rb = 0;
  if (!TagAttrCopy(tag, "row", rows, sizeof rows) || sscanf(rows, "%d/%d", &ra, &rb) != 2)
    return 0;
  if (ra <= 0 || ra > rb || rb > BIGCHAR_MAX_ROWS) return 0;
  if (a) *a = ra;
  if (b) *b = rb;
  return 1;
}

size_t IsBigCharTag(const char *text) {
  size_t n = TagMatch(text, "big");
  if (!n || !TagFindAttr(text, "zi") || !BigCharRows(text, nullptr, nullptr)) return 0;
  return n;
}

int BigCharRowHeight(const Disco *disco, const char *tag) {
  int a = 0, b = 0;
  if (!BigCharRows(tag, &a, &b) || b == 1) return FontBaseline(disco);
  return b * disco->rowhi;
}


namespace {

// The description of each button shape in the 128 box, drawn where the
// plain character would otherwise stand.  Every path stroke spans the box
// (points 0,0 128,128) except the small triangle.
const char *const SHAPE_CDL[10] = {
    "<cdl char='\u3007' uni='3007'><stroke type='o' points='10,10 118,118' /></cdl>",
    "<cdl char='\u25C1' uni='25C1'><stroke type='path' points='0,0 128,128' "
    "path='M128,0 L128,128 L0,64z' /></cdl>",
    "<cdl char='\u25C7' uni='25C7'><stroke type='path' points='8,8 120,120' "
    "path='M0,64 L64,0 L128,64 L64,128 L0,64z' /></cdl>",
    "<cdl char='\u25B7' uni='25B7'><stroke type='path' points='0,0 128,128' "
    "path='M0,0 L0,128 L128,64z' /></cdl>",
    "<cdl char='\u25A1' uni='25A1'><stroke type='path' points='0,0 128,128' "
    "path='M0,0 L128,0 L128,128 L0,128 L0,0z' /></cdl>",
    "<cdl char='\u2318' uni='2318'><stroke type='o' points='0,0 50,50' />"
    "<stroke type='o' points='78,0 128,50' /><stroke type='o' points='0,78 50,128' />"
    "<stroke type='o' points='78,78 128,128' /><comp char='\u53E3' uni='53E3' "
    "points='46,46 82,82' /></cdl>",
    "<cdl char='\u25B7' uni='25B7'><stroke type='path' points='20,20 108,108' "
    "path='M0,0 L0,128 L128,64z' /></cdl>",
    "<cdl char='\u25BD' uni='25BD'><stroke type='path' points='0,0 128,128' "
    "path='M0,0 L128,0 L64,128z' /></cdl>",
    "<cdl char='\u25B3' uni='25B3'><stroke type='path' points='0,0 128,128' "
    "path='M0,128 L128,128 L64,0z' /></cdl>",
    "<cdl char='\u2605' uni='2605'><stroke type='path' points='0,0 128,128' "
    "path='M0,48 L128,48 L20,128 L64,0 L108,128 L0,48z' /></cdl>",
};

constexpr int BUTTON_PASSES = 9;
constexpr int BUTTON_SHADES = 7;
constexpr int BUTTON_TALL_ROW_PX = 40;    // rows this tall count any coverage as inside
constexpr int BUTTON_COVERAGE_MIN = 41;   // smaller rows: coverage above this is inside
constexpr int BUTTON_GLYPH_NUM = 25;      // the glyph's side is 25/32 of the cell
constexpr int BUTTON_GLYPH_DEN = 32;
constexpr int BIGCHAR_STROKE_WEIGHT = -1;  // brush outlines, as hanzi in text

ButtonGlyphPainter buttonPainter = nullptr;
int buttonWarningStop = 0;
// One colour buffer serves every button: buttons are drawn one at a time and
// a page holds many of them.
uint8_t *buttonPixels = nullptr;
size_t buttonPixelsSize = 0;
size_t bigCharLargest = 0;

// Shaded buttons as painted, the most recently drawn first: a page of
// results holds a button on every row, each painted in nine passes from
// its description, and all alike.  The key is everything the pixels
// follow.
struct ButtonKey {
  ButtonGlyphPainter painter;
  int shape, wPx, hPx;
  uint32_t back, titleFg, titleBg;
  bool operator==(const ButtonKey &o) const {
    return painter == o.painter && shape == o.shape && wPx == o.wPx && hPx == o.hPx && back == o.back &&
           titleFg == o.titleFg && titleBg == o.titleBg;
  }
};
struct KeptButton {
  ButtonKey key;
  std::vector<uint8_t> pixels;  // wPx x hPx, 4 bytes each as PutPixel writes them
};
constexpr size_t BUTTONS_KEPT = 16;  // shapes x sizes x colours in use at once
std::vector<KeptButton> keptButtons;

int DevicePixels(Disco *d, double points) {
  return (int)AdjustFromPointsToPixels(d, std::max(0.0, std::floor(points)));
}

void PutPixel(uint8_t *p, uint32_t rgb) {
  p[0] = 0xFF;
  p[1] = (uint8_t)(rgb >> 16);
  p[2] = (uint8_t)(rgb >> 8);
  p[3] = (uint8_t)rgb;
}

}  // namespace

const char *TriangleShapeCdl(int shape) {
  return shape >= 0 && shape <= 9 ? SHAPE_CDL[shape] : SHAPE_CDL[SHAPE_DEFAULT];
}

void MarkupSetButtonGlyphPainter(ButtonGlyphPainter painter) { buttonPainter = painter; }

KVStatus MarkupStrokeButtonPainter(const char *cdl, int pass, KVBitmap *coverage, int x, int y,
                                   int side) {
  Miaomiao *description = NewMiaomiao();
  if (!description) return KV_ERR_MEM_FULL;
  KVStatus status = MiaomiaoFromCdlXml(cdl, description);
  if (status == KV_OK) {
    // Each later pass draws the outline narrower, closer to the centre, so
    // the passes shade the glyph from its rim inward.
    int inset = pass * side / (2 * BUTTON_PASSES);
    int inner = side - 2 * inset;
    status = inner > 0 ? DrawMiaomiao(nullptr, description, coverage, x + inset, y + inset, inner,
                                      -1, inner, nullptr, 1)
                       : KV_NOT_OK;
  }
  FreeMiaomiao(description);
  return status;
}

namespace {

// Paints the shaded glyph of `shape` into buttonPixels (wPx x hPx, 4 bytes
// a pixel), over the background: 1 when every pass painted; 0 when the
// painter failed (warned, the cell left as far as it got); -1 without the
// memory for it (nothing to draw).
int PaintButton(int shape, int wPx, int hPx, uint32_t back) {
  size_t need = (size_t)wPx * (size_t)hPx * 4;
  for (size_t i = 0; i < need; i += 4) PutPixel(buttonPixels + i, back);
  std::vector<uint8_t> cover;
  try {
    cover.assign((size_t)wPx * (size_t)hPx, 0);
  } catch (const std::bad_alloc &) {
    SorryNoMemory(NO_MEMORY_COVERAGE);
    return -1;
  }
  KVBitmap coverage = {cover.data(), wPx, wPx, hPx};
  int side = (wPx * BUTTON_GLYPH_NUM / BUTTON_GLYPH_DEN) & ~1;
  int gx = (wPx - side) / 2, gy = (hPx - side) / 2;
  const char *cdl = TriangleShapeCdl(shape);
  if (buttonPainter(cdl, 0, &coverage, gx, gy, side) != KV_OK) {
    ReportWarning("RegenerateTriangleColorBitmap", &buttonWarningStop);
    return 0;
  }
  // Seven shades from the title background (the rim) to the title
  // foreground (the centre); each narrower pass paints the next pair.
  const KVColorPair *title = ColorGetTitle();
  uint32_t shade[BUTTON_SHADES];
  for (int i = 0; i < BUTTON_SHADES; i++)
    shade[i] = ColorMix(title->fg, title->bg, (double)i / (BUTTON_SHADES - 1));
  for (size_t i = 0; i < cover.size(); i++)
    PutPixel(buttonPixels + 4 * i, ColorMix(shade[0], back, cover[i] / 255.0));
  int inside = hPx >= BUTTON_TALL_ROW_PX ? 0 : BUTTON_COVERAGE_MIN;
  for (int pass = 1; pass < BUTTON_PASSES; pass++) {
    std::fill(cover.begin(), cover.end(), 0);
    if (buttonPainter(cdl, pass, &coverage, gx, gy, side) != KV_OK) return 0;
    int lo = (pass - 1) * (BUTTON_SHADES - 1) / (BUTTON_PASSES - 1);
    for (size_t i = 0; i < cover.size(); i++)
      if (cover[i] > inside)
        PutPixel(buttonPixels + 4 * i, ColorMix(shade[lo + 1], shade[lo], cover[i] / 255.0));
  }
  return 1;
}

}  // namespace

void RegenerateTriangleColorBitmap(Disco *d, int width, const char *element) {
  std::string text = element ? element : "";
  double x = d->penX, y = d->penY;
  // On paper as on the screen: the shaded glyph, at the printer's units.
  if (FontSettingHZ() == 'p' || !buttonPainter) {
    DrawButtonPlain(d, text, width);
    return;
  }
  bool given = false;
  int shape = ShapeOf(text, &given);
  // On paper the glyph's pixels are PRINT_UNITS_PER_BUTTON_PIXEL printer
  // units wide (300 to the inch): finer than a screen's, and a page of
  // buttons is drawn in a moment.
  const int scale = d->printing ? PRINT_UNITS_PER_BUTTON_PIXEL : 1;
  int wPx = DevicePixels(d, width) / scale, hPx = DevicePixels(d, d->rowhi) / scale;
  if (wPx < 1 || hPx < 1) return;
  size_t need = (size_t)wPx * (size_t)hPx * 4;
  if (need > buttonPixelsSize) {
    uint8_t *grown = (uint8_t *)realloc(buttonPixels, need);
    if (!grown) {
      SorryNoMemory(NO_MEMORY_BUTTON);
      return;
    }
    buttonPixels = grown;
    buttonPixelsSize = need;
  }
  uint32_t back = (d->colors ? d->colors : ColorGetNormal())->bg;
  const KVColorPair *title = ColorGetTitle();
  const ButtonKey key{buttonPainter, shape, wPx, hPx, back, title->fg, title->bg};
  auto kept = std::find_if(keptButtons.begin(), keptButtons.end(),
                           [&](const KeptButton &k) { return k.key == key; });
  if (kept != keptButtons.end()) {
    std::rotate(keptButtons.begin(), kept, kept + 1);
    memcpy(buttonPixels, keptButtons.front().pixels.data(), need);
  } else {
    int painted = PaintButton(shape, wPx, hPx, back);
    if (painted < 0) return;
    if (painted > 0) {
      try {
        if (keptButtons.size() >= BUTTONS_KEPT) keptButtons.pop_back();
        keptButtons.insert(keptButtons.begin(),
                           KeptButton{key, std::vector<uint8_t>(buttonPixels, buttonPixels + need)});
      } catch (const std::bad_alloc &) {
        keptButtons.clear();  // drawn all the same, only not kept
      }
    }
  }
  KVBitmap colour = {buttonPixels, 4 * wPx, wPx, hPx};
  cairo_t *cr = scale > 1 ? DiscoContextRef(d) : nullptr;
  if (cr) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, scale, scale);
    DiscoMoveTo(d, 0, 0);
  }
  DiscoDrawRGBBitmap(d, &colour, 0);
  if (cr) cairo_restore(cr);
  DiscoMoveTo(d, x + width, y);
}

void MarkupForgetButtons() { keptButtons.clear(); }

void BigCharSliceBox(int widthPx, int rowPx, int a, int b, KVRect *box) {
  int side = (widthPx - widthPx / 4) & ~1;
  box->width = box->height = side;
  box->x = (widthPx - side) / 2;
  box->y = (rowPx * b - side) / 2 - (a - 1) * rowPx;
}

size_t MarkupBigCharLargestBitmapForTest(int reset) {
  size_t was = bigCharLargest;
  if (reset) bigCharLargest = 0;
  return was;
}

void DrawBigChar(Disco *d, const char *tag, double width) {
  int a = 0, b = 0;
  size_t ziLength = 0;
  const char *zi = TagAttrValue(tag, "zi", &ziLength);
  if (!zi || !ziLength || !BigCharRows(tag, &a, &b)) return;
  uint32_t cp = (uint32_t)FirstCode(std::string(zi, ziLength).c_str());
  double x = d->penX, y = d->penY;
  int wPx = DevicePixels(d, width), rowPx = DevicePixels(d, d->rowhi);
  if (wPx < 1 || rowPx < 1) return;
  // Only row a's slice is rendered: the whole character b rows high would
  // be b times the memory and strokes for every row drawn.  Smooth text
  // gets a byte of coverage per pixel, else one bit per pixel, as the
  // stroke rasteriser writes them.
  const int smooth = OptSmoothText(OPT_QUERY);
  const int rowBytes = smooth ? wPx : ((wPx + 15) / 8 & ~1);
  std::vector<uint8_t> pixels;
  try {
    pixels.assign((size_t)rowBytes * (size_t)rowPx, 0);
  } catch (const std::bad_alloc &) {
    SorryNoMemory(NO_MEMORY_BIGCHAR);
    return;
  }
  bigCharLargest = std::max(bigCharLargest, pixels.size());
  KVBitmap slice = {pixels.data(), rowBytes, wPx, rowPx};
  KVRect box;
  BigCharSliceBox(wPx, rowPx, a, b, &box);
  KVStatus drawn = KV_NOT_OK;
  Miaomiao *description = NewMiaomiaoFromBinCdl(cp, 0);
  if (description && description->nodeCount)
    drawn = DrawMiaomiao(d, description, &slice, box.x, box.y, (int)box.width,
                         BIGCHAR_STROKE_WEIGHT, (int)box.height, d->colors, smooth);
  if (description) FreeMiaomiao(description);
  if (drawn == KV_OK) {
    if (smooth) DiscoDrawGrayscaleBitmap(d, &slice);
    else DiscoDrawBitmap(d, &slice);
  } else if (a == 1) {
    // Without a drawable description the font's glyph stands in the top row.
    FontDrawChar(d, cp, std::min((int)width, FontBaseline(d)));
  }
  DiscoMoveTo(d, x + width, y);
}

// ---- clocks ----------------------------------------------------------------------------------

int ClocksTotal() { return clocksTotal; }
void ClocksSetTotal(int seconds) { clocksTotal = seconds; }

int ClockValueSeconds(const char *tag, const char **error) {
  char value[64];
  int a = 0, b = 0;
  if (error) *error = nullptr;
  bool validTotal = false;
  if (TagAttrCopy(tag, "total", value, sizeof value)) {
    if (!TwoNumbers(value, ':', &a, &b)) {
      if (error) *error = "total=m:s";
      return -2;
    }
    clocksTotal = a * SECONDS_PER_MINUTE + b;
    validTotal = true;
  }
  if (TagAttrCopy(tag, "finish", value, sizeof value)) {
    if (!TwoNumbers(value, ':', &a, &b)) {
      if (error) *error = "finish=h:m";
      return -2;
    }
    if (clocksStartTime) {
      // A class that starts in the afternoon means 2:00 as 14:00; one that
      // starts just after midnight means 12:30 as 0:30.
      time_t start = (time_t)clocksStartTime;
      struct tm at;
      localtime_r(&start, &at);
      if (a < 12 && at.tm_hour > 12) a += 12;
      if (a == 12 && at.tm_hour < 1) a = 0;
      at.tm_hour = a;
      at.tm_min = b;
      at.tm_sec = 0;
      at.tm_isdst = -1;
      int64_t span = (int64_t)mktime(&at) - clocksStartTime;
      if (!validTotal || (span > 0 && span < clocksTotal)) clocksTotal = (int)span;
    }
  }
  if (!TagAttrCopy(tag, "value", value, sizeof value)) return -1;
  if (TwoNumbers(value, ':', &a, &b)) return a * SECONDS_PER_MINUTE + b;
  if (TwoNumbers(value, '/', &a, &b)) return (int)((long long)a * clocksTotal / (b == 0 ? 1 : b));
  if (error) *error = "val=m:s or x/y";
  return -2;
}

int MarkupClockWidth(Disco *disco, const char *tag) {
  const char *error = nullptr;
  int seconds = ClockValueSeconds(tag, &error);
  std::string sample = "88:88:88";
  if (seconds == -2) {
    sample = error;
  } else if (seconds >= 0) {
    // Every minute digit after the first becomes 0, a lone digit too:
    // 5 minutes is measured as 0:88, 123 as 100:88.
    std::string minutes = std::to_string(seconds / SECONDS_PER_MINUTE);
    if (minutes.size() == 1) minutes = "0";
    for (size_t i = 1; i < minutes.size(); i++) minutes[i] = '0';
    sample = minutes + ":88";
  }
  return (int)ParsedStringWidth(disco, sample.c_str());
}

// ---- annotation groups -------------------------------------------------------------------------

const char *MarkupAltSplit(const char *group, int which, size_t *length) {
  if (length) *length = 0;
  if (!group || group[0] != '{') return nullptr;
  const char *bar = strchr(group, '|');
  if (!bar) return nullptr;
  const char *close = strchr(bar, '}');
  if (!close) return nullptr;
  const char *start = which == 0 ? group + 1 : bar + 1;
  const char *end = which == 0 ? bar : close;
  if (length) *length = (size_t)(end - start);
  return start;
}

double MarkupAltWidth(Disco *disco, Wenjian *document, const char *group, int which) {
  size_t length = 0;
  const char *alt = MarkupAltSplit(group, which, &length);
  if (!alt) return 0;
  std::string copy(alt, std::min(length, (size_t)MARKUP_ALT_MAX));
  return ParsedStringWidthOf(disco, document, copy.c_str());
}

// The drop is measured once per row height: fonts and sizes changing
// forget it.
static int dropRowHeight = 0;
static int dropMeasured = 0;

void MarkupForgetMetrics() { dropRowHeight = 0; }

int MarkupAnnotationDrop(Disco *disco) {
  if (dropRowHeight != disco->rowhi) {
    dropRowHeight = disco->rowhi;
    dropMeasured = MeasureDescender(disco);
  }
  int drop = dropMeasured;
  if (OptSmoothText(OPT_QUERY) && !disco->printing) drop = std::max(0, drop - SMOOTHING_DROP);
  return drop;
}

// ---- drawing one cell ----------------------------------------------------------------------------

uint32_t MarkupFadedColour(const Disco *disco) {
  const KVColorPair *pair = disco->colors ? disco->colors : ColorGetNormal();
  double d = disco->rowhi <= FADE_TALL_ROW ? FADE_SHORT : FADE_TALL;
  return ColorMix(pair->bg, pair->fg, d);
}

void MarkupBlendColour(Disco *disco, uint32_t codePoint, int width) {
  KVColorPair *before = disco->colors;
  KVColorPair faded = {MarkupFadedColour(disco), before ? before->bg : ColorGetNormal()->bg};
  disco->colors = &faded;
  FontDrawChar(disco, codePoint, width);
  disco->colors = before;
}

void MarkupDrawElement(Disco *d, Wenjian *doc, const char *text, size_t length, int kind,
                       double width) {
  if (MarkupInAnnotationRow() && kind != MK_STYLE && kind != MK_FONT && kind != MK_ANNOTATION)
    return;
  if (ShowDrawingAllNow(OPT_QUERY)) {
    if (kind == MK_CLOCK) {
      KVRect cell = {d->penX, d->penY, width, (double)d->rowhi};
      OsWinInvalidateRect(d->osWin, &cell);
    }
    return;
  }
  std::string element(text, length);
  bool codes = Reveal(doc) && OptGlyphFlagA(OPT_QUERY);
  int w = (int)width;
  switch (kind) {
    case MK_CHAR: {
      int cp = FirstCode(element.c_str());
      if (codes && (cp == 0x00A0 || cp == 0x200B))
        MarkupBlendColour(d, '~', w);
      else
        FontDrawChar(d, (uint32_t)cp, w);
      break;
    }
    case MK_BLANK:
      if (codes) {
        int cp = FirstCode(element.c_str());
        uint32_t shown = cp == ' ' ? '*' : cp == '\t' ? '+' : cp == 0x3000 ? '#' : '_';
        MarkupBlendColour(d, shown, w);
      }
      break;
    case MK_RULE:
      DiscoDrawMidBar(d, width);
      break;
    case MK_BUTTON:
      RegenerateTriangleColorBitmap(d, (int)width, element.c_str());
      break;
    case MK_PICTURE:
      DrawPictureRow(d, doc, element.c_str(), w);
      break;
    case MK_BIGCHAR:
      DrawBigChar(d, element.c_str(), width);
      break;
    case MK_STROKES:
      DrawStrokeSequenceTag(d, element.c_str(), w);
      break;
    case MK_MARKS: {
      double x = d->penX;
      FontDrawWithMarks(d, element.c_str(), w);
      DiscoSetPenX(d, x + width);
      break;
    }
    case MK_SELECTOR: {
      std::string shown = element.substr(0, SELECTOR_MAX_BYTES);
      double x = d->penX;
      if (OsDrawString(d, shown.c_str(), w) == 0) {
        DiscoSetPenX(d, x);
        FontDrawChar(d, (uint32_t)FirstCode(shown.c_str()), w);
      }
      DiscoSetPenX(d, x + width);
      break;
    }
    case MK_STYLE: {
      int closing = 0;
      int bit = MarkupStyleBit(element.c_str(), &closing);
      if (closing)
        d->style &= (uint8_t)~bit;
      else
        d->style |= (uint8_t)bit;
      break;
    }
    case MK_QOV:
      DrawQov(d, doc, element, width);
      break;
    case MK_FONT:
      MarkupApplyFont(d, element.c_str());
      break;
    case MK_CDL:
      FontDrawCdlXml(d, element.c_str(), w);
      break;
    case MK_VARIANT: {
      // The character and the mark of its variant: the variant's own
      // description when there is one, else the character.
      const char *p = element.c_str();
      int cp = Utf8Next(&p);
      int mark = Utf8Next(&p);
      uint32_t variant = mark > 0 ? ZinVarVariantOfMark((uint32_t)mark) : 0;
      if (cp > 0) FontDrawCodePoint(d, (uint32_t)cp, variant, w);
      break;
    }
    case MK_CLOCK:
      DrawClock(d, element.c_str(), width);
      break;
    case MK_ANNOTATION:
      DrawGroup(d, doc, element, width);
      break;
    default:  // hidden
      break;
  }
}

static int clocksRunning = 0;

int ClocksRunning(int op) { return OptFlagOp(&clocksRunning, op); }

int ClocksStarted() { return clocksStartTime != 0; }

int64_t ClocksStartTime() { return clocksStartTime; }

void ClocksStart() {
  int64_t now = OsClockSeconds();
  if (clocksStartTime && now - clocksStartTime > CLOCK_RESTART_ASK_SECONDS &&
      DialogAskOK("Start the clocks again?") != KV_OK)
    return;
  clocksStartTime = now;
  ClocksRunning(OPT_SET);
  ShowRedrawAllNow();
}

void ClocksResetForTest() {
  clocksStartTime = 0;
  clocksTotal = CLOCK_TOTAL_DEFAULT;
  clocksRunning = 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_font.h"

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "dict/ch_codetab.h"
#include "strokes/ch_bincdl.h"
#include "strokes/ch_cdlxml.h"
#include "strokes/ch_zz.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"
#include "windows/ch_drawzi.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_hbf.h"

const char kFontExtBFile[] = "cjkxb128.bin";
const char kFontExtCFile[] = "cjkxc128.bin";

namespace {

constexpr int SPACE_ROW_SMALL = 26;   // rows below this: a 6-pixel space
constexpr int SPACE_ROW_MEDIUM = 34;  // rows below this: an 8-pixel space
constexpr int SPACE_WIDTH_SMALL = 6;
constexpr int SPACE_WIDTH_MEDIUM = 8;
constexpr uint32_t PILCROW = 0x00B6;
constexpr uint32_t BLACK_DIAMOND = 0x25C6;
constexpr uint32_t DOT_BELOW = 0x0323;
constexpr uint32_t MACRON_BELOW = 0x0320;
constexpr uint32_t DOTLESS_I = 0x0131;
constexpr uint32_t I_DOT_BELOW = 0x1ECB;
constexpr uint32_t PRIVATE_PLACEHOLDER = 0xEFDF;  // the stroked font's glyph for unnamed private codes
constexpr uint32_t TRIANGLE_BUTTON_MARK = 0xEFFF;
constexpr uint32_t WHITE_RIGHT_TRIANGLE = 0x25B7;
constexpr uint32_t PRIVATE_NAMED_FIRST = 0x100000;
constexpr uint32_t PRIVATE_NAMED_LAST = 0x102BED;
constexpr uint32_t VARIANT_MARK_FIRST = 0xF0000;
constexpr uint32_t VARIANT_MARK_LAST = 0xF0032;
constexpr uint32_t FULLWIDTH_ASCII_FIRST = 0xFF01;
constexpr uint32_t FULLWIDTH_ASCII_LAST = 0xFF5E;
constexpr uint32_t FULLWIDTH_OFFSET = 0xFEE0;
constexpr int MARKS_MAX = 3;
constexpr int EXT_GLYPH_BYTES = FONT_EXT_GLYPH * FONT_EXT_GLYPH / 8;
constexpr uint32_t HBF_SHRINK_FROM = 0x0500;
constexpr uint32_t EXT_PLANES_FIRST = 0x20000;  // Extension B onwards: the 128 x 128 bitmaps  // HBF glyphs above this get the 7/8 margin

int overstrike = 0;
int directDrawing = 1;

bool In(uint32_t c, uint32_t first, uint32_t last) { return c >= first && c <= last; }

int Standard(const Disco *d) { return FontBaseline(d); }

int Pixels(Disco *d, double points) { return static_cast<int>(AdjustFromPointsToPixels(d, points)); }

void CutCornerBox(Disco *d, int w) {
  DiscoFrameRounded(d, DiscoFore(d), d->penX + 1, d->penY + 1, w - 2, d->rowhi - 2);
}

bool IsSpace(uint32_t c) {
  return c == '\t' || c == ' ' || c == 0x00A0 || c == 0x3000 || In(c, 0x2000, 0x200C) || c == 0xFEFF;
}

// The width of a space character (the fractions of the space width s).
int SpaceWidth(Disco *d, uint32_t c) {
  int s = DiscoSpaceWidth(d);
  bool small = d->spaceWidth == 0 && d->rowhi < SPACE_ROW_MEDIUM;
  switch (c) {
    case 0x2001: case 0x2003: return 2 * s;
    case 0x2004: return 2 * s / 3;
    case 0x2005: return s / 2;
    case 0x2006: case 0x2009: return small ? 3 : s / 3 + 1;
    case 0x2007: return FontDrawCharPlain(d, '0');
    case 0x2008: return FontDrawCharPlain(d, '.');
    case 0x200A: return small ? (d->rowhi < SPACE_ROW_SMALL ? 2 : 3) : s / 4 + 1;
    case 0x200B: case 0x200C: case 0xFEFF: return 0;
    case 0x3000: return Standard(d);
    default: return s;
  }
}

// ---- symbols as lines ------------------------------------------------------------------------

enum { LINE_WHOLE = 0, LINE_BROKEN = 1, LINE_BROKEN_TWICE = 2 };
constexpr int SYMBOL_LINES_MAX = 6;

struct Symbol {
  int n;                      // lines
  int kinds[SYMBOL_LINES_MAX];  // top line first
  bool cross;                 // both diagonals over the cell
  bool pitchByLines;          // pitch Wp / n, else Wp / 3
};

void LowBits(Symbol *s, uint32_t bits) {
  for (int i = 0; i < s->n; i++) s->kinds[i] = (bits >> i) & 1 ? LINE_BROKEN : LINE_WHOLE;
}

bool SymbolOf(uint32_t c, Symbol *s) {
  *s = Symbol{};
  if (In(c, 0x2630, 0x2637)) {
    s->n = 3;
    LowBits(s, c - 0x2630);
  } else if (In(c, 0x4DC0, 0x4DFF) || In(c, 0xF000, 0xF03F)) {
    s->n = 6;
    s->pitchByLines = true;
    s->cross = c >= 0xF000;
    LowBits(s, (c >= 0xF000 ? c : UniHexagramToPrivate(c - 0x4DC0)) & 0x3F);
  } else if (In(c, 0x268A, 0x268B)) {
    s->n = 1;
    LowBits(s, c - 0x268A);
  } else if (In(c, 0x268C, 0x268F)) {
    s->n = 2;
    LowBits(s, c - 0x268C);
  } else if (In(c, 0x1D306, 0x1D356)) {
    s->n = 4;
    s->pitchByLines = true;
    uint32_t v = c - 0x1D306;
    for (int i = 3; i >= 0; i--, v /= 3) s->kinds[i] = static_cast<int>(v % 3);
  } else if (c == 0x1D300) {
    s->n = 1;
    s->kinds[0] = LINE_BROKEN_TWICE;
  } else if (In(c, 0x1D301, 0x1D305)) {
    static const int kPairs[5][2] = {{0, 2}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};
    s->n = 2;
    s->kinds[0] = kPairs[c - 0x1D301][0];
    s->kinds[1] = kPairs[c - 0x1D301][1];
  } else {
    return false;
  }
  return true;
}

void Span(KVBitmap *b, int y0, int rows, int x0, int x1) {
  for (int y = y0; y < y0 + rows; y++)
    for (int x = x0; x <= x1; x++) KVBitmapSetPixel(b, x, y);
}

void DrawSymbol(Disco *d, const Symbol &s, int w) {
  int wp = Pixels(d, w), hp = Pixels(d, d->rowhi);
  if (wp <= 0 || hp <= 0) return;
  KVBitmap b{};
  b.width = wp;
  b.height = hp;
  b.rowBytes = (wp + 15) / 16 * 2;
  b.data = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(b.rowBytes) * hp));
  if (!b.data) {
    SorryNoMemory(4146);
    return;
  }
  int p = s.pitchByLines ? wp / s.n : wp / 3;
  int thick = p / 2;
  int top = (hp - p / 2 - p * (s.n - 1)) / 2;
  int m = wp / 8, h = wp / 2, g = (wp + 4 - 2 * m) / 10;
  for (int i = 0; i < s.n; i++) {
    int y = top + i * p;
    switch (s.kinds[i]) {
      case LINE_WHOLE: Span(&b, y, thick, m, wp - m - 1); break;
      case LINE_BROKEN:
        Span(&b, y, thick, m, h - m);
        Span(&b, y, thick, wp - 1 - h + m, wp - m - 1);
        break;
      default:
        Span(&b, y, thick, m, wp - 1 - 2 * h + 2 * g + m);
        Span(&b, y, thick, h - g, wp - 1 - h + g);
        Span(&b, y, thick, 2 * h - 2 * g - m, wp - m - 1);
        break;
    }
  }
  if (s.cross) {
    KVBitmapDrawLine(&b, 1, 1, wp - 2, hp - 2);
    KVBitmapDrawLine(&b, wp - 2, 1, 1, hp - 2);
  }
  DiscoDrawBitmap(d, &b);
  MemFree(b.data);
}

// ---- the Extension B/C bitmap files ------------------------------------------------------------

struct ExtFile {
  const char *name;
  uint32_t first, last;
  FILE *file;
  bool tried;
};
ExtFile extFiles[] = {
    {kFontExtBFile, 0x20000, 0x2A6D6, nullptr, false},
    {kFontExtCFile, 0x2A700, 0x2B734, nullptr, false},
};
uint8_t extGlyph[HBF_GLYPH_MAX];  // shared by both files and the HBF font

bool ReadExtGlyph(uint32_t c) {
  for (ExtFile &f : extFiles) {
    if (!In(c, f.first, f.last)) continue;
    if (!f.tried) {
      f.tried = true;
      f.file = PathOpenFile(PATH_FONTS, f.name, "rb", nullptr, 0);
    }
    if (!f.file) return false;
    off_t at = static_cast<off_t>(c - f.first) * EXT_GLYPH_BYTES;
    return fseeko(f.file, at, SEEK_SET) == 0 &&
           fread(extGlyph, 1, EXT_GLYPH_BYTES, f.file) == static_cast<size_t>(EXT_GLYPH_BYTES);
  }
  return false;
}

// ---- marks ------------------------------------------------------------------------------------------

bool RaisedToneBase(uint32_t base) {
  return base < 0x5B || base == 0xDC || base == 0xFC || base == 0x1EA0 || base == 0x1EB8 ||
         base == 0x1ECA || base == 0x1ECC || base == 0x1EE4;
}

bool PinyinByFreeType(const Disco *d) { return FontPinyinSource() == 'f' && d->spaceWidth == 0; }

// The character from the FreeType faces, then the HBF font, centred in its
// cell: the pinyin face first for Latin letters, the hanzi face first for
// the rest.  False when none of them has it.
bool DrawFromFaces(Disco *d, uint32_t c, int w, bool hanziFirst) {
  if (FontRenderGlyphInCell(d, c, w, hanziFirst) == KV_OK) return true;
  if (FontRenderGlyphInCell(d, c, w, !hanziFirst) == KV_OK) return true;
  return HbfHasGlyph(c) == KV_OK && FontExtBitmap(d, c, w) == KV_OK;
}

// Whether a face, the stroked font or the HBF font of the library has the
// character.
bool HasLibraryGlyph(uint32_t c) {
  return FontPinyinHasGlyph(c) || FontHanziHasGlyph(c) || BinCdlHasZi(c, 0) || HbfHasGlyph(c) == KV_OK;
}

// ---- face hanzi among stroked ones ---------------------------------------------------------
//
// A hanzi the stroked font lacks comes from a face.  A face's ideographs
// fill their em almost to its edges, while a description keeps a margin
// inside its square (25/32 of the cell), so a face glyph whose em is that
// square still comes out some 5 to 15 per cent larger than the stroked
// hanzi beside it.  The face is therefore scaled by how large a few common
// characters come out from the two sources at this row height and cell
// width, measured once by drawing them.

// Common hanzi: enclosed, left-right, top-bottom and single.
constexpr uint32_t kSizeReferences[] = {
    0x56FD, 0x4E2D, 0x597D, 0x4EBA, 0x5B57, 0x6211, 0x7684, 0x662F, 0x5728, 0x6709,  // 国中好人字我的是在有
    0x4ED6, 0x8FD9, 0x5927, 0x6765, 0x4EEC, 0x5230, 0x8BF4, 0x65F6, 0x9053, 0x8981,  // 他这大来们到说时道要
    0x4F60, 0x505A, 0x4F4F, 0x4FE1, 0x548C, 0x5730, 0x5B66, 0x751F, 0x5929, 0x53EF,  // 你做住信和地学生天可
};
constexpr int SIZE_REFERENCES_MIN = 3;   // fewer in both sources: the square alone decides
constexpr size_t SIZE_MEMORY_MAX = 64;   // remembered sizes before they are forgotten

// The ink box that `draw` leaves in a cell w wide of a row rowhi high,
// drawn black on white into a picture of its own.
struct Ink {
  int width = 0, height = 0;
};
template <class Draw>
Ink InkOf(int rowhi, int w, Draw draw) {
  Ink ink;
  int pw = w + 2, ph = rowhi + 2;  // a pixel of room round the cell
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pw, ph);
  cairo_t *cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  KVColorPair colors = {0x000000, 0xFFFFFF};
  Disco *d = DiscoNew(&colors, rowhi);
  if (d && cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
    DiscoBeginDraw(d, cr, nullptr);
    DiscoMoveTo(d, 1, 1);
    draw(d);
    DiscoEndDraw(d);
    cairo_surface_flush(surface);
    const uint8_t *data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    int left = pw, right = -1, top = ph, bottom = -1;
    for (int y = 0; data && y < ph; y++) {
      const uint32_t *row = reinterpret_cast<const uint32_t *>(data + static_cast<ptrdiff_t>(y) * stride);
      for (int x = 0; x < pw; x++) {
        if (((row[x] >> 8) & 0xFF) >= 128) continue;
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
    if (right >= 0) ink = Ink{right - left + 1, bottom - top + 1};
  }
  DiscoFree(d);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return ink;
}

// The row height a face is sized for so that its em is `em` pixels
// (FreeType's size is 7/8 of it).
int RowForEm(int em) { return std::max(1, (em * 8 + 6) / 7); }

// Draws by `draw` with the Disco's row height set to `inner`, that row
// centred in the real one; the row and pen are put back after.
template <class Draw>
bool InInnerRow(Disco *d, int inner, Draw draw) {
  int rowhi = d->rowhi;
  double y = d->penY;
  DiscoSetRowHeight(d, inner);
  d->penY = y + (rowhi - inner) / 2;
  bool drawn = draw();
  DiscoSetRowHeight(d, rowhi);
  d->penY = y;
  return drawn;
}

struct SizeKey {
  int rowhi, w;
  char hz;
  int smooth, direct;
  int source;  // 0: the library's faces, 1: the system's
  const void *hanzi, *pinyin;
  uint64_t stamp;
  bool operator<(const SizeKey &o) const {
    return std::tie(rowhi, w, hz, smooth, direct, source, hanzi, pinyin, stamp) <
           std::tie(o.rowhi, o.w, o.hz, o.smooth, o.direct, o.source, o.hanzi, o.pinyin, o.stamp);
  }
};
std::map<SizeKey, int> faceRows;  // the inner row height found for each case

// The inner row height at which a face hanzi drawn by `drawFace` (code
// point -> drawn) matches the stroked hanzi of a cell w wide.
template <class DrawFace>
int FaceRowAmongStroked(Disco *d, int w, int source, DrawFace drawFace) {
  BinCDL *store = BinCdlStore();
  SizeKey key{d->rowhi, w, FontSettingHZ(), OptSmoothText(OPT_QUERY), directDrawing, source,
              FontHanziFace()->loaded ? FontHanziFace()->face : nullptr,
              FontPinyinFace()->loaded ? FontPinyinFace()->face : nullptr, store ? store->stamp : 0};
  auto known = faceRows.find(key);
  if (known != faceRows.end()) return known->second;
  // Without references the face's em is the stroked square.
  int square = std::max(2, (w * 25 / 32) & ~1);
  int inner = RowForEm(square);
  long stroked = 0, face = 0;
  int both = 0;
  int rowhi = d->rowhi;
  for (uint32_t c : kSizeReferences) {
    if (!BinCdlHasZi(c, 0)) continue;
    Ink a = InkOf(rowhi, w, [&](Disco *m) { FontDrawCdlChar(m, c, 0, w); });
    Ink b = InkOf(rowhi, w, [&](Disco *m) { InInnerRow(m, inner, [&] { return drawFace(m, c); }); });
    if (a.height == 0 || b.height == 0) continue;
    stroked += a.width + a.height;
    face += b.width + b.height;
    both++;
  }
  if (both >= SIZE_REFERENCES_MIN) inner = std::max(1, static_cast<int>((inner * stroked + face / 2) / face));
  if (faceRows.size() >= SIZE_MEMORY_MAX) faceRows.clear();
  faceRows[key] = inner;
  return inner;
}

// Draws a face's glyph of c (drawFace(d, c)) at the size of the text
// around it: among stroked hanzi, a face hanzi is scaled to match them and
// centred in the row; other characters and other settings keep the row's
// own size, and so does paper, where the hanzi the face holds go out as
// that face's text at the row's size.
template <class DrawFace>
bool AtTextSize(Disco *d, char hz, uint32_t c, int w, int source, DrawFace drawFace) {
  if ((hz != 's' && hz != 'p') || !UniIsHanzi(c) || d->printing) return drawFace(d, c);
  int inner = FaceRowAmongStroked(d, w, source, drawFace);
  return InInnerRow(d, inner, [&] { return drawFace(d, c); });
}

// A 1-bit bitmap of w x h pixels, rows a multiple of 2 bytes; false after
// SorryNoMemory.
bool NewBitmap(KVBitmap *b, int w, int h, bool grey) {
  *b = KVBitmap{};
  b->width = w;
  b->height = h;
  b->rowBytes = grey ? w : (w + 15) / 8 & ~1;
  if (b->rowBytes < 1) b->rowBytes = 1;
  b->data = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(b->rowBytes) * h));
  if (!b->data) SorryNoMemory(4147);
  return b->data != nullptr;
}

// ---- the option pages' check boxes ------------------------------------------------------------

constexpr uint32_t CHECK_BOX_EMPTY = 0xEE80;
constexpr uint32_t CHECK_BOX_CHECKED = 0xEE81;

bool IsCheckBox(uint32_t c) { return c == CHECK_BOX_EMPTY || c == CHECK_BOX_CHECKED; }

// A square frame three quarters of the cell high, with a tick inside when
// checked; its lines thicken with the size, so that the two are told apart
// at every text size and on paper.
void DrawCheckBox(Disco *d, bool checked, int w) {
  int wp = Pixels(d, w), hp = Pixels(d, d->rowhi);
  if (wp <= 2 || hp <= 2) return;
  KVBitmap b;
  if (!NewBitmap(&b, wp, hp, false)) return;
  int room = std::min(wp, hp);
  int side = room >= 8 ? room * 3 / 4 : room;
  int x0 = (wp - side) / 2, y0 = (hp - side) / 2;
  int t = std::max(1, side / 14);
  Span(&b, y0, t, x0, x0 + side - 1);
  Span(&b, y0 + side - t, t, x0, x0 + side - 1);
  Span(&b, y0, side, x0, x0 + t - 1);
  Span(&b, y0, side, x0 + side - t, x0 + side - 1);
  if (checked) {
    // The tick: down from the left to a third of the way, then up to the
    // top right, inside the frame.
    int ax = x0 + side * 22 / 100, ay = y0 + side * 50 / 100;
    int mx = x0 + side * 42 / 100, my = y0 + side * 72 / 100;
    int ex = x0 + side * 80 / 100, ey = y0 + side * 24 / 100;
    int thick = side >= 8 ? std::max(2, side / 6) : 1;
    for (int i = 0; i < thick; i++) {
      KVBitmapDrawLine(&b, ax, ay + i - thick / 2, mx, my + i - thick / 2);
      KVBitmapDrawLine(&b, mx, my + i - thick / 2, ex, ey + i - thick / 2);
    }
  }
  DiscoDrawBitmap(d, &b);
  MemFree(b.data);
}

}  // namespace

int FontBaseline(const Disco *disco) { return (disco->rowhi * 7 + 6) / 8; }
int DiscoBaseline(const Disco *disco) { return FontBaseline(disco); }

int DiscoSpaceWidth(const Disco *disco) {
  if (disco->spaceWidth > 0) return disco->spaceWidth;
  if (disco->rowhi < SPACE_ROW_SMALL) return SPACE_WIDTH_SMALL;
  if (disco->rowhi < SPACE_ROW_MEDIUM) return SPACE_WIDTH_MEDIUM;
  return ((disco->rowhi + 2) / 4 + 1) & ~1;
}

int FontIsControlChar(uint32_t c) {
  return In(c, 0x01, 0x08) || c == 0x0B || c == 0x0C || In(c, 0x0E, 0x1F) || In(c, 0x7F, 0x9F) ||
         c == 0xA9 || c == 0xAE;
}

int FontIsLatinChar(uint32_t c) {
  if (c <= 0x03FF) return !FontIsControlChar(c);
  if (FontPinyinSource() == 'f') {
    if (In(c, 0x2010, 0x2015)) return 1;
    if ((c == 0x2027 || c == 0x2032) && FontPinyinHasGlyph(c)) return 1;
  }
  return In(c, 0x1D00, 0x1DBF) || In(c, 0x1E00, 0x1EFF) || c == 0x2070 || In(c, 0x2074, 0x2079) ||
         In(c, 0x2080, 0x2089) || In(c, 0x2090, 0x209C) || In(c, 0x2C60, 0x2C6C) || c == 0x2C7C ||
         c == 0xA720 || c == 0xA721 || In(c, 0x2018, 0x201F);
}

int FontIsLineSymbol(uint32_t c) {
  Symbol s;
  return SymbolOf(c, &s);
}

KVStatus FontDotBelowSplit(uint32_t c, char *buffer) {
  int base = UniRemoveDotBelow(c);
  if (base < 0) return KV_NOT_OK;
  uint32_t text[] = {static_cast<uint32_t>(base), DOT_BELOW, 0};
  Uni32ToUtf8(buffer, text, 8);
  return KV_OK;
}

int FontDrawCharPlain(Disco *disco, uint32_t c) { return FontDrawChar(disco, c, 0); }

int FontDrawCharWithFont(Disco *d, uint32_t c, int w) {
  bool freeType = PinyinByFreeType(d);
  if (w == 0) {
    int width = 0;
    if (freeType && FontRenderGlyph(d, c, &width) == KV_OK && width > 0) return width;
    int base = UniRemoveDotBelow(c);
    if (In(c, 0x1E00, 0x1EFF) && base >= 0) return FontDrawCharWithFont(d, static_cast<uint32_t>(base), 0);
    if (FontIsControlChar(c)) return Standard(d);
    // A letter none of the library's sources has comes from a face of the
    // system, at its own width.
    if (freeType && !HasLibraryGlyph(c) && FontRenderSystemGlyph(d, c, &width) == KV_OK && width > 0) return width;
    return DiscoSpaceWidth(d);
  }
  double x = d->penX;
  char split[8];
  if (FontPinyinSource() == 'p' && BinCdlHasZi(c, 0)) {
    FontDrawCdlInCell(d, c, 0, w);
  } else if (freeType && c != MACRON_BELOW && c != DOT_BELOW && FontRenderGlyph(d, c, nullptr) == KV_OK) {
    // drawn
  } else if (FontDotBelowSplit(c, split) == KV_OK) {
    FontDrawWithMarks(d, split, w);
  } else if (BinCdlHasZi(c, 0)) {
    FontDrawCdlInCell(d, c, 0, w);
  } else if (!DrawFromFaces(d, c, w, false) && FontRenderSystemGlyphInCell(d, c, w) != KV_OK) {
    CutCornerBox(d, w);
  }
  DiscoSetPenX(d, x + w);
  return w;
}

int FontDrawChar(Disco *d, uint32_t c, int w) {
  bool measuring = w == 0;
  // 1. Spaces.
  if (IsSpace(c)) {
    if (measuring) return SpaceWidth(d, c);
    DiscoAdvance(d, w);
    return w;
  }
  // 2. Characters drawn as another: the pilcrow for a line end, ASCII angle
  //    brackets for the mathematical and CJK ones.
  if (c == '\n') c = PILCROW;
  // The triangle-button mark (its codes revealed) as the triangle: no face
  // has it, and one a fallback finds draws a private glyph of its own.
  if (c == TRIANGLE_BUTTON_MARK) c = WHITE_RIGHT_TRIANGLE;
  if (c == 0x27E8 || c == 0x3008) return FontDrawCharWithFont(d, '<', w);
  if (c == 0x27E9 || c == 0x3009) return FontDrawCharWithFont(d, '>', w);
  // 3. Latin and pinyin.
  if (FontIsLatinChar(c)) return FontDrawCharWithFont(d, c, w);
  // 4. Symbols as lines.
  Symbol symbol;
  if (SymbolOf(c, &symbol)) {
    if (measuring) return Standard(d);
    double x = d->penX;
    DrawSymbol(d, symbol, w);
    DiscoSetPenX(d, x + w);
    return w;
  }
  // 4a. The option pages' check boxes, which no font has.
  if (IsCheckBox(c)) {
    if (measuring) return Standard(d);
    double x = d->penX;
    DrawCheckBox(d, c == CHECK_BOX_CHECKED, w);
    DiscoSetPenX(d, x + w);
    return w;
  }
  // The stroke-class markers: the strokes themselves, as the characters
  // 一 丨 丿 丶 乙 that every hanzi source has.
  if (In(c, FONT_STROKE_CLASS_FIRST, FONT_STROKE_CLASS_LAST)) {
    static const uint32_t kClassStrokes[] = {0x4E00, 0x4E28, 0x4E3F, 0x4E36, 0x4E59};
    return FontDrawChar(d, kClassStrokes[c - FONT_STROKE_CLASS_FIRST], w);
  }
  double x = d->penX, y = d->penY;
  char hz = FontSettingHZ();
  bool privateUse = UniIsPrivateUse(c);
  // 5. The system font.
  if (hz == 'o' && UniIsHanzi(c) && !privateUse) {
    int width = OsCharWidth(d, c, w);
    if (width) return width;
  }
  // 6. The black diamond.
  if (c == BLACK_DIAMOND) {
    if (measuring) return Standard(d);
    int n = w - w / 4;
    double cx = x + w / 2, top = y + n / 8;
    KVPoint points[4] = {{cx, top}, {cx + n / 2, top + n / 2}, {cx, top + n}, {cx - n / 2, top + n / 2}};
    DiscoFillPolygon(d, points, 4);
    DiscoSetPenX(d, x + w);
    return w;
  }
  // 7. The hanzi font file.
  if (hz == 'f' && !privateUse) {
    int width = 0;
    if (FontRenderGlyph(d, c, measuring ? &width : nullptr) == KV_OK) {
      if (measuring) return width;
      DiscoSetPenX(d, x + w);
      return w;
    }
    if (d->questionMarks) {
      if (measuring) return Standard(d);
      FontDrawCharWithFont(d, '?', w);
      return w;
    }
  }
  // 8. The bitmap fonts.
  if (hz == 'b') {
    if (measuring && HbfHasGlyph(c) == KV_OK) return Standard(d);
    if (!measuring && FontExtBitmap(d, c, w) == KV_OK) return w;
  }
  // 9. The stroked font.
  if (BinCdlHasZi(c, 0)) {
    if (measuring) {
      if (In(c, 0xFF61, 0xFFDF) || In(c, 0xFFE7, 0xFFEE)) return (d->rowhi * 7 + 6) / 16;
      return Standard(d);
    }
    // On paper a character the hanzi face holds goes out as text of that
    // face, so that a PDF can be searched and copied from.
    if (d->printing && !privateUse && !In(c, FULLWIDTH_ASCII_FIRST, FULLWIDTH_ASCII_LAST) &&
        FontHanziHasGlyph(c) && FontRenderGlyphInCell(d, c, w, 1) == KV_OK)
      return w;
    if (In(c, FULLWIDTH_ASCII_FIRST, FULLWIDTH_ASCII_LAST)) {
      uint32_t a = c - FULLWIDTH_OFFSET;
      int wa = FontDrawCharPlain(d, a);
      if (wa < w) {
        int spare = w - wa;
        int shift = strchr(",.)]}", static_cast<int>(a)) ? spare / 4
                    : strchr("([{", static_cast<int>(a)) ? 3 * spare / 4
                                                          : spare / 2;
        DiscoSetPenX(d, x + shift);
      }
      return FontDrawChar(d, a, wa);
    }
    FontDrawCdlChar(d, c, 0, w);
    DiscoSetPenX(d, x + w);
    return w;
  }
  // 10. Variant markers as circled numbers.
  if (In(c, VARIANT_MARK_FIRST, VARIANT_MARK_LAST)) {
    if (measuring) return Standard(d);
    uint32_t v = c - VARIANT_MARK_FIRST;
    uint32_t circled = v == 0 ? 0x24EA : v <= 20 ? 0x2460 + v - 1 : v <= 35 ? 0x3251 + v - 21 : 0x32B1 + v - 36;
    FontDrawChar(d, circled, w);
    DiscoSetPenX(d, x + w);
    return w;
  }
  // 11. Everything else: a FreeType face that has it, drawn in its cell
  // (smooth, where the bitmap fonts are jagged), except the extension
  // planes, whose bitmaps come first.
  if (!privateUse && c < EXT_PLANES_FIRST && (FontHanziHasGlyph(c) || FontPinyinHasGlyph(c))) {
    if (measuring) return Standard(d);
    auto fromFaces = [w](Disco *m, uint32_t k) {
      return FontRenderGlyphInCell(m, k, w, 1) == KV_OK || FontRenderGlyphInCell(m, k, w, 0) == KV_OK;
    };
    if (AtTextSize(d, hz, c, w, 0, fromFaces)) return w;
  }
  // An outline face of the system before the blocky bitmaps.
  if (!privateUse && c < EXT_PLANES_FIRST && FontSystemHasGlyph(c)) {
    if (measuring) return Standard(d);
    auto fromSystem = [w](Disco *m, uint32_t k) { return FontRenderSystemGlyphInCell(m, k, w) == KV_OK; };
    if (AtTextSize(d, hz, c, w, 1, fromSystem)) return w;
  }
  if (measuring ? HbfHasGlyph(c) == KV_OK : FontExtBitmap(d, c, w) == KV_OK) {
    return measuring ? Standard(d) : w;
  }
  uint32_t compatible = CompatibleCharOf(c);
  if (compatible != c) return FontDrawChar(d, compatible, w);
  if (In(c, PRIVATE_NAMED_FIRST, PRIVATE_NAMED_LAST) && BinCdlHasZi(PRIVATE_PLACEHOLDER, 0)) {
    if (measuring) return Standard(d);
    FontDrawStrokedChar(d, PRIVATE_PLACEHOLDER, 0, w);
    DiscoSetPenX(d, x + w);
    return w;
  }
  char split[8];
  if (FontDotBelowSplit(c, split) == KV_OK) {
    if (measuring) return FontDrawCharPlain(d, static_cast<uint32_t>(UniRemoveDotBelow(c)));
    FontDrawWithMarks(d, split, w);
    return w;
  }
  // The desktop's text for what some font of the system has.
  int width = FontSomeSystemFontHas(c) ? OsCharWidth(d, c, w) : 0;
  if (width) return width;
  if (PinyinByFreeType(d) && FontRenderGlyphPinyin(d, c, measuring ? &width : nullptr) == KV_OK) {
    if (measuring) return width;
    DiscoSetPenX(d, x + w);
    return w;
  }
  if (measuring) return Standard(d);
  CutCornerBox(d, w);
  DiscoSetPenX(d, x + w);
  return w;
}

int FontDrawCodePoint(Disco *d, uint32_t c, uint32_t variant, int w) {
  if (FontIsLineSymbol(c) || !BinCdlHasZi(c, variant)) return FontDrawChar(d, c, w);
  if (w == 0) return Standard(d);
  double x = d->penX;
  FontDrawCdlChar(d, c, variant, w);
  DiscoSetPenX(d, x + w);
  return w;
}

void FontDrawWithMarks(Disco *d, const char *text, int w) {
  double x0 = d->penX, y0 = d->penY;
  const char *p = text;
  int first = Utf8Next(&p);
  if (first <= 0) return;
  uint32_t base = static_cast<uint32_t>(first);
  uint32_t marks[MARKS_MAX + 1];
  int count = 0;
  bool tone = false;
  while (count < MARKS_MAX) {
    const char *q = p;
    int m = Utf8Next(&q);
    if (m <= 0 || !UniIsAccentMark(static_cast<uint32_t>(m))) break;
    marks[count++] = static_cast<uint32_t>(m);
    tone = tone || UniIsToneMark(static_cast<uint32_t>(m));
    p = q;
  }
  if (tone && base == 'i') base = DOTLESS_I;
  if (tone && base == I_DOT_BELOW) {
    base = DOTLESS_I;
    if (count < MARKS_MAX + 1) marks[count++] = DOT_BELOW;
  }
  FontDrawChar(d, base, w);
  for (int i = 0; i < count; i++) {
    uint32_t mark = marks[i];
    uint32_t spacing = UniSpacingMark(mark);
    int g = FontDrawCharPlain(d, spacing);
    bool combining = In(mark, 0x0300, 0x036F) && mark != MACRON_BELOW && mark != DOT_BELOW &&
                     PinyinByFreeType(d);
    double x = g < 1 || combining ? x0 + w : x0 + (w - g) / 2;
    bool raised = (i > 0 && UniIsToneMark(mark) && UniIsToneMark(marks[i - 1])) ||
                  (In(spacing, 0x02C7, 0x02CB) && RaisedToneBase(base));
    DiscoMoveTo(d, x, raised ? y0 - d->rowhi / 8 : y0);
    if (combining) {
      // A combining glyph hangs left of its pen, over the letter before it.
      if (FontRenderGlyph(d, mark, nullptr) != KV_OK) {
        DiscoMoveTo(d, x0 + (w - g) / 2, raised ? y0 - d->rowhi / 8 : y0);
        FontDrawChar(d, spacing, g);
      }
    } else if (g > 0) {
      FontDrawChar(d, spacing, g);
    }
  }
  DiscoMoveTo(d, x0 + w, y0);
}

void FontDrawCdlXml(Disco *d, const char *xml, int w) {
  double x = d->penX;
  Miaomiao *m = NewMiaomiao();
  if (m && xml && MiaomiaoFromCdlXml(xml, m) == KV_OK && MiaomiaoStrokeCount(m) > 0) {
    FontDrawStrokedFontChar(d, m, w);
  } else {
    FontDrawStrokedChar(d, 0xFFFD, 0, w);
  }
  if (m) FreeMiaomiao(m);
  DiscoSetPenX(d, x + w);
}

void FontDrawStrokedChar(Disco *d, uint32_t c, uint32_t variant, int w) {
  if (!BinCdlHasZi(c, variant)) return;
  Miaomiao *m = NewMiaomiaoFromBinCdl(c, variant);
  if (!m) {
    SorryNoMemory(4148);
    return;
  }
  FontDrawStrokedFontChar(d, m, w);
  FreeMiaomiao(m);
}

void FontDrawCdlChar(Disco *d, uint32_t c, uint32_t variant, int w) {
  auto draw = [&] {
    if (c <= 0x33FF && w != Standard(d)) FontDrawCdlInCell(d, c, variant, w);
    else FontDrawStrokedChar(d, c, variant, w);
  };
  // Drawn on the screen straight from its strokes, the character is kept
  // as drawn: its pixels follow from the description (the store's stamp),
  // the cell, the row, the hanzi setting (calligraphic or plain strokes)
  // and smoothing; the colour is painted through them.
  BinCDL *store = BinCdlStore();
  if (!directDrawing || !store || d->printing || w <= 0) {
    draw();
    return;
  }
  DiscoKeptKey key{static_cast<uint64_t>(c) << 32 | variant,
                   static_cast<uint64_t>(static_cast<uint32_t>(w)) << 32 | static_cast<uint32_t>(d->rowhi),
                   store->stamp << 24 | static_cast<uint64_t>(static_cast<unsigned char>(FontSettingHZ())) << 8 |
                       (OptSmoothText(OPT_QUERY) ? 1u : 0u)};
  // Strokes reach a little past the square they are laid out in.
  KVRect box{d->penX - w / 8.0, d->penY - w / 8.0, 1.25 * w, d->rowhi + w / 4.0};
  double x = d->penX, y = d->penY;
  DiscoPaintKept(d, key, box, [&] {
    DiscoMoveTo(d, x, y);
    draw();
  });
}

void FontDrawStrokedFontChar(Disco *d, Miaomiao *m, int w) {
  uint32_t zi = m->zi;
  bool calligraphic = UniIsCJKPunctA(zi) || (FontSettingHZ() != 'p' && (zi == 0 || UniIsHanziLike(zi)));
  int rowhi = d->rowhi;
  double t = calligraphic ? -1 : rowhi <= 47 ? 1 : rowhi <= 95 ? 2 : rowhi / 32;
  int smooth = OptSmoothText(OPT_QUERY);
  if (directDrawing) {
    int size = (w * 25 / 32) & ~1;
    if (calligraphic) DiscoDrawStrokedChar(d, m, w, rowhi);
    else DrawMiaomiao(d, m, nullptr, d->penX + (w - size) / 2, d->penY + (rowhi - size) / 2, size, t, size,
                      d->colors, smooth);
    return;
  }
  int wp = Pixels(d, w), hp = Pixels(d, rowhi);
  if (zi == 0x3002 && hp >= 36 && hp <= 48) wp = 30;
  bool grey = calligraphic && smooth;
  KVBitmap b;
  if (!NewBitmap(&b, wp, hp, grey)) return;
  int size = (wp * 25 / 32) & ~1;
  DrawMiaomiao(d, m, &b, (wp - size) / 2, (hp - size) / 2, size, t, size, d->colors, smooth);
  if (grey) DiscoDrawGrayscaleBitmap(d, &b);
  else DiscoDrawBitmap(d, &b);
  MemFree(b.data);
}

void FontDrawCdlInCell(Disco *d, uint32_t c, uint32_t variant, int w) {
  bool direct = directDrawing != 0;
  int rowhi = direct ? d->rowhi : Pixels(d, d->rowhi);
  int width = direct ? w : Pixels(d, w);
  int k = rowhi <= 35 ? 1 : rowhi <= 40 ? 2 : rowhi <= 64 ? 3 : rowhi / 10;
  double l = rowhi <= 35 ? 1 : rowhi <= 40 ? 1 : rowhi <= 64 ? 2 : rowhi / 32;
  bool wide = width > rowhi / 2 || (!direct && In(c, FULLWIDTH_ASCII_FIRST, FULLWIDTH_ASCII_LAST));
  int boxY, boxH, margin;
  if (wide) {
    boxH = rowhi - k;
    boxY = k;
    margin = 4 * k;
  } else {
    boxH = 7 * width / 2;
    if (boxH == 28) boxH = 26;
    margin = k;
    if (boxH > rowhi) {
      boxH = rowhi;
      boxY = 0;
    } else {
      boxY = (rowhi - boxH) / 2;
    }
  }
  int boxW = std::max(1, width - margin - 1);
  int smooth = OptSmoothText(OPT_QUERY);
  if (direct) {
    DrawZiFromCdl(d, c, variant, nullptr, d->penX + margin / 2, d->penY + boxY, boxW, l, boxH, d->colors,
                  smooth);
    return;
  }
  KVBitmap b;
  if (!NewBitmap(&b, width, rowhi, false)) return;
  if (DrawZiFromCdl(d, c, variant, &b, margin / 2, boxY, boxW, l, boxH, d->colors, 0) == KV_OK)
    DiscoDrawBitmap(d, &b);
  else CutCornerBox(d, w);
  MemFree(b.data);
}

KVStatus FontExtBitmap(Disco *d, uint32_t c, int w) {
  if (ReadExtGlyph(c)) {
    KVBitmap b{extGlyph, FONT_EXT_GLYPH / 8, FONT_EXT_GLYPH, FONT_EXT_GLYPH};
    FontDrawExtBitmapScaled(d, &b, FONT_EXT_GLYPH, w, 1);
    return KV_OK;
  }
  KVBitmap b{extGlyph, 0, 0, 0};
  if (HbfGlyphBitmap(c, &b) != KV_OK) return KV_NOT_OK;
  FontDrawExtBitmapScaled(d, &b, b.width, w, c > HBF_SHRINK_FROM);
  return KV_OK;
}

void FontDrawExtBitmapScaled(Disco *d, const KVBitmap *source, int n, int w, int shrink) {
  int b = shrink ? 7 * w / 8 : w;
  if (b <= 0 || n <= 0) return;
  KVBitmap scaled;
  if (!NewBitmap(&scaled, b, b, false)) return;
  KVBitmapScale(scaled.data, b, b, scaled.rowBytes, source->data, n, n, source->rowBytes);
  double x = d->penX, y = d->penY;
  if (!d->printing) DiscoClearRun(d, w);
  DiscoMoveTo(d, x + (w - b) / 2, y + (d->rowhi - b) / 2);
  int inPoints = d->bitmapsInPoints;
  d->bitmapsInPoints = 1;
  DiscoDrawBitmap(d, &scaled);
  d->bitmapsInPoints = inPoints;
  DiscoMoveTo(d, x, y);
  MemFree(scaled.data);
}

int FontOverstrikeFlag(int op) { return OptFlagOp(&overstrike, op); }
int FontDirectDrawing(int op) { return OptFlagOp(&directDrawing, op); }

void FontResetForTest() {
  for (ExtFile &f : extFiles) {
    if (f.file) fclose(f.file);
    f.file = nullptr;
    f.tried = false;
  }
  directDrawing = 1;
  overstrike = 0;
  faceRows.clear();
}

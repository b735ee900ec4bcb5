// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ch_bitmap.h"

#include <cstring>

// ---- allocation -------------------------------------------------------------------

void KVBitmapSetSize(KVBitmap *bitmap, int32_t width, int32_t height) {
  if (!bitmap) return;
  bitmap->width = width;
  bitmap->height = height;
}

void KVBitmapSetRowBytes(KVBitmap *bitmap, int16_t rowBytes) {
  if (bitmap) bitmap->rowBytes = rowBytes;
}

// A size that is not positive gives 0, because a negative value cast to size_t would become a huge
// length for memset. Both factors are widened before they are multiplied, so the product is not
// formed in 32 bits.
static size_t DataSize(const KVBitmap *bitmap) {
  if (bitmap->height <= 0 || bitmap->rowBytes <= 0) return 0;
  return static_cast<size_t>(bitmap->height) * static_cast<size_t>(bitmap->rowBytes);
}

// The size and rowBytes must be set first. The old data pointer is overwritten, not freed, so a
// bitmap that still owns a block goes through KVBitmapFree before it is allocated again.
KVStatus KVBitmapAlloc(KVBitmap *bitmap) {
  if (!bitmap || bitmap->width < 1 || bitmap->height < 1 || bitmap->rowBytes < 1)
    return KV_ERR_PARAM;
  bitmap->data = static_cast<uint8_t *>(MemAlloc(DataSize(bitmap)));
  if (!bitmap->data) {
    SorryNoMemory(2720);
    return KV_ERR_MEM_FULL;
  }
  return KV_OK;
}

void KVBitmapFree(KVBitmap *bitmap) {
  if (!bitmap) return;
  MemFreeIfAny(bitmap->data);
  // The null pointer marks the bitmap as having no data, which the pixel functions test for, so
  // they do nothing after a free.
  bitmap->data = nullptr;
}

void KVBitmapClear(KVBitmap *bitmap) {
  if (bitmap && bitmap->data) memset(bitmap->data, 0, DataSize(bitmap));
}

// ---- 1-bit pixels ---------------------------------------------------------------------

// The byte holding pixel (x, y) and its bit, or NULL outside the bitmap.
static uint8_t *BitAt(const KVBitmap *bitmap, int32_t x, int32_t y, uint8_t *mask) {
  // The last test covers rows too short for the width: with width 20 and rowBytes 2, pixels 16 to
  // 19 have no byte of their own and would otherwise land in the next row.
  if (!bitmap || !bitmap->data || x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height ||
      x / 8 >= bitmap->rowBytes)
    return nullptr;
  *mask = static_cast<uint8_t>(0x80 >> (x & 7));
  // Pixel (10, 2) with rowBytes 4 is in byte 2 * 4 + 1 = 9, with mask 0x80 >> 2 = 0x20.
  return bitmap->data + static_cast<size_t>(y) * bitmap->rowBytes + x / 8;
}

void KVBitmapSetPixel(KVBitmap *bitmap, int32_t x, int32_t y) {
  uint8_t mask;
  if (uint8_t *p = BitAt(bitmap, x, y, &mask)) *p |= mask;
}

void KVBitmapClearPixel(KVBitmap *bitmap, int32_t x, int32_t y) {
  uint8_t mask;
  if (uint8_t *p = BitAt(bitmap, x, y, &mask)) *p &= static_cast<uint8_t>(~mask);
}

int KVBitmapTestPixel(const KVBitmap *bitmap, int32_t x, int32_t y) {
  uint8_t mask;
  const uint8_t *p = BitAt(bitmap, x, y, &mask);
  return p && (*p & mask) ? 1 : 0;
}

// Answers 1 only if the pixel was set, and leaves it clear, so a second call for the same pixel
// answers 0.
int KVBitmapTakePixel(KVBitmap *bitmap, int32_t x, int32_t y) {
  uint8_t mask;
  uint8_t *p = BitAt(bitmap, x, y, &mask);
  if (!p || !(*p & mask)) return 0;
  *p &= static_cast<uint8_t>(~mask);
  return 1;
}

long KVBitmapCountPixels(const KVBitmap *bitmap, int32_t *x, int32_t *y) {
  if (!bitmap || !bitmap->data) return 0;
  long count = 0;
  for (int32_t row = 0; row < bitmap->height; ++row) {
    for (int32_t col = 0; col < bitmap->width; ++col) {
      if (!KVBitmapTestPixel(bitmap, col, row)) continue;
      // The count is still 0 only at the first set pixel, so later ones leave the reported
      // position alone.
      if (count++ == 0) {
        if (x) *x = col;
        if (y) *y = row;
      }
    }
  }
  return count;
}

// ---- byte maps --------------------------------------------------------------------------

static uint8_t *ByteAt(const KVBitmap *map, int32_t x, int32_t y) {
  if (!map || !map->data || x < 0 || y < 0 || x >= map->width || y >= map->height ||
      x >= map->rowBytes)
    return nullptr;
  return map->data + static_cast<size_t>(y) * map->rowBytes + x;
}

int KVByteMapGet(const KVBitmap *map, int32_t x, int32_t y) {
  const uint8_t *p = ByteAt(map, x, y);
  return p ? *p : 0;
}

void KVByteMapSet(KVBitmap *map, int32_t x, int32_t y, int value) {
  // Only the low 8 bits are kept, so a value of 256 is stored as 0 and then counts as empty.
  if (uint8_t *p = ByteAt(map, x, y)) *p = static_cast<uint8_t>(value);
}

int KVByteMapTake(KVBitmap *map, int32_t x, int32_t y) {
  uint8_t *p = ByteAt(map, x, y);
  if (!p) return 0;
  int value = *p;
  *p = 0;
  return value;
}

long KVByteMapCount(const KVBitmap *map, int32_t *x, int32_t *y) {
  if (!map || !map->data) return 0;
  long count = 0;
  for (int32_t row = 0; row < map->height; ++row) {
    for (int32_t col = 0; col < map->width; ++col) {
      if (!KVByteMapGet(map, col, row)) continue;
      if (count++ == 0) {
        if (x) *x = col;
        if (y) *y = row;
      }
    }
  }
  return count;
}

// The layout is not stored anywhere, only inferred. A 1-bit bitmap must therefore not have
// rowBytes equal to its width, as 2 pixels in 2-byte rows would, or it is treated as a byte map.
static bool IsByteMap(const KVBitmap *bitmap) { return bitmap->rowBytes == bitmap->width; }

int KVBitmapOverlap(const KVBitmap *a, const KVBitmap *b) {
  if (!a || !b || !a->data || !b->data || a->width != b->width || a->height != b->height ||
      IsByteMap(a) != IsByteMap(b))
    return 0;
  bool bytes = IsByteMap(a);
  long inA = 0, inB = 0, inBoth = 0;
  for (int32_t y = 0; y < a->height; ++y) {
    for (int32_t x = 0; x < a->width; ++x) {
      int pa = bytes ? KVByteMapGet(a, x, y) : KVBitmapTestPixel(a, x, y);
      int pb = bytes ? KVByteMapGet(b, x, y) : KVBitmapTestPixel(b, x, y);
      if (pa) ++inA;
      if (pb) ++inB;
      // Byte-map pixels that are set in both but differ add to inA and inB and not to inBoth, so
      // they lower the result.
      if (pa && pa == pb) ++inBoth;
    }
  }
  // Also keeps the division below from dividing by zero.
  if (inA + inB == 0) return 100;
  // With 3 pixels set in a, 5 in b and 2 in both, this is 100 * 2 * 2 / 8 = 50. Multiplying first
  // keeps the integer division from losing the fraction too early.
  return static_cast<int>(100 * 2 * inBoth / (inA + inB));
}

// ---- drawing and copying ---------------------------------------------------------------------

static int32_t Clamp(int32_t v, int32_t low, int32_t high) {
  return v < low ? low : v > high ? high : v;
}

static int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

// Sets pixels x1..x2 (x1 <= x2, both inside) of one row: masked bytes at the
// ends, whole bytes between.
static void SetRowSpan(KVBitmap *bitmap, int32_t y, int32_t x1, int32_t x2) {
  uint8_t *row = bitmap->data + static_cast<size_t>(y) * bitmap->rowBytes;
  int32_t lastByte = bitmap->rowBytes - 1;
  int32_t b1 = x1 / 8, b2 = x2 / 8;
  if (b1 > lastByte) return;
  // The masks keep the bits from x1 rightwards and up to x2. For x1 = 3 and x2 = 12 they are 0x1F
  // in byte 0 and 0xF8 in byte 1.
  uint8_t first = static_cast<uint8_t>(0xFF >> (x1 & 7));
  uint8_t last = static_cast<uint8_t>(0xFF << (7 - (x2 & 7)));
  if (b1 == b2) {
    // When both ends share a byte, only the overlap of the masks may be set: pixels 2 to 5 give
    // 0x3F & 0xFC = 0x3C.
    row[b1] |= first & last;
    return;
  }
  row[b1] |= first;
  for (int32_t b = b1 + 1; b < b2 && b <= lastByte; ++b) row[b] = 0xFF;
  if (b2 <= lastByte) row[b2] |= last;
}

void KVBitmapDrawLine(KVBitmap *bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // A width or height below 1 would give Clamp an upper limit under its lower one, and so
  // coordinates outside the bitmap.
  if (!bitmap || !bitmap->data || bitmap->width < 1 || bitmap->height < 1) return;
  // Each endpoint is moved into the bitmap by itself, so a line that leaves it can change slope:
  // in a 10 by 10 bitmap, (0, 0) to (20, 10) is drawn as the diagonal to (9, 9).
  x1 = Clamp(x1, 0, bitmap->width - 1);
  x2 = Clamp(x2, 0, bitmap->width - 1);
  y1 = Clamp(y1, 0, bitmap->height - 1);
  y2 = Clamp(y2, 0, bitmap->height - 1);
  // A line of a single point also ends up here and sets one pixel.
  if (x1 == x2) {
    for (int32_t y = y1 < y2 ? y1 : y2, end = y1 < y2 ? y2 : y1; y <= end; ++y)
      KVBitmapSetPixel(bitmap, x1, y);
    return;
  }
  if (y1 == y2) {
    // SetRowSpan does not check its coordinates; the clamping above and the ordering here meet its
    // conditions.
    SetRowSpan(bitmap, y1, x1 < x2 ? x1 : x2, x1 < x2 ? x2 : x1);
    return;
  }
  // Bresenham from the upper endpoint down.
  if (y1 > y2) {
    int32_t t = x1; x1 = x2; x2 = t;
    t = y1; y1 = y2; y2 = t;
  }
  int32_t dx = Abs(x2 - x1), dy = y2 - y1;
  int32_t step = x2 > x1 ? 1 : -1;
  int32_t x = x1, y = y1;
  if (dx < dy) {
    // Steep line: one pixel per row, and d tells when x must move too. From (0, 0) to (2, 4) d
    // starts at 0 and the rows get x = 0, 1, 1, 2, 2.
    int32_t d = 2 * dx - dy;
    for (; y <= y2; ++y) {
      KVBitmapSetPixel(bitmap, x, y);
      if (d < 0) {
        d += 2 * dx;
      } else {
        x += step;
        d += 2 * dx - 2 * dy;
      }
    }
  } else {
    int32_t d = 2 * dy - dx;
    // Shallow line: one pixel per column, counted by i because x may run in either direction. At
    // exactly 45 degrees d stays positive, so y moves on with every pixel.
    for (int32_t i = 0; i <= dx; ++i, x += step) {
      KVBitmapSetPixel(bitmap, x, y);
      if (d < 0) {
        d += 2 * dy;
      } else {
        ++y;
        d += 2 * dy - 2 * dx;
      }
    }
  }
}

void KVBitmapBlit(KVBitmap *target, const KVBitmap *source, int32_t x, int32_t y) {
  if (!target || !source || !target->data || !source->data) return;
  // The target alone decides the layout, so the source must have the same one. Here zero bytes are
  // copied as well and erase what was there, while the 1-bit branches only add set bits.
  if (IsByteMap(target)) {
    for (int32_t row = 0; row < source->height; ++row)
      for (int32_t col = 0; col < source->width && col < source->rowBytes; ++col)
        KVByteMapSet(target, x + col, y + row,
                     source->data[static_cast<size_t>(row) * source->rowBytes + col]);
    return;
  }
  // The byte arithmetic further down needs x >= 0. For x = -3, x / 8 rounds to 0 and x & 7 is 5,
  // which would put the picture 8 pixels too far right.
  if (x < 0) {
    // Rare (a pen left of the target): merge pixel by pixel.
    for (int32_t row = 0; row < source->height; ++row)
      for (int32_t col = 0; col < source->rowBytes * 8; ++col)
        if (source->data[static_cast<size_t>(row) * source->rowBytes + col / 8] & (0x80 >> (col & 7)))
          KVBitmapSetPixel(target, x + col, y + row);
    return;
  }
  int32_t firstByte = x / 8;
  // For x = 10, firstByte is 1 and shift is 2: the upper six bits of each source byte go into one
  // target byte and its lower two into the top of the next.
  int shift = x & 7;
  for (int32_t row = 0; row < source->height; ++row) {
    int32_t ty = y + row;
    if (ty < 0) continue;
    if (ty >= target->height) break;
    uint8_t *out = target->data + static_cast<size_t>(ty) * target->rowBytes;
    const uint8_t *in = source->data + static_cast<size_t>(row) * source->rowBytes;
    // Whole bytes are copied, whatever the source's width, so bits set in the padding after a row
    // are drawn too.
    for (int32_t i = 0; i < source->rowBytes; ++i) {
      int32_t b = firstByte + i;
      if (b >= target->rowBytes) break;
      out[b] |= static_cast<uint8_t>(in[i] >> shift);
      if (shift && b + 1 < target->rowBytes) out[b + 1] |= static_cast<uint8_t>(in[i] << (8 - shift));
    }
  }
}

// Every bit of a nibble doubled: 0b0101 -> 0b00110011.
static const uint8_t kDoubledNibble[16] = {0,   3,   12,  15,  48,  51,  60,  63,
                                           192, 195, 204, 207, 240, 243, 252, 255};
constexpr int32_t kWidePixelBytes = 4;

KVStatus KVBitmapDouble(KVBitmap *bitmap) {
  // The limits keep 2 * width * 4 and 2 * height within 32 bits.
  if (!bitmap || !bitmap->data || bitmap->width < 1 || bitmap->height < 1 ||
      bitmap->width > INT32_MAX / 8 || bitmap->height > INT32_MAX / 2)
    return KV_ERR_PARAM;
  int32_t w = bitmap->width, h = bitmap->height, rb = bitmap->rowBytes;
  // Byte maps have rowBytes == width, 4-byte pixels at least 4 * width;
  // anything else is a 1-bit bitmap.
  int32_t pixelBytes = rb == w ? 1 : rb >= kWidePixelBytes * w ? kWidePixelBytes : 0;
  // The 1-bit row is rounded up to an even number of bytes: 9 pixels become 18, which need 4
  // bytes. A doubled byte map again has rowBytes equal to its width, so it is still recognised as
  // one.
  int32_t newRowBytes = pixelBytes ? 2 * w * pixelBytes : (2 * w + 15) / 16 * 2;
  uint8_t *block = static_cast<uint8_t *>(
      MemAlloc(static_cast<size_t>(newRowBytes) * static_cast<size_t>(2 * h)));
  if (!block) return KV_ERR_MEM_FULL;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t *in = bitmap->data + static_cast<size_t>(y) * rb;
    uint8_t *out = block + static_cast<size_t>(2 * y) * newRowBytes;
    if (pixelBytes == 0) {
      // Source rows may carry more padding than the new row has room for, hence the limit on the
      // output index too.
      for (int32_t i = 0; i < rb && 2 * i < newRowBytes; ++i) {
        // The upper nibble fills the left byte and the lower one the right: 0xA5 becomes 0xCC,
        // 0x33.
        out[2 * i] = kDoubledNibble[in[i] >> 4];
        if (2 * i + 1 < newRowBytes) out[2 * i + 1] = kDoubledNibble[in[i] & 0x0F];
      }
    } else {
      for (int32_t x = 0; x < w; ++x) {
        memcpy(out + 2 * x * pixelBytes, in + x * pixelBytes, pixelBytes);
        memcpy(out + (2 * x + 1) * pixelBytes, in + x * pixelBytes, pixelBytes);
      }
    }
    memcpy(out + newRowBytes, out, newRowBytes);
  }
  // The old block is not freed, and its address is lost from the record here, so its owner must
  // have kept the pointer.
  bitmap->data = block;
  bitmap->rowBytes = newRowBytes;
  bitmap->width = 2 * w;
  bitmap->height = 2 * h;
  return KV_OK;
}

// The running fraction of the scale counts in millionths.
constexpr int32_t kScaleUnit = 1000000;

static bool SourceBit(const uint8_t *row, int32_t rowBytes, int32_t x) {
  return x / 8 < rowBytes && (row[x / 8] & (0x80 >> (x & 7)));
}

static void TargetSet(uint8_t *row, int32_t rowBytes, int32_t x) {
  if (x / 8 < rowBytes) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

// One source row into one target row (ORed in): each source pixel whole
// times, plus one more whenever the fraction carries; while shrinking
// (whole 0) several source pixels fall on one target pixel.
static void KVBitmapScaleRow(uint8_t *out, int32_t outWidth, int32_t outRowBytes,
                             const uint8_t *in, int32_t inWidth, int32_t inRowBytes,
                             int32_t whole, int32_t fraction) {
  int32_t tx = 0, sum = 0;
  for (int32_t sx = 0; sx < inWidth && tx < outWidth; ++sx) {
    bool set = SourceBit(in, inRowBytes, sx);
    sum += fraction;
    bool carry = sum > kScaleUnit - 1;
    if (carry) sum -= kScaleUnit;
    if (whole == 0) {
      // Set bits are ORed in, so a target pixel is set if any of the source pixels falling on it
      // is, and thin strokes are not lost.
      if (set) TargetSet(out, outRowBytes, tx);
      if (carry) ++tx;
      continue;
    }
    // From 4 pixels to 6, whole is 1 and fraction 500000: the carry comes at every second pixel,
    // giving widths 1, 2, 1, 2.
    int32_t n = whole + (carry ? 1 : 0);
    for (int32_t k = 0; k < n && tx < outWidth; ++k, ++tx)
      if (set) TargetSet(out, outRowBytes, tx);
  }
}

void KVBitmapScale(uint8_t *target, int32_t targetWidth, int32_t targetHeight,
                   int32_t targetRowBytes, const uint8_t *source, int32_t sourceWidth,
                   int32_t sourceHeight, int32_t sourceRowBytes) {
  if (!target || targetHeight < 1 || targetRowBytes < 1) return;
  // The bits the scale does not write are clear: rows below the picture and
  // the end of each row.
  memset(target, 0, static_cast<size_t>(targetHeight) * targetRowBytes);
  // The target is already cleared, so a missing or empty source leaves a blank picture.
  if (!source || targetWidth < 1 || sourceWidth < 1 || sourceHeight < 1 || sourceRowBytes < 1)
    return;
  // The smaller of the two ratios, as whole part and millionths.
  int64_t num = targetWidth, den = sourceWidth;
  // Compares the ratios by cross-multiplying in 64 bits, without rounding. A 100 by 50 source in a
  // 60 by 60 box keeps 60 / 100, so whole is 0 and fraction 600000.
  if (static_cast<int64_t>(targetHeight) * sourceWidth <
      static_cast<int64_t>(targetWidth) * sourceHeight) {
    num = targetHeight;
    den = sourceHeight;
  }
  int32_t whole = static_cast<int32_t>(num / den);
  int32_t fraction = static_cast<int32_t>(num % den * kScaleUnit / den);
  int32_t ty = 0, sum = 0;
  for (int32_t sy = 0; sy < sourceHeight && ty < targetHeight; ++sy) {
    const uint8_t *in = source + static_cast<size_t>(sy) * sourceRowBytes;
    uint8_t *out = target + static_cast<size_t>(ty) * targetRowBytes;
    KVBitmapScaleRow(out, targetWidth, targetRowBytes, in, sourceWidth, sourceRowBytes, whole,
                     fraction);
    sum += fraction;
    bool carry = sum >= kScaleUnit;
    if (carry) sum -= kScaleUnit;
    if (whole == 0) {
      // Without a carry ty stays, and the next source row is ORed into the same target row.
      if (carry) ++ty;
      continue;
    }
    int32_t n = whole + (carry ? 1 : 0);
    // Row ty is already drawn, so copying starts at 1 and stops at the bottom of the target. ty
    // may then pass targetHeight, which ends the outer loop.
    for (int32_t k = 1; k < n && ty + k < targetHeight; ++k)
      memcpy(target + static_cast<size_t>(ty + k) * targetRowBytes, out, targetRowBytes);
    ty += n;
  }
}

// ---- geometry --------------------------------------------------------------------------

void KVPointSet(KVPoint *point, double x, double y) {
  point->x = x;
  point->y = y;
}

KVRect *KVRectMake(KVRect *rect, double x, double y, double width, double height) {
  KVRectSet(rect, x, y, width, height);
  return rect;
}

void KVRectSet(KVRect *rect, double x, double y, double width, double height) {
  rect->x = x;
  rect->y = y;
  rect->width = width;
  rect->height = height;
}

int KVPointInRect(const KVPoint *point, const KVRect *rect) {
  return rect->x <= point->x && point->x <= rect->x + rect->width && rect->y <= point->y &&
                 point->y <= rect->y + rect->height
             ? 1
             : 0;
}

// The order of arguments matters for touching rectangles: with a spanning x 0 to 10 and b 10 to 20
// the answer is 1 if their rows overlap, but 0 with the two swapped.
int KVRectsIntersect(const KVRect *a, const KVRect *b) {
  return b->x <= a->x + a->width && a->x < b->x + b->width && b->y <= a->y + a->height &&
                 a->y < b->y + b->height
             ? 1
             : 0;
}

int KVRectEqual(const KVRect *a, const KVRect *b) {
  return a->x == b->x && a->y == b->y && a->width == b->width && a->height == b->height ? 1 : 0;
}

void KVNoOp() {}

// SPDX-License-Identifier: GPL-3.0-or-later
// Bitmaps, rectangles and points: the raster and geometry types shared by
// character drawing, the brush tool, pictures and the drawing context.
//
// A KVBitmap is one of three layouts, told apart by its bytes per row:
//   - 1-bit bitmap (rowBytes != width): pixel (x, y) is bit 7 - (x % 8) of
//     byte y * rowBytes + x / 8 (most significant bit leftmost);
//   - byte map (rowBytes == width): one byte per pixel;
//   - 4-byte pixels: only KVBitmapDouble enlarges them (rowBytes == 4 * width).
// The data block belongs to whoever allocated it; KVBitmapAlloc/Free manage a
// block of their own.  Every operation keeps to the bitmap's bounds: writes
// outside are clipped, reads outside answer 0.
//
// Geometry is in doubles, x rightwards and y downwards.
#pragma once

#include <cstdint>

#include "core/ch_err.h"

struct KVBitmap {
  uint8_t *data;     // height * rowBytes bytes, or NULL
  int32_t rowBytes;  // bytes per row
  int32_t width;     // pixels
  int32_t height;    // pixels
};

struct KVRect {
  double x, y, width, height;
};

struct KVPoint {
  double x, y;
};

// ---- allocation -------------------------------------------------------------------
void KVBitmapSetSize(KVBitmap *bitmap, int32_t width, int32_t height);
// `rowBytes` is a 16-bit quantity; it is sign-extended into the record.
void KVBitmapSetRowBytes(KVBitmap *bitmap, int16_t rowBytes);
// Allocates height * rowBytes zeroed bytes as the data.  KV_ERR_PARAM for a
// NULL bitmap or a width, height or rowBytes below 1 (nothing allocated);
// KV_ERR_MEM_FULL after SorryNoMemory(2720).
KVStatus KVBitmapAlloc(KVBitmap *bitmap);
// Frees the data and sets it to NULL (nothing for NULL).
void KVBitmapFree(KVBitmap *bitmap);
// Zeroes the data (nothing for NULL or without data).
void KVBitmapClear(KVBitmap *bitmap);

// ---- 1-bit pixels (outside the bitmap: no change, tests as 0) -------------------------
void KVBitmapSetPixel(KVBitmap *bitmap, int32_t x, int32_t y);
void KVBitmapClearPixel(KVBitmap *bitmap, int32_t x, int32_t y);
int KVBitmapTestPixel(const KVBitmap *bitmap, int32_t x, int32_t y);
// Test and clear.
int KVBitmapTakePixel(KVBitmap *bitmap, int32_t x, int32_t y);
// The number of set pixels; the first one in row order goes to *x, *y (both
// untouched when none is set; either may be NULL).
long KVBitmapCountPixels(const KVBitmap *bitmap, int32_t *x, int32_t *y);

// ---- byte maps (outside the map: writes dropped, reads 0) ---------------------------
int KVByteMapGet(const KVBitmap *map, int32_t x, int32_t y);
void KVByteMapSet(KVBitmap *map, int32_t x, int32_t y, int value);
// Read and zero.
int KVByteMapTake(KVBitmap *map, int32_t x, int32_t y);
// The number of non-zero bytes and the first one's position (as above).
long KVByteMapCount(const KVBitmap *map, int32_t *x, int32_t *y);

// Similarity in percent of two bitmaps of the same size and layout:
// 100 * 2 * both / (setInA + setInB).  Byte-map pixels count as in both when
// equal and non-zero.  Two empty bitmaps answer 100 (identical); bitmaps of
// different sizes answer 0.
int KVBitmapOverlap(const KVBitmap *a, const KVBitmap *b);

// ---- drawing and copying -------------------------------------------------------------
// A straight line on a 1-bit bitmap, endpoints clamped into the bitmap.
void KVBitmapDrawLine(KVBitmap *bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Copies the source into the target with its top-left corner at (x, y): a
// byte-map target receives the bytes, a 1-bit target ORs the bits in.  Parts
// falling outside the target are dropped.
void KVBitmapBlit(KVBitmap *target, const KVBitmap *source, int32_t x, int32_t y);
// Enlarges 2x in both directions into a new block which replaces the data
// pointer (the old block stays with its owner); width and height double.
// A bitmap is doubled as a byte map when rowBytes == width, as 4-byte
// pixels when rowBytes >= 4 * width, else as a 1-bit bitmap (new rowBytes
// (2 * width + 15) / 16 * 2).  KV_ERR_PARAM without data or size;
// KV_ERR_MEM_FULL (bitmap unchanged) when the block cannot be had.
KVStatus KVBitmapDouble(KVBitmap *bitmap);
// Scales a 1-bit picture to fit the target box, keeping its proportions;
// the target's rows below the picture and bits after it are cleared.
void KVBitmapScale(uint8_t *target, int32_t targetWidth, int32_t targetHeight,
                   int32_t targetRowBytes, const uint8_t *source, int32_t sourceWidth,
                   int32_t sourceHeight, int32_t sourceRowBytes);

// ---- geometry --------------------------------------------------------------------------
void KVPointSet(KVPoint *point, double x, double y);
KVRect *KVRectMake(KVRect *rect, double x, double y, double width, double height);
void KVRectSet(KVRect *rect, double x, double y, double width, double height);
// Edges included.
int KVPointInRect(const KVPoint *point, const KVRect *rect);
// b may start exactly at a's right or bottom edge; a may not start at b's.
int KVRectsIntersect(const KVRect *a, const KVRect *b);
int KVRectEqual(const KVRect *a, const KVRect *b);
// Does nothing: a hook that drawing code calls.
void KVNoOp();

// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures in texts: img references, the picture readers (PCX/PCC, 1-bit
// BMP, JPEG), the picture catalogue, the cache of loaded pictures and their
// drawing a slice per text row.
//
// A reference is one row of markup, <img row='i/n' src='name'>: slice i
// (from 1) of a picture drawn across n consecutive rows.  A missing or
// malformed row (not two numbers, i = 0 or n < i) means slice 1 of 1.
//
// Names with an extension (".pcx", ".pcc", ".bmp", ".jpg") are files, looked
// for beside the document that shows them, then in the library's "Pictures"
// folder.  Names without one are items of the picture catalogue (layout in
// ch_picture.cpp).
//
// Pixel layouts of a loaded picture:
//   1-bit    most significant bit leftmost, 1 = ink; rows padded to an even
//            number of bytes, the bits beyond the width clear
//   8-bit    grey JPEG: one byte a pixel, the ink's coverage (255 = black)
//   32-bit   colour JPEG: bytes 0, red, green, blue per pixel
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/ch_bitmap.h"
#include "core/ch_err.h"

struct Disco;
struct Wenjian;

constexpr int PICTURE_CACHE_SLOTS = 100;
constexpr int PICTURE_NAME_MAX = 512;          // bytes of a src name, with its NUL
constexpr double PICTURE_MISSING_WIDTH = 50;   // points a picture that cannot load takes
// No picture gets a pixel buffer larger than this: header sizes beyond it
// are refused before anything is allocated.
constexpr int64_t PICTURE_MAX_BYTES = int64_t{1} << 27;
constexpr int PICTURE_DESCRIPTION_KIND = 24;   // window kind of a picture's description

// One loaded picture, scaled for one row height and text width.
struct PictureCacheEntry {
  char *name;          // the src as requested (owned)
  char *folder;        // the document's folder it was looked for in first, "" for none (owned)
  uint8_t *bits;       // the pixels (owned); NULL after a failed load
  int width, height;   // pixels, after scaling
  int rowHeight;       // pixels a row of the text had when loaded (0: none)
  int textWidth;       // pixels of text width it was fitted to (0: none)
  int64_t totalBytes;  // size of bits
  int64_t rowBytes;    // bytes per pixel row
  int slices;          // n of the reference
  char type;           // 'P' PCX/PCC, 'B' BMP, 'J' JPEG, 0 catalogue picture
  int inUse;
  int color;           // 1: 32-bit pixels
  int rotated;         // 1: turned by 90 degrees clockwise on request
  int rotateAsked;     // the request's rotation flag (the cache matches on it)
  int grey;            // 1: 8-bit pixels
};

// ---- references --------------------------------------------------------------------------
// The tag must start with "<" and have a non-empty src shorter than `size`.
// *slice gets i - 1, *n the count (0 and 1 for a missing or malformed row).
KVStatus ParsePictureRef(const char *tag, int *slice, int *n, char *name, size_t size);
// The src alone ("" when none), bounded by size.
void PictureRefName(char *buffer, size_t size, const char *tag);
// 'P' for "pcc" and "pcx", 'B' for "bmp", 'J' for "jpg" (any case); -1 for
// another extension, 0 for a name without one.
int PictureTypeFromExt(const char *name);

// ---- loading -------------------------------------------------------------------------------
// The picture scaled for `disco` (its row height and text width in pixels;
// NULL: unscaled) in n slices, turned when `rotate` and it has colour
// pixels.  NULL when it cannot be had; each failed load reports once ("Not
// found: %s", "Bad picture: %s (%s)") and is remembered until its slot is
// reused.
PictureCacheEntry *LoadPicture(const char *name, int n, Disco *disco, Wenjian *document, int rotate);
// Frees every slot (after the text size or display options change).
void FreePictureCache();
// Slots in use (failed loads included), and slot i (0..99) for inspection.
int PictureCacheInUse();
const PictureCacheEntry *PictureCacheSlot(int i);

// The reader of one picture format on the bytes of a file or catalogue
// item.  KV_NOT_OK for a header that breaks the format's rules (sizes of
// zero or less, offsets past the end, row bytes too small, data too short,
// a pixel buffer above PICTURE_MAX_BYTES); KV_ERR_MEM_FULL.  The entry's
// bits, sizes and flags are set on success.
KVStatus ReadPcxPicture(const uint8_t *bytes, size_t length, PictureCacheEntry *entry);
KVStatus ReadBmpPicture(const uint8_t *bytes, size_t length, PictureCacheEntry *entry);
// The JPEG library's failures are reported as image errors and give
// KV_NOT_OK; they never end the program.  Scales to entry->rowHeight and
// entry->textWidth when the row height is set.
KVStatus ReadJpegPicture(const uint8_t *bytes, size_t length, PictureCacheEntry *entry);
// The JPEG library's version (62).
int JpegLibVersion();

// ---- the catalogue ----------------------------------------------------------------------------
// The catalogue key of a name: byte 1, then the lower-cased name whose first
// character, when not ASCII, is written as its code point "%04lX".  The
// length, or 0 when it does not fit in `size`.
size_t PictureCatalogueKey(const char *name, unsigned char *key, size_t size);
// The catalogue's data file opened at the bytes of the picture `name` (no
// extension): its ".jpg" item (*type 'J'), else its ".pcc" item (*type 'P').
// *length gets the item's size.  NULL when there is none.
FILE *FindCataloguePicture(const char *name, int *type, uint32_t *length);
// The fill operation of a picture's description window (kind 24): argument
// 1 of its request is the picture reference.
KVStatus OpenPictureDescription(Wenjian *window);
// Reads a description item from the stream's position up to the stream
// position `end` into the window (utf16: UTF-16BE after its byte-order mark,
// else UTF-8); KV_OK when it was read.  Installed at start-up; nothing
// installed: KV_ERR_READ.
void PictureSetTextReader(KVStatus (*read)(Wenjian *window, FILE *stream, int utf16, long end));
// Sets OpenPictureDescription as the filler of kind 24.
void PictureInstallActions();

// ---- drawing -----------------------------------------------------------------------------------
// The width in points the reference takes in a row (PICTURE_MISSING_WIDTH
// when it cannot be loaded).  Draws nothing.
double PictureTagWidth(Disco *disco, Wenjian *document, const char *tag);
// Draws the reference's slice at the pen, `width` points wide; a mid-row bar
// when the picture cannot be loaded.
void DrawPictureRow(Disco *disco, Wenjian *document, const char *tag, int width);
// A view of the entry's pixels at the pen, by the entry's pixel layout.
void DrawPictureBitmap(const PictureCacheEntry *entry, Disco *disco, const KVBitmap *bitmap);
// Tiles the picture `name` (unscaled; doubled when asked) over the rectangle,
// in view points: KV_OK, or KV_NOT_OK when it cannot be loaded or a call is
// already under way.
KVStatus DrawPictureInRect(Disco *disco, const KVRect *rect, const char *name, int rotate,
                           int doubled);

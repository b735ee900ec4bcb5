// SPDX-License-Identifier: GPL-3.0-or-later
// The HBF bitmap font: glyphs as fixed-size 1-bit bitmaps in binary files,
// described by a text header in the dictionary folder ("hbf.kivaro", else
// "kivaro3.hbf"), indexed directly by Unicode code point.
//
// Header (UTF-8, or UTF-16 by byte-order mark; lines of at most 200 bytes);
// only three keywords are read, in this order, every other line skipped:
//   HBF_BITMAP_BOUNDING_BOX W H ...      glyph width and height, pixels
//   HBF_START_CODE_RANGES N              number of code ranges
//   HBF_CODE_RANGE first-last file off   N times: C numbers (0x hex, 0 octal),
//                                        a plain file name (at most 32
//                                        bytes, no "/") in the header's
//                                        folder, byte offset of the range
// Glyph: H rows of (W + 7) / 8 bytes, most significant bit leftmost;
// G = H * ((W + 7) / 8) bytes, at most 2048.  The glyph of c in a range
// (f, l, o) lies at byte o + (c - f) * G of its file.  A glyph of all 0xFF
// bytes is missing.  Ranges are expected in ascending order of first code.
//
// The font is read on first use and its outcome holds for the run; a
// malformed header is reported once (file and reason).  Files are listed
// once each (names compared without case), opened on first use and kept
// open.  A range covering the main CJK block is read into memory.
#pragma once

#include <cstdint>

#include "core/ch_bitmap.h"
#include "core/ch_err.h"

constexpr int HBF_GLYPH_MAX = 2048;
constexpr int HBF_FILES_MAX = 50;
extern const char kHbfHeaderName[];     // "hbf.kivaro"
extern const char kHbfHeaderOldName[];  // "kivaro3.hbf"

enum { HBF_READ = 0, HBF_WRITE = 1, HBF_TEST = 2 };

// Reads the glyph into the bitmap's buffer (at least G bytes) and sets its
// width, height and bytes per row: KV_OK, KV_ERR_BMP_NOT_FOUND (no range
// holds the code), KV_ERR_BMP_BLANK (all 0xFF), or the failure of the font
// or of the file.
KVStatus HbfGlyphBitmap(uint32_t codePoint, KVBitmap *bitmap);
// Writes the bitmap's G bytes as the glyph (memory copy and file).
KVStatus HbfGlyphBitmapAlt(uint32_t codePoint, KVBitmap *bitmap);
// KV_OK when a range holds the code point (the glyph is not read).
KVStatus HbfHasGlyph(uint32_t codePoint);
// The common worker, mode HBF_READ, HBF_WRITE or HBF_TEST.
KVStatus HbfLookup(uint32_t codePoint, KVBitmap *bitmap, int mode);
// Forgets the font so the next look-up reads it again (tests).
void HbfResetForTest();

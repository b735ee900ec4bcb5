// SPDX-License-Identifier: GPL-3.0-or-later
// Stroke classes and the keys of the stroke index "bihua.kivarotree".
//
// Stroke classes: 0 heng, 1 shu, 2 pie, 3 dian, 4 zhe.
// Packed classes: three per byte, 25*c1 + 5*c2 + c3 (0...124); a short last
// group is padded with class 0.
//
// Keys (item: the character's code point):
//   stroke-count key  count (1...98), packed classes of all strokes (<= 33 bytes)
//   radical key       0x63, radical (1...214), residual count, packed classes
//                     of the residual strokes (<= 39 bytes; none for count 0)
#pragma once

#include <cstdint>

constexpr int BIHUA_CLASS_COUNT = 5;
constexpr int BIHUA_MAX_STROKES = 98;          // most strokes a stroke-count key holds
constexpr int BIHUA_STROKE_PACKED_MAX = 33;    // packed bytes of a stroke-count key
constexpr int BIHUA_RESIDUAL_PACKED_MAX = 39;  // packed bytes of a radical key
constexpr uint8_t BIHUA_RADICAL_KEY = 0x63;
constexpr int BIHUA_KEY_MAX = 3 + BIHUA_RESIDUAL_PACKED_MAX;

// Packs count classes into out (room bytes): the bytes written.  When more
// bytes are needed than the room, warns "CompressFiveBuf" and gives room + 1
// (out then holds the first room bytes).
int CompressFiveBuf(const uint8_t *classes, int count, uint8_t *out, int room);
// The stroke-count key into key (BIHUA_KEY_MAX bytes): its length, or 0 for
// no strokes, more than BIHUA_MAX_STROKES, or a class above 4.
int BihuaStrokeKey(const uint8_t *classes, int count, uint8_t *key);
// The radical key: its length, or 0 for a radical outside 1...214, a count
// above 255 or residual strokes that do not fit.
int BihuaRadicalKey(int radical, const uint8_t *residual, int count, uint8_t *key);
// Classes of a letter sequence "hspnz" (heng shu pie dian zhe): the number of
// classes, or -1 for another letter or more than capacity.
int BihuaClassesFromLetters(const char *letters, uint8_t *classes, int capacity);

// SPDX-License-Identifier: GPL-3.0-or-later
#include "dict/ch_bihua.h"

#include <cstring>

#include "core/ch_err.h"

namespace {

// Turns stroke classes into byte keys for an index. Both key builders check their input before
// writing, then have CompressFiveBuf pack the classes, which BihuaClassesFromLetters can make from
// text. Padding looks like a real class 0 once packed, so each key stores the count first.
constexpr int kPerByte = 3;
constexpr int kRadicalCount = 214;
constexpr int kCountMax = 255;  // one key byte

}  // namespace

int CompressFiveBuf(const uint8_t *classes, int count, uint8_t *out, int room) {
  int needed = (count + kPerByte - 1) / kPerByte;
  int bytes = needed > room ? room : needed;
  for (int i = 0; i < bytes; i++) {
    int value = 0;
    for (int j = 0; j < kPerByte; j++) {
      int at = i * kPerByte + j;
      // A last group of 1, 2 runs 1, 7, 35: the missing third class adds 0.
      value = value * BIHUA_CLASS_COUNT + (at < count ? classes[at] : 0);
    }
    out[i] = uint8_t(value);
  }
  if (needed > room) {
    static int stop = 0;
    ReportWarning("CompressFiveBuf", &stop);
    return room + 1;
  }
  return bytes;
}

int BihuaStrokeKey(const uint8_t *classes, int count, uint8_t *key) {
  if (count < 1 || count > BIHUA_MAX_STROKES) return 0;
  for (int i = 0; i < count; i++)
    if (classes[i] >= BIHUA_CLASS_COUNT) return 0;
  // At most 98, so it never equals BIHUA_RADICAL_KEY (99) and the first byte tells the key kinds
  // apart.
  key[0] = uint8_t(count);
  int n = CompressFiveBuf(classes, count, key + 1, BIHUA_STROKE_PACKED_MAX);
  return n > BIHUA_STROKE_PACKED_MAX ? 0 : 1 + n;
}

int BihuaRadicalKey(int radical, const uint8_t *residual, int count, uint8_t *key) {
  if (radical < 1 || radical > kRadicalCount || count < 0 || count > kCountMax) return 0;
  // 39 bytes hold 117 classes, a tighter limit than kCountMax; past it, room + 1 would spoil the
  // returned length.
  if ((count + kPerByte - 1) / kPerByte > BIHUA_RESIDUAL_PACKED_MAX) return 0;
  for (int i = 0; i < count; i++)
    if (residual[i] >= BIHUA_CLASS_COUNT) return 0;
  key[0] = BIHUA_RADICAL_KEY;
  key[1] = uint8_t(radical);
  key[2] = uint8_t(count);
  return 3 + CompressFiveBuf(residual, count, key + 3, BIHUA_RESIDUAL_PACKED_MAX);
}

int BihuaClassesFromLetters(const char *letters, uint8_t *classes, int capacity) {
  static const char kLetters[] = "hspnz";
  int n = 0;
  for (const char *p = letters; *p; p++) {
    const char *at = strchr(kLetters, *p);
    // On failure the classes already written stay in the array.
    if (!at || n >= capacity) return -1;
    classes[n++] = uint8_t(at - kLetters);
  }
  return n;
}

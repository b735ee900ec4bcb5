// SPDX-License-Identifier: GPL-3.0-or-later
// Packed stroke classes and the two key kinds of the stroke index.
#include "dict/ch_bihua.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the packing of stroke classes and the two index keys built from it. Letters become
// classes h 0, s 1, p 2, n 3 and z 4; three classes are packed into a byte as base-5 digits, the
// first weighing 25. A stroke key puts the stroke count before the packed bytes, while a radical
// key starts with 0x63, the radical and the count of residual strokes. The tests turn letters into
// classes first and compare whole keys, then probe the limits.
std::vector<uint8_t> Classes(const char *letters) {
  uint8_t buffer[200];
  int n = BihuaClassesFromLetters(letters, buffer, sizeof buffer);
  EXPECT_GE(n, 0) << letters;
  // A negative count would make a reversed range, and EXPECT_GE doesn't stop the helper, so a
  // refused string becomes an empty vector.
  return std::vector<uint8_t>(buffer, buffer + (n > 0 ? n : 0));
}

std::vector<uint8_t> Bytes(const uint8_t *key, int length) { return std::vector<uint8_t>(key, key + length); }

TEST(CompressFiveBuf, ThreeClassesAByteShortGroupPaddedOverflowGivesRoomPlusOne) {
  uint8_t out[4] = {};
  const uint8_t five[] = {4, 4, 4, 1, 2};
  ASSERT_EQ(CompressFiveBuf(five, 5, out, 4), 2);
  EXPECT_EQ(out[0], 124);              // 25*4 + 5*4 + 4
  EXPECT_EQ(out[1], 25 * 1 + 5 * 2);   // the missing third class counts 0
  EXPECT_EQ(CompressFiveBuf(five, 0, out, 4), 0);
  const uint8_t seven[7] = {};
  EXPECT_EQ(CompressFiveBuf(seven, 7, out, 2), 3);  // needs 3 bytes
}

TEST(BihuaKeys, StrokeAndRadicalKeysOfKnownCharacters) {
  struct Row {
    const char *strokes;
    std::vector<uint8_t> strokeKey;
    int radical;
    const char *residual;
    std::vector<uint8_t> radicalKey;
  } rows[] = {
      {"szhs", {0x04, 0x2D, 0x19}, 2, "zhs", {0x63, 0x02, 0x03, 0x65}},        // 中
      {"zphzsh", {0x06, 0x6E, 0x69}, 38, "zsh", {0x63, 0x26, 0x03, 0x69}},     // 好
      {"ppshhs", {0x06, 0x3D, 0x01}, 144, "", {0x63, 0x90, 0x00}},             // 行
  };
  uint8_t key[BIHUA_KEY_MAX];
  for (const Row &r : rows) {
    std::vector<uint8_t> all = Classes(r.strokes), rest = Classes(r.residual);
    int n = BihuaStrokeKey(all.data(), int(all.size()), key);
    EXPECT_EQ(Bytes(key, n), r.strokeKey) << r.strokes;
    n = BihuaRadicalKey(r.radical, rest.data(), int(rest.size()), key);
    EXPECT_EQ(Bytes(key, n), r.radicalKey) << r.strokes;
  }
}

TEST(BihuaKeys, RefusesWhatTheIndexCannotHold) {
  uint8_t key[BIHUA_KEY_MAX];
  std::vector<uint8_t> many(BIHUA_MAX_STROKES + 1, 0);
  // The longest stroke key is the count byte plus the full packed part; one stroke more gives 0,
  // meaning no key.
  EXPECT_EQ(BihuaStrokeKey(many.data(), BIHUA_MAX_STROKES, key), 1 + BIHUA_STROKE_PACKED_MAX);
  EXPECT_EQ(BihuaStrokeKey(many.data(), BIHUA_MAX_STROKES + 1, key), 0);
  EXPECT_EQ(BihuaStrokeKey(many.data(), 0, key), 0);
  // Classes run from 0 to 4, so 5 has no base-5 digit.
  const uint8_t bad[] = {5};
  EXPECT_EQ(BihuaStrokeKey(bad, 1, key), 0);
  EXPECT_EQ(BihuaRadicalKey(0, nullptr, 0, key), 0);
  EXPECT_EQ(BihuaRadicalKey(215, nullptr, 0, key), 0);
  std::vector<uint8_t> residual(3 * BIHUA_RESIDUAL_PACKED_MAX + 1, 1);
  EXPECT_EQ(BihuaRadicalKey(9, residual.data(), int(residual.size()), key), 0);
  // One class fewer fills the last packed byte exactly, and the key then takes the whole of
  // BIHUA_KEY_MAX.
  EXPECT_EQ(BihuaRadicalKey(9, residual.data(), int(residual.size()) - 1, key), BIHUA_KEY_MAX);
  uint8_t classes[4];
  EXPECT_EQ(BihuaClassesFromLetters("hspnz", classes, 4), -1);  // too many for the room
  EXPECT_EQ(BihuaClassesFromLetters("hx", classes, 4), -1);
  EXPECT_EQ(BihuaClassesFromLetters("zn", classes, 4), 2);
  EXPECT_EQ(classes[0], 4);
  EXPECT_EQ(classes[1], 3);
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ch_bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// A 1-bit bitmap drawn from rows of '1' and '.'/'0', with its own block.
class Bits {
 public:
  // A rowBytes of 0 asks for the shortest row that holds the width, (width + 7) / 8 bytes: 12
  // pixels take 2. A larger value gives rows with padding.
  Bits(int32_t width, int32_t height, int32_t rowBytes = 0) {
    bm_.data = nullptr;
    KVBitmapSetSize(&bm_, width, height);
    KVBitmapSetRowBytes(&bm_, static_cast<int16_t>(rowBytes ? rowBytes : (width + 7) / 8));
    EXPECT_EQ(KVBitmapAlloc(&bm_), KV_OK);
  }
  // The first row sets the width, so `rows` must not be empty. Only '1' pixels are written, so the
  // others rely on a block that starts cleared.
  explicit Bits(const std::vector<std::string> &rows)
      : Bits(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size())) {
    for (size_t y = 0; y < rows.size(); ++y)
      for (size_t x = 0; x < rows[y].size(); ++x)
        if (rows[y][x] == '1') KVBitmapSetPixel(&bm_, int32_t(x), int32_t(y));
  }
  ~Bits() { KVBitmapFree(&bm_); }
  // Lets a Bits stand where the bitmap functions take a KVBitmap pointer. `(&b)->data` then
  // reaches the fields, and `*&b` copies the struct but shares its pixel block.
  KVBitmap *operator&() { return &bm_; }
  std::vector<std::string> Rows() const { return RowsOf(&bm_); }
  // Static, so that it also draws bitmaps no Bits owns, such as doubled ones. It reads up to the
  // width only, so padding bits never show.
  static std::vector<std::string> RowsOf(const KVBitmap *bm) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < bm->height; ++y) {
      std::string row;
      for (int32_t x = 0; x < bm->width; ++x) row += KVBitmapTestPixel(bm, x, y) ? '1' : '.';
      rows.push_back(row);
    }
    return rows;
  }

 private:
  KVBitmap bm_;
};

using Rows = std::vector<std::string>;

TEST(KVBitmapAlloc, RefusesEmptySizes) {
  KVBitmap bm = {};
  // The row length is valid here, so the refusal has to come from the zero width.
  KVBitmapSetSize(&bm, 0, 4);
  KVBitmapSetRowBytes(&bm, 1);
  EXPECT_EQ(KVBitmapAlloc(&bm), KV_ERR_PARAM);
  EXPECT_EQ(bm.data, nullptr);
  EXPECT_EQ(KVBitmapAlloc(nullptr), KV_ERR_PARAM);
  KVBitmapSetRowBytes(&bm, -1);  // 16-bit argument, sign-extended
  EXPECT_EQ(bm.rowBytes, -1);
  KVBitmapFree(nullptr);
  KVBitmapClear(&bm);  // without data: nothing
}

TEST(KVBitmapPixel, MostSignificantBitLeftmostAndOutsideIgnored) {
  Bits b(16, 2);
  // Pixel 8 is the first of the second byte: 8 / 8 = 1, and the leftmost bit of that byte is 0x80.
  KVBitmapSetPixel(&b, 8, 0);
  EXPECT_EQ((&b)->data[1], 0x80);
  // One step past the left, right and bottom edges; the count of 1 below shows that none of them
  // landed elsewhere in the block.
  KVBitmapSetPixel(&b, -1, 0);
  KVBitmapSetPixel(&b, 16, 0);
  KVBitmapSetPixel(&b, 0, 2);
  EXPECT_EQ(KVBitmapTestPixel(&b, -1, 0), 0);
  EXPECT_EQ(KVBitmapTestPixel(&b, 16, 0), 0);
  int32_t x = -1, y = -1;
  EXPECT_EQ(KVBitmapCountPixels(&b, &x, &y), 1);
  EXPECT_EQ(x, 8);
  EXPECT_EQ(y, 0);
  // Taking a pixel answers its old value and clears it, so the second call finds 0.
  EXPECT_EQ(KVBitmapTakePixel(&b, 8, 0), 1);
  EXPECT_EQ(KVBitmapTakePixel(&b, 8, 0), 0);
  x = y = 77;
  EXPECT_EQ(KVBitmapCountPixels(&b, &x, &y), 0);
  EXPECT_EQ(x, 77);  // untouched when none is set
}

TEST(KVBitmapCountPixels, IgnoresPaddingBits) {
  Bits b(3, 1);
  (&b)->data[0] = 0xFF;  // 5 padding bits set
  EXPECT_EQ(KVBitmapCountPixels(&b, nullptr, nullptr), 3);
}

TEST(KVByteMap, AccessIsClippedToTheMap) {
  KVBitmap map = {};
  KVBitmapSetSize(&map, 3, 2);
  KVBitmapSetRowBytes(&map, 3);
  ASSERT_EQ(KVBitmapAlloc(&map), KV_OK);
  KVByteMapSet(&map, 2, 1, 9);
  KVByteMapSet(&map, 3, 0, 5);   // would be (0, 1) unchecked
  KVByteMapSet(&map, 0, 2, 5);   // past the block
  KVByteMapSet(&map, -1, 0, 5);
  EXPECT_EQ(KVByteMapGet(&map, 0, 1), 0);
  EXPECT_EQ(KVByteMapGet(&map, 5, 5), 0);
  int32_t x = 0, y = 0;
  // The clipped writes left nothing behind: the only non-zero byte is the one at (2, 1), and the
  // count also reports its place.
  EXPECT_EQ(KVByteMapCount(&map, &x, &y), 1);
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 1);
  EXPECT_EQ(KVByteMapTake(&map, 2, 1), 9);
  EXPECT_EQ(KVByteMapGet(&map, 2, 1), 0);
  KVBitmapFree(&map);
}

// A line has one pixel for each step along its longer axis, and swapping the ends must give the
// same pixels. Ends outside the 4 x 4 bitmap are pulled to its edge, so -5 to 9 covers rows 0 to
// 3.
TEST(KVBitmapDrawLine, Cases) {
  struct Case {
    int32_t x1, y1, x2, y2;
    Rows rows;
  } cases[] = {
      {0, 0, 3, 1, {"11..", "..11", "....", "...."}},   // exactly four pixels
      {3, 1, 0, 0, {"11..", "..11", "....", "...."}},   // either direction
      {1, 0, 2, 3, {".1..", ".1..", "..1.", "..1."}},   // steep
      {0, 3, 3, 0, {"...1", "..1.", ".1..", "1..."}},
      {2, -5, 2, 9, {"..1.", "..1.", "..1.", "..1."}},  // clamped into the bitmap
      {-9, 2, 99, 2, {"....", "....", "1111", "...."}},
  };
  for (const Case &c : cases) {
    Bits b(4, 4);
    KVBitmapDrawLine(&b, c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(b.Rows(), c.rows) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  }
}

TEST(KVBitmapDrawLine, LongRowFillsWholeBytesAndMasksEnds) {
  Bits b(40, 1, 6);  // a padded row: the span must stop inside the width
  KVBitmapDrawLine(&b, 3, 0, 36, 0);
  // Pixels 3 to 36: the first byte loses its 3 left bits (0x1F), three bytes are full, and pixels
  // 32 to 36 are the 5 left bits of the fifth (0xF8). The sixth byte is padding and stays 0.
  const uint8_t expected[] = {0x1F, 0xFF, 0xFF, 0xFF, 0xF8, 0x00};
  EXPECT_EQ(memcmp((&b)->data, expected, sizeof expected), 0);
}

TEST(KVBitmapBlit, ShiftsIntoOneBitTargetAndClips) {
  Bits src({"11111111", "1......1"});
  Bits dst(12, 2);
  // At x = 6 the 8 source pixels would cover 6 to 13; the target ends at 11, so 6 of them remain.
  KVBitmapBlit(&dst, &src, 6, 1);  // the second source row falls off
  EXPECT_EQ(dst.Rows(), (Rows{"............", "......111111"}));
  Bits left(4, 2);
  // A negative offset cuts the left side: source columns 6 and 7 land in 0 and 1, and the second
  // row has only column 7 set.
  KVBitmapBlit(&left, &src, -6, 0);
  EXPECT_EQ(left.Rows(), (Rows{"11..", ".1.."}));
}

TEST(KVBitmapBlit, ByteMapTargetIsClipped) {
  uint8_t srcBytes[4] = {1, 2, 3, 4};
  // The fields are data, rowBytes, width and height. A row with as many bytes as pixels makes this
  // a byte map.
  KVBitmap src = {srcBytes, 2, 2, 2};
  uint8_t dstBytes[9 + 4] = {};  // 3 x 3 map and a guard tail
  KVBitmap dst = {dstBytes, 3, 3, 3};
  KVBitmapBlit(&dst, &src, 2, 2);
  // Only the source's first byte fits, at 2 * 3 + 2 = 8. The four bytes after the map must stay 0.
  const uint8_t expected[13] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(memcmp(dstBytes, expected, sizeof expected), 0);
}

TEST(KVBitmapDouble, OneBitRowsAndBits) {
  Bits b({"101"});
  // Doubling puts a new block into the struct it is given, so a copy is doubled: `b` still frees
  // the old block, and the new one needs its own KVBitmapFree.
  KVBitmap doubled = *&b;
  ASSERT_EQ(KVBitmapDouble(&doubled), KV_OK);
  EXPECT_EQ(doubled.width, 6);
  EXPECT_EQ(doubled.height, 2);
  EXPECT_EQ(doubled.rowBytes, 2);
  EXPECT_EQ(Bits::RowsOf(&doubled), (Rows{"11..11", "11..11"}));
  EXPECT_NE(doubled.data, (&b)->data);  // the old block stays with its owner
  KVBitmapFree(&doubled);
}

TEST(KVBitmapDouble, ByteMapsAndWidePixels) {
  uint8_t bytes[2] = {7, 9};
  // Memory on the stack can be doubled because the old block is not freed; after the call `map`
  // holds an allocated block, which is.
  KVBitmap map = {bytes, 2, 2, 1};
  ASSERT_EQ(KVBitmapDouble(&map), KV_OK);
  const uint8_t expected[8] = {7, 7, 9, 9, 7, 7, 9, 9};
  EXPECT_EQ(map.rowBytes, 4);
  EXPECT_EQ(memcmp(map.data, expected, 8), 0);
  KVBitmapFree(&map);

  uint8_t pixel[4] = {0xFF, 1, 2, 3};
  // Four row bytes for one pixel make a four-byte pixel. Doubled, it appears twice in each of two
  // 8-byte rows.
  KVBitmap wide = {pixel, 4, 1, 1};
  ASSERT_EQ(KVBitmapDouble(&wide), KV_OK);
  EXPECT_EQ(wide.rowBytes, 8);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(memcmp(wide.data + 4 * i, pixel, 4), 0);
  KVBitmapFree(&wide);
}

TEST(KVBitmapDouble, NarrowOneBitIsNotReadAsWidePixels) {
  // 3 pixels in a padded 2-byte row: a 1-bit bitmap, whose row is far
  // shorter than 3 four-byte pixels.
  Bits b(3, 1, 2);
  KVBitmapSetPixel(&b, 1, 0);
  KVBitmap doubled = *&b;
  ASSERT_EQ(KVBitmapDouble(&doubled), KV_OK);
  // The padding is not doubled with the pixels: six of them still fit the 2-byte row.
  EXPECT_EQ(doubled.rowBytes, 2);
  EXPECT_EQ(Bits::RowsOf(&doubled), (Rows{"..11..", "..11.."}));
  KVBitmapFree(&doubled);
}

// Scales a drawn picture into a tw x th bitmap and reads the result back as rows. `view` only
// borrows the vector's memory, so it is not freed.
static Rows Scale(const Rows &source, int32_t tw, int32_t th) {
  Bits src(source);
  int32_t trb = (tw + 7) / 8;
  std::vector<uint8_t> target(size_t(trb) * th, 0xFF);  // dirty: must be cleared
  KVBitmapScale(target.data(), tw, th, trb, (&src)->data, (&src)->width, (&src)->height,
                (&src)->rowBytes);
  KVBitmap view = {target.data(), trb, tw, th};
  return Bits::RowsOf(&view);
}

TEST(KVBitmapScale, GrowShrinkAndFit) {
  // Whole factor 2: every pixel and row twice.
  EXPECT_EQ(Scale({"10", "01"}, 4, 4), (Rows{"11..", "11..", "..11", "..11"}));
  // The smaller ratio wins; rows below the picture are cleared.
  EXPECT_EQ(Scale({"10", "01"}, 4, 6), (Rows{"11..", "11..", "..11", "..11", "....", "...."}));
  // Factor 1.5: the fraction adds a pixel and a row every second step.
  EXPECT_EQ(Scale({"10", "01"}, 3, 3), (Rows{"1..", ".11", ".11"}));
  // Shrinking ORs what falls together.
  EXPECT_EQ(Scale({"1000", "0000", "0001", "0000"}, 2, 2), (Rows{"1.", ".1"}));
  // Factor 0.5: columns 0 and 1 fall together, as do 2 and 3, and one set pixel in each pair is
  // enough.
  EXPECT_EQ(Scale({"0110", "0000"}, 2, 1), (Rows{"11"}));
}

TEST(KVBitmapOverlap, PercentOfSharedPixels) {
  Bits a({"1100"});
  Bits b({"1010"});
  EXPECT_EQ(KVBitmapOverlap(&a, &b), 50);  // 100 * 2 * 1 / (2 + 2)
  EXPECT_EQ(KVBitmapOverlap(&a, &a), 100);
  Bits e1(4, 1), e2(4, 1);
  EXPECT_EQ(KVBitmapOverlap(&e1, &e2), 100);  // both empty: identical
  // Bitmaps of different sizes share nothing, whatever their pixels.
  Bits other(5, 1);
  EXPECT_EQ(KVBitmapOverlap(&a, &other), 0);
  uint8_t m1[2] = {3, 4}, m2[2] = {3, 5};
  // Byte maps, as their rows have one byte per pixel: one equal pair among 2 + 2 non-zero bytes
  // gives 100 * 2 * 1 / 4 = 50.
  KVBitmap bm1 = {m1, 2, 2, 1}, bm2 = {m2, 2, 2, 1};
  EXPECT_EQ(KVBitmapOverlap(&bm1, &bm2), 50);  // equal non-zero bytes only
}

TEST(KVRect, EdgesAndTouching) {
  KVRect r;
  EXPECT_EQ(KVRectMake(&r, 10, 20, 30, 40), &r);
  KVPoint p;
  // The rectangle runs from 10 to 40 and from 20 to 60, and both far edges belong to it, so all
  // four corners are inside.
  const std::pair<double, double> corners[] = {{10, 20}, {40, 60}, {10, 60}, {40, 20}};
  for (auto [x, y] : corners) {
    KVPointSet(&p, x, y);
    EXPECT_EQ(KVPointInRect(&p, &r), 1) << x << "," << y;
  }
  KVPointSet(&p, 40.5, 30);
  EXPECT_EQ(KVPointInRect(&p, &r), 0);
  KVRect right;
  // Sharing just the edge x = 40 counts as intersecting, in either order of the arguments.
  KVRectSet(&right, 40, 20, 10, 40);  // starts at r's right edge
  EXPECT_EQ(KVRectsIntersect(&r, &right), 1);
  EXPECT_EQ(KVRectsIntersect(&right, &r), 0);
  KVRect same = r;
  EXPECT_EQ(KVRectEqual(&r, &same), 1);
  same.height += 1;
  EXPECT_EQ(KVRectEqual(&r, &same), 0);
  KVNoOp();
}

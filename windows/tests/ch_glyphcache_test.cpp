// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_glyphcache.h"

#include <gtest/gtest.h>

namespace {

// The size given to GlyphCacheAdd counts the GlyphEntry header too, so each small glyph has 16
// bytes of pixels.
constexpr size_t SMALL = sizeof(GlyphEntry) + 16;

class GlyphCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { GlyphCacheInit(&cache_, GLYPH_CACHE_BUDGET, GLYPH_CACHE_ENTRIES); }
  void TearDown() override { GlyphCacheClear(&cache_); }
  GlyphCache cache_{};
};

TEST_F(GlyphCacheTest, The513thGlyphDropsExactlyTheLeastRecentlyUsed) {
  for (uint32_t c = 0; c < 512; c++) ASSERT_NE(GlyphCacheAdd(&cache_, SMALL, c, 38), nullptr);
  ASSERT_NE(GlyphCacheFind(&cache_, 0, 38), nullptr);  // 0 used again: 1 is now the oldest
  ASSERT_NE(GlyphCacheAdd(&cache_, SMALL, 512, 38), nullptr);
  EXPECT_EQ(cache_.count, 512);
  EXPECT_EQ(GlyphCacheFind(&cache_, 1, 38), nullptr);
  for (uint32_t c : {0u, 2u, 300u, 511u, 512u}) EXPECT_NE(GlyphCacheFind(&cache_, c, 38), nullptr) << c;
  // The byte count must fall with the dropped entry: 513 small glyphs went in, but only 512 are
  // still charged.
  EXPECT_EQ(cache_.used, 512 * SMALL);
}

TEST_F(GlyphCacheTest, HalfTheBudgetOrMoreIsNeverCached) {
  EXPECT_EQ(GlyphCacheAdd(&cache_, 131072, 1, 38), nullptr);
  EXPECT_EQ(cache_.count, 0);
  GlyphEntry *e = GlyphCacheAdd(&cache_, 131071, 1, 38);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->bitmap.data, GlyphEntryPixels(e));
  // The header is part of the 131071 bytes, so the last pixel byte lies at that size less the
  // header, less one.
  EXPECT_EQ(e->bitmap.data[131071 - sizeof(GlyphEntry) - 1], 0);  // zero-filled to its end
  // A second big one pushes the first out to stay in the byte budget.
  ASSERT_NE(GlyphCacheAdd(&cache_, 131071, 2, 38), nullptr);
  // The two big glyphs come to 262142 bytes, and 1000 more would make 263142. By now glyph 1, the
  // older, must be gone.
  ASSERT_NE(GlyphCacheAdd(&cache_, 1000, 3, 38), nullptr);
  EXPECT_EQ(GlyphCacheFind(&cache_, 1, 38), nullptr);
  EXPECT_LE(cache_.used, cache_.budget);
}

TEST_F(GlyphCacheTest, KeysAreBothCodeAndSize) {
  GlyphCacheAdd(&cache_, SMALL, 'a', 38);
  GlyphCacheAdd(&cache_, SMALL, 'a', 38 | GLYPH_KEY_SMOOTH);
  EXPECT_NE(GlyphCacheFind(&cache_, 'a', 38), GlyphCacheFind(&cache_, 'a', 38 | GLYPH_KEY_SMOOTH));
  EXPECT_EQ(GlyphCacheFind(&cache_, 'a', 40), nullptr);
  // The macro takes cache_.head by reference, so it is read after the drop: the call returns the
  // new tail, not the entry it removed.
  EXPECT_EQ(GlyphCacheDropOldest(&cache_), cache_.head);  // one left: it is also the tail
  // Null here means that nothing is left, not that nothing was dropped: this call removes the last
  // entry.
  EXPECT_EQ(GlyphCacheDropOldest(&cache_), nullptr);
  EXPECT_EQ(cache_.count, 0);
  EXPECT_EQ(cache_.used, 0u);
}

}  // namespace

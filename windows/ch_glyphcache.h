// SPDX-License-Identifier: GPL-3.0-or-later
// A small least-recently-used cache of rendered glyphs.
//
// Entries form a doubly linked list, most recently used at the head.  Each
// entry is one block: the fixed head below followed by the glyph's pixel
// bytes, and its size counts both.  The cache holds at most `maximum`
// entries and `budget` bytes; a glyph of budget / 2 bytes or more is never
// cached (it would push out half the cache), the caller draws it once from
// its own buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_bitmap.h"

struct GlyphEntry {
  GlyphEntry *next;      // towards the tail (older)
  GlyphEntry *previous;  // towards the head (newer)
  GlyphEntry *chain;     // the next entry under the same hash slot
  size_t size;           // this head plus the pixel bytes
  uint32_t key1;         // code point
  uint32_t key2;         // pixel size, bit 31 set for smooth rendering
  KVBitmap bitmap;       // data points into the pixel bytes after the head
  int left;              // pen to the bitmap's left edge, pixels
  int top;               // row top to the bitmap's top edge, pixels
  int advance;           // pen advance, pixels
};

constexpr int GLYPH_CACHE_SLOTS = 1024;  // a power of 2

struct GlyphCache {
  GlyphEntry *head;
  GlyphEntry *tail;
  size_t used;     // bytes of all entries
  size_t budget;   // bytes allowed
  int count;
  int maximum;     // entries allowed
  // Every entry is chained under the hash of its keys: a look-up, found or
  // not, walks one short chain, never the list (prose of thousands of
  // distinct characters misses a 512-entry cache at almost every one).
  GlyphEntry *slots[GLYPH_CACHE_SLOTS];
};

constexpr size_t GLYPH_CACHE_BUDGET = 262144;
constexpr int GLYPH_CACHE_ENTRIES = 512;
constexpr uint32_t GLYPH_KEY_SMOOTH = 0x80000000u;

// Empty, with those limits.
void GlyphCacheInit(GlyphCache *cache, size_t budget, int maximum);
// Drops every entry.
void GlyphCacheClear(GlyphCache *cache);
// Frees the tail (least recently used); answers the new tail, NULL when the
// cache is now empty.
GlyphEntry *GlyphCacheDropOldest(GlyphCache *cache);
// The entry of the keys, moved to the head; NULL when absent.
GlyphEntry *GlyphCacheFind(GlyphCache *cache, uint32_t key1, uint32_t key2);
// A zero-filled entry of `size` bytes (head included) with the keys, at the
// head, after dropping the oldest entries to make room; its bitmap data
// points at the pixel bytes.  NULL when size >= budget / 2, when size is
// smaller than the head, or when memory is short.  The caller fills it.
GlyphEntry *GlyphCacheAdd(GlyphCache *cache, size_t size, uint32_t key1, uint32_t key2);
// The pixel bytes of an entry.
uint8_t *GlyphEntryPixels(GlyphEntry *entry);

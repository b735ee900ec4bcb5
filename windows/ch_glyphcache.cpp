// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_glyphcache.h"

#include "core/ch_err.h"

// Keeps rendered glyphs in blocks that belong to two structures at once: a recency list, and a
// chain under the hash of both keys. A look-up walks the chain and moves its hit to the head; an
// addition evicts from the tail first, then links the new block into both. Whatever adds or
// removes an entry must update both structures together with the byte and entry totals.
void GlyphCacheInit(GlyphCache *cache, size_t budget, int maximum) {
  *cache = GlyphCache{};
  cache->budget = budget;
  cache->maximum = maximum;
}

uint8_t *GlyphEntryPixels(GlyphEntry *entry) { return reinterpret_cast<uint8_t *>(entry + 1); }

static GlyphEntry **Slot(GlyphCache *cache, uint32_t key1, uint32_t key2) {
  uint32_t h = (key1 * 2654435761u) ^ (key2 * 40503u);
  return &cache->slots[(h ^ (h >> 16)) & (GLYPH_CACHE_SLOTS - 1)];
}

GlyphEntry *GlyphCacheDropOldest(GlyphCache *cache) {
  GlyphEntry *old = cache->tail;
  if (!old) return nullptr;
  cache->tail = old->previous;
  if (cache->tail) cache->tail->next = nullptr;
  else cache->head = nullptr;
  cache->used -= old->size;
  cache->count--;
  // Unhooked through the link that points at it, so the first entry of a chain needs no special
  // case. This must precede the free, as the slot comes from the entry's own keys.
  for (GlyphEntry **link = Slot(cache, old->key1, old->key2); *link; link = &(*link)->chain)
    if (*link == old) {
      *link = old->chain;
      break;
    }
  MemFree(old);
  return cache->tail;
}

void GlyphCacheClear(GlyphCache *cache) {
  while (cache->tail) GlyphCacheDropOldest(cache);
}

static void Unlink(GlyphCache *cache, GlyphEntry *e) {
  if (e->previous) e->previous->next = e->next;
  else cache->head = e->next;
  if (e->next) e->next->previous = e->previous;
  else cache->tail = e->previous;
  e->next = e->previous = nullptr;
}

static void PushHead(GlyphCache *cache, GlyphEntry *e) {
  e->previous = nullptr;
  e->next = cache->head;
  if (cache->head) cache->head->previous = e;
  cache->head = e;
  if (!cache->tail) cache->tail = e;
}

GlyphEntry *GlyphCacheFind(GlyphCache *cache, uint32_t key1, uint32_t key2) {
  for (GlyphEntry *e = *Slot(cache, key1, key2); e; e = e->chain) {
    if (e->key1 != key1 || e->key2 != key2) continue;
    if (e != cache->head) {
      Unlink(cache, e);
      PushHead(cache, e);
    }
    return e;
  }
  return nullptr;
}

GlyphEntry *GlyphCacheAdd(GlyphCache *cache, size_t size, uint32_t key1, uint32_t key2) {
  // With a budget of 262144, a size of 131071 is taken and 131072 refused.
  if (size >= cache->budget / 2 || size < sizeof(GlyphEntry)) return nullptr;
  if (cache->count >= cache->maximum) GlyphCacheDropOldest(cache);
  while (cache->tail && cache->used + size > cache->budget) GlyphCacheDropOldest(cache);
  auto *e = static_cast<GlyphEntry *>(MemAlloc(size));
  if (!e) return nullptr;
  e->size = size;
  e->key1 = key1;
  e->key2 = key2;
  e->bitmap.data = GlyphEntryPixels(e);
  // Duplicate keys are not looked for: a second entry would hide the first, so callers try
  // GlyphCacheFind before adding.
  GlyphEntry **slot = Slot(cache, key1, key2);
  e->chain = *slot;
  *slot = e;
  PushHead(cache, e);
  cache->used += size;
  cache->count++;
  return e;
}

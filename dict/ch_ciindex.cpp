// SPDX-License-Identifier: GPL-3.0-or-later
// The Convert index (interface in ch_ciindex.h).
//
// A cache file of magic "KVCVTIDX", kind 0, sources the cidian's data file
// and tree, counts K (keys), N (entries), KB (key bytes), AB (ABC text
// bytes), TB (text bytes), F (bytes of the formatting options), G (groups:
// runs of keys with the same letters before the tone field) and P (slots of
// the groups' hash table, a power of two).  Its body, each part padded with
// zeros to a multiple of 8 bytes:
//
//   F           the formatting options the texts were made with
//   4(K+1)      key offsets into the key bytes
//   4(K+1)      ABC text offsets into the ABC texts
//   4K          each key's entry position
//   K           each key's tone field start (255: the walk ends there)
//   8N          the entry positions, ascending
//   4(N+1)      text offsets into the texts
//   N           each entry's status (0 read, 1 could not be read)
//   4N          each entry's first character
//   KB          the keys, one after the other, as the tree holds them
//   AB          the keys' ABC texts, each ending in '\0'
//   TB          each entry's headword '\0' pinyin '\0'
//   4(G+1)      the first key of each group (and K)
//   16P         the hash table: at the slot of the hash of a group's
//               letters and tone field start (or the next free one) the
//               group's first key, the key after its last (0: a free
//               slot), the ABC text offset of its first key, and its tone
//               field start in the low 8 bits under the hash's top 24
//               bits, so that a look-up reads one slot before the text
//   4Q          the entries hashed by position the same way, Q the least
//               power of two above 2N
//   4K          each key's entry number (its position's), N when none
#include "dict/ch_ciindex.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/ch_str.h"
#include "dict/ch_keys.h"

namespace {

const char kMagic[8] = {'K', 'V', 'C', 'V', 'T', 'I', 'D', 'X'};
constexpr uint32_t kVersion = 6;  // 6: slots hashed by FNV-1a with its own offset basis
constexpr int kKeyMax = 200;      // as the tree walk takes keys

uint64_t Padded(uint64_t n) { return (n + 7) & ~(uint64_t)7; }

// The parts' sizes, in the body's order.
constexpr int kParts = 16;
struct Parts {
  uint64_t size[kParts];
  uint64_t total() const {
    uint64_t t = 0;
    for (uint64_t s : size) t += Padded(s);
    return t;
  }
};

uint64_t PositionSlots(uint64_t n) {
  uint64_t q = 1;
  while (q < 2 * n + 1) q *= 2;
  return q;
}

uint64_t HashPosition(int64_t position) { return ((uint64_t)position * 0x9E3779B97F4A7C15ull) >> 17; }

Parts PartsOf(const uint64_t *c) {
  uint64_t k = c[0], n = c[1], kb = c[2], ab = c[3], tb = c[4], f = c[5], g = c[6], p = c[7];
  return Parts{{f, 4 * (k + 1), 4 * (k + 1), 4 * k, k, 8 * n, 4 * (n + 1), n, 4 * n, kb, ab, tb, 4 * (g + 1), 16 * p,
                4 * PositionSlots(n), 4 * k}};
}

uint64_t HashGroup(const char *letters, size_t length) {
  uint64_t h = Fnv1a(letters, length, FNV1A_OFFSET ^ length);
  return h ^ (h >> 29);
}

// A slot's last field: the tone field start under the hash's top bits.
uint32_t SlotMark(uint64_t hash, size_t third) { return (uint32_t)(hash >> 40) << 8 | (uint32_t)(third & 0xFF); }

// Keys and the texts compared here are a few dozen bytes at most: eight
// bytes at a time inline answer sooner than a call to the library.
uint64_t Load8(const void *p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

// Whether the n bytes at a and b are the same.
bool SameBytes(const char *a, const char *b, size_t n) {
  for (; n >= 8; a += 8, b += 8, n -= 8)
    if (Load8(a) != Load8(b)) return false;
  for (; n > 0; a++, b++, n--)
    if (*a != *b) return false;
  return true;
}

// Negative, 0 or positive as memcmp's bytes order the keys, a key that
// begins another first.
int CompareKeys(const uint8_t *a, int la, const uint8_t *b, int lb) {
  int n = std::min(la, lb), i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x = Load8(a + i), y = Load8(b + i);
    if (x != y) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      x = __builtin_bswap64(x);
      y = __builtin_bswap64(y);
#endif
      return x < y ? -1 : 1;
    }
  }
  for (; i < n; i++)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return la < lb ? -1 : la > lb ? 1 : 0;
}

template <typename T>
bool Ascending(const T *offsets, uint64_t count, uint64_t end) {
  if (offsets[0] != 0 || offsets[count] != end) return false;
  for (uint64_t i = 0; i < count; i++)
    if (offsets[i + 1] < offsets[i]) return false;
  return true;
}

}  // namespace

bool CiIndexPath(const char *dataPath, char *path, size_t size) {
  return CacheFilePath("cidian", dataPath, "convertindex", path, size);
}

bool CiIndexOpen(const char *path, const FileStamp sources[2], CiIndex *index) {
  *index = CiIndex();
  CacheFileMap file;
  if (!CacheFileOpen(path, kMagic, kVersion, 0, sources, 2, false, &file)) return false;
  const uint64_t *f = file.header.fields;
  bool ok = f[0] < (1ull << 31) && f[1] < (1ull << 31) && f[2] < (1ull << 32) && f[3] < (1ull << 32) &&
            f[4] < (1ull << 32) && f[5] < 4096 && f[6] <= f[0] && f[7] >= 1 && f[7] < (1ull << 32) &&
            (f[7] & (f[7] - 1)) == 0 && f[7] > f[6];
  Parts parts = ok ? PartsOf(f) : Parts{};
  ok = ok && parts.total() == file.bodySize;
  if (ok) {
    const uint8_t *at[kParts];
    const uint8_t *p = file.body;
    for (int i = 0; i < kParts; i++) {
      at[i] = p;
      p += Padded(parts.size[i]);
    }
    index->keys = f[0];
    index->entries = f[1];
    index->formatting = std::string_view(reinterpret_cast<const char *>(at[0]), f[5]);
    index->keyOffsets = reinterpret_cast<const uint32_t *>(at[1]);
    index->abcOffsets = reinterpret_cast<const uint32_t *>(at[2]);
    index->items = reinterpret_cast<const uint32_t *>(at[3]);
    index->thirds = at[4];
    index->positions = reinterpret_cast<const int64_t *>(at[5]);
    index->textOffsets = reinterpret_cast<const uint32_t *>(at[6]);
    index->status = at[7];
    index->firsts = reinterpret_cast<const uint32_t *>(at[8]);
    index->keyBytes = at[9];
    index->abc = reinterpret_cast<const char *>(at[10]);
    index->text = reinterpret_cast<const char *>(at[11]);
    index->groups = f[6];
    index->groupStarts = reinterpret_cast<const uint32_t *>(at[12]);
    index->slots = f[7];
    index->slot = reinterpret_cast<const CiIndexSlot *>(at[13]);
    index->entrySlots = PositionSlots(f[1]);
    index->entrySlot = reinterpret_cast<const uint32_t *>(at[14]);
    index->keyEntries = reinterpret_cast<const uint32_t *>(at[15]);
    ok = Ascending(index->keyOffsets, f[0], f[2]) && Ascending(index->abcOffsets, f[0], f[3]) &&
         Ascending(index->textOffsets, f[1], f[4]) && index->groupStarts[f[6]] == f[0];
    for (uint64_t i = 0; ok && i < f[6]; i++) ok = index->groupStarts[i] < index->groupStarts[i + 1];
    for (uint64_t i = 0; ok && i < f[7]; i++) {
      const CiIndexSlot &g = index->slot[i];
      ok = g.end == 0 || (g.start < g.end && g.end <= f[0] && g.abc == index->abcOffsets[g.start] &&
                          (g.mark & 0xFF) == index->thirds[g.start] && (g.mark & 0xFF) != 255);
    }
    for (uint64_t i = 0; ok && i < index->entrySlots; i++) ok = index->entrySlot[i] <= f[1];
    for (uint64_t i = 0; ok && i < f[0]; i++)
      ok = index->keyEntries[i] == f[1] || (index->keyEntries[i] < f[1] &&
                                            index->positions[index->keyEntries[i]] == (int64_t)index->items[i]);
    // A look-up compares a key's text up to its tone field start: that
    // lies within the text.
    for (uint64_t i = 0; ok && i < f[0]; i++)
      ok = index->abcOffsets[i + 1] > index->abcOffsets[i] && index->abc[index->abcOffsets[i + 1] - 1] == 0 &&
           (index->thirds[i] == 255 || index->thirds[i] < index->abcOffsets[i + 1] - index->abcOffsets[i]) &&
           index->keyOffsets[i + 1] - index->keyOffsets[i] <= (uint32_t)kKeyMax;
    for (uint64_t i = 0; ok && i < f[1]; i++)
      ok = (i == 0 || index->positions[i] > index->positions[i - 1]) &&
           (index->textOffsets[i + 1] == index->textOffsets[i] || index->text[index->textOffsets[i + 1] - 1] == 0);
  }
  if (!ok) {
    CacheFileClose(&file);
    *index = CiIndex();
    return false;
  }
  index->file = file;
  return true;
}

void CiIndexClose(CiIndex *index) {
  CacheFileClose(&index->file);
  *index = CiIndex();
}

namespace {

int CompareKeyAt(const CiIndex *index, uint64_t i, const uint8_t *key, int length) {
  const uint32_t *o = index->keyOffsets + i;
  return CompareKeys(index->keyBytes + o[0], (int)(o[1] - o[0]), key, length);
}

// The first key in [lo, hi) not before `key`, or hi.
uint64_t LowerBoundIn(const CiIndex *index, uint64_t lo, uint64_t hi, const uint8_t *key, int length) {
  while (lo < hi) {
    uint64_t mid = lo + (hi - lo) / 2;
    if (CompareKeyAt(index, mid, key, length) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// The same, for a range where the answer mostly lies at its start (a
// group: a search key ends its tone field with "..", so a look-up without
// tones comes before every key of its group): the first keys, then keys
// at doubling distances, then a binary search of the last step.
uint64_t LowerBoundNearStart(const CiIndex *index, uint64_t lo, uint64_t hi, const uint8_t *key, int length) {
  if (lo >= hi || CompareKeyAt(index, lo, key, length) >= 0) return lo;
  uint64_t below = lo, step = 1;  // the key at `below` comes before `key`
  while (step < hi - below && CompareKeyAt(index, below + step, key, length) < 0) {
    below += step;
    step *= 2;
  }
  return LowerBoundIn(index, below + 1, std::min(below + step, hi), key, length);
}

// The first key not before `key` (whose ABC text begins with `leading`
// letters): searched within the keys of its group when the group's
// neighbours show that it lies there, else among all keys.  No key of its
// letters and tone field start at all: the walk would stop at once, and
// the answer is K.
uint64_t LowerBound(const CiIndex *index, const uint8_t *key, int length, const char *abc, size_t leading) {
  if (leading >= 255) return index->keys;  // no group's tone field starts so late
  uint64_t mask = index->slots - 1, hash = HashGroup(abc, leading);
  uint32_t mark = SlotMark(hash, leading);
  for (uint64_t s = hash & mask, probes = 0; probes < index->slots; s = (s + 1) & mask, probes++) {
    const CiIndexSlot &g = index->slot[s];
    if (g.end == 0) return index->keys;
    // Another hash or tone field start: another group.
    if (g.mark != mark || !SameBytes(index->abc + g.abc, abc, leading)) continue;
    uint64_t b = g.start, e = g.end;
    if (b > 0 && CompareKeyAt(index, b - 1, key, length) >= 0) break;
    uint64_t at = LowerBoundNearStart(index, b, e, key, length);
    if (at < e || e == index->keys || CompareKeyAt(index, e, key, length) >= 0) return at;
    break;
  }
  return LowerBoundIn(index, 0, index->keys, key, length);
}

}  // namespace

// As CiFindByPinyinInTree: the first key at or after the pinyin's key, and
// on while the keys share its letters and tone field.
int CiIndexFindByPinyin(const CiIndex *index, const char *pinyin, long *positions, int maximum, int exactFirst,
                        char *marks, int64_t *entries) {
  if (!index || !index->file.map || !pinyin || !positions || maximum <= 0) return 0;
  char abc[CI_ABC_TEXT];
  size_t leading = 0, tones = 0;
  uint8_t key[kKeyMax];
  int length = CiPinyinSearchKey(pinyin, abc, key, sizeof key, &leading, &tones);
  if (length == 0) return 0;
  uint64_t lo = LowerBound(index, key, length, abc, leading);
  long exact[256], other[256];
  char exactMarks[256], otherMarks[256];
  int64_t exactEntries[256], otherEntries[256];
  if (maximum > 256) maximum = 256;
  int nExact = 0, nOther = 0;
  for (uint64_t i = lo; i < index->keys && nExact + nOther < maximum; i++) {
    int third = index->thirds[i];
    const char *text = index->abc + index->abcOffsets[i];
    if (third == 255 || third != (int)leading || !SameBytes(text, abc, leading)) break;
    bool match = true;
    for (size_t t = 0; t < tones && match; t++) {
      char want = abc[leading + t], have = text[leading + t];
      match = want == '0' ? have != 0 && have != '.' : want == have;
    }
    if (match && text[leading + tones] != '.') match = false;
    if (!match) continue;
    const char *lastDot = strrchr(text, '.');
    char mark = lastDot && lastDot[1] && !lastDot[2] ? lastDot[1] : lastDot && lastDot[1] ? '{' : 0;
    if (exactFirst && mark == 'a') {
      exactMarks[nExact] = mark;
      exactEntries[nExact] = index->keyEntries[i] < index->entries ? (int64_t)index->keyEntries[i] : -1;
      exact[nExact++] = (long)index->items[i];
    } else {
      otherMarks[nOther] = mark;
      otherEntries[nOther] = index->keyEntries[i] < index->entries ? (int64_t)index->keyEntries[i] : -1;
      other[nOther++] = (long)index->items[i];
    }
  }
  memcpy(positions, exact, (size_t)nExact * sizeof(long));
  memcpy(positions + nExact, other, (size_t)nOther * sizeof(long));
  if (marks) {
    memcpy(marks, exactMarks, (size_t)nExact);
    memcpy(marks + nExact, otherMarks, (size_t)nOther);
  }
  if (entries) {
    memcpy(entries, exactEntries, (size_t)nExact * sizeof(int64_t));
    memcpy(entries + nExact, otherEntries, (size_t)nOther * sizeof(int64_t));
  }
  return nExact + nOther;
}

int64_t CiIndexEntryAt(const CiIndex *index, long position) {
  if (!index || !index->file.map) return -1;
  uint64_t mask = index->entrySlots - 1;
  for (uint64_t s = HashPosition(position) & mask, probes = 0; probes < index->entrySlots;
       s = (s + 1) & mask, probes++) {
    uint32_t e = index->entrySlot[s];
    if (e == 0) return -1;
    if (index->positions[e - 1] == position) return e - 1;
  }
  return -1;
}

bool CiIndexTexts(const CiIndex *index, int64_t entry, std::string_view *headword, std::string_view *pinyin) {
  if (!index || entry < 0 || (uint64_t)entry >= index->entries || index->status[entry] != 0) return false;
  const char *start = index->text + index->textOffsets[entry];
  size_t span = index->textOffsets[entry + 1] - index->textOffsets[entry];
  const char *nul = nullptr;  // headwords are short: a plain loop, as above
  for (size_t i = 0; i < span && !nul; i++)
    if (start[i] == 0) nul = start + i;
  if (!nul || nul == start + span - 1) return false;
  *headword = std::string_view(start, (size_t)(nul - start));
  *pinyin = std::string_view(nul + 1, (size_t)(start + span - 1 - (nul + 1)));
  return true;
}

void CiIndexAddKey(CiIndexBuilder *builder, const uint8_t *key, int length, uint32_t item, const char *abcText,
                   int third) {
  if (length < 0) length = 0;
  if (length > kKeyMax) length = kKeyMax;
  builder->keyBytes.append(reinterpret_cast<const char *>(key), (size_t)length);
  builder->keyOffsets.push_back((uint32_t)builder->keyBytes.size());
  builder->abc.append(abcText ? abcText : "");
  builder->abc += '\0';
  builder->abcOffsets.push_back((uint32_t)builder->abc.size());
  builder->items.push_back(item);
  bool walks = abcText && third >= 0 && third < 255 && (size_t)third <= strlen(abcText);
  builder->thirds.push_back(walks ? (uint8_t)third : 255);
}

void CiIndexAddEntry(CiIndexBuilder *builder, int64_t position, bool read, const char *headword, const char *pinyin,
                     uint32_t first) {
  builder->positions.push_back(position);
  if (read) {
    builder->text.append(headword ? headword : "");
    builder->text += '\0';
    builder->text.append(pinyin ? pinyin : "");
    builder->text += '\0';
  }
  builder->textOffsets.push_back((uint32_t)builder->text.size());
  builder->status.push_back(read ? 0 : 1);
  builder->firsts.push_back(first);
}

KVStatus CiIndexLayOut(const CiIndexBuilder *builder, CiIndexBody *out) {
  if (!builder || !out) return KV_ERR_PARAM;
  uint64_t k = builder->items.size(), n = builder->positions.size();
  if (builder->keyOffsets.size() != k + 1 || builder->abcOffsets.size() != k + 1 || builder->thirds.size() != k ||
      builder->textOffsets.size() != n + 1 || builder->status.size() != n || builder->firsts.size() != n ||
      builder->formatting.size() >= 4096 || builder->text.size() >= (1ull << 32))
    return KV_ERR_PARAM;
  // The groups: runs of keys of the same letters and tone field start (a
  // key that ends a walk stands alone), hashed.
  std::vector<uint32_t> starts;
  for (uint64_t i = 0; i < k; i++) {
    const char *text = builder->abc.data() + builder->abcOffsets[i];
    uint8_t third = builder->thirds[i];
    bool same = i > 0 && third != 255 && builder->thirds[i - 1] == third &&
                memcmp(builder->abc.data() + builder->abcOffsets[i - 1], text, third) == 0;
    if (!same) starts.push_back((uint32_t)i);
  }
  uint64_t g = starts.size(), p = 1;
  while (p < 2 * g + 1) p *= 2;
  starts.push_back((uint32_t)k);
  std::vector<CiIndexSlot> slots(p);
  for (uint64_t i = 0; i < g; i++) {
    uint8_t third = builder->thirds[starts[i]];
    if (third == 255) continue;
    const char *text = builder->abc.data() + builder->abcOffsets[starts[i]];
    uint64_t hash = HashGroup(text, third), s = hash & (p - 1);
    while (slots[s].end) s = (s + 1) & (p - 1);
    slots[s] = CiIndexSlot{starts[i], starts[i + 1], builder->abcOffsets[starts[i]], SlotMark(hash, third)};
  }
  uint64_t fields[CACHE_FILE_FIELDS] = {k, n, builder->keyBytes.size(), builder->abc.size(), builder->text.size(),
                                        builder->formatting.size(), g, p};
  memcpy(out->fields, fields, sizeof fields);
  std::string &body = out->body;
  body.clear();
  Parts parts = PartsOf(fields);
  body.reserve(parts.total());
  auto add = [&body](const void *data, size_t size) {
    body.append(static_cast<const char *>(data), size);
    body.resize(Padded(body.size()), 0);
  };
  add(builder->formatting.data(), builder->formatting.size());
  add(builder->keyOffsets.data(), 4 * (k + 1));
  add(builder->abcOffsets.data(), 4 * (k + 1));
  add(builder->items.data(), 4 * k);
  add(builder->thirds.data(), k);
  add(builder->positions.data(), 8 * n);
  add(builder->textOffsets.data(), 4 * (n + 1));
  add(builder->status.data(), n);
  add(builder->firsts.data(), 4 * n);
  add(builder->keyBytes.data(), builder->keyBytes.size());
  add(builder->abc.data(), builder->abc.size());
  add(builder->text.data(), builder->text.size());
  add(starts.data(), 4 * (g + 1));
  add(slots.data(), 16 * p);
  uint64_t q = PositionSlots(n);
  std::vector<uint32_t> entrySlots(q, 0);
  for (uint64_t i = 0; i < n; i++) {
    uint64_t s = HashPosition(builder->positions[i]) & (q - 1);
    while (entrySlots[s]) s = (s + 1) & (q - 1);
    entrySlots[s] = (uint32_t)(i + 1);
  }
  add(entrySlots.data(), 4 * q);
  std::vector<uint32_t> keyEntries(k);
  for (uint64_t i = 0; i < k; i++) {
    auto at = std::lower_bound(builder->positions.begin(), builder->positions.end(), (int64_t)builder->items[i]);
    keyEntries[i] = at != builder->positions.end() && *at == (int64_t)builder->items[i]
                        ? (uint32_t)(at - builder->positions.begin())
                        : (uint32_t)n;
  }
  add(keyEntries.data(), 4 * k);
  return KV_OK;
}

KVStatus CiIndexWriteBody(const CiIndexBody *body, const char *path, const char *const sourcePaths[2],
                          const FileStamp sources[2]) {
  if (!body || !path) return KV_ERR_PARAM;
  return CacheFileWrite(path, kMagic, kVersion, 0, sourcePaths, sources, 2, body->fields, body->body.data(),
                        body->body.size());
}

KVStatus CiIndexWrite(const CiIndexBuilder *builder, const char *path, const char *const sourcePaths[2],
                      const FileStamp sources[2]) {
  CiIndexBody body;
  KVStatus status = CiIndexLayOut(builder, &body);
  return status == KV_OK ? CiIndexWriteBody(&body, path, sourcePaths, sources) : status;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "dict/ch_wordset.h"

#include <algorithm>
#include <cstring>

#include "core/ch_path.h"
#include "core/ch_utf8.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_keys.h"
#include "storage/ch_tree.h"

namespace {

constexpr int kKeyTail = 4;             // two zero bytes and the 16-bit homograph number
// The parent and code point part of an edge (its upper 43 bits).
uint64_t EdgeKey(uint32_t node, uint32_t codePoint) { return (static_cast<uint64_t>(node) << 21) | codePoint; }

size_t Slot(uint64_t key, size_t mask) { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask; }

// The code points of a headword key's characters (big-endian UTF-16 units
// between the key's type byte and its tail); -1 when they are not whole
// characters or more than CI_WORD_MAX, which no look-up can ask for.
int KeyCodePoints(const uint8_t *key, int length, uint32_t *codePoints) {
  const int end = length - kKeyTail;
  int count = 0;
  for (int at = 1; at < end;) {
    if (at + 2 > end) return -1;
    uint32_t unit = (static_cast<uint32_t>(key[at]) << 8) | key[at + 1];
    at += 2;
    uint32_t codePoint = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (at + 2 > end) return -1;
      uint32_t low = (static_cast<uint32_t>(key[at]) << 8) | key[at + 1];
      if (low < 0xDC00 || low > 0xDFFF) return -1;
      at += 2;
      codePoint = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return -1;
    }
    if (count == CI_WORD_MAX) return -1;
    codePoints[count++] = codePoint;
  }
  return count;
}

}  // namespace

void CiWordSet::Clear() {
  loaded_ = false;
  stamp_ = CiTreeStamp();
  headwords_ = 0;
  std::vector<uint64_t>().swap(edges_);
  std::vector<uint32_t>().swap(first_);
  std::vector<uint32_t>().swap(item_);
  std::vector<uint16_t>().swap(number_);
}

uint32_t CiWordSet::Child(uint32_t node, uint32_t codePoint) const {
  uint64_t key = EdgeKey(node, codePoint);
  size_t mask = edges_.size() - 1;
  for (size_t slot = Slot(key, mask);; slot = (slot + 1) & mask) {
    uint64_t edge = edges_[slot];
    if (edge >> kNodeBits == key) return static_cast<uint32_t>(edge & kNodeMax);
    if (edge == 0) return kNoNode;
  }
}

bool CiWordSet::BuildTable(const std::vector<uint64_t> &edges) {
  size_t capacity = 1024;
  while (capacity < edges.size() + edges.size() / 3) capacity *= 2;  // at most three quarters full
  edges_.assign(capacity, 0);
  first_.assign(kFirstDirect, kNoNode);
  size_t mask = capacity - 1;
  for (uint64_t edge : edges) {
    uint64_t key = edge >> kNodeBits;
    size_t slot = Slot(key, mask);
    for (; edges_[slot] != 0; slot = (slot + 1) & mask)
      if (edges_[slot] >> kNodeBits == key) return false;  // one edge twice: the keys were out of order
    edges_[slot] = edge;
    if (key >> 21 == 0 && (key & 0x1FFFFF) < kFirstDirect) first_[key & 0x1FFFFF] = static_cast<uint32_t>(edge & kNodeMax);
  }
  return true;
}

uint32_t CiWordSet::Find(const uint32_t *codePoints, int count) const {
  if (count <= 0) return 0;
  uint32_t node = First(codePoints[0]);
  for (int i = 1; i < count && node != kNoNode; i++) node = Child(node, codePoints[i]);
  return node;
}

bool CiWordSet::Variants(const uint32_t *codePoints, int count, uint32_t *variants) {
  bool changed = false;
  for (int i = 0; i < count; i++) {
    variants[i] = UniIsHanzi(codePoints[i]) ? CiPreferredVariant(codePoints[i]) : codePoints[i];
    changed = changed || variants[i] != codePoints[i];
  }
  return changed;
}

bool CiWordSet::Load(TreeHandle **cache) {
  Clear();
  if (!cache || !CiTreeStampNow(&stamp_)) return false;
  if (!*cache) *cache = TreeOpenSetLocQuiet(CZYTreeNameForLoc(CZY_CIDIAN, nullptr), 'r');
  if (!*cache) {
    stamp_ = CiTreeStamp();
    return false;
  }
  // Headword keys sort first (type 1) and come in key order: the first
  // entry met for a headword is the one a look-up of it finds first, and a
  // key's characters after those it shares with the key before it are new
  // nodes.  So the nodes are made in one pass and the edges listed, and the
  // edge table is filled at the end.
  // About one node for every 100 bytes of the tree (the full cidian's).
  size_t expected = static_cast<size_t>(std::max<int64_t>(stamp_.size, 0) / 64) + 1024;
  item_.reserve(std::min<size_t>(expected, kNodeMax + 1));
  item_.assign(1, kNoItem);
  number_.reserve(item_.capacity());
  number_.assign(1, CI_NO_FREQ);
  std::vector<uint64_t> edges;
  edges.reserve(item_.capacity());
  uint32_t path[CI_WORD_MAX + 1] = {0};  // the nodes of the last key's characters
  uint32_t last[CI_WORD_MAX];
  int lastCount = 0;
  const uint8_t type = CI_KEY_HEADWORD;
  uint32_t item = 0;
  int found = TreeFind(*cache, &type, 1, &item);
  uint8_t key[TREE_KEY_MAX + 1];
  uint32_t codePoints[CI_WORD_MAX];
  bool more = found != -1 && found != -3 && TreeCurr(*cache, &item) >= 0;
  for (; more; more = TreeNext(*cache, &item) >= 0) {
    int length = TreeKeyLenOrZero(*cache);
    if (length == 0) continue;  // longer than any key: not a headword's
    TreeKey(*cache, key, sizeof key);
    if (key[0] != CI_KEY_HEADWORD) break;
    if (length <= kKeyTail + 1 || key[length - kKeyTail] != 0 || key[length - kKeyTail + 1] != 0) continue;
    int count = KeyCodePoints(key, length, codePoints);
    if (count <= 0 || std::find(codePoints, codePoints + count, 0u) != codePoints + count) continue;
    int shared = 0;
    while (shared < count && shared < lastCount && codePoints[shared] == last[shared]) shared++;
    for (int i = shared; i < count; i++) {
      if (item_.size() > kNodeMax) {  // more than the set can number: the tree answers instead
        Clear();
        return false;
      }
      uint32_t child = static_cast<uint32_t>(item_.size());
      item_.push_back(kNoItem);
      number_.push_back(CI_NO_FREQ);
      edges.push_back((EdgeKey(path[i], codePoints[i]) << kNodeBits) | child);
      path[i + 1] = child;
      last[i] = codePoints[i];
    }
    lastCount = count;
    uint32_t node = path[count];
    if (item_[node] != kNoItem) continue;
    item_[node] = item;  // the item under the cursor, as the find and each step give it
    number_[node] = static_cast<uint16_t>((key[length - 2] << 8) | key[length - 1]);
    headwords_++;
  }
  if (!BuildTable(edges)) {
    Clear();
    return false;
  }
  loaded_ = true;
  return true;
}

int CiWordSet::Lengths(const uint32_t *codePoints, int count, uint8_t *isWord) const {
  if (!codePoints || !isWord || count < 0) return 0;
  memset(isWord, 0, static_cast<size_t>(count) + 1);
  if (count > CI_WORD_MAX) count = CI_WORD_MAX;
  if (!loaded_) return 0;
  if (count < 2) return 1;
  int longest = 1;
  uint32_t node = First(codePoints[0]);
  for (int n = 2; n <= count && node != kNoNode; n++) {
    node = Child(node, codePoints[n - 1]);
    if (node != kNoNode && item_[node] != kNoItem) isWord[n] = 1, longest = n;
  }
  if (stamp_.variants) {
    // A word typed in the other forms is retried with each character's
    // counterpart, as the tree look-up retries it.
    uint32_t variants[CI_WORD_MAX];
    if (Variants(codePoints, count, variants)) {
      node = First(variants[0]);
      for (int n = 2; n <= count && node != kNoNode; n++) {
        node = Child(node, variants[n - 1]);
        if (node != kNoNode && item_[node] != kNoItem) isWord[n] = 1, longest = std::max(longest, n);
      }
    }
  }
  return longest;
}

int CiWordSet::LengthsAndValues(const uint32_t *codePoints, int count, uint8_t *isWord, uint16_t *values) const {
  int longest = Lengths(codePoints, count, isWord);
  for (int n = 0; n <= count; n++) values[n] = CI_NO_FREQ;
  if (longest < 2) return longest;
  if (count > CI_WORD_MAX) count = CI_WORD_MAX;
  constexpr uint16_t kTop = 0xF7FF;  // the number of a "freq" band of value v is this less v
  uint32_t node = First(codePoints[0]);
  for (int n = 2; n <= count && node != kNoNode; n++) {
    node = Child(node, codePoints[n - 1]);
    if (node != kNoNode && item_[node] != kNoItem && number_[node] <= kTop) values[n] = kTop - number_[node];
  }
  return longest;
}

int CiWordSet::IsWord(const uint32_t *codePoints, int count, long *position) const {
  if (position) *position = -1;
  if (!loaded_ || !codePoints || count <= 0) return 0;
  if (count > CI_WORD_MAX) count = CI_WORD_MAX;
  uint32_t node = Find(codePoints, count);
  if ((node == kNoNode || item_[node] == kNoItem) && count >= 2 && stamp_.variants) {
    uint32_t variants[CI_WORD_MAX];
    if (Variants(codePoints, count, variants)) node = Find(variants, count);
  }
  if (node == kNoNode || item_[node] == kNoItem) return 0;
  if (position) *position = static_cast<long>(item_[node]);
  return 1;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The cidian's headwords held in memory, for work that asks about a great
// many words in a row (segmenting a long text).  They are read by one walk
// over the headword keys of the standard cidian tree; afterwards the set
// answers what CiWordLengthsCached and CiIsWordCached answer on that tree,
// without touching it.  The tree's stamp (CiTreeStampNow) is taken before
// the walk, so the owner can tell when the tree on disk, or the
// variant-retry setting, is no longer the one the set was read from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dict/ch_ciword.h"

struct TreeHandle;

class CiWordSet {
 public:
  // Reads the headwords of the standard cidian tree, kept open in *cache as
  // the cached look-ups keep it.  False (and an empty set) when the tree
  // cannot be opened or its stamp taken.
  bool Load(TreeHandle **cache);
  void Clear();
  bool Loaded() const { return loaded_; }
  // What the tree was when read, and how many distinct headwords it held.
  const CiTreeStamp &Stamp() const { return stamp_; }
  size_t Headwords() const { return headwords_; }
  // As CiWordLengthsCached: isWord[n] (count + 1 bytes) is 1 when the first
  // n characters (2 <= n <= min(count, CI_WORD_MAX)) are a headword; the
  // longest such n, 1 when there is none, 0 when the set is not loaded.
  int Lengths(const uint32_t *codePoints, int count, uint8_t *isWord) const;
  // The same, with values[n] (count + 1 entries) as CiWordLengthsAndValuesCached
  // gives them: the frequency value of the word's first entry, CI_NO_FREQ
  // without one (or for a word found by the variant retry).
  int LengthsAndValues(const uint32_t *codePoints, int count, uint8_t *isWord, uint16_t *values) const;
  // As CiIsWordCached: 1 when the count characters are a headword, with the
  // position of its first entry in key order in *position (may be NULL),
  // else 0 and -1.
  int IsWord(const uint32_t *codePoints, int count, long *position) const;

 private:
  static constexpr uint32_t kNoNode = 0xFFFFFFFFu;
  static constexpr uint32_t kNoItem = 0xFFFFFFFFu;
  // An edge is one 64-bit word: parent node (22 bits), code point (21) and
  // child node (21); 0 is a free slot (no headword holds U+0000).
  static constexpr int kNodeBits = 21;
  static constexpr uint32_t kNodeMax = (1u << kNodeBits) - 1;
  static constexpr uint32_t kFirstDirect = 0x10000;

  uint32_t Child(uint32_t node, uint32_t codePoint) const;
  // The node of a headword's first character: a table for the BMP.
  uint32_t First(uint32_t codePoint) const {
    return codePoint < kFirstDirect ? first_[codePoint] : Child(0, codePoint);
  }
  // Fills the edge table from the list; false when an edge comes twice.
  bool BuildTable(const std::vector<uint64_t> &edges);
  // The node the count characters lead to from the root, kNoNode for none.
  uint32_t Find(const uint32_t *codePoints, int count) const;
  // The characters with each hanzi's preferred variant (the retried look-up).
  static bool Variants(const uint32_t *codePoints, int count, uint32_t *variants);

  bool loaded_ = false;
  CiTreeStamp stamp_;
  size_t headwords_ = 0;
  std::vector<uint64_t> edges_;   // open addressing, a power of two long, at most 3/4 full
  std::vector<uint32_t> first_;   // BMP code point: the root's child, kNoNode for none
  std::vector<uint32_t> item_;    // per node: the first entry's position, kNoItem when no headword ends there
  std::vector<uint16_t> number_;  // per node: that entry's frequency number (from its key)
};

// SPDX-License-Identifier: GPL-3.0-or-later
// The Convert index: what Convert reads of the cidian, laid out flat in a
// cache file (storage/cache_file.h) beside the stamps of the cidian's data
// file and tree, so that a look-up costs a binary search and a few reads of
// mapped memory instead of a tree walk and a record decoded.  It holds
// every pinyin key of the tree (in the tree's order, with its entry
// position and its ABC text unpacked) and, for every entry position found
// there, the headword and pinyin Convert reads at it and its first
// character, formatted as the options given when it was made (kept in the
// file: an index made under other options answers no text).  Only
// dict/ch_ciread uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ch_err.h"
#include "storage/cache_file.h"

// A slot of the groups' hash table (laid out in ch_ciindex.cpp).
struct CiIndexSlot {
  uint32_t start = 0, end = 0, abc = 0, mark = 0;
};
static_assert(sizeof(CiIndexSlot) == 16, "a slot's layout");

// An index mapped and checked.
struct CiIndex {
  CacheFileMap file;
  uint64_t keys = 0, entries = 0;
  std::string_view formatting;     // the options the texts were formatted with
  const uint32_t *keyOffsets = nullptr;  // keys + 1, into keyBytes
  const uint32_t *abcOffsets = nullptr;  // keys + 1, into abc: each text ends in '\0'
  const uint32_t *items = nullptr;       // keys: the entry position of each key
  const uint8_t *thirds = nullptr;       // keys: where the tone field starts; 255 ends a walk
  const int64_t *positions = nullptr;    // entries, ascending
  const uint32_t *textOffsets = nullptr; // entries + 1, into text: headword '\0' pinyin '\0'
  const uint8_t *status = nullptr;       // entries: 0 read, 1 could not be read
  const uint32_t *firsts = nullptr;      // entries: the first character, 0 none
  const uint8_t *keyBytes = nullptr;
  const char *abc = nullptr;
  const char *text = nullptr;
  uint64_t groups = 0, slots = 0;
  const uint32_t *groupStarts = nullptr;  // groups + 1
  const CiIndexSlot *slot = nullptr;      // slots: a group's keys, end 0 free
  uint64_t entrySlots = 0;
  const uint32_t *entrySlot = nullptr;    // entrySlots: an entry's number + 1 by position, 0 free
  const uint32_t *keyEntries = nullptr;   // keys: the entry number of each key's position, entries when none
};

// The index's path in the cache folder for the cidian data file at `dataPath`.
bool CiIndexPath(const char *dataPath, char *path, size_t size);
// Maps the index at `path` when it was made from files with these stamps
// (data, tree) and is whole; false otherwise.
bool CiIndexOpen(const char *path, const FileStamp sources[2], CiIndex *index);
void CiIndexClose(CiIndex *index);

// CiFindByPinyinInTree's answer, from the index; entries (NULL, or
// maximum of them) get the entry number of each position found (-1 none).
int CiIndexFindByPinyin(const CiIndex *index, const char *pinyin, long *positions, int maximum, int exactFirst,
                        char *marks, int64_t *entries = nullptr);
// The entry at `position`: its number, or -1 when the index has none.
int64_t CiIndexEntryAt(const CiIndex *index, long position);
// Its texts (valid while the index is mapped); false when the entry could
// not be read when the index was made.
bool CiIndexTexts(const CiIndex *index, int64_t entry, std::string_view *headword, std::string_view *pinyin);

// An index being made: keys in the tree's order, then entries by
// ascending position.
struct CiIndexBuilder {
  std::string formatting;
  std::string keyBytes, abc, text;
  std::vector<uint32_t> keyOffsets{0}, abcOffsets{0}, items;
  std::vector<uint8_t> thirds;
  std::vector<int64_t> positions;
  std::vector<uint32_t> textOffsets{0};
  std::vector<uint8_t> status;
  std::vector<uint32_t> firsts;
};
// `abcText` NULL (or third outside 0..254) marks a key that ends a walk.
void CiIndexAddKey(CiIndexBuilder *builder, const uint8_t *key, int length, uint32_t item, const char *abcText,
                   int third);
void CiIndexAddEntry(CiIndexBuilder *builder, int64_t position, bool read, const char *headword, const char *pinyin,
                     uint32_t first);
// Writes the index made from the files at these paths with these stamps
// (data, tree) through a temporary file and a rename: KV_NOT_OK when a
// file changed meanwhile (storage/cache_file.h).
KVStatus CiIndexWrite(const CiIndexBuilder *builder, const char *path, const char *const sourcePaths[2],
                      const FileStamp sources[2]);
// The same in two steps (a long making is spread over idle ticks): the
// body laid out, then written.
struct CiIndexBody {
  uint64_t fields[CACHE_FILE_FIELDS] = {};
  std::string body;
};
KVStatus CiIndexLayOut(const CiIndexBuilder *builder, CiIndexBody *body);
KVStatus CiIndexWriteBody(const CiIndexBody *body, const char *path, const char *const sourcePaths[2],
                          const FileStamp sources[2]);

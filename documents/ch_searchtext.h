// SPDX-License-Identifier: GPL-3.0-or-later
// A dictionary's search text: every entry's decoded text, in the order
// Search Dictionaries reads the entries, kept in the user's cache folder
// beside a stamp of the dictionary's data file and index tree.  While the
// stamp holds, a search scans this plain text as a whole instead of
// reading each entry through the tree and decoding it; a search that finds
// it missing, stale or damaged reads the dictionary as before and writes a
// fresh one for the next time.  The byte layout is given in the .cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ch_err.h"
#include "core/ch_path.h"
#include "storage/cache_file.h"

// A dictionary's two files as they stand now, and where its search text lives.
struct SearchTextFiles {
  FileStamp data;
  FileStamp tree;
  char dataPath[KV_PATH_MAX];
  char treePath[KV_PATH_MAX];
  char textPath[KV_PATH_MAX];  // in the cache folder
};

// A search text mapped and checked against its files.
struct SearchText {
  CacheFileMap file;
  uint64_t entries = 0;
  const uint64_t *offsets = nullptr;     // entries + 1: where each entry's text starts
  const uint32_t *keyOffsets = nullptr;  // entries + 1: where each entry's key starts
  const uint8_t *flags = nullptr;        // entries: SEARCH_TEXT_HIGH_BYTES, ...
  const char *text = nullptr;            // the entries, each followed by '\n'
  uint64_t textBytes = 0;
  const uint8_t *keys = nullptr;         // the index keys, one after the other
};

constexpr uint8_t SEARCH_TEXT_HIGH_BYTES = 1;  // the entry holds a byte >= 0xEE (U+E000 and above)
// A file changed this recently may change again within the same tick of
// the file system's clock without its stamp showing it: no search text is
// written from it until it has settled (bigger = safer, and later cached).
constexpr int64_t SEARCH_TEXT_SETTLE_NS = 2'000'000'000;

// The dictionary's files (their names as the dictionary table gives them,
// found in the same folders as the search opens them) stamped, and the
// search text's path; false when a file is missing or there is no cache
// folder.
bool SearchTextLocate(const char *dataName, const char *treeName, SearchTextFiles *files);
// Off, every search reads the dictionaries themselves and writes no search
// text (checks and benchmarks compare the two ways); on at start.
void SearchTextSetEnabled(bool on);
// The cache folder (storage/cache_file.h), made when missing; false
// without one.
bool SearchTextFolder(char *buffer, size_t size);

// Maps the search text of `files` for dictionary `dict` (0 cidian, 1
// yinghan, 2 zidian); false (nothing mapped) when it is missing, made from
// other files (the stamp), cut short or damaged.
bool SearchTextOpen(const SearchTextFiles *files, int dict, SearchText *text);
void SearchTextClose(SearchText *text);
// As SearchTextOpen, but the mapping is kept from search to search (opening
// one and checking its every entry costs a search some 10 ms): the text kept
// for the dictionary is given again while its dictionary's files and its own
// file stand as they did when it was mapped; a dictionary changed or a text
// made again is mapped afresh.  Only a text whose file has settled
// (storage/file_stamp.h) is kept.  Each text given is handed back with
// SearchTextRelease.
bool SearchTextOpenKept(const SearchTextFiles *files, int dict, SearchText *text);
void SearchTextRelease(SearchText *text);
// Unmaps the texts kept (those in use once they are handed back).
void SearchTextDropKept();
// Whether a search text stands made for `files` (its header alone read:
// a damaged body is found out by the search that opens it, and made again
// there).  Cheap, for a slice of idle time.
bool SearchTextMade(const SearchTextFiles *files, int dict);
inline std::string_view SearchTextEntry(const SearchText *t, uint64_t i) {
  return std::string_view(t->text + t->offsets[i], (size_t)(t->offsets[i + 1] - t->offsets[i] - 1));
}
inline std::string_view SearchTextKey(const SearchText *t, uint64_t i) {
  return std::string_view(reinterpret_cast<const char *>(t->keys) + t->keyOffsets[i],
                          t->keyOffsets[i + 1] - t->keyOffsets[i]);
}
// The entry whose key is `key`, or entries when none is.
uint64_t SearchTextFindKey(const SearchText *text, const uint8_t *key, size_t length);

// A search text being made, entry by entry, as a search reads them.
struct SearchTextBuilder {
  std::string text, keys;
  std::vector<uint64_t> offsets{0};
  std::vector<uint32_t> keyOffsets{0};
  std::vector<uint8_t> flags;
};
// False when the memory for it cannot be had: the builder is then half
// written and only fit to be dropped.
bool SearchTextAdd(SearchTextBuilder *builder, std::string_view entry, std::string_view key);
// What adding entries takes of a builder's parts: the text's bytes (each
// entry's newline counted), the keys' bytes, the entries.
struct SearchTextRoom {
  size_t textBytes = 0, keyBytes = 0, entries = 0;
};
// Whether adding `room` would move one of the builder's parts of
// `leastBytes` or more to a larger block (a copy of all of it).
bool SearchTextNeedsRoom(const SearchTextBuilder *builder, const SearchTextRoom &room, size_t leastBytes);
// Writes the text for `files` (stamped before the entries were read)
// through a temporary file and a rename.  Nothing is written, and
// KV_NOT_OK answered, when the files changed meanwhile or have not
// settled; a failure to write only costs the next search its speed
// (KV_ERR_MEM_FULL when the memory for the file's body cannot be had).
KVStatus SearchTextWrite(const SearchTextBuilder *builder, const SearchTextFiles *files, int dict);
// The search texts give way to the user's texts, which share their folder:
// none is written that would leave its folder less than
// SEARCH_TEXT_ROOM_KEPT bytes (beside itself), and SearchTextGiveWay
// removes them (the largest first) until about `wanted` bytes are free
// again; the next search reads the dictionary and makes them anew.
constexpr uint64_t SEARCH_TEXT_ROOM_KEPT = 256ull << 20;
void SearchTextGiveWay(uint64_t wanted);
// Moves each of the builder's parts that could not take `room` to a block
// twice as large (or as large as it needs); any thread.  False when the
// memory cannot be had.
bool SearchTextMakeRoom(SearchTextBuilder *builder, const SearchTextRoom &room);

// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/ch_searchtext.h"

// A search text file, "<dictionary>-<16 hex digits>.searchtext" in the
// cache folder (the digits hash the data file's path, so each library
// keeps its own): a cache file (storage/cache_file.h) of magic "KVSRCHTX",
// kind the dictionary (0 cidian, 1 yinghan, 2 zidian), sources the data
// file and the index tree, and counts n (entries), T (bytes of the text
// section) and K (bytes of the key section).  Its body:
//
//   size          field
//   8(n+1)        text offsets: entry i is text[off[i], off[i+1]-1),
//                 off[0] = 0, off[n] = T, each entry followed by '\n'
//   4(n+1)        key offsets, the same way into the key section
//                 (no separator)
//   n             flags of each entry (SEARCH_TEXT_HIGH_BYTES)
//   0-7           zeros, to a multiple of 8 from the body's start
//   T             the text section
//   K             the key section
//   the file ends there.
//
// The entries stand in the order the search reads them; the keys are the
// tree keys a suspended search resumes from.

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <stdexcept>
#include <string>

#include "dict/ch_dictfile.h"

namespace {

const char kMagic[8] = {'K', 'V', 'S', 'R', 'C', 'H', 'T', 'X'};
constexpr uint32_t kVersion = 2;
constexpr uint32_t kKeyMax = 512;
std::atomic<bool> enabled{true};

// Where the search opens a dictionary file: its location's folder, else
// the dictionary folder.
bool DictFilePath(const char *name, char *path) {
  DbLoc *location = CZYLocForFileName(name);
  char folder[KV_PATH_MAX];
  KVStatus found = location ? DbLocFolder(location, folder, sizeof folder)
                            : GetKivaroPath(folder, sizeof folder, PATH_DICT);
  return found == KV_OK && CZYJoinPath(path, folder, name) == KV_OK;
}

// Bytes of the body before the text section.
uint64_t IndexBytes(uint64_t entries) {
  uint64_t bytes = 8 * (entries + 1) + 4 * (entries + 1) + entries;
  return (bytes + 7) & ~(uint64_t)7;
}

int64_t NowNs() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return (int64_t)now.tv_sec * 1'000'000'000 + now.tv_nsec;
}

// The room the search texts' folder has (0 when it cannot be told).
uint64_t SearchTextFolderRoom() {
  char folder[KV_PATH_MAX];
  struct statvfs fs {};
  if (!CacheFolder(folder, sizeof folder) || statvfs(folder, &fs) != 0) return 0;
  return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
}

}  // namespace

bool SearchTextFolder(char *buffer, size_t size) { return CacheFolder(buffer, size); }

void SearchTextGiveWay(uint64_t wanted) {
  SearchTextDropKept();  // a text still mapped would keep its room
  char folder[KV_PATH_MAX];
  if (!CacheFolder(folder, sizeof folder)) return;
  std::vector<std::pair<uint64_t, std::string>> found;
  std::error_code error;
  for (const auto &e : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = e.path().filename().string();
    static const std::string tail = ".searchtext";
    if (name.size() <= tail.size() || name.compare(name.size() - tail.size(), tail.size(), tail) != 0) continue;
    std::error_code sizeError;
    uint64_t size = e.is_regular_file(sizeError) ? e.file_size(sizeError) : 0;
    if (!sizeError && size > 0) found.emplace_back(size, e.path().string());
  }
  std::sort(found.begin(), found.end(), std::greater<>());
  uint64_t freed = 0;
  for (const auto &[size, path] : found) {
    if (freed >= wanted) break;
    if (unlink(path.c_str()) == 0) freed += size;
  }
}

void SearchTextSetEnabled(bool on) { enabled = on; }

bool SearchTextLocate(const char *dataName, const char *treeName, SearchTextFiles *files) {
  if (!enabled || !dataName || !treeName || !files) return false;
  if (!DictFilePath(dataName, files->dataPath) || !DictFilePath(treeName, files->treePath)) return false;
  if (!FileStampOfPath(files->dataPath, &files->data) || !FileStampOfPath(files->treePath, &files->tree)) return false;
  std::string stem = dataName;
  if (size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
  return CacheFilePath(stem.c_str(), files->dataPath, "searchtext", files->textPath, sizeof files->textPath);
}

bool SearchTextOpen(const SearchTextFiles *files, int dict, SearchText *text) {
  *text = SearchText{};
  FileStamp sources[2] = {files->data, files->tree};
  CacheFileMap file;
  if (!CacheFileOpen(files->textPath, kMagic, kVersion, (uint32_t)dict, sources, 2, true, &file)) return false;
  const uint64_t entries = file.header.fields[0], textBytes = file.header.fields[1], keyBytes = file.header.fields[2];
  bool ok = entries < (1ull << 32) && textBytes < (1ull << 40) && keyBytes < (1ull << 32);
  uint64_t index = ok ? IndexBytes(entries) : 0;
  ok = ok && index + textBytes + keyBytes == file.bodySize;
  if (ok) {
    const uint8_t *bytes = file.body;
    text->entries = entries;
    text->offsets = reinterpret_cast<const uint64_t *>(bytes);
    text->keyOffsets = reinterpret_cast<const uint32_t *>(bytes + 8 * (entries + 1));
    text->flags = bytes + 12 * (entries + 1);
    text->text = reinterpret_cast<const char *>(bytes + index);
    text->textBytes = textBytes;
    text->keys = bytes + index + textBytes;
    const uint64_t *off = text->offsets;
    const uint32_t *koff = text->keyOffsets;
    ok = off[0] == 0 && off[entries] == textBytes && koff[0] == 0 && koff[entries] == keyBytes;
    for (uint64_t i = 0; ok && i < entries; i++)
      ok = off[i + 1] > off[i] && off[i + 1] <= textBytes && text->text[off[i + 1] - 1] == '\n' &&
           koff[i + 1] > koff[i] && koff[i + 1] <= keyBytes && koff[i + 1] - koff[i] <= kKeyMax;
  }
  if (!ok) {
    CacheFileClose(&file);
    *text = SearchText{};
    return false;
  }
  text->file = file;
  return true;
}

namespace {

// A search text kept mapped, for each dictionary.
struct KeptText {
  bool open = false;
  SearchText text;
  FileStamp data, tree, own;  // the dictionary's files and the text's own, when mapped
  std::string path;
  int users = 0;
  bool drop = false;  // unmapped once the last user hands it back
};
constexpr int KEPT_DICTS = 3;
KeptText keptTexts[KEPT_DICTS];

void Unkeep(KeptText &k) {
  SearchTextClose(&k.text);
  k = KeptText{};
}

}  // namespace

bool SearchTextOpenKept(const SearchTextFiles *files, int dict, SearchText *text) {
  if (dict < 0 || dict >= KEPT_DICTS) return SearchTextOpen(files, dict, text);
  KeptText &k = keptTexts[dict];
  FileStamp own;
  bool stamped = FileStampOfPath(files->textPath, &own);
  if (k.open && !k.drop && stamped && own == k.own && files->data == k.data && files->tree == k.tree &&
      k.path == files->textPath) {
    k.users++;
    *text = k.text;
    return true;
  }
  if (k.open) {
    if (k.users == 0) Unkeep(k);
    else k.drop = true;
  }
  if (!SearchTextOpen(files, dict, text)) return false;
  // Kept only when the file mapped is the one stamped, and settled.
  FileStamp after;
  if (!k.open && stamped && FileStampSettled(own) && FileStampOfPath(files->textPath, &after) && after == own) {
    k.open = true;
    k.text = *text;
    k.data = files->data;
    k.tree = files->tree;
    k.own = own;
    k.path = files->textPath;
    k.users = 1;
  }
  return true;
}

void SearchTextRelease(SearchText *text) {
  for (KeptText &k : keptTexts) {
    if (!k.open || k.text.file.map != text->file.map) continue;
    if (k.users > 0) k.users--;
    if (k.drop && k.users == 0) Unkeep(k);
    *text = SearchText{};
    return;
  }
  SearchTextClose(text);
}

void SearchTextDropKept() {
  for (KeptText &k : keptTexts) {
    if (!k.open) continue;
    if (k.users == 0) Unkeep(k);
    else k.drop = true;
  }
}

bool SearchTextMade(const SearchTextFiles *files, int dict) {
  FileStamp sources[2] = {files->data, files->tree};
  return CacheFileStamped(files->textPath, kMagic, kVersion, (uint32_t)dict, sources, 2);
}

void SearchTextClose(SearchText *text) {
  CacheFileClose(&text->file);
  *text = SearchText{};
}

uint64_t SearchTextFindKey(const SearchText *text, const uint8_t *key, size_t length) {
  std::string_view wanted(reinterpret_cast<const char *>(key), length);
  for (uint64_t i = 0; i < text->entries; i++)
    if (SearchTextKey(text, i) == wanted) return i;
  return text->entries;
}

bool SearchTextAdd(SearchTextBuilder *builder, std::string_view entry, std::string_view key) {
  uint8_t flags = 0;
  for (unsigned char b : entry)
    if (b >= 0xEE) {
      flags |= SEARCH_TEXT_HIGH_BYTES;
      break;
    }
  // Grown on the main thread at idle as well as on a search's thread: under
  // a tight memory limit the text is given up, never an exception let out.
  try {
    builder->text.append(entry);
    builder->text += '\n';
    builder->offsets.push_back(builder->text.size());
    builder->keys.append(key);
    builder->keyOffsets.push_back((uint32_t)builder->keys.size());
    builder->flags.push_back(flags);
  } catch (const std::bad_alloc &) {
    return false;
  } catch (const std::length_error &) {
    return false;
  }
  return true;
}

bool SearchTextNeedsRoom(const SearchTextBuilder *builder, const SearchTextRoom &room, size_t leastBytes) {
  if (!builder) return false;
  auto grows = [leastBytes](size_t size, size_t capacity, size_t added, size_t unit) {
    return size + added > capacity && capacity * unit >= leastBytes;
  };
  const SearchTextBuilder &b = *builder;
  return grows(b.text.size(), b.text.capacity(), room.textBytes, 1) ||
         grows(b.keys.size(), b.keys.capacity(), room.keyBytes, 1) ||
         grows(b.offsets.size(), b.offsets.capacity(), room.entries, sizeof b.offsets[0]) ||
         grows(b.keyOffsets.size(), b.keyOffsets.capacity(), room.entries, sizeof b.keyOffsets[0]) ||
         grows(b.flags.size(), b.flags.capacity(), room.entries, 1);
}

bool SearchTextMakeRoom(SearchTextBuilder *builder, const SearchTextRoom &room) {
  if (!builder) return false;
  auto make = [](auto &part, size_t added) {
    if (part.size() + added > part.capacity()) part.reserve(std::max(part.capacity() * 2, part.size() + added));
  };
  try {
    make(builder->text, room.textBytes);
    make(builder->keys, room.keyBytes);
    make(builder->offsets, room.entries);
    make(builder->keyOffsets, room.entries);
    make(builder->flags, room.entries);
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

KVStatus SearchTextWrite(const SearchTextBuilder *builder, const SearchTextFiles *files, int dict) {
  if (!builder || !files) return KV_ERR_PARAM;
  // Settled: last modified two seconds or more ago.
  int64_t settled = NowNs() - SEARCH_TEXT_SETTLE_NS;
  if (files->data.modified > settled || files->tree.modified > settled) return KV_NOT_OK;
  uint64_t n = builder->flags.size();
  if (builder->offsets.size() != n + 1 || builder->keyOffsets.size() != n + 1 || builder->keys.size() >= (1ull << 32))
    return KV_ERR_PARAM;
  uint64_t fields[CACHE_FILE_FIELDS] = {n, builder->text.size(), builder->keys.size()};
  std::string body;
  // The body is a second copy of a dictionary's text, made on the writer's
  // thread: under a tight memory limit it is given up (the next search reads
  // the dictionary), never let out of the thread as an exception.
  try {
    body.reserve(IndexBytes(n) + fields[1] + fields[2]);
    body.append(reinterpret_cast<const char *>(builder->offsets.data()), 8 * (n + 1));
    body.append(reinterpret_cast<const char *>(builder->keyOffsets.data()), 4 * (n + 1));
    body.append(reinterpret_cast<const char *>(builder->flags.data()), n);
    body.resize(IndexBytes(n), 0);
    body += builder->text;
    body += builder->keys;
  } catch (const std::bad_alloc &) {
    return KV_ERR_MEM_FULL;
  } catch (const std::length_error &) {
    return KV_ERR_MEM_FULL;
  }
  // The user's texts come first: a folder short of room keeps it for them.
  if (SearchTextFolderRoom() < body.size() + SEARCH_TEXT_ROOM_KEPT) return KV_ERR_DISK_FULL;
  const char *paths[2] = {files->dataPath, files->treePath};
  FileStamp sources[2] = {files->data, files->tree};
  return CacheFileWrite(files->textPath, kMagic, kVersion, (uint32_t)dict, paths, sources, 2, fields, body.data(),
                        body.size());
}

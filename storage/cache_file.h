// SPDX-License-Identifier: GPL-3.0-or-later
// Files the program derives from others and keeps in the user's cache
// folder ($XDG_CACHE_HOME/kivaro, else ~/.cache/kivaro): a header naming
// what the file is (magic, layout version, kind), the stamps of the files
// it was made from, a few counts of its own and a check of its body.  A
// reader maps the file and takes it only when all of these hold; anything
// else (missing, made from other files, cut short, damaged) is passed over
// and the caller reads the sources themselves.  A writer writes through a
// temporary file and a rename, and only when the sources still have the
// stamps they had before they were read.  Integers are in the machine's
// own order: the files are made and read on one machine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"
#include "storage/file_stamp.h"

constexpr int CACHE_FILE_SOURCES = 2;  // stamps in the header (unused ones empty)
constexpr int CACHE_FILE_FIELDS = 8;   // the file's own counts

//   offset  size  field
//   0       8     magic
//   8       4     layout version
//   12      4     kind (the maker's own number: which dictionary, ...)
//   16      80    stamps of the sources: device, inode, size, modified
//                 ns, changed ns (8 bytes each), twice
//   96      64    the file's own counts (8 bytes each)
//   160     8     check of every byte after the header (CacheFileSum)
//   168           the body, to the end of the file
struct CacheFileHeader {
  char magic[8];
  uint32_t version;
  uint32_t kind;
  FileStamp sources[CACHE_FILE_SOURCES];
  uint64_t fields[CACHE_FILE_FIELDS];
  uint64_t check;
};
static_assert(sizeof(FileStamp) == 40, "a stamp's layout");
static_assert(sizeof(CacheFileHeader) == 168, "the header's layout");

// A cache file mapped and checked.
struct CacheFileMap {
  void *map = nullptr;
  size_t mapSize = 0;
  CacheFileHeader header{};
  const uint8_t *body = nullptr;  // 8-byte aligned
  size_t bodySize = 0;
  FileStamp self;  // of the cache file itself when it was mapped
};

// The cache folder, made when missing; false without one.
bool CacheFolder(char *buffer, size_t size);
// "<cache folder>/<stem>-<16 hex digits>.<extension>", the digits a hash of
// `source` (a source's path: each library keeps its own); '/' in the stem
// becomes '_'.  False without a cache folder or room.
bool CacheFilePath(const char *stem, const char *source, const char *extension, char *path, size_t size);
// Cache files whose names no current cache uses (a library used no more,
// names made by an earlier program) are removed in the background by their
// makers: every file "<stem>-<16 hex digits>.<extension>" of the cache
// folder, and every temporary a writer of one left, that is not among the
// `count` paths of `keep` and that nothing has written or read for
// CACHE_FILE_UNUSED_SECONDS (a program running beside this one on another
// library keeps its own).  Answers how many were removed.
constexpr int CACHE_FILE_UNUSED_SECONDS = 3600;
int CacheFileRemoveOthers(const char *extension, const char *const *keep, int count);
// The check of a body: fast as memory is read, and any change of a byte
// (or of the length) changes it.
uint64_t CacheFileSum(const uint8_t *bytes, size_t size);

// Maps the cache file at `path` when its magic, version and kind are these,
// its stamps are `sources` (count of them; the rest must be empty), the
// file is as long as the header says and the check holds.  `populate`
// reads the whole file in at once.  False (nothing mapped) otherwise.
bool CacheFileOpen(const char *path, const char magic[8], uint32_t version, uint32_t kind, const FileStamp *sources,
                   int count, bool populate, CacheFileMap *out);
void CacheFileClose(CacheFileMap *file);
// Whether the cache file at `path` names this magic, version, kind and
// these sources, its header alone read (the body neither read nor
// checked): a look cheap enough for a slice of idle time at whether a file
// is made for its sources; a reader still opens it with CacheFileOpen.
bool CacheFileStamped(const char *path, const char magic[8], uint32_t version, uint32_t kind,
                      const FileStamp *sources, int count);

// Writes header and body to `path` through a temporary file beside it and
// a rename.  The sources (paths, with the stamps they had before they were
// read) are stamped again first: KV_NOT_OK, and nothing written, when one
// changed meanwhile.  KV_ERR_IO when the file cannot be written (only the
// next reader's speed is lost).
KVStatus CacheFileWrite(const char *path, const char magic[8], uint32_t version, uint32_t kind,
                        const char *const *sourcePaths, const FileStamp *sources, int count,
                        const uint64_t fields[CACHE_FILE_FIELDS], const void *body, size_t bodySize);

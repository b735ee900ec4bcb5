// SPDX-License-Identifier: GPL-3.0-or-later
// Cache files (interface and layout in cache_file.h).
#include "storage/cache_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/ch_str.h"

namespace {

// Mode 0700 keeps the folder to its owner. EEXIST counts as success, so the call can be repeated
// on each use; mkdir makes one level only, so a parent must be made before its child.
bool MakeFolder(const std::string &path) { return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST; }

uint64_t HashPath(const char *path) { return Fnv1a(path, strlen(path)); }

// write may take only part of the data, so the loop moves on by what was taken until nothing is
// left. A signal's interruption is retried; a return of 0 counts as failure, or the loop might
// never end.
bool WriteAll(int fd, const void *data, size_t size) {
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= (size_t)n;
  }
  return true;
}

}  // namespace

bool CacheFolder(char *buffer, size_t size) {
  std::string folder;
  const char *cache = getenv("XDG_CACHE_HOME");
  // A relative or empty value is passed over in favour of HOME, as it would make the folder depend
  // on the working directory.
  if (cache && cache[0] == '/') {
    folder = cache;
  } else {
    const char *home = getenv("HOME");
    if (!home || home[0] != '/') return false;
    folder = std::string(home) + "/.cache";
  }
  if (!MakeFolder(folder)) return false;
  folder += "/kivaro";
  // The 1 is for the terminating zero: a folder of 20 characters needs a buffer of 21.
  if (!MakeFolder(folder) || folder.size() + 1 > size) return false;
  memcpy(buffer, folder.c_str(), folder.size() + 1);
  return true;
}

// The hash is of the source's path, not its contents: a changed source maps to the same name and
// its new cache file replaces the old, while sources of one stem in different folders get names of
// their own.
bool CacheFilePath(const char *stem, const char *source, const char *extension, char *path, size_t size) {
  if (!stem || !source || !extension || !path) return false;
  char folder[4096];
  if (!CacheFolder(folder, sizeof folder)) return false;
  std::string name = stem;
  // A slash left in the stem would point into a subfolder that nobody creates.
  for (char &c : name)
    if (c == '/') c = '_';
  int n = snprintf(path, size, "%s/%s-%016llx.%s", folder, name.c_str(), (unsigned long long)HashPath(source),
                   extension);
  // snprintf returns the length it needed, so n equal to size already means the name was cut
  // short.
  return n > 0 && (size_t)n < size;
}

namespace {

// "<stem>-<16 hex digits>.<extension>", as CacheFilePath names them; with
// `temporary`, also such a name followed by a writer's ".XXXXXX".
bool CacheFileName(const std::string &name, const std::string &extension, bool *temporary) {
  std::string tail = "." + extension;
  size_t at = name.rfind(tail);
  // The dash and 16 digits take 17 characters before the dot, and the stem needs at least one
  // more. In "a-0123456789abcdef.bin" the dot is at 18, the least allowed; the check also keeps at
  // - 17 from wrapping below zero.
  if (at == std::string::npos || at < 18) return false;
  size_t after = at + tail.size();
  if (after == name.size()) {
    *temporary = false;
  } else if (name.size() - after == 7 && name[after] == '.') {
    *temporary = true;
  } else {
    return false;
  }
  if (name[at - 17] != '-') return false;
  // Only lowercase digits pass, since %016llx writes no others.
  for (size_t i = at - 16; i < at; i++)
    if (!isxdigit(static_cast<unsigned char>(name[i])) || isupper(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

}  // namespace

int CacheFileRemoveOthers(const char *extension, const char *const *keep, int count) {
  char folder[4096];
  if (!extension || !*extension || !CacheFolder(folder, sizeof folder)) return 0;
  DIR *dir = opendir(folder);
  if (!dir) return 0;
  const time_t unusedSince = time(nullptr) - CACHE_FILE_UNUSED_SECONDS;
  int removed = 0;
  while (struct dirent *e = readdir(dir)) {
    bool temporary = false;
    std::string name = e->d_name;
    if (!CacheFileName(name, extension, &temporary)) continue;
    std::string path = std::string(folder) + "/" + name;
    bool kept = false;
    // Compared as text, so an entry must be spelled as CacheFilePath builds it; null entries are
    // skipped.
    for (int i = 0; i < count && !kept; i++) kept = keep[i] && path == keep[i];
    struct stat st {};
    // lstat does not follow links, so a symbolic link is not a regular file here and stays.
    if (kept || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Used within the while (written, or read), it may be the file of a run
    // beside this one, of another library: it stays.
    if (st.st_mtime > unusedSince || st.st_atime > unusedSince) continue;
    if (unlink(path.c_str()) == 0) removed++;
  }
  closedir(dir);
  return removed;
}

// A sum of the body's 8-byte words and a sum of those running sums
// (Fletcher's way), eight lanes at a time; the tail byte by byte.
uint64_t CacheFileSum(const uint8_t *bytes, size_t size) {
  typedef uint64_t Lanes __attribute__((vector_size(64)));
  Lanes a = {}, b = {};
  size_t i = 0;
  for (; i + sizeof(Lanes) <= size; i += sizeof(Lanes)) {
    Lanes w;
    // Copied because the body need not be aligned to 64 bytes.
    memcpy(&w, bytes + i, sizeof w);
    a += w;
    // This makes order count: blocks x, y give b = 2x + y, swapped they give 2y + x, while a is
    // the same for both.
    b += a;
  }
  uint64_t h = size;
  for (int k = 0; k < 8; k++) h = (h ^ a[k]) * 0x9E3779B97F4A7C15ull ^ b[k];
  for (; i < size; i++) h = (h ^ bytes[i]) * 0x9E3779B97F4A7C15ull;
  return h;
}

namespace {

// Reads the header of the open file `fd` (of `self`'s size) and answers
// whether it names this magic, version, kind and these sources.
bool HeaderMatches(int fd, const FileStamp &self, const char magic[8], uint32_t version, uint32_t kind,
                   const FileStamp *sources, int count, CacheFileHeader *h) {
  if (self.size < (int64_t)sizeof(CacheFileHeader)) return false;
  ssize_t got;
  do got = pread(fd, h, sizeof *h, 0);
  while (got < 0 && errno == EINTR);
  if (got != (ssize_t)sizeof *h) return false;
  bool ok = memcmp(h->magic, magic, sizeof h->magic) == 0 && h->version == version && h->kind == kind;
  // Slots past count must hold an empty stamp, so a file made from two sources does not match a
  // call that names only the first.
  for (int i = 0; ok && i < CACHE_FILE_SOURCES; i++) ok = h->sources[i] == (i < count ? sources[i] : FileStamp());
  return ok;
}

bool ArgumentsHold(const char *path, const char magic[8], const FileStamp *sources, int count) {
  return path && magic && count >= 0 && count <= CACHE_FILE_SOURCES && (count == 0 || sources);
}

}  // namespace

// Answers from the header alone: the body's sum is not checked, so CacheFileOpen may still refuse
// a file that passes here.
bool CacheFileStamped(const char *path, const char magic[8], uint32_t version, uint32_t kind,
                      const FileStamp *sources, int count) {
  if (!ArgumentsHold(path, magic, sources, count)) return false;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  FileStamp self;
  CacheFileHeader h;
  bool ok = FileStampOfDescriptor(fd, &self) && HeaderMatches(fd, self, magic, version, kind, sources, count, &h);
  close(fd);
  return ok;
}

bool CacheFileOpen(const char *path, const char magic[8], uint32_t version, uint32_t kind, const FileStamp *sources,
                   int count, bool populate, CacheFileMap *out) {
  if (!out) return false;
  *out = CacheFileMap();
  if (!ArgumentsHold(path, magic, sources, count)) return false;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The header first: a file made from other sources is not read in whole.
  FileStamp self;
  CacheFileHeader h;
  if (!FileStampOfDescriptor(fd, &self) || !HeaderMatches(fd, self, magic, version, kind, sources, count, &h)) {
    close(fd);
    return false;
  }
  size_t size = (size_t)self.size;
  // The size is at least a header's, as HeaderMatches checked, so it is never zero, which mmap
  // refuses. The mapping outlives the descriptor closed next.
  void *map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | (populate ? MAP_POPULATE : 0), fd, 0);
  close(fd);
  if (map == MAP_FAILED) return false;
  const uint8_t *bytes = static_cast<const uint8_t *>(map);
  // The header again as mapped: the file may have been replaced between.
  bool ok = memcmp(&h, bytes, sizeof h) == 0 && CacheFileSum(bytes + sizeof h, size - sizeof h) == h.check;
  if (!ok) {
    munmap(map, size);
    return false;
  }
  out->map = map;
  out->mapSize = size;
  out->header = h;
  // Points into the mapping, so it is valid only until CacheFileClose.
  out->body = bytes + sizeof h;
  out->bodySize = size - sizeof h;
  out->self = self;
  return true;
}

// The reset clears the pointer, so closing twice does not unmap twice.
void CacheFileClose(CacheFileMap *file) {
  if (!file) return;
  if (file->map) munmap(file->map, file->mapSize);
  *file = CacheFileMap();
}

KVStatus CacheFileWrite(const char *path, const char magic[8], uint32_t version, uint32_t kind,
                        const char *const *sourcePaths, const FileStamp *sources, int count,
                        const uint64_t fields[CACHE_FILE_FIELDS], const void *body, size_t bodySize) {
  if (!path || !magic || count < 0 || count > CACHE_FILE_SOURCES || (count > 0 && (!sources || !sourcePaths)) ||
      (bodySize > 0 && !body))
    return KV_ERR_PARAM;
  CacheFileHeader h = {};
  memcpy(h.magic, magic, sizeof h.magic);
  h.version = version;
  h.kind = kind;
  for (int i = 0; i < count; i++) {
    FileStamp now;
    // A source that changed since the caller stamped it ends the write with KV_NOT_OK before any
    // file is made, as the body may no longer fit it.
    if (!FileStampOfPath(sourcePaths[i], &now) || !(now == sources[i])) return KV_NOT_OK;
    h.sources[i] = sources[i];
  }
  if (fields) memcpy(h.fields, fields, sizeof h.fields);
  h.check = CacheFileSum(static_cast<const uint8_t *>(body), bodySize);
  // Beside the target, so the rename stays within one file system and readers see the old file or
  // the whole new one. If a run dies midway, CacheFileRemoveOthers knows the leftover by this
  // suffix.
  std::string temporary = std::string(path) + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) return KV_ERR_IO;
  bool ok = WriteAll(fd, &h, sizeof h) && WriteAll(fd, body, bodySize);
  // close stands first so that it runs even after a failed write, and its own error counts too.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temporary.c_str(), path) != 0) {
    unlink(temporary.c_str());
    return KV_ERR_IO;
  }
  return KV_OK;
}

#include "docs/ch_searchtext.h"

// A search text file, "<dictionary>-<16 hex digits>.searchtext" in the
// cache folder (the digits hash the data file's path, so each library
// keeps its own).  Integers are in the machine's own order: the file is
// made and read on one machine only.  n is the number of entries.
//
//   offset  size          field
//   0       8             magic "KVSRCHTX"
//   8       4             layout version (1)
//   12      4             dictionary: 0 cidian, 1 yinghan, 2 zidian
//   16      40            stamp of the data file: device, inode, size,
//                         modified ns, changed ns (8 bytes each)
//   56      40            stamp of the index tree, the same
//   96      8             n
//   104     8             T, bytes of the text section
//   112     8             K, bytes of the key section
//   120     8             check of every byte after the header (Sum)
//   128     8(n+1)        text offsets: entry i is text[off[i], off[i+1]-1),
//                         off[0] = 0, off[n] = T, each entry followed by '\n'
//   ...     4(n+1)        key offsets, the same way into the key section
//                         (no separator)
//   ...     n             flags of each entry (SEARCH_TEXT_HIGH_BYTES)
//   ...     0-7           zeros, to a multiple of 8 from the file's start
//   ...     T             the text section
//   ...     K             the key section
//   the file ends there.
//
// The entries stand in the order the search reads them; the keys are the
// tree keys a suspended search resumes from.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "dict/ch_dictfile.h"

namespace {

const char kMagic[8] = {'K', 'V', 'S', 'R', 'C', 'H', 'T', 'X'};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kKeyMax = 512;
std::atomic<bool> enabled{true};

struct Header {
  char magic[8];
  uint32_t version;
  uint32_t dict;
  SearchTextStamp data;
  SearchTextStamp tree;
  uint64_t entries;
  uint64_t textBytes;
  uint64_t keyBytes;
  uint64_t check;
};
static_assert(sizeof(Header) == 128, "the header's layout");

bool Stamp(const char *path, SearchTextStamp *stamp) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  stamp->device = (uint64_t)st.st_dev;
  stamp->inode = (uint64_t)st.st_ino;
  stamp->size = (uint64_t)st.st_size;
  stamp->modifiedNs = (int64_t)st.st_mtim.tv_sec * 1'000'000'000 + st.st_mtim.tv_nsec;
  stamp->changedNs = (int64_t)st.st_ctim.tv_sec * 1'000'000'000 + st.st_ctim.tv_nsec;
  return true;
}

bool SameStamp(const SearchTextStamp &a, const SearchTextStamp &b) { return memcmp(&a, &b, sizeof a) == 0; }

// Where the search opens a dictionary file: its location's folder, else
// the dictionary folder.
bool DictFilePath(const char *name, char *path) {
  DbLoc *location = CZYLocForFileName(name);
  char folder[KV_PATH_MAX];
  KVStatus found = location ? DbLocFolder(location, folder, sizeof folder)
                            : GetKivaroPath(folder, sizeof folder, PATH_DICT);
  return found == KV_OK && CZYJoinPath(path, folder, name) == KV_OK;
}

uint64_t HashPath(const char *path) {
  uint64_t h = 1469598103934665603ull;
  for (const unsigned char *p = (const unsigned char *)path; *p; p++) h = (h ^ *p) * 1099511628211ull;
  return h;
}

// The check of the body: a sum of its 8-byte words and a sum of those
// running sums (Fletcher's way), eight lanes at a time so that it runs at
// the speed memory is read; the tail byte by byte.
uint64_t Sum(const uint8_t *bytes, size_t size) {
  typedef uint64_t Lanes __attribute__((vector_size(64)));
  Lanes a = {}, b = {};
  size_t i = 0;
  for (; i + sizeof(Lanes) <= size; i += sizeof(Lanes)) {
    Lanes w;
    memcpy(&w, bytes + i, sizeof w);
    a += w;
    b += a;
  }
  uint64_t h = size;
  for (int k = 0; k < 8; k++) h = (h ^ a[k]) * 0x9E3779B97F4A7C15ull ^ b[k];
  for (; i < size; i++) h = (h ^ bytes[i]) * 0x9E3779B97F4A7C15ull;
  return h;
}

// Bytes before the text section.
uint64_t IndexBytes(uint64_t entries) {
  uint64_t bytes = sizeof(Header) + 8 * (entries + 1) + 4 * (entries + 1) + entries;
  return (bytes + 7) & ~(uint64_t)7;
}

bool MakeFolder(const std::string &path) {
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

int64_t NowNs() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return (int64_t)now.tv_sec * 1'000'000'000 + now.tv_nsec;
}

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

bool SearchTextFolder(char *buffer, size_t size) {
  std::string folder;
  const char *cache = getenv("XDG_CACHE_HOME");
  if (cache && cache[0] == '/') {
    folder = cache;
  } else {
    const char *home = getenv("HOME");
    if (!home || home[0] != '/') return false;
    folder = std::string(home) + "/.cache";
  }
  if (!MakeFolder(folder)) return false;
  folder += "/kivaro";
  if (!MakeFolder(folder) || folder.size() + 1 > size) return false;
  memcpy(buffer, folder.c_str(), folder.size() + 1);
  return true;
}

void SearchTextSetEnabled(bool on) { enabled = on; }

bool SearchTextLocate(const char *dataName, const char *treeName, SearchTextFiles *files) {
  if (!enabled || !dataName || !treeName || !files) return false;
  if (!DictFilePath(dataName, files->dataPath) || !DictFilePath(treeName, files->treePath)) return false;
  if (!Stamp(files->dataPath, &files->data) || !Stamp(files->treePath, &files->tree)) return false;
  char folder[KV_PATH_MAX];
  if (!SearchTextFolder(folder, sizeof folder)) return false;
  std::string stem = dataName;
  if (size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
  for (char &c : stem)
    if (c == '/') c = '_';
  int n = snprintf(files->textPath, sizeof files->textPath, "%s/%s-%016llx.searchtext", folder, stem.c_str(),
                   (unsigned long long)HashPath(files->dataPath));
  return n > 0 && (size_t)n < sizeof files->textPath;
}

bool SearchTextOpen(const SearchTextFiles *files, int dict, SearchText *text) {
  *text = SearchText{};
  int fd = open(files->textPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || (size_t)st.st_size < sizeof(Header)) {
    close(fd);
    return false;
  }
  size_t size = (size_t)st.st_size;
  void *map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return false;
  const uint8_t *bytes = static_cast<const uint8_t *>(map);
  Header h;
  memcpy(&h, bytes, sizeof h);
  bool ok = memcmp(h.magic, kMagic, sizeof kMagic) == 0 && h.version == kVersion && h.dict == (uint32_t)dict &&
            SameStamp(h.data, files->data) && SameStamp(h.tree, files->tree) && h.entries < (1ull << 32) &&
            h.textBytes < (1ull << 40) && h.keyBytes < (1ull << 32);
  uint64_t index = ok ? IndexBytes(h.entries) : 0;
  ok = ok && index + h.textBytes + h.keyBytes == size;
  ok = ok && Sum(bytes + sizeof h, size - sizeof h) == h.check;
  if (ok) {
    text->entries = h.entries;
    text->offsets = reinterpret_cast<const uint64_t *>(bytes + sizeof h);
    text->keyOffsets = reinterpret_cast<const uint32_t *>(bytes + sizeof h + 8 * (h.entries + 1));
    text->flags = bytes + sizeof h + 12 * (h.entries + 1);
    text->text = reinterpret_cast<const char *>(bytes + index);
    text->textBytes = h.textBytes;
    text->keys = bytes + index + h.textBytes;
    const uint64_t *off = text->offsets;
    const uint32_t *koff = text->keyOffsets;
    ok = off[0] == 0 && off[h.entries] == h.textBytes && koff[0] == 0 && koff[h.entries] == h.keyBytes;
    for (uint64_t i = 0; ok && i < h.entries; i++)
      ok = off[i + 1] > off[i] && off[i + 1] <= h.textBytes && text->text[off[i + 1] - 1] == '\n' &&
           koff[i + 1] > koff[i] && koff[i + 1] <= h.keyBytes && koff[i + 1] - koff[i] <= kKeyMax;
  }
  if (!ok) {
    munmap(map, size);
    *text = SearchText{};
    return false;
  }
  text->map = map;
  text->mapSize = size;
  return true;
}

void SearchTextClose(SearchText *text) {
  if (text->map) munmap(text->map, text->mapSize);
  *text = SearchText{};
}

uint64_t SearchTextFindKey(const SearchText *text, const uint8_t *key, size_t length) {
  std::string_view wanted(reinterpret_cast<const char *>(key), length);
  for (uint64_t i = 0; i < text->entries; i++)
    if (SearchTextKey(text, i) == wanted) return i;
  return text->entries;
}

void SearchTextAdd(SearchTextBuilder *builder, std::string_view entry, std::string_view key) {
  uint8_t flags = 0;
  for (unsigned char b : entry)
    if (b >= 0xEE) {
      flags |= SEARCH_TEXT_HIGH_BYTES;
      break;
    }
  builder->text.append(entry);
  builder->text += '\n';
  builder->offsets.push_back(builder->text.size());
  builder->keys.append(key);
  builder->keyOffsets.push_back((uint32_t)builder->keys.size());
  builder->flags.push_back(flags);
}

KVStatus SearchTextWrite(const SearchTextBuilder *builder, const SearchTextFiles *files, int dict) {
  if (!builder || !files) return KV_ERR_PARAM;
  SearchTextStamp data, tree;
  if (!Stamp(files->dataPath, &data) || !Stamp(files->treePath, &tree) || !SameStamp(data, files->data) ||
      !SameStamp(tree, files->tree))
    return KV_NOT_OK;
  int64_t settled = NowNs() - SEARCH_TEXT_SETTLE_NS;
  if (data.modifiedNs > settled || tree.modifiedNs > settled) return KV_NOT_OK;
  uint64_t n = builder->flags.size();
  if (builder->offsets.size() != n + 1 || builder->keyOffsets.size() != n + 1 || builder->keys.size() >= (1ull << 32))
    return KV_ERR_PARAM;
  Header h = {};
  memcpy(h.magic, kMagic, sizeof kMagic);
  h.version = kVersion;
  h.dict = (uint32_t)dict;
  h.data = data;
  h.tree = tree;
  h.entries = n;
  h.textBytes = builder->text.size();
  h.keyBytes = builder->keys.size();
  std::string body;
  body.reserve(IndexBytes(n) - sizeof h + h.textBytes + h.keyBytes);
  body.append(reinterpret_cast<const char *>(builder->offsets.data()), 8 * (n + 1));
  body.append(reinterpret_cast<const char *>(builder->keyOffsets.data()), 4 * (n + 1));
  body.append(reinterpret_cast<const char *>(builder->flags.data()), n);
  body.resize(IndexBytes(n) - sizeof h, 0);
  body += builder->text;
  body += builder->keys;
  h.check = Sum(reinterpret_cast<const uint8_t *>(body.data()), body.size());

  std::string temporary = std::string(files->textPath) + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) return KV_ERR_IO;
  bool ok = WriteAll(fd, &h, sizeof h) && WriteAll(fd, body.data(), body.size());
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temporary.c_str(), files->textPath) != 0) {
    unlink(temporary.c_str());
    return KV_ERR_IO;
  }
  return KV_OK;
}

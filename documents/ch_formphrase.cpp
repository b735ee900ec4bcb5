// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/ch_formphrase.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "core/ch_path.h"
#include "core/ch_utf8.h"

namespace {

// Packs pairs of phrases into one byte string and answers look-ups on a copy of such a file held
// in memory. A refresh compares the path, time and size of the file with those last seen, reads it
// when they differ and has it checked and indexed. Look-ups then binary-search the sorted keys,
// one list for each direction. Loading and look-ups share one table under one lock, and until a
// refresh has loaded a sound table each look-up finds nothing. The byte readers do not check
// bounds, so callers compare sizes first.
uint32_t Get32(const std::string &b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t Get16(const std::string &b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }
void Put32(std::string *b, uint32_t v) {
  for (int i = 0; i < 4; i++) b->push_back(char(v >> (8 * i)));
}
void Put16(std::string *b, uint16_t v) {
  b->push_back(char(v));
  b->push_back(char(v >> 8));
}

// Counts the bytes that do not continue a UTF-8 character: 头发 is six bytes, four of them
// continuations, so 2. It does not check that the text is valid.
size_t CharCount(const std::string &utf8) {
  size_t n = 0;
  for (char c : utf8) n += (uint8_t(c) & 0xC0) != 0x80;
  return n;
}

// The value starts at offset + keyBytes. In the file the offset counts from the pool; Index turns
// it into one from the start of the file.
struct Entry {
  uint32_t offset;
  uint16_t keyBytes, valueBytes;
};

// Entries hold offsets into bytes, so the two must be replaced or cleared together. A size of -1
// means no file was found.
struct Table {
  std::string path;
  time_t mtime = 0;
  off_t size = -1;
  std::string bytes;
  std::vector<Entry> entries[2];
  int longest[2] = {0, 0};  // characters of the longest key
};

// Held for each use of the table below. Index takes no lock itself, as it also runs on a table of
// the caller's own.
std::mutex tableLock;
Table table;

// Fills t's index from its bytes; false (with the reason) when they are no
// sound table.
bool Index(Table *t, std::string *error) {
  const std::string &b = t->bytes;
  t->entries[0].clear();
  t->entries[1].clear();
  t->longest[0] = t->longest[1] = 0;
  if (b.size() < FORM_PHRASE_HEADER || b.compare(0, 8, FORM_PHRASE_MAGIC) != 0) {
    *error = "no form phrase table";
    return false;
  }
  uint64_t n[2] = {Get32(b, 8), Get32(b, 12)}, pool = Get32(b, 16);
  // With 2 and 1 phrases and a pool of 30 bytes, the pool starts at 20 + 8 * 3 = 44 and the file
  // must have exactly 74 bytes. The sums are 64-bit so that large counts cannot wrap round and
  // pass.
  uint64_t poolStart = FORM_PHRASE_HEADER + FORM_PHRASE_RECORD * (n[0] + n[1]);
  if (poolStart + pool != b.size()) {
    *error = "the counts do not match the file's size";
    return false;
  }
  size_t at = FORM_PHRASE_HEADER;
  for (int d = 0; d < 2; d++) {
    for (uint64_t i = 0; i < n[d]; i++, at += FORM_PHRASE_RECORD) {
      Entry e{Get32(b, at), Get16(b, at + 4), Get16(b, at + 6)};
      if (uint64_t(e.offset) + e.keyBytes + e.valueBytes > pool || e.keyBytes == 0) {
        *error = "a phrase lies outside the pool";
        return false;
      }
      const char *key = b.data() + poolStart + e.offset;
      if (!t->entries[d].empty()) {
        const Entry &p = t->entries[d].back();
        const char *previous = b.data() + p.offset;  // indexed entries hold file offsets
        int order = memcmp(previous, key, std::min(p.keyBytes, e.keyBytes));
        // Keys must rise strictly, a shorter key coming before a longer one that begins with it.
        // An equal key fails too, since the binary search relies on one order without repeats.
        if (order > 0 || (order == 0 && p.keyBytes >= e.keyBytes)) {
          *error = "the phrases are not in order";
          return false;
        }
      }
      std::string k(key, e.keyBytes), v(key + e.keyBytes, e.valueBytes);
      if (CharCount(k) != CharCount(v)) {
        *error = "a phrase's form differs in length";
        return false;
      }
      // Done only after the range check, which compares the pool offset with the pool's size.
      e.offset = uint32_t(poolStart + e.offset);
      t->entries[d].push_back(e);
      t->longest[d] = std::max(t->longest[d], int(CharCount(k)));
    }
  }
  return true;
}

}  // namespace

std::string FormPhraseTableBytes(const std::vector<std::pair<std::string, std::string>> pairs[2], int *dropped) {
  int left = 0;
  std::vector<std::pair<std::string, std::string>> kept[2];
  for (int d = 0; d < 2; d++) {
    std::set<std::string> seen;
    for (const auto &p : pairs[d]) {
      // The insertion into seen comes last, so a pair refused for its length does not claim its
      // key, and a later good pair with that key is still kept.
      if (p.first.empty() || p.first.size() > FORM_PHRASE_KEY_MAX || p.second.size() > FORM_PHRASE_KEY_MAX ||
          CharCount(p.first) != CharCount(p.second) || !seen.insert(p.first).second) {
        left++;
        continue;
      }
      kept[d].push_back(p);
    }
    std::sort(kept[d].begin(), kept[d].end());  // std::string orders as memcmp does
  }
  std::string pool, index;
  for (int d = 0; d < 2; d++)
    for (const auto &p : kept[d]) {
      // The offset is taken before the phrase is appended: after 头发 and 頭髮, six bytes each, the
      // next record gets 12.
      Put32(&index, uint32_t(pool.size()));
      Put16(&index, uint16_t(p.first.size()));
      Put16(&index, uint16_t(p.second.size()));
      pool += p.first + p.second;
    }
  std::string out(FORM_PHRASE_MAGIC, 8);
  Put32(&out, uint32_t(kept[0].size()));
  Put32(&out, uint32_t(kept[1].size()));
  Put32(&out, uint32_t(pool.size()));
  if (dropped) *dropped = left;
  return out + index + pool;
}

KVStatus FormPhraseCheck(const std::string &bytes, std::string *error) {
  Table t;
  t.bytes = bytes;
  std::string why;
  if (Index(&t, &why)) return KV_OK;
  if (error) *error = why;
  return KV_NOT_OK;
}

void FormPhraseRefresh() {
  char folder[KV_PATH_MAX];
  std::string path;
  if (GetKivaroPath(folder, sizeof folder, PATH_DICT) == KV_OK) path = std::string(folder) + FORM_PHRASE_FILE;
  struct stat st{};
  bool exists = !path.empty() && stat(path.c_str(), &st) == 0;
  std::lock_guard<std::mutex> hold(tableLock);
  // A missing file matches a table whose size is -1, so an unchanged absence costs no reload.
  if (path == table.path && exists == (table.size >= 0) && (!exists || (st.st_mtime == table.mtime &&
                                                                         st.st_size == table.size)))
    return;
  table = Table();
  table.path = path;
  if (!exists) return;
  // Set before reading, so a damaged file is not read again until its path, time or size changes.
  table.mtime = st.st_mtime;
  table.size = st.st_size;
  if (FILE *f = fopen(path.c_str(), "rb")) {
    table.bytes.resize(size_t(st.st_size));
    size_t got = fread(table.bytes.data(), 1, table.bytes.size(), f);
    fclose(f);
    std::string error;
    if (got != table.bytes.size() || !Index(&table, &error)) {
      table.bytes.clear();
      table.entries[0].clear();
      table.entries[1].clear();
    }
  }
}

int FormPhraseLookup(const uint32_t *codePoints, int count, int toSimple, uint32_t *out) {
  int d = toSimple ? 1 : 0;
  std::lock_guard<std::mutex> hold(tableLock);
  // With no table loaded the longest key is 0, which refuses every count here.
  if (count < 1 || count > table.longest[d]) return 0;
  char key[4 * 64];
  size_t length = 0;
  for (int i = 0; i < count; i++) {
    // Room for a four-byte character is asked for each time: 85 hanzi of three bytes fit, an 86th
    // makes the look-up fail.
    if (length + 4 > sizeof key) return 0;
    length += size_t(Utf8Encode(codePoints[i], key + length));
  }
  const std::vector<Entry> &list = table.entries[d];
  const char *base = table.bytes.data();
  // The key is captured, so the searched value is a dummy 0. On equal leading bytes a shorter
  // entry sorts first, as in Index.
  auto less = [&](const Entry &e, int) {
    int order = memcmp(base + e.offset, key, std::min<size_t>(e.keyBytes, length));
    return order < 0 || (order == 0 && e.keyBytes < length);
  };
  auto it = std::lower_bound(list.begin(), list.end(), 0, less);
  if (it == list.end() || it->keyBytes != length || memcmp(base + it->offset, key, length) != 0) return 0;
  const char *value = base + it->offset + it->keyBytes;
  const char *end = value + it->valueBytes;
  for (int i = 0; i < count && value < end; i++) {
    int n = 0;
    int c = Utf8Decode(value, &n);
    // Characters already decoded stay in out, so the caller must not use out when the result is 0.
    if (c < 0 || n <= 0) return 0;
    out[i] = uint32_t(c);
    value += n;
  }
  return 1;
}

int FormPhraseLengths(const uint32_t *codePoints, int count, int toSimple, uint8_t *isPhrase) {
  int d = toSimple ? 1 : 0;
  // Clears the flags for the caller's full count before count is cut below, so the lengths not
  // examined read as 0.
  memset(isPhrase, 0, static_cast<size_t>(count) + 1);
  std::lock_guard<std::mutex> hold(tableLock);
  if (count > table.longest[d]) count = table.longest[d];
  if (count < 2) return 0;
  // The run's UTF-8 and where each of its prefixes ends.
  char key[4 * 64];
  // For 头发了 the ends are 0, 3, 6, 9, so a matching key of six bytes sets isPhrase[2].
  size_t ends[64 + 1] = {};
  size_t length = 0;
  for (int i = 0; i < count; i++) {
    if (length + 4 > sizeof key || i + 1 > 64) {
      count = i;
      break;
    }
    length += size_t(Utf8Encode(codePoints[i], key + length));
    ends[i + 1] = length;
  }
  if (count < 2) return 0;
  // Every phrase beginning the run begins with its first two characters:
  // those keys lie together from the first one that is not smaller.
  const size_t two = ends[2];
  const std::vector<Entry> &list = table.entries[d];
  const char *base = table.bytes.data();
  auto less = [&](const Entry &e, int) {
    int order = memcmp(base + e.offset, key, std::min<size_t>(e.keyBytes, two));
    return order < 0 || (order == 0 && e.keyBytes < two);
  };
  int found = 0;
  for (auto it = std::lower_bound(list.begin(), list.end(), 0, less); it != list.end(); ++it) {
    // The length test comes first to keep the comparison within the key.
    if (it->keyBytes < two || memcmp(base + it->offset, key, two) != 0) break;
    if (it->keyBytes > length) continue;
    if (memcmp(base + it->offset, key, it->keyBytes) != 0) {
      // A key greater than the run ends the scan, because later keys are greater still and no
      // beginning of the run can be.
      if (memcmp(base + it->offset, key, std::min<size_t>(it->keyBytes, length)) > 0) break;  // past the run
      continue;
    }
    for (int n = 2; n <= count; n++)
      if (ends[n] == it->keyBytes) isPhrase[n] = 1, found++;
  }
  return found;
}

void FormPhraseResetForTest() {
  std::lock_guard<std::mutex> hold(tableLock);
  // Back to no path and size -1, so the next refresh loads an existing file again.
  table = Table();
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The Convert index file in the cache folder.  The input: pinyin to look
// up to a NUL, the file's eight counts (8 bytes each, the machine's order)
// and its body.  The file is written with the header a good one has (magic,
// the stamps of its two sources, the check), so every input reaches the
// reader's own layout checks; an index that opens is asked what Convert
// asks it: the keys of a few spellings, the entries at their positions and
// the texts of those.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dict/ch_ciindex.h"
#include "dict/ch_keys.h"
#include "fuzz/fuzz_env.h"

namespace {

const char kMagic[8] = {'K', 'V', 'C', 'V', 'T', 'I', 'D', 'X'};
constexpr uint32_t kVersion = 5;

struct Sources {
  std::string paths[2];
  FileStamp stamps[2];
};

const Sources &Setup() {
  static const Sources sources = [] {
    FileStampSettleForTest(0);
    Sources s;
    s.paths[0] = FuzzWrite("cidian.kivarodb", reinterpret_cast<const uint8_t *>("data"), 4);
    s.paths[1] = FuzzWrite("cidian.kivarotree", reinterpret_cast<const uint8_t *>("tree"), 4);
    for (int i = 0; i < 2; i++)
      if (!FileStampOfPath(s.paths[i].c_str(), &s.stamps[i])) abort();
    return s;
  }();
  return sources;
}

void LookUp(const CiIndex *index, const char *pinyin) {
  long positions[256];
  char marks[256];
  int64_t entries[256];
  for (int exactFirst = 0; exactFirst < 2; exactFirst++) {
    int n = CiIndexFindByPinyin(index, pinyin, positions, 256, exactFirst, marks, entries);
    for (int i = 0; i < n; i++) {
      int64_t entry = CiIndexEntryAt(index, positions[i]);
      std::string_view headword, spelled;
      CiIndexTexts(index, entry, &headword, &spelled);
      CiIndexTexts(index, entries[i], &headword, &spelled);
    }
  }
}

}  // namespace

// With KV_FUZZ_SEEDS=FILE the program writes a seed (an index the system's
// own writer made: groups of several keys, tones, capitals, entries with
// texts and one that could not be read) there and ends.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const char *out = getenv("KV_FUZZ_SEEDS");
  if (!out) return 0;
  const Sources &s = Setup();
  struct Key {
    std::vector<uint8_t> bytes;
    std::string text;
    uint32_t item;
  };
  std::vector<Key> keys;
  const char *texts[] = {"ma...1..z", "ma...3..z", "ma...3.z.a", "mai...3..z", "yin...2..z", "yinhang...22..z", "ren...2..z"};
  for (uint32_t i = 0; i < sizeof texts / sizeof *texts; i++) {
    uint8_t key[DICT_ABC_KEY_MAX];
    int n = CiPackAbcKey(key, texts[i], sizeof key);
    if (n <= 1) abort();
    keys.push_back({std::vector<uint8_t>(key, key + n), texts[i], 100 * (i + 1)});
  }
  std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) { return a.bytes < b.bytes; });
  CiIndexBuilder builder;
  builder.formatting = "fmt";
  for (const Key &k : keys) {
    size_t third = 0;
    for (int dots = 0; dots < 3; third++)
      if (k.text[third] == '.') dots++;
    CiIndexAddKey(&builder, k.bytes.data(), (int)k.bytes.size(), k.item, k.text.c_str(), (int)third);
  }
  for (uint32_t i = 1; i <= 7; i++)
    CiIndexAddEntry(&builder, 100 * i, i != 4, "\xE9\x93\xB6\xE8\xA1\x8C", "yin2 hang2", 0x94F6);
  const char *paths[2] = {s.paths[0].c_str(), s.paths[1].c_str()};
  std::string path = (FuzzDir() / "seed.index").string();
  if (CiIndexWrite(&builder, path.c_str(), paths, s.stamps) != KV_OK) abort();
  CiIndex index;
  if (!CiIndexOpen(path.c_str(), s.stamps, &index)) abort();
  std::string seed = std::string("ma3") + '\0';
  seed.append(reinterpret_cast<const char *>(index.file.header.fields), sizeof index.file.header.fields);
  seed.append(reinterpret_cast<const char *>(index.file.body), index.file.bodySize);
  CiIndexClose(&index);
  FILE *f = fopen(out, "wb");
  if (!f || fwrite(seed.data(), 1, seed.size(), f) != seed.size()) abort();
  fclose(f);
  exit(0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const Sources &s = Setup();
  const uint8_t *nul = static_cast<const uint8_t *>(memchr(data, 0, size));
  size_t n = nul ? (size_t)(nul - data) : size;
  std::string pinyin(reinterpret_cast<const char *>(data), std::min<size_t>(n, 100));
  data += nul ? n + 1 : n;
  size -= nul ? n + 1 : n;
  uint64_t fields[CACHE_FILE_FIELDS] = {};
  size_t counted = std::min(size, sizeof fields);
  memcpy(fields, data, counted);
  data += counted;
  size -= counted;
  const char *paths[2] = {s.paths[0].c_str(), s.paths[1].c_str()};
  std::string path = (FuzzDir() / "fuzz.index").string();
  if (CacheFileWrite(path.c_str(), kMagic, kVersion, 0, paths, s.stamps, 2, fields, data, size) != KV_OK) abort();
  CiIndex index;
  if (CiIndexOpen(path.c_str(), s.stamps, &index)) {
    for (const char *p : {pinyin.c_str(), "ma", "ma3", "mai3", "yin2hang2", "ren", "a", "lv4", "Ma"}) LookUp(&index, p);
    for (uint64_t e = 0; e < index.entries && e < 64; e++) CiIndexEntryAt(&index, (long)index.positions[e]);
    CiIndexClose(&index);
  }
  FuzzForgetReports();
  return 0;
}

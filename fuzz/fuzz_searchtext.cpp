// SPDX-License-Identifier: GPL-3.0-or-later
// A dictionary's search text file in the cache folder.  The input: a byte
// of choices (low two bits the dictionary, then regular expression and
// folding), the search pattern to a NUL, the key a suspended search resumes
// at to a NUL, the file's eight counts (8 bytes each, the machine's order)
// and its body.  The file is written with the header a good one has (magic,
// the dictionary's stamps, the check), so every input reaches the reader's
// own layout checks; a text that opens is searched as Search Dictionaries
// does, from its start and from the key.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/ch_opt.h"
#include "dict/ch_dictfile.h"
#include "documents/ch_search.h"
#include "documents/ch_searchtext.h"
#include "fuzz/fuzz_env.h"
#include "storage/cache_file.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"

namespace {

const char kMagic[8] = {'K', 'V', 'S', 'R', 'C', 'H', 'T', 'X'};
constexpr uint32_t kVersion = 2;
constexpr int kKinds[3] = {CZY_CIDIAN, CZY_YINGHAN, CZY_ZIDIAN};

void Setup() {
  static const bool ready = [] {
    FuzzDir();  // the cache folder is the fuzz folder's
    FileStampSettleForTest(0);
    if (BlwckCreate() != KV_OK) abort();
    // The dictionaries' files only need to be there: their stamps are in
    // the search text's header.
    for (int kind : kKinds) {
      std::string data = std::string("K4DB/") + CZYDatabaseName(kind), tree = std::string("K4DB/") + CZYTreeName(kind);
      FuzzWrite(data.c_str(), reinterpret_cast<const uint8_t *>("data"), 4);
      FuzzWrite(tree.c_str(), reinterpret_cast<const uint8_t *>("tree"), 4);
    }
    return true;
  }();
  (void)ready;
}

// The next NUL-ended text of the input.
std::string Take(const uint8_t *&data, size_t &size, size_t most) {
  const uint8_t *nul = static_cast<const uint8_t *>(memchr(data, 0, size));
  size_t n = nul ? (size_t)(nul - data) : size;
  std::string text(reinterpret_cast<const char *>(data), std::min(n, most));
  data += nul ? n + 1 : n;
  size -= nul ? n + 1 : n;
  return text;
}

uint64_t Search(int dict, const std::string &pattern, const std::string &from) {
  SearchJob *job = NewSearchJob(1);
  if (!job) abort();
  job->results = WjNew();
  job->uses = UUNew();
  snprintf(job->text, sizeof job->text, "%s", pattern.c_str());
  uint64_t found = SearchOneDictionary(job, dict, from);
  WjFree(job->results);
  UUFree(job->uses);
  FreeSearchJob(job);
  return found;
}

}  // namespace

// With KV_FUZZ_SEEDS=FILE the program writes a seed (a search text the
// system's own writer made, of entries with wide characters and keys) there
// and ends.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const char *out = getenv("KV_FUZZ_SEEDS");
  if (!out) return 0;
  Setup();
  for (const char *name : {CZYDatabaseName(CZY_CIDIAN), CZYTreeName(CZY_CIDIAN)})  // long settled
    std::filesystem::last_write_time(FuzzDir() / "K4DB" / name,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  SearchTextFiles files;
  if (!SearchTextLocate(CZYDatabaseName(CZY_CIDIAN), CZYTreeName(CZY_CIDIAN), &files)) abort();
  SearchTextBuilder builder;
  SearchTextAdd(&builder, "yin2 hang2\nchar \xE9\x93\xB6\xE8\xA1\x8C\ndf bank\nser YH01\n", "k1");
  SearchTextAdd(&builder, "he2 an4\nchar \xE6\xB2\xB3\xE5\xB2\xB8\ndf river bank\nser HA01\n", "k22");
  SearchTextAdd(&builder, "a6\nchar \xE5\x85\xAD\ndf \xEE\x80\x80 Bank\nser Q006\n", "k333");
  if (SearchTextWrite(&builder, &files, 0) != KV_OK) abort();
  CacheFileMap map;
  FileStamp sources[2];
  FileStampOfPath(files.dataPath, &sources[0]);
  FileStampOfPath(files.treePath, &sources[1]);
  if (!CacheFileOpen(files.textPath, kMagic, kVersion, 0, sources, 2, true, &map)) abort();
  std::string seed = std::string("\x08") + "bank" + '\0' + "k22" + '\0';
  seed.append(reinterpret_cast<const char *>(map.header.fields), sizeof map.header.fields);
  seed.append(reinterpret_cast<const char *>(map.body), map.bodySize);
  CacheFileClose(&map);
  FILE *f = fopen(out, "wb");
  if (!f || fwrite(seed.data(), 1, seed.size(), f) != seed.size()) abort();
  fclose(f);
  exit(0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Setup();
  if (size < 1) return 0;
  int choices = data[0];
  data++;
  size--;
  int dict = (choices & 3) % 3;
  std::string pattern = Take(data, size, 200), from = Take(data, size, UU_KEY_SIZE);
  uint64_t fields[CACHE_FILE_FIELDS] = {};
  size_t counted = std::min(size, sizeof fields);
  memcpy(fields, data, counted);
  data += counted;
  size -= counted;
  SearchTextFiles files;
  if (!SearchTextLocate(CZYDatabaseName(kKinds[dict]), CZYTreeName(kKinds[dict]), &files)) abort();
  const char *paths[2] = {files.dataPath, files.treePath};
  FileStamp sources[2] = {files.data, files.tree};
  if (CacheFileWrite(files.textPath, kMagic, kVersion, (uint32_t)dict, paths, sources, 2, fields, data, size) !=
      KV_OK)
    abort();
  SearchText text;
  if (SearchTextOpen(&files, dict, &text)) {
    for (uint64_t i = 0; i < text.entries; i++) {
      SearchTextEntry(&text, i);
      SearchTextKey(&text, i);
    }
    SearchTextFindKey(&text, reinterpret_cast<const uint8_t *>(from.data()), from.size());
    SearchTextClose(&text);
    OptSearchIsRegex((choices & 4) ? OPT_SET : OPT_CLEAR);
    OptSearchInclusive((choices & 8) ? OPT_SET : OPT_CLEAR);
    Search(dict, pattern, "");
    if (!from.empty()) Search(dict, pattern, from);
  }
  FuzzForgetReports();
  return 0;
}

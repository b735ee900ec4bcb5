#include "dict/ch_readfreq.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "core/ch_path.h"
#include "core/ch_utf8.h"

namespace {

const char kFileName[] = "readfreq.kivaro";
constexpr size_t kLineMax = 4096;

struct Commonest {
  std::string reading;
  double share = 0;
};

bool gLoaded = false;
std::unordered_map<uint32_t, Commonest> gTable;

// "大\tp\tdà 11596\tdài 177": the first reading and its share.
void ReadLine(char *line) {
  const char *p = line;
  int c = Utf8Next(&p);
  if (c <= 0 || *p != '\t') return;
  const char *items = strchr(p + 1, '\t');
  if (!items) return;
  Commonest best;
  double total = 0, first = -1;
  for (const char *item = items; item && *item;) {
    item++;  // the tab
    const char *blank = strchr(item, ' ');
    const char *next = strchr(item, '\t');
    if (!blank || (next && blank > next)) break;
    double n = strtod(blank + 1, nullptr);
    if (n < 0) break;
    if (first < 0) {
      best.reading.assign(item, size_t(blank - item));
      first = n;
    }
    total += n;
    item = next;
  }
  if (first <= 0 || total <= 0) return;
  best.share = first / total;
  gTable[uint32_t(c)] = best;
}

void Load() {
  gLoaded = true;
  gTable.clear();
  FILE *f = PathOpenFile(PATH_DICT, kFileName, "rb", nullptr, 0);
  if (!f) return;
  char line[kLineMax];
  while (fgets(line, sizeof line, f)) {
    size_t n = strlen(line);
    while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    if (n && line[0] != '#') ReadLine(line);
  }
  fclose(f);
}

}  // namespace

double ReadingCommonest(uint32_t character, std::string *reading) {
  if (!gLoaded) Load();
  auto it = gTable.find(character);
  if (it == gTable.end()) return 0;
  if (reading) *reading = it->second.reading;
  return it->second.share;
}

void ReadingFrequencyForget() {
  gLoaded = false;
  gTable.clear();
}

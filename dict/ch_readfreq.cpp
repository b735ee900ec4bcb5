// SPDX-License-Identifier: GPL-3.0-or-later
#include "dict/ch_readfreq.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/ch_path.h"
#include "core/ch_utf8.h"

namespace {

const char kFileName[] = "readfreq.kivaro";
constexpr size_t kLineMax = 4096;

struct Commonest {
  std::string reading;
  double share = 0;
  double uses = 0;  // of all its readings
};

// Loaded on first use by whichever thread asks first (the copy's threads
// ask side by side); forgotten by the program's thread between jobs.
std::mutex gLoadLock;
std::atomic<bool> gLoaded{false};
std::unordered_map<uint32_t, Commonest> gTable;  // sources "p" and "w"
std::unordered_map<uint32_t, Commonest> gAlone;  // source "a"
std::unordered_map<uint32_t, Commonest> gAfter;  // source "f"
std::unordered_map<uint32_t, Commonest> gAfterNoun;  // source "n"
std::unordered_map<uint32_t, std::vector<std::string>> gMeasure;  // source "m"

// "大\tp\tdà 11596\tdài 177": the first reading and its share.
void ReadLine(char *line) {
  const char *p = line;
  int c = Utf8Next(&p);
  if (c <= 0 || *p != '\t') return;
  const char *items = strchr(p + 1, '\t');
  if (!items) return;
  std::string source(p + 1, size_t(items - p - 1));
  if (source == "m") {
    for (const char *item = items; item && *item;) {
      item++;
      const char *blank = strchr(item, ' ');
      if (!blank) break;
      gMeasure[uint32_t(c)].emplace_back(item, size_t(blank - item));
      item = strchr(item, '\t');
    }
    return;
  }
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
  best.uses = total;
  (source == "a" ? gAlone : source == "f" ? gAfter : source == "n" ? gAfterNoun : gTable)[uint32_t(c)] = best;
}

void Read() {
  gTable.clear();
  gAlone.clear();
  gAfter.clear();
  gAfterNoun.clear();
  gMeasure.clear();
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

void Load() {
  std::lock_guard<std::mutex> hold(gLoadLock);
  if (gLoaded.load(std::memory_order_relaxed)) return;
  Read();
  gLoaded.store(true, std::memory_order_release);
}

bool Loaded() { return gLoaded.load(std::memory_order_acquire); }

// A character's line in one of the tables, NULL when it has none.
const Commonest *LineOf(const std::unordered_map<uint32_t, Commonest> &table, uint32_t character) {
  if (!Loaded()) Load();
  auto it = table.find(character);
  return it == table.end() ? nullptr : &it->second;
}

// The first reading of a character's line in one of the tables and its
// share (or its uses).
double FirstOf(const std::unordered_map<uint32_t, Commonest> &table, uint32_t character, std::string *reading,
               bool uses = false) {
  const Commonest *line = LineOf(table, character);
  if (!line) return 0;
  if (reading) *reading = line->reading;
  return uses ? line->uses : line->share;
}

}  // namespace

double ReadingCommonest(uint32_t character, std::string *reading) { return FirstOf(gTable, character, reading); }

double ReadingAlone(uint32_t character, std::string *reading) { return FirstOf(gAlone, character, reading); }

double ReadingAloneUses(uint32_t character) { return FirstOf(gAlone, character, nullptr, true); }

double ReadingAfterAnother(uint32_t character, std::string *reading) { return FirstOf(gAfter, character, reading); }

double ReadingAfterNoun(uint32_t character, std::string *reading) {
  return FirstOf(gAfterNoun, character, reading, true);
}

std::vector<std::string> ReadingsAsClassifier(uint32_t character) {
  if (!Loaded()) Load();
  auto it = gMeasure.find(character);
  return it == gMeasure.end() ? std::vector<std::string>() : it->second;
}

void ReadingFrequencyForget() {
  std::lock_guard<std::mutex> hold(gLoadLock);
  gLoaded = false;
  gTable.clear();
  gAlone.clear();
  gAfter.clear();
  gAfterNoun.clear();
  gMeasure.clear();
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "builder/ch_databihua.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "dict/ch_bihua.h"
#include "dict/ch_radical.h"

namespace {

// Turns stroke sequences into the key list of a stroke index. A parser reads the Rime lines into a
// table of classes by code point. The key maker walks that table in code point order and gives a
// character a stroke-count key and, where kRSUnicode allows, a radical key built from the strokes
// left once the radical's own are taken away. A separate pass adds stroke-count keys for described
// characters whose count differs. Keys are built in buffers of BIHUA_KEY_MAX bytes, and a key
// length of 0 means there is no key.
constexpr int kMaxLetters = 1000;  // longer sequences are refused as malformed

bool Matches(const std::vector<uint8_t> &s, size_t at, const std::vector<uint8_t> &form) {
  return at + form.size() <= s.size() && std::equal(form.begin(), form.end(), s.begin() + long(at));
}

}  // namespace

KVStatus DataRimeStrokesParse(const std::string &yaml, DataStrokeTable *strokes, int *malformed, std::string *error) {
  strokes->clear();
  *malformed = 0;
  int lines = 0;
  std::string first;
  std::map<uint32_t, int> seen;
  std::istringstream in(yaml);
  std::string line;
  bool body = false;
  for (int number = 1; std::getline(in, line); number++) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!body) {
      body = line == "...";
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    std::vector<uint32_t> cps = DataCodePoints(line.substr(0, tab));
    if (tab == std::string::npos || cps.size() != 1) continue;  // phrases and notes
    // Takes the field up to the next tab or the end of the line: without a second tab the count
    // comes out huge and substr stops at the end.
    std::string letters = line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
    uint8_t classes[kMaxLetters];
    int n = BihuaClassesFromLetters(letters.c_str(), classes, kMaxLetters);
    lines++;
    if (n <= 0) {
      if (!(*malformed)++) first = "stroke.dict.yaml line " + std::to_string(number) + ": not a stroke sequence: " + line;
      continue;
    }
    // The first sequence is stored and the second overwrites it; a third or later one is ignored.
    // Malformed lines do not reach this point, so they do not use up a turn.
    if (++seen[cps[0]] <= 2) (*strokes)[cps[0]].assign(classes, classes + n);
  }
  if (*malformed > 0 && *malformed >= DATA_STROKES_MALFORMED_MAX * lines) {
    *error = first + " (" + std::to_string(*malformed) + " of " + std::to_string(lines) + " lines)";
    return KV_ERROR;
  }
  // Success with a message: the caller shows the first malformed line as a notice and has to clear
  // it.
  if (*malformed) *error = first;
  return KV_OK;
}

std::vector<uint8_t> DataResidualStrokes(const std::vector<uint8_t> &strokes,
                                         const std::vector<std::vector<uint8_t>> &forms, int residual, int *byCount) {
  std::vector<uint8_t> rest;
  bool found = false;
  for (const auto &f : forms)
    if (!found && !f.empty() && Matches(strokes, 0, f)) {
      rest.assign(strokes.begin() + long(f.size()), strokes.end());
      found = true;
    }
  for (const auto &f : forms)
    if (!found && !f.empty() && f.size() <= strokes.size() && Matches(strokes, strokes.size() - f.size(), f)) {
      rest.assign(strokes.begin(), strokes.end() - long(f.size()));
      found = true;
    }
  // Starts at 1 and stops short of the end, so strokes remain on both sides: in 8 strokes a
  // 3-stroke form is tried at 1 to 4.
  for (const auto &f : forms)
    for (size_t at = 1; !found && !f.empty() && at + f.size() < strokes.size(); at++)
      if (Matches(strokes, at, f)) {
        rest.assign(strokes.begin(), strokes.begin() + long(at));
        rest.insert(rest.end(), strokes.begin() + long(at + f.size()), strokes.end());
        found = true;
      }
  *byCount = 0;
  // With 8 strokes and a residual of 5, a 3-stroke form that matches leaves 5, which is kept; a
  // 4-stroke form leaves 4, so the last 5 strokes are taken instead.
  if (!found || int(rest.size()) != residual) {
    *byCount = 1;
    size_t r = size_t(residual) > strokes.size() ? strokes.size() : size_t(residual);
    rest.assign(strokes.end() - long(r), strokes.end());
  }
  return rest;
}

void DataBihuaKeys(const DataStrokeTable &strokes, const UnihanTable &unihan, const std::string &radForms,
                   std::vector<DataBihuaKey> *keys, DataBihuaStats *stats) {
  // Stroke sequences of each radical's forms, the unified ideograph first.
  std::map<int, std::vector<std::vector<uint8_t>>> forms;
  auto addForm = [&](int n, uint32_t cp) {
    auto it = strokes.find(cp);
    if (it != strokes.end()) forms[n].push_back(it->second);
  };
  for (int n = 1; n <= KX_RADICAL_COUNT; n++) addForm(n, NthKXRadical(n));
  std::istringstream in(radForms);
  std::string line;
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    int n = atoi(line.c_str());
    if (colon == std::string::npos || n < 1 || n > KX_RADICAL_COUNT) continue;
    std::string list = line.substr(colon + 1, line.find('#') == std::string::npos ? std::string::npos
                                                                                     : line.find('#') - colon - 1);
    // The unified ideograph went in first, above; skipping it here keeps it from being tried
    // twice.
    for (uint32_t cp : DataCodePoints(list))
      if (cp != ' ' && cp != NthKXRadical(n)) addForm(n, cp);
  }

  keys->clear();
  *stats = DataBihuaStats();
  uint8_t key[BIHUA_KEY_MAX];
  for (const auto &[cp, classes] : strokes) {
    int length = BihuaStrokeKey(classes.data(), int(classes.size()), key);
    if (length == 0) {
      stats->skipped++;
      continue;
    }
    keys->push_back({std::string(reinterpret_cast<char *>(key), size_t(length)), cp});
    stats->characters++;
    auto u = unihan.find(cp);
    if (u == unihan.end()) continue;
    auto rs = u->second.find("kRSUnicode");
    if (rs == u->second.end()) continue;
    // The first value: "radical['].residual".
    const std::string &value = rs->second;
    // atoi stops at the first character that is no digit, so "120'.3" gives radical 120 and
    // residual 3. Without a dot the residual is -1 and the character gets no radical key.
    int radical = atoi(value.c_str());
    size_t dot = value.find('.');
    int residual = dot == std::string::npos ? -1 : atoi(value.c_str() + dot + 1);
    if (radical < 1 || radical > KX_RADICAL_COUNT || residual < 0 || size_t(residual) > classes.size()) {
      stats->skipped++;
      continue;
    }
    int byCount = 0;
    std::vector<uint8_t> rest = DataResidualStrokes(classes, forms[radical], residual, &byCount);
    length = BihuaRadicalKey(radical, rest.data(), int(rest.size()), key);
    if (length == 0) {
      stats->skipped++;
      continue;
    }
    stats->residualByCount += byCount;
    stats->radicalKeys++;
    keys->push_back({std::string(reinterpret_cast<char *>(key), size_t(length)), cp});
  }
}

void DataBihuaDescribedKeys(const DataStrokeTable &strokes, const DataStrokeTable &described,
                            std::vector<DataBihuaKey> *keys) {
  keys->clear();
  uint8_t key[BIHUA_KEY_MAX];
  for (const auto &[cp, classes] : described) {
    auto it = strokes.find(cp);
    // Equal counts give no further key, even where the classes differ.
    if (it != strokes.end() && it->second.size() == classes.size()) continue;
    int length = BihuaStrokeKey(classes.data(), int(classes.size()), key);
    if (length) keys->push_back({std::string(reinterpret_cast<char *>(key), size_t(length)), cp});
  }
}

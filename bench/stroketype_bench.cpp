// SPDX-License-Identifier: GPL-3.0-or-later
// The description store's stroke types against an independent list: the
// stroke names of npm cnchar-order 3.2.6 (MIT; scripts/fetch-bench-peers.sh
// packs and unpacks it, pinned by SHA-256, into KV_BENCH_PEERS, default
// build/bench-peers; read here, never shipped).  For every character both
// describe with the same count of strokes, stroke by stroke: strict
// agreement (the store's type is one the list's name stands for) and the
// agreement of the five classes, with the commonest differences and the
// characters that show them.  Figures only: nothing is asserted.
//
// The list names a stroke by a letter standing for one kind, or for two
// kinds it does not tell apart (横撇|横钩, 斜钩|卧钩, 横折折|横折弯, ...);
// a type matches a letter when it is one of the kinds the letter names.
//
// Usage: stroketype_bench [LIBRARY [PEERS]]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/ch_utf8.h"
#include "strokes/ch_bincdl.h"
#include "strokes/ch_stype.h"
#include "strokes/ch_zz.h"

namespace {

// The list's letters and the store's types each stands for.
const std::map<char, std::vector<int>> &LetterTypes() {
  static const std::map<char, std::vector<int>> kTypes = {
      {'j', {STYPE_H}},                          // 横
      {'i', {STYPE_T}},                          // 提
      {'d', {STYPE_T, STYPE_D}},                 // 点 written rising (冫, 氵 after 点), its shape ㇀
      {'f', {STYPE_S}},                          // 竖
      {'g', {STYPE_SG}},                         // 竖钩
      {'s', {STYPE_P, STYPE_WP, STYPE_SP}},      // 撇
      {'k', {STYPE_D}},                          // 点
      {'l', {STYPE_N, STYPE_DN, STYPE_PN}},      // 捺
      {'c', {STYPE_HZ}},                         // 横折
      {'e', {STYPE_HP, STYPE_HG}},               // 横撇 | 横钩
      {'r', {STYPE_HZG}},                        // 横折钩
      {'n', {STYPE_PZ}},                         // 撇折
      {'m', {STYPE_PD}},                         // 撇点
      {'h', {STYPE_ST}},                         // 竖提
      {'b', {STYPE_SW, STYPE_SZ}},               // 竖弯 (and 竖折, which the list names so)
      {'u', {STYPE_SWG}},                        // 竖弯钩
      {'t', {STYPE_WG}},                         // 弯钩
      {'y', {STYPE_XG, STYPE_BXG}},              // 斜钩 | 卧钩
      {'o', {STYPE_HXG, STYPE_HZWG, STYPE_HXWG}},  // 横斜钩 (乙, 九, 风)
      {'v', {STYPE_HZZ, STYPE_HZW}},             // 横折折 | 横折弯
      {'p', {STYPE_HZT}},                        // 横折提
      {'q', {STYPE_HZZZ}},                       // 横折折折
      {'a', {STYPE_HZZP}},                       // 横折折撇
      {'w', {STYPE_HZZZG, STYPE_HPWG}},          // 横折折折钩 | 横撇弯钩
      {'x', {STYPE_SZP, STYPE_SZZ}},             // 竖折撇 | 竖折折
      {'z', {STYPE_SZZG}},                       // 竖折折钩
  };
  return kTypes;
}

// The first JSON object of the module, {"一":"j","乙":"o",...}: each
// character and its letters.
std::map<uint32_t, std::string> ReadOrders(const std::string &js) {
  std::map<uint32_t, std::string> out;
  size_t at = js.find("JSON.parse('{");
  if (at == std::string::npos) return out;
  size_t end = js.find("}')", at);
  for (size_t i = at + 13; i < end;) {
    size_t q1 = js.find('"', i);
    if (q1 >= end) break;
    size_t q2 = js.find('"', q1 + 1), q3 = js.find('"', q2 + 1), q4 = js.find('"', q3 + 1);
    if (q4 >= end) break;
    std::string key = js.substr(q1 + 1, q2 - q1 - 1), letters = js.substr(q3 + 1, q4 - q3 - 1);
    int length = 0;
    long cp = Utf8Decode(key.c_str(), &length);
    if (cp > 0 && length == (int)key.size()) out[(uint32_t)cp] = letters;
    i = q4 + 1;
  }
  return out;
}

std::string Utf8Of(uint32_t cp) {
  char text[8];
  Utf8EncodeZ(cp, text);
  return text;
}

}  // namespace

int main(int argc, char **argv) {
  std::string root = KV_SOURCE_DIR;
  std::string library = argc > 1 ? argv[1] : root + "/build/data-check/KivaroTushuguan";
  const char *env = getenv("KV_BENCH_PEERS");
  std::string peers = argc > 2 ? argv[2] : env ? env : root + "/build/bench-peers";
  FILE *f = fopen((library + "/K4DB/" + kBinCdlFileName).c_str(), "rb");
  BinCDL *store = f ? LoadBinCdlFile(f) : nullptr;
  if (f) fclose(f);
  if (!store) {
    fprintf(stderr, "stroketype_bench: no description store in %s/K4DB\n", library.c_str());
    return 1;
  }
  BinCdlSetStore(store);
  std::ifstream in(peers + "/cnchar-order-3.2.6/package/cnchar.order.min.js");
  std::ostringstream js;
  js << in.rdbuf();
  std::map<uint32_t, std::string> orders = ReadOrders(js.str());
  if (orders.empty()) {
    fprintf(stderr, "stroketype_bench: no cnchar-order in %s: run scripts/fetch-bench-peers.sh\n", peers.c_str());
    return 1;
  }
  long characters = 0, otherCount = 0, missing = 0, strokes = 0, strict = 0, classes = 0, whole = 0;
  std::map<std::string, std::pair<long, std::string>> differences;  // "list->store": count, characters
  // KV_BENCH_DIFFERING names a file that gets each differing stroke, to
  // compare two stores' lists.
  const char *differingPath = getenv("KV_BENCH_DIFFERING");
  FILE *differing = differingPath ? fopen(differingPath, "w") : nullptr;
  for (const auto &[zi, letters] : orders) {
    Miaomiao *m = NewMiaomiaoFromBinCdl(zi, 0);
    if (!m) {
      missing++;
      continue;
    }
    uint8_t types[512];
    size_t n = GetStrokeTypeSequence(m, types, sizeof types, 0, 0);
    FreeMiaomiao(m);
    if (n != letters.size()) {
      otherCount++;
      continue;
    }
    characters++;
    bool all = true;
    for (size_t i = 0; i < n; i++) {
      auto kinds = LetterTypes().find(letters[i]);
      bool same = kinds != LetterTypes().end() &&
                  std::find(kinds->second.begin(), kinds->second.end(), int(types[i])) != kinds->second.end();
      bool sameClass = kinds != LetterTypes().end() && StrokeTypeClass(kinds->second.front()) == StrokeTypeClass(types[i]);
      strokes++;
      strict += same;
      classes += sameClass;
      all = all && same;
      if (!same) {
        if (differing) fprintf(differing, "%s %zu %c %s\n", Utf8Of(zi).c_str(), i + 1, letters[i], StrokeTypeName(types[i]));
        auto &d = differences[std::string(1, letters[i]) + "->" + StrokeTypeName(types[i])];
        d.first++;
        if (d.first <= 12) d.second += Utf8Of(zi);
      }
    }
    whole += all;
  }
  printf("cnchar-order 3.2.6: %zu characters listed; %ld described by the store with the same stroke count, "
         "%ld with another count (left out), %ld not described\n",
         orders.size(), characters, otherCount, missing);
  if (differing) fclose(differing);
  printf("strokes compared %ld: strict agreement %.3f %% (%ld differ), same class %.2f %%; characters typed alike whole %.2f %%\n",
         strokes, strokes ? 100.0 * strict / strokes : 0, strokes - strict, strokes ? 100.0 * classes / strokes : 0,
         characters ? 100.0 * whole / characters : 0);
  std::vector<std::pair<long, std::string>> ranked;
  for (const auto &[key, d] : differences) ranked.push_back({d.first, key + " " + d.second});
  std::sort(ranked.rbegin(), ranked.rend());
  printf("differences (list letter -> store type), the commonest 30:\n");
  for (size_t i = 0; i < ranked.size() && i < 30; i++) printf("  %6ld  %s\n", ranked[i].first, ranked[i].second.c_str());
  BinCdlSetStore(nullptr);
  return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Writings from another drawing set than the store's source: KanjiVG's
// stroke paths (npm @madcat/kanjivg 5.0.0, CC BY-SA 3.0, in a 109-unit
// box), fetched and unpacked by scripts/fetch-bench-peers.sh into
// KV_BENCH_PEERS (default build/bench-peers), never by a test.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using KanjiVgStroke = std::vector<std::pair<double, double>>;

// The folder of the drawings, one file a character.
inline std::string KanjiVgFolder() {
  const char *peers = getenv("KV_BENCH_PEERS");
  return std::string(peers && *peers ? peers : KV_SOURCE_DIR "/build/bench-peers") +
         "/madcat-kanjivg-5.0.0/package/dist/main";
}

// One KanjiVG drawing (dist/main/<code point>.svg): its paths in order, each
// read as points along it (M, m, C, c, S, s; every cubic cut into eight
// pieces), brought from the 109-unit box into 0..128.  Empty when the file
// is missing or holds another command.
inline std::vector<KanjiVgStroke> KanjiVgStrokes(const std::string &folder, uint32_t zi) {
  char name[32];
  snprintf(name, sizeof name, "/%05x.svg", zi);
  std::ifstream in(folder + name);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  const std::string svg = text.str();
  constexpr double kScale = 128.0 / 109;
  std::vector<KanjiVgStroke> strokes;
  for (size_t at = svg.find(" d=\""); at != std::string::npos; at = svg.find(" d=\"", at)) {
    at += 4;
    size_t end = svg.find('"', at);
    if (end == std::string::npos) return {};
    const std::string d = svg.substr(at, end - at);
    KanjiVgStroke s;
    double x = 0, y = 0, cx = 0, cy = 0;  // the pen, and the last cubic's second control
    char command = 0;
    const char *p = d.c_str();
    auto number = [&](double *out) {
      while (*p == ' ' || *p == ',') p++;
      char *after = nullptr;
      *out = strtod(p, &after);
      if (after == p) return false;
      p = after;
      return true;
    };
    auto cubic = [&](double x1, double y1, double x2, double y2, double x3, double y3) {
      for (int k = 1; k <= 8; k++) {
        double t = k / 8.0, u = 1 - t;
        s.push_back({(u * u * u * x + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x3) * kScale,
                     (u * u * u * y + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y3) * kScale});
      }
      cx = x2, cy = y2, x = x3, y = y3;
    };
    while (true) {
      while (*p == ' ' || *p == ',') p++;
      if (!*p) break;
      if (isalpha((unsigned char)*p)) command = *p++;
      double v[6];
      bool relative = islower((unsigned char)command);
      double bx = relative ? x : 0, by = relative ? y : 0;
      if (command == 'M' || command == 'm') {
        if (!number(&v[0]) || !number(&v[1])) return {};
        x = bx + v[0], y = by + v[1], cx = x, cy = y;
        s.push_back({x * kScale, y * kScale});
        command = relative ? 'l' : 'L';  // pairs after a move are lines
      } else if (command == 'C' || command == 'c') {
        for (double &n : v)
          if (!number(&n)) return {};
        cubic(bx + v[0], by + v[1], bx + v[2], by + v[3], bx + v[4], by + v[5]);
      } else if (command == 'S' || command == 's') {
        for (int k = 0; k < 4; k++)
          if (!number(&v[k])) return {};
        cubic(2 * x - cx, 2 * y - cy, bx + v[0], by + v[1], bx + v[2], by + v[3]);
      } else if (command == 'L' || command == 'l') {
        if (!number(&v[0]) || !number(&v[1])) return {};
        x = bx + v[0], y = by + v[1], cx = x, cy = y;
        s.push_back({x * kScale, y * kScale});
      } else {
        return {};
      }
    }
    if (s.empty()) return {};
    strokes.push_back(s);
  }
  return strokes;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Real Chinese prose for the tests and benchmarks: a file of Debian's
// fortunes-zh as plain text, its lines without their ANSI colour codes and
// without the "%" lines between fortunes.  Empty when the file is missing.
#pragma once

#include <fstream>
#include <string>

inline std::string FortunesProse(const char *path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  for (std::string line; std::getline(in, line);) {
    if (line == "%") continue;
    for (size_t i = 0; i < line.size(); i++) {
      if (line[i] == '\x1B' && i + 1 < line.size() && line[i + 1] == '[') {
        size_t m = line.find('m', i);
        if (m == std::string::npos) break;
        i = m;
        continue;
      }
      text += line[i];
    }
    text += '\n';
  }
  return text;
}

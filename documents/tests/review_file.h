// SPDX-License-Identifier: GPL-3.0-or-later
// The reviewed lists of differences from a reference that the data tests
// keep beside the dictionaries (forms, readings): one line a kind of place,
// its fields parted by tabs; empty lines and lines starting with '#' are
// skipped.
#pragma once

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

// Reads `path` into `lines`: `parse(fields, &line)` fills a line and says
// whether it reads right; one that does not goes to `faults` with its line
// number.  Lines judged in a context (a non-empty `context`) come first, so
// they are found before a line that holds wherever its word stands.  False
// when the file cannot be opened.
template <class Line, class Parse>
bool LoadReviewFile(const std::string &path, std::vector<Line> *lines, std::vector<std::string> *faults,
                    Parse parse) {
  std::ifstream in(path);
  if (!in) return false;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    number++;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    for (size_t at = 0;;) {
      size_t tab = line.find('\t', at);
      f.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    Line r;
    if (!parse(f, &r)) {
      faults->push_back(std::to_string(number) + ": " + line);
      continue;
    }
    lines->push_back(std::move(r));
  }
  std::stable_sort(lines->begin(), lines->end(),
                   [](const Line &a, const Line &b) { return !a.context.empty() && b.context.empty(); });
  return true;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Texts and table files the benchmarks make for themselves.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/ch_utf8.h"
#include "dict/ch_codetab.h"
#include "documents/tests/fortunes_text.h"

// The values as a big-endian table file.
inline void BenchWriteTable(const std::filesystem::path &p, const uint16_t *v, int n) {
  FILE *f = fopen(p.c_str(), "wb");
  for (int i = 0; i < n; i++) {
    fputc(v[i] >> 8, f);
    fputc(v[i] & 0xFF, f);
  }
  fclose(f);
}

// `bytes` of mostly two-byte codes with ASCII letters and (for GB) four-byte
// codes mixed in; `newlines` puts a line break in about every fifty codes.
// The Big5 codes are drawn from the table b5.
inline std::string BenchChineseText(bool gb, const uint16_t *b5, size_t bytes, bool newlines) {
  std::mt19937 rng(7);
  std::string text;
  text.reserve(bytes + 8);
  while (text.size() < bytes) {
    unsigned r = rng() % 100;
    if (newlines && r < 2) {
      text += '\n';
    } else if (r < 15) {
      text += static_cast<char>('a' + rng() % 26);
    } else if (gb && r < 20) {
      unsigned char out[4];
      if (UniToGb4Bytes(0x0452 + rng() % 0x1000, out) == KV_OK) text.append(reinterpret_cast<char *>(out), 4);
    } else if (gb) {
      uint16_t code = 0;
      UniToGbCode(0x4E00 + rng() % 0x51A6, &code);
      if (code) text += {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    } else {
      int i = rng() % CT_B5PUNI_COUNT;
      if (b5[i]) text += {static_cast<char>(0x81 + i / 191), static_cast<char>(0x40 + i % 191)};
    }
  }
  return text;
}

// Real Chinese prose: Debian fortunes-zh's files (modern prose first, then
// the Tang and Song poems) without their ANSI colour codes and "%" lines,
// repeated to at least `wanted` bytes of UTF-8.  Empty without fortunes-zh.
inline std::string BenchFortunesProse(size_t wanted) {
  std::string one;
  for (const char *path : {"/usr/share/games/fortunes/chinese", "/usr/share/games/fortunes/tang300",
                           "/usr/share/games/fortunes/song100"})
    one += FortunesProse(path);
  if (one.empty()) return one;
  std::string text;
  while (text.size() < wanted) text += one;
  return text;
}

// The unified ideographs (U+4E00..U+9FFF) of that prose alone, everything
// else left out, repeated to at least `wanted` bytes: a line of hanzi of one
// width that does not repeat itself within a megabyte.  Empty without
// fortunes-zh.
inline std::string BenchFortunesHanzi(size_t wanted) {
  const std::string prose = BenchFortunesProse(1);
  std::string one;
  for (size_t i = 0; i + 2 < prose.size(); i++) {
    const unsigned char b0 = static_cast<unsigned char>(prose[i]);
    if (b0 < 0xE4 || b0 > 0xE9) continue;
    const unsigned char b1 = static_cast<unsigned char>(prose[i + 1]);
    if ((b1 & 0xC0) != 0x80 || (static_cast<unsigned char>(prose[i + 2]) & 0xC0) != 0x80) continue;
    if (b0 == 0xE4 && b1 < 0xB8) continue;  // below U+4E00
    one.append(prose, i, 3);
    i += 2;
  }
  if (one.empty()) return one;
  std::string text;
  text.reserve(wanted + one.size());
  while (text.size() < wanted) text += one;
  return text;
}

// Debian's Chinese manual pages (manpages-zh: /usr/share/man/zh_CN) as
// plain text: the roff requests and comments dropped, the font changes
// and character escapes taken out.  Empty when none are installed.
inline std::string ManualPagesText() {
  std::string text;
  if (!std::filesystem::exists("/usr/share/man/zh_CN")) return text;
  std::vector<std::string> files;
  for (const auto &entry : std::filesystem::recursive_directory_iterator("/usr/share/man/zh_CN"))
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  for (const std::string &file : files) {
    FILE *pipe = popen(("gzip -dcf '" + file + "'").c_str(), "r");
    if (!pipe) continue;
    std::string page;
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) page.append(buffer, n);
    pclose(pipe);
    size_t from = 0;
    while (from < page.size()) {
      size_t end = page.find('\n', from);
      if (end == std::string::npos) end = page.size();
      std::string line = page.substr(from, end - from);
      from = end + 1;
      if (!line.empty() && (line[0] == '.' || line[0] == '\'')) {
        // A request: only the text of the font macros (.B .I .BR ...) stays.
        size_t space = line.find(' ');
        std::string name = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
        if (space == std::string::npos || !(name == "B" || name == "I" || name == "BR" || name == "BI" || name == "IR" ||
                                            name == "RB" || name == "IB" || name == "RI" || name == "SH" || name == "SS"))
          continue;
        line = line.substr(space + 1);
      }
      std::string plain;
      for (size_t i = 0; i < line.size(); i++) {
        if (line[i] != '\\') {
          if (line[i] != '"') plain += line[i];
          continue;
        }
        if (i + 1 >= line.size()) break;
        char e = line[++i];
        if (e == 'f' && i + 1 < line.size()) i += line[i + 1] == '(' ? 3 : 1;      // \fB, \f(CW
        else if (e == '(' && i + 2 < line.size()) i += 2, plain += ' ';          // \(em
        else if (e == '-' || e == 'e') plain += e == '-' ? '-' : '\\';
        else if (e == '"') break;                                                // a comment
        else if (e == '&' || e == '|' || e == '^' || e == 'c') continue;
        else plain += ' ';
      }
      text += plain + '\n';
    }
  }
  // Only characters both readers count alike: valid UTF-8, within the
  // basic plane, no control characters but the line end.
  std::string kept;
  for (const char *p = text.c_str(); *p;) {
    int length = 0;
    int c = Utf8Decode(p, &length);
    if (length <= 0) length = 1;
    if (c != UTF8_BAD && c < 0x10000 && (c >= 0x20 || c == '\n') && c != 0xFEFF && c != 0x2028 && c != 0x2029 &&
        !(c >= 0xD800 && c <= 0xDFFF))
      kept.append(p, static_cast<size_t>(length));
    p += length;
  }
  return kept;
}

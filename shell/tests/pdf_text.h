// SPDX-License-Identifier: GPL-3.0-or-later
// PDFs read back through poppler's command-line tools (pdfinfo, pdftotext;
// scripts/setup.sh installs poppler-utils).
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

// The standard output of a command line.
inline std::string RunCommand(const std::string &command) {
  std::string out;
  if (FILE *p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// The page count pdfinfo reads; -1 when it reads none.
inline int PdfPages(const std::string &path) {
  std::string info = RunCommand("pdfinfo '" + path + "' 2>/dev/null");
  size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

// The text of each page, as pdftotext lays it out.
inline std::vector<std::string> PdfText(const std::string &path) {
  std::string all = RunCommand("pdftotext -layout '" + path + "' - 2>/dev/null");
  std::vector<std::string> pages;
  std::stringstream in(all);
  std::string page;
  while (std::getline(in, page, '\f'))
    if (!page.empty()) pages.push_back(page);
  return pages;
}

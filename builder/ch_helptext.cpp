// SPDX-License-Identifier: GPL-3.0-or-later
#include "builder/ch_helptext.h"

#include <map>
#include <utility>
#include <vector>

#include "builder/ch_datatext.h"

// Merges the two abbreviation tables into one help text, keyed by abbreviation. Both tables must
// parse first; the std::map then supplies the bytewise order that the header promises for the
// links. The text is built up in place, so after KV_ERROR *text may already hold the title and
// some lines.
KVStatus DataAbbrevHelpText(const std::string &ceTable, const std::string &ecTable, std::string *text,
                            std::string *error) {
  std::vector<std::pair<std::string, std::string>> ce, ec;
  if (DataAbbrevParse(ceTable, "abbrev-ce.txt", &ce, error) != KV_OK ||
      DataAbbrevParse(ecTable, "abbrev-ec.txt", &ec, error) != KV_OK)
    return KV_ERROR;
  // The Chinese-English record is the line; an English-Chinese one that
  // says something else is added to it.
  std::map<std::string, std::string> lines;
  for (const auto &r : ce) lines[r.first] = r.second;
  for (const auto &r : ec) {
    auto it = lines.find(r.first);
    // An abbreviation only in the second table keeps its own record. Where both have one and they
    // differ, substr cuts the abbreviation off the second, since the line already begins with it;
    // this needs every record to start with its key.
    if (it == lines.end())
      lines[r.first] = r.second;
    else if (it->second != r.second)
      it->second += " (English-Chinese: " + r.second.substr(r.first.size()) + ")";
  }
  *text = "Abbreviations used in the dictionaries\n\n";
  for (const auto &[abbreviation, line] : lines) {
    if (line.find_first_of("<>&") != std::string::npos) {
      *error = "abbreviation \"" + abbreviation + "\": a line with <, > or & would read as markup";
      return KV_ERROR;
    }
    *text += line + "\n";
  }
  return KV_OK;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Checks of a built data library, read back through the system's own
// readers: every record decodes, every key points at a record start (or, for
// the character dictionary's character keys, at a character that has an
// entry), serial keys are one per entry and unique, every character entry
// passes ZiCheckEntry, the frequency file agrees with the most-used list,
// and a few known entries are where their keys say.  The texts: no
// reference reads "See see", no character gloss has a bracket its source
// does not have, no numbered pinyin ("bia1"), the word-class labels of a
// few common characters, and English-Chinese items made from a single
// character in the class of their sense.  tools/kvdatacheck runs
// them after a full build; the tests run them on the fixture build.
//
// Needs a running block store (character entries are checked as documents)
// and tree pool.
#pragma once

#include <string>
#include <vector>

struct DataCheckResult {
  std::vector<std::string> passed;  // one line per check that held
  std::vector<std::string> failed;  // one line per check that did not, with the first offender
};

// full = 1 applies the ranges of the complete open data (entry counts, 3000
// most-used characters, 425 bopomofo lines); 0 (fixture) checks shape only.
void DataCheckLibrary(const std::string &library, int full, DataCheckResult *result);
// The loaded Big5 and GB code tables (LoadBig5GbkTables): Big5 C255 and
// U+5F5D 彝 both ways, as standard Big5 has them.
void DataCheckCodeTables(DataCheckResult *result);

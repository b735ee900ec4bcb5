// SPDX-License-Identifier: GPL-3.0-or-later
// The default Bible version of the data library: the King James Version as
// the Debian bible-kjv reader lists it (one verse a line, "John3:16 text",
// books in order under its own abbreviations) made into the layout the
// program reads (lookup/ch_bible.h): "_contents.kivaro" naming one file per
// book, "Bib43_John.kivaro" holding lines "3:16 text".
#pragma once

#include <string>
#include <vector>

#include "core/ch_err.h"

constexpr int DATA_BIBLE_VERSES = 31102;  // verses of the full text

struct DataBibleFile {
  std::string name, text;
};

// The contents file first, then the books that have verses, in book order.
// *verses receives the number of verses read.  KV_ERROR with the line for a
// line that is no verse or names an unknown book, or a book out of order.
KVStatus DataBibleFiles(const std::string &list, std::vector<DataBibleFile> *files, int *verses,
                        std::string *error);

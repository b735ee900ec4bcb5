// SPDX-License-Identifier: GPL-3.0-or-later
// Help texts the data build writes from the project's own tables.
//
// abbrev.kivaro (Help folder): a title line, a blank line, then one line per
// abbreviation of either part-of-speech table, beginning with the
// abbreviation itself so that a dictionary link "abbrev.kivaro#<abbr>" finds
// its line.  Lines are sorted bytewise, which puts an abbreviation before
// every longer one it begins ("v." before "v.aux."): the first line that
// begins with a link's anchor is then its own.
#pragma once

#include <string>

#include "core/ch_err.h"

// KV_ERROR (reason in *error) for a table that does not parse, or a line
// that would read as markup.
KVStatus DataAbbrevHelpText(const std::string &ceTable, const std::string &ecTable, std::string *text,
                            std::string *error);

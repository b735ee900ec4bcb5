// SPDX-License-Identifier: GPL-3.0-or-later
// The last stage of a build: the new library opened as the program opens
// it, and a table of rows run through the program's own operations (the
// pinyin copy over the segmented text, the pinyin look-up).  A row holds
// when what the operation writes begins with the row's expected text; a
// failing row fails the build, naming the row, the expected and the found
// text.  Needs a running block store and tree pool.
#pragma once

#include <string>
#include <vector>

#include "core/ch_err.h"

enum DataVerifyKind {
  DATA_VERIFY_FULL_FORM = 0,        // the full form copy, with markers
  DATA_VERIFY_SIMPLE_FORM = 1,      // the simple form copy, with markers
  DATA_VERIFY_SEGMENT = 6,          // the segmented copy
  DATA_VERIFY_PINYIN = 7,           // the pinyin copy of a segmented text
  DATA_VERIFY_PINYIN_LOOKUP = 100,  // the headword of the first entry the pinyin finds
  DATA_VERIFY_BAND_FULL_FORM = 101  // a cidian band's text (mode: the band code) in full form
};

struct DataVerifyRow {
  std::string name;      // what the row shows
  int kind;              // DataVerifyKind
  int mode;              // the pinyin copy's mode; the band code
  std::string source;    // the text given to the operation
  std::string expected;  // what its output begins with
};

// The rows every build must pass (they hold on the fixture and on the full
// sources alike).
const std::vector<DataVerifyRow> &DataVerifyRows();
// Runs rows on the library at the path (the program's library path points
// there for the run and is reset afterwards).  KV_OK when all hold; else
// KV_NOT_OK with one line per failing row in *error.  *passed (may be NULL)
// gets the number of rows that held.
KVStatus DataVerifyLibrary(const std::string &library, const std::vector<DataVerifyRow> &rows, std::string *error,
                           int *passed);

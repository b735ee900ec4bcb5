// SPDX-License-Identifier: GPL-3.0-or-later
// The stroke index of the data library, written straight from the Rime
// five-class stroke sequences (letters h s p n z, classes 0...4) and
// Unihan's kRSUnicode ("38.3": radical 38, 3 residual strokes; a "'" after
// the radical marks its simplified form and is passed over).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/ch_err.h"
#include "builder/ch_datasrc.h"

typedef std::map<uint32_t, std::vector<uint8_t>> DataStrokeTable;

struct DataBihuaKey {
  std::string key;
  uint32_t codePoint;
};

struct DataBihuaStats {
  int characters = 0;      // stroke-count keys
  int radicalKeys = 0;
  int residualByCount = 0;  // residual strokes taken as the last r strokes
  int skipped = 0;          // radical keys left out (radical or residual unusable)
};

// The entries of stroke.dict.yaml after its "..." line: "字<tab>letters".
// When a character is given twice the second (mainland) sequence holds.  A
// sequence with other letters is left out and counted in *malformed (the
// pinned data has one: "pznnn6zznzn"); KV_ERROR (naming the first such line)
// when they reach DATA_STROKES_MALFORMED_MAX of the lines.
constexpr double DATA_STROKES_MALFORMED_MAX = 0.01;
KVStatus DataRimeStrokesParse(const std::string &yaml, DataStrokeTable *strokes, int *malformed, std::string *error);
// The residual strokes of a character: a form's sequence removed as a
// prefix, else as a suffix, else the first interior run (forms tried in
// order for each); when that leaves other than `residual` strokes, the last
// `residual` strokes.  *byCount tells the last case.
std::vector<uint8_t> DataResidualStrokes(const std::vector<uint8_t> &strokes,
                                         const std::vector<std::vector<uint8_t>> &forms, int residual, int *byCount);
// Every key of the index in a fixed order (code point order; the stroke-count
// key, then the radical key).  radForms: the radforms.kivaro text.
void DataBihuaKeys(const DataStrokeTable &strokes, const UnihanTable &unihan, const std::string &radForms,
                   std::vector<DataBihuaKey> *keys, DataBihuaStats *stats);
// Stroke-count keys for described characters whose description has another
// number of strokes than their Rime sequence (or that Rime lacks): a writer
// produces the description's strokes, so handwriting looks the character up
// under that count too.  described: each character's classes from its
// description.  In code point order.
void DataBihuaDescribedKeys(const DataStrokeTable &strokes, const DataStrokeTable &described,
                            std::vector<DataBihuaKey> *keys);

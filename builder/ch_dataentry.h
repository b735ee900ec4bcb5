// SPDX-License-Identifier: GPL-3.0-or-later
// Cidian entry texts of the data-library builder (pass B): the band lines
// of one entry from the entries settled by pass A (builder/ch_dataci.h).
//
// Band order: char, ps, df... (with "en" register labels), mw..., see /
// seealso / ab..., rare notes, gr, freq, ser.  "gr   HK3": a single
// character's Hong Kong grade (its simple form's, else its first full
// form's; Unihan kGradeLevel).  Every band is "name   value" (the
// name, three blanks); numbered senses put their digit before the name
// ("1df   good"), 1 ... 9, 0, 1 ..., and only when their group has two or
// more senses.  The first line is "[homograph digits]pinyin[*]".
//
//   中国[-國]       char: the simple form, then the full forms in brackets,
//                   a character equal to the simple one's as '-', forms by '/'
//   ps   b.f.       then the "(bound form)" senses, prefix removed
//   mw   jiàn [件]  one band per classifier of a "CL:" sense
//   see   德性 déxing (variant) [SERIAL]    a resolved reference; a source's
//                                           "see X" / "see also X" keeps only X
//                                           (the display writes "See", "See also"),
//                                           "(old) variant of X" gives X and the kind
//   mw   sōu [艘]                           also from "(CL:...)" inside a sense
//   df   @{Taiwan pr. fǎ}                   a rare note, hidden on request
#pragma once

#include <map>
#include <string>
#include <vector>

#include "builder/ch_dataci.h"
#include "builder/ch_datasrc.h"

// Everything the text of one entry looks at besides the entry itself.
struct DataCiTextContext {
  const std::vector<DataCiEntry> *entries = nullptr;  // write order
  const JiebaTable *jieba = nullptr;
  const UnihanTable *unihan = nullptr;  // grades of single characters (NULL: none)
  // (full, simple, source pinyin) -> entry index; built by DataCiTextContextInit.
  std::map<std::string, long> byLine;
  // simple + "\x1F" + source pinyin -> entry index, -2 when not unique.
  std::map<std::string, long> bySimple;
  // simple -> index of the entry that carries the "ps" band.
  std::map<std::string, long> psOwner;
};

struct DataCiTextStats {
  int references = 0, resolved = 0;
  int classifiers = 0, rareNotes = 0, registers = 0;
  int formsDropped = 0;  // entries whose full-form alternatives the notation could not hold
};

void DataCiTextContextInit(DataCiTextContext *context, const std::vector<DataCiEntry> *entries,
                           const JiebaTable *jieba, const UnihanTable *unihan = nullptr,
                           const ReadingOrder *order = nullptr);
// A single character's word tag labels the reading holding this share of
// its uses (or the only reading with a word value).
constexpr double DATA_PS_READING_SHARE = 0.8;
// The "ps" value of a jieba tag ("" when the tag maps to none).
std::string DataPartOfSpeech(const std::string &tag);
// The "ps" value of a word's jieba tag on one of its entries, as far as the
// entry bears it out; "" when it does not.  A name's label (n.pers., n.pl.,
// n.org., n.pr.) stands only on an entry whose source pinyin is capitalised,
// named by what its gloss tells (a person's years or calling, a place's
// kind, a body's), and no other label stands on such an entry; any other
// label stands only where some sense of the gloss reads as that class (a
// verb's "to ...", a classifier's "classifier for", an adverb's "-ly"...).
std::string DataEntryPartOfSpeech(const DataCiEntry &entry, const std::string &tag);
// simple -> index of the one entry the word's jieba tag labels (see
// DataCiTextContext::psOwner); a headword whose reading cannot be told is left out.
// A single character listed in the cidian reading order (may be NULL) gives
// its tag to the first reading listed.
std::map<std::string, long> DataPartOfSpeechOwners(const std::vector<DataCiEntry> &entries, const JiebaTable &jieba,
                                                   const ReadingOrder *order = nullptr);
// The whole entry text, lines ending in "\n".
std::string DataCidianEntryText(const DataCiTextContext &context, long index, DataCiTextStats *stats);

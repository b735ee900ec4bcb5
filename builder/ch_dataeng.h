// SPDX-License-Identifier: GPL-3.0-or-later
// Yinghan (English-Chinese) of the data-library builder: the cidian
// inverted.  Every ";"-part of every sense becomes an English headword once
// cleaned (parenthesised parts removed; a leading "to " removed, which makes
// it a verb), when it has at most DATA_ENG_WORDS_MAX words and
// DATA_ENG_BYTES_MAX bytes and is no note ("variant of", "surname", "used
// in", "CL:", "classifier", "abbr.", "Taiwan pr.", "see").  Headwords that
// start with a band name the first line would strip ("headword", "hw",
// "ehw" and a blank), with "." or with a digit (read as a homograph
// number) are dropped.  Case is kept: "China" and "china" are two entries.
//
// Items: "pinyin [simple]"; their part of speech is v. when reached through
// "to ", else from the jieba tag of the Chinese word (a/ad/an adj., d adv.,
// r pron., m num., p prep., c conj., e/y interj., anything else n.) when
// the word is longer than one character and the tag labels this entry
// (DataPartOfSpeechOwners), else n.; a single character's item takes the
// class of its sense's label in the cidian entry (DataEngClassOfLabel of
// the word's label over free senses, "b.f." over bound ones).  They
// rank by jieba count / (1 + k)^2, k the sense's index in its entry; at
// most DATA_ENG_ITEMS_MAX per part of speech, best first; parts of speech
// ordered by their best item.
//
//   love
//   ps   v.
//   df   ài [爱]; chǒng [宠]
//   ps   n.
//   df   àiqíng [爱情]
//   ser   94A03AD5923DCC18          serial of ("yinghan", headword)
#pragma once

#include <string>
#include <vector>

#include "builder/ch_dataci.h"
#include "builder/ch_datasrc.h"

constexpr int DATA_ENG_WORDS_MAX = 4;
constexpr int DATA_ENG_BYTES_MAX = 60;   // the collation key maker's limit
constexpr int DATA_ENG_ITEMS_MAX = 10;   // per part of speech

struct DataEngItem {
  std::string text;     // "ài [爱]"
  double score = 0;
  long order = 0;       // cidian write order, for ties
};
struct DataEngPart {
  std::string ps;                 // "v.", "n.", ...
  std::vector<DataEngItem> items; // best first
};
struct DataEngEntry {
  std::string headword;
  std::vector<DataEngPart> parts;
  std::string serial;
};

// The English-Chinese class of a single character's cidian "ps" label: n.
// v. adj. adv. pron. prep. conj. interj. b.f. as they stand, "mod." as
// interj., any other label (a numeral too) or none as n.
std::string DataEngClassOfLabel(const std::string &ps);
// The headword of one ";"-part ("" when it is none) and whether it is a verb.
std::string DataEngHeadword(const std::string &part, int *verb);
// Inverts the cidian (write order) into yinghan entries sorted by headword bytes.
// `order` (may be NULL): the cidian reading order, as the cidian's labels use it.
void DataYinghanInvert(const std::vector<DataCiEntry> &cidian, const JiebaTable &jieba,
                       std::vector<DataEngEntry> *entries, const ReadingOrder *order = nullptr);
std::string DataYinghanEntryText(const DataEngEntry &entry);

// Support texts of the data-library builder (the text files of the
// library's K4DB folder that are not dictionaries).
//
// radforms.kivaro   one line per Kangxi radical 1...214 in order:
//                   "9: 人亻" - the number, ": ", then the unified
//                   ideographs of the radical and of its supplement forms
//                   ("9'" lines); the Kangxi-block character itself is left
//                   out (the reader puts U+2F00 + n - 1 first).
// s0.kivaro         "〇\n": the only character listed for 0 strokes.
// bopomofo.kivaro   one line per valid toneless syllable, in code order:
//                   "zhong=ㄓㄨㄥ", spelled as PinyinSyllableLetters does
//                   ("lv", "lve").  From the CNS 11643 table (bopomofo keys
//                   with pinyin values), inverted; the few syllables it
//                   lacks come from the project's bopomofo-extra.txt.
// bushou.kivaro     the radicals-by-stroke-count page, shown unchanged: one
//                   line per stroke count, "(%d) " then a button per radical
//                   in number order, "<qov cmd='bs N' value='N字'> ".
// convert.kivaro    the project's typing table, copied unchanged into the
//                   Text folder.
// abbrev-ce.txt,    the project's part-of-speech tables: one line per
// abbrev-ec.txt     abbreviation, "n. = noun = 名词 míngcí"; "#" starts a
//                   comment line.  Each line becomes one record of the
//                   ab_ce / ab_ec database, keyed by the text before the
//                   first "=" (blanks trimmed, at most 50 bytes).
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/ch_err.h"

constexpr int DATA_RADICAL_COUNT = 214;

// KV_ERROR (reason in *error) when a radical has no line in CJKRadicals.txt.
KVStatus DataRadFormsText(const std::string &cjkRadicals, std::string *text, std::string *error);
std::string DataZeroStrokeText();
// json: the "pinyin_01.json" table; extra: "syllable=bopomofo" lines.  With
// `complete`, a valid syllable that neither gives is an error; otherwise
// *missing counts them, *error lists them and they are left out.
KVStatus DataBopomofoText(const std::string &json, const std::string &extra, int complete, std::string *text,
                          int *missing, std::string *error);

constexpr int DATA_ABBREV_MAX = 50;  // bytes of an abbreviation key after its type byte

// (abbreviation, record text) pairs in file order.  KV_ERROR (reason with the
// line number in *error) for a line without two "=", an empty or too long
// abbreviation, or one listed twice.
KVStatus DataAbbrevParse(const std::string &table, const char *name,
                         std::vector<std::pair<std::string, std::string>> *records, std::string *error);
// The values of the "ps" lines of entry texts (each "ps   <value>" line).
void DataPartsOfSpeechUsed(const std::string &texts, std::set<std::string> *values);
// KV_ERROR naming the first value, or "/" part of one, without a record.
KVStatus DataAbbrevCheckCovered(const std::set<std::string> &values,
                                const std::vector<std::pair<std::string, std::string>> &records, const char *name,
                                std::string *error);

std::string DataBushouText();

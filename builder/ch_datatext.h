// SPDX-License-Identifier: GPL-3.0-or-later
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
// Graded Word Lists.kivaro (Grades folder)  the Hong Kong primary-school
//                   grades of Unihan kGradeLevel: a title, then per grade
//                   a heading "<b>Grade HK<n></b>" with the count and its
//                   characters, most common first (by character rank, the
//                   unranked after them by code point), DATA_GRADE_PER_LINE
//                   a line.  The grade's name "HK<n>" is also the value of
//                   the "gr" band of single-character cidian entries.
// abbrev-ce.txt,    the project's part-of-speech tables: one line per
// abbrev-ec.txt     abbreviation, "n. = noun = 名词 míngcí"; "#" starts a
//                   comment line.  Each line becomes one record of the
//                   ab_ce / ab_ec database, keyed by the text before the
//                   first "=" (blanks trimmed, at most 50 bytes).
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/ch_err.h"
#include "builder/ch_datasrc.h"

constexpr int DATA_RADICAL_COUNT = 214;

// KV_ERROR (reason in *error) when a radical has no line in CJKRadicals.txt.
// With `radicalStrokes` (Unihan's kRSUnicode by character), every unified
// ideograph that stands under a radical with no residual strokes ("85.0":
// 氵, "64.0": 扌, "9.0": 亻) or fewer ("96.-1": 王) is a form of it too, after the forms of
// CJKRadicals.txt, in code point order.
KVStatus DataRadFormsText(const std::string &cjkRadicals, std::string *text, std::string *error,
                          const UnihanTable *radicalStrokes = nullptr);
std::string DataZeroStrokeText();
// json: the "pinyin_01.json" table; extra: "syllable=bopomofo" lines.  With
// `complete`, a valid syllable that neither gives is an error; otherwise
// *missing counts them, *error lists them and they are left out.
KVStatus DataBopomofoText(const std::string &json, const std::string &extra, int complete, std::string *text,
                          int *missing, std::string *error);

// "transcriptions.kivaro" from the text of "bopomofo.kivaro": a header
// naming the sources, then each syllable in pinyin (ü written as ü) and in
// bopomofo, a tab apart.
std::string DataTranscriptionText(const std::string &bopomofoText);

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

constexpr int DATA_GRADE_FIRST = 1, DATA_GRADE_LAST = 6;
constexpr int DATA_GRADE_PER_LINE = 50;
// "HK3" for a character of kGradeLevel 3; "" without a grade (or one outside 1...6).
std::string DataGradeName(const UnihanTable &unihan, uint32_t character);
// `rank`: character -> rank (1 the most common).
std::string DataGradedListsText(const UnihanTable &unihan, const std::map<uint32_t, int> &rank);
// "newhanzi.kivaro": the graded characters in a learning order (grade, then
// most common first), a title line and lines of characters.
constexpr int DATA_NEW_HANZI_PER_LINE = 20;
std::string DataNewHanziText(const UnihanTable &unihan, const std::map<uint32_t, int> &rank);

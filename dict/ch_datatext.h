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
#pragma once

#include <string>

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

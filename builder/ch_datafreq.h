// SPDX-License-Identifier: GPL-3.0-or-later
// Frequencies for the data-library builder: the word value v of the cidian
// "freq" band and index keys, and the character ranks behind
// "zifreq.kivarobin" and "mostused.kivaro".
//
// Word value: v = round(count x 10^6 / C), C = the jieba corpus size in
// characters (sum of count x length).  v is "average occurrences per million
// characters"; 5 is never written (below 5.0 it becomes 4, else 6) and v is
// capped at DATA_WORD_V_MAX so that the key number N = 0xF7FF - v stays >= 0
// (中国: v = 1295, N = 0xF2F0).
//
// Character score: the mean of two per-million shares where both exist, else
// the one that does: jieba's character share (count x occurrences in every
// word, CJK Unified Ideographs U+4E00-U+9FFF only, over C) and the kHanyuPinlu
// share (reading counts summed, over the sum for all characters that count),
// where Pinlu counts only for characters that are not the full form of
// another (a kSimplifiedVariant that does not name the character itself),
// and for one simple in some readings only (著) without the readings that
// repeat its simple form's count for count (着's zhe).  Ranks 1, 2, ... by
// score descending, ties by code point.
//
// zifreq.kivarobin (41,804 bytes): one big-endian u16 per U+4E00...U+9FA5 at
// offset (cp - 0x4E00) x 2:
//   1 ... 0x3BFF   the rank r (read back as 4r, below 0xF000)
//   0xF000         unranked, but the character has a zidian entry ("----")
//   0xFF00         neither ("xxxx")
// mostused.kivaro: the first DATA_MOSTUSED_COUNT ranked characters in rank
// order, UTF-8 without BOM, DATA_MOSTUSED_PER_LINE a line, each line ending
// in "\n"; its k-th character (from 1) has zifreq value k.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/ch_err.h"
#include "builder/ch_datasrc.h"

constexpr int DATA_WORD_V_MAX = 63487;       // = 0xF7FF: the key number 0xF7FF - v stays >= 0
constexpr int DATA_WORD_V_AVOIDED = 5;       // never written (see above)
constexpr int DATA_RANK_MAX = 0x3BFF;        // 4r must stay below 0xF000
constexpr uint16_t DATA_ZIFREQ_ENTRY = 0xF000;
constexpr uint16_t DATA_ZIFREQ_NONE = 0xFF00;
constexpr uint32_t DATA_ZIFREQ_FIRST = 0x4E00;
constexpr uint32_t DATA_ZIFREQ_LAST = 0x9FA5;
constexpr int DATA_MOSTUSED_COUNT = 3000;
constexpr int DATA_MOSTUSED_PER_LINE = 50;

// v of a jieba count (count > 0) over a corpus of `characters`.
int DataWordValue(double count, double characters);

struct DataCharRanks {
  std::vector<uint32_t> order;           // ranked characters, rank 1 first
  std::map<uint32_t, int> rank;          // character -> rank
  std::map<uint32_t, double> score;      // character -> score (per million)
};
// Scores and ranks every character that has a jieba or a counting Pinlu share.
void DataRankCharacters(const JiebaTable &jieba, const UnihanTable &unihan, DataCharRanks *ranks);

// The file images.  `entries` holds the characters that get a zidian entry.
std::string DataZifreqImage(const DataCharRanks &ranks, const std::set<uint32_t> &entries);
// KV_ERROR (reason in *error) when fewer than DATA_MOSTUSED_COUNT are ranked
// and `full` is set; the fixture build passes full = 0 and gets what there is.
KVStatus DataMostUsedText(const DataCharRanks &ranks, int full, std::string *text, std::string *error);

// ---- the model of unknown words -------------------------------------------------------------
// jieba's tables of character positions in words (its finalseg prob_start,
// prob_trans and prob_emit, Python dictionaries of natural logarithms keyed
// by the states B, M, E, S: a word's first, middle and last character, and
// a character standing alone) written as "segmodel.kivaro", which the
// segmenter reads to join runs of characters no word covers:
//   # comment lines
//   start <B> <M> <E> <S>
//   from <X> <to B> <to M> <to E> <to S>     (X = B, M, E, S)
//   <character> <B> <M> <E> <S>              (one line a character)
// A value that is not in the tables is written "-" (never).
struct DataSegmentModel {
  double start[4];
  double trans[4][4];
  std::map<uint32_t, std::array<double, 4>> emit;
};
// KV_ERROR (reason in *error) when a table is malformed or lacks a state.
KVStatus DataSegmentModelRead(const std::string &start, const std::string &trans, const std::string &emit,
                              DataSegmentModel *model, std::string *error);
std::string DataSegmentModelText(const DataSegmentModel &model);

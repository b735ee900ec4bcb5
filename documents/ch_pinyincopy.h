// SPDX-License-Identifier: GPL-3.0-or-later
// The pinyin copy: a text's Chinese written in pinyin, plain (with Western
// punctuation) or as {hanzi|pinyin} stacks.  Words come from the segmented
// text and the cidian, single characters from the zidian.  Where a word has
// several readings they all go into a "Fix:" marker, or, in the
// single-reading mode, context rules and the polyphone model
// (dict/ch_polymodel.h, which reads each sentence) pick one; the normal
// copy writes one alone where the model is sure and the rules agree, or
// the rules settle it and the model does not differ; a character standing alone
// whose commonest reading holds PINYIN_COPY_COMMONEST_SHARE of its uses
// takes that reading without a marker.  The neutral-tone suffixes
// 了 过 着 们 join the word before them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ch_err.h"
#include "dict/ch_pinyin.h"

struct MtcJob;
struct TreeHandle;
struct Wenjian;
struct WorkJob;

// The copy's mode: 0 normally (every reading, doubtful words marked), 1 for
// the quick best-guess stacks, 2 for the add-pinyin editing command (no
// question, no capital at the start).  Callers set it around one run and set
// 0 back.
void PinyinCopySetMode(int mode);
int PinyinCopyGetMode();
// Whether a copy keeps what it reads of the dictionaries for its job and
// the characters it read of its source, reads
// the text for the polyphone model in one piece and asks the rules once
// where their answer cannot change (the default); off, it reads and asks
// every time, as the tests and benches compare.  Set between jobs.
void PinyinCopyKeepReads(bool keep);
// How many stretches a long copy (64 KB or more) is cut into, each copied
// on a thread of its own by a copier that reads some of the text before it
// to come to the state the copy has there (0, the default: one for each
// core, of 16 KB at least; 1: one copier).  A stretch whose copier came to
// another state is copied again by the copier before it: the copy is the
// same byte for byte.
void PinyinCopySetStretches(int count);
// The last copy's stretches, how many of them were copied again, the
// time of the longest (its copier's reading before it included) and of
// all the copiers' reading before their stretches, in seconds; and whether
// a stretch's thread failed (a report held back, no thread to be had), the
// job then copied by one copier.
struct PinyinCopyStretches {
  int stretches = 1, copiedAgain = 0;
  double longestSeconds = 0, warmUpSeconds = 0;
  bool copiedWhole = false;
};
PinyinCopyStretches PinyinCopyLastStretches();
// The thread of stretch k (from 0) reports an error, as one meeting a
// damaged file does (-1: none).
void PinyinCopyFailStretchForTest(int k);

// One copy's state, on the command's stack for the length of the job.
struct PinyinCopyState {
  uint32_t stacks;        // 1: write "{hanzi|pinyin}"
  uint32_t convert;       // 1: Chinese punctuation in its Western form
  int capitalizeNext;     // the next pinyin word starts a sentence
  uint64_t ambiguities;   // words written with more than one reading
};

constexpr int PINYIN_COPY_READINGS_MAX = 20;  // readings written for one word
// A character standing alone as a word is written in its commonest reading,
// without a marker, when that reading holds this share of its uses (the
// dictionary folder's reading frequencies, dict/ch_readfreq.h) and no word
// it forms with a neighbour reads it otherwise.
constexpr double PINYIN_COPY_COMMONEST_SHARE = 0.95;
// In the single-reading mode, a character standing alone takes the reading
// the word counts leave to it alone when that holds this share of its
// estimated uses as a word (dict/ch_readfreq.h), or else the reading it has
// after another character in words when that holds the second share.
constexpr double PINYIN_COPY_ALONE_SHARE = 0.9;
constexpr double PINYIN_COPY_AFTER_SHARE = 0.9;
// A character counted fewer times than this standing alone takes the
// reading its simple form takes alone.
constexpr double PINYIN_COPY_ALONE_USES_MIN = 20;

// Make Transformed Copy's kinds 7 (stacks 0) and 8 (stacks 1).
void MakePinyinCopy(MtcJob *job, int stacks);
// Segments the source first unless it is segmented already (mode 0 asks
// whether to show the segmentation instead), then makes the copy.
void MakePinyinCopyAsk(MtcJob *job, int stacks, int convert);
// The copy of an already segmented source.
void MakePinyinCopyCommand(MtcJob *job, int stacks, int convert);
void PinyinCopyJob(WorkJob *job);

// Which reading of a one-character word goes first: an index into its
// dictionary entries (single 0) or its zidian readings (single 1); 0 for
// longer words and characters without a rule.  prevChar 0 means none.
int PolyphoneContextRule(const uint32_t *word, int length, int prevName, int prevSingle, uint32_t prevChar,
                         int single);

// Writes a word's pinyin, or its stack when n (its characters) is not 0,
// from the first count cidian entries (entries) or zidian reading codes
// (codes).  *name becomes 1 when every reading is capitalised (a proper
// name), which drops the suffix (*suffix 0).  The distinct readings written.
// tonedZi: an entry's reading ending in the unstressed zi ends in zǐ.
// others: further readings of the word, offered after the entries'.
int WritePinyinWithFix(Wenjian *out, const long *entries, const PinyinCode *codes, int count, int capitalize,
                       const uint32_t *chars, int n, int *name, uint32_t *suffix, PinyinCopyState *state,
                       bool tonedZi = false, const std::vector<std::string> *others = nullptr);
// Writes c from its zidian readings; the distinct readings written, 0 when
// nothing was written.  firstTry: the single-reading mode's first attempt,
// which leaves 几 过 過 (and everything when allReadings) to the cidian.
int PinyinCopyOneChar(uint32_t c, int *name, int prevSingle, uint32_t prevChar, int allReadings, Wenjian *out,
                      int capitalize, int stacks, int firstTry, uint32_t *suffix, PinyinCopyState *state);

// Reads one character, skipping a space before it; on "|" also skips one
// space after it and answers KV_OK, else KV_NOT_OK.  What was read is not
// put back.
KVStatus SegmentSkipBar(Wenjian *text);
// 1 when s[0..m-1] is a cidian word for some m from n down to 2.
int CiHasWordPrefix(const uint32_t *s, int n, TreeHandle **tree);
// 1 when the text begins with A-Z or a tone-marked capital.
int PinyinIsCapitalized(const char *text);
// Makes the first letter a capital in place, keeping its tone mark; a text
// that would no longer fit size bytes is left as it is.
void PinyinCapitalize(char *text, size_t size);
// The character at the cursor, the cursor unmoved; -1 at the end.
int WjPeekChar(Wenjian *text);

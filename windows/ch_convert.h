// SPDX-License-Identifier: GPL-3.0-or-later
// Convert of the typed word: the pinyin (or a short code) before the caret
// becomes what it stands for.
//
// In this order, the first step that converts ends the call: a space after
// a converted character is dropped; the conversion table ("convert.kivaro"
// of the text folder, or "convert_custom.kivaro" while OptConvertTableAlt is
// on), or without a table the built-in punctuation; the built-in forms by
// the last character (quotes, "#" after hex digits, "%" dates, ";" the
// special key, "@" circled numbers and letters, "^" superscripts, "fw"
// full-width forms, templates of descriptions); Chinese numerals while
// OptConvertFlagB is on; Braille dots ("124b").  These rewrite the buffer in
// place (result 1).  Then the candidate chooser opens (result 3) on the
// characters with a stroke count ("s5"), the cidian words of a run of
// several syllables, or the characters read with one syllable; the buffer
// holds the first candidate and later results come through the callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "core/ch_err.h"
#include "windows/ch_chooser.h"

struct Wenjian;

// The client's callback: (client, result); answers what the chooser answers.
typedef int (*CvtCallbackProc)(void *client, int result);

constexpr size_t CVT_WINDOW_BUFFER = 512;   // a text window's stretch
constexpr int CVT_WORD_HITS_MAX = 100;      // cidian entries a word look-up takes
constexpr int CVT_PINYIN_MAX = 200;         // bytes of pinyin a look-up takes

// 0 nothing converted, 1 converted in place (*changed = 1), 3 the chooser is
// open.  single = 1 treats a pinyin run as one syllable.
int CvtConvert(char *text, uint64_t *length, uint64_t *caret, uint64_t capacity, int *changed,
               CvtCallbackProc callback, void *client, int single);
// The characters read like the hanzi before the caret (else the one at it):
// 0 or 3.
int CvtChooseHomophone(char *text, uint64_t *length, uint64_t *caret, uint64_t capacity, int *changed,
                       CvtCallbackProc callback, void *client);

// One-shot Convert of a buffer without a client: a chooser that opens is
// committed at once with its first candidate.  KV_OK when the buffer changed.
KVStatus CvtConvertBuffer(char *text, int *caret, size_t capacity);

// Called at each idle tick and between events: while nothing of the cidian
// is being edited or saved and no job runs, makes a step of the index
// Convert reads the cidian through when a Convert found it missing or stale
// (dict/ch_ciread.h), within budgetMs on the slices' clock.
void CvtIdle(double budgetMs);
// Whether CvtIdle has work left (the Convert index being made): the shell
// goes on with it between events.
bool CvtIdleWanted();

// The conversion table is read again on the next Convert when the saved
// path is one of the two table files of the text folder.
void CvtTablesChanged(const char *path);
int CvtTablesDirty(int op);
// Drops the table and the reload flag (tests).
void CvtResetForTest();

// Stores cp at list[index]; 1 only for a code point from U+0080 that the
// Hanzi filter allows and that is not in the list before index.
int CvtAddCandidate(uint32_t *list, size_t index, uint32_t codePoint);
// Candidates from the cidian entry at the position: one per form of its
// headword, each with the entry's pinyin.  Appended to out; the count added.
int CvtWordCandidate(long position, std::vector<WordCandidate> *out);
// Looks up the pinyin respelled (the first `at` bytes, then insert, then the
// rest after skipping `drop` bytes) and appends at most room positions not
// already among positions[0..*count); answers how many were added.
int CvtTryRespelling(const char *pinyin, long *positions, int *count, int room, size_t at, size_t drop,
                     const char *insert);
// Every respelling of the pinyin that applies (the table of likely
// mishearings: n/ng, zh/z, l/n...), each looked up and added.
void CvtRespellings(const char *pinyin, long *positions, int *count);

// The client of the open chooser.
void CvtSetClient(CvtCallbackProc callback, void *client);
int CvtClientCallback(int result);
void CvtClearClient();
// Whether the client record of the open conversion is this one.
int CvtClientIs(const void *client);

// What Convert needs of the dictionary pages and the pinyin transforms,
// installed by the program at start-up.  A NULL member (the default): no
// characters have a stroke count ("s12" converts to nothing), and tone
// marks are not changed to digits before respelling.
struct CvtOps {
  // Appends the characters with that many strokes (as a stroke-count page
  // collects them) to *chars; answers how many.
  int (*charsWithStrokes)(int count, std::vector<uint32_t> *chars);
  // The text with tone marks as digits after their syllables ("hǎo" ->
  // "hao3").
  std::string (*toneMarksToDigits)(const char *text);
};
void CvtSetOps(const CvtOps &ops);

// Tests: the time the date forms show (0: the real clock).
void CvtSetClockForTest(time_t now);

// ---- text windows ----------------------------------------------------------------------------
// single: 0 Convert, 1 one syllable; KV_NOT_OK when nothing converted.
KVStatus EdConvert(Wenjian *doc, int single);
KVStatus EdChooseHomophone(Wenjian *doc);

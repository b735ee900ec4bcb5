// SPDX-License-Identifier: GPL-3.0-or-later
// Generated lists of characters and words: characters by frequency rank
// (kind 11) and by code point (12), characters containing components (4), a
// list of given characters (29), and the words containing, starting with or
// ending with a character, by frequency, or containing a character with a
// given reading (kinds 3, 9, 49, 10, 50).
//
// The two character pagers page through the paged-list machinery
// (windows/ch_uucmd.h); component and word lists grow a batch of 100 at a time
// as the reader passes their end (UUAppend).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"

struct Uses;
struct Wenjian;

constexpr int DICT_MOSTUSED_COUNT = 3000;    // ranks of the frequency list
constexpr int DICT_FREQ_PAGE = 500;
constexpr int DICT_UNICODE_PAGE = 256;
constexpr int DICT_CHAR_BATCH = 100;
constexpr int DICT_COMPONENT_RESULTS_MAX = 2500;
constexpr int DICT_COMPONENTS_MAX = 4;
constexpr int DICT_WORD_BATCH = 100;
constexpr int DICT_LIST_TITLE_MAX = 100;     // bytes of a word list's title

// ---- characters by frequency and by code point ----------------------------------------------
const char *MostUsedFileName();
// The first DICT_MOSTUSED_COUNT characters of the Text folder's frequency
// file (code points from U+3400 that are scalars and not noncharacters).
// A missing file is reported as not found (KV_ERR_FNF); one with fewer
// characters as a data-file error naming it (KV_ERR_READ).
KVStatus DictReadMostUsed(uint32_t *codePoints);
KVStatus DictFillCharsByFrequency(Wenjian *document);
KVStatus DictCharsByFrequencyPage(Wenjian *document, int mode, const char *start, double fraction);
double DictCharsByFrequencyPosition(Wenjian *document);
// Argument 1 (default "4E00") may name a block ("greek", "kana", "hangul", ...).
KVStatus DictFillCharsByUnicode(Wenjian *document);
KVStatus DictCharsByUnicodePage(Wenjian *document, int mode, const char *start, double fraction);
double DictCharsByUnicodePosition(Wenjian *document);
// "5. Characters by Unicode": asks for the start and opens kind 12.
void DictAskUnicodeStart();
// The prompt's answer: a leading "U+" or "0x" dropped; nothing for an empty rest.
void DictUnicodeStartEntered(KVStatus status, const char *text);
// "3. Characters by Frequency": asks for the starting rank and opens kind 11.
void DictAskFrequencyStart();

// ---- characters containing components -------------------------------------------------------
// 1 or 2 when the query begins with that many '!', else 0; *rest gets what follows.
int DictComponentQueryMode(const char *query, const char **rest);
// Characters of the zidian at the record's location whose component keys
// name the component, the Hanzi filter applied.  Without an array: counted.
// With current count 0 they are stored; with n only those among the first n
// stay (moved to the front).  At most capacity.  The count.
int ZiCharsWithComponent(uint32_t component, uint32_t *array, int currentCount, int capacity, Uses *uses);
KVStatus DictFillCharsContaining(Wenjian *document);
// Kinds 4 and 17: the first 100 characters now, the rest kept for the next
// batches (KV_ERR_PARAM for other kinds).
KVStatus DictShowCharList(Wenjian *document, const uint32_t *codePoints, int count);
KVStatus DictAppendCharList(Wenjian *document);
int DictKindHasCharList(uint32_t kind);
// "4. Characters Containing Components": asks and opens kind 4.
void DictAskComponents();
void ListContainingDone(KVStatus status, const char *text);

// ---- a list of given characters ---------------------------------------------------------------
KVStatus DictFillList(Wenjian *document);

// ---- word lists -------------------------------------------------------------------------------
// Modes of DictStartWordList.
enum DictWordListMode { DICT_WORDS_CONTAINING = 2, DICT_WORDS_STARTING = 4, DICT_WORDS_ENDING = 7,
                        DICT_WORDS_READING = 8 };
KVStatus DictStartWordList(Wenjian *document, const char *prefix, int mode);
// The next batch of 100 (kinds 3, 9, 10, 49, 50): the first after the last
// one shown.
KVStatus DictFillWordList(Wenjian *document);
KVStatus DictFillWordsByFrequency(Wenjian *document);
KVStatus DictFillWordsContaining(Wenjian *document);
KVStatus DictFillWordsStartingWith(Wenjian *document);
KVStatus DictFillWordsEndingWith(Wenjian *document);
KVStatus DictFillWordsContainingWithReading(Wenjian *document);

// Sets the fillers, page fillers and continuations of these kinds.
void DictListInstallFillers();

// SPDX-License-Identifier: GPL-3.0-or-later
// Simple and full form conversion: a text copied character by character
// into the other set of forms.  Each character's forms come from its zidian
// entry; where it has several, a cidian word around it decides, else a
// "Fix:" marker lists them for the user (or, in dictionary text, a fixed
// table of preferred forms decides).
//
// Form marks in a zidian entry's top line (it begins with the character):
//   "(SX)"  the simple form is X        "(FX)"  the full form is X
//   "(=X)"  X is an equivalent character
// Readings are bracketed ("[fā]"); the text after a reading's "]" up to the
// next "[" is that reading's group.  A mark right after the character holds
// for every reading; a mark first in a group makes that reading one form
// only; text before a group's first mark means the reading keeps the
// character itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct Band;
struct TreeHandle;
struct MtcJob;
struct WorkJob;
struct Wenjian;

constexpr int CONVERT_FORMS_MAX = 12;        // candidates of one character (+1 for the character)
constexpr int CONVERT_FIX_UTF8_MAX = 200;    // bytes of one marker
constexpr uint32_t CONVERT_CACHE_FIRST = 0x3400;
constexpr uint32_t CONVERT_CACHE_LAST = 0x9FA5;
constexpr uint32_t CONVERT_CACHE_MIN_RANGE = 100;  // bytes: shorter ranges run without the cache
constexpr uint32_t CONVERT_JUMP_RANGE = 50;        // bytes: longer threaded runs show the first change
// Ranges at least this long (bytes) may read the cidian's headwords into
// memory (CiWordSet, about 40 ms for the full cidian) for their divisions
// into words, when their first 16 kB show enough divisions coming to pay
// for it; shorter ones ask the tree, whose look-ups cost less in all.
constexpr uint32_t CONVERT_WORDS_IN_MEMORY_RANGE = 64 * 1024;

// Whether x[0..n) begins a predicate of place: a character whose first
// meaning says where a thing stands (近 'near', 临 'to face') and that
// begins no cidian word there (近路 'shortcut'), then a word of place (墓
// 'grave; tomb'; the longest cidian word there, else the character) that
// closes it: `ends` (the phrase ends after x[n - 1]) where it ends x, else
// a closing particle (也 矣 焉 乎) after it.  The cidian's tree and data
// file are opened into *tree and *cidian on first use.
bool ConvertLocativePredicate(const uint32_t *x, int n, bool ends, TreeHandle **tree, FILE **cidian);

// 1 for the code points the conversion touches (the URO, Extensions A to E
// without the tail of B); every other one is copied.
int ConvertIsConvertible(uint32_t c);

// Converts the job's source range into its output (appended).  toSimple 1:
// simple forms, 0: full forms.  markAmbiguities 1 writes "Fix:" markers;
// with 0 and full form the band rules decide (band may be NULL).  A threaded
// job ends with the counts as a message.
void ConvertSimpleFullJob(MtcJob *job, int toSimple, int markAmbiguities, const Band *band);
// The job body given to MtcRunJob (its MtcJob's state is the conversion's).
void ConvertSimpleFullText(WorkJob *job);

// The character's forms in the wanted direction (at least 1, itself when
// unmarked) into forms (CONVERT_FORMS_MAX + 1); 0 when it has no entry.
int GetJiantiFantiForms(uint32_t c, uint32_t *forms, int toSimple);
// The equivalents the entry names followed by c (c alone without any); 0
// when c has no entry.  forms holds CONVERT_FORMS_MAX + 1.
int GetEquivalentForms(uint32_t c, uint32_t *forms);
// Puts first the candidate to use: the first (but the last) that has no
// further equivalent of its own, else the last.
void ChooseFormCandidate(uint32_t *forms, int count);

// The marker 【◎Fix:◎a;◎b】 of distinct candidates: UTF-8 into buffer (a
// candidate added only while 20 more bytes fit in size), bytes written; or
// code points into out (a candidate added only while 5 more fit in count),
// the code points up to and including the 】, a 0 after it.
size_t ConvertFixMarkerUtf8(char *buffer, size_t size, const uint32_t *forms, int count);
int ConvertFixMarker(uint32_t *out, int count, const uint32_t *forms, int formCount);

// The band's content (with "∼" as the headword when one is given, else
// without brackets) converted to full form at the end of output, the band
// its context; without memory, the content without brackets unconverted.
void AppendHeadwordInForm(Wenjian *output, const Band *band, const char *headword);
// (AppendDroppingBrackets: dict/ch_band.h.)

// What the last conversion did (tests and the data check).
struct ConvertRunReport {
  uint64_t changed;
  uint64_t needingFixes;
  uint64_t settledByWord;  // ambiguous characters a word or phrase decided
  uint64_t settledAlone;   // ambiguous characters standing alone that took their common form
  uint64_t settledByContext;  // ambiguous characters a neighbour forming no word with them decided
  int usedCache;
  int wordsInMemory;  // the division asked the cidian's headwords read into memory
  char message[100];  // the job's progress message
};
const ConvertRunReport *ConvertLastRun();
// 1: the cache cannot be allocated (the "slow" path), for tests.
void ConvertFailCacheForTest(int fail);

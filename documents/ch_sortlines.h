// SPDX-License-Identifier: GPL-3.0-or-later
// Line sorting, shuffling and numbering for Make Transformed Copy.  Sorting
// runs in four steps on the worker runner (count, positions, sort or
// shuffle, write), each with its own progress message; only line offsets
// move, and the quicksort can be stopped in the middle.
#pragma once

#include <cstdint>

#include "core/ch_err.h"

struct MtcJob;
struct WorkJob;

// The bytes the lines are read from; offsets index into them and every line
// ends at a newline or at length.
struct SortText {
  const char *bytes;
  uint32_t length;
};
typedef int (*SortLineComparator)(const SortText *text, uint32_t a, uint32_t b);

// Sorts (kinds 18, 33 to 37; any other sorts as 18) or shuffles (19) the
// lines of the job's range into its output; whole lines are written, each
// ending with a newline.
void SortLinesJob(MtcJob *job);
KVStatus MtcSetSortKind(MtcJob *job);
// Bentley-McIlroy quicksort of n line offsets; KV_NOT_OK when the runner
// (may be NULL) was stopped at a checkpoint.
KVStatus QuicksortLines(uint32_t *offsets, uint32_t n, const SortText *text, SortLineComparator compare,
                        WorkJob *runner);
// The comparator of a kind and shift state.
SortLineComparator SortComparatorFor(uint32_t kind, int shift);

int CompareLinesText(const SortText *text, uint32_t a, uint32_t b);
int CompareLinesFolded(const SortText *text, uint32_t a, uint32_t b);
int CompareLinesTextDesc(const SortText *text, uint32_t a, uint32_t b);
int CompareLinesFoldedDesc(const SortText *text, uint32_t a, uint32_t b);
int CompareLinesNumAsc(const SortText *text, uint32_t a, uint32_t b);
int CompareLinesNumDesc(const SortText *text, uint32_t a, uint32_t b);
int CompareLinesPrefixLen(const SortText *text, uint32_t a, uint32_t b);
int CompareLinesPrefixLenDesc(const SortText *text, uint32_t a, uint32_t b);

// "Number lines" (kind 42): "%d\t" before every line of the range.  Without
// a source the current window's selection (or whole text) is numbered;
// without an output a new Untitled window receives it.
void MtcNumberLines(MtcJob *job);
// The Number Lines tool command.
void NumberLinesCommand();

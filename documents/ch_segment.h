// SPDX-License-Identifier: GPL-3.0-or-later
// Dividing runs of hanzi into words of the cidian: the best division is the
// one whose words' frequencies give the highest score (a rare word does not
// win over a common one beside a common neighbour); runs of characters it
// leaves single are then divided by a model of unknown words, which joins
// names and words the cidian lacks.  Where forward and
// backward maximum matching disagree, the manual mode writes a "Fix:"
// marker for the user: the best division first, then the matchings that
// differ from it.
#pragma once

#include <cstdint>
#include <cstdio>

struct MtcJob;
struct TreeHandle;
struct WorkJob;
struct Wenjian;

constexpr int SEGMENT_RUN_MAX = 300;   // characters segmented as one run
constexpr int SEGMENT_WORD_MAX = 20;   // the longest word looked for
// Ranges at least this long (bytes) are segmented from the cidian's
// headwords read into memory first (CiWordSet): below it, the tree
// look-ups cost less than reading every headword (with the full cidian both
// take about 26 ms for 192 kB of prose; 2 MB take 80 ms against 370 ms).
constexpr uint32_t SEGMENT_IN_MEMORY_BYTES = 192 * 1024;

struct SegmentState {
  int autoMode;   // silent, inside the pinyin copy: the best division alone
  int forPinyin;  // asked for by the pinyin copy (only the message differs)
  uint64_t ambiguities;
};

// What the last segmentation job did: whether it read the headwords into
// memory, how long that took and how many it read; how long the model of
// unknown words took.
struct SegmentRunReport {
  bool inMemory;
  double loadSeconds;
  size_t headwords;
  double modelSeconds;  // finding (and, when it changed, reading) the model of unknown words
};
const SegmentRunReport *SegmentLastRun();
// The length from which the headwords are read into memory (default
// SEGMENT_IN_MEMORY_BYTES; 0 always, UINT32_MAX never).  Answers the old one.
uint32_t SegmentSetInMemoryBytes(uint32_t bytes);

// Whether runs of characters the cidian leaves single are joined by the
// library's model of unknown words ("segmodel.kivaro"; default on, and
// nothing is joined without the file).  Answers the old setting.
bool SegmentSetJoinUnknownWords(bool join);

// Segments the job's source range into its output; the ambiguities.
uint64_t SegmentHanziCommand(MtcJob *job, int autoMode, int forPinyin);
void SegmentHanziJob(WorkJob *job);
// The score of s[first..last]: the word's frequency, 6 for numerals, 65535
// for none.  *star (may be NULL) is 1 for a starred entry.
uint16_t SegmentLookupWord(const uint32_t *s, int first, int last, FILE **file, TreeHandle **tree,
                           int *star);
// Hanzi from the cursor up to end, at most max, in their unified forms; the
// cursor is put back before the first other character.  The count.
int HanziRunCollect(Wenjian *text, uint32_t end, uint32_t *s, int max);
// With the cursor anywhere: a stack "{...|...}" whose "{" ends at afterBrace,
// closed on its line: the byte after its "}", else 0.
uint32_t SegmentStackEnd(Wenjian *source, uint32_t afterBrace, uint32_t end);
// A tag or comment starting at `at` and ending before end: the byte after
// it, else 0.  Both move the cursor.
uint32_t SegmentTagEnd(Wenjian *source, uint32_t at, uint32_t end);
void SegmentWriteForward(Wenjian *out, const uint32_t *s, const uint8_t *flags, int first, int last);
void SegmentWriteBackward(Wenjian *out, const uint32_t *s, const uint8_t *flags, int first, int last);

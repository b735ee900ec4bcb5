// Dividing runs of hanzi into words: forward and backward maximum matching
// over the cidian, with a stretch-by-stretch decision where they disagree.
// The manual mode writes both divisions into a "Fix:" marker for the user.
#pragma once

#include <cstdint>
#include <cstdio>

struct MtcJob;
struct TreeHandle;
struct WorkJob;
struct Wenjian;

constexpr int SEGMENT_RUN_MAX = 300;   // characters segmented as one run
constexpr int SEGMENT_WORD_MAX = 20;   // the longest word looked for

struct SegmentState {
  int autoMode;   // silent, inside the pinyin copy: only the backward division
  int forPinyin;  // asked for by the pinyin copy (only the message differs)
  uint64_t ambiguities;
};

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

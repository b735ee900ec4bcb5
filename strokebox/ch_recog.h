// SPDX-License-Identifier: GPL-3.0-or-later
// Handwriting matching: strokes as comparable point sequences, scoring a
// described character's strokes against written ones (in writing order or
// regardless of it), recognising a writing among the characters of its
// stroke count, and listing the characters closest to a given one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"
#include "windows/ch_walk.h"

struct UUArgs;
struct Wenjian;

constexpr int RECOG_MAX_STROKES = 98;
constexpr int RECOG_USER_POINTS = 181;          // points of a written stroke
constexpr int RECOG_CDL_POINTS = 10;            // points of a described stroke
constexpr int RECOG_POINTS_TOTAL = RECOG_MAX_STROKES * RECOG_USER_POINTS;
constexpr int RECOG_RAW_MAX = 300;              // a raw path is resampled to half when full
constexpr int RECOG_CANDIDATES_MAX = 8000;
constexpr int RECOG_LIST_MAX = 30;              // candidates kept in list mode
constexpr float RECOG_REJECTED = 3.4028235e38f;
constexpr float RECOG_STROKE_LIMIT = 15000;     // best score allowed per written stroke
// The comparison whatever the order (strokes paired by shape and place):
// its score must stay below RECOG_FREE_LIMIT per written stroke (ten
// points, squared units), and its choice replaces the ordered one only when
// it scores below RECOG_FREE_CLEARLY times the ordered choice's own.
constexpr float RECOG_FREE_LIMIT = 4000;
constexpr float RECOG_FREE_CLEARLY = 0.6f;
// Candidates drawn alike (their own strokes, compared as a writing is, at
// most RECOG_SAME_SHAPE apart a stroke) whose scores lie within
// RECOG_ALIKE of the best one's: the writing cannot tell them apart (内 and
// 內, 脱 and 脫, 由 and 甴), and the more common character goes first.  己
// and 已 lie further apart than that and are told apart by the writing.
constexpr float RECOG_ALIKE = 1.3f;
constexpr float RECOG_SAME_SHAPE = 60;
// A rare choice (its value in the frequency file, four times its rank, at
// least RECOG_RARE_RANK, or none) and a common candidate (below
// RECOG_COMMON_RANK) are told alike within RECOG_RARE_BAND times that band
// and RECOG_LOOKALIKE_SHAPE a stroke, where their stroke classes differ in
// one stroke at most: a look-alike drawn with a stroke slanted or placed a
// little otherwise (毋 and 毌) is the common one unless the writing plainly
// says the rare one.
constexpr uint32_t RECOG_RARE_RANK = 4 * 8000;
constexpr uint32_t RECOG_COMMON_RANK = 4 * 4000;
constexpr float RECOG_RARE_BAND = 2.0f;
constexpr float RECOG_LOOKALIKE_SHAPE = 3000;
// Candidates whose ordered scores lie within RECOG_PLACE_ALIKE of the best
// one's are ranked again by where their strokes lie against one another,
// once the writing's own stretch and slant are taken away: a learner's
// 且 drawn with a tall frame reads closer to 目 stroke by stroke, yet its
// long last 横 places it.
constexpr float RECOG_PLACE_ALIKE = 2.0f;
// Where the strokes' ends join other strokes and where they leave a gap
// weighs too: an end within RECOG_JOINED units (of the 128 frame) of
// another stroke joins it, one RECOG_OPEN or more from every other leaves
// a gap, and the candidate's score grows by RECOG_JUNCTION_WEIGHT times
// itself for each end joined in the writing and open in the candidate, or
// the other way (in proportion between the two): 己's last stroke starts
// on its middle 横, 已's above it; 目's last 横 closes the box, 且's runs
// past it.
constexpr float RECOG_JOINED = 12, RECOG_OPEN = 25;
constexpr float RECOG_JUNCTION_WEIGHT = 0.3f;
// More of the strokes' relations count as mismatches beside the joins and
// gaps, each in its own measure, weighed against one end joined otherwise:
// an end joined inside another stroke (a T) where the candidate's joins
// near an end (a corner), or the other way (己's 横 starts where its last
// stroke does, 已's on that stroke's middle); a stroke passing through
// another where the candidate's meets it or stays apart (元's 撇 starts
// on the long 横, 天's and 无's pass through it); a stroke turning
// otherwise than the candidate's, in quarter turns from its first
// direction to its last, past RECOG_TURN_ALLOWED (元's 竖弯钩 and 亓's 竖,
// 于's 竖钩 and 干's 竖).
constexpr float RECOG_TEE_WEIGHT = 0.5f;
constexpr float RECOG_CROSSING_WEIGHT = 0.5f;
constexpr float RECOG_TURN_WEIGHT = 0.5f, RECOG_TURN_ALLOWED = 0.5f;
// How much the ordered comparison still counts once the strokes' places
// rank the leaders again: their ratio to the first's score, to this power.
constexpr float RECOG_ORDER_SHARE = 0.5f;
// A written stroke may run the other way from a described one that is
// nearly straight (its ends at least RECOG_REVERSIBLE_STRAIGHT of its
// length apart): 反's first stroke drawn rightwards as a 横 where it is
// described as a 撇 drawn leftwards.  Compared so, it costs
// RECOG_REVERSED_WEIGHT times its distance, in both comparisons.
constexpr float RECOG_REVERSIBLE_STRAIGHT = 0.9f;
constexpr float RECOG_REVERSED_WEIGHT = 2.0f;

// One sequence of strokes: the user's writing, or a candidate being scored.
// Large: keep it on the heap or zero-fill a static one.
struct RecogStrokes {
  RecogSink sink;              // the stroke walk hands described strokes here
  RecogStrokes *reference;     // a candidate's writing to compare with; null for the writing
  float score;                 // the writing: the best score so far; a candidate: its own
  uint64_t pointCount;
  uint64_t strokeCount;
  float x[RECOG_POINTS_TOTAL];
  float y[RECOG_POINTS_TOTAL];
  int32_t matched[RECOG_MAX_STROKES];
  int32_t ignoreOrder;
  int32_t listMode;
  uint64_t firstPoint[RECOG_MAX_STROKES];
  uint64_t strokePoints[RECOG_MAX_STROKES];
  uint64_t rawCount;
  float rawX[RECOG_RAW_MAX];
  float rawY[RECOG_RAW_MAX];
};

// Zero-fills the record and connects its sink.
void RecogStrokesInit(RecogStrokes *record);

// Resamples a path of at most RECOG_RAW_MAX points to n evenly spaced ones
// (n >= 2) and answers its length; a longer path gives nothing (0).
float ResamplePath(int count, const float *x, const float *y, int n, float *outX, float *outY);
void RecogPathAddPoint(RecogStrokes *record, float x, float y);
// Appends a point to the stroke being built; `last` completes it (and, for
// a candidate, compares it with the writing's stroke of that number).
void MMStrokeAddPoint(RecogStrokes *record, int last, float x, float y);
// The recognition sink: points 0..count of one described stroke, resampled
// to RECOG_CDL_POINTS and appended as a stroke.
KVStatus RecogStrokeFromCdl(RecogStrokes *record, const float *x, const float *y, int count);
// Fills the record with (zi, 0)'s described strokes, scoring them against
// its reference when it has one.
KVStatus ScoreZiPattern(uint32_t zi, RecogStrokes *record);

// The characters to try for a writing of `strokes` strokes: their number,
// at most `room` into `out`.  By default the stroke index's list for the
// count, or, without one, every character of the loaded description store
// with that stroke count in code point order; tests may put their own in.
typedef size_t (*RecogCandidateSource)(int strokes, uint32_t *out, size_t room);
void RecogSetCandidateSource(RecogCandidateSource source);
size_t RecogStoreCandidates(int strokes, uint32_t *out, size_t room);
size_t RecogIndexCandidates(int strokes, uint32_t *out, size_t room);

// The options the brush tool's panel sets: write strokes in any order, and
// offer a list of candidates instead of typing the best.
void RecogSetOptions(int ignoreOrder, int listMode);

// The character the writing is closest to, or -1 (a beep when none is
// close enough).
long RecognizeBrushStrokes(RecogStrokes *writing);
// A new window "Characters similar to <zi>" with the ten closest characters
// and their distances; nothing for a character that is not a hanzi.
void ListSimilarCharacters(Wenjian *window, uint32_t zi);
constexpr uint32_t UU_CMD_SIMILAR = 73;
// The "sim" command: the characters similar to the first character of
// argument 1.  KV_ERR_PARAM when that is not a hanzi.
KVStatus UUActionSimilar(Wenjian *window, UUArgs *request);

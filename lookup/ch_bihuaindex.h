// SPDX-License-Identifier: GPL-3.0-or-later
// The radical within a character description, and the stroke index rebuilt
// from the descriptions.
//
// A description may name its radicals in its radical bytes: 252 and a
// radical number introduce one (at most 25); the bytes after it select its
// strokes (1..151 stroke n; 152..200 the next n - 150 strokes; 201..250 the
// last n - 200 strokes; 251 all strokes); 253 is passed over; 254 or 255
// ends the list.  Without markers the character's own radical is meant.
//
// The rebuild walks every hanzi with a description and writes both kinds of
// keys of "bihua.kivarotree" (dict/ch_bihua.h) into a new tree, which then
// replaces the old index in one rename.  The library's index is made by the
// data builder from a much larger source, so the program offers no menu
// item for the rebuild; tools/kvstrokeindex writes a rebuilt index to a path
// it is given.
#pragma once

#include <cstdint>

#include "core/ch_err.h"

struct Miaomiao;
struct ResultLog;
struct WorkJob;

constexpr int RADICAL_MARKS_MAX = 151;   // strokes of a description that are considered
constexpr int RADICAL_MARKERS_MAX = 25;  // radical markers a description may carry

// One radical marker: its radical number and where its stroke selection
// lies among the description's radical bytes (from == to: no selection).
struct CdlRadicalMarker {
  int radical;
  int from, to;
};
// The markers of a description (at most RADICAL_MARKERS_MAX), in order.
int CdlRadicalMarkers(const Miaomiao *description, CdlRadicalMarker *out);

// Marks (one byte per stroke, RADICAL_MARKS_MAX bytes, 1 = a stroke of the
// radical) the strokes of the radical of marker radicalIndex (0-based), or,
// for a description without markers and index 0, of the character's own
// radical.  KV_OK when the radical's strokes were found; KV_NOT_OK (marks
// cleared) otherwise.  strokeCount (may be null) gets the strokes considered.
KVStatus RadicalStrokeMarks(Miaomiao *description, int radicalIndex, uint8_t *marks,
                            int *strokeCount = nullptr);

// Checks that the description's radicals can be found in it: KV_OK when
// every radical's strokes are found and nothing is logged; otherwise the
// findings go to the log (a radical whose strokes are not found also adds
// "Radical not found.") and KV_ERR_PARAM.
KVStatus BihuaCheckCharRadical(Miaomiao *description, ResultLog *log);

// The rebuild into `target` through the new file `temporary` (created
// exclusively; an existing one is reported and left alone).  Every hanzi
// with a description gets its stroke-count key and one radical key per
// radical; findings go to the log.  On success the temporary file is renamed
// over the target in one step and "Total indexed V=0:%lu)" is logged; when
// that rename fails the old index stays, the new one is kept under the
// temporary name and both are reported.  A stopped or failed job removes the
// temporary file.  `job` (may be null) is checked between characters;
// `progress` (may be null) is kept at the share done, 0..100.
KVStatus BihuaRebuildStrokeIndex(const char *target, const char *temporary, ResultLog *log,
                                 WorkJob *job, uint32_t *progress, unsigned long *indexed);

// The program's rebuild of the dictionary folder's "bihua.kivarotree" through
// "bi.tmp", as a job with the progress box "Indexing strokes...".  The log
// opens in a window "CDL Indexing Results".  KV_OK or KV_NOT_OK.
KVStatus BihuaBuildStrokeIndex();

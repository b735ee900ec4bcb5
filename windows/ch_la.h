// SPDX-License-Identifier: GPL-3.0-or-later
// The display-row table of a Wenjian: where the window's display rows start,
// for at most LA_NLINES rows around the part of the text that is shown.
//
// Rows are laid out on demand by measuring lines in the window's Disco
// (MeasureParsedLine), so nothing lays out the whole text unless a total or
// an unknown top line is asked for.  A row start is trusted once computed,
// except the two rows before the one asked for, which LAGet lays out again
// on every request: an edit in the visible region shows without explicit
// invalidation.
//
// An annotation line (a line holding a group {a|b}) occupies two
// consecutive entries with the same offset: the upper row shows the
// alternatives b, the lower row the line itself.
//
// Rows are counted from the window's top row.  Refusals are reported
// (SorryInvalidStruct "L" 1000..1006, or the error texts named below) and
// answered with -1 or KV_NOT_OK; the table stays as it was at the failing
// step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"

struct Wenjian;
struct Disco;

constexpr int LA_NLINES = 512;                      // entries in the ring (a power of 2)
constexpr uint32_t LA_RING_MASK = LA_NLINES - 1;    // ring index of entry k: (head + k) & mask
constexpr uint64_t LA_TOPLINE_UNKNOWN = 0xFFFFFFFFu;
constexpr int LA_NO_MEMORY_SITE = 1500;             // SorryNoMemory code of LACreate
constexpr uint32_t LA_JUMP_RESTART = 1000;          // bytes: a farther jump restarts the table
constexpr uint32_t LA_EDIT_RESTART = 100000;        // bytes: after an edit, restart at the selection
// Inside long lines the table keeps row starts about every LA_KEEP_SPACING
// bytes, so that a restart there lays out at most that much, not the line
// from its start.  An edit drops the kept starts of its line from
// LA_KEEP_GUARD bytes before it on (a row may look that far ahead).
constexpr uint32_t LA_KEEP_SPACING = 4096;
constexpr uint32_t LA_KEEP_GUARD = 4096;

// Entry k (0 <= k < count) is offsets[(head + k) & LA_RING_MASK]; window row r
// (r = 0 for the first text row) is entry topRow + r.
struct LineArray {
  uint32_t offsets[LA_NLINES];  // text offsets (bytes) of display-row starts
  uint64_t topLine;             // display-line number of the top row; LA_TOPLINE_UNKNOWN
  uint16_t head;                // ring index of entry 0
  uint16_t count;               // valid entries, 1..LA_NLINES
  uint16_t topRow;              // the entry shown in the window's first text row
  int64_t lastBreak;            // display line at which the last printed page found began
  uint32_t magic;               // KV_MAGIC
  struct LAKept *kept;          // row starts kept inside long lines (ch_la.cpp); NULL until wanted
  uint64_t layoutKey;           // LALayoutKey of the last LARelayout (0: none yet)
};

// ---- life and resets -------------------------------------------------------------------
// A fresh table: one entry at offset 0, topLine 0, lastBreak 0.  NULL when
// memory is exhausted (reported, code 1500).
LineArray *LACreate();
// NULL is ignored.
void LAFree(LineArray *table);
// One entry at offset 0; head, topRow and topLine 0.
void LAReset(LineArray *table);
// LAReset of the Wenjian's table (nothing when it has none).
void LAResetOf(Wenjian *document);
// One entry at `offset`; head and topRow 0 (topLine is the caller's to set).
void LAInitAt(LineArray *table, uint32_t offset);
// The entry k (0 <= k < count) of the ring.
uint32_t LAEntry(const LineArray *table, int k);

// ---- row starts ------------------------------------------------------------------------
// The start offset of window row `row`, laid out as needed; -1 past the end
// of the text (a start exactly at the end counts only after a final
// newline), for row < 0 ("LAGet row<topRow") and row >= 512 ("LA_NLINES"),
// and without a Disco to measure in ("D NULL in LineArrayGetWithExS");
// 0 when the Wenjian has no table.
int64_t LAGet(Wenjian *document, int row);
// Records the start of an existing row (the rows after it are dropped) or of
// the next row.  A zero offset for a row other than the first is refused
// ("L" 1001), so is a row past the next (1002) and a full ring whose top row
// is its first entry (1003).
KVStatus LASetRow(Wenjian *document, int row, uint32_t offset);

// ---- scrolling -------------------------------------------------------------------------
// One display row up or down; KV_NOT_OK at the start or end of the text.
KVStatus LAScrollUp(Wenjian *document);
KVStatus LAScrollDown(Wenjian *document);
// Brings the row holding offset to window row `row` (offset 0 resets).
void LAScrollTo(Wenjian *document, uint32_t offset, int row);
// A new table beginning at the start of the line before the cursor once it
// is put at offset (topLine 0 at the text start, else unknown).
void LARestartAt(Wenjian *document, uint32_t offset);
// Scrolls until offset lies in window row `row`.
void LAScrollToRow(Wenjian *document, uint32_t offset, int row);
// Scrolls so that offset lies in the first `rows` rows (1..512; others are
// refused, "L" 1006): centred when it must move.
void LAMakeVisible(Wenjian *document, uint32_t offset, int rows);
// The window row holding offset among the first `rows` rows, or -2.  For
// an annotation line, the lower row; the end of an unterminated last line
// belongs to that line's row.
int LARowOf(Wenjian *document, uint32_t offset, int rows);
// Lays the table out again after the layout changed (a width, a face, a
// display option): the top row is the row that now holds the old top
// offset; far into a long line the old top is taken as a row start.
void LARelayout(Wenjian *document);
// What the widths of a text's rows hang on, as one number: the Disco's
// measures, whether the text reveals its codes, and every setting that
// changes how wide a row comes out (tab width, annotation rows, the hanzi
// and pinyin settings and faces, the system face, smoothing).  Kept row
// starts laid out under another key are forgotten.
uint64_t LALayoutKey(Wenjian *document, const Disco *disco);
// Whether the table was last laid out (LARelayout) under the key the text
// and its Disco have now: when not, an option has changed the widths since,
// and the text is laid out again (ShowRedrawAll does it).
bool LALayoutIsCurrent(Wenjian *document);
// Lays out again after an edit, keeping the selection in `rows` rows.
void LARecalculate(Wenjian *document, int rows);

// ---- row starts kept inside long lines ---------------------------------------------------
// Restarts (LARestartAt, LAScrollUp past the table's first row) begin at the
// nearest kept row start of the offset's line when there is one after the
// line's start.  The kept starts follow the text's edits and are forgotten
// when the layout key (LALayoutKey) changes.
// How many are kept, and the nearest at or before offset (-1: none).
int LAKeptCount(Wenjian *document);
int64_t LAKeptAtOrBefore(Wenjian *document, uint32_t offset);
// Forgets them (a font or a display option changed).
void LAForgetKept(Wenjian *document);
// A row start before offset (0 at 0) in the line of the byte before it,
// from which a layout gives the rows a layout from the line's start gives:
// that start, or a kept row start after it.
uint32_t LARowStartBefore(Wenjian *document, uint32_t offset);

// ---- laying out ahead ---------------------------------------------------------------------
// Idle work: the long lines of a text are laid out ahead of need, a slice at
// a time, keeping the row starts a layout on demand keeps, so that a first
// jump into an unseen part of a long line lays out at most about
// LA_KEEP_SPACING bytes.  Changes of the text send the work back to them.
// Each call takes at least one step, stops taking steps once
// TIME_SLICE_WORK_SHARE of budgetMs has passed on the slices' clock
// (TimeSliceNow), and answers whether work is left.  For every text a window shows, or for one text.
bool LALayOutAhead(double budgetMs);
bool LALayOutAheadOf(Wenjian *document, double budgetMs);

// ---- lines and totals ------------------------------------------------------------------
uint64_t LATopLine(Wenjian *document);
// The top line, counted from the start of the text when unknown.
uint64_t LATopLineCompute(Wenjian *document);
// Display rows of the whole text (an annotation line counts twice).
uint64_t LATotalLines(Wenjian *document);
// Scrolls until the top line is n (or the text ends).
void LAScrollToLine(Wenjian *document, uint64_t line);

// ---- printed pages (p display rows a page) -------------------------------------------------
// 1 when display line `line` ends a page: a page normally holds p rows, one
// fewer when the rows after it would split an annotation line.  The rows
// are walked from the first row of the page found last, or of the text,
// without the table: it stays where it is, and *delta (may be NULL), the
// rows it was scrolled, is left alone.
int LAPageBreakAt(Wenjian *document, int64_t line, int rowsPerPage, int64_t *delta);
// The last display line of the page that holds `line` (-1 without a
// table), found as LAPageBreakAt finds it: a drawing asks once a page,
// not once a row.
int64_t LAPageEnd(Wenjian *document, int64_t line, int rowsPerPage);
// Scrolls to the top line of the page that holds `line`; answers that line.
int64_t LAPageStart(Wenjian *document, int64_t line, int rowsPerPage);
// The pages that `lines` display rows fill.
int64_t LACountPages(Wenjian *document, int64_t lines, int rowsPerPage);
// The start offset of the top row of each of the first `pages` pages; the
// table's position is kept.  Answers the pages filled (fewer at the end).
int64_t LAPageOffsets(Wenjian *document, uint32_t *offsets, int64_t pages, int rowsPerPage);

// ---- the Disco rows are measured in --------------------------------------------------------
// The window's Disco of the Wenjian; for a text no window shows, the Disco
// set here (tests and benchmarks lay out without windows), else NULL.
Disco *LADisco(Wenjian *document);
void LASetDiscoForTest(Disco *disco);
// Off: rows of plain characters are laid out by the full display routine
// too, not from their remembered advances (on by default).
void LASetPlainRowsForTest(bool on);
// Display rows laid out so far (by any caller).
uint64_t LARowsLaidOutForTest();
// Rows measured (many at a time where they are plain) or laid out by the
// full display routine since the program started: the work done, for tests.
uint64_t LARowsMeasuredForTest();
// The kept row starts the table has room for without growing.
size_t LAKeptRoomForTest(Wenjian *document);

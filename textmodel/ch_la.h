// The display-row table of a Wenjian: where the window's display rows start,
// for at most LA_NLINES rows around the part of the text that is shown.
//
// Here: the record, its life and its resets.  The layout operations (row
// starts laid out on demand, scrolling, page breaks) build on this record.
#pragma once

#include <cstdint>

struct Wenjian;

constexpr int LA_NLINES = 512;                      // entries in the ring (a power of 2)
constexpr uint32_t LA_RING_MASK = LA_NLINES - 1;    // ring index of entry k: (head + k) & mask
constexpr uint64_t LA_TOPLINE_UNKNOWN = 0xFFFFFFFFu;
constexpr int LA_NO_MEMORY_SITE = 1500;             // SorryNoMemory code of LACreate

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
};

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

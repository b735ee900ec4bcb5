// SPDX-License-Identifier: GPL-3.0-or-later
// Headword forms: the notation by which one cidian headword stands for
// several written forms, and its expansion into those forms.
//
// Notation (on code points, at most HW_MAX_CODEPOINTS):
//   A/B       position with alternatives A and B (at most 20 alternatives)
//   XA//B//CY runs of characters as alternatives: common beginning X,
//             runs A, B, C of equal length, common end Y (the first
//             segment may be longer: its head is the beginning; the last
//             may be longer: its tail is the end)
//   S[F]      simple form S, full form F; in F '-' stands for the
//             character of S at the same position; ']' ends the headword
// Single and double slashes never mix in one headword.  '(', ')' and ','
// are positions like any other but are never written as '-'.
//
// Forms are written into one flat array the caller gives: form i occupies
// (maxPositions + 1) code points from i * (maxPositions + 1), 0-terminated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"

constexpr int HW_MAX_CODEPOINTS = 80;
constexpr int HW_MAX_ALTERNATIVES = 20;  // per position, besides the first

// Headword status values.  G, J, K, L and M belong to the entry checks, H
// to the word-list filter; this module makes the others.
enum HeadwordStatus : int32_t {
  HW_OK = 0,
  HW_A,  // invalid bracket notation
  HW_B,  // invalid slash notation
  HW_C,  // too long
  HW_D,  // too short
  HW_E,  // too many variants
  HW_F,  // memory allocation error
  HW_G,
  HW_H,
  HW_I,  // simple and full forms do not match
  HW_J,
  HW_K,
  HW_L,
  HW_M,
  HW_N,  // changes were made
};
// "OK", "{A} Invalid bracket notation", ...; "?" outside the table.
const char *HeadwordStatusMessage(int status);

enum HeadwordSlashKind : int32_t { HW_SLASH_NONE = 0, HW_SLASH_SINGLE = 1, HW_SLASH_DOUBLE = 2 };

// A run description for double slashes.
struct HeadwordRun {
  int32_t start;         // code point index of the first run in its part
  int32_t length;        // code points of each run
  int32_t alternatives;  // number of runs (segments)
  int32_t beginLength;   // common beginning
  int32_t endLength;     // common end
};

// One expansion.  Filled by the expanding calls; the headword is changed in
// place by HeadwordMarkSameForms and HeadwordAddFullForm.
struct HeadwordForms {
  uint32_t *headword;                      // 0-terminated code points
  uint32_t *forms;                         // the caller's form array, or NULL: counts only
  int32_t maxPositions;
  int32_t formCount;                       // forms made
  int32_t maxForms;
  int32_t simpleCombos;                    // single-slash combinations of S
  int32_t fullCombos;                      // and of F
  int32_t slashKind;                       // HeadwordSlashKind
  int32_t positions;                       // positions of one form
  int32_t openBracket;                     // index of '[', 0 when absent
  int32_t closeBracket;                    // index of ']', 0 when absent
  int32_t written;                         // forms written so far
  uint8_t altCount[HW_MAX_CODEPOINTS];     // alternatives per position of S (single slashes)
  uint8_t choice[HW_MAX_CODEPOINTS];       // current alternative per position while writing
  HeadwordRun runs[2];                     // of S and of F (double slashes)
  int32_t headwordCapacity;                // code points the headword array holds, with its 0
  int32_t owned;                           // headword and forms belong to the record
  uint32_t magic;                          // KV_MAGIC
};

// Expands a 0-terminated headword into its forms (see the top).  forms may
// be NULL to count only.  *positionsOut: positions of a form; *formsOut:
// forms written (repeats dropped).  Both 0 unless HW_OK.
int HeadwordExpandForms(const uint32_t *headword, uint32_t *forms, int maxPositions, int maxForms,
                        int *positionsOut, int *formsOut);
// The same into a new record that owns a copy of the headword (room for
// HeadwordAddFullForm) and a form array.  *out is NULL unless HW_OK; HW_F
// when memory is exhausted.
int HeadwordExpandFormsNew(const uint32_t *headword, HeadwordForms **out, int maxPositions, int maxForms);
void HeadwordFormsFree(HeadwordForms *record);
// Expands the record's headword again into the record's form array.
int HeadwordFormsExpand(HeadwordForms *record);

// The first alternative of each of the first `count` positions into out
// (count + 1 code points, 0-terminated): of S when simple is 1 or there are
// no brackets, else of F with '-' filled from S; with double slashes, the
// first run with the common beginning and end.  Answers the positions written.
int HeadwordFirstForm(uint32_t *out, int count, const uint32_t *headword, int simple);
// The form shown for a headword of `count` code points (0-terminated or
// not): as HeadwordFirstForm over all positions, stopping at '[' or ']'.
// out holds `size` code points with the 0; answers the code points written.
int HeadwordDisplayForm(uint32_t *out, int size, const uint32_t *headword, int count, int simple);
// For a headword of at least 2 code points with brackets: '-' of F takes the
// character of S at that position, which becomes '-' in S; then F leads:
// "F[S]", or F alone when S is left all '-' and '/'.  In place; answers the
// new length (count unchanged without brackets).
int HeadwordRewriteForms(uint32_t *headword, int count);
// Every alternative of F equal to the character of S at its position
// (other than '(', ')' and ',') becomes '-'.  HW_N when something changed,
// else HW_OK.
int HeadwordMarkSameForms(HeadwordForms *record);
// Appends "[", the headword with every code point other than ',' and '/'
// made '-', and "]", then expands.  HW_C when it does not fit `size` code
// points (with the 0); the headword is then unchanged.
int HeadwordAddFullForm(HeadwordForms *record, int size);

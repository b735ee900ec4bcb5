// SPDX-License-Identifier: GPL-3.0-or-later
// The stroke-type table: the one place that says, for each of the 46 stroke
// types, its CDL name, its class in the five-class scheme, its spine
// segments, its outline generator and its CJK stroke character.  Plus the
// small walks that turn a description into its sequence of stroke types,
// classes or names.
//
// Stroke types are unsigned 16-bit numbers 1..46; row n describes type n and
// there is no row 0.  An accessor given a type outside 1..46 reports "MMST"
// through SorryDatabaseFileError (once per call) and answers for type 1, so a
// damaged description draws as horizontals instead of reading past the table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"

struct Miaomiao;
struct StrokeOutline;
struct Wenjian;

constexpr int STROKE_TYPE_COUNT = 46;

// Type numbers, named after the CDL names.
enum : uint16_t {
  STYPE_H = 1, STYPE_T, STYPE_S, STYPE_SG, STYPE_P, STYPE_WP, STYPE_SP, STYPE_D, STYPE_N,
  STYPE_DN, STYPE_PN, STYPE_TN, STYPE_TPN, STYPE_HZ, STYPE_HP, STYPE_HG, STYPE_SZ, STYPE_SW,
  STYPE_ST, STYPE_PZ, STYPE_PD, STYPE_PG, STYPE_WG, STYPE_XG, STYPE_HZZ, STYPE_HZW, STYPE_HZT,
  STYPE_HZG, STYPE_HXG, STYPE_SZZ, STYPE_SZP, STYPE_SWG, STYPE_HZZZ, STYPE_HZZP, STYPE_HZWG,
  STYPE_HPWG, STYPE_SZZG, STYPE_HZZZG,
  STYPE_O = 39,     // circle given by the two corners of its bounding box
  STYPE_B = 40,     // free cubic Bezier: start, two controls, end (4 points, 1 segment)
  STYPE_C = 41,     // quarter-ellipse arc between two points
  STYPE_BD = 42,    // one curved "B" segment; no outline
  STYPE_SWZ = 43,
  STYPE_PATH = 44,  // outline given as SVG path data; its two points are unused
  STYPE_BXG = 45,
  STYPE_HXWG = 46,
};

// Stroke classes of the five-class scheme.
enum : uint8_t {
  STROKE_CLASS_HORIZONTAL = 0,  // U+4E00
  STROKE_CLASS_VERTICAL = 1,    // U+4E28
  STROKE_CLASS_FALLING_LEFT = 2,  // U+4E3F
  STROKE_CLASS_DOT = 3,         // U+4E36, dot and falling to the right
  STROKE_CLASS_TURNING = 4,     // U+4E59
};
constexpr int STROKE_CLASS_COUNT = 5;
// The class characters, indexed by class.
extern const uint32_t kStrokeClassChars[STROKE_CLASS_COUNT];

// An outline generator: appends the closed outline of one stroke to
// `outline` (H, S, type, head and tail already set) from the stroke's points
// P0, P1, ... in outline space (x, y signed 64-bit, y up); as many points as
// the type's point count.
typedef void (*StrokeShapeFn)(StrokeOutline *outline, const int64_t (*points)[2]);

// Code point of a type without a CJK stroke character.
constexpr uint32_t STROKE_NO_CJK_CHAR = 0xFFFD;

struct StrokeTypeInfo {
  const char *name;           // CDL name, lower-case letters
  uint32_t classAndSegments;  // segment count * 256 + class
  const char *segments;       // one letter per spine segment (see below)
  StrokeShapeFn shape;        // outline generator, or null (types 39, 42, 44)
  uint32_t cjkStroke;         // U+31C0..U+31E3, or STROKE_NO_CJK_CHAR
  uint32_t example;           // a character made of this stroke (ASCII letter for 40, 41, 42, 44)
  const char *upperName;      // the CJK stroke character's name after "CJK STROKE ", or null
};
// Segment letters: 'h', 's', 'L' straight; 'z' one cubic over four
// consecutive points; 'c', 'B', 'N', 'P', 'd', 'n', 'p' curved between two
// consecutive points with controls chosen by the letter.

// ---- the table ----------------------------------------------------------------
// The row of `type`; out of range reports "MMST" and gives row 1.
const StrokeTypeInfo *StrokeTypeRow(unsigned type);
// True for 1..46, without a report.
inline bool StrokeTypeValid(unsigned type) { return type >= 1 && type <= STROKE_TYPE_COUNT; }

const char *StrokeTypeName(unsigned type);
const char *StrokeTypeSegments(unsigned type);
int StrokeTypeClass(unsigned type);
int StrokeTypeSegmentCount(unsigned type);
// 4 for type 40, else segment count + 1.  Out of range: "MMST" and 2.
int StrokeTypePointCount(unsigned type);
StrokeShapeFn StrokeTypeShape(unsigned type);
// The type whose name stands at the start of `text`, followed there by NUL
// or a space; rows tried from 1 so "hz" is 14, not 1.  0 when none (and for
// "h,", or upper case).
int StrokeTypeFromName(const char *text);
int StrokeTypeIsPath(unsigned type);

// ---- sequences through a description -----------------------------------------
// Appends the type (low byte) of every stroke from `position`, in node
// order, loading components from the binary store while `depth` is at most
// 99; deeper components are skipped.  Returns the new position, or 0 (an
// empty sequence) when any component cannot be loaded.
size_t GetStrokeTypeSequence(Miaomiao *description, uint8_t *buffer, size_t capacity,
                             size_t position, int depth);
// The type sequence turned into classes; their number.
size_t GetStrokeClassesFromMiaomiao(Miaomiao *description, uint8_t *buffer, size_t capacity);
// The same for a stored character; 0 when it has no description.
size_t GetStrokeClassesOfZi(uint32_t zi, uint32_t variant, uint8_t *buffer, size_t capacity);
// Appends "h,s,h" (names joined by ",", at most 256) to the text; nothing
// for a null text or a character without description.
void AppendStrokeTypeNames(Wenjian *text, uint32_t zi, uint32_t variant);
// "(<class char>)" or, with `withName`, "(<class char> <name>)" for the
// stroke at 0-based `row` of the type sequence, bounded by `size`.  An empty
// text when the row lies outside the sequence.
void StrokeTypeNameAtRow(char *buffer, size_t size, Miaomiao *description, size_t row,
                         int withName);

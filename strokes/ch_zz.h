// SPDX-License-Identifier: GPL-3.0-or-later
// Character descriptions: one description (Miaomiao) is a chain of typed
// strokes and placed components (Noodle) in a 128 x 128 box, x to the right
// and y downward.  This module owns their life cycle, stroke counts through
// nested components, the box arithmetic that places a component inside its
// parent, sole-component resolution, flattening, and the brush style record
// that the drawing consults.
//
// Descriptions come from the binary store (strokes/ch_bincdl.h).  Every use
// is short-lived: load, count or draw, free.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_bitmap.h"
#include "core/ch_color.h"
#include "core/ch_err.h"

// ---- ZinVar: a character and its variant ----------------------------------------
// Variant 0 is the ordinary form.  In running text a variant v > 0 follows
// the character as the code point ZINVAR_VARIANT_BASE + v; only 1..0xFFFD
// can be written that way.
struct ZinVar {
  uint32_t zi;
  uint32_t variant;
};
constexpr uint32_t ZINVAR_VARIANT_BASE = 0xF0000;
constexpr uint32_t ZINVAR_VARIANT_LIMIT = 0xFFFE;  // variants in text stay below this

// The variant that the code point following a character stands for, or 0
// when it is no variant mark.
inline uint32_t ZinVarVariantOfMark(uint32_t codePoint) {
  uint32_t v = codePoint - ZINVAR_VARIANT_BASE;  // wraps for code points below the base
  return v < ZINVAR_VARIANT_LIMIT ? v : 0;
}

// ---- the description -----------------------------------------------------------------
constexpr int CDL_BOX = 128;            // coordinates run 0..128 on each axis
constexpr int NOODLE_MAX_POINTS = 20;

enum : int32_t {
  NOODLE_COMPONENT = 0,
  NOODLE_STROKE = 1,
};
// Head styles (Noodle::head) and tail styles (Noodle::tail).
enum : uint16_t { STROKE_HEAD_NONE = 0, STROKE_HEAD_CUT = 1, STROKE_HEAD_CORNER = 2,
                  STROKE_HEAD_VERTICAL = 3 };
enum : uint16_t { STROKE_TAIL_NONE = 0, STROKE_TAIL_CUT = 1, STROKE_TAIL_LONG = 2 };

// One stroke or one component, singly linked in writing order.
struct Noodle {
  int32_t kind;                              // NOODLE_STROKE or NOODLE_COMPONENT
  uint64_t pointCount;                       // the stroke type's count; 2 for a component
  uint8_t points[NOODLE_MAX_POINTS][2];      // (x, y), 0..128; a component's box is points 0, 1
  uint32_t compZi;                           // components only
  uint32_t compVariant;                      // components only
  uint16_t strokeType;                       // strokes only, 1..46
  uint16_t head;                             // STROKE_HEAD_...
  uint16_t tail;                             // STROKE_TAIL_...
  char *pathData;                            // SVG path data of a type-44 stroke, owned, or null
  float hweight;                             // 0 unset; 0 and 1 both mean the default width
  float sweight;
  Noodle *next;
};

// One description.  Owns every node after the inline first one, each node's
// path data and the radical bytes.  nodeCount equals the chain's length,
// except that a fresh record has count 0 while its inline node is unused.
struct Miaomiao {
  uint32_t zi;
  uint32_t variant;
  uint64_t nodeCount;
  Noodle first;
  uint8_t box[4];         // x1, y1, x2, y2 of the part of the 128 box in use; see hasBox
  uint32_t hasBox;        // 1 when the description carries its own box
  uint8_t *radical;       // the encoded radical bytes, owned, or null
  uint8_t radicalCount;   // 1..254 when present
  uint32_t magic;
};

// A zero-filled description with its magic set; null when memory is short.
Miaomiao *NewMiaomiao();
// Decodes a stored description of (zi, variant); null when it does not
// decode or memory is short.
Miaomiao *NewMiaomiaoFromBytes(const uint8_t *bytes, size_t length, uint32_t zi,
                               uint32_t variant);
// From the loaded store; null when no store is loaded or it has no
// non-empty description of exactly (zi, variant) (no fallback to variant 0).
Miaomiao *NewMiaomiaoFromBinCdl(uint32_t zi, uint32_t variant);
// Refills `description` from the store: KV_ERR_PARAM (record untouched)
// when the store lacks it, else the decoder's status.
KVStatus MiaomiaoLoad(Miaomiao *description, uint32_t zi, uint32_t variant);
// Frees everything the record owns and zero-fills it (magic kept).  A null or
// invalid record is reported as an invalid structure and left alone.
void MiaomiaoClear(Miaomiao *description);
void FreeMiaomiao(Miaomiao *description);
// The next node to fill: the inline one first, then new zero-filled nodes
// appended at the end.  Null when memory is short (count unchanged).
Noodle *MiaomiaoAddNoodle(Miaomiao *description);

// 1 for a nonzero Unicode scalar value that is not a noncharacter.
int IsCdlZi(uint32_t codePoint);
// 1 when the loaded store holds a non-empty description of (zi, variant).
int BinCdlHasZi(uint32_t zi, uint32_t variant);

// ---- drawing ----------------------------------------------------------------------------
// (DrawMiaomiao and DrawZiFromCdl, drawing a description in a box:
// windows/ch_drawzi.h.)

// ---- stroke counts ------------------------------------------------------------------------
// Components deeper than this are taken for a loop in the data.
constexpr int CDL_MAX_DEPTH = 100;
// No real character has more than a few dozen strokes: a description whose
// components expand past this many (each component drawn once per use) is
// damaged, and is neither counted nor flattened.
constexpr uint64_t CDL_MAX_STROKES = 2048;
// Component expansions one flattening may make (a component without strokes
// adds none to the stroke limit).
constexpr int CDL_MAX_EXPANSIONS = 8192;

// Strokes of the description, components included; 0 means unknown: a
// missing component (remembered for GetMissingComponent), nesting deeper
// than CDL_MAX_DEPTH ("Recursion too deep in GetStrokeCountFromMiaomiao")
// or more than CDL_MAX_STROKES strokes ("Too many strokes in
// GetStrokeCountFromMiaomiao").  Each component is counted once per call.
uint64_t GetStrokeCountFromMiaomiao(Miaomiao *description, int depth);
uint64_t MiaomiaoStrokeCount(Miaomiao *description);
// Of a stored character; 0 when absent or any component is missing.
uint64_t GetStrokeCountOfZi(uint32_t zi, uint32_t variant);
// The component last found missing by a count; (0, 0) until one was.
void GetMissingComponent(uint32_t *zi, uint32_t *variant);

// ---- boxes ----------------------------------------------------------------------------------
// A box is a KVRect (origin x, origin y, width, height) in 0..128 units, or
// in the parent's units once composed.
void CdlBoxFromBytes(KVRect *box, const uint8_t bytes[4]);
// The child box (four bytes inside 0..128) mapped into `parent`; reversed
// corners are ordered first.
void CdlBoxCompose(KVRect *box, const KVRect *parent, const uint8_t bytes[4]);
// Orders the corners so that x1 <= x2 and y1 <= y2.
void CdlBoxNormalize(uint8_t bytes[4]);
uint8_t ClampCdlCoord(long value);

// ---- components -----------------------------------------------------------------------------
// When (zi, variant) is described as exactly one component, replaces them by
// that component and answers 1, else 0 (untouched).  With a depth of 1..20
// the chain is followed further (at most 21 steps from depth 1), `steps`
// (when given) holding depth - 1 of the last level that went on.  Depth 0
// makes one step.  Private-use variant marks U+F0000..U+FFFFD give 0.
int ResolveSoleComponent(uint32_t *zi, uint32_t *variant, int depth, int *steps);
// 1 when (zi, variant)'s description has a component (compZi, and unless
// `anyVariant` also compVariant); with `nested`, components' descriptions
// are searched too, depth first, down to CDL_MAX_DEPTH levels, each
// component's description once per question.
int UsesComponent(uint32_t zi, uint32_t variant, uint32_t compZi, uint32_t compVariant,
                  int anyVariant, int nested);
// A copy with every component replaced by its strokes mapped into the
// component's box; path data, weights and radical bytes are not copied.
// Null when a component is missing, nesting exceeds CDL_MAX_DEPTH, the copy
// would pass CDL_MAX_STROKES strokes ("Too many strokes in FlattenMiaomiao")
// or CDL_MAX_EXPANSIONS component expansions ("Recursion too deep in
// FlattenMiaomiao"), or memory runs short.
Miaomiao *FlattenMiaomiao(Miaomiao *description);

// ---- brush style ----------------------------------------------------------------------------
constexpr int16_t STROKE_THICK_H_DEFAULT = 13;
constexpr int16_t STROKE_THICK_S_DEFAULT = 37;
constexpr int16_t STROKE_THICK_H_MAX = 50;
constexpr int16_t STROKE_THICK_S_MAX = 82;
constexpr int16_t STROKE_THICK_MIN = 1;

struct StrokeStyle {
  uint64_t strokeCount;   // strokes of the character drawn; thinner brushes for more
  int32_t startX;         // pixel where the stroke last drawn into a bitmap begins; 0 unknown
  int32_t startY;
  int64_t width[2];       // [0] horizontal (H), [1] vertical (S) half widths, 1/64 pixel
  int16_t thickness[2];   // Song-style brush: [0] 1..50 (13), [1] 1..82 (37)
  int32_t styleFlag;      // the drawing's anti-alias flag
  uint32_t magic;
};

// The two brush widths in 1/64 pixel for a drawing `size` pixels tall, a
// character of `strokeCount` strokes (more strokes, thinner brush, levelling
// off at 50) and the thickness pair.  Without anti-aliasing (styleFlag 0)
// the horizontal width is whole pixels plus 1/64, with it whole pixels.
// Neither is below 32 (half a pixel).
void StrokeWidthForSize(int64_t widths[2], long size, uint64_t strokeCount, int thickH,
                        int thickS, int styleFlag);
// Zero-fills the style and keeps the count and flag; with songFlag 1 also
// sets the default thickness and computes the widths for `size`.
void InitStrokeDrawStyle(StrokeStyle *style, uint64_t strokeCount, int songFlag, int styleFlag,
                         long size);
// Recomputes the widths from the style's own count, thickness and flag.
void StrokeStyleUpdateWidths(StrokeStyle *style, long size);
void StrokeStyleResetThickness(StrokeStyle *style);
int StrokeStyleThicknessChanged(const StrokeStyle *style);
// Adds `step` (taken as signed 16-bit) to thickness[which]; results at or
// below 0 become 1, others are capped at 50 (which 0) or 82 (which 1).
void StrokeStyleAdjustThickness(StrokeStyle *style, int which, int step);

// SPDX-License-Identifier: GPL-3.0-or-later
#include "strokes/ch_zz.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "strokes/ch_bincdl.h"

// ---- life cycle ------------------------------------------------------------------------

Miaomiao *NewMiaomiao() { return MemNewRecord<Miaomiao>(); }

// The caller supplies the pair because the stored bytes describe only the strokes and components.
// If decoding fails, the record may already hold nodes, so it goes through FreeMiaomiao, which
// also frees the chain, before null is returned.
Miaomiao *NewMiaomiaoFromBytes(const uint8_t *bytes, size_t length, uint32_t zi,
                               uint32_t variant) {
  Miaomiao *m = NewMiaomiao();
  if (!m) return nullptr;
  m->zi = zi;
  m->variant = variant;
  if (UnpackBinCdlDescription(bytes, length, m) != KV_OK) {
    FreeMiaomiao(m);
    return nullptr;
  }
  return m;
}

// An absent record and an empty one both give null, so a caller cannot tell them apart. A non-null
// result belongs to the caller, who must pass it to FreeMiaomiao.
Miaomiao *NewMiaomiaoFromBinCdl(uint32_t zi, uint32_t variant) {
  size_t length = 0;
  const uint8_t *bytes = BinCdlLookup(BinCdlStore(), zi, variant, &length);
  if (!bytes || length == 0) return nullptr;
  return NewMiaomiaoFromBytes(bytes, length, zi, variant);
}

KVStatus MiaomiaoLoad(Miaomiao *description, uint32_t zi, uint32_t variant) {
  KV_CHECK_OR_RETURN(description, KV_ERR_BOGUS_STRUCT);
  size_t length = 0;
  // The lookup comes before the clear so that a missing character leaves the old contents in
  // place. Past that point they are gone, even when the decoder then fails.
  const uint8_t *bytes = BinCdlLookup(BinCdlStore(), zi, variant, &length);
  if (!bytes || length == 0) return KV_ERR_PARAM;
  MiaomiaoClear(description);
  description->zi = zi;
  description->variant = variant;
  return UnpackBinCdlDescription(bytes, length, description);
}

void MiaomiaoClear(Miaomiao *description) {
  if (!KV_VALID(description)) {
    SorryInvalidStruct("ch_zz", __LINE__);
    return;
  }
  // The first node lies inside the record, so just its path data is freed here. The nodes after it
  // are separate allocations and are released one by one below.
  MemFreeIfAny(description->first.pathData);
  Noodle *n = description->first.next;
  while (n) {
    // The link must be read before its node is freed.
    Noodle *next = n->next;
    MemFreeIfAny(n->pathData);
    MemFree(n);
    n = next;
  }
  MemFreeIfAny(description->radical);
  // Zero-filling wipes the freed pointers, so a second clear finds nothing to free, but it wipes
  // the magic as well. The magic is set back so that the record still passes KV_VALID and can be
  // refilled or freed.
  memset(description, 0, sizeof *description);
  description->magic = KV_MAGIC;
}

void FreeMiaomiao(Miaomiao *description) {
  if (!KV_VALID(description)) {
    SorryInvalidStruct("ch_zz", __LINE__);
    return;
  }
  // The nodes can be reached only through the record, so they have to go before it does.
  MiaomiaoClear(description);
  MemFreeRecord(description);
}

// A count of 0 marks the inline node as unused, and it is handed out without an allocation. Later
// nodes go at the end, found by walking the chain from its start, so an append costs more as the
// chain grows. The returned node stays owned by the description.
Noodle *MiaomiaoAddNoodle(Miaomiao *description) {
  KV_CHECK_OR_RETURN(description, nullptr);
  if (description->nodeCount == 0) {
    description->nodeCount = 1;
    return &description->first;
  }
  Noodle *last = &description->first;
  while (last->next) last = last->next;
  // Nothing here sets next, so the walk above relies on the new block being zero-filled.
  Noodle *n = static_cast<Noodle *>(MemAlloc(sizeof(Noodle)));
  if (!n) return nullptr;
  // Linking and counting wait until the allocation has succeeded, which keeps nodeCount equal to
  // the chain's length on both outcomes.
  last->next = n;
  description->nodeCount++;
  return n;
}

int IsCdlZi(uint32_t c) {
  if (c == 0 || c >= 0x110000) return 0;
  if (c >= 0xD800 && c <= 0xDFFF) return 0;
  if (c >= 0xFDD0 && c <= 0xFDEF) return 0;
  // The mask drops the plane bits and the lowest bit, so one test catches the last two code points
  // of every plane: 0x1FFFF gives 0xFFFE and is refused, 0x1FFFD gives 0xFFFC and passes.
  if ((c & 0xFFFE) == 0xFFFE) return 0;
  return 1;
}

int BinCdlHasZi(uint32_t zi, uint32_t variant) {
  if (!BinCdlStore() || !IsCdlZi(zi)) return 0;
  return BinCdlHas(BinCdlStore(), zi, variant);
}

// ---- stroke counts ------------------------------------------------------------------------

static ZinVar gMissing;  // the component last found missing; never reset

// zi fills the upper 32 bits and variant the lower, so two different pairs cannot share a key:
// (0x4E00, 3) becomes 0x4E0000000003. The cast must come before the shift, which would otherwise
// push zi out of 32 bits.
static uint64_t ZinVarKey(uint32_t zi, uint32_t variant) { return (uint64_t)zi << 32 | variant; }

// The counts of the components met so far in one question: a component used
// many times (or a chain of doublings) is loaded and counted once.
typedef std::unordered_map<uint64_t, uint64_t> CountMemo;

// Adds 1 for a stroke and the recursive count for a component. Zero doubles as the failure value
// and ends every level above it, so a component with an empty description also makes the whole
// count unknown.
static uint64_t CountStrokes(Miaomiao *description, int depth, CountMemo *memo) {
  KV_CHECK_OR_RETURN(description, 0);
  // A component enters the memo only after it has been counted, so one that contains itself is not
  // found there and recurses until this limit stops it.
  if (depth > CDL_MAX_DEPTH) {
    SorryDatabaseFileError("Recursion too deep in GetStrokeCountFromMiaomiao");
    return 0;
  }
  uint64_t sum = 0;
  for (Noodle *n = description->nodeCount ? &description->first : nullptr; n; n = n->next) {
    uint64_t part;
    if (n->kind == NOODLE_STROKE) {
      part = 1;
    } else if (auto known = memo->find(ZinVarKey(n->compZi, n->compVariant)); known != memo->end()) {
      // Take a one-stroke character and twelve levels that each use the level below twice: every
      // level is loaded once, the eleventh counts 2048, and the twelfth reaches 4096 and is
      // refused.
      part = known->second;
    } else {
      Miaomiao *c = NewMiaomiaoFromBinCdl(n->compZi, n->compVariant);
      if (!c) {
        // Remembered for GetMissingComponent. A count that fails for another reason leaves an
        // earlier pair here, so the pair alone does not explain a zero.
        gMissing = {n->compZi, n->compVariant};
        return 0;
      }
      part = CountStrokes(c, depth + 1, memo);
      FreeMiaomiao(c);
      (*memo)[ZinVarKey(n->compZi, n->compVariant)] = part;
    }
    if (part == 0) return 0;
    sum += part;
    // Checked after every addition. A part is itself at most 2048, so the sum cannot pass 4096
    // before the test and cannot overflow.
    if (sum > CDL_MAX_STROKES) {
      SorryDatabaseFileError("Too many strokes in GetStrokeCountFromMiaomiao");
      return 0;
    }
  }
  return sum;
}

// The memo lives for one call, so a later call sees changes made to the store in between.
uint64_t GetStrokeCountFromMiaomiao(Miaomiao *description, int depth) {
  CountMemo memo;
  return CountStrokes(description, depth, &memo);
}

uint64_t MiaomiaoStrokeCount(Miaomiao *description) {
  return GetStrokeCountFromMiaomiao(description, 0);
}

uint64_t GetStrokeCountOfZi(uint32_t zi, uint32_t variant) {
  Miaomiao *m = NewMiaomiaoFromBinCdl(zi, variant);
  // When the character itself is absent, gMissing is not touched; it records missing components
  // only.
  if (!m) return 0;
  uint64_t count = GetStrokeCountFromMiaomiao(m, 0);
  FreeMiaomiao(m);
  return count;
}

void GetMissingComponent(uint32_t *zi, uint32_t *variant) {
  if (zi) *zi = gMissing.zi;
  if (variant) *variant = gMissing.variant;
}

// ---- boxes ----------------------------------------------------------------------------------

void CdlBoxFromBytes(KVRect *box, const uint8_t b[4]) {
  // The origin is stored first because the sizes are measured from it. Bytes {100, 20, 40, 60}
  // give origin (40, 20), width 60 and height 40.
  box->x = std::min(b[0], b[2]);
  box->y = std::min(b[1], b[3]);
  box->width = std::max(b[0], b[2]) - box->x;
  box->height = std::max(b[1], b[3]) - box->y;
}

// Everything is computed into locals before the result is written, so `box` may be the same
// rectangle as `parent`. In a parent with x 64 and width 64, child edges 0 and 64 map to 64 and
// 96, a width of 32.
void CdlBoxCompose(KVRect *box, const KVRect *parent, const uint8_t b[4]) {
  double x = parent->x + std::min(b[0], b[2]) * parent->width / CDL_BOX;
  double y = parent->y + std::min(b[1], b[3]) * parent->height / CDL_BOX;
  double right = parent->x + std::max(b[0], b[2]) * parent->width / CDL_BOX;
  double bottom = parent->y + std::max(b[1], b[3]) * parent->height / CDL_BOX;
  box->x = x;
  box->y = y;
  box->width = right - x;
  box->height = bottom - y;
}

// Each axis is ordered on its own, so {100, 20, 40, 60} becomes {40, 20, 100, 60}.
void CdlBoxNormalize(uint8_t b[4]) {
  if (b[0] > b[2]) std::swap(b[0], b[2]);
  if (b[1] > b[3]) std::swap(b[1], b[3]);
}

uint8_t ClampCdlCoord(long value) {
  if (value <= 0) return 0;
  if (value >= CDL_BOX) return CDL_BOX;
  return static_cast<uint8_t>(value);
}

// ---- components -------------------------------------------------------------------------------

// The sole-component chain is short in real data (compatibility ideographs
// and clones point at one character); these bound a damaged chain.
constexpr int SOLE_MAX_DEPTH = 20;
// The range starts at ZINVAR_VARIANT_BASE and covers the marks that stand for a variant in text,
// which are not characters to look up.
constexpr uint32_t SOLE_PRIVATE_FIRST = 0xF0000, SOLE_PRIVATE_LAST = 0xFFFFD;

int ResolveSoleComponent(uint32_t *zi, uint32_t *variant, int depth, int *steps) {
  if (!zi || !variant) return 0;
  if (*zi >= SOLE_PRIVATE_FIRST && *zi <= SOLE_PRIVATE_LAST) return 0;
  Miaomiao *m = NewMiaomiaoFromBinCdl(*zi, *variant);
  if (!m) return 0;
  // A single stroke, or a component beside anything else, is not a sole component and ends the
  // chain.
  bool sole = m->nodeCount == 1 && m->first.kind == NOODLE_COMPONENT && !m->first.next;
  if (sole) {
    *zi = m->first.compZi;
    *variant = m->first.compVariant;
  }
  FreeMiaomiao(m);
  if (!sole) return 0;
  // Depth 0 stops after this one replacement. From depth 1, levels 1 to 20 go on and level 21
  // replaces once more and stops, hence 21 steps.
  uint16_t d = static_cast<uint16_t>(depth);
  if (d != 0 && d <= SOLE_MAX_DEPTH) {
    // Written before going on, so a deeper level overwrites it: a chain of two replacements
    // started at depth 1 leaves 1 here. The deeper answer is ignored because this level has
    // already replaced the pair.
    if (steps) *steps = d - 1;
    ResolveSoleComponent(zi, variant, depth + 1, steps);
  }
  return 1;
}

// `seen`: the descriptions searched (or being searched) for this question;
// one that did not hold the component will not hold it the next time either.
static int UsesComponentAt(uint32_t zi, uint32_t variant, uint32_t compZi, uint32_t compVariant,
                           int anyVariant, int nested, int depth, std::unordered_set<uint64_t> *seen) {
  // A description that contains itself would otherwise recurse until the
  // stack runs out.
  if (depth > CDL_MAX_DEPTH) return 0;
  // Marked before loading, so a description met again inside itself is cut off at once.
  if (!seen->insert(ZinVarKey(zi, variant)).second) return 0;
  Miaomiao *m = NewMiaomiaoFromBinCdl(zi, variant);
  // A component that is not stored counts as not holding the one sought, and the search goes on
  // with its siblings.
  if (!m) return 0;
  int found = 0;
  for (Noodle *n = m->nodeCount ? &m->first : nullptr; n && !found; n = n->next) {
    if (n->kind != NOODLE_COMPONENT) continue;
    // The match looks at the reference alone, so a component is found even when its own
    // description is not stored.
    if (n->compZi == compZi && (anyVariant || n->compVariant == compVariant)) found = 1;
    else if (nested)
      found = UsesComponentAt(n->compZi, n->compVariant, compZi, compVariant, anyVariant, nested,
                              depth + 1, seen);
  }
  FreeMiaomiao(m);
  return found;
}

// The character is not compared with the component sought, only the components in its description
// are.
int UsesComponent(uint32_t zi, uint32_t variant, uint32_t compZi, uint32_t compVariant,
                  int anyVariant, int nested) {
  std::unordered_set<uint64_t> seen;
  return UsesComponentAt(zi, variant, compZi, compVariant, anyVariant, nested, 0, &seen);
}

// Codes of SorryNoMemory for the flattening.
constexpr int MEM_FLATTEN_COPY = 6547, MEM_FLATTEN_STROKE = 6548, MEM_FLATTEN_INNER = 6549;

// Without a box all twenty points are copied as they are. With one, just the points in use are
// mapped and the rest stay zero.
static bool CopyStroke(Miaomiao *out, const Noodle *from, const KVRect *box) {
  Noodle *n = MiaomiaoAddNoodle(out);
  if (!n) return false;
  n->kind = from->kind;
  n->pointCount = from->pointCount;
  n->strokeType = from->strokeType;
  n->head = from->head;
  n->tail = from->tail;
  for (int i = 0; i < NOODLE_MAX_POINTS; i++) {
    if (!box) {
      n->points[i][0] = from->points[i][0];
      n->points[i][1] = from->points[i][1];
    } else if (static_cast<uint64_t>(i) < from->pointCount) {
      // The cast drops the fraction and the clamp keeps the result within 0..128. In a box with x
      // 64 and width 64, an x of 33 gives 80.5 and is stored as 80.
      n->points[i][0] =
          ClampCdlCoord(static_cast<long>(from->points[i][0] * box->width / CDL_BOX + box->x));
      n->points[i][1] =
          ClampCdlCoord(static_cast<long>(from->points[i][1] * box->height / CDL_BOX + box->y));
    }
  }
  return true;
}

// Appends the strokes of component (zi, variant) placed in `box`; `budget`
// counts down the component expansions left to the whole flattening.
static bool FlattenComponent(Miaomiao *out, uint32_t zi, uint32_t variant, const KVRect *box,
                             int depth, int *budget) {
  if (depth > CDL_MAX_DEPTH) return false;
  // A failure ends the whole flattening at once, so each is reported once.
  if (--*budget < 0) {
    SorryDatabaseFileError("Recursion too deep in FlattenMiaomiao");
    return false;
  }
  Miaomiao *c = NewMiaomiaoFromBinCdl(zi, variant);
  if (!c) return false;
  bool ok = true;
  for (Noodle *n = c->nodeCount ? &c->first : nullptr; n && ok; n = n->next) {
    // Tested before the copy, so a component can fill the result to 2048 strokes but not add one
    // more.
    if (n->kind == NOODLE_STROKE && out->nodeCount >= CDL_MAX_STROKES) {
      SorryDatabaseFileError("Too many strokes in FlattenMiaomiao");
      ok = false;
    } else if (n->kind == NOODLE_STROKE) {
      ok = CopyStroke(out, n, box);
      if (!ok) SorryNoMemory(MEM_FLATTEN_INNER);
    } else {
      KVRect inner;
      // The box is composed from the outside in: a left half inside a right half gets x 64 and
      // width 32 in the outermost description's coordinates.
      CdlBoxCompose(&inner, box, &n->points[0][0]);
      ok = FlattenComponent(out, n->compZi, n->compVariant, &inner, depth + 1, budget);
    }
  }
  FreeMiaomiao(c);
  return ok;
}

Miaomiao *FlattenMiaomiao(Miaomiao *description) {
  KV_CHECK_OR_RETURN(description, nullptr);
  Miaomiao *out = NewMiaomiao();
  if (!out) {
    SorryNoMemory(MEM_FLATTEN_COPY);
    return nullptr;
  }
  out->zi = description->zi;
  out->variant = description->variant;
  memcpy(out->box, description->box, sizeof out->box);
  out->hasBox = description->hasBox;
  int budget = CDL_MAX_EXPANSIONS;
  bool ok = true;
  for (Noodle *n = description->nodeCount ? &description->first : nullptr; n && ok;
       n = n->next) {
    if (n->kind == NOODLE_STROKE) {
      // Direct strokes are already in the description's own coordinates and need no mapping.
      ok = CopyStroke(out, n, nullptr);
      if (!ok) SorryNoMemory(MEM_FLATTEN_STROKE);
    } else {
      KVRect box;
      CdlBoxFromBytes(&box, &n->points[0][0]);
      ok = FlattenComponent(out, n->compZi, n->compVariant, &box, 1, &budget);
    }
  }
  if (!ok) {
    // A failure part way discards the strokes copied so far, so a caller never gets an incomplete
    // character.
    FreeMiaomiao(out);
    return nullptr;
  }
  return out;
}

// ---- brush style ------------------------------------------------------------------------------

// Brush factor in percent by stroke count: entry i serves i + 1 strokes;
// 100 for one stroke falling to 30 at fifty and beyond.
constexpr int WIDTH_FACTOR_ENTRIES = 50;
// Filled on the first call and reused. The division is whole: entry 7, for eight strokes, is 100 -
// 350 / 35 = 90, and entry 49 is 100 - 70 = 30.
static const uint8_t *WidthFactors() {
  static uint8_t table[WIDTH_FACTOR_ENTRIES];
  static bool built = false;
  if (!built) {
    for (int i = 0; i < WIDTH_FACTOR_ENTRIES; i++) table[i] = 100 - (i * 50) / 35;
    built = true;
  }
  return table;
}

constexpr int64_t WIDTH_MIN = 32;        // half a pixel in 1/64 pixel
constexpr int64_t WIDTH_WHOLE_MASK = 63;  // below a whole pixel

void StrokeWidthForSize(int64_t widths[2], long size, uint64_t strokeCount, int thickH,
                        int thickS, int styleFlag) {
  // An unknown count of 0 is drawn with the full brush of a single stroke.
  uint64_t n = strokeCount ? strokeCount : 1;
  int64_t f = WidthFactors()[n <= WIDTH_FACTOR_ENTRIES ? n - 1 : WIDTH_FACTOR_ENTRIES - 1];
  // For size 200, thickness 13 and eight strokes: 2600 >> 4 is 162, 90 percent of it is 145, and
  // the mask leaves 128, two whole pixels. With styleFlag 0 the width is 129.
  int64_t w0 = f * ((static_cast<int64_t>(size) * thickH) >> 4) / 100;
  w0 &= ~WIDTH_WHOLE_MASK;
  // Without anti-aliasing a horizontal of whole pixels would land on pixel
  // edges and render one pixel thicker or thinner by rounding.
  if (styleFlag == 0) w0 += 1;
  int64_t w1 = f * ((static_cast<int64_t>(size) * thickS) >> 4) / 100;
  // The minimum is applied last, so a small drawing whose masked width is 0 or 1 still gets 32.
  widths[0] = std::max(w0, WIDTH_MIN);
  widths[1] = std::max(w1, WIDTH_MIN);
}

// With any songFlag but 1, thickness and widths stay zero until a caller sets them.
void InitStrokeDrawStyle(StrokeStyle *style, uint64_t strokeCount, int songFlag, int styleFlag,
                         long size) {
  if (!style) return;
  memset(style, 0, sizeof *style);
  // The magic has to be in place before the two calls below, which check the record. Thickness
  // must also be set before the widths, which are computed from it.
  style->magic = KV_MAGIC;
  style->strokeCount = strokeCount;
  style->styleFlag = styleFlag;
  if (songFlag == 1) {
    StrokeStyleResetThickness(style);
    StrokeStyleUpdateWidths(style, size);
  }
}

void StrokeStyleUpdateWidths(StrokeStyle *style, long size) {
  KV_CHECK_OR_RETURN_VOID(style);
  StrokeWidthForSize(style->width, size, style->strokeCount, style->thickness[0],
                     style->thickness[1], style->styleFlag);
}

// The widths keep their old values until StrokeStyleUpdateWidths is called; the same holds for
// StrokeStyleAdjustThickness.
void StrokeStyleResetThickness(StrokeStyle *style) {
  KV_CHECK_OR_RETURN_VOID(style);
  style->thickness[0] = STROKE_THICK_H_DEFAULT;
  style->thickness[1] = STROKE_THICK_S_DEFAULT;
}

int StrokeStyleThicknessChanged(const StrokeStyle *style) {
  KV_CHECK_OR_RETURN(style, 0);
  return style->thickness[0] != STROKE_THICK_H_DEFAULT ||
         style->thickness[1] != STROKE_THICK_S_DEFAULT;
}

void StrokeStyleAdjustThickness(StrokeStyle *style, int which, int step) {
  KV_CHECK_OR_RETURN_VOID(style);
  if (which != 0 && which != 1) return;
  // The sum is an int and so cannot wrap before it is limited: 13 - 20 gives -7 and becomes 1,
  // while 13 + 50 gives 63 and becomes 50.
  int value = style->thickness[which] + static_cast<int16_t>(step);
  int most = which == 0 ? STROKE_THICK_H_MAX : STROKE_THICK_S_MAX;
  if (value <= 0) value = STROKE_THICK_MIN;
  else if (value > most) value = most;
  style->thickness[which] = static_cast<int16_t>(value);
}

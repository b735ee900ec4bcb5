// SPDX-License-Identifier: GPL-3.0-or-later
#include "strokes/ch_stype.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/ch_str.h"
#include "core/ch_utf8.h"
#include "strokes/ch_shape.h"
#include "strokes/ch_zz.h"
#include "textmodel/ch_w.h"

// Keeps the fixed table of stroke types and turns character descriptions into sequences of types,
// classes or names. The table accessors go through StrokeTypeRow, so one range check covers them;
// the name search and the name list index the table directly with numbers already in range. The
// sequence functions share one recursive walk that writes a type byte per stroke into the caller's
// buffer, expanding components where they occur. Classes and names are then derived from those
// bytes, so a component that fails to load empties every result built on them.
const uint32_t kStrokeClassChars[STROKE_CLASS_COUNT] = {0x4E00, 0x4E28, 0x4E3F, 0x4E36, 0x4E59};

// Packs both numbers into one word, the class in the low byte and the segment count above it:
// SEG(5, 4) is 1284, from which & 0xFF gives back 4 and >> 8 gives 5.
#define SEG(segments, klass) ((segments) * 256u + (klass))

// Row n describes type n; the unused row 0 keeps the numbering plain.
// Columns: name, segment count and class, segment letters, generator, CJK
// stroke character, example character, the CJK stroke's upper-case name.
// Points = segments + 1, except type 40 (one 'z' segment over four points).
static const StrokeTypeInfo kStrokeTypes[STROKE_TYPE_COUNT + 1] = {
    {"", 0, "", nullptr, STROKE_NO_CJK_CHAR, 0, nullptr},  // 0: unused
    {"h", SEG(1, 0), "h", StrokeShapeH, 0x31D0, 0x4E00, "H"},  // 1
    {"t", SEG(1, 0), "L", StrokeShapeT, 0x31C0, 0xEFFE, "T"},  // 2
    {"s", SEG(1, 1), "s", StrokeShapeS, 0x31D1, 0x4E28, "S"},  // 3
    {"sg", SEG(2, 1), "sL", StrokeShapeSG, 0x31DA, 0x4E85, "SG"},  // 4
    {"p", SEG(1, 2), "p", StrokeShapeP, 0x31D2, 0x4E3F, "P"},  // 5
    {"wp", SEG(1, 2), "P", StrokeShapeWP, 0x31D2, 0x4E3F, "P"},  // 6
    {"sp", SEG(2, 2), "sP", StrokeShapeSP, 0x31D3, 0xEFA3, "SP"},  // 7
    {"d", SEG(1, 3), "d", StrokeShapeD, 0x31D4, 0x4E36, "D"},  // 8
    {"n", SEG(1, 3), "n", StrokeShapeN, 0x31CF, 0xEFFC, "N"},  // 9
    {"dn", SEG(2, 3), "dn", StrokeShapeDN, 0x31CF, 0xEFFC, "N"},  // 10
    {"pn", SEG(2, 3), "ch", StrokeShapePN, 0x31CF, 0xEFFC, "N"},  // 11
    {"tn", SEG(2, 3), "Ln", StrokeShapeTN, 0x31DD, 0x4E40, "TN"},  // 12
    {"tpn", SEG(3, 3), "Lch", StrokeShapeTPN, 0x31DD, 0x4E40, "TN"},  // 13
    {"hz", SEG(2, 4), "hs", StrokeShapeHZ, 0x31D5, 0x200CD, "HZ"},  // 14
    {"hp", SEG(2, 4), "hp", StrokeShapeHP, 0x31C7, 0xE0FD, "HP"},  // 15
    {"hg", SEG(2, 4), "hL", StrokeShapeHG, 0x31D6, 0x4E5B, "HG"},  // 16
    {"sz", SEG(2, 4), "sh", StrokeShapeSZ, 0x31D7, 0x200CA, "SZ"},  // 17
    {"sw", SEG(3, 4), "sch", StrokeShapeSW, 0x31C4, 0xE243, "SW"},  // 18
    {"st", SEG(2, 4), "sL", StrokeShapeST, 0x31D9, 0x2010C, "ST"},  // 19
    {"pz", SEG(2, 4), "pL", StrokeShapePZ, 0x31DC, 0xE23E, "PZ"},  // 20
    {"pd", SEG(2, 4), "pd", StrokeShapePD, 0x31DB, 0x21FE8, "PD"},  // 21
    {"pg", SEG(2, 4), "pL", StrokeShapePG, 0x31E2, 0xE38F, "PG"},  // 22
    {"wg", SEG(3, 4), "dPL", StrokeShapeWG, 0x31C1, 0xE245, "WG"},  // 23
    {"xg", SEG(2, 4), "Ns", StrokeShapeXG, 0x31C2, 0xE23C, "XG"},  // 24
    {"hzz", SEG(3, 4), "hsh", StrokeShapeHZZ, 0x31C5, 0xE247, "HZZ"},  // 25
    {"hzw", SEG(4, 4), "hsch", StrokeShapeHZW, 0x31CD, 0xE24F, "HZW"},  // 26
    {"hzt", SEG(3, 4), "hsL", StrokeShapeHZT, 0x31CA, 0xE244, "HZT"},  // 27
    {"hzg", SEG(3, 4), "hpL", StrokeShapeHZG, 0x31C6, 0xE23D, "HZG"},  // 28
    {"hxg", SEG(3, 4), "hNL", StrokeShapeHXG, 0x31C8, 0xE23F, "HZWG"},  // 29
    {"szz", SEG(3, 4), "shs", StrokeShapeSZZ, 0x31DE, 0x200D1, "SZZ"},  // 30
    {"szp", SEG(3, 4), "LhL", StrokeShapeSZP, 0x31DE, 0x200D1, "SZZ"},  // 31
    {"swg", SEG(4, 4), "schs", StrokeShapeSWG, 0x31DF, 0x4E5A, "SWG"},  // 32
    {"hzzz", SEG(4, 4), "hshs", StrokeShapeHZZZ, 0x31CE, 0xE24B, "HZZZ"},  // 33
    {"hzzp", SEG(4, 4), "hLhp", StrokeShapeHZZP, 0x31CB, 0xE248, "HZZP"},  // 34
    {"hzwg", SEG(5, 4), "hLchs", StrokeShapeHZWG, 0x31C8, 0xE23F, "HZWG"},  // 35
    {"hpwg", SEG(5, 4), "hpdPL", StrokeShapeHPWG, 0x31CC, 0xE24E, "HPWG"},  // 36
    {"szzg", SEG(4, 4), "shPL", StrokeShapeSZZG, 0x31C9, 0xE105, "SZWG"},  // 37
    {"hzzzg", SEG(5, 4), "hLhPL", StrokeShapeHZZZG, 0x31E1, 0x2010E, "HZZZG"},  // 38
    {"o", SEG(1, 4), "cccc", nullptr, 0x31E3, 0x3007, "Q"},  // 39
    {"b", SEG(1, 4), "z", StrokeShapeB, 0xFFFD, 'b', nullptr},  // 40
    {"c", SEG(1, 4), "c", StrokeShapeC, 0xFFFD, 'c', nullptr},  // 41
    {"bd", SEG(1, 4), "B", nullptr, 0xFFFD, 'B', nullptr},  // 42
    {"swz", SEG(2, 4), "sL", StrokeShapeSWZ, 0x31D8, 0x200CE, "SWZ"},  // 43
    {"path", SEG(1, 4), "L", nullptr, 0xFFFD, 'L', nullptr},  // 44
    {"bxg", SEG(4, 4), "schs", StrokeShapeSWG, 0x31C3, 0xE23C, "BXG"},  // 45
    {"hxwg", SEG(5, 4), "hLchs", StrokeShapeHZWG, 0x31E0, 0x4E59, "HXWG"},  // 46
};

#undef SEG

// Type 0 counts as out of range too, so the placeholder row with its null upper name is never
// handed out and the result is never null.
const StrokeTypeInfo *StrokeTypeRow(unsigned type) {
  if (!StrokeTypeValid(type)) {
    SorryDatabaseFileError("MMST");
    type = STYPE_H;
  }
  return &kStrokeTypes[type];
}

const char *StrokeTypeName(unsigned type) { return StrokeTypeRow(type)->name; }

const char *StrokeTypeSegments(unsigned type) { return StrokeTypeRow(type)->segments; }

int StrokeTypeClass(unsigned type) { return StrokeTypeRow(type)->classAndSegments & 0xFF; }

int StrokeTypeSegmentCount(unsigned type) {
  return (StrokeTypeRow(type)->classAndSegments >> 8) & 0xFF;
}

// Type 40 has to be caught before the general rule, which would give its single segment 2 points
// although the cubic uses 4. Type 14, with 2 segments, gets 3.
int StrokeTypePointCount(unsigned type) {
  if (type == STYPE_B) return 4;
  return StrokeTypeSegmentCount(type) + 1;
}

// Null comes back only for valid types without a generator, so callers must test for it; an
// out-of-range type yields the generator of row 1.
StrokeShapeFn StrokeTypeShape(unsigned type) { return StrokeTypeRow(type)->shape; }

// A name matches only when the text ends right after it. For "hz", row 1 matches the "h", but the
// following 'z' is neither NUL nor space, so the search goes on to row 14.
int StrokeTypeFromName(const char *text) {
  if (!text) return 0;
  for (int type = 1; type <= STROKE_TYPE_COUNT; type++) {
    const char *name = kStrokeTypes[type].name;
    size_t n = strlen(name);
    // A name ends at NUL or a space: the two bytes whose code is 0 once
    // bit 5 is cleared.
    if (strncmp(text, name, n) == 0 && (static_cast<unsigned char>(text[n]) & ~0x20u) == 0)
      return type;
  }
  return 0;
}

int StrokeTypeIsPath(unsigned type) { return type == STYPE_PATH ? 1 : 0; }

// ---- sequences through a description -------------------------------------------------------

// Components nested deeper than this are skipped (their strokes lost), so a
// description that contains itself still ends.
constexpr int SEQUENCE_MAX_DEPTH = 99;
// Stroke labels of the Stroking Box and the names text look this far.
constexpr size_t SEQUENCE_NAMES_MAX = 256;
constexpr size_t SEQUENCE_ROWS_MAX = 1024;

// False when a component cannot be loaded.
static bool AppendTypes(Miaomiao *description, uint8_t *buffer, size_t capacity,
                        size_t *position, int depth) {
  // The first node is embedded in the description, so nodeCount decides whether it is in use. A
  // full buffer ends the walk quietly, leaving a truncated sequence that still counts as success.
  for (Noodle *n = description->nodeCount ? &description->first : nullptr;
       n && *position < capacity; n = n->next) {
    if (n->kind == NOODLE_STROKE) {
      buffer[(*position)++] = static_cast<uint8_t>(n->strokeType & 0xFF);
      continue;
    }
    // Starting from depth 0, components are still loaded at depth 99; their own strokes are added
    // at depth 100, but components inside them are passed over.
    if (depth > SEQUENCE_MAX_DEPTH) continue;
    Miaomiao *c = NewMiaomiaoFromBinCdl(n->compZi, n->compVariant);
    if (!c) return false;
    bool ok = AppendTypes(c, buffer, capacity, position, depth + 1);
    // The loaded component belongs to this call and is freed before the result is tested, so a
    // failure further down does not leak it.
    FreeMiaomiao(c);
    if (!ok) return false;
  }
  return true;
}

// The position is taken by value, so the caller learns the new end only from the result. After a
// failure the buffer may already hold some types, but the returned 0 means none of them count.
size_t GetStrokeTypeSequence(Miaomiao *description, uint8_t *buffer, size_t capacity,
                             size_t position, int depth) {
  KV_CHECK_OR_RETURN(description, 0);
  if (!buffer) return 0;
  return AppendTypes(description, buffer, capacity, &position, depth) ? position : 0;
}

size_t GetStrokeClassesFromMiaomiao(Miaomiao *description, uint8_t *buffer, size_t capacity) {
  size_t count = GetStrokeTypeSequence(description, buffer, capacity, 0, 0);
  // Converts in place, each type byte being read before its class overwrites it. An invalid type
  // is reported and becomes class 0, the class of row 1.
  for (size_t i = 0; i < count; i++) buffer[i] = static_cast<uint8_t>(StrokeTypeClass(buffer[i]));
  return count;
}

// A result of 0 can also mean that a nested component failed to load or that the description has
// no strokes.
size_t GetStrokeClassesOfZi(uint32_t zi, uint32_t variant, uint8_t *buffer, size_t capacity) {
  Miaomiao *m = NewMiaomiaoFromBinCdl(zi, variant);
  if (!m) return 0;
  size_t count = GetStrokeClassesFromMiaomiao(m, buffer, capacity);
  FreeMiaomiao(m);
  return count;
}

void AppendStrokeTypeNames(Wenjian *text, uint32_t zi, uint32_t variant) {
  if (!text) return;
  Miaomiao *m = NewMiaomiaoFromBinCdl(zi, variant);
  if (!m) return;
  uint8_t types[SEQUENCE_NAMES_MAX];
  size_t count = GetStrokeTypeSequence(m, types, sizeof types, 0, 0);
  FreeMiaomiao(m);
  std::string names;
  // Stops at the first invalid type instead of reporting it, so types 1, 3, 0, 1 give "h,s". The
  // check also keeps the direct table index below in range.
  for (size_t i = 0; i < count && StrokeTypeValid(types[i]); i++) {
    if (i) names += ',';
    names += kStrokeTypes[types[i]].name;
  }
  if (!names.empty()) WjAppendStr(text, names.c_str());
}

void StrokeTypeNameAtRow(char *buffer, size_t size, Miaomiao *description, size_t row,
                         int withName) {
  if (!buffer || size == 0) return;
  // Set before anything can fail, so the early return below leaves an empty string.
  buffer[0] = 0;
  std::vector<uint8_t> types(SEQUENCE_ROWS_MAX);
  size_t count = GetStrokeTypeSequence(description, types.data(), types.size(), 0, 0);
  // Also covers a failed walk, whose count is 0, and rows past the 1024 types collected.
  if (row >= count) return;
  unsigned type = types[row];
  char klass[8];
  // The class characters take three bytes each in UTF-8, so with the NUL they fit in the
  // eight-byte array.
  Utf8EncodeZ(kStrokeClassChars[StrokeTypeClass(type)], klass);
  if (withName)
    KVSnprintf(buffer, size, "(%s %s)", klass, StrokeTypeName(type));
  else
    KVSnprintf(buffer, size, "(%s)", klass);
}

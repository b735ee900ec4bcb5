// SPDX-License-Identifier: GPL-3.0-or-later
#include "strokebox/ch_cdlcomp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/ch_str.h"
#include "core/ch_utf8.h"
#include "documents/ch_open.h"
#include "strokes/ch_bincdl.h"
#include "strokes/ch_complist.h"
#include "strokes/ch_stype.h"
#include "strokes/ch_zz.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_show.h"
#include "windows/ch_uucmd.h"

namespace {

// Answers which stored characters use a given component and writes the answer as marked-up text.
// ListCdlWithComp walks the store once: a description that names the component, itself or through
// others, is settled by UsesComponent; one that does not is flattened and searched by
// FindComponentStrokes for the same strokes written out. That search compares stroke classes first
// and the fitted end points second, and OwnStrokes then decides between direct and indirect. The
// variant listing is separate and prints one AppendCompTree summary per variant.
void Append(Wenjian *text, const std::string &s) { WjAppendBytes(text, s.data(), (uint32_t)s.size()); }

struct FlatStroke {
  int strokeClass;
  double x0, y0, x1, y1;  // first and last point
  double left, top, right, bottom;
};

// Reads only the top-level stroke nodes and skips component nodes, so a description must be
// flattened first for its components' strokes to take part.
std::vector<FlatStroke> FlatStrokes(const Miaomiao *m) {
  std::vector<FlatStroke> out;
  for (const Noodle *n = m && m->nodeCount ? &m->first : nullptr; n; n = n->next) {
    if (n->kind != NOODLE_STROKE) continue;
    FlatStroke f{};
    // A path stroke gets -1. FindComponentStrokes refuses a part holding one, and in the whole it
    // equals no class of the part, so no matching run can span it.
    f.strokeClass = n->strokeType == STYPE_PATH ? -1 : StrokeTypeClass(n->strokeType);
    int count = (int)std::min<uint64_t>(n->pointCount, NOODLE_MAX_POINTS);
    if (count < 1) count = 1;
    f.x0 = n->points[0][0], f.y0 = n->points[0][1];
    f.x1 = n->points[count - 1][0], f.y1 = n->points[count - 1][1];
    f.left = f.right = f.x0, f.top = f.bottom = f.y0;
    for (int i = 0; i < count; i++) {
      f.left = std::min(f.left, (double)n->points[i][0]), f.right = std::max(f.right, (double)n->points[i][0]);
      f.top = std::min(f.top, (double)n->points[i][1]), f.bottom = std::max(f.bottom, (double)n->points[i][1]);
    }
    out.push_back(f);
  }
  return out;
}

// The extent of strokes [from, from + count).
void Extent(const std::vector<FlatStroke> &s, size_t from, size_t count, double e[4]) {
  // Starts inside out so that the first stroke sets all four sides; a count of 0 would leave it
  // that way.
  e[0] = e[1] = 1e9, e[2] = e[3] = -1e9;
  for (size_t i = from; i < from + count; i++) {
    e[0] = std::min(e[0], s[i].left), e[1] = std::min(e[1], s[i].top);
    e[2] = std::max(e[2], s[i].right), e[3] = std::max(e[3], s[i].bottom);
  }
}

// Strokes of a part fitted into a run may stray this share of the run's
// larger side (at least kStrayMin units) and still be the part's.
constexpr double kStray = 0.2, kStrayMin = 8;

// Maps the part's extent onto the run's, each axis with its own scale, and compares both ends of
// each stroke in writing order. A part 40 by 100 against a run 20 by 50 gives scales of 0.5, so a
// point 40 right of the part's left edge is expected 20 right of the run's.
bool RunIsPart(const std::vector<FlatStroke> &w, size_t from, const std::vector<FlatStroke> &p) {
  double run[4], own[4];
  Extent(w, from, p.size(), run);
  Extent(p, 0, p.size(), own);
  double ow = own[2] - own[0], oh = own[3] - own[1], rw = run[2] - run[0], rh = run[3] - run[1];
  // A part that is a line on one axis keeps the other axis's scale.
  double sx = ow >= 4 ? rw / ow : -1, sy = oh >= 4 ? rh / oh : -1;
  // Under 4 units on both axes there is no usable scale, so such a part never matches.
  if (sx < 0 && sy < 0) return false;
  if (sx < 0) sx = sy;
  if (sy < 0) sy = sx;
  // A run 100 units on its larger side allows 20 units of stray; one of 30 would allow 6, so the
  // minimum of 8 applies.
  double tolerance = std::max(kStrayMin, kStray * std::max(rw, rh));
  auto near = [&](double px, double py, double wx, double wy) {
    double x = run[0] + (px - own[0]) * sx, y = run[1] + (py - own[1]) * sy;
    return std::hypot(x - wx, y - wy) <= tolerance;
  };
  for (size_t i = 0; i < p.size(); i++) {
    const FlatStroke &a = p[i], &b = w[from + i];
    if (!near(a.x0, a.y0, b.x0, b.y0) || !near(a.x1, a.y1, b.x1, b.y1)) return false;
  }
  return true;
}

// Which of the description's strokes (components expanded) are its own.
std::vector<bool> OwnStrokes(Miaomiao *m) {
  std::vector<bool> own;
  for (Noodle *n = m && m->nodeCount ? &m->first : nullptr; n; n = n->next) {
    if (n->kind == NOODLE_STROKE) {
      own.push_back(true);
      continue;
    }
    // A component contributes one false entry per stroke, which keeps the entries after it in step
    // with the stroke numbers of the flattened description.
    uint64_t count = GetStrokeCountOfZi(n->compZi, n->compVariant);
    own.insert(own.end(), (size_t)count, false);
  }
  return own;
}

}  // namespace

int FindComponentStrokes(const Miaomiao *whole, const Miaomiao *part) {
  std::vector<FlatStroke> w = FlatStrokes(whole), p = FlatStrokes(part);
  if (p.size() < 2 || p.size() > w.size()) return -1;
  for (const FlatStroke &f : p)
    if (f.strokeClass < 0) return -1;
  // With 5 strokes in the whole and 2 in the part, the starts tried are 0 to 3. The geometry is
  // checked only once all classes agree.
  for (size_t from = 0; from + p.size() <= w.size(); from++) {
    bool same = true;
    for (size_t i = 0; same && i < p.size(); i++) same = w[from + i].strokeClass == p[i].strokeClass;
    if (same && RunIsPart(w, from, p)) return (int)from;
  }
  return -1;
}

void ListCdlWithComp(Wenjian *text, uint32_t zi, uint32_t variant, int anyVariant) {
  // From here on the store check, the title and the strokes searched for are those of variant 0;
  // only the UsesComponent calls still look at anyVariant.
  if (anyVariant) variant = 0;
  char ch[8];
  Utf8EncodeZ(zi, ch);
  if (!BinCdlHasZi(zi, variant)) {
    DialogPrintf(nullptr, "Sorry, %s[U+%04lX](V=%ld) is not a CDL comp", ch, (unsigned long)zi,
                 (long)variant);
    return;
  }
  if (!text) text = NewUntitledWindow();
  if (!text) return;
  if (variant) {
    WjTitlePrintF(text, "CDL with this comp: %s[U+%04lX](V=%lu)", CharWithMark(zi, variant).c_str(),
                  (unsigned long)zi, (unsigned long)variant);
  } else {
    WjTitlePrintF(text, "CDL with this comp: %s[U+%04lX]", ch, (unsigned long)zi);
  }
  WjAppendStr(text, "Direct: ");
  // Both kinds turn up in the same walk but are printed one after the other, so indirect hits wait
  // in a text of their own. If it is null they are still counted, only not listed.
  Wenjian *indirect = WjNew();
  int direct = 0, nested = 0;
  BinCDL *store = BinCdlStore();
  uint32_t smallest = 0, largest = 0;
  Miaomiao *comp = NewMiaomiaoFromBinCdl(zi, variant);
  Miaomiao *flatComp = comp ? FlattenMiaomiao(comp) : nullptr;
  if (store && BinCdlZiRange(store, &smallest, &largest) == KV_OK) {
    for (uint32_t cp = smallest; cp <= largest && cp < UNI_PAST_END; cp = UniNextScalar(cp)) {
      uint32_t v = 0;
      if (BinCdlFindZi(store, cp, &v) != KV_OK) continue;
      // Each variant is judged and counted by itself, so a character with two matching variants
      // adds 2 to the totals.
      do {
        int kind = 0;  // 1 direct, 2 indirect
        // The direct test comes first: a description that names the component and also reaches it
        // through another counts once, as direct.
        if (UsesComponent(cp, v, zi, variant, anyVariant, 0)) kind = 1;
        else if (UsesComponent(cp, v, zi, variant, anyVariant, 1)) kind = 2;
        else if (flatComp && cp != zi && !UsesComponent(cp, v, zi, variant, 1, 1)) {
          // Not through any variant of it either: the component written out as strokes.
          Miaomiao *m = NewMiaomiaoFromBinCdl(cp, v);
          Miaomiao *flat = m ? FlattenMiaomiao(m) : nullptr;
          int at = flat ? FindComponentStrokes(flat, flatComp) : -1;
          if (at >= 0) {
            std::vector<bool> own = OwnStrokes(m);
            kind = 1;
            // For a run starting at 2 with 3 strokes, entries 2, 3 and 4 must all be true; a
            // single stroke from another component, or one past the end of the list, makes the hit
            // indirect.
            for (size_t k = (size_t)at; k < (size_t)at + (size_t)MiaomiaoStrokeCount(flatComp); k++)
              if (k >= own.size() || !own[k]) kind = 2;
          }
          if (flat) FreeMiaomiao(flat);
          if (m) FreeMiaomiao(m);
        }
        if (kind == 1) {
          WjAppendCharVariant(text, cp, (int)v);
          direct++;
        } else if (kind == 2) {
          if (indirect) WjAppendCharVariant(indirect, cp, (int)v);
          nested++;
        }
      } while (BinCdlNextVariant(store, cp, &v) == KV_OK);
    }
  }
  if (flatComp) FreeMiaomiao(flatComp);
  if (comp) FreeMiaomiao(comp);
  // The longest line below takes at most 74 characters with an 11-character number, so none is
  // cut.
  char line[120];
  WjEndLine(text);
  snprintf(line, sizeof line, "\t(Total Direct: %d)", direct);
  WjAppendStr(text, line);
  WjAppendRule(text);
  WjAppendStr(text, "Indirect: ");
  if (indirect) {
    WjSeekEndAll(text);
    WjCopyAll(text, indirect);
    WjFree(indirect);
  }
  WjEndLine(text);
  snprintf(line, sizeof line, "\t(Total Indirect: %d)", nested);
  WjAppendStr(text, line);
  WjAppendRule(text);
  snprintf(line, sizeof line, "\t(Total CDL descriptions with this comp, Direct and Indirect: %d)",
           direct + nested);
  WjAppendStr(text, line);
  ShowInvalidateW(text);
}

KVStatus DictFillCdlComponentList(Wenjian *document) {
  const char *arg = UUArg(WjUses(document), 1);
  if (!arg || !*arg) return KV_NOT_OK;
  int length = 0;
  int zi = Utf8Decode(arg, &length);
  // Zero and negative results are refused before the cast to unsigned could turn them into a
  // character number.
  if (zi <= 0) return KV_NOT_OK;
  // The mark is looked for directly after the first character; anything later in the argument is
  // ignored.
  uint32_t variant = ZinVarVariantOfMark((uint32_t)Utf8CharAt(arg + length));
  ListCdlWithComp(document, (uint32_t)zi, variant, 0);
  return KV_OK;
}

KVStatus AppendVariantsWithStrokeLinks(Wenjian *text, uint32_t zi) {
  if (!text) return KV_ERR_PARAM;
  BinCDL *store = BinCdlStore();
  if (!store) return KV_NOT_OK;
  uint32_t v = 0;
  // The store moves v on to the next variant at each call. As v starts at 0, variant 0 itself is
  // not listed.
  while (BinCdlNextVariant(store, zi, &v) == KV_OK) {
    std::string ch = CharWithMark(zi, v);
    char line[400];
    snprintf(line, sizeof line,
             "\u00A0\u00A0\u00A0V=%lu:<qov gloss='press to open the Stroking Box' cmd='%s %s'/>%s "
             "(%d) <skdig zi='%s'/>",
             (unsigned long)v, UUCommandName(74), ch.c_str(), ch.c_str(),
             (int)GetStrokeCountOfZi(zi, v), ch.c_str());
    WjAppendStr(text, line);
    WjEndLine(text);
    // Asks for the indent, the class digits and the components, but not the class characters.
    AppendCompTree(text, zi, v, 1, 1, 0, 1);
    WjEndLine(text);
  }
  return KV_OK;
}

void AppendCompTree(Wenjian *text, uint32_t zi, uint32_t variant, int indent, int numbers,
                    int names, int components) {
  if (!text || (!numbers && !names && !components)) return;
  uint8_t classes[256];
  size_t count = GetStrokeClassesOfZi(zi, variant, classes, sizeof classes);
  // Leaves before anything is appended, so a character without strokes gets no stray indent or
  // arrow.
  if (count == 0) return;
  std::string out;
  if (indent) out += "\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u3000\u21B3";
  if (numbers) {
    out += "\u00A0";
    // Classes count from 0 and are shown from 1: classes 0, 1 and 4 come out as 125.
    for (size_t i = 0; i < count; i++) out += char('1' + classes[i]);
  }
  if (names) {
    if (numbers) out += " \u2192";
    out += "\u00A0";
    for (size_t i = 0; i < count; i++) {
      char ch[8];
      Utf8EncodeZ(kStrokeClassChars[classes[i] % STROKE_CLASS_COUNT], ch);
      out += ch;
    }
  }
  // An arrow goes only between two parts that are both shown, so components alone start without
  // one.
  if (components && (numbers || names)) out += " \u2192";
  if (components) out += "\u00A0";
  // Must come before the two calls below, which append to the text themselves; later, the digits
  // would follow the components.
  Append(text, out);
  if (components) {
    AppendStrokeTypeNames(text, zi, variant);
    AppendCdlCompList(text, zi, variant, 3);
  }
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "strokes/ch_complist.h"

#include <cstdio>

#include "core/ch_str.h"
#include "core/ch_utf8.h"
#include "strokes/ch_zz.h"
#include "textmodel/ch_w.h"

// The variant is widened to 64 bits before the sum, so a huge value cannot wrap round and pass the
// range test. Variant 0, or one past the limit, leaves the character alone.
std::string CharWithMark(uint32_t zi, uint32_t variant) {
  char text[12];
  int len = Utf8Encode(zi, text);
  if (variant && ZINVAR_VARIANT_BASE + (uint64_t)variant <= 0xFFFFD)
    len += Utf8Encode(ZINVAR_VARIANT_BASE + variant, text + len);
  return std::string(text, (size_t)len);
}

// Two passes over the components: the first counts them and settles the mode, since the long form
// prints the number before the characters. Two components in mode 2 with variant 0 give " ; a
// total of 2 CDL comp elements (V=0): (", the characters and ")".
int AppendCdlCompList(Wenjian *text, uint32_t zi, uint32_t variant, int mode) {
  if (!text || !UniIsHanzi(zi)) return 0;
  if ((zi >= 0xF0000 && zi <= 0xFFFFD) || (zi >= 0xE7F3 && zi <= 0xE7FF) || zi == 0xE091) return 0;
  Miaomiao *m = NewMiaomiaoFromBinCdl(zi, variant);
  if (!m) return 0;
  long count = 0;
  // The first node is part of the record itself, so an empty description still has one; nodeCount
  // keeps it from being read as a component.
  for (Noodle *n = &m->first; n && m->nodeCount; n = n->next) {
    if (n->kind != NOODLE_COMPONENT) continue;
    count++;
    if (!UniIsHanzi(n->compZi)) mode = 0;
  }
  if (count > 0) {
    std::string out;
    if (mode == 1) {
      out = "#c";
    } else if (mode == 3) {
      out = " (";
    } else {
      char head[120];
      snprintf(head, sizeof head, "%s%s %ld CDL comp element%s (V=%ld): (", mode == 2 ? " ; " : "",
               count == 1 ? "only" : "a total of", count, PluralS(count), (long)variant);
      out = head;
    }
    for (Noodle *n = &m->first; n; n = n->next) {
      if (n->kind == NOODLE_COMPONENT) out += CharWithMark(n->compZi, n->compVariant);
    }
    if (mode != 1) out += ')';
    WjAppendBytes(text, out.data(), (uint32_t)out.size());
  }
  FreeMiaomiao(m);
  return (int)count;
}

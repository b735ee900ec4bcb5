/*
 * Finds the stored descriptions that use a given character as a component, and writes component
 * lists and stroke summaries of one character into a text. The search walks the code points in the
 * store's range and the stored variants of each, and sorts the hits into direct and nested ones.
 * For one character, the variant listing writes a link line per variant and then the tree line,
 * which can end with the bracketed component list. Variants are walked by finding the first one
 * and stepping to the next.
 */
#include "strokes/ch_cdlcomp.h"

#include <cstdio>
#include <string>

#include "core/ch_str.h"
#include "core/ch_utf8.h"
#include "dict/ch_uucmd.h"
#include "dict/ch_uses.h"
#include "docs/ch_open.h"
#include "strokes/ch_bincdl.h"
#include "strokes/ch_stype.h"
#include "strokes/ch_zz.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_show.h"

namespace {

// The character followed by its variant mark when it can be written.
std::string CharWithMark(uint32_t zi, uint32_t variant) {
  // Two UTF-8 sequences of at most four bytes each fit here, and the string is built from the
  // length, so no end byte is needed.
  char text[12];
  int len = Utf8Encode(zi, text);
  // The sum is widened to 64 bits so that a huge variant cannot wrap round and pass the test; a
  // variant past the range is written without a mark.
  if (variant && ZINVAR_VARIANT_BASE + (uint64_t)variant <= 0xFFFFD)
    len += Utf8Encode(ZINVAR_VARIANT_BASE + variant, text + len);
  return std::string(text, (size_t)len);
}

void Append(Wenjian *text, const std::string &s) { WjAppendBytes(text, s.data(), (uint32_t)s.size()); }

}  // namespace

// Direct hits go straight into the text. Nested ones are collected in a second Wenjian, because a
// single pass finds both kinds but the text shows all the direct ones first.
void ListCdlWithComp(Wenjian *text, uint32_t zi, uint32_t variant, int anyVariant) {
  if (anyVariant) variant = 0;
  char ch[8];
  Utf8EncodeZ(zi, ch);
  if (!BinCdlHasZi(zi, variant)) {
    DialogPrintf(nullptr, "Sorry, %s[U+%04lX](V=%ld) is not a CDL comp", ch, (unsigned long)zi,
                 (long)variant);
    return;
  }
  // A window is opened only after the check above, so a refused character leaves no empty one
  // behind.
  if (!text) text = NewUntitledWindow();
  if (!text) return;
  if (variant) {
    WjTitlePrintF(text, "CDL with this comp: %s[U+%04lX](V=%lu)", CharWithMark(zi, variant).c_str(),
                  (unsigned long)zi, (unsigned long)variant);
  } else {
    WjTitlePrintF(text, "CDL with this comp: %s[U+%04lX]", ch, (unsigned long)zi);
  }
  WjAppendStr(text, "Direct: ");
  Wenjian *indirect = WjNew();
  int direct = 0, nested = 0;
  BinCDL *store = BinCdlStore();
  uint32_t smallest = 0, largest = 0;
  if (store && BinCdlZiRange(store, &smallest, &largest) == KV_OK) {
    for (uint32_t cp = smallest; cp <= largest && cp < UNI_PAST_END; cp = UniNextScalar(cp)) {
      uint32_t v = 0;
      if (BinCdlFindZi(store, cp, &v) != KV_OK) continue;
      do {
        // A description that uses the component in both ways counts once, as direct, so the final
        // sum counts none twice.
        if (UsesComponent(cp, v, zi, variant, anyVariant, 0)) {
          WjAppendCharVariant(text, cp, (int)v);
          direct++;
        } else if (UsesComponent(cp, v, zi, variant, anyVariant, 1)) {
          // Without the second Wenjian the nested hits are still counted, only not listed.
          if (indirect) WjAppendCharVariant(indirect, cp, (int)v);
          nested++;
        }
      } while (BinCdlNextVariant(store, cp, &v) == KV_OK);
    }
  }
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

// The first argument is a character, optionally followed by its variant mark, which is looked for
// right after the decoded bytes. KV_OK says only that the argument was usable, not that a list was
// written.
KVStatus DictFillCdlComponentList(Wenjian *document) {
  const char *arg = UUArg(WjUses(document), 1);
  if (!arg || !*arg) return KV_NOT_OK;
  int length = 0;
  int zi = Utf8Decode(arg, &length);
  if (zi <= 0) return KV_NOT_OK;
  uint32_t variant = ZinVarVariantOfMark((uint32_t)Utf8CharAt(arg + length));
  ListCdlWithComp(document, (uint32_t)zi, variant, 0);
  return KV_OK;
}

// Returns the number of components, 0 when nothing is written. Mode 1 gives the characters after
// "#c", mode 3 puts them in plain brackets, and the others use a heading with the count, which
// mode 2 begins with " ; ".
int AppendCdlCompList(Wenjian *text, uint32_t zi, uint32_t variant, int mode) {
  if (!text || !UniIsHanzi(zi)) return 0;
  if ((zi >= 0xF0000 && zi <= 0xFFFFD) || (zi >= 0xE7F3 && zi <= 0xE7FF) || zi == 0xE091) return 0;
  Miaomiao *m = NewMiaomiaoFromBinCdl(zi, variant);
  if (!m) return 0;
  long count = 0;
  // The first node is part of the description, so its address is not null even when there are no
  // nodes; nodeCount has to tell.
  for (Noodle *n = &m->first; n && m->nodeCount; n = n->next) {
    if (n->kind != NOODLE_COMPONENT) continue;
    count++;
    // One component that is not a hanzi turns the whole list into the form with the heading,
    // whatever mode was asked for.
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
    Append(text, out);
  }
  FreeMiaomiao(m);
  return (int)count;
}

// The walk begins at variant 0 and steps on before writing, so variant 0 itself gets no line.
KVStatus AppendVariantsWithStrokeLinks(Wenjian *text, uint32_t zi) {
  if (!text) return KV_ERR_PARAM;
  BinCDL *store = BinCdlStore();
  if (!store) return KV_NOT_OK;
  uint32_t v = 0;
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
  if (count == 0) return;
  std::string out;
  if (indent) out += "\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u3000\u21B3";
  if (numbers) {
    out += "\u00A0";
    // Classes count from 0 but are shown from 1: class 0 gives "1" and class 4 gives "5".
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
  if (components && (numbers || names)) out += " \u2192";
  if (components) out += "\u00A0";
  // This must be written before the two calls below, which append to the same text themselves.
  Append(text, out);
  if (components) {
    AppendStrokeTypeNames(text, zi, variant);
    AppendCdlCompList(text, zi, variant, 3);
  }
}

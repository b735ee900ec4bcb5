// SPDX-License-Identifier: GPL-3.0-or-later
#include "dict/ch_zikana.h"

#include <cstdio>

#include "core/ch_opt.h"
#include "core/ch_utf8.h"
#include "dict/ch_zientry.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"

namespace {

// Names of U+3105..U+312D, in code point order.
const char *const kBopomofoNames[] = {"B",  "P",  "M",   "F",   "D",  "T",  "N",  "L",  "G",  "K",  "H",
                                      "J",  "Q",  "X",   "ZH",  "CH", "SH", "R",  "Z",  "C",  "S",  "A",
                                      "O",  "E",  "EH",  "AI",  "EI", "AU", "OU", "AN", "EN", "ANG", "ENG",
                                      "ER", "I",  "U",   "IU",  "V",  "NG", "GN", "IH"};
// Names are looked up by code point minus BOPOMOFO_FIRST, so the table must cover the range
// exactly: 0x312D - 0x3105 + 1 = 41 names.
static_assert(sizeof kBopomofoNames / sizeof kBopomofoNames[0] == BOPOMOFO_LAST - BOPOMOFO_FIRST + 1,
              "one name per letter");

// Answers 0 when there is no argument or no character can be read from it; both fillers turn 0
// down because it lies outside their ranges.
uint32_t Argument(Wenjian *text) {
  const char *arg = UUArg(WjUses(text), 1);
  if (!arg) return 0;
  int cp = Utf8Next(&arg);
  return cp > 0 ? static_cast<uint32_t>(cp) : 0;
}

}  // namespace

KVStatus BopomofoLetterName(uint32_t codePoint, char *buffer, size_t size) {
  if (!buffer || size == 0) return KV_ERR_PARAM;
  buffer[0] = 0;
  // This check also guards the table index below: U+3106 gives index 1, "P".
  if (codePoint < BOPOMOFO_FIRST || codePoint > BOPOMOFO_LAST) return KV_NOT_OK;
  char letter[8];
  Utf8EncodeZ(codePoint, letter);
  snprintf(buffer, size, "%s BOPOMOFO LETTER %s", letter, kBopomofoNames[codePoint - BOPOMOFO_FIRST]);
  return KV_OK;
}

KVStatus ZiFillBopomofo(Wenjian *text) {
  if (!text) return KV_ERR_PARAM;
  uint32_t c = Argument(text);
  char line[64];
  // The name look-up doubles as the range check and comes before the title is set, so a refused
  // character leaves the text unchanged.
  if (BopomofoLetterName(c, line, sizeof line) != KV_OK) return KV_NOT_OK;
  UUFlags(WjUses(text), OPT_SET);
  char letter[8];
  Utf8EncodeZ(c, letter);
  WjSetTitle(text, letter);
  WjPrintF('a', text, "%s\n", line);
  WjAppendStr(text, "<qov cmd='text bopomofo.kivaro'/>open Bopomofo file\n");
  WjAppendStr(text, "<qov cmd='text transcriptions.kivaro'/>open Comparative Transcription Table\n");
  WjAppendStr(text, "<qov cmd='text bopomofo_umap.kivaro'/>open BOPOMOFO-to-CJK Mapping Table\n");
  return KV_OK;
}

KVStatus ZiFillKana(Wenjian *text) {
  if (!text) return KV_ERR_PARAM;
  uint32_t c = Argument(text);
  if (c < 0x3040 || c > 0x30FF) return KV_NOT_OK;
  UUFlags(WjUses(text), OPT_SET);
  ZiSetTitle(text, c);
  char kana[8];
  Utf8EncodeZ(c, kana);
  // The range check above leaves two blocks: U+3042 is up to U+309F and gets "(Hiragana)", U+30A2
  // gets "(Katakana)".
  WjPrintF('a', text, "%s JAPANESE KANA %s\n", kana, c <= 0x309F ? "(Hiragana)" : "(Katakana)");
  WjAppendStr(text, "<qov cmd='text hankana.kivaro'/>open Kana Derivations file\n");
  return KV_OK;
}

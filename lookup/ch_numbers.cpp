// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/ch_numbers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/ch_opt.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_show.h"
#include "windows/ch_uucmd.h"

namespace {

// The last start from which a full page still fits: 256 numbers from 1999999745 end exactly at
// NUMBERS_MAX.
constexpr uint32_t kLastPageStart = NUMBERS_MAX - NUMBERS_PAGE + 1;  // 1999999745
// Numeral codes 1 to 9 are the digits themselves, and every code indexes kNumerals and kPinyin.
// kYi must stay right after kWan, because Numeral picks from kFullLarge by code - kWan.
constexpr uint8_t kLing = 0, kShi = 10, kBai = 11, kQian = 12, kWan = 13, kYi = 14;

const char *const kNumerals[15] = {"零", "一", "二", "三", "四", "五", "六", "七",
                                   "八", "九", "十", "百", "千", "万", "亿"};
const char *const kFullLarge[2] = {"萬", "億"};
const char *const kPinyin[15] = {"líng", "yī", "èr",  "sān",  "sì",  "wǔ",  "liù", "qī",
                                 "bā",   "jiǔ", "shí", "bǎi", "qiān", "wàn", "yì"};

// One value is shared by every list, so pages added later to an open list use the form set last.
int simpleForm = 1;  // set at the prompt, kept until the next

const char *Numeral(uint8_t code) {
  if (!simpleForm && (code == kWan || code == kYi)) return kFullLarge[code - kWan];
  return kNumerals[code];
}

// Splits n into hundred-millions, ten-thousands and the rest, and spells each non-zero group
// through NumbersSpell. Empty groups must be skipped, since NumbersSpell would write 零 for them:
// 100000005 gives 一亿零五, with no 万. The longest result in range is 18 codes, for 1999999999.
int Codes(uint32_t n, uint8_t *codes) {
  if (n == 0) {
    codes[0] = kLing;
    return 1;
  }
  int fill = 0;
  uint32_t rest = n;
  if (rest >= 100000000) {
    fill = NumbersSpell(codes, fill, rest / 100000000);
    codes[fill++] = kYi;
    rest %= 100000000;
  }
  if (rest > 9999) {
    fill = NumbersSpell(codes, fill, rest / 10000);
    codes[fill++] = kWan;
    rest %= 10000;
  }
  if (rest > 0) fill = NumbersSpell(codes, fill, rest);
  return fill;
}

// Whether the next syllable may be written onto this one: true for the digits 1 to 9 and 十, false
// for 零 and the larger units, which end a pinyin word.
bool Joins(uint8_t code) { return code >= 1 && code <= kShi; }

// The key holds the raw four bytes of the page's first number, and a key length of 4 is the only
// sign that a start is stored.
uint32_t StoredStart(Uses *uses, bool *has) {
  uint32_t s = 0;
  *has = uses->keyLength == 4;
  if (*has) memcpy(&s, uses->key, 4);
  return s;
}

void Store(Uses *uses, uint32_t start) {
  memcpy(uses->key, &start, 4);
  uses->keyLength = 4;
}

}  // namespace

int NumbersSpell(uint8_t *codes, int fill, uint32_t m) {
  if (m >= 10000) m %= 10000;
  // A group after an earlier one that lacks its thousands digit needs a linking 零: 10005 is
  // spelled 一万零五.
  if (fill > 0 && m < 1000) codes[fill++] = kLing;
  bool lingAfterThousands = false;
  if (m >= 1000) {
    codes[fill++] = (uint8_t)(m / 1000);
    codes[fill++] = kQian;
    uint32_t r = m % 1000;
    // A gap in the hundreds is bridged by one 零, as in 1005, 一千零五.
    if (r >= 1 && r <= 99) {
      codes[fill++] = kLing;
      lingAfterThousands = true;
    }
  }
  uint32_t rest = m % 1000;
  bool hundreds = false;
  if (rest >= 100) {
    codes[fill++] = (uint8_t)(rest / 100);
    codes[fill++] = kBai;
    hundreds = true;
    uint32_t r = rest % 100;
    if (r >= 1 && r <= 9 && !lingAfterThousands) codes[fill++] = kLing;
  }
  uint32_t tens = rest % 100;
  if (tens >= 10) {
    // The digit before 十 is left out for 10 to 19 unless hundreds precede it: 15 gives 十五, but 115
    // gives 一百一十五.
    if (tens >= 20 || hundreds) codes[fill++] = (uint8_t)(tens / 10);
    codes[fill++] = kShi;
  }
  if (tens % 10) codes[fill++] = (uint8_t)(tens % 10);
  return fill;
}

// Example: 12 gives "12 十二 shí'èr". The pinyin is grouped into words by Joins and the length of
// the current run, so 1234 reads "yīqiān èrbǎi sānshísì".
std::string NumbersLine(uint32_t n) {
  uint8_t codes[NUMBERS_CODES_MAX];
  int count = Codes(n, codes);
  std::string line = std::to_string(n) + " ";
  for (int i = 0; i < count; i++) line += Numeral(codes[i]);
  line += " ";
  int run = 0;  // syllables joined so far
  for (int i = 0; i < count; i++) {
    uint8_t c = codes[i];
    if (i > 0) {
      if (!Joins(codes[i - 1])) {
        line += " ";
        // èr begins with a vowel, so an apostrophe parts it from the syllable it is joined to.
        run = 0;
      } else if (c == 2) {
        line += "'";
      } else if ((c == kWan || c == kYi) && run >= 2) {
        line += " ";
        run = 0;
      }
    }
    line += kPinyin[c];
    run++;
  }
  return line;
}

void NumbersSetSimpleForm(int simple) { simpleForm = simple ? 1 : 0; }

// The start is chosen in order of precedence: a non-empty start text, then the stored key
// (previous, refill or next page), then the mode or fraction. A jump to the first page, last page
// or a fraction therefore takes effect only while the key length is not 4.
KVStatus NumbersPage(Wenjian *document, int mode, const char *start, double fraction) {
  Uses *uses = WjUses(document);
  if (!uses || !KV_VALID(uses)) return KV_ERR_PARAM;
  uint32_t begin = 0, count = NUMBERS_PAGE;
  bool has = false;
  uint32_t s = StoredStart(uses, &has);
  if (start && *start) {
    unsigned long long n = strtoull(start, nullptr, 10);
    // Larger numbers are clamped, and text without leading digits reads as 0.
    begin = n > NUMBERS_MAX ? NUMBERS_MAX : (uint32_t)n;
    WjClear(document);
  } else if (has) {
    if (mode == UU_PAGE_PREVIOUS) {
      if (s == 0) return KV_NOT_OK;
      // A short page keeps the numbers from overlapping: with a stored start of 100 it holds 0 to
      // 99.
      if (s < (uint32_t)NUMBERS_PAGE) {
        begin = 0;
        count = s;
      } else {
        begin = s - NUMBERS_PAGE;
      }
    } else if (WjLength(document) == 0) {
      begin = s;
    } else if (s >= kLastPageStart) {
      uses->complete = 1;
      return KV_NOT_OK;
    } else {
      begin = s + NUMBERS_PAGE;
    }
  } else {
    // The fraction is clamped to 0..1 before scaling, so 0.5 starts at 1000000000.
    if (mode == UU_PAGE_FIRST)
      begin = 0;
    else if (mode == UU_PAGE_LAST)
      begin = kLastPageStart;
    else
      begin = (uint32_t)(std::min(std::max(fraction, 0.0), 1.0) * NUMBERS_MAX);
    WjClear(document);
    uses->complete = 0;
  }
  Store(uses, begin);
  for (uint32_t i = 0; i < count; i++) {
    uint32_t n = begin + i;
    WjAppendLine(document, NumbersLine(n).c_str());
    // Stops a page that starts near the end; a start of 2000000000 gives one line.
    if (n == NUMBERS_MAX) {
      uses->complete = 1;
      break;
    }
  }
  if (mode != UU_PAGE_PREVIOUS) UUSetNextPageKey(document, uses->keyLength, uses->key);
  return KV_OK;
}

double NumbersPosition(Wenjian *document) {
  ListPages *pages = UUListPages(document);
  Uses *uses = WjUses(document);
  uint32_t s = 0;
  // The first page in the page list is preferred, as the key in uses moves with each page loaded.
  // A start of 500000000 gives 0.25.
  if (pages && pages->count && pages->page[0].keyLength == 4)
    memcpy(&s, pages->page[0].key, 4);
  else if (uses && KV_VALID(uses) && uses->keyLength == 4)
    memcpy(&s, uses->key, 4);
  return s > NUMBERS_MAX ? 0 : (double)s / NUMBERS_MAX;
}

KVStatus NumbersFill(Wenjian *document) {
  Uses *uses = WjUses(document);
  if (!uses) return KV_ERR_PARAM;
  WjSetTitle(document, "List Numbers");
  uses->keyLength = 0;
  const char *start = UUArg(uses, 1);
  // The start passed is never empty, so NumbersPage takes its start-text branch and clears the
  // document.
  KVStatus status = NumbersPage(document, UU_PAGE_AT_KEY, start && *start ? start : "0", 0);
  ShowInvalidateW(document);
  return status;
}

namespace {
void AskStartDone(KVStatus status, const char *text, void *) {
  // A cancelled or empty prompt opens nothing.
  if (status != KV_OK || !text || !*text) return;
  UUOpen(nullptr, UU_ROW_CHOOSE, UK_NUMBERS, text, nullptr);
}
}  // namespace

void NumbersAskStart() {
  NumbersSetSimpleForm(OptSimpleForm(OPT_QUERY));
  UUPrompt("List numbers starting with...", "(enter a number between 0 and 2000000000):", "0", AskStartDone,
           nullptr);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "dict/ch_hzfilter.h"

#include "core/ch_opt.h"
#include "dict/ch_codetab.h"
#include "textmodel/ch_w.h"

namespace {

constexpr uint32_t kFirstFiltered = 0x4E00;  // the unified ideographs GB 2312 and Big5 draw from
constexpr uint32_t kLastFiltered = 0x9FA5;
constexpr uint32_t kIdeographicZero = 0x3007;  // 〇, in neither table but common
int filterOn = 1;  // the user's setting (optHanziFilter)

}  // namespace

int HanziFilterOn(int op) { return OptFlagOp(&filterOn, op); }

void HanziFilterBindOptions() { OptBindFlag("optHanziFilter", HanziFilterOn); }

// Without both code tables the filter cannot tell common from rare, so it
// stands aside rather than empty every list; the tables' load has already
// reported what is missing.
int HanziFilterActive() { return filterOn && Big5TableLoaded() && GbTableLoaded() ? 1 : 0; }

int HanziFilterAllows(uint32_t codePoint) {
  if (!HanziFilterActive()) return 1;
  if (codePoint == kIdeographicZero) return 1;
  if (codePoint < kFirstFiltered || codePoint > kLastFiltered) return 0;
  // Both calls answer whether the code lies in the proper area, not merely
  // whether the extended table has one.
  return UniToBig5Code(codePoint, nullptr) || UniToGbCode(codePoint, nullptr) ? 1 : 0;
}

size_t HanziFilterList(uint32_t *codePoints, size_t count) {
  if (!codePoints) return 0;
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i)
    if (HanziFilterAllows(codePoints[i])) codePoints[kept++] = codePoints[i];
  return kept;
}

const char *HanziFilterLabel() { return filterOn ? HANZI_FILTER_ON_LABEL : HANZI_FILTER_OFF_LABEL; }

KVStatus HanziFilterFootnote(Wenjian *list) {
  KV_CHECK_OR_RETURN(list, KV_ERR_BOGUS_STRUCT);
  const char *label = HanziFilterLabel();
  while (*label == ' ') ++label;
  KVStatus status = WjAppendStr(list, "\n");
  if (status != KV_OK) return status;
  uint32_t n = WjPrintF('a', list,
                        "This list was produced with \xE2\x80\x9CHanzi filter\xE2\x80\x9D (in the Options menu) "
                        "set to \xE2\x80\x9C%s\xE2\x80\x9D.",
                        label);
  return n ? KV_OK : KV_ERR_WRITE;
}

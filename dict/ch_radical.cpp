// SPDX-License-Identifier: GPL-3.0-or-later
#include "dict/ch_radical.h"

#include "core/ch_err.h"
#include "core/ch_utf8.h"
#include "dict/ch_codetab.h"

namespace {

// Radicals 1..214 in order, as CJK unified ideographs.
const char32_t kRadicals[] =
    U"一丨丶丿乙亅二亠人儿入八冂冖冫几凵刀力勹匕匚匸十卜卩厂厶又口囗土士夂夊夕大女子宀寸小尢尸屮山巛工己巾干幺广廴廾弋弓彐彡彳"
    U"心戈戶手支攴文斗斤方无日曰月木欠止歹殳毋比毛氏气水火爪父爻爿片牙牛犬玄玉瓜瓦甘生用田疋疒癶白皮皿目矛矢石示禸禾穴立竹米糸缶网"
    U"羊羽老而耒耳聿肉臣自至臼舌舛舟艮色艸虍虫血行衣襾見角言谷豆豕豸貝赤走足身車辛辰辵邑酉釆里金長門阜隶隹雨靑非面革韋韭音頁風飛食首"
    U"香馬骨高髟鬥鬯鬲鬼魚鳥鹵鹿麥麻黃黍黑黹黽鼎鼓鼠鼻齊齒龍龜龠";
// The extra element is the literal's closing zero. Radical n stands at index n - 1, so a character
// lost or doubled in the string would shift every radical after it.
static_assert(sizeof kRadicals / sizeof kRadicals[0] == KX_RADICAL_COUNT + 1, "214 radicals");

// Last radical number of each stroke count 1..17.
const int kLastOfStrokes[17] = {6, 29, 60, 94, 117, 146, 166, 175, 186, 194, 200, 204, 208, 210, 211, 213, 214};

}  // namespace

uint32_t NthKXRadical(int n) {
  if (n < 1 || n > KX_RADICAL_COUNT) {
    GenericError("NthKXRadical", nullptr);
    n = 1;
  }
  return kRadicals[n - 1];
}

int KXRadicalStrokes(int n) {
  if (n < 1 || n > KX_RADICAL_COUNT) return 0;
  // The first entry not below n gives the count: 30 is past 6 and 29 but within 60, so s is 2 and
  // the answer 3 strokes.
  for (int s = 0; s < 17; s++)
    if (n <= kLastOfStrokes[s]) return s + 1;
  return 0;
}

// ---- the radical of a character -----------------------------------------------------------

namespace {

#include "dict/ch_radruns.inc"

struct ExtensionBlock {
  uint32_t first, last;
  const uint32_t *runs;
};
// Each runs table is indexed by the radical number itself, not by n - 1, and holds the code point
// where that radical's run starts, or 0 where it has none.
const ExtensionBlock kBlocks[KX_EXTENSION_BLOCKS] = {
    {0x3400, 0x4DB5, kExtARuns},   {0x20000, 0x2A6D6, kExtBRuns}, {0x2A700, 0x2B734, kExtCRuns},
    {0x2B740, 0x2B81D, kExtDRuns}, {0x2B820, 0x2CEA1, kExtERuns},
};

// Radicals of U+9FA6..U+9FD5, added after the unified block was ordered.
const uint8_t kLateRadicals[48] = {86,  72,  22,  140, 156, 159, 167, 187, 187, 167, 77,  31,
                                   167, 32,  5,   64,  32,  140, 42,  12,  24,  149, 32,  86,
                                   107, 140, 140, 149, 159, 109, 75,  113, 113, 9,   60,  60,
                                   140, 145, 85,  32,  112, 167, 195, 15,  140, 140, 167, 195};

// The twelve unified ideographs among the compatibility ideographs.
struct UnifiedCompat {
  uint32_t codePoint;
  uint8_t radical;
};
const UnifiedCompat kUnifiedCompat[] = {{0xFA0E, 29},  {0xFA0F, 32},  {0xFA11, 46},  {0xFA13, 75},
                                        {0xFA14, 75},  {0xFA1F, 140}, {0xFA21, 142}, {0xFA23, 156},
                                        {0xFA24, 162}, {0xFA27, 167}, {0xFA28, 167}, {0xFA29, 170}};

// Characters whose place in their block disagrees with their radical.
const UnifiedCompat kStrays[] = {{0x2A57F, 209}, {0x2AD4A, 66}};

}  // namespace

int ZiRadicalOf(uint32_t codePoint) {
  // Looked up before the mapping below, so these twelve keep the radical given here.
  for (const UnifiedCompat &u : kUnifiedCompat)
    if (u.codePoint == codePoint) return u.radical;
  if (UniIsCompatIdeograph(codePoint)) codePoint = CompatibleCharOf(codePoint);
  if (codePoint >= 0x4E00 && codePoint <= 0x9FA5) {
    // The block is ordered by radical, so the highest radical not above the character is its own:
    // for U+660E, radical 73 (U+66F0) is too high and 72 (U+65E5) fits.
    for (int n = KX_RADICAL_COUNT; n > 1; n--)
      if (kRadicals[n - 1] <= codePoint) return n;
    return 1;
  }
  if (codePoint >= 0x9FA6 && codePoint <= 0x9FD5) return kLateRadicals[codePoint - 0x9FA6];
  // These must come before the block search, which goes by place alone and would answer with the
  // neighbours' radical.
  for (const UnifiedCompat &u : kStrays)
    if (u.codePoint == codePoint) return u.radical;
  for (const ExtensionBlock &b : kBlocks) {
    if (codePoint < b.first || codePoint > b.last) continue;
    // Empty runs are skipped, since their 0 is below any code point and would match at once.
    for (int n = KX_RADICAL_COUNT; n > 1; n--)
      if (b.runs[n] != 0 && b.runs[n] <= codePoint) return n;
    return 1;
  }
  return 0;
}

KVStatus ZiKangxiRadicalInfo(int radical, KXRadicalInfo *info) {
  if (!info) return KV_ERR_PARAM;
  *info = KXRadicalInfo{};
  // Checked after the record is cleared, so a bad number still leaves zeros behind.
  if (radical < 1 || radical > KX_RADICAL_COUNT) return KV_ERR_PARAM;
  for (int i = 0; i < KX_EXTENSION_BLOCKS; i++) {
    const ExtensionBlock &b = kBlocks[i];
    if (b.runs[radical] == 0) continue;
    info->first[i] = b.runs[radical];
    info->last[i] = b.last;
    // A run ends just before the next radical that has one, however many empty ones lie between;
    // with none after it, it reaches the block's end.
    for (int n = radical + 1; n <= KX_RADICAL_COUNT; n++)
      if (b.runs[n] != 0) {
        info->last[i] = b.runs[n] - 1;
        break;
      }
  }
  return KV_OK;
}

#include "dict/ch_radical.h"

#include "core/ch_err.h"

namespace {

// Radicals 1..214 in order, as CJK unified ideographs.
const char32_t kRadicals[] =
    U"一丨丶丿乙亅二亠人儿入八冂冖冫几凵刀力勹匕匚匸十卜卩厂厶又口囗土士夂夊夕大女子宀寸小尢尸屮山巛工己巾干幺广廴廾弋弓彐彡彳"
    U"心戈戶手支攴文斗斤方无日曰月木欠止歹殳毋比毛氏气水火爪父爻爿片牙牛犬玄玉瓜瓦甘生用田疋疒癶白皮皿目矛矢石示禸禾穴立竹米糸缶网"
    U"羊羽老而耒耳聿肉臣自至臼舌舛舟艮色艸虍虫血行衣襾見角言谷豆豕豸貝赤走足身車辛辰辵邑酉釆里金長門阜隶隹雨靑非面革韋韭音頁風飛食首"
    U"香馬骨高髟鬥鬯鬲鬼魚鳥鹵鹿麥麻黃黍黑黹黽鼎鼓鼠鼻齊齒龍龜龠";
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
  for (int s = 0; s < 17; s++)
    if (n <= kLastOfStrokes[s]) return s + 1;
  return 0;
}

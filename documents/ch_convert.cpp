// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/ch_convert.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ch_opt.h"
#include "core/ch_str.h"
#include "core/ch_utf8.h"
#include "dict/ch_band.h"
#include "dict/ch_ciword.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_glosskind.h"
#include "dict/ch_headword.h"
#include "dict/ch_keys.h"
#include "dict/ch_pinyin.h"
#include "dict/ch_wordset.h"
#include "dict/ch_zientry.h"
#include "dict/ch_zifreq.h"
#include "documents/ch_formphrase.h"
#include "documents/ch_xform.h"
#include "storage/ch_tree.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_find.h"
#include "windows/ch_la.h"
#include "windows/ch_show.h"
#include "windows/ch_vindo.h"
#include "windows/ch_workjob.h"

namespace {

constexpr uint32_t kFixOpen = 0x3010;   // 【
constexpr uint32_t kFixClose = 0x3011;  // 】
constexpr uint32_t kFixChoice = 0x25CE; // ◎
constexpr size_t kEntryMax = 3000;      // bytes of a zidian entry read
constexpr int kWindow = 11;             // 5 before, the character, 5 after
constexpr int kMiddle = 5;
// The source read around the character: wider than the window, so that
// the window still holds 5 hanzi on a side past a line end and its indent.
constexpr int kRead = 21;
constexpr int kReadMiddle = 10;
constexpr int kHeadwordMax = 83;        // code points of a headword read for its form
constexpr uint32_t kCacheCount = CONVERT_CACHE_LAST - CONVERT_CACHE_FIRST + 1;  // 27,558
constexpr int32_t kEnded = -1;

struct ConvertState {
  int toSimple;
  int mark;
  const Band *band;
  int32_t window[kRead];  // the source read: 0 before the text starts, -1 after it ends
  uint8_t lengths[kRead]; // UTF-8 bytes of each entry in the source
  uint32_t candidates[CONVERT_FORMS_MAX + 1];
  uint32_t *cache;
  FILE *data;
  TreeHandle *tree;
  uint64_t needingFixes;
  uint64_t changed;
  uint64_t settledByWord;
  uint64_t settledAlone;
  uint64_t settledByContext;
  int64_t firstChange;
  int protectedSpan;
  int sourceEnded;
  // What the division asked before, for the runs that come again: the
  // words beginning a run of hanzi (by its characters), and the form of a
  // cidian entry's headword (by its position).
  struct Beginnings {
    uint8_t words[kWindow + 1];    // 1 cidian word, 2 phrase of the table only
    uint16_t values[kWindow + 1];  // the cidian word's frequency value
  };
  std::unordered_map<std::u32string, Beginnings> beginnings;
  std::unordered_map<long, std::u32string> headwordForms;
  std::unordered_map<std::u32string, long> positions;  // a cidian word's first entry
  // The candidates of each character with several, read from its entry once.
  std::unordered_map<uint32_t, std::vector<uint32_t>> several;
  // The readings of a word's character (by the word and the place).
  std::unordered_map<std::u32string, std::vector<PinyinCode>> readings;
  // A long range whose divisions come often enough asks the cidian's
  // headwords read into memory in place of the tree (see WantWordsInMemory).
  int wordsInMemory;
  int wordsTried;
  uint64_t divisions;  // made from the tree so far
  uint32_t rangeStart, rangeBytes, at;  // the range and the read position
  CiWordSet words;
  // Scores of characters standing alone, by their rank (0: not yet read).
  FILE *frequencies;
  int frequenciesTried;
  std::unordered_map<uint32_t, double> lone;
  // Which side's form only each character is: 1 full (來), -1 simple (来),
  // 0 both or neither (see OneSideOnly).
  std::unordered_map<uint32_t, int8_t> sides;
  // The form of each character that names a place where another is a
  // verb (see PlaceNounForm; 0: none).
  std::unordered_map<uint32_t, uint32_t> placeForms;
  // Each character's forms' glosses, for the forms a sense settles (see
  // FormBySense): the glosses of each candidate's own entry.
  std::unordered_map<uint32_t, std::vector<std::string>> formGlosses;
  // Each full form written as the main full form it is an equivalent of
  // (see MainFullForm).
  std::unordered_map<uint32_t, uint32_t> mainForms;
  // Each character's form as a surname (see SurnameForm; 0: none), and
  // whether its other form is a preposition (see NamesAPerson).
  struct Surname {
    uint32_t form;
    bool preposition;
  };
  std::unordered_map<uint32_t, Surname> surnames;
  // The form of each character glossed 'inside' (see InsideAfterPlace; 0:
  // none).
  std::unordered_map<uint32_t, uint32_t> insideForms;
  // The kind of each piece of a division asked (see PieceKind).
  std::unordered_map<std::u32string, GlossKind> kinds;
  // The source, for the cells of a box-drawn table (see CellRuns).
  Wenjian *source;
  // A word wrapped inside a table cell runs on in the same cell on the line
  // below (or began on the line above): the cell's text there, the hanzi
  // nearest the character first; read once per character (cellsRead).
  std::u32string cellAfter, cellBefore;
  int cellsRead;
  // After FormByWord left the middle alone: what the best division loses
  // when the middle and its neighbour on each side (0 left, 1 right) are
  // made one piece (0 where the two are no word or phrase, or no division
  // was made).
  double pairLoss[2];
};
constexpr size_t kRememberedMax = 1 << 16;  // entries of each memory before it starts again

ConvertRunReport lastRun{};
int failCache = 0;

// Full forms that are variants of a commoner full form: read as the simple
// form they stand for before the look-up.
struct Pair {
  uint32_t from, to;
};
constexpr Pair kVariantFullForms[] = {
    {0x9C1B, 0x9CC1}, {0x50DE, 0x4F2A}, {0x53A0, 0x5395}, {0x9854, 0x989C}, {0x95B2, 0x9605},
    {0x9332, 0x5F55}, {0x9196, 0x915D}, {0x6ED9, 0x6C47}, {0x7232, 0x4E3A}, {0x7523, 0x4EA7},
    {0x7D76, 0x7EDD}, {0x7DD1, 0x7EFF}, {0x85F4, 0x8574}, {0x88CF, 0x91CC}, {0x8947, 0x88E5},
    {0x8AAC, 0x8BF4}, {0x8B21, 0x8C23}, {0x6DE8, 0x51C0}, {0x6D44, 0x51C0}, {0x8F3C, 0x8F92},
    {0x9031, 0x5468},
};

// The forms dictionary text prefers where no word decides.
constexpr Pair kPreferredFullForms[] = {
    {0x4E11, 0x919C}, {0x4E48, 0x9EBC}, {0x4E8E, 0x65BC}, {0x4E91, 0x96F2}, {0x4EF7, 0x50F9},
    {0x51B2, 0x885D}, {0x51C6, 0x6E96}, {0x51E0, 0x5E7E}, {0x53F6, 0x8449}, {0x540E, 0x5F8C},
    {0x54B8, 0x9E79}, {0x574F, 0x58DE}, {0x575B, 0x58C7}, {0x5C38, 0x5C4D}, {0x5C3D, 0x76E1},
    {0x5E18, 0x7C3E}, {0x5E76, 0x4E26}, {0x5F53, 0x7576}, {0x5F81, 0x5FB5}, {0x677E, 0x9B06},
    {0x6CE8, 0x8A3B}, {0x6D12, 0x7051}, {0x70DF, 0x7159}, {0x810F, 0x9AD2}, {0x83B7, 0x7372},
    {0x8C37, 0x7A40}, {0x949F, 0x9418}, {0x987B, 0x9B1A},
};
// Simple forms dictionary text keeps as they are.
constexpr uint32_t kKeptInDictionaryText[] = {
    0x514B, 0x5212, 0x522E, 0x5236, 0x5377, 0x53EA, 0x53F0, 0x540C, 0x5411,
    0x56F0, 0x677F, 0x75C7, 0x7D2F, 0x81F4, 0x820D, 0x8868, 0x91C7, 0x9762,
};

// ---- reading entries ----------------------------------------------------------------------

// The entry's top line (from after the character), or false without an entry.
bool EntryTopLine(uint32_t c, char *buffer, size_t size, const char **afterCharacter) {
  KVStatus status = KV_OK;
  long position = ZiAskIndex(c, &status);
  if (position < 0 || DictReadRecordText(CZY_ZIDIAN, position, buffer, size) != KV_OK) return false;
  char *newline = strchr(buffer, '\n');
  if (newline) *newline = 0;
  int32_t first = 0;
  int length = Utf8DecodeChar(buffer, &first);
  if (length <= 0 || static_cast<uint32_t>(first) != c) return false;
  *afterCharacter = buffer + length;
  return true;
}

// A mark "(S" or "(F", one hanzi and ")" at p: its kind ('S', 'F') and
// character, else 0.
int MarkAt(const char *p, uint32_t *x) {
  if (p[0] != '(' || (p[1] != 'S' && p[1] != 'F')) return 0;
  int32_t c = 0;
  int length = Utf8DecodeChar(p + 2, &c);
  if (length <= 0 || c <= 0 || !UniIsHanzi(static_cast<uint32_t>(c)) || p[2 + length] != ')') return 0;
  *x = static_cast<uint32_t>(c);
  return p[1];
}

const char *SkipSpaces(const char *p) {
  while (*p == ' ') p++;
  return p;
}

bool Holds(const uint32_t *forms, int count, uint32_t c) { return std::find(forms, forms + count, c) != forms + count; }

// The forms of c in the direction asked that its entry's top line (from
// after the character) gives (see GetJiantiFantiForms).
int FormsOfTopLine(uint32_t c, const char *p, uint32_t *forms, int toSimple);

// ---- writing -------------------------------------------------------------------------------

void Append(Wenjian *out, uint32_t c) { WjAppendCodePoint(out, c); }

void WriteCounted(ConvertState *s, Wenjian *out, uint32_t t, uint32_t v) {
  Append(out, t);
  if (t != v) s->changed++;
}

void WriteDecided(ConvertState *s, Wenjian *out, uint32_t t, uint32_t v) {
  WriteCounted(s, out, t, v);
  if (s->cache && v <= CONVERT_CACHE_LAST) s->cache[v - CONVERT_CACHE_FIRST] = t;
}

// ---- the band rules (full form, dictionary text) ---------------------------------------------

bool ContentHolds(const Band *band, const char *text) {
  return band && band->content && strstr(band->content, text) != nullptr;
}

// 里 stays after a numeral (三里, "three li").
bool LiAfterNumeral(const Band *band) {
  if (!band || !band->content) return false;
  const char *li = strstr(band->content, "\xE9\x87\x8C");  // 里
  if (!li || li == band->content) return false;
  const char *p = li - 1;
  while (p > band->content && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) p--;
  int32_t before = 0;
  if (Utf8DecodeChar(p, &before) != li - p) return false;
  static const uint32_t kNumerals[] = {0x4E00, 0x4E8C, 0x4E09, 0x56DB, 0x4E94, 0x516D, 0x4E03,
                                       0x516B, 0x4E5D, 0x5341, 0x767E, 0x5343, 0x4E07};
  return std::find(std::begin(kNumerals), std::end(kNumerals), static_cast<uint32_t>(before)) != std::end(kNumerals);
}

// `settled`: the form the character takes standing alone (the form table's
// entry of it), or 0.
uint32_t BandRules(const Band *band, uint32_t v, const uint32_t *candidates, uint32_t settled) {
  if (band && band->commentFlag) {
    if (const char *sf = strstr(band->comment, "[SF")) {
      const char *p = sf + 3;
      while (*p && *p != ']') {
        int32_t c = 0;
        int length = Utf8DecodeChar(p, &c);
        if (length <= 0) break;
        p += length;
        if (static_cast<uint32_t>(c) != v) continue;
        if (*p != ':') return v;
        int32_t x = 0;
        int more = Utf8DecodeChar(p + 1, &x);
        return more > 0 && x > 0 && UniIsHanzi(static_cast<uint32_t>(x)) ? static_cast<uint32_t>(x) : v;
      }
    }
  }
  if (band && band->code == B_MW) {
    switch (v) {
      case 0x53D1: return 0x767C;  // 发 發
      case 0x53EA: return 0x96BB;  // 只 隻
      case 0x6746: return 0x687F;  // 杆 桿
      case 0x9762: return v;       // 面
      default: break;
    }
  }
  if (band && ((band->side == BAND_SIDE_CE && !CZYCidianFlag()) || (band->side == BAND_SIDE_EC && !CZYYinghanFlag())))
    return v;
  for (const Pair &p : kPreferredFullForms)
    if (p.from == v) return p.to;
  bool definition = band && band->code == B_DF;
  switch (v) {
    case 0x53D1: return definition && ContentHolds(band, "f\xC3\xA0") ? 0x9AEE : 0x767C;   // 发: fà 髮, else 發
    case 0x5E72: return definition && ContentHolds(band, "g\xC4\x81n") ? 0x4E7E : 0x5E79;  // 干: gān 乾, else 幹
    case 0x6746: return definition && ContentHolds(band, "g\xC7\x8En") ? 0x687F : v;       // 杆: gǎn 桿
    case 0x7CFB: return definition && ContentHolds(band, "j\xC3\xAC") ? 0x7E6B : v;        // 系: jì 繫
    case 0x91CC: return LiAfterNumeral(band) ? v : 0x88E1;                                   // 里 / 裡
    default: break;
  }
  if (std::find(std::begin(kKeptInDictionaryText), std::end(kKeptInDictionaryText), v) != std::end(kKeptInDictionaryText))
    return v;
  return settled ? settled : candidates[0];
}

// ---- one character ------------------------------------------------------------------------------

bool IsGap(int32_t c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == 0xA0; }

// The upright lines of a box-drawn table: │ ┃ ║.
bool IsCellWall(int32_t c) { return c == 0x2502 || c == 0x2503 || c == 0x2551; }

constexpr size_t kCellLineMax = 4096;  // bytes of a table line read

// The line of the source starting at `start` (bytes), without its newline,
// as code points; false past the end or over kCellLineMax.
bool SourceLine(Wenjian *source, uint32_t start, std::u32string *line) {
  line->clear();
  if (WjSeek(source, start) != KV_OK) return false;
  for (uint32_t bytes = 0; bytes < kCellLineMax;) {
    int length = 0;
    int c = WjGetCharLen(source, &length);
    if (c < 0 || length <= 0 || c == '\n') return c == '\n' || !line->empty();
    line->push_back(char32_t(c));
    bytes += uint32_t(length);
  }
  return false;
}

// Where the upright lines of a table line stand (code point indexes).
std::vector<size_t> CellWalls(const std::u32string &line) {
  std::vector<size_t> walls;
  for (size_t i = 0; i < line.size(); i++)
    if (IsCellWall(int32_t(line[i]))) walls.push_back(i);
  return walls;
}

// The text of cell `k` (between walls k and k + 1) of a line with the
// same walls as its neighbour, without the spaces.
bool CellText(const std::u32string &line, size_t walls, size_t k, std::u32string *text) {
  std::vector<size_t> at = CellWalls(line);
  if (at.size() != walls || k + 1 >= at.size()) return false;
  text->clear();
  for (size_t i = at[k] + 1; i < at[k + 1]; i++)
    if (!IsGap(int32_t(line[i]))) text->push_back(line[i]);
  return true;
}

// In a box-drawn table a cell's text wraps within the cell: the character
// converted that ends its cell's text (only spaces before the wall) runs on
// in the same cell of the next line, and one that begins it runs on from
// the same cell of the line before, where those lines have the same walls
// (a ruled line ├──┼ has none, so a row's cells stay apart).
void CellRuns(ConvertState *s) {
  s->cellsRead = 1;
  s->cellAfter.clear();
  s->cellBefore.clear();
  if (!s->source) return;
  bool after = false, before = false;
  for (int j = kReadMiddle + 1; j < kRead && s->window[j] != kEnded && s->window[j] != '\n'; j++)
    if (!IsGap(s->window[j])) {
      after = IsCellWall(s->window[j]);
      break;
    }
  for (int j = kReadMiddle - 1; j >= 0 && s->window[j] != '\n'; j--)
    if (!IsGap(s->window[j])) {
      before = IsCellWall(s->window[j]);
      break;
    }
  if (!after && !before) return;
  Wenjian *source = s->source;
  // The source is read up to the window's last character.
  const uint32_t kept = WjPos(source);
  uint32_t middleAt = kept;
  for (int i = kReadMiddle; i < kRead; i++) middleAt -= s->lengths[i];
  // The line holding the character.
  bool whole = WjSeek(source, middleAt + s->lengths[kReadMiddle]) == KV_OK && WjLineStart(source) == KV_OK;
  const uint32_t start = WjPos(source);
  std::u32string line, other, cell;
  if (whole && SourceLine(source, start, &line)) {
    const uint32_t next = WjPos(source);  // the line below starts after the newline
    // The character's place on its line: count the code points before it.
    size_t index = 0;
    if (WjSeek(source, start) == KV_OK)
      while (WjPos(source) < middleAt && WjGetCharLen(source, nullptr) >= 0) index++;
    std::vector<size_t> walls = CellWalls(line);
    size_t k = 0;
    while (k < walls.size() && walls[k] < index) k++;
    // Cell k - 1 holds the character (walls k - 1 and k around it).
    if (k > 0 && k < walls.size() && index < line.size()) {
      if (after && SourceLine(source, next, &other) && CellText(other, walls.size(), k - 1, &cell))
        s->cellAfter = cell;
      if (before && start > 0 && WjSeek(source, start) == KV_OK && WjLineStart(source) == KV_OK &&
          SourceLine(source, WjPos(source), &other) && CellText(other, walls.size(), k - 1, &cell))
        s->cellBefore.assign(cell.rbegin(), cell.rend());
    }
  }
  WjSeek(source, kept);
}

// The window: the character and what the source holds on each side with
// the spaces, line ends and indents squeezed out, for they break no word
// (头 ending a line, 发 starting the next after its indent).  A table's
// wall beside the character leads on to the cell's text on the next or
// the previous line (see CellRuns).
void SqueezedWindow(ConvertState *s, int32_t w[kWindow]) {
  if (!s->cellsRead) CellRuns(s);
  w[kMiddle] = s->window[kReadMiddle];
  bool wall = false;
  size_t cell = 0;
  for (int i = kMiddle + 1, j = kReadMiddle + 1; i < kWindow; j++) {
    if (wall) w[i++] = cell < s->cellAfter.size() ? int32_t(s->cellAfter[cell++]) : kEnded;
    else if (j >= kRead || s->window[j] == kEnded) w[i++] = kEnded;
    else if (i == kMiddle + 1 && IsCellWall(s->window[j]) && !s->cellAfter.empty()) wall = true;
    else if (!IsGap(s->window[j])) w[i++] = s->window[j];
  }
  wall = false, cell = 0;
  for (int i = kMiddle - 1, j = kReadMiddle - 1; i >= 0; j--) {
    if (wall) w[i--] = cell < s->cellBefore.size() ? int32_t(s->cellBefore[cell++]) : ' ';
    else if (j < 0) w[i--] = ' ';
    else if (i == kMiddle - 1 && IsCellWall(s->window[j]) && !s->cellBefore.empty()) wall = true;
    else if (!IsGap(s->window[j])) w[i--] = s->window[j];
  }
}

bool IsHanzi(int32_t c) { return c > 0 && UniIsHanzi(static_cast<uint32_t>(c)); }

// Scores of a division (natural logarithms of shares per million): a word
// of the cidian by its frequency value (the half keeps a word without one
// above the floor), a phrase of the form table only as such a word; a
// character outside any word by how common it is: its rank r among the
// characters (the character frequency file) as kLoneShare / r per million,
// and never less than kLoneScore, the score of a character without a rank.
// So a common character standing alone beside a common word (的 after
// 下面) beats a rare word that takes it in (面的 'minibus' in 按下面的方法),
// while a character without a rank costs more than any word and the fewest
// pieces win.
constexpr double kPerMillion = 13.815510557964274;  // ln 1e6
constexpr double kWordFloor = 0.5;
constexpr double kLoneScore = -2 * kPerMillion;
constexpr double kLoneShare = 10000;  // per million, of the commonest character (rank 1)

double WordScore(uint16_t value) {
  return std::log((value == CI_NO_FREQ ? 0.0 : double(value)) + kWordFloor) - kPerMillion;
}

// A piece of m characters: a cidian word (kind 1) by its value, a phrase
// of the table only (kind 2) as a word without one; but a phrase of two
// characters that is no word is mostly a word and what follows it (干的
// 'dry', 志于, 数里), so it weighs as a rarer word: it must not take a
// character from a word of the cidian (为主|干的 against 为|主干|的).
constexpr double kPairPhraseFloor = 0.2;
double PieceScore(uint8_t kind, uint16_t value, int m) {
  if (kind == 2 && m == 2) return std::log(kPairPhraseFloor) - kPerMillion;
  return WordScore(kind == 1 ? value : CI_NO_FREQ);
}

// The ranks come from text in simple form, where many full forms (軟, 據,
// 隻) never stand: converting to simple form, such a full form is as
// common as its commonest simple form, whose rank it takes.  Left without
// one, it would cost more than any word, and a rare word taking it in
// would break up the words around it.
double LoneScore(ConvertState *s, uint32_t c) {
  if (c < ZI_FREQ_FIRST || c > ZI_FREQ_LAST) return kLoneScore;
  auto known = s->lone.find(c);
  if (known != s->lone.end()) return known->second;
  if (!s->frequenciesTried) {
    s->frequenciesTried = 1;
    s->frequencies = ZiOpenFrequencyFile();
  }
  double score = kLoneScore;
  auto ranked = [](uint16_t value) { return value >= 4 && value < ZI_FREQ_RANK_MAX; };
  uint16_t value = s->frequencies ? ZiFrequency(s->frequencies, c) : ZI_FREQ_NONE;
  if (s->frequencies && s->toSimple && !ranked(value)) {
    uint32_t forms[CONVERT_FORMS_MAX + 1];
    int n = GetJiantiFantiForms(c, forms, 1);
    for (int i = 0; i < n; i++) {
      uint16_t own = forms[i] == c ? ZI_FREQ_NONE : ZiFrequency(s->frequencies, forms[i]);
      if (ranked(own) && (!ranked(value) || own < value)) value = own;
    }
  }
  if (ranked(value)) score = std::max(kLoneScore, std::log(kLoneShare * 4 / value) - kPerMillion);
  s->lone.emplace(c, score);
  return score;
}

// Reading the headwords into memory pays once the divisions still to come
// would cost more through the tree: judged after the first stretch of the
// range from how often divisions came in it.
constexpr uint32_t kJudgedAfter = 16 * 1024;  // bytes
constexpr double kDivisionsWorthLoading = 4000;
bool WantWordsInMemory(const ConvertState *s) {
  uint32_t done = s->at - s->rangeStart;
  if (done < kJudgedAfter || done >= s->rangeBytes) return false;
  return double(s->divisions) * double(s->rangeBytes - done) / double(done) >= kDivisionsWorthLoading;
}

// The form the cidian's first entry of word (m characters, a cidian word)
// gives its character at `at`, or 0.
uint32_t CidianWordForm(ConvertState *s, const uint32_t *span, int m, int at) {
  std::u32string word(reinterpret_cast<const char32_t *>(span), size_t(m));
  auto entry = s->positions.find(word);
  if (entry == s->positions.end()) {
    long found = -1;
    if (!(s->words.Loaded() ? s->words.IsWord(span, m, &found) : CiIsWordCached(&s->tree, span, m, &found)))
      found = -1;
    if (s->positions.size() >= kRememberedMax) s->positions.clear();
    entry = s->positions.emplace(std::move(word), found).first;
  }
  long position = entry->second;
  if (position < 0) return 0;
  auto known = s->headwordForms.find(position);
  if (known == s->headwordForms.end()) {
    uint32_t headword[kHeadwordMax + 1];
    if (CiHeadwordAtPos(position, headword, kHeadwordMax + 1, &s->data) != KV_OK) return 0;
    uint32_t form[kWindow + 1] = {};
    int written = HeadwordFirstForm(form, m, headword, s->toSimple);
    if (s->headwordForms.size() >= kRememberedMax) s->headwordForms.clear();
    known = s->headwordForms
                .emplace(position, std::u32string(reinterpret_cast<const char32_t *>(form), size_t(std::max(written, 0))))
                .first;
  }
  const std::u32string &form = known->second;
  return size_t(at) < form.size() && form[size_t(at)] ? uint32_t(form[size_t(at)]) : 0;
}

// The glosses of a character's zidian top line (none without an entry).
std::vector<std::string> CharacterGlosses(uint32_t c) {
  char entry[kEntryMax + 1];
  const char *p = nullptr;
  return EntryTopLine(c, entry, sizeof entry, &p) ? GlossesOfZiTopLine(p) : std::vector<std::string>{};
}

// The glosses and the kind of the cidian entry at a position (the cidian
// opened into *data on first use).
std::vector<std::string> RecordGlosses(FILE **data, long position) {
  std::vector<std::string> glosses;
  if (!*data) *data = CZYOpenDatabase(CZY_CIDIAN, "rb");
  Wenjian *record = *data ? WjNew() : nullptr;
  if (record && DictAppendFlatDbRec(record, *data, position, nullptr) == KV_OK)
    glosses = GlossesOfCiRecord(WjWholeText(record).c_str());
  if (record) WjFree(record);
  return glosses;
}

GlossKind RecordKind(FILE **data, long position) { return GlossKindOf(RecordGlosses(data, position)); }

// Whether an entry of the cidian at a position is marked a noun (its part
// of speech "n.", "n.pr.", "n.pl." ...).
bool RecordIsNoun(FILE **data, long position) {
  if (!*data) *data = CZYOpenDatabase(CZY_CIDIAN, "rb");
  Wenjian *record = *data ? WjNew() : nullptr;
  bool noun = false;
  if (record && DictAppendFlatDbRec(record, *data, position, nullptr) == KV_OK) {
    const std::string text = WjWholeText(record);
    for (size_t at = 0; at < text.size() && !noun;) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      size_t p = at;
      while (p < end && (text[p] == ' ' || std::isdigit(static_cast<unsigned char>(text[p])))) p++;
      if (text.compare(p, 3, "ps ") == 0) {
        p += 3;
        while (p < end && text[p] == ' ') p++;
        noun = p < end && text[p] == 'n' && (p + 1 == end || text[p + 1] == '.');
      }
      at = end + 1;
    }
  }
  if (record) WjFree(record);
  return noun;
}

// The kind of thing a piece of the division names (GlossKindOf): a lone
// character's by its zidian entry's top line, a cidian word's by its first
// entry; none for a phrase of the form table only.
GlossKind PieceKind(ConvertState *s, const uint32_t *piece, int m) {
  std::u32string key(reinterpret_cast<const char32_t *>(piece), size_t(m));
  auto known = s->kinds.find(key);
  if (known != s->kinds.end()) return known->second;
  GlossKind kind = GlossKind::kNone;
  long position = -1;
  if (m == 1) kind = GlossKindOf(CharacterGlosses(piece[0]));
  else if (s->words.Loaded() ? s->words.IsWord(piece, m, &position) : CiIsWordCached(&s->tree, piece, m, &position))
    kind = RecordKind(&s->data, position);
  if (s->kinds.size() >= kRememberedMax) s->kinds.clear();
  s->kinds.emplace(std::move(key), kind);
  return kind;
}

// The form of u among its candidates whose glosses name a place (舍
// 'residence; house') where another candidate's are a verb's (捨 'to give
// up'), 0 where its forms do not split so.  The glosses of each form are
// read from u's top line: those after a mark "(FX)" are X's until the next
// reading, the others u's own (the rare readings after "@@" left out).
uint32_t PlaceNounForm(ConvertState *s, uint32_t u, const uint32_t *candidates, int n) {
  auto known = s->placeForms.find(u);
  if (known != s->placeForms.end()) return known->second;
  char entry[kEntryMax + 1];
  const char *p = nullptr;
  std::vector<std::pair<uint32_t, std::vector<std::string>>> byForm;  // in the order met
  if (EntryTopLine(u, entry, sizeof entry, &p)) {
    static const char open[] = "\xE2\x80\x98", close[] = "\xE2\x80\x99";  // ‘ ’
    uint32_t form = u;
    for (const char *q = p; *q && strncmp(q, "@@", 2) != 0;) {
      uint32_t x = 0;
      if (*q == '[') {
        form = u, q++;
      } else if (MarkAt(q, &x) == 'F') {
        form = x, q++;
      } else if (strncmp(q, open, 3) == 0) {
        const char *end = strstr(q + 3, close);
        if (!end) break;
        auto at = std::find_if(byForm.begin(), byForm.end(), [&](const auto &f) { return f.first == form; });
        if (at == byForm.end()) at = byForm.insert(byForm.end(), {form, {}});
        at->second.emplace_back(q + 3, end);
        q = end + 3;
      } else {
        q++;
      }
    }
  }
  uint32_t place = 0;
  int places = 0;
  bool verb = false;
  for (const auto &[form, glosses] : byForm) {
    if (!Holds(candidates, n, form)) continue;
    if (GlossKindOf(glosses) == GlossKind::kPlace) place = form, places++;
    else verb = verb || GlossIsVerb(glosses);
  }
  uint32_t found = verb && places == 1 ? place : 0;
  if (s->placeForms.size() >= kRememberedMax) s->placeForms.clear();
  s->placeForms.emplace(u, found);
  return found;
}

// The readings (with their tones) the cidian's entries of word (m
// characters) give its character at `at`; none where no entry's pinyin
// splits into one syllable a character.
constexpr int kEntriesRead = 8;
const std::vector<PinyinCode> &WordReadings(ConvertState *s, const uint32_t *span, int m, int at) {
  std::u32string key(reinterpret_cast<const char32_t *>(span), size_t(m));
  key += char32_t(at);
  auto known = s->readings.find(key);
  if (known != s->readings.end()) return known->second;
  std::vector<PinyinCode> found;
  long positions[kEntriesRead];
  int count = CiLookUpWordCached(&s->tree, span, m, positions, kEntriesRead);
  DictHideFlags switches;
  DictHideFlagsInit(&switches);
  if (count > 0 && !s->data) s->data = CZYOpenDatabase(CZY_CIDIAN, "rb");
  for (int e = 0; e < count && s->data; e++) {
    char headword[CI_HEADWORD_OUT * 4], pinyin[kHeadwordMax * 8];
    PinyinCode codes[kWindow + 1];
    int end = 0;
    if (CiFormatTextsAtPos(s->data, positions[e], CI_FMT_AS_STORED, headword, sizeof headword, pinyin, sizeof pinyin,
                           &switches) == KV_OK &&
        PinyinSplitSyllablesPlain(pinyin, codes, m, &end) == m && !pinyin[end] &&
        std::find(found.begin(), found.end(), codes[at]) == found.end())
      found.push_back(codes[at]);
  }
  if (s->readings.size() >= kRememberedMax) s->readings.clear();
  return s->readings.emplace(std::move(key), std::move(found)).first->second;
}

// 1 when both words' entries read their characters a and b, and no
// reading is the same.
bool ReadingsDiffer(ConvertState *s, const uint32_t *x, int m, int a, const uint32_t *y, int len, int b) {
  const std::vector<PinyinCode> &one = WordReadings(s, x, m, a), &other = WordReadings(s, y, len, b);
  if (one.empty() || other.empty()) return false;
  for (PinyinCode r : one)
    if (std::find(other.begin(), other.end(), r) != other.end()) return false;
  return true;
}

// Whether the cidian's lines of word (m characters) write its character at
// `at` as `t` in one line and otherwise in another.
bool WordWritesBoth(ConvertState *s, const uint32_t *span, int m, int at, uint32_t t) {
  long positions[kEntriesRead];
  int count = CiLookUpWordCached(&s->tree, span, m, positions, kEntriesRead);
  bool as = false, other = false;
  for (int e = 0; e < count; e++) {
    uint32_t headword[kHeadwordMax + 1], form[kWindow + 1] = {};
    if (positions[e] < 0 || CiHeadwordAtPos(positions[e], headword, kHeadwordMax + 1, &s->data) != KV_OK) continue;
    if (HeadwordFirstForm(form, m, headword, s->toSimple) <= at) continue;
    (form[at] == t ? as : other) = true;
  }
  return as && other;
}

// How much worse (natural logarithm) the division holding a word further
// left may score for that word still to decide the middle where the two
// read it differently: 可怜|白发|生 loses 1.9 against 可怜|白|发生, while
// 有关|系统 against 有|关系|统 would lose 8.
constexpr double kNearTie = 3;

// The word covering the middle of the window decides: the hanzi run around
// it is divided into the words of the cidian and the form phrase table by
// the best division (the highest sum of scores); the word holding the
// middle gives its form (the cidian's entry first).  0 when the middle is
// a character of its own, or the entry cannot be read.
constexpr int kLoosePhraseMax = 3;
uint32_t FormByWord(ConvertState *s) {
  s->pairLoss[0] = s->pairLoss[1] = 0;
  int32_t w[kWindow];
  SqueezedWindow(s, w);
  int k = kMiddle;
  while (k > 0 && IsHanzi(w[k - 1])) k--;
  int l = kMiddle + 1;
  while (l < kWindow && IsHanzi(w[l])) l++;
  const int n = l - k;
  if (n < 2) return 0;
  uint32_t span[kWindow];
  for (int i = 0; i < n; i++) span[i] = static_cast<uint32_t>(w[k + i]);
  // words[i][m]: 1 cidian word, 2 phrase of the table only; values[i][m].
  uint8_t words[kWindow][kWindow + 1] = {};
  uint16_t values[kWindow][kWindow + 1];
  uint32_t phrase[kWindow];
  if (s->wordsInMemory && !s->wordsTried && WantWordsInMemory(s)) {
    s->wordsTried = 1;
    s->words.Load(&s->tree);
  }
  s->divisions += !s->words.Loaded();
  const bool inMemory = s->words.Loaded();
  const int middle = kMiddle - k;
  // The words beginning at i: first those up to the middle, for when none
  // of them holds it there is nothing to divide.
  auto begin = [&](int i) {
    if (inMemory) {
      s->words.LengthsAndValues(span + i, n - i, words[i], values[i]);
      uint8_t phrases[kWindow + 1];
      if (FormPhraseLengths(span + i, n - i, s->toSimple, phrases))
        for (int m = 2; m <= n - i; m++)
          if (!words[i][m] && phrases[m]) words[i][m] = 2;
      return;
    }
    std::u32string key(reinterpret_cast<const char32_t *>(span + i), size_t(n - i));
    auto known = s->beginnings.find(key);
    if (known == s->beginnings.end()) {
      ConvertState::Beginnings b{};
      CiWordLengthsAndValuesCached(&s->tree, span + i, n - i, b.words, b.values);
      uint8_t phrases[kWindow + 1];
      if (FormPhraseLengths(span + i, n - i, s->toSimple, phrases))
        for (int m = 2; m <= n - i; m++)
          if (!b.words[m] && phrases[m]) b.words[m] = 2;
      if (s->beginnings.size() >= kRememberedMax) s->beginnings.clear();
      known = s->beginnings.emplace(std::move(key), b).first;
    }
    memcpy(words[i], known->second.words, sizeof words[i]);
    memcpy(values[i], known->second.values, sizeof values[i]);
  };
  bool held = false;
  for (int i = 0; i <= middle && i + 1 < n; i++) {
    begin(i);
    for (int m = middle - i + 1; m <= n - i && !held; m++) held = m >= 2 && words[i][m];
  }
  if (!held) return 0;
  for (int i = middle + 1; i + 1 < n; i++) begin(i);
  // best[j]: the best score of the first j characters; from[j]: where its
  // last piece starts.
  double best[kWindow + 1];
  int from[kWindow + 1];
  // A character written twice running where the two are a cidian word
  // (凄凄, 戚戚) is one reduplicated word: no division cuts between the
  // twins (凄|凄惨 would write 淒悽).  A doubling that is no word (头发|发白)
  // may be cut.
  constexpr double kNever = -1e300;
  bool cut[kWindow + 1];
  for (int j = 0; j <= n; j++) cut[j] = j == 0 || j == n || span[j - 1] != span[j] || words[j - 1][2] != 1;
  best[0] = 0;
  for (int j = 1; j <= n; j++) {
    if (!cut[j]) {
      best[j] = kNever, from[j] = j - 1;
      continue;
    }
    best[j] = best[j - 1] + LoneScore(s, span[j - 1]);
    from[j] = j - 1;
    for (int i = j - 2; i >= 0; i--) {
      int m = j - i;
      if (!words[i][m]) continue;
      double score = best[i] + PieceScore(words[i][m], values[i][m], m);
      if (score > best[j]) best[j] = score, from[j] = i;
    }
  }
  int end = n;
  while (from[end] > middle) end = from[end];
  const int start = from[end], m = end - start, at = middle - start;
  // rest[i]: the best score of the characters from i on (read only where a
  // piece other than the best division's is weighed).
  double rest[kWindow + 1];
  auto weighRest = [&] {
    rest[n] = 0;
    for (int i = n - 1; i >= 0; i--) {
      if (!cut[i]) {
        rest[i] = kNever;
        continue;
      }
      rest[i] = LoneScore(s, span[i]) + rest[i + 1];
      for (int j = i + 2; j <= n; j++)
        if (words[i][j - i])
          rest[i] = std::max(rest[i], PieceScore(words[i][j - i], values[i][j - i], j - i) + rest[j]);
    }
  };
  if (m < 2) {
    weighRest();
    for (int side = 0; side < 2; side++) {
      int i = middle - 1 + side;
      if (i < 0 || i + 2 > n || !words[i][2]) continue;
      double taken = best[i] + PieceScore(words[i][2], values[i][2], 2) + rest[i + 2];
      s->pairLoss[side] = best[n] - taken;
    }
    return 0;
  }
  if (words[start][m] == 1) {
    // A pair whose context leaves the middle open (白面: 白麵 'flour', but
    // 白面書生 'pale-faced scholar') does not settle it where the text runs
    // on past it into a word of the kind the longer word runs on into
    // (白面郎, 郎 a person): the neighbours and the form the character
    // takes standing alone do.  Into anything else (白面馒头) it does.
    if (m == 2 && end < n && !s->toSimple) {
      const uint32_t mark = FORM_CONTEXT_MARK;
      uint32_t key[3] = {mark, span[start], span[middle]}, form[3];
      if (at == 0) key[0] = span[middle], key[1] = span[start + 1], key[2] = mark;
      if (FormPhraseLookup(key, 3, 0, form) && form[at ? 2 : 0] == mark) {
        GlossKind kind = GlossKindOfCharacter(form[at ? 0 : 2]);
        int next = n;
        while (from[next] > end) next = from[next];
        if (kind != GlossKind::kNone && from[next] == end && PieceKind(s, span + end, next - end) == kind) return 0;
      }
    }
    uint32_t t = CidianWordForm(s, span + start, m, at);
    // A long word is written as the word of the cidian it begins with is,
    // where that word's lines write the character both ways (調制
    // 'modulate', 調製 'concoct'), the phrase table writes it so and the
    // cidian's line of the long word does not: 调制 is 調製 and so is
    // 调制解调器.  Not where the word begins with another word of one form
    // (電子錶 'watch' stays out of 電子表格).
    if (t && m >= 3 && !s->toSimple) {
      uint32_t headForm[kWindow];
      for (int len = m - 1; len >= 2; len--) {
        if (start + len <= middle || words[start][len] != 1) continue;
        const uint32_t x = CidianWordForm(s, span + start, len, at);
        if (x && x != t && FormPhraseLookup(span + start, len, 0, headForm) && headForm[at] == x &&
            WordWritesBoth(s, span + start, len, at, t))
          return x;
        break;
      }
    }
    // Two words of the cidian that read the middle differently (白发 bái
    // fà, 发愁 fā chóu) are two senses of it, and the text means one: the
    // word counts, taken from modern prose, lean to the common word (发生,
    // 发动) however the line reads.  Where the division with the word that
    // begins further left scores nearly as well, that word is taken, as
    // the reader meets it first (可怜|白发|生, 毛发|动).  Words reading it
    // alike (轮台 and 台北) differ in form by the dictionaries' custom
    // only: the best division stays.
    bool weighed = false;
    for (int i = 0; t && i < start; i++)
      for (int len = std::max(2, middle - i + 1); len <= n - i; len++) {
        if (words[i][len] != 1) continue;
        if (!weighed) weighRest(), weighed = true;
        if (best[n] - (best[i] + PieceScore(1, values[i][len], len) + rest[i + len]) > kNearTie) continue;
        uint32_t other = CidianWordForm(s, span + i, len, middle - i);
        if (other && other != t && ReadingsDiffer(s, span + start, m, at, span + i, len, middle - i)) return other;
      }
    return t;
  }
  // A place the phrase leaves open (its forms differ by sense) is not decided.
  uint32_t t = FormPhraseLookup(span + start, m, s->toSimple, phrase) ? phrase[at] : 0;
  if (t == FORM_CONTEXT_MARK) return 0;
  // A short phrase no cidian word confirms does not change a character
  // that keeps its own form standing alone (河梁 keeps 梁, 才能够 keeps
  // 才): it may be two words run together.  A set phrase of four
  // characters or more (片言只语) still does.
  uint32_t alone = 0;
  if (t && !s->toSimple && m <= kLoosePhraseMax && t != span[middle] && FormPhraseLookup(span + middle, 1, 0, &alone) &&
      alone == span[middle])
    return 0;
  return t;
}

// How much worse (natural logarithm) a division holding a pair's phrase
// may score than the best one for the phrase still to decide: 四十|里
// against 四|十里 and 古人|云 against 古|人云 lose about 4, 代数|里 against
// 代|数里 13.
constexpr double kPairLossMax = 6;

// The form the table's contexts give u beside the hanzi next to it (which
// form no word with it): those naming the neighbour (pairs 1), else the
// sides' (pairs 0); the two sides must not disagree.  0 when none decides
// or the form is none of the candidates; *asked tells whether a context
// was there.
uint32_t FormByNeighbours(ConvertState *s, uint32_t u, const uint32_t *candidates, int n, int pairs,
                          bool *asked) {
  int32_t w[kWindow];
  SqueezedWindow(s, w);
  const uint32_t mark = FORM_CONTEXT_MARK;
  bool left = IsHanzi(w[kMiddle - 1]), right = IsHanzi(w[kMiddle + 1]);
  uint32_t y = static_cast<uint32_t>(w[kMiddle - 1]), z = static_cast<uint32_t>(w[kMiddle + 1]);
  auto ask = [&](std::initializer_list<uint32_t> key, int at) -> uint32_t {
    uint32_t k[3], form[3];
    int count = 0;
    for (uint32_t c : key) k[count++] = c;
    return FormPhraseLookup(k, count, s->toSimple, form) ? form[at] : 0;
  };
  uint32_t a = 0, b = 0;
  if (pairs) {
    a = left ? ask({mark, y, u}, 2) : 0;
    b = right ? ask({u, z, mark}, 0) : 0;
  } else {
    a = left ? ask({mark, u}, 1) : 0;
    b = right ? ask({u, mark}, 0) : 0;
  }
  *asked = a || b;
  // A pair's phrase that the best division would lose much by (代数|里
  // against 代|数里: the neighbour belongs to a word of its own) does not
  // decide, though it still disagrees with the other side.
  uint32_t ta = pairs && s->pairLoss[0] > kPairLossMax ? 0 : a, tb = pairs && s->pairLoss[1] > kPairLossMax ? 0 : b;
  uint32_t t = a && b && a != b ? 0 : (ta ? ta : tb);
  return t && Holds(candidates, n, t) ? t : 0;
}

// 1 when c is a full form only (來, 後: no text in simple form writes
// it), -1 when a simple form only (来, 发: no text in full form writes
// it), 0 otherwise.
int OneSideOnly(ConvertState *s, uint32_t c) {
  auto known = s->sides.find(c);
  if (known != s->sides.end()) return known->second;
  uint32_t full[CONVERT_FORMS_MAX + 1], simple[CONVERT_FORMS_MAX + 1];
  char entry[kEntryMax + 1];
  const char *p = nullptr;
  int f = 0, g = 0;
  if (EntryTopLine(c, entry, sizeof entry, &p)) f = FormsOfTopLine(c, p, full, 0), g = FormsOfTopLine(c, p, simple, 1);
  bool inFull = f == 0 || Holds(full, f, c), inSimple = g == 0 || Holds(simple, g, c);
  int8_t side = inFull && !inSimple ? 1 : inSimple && !inFull ? -1 : 0;
  if (s->sides.size() >= kRememberedMax) s->sides.clear();
  s->sides.emplace(c, side);
  return side;
}

// A text already in full form: the nearest character of one side's form
// only on each side of the one converted, within the source read around
// it, is a full form only (or there is none on that side, but one on the
// other).  A character that is a full form of itself too stays as it is
// there (公尸來燕 keeps 尸, 之子于歸 keeps 于, 戚戚 both): the writer chose
// it.
bool AmongFullForms(ConvertState *s) {
  int found[2] = {0, 0};
  for (int side = 0; side < 2; side++)
    for (int d = 1; d <= kReadMiddle && !found[side]; d++) {
      int32_t c = s->window[side ? kReadMiddle + d : kReadMiddle - d];
      if (IsHanzi(c)) found[side] = OneSideOnly(s, static_cast<uint32_t>(c));
    }
  return found[0] >= 0 && found[1] >= 0 && (found[0] > 0 || found[1] > 0);
}

// ---- names and forms a sense settles ------------------------------------------------------------

// Names written alike in both forms: a firm or an index keeps the form it
// is registered under (恒生, Hang Seng; 恒大, Evergrande), where the word
// dictionary's line gives the standard full form (恆).
const std::u32string kNamesKeptAsWritten[] = {
    U"\u6052\u751F", U"\u6052\u5927", U"\u6052\u9686", U"\u6052\u57FA", U"\u6052\u6307",
    // 恒生 恒大 恒隆 恒基 恒指
};

// Whether the character in the middle of the window belongs to one of
// kNamesKeptAsWritten there.
bool InNameKeptAsWritten(ConvertState *s) {
  int32_t w[kWindow];
  SqueezedWindow(s, w);
  for (const std::u32string &name : kNamesKeptAsWritten)
    for (size_t k = 0; k < name.size(); k++) {
      const int from = kMiddle - static_cast<int>(k);
      if (from < 0 || from + static_cast<int>(name.size()) > kWindow) continue;
      bool same = true;
      for (size_t j = 0; j < name.size() && same; j++) same = w[from + static_cast<int>(j)] == static_cast<int32_t>(name[j]);
      if (same) return true;
    }
  return false;
}


const std::vector<std::string> &FormGlosses(ConvertState *s, uint32_t f) {
  auto known = s->formGlosses.find(f);
  if (known != s->formGlosses.end()) return known->second;
  if (s->formGlosses.size() >= kRememberedMax) s->formGlosses.clear();
  return s->formGlosses.emplace(f, CharacterGlosses(f)).first->second;
}

bool GlossSays(const std::vector<std::string> &glosses, std::initializer_list<const char *> words) {
  for (const std::string &g : glosses)
    for (const char *w : words)
      if (g == w || g.find(std::string(w) + " ") == 0 || g.find(" " + std::string(w)) != std::string::npos) return true;
  return false;
}

bool IsOneOfCp(int32_t c, std::initializer_list<uint32_t> list) {
  return c > 0 && std::find(list.begin(), list.end(), static_cast<uint32_t>(c)) != list.end();
}

// A numeral, or a word that picks out one of a series of counted things.
bool CountsThings(int32_t c) {
  return IsOneOfCp(c, {0x4E00, 0x4E8C, 0x4E09, 0x56DB, 0x4E94, 0x516D, 0x4E03, 0x516B, 0x4E5D, 0x5341, 0x4E24,
                       0x51E0, 0x534A, 0x6BCF, 0x4E0A, 0x4E0B, 0x672C, 0x8FD9, 0x90A3, 0x9694, 0x767E, 0x5343});
  // 一 二 三 四 五 六 七 八 九 十 两 几 半 每 上 下 本 这 那 隔 百 千
}

// The form of u its sense in this place asks for, among the candidates,
// where the character's forms split its senses (each form's own entry
// glosses it); 0 where the place does not tell.  `words`: whether the
// word dictionary is still to be asked (the unit of time and the predicate
// are settled before it, as a word of a numeral and the character, or a
// phrase, may give the other form: 一周 'one week' is 一週); the rest only
// where no word holds the character (摩托 stays).
// - After a numeral or a word picking one of a series, the form glossed as
//   a unit of time (週 'week'): 一周, 每周, 上周; not where the cidian's word
//   of the two means no time (四周 'all around').
// - A form glossed as a verb of water ('to mix with water', 'to infuse':
//   沖) before a drink or a food, past an aspect suffix and a count (冲了一杯
//   咖啡, 冲茶).
// - A form glossed first as an adjective of one word ('sleepy': 睏) where
//   the character's own form is first a verb ('to trap'), standing as the
//   predicate: after a pronoun or an adverb of degree, before 了 or a
//   clause's end (我困了, 很困).
// - A form glossed 'to entrust' (託) where the character's own is a
//   bodily act ('to hold up in one's hand'): before a person, a pronoun or
//   a count (托你, 托朋友, 托六尺之孤) or at its clause's end (难托), not
//   before a complement of posture (托着, 托起).
uint32_t FormBySense(ConvertState *s, uint32_t u, const uint32_t *candidates, int n, bool words) {
  int32_t w[kWindow];
  SqueezedWindow(s, w);
  const int32_t before = w[kMiddle - 1], after = w[kMiddle + 1];
  const std::vector<std::string> &own = FormGlosses(s, u);
  for (int k = 0; k < n; k++) {
    const uint32_t f = candidates[k];
    if (f == u) continue;
    const std::vector<std::string> &g = FormGlosses(s, f);
    if (g.empty()) continue;
    const bool ownVerb = !own.empty() && own[0].compare(0, 3, "to ") == 0;
    if (ownVerb && g[0].find(' ') == std::string::npos && g[0].compare(0, 3, "to ") != 0 &&
        GlossKindOf({g[0]}) == GlossKind::kNone) {
      const bool subject = IsOneOfCp(before, {0x6211, 0x4F60, 0x4ED6, 0x5979, 0x60A8, 0x4EEC, 0x5F88, 0x592A, 0x597D,
                                              0x771F, 0x633A, 0x70B9, 0x66F4, 0x6700, 0x53C8});
      // 我 你 他 她 您 们, 很 太 好 真 挺 (有)点 更 最 又
      const bool closes = !IsHanzi(after) || IsOneOfCp(after, {0x4E86, 0x5566, 0x5417, 0x5462, 0x6B7B, 0x6781});
      // 了 啦 吗 呢 死 极
      if (subject && closes) return f;
      continue;
    }
    if (words) {
      if (GlossKindOf({g[0]}) != GlossKind::kTime || GlossKindOf(own) == GlossKind::kTime || !CountsThings(before)) continue;
      const uint32_t pair[2] = {static_cast<uint32_t>(before), u};
      long position = -1;
      if (CiIsWordCached(&s->tree, pair, 2, &position) && RecordKind(&s->data, position) != GlossKind::kTime) continue;
      return f;
    }
    if (GlossSays(g, {"to mix with water", "to infuse"})) {
      int i = kMiddle + 1;
      if (IsOneOfCp(w[i], {0x4E86, 0x8FC7, 0x7740})) i++;  // 了 过 着
      if (i < kWindow && CountsThings(w[i])) i += 2;        // a count and its measure
      if (i < kWindow && IsHanzi(w[i])) {
        int m = 1;
        uint32_t piece[kWindow];
        while (i + m <= kWindow && IsHanzi(w[i + m - 1])) piece[m - 1] = static_cast<uint32_t>(w[i + m - 1]), m++;
        m--;
        long position = -1;
        while (m >= 2 && !CiIsWordCached(&s->tree, piece, m, &position)) m--;
        if (PieceKind(s, piece, m) == GlossKind::kFood) return f;
      }
      continue;
    }
    if (GlossSays(g, {"to entrust", "to trust"}) && GlossSays(own, {"to hold up in one's hand", "to support"})) {
      if (IsOneOfCp(after, {0x7740, 0x8D77, 0x4F4F, 0x5728, 0x4E0A, 0x4E3E})) continue;  // 着 起 住 在 上 举
      if (!IsHanzi(after) || CountsThings(after) || IsOneOfCp(after, {0x6211, 0x4F60, 0x4ED6, 0x5979, 0x60A8, 0x4EBA}))
        return f;  // 我 你 他 她 您 人
      // A person named by the word after it (托朋友).
      uint32_t piece[kWindow];
      int m = 0;
      for (int i = kMiddle + 1; i < kWindow && IsHanzi(w[i]); i++) piece[m++] = static_cast<uint32_t>(w[i]);
      long position = -1;
      while (m >= 2 && !CiIsWordCached(&s->tree, piece, m, &position)) m--;
      if (m >= 1 && PieceKind(s, piece, m) == GlossKind::kPerson) return f;
      continue;
    }
  }
  return 0;
}

// The form the word dictionary writes u (of the forms `candidates`) in as
// a surname: the full form of its line of u alone glossed "surname …" (余
// [Yú] 'surname Yu' is 余, where 余 'extra' is 餘; 叶 'surname Ye' is 葉);
// 0 where no line names one.
uint32_t SurnameForm(ConvertState *s, uint32_t u, const uint32_t *candidates, int n) {
  auto known = s->surnames.find(u);
  if (known != s->surnames.end()) return known->second.form;
  uint32_t found = 0;
  long positions[kEntriesRead];
  int count = CiLookUpWordCached(&s->tree, &u, 1, positions, kEntriesRead);
  for (int e = 0; e < count && !found; e++) {
    std::vector<std::string> glosses = RecordGlosses(&s->data, positions[e]);
    if (glosses.empty() || glosses[0].compare(0, 8, "surname ") != 0) continue;
    uint32_t headword[kHeadwordMax + 1], form[2] = {};
    if (CiHeadwordAtPos(positions[e], headword, kHeadwordMax + 1, &s->data) == KV_OK &&
        HeadwordFirstForm(form, 1, headword, 0) == 1)
      found = form[0];
  }
  bool preposition = false;
  for (int k = 0; k < n && found; k++)
    if (candidates[k] != u && GlossSays(FormGlosses(s, candidates[k]), {"in", "at"})) preposition = true;
  if (s->surnames.size() >= kRememberedMax) s->surnames.clear();
  s->surnames.emplace(u, ConvertState::Surname{found, preposition});
  return found;
}

// Whether the hanzi of the window from `from`, m of them, are a cidian word.
bool WindowWord(ConvertState *s, const int32_t *w, int from, int m, uint32_t *piece) {
  if (from < 0 || from + m > kWindow) return false;
  for (int i = 0; i < m; i++) {
    if (!IsHanzi(w[from + i])) return false;
    piece[i] = static_cast<uint32_t>(w[from + i]);
  }
  long position = -1;
  return s->words.Loaded() ? s->words.IsWord(piece, m, &position) : CiIsWordCached(&s->tree, piece, m, &position);
}

// The glosses u's zidian top line gives u's own form: those of each
// reading before a mark "(FX)" (the rare readings after "@@" left out).
std::vector<std::string> OwnFormGlosses(uint32_t u) {
  std::vector<std::string> out;
  char entry[kEntryMax + 1];
  const char *p = nullptr;
  if (!EntryTopLine(u, entry, sizeof entry, &p)) return out;
  static const char open[] = "\xE2\x80\x98", close[] = "\xE2\x80\x99";  // ‘ ’
  bool own = true;
  for (const char *q = p; *q && strncmp(q, "@@", 2) != 0;) {
    uint32_t x = 0;
    if (*q == '[') {
      own = true, q++;
    } else if (MarkAt(q, &x) == 'F') {
      own = false, q++;
    } else if (strncmp(q, open, 3) == 0) {
      const char *end = strstr(q + 3, close);
      if (!end) break;
      if (own) out.emplace_back(q + 3, end);
      q = end + 3;
    } else {
      q++;
    }
  }
  return out;
}

constexpr int kNameWordMax = 4;  // characters of a word weighed beside a name

// The glosses of every cidian entry of the m hanzi of the window from
// `from` (a lone character's too).
std::vector<std::string> EntriesGlosses(ConvertState *s, const int32_t *w, int from, int m) {
  std::vector<std::string> out;
  uint32_t piece[kWindow];
  for (int i = 0; i < m; i++) {
    if (from + i < 0 || from + i >= kWindow || !IsHanzi(w[from + i])) return out;
    piece[i] = static_cast<uint32_t>(w[from + i]);
  }
  long positions[kEntriesRead];
  int count = CiLookUpWordCached(&s->tree, piece, m, positions, kEntriesRead);
  for (int e = 0; e < count; e++)
    for (std::string &g : RecordGlosses(&s->data, positions[e])) out.push_back(std::move(g));
  return out;
}

// Whether the word ending just before the window's middle (the longest
// cidian word, else the character) gives a name: an entry of it glossed
// 'to be called' (叫), 'called; named' (名叫), 'to be known as' (叫做).
bool GivesAName(ConvertState *s, const int32_t *w) {
  uint32_t piece[kWindow];
  int m = 1;
  for (int len = kNameWordMax; len >= 2 && m == 1; len--)
    if (WindowWord(s, w, kMiddle - len, len, piece)) m = len;
  for (const std::string &g : EntriesGlosses(s, w, kMiddle - m, m))
    for (const char *start : {"to be called", "called", "named", "to be named"}) {
      const size_t n = strlen(start);
      if (g.compare(0, n, start) == 0 && (g.size() == n || g[n] == ' ' || g[n] == ';' || g[n] == ',')) return true;
    }
  return false;
}

// Whether the m hanzi of the window from `from` are a word naming a place,
// common (大海 'ocean') or proper (北京 "Beijing, capital of …").
bool NamesAPlace(ConvertState *s, const int32_t *w, int from, int m) {
  uint32_t piece[kWindow];
  if (!WindowWord(s, w, from, m, piece)) return false;
  if (PieceKind(s, piece, m) == GlossKind::kPlace) return true;
  std::vector<std::string> glosses = EntriesGlosses(s, w, from, m);
  if (glosses.empty() || glosses[0].find(", ") == std::string::npos) return false;
  return GlossKindOf({glosses[0].substr(glosses[0].find(", ") + 2)}) == GlossKind::kPlace;
}

// Whether the hanzi of the window from `from` begin with a verb of saying,
// writing or thinking: the longest cidian word there (else the character)
// whose first meaning is one (说 'to speak; to say', 写 'to write', 认为
// 'to believe; to think', 指出 'to point out').
bool SaysOrWrites(ConvertState *s, const int32_t *w, int from) {
  uint32_t piece[kWindow];
  int m = 1;
  for (int len = std::min(kNameWordMax, kWindow - from); len >= 2 && m == 1; len--)
    if (WindowWord(s, w, from, len, piece)) m = len;
  std::vector<std::string> glosses = EntriesGlosses(s, w, from, m);
  if (glosses.empty()) return false;
  for (const char *verb : {"to say", "to speak", "to write", "to think", "to believe", "to state", "to point out",
                           "to ask", "to reply", "to answer", "to tell", "to recall", "to declare", "to exclaim"}) {
    const size_t n = strlen(verb);
    const std::string &g = glosses[0];
    if (g.compare(0, n, verb) == 0 && (g.size() == n || g[n] == ' ' || g[n] == ';' || g[n] == ',')) return true;
  }
  return false;
}

// Whether the hanzi of the window from kMiddle + 1, m of them, may be a
// given name: no count, no pronoun nor word of a place, a time or a deed
// (于此, 于晚年), no character glossed first as a verb (里有描述: 有, 描),
// and no word run on from them into what follows.
bool MayBeGivenName(ConvertState *s, const int32_t *w, int m) {
  uint32_t piece[kWindow];
  for (int i = 1; i <= m; i++)
    if (!IsHanzi(w[kMiddle + i]) || CountsThings(w[kMiddle + i]) ||
        GlossIsVerb(CharacterGlosses(static_cast<uint32_t>(w[kMiddle + i]))))
      return false;
  for (int len = 2; len <= kNameWordMax; len++)
    if (WindowWord(s, w, kMiddle + m, len, piece)) return false;
  std::vector<std::string> glosses = EntriesGlosses(s, w, kMiddle + 1, m);
  if (m == 2 && glosses.empty()) return true;
  if (GlossIsVerb(glosses)) return false;
  for (int i = 0; i < m; i++) piece[i] = static_cast<uint32_t>(w[kMiddle + 1 + i]);
  const GlossKind kind = PieceKind(s, piece, m);
  if (kind == GlossKind::kPlace || kind == GlossKind::kTime) return false;
  for (const char *pronoun : {"this", "that", "these", "those", "here", "there", "he", "she", "it", "I", "me", "you",
                              "we", "they", "him", "her", "them", "now", "then", "also"}) {
    const size_t n = strlen(pronoun);
    for (size_t k = 0; k < glosses.size() && k < 3; k++)
      if (glosses[k].compare(0, n, pronoun) == 0 && (glosses[k].size() == n || glosses[k][n] == ' ' ||
                                                     glosses[k][n] == ';' || glosses[k][n] == ','))
        return false;
  }
  return true;
}

// Whether the character in the middle of the window, a surname (see
// SurnameForm), names a person there: after 姓 (我姓余), before a word for
// a person, a title, a kinship or an address word (余先生, 范老师, 于叔叔)
// where a phrase begins, beginning a name after a title (作家余华), or
// beginning one that opens a clause before a verb of saying or writing
// (余明亮说).
// Not where it ends a word begun before it (其余, 对于, 模范) or begins one
// (余下, 于是, 范围: a name the dictionaries list, 范冰冰, decides as a
// word).  A character whose
// other form is a preposition (於 'in; at') is no name after a verb (归功于
// 老师), and after a title it is more often the preposition (作者于北京):
// there it names a person only before a title of its own.
bool NamesAPerson(ConvertState *s, uint32_t u) {
  int32_t w[kWindow];
  SqueezedWindow(s, w);
  uint32_t piece[kWindow];
  for (int m = 2; m <= kNameWordMax; m++)
    if (WindowWord(s, w, kMiddle - m + 1, m, piece) || WindowWord(s, w, kMiddle, m, piece)) return false;
  if (w[kMiddle - 1] == 0x59D3) return true;  // 姓
  // After a word giving a name (他叫余强, 她名叫于晓), the name it gives.
  if (IsHanzi(w[kMiddle + 1]) && !CountsThings(w[kMiddle + 1]) && GivesAName(s, w)) return true;
  // A name of three standing by itself, the whole of a line or an item of
  // a list (余秋雨; 范小明、余晓东): the character and a given name of two
  // hanzi that form no word with it.  Not a count (余三人), nor a place (于
  // 北京); and not three hanzi of a sentence (钟鼓歇，余花乱，后处理 OCR).
  auto bound = [](int32_t c) { return c == kEnded || c == 0 || c == '\n' || c == '\r' || c == 0x3001; };  // 、
  if (bound(s->window[kReadMiddle - 1]) && IsHanzi(s->window[kReadMiddle + 1]) &&
      IsHanzi(s->window[kReadMiddle + 2]) && bound(s->window[kReadMiddle + 3]) && !CountsThings(w[kMiddle + 1]) &&
      !CountsThings(w[kMiddle + 2]) && !NamesAPlace(s, w, kMiddle + 1, 2))
    return true;
  // A name of two or three beginning a clause, its bearer saying, writing
  // or thinking something (余光明说, 于海写了, 范晓东认为): the character
  // and a given name of one or two hanzi that form no word with it, then
  // such a verb.
  if (!IsHanzi(w[kMiddle - 1]))
    for (int m : {2, 1})
      if (MayBeGivenName(s, w, m) && SaysOrWrites(s, w, kMiddle + 1 + m)) return true;
  const bool preposition = s->surnames.at(u).preposition;
  // The longest word after the character and before it.
  int after = 0, before = 0;
  for (int m = kNameWordMax; m >= 2 && !after; m--)
    if (WindowWord(s, w, kMiddle + 1, m, piece)) after = m;
  for (int m = kNameWordMax; m >= 2 && !before; m--)
    if (WindowWord(s, w, kMiddle - m, m, piece)) before = m;
  auto kindOf = [&](int from, int m) {
    for (int i = 0; i < m; i++) piece[i] = static_cast<uint32_t>(w[from + i]);
    return PieceKind(s, piece, m);
  };
  if (after && kindOf(kMiddle + 1, after) == GlossKind::kPerson) {
    // The name stands where a phrase begins: after no hanzi, a word joining
    // it to another (和, 跟), or a verb taking it (是, 找).  Not after a noun,
    // where the character is what follows it (山里孩子, 墙里佳人 'inside'),
    // nor, for the preposition, after a verb (归功于老师, 政逮于大夫).
    if (!IsHanzi(w[kMiddle - 1])) return true;
    std::vector<std::string> glosses;
    if (before) {
      for (int i = 0; i < before; i++) piece[i] = static_cast<uint32_t>(w[kMiddle - before + i]);
      long position = -1;
      if (CiIsWordCached(&s->tree, piece, before, &position)) glosses = RecordGlosses(&s->data, position);
    } else {
      glosses = CharacterGlosses(static_cast<uint32_t>(w[kMiddle - 1]));
    }
    // Whether gloss k, a note in brackets before it passed over, begins so.
    auto starts = [&](size_t k, const char *word) {
      if (k >= glosses.size()) return false;
      std::string g = glosses[k];
      if (!g.empty() && g[0] == '(' && g.find(") ") != std::string::npos) g = g.substr(g.find(") ") + 2);
      const size_t n = strlen(word);
      return g.compare(0, n, word) == 0 && (g.size() == n || g[n] == ' ' || g[n] == ';');
    };
    bool joins = false;
    for (size_t k = 0; k < 3 && !joins; k++) joins = starts(k, "and") || starts(k, "with") || starts(k, "together with");
    bool verb = starts(0, "is");
    for (size_t k = 0; k < glosses.size() && k < 5 && !verb; k++) verb = glosses[k].compare(0, 3, "to ") == 0;
    return joins || (verb && !preposition);
  }
  // After a title: not a character whose own form is a verb (游 'to swim'
  // in 女娃游于东海).
  if (preposition || !before || !IsHanzi(w[kMiddle + 1]) || kindOf(kMiddle - before, before) != GlossKind::kPerson)
    return false;
  return !GlossIsVerb(OwnFormGlosses(u));
}

// The form of u glossed 'inside' (裡, the form 裏 is an equivalent of),
// where the word before it names a place (山谷 'valley', 街道 'street'):
// 'in the valley'.  A pair's phrase keeping the character as written (谷里,
// 道里: the names of towns) says nothing there.  0 where that is not so.
uint32_t InsideAfterPlace(ConvertState *s, uint32_t u, const uint32_t *candidates, int n) {
  auto known = s->insideForms.find(u);
  if (known == s->insideForms.end()) {
    uint32_t found = 0;
    for (int k = 0; k < n && !found; k++) {
      if (candidates[k] == u) continue;
      uint32_t forms[CONVERT_FORMS_MAX + 1];
      int count = GetEquivalentForms(candidates[k], forms);
      for (int e = 0; e < count && !found; e++)
        if (GlossSays(FormGlosses(s, forms[e]), {"inside"})) found = candidates[k];
    }
    if (s->insideForms.size() >= kRememberedMax) s->insideForms.clear();
    known = s->insideForms.emplace(u, found).first;
  }
  if (!known->second) return 0;
  int32_t w[kWindow];
  SqueezedWindow(s, w);
  uint32_t piece[kWindow];
  for (int m = kNameWordMax; m >= 2; m--)
    if (WindowWord(s, w, kMiddle - m, m, piece))
      return PieceKind(s, piece, m) == GlossKind::kPlace ? known->second : 0;
  // A place named by a noun and a character naming a place that forms no
  // word with it, a unit's name after its own (白云乡, 'Baiyun township';
  // 金山村): 'in Baiyun township', not 乡里 'home village'.  Not after a
  // verb or an adverb (回到乡里, 瞒不得乡里) nor where no word names it
  // (在乡里).
  if (!IsHanzi(w[kMiddle - 1])) return 0;
  piece[0] = static_cast<uint32_t>(w[kMiddle - 1]);
  if (PieceKind(s, piece, 1) != GlossKind::kPlace) return 0;
  for (int m = kNameWordMax; m >= 2; m--) {
    if (!WindowWord(s, w, kMiddle - 1 - m, m, piece)) continue;
    long positions[kEntriesRead];
    int count = CiLookUpWordCached(&s->tree, piece, m, positions, kEntriesRead);
    for (int e = 0; e < count; e++)
      if (RecordIsNoun(&s->data, positions[e])) return known->second;
    return 0;
  }
  return 0;
}

// The readings of c's zidian top line before its rare ones ("@@").
std::vector<std::string> CommonReadings(uint32_t c) {
  std::vector<std::string> out;
  char entry[kEntryMax + 1];
  const char *p = nullptr;
  if (!EntryTopLine(c, entry, sizeof entry, &p)) return out;
  const char *rare = strstr(p, "@@");
  for (const char *open = strchr(p, '['); open && (!rare || open < rare); open = strchr(open + 1, '[')) {
    const char *close = strchr(open, ']');
    if (!close) break;
    out.emplace_back(open + 1, close);
  }
  return out;
}

// A full form written where the form the character takes standing alone
// (the phrase table's one-character key) is its equivalent (裡 and 裏,
// either entry naming the other) is written as that one, whichever of them
// the word dictionary, the phrase table or a neighbour gives: one text
// writes one of them throughout.  Not where the lone form is the simple
// form itself (恆 stays), nor another sense (麵 is no equivalent of 面),
// nor where the form given is read in a way the lone form reads only
// rarely (噁 ě 'nauseous' beside 惡 è, whose ě is a rare reading): it
// tells that reading apart (噁心).
uint32_t MainFullForm(ConvertState *s, uint32_t t, uint32_t u) {
  if (t == u) return t;
  auto known = s->mainForms.find(t);
  if (known != s->mainForms.end()) return known->second;
  uint32_t main = t, alone = 0;
  if (FormPhraseLookup(&u, 1, 0, &alone) && alone != u && alone != t) {
    uint32_t equivalents[CONVERT_FORMS_MAX + 1];
    int count = GetEquivalentForms(t, equivalents);
    bool same = std::find(equivalents, equivalents + count, alone) != equivalents + count;
    if (!same) {
      count = GetEquivalentForms(alone, equivalents);
      same = std::find(equivalents, equivalents + count, t) != equivalents + count;
    }
    if (same) {
      std::vector<std::string> mine = CommonReadings(t), its = CommonReadings(alone);
      same = std::all_of(mine.begin(), mine.end(),
                         [&](const std::string &r) { return std::find(its.begin(), its.end(), r) != its.end(); });
    }
    if (same) main = alone;
  }
  if (s->mainForms.size() >= kRememberedMax) s->mainForms.clear();
  s->mainForms.emplace(t, main);
  return main;
}

void ConvertOne(ConvertState *s, Wenjian *out, uint32_t v) {
  if (s->protectedSpan) {
    Append(out, v);
    if (v == kFixClose) s->protectedSpan = 0;
    return;
  }
  if (v == kFixOpen && s->window[kReadMiddle + 1] == static_cast<int32_t>(kFixChoice)) {
    s->protectedSpan = 1;
    Append(out, v);
    return;
  }
  if (!ConvertIsConvertible(v)) {
    Append(out, v);
    return;
  }
  if (s->cache && v <= CONVERT_CACHE_LAST) {
    uint32_t stored = s->cache[v - CONVERT_CACHE_FIRST];
    if (stored >= CONVERT_CACHE_FIRST) {
      WriteCounted(s, out, stored, v);
      return;
    }
  }
  uint32_t u = v;
  if (s->toSimple) {
    for (const Pair &p : kVariantFullForms)
      if (p.from == v) u = p.to;
  } else if (v == 0x5B81) {  // 宁 is 寧 without asking
    WriteDecided(s, out, 0x5BE7, v);
    return;
  } else if (v == 0x3749) {  // 㝉 is the full form 宁
    WriteDecided(s, out, 0x5B81, v);
    return;
  }
  uint32_t *candidates = s->candidates;
  int n = 0;
  auto known = s->several.find(u);
  if (known != s->several.end()) {
    n = int(known->second.size());
    std::copy(known->second.begin(), known->second.end(), candidates);
  } else {
    n = GetJiantiFantiForms(u, candidates, s->toSimple);
    if (n > 1) s->several.emplace(u, std::vector<uint32_t>(candidates, candidates + n));
  }
  if (n == 0) {
    WriteCounted(s, out, u, v);
    return;
  }
  if (n == 1) {
    WriteDecided(s, out, candidates[0], v);
    return;
  }
  if (!s->toSimple && Holds(candidates, n, u) && AmongFullForms(s)) {
    s->settledByContext++;
    WriteCounted(s, out, u, v);
    return;
  }
  // A decided form of several, a full form as its main form.
  // (Dictionary text keeps each word's own form.)
  auto WriteForm = [&](uint32_t t) { WriteCounted(s, out, s->toSimple || !s->mark ? t : MainFullForm(s, t, u), v); };
  if (!s->toSimple && Holds(candidates, n, u) && InNameKeptAsWritten(s)) {
    s->settledByWord++;
    WriteCounted(s, out, u, v);
    return;
  }
  // A surname naming a person keeps the form its line writes (范老师, not
  // 範老師), in dictionary text too.
  if (!s->toSimple) {
    uint32_t surname = SurnameForm(s, u, candidates, n);
    if (surname && Holds(candidates, n, surname) && NamesAPerson(s, u)) {
      s->settledByContext++;
      WriteCounted(s, out, surname, v);
      return;
    }
  }
  // After a word naming a place, 里 is 'inside' where the longest match
  // would take it into a word cutting across that one (在家乡里: 家乡 +
  // 里, not 乡里 'village'); a word it begins (里程) still decides.
  if (s->mark && !s->toSimple) {
    if (uint32_t t = InsideAfterPlace(s, u, candidates, n)) {
      int32_t w[kWindow];
      SqueezedWindow(s, w);
      uint32_t piece[kWindow];
      bool begins = false;
      for (int m = 2; m <= kNameWordMax && !begins; m++) begins = WindowWord(s, w, kMiddle, m, piece);
      if (!begins) {
        s->settledByContext++;
        WriteForm(t);
        return;
      }
    }
  }
  if (s->mark && !s->toSimple) {
    if (uint32_t t = FormBySense(s, u, candidates, n, true)) {
      s->settledByContext++;
      WriteForm(t);
      return;
    }
  }
  if (uint32_t t = FormByWord(s)) {
    s->settledByWord++;
    WriteForm(t);
    return;
  }
  if (s->mark && !s->toSimple) {
    if (uint32_t t = FormBySense(s, u, candidates, n, false)) {
      s->settledByContext++;
      WriteForm(t);
      return;
    }
  }
  // A character whose forms split into a place and a verb (舍 'house', 捨
  // 'to give up') is the place where it stands before a predicate of place
  // (其舍近墓 'his house was near the graves'): a verb's object is no
  // such predicate, so what the neighbour learned from a set phrase says
  // (舍近求远 'to give up the near') does not hold there.
  if (s->mark && !s->toSimple) {
    if (uint32_t place = PlaceNounForm(s, u, candidates, n)) {
      int32_t w[kWindow];
      SqueezedWindow(s, w);
      uint32_t after[kWindow];
      int count = 0;
      for (int i = kMiddle + 1; i < kWindow && IsHanzi(w[i]); i++) after[count++] = static_cast<uint32_t>(w[i]);
      // The phrase ends where a mark or the text's end follows the hanzi
      // (not a Latin word or a number, in either width).
      const int32_t next = kMiddle + 1 + count < kWindow ? w[kMiddle + 1 + count] : 0;
      const int32_t narrow = next >= 0xFF01 && next <= 0xFF5E ? next - 0xFEE0 : next;
      const bool ends = next == kEnded || (next > 0 && !(narrow < 0x80 && std::isalnum(narrow)));
      if (ConvertLocativePredicate(after, count, ends, &s->tree, &s->data)) {
        s->settledByContext++;
        WriteForm(place);
        return;
      }
    }
  }
  // Beside a neighbour it forms no word with, a character takes the form
  // the table gives it after or before that neighbour; standing alone, a
  // character whose words write one form far the most takes it (the form
  // table's one-character entries); else the form the words holding it
  // with some neighbour on that side mostly write.  A marker is for the
  // characters whose usage is really split.
  bool paired = false, sided = false;
  if (s->mark && !s->toSimple) {
    if (uint32_t t = InsideAfterPlace(s, u, candidates, n)) {
      s->settledByContext++;
      WriteForm(t);
      return;
    }
  }
  if (uint32_t t = s->mark ? FormByNeighbours(s, u, candidates, n, 1, &paired) : 0) {
    s->settledByContext++;
    WriteForm(t);
    return;
  }
  uint32_t alone = 0;
  if (s->mark && FormPhraseLookup(&u, 1, s->toSimple, &alone) && Holds(candidates, n, alone)) {
    s->settledAlone++;
    WriteForm(alone);
    return;
  }
  if (uint32_t t = s->mark && !paired ? FormByNeighbours(s, u, candidates, n, 0, &sided) : 0) {
    s->settledByContext++;
    WriteForm(t);
    return;
  }
  if (s->mark) {
    s->needingFixes++;
    s->changed++;
    char marker[CONVERT_FIX_UTF8_MAX];
    uint32_t shown[CONVERT_FORMS_MAX + 1];
    int m = 0;
    for (int k = 0; k < n; k++) {  // each full form as its main form, once
      const uint32_t f = s->toSimple ? candidates[k] : MainFullForm(s, candidates[k], u);
      if (!Holds(shown, m, f)) shown[m++] = f;
    }
    size_t bytes = ConvertFixMarkerUtf8(marker, sizeof marker, shown, m);
    WjAppendBytes(out, marker, static_cast<uint32_t>(bytes));
  } else if (s->toSimple) {
    WriteCounted(s, out, candidates[0], v);
  } else {
    // Dictionary text: where no rule of its own holds, the form the
    // character's words write standing alone before the entry's first.
    uint32_t settled = 0;
    if (!FormPhraseLookup(&u, 1, s->toSimple, &settled) || !Holds(candidates, n, settled)) settled = 0;
    WriteCounted(s, out, BandRules(s->band, v, candidates, settled), v);
  }
}

}  // namespace

bool ConvertLocativePredicate(const uint32_t *x, int n, bool ends, TreeHandle **tree, FILE **cidian) {
  if (n < 2 || !GlossSaysNear(CharacterGlosses(x[0]))) return false;
  long position = -1;
  for (int m = 2; m <= n; m++)  // the verb in a word of its own (近路 'shortcut') is none
    if (CiIsWordCached(tree, x, m, &position)) return false;
  int m = n - 1;
  while (m >= 2 && !CiIsWordCached(tree, x + 1, m, &position)) m--;
  GlossKind kind = m >= 2 ? RecordKind(cidian, position) : GlossKindOf(CharacterGlosses(x[1]));
  if (kind != GlossKind::kPlace) return false;
  // The place closes the predicate: the phrase ends, or a closing particle
  // (也 矣 焉 乎) follows; a verb after it (舍近山而居) makes it an object.
  const int end = 1 + std::max(m, 1);
  static const uint32_t closing[] = {0x4E5F, 0x77E3, 0x7109, 0x4E4E};
  return end == n ? ends : std::find(std::begin(closing), std::end(closing), x[end]) != std::end(closing);
}

int ConvertIsConvertible(uint32_t c) {
  return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0x20000 && c <= 0x2A6D6) || (c >= 0x2A700 && c <= 0x2B734) ||
         (c >= 0x2B740 && c <= 0x2B81D) || (c >= 0x2B820 && c <= 0x2CEA1);
}

// ---- the run ----------------------------------------------------------------------------------

void ConvertSimpleFullText(WorkJob *w) {
  MtcJob *job = MtcJobOf(w);
  ConvertState *s = static_cast<ConvertState *>(job->state);
  Wenjian *source = job->source, *out = job->output;
  WjSeek(source, job->current);
  s->source = source;
  for (;;) {
    memmove(s->window, s->window + 1, sizeof s->window[0] * (kRead - 1));
    memmove(s->lengths, s->lengths + 1, sizeof s->lengths[0] * (kRead - 1));
    int32_t next = kEnded;
    int length = 0;
    if (!s->sourceEnded && WjPos(source) < job->end) {
      next = WjGetCharLen(source, &length);
      if (next == kEnded || length <= 0) next = kEnded;
      else if (next < 0) next = 0xFFFD;  // an invalid sequence
    }
    if (next == kEnded) {
      s->sourceEnded = 1;
      length = 0;
    }
    s->window[kRead - 1] = next;
    s->lengths[kRead - 1] = static_cast<uint8_t>(length);
    int32_t v = s->window[kReadMiddle];
    if (v == kEnded) return;
    s->cellsRead = 0;
    uint64_t changedBefore = s->changed;
    if (v != 0) ConvertOne(s, out, static_cast<uint32_t>(v));
    job->current = WjPos(source);
    s->at = job->current;
    if (job->current >= job->end) s->sourceEnded = 1;
    if (s->changed != changedBefore && s->needingFixes == 0 && s->firstChange < 0) {
      int64_t at = job->current;
      for (int i = kReadMiddle; i < kRead && s->window[i] != kEnded; i++) at -= s->lengths[i];
      s->firstChange = at;
    }
    if (WorkJobCheckpoint(w)) return;
  }
}

void ConvertSimpleFullJob(MtcJob *job, int toSimple, int markAmbiguities, const Band *band) {
  ConvertState state{};
  state.toSimple = toSimple;
  state.mark = markAmbiguities;
  state.band = band;
  state.firstChange = -1;
  job->current = job->start;
  FormPhraseRefresh();
  uint32_t range = job->end - job->start;
  state.wordsInMemory = range >= CONVERT_WORDS_IN_MEMORY_RANGE;
  state.rangeStart = state.at = job->start;
  state.rangeBytes = range;
  bool slow = false;
  if (range > CONVERT_CACHE_MIN_RANGE) {
    state.cache = failCache ? nullptr : static_cast<uint32_t *>(calloc(kCacheCount, sizeof(uint32_t)));
    slow = state.cache == nullptr;
  }
  char message[sizeof lastRun.message];
  snprintf(message, sizeof message, "Making %s form copy... %s", toSimple ? "simple" : "full", slow ? "  (slow)" : "");
  void *kept = job->state;
  job->state = &state;
  MtcRunJob(job, message, ConvertSimpleFullText);
  job->state = kept;
  lastRun.usedCache = state.cache != nullptr;
  lastRun.wordsInMemory = state.words.Loaded();
  free(state.cache);
  state.cache = nullptr;
  CiCloseCached(&state.tree);
  if (state.data) fclose(state.data);
  if (state.frequencies) fclose(state.frequencies);

  lastRun.changed = state.changed;
  lastRun.needingFixes = state.needingFixes;
  lastRun.settledByWord = state.settledByWord;
  lastRun.settledAlone = state.settledAlone;
  lastRun.settledByContext = state.settledByContext;
  snprintf(lastRun.message, sizeof lastRun.message, "%s", message);

  if (!job->threaded || !job->output) return;
  Wenjian *out = job->output;
  ShowInvalidateW(out);
  char line[160];
  Vindo *shown = WjVindo(out);
  if (state.needingFixes) {
    snprintf(line, sizeof line, "%lu character%s changed; %lu need%s fixing", (unsigned long)state.changed,
             PluralS(static_cast<long>(state.changed)), (unsigned long)state.needingFixes,
             state.needingFixes == 1 ? "s" : "");
    DialogMessage(line);
    if (range > CONVERT_JUMP_RANGE && shown) FindNextFix(out);
  } else {
    snprintf(line, sizeof line, "%lu character%s changed.", (unsigned long)state.changed,
             PluralS(static_cast<long>(state.changed)));
    DialogMessage(line);
    if (range > CONVERT_JUMP_RANGE && state.firstChange >= 0) {
      uint32_t at = static_cast<uint32_t>(state.firstChange - job->start);
      WjSetSel(out, at, at);
      if (shown) LAMakeVisible(out, at, std::max(1, std::min(VVTextRows(shown), 512)));
    }
  }
}

// ---- forms of one character ----------------------------------------------------------------

int GetJiantiFantiForms(uint32_t c, uint32_t *forms, int toSimple) {
  char entry[kEntryMax + 1];
  const char *p = nullptr;
  if (!EntryTopLine(c, entry, sizeof entry, &p)) return 0;
  return FormsOfTopLine(c, p, forms, toSimple);
}

namespace {

int FormsOfTopLine(uint32_t c, const char *p, uint32_t *forms, int toSimple) {
  const int wanted = toSimple ? 'S' : 'F';
  forms[0] = c;
  uint32_t x = 0;
  int kind = MarkAt(SkipSpaces(p), &x);
  if (kind) {  // one mark for every reading
    forms[0] = kind == wanted ? x : c;
    return 1;
  }
  int count = 0;
  bool keeps = false;
  const char *rare = strstr(p, "@@");  // the rare readings follow
  // A variant (an entry naming its equivalents "(=", 殽 of 肴) has no
  // reading of its own form: its bare readings are the other's.
  const bool variant = strstr(p, "(=") != nullptr && strstr(p, "(=") < strchr(p, '[');
  // Each reading's group: from after its "]" to the next "[".
  for (const char *open = strchr(p, '['); open && count < CONVERT_FORMS_MAX; open = strchr(open, '[')) {
    const char *close = strchr(open, ']');
    if (!close) break;
    const char *q = SkipSpaces(close + 1);
    bool markSeen = false;
    // A common reading with nothing after it, no form either: the
    // character as it is (适 kuò beside 适 shì, 適).
    if (!variant && (!rare || open < rare) && (!*q || *q == '[' || q == rare)) keeps = true;
    for (; *q && *q != '[' && count < CONVERT_FORMS_MAX; q++) {
      uint32_t y = 0;
      int k = MarkAt(q, &y);
      if (k == wanted) {
        markSeen = true;
        if (!Holds(forms, count, y)) forms[count++] = y;
      } else if (!markSeen && *q != ' ' && *q != '@') {
        keeps = true;  // this reading has a line of the character's own
      }
    }
    open = q;
    if (!*q) break;
  }
  if (count == 0) {
    forms[0] = c;
    return 1;
  }
  if (keeps && !Holds(forms, count, c)) forms[count++] = c;
  return count;
}

}  // namespace

int GetEquivalentForms(uint32_t c, uint32_t *forms) {
  char entry[kEntryMax + 1];
  const char *p = nullptr;
  if (!EntryTopLine(c, entry, sizeof entry, &p)) return 0;
  auto hanziAt = [](const char *q, uint32_t *x) {
    int32_t h = 0;
    int length = Utf8DecodeChar(q, &h);
    if (length <= 0 || h <= 0 || !UniIsHanzi(static_cast<uint32_t>(h))) return 0;
    *x = static_cast<uint32_t>(h);
    return length;
  };
  // The first "(=" that a hanzi follows, before a reading; bracketed parts
  // met first are skipped with the spaces between them.
  const char *q = p;
  uint32_t x = 0;
  while (*q) {
    if (q[0] == '(' && q[1] == '=' && hanziAt(q + 2, &x)) break;
    if (*q == '[') {
      while (*q == '[') {
        const char *close = strchr(q, ']');
        if (!close) {
          q += strlen(q);
          break;
        }
        q = SkipSpaces(close + 1);
      }
      continue;
    }
    q++;
  }
  int count = 0;
  bool inside = false;
  while (*q && *q != ';' && *q != '[' && count < CONVERT_FORMS_MAX) {
    if (q[0] == '(' && q[1] == '=') {
      inside = true;
      q += 2;
      continue;
    }
    if (*q == ')') {
      inside = false;
      q++;
      continue;
    }
    int length = inside ? hanziAt(q, &x) : 0;
    if (length) {
      if (!ZiIsSealGlyph(x) && !Holds(forms, count, x)) forms[count++] = x;
      q += length;
      continue;
    }
    q++;
  }
  if (count < CONVERT_FORMS_MAX) forms[count++] = c;
  return count;
}

void ChooseFormCandidate(uint32_t *forms, int count) {
  if (count <= 1) return;
  int chosen = count - 1;
  for (int i = 0; i < count - 1; i++) {
    uint32_t own[CONVERT_FORMS_MAX + 1];
    int n = GetEquivalentForms(forms[i], own);
    if (n <= 0 || own[0] == forms[i]) {
      chosen = i;
      break;
    }
  }
  std::swap(forms[0], forms[chosen]);
}

// ---- markers ------------------------------------------------------------------------------------

size_t ConvertFixMarkerUtf8(char *buffer, size_t size, const uint32_t *forms, int count) {
  std::string marker = "\xE3\x80\x90\xE2\x97\x8E" "Fix:";
  bool first = true;
  for (int i = 0; i < count; i++) {
    if (Holds(forms, i, forms[i])) continue;
    if (marker.size() + 20 >= size) break;
    if (!first) marker += ";";
    marker += "\xE2\x97\x8E";
    char bytes[8];
    Utf8EncodeZ(forms[i], bytes);
    marker += bytes;
    first = false;
  }
  marker += "\xE3\x80\x91";
  if (marker.size() > size) return 0;
  memcpy(buffer, marker.data(), marker.size());
  return marker.size();
}

int ConvertFixMarker(uint32_t *out, int count, const uint32_t *forms, int formCount) {
  static const uint32_t kHead[] = {kFixOpen, kFixChoice, 'F', 'i', 'x', ':'};
  constexpr int kHeadLength = sizeof kHead / sizeof kHead[0];
  if (count < kHeadLength + 2) return 0;
  int n = 0;
  for (uint32_t c : kHead) out[n++] = c;
  bool first = true;
  for (int i = 0; i < formCount; i++) {
    if (Holds(forms, i, forms[i])) continue;
    if (n + 5 >= count) break;
    if (!first) out[n++] = ';';
    out[n++] = kFixChoice;
    out[n++] = forms[i];
    first = false;
  }
  out[n++] = kFixClose;
  out[n] = 0;
  return n;
}

// ---- dictionary text ----------------------------------------------------------------------

void AppendHeadwordInForm(Wenjian *output, const Band *band, const char *headword) {
  if (!output || !band || !band->content) return;
  Wenjian *text = WjNew();
  if (!text) {
    AppendDroppingBrackets(output, band->content);
    return;
  }
  if (headword) BandReplaceTilde(text, band, headword);
  else AppendDroppingBrackets(text, band->content);
  MtcJob job{};
  job.source = text;
  job.output = output;
  job.end = WjLength(text);
  ConvertSimpleFullJob(&job, 0, 0, band);
  WjFree(text);
}

// ---- tests ----------------------------------------------------------------------------------

const ConvertRunReport *ConvertLastRun() { return &lastRun; }
void ConvertFailCacheForTest(int fail) { failCache = fail; }

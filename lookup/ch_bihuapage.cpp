// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/ch_bihuapage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ch_color.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_str.h"
#include "core/ch_utf8.h"
#include "dict/ch_bihua.h"
#include "dict/ch_hzfilter.h"
#include "dict/ch_radical.h"
#include "dict/ch_textfile.h"
#include "dict/ch_zientry.h"
#include "lookup/ch_bihuaindex.h"
#include "storage/ch_tree.h"
#include "strokes/ch_stype.h"
#include "strokes/ch_zz.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_event.h"
#include "windows/ch_uucmd.h"

namespace {

// The class characters of the five stroke classes (heng shu pie dian zhe).
const char *const kClassChars[BIHUA_CLASS_COUNT] = {"\xE4\xB8\x80", "\xE4\xB8\xA8", "\xE4\xB8\xBF", "\xE4\xB8\xB6",
                                                    "\xE4\xB9\x99"};
constexpr uint32_t kClassGlyphBase = 0xF100;  // private glyphs of the classes on radical pages
constexpr int kMaxStrokeCount = BIHUA_MAX_STROKES;

std::string Utf8Of(uint32_t cp) {
  char b[8];
  Utf8EncodeZ(cp, b);
  return b;
}

// Reports a walk's index error once per walk.
void IndexError(TreeHandle *tree, const char *walk, int number) { ReportTreeError(tree, walk, number); }

// Picked by stroke count minus one, modulo the 13 entries: one-stroke radicals are maroon, and
// 14-stroke ones come round to maroon again (13 % 13 = 0).
const char *const kColors[] = {"maroon", "red",  "orange", "lime",    "green", "teal", "aqua",
                               "blue",   "navy", "purple", "fuchsia", "black", "olive"};

}  // namespace

// The caller closes the handle with TreeClose. Null means that the folder or the tree could not be
// had, and the callers here then leave without a listing.
TreeHandle *BihuaOpenIndex() {
  char path[KV_PATH_MAX];
  if (GetKivaroPath(path, sizeof path, PATH_DICT) != KV_OK) return nullptr;
  StrLCat(path, "bihua.kivarotree", sizeof path);
  return TreeOpenFullPath(path, 'r', 0);
}

// Fills out in index order and returns how many were written, at most room. A nonzero filter does
// two things: it applies the hanzi filter and it merges the counts from BIHUA_ALL_FROM upward into
// one list. If groups is given, it needs BIHUA_FIRST_STROKE_GROUPS entries and receives the
// characters per pair of first strokes.
int BihuaCharsWithStrokesCore(int count, uint32_t *out, int room, int *groups, int filter) {
  if (!out || room <= 0 || count < 0) return 0;
  if (groups) memset(groups, 0, sizeof(int) * BIHUA_FIRST_STROKE_GROUPS);
  int n = 0;
  // Count 0 comes from a text file, the one in PATH_TEXT being preferred to the one in PATH_HELP.
  // Neither the filter nor the groups apply, so groups stays zero.
  if (count == 0) {
    std::string text;
    if (TextFileRead(PATH_TEXT, "s0.kivaro", &text) != KV_OK && TextFileRead(PATH_HELP, "s0.kivaro", &text) != KV_OK)
      return 0;
    const char *p = text.c_str();
    while (*p && n < room) {
      int cp = Utf8Next(&p);
      // A malformed sequence is listed as U+FFFD instead of ending the read.
      if (cp < 0) cp = 0xFFFD;
      if (cp == 0 || cp == '\t' || cp == '\n' || cp == '\r') continue;
      out[n++] = static_cast<uint32_t>(cp);
    }
    return n;
  }
  if (count > kMaxStrokeCount) count = kMaxStrokeCount;
  if (filter && count > BIHUA_ALL_FROM) count = BIHUA_ALL_FROM;
  TreeHandle *tree = BihuaOpenIndex();
  if (!tree) return 0;
  // The first key byte is the stroke count, so this one-byte key puts the walk at the start of
  // that count's characters.
  uint8_t key[1] = {static_cast<uint8_t>(count)};
  uint32_t item = 0;
  int r = TreeFind(tree, key, 1, &item);
  if (r == -1) IndexError(tree, "zefb", 1);
  bool filtering = filter && HanziFilterActive();
  while ((r == 1 || r == 2 || r == 3) && n < room) {
    uint8_t found[TREE_KEY_MAX];
    if (TreeKey(tree, found, sizeof found) != 1) {
      IndexError(tree, "zefb", 2);
      break;
    }
    // Keys come in order, so the first one that does not belong ends the walk. In the merged list
    // the larger counts belong too, and the upper bound shuts out keys whose first byte is no
    // stroke count.
    bool belongs = found[0] == count || (filter && count == BIHUA_ALL_FROM && found[0] >= BIHUA_ALL_FROM &&
                                         found[0] <= kMaxStrokeCount);
    if (!belongs) break;
    if (!filtering || HanziFilterAllows(item)) {
      out[n++] = item;
      // The second key byte packs stroke classes in base 5. Dropping the last digit leaves the
      // first two strokes: 38 / 5 = 7, which is first class 1 and second class 2 (7 / 5 and 7 %
      // 5).
      if (groups) groups[(found[1] / 5) % BIHUA_FIRST_STROKE_GROUPS]++;
    }
    r = TreeNext(tree, &item);
  }
  TreeClose(tree);
  return n;
}

int BihuaCharsWithStrokes(int count, uint32_t *out, int room) { return BihuaCharsWithStrokesCore(count, out, room, nullptr, 1); }
// Unlike the variant above, this neither filters nor merges, so a high count lists its own
// characters alone.
int BihuaCharsWithStrokesAll(int count, uint32_t *out, int room) { return BihuaCharsWithStrokesCore(count, out, room, nullptr, 0); }

// Writes the listing for the stroke count in the text's first argument. The core routine returns
// the characters and the group sizes in a single walk, and the lines are cut from that flat list
// without a second lookup.
KVStatus BihuaFillCharsWithStrokes(Wenjian *text) {
  if (!text) return KV_ERR_PARAM;
  Uses *uses = WjUses(text);
  const char *arg = UUArg(uses, 1);
  // A missing or non-numeric argument becomes 0 and is refused before the text is touched.
  int count = arg ? atoi(arg) : 0;
  if (count <= 0) return KV_NOT_OK;
  if (count > BIHUA_ALL_FROM) count = BIHUA_ALL_FROM;
  UUFlags(uses, OPT_SET);
  const char *plus = count == BIHUA_ALL_FROM ? "+" : "";
  WjTitlePrintF(text, "Characters with %d%s stroke%s", count, plus, PluralS(count));
  std::vector<uint32_t> chars(BIHUA_CHARS_MAX);
  int groups[BIHUA_FIRST_STROKE_GROUPS];
  int n = BihuaCharsWithStrokesCore(count, chars.data(), BIHUA_CHARS_MAX, groups, 1);
  // A full array cannot be told from a walk that was cut short, hence the cautious warning.
  if (n >= BIHUA_CHARS_MAX) {
    static int stop = 0;
    ReportWarning("There may be more than MAX_ZI_PER_BH characters with this stroke count", &stop);
  }
  if (count == BIHUA_ALL_FROM) {
    std::string all;
    for (int i = 0; i < n; i++) all += Utf8Of(chars[static_cast<size_t>(i)]);
    if (!all.empty()) WjPrintF('a', text, "%s\n", all.c_str());
  } else {
    // The index lists a count's characters by their first strokes, so each
    // group is one run.
    int at = 0;
    // `at` runs on across the groups: with groups[3] = 2 and groups[7] = 4 the first line takes
    // characters 0 and 1, the second 2 to 5. This holds only while the core routine counts exactly
    // the characters it writes out.
    for (int g = 0; g < BIHUA_FIRST_STROKE_GROUPS; g++) {
      if (groups[g] == 0) continue;
      std::string line = "\xE3\x80\x94";  // 〔
      line += kClassChars[g / 5];
      // A one-stroke character has no second stroke to name.
      if (count > 1) line += kClassChars[g % 5];
      line += "\xE3\x80\x95:  ";  // 〕
      for (int i = 0; i < groups[g] && at < n; i++) line += Utf8Of(chars[static_cast<size_t>(at++)]);
      WjPrintF('a', text, "%s\n", line.c_str());
    }
  }
  WjPrintF('a', text, "Total %d character%s with %d%s stroke%s.\n", n, PluralS(n), count, plus, PluralS(count));
  HanziFilterFootnote(text);
  return KV_OK;
}

// Lists the radicals as command buttons, starting a new "(n): " heading where the stroke count
// changes. This relies on the radical numbers running in order of stroke count. Shift sets the
// groups apart with blank lines.
KVStatus BihuaFillRadicalsByNumber(KivaroEvent *event, Wenjian *text) {
  if (!text) return KV_ERR_PARAM;
  UUFlags(WjUses(text), OPT_SET);
  WjSetTitle(text, "Radicals by Number 1-214");
  bool apart = KEGetShift(event) != 0;
  bool colourful = OptColorRadList(OPT_QUERY) != 0;
  int group = 0;
  for (int r = 1; r <= KX_RADICAL_COUNT; r++) {
    int strokes = KXRadicalStrokes(r);
    // Testing r == 1 first avoids asking for the strokes of radical 0.
    if (r == 1 || strokes != KXRadicalStrokes(r - 1)) {
      if (r > 1) WjAppendStr(text, apart ? "\n\n" : "");
      WjPrintF('a', text, "(%d): ", strokes);
      group = strokes - 1;
    }
    // The coloured list shows the Kangxi Radicals characters (radical 1 is 0x2F00), the plain one
    // the ordinary ideographs; the command is the same in both.
    if (colourful)
      WjPrintF('a', text, "<qov cmd='bs %d' value='%d%s' color='%s'> ", r, r, Utf8Of(0x2F00 + static_cast<uint32_t>(r) - 1).c_str(),
               kColors[group % (sizeof kColors / sizeof kColors[0])]);
    else
      WjPrintF('a', text, "<qov cmd='bs %d' value='%d%s'> ", r, r, Utf8Of(NthKXRadical(r)).c_str());
  }
  WjEndLine(text);
  WjAppendRule(text);
  // The box shows the current setting, and its command is "caise".
  WjPrintF('a', text, "<qov value='%s' cmd='caise'/> Colorful\n", colourful ? "\xE2\x98\x91" : "\xE2\x98\x90");
  return KV_OK;
}

// The option flips even without a text to redraw. Otherwise the page is cleared and filled anew,
// so the same event decides again about the spacing.
KVStatus BihuaRadicalsColorToggle(KivaroEvent *event, Wenjian *text) {
  OptColorRadList(OPT_TOGGLE);
  if (!text) return KV_OK;
  // Read before the clearing, which empties the text; afterwards it is limited to the new length,
  // because the two forms of the list differ in length.
  uint32_t keep = WjPos(text);
  WjClear(text);
  KVStatus st = BihuaFillRadicalsByNumber(event, text);
  WjSeek(text, keep < WjLength(text) ? keep : WjLength(text));
  return st;
}

KVStatus BihuaFillRadicalsByStrokes(Wenjian *text) {
  if (!text) return KV_ERR_PARAM;
  UUFlags(WjUses(text), OPT_SET);
  WjSetTitle(text, "Radicals by Stroke Count");
  char path[KV_PATH_MAX];
  // This path serves the messages; TextFileRead gets the folder and the file name by itself.
  // Failures are written into the page and answered with KV_OK.
  if (GetKivaroPath(path, sizeof path, PATH_DICT) != KV_OK) path[0] = 0;
  StrLCat(path, "bushou.kivaro", sizeof path);
  std::string contents;
  KVStatus st = TextFileRead(PATH_DICT, "bushou.kivaro", &contents);
  if (st == KV_ERR_FNF) {
    WjPrintF('a', text, "Missing file:\n%s\n", path);
    return KV_OK;
  }
  if (st != KV_OK) {
    WjPrintF('a', text, "Error reading file:\n%s\n", path);
    return KV_OK;
  }
  WjAppendStr(text, contents.c_str());
  return KV_OK;
}

// Writes previous, current and next radical on one line. The first radical gets no previous button
// and the last no next one, so no command points outside 1..KX_RADICAL_COUNT.
void BihuaRadicalNavButtons(Wenjian *text, int radical) {
  if (!text || radical < 1 || radical > KX_RADICAL_COUNT) return;
  const char *red = nullptr, *end = nullptr;
  WjAppendStr(text, "\xE2\x80\xA2<i>\xE3\x80\x9A</i>");  // • 〚
  if (radical > 1) {
    std::string prev = Utf8Of(NthKXRadical(radical - 1));
    WjPrintF('a', text, "<qov cmd='bs %d' value='%s\xE2\x97\x81' gloss='click for previous radical: %s(%d)' />", radical - 1,
             prev.c_str(), prev.c_str(), radical - 1);
  }
  HtmlColorTags(&red, &end, 'r');
  std::string open = red;
  WjPrintF('a', text, "%s%s%s", open.c_str(), Utf8Of(NthKXRadical(radical)).c_str(), end);
  if (radical < KX_RADICAL_COUNT) {
    std::string next = Utf8Of(NthKXRadical(radical + 1));
    WjPrintF('a', text, "<qov cmd='bs %d' value='\xE2\x96\xB7%s' gloss='click for next radical: %s(%d)' />", radical + 1,
             next.c_str(), next.c_str(), radical + 1);
  }
  WjAppendStr(text, "<i>\xE3\x80\x9B</i>\n");  // 〛
}

// Lists the characters under one radical from the index, grouped by residual strokes and then by
// the class of the first residual stroke. An optional second argument names a character to show in
// red and place the cursor at.
KVStatus BihuaFillRadicalPage(Wenjian *text) {
  if (!text) return KV_ERR_PARAM;
  Uses *uses = WjUses(text);
  const char *arg = UUArg(uses, 1);
  int radical = arg ? atoi(arg) : 0;
  if (radical < 1 || radical > KX_RADICAL_COUNT) return KV_NOT_OK;
  const char *markArg = UUArg(uses, 2);
  uint32_t mark = 0;
  if (markArg) {
    const char *p = markArg;
    int cp = Utf8Next(&p);
    // 0 stands for no character to mark, and a malformed argument ends up there too.
    mark = cp > 0 ? static_cast<uint32_t>(cp) : 0;
  }
  // Opened before the page is written, so a missing index leaves the text without a half-made
  // listing.
  TreeHandle *tree = BihuaOpenIndex();
  if (!tree) return KV_NOT_OK;
  UUFlags(uses, OPT_SET);
  std::string ideograph = Utf8Of(NthKXRadical(radical));
  WjTitlePrintF(text, "Radical %d %s", radical, ideograph.c_str());
  BihuaRadicalNavButtons(text, radical);
  WjAppendStr(text, Utf8Of(0x2F00 + static_cast<uint32_t>(radical) - 1).c_str());
  // Radical keys hold the kind byte, the radical, the residual stroke count and then packed stroke
  // classes. Starting at residual 0 puts the walk at the radical's first key.
  uint8_t key[3] = {BIHUA_RADICAL_KEY, static_cast<uint8_t>(radical), 0};
  uint32_t item = 0;
  int r = TreeFind(tree, key, 3, &item);
  if (r == -1) ReportTreeError(tree, "dubh", 1);
  bool filtering = HanziFilterActive() != 0;
  long total = 0;
  // Starting at 0 means that characters without residual strokes, such as the radical itself, come
  // first and without a label.
  int residual = 0, sinceLabel = 0, lastClass = -1;
  int64_t markAt = -1;
  const char *blue = nullptr, *green = nullptr, *redOpen = nullptr, *close = nullptr;
  while (r == 1 || r == 2 || r == 3) {
    uint8_t found[TREE_KEY_MAX];
    int length = 0;
    // The length tells whether the key has a class byte at index 3 at all; found[3] is read only
    // then.
    TreeKeyLen(tree, &length);
    if (TreeKey(tree, found, sizeof found) != 1) {
      ReportTreeError(tree, "dubh", 2);
      break;
    }
    if (found[0] != BIHUA_RADICAL_KEY || found[1] != radical) break;
    if (!filtering || HanziFilterAllows(item)) {
      if (found[2] != residual) {
        residual = found[2];
        HtmlColorTags(&blue, &close, 'b');
        std::string b = blue;
        // Short groups share a line: after fewer than 8 characters the next label follows a space,
        // otherwise it begins a new line.
        WjPrintF('a', text, "%s%s\xE3\x80\x94%d\xE3\x80\x95%s", sinceLabel < 8 ? " " : "\n", b.c_str(), residual, close);
        sinceLabel = 0;
        // Forgets the class, so the first class glyph is written again under the new label.
        lastClass = -1;
      }
      if (residual > 0 && length > 3) {
        // The highest base-5 digit is the class of the first residual stroke: 38 / 25 = 1.
        int cls = found[3] / 25;
        if (cls != lastClass) {
          HtmlColorTags(&green, &close, 'g');
          std::string g = green;
          WjPrintF('a', text, "%s%s%s", g.c_str(), Utf8Of(kClassGlyphBase + static_cast<uint32_t>(cls)).c_str(), close);
          lastClass = cls;
        }
      }
      if (item == mark) {
        HtmlColorTags(&redOpen, &close, 'r');
        std::string o = redOpen;
        // Taken before the character is appended, so it points at the start of the red text.
        markAt = WjLength(text);
        WjPrintF('a', text, "%s%s%s", o.c_str(), Utf8Of(item).c_str(), close);
      } else {
        WjAppendStr(text, Utf8Of(item).c_str());
      }
      total++;
      sinceLabel++;
    }
    r = TreeNext(tree, &item);
  }
  TreeClose(tree);
  WjEndLine(text);
  WjPrintF('a', text, "Total %ld character%s.\n", total, PluralS(total));
  HanziFilterFootnote(text);
  BihuaRadicalNavButtons(text, radical);
  // The ranges below do not pass through HanziFilterAllows, so this section appears only while no
  // filter is active.
  if (!filtering) {
    KXRadicalInfo info;
    ZiKangxiRadicalInfo(radical, &info);
    WjAppendStr(text, "\nRare characters under this radical, by Unicode block:\n");
    static const char *const kBlockNames[KX_EXTENSION_BLOCKS] = {"CJK Extension A:", "CJK Extension B:", "CJK Extension C:",
                                                                 "CJK Extension D:", "CJK Extension E:"};
    for (int b = 0; b < KX_EXTENSION_BLOCKS; b++) {
      // A first value of 0 means that the block has no characters here. Such blocks are left out,
      // except index 1, which is printed with an empty run and a count of 0.
      if (info.first[b] == 0 && b != 1) continue;
      std::string run;
      int count = 0;
      // Both ends belong to the run. Testing first inside the condition keeps an empty block from
      // counting up from code point 0.
      for (uint32_t c = info.first[b]; info.first[b] && c <= info.last[b]; c++, count++) run += Utf8Of(c);
      WjPrintF('a', text, "%s\n%s (%d)\n", kBlockNames[b], run.c_str(), count);
    }
    BihuaRadicalNavButtons(text, radical);
  }
  // Done last, after the remaining text has been appended; equal start and end make it a cursor
  // position, not a selection.
  if (markAt >= 0) WjSetSel(text, static_cast<uint32_t>(markAt), static_cast<uint32_t>(markAt));
  // With no character listed the answer is KV_NOT_OK, although the page has been filled.
  return total > 0 ? KV_OK : KV_NOT_OK;
}

KVStatus BihuaFillShuowenRadicals(Wenjian *text) {
  if (!text) return KV_ERR_PARAM;
  UUFlags(WjUses(text), OPT_SET);
  WjSetTitle(text, "\xE3\x80\x8A\xE8\xAA\xAA\xE6\x96\x87\xE8\xA7\xA3\xE5\xAD\x97\xC2\xB7\xE6\xB3\xA8\xE3\x80\x8B\xE9\x83\xA8\xE9\xA6\x96 (1-540)");
  WjAppendStr(text, "The list of the 540 Shu\xC5\x8Dw\xC3\xA9n radicals is not included in this library.\n");
  return KV_OK;
}

void BihuaAskStrokeCount() { UUAskListKey(14, "List characters with how many strokes:", "1"); }

// ---- radical and residual strokes --------------------------------------------------------------

namespace {

// Walks the keys from `key` while their first `match` bytes equal it; the
// first key byte after them of the key whose item is the character, or -1.
int FindCharKey(TreeHandle *tree, const uint8_t *key, int match, uint32_t codePoint) {
  uint32_t item = 0;
  int r = TreeFind(tree, key, match, &item);
  while (r >= 1 && r <= 3) {
    uint8_t k[BIHUA_KEY_MAX + 1];
    if (TreeKey(tree, k, sizeof k) != 1 || memcmp(k, key, (size_t)match) != 0) break;
    // The byte after the matched prefix depends on the prefix: after kind and radical it is the
    // residual count, after a stroke count it is the packed first classes.
    if (item == codePoint) return k[match];
    r = TreeNext(tree, &item);
  }
  return -1;
}

}  // namespace

// Puts the radical's strokes into out[0] and the residual strokes into out[1]; 0 and 0 means that
// neither is known. A description, if there is one, settles the answer, and the index is asked
// only without it and for variant 0.
void RadicalAndResidualStrokes(uint32_t codePoint, uint32_t variant, int radical, uint8_t out[2]) {
  if (!out) return;
  out[0] = out[1] = 0;
  if (radical < 1 || radical > KX_RADICAL_COUNT) return;
  if (Miaomiao *d = NewMiaomiaoFromBinCdl(codePoint, variant)) {
    // The description says which strokes are the radical's.
    CdlRadicalMarker markers[RADICAL_MARKERS_MAX];
    int count = CdlRadicalMarkers(d, markers), index = -1;
    for (int i = 0; i < count && index < 0; i++)
      if (markers[i].radical == radical) index = i;
    // Without markers RadicalStrokeMarks accepts index 0 alone and searches for the character's
    // own radical, so that must be the radical asked for.
    if (count == 0 && ZiRadicalOf(codePoint) == radical) index = 0;
    uint8_t marks[RADICAL_MARKS_MAX];
    int strokes = 0;
    KVStatus found = index >= 0 ? RadicalStrokeMarks(d, index, marks, &strokes) : KV_NOT_OK;
    // The description does not carry this radical: its strokes are still counted, capped at
    // RADICAL_MARKS_MAX, and they all become residual.
    if (index < 0) strokes = (int)std::min<uint64_t>(MiaomiaoStrokeCount(d), RADICAL_MARKS_MAX);
    FreeMiaomiao(d);
    int marked = 0;
    if (found == KV_OK)
      for (int k = 0; k < strokes; k++) marked += marks[k];
    strokes = std::min(strokes, RADICAL_MARKS_MAX);
    out[0] = static_cast<uint8_t>(marked);
    // Seven strokes with two marked give 2 and 5. The max keeps the difference from going below
    // zero before it is narrowed to a byte.
    out[1] = static_cast<uint8_t>(std::max(strokes, marked) - marked);
    return;
  }
  // Without a description the stroke index (Unihan's radical-stroke data)
  // tells as much.
  if (variant != 0) return;
  TreeHandle *tree = BihuaOpenIndex();
  if (!tree) return;
  const uint8_t radicalKey[2] = {BIHUA_RADICAL_KEY, static_cast<uint8_t>(radical)};
  // The index gives the residual count but not the strokes of the form used, so the total must be
  // found too. -1 means that the character is not under this radical, and the loop below is
  // skipped.
  int residual = FindCharKey(tree, radicalKey, 2, codePoint);
  // A form of the radical never has more strokes than the radical itself,
  // so only those totals are searched.
  for (int total = residual + 1; residual >= 0 && total <= residual + KXRadicalStrokes(radical) &&
                                 total <= kMaxStrokeCount;
       total++) {
    const uint8_t countKey[1] = {static_cast<uint8_t>(total)};
    // With residual 5 and a radical of 3 strokes the totals 6, 7 and 8 are tried. A character
    // listed under 7 gives 2 radical and 5 residual strokes.
    if (FindCharKey(tree, countKey, 1, codePoint) < 0) continue;
    out[0] = static_cast<uint8_t>(total - residual);
    out[1] = static_cast<uint8_t>(residual);
    break;
  }
  TreeClose(tree);
}

// ---- radical forms ---------------------------------------------------------------------------------

namespace {

constexpr char kRadicalFormsFile[] = "radforms.kivaro";

// Filled once and then shared by the callers. Radicals count from 1, so entry 0 stays empty.
struct RadicalForms {
  bool read = false;
  std::vector<uint32_t> forms[KX_RADICAL_COUNT + 1];
};
RadicalForms gForms;

// Passes over spacing, including the ideographic space, and the Kangxi Radicals block, whose
// character for the radical is already in the list. Characters of the plane 15 private use area
// are dropped as well.
bool IsSkippedInForms(int c) {
  return c == ' ' || c == '\t' || c == '\r' || c == 0x3000 || (c >= 0x2F00 && c <= 0x2FDF) ||
         (c >= 0xF0000 && c <= 0xFFFFD);
}

void ReadRadicalForms() {
  // Set before the file is opened, so a missing or malformed file is reported once and not again
  // on each lookup. Lists read before an error remain in use.
  gForms.read = true;
  std::string text;
  KVStatus st = TextFileRead(PATH_DICT, kRadicalFormsFile, &text);
  if (st == KV_ERR_FNF) {
    SorryFileNotFound(kRadicalFormsFile);
    return;
  }
  if (st != KV_OK) {
    GenericError("File encoding is invalid.", kRadicalFormsFile);
    return;
  }
  size_t at = 0;
  for (int n = 1; n <= KX_RADICAL_COUNT; n++) {
    char label[8];
    int labelLength = snprintf(label, sizeof label, "%d:", n);
    // Skips lines that do not begin with the wanted label. The position moves only forward, so the
    // labels must stand in ascending order. The colon is part of the comparison, which keeps "1:"
    // from matching a line for 11.
    while (at < text.size() && text.compare(at, (size_t)labelLength, label) != 0) {
      size_t end = text.find('\n', at);
      at = end == std::string::npos ? text.size() : end + 1;
    }
    // A missing label ends the read, and the lists from this radical on stay empty.
    if (at >= text.size()) {
      char line[64];
      snprintf(line, sizeof line, "End of file, expected %d: at start of line.", n);
      GenericError(line, kRadicalFormsFile);
      return;
    }
    std::vector<uint32_t> &forms = gForms.forms[n];
    forms.assign(1, 0x2F00 + (uint32_t)n - 1);
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at + (size_t)labelLength, end - at - (size_t)labelLength);
    for (const char *p = line.c_str(); *p;) {
      int c = Utf8Next(&p);
      if (c == '#') break;
      if (c < 0) {
        GenericError("File encoding is invalid.", kRadicalFormsFile);
        return;
      }
      if (IsSkippedInForms(c)) continue;
      // The cap counts the Kangxi character put in first. FormsOf relies on it, since its buffer
      // has exactly this many places.
      if ((int)forms.size() == KX_RADICAL_FORMS_MAX) {
        char message[64];
        snprintf(message, sizeof message, "Too many forms for radical %d (max is %d).", n, KX_RADICAL_FORMS_MAX);
        GenericError(message, kRadicalFormsFile);
        return;
      }
      forms.push_back((uint32_t)c);
    }
    // Stops on the newline itself; the next search finds no label there and steps to the following
    // line.
    at = end;
  }
}

}  // namespace

// Returns the number of forms and copies them if out is given, which then needs room for
// KX_RADICAL_FORMS_MAX. A null out just gets the file read, as the rebuild does before its walk.
int BihuaReadRadicalForms(uint32_t *out, int radical) {
  if (radical < 1 || radical > KX_RADICAL_COUNT) return 0;
  if (!gForms.read) ReadRadicalForms();
  const std::vector<uint32_t> &forms = gForms.forms[radical];
  if (out && !forms.empty()) memcpy(out, forms.data(), forms.size() * sizeof(uint32_t));
  return (int)forms.size();
}

// Clearing the flag makes the next lookup read the file again; emptying the lists first keeps old
// forms from surviving a read that fails.
void BihuaRadicalFormsResetForTest() {
  for (auto &f : gForms.forms) f.clear();
  gForms.read = false;
}

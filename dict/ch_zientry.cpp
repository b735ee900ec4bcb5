// SPDX-License-Identifier: GPL-3.0-or-later
#include "dict/ch_zientry.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_str.h"
#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "dict/ch_band.h"
#include "dict/ch_ciword.h"
#include "dict/ch_codetab.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_keys.h"
#include "dict/ch_pinyin.h"
#include "dict/ch_radical.h"
#include "dict/ch_zifreq.h"
#include "dict/ch_zivariant.h"
#include "storage/ch_tree.h"
#include "strokes/ch_complist.h"
#include "strokes/ch_zz.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"

namespace {

// Called by ZiFillEntry with the character in UTF-8, after the whole page has been written. It is
// null until a hook is set, so the caller tests it first.
void (*entryShown)(const char *character);  // ZiSetEntryShownHook
// Gives WriteRadicalLine its radical and residual stroke counts. While it is null the line shows
// the radical without counts.
ZiRadicalStrokesReader radicalStrokes;       // ZiSetRadicalStrokesReader

constexpr char kTriangle[] = "\xEE\xBF\xBF";      // U+EFFF, the triangle-button glyph
constexpr char kNbsp[] = "\xC2\xA0";
constexpr char kZero[] = "\xE3\x80\x87";          // 〇

std::string Utf8Of(uint32_t cp) {
  char b[8];
  Utf8EncodeZ(cp, b);
  return b;
}

// Gives 0 for a null pointer, an empty text and a text whose first character does not decode, so
// callers need only one test for "no character".
uint32_t FirstChar(const char *text) {
  if (!text) return 0;
  const char *p = text;
  int cp = Utf8Next(&p);
  return cp > 0 ? static_cast<uint32_t>(cp) : 0;
}

// The help folder as a markup argument: a quote or bracket in the library's
// path must not end the attribute it stands in.
std::string FolderArgument(int kind) {
  char folder[KV_PATH_MAX];
  if (GetKivaroPath(folder, sizeof folder, kind) != KV_OK) folder[0] = 0;
  return TagEscapeArgument(folder);
}

void Append(Wenjian *text, const std::string &s) { WjAppendStr(text, s.c_str()); }

// The whole of a scratch text (its cursor kept).
std::string TextOf(Wenjian *w) { return WjWholeText(w); }

// ---- references --------------------------------------------------------------------------------

struct ReferenceSource {
  const char *code;
  const char *label;
};
// Source codes of bibliographic references and the works they name.
const ReferenceSource kReferenceSources[] = {
    {"KX", "\xE5\xBA\xB7\xE7\x86\x99\xE5\xAD\x97\xE5\x85\xB8"},                   // 康熙字典
    {"HY", "\xE6\xBC\xA2\xE8\xAA\x9E\xE5\xA4\xA7\xE5\xAD\x97\xE5\x85\xB8"},       // 漢語大字典
    {"XH", "\xE7\x8E\xB0\xE4\xBB\xA3\xE6\xB1\x89\xE8\xAF\xAD\xE8\xAF\x8D\xE5\x85\xB8"},  // 现代汉语词典
    {"DKW", "\xE5\xA4\xA7\xE6\xBC\xA2\xE5\x92\x8C\xE8\xBE\xAD\xE5\x85\xB8"},      // 大漢和辭典
    {"SW", "\xE8\xAA\xAA\xE6\x96\x87\xE8\xA7\xA3\xE5\xAD\x97"},                   // 說文解字
    {"SWZ", "\xE8\xAA\xAA\xE6\x96\x87\xE8\xA7\xA3\xE5\xAD\x97\xE6\xB3\xA8"},      // 說文解字注
    {"GY", "\xE5\xBB\xA3\xE9\x9F\xBB"},                                           // 廣韻
    {"JY", "\xE9\x9B\x86\xE9\x9F\xBB"},                                           // 集韻
    {"CY", "\xE8\xBE\xAD\xE6\xBA\x90"},                                           // 辭源
    {"CH", "\xE8\xBE\xAD\xE6\xB5\xB7"},                                           // 辭海
    {"GSR", "Grammata Serica Recensa"},
    {"MTH", "Mathews\xE2\x80\x99 Chinese-English Dictionary"},  // no straight quote: labels stand in quoted attributes
    {"KRS", "Kangxi radical and strokes"},
    {"DJ", "Kanji dictionary index"},
};

const ReferenceSource *FindReferenceSource(const std::string &code) {
  for (const ReferenceSource &s : kReferenceSources)
    if (code == s.code) return &s;
  return nullptr;
}

// The length of a source code ("KX.." : 4) at p, or 0.
size_t SourceCodeLength(const char *p) {
  // A code is one to four capitals followed by exactly as many dots, so the length returned is
  // twice the letters: "KX.." gives 4 and "SWZ..." gives 6. The count runs to five letters so that
  // a longer word is rejected, not cut to its first four.
  size_t letters = 0;
  while (letters < 5 && p[letters] >= 'A' && p[letters] <= 'Z') letters++;
  if (letters == 0 || letters > 4) return 0;
  for (size_t i = 0; i < letters; i++)
    if (p[letters + i] != '.') return 0;
  // The reference itself has to follow at once. "KX..0724" counts as a code, while "KX.." before a
  // blank, a further dot or the end of the line stays plain text.
  const char *after = p + 2 * letters;
  if (*after == 0 || *after == ' ' || *after == '.') return 0;
  return 2 * letters;
}

// Writes a "#r" line as a heading button and its references, each known source code turned into a
// button with the work's name. At first every blank ends an item and items are joined by "; ", so
// "KX..0724.120 HY..10" gives two items. Once a layout mark is met, blanks are copied as text and
// rules stand between the sources.
std::string RenderReferences(const char *line, uint32_t codePoint) {
  bool seal = ZiIsSealGlyph(codePoint);
  std::string out = "<qov cmd='help references.kivaro";
  out += seal ? "#sw" : "#refs";
  out += "' gloss='press for ";
  out += seal ? "Shu\xC5\x8Dw\xC3\xA9n " : "";
  out += "bibliographic references'></a>";
  out += seal ? "\xE5\x8F\x83\xE8\x80\x83\xE6\x9B\xB8" : "references";  // 參考書
  out += ": ";
  const char *p = line;
  bool listLayout = false, first = true;
  while (*p) {
    while (*p == ' ') p++;
    if (!*p) break;
    if (!listLayout && !first) out += "; ";
    first = false;
    if (size_t n = SourceCodeLength(p)) {
      // Half of the length is letters and half dots, so n / 2 leaves the bare code: 4 for "KX.."
      // gives "KX". A code missing from the table is not skipped; it is copied below as ordinary
      // text.
      std::string code(p, n / 2);
      if (const ReferenceSource *s = FindReferenceSource(code)) {
        if (listLayout) out += "\n<hr/>\n";
        out += "<qov value='";
        out += s->label;
        out += ":' gloss='press to open the blibliographic references file' cmd='help references.kivaro#";
        out += code;
        out += "'/>";
        p += n;
      }
    }
    // Copy up to the next blank (every blank once the list layout is on).
    while (*p && (listLayout || *p != ' ')) {
      int len = 0;
      int cp = Utf8Decode(p, &len);
      // A byte that does not decode is copied alone, so the loop always moves forward.
      if (len <= 0) len = 1;
      // Either mark switches the list layout on for the rest of the line, the current item
      // included, and is itself left out of the output.
      if (cp == 0x0B || cp == 0x3037) {
        listLayout = true;
        p += len;
        continue;
      }
      out.append(p, static_cast<size_t>(len));
      p += len;
      // In the list layout a blank ends the item only when a source code follows it. The outer
      // loop then skips the blank and makes the code a button after a rule.
      if (listLayout && *p == ' ' && SourceCodeLength(p + 1)) break;
    }
  }
  out += listLayout ? "\n<hr/>\n" : "\n";
  return out;
}

// ---- item order ---------------------------------------------------------------------------------

std::string gStoredOrder;   // empty: the standard order
bool gOrderBound = false;

// The standard order is written too, so that restoring the standard
// options brings it back.
KVStatus OrderGet(char *buffer, size_t size) {
  StrLCopy(buffer, gStoredOrder.empty() ? ZI_STANDARD_ORDER : gStoredOrder.c_str(), size);
  return KV_OK;
}
void OrderSet(const char *value) {
  // The value is normalized before it is stored, so gStoredOrder is either empty or a complete
  // order. The standard order is stored as empty, which is what GetZidianCustomizationCode and
  // OrderGet take it to mean. A null value gives the standard order too.
  std::string code = NormalizeZidianCustomizationCode(value);
  gStoredOrder = code == ZI_STANDARD_ORDER ? "" : code;
}
// Ties the order to the option "zidianOrder" once, until ZiEntryResetForTest lowers the flag. The
// functions that get and set the order call this before they touch gStoredOrder.
void BindOrder() {
  if (gOrderBound) return;
  gOrderBound = true;
  OptBindValue("zidianOrder", OrderGet, OrderSet);
}

struct ItemSample {
  char letter;
  const char *sample;
};
// The order window's line per item (letters without a sample are not listed).
const ItemSample kSamples[] = {
    {'z', "82   \xE7\x8E\xB0(F\xE7\x8F\xBE) [xi\xC3\xA0n] \xE2\x80\x98" "appear\xE2\x80\x99; \xE7\x8E\xB0\xE5\x9C\xA8 \xE2\x80\x98now\xE2\x80\x99 ... (Z\xC3\xAC" "di\xC7\x8En top line)"},
    {'a', "\xE7\x8E\xB0[\xE7\x8F\xBE] \xC2\xB3xi\xC3\xA0n v. \xE2\x80\x98show\xE2\x80\x99 \xE2\x97\x86" "b.f. \xE2\x80\x98present\xE2\x80\x99 ... (C\xC3\xAD" "di\xC7\x8En entry)"},
    {'p', "... Picture or big character"},
    {'e', "From \xE7\x8E\x8B(\xE7\x8E\x89 y\xC3\xB9) \xE2\x80\x98jade\xE2\x80\x99 and \xE8\xA7\x81(\xE8\xA6\x8B) ji\xC3\xA0n \xE2\x80\x98see\xE2\x80\x99 ... (Explanation)"},
    {'s', "stroke \xE7\x8E\xB0 (8 strokes) <skdig zi='\xE7\x8E\xB0'/>"},
    {'b', "list characters containing \xE7\x8E\xB0 as a component"},
    {'w', "list words containing \xE7\x8E\xB0 (most common words first)"},
    {'i', "list words starting with \xE7\x8E\xB0 (in alphabetical order)"},
    {'n', "list words ending with \xE7\x8E\xB0 (most common words first)"},
    {'f', "search files/dictionary for \xE7\x8E\xB0"},
    {'k', "radical 96 \xE7\x8E\x89 ... (K\xC4\x81ngx\xC4\xAB radical)"},
    {'u', "encodings: \xEE\xBF\xBF\xE7\x8E\xB0[U+73B0] {CJK, Unicode 1.1} ... (character encoding)"},
    {'l', "web links for \xE7\x8E\xB0"},
    {'r', "references: \xE5\xBA\xB7\xE7\x86\x99\xE5\xAD\x97\xE5\x85\xB8: 0724.120 ... (bibliographic references)"},
    {'c', "components: \xE7\x8E\x8B\xE8\xA7\x81"},
    {'y', "Cantonese: yihn-"},
};

// Null tells ShowZidianCustomization to leave the letter out of its window, though the letter
// keeps its place in the order.
const char *SampleOf(char letter) {
  for (const ItemSample &s : kSamples)
    if (s.letter == letter) return s.sample;
  return nullptr;
}

// ---- the top line's pieces ----------------------------------------------------------------------

// Removes each "(S X)" / "(F X)" mark.
void RemoveFormMarks(std::string &s) {
  // A mark counts only when a hanzi follows the letter, so "现(F現) [xiàn]" becomes "现 [xiàn]" while
  // "(See ...)" stays. After an erase the search goes on from the same index, since the following
  // text has moved there. A mark without its closing parenthesis is kept.
  for (size_t at = 0; (at = s.find('(', at)) != std::string::npos;) {
    if (at + 1 < s.size() && (s[at + 1] == 'S' || s[at + 1] == 'F')) {
      size_t close = s.find(')', at);
      uint32_t inside = FirstChar(s.c_str() + at + 2);
      if (close != std::string::npos && UniIsHanzi(inside)) {
        s.erase(at, close - at + 1);
        continue;
      }
    }
    at++;
  }
}

// Removes every bracketed part, brackets included. One that is never closed takes the rest of the
// text with it.
void RemoveBracketed(std::string &s) {
  for (size_t at; (at = s.find('[')) != std::string::npos;) {
    size_t close = s.find(']', at);
    s.erase(at, close == std::string::npos ? std::string::npos : close - at + 1);
  }
}

// Replaces by "..." the syllables that stand for the entry's character
// (its first) wherever it occurs again in a run of hanzi followed, after
// blanks, by pinyin of one syllable per hanzi with at least one tone.
void HideCharacterSyllables(std::string &s) {
  // This pointer into s stays valid only because s is not changed during the scan: the ranges are
  // gathered in hide and replaced at the end. With an entry for 现, a later "现在 xiànzài" becomes
  // "现在 ...zài".
  const char *text = s.c_str();
  int length = static_cast<int>(s.size());
  int first = 0;
  int own = Utf8Decode(text, &first);
  // The character to hide is the entry's first, so callers must pass the text without a frequency
  // column; with anything but a hanzi in front nothing is hidden.
  if (own <= 0 || first <= 0 || !UniIsHanzi(static_cast<uint32_t>(own))) return;
  std::vector<std::pair<int, int>> hide;  // byte ranges, in text order
  int at = first;
  while (at < length) {
    int n = 0;
    int cp = Utf8Decode(text + at, &n);
    if (n <= 0) n = 1;
    if (cp <= 0 || !UniIsHanzi(static_cast<uint32_t>(cp))) {
      at += n;
      continue;
    }
    // A run of hanzi: where in it the character stands.
    std::vector<int> mine;
    int count = 0, end = at;
    while (end < length) {
      int m = 0;
      int c = Utf8Decode(text + end, &m);
      if (m <= 0 || c <= 0 || !UniIsHanzi(static_cast<uint32_t>(c))) break;
      if (c == own) mine.push_back(count);
      count++;
      end += m;
    }
    at = end;
    if (mine.empty()) continue;
    int p = end;
    while (p < length && (text[p] == ' ' || text[p] == '\t')) p++;
    int start = p;
    int lengths[PINYIN_AROUND_MAX];
    PinyinCode codes[PINYIN_AROUND_MAX];
    int syllables = PinyinSyllablesAround(text, length, &start, lengths, codes);
    // The match must start right after the blanks and have one syllable per hanzi. Otherwise it is
    // unknown which syllable belongs to the character, and the run is left as it is.
    if (syllables != count || start != p) continue;
    bool toned = false;
    // Letters with no tone mark at all may be ordinary words that happen to read as syllables, so
    // one tone from 1 to 4 is required somewhere in the run.
    for (int i = 0; i < syllables; i++) toned |= PinyinTone(codes[i]) >= 1 && PinyinTone(codes[i]) <= 4;
    if (!toned) continue;
    for (int index : mine) {
      int from = start;
      // The lengths are in bytes, so adding those before the index gives the byte where the
      // character's own syllable begins.
      for (int i = 0; i < index; i++) from += lengths[i];
      int size = lengths[index];
      // The hyphen or apostrophe after a syllable stays.
      if (size > 1 && (text[from + size - 1] == '-' || text[from + size - 1] == '\'')) size--;
      else if (size > 3 && s.compare(static_cast<size_t>(from + size - 3), 3, "\xE2\x80\x99") == 0) size -= 3;
      hide.emplace_back(from, size);
    }
  }
  // Replacing from the last range to the first keeps the byte offsets of the earlier ones right,
  // as "..." seldom has the length of the syllable it replaces.
  for (auto it = hide.rbegin(); it != hide.rend(); ++it)
    s.replace(static_cast<size_t>(it->first), static_cast<size_t>(it->second), "...");
}

}  // namespace

std::vector<std::string> ZiReferenceSourceCodes() {
  std::vector<std::string> codes;
  for (const ReferenceSource &r : kReferenceSources) codes.push_back(r.code);
  return codes;
}

// ---- look-ups --------------------------------------------------------------------------------

namespace {
// While this is 0, ZiAskIndex hands each question to DictLookupKey; otherwise it keeps a tree open
// between questions. The flag is one for all threads, unlike the handle.
int indexCacheFlag;
TreeHandle *sharedIndexCache;
thread_local TreeHandle *ownIndexCache;  // of a thread with trees of its own
// Gives back a reference so that ZiAskIndex can open the tree straight into the right slot: the
// thread's own when it has a private tree engine, the shared one otherwise.
TreeHandle *&IndexCache() { return TreePrivateEngine() ? ownIndexCache : sharedIndexCache; }
}  // namespace

// Op 0 switches the cache off, 1 on, and 3 turns it over; any other value only asks. Switching it
// off leaves an open tree open, which the two close functions then deal with.
int ZiIndexCacheFlag(int op) {
  switch (op) {
    case 0: indexCacheFlag = 0; break;
    case 1: indexCacheFlag = 1; break;
    case 3: indexCacheFlag = !indexCacheFlag; break;
    default: break;
  }
  return indexCacheFlag;
}

// Lowers the flag before closing, so later questions do not reopen the tree. Handles that threads
// hold for themselves are not reached from here.
void ZiIndexCacheClose() {
  indexCacheFlag = 0;
  if (sharedIndexCache) TreeClose(sharedIndexCache);
  sharedIndexCache = nullptr;
}

// The handle is thread-local, so this has to be called on the thread that opened it. The flag is
// left alone, and a later question on the thread may open the tree again.
void ZiIndexCacheCloseOwn() {
  if (ownIndexCache) TreeClose(ownIndexCache);
  ownIndexCache = nullptr;
}

// Returns the record's position in the zidian data file, or -1. The status tells the kinds of -1
// apart: KV_NOT_OK for a seal glyph, which is not looked up, and KV_ERROR for character 0 or a
// failing cached tree. With the cache on, a character that simply has no entry gives -1 with
// KV_OK.
long ZiAskIndex(uint32_t codePoint, KVStatus *status) {
  if (codePoint == 0) {
    SorryDatabaseFileError("ZiAskIndex(0)");
    if (status) *status = KV_ERROR;
    return -1;
  }
  if (ZiIsSealGlyph(codePoint)) {
    if (status) *status = KV_NOT_OK;
    return -1;
  }
  uint8_t key[8];
  int length = ZiMakeKey(key, sizeof key, codePoint);
  if (!indexCacheFlag) return DictLookupKey(key, length, CZY_ZIDIAN, nullptr, status);
  TreeHandle *&indexCache = IndexCache();
  // The tree is opened at the first cached question and then kept. When opening fails the slot
  // stays null, and the next question tries again.
  if (!indexCache) indexCache = TreeOpenSetLoc(CZYTreeNameForLoc(CZY_ZIDIAN, nullptr), 'r');
  uint32_t item = 0;
  int r = indexCache ? TreeFind(indexCache, key, length, &item) : -1;
  if (status) *status = r == -1 ? KV_ERROR : KV_OK;
  // Only a result of 2 gives a position. The other results still fill in no answer, but only -1 is
  // reported as an error.
  return r == 2 ? (long)item : -1;
}

// Fetches the entry text and shortens it in the caller's buffer according to the current hide
// switches. Every failure is reported as KV_NOT_OK.
KVStatus ZiGetEntrySummary(uint32_t codePoint, char *buffer, size_t size) {
  KVStatus status = ZiGetEntryText(codePoint, buffer, size);
  if (status != KV_OK) return KV_NOT_OK;
  DictHideFlags switches;
  DictHideFlagsInit(&switches);
  ZiAbridgeEntryText(buffer, &switches);
  return KV_OK;
}

KVStatus ZiGetEntryText(uint32_t codePoint, char *buffer, size_t size) {
  if (!buffer || size == 0) return KV_ERR_PARAM;
  buffer[0] = 0;
  KVStatus st = KV_OK;
  long position = ZiAskIndex(codePoint, &st);
  if (position >= 0 && DictReadRecordText(CZY_ZIDIAN, position, buffer, size) == KV_OK) return KV_OK;
  // A hanzi without a readable record still gets a text, the character itself, and KV_OK. A caller
  // that must know whether a record exists has to ask ZiAskIndex.
  if (!UniIsHanzi(codePoint)) return KV_NOT_OK;
  char ch[8];
  Utf8EncodeZ(codePoint, ch);
  StrLCopy(buffer, ch, size);
  return KV_OK;
}

// ---- pieces of the page ----------------------------------------------------------------------

void ZiFrequencyColumn(uint16_t value, char *buffer) {
  // Below 0xF000 the rank is a quarter of the value, and from 39996 on it starts again from 0: 400
  // gives "100", 39996 gives "0", 40000 gives "1". The highest rank after that is 15359 - 9999 =
  // 5360, so four digits are enough. Higher values print one of three fill marks. The buffer needs
  // ZI_FREQ_COLUMN + 1 bytes.
  if (value < 0xF000) {
    unsigned rank = value / 4u;
    if (value >= 39996) rank -= 9999;
    snprintf(buffer, ZI_FREQ_COLUMN + 1, "%-4u ", rank);
  } else {
    snprintf(buffer, ZI_FREQ_COLUMN + 1, "%s ", value >= 0xFF00 ? "xxxx" : value < 0xFB00 ? "----" : "====");
  }
}

const char *ZiUnicodeBlockNote(uint32_t c) {
  struct Range {
    uint32_t first, last;
    const char *note;
  };
  static const Range kRanges[] = {
      {0x4E00, 0x9FA5, " {CJK, Unicode 1.1}"},
      {0x9FA6, 0x9FBB, " {CJK, Unicode 4.1}"},
      {0x9FBC, 0x9FC3, " {CJK, Unicode 5.1}"},
      {0x9FC4, 0x9FCB, " {CJK, Unicode 5.2}"},
      {0x9FCC, 0x9FCC, " {CJK, Unicode 6.1}"},
      {0x9FCD, 0x9FD5, " {CJK, Unicode 8.0}"},
      {0x3400, 0x4DB5, " {CJK Extension A, Unicode 3.0}"},
      {0x20000, 0x2A6D6, " {CJK Extension B, Unicode 3.1}"},
      {0x2A700, 0x2B734, " {CJK Extension C, Unicode 5.2}"},
      {0x2B740, 0x2B81D, " {CJK Extension D, Unicode 6.0}"},
      {0x2B820, 0x2CEA1, " {CJK Extension E, Unicode 8.0}"},
      {0xFA2E, 0xFA2F, " {CJK Compatibility, Unicode 6.1}"},
      {0xFA30, 0xFA6A, " {CJK Compatibility, Unicode 3.2}"},
      {0xFA6B, 0xFA6D, " {CJK Compatibility, Unicode 5.2}"},
      {0xFA70, 0xFAD9, " {CJK Compatibility, Unicode 4.1}"},
      {0x2F800, 0x2FA1D, " {CJK Compatibility Supplement, Unicode 3.1}"},
      {0x2E80, 0x2EF3, " {CJK Radicals Supplement (non-Unihan)}"},
      {0x2F00, 0x2FD5, " {Kangxi Radicals (non-Unihan)}"},
      {0x31C0, 0x31EF, " {CJK Strokes (non-Unihan)}"},
  };
  // This block mixes unified and compatibility characters, so it is settled per character before
  // the table is searched. The table's ranges do not overlap, and a character outside all of them
  // that is not private-use gets an empty note.
  if (c >= 0xF900 && c <= 0xFA2D)
    return UniIsUnifiedCompat(c) ? " {CJK non-Compatibility, Unicode 1.1}" : " {CJK Compatibility, Unicode 1.1}";
  for (const Range &r : kRanges)
    if (c >= r.first && c <= r.last) return r.note;
  if (UniIsPrivateUse(c)) return " {Kivaro PUA, Unicode Private Use Area}";
  return "";
}

void ZiWriteCodesLine(Wenjian *text, uint32_t codePoint) {
  std::string ch = Utf8Of(codePoint);
  WjPrintF('a', text,
           "<a href='codes.kivaro' gloss='press for more information on character encodings' ></a>encodings: "
           "<qov gloss='press to list characters by USV (Unicode Scalar Value)' cmd='unicode %04lX'/>%s[U+%04lX]%s",
           static_cast<unsigned long>(codePoint), ch.c_str(), static_cast<unsigned long>(codePoint),
           ZiUnicodeBlockNote(codePoint));
  std::string utf8;
  // The bytes are joined by underscores, the first one without: 现 (U+73B0) gives E7_8E_B0.
  for (unsigned char b : ch) {
    char hex[4];
    snprintf(hex, sizeof hex, utf8.empty() ? "%02X" : "_%02X", b);
    utf8 += hex;
  }
  WjPrintF('a', text, " (UTF-8: %s)", utf8.c_str());
  uint16_t code = 0;
  // The plus sign marks any nonzero result other than 1. The four-byte GB code is tried only when
  // there is no two-byte one, so a line never shows both.
  if (int inGb = UniToGbCode(codePoint, &code))
    WjPrintF('a', text, " (GB%s: %02X_%02X)", inGb == 1 ? "" : "+", code >> 8, code & 0xFF);
  else if (unsigned char four[4]; UniToGb4Bytes(codePoint, four) == KV_OK)
    WjPrintF('a', text, " (GB+: %02X_%02X_%02X_%02X)", four[0], four[1], four[2], four[3]);
  if (int inBig5 = UniToBig5Code(codePoint, &code))
    WjPrintF('a', text, " (Big5%s: %02X_%02X)", inBig5 == 1 ? "" : "+", code >> 8, code & 0xFF);
  if (UniIsUnihan(codePoint))
    WjPrintF('a', text, " <qov gloss='press to get Unihan property data' cmd='unihanzip %s' />Unihan", ch.c_str());
  WjEndLine(text);
}

void ZiWriteStrokesLine(Wenjian *text, uint32_t codePoint, int strokes) {
  // A count of 0 or less leaves the whole line out, since there is nothing to show in the Stroking
  // Box or the text.
  if (strokes <= 0) return;
  std::string ch = Utf8Of(codePoint);
  WjPrintF('a', text, "<qov gloss='press to open the Stroking Box' cmd='stroke %s'/>stroke %s (%d strokes) <skdig zi='%s'/>\n\n",
           ch.c_str(), ch.c_str(), strokes, ch.c_str());
}

namespace {
constexpr int BIG_ROWS = 2;  // text rows a big character of a character page spans
}  // namespace

void ZiWriteBigRows(Wenjian *text, const uint32_t *variants, int count) {
  if (!variants || count <= 0) return;
  // Up to four characters share one line, five or six also fit on one, and more go four to a
  // group. Seven make groups of 4 and 3, which at BIG_ROWS = 2 gives four text lines. The gap
  // narrows from 4 blanks for one or two characters to 2 for five or six.
  int group = count <= 4 ? count : count <= 6 ? 6 : 4;
  int gap = count <= 4 ? (count >= 3 ? 3 : 4) : count <= 6 ? 2 : 3;
  for (int start = 0; start < count; start += group) {
    // Each character stands BIG_ROWS rows high: one text line per row,
    // each holding that row of every character of the group.
    for (int r = 1; r <= BIG_ROWS; r++) {
      std::string row;
      for (int i = start; i < count && i < start + group; i++) {
        if (i > start)
          for (int g = 0; g < gap; g++) row += kNbsp;
        row += "<big zi=" + Utf8Of(variants[i]) + " row=" + std::to_string(r) + "/" +
               std::to_string(BIG_ROWS) + ">";
      }
      WjPrintF('a', text, "%s\n", row.c_str());
    }
  }
}

// The character must come first in the title whichever form is used: AppendSimpleFormExplanation
// reads it back from there.
void ZiSetTitle(Wenjian *text, uint32_t codePoint) {
  std::string ch = Utf8Of(codePoint);
  if (OptShowCodePoints(OPT_QUERY))
    WjTitlePrintF(text, "%s[U+%04lX]", ch.c_str(), static_cast<unsigned long>(codePoint));
  else
    WjSetTitle(text, ch.c_str());
}

// Shortens an entry line in place, step by step as the hide switches ask; null switches mean the
// current settings. Each step works on what the one before left, and the result has to fit in the
// space of the line that came in. The line must start with the character, not with the frequency
// column.
void ZiAbridgeEntryText(char *line, const DictHideFlags *switches) {
  if (!line) return;
  DictHideFlags own;
  if (!switches) {
    DictHideFlagsInit(&own);
    switches = &own;
  }
  BandAbridgeOrFull(line, switches->hideRareInfo);
  std::string s(line);
  size_t room = s.size();
  if (switches->hidePinyin) {
    RemoveBracketed(s);
    // The line is rewritten in place, so the hidden syllables only go in
    // when the result still fits.
    std::string hidden = s;
    HideCharacterSyllables(hidden);
    // A syllable shorter than three bytes grows when it becomes "...", for instance "è" with two.
    // If the line as a whole gets longer than before, the syllables are left showing and only the
    // brackets are gone.
    if (hidden.size() <= room) s = hidden;
  }
  if (switches->hideSFEquiv) RemoveFormMarks(s);
  if (switches->hideGloss) {
    // Keep hanzi, blanks, form marks and bracketed parts.
    std::string kept;
    const char *p = s.c_str();
    while (*p) {
      if (*p == '[') {
        const char *close = strchr(p, ']');
        // A bracketed part is kept whole, letters and all; one that is never closed is kept to the
        // end of the line.
        size_t n = close ? static_cast<size_t>(close - p + 1) : strlen(p);
        kept.append(p, n);
        p += n;
        continue;
      }
      // Form marks need their own case because the letter S or F and the parentheses would
      // otherwise be dropped as gloss, leaving a bare hanzi.
      if (*p == '(' && (p[1] == 'S' || p[1] == 'F') && UniIsHanzi(FirstChar(p + 2))) {
        const char *close = strchr(p, ')');
        size_t n = close ? static_cast<size_t>(close - p + 1) : strlen(p);
        kept.append(p, n);
        p += n;
        continue;
      }
      int len = 0;
      int cp = Utf8Decode(p, &len);
      if (len <= 0) len = 1;
      if (*p == ' ' || (cp > 0 && UniIsHanzi(static_cast<uint32_t>(cp)))) kept.append(p, static_cast<size_t>(len));
      p += len;
    }
    s = kept;
  }
  if (switches->hideHanzi) {
    std::string kept;
    const char *p = s.c_str();
    while (*p) {
      // The sign "(=)" is dropped along with the hanzi; everything else that is not a hanzi is
      // kept, empty parentheses of a form mark included.
      if (strncmp(p, "(=)", 3) == 0) {
        p += 3;
        continue;
      }
      int len = 0;
      int cp = Utf8Decode(p, &len);
      if (len <= 0) len = 1;
      if (!(cp > 0 && UniIsHanzi(static_cast<uint32_t>(cp)))) kept.append(p, static_cast<size_t>(len));
      p += len;
    }
    s = kept;
  }
  strcpy(line, s.c_str());  // never longer than the line it came from
}

void PinyinNoteSeveralReadings(Wenjian *w, uint32_t c, int count) {
  // With fewer than two readings there is nothing to warn of, and the page gets no rule either.
  if (!w || count < 2) return;
  char character[8] = "";
  Utf8EncodeZ(c, character);
  WjAppendRule(w);
  WjPrintF('N', w,
           "Note: %s has %d correct pronunciations (possibly including rare pronunciations), but only one of the "
           "choices shown is correct.",
           character, count);
}

void ZiMaskEntryForQuiz(std::string *entry, int quiz) {
  if (!entry) return;
  std::string &s = *entry;
  if (quiz) {
    // BandAbridgeOrFull edits a zero-terminated line in place, so it works on a copy, which is
    // then read back up to its new end.
    std::vector<char> text(s.begin(), s.end());
    text.push_back(0);
    BandAbridgeOrFull(text.data(), OptDictHideRareInfo(OPT_QUERY));
    s = text.data();
    bool firstPart = true;
    for (size_t at = 0; (at = s.find('[', at)) != std::string::npos;) {
      size_t close = s.find(']', at);
      const char *mask = firstPart ? "[???]" : "[...]";
      s.replace(at, close == std::string::npos ? std::string::npos : close - at + 1, mask);
      // The search goes on behind the mask. Starting at the mask itself it would find the mask's
      // own "[" again and never finish.
      at += strlen(mask);
      firstPart = false;
    }
  } else {
    RemoveBracketed(s);
  }
  HideCharacterSyllables(s);
}

// ---- items --------------------------------------------------------------------------------------

void ZiSplitEntryItems(const std::string &entry, ZiEntryItems *items, uint32_t codePoint, int explanationOnly) {
  *items = ZiEntryItems{};
  size_t at = 0;
  // Hands out one line at a time without its newline. A newline at the very end of the entry does
  // not produce a further empty line, but empty lines inside are passed on.
  auto nextLine = [&](std::string &line) {
    if (at >= entry.size()) return false;
    size_t end = entry.find('\n', at);
    line = entry.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? entry.size() : end + 1;
    return true;
  };
  std::string line;
  // With explanationOnly the first line is not taken as the top line. It falls through to the loop
  // below and normally becomes the start of the explanation.
  if (!explanationOnly && nextLine(line)) {
    // Seal glyphs get no frequency column. ZiFillEntry cuts the column off again under the same
    // condition, so the two places have to change together.
    if (!ZiIsSealGlyph(codePoint)) {
      char column[ZI_FREQ_COLUMN + 1];
      ZiFrequencyColumn(ZiFrequencyOfEntry(nullptr, codePoint, line.c_str()), column);
      items->top = column;
    }
    items->top += line + "\n";
  }
  while (nextLine(line)) {
    bool picture = line.find("<img") != std::string::npos || line.find("<IMG") != std::string::npos;
    // A flag has to fill its line, except that a control character may follow, so "#s" before a
    // carriage return still counts while "#simple" does not.
    auto flagLine = [&](char c) {
      return line.size() >= 2 && line[0] == '#' && line[1] == c &&
             (line.size() == 2 || static_cast<unsigned char>(line[2]) < 0x20);
    };
    if (picture) {
      // Where a picture goes depends on its place: before any explanation it belongs to the
      // picture item, after that it stays inside the explanation text. With explanationOnly the
      // leading pictures are dropped.
      if (!items->explanation.empty())
        items->explanation += line + "\n";
      else if (!explanationOnly)
        items->picture += line + "\n";
    } else if (line.empty() || line[0] != '#') {
      items->explanation += line + "\n";
    } else if (flagLine('s')) {
      items->simpleForm = 1;
    } else if (flagLine('0')) {
      items->noCommonWords = 1;
    } else if (line.compare(0, 2, "#c") == 0) {
      if (explanationOnly) continue;
      bool seal = ZiIsSealGlyph(codePoint);
      // Assigned, not appended: when an entry has several "#c" lines the last one wins, as with
      // "#r". "#y" lines are collected one after the other. Blanks after the mark are skipped.
      items->components = "<a href='" + FolderArgument(PATH_HELP) + "components.kivaro" + (seal ? "#sw" : "#comps") +
                          "' gloss='press for more information on " + (seal ? "Shu\xC5\x8Dw\xC3\xA9n Seal" : "character") +
                          " components'>" + (seal ? "\xE7\xAF\x86\xE5\xAD\x97\xE9\x83\xA8" : "components") + "</a>: " +
                          line.substr(line.find_first_not_of(' ', 2) == std::string::npos ? line.size()
                                                                                           : line.find_first_not_of(' ', 2)) +
                          "\n";
    } else if (line.compare(0, 2, "#r") == 0) {
      if (!explanationOnly) items->references = RenderReferences(line.c_str() + 2, codePoint);
    } else if (line.compare(0, 3, "#y ") == 0 && line.size() > 3) {
      if (!explanationOnly) items->cantonese += "<a href='yueyu.kivaro'></a>Cantonese:" + line.substr(2) + "\n";
    } else {
      // A line with an unknown "#" mark is shown as explanation text, so nothing in the record is
      // lost silently.
      items->explanation += line + "\n";
    }
  }
}

// ---- pages --------------------------------------------------------------------------------------

namespace {

// "#i" n (1..25) becomes n picture rows of the character.
void ExpandPictureLine(std::string &entry, const std::string &ch, bool closeSlash) {
  // Goes line by line, so that "#i" counts only at the start of a line. "#i3" becomes three lines
  // with rows 1/3, 2/3 and 3/3; the line's own newline stays, which is why the last row adds none.
  // This must run before ZiSplitEntryItems, which knows pictures by their image tag.
  for (size_t at = 0; at < entry.size();) {
    size_t end = entry.find('\n', at);
    if (end == std::string::npos) end = entry.size();
    if (entry.compare(at, 2, "#i") == 0) {
      std::string digits = entry.substr(at + 2, end - at - 2);
      char *stop = nullptr;
      long n = strtol(digits.c_str(), &stop, 10);
      // The number must fill the rest of the line and lie between 1 and ZI_PICTURE_ROWS_MAX.
      // Otherwise the line stays as written, and the splitter treats it as explanation.
      if (!digits.empty() && stop && *stop == 0 && n >= 1 && n <= ZI_PICTURE_ROWS_MAX) {
        std::string rows;
        for (long r = 1; r <= n; r++) {
          char row[256];
          snprintf(row, sizeof row, "<!#i%ld><img row='%ld/%ld' src='%s'%s>", n, r, n, ch.c_str(), closeSlash ? "/" : "");
          rows += row;
          if (r < n) rows += "\n";
        }
        entry.replace(at, end - at, rows);
      }
      return;  // only the first "#i" line counts
    }
    at = end + 1;
  }
}

// The record of the character as text; "" when it cannot be read.
KVStatus ReadEntry(uint32_t codePoint, Uses *uses, std::string *entry, long *positionOut) {
  // Finds the position, then reads the record through a scratch text. KV_NOT_OK means there is no
  // entry and KV_ERROR that the index failed; opening, memory and reading have statuses of their
  // own. The position is handed out even when it is -1, and *entry is written only on success.
  KVStatus st = KV_OK;
  long position = ZiAskIndex(codePoint, &st);
  if (positionOut) *positionOut = position;
  if (position < 0) return st == KV_OK || st == KV_NOT_OK ? KV_NOT_OK : KV_ERROR;
  FILE *data = CZYOpenDatabaseFor(CZY_ZIDIAN, "rb", uses);
  if (!data) return KV_ERR_FNF;
  Wenjian *scratch = WjNew();
  if (!scratch) {
    fclose(data);
    return KV_ERR_MEM_FULL;
  }
  KVStatus read = DictAppendFlatDbRec(scratch, data, position, nullptr);
  fclose(data);
  if (read == KV_OK) *entry = TextOf(scratch);
  WjFree(scratch);
  return read;
}

// The cidian entries whose headword is the character alone (at most 25).
void WriteCommonWords(Wenjian *text, uint32_t codePoint, int noCommonWords, const DictHideFlags *switches) {
  uint8_t key[TREE_KEY_MAX];
  // A headword key ends in two zero bytes and a 16-bit homograph number. For a character of the
  // BMP that makes 1 + 2 + 2 + 2 = 7 bytes, and leaving off the number gives a prefix of 5. All
  // homographs share it, while the zero bytes keep out longer words that begin with the character.
  int n = CiMakeHeadwordKey(&codePoint, 1, 0, key, sizeof key);
  std::vector<long> positions;
  if (TreeHandle *tree = TreeOpenSetLocQuiet(CZYTreeNameForLoc(CZY_CIDIAN, nullptr), 'r'); tree && n > 2) {
    int prefix = n - 2;  // the kind byte, the character and the headword's end mark
    uint32_t item = 0;
    int r = TreeFind(tree, key, prefix, &item);
    // The prefix is shorter than any full key, so the search need not land on an exact match, and
    // 1, 2 and 3 all go on. The comparison with the key under the cursor decides whether an entry
    // belongs, and ends the walk at the first that does not.
    while ((r == 1 || r == 2 || r == 3) && positions.size() < ZI_COMMON_WORDS_MAX) {
      uint8_t found[TREE_KEY_MAX];
      if (TreeKey(tree, found, sizeof found) != 1 || memcmp(found, key, static_cast<size_t>(prefix)) != 0) break;
      positions.push_back(static_cast<long>(item));
      r = TreeNext(tree, &item);
    }
    TreeClose(tree);
  } else if (tree) {
    TreeClose(tree);
  }
  // The sentence about missing words is written only for an entry that carries the "#0" flag.
  // Without it the item is simply left out.
  if (positions.empty()) {
    if (noCommonWords) WjAppendStr(text, "No common single-syllable words.\n");
    return;
  }
  // One-line word entries, as the cidian's monosyllabic lists write them.
  CiWriteResultList(text, positions.data(), static_cast<int>(positions.size()), CI_FMT_MONOSYLLABIC, switches);
}

// The deprecation or clone note after the top line.
void WriteCloneNote(Wenjian *text, uint32_t c) {
  if (c == 0x56D7) return;  // 囗 itself
  uint32_t other = c, variant = 0;
  // The Kangxi radical U+2F1E is paired with 囗 by hand. Every other character must resolve to a
  // sole component, which replaces other and may set variant; if it does not, there is no note.
  if (c == 0x2F1E) {
    other = 0x56D7;
  } else if (!ResolveSoleComponent(&other, &variant, 0, nullptr)) {
    return;
  }
  const char *category = nullptr;
  if (c >= 0xE000 && c <= 0xF8FF) category = "Kivaro Private-Use Character";
  else if (c >= 0x2F00 && c <= 0x2FD5) category = "Kangxi Radical";
  else if (c >= 0x2E80 && c <= 0x2EF3) category = "Radical Supplement";
  else if (UniIsCompatIdeograph(c)) category = "Compatibility Character";
  else if (c >= 0x31C0 && c <= 0x31EF) category = "CJK Stroke";
  std::string ch = Utf8Of(c), x = Utf8Of(other);
  // Characters of this range (CJK Extension E) get a milder note that only points to the other
  // entry, not one that calls their use deprecated.
  if (!category && c >= 0x2B820 && c <= 0x2CEA1) {
    WjPrintF('a', text, "Additional information relating to \xE2\x80\x9C%s\xE2\x80\x9D (%s) may be available at the entry for \xE2\x80\x9C%s\xE2\x80\x9D.\n",
             ch.c_str(), "rare variant", x.c_str());
    return;
  }
  if (!category) category = UniIsUnihan(c) ? "Unihan Duplicate" : "non-Unihan Duplicate";
  // A variant number above 0 is shown by a sign written straight after the character, its code
  // point being ZINVAR_VARIANT_BASE plus the number.
  std::string v = variant > 0 ? Utf8Of(ZINVAR_VARIANT_BASE + variant) : "";
  WjPrintF('a', text,
           "Use of %s [U+%04lX] (%s) is deprecated (for most purposes):\n   please consider using %s%s[U+%04lX] instead (which is more %sstandard).\n",
           ch.c_str(), static_cast<unsigned long>(c), category, x.c_str(), v.c_str(), static_cast<unsigned long>(other),
           "<a href='codes.kivaro#uni' gloss='press for information on Unicode usage recommendations' ></a>");
}

void WriteRadicalLine(Wenjian *text, uint32_t c) {
  int r = ZiRadicalOf(c);
  if (r == 0) return;
  std::string ch = Utf8Of(c), radical = Utf8Of(NthKXRadical(r));
  WjPrintF('a', text, "<qov gloss='press to list characters under this radical' cmd='bs %d %s'/>radical %d %s", r, ch.c_str(), r,
           radical.c_str());
  // Element 0 takes the strokes of the radical and element 1 the residual ones. Both stay 0
  // without a reader, and a first count of 0 leaves the stroke part out.
  uint8_t strokes[2] = {0, 0};
  if (radicalStrokes) radicalStrokes(c, 0, r, strokes);
  if (strokes[0] != 0) {
    WjPrintF('a', text, "; %s has %d radical stroke%s, and %d residual stroke%s", ch.c_str(), strokes[0], PluralS(strokes[0]),
             strokes[1], PluralS(strokes[1]));
    // No residual strokes means the character is nothing but the radical in one of its shapes, so
    // the line links to that radical's number in radforms.kivaro.
    if (strokes[1] == 0)
      WjPrintF('a', text, " (it is a <a href='%sradforms.kivaro#%d:' gloss='press to open radforms.kivaro' mode='%d'>form</a> of the radical)",
               FolderArgument(PATH_DICT).c_str(), r, 1);
  }
  WjEndLine(text);
}

void WriteListButtons(Wenjian *text, char letter, const std::string &ch) {
  const char *c = ch.c_str();
  // The letters are the item codes of the page order. Each button passes the character as its
  // command's argument, and 'f' writes two lines, one for files and one for dictionaries.
  switch (letter) {
    case 'b':
      WjPrintF('a', text, "<qov cmd='bz %s' gloss='press to list characters containing this component' />list characters containing %s as a component\n", c, c);
      break;
    case 'w':
      WjPrintF('a', text, "<qov gloss='press to list words containing this character' cmd='zc %s'/>list words containing %s (most common words first)\n", c, c);
      break;
    case 'i':
      WjPrintF('a', text, "<qov gloss='press to list words starting with this character' cmd='zcstart %s'/>list words starting with %s (in alphabetical order)\n", c, c);
      break;
    case 'n':
      WjPrintF('a', text, "<qov gloss='press to list words ending with this character' cmd='zcend %s'/>list words ending with %s (most common words first)\n", c, c);
      break;
    case 'f':
      WjPrintF('a', text, "<qov gloss='press to search files for this character' cmd='searchfiles %s'/>search files for \xE2\x80\x98%s\xE2\x80\x99\n", c, c);
      WjPrintF('a', text, "<qov gloss='press to search dictionaries for this character' cmd='searchdicts %s'/>search dictionaries for \xE2\x80\x98%s\xE2\x80\x99\n", c, c);
      break;
    default:
      break;
  }
}

// The web-links line: a link to the character-information page of the
// "Kivaro Web Links" service the user set (none by default: no link, as on
// the word pages), then the web searches.
void WriteWebLinks(Wenjian *text, uint32_t c) {
  if (UniIsPrivateUse(c)) return;
  std::string ch = Utf8Of(c);
  const char *host = DictWebLinksHost();
  if (host)
    WjPrintF('a', text, "<a href='%s/cgi-bin/wenti.cgi?wenti=U_%04lX' gloss='press for Kivaro web links'>web links for \xE2\x80\x98%s\xE2\x80\x99</a>",
             host, static_cast<unsigned long>(c), ch.c_str());
  // The separator is passed only when a link stands before the buttons, so the line does not begin
  // with "; ". Newlines at the end are then stripped, so that exactly one line end is written.
  DictAppendWebSearchButtons(text, ch.c_str(), host ? "; " : nullptr, 1);
  WjStripTrailingNewlines(text);
  WjEndLine(text);
}

// The "#c" line a character's description gives, for entries without one.
void AppendDescriptionComponents(std::string &entry, uint32_t c) {
  Wenjian *scratch = WjNew();
  if (!scratch) return;
  if (AppendCdlCompList(scratch, c, 0, 1) > 0) {
    // The components have to begin a line of their own, because ZiSplitEntryItems looks for "#"
    // marks only at the start of a line.
    if (!entry.empty() && entry.back() != '\n') entry += '\n';
    entry += TextOf(scratch);
    if (entry.back() != '\n') entry += '\n';
  }
  WjFree(scratch);
}

// The simple form's explanation, for a full form marked "#s".
void AppendSimpleFormExplanation(Wenjian *text, uint32_t simple, Uses *uses) {
  std::string entry;
  KVStatus st = ReadEntry(simple, uses, &entry, nullptr);
  if (st != KV_OK) {
    // A simple form without an entry is passed over silently; only real read failures are
    // reported.
    if (st != KV_NOT_OK) SorryDatabaseFileError("appending explanation from Simple form entry");
    return;
  }
  // Picture rows are drawn with the character of the page being shown, taken from its title, and
  // with the simple form only when the title gives none.
  uint32_t source = FirstChar(WjTitle(text));
  ExpandPictureLine(entry, Utf8Of(source ? source : simple), false);
  ZiEntryItems items;
  // The last argument asks for the explanation alone, so the simple form's references, components
  // and Cantonese lines do not turn up on the full form's page.
  ZiSplitEntryItems(entry, &items, simple, 1);
  if (items.explanation.empty()) return;
  WjPrintF('a', text, "(Explanation from the entry for the simple form %s:) ", Utf8Of(simple).c_str());
  // The simple form's top line may stand in for its explanation: its
  // abridgment marks go as they go on the top line of a page.
  DictHideFlags switches;
  DictHideFlagsInit(&switches);
  std::string shown;
  for (size_t at = 0; at < items.explanation.size();) {
    size_t end = items.explanation.find('\n', at);
    bool newline = end != std::string::npos;
    if (!newline) end = items.explanation.size();
    // Each line goes through BandAbridgeOrFull in a zero-terminated copy of its own. A missing
    // newline at the end is remembered, so the text ends as it did before.
    std::vector<char> line(items.explanation.begin() + static_cast<long>(at), items.explanation.begin() + static_cast<long>(end));
    line.push_back(0);
    BandAbridgeOrFull(line.data(), switches.hideRareInfo);
    shown += line.data();
    if (newline) shown += '\n';
    at = end + 1;
  }
  Append(text, shown);
}

}  // namespace

void ZiSetEntryShownHook(void (*shown)(const char *character)) { entryShown = shown; }
void ZiSetRadicalStrokesReader(ZiRadicalStrokesReader reader) { radicalStrokes = reader; }

// Writes a character's page. The record is read, its picture line expanded and its missing
// components added; then it is split into items, which are written in the order the user has set.
// A title, a key and a customize button go with every page. Characters that are neither hanzi nor
// seal glyphs give KV_ERR_PARAM.
KVStatus ZiFillEntry(Wenjian *text) {
  if (!text) return KV_ERR_PARAM;
  Uses *uses = WjUses(text);
  const char *arg = UUArg(uses, 1);
  uint32_t c = FirstChar(arg);
  if (c == 0) return KV_ERR_PARAM;
  // A compatibility character gets the page that points to its normalized counterpart instead. The
  // test CompatibleCharOf(c) != c is also the one ZiFillUnicodeInfo insists on, so that page does
  // not turn the character away.
  if (UniIsHanziLike(c) && CompatibleCharOf(c) != c && !UniIsUnifiedCompat(c)) return ZiFillUnicodeInfo(text);
  if (!UniIsHanzi(c) && !ZiIsSealGlyph(c)) return KV_ERR_PARAM;
  UUFlags(uses, OPT_SET);
  ZiSetTitle(text, c);
  uint8_t key[8];
  int keyLength = ZiMakeKey(key, sizeof key, c);
  if (keyLength > 0) {
    memcpy(UUKeyBuffer(uses), key, static_cast<size_t>(keyLength));
    UUSetKeyLength(uses, static_cast<unsigned>(keyLength));
  }
  std::string ch = Utf8Of(c);
  std::string entry;
  long position = -1;
  KVStatus st = ReadEntry(c, uses, &entry, &position);
  // Without a record the page still appears: the character itself serves as top line, followed by
  // components from its description. After an index error the entry stays empty, and only items
  // that do not depend on the record have anything to show.
  if (position < 0) {
    if (st == KV_ERROR) {
      SorryDatabaseFileError("error getting Zidian file position (B)");
    } else {
      entry = ch + (ZiIsSealGlyph(c) ? " (Default Shuowen Seal Glyph)" : "") + "\n";
      AppendDescriptionComponents(entry, c);
    }
  } else if (st != KV_OK) {
    char line[200];
    snprintf(line, sizeof line, "Error (%s) reading Zidian entry\n", StatusMessage(st));
    entry = line;
  } else {
    ExpandPictureLine(entry, ch, true);
    // The newline in the search means that "#c" is accepted only at the start of a line after the
    // top line.
    if (entry.find("\n#c") == std::string::npos) AppendDescriptionComponents(entry, c);
  }
  ZiEntryItems items;
  ZiSplitEntryItems(entry, &items, c, 0);
  std::string order = GetZidianCustomizationCode();
  int strokes = static_cast<int>(GetStrokeCountOfZi(c, 0));
  uint32_t variants[ZI_VARIANTS_MAX];
  int simpleFirst = 0;
  size_t topEnd = items.top.find('\n');
  std::string topLine = items.top.substr(0, topEnd);
  // ZiSplitEntryItems has put the frequency column in front. It is cut off here because parsing
  // the variants and hiding syllables both expect the character at the start.
  if (!ZiIsSealGlyph(c) && topLine.size() >= ZI_FREQ_COLUMN) topLine = topLine.substr(ZI_FREQ_COLUMN);
  // The second variant, variants[1], is later taken as the simple form whose explanation is
  // borrowed, so that use checks for at least two.
  int variantCount = ZiParseVariantLine(topLine.c_str(), variants, &simpleFirst);
  DictHideFlags switches;
  DictHideFlagsInit(&switches);
  for (char letter : order) {
    switch (letter) {
      case 'z': {
        if (!items.top.empty()) {
          size_t column = ZiIsSealGlyph(c) ? 0 : ZI_FREQ_COLUMN;
          // The column is printed apart from the rest, so the abridging below cannot touch its
          // digits or marks.
          std::string head = items.top.substr(0, std::min(column, items.top.size()));
          std::vector<char> rest(topLine.begin(), topLine.end());
          rest.push_back(0);
          ZiAbridgeEntryText(rest.data(), &switches);
          WjPrintF('a', text, "%s%s\n", head.c_str(), rest.data());
        }
        WriteCloneNote(text, c);
        break;
      }
      case 'a': WriteCommonWords(text, c, items.noCommonWords, &switches); break;
      case 'p':
        if (!items.picture.empty()) Append(text, items.picture);
        else if (strokes > 0) ZiWriteBigRows(text, variants, variantCount);
        break;
      case 'e':
        Append(text, items.explanation);
        // Only an entry flagged "#s" borrows text, and the borrowed explanation comes after its
        // own.
        if (items.simpleForm && variantCount >= 2) AppendSimpleFormExplanation(text, variants[1], uses);
        break;
      case 'd': break;  // the classic flashcard window is not part of this program yet
      case 's': ZiWriteStrokesLine(text, c, strokes); break;
      case 'b': case 'w': case 'i': case 'n': case 'f': WriteListButtons(text, letter, ch); break;
      case 'k': WriteRadicalLine(text, c); break;
      case 'u': ZiWriteCodesLine(text, c); break;
      case 'l': WriteWebLinks(text, c); break;
      case 'r': Append(text, items.references); break;
      case 'c': Append(text, items.components); break;
      case 'y': Append(text, items.cantonese); break;
      default: break;  // v, j
    }
  }
  WjAppendRule(text);
  WjAppendStr(text, "<qov gloss='press to customize order for Z\xC3\xAC" "di\xC7\x8En entry items' cmd='zicu'/>customize order for Z\xC3\xAC" "di\xC7\x8En entry items\n");
  if (entryShown) entryShown(ch.c_str());
  return KV_OK;
}

// Writes the page of a character that has a compatible counterpart, and gives KV_NOT_OK for one
// that has none. If the counterpart is not a hanzi, one line names the two; if it is, the clone
// relation, radical, strokes and encodings follow. The general note closes both kinds of page.
KVStatus ZiFillUnicodeInfo(Wenjian *text) {
  if (!text) return KV_ERR_PARAM;
  Uses *uses = WjUses(text);
  uint32_t c = FirstChar(UUArg(uses, 1));
  if (c == 0) return KV_NOT_OK;
  uint32_t s = CompatibleCharOf(c);
  if (s == c) return KV_NOT_OK;
  UUFlags(uses, OPT_SET);
  ZiSetTitle(text, c);
  std::string ch = Utf8Of(c), sc = Utf8Of(s);
  unsigned long cl = c, sl = s;
  if (!UniIsHanzi(s)) {
    bool own = (c >= 0xF000 && c <= 0xF03F) || c == 0xEFA0 || c == 0xEFA1;
    // These are the full-width forms of the printable ASCII characters: U+FF21, for example,
    // corresponds to the letter A, U+0041.
    bool ascii = c >= 0xFF01 && c <= 0xFF5E;
    WjPrintF('a', text, "%s [U+%04lX] is a (%s) %s Character corresponding to %s [U+%04lX].\n", ch.c_str(), cl,
             own ? "Kivaro Private-Use" : "Unicode Compatibility", ascii ? "Full-width Ascii" : "non-CJK", sc.c_str(), sl);
  } else {
    WjPrintF('a', text, "%s [U+%04lX] is a %s Character, with Canonical Decomposition to <qov cmd='zi %s'/>%s [U+%04lX].\n", ch.c_str(),
             cl, "Unicode Compatibility", sc.c_str(), sc.c_str(), sl);
    uint32_t other = c, variant = 0;
    int steps = 0;
    if (ResolveSoleComponent(&other, &variant, 1, &steps))
      WjPrintF('a', text, "%s [U+%04lX] is a CDL clone of %s%s [U+%04lX](V=%ld) (at recursion depth %d).\n", ch.c_str(), cl,
               Utf8Of(other).c_str(), variant ? Utf8Of(ZINVAR_VARIANT_BASE + variant).c_str() : "",
               static_cast<unsigned long>(other), static_cast<long>(variant), steps + 1);
    else
      WjPrintF('a', text, "%s [U+%04lX] is slated to become a CDL clone (possibly of a var > 0) of %s [U+%04lX].\n", ch.c_str(), cl,
               sc.c_str(), sl);
    // The radical is looked up for the counterpart s, not for c, and the text says so. Strokes and
    // encodings below are those of c itself.
    if (int r = ZiRadicalOf(s))
      WjPrintF('a', text, "<qov cmd='bs %d'/>radical %d %s (according to the above Unicode Decomposition)\n", r, r,
               Utf8Of(NthKXRadical(r)).c_str());
    ZiWriteStrokesLine(text, c, static_cast<int>(GetStrokeCountOfZi(c, 0)));
    ZiWriteCodesLine(text, c);
  }
  WjIsList(text, OPT_SET);
  WjAppendStr(text,
              "Note: Unicode Compatibility Characters are deprecated, and their use is discouraged. Instead, use the Normalized "
              "character (given after the button in the top line above). Processes may freely Normalize Compatibility Characters "
              "by means of the standard Compatibility Decompositions. To Normalize CJK Compatibility Characters in a text, choose "
              "\xE2\x80\x9C" "Edit: Make Transformed Copy...: Compatible characters\xE2\x80\x9D. For more information on "
              "Compatibility Characters and Normalization, see The Unicode Standard.\n");
  return KV_OK;
}

// Writes one line per character, either the abridged top line or, with componentsForm, the
// components. The data file is opened once for the whole list. An empty list gives KV_NOT_OK, and
// a list broken off by the Escape key still counts as KV_OK.
KVStatus ZiListEntries(Wenjian *list, const uint32_t *codePoints, int count, int componentsForm) {
  if (!list || (!codePoints && count > 0)) return KV_ERR_PARAM;
  FILE *data = CZYOpenDatabaseFor(CZY_ZIDIAN, "rb", WjUses(list));
  if (!data) return KV_ERR_OPEN;
  DictHideFlags switches;
  DictHideFlagsInit(&switches);
  KVStatus result = count > 0 ? KV_OK : KV_NOT_OK;
  for (int i = 0; i < count; i++) {
    uint32_t c = codePoints[i];
    std::string ch = Utf8Of(c);
    char line[DICT_LINE_MAX];
    line[0] = 0;
    KVStatus st = KV_OK;
    long position = ZiAskIndex(c, &st);
    Wenjian *scratch = position >= 0 ? WjNew() : nullptr;
    std::string entry;
    if (scratch && DictAppendFlatDbRec(scratch, data, position, nullptr) == KV_OK) entry = TextOf(scratch);
    WjFree(scratch);
    if (componentsForm) {
      size_t at = entry.find("\n#c");
      std::string comps;
      if (at != std::string::npos) {
        size_t end = entry.find('\n', at + 1);
        // The 3 skips the newline, "#" and "c". From "\n#c 王见\n" this leaves " 王见", and the next
        // line removes the blank. If only blanks are left they are all erased, and 〇 is shown as
        // for an entry without components.
        comps = entry.substr(at + 3, end == std::string::npos ? std::string::npos : end - at - 3);
        comps.erase(0, comps.find_first_not_of(' '));
      }
      WjPrintF('a', list, "%s: %s\n", ch.c_str(), comps.empty() ? kZero : comps.c_str());
    } else {
      std::string top = entry.substr(0, entry.find('\n'));
      char column[ZI_FREQ_COLUMN + 1];
      ZiFrequencyColumn(ZiFrequencyOfEntry(nullptr, c, top.c_str()), column);
      // A character without a readable record is listed by itself, after its frequency column, or
      // with a remark in place of the column if it is a seal glyph.
      if (top.empty()) {
        WjPrintF('a', list, "%s%s%s\n", ZiIsSealGlyph(c) ? "" : column, ch.c_str(),
                 ZiIsSealGlyph(c) ? " (Default Shuowen Seal Glyph)" : "");
      } else {
        // The top line is cut to the size of the buffer, since the abridging works in place on a
        // plain character array.
        StrLCopy(line, top.c_str(), sizeof line);
        ZiAbridgeEntryText(line, &switches);
        WjPrintF('a', list, "%s%s\n", column, line);
      }
    }
    // Tested after the line has been written, so a list that is not empty shows at least one
    // character even when the key is already down.
    if (OsEscapeKeyDown()) {
      WjAppendStr(list, "---Broke for ESC\n");
      break;
    }
  }
  fclose(data);
  return result;
}

// ---- item order -----------------------------------------------------------------------------

std::string NormalizeZidianCustomizationCode(const char *code) {
  std::string out;
  for (const char *p = code ? code : ""; *p; p++)
    if (strchr(ZI_STANDARD_ORDER, *p) && out.find(*p) == std::string::npos) out += *p;
  for (const char *p = ZI_STANDARD_ORDER; *p; p++)
    if (out.find(*p) == std::string::npos) out += *p;
  return out.size() == ZI_ORDER_LETTERS ? out : ZI_STANDARD_ORDER;
}

void ZidianOrderBindPreferences() { BindOrder(); }

std::string GetZidianCustomizationCode() {
  BindOrder();
  return gStoredOrder.empty() ? std::string(ZI_STANDARD_ORDER) : gStoredOrder;
}

// Blanks are taken out first, and if nothing is left the standard order comes back. Anything else
// goes through OrderSet, so an incomplete code is filled up before it is stored.
void SetZidianCustomizationCode(const char *code) {
  BindOrder();
  std::string trimmed;
  for (const char *p = code ? code : ""; *p; p++)
    if (*p != ' ') trimmed += *p;
  if (trimmed.empty()) {
    gStoredOrder.clear();
    return;
  }
  OrderSet(trimmed.c_str());
}

void ShowZidianCustomization(Wenjian *text) {
  if (!text) return;
  WjClear(text);
  WjSetTitle(text, "Drag elements up/down to customize order");
  std::string order = GetZidianCustomizationCode();
  for (char letter : order) {
    const char *sample = SampleOf(letter);
    if (!sample) continue;
    bool plain = letter == 'a' || letter == 'e' || letter == 'p' || letter == 'z';
    // The samples contain quotes and tags of their own, which would otherwise end the quoted value
    // attribute they are put into.
    std::string value = TagEscapeArgument(sample);
    // The value has to begin with the letter in parentheses: ZidianCustomizationLetterAt finds the
    // item of a line by searching for exactly that pattern.
    WjPrintF('a', text, "<qov value=\"(%c)\t%s%s\"/>\n", letter, plain ? "" : kTriangle, value.c_str());
  }
  WjAppendStr(text, "<qov cmd='zicu r'/>restore standard order\n");
  // Shows the stored code, so the brackets are empty while the standard order is in force.
  WjPrintF('a', text, "<qov cmd='zicu s'/>edit code string [%s]\n", gStoredOrder.c_str());
  WjIsList(text, OPT_SET);
}

int ZidianCustomizationLetterAt(Wenjian *text, uint32_t position) {
  if (!text) return 0;
  uint32_t keep = WjPos(text);
  // WjLineStart goes to the line of the byte before the cursor, so the
  // cursor goes one byte past the position first.
  WjSeek(text, position < WjLength(text) ? position + 1 : position);
  WjLineStart(text);
  char line[DICT_LINE_MAX];
  WjReadLine(text, line, sizeof line);
  // The cursor goes back to where it was, so asking for a letter does not move it in the window.
  WjSeek(text, keep);
  // The searched text is 8 bytes long, so open[8] is the letter after the parenthesis. Lines
  // without such a value, like the two buttons at the end, give 0.
  const char *open = strstr(line, "value=\"(");
  return open && open[8] >= 'a' && open[8] <= 'z' ? open[8] : 0;
}

// As ZidianCustomizationLetterAt, but for callers that expect an item line: a position without a
// letter also raises a warning, and 0 is still returned.
int ReadZidianCustomizationCode(Wenjian *text, uint32_t position) {
  int letter = ZidianCustomizationLetterAt(text, position);
  if (!letter) {
    static int stop = 0;
    ReportWarning("ReadZidianCustomizationCode(error)", &stop);
  }
  return letter;
}

void ZidianCustomizationMove(int letter, int before) {
  std::string order = GetZidianCustomizationCode();
  size_t from = order.find(static_cast<char>(letter));
  // Moving a letter before itself must stop here. After the erase below it would no longer be
  // found and would land at the end.
  if (from == std::string::npos || letter == before) return;
  order.erase(from, 1);
  // The target is looked up after the erase, so its index fits the shortened string. In "zape",
  // moving p before a gives "zae" and then "zpae". A before of 0, or one not in the order, puts
  // the letter last.
  size_t to = before ? order.find(static_cast<char>(before)) : std::string::npos;
  if (to == std::string::npos) order += static_cast<char>(letter);
  else order.insert(to, 1, static_cast<char>(letter));
  SetZidianCustomizationCode(order.c_str());
}

// "r" restores the standard order and "s" stores the given code. Anything else, "s" without a code
// included, changes nothing and only redraws the window if there is one.
KVStatus ZiCustomizeCommand(Wenjian *orderWindow, const char *subcommand, const char *code) {
  if (subcommand && strcmp(subcommand, "r") == 0) SetZidianCustomizationCode("");
  else if (subcommand && strcmp(subcommand, "s") == 0 && code) SetZidianCustomizationCode(code);
  if (orderWindow) ShowZidianCustomization(orderWindow);
  return KV_OK;
}

void ZiEntryResetForTest() {
  gStoredOrder.clear();
  // The option is tied to null functions before the flag is lowered, so the next use of the order
  // binds it afresh.
  if (gOrderBound) OptBindValue("zidianOrder", nullptr, nullptr);
  gOrderBound = false;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/ch_dictlist.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_str.h"
#include "core/ch_utf8.h"
#include "dict/ch_band.h"
#include "dict/ch_ciword.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_headword.h"
#include "dict/ch_homograph.h"
#include "dict/ch_hzfilter.h"
#include "dict/ch_keys.h"
#include "dict/ch_pinyin.h"
#include "dict/ch_textfile.h"
#include "dict/ch_zientry.h"
#include "storage/ch_tree.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_clip.h"
#include "windows/ch_show.h"
#include "windows/ch_uucmd.h"

namespace {

constexpr char kMostUsed[] = "mostused.kivaro";
constexpr uint32_t kLastCodePoint = 0x10FFFF;

// ---- counted pages -----------------------------------------------------------------------------

// A list of numbered places paged a fixed count at a time: ranks of the
// frequency list, code points.
struct CountedList {
  // With 100 places numbered from 1 and pages of 10, the values would be first 1, page 10,
  // lastStart 91 and span 99.
  int64_t first;      // the first place
  int64_t page;       // places of a page
  int64_t lastStart;  // a page from here on is the last
  double span;        // places the scroll fraction covers
};

bool StoredStart(Uses *uses, int64_t *start) {
  // The start is kept as the raw bytes of an int64_t in the record's key buffer. Any other key
  // length means that no start is stored, which is why the fillers set the length to 0 before
  // asking for their first page.
  if (!uses || uses->keyLength != sizeof(int64_t)) return false;
  memcpy(start, uses->key, sizeof *start);
  return true;
}

// Counterpart of StoredStart. Value and length must be written together, since the length is what
// marks the key as a stored start.
void StoreStart(Uses *uses, int64_t start) {
  memcpy(uses->key, &start, sizeof start);
  uses->keyLength = sizeof start;
}

// Where the page the mode asks for begins and how many places it holds; a
// typed start (has) is taken as it is.  KV_NOT_OK when there is no such page
// (past the end the list is then complete).
KVStatus CountedPageStart(Wenjian *w, Uses *uses, int mode, bool has, int64_t typed, double fraction,
                          const CountedList &list, int64_t *begin, int64_t *count) {
  *count = list.page;
  // Three cases follow: a typed start clears the text and begins there; a stored start moves one
  // page back or forward from it; with neither, the place comes from the mode or the scroll
  // fraction.
  int64_t stored = 0;
  if (has) {
    *begin = typed;
    WjClear(w);
  } else if (StoredStart(uses, &stored)) {
    if (mode == UU_PAGE_PREVIOUS) {
      if (stored <= list.first) return KV_NOT_OK;
      // Less than a full page lies before the stored start, so the page is shortened to avoid
      // repeating places. With first 1, a page of 10 and a stored start of 4, it begins at 1 and
      // holds 3 places: 1, 2 and 3.
      if (stored - list.first < list.page) {
        *begin = list.first;
        *count = stored - list.first;
      } else {
        *begin = stored - list.page;
      }
    } else if (WjLength(w) == 0) {
      *begin = stored;
    } else if (stored >= list.lastStart) {
      // The page placed last already reached the end. The stored start is left alone, so a later
      // step back still counts from the right place.
      uses->complete = 1;
      return KV_NOT_OK;
    } else {
      *begin = stored + list.page;
    }
  } else {
    // A jump. The fraction is clamped to 0..1 before scaling; for code points 0.5 gives 557055,
    // which is U+87FFF. The old text is then cleared, as it does not adjoin the new page.
    if (mode == UU_PAGE_LAST)
      *begin = list.lastStart;
    else if (mode == UU_PAGE_FIRST)
      *begin = list.first;
    else
      *begin = list.first + (int64_t)(std::min(std::max(fraction, 0.0), 1.0) * list.span);
    WjClear(w);
    uses->complete = 0;
  }
  // What is stored is the start of the page being placed now, not of the one after it. The forward
  // step therefore adds a page length, except in an empty text, where the stored page itself is
  // written.
  StoreStart(uses, *begin);
  return KV_OK;
}

// The start key of the list's top page (else of the record).
bool TopPageStart(Wenjian *w, int64_t *start) {
  // The text can hold several pages, and the scroll position must describe the top one. The
  // record's own key is the start of the page placed last, so it serves only when the page list
  // has no usable first key.
  ListPages *pages = UUListPages(w);
  if (pages && pages->count && pages->page[0].keyLength == sizeof(int64_t)) {
    memcpy(start, pages->page[0].key, sizeof *start);
    return true;
  }
  return StoredStart(WjUses(w), start);
}

// Ranks count from 1. The span is one less than the number of characters, so a scroll fraction of
// 1 gives 1 + (count - 1), exactly the last rank.
constexpr CountedList kRanks = {1, DICT_FREQ_PAGE, DICT_MOSTUSED_COUNT - DICT_FREQ_PAGE + 1, DICT_MOSTUSED_COUNT - 1};
// Code points count from 0, so there are kLastCodePoint + 1 places and the last full page starts
// one page length before that number.
constexpr CountedList kCodePoints = {0, DICT_UNICODE_PAGE, kLastCodePoint + 1 - DICT_UNICODE_PAGE, kLastCodePoint};

void AppendCodePoint(Wenjian *w, uint32_t c) {
  char b[8];
  WjAppendBytes(w, b, (uint32_t)Utf8Encode(c, b));
}

// The code point a typed start names: hexadecimal digits (two or more
// characters), else its first character.
int64_t UnicodeStartOf(const char *text) {
  // "4E00" has more than one character and reads as hexadecimal, giving 19968. A single "A" stands
  // for itself and gives 65, not 10. Two characters that are not hexadecimal fall back to the
  // first one.
  const char *p = text;
  int first = Utf8Next(&p);
  if (*p) {  // two or more characters
    char *end = nullptr;
    unsigned long long n = strtoull(text, &end, 16);
    // The whole text must be digits for the number to count; "4E00x" falls through to its first
    // character. Larger numbers are cut to the last code point.
    if (end && end != text && *end == 0) return (int64_t)std::min<unsigned long long>(n, kLastCodePoint);
  }
  return first > 0 ? first : 0;
}

}  // namespace

// ---- characters by frequency ---------------------------------------------------------------------

const char *MostUsedFileName() { return kMostUsed; }

// Fills the caller's array, which must have room for DICT_MOSTUSED_COUNT code points. Success
// means that all of them were read, so callers may index by rank without checking a count. A
// failure has already been reported to the user here.
KVStatus DictReadMostUsed(uint32_t *codePoints) {
  std::string text;
  KVStatus st = TextFileRead(PATH_TEXT, kMostUsed, &text);
  // Only a missing file is handled apart. Other read errors leave the count at 0 and are reported
  // below as a short file.
  if (st == KV_ERR_FNF) {
    SorryFileNotFound(kMostUsed);
    return st;
  }
  int n = 0;
  if (st == KV_OK)
    for (const char *p = text.c_str(); *p && n < DICT_MOSTUSED_COUNT;) {
      int c = Utf8Next(&p);
      // Skips line ends, ASCII and whatever else lies below U+3400, along with values that are no
      // proper characters. A rank is therefore the place among the characters kept, not a position
      // in the file.
      if (c < 0x3400 || !UniIsScalar((uint32_t)c) || UniIsNonchar((uint32_t)c)) continue;
      codePoints[n++] = (uint32_t)c;
    }
  if (n < DICT_MOSTUSED_COUNT) {
    // A short file once gave an empty page that looked like success.
    char detail[200];
    snprintf(detail, sizeof detail, "%s: %d of %d characters", kMostUsed, n, DICT_MOSTUSED_COUNT);
    SorryDatabaseFileError(detail);
    return KV_ERR_READ;
  }
  return KV_OK;
}

// Page filler for the frequency list. CountedPageStart picks the first rank and the page length,
// the characters are read from the file, and that slice is written as entries. The list is marked
// complete when the slice reaches the last rank.
KVStatus DictCharsByFrequencyPage(Wenjian *document, int mode, const char *start, double fraction) {
  Uses *uses = WjUses(document);
  if (!uses) return KV_ERR_PARAM;
  bool has = start && *start;
  // Text that is not a number makes atoll return 0, which the clamp turns into rank 1.
  int64_t typed = has ? std::clamp<int64_t>(atoll(start), 1, DICT_MOSTUSED_COUNT) : 0;
  int64_t begin = 0, count = 0;
  KVStatus st = CountedPageStart(document, uses, mode, has, typed, fraction, kRanks, &begin, &count);
  if (st != KV_OK) return st;
  std::vector<uint32_t> chars(DICT_MOSTUSED_COUNT);
  st = DictReadMostUsed(chars.data());
  if (st != KV_OK) return st;
  // A typed start may lie close to the end. Of 100 characters starting at rank 95, 100 - 95 + 1 =
  // 6 remain; begin + count is then 101, and the completeness test below holds.
  count = std::min<int64_t>(count, DICT_MOSTUSED_COUNT - begin + 1);
  // Ranks begin at 1 and the array at 0, hence the - 1.
  st = ZiListEntries(document, chars.data() + begin - 1, (int)count, 0);
  if (st != KV_OK) return st;
  if (begin + count > DICT_MOSTUSED_COUNT) uses->complete = 1;
  // The key handed over is this page's own start, as CountedPageStart stored it. A page fetched
  // backwards is not recorded this way.
  if (mode != UU_PAGE_PREVIOUS) UUSetNextPageKey(document, uses->keyLength, uses->key);
  return KV_OK;
}

// Gives the top page's place as a fraction: rank 1 is 0, and the last rank stays just below 1. A
// missing or out-of-range start also counts as the top.
double DictCharsByFrequencyPosition(Wenjian *document) {
  int64_t rank = 0;
  if (!TopPageStart(document, &rank) || rank < 1 || rank > DICT_MOSTUSED_COUNT) return 0;
  return (double)(rank - 1) / DICT_MOSTUSED_COUNT;
}

KVStatus DictFillCharsByFrequency(Wenjian *document) {
  Uses *uses = WjUses(document);
  if (!uses) return KV_ERR_PARAM;
  WjSetTitle(document, "List Characters by Frequency");
  ShowInvalidateW(document);
  // Dropping the stored key makes this a new list. The default "1" is passed as a typed start, so
  // the page function also clears the text.
  uses->keyLength = 0;
  const char *start = UUArg(uses, 1);
  return DictCharsByFrequencyPage(document, UU_PAGE_NEXT, start && *start ? start : "1", 0);
}

// ---- characters by code point -----------------------------------------------------------------------

KVStatus DictCharsByUnicodePage(Wenjian *document, int mode, const char *start, double fraction) {
  Uses *uses = WjUses(document);
  if (!uses) return KV_ERR_PARAM;
  bool has = start && *start;
  int64_t begin = 0, count = 0;
  KVStatus st = CountedPageStart(document, uses, mode, has, has ? UnicodeStartOf(start) : 0, fraction, kCodePoints,
                                 &begin, &count);
  if (st != KV_OK) return st;
  bool replaceNonchars = OptReplaceNonchars(OPT_QUERY) != 0;
  for (int64_t i = 0; i < count; i++) {
    uint32_t d = (uint32_t)(begin + i);
    WjPrintF('a', document, "%04lX:\t", (unsigned long)d);
    uint32_t shown = d;
    // Tab and line ends would break the columns, and surrogates have no character to show, so
    // U+FFFD stands in for them. The label before it still gives the real number.
    if (!UniIsScalar(d) || d == '\t' || d == '\n' || d == '\r' || (replaceNonchars && UniIsNonchar(d))) shown = 0xFFFD;
    // An accent mark would attach itself to the tab before it, so it gets a no-break space as its
    // base.
    if (UniIsAccentMark(shown)) AppendCodePoint(document, 0xA0);
    AppendCodePoint(document, shown);
    // A typed start can lie less than a page from the end: from 10FFFE just two code points are
    // written. The row may then be unfinished, which is why a line end is added after the loop.
    if (d == kLastCodePoint) {
      uses->complete = 1;
      break;
    }
    // Rows of four are counted from the start of the page, so the columns depend on where the page
    // begins and not on the code point.
    WjAppendStr(document, i % 4 == 3 ? "\n" : " \t");
  }
  if (!WjEndsWithNewline(document)) WjEndLine(document);
  if (mode != UU_PAGE_PREVIOUS) UUSetNextPageKey(document, uses->keyLength, uses->key);
  return KV_OK;
}

double DictCharsByUnicodePosition(Wenjian *document) {
  int64_t start = 0;
  if (!TopPageStart(document, &start) || start > kLastCodePoint) return 0;
  return (double)start / kLastCodePoint;
}

KVStatus DictFillCharsByUnicode(Wenjian *document) {
  static const struct {
    const char *name, *start;
  } kBlocks[] = {{"greek", "3B1"},     {"hebrew", "5D0"},   {"kana", "3041"}, {"hiragana", "3041"},
                 {"katakana", "30A1"}, {"bopomofo", "3105"}, {"jamo", "3131"}, {"hangul", "AC00"},
                 {"emoji", "1F300"}};
  Uses *uses = WjUses(document);
  if (!uses) return KV_ERR_PARAM;
  const char *start = UUArg(uses, 1);
  if (!start || !*start) start = "4E00";
  // The names compare without regard to case: "Greek" becomes "3B1", which UnicodeStartOf later
  // reads as hexadecimal 945. Going on after a match does no harm, because none of the
  // replacements equals a block name.
  for (const auto &b : kBlocks)
    if (StrCaseCompare(start, b.name) == 0) start = b.start;
  WjSetTitle(document, "List Characters by Unicode");
  ShowInvalidateW(document);
  uses->keyLength = 0;
  return DictCharsByUnicodePage(document, UU_PAGE_NEXT, start, 0);
}

namespace {
void UnicodeStartDone(KVStatus status, const char *text, void *) { DictUnicodeStartEntered(status, text); }
void FrequencyStartDone(KVStatus status, const char *text, void *) {
  // The text is passed on as typed; DictCharsByFrequencyPage limits it to a valid rank.
  if (status == KV_OK && text && *text) UUOpen(nullptr, UU_ROW_CHOOSE, UK_CHARS_BY_FREQ, text, nullptr);
}
}  // namespace

// Takes a character, a bare hexadecimal number, or one written as "U+4E00" or "0x4E00". The prefix
// has to go because UnicodeStartOf would otherwise read "U+4E00" as the letter U. A prefix with
// nothing after it opens no window.
void DictUnicodeStartEntered(KVStatus status, const char *text) {
  if (status != KV_OK || !text) return;
  text = Utf8SkipSpace(text);
  if ((text[0] == 'U' || text[0] == 'u') && text[1] == '+')
    text += 2;
  else if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text += 2;
  if (!*text) return;
  UUOpen(nullptr, UU_ROW_CHOOSE, UK_CHARS_BY_UNICODE, text, nullptr);
}

void DictAskUnicodeStart() {
  UUPrompt("List Unicode characters starting with...", "(enter a character or a Unicode number):", "4E00",
           UnicodeStartDone, nullptr);
}

void DictAskFrequencyStart() { UUPrompt("Starting frequency rank:", nullptr, "1", FrequencyStartDone, nullptr); }

// ---- characters containing components ---------------------------------------------------------------

namespace {

constexpr uint32_t kCharListKind = 4;
constexpr uint32_t kPronouncedKind = 17;

// The characters of a list still to be shown: one block, count then code points.
struct CharListState {
  // Counts the code points in chars that are still unwritten; they always begin at index 0.
  uint64_t remaining;
  KVStatus lastWrite;
  int componentsForm;               // lines of a '!' query
  // DictAppendCharList compares this with KV_MAGIC before using the block, since the record hands
  // its object back as an untyped pointer.
  uint32_t magic;
  // Grows past its declared length: the block is allocated with room for the whole remainder
  // behind the struct.
  uint32_t chars[1];
};

void WriteCharListEnd(Wenjian *document) {
  DictListEnd(document);
  HanziFilterFootnote(document);
}

}  // namespace

// Names the kinds whose stored object is a CharListState. Other kinds keep something else in that
// slot, kind 50 for instance a text, so ShowCharList and DictAppendCharList refuse them.
int DictKindHasCharList(uint32_t kind) { return kind == kCharListKind || kind == kPronouncedKind; }

// Counts up to two leading '!' and points rest behind them. "!!好" gives 2 and "好"; a third '!'
// would stay in rest. A null query gives 0 and an empty rest.
int DictComponentQueryMode(const char *query, const char **rest) {
  int n = 0;
  if (query)
    while (n < 2 && query[n] == '!') n++;
  if (rest) *rest = query ? query + n : "";
  return n;
}

// Has three uses. Without an array it counts the characters under the component; with currentCount
// 0 it fills the array; otherwise it cuts the first currentCount entries down to those also found
// under this component. The result is the new number of valid entries at the front. A tree that
// does not open gives 0, the same as no matches.
int ZiCharsWithComponent(uint32_t component, uint32_t *array, int currentCount, int capacity, Uses *uses) {
  DbLoc *location = uses ? UUDbLoc(uses) : nullptr;
  TreeHandle *tree = TreeOpenSetLocUses(CZYTreeNameForLoc(CZY_ZIDIAN, location), 'r', uses);
  if (!tree) return 0;
  uint8_t key[16];
  int length = ZiMakeComponentKey(key, sizeof key, component, 0);
  uint32_t item = 0;
  int r = TreeFind(tree, key, length, &item);
  if (r == -1) ReportTreeError(tree, "ibz", 1);
  int found = 0;
  while ((r >= 1 && r <= 3) && (!array || found < capacity)) {
    uint8_t k[TREE_KEY_MAX];
    if (TreeKey(tree, k, sizeof k) != 1) {
      ReportTreeError(tree, "ibz", 2);
      break;
    }
    // The last two bytes of the key are left out of the comparison, so the walk takes in every key
    // of this component whatever they hold.
    if (TreeKeyLenOrZero(tree) != length || memcmp(k, key, (size_t)length - 2) != 0) break;
    uint32_t c = ZiItemChar(item);
    // The filter applies to counting as well as collecting, so the counts used for ordering and
    // capacity agree with what is collected later.
    if (HanziFilterAllows(c)) {
      if (!array) {
        found++;
      } else if (currentCount == 0) {
        array[found++] = c;
      } else {
        // Kept only when the earlier components' search found it too.
        for (int i = found; i < currentCount; i++)
          if (array[i] == c) {
            // Kept entries gather at the front and the search starts behind them, so none is kept
            // twice. With A B C in the array and C, then A found, the order becomes C B A, then C
            // A B, and the first two remain.
            std::swap(array[i], array[found]);
            found++;
            break;
          }
      }
    }
    r = TreeNext(tree, &item);
  }
  TreeClose(tree);
  return found;
}

namespace {

// Writes up to one batch at once. A longer list writes its first batch and leaves the rest in a
// CharListState on the record, which DictAppendCharList works through. The closing lines are
// written only when the list is finished.
KVStatus ShowCharList(Wenjian *document, const uint32_t *codePoints, int count, int componentsForm) {
  Uses *uses = WjUses(document);
  if (!uses || !DictKindHasCharList(uses->kind) || count < 0) return KV_ERR_PARAM;
  if (count <= DICT_CHAR_BATCH) {
    UUFlags(uses, OPT_SET);
    KVStatus st = ZiListEntries(document, codePoints, count, componentsForm);
    if (st == KV_OK) WriteCharListEnd(document);
    return st;
  }
  KVStatus st = ZiListEntries(document, codePoints, DICT_CHAR_BATCH, componentsForm);
  size_t rest = (size_t)(count - DICT_CHAR_BATCH);
  auto *state = static_cast<CharListState *>(MemAlloc(sizeof(CharListState) + rest * sizeof(uint32_t)));
  if (!state) {
    SorryNoMemory(4670);
    return KV_ERR_MEM_FULL;
  }
  state->remaining = rest;
  state->lastWrite = st;
  state->componentsForm = componentsForm;
  state->magic = KV_MAGIC;
  memcpy(state->chars, codePoints + DICT_CHAR_BATCH, rest * sizeof(uint32_t));
  // From here on the record holds the block; DictAppendCharList releases it after the last batch.
  UUSetObject(uses, state);
  return st;
}

}  // namespace

KVStatus DictShowCharList(Wenjian *document, const uint32_t *codePoints, int count) {
  return ShowCharList(document, codePoints, count, 0);
}

// Continuation of a character list: writes the next batch from the front of the stored block and
// moves the rest down. If a batch were 50 and 120 characters were left, three calls would write
// 50, 50 and 20.
KVStatus DictAppendCharList(Wenjian *document) {
  Uses *uses = WjUses(document);
  if (!uses || !DictKindHasCharList(uses->kind)) return KV_ERR_PARAM;
  auto *state = static_cast<CharListState *>(UUGetObject(uses));
  if (!state || state->magic != KV_MAGIC) {
    SorryInvalidStruct(__FILE__, __LINE__);
    return KV_ERR_BOGUS_STRUCT;
  }
  int n = (int)std::min<uint64_t>(state->remaining, DICT_CHAR_BATCH);
  KVStatus st = ZiListEntries(document, state->chars, n, state->componentsForm);
  state->lastWrite = st;
  // The batch is taken off even when writing it failed, so a further call goes on with the
  // characters after it.
  state->remaining -= (uint64_t)n;
  if (state->remaining > 0) {
    // Source and target overlap when more than one batch remains, which memmove allows and memcpy
    // does not.
    memmove(state->chars, state->chars + n, state->remaining * sizeof(uint32_t));
    return st;
  }
  if (st == KV_OK) {
    UUFlags(uses, OPT_SET);
    // The block is gone after this call, so nothing may read state below it.
    UUFreeObject(uses);
    WriteCharListEnd(document);
  }
  return st;
}

// Finds the characters that contain all the components asked for. Each component is counted first;
// then the rarest one fills a list that the others cut down in place, and the result goes to
// ShowCharList in batches. No match is a normal, finished page.
KVStatus DictFillCharsContaining(Wenjian *document) {
  Uses *uses = WjUses(document);
  if (!uses) return KV_ERR_PARAM;
  const char *query = UUArg(uses, 1);
  const char *rest = "";
  int direct = DictComponentQueryMode(query, &rest);
  if (!*rest) return KV_NOT_OK;
  uint32_t components[DICT_COMPONENTS_MAX];
  int n = 0;
  for (const char *p = rest; *p && n < DICT_COMPONENTS_MAX;) {
    int c = Utf8Next(&p);
    // Punctuation, letters and U+3007 are dropped without notice, so a mixed query is answered
    // from its remaining Hanzi.
    if (c > 0 && c != 0x3007 && UniIsHanzi((uint32_t)c)) components[n++] = (uint32_t)c;
  }
  char shown[51];
  StrLCopy(shown, rest, sizeof shown);
  // The copy is cut by bytes and may end inside a character; this trims it back to a whole one.
  Utf8TruncateAtChar(shown, strlen(shown));
  WjTitlePrintF(document, "%s%s%s%s%s", "Characters containing ", shown, direct ? " (" : "", direct ? "direct: comps" : "",
                direct ? ")" : "");
  if (n == 0) {
    WjAppendStr(document, "No valid components in this query.\n");
    UUFlags(uses, OPT_SET);
    return KV_OK;
  }
  int counts[DICT_COMPONENTS_MAX];
  for (int i = 0; i < n; i++) {
    counts[i] = ZiCharsWithComponent(components[i], nullptr, 0, 0, uses);
    // One component without characters empties the whole intersection, so the search can stop
    // here.
    if (counts[i] == 0) {
      UUFlags(uses, OPT_SET);
      WriteCharListEnd(document);
      return KV_OK;
    }
  }
  // The rarest component first: each further one only thins its characters.
  int order[DICT_COMPONENTS_MAX];
  for (int i = 0; i < n; i++) order[i] = i;
  // For counts of 900, 12 and 300 the order becomes 1, 2, 0, and no more than 12 characters need
  // to be kept.
  std::sort(order, order + n, [&](int a, int b) { return counts[a] < counts[b]; });
  // The result cannot outgrow the rarest component's count, so that count, up to the fixed limit,
  // is enough room.
  int capacity = std::max(1, std::min(counts[order[0]], DICT_COMPONENT_RESULTS_MAX));
  std::vector<uint32_t> found((size_t)capacity);
  ShowInvalidateW(document);
  int count = 0;
  for (int i = 0; i < n; i++) {
    // The count from one round is the currentCount of the next. Stopping at 0 is essential:
    // ZiCharsWithComponent takes 0 as the first round and would fill the list anew from a later
    // component alone.
    count = ZiCharsWithComponent(components[order[i]], found.data(), count, capacity, uses);
    if (count == 0) break;
  }
  if (count == 0) {
    UUFlags(uses, OPT_SET);
    WriteCharListEnd(document);
    return KV_OK;
  }
  KVStatus st = ShowCharList(document, found.data(), count, direct ? 1 : 0);
  if (st == KV_OK) WjSeekEndAll(document);
  return st;
}

namespace {
void ComponentsDone(KVStatus status, const char *text, void *) { ListContainingDone(status, text); }
}  // namespace

void ListContainingDone(KVStatus status, const char *text) {
  if (status != KV_OK || !text) return;
  text = Utf8SkipSpace(text);
  const char *p = text;
  while (*p == '!') p++;
  const char *q = p;
  int c = *q ? Utf8Next(&q) : 0;
  // Only the first character after the '!' marks is checked here; DictFillCharsContaining sorts
  // out the others.
  if (c <= 0 || !UniIsHanzi((uint32_t)c)) {
    static int stop = 0;
    ReportWarningText("For use in the List Characters Containing command", "the character(s) must be Chinese.", &stop);
    return;
  }
  UUArgs request;
  UUArgsInit(&request, kCharListKind);
  // The text keeps its '!' marks, because DictFillCharsContaining reads the mode from them.
  UUArgsPush(&request, text);
  UUOpenArgs(nullptr, UU_ROW_CHOOSE, &request);
}

void DictAskComponents() { UUPrompt("Component(s):", nullptr, "", ComponentsDone, nullptr); }

// ---- a list of given characters --------------------------------------------------------------------

KVStatus DictFillList(Wenjian *document) {
  Uses *uses = WjUses(document);
  if (!uses) return KV_ERR_PARAM;
  WjSetTitle(document, "List");
  ShowInvalidateW(document);
  UUFlags(uses, OPT_SET);
  uint32_t chars[DICT_CHAR_BATCH];
  int n = 0;
  const char *arg = UUArg(uses, 1);
  // Characters below U+3400 are skipped, and those past one batch are ignored, as this list has no
  // continuation.
  for (const char *p = arg ? arg : ""; *p && n < DICT_CHAR_BATCH;) {
    int c = Utf8Next(&p);
    if (c >= 0x3400) chars[n++] = (uint32_t)c;
  }
  if (n == 0) {
    WjAppendStr(document, "Empty List\n");
    return KV_OK;
  }
  return ZiListEntries(document, chars, n, 0);
}

// ---- word lists -------------------------------------------------------------------------------------

namespace {

constexpr uint32_t kWordsContaining = 3, kWordsStarting = 9, kWordsByFrequency = 10, kWordsEnding = 49,
                   kWordsReading = 50;

// Decides which first character may start a word list: a comma, the ellipsis U+2026, an ASCII
// letter or a Hanzi. For a digit, DictStartWordList returns a parameter error.
bool IsWordListChar(int c) {
  return c == ',' || c == 0x2026 || (c < 0x80 && isalpha(c)) || (c > 0 && UniIsHanzi((uint32_t)c));
}

// The first line's pinyin as the reading filter wants it: the homograph
// number skipped, a trailing '*' removed, cut at "(r)", "(zi)" or "(r/zi)".
bool EntryPinyin(Wenjian *entry, std::string *pinyin) {
  char line[DICT_LINE_MAX];
  WjRewind(entry);
  WjGetLineNoNewline(entry, line, sizeof line);
  Band band;
  BandInit(&band, line, sizeof line);
  if (BandTopLine(&band) != KV_OK) return false;
  const char *p = band.content;
  HeadwordHomographNumber(&p);
  std::string text(p);
  for (const char *cut : {"(r)", "(zi)", "(r/zi)"}) {
    // The suffix mark and all that follows it are cut off. "hǎo* (r)" becomes "hǎo* ", then loses
    // its blank, and last its '*', leaving "hǎo". The blanks must go first, or the '*' would not
    // be at the end.
    size_t at = text.find(cut);
    if (at != std::string::npos) text.resize(at);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  if (!text.empty() && text.back() == '*') text.pop_back();
  *pinyin = text;
  return true;
}

// What one batch of a filtered list needs: the data file and a scratch text.
struct WordFilter {
  FILE *data = nullptr;
  Wenjian *scratch = nullptr;
  uint32_t character = 0;
  // Used for kind 50 alone; the other filtered kind needs just the character.
  PinyinCode reading = 0;
};

// KV_OK accepted, KV_NOT_OK refused; an error when the entry cannot be
// judged (the walk then passes over it).
KVStatus FilterEntry(WordFilter *f, uint32_t kind, long position) {
  // One scratch text serves the whole batch, so the previous entry has to be removed first.
  WjClear(f->scratch);
  uint8_t flags[6] = {};
  if (DictAppendFlatDbRec(f->scratch, f->data, position, flags) != KV_OK) return KV_ERR_READ;
  CiKeyRecord record;
  if (CiGatherKeys(nullptr, f->scratch, &record) != KV_OK || record.formCount <= 0) return KV_ERROR;
  int positions = record.positions;
  if (kind == kWordsEnding) {
    // One form that ends in the character is enough, even if the entry's other forms end
    // differently.
    for (int i = 0; i < record.formCount; i++) {
      int n = (int)Uni32Length(record.forms[i]);
      if (n > 0 && record.forms[i][n - 1] == f->character) return KV_OK;
    }
    return KV_NOT_OK;
  }
  std::string pinyin;
  // The arrays below hold CI_FORM_POSITIONS elements, so the number of positions must be checked
  // before they are filled.
  if (!EntryPinyin(f->scratch, &pinyin) || positions <= 0 || positions > CI_FORM_POSITIONS) return KV_ERROR;
  PinyinCode codes[CI_FORM_POSITIONS];
  int guide[CI_FORM_POSITIONS];
  for (int i = 0; i < positions; i++) guide[i] = (int)record.forms[0][i];
  int end = 0;
  int got = PinyinSplitSyllables(pinyin.c_str(), codes, positions, &end, guide, nullptr);
  // The reading is compared position by position, so there must be exactly one syllable for each.
  // An entry with three positions and two syllables cannot be lined up and is passed over.
  if (got != positions) return KV_ERROR;
  // One syllable a position, and nothing after but a '*' and separators.
  const char *rest = pinyin.c_str() + end;
  if (*rest == '*') rest++;
  while (*rest == ' ' || *rest == '-' || *rest == '\'') rest++;
  if (*rest) return KV_ERROR;
  // A reading asked for without a tone matches in any tone: "hao" accepts both hǎo and hào, while
  // "hǎo" accepts only itself.
  bool anyTone = PinyinTone(f->reading) == PINYIN_NO_TONE;
  for (int i = 0; i < record.formCount; i++)
    for (int at = 0; at < positions; at++) {
      // The character can stand at several positions of a word with different readings, so each
      // occurrence is tried against the syllable at its own place.
      if (record.forms[i][at] != f->character) continue;
      if (anyTone ? PinyinToneless(codes[at]) == PinyinToneless(f->reading) : codes[at] == f->reading) return KV_OK;
    }
  return KV_NOT_OK;
}

// The reading of kind 50's owned text "X Y".
bool ParseReading(Uses *uses, uint32_t character, PinyinCode *reading) {
  const char *text = static_cast<const char *>(UUGetObject(uses));
  if (!text) return false;
  const char *p = text;
  // The text, such as "好 hǎo", must begin with the character the tree key was built from;
  // otherwise reading and walk would not belong together.
  if ((uint32_t)Utf8Next(&p) != character) return false;
  p = Utf8SkipSpace(p);
  PinyinCode code = PinyinParseSyllable(p);
  if (!PinyinIsValidSyllable(code)) return false;
  *reading = code;
  return true;
}

}  // namespace

// Common start of the word lists that take a character. It checks the first character, builds the
// title, and puts the search key, its prefix length and position 0 into the record, from which
// DictFillWordList then reads everything it needs.
KVStatus DictStartWordList(Wenjian *document, const char *prefix, int mode) {
  Uses *uses = WjUses(document);
  if (!uses) return KV_ERR_PARAM;
  const char *arg = UUArg(uses, 1);
  if (!arg) return KV_ERR_PARAM;
  const char *p = arg;
  int c = Utf8Next(&p);
  if (!IsWordListChar(c)) return KV_ERR_PARAM;
  std::string title = std::string(prefix) + std::string(arg, (size_t)(p - arg));
  if (mode == DICT_WORDS_READING) {
    const char *second = UUArg(uses, 2);
    // The reading comes from the second argument if there is one, else from what follows the
    // character in the first.
    const char *reading = second && *second ? second : Utf8SkipSpace(p);
    title += std::string(" ") + reading;
  }
  char shown[DICT_LIST_TITLE_MAX + 1];
  StrLCopy(shown, title.c_str(), sizeof shown);
  Utf8TruncateAtChar(shown, strlen(shown));
  WjSetTitle(document, shown);
  // Only the "starting" list has keys of its own here. The ending and reading lists walk the
  // "containing" keys and rely on FilterEntry. Two bytes are taken off that key so that it serves
  // as a prefix for all its endings.
  int length = mode == DICT_WORDS_STARTING
                   ? CiMakeStartsKey(UUKeyBuffer(uses), UU_KEY_SIZE, (uint32_t)c, nullptr, 0)
                   : CiMakeContainsKey(UUKeyBuffer(uses), UU_KEY_SIZE, (uint32_t)c, 0, nullptr, 0) - 2;
  if (length <= 0) return KV_ERR_PARAM;
  UUSetKeyLength(uses, (unsigned)length);
  // Key and prefix are equal only at the start. The key moves on with each batch, while the prefix
  // length stays and marks where the list ends.
  UUSetPrefixLength(uses, (unsigned)length);
  UUSetPosition(uses, 0);
  ShowInvalidateW(document);
  return DictFillWordList(document);
}

// Writes one batch of a word list, both for the first page and for each continuation. The record
// carries the state between calls: the key and item position to resume from, and the length of the
// prefix that entries must share.
KVStatus DictFillWordList(Wenjian *document) {
  Uses *uses = WjUses(document);
  if (!uses) return KV_ERR_PARAM;
  uint32_t kind = uses->kind;
  DbLoc *location = UUDbLoc(uses);
  TreeHandle *tree = TreeOpenSetLocUses(CZYTreeNameForLoc(CZY_CIDIAN, location), 'r', uses);
  if (!tree) return KV_ERR_OPEN;
  uint16_t prefix = UUGetPrefixLength(uses);
  std::vector<uint8_t> stored(UUKeyBuffer(uses), UUKeyBuffer(uses) + UUGetKeyLength(uses));
  uint32_t item = (uint32_t)std::max<int64_t>(UUGetPosition(uses), 0);
  // Searches by key and item together, which lets a batch resume in the middle of entries that
  // share one key.
  int r = TreeFindItem(tree, stored.data(), (int)stored.size(), &item);
  if (r == -1) {
    ReportTreeError(tree, "acs", 1);
    TreeClose(tree);
    return KV_NOT_OK;
  }
  WordFilter filter;
  bool filtered = kind == kWordsEnding || kind == kWordsReading;
  if (filtered) {
    filter.character = (uint32_t)CiKeyChar(stored.data(), (int)stored.size());
    filter.data = CZYOpenDatabaseFor(CZY_CIDIAN, "rb", uses);
    filter.scratch = filter.data ? WjNew() : nullptr;
    // Without the data file, the scratch text or a valid reading no entry could be judged, so
    // whatever was opened is released and the fill fails.
    if (!filter.scratch || (kind == kWordsReading && !ParseReading(uses, filter.character, &filter.reading))) {
      if (filter.data && !filter.scratch) SorryNoMemory(4665);
      if (filter.data) fclose(filter.data);
      WjFree(filter.scratch);
      TreeClose(tree);
      return KV_NOT_OK;
    }
  }
  std::vector<long> accepted;
  uint8_t key[TREE_KEY_MAX];
  int keyLength = 0;
  bool failed = false;
  while (r >= 1 && r <= 3) {
    keyLength = TreeKeyLenOrZero(tree);
    if (TreeKey(tree, key, sizeof key) != 1) {
      ReportTreeError(tree, "acs", 2);
      failed = true;
      break;
    }
    if (keyLength < prefix || memcmp(key, stored.data(), prefix) != 0) break;
    // An entry the filter cannot judge is passed over, not taken as the
    // end of the list.
    if (!filtered || FilterEntry(&filter, kind, (long)item) == KV_OK) {
      accepted.push_back((long)item);
      // Leaves before TreeNext, so key and item still describe the last accepted entry, which the
      // resume point below is made from.
      if ((int)accepted.size() == DICT_WORD_BATCH) break;
    }
    r = TreeNext(tree, &item);
    if (r == -1) {
      ReportTreeError(tree, "acs", 3);
      failed = true;
      break;
    }
  }
  TreeClose(tree);
  if (filtered) {
    fclose(filter.data);
    WjFree(filter.scratch);
  }
  // Entries gathered before a tree error are still shown. The list is then closed rather than
  // continued, because the full-batch case below requires that nothing failed.
  if (failed && accepted.empty()) return KV_NOT_OK;
  if (!accepted.empty()) {
    DictHideFlags switches;
    DictHideFlagsInit(&switches);
    CiWriteResultList(document, accepted.data(), (int)accepted.size(), 0, &switches);
  }
  if ((int)accepted.size() == DICT_WORD_BATCH && !failed) {
    memcpy(UUKeyBuffer(uses), key, (size_t)keyLength);
    UUSetKeyLength(uses, (unsigned)keyLength);
    // One past the last item, so it is not listed again: after item 5000 the next search starts at
    // 5001 under the same key. If the list ends exactly with a full batch, the next call finds
    // nothing and writes the end.
    UUSetPosition(uses, (int64_t)accepted.back() + 1);
    return KV_OK;
  }
  UUFlags(uses, OPT_SET);
  DictListEnd(document);
  return KV_OK;
}

KVStatus DictFillWordsByFrequency(Wenjian *document) {
  Uses *uses = WjUses(document);
  if (!uses) return KV_ERR_PARAM;
  WjSetTitle(document, "Words by Frequency");
  // The key is just the type byte, so the shared prefix covers every frequency key and the walk
  // follows their order in the tree.
  UUKeyBuffer(uses)[0] = CI_KEY_FREQ;
  UUSetKeyLength(uses, 1);
  UUSetPrefixLength(uses, 1);
  UUSetPosition(uses, 0);
  ShowInvalidateW(document);
  // A failed fill becomes a finished page with a message, so past the missing-record check this
  // filler reports success.
  if (DictFillWordList(document) != KV_OK) {
    UUFlags(uses, OPT_SET);
    WjAppendStr(document, "Empty List\n");
  }
  return KV_OK;
}

KVStatus DictFillWordsContaining(Wenjian *document) {
  return DictStartWordList(document, "Words containing ", DICT_WORDS_CONTAINING);
}

KVStatus DictFillWordsStartingWith(Wenjian *document) {
  return DictStartWordList(document, "Words starting with ", DICT_WORDS_STARTING);
}

// The walk runs over all words containing the character and keeps those that end with it, so one
// batch may read many more entries than it lists.
KVStatus DictFillWordsEndingWith(Wenjian *document) {
  return DictStartWordList(document, "Words ending with ", DICT_WORDS_ENDING);
}

// Joins the arguments into one text: "好" and "hǎo" become "好 hǎo". A single argument already in
// that form is used as it is.
KVStatus DictFillWordsContainingWithReading(Wenjian *document) {
  Uses *uses = WjUses(document);
  if (!uses) return KV_ERR_PARAM;
  const char *first = UUArg(uses, 1), *second = UUArg(uses, 2);
  if (!first) return KV_ERR_PARAM;
  std::string text = first;
  if (second && *second) text += std::string(" ") + second;
  char *owned = MemStrDup(text.c_str());
  if (!owned) return KV_ERR_MEM_FULL;
  // Must come before DictStartWordList, whose fill parses this text. Each continuation parses it
  // again, so it has to stay on the record for as long as the list can grow.
  UUSetObject(uses, owned);
  return DictStartWordList(document, "Words containing ", DICT_WORDS_READING);
}

// The two counted lists get a page filler and a position function so that they can move in both
// directions; the character and word lists get a continuation that only appends. Kind 29 has
// neither, as its list fits one batch.
void DictListInstallFillers() {
  UUSetFiller(UK_CHARS_BY_FREQ, DictFillCharsByFrequency);
  UUSetPageFiller(UK_CHARS_BY_FREQ, DictCharsByFrequencyPage, DictCharsByFrequencyPosition);
  UUSetFiller(UK_CHARS_BY_UNICODE, DictFillCharsByUnicode);
  UUSetPageFiller(UK_CHARS_BY_UNICODE, DictCharsByUnicodePage, DictCharsByUnicodePosition);
  UUSetFiller(kCharListKind, DictFillCharsContaining);
  UUSetContinuation(kCharListKind, DictAppendCharList);
  UUSetFiller(29, DictFillList);
  UUSetFiller(kWordsContaining, DictFillWordsContaining);
  UUSetFiller(kWordsStarting, DictFillWordsStartingWith);
  UUSetFiller(kWordsByFrequency, DictFillWordsByFrequency);
  UUSetFiller(kWordsEnding, DictFillWordsEndingWith);
  UUSetFiller(kWordsReading, DictFillWordsContainingWithReading);
  // One continuation serves all five word kinds, because DictFillWordList reads the kind from the
  // record and filters accordingly.
  for (uint32_t kind : {kWordsContaining, kWordsStarting, kWordsByFrequency, kWordsEnding, kWordsReading})
    UUSetContinuation(kind, DictFillWordList);
}

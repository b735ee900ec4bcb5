// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/ch_abcpage.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "dict/ch_ciword.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_homograph.h"
#include "dict/ch_keys.h"
#include "lookup/ch_eng.h"
#include "storage/ch_tree.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_show.h"
#include "windows/ch_uucmd.h"

namespace {

// Pages alphabetically through the keys of type kListKeyType in a dictionary tree, up to 128 items
// a call. A start text, or letters worked out from a fraction, becomes a search key saved in the
// document's Uses. Each call opens the tree, finds the saved key again, steps forwards or
// backwards from it and saves the key of the new page's first item. The tree is closed before the
// collected positions go to the dictionary's list writer, so Uses alone carries the place from
// page to page. The position function turns such a key back into a fraction.
constexpr uint32_t kKindWordsByPinyin = 18;
constexpr uint8_t kListKeyType = CI_KEY_PINYIN;  // the ABC keys of either dictionary
const char kTreeContext[] = "Getting items for alphabetical list";

// English text goes straight to its key maker. Pinyin is first copied to a writable, zero-ended
// buffer because the homograph call takes the address of the pointer; the key is made from
// wherever p points afterwards.
int MakeKey(const std::string &text, int dictKind, uint8_t *key, size_t size) {
  if (dictKind == CZY_YINGHAN) return EngSearchKey(text.c_str(), (int)text.size(), key, size);
  std::vector<char> pinyin(text.begin(), text.end());
  pinyin.push_back(0);
  char *p = pinyin.data();
  int homograph = HeadwordHomographNumber(&p);
  return CiMakePinyinKey(p, homograph, key, size);
}

// Only the first length bytes are meaningful; length 0 means no key.
struct CursorKey {
  uint8_t bytes[TREE_KEY_MAX];
  int length = 0;
  uint32_t item = 0;
};

// The key and item under the cursor; false when there is none.
bool Current(TreeHandle *tree, CursorKey *k) {
  k->length = TreeKeyLenOrZero(tree);
  return k->length > 0 && TreeKey(tree, k->bytes, sizeof k->bytes) == 1 && TreeCurr(tree, &k->item) >= 0;
}

void Store(Uses *uses, const CursorKey &k) {
  // A key that does not fit is dropped whole, never cut, so uses keeps its former key and length.
  if (k.length > UU_KEY_SIZE) return;
  memcpy(uses->key, k.bytes, (size_t)k.length);
  uses->keyLength = (uint16_t)k.length;
}

}  // namespace

void DictFractionLetters(double fraction, char out[4]) {
  // Writes the fraction as a three-digit number in base 26. 0.5 gives 8788 = 13 * 676, hence
  // "naa"; 1.0 would give 17576, one place too many, and is lowered to 17575, "zzz".
  long places = 26L * 26 * 26;
  long n = (long)(std::clamp(fraction, 0.0, 1.0) * places);
  if (n >= places) n = places - 1;
  out[0] = (char)('a' + n / 676);
  out[1] = (char)('a' + n / 26 % 26);
  out[2] = (char)('a' + n % 26);
  out[3] = 0;
}

KVStatus DictAlphabeticalPage(Wenjian *document, int mode, const char *start, int dictKind, double fraction) {
  Uses *uses = WjUses(document);
  if (!uses || !KV_VALID(uses)) return KV_ERR_PARAM;
  if (dictKind != CZY_CIDIAN && dictKind != CZY_YINGHAN) return KV_ERR_PARAM;
  // Starts the list over. The document is cleared only once a key has been made, and its zero
  // length later tells a first page from a following one.
  if ((start && *start) || uses->keyLength == 0) {
    char letters[4];
    DictFractionLetters(fraction, letters);
    // A start text wins over the mode, and the fraction counts only when neither decides.
    std::string text = start && *start ? start : mode == UU_PAGE_LAST ? "zz" : mode == UU_PAGE_FIRST ? "a" : letters;
    uint8_t key[UU_KEY_SIZE];
    int length = MakeKey(text, dictKind, key, sizeof key);
    // The first byte is the key type, so a shorter key holds no text to search for.
    if (length < 2) return KV_NOT_OK;
    memcpy(uses->key, key, (size_t)length);
    uses->keyLength = (uint16_t)length;
    WjClear(document);
    uses->complete = 0;
  }
  TreeHandle *tree = TreeOpenSetLocUses(CZYTreeNameForLoc(dictKind, UUDbLoc(uses)), 'r', uses);
  if (!tree) return KV_ERR_OPEN;
  uint32_t item = 0;
  int r = TreeFind(tree, uses->key, uses->keyLength, &item);
  bool backwards = mode == UU_PAGE_PREVIOUS || mode == UU_PAGE_LAST;
  bool pastEnd = r == -3 && backwards;  // stepping back starts from the last key
  if (pastEnd) r = TreeTail(tree, &item);
  // Going forwards, -3 means that nothing lies at or after the key, and the call ends here. Going
  // backwards it gets this far only if TreeTail failed as well.
  if (r == -1 || r == -3) {
    ReportTreeError(tree, kTreeContext, 1);
    TreeClose(tree);
    return KV_NOT_OK;
  }
  CursorKey at;
  bool onItem = Current(tree, &at);
  // Past the list's last key (at a key of another type): the last item.
  if (mode == UU_PAGE_AT_KEY && WjLength(document) == 0 && onItem && at.bytes[0] != kListKeyType &&
      TreePrev(tree, &item) >= 0 && Current(tree, &at) && at.bytes[0] == kListKeyType) {
    Store(uses, at);
  }

  int count = DICT_ABC_PAGE;
  if (backwards) {
    CursorKey good;
    int back = 0;
    // The tail item itself belongs on the page and counts as the first of the 128. In the other
    // backward cases the found item is only the point to step back from.
    if (pastEnd && onItem && at.bytes[0] == kListKeyType) {
      good = at;
      back = 1;
    }
    while (back < DICT_ABC_PAGE) {
      int p = TreePrev(tree, &item);
      if (p == -1) {
        ReportTreeError(tree, kTreeContext, 2);
        break;
      }
      CursorKey k;
      // The start of the tree or a key of another type ends the walk; good still holds the
      // earliest item accepted.
      if (p < 0 || !Current(tree, &k) || k.bytes[0] != kListKeyType) break;
      good = k;
      back++;
    }
    if (back == 0) {
      TreeClose(tree);
      return KV_NOT_OK;
    }
    uint32_t found = good.item;
    // The walk may have stopped on a rejected key, so the cursor is put back on the earliest
    // accepted item. The item is given along with the key to pick the right one among equal keys.
    if (TreeFindItem(tree, good.bytes, good.length, &found) != 2) {
      ReportTreeError(tree, kTreeContext, 3);
      TreeClose(tree);
      return KV_NOT_OK;
    }
    Store(uses, good);
    // With only 40 items before the old page, 40 are read, so the page does not run on into items
    // that follow it.
    count = back;
  } else if (mode == UU_PAGE_RESTORE) {
    // A restored view begins after the item at its saved key.
    TreeNext(tree, &item);
  } else if (WjLength(document) > 0) {
    // The next page: the stored key is the first item of the list's last
    // page, whose items are passed over.
    int skipped = 0;
    CursorKey k;
    while (skipped < DICT_ABC_PAGE && Current(tree, &k) && k.bytes[0] == kListKeyType) {
      skipped++;
      if (TreeNext(tree, &item) < 0) break;
    }
    // Nothing of the list is left after the last page: it is marked complete and the stored key
    // stays as it was.
    if (skipped < DICT_ABC_PAGE || !Current(tree, &k) || k.bytes[0] != kListKeyType) {
      uses->complete = 1;
      TreeClose(tree);
      return KV_NOT_OK;
    }
  }
  // The page is known by its first item's key (its record in the page
  // history, and where the next page starts counting).
  CursorKey first;
  // Backward modes have already stored their first key above.
  if (!backwards && Current(tree, &first) && first.bytes[0] == kListKeyType) Store(uses, first);

  std::vector<long> positions;
  for (bool more = true; more && (int)positions.size() < count;) {
    CursorKey k;
    if (!Current(tree, &k)) break;
    if (k.bytes[0] != kListKeyType) break;
    positions.push_back((long)k.item);
    int n = TreeNext(tree, &item);
    // A read error ends the page, but the items gathered so far are still written.
    if (n == -1) ReportTreeError(tree, kTreeContext, 4);
    more = n >= 0;
  }
  TreeClose(tree);
  // A short page means the end of the list, except when stepping back, where it means the
  // beginning.
  if ((int)positions.size() < DICT_ABC_PAGE && mode != UU_PAGE_PREVIOUS) uses->complete = 1;
  if (mode != UU_PAGE_PREVIOUS) UUSetNextPageKey(document, uses->keyLength, uses->key);
  if (positions.empty()) return KV_NOT_OK;
  if (dictKind == CZY_YINGHAN) return EngAppendList(document, positions.data(), (int)positions.size());
  DictHideFlags switches;
  DictHideFlagsInit(&switches);
  return CiWriteResultList(document, positions.data(), (int)positions.size(), CI_FMT_PINYIN_FIRST, &switches);
}

KVStatus DictWordsByPinyinPage(Wenjian *document, int mode, const char *start, double fraction) {
  return DictAlphabeticalPage(document, mode, start, CZY_CIDIAN, fraction);
}

KVStatus DictFillWordsByPinyin(Wenjian *document) {
  Uses *uses = WjUses(document);
  if (!uses) return KV_ERR_PARAM;
  WjSetTitle(document, "Words by Pinyin");
  ShowInvalidateW(document);
  // If no key can be made from the argument, the old key is then gone too instead of lingering.
  uses->keyLength = 0;
  const char *start = UUArg(uses, 1);
  return DictAlphabeticalPage(document, UU_PAGE_AT_KEY, start && *start ? start : "a", CZY_CIDIAN, 0);
}

double DictWordsByPinyinPosition(Wenjian *document) {
  ListPages *pages = UUListPages(document);
  Uses *uses = WjUses(document);
  // The first page in the history gives the top of the list; without a history the stored key is
  // used.
  const uint8_t *key = pages && pages->count ? pages->page[0].key : uses ? uses->key : nullptr;
  int length = pages && pages->count ? pages->page[0].keyLength : uses ? uses->keyLength : 0;
  if (!key || length < 2) return 0;
  char text[DICT_ABC_KEY_MAX * 2];
  if (CiUnpackAbcKey(text, key, length, sizeof text, nullptr) <= 0 || !text[0]) return 0;
  // Everything under "z" counts as the very end.
  if (text[0] == 'z') return 1;
  if (text[0] < 'a' || text[0] > 'z') return 0;
  int letters = 0;
  while (letters < 3 && text[letters] >= 'a' && text[letters] <= 'z') letters++;
  // With fewer than three plain letters in front, the first one alone decides: "ba" gives 1/26.
  if (letters < 3) return (text[0] - 'a') / 26.0;
  // The reverse of DictFractionLetters: "naa" gives 8788 / 17576 = 0.5.
  double n = (text[0] - 'a') * 676.0 + (text[1] - 'a') * 26.0 + (text[2] - 'a');
  return std::min(1.0, n / (26.0 * 26 * 26));
}

void DictPinyinWordEntered(KVStatus status, const char *text) {
  if (status != KV_OK || !text || !*text) return;
  UUArgs request;
  UUArgsInit(&request, kKindWordsByPinyin);
  UUArgsPush(&request, text);
  UUOpenArgs(nullptr, UU_ROW_CHOOSE, &request);
}

namespace {
void PinyinWordDone(KVStatus status, const char *text, void *) { DictPinyinWordEntered(status, text); }
}  // namespace

void DictAskPinyinWord() {
  UUPrompt("Chinese word in pinyin (or starting letters):", nullptr, "a", PinyinWordDone, nullptr);
}

void DictAbcPageInstallFillers() {
  UUSetFiller(kKindWordsByPinyin, DictFillWordsByPinyin);
  UUSetPageFiller(kKindWordsByPinyin, DictWordsByPinyinPage, DictWordsByPinyinPosition);
}

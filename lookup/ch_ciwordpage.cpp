// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/ch_ciwordpage.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "dict/ch_ciword.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_keys.h"
#include "lookup/ch_recent.h"
#include "storage/ch_tree.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "textmodel/ch_xmlout.h"
#include "windows/ch_click.h"
#include "windows/ch_show.h"
#include "windows/ch_uucmd.h"

namespace {

constexpr int kKeyMax = 200;
// CiFormatEntry gets the serial buffer without a size argument, so this limit must not drop below
// the longest serial that function writes.
constexpr size_t kSerialMax = 20;

}  // namespace

// Serves both the entry page and the pinyin look-up that found nothing. The text goes through
// CiButtonArgument where it becomes a command argument and through TagEscapeText where it is
// displayed; the two encodings are not interchangeable.
void AppendPinyinButtons(Wenjian *w, const std::string &pinyin) {
  char arg[CI_PINYIN_OUT * 3];
  CiButtonArgument(pinyin.c_str(), arg, sizeof arg);
  WjPrintF('a', w, "\t<qov cmd=\"%s [%s]\" %s/>list adjacent words by pinyin\n", UUCommandName(18), arg,
           "gloss='press to list adjacent'");
  // The English button appears when no byte is 128 or above. A toneless "hao" gets it, while "hǎo"
  // does not, because its marked vowel is encoded in bytes above 127.
  bool ascii = true;
  for (char c : pinyin) ascii = ascii && (unsigned char)c < 128;
  if (ascii)
    WjPrintF('a', w, "\t<qov cmd=\"%s [%s]\" %s/>treat \xE2\x80\x98%s\xE2\x80\x99 as English for dictionary look-up\n",
             UUCommandName(13), arg, "gloss='press for English look-up'", TagEscapeText(pinyin.c_str()).c_str());
}

namespace {

void AppendButtons(Wenjian *w, const std::string &headword, const std::string &pinyin) {
  AppendPinyinButtons(w, pinyin);
  char arg[CI_PINYIN_OUT * 3];
  CiButtonArgument(headword.c_str(), arg, sizeof arg);
  WjPrintF('a', w, "\t<qov cmd=\"%s [%s]\" gloss='press to search files'/>search files for \xE2\x80\x98%s\xE2\x80\x99\n",
           UUCommandName(7), arg, TagEscapeText(headword.c_str()).c_str());
  WjPrintF('a', w,
           "\t<qov cmd=\"%s [%s]\" gloss='press to search dictionaries'/>search dictionaries for \xE2\x80\x98%s\xE2\x80\x99\n",
           UUCommandName(36), arg, TagEscapeText(headword.c_str()).c_str());
  // The web links need a host to ask; none is set by default.
  if (const char *host = WebLookUpCharacterHost()) {
    // The link is written in three pieces that must stay in this order: the opening of a
    // single-quoted attribute, the URL-escaped headword, then the closing quote with the label.
    WjPrintF('a', w, "\t<a gloss='press for Kivaro web links' href='%s/cgi-bin/wenti.cgi?wenti=", host);
    WjPrintUrlEscaped(w, headword.c_str(), 0);
    WjPrintF('a', w, "'>web links</a> for \xE2\x80\x98%s\xE2\x80\x99\n", TagEscapeText(headword.c_str()).c_str());
  }
  DictAppendWebSearchButtons(w, headword.c_str(), "\t", 0);
  DictAppendCopyButtons(w, headword.c_str(), "\t", 0);
  DictAppendAbbrevButton(w, nullptr, "\t");
}

}  // namespace

// Reads the record at the position into one scratch text, formats it into a second, and touches
// the window's title, buttons and Recent Words only after DictShowEntryPage has accepted the page.
// The look-up fillers call it for a single hit, and CiFillEntryBySerial calls it once a serial has
// been turned into a position.
KVStatus UseCiFilePos(Wenjian *document, long position) {
  Uses *uses = WjUses(document);
  if (!uses) return KV_ERR_PARAM;
  UUFlags(uses, OPT_SET);
  FILE *data = CZYOpenDatabaseFor(CZY_CIDIAN, "rb", uses);
  if (!data) return KV_NOT_OK;
  Wenjian *entry = WjNew();
  uint8_t recordFlags[6] = {};
  KVStatus status = entry ? DictAppendFlatDbRec(entry, data, position, recordFlags) : KV_ERR_MEM_FULL;
  // The record now lives in the scratch text, so the data file can be closed before the status is
  // examined, and one call covers success and failure alike.
  fclose(data);
  if (status != KV_OK) {
    WjFree(entry);
    return KV_NOT_OK;
  }
  UUSetPosition(uses, position);
  char serial[kSerialMax + 1] = "", headword[CI_HEADWORD_OUT] = "", pinyin[CI_PINYIN_OUT] = "";
  // The option that puts pinyin first inside the entry also decides the order in the title further
  // down; change both together so that they agree.
  int flags = CiNewBit(recordFlags) | (OptDictFlag(OPT_QUERY) ? CI_FMT_PINYIN_FIRST : 0);
  DictHideFlags switches;
  DictHideFlagsInit(&switches);
  // Formatted into a scratch text first: an entry that cannot be shown
  // leaves the window as it was.
  Wenjian *page = WjNew();
  status = page ? CiFormatEntry(entry, page, serial, headword, sizeof headword, pinyin, sizeof pinyin, flags,
                                &switches)
                : KV_ERR_MEM_FULL;
  WjFree(entry);
  // An entry counts as shown only if formatting yielded a serial, a headword and a pinyin. They
  // are tested in that order and just the first gap is reported; a formatting error skips the test
  // because it already carries its own status.
  const char *missing = status != KV_OK ? nullptr : !*serial ? "UseCiFilePos: ser?" : !*headword ? "UseCiFilePos: ci?"
                                                  : !*pinyin ? "UseCiFilePos: py?" : nullptr;
  if (missing) {
    static int stop = 0;
    ReportWarning(missing, &stop);
    status = KV_NOT_OK;
  }
  if (DictShowEntryPage(document, page, status, serial) != KV_OK) return KV_NOT_OK;
  char title[CI_TITLE_MAX + 1];
  // With the option on the title reads "hǎo 好", otherwise "好 hǎo".
  std::string t = OptDictFlag(OPT_QUERY) ? std::string(pinyin) + " " + headword : std::string(headword) + " " + pinyin;
  Utf8CopyWhole(title, CI_TITLE_MAX, t.data(), t.size());
  WjSetTitle(document, title);
  AppendButtons(document, headword, pinyin);
  RecentWordsAdd(headword);
  return KV_OK;
}

namespace {

// One entry found opens as itself (kind 5; `listKind` again when it cannot
// be shown, which still answers the look-up); several make a result list
// and put what was asked into Recent Words.  False when nothing was found.
bool ShowFoundEntries(Wenjian *document, const long *positions, int found, uint32_t listKind,
                      const char *asked, KVStatus *status) {
  if (found == 1) {
    // The kind changes before the entry is shown and goes back to the list kind on failure. The
    // function still returns true then, so callers must return the status they were given instead
    // of writing "Zero entries".
    UUSetKind(document, 5);
    *status = UseCiFilePos(document, positions[0]);
    if (*status != KV_OK) UUSetKind(document, listKind);
    return true;
  }
  // Nothing has been stored in the status on this path, so callers may read it only after a true
  // result.
  if (found < 1) return false;
  DictHideFlags switches;
  DictHideFlagsInit(&switches);
  CiWriteResultList(document, positions, found, 0, &switches);
  DictListEnd(document);
  RecentWordsAdd(asked);
  *status = KV_OK;
  return true;
}

}  // namespace

// Fills kind 21: finds the data-file positions for the word in the tree, then leaves the choice
// between one entry and a result list to ShowFoundEntries. A word that is not found is still a
// successful fill with a short message, whereas a tree that cannot be opened is an error.
KVStatus CiFillLookUpWord(Wenjian *document) {
  Uses *uses = WjUses(document);
  const char *word = UUArg(uses, 1);
  if (!word) return KV_ERR_PARAM;
  UUFlags(uses, OPT_SET);
  char title[CI_TITLE_MAX + 1];
  Utf8CopyWhole(title, sizeof title, word, strlen(word));
  WjSetTitle(document, title);
  ShowInvalidateW(document);
  TreeHandle *tree = CiOpenTree(uses);
  if (!tree) return KV_ERR_OPEN;
  long positions[CI_LOOKUP_MAX];
  int found = CiLookUpWordInTree(tree, word, positions, CI_LOOKUP_MAX);
  // The positions are plain file offsets, so they stay usable once the tree is closed.
  TreeClose(tree);
  KVStatus status;
  if (ShowFoundEntries(document, positions, found, 21, word, &status)) return status;
  WjAppendStr(document, "Zero entries\n");
  return KV_OK;
}

// Works like the word look-up, except that CiFindByPinyin is given the uses record instead of an
// open tree, and that an empty result offers further searches for the same text.
KVStatus CiFillLookUpPinyin(Wenjian *document) {
  Uses *uses = WjUses(document);
  const char *pinyin = UUArg(uses, 1);
  if (!pinyin) return KV_NOT_OK;
  UUFlags(uses, OPT_SET);
  char title[CI_TITLE_MAX + 1];
  Utf8CopyWhole(title, sizeof title, pinyin, strlen(pinyin));
  WjSetTitle(document, title);
  ShowInvalidateW(document);
  long positions[CI_LOOKUP_MAX];
  int found = CiFindByPinyin(pinyin, positions, CI_LOOKUP_MAX, 0, uses);
  KVStatus status;
  if (ShowFoundEntries(document, positions, found, 22, pinyin, &status)) return status;
  WjAppendStr(document, "Zero entries\n");
  char arg[CI_PINYIN_OUT * 3];
  CiButtonArgument(pinyin, arg, sizeof arg);
  WjPrintF('a', document, "\t<qov cmd=\"%s [%s]\" gloss='press to search files'/>search files for \xE2\x80\x98%s\xE2\x80\x99\n",
           UUCommandName(7), arg, TagEscapeText(pinyin).c_str());
  WjPrintF('a', document,
           "\t<qov cmd=\"%s [%s]\" gloss='press to search dictionaries'/>search dictionaries for \xE2\x80\x98%s\xE2\x80\x99\n",
           UUCommandName(36), arg, TagEscapeText(pinyin).c_str());
  AppendPinyinButtons(document, pinyin);
  return KV_OK;
}

KVStatus CiFillEntryBySerial(Wenjian *document) {
  Uses *uses = WjUses(document);
  const char *serial = UUArg(uses, 1);
  if (!serial) return KV_ERR_PARAM;
  // A negative position stands for a serial that could not be found, so zero is a valid place in
  // the file.
  long position = DictSerialPosition(CZY_CIDIAN, serial, uses);
  if (position < 0) return KV_NOT_OK;
  return UseCiFilePos(document, position);
}

// Lists entries in serial order from the given serial onward. It walks the serial keys of the tree
// until the page is full or another type of key begins, and the (more) button runs the same
// command again from the last serial reached.
KVStatus CiFillWordsBySerial(Wenjian *document) {
  Uses *uses = WjUses(document);
  const char *serial = UUArg(uses, 1);
  if (!serial) return KV_NOT_OK;
  UUFlags(uses, OPT_SET);
  // The key is built directly in the record's own buffer, so its length has to be stored right
  // afterwards for the two to match.
  int length = CiMakeSerialKey(UUKeyBuffer(uses), UU_KEY_SIZE, serial, (int)strlen(serial));
  if (length <= 0) return KV_NOT_OK;
  UUSetKeyLength(uses, (unsigned)length);
  TreeHandle *tree = CiOpenTree(uses);
  if (!tree) return KV_NOT_OK;
  WjSetTitle(document, "Words by Serial Number");
  uint32_t item = 0;
  int r = TreeFind(tree, UUKeyBuffer(uses), length, &item);
  std::vector<long> positions;
  std::string more;
  if (r != -1 && r != -3) {
    uint8_t key[kKeyMax + 1];
    while (true) {
      int n = TreeKeyLenOrZero(tree);
      // A serial key needs its type byte and at least one byte of serial, so anything shorter ends
      // the walk.
      if (n < 2) break;
      TreeKey(tree, key, sizeof key);
      // The first byte of a key gives its type. The walk has no upper bound of its own, so this
      // test keeps it from running on into other kinds of keys.
      if (key[0] != CI_KEY_SERIAL) break;
      if (TreeCurr(tree, &item) < 0) break;
      positions.push_back((long)item);
      // The page is full. The serial is recovered from the key just read; if that fails, the list
      // is still shown but gets no (more) button.
      if ((int)positions.size() == CI_LOOKUP_MAX) {
        char text[DICT_SERIAL_KEY_MAX + 1];
        if (SerialFromKey(text, sizeof text, key, n) == KV_OK) more = text;
        break;
      }
      if (TreeNext(tree, &item) < 0) break;
    }
  }
  TreeClose(tree);
  if (!positions.empty()) {
    DictHideFlags switches;
    DictHideFlagsInit(&switches);
    CiWriteResultList(document, positions.data(), (int)positions.size(), CI_FMT_LIST_HEADWORD, &switches);
  }
  // The next page begins with the last entry of this one.
  if (!more.empty()) WjPrintF('a', document, "\n<qov cmd='%s %s'/>(more)\n", UUCommandName(23), more.c_str());
  if (positions.empty()) DictListEnd(document);
  return KV_OK;
}

// The numbers must match the kinds used elsewhere here: ShowFoundEntries switches a window to 5
// and back to 21 or 22, so those kinds need their fillers set.
void CiInstallFillers() {
  UUSetFiller(5, CiFillEntryBySerial);
  UUSetFiller(21, CiFillLookUpWord);
  UUSetFiller(22, CiFillLookUpPinyin);
  UUSetFiller(23, CiFillWordsBySerial);
  DictSetSummaryWriters(CiEntrySummary, nullptr);
}

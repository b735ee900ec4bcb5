#include "dict/ch_ciread.h"

#include <cstdio>
#include <cstring>

#include "core/ch_opt.h"
#include "core/ch_str.h"
#include "core/ch_utf8.h"
#include "dict/ch_ciword.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "textmodel/ch_w.h"

namespace {

// Formats the entry at the position with the flags into the out texts,
// without a target text.
KVStatus ReadEntry(FILE *data, long position, int flags, char *headword, size_t headwordSize, char *pinyin,
                   size_t pinyinSize, const DictHideFlags *switches) {
  Wenjian *entry = WjNew();
  if (!entry) return KV_ERR_MEM_FULL;
  uint8_t recordFlags[6] = {};
  KVStatus status = DictAppendFlatDbRec(entry, data, position, recordFlags);
  if (status == KV_OK) {
    if (recordFlags[0] & 1) flags |= CI_FMT_NEW;
    status = CiFormatEntry(entry, nullptr, nullptr, headword, headwordSize, pinyin, pinyinSize, flags, switches);
  }
  WjFree(entry);
  return status == KV_OK ? KV_OK : KV_ERR_READ;
}

}  // namespace

KVStatus CiReadHeadwordAndPinyin(long position, char *headword, size_t headwordSize, char *pinyin,
                                 size_t pinyinSize) {
  if (headword && headwordSize) headword[0] = 0;
  if (pinyin && pinyinSize) pinyin[0] = 0;
  FILE *data = CZYOpenDatabase(CZY_CIDIAN, "rb");
  if (!data) return KV_ERR_FNF;
  int flags = CI_FMT_NO_FREQ | CI_FMT_AS_STORED;
  if (!OptDictStyleFlag(OPT_QUERY) && !OptDictHideSFEquiv(OPT_QUERY)) flags |= CI_FMT_ALL_FORMS;
  KVStatus status = ReadEntry(data, position, flags, headword, headwordSize, pinyin, pinyinSize, nullptr);
  fclose(data);
  if (status == KV_OK && pinyin) RemoveParenthesized(pinyin);
  return status;
}

int CiFirstCharsOfEntries(uint32_t *codePoints, int capacity, const long *positions, int count) {
  if (!codePoints || !positions || capacity <= 0) return 0;
  FILE *data = CZYOpenDatabase(CZY_CIDIAN, "rb");
  if (!data) return 0;
  // Hanzi are never hidden here: the characters are what is wanted.
  DictHideFlags switches;
  DictHideFlagsInit(&switches);
  switches.hideHanzi = 0;
  int n = 0;
  for (int i = 0; i < count && n < capacity; i++) {
    char first[5];
    if (ReadEntry(data, positions[i], CI_FMT_AS_STORED | CI_FMT_STOP_AFTER_HEADWORD, first, sizeof first,
                  nullptr, 0, &switches) != KV_OK)
      continue;
    int length = 0;
    int cp = Utf8Decode(first, &length);
    if (cp > 0) codePoints[n++] = static_cast<uint32_t>(cp);
  }
  fclose(data);
  return n;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodel/wj_icu.h"

#include <string>

#include "core/ch_icu.h"
#include "core/ch_str.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_w.h"

namespace {

// Calls visit with each line of the document (its newline included, cut at
// the StrBuf limit into pieces), from the start; stops at the first answer
// other than KV_OK and gives it.  The cursor is put back.
template <typename Visit>
KVStatus ForEachLine(Wenjian *document, Visit visit) {
  Twxt *text = WjTwxt(document);
  uint32_t keep = WjPos(document);
  StrBuf line;
  StrBufInit(&line);
  KVStatus result = KV_OK;
  uint32_t pos = 0;
  WjRewind(document);
  while (result == KV_OK && pos < WjLength(document)) {
    uint32_t n = WjReadLineSpan(document, &line);
    if (n == 0) break;
    result = visit(line.data);
    pos += n;
    if (TwxtSeek(text, pos) != KV_OK) break;
  }
  StrBufFree(&line);
  TwxtSeek(text, keep);
  return result;
}

}  // namespace

KVStatus WjIsNFC(Wenjian *document, int *allNFC) {
  KV_CHECK_OR_RETURN(document, KV_ERR_BOGUS_STRUCT);
  KVStatus ready = ReadICUDataFileIntoRam();
  if (ready != KV_OK) return ready;
  if (!allNFC) return KV_ERROR;
  *allNFC = 1;
  // A line is judged whole (up to the StrBuf limit), so a combining mark is
  // not judged apart from its base.
  KVStatus s = ForEachLine(document, [&](const char *line) {
    int yes = IcuIsNormalizedText(line, ICU_NORMALIZE_NFC);
    if (yes < 0) return KV_ERROR;
    if (!yes) *allNFC = 0;
    return yes ? KV_OK : KV_NOT_OK;
  });
  return s == KV_NOT_OK ? KV_OK : s;
}

KVStatus WjNormalizeNFC(Wenjian *document) {
  int allNFC = 1;
  KVStatus s = WjIsNFC(document, &allNFC);
  if (s != KV_OK || allNFC) return s;
  Wenjian *copy = WjNew();
  if (!copy) return KV_ERR_MEM_FULL;
  KVStatus result = ForEachLine(document, [&](const char *line) {
    std::string utf8;
    if (IcuNormalizeText(line, ICU_NORMALIZE_NFC, &utf8) != KV_OK) return KV_ERROR;
    return WjAppendBytes(copy, utf8.data(), static_cast<uint32_t>(utf8.size()));
  });
  // The document is only replaced once its whole NFC form is made.
  if (result == KV_OK) result = WjClear(document);
  if (result == KV_OK) result = WjCopyAll(document, copy);
  WjFree(copy);
  return result;
}

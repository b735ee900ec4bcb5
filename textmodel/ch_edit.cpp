/*
 * Puts one typed character into a document in place of the selection, or at the caret when nothing
 * is selected; the other editing commands answer KV_NOT_OK.
 */
#include "textmodel/ch_edit.h"

#include "core/ch_opt.h"
#include "core/ch_utf8.h"
#include "textmodel/ch_la.h"
#include "textmodel/ch_w.h"
#include "windows/ch_vindo.h"

KVStatus EdTypeChar(Wenjian *w, uint32_t c) {
  if (!w || !UniIsScalar(c)) return KV_NOT_OK;
  char bytes[8];
  uint32_t n = static_cast<uint32_t>(Utf8Encode(c, bytes));
  if (n == 0) return KV_NOT_OK;
  uint32_t start = 0, end = 0;
  WjGetSel(w, &start, &end);
  // WjReplace gets no offset, so the position must be set to the selection's start first.
  if (WjSeek(w, start) != KV_OK) return KV_NOT_OK;
  KVStatus status = WjReplace(w, bytes, end - start, n);
  if (status != KV_OK) return status;
  WjSetSel(w, start + n, start + n);
  WjModified(w, OPT_SET);
  LARecalculate(w, VVTextRows(WjVindo(w)));
  return KV_OK;
}

KVStatus EdKey(Vindo *, KivaroEvent *) { return KV_NOT_OK; }
KVStatus EdAddTone(Wenjian *, int) { return KV_NOT_OK; }
KVStatus EditAddTags(Wenjian *, uint32_t) { return KV_NOT_OK; }

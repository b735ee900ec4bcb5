// SPDX-License-Identifier: GPL-3.0-or-later
// An input method's provisional text inside the text being edited.
#include "windows/ch_marked.h"

#include <algorithm>

#include "textmodel/ch_twxt.h"

namespace {

// The selection of the text composing, before composing began.
struct AsideSelection {
  const Twxt *text = nullptr;
  uint32_t start = 0, end = 0;
};
AsideSelection aside;

// Deletes the marked bytes; the selection goes back to what was kept aside
// (to the mark's start when another text's was kept).
void DeleteMarked(Twxt *t, uint32_t start, uint32_t end, bool giveBack) {
  TwxtSeek(t, start);
  TwxtDelete(t, end - start);
  TwxtSetMark(t, 0, 0);
  if (!giveBack) return;
  if (aside.text == t) TwxtSetSel(t, aside.start, aside.end);
  else TwxtSetSel(t, start, start);
  aside.text = nullptr;
}

}  // namespace

bool MarkedTextRemove(Twxt *t) {
  uint32_t start = 0, end = 0;
  if (!t) return false;
  if (TwxtGetMark(t, &start, &end) == 0) {
    TwxtSetMark(t, 0, 0);
    return false;
  }
  DeleteMarked(t, start, end, true);
  return true;
}

KVStatus MarkedTextSet(Twxt *t, const char *bytes, uint32_t n, uint32_t caret) {
  if (!t) return KV_NOT_OK;
  if (n == 0 || !bytes) {
    MarkedTextRemove(t);
    return KV_OK;
  }
  uint32_t start = 0, end = 0;
  if (TwxtGetMark(t, &start, &end) > 0) {
    DeleteMarked(t, start, end, false);
  } else {
    TwxtGetSel(t, &start, &end);
    aside = {t, start, end};
  }
  TwxtSeek(t, start);
  if (TwxtReplace(t, bytes, 0, n) != KV_OK) {
    TwxtSetSel(t, aside.start, aside.end);
    aside.text = nullptr;
    return KV_NOT_OK;
  }
  TwxtSetMark(t, start, start + n);
  uint32_t at = start + std::min(caret, n);
  TwxtSetSel(t, at, at);
  return KV_OK;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Paged lists: a list too long to hold (characters by frequency or by code
// point, English words, words by pinyin, numbers) keeps at most three pages
// of its items in the text.  Their history, a ListPages record owned by the
// Uses record, says how long each page is and from which key it was made;
// reading past the end appends the next page, the scroll bar and typed keys
// restart the list anywhere, and the idle trim drops pages out of view.
#include <algorithm>
#include <cstring>

#include "core/ch_opt.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_la.h"
#include "windows/ch_show.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace {

int trimRequest;  // flag word: a list grew past three pages

UUPageRecord KeyRecord(Uses *uses, int32_t length) {
  UUPageRecord r{};
  r.length = length;
  r.keyLength = uses->keyLength;
  memcpy(r.key, uses->key, uses->keyLength);
  return r;
}

void PutKey(Uses *uses, const UUPageRecord &r) {
  memcpy(uses->key, r.key, r.keyLength);
  uses->keyLength = r.keyLength;
}

// The offset of the row below the last visible row, or the text length.
uint32_t BelowView(Wenjian *w) {
  Vindo *v = WjVindo(w);
  int rows = v && VVExists(v) ? VVTextRows(v) : 0;
  int64_t at = rows > 0 ? LAGet(w, rows) : -1;
  return at < 0 ? WjLength(w) : (uint32_t)at;
}

uint32_t TopOffset(Wenjian *w) {
  int64_t top = LAGet(w, 0);
  return top < 0 ? 0 : (uint32_t)top;
}

}  // namespace

ListPages *UUListPages(Wenjian *document) {
  Uses *uses = WjUses(document);
  if (!uses || !KV_VALID(uses) || !uses->paged) return nullptr;
  return static_cast<ListPages *>(uses->object);
}

int UUTrimRequested() { return trimRequest; }

void UUSetNextPageKey(Wenjian *document, uint16_t length, const unsigned char *key) {
  ListPages *pages = UUListPages(document);
  if (!pages || length > UU_KEY_SIZE) return;
  pages->page[UU_PAGES_MAX].keyLength = length;
  memcpy(pages->page[UU_PAGES_MAX].key, key, length);
}

KVStatus UUFillListPage(Wenjian *document, int mode, const char *key, double fraction) {
  Uses *uses = WjUses(document);
  if (!uses || !KV_VALID(uses)) return KV_ERR_PARAM;
  UUPageFiller filler = UUGetPageFiller(uses->kind);
  return filler ? filler(document, mode, key, fraction) : KV_NOT_OK;
}

KVStatus UUStartPagedList(Wenjian *document, int mode, const char *key, double fraction) {
  ListPages *pages = UUListPages(document);
  Uses *uses = WjUses(document);
  if (!pages) return KV_NOT_OK;
  uses->complete = 0;
  uses->keyLength = 0;
  KVStatus status = UUFillListPage(document, mode, key, fraction);
  bool atEnd = false;
  if (status != KV_OK && mode == UU_PAGE_TYPED) {
    uses->complete = 0;
    uses->keyLength = 0;
    status = UUFillListPage(document, UU_PAGE_LAST, nullptr, 1);
    atEnd = true;
  }
  if (status != KV_OK) return status;
  pages->count = 1;
  pages->page[0] = KeyRecord(uses, (int32_t)WjLength(document));
  pages->page[UU_PAGES_MAX] = pages->page[0];
  if (atEnd) {
    // The end of the list shows on the second-last row.
    Vindo *v = WjVindo(document);
    int rows = v && VVExists(v) ? VVTextRows(v) : 0;
    LAScrollToRow(document, WjLength(document), rows < 2 ? 0 : rows - 2);
  }
  if (mode == UU_PAGE_TYPED) ShowInvalidateW(document);
  return KV_OK;
}

double UUListFetchedFraction(Wenjian *document) {
  ListPages *pages = UUListPages(document);
  Uses *uses = WjUses(document);
  UUListPosition position = pages && pages->count && uses ? UUGetListPosition(uses->kind) : nullptr;
  if (!position) return -1;
  // The kinds' positions read the top page's key: the last page's, for a
  // moment, in its place.
  UUPageRecord top = pages->page[0];
  pages->page[0] = pages->page[UU_PAGES_MAX];
  double f = position(document);
  pages->page[0] = top;
  return f < 0 ? -1 : std::min(f, 1.0);
}

KVStatus UUAppendListPage(Wenjian *document) {
  ListPages *pages = UUListPages(document);
  Uses *uses = WjUses(document);
  if (!pages || pages->count == 0) return KV_NOT_OK;
  if (pages->count == UU_PAGES_MAX) {
    pages->page[0].length += pages->page[1].length;
    pages->page[1] = pages->page[2];
    pages->count = 2;
    trimRequest = 1;
  }
  PutKey(uses, pages->page[UU_PAGES_MAX]);
  uint32_t before = WjLength(document);
  KVStatus status = UUFillListPage(document, UU_PAGE_NEXT, nullptr, 0);
  if (status != KV_OK) return status;
  UUPageRecord r = KeyRecord(uses, (int32_t)(WjLength(document) - before));
  pages->page[pages->count++] = r;
  pages->page[UU_PAGES_MAX] = r;
  return KV_OK;
}

KVStatus UUPrependListPage(Wenjian *document, uint32_t *bytes) {
  if (bytes) *bytes = 0;
  ListPages *pages = UUListPages(document);
  Uses *uses = WjUses(document);
  if (!pages || pages->count == 0) return KV_NOT_OK;
  if (pages->count == UU_PAGES_MAX) {
    pages->page[1].length += pages->page[2].length;
    pages->count = 2;
    trimRequest = 1;
  }
  PutKey(uses, pages->page[0]);
  Wenjian *temporary = WjNew();
  if (!temporary) return KV_ERR_MEM_FULL;
  WjSetUses(temporary, uses);
  WjSetTitle(temporary, WjTitle(document));
  KVStatus status = UUFillListPage(temporary, UU_PAGE_PREVIOUS, nullptr, 0);
  uint32_t added = 0;
  if (status == KV_OK) {
    if (!WjEndsWithNewline(temporary)) WjAppendStr(temporary, "\n");
    added = WjLength(temporary);
    WjSetUses(temporary, nullptr);
    status = WjMoveTextTo(temporary, document);  // frees the temporary, moved or not
  } else {
    WjSetUses(temporary, nullptr);
    WjFree(temporary);
  }
  if (status != KV_OK) return status;
  uint32_t top = TopOffset(document);
  for (int i = pages->count; i > 0; i--) pages->page[i] = pages->page[i - 1];
  pages->page[0] = KeyRecord(uses, (int32_t)added);
  pages->count++;
  LAResetOf(document);
  LASetRow(document, 0, top + added);
  LAScrollUp(document);
  if (bytes) *bytes = added;
  return KV_OK;
}

namespace {

void TrimOne(Wenjian *w) {
  ListPages *pages = UUListPages(w);
  Uses *uses = WjUses(w);
  if (!pages || pages->count < 2) return;
  uint32_t selStart = 0, selEnd = 0;
  WjGetSel(w, &selStart, &selEnd);
  uint32_t top = TopOffset(w);
  uint32_t low = std::min(selStart, top);
  uint32_t high = std::max(selEnd, BelowView(w));
  uint32_t lastStart = 0;
  for (int i = 0; i < pages->count - 1; i++) lastStart += (uint32_t)pages->page[i].length;
  if (high < lastStart) {
    WjSeek(w, lastStart);
    WjDelete(w, WjLength(w) - lastStart);
    pages->page[UU_PAGES_MAX] = pages->page[pages->count - 2];
    pages->count--;
    uses->complete = 0;
  }
  if (pages->count < 2) return;
  uint32_t first = (uint32_t)pages->page[0].length;
  if (low > first) {
    WjSeek(w, 0);
    WjDelete(w, first);
    WjSetSelLegal(w, selStart - first, selEnd - first);
    LAResetOf(w);
    LASetRow(w, 0, top - first);
    for (int i = 0; i < pages->count - 1; i++) pages->page[i] = pages->page[i + 1];
    pages->count--;
  }
}

int TrimEach(Wenjian *w, void *) {
  if (UUIsPagedList(w)) TrimOne(w);
  return 0;
}

}  // namespace

void UUTrimListPages() {
  if (!trimRequest) return;
  VVForEachW(TrimEach, nullptr, 1);
  trimRequest = 0;
}

void UUKeepLastListPage(Wenjian *document) {
  ListPages *pages = UUListPages(document);
  if (!pages || pages->count < 2) return;
  uint32_t drop = 0;
  for (int i = 0; i < pages->count - 1; i++) drop += (uint32_t)pages->page[i].length;
  uint32_t selStart = 0, selEnd = 0;
  WjGetSel(document, &selStart, &selEnd);
  WjSeek(document, 0);
  WjDelete(document, drop);
  WjSetSelLegal(document, selStart > drop ? selStart - drop : 0, selEnd > drop ? selEnd - drop : 0);
  LAResetOf(document);
  pages->page[0] = pages->page[pages->count - 1];
  pages->count = 1;
}

void UUSaveListView(Wenjian *document, UUListView *view) {
  if (!view) return;
  *view = UUListView{};
  ListPages *pages = UUListPages(document);
  WjGetSel(document, &view->selStart, &view->selEnd);
  view->top = TopOffset(document);
  if (pages && pages->count) {
    view->keyLength = pages->page[0].keyLength;
    memcpy(view->key, pages->page[0].key, view->keyLength);
  }
}

KVStatus UURestoreListView(Wenjian *document, UUListView *view) {
  ListPages *pages = UUListPages(document);
  Uses *uses = WjUses(document);
  if (!pages || !view || view->keyLength > UU_KEY_SIZE) return KV_ERR_PARAM;
  WjClear(document);
  uses->complete = 0;
  memcpy(uses->key, view->key, view->keyLength);
  uses->keyLength = view->keyLength;
  KVStatus status = UUFillListPage(document, UU_PAGE_RESTORE, nullptr, 0);
  if (status != KV_OK) return status;
  pages->count = 1;
  pages->page[0] = KeyRecord(uses, (int32_t)WjLength(document));
  pages->page[UU_PAGES_MAX] = pages->page[0];
  uint32_t wanted = std::max({view->selStart, view->selEnd, view->top});
  // A list that shrank since the view was saved ends before it: stop when no
  // page comes instead of asking for ever.
  while (WjLength(document) <= wanted) {
    if (UUAppend(document) != KV_OK) break;
  }
  uint32_t length = WjLength(document);
  WjSetSelLegal(document, std::min(view->selStart, length), std::min(view->selEnd, length));
  LAScrollTo(document, std::min(view->top, length), 0);
  return KV_OK;
}

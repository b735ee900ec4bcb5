/*
 * Scrolls a document's line layout, then invalidates its window. Downward moves first check
 * whether the last visible row is already past the text; upward ones just stop when LAScrollUp
 * fails.
 */
#include "textmodel/ch_mov.h"

#include "textmodel/ch_la.h"
#include "textmodel/ch_w.h"
#include "windows/ch_show.h"
#include "windows/ch_vindo.h"

namespace {

int WindowRows(Wenjian *doc) {
  // No document or no window counts as 0 rows, which the line-down and page commands refuse.
  Vindo *v = doc ? WjVindo(doc) : nullptr;
  return v ? VVTextRows(v) : 0;
}

// The last row of the window already lies past the end of the text.
int EndShown(Wenjian *doc, int rows) { return LAGet(doc, rows - 1) < 0; }

}  // namespace

KVStatus EdScrollLineUp(Wenjian *doc) {
  if (!doc || LAScrollUp(doc) != KV_OK) return KV_NOT_OK;
  ShowInvalidateW(doc);
  return KV_OK;
}

KVStatus EdScrollLineDown(Wenjian *doc) {
  int rows = WindowRows(doc);
  if (rows <= 0 || EndShown(doc, rows)) return KV_NOT_OK;
  if (LAScrollDown(doc) != KV_OK) return KV_NOT_OK;
  ShowInvalidateW(doc);
  return KV_OK;
}

void EdScrollPageUp(Wenjian *doc) {
  int rows = WindowRows(doc);
  if (rows < 2) return;
  for (int i = 0; i < rows - 1; i++)
    if (LAScrollUp(doc) != KV_OK) break;
  ShowInvalidateW(doc);
}

void EdScrollPageDown(Wenjian *doc) {
  int rows = WindowRows(doc);
  if (rows < 2 || EndShown(doc, rows)) return;
  // The end is retested before each step; 20 rows move at most 19, keeping one old line in view.
  for (int i = 0; i < rows - 1 && !EndShown(doc, rows); i++)
    if (LAScrollDown(doc) != KV_OK) break;
  ShowInvalidateW(doc);
}

void EdScrollTop(Wenjian *doc) {
  if (!doc) return;
  LAScrollTo(doc, 0, 0);
  ShowInvalidateW(doc);
}

void EdScrollEnd(Wenjian *doc) {
  if (!doc) return;
  int rows = WindowRows(doc);
  uint32_t end = WjSeekEndAll(doc);
  // With 20 rows the end lands in row 18, counted from 0; the guard avoids a negative row.
  LAScrollToRow(doc, end, rows < 2 ? 0 : rows - 2);
  ShowInvalidateW(doc);
}

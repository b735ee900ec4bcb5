// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_mov.h"

#include <cstring>
#include <string>

#include "core/ch_opt.h"
#include "core/ch_str.h"
#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "dict/ch_pinyin.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_undo.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_click.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_edit.h"
#include "windows/ch_editmode.h"
#include "windows/ch_event.h"
#include "windows/ch_keys.h"
#include "windows/ch_la.h"
#include "windows/ch_select.h"
#include "windows/ch_show.h"
#include "windows/ch_show_line.h"
#include "windows/ch_tick.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace {

EdPinyinCopier pinyinCopier = nullptr;

// The cells of the last row hit-tested; shared by every window.
uint16_t hitOffsets[MARKUP_CELL_ARRAY];
// Entry i pairs a byte offset counted from the row's start with its x. Entries 0 to hitCount
// inclusive are in use, so a row of 3 cells fills 4 entries and the last one is the row's end.
double hitXs[MARKUP_CELL_ARRAY];
int hitCount = 0;

// The mark of the read-only mark keys.  The pointer is only compared, never
// followed, unless it is the window's own text.
struct Mark {
  // Null means that no mark is set; MarkKey and EdMarkForget both rely on that.
  Wenjian *doc = nullptr;
  // The selection's two ends and the offset of the first row shown, so that a swap restores the
  // view as well as the caret.
  uint32_t start = 0, end = 0, top = 0;
} mark;

// Answers 0 for a null text or one without a window, which lets callers refuse both with a single
// test on the count.
int WindowRows(Wenjian *doc) {
  Vindo *v = doc ? WjVindo(doc) : nullptr;
  return v ? VVTextRows(v) : 0;
}

// The last row of the window already lies past the end of the text.
bool EndShown(Wenjian *doc, int rows) { return LAGet(doc, rows - 1) < 0; }

// A null event counts as no Shift; the scroll wrappers near the end of the file pass one.
int Shift(KivaroEvent *event) { return event ? KEGetShift(event) : 0; }

// The row's text from its start (with its newline).
std::string RowText(Wenjian *doc, uint32_t start) {
  // The read position is put back before returning, so a caller can fetch the row in the middle of
  // its own work. A failed seek gives an empty string, which EdHitTestRow takes as a row without
  // cells.
  uint32_t keep = WjPos(doc);
  std::string out;
  if (WjSeek(doc, start) == KV_OK) {
    StrBuf line;
    StrBufInit(&line);
    if (WjReadLineSpan(doc, &line) > 0) out = line.data;
    StrBufFree(&line);
  }
  WjSeek(doc, keep);
  return out;
}

uint32_t Caret(const EdContext *ctx) { return ctx->sel.active; }

// Brings earlier pages of a paged list in front when the view is at its
// top; true when one came.  Every offset of the context moves with them.
bool PrependPage(EdContext *ctx) {
  if (!UUIsPagedList(ctx->doc)) return false;
  uint32_t bytes = 0;
  if (UUPrependListPage(ctx->doc, &bytes) != KV_OK || bytes == 0) return false;
  // The new bytes go in front of everything, so offsets taken earlier are too small by that
  // amount: after a page of 300 bytes, a row that began at 0 begins at 300. Without the shift the
  // caret would point into the new page.
  SelShift(&ctx->sel, (int32_t)bytes);
  ctx->rowStart += bytes;
  return true;
}

bool ScrollUpOne(EdContext *ctx) {
  if (LAScrollUp(ctx->doc) == KV_OK) return true;
  // The scroll is tried again because the page just fetched has put rows above the old top.
  return PrependPage(ctx) && LAScrollUp(ctx->doc) == KV_OK;
}

// Moves the context's caret row one display row up, scrolling and fetching
// a paged list's page before as needed; the upper row of an annotation pair
// is passed over.  false at the very top.
bool RowUp(EdContext *ctx) {
  // Kept to notice a move that lands on a row with the same start, which is how the two rows of an
  // annotation pair show themselves.
  int64_t old = ctx->rowStart;
  for (int pass = 0; pass < 2; pass++) {
    if (ctx->caretRow > 0) {
      ctx->caretRow--;
    } else if (!ScrollUpOne(ctx)) {
      // The first pass has already moved the row, so running out of rows on the second still
      // counts as a move.
      if (pass > 0) break;
      return false;
    }
    int64_t start = LAGet(ctx->doc, ctx->caretRow);
    if (start < 0) return false;
    ctx->rowStart = (uint32_t)start;
    // With row starts 10, 40, 40, 70, going up from the lower 40 reaches the upper 40 first and
    // needs the second pass to get to 10; going up from 70 stops at the lower 40 at once.
    if (start != old) break;
  }
  EdRedrawRows(ctx->doc);
  return true;
}

// Moves the caret row one display row down, scrolling at the last row;
// false past the end of the text.
bool RowDown(EdContext *ctx) {
  int64_t old = LAGet(ctx->doc, ctx->caretRow);
  for (int pass = 0; pass < 2; pass++) {
    if (ctx->caretRow + 1 >= ctx->rows) {
      // The row index stays as it is here: the text moves up beneath it, so the same index now
      // names the next row.
      if (EdScrollLineDown(ctx->doc) != KV_OK) return false;
    } else {
      ctx->caretRow++;
    }
    int64_t start = LAGet(ctx->doc, ctx->caretRow);
    if (start < 0) return false;
    ctx->rowStart = (uint32_t)start;
    // An annotation pair's two rows share their start: the lower one holds
    // the text.
    if (start != old && LAGet(ctx->doc, ctx->caretRow + 1) != start) break;
    // With row starts 10, 40, 40, 70, going down from 10 meets the upper 40, sees the same start
    // in the row after it, and takes the second pass to the lower 40.
    old = start;
  }
  return true;
}

// The test on c comes first because strchr also finds the terminating zero, which would make a
// zero byte count as a break.
bool IsWordBreak(char c) { return c && strchr(" .,!?;:-", c) != nullptr; }

void Redraw(Wenjian *doc) { ShowInvalidateW(doc); }

void Finish(EdContext *ctx, bool redraw) {
  if (redraw) Redraw(ctx->doc);
  ShowCaretTick();
}

// ---- left, right, up, down --------------------------------------------------------------

void MoveLeft(Wenjian *doc, KivaroEvent *event) {
  EdContext ctx;
  int shift = Shift(event);
  if (EdContextInit(doc, &ctx, shift) != KV_OK) return;
  // Without Shift the key only collapses the selection to its start; the caret does not go a
  // further character back.
  if (ctx.sel.start != ctx.sel.end && !shift) {
    SelMoveBack(&ctx.sel, ctx.sel.start);
    EdShowCaretRow(&ctx);
    Finish(&ctx, true);
    return;
  }
  EdShowCaretRow(&ctx);
  uint32_t caret = Caret(&ctx);
  uint32_t pos = ctx.rowStart;
  std::string text;
  int n = 0;
  if (caret == ctx.rowStart) {
    if (!RowUp(&ctx)) return;
    n = EdHitTestRow(&ctx);
    text = RowText(doc, ctx.rowStart);
    if (n == 0) {
      pos = ctx.rowStart;
    } else if (hitOffsets[n] < text.size() && text[hitOffsets[n]] == '\n') {
      // In a row "abc" ended by a newline the boundaries are 0, 1, 2, 3, and the byte at 3 is the
      // newline, so the caret stops at 3. A row that merely wraps has no newline there, and the
      // caret goes before its last cell instead.
      pos = ctx.rowStart + hitOffsets[n];  // before the newline ending the row
    } else {
      pos = ctx.rowStart + hitOffsets[n - 1];
      // This boundary can be the offset the caret already has; one cell further back makes the key
      // move it.
      if (pos == caret && n > 1) pos = ctx.rowStart + hitOffsets[n - 2];
    }
  } else {
    n = EdHitTestRow(&ctx);
    text = RowText(doc, ctx.rowStart);
    uint32_t rel = caret - ctx.rowStart;
    // Finds the first boundary at or past the caret and takes the one before it. With boundaries
    // 0, 1, 4, 7 and the caret at 4, i stops at 2 and the target is 1, so a cell of several bytes
    // is crossed in one step. Starting at 1 keeps i - 1 valid.
    for (int i = 1; i <= n; i++)
      if (hitOffsets[i] >= rel) {
        pos = ctx.rowStart + hitOffsets[i - 1];
        break;
      }
  }
  // The word move starts from the one-cell step already found, and needs measured cells to walk
  // over.
  if (event && KEGetCommand(event) && pos < caret && n > 0) {
    uint32_t rel = pos - ctx.rowStart;
    int i = 0;
    while (i < n && hitOffsets[i] < rel) i++;
    while (i > 0 && rel < text.size() && IsWordBreak(text[rel])) rel = hitOffsets[--i];
    // Both ends start at the same offset, so extending them to words gives the word that holds it.
    // Only its start is used.
    uint32_t s = rel, e = rel;
    if (SelectExtendToWords(text.c_str(), n, hitOffsets, &s, &e, 0) == KV_OK) rel = s;
    pos = ctx.rowStart + rel;
  }
  SelMoveBack(&ctx.sel, pos);
  // Forgets the remembered column. EdCaretX accepts only an x above 0, so the next Up or Down
  // measures from the caret's new place.
  WjSetCaretX(doc, -1);
  // Without Shift no selection is left to draw at this point, so the rows are redrawn only when
  // Shift extends one.
  Finish(&ctx, shift != 0);
}

void MoveRight(Wenjian *doc, KivaroEvent *event) {
  EdContext ctx;
  int shift = Shift(event);
  if (EdContextInit(doc, &ctx, shift) != KV_OK) return;
  if (ctx.sel.start != ctx.sel.end && !shift) {
    // The mirror of MoveLeft: the selection collapses to its end and the key does nothing more.
    SelMoveForward(&ctx.sel, ctx.sel.end);
    EdShowCaretRow(&ctx);
    Finish(&ctx, true);
    return;
  }
  uint32_t length = WjSeekEndAll(doc);
  EdShowCaretRow(&ctx);
  uint32_t caret = Caret(&ctx);
  if (caret >= length) return;
  int n = EdHitTestRow(&ctx);
  std::string text = RowText(doc, ctx.rowStart);
  uint32_t rel = caret - ctx.rowStart;
  uint32_t pos = 0;
  int i = 0;
  while (i < n && hitOffsets[i] < rel) i++;
  // i is the first boundary at or past the caret, and i below n means that another follows. With
  // boundaries 0, 1, 4 and the caret at 1, i is 1 and the target is 4.
  if (i < n) {
    pos = ctx.rowStart + hitOffsets[i + 1];
  } else {
    // At the end of the row: the start of the next one.
    if (!RowDown(&ctx)) return;
    pos = ctx.rowStart;
  }
  if (event && KEGetCommand(event) && n > 0) {
    uint32_t s = caret - ctx.rowStart, e = s;
    if (ctx.rowStart + s <= caret && s < text.size() &&
        SelectExtendToWords(text.c_str(), n, hitOffsets, &s, &e, 0) == KV_OK && e > rel)
      pos = ctx.rowStart + e;
    uint32_t at = pos - ctx.rowStart;
    while (at < text.size() && text[at] != '\n' && IsWordBreak(text[at])) at++;
    pos = ctx.rowStart + at;
  }
  if (pos > length) pos = length;
  // The new offset can lie just below the last row shown; one scroll brings its row in.
  if (LARowOf(doc, pos, ctx.rows) == -2) EdScrollLineDown(doc);
  SelMoveForward(&ctx.sel, pos);
  WjSetCaretX(doc, -1);
  Finish(&ctx, shift != 0);
}

// The start of the logical line before pos (pos itself when it begins one).
uint32_t LogicalLineStart(Wenjian *doc, uint32_t pos) {
  while (pos > 0 && !WjAfterNewline(doc, pos)) pos--;
  return pos;
}

// A key without Shift that collapses a selection: its rows must be drawn
// again, wherever the caret goes (even nowhere, at the text's top or end).
bool Collapses(const EdContext &ctx, int shift) { return !shift && ctx.sel.start != ctx.sel.end; }

void MoveUp(Wenjian *doc, KivaroEvent *event) {
  EdContext ctx;
  int shift = Shift(event);
  if (EdContextInit(doc, &ctx, shift) != KV_OK) return;
  // Must be read before EdShowCaretRow, which collapses the selection; afterwards there would be
  // nothing left to tell that its rows need drawing.
  bool collapses = Collapses(ctx, shift);
  EdShowCaretRow(&ctx);
  uint32_t caret = Caret(&ctx);
  if (event && KEGetCommand(event)) {
    // Picks between the caret's own line and the one before. With lines starting at 0 and 20, a
    // caret at 25 gives 21 and the search from 20 stops there; a caret at 20 gives 20 and the
    // search from 19 goes back to 0.
    uint32_t from = ctx.rowStart + (caret != ctx.rowStart ? 1 : 0);
    uint32_t pos = from > 0 ? LogicalLineStart(doc, from - 1) : 0;
    SelMoveBack(&ctx.sel, pos);
    WjSetCaretX(doc, -1);
    EdShowCaretRow(&ctx);
    Finish(&ctx, true);
    return;
  }
  EdHitTestRow(&ctx);
  // Has to be taken before RowUp and the next hit test, which replace the row start and the cells
  // it is measured from. The column stays remembered after the move, so passing through a short
  // row does not lose it.
  double x = EdCaretX(&ctx);
  if (!RowUp(&ctx)) {
    EdLineStartKey(doc, event);
    // EdLineStartKey fills a context of its own after the collapse made above, so it may no longer
    // see a selection that needs redrawing.
    if (collapses) Redraw(doc);
    return;
  }
  // EdOffsetAtX reads the shared cells, which still describe the old row until this call.
  EdHitTestRow(&ctx);
  uint32_t pos = ctx.rowStart + EdOffsetAtX(&ctx, x);
  if (pos == caret) {
    pos = ctx.rowStart;
    WjSetCaretX(doc, -1);
  }
  SelMoveBack(&ctx.sel, pos);
  Finish(&ctx, true);
}

void MoveDown(Wenjian *doc, KivaroEvent *event) {
  EdContext ctx;
  int shift = Shift(event);
  if (EdContextInit(doc, &ctx, shift) != KV_OK) return;
  uint32_t length = WjSeekEndAll(doc);
  bool collapses = Collapses(ctx, shift);
  if (event && KEGetCommand(event)) {
    EdShowCaretRow(&ctx);
    uint32_t pos = Caret(&ctx);
    WjSeek(doc, pos);
    // Reads through the next newline and stops just after it. In "ab\ncd" with the caret at 1, the
    // b and the newline are read and pos ends at 3. Without a further newline it ends at the
    // text's length.
    while (pos < length) {
      int c = WjGetc(doc);
      pos++;
      if (c == '\n' || c < 0) break;
    }
    SelMoveForward(&ctx.sel, pos);
    WjSetCaretX(doc, -1);
    EdShowCaretRow(&ctx);
    Finish(&ctx, true);
    return;
  }
  if (!shift && ctx.sel.start != ctx.sel.end) {
    int row = LARowOf(doc, ctx.sel.end, ctx.rows);
    // A selection that ends exactly at a row's start, such as a whole line from 0 to 20, already
    // has its end on the row below the selected text. The caret goes to 20 rather than one more
    // row down.
    if (row >= 0 && LAGet(doc, row) == ctx.sel.end) {
      SelMoveForward(&ctx.sel, ctx.sel.end);
      Finish(&ctx, true);
      return;
    }
  }
  EdShowCaretRow(&ctx);
  EdHitTestRow(&ctx);
  double x = EdCaretX(&ctx);
  if (!RowDown(&ctx)) {
    EdLineEndKey(doc, event);
    if (collapses) Redraw(doc);
    return;
  }
  EdHitTestRow(&ctx);
  uint32_t pos = ctx.rowStart + EdOffsetAtX(&ctx, x);
  // Kept within the text, so that the caret cannot pass its end.
  SelMoveForward(&ctx.sel, pos > length ? length : pos);
  Finish(&ctx, true);
}

// ---- Return on a code --------------------------------------------------------------------

// Whether the line at the caret begins with something a click acts on.
bool LineStartsWithCode(const char *line) {
  static const char *const kNames[] = {"a", "qov", "clock", "hide0", "hide1"};
  if (line[0] == '<') {
    // Steps over the slash of a closing tag, so opening and closing forms are matched by the same
    // names.
    const char *name = line + 1 + (line[1] == '/' ? 1 : 0);
    for (const char *tag : kNames) {
      size_t n = strlen(tag);
      // The byte after the name must end it; otherwise "a" would also match a longer tag name that
      // begins with that letter.
      if (strncmp(name, tag, n) == 0 && (name[n] == '>' || name[n] == ' ' || name[n] == '/'))
        return true;
    }
    return false;
  }
  if (strncmp(line, "\xE2\x97\x8E", 3) == 0) return true;  // U+25CE
  return TextStartsWithTriangle(line) != 0;
}

bool ReturnOnCode(Vindo *v, Wenjian *doc, KivaroEvent *event) {
  // With codes revealed Return is not taken as a click; false makes EdMoveKey answer KV_NOT_OK.
  if (WjRevealCodes(doc, OPT_QUERY)) return false;
  uint32_t start = 0, end = 0;
  WjGetSel(doc, &start, &end);
  char line[1224];
  WjSeek(doc, start);
  WjReadLine(doc, line, sizeof line);
  if (!LineStartsWithCode(line)) return false;
  double x = 0, y = 0;
  if (!ShowCaretPosition(&x, &y)) {
    // Reading the line above moved the read position; the selection is set again before giving up.
    WjSetSel(doc, start, end);
    return false;
  }
  WjSetSel(doc, start, end);
  // Saved because the insertion point set next, and the click after it, may change the remembered
  // column.
  double caretX = WjCaretX(doc);
  PointSetInsertion(v, x + 3, y + 2);
  uint32_t setStart = 0, setEnd = 0;
  // Read back after placing the insertion point, since the offset it lands on need not be the
  // caret's old one. The comparison below is made with these values.
  WjGetSel(doc, &setStart, &setEnd);
  HandleClickOnCodePlain(event);
  uint32_t now = 0;
  WjGetSel(doc, &now, nullptr);
  // A caret still where the insertion point was put means that the click did not move it, so the
  // user's own selection and column come back. If the code moved the caret elsewhere, that move
  // stands.
  if (now == setStart || now == setEnd) {
    WjSetSel(doc, start, end);
    WjSetCaretX(doc, caretX);
    // A drawing while the code ran (a panel it opened) put the caret
    // after the code: the text is drawn again, or that caret stays.
    ShowInvalidateW(doc);
  }
  return true;
}

// ---- mark keys --------------------------------------------------------------------------

KVStatus MarkKey(Wenjian *doc, uint32_t key) {
  // Refusing here leaves these letters to further handlers, where they can be ordinary typing.
  if (WjEditing(doc, OPT_QUERY) || !OptKeyEditFlag(OPT_QUERY) || UUIsPagedList(doc))
    return KV_NOT_OK;
  uint32_t start = 0, end = 0;
  WjGetSel(doc, &start, &end);
  int64_t top = LAGet(doc, 0);
  if (key == 'm') {
    mark = {doc, start, end, top < 0 ? 0 : (uint32_t)top};
    return KV_OK;
  }
  if (!mark.doc) return KV_NOT_OK;
  if (mark.doc != doc) return KV_OK;  // another text holds the mark
  // Copied before the mark is overwritten with the present place. This makes the key a swap:
  // pressed again, it goes back to where it was pressed first.
  Mark earlier = mark;
  mark = {doc, start, end, top < 0 ? 0 : (uint32_t)top};
  uint32_t length = WjSeekEndAll(doc);
  // The text may have become shorter since the mark was set, so each saved offset is limited to
  // its present length.
  WjSetSel(doc, earlier.start > length ? length : earlier.start,
           earlier.end > length ? length : earlier.end);
  LAScrollTo(doc, earlier.top > length ? length : earlier.top, 0);
  Redraw(doc);
  return KV_OK;
}

}  // namespace

// ---- context and supporting operations -------------------------------------------------------

KVStatus EdContextInit(Wenjian *doc, EdContext *ctx, int extend) {
  // Clears the context even when the call then fails, so a caller never reads stale fields. This
  // needs EdContext to stay a plain struct.
  memset(ctx, 0, sizeof *ctx);
  if (!doc) return KV_NOT_OK;
  ctx->doc = doc;
  ctx->vindo = WjVindo(doc);
  ctx->twxt = WjTwxt(doc);
  if (!ctx->vindo || !ctx->twxt) return KV_NOT_OK;
  ctx->rows = VVGetRows(ctx->vindo, &ctx->firstRow, &ctx->lastRow);
  if (ctx->rows <= 0) return KV_NOT_OK;
  SelBegin(&ctx->sel, ctx->twxt, extend);
  // The row is not looked up here. EdShowCaretRow or EdFollowSelection must run before rowStart or
  // caretRow is used.
  ctx->caretRow = -2;
  return KV_OK;
}

void EdShowCaretRow(EdContext *ctx) {
  if (ctx->sel.start != ctx->sel.end && !ctx->sel.extend) SelApply(&ctx->sel);
  // Read after the collapse, which may change it.
  uint32_t active = ctx->sel.active;
  ctx->caretRow = LARowOf(ctx->doc, active, ctx->rows);
  // -2 means that the offset is not among the rows shown. The view is moved and the row looked up
  // again; should that fail too, row 0 is used so that the index stays valid.
  if (ctx->caretRow == -2) {
    LAMakeVisible(ctx->doc, active, ctx->rows);
    Redraw(ctx->doc);
    ctx->moved = 1;
    ctx->caretRow = LARowOf(ctx->doc, active, ctx->rows);
    if (ctx->caretRow < 0) ctx->caretRow = 0;
  }
  int64_t start = LAGet(ctx->doc, ctx->caretRow);
  ctx->rowStart = start < 0 ? active : (uint32_t)start;
}

void EdFollowSelection(EdContext *ctx) {
  // Follows the selection's start, not its active end, and leaves the selection uncollapsed,
  // unlike EdShowCaretRow.
  ctx->caretRow = LARowOf(ctx->doc, ctx->sel.start, ctx->rows);
  if (ctx->caretRow == -2) {
    LAMakeVisible(ctx->doc, ctx->sel.start, ctx->rows);
    ctx->moved = 1;
    ctx->caretRow = LARowOf(ctx->doc, ctx->sel.start, ctx->rows);
    if (ctx->caretRow < 0) ctx->caretRow = 0;
  }
  int64_t start = LAGet(ctx->doc, ctx->caretRow);
  ctx->rowStart = start < 0 ? ctx->sel.start : (uint32_t)start;
  EdAutoScroll(ctx);
}

void EdFollowInsert(Wenjian *doc) {
  EdContext ctx;
  if (EdContextInit(doc, &ctx, 0) != KV_OK) return;
  EdFollowSelection(&ctx);
  // Redraws only when the view was moved here; EdAutoScroll asks for its own redraw.
  if (ctx.moved) Redraw(doc);
}

void EdAutoScroll(EdContext *ctx) {
  if (!OptRowFlag(OPT_QUERY) || ctx->sel.start == ctx->sel.end || ctx->rows < 2) return;
  int row = LARowOf(ctx->doc, ctx->sel.start, ctx->rows);
  if (row >= 0) return;
  int64_t top = LAGet(ctx->doc, 0);
  bool above = top >= 0 && ctx->sel.start < (uint32_t)top;
  // A start above the view is placed on row 0, one below it on the last row: row 19 in a window of
  // 20.
  LAScrollToRow(ctx->doc, ctx->sel.start, above ? 0 : ctx->rows - 1);
  if (above && LATopLine(ctx->doc) != 0) {
    int64_t before = LAGet(ctx->doc, 0);
    if (LAScrollUp(ctx->doc) == KV_OK && LAGet(ctx->doc, 0) != before) LAScrollDown(ctx->doc);
  }
  Redraw(ctx->doc);
}

int EdHitTestRow(EdContext *ctx) {
  // One valid entry is set up before any early return, so EdCaretX and EdOffsetAtX can use entry 0
  // even when the row could not be measured.
  hitCount = 0;
  hitOffsets[0] = 0;
  Disco *disco = ctx->vindo ? VVDisco(ctx->vindo) : nullptr;
  hitXs[0] = disco ? disco->textLeftX : 0;
  int64_t start = ctx->caretRow >= 0 ? LAGet(ctx->doc, ctx->caretRow) : -1;
  if (!disco || start < 0) return 0;
  ctx->rowStart = (uint32_t)start;
  std::string text = RowText(ctx->doc, ctx->rowStart);
  if (text.empty()) return 0;
  // The pen must stand at this row's left edge before the cells are measured, because their x
  // values start from it.
  DiscoSetPenX(disco, ShowLineLeft(disco, ctx->doc, ctx->rowStart));
  hitCount = HitTestParsedLine(disco, ctx->doc, text.c_str(), hitOffsets, hitXs);
  return hitCount;
}

const uint16_t *EdHitOffsets() { return hitOffsets; }
const double *EdHitXs() { return hitXs; }

double EdCaretX(EdContext *ctx) {
  // A fresh text remembers 0: no column either.
  double x = WjCaretX(ctx->doc);
  if (x > 0) return x;
  uint32_t rel = Caret(ctx) - ctx->rowStart;
  // The default when the caret lies past the last boundary: the row's end. Otherwise the first
  // boundary at or past the caret gives the x, so offsets 0, 1, 4 at x 10, 18, 26 give 18 for a
  // caret at 1.
  x = hitXs[hitCount];
  for (int i = 0; i <= hitCount; i++)
    if (hitOffsets[i] >= rel) {
      x = hitXs[i];
      break;
    }
  WjSetCaretX(ctx->doc, x);
  return x;
}

uint32_t EdOffsetAtX(EdContext *ctx, double x) {
  (void)ctx;  // the cells are the last hit-tested row's
  // An x left of the row, or a row without cells, gives the row's start. With offsets 0, 1, 4 at x
  // 10, 18, 26, an x of 20 gives 4, and an x past 26 gives the row's end.
  if (x <= 0 || hitCount == 0) return 0;
  for (int i = 0; i <= hitCount; i++)
    if (x <= hitXs[i]) return hitOffsets[i];
  return hitOffsets[hitCount];
}

void EdRelayout(Wenjian *doc) {
  int rows = WindowRows(doc);
  if (rows <= 0) return;
  LARecalculate(doc, rows);
  Redraw(doc);
}

void EdRedrawRows(Wenjian *doc) {
  if (WindowRows(doc) > 0) Redraw(doc);
}

int EdNeedRevealCodes(Wenjian *doc) {
  if (WjRevealCodes(doc, OPT_QUERY)) return 1;
  static int stop = 0;
  ReportWarningText("To delete hidden codes, first you need to",
                    "choose Reveal Codes from the Options menu.", &stop);
  return 0;
}

int TwxtMatchAt(Twxt *twxt, uint32_t pos, const char *s) {
  size_t n = strlen(s);
  if (!twxt || n == 0) return 0;
  std::string buffer(n + 1, '\0');
  if (TwxtSeek(twxt, pos) != KV_OK) return 0;
  uint32_t got = TwxtCopyOut(twxt, buffer.data(), (uint32_t)n, buffer.size());
  // Near the end of the text fewer bytes come back than s has, and a short copy is no match.
  return got == n && memcmp(buffer.data(), s, n) == 0;
}

int EdCaretIndexInLine(Wenjian *doc) {
  EdContext ctx;
  // Asks for an extending context so that EdShowCaretRow leaves the selection alone; without it,
  // this query would collapse what it is asked about.
  if (EdContextInit(doc, &ctx, 1) != KV_OK || ctx.sel.start == ctx.sel.end) return 0;
  EdShowCaretRow(&ctx);
  int n = EdHitTestRow(&ctx);
  double xs[2] = {-1, -1};
  uint32_t ends[2] = {ctx.sel.start, ctx.sel.end};
  for (int k = 0; k < 2; k++) {
    // An end before the caret's row has no x in the measured cells, so the answer is 0.
    if (ends[k] < ctx.rowStart) return 0;
    uint32_t rel = ends[k] - ctx.rowStart;
    for (int i = 0; i <= n; i++)
      if (hitOffsets[i] == rel) xs[k] = hitXs[i];
  }
  // -1 stands for an end that matched no boundary. Testing the first and then equality covers both
  // ends. A selection from 4 to 12 with both ends at x 60 answers 1.
  return xs[0] >= 0 && xs[0] == xs[1];
}

// ---- movement commands --------------------------------------------------------------------

void EdLineStartKey(Wenjian *doc, KivaroEvent *event) {
  EdContext ctx;
  int shift = Shift(event);
  if (EdContextInit(doc, &ctx, shift) != KV_OK) return;
  bool collapses = Collapses(ctx, shift);
  EdShowCaretRow(&ctx);
  SelMoveBack(&ctx.sel, ctx.rowStart);
  WjSetCaretX(doc, -1);
  Finish(&ctx, shift != 0 || collapses);
}

void EdLineEndKey(Wenjian *doc, KivaroEvent *event) {
  EdContext ctx;
  int shift = Shift(event);
  if (EdContextInit(doc, &ctx, shift) != KV_OK) return;
  bool collapses = Collapses(ctx, shift);
  EdShowCaretRow(&ctx);
  int n = EdHitTestRow(&ctx);
  // The row's end: before the newline that may end it.
  if (n > 0) SelMoveForward(&ctx.sel, ctx.rowStart + hitOffsets[n]);
  WjSetCaretX(doc, -1);
  Finish(&ctx, shift != 0 || collapses);
}

namespace {

// One row down, unless the window shows the text's last row at its top.
bool ScrollDownOne(Wenjian *doc) {
  int64_t before = LAGet(doc, 0);
  if (LAScrollDown(doc) != KV_OK) return false;
  // A scroll can succeed and leave the top where it was; it is then taken back and reported as
  // none, which ends the loop in EdPage.
  if (LAGet(doc, 0) != before) return true;
  LAScrollUp(doc);
  return false;
}

// A page down (down true) or up: the window scrolls by its rows less one and
// the caret, when it moves, keeps its row on the screen; with the end (the
// top) already shown, the caret goes there instead.  With shift the caret's
// row scrolls to the window's bottom (top) and the selection grows to the
// last (first) row shown.
void EdPage(Wenjian *doc, bool down, int moveCaret, KivaroEvent *event) {
  int rows = WindowRows(doc);
  // A page is the row count less one, so a window of one row has nothing to page by.
  if (rows < 2) return;
  EdContext ctx;
  if (Shift(event)) {
    if (EdContextInit(doc, &ctx, 1) != KV_OK) return;
    EdShowCaretRow(&ctx);
    if (down) {
      // Each scroll lifts the caret's row by one, so a caret on row 5 reaches row 0 after five,
      // unless the text ends first. The bound holds because the context's row is not updated by
      // the scrolling.
      for (int i = 0; i < ctx.caretRow; i++)
        if (EdScrollLineDown(doc) != KV_OK) break;
      int64_t last = LAGet(doc, rows - 1);
      uint32_t length = WjSeekEndAll(doc);
      SelMoveForward(&ctx.sel, last < 0 ? length : (uint32_t)last);
    } else {
      // The mirror case: in a window of 20 rows a caret on row 5 needs 14 scrolls to reach row 19.
      // ScrollUpOne also shifts the context's selection when a page is put in front, so the anchor
      // stays right.
      for (int i = 0; i < rows - ctx.caretRow - 1; i++)
        if (!ScrollUpOne(&ctx)) break;
      int64_t top = LAGet(doc, 0);
      SelMoveBack(&ctx.sel, top < 0 ? 0 : (uint32_t)top);
    }
    WjSetCaretX(doc, -1);
    Finish(&ctx, true);
    return;
  }
  if (EdContextInit(doc, &ctx, 0) != KV_OK) return;
  // Going up, a paged list is asked for an earlier page only when the top offset is 0. If one
  // comes, paging goes on as usual.
  if (down ? EndShown(doc, rows) : LAGet(doc, 0) == 0 && !PrependPage(&ctx)) {
    if (moveCaret) (down ? EdGoEnd : EdGoTop)(doc, 1, event);
    return;
  }
  int screenRow = 0;
  if (moveCaret) {
    EdShowCaretRow(&ctx);
    // Noted before scrolling: the caret later takes the start of whatever row stands at this
    // height.
    screenRow = ctx.caretRow;
  }
  // 20 rows scroll by 19, which keeps one row of the old page in sight.
  for (int i = 0; i < rows - 1; i++)
    if (!(down ? ScrollDownOne(doc) : ScrollUpOne(&ctx))) break;
  if (moveCaret) {
    int64_t at = LAGet(doc, screenRow);
    uint32_t pos = at < 0 ? WjSeekEndAll(doc) : (uint32_t)at;
    if (down)
      SelMoveForward(&ctx.sel, pos);
    else
      SelMoveBack(&ctx.sel, pos);
    WjSetCaretX(doc, -1);
  }
  Finish(&ctx, true);
}

}  // namespace

void EdPageDown(Wenjian *doc, int moveCaret, KivaroEvent *event) { EdPage(doc, true, moveCaret, event); }

void EdPageUp(Wenjian *doc, int moveCaret, KivaroEvent *event) { EdPage(doc, false, moveCaret, event); }

void EdGoTop(Wenjian *doc, int moveCaret, KivaroEvent *event) {
  if (!doc) return;
  if (UUIsPagedList(doc)) {
    UUStartPagedList(doc, 3, nullptr, 0);
    Redraw(doc);
    return;
  }
  EdContext ctx;
  bool hasContext = EdContextInit(doc, &ctx, Shift(event)) == KV_OK;
  if (moveCaret && hasContext) {
    if (Shift(event)) {
      // The anchor is the end that stays put. For a selection from 30 to 50 whose active end is
      // 30, the anchor is 50 and the selection becomes 0 to 50.
      uint32_t anchor = ctx.sel.reversed ? ctx.sel.end : ctx.sel.start;
      WjSetSel(doc, 0, anchor);
      // Set here, where the moving end is the selection's start, and cleared in EdGoEnd, where it
      // is the end. An empty selection clears it too.
      TwxtFlag(ctx.twxt, anchor != 0 ? OPT_SET : OPT_CLEAR);
    } else {
      if (ctx.sel.start == 0 && ctx.sel.end == 0 && LAGet(doc, 0) == 0) return;
      WjSetSel(doc, 0, 0);
    }
  }
  WjSetCaretX(doc, -1);
  LAScrollTo(doc, 0, 0);
  Redraw(doc);
  ShowCaretTick();
}

void EdGoEnd(Wenjian *doc, int moveCaret, KivaroEvent *event) {
  if (!doc) return;
  int shift = Shift(event);
  if (UUIsPagedList(doc)) {
    UUStartPagedList(doc, 4, nullptr, 1);
    // The list has just been started again, so an anchor from before may not name the same text.
    shift = 0;
  }
  EdContext ctx;
  bool hasContext = EdContextInit(doc, &ctx, shift) == KV_OK;
  uint32_t end = WjSeekEndAll(doc);
  int rows = WindowRows(doc);
  // Far from the end the layout starts again at the last line rather than
  // scrolling there row by row through the whole text; the rows before it
  // are then brought in above it.
  int target = rows < 2 ? 0 : rows - 2;
  LAScrollTo(doc, end, target);
  // At most target scrolls are made. They stop once the end's row has come down to its target row
  // or nothing is left above, so a short text simply ends higher in the window.
  for (int guard = 0; guard < target; guard++) {
    int at = LARowOf(doc, end, rows);
    if (at < 0 || at >= target || LAScrollUp(doc) != KV_OK) break;
  }
  if (moveCaret && hasContext) {
    if (shift) {
      uint32_t anchor = ctx.sel.reversed ? ctx.sel.end : ctx.sel.start;
      WjSetSel(doc, anchor, end);
      TwxtFlag(ctx.twxt, OPT_CLEAR);
    } else {
      WjSetSel(doc, end, end);
    }
  }
  WjSetCaretX(doc, -1);
  Redraw(doc);
  ShowCaretTick();
}

KVStatus EdMoveKey(Vindo *v, KivaroEvent *event) {
  Wenjian *doc = v ? VVWenjian(v) : nullptr;
  if (!doc || !event || VVTextRows(v) <= 0) return KV_NOT_OK;
  uint32_t key = KEGetKey(event);
  switch (key) {
    case KV_KEY_RETURN: return ReturnOnCode(v, doc, event) ? KV_OK : KV_NOT_OK;
    case ' ': {
      uint32_t kind = UUGetKind(doc);
      // While text is edited the space must reach the typing handlers, so it pages only outside
      // editing and with its option on.
      if (WjEditing(doc, OPT_QUERY) || !OptSpaceKeyFlag(OPT_QUERY) || kind == 15 || kind == 34)
        return KV_NOT_OK;
      EdPageDown(doc, 1, event);
      return KV_OK;
    }
    case 'm':
    case 'x':
    case 'z': return MarkKey(doc, key);
    case KV_CMD_LEFT: MoveLeft(doc, event); return KV_OK;
    case KV_CMD_RIGHT: MoveRight(doc, event); return KV_OK;
    case KV_CMD_UP: MoveUp(doc, event); return KV_OK;
    case KV_CMD_DOWN: MoveDown(doc, event); return KV_OK;
    case KV_CMD_COMMAND_UP: EdGoTop(doc, 1, event); return KV_OK;
    case KV_CMD_COMMAND_DOWN: EdGoEnd(doc, 1, event); return KV_OK;
    case KV_CMD_HOME: EdLineStartKey(doc, event); return KV_OK;
    case KV_CMD_END: EdLineEndKey(doc, event); return KV_OK;
    case KV_CMD_PAGE_UP: EdPageUp(doc, 1, event); return KV_OK;
    case KV_CMD_PAGE_DOWN: EdPageDown(doc, 1, event); return KV_OK;
    case KV_CMD_BACK:
    case KV_CMD_FORWARD: VVGoHistory(v, key); return KV_OK;
    default: return KV_NOT_OK;
  }
}

// ---- scrolling ----------------------------------------------------------------------------

KVStatus EdScrollLineUp(Wenjian *doc) {
  if (!doc) return KV_NOT_OK;
  if (LAScrollUp(doc) != KV_OK) {
    uint32_t bytes = 0;
    // Fetches a page as PrependPage does, but has no context to shift. Code that holds offsets
    // across the scroll should go through ScrollUpOne.
    if (!UUIsPagedList(doc) || UUPrependListPage(doc, &bytes) != KV_OK || bytes == 0 ||
        LAScrollUp(doc) != KV_OK)
      return KV_NOT_OK;
  }
  Redraw(doc);
  return KV_OK;
}

KVStatus EdScrollLineDown(Wenjian *doc) {
  int rows = WindowRows(doc);
  if (rows <= 0 || EndShown(doc, rows)) return KV_NOT_OK;
  if (LAScrollDown(doc) != KV_OK) return KV_NOT_OK;
  Redraw(doc);
  return KV_OK;
}

void EdScrollPageUp(Wenjian *doc) { EdPageUp(doc, 0, nullptr); }
void EdScrollPageDown(Wenjian *doc) { EdPageDown(doc, 0, nullptr); }
void EdScrollTop(Wenjian *doc) { EdGoTop(doc, 0, nullptr); }
void EdScrollEnd(Wenjian *doc) { EdGoEnd(doc, 0, nullptr); }

// ---- mark -----------------------------------------------------------------------------------

void EdMarkForget(Wenjian *doc) {
  if (doc && mark.doc == doc) mark = Mark{};
}

Wenjian *EdMarkOwner() { return mark.doc; }

// ---- the Convert stretch, add tone, add pinyin ---------------------------------------------------

void EdCvtFill(Wenjian *doc, EdCvtState *state, EdContext *ctx) {
  memset(state, 0, sizeof *state);
  // Set before the context is tried, so a failed call still leaves a valid, empty stretch.
  state->doc = doc;
  state->magic = 0x22446688u;
  if (EdContextInit(doc, ctx, 0) != KV_OK) return;
  uint32_t start = 0, end = 0;
  WjGetSel(doc, &start, &end);
  bool selected = end > start;
  uint32_t copyEnd;
  if (selected) {
    copyEnd = end;
    state->caretOffset = 0;
  } else {
    uint32_t caret = start;
    EdShowCaretRow(ctx);
    start = ctx->rowStart;
    while (start > 0 && caret - start < ED_CVT_REACH && !WjAfterNewline(doc, start)) start--;
    if (caret - start > ED_CVT_REACH) {
      // Cut within reach, at the next character start.
      start = caret - ED_CVT_REACH;
      // The cut can fall inside a character, so the loop that follows steps over UTF-8
      // continuation bytes, 0x80 to 0xBF.
      WjSeek(doc, start);
      while (start < caret && (WjGetc(doc) & 0xC0) == 0x80) start++;
    }
    int64_t next = LAGet(doc, ctx->caretRow + 1);
    copyEnd = next < 0 || (uint32_t)next < caret ? WjSeekEndAll(doc) : (uint32_t)next;
    state->caretOffset = caret - start;
    state->row = ctx->firstRow + ctx->caretRow;
  }
  // Keeps room for the terminating zero: a stretch from 1000 to 1600 is copied up to 1510.
  if (copyEnd - start > ED_CVT_CAPACITY - 2) copyEnd = start + ED_CVT_CAPACITY - 2;
  WjSeek(doc, start);
  uint32_t n = 0;
  while (start + n < copyEnd) {
    int c = WjGetc(doc);
    // A newline ends the stretch around a caret, but is copied when it lies inside a selection.
    if (c < 0 || (c == '\n' && !selected)) break;
    state->text[n++] = (char)c;
  }
  n = (uint32_t)Utf8TruncateAtChar(state->text, n);
  state->text[n] = '\0';
  // The copy can end before the caret, at a newline or at the capacity, so the offset is held
  // inside the text.
  if (state->caretOffset > n) state->caretOffset = n;
  state->start = start;
  // Both start equal. Once the text is edited, copiedLength still tells how many document bytes
  // the result must replace.
  state->length = state->copiedLength = n;
}

KVStatus EdAddTone(Wenjian *doc, int tone) {
  if (!doc || !EditModeEnsure(doc, "add tone", 0)) return KV_NOT_OK;
  EdCvtState state;
  EdContext ctx;
  EdCvtFill(doc, &state, &ctx);
  uint32_t selStart = 0, selEnd = 0;
  WjGetSel(doc, &selStart, &selEnd);
  // Offset 0 means either a selection, whose tone goes to its end, or a caret with nothing before
  // it in the line, which is refused.
  if (state.caretOffset == 0) {
    if (selStart == selEnd) return KV_NOT_OK;
    state.caretOffset = state.length;
  }
  int caret = (int)state.caretOffset;
  KVStatus status = PinyinApplyToneDigit(tone, state.text, &caret, (int)state.length,
                                         (int)ED_CVT_CAPACITY);
  if (status == KV_OK) {
    uint32_t n = (uint32_t)strlen(state.text);
    WjSeek(doc, (uint32_t)state.start);
    // The old and new byte counts can differ: a stretch grown from 2 bytes to 3 replaces 2
    // document bytes with 3.
    status = WjReplace(doc, state.text, (uint32_t)state.copiedLength, n);
    if (status == KV_OK) {
      WjModified(doc, OPT_SET);
      WjSetSel(doc, (uint32_t)state.start + caret, (uint32_t)state.start + caret);
      EdRelayout(doc);
    }
  }
  Redraw(doc);
  UndoForget(WjTwxt(doc));
  return status;
}

void EdSetPinyinCopier(EdPinyinCopier copier) { pinyinCopier = copier; }

KVStatus EdAddPinyin(Wenjian *doc, uint32_t code) {
  if (!doc || !EditModeEnsure(doc, "add pinyin", code)) return KV_NOT_OK;
  Twxt *t = WjTwxt(doc);
  if (!UndoText()) return KV_NOT_OK;
  uint32_t start = 0, end = 0;
  WjGetSel(doc, &start, &end);
  bool userSelection = end > start;
  if (!userSelection) {
    while (start > 0) {
      // Going back one byte can land inside a character, so the position is brought to its start:
      // with a three-byte hanzi at 6 to 8, 9 leads to 8 and then to 6.
      uint32_t before = WjLegalizeUTF8Position(doc, start - 1);
      WjSeek(doc, before);
      if (!UniIsHanzi((uint32_t)WjGetChar(doc))) break;
      start = before;
    }
    if (start == end) {
      DialogPrintf(WjVindo(doc), "Please select (or move after) some Hanzi first");
      return KV_OK;
    }
    // The copier takes no arguments and works on the current window's selection, so the hanzi
    // found must be selected first.
    WjSetSel(doc, start, end);
  }
  UndoSave(t, 0, start, end - start);
  Wenjian *copy = pinyinCopier ? pinyinCopier() : nullptr;
  if (!copy) {
    static int stop = 0;
    ReportWarning("Pinyin conversion failed", &stop);
    return KV_OK;
  }
  std::string pinyin;
  uint32_t length = WjSeekEndAll(copy);
  WjSeek(copy, 0);
  for (uint32_t i = 0; i < length; i++) pinyin.push_back((char)WjGetc(copy));
  // The copy belongs to this function and is freed once its bytes are in the string, before the
  // checks that can return early.
  WjFree(copy);
  while (!pinyin.empty() && (pinyin.back() == '\n' || pinyin.back() == ' ')) pinyin.pop_back();
  if (pinyin.empty()) {
    static int stop = 0;
    ReportWarning("Pinyin gloss is empty", &stop);
    return KV_OK;
  }
  // A space is put before the pinyin unless the text already has a space or newline there.
  bool spaced = end > 0 && (WjCharBeforeIs(doc, end, '\n') || WjCharBeforeIs(doc, end, ' '));
  std::string inserted = (spaced ? "" : " ") + pinyin;
  WjSeek(doc, end);
  // Replaces 0 bytes, so the pinyin is inserted after the hanzi and nothing is removed.
  if (WjReplace(doc, inserted.data(), 0, (uint32_t)inserted.size()) != KV_OK) return KV_OK;
  uint32_t after = end + (uint32_t)inserted.size();
  UndoSetKind(UNDO_PINYIN, t);
  UndoSetRange(1, start, end);
  // Range 1 covers the hanzi alone and range 0 the hanzi with the pinyin. For hanzi from 3 to 9
  // and 6 inserted bytes these are 3 to 9 and 3 to 15.
  UndoSetRange(0, start, after);
  // A selection the user made grows to take in the pinyin; one made here only for the copier is
  // dropped, and the caret goes after the insertion.
  if (userSelection)
    WjSetSel(doc, start, after);
  else
    WjSetSel(doc, after, after);
  WjModified(doc, OPT_SET);
  EdRelayout(doc);
  return KV_OK;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_show.h"
#include "windows/ch_tick.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ch_color.h"
#include "core/ch_hooklist.h"
#include "core/ch_opt.h"
#include "core/ch_str.h"
#include "core/ch_utf8.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_caret.h"
#include "windows/ch_chooser.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"
#include "windows/ch_event.h"
#include "windows/ch_font.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_instant.h"
#include "windows/ch_la.h"
#include "windows/ch_optpage.h"
#include "windows/ch_picture.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rows.h"
#include "windows/ch_scroll.h"
#include "windows/ch_show_line.h"
#include "windows/ch_stack.h"
#include "windows/ch_titlebar.h"
#include "windows/ch_toolbar.h"
#include "windows/ch_vindo.h"

namespace {
// An edit-field dialog has the caret (ShowCaretYield).
int caretLent = 0;
}  // namespace

namespace {

constexpr int SCREEN_MAX = 32000;        // a frame never grows beyond this either way
constexpr int NEW_WINDOW_X = 40;
constexpr int NEW_WINDOW_Y_BELOW_BAR = 30;
constexpr int NARROW_SCREEN = 512;       // below this a new window takes the whole area
constexpr int OFF_SCREEN_KEEP = 64;
constexpr int MARGIN_BAR_CURRENT = 3;
constexpr int MARGIN_BAR_OTHER = 1;
constexpr char TITLE_SUFFIX[] = " - Kivaro";
// Bytes of joined titles: what the buffer leaves beside the suffix.
constexpr size_t TITLE_LIMIT = SHOW_TITLE_SIZE - sizeof TITLE_SUFFIX;
constexpr int PANE_TEXT_INSET = 8;
constexpr int PANE_NARROW_WIDTH = 320;    // one-row panes this narrow show a title line
constexpr int PANE_NARROW_INSET = 4;
constexpr int PANE_TOOLBAR_RIGHT = 34;
constexpr int PANE_TOOLBAR_LEFT = 33;
constexpr int PANE_MIN_TEXT_ROWS = 3;     // rows the pane always leaves above it

const char *const PANE_EMPTY = "(Instant Look-up)\n-\n-\n-\n-\n-\n-\n-\n-";
const char *const PANE_HINT_SHORT = "(Instant Look-up: drag up here to enlarge.)";
const char *const PANE_HINT =
    "(Instant Look-up: drag up or down here to enlarge or shrink.)\n-\n-\n-\n-\n-\n-\n-\n-";

struct Frame {
  int64_t x, y, width, height;  // width 0: none
};

Frame storedFrame;      // from windowXYWH, for the first window only
Frame rememberedFrame;  // written back at quit
int drawingAllNow = 0;
int lookupToWindow = 0;
int closeboxRight = 0;

Qiang *CurrentOrHidden() {
  Qiang *q = QiangCurrent();
  return q ? q : QiangHidden();
}

int ContentHeight(Disco *disco) {
  return disco ? static_cast<int>(OsWinContentHeight(disco->osWin)) : 0;
}

int RelayoutOne(Wenjian *w, void *) {
  LAForgetKept(w);  // laid out with other widths
  LARelayout(w);
  return 0;
}

void RelayoutAll() { VVForEachW(RelayoutOne, nullptr, 1); }

// The part [start, end) of the selection that falls in the row at `offset`
// of `length` bytes, relative to the row.
MarkupSel RowSelection(uint32_t start, uint32_t end, uint32_t offset, uint32_t length) {
  MarkupSel sel = {0, 0};
  if (start >= end || end <= offset || start >= offset + length + 1) return sel;
  sel.start = start > offset ? start - offset : 0;
  sel.end = end - offset;
  return sel;
}

void ClearRow(Disco *disco, double y) {
  DiscoMoveTo(disco, disco->textLeftX, y);
  DiscoFillXYWH(disco, ColorGetNormalBG(), disco->textLeftX, y,
                disco->textRightX - disco->textLeftX + 1, disco->rowhi);
}

void DrawPageBreak(Disco *disco, double y) {
  double x0 = disco->textLeftX + 2, x1 = disco->textRightX - 1;
  double line = y + disco->rowhi - 1;
  KVColorPair *h = ColorGetHighlight();
  DiscoDrawLine(disco, &h->bg, x0, line, x1, line);
  for (double x = x0; x <= x1; x += 2) DiscoDrawDot(disco, &h->fg, x, line);
}

// The text rows of one sub-window in [from, to] (window rows).
// The bytes of a row's line to read for drawing it or finding a place in
// it: the row's own and some after them (a long line is not read whole for
// each of its rows); all of them for the upper row of an annotation line
// or the last row.
uint32_t RowBytesToRead(int64_t offset, int64_t next) {
  constexpr uint32_t kBeyondRow = 1024;
  if (next <= offset) return UINT32_MAX;
  return static_cast<uint32_t>(std::min<int64_t>(next - offset + kBeyondRow, UINT32_MAX));
}

// Text is drawn from the plain colours: a colour tag left open where the
// last rows drawn ended (its closing tag on a row not drawn) is no colour of
// what is drawn next.
void StartPlainColours(Disco *disco) {
  DiscoSetColors(disco, ColorGetNormal());
  DiscoColorsSaved(disco, OPT_CLEAR);
}

void DrawTextRows(Disco *disco, Vindo *v, int from, int to) {
  Wenjian *w = VVWenjian(v);
  int first = VVFirstTextRow(v);
  if (!w || from > to) return;
  StartPlainColours(disco);
  if (WjLength(w) == 0) {
    LAResetOf(w);
    for (int r = from; r <= to; r++) ClearRow(disco, RowY(disco, r, nullptr));
    return;
  }
  uint32_t pos = WjPos(w);
  uint32_t start, end;
  WjGetSel(w, &start, &end);
  // An input method's provisional text, drawn underlined.
  uint32_t markStart = 0, markEnd = 0;
  TwxtGetMark(WjTwxt(w), &markStart, &markEnd);
  Qiang *q = VVQiang(v);
  int pageMarks = 0;
  int perPage = 0;
  if (v == QiangVCurrentRaw(q) && QiangIsMain(q, OPT_QUERY) && OptPrintPageBreak(OPT_QUERY) &&
      LATopLine(w) != LA_TOPLINE_UNKNOWN) {
    perPage = static_cast<int>(PrintLinesPerPage(v));
    pageMarks = perPage > 0;
  }
  // The last line of the page of the row drawn last: the page is found
  // once, not walked again for each of its rows.
  int64_t pageEnd = -1;
  uint32_t length = WjLength(w);
  StrBuf line;
  StrBufInit(&line);
  for (int r = from; r <= to; r++) {
    int k = r - first;
    double y = RowY(disco, r, nullptr);
    int64_t offset = LAGet(w, k);
    if (offset < 0 || (uint32_t)offset >= length) {
      ClearRow(disco, y);
      continue;
    }
    uint32_t off = static_cast<uint32_t>(offset);
    StylePush(disco);
    int64_t next = LAGet(w, k + 1);
    StylePop(disco);
    int annotation = next == offset;
    WjSeek(w, off);
    uint32_t lineLength = WjReadLineSpanUpTo(w, &line, RowBytesToRead(offset, next));
    if (lineLength == 0) {
      ClearRow(disco, y);
      continue;
    }
    double left = ShowLineLeft(disco, w, off);
    // The indent of a continuation row is drawn by nothing else: in the
    // background the row's text is drawn on (the colours it starts with),
    // which is not the window's (3D) face.
    if (left > disco->textLeftX)
      DiscoFillXYWH(disco, DiscoBack(disco), disco->textLeftX, y, left - disco->textLeftX, disco->rowhi);
    DiscoMoveTo(disco, left, y);
    MarkupSel sel = RowSelection(start, end, off, lineLength);
    if (annotation) StyleBegin(disco);
    MarkupSel marked = RowSelection(markStart, markEnd, off, lineLength);
    uint32_t drawn = marked.start < marked.end
                         ? DisplayParsedLineMarked(disco, w, line.data, &sel, &marked, y)
                         : DisplayParsedLineTo(disco, w, line.data, &sel);
    if (annotation) StyleEnd(disco);
    // The display lays the table out: where drawing ended is where the next
    // row starts.
    if (!annotation && drawn > 0 && next != offset + drawn && off + drawn <= length)
      LASetRow(w, k + 1, off + drawn);
    if (pageMarks) {
      int64_t at = static_cast<int64_t>(LATopLine(w)) + k;
      if (at > pageEnd) pageEnd = LAPageEnd(w, at, perPage);
      if (at == pageEnd) DrawPageBreak(disco, y);
    }
  }
  StrBufFree(&line);
  WjSeek(w, pos);
}

void DrawMargins(Disco *disco, Vindo *v, int from, int to) {
  if (from > to) return;
  double y = RowY(disco, from, nullptr);
  double h = static_cast<double>(to - from + 1) * disco->rowhi;
  int bar = v == QiangVCurrentRaw(VVQiang(v)) ? MARGIN_BAR_CURRENT : MARGIN_BAR_OTHER;
  double left = disco->areaLeftX;
  DiscoFillXYWH(disco, &ColorGetText()->fg, left, y, bar, h);
  DiscoFillXYWH(disco, ColorGetNormalBG(), left + bar, y, SHOW_TEXT_MARGIN - bar, h);
}

// The strip below the last whole row of a sub-window's area.
void DrawAreaRest(Disco *disco, Vindo *v) {
  Qiang *q = VVQiang(v);
  Vindo *next = VVNextInWindow(v);
  double areaBottom;
  if (next)
    areaBottom = RowY(disco, VVRow(next), nullptr);
  else if (!QiangInstantLookupFlag(q, OPT_QUERY))
    areaBottom = ContentHeight(disco);
  else
    return;
  double rowsEnd = RowY(disco, (next ? VVLastRow(v) : std::min(VVLastRow(v), MaxTitlebarRow(disco))) + 1, nullptr);
  double left = disco->areaLeftX;
  // A sub-window without text rows has no scroll bar: the strip is cleared
  // across its column too.
  int noRows = VVTextRows(v) <= 0;
  double right = disco->areaRightX + 1 - (noRows ? 0 : SCROLL_BAR_WIDTH);
  if (areaBottom > rowsEnd)
    DiscoFillXYWH(disco, ColorGetNormalBG(), left, rowsEnd, right - left, areaBottom - rowsEnd);
  if (!next && !noRows && !OptFlatRows(OPT_QUERY))
    DiscoFillXYWH(disco, ColorGetNormalBG(), right, areaBottom - SCROLL_BAR_WIDTH,
                  SCROLL_BAR_WIDTH, SCROLL_BAR_WIDTH);
}

void DrawPaneFrame(Disco *disco, const KVRect *r) {
  DiscoFillRect(disco, r, ColorGetNormalBG());
  const uint32_t *c = &ColorGetText()->fg;
  DiscoDrawLine(disco, c, r->x - 1, r->y - 1, r->x + r->width, r->y - 1);
  DiscoDrawLine(disco, c, r->x - 1, r->y - 1, r->x - 1, r->y + r->height);
  DiscoDrawLine(disco, c, r->x + r->width, r->y - 1, r->x + r->width, r->y + r->height);
}

int TouchesRect(const KVRect *dirty, const KVRect *r) {
  return dirty->width <= 0 || KVRectsIntersect(dirty, r);
}

// The dirty rectangle (none: the whole window) holds r whole.
bool HoldsRect(const KVRect *dirty, const KVRect *r) {
  return dirty->width <= 0 || (r->x >= dirty->x && r->y >= dirty->y && r->x + r->width <= dirty->x + dirty->width &&
                               r->y + r->height <= dirty->y + dirty->height);
}

void InvalidateQiang(Qiang *q) {
  if (q) OsWinInvalidate(QiangOsWin(q));
}

}  // namespace

// ---- start-up and layout ---------------------------------------------------------------

void ShowInitialize() {
  Disco *disco = DiscoCurrent();
  if (!disco || disco->osWin == OSWIN_NULL) {
    FatalError("ShowInitialize: OSWIN_NULL", __FILE__, __LINE__);
    return;
  }
  OsWinSetFrame(disco->osWin);
  ShowLayoutQiang(disco);
  MenusInitialState();
  FontLoadStroked();
  ShowDropStoredFrame();
}

void ShowLayoutQiang(Disco *disco) {
  Qiang *q = DiscoQiang(disco);
  if (!q || !disco->osWin) return;
  double width = OsWinContentWidth(disco->osWin);
  if (OsWinContentHeight(disco->osWin) <= 0) return;
  int shown = QiangToolbarFlag(q, OPT_QUERY);
  int side = QiangToolbarSide(q);
  double left = shown && side == QIANG_TOOLBAR_LEFT ? SHOW_TOOLBAR_THICKNESS : 0;
  double right = width - 1 - (shown && side == QIANG_TOOLBAR_RIGHT ? SHOW_TOOLBAR_THICKNESS : 0);
  DiscoSetAreaX(disco, left, right);
  DiscoSetTextX(disco, left + SHOW_TEXT_MARGIN, right - SCROLL_BAR_WIDTH);
  DiscoSetTopOffset(disco, shown && side == QIANG_TOOLBAR_TOP ? SHOW_TOOLBAR_THICKNESS : 0);
  RelayoutAll();
  ShowToolbarLayout(disco);
  ShowLayoutInstantLookup(disco);
}

void ShowToolbarLayout(Disco *disco) {
  Qiang *q = DiscoQiang(disco);
  if (!q) return;
  double h = ContentHeight(disco);
  KVRect *r = QiangToolbarRect(q);
  switch (QiangToolbarSide(q)) {
    case QIANG_TOOLBAR_TOP:
      // Across the whole content, its right bound's column included (as the
      // title bars below it are): nothing else draws there.
      KVRectSet(r, 0, 0, disco->areaRightX + 1, SHOW_TOOLBAR_THICKNESS);
      break;
    case QIANG_TOOLBAR_RIGHT:
      KVRectSet(r, disco->areaRightX + 1, 0, SHOW_TOOLBAR_THICKNESS, h);
      break;
    default:
      KVRectSet(r, 0, 0, SHOW_TOOLBAR_THICKNESS, h);
      break;
  }
  ToolbarLayout(disco);
}

void ShowLayoutInstantLookup(Disco *disco) {
  Qiang *q = DiscoQiang(disco);
  if (!q) return;
  ShowFitInstantLookup(disco);
  double width = OsWinContentWidth(disco->osWin);
  double top = RowY(disco, MaxTitlebarRow(disco) + 1, nullptr) + 1;
  double x = 0;
  if (QiangToolbarFlag(q, OPT_QUERY)) {
    if (QiangToolbarSide(q) == QIANG_TOOLBAR_RIGHT) width -= PANE_TOOLBAR_RIGHT;
    if (QiangToolbarSide(q) == QIANG_TOOLBAR_LEFT) {
      x = PANE_TOOLBAR_LEFT;
      width -= PANE_TOOLBAR_LEFT;
    }
  }
  KVRectSet(QiangInstantLookupRect(q), x, top, width, ContentHeight(disco) - top);
}

void ShowFitInstantLookup(Disco *disco) {
  Qiang *q = DiscoQiang(disco);
  if (!q || disco->rowhi <= 0) return;
  int h = disco->rowhi;
  int height = ContentHeight(disco);
  int most = height > 4 * h + 1 ? (height - PANE_MIN_TEXT_ROWS * h - 1) / h : 1;
  if (QiangInstantLookupRows(q) > most)
    QiangSetInstantLookupRows(q, std::max(most, SHOW_PANE_ROWS_MIN));
}

KVStatus ShowFitTitlebars(Disco *disco) {
  Vindo *last = VVLastOfQiang(DiscoQiang(disco));
  if (!last) return KV_OK;
  while (VVRow(last) > MaxTitlebarRow(disco))
    if (VVMoveTitlebarUp(last) != KV_OK) return KV_NOT_OK;
  return KV_OK;
}

// ---- text sizes -------------------------------------------------------------------------------

KVStatus ShowSetTextSize(KivaroEvent *event, int request) {
  Qiang *q = CurrentOrHidden();
  Disco *disco = QiangDisco(q);
  if (!disco) return KV_NOT_OK;
  int old = TextSizeIndex(disco);
  int step = KEGetShift(event) ? 4 : 1;
  int index = request == -1 ? old + step : request == -2 ? std::max(0, old - step) : request;
  index = std::min(index, TextSizeMaxIndex(disco));
  if (index == old) return KV_NOT_OK;
  TextSizeSet(disco, index);
  if (q == QiangHidden()) return KV_OK;
  if (index > old) {
    if (ShowFitTitlebars(disco) != KV_OK) {
      TextSizeSet(disco, old);
      return KV_NOT_OK;
    }
    ShowFitInstantLookup(disco);
  }
  ShowToolbarLayout(disco);
  ShowLayoutInstantLookup(disco);
  // Loaded pictures are scaled for the old row height.
  FreePictureCache();
  RelayoutAll();
  InvalidateQiang(q);
  return KV_OK;
}

KVStatus ShowTextBigger(KivaroEvent *event) { return ShowSetTextSize(event, -1); }
KVStatus ShowTextSmaller(KivaroEvent *event) { return ShowSetTextSize(event, -2); }

// ---- window frames ----------------------------------------------------------------------------

void ShowNewWindowFrame(KVRect *frame) {
  if (!frame) return;
  int64_t areaW = static_cast<int64_t>(OsScreenWidth());
  int64_t areaH = static_cast<int64_t>(OsScreenHeight()) - SHOW_MENU_BAR_HEIGHT;
  int64_t maxW = std::min<int64_t>(areaW, SCREEN_MAX);
  int64_t maxH = std::min<int64_t>(areaH, SCREEN_MAX);
  Disco *current = DiscoCurrent();
  int64_t least = current ? ShowMinWindowHeight(current) : SHOW_MIN_WINDOW;
  int64_t x, y, w, h;
  if (storedFrame.width == 0) {
    x = NEW_WINDOW_X;
    y = SHOW_MENU_BAR_HEIGHT + NEW_WINDOW_Y_BELOW_BAR;
    w = std::max<int64_t>(maxW * 7 / 8, SHOW_MIN_WINDOW);
    h = std::max<int64_t>(maxH * 7 / 8, least);
    if (w < NARROW_SCREEN && areaW > NARROW_SCREEN) w = NARROW_SCREEN;
    if (areaW < NARROW_SCREEN) {
      x = 0;
      y = SHOW_MENU_BAR_HEIGHT;
      w = areaW;
      h = areaH;
    }
  } else {
    x = std::max<int64_t>(0, storedFrame.x);
    w = std::max(least, std::min(maxW, storedFrame.width));
    if (x + w > areaW) {
      if (areaW - x >= OFF_SCREEN_KEEP)
        w = areaW - x;
      else
        x = 1;
    }
    y = std::max<int64_t>(SHOW_MENU_BAR_HEIGHT, storedFrame.y);
    h = std::max(least, std::min(maxH, storedFrame.height));
    if (y + h > SHOW_MENU_BAR_HEIGHT + areaH) y = SHOW_MENU_BAR_HEIGHT + 1;
  }
  KVRectSet(frame, x, y, w, h);
}

int ShowMinWindowHeight(Disco *disco) {
  Qiang *q = DiscoQiang(disco);
  int count = VVCount(q);
  if (!q || count == 0) return SHOW_MIN_WINDOW;
  int rows = count + (QiangInstantLookupFlag(q, OPT_QUERY) ? QiangInstantLookupRows(q) : 0);
  return std::max(rows * disco->rowhi + 1, SHOW_MIN_WINDOW);
}

void ShowRememberWindowFrame(OsWin osWin) {
  OsWinFrame f;
  if (OsWinGetFrame(osWin, &f) != KV_OK) return;
  rememberedFrame = {f.x, f.y, f.width, f.height};
}

void ShowSetWindowFrame(const KVRect *frame) {
  if (!frame) return;
  KVRect r = *frame;
  if (!FitRectOnScreen(&r)) return;
  storedFrame = {static_cast<int64_t>(r.x), static_cast<int64_t>(r.y),
                 static_cast<int64_t>(r.width), static_cast<int64_t>(r.height)};
  rememberedFrame = storedFrame;
}

void ShowGetWindowFrame(KVRect *frame) {
  if (frame)
    KVRectSet(frame, rememberedFrame.x, rememberedFrame.y, rememberedFrame.width,
              rememberedFrame.height);
}

void ShowDropStoredFrame() { storedFrame = Frame{}; }

// ---- option switches ------------------------------------------------------------------------

void ShowSetToolbarShown(int op) {
  Qiang *q = CurrentOrHidden();
  if (!q) return;
  QiangToolbarFlag(q, op);
  if (q == QiangHidden()) return;
  ShowLayoutQiang(QiangDisco(q));
  InvalidateQiang(q);
}

void ToolbarMoveSide(KivaroEvent *event, Disco *disco) {
  Qiang *q = DiscoQiang(disco);
  if (!q) return;
  // Without Shift: left -> top -> right -> left.
  static const int forward[3] = {QIANG_TOOLBAR_TOP, QIANG_TOOLBAR_LEFT, QIANG_TOOLBAR_RIGHT};
  static const int backward[3] = {QIANG_TOOLBAR_RIGHT, QIANG_TOOLBAR_TOP, QIANG_TOOLBAR_LEFT};
  int side = QiangToolbarSide(q);
  if (side < 0 || side > 2) side = QIANG_TOOLBAR_LEFT;
  QiangSetToolbarSide(q, KEGetShift(event) ? backward[side] : forward[side]);
  if (!QiangToolbarFlag(q, OPT_QUERY)) return;
  ShowLayoutQiang(disco);
  InvalidateQiang(q);
}

void ShowToggleInstantLookup(int op) {
  Qiang *q = CurrentOrHidden();
  if (!q) return;
  int was = QiangInstantLookupFlag(q, OPT_QUERY);
  int want = op == OPT_TOGGLE ? !was : op == OPT_SET;
  if (want == was) return;
  QiangInstantLookupFlag(q, want ? OPT_SET : OPT_CLEAR);
  if (q == QiangHidden()) return;
  Disco *disco = QiangDisco(q);
  if (want) {
    InstantLookupSetItem(nullptr);
    ShowFitInstantLookup(disco);
    if (ShowFitTitlebars(disco) != KV_OK) {
      QiangInstantLookupFlag(q, OPT_CLEAR);
      QiangSetInstantLookupRows(q, SHOW_PANE_ROWS_MIN);
    }
  }
  ShowToolbarLayout(disco);
  ShowLayoutInstantLookup(disco);
  InvalidateQiang(q);
  // The rows now lie elsewhere under a pointer that did not move, and the
  // panes of the other windows still describe what lay there: the next
  // tick looks at it again.
  KERecheckMouseFlag(OPT_SET);
}

void ShowSetGlyphFlag(int op) {
  int was = OptSmoothText(OPT_QUERY);
  OptSmoothText(op);
  // Smoothed glyphs are hinted another way, so a face's advances change and
  // rows break at other places: every text is laid out again, as for a font
  // chosen.
  if (OptSmoothText(OPT_QUERY) != was) ShowFontsChanged();
  else ShowRedrawAll();
}

void ShowSetGlyphFlagA(int op) {
  OptGlyphFlagA(op);
  ShowRedrawAll();
}

void ShowSetSimpleForm(int op) {
  int was = OptSimpleForm(OPT_QUERY);
  OptSimpleForm(op);
  // The open lists, entries and pages show the other forms: refilled as
  // Restore Standard Options refills them.
  if (OptSimpleForm(OPT_QUERY) != was) UURefreshDictionaryWindows();
  ShowRedrawAll();
}

void ShowSetViewMode(int op) {
  Vindo *v = VVCurrent();
  Wenjian *w = VVWenjian(v);
  if (!w) return;
  WjRevealCodes(w, op);
  LARelayout(w);
  ShowInvalidateW(w);
}

int ShowCloseboxRightFlag(int op) { return OptFlagOp(&closeboxRight, op); }

int ShowInstantLookupRows() { return QiangInstantLookupRows(CurrentOrHidden()); }

void ShowSetInstantLookupRows(int rows) { QiangSetInstantLookupRows(CurrentOrHidden(), rows); }

namespace {

// The preferences see the current window, or the hidden one when none is
// current.
int ToolbarShownOption(int op) {
  if (op == OPT_CLEAR || op == OPT_SET || op == OPT_TOGGLE) {
    if (Qiang *q = CurrentOrHidden()) QiangToolbarFlag(q, op);
  }
  if (!QiangFirst()) {
    Qiang *hidden = QiangHidden();
    return hidden ? QiangToolbarFlag(hidden, OPT_QUERY) : 1;
  }
  for (Qiang *q = QiangFirst(); q; q = QiangNext(q))
    if (QiangToolbarFlag(q, OPT_QUERY)) return 1;
  return 0;
}

int InstantLookupOption(int op) {
  if (op == OPT_CLEAR || op == OPT_SET || op == OPT_TOGGLE) {
    if (Qiang *q = CurrentOrHidden()) QiangInstantLookupFlag(q, op);
  }
  if (Qiang *hidden = QiangHidden()) return QiangInstantLookupFlag(hidden, OPT_QUERY);
  return AnyQiangInstantLookup();
}

KVStatus GetWindowFrameText(char *b, size_t n) {
  KVRect r;
  ShowGetWindowFrame(&r);
  if (r.width <= 0 || r.height <= 0) return KV_NOT_OK;
  snprintf(b, n, "%ld %ld %ld %ld", static_cast<long>(r.x), static_cast<long>(r.y),
           static_cast<long>(r.width), static_cast<long>(r.height));
  return KV_OK;
}
void SetWindowFrameText(const char *v) {
  long x, y, w, h;
  if (sscanf(v, "%ld %ld %ld %ld", &x, &y, &w, &h) != 4) return;
  KVRect r;
  KVRectSet(&r, x, y, w, h);
  ShowSetWindowFrame(&r);
}

KVStatus GetToolbarWhere(char *b, size_t n) {
  Qiang *q = CurrentOrHidden();
  if (!q) return KV_NOT_OK;
  int side = QiangToolbarSide(q);
  snprintf(b, n, "%s", side == QIANG_TOOLBAR_LEFT ? "left" : side == QIANG_TOOLBAR_RIGHT ? "right" : "top");
  return KV_OK;
}
void SetToolbarWhere(const char *v) {
  Qiang *q = CurrentOrHidden();
  if (!q) return;
  int side = strcmp(v, "left") == 0 ? QIANG_TOOLBAR_LEFT
             : strcmp(v, "right") == 0 ? QIANG_TOOLBAR_RIGHT : QIANG_TOOLBAR_TOP;
  QiangSetToolbarSide(q, side);
}

KVStatus GetToolbarXOffset(char *b, size_t n) {
  Qiang *q = CurrentOrHidden();
  if (!q) return KV_NOT_OK;
  snprintf(b, n, "%ld", static_cast<long>(QiangToolbarXOffset(q)));
  return KV_OK;
}
void SetToolbarXOffset(const char *v) {
  if (Qiang *q = CurrentOrHidden()) QiangSetToolbarXOffset(q, static_cast<double>(atol(v)));
}
KVStatus GetToolbarYOffset(char *b, size_t n) {
  Qiang *q = CurrentOrHidden();
  if (!q) return KV_NOT_OK;
  snprintf(b, n, "%ld", static_cast<long>(QiangToolbarYOffset(q)));
  return KV_OK;
}
void SetToolbarYOffset(const char *v) {
  if (Qiang *q = CurrentOrHidden()) QiangSetToolbarYOffset(q, static_cast<double>(atol(v)));
}

KVStatus GetPaneRows(char *b, size_t n) {
  if (!CurrentOrHidden()) return KV_NOT_OK;
  snprintf(b, n, "%d", ShowInstantLookupRows());
  return KV_OK;
}
// A height the window cannot hold is cut to fit when the window is laid out.
void SetPaneRows(const char *v) {
  int rows = atoi(v);
  if (rows >= SHOW_PANE_ROWS_MIN) ShowSetInstantLookupRows(rows);
}

}  // namespace

void ShowBindPreferences() {
  OptBindValue("windowXYWH", GetWindowFrameText, SetWindowFrameText);
  OptBindFlag("optToolbar", ToolbarShownOption);
  OptBindFlag("optInstantLookup", InstantLookupOption);
  OptBindValue("toolbarWhere", GetToolbarWhere, SetToolbarWhere);
  OptBindValue("toolbarXOffset", GetToolbarXOffset, SetToolbarXOffset);
  OptBindValue("toolbarYOffset", GetToolbarYOffset, SetToolbarYOffset);
  OptBindFlag("closeboxRight", ShowCloseboxRightFlag);
  OptBindValue("instantLookupHeight", GetPaneRows, SetPaneRows);
}

namespace {
HookList<OsWin (*)(), 4> toolWindows;
}  // namespace

void ShowAddToolWindow(OsWin (*window)()) { toolWindows.Add(window); }

void ShowApplyOptions(Wenjian *w) {
  Disco *disco = DiscoCurrent();
  int oldIndex = TextSizeIndex(disco);
  int paneBefore = 0;
  for (Qiang *q = QiangFirst(); q; q = QiangNext(q))
    paneBefore |= QiangInstantLookupFlag(q, OPT_QUERY);
  Frame storedBefore = storedFrame;
  if (w) {
    OptImportFromText(w, nullptr);
  } else {
    OptRestoreDefault(nullptr);
    FontReloadDefaults();
    ShowDropStoredFrame();
  }
  if (disco) {
    int index = TextSizeIndex(disco);
    if (index > oldIndex && VVCurrent()) TextSizeSet(disco, std::min(index, TextSizeMaxIndex(disco)));
    if (TextSizeIndex(disco) != oldIndex) FreePictureCache();
    int frameStored = storedFrame.width != 0 && memcmp(&storedFrame, &storedBefore, sizeof storedFrame);
    if (!w || frameStored) {
      OsWinSetFrame(disco->osWin);
      ShowDropStoredFrame();
    }
  }
  if (!paneBefore) {
    for (Qiang *q = QiangFirst(); q; q = QiangNext(q)) {
      if (!QiangInstantLookupFlag(q, OPT_QUERY)) continue;
      Disco *d = QiangDisco(q);
      ShowFitInstantLookup(d);
      if (ShowFitTitlebars(d) != KV_OK) {
        QiangInstantLookupFlag(q, OPT_CLEAR);
        QiangSetInstantLookupRows(q, SHOW_PANE_ROWS_MIN);
      }
    }
  }
  if (disco) ShowLayoutQiang(disco);
  // What the options change shows everywhere: the option pages, the
  // dictionary windows, the stroke windows and every glyph drawn so far.
  DictDisplayOptionsRefreshAll();
  UURefreshDictionaryWindows();
  FontClearCache();
  RelayoutAll();
  ShowRedrawAllAfterColors();
}

// ---- hit tests ------------------------------------------------------------------------------------

int ShowPointInToolbar(Disco *disco, double x, double y) {
  Qiang *q = DiscoQiang(disco);
  if (!q || !QiangToolbarFlag(q, OPT_QUERY)) return 0;
  KVPoint p = {x, y};
  return KVPointInRect(&p, QiangToolbarRect(q));
}

int ShowPointInContent(Disco *disco, double x, double y) {
  if (!disco) return 0;
  return disco->areaLeftX <= x && x <= disco->areaRightX && 0 <= y && y < ContentHeight(disco);
}

// ---- drawing ---------------------------------------------------------------------------------------

namespace {
// What a pane drawn now shows: its blank form when paused or when nothing
// is described, else the description, which may itself be empty (over a
// rule the pane shows nothing, which is not the blank form).
std::string PaneShows() {
  const char *described = InstantLookupDescription();
  if (InstantLookupPause(OPT_QUERY) || (!*described && InstantLookupItem() == IL_ITEM_NONE)) return PANE_EMPTY;
  return described;
}
}  // namespace

void ShowDrawVindos(Qiang *q, Disco *disco, int firstRow, int lastRow) {
  if (!q || !disco) return;
  lastRow = std::min(lastRow, MaxTitlebarRow(disco));
  int retitle = 0;
  for (Vindo *v = QiangVFirst(q); v && VVRow(v) <= lastRow; v = VVNext(v)) {
    Wenjian *w = VVWenjian(v);
    int first = VVFirstTextRow(v), last = VVLastRow(v);
    int from = std::max(first, firstRow), to = std::min(last, lastRow);
    // The last sub-window in the window ends at its last row.
    bool lastShown = !VVNextInWindow(v);
    int lastIn = lastShown ? std::min(last, MaxTitlebarRow(disco)) : last;
    if (!drawingAllNow) {
      if (VVRow(v) >= 0 && VVRow(v) >= firstRow) TitlebarDraw(v);
      ScrollBarDraw(v);
      if (last >= first) {
        DrawMargins(disco, v, from, to);
        if (to == lastIn) DrawAreaRest(disco, v);
      } else if (lastShown) {
        // A last sub-window of only its title bar: what lies below it.
        DrawAreaRest(disco, v);
      }
    }
    DrawTextRows(disco, v, from, to);
    if (w && WjTitleChanged(w, OPT_QUERY) && !drawingAllNow) {
      WjTitleChanged(w, OPT_CLEAR);
      retitle = 1;
    }
  }
  if (retitle) ShowSetQiangTitle(q);
}

void ShowDrawQiang(Disco *disco, const KVRect *rect) {
  Qiang *q = DiscoQiang(disco);
  if (!q) return;
  if (drawingAllNow) {
    ShowDrawVindos(q, disco, 0, INT32_MAX);
    if (QiangInstantLookupFlag(q, OPT_QUERY)) InstantLookupDraw(disco);
    return;
  }
  KVRect dirty = rect ? *rect : disco->dirtyRect;
  // The blinks of a lent caret are the dialog's, never this window's.
  if (int blinks = caretLent ? 0 : CaretTakeBlinkOnly(&dirty)) {
    if (q == QiangCurrent()) CaretDrawBlink(disco, blinks);
    return;
  }
  int firstRow = 0, lastRow = INT32_MAX;
  if (dirty.width > 0) {
    firstRow = YRow(disco, dirty.y);
    lastRow = YRow(disco, dirty.y + dirty.height - 1);
  }
  ShowDrawVindos(q, disco, firstRow, lastRow);
  if (q == QiangCurrent() && !caretLent) ShowDrawCaret();
  if (disco->highlightRect.width > 0) DiscoHighlightRect(disco, &disco->highlightRect);
  if (QiangInstantLookupFlag(q, OPT_QUERY) && TouchesRect(&dirty, QiangInstantLookupRect(q))) {
    DrawPaneFrame(disco, QiangInstantLookupRect(q));
    std::string before = PaneShows();
    InstantLookupSetItem(nullptr);
    InstantLookupDraw(disco);
    // Every pane shows the one description: one that changed here is owed
    // to the other windows' panes too, and to this one's where the redraw
    // covered only part of it (the rest still shows the old text).
    if (before != PaneShows())
      for (Qiang *other = QiangFirst(); other; other = QiangNext(other))
        if (QiangInstantLookupFlag(other, OPT_QUERY) &&
            (other != q || !HoldsRect(&dirty, QiangInstantLookupRect(other))))
          OsWinInvalidateRect(QiangOsWin(other), QiangInstantLookupRect(other));
  }
  if (QiangToolbarFlag(q, OPT_QUERY) && TouchesRect(&dirty, QiangToolbarRect(q))) ToolbarDraw(disco);
}

Disco *ShowCaretPosition(double *x, double *y) {
  // No sub-window is current while none is open (after Close All, or with
  // the last window hidden): there is no caret.
  Vindo *v = VVCurrent();
  if (!v) return nullptr;
  Wenjian *w = VVWenjian(v);
  Disco *disco = VVDisco(v);
  if (!w || !disco || VVTextRows(v) <= 0 || WjSelLength(w) > 0) return nullptr;
  uint32_t caret = WjPos(w);
  uint32_t start, end;
  WjGetSel(w, &start, &end);
  caret = start;
  int row = LARowOf(w, caret, VVTextRows(v));
  if (row < 0) return nullptr;
  // Title bars that did not fit a short window leave the rows of the
  // sub-window above them running on under the Instant Look-up pane: a
  // caret there is hidden by the pane, and a blink would invert the pane.
  if (Qiang *q = DiscoQiang(disco); q && QiangInstantLookupFlag(q, OPT_QUERY) &&
      VVFirstTextRow(v) + row > MaxTitlebarRow(disco))
    return nullptr;
  int64_t offset = LAGet(w, row);
  if (offset < 0) offset = caret;
  double cy = RowY(disco, VVFirstTextRow(v) + row, nullptr);
  double cx = disco->textLeftX;
  uint32_t pos = WjPos(w);
  int64_t next = LAGet(w, row + 1);
  WjSeek(w, static_cast<uint32_t>(offset));
  StrBuf line;
  StrBufInit(&line);
  if (WjReadLineSpanUpTo(w, &line, RowBytesToRead(offset, next)) > 0) {
    uint16_t offsets[MARKUP_CELL_ARRAY];
    double xs[MARKUP_CELL_ARRAY];
    DiscoSetPenX(disco, ShowLineLeft(disco, w, static_cast<uint32_t>(offset)));
    int n = HitTestParsedLine(disco, w, line.data, offsets, xs);
    uint32_t rel = caret - static_cast<uint32_t>(offset);
    for (int i = 0; i <= n; i++) {
      if (offsets[i] >= rel) {
        cx = xs[i];
        if (offsets[i] != rel) WjSetSel(w, offset + offsets[i], offset + offsets[i]);
        break;
      }
    }
  }
  StrBufFree(&line);
  WjSeek(w, pos);
  if (x) *x = cx;
  if (y) *y = cy;
  return disco;
}

void ShowCaretYield() {
  if (caretLent) return;
  caretLent = 1;
  Vindo *v = VVCurrent();
  Disco *disco = v ? VVDisco(v) : nullptr;
  if (disco && CaretState() != CARET_BLINKED_OFF) CaretInvalidate(disco);
}

void ShowCaretReturn() {
  if (!caretLent) return;
  caretLent = 0;
  TickForgetCaret();
}

void ShowDrawCaret() {
  double x, y;
  Disco *disco = ShowCaretPosition(&x, &y);
  if (!disco) return;
  DiscoMoveTo(disco, x, y);
  CaretDraw(disco);
}

double ShowLineLeft(Disco *disco, Wenjian *document, uint32_t offset) {
  double left = disco->textLeftX;
  if (offset > 0 && document && WjIsList(document, OPT_QUERY) && !WjAfterNewline(document, offset))
    left += FontBaseline(disco);
  return left;
}

// ---- the Instant Look-up pane ---------------------------------------------------------------------

namespace {
void DrawPaneText(Disco *disco, const KVRect *pane, const char *text);
}  // namespace

void InstantLookupDrawPane(Disco *disco, const char *text) {
  Qiang *q = DiscoQiang(disco);
  if (!text || !q || !QiangInstantLookupFlag(q, OPT_QUERY)) return;
  if (lookupToWindow) {
    lookupToWindow = 0;
    Wenjian *w = VVNewUntitledWindow();
    if (w) {
      WjInsertStr(w, text);
      ShowInvalidateQiangOfW(w);
    }
    return;
  }
  if (ContentHeight(disco) <= 0) return;
  const KVRect *pane = QiangInstantLookupRect(q);
  // The pane is drawn whole even in the once-a-second redraw of clocks
  // (which else draws only clocks over what is there): cleared first, so
  // that a shorter text leaves nothing of the longer one before it.
  int allNow = drawingAllNow;
  drawingAllNow = 0;
  DiscoFillRect(disco, pane, ColorGetNormalBG());
  StartPlainColours(disco);
  DrawPaneText(disco, pane, text);
  drawingAllNow = allNow;
}

namespace {
void DrawPaneText(Disco *disco, const KVRect *pane, const char *text) {
  if (!*text) return;
  int textLeft = disco->textLeftX, textRight = disco->textRightX;
  DiscoSetTextX(disco, pane->x + PANE_TEXT_INSET, pane->x + pane->width - PANE_TEXT_INSET);
  int h = disco->rowhi;
  int narrow = pane->width <= PANE_NARROW_WIDTH && pane->height <= h;
  double top = pane->y, bottom = pane->y + pane->height;
  double y = narrow ? top : bottom - h;
  while (y - h >= top) y -= h;
  y = y - (y - top) / 2;  // halve the leftover gap above the first row
  double lastY = narrow ? bottom : bottom - h;
  const char *p = text;
  while (*p && y <= lastY) {
    if (narrow) {
      DiscoMoveTo(disco, pane->x + PANE_NARROW_INSET, y);
      p += std::max<uint32_t>(1, DisplayParsedTitle(disco, p));
      break;
    }
    DiscoMoveTo(disco, pane->x + PANE_TEXT_INSET, y);
    uint32_t n = DisplayParsedLine(disco, p);
    if (n == 0) break;
    p += n;
    y += h;
  }
  DiscoSetTextX(disco, textLeft, textRight);
}
}  // namespace

void InstantLookupDrawEmpty(Disco *disco) { InstantLookupDrawPane(disco, PANE_EMPTY); }

const char *InstantLookupHint(Disco *disco) {
  Qiang *q = DiscoQiang(disco);
  if (!q) return "?";
  return QiangInstantLookupRows(q) < 2 ? PANE_HINT_SHORT : PANE_HINT;
}

namespace {

struct PaneResize {
  Disco *disco;
  KVRect pane;
  int rows;
  int rowhi;
  double top;     // the pane's top - 1
  double startY;
};
PaneResize paneResize;

void PaneResizeTrack(KivaroEvent *event, void *data) {
  PaneResize *t = static_cast<PaneResize *>(data);
  Disco *disco = t->disco;
  Qiang *q = DiscoQiang(disco);
  if (!q) return;
  double x, y;
  switch (KEGetType(event)) {
    case KV_EV_MOUSE_DOWN:
      t->pane = *QiangInstantLookupRect(q);
      t->rows = QiangInstantLookupRows(q);
      t->rowhi = disco->rowhi;
      t->top = t->pane.y - 1;
      KEGetXY(event, &x, &t->startY);
      break;
    case KV_EV_MOUSE_DRAGGED: {
      KEGetXY(event, &x, &y);
      int rows = QiangInstantLookupRows(q);
      int changed = 0;
      if (y < t->top || y < t->startY - t->rowhi) {
        QiangSetInstantLookupRows(q, rows + 1);
        double above = t->top - t->rowhi - disco->topY;
        if (above < PANE_MIN_TEXT_ROWS * t->rowhi || ShowFitTitlebars(disco) != KV_OK) {
          QiangSetInstantLookupRows(q, rows);
        } else {
          t->top -= t->rowhi;
          t->startY -= t->rowhi;
          changed = 1;
        }
      } else if (y > t->startY + t->rowhi && rows >= 2) {
        QiangSetInstantLookupRows(q, rows - 1);
        t->top += t->rowhi;
        t->startY += t->rowhi;
        changed = 1;
      }
      if (changed) {
        ShowToolbarLayout(disco);
        ShowLayoutInstantLookup(disco);
        OsWinInvalidate(disco->osWin);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

void ResizeInstantLookup(KivaroEvent *event, Disco *disco, double, double) {
  if (!disco) return;
  paneResize = PaneResize{};
  paneResize.disco = disco;
  KivaroWaitForMouseUp(event, PaneResizeTrack, disco->osWin, &paneResize, "ResizeInstantLookup");
}

void InstantLookupToWindow() {
  for (Qiang *q = QiangFirst(); q; q = QiangNext(q)) {
    if (!QiangInstantLookupFlag(q, OPT_QUERY)) continue;
    lookupToWindow = 1;
    InstantLookupSetItem(nullptr);
    InstantLookupDraw(DiscoCurrent());
    lookupToWindow = 0;
    return;
  }
  Qiang *q = QiangCurrent();
  if (!q) return;
  int rows = QiangInstantLookupRows(q);
  QiangInstantLookupFlag(q, OPT_SET);
  QiangSetInstantLookupRows(q, 0);
  InstantLookupToWindow();
  QiangInstantLookupFlag(q, OPT_CLEAR);
  QiangSetInstantLookupRows(q, rows);
  Qiang *now = QiangCurrent();
  if (now && now != q && QiangInstantLookupFlag(now, OPT_QUERY)) {
    QiangInstantLookupFlag(now, OPT_CLEAR);
    QiangSetInstantLookupRows(now, rows);
  }
}

// ---- titles -----------------------------------------------------------------------------------------

const char *ShowEditingPrefix(Wenjian *w) {
  int editing = WjEditing(w, OPT_QUERY), saving = WjNeedsSaving(w);
  if (editing) return saving ? "Editing*" : "Editing ";
  return saving ? "*" : "";
}

void ShowSetQiangTitle(Qiang *q) {
  if (!q) return;
  char title[SHOW_TITLE_SIZE];
  if (!QiangVFirst(q)) {
    OsWinSetTitle(QiangOsWin(q), "Kivaro");
    return;
  }
  std::string all;
  for (Vindo *v = QiangVFirst(q); v; v = VVNext(v)) {
    Wenjian *w = VVWenjian(v);
    const char *name = WjTitle(w);
    const char *prefix = "";
    if (VVRow(v) == -1 && (WjEditing(w, OPT_QUERY) || WjModified(w, OPT_QUERY)) &&
        !UUWindowDbLoc(w) && strcmp(name, "Untitled") != 0)
      prefix = ShowEditingPrefix(w);
    std::string piece = std::string(all.empty() ? "" : "; ") + prefix + name;
    // Only whole titles go in: the list ends at the last one that fitted
    // beside the suffix, which is never cut.
    if (all.size() + piece.size() > TITLE_LIMIT) break;
    all += piece;
  }
  snprintf(title, sizeof title, "%s", all.c_str());
  Utf8TruncateAtChar(title, strlen(title));
  Utf8DotPrivateUse(title);
  size_t used = strlen(title);
  snprintf(title + used, sizeof title - used, "%s", TITLE_SUFFIX);
  OsWinSetTitle(QiangOsWin(q), title);
}

// ---- redraw requests ----------------------------------------------------------------------------

void ShowInvalidateW(Wenjian *w) {
  Vindo *v = w ? WjVindo(w) : nullptr;
  if (!v || !VVExists(v)) return;
  KVRect rect;
  VVRect(&rect, v);
  OsWin win = QiangOsWin(VVQiang(v));
  OsWinInvalidateRect(win, &rect);
  // The scroll bar of a sub-window that ends the window reaches past its
  // rows down to the grow box, and its thumb may stand there.
  double rowsEnd = rect.y + rect.height;
  if (VVTextRows(v) > 0) {
    double barEnd = ScrollBarBottom(v);
    if (barEnd > rowsEnd) {
      double width = ScrollBarWidth();
      KVRect below = {VVDisco(v)->areaRightX - width + 1, rowsEnd, width, barEnd - rowsEnd};
      OsWinInvalidateRect(win, &below);
    }
  }
}

void ShowUpdateW(Wenjian *w) { ShowInvalidateW(w); }

void ShowInvalidateQiangOfW(Wenjian *w) {
  Vindo *v = w ? WjVindo(w) : nullptr;
  if (v && VVExists(v)) InvalidateQiang(VVQiang(v));
}

void ShowRedrawDisco(Disco *disco) {
  if (disco) OsWinInvalidate(disco->osWin);
}

void ShowRedrawAll() {
  MarkupForgetMetrics();
  MarkupForgetLineWidths();
  // Every option ends here: a text whose rows were laid out with other
  // widths (a tab width, a face, annotation rows...) is laid out again.
  VVForEachW([](Wenjian *w, void *) {
    if (!LALayoutIsCurrent(w)) LARelayout(w);
    return 0;
  }, nullptr, 1);
  Qiang *current = QiangCurrent();
  InvalidateQiang(current);
  for (Qiang *q = QiangFirst(); q; q = QiangNext(q))
    if (q != current) InvalidateQiang(q);
}


void ShowFontsChanged() {
  RelayoutAll();
  ShowRedrawAll();
}

void ShowRedrawAllAfterColors() {
  ShowRedrawAll();
  for (auto window : toolWindows)
    if (window() != OSWIN_NULL) OsWinInvalidate(window());
  OsWin bar = ChooserPopup();
  if (bar != OSWIN_NULL) OsWinInvalidate(bar);
}

void ShowRedrawAllNow() {
  drawingAllNow = 1;
  for (Qiang *q = QiangFirst(); q; q = QiangNext(q)) {
    Disco *disco = QiangDisco(q);
    if (!disco) continue;
    // Outside the window's draw callback there is nothing to draw into: the
    // window is asked to redraw instead.
    if (!disco->cgContext) {
      OsWinInvalidate(disco->osWin);
      continue;
    }
    disco->dirtyRect = KVRect{};
    ShowDrawQiang(disco, nullptr);
  }
  drawingAllNow = 0;
}

void ShowRedrawCurrent() { InvalidateQiang(QiangCurrent()); }

int ShowDrawingAllNow(int op) { return OptFlagOp(&drawingAllNow, op); }

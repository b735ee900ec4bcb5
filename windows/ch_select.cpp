// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_select.h"

#include <algorithm>
#include <cstring>

#include "core/ch_opt.h"
#include "core/ch_str.h"
#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "dict/ch_pinyin.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_click.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_event.h"
#include "windows/ch_la.h"
#include "windows/ch_markel.h"
#include "windows/ch_mov.h"
#include "windows/ch_rows.h"
#include "windows/ch_show.h"
#include "windows/ch_show_line.h"
#include "windows/ch_stack.h"
#include "windows/ch_titlebar.h"
#include "windows/ch_tool.h"
#include "windows/ch_track.h"
#include "windows/ch_vindo.h"

namespace {

// A laid-out display row: its text from the row start (with the rest of the
// logical line) and its cells.  A newline ending the row is not a cell: a
// point right of the text stands before it.
struct RowCells {
  std::string text;
  // Offset of text[0] in the Wenjian; adding a cell's offset to it gives a text position.
  uint32_t start = 0;
  int n = 0;
  // Counted from the row start. Entry n closes the last cell, in xs as well, so n + 1 entries are
  // in use.
  uint16_t offsets[MARKUP_CELL_ARRAY];
  double xs[MARKUP_CELL_ARRAY];
};

void LayOut(Disco *disco, Wenjian *w, RowCells *row) {
  // The cells are measured from the pen, so it has to stand at the row's left edge first.
  DiscoSetPenX(disco, ShowLineLeft(disco, w, row->start));
  row->n = HitTestParsedLine(disco, w, row->text.c_str(), row->offsets, row->xs);
  // For "ab\n" the cells start at 0, 1 and 2, and n drops from 3 to 2. offsets[2] is then the
  // newline's own position, which is where a point right of the text lands.
  if (row->n > 0 && row->offsets[row->n - 1] < row->text.size() &&
      row->text[row->offsets[row->n - 1]] == '\n')
    row->n--;
}

// The text row of the Wenjian's window at y; false above its first text row
// or past the end of the text (*past set).
bool RowAtY(Wenjian *w, double y, RowCells *row, bool *past) {
  *past = false;
  Vindo *v = WjVindo(w);
  Disco *disco = v ? VVDisco(v) : nullptr;
  if (!disco) return false;
  int textRow = YRow(disco, y) - VVFirstTextRow(v);
  if (textRow < 0) return false;
  int64_t start = LAGet(w, textRow);
  // The one case that sets past, so callers can tell a point below the text from one above it or a
  // Wenjian without a window.
  if (start < 0) {
    *past = true;
    return false;
  }
  row->start = (uint32_t)start;
  // Reading the line moves the Wenjian's position, so it is saved here and put back below.
  uint32_t keep = WjPos(w);
  WjSeek(w, row->start);
  StrBuf line;
  StrBufInit(&line);
  WjReadLineSpan(w, &line);
  row->text = line.data;
  StrBufFree(&line);
  WjSeek(w, keep);
  LayOut(disco, w, row);
  return true;
}

// Returns -1 left of the first cell, right of the last one and for a row without cells; callers
// must test it before indexing.
int CellAt(const RowCells &row, double x) {
  for (int i = 0; i < row.n; i++)
    if (x >= row.xs[i] && x < row.xs[i + 1]) return i;
  return -1;
}

bool IsTagCell(const char *text, int length) {
  return length >= 2 && text[0] == '<' && text[length - 1] == '>';
}

uint32_t CodePointAt(const char *text, int length) {
  if (length <= 0) return 0;
  int n = 0;
  int cp = Utf8Decode(text, &n);
  return cp < 0 ? 0 : (uint32_t)cp;
}

// ---- point selection ----------------------------------------------------------------------

struct PointSelect {
  // State of the one gesture in progress, reset whole at each press. The tracker is given no data
  // pointer and works from this alone.
  int tool = 0, shift = 0, clicks = 1, blank = 0;
  Disco *disco = nullptr;
  Vindo *vindo = nullptr;
  Wenjian *wenjian = nullptr;
  // Clock time in milliseconds before which no further line is scrolled; 0 until the first scroll.
  uint64_t nextScroll = 0;
  double x = 0, y = 0;
  double topY = 0, bottomY = 0;
  // The range made by the press. It stays inside the selection throughout the drag, so a word
  // first selected whole is not cut.
  uint32_t anchorStart = 0, anchorEnd = 0;
  // The range last set, and the end of it that follows the pointer.
  uint32_t start = 0, end = 0, movingEnd = 0;
  // Stays set until the next press, so the release after a cancelled drag does nothing.
  bool cancelled = false;
} ps;

// The point's range as the click made it: widened for multi-clicks and for
// tools other than the I-beam (a triple click takes the logical line).
void PointRange(double x, double y, uint32_t *start, uint32_t *end, int *blank) {
  Wenjian *w = ps.wenjian;
  *start = TextOffsetAtPoint(w, end, ps.tool, blank, ps.clicks, x, y);
  if (ps.clicks >= 3) {
    // The start moves back to just after a newline and the end runs past the next one. In
    // "ab\ncd\n" a triple click on "cd" selects 3..6, its newline included.
    uint32_t length = WjSeekEndAll(w);
    while (*start > 0 && !WjAfterNewline(w, *start)) (*start)--;
    WjSeek(w, *end);
    while (*end < length) {
      int c = WjGetc(w);
      (*end)++;
      if (c == '\n' || c < 0) break;
    }
    return;
  }
  // A single click with another tool takes one syllable, a double click the whole word.
  if (ps.clicks > 1 || ps.tool != TOOL_IBEAM)
    PointSelectRange(w, start, end, ps.clicks == 1, x, y);
}

// Whether the pointer is still over the gesture's text.
bool OverSameText(double x, double y) {
  (void)x;
  int row = YRow(ps.disco, y);
  Vindo *v = VVAtRow(ps.disco, row);
  // The title row belongs to the window but not to its text, so it doesn't count.
  return v && VVWenjian(v) == ps.wenjian && row >= VVFirstTextRow(v);
}

void Extend(double x, double y) {
  uint32_t s = 0, e = 0;
  int blank = 0;
  PointRange(x, y, &s, &e, &blank);
  uint32_t ns, ne, moving;
  // With an anchor of 5..8, a point range 10..12 gives 5..12 and moves the end; 1..3 gives 1..8
  // and moves the start; anything inside leaves 5..8.
  if (e > ps.anchorEnd) {
    ns = ps.anchorStart;
    ne = e;
    moving = ne;
  } else {
    ns = std::min(s, ps.anchorStart);
    ne = ps.anchorEnd;
    moving = ns;
  }
  if (moving == ps.movingEnd && ns == ps.start && ne == ps.end) return;
  ps.movingEnd = moving;
  ps.start = ns;
  ps.end = ne;
  WjSetSel(ps.wenjian, ns, ne);
  ShowInvalidateW(ps.wenjian);
}

// The character under the point is one a click acts on.
bool CodeCharAt(double x, double y, uint32_t *offset) {
  RowCells row;
  bool past = false;
  if (!RowAtY(ps.wenjian, y, &row, &past)) return false;
  int i = CellAt(row, x);
  if (i < 0) return false;
  const char *c = row.text.c_str() + row.offsets[i];
  *offset = row.start + row.offsets[i];
  // A tag is clickable only while codes are not revealed; when they are, it is ordinary text to
  // put the caret in.
  if (c[0] == '<') return !WjRevealCodes(ps.wenjian, OPT_QUERY);
  return strncmp(c, "\xE2\x97\x8E", 3) == 0 || TextStartsWithTriangle(c);
}

void MouseUp(KivaroEvent *event, double x, double y) {
  Wenjian *w = ps.wenjian;
  // A point on a space or tab stores -1 in place of an x.
  WjSetCaretX(w, ps.blank ? -1 : x);
  uint32_t s = 0, e = 0;
  WjGetSel(w, &s, &e);
  if (s == e) ShowInvalidateW(w);
  uint32_t codeAt = 0;
  // An I-beam press that selected nothing acts as a click if it is on a code character; otherwise
  // the release just extends the selection.
  if (ps.tool == TOOL_IBEAM && s == e && CodeCharAt(x, y, &codeAt)) {
    if (!OverSameText(x, y)) return;
    if (PointSetInsertion(ps.vindo, x, y) > 1) {
      HandleClickOnCode(event, 0);
      // The click may have closed the window or put another text in it, so both are checked again
      // before the caret is set.
      if (OverSameText(x, y) && VVExists(ps.vindo)) WjSetSel(w, codeAt, codeAt);
    }
    return;
  }
  // The release can be at a point no drag event reported, so the range is brought up to date
  // before it is used.
  Extend(x, y);
  if (ps.tool == TOOL_IBEAM) return;
  WjGetSel(w, &s, &e);
  if (e - s <= 1 || !OverSameText(x, y)) return;
  HandleClickOnCode(event, ps.tool == TOOL_MOUTH ? 1 : 0);
  if (!VVExists(ps.vindo) || !OverSameText(x, y)) return;
  uint32_t s2 = 0, e2 = 0;
  WjGetSel(w, &s2, &e2);
  (void)s2;
  // Collapses the selection only if its end is where it was before the click, so one that the
  // click itself made elsewhere is kept.
  if (e2 == e && CodeCharAt(x, y, &codeAt)) WjSetSel(w, codeAt, codeAt);
}

void PointSelectTrack(KivaroEvent *event, void *) {
  int kind = KEGetType(event);
  if (kind != KV_EV_MOUSE_DRAGGED && kind != KV_EV_MOUSE_UP) return;
  // Scrolling or a click can change the windows during the gesture, so events are dropped once the
  // window is gone or shows another text.
  if (!VVExists(ps.vindo) || VVWenjian(ps.vindo) != ps.wenjian) return;
  double x, y;
  KEGetXY(event, &x, &y);
  ps.x = x;
  ps.y = y;
  if (ps.cancelled) return;
  if (kind == KV_EV_MOUSE_UP) {
    MouseUp(event, x, y);
    return;
  }
  // For tools other than the I-beam, leaving the text area by this much calls the gesture off and
  // leaves the caret at the anchor. The I-beam scrolls instead.
  if (ps.tool != TOOL_IBEAM && (y < 10 || y < ps.topY - 10 || y > ps.bottomY + 20)) {
    ps.cancelled = true;
    WjSetSel(ps.wenjian, ps.anchorStart, ps.anchorStart);
    ShowInvalidateW(ps.wenjian);
    return;
  }
  bool above = y < ps.topY, below = y >= ps.bottomY;
  if (above || below) {
    uint64_t now = OsClockMs();
    // The first event outside scrolls at once; later ones wait for the interval, so the speed
    // doesn't depend on how often events arrive.
    if (ps.nextScroll == 0 || now >= ps.nextScroll) {
      if (above)
        EdScrollLineUp(ps.wenjian);
      else
        EdScrollLineDown(ps.wenjian);
      ps.nextScroll = now + POINT_SELECT_SCROLL_MS;
    }
    // Brings the point back onto the first or last visible row, since bottomY itself already lies
    // below the last one.
    y = above ? ps.topY : ps.bottomY - 3;
  }
  Extend(x, y);
}

// ---- grabbing -------------------------------------------------------------------------------

struct Grab {
  Disco *disco = nullptr;
  double x = 0, y = 0;
  int row = 0;
  RowCells cells;
  double rowTop = 0, rowHeight = 0;
  // Cell indices, not byte offsets. low and high are both inclusive, and the anchor lies between
  // them.
  int anchor = 0, low = 0, high = 0, lowBefore = 0, highBefore = 0;
  bool inRow = false, inRowBefore = false;
  Vindo *vindo = nullptr;
  Wenjian *wenjian = nullptr;
  // The window that gets the grabbed text; null sends it to the dialog's edit field instead.
  Vindo *source = nullptr;
  // The union of all highlights shown during this grab.
  KVRect drawn{0, 0, 0, 0};
} grab;

void UnionRect(KVRect *into, const KVRect &r) {
  // A rectangle without width is empty. It is skipped or replaced, so that the initial one at 0, 0
  // doesn't stretch the union to the corner.
  if (r.width <= 0) return;
  if (into->width <= 0) {
    *into = r;
    return;
  }
  double l = std::min(into->x, r.x), t = std::min(into->y, r.y);
  double rr = std::max(into->x + into->width, r.x + r.width);
  double b = std::max(into->y + into->height, r.y + r.height);
  KVRectSet(into, l, t, rr - l, b - t);
}

void GrabDrawFeedback(double x, double y) {
  Grab &g = grab;
  g.inRowBefore = g.inRow;
  g.inRow = y >= g.rowTop && y < g.rowTop + g.rowHeight;
  if (g.inRow && g.cells.n > 0) {
    int at = CellAt(g.cells, x);
    // In the row but beyond its cells, the nearest end cell is taken. When the pointer leaves the
    // row vertically, the last range stays.
    if (at < 0) at = x < g.cells.xs[0] ? 0 : g.cells.n - 1;
    g.lowBefore = g.low;
    g.highBefore = g.high;
    // Crossing the anchor first shrinks the range to the anchor.
    bool wasRight = g.high > g.anchor, wasLeft = g.low < g.anchor;
    if ((wasRight && at < g.anchor) || (wasLeft && at > g.anchor)) g.low = g.high = g.anchor;
    // With the anchor at cell 4, the pointer on cell 2 gives 2..4 and on cell 7 gives 4..7.
    g.low = std::min(at, g.anchor);
    g.high = std::max(at, g.anchor);
  }
  KVRect r;
  KVRectSet(&r, g.cells.xs[g.low], g.rowTop, g.cells.xs[g.high + 1] - g.cells.xs[g.low],
            g.rowHeight);
  g.disco->highlightRect = r;
  UnionRect(&g.drawn, r);
  // Invalidates the union rather than the new highlight, so cells that dropped out of the range
  // are repainted too.
  OsWinInvalidateRect(g.disco->osWin, &g.drawn);
}

void GrabTrack(KivaroEvent *event, void *) {
  int kind = KEGetType(event);
  if (kind != KV_EV_MOUSE_DRAGGED && kind != KV_EV_MOUSE_UP) return;
  double x, y;
  KEGetXY(event, &x, &y);
  grab.x = x;
  grab.y = y;
  GrabDrawFeedback(x, y);
  if (kind != KV_EV_MOUSE_UP) return;
  Grab &g = grab;
  g.disco->highlightRect.width = 0;
  if (g.inRow) OsWinInvalidate(g.disco->osWin);
  uint32_t s = g.cells.offsets[g.low], e = g.cells.offsets[g.high + 1];
  const char *line = g.cells.text.c_str();
  // Widens a single grabbed cell to its word. For a range of several cells the call fails and s
  // and e stay as dragged, so the result is not needed.
  SelectExtendToWords(line, g.cells.n, g.cells.offsets, &s, &e, 0);
  std::string text = g.cells.text.substr(s, e - s);
  // Unless codes are revealed, a grabbed tag yields its attribute's value; if there is none, the
  // tag itself is sent.
  if (!(g.wenjian && WjRevealCodes(g.wenjian, OPT_QUERY)) && IsTagCell(text.c_str(), (int)text.size())) {
    char value[512];
    const char *name = nullptr;
    if (IsBigCharTag(text.c_str()))
      name = "zi";
    else if (TagMatch(text.c_str(), "img"))
      name = "src";
    if (name && TagAttrCopy(text.c_str(), name, value, sizeof value) > 0) {
      text = value;
      int n = 0;
      int cp = Utf8Decode(value, &n);
      // Of a value beginning with a Hanzi only that first character is taken.
      if (cp > 0 && n > 0 && UniIsHanzi((uint32_t)cp)) text.assign(value, (size_t)n);
    }
  }
  if (text.empty()) return;
  // Typed into the window grab mode began in; while an edit-field dialog
  // is up there is none, and the tick feeds the text to the dialog's field.
  if (g.source && VVExists(g.source))
    KEQueueUtf8(text.data(), text.size(), g.source);
  else if (!g.source && DialogEditing())
    KEQueueUtf8(text.data(), text.size(), nullptr);
}

}  // namespace

// ---- hit tests --------------------------------------------------------------------------------

uint32_t TextOffsetAtPoint(Wenjian *w, uint32_t *end, int tool, int *blank, int clicks, double x,
                           double y) {
  uint32_t dummyEnd = 0;
  int dummyBlank = 0;
  if (!end) end = &dummyEnd;
  if (!blank) blank = &dummyBlank;
  *blank = 0;
  *end = 0;
  if (!w) return 0;
  RowCells row;
  bool past = false;
  if (!RowAtY(w, y, &row, &past)) {
    // Below the text both ends are its end; a point above the text gives 0 for both.
    if (past) return *end = WjSeekEndAll(w);
    return 0;
  }
  uint32_t length = WjSeekEndAll(w);
  uint32_t start;
  if (row.n == 0 || x <= row.xs[0]) {
    start = *end = row.start;
  } else if (x >= row.xs[row.n]) {
    start = *end = row.start + row.offsets[row.n];
  } else {
    int i = CellAt(row, x);
    start = row.start + row.offsets[i];
    *end = row.start + row.offsets[i + 1];
    const char *cell = row.text.c_str() + row.offsets[i];
    double left = x - row.xs[i], right = row.xs[i + 1] - x;
    // An I-beam click, or one on a one-byte character, goes to the nearer edge. Otherwise a cell
    // from 10 to 20 is taken whole at x = 15, but 11 and 19 are within 2 pixels of an edge and
    // give an empty range there.
    if (clicks < 2 && (tool == TOOL_IBEAM || *end - start == 1)) {
      *blank = cell[0] == ' ' || cell[0] == '\t';
      if (left <= right)
        *end = start;
      else
        start = *end;
    } else if (left < 2) {
      *end = start;
    } else if (right < 2) {
      start = *end;
    }
  }
  start = std::min(start, length);
  *end = std::min(*end, length);
  return start;
}

int SelectIsWordChar(const char *text, int length, int *pinyin, int apostrophe) {
  if (pinyin) *pinyin = 0;
  if (!text || length <= 0) return 0;
  // One byte is judged as ASCII; anything longer counts only as a pinyin letter, apart from the
  // curly apostrophe when apostrophes are allowed.
  if (length == 1) {
    unsigned char c = (unsigned char)text[0];
    if (isalnum(c) || c == '_') return 1;
    return apostrophe && c == '\'';
  }
  int n = 0;
  int cp = Utf8Decode(text, &n);
  if (cp < 0 || n <= 0) return 0;
  if (apostrophe && cp == 0x2019 && n == length) return 1;
  int tone = 0;
  bool isPinyin = false;
  if (n == length) {
    isPinyin = PinyinBaseLetter(cp, &tone) != 0;
  } else {
    // Decomposed form: an ASCII letter, perhaps one mark below it, then an accent that must end
    // the cell. A "u" with 0x0323 and a two-byte accent is 1 + 2 + 2 = 5 bytes.
    bool letter = cp < 0x80 && isalpha(cp);
    int at = n;
    int next = Utf8Decode(text + at, &n);
    if (letter && (next == 0x0323 || next == 0x0320) && at + n < length) {
      at += n;
      next = Utf8Decode(text + at, &n);
    }
    isPinyin = letter && UniIsAccentMark((uint32_t)next) && at + n == length;
  }
  if (isPinyin && pinyin) *pinyin = 1;
  return isPinyin ? 1 : 0;
}

KVStatus SelectExtendToWords(const char *line, int count, const uint16_t *offsets, uint32_t *start,
                             uint32_t *end, int syllable) {
  if (!line || count <= 0) return KV_NOT_OK;
  uint32_t s = *start, e = *end;
  int i = 0;
  while (i < count && offsets[i] < s) i++;
  if (i >= count) return KV_NOT_OK;
  auto cellLen = [&](int k) { return (int)(offsets[k + 1] - offsets[k]); };
  auto cell = [&](int k) { return line + offsets[k]; };
  if (s != e) {
    // A non-empty range must be exactly one cell; a longer one is refused and left unchanged.
    if (offsets[i] != s || offsets[i + 1] != e) return KV_NOT_OK;
    if (IsTagCell(cell(i), cellLen(i))) return KV_NOT_OK;
    if (cellLen(i) <= 4 && !SelectIsWordChar(cell(i), cellLen(i), nullptr, 0)) return KV_NOT_OK;
  }
  if (UniIsHanzi(CodePointAt(cell(i), cellLen(i))) &&
      (i == 0 || !UniIsHanzi(CodePointAt(cell(i - 1), cellLen(i - 1)))))
    return KV_NOT_OK;
  bool pinyin = false;
  // An apostrophe counts only between two word characters.
  auto wordAt = [&](int k) {
    int p = 0;
    if (SelectIsWordChar(cell(k), cellLen(k), &p, 0)) {
      pinyin |= p != 0;
      return true;
    }
    return k > 0 && k + 1 < count && SelectIsWordChar(cell(k), cellLen(k), nullptr, 1) &&
           SelectIsWordChar(cell(k - 1), cellLen(k - 1), nullptr, 0) &&
           SelectIsWordChar(cell(k + 1), cellLen(k + 1), nullptr, 0);
  };
  // For an empty range at cell 3, first is 3 and last is 2, so the search goes back from cell 2
  // and forward from cell 3.
  int first = i, last = i - 1;  // cells first..last joined
  if (s != e) {
    last = i;
    int p = 0;
    SelectIsWordChar(cell(i), cellLen(i), &p, 0);
    pinyin |= p != 0;
  }
  bool joined = false;
  for (int k = first - 1; k >= 0 && wordAt(k); k--) {
    first = k;
    joined = true;
  }
  int k = last + 1;
  while (k < count && offsets[k] < e) k++;
  for (; k < count && wordAt(k); k++) {
    last = k;
    joined = true;
  }
  // With no neighbour joined the caller's range is not touched.
  if (!joined) return KV_NOT_OK;
  uint32_t ns = offsets[first], ne = offsets[last + 1];
  if (pinyin) {
    UUPreferPinyin(OPT_SET);
    if (syllable) {
      int lengths[PINYIN_AROUND_MAX];
      PinyinCode codes[PINYIN_AROUND_MAX];
      // Made relative to the joined run; the call updates it to where the first of the returned
      // syllables begins.
      int position = (int)(s - ns);
      int run = PinyinSyllablesAround(line + ns, (int)(ne - ns), &position, lengths, codes);
      uint32_t at = ns + (uint32_t)position;
      for (int r = 0; r < run; r++) {
        uint32_t next = at + (uint32_t)lengths[r];
        // Takes the first syllable ending after s. With lengths 4 and 4 from the run's start and s
        // 5 bytes in, the first ends at 4 and is passed over, and 4..8 is chosen.
        if (s < next || r == run - 1) {
          // The syllable without the separator that follows it.
          while (next > at && (line[next - 1] == '-' || line[next - 1] == '\'')) next--;
          if (next >= at + 3 && strncmp(line + next - 3, "\xE2\x80\x99", 3) == 0) next -= 3;
          ns = at;
          ne = next;
          break;
        }
        at = next;
      }
    }
  } else if (ns > 0 && line[ns - 1] == '[' && line[ne] == ']') {
    int n = 0;
    // A word in square brackets without tone marks counts as pinyin only if it parses as one
    // syllable over its full length.
    if (PinyinParseSyllableLen(line + ns, &n) && (uint32_t)n == ne - ns) UUPreferPinyin(OPT_SET);
  }
  *start = ns;
  *end = ne;
  return KV_OK;
}

uint32_t PointSelectRange(Wenjian *w, uint32_t *start, uint32_t *end, int syllable, double x,
                          double y) {
  RowCells row;
  bool past = false;
  if (w && RowAtY(w, y, &row, &past) && row.n > 0 && x > row.xs[0] && x < row.xs[row.n] &&
      *start >= row.start && *end >= *start) {
    // SelectExtendToWords works in offsets from the row start, so the range is converted there and
    // back; if it fails, the range stays as given.
    uint32_t s = *start - row.start, e = *end - row.start;
    if (SelectExtendToWords(row.text.c_str(), row.n, row.offsets, &s, &e, syllable) == KV_OK) {
      *start = row.start + s;
      *end = row.start + e;
    }
  }
  return *end - *start;
}

uint32_t PointSetInsertion(Vindo *v, double x, double y) {
  Wenjian *w = v ? VVWenjian(v) : nullptr;
  if (!w) return 0;
  uint32_t end = 0;
  int blank = 0;
  // Measured as a hand-tool click whatever tool is in use, so a point inside a multi-byte
  // character selects it and the returned length tells MouseUp whether there is something to act
  // on.
  uint32_t start = TextOffsetAtPoint(w, &end, TOOL_HAND, &blank, 1, x, y);
  PointSelectRange(w, &start, &end, 1, x, y);
  WjSetSel(w, start, end);
  WjSetCaretX(w, x);
  ShowInvalidateW(w);
  return end - start;
}

KVStatus ShowCharAtPoint(Disco *disco, std::string *text, uint32_t *offset, double x, double y) {
  if (!disco || !text || !offset) return KV_NOT_OK;
  int screenRow = YRow(disco, y);
  Vindo *v = VVAtRow(disco, screenRow);
  if (!v) return KV_NOT_OK;
  Wenjian *w = VVWenjian(v);
  RowCells row;
  // The title isn't part of the Wenjian's text, so it is laid out from its own string; the offset
  // returned then counts within the title.
  if (screenRow == VVRow(v)) {
    char title[1001];
    double left = ShowTitleGeometry(w, title, sizeof title);
    row.text = title;
    DiscoSetPenX(disco, left);
    row.n = HitTestParsedLine(disco, w, row.text.c_str(), row.offsets, row.xs);
  } else {
    bool past = false;
    if (!RowAtY(w, y, &row, &past)) return KV_NOT_OK;
  }
  int i = CellAt(row, x);
  if (i < 0) return KV_NOT_OK;
  char c = row.text[row.offsets[i]];
  if (c == ' ' || c == '\t' || c == '\n') return KV_NOT_OK;
  *text = row.text;
  *offset = row.offsets[i];
  return KV_OK;
}

// ---- the gestures -----------------------------------------------------------------------------

void PointSelectWaitMouseUp(KivaroEvent *event, Disco *disco, Vindo *v, int tool, double x,
                            double y) {
  if (!event || !disco || !v) return;
  ps = PointSelect{};
  ps.tool = tool;
  // Shift and multiple clicks count for the I-beam only; other tools act as for one plain click.
  ps.shift = tool == TOOL_IBEAM ? KEGetShift(event) : 0;
  ps.clicks = tool == TOOL_IBEAM ? std::max(1, KEGetClicks(event)) : 1;
  ps.disco = disco;
  ps.vindo = v;
  ps.wenjian = VVWenjian(v);
  ps.x = x;
  ps.y = y;
  Wenjian *w = ps.wenjian;
  uint32_t oldStart = 0, oldEnd = 0;
  WjGetSel(w, &oldStart, &oldEnd);
  uint32_t s = 0, e = 0;
  PointRange(x, y, &s, &e, &ps.blank);
  if (ps.clicks == 1 && tool == TOOL_IBEAM && ps.shift) {
    // From an old selection 3..6, a Shift press at 8 gives 3..8 and one at 1 gives 1..6.
    if (s > oldStart)
      s = oldStart;
    else
      e = oldEnd;
  }
  if (s != oldStart || e != oldEnd) {
    WjSetSel(w, s, e);
    ShowInvalidateW(w);
  }
  // After a Shift press the extended range is the anchor, so dragging can enlarge it but not
  // shrink it.
  ps.anchorStart = ps.start = s;
  ps.anchorEnd = ps.end = e;
  ps.movingEnd = e;
  int first = 0, last = 0;
  VVGetRows(v, &first, &last);
  ps.topY = RowY(disco, first, nullptr);
  // The top of the row after the last, so the area ends just before this y.
  ps.bottomY = RowY(disco, last + 1, nullptr);
  KivaroWaitForMouseUp(event, PointSelectTrack, disco->osWin, nullptr, "PointSelectWaitMouseUp");
}

void GrabWithMouse(KivaroEvent *event, Disco *disco, double x, double y) {
  if (!event || !disco) return;
  grab = Grab{};
  int screenRow = YRow(disco, y);
  if (screenRow > MaxTitlebarRow(disco) || !ShowPointInContent(disco, x, y)) return;
  // A press in the left margin counts as one on the first character.
  if (x < disco->textLeftX) x = disco->textLeftX;
  Vindo *v = VVAtRow(disco, screenRow);
  if (!v) return;
  Grab &g = grab;
  g.disco = disco;
  g.row = screenRow;
  g.vindo = v;
  g.wenjian = VVWenjian(v);
  if (screenRow == VVRow(v)) {
    char title[1001];
    double left = ShowTitleGeometry(g.wenjian, title, sizeof title);
    g.cells.text = title;
    DiscoSetPenX(disco, left);
    g.cells.n = HitTestParsedLine(disco, g.wenjian, g.cells.text.c_str(), g.cells.offsets,
                                  g.cells.xs);
  } else {
    bool past = false;
    if (!RowAtY(g.wenjian, y, &g.cells, &past)) return;
  }
  g.anchor = CellAt(g.cells, x);
  if (g.anchor < 0) return;
  g.low = g.high = g.anchor;
  g.rowTop = RowY(disco, screenRow, nullptr);
  g.rowHeight = disco->rowhi;
  // Looked up at the press and kept, so the text goes to the window chosen then, wherever the
  // button is released.
  g.source = GrabSource();
  g.x = x;
  g.y = y;
  // Highlights the pressed cell at once, before any drag event arrives.
  GrabDrawFeedback(x, y);
  KivaroWaitForMouseUp(event, GrabTrack, disco->osWin, nullptr, "GrabWithMouse");
}

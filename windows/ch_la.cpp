// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_la.h"
#include "core/os_print.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "core/ch_err.h"
#include "core/ch_opt.h"
#include "core/ch_str.h"
#include "core/ch_time.h"
#include "core/ch_utf8.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_show.h"
#include "windows/ch_show_line.h"
#include "windows/ch_vindo.h"

// Row starts inside long lines, in offset order, each with the start of its
// line, and what they were laid out for: the text's changes since the mark
// are applied before each use, and another layout key (LALayoutKey: the
// Disco's geometry, a setting that changes widths) forgets them.
struct LAKept {
  struct Entry {
    uint32_t start;  // a row start that is not a line start
    uint32_t line;   // the start of its line (0 when it was too far back to find)
    uint32_t batch;  // held starts: the change that put them aside
  };
  std::vector<Entry> entries;
  // Row starts of a long line that lay after a change of it: kept apart,
  // moved with their bytes, until a layout from before the change keeps one
  // of them again.  From there the rows are those laid out before (they
  // depend on the bytes from a row start on), so the held starts after it
  // are taken back, up to the next change.  `line` is the line start they
  // were laid out in; `cuts` are the changes' offsets.  Held starts are
  // never restarted from.
  // Only the starts one change put aside are rows of one text: those put
  // aside by a later change were kept in the text as that earlier change
  // left it, whose rows need not have met the earlier ones again.  So a
  // start met gives back the starts of its own batch alone.
  std::vector<Entry> held;
  std::vector<uint32_t> cuts;
  uint32_t batches = 0;  // changes that put starts aside
  // A start among `entries` (UINT32_MAX: none known): a row start less than
  // LA_KEEP_SPACING after it is not kept, without a search.
  uint32_t recent = UINT32_MAX;
  TwxtEditMark mark = {0, 0};
  // Laying out ahead (LALayOutAhead): every long line before `ahead` has its
  // kept starts.  `ahead` is a line start (inLine false) or a row start
  // inside a long line (inLine true).  A change before ahead + LA_KEEP_GUARD,
  // or any change once the whole text is done, sends it back to `redo`.
  uint32_t ahead = 0;
  bool inLine = false;
  bool aheadDone = false;
  bool redoWanted = false;
  uint32_t redo = 0;
  // Bytes of long lines that are unified ideographs all of one width
  // (MarkupUniformSpan), in offset order, each a whole number of characters,
  // moved with their bytes by changes: rows that start among them are
  // counted, not read again.  `runWidths` is the filling of the widths they
  // were found with; `runLast` the run noted last.
  struct Run {
    uint32_t start, end;
    int32_t code;
  };
  std::vector<Run> runs;
  uint64_t runWidths = 0;
  size_t runLast = 0;
  // Printed pages of `pagesPer` rows (LAPageBreakAt): the first row of the
  // page found last, from which a page further down is walked to, and of
  // pages passed on the way every kPageMarkRows rows or more, in line
  // order, from which a page further up is.  Any change of the text
  // forgets them.  They are rows of the layout from the text's start, so
  // the top line is counted from them too.
  struct PageMark {
    int64_t line, number;  // display line; page number, 1 for the first
    uint32_t start;
    bool lower;  // the lower row of an annotation line
  };
  int pagesPer = 0;
  PageMark pageLast = {0, 1, 0, false};
  std::vector<PageMark> pageMarks;
  const Disco *disco = nullptr;
  uint64_t key = 0;  // LALayoutKey they were laid out with
};

namespace {

// Codes of the refusals reported with the file name "L".
constexpr long LA_ERR_RING_FULL = 1000;
constexpr long LA_ERR_ZERO_OFFSET = 1001;
constexpr long LA_ERR_ROW_GAP = 1002;
constexpr long LA_ERR_SET_RING_FULL = 1003;
constexpr long LA_ERR_SCROLL_UP_READ = 1004;
constexpr long LA_ERR_ROWS = 1006;
const char *const LA_FILE = "L";

Disco *testDisco = nullptr;

// A text laid out a second time in a table and Disco of its own (a printed
// page is wider, in other units, than the window's rows).
struct Elsewhere {
  Wenjian *document;
  LineArray *table;
  Disco *disco;
} elsewhere = {nullptr, nullptr, nullptr};

uint32_t &At(LineArray *t, int k) { return t->offsets[(t->head + k) & LA_RING_MASK]; }

// Appends a row start, dropping the oldest entry of a full ring when the
// top row is not the first.  False (reported) when it cannot.
bool Append(LineArray *t, uint32_t start, long fullCode) {
  if (t->count < LA_NLINES) {
    At(t, t->count) = start;
    t->count++;
    return true;
  }
  if (t->topRow == 0) {
    SorryInvalidStruct(LA_FILE, fullCode);
    return false;
  }
  t->head = (uint16_t)((t->head + 1) & LA_RING_MASK);
  t->topRow--;
  At(t, t->count - 1) = start;
  return true;
}

struct Row {
  bool empty;     // nothing to read: s is the end of the text
  bool lineEnd;   // the row ends its line: the next row is a line start
  uint32_t next;  // the start of the row after it
};

// A row needs its own bytes and the few after them that a word or tag at its
// end may look at: its line is read a piece at a time, and read again longer
// only when the row reached near the piece's end.
constexpr uint32_t kRowPieceFirst = 1024;
constexpr uint32_t kRowPieceMargin = 256;
constexpr uint32_t kRowPieceMost = STRBUF_MAX_CAPACITY - 1;

// Rows of plain characters are measured from their characters' advances
// (MeasurePlainRows) in a piece of the text read once for many rows: the
// bytes [start, start + length) of the Twxt as it was at `mark`.
struct Piece {
  const Twxt *twxt = nullptr;
  TwxtEditMark mark = {0, 0};
  uint32_t start = 0, length = 0;
  bool textEnds = false;  // the text ended after the piece when it was read
  std::vector<char> bytes;
};
constexpr uint32_t kPieceBytes = 1u << 16;
constexpr int kMostPlainRows = 256;  // rows measured in one call
Piece piece;
bool plainRows = true;  // off: every row through the full display routine (tests)
uint64_t rowsMeasured = 0;  // rows measured, or laid out by the full routine (tests)

void RunsNote(LAKept *k, uint64_t widths, int32_t code, uint32_t from, uint32_t to);

// The piece holding s: kept when it does and `same` (the text is as it was
// at `mark` when the piece was read), else read from s.  False when the text
// cannot be read there.
bool ReadPiece(Wenjian *w, TwxtEditMark mark, uint32_t s, bool same) {
  if (same && s >= piece.start && s < piece.start + piece.length) return true;
  Twxt *x = WjTwxt(w);
  uint32_t length = WjLength(w);
  if (s >= length) return false;
  uint32_t n = std::min(kPieceBytes, length - s);
  piece.bytes.resize(kPieceBytes + 1);
  if (TwxtSeek(x, s) != KV_OK) return false;
  uint32_t got = TwxtCopyOut(x, piece.bytes.data(), n, piece.bytes.size());
  if (got == 0) return false;
  piece.bytes[got] = 0;
  piece.twxt = x;
  piece.mark = mark;
  piece.start = s;
  piece.length = got;
  // A list that fetches more as it is read does not end here.
  piece.textEnds = s + got >= length && !WjUses(w);
  return true;
}

// Bytes after a row start whose characters' advances a slice of laying out
// ahead learns before it measures rows there: more than the rows measured at
// a time hold in a wide window.
constexpr uint32_t kLearnAhead = 4096;

// A slice takes on a character none of the library's faces has (looked for
// among the system's fonts: 1-6 ms for a rare one, more on a busy machine)
// only with this much of its time left.
constexpr auto kCostlyMeasure = std::chrono::milliseconds(4);

// The clock of a slice learning advances: the slice's first step is taken
// whatever it costs, so that every slice gets on.
struct LearnClock {
  TimeSliceClock::time_point until;
  bool first;
};

// Before rows from s are measured in a slice: the advances of the characters
// in the bytes ahead of s not measured yet are learned one at a time, the
// clock looked at before each (a row of prose in characters met for the
// first time took 10-20 ms to measure in one go).  *learned: the end of the
// bytes looked through so far in the slice (0 at its start; the text does
// not change during a slice); `first`: nothing done yet in the slice.  False
// when the time ran out first: the rest is learned in the next slice.
bool LearnWidthsAhead(Wenjian *w, Disco *d, uint32_t s, uint32_t *learned, TimeSliceClock::time_point until,
                      bool first) {
  const uint32_t length = WjLength(w);
  if (!plainRows || s >= length) return true;
  const uint32_t to = s + std::min(kLearnAhead, length - s);
  // Looked through far enough ahead already.
  if (*learned > s && *learned - s >= std::min(kLearnAhead / 2, to - s)) return true;
  const uint32_t from = std::max(s, *learned);
  Twxt *x = WjTwxt(w);
  TwxtEditMark mark = TwxtMarkEdits(x);
  if (mark.log == 0) return true;
  bool same = piece.twxt == x && piece.mark.log == mark.log && piece.mark.serial == mark.serial;
  // The piece may end before `to`: the rest is looked through at the next row.
  if (!ReadPiece(w, mark, from, same)) return true;
  const char *bytes = piece.bytes.data() + (from - piece.start);
  uint32_t available = std::min(to, piece.start + piece.length) - from;
  LearnClock clock = {until, first};
  auto more = [](void *context, bool costly) {
    auto *c = static_cast<LearnClock *>(context);
    if (std::exchange(c->first, false)) return true;
    return TimeSliceNow() < (costly ? c->until - kCostlyMeasure : c->until);
  };
  uint32_t done = LearnPlainWidths(d, w, bytes, available, more, &clock);
  *learned = from + done;
  WjSeek(w, s);
  return done == available;
}

// The rows from s that a run of ideographs of k holds (MeasureUniformRows),
// as LayPlainRows answers them; 0 when s lies in none.
int LayUniformRows(Wenjian *w, Disco *d, const LAKept *k, uint32_t s, uint32_t *ends, int most) {
  auto it = std::upper_bound(k->runs.begin(), k->runs.end(), s,
                             [](uint32_t o, const LAKept::Run &r) { return o < r.start; });
  if (it == k->runs.begin()) return 0;
  const LAKept::Run &r = *(it - 1);
  if (s >= r.end || (s - r.start) % 3 != 0) return 0;
  MarkupUniformSpan span = {k->runWidths, r.code, r.end - s};
  DiscoSetPenX(d, ShowLineLeft(d, w, s));
  int rows = MeasureUniformRows(d, w, span, ends, 1);
  if (rows == 1 && most > 1) {
    // The rows after the first continue its line, all from the same left edge.
    uint32_t first = ends[0];
    span.bytes -= first;
    DiscoSetPenX(d, ShowLineLeft(d, w, s + first));
    rows += MeasureUniformRows(d, w, span, ends + 1, most - 1);
    for (int i = 1; i < rows; i++) ends[i] += first;
  }
  for (int i = 0; i < rows; i++) ends[i] += s;
  return rows;
}

// Rows of plain characters from s measured the quick way: up to `most`
// consecutive rows of its line, their ends into ends[]; *lineEnd tells that
// the last ends its line.  0 when only the full display routine can lay out
// the row at s.  With the kept starts k (may be NULL) as they are for the
// text now, rows in runs of ideographs noted there are counted without
// reading the text, and the runs the rows laid out show are noted.
int LayPlainRows(Wenjian *w, Disco *d, LAKept *k, uint32_t s, uint32_t *ends, int most, bool *lineEnd) {
  Twxt *x = WjTwxt(w);
  uint32_t length = WjLength(w);
  if (!plainRows || !x || s >= length || most <= 0) return 0;
  TwxtEditMark mark = TwxtMarkEdits(x);
  if (mark.log == 0) return 0;  // changes could not be told
  if (k && (k->mark.log != mark.log || k->mark.serial != mark.serial)) k = nullptr;
  MarkupClearAltFlag();
  if (k && !k->runs.empty()) {
    int rows = LayUniformRows(w, d, k, s, ends, most);
    if (rows > 0) {
      *lineEnd = false;
      WjSeek(w, s);
      rowsMeasured += (uint64_t)rows;
      return rows;
    }
  }
  bool same = piece.twxt == x && piece.mark.log == mark.log && piece.mark.serial == mark.serial;
  const double left = ShowLineLeft(d, w, s);
  MarkupUniformSpan uniform[kMostPlainRows];
  most = std::min(most, kMostPlainRows);
  int rows = 0;
  for (int pass = 0; pass < 2 && rows == 0; pass++) {
    if (!ReadPiece(w, mark, s, same)) break;
    same = true;
    uint32_t at = s - piece.start;
    const char *bytes = piece.bytes.data() + at;
    uint32_t available = piece.length - at;
    DiscoSetPenX(d, left);
    int64_t refused = -1;
    rows = MeasurePlainRows(d, w, bytes, available, piece.textEnds, ends, 1, &refused, uniform);
    if (rows == 1 && most > 1 && bytes[ends[0] - 1] != '\n') {
      // The rows after the first continue its line, all from the same left edge.
      uint32_t first = ends[0];
      DiscoSetPenX(d, ShowLineLeft(d, w, s + first));
      rows += MeasurePlainRows(d, w, bytes + first, available - first, piece.textEnds, ends + 1, most - 1, nullptr,
                               uniform + 1);
      for (int i = 1; i < rows; i++) ends[i] += first;
    }
    if (rows > 0) {
      *lineEnd = bytes[ends[rows - 1] - 1] == '\n';
      for (int i = 0; i < rows; i++) ends[i] += s;
      if (k)
        for (int i = 0; i < rows; i++)
          if (uniform[i].bytes > 0) {
            uint32_t from = i == 0 ? s : ends[i - 1];
            RunsNote(k, uniform[i].widths, uniform[i].code, from, from + uniform[i].bytes);
          }
      break;
    }
    if (refused != MARKUP_PLAIN_PAST || at == 0) break;  // not plain: the full routine lays it out
    same = false;                                        // ran past the piece: read on from s
  }
  WjSeek(w, s);
  if (rows > 0) rowsMeasured += (uint64_t)rows;
  return rows;
}

uint64_t rowsLaidOut = 0;  // by LayRow and RowPass, for the tests

// Lays out the display row that starts at s with the full display routine;
// g is the start of the row before it (-1: none) and becomes s when this is
// the upper row of an annotation line, whose lower row starts at s again.
Row LayFullRow(Wenjian *w, Disco *d, uint32_t s, int64_t *g) {
  Row row = {true, false, s};
  if (WjSeek(w, s) != KV_OK && s != WjLength(w)) return row;
  StrBuf line;
  StrBufInit(&line);
  uint32_t want = kRowPieceFirst;
  uint32_t n = 0, got = 0;
  for (;;) {
    got = WjReadLineSpanUpTo(w, &line, want);
    if (got == 0) {
      StrBufFree(&line);
      return row;
    }
    // Whole when it holds the newline, or stopped short of the piece's size
    // (the text's end; a cut character costs at most a few bytes).
    bool whole = line.data[got - 1] == '\n' || got + (uint32_t)UTF8_MAX_BYTES < want || want >= kRowPieceMost;
    DiscoSetPenX(d, ShowLineLeft(d, w, s));
    MarkupClearAltFlag();
    StylePush(d);
    n = MeasureParsedLine(d, w, line.data);
    if (whole || n + kRowPieceMargin <= got) break;
    StylePop(d);
    want = std::min(want * 8, kRowPieceMost);
  }
  row.empty = false;
  if (n == 0) n = (uint32_t)std::max(1, Utf8CharLen(line.data));  // always move on
  if (MarkupAltFlag() != 1 || (int64_t)s == *g) {
    StyleDrop();
    row.next = s + n;
    row.lineEnd = n <= got && line.data[n - 1] == '\n';
  } else {
    StylePop(d);
    *g = s;
    row.next = s;
  }
  StrBufFree(&line);
  return row;
}

// Lays out the display row that starts at s (g as for LayFullRow).
Row LayRow(Wenjian *w, Disco *d, uint32_t s, int64_t *g) {
  rowsLaidOut++;
  uint32_t end = 0;
  bool lineEnd = false;
  if (LayPlainRows(w, d, nullptr, s, &end, 1, &lineEnd) == 1) return Row{false, lineEnd, end};
  rowsMeasured++;
  return LayFullRow(w, d, s, g);
}

// The rows of one pass that lays them out in order (a jump, a scroll up,
// laying out ahead, a count): rows of plain characters are measured many at
// a time and handed out as the pass reaches them; others are laid out one
// by one.  Nothing may change the Disco or the faces during a pass, and the
// text may change only past the rows laid out (a list fetching more).
class RowPass {
 public:
  // k: the kept starts of the table laid out (may be NULL), as KeptOf
  // answered them for the pass; rows measured at most `most` at a time (a
  // slice of idle work looks at its clock between them).
  RowPass(Wenjian *w, Disco *d, LAKept *k, int most = kRows) : w_(w), d_(d), k_(k), most_(std::min(most, kRows)) {}
  // Whether the row at s is measured anew (not one of the rows measured with
  // the one before it).
  bool Measures(uint32_t s) const { return next_ >= count_ || s != from_; }
  Row Lay(uint32_t s, int64_t *g) {
    rowsLaidOut++;
    if (next_ >= count_ || s != from_) {
      next_ = count_ = 0;
      count_ = LayPlainRows(w_, d_, k_, s, ends_, most_, &lineEnd_);
      if (count_ == 0) {
        rowsMeasured++;
        return LayFullRow(w_, d_, s, g);
      }
    }
    Row r = {false, next_ + 1 == count_ && lineEnd_, ends_[next_]};
    from_ = ends_[next_++];
    return r;
  }

 private:
  static constexpr int kRows = kMostPlainRows;
  Wenjian *w_;
  Disco *d_;
  LAKept *k_;
  int most_;
  uint32_t ends_[kRows];
  int count_ = 0, next_ = 0;
  uint32_t from_ = 0;  // the start of row next_
  bool lineEnd_ = false;
};

// Whether a row may start at `start` (at or past the end of the text):
// asks for more content first; a start exactly at the end is the empty
// last line of a text that ends with a newline.  The entry count is kept
// across the fetch: a filler may reset the table.
bool StartExists(Wenjian *w, LineArray *t, uint32_t start) {
  if (start < WjLength(w)) return true;
  if (WjUses(w)) {
    uint16_t count = t->count;
    uint32_t length;
    do {
      length = WjLength(w);
      if (start < length) break;
    } while (UUAppend(w) == KV_OK && WjLength(w) > length);
    t->count = count;
    if (start < WjLength(w)) return true;
  }
  return start == WjLength(w) && WjEndsWithNewline(w);
}

// A row start moved back to the lead byte of the character that holds it.
// A stray continuation byte (text in another code read as UTF-8) is a
// character of its own to the layout: when the byte found does not reach s,
// s stays, since moving back would start the row before the previous row's
// end and the layout would swing between the two starts for ever.
uint32_t LegalRowStart(Wenjian *w, uint32_t s) {
  uint32_t legal = WjLegalizeUTF8Position(w, s);
  if (legal >= s) return legal;
  uint32_t keep = WjPos(w);
  int lead = WjSeek(w, legal) == KV_OK ? WjGetc(w) : -1;
  WjSeek(w, keep);
  return lead >= 0 && legal + (uint32_t)Utf8LenFromLead((unsigned char)lead) > s ? legal : s;
}

LineArray *TableOf(Wenjian *w) {
  if (w && w == elsewhere.document) return elsewhere.table;
  return w ? WjLineArray(w) : nullptr;
}

// ---- kept row starts ----

// How far back a new kept start's line start is looked for before it is
// taken as unknown (0: the start is then dropped by any edit before it).
constexpr uint32_t kKeepLineSearch = 1u << 20;

void KeptForget(LAKept *k) {
  k->entries.clear();
  k->recent = UINT32_MAX;
  k->held.clear();
  k->cuts.clear();
  k->runs.clear();
  k->mark = {0, 0};
  k->ahead = 0;
  k->inLine = false;
  k->aheadDone = false;
  k->redoWanted = false;
  k->pageLast = {0, 1, 0, false};
  k->pageMarks.clear();
}

// A change of the text as laying out ahead sees it.
void AheadApply(LAKept *k, const TwxtEdit &e) {
  if (!k->aheadDone && (uint64_t)e.pos >= (uint64_t)k->ahead + LA_KEEP_GUARD) return;
  k->redo = k->redoWanted ? std::min(k->redo, e.pos) : e.pos;
  k->redoWanted = true;
  k->aheadDone = false;
}

// Applies one change of the text: the kept starts of the changed line from
// LA_KEEP_GUARD bytes before it up to its end go (the line wraps anew
// there), those after its end are held (they may come back once the rows
// meet them again), those of the lines after it move with their bytes.
void KeptApply(LAKept *k, const TwxtEdit &e) {
  const int64_t delta = (int64_t)e.added - (int64_t)e.removed;
  const uint64_t end = (uint64_t)e.pos + e.removed;
  auto moved = [&](const LAKept::Entry &x) {
    return LAKept::Entry{(uint32_t)(x.start + delta), (uint32_t)(x.line + delta), x.batch};
  };
  const uint32_t batch = k->batches + 1;
  bool holds = !k->held.empty();
  k->recent = UINT32_MAX;
  std::vector<LAKept::Entry> held;
  // Both lists stay in offset order: the held ones of the changed line come
  // after its kept ones that stay.
  auto sift = [&](std::vector<LAKept::Entry> &list, bool isHeld) {
    size_t to = 0;
    for (const LAKept::Entry &x : list) {
      if ((uint64_t)x.start + LA_KEEP_GUARD <= e.pos) {
        list[to++] = x;
      } else if ((uint64_t)x.line > end) {
        list[to++] = moved(x);
      } else if (x.start > end) {
        LAKept::Entry m = {(uint32_t)(x.start + delta), (uint32_t)(x.line > e.pos ? e.pos : x.line), x.batch};
        if (isHeld) {
          list[to++] = m;
        } else {
          m.batch = batch;
          held.push_back(m);
        }
      }
    }
    list.resize(to);
  };
  sift(k->entries, false);
  sift(k->held, true);
  if (!held.empty()) {
    k->batches = batch;
    std::vector<LAKept::Entry> merged(k->held.size() + held.size());
    auto before = [](const LAKept::Entry &a, const LAKept::Entry &b) { return a.start < b.start; };
    std::merge(k->held.begin(), k->held.end(), held.begin(), held.end(), merged.begin(), before);
    k->held = std::move(merged);
  }
  if (k->held.empty()) {
    k->cuts.clear();
    return;
  }
  if (holds || !held.empty()) {
    for (uint32_t &c : k->cuts)
      if (c > end) c = (uint32_t)(c + delta);
      else if (c > e.pos) c = e.pos;
    k->cuts.insert(std::upper_bound(k->cuts.begin(), k->cuts.end(), e.pos), e.pos);
  }
}

// Applies one change to the runs of ideographs: those before it stay, those
// after it move with their bytes, one it falls in keeps the whole
// characters on either side of it.
void RunsApply(LAKept *k, const TwxtEdit &e) {
  std::vector<LAKept::Run> &runs = k->runs;
  if (runs.empty()) return;
  const int64_t delta = (int64_t)e.added - (int64_t)e.removed;
  const uint64_t end = (uint64_t)e.pos + e.removed;
  // The runs end in order: those ending at or before the change stay as
  // they are; from the first that ends after it on, each is cut or moved.
  auto first = std::upper_bound(runs.begin(), runs.end(), e.pos,
                                [](uint32_t o, const LAKept::Run &r) { return o < r.end; });
  std::vector<LAKept::Run> cut;  // the pieces of those the change falls in
  auto it = first;
  for (; it != runs.end() && it->start < end; ++it) {
    uint32_t before = it->start + (e.pos > it->start ? (e.pos - it->start) / 3 * 3 : 0);
    if (before > it->start) cut.push_back({it->start, before, it->code});
    uint64_t after = it->start + (end - it->start + 2) / 3 * 3;
    if (after < it->end) cut.push_back({(uint32_t)(after + delta), (uint32_t)(it->end + delta), it->code});
  }
  for (auto moved = it; moved != runs.end(); ++moved) {
    moved->start = (uint32_t)(moved->start + delta);
    moved->end = (uint32_t)(moved->end + delta);
  }
  if (first != it || !cut.empty()) {
    auto at = runs.erase(first, it);
    runs.insert(at, cut.begin(), cut.end());
  }
  k->runLast = 0;
}

// Notes that the bytes [from, to) are unified ideographs of width `code`
// as the widths' filling `widths` knows them: the run they continue grows,
// or a new one is put in its place.
void RunsNote(LAKept *k, uint64_t widths, int32_t code, uint32_t from, uint32_t to) {
  if (k->runWidths != widths) {
    k->runs.clear();
    k->runWidths = widths;
  }
  auto continues = [&](const LAKept::Run &r) {
    return r.code == code && r.start <= from && from <= r.end && (from - r.start) % 3 == 0;
  };
  size_t at = k->runLast;
  if (at >= k->runs.size() || !continues(k->runs[at])) {
    auto it = std::upper_bound(k->runs.begin(), k->runs.end(), from,
                               [](uint32_t o, const LAKept::Run &r) { return o < r.start; });
    if (it != k->runs.begin() && continues(*(it - 1))) {
      at = (size_t)(it - 1 - k->runs.begin());
    } else {
      at = (size_t)(it - k->runs.begin());
      k->runs.insert(it, {from, from, code});
    }
  }
  LAKept::Run &r = k->runs[at];
  r.end = std::max(r.end, to);
  // The runs it now reaches, of its width and characters, join it; one it
  // overlaps otherwise ends where it begins.
  while (at + 1 < k->runs.size() && k->runs[at + 1].start <= r.end) {
    LAKept::Run &next = k->runs[at + 1];
    if (next.code == code && (next.start - r.start) % 3 == 0) {
      r.end = std::max(r.end, next.end);
      k->runs.erase(k->runs.begin() + (ptrdiff_t)at + 1);
    } else {
      r.end = std::min(r.end, next.start);  // touches one of another width
      break;
    }
  }
  k->runLast = at;
}

// The held start `s` and those after it taken back as kept: those of s's
// batch and line up to the next change or the next kept start, with `line`
// as their line start.  The held starts between the change before s and
// the last one taken back were passed by: they go, whatever their batch.
// Answers the last one taken back.
uint32_t TakeBack(LAKept *k, uint32_t s, uint32_t line) {
  auto at = std::lower_bound(k->held.begin(), k->held.end(), s,
                             [](const LAKept::Entry &e, uint32_t o) { return e.start < o; });
  if (at == k->held.end() || at->start != s) return s;
  const uint32_t oldLine = at->line;
  // One start may have been put aside by more than one change.
  uint32_t batches[4];
  int nBatches = 0;
  for (auto it = at; it != k->held.end() && it->start == s && nBatches < 4; ++it) batches[nBatches++] = it->batch;
  auto ofBatch = [&](const LAKept::Entry &e) { return std::find(batches, batches + nBatches, e.batch) != batches + nBatches; };
  auto cut = std::lower_bound(k->cuts.begin(), k->cuts.end(), s);  // the first change at or after s
  uint32_t limit = cut == k->cuts.end() ? UINT32_MAX : *cut;
  uint32_t floor = cut == k->cuts.begin() ? 0 : *(cut - 1);
  auto kept = std::upper_bound(k->entries.begin(), k->entries.end(), s,
                               [](uint32_t o, const LAKept::Entry &e) { return o < e.start; });
  if (kept != k->entries.end()) limit = std::min(limit, kept->start);
  bool there = kept != k->entries.begin() && (kept - 1)->start == s;  // kept as the row was laid out
  std::vector<LAKept::Entry> back;
  uint32_t lastBack = s;
  for (auto it = at; it != k->held.end() && it->start < limit; ++it) {
    if (!ofBatch(*it)) continue;
    if (it->line != oldLine) break;
    if (it->start == lastBack && (there || !back.empty())) continue;  // s itself, or a start twice
    back.push_back({it->start, line, 0});
    lastBack = it->start;
  }
  k->entries.insert(kept, back.begin(), back.end());
  auto first = at;
  while (first != k->held.begin() && (first - 1)->line == oldLine && (first - 1)->start > floor) --first;
  auto last = std::upper_bound(at, k->held.end(), lastBack,
                               [](uint32_t o, const LAKept::Entry &e) { return o < e.start; });
  k->held.erase(first, last);
  if (k->held.empty()) k->cuts.clear();
  return lastBack;
}

// Held starts before offset are no longer met by the laying out ahead: they go.
void DropHeldBefore(LAKept *k, uint32_t offset) {
  if (k->held.empty() || k->held.front().start >= offset) return;
  auto it = std::lower_bound(k->held.begin(), k->held.end(), offset,
                             [](const LAKept::Entry &e, uint32_t o) { return e.start < o; });
  k->held.erase(k->held.begin(), it);
  if (k->held.empty()) k->cuts.clear();
}

// The kept starts of the table, brought up to the text's present state;
// NULL without a Disco or memory.
LAKept *KeptOf(Wenjian *w, LineArray *t, const Disco *d) {
  if (!w || !t || !d) return nullptr;
  if (!t->kept) {
    t->kept = new (std::nothrow) LAKept;
    if (!t->kept) return nullptr;
  }
  LAKept *k = t->kept;
  uint64_t key = LALayoutKey(w, d);
  if (k->disco != d || k->key != key) {
    KeptForget(k);
    k->disco = d;
    k->key = key;
  }
  Twxt *x = WjTwxt(w);
  if (!x) return nullptr;
  TwxtEditMark now = TwxtMarkEdits(x);
  if (now.log != 0 && now.log == k->mark.log && now.serial == k->mark.serial) return k;  // no change since
  k->pageLast = {0, 1, 0, false};
  k->pageMarks.clear();
  if (k->mark.log != 0 &&
      (!k->entries.empty() || !k->held.empty() || !k->runs.empty() || k->ahead > 0 || k->aheadDone)) {
    static TwxtEdit edits[TWXT_EDIT_LOG];
    int n = TwxtEditsSince(x, k->mark, edits);
    if (n < 0) KeptForget(k);
    for (int i = 0; i < n; i++) {
      if (!k->entries.empty() || !k->held.empty()) KeptApply(k, edits[i]);
      RunsApply(k, edits[i]);
      AheadApply(k, edits[i]);
    }
  }
  k->mark = now;
  if (k->mark.log == 0) KeptForget(k);
  return k;
}

// The last kept start at or before offset, or NULL.
const LAKept::Entry *KeptAtOrBefore(const LAKept *k, uint32_t offset) {
  auto it = std::upper_bound(k->entries.begin(), k->entries.end(), offset,
                             [](uint32_t o, const LAKept::Entry &e) { return o < e.start; });
  return it == k->entries.begin() ? nullptr : &*(it - 1);
}

// The first newline at or after `from`, walking back from before `at` but
// not below `from`: the offset after it, or -1 when there is none.  The
// cursor is kept.
int64_t NewlineBack(Wenjian *w, uint32_t at, uint32_t from, const LAKept *k = nullptr) {
  constexpr uint32_t kSpan = 1u << 16;
  static char span[kSpan + 1];
  Twxt *x = WjTwxt(w);
  at = std::min(at, TwxtLength(x));
  if (at <= from) return -1;
  // Bytes of a run of ideographs hold no newline.
  if (k && !k->runs.empty()) {
    auto it = std::upper_bound(k->runs.begin(), k->runs.end(), from,
                               [](uint32_t o, const LAKept::Run &r) { return o < r.start; });
    if (it != k->runs.begin() && at <= (it - 1)->end) {
      TwxtEditMark now = TwxtMarkEdits(x);
      if (now.log != 0 && now.log == k->mark.log && now.serial == k->mark.serial) return -1;
    }
  }
  // The bytes the layout read last, when they are the text's as it is and
  // hold the span.
  if (piece.twxt == x && from >= piece.start && at <= piece.start + piece.length) {
    TwxtEditMark now = TwxtMarkEdits(x);
    if (now.log != 0 && now.log == piece.mark.log && now.serial == piece.mark.serial) {
      const char *p = piece.bytes.data() + (from - piece.start);
      const void *nl = memrchr(p, '\n', at - from);
      return nl ? (int64_t)from + (static_cast<const char *>(nl) - p) + 1 : -1;
    }
  }
  uint32_t keep = TwxtPos(x);
  int64_t found = -1;
  for (uint32_t hi = at; hi > from && found < 0;) {
    uint32_t lo = hi - from > kSpan ? hi - kSpan : from;
    if (TwxtSeek(x, lo) != KV_OK) break;
    uint32_t got = TwxtCopyOut(x, span, hi - lo, sizeof span);
    if (got == 0) break;
    if (const void *nl = memrchr(span, '\n', got))
      found = lo + (uint32_t)(static_cast<const char *>(nl) - span) + 1;
    hi = lo;
  }
  TwxtSeek(x, keep);
  return found;
}

// Keeps s, the start of a row laid out inside a line, when no kept start
// lies within LA_KEEP_SPACING before it and the line began at least that far
// back.  (Each row's measure starts from the plain style, so a row start is
// a restart point whatever markup came before it.)  Answers the kept starts
// (NULL without them).
void KeepIn(Wenjian *w, LAKept *k, uint32_t s);
LAKept *Keep(Wenjian *w, LineArray *t, Disco *d, uint32_t s) {
  LAKept *k = KeptOf(w, t, d);
  if (k) KeepIn(w, k, s);
  return k;
}

// The same with the kept starts brought up to date already (KeptOf): a
// pass gets them once, as nothing it does changes the text before the rows
// it lays out.
void KeepIn(Wenjian *w, LAKept *k, uint32_t s) {
  if (s >= k->recent && s - k->recent < LA_KEEP_SPACING) return;
  const LAKept::Entry *before = KeptAtOrBefore(k, s);
  if (before) k->recent = before->start;
  if (before && s - before->start < LA_KEEP_SPACING) return;
  if (s < LA_KEEP_SPACING) return;
  if (NewlineBack(w, s, s - LA_KEEP_SPACING, k) >= 0) return;
  uint32_t line;
  uint32_t floor = before ? before->start : (s > kKeepLineSearch ? s - kKeepLineSearch : 0);
  int64_t found = NewlineBack(w, s - LA_KEEP_SPACING, floor, k);
  if (found >= 0)
    line = (uint32_t)found;
  else if (before)
    line = before->line;
  else
    line = 0;  // at the text's start, or too far back to tell
  size_t at = before ? (size_t)(before - k->entries.data()) + 1 : 0;
  k->entries.insert(k->entries.begin() + (ptrdiff_t)at, {s, line, 0});
  k->recent = s;
}

// When s, a row start just laid out inside a line, is a held start, the
// rows from it on are those laid out before the change: it and the held
// starts after it come back (TakeBack).  Answers where laying out goes on:
// the last start taken back, or s.
uint32_t MeetHeld(Wenjian *w, LAKept *k, uint32_t s) {
  if (k->held.empty() || s < k->held.front().start) return s;
  auto at = std::lower_bound(k->held.begin(), k->held.end(), s,
                             [](const LAKept::Entry &e, uint32_t o) { return e.start < o; });
  if (at == k->held.end() || at->start != s) return s;
  // Its line's start: from the kept start before it, or looked for.
  const LAKept::Entry *before = KeptAtOrBefore(k, s);
  uint32_t floor = before ? before->start : (s > kKeepLineSearch ? s - kKeepLineSearch : 0);
  int64_t found = NewlineBack(w, s, floor, k);
  uint32_t line = found >= 0 ? (uint32_t)found : before ? before->line : 0;
  return TakeBack(k, s, line);
}

// Kept starts closer than this to the one before them were kept by one pass
// of a layout (which keeps one about every LA_KEEP_SPACING bytes), so the
// rows between them have been laid out.
constexpr uint32_t kKeptRunGap = 2 * LA_KEEP_SPACING;

// s, a kept start just met by laying out ahead, and the kept starts of its
// line after it that one pass kept with it: answers the last of them.
uint32_t PassKept(const LAKept *k, uint32_t s) {
  auto it = std::lower_bound(k->entries.begin(), k->entries.end(), s,
                             [](const LAKept::Entry &e, uint32_t o) { return e.start < o; });
  if (it == k->entries.end() || it->start != s) return s;
  while (it + 1 != k->entries.end() && (it + 1)->line == it->line && (it + 1)->start - it->start < kKeptRunGap) ++it;
  return it->start;
}

// A row start at or before offset to lay out from: the start of the line
// that holds the byte before offset, or a kept start after it in that line
// (strictly before offset when `before`).  The cursor is kept.
uint32_t RestartPoint(Wenjian *w, LineArray *t, uint32_t offset, bool before) {
  uint32_t length = WjLength(w);
  if (offset > length) offset = length;
  if (offset == 0) return 0;
  const LAKept::Entry *e = nullptr;
  LAKept *k = KeptOf(w, t, LADisco(w));
  if (k) e = KeptAtOrBefore(k, before ? offset - 1 : offset);
  uint32_t floor = e ? e->start : 0;
  // Like WjLineStart: the byte before offset belongs to the line wanted.
  int64_t found = NewlineBack(w, offset - 1, floor, k);
  return found >= 0 ? (uint32_t)found : floor;
}

// A row start near a far offset inside a long line, found without laying
// the line out from its start.  The first row start at or after p is one of
// the characters' starts within a row's reach of p (PlainRowReach); each is
// taken as a row start and the rows from them are laid out together, the
// lowest first, until they all meet in one start.  The rows that follow the
// first row start after p are among them all along, so the start they meet
// in is a row start of the line.
// PlainRowReach needs the characters before p to be elements of their own:
// no element of more than one character may reach into them from before.
// One laid out in a row lies within UINT16_MAX bytes of the row's start, so
// only those that begin in the kMarkupBack bytes before them are looked at
// (MarkupReachesPast).
// kNone: that cannot be told here, or the starts keep out of step (none
// met for kStartRows rows each at first, kStallManyRows rows each while
// many are left, or kStallRows rows each for the last few: a text that
// repeats itself, a line of characters of one width; in prose the last
// two or three may take a hundred rows to meet).  kTooFar:
// the rows reached the text's end, a newline, an annotation line or
// `limit` before they met.
constexpr uint32_t kFindNearFrom = 1u << 16;  // a restart point farther back than this is looked past
constexpr uint32_t kMarkupBack = UINT16_MAX + 1;
constexpr uint32_t kCellsBack = 4 * MARKUP_MAX_CELLS + 4;  // bytes enough for MARKUP_MAX_CELLS characters
constexpr size_t kStartRows = 16;
constexpr size_t kStallManyRows = 64;  // while more than kFewStarts are left
constexpr size_t kStallRows = 1024;
constexpr size_t kFewStarts = 3;

enum class Near { kFound, kTooFar, kNone };

// `known` is a row start before p: no element reaches past it.
Near MeetRows(Wenjian *w, Disco *d, uint32_t known, uint32_t p, uint32_t limit, uint32_t *found) {
  static char bytes[2 * kMarkupBack + 1];
  Twxt *x = WjTwxt(w);
  uint32_t length = WjLength(w);
  if (!x || p < known + kCellsBack || p >= length) return Near::kNone;
  const uint32_t cells = p - kCellsBack;
  const uint32_t from = std::max(known, cells > kMarkupBack ? cells - kMarkupBack : 0);
  if (TwxtSeek(x, from) != KV_OK) return Near::kNone;
  uint32_t want = std::min<uint32_t>(cells + kMarkupBack, length) - from;
  if (TwxtCopyOut(x, bytes, want, sizeof bytes) != want) return Near::kNone;
  // The line's bytes, as a row reads them.
  if (const void *nl = memchr(bytes + (cells - from), '\n', want - (cells - from)))
    want = (uint32_t)(static_cast<const char *>(nl) - bytes) + 1;
  bytes[want] = 0;
  if (MarkupReachesPast(bytes, cells - from)) return Near::kNone;
  const char *text = bytes + (cells - from);
  const uint32_t got = want - (cells - from);
  uint32_t before = kCellsBack;
  while (before < got && (static_cast<unsigned char>(text[before]) & 0xC0) == 0x80) before++;
  p = cells + before;
  DiscoSetPenX(d, ShowLineLeft(d, w, p));
  int64_t reach = PlainRowReach(d, w, text, before, got);
  if (reach <= 0) return Near::kNone;
  std::vector<uint32_t> starts;
  for (uint32_t at = before; at <= before + (uint32_t)reach; at++)
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) starts.push_back(cells + at);
  const size_t first = starts.size();
  size_t count = first;
  size_t since = 0;  // rows laid out since starts last met
  while (starts.size() > 1) {
    if (starts.front() > limit) return Near::kTooFar;
    if (starts.size() < count) {
      count = starts.size();
      since = 0;
    } else if (++since > (count == first ? kStartRows : count > kFewStarts ? kStallManyRows : kStallRows) * count) {
      return Near::kNone;
    }
    uint32_t s = starts.front();
    starts.erase(starts.begin());
    uint32_t end = 0;
    bool lineEnd = false;
    if (LayPlainRows(w, d, nullptr, s, &end, 1, &lineEnd) != 1) {
      int64_t g = -1;
      Row r = LayFullRow(w, d, s, &g);
      if (r.empty) return Near::kTooFar;
      end = r.next;
      lineEnd = r.lineEnd;
    }
    if (lineEnd || end <= s || end >= length) return Near::kTooFar;
    auto at = std::lower_bound(starts.begin(), starts.end(), end);
    if (at == starts.end() || *at != end) starts.insert(at, end);
  }
  if (starts.front() > limit) return Near::kTooFar;
  *found = starts.front();
  return Near::kFound;
}

// A line that repeats one piece of text over and over (a line of one
// character, a pasted piece many times) has rows that MeetRows never sees
// meet: the rows from any two starts keep in step.  A row's end depends
// only on the bytes from its start on, so a row start moved on by the
// piece's length is a row start moved on by as much, and the starts of the
// rows from a known row start, taken modulo the piece's length, soon come
// back to one met before: from there they repeat every so many bytes.  The
// rows are laid out from the known start `s0` until that happens, and the
// start nearest `limit` is counted out from them.  Only rows the quick
// measure lays out (plain characters: it refuses markup) and a piece of at
// most kPieceMost bytes that repeats unbroken from s0 to kRepeatCheckPast
// bytes past the start found are taken; kNone otherwise.
constexpr uint32_t kPieceMost = 1u << 14;
constexpr uint32_t kRepeatWindow = 1u << 16;
constexpr uint32_t kRepeatCheckPast = 8 * kCellsBack;  // well past a row's reach
constexpr size_t kCycleRowsMost = 1u << 15;

// The least p with b[i] == b[i + p] for every i (n when there is none).
uint32_t SmallestPeriod(const char *b, uint32_t n) {
  if (n == 0) return 0;
  std::vector<uint32_t> border(n, 0);  // the longest proper border of b[0, i]
  for (uint32_t i = 1, k = 0; i < n; i++) {
    while (k > 0 && b[i] != b[k]) k = border[k - 1];
    if (b[i] == b[k]) k++;
    border[i] = k;
  }
  return n - border[n - 1];
}

Near RepeatingRows(Wenjian *w, Disco *d, uint32_t s0, uint32_t limit, uint32_t *found) {
  static char window[kRepeatWindow + 1], chunk[kRepeatWindow + 1];
  Twxt *x = WjTwxt(w);
  const uint32_t length = WjLength(w);
  // The rows near the text's end are laid out as they stand.
  if (length > kRepeatCheckPast) limit = std::min(limit, length - kRepeatCheckPast);
  if (!x || limit <= s0 || limit - s0 < 2 * kRepeatWindow) return Near::kNone;
  const uint32_t checkEnd = limit + kRepeatCheckPast;
  if (TwxtSeek(x, s0) != KV_OK || TwxtCopyOut(x, window, kRepeatWindow, sizeof window) != kRepeatWindow)
    return Near::kNone;
  if (memchr(window, '\n', kRepeatWindow)) return Near::kNone;
  const uint32_t period = SmallestPeriod(window, kRepeatWindow);
  if (period > kPieceMost) return Near::kNone;
  // Whole pieces at a time: each span of the line must be the window's first.
  const uint32_t span = kRepeatWindow / period * period;
  for (uint32_t q = s0 + span; q < checkEnd; q += span) {
    const uint32_t n = std::min(span, checkEnd - q);
    if (TwxtSeek(x, q) != KV_OK || TwxtCopyOut(x, chunk, n, sizeof chunk) != n) return Near::kNone;
    if (memcmp(chunk, window, n) != 0) return Near::kNone;
  }
  // Where each start modulo the period was first met (s0 itself, which may
  // begin the line at its left edge, is not counted).
  std::vector<int32_t> seen(period, -1);
  std::vector<uint32_t> starts;
  uint32_t ends[kMostPlainRows];
  uint32_t s = s0;
  size_t from = 0, to = 0;  // starts[from] and starts[to] lie one repeat apart
  while (to == 0) {
    bool lineEnd = false;
    const int rows = LayPlainRows(w, d, nullptr, s, ends, kMostPlainRows, &lineEnd);
    if (rows <= 0 || lineEnd) return Near::kNone;
    for (int i = 0; i < rows && to == 0; i++) {
      if (ends[i] <= s || ends[i] > limit || starts.size() >= kCycleRowsMost) return Near::kNone;
      s = ends[i];
      int32_t &first = seen[(s - s0) % period];
      if (first >= 0) {
        from = (size_t)first;
        to = starts.size();
      } else {
        first = (int32_t)starts.size();
      }
      starts.push_back(s);
    }
  }
  const uint32_t repeat = starts[to] - starts[from];
  const uint32_t base = (limit - starts[from]) / repeat * repeat;
  uint32_t best = starts[from] + base;
  for (size_t i = from; i < to; i++)
    if (starts[i] + base <= limit) best = std::max(best, starts[i] + base);
  *found = best;
  return Near::kFound;
}

// A line of unified ideographs of one width that does not repeat itself
// (the hanzi of prose alone): the rows from any two starts keep in step, so
// MeetRows never sees them meet, and RepeatingRows finds no piece.  Every
// row after the first of its line that starts and overflows inside a run of
// such ideographs holds the same cells (MeasureUniformRows), so the rows are
// counted out from the known row start `s0` instead: a scan checks how far
// the run from a row start goes (each width looked up, nothing laid out),
// the rows that run holds are counted, and the row across its end (a
// character of another width, a mark) is measured the quick way; the next
// run starts after it, until the row holding `limit` is reached.  Rows from
// s0 that end their line lead to the next line (*line: its start).  The runs
// are noted in k, so that a search again near them reads nothing twice.
// kNone when a row is not plain or ends its line before `limit`, or when
// more than an eighth of the bytes are rows measured one by one (prose: the
// layout does better).
constexpr uint32_t kUniformPiece = 3u << 18;  // bytes read at a time
constexpr uint32_t kUniformRowRoom = 1u << 12;  // more than a row's bytes
constexpr int kUniformLeadRows = 16;            // rows from s0 looked through for the line's run
constexpr uint32_t kUniformMeasuredFree = 1u << 14;  // bytes measured by rows before their share counts

Near UniformRows(Wenjian *w, Disco *d, LAKept *k, uint32_t s0, uint32_t limit, uint32_t *found, uint32_t *line) {
  static std::vector<char> bytes;
  Twxt *x = WjTwxt(w);
  const uint32_t length = WjLength(w);
  // The rows near the text's end are laid out as they stand.
  if (length > kRepeatCheckPast) limit = std::min(limit, length - kRepeatCheckPast);
  if (!x || limit <= s0 || limit - s0 < kFindNearFrom) return Near::kNone;
  uint32_t s = s0, lineStart = *line;
  for (int i = 0;; i++) {
    uint32_t end = 0;
    bool lineEnd = false;
    if (i == kUniformLeadRows || LayPlainRows(w, d, nullptr, s, &end, 1, &lineEnd) != 1 || end <= s || end > limit)
      return Near::kNone;
    s = end;
    if (!lineEnd) break;
    lineStart = end;
  }
  const uint32_t from = s;
  const double left = ShowLineLeft(d, w, s);  // every row after the first of the line
  bytes.resize(kUniformPiece + 1);
  uint32_t start = 0, count = 0;  // the bytes read: [start, start + count)
  auto read = [&](uint32_t at) {
    const uint32_t n = std::min(kUniformPiece, length - at);
    if (TwxtSeek(x, at) != KV_OK || TwxtCopyOut(x, bytes.data(), n, bytes.size()) != n) return false;
    bytes[n] = 0;
    start = at;
    count = n;
    return true;
  };
  auto holds = [&](uint32_t at) {
    return at >= start && (at + kUniformRowRoom <= start + count || start + count == length);
  };
  uint32_t measured = 0;  // bytes of rows measured one by one
  // Row starts passed, about every LA_KEEP_SPACING bytes as a layout keeps
  // them: a search again near them starts there.
  std::vector<LAKept::Entry> keep;
  uint32_t kept = lineStart;
  auto passed = [&](uint32_t at) {
    if (at - kept >= LA_KEEP_SPACING) {
      keep.push_back({at, lineStart, 0});
      kept = at;
    }
  };
  while (s <= limit) {
    // The run of ideographs of one width from s, and the bytes of each row
    // in it (0: none fits in it): noted before, else scanned.
    const uint32_t want = (uint32_t)std::min<uint64_t>(length, (uint64_t)limit + kUniformRowRoom);
    MarkupUniformSpan span = {0, 0, 0};
    uint32_t runEnd = s, row = 0;
    auto noted = std::upper_bound(k->runs.begin(), k->runs.end(), s,
                                  [](uint32_t o, const LAKept::Run &r) { return o < r.start; });
    const bool known = noted != k->runs.begin() && s < (noted - 1)->end && (s - (noted - 1)->start) % 3 == 0;
    for (int pass = known ? 0 : 1; pass < 2 && row == 0; pass++) {
      span = pass == 0 ? MarkupUniformSpan{k->runWidths, (noted - 1)->code, 0} : MarkupUniformSpan{0, 0, 0};
      runEnd = pass == 0 ? (noted - 1)->end : s;
      while (runEnd < want) {
        if (!holds(runEnd) && !read(runEnd)) return Near::kNone;
        const uint32_t there = start + count - runEnd;
        const uint32_t got = MeasureUniformIdeographs(d, w, bytes.data() + (runEnd - start), there, &span);
        runEnd += got;
        if (got == 0 || got < there / 3 * 3) break;
      }
      if (span.code > 0 && runEnd > s) {
        MarkupUniformSpan run = {span.widths, span.code, runEnd - s};
        uint32_t end = 0;
        DiscoSetPenX(d, left);
        if (MeasureUniformRows(d, w, run, &end, 1) == 1) row = end;
      }
    }
    if (row > 0) RunsNote(k, span.widths, span.code, s, runEnd);
    if (row > 0) {
      // Each row start s + j * row is one while the cell that overflows the
      // row before it lies in the run.
      const uint32_t rows = std::min((limit - s) / row, (runEnd - 3 - s) / row);
      const uint32_t step = (LA_KEEP_SPACING + row - 1) / row;
      for (uint32_t j = step; j < rows; j += step) passed(s + j * row);
      s += rows * row;
      passed(s);
      if (limit - s < row) break;  // the row holding limit
    }
    // The row across the run's end, measured as a row of plain characters.
    if (!holds(s) && !read(s)) return Near::kNone;
    uint32_t end = 0;
    int64_t refused = -1;
    MarkupClearAltFlag();
    DiscoSetPenX(d, left);
    const bool textEnds = start + count >= length && !WjUses(w);
    if (MeasurePlainRows(d, w, bytes.data() + (s - start), start + count - s, textEnds, &end, 1, &refused) != 1 ||
        bytes[s - start + end - 1] == '\n')
      return Near::kNone;
    rowsMeasured++;
    measured += end;
    if (measured > kUniformMeasuredFree && measured > (s - from) / 8) return Near::kNone;
    if (s + end > limit || s + end >= length) break;
    s += end;
    passed(s);
  }
  WjSeek(w, s);
  *found = s;
  *line = lineStart;
  // (No start was kept between the known one and limit.)
  auto at = std::upper_bound(k->entries.begin(), k->entries.end(), from,
                             [](uint32_t o, const LAKept::Entry &e) { return o < e.start; });
  k->entries.insert(at, keep.begin(), keep.end());
  return Near::kFound;
}

// RestartPoint, or where that lies more than kFindNearFrom bytes back inside
// a line, a row start found near offset (MeetRows; where rows keep in step,
// counted out in runs of ideographs of one width, UniformRows, or in a
// line that repeats itself, RepeatingRows), which is then kept.
// Only the last kFindNearFrom bytes are looked through for a newline first:
// MeetRows needs no line start, so the whole line is read back only when it
// finds nothing.
uint32_t RestartPointNear(Wenjian *w, LineArray *t, uint32_t offset, bool before) {
  offset = std::min(offset, WjLength(w));
  Disco *d = LADisco(w);
  LAKept *k = d ? KeptOf(w, t, d) : nullptr;
  if (!k || offset <= kFindNearFrom) return RestartPoint(w, t, offset, before);
  const LAKept::Entry *e = KeptAtOrBefore(k, before ? offset - 1 : offset);
  const uint32_t floor = e ? e->start : 0;
  if (offset - floor <= kFindNearFrom) return RestartPoint(w, t, offset, before);
  int64_t newline = NewlineBack(w, offset - 1, offset - kFindNearFrom, k);
  if (newline >= 0) return (uint32_t)newline;
  // At or below the line's start, as a kept start's line must be (no
  // newline was looked for farther back).
  const uint32_t line = e ? e->line : 0;
  const uint32_t limit = before ? offset - 1 : offset;
  const uint32_t cursor = WjPos(w);
  uint32_t found = floor;
  bool met = false;
  StylePush(d);
  // Nearer first (the fewer characters measured); rows that did not meet
  // before the offset, or that could not be told there (characters a row's
  // reach cannot pass over, rows kept in step by a stretch of the text),
  // are laid out again from farther back, which costs less than the line
  // from its last kept start when that is far.
  for (uint32_t back : {16384u, 65536u, 262144u}) {
    if (offset - floor <= back + kCellsBack) break;
    Near near = MeetRows(w, d, floor, offset - back, limit, &found);
    met = near == Near::kFound;
    if (met) break;
  }
  uint32_t lineOf = line;
  // The rows keep in step in a line of ideographs of one width: counted out
  // from the kept start before the offset (or the text's start).
  if (!met) met = UniformRows(w, d, k, floor, limit, &found, &lineOf) == Near::kFound;
  if (!met) {
    // The rows may keep in step because the line repeats itself: counted
    // out from a known row start before the offset.
    const uint32_t known = RestartPoint(w, t, offset, before);
    if (known != floor) lineOf = known;  // a line start
    met = RepeatingRows(w, d, known, limit, &found) == Near::kFound;
    if (!met) found = known;
  }
  StylePop(d);
  WjSeek(w, cursor);
  if (!met) return found;
  auto at = std::upper_bound(k->entries.begin(), k->entries.end(), found,
                             [](uint32_t o, const LAKept::Entry &x) { return o < x.start; });
  if (at == k->entries.begin() || (at - 1)->start != found) k->entries.insert(at, {found, lineOf, 0});
  return found;
}

// ---- laying out ahead ----

constexpr uint32_t kScanPiece = 1u << 16;  // bytes looked through for newlines at a time
constexpr int kRowsBetweenClockLooks = 16;
// Rows measured at a time in a slice: a row of characters not measured
// before (each glyph loaded) takes a millisecond or more.
constexpr int kRowsMeasuredInASlice = 2;

// The last kept start of the line that begins at lineStart, or lineStart.
uint32_t ResumePoint(const LAKept *k, uint32_t lineStart) {
  auto it = std::upper_bound(k->entries.begin(), k->entries.end(), lineStart,
                             [](uint32_t o, const LAKept::Entry &e) { return o < e.start; });
  uint32_t resume = lineStart;
  for (; it != k->entries.end() && it->line == lineStart; ++it) resume = it->start;
  return resume;
}

// Room in k for the starts laying out from `ahead` to `length` may keep (at
// most one every LA_KEEP_SPACING bytes), made before the first: a table
// grown by doubling as it fills copies itself into fresh memory in one step
// (at 64 MB into a line, 196 KB into a new 393 KB: milliseconds of a slice,
// most of them the first touch of the new pages).  Room made and not filled yet costs no
// pages.  A text that has grown since gets at least twice the room, so
// that one growing a little at a time is not copied at every slice.
// Without the memory for it the table grows as it fills.
void RoomForKept(LAKept *k, uint32_t ahead, uint32_t length) {
  const size_t wanted = k->entries.size() + (length - std::min(ahead, length)) / LA_KEEP_SPACING + 1;
  const size_t room = k->entries.capacity();
  if (room >= wanted) return;
  try {
    k->entries.reserve(std::max(wanted, 2 * room));
  } catch (const std::bad_alloc &) {
  }
}

// One text's share of LALayOutAhead: lines of at most LA_KEEP_SPACING bytes
// (which keep no row starts) are passed over by their newlines, longer ones
// are laid out row by row from where their kept starts end.  At least one
// step is taken.  Rows of some texts take milliseconds each: `timed` (with
// time to spend), the clock is looked at after every row, not only after
// each step of kRowsBetweenClockLooks rows.  The text's cursor is kept.  True while work is left.
bool LayOutAheadIn(Wenjian *w, LineArray *t, Disco *d, TimeSliceClock::time_point until, bool timed) {
  LAKept *k = KeptOf(w, t, d);
  if (!k || k->aheadDone) return false;
  Twxt *x = WjTwxt(w);
  uint32_t length = WjLength(w);
  uint32_t cursor = WjPos(w);
  if (k->redoWanted) {
    // Back to a row start the change left as it was: a kept start before it
    // in its line (those within LA_KEEP_GUARD of it are gone), or the line's start.
    k->ahead = RestartPoint(w, t, std::min(std::min(k->redo, k->ahead), length), false);
    k->inLine = true;
    k->redoWanted = false;
  }
  RoomForKept(k, k->ahead, length);
  static char piece[kScanPiece + 1];
  int64_t g = -1;
  RowPass pass(w, d, k, timed ? kRowsMeasuredInASlice : kMostPlainRows);
  uint32_t learned = 0;
  bool spent = false;  // the slice's time ran out while learning advances
  for (bool first = true; !spent && (first || TimeSliceNow() < until); first = false) {
    uint32_t s = k->ahead;
    if (s >= length) {
      k->aheadDone = true;
      break;
    }
    if (k->inLine) {
      for (int i = 0; i < kRowsBetweenClockLooks && k->inLine && s < length; i++) {
        if (timed && i > 0 && TimeSliceNow() >= until) break;
        if (timed && pass.Measures(s) && !LearnWidthsAhead(w, d, s, &learned, until, first && i == 0)) {
          spent = true;
          break;
        }
        Row r = pass.Lay(s, &g);
        if (r.empty) {
          k->aheadDone = true;
          break;
        }
        uint32_t next = r.next;
        // (The end of a text whose last line has no newline starts no row.)
        if (!r.lineEnd && r.next != s && r.next < length) {
          const LAKept::Entry *known = KeptAtOrBefore(k, r.next);
          bool met = known && known->start == r.next;
          KeepIn(w, k, r.next);
          // Met a row start held since a change: the rows after it are known.
          next = MeetHeld(w, k, r.next);
          // Met a row start a layout on demand kept since: the rows it laid
          // out after it are known too.
          if (next == r.next && met) next = PassKept(k, r.next);
        }
        if (next != r.next) g = -1;
        if (r.lineEnd) k->inLine = false;
        s = k->ahead = next;
        DropHeldBefore(k, s);
      }
      if (k->aheadDone) break;
      continue;
    }
    // s is a line start: pass over the short lines after it.
    uint32_t n = std::min(kScanPiece, length - s);
    if (TwxtSeek(x, s) != KV_OK) break;
    uint32_t got = TwxtCopyOut(x, piece, n, sizeof piece);
    if (got == 0) break;
    uint32_t i = 0;
    for (;;) {
      const char *nl = static_cast<const char *>(memchr(piece + i, '\n', got - i));
      uint32_t lineLength = nl ? (uint32_t)(nl - (piece + i)) : got - i;
      if (lineLength > LA_KEEP_SPACING) {
        k->ahead = ResumePoint(k, s + i);
        k->inLine = true;
        g = -1;
        break;
      }
      if (!nl) {
        // The line goes on past the piece: the next look starts at it
        // (or the text ends here, in a short line).
        k->ahead = s + got >= length ? length : s + i;
        break;
      }
      i = (uint32_t)(nl - piece) + 1;
      if (i == got) {
        k->ahead = s + got;
        break;
      }
    }
    DropHeldBefore(k, k->ahead);
  }
  if (k->aheadDone) {
    k->held.clear();
    k->cuts.clear();
  }
  WjSeek(w, cursor);
  return !k->aheadDone;
}

int64_t TopOffset(LineArray *t) { return At(t, t->topRow); }

bool IsPairAtTop(LineArray *t) {
  return t->topRow + 1 < t->count && At(t, t->topRow) == At(t, t->topRow + 1);
}

}  // namespace

// ---- life and resets -------------------------------------------------------------------

LineArray *LACreate() {
  LineArray *table = MemNewRecord<LineArray>();
  if (!table) {
    SorryNoMemory(LA_NO_MEMORY_SITE);
    return nullptr;
  }
  table->count = 1;  // offsets[0], topLine and lastBreak are already 0
  return table;
}

void LAFree(LineArray *table) {
  if (!table) return;
  KV_CHECK_OR_RETURN_VOID(table);
  delete table->kept;
  table->kept = nullptr;
  MemFreeRecord(table);
}

void LAInitAt(LineArray *table, uint32_t offset) {
  KV_CHECK_OR_RETURN_VOID(table);
  table->head = 0;
  table->count = 1;
  table->topRow = 0;
  table->offsets[0] = offset;
}

void LAReset(LineArray *table) {
  KV_CHECK_OR_RETURN_VOID(table);
  LAInitAt(table, 0);
  table->topLine = 0;
}

void LAResetOf(Wenjian *document) {
  LineArray *table = TableOf(document);
  if (table) LAReset(table);
}

uint32_t LAEntry(const LineArray *table, int k) {
  return table->offsets[(table->head + k) & LA_RING_MASK];
}

Disco *LADisco(Wenjian *document) {
  if (document && document == elsewhere.document) return elsewhere.disco;
  Disco *d = nullptr;
  if (document && WjVindo(document)) d = VVDisco(WjVindo(document));
  return d ? d : testDisco;
}

void LASetDiscoForTest(Disco *disco) { testDisco = disco; }

void LASetPlainRowsForTest(bool on) { plainRows = on; }

uint64_t LARowsLaidOutForTest() { return rowsLaidOut; }
uint64_t LARowsMeasuredForTest() { return rowsMeasured; }

void LALayOutElsewhere(Wenjian *document, LineArray *table, Disco *disco) {
  elsewhere = {document, table, disco};
}

void LALayOutAtHome() { elsewhere = {nullptr, nullptr, nullptr}; }

// ---- row starts ------------------------------------------------------------------------

int64_t LAGet(Wenjian *w, int row) {
  LineArray *t = TableOf(w);
  if (!t) return 0;
  KV_CHECK_OR_RETURN(t, -1);
  if (row < 0) {
    ReportErrorText("LAGet row<topRow");
    return -1;
  }
  if (row >= LA_NLINES) {
    ReportErrorText("LA_NLINES");
    return -1;
  }
  int d = t->topRow + row;
  // The two entries before the one asked for are always laid out again.
  if (t->count >= d) t->count = (uint16_t)std::max(1, d - 1);
  if (d < t->count) {
    uint32_t offset = At(t, d);
    return offset > WjLength(w) ? -1 : (int64_t)offset;
  }
  Disco *disco = LADisco(w);
  if (!disco) {
    ReportErrorText("D NULL in LineArrayGetWithExS");
    return -1;
  }
  int toDo = d - t->count + 1;
  if (toDo <= 0) {
    ReportWarning("rowsToCalculate", nullptr);
    return -1;
  }
  uint32_t s = LegalRowStart(w, At(t, t->count - 1));
  At(t, t->count - 1) = s;
  int64_t g = t->count >= 2 ? (int64_t)At(t, t->count - 2) : -1;
  for (int i = 0; i < toDo; i++) {
    Row r = LayRow(w, disco, s, &g);
    if (r.empty) return -1;
    if (r.next >= WjLength(w) && !StartExists(w, t, r.next)) return -1;
    if (!Append(t, r.next, LA_ERR_RING_FULL)) return -1;
    if (!r.lineEnd && r.next != s) Keep(w, t, disco, r.next);
    s = r.next;
  }
  return s;
}

KVStatus LASetRow(Wenjian *w, int row, uint32_t offset) {
  LineArray *t = TableOf(w);
  if (!t) return KV_NOT_OK;
  KV_CHECK_OR_RETURN(t, KV_ERR_BOGUS_STRUCT);
  int a = t->topRow + row;
  if (row < 0 || a >= LA_NLINES + t->topRow) {
    SorryInvalidStruct(LA_FILE, LA_ERR_ROW_GAP);
    return KV_NOT_OK;
  }
  if (offset == 0 && a != 0) {
    SorryInvalidStruct(LA_FILE, LA_ERR_ZERO_OFFSET);
    return KV_NOT_OK;
  }
  if (a < t->count) {
    // A new start of the top row (a page put in front of a list moves it
    // on) leaves its line unknown.
    if (row == 0 && At(t, a) != offset) t->topLine = offset == 0 ? 0 : LA_TOPLINE_UNKNOWN;
    At(t, a) = offset;
    t->count = (uint16_t)(a + 1);
    return KV_OK;
  }
  if (a > t->count) {
    SorryInvalidStruct(LA_FILE, LA_ERR_ROW_GAP);
    return KV_NOT_OK;
  }
  return Append(t, offset, LA_ERR_SET_RING_FULL) ? KV_OK : KV_NOT_OK;
}

// ---- scrolling -------------------------------------------------------------------------

KVStatus LAScrollDown(Wenjian *w) {
  LineArray *t = TableOf(w);
  if (!t) return KV_NOT_OK;
  KV_CHECK_OR_RETURN(t, KV_ERR_BOGUS_STRUCT);
  if (t->topRow + 1 < t->count) {
    t->topRow++;
  } else {
    Disco *disco = LADisco(w);
    if (!disco) {
      ReportErrorText("D NULL in LineArrayGetWithExS");
      return KV_NOT_OK;
    }
    uint32_t s = At(t, t->topRow);
    int64_t g = t->count >= 2 ? (int64_t)At(t, t->count - 2) : -1;
    Row r = LayRow(w, disco, s, &g);
    if (r.empty) return KV_NOT_OK;
    if (r.next >= WjLength(w) && !StartExists(w, t, r.next)) return KV_NOT_OK;
    if (!r.lineEnd && r.next != s) Keep(w, t, disco, r.next);
    if (t->count < LA_NLINES) {
      At(t, t->count) = r.next;
      t->count++;
      t->topRow++;
    } else {  // the oldest entry makes room; topRow then names the new row
      At(t, t->count) = r.next;
      t->head = (uint16_t)((t->head + 1) & LA_RING_MASK);
    }
  }
  if (t->topLine != LA_TOPLINE_UNKNOWN) t->topLine++;
  return KV_OK;
}

KVStatus LAScrollUp(Wenjian *w) {
  LineArray *t = TableOf(w);
  if (!t) return KV_NOT_OK;
  KV_CHECK_OR_RETURN(t, KV_ERR_BOGUS_STRUCT);
  if (t->topRow > 0) {
    t->topRow--;
  } else {
    uint32_t b = At(t, 0);
    if (b == 0 || WjLength(w) == 0) return KV_NOT_OK;
    Disco *disco = LADisco(w);
    if (!disco) {
      ReportErrorText("D NULL in LineArrayGetWithExS");
      return KV_NOT_OK;
    }
    // Re-reach b from the start of the line that holds the byte before it,
    // or from a kept row start of that line before b.
    uint32_t lineStart = RestartPointNear(w, t, b, true);
    uint32_t ring[LA_NLINES];
    int64_t e = 0;
    ring[0] = lineStart;
    int64_t g = -1;
    uint32_t s = lineStart;
    LAKept *k = KeptOf(w, t, disco);
    RowPass pass(w, disco, k);
    while (s < b) {
      Row r = pass.Lay(s, &g);
      if (r.empty) {
        SorryInvalidStruct(LA_FILE, LA_ERR_SCROLL_UP_READ);
        return KV_NOT_OK;
      }
      if (!r.lineEnd && r.next != s && k) KeepIn(w, k, r.next);
      s = r.next;
      e++;
      ring[e & LA_RING_MASK] = s;
    }
    if (e + 1 < LA_NLINES) {
      int oldCount = t->count;
      uint32_t old[LA_NLINES];
      for (int k = 0; k < oldCount; k++) old[k] = At(t, k);
      t->head = 0;
      for (int k = 0; k <= e; k++) t->offsets[k] = ring[k];
      t->count = (uint16_t)(e + 1);
      t->topRow = (uint16_t)(e - 1);
      if (s == b)
        for (int k = 1; k < oldCount && t->count < LA_NLINES; k++) t->offsets[t->count++] = old[k];
    } else {
      for (int k = 0; k < LA_NLINES; k++) t->offsets[k] = ring[k];
      t->head = (uint16_t)((e + 1) & LA_RING_MASK);
      t->count = LA_NLINES;
      t->topRow = LA_NLINES - 2;
    }
  }
  if (t->topLine != LA_TOPLINE_UNKNOWN) t->topLine--;
  return KV_OK;
}

void LARestartAt(Wenjian *w, uint32_t offset) {
  LineArray *t = TableOf(w);
  if (!t) return;
  KV_CHECK_OR_RETURN_VOID(t);
  if (WjSeek(w, offset) != KV_OK) offset = WjSeekEndAll(w);
  uint32_t start = RestartPointNear(w, t, offset, false);
  WjSeek(w, start);
  LAInitAt(t, start);
  t->topLine = start == 0 ? 0 : LA_TOPLINE_UNKNOWN;
}

namespace {

// Bytes between the restart point and the offset beyond which the rows in
// between are laid out in one pass, not by scrolling down row by row.
constexpr uint32_t kRunForwardFrom = 2048;
// Bytes before the top within which a relayout finds the row holding it.
constexpr uint32_t kRelayoutReach = 65536;

// A new table whose last entry is the row that holds offset (the row of the
// text's end for an offset past it), laid out in one forward pass from a
// restart point, with as many rows before it as the ring holds; the top row
// is `row` rows above it where there are so many.  The rows a scroll would
// have laid out one at a time are each laid out once here.
void RestartNear(Wenjian *w, LineArray *t, uint32_t offset, int row) {
  LARestartAt(w, offset);
  uint32_t start = LAEntry(t, 0);
  Disco *disco = LADisco(w);
  if (!disco || offset <= start || offset - start < kRunForwardFrom) return;
  static uint32_t ring[LA_NLINES];
  uint64_t e = 0;
  ring[0] = start;
  int64_t g = -1;
  uint32_t s = start;
  bool whole = true;  // every row from `start` is in the ring's count
  // No held start lies between the rows looked at and heldAhead (a pass
  // adds none: only a change of the text holds starts).
  uint32_t heldAhead = 0;
  LAKept *k = KeptOf(w, t, disco);
  RowPass pass(w, disco, k);
  for (;;) {
    Row r = pass.Lay(s, &g);
    if (r.empty || r.next > offset) break;
    if (r.next >= WjLength(w)) {
      if (!StartExists(w, t, r.next)) break;
      k = KeptOf(w, t, disco);  // a list may have fetched more
    }
    if (!r.lineEnd && r.next != s) {
      if (k) KeepIn(w, k, r.next);
      // Met a row start held since a change: the rows after it are those
      // laid out before, so the pass goes on from the kept start nearest
      // the offset.
      if (k && !k->held.empty() && r.next >= heldAhead) {
        if (MeetHeld(w, k, r.next) != r.next) {
          uint32_t from = RestartPoint(w, t, offset, false);
          if (from > r.next) {
            s = from;
            e = 0;
            ring[0] = s;
            g = -1;
            whole = false;
            continue;
          }
        }
        auto after = std::upper_bound(k->held.begin(), k->held.end(), r.next,
                                      [](uint32_t o, const LAKept::Entry &x) { return o < x.start; });
        heldAhead = after == k->held.end() ? UINT32_MAX : after->start;
      }
    }
    s = r.next;
    e++;
    ring[e & LA_RING_MASK] = s;
  }
  uint64_t count = std::min<uint64_t>(e + 1, LA_NLINES);
  t->head = 0;
  for (uint64_t k = 0; k < count; k++) t->offsets[k] = ring[(e + 1 - count + k) & LA_RING_MASK];
  t->count = (uint16_t)count;
  int top = std::max<int>(0, (int)count - 1 - std::max(0, row));
  // The lower row of an annotation pair is never the top one alone.
  if (top > 0 && t->offsets[top] == t->offsets[top - 1]) top--;
  t->topRow = (uint16_t)top;
  t->topLine = whole && start == 0 && count == e + 1 ? (uint64_t)top : LA_TOPLINE_UNKNOWN;
}

}  // namespace

void LAScrollToRow(Wenjian *w, uint32_t offset, int row) {
  while ((int64_t)offset < LAGet(w, row))
    if (LAScrollUp(w) != KV_OK) break;
  // Each scroll must move the row's start on (an annotation pair keeps it
  // once): a layout that does not is left where it is rather than looped on.
  int64_t last = -1;
  int still = 0;
  for (;;) {
    int after = row + 1;
    int64_t here = LAGet(w, row);
    if (here >= 0 && here <= last && ++still > 1) break;
    if (here > last) still = 0;
    last = here;
    if (here >= 0 && here == LAGet(w, row + 1)) after = row + 2;  // an annotation pair
    int64_t next = LAGet(w, after);
    if (next < 0 || (int64_t)offset < next) break;
    if (LAScrollDown(w) != KV_OK) break;
  }
}

void LAScrollTo(Wenjian *w, uint32_t offset, int row) {
  if (!TableOf(w)) return;
  if (offset == 0) {
    LAResetOf(w);
    return;
  }
  int64_t c = LAGet(w, row);
  if (c >= 0 && (int64_t)offset >= c) {
    int64_t next = LAGet(w, row + 1);
    if ((int64_t)offset == c || next < 0 || (int64_t)offset < next) return;
  }
  int64_t distance = c < 0 ? LA_JUMP_RESTART + 1 : std::llabs((int64_t)offset - c);
  if (distance > LA_JUMP_RESTART) RestartNear(w, TableOf(w), offset, row);
  LAScrollToRow(w, offset, row);
}

int LARowOf(Wenjian *w, uint32_t offset, int rows) {
  if (!TableOf(w)) return -2;
  int64_t first = LAGet(w, 0);
  if (first < 0 || (int64_t)offset < first) return -2;
  int64_t previous = first;
  for (int i = 1; i <= rows && i < LA_NLINES; i++) {
    int64_t start = LAGet(w, i);
    if (start < 0) {
      // Past the last row: the end of an unterminated last line is its row's.
      uint32_t length = WjSeekEndAll(w);
      if (offset <= length && !WjEndsWithNewline(w)) return i - 1;
      return -2;
    }
    if ((int64_t)offset < start) return i - 1;
    if ((int64_t)offset == start && previous != start) {
      if (i + 1 < LA_NLINES && LAGet(w, i + 1) == start) return i + 1 >= rows ? -2 : i + 1;
      if (offset >= WjLength(w)) {
        WjSeekEndAll(w);
        if (!WjEndsWithNewline(w)) return i - 1;
      }
      return i == rows ? -2 : i;
    }
    previous = start;
  }
  return -2;
}

void LAMakeVisible(Wenjian *w, uint32_t offset, int rows) {
  if (!TableOf(w)) return;
  if (rows < 1 || rows > LA_NLINES) {
    SorryInvalidStruct(LA_FILE, LA_ERR_ROWS);
    return;
  }
  if (LARowOf(w, offset, rows) >= 0) return;
  LAScrollTo(w, offset, rows / 2);
  if (rows == 1) {
    if (LARowOf(w, offset, rows) == -2) LAScrollDown(w);
    return;
  }
  while (LAGet(w, rows - 1) == -1)
    if (LAScrollUp(w) != KV_OK) break;
}

void LARelayout(Wenjian *w) {
  LineArray *t = TableOf(w);
  if (!t) return;
  KV_CHECK_OR_RETURN_VOID(t);
  t->layoutKey = LALayoutKey(w, LADisco(w));
  // The old top starts a row only in the old layout: the new table starts
  // at the row that holds it now, laid out from a restart point before it,
  // so that the rows shown are those a layout from the start gives (a count
  // of the rows above would otherwise move the top while it is drawn).
  // The page found last began at a line of the old layout too.
  uint32_t top = (uint32_t)TopOffset(t);
  t->lastBreak = 0;
  if (top == 0) {
    LAReset(t);
    return;
  }
  // Far into a long line with no kept row start near (they are forgotten
  // when the width changes), that pass would run over much of the line at
  // every step of a resize: a row start near the top is looked for (and
  // kept), and where none is found the old top is taken as a row start.
  // Such a text is too long for the scroll bar to count its rows.
  if (top - RestartPoint(w, t, top, false) > kRelayoutReach &&
      top - RestartPointNear(w, t, top, false) > kRelayoutReach) {
    LAInitAt(t, top);
    t->topLine = LA_TOPLINE_UNKNOWN;
    return;
  }
  RestartNear(w, t, top, 0);
  LAScrollToRow(w, top, 0);
}

// Bytes above a far selection end from which LARecalculate scrolls down to
// it, at the least and for each row of the window: more than the window's
// rows hold, so that it starts above the top it stops at.
constexpr uint32_t kFarEndBack = 1u << 14;

void LARecalculate(Wenjian *w, int rows) {
  LineArray *t = TableOf(w);
  if (!t) return;
  KV_CHECK_OR_RETURN_VOID(t);
  uint32_t start = 0, end = 0;
  WjGetSel(w, &start, &end);
  uint32_t top = (uint32_t)TopOffset(t);
  bool wasPair = IsPairAtTop(t);
  if (start < top || start - top > LA_EDIT_RESTART) {
    RestartNear(w, t, start, 0);
    LAScrollToRow(w, start, 0);
  } else {
    RestartNear(w, t, top, 0);
    LAScrollToRow(w, top, 0);
    if (rows >= 1 && LARowOf(w, end, rows) < 0) {
      // A far end (an Undo that gives a big change back selected): the
      // scroll down to it starts from a row some way above it, laid out to
      // in one pass, not from the top a row at a time.  From a row above
      // the top it stops at, it passes the rows a scroll from the top
      // passes, and stops where that would.
      uint32_t back = std::max<uint32_t>(kFarEndBack, (uint32_t)rows * LA_KEEP_SPACING);
      if (end > top && end - top > LA_EDIT_RESTART && end - top > back) RestartNear(w, t, end - back, 0);
      LAScrollToRow(w, end, rows - 1);
    }
  }
  LAGet(w, 1);  // lays out the row under the top so a new pair shows
  if (!wasPair && IsPairAtTop(t)) LAScrollDown(w);
}

// ---- row starts kept inside long lines -----------------------------------------------------

int LAKeptCount(Wenjian *w) {
  LineArray *t = TableOf(w);
  LAKept *k = t ? KeptOf(w, t, LADisco(w)) : nullptr;
  return k ? (int)k->entries.size() : 0;
}

size_t LAKeptRoomForTest(Wenjian *w) {
  LineArray *t = TableOf(w);
  LAKept *k = t ? KeptOf(w, t, LADisco(w)) : nullptr;
  return k ? k->entries.capacity() : 0;
}

int64_t LAKeptAtOrBefore(Wenjian *w, uint32_t offset) {
  LineArray *t = TableOf(w);
  LAKept *k = t ? KeptOf(w, t, LADisco(w)) : nullptr;
  const LAKept::Entry *e = k ? KeptAtOrBefore(k, offset) : nullptr;
  return e ? (int64_t)e->start : -1;
}

uint32_t LARowStartBefore(Wenjian *w, uint32_t offset) {
  LineArray *t = TableOf(w);
  if (t) return RestartPoint(w, t, offset, true);
  if (offset == 0) return 0;
  int64_t found = NewlineBack(w, offset - 1, 0);
  return found >= 0 ? (uint32_t)found : 0;
}

void LAForgetKept(Wenjian *w) {
  LineArray *t = TableOf(w);
  if (t && t->kept) KeptForget(t->kept);
}

uint64_t LALayoutKey(Wenjian *w, const Disco *d) {
  if (!d) return 0;
  // The Disco's measures, the text's display and every setting of the
  // program that changes how wide a character, a tab or a row comes out.
  const int64_t numbers[] = {d->rowhi, d->textLeftX, d->textRightX, d->spaceWidth, d->markupOn,
                             d->questionMarks, d->printing, d->bitmapsInPoints,
                             w && WjRevealCodes(w, OPT_QUERY), OptTabWidth(), OptRowFlag(OPT_QUERY),
                             FontSettingHZ(), FontSettingPY(), FontPinyinSource(), OptSmoothText(OPT_QUERY)};
  uint64_t h = Fnv1a(numbers, sizeof numbers);
  // The system's face draws hanzi only under its own setting.
  char system[1000] = "";
  if (FontSettingHZ() == 'o') FontNameSystemHZ(system, sizeof system);
  for (const char *name : {FontPathHZ(), FontPathPY(), static_cast<const char *>(system)}) {
    h = Fnv1a(name ? name : "", name ? strlen(name) : 0, h);
    h = Fnv1aStep(h, 0);
  }
  return h ? h : 1;
}

bool LALayoutIsCurrent(Wenjian *w) {
  LineArray *t = TableOf(w);
  return !t || t->layoutKey == LALayoutKey(w, LADisco(w));
}

// ---- lines and totals ------------------------------------------------------------------

namespace {

// A walk down the display rows from a known one, numbering them, with the
// rows a scroll of the table down would lay out; the table itself is left
// as it is.  A row is its start and whether it is the lower row of an
// annotation line (which starts where its upper row does).
class RowWalk {
 public:
  RowWalk(Wenjian *w, LineArray *t, Disco *d, int64_t line, uint32_t start, bool lower)
      : w_(w), t_(t), d_(d), k_(KeptOf(w, t, d)), pass_(w, d, k_), line_(line), s_(start), lower_(lower) {
    StylePush(d_);
  }
  ~RowWalk() { StylePop(d_); }
  RowWalk(const RowWalk &) = delete;
  RowWalk &operator=(const RowWalk &) = delete;
  int64_t line() const { return line_; }
  uint32_t start() const { return s_; }
  bool lower() const { return lower_; }
  void MoveTo(int64_t line, uint32_t start, bool lower) {
    line_ = line;
    s_ = start;
    lower_ = lower;
  }
  // On to the next row; false, and nothing moved, at the last one.
  bool Next() {
    int64_t g = lower_ ? (int64_t)s_ : -1;
    Row r = pass_.Lay(s_, &g);
    if (r.empty) return false;
    if (r.next >= WjLength(w_)) {
      if (!StartExists(w_, t_, r.next)) return false;
      k_ = KeptOf(w_, t_, d_);  // a list may have fetched more
    }
    if (!r.lineEnd && r.next != s_ && k_) KeepIn(w_, k_, r.next);
    lower_ = r.next == s_;
    s_ = r.next;
    line_++;
    return true;
  }

 private:
  Wenjian *w_;
  LineArray *t_;
  Disco *d_;
  LAKept *k_;
  RowPass pass_;
  int64_t line_;
  uint32_t s_;
  bool lower_;
};

}  // namespace


uint64_t LATopLine(Wenjian *w) {
  LineArray *t = TableOf(w);
  return t ? t->topLine : 0;
}

uint64_t LATopLineCompute(Wenjian *w) {
  LineArray *t = TableOf(w);
  if (!t) return 0;
  if (t->topLine != LA_TOPLINE_UNKNOWN) return t->topLine;
  uint32_t old = (uint32_t)TopOffset(t);
  bool lower = t->topRow >= 1 && At(t, t->topRow - 1) == old;
  Disco *d = LADisco(w);
  if (!d) {
    ReportErrorText("D NULL in LineArrayGetWithExS");
    return 0;
  }
  // Counted down from the last row known to lie before the top: a page
  // start remembered (LAPageBreakAt) or the text's start.
  LAKept::PageMark from = {0, 1, 0, false};
  if (LAKept *k = KeptOf(w, t, d)) {
    std::vector<LAKept::PageMark> &marks = k->pageMarks;
    auto after = std::lower_bound(marks.begin(), marks.end(), old,
                                  [](const LAKept::PageMark &m, uint32_t o) { return m.start < o; });
    if (after != marks.begin()) from = *(after - 1);
    if (k->pageLast.start < old && k->pageLast.line > from.line) from = k->pageLast;
  }
  RowWalk walk(w, t, d, from.line, from.start, from.lower);
  while (walk.start() < old && walk.Next()) {
  }
  if (lower) walk.Next();
  if (walk.start() != old || walk.lower() != lower) {
    // The top was no row start of the text as it is: the table starts at
    // the row reached.
    LAInitAt(t, walk.start());
    if (walk.lower()) {
      t->offsets[1] = walk.start();
      t->count = 2;
      t->topRow = 1;
    }
  }
  t->topLine = (uint64_t)walk.line();
  return t->topLine;
}

uint64_t LATotalLines(Wenjian *w) {
  LineArray *t = TableOf(w);
  if (!t) return 0;
  LAGet(w, 0);  // the top row's entry is valid again
  uint64_t top = LATopLineCompute(w);
  uint64_t total = top + (t->count > t->topRow ? t->count - 1 - t->topRow : 0);
  Disco *disco = LADisco(w);
  if (!disco) {
    ReportErrorText("D NULL in LineArrayGetWithExS");
    return total + 1;
  }
  StylePush(disco);
  uint32_t s = At(t, t->count - 1);
  int64_t g = t->count >= 2 ? (int64_t)At(t, t->count - 2) : -1;
  total++;  // the row of the last entry
  RowPass pass(w, disco, KeptOf(w, t, disco));
  for (;;) {
    Row r = pass.Lay(s, &g);
    if (r.empty) break;
    if (r.next >= WjLength(w) && !StartExists(w, t, r.next)) break;
    if (!r.lineEnd && r.next != s) Keep(w, t, disco, r.next);
    total++;
    s = r.next;
  }
  StylePop(disco);
  return total;
}

void LAScrollToLine(Wenjian *w, uint64_t line) {
  if (!TableOf(w)) return;
  uint64_t top = LATopLineCompute(w);
  while (top < line && LAScrollDown(w) == KV_OK) top++;
  while (top > line && LAScrollUp(w) == KV_OK) top--;
}

// ---- printed pages -----------------------------------------------------------------------

namespace {

// From the first row of a page (the walk's row), on to the first row of
// the next.  A page holds p rows, one fewer when its last row and the one
// below are the two rows of an annotation line.  *end is the page's last
// line; false when the text has no row after the page (the walk is then
// left on some row of it).
bool NextPage(RowWalk &walk, int p, int64_t *end) {
  int64_t b = walk.line();
  *end = b + p - 1;
  for (int i = 1; i < p; i++)
    if (!walk.Next()) return false;
  uint32_t last = walk.start();
  bool lastLower = walk.lower();
  if (!walk.Next()) return false;
  if (p >= 2 && walk.lower()) {  // rows end and end + 1 make one annotation line
    walk.MoveTo(*end, last, lastLower);  // the next page begins with the pair
    (*end)--;
  }
  return true;
}

// The page that holds display line `line`: its first line, its last and
// its number (1 for the first page).  Past the text's end pages are p rows.
struct PageSpan {
  int64_t first, end, number;
};

constexpr int64_t kPageMarkRows = 256;

PageSpan PageOf(Wenjian *w, LineArray *t, Disco *d, int64_t line, int p) {
  LAKept *k = KeptOf(w, t, d);
  LAKept::PageMark from = {0, 1, 0, false};
  if (k) {
    if (k->pagesPer != p) {
      k->pagesPer = p;
      k->pageLast = from;
      k->pageMarks.clear();
    }
    if (k->pageLast.line <= line) {
      from = k->pageLast;
    } else {
      auto after = std::upper_bound(k->pageMarks.begin(), k->pageMarks.end(), line,
                                    [](int64_t l, const LAKept::PageMark &m) { return l < m.line; });
      if (after != k->pageMarks.begin()) from = *(after - 1);
    }
  }
  RowWalk walk(w, t, d, from.line, from.start, from.lower);
  PageSpan page = {from.line, 0, from.number};
  for (;;) {
    LAKept::PageMark here = {page.first, page.number, walk.start(), walk.lower()};
    if (k && k->pagesPer == p &&
        here.line >= (k->pageMarks.empty() ? 0 : k->pageMarks.back().line) + kPageMarkRows)
      k->pageMarks.push_back(here);
    bool more = NextPage(walk, p, &page.end);
    if (line <= page.end || !more) {
      if (k && k->pagesPer == p) k->pageLast = here;
      if (line <= page.end) return page;
      break;
    }
    page.first = page.end + 1;
    page.number++;
  }
  // No rows are left: the pages after the text's end hold p rows each.
  int64_t skip = (line - page.end - 1) / p;
  page.number += 1 + skip;
  page.first = page.end + 1 + skip * p;
  page.end = page.first + p - 1;
  return page;
}

}  // namespace

int LAPageBreakAt(Wenjian *w, int64_t line, int p, int64_t *delta) {
  (void)delta;  // the table is not scrolled
  LineArray *t = TableOf(w);
  Disco *d = LADisco(w);
  if (!t || !d || p < 1 || line < 0) return 0;
  PageSpan page = PageOf(w, t, d, line, p);
  t->lastBreak = page.first;
  return line == page.end;
}

int64_t LAPageEnd(Wenjian *w, int64_t line, int p) {
  LineArray *t = TableOf(w);
  Disco *d = LADisco(w);
  if (!t || !d || p < 1 || line < 0) return -1;
  PageSpan page = PageOf(w, t, d, line, p);
  t->lastBreak = page.first;
  return page.end;
}

int64_t LAPageStart(Wenjian *w, int64_t line, int p) {
  LineArray *t = TableOf(w);
  if (!t || p < 1) return 0;
  LAPageBreakAt(w, line, p, nullptr);
  int64_t start = t->lastBreak;
  LAScrollToLine(w, (uint64_t)start);
  return start;
}

int64_t LACountPages(Wenjian *w, int64_t lines, int p) {
  LineArray *t = TableOf(w);
  Disco *d = LADisco(w);
  if (!t || !d || p < 1) return 0;
  return PageOf(w, t, d, std::max<int64_t>(lines - 1, 0), p).number;
}

int64_t LAPageOffsets(Wenjian *w, uint32_t *offsets, int64_t pages, int p) {
  LineArray *t = TableOf(w);
  Disco *d = LADisco(w);
  if (!t || !d || !offsets || p < 1 || pages < 1) return 0;
  RowWalk walk(w, t, d, 0, 0, false);
  int64_t filled = 0, end = 0;
  do {
    offsets[filled++] = walk.start();
  } while (filled < pages && NextPage(walk, p, &end));
  return filled;
}

// ---- laying out ahead ----------------------------------------------------------------

namespace {
bool LayOutAheadUntil(Wenjian *w, TimeSliceClock::time_point until, bool timed) {
  if (!w || elsewhere.document) return false;
  LineArray *t = WjLineArray(w);
  Disco *d = LADisco(w);
  if (!t || !d) return false;
  return LayOutAheadIn(w, t, d, until, timed);
}
}  // namespace

bool LALayOutAheadOf(Wenjian *w, double budgetMs) {
  if (budgetMs > 0) FontGatherSystemCoverageAhead();
  return LayOutAheadUntil(w, TimeSliceEnd(budgetMs), budgetMs > 0);
}

bool LALayOutAhead(double budgetMs) {
  if (elsewhere.document) return false;
  // A character the library's faces lack is looked for among the system's
  // fonts, whose characters are gathered on a thread ahead of the first.
  if (budgetMs > 0) FontGatherSystemCoverageAhead();
  const auto until = TimeSliceEnd(budgetMs);
  bool left = false;
  for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v)) {
    Wenjian *w = v->wenjian;
    if (!w || !WjLineArray(w) || !VVDisco(v)) continue;
    if (left && TimeSliceNow() >= until) return true;
    left = LayOutAheadUntil(w, until, budgetMs > 0) || left;
  }
  return left;
}

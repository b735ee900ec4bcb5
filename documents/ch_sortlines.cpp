// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/ch_sortlines.h"

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/ch_err.h"
#include "core/ch_fileutil.h"
#include "core/ch_opt.h"
#include "documents/ch_open.h"
#include "documents/ch_xform.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_w.h"
#include "windows/ch_show.h"
#include "windows/ch_vindo.h"
#include "windows/ch_workjob.h"

namespace {

// Sorts, shuffles or numbers the lines of a text range and writes the result to another text,
// leaving the source as it is. Sorting runs four steps in a fixed order, each needing what the one
// before left in a SortState that job->state points to: the bytes and line count, the line
// offsets, the reordered offsets, the output. Only the 32-bit offsets are moved, never the lines,
// and comparators find a line's end as they go. A step that is stopped sets a flag, and the later
// steps are then skipped. Numbering needs no such state and goes straight from source to output.
constexpr uint32_t kCheckEvery = 256;  // lines between checkpoints while shuffling and writing
// Both the buffer size for reading lines and the size at which gathered output is appended; a line
// longer than this arrives in several pieces.
constexpr size_t kCopyPiece = 1 << 16;

struct SortState {
  // Starts at 1 because the first line has no newline before it; each newline that begins a
  // further line adds one.
  uint32_t count = 1;
  int stopped = 0;
  int shift = 0;
  uint32_t kind = 18;
  std::string bytes;  // the range, its last line completed
  // One offset into bytes per line; sized only after step 1 has settled count.
  std::vector<uint32_t> positions;
  // Points into bytes, so bytes must not be changed or moved once step 1 has set this.
  SortText text{};
};

// A line's bytes: from the offset to its newline or the end.
inline uint32_t LineLength(const SortText *t, uint32_t at) {
  const void *nl = memchr(t->bytes + at, '\n', t->length - at);
  return nl ? static_cast<uint32_t>(static_cast<const char *>(nl) - (t->bytes + at)) : t->length - at;
}

// Folds ASCII letters only; bytes from 0x80 up pass unchanged, so multi-byte characters are not
// altered.
inline int Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// Byte order, a line that is a prefix of the other first (strcmp on lines).
int CompareBytes(const SortText *t, uint32_t a, uint32_t b) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(t->bytes) + a;
  const unsigned char *q = reinterpret_cast<const unsigned char *>(t->bytes) + b;
  const unsigned char *pe = reinterpret_cast<const unsigned char *>(t->bytes) + t->length;
  const unsigned char *qe = pe;
  for (;; p++, q++) {
    // The end of a line counts as -1, below every byte value, so a zero byte inside a line is
    // compared like any other. Unsigned bytes put 0x80 and above after ASCII.
    int x = p < pe && *p != '\n' ? *p : -1;
    int y = q < qe && *q != '\n' ? *q : -1;
    if (x != y) return x < y ? -1 : 1;
    if (x < 0) return 0;
  }
}

// Same walk as CompareBytes with case folded. Lines that differ only in ASCII case compare equal,
// and as the quicksort is not stable, their order in the result is not fixed.
int CompareFolded(const SortText *t, uint32_t a, uint32_t b) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(t->bytes) + a;
  const unsigned char *q = reinterpret_cast<const unsigned char *>(t->bytes) + b;
  const unsigned char *end = reinterpret_cast<const unsigned char *>(t->bytes) + t->length;
  for (;; p++, q++) {
    int x = p < end && *p != '\n' ? Lower(*p) : -1;
    int y = q < end && *q != '\n' ? Lower(*q) : -1;
    if (x != y) return x < y ? -1 : 1;
    if (x < 0) return 0;
  }
}

// The line is copied because atof needs a terminating zero, which a line inside the range lacks.
// At most 63 bytes are looked at. "12 apples" gives 12, and a line that starts with no number
// gives 0, so it sorts between negative and positive ones.
double LeadingNumber(const SortText *t, uint32_t at) {
  char buffer[64];
  uint32_t n = LineLength(t, at);
  if (n > sizeof buffer - 1) n = sizeof buffer - 1;
  memcpy(buffer, t->bytes + at, n);
  buffer[n] = '\0';
  return atof(buffer);
}

// Bytes before the first tab, or the whole line when it has none: "ni hao\thello" gives 6.
uint32_t PrefixLength(const SortText *t, uint32_t at) {
  uint32_t n = LineLength(t, at);
  const void *tab = memchr(t->bytes + at, '\t', n);
  return tab ? static_cast<uint32_t>(static_cast<const char *>(tab) - (t->bytes + at)) : n;
}

// ---- the quicksort --------------------------------------------------------------------------------

// Bentley-McIlroy quicksort with two guards against quadratic time: a
// partition that swapped nothing tries insertion sort but gives it up after
// as many moves as the range holds (sorted input stays linear, a range that
// only looked sorted goes on being partitioned), and a range still unsorted
// after 2 log2 n levels of partitioning is heap-sorted.  Every comparison of
// the partition and of the heap sort, every pass of the partition loop and
// every element of the insertion sort is a checkpoint.
struct Sorter {
  const SortText *text;
  SortLineComparator compare;
  WorkJob *runner;
  // Without a runner there are no checkpoints and the sort runs to its end. Stops are taken
  // between whole swaps, so the offsets remain a permutation even when the sort is cut short.
  bool Stop() { return runner && WorkJobCheckpoint(runner); }
  int Cmp(uint32_t a, uint32_t b) { return compare(text, a, b); }
  // Answers a pointer to the median, not its value, so that Sort can swap the pivot into place.
  // For 1, 3, 2: a < b, b is not below c, a < c, hence c, the 2.
  uint32_t *Med3(uint32_t *a, uint32_t *b, uint32_t *c) {
    return Cmp(*a, *b) < 0 ? (Cmp(*b, *c) < 0 ? b : (Cmp(*a, *c) < 0 ? c : a))
                           : (Cmp(*b, *c) > 0 ? b : (Cmp(*a, *c) < 0 ? a : c));
  }
  enum class Done { Sorted, Stopped, GaveUp };
  // Insertion sort; with a move limit it gives up once that many elements
  // have moved one place (the range is still a permutation of itself).
  Done Insertion(uint32_t *a, size_t n, size_t moveLimit) {
    size_t moves = 0;
    for (uint32_t *pm = a + 1; pm < a + n; pm++) {
      if (Stop()) return Done::Stopped;
      for (uint32_t *pl = pm; pl > a && Cmp(pl[-1], *pl) > 0; pl--) {
        std::swap(pl[-1], *pl);
        if (++moves > moveLimit) return Done::GaveUp;
      }
    }
    return Done::Sorted;
  }
  // Restores the max-heap below root: the larger child moves up until the parent is no smaller.
  // False means stopped, not a failed comparison.
  bool SiftDown(uint32_t *a, size_t root, size_t n) {
    for (size_t child; (child = 2 * root + 1) < n; root = child) {
      if (child + 1 < n) {
        int r = Cmp(a[child], a[child + 1]);
        if (Stop()) return false;
        if (r < 0) child++;
      }
      int r = Cmp(a[root], a[child]);
      if (Stop()) return false;
      if (r >= 0) break;
      std::swap(a[root], a[child]);
    }
    return true;
  }
  bool HeapSort(uint32_t *a, size_t n) {
    // Elements from n / 2 on have no children, so building the heap starts at the last parent and
    // goes back to 0.
    for (size_t i = n / 2; i-- > 0;)
      if (!SiftDown(a, i, n)) return false;
    // The largest element goes behind the shrinking heap, which gives ascending order. With n = 3,
    // end takes 2 and then 1.
    for (size_t end = n; end-- > 1;) {
      std::swap(a[0], a[end]);
      if (!SiftDown(a, 0, end)) return false;
    }
    return true;
  }
  static void SwapRange(uint32_t *a, uint32_t *b, size_t n) {
    for (size_t i = 0; i < n; i++) std::swap(a[i], b[i]);
  }
  // Two levels for each halving: 1000 is halved 9 times before reaching 1, so the limit is 18.
  static int DepthLimit(size_t n) {
    int depth = 0;
    for (; n > 1; n >>= 1) depth += 2;
    return depth;
  }
  bool Sort(uint32_t *a, size_t n) { return Sort(a, n, DepthLimit(n)); }
  bool Sort(uint32_t *a, size_t n, int depth) {
    if (Stop()) return false;
    bool tryInsertion = true;
    for (;;) {
      // Six elements need at most 15 moves, so no move limit is wanted here.
      if (n < 7) return Insertion(a, n, SIZE_MAX) == Done::Sorted;
      // Each partition uses up one level, a repeated one too; recursive calls get what is left,
      // not a fresh limit.
      if (depth-- <= 0) return HeapSort(a, n);
      uint32_t *pm = a + n / 2;
      if (n > 7) {
        uint32_t *pl = a, *pn = a + n - 1;
        // Larger ranges take the median of three medians. For n = 80, d is 10 and the samples are
        // 0, 10, 20, then 30, 40, 50, then 59, 69, 79.
        if (n > 40) {
          size_t d = n / 8;
          pl = Med3(pl, pl + d, pl + 2 * d);
          pm = Med3(pm - d, pm, pm + d);
          pn = Med3(pn - 2 * d, pn - d, pn);
        }
        pm = Med3(pl, pm, pn);
      }
      std::swap(*a, *pm);
      // The pivot sits at *a. While the loop runs, [a, pa) equals it, [pa, pb) is smaller, [pb,
      // pc] is not yet looked at, (pc, pd] is larger and the rest after pd equals it again.
      uint32_t *pa = a + 1, *pb = a + 1, *pc = a + n - 1, *pd = a + n - 1;
      bool swapped = false;
      for (;;) {
        int r;
        while (pb <= pc && (r = Cmp(*pb, *a)) <= 0) {
          if (Stop()) return false;
          if (r == 0) {
            swapped = true;
            std::swap(*pa, *pb);
            pa++;
          }
          pb++;
        }
        while (pb <= pc && (r = Cmp(*pc, *a)) >= 0) {
          if (Stop()) return false;
          if (r == 0) {
            swapped = true;
            std::swap(*pc, *pd);
            pd--;
          }
          pc--;
        }
        if (pb > pc) break;
        std::swap(*pb, *pc);
        swapped = true;
        pb++;
        pc--;
        if (Stop()) return false;
      }
      // No swap means the range was already divided around the pivot, a hint that it may be
      // sorted. After a failed try, the flag keeps the next partition from trying again at once.
      if (!swapped && tryInsertion) {
        Done done = Insertion(a, n, n);
        if (done != Done::GaveUp) return done == Done::Sorted;
        // The partition is spoilt; partition the range afresh.
        tryInsertion = false;
        continue;
      }
      tryInsertion = true;
      uint32_t *pn = a + n;
      // Brings the equal elements from both ends to the middle, swapping only the shorter of the
      // two neighbouring blocks: with 2 equal and 5 smaller ones, 2 swaps do.
      size_t r = std::min(pa - a, pb - pa);
      SwapRange(a, pb - r, r);
      r = std::min(static_cast<size_t>(pd - pc), static_cast<size_t>(pn - pd - 1));
      SwapRange(pb, pn - r, r);
      // The smaller side is sorted by recursion, the larger in this call,
      // so the stack holds at most log2 n calls.
      size_t left = pb - pa, right = pd - pc;
      uint32_t *rightStart = pn - right;
      if (left <= right) {
        if (left > 1 && !Sort(a, left, depth)) return false;
        a = rightStart;
        n = right;
      } else {
        if (right > 1 && !Sort(rightStart, right, depth)) return false;
        n = left;
      }
      if (n <= 1) return true;
      if (Stop()) return false;
    }
  }
};

// ---- the four steps ----------------------------------------------------------------------------------

SortState *StateOf(WorkJob *w) { return static_cast<SortState *>(MtcJobOf(w)->state); }

// Step 1: the range's bytes (its last line completed) and the line count.
// The range is copied in large pieces; only its last line is read on, line
// piece by line piece, to its newline.
void CountLines(WorkJob *w) {
  MtcJob *job = MtcJobOf(w);
  SortState *s = StateOf(w);
  s->bytes.clear();
  s->count = 1;
  if (job->end > job->start) WjSeek(job->source, job->end - 1);  // filled up to there
  Twxt *t = WjTwxt(job->source);
  uint32_t end = std::min(job->end, WjLength(job->source));
  constexpr uint32_t kPiece = 1u << 20;
  for (uint32_t at = job->start; at < end;) {
    uint32_t want = std::min(kPiece, end - at);
    size_t was = s->bytes.size();
    s->bytes.resize(was + want + 1);  // TwxtCopyOut's zero byte
    uint32_t got = TwxtSeek(t, at) == KV_OK ? TwxtCopyOut(t, &s->bytes[was], want, want + 1) : 0;
    s->bytes.resize(was + got);
    // Nothing copied would leave at unchanged, so the loop must end here.
    if (got == 0) break;
    at += got;
    job->current = at;
    if (WorkJobCheckpoint(w)) {
      s->stopped = 1;
      return;
    }
  }
  if (!s->bytes.empty() && s->bytes.back() != '\n') {
    // The range may end inside a line; reading goes on from where the copy ended so that this line
    // is sorted and written whole.
    WjSeek(job->source, job->start + static_cast<uint32_t>(s->bytes.size()));
    std::vector<char> piece(kCopyPiece);
    for (;;) {
      uint32_t got = WjGetLine(job->source, piece.data(), piece.size());
      if (got == 0) break;
      s->bytes.append(piece.data(), got);
      if (piece[got - 1] == '\n') break;
    }
    job->current = WjPos(job->source);
  }
  // A newline starts a line when the byte after it lies before the end.
  const char *base = s->bytes.data();
  // Leaves out the range's last byte: in "a\nb\n" the newline at 1 counts and the one at 3 does
  // not, giving 2 lines. The test also keeps the unsigned subtraction from wrapping for an empty
  // range.
  size_t counted = job->end > job->start + 1 ? std::min<size_t>(s->bytes.size(), job->end - job->start - 1) : 0;
  for (const char *p = base; (p = static_cast<const char *>(memchr(p, '\n', counted - (p - base)))) != nullptr; p++)
    s->count++;
  s->text = SortText{s->bytes.data(), static_cast<uint32_t>(s->bytes.size())};
}

// Step 2: where each line starts.
void GetPositions(WorkJob *w) {
  MtcJob *job = MtcJobOf(w);
  SortState *s = StateOf(w);
  s->positions[0] = 0;
  uint32_t filled = 1;
  const char *base = s->bytes.data();
  // Stops at count, so the newline that ends the last line adds no empty line after it.
  for (uint32_t at = 0; filled < s->count;) {
    const void *nl = memchr(base + at, '\n', s->bytes.size() - at);
    if (!nl) break;
    at = static_cast<uint32_t>(static_cast<const char *>(nl) - base) + 1;
    s->positions[filled++] = at;
    job->current = job->start + at;
    if ((filled % kCheckEvery) == 0 && WorkJobCheckpoint(w)) {
      s->stopped = 1;
      return;
    }
  }
}

void ShuffleLines(WorkJob *w) {
  MtcJob *job = MtcJobOf(w);
  SortState *s = StateOf(w);
  // Dividing before multiplying keeps the product within 32 bits for long ranges.
  job->current = job->start + (job->end - job->start) / 4 * 3;
  // Each line is drawn from those not yet placed, so every order is
  // equally likely.
  for (uint32_t i = 0; i < s->count; i++) {
    // Slot i is itself among the choices, so a line may stay where it is.
    long j = RandomInRange(static_cast<long>(i), static_cast<long>(s->count) - 1);
    std::swap(s->positions[i], s->positions[static_cast<size_t>(j)]);
    if (job->threaded && (i % kCheckEvery) == 0 && WorkJobCheckpoint(w)) {
      s->stopped = 1;
      return;
    }
  }
}

void SortStep(WorkJob *w) {
  MtcJob *job = MtcJobOf(w);
  SortState *s = StateOf(w);
  job->current = job->start + (job->end - job->start) / 2;
  // A job marked stopped or done also counts as a stop, even if the sort itself returned KV_OK, so
  // nothing is written.
  if (QuicksortLines(s->positions.data(), s->count, &s->text, SortComparatorFor(s->kind, s->shift), w) != KV_OK ||
      w->stopped || w->done)
    s->stopped = 1;
}

void WriteLines(WorkJob *w) {
  MtcJob *job = MtcJobOf(w);
  SortState *s = StateOf(w);
  std::string chunk;
  for (uint32_t i = 0; i < s->count; i++) {
    uint32_t at = s->positions[i];
    chunk.append(s->bytes.data() + at, LineLength(&s->text, at));
    // LineLength leaves the newline out, so each line gets one here, even a last line that had
    // none in the source.
    chunk += '\n';
    if (chunk.size() >= kCopyPiece || i + 1 == s->count) {
      WjAppendBytes(job->output, chunk.data(), static_cast<uint32_t>(chunk.size()));
      chunk.clear();
    }
    if (job->threaded && (i % kCheckEvery) == kCheckEvery - 1) {
      // The gathered lines go out before the checkpoint, so that current, here the output's
      // length, includes them.
      if (!chunk.empty()) WjAppendBytes(job->output, chunk.data(), static_cast<uint32_t>(chunk.size()));
      chunk.clear();
      job->current = WjLength(job->output);
      if (WorkJobCheckpoint(w)) {
        s->stopped = 1;
        return;
      }
    }
  }
}

}  // namespace

int CompareLinesText(const SortText *t, uint32_t a, uint32_t b) { return CompareBytes(t, a, b); }
int CompareLinesFolded(const SortText *t, uint32_t a, uint32_t b) { return CompareFolded(t, a, b); }
// Descending orders swap the arguments rather than the result's sign; equal lines still give 0.
int CompareLinesTextDesc(const SortText *t, uint32_t a, uint32_t b) { return CompareBytes(t, b, a); }
int CompareLinesFoldedDesc(const SortText *t, uint32_t a, uint32_t b) { return CompareFolded(t, b, a); }
int CompareLinesNumAsc(const SortText *t, uint32_t a, uint32_t b) {
  double x = LeadingNumber(t, a), y = LeadingNumber(t, b);
  // Compared, not subtracted: 1.7 - 1.2 turned into an int would be 0 and make the two equal.
  return x < y ? -1 : x > y ? 1 : 0;
}
int CompareLinesNumDesc(const SortText *t, uint32_t a, uint32_t b) { return CompareLinesNumAsc(t, b, a); }
int CompareLinesPrefixLen(const SortText *t, uint32_t a, uint32_t b) {
  uint32_t x = PrefixLength(t, a), y = PrefixLength(t, b);
  return x < y ? -1 : x > y ? 1 : 0;
}
int CompareLinesPrefixLenDesc(const SortText *t, uint32_t a, uint32_t b) { return CompareLinesPrefixLen(t, b, a); }

// Shift matters only for the two text orders. Kind 18 and all kinds not listed sort as ascending
// text; 19 does not get here from SortLinesJob, which shuffles instead.
SortLineComparator SortComparatorFor(uint32_t kind, int shift) {
  switch (kind) {
    case 33: return shift ? CompareLinesFoldedDesc : CompareLinesTextDesc;
    case 34: return CompareLinesNumAsc;
    case 35: return CompareLinesNumDesc;
    case 36: return CompareLinesPrefixLen;
    case 37: return CompareLinesPrefixLenDesc;
    default: return shift ? CompareLinesFolded : CompareLinesText;
  }
}

// Sorts the offsets in place. KV_NOT_OK means the runner stopped it: every offset is still there,
// but the order is unfinished.
KVStatus QuicksortLines(uint32_t *offsets, uint32_t n, const SortText *text, SortLineComparator compare,
                        WorkJob *runner) {
  Sorter sorter{text, compare, runner};
  return sorter.Sort(offsets, n) ? KV_OK : KV_NOT_OK;
}

// Must come before SortLinesJob, which copies the kind at its start; 37 puts the longest text
// before a tab first.
KVStatus MtcSetSortKind(MtcJob *job) {
  if (!job) return KV_ERR_PARAM;
  job->kind = 37;
  return KV_OK;
}

void SortLinesJob(MtcJob *job) {
  if (!job || !job->source || !job->output) return;
  SortState s;
  s.shift = job->shift != 0;
  s.kind = job->kind;
  // The caller's state is put back at the end, stopped or not, so that job->state does not go on
  // pointing at a local variable.
  void *kept = job->state;
  job->state = &s;
  MtcRunJob(job, "Counting lines (step 1/4)...", CountLines);
  if (!s.stopped) {
    try {
      s.positions.assign(s.count, 0);
    } catch (const std::bad_alloc &) {
      SorryNoMemory(5754);
      s.stopped = 1;
    }
  }
  if (!s.stopped) MtcRunJob(job, "Getting line positions (step 2/4)...", GetPositions);
  if (!s.stopped) {
    if (s.kind == 19) MtcRunJob(job, "Shuffling lines(step 3/4)...", ShuffleLines);
    else MtcRunJob(job, "Sorting lines(step 3/4)...", SortStep);
  }
  if (!s.stopped) MtcRunJob(job, "Writing lines(step 4/4)...", WriteLines);
  job->state = kept;
  ShowInvalidateW(job->output);
}

// ---- numbering ---------------------------------------------------------------------------------------

namespace {

// Starts at job->current, not job->start. A line that begins before the end is numbered whole even
// if it runs past it, and is written as read, so a last line without a newline gets none.
void NumberLinesJob(WorkJob *w) {
  MtcJob *job = MtcJobOf(w);
  WjSeek(job->source, job->current);
  std::vector<char> piece(kCopyPiece);
  std::string line;
  unsigned long n = 1;
  while (WjPos(job->source) < job->end) {
    // A whole line, however long, gets one number.
    line.clear();
    for (;;) {
      uint32_t got = WjGetLine(job->source, piece.data(), piece.size());
      if (got == 0) break;
      line.append(piece.data(), got);
      if (piece[got - 1] == '\n') break;
    }
    if (line.empty()) break;
    std::string numbered = std::to_string(n) + "\t" + line;
    WjAppendBytes(job->output, numbered.data(), static_cast<uint32_t>(numbered.size()));
    job->current = WjPos(job->source);
    if (job->current >= job->end) break;
    n++;
    if (WorkJobCheckpoint(w)) break;
  }
}

}  // namespace

// A missing source is replaced by the current window's text, with its selection or, without one,
// all of it. A caller that passes a source must have set start, current and end itself, as they
// are filled in only in that case.
void MtcNumberLines(MtcJob *job) {
  if (!job) return;
  if (!job->source) {
    Vindo *v = VVCurrent();
    job->source = v ? VVWenjian(v) : nullptr;
    if (!job->source) {
      static int stop = 0;
      ReportWarning("MtcNumberLines VVCurrent failed", &stop);
      return;
    }
    uint32_t start = 0, end = 0;
    if (!WjGetSel(job->source, &start, &end)) {
      start = 0;
      end = WjSeekEndAll(job->source);
    }
    job->start = job->current = start;
    job->end = end;
  }
  if (!job->output) {
    job->output = NewUntitledWindow();
    if (!job->output) return;
  }
  MtcRunJob(job, "Numbering lines...", NumberLinesJob);
  ShowInvalidateW(job->source);
  ShowInvalidateW(job->output);
  WjModified(job->output, OPT_CLEAR);
}

void NumberLinesCommand() {
  // Zeroed, so source and output are null and MtcNumberLines picks the current text and opens a
  // new window for the result.
  MtcJob job{};
  job.kind = 42;
  MtcNumberLines(&job);
  MtcCopyIsUnsaved(job.output);
}

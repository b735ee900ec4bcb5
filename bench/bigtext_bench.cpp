// SPDX-License-Identifier: GPL-3.0-or-later
// Big texts in the editor: what a user waits for in a window showing them.
//
//   ./bigtext_bench [MB]                 (build with -DKV_BUILD_BENCH=ON; MB 100 by default,
//                                         0 for the 1 MB line alone)
//   ./bigtext_bench MB prose             the prose line of MB megabytes alone
//   ./bigtext_bench MB hanzi             the line of hanzi alone, MB megabytes
//   ./bigtext_bench MB jump              the texts without newlines alone
//   ./bigtext_bench MB first             the first go to end alone (prose, made up, hanzi alone,
//                                         the prose's hanzi alone)
//   ./bigtext_bench MB pages             printed pages of MB megabytes of lines alone
//
// A headless 800 x 600 window with the shipped faces shows texts of MB
// megabytes, one of lines and one without a newline, each twice: made up
// (four short pieces of mixed hanzi, pinyin and English over and over,
// lines of about 80 bytes) and real prose (fortunes-zh, its own lines, or
// its newlines made spaces); the rows say which.  Each operation is timed with the
// drawing of the window after it, as the draw callback would do it:
//   go to end        Ctrl+Down (EdGoEnd) from the top;
//   bar to end       the scroll-bar thumb dragged to the bottom (EdScrollEnd);
//   bar to middle    a thumb drag into the middle of a big text: the bar
//                    bisects over byte offsets, scrolling to each (27 steps
//                    for 100 MB), as its drag tracker does;
//   key in line      a character typed in edit mode in the middle of a 1 MB
//                    line (and of the text without newlines), 20 keys;
//   jump after keys  5 keys typed in the middle of the text without
//                    newlines, a pause of 0, 100 or 300 ms in which the
//                    idle work runs, then the thumb dragged to 95 %; and
//                    Control-Down given as a key right after them;
//   after 1 hanzi    the same jumps at once after one hanzi typed in the
//                    middle of a line of MB megabytes of hanzi alone.
// Printed pages, in the text of lines of about 80 bytes with page breaks
// shown (`pages`):
//   Paginate         the menu command at the end of the text, with the top
//                    line unknown after Control-Down, again, and after a
//                    jump to the middle;
//   redraw           the window drawn with its page breaks after a scroll
//                    of 20000 rows up, 100 down, 100 up, and back at the end;
//   count pages      LACountPages of every row of the text, cold;
//   page past end    a page past the last asked of a print job whose pages
//                    are counted (a PDF's page range past the end);
//   after Undo       the layout after an Undo that selects the whole text
//                    (LARecalculate with the selection's end far below);
//   Copy             the whole text copied;
//   Undo's swap      the whole text replaced by as many bytes, and the
//                    swap of bytes an Undo of that makes.
// "cold" is the first time, with no row start of the long line kept yet (the
// line is then laid out from its start once); "warm" once the layout has
// passed there; "after idle" the first time after the idle work laid the
// text out ahead (its slices, 8 ms each, are timed too).  Goal: each under
// 50 ms.
// Idle: a 1 MB line open in edit mode with the caret in its middle; the
// tick (HandleIdleTick) runs every 250 ms of a simulated clock for 20 s and
// each redraw it asks for is drawn; the process CPU time over the 20 s of
// simulated time gives the idle load.  Goal: under 1 %.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_load.h"
#include "bench/bench_texts.h"
#include "core/ch_err.h"
#include "core/ch_opt.h"
#include "core/os.h"
#include "documents/ch_open.h"
#include "shell/common/ch_dispatch.h"
#include "shell/common/ch_layers.h"
#include "shell/common/shell_common.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_undo.h"
#include "textmodel/ch_w.h"
#include "windows/ch_clip.h"
#include "windows/ch_disco.h"
#include "windows/ch_edit.h"
#include "windows/ch_editmode.h"
#include "windows/ch_event.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_keys.h"
#include "windows/ch_la.h"
#include "windows/ch_mov.h"
#include "windows/ch_qiang.h"
#include "windows/ch_show.h"
#include "windows/ch_tick.h"
#include "windows/ch_vindo.h"

namespace {

constexpr size_t kMB = 1u << 20;

double NowMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double CpuMs() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double ThreadCpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The idle slices laying a text out ahead (8 ms asked each), run until none is
// left: the longest in wall time and in this thread's processor time (on a
// busy machine the wall time also holds the waits for a processor), and how
// many passed 8 ms of each.
struct IdleSlices {
  int slices = 0, overWall = 0, overCpu = 0;
  double longest = 0, longestCpu = 0, allMs = 0;
  void Run(Wenjian *w) {
    double t0 = NowMs();
    for (bool left = true; left; slices++) {
      double s0 = NowMs(), c0 = ThreadCpuMs();
      left = LALayOutAheadOf(w, 8);
      double wall = NowMs() - s0, cpu = ThreadCpuMs() - c0;
      longest = std::max(longest, wall);
      longestCpu = std::max(longestCpu, cpu);
      overWall += wall > 8;
      overCpu += cpu > 8;
    }
    allMs = NowMs() - t0;
  }
  void Print(const char *what) const {
    printf("  (%s: laid out ahead in %d slices, %.0f ms in all; the longest %.1f ms wall, %.1f ms processor; "
           "over 8 ms: %d wall, %d processor; %s; a loop reading the clocks alone for as long: %s)\n",
           what, slices, allMs, longest, longestCpu, overWall, overCpu, BenchLoadAverage().c_str(),
           BenchClockSteps(allMs / 1e3).c_str());
  }
};

const char *const kPieces[] = {
    "中文的文字和标点符号，一行一行地排列下去。",
    "Zhōngwén yǔfǎ bù nán, kěshì shēngdiào hěn zhòngyào. ",
    "English words between 中文 and pinyin (zhōngwén), costing 1,000 yuan. ",
    "汉字汉字汉字汉字汉字汉字汉字汉字。",
};

// About `bytes` of made-up text; lines of about 80 bytes when `newlines`.
std::string Text(size_t bytes, bool newlines) {
  std::string text;
  text.reserve(bytes + 200);
  size_t lineStart = 0;
  for (int i = 0; text.size() < bytes; i++) {
    text += kPieces[i % 4];
    if (newlines && text.size() - lineStart > 70) {
      text += '\n';
      lineStart = text.size();
    }
  }
  return text;
}

struct Window {
  Wenjian *w = nullptr;
  Qiang *q = nullptr;
  Disco *disco = nullptr;
  OsWin osWin = OSWIN_NULL;
  cairo_surface_t *surface = nullptr;
  int draws = 0;

  // Draws what the window has marked, as the shell's draw callback does:
  // the bounds of every marked rectangle at once.
  void DrawMarked() {
    std::vector<HeadlessRect> marked = HeadlessTakeInvalidations(osWin);
    if (marked.empty()) return;
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    bool all = false;
    for (const HeadlessRect &r : marked) {
      if (r.width <= 0) all = true;
      x0 = std::min(x0, r.x);
      y0 = std::min(y0, r.y);
      x1 = std::max(x1, r.x + r.width);
      y1 = std::max(y1, r.y + r.height);
    }
    KVRect dirty = {x0, y0, x1 - x0, y1 - y0};
    Draw(all ? nullptr : &dirty);
  }
  void Draw(const KVRect *dirty) {
    cairo_t *cr = cairo_create(surface);
    DiscoBeginDraw(disco, cr, dirty);
    ShowDrawQiang(disco, dirty);
    DiscoEndDraw(disco);
    cairo_destroy(cr);
    draws++;
  }
  void Key(uint32_t key, int command = 0) {
    KivaroEvent e;
    KEInit(&e);
    KESetType(&e, KV_EV_KEY);
    KESetOsWin(&e, osWin);
    KESetKey(&e, key);
    KESetCommand(&e, command);
    DispatchKivaroEvent(&e, KV_VIEW_QIANG);
  }
  void Fill(const std::string &text) {
    WjClear(w);
    for (size_t at = 0; at < text.size(); at += kMB)
      WjAppendBytes(w, text.data() + at, (uint32_t)std::min(kMB, text.size() - at));
    Top();
  }
  void Top() {
    WjSetSel(w, 0, 0);
    LAScrollTo(w, 0, 0);
    HeadlessTakeInvalidations(osWin);
    Draw(nullptr);
  }
};

// The time of op and of the drawing it asks for.
double Timed(Window &win, const std::function<void()> &op) {
  double t0 = NowMs();
  op();
  win.DrawMarked();
  return NowMs() - t0;
}

void Row(const char *what, const char *text, double ms) {
  printf("  %-34s %-18s %10.2f ms   %s\n", what, text, ms, ms < 50 ? "under 50 ms" : "OVER 50 ms");
  fflush(stdout);
}

// `bytes` of fortunes-zh prose: its own lines when `newlines`, else its
// newlines made spaces.  Empty without fortunes-zh.
std::string Prose(size_t bytes, bool newlines) {
  std::string text = BenchFortunesProse(bytes);
  if (text.empty()) return text;
  text.resize(bytes);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
  if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
  if (!newlines) std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// Ctrl+End right after a line without newlines was opened, and again after
// the idle work laid it out ahead: real prose, the made-up text (a piece of
// about 250 bytes over and over), a line of hanzi alone (ten hanzi over
// and over) and the hanzi of the prose alone (one width, not repeating).
enum class FirstText { kProse, kMadeUp, kHanzi, kProseHanzi };
void FirstJump(Window &win, size_t mb, FirstText what) {
  const char *kind = what == FirstText::kProse    ? "prose, no newline"
                     : what == FirstText::kMadeUp ? "made-up, no newline"
                     : what == FirstText::kHanzi  ? "hanzi alone"
                                                  : "hanzi alone, not repeating";
  std::string text;
  if (what == FirstText::kProse) {
    text = Prose(mb * kMB, false);
  } else if (what == FirstText::kMadeUp) {
    text = Text(mb * kMB, false);
  } else if (what == FirstText::kProseHanzi) {
    text = BenchFortunesHanzi(mb * kMB);
    text.resize(std::min(text.size(), mb * kMB / 3 * 3));
  } else {
    text.reserve(mb * kMB + 32);
    while (text.size() < mb * kMB) text += "一二三四五六七八九十";
  }
  if (text.empty()) {
    printf("  (no fortunes-zh prose installed: %s left out)\n", kind);
    return;
  }
  win.Fill(text);
  // As in a program just started: no glyph measured yet (the texts before
  // in this run met most of these characters).
  FontUseEmptyGlyphCacheForTest(1);
  Row("go to end right after opening", kind, Timed(win, [&] { EdGoEnd(win.w, 1, nullptr); }));
  FontUseEmptyGlyphCacheForTest(0);
  // Again with the glyphs measured, no row start kept.
  win.Top();
  LAForgetKept(win.w);
  Row("go to end, glyphs measured before", kind, Timed(win, [&] { EdGoEnd(win.w, 1, nullptr); }));
  win.Top();
  LAForgetKept(win.w);
  while (LALayOutAheadOf(win.w, 8)) {
  }
  Row("go to end, after idle", kind, Timed(win, [&] { EdGoEnd(win.w, 1, nullptr); }));
}

void BigText(Window &win, size_t mb, bool newlines, bool prose) {
  const char *kind = prose ? (newlines ? "prose, its lines" : "prose, no newline")
                           : (newlines ? "made-up, 80 B lines" : "made-up, no newline");
  std::string text = prose ? Prose(mb * kMB, newlines) : Text(mb * kMB, newlines);
  if (text.empty()) {
    printf("  (no fortunes-zh prose installed: %s left out)\n", kind);
    return;
  }
  double t0 = NowMs();
  win.Fill(text);
  printf("  (%zu MB, %s: filled and drawn in %.0f ms)\n", mb, kind, NowMs() - t0);
  // Ctrl+Down right after the text was opened (cold), then warm.
  Row("go to end right after opening", kind, Timed(win, [&] { EdGoEnd(win.w, 1, nullptr); }));
  win.Top();
  Row("go to end, warm", kind, Timed(win, [&] { EdGoEnd(win.w, 1, nullptr); }));
  // The thumb dragged to the bottom.
  win.Top();
  LAForgetKept(win.w);
  Row("bar to end, cold", kind, Timed(win, [&] { EdScrollEnd(win.w); }));
  win.Top();
  Row("bar to end, warm", kind, Timed(win, [&] { EdScrollEnd(win.w); }));
  // The thumb dragged into the middle: the bisection's scrolls.
  uint32_t length = WjLength(win.w);
  auto bisect = [&] {
    int64_t lo = 0, hi = length, target = length / 2 + 12345;
    while (lo + 1 < hi) {
      int64_t mid = lo + (hi - lo) / 2;
      LAScrollTo(win.w, (uint32_t)mid, 0);
      if (mid < target) lo = mid;
      else hi = mid;
    }
    ShowInvalidateW(win.w);
  };
  win.Top();
  LAForgetKept(win.w);
  Row("bar to middle, cold", kind, Timed(win, bisect));
  win.Top();
  Row("bar to middle, warm", kind, Timed(win, bisect));
  // Laid out ahead at idle (LALayOutAhead's slices, as the shell runs them
  // between events), then the first jumps again.
  win.Top();
  LAForgetKept(win.w);
  {
    IdleSlices idle;
    idle.Run(win.w);
    idle.Print(kind);
    Row("idle slice, longest", kind, idle.longest);
    Row("idle slice, longest, processor", kind, idle.longestCpu);
  }
  Row("go to end, after idle", kind, Timed(win, [&] { EdGoEnd(win.w, 1, nullptr); }));
  win.Top();
  Row("bar to middle, after idle", kind, Timed(win, bisect));
  win.Top();
  Row("bar to end, after idle", kind, Timed(win, [&] { EdScrollEnd(win.w); }));
  if (!newlines && !prose) {
    // A key in the middle of the 100 MB line, once it is shown.
    WjSetSel(win.w, length / 2, length / 2);
    LAMakeVisible(win.w, length / 2, VVTextRows(WjVindo(win.w)));
    win.Draw(nullptr);
    EditModeToggle();
    std::vector<double> keys;
    for (int i = 0; i < 20; i++) keys.push_back(Timed(win, [&] { win.Key('a' + i % 26); }));
    EditModeToggle();
    std::sort(keys.begin(), keys.end());
    Row("key in the line, median of 20", kind, keys[keys.size() / 2]);
    Row("key in the line, slowest of 20", kind, keys.back());
    // The idle work those keys leave: the line laid out again from before
    // them until its rows meet those kept before.
    double t0 = NowMs(), c0 = CpuMs();
    int slices = 0;
    while (LALayOutAheadOf(win.w, 8)) slices++;
    printf("  %-34s %-18s %10.2f ms   (%d slices, %.0f ms on the clock)\n", "idle work after the keys, CPU", kind,
           CpuMs() - c0, slices + 1, NowMs() - t0);
    // Typing again in the middle, a pause while the idle work runs (as the
    // shell runs its slices between events once a tick came), then a jump
    // near the end: the thumb dragged to 95 %.  Each round starts from the
    // same text laid out ahead: its keys are taken out again afterwards.
    uint32_t at = length / 2 + 1000;
    // Five keys typed at `at`, in view and drawn first.
    auto typeFiveKeysAt = [&] {
      WjSetSel(win.w, at, at);
      LAMakeVisible(win.w, at, VVTextRows(WjVindo(win.w)));
      win.Draw(nullptr);
      EditModeToggle();
      for (int i = 0; i < 5; i++) Timed(win, [&] { win.Key('a' + i % 26); });
      EditModeToggle();
    };
    for (double pause : {0.0, 100.0, 300.0}) {
      typeFiveKeysAt();
      double p0 = NowMs(), c1 = CpuMs();
      bool left = true;
      while (left && NowMs() - p0 < pause) left = LALayOutAheadOf(win.w, 8);
      uint32_t target = WjLength(win.w) - WjLength(win.w) / 20;
      char what[64];
      snprintf(what, sizeof what, "jump to 95 %% after a %.0f ms pause", pause);
      Row(what, kind, Timed(win, [&] {
            LAScrollTo(win.w, target, 0);
            ShowInvalidateW(win.w);
          }));
      while (left) left = LALayOutAheadOf(win.w, 8);
      if (pause == 0) printf("  %-34s %-18s %10.2f ms\n", "idle work after 5 keys and a jump, CPU", kind, CpuMs() - c1);
      WjSeek(win.w, at);
      WjDelete(win.w, 5);
      WjSetSel(win.w, at, at);
      while (LALayOutAheadOf(win.w, 8)) {
      }
    }
    // Control-Down (go to the end) given as a key right after the 5 keys.
    {
      typeFiveKeysAt();
      Row("Ctrl+Down right after 5 keys", kind, Timed(win, [&] { win.Key(KV_CMD_COMMAND_DOWN); }));
      while (LALayOutAheadOf(win.w, 8)) {
      }
      WjSeek(win.w, at);
      WjDelete(win.w, 5);
      WjSetSel(win.w, at, at);
      while (LALayOutAheadOf(win.w, 8)) {
      }
    }
    // The idle work that 5 keys leave, alone (the processor time of each pause).
    {
      typeFiveKeysAt();
      double t1 = NowMs(), c1 = CpuMs();
      int slices = 1;
      while (LALayOutAheadOf(win.w, 8)) slices++;
      printf("  %-34s %-18s %10.2f ms   (%d slices, %.0f ms on the clock)\n", "idle work after 5 keys, CPU", kind,
             CpuMs() - c1, slices, NowMs() - t1);
    }
  }
  win.Fill("");
}

// A line of hanzi alone (一二三四五六七八九十 over and over), laid out ahead:
// one hanzi typed in its middle moves every row after it for good (the rows
// laid out again never meet the old ones), then at once a jump to 95 % or
// Control-Down.
void HanziLine(Window &win, size_t mb) {
  const char *kind = "hanzi alone";
  std::string text;
  text.reserve(mb * kMB + 32);
  while (text.size() < mb * kMB) text += "一二三四五六七八九十";
  win.Fill(text);
  double t0 = NowMs();
  while (LALayOutAheadOf(win.w, 8)) {
  }
  printf("  (%zu MB, %s: laid out ahead in %.0f ms)\n", mb, kind, NowMs() - t0);
  const uint32_t at = (uint32_t)text.size() / 2 / 3 * 3;
  auto typeOneHanzi = [&] {
    WjSetSel(win.w, at, at);
    LAMakeVisible(win.w, at, VVTextRows(WjVindo(win.w)));
    win.Draw(nullptr);
    EditModeToggle();
    Timed(win, [&] { win.Key(U'甲'); });
    EditModeToggle();
  };
  auto takeItOut = [&] {
    WjSeek(win.w, at);
    WjDelete(win.w, 3);
    WjSetSel(win.w, at, at);
    while (LALayOutAheadOf(win.w, 8)) {
    }
  };
  typeOneHanzi();
  uint32_t target = WjLength(win.w) - WjLength(win.w) / 20;
  Row("jump to 95 % right after 1 hanzi", kind, Timed(win, [&] {
        LAScrollTo(win.w, target, 0);
        ShowInvalidateW(win.w);
      }));
  takeItOut();
  typeOneHanzi();
  Row("Ctrl+Down right after 1 hanzi", kind, Timed(win, [&] { win.Key(KV_CMD_COMMAND_DOWN); }));
  takeItOut();
  win.Fill("");
}

// Typing in the middle of a long line of real prose (fortunes-zh, its
// newlines made spaces) once it is laid out ahead, and the idle work the
// keys leave: the line is laid out again from before them until its rows
// meet the rows kept before.  (The made-up text above repeats every 250
// bytes or so: there the rows laid out again may never meet the old ones.)
void ProseLine(Window &win, size_t mb) {
  const char *kind = "prose, no newline";
  std::string text = BenchFortunesProse(mb * kMB);
  if (text.empty()) {
    printf("  (no fortunes-zh prose installed: the prose line is left out)\n");
    return;
  }
  text.resize(mb * kMB);
  std::replace(text.begin(), text.end(), '\n', ' ');
  win.Fill(text);
  IdleSlices idle;
  idle.Run(win.w);
  idle.Print(kind);
  Row("idle slice (8 ms asked), longest", kind, idle.longest);
  Row("idle slice, longest, processor", kind, idle.longestCpu);
  uint32_t middle = LARowStartBefore(win.w, (uint32_t)text.size() / 2);
  WjSetSel(win.w, middle, middle);
  LAMakeVisible(win.w, middle, VVTextRows(WjVindo(win.w)));
  win.Draw(nullptr);
  EditModeToggle();
  for (int i = 0; i < 20; i++) Timed(win, [&] { win.Key('a' + i % 26); });
  EditModeToggle();
  double c0 = CpuMs(), t0 = NowMs();
  int slices = 0;
  while (LALayOutAheadOf(win.w, 8)) slices++;
  printf("  %-34s %-18s %10.2f ms   (%d slices, %.0f ms on the clock)\n", "idle work after 20 keys, CPU", kind,
         CpuMs() - c0, slices + 1, NowMs() - t0);
  win.Fill("");
}

// Printed pages of MB megabytes of lines of about 80 bytes, page breaks shown.
void Pages(Window &win, size_t mb) {
  const char *kind = "lines of 80 B";
  win.Fill(Text(mb * kMB, true));
  Wenjian *w = win.w;
  Vindo *v = WjVindo(w);
  int perPage = (int)PrintLinesPerPage(v);
  printf("  (%zu MB, %s: %d rows a printed page)\n", mb, kind, perPage);
  OptPrintPageBreak(OPT_SET);
  QiangIsMain(win.q, OPT_SET);  // the active window: its page breaks are drawn
  EdGoEnd(w, 1, nullptr);
  win.DrawMarked();
  Row("Paginate at the end, top unknown", kind, Timed(win, [&] { DoPaginate(); }));
  Row("Paginate at the end, again", kind, Timed(win, [&] { DoPaginate(); }));
  uint64_t top = LATopLine(w);
  Row("Paginate after a jump to the middle", kind, Timed(win, [&] {
        LAScrollTo(w, WjLength(w) / 2, 0);
        DoPaginate();
      }));
  LAScrollToLine(w, top);
  win.Draw(nullptr);
  // Each redraw timed alone, after the scroll.
  for (auto [what, line] : {std::pair<const char *, uint64_t>{"redraw 20000 rows up", top - 20000},
                            {"redraw 100 rows down", top - 19900},
                            {"redraw 100 rows up", top - 20000},
                            {"redraw back at the end", top}}) {
    LAScrollToLine(w, line);
    Row(what, kind, Timed(win, [&] { win.Draw(nullptr); }));
  }
  uint64_t total = LATotalLines(w);
  int64_t pages = 0;
  LAForgetKept(w);  // nothing remembered of the pages either
  Row("count pages of the whole text", kind, Timed(win, [&] { pages = LACountPages(w, (int64_t)total, perPage); }));
  printf("  (%llu rows, %lld pages)\n", (unsigned long long)total, (long long)pages);
  {
    PrintJob job{};
    job.vindo = v;
    job.document = w;
    double paperWidth, paperHeight;
    PrintPaperSize(&paperWidth, &paperHeight);
    if (PrintJobPrepare(&job, paperWidth, paperHeight) == KV_OK) {
      int64_t counted = 0;
      Row("print job: pages counted", kind, Timed(win, [&] { counted = PrintCountPages(&job); }));
      cairo_surface_t *paper = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 64);
      cairo_t *cr = cairo_create(paper);
      KVStatus status = KV_OK;
      Row("print job: the page past the end", kind,
          Timed(win, [&] { status = PrintPage(&job, cr, (uint64_t)counted + 1); }));
      printf("  (%lld pages counted; the page past them: %s, the last page %llu)\n", (long long)counted,
             status == KV_ERR_PRT_PAGE_NUM ? "refused" : "drawn", (unsigned long long)job.lastPage);
      cairo_destroy(cr);
      cairo_surface_destroy(paper);
    }
    PrintJobFree(&job);
  }
  OptPrintPageBreak(OPT_CLEAR);
  QiangIsMain(win.q, OPT_CLEAR);
  // An Undo that gives the whole text back selected, the window at its top.
  win.Top();
  WjSetSel(w, 0, WjLength(w));
  Row("layout after Undo, all selected", kind, Timed(win, [&] {
        LARecalculate(w, VVTextRows(v));
        ShowInvalidateW(w);
      }));
  // Copy of the whole text, as the Copy command makes it.
  Row("Copy, all selected", kind, Timed(win, [&] {
        ClipCopy(WjTwxt(w), OptCombineFlagA(OPT_QUERY), OptCombineFlagB(OPT_QUERY));
      }));
  // The whole text replaced by as many bytes, then the swap of an Undo.
  {
    std::string by = Text(WjLength(w), true);
    by.resize(WjLength(w));
    WjSetSel(w, 0, WjLength(w));
    EdInsertText(w, by.data(), (uint32_t)by.size(), 0, 0);
    KVStatus status = KV_OK;
    Row("Undo's swap, whole text replaced", kind, Timed(win, [&] { status = UndoSwap(WjTwxt(w)); }));
    if (status != KV_OK) printf("  (the swap failed)\n");
  }
  win.Fill("");
}

void OneMegabyteLine(Window &win) {
  const char *kind = "1 MB line";
  std::string text = "a short line\n" + Text(kMB, false) + "\nanother short line\n";
  win.Fill(text);
  uint32_t mid = 13 + (uint32_t)kMB / 2;
  // The caret put in the middle (the line is laid out up to there once).
  double t0 = NowMs();
  WjSetSel(win.w, mid, mid);
  LAMakeVisible(win.w, mid, VVTextRows(WjVindo(win.w)));
  win.Draw(nullptr);
  printf("  (caret shown in the middle of the line, cold, in %.1f ms)\n", NowMs() - t0);
  EditModeToggle();
  std::vector<double> keys;
  for (int i = 0; i < 20; i++) keys.push_back(Timed(win, [&] { win.Key('a' + i % 26); }));
  std::sort(keys.begin(), keys.end());
  Row("key in the line, median of 20", kind, keys[keys.size() / 2]);
  Row("key in the line, slowest of 20", kind, keys.back());
  // A new line typed there and taken out again.
  Row("Return in the line", kind, Timed(win, [&] { win.Key(KV_KEY_RETURN); }));
  Row("Backspace joining it again", kind, Timed(win, [&] { win.Key(KV_KEY_BACKSPACE); }));

  // Idle: the tick every 250 ms of a simulated clock for 20 s.
  win.DrawMarked();
  int drawsBefore = win.draws;
  double cpu0 = CpuMs();
  constexpr int kTicks = 80;
  for (int i = 0; i < kTicks; i++) {
    HeadlessAdvanceClockMs(250);
    HandleIdleTick();
    win.DrawMarked();
  }
  double cpu = CpuMs() - cpu0;
  double seconds = kTicks * 0.25;
  printf("  %-34s %-18s %10.3f %%   %s  (%.1f ms CPU in %.0f s, %d redraws)\n",
         "idle CPU, caret blinking", kind, 100 * cpu / 1e3 / seconds,
         cpu / 1e3 / seconds < 0.01 ? "under 1 %" : "OVER 1 %", cpu, seconds,
         win.draws - drawsBefore);
  EditModeToggle();
}

}  // namespace

int main(int argc, char **argv) {
  KivaroInstallLayers();  // the layers wired together as in the program
  size_t mb = argc > 1 ? (size_t)std::max(0, atoi(argv[1])) : 100;  // 0: the 1 MB line only
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("bigtext_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  HeadlessReset();
  HeadlessSetTempDir(dir.string());
  HeadlessSetNewWindowFrame(0, 44, 800, 600);
  if (BlwckCreate() != KV_OK) {
    fprintf(stderr, "no block store\n");
    return 1;
  }
  if (FontLoadPY("/usr/share/fonts/truetype/gentiumplus/GentiumPlus-Regular.ttf") != KV_OK ||
      FontLoadHZ("/usr/share/fonts/truetype/arphic/uming.ttc") != KV_OK) {
    fprintf(stderr, "the shipped faces are not installed\n");
    return 1;
  }
  FontSetNameHZ("/usr/share/fonts/truetype/arphic/uming.ttc");
  FontSetSettingHZ("f");
  HeadlessSetClockMs(1000000);

  Window win;
  win.w = NewUntitledWindow();
  if (!win.w) {
    fprintf(stderr, "no window\n");
    return 1;
  }
  win.q = VVQiang(WjVindo(win.w));
  win.disco = QiangDisco(win.q);
  win.osWin = QiangOsWin(win.q);
  win.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 800, 600);
  // The window's text edges, as the shell sets them when the window is first
  // shown (without this the rows would run to the Disco's unbounded right
  // edge and end only at the display's cell limit).
  ShowLayoutQiang(win.disco);

  printf("Big texts in an 800 x 600 window (%d text rows)\n", VVTextRows(WjVindo(win.w)));
  if (argc > 2 && std::string(argv[2]) == "prose") {
    ProseLine(win, std::max<size_t>(mb, 1));  // that alone
    mb = 0;
  } else if (argc > 2 && std::string(argv[2]) == "pages") {
    Pages(win, std::max<size_t>(mb, 1));  // that alone
    mb = 0;
  } else if (argc > 2 && std::string(argv[2]) == "jump") {
    // The jumps in the line without newlines alone, made-up and prose.
    for (bool prose : {false, true}) BigText(win, std::max<size_t>(mb, 1), false, prose);
    mb = 0;
  } else if (argc > 2 && std::string(argv[2]) == "first") {
    // The first jump to the end right after opening: prose, made up, hanzi alone.
    for (FirstText what : {FirstText::kProse, FirstText::kMadeUp, FirstText::kHanzi, FirstText::kProseHanzi})
      FirstJump(win, std::max<size_t>(mb, 1), what);
    mb = 0;
  } else if (argc > 2 && std::string(argv[2]) == "hanzi") {
    HanziLine(win, std::max<size_t>(mb, 1));  // that alone
    mb = 0;
  } else {
    OneMegabyteLine(win);
  }
  if (mb > 0) {
    for (bool prose : {false, true}) {
      BigText(win, mb, true, prose);
      BigText(win, mb, false, prose);
    }
    HanziLine(win, mb);
  }

  cairo_surface_destroy(win.surface);
  BlwckTerminate();
  std::filesystem::remove_all(dir);
  return 0;
}

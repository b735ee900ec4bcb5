// SPDX-License-Identifier: GPL-3.0-or-later
// A key typed in the middle of a 1 MB line, timed from the key to the window
// drawn, in the program's own windows on the GTK backend (run it under
// xvfb-run, or on a desktop): the core started in this process, the line in
// a new Untitled sub-window of the first window, keys sent through the X
// server (XTest).  For each of 30 keys:
//   delivery   the key sent until GDK hands its press to GTK;
//   handling   GTK's handling of the press: the input method, the core's
//              key (typing, layout, the redraw asked);
//   to frame   from there until the frame clock starts the frame that draws;
//   drawing    that frame's paint (the window's drawing and its copy to the
//              display);
//   key→drawn  the whole, from the key sent to the frame painted.
// bigtext_bench times the core's part headless (the key and the drawing into
// an image); this is what a user waits for.  Goal: under 50 ms.  The same
// for keys typed among hanzi (AKeyAmongHanzi), and Search Dictionaries from
// Return to its results window painted (SearchDictionariesReturnToResults):
// with KIVARO_DATA naming a full library, so that hanzi are drawn in the
// face the program starts with and the dictionaries are there.
//
//   KIVARO_DATA=LIBRARY xvfb-run -a ./long_line_key_bench [KEYS]
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_load.h"
#include "bench/bench_texts.h"
#include "core/ch_opt.h"
#include "documents/ch_search.h"
#include "strokes/ch_bincdl.h"
#include "textmodel/ch_uses.h"
#include "windows/ch_find.h"
#include "windows/ch_uucmd.h"
#include "shell/common/ch_dispatch.h"
#include "shell/common/ch_layers.h"
#include "shell/tests/gtk_gui_fixture.h"
#include "textmodel/ch_w.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_la.h"
#include "windows/ch_qiang.h"
#include "windows/ch_show.h"
#include "windows/ch_vindo.h"
// Last: X11 defines names (None, Bool) that other headers use.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace {

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The moments of one key, 0 while not yet seen.
struct KeyTimes {
  double sent = 0, press = 0, handled = 0, frameStart = 0, painted = 0;
};
KeyTimes now;

void LongLineKeyEvents(GdkEvent *event, gpointer) {
  bool press = event->type == GDK_KEY_PRESS && now.sent > 0 && now.press == 0;
  if (press) now.press = NowMs();
  gtk_main_do_event(event);
  if (press) now.handled = NowMs();
}

void LongLineBeforePaint(GdkFrameClock *, gpointer) {
  if (now.handled > 0 && now.frameStart == 0) now.frameStart = NowMs();
}

void LongLineAfterPaint(GdkFrameClock *, gpointer) {
  if (now.frameStart > 0 && now.painted == 0) now.painted = NowMs();
}

const char *const kLongLinePieces[] = {
    "中文的文字和标点符号，一行一行地排列下去。",
    "Zhōngwén yǔfǎ bù nán, kěshì shēngdiào hěn zhòngyào. ",
    "English words between 中文 and pinyin (zhōngwén), costing 1,000 yuan. ",
    "汉字汉字汉字汉字汉字汉字汉字汉字。",
};

int keysToType = 30;

class LongLineKeyBench : public GtkGuiTest {
 protected:
  void SetUp() override {
    UseFreshHome("kivaro_long_line_");
    GtkGuiTest::SetUp();
    StartCoreAnsweringReports();
  }
  static uint32_t MeasureKeys(OsWin win, Vindo *v, const char *what);
  static void Enlarge(OsWin win, Vindo *v);
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Keys typed at the caret of the window's current text, `keysToType` of
// them, timed from each key sent to its frame painted; the figures printed
// under `what`.  Answers the keys that drew a frame.
uint32_t LongLineKeyBench::MeasureKeys(OsWin win, Vindo *v, const char *what) {
  gdk_event_handler_set(LongLineKeyEvents, nullptr, nullptr);
  GdkFrameClock *clock = gtk_widget_get_frame_clock(GtkShellToplevel(win));
  if (!clock) return 0;
  gulong before = g_signal_connect(clock, "before-paint", G_CALLBACK(LongLineBeforePaint), nullptr);
  gulong after = g_signal_connect(clock, "after-paint", G_CALLBACK(LongLineAfterPaint), nullptr);
  Display *x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  uint32_t typed = 0;
  std::vector<double> delivery, handling, toFrame, drawing, whole;
  for (int i = 0; i < keysToType; i++) {
    KeySym sym = XK_a + i % 26;
    now = KeyTimes{};
    now.sent = NowMs();
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, sym), True, CurrentTime);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, sym), False, CurrentTime);
    XFlush(x);
    GtkGuiTest::PumpUntil([] { return now.painted > 0; }, 3000);
    if (now.painted == 0) {
      printf("  key %d: no frame painted within 3 s\n", i);
      continue;
    }
    typed++;
    delivery.push_back(now.press - now.sent);
    handling.push_back(now.handled - now.press);
    toFrame.push_back(now.frameStart - now.handled);
    drawing.push_back(now.painted - now.frameStart);
    whole.push_back(now.painted - now.sent);
    GtkGuiTest::Pump(120);  // typing speed: a key every ~150 ms
  }
  g_signal_handler_disconnect(clock, before);
  g_signal_handler_disconnect(clock, after);
  gdk_event_handler_set([](GdkEvent *event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);
  int width = gtk_widget_get_allocated_width(GtkShellArea(win));
  int height = gtk_widget_get_allocated_height(GtkShellArea(win));
  printf("%s (%d x %d, %d text rows), %zu keys (%s):\n", what, width, height, VVTextRows(v), whole.size(),
         BenchLoadAverage().c_str());
  auto row = [](const char *name, const std::vector<double> &ms) {
    if (ms.empty()) return;
    printf("  %-10s median %6.2f ms   slowest %6.2f ms   fastest %6.2f ms\n", name, Median(ms),
           *std::max_element(ms.begin(), ms.end()), *std::min_element(ms.begin(), ms.end()));
  };
  row("delivery", delivery);
  row("handling", handling);
  row("to frame", toFrame);
  row("drawing", drawing);
  row("key→drawn", whole);
  int over = static_cast<int>(std::count_if(whole.begin(), whole.end(), [](double ms) { return ms > 50; }));
  printf("  over 50 ms: %d of %zu\n", over, whole.size());
  fflush(stdout);
  return typed;
}

// The window as large as the screen lets it be (more rows drawn per key),
// the caret brought into view again.
void LongLineKeyBench::Enlarge(OsWin win, Vindo *v) {
  Wenjian *w = VVWenjian(v);
  GdkRectangle screen{};
  gdk_monitor_get_workarea(gdk_display_get_primary_monitor(gdk_display_get_default()), &screen);
  gtk_window_resize(GTK_WINDOW(GtkShellToplevel(win)), screen.width - 20, screen.height - 60);
  GtkGuiTest::Pump(500);
  uint32_t caret = 0, selEnd = 0;
  WjGetSel(w, &caret, &selEnd);
  LAMakeVisible(w, caret, VVTextRows(v));
  ShowInvalidateQiangOfW(w);
  GtkGuiTest::Pump(300);
}

TEST_F(LongLineKeyBench, AKeyInTheMiddleOfA1MBLine) {
  std::string text = "a short line\n";
  for (int i = 0; text.size() < (1u << 20) + 13; i++) text += kLongLinePieces[i % 4];
  text += "\nanother short line\n";
  OpenNewTextWindow();
  Vindo *v = VVCurrent();
  Wenjian *w = VVWenjian(v);
  WjAppendBytes(w, text.data(), static_cast<uint32_t>(text.size()));
  uint32_t mid = 13 + (1u << 19);
  WjSetSel(w, mid, mid);
  OsWin win = QiangOsWin(VVQiang(v));
  ShowAndWait(win);
  LAMakeVisible(w, mid, VVTextRows(v));
  ShowInvalidateQiangOfW(w);
  Pump(300);
  ASSERT_TRUE(WjEditing(w, OPT_QUERY));
  Key(win, GDK_KEY_space);  // the pointer over the window, the first key's work out of the way
  Pump(200);
  uint32_t length = WjLength(w);
  uint32_t typed = MeasureKeys(win, v, "A key in the middle of a 1 MB line, GTK backend, the window as opened");
  Enlarge(win, v);
  typed += MeasureKeys(win, v, "A key in the middle of a 1 MB line, GTK backend, the window enlarged");
  EXPECT_EQ(WjLength(w), length + typed) << "each key typed one character";
  WjModified(w, OPT_CLEAR);
}

// A window full of hanzi in the face the program starts with (the
// characters drawn from their descriptions, where the library has them:
// run with KIVARO_DATA naming a full library), a key typed among them: the
// hanzi of fortunes-zh's prose, lines of 300 that wrap over several rows,
// the caret in a row in the middle of the window.
TEST_F(LongLineKeyBench, AKeyAmongHanzi) {
  std::string hanzi = BenchFortunesHanzi(100 * 900);
  if (hanzi.empty()) GTEST_SKIP() << "no fortunes-zh";
  std::string text;
  for (size_t at = 0; at + 900 <= hanzi.size(); at += 900) text += hanzi.substr(at, 900) + "\n";
  OpenNewTextWindow();
  Vindo *v = VVCurrent();
  Wenjian *w = VVWenjian(v);
  WjAppendBytes(w, text.data(), static_cast<uint32_t>(text.size()));
  OsWin win = QiangOsWin(VVQiang(v));
  ShowAndWait(win);
  // The caret half a window's rows into the text, the text from its start
  // in view.
  uint32_t caret = static_cast<uint32_t>(LAGet(w, VVTextRows(v) / 2) + 30);
  WjSetSel(w, caret, caret);
  ShowInvalidateQiangOfW(w);
  Pump(300);
  ASSERT_TRUE(WjEditing(w, OPT_QUERY));
  printf("hanzi face: %s\n", FontSettingHZ() == 's' ? "Song Hanzi (CDL)" : "another");
  Key(win, GDK_KEY_space);
  Pump(200);
  uint32_t length = WjLength(w);
  uint32_t typed = MeasureKeys(win, v, "A key among hanzi, GTK backend, the window as opened");
  Enlarge(win, v);
  typed += MeasureKeys(win, v, "A key among hanzi, GTK backend, the window enlarged");
  EXPECT_EQ(WjLength(w), length + typed) << "each key typed one character";
  WjModified(w, OPT_CLEAR);
}

double PaintedAt = 0;
void SearchAfterPaint(GdkFrameClock *, gpointer) {
  if (PaintedAt == 0) PaintedAt = NowMs();
}

// Search Dictionaries as the user meets it in the program: from Return in
// the search's prompt (the request the prompt makes, given to the same
// call) to the window that shows the results painted, the three
// dictionaries searched on the job's worker as in the program.  A search of
// each word first makes the dictionaries' search texts (the program makes
// them at idle after its start); then 15 rounds, the two words taking turns,
// each results window closed before the next.  Needs KIVARO_DATA naming a
// full library.
TEST_F(LongLineKeyBench, SearchDictionariesReturnToResults) {
  if (!BinCdlStore()) GTEST_SKIP() << "no full library (KIVARO_DATA)";
  OptSearchInclusive(OPT_SET);
  const char *words[] = {"kumquat", "\xE4\xB8\xAD\xE5\x9B\xBD"};
  auto search = [](const char *word, double *returned, double *painted, uint64_t *lines) {
    FindSetString(word);
    UUArgs request;
    UUArgsInit(&request, SEARCH_DICTS_KIND);
    UUArgsPush(&request, FindString());
    PaintedAt = 0;
    double start = NowMs();
    Wenjian *w = UUOpenArgs(nullptr, UU_ROW_CHOOSE, &request);
    *returned = NowMs() - start;
    Vindo *v = w ? WjVindo(w) : nullptr;
    if (!v) return false;
    *lines = WjLineCount(w);
    GdkFrameClock *clock = gtk_widget_get_frame_clock(GtkShellToplevel(QiangOsWin(VVQiang(v))));
    gulong after = clock ? g_signal_connect(clock, "after-paint", G_CALLBACK(SearchAfterPaint), nullptr) : 0;
    GtkGuiTest::PumpUntil([] { return PaintedAt > 0; }, 3000);
    if (after) g_signal_handler_disconnect(clock, after);
    *painted = PaintedAt > 0 ? PaintedAt - start : -1;
    GtkGuiTest::Pump(100);
    VVClose(v, 0, 0);
    GtkGuiTest::Pump(150);
    return true;
  };
  double returned = 0, painted = 0;
  uint64_t lines = 0;
  for (const char *word : words) ASSERT_TRUE(search(word, &returned, &painted, &lines));
  std::vector<double> all[2], back[2];
  for (int round = 0; round < 15; round++)
    for (int k = 0; k < 2; k++) {
      ASSERT_TRUE(search(words[k], &returned, &painted, &lines));
      all[k].push_back(painted);
      back[k].push_back(returned);
    }
  printf("Search Dictionaries, Return to the results window painted, GTK backend, 15 rounds (%s):\n",
         BenchLoadAverage().c_str());
  for (int k = 0; k < 2; k++) {
    std::string each;
    for (double ms : all[k]) each += (each.empty() ? "" : ", ") + std::to_string(static_cast<int>(ms + 0.5));
    printf("  %-10s median %6.1f ms (the search's call returned: %5.1f ms), slowest %6.1f ms: %s\n",
           k ? "hanzi word" : "rare word", Median(all[k]), Median(back[k]),
           *std::max_element(all[k].begin(), all[k].end()), each.c_str());
  }
  fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
  KivaroInstallLayers();
  testing::InitGoogleTest(&argc, argv);
  if (argc > 1) keysToType = std::max(1, atoi(argv[1]));
  return RUN_ALL_TESTS();
}

// SPDX-License-Identifier: GPL-3.0-or-later
// What the user reads, read back from the screen: the program's dialogs,
// drawn in their real windows under the test's X server, go through OCR
// (tesseract) and must show their prompt and every button label.  The core
// starts once per process, so one case walks through several dialogs.
#include <gtest/gtest.h>

#include <string>

#include "core/ch_color.h"
#include "core/ch_opt.h"
#include "shell/common/ch_dispatch.h"
#include "shell/common/menu_model.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/tests/screen_checks.h"
#include "shell/tests/gui_dictionary.h"
#include "shell/tests/screen_read.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_event.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_la.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rows.h"
#include "windows/ch_show.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"
#include "windows/ch_workjob.h"

namespace {

class ReadDialogsTest : public ScreenChecks {
 protected:
  void SetUp() override {
    dir_ = UseFreshHome("kivaro_read_");
    ASSERT_FALSE(dir_.empty());
    GtkGuiTest::SetUp();
    first_ = StartCoreAnsweringReports();
    ASSERT_NE(first_, OSWIN_NULL);
  }

  // The middle of a widget on the screen, clicked with the real pointer.
  static void ClickWidget(GtkWidget *widget) {
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &ox, &oy);
    PointerTo(ox + a.x + a.width / 2, oy + a.y + a.height / 2);
    PointerButton(1, true);
    PointerButton(1, false);
  }

  std::string dir_;
  OsWin first_ = OSWIN_NULL;
};

TEST_F(ReadDialogsTest, EachDialogShowsItsPromptAndButtonsReadably) { ReadEachDialog(); }

TEST_F(ReadDialogsTest, MonospacePinyinKeepsLatinTextReadable) { ReadMonospacePinyinLine(); }

// List > Characters by Pinyin: a character whose line is longer than the
// window wraps with a hanging indent; the indent shows the background the
// row's text stands on, not a block of the window's 3D face beside it.
TEST_F(ReadDialogsTest, AWrappedListRowsIndentHasTheRowsBackground) {
  OptThreeD(OPT_SET);
  std::string gloss;
  for (int i = 0; i < 60; i++) gloss += " good";
  MakeGuiDictionary(dir_, CZY_ZIDIAN, "zidian", {"\xE5\xA5\xBD[hao3]" + gloss + "\n"});  // 好
  ShowAndWait(QiangOsWin(QiangCurrent()));
  Wenjian *w = UUOpen(nullptr, UU_ROW_CHOOSE, 17, "hao", nullptr);  // as the menu's prompt answered "hao"
  ASSERT_NE(w, nullptr);
  Vindo *v = WjVindo(w);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(WjIsList(w, OPT_QUERY));
  OsWin win = QiangOsWin(VVQiang(v));
  ShowAndWait(win);
  WjSetSel(w, 0, 0);
  ShowRedrawAll();
  Pump(300);
  // The character's line, and the row its wrap starts.
  std::string text = WjWholeText(w);
  size_t at = text.find("good good");
  ASSERT_NE(at, std::string::npos) << text;
  size_t start = text.rfind('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  size_t end = text.find('\n', at);
  int row = LARowOf(w, (uint32_t)start, VVTextRows(v));
  ASSERT_GE(row, 0);
  Disco *disco = VVDisco(v);
  int64_t second = LAGet(w, row + 1);
  ASSERT_GT(second, (int64_t)start);
  ASSERT_LT(second, (int64_t)end) << "the line did not wrap";
  double left = ShowLineLeft(disco, w, (uint32_t)second);
  ASSERT_GT(left, disco->textLeftX + 4);
  double y = RowY(disco, VVFirstTextRow(v) + row + 1, nullptr);
  GdkPixbuf *indent = ScreenGrab(win, (int)disco->textLeftX + 1, (int)y + 1,
                                 (int)(left - disco->textLeftX) - 2, disco->rowhi - 2);
  ASSERT_NE(indent, nullptr);
  const uint32_t rowBackground = ColorGetNormal()->bg, face = *ColorGetNormalBG();
  ASSERT_NE(rowBackground, face);
  long other = 0, faceColoured = 0, all = 0;
  int channels = gdk_pixbuf_get_n_channels(indent), stride = gdk_pixbuf_get_rowstride(indent);
  const guchar *px = gdk_pixbuf_get_pixels(indent);
  for (int yy = 0; yy < gdk_pixbuf_get_height(indent); yy++)
    for (int xx = 0; xx < gdk_pixbuf_get_width(indent); xx++, all++) {
      const guchar *p = px + yy * stride + xx * channels;
      uint32_t c = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
      other += c != rowBackground;
      faceColoured += c == face;
    }
  g_object_unref(indent);
  EXPECT_EQ(faceColoured, 0) << "of " << all << " indent pixels";
  EXPECT_EQ(other, 0) << "of " << all << " indent pixels";
}

// A window redrawn while drawing is blocked (a menu closed over it while a
// job runs) is drawn once drawing is allowed again: the text row then shows
// the text as it is, not the picture from before.
TEST_F(ReadDialogsTest, WhatIsUncoveredWhileDrawingIsBlockedIsDrawnAfterwards) {
  OpenNewTextWindow();
  OsWin w = QiangOsWin(QiangCurrent());
  Vindo *v = VVCurrent();
  WjInsertStr(VVWenjian(v), "Before");
  ShowInvalidateW(VVWenjian(v));
  // Without the Instant Look-up, whose look-ups in the build tree's library
  // (it holds no dictionaries) put up reports over the row.
  QiangInstantLookupFlag(QiangCurrent(), OPT_CLEAR);
  ShowAndWait(w);
  Pump(300);
  PumpUntil([] { return !DialogIsUp(); }, 6000);
  DiscoBlockDrawing(OPT_SET);
  WjInsertStr(VVWenjian(v), " and after the menu closed");
  OsWinInvalidate(w);
  Pump(300);
  DiscoBlockDrawing(OPT_CLEAR);
  Pump(300);
  Disco *disco = VVDisco(v);
  int top = static_cast<int>(RowY(disco, VVFirstTextRow(v), nullptr));
  std::string read = ScreenReadWindow(w, static_cast<int>(disco->textLeftX), top,
                                      static_cast<int>(disco->textRightX - disco->textLeftX), disco->rowhi);
  EXPECT_GE(ScreenWordShare("Before and after the menu closed", read), 0.9) << read;
}

}  // namespace

namespace {

// File-menu items chosen with the pointer: the menu drops over the title
// rows of the sub-windows and closes while the item changes the stack of
// sub-windows (New twice, Sample Texts, Close).  What the menu covered then
// shows the window as it is now: the screen's pixels equal a fresh drawing
// of the whole window.
TEST_F(ReadDialogsTest, WhatAFileMenuItemUncoversShowsTheWindowAsItIsNow) {
  OpenNewTextWindow();
  OsWin w = QiangOsWin(QiangCurrent());
  QiangInstantLookupFlag(QiangCurrent(), OPT_CLEAR);  // no reports over the window
  ShowAndWait(w);
  Pump(300);
  GtkWidget *file = GtkShellMenuTitle(w, MENU_FILE);
  ASSERT_NE(file, nullptr);
  for (int tag : {1, 1, 107, 3}) {  // New, New, Sample Texts, Close
    SCOPED_TRACE(tag);
    ClickWidget(file);
    GtkWidget *item = GtkShellMenuItem(w, MENU_FILE, tag);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(item) != 0; })) << "the File menu did not open";
    Pump(200);
    ClickWidget(item);
    ASSERT_TRUE(PumpUntil([&] { return !gtk_widget_get_mapped(item); }));
    Pump(500);
    ASSERT_FALSE(DialogIsUp());
    gdk_display_sync(gdk_display_get_default());
    GdkPixbuf *shown = ScreenGrab(w);
    ASSERT_NE(shown, nullptr);
    gtk_widget_queue_draw(GtkShellArea(w));
    Pump(300);
    gdk_display_sync(gdk_display_get_default());
    GdkPixbuf *fresh = ScreenGrab(w);
    ASSERT_NE(fresh, nullptr);
    // The caret blinks between the two pictures: its cell is left out.
    double caretX = 0, caretY = 0;
    if (Disco *disco = ShowCaretPosition(&caretX, &caretY))
      for (GdkPixbuf *picture : {shown, fresh}) {
        const int x = std::max(0, static_cast<int>(caretX) - 2), y = std::max(0, static_cast<int>(caretY));
        const int width = std::min(5, gdk_pixbuf_get_width(picture) - x);
        const int height = std::min(disco->rowhi, gdk_pixbuf_get_height(picture) - y);
        if (width <= 0 || height <= 0) continue;
        GdkPixbuf *cell = gdk_pixbuf_new_subpixbuf(picture, x, y, width, height);
        gdk_pixbuf_fill(cell, 0xFFFFFFFF);
        g_object_unref(cell);
      }
    EXPECT_EQ(ScreenPixelsDiffering(shown, fresh), 0);
    g_object_unref(shown);
    g_object_unref(fresh);
  }
}

}  // namespace

namespace {

// Between a long job's turns, once its progress box has been on the screen
// half a second: the box read back from the real pixels (OCR), then its
// Stop button pressed with the real pointer.
struct BoxWatch {
  std::string title, read;
  int64_t shownAt = 0;
  bool pressed = false;
};

// A job of a minute's work at most (a stand-in: it only counts, at a
// checkpoint each millisecond), its progress the time gone.
struct MinuteJob {
  int64_t began = 0, ended = 0;
};

void RunMinute(WorkJob *job) {
  auto *m = static_cast<MinuteJob *>(job->userData);
  m->began = g_get_monotonic_time() / 1000;
  while (g_get_monotonic_time() / 1000 - m->began < 60000) {
    int64_t until = g_get_monotonic_time() + 1000;
    while (g_get_monotonic_time() < until) {
    }
    if (WorkJobCheckpoint(job)) break;
  }
  m->ended = g_get_monotonic_time() / 1000;
}

uint32_t MinuteProgress(WorkJob *job) {
  auto *m = static_cast<MinuteJob *>(job->userData);
  return static_cast<uint32_t>((g_get_monotonic_time() / 1000 - m->began) / 600);
}

// While a long job runs, its progress box is on the screen and readable,
// and its Stop button, pressed with the real pointer, ends the job soon.
TEST_F(ReadDialogsTest, ALongJobsProgressBoxIsReadableAndItsStopEndsTheJob) {
  OpenNewTextWindow();
  QiangInstantLookupFlag(QiangCurrent(), OPT_CLEAR);  // no reports over the window
  Vindo *v = VVCurrent();
  ASSERT_NE(v, nullptr);
  WjInsertStr(VVWenjian(v), "A text behind the box");
  ShowInvalidateW(VVWenjian(v));
  ShowAndWait(QiangOsWin(QiangCurrent()));
  Pump(300);
  BoxWatch watch;
  // Below GTK's redraw, so that the watch itself keeps nothing from painting.
  guint timer = g_timeout_add_full(kBelowRedraw, 50, [](gpointer data) -> gboolean {
    auto *w = static_cast<BoxWatch *>(data);
    OsWin box = DialogOsWin();
    GtkWidget *area = box != OSWIN_NULL ? GtkShellArea(box) : nullptr;
    if (DialogMode() != DIALOG_MODE_PROGRESS || !area || !gtk_widget_get_mapped(area)) return G_SOURCE_CONTINUE;
    int64_t now = g_get_monotonic_time() / 1000;
    if (!w->shownAt) w->shownAt = now;
    if (now - w->shownAt < 500) return G_SOURCE_CONTINUE;
    w->title = DialogLine1() ? DialogLine1() : "";
    w->read = ScreenReadWindow(box);
    KVRect stop;
    if (!DialogButtonRect(0, &stop)) return G_SOURCE_CONTINUE;
    int x = 0, y = 0;
    ScreenOrigin(box, &x, &y);
    PointerTo(x + static_cast<int>(stop.x + stop.width / 2), y + static_cast<int>(stop.y + stop.height / 2));
    PointerButton(1, true);
    PointerButton(1, false);
    w->pressed = true;
    return G_SOURCE_REMOVE;
  }, &watch, nullptr);
  MinuteJob minute;
  RunWithProgress(&minute, 1, "Counting the minute...", v, RunMinute, MinuteProgress, nullptr, nullptr, nullptr);
  if (!watch.pressed) g_source_remove(timer);
  ASSERT_TRUE(watch.pressed) << "the progress box never came up on the screen";
  EXPECT_GE(ScreenWordShare("Counting the minute", watch.read), 0.75) << "the box read as: " << watch.read;
  EXPECT_GE(ScreenWordShare("Stop", watch.read), 1.0) << "the box read as: " << watch.read;
  EXPECT_LT(minute.ended - minute.began, 20000) << "Stop did not end the job";
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The Stroking Box and the brush tool in the program's windows under Xvfb:
// opened by a click and by keys, drawn into real windows, the box's timer
// held back by a dialog, strokes written with real pointer drags.
#include <gtest/gtest.h>

#include <string>

#include "core/ch_color.h"
#include "core/ch_err.h"
#include "core/ch_opt.h"
#include "dict/ch_zientry.h"
#include "documents/ch_open.h"
#include "shell/common/ch_dispatch.h"
#include "shell/tests/gtk_gui_fixture.h"
#include "strokebox/ch_brush.h"
#include "strokebox/ch_recog.h"
#include "strokebox/ch_skbox.h"
#include "strokes/ch_bincdl.h"
#include "strokes/ch_stype.h"
#include "strokes/ch_zz.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_qiang.h"
#include "windows/ch_show.h"
#include "windows/ch_vindo.h"

namespace {

constexpr uint32_t kShi = 0x5341;

void StoreLine(Miaomiao *m, uint16_t type, int x0, int y0, int x1, int y1) {
  Noodle *n = MiaomiaoAddNoodle(m);
  n->kind = NOODLE_STROKE;
  n->strokeType = type;
  n->pointCount = StrokeTypePointCount(type);
  n->points[0][0] = (uint8_t)x0, n->points[0][1] = (uint8_t)y0;
  n->points[1][0] = (uint8_t)x1, n->points[1][1] = (uint8_t)y1;
}

class StrokesWindowTest : public GtkGuiTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(UseFreshHome("kivaro_strokes_").empty());
    GtkGuiTest::SetUp();
    first_ = StartCoreAnsweringReports();
    ASSERT_NE(first_, OSWIN_NULL);
    BinCdlSetStore(NewBinCdl());
    Miaomiao *m = NewMiaomiao();
    m->zi = kShi;
    StoreLine(m, STYPE_H, 10, 60, 118, 60);
    StoreLine(m, STYPE_S, 64, 10, 64, 118);
    ASSERT_EQ(SaveMiaomiaoToLoadedBinCdl(m), KV_OK);
    FreeMiaomiao(m);
  }
  // The box and the tool go with their windows (the fixture closes those):
  // the next case of this process opens them anew, beside the pointer.
  void TearDown() override {
    SkBoxResetForTest();
    BrushToolResetForTest();
    GtkGuiTest::TearDown();
  }
  // Black pixels of the box's writing square as the window shows them.
  static long InkOnScreen() {
    GtkWidget *area = GtkShellArea(SkBoxOsWin());
    SkBoxView v{};
    if (!area || SkBoxGetView(&v) != KV_OK) return -1;
    GdkPixbuf *pixbuf = gdk_pixbuf_get_from_window(gtk_widget_get_window(area), 9, 9,
                                                   v.bitmapSide, v.bitmapSide);
    if (!pixbuf) return -1;
    long ink = 0;
    int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar *pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < v.bitmapSide; y++)
      for (int x = 0; x < v.bitmapSide; x++) {
        const guchar *p = pixels + y * stride + x * channels;
        if (p[0] < 64 && p[1] < 64 && p[2] < 64) ink++;
      }
    g_object_unref(pixbuf);
    return ink;
  }
  static long Painted() {
    SkBoxView v{};
    return SkBoxGetView(&v) == KV_OK ? v.painted : -1;
  }
  // The window drew the box after the step.
  static void Redrawn() {
    Pump(120);
  }
  OsWin first_ = OSWIN_NULL;
};

TEST_F(StrokesWindowTest, TheStrokeButtonOpensTheBoxWhoseTimerWaitsForADialog) {
  OptStrokePlain(OPT_SET);
  SetStrokeSpeed(0);
  Wenjian *entry = NewUntitledWindow();
  ASSERT_NE(entry, nullptr);
  ZiWriteStrokesLine(entry, kShi, 2);
  WjSetSel(entry, 0, 0);
  ShowInvalidateW(entry);
  OsWin doc = QiangOsWin(QiangCurrent());
  ShowAndWait(doc);
  double x = 0, y = 0;
  Disco *disco = ShowCaretPosition(&x, &y);
  ASSERT_NE(disco, nullptr);
  Click(doc, x + 6, y + disco->rowhi / 2.0);
  ASSERT_TRUE(PumpUntil([] { return SkBoxIsOpen() != 0; }));
  OsWin box = SkBoxOsWin();
  windows.push_back(box);
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GtkShellArea(box)); }));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(GtkShellToplevel(box))),
               "Stroking Box: \xE5\x8D\x81 - Kivaro");
  Redrawn();
  long whole = InkOnScreen();
  EXPECT_GT(whole, 200);

  GtkShellHoldClock(true);
  Key(box, GDK_KEY_a);  // play: the first stroke again
  Redrawn();
  SkBoxView v{};
  ASSERT_EQ(SkBoxGetView(&v), KV_OK);
  long step = v.pixels / 8 + 1;
  EXPECT_EQ(Painted(), step);
  EXPECT_EQ(InkOnScreen(), step);
  GtkShellAdvanceClockMs(110);
  ASSERT_TRUE(GtkShellFireSkboxTimer());
  Redrawn();
  EXPECT_EQ(Painted(), 2 * step);
  EXPECT_EQ(InkOnScreen(), 2 * step);

  // A question comes up: the timer's step waits until it is answered.
  long duringDialog = -1;
  g_timeout_add(300, [](gpointer data) -> gboolean {
    GtkShellAdvanceClockMs(110);
    GtkShellFireSkboxTimer();
    Pump(100);
    *static_cast<long *>(data) = Painted();
    DialogSendKey(13);
    return G_SOURCE_REMOVE;
  }, &duringDialog);
  DialogAskOK("Go on?");
  EXPECT_EQ(duringDialog, 2 * step);
  ASSERT_TRUE(PumpUntil([&] { return Painted() == 3 * step; }));
  Redrawn();
  EXPECT_EQ(InkOnScreen(), 3 * step);
  GtkShellHoldClock(false);
}

// Pixels of the window's content in exactly the colour (0xRRGGBB).
long PixelsOfColour(OsWin w, uint32_t colour) {
  GtkWidget *area = GtkShellArea(w);
  if (!area || !gtk_widget_get_mapped(area)) return -1;
  int width = gtk_widget_get_allocated_width(area), height = gtk_widget_get_allocated_height(area);
  GdkPixbuf *pixbuf = gdk_pixbuf_get_from_window(gtk_widget_get_window(area), 0, 0, width, height);
  if (!pixbuf) return -1;
  long n = 0;
  int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar *pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const guchar *p = pixels + y * stride + x * channels;
      n += ((uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2]) == colour;
    }
  g_object_unref(pixbuf);
  return n;
}

// Unticking "3D Shading" in the colour chooser turns the Stroking Box's and
// the brush tool's grey face white at once, as it does the documents'; no
// press in either window is needed.
TEST_F(StrokesWindowTest, TheToolWindowsFollowThe3DSwitchAtOnce) {
  OptThreeD(OPT_SET);
  ShowAndWait(first_);
  SkBoxOpen(kShi, 0);
  BrushToolOpen();
  ASSERT_TRUE(PumpUntil([] { return SkBoxOsWin() != OSWIN_NULL && BrushToolOsWin() != OSWIN_NULL; }));
  const OsWin tools[] = {SkBoxOsWin(), BrushToolOsWin()};
  // Away from the colour chooser, which stands over the document window:
  // nothing the chooser covers or uncovers redraws them.
  int x = 1280;
  for (OsWin t : tools) {
    windows.push_back(t);
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GtkShellArea(t)); }));
    GtkWindow *top = GTK_WINDOW(GtkShellToplevel(t));
    int w = 0, h = 0;
    gtk_window_get_size(top, &w, &h);
    x -= w + 10;
    gtk_window_move(top, x, 1024 - h - 40);
  }
  Pump(400);
  const uint32_t face = *ColorGetNormalBG(), white = ColorGetNormal()->bg;
  ASSERT_NE(face, white);
  long greyBefore[2];
  for (int i = 0; i < 2; i++) {
    greyBefore[i] = PixelsOfColour(tools[i], face);
    ASSERT_GT(greyBefore[i], 1000) << "tool window " << i << " shows no 3D face";
  }

  DialogChooseColors();
  ASSERT_TRUE(PumpUntil([] { return DialogOsWin() != OSWIN_NULL && gtk_widget_get_mapped(GtkShellArea(DialogOsWin())); }));
  Pump(200);
  Click(DialogOsWin(), 23 + 7, 180 + 7);  // the "3D Shading" box
  ASSERT_TRUE(PumpUntil([] { return OptThreeD(OPT_QUERY) == 0; }));
  Pump(300);
  for (int i = 0; i < 2; i++) {
    EXPECT_LT(PixelsOfColour(tools[i], face), greyBefore[i] / 10) << "tool window " << i << " stays grey";
    EXPECT_GT(PixelsOfColour(tools[i], white), greyBefore[i] / 2) << "tool window " << i;
  }
  DialogSendKey(13);
  OptThreeD(OPT_SET);
}

TEST_F(StrokesWindowTest, TheBrushToolOpensBesideThePointerAndTakesRealDrags) {
  ShowAndWait(first_);
  // Control-Shift-K 4 ; is the brush tool's command.
  Key(first_, GDK_KEY_k, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  Key(first_, GDK_KEY_4);
  Key(first_, GDK_KEY_semicolon);
  int ox = 0, oy = 0;  // where the keys left the pointer
  GdkDevice *pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  gdk_device_get_position(pointer, nullptr, &ox, &oy);
  ASSERT_TRUE(PumpUntil([] { return BrushToolIsOpen() != 0; }));
  OsWin tool = BrushToolOsWin();
  windows.push_back(tool);
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GtkShellArea(tool)); }));
  Pump(100);
  OsWinFrame f;
  ASSERT_EQ(OsWinGetFrame(tool, &f), KV_OK);
  EXPECT_EQ(f.x, ox - BRUSH_SIDE_DEFAULT / 4);
  EXPECT_EQ(f.y, oy - BRUSH_SIDE_DEFAULT / 4);

  int tx, ty;
  ScreenOrigin(tool, &tx, &ty);
  PointerTo(tx + 40, ty + 90);
  Pump(30);
  PointerButton(1, true);
  Pump(30);
  for (int i = 1; i <= 20; i++) {
    PointerTo(tx + 40 + 5 * i, ty + 90);
    Pump(30);
  }
  PointerButton(1, false);
  PumpUntil([] { return BrushToolStrokes()->strokeCount > 0; }, 5000);
  const RecogStrokes *r = BrushToolStrokes();
  ASSERT_EQ(r->strokeCount, 1u);
  EXPECT_EQ(r->strokePoints[0], (uint64_t)RECOG_USER_POINTS);
  Pump(100);
  GdkPixbuf *pixbuf =
      gdk_pixbuf_get_from_window(gtk_widget_get_window(GtkShellArea(tool)), 60, 85, 80, 10);
  ASSERT_NE(pixbuf, nullptr);
  long dark = 0;
  int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar *pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 80; x++)
      if (pixels[y * stride + x * channels] < 100) dark++;
  g_object_unref(pixbuf);
  EXPECT_GT(dark, 80);  // the stroke drawn with the 5-pixel pen
}

TEST_F(StrokesWindowTest, HandwritingInTheBrushToolTypesTheCharacterIntoTheDocument) {
  OpenNewTextWindow();
  OsWin doc = QiangOsWin(QiangCurrent());
  ShowAndWait(doc);
  Key(doc, GDK_KEY_k, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  Key(doc, GDK_KEY_4);
  Key(doc, GDK_KEY_semicolon);
  ASSERT_TRUE(PumpUntil([] { return BrushToolIsOpen() != 0; }));
  OsWin tool = BrushToolOsWin();
  windows.push_back(tool);
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GtkShellArea(tool)); }));
  Pump(100);
  int tx, ty;
  ScreenOrigin(tool, &tx, &ty);
  const int a = BRUSH_SIDE_DEFAULT;
  auto drag = [&](int ux0, int uy0, int ux1, int uy1) {
    PointerTo(tx + 24 + ux0 * a / 128, ty + 16 + uy0 * a / 128);
    Pump(30);
    PointerButton(1, true);
    Pump(30);
    for (int i = 1; i <= 16; i++) {
      PointerTo(tx + 24 + (ux0 + (ux1 - ux0) * i / 16) * a / 128,
                ty + 16 + (uy0 + (uy1 - uy0) * i / 16) * a / 128);
      Pump(20);
    }
    PointerButton(1, false);
    Pump(30);
  };
  // Each stroke is taken when the tool has handled its release: on a busy
  // machine that can come after the pauses of the drag.
  auto strokes = [] { return BrushToolStrokes()->strokeCount; };
  drag(10, 60, 118, 60);  // 十: across, then down
  ASSERT_TRUE(PumpUntil([&] { return strokes() == 1u; })) << strokes();
  drag(64, 10, 64, 118);
  ASSERT_TRUE(PumpUntil([&] { return strokes() == 2u; })) << strokes();
  PointerTo(tx + a + 80, ty + 40);  // OK
  Pump(30);
  PointerButton(1, true);
  Pump(30);
  PointerButton(1, false);
  auto text = [] { return WjWholeText(VVWenjian(VVCurrent())); };
  EXPECT_TRUE(PumpUntil([&] { return text() == "\xE5\x8D\x81"; })) << text();
  EXPECT_EQ(BrushLastChar(), kShi);
}

}  // namespace

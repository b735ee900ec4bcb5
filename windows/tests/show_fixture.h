// SPDX-License-Identifier: GPL-3.0-or-later
// Document windows laid out and drawn on the headless backend's surfaces:
// the window list fixture plus sizing, filling texts and drawing through the
// window's draw callback.
#pragma once

#include <cairo.h>

#include <cstring>
#include <string>

#include "windows/ch_disco.h"
#include "windows/ch_la.h"
#include "windows/ch_rows.h"
#include "windows/ch_show.h"
#include "windows/tests/surface_fixture.h"
#include "windows/tests/vv_fixture.h"

class ShowTest : public WindowListTest {
 protected:
  void TearDown() override {
    MouseTrackerClear();
    WindowListTest::TearDown();
  }

  static Disco *DiscoOf(Vindo *v) { return VVDisco(v); }
  // The first window is laid out by start-up in the program; here by hand.
  static void LayOut(Vindo *v) { ShowLayoutQiang(VVDisco(v)); }
  static OsWin OsWinOf(Vindo *v) { return QiangOsWin(VVQiang(v)); }

  // Sizes v's window, sets the text size index and the pane, and lays it out.
  static void Shape(Vindo *v, double width, double height, int sizeIndex, bool pane) {
    Qiang *q = VVQiang(v);
    HeadlessResizeWindow(QiangOsWin(q), width, height);
    TextSizeSet(QiangDisco(q), sizeIndex);
    QiangInstantLookupFlag(q, pane ? OPT_SET : OPT_CLEAR);
    ShowLayoutQiang(QiangDisco(q));
  }

  // Lines "1" .. "n", the last without a newline; the view at the top.
  static void FillLines(Vindo *v, int n) {
    Wenjian *w = VVWenjian(v);
    std::string text;
    for (int i = 1; i <= n; i++) text += std::to_string(i) + (i < n ? "\n" : "");
    WjInsertStr(w, text.c_str());
    WjSetSel(w, 0, 0);
    LAScrollTo(w, 0, 0);
  }

  // Runs the window's draw callback for the rectangle (NULL: everything),
  // clipped to it as the GTK shell's frame clips to what it redraws.
  static void Draw(Vindo *v, const KVRect *rect = nullptr) {
    Disco *disco = VVDisco(v);
    cairo_t *cr = cairo_create(HeadlessWindowGet(disco->osWin)->surface);
    if (rect) {
      cairo_rectangle(cr, rect->x, rect->y, rect->width, rect->height);
      cairo_clip(cr);
    }
    DiscoBeginDraw(disco, cr, rect);
    ShowDrawQiang(disco, rect);
    DiscoEndDraw(disco);
    cairo_destroy(cr);
  }

  // Paints the whole window one colour, as a picture to draw over.
  static void PaintWindow(Vindo *v, uint32_t rgb) {
    cairo_t *cr = cairo_create(HeadlessWindowGet(OsWinOf(v))->surface);
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                         (rgb & 0xFF) / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
  }

  static uint32_t PixelOf(Vindo *v, int x, int y) {
    cairo_surface_t *s = HeadlessWindowGet(OsWinOf(v))->surface;
    cairo_surface_flush(s);
    uint32_t p;
    memcpy(&p, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
    return p & 0xFFFFFF;
  }
};

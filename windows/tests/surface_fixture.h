// SPDX-License-Identifier: GPL-3.0-or-later
// A headless window with a Disco drawing into its surface, for tests that
// draw and then read pixels, and helpers that feed mouse events to the
// tracker as the shell would.
#pragma once

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ch_color.h"
#include "core/ch_err.h"
#include "shell/headless/headless.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"
#include "windows/ch_event.h"
#include "windows/ch_track.h"

// A mouse event of the kind at (x, y) in the window.
inline KivaroEvent MouseEvent(int kind, OsWin osWin, double x, double y, int shift = 0) {
  KivaroEvent e;
  KEInit(&e);
  KESetType(&e, kind);
  KESetOsWin(&e, osWin);
  KESetXY(&e, x, y);
  KESetShift(&e, shift);
  return e;
}

// Gives the tracker a drag, timer or release as the shell would.
inline void Feed(int kind, OsWin osWin, double x, double y) {
  KivaroEvent e = MouseEvent(kind, osWin, x, y);
  MouseTrackerDispatch(&e);
}

inline void FeedTimer() {
  KivaroEvent e;
  KEInit(&e);
  KESetType(&e, KV_EV_TIMER);
  MouseTrackerDispatch(&e);
}

// The pixel a Disco primitive leaves for the colour (its channels are
// widened by 256, not 257, so white is not quite 0xFFFFFF).
inline uint32_t Drawn(uint32_t rgb) {
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t *cr = cairo_create(s);
  cairo_set_source_rgb(cr, DiscoColorComponent((rgb >> 16) & 0xFF),
                       DiscoColorComponent((rgb >> 8) & 0xFF), DiscoColorComponent(rgb & 0xFF));
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  uint32_t p;
  memcpy(&p, cairo_image_surface_get_data(s), 4);
  cairo_surface_destroy(s);
  return p & 0xFFFFFF;
}

class SurfaceTest : public ::testing::Test {
 protected:
  static constexpr double W = 200, H = 120;

  void SetUp() override {
    ErrResetForTest();
    HeadlessReset();
    ColorResetDefaults();
    MouseTrackerClear();
    OpenWindow(W, H);
  }
  void TearDown() override {
    EndDraw();
    DiscoFree(disco_);
    disco_ = nullptr;
    MouseTrackerClear();
    ColorResetDefaults();
    HeadlessReset();
    ErrResetForTest();
  }

  void OpenWindow(double w, double h) {
    osWin_ = OsWinCreate("test", OSWIN_KIND_DOCUMENT, 1, 0, 44, w, h);
    ASSERT_NE(osWin_, OSWIN_NULL);
    disco_ = DiscoNew(ColorGetText(), 38);
    ASSERT_NE(disco_, nullptr);
    disco_->osWin = osWin_;
    BeginDraw();
  }

  cairo_surface_t *Surface() { return HeadlessWindowGet(osWin_)->surface; }

  // Draws go into the window's surface until EndDraw.
  void BeginDraw() {
    EndDraw();
    cr_ = cairo_create(Surface());
    DiscoBeginDraw(disco_, cr_, nullptr);
  }
  void EndDraw() {
    if (!cr_) return;
    DiscoEndDraw(disco_);
    cairo_destroy(cr_);
    cr_ = nullptr;
  }

  void Paint(uint32_t rgb) {
    cairo_save(cr_);
    cairo_set_source_rgb(cr_, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                         (rgb & 0xFF) / 255.0);
    cairo_paint(cr_);
    cairo_restore(cr_);
  }

  uint32_t Pixel(int x, int y) {
    cairo_surface_t *s = Surface();
    cairo_surface_flush(s);
    const unsigned char *data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    uint32_t p;
    memcpy(&p, data + y * stride + x * 4, 4);
    return p & 0xFFFFFF;
  }

  // Every pixel of the region, row by row (to compare two pictures).
  std::vector<uint32_t> Region(int x0, int y0, int w, int h) {
    std::vector<uint32_t> out;
    for (int y = y0; y < y0 + h; y++)
      for (int x = x0; x < x0 + w; x++) out.push_back(Pixel(x, y));
    return out;
  }

  // The first row in [y0, y1) of column x whose pixel is not `background`;
  // -1 when there is none.
  int FirstRowNot(int x, int y0, int y1, uint32_t background) {
    for (int y = y0; y < y1; y++)
      if (Pixel(x, y) != background) return y;
    return -1;
  }

  OsWin osWin_ = OSWIN_NULL;
  Disco *disco_ = nullptr;
  cairo_t *cr_ = nullptr;
};

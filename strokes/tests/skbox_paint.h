// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the Stroking Box into its headless window's surface, as the shell's
// draw callback does for an invalidated box.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include "shell/headless/headless.h"
#include "strokebox/ch_skbox.h"
#include "windows/ch_disco.h"

inline void SkBoxPaintHeadless() {
  const HeadlessWindow *w = HeadlessWindowGet(SkBoxOsWin());
  ASSERT_NE(w, nullptr);
  cairo_t *cr = cairo_create(w->surface);
  DiscoBeginDraw(SkBoxDisco(), cr, nullptr);
  SkBoxDraw();
  DiscoEndDraw(SkBoxDisco());
  cairo_destroy(cr);
}

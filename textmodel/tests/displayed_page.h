// SPDX-License-Identifier: GPL-3.0-or-later
// What the display shows of a page: each line run through the display's own
// parsing of its markup (DisplayParsedLine) with the draw recorder on, so a
// test reads the text a user sees, not the raw markup.
#pragma once

#include <cairo.h>

#include <sstream>
#include <string>

#include "windows/ch_disco.h"
#include "windows/ch_show_line.h"

struct DisplayedPage {
  std::string text;  // the drawn text cells, a "\n" after each line
  int bigCells = 0;  // big-character cells drawn
};

inline void DisplayedPageCollect(void *data, const MarkupDrawEvent *e) {
  DisplayedPage *shown = static_cast<DisplayedPage *>(data);
  if (e->what != MARKUP_DREW_CELL) return;
  if (e->kind == MK_BIGCHAR) shown->bigCells++;
  if (e->kind == MK_CHAR || e->kind == MK_MARKS || e->kind == MK_BLANK) shown->text.append(e->text, e->length);
}

inline DisplayedPage DisplayPage(const std::string &page) {
  DisplayedPage shown;
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 2000, 200);
  cairo_t *cr = cairo_create(surface);
  KVColorPair colors = {0, 0xFFFFFF};
  Disco *disco = DiscoNew(&colors, 38);
  disco->markupOn = 1;
  DiscoSetTextX(disco, 0, 1999);
  DiscoBeginDraw(disco, cr, nullptr);
  MarkupSetDrawRecorderForTest(DisplayedPageCollect, &shown);
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    DiscoMoveTo(disco, 0, 0);
    DisplayParsedLine(disco, line.c_str());
    shown.text += "\n";
  }
  MarkupSetDrawRecorderForTest(nullptr, nullptr);
  DiscoEndDraw(disco);
  DiscoFree(disco);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return shown;
}

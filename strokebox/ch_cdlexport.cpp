// SPDX-License-Identifier: GPL-3.0-or-later
#include "strokebox/ch_cdlexport.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <string>

#include "core/ch_color.h"
#include "core/ch_opt.h"
#include "core/ch_time.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "documents/ch_open.h"
#include "strokes/ch_zz.h"
#include "textmodel/ch_w.h"
#include "windows/ch_show.h"
#include "windows/ch_walk.h"

namespace {

// The UTC time and its year, from the wall clock.
std::string Now(int *year) {
  char stamp[40];
  // The year is taken from the start of this same stamp, so the notice and the time line come from
  // one clock reading.
  TimeFormatZuluAt(stamp, sizeof stamp, OsClockSeconds());
  *year = *stamp ? atoi(stamp) : 1900;
  return stamp;
}

// "%s (U+%04lX)" and " variant %ld" for a variant.
std::string Naming(Miaomiao *m) {
  char ch[8];
  Utf8EncodeZ(m->zi, ch);
  char line[80];
  snprintf(line, sizeof line, "%s (U+%04lX)", ch, (unsigned long)m->zi);
  std::string s = line;
  // Variant 0 gets no suffix: U+4E00 in variant 2 ends in "(U+4E00) variant 2", in variant 0 just
  // in "(U+4E00)".
  if (m->variant) {
    snprintf(line, sizeof line, " variant %ld", (long)m->variant);
    s += line;
  }
  return s;
}

// Once Begin has run, state points at the style in the same struct, so an Export must not be
// copied or moved while drawing.
struct Export {
  Wenjian *text = nullptr;
  StrokeStyle style{};
  StrokeDrawState state{};
};

// A null description is refused before the window is opened, so that failure leaves no empty
// window behind.
bool Begin(Export *e, Miaomiao *m, int plain, int mode) {
  if (!m) return false;
  e->text = NewUntitledWindow();
  if (!e->text) return false;
  InitStrokeDrawStyle(&e->style, GetStrokeCountFromMiaomiao(m, 0), !plain, 0, 128);
  e->state.box = {0, 0, 128, 128};
  e->state.text = e->text;
  e->state.style = &e->style;
  e->state.outline = !plain;
  e->state.mode = mode;
  return true;
}

// Takes the lines as they are, not as formats, so a doubled percent sign here stays doubled in the
// text.
void Lines(Wenjian *t, std::initializer_list<const char *> lines) {
  for (const char *l : lines) WjAppendLine(t, l);
}

const char kRights[] = "Stroke data under the Arphic Public License (see cdl.LICENSE)";

}  // namespace

Wenjian *WriteCdlAsSvg(Miaomiao *m, int plain) {
  Export e;
  if (!Begin(&e, m, plain, STROKE_OUT_SVG)) return nullptr;
  Wenjian *t = e.text;
  // SVG is itself written in angle-bracket tags, which have to show as text here rather than act
  // as the window's own markup.
  WjRevealCodes(t, OPT_SET);
  int year = 0;
  std::string now = Now(&year);
  Lines(t, {"<?xml version='1.0'?>", "<!-- CDL (Character Description Language)",
            "\tconverted to SVG (Scalable Vector Graphics)"});
  WjAppendLine(t, ("\t" + Naming(m)).c_str());
  WjAppendLine(t, ("\t" + now).c_str());
  WjPrintF('N', t, "\t(C) %d. %s", year, kRights);
  Lines(t, {"-->", "<svg width='148' height='148' xmlns='http://www.w3.org/2000/svg'>"});
  StrokeDrawStateScale64(&e.state);
  float margin = plain ? (e.state.lineWidth == 0 ? 64.0f : (float)(e.state.lineWidth * 64))
                       : 2.0f * (float)e.style.width[1];
  // A margin of 64 gives a shift of 11 and a scale of 0.9846: the wider the pen, the further in
  // and the smaller the drawing, which leaves room for ink beyond the centre lines.
  float shift = (640 + margin) / 64, scale = 8192 / (2 * margin + 8192);
  // The tag stays open here; the colour attributes follow, and the lone bracket before the strokes
  // closes it.
  WjPrintF('N', t, "<g transform='translate(%.4f %.4f) scale(%.4f)'", shift, shift, scale);
  uint32_t c = *ColorGetStroke();
  char color[8];
  // Only the low three bytes count: 0x00FF8000 becomes #ff8000, which with its end mark fills the
  // 8 bytes exactly.
  snprintf(color, sizeof color, "#%02x%02x%02x", (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
  if (plain) {
    WjPrintF('N', t, "\tfill='none' stroke='%s'", color);
    Lines(t, {"\tstroke-width='10'", "\tstroke-linecap='round' stroke-linejoin='round'"});
  } else {
    WjPrintF('N', t, "\tfill='%s'", color);
  }
  WjAppendLine(t, "\t>");
  StrokeMiaomiaoAZ(m, &e.state, 1, 0, 0, 0);
  Lines(t, {"</g>", "</svg>"});
  ShowInvalidateW(t);
  return t;
}

Wenjian *WriteCdlAsEps(Miaomiao *m, int plain) {
  Export e;
  if (!Begin(&e, m, plain, STROKE_OUT_POSTSCRIPT)) return nullptr;
  Wenjian *t = e.text;
  int year = 0;
  std::string now = Now(&year);
  // The drawing covers 72 to 540 across and 252 to 720 up, so this box leaves 72pt on every side.
  // Change it together with the translate and scale lines below.
  Lines(t, {"%!PS-Adobe-3.0 EPSF-3.0", "%%BoundingBox: 0 180 612 792",
            "% Kivaro CDL (Character Description Language)",
            "% converted to EPS (Encapsulated Postscript)"});
  WjAppendLine(t, ("% " + Naming(m)).c_str());
  WjAppendLine(t, ("% " + now).c_str());
  // This line does go through a format, so the doubled percent sign prints as one.
  WjPrintF('N', t, "%% (C) %d. %s", year, kRights);
  Lines(t, {".3 setgray", "% (x,y) between 0 and 8192 (=128*64).",
            "% Make character 6.5in (468pt) square.", "% Translate before scaling."});
  // Both branches fill the same square, as 8192 * .05713 is 468: plain runs down from 720 to 252,
  // solid up from 252 to 720.
  if (plain) {
    Lines(t, {"% Plain style requires flipping, so y has negative scale.",
              "% Top left corner: x = 1in (72pt), y = 10in (720pt) from bottom.", "72 720 translate",
              ".05713 -.05713 scale", "400 setlinewidth", "1 setlinejoin 1 setlinecap"});
  } else {
    Lines(t, {"% Bottom left corner: x = 1in (72pt), y = 3.5in (252pt) from bottom.",
              "72 252 translate", ".05713 .05713 scale"});
  }
  StrokeMiaomiaoAZ(m, &e.state, 1, 0, 0, 0);
  Lines(t, {"showpage", "%%EOF"});
  ShowInvalidateW(t);
  return t;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_disco.h"

#include <climits>
#include <cmath>

#include "core/ch_err.h"
#include "core/ch_opt.h"
#include "windows/ch_qiang.h"

namespace {

// Keeps the per-window state that the drawing primitives read, finds the record belonging to the
// current window, and checks remembered window frames against the screen. A record starts in
// DiscoNew, gets its owner and bounds through the setters, and has a Cairo context only between
// DiscoBeginDraw and DiscoEndDraw. Colour pairs, owners and target bitmaps are held as plain
// pointers and are not freed here. The flag below is shared by all records.
int blockDrawing = 0;

// How far a remembered frame may stand off the screen's right or bottom edge
// and still be moved in, and how much smaller than the screen it must be.
constexpr long FIT_OFF_EDGE = 20;
constexpr long FIT_MARGIN = 50;

// One axis of FitRectOnScreen: 1 when position..position+size fits or has
// been moved in; 0 when refused.
int FitAxis(double *position, long start, long size, long screen) {
  // An axis that already fits leaves *position alone, so 10.5 keeps its fraction; a moved one
  // becomes whole.
  if (start + size <= screen) return 1;
  // With screen 1000 and size 900, start 115 ends at 1015 and is moved to 100, while start 120
  // ends at 1020 and is refused. Size 950 is refused too, since 950 + 50 reaches 1000. A moved
  // frame therefore starts beyond FIT_MARGIN, never at a negative position.
  if (size + FIT_MARGIN >= screen || start + size >= screen + FIT_OFF_EDGE) return 0;
  *position = static_cast<double>(screen - size);
  return 1;
}

}  // namespace

// ---- life ---------------------------------------------------------------------

Disco *DiscoNew(KVColorPair *colors, int rowHeight) {
  Disco *d = static_cast<Disco *>(MemAlloc(sizeof(Disco)));
  if (!d) return nullptr;
  // The pointer is kept, not a copy: the pair must outlive the record, and later changes to it
  // show in the next drawing.
  d->colors = colors;
  d->rowhi = rowHeight;
  d->textLeftX = 0;
  d->textRightX = INT_MAX;
  return d;
}

void DiscoFree(Disco *disco) { MemFreeIfAny(disco); }

// ---- owners --------------------------------------------------------------------

Qiang *DiscoQiang(const Disco *disco) { return disco ? disco->qiang : nullptr; }

void DiscoSetQiang(Disco *disco, Qiang *qiang) {
  if (disco) disco->qiang = qiang;
}

Disco *DiscoCurrent() {
  Qiang *q = QiangCurrent();
  return q ? QiangDisco(q) : nullptr;
}

Disco *DiscoOfCurrentQiang() { return DiscoCurrent(); }

OsWin GetKivaroWindow() {
  Qiang *q = QiangCurrent();
  if (!q) q = QiangHidden();
  Disco *d = q ? QiangDisco(q) : nullptr;
  // Covers both having no Qiang at all and a Qiang without a Disco. A Disco whose window is still
  // unassigned passes, and OSWIN_NULL is then returned without a report.
  if (!d) {
    ReportErrorText("GetKivaroWindow");
    return OSWIN_NULL;
  }
  return d->osWin;
}

// ---- pen, rows and bounds ------------------------------------------------------------

void DiscoMoveTo(Disco *disco, double x, double y) {
  disco->penX = x;
  disco->penY = y;
}

double DiscoSetPenX(Disco *disco, double x) {
  disco->penX = x;
  return x;
}

void DiscoSetPenY(Disco *disco, double y) { disco->penY = y; }

void DiscoSetRowHeight(Disco *disco, int rowHeight) { disco->rowhi = rowHeight; }

void DiscoSetTopOffset(Disco *disco, double y) { disco->topY = static_cast<int>(y); }

void DiscoSetTextX(Disco *disco, double left, double right) {
  disco->textLeftX = static_cast<int>(left);
  disco->textRightX = static_cast<int>(right);
}

void DiscoSetAreaX(Disco *disco, double left, double right) {
  disco->areaLeftX = static_cast<int>(left);
  disco->areaRightX = static_cast<int>(right);
}

void DiscoSetSpaceWidth(Disco *disco, double width) {
  disco->spaceWidth = static_cast<int>(width);
}

// ---- colours ---------------------------------------------------------------------------

const uint32_t *DiscoFore(const Disco *disco) {
  // The address lies inside the pair, so it must not be kept longer than the pair itself. ColorOf
  // in ch_draw.cpp turns a NULL answer into black.
  return disco && disco->colors ? &disco->colors->fg : nullptr;
}

const uint32_t *DiscoBack(const Disco *disco) {
  return disco && disco->colors ? &disco->colors->bg : nullptr;
}

void DiscoSetColors(Disco *disco, KVColorPair *colors) {
  if (disco) disco->colors = colors;
}

int DiscoColorsSaved(Disco *disco, int op) {
  return disco ? OptFlagOp(&disco->colorsSaved, op) : 0;
}

KVColorPair *DiscoSavedColors(Disco *disco) { return disco ? &disco->savedColors : nullptr; }

KVColorPair *DiscoTempColors(Disco *disco) { return disco ? &disco->tempColors : nullptr; }

// Copies the values, so the saved pair survives changes to its source. colorsSaved is not touched;
// it is switched separately through DiscoColorsSaved.
void DiscoSetSavedColors(Disco *disco, const KVColorPair *pair) { disco->savedColors = *pair; }

void DiscoSetTempColors(Disco *disco, const KVColorPair *pair) { disco->tempColors = *pair; }

void DiscoSetSavedFore(Disco *disco, uint32_t color) { disco->savedColors.fg = color; }

void DiscoSetSavedBack(Disco *disco, uint32_t color) { disco->savedColors.bg = color; }

void DiscoSetTempFore(Disco *disco, uint32_t color) { disco->tempColors.fg = color; }

void DiscoSetTempBack(Disco *disco, uint32_t color) { disco->tempColors.bg = color; }

// ---- modes -------------------------------------------------------------------------------

void DiscoSetPrinting(Disco *disco) { disco->printing = 1; }

int DiscoQuestionMarkFlag(Disco *disco, int op) { return OptFlagOp(&disco->questionMarks, op); }

int DiscoBitmapInPoints(Disco *disco, int op) { return OptFlagOp(&disco->bitmapsInPoints, op); }

// While a target is set, DiscoDrawLine and DiscoDrawBitmap return before asking for a context, so
// they also work outside a draw callback.
void DiscoSetTargetBitmap(Disco *disco, KVBitmap *target) { disco->targetBitmap = target; }

void DiscoBeginDraw(Disco *disco, cairo_t *context, const KVRect *dirty) {
  disco->cgContext = context;
  if (dirty) {
    disco->dirtyRect = *dirty;
  } else {
    disco->dirtyRect = KVRect{0, 0, 0, 0};
  }
}

void DiscoEndDraw(Disco *disco) {
  // Once this is NULL, DiscoContextRef warns and primitives that need a context draw nothing,
  // instead of using one that may be gone.
  disco->cgContext = nullptr;
  disco->dirtyRect = KVRect{0, 0, 0, 0};
}

int DiscoBlockDrawing(int op) { return OptFlagOp(&blockDrawing, op); }

// ---- window frames -----------------------------------------------------------------------------

int FitRectOnScreenOf(KVRect *frame, double screenWidth, double screenHeight) {
  if (!frame) return 0;
  // x may be 0 but y may not. NaN makes all these comparisons false and gets past them; the
  // isfinite tests below stop it.
  if (frame->x < 0 || frame->y <= 0 || frame->width <= 0 || frame->height <= 0) return 0;
  // Frames are whole pixels; truncation also keeps NaN and huge values out
  // of the sums below.
  if (!std::isfinite(frame->x) || !std::isfinite(frame->y) || !std::isfinite(frame->width) ||
      !std::isfinite(frame->height) || frame->x + frame->width > LONG_MAX / 4 ||
      frame->y + frame->height > LONG_MAX / 4) {
    return 0;
  }
  long x = static_cast<long>(frame->x), y = static_cast<long>(frame->y);
  long w = static_cast<long>(frame->width), h = static_cast<long>(frame->height);
  long sw = static_cast<long>(screenWidth), sh = static_cast<long>(screenHeight);
  // Both axes work on copies, so when y is refused after x was moved, the caller's frame is still
  // unchanged.
  double newX = frame->x, newY = frame->y;
  if (!FitAxis(&newX, x, w, sw) || !FitAxis(&newY, y, h, sh)) return 0;
  frame->x = newX;
  frame->y = newY;
  return 1;
}

int FitRectOnScreen(KVRect *frame) {
  return FitRectOnScreenOf(frame, OsScreenWidth(), OsScreenHeight());
}

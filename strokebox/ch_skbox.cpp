// SPDX-License-Identifier: GPL-3.0-or-later
#include "strokebox/ch_skbox.h"

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "core/ch_color.h"
#include "core/ch_opt.h"
#include "core/ch_time.h"
#include "core/ch_utf8.h"
#include "lookup/ch_bihuaindex.h"
#include "strokebox/ch_recog.h"
#include "strokes/ch_stype.h"
#include "strokes/ch_zz.h"
#include "textmodel/ch_uses.h"
#include "windows/ch_button.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"
#include "windows/ch_event.h"
#include "windows/ch_show_line.h"
#include "windows/ch_thick.h"
#include "windows/ch_track.h"
#include "windows/ch_walk.h"

namespace {

// Indexed by strokeSpeed, 0 slow to 10 fast. The value is the base of both delays: a fill step
// waits value * 11 / 10 ms and the pause between strokes is value * 15 ms. Speed 5 gives 20, so 22
// ms a step and 300 ms between strokes. The last entry, 0, means that a stroke appears at once.
constexpr uint8_t kSpeedTable[11] = {100, 80, 62, 45, 28, 20, 12, 6, 2, 1, 0};
constexpr uint32_t kRadicalRed = 0xA02424;
// Must not exceed RECOG_RAW_MAX: AddPathPoint hands a full path to ResamplePath, which gives
// nothing for a longer one.
constexpr int kPathPoints = 300;
constexpr int64_t kRepeatFirstMs = 500, kRepeatNextMs = 125;
// Codes of the thickness controls, carried as callback data and compared in ChangeThickness.
// 12340003 to 12340006 are the four arrows of the grey brush.
constexpr uint32_t kThicker = 12340001, kThinner = 12340002, kSongReset = 12340007;

int optPlain, optFade, optRed, optLoop, optTrace, optGrid8, optGrid9;
int strokeSpeed = 5, strokeThickness = 7;
// Last frame known to fit the screen; valid only while haveRemembered is set. SkBoxOpen uses it
// when it has to make the window.
OsWinFrame remembered;
bool haveRemembered;
// The window and its Disco outlive SkBoxClose, which merely hides the window, and are reused by
// the next SkBoxOpen. SkBoxDestroy gives both up.
OsWin boxWin = OSWIN_NULL;
Disco *boxDisco;

// A pixel waiting to be painted. Its coverage is kept here because the stroke bitmap has already
// lost it by then.
struct QueueEntry {
  int32_t x, y;
  uint8_t coverage;
};

// One written stroke. Coordinates are fractions from 0 to 1 of WritingRect, so the writing scales
// with the window when it is resized.
struct Path {
  int count = 0;
  float x[kPathPoints], y[kPathPoints];
};

// State for the character on show, made anew by SkBoxOpen and dropped by FreeState. Animation runs
// in a loop: a command or SkBoxTimer sets stepDue and invalidates the window, SkBoxDraw calls
// ShowStrokes, this paints one FillStep onto the canvas and schedules the next deadline, and the
// timer starts the round again. Painting thus happens inside redraws, and stepDue keeps an
// unrelated redraw from advancing the fill.
struct SkBoxState {
  StrokeDrawState win{};  // the window's box and plain pen
  StrokeDrawState bmp{};  // one stroke into the stroke bitmap
  StrokeStyle style{};
  KVColorPair winColors{};
  KVBitmap bits{};
  // Owned by the box and released by FreeState.
  Miaomiao *desc = nullptr;
  // The strokes of the description's radical (none when not found), found
  // once, on first use.
  uint8_t radicalMarks[RADICAL_MARKS_MAX] = {};
  bool radicalMarksKnown = false;
  // current is the last stroke shown, 0 to n - 1; the value n stands for an empty drawing.
  int n = 0, current = 0;
  // Borrowed, not owned: SkBoxForgetText clears it when that document goes away.
  Wenjian *text = nullptr;
  double width = 0, height = 0, area = 0, margin = 0, size = 0, x0 = 0;
  int side = 0;
  int plainWidth = 1;
  // filling: a stroke is part painted. animating: strokes follow one another by themselves.
  // stepping: a single stroke is being drawn on request. started: the stroke bitmap and queue hold
  // the current stroke. stepDue: the next redraw may do one step.
  bool filling = false, animating = false, started = false, stepping = false, stepDue = false;
  long pixels = 0, painted = 0, perStep = 0;
  // stepDelay is in milliseconds; deadline is in TimeTicksMs time and counts only while
  // timerPending is set.
  int64_t stepDelay = 0, deadline = 0;
  bool timerPending = false;
  // Distance from the stroke bitmap's origin to the window's: the bitmap puts the character at
  // margin - 3 and the window puts it at margin + 6.
  int offset = 9;
  // Each pixel is taken out of the stroke bitmap as it is queued, so a
  // queue as long as the stroke's pixels never overflows, whatever the
  // window's size.
  std::vector<QueueEntry> queue;
  // Index of the next queue entry to paint. Entries before it stay in the vector until FillStart
  // clears it.
  size_t head = 0;
  uint32_t color = 0;
  int speedByte = 0;
  // True when strokes are drawn as outlines with a byte of coverage per pixel, false for the plain
  // pen with one bit per pixel. It decides which bitmap functions may read bits.
  bool grey = false;
  // Collects the strokes painted so far, since the stroke bitmap holds just one at a time. Null
  // when cairo could not make it, so its users test it first.
  cairo_surface_t *canvas = nullptr;
  uint32_t pressedCode = 0;
  bool pressed = false, timedRelease = false;
  int64_t releaseDeadline = 0;
  bool open = false;
};

// Null while no character is loaded; callbacks that can arrive after closing test it first.
SkBoxState *box;
std::vector<Path> paths;

// The thickness arrow held down, its repeat deadline and whether the
// pointer is on it.
uint32_t heldArrow;
int64_t repeatAt;
bool heldInside;
// Window coordinates of the held arrow, set by SkBoxMouseDown before tracking begins.
KVRect heldRect;

// trackedButton points to trackedRect and trackedMirror, and ShownPressed reads them during later
// redraws, so the three are kept outside the function that starts the tracking.
KVButton trackedButton;
KVRect trackedRect;
int trackedMirror;

void Invalidate() {
  if (boxWin != OSWIN_NULL) OsWinInvalidate(boxWin);
}

// Leaves current and the canvas alone. A half-painted stroke is completed by the next redraw,
// because ShowStrokes then finds nothing moving and repaints the strokes up to current in full.
void Stop() {
  if (!box) return;
  box->filling = box->animating = box->started = box->stepping = box->stepDue = false;
  box->timerPending = false;
}

// The width stays fixed up to a size of 400 and grows in proportion above it: thickness 7 gives 15
// at 400 and 30 at 800.
int PlainWidthFor(double size, int thickness) {
  if (size <= 400) return 2 * thickness + 1;
  return (int)(size * (2 * thickness + 1) / 400);
}

// ---- the canvas ------------------------------------------------------------------------

void ClearCanvas() {
  // Empties the stroke bitmap too, so a fill in progress finds no more neighbours to queue.
  if (!box) return;
  KVBitmapClear(&box->bits);
  if (!box->canvas) return;
  // Cairo requires a flush before its pixels are touched directly and a mark_dirty afterwards;
  // without them it may work from stale contents.
  cairo_surface_flush(box->canvas);
  unsigned char *data = cairo_image_surface_get_data(box->canvas);
  if (data)
    memset(data, 0, (size_t)cairo_image_surface_get_stride(box->canvas) *
                        (size_t)cairo_image_surface_get_height(box->canvas));
  cairo_surface_mark_dirty(box->canvas);
}

// Writes straight into the canvas; the caller must mark the surface dirty when it has finished, as
// FillStep does after its loop.
void PaintPixel(const QueueEntry &e, uint32_t color) {
  if (!box->canvas || e.x < 0 || e.y < 0 || e.x >= box->side || e.y >= box->side) return;
  unsigned char *data = cairo_image_surface_get_data(box->canvas);
  int stride = cairo_image_surface_get_stride(box->canvas);
  uint32_t *p = reinterpret_cast<uint32_t *>(data + (size_t)e.y * stride) + e.x;
  uint32_t a = box->grey ? e.coverage : 255;
  // Where strokes overlap, a soft edge must not thin out ink already there, so the denser pixel
  // stays. Full coverage replaces whatever lies beneath, which lets a later stroke's colour win.
  if (box->grey && (*p >> 24) >= a && a != 255) return;
  // ARGB32 holds premultiplied colour, so the components are scaled by the alpha: 160 at coverage
  // 128 becomes 160 * 128 / 255 = 80.
  uint32_t r = ((color >> 16) & 0xFF) * a / 255, g = ((color >> 8) & 0xFF) * a / 255,
           b = (color & 0xFF) * a / 255;
  *p = a << 24 | r << 16 | g << 8 | b;
}

// ---- stroke bitmap and brushes --------------------------------------------------------------

int BitAt(int x, int y) {
  // Gives 0 to 255 for either kind of bitmap, so the fill need not know which one it reads.
  // FillStep asks about neighbours without clipping, so x or y may be -1 or side.
  return box->grey ? KVByteMapGet(&box->bits, x, y) : (KVBitmapTestPixel(&box->bits, x, y) ? 255 : 0);
}

// Like BitAt, but also removes the pixel from the stroke bitmap, which marks it as queued.
int TakeAt(int x, int y) {
  if (box->grey) return KVByteMapTake(&box->bits, x, y);
  return KVBitmapTakePixel(&box->bits, x, y) ? 255 : 0;
}

// Needs boxWin. A content area of 612 by 419 gives area 405, margin 40.5, size 324, side 399 and
// x0 419. Whoever calls this must then refresh plainWidth and call SetupBrushes, which depend on
// size and side.
void Layout() {
  box->width = OsWinContentWidth(boxWin);
  box->height = OsWinContentHeight(boxWin);
  // The 200 leaves room for the controls, which start 14 right of the area and are 181 wide.
  box->area = std::min(box->width - 200, box->height - 14);
  if (box->area < 20) box->area = 20;
  box->margin = box->area / 10;
  box->size = box->area - 2 * box->margin;
  box->side = (int)((box->margin - 3) * 2 + box->size);
  box->x0 = box->area + 14;
  box->offset = (int)(box->margin + 6 - (box->margin - 3));
}

// Rebuilds the stroke bitmap and canvas for the current side and brush kind; Layout and plainWidth
// must be up to date. With newStyle the brush style is initialised again, otherwise, as on a
// resize, it is kept and only rescaled.
KVStatus SetupBrushes(bool newStyle) {
  SkBoxState *s = box;
  bool plain = OptStrokePlain(OPT_QUERY) != 0;
  KVBitmapFree(&s->bits);
  KVBitmapSetSize(&s->bits, s->side, s->side);
  if (plain) {
    // Rounds the row up to whole 16-bit words: a side of 399 gives 414 / 8 = 51, made even as 50
    // bytes, or 400 bits.
    KVBitmapSetRowBytes(&s->bits, (int16_t)(((s->side + 15) / 8) & ~1));
  } else {
    KVBitmapSetRowBytes(&s->bits, (int16_t)s->side);
  }
  KVStatus status = KVBitmapAlloc(&s->bits);
  s->grey = !plain;
  s->bmp.bitmap = &s->bits;
  s->bmp.box = {s->margin - 3, s->margin - 3, s->size, s->size};
  s->bmp.mode = STROKE_OUT_RASTER;
  s->bmp.style = &s->style;
  s->bmp.outline = plain ? 0 : 1;
  s->bmp.lineWidth = plain ? s->plainWidth : 0;
  if (newStyle) {
    // InitStrokeDrawStyle starts the style over, so thicknesses set with the arrows are saved
    // across it. A box just opened has magic 0 and nothing to save.
    int16_t kept[2] = {s->style.thickness[0], s->style.thickness[1]};
    bool had = s->style.magic != 0;
    InitStrokeDrawStyle(&s->style, (uint64_t)s->n, 1, 1, (long)s->size);
    if (had) {
      s->style.thickness[0] = kept[0];
      s->style.thickness[1] = kept[1];
    }
  }
  // Has to come after the thicknesses are put back, as the widths follow from them and from the
  // size.
  StrokeStyleUpdateWidths(&s->style, (long)s->size);
  s->win.box = {s->margin + 6, s->margin + 6, s->size, s->size};
  if (s->canvas) cairo_surface_destroy(s->canvas);
  s->canvas = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, s->side),
                                         std::max(1, s->side));
  if (cairo_surface_status(s->canvas) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s->canvas);
    s->canvas = nullptr;
  }
  // The bitmap holding the current stroke is gone, so the next FillStep must draw that stroke
  // again from its beginning.
  s->started = false;
  return status;
}

// The character's radical strokes in red: its description's own selection,
// else the strokes found for its radical among its components and forms.
// The search walks components and forms, so it runs once per description,
// not for every stroke of every redraw.
uint32_t StrokeColor(int k) {
  // Strokes numbered past the marks array take the ordinary colour.
  if (OptStrokeRedRadical(OPT_QUERY) && k >= 0 && k < RADICAL_MARKS_MAX) {
    if (!box->radicalMarksKnown) {
      RadicalStrokeMarks(box->desc, 0, box->radicalMarks);  // cleared when not found
      box->radicalMarksKnown = true;
    }
    if (box->radicalMarks[k]) return kRadicalRed;
  }
  return *ColorGetStroke();
}

// Draws stroke k alone into the stroke bitmap and sets up its fill.
bool FillStart(int k) {
  SkBoxState *s = box;
  KVBitmapClear(&s->bits);
  // (0, 0) stands for no starting point; wiping it keeps the previous stroke's start from being
  // used for this one.
  s->style.startX = s->style.startY = 0;
  s->bmp.outline = s->grey ? 1 : 0;
  s->bmp.lineWidth = s->grey ? 0 : s->plainWidth;
  if (StrokeMiaomiaoAZ(s->desc, &s->bmp, 0, k, k, 0) != KV_OK) {
    static int stop = 0;
    ReportWarning("StrokeMiaomiaoAZ failed in StrokeHanziSlow", &stop);
    // FillStep treats this as a finished stroke, so an animation moves on instead of waiting for
    // it.
    return false;
  }
  s->color = StrokeColor(k);
  s->started = true;
  int32_t fx = 0, fy = 0;
  // The count bounds the fill, and fx, fy receive a pixel of the stroke to fall back on as its
  // start.
  s->pixels = s->grey ? KVByteMapCount(&s->bits, &fx, &fy) : KVBitmapCountPixels(&s->bits, &fx, &fy);
  s->painted = 0;
  s->queue.clear();
  s->head = 0;
  if (s->pixels == 0) {
    static int stop = 0;
    ReportWarning("Zero pixels in SlowlyFillStart", &stop);
    // The queue stays empty, so FillStep paints nothing and reports the stroke complete.
    return true;
  }
  int32_t sx = s->style.startX, sy = s->style.startY;
  // The fill spreads from its first pixel, so that pixel must be inked. A missing start, or one
  // that falls beside the stroke, is replaced by the pixel found while counting.
  if ((sx == 0 && sy == 0) || BitAt(sx, sy) == 0) {
    sx = fx;
    sy = fy;
    s->style.startX = sx;
    s->style.startY = sy;
  }
  int speedByte = s->speedByte;
  if (speedByte > 0) {
    s->stepDelay = speedByte * 11 / 10;
    // The + 1 keeps the step above zero for tiny strokes and the number of steps at eight or
    // fewer: 4000 pixels give 501 a step, and eight steps cover 4008.
    s->perStep = s->pixels / 8 + 1;
  } else {
    s->stepDelay = 0;
    s->perStep = s->pixels;
  }
  s->queue.reserve((size_t)s->pixels);
  // The seed is taken out of the bitmap like the later entries, or a neighbour would queue it a
  // second time.
  s->queue.push_back({sx, sy, (uint8_t)TakeAt(sx, sy)});
  return true;
}

// One step of stroke k's fill (the whole rest with `instant`); true when
// the stroke is complete.
bool FillStep(int k, bool instant) {
  SkBoxState *s = box;
  // A stroke is prepared on its first step and later steps continue from the queue. Clearing
  // started is therefore how other functions make a stroke begin again.
  if (!s->started && !FillStart(k)) return true;
  long budget = instant ? s->pixels : s->perStep;
  budget = std::min(budget, s->pixels - s->painted);
  // Sides come before diagonals. With the first-in, first-out queue this makes the ink spread
  // outwards from the start like a wave.
  static const int dx[8] = {0, -1, 1, 0, -1, 1, -1, 1};
  static const int dy[8] = {-1, 0, 0, 1, -1, -1, 1, 1};
  uint32_t *bg = ColorGetStrokeBG();
  while (budget > 0 && s->head < s->queue.size()) {
    uint32_t color = s->color;
    if (OptStrokeFade(OPT_QUERY) && s->pixels > 0)
      ColorBlendPercent(&s->color, bg, (int)(s->painted * 50 / s->pixels), &color);
    s->painted++;
    budget--;
    QueueEntry e = s->queue[s->head++];
    PaintPixel(e, color);
    for (int i = 0; i < 8; i++) {
      int x = e.x + dx[i], y = e.y + dy[i];
      // Testing and taking together let a pixel enter the queue once, however many painted
      // neighbours it has.
      if (BitAt(x, y)) s->queue.push_back({x, y, (uint8_t)TakeAt(x, y)});
    }
  }
  if (box->canvas) cairo_surface_mark_dirty(box->canvas);
  // An empty queue ends the stroke as well as a full count does, so the animation cannot wait on a
  // count that the fill does not reach.
  if (s->head < s->queue.size() && s->painted < s->pixels) return false;
  s->filling = false;
  s->started = false;
  return true;
}

// One window timer serves two deadlines, the animation's and the held arrow's, and the nearer one
// wins: with a step due in 22 ms and a repeat in 125 ms it is set to 22. A deadline already past
// gives 0.
void ArmTimer() {
  if (!box) return;
  int64_t now = TimeTicksMs();
  int64_t due = INT64_MAX;
  if (box->timerPending) due = box->deadline;
  if (heldArrow) due = std::min(due, repeatAt);
  if (due == INT64_MAX) return;
  OsStartSkboxTimer(boxWin, (uint64_t)std::max<int64_t>(0, due - now));
}

// Sets the animation's next deadline. Within a fill, lateness is taken off the delay so that slow
// redraws do not stretch the stroke: a 22 ms step that runs 5 ms late is followed by a wait of 17.
// A deadline 2000 ms old or more is left over from earlier drawing and is ignored.
void Schedule(int64_t delay, bool withinFill) {
  int64_t now = TimeTicksMs();
  if (withinFill && box->deadline > 0 && now >= box->deadline && now - box->deadline < 2000)
    delay = std::max<int64_t>(0, delay - (now - box->deadline));
  box->deadline = now + delay;
  box->timerPending = true;
  ArmTimer();
}

// Decides what follows a completed stroke: a single step ends, an animation at its last stroke
// stops unless looping, and otherwise the pause begins. SkBoxTimer picks the next stroke when that
// pause is over.
void StepDone() {
  if (!box->animating) {
    box->stepping = false;
    return;
  }
  if (box->current >= box->n - 1 && !OptStrokeLoop(OPT_QUERY)) {
    Stop();
    return;
  }
  Schedule(box->speedByte * 15, false);
}

// The strokes as the drawing shows them, onto the canvas.
void ShowStrokes() {
  // Called from SkBoxDraw. With nothing moving it rebuilds the canvas from stroke 0; during
  // movement it adds to what is there, so earlier strokes must still be on the canvas.
  SkBoxState *s = box;
  if (s->current >= s->n) {
    ClearCanvas();
    return;
  }
  bool moving = s->filling || s->animating || s->stepping;
  if (!moving) {
    ClearCanvas();
    for (int k = 0; k <= s->current; k++) {
      // Forces FillStart for this k; otherwise FillStep would go on with the stroke prepared
      // before it.
      s->started = false;
      FillStep(k, true);
    }
    return;
  }
  if (!s->stepDue) return;  // a plain redraw in the middle of a fill
  s->stepDue = false;
  if (FillStep(s->current, s->speedByte == 0)) {
    StepDone();
  } else {
    // Set for single steps too, since SkBoxTimer looks at this flag to continue a stroke.
    s->filling = true;
    Schedule(s->stepDelay, true);
  }
}

// ---- the user's writing ------------------------------------------------------------------

KVRect WritingRect() { return {9, 9, box->area - 6, box->area - 6}; }

// A full path is thinned from 300 points to 150 evenly spaced ones and then grows again, so a
// stroke of any length fits, at the price of coarser early parts.
void AddPathPoint(Path *p, float fx, float fy) {
  if (p->count >= kPathPoints) {
    // Resampling goes through separate arrays because its result is copied back over its own
    // input.
    float ox[kPathPoints / 2], oy[kPathPoints / 2];
    ResamplePath(p->count, p->x, p->y, kPathPoints / 2, ox, oy);
    std::copy(ox, ox + kPathPoints / 2, p->x);
    std::copy(oy, oy + kPathPoints / 2, p->y);
    p->count = kPathPoints / 2;
  }
  p->x[p->count] = fx;
  p->y[p->count] = fy;
  p->count++;
}

// Receives the mouse events of one written stroke and appends to the last path, which the command
// 68 adds before tracking starts.
void WriteTrack(KivaroEvent *event, void *) {
  int kind = KEGetType(event);
  // The box may have been closed or the writing cleared while the mouse was down, leaving no path
  // to extend.
  if (!box || paths.empty()) return;
  if (kind != KV_EV_MOUSE_DOWN && kind != KV_EV_MOUSE_DRAGGED && kind != KV_EV_MOUSE_UP) return;
  double x, y;
  KEGetXY(event, &x, &y);
  KVRect r = WritingRect();
  // Positions outside the frame are held at its edge, so a stroke that strays out still gives
  // values from 0 to 1. With a width of 399 from 9, x = 208.5 becomes 0.5.
  float fx = x <= r.x ? 0.f : x >= r.x + r.width ? 1.f : (float)((x - r.x) / r.width);
  float fy = y <= r.y ? 0.f : y >= r.y + r.height ? 1.f : (float)((y - r.y) / r.height);
  Path &p = paths.back();
  // A drag or release that repeats the last position adds nothing; the press is recorded
  // regardless, so a click leaves a point.
  if (kind == KV_EV_MOUSE_DOWN || p.count == 0 || p.x[p.count - 1] != fx || p.y[p.count - 1] != fy) {
    AddPathPoint(&p, fx, fy);
    if (kind != KV_EV_MOUSE_DOWN) Invalidate();
  }
}

// ---- thickness arrows ------------------------------------------------------------------

void ChangeThickness(uint32_t code, int shift) {
  SkBoxState *s = box;
  // The plain pen's thickness is global and carries over to the next character; the grey brush's
  // pair lives in the box's style and ends with it.
  if (code == kThicker || code == kThinner) {
    int t = strokeThickness + (code == kThicker ? 1 : -1);
    if (t < 0 || t > 14) return;
    strokeThickness = t;
    s->plainWidth = PlainWidthFor(s->size, t);
    s->bmp.lineWidth = s->grey ? 0 : s->plainWidth;
  } else {
    // Codes ending in 3 and 4 change the first thickness, 5 and 6 the second; the odd ones raise
    // it and the even ones lower it. Shift makes the step 3.
    int member = code <= 12340004 ? 0 : 1;
    int step = (code == 12340003 || code == 12340005) ? 1 : -1;
    StrokeStyleAdjustThickness(&s->style, member, step * (shift ? 3 : 1));
    StrokeStyleUpdateWidths(&s->style, (long)s->size);
  }
  // The strokes on the canvas have the old width, so they are discarded and the next redraw
  // prepares them again.
  s->started = false;
  ClearCanvas();
  Invalidate();
}

// Follows an arrow from press to release. Besides mouse events it receives the KV_EV_TIMER ticks
// that SkBoxTimer sends through the mouse tracker, which repeat the change while the pointer
// rests.
void ThicknessTrack(KivaroEvent *event, void *data) {
  uint32_t code = (uint32_t)(uintptr_t)data;
  int kind = KEGetType(event);
  if (!box) {
    heldArrow = 0;
    return;
  }
  if (kind == KV_EV_MOUSE_DOWN) {
    heldArrow = code;
    heldInside = true;
    ChangeThickness(code, KEGetShift(event));
    // The first repeat waits 500 ms, so a short click counts once; later ones follow every 125 ms.
    repeatAt = TimeTicksMs() + kRepeatFirstMs;
    ArmTimer();
    return;
  }
  if (kind == KV_EV_MOUSE_DRAGGED) {
    double x, y;
    KEGetXY(event, &x, &y);
    KVPoint p = {x, y};
    bool inside = KVPointInRect(&p, &heldRect) != 0;
    if (inside != heldInside) Invalidate();
    heldInside = inside;
  }
  if (kind == KV_EV_MOUSE_DRAGGED || kind == KV_EV_TIMER) {
    // Leaving the arrow suspends the repeats without ending the hold. On return a repeat that fell
    // due meanwhile happens at once.
    if (heldInside && TimeIsPast(repeatAt)) {
      ChangeThickness(code, KEGetShift(event));
      repeatAt = TimeTicksMs() + kRepeatNextMs;
    }
    ArmTimer();
    return;
  }
  if (kind == KV_EV_MOUSE_UP || kind == KV_EV_TRACK) {
    heldArrow = 0;
    Invalidate();
  }
}

// ---- controls ----------------------------------------------------------------------------

struct Check {
  // dx is measured from the panel's left edge x0, y from the window's top.
  double dx, y;
  const char *label;
  uint32_t code;
  // The option's own function, called with OPT_QUERY to draw the box; code is the command that
  // toggles the same option.
  int (*flag)(int);
};
// Shared by DrawPanel and SkBoxMouseDown, so a box is drawn and clicked at the same place.
const Check kChecks[7] = {
    {0, 234, "plain", 80, OptStrokePlain},      {120, 234, "fade", 81, OptStrokeFade},
    {0, 256, "red radical", 82, OptStrokeRedRadical}, {120, 256, "loop", 76, OptStrokeLoop},
    {0, 278, "trace", 84, OptStrokeTrace},      {120, 278, "grid8", 71, OptStrokeGrid8},
    {120, 300, "grid9", 78, OptStrokeGrid9},
};

// Buttons in SkBoxControlRect's order with their commands.
const uint32_t kButtonCodes[7] = {13, 32, 8, 27, 127, 70, 66};

// n indexes kButtonCodes as well, so the two must keep the same order: 3 is the Close button here
// and code 27 there. For a number outside 0 to 6 the rectangle is left untouched.
bool ButtonRect(int n, KVRect *r) {
  double x0 = box->x0;
  switch (n) {
    case 0: *r = {x0 + 138, 34, 40, 26}; return true;
    case 1: *r = {x0 + 92, 34, 40, 26}; return true;
    case 2: *r = {x0 + 46, 34, 40, 26}; return true;
    case 3: *r = {x0 + 120, 328, 60, 26}; return true;
    case 4: *r = {x0, 34, 40, 26}; return true;
    case 5: *r = {x0 + 22, 134, 36, 36}; return true;
    case 6: *r = {x0 + 22, 178, 36, 36}; return true;
    default: return false;
  }
}

struct Arrow {
  double dx, y;
  uint32_t code;
};
const Arrow kPlainArrows[2] = {{101, 134, kThicker}, {101, 164, kThinner}};
// Up and down must alternate, as DrawPanel takes the triangle's direction from the index being
// even or odd.
const Arrow kSongArrows[4] = {{141, 134, 12340003}, {141, 164, 12340004}, {107, 134, 12340005},
                              {107, 164, 12340006}};

// The limits match those in ChangeThickness. The grey brush's arrows have no limit here.
bool ArrowActive(uint32_t code) {
  if (code == kThicker) return strokeThickness < 14;
  if (code == kThinner) return strokeThickness > 0;
  return true;
}

void ButtonAction(KivaroEvent *event, void *data) {
  SkBoxCommand(event, (uint32_t)(uintptr_t)data);
}

void ResetThickness(KivaroEvent *, void *) {
  if (!box) return;
  StrokeStyleResetThickness(&box->style);
  StrokeStyleUpdateWidths(&box->style, (long)box->size);
  box->started = false;
  ClearCanvas();
  Invalidate();
}

// The right and bottom edges are excluded, so a point on the border of two touching rectangles
// belongs to one of them.
bool InRect(double x, double y, const KVRect &r) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// ---- drawing -------------------------------------------------------------------------------

void Label(Disco *d, double x, double y, const char *text, int size = 14) {
  // pair lives on this function's stack, so the Disco must get its former colours back before
  // returning.
  KVColorPair pair = {ColorGetText()->fg, *ColorGetNormalBG()};
  KVColorPair *saved = d->colors;
  int rowhi = d->rowhi;
  DiscoSetRowHeight(d, size);
  DiscoSetColors(d, &pair);
  DiscoMoveTo(d, x, y);
  DisplayParsedButton(d, text, size);
  DiscoSetColors(d, saved);
  DiscoSetRowHeight(d, rowhi);
}

// Copies the bitmap into an 8-bit alpha mask and paints the colour through it, so soft edges mix
// with whatever is already drawn. Rows are addressed by cairo's stride, which may be wider than
// the bitmap.
void PaintBitmap(cairo_t *cr, const KVBitmap *bits, bool grey, uint32_t color, double x, double y) {
  if (!bits->data || bits->width <= 0) return;
  cairo_surface_t *mask = cairo_image_surface_create(CAIRO_FORMAT_A8, bits->width, bits->height);
  if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(mask);
    return;
  }
  cairo_surface_flush(mask);
  unsigned char *data = cairo_image_surface_get_data(mask);
  int stride = cairo_image_surface_get_stride(mask);
  for (int row = 0; row < bits->height; row++)
    for (int col = 0; col < bits->width; col++)
      data[row * stride + col] = (uint8_t)(grey ? KVByteMapGet(bits, col, row)
                                                : (KVBitmapTestPixel(bits, col, row) ? 255 : 0));
  cairo_surface_mark_dirty(mask);
  cairo_save(cr);
  cairo_set_source_rgb(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                       (color & 0xFF) / 255.0);
  cairo_mask_surface(cr, mask, x, y);
  cairo_restore(cr);
  cairo_surface_destroy(mask);
}

void SetSource(cairo_t *cr, uint32_t color) {
  cairo_set_source_rgb(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                       (color & 0xFF) / 255.0);
}

void Triangle(cairo_t *cr, double cx, double cy, int dir) {  // dir: -1 left, 1 right, 2 up, -2 down
  cairo_new_path(cr);
  if (dir == 1 || dir == -1) {
    // dir doubles as a sign: for -1 the base lies at cx + 5 and the tip at cx - 5.
    cairo_move_to(cr, cx - 5 * dir, cy - 6);
    cairo_line_to(cr, cx + 5 * dir, cy);
    cairo_line_to(cr, cx - 5 * dir, cy + 6);
  } else {
    double s = dir == 2 ? 1 : -1;
    cairo_move_to(cr, cx - 6, cy + 5 * s);
    cairo_line_to(cr, cx, cy - 5 * s);
    cairo_line_to(cr, cx + 6, cy + 5 * s);
  }
  cairo_close_path(cr);
  cairo_fill(cr);
}

// A button looks pressed for either of two reasons: the mouse is tracking it, or a key for the
// same command set the timed press in SkBoxHandleEvent.
bool ShownPressed(uint32_t code) {
  if (trackedMirror && trackedButton.data == code) return true;
  return box->pressed && box->pressedCode == code;
}

void DrawButtons(Disco *d, cairo_t *cr) {
  uint32_t ink = ColorGetText()->fg;
  for (int n = 0; n < 7; n++) {
    KVRect r;
    ButtonRect(n, &r);
    uint32_t code = kButtonCodes[n];
    bool down = ShownPressed(code);
    KVButton b;
    ButtonInit(&b, d);
    b.rect = &r;
    b.title = code == 27 ? "Close" : nullptr;
    b.isDefault = code == 13;
    b.state = down;
    ButtonDraw(&b);
    // The symbol shifts by one pixel together with a pressed button.
    double cx = r.x + r.width / 2 + (down ? 1 : 0), cy = r.y + r.height / 2 + (down ? 1 : 0);
    SetSource(cr, ink);
    switch (code) {
      case 127: Triangle(cr, cx - 5, cy, -1); Triangle(cr, cx + 5, cy, -1); break;
      case 8: Triangle(cr, cx, cy, -1); break;
      case 32: Triangle(cr, cx, cy, 1); break;
      case 13: Triangle(cr, cx - 5, cy, 1); Triangle(cr, cx + 5, cy, 1); break;
      case 70: DiscoFillXYWH(d, ColorGetStroke(), r.x + 4, r.y + 4, r.width - 8, r.height - 8); break;
      case 66: DiscoFillXYWH(d, ColorGetStrokeBG(), r.x + 4, r.y + 4, r.width - 8, r.height - 8); break;
      default: break;
    }
  }
}

void DrawPanel(Disco *d, cairo_t *cr) {
  double x0 = box->x0;
  uint32_t ink = ColorGetText()->fg;
  for (const Check &c : kChecks) {
    DrawCheckBox(d, c.flag(OPT_QUERY), x0 + c.dx + 3, c.y + 3);
    Label(d, x0 + c.dx + 25, c.y - 4 + 6, c.label);
  }
  KVRect panel = {x0 + 91, 122, 90, 106};
  ButtonDrawBevel(d, &panel, 0);
  DiscoFillXYWH(d, ColorGetNormalBG(), panel.x + 2, panel.y + 2, panel.width - 4, panel.height - 4);
  auto arrow = [&](const Arrow &a, int dir) {
    KVRect r = {x0 + a.dx, a.y, 26, 26};
    bool down = heldArrow == a.code && heldInside;
    ButtonDrawBevel(d, &r, down);
    // An arrow at its limit is drawn in the background colour with one bit flipped per component,
    // a shift of 64 either way: 0xFF becomes 0xBF.
    SetSource(cr, ArrowActive(a.code) ? ink : *ColorGetNormalBG() ^ 0x404040);
    Triangle(cr, r.x + 13 + (down ? 1 : 0), r.y + 13 + (down ? 1 : 0), dir);
  };
  if (!box->grey) {
    arrow(kPlainArrows[0], 2);
    arrow(kPlainArrows[1], -2);
    DiscoFillXYWH(d, ColorGetNormalBG(), x0 + 135, 142, 40, 40);
    double r = std::clamp(box->plainWidth / 2.0, 1.0, 25.0);
    DiscoFillOval(d, ColorGetStroke(), x0 + 155 - r, 162 - r, 2 * r, 2 * r);
  } else {
    for (int i = 0; i < 4; i++) arrow(kSongArrows[i], i % 2 == 0 ? 2 : -2);
    KVButton reset;
    KVRect rr = {x0 + 107, 194, 60, 26};
    ButtonInit(&reset, d);
    reset.rect = &rr;
    reset.title = "Reset";
    reset.dimmed = !StrokeStyleThicknessChanged(&box->style);
    ButtonDraw(&reset);
  }
  // The speed scale.
  KVRect scale = {x0, 66, 181, 50};
  ButtonDrawBevel(d, &scale, 0);
  Label(d, x0 + 8, 74, "m\xC3\xA0n", 12);
  Label(d, x0 + 143, 74, "ku\xC3\xA0i", 12);
  SetSource(cr, ink);
  cairo_set_line_width(cr, 1);
  for (int j = 0; j <= 10; j++) {
    cairo_new_path(cr);
    // Circles stand 15 apart, the same spacing as the click columns in SkBoxMouseDown.
    cairo_arc(cr, x0 + 15 + 15 * j, 99, 6, 0, 6.2832);
    if (j == strokeSpeed) cairo_fill(cr);
    else cairo_stroke(cr);
  }
  KVRect swatches = {x0, 122, 80, 106};
  ButtonDrawBevel(d, &swatches, 0);
}

}  // namespace

// ---- options and settings -----------------------------------------------------------------

int OptStrokePlain(int op) { return OptFlagOp(&optPlain, op); }
int OptStrokeFade(int op) { return OptFlagOp(&optFade, op); }
int OptStrokeRedRadical(int op) { return OptFlagOp(&optRed, op); }
int OptStrokeLoop(int op) { return OptFlagOp(&optLoop, op); }
int OptStrokeTrace(int op) { return OptFlagOp(&optTrace, op); }
int OptStrokeGrid8(int op) { return OptFlagOp(&optGrid8, op); }
int OptStrokeGrid9(int op) { return OptFlagOp(&optGrid9, op); }

int GetStrokeSpeed() { return strokeSpeed; }
void SetStrokeSpeed(int speed) {
  // Values outside the range are ignored, not clamped. strokeSpeed indexes kSpeedTable without a
  // further check, so this keeps that access in bounds.
  if (speed >= 0 && speed <= 10) strokeSpeed = speed;
}
int GetStrokeThickness() { return strokeThickness; }
void SetStrokeThickness(int thickness) {
  if (thickness >= 0 && thickness <= 14) strokeThickness = thickness;
}

// The frame is stored as FitRectOnScreen leaves it; one that it refuses does not disturb the frame
// remembered before.
void SkBoxSetFrame(const OsWinFrame *frame) {
  if (!frame) return;
  KVRect r = {(double)frame->x, (double)frame->y, (double)frame->width, (double)frame->height};
  if (!FitRectOnScreen(&r)) return;
  remembered = {(int64_t)r.x, (int64_t)r.y, (int64_t)r.width, (int64_t)r.height};
  haveRemembered = true;
}

// Prefers the open window's present frame and falls back on the remembered one.
KVStatus SkBoxGetFrame(OsWinFrame *frame) {
  if (boxWin != OSWIN_NULL && SkBoxIsOpen() && OsWinGetFrame(boxWin, frame) == KV_OK) return KV_OK;
  if (!haveRemembered) return KV_NOT_OK;
  *frame = remembered;
  return KV_OK;
}

namespace {
KVStatus GetSpeedText(char *b, size_t n) { return snprintf(b, n, "%d", strokeSpeed), KV_OK; }
// atoi gives 0 for text that is not a number, and 0 is a valid speed, the slowest.
void SetSpeedText(const char *v) { SetStrokeSpeed(atoi(v)); }
KVStatus GetThicknessText(char *b, size_t n) { return snprintf(b, n, "%d", strokeThickness), KV_OK; }
void SetThicknessText(const char *v) { SetStrokeThickness(atoi(v)); }
KVStatus GetFrameText(char *b, size_t n) {
  OsWinFrame f;
  if (SkBoxGetFrame(&f) != KV_OK) return KV_NOT_OK;
  snprintf(b, n, "%ld %ld %ld %ld", (long)f.x, (long)f.y, (long)f.width, (long)f.height);
  return KV_OK;
}
void SetFrameText(const char *v) {
  long x, y, w, h;
  // Takes effect only when four numbers can be read.
  if (sscanf(v, "%ld %ld %ld %ld", &x, &y, &w, &h) != 4) return;
  OsWinFrame f = {x, y, w, h};
  SkBoxSetFrame(&f);
}
}  // namespace

void SkBoxBindPreferences() {
  OptBindFlag("strokePlain", OptStrokePlain);
  OptBindFlag("strokeFade", OptStrokeFade);
  OptBindFlag("strokeRedRadical", OptStrokeRedRadical);
  OptBindFlag("strokeLoop", OptStrokeLoop);
  OptBindFlag("strokeTrace", OptStrokeTrace);
  OptBindFlag("strokeGrid8", OptStrokeGrid8);
  OptBindFlag("strokeGrid9", OptStrokeGrid9);
  OptBindValue("strokeSpeed", GetSpeedText, SetSpeedText);
  OptBindValue("strokeThickness", GetThicknessText, SetThicknessText);
  OptBindValue("strokeXYWH", GetFrameText, SetFrameText);
}

// ---- opening and closing ---------------------------------------------------------------------

Disco *SkBoxDisco() {
  // Made on first use and kept until SkBoxDestroy; null when it cannot be created.
  if (!boxDisco) boxDisco = DiscoNew(ColorGetText(), 28);
  return boxDisco;
}

namespace {
// Frees what the box owns. The window and the written paths are not part of it and are handled by
// the callers.
void FreeState() {
  if (!box) return;
  if (box->desc) FreeMiaomiao(box->desc);
  KVBitmapFree(&box->bits);
  if (box->canvas) cairo_surface_destroy(box->canvas);
  delete box;
  box = nullptr;
}
}  // namespace

// Shows a character, with its strokes complete, in a new box or in place of the one shown. The
// existing window and its place are kept.
void SkBoxOpen(uint32_t zi, uint32_t variant) {
  Disco *disco = SkBoxDisco();
  if (!disco) {
    SorryNoMemory(2700);
    return;
  }
  // The new description is loaded and counted before anything shown is
  // given up: a character that cannot be shown leaves the box as it was.
  Miaomiao *m = NewMiaomiao();
  if (!m) {
    SorryNoMemory(2711);
    return;
  }
  if (MiaomiaoLoad(m, zi, variant) != KV_OK) {
    FreeMiaomiao(m);
    return;
  }
  // A description may load and still yield no strokes when a component cannot be found; the
  // warning names that component.
  uint64_t n = MiaomiaoStrokeCount(m);
  if (n == 0) {
    FreeMiaomiao(m);
    uint32_t missingZi = 0, missingVariant = 0;
    GetMissingComponent(&missingZi, &missingVariant);
    char line[80];
    snprintf(line, sizeof line, "uni='%04lX' variant='%lu' ", (unsigned long)missingZi,
             (unsigned long)missingVariant);
    static int stop = 0;
    ReportWarningText("Unable to compile CDL description (undefined component or variant?)", line,
                      &stop);
    return;
  }
  // A held arrow belongs to the state about to be freed, so its repeats end here.
  heldArrow = 0;
  FreeState();
  paths.clear();
  box = new (std::nothrow) SkBoxState;
  if (!box) {
    FreeMiaomiao(m);
    SorryNoMemory(2710);
    return;
  }
  box->desc = m;
  box->n = (int)n;
  box->current = box->n - 1;
  box->speedByte = kSpeedTable[strokeSpeed];
  if (boxWin == OSWIN_NULL) {
    OsWinFrame f = {50, 50, 612, 419};
    if (haveRemembered) f = remembered;
    boxWin = OsWinNewStrokingBox((double)f.x, (double)f.y, (double)f.width, (double)f.height);
    if (boxWin == OSWIN_NULL) {
      FreeState();
      return;
    }
  }
  disco->osWin = boxWin;
  // The order matters: Layout measures the window, plainWidth needs the size from Layout, and
  // SetupBrushes needs size, side, plainWidth and the stroke count.
  Layout();
  box->winColors = {*ColorGetStroke(), *ColorGetStrokeBG()};
  box->win.disco = disco;
  box->win.colors = &box->winColors;
  box->plainWidth = PlainWidthFor(box->size, strokeThickness);
  box->win.lineWidth = box->plainWidth;
  SetupBrushes(true);
  char title[128];
  // The title shows a hanzi itself, a code point for other characters that have descriptions, and
  // just the box's name otherwise.
  if (UniIsHanzi(zi)) {
    char ch[8];
    Utf8EncodeZ(zi, ch);
    snprintf(title, sizeof title, "Stroking Box: %s - Kivaro", ch);
  } else if (!IsCdlZi(zi) || zi == 0xFFFD) {
    snprintf(title, sizeof title, "Stroking Box - Kivaro");
  } else {
    snprintf(title, sizeof title, "Stroking Box: [U+%04lX] - Kivaro", (unsigned long)zi);
  }
  OsWinSetTitle(boxWin, title);
  // Set before the window is shown, because drawing and event handling ignore a box that is not
  // open.
  box->open = true;
  OsWinShow(boxWin);
  Invalidate();
  CursorSetArrow();
}

// The argument wins over the link's text unless it is empty or begins with '!'. Only the first
// character is used, and for a hanzi the character after it may be a mark that selects the
// variant.
int SkBoxOpenFromLink(KivaroEvent *, const char *link, const char *argument) {
  const char *text = argument && *argument && *argument != '!' ? argument : link;
  if (!text || !*text) return 0;
  int length = 0;
  int zi = Utf8Decode(text, &length);
  if (zi <= 0) return 0;
  uint32_t variant = 0;
  if (UniIsHanzi((uint32_t)zi)) {
    int mark = Utf8CharAt(text + length);
    if (mark > 0) variant = ZinVarVariantOfMark((uint32_t)mark);
  }
  SkBoxOpen((uint32_t)zi, variant);
  return 0;
}

KVStatus SkBoxStrokeAction(Wenjian *window, UUArgs *request) {
  if (!request || request->argCount < 1 || !request->args[0]) return KV_ERR_PARAM;
  // The argument is passed as the link too, so one beginning with '!' is still read.
  SkBoxOpenFromLink(request->event, request->args[0], request->args[0]);
  if (box) box->text = window;
  return KV_OK;
}

// The frame is remembered before anything is released, so that a window made later opens in the
// same place.
void SkBoxClose() {
  if (boxWin != OSWIN_NULL && box) {
    OsWinFrame f;
    if (OsWinGetFrame(boxWin, &f) == KV_OK) SkBoxSetFrame(&f);
  }
  heldArrow = 0;
  FreeState();
  paths.clear();
  if (boxWin != OSWIN_NULL) OsWinHide(boxWin);
}

void SkBoxCloseIfOpen() {
  if (SkBoxIsOpen()) SkBoxClose();
}

// Unlike SkBoxClose, gives up the window and the Disco as well; a later SkBoxOpen makes both
// again.
void SkBoxDestroy() {
  FreeState();
  paths.clear();
  if (boxWin != OSWIN_NULL) OsWinClose(boxWin);
  boxWin = OSWIN_NULL;
  DiscoFree(boxDisco);
  boxDisco = nullptr;
}

void SkBoxForgetText(Wenjian *document) {
  if (box && box->text == document) box->text = nullptr;
}

int SkBoxIsOpen() { return box && box->open ? 1 : 0; }
OsWin SkBoxOsWin() { return SkBoxIsOpen() ? boxWin : OSWIN_NULL; }

// ---- commands and events ----------------------------------------------------------------------

namespace {
// Runs when a colour has been chosen, which may be after the box was closed, hence the test. A
// non-null datum means the background. winColors is a copy and has to be refreshed by hand.
void ColorChosen(uint32_t color, void *datum) {
  uint32_t *cell = datum ? ColorGetStrokeBG() : ColorGetStroke();
  *cell = color;
  if (box) box->winColors = {*ColorGetStroke(), *ColorGetStrokeBG()};
  Invalidate();
}
}  // namespace

// The single entry for buttons, keys and check boxes. Cases that break end in a redraw, while
// those returning KV_OK themselves have no need of it or arrange it elsewhere.
KVStatus SkBoxCommand(KivaroEvent *event, uint32_t code) {
  if (!SkBoxIsOpen()) return KV_NOT_OK;
  SkBoxState *s = box;
  int n = s->n;
  switch (code) {
    case 8:
      Stop();
      // Steps back in a ring that includes the empty drawing: with 5 strokes, 0 goes to 5 (empty),
      // 5 to 4 and 3 to 2.
      s->current = s->current == 0 ? n : s->current >= n ? n - 1 : s->current - 1;
      ClearCanvas();
      break;
    case 13:
      if (s->speedByte > 0) {
        Stop();
        // From the last stroke or the empty drawing the animation starts over; from the middle it
        // goes on with the next stroke. Stop comes first because it clears the flags set below.
        if (s->current >= n - 1) {
          s->current = 0;
          ClearCanvas();
        } else {
          s->current++;
        }
        s->animating = true;
        s->stepDue = true;
      } else {
        Stop();
        // Without a delay there is nothing to animate, so the whole character is shown.
        s->current = n - 1;
      }
      break;
    case 32:
      // Completes a half-painted stroke first: while the next stroke moves, ShowStrokes does not
      // repaint earlier ones, and this one would stay unfinished.
      if (s->started && s->current < n) FillStep(s->current, true);
      Stop();
      // After the last stroke comes the empty drawing, then stroke 0 again.
      if (s->current == n - 1) {
        s->current = n;
        ClearCanvas();
      } else {
        s->current = s->current >= n ? 0 : s->current + 1;
        if (s->current == 0) ClearCanvas();
        s->stepping = true;
        s->stepDue = true;
      }
      break;
    case 27: SkBoxClose(); return KV_OK;
    case 127:
      Stop();
      s->current = n;
      paths.clear();
      ClearCanvas();
      break;
    case 70:
    case 66: {
      uint32_t *cell = code == 70 ? ColorGetStroke() : ColorGetStrokeBG();
      // The last argument tells ColorChosen which colour was meant: null for the stroke, anything
      // else for the background.
      OsChooseColor(cell, boxWin, ColorChosen, code == 66 ? cell : nullptr);
      return KV_OK;
    }
    case 68:
      paths.emplace_back();
      KivaroWaitForMouseUp(event, WriteTrack, boxWin, nullptr, "SkBoxLetUserWrite");
      return KV_OK;
    case 80:
      OptStrokePlain(OPT_TOGGLE);
      // The plain and grey brushes use different bitmap formats, so a running fill cannot go on
      // with the other one.
      Stop();
      SetupBrushes(true);
      break;
    case 81: OptStrokeFade(OPT_TOGGLE); break;
    case 82: OptStrokeRedRadical(OPT_TOGGLE); break;
    case 76: OptStrokeLoop(OPT_TOGGLE); break;
    case 84: OptStrokeTrace(OPT_TOGGLE); break;
    case 71: OptStrokeGrid8(OPT_TOGGLE); break;
    case 78: OptStrokeGrid9(OPT_TOGGLE); break;
    default:
      if (code >= 1000 && code <= 1010) {
        SetStrokeSpeed((int)code - 1000);
        int byte = kSpeedTable[strokeSpeed];
        // A stroke already being filled keeps the step delay that FillStart gave it; the new speed
        // applies to the pause after it and to later strokes. Speed 10 ends the movement, and the
        // redraw shows the strokes up to current complete.
        if (byte != s->speedByte) {
          s->speedByte = byte;
          if (byte == 0) Stop();
        }
        if (!s->animating) Invalidate();
        return KV_OK;
      }
      return KV_NOT_OK;
  }
  Invalidate();
  return KV_OK;
}

// Returns a command for the caller to run, or 0 when the click hit nothing or is handled by a
// tracking callback that acts later.
uint32_t SkBoxMouseDown(KivaroEvent *event) {
  if (!SkBoxIsOpen()) return 0;
  double x, y;
  KEGetXY(event, &x, &y);
  double x0 = box->x0;
  if (InRect(x, y, {6, 6, box->area, box->area})) return 68;
  // The columns include both ends, so a click on a shared edge goes to the slower speed.
  for (int j = 0; j <= 10; j++)
    if (x >= x0 + 8 + 15 * j && x <= x0 + 23 + 15 * j && y >= 74 && y <= 108) return 1000 + j;
  for (int n = 0; n < 7; n++) {
    KVRect r;
    ButtonRect(n, &r);
    if (!InRect(x, y, r)) continue;
    trackedRect = r;
    ButtonInit(&trackedButton, SkBoxDisco());
    trackedButton.rect = &trackedRect;
    trackedButton.data = kButtonCodes[n];
    trackedButton.mirror = &trackedMirror;
    box->pressedCode = kButtonCodes[n];
    ButtonTrack(event, &trackedButton, ButtonAction, (void *)(uintptr_t)kButtonCodes[n]);
    return 0;
  }
  const Arrow *arrows = box->grey ? kSongArrows : kPlainArrows;
  int count = box->grey ? 4 : 2;
  for (int i = 0; i < count; i++) {
    KVRect r = {x0 + arrows[i].dx, arrows[i].y, 26, 26};
    if (!InRect(x, y, r)) continue;
    // A click on an arrow at its limit is swallowed without starting a hold.
    if (!ArrowActive(arrows[i].code)) return 0;
    heldRect = r;
    KivaroWaitForMouseUp(event, ThicknessTrack, boxWin, (void *)(uintptr_t)arrows[i].code,
                         box->grey ? "ChangeSongThicknessWhileMouseDown"
                                   : "ChangePlainThicknessWhileMouseDown");
    return 0;
  }
  if (box->grey && InRect(x, y, {x0 + 107, 194, 60, 26}) &&
      StrokeStyleThicknessChanged(&box->style)) {
    trackedRect = {x0 + 107, 194, 60, 26};
    ButtonInit(&trackedButton, SkBoxDisco());
    trackedButton.rect = &trackedRect;
    trackedButton.title = "Reset";
    trackedButton.data = kSongReset;
    trackedButton.mirror = &trackedMirror;
    ButtonTrack(event, &trackedButton, ResetThickness, nullptr);
    return 0;
  }
  for (const Check &c : kChecks) {
    KVRect r = {x0 + c.dx + 3, c.y + 3, CHECK_BOX_SIZE, CHECK_BOX_SIZE};
    if (!InRect(x, y, r)) continue;
    TrackRect(event, SkBoxDisco(), ButtonAction, (void *)(uintptr_t)c.code, r.x, r.y, r.width,
              r.height);
    return 0;
  }
  return 0;
}

KVStatus SkBoxControlRect(int n, KVRect *rect) {
  if (!box || !rect) return KV_NOT_OK;
  return ButtonRect(n, rect) ? KV_OK : KV_NOT_OK;
}

KVStatus SkBoxHandleEvent(KivaroEvent *event) {
  if (!SkBoxIsOpen()) return KV_NOT_OK;
  switch (KEGetType(event)) {
    case KV_EV_MOUSE_MOVED: CursorSetArrow(); return KV_OK;
    case KV_EV_MOUSE_DOWN: {
      uint32_t code = SkBoxMouseDown(event);
      if (code) SkBoxCommand(event, code);
      return KV_OK;
    }
    case KV_EV_KEY: {
      uint32_t code = KEGetKey(event);
      // Besides accepting either case, this keeps typed capitals away from the command codes in
      // that range: F becomes 102 and does not open the colour chooser, which is 70.
      if (code >= 'A' && code <= 'Z') code += 'a' - 'A';
      if (code == 27 || code == KVCmd(13) || code == KVCmd(21)) code = 27;
      else if (code == 'a' || code == KVCmd(711)) code = 13;
      else if (code == 'b' || code == KVCmd(702) || code == KVCmd(704)) code = 8;
      else if (code == 'c' || code == KVCmd(710)) code = 127;
      else if (code == 'n' || code == KVCmd(703) || code == KVCmd(705)) code = 32;
      // A command can close or replace the box, so the press is shown only if the same state is
      // still there afterwards.
      SkBoxState *before = box;
      KVStatus status = SkBoxCommand(event, code);
      if (status == KV_OK && code != 27 && box && box == before &&
          (code == 13 || code == 32 || code == 8 || code == 127 || code == 70 || code == 66)) {
        box->pressed = true;
        box->pressedCode = code;
        box->timedRelease = true;
        // A key has no release to wait for here, so the button looks pressed for 250 ms; SkBoxIdle
        // or the next full redraw then lets it up.
        box->releaseDeadline = TimeDeadline(250);
        Invalidate();
      }
      return status;
    }
    default: return KV_NOT_OK;
  }
}

// Serves both users of the window timer, first the held arrow and then the animation, and arms it
// again for whatever remains due.
void SkBoxTimer(OsWin osWin) {
  if (!SkBoxIsOpen() || osWin != boxWin) return;
  if (heldArrow && TimeIsPast(repeatAt)) {
    KivaroEvent tick;
    KEInit(&tick);
    KESetType(&tick, KV_EV_TIMER);
    KESetOsWin(&tick, boxWin);
    MouseTrackerDispatch(&tick);
  }
  if (!box->timerPending) {
    ArmTimer();
    return;
  }
  // The timer may have fired for the arrow's sake, so the animation waits for its own deadline.
  if (!TimeIsPast(box->deadline)) {
    ArmTimer();
    return;
  }
  box->timerPending = false;
  if (box->filling) {
    box->stepDue = true;
    // The pause between strokes is over. The next stroke is added to the canvas as it stands; only
    // a return to stroke 0 clears it.
    Invalidate();
  } else if (box->animating) {
    if (box->current >= box->n - 1) {
      box->current = 0;
      ClearCanvas();
    } else {
      box->current++;
    }
    box->started = false;
    box->stepDue = true;
    Invalidate();
  }
  ArmTimer();
}

void SkBoxIdle() {
  if (!SkBoxIsOpen() || !box->timedRelease || !TimeIsPast(box->releaseDeadline)) return;
  box->timedRelease = false;
  box->pressed = false;
  Invalidate();
}

// The style, the written paths and the current stroke survive a resize; sizes, bitmap and canvas
// are made anew.
void SkBoxResized(OsWin osWin) {
  if (!SkBoxIsOpen() || osWin != boxWin) return;
  Layout();
  box->plainWidth = PlainWidthFor(box->size, strokeThickness);
  box->win.lineWidth = box->plainWidth;
  SetupBrushes(false);
  Invalidate();
}

// Draws the area first, from the background through trace, grid and strokes to the user's writing,
// and then the controls. Drawing also advances the animation through ShowStrokes.
void SkBoxDraw() {
  Disco *d = boxDisco;
  cairo_t *cr = d ? d->cgContext : nullptr;
  if (!cr) return;
  cairo_save(cr);
  DiscoFillXYWH(d, ColorGetNormalBG(), 0, 0, OsWinContentWidth(boxWin), OsWinContentHeight(boxWin));
  if (!SkBoxIsOpen()) {
    cairo_restore(cr);
    return;
  }
  SkBoxState *s = box;
  KVRect area = {6, 6, s->area, s->area};
  KVRect dirty = d->dirtyRect;
  uint32_t strokeColor = *ColorGetStroke(), bg = *ColorGetStrokeBG(), pale;
  ColorBlendPercent(&strokeColor, &bg, 70, &pale);
  // A dirty rectangle of width 0 is taken to mean that everything must be drawn.
  if (dirty.width == 0 || KVRectsIntersect(&dirty, &area)) {
    ButtonDrawBevel(d, &area, 1);
    DiscoFillXYWH(d, &bg, 9, 9, s->area - 6, s->area - 6);
    if (OptStrokeTrace(OPT_QUERY)) {
      KVBitmap trace = s->bits;
      // The copied record still points at the box's own pixels. Clearing the pointer before
      // allocating gives the trace its own buffer and leaves the stroke being filled untouched.
      trace.data = nullptr;
      if (KVBitmapAlloc(&trace) == KV_OK) {
        StrokeDrawState t = s->bmp;
        t.bitmap = &trace;
        StrokeMiaomiaoAZ(s->desc, &t, 1, 0, 0, 0);
        PaintBitmap(cr, &trace, s->grey, pale, 9, 9);
        KVBitmapFree(&trace);
      } else {
        SorryNoMemory(2722);
      }
    }
    if (OptStrokeGrid8(OPT_QUERY) || OptStrokeGrid9(OPT_QUERY)) {
      SetSource(cr, pale);
      cairo_set_line_width(cr, 1);
      double a = s->area;
      cairo_new_path(cr);
      if (OptStrokeGrid8(OPT_QUERY)) {
        cairo_move_to(cr, 6, 6), cairo_line_to(cr, 6 + a, 6 + a);
        cairo_move_to(cr, 6 + a, 6), cairo_line_to(cr, 6, 6 + a);
        cairo_move_to(cr, 6, 6 + a / 2), cairo_line_to(cr, 6 + a, 6 + a / 2);
        cairo_move_to(cr, 6 + a / 2, 6), cairo_line_to(cr, 6 + a / 2, 6 + a);
      }
      if (OptStrokeGrid9(OPT_QUERY)) {
        // Lines at the thirds: an area of 405 puts them 135 and 270 from its edge.
        for (int i = 1; i <= 2; i++) {
          cairo_move_to(cr, 6, 6 + a * i / 3), cairo_line_to(cr, 6 + a, 6 + a * i / 3);
          cairo_move_to(cr, 6 + a * i / 3, 6), cairo_line_to(cr, 6 + a * i / 3, 6 + a);
        }
      }
      cairo_stroke(cr);
    }
    ShowStrokes();
    if (box && box->canvas) {
      cairo_surface_flush(box->canvas);
      cairo_set_source_surface(cr, box->canvas, box->offset, box->offset);
      cairo_paint(cr);
    }
    if (!box) {
      cairo_restore(cr);
      return;
    }
    uint32_t half;
    ColorBlendPercent(&strokeColor, &bg, 50, &half);
    KVColorPair pen = {half, bg};
    // A copy, so that the half-blended pen for the writing does not alter the box's own drawing
    // state.
    StrokeDrawState w = s->win;
    w.colors = &pen;
    w.bitmap = nullptr;
    KVRect r = WritingRect();
    for (const Path &p : paths)
      for (int i = 0; i < p.count; i++) {
        double px = r.x + p.x[i] * r.width, py = r.y + p.y[i] * r.height;
        if (i == 0) DrawPenStep(&w, 0, 0, px, py);
        else DrawPenStep(&w, r.x + p.x[i - 1] * r.width, r.y + p.y[i - 1] * r.height, px, py);
      }
    // When the area alone was dirty the controls are skipped, which keeps such redraws cheap.
    if (KVRectEqual(&dirty, &area)) {
      cairo_restore(cr);
      return;
    }
  }
  if (s->timedRelease && TimeIsPast(s->releaseDeadline)) {
    s->timedRelease = false;
    s->pressed = false;
  }
  DrawButtons(d, cr);
  char counter[120];
  SkBoxCounterText(counter, sizeof counter);
  Label(d, s->x0 + 30, 4, counter);
  DrawPanel(d, cr);
  char ch[8];
  Utf8EncodeZ(s->desc->zi, ch);
  Label(d, s->x0, 4, ch, 20);
  cairo_restore(cr);
}

// ---- for tests -----------------------------------------------------------------------------

KVStatus SkBoxGetView(SkBoxView *v) {
  if (!SkBoxIsOpen() || !v) return KV_NOT_OK;
  *v = {box->area,      box->margin,  box->size,     box->x0,       box->side,
        box->n,         box->current, box->animating, box->filling, box->pixels,
        box->painted,   box->plainWidth,
        {box->style.thickness[0], box->style.thickness[1]},
        box->desc->zi,  box->desc->variant};
  return KV_OK;
}

uint32_t SkBoxCanvasPixel(int x, int y) {
  if (!box || !box->canvas || x < 0 || y < 0 || x >= box->side || y >= box->side) return 0;
  cairo_surface_flush(box->canvas);
  const unsigned char *data = cairo_image_surface_get_data(box->canvas);
  int stride = cairo_image_surface_get_stride(box->canvas);
  // The value is premultiplied ARGB as PaintPixel stored it; 0 means unpainted or outside the
  // canvas.
  return reinterpret_cast<const uint32_t *>(data + (size_t)y * stride)[x];
}

void SkBoxCounterText(char *buffer, size_t size) {
  if (!size) return;
  buffer[0] = 0;
  if (!box) return;
  // Counts from 1, with 0 for the empty drawing: current 2 of 5 reads as 3/5 followed by the
  // stroke's type.
  int shown = box->current >= box->n ? 0 : box->current + 1;
  char type[80] = "";
  if (box->current < box->n) StrokeTypeNameAtRow(type, sizeof type, box->desc, (size_t)box->current, 1);
  snprintf(buffer, size, "%2d/%-2d %s", shown, box->n, type);
}

int SkBoxPathCount() { return (int)paths.size(); }

int SkBoxPathPoints(int k, float *x, float *y, int room) {
  if (k < 0 || k >= (int)paths.size()) return 0;
  int count = std::min(room, paths[(size_t)k].count);
  std::copy(paths[(size_t)k].x, paths[(size_t)k].x + count, x);
  std::copy(paths[(size_t)k].y, paths[(size_t)k].y + count, y);
  // Returns the path's full length even when room was smaller, so the caller can tell that points
  // were left out.
  return paths[(size_t)k].count;
}

// Returns the file's settings to their initial values after destroying the window, so one test
// does not affect the next.
void SkBoxResetForTest() {
  SkBoxDestroy();
  optPlain = optFade = optRed = optLoop = optTrace = optGrid8 = optGrid9 = 0;
  strokeSpeed = 5;
  strokeThickness = 7;
  haveRemembered = false;
  heldArrow = 0;
  trackedMirror = 0;
}

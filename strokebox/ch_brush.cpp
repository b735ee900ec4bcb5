// SPDX-License-Identifier: GPL-3.0-or-later
#include "strokebox/ch_brush.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "core/ch_color.h"
#include "core/ch_opt.h"
#include "core/ch_time.h"
#include "strokebox/ch_recog.h"
#include "windows/ch_button.h"
#include "windows/ch_chooser.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"
#include "windows/ch_event.h"
#include "windows/ch_show_line.h"
#include "windows/ch_thick.h"
#include "windows/ch_walk.h"

namespace {

constexpr int kUserPoints = RECOG_USER_POINTS;
// A finished stroke must be followed by this much quiet before BrushToolIdle does the OK by
// itself, if the pause option is on.
constexpr int64_t kPauseMs = 1000;

int optList, optIgnore, optAuto, optPause;

// State of the one brush tool, reached through B(). BrushToolHandleEvent starts WriteTrack, which
// gathers window points in strokes, resamples them on mouse up and stores them in units of 0 to
// 128; BrushToolOk has them recognized and queues the character. Closing only hides win, so a
// non-null win does not mean that the tool is open: test open for that.
struct Brush {
  std::unique_ptr<RecogStrokes> strokes;
  int side = BRUSH_SIDE_DEFAULT;
  OsWin win = OSWIN_NULL;
  Disco *disco = nullptr;
  bool open = false;
  bool options = false;
  // 0 means that no automatic OK is waiting.
  int64_t pauseDeadline = 0;
  uint32_t lastChar = 0;
  // The pen while a stroke is written.
  double lastX = 0, lastY = 0;
  // Lets the first drag or up event add its point even if the pen has not moved, so a plain click
  // still yields a path of one point.
  bool firstAfterDown = false;
  // A live resize waiting for its size to stand still.
  double pendingW = 0, pendingH = 0;
  // Works as a flag: BrushToolResized sets it to 1, and BrushToolIdle clears it once two readings
  // of the size agree.
  int pendingTicks = 0;
  OsWinFrame remembered{};
  bool haveRemembered = false;
  KVRect okRect{}, clearRect{}, closeRect{}, optionsRect{};
  KVButton button{};
  KVRect buttonRect{};
};

Brush &B() {
  static Brush b;
  return b;
}

// The window is the writing square plus 134 across and 40 down; 30 more is kept free on the
// screen. A 1440 by 900 screen allows min(1276, 830) = 830. The minimum is applied last, so it
// wins over the screen limit, and a screen size that leaves nothing sets no upper limit.
int LimitSide(int a) {
  double sw = OsScreenWidth(), sh = OsScreenHeight();
  int most = (int)std::min(sw - 134 - 30, sh - 40 - 30);
  if (most > 0) a = std::min(a, most);
  return std::max(a, BRUSH_SIDE_MIN);
}

// Stacks the four buttons to the right of the square so that the last one ends level with its
// bottom edge. With side 160, c is 36: OK spans 16 to 54, Clear 60 to 96, Close 100 to 136 and
// Options 140 to 176, which is 16 + 160. Call it after each change of side, since hit tests and
// drawing both use these rectangles.
void Layout() {
  Brush &b = B();
  int a = b.side;
  int c = std::min(a / 4 - 4, 36);
  b.okRect = {(double)a + 40, 16, 80, (double)(a - 14 - 3 * c)};
  b.clearRect = {(double)a + 40, (double)(a - 3 * c + 8), 80, (double)c};
  b.closeRect = {(double)a + 40, (double)(a - 2 * c + 12), 80, (double)c};
  b.optionsRect = {(double)a + 40, (double)(a - c + 16), 80, (double)c};
}

void Invalidate() {
  if (B().win != OSWIN_NULL) OsWinInvalidate(B().win);
}

void ClearStrokes() {
  Brush &b = B();
  if (b.strokes) RecogStrokesInit(b.strokes.get());
  Invalidate();
}

bool InRect(double x, double y, const KVRect &r) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// Maps a window coordinate to 0..128 across the square, truncating. With side 160, 80 pixels in
// gives 64 and 158 gives 126; the last pixel, 159, is forced to 128 so that the far edge can be
// reached.
int Units(double v, double origin) {
  double d = v - origin;
  if (d <= 0) return 0;
  if (d >= B().side - 1) return 128;
  return (int)(d * 128 / B().side);
}

// A pen that leaves the square keeps writing along its edge; the 24 and 16 are the square's left
// and top in the window.
void Clamp(double *x, double *y) {
  int a = B().side;
  *x = std::clamp(*x, 24.0, 24.0 + a);
  *y = std::clamp(*y, 16.0, 16.0 + a);
}

// Mouse callback for one stroke. Down only resets the pen, drag and up add points that differ from
// the last one, and up turns the raw path into a stored stroke.
void WriteTrack(KivaroEvent *event, void *) {
  Brush &b = B();
  if (!b.open || !b.strokes) return;
  int kind = KEGetType(event);
  if (kind != KV_EV_MOUSE_DOWN && kind != KV_EV_MOUSE_DRAGGED && kind != KV_EV_MOUSE_UP) return;
  double x, y;
  KEGetXY(event, &x, &y);
  Clamp(&x, &y);
  RecogStrokes *r = b.strokes.get();
  if (kind == KV_EV_MOUSE_DOWN) {
    CursorSetBrush();
    b.lastX = x;
    b.lastY = y;
    r->rawCount = 0;
    b.firstAfterDown = true;
    // Cancels the wait begun by the previous stroke, so that its deadline can't end the character
    // while this stroke is being written.
    b.pauseDeadline = 0;
    return;
  }
  if (b.firstAfterDown || x != b.lastX || y != b.lastY) {
    b.firstAfterDown = false;
    b.lastX = x;
    b.lastY = y;
    RecogPathAddPoint(r, (float)x, (float)y);
    Invalidate();
  }
  if (kind != KV_EV_MOUSE_UP) return;
  float px[kUserPoints], py[kUserPoints];
  int count = (int)r->rawCount;
  if (count == 0) return;
  // However fast it was drawn, the stroke is stored as kUserPoints points; the last one is flagged
  // to MMStrokeAddPoint as the end.
  ResamplePath(count, r->rawX, r->rawY, kUserPoints, px, py);
  r->rawCount = 0;
  for (int i = 0; i < kUserPoints; i++)
    MMStrokeAddPoint(r, i == kUserPoints - 1, (float)Units(px[i], 24), (float)Units(py[i], 16));
  Invalidate();
  // A lone first stroke that ends more than BRUSH_BACK_UNITS both left of and above its start is a
  // backspace gesture, not writing. It queues code 8 and drops the stroke; with no strokes left, a
  // key 8 reaching BrushToolHandleEvent is reported as not handled instead of being used up here.
  if (r->strokeCount == 1) {
    uint64_t first = r->firstPoint[0], last = first + r->strokePoints[0] - 1;
    if (r->x[last] < r->x[first] - BRUSH_BACK_UNITS && r->y[last] < r->y[first] - BRUSH_BACK_UNITS) {
      const uint32_t back = 8;
      KEQueueCodes(&back, 1);
      ClearStrokes();
      return;
    }
  }
  if (OptBrushPause(OPT_QUERY)) b.pauseDeadline = TimeDeadline(kPauseMs);
}

void LeavePanel() {
  B().options = false;
  ClearStrokes();
}

void ButtonAction(KivaroEvent *, void *data) {
  switch ((uint32_t)(uintptr_t)data) {
    case BRUSH_ID_OK: BrushToolOk(); break;
    case BRUSH_ID_CLEAR: ClearStrokes(); break;
    case BRUSH_ID_CLOSE: BrushToolClose(); break;
    case BRUSH_ID_OPTIONS:
      B().options = true;
      ClearStrokes();
      break;
    case BRUSH_ID_RESUME: LeavePanel(); break;
    default: break;
  }
}

void OptionAction(KivaroEvent *, void *data) { BrushOptionToggle((int)(uintptr_t)data); }

// The button and its rectangle live in Brush because the button holds a pointer to the rectangle
// and BrushToolDraw reads the button's state and id to show which one is pressed.
void Track(KivaroEvent *event, const KVRect &r, const char *title, uint32_t id) {
  Brush &b = B();
  b.buttonRect = r;
  ButtonInit(&b.button, b.disco);
  b.button.rect = &b.buttonRect;
  b.button.title = title;
  b.button.data = id;
  ButtonTrack(event, &b.button, ButtonAction, (void *)(uintptr_t)id);
}

const char *const kOptionLabels[4] = {"List characters to choose", "Ignore stroke order",
                                      "Close automatically", "Auto OK when pause"};
// Same order as kOptionLabels: the index n picks the label, the flag and the check box row alike.
int (*const kOptionFlags[4])(int) = {OptBrushList, OptBrushIgnore, OptBrushAuto, OptBrushPause};

// Rows are placed upward from the Options button: with side 160 its top is 140, and the boxes
// start at 41, 66, 91 and 116.
double CheckY(int n) { return B().optionsRect.y - 99 + 25 * n; }

}  // namespace

int OptBrushList(int op) { return OptFlagOp(&optList, op); }
int OptBrushIgnore(int op) { return OptFlagOp(&optIgnore, op); }
int OptBrushAuto(int op) { return OptFlagOp(&optAuto, op); }
int OptBrushPause(int op) { return OptFlagOp(&optPause, op); }

void BrushOptionToggle(int n) {
  if (n >= 0 && n < 4) kOptionFlags[n](OPT_TOGGLE);
  Invalidate();
}

uint32_t BrushLastChar() { return B().lastChar; }
void BrushSetLastChar(uint32_t zi) { B().lastChar = zi; }

Disco *BrushToolDisco() {
  Brush &b = B();
  if (!b.disco) b.disco = DiscoNew(ColorGetText(), 25);
  return b.disco;
}

void BrushToolMinSize(double *width, double *height) {
  *width = 240;
  *height = 146;
}

// Turns a free size into one that fits a square, sharing the difference between both directions:
// 400 by 300 gives (700 - 174) / 2 = 263, so 397 by 303. A size it has produced comes back
// unchanged as long as the screen limit stays the same.
void BrushToolLiveResize(double *width, double *height) {
  Brush &b = B();
  b.side = LimitSide((int)(*width + *height - 174) / 2);
  *width = b.side + 134;
  *height = b.side + 40;
  Layout();
}

void BrushToolSetFrame(const OsWinFrame *frame) {
  if (!frame) return;
  KVRect r = {(double)frame->x, (double)frame->y, (double)frame->width, (double)frame->height};
  if (!FitRectOnScreen(&r)) return;
  B().remembered = {(int64_t)r.x, (int64_t)r.y, (int64_t)r.width, (int64_t)r.height};
  B().haveRemembered = true;
}

// An open window's live frame comes first, then the remembered one; it fails if neither is
// available.
KVStatus BrushToolGetFrame(OsWinFrame *frame) {
  Brush &b = B();
  if (b.open && OsWinGetFrame(b.win, frame) == KV_OK) return KV_OK;
  if (!b.haveRemembered) return KV_NOT_OK;
  *frame = b.remembered;
  return KV_OK;
}

void BrushToolOpen() {
  Brush &b = B();
  if (!b.strokes) {
    b.strokes.reset(new (std::nothrow) RecogStrokes);
    if (!b.strokes) {
      SorryNoMemory(2400);
      return;
    }
    RecogStrokesInit(b.strokes.get());
  }
  b.side = LimitSide(b.side);
  if (b.win == OSWIN_NULL) {
    int a = b.side;
    double x, y;
    const OsWinFrame &f = b.remembered;
    // A remembered frame is used only if it has the tool's shape, width = height + 94, and its
    // side passes LimitSide unchanged. 294 by 200 gives side 160; other frames fall back to a
    // place near the pointer.
    if (b.haveRemembered && f.width > 0 && f.width == f.height + 94 &&
        LimitSide((int)f.width - 134) == (int)f.width - 134) {
      a = b.side = (int)f.width - 134;
      x = (double)f.x;
      y = (double)f.y;
    } else {
      // Beside the pointer: both measured from the top of the screen.
      double mx, my;
      OsGetMouseOnScreen(&mx, &my);
      double sw = OsScreenWidth(), sh = OsScreenHeight();
      x = mx + a + 134 > sw ? sw - a - 134 : mx - a / 4;
      y = my + a + 40 > sh ? sh - a - 40 : my - a / 4;
      x = std::max(0.0, x);
      y = std::max(0.0, y);
    }
    Layout();
    b.win = OsWinNewBrushTool(x, y, a + 134, a + 40);
    // Returning here leaves open false, so the other handlers keep ignoring the tool and a later
    // open tries again.
    if (b.win == OSWIN_NULL) {
      static int stop = 0;
      ReportWarning("Can't create brush tool window", &stop);
      return;
    }
    BrushToolDisco()->osWin = b.win;
  }
  Layout();
  OsWinShow(b.win);
  b.open = true;
  b.options = false;
  ClearStrokes();
}

void BrushToolClose() {
  Brush &b = B();
  if (b.win != OSWIN_NULL) {
    OsWinFrame f;
    // The frame must be read while the tool still counts as open; the open test keeps a second
    // close from overwriting it.
    if (b.open && OsWinGetFrame(b.win, &f) == KV_OK) BrushToolSetFrame(&f);
    OsWinHide(b.win);
  }
  if (b.strokes) RecogStrokesInit(b.strokes.get());
  b.pauseDeadline = 0;
  b.open = false;
}

void BrushToolDestroy() {
  Brush &b = B();
  // Cleared before the window goes, so that a draw, resize or idle call arriving during the close
  // returns at once.
  b.open = false;
  if (b.win != OSWIN_NULL) OsWinClose(b.win);
  b.win = OSWIN_NULL;
  DiscoFree(b.disco);
  b.disco = nullptr;
}

int BrushToolIsOpen() { return B().open ? 1 : 0; }
OsWin BrushToolOsWin() { return B().open ? B().win : OSWIN_NULL; }

// Recognizes the strokes and queues the resulting character. A result of -1 queues nothing and
// keeps lastChar, yet the strokes are still cleared or the tool closed.
void BrushToolOk() {
  Brush &b = B();
  b.pauseDeadline = 0;
  if (!b.strokes || b.strokes->strokeCount == 0) return;
  RecogSetOptions(OptBrushIgnore(OPT_QUERY), OptBrushList(OPT_QUERY));
  long zi = RecognizeBrushStrokes(b.strokes.get());
  if (zi != -1) {
    uint32_t code = (uint32_t)zi;
    KEQueueCodes(&code, 1);
    b.lastChar = code;
  }
  if (OptBrushAuto(OPT_QUERY)) BrushToolClose();
  else ClearStrokes();
}

// KV_OK means that the event was used here. Keys with nothing to act on, such as Return or
// Backspace with no strokes, give KV_NOT_OK so that the caller can use them elsewhere.
KVStatus BrushToolHandleEvent(KivaroEvent *event) {
  Brush &b = B();
  if (!b.open) return KV_NOT_OK;
  double x = 0, y = 0;
  int kind = KEGetType(event);
  if (kind == KV_EV_MOUSE_MOVED || kind == KV_EV_MOUSE_DOWN) KEGetXY(event, &x, &y);
  // Everything left of the buttons accepts a stroke, margins included; Clamp then moves the points
  // into the square.
  bool writingSide = y >= 0 && x < b.okRect.x;
  switch (kind) {
    case KV_EV_MOUSE_MOVED:
      if (writingSide && !b.options) CursorSetBrush();
      else CursorSetArrow();
      return KV_OK;
    case KV_EV_MOUSE_DOWN:
      if (ChooserIsOpen()) ChooserHandleEvent(nullptr, 0);
      if (b.options) {
        if (InRect(x, y, b.optionsRect)) {
          Track(event, b.optionsRect, "Resume", BRUSH_ID_RESUME);
          return KV_OK;
        }
        for (int n = 0; n < 4; n++) {
          KVRect r = {(double)b.side - 104, CheckY(n), CHECK_BOX_SIZE, CHECK_BOX_SIZE};
          if (InRect(x, y, r)) {
            TrackRect(event, b.disco, OptionAction, (void *)(uintptr_t)n, r.x, r.y, r.width,
                      r.height);
            return KV_OK;
          }
        }
        return KV_OK;
      }
      if (writingSide) {
        if (b.strokes->strokeCount >= RECOG_MAX_STROKES) OsBeep();
        else KivaroWaitForMouseUp(event, WriteTrack, b.win, nullptr, "LetUserWrite");
        return KV_OK;
      }
      if (InRect(x, y, b.okRect)) Track(event, b.okRect, "OK", BRUSH_ID_OK);
      else if (InRect(x, y, b.clearRect)) Track(event, b.clearRect, "Clear", BRUSH_ID_CLEAR);
      else if (InRect(x, y, b.closeRect)) Track(event, b.closeRect, "Close", BRUSH_ID_CLOSE);
      else if (InRect(x, y, b.optionsRect)) Track(event, b.optionsRect, "Options", BRUSH_ID_OPTIONS);
      return KV_OK;
    case KV_EV_KEY:
      switch (KEGetKey(event)) {
        case 8:
        case 127:
          if (b.options || b.strokes->strokeCount == 0) return KV_NOT_OK;
          ClearStrokes();
          return KV_OK;
        case 13:
          if (b.options) {
            LeavePanel();
            return KV_OK;
          }
          if (b.strokes->strokeCount == 0) return KV_NOT_OK;
          BrushToolOk();
          return KV_OK;
        case 27:
          if (b.options) LeavePanel();
          else BrushToolClose();
          return KV_OK;
        default: return KV_NOT_OK;
      }
    default: return KV_NOT_OK;
  }
}

void BrushToolIdle() {
  Brush &b = B();
  if (!b.open) return;
  if (b.pendingTicks > 0) {
    double w = OsWinContentWidth(b.win), h = OsWinContentHeight(b.win);
    if (w == b.pendingW && h == b.pendingH) {
      // Cleared before OsWinSetSize, so that a resize notice caused by that call can set it again
      // without being lost; the next pass then finds a size that needs no correction.
      b.pendingTicks = 0;
      BrushToolLiveResize(&w, &h);
      if (w != b.pendingW || h != b.pendingH) OsWinSetSize(b.win, w, h);
      Invalidate();
    } else {
      b.pendingW = w;
      b.pendingH = h;
    }
  }
  if (b.pauseDeadline == 0) return;
  // The wait is dropped when nothing is left to recognize, the option was turned off or the
  // options panel is showing.
  if (!b.strokes || b.strokes->strokeCount == 0 || !OptBrushPause(OPT_QUERY) || b.options) {
    b.pauseDeadline = 0;
    return;
  }
  if (TimeIsPast(b.pauseDeadline)) {
    b.pauseDeadline = 0;
    BrushToolOk();
  }
}

void BrushToolResized(OsWin osWin) {
  Brush &b = B();
  if (!b.open || osWin != b.win) return;
  b.pendingW = OsWinContentWidth(b.win);
  b.pendingH = OsWinContentHeight(b.win);
  b.pendingTicks = 1;
}

void BrushToolDraw() {
  Brush &b = B();
  Disco *d = b.disco;
  if (!d || !d->cgContext || !b.open) return;
  double width = OsWinContentWidth(b.win), height = OsWinContentHeight(b.win);
  DiscoFillXYWH(d, ColorGetNormalBG(), 0, 0, width, height);
  // The side is taken from the window's real size on each draw, so the picture and the hit
  // rectangles agree even before a pending resize has settled.
  b.side = LimitSide((int)(width + height - 174) / 2);
  Layout();
  KVColorPair text = {ColorGetText()->fg, *ColorGetNormalBG()};
  auto label = [&](double x, double y, const char *s) {
    KVColorPair *saved = d->colors;
    DiscoSetColors(d, &text);
    DiscoMoveTo(d, x, y);
    DisplayParsedButton(d, s, 14);
    DiscoSetColors(d, saved);
  };
  auto button = [&](const KVRect &r, const char *title, bool isDefault, uint32_t id) {
    KVRect rect = r;
    KVButton k;
    ButtonInit(&k, d);
    k.rect = &rect;
    k.title = title;
    k.isDefault = isDefault;
    // Resume and Options share one rectangle, so the pressed look is matched by id, not by
    // position.
    k.state = b.button.state && b.button.data == id;
    ButtonDraw(&k);
  };
  if (b.options) {
    for (int n = 0; n < 4; n++) {
      DrawCheckBox(d, kOptionFlags[n](OPT_QUERY), b.side - 104, CheckY(n));
      label(b.side - 81, CheckY(n) - 2, kOptionLabels[n]);
    }
    button(b.optionsRect, "Resume", true, BRUSH_ID_RESUME);
    return;
  }
  int a = b.side;
  DiscoFillXYWH(d, &ColorGetNormal()->bg, 24, 16, a, a);
  DiscoFrameXYWH(d, &ColorGetNormal()->fg, 24, 16, a, a);
  button(b.okRect, "OK", true, BRUSH_ID_OK);
  button(b.clearRect, "Clear", false, BRUSH_ID_CLEAR);
  button(b.closeRect, "Close", false, BRUSH_ID_CLOSE);
  button(b.optionsRect, "Options", false, BRUSH_ID_OPTIONS);
  StrokeDrawState pen{};
  pen.disco = d;
  KVColorPair ink = *ColorGetNormal();
  pen.colors = &ink;
  pen.lineWidth = 5;
  if (const RecogStrokes *r = b.strokes.get()) {
    // Stored strokes are in 0..128 units and follow the square's size: u = 64 with side 160 lands
    // at x = 24 + 80 = 104. The raw points of the stroke in progress are window coordinates
    // already and are drawn unscaled.
    auto wx = [&](float u) { return 24 + u * a / 128.0; };
    auto wy = [&](float u) { return 16 + u * a / 128.0; };
    for (uint64_t s = 0; s < r->strokeCount; s++) {
      uint64_t first = r->firstPoint[s];
      for (uint64_t i = 0; i < r->strokePoints[s]; i++) {
        uint64_t p = first + i;
        if (i == 0) DrawPenStep(&pen, 0, 0, wx(r->x[p]), wy(r->y[p]));
        else DrawPenStep(&pen, wx(r->x[p - 1]), wy(r->y[p - 1]), wx(r->x[p]), wy(r->y[p]));
      }
    }
    for (uint64_t i = 0; i < r->rawCount; i++) {
      if (i == 0) DrawPenStep(&pen, 0, 0, r->rawX[i], r->rawY[i]);
      else DrawPenStep(&pen, r->rawX[i - 1], r->rawY[i - 1], r->rawX[i], r->rawY[i]);
    }
    char count[16];
    snprintf(count, sizeof count, "%d", (int)r->strokeCount);
    label(4, height - 24, count);
  }
}

namespace {
KVStatus GetFrameText(char *buffer, size_t size) {
  OsWinFrame f;
  if (BrushToolGetFrame(&f) != KV_OK) return KV_NOT_OK;
  snprintf(buffer, size, "%ld %ld %ld %ld", (long)f.x, (long)f.y, (long)f.width, (long)f.height);
  return KV_OK;
}
// Expects four numbers, x y width height, as GetFrameText writes them; text with fewer leaves the
// remembered frame alone.
void SetFrameText(const char *value) {
  long x, y, w, h;
  if (sscanf(value, "%ld %ld %ld %ld", &x, &y, &w, &h) != 4) return;
  OsWinFrame f = {x, y, w, h};
  BrushToolSetFrame(&f);
}
}  // namespace

void BrushToolBindPreferences() {
  OptBindFlag("brushList", OptBrushList);
  OptBindFlag("brushIgnore", OptBrushIgnore);
  OptBindFlag("brushAuto", OptBrushAuto);
  OptBindFlag("brushPause", OptBrushPause);
  OptBindValue("brushXYWH", GetFrameText, SetFrameText);
}

KVStatus BrushToolGetView(BrushView *v) {
  Brush &b = B();
  if (!b.open || !v) return KV_NOT_OK;
  *v = {b.side, b.strokes ? (int)b.strokes->strokeCount : 0, b.options ? 1 : 0, b.pauseDeadline,
        {24, 16, (double)b.side, (double)b.side}, b.okRect, b.clearRect, b.closeRect, b.optionsRect};
  return KV_OK;
}

// Null until the first open; the tool keeps ownership, and the buffer survives closing and
// BrushToolDestroy.
const RecogStrokes *BrushToolStrokes() { return B().strokes.get(); }

void BrushToolResetForTest() {
  // Must come first: assigning a fresh Brush would drop the window and disco handles without
  // releasing them. The option flags lie outside Brush and are reset separately.
  BrushToolDestroy();
  Brush &b = B();
  b.strokes.reset();
  b = Brush{};
  optList = optIgnore = optAuto = optPause = 0;
}

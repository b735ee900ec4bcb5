// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_scroll.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/ch_color.h"
#include "core/ch_err.h"
#include "core/ch_opt.h"
#include "core/ch_time.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_button.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"
#include "windows/ch_event.h"
#include "windows/ch_la.h"
#include "windows/ch_mov.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rows.h"
#include "windows/ch_show.h"
#include "windows/ch_stack.h"
#include "windows/ch_vindo.h"

namespace {

// Below the lowest sub-window's bar stays a square for the window's grow box.
constexpr int SCROLL_GROW_BOX = 16;
// A thumb drag stops bisecting once the thumb lands this close to where it
// was dragged.
constexpr double DRAG_CLOSE_ENOUGH = 2;
// Larger than the thumb distances expected on a screen, so the first position Bisect tries becomes
// its first best.
constexpr double DRAG_NO_BEST = 10000;

int thinStyle = 0;
int arrowsTogether = 0;

// The arrow drawn pressed, and for which sub-window.
struct {
  // Both are 0 while vindo is still set when the pointer has been dragged off the held arrow;
  // coming back onto it sets one again.
  int up, down;
  Vindo *vindo;
} pressed;

struct ArrowTracking {
  ScrollBar bar;
  int up;
  // Tick time before which drag and timer events are ignored.
  int64_t deadline;
  KVRect arrow;
  KVPoint point;
};

struct PageTracking {
  ScrollBar bar;
  int up;
  int64_t deadline;
};

// During a drag, bar.thumbY is where the pointer has put the thumb, not where the text stands;
// ThumbYNow gives the latter.
struct ThumbTracking {
  ScrollBar bar;
  double pointerY;
  double lowest, highest;  // the thumb's travel
  double thumbYAtPress;
  double startY;
  double offset;           // the pointer within the thumb
};

// The trackers get pointers to these records and use them after ScrollBarClick has returned, so
// they cannot be locals there. Each new press overwrites the record of its kind.
ArrowTracking arrowTracking;
PageTracking pageTracking;
ThumbTracking thumbTracking;

// The extra arrow height the thumb may travel when the bar is too short for
// both arrows (the thin style always keeps its ends).
double TravelExtra(const ScrollBar *b) {
  return !b->roomForArrows && !b->thin ? b->arrowHeight : 0;
}

// The pixels the thumb's top can move. A bar 200 high with two 16-pixel arrows and a 16-pixel
// thumb gives 200 - 16 - 32 = 152.
double Travel(const ScrollBar *b) {
  return b->bottom - b->top - b->thumbHeight - 2 * b->arrowHeight + TravelExtra(b);
}

// Arrows at the bottom shift the thumb's range up by one arrow.
double TogetherShift(const ScrollBar *b) {
  return !b->thin && b->arrowsTogether ? b->arrowHeight : 0;
}

void ThumbByLines(ScrollBar *b) {
  Wenjian *w = b->wenjian;
  double a = b->arrowHeight;
  int64_t rows = b->rows;
  int64_t top = static_cast<int64_t>(LATopLineCompute(w));
  int64_t total = static_cast<int64_t>(LATotalLines(w));
  // Lines can fit in the rows and still be partly scrolled off, so the top line must be 0 as well.
  if (top == 0 && rows >= total + 2) {
    b->allVisible = 1;
    return;
  }
  double track = b->bottom - b->top - 2 * a;
  // When the rows outnumber the lines but the text is scrolled, the rows are added to the scale,
  // so that the thumb stays smaller than the track.
  double h = static_cast<double>(total + 2 < rows ? total + rows + 2 : total + 2);
  double thumb = std::floor(rows * track / h);
  thumb = std::min(std::max(thumb, static_cast<double>(SCROLL_THUMB_MIN)), track - SCROLL_THUMB_MIN);
  b->thumbHeight = thumb;
  double shift = b->arrowsTogether ? a : 0;
  // The cap keeps the thumb above the lower end of the track. The shift comes after it, because
  // with the arrows together the whole range moves up by one arrow.
  b->thumbY = std::min(b->bottom - a - thumb, b->top + a + std::floor(top * track / h)) - shift;
}

// Leaves thumbHeight alone and needs it set beforehand. Only the start and end of the visible rows
// are looked up, so the total number of display lines is not asked for.
void ThumbByBytes(ScrollBar *b) {
  Wenjian *w = b->wenjian;
  double a = b->arrowHeight;
  double shift = b->arrowsTogether ? a : 0;
  double y0 = b->top + a - shift;
  double y1 = b->bottom - a - b->thumbHeight - shift;
  int64_t s = LAGet(w, 0);
  int64_t e = LAGet(w, b->rows);
  if (s < 0) s = 0;
  // A negative offset for the row after the last is taken as the text ending in view: the thumb
  // goes to its lowest place, or is dropped when the view also starts at byte 0.
  if (e < 0) {
    if (s == 0) b->allVisible = 1;
    b->thumbY = y1;
    return;
  }
  if (s == 0) {
    b->thumbY = y0;
    return;
  }
  int64_t length = WjLength(w);
  // A list still being fetched is guessed at four times what has arrived.
  // Texts that fetch nothing (files, typed texts) are never incomplete.
  Uses *uses = WjUses(w);
  if (uses && !UUFlags(uses, OPT_QUERY) && (uses->appendFiller || UUKindIsList(uses->kind)))
    length *= 4;
  // The bytes out of view, so the thumb reaches y1 just as the last byte comes into view. Example:
  // length 20000 with bytes 4500 to 5500 showing leaves 19000; with a travel of 152 the thumb
  // stands 4500 * 152 / 19000 = 36 below y0.
  int64_t rest = length - (e - s);
  int64_t travel = static_cast<int64_t>(Travel(b));
  // Also keeps the division below from dividing by zero.
  if (rest <= 0 || travel <= 0) {
    b->thumbY = y1;
    return;
  }
  b->thumbY = std::min(y1, y0 + static_cast<double>(s * travel / rest));
}

}  // namespace

// ---- geometry ------------------------------------------------------------------------------

int ScrollBarWidth() { return SCROLL_BAR_WIDTH; }
int OptThinScrollBar(int op) { return OptFlagOp(&thinStyle, op); }
int ScrollArrowsTogether(int op) { return OptFlagOp(&arrowsTogether, op); }

int ScrollPressedArrow(Vindo *vindo) {
  if (!vindo || pressed.vindo != vindo) return 0;
  return pressed.up ? 1 : pressed.down ? 2 : 0;
}

void ScrollBarThumbPos(ScrollBar *b) {
  if (!b || !b->wenjian) return;
  double a = b->arrowHeight;
  // A paged list holds only a few pages of its items: its own position says
  // where the view stands.  A list that cannot say falls back to the bytes.
  double fraction = UUIsPagedList(b->wenjian) ? UUListScrollFraction(b->wenjian) : -1;
  if (fraction >= 0) {
    double y0 = b->top + a - TogetherShift(b);
    // With a travel of 152, a fraction of 0.25 puts the thumb 38 pixels below its highest place.
    b->thumbY = y0 + fraction * Travel(b);
  } else if (b->smallText) {
    ThumbByLines(b);
  } else {
    ThumbByBytes(b);
  }
}

double ScrollBarBottom(Vindo *v) {
  Disco *disco = VVDisco(v);
  if (!disco) return 0;
  // Only the lowest sub-window with no pane below it reaches down to the window's foot; the others
  // end at a row boundary.
  if (!VVNextInWindow(v) && !QiangInstantLookupFlag(VVQiang(v), OPT_QUERY))
    return OsWinContentHeight(disco->osWin) - (thinStyle ? 0 : SCROLL_GROW_BOX);
  // Rows past the last title-bar row (those of title bars that no longer
  // fit) lie under the pane: the bar ends above it.
  return RowY(disco, std::min(VVLastRow(v), MaxTitlebarRow(disco)) + 1, nullptr);
}

// The order matters: ScrollBarThumbPos needs the ends, arrow height, row count, thumb height and
// smallText already set, and hasThumb is worked out last because small texts change the thumb
// height. Without a Disco the record stays zeroed, which callers detect by its null disco.
void ScrollBarGeometry(Vindo *v, ScrollBar *b) {
  if (!b) return;
  *b = ScrollBar{};
  Disco *disco = VVDisco(v);
  if (!disco) return;
  b->disco = disco;
  b->vindo = v;
  b->wenjian = VVWenjian(v);
  b->thin = thinStyle;
  b->width = SCROLL_BAR_WIDTH;
  // The bar's last pixel column is areaRightX itself, hence the + 1.
  b->x = disco->areaRightX - b->width + 1;
  b->rows = VVTextRows(v);
  b->top = RowY(disco, VVFirstTextRow(v), nullptr);
  // Without text rows the bar has no height, so no arrow or thumb finds room.
  b->bottom = b->rows <= 0 ? b->top : ScrollBarBottom(v);
  double a;
  if (b->thin) {
    a = b->arrowHeight = SCROLL_THIN_ARROW_HEIGHT;
    b->arrowsTogether = 0;
    b->threeD = 0;
  } else {
    a = b->arrowHeight = SCROLL_ARROW_HEIGHT;
    b->arrowsTogether = arrowsTogether;
    b->threeD = OptThreeD(OPT_QUERY);
  }
  double span = b->bottom - b->top;
  b->roomForArrows = span >= 2 * a;
  if (b->thin) {
    b->troughY = b->top + a;
    b->troughHeight = span - 2 * a;
  } else {
    b->troughY = b->top;
    b->troughHeight = span - a;
    // A bar between one and two arrows high keeps only the lower arrow, and the trough takes all
    // the space above it.
    if (b->roomForArrows) {
      b->troughHeight -= a;
      if (!b->arrowsTogether) b->troughY += a;
    }
  }
  // The starting height, which byte and pager positions keep; only ThumbByLines replaces it.
  b->thumbHeight = SCROLL_THUMB_MIN;
  uint32_t length = b->wenjian ? WjLength(b->wenjian) : 0;
  b->smallText = length < SCROLL_SMALL_TEXT;
  if (b->wenjian) ScrollBarThumbPos(b);
  b->hasThumb = length > 0 && span > 2 * a + 1 + b->thumbHeight;
}

void ScrollBarInvalidate(const ScrollBar *b) {
  if (!b || !b->disco) return;
  KVRect r = {b->x, b->top, b->width, b->bottom - b->top};
  OsWinInvalidateRect(b->disco->osWin, &r);
}

// ---- drawing -------------------------------------------------------------------------------

namespace {

// KVButton data of an arrow: which way it points.
enum { ARROW_UP = 1, ARROW_DOWN = 2 };

// The shift moves the triangle right and down by the same amount, which gives a held 3-D arrow its
// pressed look.
void ArrowTriangle(Disco *disco, const KVRect *r, int up, int shift, double half) {
  double cx = r->x + r->width / 2 + shift;
  double cy = r->y + r->height / 2 - half / 2 + shift;
  if (up)
    DiscoFillTriangleUp(disco, cx, cy, half);
  else
    DiscoFillTriangleDown(disco, cx, cy, half);
}

// Called back through ButtonDraw. The Disco's former colors are put back at the end, so that later
// drawing does not use this local pair.
void DrawArrowLabel(KVButton *button) {
  Disco *disco = button->disco;
  KVColorPair pair = {button->dimmed ? *ColorGet3DShadow() : ColorGetText()->fg,
                      ColorGetText()->bg};
  KVColorPair *old = disco->colors;
  DiscoSetColors(disco, &pair);
  // A 16-pixel arrow gives a half width of 16 / 2 - 4 = 4.
  ArrowTriangle(disco, button->rect, button->data == ARROW_UP, button->state ? 1 : 0,
                button->rect->height / 2 - 4);
  DiscoSetColors(disco, old);
}

void DrawArrow(const ScrollBar *b, double y, int up, int isPressed, int dimmed) {
  KVRect r = {b->x, y, b->width, b->arrowHeight};
  if (b->threeD) {
    KVButton button;
    ButtonInit(&button, b->disco);
    button.rect = &r;
    button.draw = DrawArrowLabel;
    button.data = up ? ARROW_UP : ARROW_DOWN;
    button.dimmed = dimmed;
    button.state = isPressed;
    ButtonDraw(&button);
    return;
  }
  Disco *disco = b->disco;
  DiscoFillRect(disco, &r, &ColorGetText()->bg);
  DiscoFrameRect(disco, &r, &ColorGetText()->fg);
  KVColorPair *old = disco->colors;
  DiscoSetColors(disco, ColorGetText());
  ArrowTriangle(disco, &r, up, 0, b->arrowHeight / 2 - 4);
  DiscoSetColors(disco, old);
  // Comes last, so that the highlight covers the finished frame and triangle.
  if (isPressed) DiscoHighlightRect(disco, &r);
}

}  // namespace

// Works from fresh geometry and paints in layers: arrows, then trough, then thumb, since the
// trough fill would wipe out a thumb drawn before it.
void ScrollBarDraw(Vindo *v) {
  ScrollBar bar;
  ScrollBarGeometry(v, &bar);
  ScrollBar *b = &bar;
  if (!b->disco) return;
  double a = b->arrowHeight;
  Disco *disco = b->disco;
  if (a > b->bottom - b->top + 1) {
    // No room for an arrow: the column is an empty trough, else it would
    // keep whatever an earlier picture left there.
    if (b->bottom > b->top)
      DiscoFillXYWH(disco, b->thin || b->threeD ? ColorGet3DPale() : &ColorGetText()->bg, b->x, b->top, b->width,
                    b->bottom - b->top);
    return;
  }
  int held = ScrollPressedArrow(v);
  if (!b->thin) {
    if (b->roomForArrows)
      DrawArrow(b, b->arrowsTogether ? b->bottom - 2 * a : b->top, 1, held == 1, b->allVisible);
    DrawArrow(b, b->bottom - a, 0, held == 2, b->allVisible);
  }
  if (b->troughHeight > 0) {
    // The thin style draws no arrows, so the fill covers the full column, ends included.
    if (b->thin) {
      DiscoFillXYWH(disco, ColorGet3DPale(), b->x, b->top, b->width, b->bottom - b->top);
    } else if (b->threeD) {
      DiscoFillXYWH(disco, ColorGet3DPale(), b->x, b->troughY, b->width, b->troughHeight);
    } else {
      DiscoFillXYWH(disco, &ColorGetText()->bg, b->x + 1, b->troughY, b->width - 2,
                    b->troughHeight);
      DiscoDrawLine(disco, &ColorGetText()->fg, b->x, b->troughY, b->x, b->bottom - a);
      DiscoDrawLine(disco, &ColorGetText()->fg, b->x + b->width - 1, b->troughY,
                    b->x + b->width - 1, b->bottom - a);
    }
  }
  if (!b->hasThumb || b->allVisible) return;
  if (b->thin) {
    DiscoFillOval(disco, ColorGet3DShadow(), b->x + 3, b->thumbY + 1, b->width - 6,
                  b->thumbHeight - 2);
  } else if (b->threeD) {
    KVRect r = {b->x, b->thumbY, b->width - 1, b->thumbHeight};
    KVButton thumb;
    ButtonInit(&thumb, disco);
    thumb.rect = &r;
    ButtonDraw(&thumb);
  } else {
    DiscoFillXYWH(disco, &ColorGetText()->fg, b->x, b->thumbY, b->width, b->thumbHeight);
  }
}

// ---- scrolling -------------------------------------------------------------------------------

namespace {

void ScrollLine(Wenjian *w, int up) {
  if (up)
    EdScrollLineUp(w);
  else
    EdScrollLineDown(w);
}

void ScrollPage(Wenjian *w, int up) {
  if (up)
    EdScrollPageUp(w);
  else
    EdScrollPageDown(w);
}

// Where the thumb would stand for the text's present position.
double ThumbYNow(const ScrollBar *b) {
  ScrollBar probe = *b;
  ScrollBarThumbPos(&probe);
  return probe.thumbY;
}

// Bisects over positions lo..hi (display lines or byte offsets), scrolling
// to each, for the one whose thumb lands nearest the dragged thumb.
void Bisect(ThumbTracking *t, int64_t lo, int64_t hi, void (*scrollTo)(Wenjian *, int64_t)) {
  Wenjian *w = t->bar.wenjian;
  double best = DRAG_NO_BEST, last = DRAG_NO_BEST;
  int64_t bestAt = 0;
  for (;;) {
    int64_t mid = lo + (hi - lo) / 2;
    scrollTo(w, mid);
    // Negative when the text stands above the place dragged to, so the search goes on in the later
    // half. This relies on the thumb moving down as the position grows.
    double diff = ThumbYNow(&t->bar) - t->bar.thumbY;
    last = std::fabs(diff);
    if (last < best) {
      best = last;
      bestAt = mid;
    }
    // Once lo and hi are neighbours mid can only be lo again, so the loop must stop here to end at
    // all.
    if (last <= DRAG_CLOSE_ENOUGH || lo + 1 >= hi) break;
    if (diff < 0)
      lo = mid;
    else
      hi = mid;
  }
  // The last position tried is not always the nearest one; the text is scrolled back to the best
  // when it was passed.
  if (last > best) scrollTo(w, bestAt);
}

void ScrollToLine(Wenjian *w, int64_t line) { LAScrollToLine(w, static_cast<uint64_t>(line)); }
void ScrollToOffset(Wenjian *w, int64_t offset) {
  LAScrollTo(w, static_cast<uint32_t>(offset), 0);
}

// The ends are tested first, so that a thumb pushed against its limit shows the very start or end
// of the text, which a search by pixels could miss.
void GoWhereDragged(ThumbTracking *t, int dragging) {
  ScrollBar *b = &t->bar;
  Wenjian *w = b->wenjian;
  if (b->thumbY <= t->lowest) {
    EdScrollTop(w);
  } else if (b->thumbY >= t->highest) {
    // A press on the thumb that never moved must not scroll: many text positions share one thumb
    // pixel, and a search could pick another of them.
    EdScrollEnd(w);
  } else if (t->pointerY == t->startY) {
    return;
  } else if (UUIsPagedList(w)) {
    double origin = b->top + (b->arrowsTogether ? 0 : b->arrowHeight);
    double f = (b->thumbY - origin) / Travel(b);
    // Written as a negated test so that NaN, as from 0 / 0 when there is no travel, is caught as
    // well.
    if (!(f >= 0 && f <= 1)) {
      static int stop = 0;
      ReportWarning("GoWhereDragged pos", &stop);
      f = 0;
    }
    (void)dragging;  // the pager refills the same way during and after a drag
    UUStartPagedList(w, UU_PAGE_AT_KEY_OR_FRACTION, nullptr, f);
  } else if (b->smallText) {
    // The same total + 2 that ThumbByLines uses as its scale, so the search covers the range the
    // thumb stands for.
    Bisect(t, 0, static_cast<int64_t>(LATotalLines(w)) + 2, ScrollToLine);
  } else {
    Bisect(t, 0, WjLength(w), ScrollToOffset);
  }
  ShowInvalidateW(w);
}

}  // namespace

// ---- trackers ----------------------------------------------------------------------------------

void UpDown(KivaroEvent *event, void *state) {
  ArrowTracking *t = static_cast<ArrowTracking *>(state);
  switch (KEGetType(event)) {
    case KV_EV_MOUSE_DOWN:
      // The press itself scrolls one line at once; repeats start after 500 ms and then come at
      // least 100 ms apart.
      t->deadline = TimeDeadline(SCROLL_ARROW_FIRST_MS);
      pressed.up = t->up;
      pressed.down = !t->up;
      pressed.vindo = t->bar.vindo;
      ScrollBarInvalidate(&t->bar);
      ScrollLine(t->bar.wenjian, t->up);
      break;
    case KV_EV_MOUSE_DRAGGED:
    case KV_EV_TIMER: {
      // Drag events wait for the deadline too, so moving the mouse quickly does not scroll faster.
      if (TimeTicksMs() < t->deadline) break;
      t->deadline = TimeDeadline(SCROLL_ARROW_REPEAT_MS);
      if (KEGetType(event) == KV_EV_MOUSE_DRAGGED) {
        KEGetXY(event, &t->point.x, &t->point.y);
        int inside = KVPointInRect(&t->point, &t->arrow);
        pressed.up = t->up && inside;
        pressed.down = !t->up && inside;
        pressed.vindo = t->bar.vindo;
        ScrollBarInvalidate(&t->bar);
      }
      // A timer event brings no new pointer check and goes by the last drag: holding still on the
      // arrow repeats, while resting off it does not.
      if (pressed.up || pressed.down) ScrollLine(t->bar.wenjian, t->up);
      break;
    }
    case KV_EV_MOUSE_UP:
      // Cleared before the invalidation, so that the redraw shows the arrow released.
      pressed.up = pressed.down = 0;
      pressed.vindo = nullptr;
      ScrollBarInvalidate(&t->bar);
      break;
    default:
      break;
  }
}

// The direction is fixed at the press; where the pointer moves afterwards is not looked at.
void PageUpDn(KivaroEvent *event, void *state) {
  PageTracking *t = static_cast<PageTracking *>(state);
  switch (KEGetType(event)) {
    case KV_EV_MOUSE_DOWN:
      t->deadline = TimeDeadline(SCROLL_PAGE_FIRST_MS);
      ScrollPage(t->bar.wenjian, t->up);
      break;
    case KV_EV_MOUSE_DRAGGED:
    case KV_EV_TIMER:
      if (TimeTicksMs() < t->deadline) break;
      t->deadline = TimeDeadline(SCROLL_PAGE_REPEAT_MS);
      ScrollPage(t->bar.wenjian, t->up);
      break;
    default:
      break;
  }
}

void DragThumb(KivaroEvent *event, void *state) {
  ThumbTracking *t = static_cast<ThumbTracking *>(state);
  ScrollBar *b = &t->bar;
  switch (KEGetType(event)) {
    case KV_EV_MOUSE_DOWN: {
      double a = b->arrowHeight;
      // Keeps the grabbed spot of the thumb under the pointer. Pressed at 130 on a thumb at 120,
      // the offset is 10, and dragging to 150 puts the thumb at 140.
      t->offset = t->startY - b->thumbY;
      t->thumbYAtPress = b->thumbY;
      t->pointerY = t->startY;
      t->lowest = b->top + a - TogetherShift(b);
      t->highest = b->bottom - a - b->thumbHeight - TogetherShift(b);
      break;
    }
    case KV_EV_MOUSE_DRAGGED: {
      double x, y;
      KEGetXY(event, &x, &y);
      // The limits are moved by the offset because they are thumb positions while y is the
      // pointer's.
      y = std::min(std::max(y, t->lowest + t->offset), t->highest + t->offset);
      t->pointerY = y;
      // Scrolling can mean a whole bisection, so events that leave the thumb where it is are
      // skipped.
      if (y - t->offset != b->thumbY) {
        b->thumbY = y - t->offset;
        GoWhereDragged(t, 1);
      }
      break;
    }
    case KV_EV_MOUSE_UP:
      GoWhereDragged(t, 0);
      break;
    default:
      break;
  }
}

// ---- the mouse -------------------------------------------------------------------------------------

void ScrollBarClick(Vindo *v, KivaroEvent *event) {
  ScrollBar bar;
  ScrollBarGeometry(v, &bar);
  if (!bar.disco || !bar.wenjian) return;
  double x, y;
  KEGetXY(event, &x, &y);
  double a = bar.arrowHeight;
  OsWin osWin = bar.disco->osWin;
  if (!bar.thin) {
    int upHit = bar.roomForArrows &&
                (bar.arrowsTogether ? bar.bottom - 2 * a + 1 < y && y < bar.bottom - a
                                    : y <= bar.top + a);
    // Without a thumb, a press anywhere outside the upper arrow counts as the lower arrow.
    if (upHit || y > bar.bottom - a + 1 || !bar.hasThumb) {
      if (!upHit && KEGetShift(event)) {
        ScrollArrowsTogether(OPT_TOGGLE);
        ScrollBarInvalidate(&bar);
        return;
      }
      double arrowY = upHit ? (bar.arrowsTogether ? bar.bottom - 2 * a : bar.top) : bar.bottom - a;
      // The deadline is left 0 here; UpDown sets it on the mouse-down event. The bar is copied, so
      // the tracker keeps the geometry of the press.
      arrowTracking = ArrowTracking{bar, upHit, 0, {bar.x, arrowY, bar.width, a}, {x, y}};
      KivaroWaitForMouseUp(event, UpDown, osWin, &arrowTracking, "UpDown");
      return;
    }
  }
  // Comes after the arrow test, so the arrows still answer when the whole text shows.
  if (bar.allVisible) return;
  if (y < bar.thumbY || y > bar.thumbY + bar.thumbHeight) {
    pageTracking = PageTracking{bar, y < bar.thumbY, 0};
    KivaroWaitForMouseUp(event, PageUpDn, osWin, &pageTracking, "PageUpDn");
    return;
  }
  // Only the bar and startY are known here; DragThumb works out the offset and limits on
  // mouse-down, before any drag uses them.
  thumbTracking = ThumbTracking{};
  thumbTracking.bar = bar;
  thumbTracking.startY = y;
  KivaroWaitForMouseUp(event, DragThumb, osWin, &thumbTracking, "DragThumb");
}

void ScrollWheel(Vindo *v, int n) {
  int rows = VVTextRows(v);
  Wenjian *w = VVWenjian(v);
  if (rows <= 0 || !w) return;
  if (rows == 1) {
    n = n < 0 ? -1 : 1;
  } else {
    // Keeps one row of the old view on screen: with 20 rows, n = 50 becomes 19. A zero n becomes
    // one line down.
    n = std::min(std::max(n, -(rows - 1)), rows - 1);
    if (n == 0) n = 1;
  }
  for (int i = 0; i < std::abs(n); i++) ScrollLine(w, n < 0);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_button.h"

#include <cstring>

#include "core/ch_color.h"
#include "core/ch_opt.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"
#include "windows/ch_event.h"
#include "windows/ch_show_line.h"
#include "windows/ch_track.h"

namespace {

// Space width of button titles, whatever the title's size.
constexpr int BUTTON_SPACE_WIDTH = 8;
// Titles below this size sit one pixel higher so that small buttons look
// centred.
constexpr int BUTTON_SMALL_TITLE = 18;
// Button height less the title size: the frame and a pixel of air each side.
constexpr int BUTTON_TITLE_MARGIN = 6;
// Taken off at all four sides: a button 30 wide and 20 high has an inner area of 22 by 12.
constexpr int BUTTON_INNER_INSET = 4;

// State of one press on a button. It points at the caller's button, so the button and its
// rectangle must outlive the tracking. The starters below set either action or either and leave
// the other null.
struct ButtonTracking {
  KVButton *button;
  ButtonActionProc action;
  ButtonEitherProc either;
  void *data;
};

// State of one press on a bare rectangle. There is no button to hold the pressed flag, so it is
// kept in inside, and the rectangle is a copy, so the caller need not keep its own.
struct RectTracking {
  int inside;
  KVRect rect;
  Disco *disco;
  ButtonActionProc action;
  ButtonEitherProc either;
  void *data;
};

// The tracker is given the address of these records, so they must outlast the function that starts
// the tracking. There is one of each kind, and a new start overwrites the last.
ButtonTracking buttonTracking;
RectTracking rectTracking;

uint32_t *TextFore() { return &ColorGetText()->fg; }
uint32_t *TextBack() { return &ColorGetText()->bg; }

// Returns nonzero when the event's position lies in the rectangle.
int PointInside(KivaroEvent *event, const KVRect *rect) {
  KVPoint p;
  KEGetXY(event, &p.x, &p.y);
  return KVPointInRect(&p, rect);
}

void InvalidateRect(Disco *disco, const KVRect *rect) {
  if (disco && rect) OsWinInvalidateRect(disco->osWin, rect);
}

void InvalidateWindow(Disco *disco) {
  if (disco) OsWinInvalidate(disco->osWin);
}

}  // namespace

// ---- the record -----------------------------------------------------------------------

void ButtonInit(KVButton *button, Disco *disco) {
  if (!button) return;
  // With all fields zero the button has no rectangle, title or callbacks, and the drawing and
  // tracking functions return at once until a rectangle is set.
  memset(button, 0, sizeof *button);
  button->disco = disco;
}

int ButtonState(KVButton *button, int op) {
  if (!button) return 0;
  int state = OptFlagOp(&button->state, op);
  // The mirror is an optional second copy of the state, owned elsewhere. A mere query leaves it
  // alone; each change made through this function updates it, so code that writes button->state
  // directly would leave it stale.
  if (op != OPT_QUERY && button->mirror) *button->mirror = state;
  return state;
}

// ---- drawing ----------------------------------------------------------------------------

void ButtonDrawBevel(Disco *disco, const KVRect *rect, int pressed) {
  if (!disco || !rect) return;
  if (!OptThreeD(OPT_QUERY)) {
    DiscoFrameRect(disco, rect, TextFore());
    return;
  }
  double x = rect->x, y = rect->y;
  // Right and bottom are the last pixels inside the rectangle: x 10 with width 20 gives r = 29.
  double r = x + rect->width - 1, b = y + rect->height - 1;
  // Pressing swaps the light pair and the dark pair between the top left and bottom right edges,
  // which makes the same two-pixel frame look sunken.
  const uint32_t *a = pressed ? ColorGet3DShadow() : ColorGet3DPale();
  const uint32_t *bb = pressed ? ColorGet3DDark() : ColorGet3DLight();
  const uint32_t *c = pressed ? ColorGet3DPale() : ColorGet3DShadow();
  const uint32_t *d = pressed ? ColorGet3DLight() : ColorGet3DDark();
  DiscoDrawLine(disco, a, x, y, x, b - 1);
  DiscoDrawLine(disco, a, x, y, r - 1, y);
  DiscoDrawLine(disco, bb, x + 1, y + 1, x + 1, b - 2);
  DiscoDrawLine(disco, bb, x + 1, y + 1, r - 2, y + 1);
  DiscoDrawLine(disco, c, x + 1, b - 1, r - 1, b - 1);
  DiscoDrawLine(disco, c, r - 1, y + 1, r - 1, b - 1);
  // The outer bottom and right lines run the full length, so the bottom left and top right corner
  // pixels take this colour; the top and left lines stop one pixel short of them.
  DiscoDrawLine(disco, d, x, b, r, b);
  DiscoDrawLine(disco, d, r, y, r, b);
}

void ButtonDrawTitle(KVButton *button) {
  if (!button || !button->disco || !button->rect || !button->title) return;
  Disco *disco = button->disco;
  const KVRect *rect = button->rect;
  int pressed = button->state ? 1 : 0;
  // A height of 22 gives size 16 if the maximum allows it. That is below 18, so the title starts
  // at rect->y + 1, or + 2 when pressed. Above the maximum the size is capped and half the excess
  // becomes shift, which keeps the title centred.
  int size = static_cast<int>(rect->height) - BUTTON_TITLE_MARGIN;
  int shift = 0;
  if (size > BUTTON_TITLE_MAX_SIZE) {
    shift = (size - BUTTON_TITLE_MAX_SIZE) / 2;
    size = BUTTON_TITLE_MAX_SIZE;
  }
  double y = rect->y + 2 + shift + pressed - (size < BUTTON_SMALL_TITLE ? 1 : 0);

  // Row height, space width and colours belong to the shared drawing context, so they are saved
  // here and put back below.
  int rowhi = disco->rowhi;
  int spaceWidth = disco->spaceWidth;
  KVColorPair *colors = disco->colors;
  DiscoSetRowHeight(disco, size);
  DiscoSetSpaceWidth(disco, BUTTON_SPACE_WIDTH);
  // The width depends on the row height and space width, so both are set before measuring. A title
  // 60 wide on a button 100 wide starts 20 from the left, or 21 when pressed.
  double width = ParsedStringWidth(disco, button->title);
  double x = rect->x + (rect->width - width) / 2 + pressed;

  KVColorPair pair = {button->dimmed ? *ColorGet3DShadow() : *TextFore(), *TextBack()};
  DiscoSetRowHeight(disco, rowhi);
  DiscoSetColors(disco, &pair);
  DiscoMoveTo(disco, x, y);
  DisplayParsedButton(disco, button->title, size);
  // The colours set above are in a local variable, so the saved pointer must be restored before
  // this function returns.
  DiscoSetColors(disco, colors);
  DiscoSetSpaceWidth(disco, spaceWidth);
}

// The button's own draw callback comes after the title and so paints over it where they overlap.
static void DrawContent(KVButton *button) {
  if (button->title) ButtonDrawTitle(button);
  if (button->draw) button->draw(button);
}

void ButtonDraw(KVButton *button) {
  if (!button || !button->disco || !button->rect) return;
  Disco *disco = button->disco;
  const KVRect *rect = button->rect;
  DiscoFillRect(disco, rect, ColorGetNormalBG());
  if (OptThreeD(OPT_QUERY)) {
    // A default button spends its outermost pixel on a dark frame and draws its edge one pixel
    // further in. When pressed, that edge is a plain shadow frame instead of a sunken bevel.
    if (button->isDefault) {
      DiscoFrameRect(disco, rect, ColorGet3DDark());
      KVRect inner = {rect->x + 1, rect->y + 1, rect->width - 2, rect->height - 2};
      if (button->state)
        DiscoFrameRect(disco, &inner, ColorGet3DShadow());
      else
        ButtonDrawBevel(disco, &inner, 0);
    } else {
      ButtonDrawBevel(disco, rect, button->state);
    }
    DrawContent(button);
    return;
  }
  DiscoFrameRoundedRect(disco, rect, TextFore());
  if (button->isDefault) DiscoFrameDefaultRect(disco, rect, TextFore());
  if (button->state) {
    // The flat look shows a press by inverting an unpressed picture.
    ButtonState(button, OPT_CLEAR);
    DrawContent(button);
    DiscoHighlightBars(disco, rect);
    // The state was cleared only so that the content is drawn without its one-pixel pressed
    // offset. It must be set again, since tracking reads it to decide whether a release counts.
    // The mirror follows both changes.
    ButtonState(button, OPT_SET);
  } else {
    DrawContent(button);
  }
}

void ButtonDrawInner(KVButton *button, const uint32_t *color) {
  if (!button || !button->disco || !button->rect) return;
  const KVRect *r = button->rect;
  int pressed = button->state ? 1 : 0;
  DiscoFillXYWH(button->disco, color, r->x + BUTTON_INNER_INSET + pressed,
                r->y + BUTTON_INNER_INSET + pressed, r->width - 2 * BUTTON_INNER_INSET,
                r->height - 2 * BUTTON_INNER_INSET);
}

void DrawCheckBox(Disco *disco, int checked, double x, double y) {
  if (!disco) return;
  if (OptThreeD(OPT_QUERY)) {
    KVRect box = {x, y, CHECK_BOX_SIZE, CHECK_BOX_SIZE};
    // The box is drawn sunken whether checked or not. The bevel is two pixels thick, hence the
    // fill inset of 2; the flat frame below needs only 1.
    ButtonDrawBevel(disco, &box, 1);
    DiscoFillXYWH(disco, TextBack(), x + 2, y + 2, CHECK_BOX_SIZE - 4, CHECK_BOX_SIZE - 4);
  } else {
    DiscoFillXYWH(disco, TextBack(), x + 1, y + 1, CHECK_BOX_SIZE - 2, CHECK_BOX_SIZE - 2);
    DiscoFrameXYWH(disco, TextFore(), x, y, CHECK_BOX_SIZE, CHECK_BOX_SIZE);
  }
  if (!checked) return;
  // A doubled tick: a short stroke down to the right, a long one up.
  DiscoDrawLine(disco, TextFore(), x + 2, y + 8, x + 4, y + 10);
  DiscoDrawLine(disco, TextFore(), x + 3, y + 8, x + 5, y + 10);
  DiscoDrawLine(disco, TextFore(), x + 6, y + 11, x + 14, y + 3);
  DiscoDrawLine(disco, TextFore(), x + 5, y + 11, x + 13, y + 3);
}

// ---- tracking ------------------------------------------------------------------------------

void TrackMouseInKVButtonWaitMouseUpEither(KivaroEvent *event, void *state) {
  ButtonTracking *t = static_cast<ButtonTracking *>(state);
  // The button's own state records whether the pointer is inside, so drawing and tracking share
  // one flag and the release needs no new hit test.
  if (!t || !t->button) return;
  KVButton *b = t->button;
  switch (KEGetType(event)) {
    case KV_EV_MOUSE_DOWN:
      ButtonState(b, OPT_SET);
      InvalidateRect(b->disco, b->rect);
      break;
    case KV_EV_MOUSE_DRAGGED: {
      int inside = PointInside(event, b->rect);
      // Redraws only when the pointer crosses the edge. The state is reduced to 0 or 1 first so
      // that it compares properly with inside.
      if (inside != (b->state ? 1 : 0)) {
        ButtonState(b, inside ? OPT_SET : OPT_CLEAR);
        InvalidateWindow(b->disco);
      }
      break;
    }
    case KV_EV_MOUSE_UP: {
      // Kept in a local because the state is cleared before the callbacks run, so they find the
      // button already released.
      int pressed = b->state ? 1 : 0;
      if (pressed) {
        ButtonState(b, OPT_CLEAR);
        InvalidateWindow(b->disco);
        if (t->action) t->action(event, t->data);
      }
      // Unlike action, this runs after a release outside too, with pressed 0, so the caller can
      // tell a cancelled press.
      if (t->either) t->either(event, pressed, t->data);
      break;
    }
    default:  // timer ticks and a replacement change nothing
      break;
  }
}

static void StartButtonTracking(KivaroEvent *event, KVButton *button, ButtonActionProc action,
                                ButtonEitherProc either, void *data) {
  if (!button || !button->disco || !button->rect) return;
  buttonTracking = {button, action, either, data};
  KivaroWaitForMouseUp(event, TrackMouseInKVButtonWaitMouseUpEither, button->disco->osWin,
                       &buttonTracking, "TrackMouseInKVButtonWaitMouseUpEither");
}

void ButtonTrack(KivaroEvent *event, KVButton *button, ButtonActionProc action, void *data) {
  StartButtonTracking(event, button, action, nullptr, data);
}

void ButtonTrackWithData(KivaroEvent *event, KVButton *button, ButtonEitherProc either,
                         void *data) {
  StartButtonTracking(event, button, nullptr, either, data);
}

void TrackRectWaitMouseUpEither(KivaroEvent *event, void *state) {
  RectTracking *t = static_cast<RectTracking *>(state);
  if (!t) return;
  switch (KEGetType(event)) {
    case KV_EV_MOUSE_DOWN:
      InvalidateRect(t->disco, &t->rect);
      // The press is taken to be inside without testing its position.
      t->inside = 1;
      break;
    case KV_EV_MOUSE_DRAGGED: {
      int inside = PointInside(event, &t->rect);
      if (inside != t->inside) {
        t->inside = inside;
        InvalidateRect(t->disco, &t->rect);
      }
      break;
    }
    case KV_EV_MOUSE_UP: {
      // Saved before the reset, because either still has to be told where the release happened.
      int inside = t->inside;
      if (inside) {
        t->inside = 0;
        InvalidateRect(t->disco, &t->rect);
        if (t->action) t->action(event, t->data);
      }
      if (t->either) t->either(event, inside, t->data);
      break;
    }
    default:
      break;
  }
}

static void StartRectTracking(KivaroEvent *event, Disco *disco, ButtonActionProc action,
                              ButtonEitherProc either, void *data, double x, double y, double w,
                              double h) {
  if (!disco) return;
  // inside starts at 0 and becomes 1 when the callback receives the mouse-down event.
  rectTracking = {0, {x, y, w, h}, disco, action, either, data};
  KivaroWaitForMouseUp(event, TrackRectWaitMouseUpEither, disco->osWin, &rectTracking,
                       "TrackRectWaitMouseUpEither");
}

void TrackRect(KivaroEvent *event, Disco *disco, ButtonActionProc action, void *data, double x,
               double y, double w, double h) {
  StartRectTracking(event, disco, action, nullptr, data, x, y, w, h);
}

void TrackRectWithCallback(KivaroEvent *event, Disco *disco, ButtonEitherProc either, void *data,
                           double x, double y, double w, double h) {
  StartRectTracking(event, disco, nullptr, either, data, x, y, w, h);
}

int TrackRectInside() {
  void *data = nullptr;
  MouseTrackProc proc = MouseTrackerCallback(&data);
  // Both the callback and its data must match, so an inside value left over while something else
  // is being tracked is not reported. Drawing code can call this at any time and gets 0 when no
  // rectangle is tracked.
  return proc == TrackRectWaitMouseUpEither && data == &rectTracking ? rectTracking.inside : 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_titlebar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/ch_opt.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_button.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"
#include "windows/ch_event.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rows.h"
#include "windows/ch_show.h"
#include "windows/ch_show_line.h"
#include "windows/ch_stack.h"
#include "windows/ch_vindo.h"

namespace {

// The title keeps this much air between itself and the buttons or the bar's
// ends.
constexpr int TITLE_SPAN_INSET = 26;
constexpr int TITLE_FRAME_PAD = 8;     // the frame around the title
// The frame pad of 8, the gap of 6 and two chevrons of 6 add up to the 26 of TITLE_SPAN_INSET: an
// active bar's chevrons just reach the buttons or the bar's ends. Widen one of them without the
// inset and they overlap.
constexpr int CHEVRON_WIDTH = 6;
constexpr int CHEVRON_HALF_HEIGHT = 6;
constexpr int CHEVRON_GAP = 6;         // between the chevrons and the title frame
constexpr int BUTTON_LABEL_INSET = 4;  // of the close X in the 3D look
constexpr int FLAT_X_INSET = 3;

const char *const HELP_CLOSE =
    "[x] Close button: click to close sub-window; Shift-click to move buttons to other side";
const char *const HELP_ZOOM =
    "[+] Zoom button: click to enlarge sub-window vertically; Shift-click to move buttons to "
    "other side";
const char *const HELP_SEPARATE =
    "☲ Lí button: click to separate window; drag to insert window elsewhere; Shift-click to "
    "move buttons to other side";

// The button being pressed: one at a time.
struct ButtonTracking {
  // May close while the button is held, so TitlebarButtonAction asks VVExists before using it.
  // Null when nothing is pressed.
  Vindo *vindo;
  int button;
};
// Static because its address is handed to the tracking calls as callback data.
ButtonTracking buttonTracking;
// Its rect points at trackedRect, so the two must live equally long; neither can be a local of
// TitlebarTrackButton.
KVButton trackedButton;
KVRect trackedRect;

// A bar drag.
int dragStartRow = 0;
int dragMoved = 0;

int ButtonsRight() { return ShowCloseboxRightFlag(OPT_QUERY); }

// The left edge of the button in place `slot` (0 nearest the bar's end).
double SlotX(Disco *disco, int size, int slot) {
  // The result is a left edge on both sides, so on the right the button's own size is taken off as
  // well. Slot numbers grow away from the bar's end: inwards from the right, or inwards from the
  // left.
  double step = size + TITLEBAR_BUTTON_MARGIN;
  if (ButtonsRight()) return disco->areaRightX - size - TITLEBAR_BUTTON_MARGIN - slot * step;
  return disco->areaLeftX + TITLEBAR_BUTTON_MARGIN + slot * step;
}

// Both edges count as inside, so the area is one pixel wider and higher than the size. The top
// comes from the same function the drawing uses.
int Hit(Disco *disco, int row, double left, double x, double y) {
  int s = TitlebarButtonSize(disco->rowhi);
  double top = TitlebarButtonTop(disco, row);
  return left <= x && x <= left + s && top <= y && y <= top + s;
}

int HasNeighbour(Vindo *v) { return VVPrev(v) || VVNext(v); }

// A text that was never given a title or content of its own: a new file
// window (or one without a content record) still called "Untitled".
int IsUntitledFile(Wenjian *w) {
  uint32_t kind = UUGetKind(w);
  return (kind == 0 || kind == 1) && strcmp(WjTitle(w), "Untitled") == 0;
}

void DrawX(Disco *disco, const uint32_t *c, double x, double y, double s, double inset,
           int doubled) {
  // A box of s pixels ends at x + s - 1. With s = 15 and inset 4 the strokes run from x + 4 to x +
  // 10, leaving four pixels free on each side.
  double a = x + inset, b = x + s - 1 - inset, t = y + inset, u = y + s - 1 - inset;
  DiscoDrawLine(disco, c, a, t, b, u);
  DiscoDrawLine(disco, c, a, u, b, t);
  if (!doubled) return;
  DiscoDrawLine(disco, c, a + 1, t, b + 1, u);
  DiscoDrawLine(disco, c, a + 1, u, b + 1, t);
}

void DrawPlus(Disco *disco, const uint32_t *c, double x, double y, int s) {
  // Integer division on purpose: s = 15 gives a centre at 7 and arms of 3, so the plus covers
  // pixels 4 to 10, evenly about the middle.
  double cx = x + s / 2, cy = y + s / 2, arm = s / 4;
  DiscoDrawLine(disco, c, cx - arm, cy, cx + arm, cy);
  DiscoDrawLine(disco, c, cx, cy - arm, cx, cy + arm);
}

// ☲: a full line, a line broken in the middle, a full line.
void DrawTrigram(Disco *disco, const uint32_t *c, double x, double y, int s) {
  // With s = 15 the centre is 7 and half is 3: the full lines run from 4 to 10, the broken one
  // from 4 to 5 and from 9 to 10.
  double cx = x + s / 2, cy = y + s / 2, half = s / 4;
  DiscoDrawLine(disco, c, cx - half, cy - 3, cx + half, cy - 3);
  DiscoDrawLine(disco, c, cx - half, cy, cx - 2, cy);
  DiscoDrawLine(disco, c, cx + 2, cy, cx + half, cy);
  DiscoDrawLine(disco, c, cx - half, cy + 3, cx + half, cy + 3);
}

// KVButton label callbacks; data is the button number, plus 16 when the bar
// is active.
void DrawButtonLabel(KVButton *b) {
  // A pressed button's label moves one pixel right and down with it.
  int shift = b->state ? 1 : 0;
  double x = b->rect->x + shift, y = b->rect->y + shift;
  int s = static_cast<int>(b->rect->width);
  int which = static_cast<int>(b->data & 15);
  uint32_t color = ColorGetText()->fg;
  if (which == TITLEBAR_CLOSE && (b->data & 16)) color = TITLEBAR_CLOSE_ACTIVE;
  if (which == TITLEBAR_CLOSE) DrawX(b->disco, &color, x, y, s, BUTTON_LABEL_INSET, 1);
  if (which == TITLEBAR_ZOOM) DrawPlus(b->disco, &color, x, y, s);
  if (which == TITLEBAR_SEPARATE) DrawTrigram(b->disco, &color, x, y, s);
}

void DrawBarButton(const TitlebarGeometry *g, int which, double x) {
  Disco *disco = g->disco;
  int s = g->buttonSize;
  KVRect r = {x, g->buttonTop, static_cast<double>(s), static_cast<double>(s)};
  if (OptThreeD(OPT_QUERY)) {
    KVButton b;
    ButtonInit(&b, disco);
    b.rect = &r;
    b.draw = DrawButtonLabel;
    b.data = static_cast<uint64_t>(which | (g->active ? 16 : 0));
    // The KVButton here is made anew at each drawing, so the pressed look has to be taken from
    // trackedButton, and only for the very button being tracked. Once TitlebarButtonAction has
    // cleared buttonTracking, a state left in trackedButton matches no bar.
    b.state = buttonTracking.vindo == g->vindo && buttonTracking.button == which &&
              trackedButton.state;
    ButtonDraw(&b);
    return;
  }
  // The flat look has no pressed state: a frame and a sign in the frame colour.
  const uint32_t *c = &g->frameColors->fg;
  DiscoFrameXYWH(disco, c, x, g->buttonTop, s, s);
  if (which == TITLEBAR_CLOSE) DrawX(disco, c, x, g->buttonTop, s, FLAT_X_INSET, 0);
  if (which == TITLEBAR_ZOOM) DrawPlus(disco, c, x, g->buttonTop, s);
  if (which == TITLEBAR_SEPARATE) DrawTrigram(disco, c, x, g->buttonTop, s);
}

void DrawChevrons(Disco *disco, const uint32_t *c, double left, double cy, int pointRight) {
  for (int k = 0; k < 2; k++) {
    // The second chevron starts where the first ends. With left = 100 and pointing right, the
    // backs are at 100 and 106 and the tips at 106 and 112; pointing left swaps back and tip.
    double x0 = left + k * CHEVRON_WIDTH;
    double tip = pointRight ? x0 + CHEVRON_WIDTH : x0;
    double back = pointRight ? x0 : x0 + CHEVRON_WIDTH;
    DiscoDrawLine(disco, c, back, cy - CHEVRON_HALF_HEIGHT, tip, cy);
    DiscoDrawLine(disco, c, tip, cy, back, cy + CHEVRON_HALF_HEIGHT);
  }
}

}  // namespace

// ---- sizes and places ---------------------------------------------------------------------

int TitlebarButtonSize(int rowHeight) {
  // The lowest bit is set to make the size odd, which gives the plus and the trigram a true middle
  // pixel: a row of 30 gives 16, then 17. Very low rows give a negative number here, which the
  // limits below raise to the minimum.
  int s = (rowHeight - 14) | 1;
  return std::min(std::max(s, TITLEBAR_BUTTON_MIN), TITLEBAR_BUTTON_MAX);
}

double TitlebarCloseX(Disco *disco, int size) { return SlotX(disco, size, 0); }

// Buttons are packed without holes: a missing close button lets zoom take slot 0. Drawing, hit
// tests and tracking must therefore be given the same flags, or clicks land beside the button
// seen.
double TitlebarZoomX(Disco *disco, int size, int hasClose) {
  return SlotX(disco, size, hasClose ? 1 : 0);
}

double TitlebarSeparateX(Disco *disco, int size, int hasClose, int hasZoom) {
  return SlotX(disco, size, (hasClose ? 1 : 0) + (hasZoom ? 1 : 0));
}

double TitlebarButtonTop(Disco *disco, int row) {
  int s = TitlebarButtonSize(disco->rowhi);
  // An odd pixel left over goes above the button: a row of 30 with a button of 17 has 7 above and
  // 6 below.
  return RowY(disco, row, nullptr) + (disco->rowhi - s + 1) / 2;
}

// ---- which buttons ---------------------------------------------------------------------------

int TitlebarHasZoom(Vindo *v) { return HasNeighbour(v) ? 1 : 0; }

// The condition is the whole "or", as ?: binds weaker than ||. A sub-window alone in its window
// can still be dragged into another window, hence the count.
int TitlebarHasSeparate(Vindo *v) { return HasNeighbour(v) || QiangCount() > 1 ? 1 : 0; }

// The order of the tests decides. A neighbour is enough; alone in the only window, any text is
// enough, even untitled; otherwise an untitled file has no button and every other text has one.
int TitlebarHasClose(Vindo *v) {
  if (HasNeighbour(v)) return 1;
  Wenjian *w = VVWenjian(v);
  if (!w) return 0;
  if (QiangCount() == 1 && WjLength(w) > 0) return 1;
  return IsUntitledFile(w) ? 0 : 1;
}

// For a caller that noted TitlebarHasClose before a change and calls this after it. KV_OK means a
// redraw was asked for; a closed sub-window or an unchanged button gives KV_NOT_OK.
KVStatus VVRedrawIfCloseChanged(Vindo *v, int hadClose) {
  if (!VVExists(v)) return KV_NOT_OK;
  if (TitlebarHasClose(v) == (hadClose ? 1 : 0)) return KV_NOT_OK;
  ShowInvalidateW(VVWenjian(v));
  return KV_OK;
}

// ---- hit tests --------------------------------------------------------------------------------

int TitlebarHitClose(Disco *disco, int row, double x, double y) {
  if (!disco) return 0;
  return Hit(disco, row, TitlebarCloseX(disco, TitlebarButtonSize(disco->rowhi)), x, y);
}

int TitlebarHitZoom(Disco *disco, int row, int hasClose, double x, double y) {
  if (!disco) return 0;
  return Hit(disco, row, TitlebarZoomX(disco, TitlebarButtonSize(disco->rowhi), hasClose), x, y);
}

int TitlebarHitSeparate(Disco *disco, int row, int hasClose, int hasZoom, double x, double y) {
  if (!disco) return 0;
  int s = TitlebarButtonSize(disco->rowhi);
  return Hit(disco, row, TitlebarSeparateX(disco, s, hasClose, hasZoom), x, y);
}

const char *TitlebarHelpText(Disco *disco, double x, double y) {
  // The row height is checked before a row is worked out from y.
  if (!disco || disco->rowhi <= 0) return nullptr;
  int row = YRow(disco, y);
  Vindo *v = VVAtRow(disco, row);
  // Only the sub-window's title row has buttons; its text rows give no help.
  if (!v || VVRow(v) != row) return nullptr;
  // The same order and flags as in MouseDownVVTitlebar, so the help names the button a click would
  // press.
  int hasClose = TitlebarHasClose(v), hasZoom = TitlebarHasZoom(v);
  if (hasClose && TitlebarHitClose(disco, row, x, y)) return HELP_CLOSE;
  if (hasZoom && TitlebarHitZoom(disco, row, hasClose, x, y)) return HELP_ZOOM;
  if (TitlebarHasSeparate(v) && TitlebarHitSeparate(disco, row, hasClose, hasZoom, x, y))
    return HELP_SEPARATE;
  return nullptr;
}

// ---- geometry and drawing ----------------------------------------------------------------------

void ShowDrawTitlebar(Vindo *v, TitlebarGeometry *g) {
  if (!g) return;
  // Cleared first, so that without a Disco the caller finds g->disco null and the title empty.
  // Nothing is drawn here; the function only measures, for TitlebarDraw and ShowTitleGeometry.
  memset(g, 0, sizeof *g);
  Disco *disco = VVDisco(v);
  if (!disco) return;
  g->vindo = v;
  g->wenjian = VVWenjian(v);
  g->disco = disco;
  int row = VVRow(v);
  g->y = RowY(disco, row, nullptr);
  g->height = disco->rowhi;
  int s = g->buttonSize = TitlebarButtonSize(disco->rowhi);
  g->buttonTop = TitlebarButtonTop(disco, row);
  g->hasClose = TitlebarHasClose(v);
  g->hasZoom = TitlebarHasZoom(v);
  g->hasSeparate = TitlebarHasSeparate(v);
  g->closeX = TitlebarCloseX(disco, s);
  g->zoomX = TitlebarZoomX(disco, s, g->hasClose);
  g->separateX = TitlebarSeparateX(disco, s, g->hasClose, g->hasZoom);
  Qiang *q = VVQiang(v);
  // All three must hold: current in its window, in the current window, and that window the main
  // one.
  g->active = v == QiangVCurrentRaw(q) && q == QiangCurrent() && QiangIsMain(q, OPT_QUERY);
  g->frameColors = ColorGetText();
  g->barColors = g->active ? ColorGetTitle() : ColorGetText();
  UUWindowTitle(g->wenjian, g->title, sizeof g->title);

  double left = disco->areaLeftX, right = disco->areaRightX;
  int buttons = g->hasClose + g->hasZoom + g->hasSeparate;
  double spanStart = left, spanEnd = right;
  if (buttons > 0) {
    // As the buttons are packed, their number less one is the innermost slot. The title's span
    // stops at that button's left edge, or starts at its right edge when the buttons are on the
    // left.
    double last = SlotX(disco, s, buttons - 1);
    if (ButtonsRight())
      spanEnd = last;
    else
      spanStart = last + s;
  }
  spanStart += TITLE_SPAN_INSET;
  spanEnd -= TITLE_SPAN_INSET;

  // A tab in the title reaches the next stop counted from the title's own
  // start (TitlebarDraw draws it so): measured from the text's left edge,
  // not from wherever the last drawing left the pen.
  int reveal = WjRevealCodes(g->wenjian, OPT_QUERY);
  // Cleared for measuring here and for drawing in TitlebarDraw, so that the width fits what is
  // drawn; put back afterwards only if it was set.
  WjRevealCodes(g->wenjian, OPT_CLEAR);
  double penX = disco->penX;
  disco->penX = disco->textLeftX;
  g->titleWidth = ParsedStringWidthOf(disco, g->wenjian, g->title);
  disco->penX = penX;
  if (reveal) WjRevealCodes(g->wenjian, OPT_SET);
  // Centred on the whole bar, then pushed only as far as the buttons demand. A bar from 0 to 300
  // with a title of 150 gives 75; a span starting at 90 moves it to 90, ending at 240.
  double x = static_cast<int>((left + right - g->titleWidth + 1) / 2);
  if (g->titleWidth > spanEnd - spanStart) {
    x = spanStart;
    g->clipped = 1;
  } else if (x < spanStart) {
    x = spanStart;
  } else if (x + g->titleWidth > spanEnd) {
    x = spanEnd - g->titleWidth;
  }
  g->titleX = x;
  g->titleEnd = g->clipped ? spanEnd : x + g->titleWidth;
}

double ShowTitleGeometry(Wenjian *w, char *buffer, size_t size) {
  Vindo *v = w ? WjVindo(w) : nullptr;
  if (!v || !VVExists(v)) {
    // The buffer is emptied even on failure, so the caller never reads an old title.
    if (buffer && size) buffer[0] = 0;
    return 0;
  }
  TitlebarGeometry g;
  ShowDrawTitlebar(v, &g);
  if (buffer && size) snprintf(buffer, size, "%s", g.title);
  return g.titleX;
}

void TitlebarDraw(Vindo *v) {
  if (VVRow(v) < 0) return;
  TitlebarGeometry g;
  ShowDrawTitlebar(v, &g);
  Disco *disco = g.disco;
  if (!disco) return;
  double left = disco->areaLeftX, right = disco->areaRightX;
  // The background goes first and stays inside the frame; buttons, frame and title are drawn over
  // it.
  DiscoFillXYWH(disco, &g.barColors->bg, left + 1, g.y + 1, right - left - 1, g.height - 2);
  if (g.hasClose) DrawBarButton(&g, TITLEBAR_CLOSE, g.closeX);
  if (g.hasZoom) DrawBarButton(&g, TITLEBAR_ZOOM, g.zoomX);
  if (g.hasSeparate) DrawBarButton(&g, TITLEBAR_SEPARATE, g.separateX);
  const uint32_t *frame = &g.frameColors->fg;
  DiscoFrameXYWH(disco, frame, left, g.y, right - left + 1, g.height);
  // Without a title there is no inner frame and there are no chevrons, even on an active bar.
  if (!g.title[0]) return;

  Wenjian *w = g.wenjian;
  int reveal = WjRevealCodes(w, OPT_QUERY);
  WjRevealCodes(w, OPT_CLEAR);
  KVColorPair *colors = disco->colors;
  int textLeft = disco->textLeftX, textRight = disco->textRightX;
  // The text's bounds moved with the title, as ShowDrawTitlebar measured it.
  int shift = static_cast<int>(std::floor(g.titleX)) - textLeft;
  // The Disco is shared with the text's own drawing: bounds, colours and the reveal flag are
  // changed for the title only, and each is put back below.
  disco->textLeftX = textLeft + shift;
  disco->textRightX = textRight + shift;
  DiscoSetColors(disco, g.barColors);
  DiscoMoveTo(disco, g.titleX, g.y);
  if (g.clipped) {
    // A clipped title gets the end of its span as right bound, short of the buttons.
    disco->textRightX = static_cast<int>(g.titleEnd);
    DisplayParsedTitle(disco, g.title);
  } else {
    DisplayParsedLine(disco, g.title);
  }
  disco->textLeftX = textLeft;
  disco->textRightX = textRight;
  DiscoSetColors(disco, colors);
  if (reveal) WjRevealCodes(w, OPT_SET);

  double fl = g.titleX - TITLE_FRAME_PAD, fr = g.titleEnd + TITLE_FRAME_PAD;
  DiscoFrameXYWH(disco, frame, fl, g.y, fr - fl, g.height);
  if (!g.active) return;
  double cy = g.y + g.height / 2;
  DrawChevrons(disco, frame, fl - CHEVRON_GAP - 2 * CHEVRON_WIDTH, cy, 1);
  DrawChevrons(disco, frame, fr + CHEVRON_GAP, cy, 0);
  // A second frame one pixel further in makes the active title's frame double.
  DiscoFrameXYWH(disco, frame, fl + 1, g.y + 1, fr - fl - 2, g.height - 2);
}

// ---- the mouse ------------------------------------------------------------------------------------

namespace {
// While null, TitlebarButtonAction closes the sub-window itself.
void (*closeAction)(Vindo *) = nullptr;
}  // namespace

void TitlebarSetCloseAction(void (*close)(Vindo *v)) { closeAction = close; }

void MouseDownVVTitlebar(KivaroEvent *event, Vindo *v, Disco *disco, int row, double x,
                         double y) {
  if (!v || !disco) return;
  int hasClose = TitlebarHasClose(v), hasZoom = TitlebarHasZoom(v);
  int button = 0;
  if (hasClose && TitlebarHitClose(disco, row, x, y))
    button = TITLEBAR_CLOSE;
  else if (hasZoom && TitlebarHitZoom(disco, row, hasClose, x, y))
    button = TITLEBAR_ZOOM;
  else if (TitlebarHasSeparate(v) && TitlebarHitSeparate(disco, row, hasClose, hasZoom, x, y))
    button = TITLEBAR_SEPARATE;
  if (button)
    TitlebarTrackButton(event, disco, row, v, button, hasClose, hasZoom);
  else
    DragTitlebar(event, v);
}

void TitlebarTrackButton(KivaroEvent *event, Disco *disco, int row, Vindo *v, int button,
                         int hasClose, int hasZoom) {
  int s = TitlebarButtonSize(disco->rowhi);
  double x = button == TITLEBAR_CLOSE  ? TitlebarCloseX(disco, s)
             : button == TITLEBAR_ZOOM ? TitlebarZoomX(disco, s, hasClose)
                                       : TitlebarSeparateX(disco, s, hasClose, hasZoom);
  double top = TitlebarButtonTop(disco, row);
  // Set before tracking starts, as the callback and the drawing of the pressed button both read
  // it.
  buttonTracking = {v, button};
  if (OptThreeD(OPT_QUERY)) {
    trackedRect = {x, top, static_cast<double>(s), static_cast<double>(s)};
    ButtonInit(&trackedButton, disco);
    trackedButton.rect = &trackedRect;
    ButtonTrackWithData(event, &trackedButton, TitlebarButtonAction, &buttonTracking);
  } else {
    TrackRectWithCallback(event, disco, TitlebarButtonAction, &buttonTracking, x, top, s, s);
  }
}

void TitlebarButtonAction(KivaroEvent *event, int inside, void *state) {
  ButtonTracking *t = static_cast<ButtonTracking *>(state);
  // Copied out first: state points at buttonTracking itself, which is cleared two lines on.
  Vindo *v = t->vindo;
  int button = t->button;
  buttonTracking = {nullptr, 0};
  // Letting go outside cancels close and zoom; for the separate button it is the end of a drag.
  if (!inside && button != TITLEBAR_SEPARATE) return;
  // Comes before the check that the sub-window exists, since changing sides concerns all bars.
  if (KEGetShift(event)) {
    ShowCloseboxRightFlag(OPT_TOGGLE);
    ShowRedrawAll();
    return;
  }
  if (!VVExists(v)) return;
  switch (button) {
    case TITLEBAR_CLOSE: {
      if (closeAction) {
        closeAction(v);
        break;
      }
      // Fetched before closing, while v can still be asked for its window.
      Qiang *q = VVQiang(v);
      if (VVCloseAsking(v, 1, 0) != KV_OK) break;
      // A window left without sub-windows gets a new text window.
      if (QiangExists(q) && VVCount(q) == 0 && QiangCurrent() == q) VVNewUntitledWindow();
      OsWinInvalidate(QiangOsWin(q));
      break;
    }
    case TITLEBAR_ZOOM:
      VVMakeVisible(v);
      break;
    case TITLEBAR_SEPARATE:
      if (inside)
        VVSeparate(v);
      else
        TitlebarSeparateDrag(v, event);
      break;
    default:
      break;
  }
}

void TitlebarSeparateDrag(Vindo *v, KivaroEvent *) {
  OsWin under = OsWindowUnderMouse();
  // Dropped on the desktop or on anything but a document window, the sub-window stays where it is.
  if (under == OSWIN_NULL || OsWinGetCategory(under) != OSWIN_KIND_DOCUMENT) return;
  Qiang *target = QiangFromOsWin(under);
  if (!target) return;
  double x, y;
  OsGetMouseInWindow(under, &x, &y);
  if (target == VVQiang(v))
    VVInsertAtRow(v, y);
  else
    VVMoveToOtherQiang(v, target, y);
}

void DragTitlebar(KivaroEvent *event, Vindo *v) {
  if (!v) return;
  // The topmost bar has nothing above it to give rows to or take them from, so dragging it moves
  // the whole window.
  if (!VVPrev(v) && VVRow(v) == 0) {
    OsWinDrag(event);
    return;
  }
  KivaroWaitForMouseUp(event, DragTitlebarTrack, QiangOsWin(VVQiang(v)), v, "DragTitlebarTrack");
}

void DragTitlebarTrack(KivaroEvent *event, void *data) {
  Vindo *v = static_cast<Vindo *>(data);
  if (!VVExists(v)) return;
  Wenjian *w = VVWenjian(v);
  switch (KEGetType(event)) {
    case KV_EV_MOUSE_DOWN:
      dragStartRow = VVRow(v);
      dragMoved = 0;
      break;
    case KV_EV_MOUSE_DRAGGED: {
      double x, y;
      KEGetXY(event, &x, &y);
      // Above the window's top edge counts as row 0, so a drag past it still pulls the bar up.
      int row = y <= 0 ? 0 : YRow(VVDisco(v), y);
      int moved = 0;
      // Each drag event makes one call up or down, whatever the distance; -2 is the answer for a
      // bar that did not move.
      if (row < VVRow(v))
        moved = VVTitlebarUp(v, 0) != -2;
      else if (row > VVRow(v))
        moved = VVMoveTitlebarDown(v) == KV_OK;
      if (moved) {
        dragMoved = 1;
        ShowInvalidateW(w);
      }
      break;
    }
    case KV_EV_MOUSE_UP: {
      int row = VVRow(v);
      // A bar pushed down until no text row is left hands the current place to the sub-window
      // above it.
      if (row > dragStartRow && VVTextRows(v) == 0 && VVPrev(v)) VVSetCurrent(VVPrev(v));
      ShowInvalidateW(w);
      break;
    }
    default:
      break;
  }
}

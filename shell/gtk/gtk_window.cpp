// SPDX-License-Identifier: GPL-3.0-or-later
// Program windows on GTK 3: one GtkWindow with one GtkDrawingArea per OsWin,
// the geometry the core asks for, and everything that reaches the window
// from the window system: draws, keys, the input method, the mouse, moves,
// resizes, activation and the close button.
//
// Geometry is kept the core's way in each record (content rectangle in
// points, y from the top of the screen) and follows the window system's
// configure events; windows use static gravity, so a position given to GTK
// is the content's own, decorations or not.
#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "core/ch_opt.h"
#include "core/ch_utf8.h"
#include "shell/common/shell_common.h"
#include "shell/gtk/gtk_shell.h"
#include "textmodel/ch_undo.h"
#include "windows/ch_disco.h"
#include "windows/ch_event.h"
#include "windows/ch_show.h"
#include "windows/ch_tool.h"
#include "windows/ch_track.h"

namespace {

constexpr int STROKING_BOX_MIN_WIDTH = 512, STROKING_BOX_MIN_HEIGHT = 319;
// The size cursor pictures are made at, in points.
constexpr int CURSOR_SIZE = 24;
// Cocoa's control-key bit has no use here; GDK's own masks are read.
constexpr GdkEventMask AREA_EVENTS = static_cast<GdkEventMask>(
    GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
    GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_SCROLL_MASK | GDK_FOCUS_CHANGE_MASK |
    GDK_STRUCTURE_MASK);

struct Win {
  OsWin osWin = OSWIN_NULL;
  long kind = 0;
  GtkWidget *window = nullptr;
  GtkWidget *area = nullptr;
  GtkWidget *bar = nullptr;  // document windows' menu bar, above the content
  GtkIMContext *im = nullptr;
  bool imFocused = false;        // the input context was told it has the keyboard
  bool composing = false;        // the input method composes (since its last commit)
  GdkRectangle imLocation = {};  // the caret as last given to the input method
  cairo_surface_t *backing = nullptr;  // the picture, kept while drawing is blocked
  int backingWidth = 0, backingHeight = 0, backingScale = 0;
  // What was to be drawn while drawing was blocked (a menu closing over the
  // window during a job): drawn once drawing is allowed again.
  GdkRectangle owed = {0, 0, 0, 0};
  guint owedSource = 0;
  double x = 0, y = 0, width = 0, height = 0;  // content, points, y from the screen top
  bool movable = true;
  bool active = false;
  // Click counting by the desktop's double-click time and distance.
  guint32 lastPressTime = 0;
  double lastPressX = 0, lastPressY = 0;
  int clicks = 0;
};

struct WindowState {
  OsWin lastOsWin = OSWIN_NULL;
  std::map<OsWin, Win *> windows;
  // The window drag of OsWinDrag: its own loop and pointer grab.
  Win *dragWin = nullptr;
  GMainLoop *dragLoop = nullptr;
  double dragRootX = 0, dragRootY = 0;
  // The pointer shape every window shows.
  GdkCursor *cursor = nullptr;
  std::string cursorName;  // what `cursor` shows, for GtkShellCursorName
  GdkCursor *pictures[5][2] = {};
  GtkShellEventObserver observer = nullptr;
  void *observerData = nullptr;
  int commandDown = 0;  // held, as the last key or pointer event left it
  // Between Control+Shift+K and the key that ends the numeric entry: the
  // keys typed are the entry's digits, not text for the input method.
  bool numericEntry = false;
};

WindowState &S() {
  static WindowState s;
  return s;
}

Win *Find(OsWin osWin) {
  if (osWin == OSWIN_NULL) return nullptr;
  auto it = S().windows.find(osWin);
  return it == S().windows.end() ? nullptr : it->second;
}

GdkDevice *Pointer() {
  GdkDisplay *display = gdk_display_get_default();
  GdkSeat *seat = display ? gdk_display_get_default_seat(display) : nullptr;
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

// The primary monitor (else the first) in points; empty without a display.
GdkRectangle MainScreen() {
  GdkRectangle r = {0, 0, 0, 0};
  GdkDisplay *display = gdk_display_get_default();
  GdkMonitor *m = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!m && display) m = gdk_display_get_monitor(display, 0);
  if (m) gdk_monitor_get_geometry(m, &r);
  return r;
}

bool PointerOnScreen(double *x, double *y) {
  GdkDevice *pointer = Pointer();
  if (!pointer) return false;
  gdk_device_get_position_double(pointer, nullptr, x, y);
  return true;
}

// ---- geometry ------------------------------------------------------------------------------

// The menu bar's height: the window stands that much above its content.
int BarHeight(Win *w) {
  if (!w->bar) return 0;
  gint minimum = 0, natural = 0;
  gtk_widget_get_preferred_height(w->bar, &minimum, &natural);
  return natural;
}

void MoveTo(Win *w, double x, double y) {
  gtk_window_move(GTK_WINDOW(w->window), static_cast<int>(std::lround(x)),
                  static_cast<int>(std::lround(y)) - BarHeight(w));
}

void Place(Win *w, double x, double y, double width, double height) {
  w->x = x;
  w->y = y;
  w->width = width;
  w->height = height;
  int iw = std::max(1, static_cast<int>(width)), ih = std::max(1, static_cast<int>(height));
  if (!gtk_window_get_resizable(GTK_WINDOW(w->window))) gtk_widget_set_size_request(w->area, iw, ih);
  gtk_window_resize(GTK_WINDOW(w->window), iw, ih + BarHeight(w));
  MoveTo(w, x, y);
}

// ---- events to the core --------------------------------------------------------------------------

void Notify(const KivaroEvent *event, long kind) {
  if (S().observer) S().observer(event, kind, S().observerData);
}

KivaroEvent MakeEvent(Win *w, int kind, double x, double y, guint state) {
  KivaroEvent e;
  KEInit(&e);
  KESetType(&e, kind);
  KESetOsWin(&e, w->osWin);
  KESetXY(&e, x, y);
  KESetShift(&e, (state & GDK_SHIFT_MASK) ? 1 : 0);
  KESetCommand(&e, (state & GDK_CONTROL_MASK) ? 1 : 0);
  return e;
}

void FollowTypingAll();

// A key code (or an input-method character) to the core's key route.
void DealWithKey(Win *w, uint32_t code, int shift, int command) {
  KivaroEvent e;
  KEInit(&e);
  KESetType(&e, KV_EV_KEY);
  KESetOsWin(&e, w->osWin);
  KESetShift(&e, shift);
  KESetCommand(&e, command);
  KESetKey(&e, code);
  Notify(&e, w->kind);
  GtkCoreKey(w->osWin, w->kind, &e);
  FollowTypingAll();
}

// ---- the backing surface and drawing ----------------------------------------------------------

// A surface of the area's size at its scale; the old picture is carried over
// so that a resize while drawing is blocked still shows it.
void EnsureBacking(Win *w, int width, int height, int scale) {
  if (w->backing && w->backingWidth == width && w->backingHeight == height &&
      w->backingScale == scale)
    return;
  // An image the window's display takes without a copy (shared memory on
  // X11) where the area has a window, so that showing the picture does not
  // first copy it into a fresh buffer of the same size.
  GdkWindow *window = gtk_widget_get_window(w->area);
  // The first window's first picture may have been made ahead.
  cairo_surface_t *s = window && !w->backing
                           ? GtkPictureTake(window, std::max(1, width * scale), std::max(1, height * scale))
                           : nullptr;
  if (!s && window)
    s = gdk_window_create_similar_image_surface(window, CAIRO_FORMAT_RGB24, std::max(1, width * scale),
                                                std::max(1, height * scale), scale);
  if (!s || cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(s) != CAIRO_FORMAT_RGB24) {
    if (s) cairo_surface_destroy(s);
    s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(1, width * scale),
                                   std::max(1, height * scale));
  }
  cairo_surface_set_device_scale(s, scale, scale);
  cairo_t *cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  if (w->backing) {
    cairo_set_source_surface(cr, w->backing, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(w->backing);
  }
  cairo_destroy(cr);
  w->backing = s;
  w->backingWidth = width;
  w->backingHeight = height;
  w->backingScale = scale;
}

gboolean DrawOwed(gpointer data) {
  Win *w = static_cast<Win *>(data);
  if (DiscoBlockDrawing(OPT_QUERY)) return G_SOURCE_CONTINUE;
  w->owedSource = 0;
  gtk_widget_queue_draw_area(w->area, w->owed.x, w->owed.y, w->owed.width, w->owed.height);
  w->owed = {0, 0, 0, 0};
  return G_SOURCE_REMOVE;
}

void Owe(Win *w, const GdkRectangle &clip) {
  if (w->owed.width <= 0 || w->owed.height <= 0)
    w->owed = clip;
  else
    gdk_rectangle_union(&w->owed, &clip, &w->owed);
  if (!w->owedSource) w->owedSource = g_timeout_add_full(kBelowRedraw, 50, DrawOwed, w, nullptr);
}

gboolean OnDraw(GtkWidget *area, cairo_t *cr, gpointer data) {
  Win *w = static_cast<Win *>(data);
  EnsureBacking(w, gtk_widget_get_allocated_width(area), gtk_widget_get_allocated_height(area),
                gtk_widget_get_scale_factor(area));
  if (!DiscoBlockDrawing(OPT_QUERY) && w->osWin != OSWIN_NULL) {
    GdkRectangle clip;
    if (!gdk_cairo_get_clip_rectangle(cr, &clip))
      clip = {0, 0, w->backingWidth, w->backingHeight};
    GtkPictureBeforeDrawing(w->backing);
    cairo_t *into = cairo_create(w->backing);
    gdk_cairo_rectangle(into, &clip);
    cairo_clip(into);
    KVRect dirty = {static_cast<double>(clip.x), static_cast<double>(clip.y),
                    static_cast<double>(clip.width), static_cast<double>(clip.height)};
    GtkShellStartMark("first draw");
    GtkCoreDraw(w->osWin, w->kind, into, &dirty);
    cairo_destroy(into);
    GtkShellStartMark("first frame");
    GtkShellMenusDrawn();
    GtkShellFirstFrameDrawn();
  } else if (w->osWin != OSWIN_NULL) {
    GdkRectangle clip;
    if (!gdk_cairo_get_clip_rectangle(cr, &clip))
      clip = {0, 0, w->backingWidth, w->backingHeight};
    Owe(w, clip);
  }
  if (!GtkPicturePaint(w->backing, cr)) {
    cairo_set_source_surface(cr, w->backing, 0, 0);
    cairo_paint(cr);
  }
  return TRUE;
}

// ---- keys and the input method ----------------------------------------------------------------

// The key without Shift and Caps Lock, as the layout's first level has it.
guint BaseKeyval(GdkEventKey *event) {
  GdkKeymap *keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
  guint keyval = 0;
  GdkModifierType state =
      static_cast<GdkModifierType>(event->state & ~(GDK_SHIFT_MASK | GDK_LOCK_MASK));
  if (!gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, state, event->group,
                                           &keyval, nullptr, nullptr, nullptr))
    return event->keyval;
  return keyval;
}

// GTK's own fallback context, in use when no input method runs, takes
// Control+Shift+U for its Unicode entry; that key is the program's Ü.
bool FallbackUnicodeKey(Win *w, GdkEventKey *event, guint base) {
  if (!GTK_IS_IM_MULTICONTEXT(w->im) || base != GDK_KEY_u) return false;
  if ((event->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != (GDK_CONTROL_MASK | GDK_SHIFT_MASK))
    return false;
  const char *id = gtk_im_multicontext_get_context_id(GTK_IM_MULTICONTEXT(w->im));
  return id && strcmp(id, "gtk-im-context-simple") == 0;
}

// The input method has each key first where typing goes into a text or a
// field, as in any GTK text field: its own hotkeys (Control+Space and the
// like, Control included) and its composing.  True when it took the key;
// what it declines is the program's.  Elsewhere (a question, the Stroking
// Box) keys are answers and commands: `s` saves, never starts a pinyin
// syllable.
bool InputMethodTakes(Win *w, GdkEventKey *event, guint base) {
  if (!w->im || S().numericEntry || FallbackUnicodeKey(w, event, base)) return false;
  if (!GtkCoreTakesTyping(w->osWin, w->kind)) return false;
  return gtk_im_context_filter_keypress(w->im, event);
}

// The Command key (Control without Shift) as the keyboard holds it once
// the event is in: GDK gives the modifiers from before a key event, so a
// modifier's own press or release is added.  A change makes the tick look
// at the pointer again (its own flag: a pointer shape set in between
// clears the cursor's): the shape, and the Instant Look-up pane, which
// names a character's code while the key is held.
void FollowCommandKey(guint state) {
  int down = (state & GDK_CONTROL_MASK) && !(state & GDK_SHIFT_MASK) ? 1 : 0;
  if (down != S().commandDown) KERecheckMouseFlag(OPT_SET);
  S().commandDown = down;
}

guint StateAfter(const GdkEventKey *event) {
  guint mask = 0;
  switch (event->keyval) {
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R: mask = GDK_CONTROL_MASK; break;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R: mask = GDK_SHIFT_MASK; break;
    default: break;
  }
  return event->type == GDK_KEY_PRESS ? event->state | mask : event->state & ~mask;
}

// The input method's candidate window goes beside the caret; without one
// (a selection, another window current) at the content's top-left corner.
void UpdateCursorLocation(Win *w) {
  if (!w->im) return;
  GdkRectangle r = {0, 0, 0, 10};
  GtkCoreCaretRect(w->osWin, w->kind, &r);
  w->imLocation = r;
  gtk_im_context_set_cursor_location(w->im, &r);
}

// After the core had an event that may move the caret or close the window.
void CaretMayHaveMoved(OsWin osWin) {
  if (Win *w = Find(osWin)) UpdateCursorLocation(w);
}

// What is being composed is given up: the input method starts afresh and
// its provisional text leaves the text (a click or a command moves the
// caret away from it, the window loses the keyboard).
void EndComposing(Win *w) {
  if (!w->composing) return;
  w->composing = false;
  if (w->im) gtk_im_context_reset(w->im);
  GtkCoreRemoveMarkedText(w->osWin, w->kind);
}

// The input context is told it has the keyboard only while the window has
// it and takes typing: a context with the keyboard may take keys before the
// window sees them (IBus's key snooper does), and a question's keys are its
// answers.
void FollowTyping(Win *w, bool focused) {
  if (!w->im) return;
  bool wanted = focused && GtkCoreTakesTyping(w->osWin, w->kind);
  if (!wanted) EndComposing(w);
  if (wanted == w->imFocused) return;
  w->imFocused = wanted;
  if (wanted) {
    gtk_im_context_focus_in(w->im);
    UpdateCursorLocation(w);
  } else {
    gtk_im_context_focus_out(w->im);
  }
}

// After what may have put a question up or taken it down.
void FollowTypingAll() {
  for (auto &[osWin, w] : S().windows) FollowTyping(w, gtk_widget_has_focus(w->area));
}

gboolean OnFocusIn(GtkWidget *, GdkEventFocus *, gpointer data) {
  Win *w = static_cast<Win *>(data);
  // Control may have been pressed or let go while another program's window
  // had the keyboard: the Command key is taken as the keyboard holds it now.
  GtkShellFollowKeyboard();
  FollowTyping(w, true);
  UpdateCursorLocation(w);
  return FALSE;
}

gboolean OnFocusOut(GtkWidget *, GdkEventFocus *, gpointer data) {
  Win *w = static_cast<Win *>(data);
  EndComposing(w);
  FollowTyping(w, false);
  return FALSE;
}

gboolean OnKeyPress(GtkWidget *, GdkEventKey *event, gpointer data) {
  Win *w = static_cast<Win *>(data);
  FollowCommandKey(StateAfter(event));
  if (w->osWin == OSWIN_NULL) return TRUE;
  int shift = (event->state & GDK_SHIFT_MASK) ? 1 : 0;
  int control = (event->state & GDK_CONTROL_MASK) ? 1 : 0;
  guint base = BaseKeyval(event);
  if (InputMethodTakes(w, event, base)) return TRUE;
  const OsWin osWin = w->osWin;
  EndComposing(w);
  // Quit is the application's, as its menu key would be.
  if (control && !shift && (base == GDK_KEY_q || event->keyval == GDK_KEY_q)) {
    GtkShellQuit();
    return TRUE;
  }
  // Menu key equivalents first: a disabled item's key does nothing.
  if (control && base >= GDK_KEY_a && base <= GDK_KEY_z &&
      GtkShellMenuKey(w->osWin, static_cast<int>(base), shift))
    return TRUE;
  // Alt with Left or Right moves by words: the core's arrow with the command
  // flag (Control with the arrows already means the line's start and end).
  if ((event->state & GDK_MOD1_MASK) && !control) {
    uint32_t arrow = GtkKeyCode(event->keyval, base, shift, 0);
    if (arrow == KV_CMD_LEFT || arrow == KV_CMD_RIGHT) {
      DealWithKey(w, arrow, shift, 1);
      CaretMayHaveMoved(osWin);
      return TRUE;
    }
  }
  uint32_t code = GtkKeyCode(event->keyval, base, shift, control);
  if (code == 0) return TRUE;
  uint32_t entered = KESpecialKeyEntry(code);
  S().numericEntry = S().numericEntry ? code >= '0' && code <= '9' : code == KV_CMD_NUMERIC_ENTRY;
  if (entered == 0) return TRUE;
  DealWithKey(w, entered, shift, control);
  CaretMayHaveMoved(osWin);
  return TRUE;
}

gboolean OnKeyRelease(GtkWidget *, GdkEventKey *event, gpointer data) {
  Win *w = static_cast<Win *>(data);
  FollowCommandKey(StateAfter(event));
  if (w->im && GtkCoreTakesTyping(w->osWin, w->kind)) gtk_im_context_filter_keypress(w->im, event);
  // A modifier changing makes the tick look at the pointer shape again.
  if (event->is_modifier) CursorNeedsUpdate(OPT_SET);
  return TRUE;
}

void OnCommit(GtkIMContext *, const char *text, gpointer data) {
  GtkShellCommit(static_cast<Win *>(data)->osWin, text);
}

void OnPreeditChanged(GtkIMContext *context, gpointer data) {
  gchar *text = nullptr;
  int cursor = 0;
  gtk_im_context_get_preedit_string(context, &text, nullptr, &cursor);
  GtkShellPreedit(static_cast<Win *>(data)->osWin, text ? text : "", cursor);
  g_free(text);
}

// ---- the mouse -----------------------------------------------------------------------------------

int ClickCount(Win *w, GdkEventButton *event) {
  GtkSettings *settings = gtk_widget_get_settings(w->area);
  int time = 400, distance = 5;
  g_object_get(settings, "gtk-double-click-time", &time, "gtk-double-click-distance", &distance,
               nullptr);
  bool near = std::fabs(event->x - w->lastPressX) <= distance &&
              std::fabs(event->y - w->lastPressY) <= distance;
  bool soon = w->clicks > 0 && event->time - w->lastPressTime <= static_cast<guint32>(time);
  w->clicks = near && soon ? w->clicks + 1 : 1;
  w->lastPressTime = event->time;
  w->lastPressX = event->x;
  w->lastPressY = event->y;
  return w->clicks;
}

gboolean OnButtonPress(GtkWidget *area, GdkEventButton *event, gpointer data) {
  Win *w = static_cast<Win *>(data);
  // GTK adds a second event for double and triple clicks; the count is ours.
  if (event->type != GDK_BUTTON_PRESS || w->osWin == OSWIN_NULL) return TRUE;
  gtk_widget_grab_focus(area);
  FollowCommandKey(event->state);
  if (w->im) gtk_im_context_reset(w->im);
  EndComposing(w);
  if (event->button == GDK_BUTTON_PRIMARY) {
    KivaroEvent e = MakeEvent(w, KV_EV_MOUSE_DOWN, event->x, event->y, event->state);
    KESetClicks(&e, ClickCount(w, event));
    Notify(&e, w->kind);
    GtkCoreMouseDown(w->osWin, w->kind, &e);
    FollowTypingAll();
  } else if (event->button == GDK_BUTTON_SECONDARY && w->kind == OSWIN_KIND_DOCUMENT) {
    KivaroEvent e = MakeEvent(w, KV_EV_RIGHT_MOUSE_DOWN, event->x, event->y, event->state);
    Notify(&e, w->kind);
    GtkCoreRightMouseDown(w->osWin, w->kind, &e);
  }
  return TRUE;
}

void DragTo(double rootX, double rootY) {
  Win *w = S().dragWin;
  if (!Find(w->osWin)) return;
  double dx = rootX - S().dragRootX, dy = rootY - S().dragRootY;
  S().dragRootX = rootX;
  S().dragRootY = rootY;
  w->x += dx;
  w->y += dy;
  MoveTo(w, w->x, w->y);
}

gboolean OnMotion(GtkWidget *, GdkEventMotion *event, gpointer data) {
  Win *w = static_cast<Win *>(data);
  if (S().dragLoop) {
    DragTo(event->x_root, event->y_root);
    return TRUE;
  }
  if (w->osWin == OSWIN_NULL) return TRUE;
  FollowCommandKey(event->state);
  bool dragging = event->state & GDK_BUTTON1_MASK;
  KivaroEvent e = MakeEvent(w, dragging ? KV_EV_MOUSE_DRAGGED : KV_EV_MOUSE_MOVED, event->x,
                            event->y, event->state);
  Notify(&e, w->kind);
  if (dragging) GtkCoreMouseDragged(w->osWin, w->kind, &e);
  else GtkCoreMouseMoved(w->osWin, w->kind, &e);
  return TRUE;
}

gboolean OnButtonRelease(GtkWidget *, GdkEventButton *event, gpointer data) {
  Win *w = static_cast<Win *>(data);
  if (event->button != GDK_BUTTON_PRIMARY) return TRUE;
  if (S().dragLoop) {
    DragTo(event->x_root, event->y_root);
    g_main_loop_quit(S().dragLoop);
    return TRUE;
  }
  if (w->osWin == OSWIN_NULL) return TRUE;
  KivaroEvent e = MakeEvent(w, KV_EV_MOUSE_UP, event->x, event->y, event->state);
  KESetClicks(&e, w->clicks);
  Notify(&e, w->kind);
  // The tracker may close the window (a dialog's button acts on the
  // release): nothing of it is read after.
  const OsWin osWin = w->osWin;
  const long kind = w->kind;
  MouseTrackerDispatch(&e);
  GtkCoreMouseUp(osWin, kind, &e);
  FollowTypingAll();
  CaretMayHaveMoved(osWin);
  return TRUE;
}

gboolean OnScroll(GtkWidget *, GdkEventScroll *event, gpointer data) {
  Win *w = static_cast<Win *>(data);
  if (w->osWin == OSWIN_NULL) return TRUE;
  // The core counts a turn away from the user (up) as positive.
  double delta = 0;
  switch (event->direction) {
    case GDK_SCROLL_UP: delta = 1; break;
    case GDK_SCROLL_DOWN: delta = -1; break;
    case GDK_SCROLL_SMOOTH: delta = -event->delta_y; break;
    default: return TRUE;
  }
  GtkCoreScroll(w->osWin, w->kind, event->x, event->y, delta);
  return TRUE;
}

// ---- the window delegate ------------------------------------------------------------------------

gboolean OnDelete(GtkWidget *, GdkEvent *, gpointer data) {
  Win *w = static_cast<Win *>(data);
  OsWin osWin = w->osWin;
  // The window is never destroyed behind the core's back: when it may go,
  // it goes through OsWinClose (unless the core closed or hid it already).
  if (GtkCoreShouldClose(osWin, w->kind) && Find(osWin)) OsWinClose(osWin);
  return TRUE;
}

gboolean OnConfigure(GtkWidget *window, GdkEventConfigure *event, gpointer data) {
  Win *w = static_cast<Win *>(data);
  (void)window;
  int bar = BarHeight(w);
  int y = event->y + bar, height = event->height - bar;
  bool moved = event->x != static_cast<int>(w->x) || y != static_cast<int>(w->y);
  bool resized = event->width != static_cast<int>(w->width) || height != static_cast<int>(w->height);
  // During a window drag the record leads; the server's answer lags behind.
  if (S().dragWin != w) {
    w->x = event->x;
    w->y = y;
  }
  w->width = event->width;
  w->height = height;
  if (moved) GtkCoreMoved(w->osWin, w->kind);
  if (resized) GtkCoreResized(w->osWin, w->kind);
  return FALSE;
}

void OnIsActive(GObject *window, GParamSpec *, gpointer data) {
  Win *w = static_cast<Win *>(data);
  bool active = gtk_window_is_active(GTK_WINDOW(window));
  if (active == w->active) return;
  w->active = active;
  GtkCoreActivated(w->osWin, w->kind, active);
  GtkShellActivityChanged();
}

void OnRealize(GtkWidget *area, gpointer data) {
  Win *w = static_cast<Win *>(data);
  if (w->im) gtk_im_context_set_client_window(w->im, gtk_widget_get_window(area));
  if (S().cursor) gdk_window_set_cursor(gtk_widget_get_window(area), S().cursor);
}

void ConnectInputContext(Win *w) {
  g_signal_connect(w->im, "commit", G_CALLBACK(OnCommit), w);
  g_signal_connect(w->im, "preedit-changed", G_CALLBACK(OnPreeditChanged), w);
  if (GdkWindow *gw = gtk_widget_get_window(w->area)) gtk_im_context_set_client_window(w->im, gw);
  w->imFocused = false;
  FollowTyping(w, gtk_widget_has_focus(w->area));
  UpdateCursorLocation(w);
}

void DropInputContext(Win *w) {
  if (!w->im) return;
  g_signal_handlers_disconnect_by_data(w->im, w);
  gtk_im_context_set_client_window(w->im, nullptr);
  g_object_unref(w->im);
  w->im = nullptr;
}

// ---- cursors --------------------------------------------------------------------------------------

void ShowCursor(GdkCursor *cursor) {
  if (S().cursor) g_object_unref(S().cursor);
  S().cursor = cursor;
  for (auto &[osWin, w] : S().windows)
    if (GdkWindow *gw = gtk_widget_get_window(w->area)) gdk_window_set_cursor(gw, cursor);
  CursorNeedsUpdate(OPT_CLEAR);
}

void SystemCursor(const char *name) {
  GdkDisplay *display = gdk_display_get_default();
  ShowCursor(display ? gdk_cursor_new_from_name(display, name) : nullptr);
  S().cursorName = name;
}

// An image cursor from the project's own picture; the hot spot is the
// centre, or the brush's tip (bottom-left pixel) for the dark-ink brush.
void PictureCursor(int tool, int light) {
  GdkDisplay *display = gdk_display_get_default();
  if (!display) return;
  GdkCursor *&cached = S().pictures[tool][light ? 1 : 0];
  if (!cached) {
    cairo_surface_t *s =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, CURSOR_SIZE, CURSOR_SIZE);
    cairo_t *cr = cairo_create(s);
    ShellDrawCursorPicture(cr, tool, light, 0, 0, CURSOR_SIZE);
    cairo_destroy(cr);
    double hx = CURSOR_SIZE / 2.0, hy = CURSOR_SIZE / 2.0;
    if (tool == CURSOR_TOOL_BRUSH && !light) {
      hx = 0;
      hy = CURSOR_SIZE - 1;
    }
    cached = gdk_cursor_new_from_surface(display, s, hx, hy);
    cairo_surface_destroy(s);
  }
  ShowCursor(GDK_CURSOR(g_object_ref(cached)));
  static const char *const kNames[] = {"hand", "ibeam", "grabber", "brush", "mouth"};
  S().cursorName = std::string(tool >= 0 && tool < 5 ? kNames[tool] : "?") + (light ? " (light)" : "");
}

// Light pictures on dark backgrounds: the core decides what is dark (the
// normal text colour lighter than its background).
int DarkBackground() { return ColorIsDarkBackground(); }

}  // namespace

// ---- os.h: windows ----------------------------------------------------------------------------

OsWin OsWinCreate(const char *title, long kind, int resizable, double x, double y, double width,
                  double height) {
  if (!gdk_display_get_default()) return OSWIN_NULL;
  Win *w = new Win;
  w->osWin = ++S().lastOsWin;
  w->kind = kind;
  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow *window = GTK_WINDOW(w->window);
  gtk_window_set_gravity(window, GDK_GRAVITY_STATIC);
  gtk_window_set_resizable(window, resizable != 0);
  gtk_window_set_title(window, title ? title : "");
  w->area = gtk_drawing_area_new();
  gtk_widget_set_can_focus(w->area, TRUE);
  gtk_widget_add_events(w->area, AREA_EVENTS);
  if (kind == OSWIN_KIND_DOCUMENT) {
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // The bar may be cut at the right: a window is as narrow as the core
    // makes it, whatever the menus' width.
    w->bar = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(w->bar), GTK_POLICY_EXTERNAL,
                                   GTK_POLICY_NEVER);
    gtk_container_add(GTK_CONTAINER(w->bar), GtkShellMenuBar(w->osWin));
    gtk_widget_show(w->bar);
    gtk_box_pack_start(GTK_BOX(box), w->bar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), w->area, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(w->window), box);
    gtk_widget_show(box);
  } else if (kind == OSWIN_KIND_DIALOG) {
    // A dialog's pop-up button lies over its drawing.
    GtkWidget *overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), w->area);
    gtk_container_add(GTK_CONTAINER(w->window), overlay);
    gtk_widget_show(overlay);
  } else {
    gtk_container_add(GTK_CONTAINER(w->window), w->area);
  }
  if (kind == OSWIN_KIND_STROKING_BOX)
    gtk_widget_set_size_request(w->area, STROKING_BOX_MIN_WIDTH, STROKING_BOX_MIN_HEIGHT);
  if (kind == OSWIN_KIND_CHOOSER) {
    // The bar never takes the keyboard: keys stay with the text, whose
    // handler gives them to the chooser first.
    gtk_window_set_accept_focus(window, FALSE);
    gtk_window_set_focus_on_map(window, FALSE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_keep_above(window, TRUE);
  }
  if (kind == OSWIN_KIND_BRUSH_TOOL) {
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_keep_above(window, TRUE);
  }
  w->im = gtk_im_multicontext_new();
  g_signal_connect(w->area, "draw", G_CALLBACK(OnDraw), w);
  g_signal_connect(w->area, "key-press-event", G_CALLBACK(OnKeyPress), w);
  g_signal_connect(w->area, "key-release-event", G_CALLBACK(OnKeyRelease), w);
  g_signal_connect(w->area, "button-press-event", G_CALLBACK(OnButtonPress), w);
  g_signal_connect(w->area, "button-release-event", G_CALLBACK(OnButtonRelease), w);
  g_signal_connect(w->area, "motion-notify-event", G_CALLBACK(OnMotion), w);
  g_signal_connect(w->area, "scroll-event", G_CALLBACK(OnScroll), w);
  g_signal_connect(w->area, "realize", G_CALLBACK(OnRealize), w);
  g_signal_connect(w->area, "focus-in-event", G_CALLBACK(OnFocusIn), w);
  g_signal_connect(w->area, "focus-out-event", G_CALLBACK(OnFocusOut), w);
  g_signal_connect(w->window, "delete-event", G_CALLBACK(OnDelete), w);
  g_signal_connect(w->window, "configure-event", G_CALLBACK(OnConfigure), w);
  g_signal_connect(w->window, "notify::is-active", G_CALLBACK(OnIsActive), w);
  ConnectInputContext(w);
  gtk_widget_show(w->area);
  // The first document window's picture is made while the window is laid
  // out and mapped (at the size it asks for; another size makes its own).
  if (kind == OSWIN_KIND_DOCUMENT && gtk_widget_get_scale_factor(w->window) == 1)
    GtkPictureBeginAhead(gtk_widget_get_display(w->window), std::max(1, static_cast<int>(width)),
                         std::max(1, static_cast<int>(height)));
  Place(w, x, y, width, height);
  S().windows[w->osWin] = w;
  return w->osWin;
}

OsWin OsWinNewQiangWindow(OsWin model) {
  OsWinFrame frame;
  bool cascade = OsWinGetFrame(model, &frame) == KV_OK;
  // A first window takes the new-window frame (the one remembered from the
  // last run, else the default on this screen).
  KVRect fresh;
  ShowNewWindowFrame(&fresh);
  double x = fresh.x, y = fresh.y, width = fresh.width, height = fresh.height;
  if (cascade) {
    x = static_cast<double>(frame.x);
    y = static_cast<double>(frame.y);
    width = static_cast<double>(frame.width);
    height = static_cast<double>(frame.height);
  }
  OsWin osWin = OsWinCreate("Kivaro", OSWIN_KIND_DOCUMENT, 1, x, y, width, height);
  if (Win *w = Find(osWin); w && cascade) {
    ShellCascadeNext(x, y, &x, &y);
    Place(w, x, y, width, height);
  }
  return osWin;
}

OsWin OsWinNewDialog(int movable, double x, double y, double width, double height) {
  if (Win *doc = Find(GetKivaroWindow())) {
    x += doc->x;
    y += doc->y;
  }
  OsWin osWin = OsWinCreate("Dialog - Kivaro", OSWIN_KIND_DIALOG, 0, x, y, width, height);
  if (Win *w = Find(osWin)) {
    w->movable = movable != 0;
    // The window manager moves what it decorates: an unmovable dialog has no frame.
    if (!movable) gtk_window_set_decorated(GTK_WINDOW(w->window), FALSE);
  }
  return osWin;
}

void OsWinClose(OsWin osWin) {
  Win *w = Find(osWin);
  if (!w) return;
  S().windows.erase(osWin);
  if (S().dragWin == w && S().dragLoop) g_main_loop_quit(S().dragLoop);
  DropInputContext(w);
  g_signal_handlers_disconnect_by_data(w->window, w);
  g_signal_handlers_disconnect_by_data(w->area, w);
  gtk_widget_destroy(w->window);
  if (w->backing) cairo_surface_destroy(w->backing);
  if (w->owedSource) g_source_remove(w->owedSource);
  if (S().dragWin == w) S().dragWin = nullptr;
  delete w;
  // A question gone: the window with the keyboard takes typing again.
  FollowTypingAll();
  // A window closed by a key (Control+W) may take the release of Control
  // with it: events still queued for it are dropped, and the keyboard goes
  // to no window of the program's.  The Command key is taken as the
  // keyboard holds it now.
  if (S().commandDown) GtkShellFollowKeyboard();
}

void OsWinShow(OsWin osWin) {
  Win *w = Find(osWin);
  if (!w) return;
  // A question or a progress box takes no typing anywhere: what was being
  // composed is given up before it shows, in every window.
  if (w->kind == OSWIN_KIND_DIALOG) FollowTypingAll();
  // Hidden windows may have been moved by the core since: place them first.
  MoveTo(w, w->x, w->y);
  gtk_widget_show(w->window);
  gtk_window_present(GTK_WINDOW(w->window));
  gtk_widget_grab_focus(w->area);
  gtk_widget_queue_draw(w->area);
}

void OsWinHide(OsWin osWin) {
  if (Win *w = Find(osWin)) gtk_widget_hide(w->window);
}

void OsWinSetTitle(OsWin osWin, const char *title) {
  if (Win *w = Find(osWin)) gtk_window_set_title(GTK_WINDOW(w->window), title ? title : "");
}

void OsWinSetFrame(OsWin osWin) {
  Win *w = Find(osWin);
  if (!w) return;
  KVRect r;
  ShowNewWindowFrame(&r);
  FitRectOnScreen(&r);
  Place(w, r.x, r.y, r.width, r.height);
  gtk_widget_queue_draw(w->area);
}

KVStatus OsWinGetFrame(OsWin osWin, OsWinFrame *frame) {
  Win *w = Find(osWin);
  if (!w || !frame) return KV_NOT_OK;
  frame->x = static_cast<int64_t>(w->x);
  frame->y = static_cast<int64_t>(w->y);
  frame->width = static_cast<int64_t>(w->width);
  frame->height = static_cast<int64_t>(w->height);
  return KV_OK;
}

double OsWinContentLeft(OsWin osWin) {
  Win *w = Find(osWin);
  return w ? w->x : 0;
}
double OsWinContentTop(OsWin osWin) {
  Win *w = Find(osWin);
  return w ? w->y : 0;
}
double OsWinContentWidth(OsWin osWin) {
  Win *w = Find(osWin);
  return w ? w->width : 0;
}
double OsWinContentHeight(OsWin osWin) {
  Win *w = Find(osWin);
  return w ? w->height : 0;
}

long OsWinGetCategory(OsWin osWin) {
  Win *w = Find(osWin);
  return w ? w->kind : 0;
}

void OsWinSetCategory(OsWin osWin, long kind) {
  if (Win *w = Find(osWin)) w->kind = kind;
}

void OsWinInvalidate(OsWin osWin) {
  if (Win *w = Find(osWin)) gtk_widget_queue_draw(w->area);
}

void OsWinInvalidateRect(OsWin osWin, const KVRect *rect) {
  Win *w = Find(osWin);
  if (!w || !rect) return;
  int x = static_cast<int>(std::floor(rect->x)), y = static_cast<int>(std::floor(rect->y));
  int right = static_cast<int>(std::ceil(rect->x + rect->width));
  int bottom = static_cast<int>(std::ceil(rect->y + rect->height));
  if (right > x && bottom > y) gtk_widget_queue_draw_area(w->area, x, y, right - x, bottom - y);
}

void OsWinDrag(KivaroEvent *mouseDown) {
  Win *w = Find(KEGetOsWin(mouseDown));
  GdkWindow *gw = w ? gtk_widget_get_window(w->area) : nullptr;
  if (!gw || S().dragLoop) return;
  double rootX, rootY;
  if (!PointerOnScreen(&rootX, &rootY)) return;
  // Our own grab: the window manager's move would keep the release from us,
  // and the caller waits for it.
  GdkSeat *seat = gdk_display_get_default_seat(gdk_window_get_display(gw));
  if (gdk_seat_grab(seat, gw, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr, nullptr,
                    nullptr) != GDK_GRAB_SUCCESS)
    return;
  // A release that came before the grab ends the drag at once.
  GdkModifierType mask = static_cast<GdkModifierType>(0);
  gdk_device_get_state(Pointer(), gw, nullptr, &mask);
  if (!(mask & GDK_BUTTON1_MASK)) {
    gdk_seat_ungrab(seat);
    return;
  }
  S().dragWin = w;
  S().dragRootX = rootX;
  S().dragRootY = rootY;
  S().dragLoop = g_main_loop_new(nullptr, FALSE);
  ShellModalEnter();
  g_main_loop_run(S().dragLoop);
  ShellModalLeave();
  g_main_loop_unref(S().dragLoop);
  S().dragLoop = nullptr;
  S().dragWin = nullptr;
  gdk_seat_ungrab(seat);
}

OsWin OsWindowUnderMouse() {
  GdkDevice *pointer = Pointer();
  GdkWindow *under = pointer ? gdk_device_get_window_at_position(pointer, nullptr, nullptr) : nullptr;
  if (!under) return OSWIN_NULL;
  GdkWindow *top = gdk_window_get_toplevel(under);
  for (auto &[osWin, w] : S().windows)
    if (gtk_widget_get_window(w->window) == top && gtk_widget_get_visible(w->window)) return osWin;
  return OSWIN_NULL;
}

void OsGetMouseOnScreen(double *x, double *y) {
  double rootX = 0, rootY = 0;
  PointerOnScreen(&rootX, &rootY);
  if (x) *x = rootX;
  if (y) *y = rootY;
}

void OsWinSetSize(OsWin osWin, double width, double height) {
  if (Win *w = Find(osWin)) Place(w, w->x, w->y, width, height);
}

void OsGetMouseInWindow(OsWin osWin, double *x, double *y) {
  Win *w = Find(osWin);
  double rootX = 0, rootY = 0;
  bool known = w && PointerOnScreen(&rootX, &rootY);
  if (x) *x = known ? rootX - w->x : 0;
  if (y) *y = known ? rootY - w->y : 0;
}

void OsPreventWindowOrdering() {}

int OsCommandKeyDown() { return S().commandDown; }

void GtkShellFollowKeyboard() {
  GdkDevice *pointer = Pointer();
  GdkWindow *root = gdk_get_default_root_window();
  if (!pointer || !root) return;
  GdkModifierType mask = static_cast<GdkModifierType>(0);
  gdk_device_get_state(pointer, root, nullptr, &mask);
  FollowCommandKey(mask);
}

double OsScreenWidth() { return MainScreen().width; }
double OsScreenHeight() { return MainScreen().height; }

double ShellBackingScale(OsWin osWin) {
  Win *w = Find(osWin);
  return w ? gtk_widget_get_scale_factor(w->area) : 0;
}

OsContentView *DiscoContentView(Disco *disco) {
  return disco ? reinterpret_cast<OsContentView *>(Find(disco->osWin)) : nullptr;
}

// ---- os.h: cursors -----------------------------------------------------------------------------

void CursorSetArrow() { SystemCursor("default"); }
void CursorSetHand() { SystemCursor("pointer"); }
void CursorSetIBeam() {
  if (DarkBackground()) PictureCursor(CURSOR_TOOL_IBEAM, 1);
  else SystemCursor("text");
}
void CursorSetGrabber() { PictureCursor(CURSOR_TOOL_GRABBER, DarkBackground()); }
void CursorSetBrush() { PictureCursor(CURSOR_TOOL_BRUSH, DarkBackground()); }
void CursorSetMouth() { PictureCursor(CURSOR_TOOL_MOUTH, DarkBackground()); }

// ---- the backend's own ----------------------------------------------------------------------------

std::string GtkShellCursorName(OsWin osWin) {
  Win *w = Find(osWin);
  GdkWindow *gw = w ? gtk_widget_get_window(w->area) : nullptr;
  if (!gw || !S().cursor || gdk_window_get_cursor(gw) != S().cursor) return "";
  return S().cursorName;
}

GtkWidget *GtkShellToplevel(OsWin osWin) {
  Win *w = Find(osWin);
  return w ? w->window : nullptr;
}

GtkWidget *GtkShellArea(OsWin osWin) {
  Win *w = Find(osWin);
  return w ? w->area : nullptr;
}

cairo_surface_t *GtkShellBacking(OsWin osWin) {
  Win *w = Find(osWin);
  return w ? w->backing : nullptr;
}

OsWin GtkShellOsWinOf(GtkWidget *toplevel) {
  if (!toplevel) return OSWIN_NULL;
  for (auto &[osWin, w] : S().windows)
    if (w->window == toplevel) return osWin;
  return OSWIN_NULL;
}

void GtkShellSetInputContext(OsWin osWin, GtkIMContext *context) {
  Win *w = Find(osWin);
  if (!w || !context) return;
  DropInputContext(w);
  w->im = GTK_IM_CONTEXT(g_object_ref(context));
  ConnectInputContext(w);
}

// The committed text replaces the provisional text and reaches the core as
// typed characters.  What ends a composition is a phrase, one change for
// Undo; a character committed straight from its key (GTK's own context
// commits every key so) is typing as any other.
void GtkShellCommit(OsWin osWin, const char *text) {
  Win *w = Find(osWin);
  if (!w || !text) return;
  const bool phrase = w->composing;
  w->composing = false;
  GtkCoreRemoveMarkedText(w->osWin, w->kind);
  if (phrase) UndoEndTyping();
  for (uint32_t c : GtkTextCodePoints(text, strlen(text))) {
    // The window may close under a typed key.
    if (!Find(osWin)) return;
    DealWithKey(w, c, 0, 0);
  }
  if (phrase) UndoEndTyping();
  CaretMayHaveMoved(osWin);
}

// The provisional text goes into the text being edited as its marked range,
// never as keys; a text not being edited shows none (the input method still
// composes, and its commit is typed).
void GtkShellPreedit(OsWin osWin, const char *text, int cursorChars) {
  Win *w = Find(osWin);
  if (!w) return;
  size_t length = text ? strlen(text) : 0;
  // The caret inside the provisional text, `cursorChars` characters in.
  uint32_t caret = 0;
  std::vector<uint32_t> chars = GtkTextCodePoints(text ? text : "", length);
  for (int i = 0; i < cursorChars && i < static_cast<int>(chars.size()); i++)
    caret += static_cast<uint32_t>(Utf8LenOfCodePoint(chars[i]));
  std::string bytes;
  for (uint32_t c : chars) {
    char encoded[8];
    bytes.append(encoded, static_cast<size_t>(Utf8Encode(c, encoded)));
  }
  if (!bytes.empty()) w->composing = true;
  GtkCoreSetMarkedText(w->osWin, w->kind, bytes.c_str(), caret);
  UpdateCursorLocation(w);
}

void GtkShellEndComposing(OsWin osWin) {
  if (Win *w = Find(osWin)) EndComposing(w);
}

bool GtkShellInputCursorLocation(OsWin osWin, GdkRectangle *rect) {
  Win *w = Find(osWin);
  if (!w || !w->im || !rect) return false;
  *rect = w->imLocation;
  return true;
}

void GtkShellObserveEvents(GtkShellEventObserver observer, void *data) {
  S().observer = observer;
  S().observerData = data;
}

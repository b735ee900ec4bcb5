// SPDX-License-Identifier: GPL-3.0-or-later
// Program windows on a real X display: numbers, kinds, geometry, keys and
// the mouse through the window system, the window drag and the tracker.
#include <X11/extensions/XTest.h>
#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>

#include <cmath>

#include "shell/common/shell_common.h"
#include "shell/tests/gtk_gui_fixture.h"
#include "windows/ch_keys.h"
#include "windows/ch_track.h"

namespace {

using WindowTest = GtkGuiTest;

TEST_F(WindowTest, NumbersCountUpAndAreNeverReused) {
  for (int i = 0; i < 3; i++)
    windows.push_back(OsWinCreate("Kivaro", OSWIN_KIND_DOCUMENT, 1, 10, 40, 200, 150));
  EXPECT_EQ(windows, (std::vector<OsWin>{1, 2, 3}));
  OsWinClose(3);
  windows.push_back(OsWinCreate("Kivaro", OSWIN_KIND_DOCUMENT, 1, 10, 40, 200, 150));
  EXPECT_EQ(windows.back(), 4u);
  // The dead number names nothing, and nothing happens to it.
  OsWinFrame frame = {7, 7, 7, 7};
  EXPECT_EQ(OsWinGetFrame(3, &frame), KV_NOT_OK);
  EXPECT_EQ(frame.x, 7);
  OsWinShow(3);
  OsWinSetTitle(3, "gone");
  OsWinInvalidate(3);
  EXPECT_EQ(OsWinContentWidth(3), 0);
  EXPECT_EQ(OsWinGetCategory(3), 0);
  EXPECT_EQ(GtkShellToplevel(3), nullptr);
}

TEST_F(WindowTest, EachKindHasItsTitleAndResizing) {
  struct {
    OsWin osWin;
    long kind;
    const char *title;
    bool resizable;
  } cases[] = {
      {OsWinNewQiangWindow(OSWIN_NULL), OSWIN_KIND_DOCUMENT, "Kivaro", true},
      {OsWinNewDialog(1, 10, 10, 300, 100), OSWIN_KIND_DIALOG, "Dialog - Kivaro", false},
      {OsWinNewConversionBar(10, 10, 300, 40), OSWIN_KIND_CHOOSER, "Conversion Bar - Kivaro",
       false},
      {OsWinNewStrokingBox(10, 10, 600, 400), OSWIN_KIND_STROKING_BOX, "Stroking Box - Kivaro",
       true},
      {OsWinNewBrushTool(10, 10, 300, 300), OSWIN_KIND_BRUSH_TOOL, "Brush Tool - Kivaro", true},
  };
  for (const auto &c : cases) {
    windows.push_back(c.osWin);
    GtkWindow *w = GTK_WINDOW(GtkShellToplevel(c.osWin));
    ASSERT_NE(w, nullptr) << c.title;
    EXPECT_STREQ(gtk_window_get_title(w), c.title);
    EXPECT_EQ(gtk_window_get_resizable(w) != 0, c.resizable) << c.title;
    EXPECT_EQ(OsWinGetCategory(c.osWin), c.kind) << c.title;
    EXPECT_EQ(GtkShellOsWinOf(GTK_WIDGET(w)), c.osWin);
  }
  // The Stroking Box cannot be made smaller than 512 x 319.
  int w = 0, h = 0;
  gtk_widget_get_size_request(GtkShellArea(cases[3].osWin), &w, &h);
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 319);
}

TEST_F(WindowTest, AFrameReadAndGivenToANewWindowLiesExactlyOverTheOld) {
  OsWin a = OsWinCreate("A", OSWIN_KIND_DOCUMENT, 1, 120, 90, 300, 200);
  windows.push_back(a);
  ShowAndWait(a);
  int ax, ay;
  ScreenOrigin(a, &ax, &ay);
  EXPECT_EQ(ax, 120);
  EXPECT_EQ(ay, 90);
  OsWinFrame f;
  ASSERT_EQ(OsWinGetFrame(a, &f), KV_OK);
  EXPECT_EQ(f.x, 120);
  EXPECT_EQ(f.y, 90);
  EXPECT_EQ(f.width, 300);
  EXPECT_EQ(f.height, 200);
  OsWin b = OsWinCreate("B", OSWIN_KIND_DOCUMENT, 1, static_cast<double>(f.x),
                        static_cast<double>(f.y), static_cast<double>(f.width),
                        static_cast<double>(f.height));
  windows.push_back(b);
  ShowAndWait(b);
  int bx, by;
  ScreenOrigin(b, &bx, &by);
  EXPECT_EQ(bx, ax);
  EXPECT_EQ(by, ay);
  EXPECT_EQ(gtk_widget_get_allocated_width(GtkShellArea(b)), 300);
  EXPECT_EQ(gtk_widget_get_allocated_height(GtkShellArea(b)), 200);
}

TEST_F(WindowTest, WindowsFromAModelTakeItsSizeAndStepDiagonally) {
  OsWin first = OsWinCreate("Kivaro", OSWIN_KIND_DOCUMENT, 1, 100, 100, 400, 300);
  OsWin second = OsWinNewQiangWindow(first);
  OsWin third = OsWinNewQiangWindow(first);
  windows = {first, second, third};
  OsWinFrame f2, f3;
  ASSERT_EQ(OsWinGetFrame(second, &f2), KV_OK);
  ASSERT_EQ(OsWinGetFrame(third, &f3), KV_OK);
  EXPECT_EQ(f2.width, 400);
  EXPECT_EQ(f2.height, 300);
  EXPECT_GT(f2.x, 100);
  EXPECT_EQ(f3.x - f2.x, f2.x - 100);
  EXPECT_EQ(f3.y - f2.y, f2.y - 100);
}

TEST_F(WindowTest, KeysReachTheCoreAsItsCodes) {
  OsWin w = OsWinCreate("Kivaro", OSWIN_KIND_DOCUMENT, 1, 50, 50, 300, 200);
  windows.push_back(w);
  ShowAndWait(w);
  auto control = GDK_CONTROL_MASK;
  auto controlShift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  struct {
    guint keyval;
    GdkModifierType modifiers;
    uint32_t code;
  } cases[] = {
      {GDK_KEY_u, control, 252},
      {GDK_KEY_u, controlShift, 220},
      {GDK_KEY_2, control, KV_KEY_SPECIAL + 722},
      {GDK_KEY_Left, GdkModifierType(0), KV_KEY_SPECIAL + 702},
      {GDK_KEY_Left, control, KV_KEY_SPECIAL + 708},
      {GDK_KEY_Return, GdkModifierType(0), 13},
      // Alt-arrows: by words, the arrow with the command flag.
      {GDK_KEY_Left, GDK_MOD1_MASK, KV_KEY_SPECIAL + 702},
      {GDK_KEY_Right, GdkModifierType(GDK_MOD1_MASK | GDK_SHIFT_MASK), KV_KEY_SPECIAL + 703},
  };
  for (const auto &c : cases) {
    ClearEvents();
    Key(w, c.keyval, c.modifiers);
    std::vector<KivaroEvent> keys = EventsOfKind(KV_EV_KEY);
    ASSERT_EQ(keys.size(), 1u) << gdk_keyval_name(c.keyval);
    EXPECT_EQ(keys[0].key, c.code) << gdk_keyval_name(c.keyval);
    EXPECT_EQ(keys[0].osWin, w);
    EXPECT_EQ(keys[0].command, (c.modifiers & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) ? 1 : 0);
    EXPECT_EQ(keys[0].shift, (c.modifiers & GDK_SHIFT_MASK) ? 1 : 0);
  }
  // Numeric entry: four keys, one code.
  ClearEvents();
  Key(w, GDK_KEY_k, controlShift);
  Key(w, GDK_KEY_4);
  Key(w, GDK_KEY_2);
  Key(w, GDK_KEY_semicolon);
  std::vector<KivaroEvent> keys = EventsOfKind(KV_EV_KEY);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].key, KV_KEY_SPECIAL + 42);
  // Plain typing comes through the input context as its text.
  ClearEvents();
  Key(w, GDK_KEY_a);
  Key(w, GDK_KEY_b);
  Key(w, GDK_KEY_c);
  keys = EventsOfKind(KV_EV_KEY);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].key, uint32_t('a'));
  EXPECT_EQ(keys[2].key, uint32_t('c'));
}

TEST_F(WindowTest, ADoubleClickIsOneMouseDownOfCountTwo) {
  OsWin w = OsWinCreate("Kivaro", OSWIN_KIND_DOCUMENT, 1, 50, 50, 300, 200);
  windows.push_back(w);
  ShowAndWait(w);
  Click(w, 40, 30);
  Click(w, 40, 30);
  std::vector<KivaroEvent> downs = EventsOfKind(KV_EV_MOUSE_DOWN);
  ASSERT_EQ(downs.size(), 2u);
  EXPECT_EQ(downs[0].clicks, 1);
  EXPECT_EQ(downs[1].clicks, 2);
  EXPECT_DOUBLE_EQ(downs[1].x, 40);
  EXPECT_DOUBLE_EQ(downs[1].y, 30);
  // A right click in a document window is its own kind.
  Click(w, 60, 20, 3);
  EXPECT_EQ(EventsOfKind(KV_EV_RIGHT_MOUSE_DOWN).size(), 1u);
}

// A tracker as the core's mouse-down handlers register them.
std::vector<KivaroEvent> tracked;
void Track(KivaroEvent *event, void *) { tracked.push_back(*event); }

TEST_F(WindowTest, TheTrackerFollowsTheMouseOutsideTheWindowToItsRelease) {
  OsWin w = OsWinCreate("Kivaro", OSWIN_KIND_DOCUMENT, 1, 100, 100, 200, 150);
  windows.push_back(w);
  ShowAndWait(w);
  tracked.clear();
  onEvent = [&](KivaroEvent *e) {
    if (e->kind == KV_EV_MOUSE_DOWN) KivaroWaitForMouseUp(e, Track, w, nullptr, "test");
  };
  PointerTo(150, 150);
  Pump(50);
  PointerButton(1, true);
  Pump(50);
  PointerTo(170, 160);
  Pump(50);
  PointerTo(40, 30);  // outside, above and left of the window
  Pump(50);
  PointerButton(1, false);
  ASSERT_TRUE(PumpUntil([] { return !tracked.empty() && tracked.back().kind == KV_EV_MOUSE_UP; }));
  ASSERT_GE(tracked.size(), 3u);
  EXPECT_EQ(tracked.front().kind, KV_EV_MOUSE_DOWN);
  for (size_t i = 1; i + 1 < tracked.size(); i++) EXPECT_EQ(tracked[i].kind, KV_EV_MOUSE_DRAGGED);
  EXPECT_DOUBLE_EQ(tracked.back().x, -60);
  EXPECT_DOUBLE_EQ(tracked.back().y, -70);
  EXPECT_EQ(MouseTrackerActive(), 0);
}

int depthDuringDrag = -1;

TEST_F(WindowTest, WindowDragMovesTheWindowUntilTheRelease) {
  OsWin w = OsWinCreate("Kivaro", OSWIN_KIND_DOCUMENT, 1, 100, 100, 200, 150);
  windows.push_back(w);
  ShowAndWait(w);
  // The drag's own loop runs inside the mouse-down; the pointer moves and
  // is released from timers meanwhile.
  onEvent = [&](KivaroEvent *e) {
    if (e->kind != KV_EV_MOUSE_DOWN) return;
    g_timeout_add(50, [](gpointer) { PointerTo(160, 140); return G_SOURCE_REMOVE; }, nullptr);
    g_timeout_add(100, [](gpointer) {
      // The periodic tick stays out of the drag's loop.
      depthDuringDrag = ShellModalDepth();
      PointerTo(190, 170);
      return G_SOURCE_REMOVE;
    }, nullptr);
    g_timeout_add(150, [](gpointer) { PointerButton(1, false); return G_SOURCE_REMOVE; }, nullptr);
    OsWinDrag(e);
  };
  PointerTo(120, 110);
  Pump(50);
  PointerButton(1, true);
  ASSERT_TRUE(PumpUntil([&] { return OsWinContentLeft(w) == 170; }));
  Pump(100);
  EXPECT_EQ(OsWinContentLeft(w), 170);
  EXPECT_EQ(OsWinContentTop(w), 160);
  int x, y;
  ScreenOrigin(w, &x, &y);
  EXPECT_EQ(x, 170);
  EXPECT_EQ(y, 160);
  // The drag took its events: no tracker saw a mouse-up.
  EXPECT_TRUE(EventsOfKind(KV_EV_MOUSE_UP).empty());
  EXPECT_EQ(depthDuringDrag, 1);
  EXPECT_EQ(ShellModalDepth(), 0);
}

TEST_F(WindowTest, PointerQueriesAnswerInTheWindowsTerms) {
  OsWin w = OsWinCreate("Kivaro", OSWIN_KIND_DOCUMENT, 1, 100, 100, 200, 150);
  windows.push_back(w);
  ShowAndWait(w);
  PointerTo(130, 145);
  Pump(50);
  double x, y;
  OsGetMouseInWindow(w, &x, &y);
  EXPECT_DOUBLE_EQ(x, 30);
  EXPECT_DOUBLE_EQ(y, 45);
  EXPECT_EQ(OsWindowUnderMouse(), w);
  PointerTo(5, 5);
  Pump(50);
  EXPECT_EQ(OsWindowUnderMouse(), OSWIN_NULL);
  OsGetMouseInWindow(99, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

// Control pressed in a window, let go while another program's window has
// the keyboard, and the keyboard given back (as a window manager gives it,
// the pointer not moving over the window): the Command key is up again.
TEST_F(WindowTest, ControlLetGoInAnotherWindowIsUpOnceTheKeyboardComesBack) {
  OsWin w = OsWinCreate("Kivaro", OSWIN_KIND_DOCUMENT, 1, 100, 100, 200, 150);
  windows.push_back(w);
  ShowAndWait(w);
  // Another program's window: nothing of the program's sees its keys.
  GtkWidget *other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_move(GTK_WINDOW(other), 500, 100);
  gtk_window_set_default_size(GTK_WINDOW(other), 200, 150);
  gtk_widget_show(other);
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(other) != 0; }));
  PointerTo(5, 5);  // over neither window, and left there
  Display *x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  auto control = [x](bool press) {
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Control_L), press ? True : False, CurrentTime);
    GtkSettle();
  };
  GtkWidget *top = GtkShellToplevel(w);
  auto focus = [](GtkWidget *window) {
    gdk_window_focus(gtk_widget_get_window(window), GDK_CURRENT_TIME);
    return PumpUntil([window] { return gtk_window_has_toplevel_focus(GTK_WINDOW(window)) != 0; });
  };

  ASSERT_TRUE(focus(top));
  control(true);
  ASSERT_TRUE(PumpUntil([] { return OsCommandKeyDown() != 0; }));
  ASSERT_TRUE(focus(other));
  control(false);
  ASSERT_TRUE(focus(top));
  GtkSettle();
  EXPECT_EQ(OsCommandKeyDown(), 0);
  // Held while the keyboard comes back, it is held.
  ASSERT_TRUE(focus(other));
  control(true);
  ASSERT_TRUE(focus(top));
  GtkSettle();
  EXPECT_EQ(OsCommandKeyDown(), 1);
  control(false);
  gtk_widget_destroy(other);
}

}  // namespace

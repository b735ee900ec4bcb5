#include "shell/tests/gtk_gui_fixture.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/ch_err.h"
#include "windows/ch_dialog.h"
#include "windows/ch_qiang.h"

namespace {

Display *XDisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

void Origin(OsWin osWin, int *x, int *y) {
  *x = *y = -1;
  GtkWidget *area = GtkShellArea(osWin);
  if (area && gtk_widget_get_window(area)) gdk_window_get_origin(gtk_widget_get_window(area), x, y);
}

// The pointer over the window's content, so that the keyboard focus (which
// follows the pointer without a window manager) is the window's.
void PointInto(OsWin osWin, double x, double y) {
  int ox, oy;
  Origin(osWin, &ox, &oy);
  XTestFakeMotionEvent(XDisplay(), -1, ox + static_cast<int>(x), oy + static_cast<int>(y),
                       CurrentTime);
}

// Waits until the X server has handled everything sent so far and every
// event it made has been dispatched.
void Settle() {
  XSync(XDisplay(), False);
  for (int quiet = 0; quiet < 3;) {
    if (g_main_context_iteration(nullptr, FALSE)) {
      quiet = 0;
    } else {
      quiet++;
      g_usleep(5000);
    }
  }
}

void SendKey(KeySym sym, bool press) {
  XTestFakeKeyEvent(XDisplay(), XKeysymToKeycode(XDisplay(), sym), press ? True : False,
                    CurrentTime);
}

}  // namespace

void GtkGuiTest::SetUp() {
  static bool started = false;
  if (!started) {
    // Keys become text through GTK's own input context, not a daemon's.
    setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
    setenv("GDK_BACKEND", "x11", 0);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display: run under xvfb-run";
    started = true;
  }
  GtkShellObserveEvents(Observe, this);
}

namespace {

std::string freshHome;
guint answerSource = 0;

gboolean AnswerReports(gpointer) {
  static int up = 0;
  ErrResetForTest();
  up = DialogIsUp() ? up + 1 : 0;
  if (up > 40) DialogSendKey(13);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void GtkGuiTest::TearDown() {
  GtkShellObserveEvents(nullptr, nullptr);
  for (OsWin w : windows) OsWinClose(w);
  Pump(20);
  if (answerSource) g_source_remove(answerSource);
  answerSource = 0;
  if (!freshHome.empty()) std::filesystem::remove_all(freshHome);
  freshHome.clear();
}

std::string GtkGuiTest::UseFreshHome(const char *prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
  if (!mkdtemp(pattern.data())) return "";
  freshHome = pattern;
  for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME",
                           "XDG_STATE_HOME", "KIVARO_AUTORECOVERY"})
    setenv(name, freshHome.c_str(), 1);
  return freshHome;
}

OsWin GtkGuiTest::StartCoreAnsweringReports() {
  // Started once per process: a suite whose cases share one process starts
  // it in its first case and only answers reports again in the others.
  static bool coreStarted = false;
  if (!coreStarted) GtkShellStartCore();
  coreStarted = true;
  ErrResetForTest();
  if (!answerSource) answerSource = g_timeout_add(50, AnswerReports, nullptr);
  if (!QiangCurrent()) return OSWIN_NULL;
  OsWin first = QiangOsWin(QiangCurrent());
  PumpUntil([&] { return gtk_widget_get_mapped(GtkShellArea(first)); });
  Pump(150);
  return first;
}

void GtkGuiTest::Observe(const KivaroEvent *event, long, void *data) {
  auto *self = static_cast<GtkGuiTest *>(data);
  self->events_.push_back(*event);
  if (self->onEvent) self->onEvent(&self->events_.back());
}

std::vector<KivaroEvent> GtkGuiTest::EventsOfKind(int kind) const {
  std::vector<KivaroEvent> out;
  for (const KivaroEvent &e : events_)
    if (e.kind == kind) out.push_back(e);
  return out;
}

bool GtkGuiTest::PumpUntil(const std::function<bool()> &done, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done() && std::chrono::steady_clock::now() < end) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return done();
}

void GtkGuiTest::Pump(int ms) {
  PumpUntil([] { return false; }, ms);
}

void GtkGuiTest::ShowAndWait(OsWin osWin) {
  OsWinShow(osWin);
  GtkWidget *area = GtkShellArea(osWin);
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(area); }));
  gdk_display_sync(gdk_display_get_default());
  Pump(100);
}

void GtkGuiTest::ScreenOrigin(OsWin osWin, int *x, int *y) { Origin(osWin, x, y); }

void GtkGuiTest::Key(OsWin osWin, guint keyval, GdkModifierType modifiers) {
  PointInto(osWin, 5, 5);
  if (modifiers & GDK_CONTROL_MASK) SendKey(XK_Control_L, true);
  if (modifiers & GDK_SHIFT_MASK) SendKey(XK_Shift_L, true);
  if (modifiers & GDK_MOD1_MASK) SendKey(XK_Alt_L, true);
  SendKey(keyval, true);
  SendKey(keyval, false);
  if (modifiers & GDK_MOD1_MASK) SendKey(XK_Alt_L, false);
  if (modifiers & GDK_SHIFT_MASK) SendKey(XK_Shift_L, false);
  if (modifiers & GDK_CONTROL_MASK) SendKey(XK_Control_L, false);
  Settle();
}

void GtkGuiTest::Click(OsWin osWin, double x, double y, int button) {
  PointInto(osWin, x, y);
  PointerButton(button, true);
  PointerButton(button, false);
  Settle();
}

void GtkGuiTest::PointerTo(int screenX, int screenY) {
  XTestFakeMotionEvent(XDisplay(), -1, screenX, screenY, CurrentTime);
  XFlush(XDisplay());
}

void GtkGuiTest::PointerButton(int button, bool press) {
  XTestFakeButtonEvent(XDisplay(), static_cast<unsigned>(button), press ? True : False,
                       CurrentTime);
  XFlush(XDisplay());
}

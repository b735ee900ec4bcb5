// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/tests/gtk_gui_fixture.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtkunixprint.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/ch_err.h"
#include "core/ch_path.h"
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
// A window the program opened a moment ago may not be on the screen yet:
// a real event sent now would land on whatever lies under it.
void PointInto(OsWin osWin, double x, double y) {
  GtkWidget *area = GtkShellArea(osWin);
  if (area && !gtk_widget_get_mapped(area)) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!gtk_widget_get_mapped(area) && std::chrono::steady_clock::now() < end)
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    gdk_display_sync(gdk_display_get_default());
  }
  int ox, oy;
  Origin(osWin, &ox, &oy);
  XTestFakeMotionEvent(XDisplay(), -1, ox + static_cast<int>(x), oy + static_cast<int>(y),
                       CurrentTime);
}

void SendKey(KeySym sym, bool press) {
  XTestFakeKeyEvent(XDisplay(), XKeysymToKeycode(XDisplay(), sym), press ? True : False,
                    CurrentTime);
}

void FindFormatMenu(GtkWidget *widget, gpointer found) {
  if (!g_strcmp0(gtk_widget_get_name(widget), "kivaro-file-format"))
    *static_cast<GtkWidget **>(found) = widget;
  else if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(GTK_CONTAINER(widget), FindFormatMenu, found);
}

// Presses the panel's accept button once the panel shows the answer (its
// folder read, a file named), and again every half second while the panel
// stays up: a panel still busy with its folder lets a press go by, as a
// user would see and press again.  After 20 seconds the panel is cancelled,
// so that a panel that never answers fails the case instead of hanging it.
struct PanelPress {
  GtkWidget *panel;
  std::string folder;  // the folder the panel must show first ("" any)
  gint64 deadline;
  gint64 pressed = 0;  // when last pressed (0: not yet)
  bool gone = false;
};

gboolean PressAccept(gpointer data) {
  PanelPress *p = static_cast<PanelPress *>(data);
  if (p->gone) {
    delete p;
    return G_SOURCE_REMOVE;
  }
  gint64 now = g_get_monotonic_time();
  if (now > p->deadline) {
    ADD_FAILURE() << "the file panel did not answer its accept button";
    gtk_dialog_response(GTK_DIALOG(p->panel), GTK_RESPONSE_CANCEL);
    return G_SOURCE_CONTINUE;  // until the panel is gone
  }
  GtkFileChooser *chooser = GTK_FILE_CHOOSER(p->panel);
  gchar *folder = gtk_file_chooser_get_current_folder(chooser);
  gchar *chosen = gtk_file_chooser_get_filename(chooser);
  bool ready = chosen && (p->folder.empty() || (folder && p->folder == folder));
  g_free(folder);
  g_free(chosen);
  if (ready && (!p->pressed || now - p->pressed > 500000)) {
    p->pressed = now;
    gtk_dialog_response(GTK_DIALOG(p->panel), GTK_RESPONSE_ACCEPT);
  }
  return G_SOURCE_CONTINUE;
}

void PressAcceptWhenReady(GtkWidget *panel, const std::string &folder) {
  PanelPress *p = new PanelPress{panel, folder, g_get_monotonic_time() + 20 * G_USEC_PER_SEC};
  g_signal_connect(panel, "destroy", G_CALLBACK(+[](GtkWidget *, gpointer data) {
    static_cast<PanelPress *>(data)->gone = true;
  }), p);
  g_timeout_add(50, PressAccept, p);
}

}  // namespace

bool GtkSelectPrinter(GtkWidget *root, const char *name) {
  if (GTK_IS_CONTAINER(root)) {
    bool found = false;
    GList *children = gtk_container_get_children(GTK_CONTAINER(root));
    for (GList *l = children; l && !found; l = l->next) found = GtkSelectPrinter(GTK_WIDGET(l->data), name);
    g_list_free(children);
    if (found) return true;
  }
  if (!GTK_IS_TREE_VIEW(root)) return false;
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(root));
  GtkTreeIter row;
  for (bool more = model && gtk_tree_model_get_iter_first(model, &row); more;
       more = gtk_tree_model_iter_next(model, &row))
    for (int c = 0; c < gtk_tree_model_get_n_columns(model); c++) {
      if (!g_type_is_a(gtk_tree_model_get_column_type(model, c), G_TYPE_OBJECT)) continue;
      GObject *object = nullptr;
      gtk_tree_model_get(model, &row, c, &object, -1);
      bool found = object && GTK_IS_PRINTER(object) && strcmp(gtk_printer_get_name(GTK_PRINTER(object)), name) == 0;
      if (object) g_object_unref(object);
      if (found) {
        gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(root)), &row);
        return true;
      }
    }
  return false;
}

void GtkSettle(int pauseMs) {
  XSync(XDisplay(), False);
  for (int quiet = 0; quiet < 3;) {
    if (g_main_context_iteration(nullptr, FALSE)) {
      quiet = 0;
    } else {
      quiet++;
      g_usleep(static_cast<gulong>(pauseMs) * 1000);
    }
  }
}

void GtkAnswerFilePanel(GtkWidget *panel, void *data) {
  PanelAnswer *a = static_cast<PanelAnswer *>(data);
  a->panels++;
  GtkFileChooser *chooser = GTK_FILE_CHOOSER(panel);
  bool save = gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE;
  GtkWidget *formats = nullptr;
  if (GtkWidget *extra = gtk_file_chooser_get_extra_widget(chooser)) FindFormatMenu(extra, &formats);
  if (formats) a->shownFormat = gtk_combo_box_get_active(GTK_COMBO_BOX(formats));
  if (save) {
    gchar *name = gtk_file_chooser_get_current_name(chooser);
    a->shownName = name ? name : "";
    g_free(name);
  }
  if (!a->accept) {
    gtk_dialog_response(GTK_DIALOG(panel), GTK_RESPONSE_CANCEL);
    return;
  }
  if (formats && a->format >= 0) gtk_combo_box_set_active(GTK_COMBO_BOX(formats), a->format);
  if (save) {
    if (!a->folder.empty()) gtk_file_chooser_set_current_folder(chooser, a->folder.c_str());
    if (!a->name.empty()) gtk_file_chooser_set_current_name(chooser, a->name.c_str());
    PressAcceptWhenReady(panel, a->folder);
    return;
  }
  // An open panel selects the file once it has read the folder.
  gtk_file_chooser_set_filename(chooser, (a->folder + "/" + a->name).c_str());
  PressAcceptWhenReady(panel, "");
}

namespace {

// What GTK and the libraries under it reported as a critical (a failed
// check of what the program handed them: a widget used before it was
// realized, an object of the wrong type) or a warning during the case.
// GTK logs through the structured writer, so the writer is the one place
// that sees every message.
std::mutex loggedLock;
std::vector<std::string> logged;
std::vector<std::string> allowed;  // texts of warnings the case allows

GLogWriterOutput RecordLog(GLogLevelFlags level, const GLogField *fields, gsize count, gpointer data) {
  if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
    std::string domain, message;
    for (gsize i = 0; i < count; i++) {
      const char *value = static_cast<const char *>(fields[i].value);
      if (!value) continue;
      if (!strcmp(fields[i].key, "GLIB_DOMAIN")) domain = value;
      else if (!strcmp(fields[i].key, "MESSAGE")) message = value;
    }
    static const char *const kWatched[] = {"Gtk", "Gdk", "GLib", "GLib-GObject", "GLib-GIO", "Pango", "GdkPixbuf"};
    for (const char *watched : kWatched)
      if (domain == watched) {
        std::lock_guard<std::mutex> hold(loggedLock);
        logged.push_back(domain + ((level & G_LOG_LEVEL_CRITICAL) ? "-CRITICAL: " : "-WARNING: ") + message);
      }
  }
  return g_log_writer_default(level, fields, count, data);
}

}  // namespace

void GtkGuiTest::SetUp() {
  static bool started = false;
  if (!started) {
    g_log_set_writer_func(RecordLog, nullptr, nullptr);
    // Keys become text through GTK's own input context, not a daemon's.
    setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
    setenv("GDK_BACKEND", "x11", 0);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display: run under xvfb-run";
    started = true;
  }
  GtkShellObserveEvents(Observe, this);
  std::lock_guard<std::mutex> hold(loggedLock);
  logged.clear();
  allowed.clear();
}

void GtkGuiTest::AllowReported(const std::string &text) {
  std::lock_guard<std::mutex> hold(loggedLock);
  allowed.push_back(text);
}

namespace {

std::string freshHome;
guint answerSource = 0;

// The build tree's library holds no dictionaries: pointing at text there
// makes a report about the missing files ready for the next tick. Such a
// report never shows, so no test's real click lands on its box instead of
// the window under the pointer.
ReporterOps programReporter;
// Report boxes up now (a report's box runs modally, so they can nest).
int reportUp = 0;

int MessageUnlessAboutTheLibrary(const char *line1, const char *line2, int *stop) {
  char library[KV_PATH_MAX];
  if (line2 && GetKivaroPath(library, sizeof library, PATH_LIBRARY) == KV_OK && library[0] &&
      strstr(line2, library)) {
    if (stop) *stop = 0;
    return 0;
  }
  if (!programReporter.messageWithStop) return 0;
  reportUp++;
  int ticked = programReporter.messageWithStop(line1, line2, stop);
  reportUp--;
  return ticked;
}

gboolean AnswerReports(gpointer) {
  static int up = 0;
  ErrResetForTest();
  // Only a report's box: a dialog the case opened itself is the case's to
  // read and answer, however long that takes on a busy machine.
  up = reportUp > 0 && DialogIsUp() ? up + 1 : 0;
  if (up > 40) DialogSendKey(13);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void GtkGuiTest::TearDown() {
  GtkShellObserveEvents(nullptr, nullptr);
  for (OsWin w : windows) OsWinClose(w);
  Pump(20);
  {
    std::lock_guard<std::mutex> hold(loggedLock);
    for (const std::string &m : logged) {
      bool allow = m.find("-WARNING: ") != std::string::npos;
      allow = allow && std::any_of(allowed.begin(), allowed.end(),
                                   [&](const std::string &a) { return m.find(a) != std::string::npos; });
      if (!allow) ADD_FAILURE() << "reported while the case ran: " << m;
    }
    logged.clear();
    allowed.clear();
  }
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
                           "XDG_STATE_HOME", "XDG_CACHE_HOME", "KIVARO_AUTORECOVERY"})
    setenv(name, freshHome.c_str(), 1);
  return freshHome;
}

OsWin GtkGuiTest::StartCoreAnsweringReports() {
  // Started once per process: a suite whose cases share one process starts
  // it in its first case and only answers reports again in the others.
  static bool coreStarted = false;
  if (!coreStarted) {
    GtkShellStartCore();
    programReporter = ReporterGetOps();
    ReporterOps ops = programReporter;
    ops.messageWithStop = MessageUnlessAboutTheLibrary;
    ReporterSetOps(&ops);
  }
  coreStarted = true;
  ErrResetForTest();
  // Below GTK's redraw, as the shell's own timers: one due at every turn of
  // a long job's poll would keep the windows from painting.
  if (!answerSource) answerSource = g_timeout_add_full(kBelowRedraw, 50, AnswerReports, nullptr, nullptr);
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
  GtkSettle();
}

void GtkGuiTest::Click(OsWin osWin, double x, double y, int button) {
  PointInto(osWin, x, y);
  PointerButton(button, true);
  PointerButton(button, false);
  GtkSettle();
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

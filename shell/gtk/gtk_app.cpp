// SPDX-License-Identifier: GPL-3.0-or-later
// The program's life on GtkApplication: the display check, the core's
// start-up with the program's folder, the periodic tick, files handed over
// by the desktop or the command line, activation, and quitting.
#include <glib-unix.h>
#include <pango/pangocairo.h>
#include <link.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/kv_version.h"
#include "shell/common/ch_init.h"
#include "shell/common/shell_common.h"
#include "shell/gtk/gtk_shell.h"
#include "windows/ch_disco.h"
#include "windows/ch_tick.h"

namespace {

constexpr guint TICK_MS = 250;
constexpr char APPLICATION_ID[] = "org.kivaro.Kivaro";
// The class of every window (WM_CLASS), whatever name the program was started
// by: the desktop entry's StartupWMClass, by which a dock matches the windows
// to the entry.
constexpr char WINDOW_CLASS[] = "Kivaro";

GtkApplication *application = nullptr;
bool appActive = false;

// The folder holding the program, ending in "/", as the core's start-up
// takes it.  A path that does not fit ends the program: nothing of the
// core could be found.
void ProgramFolder(char *folder, size_t size) {
  ssize_t n = readlink("/proc/self/exe", folder, size);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    fprintf(stderr, "applicationWillFinishLaunching: cPath buffer too small\n");
    exit(-1);
  }
  folder[n] = 0;
  if (char *slash = strrchr(folder, '/')) slash[1] = 0;
}

FILE *startTimes = nullptr;
bool startTimesDone = false;

int StartStep(const char *step) {
  GtkShellStartMark(step);
  return 1;
}

int CountLibrary(dl_phdr_info *info, size_t, void *count) {
  if (info->dlpi_name && *info->dlpi_name) ++*static_cast<int *>(count);
  return 0;
}

// An address no bus can be at (a path below a file).
constexpr char kNoBusAddress[] = "unix:path=/dev/null/bus";
bool placeholderAddress = false;

// False when GLib could only look for a session bus by starting
// dbus-launch and there is none to start: no address given, no bus socket in
// the runtime folder, no dbus-launch on the path.
bool SessionBusReachable() {
  const char *address = getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  if (const char *runtime = getenv("XDG_RUNTIME_DIR")) {
    gchar *socket = g_build_filename(runtime, "bus", nullptr);
    bool there = g_file_test(socket, G_FILE_TEST_EXISTS);
    g_free(socket);
    if (there) return true;
  }
  gchar *launcher = g_find_program_in_path("dbus-launch");
  bool launchable = launcher != nullptr;
  g_free(launcher);
  return launchable;
}

guint firstFrameSource = 0;
bool firstFrameDone = false;

gboolean FinishFirstFrame(gpointer) {
  firstFrameSource = 0;
  if (!firstFrameDone) {
    firstFrameDone = true;
    KivaroFirstFrameDrawn();
  }
  return G_SOURCE_REMOVE;
}

gboolean OnTerminateSignal(gpointer) {
  GtkShellQuit();
  return G_SOURCE_CONTINUE;
}

void OnStartup(GApplication *app, gpointer) {
  // The program runs on while its windows are hidden (closing the last
  // sub-window keeps the window hidden); closing the last window or Quit
  // ends it.
  g_application_hold(app);
  // The first window's input method (IBus's watches the session bus) would
  // try dbus-launch too, so the placeholder stays until it is made.
  GtkShellStartCore();
  if (placeholderAddress) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    placeholderAddress = false;
  }
  g_unix_signal_add(SIGTERM, OnTerminateSignal, nullptr);
}

void OnActivate(GApplication *, gpointer) { GtkCoreEnsureWindow(); }

void OnOpen(GApplication *, GFile **files, gint count, const gchar *, gpointer) {
  for (gint i = 0; i < count; i++) {
    gchar *path = g_file_get_path(files[i]);
    if (path) GtkShellOpenFile(path);
    g_free(path);
  }
  GtkCoreEnsureWindow();
}

// The application is active while one of its windows is; a focus change
// between two windows passes through neither, so it is decided when idle.
gboolean CheckActive(gpointer) {
  bool active = false;
  for (GList *l = gtk_window_list_toplevels(); l; l = g_list_delete_link(l, l))
    if (gtk_window_is_active(GTK_WINDOW(l->data)) && GtkShellOsWinOf(GTK_WIDGET(l->data)))
      active = true;
  if (active != appActive) {
    appActive = active;
    GtkCoreAppActive(active);
  }
  return G_SOURCE_REMOVE;
}

// The command line's own options, read before any display is opened, so
// that --help and --version work where no display is (a terminal, a
// package build).  GTK's options (--display and the rest) are read here
// too and listed by --help-all.  Answers -1 to go on with the program,
// else the exit status.
int ReadOptions(int *argc, char ***argv) {
  gboolean version = FALSE;
  const GOptionEntry entries[] = {
      {"version", 0, 0, G_OPTION_ARG_NONE, &version, "Show the program's version and end", nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  GOptionContext *context = g_option_context_new("[FILE…]");
  g_option_context_set_summary(
      context,
      "Kivaro: reading, writing and studying Chinese.\n\n"
      "Each FILE opens as a pane of the current window (in a window of its own\n"
      "with Options > Separate New Windows); with none, the welcome text or an\n"
      "empty text opens.  When Kivaro is already running in this session, the\n"
      "files are handed to it.  Type pinyin and press / or Ctrl+T to convert it\n"
      "to hanzi, or type through the desktop's input method (IBus, Fcitx).\n\n"
      "Exit status: 0 normally, 1 when it cannot start (no display), 2 for a\n"
      "wrong command line, 3 when out of memory.  See kivaro(1).");
  g_option_context_add_main_entries(context, entries, nullptr);
  // GTK's group without opening a display: that is gtk_init_check's, after.
  g_option_context_add_group(context, gtk_get_option_group(FALSE));
  GError *error = nullptr;
  bool parsed = g_option_context_parse(context, argc, argv, &error);
  g_option_context_free(context);
  if (!parsed) {
    fprintf(stderr, "kivaro: %s\nRun \"kivaro --help\" to see the options.\n", error->message);
    g_error_free(error);
    return 2;
  }
  if (version) {
    printf("kivaro %s\n", KV_VERSION_TEXT);
    return 0;
  }
  return -1;
}

// Idle work (laying out ahead) between events, at a priority below input
// and drawing, armed by the tick while some is left.
guint idleWorkSource = 0;

gboolean IdleWork(gpointer) {
  if (ShellIdleWorkFire()) return G_SOURCE_CONTINUE;
  idleWorkSource = 0;
  return G_SOURCE_REMOVE;
}

gboolean Tick(gpointer) {
  int armed = ShellTickTimeout(nullptr);
  if (armed && !idleWorkSource && TickIdleWorkLeft())
    idleWorkSource = g_idle_add_full(G_PRIORITY_LOW, IdleWork, nullptr, nullptr);
  return armed ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}  // namespace

void GtkShellStartMark(const char *stage) {
  if (startTimesDone) return;
  if (!startTimes) {
    const char *path = getenv("KIVARO_START_TIMES");
    if (!path || !*path || !(startTimes = fopen(path, "we"))) {
      startTimesDone = true;
      return;
    }
  }
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  fprintf(startTimes, "%s %lld\n", stage, (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  fflush(startTimes);
  if (strcmp(stage, "first frame") == 0) {
    int libraries = 0;
    dl_iterate_phdr(CountLibrary, &libraries);
    fprintf(startTimes, "libraries %d\n", libraries);
    fclose(startTimes);
    startTimes = nullptr;
    startTimesDone = true;
  }
}

void GtkShellStartCore() {
  DiscoBlockDrawing(OPT_SET);
  char folder[KV_PATH_MAX];
  ProgramFolder(folder, sizeof folder);
  GtkShellKeepPaper();
  if (getenv("KIVARO_START_TIMES")) InitSetStepObserver(StartStep);
  InitTablesAfterFirstFrame();
  KivaroInitialize(folder);
  InitSetStepObserver(nullptr);
  g_timeout_add_full(kBelowRedraw, TICK_MS, Tick, nullptr, nullptr);
  g_timeout_add_seconds(1, FinishFirstFrame, nullptr);
  DiscoBlockDrawing(OPT_CLEAR);
  GtkCoreLaunched();
  GtkShellStartMark("waiting for the first frame");
}

void GtkShellFirstFrameDrawn() {
  if (firstFrameDone || firstFrameSource) return;
  // After the frame: below drawing and input.
  firstFrameSource = g_idle_add_full(G_PRIORITY_LOW, FinishFirstFrame, nullptr, nullptr);
}

void GtkShellActivityChanged() {
  // Windows made without the application (tests of the backend) have no
  // application to activate.
  if (application) g_idle_add(CheckActive, nullptr);
}

bool GtkShellQuit() { return ShellQuit(); }

void ShellEndRun() {
  GtkShellStoreClipboard();
  if (application) g_application_quit(G_APPLICATION(application));
}

bool GtkShellOpenFile(const char *path) {
  if (!path || strlen(path) >= KV_PATH_MAX) {
    fprintf(stderr, "kivaro: a path of %zu bytes is too long to open\n", path ? strlen(path) : 0);
    return false;
  }
  GtkCoreOpenFile(path);
  return true;
}

int KivaroGtkMain(int argc, char **argv) {
  // Window placement and the window under the pointer need X11; Wayland
  // desktops serve it through XWayland.
  setenv("GDK_BACKEND", "x11", 0);
  int status = ReadOptions(&argc, &argv);
  if (status >= 0) return status;
  // Pango reads the font configuration on a thread of its own from the
  // moment the font map exists.  Made here, that reading runs while the
  // display is opened and the application starts, instead of holding up
  // the first measure of the menu bar.  (The map is the main thread's, the
  // one GTK takes.)
  pango_cairo_font_map_get_default();
  GtkShellStartMark("gtk_init");
  gdk_set_program_class(WINDOW_CLASS);
  if (!gtk_init_check(&argc, &argv)) {
    const char *name = getenv("DISPLAY");
    fprintf(stderr, "kivaro: cannot open display %s\n",
            name && *name ? name : "(DISPLAY is not set)");
    return 1;
  }
  // The first window's picture, at the screen's size, is made (and read
  // once by the display) while the program starts.
  GtkPictureBeginAheadForScreen();
  // One program per user session: a second start hands its files (or, with
  // none, a request for a window) to the running one and ends.  Without a
  // session bus every start runs on its own.
  GtkShellStartMark("application");
  // With no session bus to be had, GLib would still try to start one
  // through dbus-launch at registration (a fork and a failed exec); an
  // address that fails at once spares that and gives the same outcome.  It
  // is taken back once the first window is made, so nothing the program
  // runs inherits it.
  if (!SessionBusReachable()) {
    setenv("DBUS_SESSION_BUS_ADDRESS", kNoBusAddress, 1);
    placeholderAddress = true;
  }
  application = gtk_application_new(APPLICATION_ID, G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(application, "startup", G_CALLBACK(OnStartup), nullptr);
  g_signal_connect(application, "activate", G_CALLBACK(OnActivate), nullptr);
  g_signal_connect(application, "open", G_CALLBACK(OnOpen), nullptr);
  status = g_application_run(G_APPLICATION(application), argc, argv);
  g_object_unref(application);
  application = nullptr;
  return status;
}

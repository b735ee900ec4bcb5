// SPDX-License-Identifier: GPL-3.0-or-later
// Random walks through the program on the GTK shell (under Xvfb): the
// walker's seeded steps (walker_steps.h) sent as a user's input: menu items
// activated in the window's menu bar, or chosen by their Control keys typed
// as a quick hand types them (every event queued before the first is
// handled, so a panel the key opens takes the releases), keys as GDK key
// events to the window (a hanzi is composed from its pinyin as an input
// method composes it, where the window takes typing, and committed),
// clicks, drags and pointer moves through XTest, the
// close button as the window system's delete request, resizes through the
// window's size.  Questions run modally are answered while their window is
// up, as the step's answers say (the rest with Cancel); a save panel gets a
// new file name for each Save answered, an open panel the file the walk
// saved last for each OK answered; context menus choose the step's item;
// other panels are cancelled.  A dialog left up outside a modal run (Tab Width, Hanzi
// Filter, a chooser) gets the step's button clicked after the step, or is
// left up.
// After every step, read from the GTK side:
//   - no invalid-structure, internal-error or buffer-pool report was shown,
//     and no fatal alert;
//   - a window is on the screen, or the program has ended through Quit
//     with no window left;
//   - with every key let go, the program takes the Command key as up;
//   - with nothing up (no dialog, panel, field or nested loop) every menu
//     is enabled, every name a save panel of the step was given names a file
//     written (unless a question or report came after the panel), and no
//     save's temporary file is left;
//   - no file handed over waits to be opened once nothing holds the main
//     loop (a step may hand one over, while its first question is up);
//   - no text nor dialog field keeps an input method's provisional text
//     (every composition of a step ends in its commit);
//   - with nothing up, the caret is kept where the current text's caret
//     stands (a blink inverts the rectangle kept), once the step's tick
//     turns have placed it;
//   - every window's backing picture (what its screen shows) equals a
//     fresh full drawing of it, once GTK has drawn what was asked;
//   - every shown text's rows are those of a fresh layout at the settings
//     of the moment (walker_steps.h, CheckShownRows);
//   - the Instant Look-up pane names no markup character nor a line end.
// Every walk starts with the pointer at the screen's far corner.
// Each walk runs in a child process of its own (GTK and the core start once
// per process); a failing walk is shortened to the fewest steps that still
// fail the same way and printed with its seed.
//
//   KV_GTK_WALK_SEED=n     the first seed (default 1)
//   KV_GTK_WALK_SEEDS=n    how many seeds (default 3)
//   KV_GTK_WALK_STEPS=n    steps per seed (default 25)
//   KV_GTK_WALK_SECONDS=n  instead of a seed count: new seeds until the time is up
//   KV_GTK_WALK_SHOW=1     print every step of every walk
//   KV_GTK_WALK_CASE=text  of the scripted walks only those whose description holds the text
//   KV_GTK_WALK_FULL_LIBRARY=dir  a full data build copied over the build tree's library
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtkunixprint.h>

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/ch_err.h"
#include "core/ch_opt.h"
#include "core/ch_utf8.h"
#include "dict/ch_dictfile.h"
#include "documents/ch_open.h"
#include "lookup/ch_pronounce.h"
#include "shell/common/ch_dispatch.h"
#include "shell/common/menu_model.h"
#include "shell/common/shell_common.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/tests/gtk_gui_fixture.h"
#include "shell/tests/pdf_text.h"
#include "shell/tests/walker_steps.h"
#include "textmodel/ch_twxt.h"
#include "windows/ch_caret.h"
#include "windows/ch_dialog.h"
#include "windows/ch_instant.h"
#include "windows/ch_disco.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rover.h"
#include "windows/ch_show.h"
#include "windows/ch_titlebar.h"
#include "textmodel/ch_w.h"
#include "windows/ch_keys.h"
#include "windows/ch_vindo.h"

namespace fs = std::filesystem;
using namespace walk;

namespace {

// ---- the program in the child: input --------------------------------------------------------

fs::path home;
int savedFiles = 0;
std::deque<uint32_t> answers;   // the step's answers to questions, in order
int saveNamesLeft = 0;          // save panels the step's Save answers name
int openNamesLeft = 0;          // open panels the step's OK answers accept
std::vector<std::string> stepSaves;  // the names the step's save panels were given
size_t shownAtLastSave = 0;     // questions and reports answered before the last save panel
int popupItem = -1;             // the step's context-menu item (-1: none)
bool handOverNovel = false;     // the file to hand over is a long text
int handOverNested = -1;        // or a document of nested elements of this kind
bool handOverLeft = false;      // the step hands a file over and has not yet
int handedFiles = 0;
std::vector<std::string> shown; // the lines of every question and report answered
std::string fatalAlert;

Display *WalkerDisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

// The X server's and the main loop's work settled, with the short pauses of
// a walk (it settles after every key).
void SettleWalker() { GtkSettle(3); }

bool PumpUntil(const std::function<bool()> &done, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done() && std::chrono::steady_clock::now() < end)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  return done();
}

bool Mapped(OsWin w) {
  GtkWidget *area = w != OSWIN_NULL ? GtkShellArea(w) : nullptr;
  return area && gtk_widget_get_mapped(area);
}

// A new text file handed to the running program, as the desktop hands over
// a file opened while the program runs (a second start): queued while a
// question holds the main loop, opened by the tick once none does.
void HandOver() {
  handOverLeft = false;
  fs::path path = home / "handed" / ((handOverNovel ? "novel" : "note") + std::to_string(++handedFiles) + ".txt");
  if (handOverNested >= 0) path.replace_filename("nested" + std::to_string(handedFiles) + ".kivaro");
  fs::create_directories(path.parent_path());
  if (handOverNested >= 0)
    WriteNestedDocument(path, handOverNested);
  else if (handOverNovel)
    WriteNovel(path);
  else
    std::ofstream(path) << "handed over " << handedFiles << "\n";
  GtkShellOpenFile(path.c_str());
  GtkCoreEnsureWindow();
}

// A question run modally: its window holds the keys and the pointer while
// its loop runs.  A dialog left up outside a modal run (a chooser, Tab
// Width) holds neither, even while some other nested loop (a clipboard
// read) runs under it: answering it from here would run its choice inside
// that loop and inside this timer, which cannot fire again for a question
// the choice asks.
bool QuestionRunsModally() {
  GtkWidget *top = DialogIsUp() ? GtkShellToplevel(DialogOsWin()) : nullptr;
  return top && ShellModalDepth() > 0 && gtk_grab_get_current() == top;
}

// The print dialog, when the step answered OK (one OK an open panel would
// take): GTK's file printer chosen, as a click on its row chooses it, with a
// new PDF in the saved folder, and Print once the printer is ready; the
// PDF is then a file the step must leave (SavesLeftTheirFiles).  True while
// it is so answered; false to cancel it (no OK left, or the file printer
// not ready in 20 seconds).
bool PrintToFile(GtkWidget *top) {
  static GtkWidget *printing = nullptr;
  static gint64 deadline = 0;
  GtkPrintUnixDialog *dialog = GTK_PRINT_UNIX_DIALOG(top);
  if (top != printing) {
    if (openNamesLeft <= 0) return false;
    openNamesLeft--;
    printing = top;
    g_signal_connect(top, "destroy", G_CALLBACK(+[](GtkWidget *, gpointer) { printing = nullptr; }), nullptr);
    deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    std::string name = "print" + std::to_string(++savedFiles) + ".pdf";
    stepSaves.push_back(name);
    shownAtLastSave = shown.size();
    GtkPrintSettings *settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gchar *uri = g_filename_to_uri((home / "saved" / name).c_str(), nullptr, nullptr);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    gtk_print_unix_dialog_set_settings(dialog, settings);
    g_object_unref(settings);
    return true;
  }
  if (g_get_monotonic_time() > deadline) return false;
  GtkPrinter *printer = gtk_print_unix_dialog_get_selected_printer(dialog);
  if (!printer || strcmp(gtk_printer_get_name(printer), "Print to File") != 0) {
    GtkSelectPrinter(top, "Print to File");
    return true;
  }
  if (!gtk_printer_has_details(printer)) return true;
  gtk_dialog_response(GTK_DIALOG(top), GTK_RESPONSE_OK);
  printing = nullptr;
  return true;
}

// Questions and reports: answered once their window is on the screen, with
// the step's next answer; an answer the question has no button for, and
// every question past the step's answers, is Cancel.  Context menus over a
// window choose the step's item when it is enabled, else close.  The print
// dialog prints to a file when the step answered OK; panels other than
// open and save (fonts, colours, printing otherwise) and the fatal alert
// are cancelled (the alert is kept as a failure).
gboolean Answer(gpointer) {
  if (DialogMode() == DIALOG_MODE_BUTTONS && QuestionRunsModally() && Mapped(DialogOsWin()) &&
      !DialogHasResult()) {
    const char *l1 = DialogLine1(), *l2 = DialogLine2();
    shown.push_back(std::string(l1 ? l1 : "") + " " + (l2 ? l2 : ""));
    if (handOverLeft) HandOver();
    uint32_t key = DIALOG_KEY_CANCEL;
    if (!answers.empty()) {
      key = answers.front();
      answers.pop_front();
    }
    DialogSendKey(key);
    if (!DialogHasResult()) DialogCancel();
    return G_SOURCE_CONTINUE;
  }
  for (Qiang *q = QiangFirst(); q; q = QiangNext(q)) {
    GtkWidget *area = GtkShellArea(QiangOsWin(q));
    if (!area) continue;
    for (GList *l = gtk_menu_get_for_attach_widget(area); l; l = l->next) {
      GtkWidget *menu = GTK_WIDGET(l->data);
      if (!gtk_widget_get_mapped(menu)) continue;
      GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
      guint count = g_list_length(items);
      GtkWidget *item = popupItem >= 0 && count ? GTK_WIDGET(g_list_nth_data(items, popupItem % count)) : nullptr;
      g_list_free(items);
      popupItem = -1;
      if (item && gtk_widget_is_sensitive(item)) gtk_menu_item_activate(GTK_MENU_ITEM(item));
      gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
      return G_SOURCE_CONTINUE;
    }
  }
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l; l = l->next) {
    GtkWidget *top = GTK_WIDGET(l->data);
    if (!GTK_IS_DIALOG(top) || GTK_IS_FILE_CHOOSER(top) || !gtk_widget_get_mapped(top)) continue;
    if (GTK_IS_PRINT_UNIX_DIALOG(top) && PrintToFile(top)) break;
    if (GTK_IS_MESSAGE_DIALOG(top)) {
      gchar *text = nullptr;
      g_object_get(top, "secondary-text", &text, nullptr);
      fatalAlert = text ? text : "(no text)";
      g_free(text);
    }
    gtk_dialog_response(GTK_DIALOG(top), GTK_RESPONSE_CANCEL);
    break;
  }
  g_list_free(tops);
  return G_SOURCE_CONTINUE;
}

// A save panel gets the next new file name when the step answered Save; an
// open panel (a text, a font file) gets the file the walk saved last when
// the step answered OK: what the program wrote is read back.  Other panels,
// and those the step's answers do not name, are cancelled.
void AnswerWalkerPanel(GtkWidget *panel, void *) {
  static PanelAnswer answer;
  answer = PanelAnswer{};
  answer.accept = false;
  answer.folder = (home / "saved").string();
  GtkFileChooserAction action = gtk_file_chooser_get_action(GTK_FILE_CHOOSER(panel));
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE && saveNamesLeft > 0) {
    saveNamesLeft--;
    answer.accept = true;
    answer.name = "text" + std::to_string(++savedFiles) + ".kivaro";
    stepSaves.push_back(answer.name);
    shownAtLastSave = shown.size();
  } else if (action == GTK_FILE_CHOOSER_ACTION_OPEN && openNamesLeft > 0) {
    openNamesLeft--;
    for (int n = savedFiles; n > 0 && !answer.accept; n--)
      if (fs::exists(home / "saved" / ("text" + std::to_string(n) + ".kivaro"))) {
        answer.accept = true;
        answer.name = "text" + std::to_string(n) + ".kivaro";
      }
  }
  GtkAnswerFilePanel(panel, &answer);
}

// The window keys go to: the current one's, else the first shown.
OsWin KeyWindow() {
  if (Qiang *q = QiangCurrent()) return QiangOsWin(q);
  return QiangFirst() ? QiangOsWin(QiangFirst()) : OSWIN_NULL;
}

guint32 EventTime() { return static_cast<guint32>(g_get_monotonic_time() / 1000); }

// A key event for the toplevel's GDK window, `state` the modifiers held
// before it.
GdkEvent *KeyEvent(GdkWindow *window, GdkEventType type, guint key, guint state) {
  GdkKeymap *keymap = gdk_keymap_get_for_display(gdk_display_get_default());
  GdkDevice *keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default()));
  GdkKeymapKey *keys = nullptr;
  gint n = 0;
  guint16 code = 0;
  if (gdk_keymap_get_entries_for_keyval(keymap, key, &keys, &n) && n > 0) code = static_cast<guint16>(keys[0].keycode);
  g_free(keys);
  GdkEvent *e = gdk_event_new(type);
  e->key.window = GDK_WINDOW(g_object_ref(window));
  e->key.time = EventTime();
  e->key.state = state;
  e->key.keyval = key;
  e->key.hardware_keycode = code;
  e->key.is_modifier = key == GDK_KEY_Control_L || key == GDK_KEY_Shift_L;
  gdk_event_set_device(e, keyboard);
  return e;
}

// One key event to the toplevel's GDK window, handled at once; settled after.
void SendKeyEvent(GdkWindow *window, GdkEventType type, guint key, guint state) {
  GdkEvent *e = KeyEvent(window, type, key, state);
  gtk_main_do_event(e);
  gdk_event_free(e);
  SettleWalker();
}

// A key with Control (and Shift) as a quick hand types it: every event is
// in the queue before the first is handled, as the window system gives
// them, so that what the key opens (a panel, a question) is up while the
// releases are handled; settled after.
void PutKeyQuickly(OsWin osWin, guint keyval, GdkModifierType state) {
  GtkWidget *top = osWin != OSWIN_NULL ? GtkShellToplevel(osWin) : nullptr;
  GdkWindow *window = top ? gtk_widget_get_window(top) : nullptr;
  if (!window) return;
  guint held = 0;
  auto put = [&](GdkEventType type, guint key, guint mask) {
    GdkEvent *e = KeyEvent(window, type, key, held);
    gdk_event_put(e);
    gdk_event_free(e);
    held = type == GDK_KEY_PRESS ? held | mask : held & ~mask;
  };
  if (state & GDK_CONTROL_MASK) put(GDK_KEY_PRESS, GDK_KEY_Control_L, GDK_CONTROL_MASK);
  if (state & GDK_SHIFT_MASK) put(GDK_KEY_PRESS, GDK_KEY_Shift_L, GDK_SHIFT_MASK);
  put(GDK_KEY_PRESS, keyval, 0);
  put(GDK_KEY_RELEASE, keyval, 0);
  if (state & GDK_SHIFT_MASK) put(GDK_KEY_RELEASE, GDK_KEY_Shift_L, GDK_SHIFT_MASK);
  if (state & GDK_CONTROL_MASK) put(GDK_KEY_RELEASE, GDK_KEY_Control_L, GDK_CONTROL_MASK);
  SettleWalker();
}

// A key press and release as GDK events to the window (GTK hands them to
// the window's focus, the drawing area, and its input method), as a
// keyboard gives them: the modifiers pressed before the key and released
// after it, each event with the modifiers held before it.
void PutKey(OsWin osWin, guint keyval, GdkModifierType state) {
  GtkWidget *top = osWin != OSWIN_NULL ? GtkShellToplevel(osWin) : nullptr;
  GdkWindow *window = top ? gtk_widget_get_window(top) : nullptr;
  if (!window) return;
  guint held = 0;
  auto put = [&](GdkEventType type, guint key) {
    // The window may go under a press: a modifier let go after it reaches
    // the window the keyboard went to, as the keyboard's own would.
    if (!GtkShellToplevel(osWin)) {
      bool modifier = key == GDK_KEY_Control_L || key == GDK_KEY_Shift_L;
      OsWin now = KeyWindow();
      if (!modifier || type != GDK_KEY_RELEASE || now == OSWIN_NULL || !GtkShellToplevel(now)) return;
      osWin = now;
      window = gtk_widget_get_window(GtkShellToplevel(now));
      if (!window) return;
    }
    SendKeyEvent(window, type, key, held);
  };
  const std::pair<guint, guint> modifiers[] = {{GDK_KEY_Control_L, GDK_CONTROL_MASK}, {GDK_KEY_Shift_L, GDK_SHIFT_MASK}};
  for (const auto &[key, mask] : modifiers)
    if (state & mask) {
      put(GDK_KEY_PRESS, key);
      held |= mask;
    }
  put(GDK_KEY_PRESS, keyval);
  put(GDK_KEY_RELEASE, keyval);
  for (auto m = std::rbegin(modifiers); m != std::rend(modifiers); ++m)
    if (state & m->second) {
      put(GDK_KEY_RELEASE, m->first);
      held &= ~m->second;
    }
}

// The key and modifiers that give the core's key code, as the shell reads
// keys (GtkKeyCode); keyval 0 when none does.
std::pair<guint, GdkModifierType> KeyFor(uint32_t code) {
  static const guint bases[] = {GDK_KEY_BackSpace, GDK_KEY_Delete, GDK_KEY_Return, GDK_KEY_Escape,
                                GDK_KEY_Tab,       GDK_KEY_Left,   GDK_KEY_Right,  GDK_KEY_Up,
                                GDK_KEY_Down,      GDK_KEY_grave,  GDK_KEY_w,      GDK_KEY_q,
                                GDK_KEY_space,     GDK_KEY_slash};
  GdkKeymap *keymap = gdk_keymap_get_for_display(gdk_display_get_default());
  for (int control = 0; control < 2; control++)
    for (int shift = 0; shift < 2; shift++)
      for (guint base : bases) {
        guint keyval = base;
        if (shift) {
          GdkKeymapKey *keys = nullptr;
          gint n = 0;
          if (gdk_keymap_get_entries_for_keyval(keymap, base, &keys, &n) && n > 0)
            gdk_keymap_translate_keyboard_state(keymap, keys[0].keycode, GDK_SHIFT_MASK, 0, &keyval, nullptr,
                                                nullptr, nullptr);
          g_free(keys);
        }
        if (GtkKeyCode(keyval, base, shift, control) == code)
          return {keyval, static_cast<GdkModifierType>((shift ? GDK_SHIFT_MASK : 0) |
                                                       (control ? GDK_CONTROL_MASK : 0))};
      }
  return {0, GdkModifierType(0)};
}

void SendCode(OsWin osWin, uint32_t code) {
  auto [keyval, state] = KeyFor(code);
  if (keyval) PutKey(osWin, keyval, state);
}

// Text as typed: a key for each character a key gives, the input method's
// commit for the rest (hanzi).
// The pinyin an input method composes a walk's hanzi from ("" for others).
const char *PinyinOf(int c) {
  switch (c) {
    case 0x4F60: return "ni";   // 你
    case 0x597D: return "hao";  // 好
    case 0x767C:                // 發
    case 0x53D1: return "fa";   // 发
    default: return "";
  }
}

// A character that is no key's comes as an input method gives it: where
// the window takes typing, its pinyin composed letter by letter (each
// stage the provisional text, the caret at its end), then the commit in
// its place; elsewhere (a question) the commit alone.  (The framework's
// signals stood in for by the window's handlers of them.)
void Compose(OsWin osWin, const std::string &character, int c) {
  GtkWidget *top = GtkShellToplevel(osWin);
  if (!top) return;
  const std::string pinyin = PinyinOf(c);
  if (GtkCoreTakesTyping(osWin, osWin == DialogOsWin() ? OSWIN_KIND_DIALOG : OSWIN_KIND_DOCUMENT))
    for (size_t n = 1; n <= pinyin.size() && GtkShellToplevel(osWin); n++) {
      GtkShellPreedit(osWin, pinyin.substr(0, n).c_str(), static_cast<int>(n));
      SettleWalker();
    }
  if (!GtkShellToplevel(osWin)) return;
  GtkShellCommit(osWin, character.c_str());
  SettleWalker();
}

void TypeText(OsWin osWin, const std::string &text, const std::function<bool()> &goOn) {
  for (const char *p = text.c_str(); *p && goOn();) {
    const char *at = p;
    int c = Utf8Next(&p);
    if (c <= 0) break;
    if (c == '\n') PutKey(osWin, GDK_KEY_Return, GdkModifierType(0));
    else if (c < 0x80) PutKey(osWin, gdk_unicode_to_keyval(static_cast<guint32>(c)), GdkModifierType(0));
    else Compose(osWin, std::string(at, static_cast<size_t>(p - at)), c);
  }
}

// The window's toplevel in front (as the window system puts a window
// clicked), the real pointer at the point of its content.
void PointerAt(OsWin osWin, double x, double y) {
  GtkWidget *top = GtkShellToplevel(osWin), *area = GtkShellArea(osWin);
  if (!top || !area || !gtk_widget_get_window(area)) return;
  gdk_window_raise(gtk_widget_get_window(top));
  SettleWalker();
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(area), &ox, &oy);
  XTestFakeMotionEvent(WalkerDisplay(), -1, ox + static_cast<int>(x), oy + static_cast<int>(y), CurrentTime);
  SettleWalker();
}

void Button(int button, bool press) {
  XTestFakeButtonEvent(WalkerDisplay(), static_cast<unsigned>(button), press ? True : False, CurrentTime);
  SettleWalker();
}

// A click (a drag when it moves): press, moves and release go to the server
// together, as a quick hand gives them; a press may run a loop of its own
// (a window dragged by its title bar) that only the release ends.
void Press(OsWin osWin, double x, double y, double dx, double dy) {
  int ox = 0, oy = 0;
  if (GtkWidget *area = GtkShellArea(osWin); area && gtk_widget_get_window(area))
    gdk_window_get_origin(gtk_widget_get_window(area), &ox, &oy);
  XTestFakeButtonEvent(WalkerDisplay(), 1, True, CurrentTime);
  if (dx || dy) {
    for (int k = 1; k <= 4; k++)
      XTestFakeMotionEvent(WalkerDisplay(), -1, ox + static_cast<int>(x + dx * k / 4), oy + static_cast<int>(y + dy * k / 4),
                           CurrentTime);
  }
  XTestFakeButtonEvent(WalkerDisplay(), 1, False, CurrentTime);
  SettleWalker();
}

void Point(Qiang *q, double fx, double fy, double *x, double *y) {
  OsWin w = QiangOsWin(q);
  GtkWidget *area = GtkShellArea(w);
  *x = fx * (area ? gtk_widget_get_allocated_width(area) : 0);
  *y = fy * (area ? gtk_widget_get_allocated_height(area) : 0);
}

void StartProgram(const fs::path &dir) {
  home = dir;
  for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                           "XDG_RUNTIME_DIR"})
    setenv(name, dir.c_str(), 1);
  fs::create_directories(dir / "recovery");
  WriteRecoveredText(dir / "recovery");
  fs::create_directories(dir / "saved");
  setenv("KIVARO_AUTORECOVERY", (dir / "recovery").c_str(), 1);
  // The desktop's shared data without its applications: an address or file
  // the walk opens finds no program to hand it to (nothing leaves the test).
  fs::path share = dir / "share";
  fs::create_directories(share);
  for (const char *part : {"glib-2.0", "mime", "icons", "themes", "X11"})
    if (fs::exists(fs::path("/usr/share") / part)) fs::create_directory_symlink(fs::path("/usr/share") / part, share / part);
  setenv("XDG_DATA_DIRS", share.c_str(), 1);
  // A library of its own (a walk may save one of its pages); the fonts are
  // only read.
  fs::path library = fs::read_symlink("/proc/self/exe").parent_path() / "KivaroTushuguan";
  if (!fs::exists(library)) library = KV_TEST_DATA_DIR "/KivaroTushuguan";
  const fs::path copy = dir / "KivaroTushuguan";
  fs::create_directories(copy);
  for (const fs::directory_entry &e : fs::directory_iterator(library)) {
    if (e.path().filename() == "Fonts") fs::create_directory_symlink(e.path(), copy / "Fonts");
    else fs::copy(e.path(), copy / e.path().filename(), fs::copy_options::recursive);
  }
  // The full data build over it, as installed, when one is named.
  if (const char *full = getenv("KV_GTK_WALK_FULL_LIBRARY"); full && *full) {
    if (!fs::exists(fs::path(full) / "K4DB" / "cdl.kivarobin")) {
      fprintf(stderr, "no full data library in %s: run data.FullBuild first\n", full);
      _exit(3);
    }
    fs::copy(full, copy, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  setenv("KIVARO_DATA", copy.c_str(), 1);
  setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  if (!gtk_init_check(nullptr, nullptr)) {
    fprintf(stderr, "no X display: run under xvfb-run\n");
    _exit(3);
  }
  // Of GTK's print backends only the file printer's: a walk prints to files.
  g_object_set(gtk_settings_get_default(), "gtk-print-backends", "file", nullptr);
  GtkShellHoldClock(true);
  GtkShellAnswerPanels(AnswerWalkerPanel, nullptr);
  g_timeout_add(20, Answer, nullptr);
  GtkShellStartCore();
  // The tick runs between the steps only (TickTurns), on the held clock: the
  // shell's own timer would run it at moments that depend on the load.
  ShellTickStop();
  MakeWalkDictionaries(dir);
  PumpUntil([] { return QiangCurrent() && Mapped(QiangOsWin(QiangCurrent())); }, 10000);
  // The pointer starts at the screen's far corner, over no window, whatever
  // the walk before left it at: a walk plays the same from its start.
  Display *display = WalkerDisplay();
  XTestFakeMotionEvent(display, -1, DisplayWidth(display, DefaultScreen(display)) - 1,
                       DisplayHeight(display, DefaultScreen(display)) - 1, CurrentTime);
  SettleWalker();
  // Reports about the build tree's library (no dictionaries of its own) are
  // not the walk's.
  ErrResetForTest();
  shown.clear();
}

// The tick between inputs, on the held clock: a few turns, as a user takes
// between two inputs (a turn that showed a report does not count, nor does
// one while handed-over files wait with nothing up: the tick opens one a
// turn, and may first feed typed-ahead keys).
void TickTurns() {
  for (int turn = 0, idle = 0; idle < 3 && turn < 30 && !ShellEnded(); turn++) {
    size_t before = shown.size();
    GtkShellAdvanceClockMs(300);
    ShellTickFire();
    SettleWalker();
    bool filesWait = OpenQueueCount() > 0 && !IsBusyForOpen();
    if (shown.size() == before && !filesWait) idle++;
  }
}

// A dialog left up outside a modal run: its button of that number (counted
// round its buttons) clicked as a user clicks it, the pointer brought over
// it first; false when none is up.
bool ClickButtonOfDialogLeftUp(int button) {
  if (button < 0 || !DialogIsUp() || ShellModalDepth() > 0 || DialogHasResult()) return false;
  OsWin w = DialogOsWin();
  int count = DialogButtonCount();
  KVRect r;
  if (!Mapped(w) || count == 0 || !DialogButtonRect(button % count, &r)) return false;
  double x = r.x + r.width / 2, y = r.y + r.height / 2;
  PointerAt(w, x, y);
  if (GtkShellArea(w)) Press(w, x, y, 0, 0);
  return true;
}

void RunStep(const Step &s) {
  handOverLeft = s.handOver;
  handOverNovel = s.bigHandOver;
  handOverNested = s.nested;
  stepSaves.clear();
  answers.assign(s.answers.begin(), s.answers.end());
  saveNamesLeft = static_cast<int>(std::count(s.answers.begin(), s.answers.end(), DIALOG_KEY_SAVE));
  openNamesLeft = static_cast<int>(std::count(s.answers.begin(), s.answers.end(), DIALOG_KEY_OK));
  popupItem = -1;
  auto running = [] { return !ShellEnded(); };
  switch (s.kind) {
    case STEP_MENU: {
      const MenuEntry *entry = nullptr;
      for (const MenuEntry &e : MenuEntries())
        if (e.tag == s.a) entry = &e;
      OsWin w = KeyWindow();
      if (!entry || w == OSWIN_NULL) break;
      MenuModelUpdate(entry->menu);
      MenuModelMenu *m = MenuModelGet(entry->menu);
      MenuModelItem *item = MenuModelFind(entry->menu, entry->tag);
      if (!m || !m->enabled || !item || !item->enabled) break;
      if (s.byKey && std::isalpha(static_cast<unsigned char>(item->key))) {
        bool shift = std::isupper(static_cast<unsigned char>(item->key));
        guint letter = gdk_unicode_to_keyval(static_cast<guint32>(std::tolower(static_cast<unsigned char>(item->key))));
        PutKeyQuickly(w, letter, GdkModifierType(GDK_CONTROL_MASK | (shift ? GDK_SHIFT_MASK : 0)));
        break;
      }
      if (GtkWidget *widget = GtkShellMenuItem(w, entry->menu, entry->tag)) gtk_menu_item_activate(GTK_MENU_ITEM(widget));
      SettleWalker();
      break;
    }
    case STEP_KEY: SendCode(KeyWindow(), static_cast<uint32_t>(s.a)); break;
    case STEP_TYPE: TypeText(KeyWindow(), s.text, running); break;
    case STEP_CLICK:
    case STEP_RIGHT_CLICK:
    case STEP_MOVE: {
      Qiang *q = QiangNumber(s.a);
      if (!q) break;
      OsWin w = QiangOsWin(q);
      double x, y;
      Point(q, s.fx, s.fy, &x, &y);
      PointerAt(w, x, y);
      if (s.kind == STEP_RIGHT_CLICK) {
        popupItem = s.b;
        Button(3, true);
        Button(3, false);
        popupItem = -1;
      } else if (s.kind == STEP_CLICK) {
        for (int click = 0; click < s.b && running() && GtkShellArea(w); click++)
          Press(w, x, y, click + 1 == s.b ? s.dx : 0, click + 1 == s.b ? s.dy : 0);
      }
      break;
    }
    case STEP_CLOSE_BOX: {
      OsWin w;
      double x, y;
      if (!CloseBoxOf(s, &w, &x, &y)) break;
      PointerAt(w, x, y);
      Press(w, x, y, 0, 0);
      break;
    }
    case STEP_DIALOG_KEY:
      if (DialogIsUp()) SendCode(DialogOsWin(), static_cast<uint32_t>(s.a));
      break;
    case STEP_DIALOG_TYPE:
      if (DialogIsUp()) TypeText(DialogOsWin(), s.text, [] { return DialogIsUp() && !ShellEnded(); });
      break;
    case STEP_CLOSE_BUTTON: {
      Qiang *q = QiangNumber(s.a);
      GtkWidget *top = q ? GtkShellToplevel(QiangOsWin(q)) : nullptr;
      if (!top) break;
      gtk_window_close(GTK_WINDOW(top));
      SettleWalker();
      break;
    }
    case STEP_RESIZE: {
      Qiang *q = QiangNumber(s.a);
      OsWin w = q ? QiangOsWin(q) : OSWIN_NULL;
      GtkWidget *top = GtkShellToplevel(w), *area = GtkShellArea(w);
      if (!top || !area || !gtk_widget_get_visible(top)) break;
      int bar = gtk_widget_get_allocated_height(top) - gtk_widget_get_allocated_height(area);
      int width = static_cast<int>(s.fx), height = static_cast<int>(s.fy);
      gtk_window_resize(GTK_WINDOW(top), width, height + std::max(0, bar));
      PumpUntil([&] {
        return !GtkShellArea(w) || (gtk_widget_get_allocated_width(area) == width &&
                                    gtk_widget_get_allocated_height(area) == height);
      }, 2000);
      SettleWalker();
      break;
    }
    case STEP_QUIT: {
      OsWin w = KeyWindow();
      if (w != OSWIN_NULL) PutKey(w, GDK_KEY_q, GDK_CONTROL_MASK);
      else GtkShellQuit();
      break;
    }
  }
  answers.clear();
  saveNamesLeft = 0;
  openNamesLeft = 0;
  if (handOverLeft && !ShellEnded()) HandOver();
  if (!ShellEnded()) TickTurns();
  if (!ShellEnded() && ClickButtonOfDialogLeftUp(s.button)) TickTurns();
}

// ---- the checks ----------------------------------------------------------------------------------

// The window's backing picture against a fresh full drawing: "" when equal.
std::string CompareWithFreshDrawing(Qiang *q) {
  OsWin w = QiangOsWin(q);
  GtkWidget *top = GtkShellToplevel(w);
  cairo_surface_t *screen = GtkShellBacking(w);
  Disco *disco = QiangDisco(q);
  if (!top || !gtk_widget_get_visible(top) || !screen || !disco || DiscoBlockDrawing(OPT_QUERY)) return "";
  cairo_surface_flush(screen);
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(screen, &sx, &sy);
  cairo_surface_t *fresh = FreshDrawing(disco, screen, sx,
                                        KVRect{0, 0, cairo_image_surface_get_width(screen) / sx,
                                               cairo_image_surface_get_height(screen) / sy});
  PictureDifference d = ComparePictures(screen, fresh);
  if (d.pixels) DumpPictures("KV_GTK_WALK_DUMP", screen, fresh);
  cairo_surface_destroy(fresh);
  if (!d.pixels) return "";
  const char *title = gtk_window_get_title(GTK_WINDOW(top));
  return DescribeDifference(q, title ? title : "", d, sx);
}

size_t shownChecked = 0;

// Every save panel of the step that was given a name left a file of that
// name (a format's own ending may take the place of ".kivaro" or follow it),
// unless a question or report after the last panel said why not; no save
// leaves its temporary file in the folder: "" when so.
std::string SavesLeftTheirFiles() {
  const fs::path folder = home / "saved";
  std::error_code error;
  for (const fs::directory_entry &e : fs::directory_iterator(folder, error)) {
    std::string name = e.path().filename().string();
    if (name.rfind("temp", 0) == 0 && e.path().extension() == ".tmp")
      return "a save left its temporary file " + name;
  }
  if (shown.size() > shownAtLastSave) return "";
  for (const std::string &name : stepSaves) {
    std::string stem = fs::path(name).stem().string();
    bool found = false;
    for (const fs::directory_entry &e : fs::directory_iterator(folder, error)) {
      std::string there = e.path().filename().string();
      if (there == name || fs::path(there).stem() == stem || there.rfind(name + ".", 0) == 0) found = true;
    }
    if (!found) return "the save panel was given " + name + " and no file of that name was written";
  }
  return "";
}

// With nothing up (no dialog, panel, field, nested loop or a pronunciation's
// box beside the pointer) every menu can be opened (the bars follow the
// program's menus at their next sync): "" when so.
std::string MenusAllEnabled() {
  if (DialogIsUp() || ShellModalDepth() > 0 || MenuFieldActive() || PronounceActive()) return "";
  for (int n = 0; n < MENU_COUNT; n++)
    if (const MenuModelMenu *m = MenuModelGet(n); m && !m->enabled)
      return "the " + m->title + " menu is disabled with nothing up";
  return "";
}

bool HasMarkedText(Twxt *t) {
  uint32_t start = 0, end = 0;
  return TwxtGetMark(t, &start, &end) > 0;
}

// With nothing up, the caret is kept where the current text's caret
// stands (a blink inverts the rectangle kept): "" when so, or when no caret
// stands anywhere.
std::string CaretKeptWhereItStands() {
  if (DialogIsUp() || ShellModalDepth() > 0) return "";
  double x = 0, y = 0;
  Disco *disco = ShowCaretPosition(&x, &y);
  int cx = 0, cy = 0;
  if (!disco || CaretGetRect(&cx, &cy) <= 0) return "";
  if (cx == static_cast<int>(x - 1) && cy == static_cast<int>(y + 1)) return "";
  return "the caret is kept at (" + std::to_string(cx) + ", " + std::to_string(cy) + ") while the text's stands at (" +
         std::to_string(static_cast<int>(x - 1)) + ", " + std::to_string(static_cast<int>(y + 1)) + ")";
}

std::string CheckInvariants() {
  for (; shownChecked < shown.size(); shownChecked++)
    for (const char *fault : {"Invalid structure error", "Error:", "Bufpool error"})
      if (shown[shownChecked].rfind(fault, 0) == 0) return "report \"" + shown[shownChecked++] + "\"";
  if (!fatalAlert.empty()) return "fatal alert " + fatalAlert;
  if (ShellEnded()) return QiangCount() != 0 ? "the program ended with a window left open" : "";
  bool onScreen = false;
  for (Qiang *q : OpenQiangs())
    if (GtkWidget *top = GtkShellToplevel(QiangOsWin(q)); top && gtk_widget_get_visible(top)) onScreen = true;
  if (!onScreen) return "no window is shown and the program runs on";
  // A file handed over while a question was up is opened by the tick once
  // nothing holds the main loop, whatever else the tick has to show.
  if (!IsBusyForOpen() && OpenQueueCount() > 0)
    return std::to_string(OpenQueueCount()) + " file(s) handed over wait to be opened with nothing up";
  // Every composition of a step ended in its commit: no text nor field
  // keeps provisional text.
  for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v))
    if (Wenjian *w = VVWenjian(v); w && WjTwxt(w) && HasMarkedText(WjTwxt(w)))
      return "the text of \"" + std::string(WjTitle(w) ? WjTitle(w) : "") + "\" keeps provisional text";
  if (Twxt *field = DialogEditText(); field && HasMarkedText(field)) return "the dialog's field keeps provisional text";
  // The walker lets every key go within its step: the program takes the
  // Command key as up (while held, the pane names codes and the hand and
  // the I-beam swap).
  if (OsCommandKeyDown()) return "the program takes the Command key as held with every key up";
  if (std::string menus = MenusAllEnabled(); !menus.empty()) return menus;
  if (!DialogIsUp() && ShellModalDepth() == 0)
    if (std::string saves = SavesLeftTheirFiles(); !saves.empty()) return saves;
  // GTK draws what was asked at its next frame: a window whose picture
  // differs is looked at again until the frames are drawn.
  std::string diff;
  PumpUntil([&] {
    SettleWalker();
    diff.clear();
    for (Qiang *q : OpenQiangs())
      if (diff = CompareWithFreshDrawing(q); !diff.empty()) return false;
    return true;
  }, 1500);
  if (!diff.empty()) return diff;
  if (std::string rows = CheckShownRows([](Qiang *q) {
        GtkWidget *top = GtkShellToplevel(QiangOsWin(q));
        return top && gtk_widget_get_visible(top);
      });
      !rows.empty())
    return rows;
  bool pane = false;
  for (Qiang *q : OpenQiangs()) pane |= QiangInstantLookupFlag(q, OPT_QUERY) != 0;
  return pane ? PaneNamesMarkup(InstantLookupDescription() ? InstantLookupDescription() : "") : "";
}

// After a step, whose tick turns have placed the caret: the invariants, and
// the caret kept where it stands.
std::string CheckAfterStep() {
  if (std::string fault = CheckInvariants(); !fault.empty()) return fault;
  return ShellEnded() ? "" : CaretKeptWhereItStands();
}

// ---- walks in child processes ------------------------------------------------------------------

// The GTK program plays the walk; its start may take a minute, a step 20 s.
const Player kGtk = {"kvgtkwalk_", 60, 20, [](int, const fs::path &dir) { StartProgram(dir); }, RunStep,
                     CheckAfterStep, ShellEnded};

Outcome RunWalk(const std::vector<Step> &steps, bool show, const AfterSteps &after = nullptr) {
  return walk::RunWalk(kGtk, steps, show, after);
}

}  // namespace

TEST(GtkWalker, RandomCommandSequencesKeepTheProgramWholeOnGtk) {
  if (!getenv("DISPLAY") || !*getenv("DISPLAY")) GTEST_SKIP() << "no X display: run under xvfb-run";
  const int first = EnvInt("KV_GTK_WALK_SEED", 1);
  const int seeds = EnvInt("KV_GTK_WALK_SEEDS", 3);
  const int count = EnvInt("KV_GTK_WALK_STEPS", 25);
  const int seconds = EnvInt("KV_GTK_WALK_SECONDS", 0);
  const bool show = EnvInt("KV_GTK_WALK_SHOW", 0) != 0;
  auto start = std::chrono::steady_clock::now();
  int total = 0, programs = 0, ran = 0;
  std::vector<std::string> failures;
  for (int seed = first;; seed++) {
    if (seconds > 0 ? std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds)
                    : seed >= first + seeds)
      break;
    ran++;
    SeedResult r = WalkSeed(kGtk, "KV_GTK_WALK", static_cast<uint32_t>(seed), count, show);
    total += r.steps;
    programs += r.programs;
    for (const std::string &f : r.failures) failures.push_back(f);
  }
  printf("gtk walker: %d seed(s) from %d, %d steps in %d program run(s), %zu failing seed(s), %.1f s\n", ran,
         first, total, programs, failures.size(),
         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  for (const std::string &f : failures) ADD_FAILURE() << f;
}

// ---- walks of known steps ----------------------------------------------------------------------

namespace {

Step MakeStep(StepKind kind, int a = 0, std::string text = "", std::vector<uint32_t> answers = {}) {
  Step s{kind};
  s.a = a;
  s.text = std::move(text);
  s.answers = std::move(answers);
  return s;
}

// The step at a point of the window (or of a size, for a resize).
Step At(Step s, double fx, double fy) {
  s.fx = fx;
  s.fy = fy;
  return s;
}

Step Dragged(Step s, int clicks, double dx, double dy) {
  s.b = clicks;
  s.dx = dx;
  s.dy = dy;
  return s;
}

// The step's button clicked on a dialog it leaves up.
Step LeftUp(Step s, int button) {
  s.button = button;
  return s;
}

// A right-click step choosing the context menu's item of that number (-1:
// none, the menu closed).
Step Choosing(Step s, int item) {
  s.b = item;
  return s;
}

// The step hands a file over to the running program.
Step HandedOver(Step s) {
  s.handOver = true;
  return s;
}

// The menu step chooses its item by the item's Control key.
Step ByKey(Step s) {
  s.byKey = true;
  return s;
}

std::string Steps(const std::vector<Step> &steps) {
  std::string out;
  for (const Step &s : steps) out += "\n  " + Describe(s);
  return out;
}

// The program's reporter, and one whose box makes the next report as it
// closes, as a redraw of the windows under it can.
ReporterOps reporterOfTheWalk;
int WalkBoxMakingTheNextReport(const char *line1, const char *line2, int *stop) {
  int ticked = reporterOfTheWalk.messageWithStop(line1, line2, stop);
  ReportTitled("Again", "made by the redraw under the box");
  return ticked;
}

// Another program that owns the clipboard and answers every request for it
// after a pause, as a busy one does, in a process of its own: each read of
// the clipboard waits that long in a nested loop.
class SlowClipboardOwner {
 public:
  explicit SlowClipboardOwner(int pauseMs) {
    int ready[2];
    if (pauseMs <= 0 || pipe(ready) != 0) return;
    fflush(stdout);
    fflush(stderr);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      Serve(ready[1], pauseMs);
    }
    close(ready[1]);
    char said = 0;
    owning_ = pid_ > 0 && read(ready[0], &said, 1) == 1 && said == 'y';
    close(ready[0]);
  }
  ~SlowClipboardOwner() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  SlowClipboardOwner(const SlowClipboardOwner &) = delete;
  SlowClipboardOwner &operator=(const SlowClipboardOwner &) = delete;
  bool Owning() const { return owning_; }

 private:
  // Every request is refused (no text), after the pause.
  [[noreturn]] static void Serve(int fd, int pauseMs) {
    Display *d = XOpenDisplay(nullptr);
    char said = 'n';
    if (d) {
      Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
      Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
      XSetSelectionOwner(d, clipboard, w, CurrentTime);
      if (XGetSelectionOwner(d, clipboard) == w) said = 'y';
    }
    if (write(fd, &said, 1) != 1 || said != 'y') _exit(0);
    close(fd);
    for (;;) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type != SelectionRequest) continue;
      usleep(static_cast<useconds_t>(pauseMs) * 1000);
      XSelectionEvent refused{};
      refused.type = SelectionNotify;
      refused.display = d;
      refused.requestor = e.xselectionrequest.requestor;
      refused.selection = e.xselectionrequest.selection;
      refused.target = e.xselectionrequest.target;
      refused.property = None;
      refused.time = e.xselectionrequest.time;
      XSendEvent(d, refused.requestor, False, 0, reinterpret_cast<XEvent *>(&refused));
      XFlush(d);
    }
  }
  pid_t pid_ = -1;
  bool owning_ = false;
};

std::string FileText(const fs::path &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string out = text.str();
  std::erase(out, '\0');  // the file may be in UTF-16
  return out;
}

}  // namespace

// The GTK driver's input reaches the program as a user's would: keys and
// input-method text into a new window, the menu bar's items, questions
// answered as scripted (Close All with two unsaved texts asks for each),
// save panels given names, and Control+W on the last window ends the
// program.  A window opened redraws the title bars of the one before (their
// Separate button comes with a second window); an option switched from the
// menu while an edit-field dialog is up redraws what shows it.  A toolbar
// picture redrawn in part gives the pixels of a whole drawing.  Once
// Control is up again the program no longer takes the Command key as held
// (the pane names a character's code only while it is); while it is held,
// tags are still described as what they show.  A pane redrawn in part by a
// frame that describes anew is drawn again whole.  A title holding a tab
// is as wide in a redraw as in a fresh drawing.  A pointer that comes to
// rest over a window with no motion reaching it is still followed.  A
// scroll arrow redrawn in part gives the pixels of a whole drawing.  A
// question left up gets the step's button clicked.  A file handed over
// while reports keep coming is opened between them.  A window made too
// short for its title bars leaves nothing below the last one that fits.  A
// chooser left up is no question to answer while a slow clipboard is read
// under it.  A text saved as it closes opens again from the open panel.
// The caret goes from a sub-window when the next made current shows none.
// A dialog closed by the release on its button is read no more.  A pane
// that showed nothing (the pointer over a rule) shows its blank form, in
// every window, once nothing is described.  A caret a drawing put in a
// sub-window current for a moment is placed again where it stands.
// Control let go while a panel its key opened is up is taken as up once
// the panel goes, and so is Control let go after its key closed the window
// it was pressed in, or while a menu of the menu bar was open.  Stroked
// hanzi redrawn in part give the pixels of a whole drawing.  A caret drawn while a link's command ran is erased
// once the caret goes back.
TEST(GtkWalker, ScriptedWalksReachTheProgramThroughTheShell) {
  if (!getenv("DISPLAY") || !*getenv("DISPLAY")) GTEST_SKIP() << "no X display: run under xvfb-run";
  // Control up, the pane names no character's code (held, it names the
  // code at the caret: "U+0077 LATIN SMALL LETTER W"): the walks leave it at
  // plain text, which it describes as nothing, or with the full library's
  // dictionaries as the word there.
  const AfterSteps PaneNamesNoCode = [] {
    std::string pane = InstantLookupDescription() ? InstantLookupDescription() : "";
    return pane.rfind("U+", 0) != 0 ? "" : "the pane names a code: \"" + pane.substr(0, 60) + "\"";
  };
  const Step newText = MakeStep(STEP_MENU, 1);
  const struct {
    const char *what;
    std::vector<Step> steps;
    bool ends;
    AfterSteps after;
    int clipboardPauseMs = 0;  // another program owns the clipboard and answers this late
  } cases[] = {
      {"a word pronounced syllable by syllable (the speaker tool, then a double-click): the menus are off while its "
       "boxes show beside the pointer and all on again once it ends",
       {Dragged(At(MakeStep(STEP_CLICK, 0), 0.023, 0.24), 1, 0, 0), MakeStep(STEP_TYPE, 0, "\xE7\x99\xBC" "a hao3"),
        Dragged(At(MakeStep(STEP_CLICK, 0), 0.109, 0.452), 2, 0, 0)},
       false,
       [] {
         for (int turn = 0; turn < 200 && PronounceActive(); turn++) TickTurns();
         if (PronounceActive()) return std::string("the pronunciation never ends");
         return MenusAllEnabled();
       }},
      {"the transformed copy's chooser left up while a menu's update reads a slow clipboard: it stays up, unanswered",
       {MakeStep(STEP_MENU, 40), MakeStep(STEP_MENU, 16, "", {DIALOG_KEY_OK, DIALOG_KEY_NO})},
       false,
       [] {
         if (!DialogIsUp() || DialogHasResult()) return std::string("the chooser was answered");
         return QiangCount() == 1 ? "" : std::string("a copy was made");
       },
       300},
      {"Control held with the caret at the start of the welcome text's first row: the pane names its first letter, no tag",
       {},
       false,
       [] {
         GtkWidget *top = GtkShellToplevel(KeyWindow());
         GdkWindow *window = top ? gtk_widget_get_window(top) : nullptr;
         if (!window) return std::string("no window");
         SendKeyEvent(window, GDK_KEY_PRESS, GDK_KEY_Control_L, 0);
         TickTurns();
         std::string pane = InstantLookupDescription() ? InstantLookupDescription() : "";
         SendKeyEvent(window, GDK_KEY_RELEASE, GDK_KEY_Control_L, GDK_CONTROL_MASK);
         TickTurns();
         if (std::string named = PaneNamesMarkup(pane); !named.empty()) return named;
         return pane.rfind("U+0057 LATIN CAPITAL LETTER W", 0) == 0 ? "" : "the pane describes \"" + pane.substr(0, 60) + "\"";
       }},
      {"Control let go while a menu of the menu bar is open: once the menu closes the Command key is taken as up",
       {},
       false,
       [] {
         GtkWidget *top = GtkShellToplevel(KeyWindow()), *title = GtkShellMenuTitle(KeyWindow(), MENU_EDIT);
         GdkWindow *window = top ? gtk_widget_get_window(top) : nullptr;
         if (!window || !title || !gtk_widget_get_window(title)) return std::string("no window");
         SendKeyEvent(window, GDK_KEY_PRESS, GDK_KEY_Control_L, 0);
         // The menu opened by a click on its title; the release goes to it.
         GtkAllocation at;
         gtk_widget_get_allocation(title, &at);
         int ox = 0, oy = 0;
         gdk_window_get_origin(gtk_widget_get_window(title), &ox, &oy);
         XTestFakeMotionEvent(WalkerDisplay(), -1, ox + at.x + at.width / 2, oy + at.y + at.height / 2, CurrentTime);
         Button(1, true);
         Button(1, false);
         GtkWidget *menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(title));
         if (!menu || !gtk_widget_get_mapped(menu)) return std::string("the menu did not open");
         SendKeyEvent(window, GDK_KEY_RELEASE, GDK_KEY_Control_L, GDK_CONTROL_MASK);
         gtk_menu_shell_deactivate(GTK_MENU_SHELL(gtk_widget_get_parent(title)));
         SettleWalker();
         return OsCommandKeyDown() ? std::string("the Command key is taken as held") : std::string();
       }},
      {"the caret moved and the pane redrawn only where a frame's clip touches its corner: the whole pane follows",
       {},
       false,
       [] {
         Vindo *v = VVCurrent();
         Qiang *q = v ? VVQiang(v) : nullptr;
         std::string text = v ? WjWholeText(VVWenjian(v)) : "";
         size_t at = text.find("\xE6\xAC\xA2");  // the welcome's first hanzi
         if (!q || at == std::string::npos || !QiangInstantLookupFlag(q, OPT_QUERY)) return std::string("no welcome text");
         WjSetSel(VVWenjian(v), static_cast<uint32_t>(at), static_cast<uint32_t>(at));
         // One frame over the text rows and a corner of the pane (its clip
         // is the box around both), no tick in between.
         const KVRect *pane = QiangInstantLookupRect(q);
         const KVRect rows = {0, 0, pane->x + pane->width, pane->y - 2};
         const KVRect corner = {pane->x + pane->width - 6, pane->y, 6, 6};
         OsWinInvalidateRect(QiangOsWin(q), &rows);
         OsWinInvalidateRect(QiangOsWin(q), &corner);
         if (std::string fault = CheckInvariants(); !fault.empty()) return fault;
         const char *described = InstantLookupDescription();
         return described && *described ? "" : std::string("the pane describes nothing");
       }},
      {"a sub-window closed by its close box: the title bar of a title with a tab, drawn again, keeps its width",
       {Dragged(At(MakeStep(STEP_CLICK, 1, "", {DIALOG_KEY_DISCARD}), 0.15, 0.69), 1, -6, -35),
        MakeStep(STEP_CLOSE_BOX, 0)},
       false,
       nullptr},
      {"a pointer come to rest over a separated window while a pop-up question is up: every pane follows it",
       {At(MakeStep(STEP_RESIZE, 0), 700, 130), Dragged(At(MakeStep(STEP_CLICK, 0, "", {DIALOG_KEY_YES}), 0.87, 0.066), 1, 0, 0),
        MakeStep(STEP_TYPE, 0, "\xE5\xA5\xBD\xE4\xBD\xA0"), MakeStep(STEP_MENU, 87), At(MakeStep(STEP_MOVE, 1), 0.22, 0.55)},
       false,
       nullptr},
      {"the Hanzi Filter question left up: the step's button is clicked on it, and it goes",
       {[] {
         Step s = MakeStep(STEP_MENU, 87);
         s.button = 1;
         return s;
       }()},
       false,
       [] { return DialogIsUp() ? std::string("the question is still up") : std::string(); }},
      {"typing after a resize redraws the scroll arrows in part: their slanted edges come out as in a whole drawing",
       {At(MakeStep(STEP_RESIZE, 0), 598, 559), MakeStep(STEP_TYPE, 0, "\xE5\x8F\x91hao3\xE4\xBD\xA0q/")},
       false,
       nullptr},
      {"typing in the About window after a resize: its scroll arrow redrawn in part comes out as in a whole drawing",
       {At(MakeStep(STEP_RESIZE, 0), 404, 286), At(MakeStep(STEP_MOVE, 2), 0.284, 0.679),
        MakeStep(STEP_MENU, 113, "", {DIALOG_KEY_DISCARD}), MakeStep(STEP_TYPE, 0, "b ")},
       false,
       nullptr},
      {"a file handed over while a report is up, and a report comes back at every box: the file is opened between them",
       {},
       false,
       [] {
         reporterOfTheWalk = ReporterGetOps();
         ReporterOps ops = reporterOfTheWalk;
         ops.messageWithStop = WalkBoxMakingTheNextReport;
         ReporterSetOps(&ops);
         handOverLeft = true;  // while the first box is up
         ReportTitled("Again", "made by the redraw under the box");
         TickTurns();
         std::string fault = CheckInvariants();
         ReporterSetOps(&reporterOfTheWalk);
         TickTurns();
         if (!fault.empty()) return fault;
         if (handedFiles != 1) return std::string("no file was handed over");
         return FindWindowForFile((home / "handed" / "note1.txt").c_str(), 0) ? "" : std::string("the file is not shown");
       }},
      {"a window made too short for its title bars while the pane is off: nothing is left below the last that fits",
       {MakeStep(STEP_TYPE, 0, "\xE5\xA5\xBDx"), MakeStep(STEP_MENU, 75, "", {DIALOG_KEY_OK}),
        MakeStep(STEP_TYPE, 0, "b\xE7\x99\xBC\xE5\xA5\xBD"), newText, At(MakeStep(STEP_RESIZE, 0), 718, 178)},
       false,
       nullptr},
      {"a window made wider and too short for its title bars: nothing is left below the last that fits",
       {MakeStep(STEP_MENU, 75, "", {DIALOG_KEY_CANCEL, DIALOG_KEY_DISCARD}),
        MakeStep(STEP_TYPE, 0, "\xE4\xBD\xA0 \xE7\x99\xBC\xE5\x8F\x91"), At(MakeStep(STEP_RESIZE, 0), 866, 132)},
       false,
       nullptr},
      {"editing turned off while the caret is blinked off: the steady caret is drawn again at once",
       {MakeStep(STEP_KEY, static_cast<int>(KV_KEY_RETURN), "", {DIALOG_KEY_OK, DIALOG_KEY_DISCARD}),
        LeftUp(MakeStep(STEP_MENU, 106), 2), MakeStep(STEP_KEY, static_cast<int>(KV_CMD_CLOSE)),
        Dragged(At(MakeStep(STEP_CLICK, 2, "", {DIALOG_KEY_OK, DIALOG_KEY_DISCARD}), 0.286, 0.941), 2, 65, 13),
        LeftUp(MakeStep(STEP_MENU, 118), 2), LeftUp(MakeStep(STEP_MENU, 5, "", {DIALOG_KEY_OK, DIALOG_KEY_YES}), 3)},
       false,
       nullptr},
      {"Control+W whose question is cancelled: the pane drops the code the Command key had it name",
       {MakeStep(STEP_MENU, 1, "", {DIALOG_KEY_SAVE}), MakeStep(STEP_TYPE, 0, " \xE4\xBD\xA0"),
        LeftUp(MakeStep(STEP_KEY, static_cast<int>(KV_CMD_CLOSE), "", {DIALOG_KEY_CANCEL}), 0)},
       false,
       nullptr},
      {"a text saved as it closes, opened again from the open panel: its window shows what was typed",
       {newText, MakeStep(STEP_TYPE, 0, "again\xE5\xA5\xBD"), MakeStep(STEP_KEY, static_cast<int>(KV_CMD_CLOSE), "", {DIALOG_KEY_SAVE}),
        MakeStep(STEP_MENU, 2, "", {DIALOG_KEY_OK})},
       false,
       [] {
         Wenjian *w = FindWindowForFile((home / "saved" / "text1.kivaro").c_str(), 0);
         std::string text = w ? WjWholeText(w) : "";
         return text.find("again\xE5\xA5\xBD") != std::string::npos ? "" : "the file opened holds \"" + text + "\"";
       }},
      {"a text whose hanzi were composed, printed to GTK's file printer: the PDF holds what was typed",
       {newText, MakeStep(STEP_TYPE, 0, "\xE4\xBD\xA0\xE5\xA5\xBD hao3"), MakeStep(STEP_MENU, 8, "", {DIALOG_KEY_OK})},
       false,
       [] {
         std::string pdf = (home / "saved" / "print1.pdf").string(), text;
         for (const std::string &page : PdfText(pdf)) text += page;
         return text.find("\xE4\xBD\xA0\xE5\xA5\xBD") != std::string::npos ? "" : pdf + " holds \"" + text + "\"";
       }},
      {"the look-up prompt left up, a click and a drag in a text grab its characters into the prompt's field",
       {At(MakeStep(STEP_RESIZE, 0), 700, 600), newText,
        MakeStep(STEP_TYPE, 0, "\n\n\n\n\n\n\n\n\n\n\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xBD\xA0\xE5\xA5\xBD"),
        MakeStep(STEP_MENU, 6), Dragged(At(MakeStep(STEP_CLICK, 0), 0.081, 0.79), 1, 102, 0)},
       false,
       [] {
         Twxt *field = DialogEditText();
         std::string text(field ? TwxtLength(field) : 0, '\0');
         if (!text.empty()) {
           TwxtSeek(field, 0);
           TwxtCopyOut(field, text.data(), TwxtLength(field), text.size() + 1);
         }
         return text == "\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xBD\xA0\xE5\xA5\xBD" ? "" : "the field holds \"" + text + "\"";
       }},
      {"a click on a title bar makes current a text whose caret is out of view: the caret of the look-up shown before goes",
       {MakeStep(STEP_MENU, 5), LeftUp(Dragged(At(MakeStep(STEP_CLICK, 2), 0.48, 0.357), 2, 0, 0), 0),
        LeftUp(Dragged(At(MakeStep(STEP_CLICK, 1), 0.848, 0.025), 1, 0, 0), 2)},
       false,
       nullptr},
      {"the look-up prompt left up and its button clicked: the release that closes it reads nothing of its window after",
       {LeftUp(MakeStep(STEP_DIALOG_KEY, static_cast<int>(KV_KEY_ESCAPE), "", {DIALOG_KEY_CANCEL}), 3),
        LeftUp(MakeStep(STEP_TYPE, 0, "xfa1\xE7\x99\xBC"), 3),
        HandedOver(LeftUp(MakeStep(STEP_DIALOG_TYPE, 0, "\xE7\x99\xBC", {DIALOG_KEY_YES, DIALOG_KEY_DISCARD}), 1)),
        LeftUp(MakeStep(STEP_TYPE, 0, "\xE5\x8F\x91"), 2), MakeStep(STEP_DIALOG_TYPE, 0, "ni3", {DIALOG_KEY_YES}),
        MakeStep(STEP_MENU, 6, "", {DIALOG_KEY_NO, DIALOG_KEY_OK}), HandedOver(LeftUp(MakeStep(STEP_MENU, 2), 2))},
       false,
       [] { return DialogIsUp() ? std::string("the prompt is still up") : std::string(); }},
      {"the pointer over a rule (every pane shows nothing), then a file handed over opens a window under it: "
       "every pane shows its blank form",
       {HandedOver(MakeStep(STEP_TYPE, 0, "\xE5\x8F\x91\xE5\x8F\x91" "3\xE5\xA5\xBD")),
        HandedOver(LeftUp(MakeStep(STEP_DIALOG_KEY, static_cast<int>(KV_KEY_ESCAPE)), 0)),
        LeftUp(MakeStep(STEP_MENU, 31 + 256 * 19, "", {DIALOG_KEY_NO}), 0),
        LeftUp(MakeStep(STEP_MENU, 89, "", {DIALOG_KEY_OK}), 2),
        Dragged(At(MakeStep(STEP_CLICK, 1), 0.065, 0.28), 1, -37, 9),
        LeftUp(MakeStep(STEP_TYPE, 0, "a3\xE4\xBD\xA0"), 0),
        LeftUp(MakeStep(STEP_MENU, 104, "", {DIALOG_KEY_DISCARD, DIALOG_KEY_OK}), 1),
        At(MakeStep(STEP_RESIZE, 0, "", {DIALOG_KEY_NO, DIALOG_KEY_SAVE}), 881, 636),
        LeftUp(Dragged(At(MakeStep(STEP_CLICK, 0), 0.957, 0.762), 2, 55, -86), 3), MakeStep(STEP_CLOSE_BOX, 1),
        HandedOver(MakeStep(STEP_KEY, static_cast<int>(KV_KEY_TAB)))},
       false,
       nullptr},
      {"a sub-window closed by its close box while a file handed over opens: the caret is placed again in the new "
       "text, not blinked where the text current for a moment had it",
       {Dragged(At(MakeStep(STEP_CLICK, 0, "", {DIALOG_KEY_CANCEL, DIALOG_KEY_OK}), 0.137, 0.74), 1, -74, 45),
        LeftUp(MakeStep(STEP_TYPE, 0, "x\xE7\x99\xBChao3"), 3), MakeStep(STEP_MENU, 88, "", {DIALOG_KEY_NO, DIALOG_KEY_NO}),
        HandedOver(LeftUp(At(MakeStep(STEP_RESIZE, 0), 832, 650), 1)),
        Dragged(At(MakeStep(STEP_CLICK, 2, "", {DIALOG_KEY_SAVE, DIALOG_KEY_OK}), 0.619, 0.798), 1, 0, 0),
        HandedOver(LeftUp(MakeStep(STEP_CLOSE_BOX, 3, "", {DIALOG_KEY_YES, DIALOG_KEY_CANCEL}), 3))},
       false,
       nullptr},
      {"Open and Save As by their keys, as a quick hand types them: Control let go while the panel is up is "
       "taken as up once it goes",
       {newText, MakeStep(STEP_TYPE, 0, "ni3"), ByKey(MakeStep(STEP_MENU, 44, "", {DIALOG_KEY_SAVE})),
        ByKey(MakeStep(STEP_MENU, 2, "", {DIALOG_KEY_OK}))},
       false,
       [] { return FindWindowForFile((home / "saved" / "text1.kivaro").c_str(), 0) ? "" : std::string("nothing saved"); }},
      {"Return on a link in the Flashcards window, whose open panel is cancelled: the caret drawn after the link "
       "while the panel was up goes once the caret is back before it",
       {LeftUp(MakeStep(STEP_MENU, 89, "", {DIALOG_KEY_OK, DIALOG_KEY_OK}), 0), MakeStep(STEP_MENU, 7),
        At(MakeStep(STEP_MOVE, 2), 0.42, 0.108), LeftUp(MakeStep(STEP_KEY, static_cast<int>(KV_KEY_RETURN)), 1)},
       false,
       nullptr},
      {"Control+W closing a separate window (a file handed over while a paste ran): the release of Control, "
       "queued for the window that went, is lost; once every key is up the Command key is taken as up",
       {MakeStep(STEP_MENU, 89), HandedOver(LeftUp(MakeStep(STEP_MENU, 13, "", {DIALOG_KEY_SAVE, DIALOG_KEY_SAVE}), 2)),
        ByKey(MakeStep(STEP_MENU, 3, "", {DIALOG_KEY_SAVE, DIALOG_KEY_SAVE}))},
       false,
       nullptr},
      // Stroked hanzi (the full library's stroked font) cut by a partial
      // redraw: a closed dialog's rectangle, a row, a question's.
      {"a stroked hanzi redrawn in part after a click on the welcome text and a question",
       {HandedOver(LeftUp(MakeStep(STEP_TYPE, 0, "\na\xE4\xBD\xA0"), 3)),
        LeftUp(Dragged(At(MakeStep(STEP_CLICK, 0, "", {DIALOG_KEY_YES}), 0.497, 0.92), 1, 0, 0), 1),
        LeftUp(MakeStep(STEP_TYPE, 0, "x"), 3)},
       false,
       nullptr},
      {"a dictionary entry's stroked hanzi under the Look Up Word prompt's rectangle, redrawn as it closes: "
       "the pixels of a whole drawing",
       {HandedOver(LeftUp(MakeStep(STEP_TYPE, 0, "\xE4\xBD\xA0\xE7\x99\xBC"), 1)), MakeStep(STEP_MENU, 6, "", {DIALOG_KEY_OK}),
        MakeStep(STEP_CLOSE_BOX, 0, "", {DIALOG_KEY_NO})},
       false,
       nullptr},
      {"a stroked hanzi redrawn in part after a sub-window of radicals closed and another listed by its key",
       {MakeStep(STEP_MENU, 106), LeftUp(MakeStep(STEP_CLOSE_BOX, 3), 0),
        LeftUp(MakeStep(STEP_TYPE, 0, "3\n\xE5\xA5\xBDhao3"), 1), ByKey(MakeStep(STEP_MENU, 53)),
        LeftUp(MakeStep(STEP_TYPE, 0, "bq/"), 1)},
       false,
       nullptr},
      {"a stroked hanzi at size 11 redrawn in part after a context menu's search",
       {LeftUp(MakeStep(STEP_TYPE, 0, "q/\xE5\xA5\xBDx"), 1), LeftUp(MakeStep(STEP_MENU, 31 + 256 * 11), 3),
        LeftUp(MakeStep(STEP_TYPE, 0, "bfa1\xE4\xBD\xA0"), 3),
        LeftUp(Choosing(At(MakeStep(STEP_RIGHT_CLICK, 1, "", {DIALOG_KEY_DISCARD, DIALOG_KEY_NO}), 0.132, 0.79), 6), 3),
        MakeStep(STEP_TYPE, 0, "hao3xfa1")},
       false,
       nullptr},
      {"stroked hanzi redrawn in part after the web links of a context menu and new rows",
       {Choosing(At(MakeStep(STEP_RIGHT_CLICK, 1, "", {DIALOG_KEY_YES, DIALOG_KEY_OK}), 0.958, 0.935), 5),
        MakeStep(STEP_TYPE, 0, "\xE5\xA5\xBD" "3\xE7\x99\xBC"), MakeStep(STEP_TYPE, 0, "\n\n")},
       false,
       nullptr},
      {"stroked hanzi redrawn in part after a resize and a context menu closed",
       {MakeStep(STEP_TYPE, 0, "\xE5\xA5\xBD"), LeftUp(MakeStep(STEP_TYPE, 0, "bni3\xE7\x99\xBC"), 1),
        At(MakeStep(STEP_RESIZE, 1, "", {DIALOG_KEY_CANCEL}), 895, 563),
        LeftUp(Choosing(At(MakeStep(STEP_RIGHT_CLICK, 2), 0.41, 0.887), -1), 2),
        MakeStep(STEP_TYPE, 0, "ni3bhao3 ")},
       false,
       nullptr},
      {"keys and hanzi typed into a new text",
       {newText, MakeStep(STEP_TYPE, 0, "bx\xE5\xA5\xBD\n3")},
       false,
       [] {
         Vindo *v = VVCurrent();
         std::string text = v ? WjWholeText(VVWenjian(v)) : "";
         return text == "bx\xE5\xA5\xBD\n3" ? "" : "the text holds \"" + text + "\"";
       }},
      {"a second window: the first one's title bar gains its Separate button",
       {MakeStep(STEP_MENU, 89), newText},
       false,
       nullptr},
      {"Simple Form switched from the menu while the Tab Width dialog is up: the toolbar's cell shows the form",
       {MakeStep(STEP_MENU, 51), MakeStep(STEP_MENU, 74)},
       false,
       [] { return OptSimpleForm(OPT_QUERY) ? "Simple Form still on" : ""; }},
      {"Control+W (a disabled key) while the Tab Width dialog is up: once Control is up the pane names no code",
       {MakeStep(STEP_MENU, 51, "", {DIALOG_KEY_SAVE, DIALOG_KEY_OK}), MakeStep(STEP_KEY, static_cast<int>(KV_CMD_CLOSE))},
       false,
       PaneNamesNoCode},
      {"Control+W closing a typed text: once Control is up the pane no longer names the code at the caret",
       {MakeStep(STEP_TYPE, 0, "a\xE5\xA5\xBDxhao3"),
        MakeStep(STEP_KEY, static_cast<int>(KV_CMD_CLOSE), "", {DIALOG_KEY_YES, DIALOG_KEY_SAVE})},
       false,
       PaneNamesNoCode},
      {"Control+W with the pointer off the window made smaller: once Control is up the pane names no code",
       {At(MakeStep(STEP_RESIZE, 1, "", {DIALOG_KEY_SAVE}), 400, 360), MakeStep(STEP_TYPE, 0, " \xE5\x8F\x91"),
        MakeStep(STEP_KEY, static_cast<int>(KV_CMD_CLOSE))},
       false,
       PaneNamesNoCode},
      {"another window resized while the pointer rests on a tool: the pane still names the tool",
       {At(MakeStep(STEP_MOVE, 0), 0.011, 0.11), At(MakeStep(STEP_RESIZE, 2, "", {DIALOG_KEY_SAVE, DIALOG_KEY_CANCEL}), 460, 140)},
       false,
       nullptr},
      {"a window resized under a still pointer: the pane follows what the pointer is now over",
       {Dragged(At(MakeStep(STEP_CLICK, 1), 0.089, 0.41), 2, -77, -22), MakeStep(STEP_MENU, 31 + 256 * 1),
        At(MakeStep(STEP_RESIZE, 0), 640, 380)},
       false,
       nullptr},
      {"the toolbar's brush picture redrawn in part by typing after a resize and Size 23",
       {MakeStep(STEP_TYPE, 0, "ni3\xE5\x8F\x91hao3x"), At(MakeStep(STEP_RESIZE, 2), 410, 460),
        MakeStep(STEP_CLOSE_BOX, 0, "", {DIALOG_KEY_CANCEL}), At(MakeStep(STEP_MOVE, 0), 0.43, 0.66),
        MakeStep(STEP_MENU, 31 + 256 * 23, "", {DIALOG_KEY_SAVE}), MakeStep(STEP_TYPE, 0, "\xE5\xA5\xBDq/")},
       false,
       nullptr},
      {"Close All with two unsaved texts, Discard both",
       {newText, MakeStep(STEP_TYPE, 0, "first"), newText, MakeStep(STEP_TYPE, 0, "second"),
        MakeStep(STEP_MENU, 98, "", {DIALOG_KEY_DISCARD, DIALOG_KEY_DISCARD})},
       true,
       nullptr},
      {"Close All with two unsaved texts, Save both",
       {newText, MakeStep(STEP_TYPE, 0, "first"), newText, MakeStep(STEP_TYPE, 0, "second"),
        MakeStep(STEP_MENU, 98, "", {DIALOG_KEY_SAVE, DIALOG_KEY_SAVE})},
       true,
       [] {
         std::string texts = FileText(home / "saved" / "text1.kivaro") + "|" + FileText(home / "saved" / "text2.kivaro");
         bool both = texts.find("first") != std::string::npos && texts.find("second") != std::string::npos;
         return both ? "" : "the saved files hold \"" + texts + "\"";
       }},
      {"Control+W until no window is left",
       {MakeStep(STEP_MENU, 89), newText, MakeStep(STEP_TYPE, 0, "notes"), newText,
        MakeStep(STEP_KEY, static_cast<int>(KV_CMD_CLOSE), "", {DIALOG_KEY_DISCARD}),
        MakeStep(STEP_KEY, static_cast<int>(KV_CMD_CLOSE), "", {DIALOG_KEY_DISCARD}),
        MakeStep(STEP_KEY, static_cast<int>(KV_CMD_CLOSE), "", {DIALOG_KEY_DISCARD})},
       true,
       nullptr},
  };
  const char *only = getenv("KV_GTK_WALK_CASE");
  for (const auto &c : cases) {
    if (only && *only && !strstr(c.what, only)) continue;
    SlowClipboardOwner owner(c.clipboardPauseMs);
    if (c.clipboardPauseMs) {
      ASSERT_TRUE(owner.Owning()) << c.what << ": no clipboard owner";
    }
    Outcome o = RunWalk(c.steps, false, c.after);
    EXPECT_FALSE(o.failed) << c.what << ": step " << o.step + 1 << ": " << o.message << Steps(c.steps);
    EXPECT_EQ(o.ended, c.ends) << c.what << Steps(c.steps);
    if (c.ends) {
      EXPECT_EQ(o.step + 1, static_cast<int>(c.steps.size())) << c.what << ": ended early";
    }
  }
}

// A window whose picture was not redrawn where it changed is caught: a spot
// painted into a window's kept picture, as a missed redraw would leave it,
// fails the screen check (and a fresh start passes it).
TEST(GtkWalker, AStalePictureFailsTheScreenCheck) {
  if (!getenv("DISPLAY") || !*getenv("DISPLAY")) GTEST_SKIP() << "no X display: run under xvfb-run";
  Outcome o = RunWalk({MakeStep(STEP_MENU, 1), MakeStep(STEP_TYPE, 0, "ab")}, false, [] {
    if (std::string before = CheckInvariants(); !before.empty()) return "before the spot: " + before;
    Qiang *q = QiangCurrent();
    cairo_surface_t *picture = q ? GtkShellBacking(QiangOsWin(q)) : nullptr;
    if (!picture) return std::string("no picture");
    cairo_t *cr = cairo_create(picture);
    cairo_set_source_rgb(cr, 0.9, 0.1, 0.1);
    cairo_rectangle(cr, 60, 60, 5, 5);
    cairo_fill(cr);
    cairo_destroy(cr);
    std::string after = CheckInvariants();
    return after.find("screen differs") != std::string::npos && after.find("25 pixels") != std::string::npos
               ? ""
               : "the spot was not seen: \"" + after + "\"";
  });
  EXPECT_FALSE(o.failed) << o.message;
}


// What the checks after each step are for is caught: a menu the program
// leaves disabled with nothing up, a save's temporary file left behind, a
// name given to a save panel with no file written, a caret kept (and
// blinked) where the text's caret does not stand, an input method's
// provisional text left in the new text.
namespace {
CaretRecord caretBefore{};
}  // namespace
TEST(GtkWalker, TheStepChecksCatchWhatTheyAreFor) {
  if (!getenv("DISPLAY") || !*getenv("DISPLAY")) GTEST_SKIP() << "no X display: run under xvfb-run";
  const struct {
    const char *what;
    std::function<void()> fault, undo;
    const char *seen;
  } cases[] = {
      {"a menu left disabled", [] { MenuEnableMenu(MENU_LIST, 0); }, [] { MenuEnableMenu(MENU_LIST, 1); },
       "the List menu is disabled with nothing up"},
      {"a temporary file left", [] { std::ofstream(home / "saved" / "temp1a2b.tmp") << "half"; },
       [] { fs::remove(home / "saved" / "temp1a2b.tmp"); }, "a save left its temporary file temp1a2b.tmp"},
      {"a save panel's name with no file",
       [] {
         stepSaves = {"text9.kivaro"};
         shownAtLastSave = shown.size();
       },
       [] { stepSaves.clear(); }, "the save panel was given text9.kivaro and no file"},
      {"a caret kept where it does not stand",
       [] {
         caretBefore = CaretKeep();
         CaretRecord moved = caretBefore;
         moved.y += 40;
         CaretPutBack(moved);
       },
       [] { CaretPutBack(caretBefore); }, "the caret is kept at"},
      {"provisional text left in a text",
       [] { GtkShellPreedit(QiangOsWin(QiangCurrent()), "ni", 2); },
       [] { GtkShellEndComposing(QiangOsWin(QiangCurrent())); }, "keeps provisional text"},
  };
  for (const auto &c : cases) {
    Outcome o = RunWalk({MakeStep(STEP_MENU, 1)}, false, [&c] {
      if (std::string before = CheckAfterStep(); !before.empty()) return "before: " + before;
      c.fault();
      std::string seen = CheckAfterStep();
      c.undo();
      return seen.find(c.seen) != std::string::npos ? "" : "not seen: \"" + seen + "\"";
    });
    EXPECT_FALSE(o.failed) << c.what << ": " << o.message;
  }
}

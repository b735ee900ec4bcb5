// SPDX-License-Identifier: GPL-3.0-or-later
// Chinese typed through a real input-method framework: an IBus daemon with
// its pinyin engine, started for the case under the case's own X display
// and session bus, and real key events through the X server.  What the
// framework composes is provisional text in the text being edited; what it
// commits is typed.  Each case runs in a process of its own (the
// framework's module is chosen when GTK first makes an input context).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "core/os.h"
#include "documents/ch_open.h"
#include "extras/ch_flash.h"
#include "lookup/ch_dictlist.h"
#include "shell/common/ch_dispatch.h"
#include "shell/common/menu_model.h"
#include "shell/common/shell_common.h"
#include "shell/tests/gtk_gui_fixture.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_find.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rover.h"
#include "windows/ch_rows.h"
#include "windows/ch_sedit.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace {

// ---- the framework -------------------------------------------------------------------------------

constexpr const char *IM_MODULE_DIR = "/usr/lib/x86_64-linux-gnu/gtk-3.0/3.0.0/immodules";
constexpr const char *QUERY_IM_MODULES = "/usr/lib/x86_64-linux-gnu/libgtk-3-0/gtk-query-immodules-3.0";

// Runs a command with the case's environment; its status, and its output
// into *out (when given).
int Run(const std::vector<std::string> &argv, std::string *out = nullptr) {
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  gchar *stdoutText = nullptr, *stderrText = nullptr;  // ("Can't connect" while it starts)
  gint status = -1;
  GError *error = nullptr;
  gboolean ran = g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                              &stdoutText, &stderrText, &status, &error);
  if (error) g_error_free(error);
  if (out) *out = stdoutText ? stdoutText : "";
  g_free(stdoutText);
  g_free(stderrText);
  return ran && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The IBus daemon under a session bus of its own (dbus-run-session ends
// with it), its config in memory, no panel; clients find it by
// IBUS_ADDRESS.  GTK loads the framework's module from a module list of
// the case's own.
class Framework {
 public:
  // Empty when it runs; else why it cannot.
  std::string Start(const std::string &dir) {
    std::string module = std::string(IM_MODULE_DIR) + "/im-ibus.so";
    if (access(module.c_str(), R_OK) != 0) return "no IBus module for GTK 3 (" + module + ")";
    std::string list;
    if (Run({QUERY_IM_MODULES, module}, &list) != 0 || list.find("\"ibus\"") == std::string::npos)
      return "the IBus module does not load";
    std::string listFile = dir + "/immodules.cache";
    if (!g_file_set_contents(listFile.c_str(), list.c_str(), -1, nullptr)) return "no module list";
    address_ = "unix:path=" + dir + "/ibus.socket";
    setenv("IBUS_ADDRESS", address_.c_str(), 1);
    setenv("GTK_IM_MODULE_FILE", listFile.c_str(), 1);
    std::vector<std::string> argv = {"dbus-run-session", "--", "ibus-daemon", "--panel=disable",
                                     "--emoji-extension=disable",
                                     "--config=/usr/libexec/ibus-memconf", "--address=" + address_};
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    GError *error = nullptr;
    if (!g_spawn_async(nullptr, args.data(), nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                       nullptr, nullptr, &pid_, &error)) {
      std::string why = error ? error->message : "cannot start";
      if (error) g_error_free(error);
      return "ibus-daemon: " + why;
    }
    // Ready once it lists the pinyin engine (bounded: a loaded machine
    // starts it slowly).
    std::string engines;
    for (int i = 0; i < 300; i++) {
      if (Run({"ibus", "list-engine"}, &engines) == 0 && engines.find("libpinyin") != std::string::npos)
        return "";
      g_usleep(100000);
    }
    return "the IBus daemon did not answer with its pinyin engine in 30 s";
  }

  // The pinyin engine for the focused input context; false when the
  // framework never takes it.
  static bool UsePinyin() {
    std::string engine;
    for (int i = 0; i < 100; i++) {
      Run({"ibus", "engine", "libpinyin"});
      if (Run({"ibus", "engine"}, &engine) == 0 && engine.find("libpinyin") == 0) return true;
      GtkSettle(20);
      g_usleep(50000);
    }
    return false;
  }

  ~Framework() { Stop(); }
  void Stop() {
    if (!pid_) return;
    Run({"ibus", "exit"});
    for (int i = 0; i < 50 && waitpid(pid_, nullptr, WNOHANG) == 0; i++) g_usleep(100000);
    if (waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    g_spawn_close_pid(pid_);
    pid_ = 0;
  }

 private:
  GPid pid_ = 0;
  std::string address_;
};

std::string TextOf(Twxt *t) {
  if (!t) return "(no text)";
  std::string s(TwxtLength(t), '\0');
  uint32_t pos = TwxtPos(t);
  TwxtSeek(t, 0);
  if (!s.empty()) TwxtCopyOut(t, s.data(), TwxtLength(t), s.size() + 1);
  TwxtSeek(t, pos);
  return s;
}

uint32_t Marked(Twxt *t) {
  uint32_t start = 0, end = 0;
  return t ? TwxtGetMark(t, &start, &end) : 0;
}

// The share of the pixels on the row at y, from x0 to x1 (area points), that
// differ from the pixel at xBackground on that row, in the window's picture
// as last drawn.
double InkShare(OsWin w, double xBackground, double x0, double x1, double y) {
  cairo_surface_t *s = GtkShellBacking(w);
  if (!s || cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return 0;
  cairo_surface_flush(s);
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(s, &sx, &sy);
  const unsigned char *data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s), width = cairo_image_surface_get_width(s);
  int row = static_cast<int>(y * sy);
  if (!data || row < 0 || row >= cairo_image_surface_get_height(s)) return 0;
  auto pixel = [&](double x) {
    int px = std::clamp(static_cast<int>(x * sx), 0, width - 1);
    return *reinterpret_cast<const uint32_t *>(data + row * stride + px * 4) & 0xFFFFFF;
  };
  uint32_t background = pixel(xBackground);
  int inked = 0, n = 0;
  for (double x = x0; x < x1; x += 1.0 / sx, n++)
    if (pixel(x) != background) inked++;
  return n ? static_cast<double>(inked) / n : 0;
}

// ---- GTK's own dialogs -----------------------------------------------------------------------

// A key typed (XTest) wherever the pointer is.
void KeyWherePointerIs(guint keyval, GdkModifierType modifiers = GdkModifierType(0)) {
  Display *x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  auto send = [x](KeySym sym, bool press) {
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, sym), press ? True : False, CurrentTime);
  };
  if (modifiers & GDK_CONTROL_MASK) send(XK_Control_L, true);
  send(keyval, true);
  send(keyval, false);
  if (modifiers & GDK_CONTROL_MASK) send(XK_Control_L, false);
  XFlush(x);
  GtkSettle();
}

// The GTK dialog a command put up (a file panel, the print dialog, the page
// set-up panel), mapped; NULL when none is.
GtkWidget *GtkDialogUp() {
  GtkWidget *found = nullptr;
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l; l = l->next)
    if (GTK_IS_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
  g_list_free(tops);
  return found;
}

// The first toggle button under `root` whose label holds `text` (its
// mnemonic mark aside).
GtkWidget *ToggleLabelled(GtkWidget *root, const char *text) {
  if (GTK_IS_TOGGLE_BUTTON(root)) {
    std::string label = gtk_button_get_label(GTK_BUTTON(root)) ? gtk_button_get_label(GTK_BUTTON(root)) : "";
    label.erase(std::remove(label.begin(), label.end(), '_'), label.end());  // (mnemonics)
    if (label.find(text) != std::string::npos) return root;
  }
  if (!GTK_IS_CONTAINER(root)) return nullptr;
  GList *children = gtk_container_get_children(GTK_CONTAINER(root));
  GtkWidget *found = nullptr;
  for (GList *l = children; l && !found; l = l->next) found = ToggleLabelled(GTK_WIDGET(l->data), text);
  g_list_free(children);
  return found;
}

// The first entry under `root` that takes text (no spin button), shown and
// sensitive.
GtkWidget *FirstTextEntry(GtkWidget *root) {
  if (GTK_IS_ENTRY(root) && !GTK_IS_SPIN_BUTTON(root) && gtk_widget_is_visible(root) &&
      gtk_widget_is_sensitive(root))
    return root;
  if (!GTK_IS_CONTAINER(root)) return nullptr;
  GList *children = gtk_container_get_children(GTK_CONTAINER(root));
  GtkWidget *found = nullptr;
  for (GList *l = children; l && !found; l = l->next) found = FirstTextEntry(GTK_WIDGET(l->data));
  g_list_free(children);
  return found;
}

// One of GTK's dialogs typed into through the framework: once it is up,
// the keyboard goes to it (as a window manager gives it), its field is
// emptied, pinyin composed there and committed, and then the key typed.
struct GtkFieldTyping {
  std::function<GtkWidget *(GtkWidget *dialog)> field;
  guint key = 0;
  // Seen.
  bool up = false, composed = false, answered = false;
  std::string preedit, committed;
  int tries = 0;
};

// ---- the fixture ---------------------------------------------------------------------------------

class ImeGuiTest : public GtkGuiTest {
 protected:
  void SetUp() override {
    dir_ = UseFreshHome("kivaro_ime_");
    ASSERT_FALSE(dir_.empty());
    std::string why = framework_.Start(dir_);
    if (!why.empty()) GTEST_SKIP() << "no input-method framework to type through: " << why;
    GtkGuiTest::SetUp();
    // The fixture chose GTK's own context for every other case; this one
    // types through the framework (read when a window's context is made).
    setenv("GTK_IM_MODULE", "ibus", 1);
    welcome_ = StartCoreAnsweringReports();
    ASSERT_NE(welcome_, OSWIN_NULL);
  }
  // The daemon goes before the case's home does (it writes there).
  void TearDown() override {
    framework_.Stop();
    GtkGuiTest::TearDown();
  }

  // A new Untitled window in edit mode, on the screen, the keyboard's, with
  // the pinyin engine on.
  OsWin NewText() {
    OpenNewTextWindow();
    OsWin w = QiangOsWin(QiangCurrent());
    ShowAndWait(w);
    Focus(w);
    return w;
  }

  // The keyboard goes to the window (the pointer into it: no window
  // manager runs, the focus follows the pointer).
  void Focus(OsWin w) {
    OsWinShow(w);
    GtkSettle();
    int x = 0, y = 0;
    ScreenOrigin(w, &x, &y);
    // From outside: a window that came and went under the pointer (a
    // question) leaves it inside with no crossing to follow.
    GdkRectangle screen = {};
    gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
    PointerTo(screen.width - 1, screen.height - 1);
    GtkSettle();
    PointerTo(x + 5, y + 5);
    GtkSettle();
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_has_focus(GtkShellArea(w)) != 0; }))
        << "the window never had the keyboard";
    if (!pinyin_) pinyin_ = Framework::UsePinyin();
    ASSERT_TRUE(pinyin_) << "the framework never took its pinyin engine";
  }

  // The Look Up Word dialog, up and the keyboard's; OSWIN_NULL when it
  // never came.
  OsWin LookUpWord() {
    UULookUpWordAsk();
    if (!PumpUntil([] { return RoverIsOpen() != 0; })) return OSWIN_NULL;
    OsWin dialog = DialogOsWin();
    ShowAndWait(dialog);
    Focus(dialog);
    return HasFailure() ? OSWIN_NULL : dialog;
  }

  // The edit-field dialog some command has put up, on the screen and the
  // keyboard's; OSWIN_NULL when none came.
  OsWin FieldDialog() {
    if (!PumpUntil([] { return RoverIsOpen() != 0; })) return OSWIN_NULL;
    OsWin dialog = DialogOsWin();
    ShowAndWait(dialog);
    Focus(dialog);
    return HasFailure() ? OSWIN_NULL : dialog;
  }

  static Twxt *TextOfWindow(OsWin w) {
    Qiang *q = QiangFromOsWin(w);
    Vindo *v = q ? QiangVCurrent(q) : nullptr;
    Wenjian *doc = v ? VVWenjian(v) : nullptr;
    return doc ? WjTwxt(doc) : nullptr;
  }

  // Types the letters as keys through the X server, one by one.
  static void Letters(OsWin w, const char *letters) {
    for (const char *p = letters; *p; p++) Key(w, gdk_unicode_to_keyval(static_cast<guint32>(*p)));
  }

  // Types the pinyin and waits until the framework composes it (marked
  // text in `text`, or any preedit for a text that shows none); then
  // Space commits the first candidate.
  static bool Compose(OsWin w, const char *pinyin, Twxt *text) {
    Letters(w, pinyin);
    return PumpUntil([&] { return Marked(text) > 0; }, 5000);
  }
  static void CommitFirst(OsWin w) { Key(w, GDK_KEY_space); }

  static bool TextIs(Twxt *t, const std::string &want, int ms = 5000) {
    return PumpUntil([&] { return TextOf(t) == want && Marked(t) == 0; }, ms);
  }

  // A question answered by a real key: once it is on the screen, the
  // keyboard goes to it (as a window manager gives it to a window that
  // comes up) and the key is typed.  A key that leaves the question
  // standing for three seconds is no answer: it is then cancelled, so that
  // the case goes on.
  struct KeyAnswer {
    guint key = 0;
    GdkModifierType modifiers = GdkModifierType(0);
    Twxt *text = nullptr;  // a text whose state is kept as the question shows
    // Seen.
    bool asked = false;
    std::string line, textAtQuestion;
    uint32_t markedAtQuestion = 0;
    bool answered = false;
    int tries = 0;
  };
  static gboolean AnswerByKey(gpointer data) {
    KeyAnswer *a = static_cast<KeyAnswer *>(data);
    GtkWidget *area = DialogIsUp() && DialogHasResult() == 0 ? GtkShellArea(DialogOsWin()) : nullptr;
    if (!area || !gtk_widget_get_mapped(area) || ShellModalDepth() == 0)
      return ++a->tries < 400 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    a->asked = true;
    a->line = DialogLine1() ? DialogLine1() : "";
    if (a->text) {
      a->textAtQuestion = TextOf(a->text);
      a->markedAtQuestion = Marked(a->text);
    }
    OsWin dialog = DialogOsWin();
    int x = 0, y = 0;
    ScreenOrigin(dialog, &x, &y);
    PointerTo(x + 30, y + 30);
    PumpUntil([&] { return gtk_widget_has_focus(area) != 0; }, 3000);
    Key(dialog, a->key, a->modifiers);
    a->answered = PumpUntil([] { return DialogHasResult() != 0; }, 3000);
    if (!a->answered) DialogSendKey(27);
    return G_SOURCE_REMOVE;
  }
  // Runs `ask` (which puts up the question, or sends what does: the key
  // may reach the program after a round through the framework) with the
  // key answering.
  static void AnswerWith(KeyAnswer *answer, const std::function<void()> &ask) {
    guint watch = g_timeout_add(50, AnswerByKey, answer);
    ask();
    PumpUntil([&] { return answer->asked || answer->tries >= 400; }, 5000);
    if (!answer->asked && answer->tries < 400) g_source_remove(watch);
  }

  // (GtkFieldTyping, as a source's function.)
  static gboolean TypeIntoGtkDialog(gpointer data) {
    auto *t = static_cast<GtkFieldTyping *>(data);
    GtkWidget *dialog = GtkDialogUp();
    if (!dialog) return ++t->tries < 400 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    t->up = true;
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(dialog), &x, &y);
    GdkRectangle screen = {};
    gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
    Display *xd = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    XTestFakeMotionEvent(xd, -1, screen.width - 1, screen.height - 1, CurrentTime);
    GtkSettle();
    XTestFakeMotionEvent(xd, -1, x + 10, y + 10, CurrentTime);
    // The keyboard given to the dialog, as a window manager gives it.
    XSetInputFocus(xd, GDK_WINDOW_XID(gtk_widget_get_window(dialog)), RevertToPointerRoot, CurrentTime);
    GtkSettle();
    PumpUntil([&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(dialog)) != 0; }, 5000);
    GtkWidget *entry = t->field(dialog);
    if (!entry) {
      ADD_FAILURE() << "no field in " << G_OBJECT_TYPE_NAME(dialog);
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
      return G_SOURCE_REMOVE;
    }
    gtk_widget_grab_focus(entry);
    gtk_entry_set_text(GTK_ENTRY(entry), "");
    gulong watch = g_signal_connect(entry, "preedit-changed", G_CALLBACK(+[](GtkEntry *, gchar *text, gpointer d) {
                                      static_cast<GtkFieldTyping *>(d)->preedit = text ? text : "";
                                    }), t);
    for (const char *p = "xuexi"; *p; p++) KeyWherePointerIs(gdk_unicode_to_keyval(static_cast<guint32>(*p)));
    t->composed = PumpUntil([&] { return !t->preedit.empty(); }, 5000);
    KeyWherePointerIs(GDK_KEY_space);
    PumpUntil([&] { return t->preedit.empty() && *gtk_entry_get_text(GTK_ENTRY(entry)); }, 5000);
    t->committed = gtk_entry_get_text(GTK_ENTRY(entry));
    g_signal_handler_disconnect(entry, watch);
    // Answered once the dialog responds (it is taken down after this
    // source returns, when its run ends); a key that leaves it standing is
    // no answer, and the dialog is then cancelled so that the case goes on.
    gulong responded = g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog *, gint, gpointer d) {
                                          static_cast<GtkFieldTyping *>(d)->answered = true;
                                        }), t);
    // Typed again while the dialog stands, as a user would: a file panel
    // still reading its folder lets a Return go by, and Escape first closes
    // its location field.
    for (int i = 0; i < 10 && !t->answered; i++) {
      KeyWherePointerIs(t->key);
      PumpUntil([&] { return t->answered; }, 1000);
    }
    g_signal_handler_disconnect(dialog, responded);
    if (!t->answered) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    return G_SOURCE_REMOVE;
  }

  std::string dir_;
  Framework framework_;
  OsWin welcome_ = OSWIN_NULL;
  bool pinyin_ = false;
};

std::string FileText(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The framework follows the keyboard from window to window: each window
// ends with exactly the words committed in it, nothing of what was composed.
TEST_F(ImeGuiTest, TwoWindowsTypedInTurnKeepExactlyTheirCommittedWords) {
  OptSeparateWindow(OPT_SET);
  OsWin a = NewText();
  Twxt *ta = TextOfWindow(a);
  ASSERT_TRUE(Compose(a, "nihao", ta)) << "nothing composed: " << TextOf(ta);
  CommitFirst(a);
  ASSERT_TRUE(TextIs(ta, "你好")) << TextOf(ta);

  OsWin b = NewText();
  ASSERT_NE(a, b);
  Twxt *tb = TextOfWindow(b);
  ASSERT_TRUE(Compose(b, "women", tb)) << "nothing composed: " << TextOf(tb);
  CommitFirst(b);
  ASSERT_TRUE(TextIs(tb, "我们")) << TextOf(tb);

  Focus(a);
  ASSERT_TRUE(Compose(a, "pengyou", ta)) << "nothing composed: " << TextOf(ta);
  CommitFirst(a);
  EXPECT_TRUE(TextIs(ta, "你好朋友")) << TextOf(ta);
  EXPECT_TRUE(TextIs(tb, "我们", 200)) << TextOf(tb);
  OptSeparateWindow(OPT_CLEAR);
}

// A click moves the caret away from what is being composed, in the same
// text or in another window: the composition is given up, none of it stays.
TEST_F(ImeGuiTest, ComposingThenClickingElsewhereLeavesNoStrayText) {
  OptSeparateWindow(OPT_SET);
  OsWin a = NewText();
  Twxt *ta = TextOfWindow(a);
  ASSERT_TRUE(Compose(a, "nihao", ta));
  CommitFirst(a);
  ASSERT_TRUE(TextIs(ta, "你好")) << TextOf(ta);

  // In the same text: a click on the row, before the committed words.
  ASSERT_TRUE(Compose(a, "peng", ta)) << "nothing composed: " << TextOf(ta);
  Vindo *va = QiangVCurrent(QiangFromOsWin(a));
  Disco *disco = VVDisco(va);
  double rowY = RowY(disco, VVFirstTextRow(va), nullptr) + disco->rowhi / 2.0;
  Click(a, disco->textLeftX + 1, rowY);
  EXPECT_TRUE(TextIs(ta, "你好", 2000)) << "stray text after a click: " << TextOf(ta);
  // What is typed next goes where the click put the caret.
  ASSERT_TRUE(Compose(a, "women", ta)) << "nothing composed: " << TextOf(ta);
  CommitFirst(a);
  EXPECT_TRUE(TextIs(ta, "我们你好")) << TextOf(ta);

  // In another window.
  ASSERT_TRUE(Compose(a, "peng", ta)) << "nothing composed: " << TextOf(ta);
  OsWin b = NewText();
  Twxt *tb = TextOfWindow(b);
  Click(b, 40, 40);
  EXPECT_TRUE(TextIs(ta, "我们你好", 2000)) << "stray text left behind: " << TextOf(ta);
  EXPECT_TRUE(TextIs(tb, "", 200)) << TextOf(tb);
  OptSeparateWindow(OPT_CLEAR);
}

// Composing in a text that is not being edited (the welcome text, edit mode
// off) is no
// typing: no character's window opens until the framework commits; the
// committed characters then act as typed ones.
TEST_F(ImeGuiTest, ComposingInAReadOnlyTextOpensNoWindowUntilTheCommit) {
  Focus(welcome_);
  Qiang *q = QiangFromOsWin(welcome_);
  Wenjian *doc = VVWenjian(QiangVCurrent(q));
  WjEditing(doc, OPT_CLEAR);
  auto opened = [&] { return QiangCount() + VVCount(q); };
  const int before = opened();
  const std::string text = TextOf(WjTwxt(doc));
  Letters(welcome_, "hanzi");
  Pump(1500);  // the framework's answers to each key
  EXPECT_EQ(opened(), before) << "composing opened windows";
  EXPECT_EQ(TextOf(WjTwxt(doc)), text);
  CommitFirst(welcome_);
  EXPECT_TRUE(PumpUntil([&] { return opened() > before; }))
      << "the committed characters opened nothing";
}

// The Look Up Word field shows what is being composed, as marked text, and
// takes the commit in its place.
TEST_F(ImeGuiTest, LookUpWordShowsTheCompositionAndTakesTheCommit) {
  OsWin dialog = LookUpWord();
  ASSERT_NE(dialog, OSWIN_NULL);
  Twxt *field = DialogEditText();
  ASSERT_NE(field, nullptr);
  SeditField *f = DialogEditField();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(Compose(dialog, "xuexi", field)) << "no composition in the field: " << TextOf(field);
  EXPECT_GT(TwxtLength(field), 0u);
  // Drawn underlined: the row under the text is ink from end to end.
  const double underline = f->top + f->disco->rowhi - 2;
  auto underlined = [&] {
    SEDrawText(f, 0);
    return InkShare(dialog, f->left + 1, f->xs[0] + 1, f->xs[f->count] - 1, underline);
  };
  EXPECT_TRUE(PumpUntil([&] { return underlined() > 0.9; }, 3000))
      << "the composition is not underlined: " << underlined();
  CommitFirst(dialog);
  EXPECT_TRUE(TextIs(field, "学习")) << TextOf(field);
  EXPECT_TRUE(PumpUntil([&] { return underlined() < 0.5; }, 3000))
      << "the committed text is still underlined: " << underlined();
  RoverDone(KV_NOT_OK);
}

// Where the framework puts its candidate window: the caret's place given
// to it follows the caret through the composition, in a document and in a
// dialog's field.
TEST_F(ImeGuiTest, TheCandidateWindowStandsAtTheCaret) {
  OsWin a = NewText();
  Twxt *ta = TextOfWindow(a);
  Vindo *v = QiangVCurrent(QiangFromOsWin(a));
  Disco *disco = VVDisco(v);
  ASSERT_TRUE(Compose(a, "ni", ta));
  GdkRectangle atNi;
  ASSERT_TRUE(GtkShellInputCursorLocation(a, &atNi));
  EXPECT_EQ(atNi.y, static_cast<int>(RowY(disco, VVFirstTextRow(v), nullptr)) + 1);
  EXPECT_GT(atNi.x, disco->textLeftX + 4) << "not after the composed text";
  Letters(a, "hao");
  GdkRectangle atNihao = atNi;
  EXPECT_TRUE(PumpUntil([&] {
    GtkShellInputCursorLocation(a, &atNihao);
    return atNihao.x > atNi.x;
  })) << "the place did not follow the composition";
  CommitFirst(a);
  ASSERT_TRUE(TextIs(ta, "你好")) << TextOf(ta);

  OsWin dialog = LookUpWord();
  ASSERT_NE(dialog, OSWIN_NULL);
  SeditField *f = DialogEditField();
  ASSERT_NE(f, nullptr);
  Letters(dialog, "xue");
  GdkRectangle inField = {};
  auto afterComposedText = [&] {
    return GtkShellInputCursorLocation(dialog, &inField) && inField.x > f->left + SEDIT_MARGIN &&
           inField.x < f->left + f->width && inField.y >= f->top - 1 &&
           inField.y < f->top + f->disco->rowhi;
  };
  EXPECT_TRUE(PumpUntil(afterComposedText, 5000))
      << "the place given is not after the composed text in the field: " << inField.x << ","
      << inField.y << " (field at " << f->left << "," << f->top << ")";
  CommitFirst(dialog);
  RoverDone(KV_NOT_OK);
}

// Undo takes back the last committed phrase whole, and nothing typed before
// it: in a document and in a dialog's field.
TEST_F(ImeGuiTest, UndoTakesBackTheLastCommittedPhrase) {
  struct Case {
    const char *where;
    bool dialog;
  };
  for (const Case &c : {Case{"document", false}, Case{"Look Up Word", true}}) {
    SCOPED_TRACE(c.where);
    OsWin w;
    Twxt *t;
    if (c.dialog) {
      w = LookUpWord();
      ASSERT_NE(w, OSWIN_NULL);
      t = DialogEditText();
    } else {
      w = NewText();
      t = TextOfWindow(w);
    }
    // (Whether the text shows the composition is another case's.)
    Compose(w, "nihao", t);
    CommitFirst(w);
    ASSERT_TRUE(TextIs(t, "你好")) << TextOf(t);
    Compose(w, "pengyou", t);
    CommitFirst(w);
    ASSERT_TRUE(TextIs(t, "你好朋友")) << TextOf(t);
    Key(w, GDK_KEY_z, GDK_CONTROL_MASK);
    EXPECT_TRUE(TextIs(t, "你好")) << "undo: " << TextOf(t);
    Key(w, GDK_KEY_z, GDK_CONTROL_MASK);
    EXPECT_TRUE(TextIs(t, "你好朋友")) << "redo: " << TextOf(t);
    if (c.dialog) RoverDone(KV_NOT_OK);
  }
}

// A question with buttons only takes its keys as typed while the framework
// is in Chinese mode: at the save question Control+W asks, `s` saves (the
// Save panel comes), `!` discards and one Escape cancels.  Typing in the
// text composes again once the question is gone, and nothing of the
// question is in it.
TEST_F(ImeGuiTest, TheSaveQuestionTakesItsKeysAsTyped) {
  struct Case {
    const char *what;
    guint key;
    GdkModifierType modifiers;
    bool closes, saves;
  };
  const Case cases[] = {
      {"s saves", GDK_KEY_s, GdkModifierType(0), true, true},
      {"! discards", GDK_KEY_exclam, GDK_SHIFT_MASK, true, false},
      {"Escape cancels", GDK_KEY_Escape, GdkModifierType(0), false, false},
  };
  OptSeparateWindow(OPT_SET);
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    OsWin w = NewText();
    Twxt *text = TextOfWindow(w);
    Vindo *v = VVCurrent();
    ASSERT_TRUE(Compose(w, "nihao", text)) << "nothing composed: " << TextOf(text);
    CommitFirst(w);
    ASSERT_TRUE(TextIs(text, "你好")) << TextOf(text);

    PanelAnswer panel;
    panel.folder = dir_;
    panel.name = "note" + std::to_string(n++) + ".kivaro";
    GtkShellAnswerPanels(GtkAnswerFilePanel, &panel);
    KeyAnswer answer;
    answer.key = c.key;
    answer.modifiers = c.modifiers;
    AnswerWith(&answer, [&] { Key(w, GDK_KEY_w, GDK_CONTROL_MASK); });
    GtkShellAnswerPanels(nullptr, nullptr);
    ASSERT_TRUE(answer.asked) << "no question";
    EXPECT_EQ(answer.line, "Unsaved changes. Save now?");
    EXPECT_TRUE(answer.answered) << "the key did not answer the question";
    EXPECT_TRUE(PumpUntil([] { return !DialogIsUp(); }, 3000));
    EXPECT_EQ(VVExists(v) == 0, c.closes);
    const std::string saved = dir_ + "/" + panel.name;
    EXPECT_EQ(FileText(saved).empty(), !c.saves);
    if (VVExists(v)) {
      Focus(w);
      ASSERT_TRUE(Compose(w, "women", text)) << "nothing composed: " << TextOf(text);
      CommitFirst(w);
      EXPECT_TRUE(TextIs(text, "你好我们")) << TextOf(text);
      WjModified(VVWenjian(v), OPT_CLEAR);
      CloseSubWindow(v);
    }
  }
  OptSeparateWindow(OPT_CLEAR);
}

// Other questions alike: `y` and `n` answer Yes and No, and Return presses
// the button drawn as the default (OK).  What was being composed when a
// question came is given up, and the text and an edit field compose again
// after.
TEST_F(ImeGuiTest, QuestionsTakeTheirLettersAndReturnAsTyped) {
  OsWin w = NewText();
  Vindo *v = VVCurrent();
  Twxt *text = TextOfWindow(w);
  ASSERT_TRUE(Compose(w, "peng", text)) << "nothing composed: " << TextOf(text);
  struct Case {
    const char *what;
    guint key;
    uint32_t (*ask)(Vindo *);
    uint32_t want;
  };
  const Case cases[] = {
      {"y is Yes", GDK_KEY_y,
       [](Vindo *at) { return DialogAskYesNoCancel(at, "Show segmentation first?", nullptr); }, 121},
      {"n is No", GDK_KEY_n,
       [](Vindo *at) { return DialogAskYesNoCancel(at, "Show segmentation first?", nullptr); }, 110},
      {"Return is OK", GDK_KEY_Return,
       [](Vindo *at) { return DialogAskOKIn(at, "Start the clocks again?") == KV_OK ? 13u : 27u; }, 13},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    KeyAnswer answer;
    answer.key = c.key;
    answer.text = text;
    uint32_t got = 0;
    AnswerWith(&answer, [&] { got = c.ask(v); });
    ASSERT_TRUE(answer.asked) << "no question";
    EXPECT_EQ(answer.textAtQuestion, "") << "the composition stayed in the text";
    EXPECT_EQ(answer.markedAtQuestion, 0u);
    EXPECT_TRUE(answer.answered) << "the key did not answer the question";
    EXPECT_EQ(got, c.want);
  }
  Focus(w);
  ASSERT_TRUE(Compose(w, "women", text)) << "nothing composed: " << TextOf(text);
  CommitFirst(w);
  EXPECT_TRUE(TextIs(text, "我们")) << TextOf(text);
  WjModified(VVWenjian(v), OPT_CLEAR);

  OsWin dialog = LookUpWord();
  ASSERT_NE(dialog, OSWIN_NULL);
  Twxt *field = DialogEditText();
  ASSERT_TRUE(Compose(dialog, "xuexi", field)) << "no composition in the field: " << TextOf(field);
  CommitFirst(dialog);
  EXPECT_TRUE(TextIs(field, "学习")) << TextOf(field);
  RoverDone(KV_NOT_OK);
}


// Every kind of edit-field dialog takes the composition into its active
// field and the commit in its place; with nothing composed, Tab, Return and
// Escape are the dialog's: Tab goes to the other field, Return answers OK
// with the field's text, Escape cancels; what the text was composing when
// the dialog came is given up.  The flashcards' questions are answered so
// as a new file is made and its first characters given.
TEST_F(ImeGuiTest, EveryEditFieldTakesTheCompositionAndTheDialogsKeys) {
  OsWin w = NewText();
  Wenjian *doc = VVWenjian(VVCurrent());
  Twxt *text = WjTwxt(doc);
  PanelAnswer panel;
  panel.folder = dir_;
  panel.name = "xuexi.kivarofc";
  bool unitKept = false;
  struct Case {
    const char *what;
    std::function<void()> open;
    bool secondField;  // the replace field
    guint key;         // after the commit
    std::function<bool()> answered;
  };
  const Case cases[] = {
      // Chosen from the menu while the text composes.  (Not by its key:
      // while it composes, the pinyin engine takes Control+F before the
      // window sees it, and drops the composition.)
      {"Find, its find field",
       [&] {
         FindSetString("");
         ASSERT_TRUE(Compose(w, "peng", text)) << "nothing composed: " << TextOf(text);
         GtkWidget *item = GtkShellMenuItem(w, MENU_SEARCH, 18);
         ASSERT_NE(item, nullptr);
         gtk_menu_item_activate(GTK_MENU_ITEM(item));
       },
       false, GDK_KEY_Return, [&] { return std::string(FindString()) == "学习" && TextOf(text).empty(); }},
      {"Find, its replace field",
       [&] {
         FindSetString("a");
         ReplaceSetString("");
         FindDialogOpen(doc);
       },
       true, GDK_KEY_Return, [] { return std::string(ReplaceString()) == "学习"; }},
      {"a prompt, cancelled", [] { DictAskComponents(); }, false, GDK_KEY_Escape,
       [] { return !RoverIsOpen(); }},
      {"the flashcards' student name",
       [&] {
         GtkShellAnswerPanels(GtkAnswerFilePanel, &panel);
         FlashDoCommand(doc, "c");
       },
       false, GDK_KEY_Return,
       [&] {
         // The score's unit comes next, kept as it is offered.
         if (!unitKept && RoverIsOpen() && DialogLine1() && strstr(DialogLine1(), "keep score")) {
           unitKept = true;
           Key(DialogOsWin(), GDK_KEY_Return);
         }
         return !RoverIsOpen() && FlashHeaderNow() && strcmp(FlashHeaderNow()->owner, "学习") == 0;
       }},
      {"the flashcards' new characters", [] { FlashDoCommand(FlashWindow(), "a"); }, false, GDK_KEY_Return,
       [] {
         const FlashHeader *h = FlashHeaderNow();
         return !RoverIsOpen() && h && h->newCount == 2 && h->newChars[0] == 0x5B66 && h->newChars[1] == 0x4E60;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    VVSetCurrent(QiangVCurrent(QiangFromOsWin(w)));
    c.open();
    OsWin dialog = FieldDialog();
    ASSERT_NE(dialog, OSWIN_NULL);
    if (c.secondField) {
      Key(dialog, GDK_KEY_Tab);
      ASSERT_TRUE(PumpUntil([] { return RoverKind() == ROVER_KIND_REPLACE; })) << "Tab kept the find field";
    }
    Twxt *field = DialogEditText();
    ASSERT_TRUE(Compose(dialog, "xuexi", field)) << "no composition in the field: " << TextOf(field);
    CommitFirst(dialog);
    EXPECT_TRUE(TextIs(field, "学习")) << TextOf(field);
    Key(dialog, c.key);
    EXPECT_TRUE(PumpUntil(c.answered)) << "the key did not answer the dialog";
    if (RoverIsOpen()) RoverDone(KV_NOT_OK);
  }
  GtkShellAnswerPanels(nullptr, nullptr);
}

// GTK's own dialogs take the composition in their fields as every GTK field
// does, and their keys once nothing is composed: a file is saved under a
// name typed in hanzi (Return accepts the Save panel), the Open panel's
// location field, the page set-up panel's margin and the print dialog's
// page range are cancelled with Escape.  The text composes again after.
TEST_F(ImeGuiTest, GtksOwnDialogsTakeTheCompositionInTheirFields) {
  g_object_set(gtk_settings_get_default(), "gtk-print-backends", "file", nullptr);
  OsWin w = NewText();
  Twxt *text = TextOfWindow(w);
  ASSERT_TRUE(Compose(w, "nihao", text)) << "nothing composed: " << TextOf(text);
  CommitFirst(w);
  ASSERT_TRUE(TextIs(text, "你好")) << TextOf(text);
  const float margin = PrintSetupGet()->margins[0];
  const std::string folder = dir_;
  struct Case {
    const char *what;
    int menuTag;
    std::function<GtkWidget *(GtkWidget *)> field;
    guint key;
    std::function<bool()> done;
  };
  const Case cases[] = {
      {"the Save panel's name", 44,
       [&](GtkWidget *panel) {
         gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(panel), folder.c_str());
         GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(panel));
         return GTK_IS_ENTRY(focus) ? focus : nullptr;
       },
       GDK_KEY_Return,
       [&] { return !GtkDialogUp() && !FileText(folder + "/学习.kivaro").empty(); }},
      {"the Open panel's location field", 2,
       [&](GtkWidget *panel) -> GtkWidget * {
         gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(panel), folder.c_str());
         KeyWherePointerIs(GDK_KEY_l, GDK_CONTROL_MASK);
         PumpUntil([&] { return GTK_IS_ENTRY(gtk_window_get_focus(GTK_WINDOW(panel))); }, 5000);
         GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(panel));
         return GTK_IS_ENTRY(focus) ? focus : nullptr;
       },
       GDK_KEY_Escape, [] { return !GtkDialogUp(); }},
      {"the page set-up panel's margin", 55,
       [](GtkWidget *panel) { return GtkShellFindNamed(panel, "kivaro-margin-0"); }, GDK_KEY_Escape,
       [&] { return !GtkDialogUp() && PrintSetupGet()->margins[0] == margin; }},
      {"the print dialog's pages", 8,
       [](GtkWidget *dialog) -> GtkWidget * {
         // The range's field takes text once its button is chosen.
         GtkWidget *pages = ToggleLabelled(dialog, "Pages");
         if (!pages) return nullptr;
         gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(pages), TRUE);
         return FirstTextEntry(dialog);
       },
       GDK_KEY_Escape, [] { return !GtkDialogUp(); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int windows = QiangCount();
    GtkFieldTyping typing;
    typing.field = c.field;
    typing.key = c.key;
    guint source = g_timeout_add(50, TypeIntoGtkDialog, &typing);
    GtkWidget *item = GtkShellMenuItem(w, MENU_FILE, c.menuTag);
    ASSERT_NE(item, nullptr);
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    PumpUntil([&] { return typing.up || typing.tries >= 400; }, 5000);
    if (!typing.up && typing.tries < 400) g_source_remove(source);
    ASSERT_TRUE(typing.up) << "no dialog";
    EXPECT_TRUE(typing.composed) << "nothing composed in the field";
    EXPECT_EQ(typing.committed.substr(0, 6), "学习");
    EXPECT_TRUE(typing.answered) << "the key did not answer the dialog";
    EXPECT_TRUE(PumpUntil(c.done)) << "not as answered";
    EXPECT_EQ(QiangCount(), windows) << "a window opened";
    if (GtkWidget *left = GtkDialogUp()) gtk_dialog_response(GTK_DIALOG(left), GTK_RESPONSE_CANCEL);
    // Back to the keyboard following the pointer.
    XSetInputFocus(gdk_x11_display_get_xdisplay(gdk_display_get_default()), PointerRoot, RevertToPointerRoot,
                   CurrentTime);
  }
  Focus(w);
  ASSERT_TRUE(Compose(w, "women", text)) << "nothing composed: " << TextOf(text);
  CommitFirst(w);
  EXPECT_TRUE(TextIs(text, "你好我们")) << TextOf(text);
  WjModified(VVWenjian(QiangVCurrent(QiangFromOsWin(w))), OPT_CLEAR);
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// What a user meets in the program's windows on the GTK backend: the File
// menu's Save All, the window title, the document keys of this desktop, a
// question of Make Transformed Copy answered Cancel, and a Shift-click on a
// dialog's button.  Keys and clicks go through the X server.
#include <gtest/gtest.h>

#include <string>

#include "core/ch_opt.h"
#include "documents/ch_pinyincopy.h"
#include "documents/ch_xform.h"
#include "shell/common/ch_dispatch.h"
#include "shell/common/menu_model.h"
#include "shell/tests/gtk_gui_fixture.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rover.h"
#include "windows/ch_sedit.h"
#include "windows/ch_show.h"
#include "windows/ch_vindo.h"
// Last: X11 defines names (None, Bool) that other headers use.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace {

class UserGuiTest : public GtkGuiTest {
 protected:
  void SetUp() override {
    dir_ = UseFreshHome("kivaro_user_");
    ASSERT_FALSE(dir_.empty());
    GtkGuiTest::SetUp();
    first_ = StartCoreAnsweringReports();
    ASSERT_NE(first_, OSWIN_NULL);
  }
  void TearDown() override {
    // Nothing is left to ask about on the way out.
    for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v)) WjModified(VVWenjian(v), OPT_CLEAR);
    GtkGuiTest::TearDown();
  }

  // A new Untitled window in edit mode holding `text`, the caret at `caret`.
  static OsWin NewText(const char *text = "", uint32_t caret = 0) {
    OpenNewTextWindow();
    Wenjian *w = VVWenjian(VVCurrent());
    WjInsertStr(w, text);
    WjSetSel(w, caret, caret);
    OsWin win = QiangOsWin(QiangCurrent());
    ShowAndWait(win);
    return win;
  }
  static std::string TextOf(Wenjian *w) {
    Twxt *t = WjTwxt(w);
    std::string s(TwxtLength(t), '\0');
    uint32_t pos = TwxtPos(t);
    TwxtSeek(t, 0);
    TwxtCopyOut(t, s.data(), TwxtLength(t), s.size() + 1);
    TwxtSeek(t, pos);
    return s;
  }
  static std::pair<uint32_t, uint32_t> Sel(Wenjian *w) {
    uint32_t s = 0, e = 0;
    WjGetSel(w, &s, &e);
    return {s, e};
  }
  // A click on the File menu's title: is Save All on in the menu shown?
  // The menu is closed again with Escape.
  static bool SaveAllEnabled(OsWin w) {
    GtkWidget *title = GtkShellMenuTitle(w, MENU_FILE);
    GtkAllocation a;
    gtk_widget_get_allocation(title, &a);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(title), &x, &y);
    PointerTo(x + a.x + a.width / 2, y + a.y + a.height / 2);
    PointerButton(1, true);
    PointerButton(1, false);
    GtkWidget *item = GtkShellMenuItem(w, MENU_FILE, 97);
    bool shown = PumpUntil([&] { return item && gtk_widget_get_mapped(item); }, 5000);
    bool on = shown && gtk_widget_get_sensitive(item);
    GtkSettle();
    GtkWidget *menu = gtk_widget_get_parent(item);
    if (GTK_IS_MENU_SHELL(menu)) gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));
    GtkSettle();
    return on;
  }
  static int SubWindows() {
    int n = 0;
    for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v)) n++;
    return n;
  }
  // Edit ▸ Make Transformed Copy... with the transformation `name` chosen in
  // its list, the list's dialog on the screen.
  static void OpenTransformList(OsWin w, const char *name) {
    MtcSetCurrentName(name);
    GtkWidget *item = GtkShellMenuItem(w, MENU_EDIT, 40);
    ASSERT_NE(item, nullptr);
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    ASSERT_TRUE(PumpUntil([] { return DialogIsUp() && DialogKind() == DIALOG_KIND_POPUP; }));
    ShowAndWait(DialogOsWin());
  }
  // The dialog's button whose label, blanks aside, is `label`.
  static int ButtonLabelled(const char *label) {
    for (int i = 0; i < DialogButtonCount(); i++) {
      std::string shown = DialogButtonLabel(i);
      shown.erase(0, shown.find_first_not_of(' '));
      shown.erase(shown.find_last_not_of(' ') + 1);
      if (shown == label) return i;
    }
    return -1;
  }
  static void ClickButton(int i) {
    KVRect r;
    if (DialogButtonRect(i, &r)) Click(DialogOsWin(), r.x + r.width / 2, r.y + r.height / 2);
  }

  std::string dir_;
  OsWin first_ = OSWIN_NULL;
};

// Save All follows what the titles' "*" says of the texts, whatever the
// auto-recovery pass has copied since: typed into Untitled, then back in
// the welcome text above it, File offers Save All.
TEST_F(UserGuiTest, SaveAllStaysOnAfterARecoveryPassWhileATextIsUnsaved) {
  OsWin w = NewText();
  Key(w, GDK_KEY_x);
  Wenjian *typed = VVWenjian(VVCurrent());
  ASSERT_TRUE(WjNeedsSaving(typed));
  AutoRecoverySave(50);
  AutoRecoveryWait();
  ASSERT_FALSE(WjAnyModified(OPT_QUERY)) << "the pass has looked at the change";
  EXPECT_TRUE(SaveAllEnabled(w));
  Vindo *welcome = QiangVFirst(QiangCurrent());
  ASSERT_NE(VVWenjian(welcome), typed);
  VVSetCurrent(welcome);
  EXPECT_TRUE(SaveAllEnabled(w)) << "another text is current";

  WjModified(typed, OPT_CLEAR);
  EXPECT_FALSE(SaveAllEnabled(w)) << "nothing is left unsaved";
}

// Sub-windows whose titles join to 193-200 bytes: the window's title still
// ends in the program's name, and begins with the first title whole.
TEST_F(UserGuiTest, ATitleNearTheLimitEndsInTheProgramsName) {
  OsWin w = NewText();  // below the welcome text, in the first window
  Qiang *q = QiangCurrent();
  ASSERT_EQ(VVCount(q), 2);
  Vindo *top = QiangVFirst(q);
  Vindo *below = VVNext(top);
  std::string first(100, 'a');
  WjSetTitle(VVWenjian(top), first.c_str());
  for (size_t joined = 193; joined <= 200; joined++) {
    std::string second(joined - first.size() - 2, 'b');
    WjSetTitle(VVWenjian(below), second.c_str());
    ShowSetQiangTitle(q);
    PumpUntil([] { return false; }, 20);
    std::string shown = gtk_window_get_title(GTK_WINDOW(GtkShellToplevel(w)));
    SCOPED_TRACE(joined);
    ASSERT_GE(shown.size(), first.size() + 9);
    EXPECT_EQ(shown.substr(shown.size() - 9), " - Kivaro") << shown;
    EXPECT_EQ(shown.substr(0, first.size()), first);
    EXPECT_LE(shown.size() + 1, static_cast<size_t>(SHOW_TITLE_SIZE));
  }
}

struct DocKeyCase {
  const char *what;
  guint key;
  GdkModifierType mods;
  uint32_t start, end;  // the selection after the key
};

// Home and End stay on the line; with Control they go to the start and end
// of the text, and Shift extends the selection from the caret.
TEST_F(UserGuiTest, ControlHomeAndEndGoToTheEndsOfADocument) {
  const char *text = "ab\ncd\nef";  // the caret after the c
  const auto ctrl = GDK_CONTROL_MASK;
  const auto shiftCtrl = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  const DocKeyCase cases[] = {
      {"Home", GDK_KEY_Home, GdkModifierType(0), 3, 3},
      {"End", GDK_KEY_End, GdkModifierType(0), 5, 5},
      {"Ctrl+Home", GDK_KEY_Home, ctrl, 0, 0},
      {"Ctrl+End", GDK_KEY_End, ctrl, 8, 8},
      {"Shift+Ctrl+Home", GDK_KEY_Home, shiftCtrl, 0, 4},
      {"Shift+Ctrl+End", GDK_KEY_End, shiftCtrl, 4, 8},
  };
  OsWin w = NewText(text, 4);
  Wenjian *doc = VVWenjian(VVCurrent());
  for (const DocKeyCase &c : cases) {
    WjSetSel(doc, 4, 4);
    Key(w, c.key, c.mods);
    EXPECT_EQ(Sel(doc), std::make_pair(c.start, c.end)) << c.what;
  }
  EXPECT_EQ(TextOf(doc), text);
}

// The same keys in a one-line field (Find's): its start and end, as Home
// and End.
TEST_F(UserGuiTest, ControlHomeAndEndGoToTheEndsOfAField) {
  const auto ctrl = GDK_CONTROL_MASK;
  const auto shiftCtrl = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  const DocKeyCase cases[] = {
      {"Ctrl+Home", GDK_KEY_Home, ctrl, 0, 0},
      {"Ctrl+End", GDK_KEY_End, ctrl, 4, 4},
      {"Shift+Ctrl+Home", GDK_KEY_Home, shiftCtrl, 0, 2},
      {"Shift+Ctrl+End", GDK_KEY_End, shiftCtrl, 2, 4},
  };
  OsWin w = NewText("some text");
  Key(w, GDK_KEY_f, GDK_CONTROL_MASK);
  ASSERT_TRUE(PumpUntil([] { return RoverIsOpen() != 0; }));
  OsWin dialog = DialogOsWin();
  ShowAndWait(dialog);
  Twxt *field = DialogEditText();
  ASSERT_NE(field, nullptr);
  for (guint k : {GDK_KEY_w, GDK_KEY_x, GDK_KEY_y, GDK_KEY_z}) Key(dialog, k);
  for (const DocKeyCase &c : cases) {
    TwxtSetSel(field, 2, 2);
    Key(dialog, c.key, c.mods);
    uint32_t s = 0, e = 0;
    TwxtGetSel(field, &s, &e);
    EXPECT_EQ(std::make_pair(s, e), std::make_pair(c.start, c.end)) << c.what;
  }
  DialogSendKey(27);
}

// Cancel in the pinyin copy's question ends the command: no empty
// "Untitled" window is left, and the text asked about is current again.
TEST_F(UserGuiTest, CancelInThePinyinCopysQuestionLeavesNoWindow) {
  OsWin w = NewText("\xE4\xBD\xA0\xE5\xA5\xBD\xE6\x9C\x8B\xE5\x8F\x8B");  // 你好朋友
  Vindo *source = VVCurrent();
  int before = SubWindows();
  int kept = PinyinCopyGetMode();
  PinyinCopySetMode(0);  // asks whether to show the segmentation first
  OpenTransformList(w, "MTC_PINYIN_TRANSC");
  static std::string asked;
  asked.clear();
  g_timeout_add(50, [](gpointer) -> gboolean {
    if (!DialogIsUp() || DialogKind() == DIALOG_KIND_POPUP) return G_SOURCE_CONTINUE;
    asked = DialogLine1() ? DialogLine1() : "";
    int cancel = ButtonLabelled("Cancel");
    if (cancel < 0) DialogSendKey(27);  // never left waiting
    ClickButton(cancel);
    return G_SOURCE_REMOVE;
  }, nullptr);
  Key(DialogOsWin(), GDK_KEY_Return);
  PumpUntil([] { return !DialogIsUp(); });
  PinyinCopySetMode(kept);
  EXPECT_EQ(asked.rfind("Show segmentation first?", 0), 0u) << asked;
  EXPECT_FALSE(DialogIsUp());
  EXPECT_EQ(SubWindows(), before);
  for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v))
    EXPECT_FALSE(v != source && !strcmp(WjTitle(VVWenjian(v)), "Untitled") &&
                 WjLength(VVWenjian(v)) == 0)
        << "an empty Untitled window is left";
  EXPECT_EQ(VVCurrent(), source);
}

// A click on OK answers as Return would, Shift included: Shift-clicking OK
// sorts the lines with case folded, as Shift+Return does.
TEST_F(UserGuiTest, AShiftClickOnOKFoldsCase) {
  OsWin w = NewText("b\nB\na\nA\n");
  OpenTransformList(w, "MTC_SORT_LINES");
  int ok = ButtonLabelled("OK");
  ASSERT_GE(ok, 0);
  Display *x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Shift_L), True, CurrentTime);
  ClickButton(ok);
  XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Shift_L), False, CurrentTime);
  XFlush(x);
  GtkSettle();
  ASSERT_TRUE(PumpUntil([] { return !DialogIsUp(); }));
  Wenjian *copy = VVWenjian(VVCurrent());
  ASSERT_STREQ(WjTitle(copy), "Untitled");
  // Folded, a and A are one key and keep their order, as b and B do.
  EXPECT_EQ(TextOf(copy), "a\nA\nb\nB\n");
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The Help menu's About and Technical Information on the GTK backend: menu
// events into the dispatch open real windows whose texts carry the logo
// rows, the version and the toolkit GTK reports.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>

#include "core/ch_err.h"
#include "extras/ch_about.h"
#include "shell/common/ch_dispatch.h"
#include "shell/gtk/gtk_shell.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_w.h"
#include "windows/ch_event.h"
#include "windows/ch_qiang.h"
#include "windows/ch_vindo.h"

namespace {

class AboutGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("GDK_BACKEND", "x11", 0);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display: run under xvfb-run";
    ErrResetForTest();
    ASSERT_EQ(BlwckCreate(), KV_OK);
  }
  void TearDown() override {
    for (Vindo *v = VVFirstAll(); v; v = VVFirstAll()) VVClose(v, 0, 1);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    BlwckTerminate();
    ErrResetForTest();
  }
  static void Menu(MenuTag tag) {
    KivaroEvent e;
    KEInit(&e);
    KESetType(&e, KV_EV_MENU);
    KESetMenuTag(&e, tag);
    HandleMenuEvent(&e);
    // As the shell's event path does after every event: a window the core
    // made while handling it goes on the screen.
    Vindo *v = VVCurrent();
    if (v && !gtk_widget_get_visible(GtkShellToplevel(QiangOsWin(VVQiang(v)))))
      OsWinShow(QiangOsWin(VVQiang(v)));
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  static std::string CurrentText() {
    Vindo *v = VVCurrent();
    if (!v) return "";
    Twxt *t = WjTwxt(VVWenjian(v));
    std::string text(TwxtLength(t) + 1, '\0');
    TwxtRewind(t);
    text.resize(TwxtCopyOut(t, text.data(), TwxtLength(t), text.size()));
    return text;
  }
  static bool CurrentWindowShown() {
    Vindo *v = VVCurrent();
    if (!v) return false;
    GtkWidget *window = GtkShellToplevel(QiangOsWin(VVQiang(v)));
    return window && gtk_widget_get_mapped(window);
  }
};

TEST_F(AboutGuiTest, AboutShowsTheLogoRowsAndTheVersion) {
  Menu(KV_MENU_ABOUT);
  EXPECT_TRUE(CurrentWindowShown());
  std::string text = CurrentText();
  EXPECT_EQ(text.find("<img row='1/3' src='kivaro'>\n<img row='2/3' src='kivaro'>\n"
                      "<img row='3/3' src='kivaro'>\n"),
            0u);
  EXPECT_NE(text.find("Version " KV_PROJECT_VERSION "\n"), std::string::npos);
}

TEST_F(AboutGuiTest, TechnicalInformationNamesTheRunningGtk) {
  Menu(112);
  EXPECT_TRUE(CurrentWindowShown());
  std::string gtkLine = "\nGTK version " + std::to_string(gtk_get_major_version()) + "." +
                        std::to_string(gtk_get_minor_version()) + "." +
                        std::to_string(gtk_get_micro_version()) + "\n";
  EXPECT_NE(CurrentText().find(gtkLine), std::string::npos);
}

}  // namespace

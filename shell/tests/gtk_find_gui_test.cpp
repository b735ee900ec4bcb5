// SPDX-License-Identifier: GPL-3.0-or-later
// Find in a real window: the core started in this process on the GTK
// backend, keys sent through the X server to the document window and the
// find dialog's own window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/ch_opt.h"
#include "shell/common/ch_dispatch.h"
#include "shell/common/ch_init.h"
#include "shell/tests/gtk_gui_fixture.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rover.h"
#include "windows/ch_vindo.h"

namespace {

using FindGuiTest = GtkGuiTest;

TEST_F(FindGuiTest, ControlFTypedTextAndReturnSelectTheMatch) {
  std::string home = ::testing::TempDir() + "kivaro_find_gui";
  std::string command = "rm -rf '" + home + "' && mkdir -p '" + home + "/cfg'";
  ASSERT_EQ(system(command.c_str()), 0);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/cfg").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
  KivaroInitialize(KV_SOURCE_DIR "/");
  OpenNewTextWindow();
  Vindo *v = VVCurrent();
  ASSERT_NE(v, nullptr);
  Wenjian *w = VVWenjian(v);
  WjInsertStr(w, "abc abc");
  WjSetSel(w, 0, 0);
  OsWin doc = QiangOsWin(VVQiang(v));
  ShowAndWait(doc);

  Key(doc, GDK_KEY_f, GDK_CONTROL_MASK);
  ASSERT_TRUE(PumpUntil([] { return RoverIsOpen() != 0; }));
  OsWin dialog = DialogOsWin();
  ShowAndWait(dialog);
  Key(dialog, GDK_KEY_b);
  Key(dialog, GDK_KEY_Return);
  ASSERT_TRUE(PumpUntil([] { return !DialogIsUp(); }));
  uint32_t start = 0, end = 0;
  WjGetSel(w, &start, &end);
  EXPECT_EQ(start, 1u);
  EXPECT_EQ(end, 2u);

  Key(doc, GDK_KEY_g, GDK_CONTROL_MASK);  // Find Again
  WjGetSel(w, &start, &end);
  EXPECT_EQ(start, 5u);
  EXPECT_EQ(end, 6u);
  WjModified(w, OPT_CLEAR);
  WjAnyModified(OPT_CLEAR);
  KivaroTerminate();
}

}  // namespace

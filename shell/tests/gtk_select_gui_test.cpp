// SPDX-License-Identifier: GPL-3.0-or-later
// Typing and mouse selection in a real window: XTest keys and pointer input
// reach the program's text as they do headless.  The core runs once per
// process on the GTK backend, with its own home and configuration folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/ch_color.h"
#include "core/ch_err.h"
#include "shell/common/ch_dispatch.h"
#include "shell/tests/gtk_gui_fixture.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_la.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rows.h"
#include "windows/ch_show.h"
#include "windows/ch_show_line.h"
#include "windows/ch_tool.h"
#include "windows/ch_vindo.h"

namespace fs = std::filesystem;

namespace {

class SelectGuiTest : public GtkGuiTest {
 protected:
  void SetUp() override {
    GtkGuiTest::SetUp();
    dir_ = UseFreshHome("kivaro_select_");
    ASSERT_FALSE(dir_.empty());
    OsWin first = StartCoreAnsweringReports();
    ASSERT_NE(first, OSWIN_NULL);
    ASSERT_TRUE(gtk_widget_get_mapped(GtkShellArea(first)));
  }
  void TearDown() override {
    GtkGuiTest::TearDown();
  }
  static std::string TextOf(Wenjian *w) {
    return WjWholeText(w);
  }
  // The screen point in the middle of the cell at offset of the first text
  // row (fraction 0.5), or at a fraction of its width.
  static void CellPoint(Vindo *v, uint32_t offset, double fraction, int *sx, int *sy) {
    Wenjian *w = VVWenjian(v);
    Disco *disco = VVDisco(v);
    std::string line = TextOf(w);
    uint16_t offsets[MARKUP_CELL_ARRAY];
    double xs[MARKUP_CELL_ARRAY];
    DiscoSetPenX(disco, ShowLineLeft(disco, w, 0));
    int n = HitTestParsedLine(disco, w, line.c_str(), offsets, xs);
    double x = 0;
    for (int i = 0; i < n; i++)
      if (offsets[i] == offset) x = xs[i] + (xs[i + 1] - xs[i]) * fraction;
    ASSERT_GT(x, 0) << offset;
    double y = RowY(disco, VVFirstTextRow(v), nullptr) + disco->rowhi / 2.0;
    int ox = 0, oy = 0;
    ScreenOrigin(QiangOsWin(VVQiang(v)), &ox, &oy);
    *sx = ox + (int)x;
    *sy = oy + (int)y;
  }
  // Waits until no dialog or report is up (the fixture answers reports that
  // stay up); says which one it met, so a report nobody expected still shows.
  static void NoDialogUp() {
    if (!DialogIsUp()) return;
    std::string seen = std::to_string(DialogKind());
    for (int i = 0; i < DialogButtonCount(); i++) seen += std::string(" [") + DialogButtonLabel(i) + "]";
    EXPECT_TRUE(PumpUntil([] { return !DialogIsUp(); }, 10000)) << "dialog " << seen;
    fprintf(stderr, "waited for dialog %s\n", seen.c_str());
  }
  static std::pair<uint32_t, uint32_t> Sel(Wenjian *w) {
    uint32_t a = 0, b = 0;
    WjGetSel(w, &a, &b);
    return {a, b};
  }
  std::string dir_;
};

TEST_F(SelectGuiTest, TypingDraggingAndDoubleClickingInARealWindow) {
  OpenNewTextWindow();
  OsWin win = QiangOsWin(QiangCurrent());
  ShowAndWait(win);
  Vindo *v = VVCurrent();
  ASSERT_NE(v, nullptr);
  Wenjian *w = VVWenjian(v);
  for (guint key : {GDK_KEY_h, GDK_KEY_e, GDK_KEY_l, GDK_KEY_l, GDK_KEY_o, GDK_KEY_space,
                    GDK_KEY_w, GDK_KEY_o, GDK_KEY_r, GDK_KEY_l, GDK_KEY_d})
    Key(win, key);
  // Keys reach the text in the order typed, the last perhaps a moment later.
  PumpUntil([&] { return TextOf(w).size() >= 11; }, 3000);
  ASSERT_EQ(TextOf(w), "hello world");
  EXPECT_EQ(Sel(w), std::make_pair(11u, 11u));
  ToolSetCurrent(TOOL_IBEAM);
  NoDialogUp();

  // A drag from the left half of "e" to the right half of the second "l".
  int x0, y0, x1, y1;
  CellPoint(v, 1, 0.25, &x0, &y0);
  CellPoint(v, 3, 0.75, &x1, &y1);
  PointerTo(x0, y0);
  // The pointer's cursor shows that the program sees it over the text.
  EXPECT_TRUE(PumpUntil([&] { return GtkShellCursorName(win) == "text"; }, 5000))
      << GtkShellCursorName(win);
  PointerButton(1, true);
  Pump(50);
  for (int step = 1; step <= 4; step++) {
    PointerTo(x0 + (x1 - x0) * step / 4, y0);
    Pump(30);
  }
  PointerButton(1, false);
  ASSERT_TRUE(PumpUntil([&] { return Sel(w) == std::make_pair(1u, 4u); }, 2000))
      << Sel(w).first << ".." << Sel(w).second;

  // A double click on "world" selects the word.
  int xw, yw;
  CellPoint(v, 8, 0.5, &xw, &yw);
  PointerTo(xw, yw);
  Pump(50);
  for (int i = 0; i < 2; i++) {
    PointerButton(1, true);
    PointerButton(1, false);
  }
  EXPECT_TRUE(PumpUntil([&] { return Sel(w) == std::make_pair(6u, 11u); }, 2000))
      << Sel(w).first << ".." << Sel(w).second;
  EXPECT_EQ(TextOf(w), "hello world");
}

// White text on black: the I-beam and the grabber are the light pictures
// made for dark backgrounds; black on white keeps the system I-beam.
TEST_F(SelectGuiTest, DarkBackgroundsGetTheLightCursors) {
  OpenNewTextWindow();
  OsWin win = QiangOsWin(QiangCurrent());
  ShowAndWait(win);
  Vindo *v = VVCurrent();
  ASSERT_NE(v, nullptr);
  WjInsertStr(VVWenjian(v), "abc");
  ShowInvalidateW(VVWenjian(v));
  ToolSetCurrent(TOOL_IBEAM);
  KVColorPair saved = *ColorGetNormal();
  int nudge = 0;
  NoDialogUp();
  // The pointer is moved over "b" again every half second until the cursor
  // is the one wanted: a move is what makes the program set it.
  auto shown = [&](const char *want) {
    for (int tries = 0; tries < 10; tries++) {
      int x, y;
      CellPoint(v, 1, 0.5, &x, &y);
      PointerTo(x + (nudge++ % 2), y);
      if (PumpUntil([&] { return GtkShellCursorName(win) == want; }, 500)) return true;
    }
    return false;
  };
  EXPECT_TRUE(shown("text")) << GtkShellCursorName(win);
  ColorGetNormal()->fg = 0xFFFFFF;
  ColorGetNormal()->bg = 0x000000;
  EXPECT_TRUE(shown("ibeam (light)")) << GtkShellCursorName(win);
  GrabModeStart();
  EXPECT_TRUE(shown("grabber (light)")) << GtkShellCursorName(win);
  GrabModeAfterClick();
  GrabModeAfterClick();
  *ColorGetNormal() = saved;
  EXPECT_TRUE(shown("text")) << GtkShellCursorName(win);
}

}  // namespace

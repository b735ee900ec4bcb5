// SPDX-License-Identifier: GPL-3.0-or-later
// Points and backing pixels on a display scaled by 2 (GDK_SCALE=2, set
// before GTK starts in this program).
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/ch_err.h"
#include "shell/tests/gtk_gui_fixture.h"
#include "windows/ch_disco.h"

namespace {

const int scaleSet = setenv("GDK_SCALE", "2", 1);

using ScaleTest = GtkGuiTest;

TEST_F(ScaleTest, PointsAreTwoPixelsEach) {
  ASSERT_EQ(scaleSet, 0);
  OsWin w = OsWinCreate("Kivaro", OSWIN_KIND_DOCUMENT, 1, 20, 20, 200, 100);
  windows.push_back(w);
  ShowAndWait(w);
  KVColorPair colors = {};
  Disco *disco = DiscoNew(&colors, 16);
  ASSERT_NE(disco, nullptr);
  disco->osWin = w;
  ErrResetForTest();
  // Reports are only marked pending here: showing one would open a modal
  // dialog that nothing answers.  The headless drawing tests read their texts.
  EXPECT_DOUBLE_EQ(AdjustFromPixelsToPoints(disco, -4), -2);
  EXPECT_DOUBLE_EQ(AdjustFromPointsToPixels(disco, 7), 14);
  EXPECT_EQ(SwapWarningPending(0), 0);
  EXPECT_DOUBLE_EQ(AdjustFromPointsToPixels(disco, 12.5), 25);
  EXPECT_EQ(SwapWarningPending(0), 1);
  ErrResetForTest();
  // The backing surface is drawn at the window's scale: 400 x 200 pixels.
  EXPECT_EQ(gtk_widget_get_scale_factor(GtkShellArea(w)), 2);
  // While printing, points are points.
  disco->printing = 1;
  EXPECT_DOUBLE_EQ(AdjustFromPointsToPixels(disco, 12), 12);
  DiscoFree(disco);
}

}  // namespace

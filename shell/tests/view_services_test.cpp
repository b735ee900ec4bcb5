// SPDX-License-Identifier: GPL-3.0-or-later
// Context-menu items and colour conversions shared by the backends.
#include <gtest/gtest.h>

#include "shell/common/shell_common.h"
#include "windows/tests/vv_fixture.h"

namespace {

using ViewServices = WindowListTest;

TEST_F(ViewServices, TheContextMenuEnablesPasteAndDescribeAloneWithoutASelection) {
  Vindo *v = Open(0, "a.kivaro");
  Type(v, "hello");
  // Equal ends make an empty selection inside "hello", so commands that need selected text have
  // nothing to act on.
  WjSetSel(VVWenjian(v), 2, 2);
  std::vector<ShellPopupItem> items = ShellQiangPopupItems(v);
  ASSERT_EQ(items.size(), 8u);
  for (const ShellPopupItem &item : items)
    EXPECT_EQ(item.enabled, item.tag == 13 || item.tag == 134) << item.title;
  // With "hel" selected the list is fetched again, because the first one holds the states of the
  // empty selection.
  WjSetSel(VVWenjian(v), 0, 3);
  for (const ShellPopupItem &item : ShellQiangPopupItems(v)) EXPECT_TRUE(item.enabled) << item.title;
}

TEST(ColorPanel, CellsAndComponentsConvertBothWays) {
  double r, g, b;
  ShellColorToRgb(0x00FF8000, &r, &g, &b);
  // Each colour byte becomes the high byte of a 16-bit component with a zero low byte: 0xFF gives
  // 0xFF00 = 65280, just under 1.0, and 0x80 gives 0x8000 = 32768.
  EXPECT_DOUBLE_EQ(r, 65280 / 65535.0);
  EXPECT_DOUBLE_EQ(g, 32768 / 65535.0);
  EXPECT_DOUBLE_EQ(b, 0);
  EXPECT_EQ(ShellColorFromRgb(1, 1, 1), 0x00FFFFFFu);
  EXPECT_EQ(ShellColorFromRgb(0, 0, 0), 0u);
  // Round trip: the high byte of each component survives.
  ShellColorToRgb(0x0012ABEF, &r, &g, &b);
  EXPECT_EQ(ShellColorFromRgb(r, g, b), 0x0012ABEFu);
}

}  // namespace

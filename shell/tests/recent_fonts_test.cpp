// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "core/os.h"
#include "shell/tests/shell_fixture.h"

using RecentFonts = ShellTest;

TEST_F(RecentFonts, TwentyFirstFontPushesOutTheLeastRecent) {
  // Position 0 puts each font in front. The list holds 20, so adding font21 drops font1 and leaves
  // font2 last.
  for (int i = 1; i <= 21; i++) RecentPinyinFontAdd(("font" + std::to_string(i)).c_str(), 0);
  EXPECT_STREQ(RecentPinyinFontGet(1), "font21");
  EXPECT_STREQ(RecentPinyinFontGet(20), "font2");
  EXPECT_EQ(RecentPinyinFontGet(21), nullptr);
  // Positions count from 1, so 0 is as much out of range as 21.
  EXPECT_EQ(RecentPinyinFontGet(0), nullptr);
  EXPECT_EQ(RecentHanziFontGet(1), nullptr);  // the other list is untouched
}

TEST_F(RecentFonts, PreferencesOrderIsRebuiltByPosition) {
  RecentHanziFontAdd("a.ttf", 1);
  RecentHanziFontAdd("b.ttf", 2);
  RecentHanziFontAdd("c.ttf", 3);
  // Empty and null names add nothing, which is why position 4 is still null below.
  RecentHanziFontAdd("", 0);
  RecentHanziFontAdd(nullptr, 0);
  EXPECT_STREQ(RecentHanziFontGet(1), "a.ttf");
  EXPECT_STREQ(RecentHanziFontGet(3), "c.ttf");
  EXPECT_EQ(RecentHanziFontGet(4), nullptr);
  // Adding a font that is already listed at position 0 brings it from third place to the front.
  RecentHanziFontAdd("c.ttf", 0);
  EXPECT_STREQ(RecentHanziFontGet(1), "c.ttf");
}

TEST_F(RecentFonts, UnconfirmedClearAndRemoveKeepEveryEntry) {
  RecentHanziFontAdd("a.ttf", 0);
  RecentPinyinFontAdd("p.ttf", 0);
  // The test supplies no answer to a confirmation, and both lists must come out as they were.
  RecentHanziFontClear();
  RecentFontAskRemove(1, "p.ttf", 1, 0);
  EXPECT_STREQ(RecentHanziFontGet(1), "a.ttf");
  EXPECT_STREQ(RecentPinyinFontGet(1), "p.ttf");
}

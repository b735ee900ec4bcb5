// SPDX-License-Identifier: GPL-3.0-or-later
// Convert in the GTK program: pinyin typed with real keys into a text window,
// the special key "/", and the Conversion Bar for a syllable of several
// characters, with small dictionaries of the test's own chosen for the
// session as a user would.  The case runs in a process of its own (the core
// starts once per process).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/ch_err.h"
#include "core/ch_tag.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_keys.h"
#include "shell/common/ch_dispatch.h"
#include "shell/tests/gtk_gui_fixture.h"
#include "shell/tests/gui_dictionary.h"
#include "shell/tests/screen_checks.h"
#include "storage/ch_tree.h"
#include "storage/db_header.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_w.h"
#include "windows/ch_chooser.h"
#include "windows/ch_qiang.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace fs = std::filesystem;

namespace {

class ConvertGuiTest : public ScreenChecks {
 protected:
  void SetUp() override {
    dir_ = UseFreshHome("kivaro_convert_");
    ASSERT_FALSE(dir_.empty());
    GtkGuiTest::SetUp();
    OsWin first = StartCoreAnsweringReports();
    ASSERT_NE(first, OSWIN_NULL);
  }

  // A dictionary of the given entries in a folder of its own, made through
  // the dictionary writers and chosen for the session ("xdic" command).
  void MakeDictionary(int kind, const char *name, const std::vector<std::string> &entries) {
    MakeGuiDictionary(dir_, kind, name, entries);
  }

  static std::string Text() {
    return WjWholeText(VVWenjian(VVCurrent()));
  }

  std::string dir_;
};

TEST_F(ConvertGuiTest, TypedPinyinAndTheSpecialKeyGiveHanziAndTheBarCommitsADigitsCandidate) {
  MakeDictionary(CZY_CIDIAN, "cidian",
                 {"zhong1 guo2\nchar 中国\ndf China\nser ZG01\n", "hao3\nchar 好\ndf good\nser HAO1\n"});
  MakeDictionary(CZY_ZIDIAN, "zidian",
                 {"好[hao3][hao4] good\n", "号[hao4] number\n", "郝[hao3] a surname\n", "中[zhong1] middle\n",
                  "国[guo2] country\n"});
  // Typed letters are described as English while they are typed.
  MakeDictionary(CZY_YINGHAN, "yinghan", {"good\ntr 好\n"});
  OpenNewTextWindow();
  OsWin w = QiangOsWin(QiangCurrent());
  ShowAndWait(w);

  for (guint k : {GDK_KEY_z, GDK_KEY_h, GDK_KEY_o, GDK_KEY_n, GDK_KEY_g, GDK_KEY_g, GDK_KEY_u, GDK_KEY_o}) Key(w, k);
  ASSERT_EQ(Text(), "zhongguo");
  Key(w, GDK_KEY_slash);
  EXPECT_TRUE(PumpUntil([&] { return Text() == "中国"; })) << Text();

  for (guint k : {GDK_KEY_h, GDK_KEY_a, GDK_KEY_o}) Key(w, k);
  Key(w, GDK_KEY_slash);
  ASSERT_TRUE(PumpUntil([] { return ChooserIsOpen() != 0; }));
  OsWin bar = ChooserPopup();
  ASSERT_NE(bar, OSWIN_NULL);
  GtkWidget *barWindow = GtkShellToplevel(bar);
  ASSERT_NE(barWindow, nullptr);
  EXPECT_TRUE(PumpUntil([&] { return gtk_widget_get_visible(barWindow) != 0; }));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(barWindow)), "Conversion Bar - Kivaro");
  ChooserState *s = ChooserCurrent();
  ASSERT_NE(s, nullptr);
  ASSERT_GE(s->chars.size(), 2u);
  EXPECT_EQ(s->chars[0], 0x597Du);  // 好 first
  uint32_t second = s->chars[1];
  EXPECT_EQ(Text(), "中国好");  // the first candidate is previewed

  Key(w, GDK_KEY_2);
  EXPECT_TRUE(PumpUntil([] { return ChooserIsOpen() == 0; }));
  char expected[8] = {};
  int n = 0;
  expected[n++] = (char)(0xE0 | (second >> 12));
  expected[n++] = (char)(0x80 | ((second >> 6) & 0x3F));
  expected[n++] = (char)(0x80 | (second & 0x3F));
  EXPECT_EQ(Text(), std::string("中国") + expected);
  EXPECT_FALSE(gtk_widget_get_visible(barWindow));
}

// The bar's numbers 1 to 9 and its buttons read back from the screen.
TEST_F(ConvertGuiTest, TheConversionBarShowsItsNumbersAndButtonsReadably) {
  MakeDictionary(CZY_ZIDIAN, "zidian",
                 {"好[hao3] good\n", "号[hao4] number\n", "郝[hao3] a surname\n", "耗[hao4] use up\n",
                  "浩[hao4] vast\n", "豪[hao2] heroic\n", "毫[hao2] fine hair\n", "昊[hao4] sky\n",
                  "皓[hao4] white\n", "蒿[hao1] wormwood\n"});
  ReadConversionBar();
}

}  // namespace

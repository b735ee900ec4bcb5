// SPDX-License-Identifier: GPL-3.0-or-later
// Settling "Fix:" markers by a click on an alternative, through the click
// handling of in-text codes: the replacement, its one-step undo, the pinyin
// spacing, malformed markers and the head that opens the explanation.
#include "documents/ch_fix.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/ch_path.h"
#include "shell/common/ch_dispatch.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_w.h"
#include "windows/ch_click.h"
#include "windows/ch_event.h"
#include "windows/ch_qiang.h"
#include "windows/ch_vindo.h"
#include "windows/tests/vv_fixture.h"

namespace fs = std::filesystem;

namespace {

class FixTest : public WindowListTest {
 protected:
  void SetUp() override {
    WindowListTest::SetUp();
    fs::path lib = dir_ / "KivaroTushuguan";
    fs::create_directories(lib / "Help");
    fs::create_directories(lib / "K4DB");
    std::ofstream(lib / "Help" / FIX_HELP_FILE) << "<b>Fix: markers</b>\n";
    PathResetForTest();
    HeadlessSetTushuguan(lib.string() + "/");
    InitializePath("/nonexistent/app/");
  }
  void TearDown() override {
    PathResetForTest();
    WindowListTest::TearDown();
  }
  // A text window in edit mode holding text, with the n-th ◎ clicked.
  static Vindo *ClickMark(const std::string &text, int n) {
    Vindo *v = Open(0, "notes");
    Wenjian *w = VVWenjian(v);
    WjAppendStr(w, text.c_str());
    WjEditing(w, OPT_SET);
    size_t at = std::string::npos;
    for (int i = 0; i <= n; i++) at = text.find(FIX_CHOICE_UTF8, at == std::string::npos ? 0 : at + 1);
    WjSetSel(w, static_cast<uint32_t>(at), static_cast<uint32_t>(at + strlen(FIX_CHOICE_UTF8)));
    KivaroEvent e;
    KEInit(&e);
    HandleClickOnCode(&e, 0);
    return v;
  }
  static void Undo(Vindo *v) {
    KivaroEvent e;
    KEInit(&e);
    KESetType(&e, KV_EV_KEY);
    KESetOsWin(&e, QiangOsWin(VVQiang(v)));
    KESetKey(&e, KV_CMD_UNDO);
    DispatchKivaroEvent(&e, KV_VIEW_QIANG);
  }
};

TEST_F(FixTest, AChosenAlternativeReplacesTheWholeMarker) {
  struct Case {
    const char *text;
    int mark;  // which ◎ is clicked (0 is the head's)
    const char *after;
  } cases[] = {
      {"头【◎Fix:◎發;◎髮】。\n", 2, "头髮。\n"},
      {"头【◎Fix:◎發;◎髮】。\n", 1, "头發。\n"},
      // Pinyin: a syllable of the word before takes the space away, except
      // before punctuation.
      {"chī 【◎Fix:◎le;◎liǎo】 fàn\n", 1, "chīle fàn\n"},
      {"hǎo 【◎Fix:◎le;◎liǎo】.\n", 1, "hǎo le.\n"},
      {"kàn 【◎Fix:◎guo;◎guò】 le\n", 1, "kànguo le\n"},
      // Malformed: no close on the line, no head before the click, an empty alternative.
      {"a 【◎Fix:◎b;◎c\n】\n", 1, nullptr},
      {"a ◎b;◎c】\n", 0, nullptr},
      {"a 【◎Fix:◎;◎c】\n", 1, nullptr},
  };
  for (const Case &c : cases) {
    Vindo *v = ClickMark(c.text, c.mark);
    Wenjian *w = VVWenjian(v);
    EXPECT_EQ(WjContents(w), c.after ? c.after : c.text) << c.text;
    if (c.after) {
      Undo(v);
      EXPECT_EQ(WjContents(w), c.text) << "one undo step: " << c.text;
    }
    VVClose(v, 0, 1);
  }
}

TEST_F(FixTest, TheMarkersHeadOpensTheExplanation) {
  Vindo *v = ClickMark("头【◎Fix:◎發;◎髮】\n", 0);
  EXPECT_EQ(WjContents(VVWenjian(v)), "头【◎Fix:◎發;◎髮】\n");
  ASSERT_NE(VVCurrent(), v);
  EXPECT_EQ(WjContents(VVWenjian(VVCurrent())), "<b>Fix: markers</b>\n");
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The pronunciation pop-up: what it reads from a text, the sandhi, one
// syllable per tick in the small box, Escape, and "Pronounce" from the
// context menu through the dispatch.
#include "lookup/ch_pronounce.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lookup/tests/lookup_fixture.h"
#include "shell/common/ch_dispatch.h"
#include "shell/common/shell_common.h"
#include "shell/headless/headless.h"
#include "windows/ch_dialog.h"
#include "windows/ch_event.h"
#include "windows/ch_keys.h"
#include "windows/ch_qiang.h"
#include "windows/ch_stack.h"
#include "windows/ch_vindo.h"

namespace {

class PronounceTest : public LookupTest {
 protected:
  void SetUp() override {
    LookupTest::SetUp();
    SaveEntries("zidian", CZY_ZIDIAN, {"\xE5\xA5\xBD[hao3][hao4] good\n",  // 好, two readings
                                       "\xE4\xBD\xA0[ni3] you\n"});       // 你
    AppActiveFlag(OPT_SET);
    doc_ = VVNew(0);
    VVSetCurrent(doc_);
  }
  void TearDown() override {
    PronounceStop();
    DialogRestore(0);
    LookupTest::TearDown();
  }
  // The syllables the box shows tick by tick until it closes.
  static std::vector<std::string> Shown(int maxTicks = 30) {
    std::vector<std::string> shown;
    for (int i = 0; i < maxTicks && PronounceActive(); i++) {
      ShellTickFire();
      if (const char *text = DialogSmallBoxText()) shown.push_back(text);
    }
    return shown;
  }
  Vindo *doc_ = nullptr;
};

TEST_F(PronounceTest, SyllablesAreShownOneATickThenTheBoxCloses) {
  PronounceStart(nullptr, "ni3 hao3");
  ASSERT_TRUE(PronounceActive());
  ShellTickFire();
  EXPECT_STREQ(DialogSmallBoxText(), "n\xC3\xAD");  // ní: the third-tone sandhi
  EXPECT_EQ(HeadlessCursor(), "mouth");
  ShellTickFire();
  EXPECT_STREQ(DialogSmallBoxText(), "h\xC7\x8Eo");  // hǎo
  ShellTickFire();
  EXPECT_EQ(DialogSmallBoxText(), nullptr);
  EXPECT_FALSE(PronounceActive());
}

TEST_F(PronounceTest, WhatIsReadFromTheText) {
  struct Case {
    const char *text;
    std::vector<std::string> shown;
  } cases[] = {
      // Every reading of a hanzi; a single third tone before another changes.
      {"\xE4\xBD\xA0\xE5\xA5\xBD", {"n\xC7\x90", "h\xC7\x8Eo", "h\xC3\xA0o"}},  // 你好: nǐ hǎo hào
      {"\xE4\xBD\xA0 ni3", {"n\xC3\xAD", "n\xC7\x90"}},                        // 你 ni3: ní nǐ
      // Homograph numbers, apostrophes and hyphens are passed over; reading
      // ends at what is no syllable.
      {"\xC2\xB2xi1'an1-ren2 xyz ma", {"x\xC4\xAB", "\xC4\x81n", "r\xC3\xA9n"}},
      {"ma0", {"ma"}},
      {"xyz", {}},
  };
  for (const Case &c : cases) {
    PronounceStart(nullptr, c.text);
    EXPECT_EQ(Shown(), c.shown) << c.text;
  }
}

TEST_F(PronounceTest, TwentySyllablesAtMost) {
  std::string text;
  for (int i = 0; i < 21; i++) text += "ma1 ";
  PronounceStart(nullptr, text.c_str());
  EXPECT_EQ(Shown().size(), size_t(PRONOUNCE_MAX));
}

TEST_F(PronounceTest, PronounceFromTheContextMenuAndEscape) {
  Wenjian *w = VVWenjian(doc_);
  WjInsertStr(w, "ni3 hao3");
  WjSetSel(w, 0, 8);
  KivaroEvent menu;
  KEInit(&menu);
  KESetType(&menu, KV_EV_MENU);
  KESetOsWin(&menu, QiangOsWin(VVQiang(doc_)));
  KESetMenuTag(&menu, static_cast<MenuTag>(92));  // "Pronounce"
  HandleMenuEvent(&menu);
  ShellTickFire();
  EXPECT_EQ(HeadlessCursor(), "mouth");
  EXPECT_STREQ(DialogSmallBoxText(), "n\xC3\xAD");

  // Escape through the dispatch closes it at once.
  KivaroEvent key;
  KEInit(&key);
  KESetType(&key, KV_EV_KEY);
  KESetOsWin(&key, QiangOsWin(VVQiang(doc_)));
  KESetKey(&key, KV_KEY_ESCAPE);
  DispatchKivaroEvent(&key, KV_VIEW_QIANG);
  EXPECT_FALSE(PronounceActive());
  EXPECT_EQ(DialogSmallBoxText(), nullptr);
}

}  // namespace

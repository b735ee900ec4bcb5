// SPDX-License-Identifier: GPL-3.0-or-later
// The Unihan page over the full data build's Text/Unihan (label "data";
// run after data.FullBuild).
#include "lookup/ch_unihan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/ch_color.h"
#include "core/ch_path.h"
#include "shell/headless/headless.h"
#include "textmodel/tests/wj_fixture.h"
#include "windows/ch_dialog.h"
#include "windows/ch_qiang.h"
#include "windows/ch_stack.h"
#include "windows/ch_vindo.h"

namespace {

// Runs the Unihan page against the real category files of the full library instead of a small
// fixture. SetUp points the path code at that library and clears window state, then each test asks
// ZiShowUnihanData for a character and searches the page text. The totals expected belong to the
// shipped data, so replacing that data can change them.
class FullUnihan : public BlockStoreTest {
 protected:
  void SetUp() override {
    BlockStoreTest::SetUp();
    PathResetForTest();
    HeadlessSetTushuguan(KV_FULL_LIBRARY_DIR);
    InitializePath("/nonexistent/app/");
    QiangResetForTest();
    StackResetForTest();
    UnihanResetForTest();
    HeadlessSetNewWindowFrame(0, 44, 800, 600);
  }
  void TearDown() override {
    DialogRestore(0);
    QiangResetForTest();
    StackResetForTest();
    PathResetForTest();
    BlockStoreTest::TearDown();
  }
};

TEST_F(FullUnihan, ValuesOfTwoCharactersAcrossTheCategories) {
  std::string one = WjContents(ZiShowUnihanData(0x4E00));
  EXPECT_NE(one.find("Found a total of 71 property values in 8 of the 8 Unihan categories:"), std::string::npos)
      << one.substr(0, 300);
  std::string middle = WjContents(ZiShowUnihanData(0x4E2D));
  EXPECT_NE(middle.find("Found a total of 67 property values in 7 of the 8 Unihan categories:"), std::string::npos);
  const char *red, *end;
  HtmlColorTags(&red, &end, 'r');
  std::string open = red;
  // 中 has values in 7 of 8 categories; the empty one must still be listed, with its zero count
  // inside the red tags.
  EXPECT_NE(middle.find(open + "\tUnihan_NumericValues.txt        :     0" + end), std::string::npos) << middle;
}

// Characters of later Unicode versions than the first ranges knew: the
// shipped Unihan describes them, and their pages show its lines.
TEST_F(FullUnihan, LaterCharactersHaveTheirLines) {
  for (uint32_t cp : {0x9FE0u, 0x4DB6u, 0x30000u}) {
    SCOPED_TRACE(cp);
    char prefix[16];
    // The newline and tab pin the match to a whole code point at the start of a data line. %04X
    // sets a minimum width only, so 0x30000 gives U+30000.
    snprintf(prefix, sizeof prefix, "\nU+%04X\t", cp);
    std::string page = WjContents(ZiShowUnihanData(cp));
    EXPECT_NE(page.find(prefix), std::string::npos) << page.substr(0, 300);
    EXPECT_EQ(page.find("is not a Unihan character"), std::string::npos);
  }
}

}  // namespace

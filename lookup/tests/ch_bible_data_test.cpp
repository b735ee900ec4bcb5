// SPDX-License-Identifier: GPL-3.0-or-later
// Bible references over the full data build's default version, the King
// James Version (label "data"; run after data.FullBuild).
#include "lookup/ch_bible.h"

#include <gtest/gtest.h>

#include <string>

#include "core/ch_path.h"
#include "shell/headless/headless.h"
#include "textmodel/tests/wj_fixture.h"
#include "windows/ch_dialog.h"
#include "windows/ch_qiang.h"
#include "windows/ch_stack.h"
#include "windows/ch_vindo.h"

namespace {

class FullBible : public BlockStoreTest {
 protected:
  void SetUp() override {
    BlockStoreTest::SetUp();
    PathResetForTest();
    HeadlessSetTushuguan(KV_FULL_LIBRARY_DIR);
    InitializePath("/nonexistent/app/");
    QiangResetForTest();
    StackResetForTest();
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

TEST_F(FullBible, AReferenceShowsTheKingJamesVerse) {
  ASSERT_EQ(BibleLookUp("joh 3:16"), KV_OK);
  EXPECT_EQ(WjContents(VVWenjian(VVCurrent())),
            "3:16 For God so loved the world, that he gave his only begotten Son, that whosoever believeth in him "
            "should not perish, but have everlasting life.\n");
  ASSERT_EQ(BibleLookUp("ob 21"), KV_OK);  // the last verse of a book of one chapter
  EXPECT_EQ(WjContents(VVWenjian(VVCurrent())).rfind("1:21 ", 0), 0u);
}

}  // namespace

/*
 * Checks the state a line table is left in when newly made, restarted at an offset, reset through
 * its document, or after the document's text is cleared: one row each time, at the expected
 * offset.
 */
#include "textmodel/ch_la.h"

#include <gtest/gtest.h>

#include "textmodel/tests/wj_fixture.h"

namespace {

using LATest = BlockStoreTest;

TEST_F(LATest, FreshTableHoldsOneRowAtTheStart) {
  LineArray *t = LACreate();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->count, 1);
  EXPECT_EQ(t->offsets[0], 0u);
  EXPECT_EQ(t->head, 0);
  EXPECT_EQ(t->topRow, 0);
  EXPECT_EQ(t->topLine, 0u);
  EXPECT_EQ(t->lastBreak, 0);
  LAFree(t);
  // Freeing a null table must do nothing.
  LAFree(nullptr);
}

TEST_F(LATest, ResetsKeepOneEntryAndOnlyResetClearsTheTopLine) {
  Wenjian *w = WjNew();
  ASSERT_NE(w, nullptr);
  LineArray *t = WjLineArray(w);
  // Gives the fields values a fresh table lacks, so a reset that skipped one shows up.
  auto scramble = [t] {
    t->head = 300;
    t->count = 200;
    t->topRow = 150;
    t->topLine = LA_TOPLINE_UNKNOWN;
    t->offsets[0] = 77;
  };
  scramble();
  LAInitAt(t, 1234);
  EXPECT_EQ(t->head, 0);
  EXPECT_EQ(t->count, 1);
  EXPECT_EQ(t->topRow, 0);
  EXPECT_EQ(t->offsets[0], 1234u);
  EXPECT_EQ(t->topLine, LA_TOPLINE_UNKNOWN);  // the caller decides what line that is

  scramble();
  LAResetOf(w);
  EXPECT_EQ(t->count, 1);
  EXPECT_EQ(t->offsets[0], 0u);
  EXPECT_EQ(t->topLine, 0u);

  scramble();
  ASSERT_EQ(WjClear(w), KV_OK);  // a cleared text gets a fresh table
  // Fetched again through w, since clearing may have replaced the table t points to.
  EXPECT_EQ(WjLineArray(w)->count, 1);
  EXPECT_EQ(WjLineArray(w)->offsets[0], 0u);
  WjFree(w);
}

}  // namespace

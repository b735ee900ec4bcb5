// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/ch_numbers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "textmodel/ch_uses.h"
#include "textmodel/tests/wj_fixture.h"
#include "windows/ch_uucmd.h"

namespace {

// Checks the wording of number lines and the paged list built from them. NumbersLine is tested
// alone first, then serves as the yardstick for the list. In the list tests one Wenjian is joined
// to one Uses: Fill writes a first page, UUAppend adds below it, UUPrependListPage above it, and
// Lines splits the text for comparison. The last test swaps in a tiny filler of its own to see
// that restoring a view ends.
std::vector<std::string> Lines(Wenjian *w) {
  std::vector<std::string> out;
  std::string all = WjContents(w), line;
  for (char c : all) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

TEST(NumbersLine, NumeralsAndPinyin) {
  struct {
    uint32_t n;
    const char *line;
  } cases[] = {
      {0, "0 零 líng"},
      {12, "12 十二 shí'èr"},
      {25, "25 二十五 èrshíwǔ"},
      {10010, "10010 一万零十 yīwàn líng shí"},
      {100000000, "100000000 一亿 yīyì"},
      {20000, "20000 二万 èrwàn"},
      {2000000000, "2000000000 二十亿 èrshí yì"},
      {105, "105 一百零五 yībǎi líng wǔ"},
  };
  NumbersSetSimpleForm(1);
  for (const auto &c : cases) EXPECT_EQ(NumbersLine(c.n), c.line);
  NumbersSetSimpleForm(0);
  EXPECT_EQ(NumbersLine(20000), "20000 二萬 èrwàn");
  // The form setting outlasts this test, so simplified is put back for the list tests, which
  // expect 二十亿.
  NumbersSetSimpleForm(1);
}

class NumbersListTest : public BlockStoreTest {
 protected:
  void SetUp() override {
    BlockStoreTest::SetUp();
    UUResetForTest();
    UUInstallFillers();
    w_ = WjNew();
    u_ = UUNew();
    WjSetUses(w_, u_);
  }
  void TearDown() override {
    // Detached before UUFree so that the Wenjian is not left pointing at a freed Uses.
    WjSetUses(w_, nullptr);
    UUFree(u_);
    WjFree(w_);
    UUClearFillersForTest();
    BlockStoreTest::TearDown();
  }
  KVStatus Fill(const char *start) {
    UUArgs r;
    UUArgsInit(&r, UK_NUMBERS);
    UUArgsPush(&r, start);
    return UUFill(w_, &r);
  }
  Wenjian *w_ = nullptr;
  Uses *u_ = nullptr;
};

TEST_F(NumbersListTest, LastPageHoldsElevenNumbersAndCompletesTheList) {
  ASSERT_EQ(Fill("1999999990"), KV_OK);
  EXPECT_STREQ(WjTitle(w_), "List Numbers");
  std::vector<std::string> lines = Lines(w_);
  // The list ends at 2000000000 inclusive, so this start leaves 2000000000 - 1999999990 + 1 = 11
  // numbers.
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines.back(), "2000000000 二十亿 èrshí yì");
  EXPECT_EQ(UUFlags(u_, OPT_QUERY), 1);
  EXPECT_EQ(UUAppend(w_), KV_NOT_OK);
}

TEST_F(NumbersListTest, NoPageBeforeZeroAndAStartPastTheEndIsCut) {
  ASSERT_EQ(Fill("0"), KV_OK);
  // Starts non-zero so that the check below proves the failed call itself wrote 0.
  uint32_t bytes = 99;
  EXPECT_EQ(UUPrependListPage(w_, &bytes), KV_NOT_OK);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(Lines(w_).front(), "0 零 líng");

  // This start does not fit in 32 bits. Wrapped it would be 1410065407, a valid list number, so
  // the single line expected here tells cutting from wrapping.
  ASSERT_EQ(Fill("9999999999"), KV_OK);
  EXPECT_EQ(Lines(w_), std::vector<std::string>{"2000000000 二十亿 èrshí yì"});
}

// The page history against the text: the records always add up to the
// text, never more than three are held, and the pages follow each other.
TEST_F(NumbersListTest, PagingDownKeepsAtMostThreeRecordsThatAddUpToTheText) {
  ASSERT_EQ(Fill("0"), KV_OK);
  for (int i = 0; i < 10; i++) {
    ASSERT_EQ(UUAppend(w_), KV_OK);
    ListPages *pages = UUListPages(w_);
    ASSERT_NE(pages, nullptr);
    EXPECT_LE(pages->count, UU_PAGES_MAX);
    uint32_t sum = 0;
    for (int p = 0; p < pages->count; p++) sum += (uint32_t)pages->page[p].length;
    EXPECT_EQ(sum, WjLength(w_));
  }
  std::vector<std::string> lines = Lines(w_);
  // One page from Fill and ten appended. With fewer records than pages, some record must span
  // several pages for the sums above to hold.
  ASSERT_EQ(lines.size(), 11u * NUMBERS_PAGE);
  for (size_t i = 0; i < lines.size(); i++) ASSERT_EQ(lines[i], NumbersLine((uint32_t)i));
  EXPECT_EQ(UUTrimRequested(), 1);
  EXPECT_NEAR(UUListScrollFraction(w_), 0.0, 1e-9);
}

TEST_F(NumbersListTest, PrependPutsThePreviousPageInFront) {
  ASSERT_EQ(Fill("300"), KV_OK);
  uint32_t bytes = 0;
  ASSERT_EQ(UUPrependListPage(w_, &bytes), KV_OK);
  std::vector<std::string> lines = Lines(w_);
  // A full page is 256 numbers, so the page before 300 runs from 44 to 299 and 300 moves to index
  // 256.
  EXPECT_EQ(lines.front(), NumbersLine(44));
  EXPECT_EQ(lines[256], NumbersLine(300));
  ASSERT_EQ(UUPrependListPage(w_, &bytes), KV_OK);  // 0..43
  EXPECT_EQ(Lines(w_).front(), NumbersLine(0));
  EXPECT_EQ(UUPrependListPage(w_, &bytes), KV_NOT_OK);
}

// A list that has shrunk since its view was saved: restoring stops when no
// more comes instead of asking for pages for ever.
int shortPages;
KVStatus ShortListPage(Wenjian *w, int mode, const char *, double) {
  if (mode == UU_PAGE_PREVIOUS || shortPages == 0) return KV_NOT_OK;
  shortPages--;
  Uses *u = WjUses(w);
  u->keyLength = 1;
  u->key[0] = 'k';
  return WjAppendLine(w, "item");
}
KVStatus ShortListFill(Wenjian *w) { return ShortListPage(w, UU_PAGE_FIRST, nullptr, 0); }

TEST_F(NumbersListTest, RestoringAViewOfAShrunkListEnds) {
  UUSetFiller(UK_CHARS_BY_UNICODE, ShortListFill);
  UUSetPageFiller(UK_CHARS_BY_UNICODE, ShortListPage, nullptr);
  shortPages = 1;
  UUArgs r;
  UUArgsInit(&r, UK_CHARS_BY_UNICODE);
  ASSERT_EQ(UUFill(w_, &r), KV_OK);
  UUListView view;
  UUSaveListView(w_, &view);
  view.selStart = view.selEnd = view.top = 100000;  // far past what the list now holds
  // Three more one-line pages cannot reach offset 100000, so the restore has to stop at the
  // filler's KV_NOT_OK and cut the selection to the end of the text.
  shortPages = 3;
  EXPECT_EQ(UURestoreListView(w_, &view), KV_OK);
  EXPECT_EQ(shortPages, 0);
  uint32_t s = 0, e = 0;
  WjGetSel(w_, &s, &e);
  EXPECT_EQ(s, WjLength(w_));
  EXPECT_EQ(UUListScrollFraction(w_), -1);  // this list keeps no position
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ch_mru.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ch_opt.h"

// Checks a recent-items list through its public calls: the order it reports, what each mode of
// MruAdd does to that order, the capacity limit, caseless matching and removal. Texts walks the
// places from 1 until MruNth answers null, which gives a vector to compare with the expected
// order, first place first. Tests on the fixture get a fresh list of five, freed afterwards; those
// that need another capacity make and free their own.
static std::vector<std::string> Texts(const MruList *list) {
  std::vector<std::string> out;
  for (int n = 1; const char *t = MruNth(list, n, nullptr); ++n) out.push_back(t);
  return out;
}

using V = std::vector<std::string>;

class MruTest : public ::testing::Test {
 protected:
  void SetUp() override { list_ = MruNew(5); }
  void TearDown() override { MruFree(list_); }
  MruList *list_ = nullptr;
};

TEST_F(MruTest, RecentFirstAndModeZeroMovesToFront) {
  for (const char *t : {"A", "B", "C"}) MruAdd(list_, 0, t, nullptr);
  EXPECT_EQ(Texts(list_), (V{"C", "B", "A"}));
  // A is already listed, so mode 0 moves it from place 3 to place 1 rather than adding a copy, and
  // the count stays 3.
  MruAdd(list_, 0, "A", nullptr);
  EXPECT_EQ(Texts(list_), (V{"A", "C", "B"}));
  EXPECT_EQ(MruCount(list_), 3);
}

TEST_F(MruTest, OtherModesOnlyRefreshDataOfListedItems) {
  for (const char *t : {"A", "B", "C"}) MruAdd(list_, 0, t, nullptr);
  const uint64_t data[MRU_DATA_WORDS] = {1, 2, 3, 0xFFFFFFFFFFull};
  // Mode 3 stores the new data with A but leaves A where it is. The fourth word is wider than 32
  // bits, so a cut to 32 bits would show.
  MruAdd(list_, 3, "A", data);
  EXPECT_EQ(Texts(list_), (V{"C", "B", "A"}));
  uint64_t out[MRU_DATA_WORDS] = {};
  EXPECT_STREQ(MruNth(list_, 3, out), "A");
  EXPECT_EQ(out[0], 1u);
  EXPECT_EQ(out[3], 0xFFFFFFFFFFull);
}

TEST_F(MruTest, SavedPositionsRebuildTheSavedOrder) {
  // New items given modes 1, 2 and 3 in turn end up in those places; mode 0 would have reversed
  // them.
  MruAdd(list_, 1, "first", nullptr);
  MruAdd(list_, 2, "second", nullptr);
  MruAdd(list_, 3, "third", nullptr);
  EXPECT_EQ(Texts(list_), (V{"first", "second", "third"}));
}

TEST(Mru, FullListRecyclesItsLastItem) {
  MruList *list = MruNew(2);
  MruAdd(list, 0, "Y", nullptr);
  MruAdd(list, 0, "X", nullptr);
  // The list is full with X, Y, so Z takes the place of Y, the last one.
  MruAdd(list, 0, "Z", nullptr);
  EXPECT_EQ(Texts(list), (V{"Z", "X"}));
  EXPECT_EQ(MruCount(list), 2);
  MruFree(list);
}

TEST(Mru, CapacityZeroKeepsNothing) {
  MruList *list = MruNew(0);
  MruAdd(list, 0, "A", nullptr);
  EXPECT_EQ(MruCount(list), 0);
  MruFree(list);
}

TEST_F(MruTest, CaselessListTakesNewSpellingOnlyWithModeZero) {
  MruCaseless(list_, OPT_SET);
  MruAdd(list_, 0, "HanZi", nullptr);
  MruAdd(list_, 0, "other", nullptr);
  MruAdd(list_, 1, "hanzi", nullptr);
  EXPECT_EQ(Texts(list_), (V{"other", "HanZi"}));  // kept in place and spelling
  MruAdd(list_, 0, "HANZI", nullptr);
  EXPECT_EQ(Texts(list_), (V{"HANZI", "other"}));
  MruCaseless(list_, OPT_CLEAR);
  MruAdd(list_, 0, "hanzi", nullptr);
  EXPECT_EQ(MruCount(list_), 3);  // exact comparison: a new item
}

TEST_F(MruTest, IgnoresEmptyAndNull) {
  MruAdd(list_, 0, "", nullptr);
  MruAdd(list_, 0, nullptr, nullptr);
  MruAdd(nullptr, 0, "A", nullptr);
  EXPECT_EQ(MruCount(list_), 0);
  MruAdd(list_, 0, "A", nullptr);
  // Places count from 1, so 0 is refused just as 2 is in a list of one.
  EXPECT_EQ(MruNth(list_, 0, nullptr), nullptr);
  EXPECT_EQ(MruNth(list_, 2, nullptr), nullptr);
  EXPECT_EQ(MruNth(nullptr, 1, nullptr), nullptr);
}

TEST_F(MruTest, RemoveClearAndPop) {
  for (const char *t : {"A", "B", "C"}) MruAdd(list_, 0, t, nullptr);
  MruRemoveNth(list_, 2);
  EXPECT_EQ(Texts(list_), (V{"C", "A"}));
  MruRemoveNth(list_, 3);  // past the count: nothing
  MruRemoveNth(list_, 0);
  EXPECT_EQ(MruCount(list_), 2);

  const uint64_t data[MRU_DATA_WORDS] = {9, 8, 7, 6};
  MruAdd(list_, 0, "abcd", data);
  char buf[5];
  uint64_t out[MRU_DATA_WORDS] = {};
  // "abcd" needs five bytes with its NUL. A refused pop must leave the item listed, so that the
  // retry below can still get it.
  EXPECT_EQ(MruPopFirst(list_, buf, 4, out), KV_NOT_OK);  // one byte short
  EXPECT_EQ(MruCount(list_), 3);
  EXPECT_EQ(MruPopFirst(list_, buf, sizeof buf, out), KV_OK);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(out[0], 9u);
  EXPECT_EQ(Texts(list_), (V{"C", "A"}));

  MruClear(list_);
  EXPECT_EQ(MruCount(list_), 0);
  EXPECT_EQ(MruPopFirst(list_, buf, sizeof buf, nullptr), KV_NOT_OK);
  MruAdd(list_, 0, "again", nullptr);  // usable after clearing
  EXPECT_EQ(Texts(list_), (V{"again"}));
}

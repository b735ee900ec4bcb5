// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ch_lru.h"

#include <gtest/gtest.h>

#include <string>

TEST(LruMapTest, AFullMapForgetsOnlyItsLeastRecentlyUsedEntry) {
  LruMap<std::string, int> map(3);
  for (int i = 0; i < 3; i++) map.Insert(std::string(1, char('a' + i))) = i;  // a b c
  ASSERT_NE(map.Find("a"), nullptr);  // a used: b is now the least recent
  bool made = true;
  map.Insert("c", &made) = 20;        // an existing key: nothing forgotten
  EXPECT_FALSE(made);
  EXPECT_EQ(map.size(), 3u);
  map.Insert("d", &made) = 3;
  EXPECT_TRUE(made);
  EXPECT_EQ(map.size(), 3u);
  EXPECT_FALSE(map.Contains("b"));
  ASSERT_NE(map.Find("a"), nullptr);
  EXPECT_EQ(*map.Find("a"), 0);
  EXPECT_EQ(*map.Find("c"), 20);
  EXPECT_EQ(*map.Find("d"), 3);
  // The finds above leave d, c, a, the most recent first: the next two new
  // keys forget a, then c.
  map.Insert("e");
  EXPECT_FALSE(map.Contains("a"));
  map.Insert("f");
  EXPECT_FALSE(map.Contains("c"));
  EXPECT_TRUE(map.Contains("d") && map.Contains("e") && map.Contains("f"));
  map.Clear();
  EXPECT_EQ(map.size(), 0u);
  EXPECT_EQ(map.Find("d"), nullptr);
}

// What is asked again and again stays, however many other keys pass
// through: a memory cleared wholesale when full would lose it.
TEST(LruMapTest, AKeyInUseSurvivesAnyNumberOfOtherKeys) {
  LruMap<std::string, std::string> map(64);
  map.Insert("hot") = "kept";
  for (int i = 0; i < 10000; i++) {
    map.Insert("k" + std::to_string(i)) = std::to_string(i);
    ASSERT_LE(map.size(), 64u);
    if (i % 32 == 0) {
      const std::string *hot = map.Find("hot");
      ASSERT_NE(hot, nullptr) << "after " << i << " other keys";
      EXPECT_EQ(*hot, "kept");
    }
  }
  // The most recent keys are the ones kept, with their own values.
  EXPECT_EQ(*map.Find("k9999"), "9999");
  EXPECT_EQ(map.Find("k100"), nullptr);
}

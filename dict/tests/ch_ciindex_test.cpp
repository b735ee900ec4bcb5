// SPDX-License-Identifier: GPL-3.0-or-later
#include "dict/ch_ciindex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dict/ch_keys.h"

namespace {

// An index of pinyin keys only, written to a folder of its own and mapped.
class CiIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ciindex-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    settle_ = FileStampSettleForTest(0);
  }
  void TearDown() override {
    CiIndexClose(&index_);
    FileStampSettleForTest(settle_);
    std::filesystem::remove_all(dir_);
  }
  // Keys of these ABC texts, sorted as a tree keeps them; each key's item
  // is its text's place in `texts` + 1.
  void Make(const std::vector<std::string> &texts) {
    struct Key {
      std::vector<uint8_t> bytes;
      std::string text;
      uint32_t item;
    };
    std::vector<Key> keys;
    for (size_t i = 0; i < texts.size(); i++) {
      uint8_t key[DICT_ABC_KEY_MAX];
      int n = CiPackAbcKey(key, texts[i].c_str(), sizeof key);
      ASSERT_GT(n, 1) << texts[i];
      keys.push_back({std::vector<uint8_t>(key, key + n), texts[i], (uint32_t)(i + 1)});
    }
    std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) { return a.bytes < b.bytes; });
    CiIndexBuilder builder;
    for (const Key &k : keys) {
      size_t third = 0;
      for (int dots = 0; dots < 3; third++)
        if (k.text[third] == '.') dots++;
      CiIndexAddKey(&builder, k.bytes.data(), (int)k.bytes.size(), k.item, k.text.c_str(), (int)third);
    }
    std::string sources[2] = {dir_ + "/data", dir_ + "/tree"};
    FileStamp stamps[2];
    for (int i = 0; i < 2; i++) {
      std::ofstream(sources[i]) << "source " << i;
      ASSERT_TRUE(FileStampOfPath(sources[i].c_str(), &stamps[i]));
    }
    const char *paths[2] = {sources[0].c_str(), sources[1].c_str()};
    std::string path = dir_ + "/index";
    ASSERT_EQ(CiIndexWrite(&builder, path.c_str(), paths, stamps), KV_OK);
    ASSERT_TRUE(CiIndexOpen(path.c_str(), stamps, &index_));
  }
  std::vector<long> Find(const char *pinyin, int maximum) {
    long positions[256];
    char marks[256];
    int n = CiIndexFindByPinyin(&index_, pinyin, positions, maximum, 0, marks);
    return std::vector<long>(positions, positions + n);
  }
  std::string dir_;
  long settle_ = 0;
  CiIndex index_;
};

TEST_F(CiIndexTest, ALookUpFindsExactlyTheKeysOfItsTonesWhereverTheyLieInALargeGroup) {
  // One large group (ma, every tone, many homograph numbers and a capital)
  // between smaller ones: a look-up with a tone starts inside the group.
  std::vector<std::string> texts = {"m...0..z", "mai...3..z", "mama...00..z", "man...4..z"};
  const char *numbers[] = {"z", "a", "b", "c", "d", "e", "f", "g", "yaa", "yzzab", "zzzaaa"};
  for (char tone : std::string("01234"))
    for (const char *number : numbers) {
      texts.push_back(std::string("ma...") + tone + ".." + number);
      texts.push_back(std::string("ma...") + tone + ".z." + number);  // Ma
    }
  Make(texts);
  // The items of the keys whose ABC text begins with `prefix`, in key order.
  auto itemsOf = [&](const std::string &prefix) {
    std::vector<std::pair<std::vector<uint8_t>, long>> found;
    for (size_t i = 0; i < texts.size(); i++)
      if (texts[i].compare(0, prefix.size(), prefix) == 0) {
        uint8_t key[DICT_ABC_KEY_MAX];
        int n = CiPackAbcKey(key, texts[i].c_str(), sizeof key);
        found.push_back({std::vector<uint8_t>(key, key + n), (long)(i + 1)});
      }
    std::sort(found.begin(), found.end());
    std::vector<long> items;
    for (const auto &f : found) items.push_back(f.second);
    return items;
  };
  for (char tone : std::string("1234")) {
    std::string pinyin = std::string("ma") + tone;
    std::vector<long> expected = itemsOf(std::string("ma...") + tone + ".");
    ASSERT_EQ(expected.size(), 22u);
    EXPECT_EQ(Find(pinyin.c_str(), 100), expected) << pinyin;
    EXPECT_EQ(Find(pinyin.c_str(), 3), std::vector<long>(expected.begin(), expected.begin() + 3)) << pinyin;
  }
  // Without a tone every tone is taken, the neutral one too.
  EXPECT_EQ(Find("ma", 200), itemsOf("ma..."));
  EXPECT_EQ(Find("ma0", 200), itemsOf("ma..."));
  EXPECT_EQ(Find("mai", 10), itemsOf("mai..."));
  EXPECT_EQ(Find("mama", 10), itemsOf("mama..."));
  EXPECT_TRUE(Find("mang", 10).empty());
}

TEST_F(CiIndexTest, AToneFieldStartBeyondItsKeysTextIsNeverRead) {
  Make({"ma...1..z", "mai...3..z"});
  EXPECT_EQ(Find("ma1", 10).size(), 1u);
  // The same file with the first key's tone field start past its text (a
  // look-up would compare bytes beyond it): refused whole.
  uint64_t fields[CACHE_FILE_FIELDS];
  memcpy(fields, index_.file.header.fields, sizeof fields);
  std::string body(reinterpret_cast<const char *>(index_.file.body), index_.file.bodySize);
  size_t thirds = reinterpret_cast<const char *>(index_.thirds) - reinterpret_cast<const char *>(index_.file.body);
  FileStamp stamps[2] = {index_.file.header.sources[0], index_.file.header.sources[1]};
  CiIndexClose(&index_);
  body[thirds] = (char)200;
  std::string sources[2] = {dir_ + "/data", dir_ + "/tree"};
  const char *paths[2] = {sources[0].c_str(), sources[1].c_str()};
  std::string path = dir_ + "/index";
  ASSERT_EQ(CacheFileWrite(path.c_str(), "KVCVTIDX", 6, 0, paths, stamps, 2, fields, body.data(), body.size()), KV_OK);
  EXPECT_FALSE(CiIndexOpen(path.c_str(), stamps, &index_));
  // Such a key from the writer's caller ends a walk instead.
  CiIndexBuilder builder;
  uint8_t key[DICT_ABC_KEY_MAX];
  int n = CiPackAbcKey(key, "ma...1..z", sizeof key);
  CiIndexAddKey(&builder, key, n, 1, "ma", 200);
  ASSERT_EQ(CiIndexWrite(&builder, path.c_str(), paths, stamps), KV_OK);
  ASSERT_TRUE(CiIndexOpen(path.c_str(), stamps, &index_));
  EXPECT_TRUE(Find("ma1", 10).empty());
}

}  // namespace

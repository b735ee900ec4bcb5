// SPDX-License-Identifier: GPL-3.0-or-later
// The bulk loader: trees filled from sorted entries must be sound (the
// structure checker), hold exactly the entries in order (a walk and look-ups
// against the list they came from), and take later insertions and deletions
// as any tree does.  Refusals leave nothing half made.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "storage/cb_check.h"
#include "storage/cb_ops.h"

namespace fs = std::filesystem;

namespace {

typedef std::pair<std::string, uint32_t> Pair;

class BulkLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("cbbulk_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    cbexit();
    fs::remove_all(dir_);
  }
  std::string Path(const char *name) { return (dir_ / name).string(); }
  static std::vector<CbBulkEntry> Entries(const std::vector<Pair> &pairs) {
    std::vector<CbBulkEntry> out;
    for (const Pair &p : pairs) out.push_back({p.first.data(), (int)p.first.size(), p.second});
    return out;
  }
  // Sound, and holding exactly `model` in order.
  void Expect(CbtHandle *t, const std::set<Pair> &model) {
    char fault[256] = "";
    CbTreeStats stats{};
    ASSERT_EQ(cbcheckhandle(t, fault, sizeof fault, &stats), 1) << fault;
    EXPECT_EQ(stats.entries, (long)model.size());
    uint32_t item = 0;
    int rc = cbhead(t, &item);
    char key[512];
    for (const Pair &p : model) {
      ASSERT_EQ(rc, 1);
      int length = 0;
      ASSERT_EQ(cbkeylen(t, &length), 1);
      cbkey(t, key, sizeof key);
      ASSERT_EQ(std::string(key, (size_t)length), p.first);
      ASSERT_EQ(item, p.second);
      rc = cbnext(t, &item);
    }
    EXPECT_NE(rc, 1);
  }
  fs::path dir_;
};

// Sizes around the points where a leaf, a second level and a third level
// begin, with duplicate keys (several items), empty and long keys.
TEST_F(BulkLoad, SortedEntriesMakeASoundTreeThatHoldsThemAll) {
  for (int blockSize : {512, 8192}) {
    for (size_t n : {1ul, 2ul, 30ul, 31ul, 500ul, 7000ul, 60000ul}) {
      SCOPED_TRACE(std::to_string(blockSize) + " bytes, " + std::to_string(n) + " entries");
      ASSERT_EQ(cbinit(64, blockSize), 1);
      std::mt19937 rng((unsigned)n);
      std::set<Pair> model;
      while (model.size() < n) {
        int length = rng() % 50 == 0 ? (int)(rng() % 400) % (blockSize / 4) : (int)(rng() % 12);
        std::string key(length, ' ');
        for (char &c : key) c = (char)('a' + rng() % 4);
        model.insert({key, rng() % 3});
      }
      std::vector<Pair> sorted(model.begin(), model.end());
      std::vector<CbBulkEntry> entries = Entries(sorted);
      CbtHandle *t = cbcreate(Path("bulk.kivarotree").c_str(), nullptr, blockSize);
      ASSERT_NE(t, nullptr);
      ASSERT_EQ(cbbulkload(t, entries.data(), entries.size()), 1);
      Expect(t, model);
      // Look-ups of every tenth entry.
      for (size_t i = 0; i < sorted.size(); i += 10) {
        uint32_t item = sorted[i].second;
        ASSERT_EQ(cbfinditem(t, sorted[i].first.data(), (int)sorted[i].first.size(), &item), 2);
      }
      // Then changed as any tree: insertions and deletions.
      for (int i = 0; i < 2000; i++) {
        std::string key(1 + rng() % 10, ' ');
        for (char &c : key) c = (char)('a' + rng() % 4);
        Pair p{key, 3 + rng() % 5};
        if (rng() % 2 && model.insert(p).second) {
          ASSERT_EQ(cbinsert(t, key.data(), (int)key.size(), p.second, 1), 1);
        } else if (!model.empty()) {
          auto it = model.begin();
          std::advance(it, rng() % model.size());
          ASSERT_EQ(cbdelete(t, it->first.data(), (int)it->first.size(), it->second), 1);
          model.erase(it);
        }
      }
      Expect(t, model);
      ASSERT_EQ(cbclose(t), 1);
      // As written to the file.
      char fault[256] = "";
      EXPECT_EQ(cbcheckfile(Path("bulk.kivarotree").c_str(), nullptr, fault, sizeof fault, nullptr), 1) << fault;
      t = cbopen(Path("bulk.kivarotree").c_str(), nullptr, CB_MODE_READ);
      ASSERT_NE(t, nullptr);
      Expect(t, model);
      cbclose(t);
      cbexit();
      fs::remove(Path("bulk.kivarotree"));
    }
  }
}

TEST_F(BulkLoad, RefusesUnsortedEntriesAndATreeThatIsNotEmpty) {
  ASSERT_EQ(cbinit(64, 512), 1);
  std::vector<Pair> pairs = {{"b", 1}, {"a", 1}};
  std::vector<CbBulkEntry> entries = Entries(pairs);
  CbtHandle *t = cbcreate(Path("refused.kivarotree").c_str(), nullptr, 512);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(cbbulkload(t, entries.data(), entries.size()), -1);
  pairs = {{"a", 1}, {"a", 1}};  // the same pair twice
  entries = Entries(pairs);
  EXPECT_EQ(cbbulkload(t, entries.data(), entries.size()), -1);
  Expect(t, {});  // nothing was written
  ASSERT_EQ(cbinsert(t, "x", 1, 1, 0), 1);
  pairs = {{"y", 1}};
  entries = Entries(pairs);
  EXPECT_EQ(cbbulkload(t, entries.data(), entries.size()), -1);
  Expect(t, {{"x", 1}});
  cbclose(t);
}

}  // namespace

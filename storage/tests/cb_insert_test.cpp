// SPDX-License-Identifier: GPL-3.0-or-later
// Insertion, deletion and modification: the duplicate rules, the key limits,
// the freeing of the last block, persistence, and a long randomised run
// against a std::multiset model, checked by the structure checker, with a
// second handle's cursor and mark followed through every change.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <cstring>
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "storage/cb_check.h"
#include "storage/cb_format.h"
#include "storage/cb_intern.h"
#include "storage/cb_ops.h"

namespace fs = std::filesystem;

namespace {

typedef std::pair<std::string, uint32_t> Pair;

class TreeChange : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("cbins_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    cbexit();
    fs::remove_all(dir_);
  }
  void Pool(int blockSize, int buffers = 64) { ASSERT_EQ(cbinit(buffers, blockSize), 1); }
  std::string Path(const char *name) { return (dir_ / name).string(); }
  static int Ins(CbtHandle *t, const std::string &k, uint32_t item, int dup = 1) {
    return cbinsert(t, k.data(), (int)k.size(), item, dup);
  }
  static int Del(CbtHandle *t, const std::string &k, uint32_t item) {
    return cbdelete(t, k.data(), (int)k.size(), item);
  }
  static std::string Check(CbtHandle *t) {
    char fault[320];
    return cbcheckhandle(t, fault, sizeof fault, nullptr) ? "" : fault;
  }
  // Every entry in order through the cursor of handle t.
  static std::vector<Pair> Walk(CbtHandle *t) {
    std::vector<Pair> out;
    uint32_t item;
    for (int rc = cbhead(t, &item); rc == 1; rc = cbnext(t, &item)) {
      int len = 0;
      cbkeylen(t, &len);
      std::string k(len, '\0');
      cbkey(t, k.data(), len);
      out.push_back({k, item});
    }
    return out;
  }
  // The entries in order through the cursor of t equal the model's.
  static bool WalkMatches(CbtHandle *t, const std::multiset<Pair> &model) {
    auto it = model.begin();
    uint32_t item;
    char key[700];
    for (int rc = cbhead(t, &item); rc == 1; rc = cbnext(t, &item), ++it) {
      int len = 0;
      if (it == model.end() || cbkeylen(t, &len) != 1 || cbkey(t, key, sizeof key) != 1) return false;
      if (item != it->second || (size_t)len != it->first.size() || memcmp(key, it->first.data(), len) != 0)
        return false;
    }
    return it == model.end();
  }
  static std::vector<uint8_t> Bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

// What a cursor or mark should be on: an entry of the model, or past the end.
struct Expect {
  bool atEnd = true;
  Pair at;
  const char *state = "<end>";  // when not on an entry: "<end>", "<begin>" or "<no mark>"
};

// The entry of the model after `gone` (which has left the model), or the end.
Expect After(const std::multiset<Pair> &model, const Pair &gone) {
  auto it = model.upper_bound(gone);
  if (it == model.end()) return {};
  return {false, *it};
}

std::string Under(CbtHandle *t, bool mark) {
  uint32_t item = 0;
  int rc = mark ? cbfindmark(t, &item) : cbcurr(t, &item);
  if (rc == CB_AFTER_LAST) return "<end>";
  if (rc == CB_BEFORE_FIRST) return "<begin>";
  if (mark && rc == -1 && cbErrNumber == CBE_NO_MARK) return "<no mark>";
  if (rc != 1) return "<rc " + std::to_string(rc) + ">";
  int len = 0;
  cbkeylen(t, &len);
  std::string k(len, '\0');
  cbkey(t, k.data(), len);
  return k.substr(0, 12) + "/" + std::to_string(len) + "#" + std::to_string(item);
}

std::string Show(const Expect &e) {
  if (e.atEnd) return e.state;
  return e.at.first.substr(0, 12) + "/" + std::to_string(e.at.first.size()) + "#" + std::to_string(e.at.second);
}

}  // namespace

// Inserts, deletes and modifies at random: keys of 1 to 600 bytes from a small
// stock (so keys repeat with many items), the tree grown and emptied in turns
// (at random, from the front and in runs) so that splits, shifts, joins,
// emptied nodes and root changes all happen many times.
TEST_F(TreeChange, RandomChangesMatchTheModel) {
#if defined(__SANITIZE_ADDRESS__)
  const bool sanitized = true;
#else
  const bool sanitized = false;
#endif
  Pool(CB_SYSTEM_BLOCK, 32);  // fewer than the tree has blocks: evictions happen
  CbtHandle *t = cbcreate(Path("r.kivarotree").c_str(), nullptr, 2048);
  CbtHandle *other = cbopen(Path("r.kivarotree").c_str(), nullptr, CB_MODE_UPDATE);
  ASSERT_TRUE(t && other);
  std::mt19937 rng(20261214);
  auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };

  std::vector<std::string> stock;
  for (int i = 0; i < 1500; i++) {
    int len = 1 + (pick(4) == 0 ? pick(600) : pick(40));
    std::string k(len, 'a');
    // Shared prefixes make neighbouring keys compare deep into their bytes.
    for (int j = 0; j < len; j++) k[j] = (char)(j < 3 ? 'a' + pick(3) : pick(256));
    stock.push_back(k);
  }
  std::multiset<Pair> model;
  // An entry of the (non-empty) model near a random key of the stock.
  auto Any = [&](const std::multiset<Pair> &m) {
    auto it = m.lower_bound({stock[pick((int)stock.size())], (uint32_t)pick(40)});
    return it == m.end() ? m.begin() : it;
  };
  size_t largest = 0;
  std::vector<Pair> touched;
  std::optional<Pair> runFrom;  // the last deleted pair: a run goes on after it
  Expect cursor, mark;  // of the second handle
  cursor.state = "<begin>";
  mark.state = "<no mark>";
  const int steps = 100000;
  const int phase = 12000;  // steps of growing, then of shrinking
  for (int step = 0; step < steps; step++) {
    bool growing = (step / phase) % 2 == 0;
    int roll = pick(100);
    int insertShare = growing ? 60 : 25;
    std::string what;
    if (roll < insertShare || model.empty()) {
      Pair p = {stock[pick((int)stock.size())], (uint32_t)pick(40)};
      int dup = pick(4) != 0;
      bool pairThere = model.count(p) > 0;
      auto lb = model.lower_bound({p.first, 0});
      bool keyThere = lb != model.end() && lb->first == p.first;
      int rc = Ins(t, p.first, p.second, dup);
      what = "insert";
      if (pairThere) {
        ASSERT_EQ(rc, -1) << step;
        ASSERT_EQ(cbErrNumber, CBE_DUP_PAIR) << step;
      } else if (keyThere && !dup) {
        ASSERT_EQ(rc, -1) << step;
        ASSERT_EQ(cbErrNumber, CBE_DUP_KEY) << step;
      } else {
        ASSERT_EQ(rc, 1) << step << " " << cberrorname(cbErrNumber);
        model.insert(p);
        touched.push_back(p);
      }
    } else if (roll < insertShare + 25) {
      // While shrinking, stretches of deletions drain the tree from the front
      // or in runs of neighbouring entries from the middle, so that whole
      // leaves empty one after another, low paths among them.
      auto it = Any(model);
      int drain = growing ? 0 : (step / 1500) % 3;
      if (drain == 1) it = model.begin();
      if (drain == 2 && runFrom) {
        auto nx = model.upper_bound(*runFrom);
        if (nx != model.end() && pick(50) != 0) it = nx;
      }
      Pair p = *it;
      runFrom = p;
      what = "delete";
      ASSERT_EQ(Del(t, p.first, p.second), 1) << step << " " << cberrorname(cbErrNumber);
      model.erase(it);
      touched.push_back(p);
      if (!cursor.atEnd && cursor.at == p) cursor = After(model, p);
      if (!mark.atEnd && mark.at == p) mark = After(model, p);
      if (pick(10) == 0) {
        ASSERT_EQ(Del(t, p.first, p.second), -1);
        ASSERT_EQ(cbErrNumber, CBE_NOT_FOUND);
      }
    } else {
      auto it = Any(model);
      Pair from = *it;
      Pair to = pick(2) ? Pair{from.first, (uint32_t)pick(40)} : Pair{stock[pick((int)stock.size())], from.second};
      int dup = pick(3) != 0;
      int rc = cbmodify(t, from.first.data(), (int)from.first.size(), from.second, to.first.data(),
                        (int)to.first.size(), to.second, dup);
      what = "modify";
      auto lb = model.lower_bound({to.first, 0});
      bool keyThere = lb != model.end() && lb->first == to.first;
      if (from == to) {
        ASSERT_EQ(rc, 1);
      } else if (model.count(to)) {
        ASSERT_EQ(rc, -1) << step;
        ASSERT_EQ(cbErrNumber, CBE_DUP_PAIR) << step;
      } else if (from.first != to.first && keyThere && !dup) {
        ASSERT_EQ(rc, -1) << step;
        ASSERT_EQ(cbErrNumber, CBE_DUP_KEY) << step;
      } else {
        ASSERT_EQ(rc, 1) << step << " " << cberrorname(cbErrNumber);
        model.erase(model.find(from));
        if (!cursor.atEnd && cursor.at == from) cursor = After(model, from);
        if (!mark.atEnd && mark.at == from) mark = After(model, from);
        model.insert(to);
        touched = {from, to};
      }
    }

    // The changed pairs are where the model has them: an inserted pair is found
    // exactly, a removed one leads to the entry after it.
    for (const Pair &p : touched) {
      uint32_t item = p.second;
      int rc = cbfinditem(t, p.first.data(), (int)p.first.size(), &item);
      auto lb = model.lower_bound(p);
      if (lb == model.end()) {
        ASSERT_EQ(rc, CB_AFTER_LAST) << step << " " << what;
      } else {
        ASSERT_EQ(rc, *lb == p ? CB_EXACT : CB_LARGER) << step << " " << what;
        ASSERT_EQ(item, lb->second) << step << " " << what;
      }
    }
    touched.clear();

    // The second handle's cursor and mark stay on their entries.
    ASSERT_EQ(Under(other, false), Show(cursor)) << step << " after " << what;
    if (step % 7 == 0) {
      ASSERT_EQ(Under(other, true), Show(mark)) << step << " mark after " << what;
      if (strcmp(mark.state, "<no mark>") != 0 || !mark.atEnd) cursor = mark;  // cbfindmark moved it there
    }
    // Now and then the second handle moves: to a random entry, or one step.
    if (!model.empty() && pick(5) == 0) {
      auto it = Any(model);
      uint32_t item = it->second;
      ASSERT_EQ(cbfinditem(other, it->first.data(), (int)it->first.size(), &item), CB_EXACT);
      cursor = {false, *it};
      ASSERT_EQ(Under(other, false), Show(cursor)) << step << " found";
      if (pick(3) == 0) {
        uint32_t next;
        auto nx = std::next(it);
        int rc = cbnext(other, &next);
        if (nx == model.end()) {
          ASSERT_EQ(rc, CB_AFTER_LAST);
          cursor = {};
        } else {
          ASSERT_EQ(rc, 1);
          ASSERT_EQ(next, nx->second);
          cursor = {false, *nx};
        }
        ASSERT_EQ(Under(other, false), Show(cursor)) << step << " next";
      }
      if (pick(4) == 0) {
        ASSERT_EQ(cbmark(other), 1);
        mark = cursor;
      }
    }
    ASSERT_EQ((long)model.size() == 0, cbdepth(t) == 0) << step;
    largest = std::max(largest, model.size());

    // The whole tree against the model and the checker: every step while it is
    // small, less often as it grows (the cost of one check grows with it).
    size_t interval = 1 + model.size() / (sanitized ? 8 : 50);
    if (step % interval == 0 || step == steps - 1) {
      ASSERT_EQ(Check(t), "") << step << " after " << what;
      ASSERT_EQ(Under(other, false), Show(cursor)) << step << " checked";
      ASSERT_TRUE(WalkMatches(t, model)) << step;
      // Walking moved t's own cursor only.
      ASSERT_EQ(Under(other, false), Show(cursor)) << step;
    }
  }
  EXPECT_GT(largest, 2000u);  // deep enough for interior splits and joins
  // Flushed, closed and reopened, the file is the same tree.
  ASSERT_EQ(cbclose(other), 1);
  ASSERT_EQ(cbclose(t), 1);
  char fault[320];
  ASSERT_EQ(cbcheckfile(Path("r.kivarotree").c_str(), nullptr, fault, sizeof fault, nullptr), 1) << fault;
  t = cbopen(Path("r.kivarotree").c_str(), nullptr, CB_MODE_READ);
  std::vector<Pair> walked = Walk(t);
  EXPECT_TRUE(walked.size() == model.size() && std::equal(walked.begin(), walked.end(), model.begin()));
}

TEST_F(TreeChange, DuplicateRules) {
  Pool(CB_SYSTEM_BLOCK);
  CbtHandle *t = cbcreate(Path("d").c_str(), nullptr, 8192);
  ASSERT_EQ(Ins(t, "key", 1, 0), 1);
  EXPECT_EQ(Ins(t, "key", 2, 0), -1);
  EXPECT_STREQ(cberrorname(cbErrNumber), "duplicate key not allowed");
  EXPECT_STREQ(cbcontextname(cbErrContext), "inserting key into node");
  EXPECT_EQ(Ins(t, "key", 0, 0), -1);  // the equal key after the slot counts too
  ASSERT_EQ(Ins(t, "key", 2, 1), 1);
  for (int dup : {0, 1}) {
    EXPECT_EQ(Ins(t, "key", 1, dup), -1);
    EXPECT_STREQ(cberrorname(cbErrNumber), "duplicate key/item pair");
  }
  ASSERT_EQ(cbclose(t), 1);
  // The two entries share one copy of the key's bytes.
  std::vector<uint8_t> b = Bytes(Path("d"));
  const size_t leaf = 8192;
  EXPECT_EQ(b[leaf + 6] << 8 | b[leaf + 7], 2);
  EXPECT_EQ(b[leaf + 8] << 8 | b[leaf + 9], 8192 - 3);  // key heap: 3 bytes
  EXPECT_EQ(b[leaf + 10] << 8 | b[leaf + 11], 8192 - 3);
  EXPECT_EQ(b[leaf + 18] << 8 | b[leaf + 19], 8192 - 3);
}

TEST_F(TreeChange, DuplicateKeyRefusedAcrossLeafBoundaries) {
  // Every key is stored with item 5 in a tree of many small leaves; an equal
  // key with a smaller item belongs at the end of the leaf before when (k, 5)
  // opens a leaf, and must be refused all the same.
  Pool(CB_SYSTEM_BLOCK);
  CbtHandle *t = cbcreate(Path("b").c_str(), nullptr, 96);
  std::vector<std::string> keys;
  for (int i = 0; i < 120; i++) keys.push_back("w" + std::to_string(1000 + i));
  for (const std::string &k : keys) ASSERT_EQ(Ins(t, k, 5, 0), 1);
  ASSERT_GE(cbdepth(t), 2);
  for (const std::string &k : keys) {
    EXPECT_EQ(Ins(t, k, 1, 0), -1) << k;
    EXPECT_EQ(cbErrNumber, CBE_DUP_KEY) << k;
    EXPECT_EQ(Ins(t, k, 9, 0), -1) << k;
  }
  EXPECT_EQ(Check(t), "");
}

TEST_F(TreeChange, KeyLimitsFollowTheBlockSize) {
  Pool(512);
  CbtHandle *t = cbcreate(Path("k").c_str(), nullptr, 512);
  cbErrNumber = CBE_NONE;
  EXPECT_EQ(Ins(t, std::string(493, 'x'), 1), -1);
  EXPECT_EQ(cbErrNumber, CBE_NONE);  // refused without an error of its own
  ASSERT_EQ(Ins(t, std::string(492, 'x'), 1), 1);
  ASSERT_EQ(Ins(t, std::string(492, 'y'), 1), 1);
  ASSERT_EQ(Ins(t, std::string(492, 'w'), 1), 1);
  EXPECT_EQ(Check(t), "");
  EXPECT_EQ(cbmodify(t, std::string(492, 'x').data(), 492, 1, std::string(493, 'z').data(), 493, 1, 0), -1);
  // A tree of smaller blocks than the pool's takes only keys its nodes can hold.
  CbtHandle *s = cbcreate(Path("s").c_str(), nullptr, 128);
  EXPECT_EQ(Ins(s, std::string(109, 'a'), 1), -1);
  ASSERT_EQ(Ins(s, std::string(108, 'a'), 1), 1);
  ASSERT_EQ(Ins(s, std::string(108, 'b'), 1), 1);
  ASSERT_EQ(Ins(s, std::string(1, 'a'), 1), 1);
  EXPECT_EQ(Check(s), "");
}

TEST_F(TreeChange, DeletingTheOnlyEntryFreesItsBlockForReuse) {
  Pool(CB_SYSTEM_BLOCK);
  CbtHandle *t = cbcreate(Path("o").c_str(), nullptr, 8192);
  ASSERT_EQ(Ins(t, "only", 7), 1);
  ASSERT_EQ(Del(t, "only", 7), 1);
  EXPECT_EQ(cbdepth(t), 0);
  EXPECT_EQ(Del(t, "only", 7), -1);
  EXPECT_STREQ(cberrorname(cbErrNumber), "tree has no index entries");
  ASSERT_EQ(cbflush(t), 1);
  std::vector<uint8_t> b = Bytes(Path("o"));
  EXPECT_EQ(b[2] << 8 | b[3], 0);    // root
  EXPECT_EQ(b[10] << 8 | b[11], 1);  // free chain: block 1
  EXPECT_EQ(b[12] << 8 | b[13], 0);  // depth
  EXPECT_EQ(Check(t), "");
  ASSERT_EQ(Ins(t, "again", 8), 1);
  ASSERT_EQ(cbflush(t), 1);
  b = Bytes(Path("o"));
  EXPECT_EQ(b.size(), 2u * 8192);
  EXPECT_EQ(b[2] << 8 | b[3], 1);    // root: the freed block
  EXPECT_EQ(b[10] << 8 | b[11], 0);  // chain empty
  EXPECT_EQ(b[4] << 8 | b[5], 1);    // highest unchanged
}

TEST_F(TreeChange, IncreasingKeysFillALeafThenSplitItEvenly) {
  Pool(CB_SYSTEM_BLOCK);
  CbtHandle *t = cbcreate(Path("i").c_str(), nullptr, 8192);
  int n = 0;
  char k[32];
  while (cbdepth(t) < 2) {
    snprintf(k, sizeof k, "entry%015d", n);
    ASSERT_EQ(cbinsert(t, k, 20, n, 0), 1);
    n++;
  }
  // One leaf held (8192 - 10) / 28 = 292 entries; the 293rd split it.
  EXPECT_EQ(n, 293);
  ASSERT_EQ(cbflush(t), 1);
  std::vector<uint8_t> b = Bytes(Path("i"));
  auto count = [&](int block) { return b[block * 8192 + 6] << 8 | b[block * 8192 + 7]; };
  EXPECT_EQ(count(1) + count(2), 293);
  EXPECT_LE(abs(count(1) - count(2)), 1);
  uint32_t item;
  ASSERT_EQ(cbtail(t, &item), 1);
  EXPECT_EQ(item, 292u);
  EXPECT_EQ(Check(t), "");
}

TEST_F(TreeChange, SmallNeighbourLeavesJoin) {
  Pool(CB_SYSTEM_BLOCK);
  CbtHandle *t = cbcreate(Path("j").c_str(), nullptr, 8192);
  char k[32];
  for (int i = 0; i < 293; i++) {
    snprintf(k, sizeof k, "entry%015d", i);
    ASSERT_EQ(cbinsert(t, k, 20, i, 0), 1);
  }
  // Delete from the right leaf: the two join once both together are below
  // (3 * 8192 - 30) / 4 = 6136 bytes (10 + 28 bytes an entry).
  CbTreeStats stats;
  char fault[300];
  for (int i = 292, left = 293; i > 200; i--) {
    snprintf(k, sizeof k, "entry%015d", i);
    ASSERT_EQ(cbdelete(t, k, 20, i), 1);
    left--;
    ASSERT_EQ(cbcheckhandle(t, fault, sizeof fault, &stats), 1) << fault;
    bool joined = 10 + 28 * left < 6136;
    ASSERT_EQ(stats.leaves, joined ? 1 : 2) << left;
    ASSERT_EQ(cbdepth(t), joined ? 1 : 2) << left;
  }
}

TEST_F(TreeChange, ModifyToItselfMovesOnlyTheCursor) {
  Pool(CB_SYSTEM_BLOCK);
  CbtHandle *t = cbcreate(Path("m").c_str(), nullptr, 8192);
  ASSERT_EQ(Ins(t, "a", 1), 1);
  ASSERT_EQ(Ins(t, "b", 2), 1);
  uint32_t item;
  ASSERT_EQ(cbfind(t, "a", 1, &item), CB_EXACT);
  EXPECT_EQ(cbmodify(t, "a", 1, 1, "a", 1, 1, 0), 1);
  EXPECT_EQ(cbcurr(t, &item), 1);
  EXPECT_EQ(item, 2u);
  EXPECT_EQ(cbmodify(t, "z", 1, 1, "z", 1, 1, 0), -1);  // the pair must exist
  EXPECT_EQ(cbmodify(t, "a", 1, 1, "b", 1, 2, 1), -1);
  EXPECT_STREQ(cberrorname(cbErrNumber), "duplicate key/item pair");
  EXPECT_EQ(cbmodify(t, "a", 1, 1, "b", 1, 3, 0), -1);
  EXPECT_STREQ(cberrorname(cbErrNumber), "duplicate key not allowed");
  EXPECT_EQ(cbmodify(t, "q", 1, 1, "c", 1, 3, 0), -1);
  EXPECT_STREQ(cberrorname(cbErrNumber), "key not found");
  EXPECT_EQ(cbmodify(t, "a", 1, 1, "a", 1, 9, 0), 1);  // same key, new item
  EXPECT_EQ(cbmodify(t, "a", 1, 9, "c", 1, 9, 0), 1);
  EXPECT_EQ(Walk(t), (std::vector<Pair>{{"b", 2}, {"c", 9}}));
}

TEST_F(TreeChange, CloseAndReadOnlyReopenKeepTheTreeAndItsBytes) {
  Pool(CB_SYSTEM_BLOCK);
  std::string path = Path("p");
  CbtHandle *t = cbcreate(path.c_str(), nullptr, 1024);
  std::vector<Pair> want;
  for (uint32_t i = 0; i < 3000; i++) {
    std::string k = std::to_string(i * 7919 % 3000);
    ASSERT_EQ(Ins(t, k, i, 0), 1);
    want.push_back({k, i});
  }
  std::sort(want.begin(), want.end());
  ASSERT_EQ(cbclose(t), 1);
  std::vector<uint8_t> before = Bytes(path);
  t = cbopen(path.c_str(), nullptr, CB_MODE_READ);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Walk(t), want);
  uint32_t item = 0;
  EXPECT_EQ(cbfind(t, "2999", 4, &item), CB_EXACT);
  ASSERT_EQ(cbflush(t), 1);
  ASSERT_EQ(cbclose(t), 1);
  EXPECT_EQ(Bytes(path), before);
}

// A leaf that is its parent's low path loses its last entry while its right
// neighbour is too full to take it in: the parent's new low path must be
// settled before the leaf's block goes onto the free chain.
// Separators stay equal to the first entry under their child through every
// kind of deletion; the checker holds each phase to it.
TEST_F(TreeChange, DeletionsKeepEachSeparatorTheFirstEntryUnderItsChild) {
  Pool(CB_SYSTEM_BLOCK);
  CbtHandle *t = cbcreate(Path("seps").c_str(), nullptr, 256);
  ASSERT_NE(t, nullptr);
  std::multiset<Pair> model;
  auto key = [](int i) {
    char k[32];
    snprintf(k, sizeof k, "k%05d-%.*s", i, i % 23, "abcdefghijklmnopqrstuvwxyz");
    return std::string(k);
  };
  for (int i = 0; i < 3000; i++) {
    ASSERT_EQ(Ins(t, key(i), (uint32_t)i), 1);
    model.insert({key(i), (uint32_t)i});
  }
  ASSERT_GE(cbdepth(t), 3);
  ASSERT_EQ(Check(t), "");
  auto erase = [&](const Pair &p) {
    ASSERT_EQ(Del(t, p.first, p.second), 1) << p.first << " " << cberrorname(cbErrNumber);
    model.erase(model.find(p));
  };
  // Phase 1: the first entry of every leaf off the low path (the entry its
  // separator names), leaf by leaf.
  for (int round = 0; round < 3; round++) {
    std::vector<Pair> firsts;
    uint32_t item;
    uint16_t lastLeaf = 0;
    bool first = true;
    for (int rc = cbhead(t, &item); rc == 1; rc = cbnext(t, &item)) {
      uint16_t leaf = t->cursor.block;
      if (leaf != lastLeaf && !first) {
        int len = 0;
        cbkeylen(t, &len);
        std::string k(len, '\0');
        cbkey(t, k.data(), len);
        firsts.push_back({k, item});
      }
      first = false;
      lastLeaf = leaf;
    }
    ASSERT_FALSE(firsts.empty());
    for (const Pair &p : firsts) erase(p);
    ASSERT_EQ(Check(t), "") << "phase 1, round " << round;
    ASSERT_TRUE(WalkMatches(t, model));
  }
  // Phase 2: from the back, every other entry (leaves shrink and join).
  {
    std::vector<Pair> all(model.rbegin(), model.rend());
    for (size_t i = 0; i < all.size(); i += 2) erase(all[i]);
    ASSERT_EQ(Check(t), "") << "phase 2";
    ASSERT_TRUE(WalkMatches(t, model));
  }
  // Phase 3: at random until a few remain (emptied low paths, root collapse).
  std::mt19937 rng(71);
  while (model.size() > 5) {
    auto it = model.begin();
    std::advance(it, rng() % model.size());
    erase(*it);
    if (model.size() % 97 == 0) {
      ASSERT_EQ(Check(t), "") << "phase 3 at " << model.size();
    }
  }
  ASSERT_EQ(Check(t), "") << "phase 3";
  ASSERT_TRUE(WalkMatches(t, model));
  ASSERT_EQ(cbclose(t), 1);
}

TEST_F(TreeChange, EmptiedLowPathLeafLeavesASoundTree) {
  Pool(CB_SYSTEM_BLOCK);
  {
    CbtHandle *t = cbcreate(Path("two").c_str(), nullptr, 8192);
    std::string a(4100, 'a'), b(4100, 'b');
    ASSERT_EQ(Ins(t, a, 1), 1);
    ASSERT_EQ(Ins(t, b, 2), 1);
    ASSERT_EQ(cbdepth(t), 2);
    ASSERT_EQ(Del(t, a, 1), 1) << cberrorname(cbErrNumber);
    EXPECT_EQ(Check(t), "");
    EXPECT_EQ(Walk(t), (std::vector<Pair>{{b, 2}}));
    ASSERT_EQ(Ins(t, a, 3), 1);
    EXPECT_EQ(Check(t), "");
    EXPECT_EQ(Walk(t), (std::vector<Pair>{{a, 3}, {b, 2}}));
  }
  // Many leaves drained from the front: each emptied leaf is the low path.
  CbtHandle *t = cbcreate(Path("front").c_str(), nullptr, 8192);
  char k[16];
  const int n = 3000;
  for (int i = 0; i < n; i++) {
    snprintf(k, sizeof k, "key%06d", i);
    ASSERT_EQ(cbinsert(t, k, 9, i, 0), 1);
  }
  for (int i = 0; i < n; i++) {
    snprintf(k, sizeof k, "key%06d", i);
    ASSERT_EQ(cbdelete(t, k, 9, i), 1) << i << " " << cberrorname(cbErrNumber);
    if (i % 97 == 0 || i > n - 40) {
      ASSERT_EQ(Check(t), "") << i;
    }
    if (i % 500 == 0) {
      for (int j = i + 1; j < n; j++) {
        snprintf(k, sizeof k, "key%06d", j);
        uint32_t item = 0;
        ASSERT_EQ(cbfind(t, k, 9, &item), CB_EXACT) << i << " " << j;
        ASSERT_EQ(item, (uint32_t)j);
      }
    }
  }
  EXPECT_EQ(cbdepth(t), 0);
  EXPECT_EQ(Check(t), "");
}

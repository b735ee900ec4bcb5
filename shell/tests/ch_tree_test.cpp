// SPDX-License-Identifier: GPL-3.0-or-later
// Tree handles: the pool's life, opening by mode letter, the wrappers' kind
// check and result mapping, and the reports of failed opens.
#include "storage/ch_tree.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/ch_err.h"
#include "core/ch_path.h"
#include "shell/headless/headless.h"
#include "storage/cb_check.h"
#include "storage/cb_ops.h"

namespace fs = std::filesystem;

namespace {

// Starts the tree pool over a scratch library. The folder name carries only the process id, so the
// tests of one process reuse it in turn and rely on its removal before and after each.
class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrResetForTest();
    HeadlessReset();
    PathResetForTest();
    dir_ = fs::path(::testing::TempDir()) / ("treeh_tree_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    // Without K4DB, InitializePath would find no library and queue a report, which would then turn
    // up in the lists that Shown() returns.
    fs::create_directories(dir_ / "K4DB");
    HeadlessSetTushuguan(dir_.string());
    InitializePath("/nonexistent/app/");
    TreeInitialize();
  }
  void TearDown() override {
    // The pool goes first, so that trees a test left open are closed before their files are
    // deleted.
    TreeTerminate();
    ErrResetForTest();
    PathResetForTest();
    fs::remove_all(dir_);
  }
  std::string Path(const char *name) { return (dir_ / name).string(); }
  // Shows every pending report and answers the boxes' lines.
  std::vector<std::string> Shown() {
    // ShowPendingError is called until it answers zero, because one failed call can leave several
    // reports waiting, as a failed open does.
    while (ShowPendingError()) {
    }
    std::vector<std::string> lines;
    for (const HeadlessMessage &m : HeadlessMessages()) lines.push_back(m.line1 + "|" + m.line2);
    return lines;
  }
  fs::path dir_;
};

}  // namespace

TEST_F(TreeTest, InfoTextNamesBuffersAndBlockSize) {
  char text[64];
  EXPECT_STREQ(TreeInfoText(text, sizeof text), "CBT has 64 buffers; block size 8192");
  TreeInitialize();  // a second start-up keeps the one pool
  EXPECT_STREQ(TreeInfoText(text, sizeof text), "CBT has 64 buffers; block size 8192");
}

TEST_F(TreeTest, WrappersPassTheEngineResults) {
  TreeHandle *tree = TreeOpenFullPath(Path("t.kivarotree").c_str(), 'c', 1);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->kind, TREE_KIND_CBT);
  uint32_t item = 0;
  // An empty tree answers differently at its two ends: -3 from TreeHead, the same as stepping past
  // the last entry, and -2 from TreeTail.
  EXPECT_EQ(TreeHead(tree, &item), -3);  // empty tree
  EXPECT_EQ(TreeTail(tree, &item), -2);
  EXPECT_EQ(TreeInsert(tree, "b", 1, 20, 0), 1);
  EXPECT_EQ(TreeInsert(tree, "d", 1, 40, 0), 1);
  // The last argument says whether a key may repeat. With 0 a second "d" is refused even though
  // its item differs; with 1 it is stored beside the first.
  EXPECT_EQ(TreeInsert(tree, "d", 1, 41, 0), -1);  // duplicate key refused
  EXPECT_EQ(TreeInsert(tree, "d", 1, 41, 1), 1);
  EXPECT_EQ(TreeClose(tree), 1);

  // The tree is opened again for reading, so everything below checks what reached the file and not
  // what was still in memory.
  tree = TreeOpenFullPath(Path("t.kivarotree").c_str(), 'r', 1);
  ASSERT_NE(tree, nullptr);
  // TreeFind answers 2 for an exact match and 3 when it stops at the next greater key: "c" lands
  // on "d" with item 40, "a" on "b" with item 20. Nothing follows "e", so it gives -3 and the item
  // is not looked at.
  struct Case {
    const char *key;
    int result;
    uint32_t item;
  } cases[] = {{"b", 2, 20}, {"c", 3, 40}, {"a", 3, 20}, {"e", -3, 0}};
  for (const Case &c : cases) {
    item = 0;
    EXPECT_EQ(TreeFind(tree, c.key, 1, &item), c.result) << c.key;
    if (c.result > 0) {
      EXPECT_EQ(item, c.item) << c.key;
    }
  }
  // Here item is an input: the search is for the pair of key and item, which is how the second of
  // two equal keys is reached.
  item = 41;
  EXPECT_EQ(TreeFindItem(tree, "d", 1, &item), 2);
  // Equal keys are ordered by item, so the walk is b/20, d/40, d/41. Head gives 20, the next step
  // d/40, the tail 41, and one step back d/40 again, which TreeCurr reads without moving.
  EXPECT_EQ(TreeHead(tree, &item), 1);
  EXPECT_EQ(item, 20u);
  EXPECT_EQ(TreeNext(tree, &item), 1);
  EXPECT_EQ(TreeKeyLenOrZero(tree), 1);
  char key[4];
  EXPECT_EQ(TreeKey(tree, key, sizeof key), 1);
  EXPECT_STREQ(key, "d");
  EXPECT_EQ(TreeTail(tree, &item), 1);
  EXPECT_EQ(item, 41u);
  EXPECT_EQ(TreePrev(tree, &item), 1);
  EXPECT_EQ(TreeCurr(tree, &item), 1);
  EXPECT_EQ(item, 40u);
  EXPECT_EQ(TreeClose(tree), 1);
  EXPECT_TRUE(Shown().empty());
}

TEST_F(TreeTest, KeyLenOrZeroRefusesLongKeysAndNoCursor) {
  TreeHandle *tree = TreeCreateDefault(Path("k.kivarotree").c_str());
  ASSERT_NE(tree, nullptr);
  // 512 is the longest key that TreeKeyLenOrZero reports. The letters fix the order, so the head
  // is the 512-byte key and the next entry the 513-byte one.
  std::string k512(512, 'a'), k513(513, 'b');
  ASSERT_EQ(TreeInsert(tree, k512.data(), 512, 1, 0), 1);
  ASSERT_EQ(TreeInsert(tree, k513.data(), 513, 2, 0), 1);
  uint32_t item;
  EXPECT_EQ(TreeKeyLenOrZero(tree), 0);  // a fresh cursor is on nothing
  ASSERT_EQ(TreeHead(tree, &item), 1);
  EXPECT_EQ(TreeKeyLenOrZero(tree), 512);
  ASSERT_EQ(TreeNext(tree, &item), 1);
  // Zero can mean a key that is too long as well as no current entry. TreeKeyLen tells them apart,
  // since it returns a status and gives the length separately.
  EXPECT_EQ(TreeKeyLenOrZero(tree), 0);
  int length = 0;
  EXPECT_EQ(TreeKeyLen(tree, &length), 1);
  EXPECT_EQ(length, 513);
  EXPECT_EQ(TreeNext(tree, &item), -3);
  // The failed step moved the cursor off the last entry, so there is no key to measure any more.
  EXPECT_EQ(TreeKeyLenOrZero(tree), 0);
  TreeClose(tree);
}

TEST_F(TreeTest, HandleOfAnotherKindAnswersMinusOneAndClosesQuietly) {
  // A kind other than TREE_KIND_CBT yields a real handle with no engine tree behind it and no file
  // on disk. The wrappers must check the kind before they use cbt, and the handle still has to be
  // closed.
  TreeHandle *other = KivaroTreeCreate(Path("o.kivarotree").c_str(), 2);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->cbt, nullptr);
  EXPECT_FALSE(fs::exists(dir_ / "o.kivarotree"));
  uint32_t item = 0;
  int length = 0;
  EXPECT_EQ(TreeFind(other, "a", 1, &item), -1);
  EXPECT_EQ(TreeHead(other, &item), -1);
  EXPECT_EQ(TreeKeyLen(other, &length), -1);
  EXPECT_EQ(TreeKeyLenOrZero(other), 0);
  EXPECT_EQ(TreeInsert(other, "a", 1, 1, 0), -1);
  char text[200] = "x";
  EXPECT_STREQ(TreeErrorText(other, text, sizeof text), "");
  EXPECT_EQ(TreeClose(other), 1);
  EXPECT_EQ(TreeClose(nullptr), 0);
  EXPECT_EQ(TreeFind(nullptr, "a", 1, &item), -1);
  // The one warning comes from the creation. None of the refused calls after it may add another.
  EXPECT_EQ(Shown(), std::vector<std::string>{"Warning:|KivaroTreeCreate"});
}

TEST_F(TreeTest, ErrorTextNamesTheEngineState) {
  // A failed open returns no handle, so the error text must be available with a null one: it
  // describes the engine's last state, not a particular tree.
  EXPECT_EQ(TreeOpenRead(Path("missing.kivarotree").c_str()), nullptr);
  char text[200];
  EXPECT_STREQ(TreeErrorText(nullptr, text, sizeof text),
               "cbopen:cannot open a btree file:opening btree file for read/write");
  char small[8];
  // Eight bytes hold seven characters and the NUL, and "cbopen:" is exactly seven long.
  EXPECT_STREQ(TreeErrorText(nullptr, small, sizeof small), "cbopen:");
}

TEST_F(TreeTest, FailedOpenReportsOnlyWhenAsked) {
  std::string missing = Path("missing.kivarotree");
  // Mode 'w' does not create a missing file; in these tests 'c' does that. The last argument only
  // decides whether the failure is reported, not what is returned.
  EXPECT_EQ(TreeOpenFullPath(missing.c_str(), 'w', 0), nullptr);
  EXPECT_TRUE(Shown().empty());

  EXPECT_EQ(TreeOpenFullPath(missing.c_str(), 'r', 1), nullptr);
  std::vector<std::string> shown = Shown();
  // One failed open gives two reports in a fixed order: the mode letter with the path, then the
  // engine's own text.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], "Database file error:|(r) " + missing);
  EXPECT_EQ(shown[1], "Index (Tree) Error: TreeOpenFullPath 1|"
                      "cbopen:cannot open a btree file:opening btree file for read/write");
}

// "TO" is pending when the "(x) path" report comes, so the pending rule drops
// the second database-file report; the index error still follows.
TEST_F(TreeTest, UnknownModeLetterReportsTOThenTheIndexError) {
  std::string path = Path("x.kivarotree");
  EXPECT_EQ(TreeOpenFullPath(path.c_str(), 'x', 1), nullptr);
  EXPECT_FALSE(fs::exists(path));
  std::vector<std::string> shown = Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], "Database file error:|TO");
  // Searching backwards from position 0 makes this a prefix test; the engine text after the bar is
  // left open.
  EXPECT_EQ(shown[1].rfind("Index (Tree) Error: TreeOpenFullPath 1|", 0), 0u);
}

TEST_F(TreeTest, TerminateFlushesOpenTrees) {
  TreeHandle *tree = TreeCreateDefault(Path("f.kivarotree").c_str());
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(TreeInsert(tree, "kept", 4, 7, 0), 1);
  // TreeClose is not called, so finding the entry again below proves that ending the pool wrote it
  // out. Calling TreeClose afterwards would reach an engine handle that is already closed.
  TreeTerminate();  // closes the engine handle; ours is only freed
  MemFreeRecord(tree);
  TreeInitialize();
  tree = TreeOpenRead(Path("f.kivarotree").c_str());
  ASSERT_NE(tree, nullptr);
  uint32_t item = 0;
  EXPECT_EQ(TreeFind(tree, "kept", 4, &item), 2);
  EXPECT_EQ(item, 7u);
  TreeClose(tree);
}

// Entries gathered in any order, with shared and empty keys, load into the
// same tree one-by-one insertion makes: both walks give the same (key, item)
// sequence, and the loaded tree takes further insertions.
TEST_F(TreeTest, RunLoadsEntriesGivenInAnyOrderAsInsertionWould) {
  std::vector<std::pair<std::string, uint32_t>> entries;
  for (uint32_t i = 0; i < 6000; i++) {
    // 7919 shares no factor with 6000, so n takes each value from 0 to 5999 once and every item is
    // distinct.
    uint32_t n = (i * 7919u) % 6000u;  // a scrambled order
    // Four values of n share each number: 7, 1507, 3007 and 4507 all give "k7". Where n divides by
    // 3, the 40 added letters differ among the four, so long keys stay distinct while short ones
    // repeat.
    std::string key = "k" + std::to_string(n % 1500);
    if (n % 3 == 0) key += std::string(40, char('a' + n % 26));
    entries.push_back({key, n});
  }
  entries.push_back({std::string("\0\1", 2), 0});  // a key starting with zero bytes
  TreeRun run;
  for (auto &[key, item] : entries) run.Add(key.data(), (int)key.size(), item);
  ASSERT_EQ(run.Size(), entries.size());
  TreeHandle *loaded = TreeCreateDefault(Path("loaded.kivarotree").c_str());
  TreeHandle *inserted = TreeCreateDefault(Path("inserted.kivarotree").c_str());
  ASSERT_EQ(run.LoadInto(loaded, false), 1);
  for (auto &[key, item] : entries) ASSERT_EQ(TreeInsert(inserted, key.data(), (int)key.size(), item, 1), 1);
  // Head and Next answer 1 or 2 while they stand on an entry, and a negative number ends the loop.
  // The longest key here has 45 bytes, well under the 512 that TreeKeyLenOrZero can report.
  auto walk = [](TreeHandle *t) {
    std::vector<std::pair<std::string, uint32_t>> out;
    uint32_t item;
    for (int r = TreeHead(t, &item); r == 1 || r == 2; r = TreeNext(t, &item)) {
      std::string key(TreeKeyLenOrZero(t), '\0');
      TreeKey(t, key.data(), (int)key.size());
      out.push_back({key, item});
    }
    return out;
  };
  EXPECT_EQ(walk(loaded), walk(inserted));
  EXPECT_EQ(walk(loaded).size(), entries.size());
  uint32_t item = 0;
  EXPECT_EQ(TreeInsert(loaded, "k7", 2, 99999, 1), 1);
  // The assignment yields item itself, so its address is passed with the wanted item already
  // stored. 99999 lies outside the loaded range, so only the new entry can match.
  EXPECT_EQ(TreeFindItem(loaded, "k7", 2, &(item = 99999)), 2);
  EXPECT_EQ(TreeClose(loaded), 1);
  EXPECT_EQ(TreeClose(inserted), 1);
  char fault[200];
  // The check reads the file, so it comes after the close; it covers the structure of the loaded
  // tree, which a matching walk alone would not prove.
  EXPECT_TRUE(cbcheckfile(Path("loaded.kivarotree").c_str(), nullptr, fault, sizeof fault, nullptr)) << fault;
}

// What insertion refuses the run refuses too, loading nothing: a pair given
// twice, an equal key with unique keys asked for, and a tree not empty.
TEST_F(TreeTest, RunRefusesRepeatsAndATreeThatHoldsEntries) {
  struct Case {
    const char *name;
    std::vector<std::pair<std::string, uint32_t>> entries;
    // False refuses only a repeated pair of key and item; true refuses any repeated key, whatever
    // the items.
    bool uniqueKeys;
    bool prefilled;
    int expected;
  };
  const Case cases[] = {
      {"equal keys, items differ", {{"b", 1}, {"a", 2}, {"b", 3}}, false, false, 1},
      {"the same pair twice", {{"b", 1}, {"a", 2}, {"b", 1}}, false, false, -1},
      {"equal keys, unique asked", {{"b", 1}, {"a", 2}, {"b", 3}}, true, false, -1},
      {"distinct keys, unique asked", {{"b", 1}, {"a", 2}, {"c", 3}}, true, false, 1},
      {"a tree that holds an entry", {{"b", 1}}, false, true, -1},
      {"nothing gathered", {}, false, false, 1},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Path(("run" + std::to_string(n++) + ".kivarotree").c_str());
    TreeHandle *tree = TreeCreateDefault(path.c_str());
    ASSERT_NE(tree, nullptr);
    if (c.prefilled) {
      ASSERT_EQ(TreeInsert(tree, "z", 1, 9, 1), 1);
    }
    TreeRun run;
    for (auto &[key, item] : c.entries) run.Add(key.data(), (int)key.size(), item);
    EXPECT_EQ(run.LoadInto(tree, c.uniqueKeys), c.expected);
    uint32_t item;
    int entries = 0;
    for (int r = TreeHead(tree, &item); r == 1 || r == 2; r = TreeNext(tree, &item)) entries++;
    // A refusal must leave the tree as it was: still the one "z" entry if it was prefilled,
    // otherwise none. A success must hold all the gathered entries.
    EXPECT_EQ(entries, c.expected == 1 ? (int)c.entries.size() : c.prefilled ? 1 : 0);
    EXPECT_EQ(TreeClose(tree), 1);
  }
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's calls: search results, cursor moves, the mark, handles sharing
// one file, read-only records, the pool calls and the error state.
#include "storage/cb_ops.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "storage/cb_check.h"
#include "storage/cb_format.h"
#include "storage/file_stamp.h"
#include "storage/file_watch.h"

namespace fs = std::filesystem;

namespace {

class TreeOps : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("cbops_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ASSERT_EQ(cbinit(64, CB_SYSTEM_BLOCK), 1);
  }
  void TearDown() override {
    cbexit();
    fs::remove_all(dir_);
  }
  std::string Path(const char *name) { return (dir_ / name).string(); }
  // A tree of the given (key, item) pairs.
  CbtHandle *Make(const char *name, std::vector<std::pair<std::string, uint32_t>> entries, int block = 8192) {
    CbtHandle *t = cbcreate(Path(name).c_str(), nullptr, block);
    for (auto &e : entries) EXPECT_EQ(cbinsert(t, e.first.data(), (int)e.first.size(), e.second, 1), 1);
    return t;
  }
  static std::string Key(CbtHandle *t) {
    char buf[600];
    int len = 0;
    if (cbkeylen(t, &len) != 1 || cbkey(t, buf, sizeof buf) != 1) return "<none>";
    return std::string(buf, len);
  }
  // The keys of the tree at the path in order, read through a read-only
  // open; "<none>" when it does not open.
  static std::string ReadKeys(const std::string &path) {
    std::string keys;
    CbtHandle *r = cbopen(path.c_str(), nullptr, CB_MODE_READ);
    if (!r) return std::string("<none>");
    uint32_t item;
    for (int rc = cbhead(r, &item); rc == 1; rc = cbnext(r, &item)) keys += Key(r);
    EXPECT_EQ(cbclose(r), 1);
    return keys;
  }
  static std::vector<uint8_t> Bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

}  // namespace

TEST_F(TreeOps, FindGivesExactLargerOrPastTheEnd) {
  CbtHandle *t = Make("f", {{"b", 1}, {"d", 2}, {"d", 4}, {"f", 3}});
  struct Case {
    const char *key;
    int result;
    uint32_t item;
    const char *under;
  } cases[] = {
      {"b", CB_EXACT, 1, "b"},  {"c", CB_LARGER, 2, "d"}, {"d", CB_EXACT, 2, "d"},
      {"", CB_LARGER, 1, "b"},  {"a", CB_LARGER, 1, "b"}, {"ff", CB_AFTER_LAST, 0, "<none>"},
      {"e", CB_LARGER, 3, "f"}, {"bb", CB_LARGER, 2, "d"},
  };
  for (const Case &c : cases) {
    uint32_t item = 0;
    EXPECT_EQ(cbfind(t, c.key, (int)strlen(c.key), &item), c.result) << c.key;
    if (c.result > 0) {
      EXPECT_EQ(item, c.item) << c.key;
    }
    EXPECT_EQ(Key(t), c.under) << c.key;
  }
}

TEST_F(TreeOps, FindItemBreaksTiesByItem) {
  CbtHandle *t = Make("fi", {{"a", 5}, {"a", 7}, {"b", 1}});
  uint32_t item = 6;
  EXPECT_EQ(cbfinditem(t, "a", 1, &item), CB_LARGER);
  EXPECT_EQ(item, 7u);
  item = 5;
  EXPECT_EQ(cbfinditem(t, "a", 1, &item), CB_EXACT);
  EXPECT_EQ(item, 5u);
  item = 8;
  EXPECT_EQ(cbfinditem(t, "a", 1, &item), CB_LARGER);
  EXPECT_EQ(item, 1u);
  EXPECT_EQ(Key(t), "b");
  item = 2;
  EXPECT_EQ(cbfinditem(t, "b", 1, &item), CB_AFTER_LAST);
}

TEST_F(TreeOps, CursorWalksAndStopsAtBothEnds) {
  CbtHandle *t = Make("c", {{"a", 1}, {"b", 2}});
  uint32_t item = 0;
  EXPECT_EQ(cbcurr(t, &item), CB_BEFORE_FIRST);
  EXPECT_EQ(cbprev(t, &item), CB_BEFORE_FIRST);
  EXPECT_EQ(cbnext(t, &item), 1);
  EXPECT_EQ(item, 1u);
  EXPECT_EQ(cbnext(t, &item), 1);
  EXPECT_EQ(item, 2u);
  EXPECT_EQ(cbnext(t, &item), CB_AFTER_LAST);
  EXPECT_EQ(cbnext(t, &item), CB_AFTER_LAST);
  EXPECT_EQ(cbkey(t, nullptr, 0), CB_AFTER_LAST);
  EXPECT_EQ(cbprev(t, &item), 1);
  EXPECT_EQ(item, 2u);
  EXPECT_EQ(cbhead(t, &item), 1);
  EXPECT_EQ(item, 1u);
  EXPECT_EQ(cbtail(t, &item), 1);
  EXPECT_EQ(item, 2u);
  // cbkey: a short buffer gets a cut key without a terminator.
  char buf[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(cbkey(t, buf, 1), 1);
  EXPECT_EQ(buf[0], 'b');
  EXPECT_EQ(buf[1], 'x');
  EXPECT_EQ(cbkey(t, buf, 4), 1);
  EXPECT_STREQ(buf, "b");

  CbtHandle *empty = cbcreate(Path("empty").c_str(), nullptr, 512);
  EXPECT_EQ(cbhead(empty, &item), CB_AFTER_LAST);
  EXPECT_EQ(cbtail(empty, &item), CB_BEFORE_FIRST);
  EXPECT_EQ(cbfind(empty, "a", 1, &item), CB_AFTER_LAST);
  EXPECT_EQ(cbdepth(empty), 0);
}

TEST_F(TreeOps, WalkCrossesLeavesBothWays) {
  // Small blocks: a few hundred keys fill many leaves and two levels above.
  CbtHandle *t = cbcreate(Path("w").c_str(), nullptr, 128);
  for (uint32_t i = 0; i < 400; i++) {
    char k[16];
    int n = snprintf(k, sizeof k, "k%05u", i * 7 % 400);
    ASSERT_EQ(cbinsert(t, k, n, i * 7 % 400, 0), 1);
  }
  EXPECT_GE(cbdepth(t), 3);
  uint32_t item, expect = 0;
  for (int rc = cbhead(t, &item); rc == 1; rc = cbnext(t, &item)) ASSERT_EQ(item, expect++);
  EXPECT_EQ(expect, 400u);
  for (int rc = cbtail(t, &item); rc == 1; rc = cbprev(t, &item)) ASSERT_EQ(item, --expect);
  EXPECT_EQ(expect, 0u);
  char fault[300];
  EXPECT_EQ(cbcheckhandle(t, fault, sizeof fault, nullptr), 1) << fault;
}

// A sibling link that leads back (to its own leaf, or round a cycle) ends a
// walk with "node in tree is corrupted" instead of walking for ever.
TEST_F(TreeOps, WalkOverADamagedSiblingLinkStops) {
  const int B = 128, entries = 200;
  struct Case {
    const char *what;
    bool forward;
    // (block whose link is changed, which link, new value) from the first and
    // second leaf and the last and last-but-one leaf
    std::function<void(uint16_t first, uint16_t second, uint16_t last, uint16_t before, uint16_t *block,
                       int *word, uint16_t *value)>
        damage;
  } cases[] = {
      {"first leaf's right link to itself", true,
       [](uint16_t f, uint16_t, uint16_t, uint16_t, uint16_t *b, int *w, uint16_t *v) {
         *b = f, *w = CB_NODE_RIGHT, *v = f;
       }},
      {"second leaf's right link back to the first", true,
       [](uint16_t f, uint16_t s, uint16_t, uint16_t, uint16_t *b, int *w, uint16_t *v) {
         *b = s, *w = CB_NODE_RIGHT, *v = f;
       }},
      {"last leaf's left link to itself", false,
       [](uint16_t, uint16_t, uint16_t l, uint16_t, uint16_t *b, int *w, uint16_t *v) {
         *b = l, *w = CB_NODE_LEFT, *v = l;
       }},
      {"last-but-one leaf's left link to the last", false,
       [](uint16_t, uint16_t, uint16_t l, uint16_t p, uint16_t *b, int *w, uint16_t *v) {
         *b = p, *w = CB_NODE_LEFT, *v = l;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = Path("loop");
    fs::remove(path);
    CbtHandle *t = cbcreate(path.c_str(), nullptr, B);
    for (uint32_t i = 0; i < entries; i++) {
      char k[16];
      int n = snprintf(k, sizeof k, "k%05u", i);
      ASSERT_EQ(cbinsert(t, k, n, i, 0), 1);
    }
    ASSERT_EQ(cbclose(t), 1);
    std::vector<uint8_t> b = Bytes(path);
    auto word = [&](size_t at) { return (uint16_t)(b[at] << 8 | b[at + 1]); };
    uint16_t first = word(2 * CB_CTL_FIRST), last = word(2 * CB_CTL_LAST);
    uint16_t second = word(first * B + 2 * CB_NODE_RIGHT), before = word(last * B + 2 * CB_NODE_LEFT);
    uint16_t block;
    int which;
    uint16_t value;
    c.damage(first, second, last, before, &block, &which, &value);
    {
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(block * B + 2 * which);
      f.put((char)(value >> 8));
      f.put((char)value);
    }
    t = cbopen(path.c_str(), nullptr, CB_MODE_READ);
    ASSERT_NE(t, nullptr);
    uint32_t item;
    int rc, steps = 0;
    if (c.forward)
      for (rc = cbhead(t, &item); rc == 1 && steps <= entries; rc = cbnext(t, &item)) steps++;
    else
      for (rc = cbtail(t, &item); rc == 1 && steps <= entries; rc = cbprev(t, &item)) steps++;
    EXPECT_EQ(rc, -1);
    EXPECT_LE(steps, entries);
    EXPECT_STREQ(cberrorname(cbErrNumber), "node in tree is corrupted");
    cbclose(t);
  }
}

// Two damaged tree files of 1,280 bytes (blocks of 256) whose sibling links
// lead back or to themselves (forward: the middle leaf's right link to the
// first leaf and its left link to the last; backward: the last leaf's left
// link and the first leaf's right link to themselves): every walk from
// either end ends with the damage report, and one from any entry a look-up
// reaches ends.
TEST_F(TreeOps, WalksOverLoopingTreeFilesEndWithTheError) {
  for (const char *name : {"looping_forward.kivarotree", "looping_backward.kivarotree"}) {
    SCOPED_TRACE(name);
    std::string path = std::string(KV_SOURCE_DIR) + "/storage/tests/data/" + name;
    ASSERT_EQ(fs::file_size(path), 1280u);
    CbtHandle *t = cbopen(path.c_str(), nullptr, CB_MODE_READ);
    ASSERT_NE(t, nullptr) << cberrorname(cbErrNumber);
    const int bound = 1280;  // no sound walk takes as many steps as the file has bytes
    uint32_t item;
    int rc = 0, forward = 0, backward = 0;
    for (rc = cbhead(t, &item); rc == 1 && forward < bound; rc = cbnext(t, &item)) forward++;
    bool forwardBroke = rc == -1 && cbErrNumber == CBE_CORRUPT;
    for (rc = cbtail(t, &item); rc == 1 && backward < bound; rc = cbprev(t, &item)) backward++;
    bool backwardBroke = rc == -1 && cbErrNumber == CBE_CORRUPT;
    EXPECT_LT(forward, bound);
    EXPECT_LT(backward, bound);
    EXPECT_TRUE(forwardBroke) << forward;
    EXPECT_TRUE(backwardBroke) << backward;
    // From an entry in the middle, both ways: each walk ends, sound or not.
    for (const char *start : {"key1010", "key1025"}) {
      for (int direction : {1, -1}) {
        int steps = 0;
        if (cbfind(t, start, 7, &item) < 0) continue;
        do rc = direction > 0 ? cbnext(t, &item) : cbprev(t, &item);
        while (rc == 1 && ++steps < bound);
        EXPECT_LT(steps, bound) << start << " " << direction;
      }
    }
    EXPECT_EQ(cbclose(t), 1);
  }
}

TEST_F(TreeOps, MarkRemembersAPositionOrSaysNoMark) {
  CbtHandle *t = Make("m", {{"a", 1}, {"b", 2}, {"c", 3}});
  uint32_t item = 0;
  EXPECT_EQ(cbfindmark(t, &item), -1);
  EXPECT_STREQ(cberrorname(cbErrNumber), "no mark in index");
  EXPECT_STREQ(cbcontextname(cbErrContext), "positioning to mark in index");
  EXPECT_EQ(cbfind(t, "b", 1, &item), CB_EXACT);
  EXPECT_EQ(cbmark(t), 1);
  EXPECT_EQ(cbtail(t, &item), 1);
  EXPECT_EQ(cbfindmark(t, &item), 1);
  EXPECT_EQ(item, 2u);
  EXPECT_EQ(Key(t), "b");
  // A mark past the end gives that state back.
  cbtail(t, &item);
  cbnext(t, &item);
  cbmark(t);
  cbhead(t, &item);
  EXPECT_EQ(cbfindmark(t, &item), CB_AFTER_LAST);
}

TEST_F(TreeOps, HandlesOnOneFileSeeEachOthersChanges) {
  CbtHandle *a = Make("two", {{"b", 2}, {"d", 4}, {"f", 6}});
  CbtHandle *b = cbopen(Path("two").c_str(), nullptr, CB_MODE_UPDATE);
  ASSERT_NE(b, nullptr);
  uint32_t item;
  ASSERT_EQ(cbfind(a, "d", 1, &item), CB_EXACT);
  // An entry inserted before a's cursor in the same leaf: a stays on "d".
  ASSERT_EQ(cbinsert(b, "a", 1, 1, 0), 1);
  ASSERT_EQ(cbcurr(a, &item), 1);
  EXPECT_EQ(item, 4u);
  // Deleting the entry under a's cursor puts it on the next one.
  ASSERT_EQ(cbdelete(b, "d", 1, 4), 1);
  ASSERT_EQ(cbcurr(a, &item), 1);
  EXPECT_EQ(item, 6u);
  ASSERT_EQ(cbdelete(b, "f", 1, 6), 1);
  EXPECT_EQ(cbcurr(a, &item), CB_AFTER_LAST);
  // Closing one handle leaves the file open for the other.
  ASSERT_EQ(cbclose(b), 1);
  EXPECT_EQ(cbhead(a, &item), 1);
  EXPECT_EQ(item, 1u);
  EXPECT_EQ(cbcurr(b, &item), -1);
  EXPECT_STREQ(cberrorname(cbErrNumber), "invalid tree pointer");
}

TEST_F(TreeOps, CursorFollowsEntriesIntoANewLeafAndAcrossLeaves) {
  CbtHandle *t = cbcreate(Path("s").c_str(), nullptr, 128);
  CbtHandle *watch = cbopen(Path("s").c_str(), nullptr, CB_MODE_UPDATE);
  std::string k = "k00";
  uint32_t item;
  for (int i = 0; i < 6; i++) {
    k[2] = (char)('0' + i);
    ASSERT_EQ(cbinsert(t, k.data(), 3, i, 0), 1);
  }
  ASSERT_EQ(cbfind(watch, "k05", 3, &item), CB_EXACT);
  // Inserting keys until the leaf splits moves "k05" to the new right leaf.
  for (int i = 6; i < 40; i++) {
    char more[8];
    snprintf(more, sizeof more, "k%02d", i);
    ASSERT_EQ(cbinsert(t, more, 3, i, 0), 1);
    ASSERT_EQ(cbcurr(watch, &item), 1) << i;
    ASSERT_EQ(item, 5u) << i;
  }
  EXPECT_GE(cbdepth(t), 2);
  // Deleting the entry under the cursor, each entry in turn (so also the
  // last of each leaf), leaves the cursor on the entry after it.
  for (int i = 0; i < 40; i++) {
    char key[8];
    snprintf(key, sizeof key, "k%02d", i);
    ASSERT_EQ(cbfind(watch, key, 3, &item), CB_EXACT);
    ASSERT_EQ(cbdelete(t, key, 3, i), 1);
    int rc = cbcurr(watch, &item);
    if (i == 39) {
      EXPECT_EQ(rc, CB_AFTER_LAST);
    } else {
      ASSERT_EQ(rc, 1) << i;
      EXPECT_EQ(item, (uint32_t)i + 1) << i;
    }
    ASSERT_EQ(cbinsert(t, key, 3, i, 0), 1);
  }
  char fault[300];
  EXPECT_EQ(cbcheckhandle(t, fault, sizeof fault, nullptr), 1) << fault;
}

TEST_F(TreeOps, SecondOpenSharesTheFirstModeAndReadOnlyRefusesChanges) {
  std::string path = Path("ro");
  ASSERT_EQ(cbclose(Make("ro", {{"a", 1}})), 1);
  std::vector<uint8_t> before = Bytes(path);
  CbtHandle *r = cbopen(path.c_str(), nullptr, CB_MODE_READ);
  CbtHandle *w = cbopen(path.c_str(), nullptr, CB_MODE_UPDATE);
  ASSERT_TRUE(r && w);
  // The record stays read-only: a change through either handle is refused
  // instead of living only in the cache.
  EXPECT_EQ(cbinsert(w, "b", 1, 2, 0), -1);
  EXPECT_STREQ(cberrorname(cbErrNumber), "btree file is open read-only");
  EXPECT_EQ(cbdelete(w, "a", 1, 1), -1);
  EXPECT_EQ(cbmodify(w, "a", 1, 1, "c", 1, 1, 0), -1);
  EXPECT_EQ(cbwritectl(w, "xy", 100, 2), -1);
  ASSERT_EQ(cbclose(r), 1);
  uint32_t item;
  EXPECT_EQ(cbhead(w, &item), 1);  // the file stays open for the second handle
  ASSERT_EQ(cbclose(w), 1);
  EXPECT_EQ(Bytes(path), before);
  // Once closed, an update open works.
  w = cbopen(path.c_str(), nullptr, CB_MODE_UPDATE);
  EXPECT_EQ(cbinsert(w, "b", 1, 2, 0), 1);
}

TEST_F(TreeOps, OpenFailuresNameTheirCause) {
  EXPECT_EQ(cbopen(Path("missing").c_str(), nullptr, CB_MODE_READ), nullptr);
  EXPECT_STREQ(cberrorname(cbErrNumber), "cannot open a btree file");
  EXPECT_STREQ(cbcontextname(cbErrContext), "opening btree file for read/write");
  EXPECT_STREQ(cbfunctionname(cbErrFunction), "cbopen");
  // A file of zeros has a valid parity but no usable block size.
  std::ofstream(Path("zeros"), std::ios::binary) << std::string(512, '\0');
  EXPECT_EQ(cbopen(Path("zeros").c_str(), nullptr, CB_MODE_READ), nullptr);
  EXPECT_STREQ(cberrorname(cbErrNumber), "btree block size error");
  // Creating over a path that is open is refused.
  CbtHandle *t = Make("busy", {});
  EXPECT_EQ(cbcreate(Path("busy").c_str(), nullptr, 512), nullptr);
  EXPECT_STREQ(cberrorname(cbErrNumber), "cannot create a btree file");
  EXPECT_EQ(cbclose(t), 1);
  EXPECT_EQ(cbErrNumber, CBE_NONE);
}

TEST_F(TreeOps, NameTablesAndErrorText) {
  EXPECT_STREQ(cbfunctionname(0), "no function set");
  EXPECT_STREQ(cbfunctionname(26), "cbblksize");
  EXPECT_STREQ(cbfunctionname(27), "Unknown cbt function number");
  EXPECT_STREQ(cberrorname(22), "no mark in index");
  EXPECT_STREQ(cberrorname(99), "Unknown cbt error number");
  EXPECT_STREQ(cbcontextname(42), "re-syncronizing parent and child nodes");
  EXPECT_STREQ(cbcontextname(50), "positioning to mark in index");
  EXPECT_STREQ(cbcontextname(51), "Unknown cbt context number");
  CbtHandle *t = Make("e", {});
  uint32_t item;
  cbfindmark(t, &item);
  testing::internal::CaptureStdout();
  cberrortext();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "context: positioning to mark in index, function: cbfindmark\nno mark in index\n");
}

TEST_F(TreeOps, PoolCallsKeepAtLeastFourBuffers) {
  EXPECT_EQ(cbbufcnt(), 64);
  EXPECT_EQ(cbbufsize(), 8192);
  EXPECT_EQ(cbrmbufs(100), 60);
  EXPECT_EQ(cbbufcnt(), 4);
  EXPECT_EQ(cbaddbufs(3), 3);
  EXPECT_EQ(cbbufcnt(), 7);
  EXPECT_EQ(cbinit(5, 512), -1);  // a pool is registered already
  EXPECT_STREQ(cberrorname(cbErrNumber), "buffer pool error");
  ASSERT_EQ(cbexit(), 1);
  EXPECT_EQ(cbexit(), -1);
  EXPECT_STREQ(cberrorname(cbErrNumber), "no buffer pool");
  EXPECT_EQ(cbaddbufs(1), 0);
  EXPECT_EQ(cbopen(Path("x").c_str(), nullptr, 0), nullptr);
  EXPECT_STREQ(cberrorname(cbErrNumber), "no buffer pool");
  ASSERT_EQ(cbinit(0, 0), 1);
  EXPECT_EQ(cbbufcnt(), 5);
  EXPECT_EQ(cbbufsize(), 512);
}

TEST_F(TreeOps, WriteCtlStoresCallerBytesInBlockZero) {
  std::string path = Path("ctl");
  CbtHandle *t = Make("ctl", {{"a", 1}});
  EXPECT_EQ(cbwritectl(t, "hello", 100, 5), 1);
  EXPECT_EQ(cbwritectl(t, "x", 8, 1), -1);  // the control record is not the caller's
  EXPECT_EQ(cbwritectl(t, "x", 8191, 2), -1);
  ASSERT_EQ(cbclose(t), 1);
  std::vector<uint8_t> b = Bytes(path);
  EXPECT_EQ(std::string(b.begin() + 100, b.begin() + 105), "hello");
  EXPECT_EQ(cbblksize(path.c_str()), 8192);
}

// A read-only tree left by its last handle stays open idle with its blocks;
// every way the file can change in between is seen by the next open.
TEST_F(TreeOps, IdleReadOnlyFileIsTakenAgainOnlyWhileUnchanged) {
  long settle = FileStampSettleForTest(0);
  std::string path = Path("idle");
  ASSERT_EQ(cbclose(Make("idle", {{"a", 1}, {"b", 2}})), 1);
  EXPECT_EQ(cbidlecount(), 0);  // a file opened for update is closed
  EXPECT_EQ(ReadKeys(path), "ab");
  EXPECT_EQ(cbidlecount(), 1);
  EXPECT_EQ(ReadKeys(path), "ab");  // taken again, and left again
  EXPECT_EQ(cbidlecount(), 1);

  // A change through the engine: the update open closes the idle file first
  // (else it would share the read-only record and be refused).
  CbtHandle *w = cbopen(path.c_str(), nullptr, CB_MODE_UPDATE);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(cbidlecount(), 0);
  ASSERT_EQ(cbinsert(w, "c", 1, 3, 0), 1);
  ASSERT_EQ(cbclose(w), 1);
  EXPECT_EQ(ReadKeys(path), "abc");

  // The same file under another name.
  std::string other = Path("idle-link");
  fs::create_hard_link(path, other);
  EXPECT_EQ(ReadKeys(path), "abc");
  w = cbopen(other.c_str(), nullptr, CB_MODE_UPDATE);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(cbidlecount(), 0);
  ASSERT_EQ(cbinsert(w, "d", 1, 4, 0), 1);
  ASSERT_EQ(cbclose(w), 1);
  EXPECT_EQ(ReadKeys(path), "abcd");

  // A file put in its place (as a rebuild does): the stamp differs.
  ASSERT_EQ(cbclose(Make("new", {{"x", 9}})), 1);
  fs::rename(Path("new"), path);
  EXPECT_EQ(ReadKeys(path), "x");
  // Made anew over an idle file: allowed, and read afresh.
  ASSERT_EQ(cbidlecount(), 1);
  ASSERT_EQ(cbclose(Make("idle", {{"y", 8}})), 1);
  EXPECT_EQ(ReadKeys(path), "y");
  // Removed: the next open fails as for any missing file.
  fs::remove(path);
  EXPECT_EQ(ReadKeys(path), "<none>");
  EXPECT_EQ(cbidlecount(), 0);

  // At most eight files are kept; cbcloseidle closes them all.
  for (int i = 0; i < 10; i++) {
    std::string name = "many" + std::to_string(i);
    ASSERT_EQ(cbclose(Make(name.c_str(), {{"k", (uint32_t)i}})), 1);
    EXPECT_EQ(ReadKeys(Path(name.c_str())), "k");
  }
  EXPECT_EQ(cbidlecount(), 8);
  cbcloseidle();
  EXPECT_EQ(cbidlecount(), 0);
  FileStampSettleForTest(settle);
}

// Other programs change the library's trees through plain file calls, which
// the engine does not see: the next open must read what is on disk, both
// while the watch on the folder spares the stat and without it.
TEST_F(TreeOps, IdleFileChangedByAnotherWriterIsReadAfresh) {
  long settle = FileStampSettleForTest(0);
  auto bytes = [](const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  struct Case {
    const char *what;
    std::function<void(const std::string &path, const std::string &other)> change;
    const char *seen;
  } cases[] = {
      {"written over in place",
       [&](const std::string &path, const std::string &other) {
         std::string b = bytes(other);
         int fd = open(path.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(pwrite(fd, b.data(), b.size(), 0), (ssize_t)b.size());
         close(fd);
       },
       "xy"},
      {"renamed over",
       [](const std::string &path, const std::string &other) { ASSERT_EQ(rename(other.c_str(), path.c_str()), 0); },
       "xy"},
      {"another file of the folder written",
       [&](const std::string &, const std::string &other) {
         int fd = open(other.c_str(), O_WRONLY | O_APPEND);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(write(fd, "!", 1), 1);
         close(fd);
       },
       "ab"},
  };
  for (bool watching : {true, false}) {
    FileWatchEnableForTest(watching);
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (watching ? ", watching" : ", without the watch"));
      std::string path = Path("tree"), other = Path("other");
      fs::remove(path);
      fs::remove(other);
      ASSERT_EQ(cbclose(Make("tree", {{"a", 1}, {"b", 2}})), 1);
      ASSERT_EQ(cbclose(Make("other", {{"x", 1}, {"y", 2}})), 1);
      ASSERT_EQ(fs::file_size(path), fs::file_size(other));
      EXPECT_EQ(ReadKeys(path), "ab");
      EXPECT_EQ(ReadKeys(path), "ab");  // taken again: the mark is fresh
      EXPECT_EQ(cbidlecount(), 1);
      EXPECT_EQ(FileWatchMarkNow(path.c_str()).folder > 0, watching);
      c.change(path, other);
      EXPECT_EQ(ReadKeys(path), c.seen);
      cbcloseidle();
    }
  }
  FileWatchEnableForTest(true);
  FileStampSettleForTest(settle);
}

TEST_F(TreeOps, FileChangedJustBeforeItsOpenIsNotKeptIdle) {
  ASSERT_EQ(cbclose(Make("fresh", {{"a", 1}})), 1);
  CbtHandle *r = cbopen(Path("fresh").c_str(), nullptr, CB_MODE_READ);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(cbclose(r), 1);
  // A write in the same clock tick could leave its times as they were.
  EXPECT_EQ(cbidlecount(), 0);
}

// A thread's own engine: its handles and open files are apart from the
// program's (a handle of the program's is not one of its own, and its open
// of the same file reads it through a pool of its own), both read the tree
// at once, and cbshared closes the thread's handles and goes back to the
// program's engine, whose handle still reads.
TEST_F(TreeOps, AThreadsOwnEngineReadsApartFromTheProgramsOne) {
  std::vector<std::pair<std::string, uint32_t>> entries;
  std::string keys;
  for (uint32_t k = 0; k < 2000; k++) {
    entries.push_back({"key" + std::to_string(10000 + k), k});
    keys += entries.back().first;
  }
  CbtHandle *t = Make("shared", entries);
  ASSERT_EQ(cbflush(t), 1);
  std::string read;
  int second = 0, programs = 0;
  bool own = false;
  std::thread worker([&] {
    if (cbprivate(8, CB_SYSTEM_BLOCK) != 1) return;
    own = cbprivatehere();
    second = cbprivate(8, CB_SYSTEM_BLOCK);
    uint32_t item;
    programs = cbhead(t, &item);
    for (int round = 0; round < 5; round++) read = ReadKeys(Path("shared"));
    CbtHandle *left = cbopen(Path("shared").c_str(), nullptr, CB_MODE_READ);
    EXPECT_NE(left, nullptr);
    cbshared();
  });
  for (int round = 0; round < 5; round++) EXPECT_EQ(ReadKeys(Path("shared")), keys);
  worker.join();
  EXPECT_TRUE(own);
  EXPECT_EQ(second, -1);
  EXPECT_EQ(programs, -1);
  EXPECT_EQ(read, keys);
  EXPECT_FALSE(cbprivatehere());
  uint32_t item = 99;
  EXPECT_EQ(cbhead(t, &item), 1);
  EXPECT_EQ(item, 0u);
  EXPECT_EQ(cbclose(t), 1);
}

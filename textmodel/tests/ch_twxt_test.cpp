// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodel/ch_twxt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "shell/headless/headless.h"
#include "textmodel/tests/wj_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFull = BLWCK_TEXT_SIZE;

// The used counts of the chain, first to last, read from the blocks.
std::vector<int> BlockSizes(const Twxt *t) {
  std::vector<int> sizes;
  if (t->len == 0) return sizes;
  for (int32_t b = t->firstBlock; b != BLWKNUM_NONE;) {
    BlwckHeader h;
    if (TwxtBlockInfo(b, &h) != KV_OK || sizes.size() > 1000000) return {-1};
    sizes.push_back(h.used);
    b = h.next;
  }
  return sizes;
}

// Checks every invariant of a text: links both ways, no empty or overfull
// block, the sum of the blocks is len, the cursor normalized in its block.
::testing::AssertionResult WellFormed(const Twxt *t) {
  if (t->pos > t->len) return ::testing::AssertionFailure() << "pos " << t->pos << " > len";
  if (t->len == 0) return ::testing::AssertionSuccess();
  uint64_t sum = 0, curBase = 0;
  bool sawCur = false;
  int32_t prev = BLWKNUM_NONE, b = t->firstBlock;
  BlwckHeader h{};
  size_t count = 0;
  for (; b != BLWKNUM_NONE; prev = b, b = h.next) {
    if (++count > 1000000) return ::testing::AssertionFailure() << "chain loops";
    if (TwxtBlockInfo(b, &h) != KV_OK) return ::testing::AssertionFailure() << "block " << b;
    if (h.prev != prev)
      return ::testing::AssertionFailure() << "block " << b << " links back to " << h.prev;
    if (h.used == 0 || h.used > kFull)
      return ::testing::AssertionFailure() << "block " << b << " holds " << h.used;
    if (b == t->curBlock) {
      sawCur = true;
      curBase = sum;
      bool last = b == t->lastBlock;
      if (t->base != sum || t->pos < sum || t->pos > sum + h.used ||
          (t->pos == sum + h.used && !last))
        return ::testing::AssertionFailure()
               << "cursor " << t->pos << " base " << t->base << " in block at " << sum
               << " of " << h.used;
    }
    sum += h.used;
    if (b == t->lastBlock && h.next != BLWKNUM_NONE)
      return ::testing::AssertionFailure() << "last block links on";
  }
  if (prev != t->lastBlock) return ::testing::AssertionFailure() << "chain ends elsewhere";
  if (sum != t->len) return ::testing::AssertionFailure() << "blocks hold " << sum << ", len " << t->len;
  if (!sawCur) return ::testing::AssertionFailure() << "current block not in the chain";
  (void)curBase;
  return ::testing::AssertionSuccess();
}

// The whole text; the cursor is put back where it was.
std::string Contents(Twxt *t) {
  uint32_t pos = TwxtPos(t);
  std::string s(TwxtLength(t), '\0');
  TwxtRewind(t);
  std::vector<char> buf(s.size() + 1);
  uint32_t got = TwxtCopyOut(t, buf.data(), (uint32_t)s.size(), buf.size());
  s.assign(buf.data(), got);
  TwxtSeek(t, pos);
  return s;
}

std::string Pattern(size_t n, unsigned seed = 0) {
  std::string s(n, ' ');
  for (size_t i = 0; i < n; i++) s[i] = (char)('a' + (i * 7 + seed + i / 26) % 26);
  return s;
}

class TwxtTest : public BlockStoreTest {
 protected:
  void SetUp() override {
    BlockStoreTest::SetUp();
    t_ = TwxtNew();
    ASSERT_NE(t_, nullptr);
  }
  void TearDown() override {
    TwxtFree(t_);
    BlockStoreTest::TearDown();
  }
  void Fill(const std::string &s) { ASSERT_EQ(TwxtAppend(t_, s.data(), (uint32_t)s.size()), KV_OK); }
  Twxt *t_ = nullptr;
};

TEST_F(TwxtTest, ZeroByteIsStoredAsSpace) {
  ASSERT_EQ(TwxtInsert(t_, "a\0b", 3), KV_OK);
  ASSERT_EQ(TwxtInsertByte(t_, 0x100), KV_OK);  // only the low eight bits count
  TwxtSeek(t_, 0);
  ASSERT_EQ(TwxtPutc(t_, 0), KV_OK);
  EXPECT_EQ(Contents(t_), "  b ");
}

TEST_F(TwxtTest, Bytes8177FillOneBlockAndStartAnother) {
  Fill(Pattern(8177));
  EXPECT_EQ(BlockSizes(t_), (std::vector<int>{8176, 1}));
  EXPECT_EQ(t_->pos, 8177u);
  EXPECT_EQ(t_->curBlock, t_->lastBlock);
  EXPECT_EQ(t_->base, 8176u);
  EXPECT_TRUE(WellFormed(t_));
}

TEST_F(TwxtTest, InsertAtStartOfSecondFullBlockLinksANewBlock) {
  std::string s = Pattern(2 * kFull);
  Fill(s);
  int32_t second = t_->lastBlock;
  ASSERT_EQ(TwxtSeek(t_, kFull), KV_OK);
  ASSERT_EQ(TwxtInsertByte(t_, 'X'), KV_OK);
  EXPECT_EQ(BlockSizes(t_), (std::vector<int>{8176, 1, 8176}));
  EXPECT_EQ(t_->pos, kFull + 1);
  EXPECT_EQ(t_->curBlock, t_->lastBlock);  // the new block, after the second
  EXPECT_NE(t_->lastBlock, second);
  EXPECT_EQ(t_->base, kFull + 1);
  EXPECT_TRUE(WellFormed(t_));
  s.insert(kFull, "X");
  EXPECT_EQ(Contents(t_), s);
}

TEST_F(TwxtTest, FullBlockMakesRoomBackwardThenForwardThenWithANewBlock) {
  struct Case {
    const char *name;
    uint32_t firstRoom, lastRoom;  // room made in the outer blocks first
    uint32_t at;                   // insertion offset in the middle block
    std::vector<int> sizes;        // the chain afterwards
  } cases[] = {
      // Backward first, even with room after: 100 bytes before the cursor
      // fit in the first block's 300 free bytes.
      {"backward", 300, 300, 100, {7976, 8077, 7876}},
      // Backward moves only what fits; the byte then goes in.
      {"backward part", 40, 300, 100, {8176, 8137, 7876}},
      // At the block's start with room before: the byte ends the first block.
      {"backward at start", 300, 300, 0, {7877, 8176, 7876}},
      // No room before: the tail moves forward into the third block.
      {"forward", 0, 300, 8000, {8176, 8001, 8052}},
      // No room on either side: a new block takes the bytes after the cursor.
      {"new block", 0, 0, 5000, {8176, 5001, 3176, 8176}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TwxtWipe(t_);
    std::string s = Pattern(3 * kFull, 3);
    Fill(s);
    ASSERT_EQ(TwxtSeek(t_, 0), KV_OK);
    ASSERT_EQ(TwxtDelete(t_, c.firstRoom), KV_OK);
    s.erase(0, c.firstRoom);
    ASSERT_EQ(TwxtSeek(t_, (uint32_t)s.size() - c.lastRoom), KV_OK);
    ASSERT_EQ(TwxtDelete(t_, c.lastRoom), KV_OK);
    s.erase(s.size() - c.lastRoom);
    uint32_t middle = kFull - c.firstRoom;
    ASSERT_EQ(TwxtSeek(t_, middle + c.at), KV_OK);
    ASSERT_EQ(TwxtInsertByte(t_, '#'), KV_OK);
    s.insert(middle + c.at, "#");
    EXPECT_EQ(BlockSizes(t_), c.sizes);
    EXPECT_EQ(t_->pos, middle + c.at + 1);
    EXPECT_TRUE(WellFormed(t_));
    EXPECT_EQ(Contents(t_), s);
  }
}

TEST_F(TwxtTest, ReadingTheLastByteOfABlockMovesOn) {
  std::string s = Pattern(kFull + 10);
  Fill(s);
  ASSERT_EQ(TwxtSeek(t_, kFull - 1), KV_OK);
  int32_t first = t_->firstBlock;
  EXPECT_EQ(t_->curBlock, first);
  EXPECT_EQ(TwxtGetc(t_), (unsigned char)s[kFull - 1]);
  EXPECT_EQ(t_->curBlock, t_->lastBlock);
  EXPECT_EQ(t_->base, kFull);
  EXPECT_EQ(TwxtPeek(t_), (unsigned char)s[kFull]);
  EXPECT_EQ(TwxtPeekBack(t_), (unsigned char)s[kFull - 1]);  // and back again
  EXPECT_EQ(t_->curBlock, first);
  EXPECT_TRUE(WellFormed(t_));
}

TEST_F(TwxtTest, SeekLandsInTheRightBlockAndRefusesPastTheEnd) {
  std::string s = Pattern(2 * kFull + 500);
  Fill(s);
  ASSERT_EQ(TwxtSeek(t_, 0), KV_OK);
  ASSERT_EQ(TwxtSeek(t_, (uint32_t)s.size()), KV_OK);
  EXPECT_EQ(t_->curBlock, t_->lastBlock);
  EXPECT_EQ(t_->base, (uint32_t)s.size() - 500);
  ASSERT_EQ(TwxtSeek(t_, 2 * kFull + 3), KV_OK);
  ASSERT_EQ(TwxtSeek(t_, 1), KV_OK);  // restarts from the first block
  EXPECT_EQ(t_->curBlock, t_->firstBlock);
  EXPECT_EQ(t_->base, 0u);
  EXPECT_EQ(TwxtGetc(t_), (unsigned char)s[1]);
  for (uint32_t p : {kFull * 2 - 1, kFull, kFull - 1, kFull * 2, 7u}) {
    ASSERT_EQ(TwxtSeek(t_, p), KV_OK);
    EXPECT_EQ(TwxtPeek(t_), (unsigned char)s[p]) << p;
    EXPECT_TRUE(WellFormed(t_));
  }
  EXPECT_EQ(TwxtSeek(t_, (uint32_t)s.size() + 1), KV_NOT_OK);
  EXPECT_EQ(t_->pos, 7u);
  EXPECT_EQ(TwxtSeekEnd(t_), (int64_t)s.size());
}

TEST_F(TwxtTest, DeletingEverythingLeavesNoBlocks) {
  Fill(Pattern(3 * kFull + 7));
  int32_t blocks = BlwckCount();
  ASSERT_EQ(TwxtSeek(t_, 0), KV_OK);
  ASSERT_EQ(TwxtDelete(t_, t_->len), KV_OK);
  EXPECT_EQ(t_->len, 0u);
  EXPECT_EQ(t_->pos, 0u);
  EXPECT_EQ(t_->base, 0u);
  EXPECT_EQ(t_->firstBlock, BLWKNUM_NONE);
  EXPECT_EQ(t_->lastBlock, BLWKNUM_NONE);
  // Every block went back to the free list: refilling does not grow the file.
  Fill(Pattern(3 * kFull + 7));
  EXPECT_EQ(BlwckCount(), blocks);
  EXPECT_TRUE(WellFormed(t_));
}

TEST_F(TwxtTest, DeleteKeepsTheCursorOffsetAcrossBlocks) {
  struct Case {
    uint32_t at, count;
  } cases[] = {{10, 5}, {10, kFull - 10}, {10, kFull}, {0, kFull}, {0, 2 * kFull + 1},
               {kFull - 1, 2}, {kFull, kFull}, {100, 3 * kFull - 100}, {3 * kFull - 1, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.at << "+" << c.count);
    TwxtWipe(t_);
    std::string s = Pattern(3 * kFull);
    Fill(s);
    ASSERT_EQ(TwxtSeek(t_, c.at), KV_OK);
    ASSERT_EQ(TwxtDelete(t_, c.count), KV_OK);
    s.erase(c.at, c.count);
    EXPECT_EQ(t_->pos, c.at);
    EXPECT_TRUE(WellFormed(t_));
    EXPECT_EQ(Contents(t_), s);
  }
}

TEST_F(TwxtTest, DeletePastTheEndIsRefused) {
  std::string s = Pattern(kFull + 20);
  Fill(s);
  ASSERT_EQ(TwxtSeek(t_, 30), KV_OK);
  EXPECT_EQ(TwxtDelete(t_, t_->len - 30 + 1), KV_NOT_OK);
  EXPECT_EQ(TwxtDelete(t_, 0xFFFFFFFFu), KV_NOT_OK);  // pos + count would wrap
  EXPECT_EQ(HeadlessShowPendingReports(), std::vector<std::string>{"Error:|TwxtDelete bad count"});
  EXPECT_EQ(Contents(t_), s);
  EXPECT_EQ(TwxtDelete(t_, 0), KV_OK);
  EXPECT_EQ(Contents(t_), s);
}

// A block that cannot be had part-way through an edit: the text stays
// well-formed, and holds either the old text, the finished edit, or (for a
// delete) the old text less a prefix of the deleted range.
TEST_F(TwxtTest, BlockFailurePartWayLeavesAWellFormedText) {
  const uint32_t at = 3000, count = 4 * kFull;
  for (long after = 0; after < 12; after++) {
    SCOPED_TRACE(after);
    TwxtWipe(t_);
    std::string s = Pattern(6 * kFull, 5);
    Fill(s);
    ASSERT_EQ(TwxtSeek(t_, at), KV_OK);
    BlwckFailGetsAfterForTest(after);
    KVStatus st = TwxtDelete(t_, count);
    BlwckFailGetsAfterForTest(-1);
    ErrResetForTest();
    EXPECT_TRUE(WellFormed(t_));
    uint32_t gone = (uint32_t)s.size() - t_->len;
    EXPECT_EQ(st == KV_OK, gone == count);
    ASSERT_LE(gone, count);
    EXPECT_EQ(t_->pos, at);
    EXPECT_EQ(Contents(t_), std::string(s).erase(at, gone));
  }
  for (long after = 0; after < 5; after++) {
    SCOPED_TRACE(after);
    TwxtWipe(t_);
    std::string s = Pattern(3 * kFull, 6);  // full blocks: inserting needs room
    Fill(s);
    ASSERT_EQ(TwxtSeek(t_, kFull + 9), KV_OK);
    BlwckFailGetsAfterForTest(after);
    KVStatus st = TwxtInsertByte(t_, '@');
    BlwckFailGetsAfterForTest(-1);
    ErrResetForTest();
    EXPECT_TRUE(WellFormed(t_));
    if (st == KV_OK) s.insert(kFull + 9, "@");
    EXPECT_EQ(Contents(t_), s);
  }
}

TEST_F(TwxtTest, ReplaceGrowsOrShrinksInPlace) {
  struct Case {
    uint32_t at, oldLength;
    std::string with;
  } cases[] = {{5, 3, "ABCDEFG"}, {5, 7, "xy"}, {kFull - 2, 4, std::string(9000, 'R')},
               {kFull - 2, 8000, "z"}, {0, 0, "head"}, {10, 5, ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.at << "/" << c.oldLength << "/" << c.with.size());
    TwxtWipe(t_);
    std::string s = Pattern(2 * kFull);
    Fill(s);
    ASSERT_EQ(TwxtSeek(t_, c.at), KV_OK);
    ASSERT_EQ(TwxtReplace(t_, c.with.data(), c.oldLength, (uint32_t)c.with.size()), KV_OK);
    s.replace(c.at, c.oldLength, c.with);
    EXPECT_EQ(t_->pos, c.at + c.with.size());
    EXPECT_TRUE(WellFormed(t_));
    EXPECT_EQ(Contents(t_), s);
  }
  std::string before = Contents(t_);
  ASSERT_EQ(TwxtSeek(t_, t_->len - 2), KV_OK);
  EXPECT_EQ(TwxtReplace(t_, "abc", 3, 3), KV_NOT_OK);  // reaches past the end
  EXPECT_EQ(Contents(t_), before);
  EXPECT_EQ(HeadlessShowPendingReports(), std::vector<std::string>{"Error:|TwxtReplace bad count"});
}

TEST_F(TwxtTest, SelectionAndMarkCollapseWhenInvalid) {
  Fill("0123456789");
  TwxtSetSel(t_, 2, 6);
  TwxtFlag(t_, OPT_SET);
  uint32_t s, e;
  EXPECT_EQ(TwxtGetSel(t_, &s, &e), 4u);
  EXPECT_EQ(TwxtFlag(t_, OPT_QUERY), 1);
  TwxtSetSel(t_, 5, 3);
  EXPECT_EQ(TwxtGetSel(t_, &s, &e), 0u);
  EXPECT_EQ(s, 10u);
  EXPECT_EQ(e, 10u);
  EXPECT_EQ(TwxtFlag(t_, OPT_QUERY), 0);

  TwxtSetSel(t_, 7, 9);
  TwxtSetMark(t_, 8, 10);
  ASSERT_EQ(TwxtSeek(t_, 0), KV_OK);
  ASSERT_EQ(TwxtDelete(t_, 4), KV_OK);  // deleting does not move them
  EXPECT_EQ(TwxtSelLength(t_), 2u);
  EXPECT_EQ(TwxtGetSel(t_, &s, &e), 0u);
  EXPECT_EQ(s, 6u);
  EXPECT_EQ(TwxtGetMark(t_, &s, &e), 0u);
  EXPECT_EQ(e, 6u);
  TwxtSetSel(nullptr, 1, 2);  // ignored
}

TEST_F(TwxtTest, CopyOutNeedsRoomForTheTerminator) {
  std::string s = Pattern(kFull + 100);
  Fill(s);
  ASSERT_EQ(TwxtSeek(t_, kFull - 5), KV_OK);
  char buf[11];
  memset(buf, '*', sizeof buf);
  EXPECT_EQ(TwxtCopyOut(t_, buf, 10, 10), 0u);
  EXPECT_EQ(buf[0], '*');
  EXPECT_EQ(t_->pos, kFull - 5);
  EXPECT_EQ(TwxtCopyOut(t_, buf, 10, sizeof buf), 10u);
  EXPECT_EQ(std::string(buf), s.substr(kFull - 5, 10));
  EXPECT_EQ(t_->pos, kFull + 5);
  ASSERT_EQ(TwxtSeek(t_, t_->len - 3), KV_OK);
  EXPECT_EQ(TwxtCopyOut(t_, buf, 10, sizeof buf), 3u);  // fewer at the end
  EXPECT_EQ(std::string(buf), s.substr(s.size() - 3));
  EXPECT_TRUE(WellFormed(t_));
}

// Long copies read blocks the page cache does not hold straight from the
// file.  The text mixes blocks written to the file in bulk, blocks changed
// since (held in the cache and not yet written back, their bytes and links
// differing from the file's) and blocks taken from the free list out of
// order; every copy must give the text's bytes and leave the cursor right
// after them.
TEST_F(TwxtTest, LongCopiesOutMatchTheTextWhereverItsBlocksLie) {
  std::string model = Pattern(300 * kFull + 1234, 3);
  Fill(model);
  // Free some blocks and reuse them out of order, then change a few places.
  Twxt *other = TwxtNew();
  ASSERT_EQ(TwxtAppend(other, model.data(), 40 * kFull), KV_OK);
  TwxtFree(other);
  for (uint32_t at : {5u * kFull + 7, 120u * kFull, 250u * kFull + 4000}) {
    ASSERT_EQ(TwxtSeek(t_, at), KV_OK);
    std::string piece = Pattern(3 * kFull + 11, at);
    ASSERT_EQ(TwxtInsert(t_, piece.data(), (uint32_t)piece.size()), KV_OK);
    model.insert(at, piece);
  }
  ASSERT_EQ(TwxtSeek(t_, 60 * kFull + 3), KV_OK);
  ASSERT_EQ(TwxtDelete(t_, 2 * kFull + 99), KV_OK);
  model.erase(60 * kFull + 3, 2 * kFull + 99);
  ASSERT_TRUE(WellFormed(t_));  // (reads every block through the cache)
  // Bytes overwritten in place: blocks whose header is still the file's
  // but whose bytes are newer in the cache.
  for (uint32_t at : {2u * kFull + 100, 150u * kFull + 5, 299u * kFull}) {
    ASSERT_EQ(TwxtSeek(t_, at), KV_OK);
    for (uint32_t i = 0; i < 40; i++) {
      ASSERT_EQ(TwxtPutc(t_, '#'), KV_OK);
      model[at + i] = '#';
    }
  }
  // And blocks not yet in the file at all.
  ASSERT_EQ(TwxtSeek(t_, 200 * kFull + 9), KV_OK);
  std::string fresh = Pattern(2 * kFull + 5, 9);
  ASSERT_EQ(TwxtInsert(t_, fresh.data(), (uint32_t)fresh.size()), KV_OK);
  model.insert(200 * kFull + 9, fresh);
  const uint32_t len = (uint32_t)model.size();
  struct Case {
    uint32_t from, n;
  } cases[] = {
      {0, len},                    // the whole text in one call
      {kFull - 1, 2 * kFull + 2},  // from a block's last byte
      {kFull, 64u << 10},          // from a block's first byte
      {5 * kFull, 10 * kFull},     // across the inserted blocks
      {58 * kFull, 8 * kFull},     // across the deletion
      {len - 3 * kFull - 5, 3 * kFull + 5},  // to the end exactly
      {len - kFull - 1, 5 * kFull},          // asks for more than is left
  };
  for (const Case &c : cases) {
    ASSERT_EQ(TwxtSeek(t_, c.from), KV_OK);
    uint32_t expect = std::min(c.n, len - c.from);
    std::vector<char> buf((size_t)c.n + 1, '*');
    ASSERT_EQ(TwxtCopyOut(t_, buf.data(), c.n, buf.size()), expect) << c.from;
    EXPECT_EQ(memcmp(buf.data(), model.data() + c.from, expect), 0) << c.from;
    EXPECT_EQ(buf[expect], 0) << c.from;
    EXPECT_EQ(t_->pos, c.from + expect) << c.from;
    EXPECT_TRUE(WellFormed(t_)) << c.from;
    if (c.from + expect < len) {
      EXPECT_EQ(TwxtGetc(t_), (unsigned char)model[c.from + expect]) << c.from;
    }
  }
  EXPECT_TRUE(HeadlessShowPendingReports().empty());
}

// A character of three or four bytes ending on a block's last byte, one
// before it, or cut by its end at each byte, and a character cut by the
// text's end: read forward from the text's start, each comes whole (or as
// -1 at the cut end), the cursor just past it and the text well formed.
TEST_F(TwxtTest, CharactersReadForwardWhereverTheBlockEnds) {
  for (const std::string &c : {std::string("\xE4\xB8\xAD"), std::string("\xF0\x9F\x98\x80")})
    for (uint32_t before = kFull - 6; before <= kFull; before++) {
      TwxtWipe(t_);
      const std::string text = Pattern(before) + c + "b" + c + "\xE4\xB8";
      Fill(text);
      TwxtRewind(t_);
      std::vector<int> got;
      std::vector<uint32_t> at;
      for (int n; (n = TwxtGetChar(t_)) != -1 || t_->pos < t_->len;) {
        got.push_back(n);
        at.push_back(t_->pos);
        if (got.size() > text.size()) break;
      }
      const int code = c.size() == 3 ? 0x4E2D : 0x1F600;
      const uint32_t n = uint32_t(c.size());
      ASSERT_EQ(got.size(), before + 3) << before;
      EXPECT_EQ(got[before], code) << before;
      EXPECT_EQ(at[before], before + n) << before;
      EXPECT_EQ(got[before + 1], 'b') << before;
      EXPECT_EQ(got[before + 2], code) << before;
      EXPECT_EQ(at[before + 2], before + 2 * n + 1) << before;
      EXPECT_EQ(t_->pos, text.size()) << before;  // the cut character's bytes read
      EXPECT_TRUE(WellFormed(t_)) << before;
    }
}

TEST_F(TwxtTest, CountToLooksAcrossBlocksWithoutMoving) {
  std::string s = Pattern(kFull + 50);
  s[kFull + 20] = '\n';
  Fill(s);
  ASSERT_EQ(TwxtSeek(t_, 10), KV_OK);
  EXPECT_EQ(TwxtCountTo(t_, '\n'), kFull + 20 - 10 + 1);
  EXPECT_EQ(t_->pos, 10u);
  EXPECT_EQ(TwxtCountTo(t_, '!'), 0u);
  TwxtSeekEnd(t_);
  EXPECT_EQ(TwxtCountTo(t_, '\n'), 0u);
}

TEST_F(TwxtTest, CharactersForwardAndBackward) {
  // "a" U+4E2D U+1F600 "c" 0x80 (stray) "b"
  const std::string s = "a\xE4\xB8\xAD\xF0\x9F\x98\x80" "c\x80" "b";
  std::string text = Pattern(kFull - 3) + s;  // U+4E2D straddles the block boundary
  Fill(text);
  ASSERT_EQ(TwxtSeek(t_, kFull - 3), KV_OK);
  int len = 0;
  EXPECT_EQ(TwxtGetCharLen(t_, &len), 'a');
  EXPECT_EQ(TwxtGetCharLen(t_, &len), 0x4E2D);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(TwxtGetChar(t_), 0x1F600);
  EXPECT_EQ(TwxtGetChar(t_), 'c');
  EXPECT_EQ(TwxtGetCharLen(t_, &len), 0x80);  // a stray continuation byte is itself
  EXPECT_EQ(len, 1);
  EXPECT_EQ(TwxtGetCharBack(t_), 'c');  // steps back over it to the "c"
  EXPECT_EQ(TwxtGetCharBack(t_), 0x1F600);
  EXPECT_EQ(t_->pos, kFull + 1);  // on its lead byte
  EXPECT_EQ(TwxtGetCharBack(t_), 0x4E2D);
  EXPECT_EQ(t_->pos, kFull - 2);
  EXPECT_EQ(TwxtGetCharBack(t_), 'a');
  EXPECT_TRUE(WellFormed(t_));

  TwxtWipe(t_);
  Fill("x\x80\x80\x80\x80");
  EXPECT_EQ(TwxtGetCharBack(t_), -1);  // four continuation bytes in a row
  TwxtWipe(t_);
  Fill("\xE4\xB8");
  TwxtRewind(t_);
  EXPECT_EQ(TwxtGetChar(t_), -1);      // the text ends inside the character
  EXPECT_EQ(TwxtGetCharBack(t_), -2);  // and backward it is decoded strictly
  EXPECT_EQ(t_->pos, 0u);
  EXPECT_EQ(TwxtGetCharBack(t_), -1);
}

TEST_F(TwxtTest, CodePointsAreEncoded) {
  ASSERT_EQ(TwxtInsertCodePoint(t_, 0x4E2D), KV_OK);
  ASSERT_EQ(TwxtInsertCodePoint(t_, 0x110000), KV_OK);
  EXPECT_EQ(Contents(t_), "\xE4\xB8\xAD\xEF\xBF\xBD");
}

TEST_F(TwxtTest, CopyFromGoesInChunksAndStopsAtTheSourceEnd) {
  Twxt *src = TwxtNew();
  std::string s = Pattern(3000, 9);
  ASSERT_EQ(TwxtAppend(src, s.data(), (uint32_t)s.size()), KV_OK);
  Fill("<>");
  ASSERT_EQ(TwxtSeek(t_, 1), KV_OK);
  TwxtRewind(src);
  ASSERT_EQ(TwxtCopyFrom(t_, src, 2500), KV_OK);
  EXPECT_EQ(Contents(t_), "<" + s.substr(0, 2500) + ">");
  TwxtRewind(src);
  EXPECT_EQ(TwxtCopyFrom(t_, src, 5000), KV_ERR_EOF);  // 2048 in, the rest short
  EXPECT_EQ(Contents(t_), "<" + s.substr(0, 2500) + s.substr(0, 2048) + ">");
  EXPECT_TRUE(WellFormed(t_));
  TwxtFree(src);
}

TEST_F(TwxtTest, PrependJoinsChainsAndKeepsTheTargetsPlaces) {
  std::string a = Pattern(kFull + 30, 1), b = Pattern(2 * kFull + 5, 2);
  Twxt *src = TwxtNew();
  ASSERT_EQ(TwxtAppend(src, a.data(), (uint32_t)a.size()), KV_OK);
  Fill(b);
  ASSERT_EQ(TwxtSeek(t_, 40), KV_OK);
  TwxtSetSel(t_, 40, 50);
  TwxtSetMark(t_, 1, 2);
  int32_t blocks = BlwckCount();
  EXPECT_EQ(TwxtPrepend(src, t_), t_);
  EXPECT_EQ(BlwckCount(), blocks);  // nothing copied
  EXPECT_EQ(Contents(t_), a + b);
  EXPECT_EQ(t_->pos, a.size() + 40);
  EXPECT_EQ(TwxtPeek(t_), (unsigned char)b[40]);
  uint32_t s, e;
  TwxtGetSel(t_, &s, &e);
  EXPECT_EQ(s, a.size() + 40);
  EXPECT_EQ(t_->markStart, 1u);
  EXPECT_TRUE(WellFormed(t_));

  // Into an empty text, and an empty source.
  Twxt *empty = TwxtNew();
  src = TwxtNew();
  ASSERT_EQ(TwxtAppend(src, a.data(), (uint32_t)a.size()), KV_OK);
  EXPECT_EQ(TwxtPrepend(src, empty), empty);
  EXPECT_EQ(Contents(empty), a);
  EXPECT_EQ(empty->pos, a.size());
  EXPECT_TRUE(WellFormed(empty));
  EXPECT_EQ(TwxtPrepend(TwxtNew(), empty), empty);
  EXPECT_EQ(Contents(empty), a);
  TwxtFree(empty);
  EXPECT_TRUE(HeadlessShowPendingReports().empty());
}

TEST_F(TwxtTest, WipeGivesTheChainBackAndKeepsMarkAndFlags) {
  Fill(Pattern(2 * kFull));
  TwxtSetSel(t_, 3, 9);
  TwxtSetMark(t_, 4, 5);
  TwxtFlag(t_, OPT_SET);
  int32_t blocks = BlwckCount();
  TwxtWipe(t_);
  EXPECT_EQ(t_->len, 0u);
  EXPECT_EQ(TwxtSelLength(t_), 0u);
  EXPECT_EQ(t_->markEnd, 5u);
  EXPECT_EQ(TwxtFlag(t_, OPT_QUERY), 1);
  Fill(Pattern(2 * kFull));
  EXPECT_EQ(BlwckCount(), blocks);
}

// The heart of it: long runs of random edits, compared with std::string.
// Texts grow to several megabytes, so the page cache evicts and re-reads.
// A long text is sought through an index of block offsets kept beside the
// chain: edits that only change one block's length shift it, edits that
// change the chain cut it back.  Every seek must still land in the block
// that holds the byte, with that block's true start.
TEST_F(TwxtTest, SeeksInALongTextLandInTheRightBlockAfterEveryKindOfEdit) {
  std::string model = Pattern(60 * kFull + 123);
  Fill(model);
  std::mt19937 rng(72);
  for (int op = 0; op < 3000; op++) {
    uint32_t at = (uint32_t)(rng() % (model.size() + 1));
    ASSERT_EQ(TwxtSeek(t_, at), KV_OK) << op;
    ASSERT_TRUE(WellFormed(t_)) << op;
    if (at < model.size()) {
      ASSERT_EQ(TwxtPeek(t_), (unsigned char)model[at]) << op;
    }
    switch (rng() % 5) {
      case 0: {  // a few bytes: mostly inside the block
        std::string ins(1 + rng() % 5, 'q');
        ASSERT_EQ(TwxtInsert(t_, ins.data(), (uint32_t)ins.size()), KV_OK);
        model.insert(at, ins);
        break;
      }
      case 1: {  // a long run: blocks linked and spilled into
        std::string ins = Pattern(kFull + rng() % (3 * kFull), (unsigned)op);
        ASSERT_EQ(TwxtInsert(t_, ins.data(), (uint32_t)ins.size()), KV_OK);
        model.insert(at, ins);
        break;
      }
      case 2: {  // a few bytes deleted
        uint32_t n = std::min<uint32_t>((uint32_t)model.size() - at, rng() % 6);
        ASSERT_EQ(TwxtDelete(t_, n), KV_OK);
        model.erase(at, n);
        break;
      }
      case 3: {  // whole blocks deleted
        uint32_t n = std::min<uint32_t>((uint32_t)model.size() - at, rng() % (3 * kFull));
        ASSERT_EQ(TwxtDelete(t_, n), KV_OK);
        model.erase(at, n);
        break;
      }
      default:  // overwritten in place
        if (at < model.size()) {
          ASSERT_EQ(TwxtPutc(t_, 'Z'), KV_OK);
          model[at] = 'Z';
        }
    }
    if (model.size() < 8 * kFull) {  // keep it long
      std::string more = Pattern(20 * kFull, (unsigned)op);
      ASSERT_EQ(TwxtAppend(t_, more.data(), (uint32_t)more.size()), KV_OK);
      model += more;
    }
  }
  ASSERT_TRUE(WellFormed(t_));
  EXPECT_EQ(Contents(t_), model);
}

TEST_F(TwxtTest, RandomEditsMatchAStdString) {
  std::mt19937 rng(20261214);
  auto rnd = [&](uint32_t n) { return n ? (uint32_t)(rng() % n) : 0u; };
  std::string model;
  Twxt *other = TwxtNew();
  const int kOps = 100000;
  // Most of the run keeps the text below 256 KiB; every 25000 operations a
  // phase of 6000 lets it grow to 6 MiB and shrink again.  (The std::string
  // model, not the text, is what is slow at that size.)
  bool shrinking = false;
  size_t largest = 0;
  for (int op = 0; op < kOps; op++) {
    uint32_t len = (uint32_t)model.size();
    largest = std::max(largest, model.size());
    bool big = op % 25000 >= 19000;
    if (model.size() > (big ? 6u << 20 : 256u << 10)) shrinking = true;
    if (model.size() < (big ? 4096u : 32u << 10)) shrinking = false;
    uint32_t longInsert = big ? 600000 : 20000;
    uint32_t longDelete = shrinking ? 600000 : big ? 300000 : 20000;
    // Mostly near block boundaries, sometimes anywhere.
    uint32_t at = rnd(len + 1);
    if (rng() % 2 && len > kFull) {
      uint32_t edge = (rnd(len / kFull) + 1) * kFull;
      at = std::min(len, edge - 3 + rnd(7));
    }
    ASSERT_EQ(TwxtSeek(t_, at), KV_OK) << op;
    uint32_t kind = rnd(100);
    if (kind < (shrinking ? 15u : 40u)) {  // insert: mostly short, some long
      uint32_t n = rng() % 20 == 0 ? 1 + rnd(longInsert) : 1 + rnd(30);
      std::string ins(n, ' ');
      for (auto &ch : ins) ch = (char)(1 + rnd(255));
      if (rnd(50) == 0) ins[rnd(n)] = 0;
      ASSERT_EQ(TwxtInsert(t_, ins.data(), n), KV_OK) << op;
      for (auto &ch : ins)
        if (ch == 0) ch = ' ';
      model.insert(at, ins);
      ASSERT_EQ(TwxtPos(t_), at + n);
    } else if (kind < 75) {  // delete: mostly short, some long
      uint32_t room = len - at;
      uint32_t n = std::min(room, rng() % 15 == 0 ? rnd(longDelete) : rnd(40));
      ASSERT_EQ(TwxtDelete(t_, n), KV_OK) << op;
      model.erase(at, n);
      ASSERT_EQ(TwxtPos(t_), at);
    } else if (kind < 85) {  // replace
      uint32_t oldN = std::min(len - at, rnd(rng() % 10 == 0 ? 20000 : 50));
      uint32_t newN = rng() % 10 == 0 ? rnd(20000) : rnd(50);
      std::string with(newN, 'r');
      for (auto &ch : with) ch = (char)('A' + rnd(26));
      ASSERT_EQ(TwxtReplace(t_, with.data(), oldN, newN), KV_OK) << op;
      model.replace(at, oldN, with);
    } else if (kind < 92) {  // read a little forward and back
      uint32_t n = std::min(len - at, rnd(100));
      for (uint32_t i = 0; i < n; i++) ASSERT_EQ(TwxtGetc(t_), (unsigned char)model[at + i]) << op;
      for (uint32_t i = n; i-- > 0;) ASSERT_EQ(TwxtPeekBack(t_), (unsigned char)model[at + i]) << op;
    } else if (kind < 96) {  // overwrite
      uint32_t n = rnd(30);
      for (uint32_t i = 0; i < n; i++) {
        char ch = (char)('0' + rnd(10));
        ASSERT_EQ(TwxtPutc(t_, ch), KV_OK);
        if (at + i < model.size()) model[at + i] = ch;
        else model.push_back(ch);
      }
    } else if (kind < 99) {  // copy a piece out and check it
      uint32_t n = std::min(len - at, rnd(20000));
      std::vector<char> buf(n + 1);
      ASSERT_EQ(TwxtCopyOut(t_, buf.data(), n, buf.size()), n);
      ASSERT_EQ(memcmp(buf.data(), model.data() + at, n), 0) << op;
    } else {  // split off the head into another text and join it back
      TwxtRewind(t_);
      TwxtWipe(other);
      ASSERT_EQ(TwxtCopyFrom(other, t_, at), KV_OK);
      TwxtRewind(t_);
      ASSERT_EQ(TwxtDelete(t_, at), KV_OK);
      ASSERT_EQ(TwxtPrepend(other, t_), t_);
      other = TwxtNew();
    }
    ASSERT_EQ(TwxtLength(t_), model.size()) << op;
    if (op % 500 == 0) {
      ASSERT_TRUE(WellFormed(t_)) << op;
    }
    if (op % 5000 == 0) {
      ASSERT_EQ(Contents(t_), model) << op;
    }
  }
  ASSERT_TRUE(WellFormed(t_));
  EXPECT_EQ(Contents(t_), model);
  EXPECT_GT(largest, 4u << 20);  // the run did reach multi-megabyte texts
  TwxtFree(other);
  EXPECT_TRUE(HeadlessShowPendingReports().empty());
}

}  // namespace

// Long appends write whole blocks to the file in one go: the chain is the
// one inserting the bytes one by one gives, zero bytes still become spaces,
// and blocks taken from the free list are not overwritten later by copies
// of theirs the page cache held when they were freed.
TEST_F(TwxtTest, LongAppendsGiveTheChainOfByteByByteInsertsAndSurviveBlockReuse) {
  struct Case {
    const char *name;
    std::string prefix;
    size_t length;
    std::vector<size_t> zeros;  // in the appended bytes
  };
  const std::vector<Case> cases = {
      {"empty text", "", 5 * kFull + 100, {}},
      {"last block partly full", Pattern(300, 1), 4 * kFull + 17, {}},
      {"last block full", Pattern(2 * kFull, 2), 3 * kFull, {}},
      {"zero byte in the third block", "x", 6 * kFull, {2 * kFull + 7, 5 * kFull}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string big = Pattern(c.length, 3);
    for (size_t z : c.zeros) big[z] = 0;
    // A freed chain whose last frame is dirty and cached: its blocks are
    // the next ones an append takes.
    Twxt *freed = TwxtNew();
    std::string old = Pattern(3 * kFull + 5, 4);
    ASSERT_EQ(TwxtAppend(freed, old.data(), (uint32_t)old.size()), KV_OK);
    TwxtFree(freed);

    Twxt *bulk = TwxtNew(), *bytes = TwxtNew();
    ASSERT_EQ(TwxtAppend(bulk, c.prefix.data(), (uint32_t)c.prefix.size()), KV_OK);
    ASSERT_EQ(TwxtAppend(bulk, big.data(), (uint32_t)big.size()), KV_OK);
    ASSERT_EQ(TwxtAppend(bytes, c.prefix.data(), (uint32_t)c.prefix.size()), KV_OK);
    for (char ch : big) ASSERT_EQ(TwxtInsertByte(bytes, ch), KV_OK);
    EXPECT_TRUE(WellFormed(bulk));
    EXPECT_EQ(BlockSizes(bulk), BlockSizes(bytes));
    EXPECT_EQ(TwxtPos(bulk), TwxtLength(bulk));

    // Every frame of the page cache used for other blocks, then read back.
    Twxt *churn = TwxtNew();
    std::string other = Pattern(80 * kFull, 5);
    for (size_t at = 0; at < other.size(); at += kFull / 2) TwxtAppend(churn, other.data() + at, kFull / 2);
    std::string want = c.prefix + big;
    for (char &ch : want)
      if (ch == 0) ch = ' ';
    EXPECT_EQ(Contents(bulk), want);
    EXPECT_EQ(Contents(bytes), want);
    ASSERT_EQ(TwxtSeek(bulk, (uint32_t)want.size() - 3), KV_OK);
    EXPECT_EQ(TwxtGetc(bulk), (unsigned char)want[want.size() - 3]);
    TwxtFree(churn);
    TwxtFree(bulk);
    TwxtFree(bytes);
  }
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "shell/headless/headless.h"

namespace {

// Every report the reporters hold, as the user would see it ("line1 line2").
std::vector<std::string> EventReports() {
  // Each call brings up one held report, so the list below is complete only once this loop has run
  // dry.
  while (ShowPendingError()) {
  }
  std::vector<std::string> out;
  for (const HeadlessMessage &m : HeadlessMessages()) out.push_back(m.line1 + " " + m.line2);
  return out;
}

bool EventShown(const std::string &text) {
  for (const std::string &s : EventReports()) {
    if (s.find(text) != std::string::npos) return true;
  }
  return false;
}

// The key queue, the held reports and the headless messages are global, so SetUp resets all three
// and TearDown empties the queue again, keeping keys left by one test out of the next.
class EventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrResetForTest();
    HeadlessReset();
    KEQueueReset();
  }
  void TearDown() override { KEQueueReset(); }

  // Pops every waiting key: (code, queued) pairs.
  std::vector<std::pair<uint32_t, int>> Drain() {
    std::vector<std::pair<uint32_t, int>> keys;
    KivaroEvent e;
    KEInit(&e);
    // One record is reused for each pop; its queued flag is read right after the pop, since the
    // next pop overwrites it.
    while (KEPopQueuedKey(&e) == KV_OK) {
      EXPECT_EQ(KEGetType(&e), KV_EV_KEY);
      keys.push_back({KEGetKey(&e), KEGetQueued(&e)});
    }
    return keys;
  }
};

TEST_F(EventTest, RecordHoldsItsFieldsAndRejectsABadOne) {
  KivaroEvent e;
  KEInit(&e);
  KESetType(&e, KV_EV_MOUSE_DOWN);
  // KVCmd adds 3000000000, so 61 becomes 3000000061, which fits a uint32_t but not a signed 32-bit
  // int.
  KESetKey(&e, KVCmd(61));
  KESetShift(&e, 1);
  KESetCommand(&e, 1);
  KESetClicks(&e, 2);
  // The tag is 6431, too large for one byte, so a narrowed field would show up here.
  KESetMenuTag(&e, 31 + 256 * 25);
  KESetOsWin(&e, 7);
  KESetXY(&e, 12.5, -3);
  EXPECT_EQ(KEGetType(&e), KV_EV_MOUSE_DOWN);
  EXPECT_EQ(KEGetKey(&e), 3000000061u);
  EXPECT_EQ(KEGetShift(&e), 1);
  EXPECT_EQ(KEGetCommand(&e), 1);
  EXPECT_EQ(KEGetClicks(&e), 2);
  EXPECT_EQ(KEGetMenuTag(&e), 31 + 256 * 25);
  EXPECT_EQ(KEGetOsWin(&e), 7u);
  double x, y;
  KEGetXY(&e, &x, &y);
  EXPECT_EQ(x, 12.5);
  EXPECT_EQ(y, -3);
  EXPECT_TRUE(EventReports().empty());

  // NULL answers 0 without a report for these three only.
  EXPECT_EQ(KEGetShift(nullptr), 0);
  EXPECT_EQ(KEGetCommand(nullptr), 0);
  EXPECT_EQ(KEGetClicks(nullptr), 0);
  EXPECT_TRUE(EventReports().empty());

  // A copy with the freed magic stands for a dead record: getters answer 0 and setters must leave
  // it alone.
  KivaroEvent stale = e;
  stale.magic = KV_MAGIC_FREED;
  EXPECT_EQ(KEGetKey(&stale), 0u);
  KESetKey(&stale, 5);
  // Read from the field directly, since the getter answers 0 for this record whatever it holds.
  EXPECT_EQ(stale.key, 3000000061u);
  KEGetXY(&stale, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_FALSE(EventReports().empty());
}

TEST_F(EventTest, TimerEventHasNoPointAndWarns) {
  KivaroEvent e;
  KEInit(&e);
  KESetType(&e, KV_EV_TIMER);
  // Non-zero starting values show that the call itself writes the zeros.
  double x = 9, y = 9;
  KEGetXY(&e, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_TRUE(EventShown("KEGetXY called for KV_EV_TIMER"));
}

// One run of keys through KESpecialKeyEntry: each key but the last must answer 0, and the last
// must answer `last`.
struct EntryCase {
  const char *name;
  std::vector<uint32_t> keys;
  uint32_t last;  // the answer to the last key
};

// For "twelve", the special key opens the entry and 1 and 2 are swallowed with 0; the semicolon
// then answers KV_KEY_SPECIAL + 12. Entry is state kept between calls, so each case must end it
// before the next one starts.
TEST_F(EventTest, SpecialKeyEntryTable) {
  const uint32_t S = KV_KEY_SPECIAL;
  const EntryCase cases[] = {
      {"twelve", {S, '1', '2', ';'}, S + 12},
      {"no digits", {S, ';'}, 0},
      {"over 10000", {S, '1', '0', '0', '0', '0', '1', ';'}, 0},
      {"exactly 10000", {S, '1', '0', '0', '0', '0', ';'}, S + 10000},
      {"other key ends entry", {S, '5', 'x'}, 'x'},
      {"outside entry", {'q'}, 'q'},
      {"zero changes nothing", {S, '4', 0, ';'}, S + 4},
  };
  for (const EntryCase &c : cases) {
    uint32_t got = 1;
    for (size_t i = 0; i < c.keys.size(); i++) {
      got = KESpecialKeyEntry(c.keys[i]);
      if (i + 1 < c.keys.size()) {
        EXPECT_EQ(got, 0u) << c.name << " key " << i;
      }
    }
    EXPECT_EQ(got, c.last) << c.name;
    // Entry is over: a digit now goes through unchanged.
    EXPECT_EQ(KESpecialKeyEntry('7'), static_cast<uint32_t>('7')) << c.name;
  }
}

TEST_F(EventTest, LetterCommandTables) {
  // The shift argument picks the table, not the case of the letter: 'a' and 'A' both give command
  // 60 unshifted. A code of 0 means the key has no command, as with 'z' shifted.
  struct {
    uint32_t letter;
    int shifted;
    uint32_t code;
  } cases[] = {
      {'U', 1, 0xDC},         {'u', 0, 0xFC},          {'[', 1, 0},
      {'h', 0, 0},            {'[', 0, KVCmd(910)},    {']', 0, KVCmd(911)},
      {'a', 0, KVCmd(60)},    {'A', 0, KVCmd(60)},     {'t', 1, KVCmd(62)},
      {'S', 1, KVCmd(15)},    {'k', 1, KV_KEY_SPECIAL}, {'z', 0, KVCmd(30)},
      {'z', 1, 0},            {'1', 0, 0},             {'i', 1, KVCmd(902)},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(KELetterCommand(c.letter, c.shifted), c.code)
        << static_cast<char>(c.letter) << " shifted " << c.shifted;
  }
}

TEST_F(EventTest, QueuedUtf8CarriesThePasteFlag) {
  int target = 0;
  const char text[] = "a\x01\tb\n\xE4\xB8\xAD";  // a, ^A, Tab, b, newline, 中
  // The size less one leaves out the terminating NUL. Of six characters four are queued: ^A and
  // the newline are dropped.
  KEQueueUtf8(text, sizeof text - 1, &target);
  EXPECT_EQ(KEQueueCount(), 4);
  EXPECT_EQ(KETakePasteTarget(), &target);
  // Taking the target also clears it, so a second call finds none.
  EXPECT_EQ(KETakePasteTarget(), nullptr);
  std::vector<std::pair<uint32_t, int>> want = {{'a', 1}, {'\t', 1}, {'b', 1}, {0x4E2D, 1}};
  EXPECT_EQ(Drain(), want);

  KivaroEvent e;
  KEInit(&e);
  // Set beforehand to show that a failed pop clears the flag instead of leaving the old value.
  e.queued = 1;
  EXPECT_EQ(KEPopQueuedKey(&e), KV_NOT_OK);
  EXPECT_EQ(KEGetQueued(&e), 0);
}

TEST_F(EventTest, InputMethodNewlineCountsAsTyped) {
  const uint32_t committed[] = {0x4F60, 7, 8};
  // Code 7 is dropped while 8 is kept, so two of the three codes reach the queue.
  KEQueueCodes(committed, 3);
  EXPECT_EQ(KEPastedFlag(OPT_QUERY), 1);
  const uint32_t newline = '\n';
  KEQueueCodes(&newline, 1);
  // Cleared after all the codes are queued, which also turns the first two keys to 0 although the
  // flag was 1 when they went in.
  KEPastedFlag(OPT_CLEAR);
  // The flag is read as each key is popped.
  std::vector<std::pair<uint32_t, int>> want = {{0x4F60, 0}, {8, 0}, {'\n', 0}};
  EXPECT_EQ(Drain(), want);
}

TEST_F(EventTest, InvalidOrTruncatedUtf8QueuesTheErrorValue) {
  // A stray continuation byte, then a sequence cut by the length: the byte
  // after the length (a valid continuation) must not be read.
  const char text[] = "\x80x\xE4\xB8\xAD";
  // Four bytes end the text after E4 B8, so the cut character gives one error value, not one for
  // each byte.
  KEQueueUtf8(text, 4, nullptr);
  std::vector<std::pair<uint32_t, int>> want = {{0xFFFFFFFEu, 1}, {'x', 1}, {0xFFFFFFFEu, 1}};
  EXPECT_EQ(Drain(), want);
  KEQueueUtf8("zzz", 0, nullptr);
  EXPECT_EQ(KEQueueCount(), 0);
}

TEST_F(EventTest, QueueGrowsPastItsFirstBlockInOrder) {
  for (uint32_t i = 0; i < 600; i++) KEQueueKey(1000 + i);
  KivaroEvent e;
  KEInit(&e);
  // Popping half before adding 300 more moves the front of the queue, so order is checked with a
  // start that is no longer at the beginning.
  for (uint32_t i = 0; i < 300; i++) {
    ASSERT_EQ(KEPopQueuedKey(&e), KV_OK);
    ASSERT_EQ(KEGetKey(&e), 1000 + i);
  }
  for (uint32_t i = 600; i < 900; i++) KEQueueKey(1000 + i);
  for (uint32_t i = 300; i < 900; i++) {
    ASSERT_EQ(KEPopQueuedKey(&e), KV_OK);
    ASSERT_EQ(KEGetKey(&e), 1000 + i);
  }
  EXPECT_EQ(KEPopQueuedKey(&e), KV_NOT_OK);
}

TEST_F(EventTest, FailedGrowthDropsLaterKeysButDeliversWaitingOnes) {
  // These 256 keys fill the first block, so the next one has to grow the queue.
  for (uint32_t i = 0; i < 256; i++) KEQueueKey('a');
  KEQueueFailNextGrowthForTest();
  KEQueueKey('b');
  EXPECT_TRUE(EventShown("(5000)"));
  KEQueueKey('c');
  EXPECT_EQ(KEQueueCount(), 256);
  std::vector<std::pair<uint32_t, int>> keys = Drain();
  ASSERT_EQ(keys.size(), 256u);
  EXPECT_EQ(keys.back().first, static_cast<uint32_t>('a'));
  // The failure outlasts the drain: even an empty queue refuses keys now, until KEQueueReset.
  KEQueueKey('d');
  EXPECT_EQ(KEQueueCount(), 0);
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The cave game in its window: started from the sample text's link, lines
// typed with Return through the event dispatch, saved (suspended) with the
// Save command and resumed from the link at the top of the reopened file.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "documents/ch_format.h"
#include "documents/tests/documents_fixture.h"
#include "extras/ch_cave.h"
#include "extras/tests/cave_fixture.h"
#include "shell/common/ch_dispatch.h"
#include "windows/ch_click.h"
#include "windows/ch_event.h"
#include "windows/ch_keys.h"
#include "windows/ch_uucmd.h"

namespace {

constexpr char kLink[] = "<qov cmd='recave'/>";

// Returns the top of the range, 99 for a limit of 100. Chances come true on low draws, so nothing
// random happens in these tests.
int Highest(int limit) { return limit - 1; }

class CaveWindowTest : public DocsTest {
 protected:
  void SetUp() override {
    withTables_ = false;
    DocsTest::SetUp();
    // Written after the base class has set up the library folder, so that the cave command loads
    // the small fixture and the texts expected below are the fixture's.
    WriteBytes(lib_ / "K4DB" / "cave.kivaro", kCaveFixture);
    CaveResetForTest();
    CaveSetRandom(Highest);
    UUInstallFillers();
  }
  void TearDown() override {
    CaveResetForTest();
    DispatchResetForTest();
    DocsTest::TearDown();
  }
  // The event is addressed to the window that is current at this moment, so a test must have the
  // game window in front before it types.
  static void Key(uint32_t key) {
    KivaroEvent e;
    KEInit(&e);
    KESetType(&e, KV_EV_KEY);
    KESetOsWin(&e, QiangOsWin(VVQiang(VVCurrent())));
    KESetKey(&e, key);
    DispatchKivaroEvent(&e, KV_VIEW_QIANG);
  }
  static void TypeLine(const std::string &text) {
    // One event is sent for each byte. The cast through unsigned char keeps a byte above 0x7F from
    // being sign-extended where char is signed: 0xE6 would otherwise become 0xFFFFFFE6.
    for (char c : text) Key((uint32_t)(unsigned char)c);
    Key(KV_KEY_RETURN);
  }
  // Selects the tag in the window and clicks it.
  static void Click(Wenjian *w, const char *tag) {
    std::string text = WjContents(w);
    size_t at = text.find(tag);
    // A failed ASSERT leaves just this helper, not the test that called it, so the caller goes on
    // and fails at its own next check.
    ASSERT_NE(at, std::string::npos) << tag;
    VVSetCurrent(WjVindo(w));
    // The offsets count bytes. The 19 bytes of kLink at the top of a file give the selection 0 to
    // 19, and the click handler then works on that selection.
    WjSetSel(w, (uint32_t)at, (uint32_t)(at + strlen(tag)));
    HandleClickOnCode(nullptr, 0);
  }
  static bool Reported(const std::string &text) {
    for (const std::string &r : ShowReports())
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
  // The last line that is not empty.
  static std::string LastLine(const std::string &text) {
    // The game leaves an empty line at the end for the next command, so the trailing empty lines
    // are dropped to reach its last answer. If nothing is left, the result is an empty string.
    std::vector<std::string> lines = LinesOf(text);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines.empty() ? "" : lines.back();
  }
  static std::vector<std::string> LinesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // A new game played to the shed with the lamp, saved to `path`; the
  // score it had before saving.
  long PlayAndSave(const std::filesystem::path &path) {
    EXPECT_EQ(UUDoCommand(nullptr, nullptr, "cave", 0, 1), KV_OK);
    TypeLine("no");
    TypeLine("take lante");
    TypeLine("north");
    EXPECT_EQ(CaveValueForTest("loc"), 2);
    // Read before saving, because suspending costs points and ends the game. The callers compare
    // the score after resuming with this value.
    long score = CaveValueForTest("score");
    // The file name has to be waiting before the save key is sent, since the save command takes
    // its answer from here instead of asking a person.
    HeadlessScriptSaveFile(path.string(), FF_UTF8);
    Key(KV_CMD_SAVE);
    EXPECT_FALSE(CaveInProgress());
    EXPECT_EQ(CaveWindow(), nullptr);
    return score;
  }
  // Closes every window and opens the saved game's file.
  Wenjian *Reopen(const std::filesystem::path &path) {
    while (Vindo *v = VVCurrent()) VVClose(v, 0, 1);
    Wenjian *w = OpenFile(path.c_str(), 0, -1);
    EXPECT_NE(w, nullptr);
    return w;
  }
};

TEST_F(CaveWindowTest, SampleLinkStartsAGameAnsweredBelowEachLine) {
  Wenjian *sample = OpenFile(KV_TEST_DATA_DIR "/KivaroTushuguan/Text/sample.kivaro", 0, -1);
  ASSERT_NE(sample, nullptr);
  Click(sample, "<qov cmd='cave'/>");
  Wenjian *game = CaveWindow();
  ASSERT_NE(game, nullptr);
  EXPECT_EQ(VVWenjian(VVCurrent()), game);
  EXPECT_STREQ(WjTitle(game), "Cave Adventure");
  EXPECT_EQ(WjContents(game), "Beginning Cave Adventure . . .\n要说明吗？\n\n");

  TypeLine("no");
  EXPECT_EQ(WjContents(game),
            "Beginning Cave Adventure . . .\n要说明吗？\n\nno\n你站在路口。\n地上有一盏灯。\n\n");
  TypeLine("ala");
  EXPECT_EQ(LastLine(WjContents(game)), "好的。");

  // A line put in with its newline: Return on the empty line below it sends it.
  WjSeekEndAll(game);
  // The inserted text ends with a newline, so Return is pressed on an empty line and adds one
  // more. That is why an empty line stands between the command and its answer below, unlike after
  // a line that was typed.
  WjInsertStr(game, "take lante\n");
  WjSelectEnd(game);
  Key(KV_KEY_RETURN);
  std::string text = WjContents(game);
  const std::string answered = "take lante\n\n好的。\n\n";
  ASSERT_GT(text.size(), answered.size());
  EXPECT_EQ(text.substr(text.size() - answered.size()), answered);
  EXPECT_EQ(CaveValueForTest("place:2"), -1);

  // The windows are counted before and after the refused command, to show that a second game
  // leaves no empty window behind and the first goes on.
  int windows = 0;
  for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v)) windows++;
  EXPECT_EQ(UUDoCommand(nullptr, nullptr, "cave", 0, 1), KV_NOT_OK);
  EXPECT_TRUE(Reported("Only one cave at a time!"));
  int after = 0;
  for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v)) after++;
  EXPECT_EQ(after, windows);
  EXPECT_TRUE(CaveInProgress());
}

TEST_F(CaveWindowTest, SavingSuspendsAndTheLinkResumesAtTheSamePlace) {
  std::filesystem::path path = dir_ / "game.kivaro";
  long score = PlayAndSave(path);
  std::vector<std::string> saved = LinesOf(ReadBytes(path));
  ASSERT_GT(saved.size(), 981u);
  EXPECT_EQ(saved[0], std::string(kLink) + "Resume Cave Adventure");
  EXPECT_EQ(saved[1], "52");
  EXPECT_EQ(saved[980], "Beginning Cave Adventure . . .");  // 979 numbers between
  EXPECT_EQ(saved.back(), "(Suspended)");

  Wenjian *w = Reopen(path);
  Click(w, kLink);
  ASSERT_TRUE(CaveInProgress());
  EXPECT_EQ(CaveWindow(), w);
  EXPECT_EQ(CaveValueForTest("loc"), 2);
  EXPECT_EQ(CaveValueForTest("place:2"), -1);
  EXPECT_EQ(CaveValueForTest("score"), score - 5);
  std::vector<std::string> lines = LinesOf(WjContents(w));
  // On resuming, the link and the numbers are gone from the window, and the text of the game is at
  // the top again.
  EXPECT_EQ(lines[0], "Beginning Cave Adventure . . .");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "你在小屋里。"), lines.end());
  EXPECT_TRUE(WjEditing(w, OPT_QUERY));
  TypeLine("ala");
  EXPECT_EQ(LastLine(WjContents(w)), "好的。");

  // A second suspend costs five more.
  Key(KV_CMD_SAVE);
  w = Reopen(path);
  Click(w, kLink);
  ASSERT_TRUE(CaveInProgress());
  EXPECT_EQ(CaveValueForTest("score"), score - 10);
}

TEST_F(CaveWindowTest, RefusedResumesKeepTheSavedLines) {
  std::filesystem::path path = dir_ / "game.kivaro";
  PlayAndSave(path);
  const std::vector<std::string> good = LinesOf(ReadBytes(path));
  auto numbers = [&]() {
    std::vector<long> v;
    for (int i = 1; i <= CAVE_SAVED_NUMBERS - 1; i++) v.push_back(atol(good[(size_t)i].c_str()));
    return v;
  };
  const int kLoc = 19;                                                  // a scalar: the current place
  // Index 0 is the version, 1 to 49 are scalars and 185 values for the places follow, so the
  // first-object list begins at 235. Place 2 has index 236.
  const int kFirstObject = 1 + 49 + 185;                                // + place - 1
  // The sum is 571, one less than the start of the links, because objects count from 1: the link
  // of object 70 is at 641.
  const int kLinks = 1 + 49 + 185 + 185 + 6 + 6 + 100 + 20 + 20 - 1;  // + object
  struct Case {
    const char *name;
    int (*alter)(std::vector<long> *values, std::string *check);
    const char *message;
  } cases[] = {
      {"one bit changed",
       [](std::vector<long> *v, std::string *) {
         (*v)[kLoc] ^= 1;
         // The saved place 2 becomes 3, which is also a real place. The number itself looks right,
         // and the old check value, left as it was, gives the change away.
         return 0;
       },
       "存档已损坏。"},
      {"another version",
       [](std::vector<long> *v, std::string *) {
         (*v)[0] = 53;
         // The check value no longer fits here either, yet the message is about the version, so
         // the version is judged first. 53 is shown as 5.3.
         return 0;
       },
       "存档版本是5.3，现在是5.2。"},
      {"place 999, check recomputed",
       [](std::vector<long> *v, std::string *check) {
         (*v)[kLoc] = 999;
         *check = std::to_string(CaveCheckValue(*v));
         // With a matching check value, it is the range of the place number that must refuse the
         // file.
         return 0;
       },
       "存档已损坏。"},
      {"a cycle in the shed's list, check recomputed",
       [](std::vector<long> *v, std::string *check) {
         // Takes the first object in the shed and links it to itself, so that following the list
         // would never end. With object 70 first, value 641 becomes 70.
         long first = (*v)[kFirstObject + 2 - 1];
         (*v)[kLinks + first] = first;
         *check = std::to_string(CaveCheckValue(*v));
         return 0;
       },
       "存档已损坏。"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<long> values = numbers();
    std::string check = good[CAVE_SAVED_NUMBERS];
    c.alter(&values, &check);
    std::string text = good[0] + "\n";
    for (long v : values) text += std::to_string(v) + "\n";
    text += check + "\n";
    for (size_t i = CAVE_SAVED_NUMBERS + 1; i < good.size(); i++) text += good[i] + "\n";
    WriteBytes(path, text);

    Wenjian *w = Reopen(path);
    Click(w, kLink);
    EXPECT_FALSE(CaveInProgress());
    EXPECT_EQ(CaveWindow(), nullptr);
    std::vector<std::string> lines = LinesOf(WjContents(w));
    ASSERT_GE(lines.size(), 3u);
    ASSERT_GE(lines.size(), 2u);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    EXPECT_EQ(lines[lines.size() - 2], c.message);
    EXPECT_EQ(lines.back(), "Cannot resume.");
    EXPECT_EQ(lines[0], good[0]);  // the saved game stays in the window
    EXPECT_EQ(lines[1], std::to_string(values[0]));
    EXPECT_EQ(lines[CAVE_SAVED_NUMBERS], check);

    // A refused resume must leave nothing half loaded that would count as a game in progress, or
    // this command would be turned down.
    EXPECT_EQ(UUDoCommand(nullptr, nullptr, "cave", 0, 1), KV_OK);  // a new game at once
    EXPECT_TRUE(CaveInProgress());
    VVClose(VVCurrent(), 0, 1);
    EXPECT_FALSE(CaveInProgress());  // closing the game window ends its game
  }
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The cave game's loader, printer, parser and rules on small data files,
// with the engine's lines captured and its random source fixed.
#include "extras/ch_cave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "extras/tests/cave_fixture.h"

namespace {

// ---- loader ---------------------------------------------------------------------------------

TEST_F(CaveTest, LoaderErrorsAndLimits) {
  // The word table takes 499 entries and fails at one more: 499 numbered words load, and the added
  // "1002 last" gives error 4. The class and turn tables below are built the same way, one file at
  // the limit (12 and 5) and one just past it.
  std::string words499, words500;
  for (int i = 0; i < 499; i++) words499 += std::to_string(1002) + " w" + std::to_string(i) + "\n";
  words500 = words499 + "1002 last\n";
  std::string classes12, classes13;
  for (int i = 1; i <= 12; i++) classes12 += std::to_string(i * 10) + " c\n";
  classes13 = classes12 + "999 c\n";
  std::string turns5, turns6;
  for (int i = 1; i <= 5; i++) turns5 += std::to_string(i * 10) + " t\n";
  turns6 = turns5 + "999 t\n";
  // Put before every body so that a file that loads has message 65 to ask, which makes the
  // question the last line printed. A failed load is told apart by its two closing lines.
  const std::string opening = "6\n65 要说明吗？\n-1\n";
  struct Case {
    const char *name;
    std::string body;
    int error;  // 0: loads
  } cases[] = {
      {"499 words", "4\n" + words499 + "-1\n", 0},
      {"500 words", "4\n" + words500 + "-1\n", 4},
      {"12 classes", "10\n" + classes12 + "-1\n", 0},
      {"13 classes", "10\n" + classes13 + "-1\n", 11},
      {"5 turn messages", "14\n" + turns5 + "-1\n", 0},
      {"6 turn messages", "14\n" + turns6 + "-1\n", 11},
      {"section 12", "12\n-1\n", 9},
      {"section 15", "15\n-1\n", 9},
      {"place 186", "1\n186 某处\n-1\n", 10},
      {"place 0", "2\n0 某处\n-1\n", 31},
      {"message 278", "6\n278 话\n-1\n", 6},
      {"hint 21", "11\n21 1 1 65 65\n-1\n", 7},
      {"hint message 278", "11\n1 1 1 278 65\n-1\n", 37},
      {"bit set twice", "9\n0 1 2 1\n-1\n", 8},
      {"bit 32", "9\n32 1\n-1\n", 32},
      {"object 101", "7\n101 1 0\n-1\n", 33},
      {"object word 1000", "4\n1000 空\n-1\n", 33},
      {"verb 35", "8\n35 54\n-1\n", 34},
      {"split place", "3\n1 2 45\n2 1 46\n1 3 47\n-1\n", 38},
      {"destination 200", "3\n1 200 45\n-1\n", 35},
      {"message destination 778", "3\n1 778 45\n-1\n", 35},
      {"condition on object 0", "3\n1 400002 45\n-1\n", 36},
      {"travel word 1000", "3\n1 2 1000\n-1\n", 39},
      {"travel word past a long's range", "3\n1 2 45 9223372036854775807\n-1\n", 39},
      {"negative travel word", "3\n1 2 -45\n-1\n", 39},
      {"sound message 300", "13\n1 300\n-1\n", 37},
      {"sound at place 0", "13\n0 65\n-1\n", 31},
      {"text offset 3000", "13\n15 0 3000\n-1\n", 0},
      {"text offset past the text table", "13\n15 0 3001\n-1\n", 40},
      {"sound offset past a long's range", "13\n15 9223372036854775807 1\n-1\n", 40},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Lines() keeps growing over calls to Start, so it is emptied here; otherwise the lines of the
    // case before could satisfy the checks on this one.
    Lines().clear();
    // The "0" section added here ends the file properly. Without it the load would stop with error
    // 30, as the last check of this test shows, and hide the error that the case is about.
    int ready = Start(opening + c.body + "0\n");
    if (c.error == 0) {
      EXPECT_EQ(ready, 1);
      EXPECT_EQ(Lines().back(), "要说明吗？");
    } else {
      EXPECT_EQ(ready, 0);
      EXPECT_FALSE(CaveInProgress());
      // This has to be an ASSERT: with fewer than two lines, size() - 2 would wrap round and the
      // next check would index far outside the deque.
      ASSERT_GE(Lines().size(), 2u);
      EXPECT_EQ(Lines()[Lines().size() - 2], "Fatal error " + std::to_string(c.error) + " in Cave.");
      EXPECT_EQ(Lines().back(), "Cave initialization failed!");
    }
  }
  // No section 0: the file ends too soon.
  Lines().clear();
  EXPECT_EQ(Start(opening), 0);
  EXPECT_EQ(Lines()[Lines().size() - 2], "Fatal error 30 in Cave.");
}

TEST_F(CaveTest, BlankAndCommentLinesAreSkippedAnywhere) {
  // A "#" also cuts a line in the middle of its text: the message ends at the question mark, and
  // the words after it must not be printed with the question.
  EXPECT_EQ(Start("# a comment first\n\n6   # the messages\n\n  # nothing\n65 要说明吗？# asked at the start\n"
                  "\n65 =Instructions?\n-1\n\n0\n"),
            1);
  EXPECT_EQ(Lines().back(), "要说明吗？");
}

TEST_F(CaveTest, StateMessagePastTheLastPrintsNothing) {
  ASSERT_EQ(Start(kCaveFixture), 1);
  // The load ends with a yes or no question, so the first line typed in these tests answers it.
  // Commands are understood as commands after that.
  Type("否");
  CaveSetValueForTest("state:70", 5);  // object 70 has one state message
  // Empties what was printed up to now, so that the counts below cover just the arrival in the
  // next room. The second stone must still appear once, which shows that the missing message does
  // not end the room's description early.
  Lines().clear();
  Type("北");
  EXPECT_EQ(std::count(Lines().begin(), Lines().end(), "这里有一块甲石。"), 0);
  EXPECT_EQ(std::count(Lines().begin(), Lines().end(), "这里有一块乙石。"), 1);
  // Not the text that follows in the file (the next object's name).
  EXPECT_EQ(std::count(Lines().begin(), Lines().end(), "乙石"), 0);
}

// ---- printer and parser ----------------------------------------------------------------------

TEST_F(CaveTest, PrinterCodesAndEnglish) {
  ASSERT_EQ(Start(kCaveFixture), 1);
  Type("否");
  // The answer to this command already comes in both languages, Chinese first, so the switch takes
  // effect before the reply is printed.
  Type("说英语");
  EXPECT_EQ(Said(), (std::vector<std::string>{"好的。", "OK."}));
  // Neither the answer to the opening question nor the language command has counted as a turn. The
  // two scores in a row test the singular "1 move" against the plural "2 moves".
  Type("分");  // turn 1
  EXPECT_EQ(Said().back(), "You scored 26 of 150 in 1 move.");
  Type("分");
  EXPECT_EQ(Said().back(), "You scored 26 of 150 in 2 moves.");
  // The unknown word is echoed with its case changed, from "wEsT" to "West", inside the quotation
  // marks that belong to the language of the line.
  Type("wEsT");
  EXPECT_EQ(Said(), (std::vector<std::string>{"我不懂“West”。", "I don't know \"West\"."}));
  Type("静");  // a message whose first line holds the silencing code
  EXPECT_EQ(Said(), std::vector<std::string>{});
  Type("响");  // the same code in a later line is dropped
  EXPECT_EQ(Said(), (std::vector<std::string>{"甲", "乙丙"}));
  Type("no English");
  Type("看");
  EXPECT_EQ(Said().front(), "你仔细看了看。");
  EXPECT_FALSE(SaidHas("You look closely."));
}

TEST_F(CaveTest, ParserWordsAndLines) {
  ASSERT_EQ(Start(kCaveFixture), 1);
  Type("否");
  // Empty and blank lines get the same answer as lines of three words, in Chinese or English: a
  // command has at most two words.
  for (const char *line : {"", "   ", "拿 灯 快", "take lamp now"}) {
    Type(line);
    EXPECT_EQ(Said(), std::vector<std::string>{"什么？"}) << "[" << line << "]";
  }
  Type("拿灯");  // one verb character and one object character
  EXPECT_EQ(Said(), std::vector<std::string>{"好的。"});
  // Place -1 means that the player carries the object; a positive number is the room where it
  // lies. Dropping the lamp below therefore turns -1 into 1, the starting place.
  EXPECT_EQ(CaveValueForTest("place:2"), -1);
  Type("放 LANTERNS");  // eight letters find the five-letter entry
  EXPECT_EQ(Said(), std::vector<std::string>{"好的。"});
  EXPECT_EQ(CaveValueForTest("place:2"), 1);
}

TEST_F(CaveTest, SayCutsALongLineAtACharacterBoundary) {
  ASSERT_EQ(Start(kCaveFixture), 1);
  Type("否");
  Type("长");
  std::vector<std::string> said = Said();
  ASSERT_EQ(said.size(), 1u);
  const std::string &line = said[0];
  // An 85th character would need 255 bytes, one too many. A plain cut at 254 bytes would leave two
  // bytes of that character behind, so the line must end after the 84th.
  EXPECT_EQ(line.size(), 252u);  // 84 three-byte characters fit in 254 bytes
  EXPECT_EQ(line.substr(line.size() - 3), "长");
}

// ---- rules ---------------------------------------------------------------------------------------

// Forced places that lead into each other (5 -> 12 -> 5) stop after as
// many forced moves as there are places: the game waits for a command
// instead of running out of stack.
TEST_F(CaveTest, ForcedPlacesInACircleStopAndTheGameGoesOn) {
  std::string data = kCaveFixture;
  // Rewrites two travel entries of the fixture. The newlines at both ends of the search text tie
  // it to a whole line, so "5 6 1" cannot match inside an entry such as "15 6 1".
  for (auto [from, to] : {std::pair<std::string, std::string>{"\n5 6 1\n", "\n5 12 1\n"}, {"\n12 1 1\n", "\n12 5 1\n"}}) {
    size_t at = data.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    data.replace(at, from.size(), to);
  }
  ASSERT_EQ(Start(data), 1);
  Type("否");
  Type("东");
  long loc = CaveValueForTest("loc");
  // Either place is right, since where the circle stops depends on the number of forced moves
  // allowed. What matters is that the game is still running and answers the next command.
  EXPECT_TRUE(loc == 5 || loc == 12) << loc;
  EXPECT_TRUE(CaveInProgress());
  size_t before = Lines().size();
  Type("看");
  EXPECT_GT(Lines().size(), before);  // still answering
}

TEST_F(CaveTest, ForcedPlacesConditionsAndBack) {
  ASSERT_EQ(Start(kCaveFixture), 1);
  Type("否");
  Type("东");  // to the slope, which carries on to the cave mouth
  EXPECT_EQ(CaveValueForTest("loc"), 6);
  // The slope is left in the same turn, so its place number is never seen from here; the printed
  // text is the proof that the player passed through it.
  EXPECT_NE(std::find(Lines().begin(), Lines().end(), "你滑下了斜坡。"), Lines().end());
  Type("回");  // back to 1 through the forced place 12
  EXPECT_EQ(CaveValueForTest("loc"), 1);

  Type("西");  // M = 150 fails without object 50: the next destination
  EXPECT_EQ(CaveValueForTest("loc"), 9);
  Type("东");
  // Puts object 50 in the player's hands without a command. The same "西" that led to 9 now meets
  // its condition and leads to 7.
  CaveMoveForTest(50, -1);
  Type("西");
  EXPECT_EQ(CaveValueForTest("loc"), 7);
  Type("东");

  // Two entries with one destination share the failed 50 % chance: one
  // draw, then the next destination; a second draw would give place 10.
  Queue({99, 0});
  // The first draw, 99, is too high for a 50 % chance. The 0 queued behind it would be low enough,
  // so it shows up a second draw by the place reached.
  Type("南");
  EXPECT_EQ(CaveValueForTest("loc"), 11);
}

TEST_F(CaveTest, ClosingKeepsThePlayerInsideAndCutsTheClockOnce) {
  ASSERT_EQ(Start(kCaveFixture), 1);
  Type("否");
  Type("下");
  ASSERT_EQ(CaveValueForTest("loc"), 15);
  // With the first clock at 0, the next command announces the closing and starts the second clock,
  // whose value is read below before the player tries to leave.
  CaveSetValueForTest("clock1", 0);
  Type("看");
  EXPECT_NE(std::find(Lines().begin(), Lines().end(), "洞穴要关门了。"), Lines().end());
  EXPECT_EQ(CaveValueForTest("closing"), 1);
  long clock = CaveValueForTest("clock2");
  Type("上");
  EXPECT_TRUE(SaidHas("出口已经关上了。"));
  EXPECT_EQ(CaveValueForTest("loc"), 15);
  EXPECT_EQ(CaveValueForTest("clock2"), 15);
  // Makes sure that the 15 came from the cut. From 16, one turn of ordinary counting would also
  // have given 15, and the check above would prove nothing. The place number 15 is a coincidence.
  ASSERT_GT(clock, 16);
  Type("上");
  EXPECT_EQ(CaveValueForTest("loc"), 15);
  EXPECT_EQ(CaveValueForTest("clock2"), 14);  // counted down, not cut again
}

TEST_F(CaveTest, LampWarnsOnceOrIsRefilled) {
  ASSERT_EQ(Start(kCaveFixture), 1);
  Type("否");
  Type("拿灯");
  Type("点灯");
  // The turn itself burns one unit, so 31 becomes 30, the value at which the warning appears. The
  // next turn goes on to 29 and must not repeat it.
  CaveSetValueForTest("lamp", 31);
  Type("看");
  EXPECT_EQ(CaveValueForTest("lamp"), 30);
  EXPECT_EQ(std::count(Lines().begin(), Lines().end(), "灯快没电了。"), 1);
  Lines().clear();
  Type("看");
  EXPECT_EQ(std::count(Lines().begin(), Lines().end(), "灯快没电了。"), 0);

  // Object 39 is laid in the room where the player stands. With it at hand, reaching 30 adds 2500
  // instead of giving a warning, hence 2530, and its state changes to 1 to mark it as used.
  CaveMoveForTest(39, 1);
  CaveSetValueForTest("lamp", 31);
  Type("看");
  EXPECT_EQ(CaveValueForTest("lamp"), 2530);
  EXPECT_EQ(CaveValueForTest("state:39"), 1);
  EXPECT_NE(std::find(Lines().begin(), Lines().end(), "你换上了新电池。"), Lines().end());
}

TEST_F(CaveTest, ThrowAtAFoeMissesBelowTheFoeLevel) {
  ASSERT_EQ(Start(kCaveFixture), 1);
  Type("否");
  Type("东北");  // the guard room, where foes do not act
  ASSERT_EQ(CaveValueForTest("loc"), 20);
  Type("拿斧");
  CaveSetValueForTest("foeLevel", 3);
  for (int draw : {0, 1, 2}) {
    CaveSetValueForTest("foe:1", 20);
    // A thrown axe lands on the floor, so it is picked up again before the next throw; on the
    // first pass it is still in hand. The draw is queued after this command so that the throw gets
    // it.
    if (CaveValueForTest("place:28") != -1) Type("拿斧");
    Queue({draw});
    Type("扔斧");
    EXPECT_TRUE(SaidHas("没打中。")) << draw;
    EXPECT_EQ(CaveValueForTest("foe:1"), 20) << draw;
  }
  Type("拿斧");
  // The draw is compared with the foe level of 3: 0, 1 and 2 missed above, and 3 is the first that
  // hits. The foe's place then becomes 0, which takes it out of the game.
  Queue({3});
  Type("扔斧");
  EXPECT_TRUE(SaidHas("你打倒了第一个山贼！"));
  EXPECT_EQ(CaveValueForTest("foe:1"), 0);
}

TEST_F(CaveTest, AnEighthObjectIsRefused) {
  ASSERT_EQ(Start(kCaveFixture), 1);
  Type("否");
  Type("拿灯");
  Type("北");
  // The lamp and these six stones make seven, the most that can be carried. The next object is
  // refused and stays in room 2.
  for (const char *o : {"甲", "乙", "丙", "丁", "戊", "己"}) Type(std::string("拿") + o);
  EXPECT_EQ(CaveValueForTest("carried"), 7);
  Type("拿庚");
  EXPECT_EQ(Said(), std::vector<std::string>{"你拿不动了。"});
  EXPECT_EQ(CaveValueForTest("place:76"), 2);
}

TEST_F(CaveTest, FourWordsInOrderCallTheBoxBack) {
  ASSERT_EQ(Start(kCaveFixture), 1);
  Type("否");
  Type("西");
  Type("拿盒");
  Type("东");
  ASSERT_EQ(CaveValueForTest("place:56"), -1);
  Type("ala");
  Type("bor");
  Type("看");  // another command between: the sequence starts again
  Type("cim");
  EXPECT_EQ(Said(), std::vector<std::string>{"什么也没发生。"});
  // After the break the sequence has to be given again from its first word. Three right words are
  // merely acknowledged; the fourth, "dun", sends the box from the player's hands to place 9,
  // where it was picked up.
  for (const char *w : {"ala", "bor", "cim"}) {
    Type(w);
    EXPECT_EQ(Said(), std::vector<std::string>{"好的。"});
  }
  Type("dun");
  EXPECT_EQ(Said(), std::vector<std::string>{"铜盒从你手里消失了！"});
  EXPECT_EQ(CaveValueForTest("place:56"), 9);
}

TEST_F(CaveTest, ReadingTheSlipAsksAndYesCostsTenPoints) {
  ASSERT_EQ(Start(kCaveFixture), 1);
  Type("否");
  Type("东南");
  long before = CaveValueForTest("score");
  Type("读竹简");
  EXPECT_EQ(Said(), std::vector<std::string>{"要提示吗？会扣分。"});
  Type("是");
  EXPECT_EQ(Said(), std::vector<std::string>{"好吧：竹简上写着往东走。"});
  EXPECT_EQ(CaveValueForTest("score"), before - 10);
}

TEST_F(CaveTest, DeathInTheDarkAndReincarnation) {
  ASSERT_EQ(Start(kCaveFixture), 1);
  Type("否");
  // The lamp is taken but not lit, so the room to the southwest stays dark although the player
  // holds it.
  Type("拿灯");
  Type("西南");  // a room without light
  EXPECT_EQ(Said().back(), "这里很黑。");
  Queue({0});  // the fall
  Type("东");  // on in the dark
  EXPECT_EQ(Said(), (std::vector<std::string>{"你摔死了。", "要复活吗？"}));
  Type("是");
  EXPECT_EQ(Said().front(), "好，再给你一次机会。");
  EXPECT_EQ(CaveValueForTest("loc"), 3);
  // The player died elsewhere with the lamp in hand. It goes back to place 1, while the player
  // wakes in place 3.
  EXPECT_EQ(CaveValueForTest("place:2"), 1);  // the lamp back at the road
  EXPECT_EQ(CaveValueForTest("deaths"), 1);
}

TEST_F(CaveTest, QuittingCostsFourPointsAndNoClassesEndWith265) {
  ASSERT_EQ(Start(kCaveFixture), 1);
  Type("否");
  long score = CaveValueForTest("score");
  Type("退");
  EXPECT_EQ(Said(), std::vector<std::string>{"真的要退出吗？"});
  EXPECT_EQ(Type("是"), 0);
  EXPECT_FALSE(CaveInProgress());
  std::vector<std::string> said = Said();
  ASSERT_GE(said.size(), 2u);
  // The score was read before quitting, so the 4 points are taken off here: 26 would be reported
  // as 22. The quit command is the one turn counted; the yes and no answers add none.
  EXPECT_EQ(said[said.size() - 2], "你得了" + std::to_string(score - 4) + "分，满分150分，走了1步。");
  EXPECT_EQ(said.back(), "没有等级。");
}

TEST_F(CaveTest, HintIsOfferedAfterItsTurnsAndCharged) {
  ASSERT_EQ(Start(kCaveFixture), 1);
  Type("否");
  CaveMoveForTest(50, -1);
  Type("西");  // place 7 carries hint 6's bit
  ASSERT_EQ(CaveValueForTest("loc"), 7);
  Type("看");
  EXPECT_EQ(Said().back(), "需要帮助吗？");
  // The first yes brings the price and a second question; the hint's text follows only after the
  // second yes, and the hint is then marked as used.
  Type("是");
  EXPECT_EQ(Said(), (std::vector<std::string>{"提示要扣3分。", "你确定吗？"}));
  Type("是");
  EXPECT_EQ(Said(), std::vector<std::string>{"往东走。"});
  EXPECT_EQ(CaveValueForTest("hintUsed:6"), 1);
}

}  // namespace

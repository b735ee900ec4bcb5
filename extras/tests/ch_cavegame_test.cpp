// SPDX-License-Identifier: GPL-3.0-or-later
// The cave game Kivaro ships: it passes the checker, and a short walk with
// no chance against the player (every draw its highest value) fetches the
// golden bowl home.  The expected lines follow the game's design.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "extras/ch_cave.h"
#include "extras/tests/cave_fixture.h"

namespace {

const char kGame[] = KV_TEST_DATA_DIR "/KivaroTushuguan/K4DB/cave.kivaro";

class CaveGameTest : public CaveTest {
 protected:
  int StartGame() {
    FILE *f = fopen(kGame, "r");
    EXPECT_NE(f, nullptr);
    if (!f) return 0;
    int ready = CaveInit(f, 0);
    fclose(f);
    return ready;
  }
};

TEST_F(CaveGameTest, TheShippedFilePassesTheCheck) {
  FILE *f = fopen(kGame, "r");
  ASSERT_NE(f, nullptr);
  std::vector<std::string> problems;
  EXPECT_EQ(CaveCheckFile(f, &problems), KV_OK);
  fclose(f);
  EXPECT_EQ(problems, std::vector<std::string>{});
}

TEST_F(CaveGameTest, CheckerFindsMissingLinesAndPlacesNoOneReaches) {
  const char *data =
      "1\n1 起点\n1 =Start\n2 孤岛\n2 =Island\n-1\n"
      "3\n1 5 45\n-1\n"
      "5\n2 灯\n2 =Lamp\n0 这里有灯。\n0 =A lamp.\n12 裂缝\n12 =Gap\n0 有裂缝。\n0 =A gap.\n1000 %!\n"
      "80 路标\n80 =Sign\n0 路标。\n-1\n"
      "10\n40 新手\n40 =Novice\n99 =Legend\n-1\n"
      "13\n80 54 0\n-1\n"
      "7\n2 1 0\n12 1 -1\n80 1 -1\n-1\n"
      "6\n54 好的。\n65 要说明吗？\n63 门锁着。\n65 =Instructions?\n-1\n0\n";
  std::string path = ::testing::TempDir() + "/cave_check.kivaro";
  FILE *f = fopen(path.c_str(), "w");
  fputs(data, f);
  fclose(f);
  f = fopen(path.c_str(), "r");
  std::vector<std::string> problems;
  EXPECT_EQ(CaveCheckFile(f, &problems), KV_OK);
  fclose(f);
  auto has = [&](const std::string &p) { return std::find(problems.begin(), problems.end(), p) != problems.end(); };
  EXPECT_TRUE(has("message 54 has no English line"));
  EXPECT_TRUE(has("message 53 is missing"));
  EXPECT_TRUE(has("place 1 leads to undefined place 5"));
  EXPECT_TRUE(has("place 2 is not reachable"));
  // 65's English line, parted from its Chinese line, became a message of its own.
  EXPECT_TRUE(has("message 65 is given 2 times"));
  EXPECT_TRUE(has("message 65 has no Chinese line"));
  // The lamp lights (state 1), the gap is waved open and shut (its state
  // messages 1 and 2 follow the wave); an object of the file's own needs
  // state 0 only, but with both languages.
  EXPECT_TRUE(has("object 2 has 1 state messages, the engine can ask for 2"));
  EXPECT_TRUE(has("object 12 has 2 state messages, the engine can ask for 3"));
  EXPECT_FALSE(has("state message 1 of object 12 has no English line"));
  EXPECT_TRUE(has("state message 0 of object 80 has no English line"));
  EXPECT_TRUE(has("object 20 has no inventory text"));
  EXPECT_TRUE(has("class message 2 has no Chinese line"));  // a class of an English line alone
  EXPECT_FALSE(has("class message 1 has no Chinese line"));
  EXPECT_TRUE(has("place 80 has a sound but no description"));  // meant as the sign's sound  // the closed storeroom brings the flask in
}

TEST_F(CaveGameTest, WalkFetchesTheGoldenBowlHome) {
  ASSERT_EQ(StartGame(), 1);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Beginning Cave Adventure . . .", "要看游戏说明吗？（是／否）"}));
  struct Step {
    const char *command;
    std::vector<std::string> said;
  } walk[] = {
      {"否", {"你站在雾山脚下的村口。北边一条小路通向山谷，东边是你家的小屋，西边有一条小溪，南边是一片树林。"}},
      {"东",
       {"你在自家的小屋里。找到的宝物放在这里才算数。门在西边。", "这里有一把铜钥匙。", "这里有一盏灯。",
        "这里有一包干粮。", "这里有一个装满水的葫芦。"}},
      {"拿钥匙", {"好的。"}},
      {"拿灯", {"好的。"}},
      {"西", {"你在村口。"}},
      {"北", {"你在山谷里。小路向北通往一道碎石坡，向上可以爬到山顶。路边立着一块路标。"}},
      {"读路标", {"路标上写着：“北：谷底。上：山顶。”"}},
      {"北",
       {"你一脚踩空，顺着碎石坡滑了下去……", "你在谷底。岩壁上嵌着一道铁门，门后的台阶通向地下。向上可以爬回山谷。",
        "铁门锁着。"}},
      {"下", {"铁门锁着，过不去。", "你在谷底。", "铁门锁着。"}},
      {"开门", {"铁门打开了。"}},
      {"下", {"这里一片漆黑，再往前走可能会掉进坑里。"}},
      {"点灯", {"灯亮了。", "你在铁门下面的台阶上。向上是铁门，北边有一条通道。", "铁门开着。"}},
      {"北",
       {"你在陶俑厅里。几百个泥塑的陶俑排成一行行，默默地看着你。有一块石碑。南边是台阶，下面还有路。",
        "这里有一张厚厚的草垫。", "石碑上刻着字。", "墙边立着一个窑神的功德箱，箱顶有个投钱的口。"}},
      {"读碑", {"石碑上写着：“窑主的宝物藏在山下。回家之前，不要贪心。”"}},
      {"下", {"你在一条窄道里，要侧着身子才能过去。上下都有路。", "这里有一只描金的花瓶！"}},
      {"下",
       {"你在一个很大的深厅里，说话都有回声。西边有水声，东边是回音洞，北边是矿道，南边是岔路，往下是蝙蝠洞，往上是"
        "窄道。"}},
      {"北", {"你在一条废弃的矿道里。北边有一间窑室，南边回深厅，东边的岩壁上有一道裂缝。", "这里有一串古老的铜钱！"}},
      {"北",
       {"你在古老的窑室里。窑早就凉了，墙上还留着烟熏的痕迹。南边是矿道。", "地上有一只金碗！",
        "这里有一根窑主用过的金撬！"}},
      {"拿碗", {"好的。"}},
      {"单", {"你拿着：", "钥匙", "灯", "金碗"}},
      {"南", {"你在一条废弃的矿道里。北边有一间窑室，南边回深厅，东边的岩壁上有一道裂缝。", "这里有一串古老的铜钱！"}},
      {"南", {"你在深厅。"}},
      {"上", {"你在一条窄道里，要侧着身子才能过去。上下都有路。", "这里有一只描金的花瓶！"}},
      {"上", {"你在陶俑厅。", "这里有一张厚厚的草垫。", "石碑上刻着字。", "墙边立着一个窑神的功德箱，箱顶有个投钱的口。"}},
      {"南", {"你在铁门下。", "铁门开着。"}},
      {"上", {"你在谷底。", "铁门开着。"}},
      {"上", {"你在山谷里。"}},
      {"南", {"你在村口。"}},
      {"东", {"你在小屋里。", "这里有一包干粮。", "这里有一个装满水的葫芦。"}},
      {"放碗", {"好的。"}},
      {"分", {"你现在有80分，满分398分，走了30步。"}},
  };
  for (const Step &s : walk) {
    EXPECT_EQ(Type(s.command), 1) << s.command;
    EXPECT_EQ(Said(), s.said) << s.command;
  }
}

TEST_F(CaveGameTest, EnglishShownBesideTheChinese) {
  ASSERT_EQ(StartGame(), 1);
  Type("speak English");
  EXPECT_EQ(Said(), (std::vector<std::string>{"好的。", "OK."}));
  Type("no");
  EXPECT_EQ(Said(), (std::vector<std::string>{
                        "你站在雾山脚下的村口。北边一条小路通向山谷，东边是你家的小屋，西边有一条小溪，南边是一片树林。",
                        "You stand at the village gate at the foot of Mist Mountain. A path leads north into the valley; "
                        "your family's hut is east, a stream runs to the west and a wood lies south."}));
  Type("banana");
  EXPECT_EQ(Said(), (std::vector<std::string>{"我不懂“banana”是什么意思。", "I don't know the word \"banana\"."}));
  Type("score");
  EXPECT_EQ(Said(), (std::vector<std::string>{"你现在有37分，满分398分，走了2步。",
                                              "You have scored 37 out of 398 in 2 moves."}));
}

// Transcripts of whole games (extras/tests/cave/*.txt).  Lines before the
// first command are the game's opening; "> command" is typed, and the lines
// after it are what the game answers; "@draws a b ..." queues the random
// draws of the next command (every other draw is its highest value, so no
// chance happens unasked); "@repeat N" types the next command N times, each
// answered with the lines given once; "#" lines are notes.  With CAVE_TRANSCRIPT_DUMP
// set, the lines the game printed are written beside the file (".out") for
// comparing.
struct Transcript {
  std::vector<std::string> opening;
  struct Step {
    std::string command;
    std::vector<int> draws;
    std::vector<std::string> said;
    int repeat = 1;
  };
  std::vector<Step> steps;
};

Transcript ReadTranscript(const std::string &path) {
  Transcript t;
  std::ifstream in(path);
  std::string line;
  std::vector<int> draws;
  int repeat = 1;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '#') continue;
    if (line.rfind("@repeat", 0) == 0) {
      repeat = std::max(1, atoi(line.c_str() + 7));
    } else if (line.rfind("@draws", 0) == 0) {
      std::istringstream numbers(line.substr(6));
      int v;
      while (numbers >> v) draws.push_back(v);
    } else if (line.rfind("> ", 0) == 0) {
      t.steps.push_back({line.substr(2), draws, {}, repeat});
      draws.clear();
      repeat = 1;
    } else {
      (t.steps.empty() ? t.opening : t.steps.back().said).push_back(line);
    }
  }
  return t;
}

class CaveTranscriptTest : public CaveGameTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(CaveTranscriptTest, PlaysAsWritten) {
  std::string path = std::string(KV_SOURCE_DIR "/extras/tests/cave/") + GetParam() + ".txt";
  Transcript t = ReadTranscript(path);
  ASSERT_FALSE(t.steps.empty()) << path;
  std::ostringstream dump;
  ASSERT_EQ(StartGame(), 1);
  EXPECT_EQ(Lines(), t.opening);
  for (const std::string &l : Lines()) dump << l << "\n";
  bool going = true;
  for (const Transcript::Step &step : t.steps) {
    for (int time = 0; time < step.repeat; time++) {
      ASSERT_TRUE(going) << "the game ended before \"" << step.command << "\"";
      draws().clear();
      draws().insert(draws().end(), step.draws.begin(), step.draws.end());
      going = Type(step.command) == 1;
      bool same = Said() == step.said;
      if (time == 0) {
        dump << "> " << step.command << "\n";
        for (const std::string &l : Said()) dump << l << "\n";
      } else if (!same) {
        dump << "# (time " << time + 1 << " of " << step.repeat << ")\n";
        for (const std::string &l : Said()) dump << "# " << l << "\n";
      }
      EXPECT_EQ(Said(), step.said) << GetParam() << ": " << step.command << " (time " << time + 1 << ")";
      if (!same) break;
    }
  }
  if (getenv("CAVE_TRANSCRIPT_DUMP")) std::ofstream(path + ".out") << dump.str();
}

// Each script in Chinese, and again with the English lines shown.
INSTANTIATE_TEST_SUITE_P(Scripts, CaveTranscriptTest,
                         ::testing::Values("walkthrough.zh", "walkthrough.en", "verbs.zh", "verbs.en", "lamp.zh", "lamp.en", "turns.zh", "turns.en", "bandits.zh", "bandits.en", "keeper.zh", "keeper.en", "giant.zh", "giant.en", "gorge.zh", "gorge.en", "death.zh", "death.en", "hint1.zh", "hint1.en", "hint2.zh", "hint2.en", "hint3.zh", "hint3.en", "hint4.zh", "hint4.en", "hint5.zh", "hint5.en", "hint6.zh", "hint6.en", "hint7.zh", "hint7.en", "hint8.zh", "hint8.en", "hint9.zh", "hint9.en", "hint10.zh", "hint10.en", "closing.zh", "closing.en", "blast133.zh", "blast133.en", "blast134.zh", "blast134.en", "blast135.zh", "blast135.en"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           std::string name = info.param;
                           name[name.find('.')] = '_';
                           return name;
                         });

}  // namespace

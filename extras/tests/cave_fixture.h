// SPDX-License-Identifier: GPL-3.0-or-later
// A small cave for the engine's tests (object state K's message is
// numbered K * 1000, clear of the object numbers 1 to 100), and a fixture that loads a data file
// from a string, captures the engine's lines and fixes its random draws.
//
// Map: 1 crossroads (east: the slope 5, forced on to 6; west: 7 with the
// nugget carried, else 9; south: a shared 50 % chance of 10, else 11; down:
// the deep hall 15, east of it the dark room 16; north: the shed 2 with
// eight stones; northeast: the guard room 20 where foes do not act;
// southeast: the riverbank 3 with the bamboo slip; southwest: the dark rooms 13
// and 14).  From 6 west leads through the forced place 12 back to 1.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "extras/ch_cave.h"

inline const char kCaveFixture[] = R"(# the test cave
1
1 你站在路口。
1 =You stand at a crossroads.
2 你在小屋里。
2 =You are in a shed.
3 你在河边。
3 =You are on the riverbank.
5 你滑下了斜坡。
5 =You slide down a slope.
6 你在洞口。
6 =You are at the cave mouth.
7 你在树下。
9 你在鸟巢旁。
10 你在左边的小路上。
11 你在右边的小路上。
12 你穿过一条窄缝。
13 你在黑屋里。
14 你在更黑的屋里。
15 你在深厅里。
16 你在深厅东边。
20 你在守卫室里。
-1
3
1 5 45
1 150007 46
1 9 46
1 50010 47 53
1 11 47 53
1 15 44
1 2 50
1 20 51
1 3 52
1 13 48
2 1 47
3 1 46
5 6 1
6 12 46
7 1 45
9 1 45
10 1 45
11 1 45
12 1 1
13 14 45
13 1 46
14 13 46
15 1 43
15 16 45
16 15 46
20 1 47
-1
4
43 上
44 下
45 东
46 西
47 南
48 西南
50 北
50 north
51 东北
52 东南
8 回
57 看
1002 灯
1002 lante
1015 竹简
1028 斧
1039 电池
1050 金
1056 盒
1070 甲
1071 乙
1072 丙
1073 丁
1074 戊
1075 己
1076 庚
1077 辛
2001 拿
2001 take
2002 放
2007 点
2017 扔
2018 退
2024 分
2027 读
2025 ala
2025 bor
2025 cim
2025 dun
3001 ala
3002 bor
3003 cim
3004 dun
3271 是
3054 否
3060 静
3061 响
3062 长
-1
5
2 灯
2 =Lamp
0 地上有一盏灯。
0 =There is a lamp here.
1000 地上有一盏亮着的灯。
15 竹简
0 这里有一卷竹简。
1000 竹简上写着：往东走。
28 斧头
0 地上有一把斧头。
39 电池
0 这里有新电池。
1000 这里有旧电池。
50 金块
0 这里有一块金子。
56 铜盒
0 这里有一个铜盒。
1000 铜盒从你手里消失了！
2000 远处传来一声响。
70 甲石
0 这里有一块甲石。
71 乙石
0 这里有一块乙石。
72 丙石
0 这里有一块丙石。
73 丁石
0 这里有一块丁石。
74 戊石
0 这里有一块戊石。
75 己石
0 这里有一块己石。
76 庚石
0 这里有一块庚石。
77 辛石
0 这里有一块辛石。
-1
6
12 你不能往那边走。
12 =You can't go that way.
15 你仔细看了看。
15 =You look closely.
16 这里很黑。
16 =It is dark here.
22 真的要退出吗？
23 你摔死了。
42 什么也没发生。
47 你打倒了一个山贼。
48 没打中。
53 什么？
53 =What?
54 好的。
54 =OK.
60 %!静
60 =silent
61 甲
61 乙%!丙
62 长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长
65 要说明吗？
65 =Do you want instructions?
81 要复活吗？
82 好，再给你一次机会。
83 还要复活吗？
92 你拿不动了。
129 洞穴要关门了。
130 出口已经关上了。
132 洞穴关门了。
149 你打倒了第一个山贼！
175 你确定吗？
183 灯快没电了。
188 你换上了新电池。
192 要提示吗？会扣分。
193 好吧：竹简上写着往东走。
200 需要帮助吗？
201 往东走。
254 我不懂“%C”。
254 =I don't know "%C".
256 这里没有%W。
257 %W什么？
259 你现在有%1分，满分%2分，走了%3步。
259 =You scored %1 of %2 in %3 move%S.
261 提示要扣%1分。
262 你得了%1分，满分%2分，走了%3步。
265 没有等级。
269 存档版本是%1.%2，现在是%3.%4。
270 存档已损坏。
271 是什么？
-1
7
2 1 0
15 3 0
28 20 0
39 0 0
50 2 0
56 9 0
70 2 0
71 2 0
72 2 0
73 2 0
74 2 0
75 2 0
76 2 0
77 2 0
-1
9
0 1 2 3 6 7 9 10 11 15 20
3 20
16 7
-1
11
6 2 3 200 201
-1
13
15 0 1
-1
0
)";

class CaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CaveResetForTest();
    draws().clear();
    CaveSetRandom(Draw);
    CaveSetOutput(Capture, &lines_);
  }
  void TearDown() override {
    CaveResetForTest();
    if (!path_.empty()) std::filesystem::remove(path_);
  }
  static std::deque<int> &draws() {
    static std::deque<int> queue;
    return queue;
  }
  // The next draws; once they run out every draw is its highest value, so
  // that no chance happens unasked.
  static void Queue(std::initializer_list<int> values) { draws().insert(draws().end(), values); }
  static int Draw(int limit) {
    if (draws().empty()) return limit - 1;
    int v = draws().front();
    draws().pop_front();
    return v;
  }
  static void Capture(const char *line, void *data) { static_cast<std::vector<std::string> *>(data)->push_back(line); }

  // Loads the data as a new game; CaveInit's answer.
  int Start(const std::string &data) {
    path_ = std::filesystem::path(::testing::TempDir()) / ("cave_" + std::to_string(getpid()) + ".kivaro");
    FILE *f = fopen(path_.c_str(), "w");
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    f = fopen(path_.c_str(), "r");
    int ready = CaveInit(f, 0);
    fclose(f);
    mark_ = lines_.size();
    return ready;
  }
  // One typed line; CaveParse's answer.
  int Type(const std::string &line) {
    mark_ = lines_.size();
    return CaveParse(line.c_str());
  }
  std::vector<std::string> &Lines() { return lines_; }
  bool SaidHas(const std::string &line) const {
    std::vector<std::string> said = Said();
    return std::find(said.begin(), said.end(), line) != said.end();
  }
  // The lines printed for the last typed line.
  std::vector<std::string> Said() const {
    return std::vector<std::string>(lines_.begin() + (long)std::min(mark_, lines_.size()), lines_.end());
  }

  std::vector<std::string> lines_;
  size_t mark_ = 0;
  std::filesystem::path path_;
};

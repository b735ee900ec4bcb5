// SPDX-License-Identifier: GPL-3.0-or-later
// The stroke index's keys from Rime stroke sequences and kRSUnicode.
#include "builder/ch_databihua.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dict/ch_bihua.h"

namespace {

std::vector<uint8_t> Classes(const char *letters) {
  uint8_t buffer[200];
  int n = BihuaClassesFromLetters(letters, buffer, sizeof buffer);
  return std::vector<uint8_t>(buffer, buffer + (n > 0 ? n : 0));
}

TEST(DataRimeStrokesParse, BodyOnlySecondSequenceWinsBadLettersNamed) {
  DataStrokeTable strokes;
  std::string error;
  int malformed = -1;
  std::string yaml = "# head\n---\nname: stroke\n好\tzz\n...\n\n好\tzphzzh\n中\tszhs\t100\n好\tzphzsh\n好\thhh\n中文\thh\n";
  ASSERT_EQ(DataRimeStrokesParse(yaml, &strokes, &malformed, &error), KV_OK) << error;
  EXPECT_EQ(malformed, 0);
  ASSERT_EQ(strokes.size(), 2u);  // the head's line and the phrase are not read
  EXPECT_EQ(strokes[0x597D], Classes("zphzsh"));  // the second, mainland sequence
  EXPECT_EQ(strokes[0x4E2D], Classes("szhs"));

  // A rare bad sequence is left out; many fail the build.
  std::string many = "...\n";
  for (int i = 0; i < 120; i++) many += "中\tszhs\n";
  ASSERT_EQ(DataRimeStrokesParse(many + "好\tzp6\n", &strokes, &malformed, &error), KV_OK);
  EXPECT_EQ(malformed, 1);
  EXPECT_EQ(strokes.count(0x597D), 0u);
  EXPECT_NE(error.find("line 122"), std::string::npos) << error;
  EXPECT_EQ(DataRimeStrokesParse("...\n中\tszhs\n好\tzpx\n", &strokes, &malformed, &error), KV_ERROR);
  EXPECT_NE(error.find("line 3"), std::string::npos) << error;
}

TEST(DataResidualStrokes, PrefixSuffixInteriorThenLastStrokes) {
  struct Row {
    const char *strokes;
    std::vector<const char *> forms;
    int residual;
    const char *rest;
    int byCount;
  } rows[] = {
      {"zphzsh", {"zph"}, 3, "zsh", 0},          // 好: 女 first
      {"szhs", {"s"}, 3, "zhs", 0},              // 中: 丨 first
      {"hhhzph", {"zph"}, 3, "hhh", 0},          // as a suffix
      {"hzphh", {"hhh", "zph"}, 2, "hh", 0},     // an interior run, second form
      {"ppshhs", {"ppshhs"}, 0, "", 0},          // 行 is its own radical
      {"hhsph", {"nnn"}, 2, "ph", 1},            // not found: the last r strokes
      {"zphzsh", {"zph"}, 2, "sh", 1},           // found, but r disagrees
  };
  for (const Row &r : rows) {
    std::vector<std::vector<uint8_t>> forms;
    for (const char *f : r.forms) forms.push_back(Classes(f));
    int byCount = -1;
    EXPECT_EQ(DataResidualStrokes(Classes(r.strokes), forms, r.residual, &byCount), Classes(r.rest)) << r.strokes;
    EXPECT_EQ(byCount, r.byCount) << r.strokes;
  }
}

TEST(DataBihuaKeys, StrokeThenRadicalKeyPerCharacterInCodePointOrder) {
  DataStrokeTable strokes = {{0x597D, Classes("zphzsh")}, {0x5973, Classes("zph")}, {0x4E28, Classes("s")},
                             {0x4E2D, Classes("szhs")}, {0x884C, Classes("ppshhs")}, {0x5B50, Classes("zsh")}};
  UnihanTable unihan;
  unihan[0x597D]["kRSUnicode"] = "38.3";
  unihan[0x4E2D]["kRSUnicode"] = "2.3";
  unihan[0x884C]["kRSUnicode"] = "144.0";
  unihan[0x5B50]["kRSUnicode"] = "39'.99";  // more residual strokes than strokes: no radical key
  std::vector<DataBihuaKey> keys;
  DataBihuaStats stats;
  DataBihuaKeys(strokes, unihan, "38: 女\n", &keys, &stats);
  std::vector<std::pair<std::string, uint32_t>> got;
  for (const DataBihuaKey &k : keys) got.push_back({k.key, k.codePoint});
  std::vector<std::pair<std::string, uint32_t>> want = {
      {"\x01\x19", 0x4E28},
      {"\x04\x2D\x19", 0x4E2D}, {std::string("\x63\x02\x03\x65", 4), 0x4E2D},
      {"\x03\x6E", 0x5973},
      {"\x06\x6E\x69", 0x597D}, {"\x63\x26\x03\x69", 0x597D},
      {"\x03\x69", 0x5B50},
      {"\x06\x3D\x01", 0x884C}, {std::string("\x63\x90\x00", 3), 0x884C},
  };
  EXPECT_EQ(got, want);
  EXPECT_EQ(stats.characters, 6);
  EXPECT_EQ(stats.radicalKeys, 3);
  EXPECT_EQ(stats.skipped, 1);
  EXPECT_EQ(stats.residualByCount, 0);
}

TEST(DataBihuaDescribedKeys, OnlyCountsThatDifferFromRimeOrThatRimeLacks) {
  DataStrokeTable rime, described;
  rime[0x4E2D] = Classes("szhs");      // 中: the same four strokes described
  rime[0x5F13] = Classes("hzzz");      // 弓 in Rime: four strokes
  rime[0x4E00] = Classes("h");
  described[0x4E2D] = Classes("szhs");
  described[0x5F13] = Classes("hzz");  // described with three strokes
  described[0x4E28] = Classes("s");    // 丨: no Rime sequence
  std::vector<DataBihuaKey> keys;
  DataBihuaDescribedKeys(rime, described, &keys);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].codePoint, 0x4E28u);  // code point order
  EXPECT_EQ(keys[1].codePoint, 0x5F13u);
  uint8_t key[BIHUA_KEY_MAX];
  std::vector<uint8_t> three = Classes("hzz");
  int length = BihuaStrokeKey(three.data(), int(three.size()), key);
  EXPECT_EQ(keys[1].key, std::string(reinterpret_cast<char *>(key), size_t(length)));
  EXPECT_EQ((uint8_t)keys[1].key[0], 3);  // listed under the description's count
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Builder frequencies: the word value v, character ranks from two shares,
// and the zifreq and most-used images.
#include "builder/ch_datafreq.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dict/ch_zifreq.h"

namespace {

uint16_t ValueAt(const std::string &image, uint32_t cp) {
  size_t at = (cp - DATA_ZIFREQ_FIRST) * 2;
  return uint16_t((uint8_t(image[at]) << 8) | uint8_t(image[at + 1]));
}

TEST(DataWordValue, RoundsAvoidsFiveAndCaps) {
  const double corpus = 99950884;  // the jieba corpus in characters
  struct Case {
    double count;
    int v;
  } cases[] = {
      {129470, 1295},         // 中国
      {3096, 31},             // 头发
      {1, 0},                 // attested but rare: v = 0 is written
      {4.6 * corpus / 1e6, 4},  // rounds to 5 from below -> 4
      {5.0 * corpus / 1e6, 6},  // exactly 5.0 -> 6
      {5.4 * corpus / 1e6, 6},
      {1e12, DATA_WORD_V_MAX},
  };
  for (const Case &c : cases) EXPECT_EQ(DataWordValue(c.count, corpus), c.v) << c.count;
  EXPECT_EQ(DataWordValue(0, corpus), 0);
}

TEST(DataRankCharacters, MeanOfSharesAndFullFormsOutOfPinlu) {
  JiebaTable jieba;
  jieba.words["的"] = {300, "uj"};
  jieba.words["好的"] = {100, "l"};
  jieba.words["A的"] = {0, "x"};
  jieba.characters = 600;
  UnihanTable unihan;
  unihan[0x597D]["kHanyuPinlu"] = "hǎo(90) hào(10)";    // 好: both shares
  unihan[0x7684]["kHanyuPinlu"] = "de(100)";            // 的
  unihan[0x5011]["kHanyuPinlu"] = "men(500)";           // 們: full form of 们, left out
  unihan[0x5011]["kSimplifiedVariant"] = "U+4EEC";
  unihan[0x8457]["kHanyuPinlu"] = "zhù(200)";           // 著: simple in some readings, counts
  unihan[0x8457]["kSimplifiedVariant"] = "U+8457 U+7740";
  DataCharRanks r;
  DataRankCharacters(jieba, unihan, &r);
  // Jieba shares: 的 400/600, 好 100/600 (per million); Pinlu over 100+100+200.
  EXPECT_DOUBLE_EQ(r.score.at(0x7684), (400.0 / 600 * 1e6 + 100.0 / 400 * 1e6) / 2);
  EXPECT_DOUBLE_EQ(r.score.at(0x597D), (100.0 / 600 * 1e6 + 100.0 / 400 * 1e6) / 2);
  EXPECT_DOUBLE_EQ(r.score.at(0x8457), 200.0 / 400 * 1e6);
  EXPECT_EQ(r.score.count(0x5011), 0u);
  EXPECT_EQ(r.order, (std::vector<uint32_t>{0x8457, 0x7684, 0x597D}));
  EXPECT_EQ(r.rank.at(0x597D), 3);
}

// Unihan gives a character that is simple in some readings only (著) the
// Pinlu counts of the simple form it names as well (着's zhe): those
// readings are the other's, and only its own count towards its share.
TEST(DataRankCharacters, PinluReadingsRepeatedFromTheSimpleFormAreItsOnly) {
  JiebaTable jieba;
  UnihanTable unihan;
  unihan[0x7740]["kHanyuPinlu"] = "zhe(300) zhuó(9)";
  unihan[0x8457]["kHanyuPinlu"] = "zhe(300) zhuó(7) zhù(80)";  // zhuó(7) is no repeat
  unihan[0x8457]["kSimplifiedVariant"] = "U+7740 U+8457";
  DataCharRanks r;
  DataRankCharacters(jieba, unihan, &r);
  EXPECT_DOUBLE_EQ(r.score.at(0x7740), 309.0 / 396 * 1e6);
  EXPECT_DOUBLE_EQ(r.score.at(0x8457), 87.0 / 396 * 1e6);
  EXPECT_EQ(r.order, (std::vector<uint32_t>{0x7740, 0x8457}));
}

TEST(DataZifreqImage, RanksEntriesAndNothing) {
  DataCharRanks r;
  r.order = {0x7684, 0x597D};
  r.rank = {{0x7684, 1}, {0x597D, 2}, {0x9FA6, 3}};
  std::string image = DataZifreqImage(r, {0x4E00, 0x597D});
  ASSERT_EQ(image.size(), 41804u);
  EXPECT_EQ(ValueAt(image, 0x7684), 1);
  EXPECT_EQ(ValueAt(image, 0x597D), 2);  // a rank beats the entry mark
  EXPECT_EQ(ValueAt(image, 0x4E00), DATA_ZIFREQ_ENTRY);
  EXPECT_EQ(ValueAt(image, 0x9FA5), DATA_ZIFREQ_NONE);

  // The program reads the image back: ranks times 4, the marks as they are.
  char path[] = "/tmp/zifreqXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE *f = fdopen(fd, "w+b");
  fwrite(image.data(), 1, image.size(), f);
  fflush(f);
  EXPECT_EQ(ZiFrequency(f, 0x597D), 8);
  EXPECT_EQ(ZiFrequency(f, 0x4E00), DATA_ZIFREQ_ENTRY);
  EXPECT_EQ(ZiFrequency(f, 0x9FA5), ZI_FREQ_NONE);
  fclose(f);
  remove(path);
}

TEST(DataMostUsedText, FiftyALineInRankOrder) {
  DataCharRanks r;
  for (uint32_t i = 0; i < 3100; i++) r.order.push_back(0x4E00 + i);
  std::string text, error;
  ASSERT_EQ(DataMostUsedText(r, 1, &text, &error), KV_OK);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 60);
  EXPECT_EQ(text.substr(0, 3), "\xE4\xB8\x80");  // 一, no byte order mark
  EXPECT_EQ(text.find('\n'), 50u * 3);
  r.order.resize(10);
  EXPECT_EQ(DataMostUsedText(r, 1, &text, &error), KV_ERROR);
  EXPECT_EQ(DataMostUsedText(r, 0, &text, &error), KV_OK);  // the fixture takes what there is
  EXPECT_EQ(text.size(), 10u * 3 + 1);
  r.order[3] = 0x20000;
  EXPECT_EQ(DataMostUsedText(r, 0, &text, &error), KV_ERROR);
  EXPECT_NE(error.find("U+20000"), std::string::npos) << error;
}

// jieba's three tables as its module writes them: escaped and plain keys,
// -3.14e+100 for never, a character some states lack.
TEST(DataSegmentModel, ReadsJiebasTablesAndWritesOneLineACharacter) {
  const std::string start = "P={'B': -0.26268660809250016,\n 'E': -3.14e+100,\n 'M': -3.14e+100,\n 'S': -1.4652633398537678}\n";
  const std::string trans =
      "P={'B': {'E': -0.510825623765990, 'M': -0.916290731874155},\n 'E': {'B': -0.5897149736854513, 'S': "
      "-0.8085250474669937},\n 'M': {'E': -0.33344856811948514, 'M': -1.2603623820268226},\n 'S': {'B': "
      "-0.7211965654669841, 'S': -0.6658631448798212}}\n";
  const std::string emit =
      "from __future__ import unicode_literals\n\nP={'B': {'\\u4e00': -3.6544978750449433,\n       '\\u4e01': "
      "-8.125041941842026},\n 'E': {'\\u4e00': -6.044987536255073},\n 'M': {'\\u4e00': -4.428158526435913},\n "
      "'S': {'\xe4\xb8\x81': -9.5, '\\U00020000': -12.25}}\n";  // 丁 written plainly
  DataSegmentModel model;
  std::string error;
  ASSERT_EQ(DataSegmentModelRead(start, trans, emit, &model, &error), KV_OK) << error;
  std::string text = DataSegmentModelText(model);
  EXPECT_EQ(text.substr(text.find("start")),
            "start -0.262687 - - -1.465263\n"
            "from B - -0.916291 -0.510826 -\n"
            "from M - -1.260362 -0.333449 -\n"
            "from E -0.589715 - - -0.808525\n"
            "from S -0.721197 - - -0.665863\n"
            "一 -3.654498 -4.428159 -6.044988 -\n"
            "丁 -8.125042 - - -9.500000\n"
            "\xF0\xA0\x80\x80 - - - -12.250000\n");
}

// Keys written with each escape a Python string has read as Python reads
// them; the value tells which key it was.
TEST(DataSegmentModel, ReadsEveryEscapeOfAPythonString) {
  const std::string start = "P={'B': -0.26, 'S': -1.46}";
  const std::string trans = "P={'B': {'E': -0.5}, 'E': {'B': -0.5}, 'M': {'E': -0.3}, 'S': {'S': -0.6}}";
  const std::string emit =
      "P={'B': {'\\n': -1, '\\t': -2, '\\\\': -3, '\\'': -4, \"\\\"\": -5, '\\x41': -6, '\\u4e00': -7,\n"
      "  '\\U00020000': -8, '\\N{CJK UNIFIED IDEOGRAPH-4E01}': -9, '\\N{latin small letter e with acute}': -10,\n"
      "  '\\102': -11, '\\0': -12, '\\a': -13, '\\b': -14, '\\f': -15, '\\r': -16, '\\v': -17,\n"
      "  '\\\n\\u4e02': -18,  # a line continued inside the string\n"
      "  u'\\u4e03': -19, '''\\u4e04''': -20, '' '\\u4e05': -21, '\\x7a': -22, '\\7': -23},\n"
      " 'E': {}, 'M': {}, 'S': {}}";
  DataSegmentModel model;
  std::string error;
  ASSERT_EQ(DataSegmentModelRead(start, trans, emit, &model, &error), KV_OK) << error;
  const std::pair<uint32_t, double> expected[] = {
      {'\n', -1},    {'\t', -2},    {'\\', -3},    {'\'', -4},    {'"', -5},     {'A', -6},     {0x4E00, -7},
      {0x20000, -8}, {0x4E01, -9},  {0xE9, -10},   {'B', -11},    {0, -12},      {7, -13},      {8, -14},
      {12, -15},     {13, -16},     {11, -17},     {0x4E02, -18}, {0x4E03, -19}, {0x4E04, -20}, {0x4E05, -21},
      {'z', -22},    {7, -23}};
  for (const auto &[cp, value] : expected) {
    auto it = model.emit.find(cp);
    ASSERT_NE(it, model.emit.end()) << std::hex << cp;
    // '\7' and '\a' are one character: the later value stands.
    EXPECT_EQ(it->second[0], cp == 7 ? -23 : value) << std::hex << cp;
  }
  EXPECT_EQ(model.emit.size(), std::size(expected) - 1);
  // An escape Python does not know keeps its backslash: two characters, no key.
  EXPECT_EQ(DataSegmentModelRead(start, trans, "P={'B': {'\\q': -1}, 'E': {}, 'M': {}, 'S': {}}", &model, &error),
            KV_ERROR);
  EXPECT_NE(error.find("holds \"\\q\" in B"), std::string::npos) << error;
  // Cut short, naming nothing, or no character: the table is no dictionary.
  for (const char *bad : {"P={'B': {'\\x4': -1}}", "P={'B': {'\\N{NO SUCH CHARACTER}': -1}}",
                          "P={'B': {'\\ud800': -1}}", "P={'B': {'\\U00110000': -1}}", "P={'B': {'a\n': -1}}"}) {
    EXPECT_EQ(DataSegmentModelRead(start, trans, bad, &model, &error), KV_ERROR) << bad;
    EXPECT_NE(error.find("prob_emit is no dictionary"), std::string::npos) << bad << ": " << error;
  }
}

TEST(DataSegmentModel, MalformedTablesFailWithTheirName) {
  const std::string start = "P={'B': -0.26, 'S': -1.46}";
  const std::string trans = "P={'B': {'E': -0.5}, 'E': {'B': -0.5}, 'M': {'E': -0.3}, 'S': {'S': -0.6}}";
  const std::string emit = "P={'B': {'a': -1}, 'E': {}, 'M': {}, 'S': {}}";
  struct Case {
    std::string start, trans, emit, error;
  } cases[] = {
      {"B = -0.26", trans, emit, "prob_start is no dictionary"},
      {start, "P={'B': {'E': -0.5}, 'E': {'B': -0.5}, 'S': {'S': -0.6}}", emit, "prob_trans lacks the state M"},
      {start, trans, "P={'B': {'a': -1}, 'E': {}, 'M': {}}", "prob_emit lacks the state S"},
      {start, trans, "P={'B': {'ab': -1}, 'E': {}, 'M': {}, 'S': {}}", "prob_emit holds \"ab\" in B"},
      {start, trans, "P={'B': {'a': -1, ", "prob_emit is no dictionary"},  // cut short
      {start, trans, "P={'B': {'\\u4e0': -1}}", "prob_emit is no dictionary"},
  };
  for (const Case &c : cases) {
    DataSegmentModel model;
    std::string error;
    EXPECT_EQ(DataSegmentModelRead(c.start, c.trans, c.emit, &model, &error), KV_ERROR) << c.error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  DataSegmentModel model;
  std::string error;
  EXPECT_EQ(DataSegmentModelRead(start, trans, emit, &model, &error), KV_OK) << error;
}

}  // namespace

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

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Convert in a text buffer without a conversion table: each case is the
// buffer with "|" for the caret, and what it becomes (unchanged: nothing
// converts).
#include <gtest/gtest.h>

#include <string>

#include "core/ch_opt.h"
#include "textmodel/tests/wj_fixture.h"
#include "windows/ch_clip.h"
#include "windows/ch_convert.h"

namespace {

// "a|b" → converts and answers the text with "|" at the new caret, or
// "unchanged".
std::string Convert(const std::string &withCaret, size_t capacity = 1024) {
  size_t bar = withCaret.find('|');
  std::string text = withCaret.substr(0, bar) + withCaret.substr(bar + 1);
  std::vector<char> buffer(std::max(capacity, text.size() + 1));
  memcpy(buffer.data(), text.c_str(), text.size() + 1);
  int caret = static_cast<int>(bar);
  if (CvtConvertBuffer(buffer.data(), &caret, capacity) != KV_OK) return "unchanged";
  std::string out = buffer.data();
  return out.substr(0, caret) + "|" + out.substr(caret);
}

class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OptConvertFlagB(OPT_CLEAR);
    OptReplaceNonchars(OPT_CLEAR);
  }
  void TearDown() override {
    CvtSetClockForTest(0);
    OptConvertFlagB(OPT_CLEAR);
  }
};

TEST_F(ConvertTest, BuiltInFormsByTheLastCharacter) {
  struct Case {
    const char *before, *after;
  } cases[] = {
      {"\xE4\xB8\xAD|.", "\xE4\xB8\xAD\xE3\x80\x82|"},        // . after a hanzi, caret before it
      {"a.|", "a\xE3\x80\x82|"},
      {"a..|", "a\xE2\x80\xA2|"},
      {"...|", "\xE2\x97\xA6|"},
      {"....|", "\xE2\x80\xA6|"},
      {".....|", "unchanged"},
      {"x!|", "x\xEF\xBC\x81|"},
      {"??|", "\xCA\x94|"},
      {"http:|", "unchanged"},
      {"\xE4\xB8\xAD| x", "\xE4\xB8\xAD|x"},                  // the space after a hanzi goes
      {"say \"|", "say \xE2\x80\x9C|"},
      {"it'|", "it\xE2\x80\x99|"},
      {"4e2d#|", "\xE4\xB8\xAD|"},
      {"d800#|", "unchanged"},
      {"0#|", "unchanged"},
      {"110000#|", "unchanged"},
      {"10@|", "\xE2\x91\xA9|"},
      {"20@|", "\xE2\x91\xB3|"},
      {"0@|", "\xE2\x93\xAA|"},
      {"b@|", "\xE2\x93\x91|"},
      {"3@|", "\xE2\x91\xA2|"},
      {"x2^|", "x\xC2\xB2|"},
      {"Afw|", "\xEF\xBC\xA1|"},
      {"124b|", "\xE2\xA0\x8B|"},
      {"0b|", "\xE2\xA0\x80|"},
      {"21b|", "2\xE2\xA0\x81|"},
      {"b|", "unchanged"},
      {"|abc", "unchanged"},
  };
  for (const Case &c : cases) EXPECT_EQ(Convert(c.before), c.after) << c.before;
}

TEST_F(ConvertTest, DatesComeFromTheClock) {
  CvtSetClockForTest(1700000000);  // 2023-11-14T22:13:20Z
  EXPECT_EQ(Convert("z%|"), "2023-11-14T22:13:20Z|");
  std::string local = Convert("-%|");
  ASSERT_EQ(local.size(), 11u);
  EXPECT_EQ(local.substr(0, 8), "2023-11-");
  EXPECT_NE(Convert("%|").find("\xE5\xB9\xB4"), std::string::npos);
}

TEST_F(ConvertTest, NumeralsOnlyWhileTheirOptionIsOnAndNeverForToneOrStrokeDigits) {
  EXPECT_EQ(Convert("7|"), "unchanged");
  OptConvertFlagB(OPT_SET);
  struct Case {
    const char *before, *after;
  } cases[] = {
      {"7|", "\xE4\xB8\x83|"},     {"0|", "\xE3\x80\x87|"},  {"10|", "\xE5\x8D\x81|"},
      {"100|", "\xE7\x99\xBE|"},   {"hao3|", "unchanged"},   {"s5|", "unchanged"},
      {"s12|", "unchanged"},
  };
  for (const Case &c : cases) EXPECT_EQ(Convert(c.before), c.after) << c.before;
}

TEST_F(ConvertTest, ASpliceThatDoesNotFitConvertsNothing) {
  // "x" and a three-byte mark need five bytes with the NUL.
  EXPECT_EQ(Convert("x!|", 4), "unchanged");
  EXPECT_EQ(Convert("x!|", 5), "x\xEF\xBC\x81|");
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Homograph numbers: reading ASCII and superscript digits, and making the
// leading digits superscript in place.
#include "dict/ch_homograph.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

TEST(HeadwordHomographNumber, AsciiAndSuperscriptDigits) {
  struct {
    const char *text;
    int number;
    const char *rest;
  } cases[] = {
      {"2hao", 2, "hao"},
      {"\xC2\xB2\xC2\xB3hao", 23, "hao"},        // ²³
      {"1\xE2\x81\xB0x", 10, "x"},               // 1⁰: the forms may mix
      {"\xE2\x81\xB9 run", 9, " run"},           // ⁹
      {"hao2", 0, "hao2"},
      {"", 0, ""},
      {"99999999999999999999x", INT_MAX, "x"},  // too large: capped, digits still skipped
  };
  for (const auto &c : cases) {
    const char *p = c.text;
    EXPECT_EQ(HeadwordHomographNumber(&p), c.number) << c.text;
    EXPECT_STREQ(p, c.rest);
  }
}

TEST(SuperscriptDigits, InPlaceWhenItFits) {
  char text[16] = "12run";
  ASSERT_EQ(SuperscriptDigits(text, sizeof text), KV_OK);
  EXPECT_STREQ(text, "\xC2\xB9\xC2\xB2run");
  const char *p = text;
  EXPECT_EQ(HeadwordHomographNumber(&p), 12);

  char small[5] = "2run";  // "²run" needs 5 bytes and the NUL
  EXPECT_EQ(SuperscriptDigits(small, sizeof small), KV_ERR_BUF_TOO_SMALL);
  EXPECT_STREQ(small, "2run");

  char word[8] = "run";
  EXPECT_EQ(SuperscriptDigits(word, sizeof word), KV_NOT_OK);
  EXPECT_STREQ(word, "run");
}

TEST(SuperscriptDigits, AtMost92BytesOfThem) {
  // "4" becomes ⁴, three bytes: 30 of them fill 90 bytes, the 31st stays ASCII.
  std::string digits(40, '4');
  char text[200];
  strcpy(text, (digits + "x").c_str());
  ASSERT_EQ(SuperscriptDigits(text, sizeof text), KV_OK);
  std::string out = text;
  EXPECT_EQ(out.size(), 90u + 10u + 1u);
  EXPECT_EQ(out.substr(90), std::string(10, '4') + "x");
}

}  // namespace

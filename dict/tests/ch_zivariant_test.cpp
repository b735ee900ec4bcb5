// SPDX-License-Identifier: GPL-3.0-or-later
// Simple/full variant lists from zidian top lines, and the search folding
// that uses them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "dict/ch_zivariant.h"
#include "dict/tests/zidian_fixture.h"
#include "windows/ch_find.h"

namespace {

// Checks how a zidian entry's top line becomes a list of full and simple forms, and how text
// search uses such lists. Parser cases pass lines straight in; the fixture cases look characters
// up by code point, then search a text with folding on and off. Search options are shared state,
// so the last test sets them before its cases and sets inclusive search again at the end.
std::vector<uint32_t> List(const uint32_t *v, int n) { return std::vector<uint32_t>(v, v + n); }

// An S mark leaves the head character first, as in 發(S发) giving 767C, 53D1 with simpleFirst 1. F
// marks go ahead of it, so 发(F發)(F髮) gives 767C, 9AEE, 53D1 with 0.
TEST(ZiParseVariantLine, OrderFollowsTheFirstMark) {
  struct Case {
    const char *line;
    std::vector<uint32_t> list;
    int simpleFirst;
  } cases[] = {
      {"\xE7\x99\xBC(S\xE5\x8F\x91)[fa1] send", {0x767C, 0x53D1}, 1},
      {"\xE5\x8F\x91(F\xE7\x99\xBC)(F\xE9\xAB\xAE)[fa1]", {0x767C, 0x9AEE, 0x53D1}, 0},
      {"\xE5\xA5\xBD[hao3] good", {0x597D}, 0},
      // A mark repeated, a mark on a later line and a mark without its ")"
      // add nothing.
      {"\xE5\x8F\x91(F\xE7\x99\xBC)(F\xE7\x99\xBC)(F\xE9\xAB\xAE x\n(F\xE4\xB8\x80)", {0x767C, 0x53D1}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    uint32_t out[ZI_VARIANTS_MAX];
    // Starts at neither valid answer, so a parser that leaves it unset fails even where 0 is
    // expected.
    int simpleFirst = -1;
    int n = ZiParseVariantLine(c.line, out, &simpleFirst);
    EXPECT_EQ(List(out, n), c.list);
    EXPECT_EQ(simpleFirst, c.simpleFirst);
  }
  uint32_t out[ZI_VARIANTS_MAX];
  EXPECT_EQ(ZiParseVariantLine("", out, nullptr), 0);
  EXPECT_EQ(ZiParseVariantLine(nullptr, out, nullptr), 0);
}

TEST(ZiParseVariantLine, NeverMoreThanTwelve) {
  std::string line = "\xE5\x8F\x91";
  for (uint32_t cp = 0x4E00; cp < 0x4E00 + 20; cp++) {
    char b[5] = {};
    // Three-byte UTF-8 by hand: 0x4E00 becomes E4 B8 80. The zeroed b supplies the terminator.
    b[0] = static_cast<char>(0xE0 | (cp >> 12));
    b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    b[2] = static_cast<char>(0x80 | (cp & 0x3F));
    line += std::string("(F") + b + ")";
  }
  uint32_t out[ZI_VARIANTS_MAX];
  int n = ZiParseVariantLine(line.c_str(), out, nullptr);
  // Twenty marks and the head character make 21 forms, so surplus marks must be dropped while the
  // last slot stays with the head.
  EXPECT_EQ(n, ZI_VARIANTS_MAX);
  EXPECT_EQ(out[n - 1], 0x53D1u);  // the character itself stays last
}

using ZiVariantTest = ZidianTest;

TEST_F(ZiVariantTest, EntriesGiveTheirVariantsAndMissingOnesTheCharacterAlone) {
  uint32_t out[ZI_VARIANTS_MAX];
  int n = ZiSimpleFullVariants(0x53D1, out);  // 发
  EXPECT_EQ(List(out, n), (std::vector<uint32_t>{0x767C, 0x9AEE, 0x53D1}));
  n = ZiSimpleFullVariants(0x767C, out);  // 發
  EXPECT_EQ(List(out, n), (std::vector<uint32_t>{0x767C, 0x53D1}));
  EXPECT_EQ(ZiSimpleFullVariants(0x597D, out), 1);  // 好: no marks
  EXPECT_EQ(ZiSimpleFullVariants(0x4E00, out), 1);  // 一: no entry
  // The previous call left 0x597D here, so this proves the lookup wrote the missing character
  // itself.
  EXPECT_EQ(out[0], 0x4E00u);
}

TEST_F(ZiVariantTest, FoldedSearchFindsEveryFormOfThePatternsHanzi) {
  FindResetForTest();
  OptSearchInclusive(OPT_SET);
  OptSearchIsRegex(OPT_CLEAR);
  Wenjian *w = WjNew();
  struct Case {
    const char *text, *pattern;
    bool inclusive, found;
  } cases[] = {
      {"\xE9\xA0\xAD\xE7\x99\xBC", "\xE5\x8F\x91", true, true},   // 头發 / 发
      {"\xE9\xA0\xAD\xE9\xAB\xAE", "\xE5\x8F\x91", true, true},   // 髮 / 发
      {"\xE5\x8F\x91", "\xE7\x99\xBC", true, true},               // 发 / 發
      {"\xE9\xA0\xAD\xE7\x99\xBC", "\xE5\x8F\x91", false, false},
      {"\xE8\xAA\xAA", "\xE8\xAF\xB4", true, true},               // 說 / 说
      {"\xE8\xAA\xAA", "\xE5\x8F\x91", true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
    OptSearchInclusive(c.inclusive ? OPT_SET : OPT_CLEAR);
    // The document is reused: a leftover 發 would make the final 說 / 发 case match.
    WjClear(w);
    WjInsertStr(w, c.text);
    EXPECT_EQ(TextContains(w, c.pattern), c.found ? 1 : 0);
  }
  WjFree(w);
  OptSearchInclusive(OPT_SET);
  FindResetForTest();
}

}  // namespace

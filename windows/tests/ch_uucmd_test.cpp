// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_uucmd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "textmodel/tests/wj_fixture.h"

namespace {

// Checks how look-up text becomes a command number with arguments. UUParseCommand splits a typed
// command line, UUCommandName and UUCommandNumber translate between words and numbers, and
// UUInterpretKind chooses a command for plain text from the characters it holds. The parsing tests
// compare results through Args, the interpreting ones through Kind. A pinyin preference set by one
// call affects a later one, so the interpreting fixture resets that state before each test.
std::vector<std::string> Args(const UUArgs &r) {
  std::vector<std::string> out;
  for (uint64_t i = 0; i < r.argCount; i++) out.emplace_back(r.args[i]);
  return out;
}

TEST(UUParseCommand, WordsArgumentsAndTheirMarks) {
  struct {
    const char *text;
    uint32_t command;
    std::vector<std::string> args;
  } cases[] = {
      {"zi 中", 2, {"中"}},
      {"ZI 中", 2, {"中"}},
      {"f \"a b.kivaro\"", 1, {"a b.kivaro"}},
      {"bs [12] x", 25, {"12", "x"}},
      {"zc a|b", 3, {"a", "b"}},
      {"  |txci\t中国", 21, {"中国"}},
      {"zc a\nb c", 3, {"a"}},
      {"nosuchword a", 0, {"a"}},
  };
  for (const auto &c : cases) {
    UUArgs r;
    // Starting with command 0 makes the first word be read as the command. An unknown word leaves
    // the 0 but is still used up, so "nosuchword a" yields only "a".
    UUArgsInit(&r, 0);
    UUParseCommand(&r, c.text);
    EXPECT_EQ(r.command, c.command) << c.text;
    EXPECT_EQ(Args(r), c.args) << c.text;
  }
}

TEST(UUParseCommand, ThirteenthArgumentAndTextPastTheLimitAreDropped) {
  UUArgs r;
  UUArgsInit(&r, 0);
  UUParseCommand(&r, "zc 1 2 3 4 5 6 7 8 9 10 11 12 13");
  ASSERT_EQ(r.argCount, 12u);
  EXPECT_STREQ(r.args[11], "12");

  // 3 bytes of "zc ", UU_PARSE_MAX - 4 of 'a' and 3 of "bcd" come to UU_PARSE_MAX + 2, so 'c' and
  // 'd' fall past the limit and 'b' is the last byte kept.
  std::string longText = "zc " + std::string(UU_PARSE_MAX - 3 - 1, 'a') + "bcd";
  UUArgsInit(&r, 0);
  UUParseCommand(&r, longText.c_str());
  ASSERT_EQ(r.argCount, 1u);
  EXPECT_EQ(strlen(r.args[0]), (size_t)UU_PARSE_MAX - 3);  // "zc " and 2997 bytes
  EXPECT_EQ(std::string(r.args[0]).back(), 'b');
}

TEST(UUParseCommand, RequestWithACommandTakesTheFirstWordAsArgument) {
  UUArgs r;
  // With a command already set, the first word is not looked up, so "12" stays an argument.
  UUArgsInit(&r, 30);
  UUParseCommand(&r, "12 x");
  EXPECT_EQ(r.command, 30u);
  EXPECT_EQ(Args(r), (std::vector<std::string>{"12", "x"}));
}

TEST(UUCommandName, NamesAndNumbersAgree) {
  EXPECT_STREQ(UUCommandName(23), "ciser");
  EXPECT_STREQ(UUCommandName(99), "?");
  for (int n = 1; n < 90; n++) {
    const char *word = UUCommandName(n);
    // Unused numbers are named "?" and skipped. Any other word must map back to its own number, so
    // two numbers sharing a word would fail here.
    if (strcmp(word, "?") == 0) continue;
    EXPECT_EQ(UUCommandNumber(word, strlen(word)), (uint32_t)n) << word;
  }
  EXPECT_EQ(UUCommandOpens(2), 1);
  EXPECT_EQ(UUCommandOpens(44), 1);   // xdic opens
  EXPECT_EQ(UUCommandOpens(46), 0);   // copy acts
  EXPECT_EQ(UUCommandOpens(34), 0);   // kvx acts in its window
  EXPECT_EQ(UUCommandOpens(52), 1);
}

class InterpretTest : public BlockStoreTest {
 protected:
  void SetUp() override {
    BlockStoreTest::SetUp();
    UUResetForTest();
  }
  uint32_t Kind(const char *text, int triangle, std::string *out = nullptr) {
    // The extra byte holds the terminator of an argument of full length.
    char buffer[UU_INTERPRET_MAX + 1];
    uint32_t kind = UUInterpretKind(nullptr, nullptr, 0, text, triangle, buffer, sizeof buffer);
    if (out) *out = buffer;
    return kind;
  }
};

TEST_F(InterpretTest, KindsChosenByTheText) {
  struct {
    const char *text;
    int triangle;
    uint32_t kind;
    const char *argument;
  } cases[] = {
      {"中国", 0, 21, "中国"},
      {"中 国", 0, 21, "中国"},
      {"中", 1, 2, "中"},
      {"nǐhǎo", 0, 22, "nǐhǎo"},
      {"hǎo", 0, 8, "hǎo"},
      {"love story", 1, 6, "love"},
      {"ㄅ", 1, 19, "ㄅ"},
      {"あ", 1, 45, "あ"},
      {"\xEF\xBC\xA1", 1, 33, "\xEF\xBC\xA1"},  // U+FF21
      {"12345", 1, 0, ""},
      {"<b>中</b>国", 0, 21, "中国"},
      {"中\xF3\xB0\x80\x81", 1, 2, "中"},  // a variant mark goes
      {"中\xEE\xBF\xBF国", 1, 2, "中"},    // cut at the triangle
  };
  for (const auto &c : cases) {
    std::string argument;
    EXPECT_EQ(Kind(c.text, c.triangle, &argument), c.kind) << c.text;
    // The argument is compared too because it can differ from the text: "中 国" loses its space and
    // "<b>中</b>国" its tags, while "12345" gives kind 0 and an empty argument.
    EXPECT_EQ(argument, c.argument) << c.text;
  }
}

// Tone-number pinyin reads as English unless the look-up asked for pinyin
// first (the look-up prompt's pinyin box); the flag is used once.
TEST_F(InterpretTest, TonedDigitsArePinyinWhenPinyinIsPreferred) {
  // Run before the preference is set, to show the default reading; the same "hao3" gives 8 at the
  // end.
  EXPECT_EQ(Kind("hao3", 0), 6u);
  UUPreferPinyin(OPT_SET);
  EXPECT_EQ(Kind("ni3hao3", 0), 22u);
  // The look-up above used the preference up, so it must be set again for the next one.
  EXPECT_EQ(UUPreferPinyin(OPT_QUERY), 0);
  UUPreferPinyin(OPT_SET);
  EXPECT_EQ(Kind("hao3", 0), 8u);
}

TEST_F(InterpretTest, LongTextIsCutOnACharacterBoundary) {
  // 1023 bytes of ASCII then a three-byte character: the limit falls inside
  // it, and the character must go whole.
  std::string text = "a" + std::string(1022, 'b') + "中";
  std::string argument;
  EXPECT_EQ(Kind(text.c_str(), 0, &argument), 6u);
  // The text is 1 + 1022 + 3 = 1026 bytes. A cut made purely by byte count would leave part of a
  // UTF-8 sequence at the end, so all three bytes of the last character go.
  EXPECT_EQ(argument.size(), 1023u);
  EXPECT_EQ(argument.back(), 'b');
}

}  // namespace

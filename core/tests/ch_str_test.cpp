// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ch_str.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Checks the string helpers against exact results: bounded copying and formatting, comparing and
// searching, splicing, the growing StrBuf, trimming, and small formatting and hashing functions.
// Answers do not all mean the same: StrLCopy gives the length of the source even when it cuts,
// while KVSnprintf counts what it stored. Helpers that edit in place are given local arrays, as
// literals must not be written to. In the StrBuf tests the order of calls matters, since capacity
// and text carry over from one step to the next.
TEST(StrLCopy, CutsAndAnswersSourceLength) {
  char buf[8];
  EXPECT_EQ(StrLCopy(buf, "abcdef", 4), 6u);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(StrLCopy(buf, "ab", sizeof buf), 2u);
  EXPECT_STREQ(buf, "ab");
  buf[0] = 'x';
  EXPECT_EQ(StrLCopy(buf, "abc", 0), 3u);
  EXPECT_EQ(buf[0], 'x');  // size 0 writes nothing
}

TEST(StrLCat, StaysWithinSize) {
  char buf[5] = "abc";
  // Only d fits beside the NUL, but the answer is 3 + 2 = 5, the length of the whole join. An
  // answer not below the size thus tells the caller that text was cut.
  EXPECT_EQ(StrLCat(buf, "de", sizeof buf), 5u);
  EXPECT_STREQ(buf, "abcd");
  // No NUL within size: nothing written, size + strlen(src) answered.
  char full[3] = {'x', 'y', 'z'};
  EXPECT_EQ(StrLCat(full, "ab", sizeof full), 5u);
  EXPECT_EQ(full[2], 'z');
}

TEST(KVSnprintf, AnswersBytesStored) {
  char buf[4];
  // The standard snprintf would answer 6 here, the length wanted; this one answers the 3 bytes
  // stored, not counting the NUL.
  EXPECT_EQ(KVSnprintf(buf, sizeof buf, "%d", 123456), 3);
  EXPECT_STREQ(buf, "123");
  EXPECT_EQ(KVSnprintf(buf, sizeof buf, "%s", "a"), 1);
  EXPECT_EQ(KVSnprintf(buf, 0, "%s", "a"), 0);
}

TEST(StrCaseCompare, FoldsAsciiAndSortsHighBytesFirst) {
  EXPECT_EQ(StrCaseCompare("Hello", "hELLO"), 0);
  EXPECT_EQ(StrCaseCompare("abc", "abd"), -1);
  EXPECT_EQ(StrCaseCompare("abc", "ab"), 1);
  // Bytes compare signed: a UTF-8 lead byte sorts below ASCII.
  EXPECT_EQ(StrCaseCompare("\xE4\xB8\x80", "a"), -1);
  EXPECT_EQ(StrCaseCompare("[", "a"), -1);  // "[" (0x5B) is below "a", not "A"
}

TEST(StrNCaseDiffer, ComparesFirstNBytes) {
  EXPECT_EQ(StrNCaseDiffer("ABCx", "abcy", 3), 0);
  EXPECT_EQ(StrNCaseDiffer("ABCx", "abcy", 4), -1);
  // Both texts end before 10 bytes, and the comparison stops there with no difference.
  EXPECT_EQ(StrNCaseDiffer("ab", "AB", 10), 0);
  EXPECT_EQ(StrNCaseDiffer("ab", "abc", 10), -1);
}

TEST(StrHasPrefix, AnswersOneForYesAndIsNotReadPastTheText) {
  EXPECT_EQ(StrHasPrefix("recentFile3", "recentFile"), 1);
  EXPECT_EQ(StrHasPrefix("recentFile", "recentFile"), 1);
  EXPECT_EQ(StrHasPrefix("anything", ""), 1);
  EXPECT_EQ(StrHasPrefix("recent", "recentFile"), 0);
  EXPECT_EQ(StrHasPrefix("zebra", "apple"), 0);  // either order of a difference is "no"
  EXPECT_EQ(StrHasPrefix("apple", "zebra"), 0);
  // A one-byte heap text: a whole-prefix memcmp would read past it.
  char *shortText = static_cast<char *>(MemAlloc(1));
  shortText[0] = 0;
  EXPECT_EQ(StrHasPrefix(shortText, "a long prefix"), 0);
  MemFree(shortText);
}

TEST(StrFind, LastAndFirstOfList) {
  const char *text = "abcabc";
  // "bc" stands at 1 and at 4, and the later one is answered.
  EXPECT_EQ(StrFindLast(text, "bc"), text + 4);
  EXPECT_EQ(StrFindLast(text, "x"), nullptr);
  EXPECT_EQ(StrFindLast(text, ""), nullptr);
  EXPECT_EQ(StrFindLast("", "a"), nullptr);
  // List order decides, not position in the text.
  const char *patterns[] = {"ca", "ab", nullptr};
  EXPECT_EQ(StrFindAny(text, patterns), text + 2);
  const char *none[] = {"x", "y", nullptr};
  EXPECT_EQ(StrFindAny(text, none), nullptr);
}

TEST(StrCase, ChangesOnlyAsciiLetters) {
  // The two escaped bytes are one UTF-8 character; changing either would break it.
  char text[] = "Ab1\xC3\xA9z";
  EXPECT_STREQ(StrToUpper(text), "AB1\xC3\xA9Z");
  EXPECT_STREQ(StrToLower(text), "ab1\xC3\xA9z");
}

TEST(SpliceBytes, ReplacesGrowsShrinksAndRefuses) {
  char buf[12] = "hello world";
  size_t length = 11;
  // Five bytes give way to three, so the tail moves left by two and the length becomes 11 - 5 + 3
  // = 9.
  ASSERT_EQ(SpliceBytes(buf, &length, 0, 5, "bye", 3, sizeof buf), KV_OK);
  EXPECT_STREQ(buf, "bye world");
  EXPECT_EQ(length, 9u);
  // Starting at the length with nothing to replace appends. The result, 11 bytes and a NUL, fills
  // the buffer exactly.
  ASSERT_EQ(SpliceBytes(buf, &length, 9, 0, "!!", 2, sizeof buf), KV_OK);
  EXPECT_STREQ(buf, "bye world!!");
  // 12 bytes would not stay below the capacity of 12.
  EXPECT_EQ(SpliceBytes(buf, &length, 0, 0, "x", 1, sizeof buf), KV_NOT_OK);
  EXPECT_STREQ(buf, "bye world!!");
  // An old range outside the text is refused, not copied from.
  EXPECT_EQ(SpliceBytes(buf, &length, 10, 5, "", 0, sizeof buf), KV_NOT_OK);
  EXPECT_EQ(SpliceBytes(buf, &length, 20, 0, "a", 1, sizeof buf), KV_NOT_OK);
  EXPECT_EQ(length, 11u);
}

TEST(SpliceUni32, MovesTheTerminatorWithTheTail) {
  uint32_t array[6] = {1, 2, 3, 0};
  size_t count = 3;
  const uint32_t source[] = {7, 8};
  // The 2 at index 1 becomes 7, 8, so the count is 3 - 1 + 2 = 4 and the closing 0 moves from
  // index 3 to 4.
  ASSERT_EQ(SpliceUni32(array, &count, 1, 1, source, 2, 6), KV_OK);
  EXPECT_EQ(count, 4u);
  const uint32_t expected[] = {1, 7, 8, 3, 0};
  EXPECT_EQ(memcmp(array, expected, sizeof expected), 0);
  // 4 + 2 = 6 elements would leave no room for the terminator in an array of 6.
  EXPECT_EQ(SpliceUni32(array, &count, 0, 0, source, 2, 6), KV_NOT_OK);
}

TEST(StrBuf, GrowsInSteps) {
  StrBuf buf;
  StrBufInit(&buf);
  EXPECT_STREQ(buf.data, "");
  EXPECT_EQ(buf.capacity, 0u);
  std::string text(600, 'x');
  // 600 characters and the NUL need 601 bytes, which two steps of 512 cover.
  ASSERT_EQ(StrBufSet(&buf, text.c_str()), KV_OK);
  EXPECT_EQ(buf.capacity, 1024u);
  EXPECT_EQ(text, buf.data);
  ASSERT_EQ(StrBufGrow(&buf), KV_OK);
  EXPECT_EQ(buf.capacity, 1536u);
  EXPECT_EQ(text, buf.data);  // growing keeps the text
  StrBufFree(&buf);
  EXPECT_STREQ(buf.data, "");
  EXPECT_EQ(buf.capacity, 0u);
  // A freed buffer is usable again.
  ASSERT_EQ(StrBufSet(&buf, "abc"), KV_OK);
  EXPECT_EQ(buf.capacity, 512u);
  StrBufFree(&buf);
}

TEST(StrBuf, StopsAt64000) {
  StrBuf buf;
  StrBufInit(&buf);
  ASSERT_EQ(StrBufSet(&buf, "keep"), KV_OK);
  std::string tooLong(64000, 'y');  // with its NUL 64001 bytes
  EXPECT_EQ(StrBufSet(&buf, tooLong.c_str()), KV_NOT_OK);
  // The refused text still drove the capacity up to its limit, while the old text was kept.
  EXPECT_EQ(buf.capacity, STRBUF_MAX_CAPACITY);
  EXPECT_STREQ(buf.data, "keep");
  EXPECT_EQ(StrBufGrow(&buf), KV_NOT_OK);
  // With its NUL this is exactly 64000 bytes, the longest text that fits.
  std::string fits(63999, 'z');
  EXPECT_EQ(StrBufSet(&buf, fits.c_str()), KV_OK);
  EXPECT_EQ(fits, buf.data);
  StrBufFree(&buf);
}

TEST(Utf8SkipSpace, SkipsIdeographicAndOptionallyZeroWidthSpace) {
  const char *text = " \t\n\xE3\x80\x80\xE2\x80\x8Bx";
  // Three ASCII blanks and the three bytes of U+3000 make 6; only the ZW form also passes the
  // three bytes of U+200B, reaching 9.
  EXPECT_EQ(Utf8SkipSpace(text), text + 6);
  EXPECT_EQ(Utf8SkipSpaceZW(text), text + 9);
  EXPECT_EQ(Utf8SkipSpace("\r"), std::string("\r"));  // not a space here
}

TEST(Trim, TrailingBlanksNewlinesAndAngles) {
  char a[] = "ab \t\r\n cd";
  // The first 7 bytes end just before "cd". Trimming back from there leaves 2, and the NUL put
  // there cuts off "cd" as well.
  EXPECT_EQ(TrimTrailingBlanks(a, 7), 2u);  // only within the length
  EXPECT_STREQ(a, "ab");
  char b[] = "line\n\n";
  EXPECT_EQ(TrimTrailingNewlines(b), 4u);
  EXPECT_STREQ(b, "line");
  char c[] = "tag>>";
  EXPECT_EQ(TrimTrailingAngles(c, 5), 3u);
  EXPECT_STREQ(c, "tag");
  EXPECT_STREQ(SkipLeadingAngles("<<a"), "a");
}

TEST(RemoveParenthesized, Cases) {
  struct Case {
    const char *in;
    const char *out;
    bool found;
  } cases[] = {
      {"abc (def) ghi", "abc  ghi", true},  // both spaces around the group stay
      {"abc (def", "abc", true},            // no ")": cut, trailing space goes
      {"abc (def)", "abc", true},           // ")" ends the text: cut at "("
      {"(x) y (z) w", "y  w", true},        // then one leading space goes
      {"plain", "plain", false},
  };
  // Each text is copied first because it is edited in place. In the fourth case, removing both
  // groups leaves " y  w", and dropping the leading space gives "y  w".
  for (const Case &c : cases) {
    char buf[64];
    StrLCopy(buf, c.in, sizeof buf);
    EXPECT_EQ(RemoveParenthesized(buf), c.found ? KV_OK : KV_NOT_OK) << c.in;
    EXPECT_STREQ(buf, c.out) << c.in;
  }
  // Only the parenthesis characters go, the unmatched one included; what they enclose stays.
  char d[] = "a(b)c)";
  EXPECT_EQ(RemoveParenChars(d), KV_OK);
  EXPECT_STREQ(d, "abc");
  char e[] = "abc";
  EXPECT_EQ(RemoveParenChars(e), KV_NOT_OK);
}

TEST(PercentOf, Cases) {
  // A total of 0 answers 0 instead of dividing by it.
  EXPECT_EQ(PercentOf(3, 0), 0);
  EXPECT_EQ(PercentOf(50, 200), 25);
  EXPECT_EQ(PercentOf(7, 7), 100);
  EXPECT_EQ(PercentOf(-1, 7), 0);
  // 1000 << 16 is 65536000, and 100 times that no longer fits in 32 bits. The low bits are zero in
  // both values, so losing them keeps the ratio of 1 to 4.
  EXPECT_EQ(PercentOf(1000L << 16, 4000L << 16), 25);  // large values lose low bits first
}

TEST(Plural, Suffixes) {
  EXPECT_STREQ(PluralS(1), "");
  EXPECT_STREQ(PluralS(0), "s");
  // The second argument chooses the ending: y turns into "ies" in the plural, while e just takes
  // an "s".
  EXPECT_STREQ(PluralYies(1, 'y'), "y");
  EXPECT_STREQ(PluralYies(2, 'y'), "ies");
  EXPECT_STREQ(PluralYies(2, 'e'), "s");
}

TEST(Triangle, IsPrivateUseEFFF) {
  EXPECT_STREQ(TriangleString(), "\xEE\xBF\xBF");
  EXPECT_EQ(TextStartsWithTriangle("\xEE\xBF\xBF go"), 1);
  // Two of the three bytes are not enough, and the NUL after them must end the comparison.
  EXPECT_EQ(TextStartsWithTriangle("\xEE\xBF"), 0);
  EXPECT_EQ(TextStartsWithTriangle(nullptr), 0);
}

// The published FNV-1a 64 test values, and a step over a wider unit.
TEST(Fnv1a, KnownValuesAndASeed) {
  EXPECT_EQ(Fnv1a("", 0), 0xcbf29ce484222325ull);
  EXPECT_EQ(Fnv1a("a", 1), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(Fnv1a("foobar", 6), 0x85944171f73967e8ull);
  // The hash of "foo" serves as the seed for "bar", so a text hashed in pieces gives the same
  // value as in one go.
  EXPECT_EQ(Fnv1a("bar", 3, Fnv1a("foo", 3)), Fnv1a("foobar", 6));
  EXPECT_EQ(Fnv1aStep(FNV1A_OFFSET, 'a'), Fnv1a("a", 1));
}

TEST(UrlEscaped, LettersAndDigitsStayEveryOtherByteIsEscaped) {
  // Punctuation that URLs may carry as it is, such as "-" and "~", is escaped too, and a space
  // becomes %20, not "+".
  EXPECT_EQ(UrlEscaped("Az09 -_.~/?&%"), "Az09%20%2D%5F%2E%7E%2F%3F%26%25");
  EXPECT_EQ(UrlEscaped("\xE4\xB8\xAD"), "%E4%B8%AD");
  // With true even letters and digits are escaped: "a" is byte 0x61, hence %61.
  EXPECT_EQ(UrlEscaped("a1", true), "%61%31");
  EXPECT_EQ(UrlEscaped(""), "");
  EXPECT_EQ(UrlEscaped(nullptr), "");
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ch_utf8.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ch_err.h"
#include "core/ch_icu_lib.h"

namespace {

// Checks UTF-8 decoding, encoding and cutting, conversions to UTF-16 and 32-bit arrays, character
// classes and a walk over the hanzi ranges. Byte tables pin down single cases, while loops over
// whole code ranges compare two routes to one answer: decoder against encoder, inline path against
// general one, the program's own class against ICU. Many texts are copied to heap blocks of exact
// size, so that reading past the NUL shows up under ASan. Whether ICU is open is a state of the
// whole process, so the test that common text does without it runs its checks in a child process.
std::string Bytes(const char *p, size_t n) { return std::string(p, n); }

// A heap copy of exactly the bytes plus the NUL, so that ASan catches any read
// past the terminator.
std::vector<char> Exact(const std::string &s) {
  std::vector<char> v(s.begin(), s.end());
  v.push_back(0);
  return v;
}

// Classes characters of common text, each with its answers (hanzi-like,
// hanzi), and ends the process: status 2 when a class is wrong, 3 when ICU
// was opened on the way, else 0.
void ClassCommonTextAndExit() {
  // U+3001 is the one row where the two answers differ: it counts as hanzi-like but not as hanzi.
  const struct {
    uint32_t cp;
    int like, hanzi;
  } text[] = {{'K', 0, 0},     {0x6B22, 1, 1}, {0x8FCE, 1, 1}, {0x3000, 0, 0},  {0x101, 0, 0},
              {0x1D0, 0, 0},   {0x2018, 0, 0}, {0x3001, 1, 0}, {0x3002, 0, 0},  {0xFF0C, 0, 0},
              {0xE000, 1, 1},  {0xF8FF, 1, 1}, {0x3400, 1, 1}, {0x2A6D6, 1, 1}, {0xAC00, 0, 0},
              {0x1F600, 0, 0}, {0xE0101, 0, 0}};
  for (const auto &c : text)
    if ((UniIsHanziLike(c.cp) != 0) != (c.like != 0) || (UniIsHanzi(c.cp) != 0) != (c.hanzi != 0)) _exit(2);
  // Asked last, after every character has been classed, so an ICU opened by any of the rows is
  // noticed. _exit skips exit handlers and static destructors, which leaves the status as the sole
  // result.
  _exit(IcuLibraryLoadedAlready() ? 3 : 0);
}

}  // namespace

// ---- decoding ------------------------------------------------------------------

TEST(Utf8Decode, TableOfWellFormedAndBrokenSequences) {
  // len is how far a reader moves on, also for broken input. It is at least 1, so a loop makes
  // progress, and it stops short of a NUL inside a sequence, so a loop cannot jump over the end of
  // the text.
  struct Case {
    const char *bytes;
    int cp, len;
  } cases[] = {
      {"\xC3\xA9", 0xE9, 2},
      {"\xC3\x41", UTF8_BAD, 1},           // lead alone when the next is no continuation
      {"\xE4\xB8", UTF8_BAD, 2},           // E4 B8 00: the valid part read so far
      {"\xE0\x80\x80\x41", UTF8_BAD, 3},   // overlong: lead and its continuations
      {"\xED\xA0\x80", UTF8_BAD, 3},       // surrogate D800
      {"\xF5\x80", UTF8_BAD, 2},           // F5 80 00: never a lead
      {"\x80\x80\x80\x80\x80", UTF8_BAD, 4},  // at most 4 bytes skipped
      {"", 0, 1},                          // the terminator itself
      {"A", 'A', 1},
      {"\xE4\xB8\xAD", 0x4E2D, 3},
      {"\xEF\xBF\xBF", 0xFFFF, 3},         // noncharacters are well-formed
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xF4\x90\x80\x80", UTF8_BAD, 4},   // above 10FFFF
      {"\xF0\x8F\xBF\xBF", UTF8_BAD, 4},   // overlong 4-byte form
      {"\xC0\xAF", UTF8_BAD, 2},           // overlong '/'
      {"\xC1", UTF8_BAD, 1},
      {"\xF0\x9F\x98\x41", UTF8_BAD, 3},
      {"\xF8\x88\x80\x80\x80", UTF8_BAD, 4},
  };
  for (const Case &c : cases) {
    std::vector<char> text = Exact(c.bytes);
    // Preset to a value that no row expects, so a decoder that leaves the length unwritten fails.
    int len = -1;
    EXPECT_EQ(Utf8Decode(text.data(), &len), c.cp) << testing::PrintToString(c.bytes);
    EXPECT_EQ(len, c.len) << testing::PrintToString(c.bytes);
  }
}

// The encoder writes surrogates as three bytes and the decoder rejects them, yet both must agree
// on the length. The loop starts at 1 because code point 0 encodes as the terminator.
TEST(Utf8Decode, EveryCodePointRoundTripsAndSurrogatesAreRejected) {
  char buf[8];
  for (uint32_t cp = 1; cp <= UNI_MAX; cp++) {
    int n = Utf8EncodeZ(cp, buf);
    ASSERT_EQ(n, Utf8LenOfCodePoint(cp));
    int len;
    int got = Utf8Decode(buf, &len);
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      ASSERT_EQ(got, UTF8_BAD) << std::hex << cp;
    } else {
      ASSERT_EQ(got, (int)cp) << std::hex << cp;
    }
    ASSERT_EQ(len, n) << std::hex << cp;
  }
}

// The inline paths for ASCII and three-byte characters answer as the
// general decoders over every lead byte and every two bytes after it.
TEST(Utf8Decode, InlinePathsAnswerAsTheGeneralOnes) {
  for (int b0 = 0x01; b0 <= 0xFF; b0++)
    for (int b1 = 0x00; b1 <= 0xFF; b1++)
      for (int b2 = 0x00; b2 <= 0xFF; b2 += (b0 >= 0xE0 && b0 <= 0xEF) ? 1 : 0x3F) {
        // The fixed 0x80 lets a four-byte lead find its last byte, as in F0 9F BD 80.
        const char text[] = {(char)b0, (char)b1, (char)b2, '\x80', 0};
        // The two lengths start out different, so the comparison also fails when neither decoder
        // writes one.
        int len = -1, generalLen = -2;
        int cp = Utf8Decode(text, &len);
        ASSERT_EQ(cp, Utf8DecodeGeneral(text, &generalLen)) << std::hex << b0 << " " << b1 << " " << b2;
        ASSERT_EQ(len, generalLen) << std::hex << b0 << " " << b1 << " " << b2;
        // Asks for the character that ends after 1, 2 or 3 bytes, which often falls inside a
        // sequence.
        for (size_t end = 1; end <= 3; end++) {
          len = -1, generalLen = -2;
          cp = Utf8DecodeBefore(text, end, &len);
          ASSERT_EQ(cp, Utf8DecodeBeforeGeneral(text, end, &generalLen)) << std::hex << b0 << " " << b1 << " " << end;
          ASSERT_EQ(len, generalLen) << std::hex << b0 << " " << b1 << " " << b2 << " " << end;
        }
      }
}

TEST(Utf8Decode, WalkOverGarbageEndsExactlyAtTheTerminator) {
  // Every two-byte prefix followed by arbitrary tails: a forward walk consumes
  // the text exactly, and each good character re-encodes to its own bytes.
  const char *tails[] = {"", "\x80", "\xBF\x80", "\x80\x80\x80\x80", "\xA0\x41"};
  for (int a = 1; a < 256; a++) {
    for (int b = 0; b < 256; b += 3) {
      for (const char *tail : tails) {
        std::string s;
        s += (char)a;
        // b = 0 stands for no second byte, because a NUL there would end the text early.
        if (b) s += (char)b;
        s += tail;
        std::vector<char> text = Exact(s);
        const char *p = text.data();
        while (*p) {
          const char *start = p;
          int cp = Utf8Next(&p);
          ASSERT_GT(p, start);
          ASSERT_LE(p - start, 4);
          // Re-encoding to the same bytes rules out that an overlong form is accepted: C0 AF read
          // as "/" would come back as the single byte 2F.
          if (cp != UTF8_BAD) {
            char enc[5];
            int n = Utf8Encode((uint32_t)cp, enc);
            ASSERT_EQ(Bytes(enc, n), Bytes(start, p - start));
          }
        }
        // Reaching the terminator exactly means that no step overshot and that no bytes were left
        // over.
        ASSERT_EQ(p, text.data() + s.size());
      }
    }
  }
}

// Unlike Utf8Decode, which answers length 1 for the terminator, this one answers 0 there, so a
// caller can use the length itself as the end test.
TEST(Utf8Decode, DecodeCharGivesMinusOneForBrokenBytesAndZeroLengthAtTheEnd) {
  struct Case {
    const char *text;
    int32_t c;
    int length;
  } cases[] = {
      {"A", 'A', 1},
      {"\xE4\xB8\xAD", 0x4E2D, 3},
      {"\xF0\xA0\x80\x80", 0x20000, 4},
      {"\xE4\xB8", -1, 2},  // cut short: skipped as one unit
      {"\x80", -1, 1},
      {"", 0, 0},
  };
  for (const Case &k : cases) {
    int32_t c = 99;
    EXPECT_EQ(Utf8DecodeChar(k.text, &c), k.length) << k.text;
    EXPECT_EQ(c, k.c) << k.text;
  }
}

TEST(Utf8Decode, BeforeFindsTheCharacterEndingThere) {
  // The literal is split because a hex escape takes every hex digit that follows: "\xADb" would be
  // read as one number. The offsets are a at 0, the hanzi at 1 to 3 and b at 4.
  std::vector<char> t = Exact("a\xE4\xB8\xAD" "b");
  int len = -1;
  EXPECT_EQ(Utf8DecodeBefore(t.data(), 4, &len), 0x4E2D);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(Utf8DecodeBefore(t.data(), 5, &len), 'b');
  EXPECT_EQ(len, 1);
  EXPECT_EQ(Utf8DecodeBefore(t.data(), 1, &len), 'a');
  EXPECT_EQ(Utf8DecodeBefore(t.data(), 0, &len), -1);
  // Ending inside a character: the bytes at and after the end are not read.
  EXPECT_EQ(Utf8DecodeBefore(t.data(), 3, &len), UTF8_BAD);
  // Only E4 B8 lies before offset 3, a lead with one of its two continuation bytes.
  EXPECT_EQ(len, 2);
  // Stray continuation bytes are the last unit, as a forward walk sees them.
  std::vector<char> stray = Exact("a\x80\x80");
  EXPECT_EQ(Utf8DecodeBefore(stray.data(), 3, &len), UTF8_BAD);
  EXPECT_EQ(len, 2);
  std::vector<char> five = Exact("\x80\x80\x80\x80\x80");
  // A forward walk would take four of these bytes as one unit and the fifth as another. The length
  // is not checked in this case.
  EXPECT_EQ(Utf8DecodeBefore(five.data(), 5, &len), -1);
}

// ---- encoding ----------------------------------------------------------------------

TEST(Utf8Encode, OutOfRangeWritesReplacementAndSurrogatesAreEncoded) {
  char buf[8];
  EXPECT_EQ(Utf8EncodeZ(0x110000, buf), 3);
  EXPECT_EQ(std::string(buf), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf8EncodeZ((uint32_t)UTF8_BAD, buf), 3);
  EXPECT_EQ(std::string(buf), "\xEF\xBF\xBD");
  // A surrogate is encoded like any other three-byte value, so the output is not well-formed UTF-8
  // and Utf8Decode answers UTF8_BAD for it.
  EXPECT_EQ(Utf8EncodeZ(0xD800, buf), 3);
  EXPECT_EQ(std::string(buf), "\xED\xA0\x80");
  EXPECT_EQ(Utf8LenOfCodePoint((uint32_t)UTF8_BAD), 3);  // what the encoder writes
  EXPECT_EQ(Utf8EncodeZ(0x7F, buf), 1);
  EXPECT_EQ(Utf8EncodeZ(0x80, buf), 2);
  EXPECT_EQ(Utf8EncodeZ(0x10000, buf), 4);
}

// ---- lengths and boundaries -----------------------------------------------------------

TEST(Utf8Length, LeadBytesAndCounting) {
  // The length is read off the lead alone and is no proof of validity: F7 answers 4 although no
  // well-formed character starts with it. Bytes that cannot lead answer 1, so a walk still moves
  // on.
  struct {
    unsigned char lead;
    int len;
  } leads[] = {{0x00, 1}, {0x7F, 1}, {0x80, 1}, {0xC1, 1}, {0xC2, 2}, {0xDF, 2},
               {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 1}, {0xFF, 1}};
  for (auto &l : leads) EXPECT_EQ(Utf8LenFromLead(l.lead), l.len) << (int)l.lead;
  EXPECT_EQ(Utf8CharCount("a\xE4\xB8\xAD\xF0\x9F\x98\x80"), 3u);
  // A lead announcing more bytes than remain: the count stops at the NUL.
  std::vector<char> cut = Exact("ab\xF0\x9F");
  // a, b and the cut sequence count as three, although F0 announces four bytes and two are left.
  EXPECT_EQ(Utf8CharCount(cut.data()), 3u);
  std::vector<char> lone = Exact("\xE4");
  EXPECT_EQ(Utf8CharCount(lone.data()), 1u);
}

TEST(Utf8Length, AlignMovesOffContinuationBytes) {
  const char *t = "a\xE4\xB8\xAD" "b";
  // Offset 2 is inside the hanzi. A negative direction goes back to its lead at 1, a positive one
  // goes on to the next character at 4. An offset already on a boundary stays.
  EXPECT_EQ(Utf8AlignToChar(t, 2, -1), 1);
  EXPECT_EQ(Utf8AlignToChar(t, 3, +1), 4);
  EXPECT_EQ(Utf8AlignToChar(t, 4, -1), 4);
  EXPECT_EQ(Utf8AlignToChar(t, 0, +1), 0);
  // The search stops at offset 0 even though the byte there is itself a continuation byte.
  EXPECT_EQ(Utf8AlignToChar("\x80\x80", 1, -1), 0);
}

TEST(Utf8Truncate, CutsOnlyAnIncompleteLastCharacter) {
  struct Case {
    const char *bytes;
    size_t in, out;
  } cases[] = {
      {"ab\xE4\xB8", 4, 2},
      {"ab\xE4\xB8\xAD", 5, 5},
      {"ab\xE4", 3, 2},
      {"ab", 2, 2},
      {"\xF0\x9F\x98", 3, 0},
      {"", 0, 0},
      // Stray continuation bytes after a complete character are no incomplete
      // character: cutting there would drop good text and, when the buffer holds
      // nothing else, leave a line reader without progress.
      {"\xC3\xA9\xA9", 3, 3},
      {"\x80\x80\x80", 3, 3},
      {"a\x80", 2, 2},
  };
  for (const Case &c : cases) {
    char buf[16];
    memcpy(buf, c.bytes, c.in);
    // The terminator is placed at the length handed in, so text and length agree before the cut.
    buf[c.in] = 0;
    EXPECT_EQ(Utf8TruncateAtChar(buf, c.in), c.out) << testing::PrintToString(c.bytes);
    // After a cut the buffer has to end at the new length, not just report it.
    if (c.out < c.in) {
      EXPECT_EQ(buf[c.out], 0);
    }
  }
  char buf[] = "ab\xE4\xB8";
  Utf8TruncateAtChar(buf, 4);
  EXPECT_STREQ(buf, "ab");
}

// The size includes the NUL: 7 holds two three-byte characters, while 6 leaves five bytes for
// text, one too few for the second.
TEST(Utf8Test, CopyWholeNeverSplitsACharacter) {
  const std::string zhongguo = "\xE4\xB8\xAD\xE5\x9B\xBD";  // 中国
  struct Case {
    size_t size;
    const char *expected;
  } cases[] = {
      {7, "\xE4\xB8\xAD\xE5\x9B\xBD"},  // room for all
      {6, "\xE4\xB8\xAD"},                 // 国 would be cut: only 中
      {4, "\xE4\xB8\xAD"},
      {3, ""},
      {1, ""},
  };
  for (const Case &c : cases) {
    char out[8];
    // Filling with x makes a missing terminator visible, since the comparison would then run on
    // into the x bytes.
    memset(out, 'x', sizeof out);
    Utf8CopyWhole(out, c.size, zhongguo.data(), zhongguo.size());
    EXPECT_STREQ(out, c.expected) << c.size;
  }
  char untouched = 'x';
  // With size 0 there is no room even for the NUL, so nothing may be written.
  Utf8CopyWhole(&untouched, 0, zhongguo.data(), zhongguo.size());
  EXPECT_EQ(untouched, 'x');
}

// ---- conversions ---------------------------------------------------------------------------

TEST(Utf8Convert, Uni32RoundTripAndOverflow) {
  uint32_t u[8];
  // The size counts array elements, the terminator included, while the result leaves the
  // terminator out.
  EXPECT_EQ(Utf8ToUni32(u, "a\xE4\xB8\xAD\x80" "\xF0\x9F\x98\x80", 8), 4);
  EXPECT_EQ(u[0], 'a');
  EXPECT_EQ(u[1], 0x4E2Du);
  EXPECT_EQ(u[2], (uint32_t)UTF8_BAD);  // the error is kept in place
  EXPECT_EQ(u[3], 0x1F600u);
  EXPECT_EQ(u[4], 0u);
  // Exactly full fits; one more does not, and the array stays terminated.
  EXPECT_EQ(Utf8ToUni32(u, "abc", 4), 3);
  EXPECT_EQ(Utf8ToUni32(u, "abcd", 4), -1);
  EXPECT_EQ(u[3], 0u);
  // Size 0 cannot hold even the terminator, so the empty result is an error and not a length of 0.
  EXPECT_EQ(Utf8ToUni32(u, "a", 0), -1);
  EXPECT_EQ(Utf8ToUni32(nullptr, "a", 4), -1);

  const uint32_t zhongwen[] = {0x4E2D, 0x6587, 0};
  char b[4];
  // The first character takes 3 bytes and the NUL the fourth. On overflow the whole characters
  // that fit stay in the buffer, terminated, and the answer is -1.
  EXPECT_EQ(Uni32ToUtf8(b, zhongwen, sizeof b), -1);
  EXPECT_EQ(std::string(b), "\xE4\xB8\xAD");
  char big[16];
  EXPECT_EQ(Uni32ToUtf8(big, zhongwen, 7), 6);
  EXPECT_EQ(std::string(big), "\xE4\xB8\xAD\xE6\x96\x87");
  EXPECT_EQ(Uni32Utf8Bytes(zhongwen), 6u);
  const uint32_t bad[] = {0x110000, 0};
  EXPECT_EQ(Uni32ToUtf8(big, bad, sizeof big), 3);  // U+FFFD, as counted
  // The byte count and the converter must treat a bad value alike, or a buffer sized by the count
  // would be too small.
  EXPECT_EQ(Uni32Utf8Bytes(bad), 3u);
}

// Broken UTF-8 is dropped here, unlike in Utf8ToUni32, which keeps an error value in its place.
// The count is therefore 1 for a, 2 for the surrogate pair and 1 for the hanzi, 4 in all.
TEST(Utf8Convert, Utf16PairsErrorsAndLimits) {
  uint16_t w[8];
  const char *text = "a\xF0\x9F\x98\x80\xFF" "\xE4\xB8\xAD";
  EXPECT_EQ(Utf8Utf16Units(text), 4u);
  EXPECT_EQ(Utf8ToUtf16(w, text, 8), 4);  // the bad byte is dropped
  const uint16_t want[] = {'a', 0xD83D, 0xDE00, 0x4E2D, 0};
  EXPECT_EQ(0, memcmp(w, want, sizeof want));
  // a, the pair and the terminator need four units. With three, the pair is left out whole, not
  // split into a lone high surrogate.
  EXPECT_EQ(Utf8ToUtf16(w, text, 3), -1);  // the pair does not fit after 'a'
  EXPECT_EQ(w[0], 'a');
  EXPECT_EQ(w[1], 0);

  char b[16];
  EXPECT_EQ(Utf16ToUtf8(b, want, sizeof b), 8);
  EXPECT_EQ(std::string(b), "a\xF0\x9F\x98\x80\xE4\xB8\xAD");
  EXPECT_EQ(Utf16Utf8Bytes(want), 8u);
  // a and the four-byte character fill all five bytes, which leaves no room for the NUL.
  EXPECT_EQ(Utf16ToUtf8(b, want, 5), -1);  // full: still terminated
  EXPECT_EQ(std::string(b), "a");

  const uint16_t loneHigh[] = {'x', 0xD83D, 'y', 0};
  // A high surrogate with no partner stops the conversion. The text before it is kept, and the
  // byte count stops at the same place.
  EXPECT_EQ(Utf16ToUtf8(b, loneHigh, sizeof b), -1);
  EXPECT_EQ(std::string(b), "x");
  EXPECT_EQ(Utf16Utf8Bytes(loneHigh), 1u);
  const uint16_t loneLow[] = {0xDC00, 0};
  // A low surrogate on its own is no error: it is encoded as three bytes, in contrast to the lone
  // high one above.
  EXPECT_EQ(Utf16ToUtf8(b, loneLow, sizeof b), 3);
  EXPECT_EQ(std::string(b), "\xED\xB0\x80");

  // Counted: a pair cut by the count is broken even when the array goes on.
  EXPECT_EQ(Utf16NToUtf8(b, sizeof b, want, 2), -1);
  EXPECT_EQ(Utf16NUtf8Bytes(want, 2), 1u);
  EXPECT_EQ(Utf16NToUtf8(b, sizeof b, want, 3), 5);
  EXPECT_EQ(Utf16NUtf8Bytes(want, 4), 8u);
}

TEST(Uni32Text, CompareFindCopyAndPutIsNew) {
  const uint32_t a[] = {'a', 0x4E2D, 0};
  const uint32_t b[] = {'a', (uint32_t)UTF8_BAD, 0};
  uint32_t c[3];
  EXPECT_EQ(Uni32Length(a), 2u);
  // Uni32Copy answers its destination, so it can stand inside another call. c has room for exactly
  // two characters and the terminator.
  EXPECT_EQ(Uni32Compare(a, Uni32Copy(c, a)), 0);
  EXPECT_EQ(Uni32Compare(a, b), -1);  // unsigned: the error value sorts last
  EXPECT_EQ(Uni32Compare(b, a), 1);
  const uint32_t ab[] = {'a', 0};
  EXPECT_EQ(Uni32Compare(ab, a), -1);
  EXPECT_EQ(Uni32FindChar(a, 0x4E2D), a + 1);
  EXPECT_EQ(Uni32FindChar(a, 'z'), nullptr);

  uint32_t list[3] = {};
  // The arguments are the array, its capacity, the index to write and the value. The answer is 1
  // when no earlier entry holds that value.
  EXPECT_EQ(Uni32PutIsNew(list, 3, 0, 0x4E2D), 1);
  EXPECT_EQ(Uni32PutIsNew(list, 3, 1, 0x6587), 1);
  EXPECT_EQ(Uni32PutIsNew(list, 3, 2, 0x4E2D), 0);
  EXPECT_EQ(list[2], 0x4E2Du);  // stored all the same
  // Index 3 is outside an array of three, so the answer is 0 although x is not in the list.
  EXPECT_EQ(Uni32PutIsNew(list, 3, 3, 'x'), 0);

  EXPECT_EQ(UniFromSurrogates(UniHighSurrogate(0x10FFFF), UniLowSurrogate(0x10FFFF)), 0x10FFFFu);
  // 1F600 less 10000 is F600. Its upper ten bits, 3D, are added to D800 and its lower ten, 200, to
  // DC00.
  EXPECT_EQ(UniHighSurrogate(0x1F600), 0xD83D);
  EXPECT_EQ(UniLowSurrogate(0x1F600), 0xDE00);
}

// ---- classification ------------------------------------------------------------------------

TEST(UniClass, TableOfBoundaries) {
  // Related classes are asked about the same code points on purpose, because they overlap without
  // being equal. U+FA10 is a compatibility ideograph, unihan and hanzi-like but not hanzi; its
  // neighbour U+FA11 is hanzi. Most rows sit at the edge of a range, so moving a limit by one
  // shows up here.
  struct Case {
    const char *test;
    int (*fn)(uint32_t);
    uint32_t cp;
    // Compared for equality, so these functions must answer exactly 1 for yes, not just any
    // nonzero value.
    int want;
  } cases[] = {
      {"scalar", UniIsScalar, 0, 0},
      {"scalar", UniIsScalar, 1, 1},
      {"scalar", UniIsScalar, 0xD7FF, 1},
      {"scalar", UniIsScalar, 0xDFFF, 0},
      {"scalar", UniIsScalar, 0x10FFFF, 1},
      {"scalar", UniIsScalar, 0x110000, 0},
      {"nonchar", UniIsNonchar, 0xFDD0, 1},
      {"nonchar", UniIsNonchar, 0xFDEF, 1},
      {"nonchar", UniIsNonchar, 0xFDF0, 0},
      {"nonchar", UniIsNonchar, 0xFFFE, 1},
      {"nonchar", UniIsNonchar, 0x10FFFF, 1},
      {"nonchar", UniIsNonchar, 0x1FFFD, 0},
      {"nonchar", UniIsNonchar, (uint32_t)UTF8_BAD, 1},
      {"private", UniIsPrivateUse, 0xF0001, 1},
      {"private", UniIsPrivateUse, 0xFFFFE, 0},
      {"private", UniIsPrivateUse, 0x10FFFD, 1},
      {"own", UniIsOwnPrivate, 0xEFFF, 0},
      {"own", UniIsOwnPrivate, 0xECCC, 0},
      {"own", UniIsOwnPrivate, 0xE091, 0},
      {"own", UniIsOwnPrivate, 0xE000, 1},
      {"own", UniIsOwnPrivate, 0xF0001, 0},
      {"own", UniIsOwnPrivate, 0x100000, 1},
      {"ownBMP", UniIsOwnPrivateBMP, 0x100000, 0},
      {"ownBMP", UniIsOwnPrivateBMP, 0xF8FF, 1},
      {"unified", UniIsUnifiedCompat, 0xFA0E, 1},
      {"unified", UniIsUnifiedCompat, 0xFA10, 0},
      {"unified", UniIsUnifiedCompat, 0xFA1F, 1},
      {"unified", UniIsUnifiedCompat, 0xFA20, 0},
      {"unified", UniIsUnifiedCompat, 0xFA29, 1},
      {"unified", UniIsUnifiedCompat, 0xFA2A, 0},
      {"hanzi", UniIsHanzi, 0x3007, 1},
      {"hanzi", UniIsHanzi, 0x3006, 0},
      {"hanzi", UniIsHanzi, 0x4DB5, 1},
      // The ideographs come from ICU: Unicode 15's, up to Extension H.
      {"hanzi", UniIsHanzi, 0x4DB6, 1},
      {"hanzi", UniIsHanzi, 0x4DBF, 1},
      {"hanzi", UniIsHanzi, 0x4DC0, 0},
      {"hanzi", UniIsHanzi, 0x9FE0, 1},
      {"hanzi", UniIsHanzi, 0x2CEA1, 1},
      {"hanzi", UniIsHanzi, 0x2CEA2, 0},
      {"hanzi", UniIsHanzi, 0x2CEB0, 1},
      {"hanzi", UniIsHanzi, 0x30000, 1},
      {"hanzi", UniIsHanzi, 0x31350, 1},
      {"hanzi", UniIsHanzi, 0x323B0, 0},
      {"unihan", UniIsUnihan, 0x9FE0, 1},
      {"unihan", UniIsUnihan, 0x4DB6, 1},
      {"unihan", UniIsUnihan, 0x30000, 1},
      {"unihan", UniIsUnihan, 0xFA10, 1},
      {"unihan", UniIsUnihan, 0xFA6E, 0},
      {"unihan", UniIsUnihan, 0x2FA1D, 1},
      {"unihan", UniIsUnihan, 0x2FA1E, 0},
      {"unihan", UniIsUnihan, 0x3007, 0},
      {"unihan", UniIsUnihan, 0x2E80, 0},
      {"unihan", UniIsUnihan, 0xE000, 0},
      {"hanzi", UniIsHanzi, 0xF0001, 0},
      {"hanzi", UniIsHanzi, 0xFA10, 0},
      {"hanzi", UniIsHanzi, 0xFA11, 1},
      {"hanzi", UniIsHanzi, 0x2E80, 1},
      {"hanzi", UniIsHanzi, 0x31EF, 1},
      {"hanzi", UniIsHanzi, 0x3001, 0},
      {"hanzi", UniIsHanzi, (uint32_t)UTF8_BAD, 0},
      {"hanziLike", UniIsHanziLike, 0x3001, 1},
      {"hanziLike", UniIsHanziLike, 0xFA10, 1},
      {"hanziLike", UniIsHanziLike, 0x100000, 0},
      {"hanziLike", UniIsHanziLike, 0xE000, 1},
      {"hanziLike", UniIsHanziLike, 0x2F800, 1},
      {"compat", UniIsCompatIdeograph, 0xFA10, 1},
      {"compat", UniIsCompatIdeograph, 0xFA0E, 0},
      {"compat", UniIsCompatIdeograph, 0xF900, 1},
      {"compat", UniIsCompatIdeograph, 0xFA6E, 0},
      {"compat", UniIsCompatIdeograph, 0xFAD9, 1},
      {"compat", UniIsCompatIdeograph, 0x2FA1D, 1},
      {"compat", UniIsCompatIdeograph, 0x2FA1E, 0},
      {"punctA", UniIsCJKPunctA, 0x2026, 1},
      {"punctA", UniIsCJKPunctA, 0x2025, 0},
      {"punctA", UniIsCJKPunctA, 0x28FF, 1},
      {"fullwidth", UniIsFullWidthSymbol, 0xFF01, 1},
      {"fullwidth", UniIsFullWidthSymbol, 0x268A, 0},
      {"fullwidth", UniIsFullWidthSymbol, 0x2690, 1},
      {"fullwidth", UniIsFullWidthSymbol, 0x2B12, 0},
      {"fullwidth", UniIsFullWidthSymbol, 0xFA10, 1},
      {"fullwidth", UniIsFullWidthSymbol, 0x41, 0},
      {"space", UniIsSpace, 0x3000, 1},
      {"space", UniIsSpace, 0xA0, 0},
      {"space", UniIsSpace, '\r', 0},
      {"spaceNbsp", UniIsSpaceOrNbsp, 0xA0, 1},
      {"accent", UniIsAccentMark, 0x323, 1},
      {"accent", UniIsAccentMark, 0x305, 0},
      {"tone", UniIsToneMark, 0x30C, 1},
      {"tone", UniIsToneMark, 0x305, 0},
      {"tone", UniIsToneMark, 0x2C7, 1},
      {"tone", UniIsToneMark, 0x323, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.fn(c.cp), c.want) << c.test << " U+" << std::hex << c.cp;
}

// The answers given without ICU are ICU's own, over the whole code space.
TEST(UniClass, UnifiedIdeographsAgreeWithIcuEverywhere) {
  // Stops the test here when ICU cannot be opened, before the first call into it.
  ASSERT_TRUE(IcuLibraryLoaded());
  int mismatches = 0;
  // Surrogates and unassigned code points are included. The loop gives up after five differences,
  // so that a wrong range does not flood the log.
  for (uint32_t cp = 0; cp <= 0x10FFFF && mismatches < 5; cp++) {
    bool icu = kvicu::u_hasBinaryProperty((UChar32)cp, UCHAR_UNIFIED_IDEOGRAPH);
    if ((UniIsUnifiedIdeograph(cp) != 0) != icu) {
      ADD_FAILURE() << "U+" << std::hex << cp << " ICU says " << icu;
      mismatches++;
    }
  }
}

// Telling the characters of common text apart (hanzi, pinyin, punctuation,
// the program's private glyphs) does not open ICU, which costs the first
// drawing of a window 10 ms or more.  Run in a fresh process, where nothing
// has opened ICU yet.
TEST(UniClass, CommonTextIsClassedWithoutOpeningIcu) {
  // This style starts the test program anew for the child. The fast style only forks, and the
  // child would inherit an ICU that an earlier test had opened.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ClassCommonTextAndExit(), testing::ExitedWithCode(0), "");
}

// From U+FDCF the step passes the 32 noncharacters FDD0 to FDEF. From U+10FFFD only two
// noncharacters are left, so the answer is the end mark.
TEST(UniClass, NextScalarSkipsSurrogatesAndNoncharacters) {
  EXPECT_EQ(UniNextScalar(0), 1u);
  EXPECT_EQ(UniNextScalar(0xD7FF), 0xE000u);
  EXPECT_EQ(UniNextScalar(0xFDCF), 0xFDF0u);
  EXPECT_EQ(UniNextScalar(0xFFFD), 0x10000u);
  EXPECT_EQ(UniNextScalar(0x1FFFD), 0x20000u);
  EXPECT_EQ(UniNextScalar(0x10FFFD), UNI_PAST_END);
  EXPECT_EQ(UniNextScalar(0x10FFFF), UNI_PAST_END);
  EXPECT_EQ(UniNextScalar((uint32_t)UTF8_BAD), UNI_PAST_END);
  // Adding 1 to this value wraps to 0, which must not restart the walk at the first character.
  EXPECT_EQ(UniNextScalar(0xFFFFFFFFu), UNI_PAST_END);
}

// ---- mappings --------------------------------------------------------------------------------

TEST(UniMap, SpacingMarksAndDotBelow) {
  EXPECT_EQ(UniSpacingMark(0x300), 0x2CBu);
  EXPECT_EQ(UniSpacingMark(0x324), 0xA8u);
  EXPECT_EQ(UniSpacingMark(0x331), 0x2CDu);
  // A mark without a spacing form comes back unchanged, so the result can be used without a test
  // for failure.
  EXPECT_EQ(UniSpacingMark(0x305), 0x305u);
  const char *vowels = "AEIOUaeiou";
  for (const char *v = vowels; *v; v++) {
    // The result is signed because -1 means that the letter has no dotted form, as for b below.
    int dotted = UniAddDotBelow((uint32_t)*v);
    ASSERT_GT(dotted, 0) << *v;
    EXPECT_EQ(UniRemoveDotBelow((uint32_t)dotted), *v);
  }
  EXPECT_EQ(UniAddDotBelow('u'), 0x1EE5);
  EXPECT_EQ(UniAddDotBelow('b'), -1);
  EXPECT_EQ(UniRemoveDotBelow('a'), -1);
}

// 64 inputs that land in 64 places without a repeat must fill them all. The forward mapping takes
// an index from 0, while the way back gives the hexagram's code point, U+4DC0 plus that index.
TEST(UniMap, HexagramsMapBothWaysAsAPermutation) {
  bool seen[64] = {};
  for (uint32_t i = 0; i < 64; i++) {
    uint32_t p = UniHexagramToPrivate(i);
    ASSERT_GE(p, 0xF000u);
    ASSERT_LT(p, 0xF040u);
    EXPECT_FALSE(seen[p - 0xF000]);
    seen[p - 0xF000] = true;
    EXPECT_EQ(UniPrivateToHexagram(p), 0x4DC0 + i);
  }
  EXPECT_EQ(UniHexagramToPrivate(1), 0xF03Fu);
  // The index is taken modulo 64, so 66 stands for 2.
  EXPECT_EQ(UniHexagramToPrivate(64 + 2), 0xF000u + 29);
  // Values just outside F000 to F03F pass through unchanged.
  EXPECT_EQ(UniPrivateToHexagram(0xF040), 0xF040u);
  EXPECT_EQ(UniPrivateToHexagram(0xEFFF), 0xEFFFu);
}

// ---- in-place edits ----------------------------------------------------------------------------

TEST(Utf8Edit, RemoveSpacesAndDotPrivateUse) {
  // The last two bytes are the start of an ideographic space that is cut off. They are no complete
  // space, so they stay.
  char spaced[] = " a\tb\n\xE3\x80\x80\xE4\xB8\xAD \xE3\x80";
  Utf8RemoveSpaces(spaced);
  EXPECT_STREQ(spaced, "ab\xE4\xB8\xAD\xE3\x80");

  // A 3-byte and a 4-byte private character; the 4-byte one shifts the rest.
  char text[] = "x\xEE\x80\x80y\xF3\xB0\x80\x81z\xF4\x8F\xBF\xBD!\xE4\xB8\xAD";
  // Each private character becomes three dots, whatever its length, so the text can shrink but not
  // grow: 18 bytes turn into 16 here, and the edit fits in place.
  Utf8DotPrivateUse(text);
  EXPECT_STREQ(text, "x...y...z...!\xE4\xB8\xAD");
  char broken[] = "\xEE\x80q\xF3\xB0";
  // Both sequences are incomplete, one cut by q and one by the NUL, so neither is taken for a
  // private character.
  Utf8DotPrivateUse(broken);
  EXPECT_STREQ(broken, "\xEE\x80q\xF3\xB0");
}

// ---- the hanzi walk ------------------------------------------------------------------------------

TEST(HanziRanges, WalkVisitsEveryRangeOnceInOrder) {
  HanziRanges r;
  HanziRangesInit(&r);
  EXPECT_EQ(r.count, 14);
  EXPECT_EQ(r.total, 86830);
  EXPECT_EQ(r.magic, KV_MAGIC);
  long visited = 0, notHanzi = 0;
  uint32_t prev = 0;
  int rangeSwitches = 0;
  // Code point 0 marks the end of the walk, and so it cannot be a member of any range.
  for (uint32_t cp = HanziRangesFirst(&r); cp != 0; cp = HanziRangesNext(&r, cp)) {
    // The number handled before a character must equal the steps taken so far. A range that is
    // skipped, repeated or out of order fails at its first character.
    ASSERT_EQ(HanziRangesHandled(&r, cp), visited) << std::hex << cp;
    // Counts each step that is not to the next code point, which also catches a jump backwards.
    // Fourteen ranges give 13 such steps, so no range continues directly where the one before it
    // ended.
    if (prev && cp != prev + 1) rangeSwitches++;
    if (!UniIsHanzi(cp)) notHanzi++;
    prev = cp;
    visited++;
  }
  EXPECT_EQ(visited, r.total);
  EXPECT_EQ(prev, 0xFA29u);
  // Given the end mark, the count is the full total, so a progress figure ends complete.
  EXPECT_EQ(HanziRangesHandled(&r, 0), r.total);
  EXPECT_EQ(rangeSwitches, 13);
  EXPECT_EQ(notHanzi, 3);        // EFFF, ECCC, E091 lie inside E000..F8FF
  // The walk restarts.
  EXPECT_EQ(HanziRangesFirst(&r), 0x4E00u);
  // The walk is not in code point order: the block from U+4E00 comes first and the lower one from
  // U+3400 follows it.
  EXPECT_EQ(HanziRangesNext(&r, 0x9FFF), 0x3400u);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodel/ch_w.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/ch_opt.h"
#include "core/ch_str.h"
#include "core/ch_utf8.h"
#include "shell/common/ch_layers.h"
#include "textmodel/ch_uses.h"
#include "textmodel/tests/wj_fixture.h"
#include "windows/ch_la.h"

namespace {

std::string Repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

// Four bytes are the longest UTF-8 form, so b holds one character of up to four bytes and the
// closing NUL.
std::string Utf8(uint32_t cp) {
  char b[5];
  Utf8EncodeZ(cp, b);
  return b;
}

// Gives a test one new text, w_, made after the base fixture is set up and freed before it is torn
// down.
class WjTest : public BlockStoreTest {
 protected:
  void SetUp() override {
    BlockStoreTest::SetUp();
    // The flag belongs to the whole program, and clearing it on one text does not lower it, so a
    // value left by an earlier test has to be cleared here.
    WjAnyModified(OPT_CLEAR);
    w_ = WjNew();
    ASSERT_NE(w_, nullptr);
  }
  void TearDown() override {
    WjFree(w_);
    BlockStoreTest::TearDown();
  }
  // A fresh text holding s, cursor at `pos`.
  void Set(const std::string &s, uint32_t pos = 0) {
    // A failed ASSERT returns only from this helper; the test that called it runs on.
    ASSERT_EQ(WjClear(w_), KV_OK);
    ASSERT_EQ(WjAppendBytes(w_, s.data(), (uint32_t)s.size()), KV_OK);
    // Appending leaves the cursor at the end of the text, so the seek must come last.
    ASSERT_EQ(WjSeek(w_, pos), KV_OK);
  }
  Wenjian *w_ = nullptr;
};

// ---- life, flags and title -----------------------------------------------------------

TEST_F(WjTest, ClearEmptiesTheTextButKeepsTitleFlagsAndOwner) {
  WjSetTitle(w_, "Kept");
  WjModified(w_, OPT_SET);
  WjNoSave(w_, OPT_SET);
  // The address is a marker that the test only compares with what WjVindo answers later.
  WjSetVindo(w_, reinterpret_cast<Vindo *>(0x10));
  WjAppendLine(w_, "one");
  WjAppendLine(w_, "two");
  WjSetSel(w_, 1, 5);
  WjSetCaretX(w_, 12.5);
  // A count that cannot be right for an empty text, so that the 1 expected below shows WjClear
  // rebuilt the table: one row, starting at offset 0.
  WjLineArray(w_)->count = 7;
  ASSERT_EQ(WjLineCount(w_), 2u);

  ASSERT_EQ(WjClear(w_), KV_OK);
  EXPECT_EQ(WjContents(w_), "");
  EXPECT_EQ(WjLineCount(w_), 0u);
  EXPECT_EQ(WjCaretX(w_), 0.0);
  // Starting from 9 shows that WjGetSel writes the 0 itself.
  uint32_t s = 9, e = 9;
  EXPECT_EQ(WjGetSel(w_, &s, &e), 0u);
  EXPECT_EQ(s, 0u);
  EXPECT_EQ(WjLineArray(w_)->count, 1);
  EXPECT_EQ(WjLineArray(w_)->offsets[0], 0u);
  EXPECT_STREQ(WjTitle(w_), "Kept");
  EXPECT_EQ(WjIsModified(w_), 1);
  EXPECT_EQ(WjNoSave(w_, OPT_QUERY), 1);
  EXPECT_EQ(WjVindo(w_), reinterpret_cast<Vindo *>(0x10));
}

TEST_F(WjTest, DamagedRecordIsReportedAndAnsweredWithNothing) {
  // A zeroed record stands for one that WjNew did not make. The answer follows the return type: 0
  // for a length, an error status for a writer, an empty string for the title, and -1 for a
  // character or a search.
  Wenjian bogus{};
  EXPECT_EQ(WjLength(&bogus), 0u);
  EXPECT_EQ(WjAppendStr(&bogus, "x"), KV_ERR_BOGUS_STRUCT);
  EXPECT_STREQ(WjTitle(&bogus), "");
  EXPECT_EQ(WjGetChar(&bogus), -1);
  EXPECT_EQ(WjFindAnchor(&bogus, "a"), -1);
  auto reports = ShowReports();
  ASSERT_FALSE(reports.empty());
  EXPECT_NE(reports[0].find("ch_w"), std::string::npos) << reports[0];
  // Nothing is checked after these two calls; they pass by returning from a null text.
  WjFree(nullptr);
  Wenjian *none = nullptr;
  WjDispose(&none);
}

TEST_F(WjTest, MoveTextPutsSourceInFrontAndFreesIt) {
  Set("def", 1);
  Wenjian *source = WjNew();
  ASSERT_NE(source, nullptr);
  WjAppendStr(source, "abc");
  // The call takes over the source, so neither source nor empty may be freed or used afterwards.
  // The cursor stood at 1, before the "e"; three bytes go in front of it, so it moves to 4.
  EXPECT_EQ(WjMoveTextTo(source, w_), KV_OK);
  EXPECT_EQ(WjContents(w_), "abcdef");
  EXPECT_EQ(WjPos(w_), 4u);  // the cursor stays on the same byte
  Wenjian *empty = WjNew();
  EXPECT_EQ(WjMoveTextTo(empty, w_), KV_OK);
  EXPECT_EQ(WjContents(w_), "abcdef");
}

TEST_F(WjTest, SettingModifiedSetsTheProgramWideFlagOnlyBySetting) {
  // Toggling turns the text's own flag on but leaves the program-wide one at 0. The OPT_SET that
  // follows finds the text already modified and still raises the program-wide flag.
  EXPECT_EQ(WjModified(w_, OPT_TOGGLE), 1);
  EXPECT_EQ(WjAnyModified(OPT_QUERY), 0);
  EXPECT_EQ(WjModified(w_, OPT_SET), 1);
  EXPECT_EQ(WjAnyModified(OPT_QUERY), 1);
  EXPECT_EQ(WjModified(w_, OPT_CLEAR), 0);
  EXPECT_EQ(WjAnyModified(OPT_QUERY), 1);  // only the auto-recovery step clears it
  EXPECT_EQ(WjAnyModified(OPT_CLEAR), 0);
}

TEST_F(WjTest, NeedsSavingOnlyWhenModifiedSavableAndNotEmpty) {
  struct Case {
    const char *text;
    int modified, noSave, needs;
  } cases[] = {{"x", 1, 0, 1}, {"x", 0, 0, 0}, {"x", 1, 1, 0}, {"", 1, 0, 0}};
  for (const Case &c : cases) {
    Set(c.text);
    // WjClear inside Set keeps both flags, so each case has to write both. The 0 or 1 of the table
    // is passed as the option itself.
    WjModified(w_, c.modified);
    WjNoSave(w_, c.noSave);
    EXPECT_EQ(WjNeedsSaving(w_), c.needs) << c.text << c.modified << c.noSave;
  }
}

// A title keeps at most 101 bytes and is cut back to the last character that fits: 33 characters
// of 3 bytes give 99, since a 34th would end at 102; 50 of 2 bytes and 25 of 4 bytes give 100.
TEST_F(WjTest, TitlesAreCutToWholeCharacters) {
  struct Case {
    std::string text;
    size_t kept;
  } cases[] = {
      {Repeat("\xE4\xB8\xAD", 50), 99},        // 150 bytes of 3-byte characters
      {Repeat("\xC3\xA9", 75), 100},           // 2-byte characters
      {Repeat("\xF0\xA0\x80\x80", 38), 100},   // 4-byte characters
      {std::string(150, 'a'), 101},
      {"short", 5},
      {std::string(101, 'b'), 101},
  };
  for (const Case &c : cases) {
    // Cleared first, so that the 1 read below can only come from WjSetTitle.
    WjTitleChanged(w_, OPT_CLEAR);
    WjSetTitle(w_, c.text.c_str());
    EXPECT_EQ(std::string(WjTitle(w_)), c.text.substr(0, c.kept));
    EXPECT_EQ(WjTitleChanged(w_, OPT_QUERY), 1);

    // The formatted title reaches the OS window too: also whole characters,
    // and it leaves titleChanged alone.
    WjTitleChanged(w_, OPT_CLEAR);
    WjTitlePrintF(w_, "%s", c.text.c_str());
    EXPECT_EQ(std::string(WjTitle(w_)), c.text.substr(0, c.kept));
    EXPECT_EQ(WjTitleChanged(w_, OPT_QUERY), 0);
  }
  WjSetTitle(w_, nullptr);
  // The last case of the table left 101 times "b" as the title.
  EXPECT_EQ(std::string(WjTitle(w_)), std::string(101, 'b'));  // NULL changes nothing
}

// ---- positions -------------------------------------------------------------------------------

TEST_F(WjTest, LegalizedPositionsAreCharacterStartsAndKeepTheCursor) {
  // The literal is split before the "b" because a hex escape takes in the hex digits that follow
  // it, and \xAD would swallow the letter.
  Set("a\xE4\xB8\xAD" "b", 4);  // a 中 b: bytes 0, 1..3, 4
  struct {
    uint32_t in, out;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 4}, {5, 5}, {99, 5}};
  // A position inside a character goes back to its first byte, so 2 and 3 give 1, while one past
  // the end gives the length, 5.
  for (auto c : cases) EXPECT_EQ(WjLegalizeUTF8Position(w_, c.in), c.out) << c.in;
  EXPECT_EQ(WjPos(w_), 4u);

  // Both ends lie inside the same character and go back to 1, so the selection becomes empty.
  WjSetSelLegal(w_, 2, 3);
  uint32_t s, e;
  WjGetSel(w_, &s, &e);
  EXPECT_EQ(s, 1u);
  EXPECT_EQ(e, 1u);
  // A value other than 0, to show that WjSelectEnd resets the caret column.
  WjSetCaretX(w_, 3);
  WjSelectEnd(w_);
  WjGetSel(w_, &s, &e);
  EXPECT_EQ(s, 5u);
  EXPECT_EQ(WjCaretX(w_), 0.0);
  EXPECT_TRUE(ShowReports().empty());
}

// The lines start at 0, 3 and 6 and the text is 9 bytes long. From 3 the byte before is the
// newline at 2, which belongs to the first line, so repeated calls walk up line by line until 0
// answers KV_NOT_OK.
TEST_F(WjTest, LineStartGoesToTheLineOfTheByteBeforeTheCursor) {
  struct {
    uint32_t from;
    KVStatus status;
    uint32_t to;
  } cases[] = {
      {0, KV_NOT_OK, 0},  // nothing before
      {1, KV_OK, 0},
      {3, KV_OK, 0},      // start of line 2 -> start of line 1
      {4, KV_OK, 3},      // middle of line 2
      {6, KV_OK, 3},      // start of line 3 -> start of line 2
      {9, KV_OK, 6},      // the end, after the last newline
  };
  for (auto c : cases) {
    Set("l1\nl2\nl3\n", c.from);
    EXPECT_EQ(WjLineStart(w_), c.status) << c.from;
    EXPECT_EQ(WjPos(w_), c.to) << c.from;
  }
}

TEST_F(WjTest, NextLineWithoutContentStopsOnTheLastLine) {
  Set("ab\ncd", 0);
  EXPECT_EQ(WjNextLine(w_), KV_OK);
  EXPECT_EQ(WjPos(w_), 3u);
  EXPECT_EQ(WjNextLine(w_), KV_NOT_OK);
  EXPECT_EQ(WjPos(w_), 3u);
  // The text is 5 bytes long, so 6 lies past its end; the refused seek leaves the cursor where it
  // was.
  EXPECT_EQ(WjSeek(w_, 6), KV_NOT_OK);
  EXPECT_EQ(WjPos(w_), 3u);
}

// ---- readers -------------------------------------------------------------------------------------

TEST_F(WjTest, FullBufferKeepsWholeCharactersAndTheNextReadStartsAtTheCut) {
  // Five characters of 3 bytes, 15 bytes in all. A buffer of 10 keeps one byte for the NUL and
  // takes three of them, 9 bytes; the read after that gets the other 6 and the newline, 7.
  const std::string five = "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE4\xBD\x93\xE5\xA5\xBD";
  Set(five + "\nx");
  char buf[10];
  EXPECT_EQ(WjReadLine(w_, buf, sizeof buf), 9u);
  EXPECT_EQ(std::string(buf), five.substr(0, 9));
  // WjReadLine only looks: it leaves the cursor alone, so the WjGetLine below gets the same 9
  // bytes and then moves.
  EXPECT_EQ(WjPos(w_), 0u);
  EXPECT_EQ(WjGetLine(w_, buf, sizeof buf), 9u);
  EXPECT_EQ(WjPos(w_), 9u);
  EXPECT_EQ(WjGetLine(w_, buf, sizeof buf), 7u);
  EXPECT_EQ(std::string(buf), five.substr(9) + "\n");

  // A buffer that ends inside a character: the cut bytes are read again.
  WjRewind(w_);
  // With the NUL, 8 bytes are free. Two characters take 6 and a third would need 9, so the cursor
  // stops at 6 and not at 8.
  char nine[9];
  EXPECT_EQ(WjGetLine(w_, nine, sizeof nine), 6u);
  EXPECT_EQ(WjPos(w_), 6u);
}

TEST_F(WjTest, LineReadersDifferInNewlineAndCursor) {
  struct {
    // The four readers share one signature, so a single loop can compare whether they keep the
    // newline and whether they move the cursor.
    uint32_t (*read)(Wenjian *, char *, size_t);
    const char *got;
    uint32_t pos;
  } cases[] = {
      {WjReadLine, "ab", 0},
      {WjPeekLine, "ab\n", 0},
      {WjGetLine, "ab\n", 3},
      {WjGetLineNoNewline, "ab", 3},
  };
  char buf[20];
  for (auto c : cases) {
    Set("ab\ncd");
    EXPECT_EQ(c.read(w_, buf, sizeof buf), strlen(c.got));
    EXPECT_STREQ(buf, c.got);
    EXPECT_EQ(WjPos(w_), c.pos);
  }
  Set("ab", 2);
  EXPECT_EQ(WjGetLine(w_, buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "");
  // With a size of 0 there is no room even for the NUL, and the answer is 0.
  EXPECT_EQ(WjReadLineEx(w_, buf, 0, 1, 1), 0u);
}

TEST_F(WjTest, LineSpanStopsAtTheBufferLimitOnACharacterBoundary) {
  std::string line = "a" + Repeat("\xE4\xB8\xAD", 23333) + "\nnext";  // 70000 bytes before the newline
  Set(line, 0);
  // One buffer serves all three reads and is freed once at the end; a later read replaces the text
  // of the one before.
  StrBuf span;
  StrBufInit(&span);
  uint32_t n = WjReadLineSpan(w_, &span);
  EXPECT_EQ(n, 63997u);  // 1 + 3 x 21332: the last whole character under 64000 with the NUL
  EXPECT_EQ(strlen(span.data), n);
  EXPECT_EQ(std::string(span.data, n), line.substr(0, n));
  EXPECT_EQ(WjPos(w_), 0u);
  // The long line takes 70000 bytes and its newline one more, so "next" starts at 70001.
  WjSeek(w_, 70001);
  EXPECT_EQ(WjReadLineSpan(w_, &span), 4u);
  EXPECT_STREQ(span.data, "next");
  WjSeekEndAll(w_);
  EXPECT_EQ(WjReadLineSpan(w_, &span), 0u);
  StrBufFree(&span);
}

// A variant is stored as a code point of 0xF0000 plus its number, right after the character it
// belongs to: 0xF0005 is variant 5. The codes end at 0xFFFFD, and reading a character consumes its
// code, so the next read starts behind both.
TEST_F(WjTest, VariantCodesFollowTheirCharacter) {
  struct Case {
    std::string text;
    int cp, variant, next;
  } cases[] = {
      {Utf8(0x4E00) + Utf8(0xF0005), 0x4E00, 5, -1},
      {Utf8(0x4E00) + Utf8(0xF0000), 0x4E00, 0, -1},        // variant 0, code consumed
      {Utf8(0x4E00) + Utf8(0xFFFFD), 0x4E00, 0xFFFD, -1},   // the last variant
      {Utf8(0x4E00) + Utf8(0xFFFFE), 0x4E00, 0, 0xFFFFE},   // not a variant: the next character
      {Utf8(0x4E00) + "b", 0x4E00, 0, 'b'},
  };
  for (const Case &c : cases) {
    Set(c.text);
    // The -7 shows that variant 0 is written to v and not merely left there.
    int cp = 0, v = -7;
    EXPECT_EQ(WjNextCharVariant(w_, &cp, &v), c.cp);
    EXPECT_EQ(cp, c.cp);
    EXPECT_EQ(v, c.variant);
    EXPECT_EQ(WjGetChar(w_), c.next);
  }
  // Seven code points less one variant code would be wrong here: the text has five code points,
  // and the variant code is not counted, which leaves 4 characters. Variant 0 matches only the
  // bare character, while WjCountChar takes it with or without a code.
  Set(Utf8(0x4E00) + Utf8(0xF0003) + "a" + Utf8(0x4E00) + "\n");
  EXPECT_EQ(WjCountChars(w_), 4u);
  EXPECT_EQ(WjCountCharVariant(w_, 0x4E00, 3), 1u);
  EXPECT_EQ(WjCountCharVariant(w_, 0x4E00, 0), 1u);
  EXPECT_EQ(WjCountChar(w_, 0x4E00), 2u);
  EXPECT_EQ(WjCountLines(w_), 1u);
  EXPECT_EQ(WjPos(w_), 0u);
  EXPECT_TRUE(WjEndsWithNewline(w_));
  // The character fills bytes 0 to 2, so it ends at 3, just before its variant code; position 2
  // lies inside it.
  EXPECT_TRUE(WjCharBeforeIs(w_, 3, 0x4E00));
  EXPECT_FALSE(WjCharBeforeIs(w_, 2, 0x4E00));
  EXPECT_FALSE(WjEndsWithChar(w_, 'a'));
}

// The text is kept as a sorted list, by character and then by variant. The answer tells whether
// the entry was there before the call, so an insertion answers 0 and the same question asked again
// answers 1.
TEST_F(WjTest, HasCharVariantFindsOrInsertsInOrder) {
  WjAppendCharVariant(w_, 0x4E00, 0);
  WjAppendCharVariant(w_, 0x4E00, 2);
  EXPECT_EQ(WjHasCharVariant(w_, 0x4E00, 1, 1), 0);
  EXPECT_EQ(WjContents(w_), Utf8(0x4E00) + Utf8(0x4E00) + Utf8(0xF0001) + Utf8(0x4E00) + Utf8(0xF0002));
  EXPECT_EQ(WjHasCharVariant(w_, 0x4E00, 1, 0), 1);
  EXPECT_EQ(WjHasCharVariant(w_, 0x4E01, 0, 0), 0);  // after everything, not inserted
  EXPECT_EQ(WjHasCharVariant(w_, 0x4E01, 0, 1), 0);  // after everything: at the end
  EXPECT_EQ(WjCountChars(w_), 4u);
  EXPECT_EQ(WjHasCharVariant(w_, 0x4E01, 0, 0), 1);
  // A negative number, a surrogate and a value past the last code point answer 0 and, although
  // insertion is asked for, leave the count at 4.
  for (int bad : {-1, 0xD800, 0x110000}) EXPECT_EQ(WjHasCharVariant(w_, bad, 0, 1), 0) << bad;
  EXPECT_EQ(WjHasCharVariant(nullptr, 0x4E00, 0, 1), 0);
  EXPECT_EQ(WjCountChars(w_), 4u);

  Wenjian *other = WjNew();
  WjCopyAll(other, w_);
  EXPECT_TRUE(WjSameCharVariants(w_, other));
  WjHasCharVariant(other, 0x4E02, 0, 1);
  WjHasCharVariant(w_, 0x4E02, 1, 1);
  EXPECT_FALSE(WjSameCharVariants(w_, other));  // same characters, another variant
  // Each text now gets the entry that only the other one had. They are added in opposite order,
  // but the sorted insertion puts variant 0 before variant 1 in both, so the texts end up equal.
  WjHasCharVariant(w_, 0x4E02, 0, 1);
  WjHasCharVariant(other, 0x4E02, 1, 1);
  int same = -1;
  EXPECT_EQ(WjSameCharacters(w_, other, &same), KV_OK);  // equal as they stand: no normalizing
  EXPECT_EQ(same, 1);
  WjFree(other);
}

TEST_F(WjTest, SameCharactersComparesNfcFormsWithoutChangingTheTexts) {
  // An "e" followed by U+0301 composes to U+00E9, so the first two pairs are equal in NFC. In the
  // last pair the same letter carries an acute and a grave accent, which compose to two different
  // characters.
  struct Case {
    const char *a, *b;
    int same;
  } cases[] = {
      {"cafe\xCC\x81\n", "caf\xC3\xA9\n", 1},  // decomposed against composed
      {"caf\xC3\xA9\n", "cafe\xCC\x81\n", 1},
      {"caf\xC3\xA9", "cafe", 0},                 // both NFC and different
      {"e\xCC\x81", "e\xCC\x80", 0},             // both decomposed, different marks
  };
  for (const Case &c : cases) {
    // The cursor is put at 1, neither the start nor the end, so the check below shows that
    // comparing does not move it.
    Set(c.a, 1);
    Wenjian *b = WjNew();
    WjAppendStr(b, c.b);
    int same = -1;
    EXPECT_EQ(WjSameCharacters(w_, b, &same), KV_OK) << c.a;
    EXPECT_EQ(same, c.same) << c.a << " / " << c.b;
    EXPECT_EQ(WjContents(w_), c.a);
    EXPECT_EQ(WjContents(b), c.b);
    EXPECT_EQ(WjPos(w_), 1u);
    WjFree(b);
  }
}

// ---- searching --------------------------------------------------------------------------------------

TEST_F(WjTest, TagsAnchorsAndAttributesAreFoundFromTheStart) {
  const std::string text =
      "<p>x < y</p>\n<a href='u'>no</a><A NAME='top'>T</A>\n<a id=\"two\">2</a>"
      "<QOV CMD='zi \xE4\xB8\xAD'/>";
  // The cursor starts at the end, so a search can succeed only by going back to the start.
  Set(text, (uint32_t)text.size());
  uint32_t s, e;
  // An anchor matches by name or by id, with tag and attribute names in either case. The value has
  // to match whole, so "to" does not find "top". The hit leaves an empty selection at the tag's
  // first byte.
  EXPECT_EQ(WjFindAnchor(w_, "top"), (int64_t)text.find("<A NAME"));
  WjGetSel(w_, &s, &e);
  EXPECT_EQ(s, text.find("<A NAME"));
  EXPECT_EQ(e, s);
  EXPECT_EQ(WjFindAnchor(w_, "two"), (int64_t)text.find("<a id"));
  EXPECT_EQ(WjFindAnchor(w_, "to"), -1);
  EXPECT_EQ(WjFindTagAttr(w_, "<f tag='qov' att='cmd' val='zi \xE4\xB8\xAD'>"), (int64_t)text.find("<QOV"));
  EXPECT_EQ(WjFindTagAttr(w_, "<f tag='qov' att='cmd' val='zi'>"), -1);
  // The text does have an "a" tag with href "u", yet a description of more than 500 bytes answers
  // -1.
  EXPECT_EQ(WjFindTagAttr(w_, ("<f tag='a' att='href' val='u' x='" + std::string(500, 'x') + "'>").c_str()), -1);

  // A "<" inside a tag restarts it; "x < y</p>" gives "</p>".
  char tag[64];
  // Unlike the searches above, WjNextTag reads on from the cursor, so it has to be put back first.
  WjRewind(w_);
  EXPECT_EQ(WjNextTag(w_, tag, sizeof tag, &s, &e), 3u);
  EXPECT_STREQ(tag, "<p>");
  EXPECT_EQ(WjNextTag(w_, tag, sizeof tag, &s, &e), 4u);
  EXPECT_STREQ(tag, "</p>");
  EXPECT_EQ(s, 8u);
  // The end is exclusive: "</p>" fills bytes 8 to 11.
  EXPECT_EQ(e, 12u);
}

TEST_F(WjTest, TagLongerThanTheBufferIsSkipped) {
  Set("<abcdefgh> <ok>");
  char tag[8];  // tags of up to 6 bytes
  uint32_t s, e;
  // The first tag is 10 bytes long and does not fit. It is passed over without a sign to the
  // caller, and the 0 of the next call means that no tag is left.
  EXPECT_EQ(WjNextTag(w_, tag, sizeof tag, &s, &e), 4u);
  EXPECT_STREQ(tag, "<ok>");
  EXPECT_EQ(WjNextTag(w_, tag, sizeof tag, &s, &e), 0u);
}

// The lines start at 0, 3, 10 and 14. Numbers are compared by value, so "012" finds the line of
// 12, and only at the start of a line, so "3" does not find "l3". The last hits lie before the
// cursor, so the search begins at the top.
TEST_F(WjTest, LinesAreFoundByPrefixOrLeadingNumber) {
  Set("l1\n12 l22\n3 x\nl3");
  EXPECT_EQ(WjFindLineStarting(w_, "12 l"), 3);
  EXPECT_EQ(WjPos(w_), 3u);
  EXPECT_EQ(WjFindLineStarting(w_, "l3"), 14);
  EXPECT_EQ(WjFindLineStarting(w_, "l4"), -1);
  EXPECT_EQ(WjFindLineNumber(w_, "3"), 10);
  EXPECT_EQ(WjPos(w_), 10u);
  EXPECT_EQ(WjFindLineNumber(w_, "012"), 3);
  EXPECT_EQ(WjFindLineNumber(w_, "7"), -1);
}

// ---- writers ---------------------------------------------------------------------------------------

TEST_F(WjTest, RulesAndTrimsLeaveExactlyOneNewline) {
  // WjTrimEnd adds a missing newline as well as cutting extra ones, but a text with nothing
  // besides newlines becomes empty. WjAppendRule and WjEndLine add a newline only when the last
  // line is open, and never to an empty text.
  struct Case {
    KVStatus (*op)(Wenjian *);
    const char *in, *out;
  } cases[] = {
      {WjAppendRule, "", "<hr/>\n"},
      {WjAppendRule, "abc", "abc\n<hr/>\n"},
      {WjAppendRule, "abc\n", "abc\n<hr/>\n"},
      {WjTrimEnd, "a\n\n\n", "a\n"},
      {WjTrimEnd, "", ""},
      {WjTrimEnd, "\n\n", ""},
      {WjTrimEnd, "a", "a\n"},
      {WjStripTrailingNewlines, "a\n\n", "a"},
      {WjTrimStart, "\n\na\n", "a\n"},
      {WjRemoveBlankLines, "\n\na\n\n\nb\n\nc", "a\nb\nc\n"},
      {WjEndLine, "", ""},
      {WjEndLine, "x", "x\n"},
  };
  for (const Case &c : cases) {
    Set(c.in);
    EXPECT_EQ(c.op(w_), KV_OK) << c.in;
    EXPECT_EQ(WjContents(w_), c.out) << c.in;
  }
}

TEST_F(WjTest, LineWritersCountLinesAndPlaceTheCursor) {
  // The line count goes up with the calls that write lines, not with newlines: WjAppendStr with
  // "\n" adds 0, while WjAppendRule adds 2, one for ending "cd" and one for the rule.
  // WjReplaceLine and WjDeleteLine work from the cursor, not from the start of the line, and leave
  // the count alone.
  struct Case {
    const char *what;
    uint32_t pos;  // cursor in "ab\ncd" before
    KVStatus (*op)(Wenjian *);
    const char *out;
    uint32_t after;
    uint64_t lines;
  } cases[] = {
      {"InsertLine", 1, [](Wenjian *w) { return WjInsertLine(w, "XY"); }, "aXY\nb\ncd", 4, 1},
      {"InsertLineHere", 1, [](Wenjian *w) { return WjInsertLineHere(w, "XYZ", 2); }, "aXY\nb\ncd", 1, 1},
      {"AppendLine", 1, [](Wenjian *w) { return WjAppendLine(w, "XY"); }, "ab\ncdXY\n", 8, 1},
      {"AppendLine NULL", 1, [](Wenjian *w) { return WjAppendLine(w, nullptr); }, "a\nb\ncd", 2, 1},
      {"EndLine", 0, WjEndLine, "ab\ncd\n", 6, 1},
      {"AppendRule", 0, WjAppendRule, "ab\ncd\n<hr/>\n", 12, 2},
      {"AppendStr", 0, [](Wenjian *w) { return WjAppendStr(w, "\n"); }, "ab\ncd\n", 6, 0},
      {"ReplaceLine", 1, [](Wenjian *w) { return WjReplaceLine(w, "XYZ", 3); }, "aXYZ\ncd", 1, 0},
      {"ReplaceLine last", 4, [](Wenjian *w) { return WjReplaceLine(w, "Q", 1); }, "ab\ncQ", 4, 0},
      {"DeleteLine", 0, WjDeleteLine, "cd", 0, 0},
      {"DeleteLine last", 3, WjDeleteLine, "ab\n", 3, 0},
      {"InsertCodePoint", 2, [](Wenjian *w) { return WjInsertCodePoint(w, 0x4E2D); }, "ab\xE4\xB8\xAD\ncd", 5, 0},
  };
  for (const Case &c : cases) {
    // WjClear inside Set puts the line count back to 0, so each case counts from there.
    Set("ab\ncd", c.pos);
    EXPECT_EQ(c.op(w_), KV_OK) << c.what;
    EXPECT_EQ(WjContents(w_), c.out) << c.what;
    EXPECT_EQ(WjPos(w_), c.after) << c.what;
    EXPECT_EQ(WjLineCount(w_), c.lines) << c.what;
  }
  // With the cursor at the end, or in an empty text, nothing is left to delete, and that is
  // KV_NOT_OK.
  Set("ab", 2);
  EXPECT_EQ(WjDeleteLine(w_), KV_NOT_OK);
  Set("");
  EXPECT_EQ(WjDeleteLine(w_), KV_NOT_OK);
}

TEST_F(WjTest, SortedLinesGoBeforeTheFirstLineTheyDoNotFollow) {
  Set("b\nd\n");
  // An equal line is not dropped: the new "d" goes in before the old one, which is why the result
  // holds two.
  for (const char *line : {"c", "a", "e", "d", "\xE4\xB8\xAD"}) ASSERT_EQ(WjInsertLineSorted(w_, line), KV_OK);
  EXPECT_EQ(WjContents(w_), "a\nb\nc\nd\nd\ne\n\xE4\xB8\xAD\n");  // bytes above 127 sort last
  Set("b");  // a last line without its newline stays a line of its own
  ASSERT_EQ(WjInsertLineSorted(w_, "c"), KV_OK);
  EXPECT_EQ(WjContents(w_), "b\nc\n");
}

// The mode picks the place and the newline. 'a' and 'N' write at the end; the others write at the
// cursor, where 'I' and 'R' leave it in place and 'R' replaces the rest of the line. The answer is
// the length of the formatted text, 2 for "Z7", without the newline that 'I', 'n' and 'N' add.
TEST_F(WjTest, PrintFAddsByModeAndAnswersTheLength) {
  struct Case {
    int mode;
    const char *out;
    uint32_t after;
    uint64_t lines;
  } cases[] = {
      {'a', "ab\ncdZ7", 7, 0},  {'i', "aZ7b\ncd", 3, 0},   {'I', "aZ7\nb\ncd", 1, 1},
      {'R', "aZ7\ncd", 1, 0},   {'n', "aZ7\nb\ncd", 4, 1}, {'N', "ab\ncdZ7\n", 8, 1},
  };
  for (const Case &c : cases) {
    Set("ab\ncd", 1);
    EXPECT_EQ(WjPrintF(c.mode, w_, "Z%d", 7), 2u) << (char)c.mode;
    EXPECT_EQ(WjContents(w_), c.out) << (char)c.mode;
    EXPECT_EQ(WjPos(w_), c.after) << (char)c.mode;
    EXPECT_EQ(WjLineCount(w_), c.lines) << (char)c.mode;
  }
  EXPECT_TRUE(ShowReports().empty());

  Set("ab", 0);
  // An unknown mode is reported, but the text is not lost: it is appended as a line.
  EXPECT_EQ(WjPrintF('x', w_, "%s", "odd"), 3u);
  EXPECT_EQ(WjContents(w_), "abodd\n");
  EXPECT_EQ(ShowReports(), std::vector<std::string>{"Error:|Unexpected argument in WjPrintF"});

  // An empty result adds nothing, not even the newline that this mode otherwise writes.
  EXPECT_EQ(WjPrintF('N', w_, "%s", ""), 0u);
  EXPECT_EQ(WjContents(w_), "abodd\n");

  // A result past the 3000-byte buffer keeps whole characters only.
  Set("");
  // The 1000 characters need 3000 bytes and the NUL one more, so 999 of them remain, 2997 bytes.
  // The answer is the length after the cut.
  EXPECT_EQ(WjPrintF('a', w_, "%s", Repeat("\xE4\xB8\xAD", 1000).c_str()), 2997u);
  EXPECT_EQ(WjContents(w_), Repeat("\xE4\xB8\xAD", 999));
}

TEST_F(WjTest, FailingStoreIsReportedAsAFullDiskAndKeepsTheText) {
  Set("abc", 3);
  // With 0 the store fails from the first request on, and -1 turns that off again. It has to be
  // off before the checks, so that they and the teardown run on a working store.
  BlwckFailGetsAfterForTest(0);
  EXPECT_NE(WjInsertStr(w_, "more"), KV_OK);
  BlwckFailGetsAfterForTest(-1);
  bool sawDiskFull = false;
  for (const std::string &r : ShowReports()) sawDiskFull |= r.find("(3335)") != std::string::npos;
  EXPECT_TRUE(sawDiskFull);
  EXPECT_EQ(WjContents(w_), "abc");
}

// ---- lazy filling ------------------------------------------------------------------------------------

// A content filler driven by a script of batches; lines of a batch go in
// with WjAppendLine (as the list fillers write), a tail without a newline
// with WjAppendStr.
struct Script {
  std::vector<std::string> batches;
  size_t next = 0;
  // The filler raises depth on entry and lowers it on exit; maxDepth keeps the peak, so 1 proves
  // that it was not called from within itself.
  int calls = 0, depth = 0, maxDepth = 0;
  bool readOwnEnd = false;     // the filler reads past its own end first
  bool okWithNothing = false;  // answers KV_OK without adding
} script;

// Hands out one batch a call and answers KV_OK, then KV_NOT_OK once the batches are used up.
// Draining n batches therefore takes n + 1 calls, which the call counts in the tests rely on.
KVStatus ScriptFiller(Wenjian *w) {
  script.calls++;
  script.maxDepth = std::max(script.maxDepth, ++script.depth);
  KVStatus st = KV_NOT_OK;
  if (script.readOwnEnd) {
    // Reading at the end asks for more text while this call is still producing it, which is the
    // nested request the test is after.
    WjSeekEndAll(w);
    WjGetChar(w);
  }
  if (script.okWithNothing) {
    st = KV_OK;
  } else if (script.next < script.batches.size()) {
    std::string b = script.batches[script.next++];
    size_t nl;
    while ((nl = b.find('\n')) != std::string::npos) {
      WjAppendLine(w, b.substr(0, nl).c_str());
      b.erase(0, nl + 1);
    }
    if (!b.empty()) WjAppendStr(w, b.c_str());
    st = KV_OK;
  }
  script.depth--;
  return st;
}

class WjFillTest : public WjTest {
 protected:
  void SetUp() override {
    WjTest::SetUp();
    // The script is shared by the whole file, so batches and counters of an earlier test would
    // otherwise carry over.
    script = Script{};
    UUResetForTest();
    uses_ = UUNew();
    ASSERT_NE(uses_, nullptr);
    UUSetAppendFiller(uses_, ScriptFiller);
    WjSetUses(w_, uses_);
    WjSetTitle(w_, "Pages");
  }
  void TearDown() override {
    // The list goes first, while the text it was attached to still exists; the base class frees
    // the text afterwards.
    UUFree(uses_);
    UUResetForTest();
    WjTest::TearDown();
  }
  // n pages of ten 8-byte lines ("p00 l00\n"): 80 bytes a page.
  void Pages(int n) {
    for (int p = 0; p < n; p++) {
      std::string page;
      for (int l = 0; l < 10; l++) {
        char line[32];
        snprintf(line, sizeof line, "p%02d l%02d\n", p, l);
        page += line;
      }
      script.batches.push_back(page);
    }
  }
  Uses *uses_ = nullptr;
};

TEST_F(WjFillTest, FarSeekPullsInAsManyPagesAsItNeeds) {
  Pages(20);
  EXPECT_EQ(WjSeek(w_, 350), KV_OK);
  EXPECT_EQ(script.calls, 5);  // 4 pages hold 320 bytes, 5 hold 400
  EXPECT_EQ(WjPos(w_), 350u);
  EXPECT_EQ(WjLength(w_), 400u);
  char line[16];
  WjSeek(w_, 320);
  WjReadLine(w_, line, sizeof line);
  EXPECT_STREQ(line, "p04 l00");

  // The 20 pages hold 1600 bytes. The seek uses up the 15 batches that are left and one more call
  // that ends the list, 5 + 15 + 1 = 21, and then leaves the cursor at 320.
  EXPECT_EQ(WjSeek(w_, 5000), KV_NOT_OK);  // past everything there is
  EXPECT_EQ(script.calls, 21);
  EXPECT_EQ(WjPos(w_), 320u);
  EXPECT_EQ(UUFlags(uses_, OPT_QUERY), 1);  // complete: no more asking
  EXPECT_EQ(WjSeek(w_, 2000), KV_NOT_OK);
  EXPECT_EQ(script.calls, 21);
}

TEST_F(WjFillTest, SeekEndAllDrainsAListButNotAPagedOne) {
  Pages(6);
  uses_->paged = 1;
  // For a paged list the end is that of the text loaded so far, here 0, and the filler is not
  // called.
  EXPECT_EQ(WjSeekEndAll(w_), 0u);
  EXPECT_EQ(script.calls, 0);
  EXPECT_EQ(WjSeek(w_, 100), KV_OK);  // paged lists still grow as they are read
  EXPECT_EQ(script.calls, 2);

  uses_->paged = 0;
  // Two of the six pages are in already. Four more and the call that ends the list bring the count
  // to 7, and 6 x 80 bytes give 480.
  EXPECT_EQ(WjSeekEndAll(w_), 480u);
  EXPECT_EQ(WjPos(w_), 480u);
  EXPECT_EQ(script.calls, 7);
}

// KV_OK has two meanings here: the cursor moved, or more text arrived and the cursor stayed. A
// caller that needs to move has to call again after a fetch.
TEST_F(WjFillTest, NextLineAtTheEndFetchesWithoutMovingThenMovesOn) {
  script.batches = {"a\n", "b\nc"};
  EXPECT_EQ(WjNextLine(w_), KV_OK);  // nothing yet: fetched one line, stays at 0
  EXPECT_EQ(WjPos(w_), 0u);
  EXPECT_EQ(WjNextLine(w_), KV_OK);
  EXPECT_EQ(WjPos(w_), 2u);
  EXPECT_EQ(WjNextLine(w_), KV_OK);  // fetched "b\n" and "c"
  EXPECT_EQ(WjPos(w_), 2u);
  EXPECT_EQ(WjNextLine(w_), KV_OK);
  EXPECT_EQ(WjPos(w_), 4u);
  EXPECT_EQ(WjNextLine(w_), KV_NOT_OK);  // "c" is the last line and nothing more comes
  EXPECT_EQ(WjPos(w_), 4u);
}

TEST_F(WjFillTest, ReadersContinueAcrossBatchesEvenInsideACharacter) {
  // The first batch ends after two of the three bytes of a character. The reader has to fetch on
  // until it meets the newline in the third batch: 1 + 3 + 1 + 1 + 1 = 7 bytes.
  script.batches = {"a\xE4\xB8", "\xAD" "b", "c\nrest"};
  char line[32];
  EXPECT_EQ(WjGetLine(w_, line, sizeof line), 7u);
  EXPECT_STREQ(line, "a\xE4\xB8\xAD" "bc\n");
  EXPECT_EQ(script.calls, 3);

  Wenjian *other = WjNew();
  Uses *u = UUNew();
  UUSetAppendFiller(u, ScriptFiller);
  WjSetUses(other, u);
  script.batches = {"a\xE4\xB8", "\xAD"};
  // The second text has its own list but shares the script, so the script has to be wound back by
  // hand.
  script.next = 0;
  EXPECT_EQ(WjGetChar(other), 'a');
  int len = 0;
  EXPECT_EQ(WjGetCharLen(other, &len), 0x4E2D);  // the cut character, read whole
  EXPECT_EQ(len, 3);
  EXPECT_EQ(WjGetChar(other), -1);
  EXPECT_EQ(WjPos(other), 4u);
  UUFree(u);
  WjFree(other);
}

TEST_F(WjFillTest, FillerReadingItsOwnEndIsNeverReentered) {
  Pages(3);
  script.readOwnEnd = true;
  UUSetKind(w_, UK_CHARS_BY_FREQ);
  EXPECT_EQ(WjSeek(w_, 100), KV_OK);
  EXPECT_EQ(script.maxDepth, 1);
  EXPECT_EQ(script.calls, 2);
  EXPECT_EQ(UUFlags(uses_, OPT_QUERY), 0);  // the refused inner call did not end the list
  auto reports = ShowReports();
  // Both fills run into their own end, yet a single report is expected.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "Database file error:|UUAppend; num=11, title=Pages");
}

TEST_F(WjFillTest, FillerAnsweringOkWithoutTextDoesNotHangReaders) {
  script.okWithNothing = true;
  // A reader cannot go by the filler's KV_OK alone: a call that adds no text has to count as the
  // end, or the loop would not stop. The 8 below is a ceiling for the four reads together, not an
  // exact count.
  EXPECT_EQ(WjSeek(w_, 10), KV_NOT_OK);
  EXPECT_EQ(WjGetChar(w_), -1);
  EXPECT_EQ(WjSeekEndAll(w_), 0u);
  char line[8];
  EXPECT_EQ(WjGetLine(w_, line, sizeof line), 0u);
  EXPECT_LE(script.calls, 8);
}

TEST_F(WjFillTest, SearchesLoadEverythingFirst) {
  script.batches = {"x\n", "<a name='far'>\n", "tail\n"};
  // The second batch already holds the anchor, but the search starts only after the list has been
  // drained. It starts at 2, after "x\n", and its line of 15 bytes puts "tail" at 17.
  EXPECT_EQ(WjFindAnchor(w_, "far"), 2);
  EXPECT_EQ(script.calls, 4);  // three batches and the answer that ends the list
  EXPECT_EQ(WjFindLineStarting(w_, "tai"), 17);
}

int timesFreed;
Wenjian *watched;
// A listener gets nothing but the text being freed, so the count and the text to watch for are
// globals.
void CountFree(Wenjian *freed) {
  if (freed == watched) timesFreed++;
}

// The display-row table comes from the line layout: without its operations
// a text has none.  Freeing tells each listener once, however often it
// registered.
TEST_F(WjTest, TheLineTableComesFromTheLayoutAndFreeingTellsEachListenerOnce) {
  EXPECT_NE(WjLineArray(w_), nullptr);
  // The new operations count for texts made or cleared from now on. The text made next has no
  // table, and clearing it works all the same.
  WjSetLineTableOps({});
  Wenjian *plain = WjNew();
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(WjLineArray(plain), nullptr);
  EXPECT_EQ(WjClear(plain), KV_OK);
  EXPECT_EQ(WjLineArray(plain), nullptr);
  // With the operations back, WjClear gives the text the table it was made without.
  InstallTextHooks();
  EXPECT_EQ(WjClear(plain), KV_OK);
  EXPECT_NE(WjLineArray(plain), nullptr);

  WjAddFreeListener(CountFree);
  WjAddFreeListener(CountFree);
  watched = plain;
  timesFreed = 0;
  WjFree(plain);
  EXPECT_EQ(timesFreed, 1);
  // The test does not take the listener back, so the pointer is dropped to keep a later text at
  // the same address from being counted.
  watched = nullptr;
}

}  // namespace

// Texts made on threads with stores of their own: each thread writes and
// reads a text of several blocks while the program's thread does the same
// in the program's store, which gets none of their blocks; the texts have
// no line table; a second store on one thread is refused; at the end the
// threads are back on the program's store.
TEST_F(WjTest, ThreadsWithStoresOfTheirOwnKeepTheirTextsApart) {
  auto line = [](int who, int k) { return "thread " + std::to_string(who) + " line " + std::to_string(k) + "\n"; };
  auto fill = [&](Wenjian *w, int who) {
    std::string want;
    for (int k = 0; k < 3000; k++) {
      want += line(who, k);
      // WjAppendLine adds the newline itself, so it is cut off here, while the expected text keeps
      // it. The 3000 lines come to 55890 bytes.
      WjAppendLine(w, line(who, k).substr(0, line(who, k).size() - 1).c_str());
    }
    return want;
  };
  const int32_t blocksBefore = BlwckCount();
  // The threads only record what they see, each in its own slot, so no lock is needed; the checks
  // run after the join. A thread that gets no store returns early with own still false, which
  // fails them.
  struct Seen {
    bool own = false, refused = false, noLines = false, backAfter = true;
    std::string text, want;
  } seen[3];
  std::vector<std::thread> threads;
  // The number is captured by value, because the loop may have moved on before the thread reads
  // it.
  for (int who = 0; who < 3; who++)
    threads.emplace_back([&, who] {
      Seen &s = seen[who];
      if (BlwckUsePrivateStore() != KV_OK) return;
      s.own = BlwckPrivateStore();
      s.refused = BlwckUsePrivateStore() == KV_NOT_OK;
      Wenjian *w = WjNew();
      s.noLines = w && !w->lines;
      s.want = fill(w, who);
      // The contents are copied out first; then the text is freed, and only then does the store
      // that holds its blocks end.
      s.text = WjContents(w);
      WjFree(w);
      BlwckEndPrivateStore();
      s.backAfter = !BlwckPrivateStore();
    });
  const std::string want = fill(w_, 9);
  // Taken while the threads may still be running and compared again after the join: the same
  // number shows that they left no blocks in the program's store.
  const int32_t programsBlocks = BlwckCount() - blocksBefore;
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(WjContents(w_), want);
  EXPECT_EQ(BlwckCount() - blocksBefore, programsBlocks);
  for (const Seen &s : seen) {
    EXPECT_TRUE(s.own && s.refused && s.noLines && s.backAfter);
    EXPECT_EQ(s.text, s.want);
  }
  EXPECT_FALSE(BlwckPrivateStore());
}

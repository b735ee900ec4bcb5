// SPDX-License-Identifier: GPL-3.0-or-later
// Bands: parsing and rebuilding band lines, the name tables, sense numbers,
// abridgment marks, and the writers into window texts.
#include "dict/ch_band.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "dict/tests/dict_fixture.h"
#include "shell/common/ch_layers.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_w.h"
#include "windows/ch_uucmd.h"

namespace {

// Parses a copy of line; the record keeps pointing into `buffer`.
KVStatus Parse(Band *band, std::vector<char> &buffer, const std::string &line, int side, int allowLetter) {
  buffer.assign(line.begin(), line.end());
  // The added zero bytes end the string and leave MakeBand room to rebuild a line longer than the
  // one parsed, as when "df" becomes "definition".
  buffer.resize(line.size() + 200, 0);
  BandInit(band, buffer.data(), buffer.size());
  // The last argument keeps failures out of the pending reports; LimitsAreReportedUnlessQuiet
  // relies on it.
  return BandParseLine(band, side, allowLetter, 1);
}

// ---- parsing ----------------------------------------------------------------------------------

struct ParseCase {
  const char *line;
  // Side 0 is the cidian and 1 the yinghan; allowLetter 1 lets a single letter name a band.
  int side, allowLetter;
  KVStatus status;
  // Checked for failing lines too: digits read before a bad name stay in the band.
  const char *digits;
  int code, form;
  // Null where the parse fails and the content is not looked at.
  const char *content;
};

TEST(BandParseLine, DigitsNameFormAndContent) {
  // Some rows differ in one argument only: "2d to see" is a definition with letters allowed and a
  // name error without, and "span" passes on side 1 but not on side 0.
  const ParseCase cases[] = {
      {"12df   to see", 0, 1, KV_OK, "12", B_DF, BAND_FORM_SHORT, "to see"},
      {"2d to see", 0, 1, KV_OK, "2", B_DF, BAND_FORM_LETTER, "to see"},
      {"2d to see", 0, 0, KV_ERR_BAND_NAME, "2", 0, BAND_FORM_NONE, nullptr},
      {"definition\t\t good", 0, 0, KV_OK, "", B_DF, BAND_FORM_LONG, "good"},
      {"h", 0, 1, KV_OK, "", B_HR, BAND_FORM_LETTER, ""},   // "h" is a letter when letters count
      {"h", 0, 0, KV_OK, "", B_HR, BAND_FORM_SHORT, ""},    // and hr's short name when not
      {"hr", 0, 1, KV_OK, "", B_HR, BAND_FORM_LONG, ""},
      {"see \xE3\x80\x80\tx", 0, 1, KV_OK, "", B_SEE, BAND_FORM_SHORT, "x"},  // U+3000 is white space
      {"span   hola", 1, 1, KV_OK, "", B_SPAN, BAND_FORM_SHORT, "hola"},
      {"span   hola", 0, 1, KV_ERR_BAND_NAME, "", 0, BAND_FORM_NONE, nullptr},  // yinghan only
      {"o x", 1, 1, KV_OK, "", B_CONS, BAND_FORM_LETTER, "x"},  // letters name a band on either side
      {"D x", 0, 1, KV_ERR_BAND_NAME, "", 0, BAND_FORM_NONE, nullptr},
      {"\xC3\xA9 x", 0, 1, KV_ERR_BAND_NAME, "", 0, BAND_FORM_NONE, nullptr},  // one character, not a..z
      {" df x", 0, 1, KV_ERR_BAND_NAME, "", 0, BAND_FORM_NONE, nullptr},      // no name
      {"12", 0, 1, KV_ERR_BAND_NAME, "12", 0, BAND_FORM_NONE, nullptr},
  };
  for (const ParseCase &c : cases) {
    SCOPED_TRACE(c.line);
    Band b;
    std::vector<char> buf;
    EXPECT_EQ(Parse(&b, buf, c.line, c.side, c.allowLetter), c.status);
    EXPECT_STREQ(b.digits, c.digits);
    EXPECT_EQ(b.code, c.code);
    EXPECT_EQ(b.form, c.form);
    if (c.content) {
      ASSERT_NE(b.content, nullptr);
      EXPECT_STREQ(b.content, c.content);
      EXPECT_GE(b.content, b.line);  // inside the line buffer
    }
  }
}

TEST(BandParseLine, CommentAfterTheName) {
  Band b;
  std::vector<char> buf;
  // Read as digits "3", name "df", flag '@', comment "x9" up to the first blank, and the content
  // after the blanks.
  ASSERT_EQ(Parse(&b, buf, "3df@x9   rare sense", 0, 1), KV_OK);
  EXPECT_STREQ(b.name, "df");
  EXPECT_EQ(b.commentFlag, '@');
  EXPECT_STREQ(b.comment, "x9");
  EXPECT_STREQ(b.content, "rare sense");
}

TEST(BandParseLine, LimitsAreReportedUnlessQuiet) {
  ErrResetForTest();
  HeadlessReset();
  Band b;
  std::vector<char> buf;
  // The lengths sit at the limits: 20 digits pass and 21 fail, and a comment of 99 characters
  // passes while one of 100 fails.
  const std::string digits21(21, '1'), name51(51, 'x'), comment99(99, 'c'), comment100(100, 'c');
  EXPECT_EQ(Parse(&b, buf, std::string(20, '1') + "df x", 0, 1), KV_OK);
  EXPECT_EQ(Parse(&b, buf, digits21 + "df x", 0, 1), KV_ERR_BAND_DIGITS);
  EXPECT_EQ(Parse(&b, buf, name51 + " x", 0, 1), KV_ERR_BAND_NAME);
  EXPECT_EQ(Parse(&b, buf, "df@" + comment99 + " x", 0, 1), KV_OK);
  EXPECT_EQ(b.comment, comment99);
  EXPECT_EQ(Parse(&b, buf, "df@" + comment100 + " x", 0, 1), KV_ERR_BAND_NAME);
  EXPECT_TRUE(HeadlessShowPendingReports().empty());  // quiet

  std::string line = digits21 + "df x";
  // BandParse gets a writable buffer of its own, with the closing zero added by hand. Unlike the
  // quiet calls above, it must leave exactly one report for the same 21 digits.
  std::vector<char> own(line.begin(), line.end());
  own.push_back(0);
  BandInit(&b, own.data(), own.size());
  EXPECT_EQ(BandParse(&b, 0, 1), KV_ERR_BAND_DIGITS);
  std::vector<std::string> shown = HeadlessShowPendingReports();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("Band digits cannot exceed 20"), std::string::npos) << shown[0];
  ErrResetForTest();
}

// ---- rebuilding ---------------------------------------------------------------------------------

// A small entry in the stored form: every band line rebuilt from its parse
// must come back byte for byte.
const char *const kFixtureEntry[] = {
    "char   \xE5\xA5\xBD",                    // 好
    "1ps   adj.",
    "11df   good; fine",
    "12df@x9   well",
    "ex   \xE2\x88\xBC de | well done",          // ∼
    "2ps   v.",
    "21d like",
    "mw   \xE4\xB8\xAA[\xE5\x80\x8B]",           // 个[個]
    "seealso   2hao [12345]",
    "definition   something @{rare} here @@ and more",
    "gr   A1",
    "ser   1000123",
    "hr",
    "note   copied after the rule",
};

TEST(MakeBand, ParseThenRebuildGivesTheSameLine) {
  // This holds because the fixture lines are already in the form MakeBand writes: three blanks
  // after a name, one after a letter as in "21d like", and the bare name for "hr". Other spacing
  // is left to the next test.
  for (const char *line : kFixtureEntry) {
    SCOPED_TRACE(line);
    Band b;
    std::vector<char> buf;
    ASSERT_EQ(Parse(&b, buf, line, BAND_SIDE_CE, 1), KV_OK);
    ASSERT_EQ(MakeBand(&b, BAND_SIDE_CE), KV_OK);
    EXPECT_STREQ(b.line, line);
  }
}

TEST(MakeBand, NormalisesBlanksAndFormsNames) {
  struct {
    const char *in;
    int form;
    const char *out;
  } cases[] = {
      {"df\t\t  spaced out  \t", BAND_FORM_SHORT, "df   spaced out"},
      {"df x", BAND_FORM_LONG, "definition   x"},
      {"definition x", BAND_FORM_LETTER, "d x"},
      {"gr A1", BAND_FORM_LETTER, "gr A1"},  // no letter: the short name, one blank
      {"hr", BAND_FORM_LONG, "hr"},          // an empty rule is the bare name
      {"h   tail", BAND_FORM_SHORT, "h   tail"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    Band b;
    std::vector<char> buf;
    // Letters are off so that "h   tail" parses as the short name of hr and not as a letter.
    ASSERT_EQ(Parse(&b, buf, c.in, BAND_SIDE_CE, 0), KV_OK);
    // Changing the form between parse and rebuild shows that the name is written from code and
    // form, not copied from the line: "df x" with BAND_FORM_LONG gives "definition   x".
    b.form = c.form;
    ASSERT_EQ(MakeBand(&b, BAND_SIDE_CE), KV_OK);
    EXPECT_STREQ(b.line, c.out);
  }
}

TEST(MakeBand, ContentFromOutsideAndFailuresLeaveTheBuffer) {
  ErrResetForTest();
  HeadlessReset();
  // The 24 bytes hold "3tr   from elsewhere" with its closing zero (21) but not the long content
  // used further down.
  char line[24] = "untouched";
  Band b;
  BandInit(&b, line, sizeof line);
  // The content lies outside the line buffer, and the blanks at both of its ends must go.
  char content[] = "  from elsewhere ";
  b.content = content;
  b.code = B_TR;
  b.form = BAND_FORM_SHORT;
  // No parse has run on this band, so digits, code and form are set by hand.
  strcpy(b.digits, "3");
  ASSERT_EQ(MakeBand(&b, BAND_SIDE_CE), KV_OK);
  EXPECT_STREQ(line, "3tr   from elsewhere");
  EXPECT_STREQ(b.content, "from elsewhere");

  // Filled again so that the check after the three failing calls proves that none of them wrote
  // into the line.
  strcpy(line, "untouched");
  b.content = content;
  b.form = 7;
  EXPECT_EQ(MakeBand(&b, BAND_SIDE_CE), KV_ERR_BAND_FORM);
  // Each step mends what failed before, so every call fails for a reason of its own: first the
  // form, then the band type, then the length.
  b.form = BAND_FORM_LONG;
  b.code = B_SPAN;  // not a cidian band
  EXPECT_EQ(MakeBand(&b, BAND_SIDE_CE), KV_ERR_BAND_TYPE);
  b.code = B_TR;
  char longContent[] = "a translation far too long for the line";
  b.content = longContent;
  EXPECT_EQ(MakeBand(&b, BAND_SIDE_CE), KV_ERR_BAND_LENGTH);
  EXPECT_STREQ(line, "untouched");

  b.code = B_NONE;
  EXPECT_EQ(MakeBand(&b, BAND_SIDE_CE), KV_ERR_BAND_TYPE);
  std::vector<std::string> shown = HeadlessShowPendingReports();
  // One report only: the three failures before leave none, and just the band without a code is
  // reported.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("MakeBand:B_NONE"), std::string::npos);
  ErrResetForTest();
}

TEST(BandTopLine, NamesAndRebuild) {
  struct {
    const char *line;
    int side;
    KVStatus status;
    int form;
    const char *content;
    const char *rebuilt;
  } cases[] = {
      {"pinyin   hao3", 0, KV_OK, BAND_FORM_LONG, "hao3", "pinyin   hao3"},
      {"py\thao3", 0, KV_OK, BAND_FORM_SHORT, "hao3", "py   hao3"},
      {"2hao3", 0, KV_OK, BAND_FORM_LETTER, "2hao3", "2hao3"},
      {"headword   apple", 1, KV_OK, BAND_FORM_LONG, "apple", "headword   apple"},
      {"ehw apple", 1, KV_OK, BAND_FORM_SHORT, "apple", "hw   apple"},
      {"hw apple", 0, KV_OK, BAND_FORM_LETTER, "hw apple", "hw apple"},  // not a cidian name
      {".x9 apple", 1, KV_OK, BAND_FORM_LETTER, "apple", "apple"},
      {"pinyin   ", 0, KV_ERR_PARAM, BAND_FORM_LONG, "", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<char> buf(c.line, c.line + strlen(c.line));
    // Room for a rebuilt line that is longer than the one read: "ehw apple" comes back as "hw
    // apple".
    buf.resize(buf.size() + 40, 0);
    Band b;
    BandInit(&b, buf.data(), buf.size());
    // BandTopLine takes no side argument, so the side has to be in the band before the call.
    b.side = c.side;
    EXPECT_EQ(BandTopLine(&b), c.status);
    EXPECT_EQ(b.form, c.form);
    EXPECT_STREQ(b.content, c.content);
    // Null for the line without content, which is refused and so has nothing to rebuild.
    if (c.rebuilt) {
      ASSERT_EQ(BandMakeTopLine(&b, c.side), KV_OK);
      EXPECT_STREQ(b.line, c.rebuilt);
    }
  }
  // Eight bytes cannot hold "pinyin   zhong1guo2", which takes 20 with its closing zero.
  char small[8] = "pinyin";
  Band b;
  BandInit(&b, small, sizeof small);
  char content[] = "zhong1guo2";
  b.content = content;
  b.form = BAND_FORM_LONG;
  EXPECT_EQ(BandMakeTopLine(&b, 0), KV_ERR_BAND_LENGTH);
  // The content is still too long here, so the form error has to win over the length error.
  b.form = 1;
  EXPECT_EQ(BandMakeTopLine(&b, 0), KV_ERR_BAND_FORM);
}

TEST(BandNameLookup, ByNameOrLetter) {
  struct {
    const char *name;
    // By the rows below, form 4 asks for the long name and 3 for the short one. Form 2 answers
    // "?", and so does a name that the side does not have, such as "span" on side 0.
    int form, side;
    const char *answer;
  } cases[] = {
      {"df", 4, 0, "definition"}, {"definition", 3, 0, "df"}, {"d", 4, 0, "definition"},
      {"k", 3, 1, "seealso"},     {"span", 3, 0, "?"},        {"df", 2, 0, "?"},
      {"q", 4, 1, "ps-extension"}, {"", 3, 0, "?"},
  };
  for (const auto &c : cases) EXPECT_STREQ(BandNameLookup(c.name, c.form, c.side), c.answer) << c.name;
  // No letter from a to z may be left without a band code.
  for (int letter = 'a'; letter <= 'z'; ++letter) EXPECT_NE(BandCodeOfLetter(letter), 0) << char(letter);
}

// ---- sense numbers ----------------------------------------------------------------------------------

std::string SenseText(BandSenseState *state, const char *line, bool atStart) {
  Band b;
  std::vector<char> buf;
  EXPECT_EQ(Parse(&b, buf, line, 0, 1), KV_OK) << line;
  char out[BAND_SENSE_TEXT_SIZE];
  // The state belongs to the caller and carries the counts from one band to the next, so the order
  // of the calls is part of what each test expects.
  BandSenseText(state, &b, atStart, out);
  return out;
}

TEST(BandSenseText, SensesSubSensesAndParts) {
  BandSenseState st{};
  EXPECT_EQ(SenseText(&st, "1df a", true), "\xE2\x91\xA0");  // ①, no blank at the start
  // The flag tells whether the last band got a number: set after "1df", cleared again after "3ex".
  EXPECT_TRUE(st.written);
  EXPECT_EQ(SenseText(&st, "2df b", false), " \xE2\x91\xA1");   // ②
  EXPECT_EQ(SenseText(&st, "21df c", false), " \xE2\x93\x90");  // ⓐ
  EXPECT_EQ(SenseText(&st, "22df d", false), " \xE2\x93\x91");  // ⓑ
  EXPECT_EQ(SenseText(&st, "3ex e", false), "");                // examples get none
  EXPECT_FALSE(st.written);
  EXPECT_EQ(SenseText(&st, "df f", false), "");

  // Digits on the first "ps" band: the sense digit is the second one.
  BandSenseState ps{};
  EXPECT_EQ(SenseText(&ps, "1ps adj.", true), "");
  // At level 1 the first digit belongs to the part of speech. "11df" is therefore sense 1 here,
  // while "21df" above, without a "ps" band, opened a sub-sense.
  EXPECT_EQ(ps.level, 1);
  EXPECT_EQ(SenseText(&ps, "11df a", false), " \xE2\x91\xA0");
  EXPECT_EQ(SenseText(&ps, "12df b", false), " \xE2\x91\xA1");
  EXPECT_EQ(SenseText(&ps, "2ps v.", false), " \xE2\x97\x86");  // ◆, counts start again
  EXPECT_EQ(SenseText(&ps, "21df c", false), " \xE2\x91\xA0");
  EXPECT_EQ(ps.psCount, 2);
}

TEST(BandSenseText, NumbersPastTwentyAndFifty) {
  BandSenseState st{};
  std::vector<std::string> numbers;
  for (int n = 0; n < 52; ++n) {
    // The digit runs 1 to 9, then 0, then 1 again. It only has to change from band to band; the
    // number shown is counted, so the 51st band, "1df x", gets "(51)".
    std::string line = std::to_string((n + 1) % 10) + "df x";
    numbers.push_back(SenseText(&st, line.c_str(), n == 0));
  }
  // The circled numbers lie in three separate stretches of Unicode, 1 to 20, 21 to 35 and 36 to
  // 50. The indexes checked stand on both sides of each join, and index 19 is the 20th sense.
  EXPECT_EQ(numbers[19], " \xE2\x91\xB3");   // ⑳
  EXPECT_EQ(numbers[20], " \xE3\x89\x91");   // ㉑
  EXPECT_EQ(numbers[34], " \xE3\x89\x9F");   // ㉟
  EXPECT_EQ(numbers[35], " \xE3\x8A\xB1");   // ㊱
  EXPECT_EQ(numbers[49], " \xE3\x8A\xBF");   // ㊿
  EXPECT_EQ(numbers[50], " (51)");
  EXPECT_EQ(numbers[51], " (52)");
}

TEST(BandSenseText, SubSenseLettersStopAtZ) {
  BandSenseState st{};
  SenseText(&st, "1df x", true);
  std::string last;
  // The digits stay the same, yet each band counts as a further sub-sense. Thirty of them run past
  // the 26 letters, and the last letter is then kept.
  for (int i = 0; i < 30; ++i) last = SenseText(&st, "11df y", false);
  EXPECT_EQ(last, " \xE2\x93\xA9");  // ⓩ
}

// ---- abridgment ----------------------------------------------------------------------------------

TEST(BandAbridge, AbridgedAndFullDisplays) {
  struct {
    // The abridged form drops what the marks enclose, the full form drops only the marks. "p @{q}
    // r @{s}" becomes "p  r ", with the blanks around the gaps left in, or "p q r s".
    const char *text, *abridged, *full;
  } cases[] = {
      {"a @@b", "a", "a b"},
      {"x @{y} z", "x  z", "x y z"},
      {"@a@ only abridged", " only abridged", ""},
      {"p @{q} r @{s}", "p  r ", "p q r s"},
      {"open @{rare", "open ", "open rare"},
      {"plain", "plain", "plain"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // Both calls change the text in place, so each works on a copy of its own.
    char a[64], f[64];
    strcpy(a, c.text);
    strcpy(f, c.text);
    // Only the row without marks expects KV_NOT_OK, the answer when there is nothing to change.
    bool changes = strcmp(c.text, "plain") != 0;
    EXPECT_EQ(BandAbridge(a), changes ? KV_OK : KV_NOT_OK);
    EXPECT_STREQ(a, c.abridged);
    EXPECT_EQ(BandUnabridge(f), changes ? KV_OK : KV_NOT_OK);
    EXPECT_STREQ(f, c.full);
  }
}

TEST(BandAbridge, RemarksAreNeverTouched) {
  Band b;
  std::vector<char> buf;
  ASSERT_EQ(Parse(&b, buf, "rem   keep @@ this", 0, 0), KV_OK);
  EXPECT_EQ(BandAbridgeByOption(&b, 1), KV_NOT_OK);
  EXPECT_EQ(BandShowFullUnlessRemark(&b), KV_NOT_OK);
  EXPECT_STREQ(b.content, "keep @@ this");
  // The same content under "df" is cut to "keep", which shows that it is the remark band, not the
  // text, that holds the two calls back.
  ASSERT_EQ(Parse(&b, buf, "df   keep @@ this", 0, 0), KV_OK);
  EXPECT_EQ(BandAbridgeByOption(&b, 1), KV_OK);
  EXPECT_STREQ(b.content, "keep");
}

// ---- writers -------------------------------------------------------------------------------------

class BandWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrResetForTest();
    HeadlessReset();
    BandResetForTest();
    // Process number and test name keep tests that run at the same time out of each other's
    // folders.
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("band_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    HeadlessSetTempDir(dir_.string());
    ASSERT_EQ(BlwckCreate(), KV_OK);
    w_ = WjNew();
    ASSERT_NE(w_, nullptr);
    // Every switch starts at 0, so a test turns on just the ones it is about. The magic comes
    // after this because the assignment clears it.
    sw_ = DictHideFlags{};
    sw_.magic = KV_MAGIC;
  }
  void TearDown() override {
    // The text was made after BlwckCreate, so it is freed before BlwckTerminate.
    WjFree(w_);
    BandResetForTest();
    BlwckTerminate();
    HeadlessReset();
    ErrResetForTest();
    std::filesystem::remove_all(dir_);
  }
  std::string Text() {
    std::string out;
    // Rewinding first makes every call give the whole text, however far it was read before.
    WjRewind(w_);
    char buf[4096];
    for (uint32_t n; (n = WjGetLine(w_, buf, sizeof buf)) > 0;) out.append(buf, n);
    return out;
  }
  void Clear() { WjClear(w_); }
  // Parses into the member band, whose buffer stays alive.
  void Use(const std::string &line, int side = BAND_SIDE_CE) {
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_EQ(Parse(&band_, buf_, line, side, 1), KV_OK) << line;
  }
  std::string Button(int kind, const std::string &part) {
    // The name comes from UUCommandName, so the expected text follows the command table.
    // References of the cidian use kind 5, those of the yinghan kind 32.
    return std::string("<qov cmd='") + UUCommandName(kind) + " [" + part + "]' shape='6' />";
  }
  std::filesystem::path dir_;
  Wenjian *w_ = nullptr;
  DictHideFlags sw_;
  Band band_;
  std::vector<char> buf_;
};

TEST_F(BandWriter, BracketLinkCutsTheTextAndWritesAButton) {
  // The text keeps "hao": the blanks before the bracket and all that follows it are cut off. The
  // part inside goes into the button and is also the answer.
  char text[] = "hao   [123] rest";
  const char *part = BandBracketLink(text, w_, 5);
  ASSERT_NE(part, nullptr);
  EXPECT_STREQ(part, "123");
  EXPECT_STREQ(text, "hao");
  EXPECT_EQ(Text(), Button(5, "123"));

  Clear();
  // A bracket that is never closed still cuts the text, but gives no button and a null answer.
  char open[] = "cut here [but no end";
  EXPECT_EQ(BandBracketLink(open, w_, 5), nullptr);
  EXPECT_STREQ(open, "cut here");
  char none[] = "no bracket";
  EXPECT_EQ(BandBracketLink(none, w_, 5), nullptr);
  EXPECT_STREQ(none, "no bracket");
  EXPECT_EQ(Text(), "");
}

TEST_F(BandWriter, BracketLinkArgumentReadsBackExactly) {
  // The bracketed part ends at the first "]", so it cannot hold one.  The
  // button's command is read as a click reads it: one argument, as written.
  for (std::string inner : {"say \"hi\" [x", "o'brien's <b>&%41", "two words", "123"}) {
    Clear();
    std::string line = "see [" + inner + "] rest";
    // A writable copy is needed because BandBracketLink cuts the text in place.
    std::vector<char> text(line.begin(), line.end());
    text.push_back(0);
    ASSERT_NE(BandBracketLink(text.data(), w_, 5), nullptr);
    EXPECT_EQ(CommandArguments(Text()), std::vector<std::string>{inner}) << Text();
    char cmd[1024];
    // A quote or ">" left raw in the button could end the attribute or the tag too early, so the
    // samples hold both. The command must come back as kind 5 with one unchanged argument.
    ASSERT_GT(TagAttrCopy(Text().c_str(), "cmd", cmd, sizeof cmd), 0u) << Text();
    UUArgs request;
    UUArgsInit(&request, 0);
    UUParseCommand(&request, cmd);
    EXPECT_EQ(request.command, 5u) << cmd;
    ASSERT_EQ(request.argCount, 1u) << cmd;
    EXPECT_EQ(std::string(request.args[0]), inner) << cmd;
  }
}

TEST_F(BandWriter, SeeAlsoForms) {
  Use("see   2hao [123]");
  BandSeeAlso(w_, &sw_, 0, &band_, 0);
  EXPECT_EQ(Text(), Button(5, "123") + "See \xC2\xB2hao");  // ²hao

  Clear();
  // With "x" before it the reference gets a blank and an arrow; the "k" band further down, written
  // into an empty text, gets neither.
  WjAppendStr(w_, "x");
  Use("seealso   h\xE1\xBA\xA1o3");  // hạo3: a tone-change mark
  sw_.hideToneChange = 1;
  BandSeeAlso(w_, &sw_, 0, &band_, 0);
  EXPECT_EQ(Text(), "x \xE2\x86\x92See also hao3");  // a blank, →

  Clear();
  Use("k   apple [77]", BAND_SIDE_EC);
  BandSeeAlso(w_, &sw_, 0, &band_, 0);
  EXPECT_EQ(Text(), Button(32, "77") + "See also apple");

  Clear();
  // With both hanzi and pinyin hidden nothing is left to show of a cidian reference, so not even
  // its button may be written.
  sw_.hideHanzi = sw_.hidePinyin = 1;
  Use("see   hao [123]");
  BandSeeAlso(w_, &sw_, 0, &band_, 0);
  EXPECT_EQ(Text(), "");
  Use("see   apple [77]", BAND_SIDE_EC);  // only the cidian hides references
  BandSeeAlso(w_, &sw_, 0, &band_, 0);
  EXPECT_NE(Text(), "");
}

struct WriterCall {
  std::string serial;
  int flags;
};
// The entry writers are plain functions that carry no data of the test, so the calls are recorded
// here and the test clears the list first.
std::vector<WriterCall> gCalls;

KVStatus RecordingWriter(Wenjian *target, const char *serial, int flags, const DictHideFlags *) {
  gCalls.push_back({serial, flags});
  // The marker shows in the text where the nested entry was written.
  WjPrintF('a', target, "[entry %s]", serial);
  return KV_OK;
}

TEST_F(BandWriter, SeeWritesTheReferencedEntryInPlace) {
  gCalls.clear();
  BandSetEntryWriters(RecordingWriter, RecordingWriter);
  const int inlineFlags = BAND_FLAG_NO_FREQ | BAND_FLAG_INLINE_SEE;
  Use("see   hao [123]");
  BandSeeAlso(w_, &sw_, 0, &band_, inlineFlags);
  EXPECT_EQ(Text(), Button(5, "123") + "See hao || [entry 123]");
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].serial, "123");
  // The writer gets the caller's flags with the nested ones added, so that the entry it writes can
  // be told from one that stands alone.
  EXPECT_EQ(gCalls[0].flags, inlineFlags | BAND_FLAGS_OF_NESTED);

  // Not for nested entries, not for see-also, not without both flags.
  Use("see   hao [123]");
  BandSeeAlso(w_, &sw_, 0, &band_, inlineFlags | BAND_FLAG_NESTED);
  Use("seealso   hao [123]");
  BandSeeAlso(w_, &sw_, 0, &band_, inlineFlags);
  Use("seep   hao [123]");
  BandSeeAlso(w_, &sw_, 0, &band_, BAND_FLAG_INLINE_SEE);
  // Still the one call from above: none of the three references may add another.
  EXPECT_EQ(gCalls.size(), 1u);
}

// Two entries that refer to each other: a writer that formats the target
// with its own see band again must come to an end.
int gCycleCalls;
KVStatus CyclingWriter(Wenjian *target, const char *serial, int, const DictHideFlags *switches) {
  ++gCycleCalls;
  char line[64];
  // Entry 1 refers to 2 and every other one to 1, so the chain has no end of its own.
  snprintf(line, sizeof line, "see   back [%s]", strcmp(serial, "1") == 0 ? "2" : "1");
  Band b;
  BandInit(&b, line, sizeof line);
  EXPECT_EQ(BandParseLine(&b, BAND_SIDE_CE, 1, 1), KV_OK);
  // The nested flags received are not passed on, which leaves the depth limit as the only thing
  // that can stop the chain.
  BandSeeAlso(target, switches, WjLength(target), &b, BAND_FLAG_NO_FREQ | BAND_FLAG_INLINE_SEE);
  return KV_OK;
}

TEST_F(BandWriter, ReferencesThatLeadBackEnd) {
  gCycleCalls = 0;
  BandSetEntryWriters(CyclingWriter, CyclingWriter);
  Use("see   there [1]");
  BandSeeAlso(w_, &sw_, 0, &band_, BAND_FLAG_NO_FREQ | BAND_FLAG_INLINE_SEE);
  EXPECT_EQ(gCycleCalls, BAND_SEE_DEPTH_MAX);
  // The depth is given back: the next reference nests as deep again.
  gCycleCalls = 0;
  // The band is used again without a new parse, so the first call must have left its reference
  // readable.
  BandSeeAlso(w_, &sw_, 0, &band_, BAND_FLAG_NO_FREQ | BAND_FLAG_INLINE_SEE);
  EXPECT_EQ(gCycleCalls, BAND_SEE_DEPTH_MAX);
}

TEST_F(BandWriter, GradeLinks) {
  BandGradeLink(w_, "A1", 1);
  EXPECT_EQ(Text(), " <qov value='{A1}' band='gr' />");
  Clear();
  WjAppendStr(w_, "x ");
  // With 1 as last argument a link brings its own blank, as in the empty text above, but not after
  // "x ", where one already stands. "B2" with 0 follows directly, and the grade beginning with "*"
  // writes nothing.
  BandGradeLink(w_, "HSK 3", 1);
  BandGradeLink(w_, "*hidden", 1);
  BandGradeLink(w_, "B2", 0);
  EXPECT_EQ(Text(), "x <qov value='{HSK 3}' band='gr' /><qov value='{B2}' band='gr' />");
}

TEST_F(BandWriter, TildeBecomesTheHeadword) {
  struct {
    // The headword is raised when the tilde opens the content and the content ends like a
    // sentence: "apple" becomes "Apple!" but stays small when it stands alone. The raise must also
    // work on a letter of two bytes, and a null headword leaves the tilde in place.
    const char *content, *headword, *out;
  } cases[] = {
      {"\xE2\x88\xBC de | well \xE2\x88\xBC", "hao", "hao de | well hao"},
      {"\xE2\x88\xBC is good.", "\xC7\x8Ei", "\xC7\x8Di is good."},       // ǎi -> Ǎi
      {"\xE2\x88\xBC!", "apple", "Apple!"},
      {"\xE2\x88\xBC then \xE2\x88\xBC?", "apple", "Apple then apple?"},  // only the first is raised
      {"\xE2\x88\xBC", "apple", "apple"},
      {"x\xE2\x88\xBC\xCC\xA3y \xE2\x88\xBC", "hao", "x\xE2\x88\xBC\xCC\xA3y hao"},  // ∼ with a dot below stays
      {"a \xE2\x88\xBC b", nullptr, "a \xE2\x88\xBC b"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.content);
    Clear();
    Use(std::string("ex   ") + c.content);
    BandReplaceTilde(w_, &band_, c.headword);
    EXPECT_EQ(Text(), c.out);
  }
}

TEST_F(BandWriter, SenseNumbersGoIntoTheText) {
  BandSenseState st{};
  WjAppendStr(w_, "before ");
  // The entry's own text begins here, behind "before ". A number at this very position gets no
  // blank, a later one does.
  uint32_t start = WjLength(w_);
  Use("1df a");
  BandSenseNumber(&st, &band_, w_, start);
  WjAppendStr(w_, "a");
  Use("2df b");
  BandSenseNumber(&st, &band_, w_, start);
  EXPECT_EQ(Text(), "before \xE2\x91\xA0" "a \xE2\x91\xA1");
}

TEST_F(BandWriter, CopyRestAfterTheRule) {
  Wenjian *entry = WjNew();
  ASSERT_NE(entry, nullptr);
  // A remark of more than 5000 characters must vanish as completely as a short one, with no tail
  // of it in the result.
  std::string longRemark = "rem   " + std::string(5000, 'r') + "\n";
  WjAppendStr(entry, "hr\n");
  WjAppendStr(entry, "rem   private\nnote   shown plain\nfree text line\n12df   kept whole\n");
  WjAppendStr(entry, longRemark.c_str());
  // The source ends without a line end, but the copy must have one.
  WjAppendStr(entry, "last line");
  WjRewind(entry);
  char first[16];
  WjGetLine(entry, first, sizeof first);  // the formatter has read the hr band
  Use("hr");
  WjAppendStr(w_, "entry");
  BandCopyRest(w_, entry, &band_);
  // Both remarks are gone and "note" has lost its name, while "12df" keeps digits and name because
  // past the rule it is no longer treated as a band.
  EXPECT_EQ(Text(), "entry\n<hr/>\nshown plain\nfree text line\n12df   kept whole\nlast line\n");
  WjFree(entry);
}

// The full form comes from the conversion the documents install; without it
// a band's content goes in unconverted, without brackets.
TEST_F(BandWriter, WithoutTheConversionAFullFormBandIsWrittenUnconvertedWithoutBrackets) {
  BandSetFullFormWriter(nullptr);
  char content[] = "\xE9\x97\xA8[x]\xE5\x8F\xA3";  // 门[x]口
  Band band{};
  band.content = content;
  BandAppendInFullForm(w_, &band, nullptr);
  // The third argument makes no difference without a conversion: both calls write the same text,
  // with the bracket signs dropped and the "x" between them kept.
  BandAppendInFullForm(w_, &band, "y");
  EXPECT_EQ(Text(), "\xE9\x97\xA8x\xE5\x8F\xA3\xE9\x97\xA8x\xE5\x8F\xA3");
  // Puts back the conversion removed at the start of the test, so that later tests in this process
  // find it.
  InstallTextHooks();
}

}  // namespace

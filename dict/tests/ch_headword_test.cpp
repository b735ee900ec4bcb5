// SPDX-License-Identifier: GPL-3.0-or-later
// Headword forms: expansion of the slash and bracket notation, the first
// and display forms, the full-first rewrite, marking same forms and adding
// a full form.
#include "dict/ch_headword.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ch_utf8.h"

namespace {

// Runs the headword functions on short literals and compares the results as UTF-8 text. Cp turns a
// literal into the zero-terminated code points that the functions take, and Utf8 turns their
// output back. Expand wraps HeadwordExpandForms with a flat buffer of equal rows and serves most
// of the expansion tests. One test then sets that function against the expansion of a
// HeadwordForms record over every short headword. The last tests change headwords in place, where
// the room in the array and the ending zero matter.
std::vector<uint32_t> Cp(const std::string &text) {
  // UTF-8 never holds more code points than bytes, so the byte count plus one always has room for
  // the zero.
  std::vector<uint32_t> out(text.size() + 1);
  long n = Utf8ToUni32(out.data(), text.c_str(), out.size());
  // The resize cuts off the converter's zero, and the next line puts it back. Callers therefore
  // take size() - 1 as the length. A failed conversion becomes an empty headword.
  out.resize(n < 0 ? 0 : n);
  out.push_back(0);
  return out;
}

std::string Utf8(const uint32_t *cps) {
  char buf[1024];
  long n = Uni32ToUtf8(buf, cps, sizeof buf);
  return n < 0 ? "<overflow>" : std::string(buf, n);
}

constexpr int kMaxPositions = HW_MAX_CODEPOINTS;

// Expands and answers the status with the forms as UTF-8.
int Expand(const std::string &headword, std::vector<std::string> *forms, int maxForms = 64,
           int maxPositions = kMaxPositions, int *positions = nullptr) {
  std::vector<uint32_t> h = Cp(headword);
  // Each form has a row of maxPositions + 1 code points, the last for its zero. With 4 forms of 3
  // positions, the buffer holds 16 and form 1 begins at index 4, however short form 0 is.
  std::vector<uint32_t> buf(static_cast<size_t>(maxForms) * (maxPositions + 1));
  // Starting at -1 shows that a failing call really writes 0 to both counts, which the checks
  // below require.
  int pos = -1, count = -1;
  int status = HeadwordExpandForms(h.data(), buf.data(), maxPositions, maxForms, &pos, &count);
  forms->clear();
  for (int i = 0; i < count; ++i) forms->push_back(Utf8(buf.data() + static_cast<size_t>(i) * (maxPositions + 1)));
  if (positions) *positions = pos;
  if (status != HW_OK) {
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(count, 0);
  }
  return status;
}

typedef std::vector<std::string> Forms;

// A single slash joins just the characters next to it, so AB/C is A followed by B or C. Positions
// counts the characters of one form, not the choices: A/BCD/E/F has 3 positions and 2 x 1 x 3 = 6
// forms.
TEST(HeadwordExpandForms, SingleSlashesMakeEveryCombination) {
  Forms f;
  int positions = 0;
  ASSERT_EQ(Expand("AB/C", &f, 64, kMaxPositions, &positions), HW_OK);
  EXPECT_EQ(f, (Forms{"AB", "AC"}));
  EXPECT_EQ(positions, 2);
  // Positions with 2, 1 and 3 choices: the last position changes fastest.
  ASSERT_EQ(Expand("A/BCD/E/F", &f, 64, kMaxPositions, &positions), HW_OK);
  EXPECT_EQ(f, (Forms{"ACD", "ACE", "ACF", "BCD", "BCE", "BCF"}));
  EXPECT_EQ(positions, 3);
  // With a full form: '-' takes S's first character at its position.
  ASSERT_EQ(Expand("\xE4\xB8\xAD/X\xE5\x9B\xBD[-\xE5\x9C\x8B]", &f), HW_OK);  // 中/X国[-國]
  EXPECT_EQ(f, (Forms{"\xE4\xB8\xAD\xE5\x9B\xBD", "X\xE5\x9B\xBD", "\xE4\xB8\xAD\xE5\x9C\x8B"}));
}

// A double slash separates runs of equal length. In XAB//CD the run CD is two long, so AB is its
// partner and X a shared beginning. In AB//CD//EFY the middle run sets the length at two, which
// leaves Y as a shared ending.
TEST(HeadwordExpandForms, DoubleSlashesShareBeginningAndEnd) {
  Forms f;
  int positions = 0;
  ASSERT_EQ(Expand("XAB//CD", &f, 64, kMaxPositions, &positions), HW_OK);
  EXPECT_EQ(f, (Forms{"XAB", "XCD"}));
  EXPECT_EQ(positions, 3);
  ASSERT_EQ(Expand("AB//CD//EFY", &f), HW_OK);
  EXPECT_EQ(f, (Forms{"ABY", "CDY", "EFY"}));
  // Inside the brackets, '-' takes the character from the same alternative: -E gives AE from AB,
  // and G- gives GD from CD.
  ASSERT_EQ(Expand("AB//CD[-E//G-]", &f), HW_OK);
  EXPECT_EQ(f, (Forms{"AB", "CD", "AE", "GD"}));
}

TEST(HeadwordExpandForms, BracketsWithoutSlashes) {
  Forms f;
  ASSERT_EQ(Expand("AB[-C]", &f), HW_OK);
  EXPECT_EQ(f, (Forms{"AB", "AC"}));
  ASSERT_EQ(Expand("AB[--]", &f), HW_OK);  // S twice counts once
  EXPECT_EQ(f, (Forms{"AB"}));
  ASSERT_EQ(Expand("A,B", &f), HW_OK);
  EXPECT_EQ(f, (Forms{"A,B"}));
}

// HW_A stands for misused brackets, HW_B for misplaced or mixed slashes and uneven runs. A full
// form of the wrong length is HW_A without slashes, as in AB[C], but HW_I with them, as in
// A/BC[D].
TEST(HeadwordExpandForms, NotationErrors) {
  struct {
    const char *headword;
    int status;
  } cases[] = {
      {"", HW_D},
      {"AB[CD]E", HW_A},  {"[AB]", HW_A},     {"AB]", HW_A},     {"A[B[C]]", HW_A},
      {"AB[]", HW_A},     {"AB[CD", HW_A},    {"AB[C]", HW_A},   {"AB[C]]", HW_A},
      {"/AB", HW_B},      {"A//B/C", HW_B},   {"A/B//C", HW_B},  {"A///B", HW_B},
      {"AB/", HW_B},      {"A/[B]", HW_B},    {"A[/B]", HW_B},   {"A[B/]", HW_B},
      {"AB//C//DE", HW_B},                     // a middle run of the wrong length
      {"A/BC[D]", HW_I},  {"AB//CD[EFG]", HW_I},
  };
  Forms f;
  for (const auto &c : cases) EXPECT_EQ(Expand(c.headword, &f), c.status) << c.headword;
}

TEST(HeadwordExpandForms, Limits) {
  Forms f;
  std::string twenty = "A", twentyOne = "A";
  // Twenty slashes give 21 forms. One slash more is refused although 22 forms would fit the 64
  // rows, so the slashes have a limit of their own.
  for (int i = 0; i < 20; ++i) twenty += "/" + std::string(1, char('a' + i));
  twentyOne = twenty + "/z";
  EXPECT_EQ(Expand(twenty, &f), HW_OK);
  EXPECT_EQ(f.size(), 21u);
  EXPECT_EQ(Expand(twentyOne, &f), HW_E);
  EXPECT_EQ(Expand("A/BCD/E/F", &f, 5), HW_E);  // six forms, five allowed
  EXPECT_EQ(Expand("ABC", &f, 64, 2), HW_C);
  EXPECT_EQ(Expand(std::string(81, 'A'), &f), HW_C);
  EXPECT_EQ(Expand(std::string(80, 'A'), &f), HW_OK);

  // Counting without form buffers.
  std::vector<uint32_t> h = Cp("A/BCD/E/F");
  int positions = 0, count = 0;
  // With a null buffer the function writes no forms but still reports both counts.
  EXPECT_EQ(HeadwordExpandForms(h.data(), nullptr, kMaxPositions, 64, &positions, &count), HW_OK);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(positions, 3);
  // Without slashes: counted before repeats are dropped, and held to the
  // same limits.
  struct {
    const char *headword;
    int maxForms, maxPositions, status, count, positions;
  } counted[] = {
      {"ABC", 64, kMaxPositions, HW_OK, 1, 3},    {"AB[--]", 64, kMaxPositions, HW_OK, 2, 2},
      {"ABC", 0, kMaxPositions, HW_E, 0, 0},      {"AB[-C]", 1, kMaxPositions, HW_E, 0, 0},
      {"ABC[DEF]", 64, 2, HW_C, 0, 0},            {"ABC", 64, 2, HW_C, 0, 0},
  };
  for (const auto &c : counted) {
    h = Cp(c.headword);
    EXPECT_EQ(HeadwordExpandForms(h.data(), nullptr, c.maxPositions, c.maxForms, &positions, &count), c.status)
        << c.headword;
    EXPECT_EQ(count, c.count) << c.headword;
    EXPECT_EQ(positions, c.positions) << c.headword;
  }
  // A full form that is the simple one again is written once, at the
  // stride of the positions asked for.
  ASSERT_EQ(Expand("AB[A-]", &f, 4, 3), HW_OK);
  EXPECT_EQ(f, (Forms{"AB"}));
  ASSERT_EQ(Expand("AB[-C]", &f, 4, 3), HW_OK);
  EXPECT_EQ(f, (Forms{"AB", "AC"}));
  // The limit covers the whole notation, brackets included: 39 + 39 + 2 = 80 passes and 40 + 40 +
  // 2 = 82 does not, though a form has only 39 or 40 positions.
  ASSERT_EQ(Expand(std::string(39, 'A') + "[" + std::string(39, '-') + "]", &f), HW_OK);  // 80 in all
  EXPECT_EQ(f.size(), 1u);
  EXPECT_EQ(Expand(std::string(40, 'A') + "[" + std::string(40, '-') + "]", &f), HW_C);  // 82
}

// HeadwordExpandForms takes a short way for headwords without slashes; the
// record's expansion always parses the whole notation.  Every headword of
// up to six marks and letters, under tight and loose limits, expands alike.
TEST(HeadwordExpandForms, AnswersAsTheRecordsExpansion) {
  const uint32_t alphabet[] = {'A', 'B', '-', '[', ']', '/'};
  constexpr int kAlphabet = 6, kLongest = 6;
  struct Limits {
    int maxPositions, maxForms;
    bool count;  // without a form array
  } limits[] = {{kMaxPositions, 8, false}, {kMaxPositions, 8, true}, {2, 8, false}, {kMaxPositions, 1, false}};
  long checked = 0;
  for (int length = 0; length <= kLongest; ++length) {
    // There are 6 to the power of length headwords of each length, 55987 in all from length 0 to
    // 6, each tried under four limits.
    int combos = 1;
    for (int i = 0; i < length; ++i) combos *= kAlphabet;
    for (int c = 0; c < combos; ++c) {
      uint32_t h[kLongest + 1] = {};
      // The number c is read as base-6 digits, lowest first. For length 2, c = 15 gives the digits
      // 3 and 2, the headword "[-". The array has one element more than the longest headword and
      // starts as zeros, so the text is always ended.
      for (int i = 0, rest = c; i < length; ++i, rest /= kAlphabet) h[i] = alphabet[rest % kAlphabet];
      for (const Limits &l : limits) {
        size_t room = static_cast<size_t>(l.maxForms) * (l.maxPositions + 1);
        std::vector<uint32_t> a(room, 7), b(room, 7);
        int positions = -1, count = -1;
        int status = HeadwordExpandForms(h, l.count ? nullptr : a.data(), l.maxPositions, l.maxForms, &positions,
                                         &count);
        HeadwordForms r;
        // The record is filled in by hand, which lets forms stay null for the counting case. Its
        // arrays belong to this test, so HeadwordFormsFree must not be called on it.
        memset(&r, 0, sizeof r);
        r.headword = h;
        r.forms = l.count ? nullptr : b.data();
        r.maxPositions = l.maxPositions;
        r.maxForms = l.maxForms;
        r.magic = KV_MAGIC;
        int expected = HeadwordFormsExpand(&r);
        std::string what = Utf8(h) + " limits " + std::to_string(l.maxPositions) + "/" + std::to_string(l.maxForms);
        ASSERT_EQ(status, expected) << what;
        // For a refused headword the two ways need to agree on the status alone.
        if (status != HW_OK) continue;
        ASSERT_EQ(positions, r.positions) << what;
        ASSERT_EQ(count, r.formCount) << what;
        for (int f = 0; f < count && !l.count; ++f) {
          const uint32_t *x = a.data() + static_cast<size_t>(f) * (l.maxPositions + 1);
          const uint32_t *y = b.data() + static_cast<size_t>(f) * (l.maxPositions + 1);
          ASSERT_EQ(Utf8(x), Utf8(y)) << what << " form " << f;
        }
        ++checked;
      }
    }
  }
  // Guards against an empty success: if nearly every headword were refused, the loop would compare
  // hardly any forms.
  EXPECT_GT(checked, 1000);
}

TEST(HeadwordStatusMessage, LetteredMessages) {
  EXPECT_STREQ(HeadwordStatusMessage(HW_OK), "OK");
  EXPECT_STREQ(HeadwordStatusMessage(HW_E), "{E} Too many variants (slashes)");
  EXPECT_STREQ(HeadwordStatusMessage(HW_N), "{N} Changes were made");
  EXPECT_STREQ(HeadwordStatusMessage(99), "?");
}

// With simple at 1 the first simple form is shown, with 0 the first full one. A headword without
// brackets has no full form and falls back to the simple one, so A/BC gives AC.
TEST(HeadwordForms, FirstAndDisplayForms) {
  struct {
    const char *headword;
    int simple;
    const char *display;
  } cases[] = {
      {"\xE4\xB8\xAD\xE5\x9B\xBD[-\xE5\x9C\x8B]", 1, "\xE4\xB8\xAD\xE5\x9B\xBD"},  // 中国
      {"\xE4\xB8\xAD\xE5\x9B\xBD[-\xE5\x9C\x8B]", 0, "\xE4\xB8\xAD\xE5\x9C\x8B"},  // 中國
      {"A/BC", 0, "AC"},
      {"XAB//CD", 1, "XAB"},
      {"AB//CD[-E//G-]", 0, "AE"},
      {"AB", 0, "AB"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.headword);
    std::vector<uint32_t> h = Cp(c.headword);
    uint32_t out[HW_MAX_CODEPOINTS + 1];
    int n = HeadwordDisplayForm(out, HW_MAX_CODEPOINTS + 1, h.data(), static_cast<int>(h.size() - 1), c.simple);
    EXPECT_EQ(Utf8(out), c.display);
    EXPECT_EQ(n, static_cast<int>(Utf8CharCount(c.display)));
    // The 1 here counts characters without the zero, whereas the size given to HeadwordDisplayForm
    // includes it.
    HeadwordFirstForm(out, 1, h.data(), c.simple);
    EXPECT_EQ(Utf8(out), std::string(c.display, Utf8CharLen(c.display)));
  }
  uint32_t small[3];
  std::vector<uint32_t> h = Cp("ABCD");
  // Three elements hold two characters and the zero. The form is cut to fit, and the returned
  // length is that of the cut text, not 4.
  EXPECT_EQ(HeadwordDisplayForm(small, 3, h.data(), 4, 1), 2);
  EXPECT_EQ(Utf8(small), "AB");
}

// The full form moves to the front and the simple ones into the brackets, where '-' now refers to
// the new leading form. A/BC[-D] has the full form AD, so it becomes AD[-/BC]. Brackets that add
// nothing are dropped.
TEST(HeadwordRewriteForms, FullFormLeads) {
  struct {
    const char *in, *out;
  } cases[] = {
      // 中国[-國] -> 中國[-国]
      {"\xE4\xB8\xAD\xE5\x9B\xBD[-\xE5\x9C\x8B]", "\xE4\xB8\xAD\xE5\x9C\x8B[-\xE5\x9B\xBD]"},
      {"AB[--]", "AB"},
      {"AB", "AB"},
      {"A/BC[-D]", "AD[-/BC]"},
  };
  for (const auto &c : cases) {
    std::vector<uint32_t> h = Cp(c.in);
    // The array is rewritten in place and the new length returned; the test then writes the ending
    // zero itself. In these cases the result is never longer than the input, so it fits.
    int n = HeadwordRewriteForms(h.data(), static_cast<int>(h.size() - 1));
    h[n] = 0;
    EXPECT_EQ(Utf8(h.data()), c.out) << c.in;
  }
}

TEST(HeadwordForms, MarkSameAndAddFullForm) {
  HeadwordForms *r = nullptr;
  std::vector<uint32_t> h = Cp("\xE4\xB8\xAD\xE5\x9B\xBD[\xE4\xB8\xAD\xE5\x9C\x8B]");  // 中国[中國]
  ASSERT_EQ(HeadwordExpandFormsNew(h.data(), &r, kMaxPositions, 16), HW_OK);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->formCount, 2);
  // HW_N tells that the headword was changed. The second call finds nothing left to mark and
  // answers HW_OK.
  EXPECT_EQ(HeadwordMarkSameForms(r), HW_N);
  EXPECT_EQ(Utf8(r->headword), "\xE4\xB8\xAD\xE5\x9B\xBD[-\xE5\x9C\x8B]");
  EXPECT_EQ(HeadwordMarkSameForms(r), HW_OK);
  HeadwordFormsFree(r);

  std::vector<uint32_t> punct = Cp("(A),B[(A),C]");
  ASSERT_EQ(HeadwordExpandFormsNew(punct.data(), &r, kMaxPositions, 16), HW_OK);
  EXPECT_EQ(HeadwordMarkSameForms(r), HW_N);
  EXPECT_EQ(Utf8(r->headword), "(A),B[(-),C]");  // brackets and commas are never '-'
  HeadwordFormsFree(r);

  std::vector<uint32_t> plain = Cp("A,B/C");
  ASSERT_EQ(HeadwordExpandFormsNew(plain.data(), &r, kMaxPositions, 16), HW_OK);
  // The capacity given includes the zero. When it is too small the headword must stay as it was,
  // which the next line checks before the call is repeated with the record's real capacity.
  EXPECT_EQ(HeadwordAddFullForm(r, 10), HW_C);  // "A,B/C[-,-/-]" needs 13 with the 0
  EXPECT_EQ(Utf8(r->headword), "A,B/C");
  EXPECT_EQ(HeadwordAddFullForm(r, r->headwordCapacity), HW_OK);
  EXPECT_EQ(Utf8(r->headword), "A,B/C[-,-/-]");
  EXPECT_EQ(r->formCount, 2);  // the full form repeats the simple ones
  HeadwordFormsFree(r);

  std::vector<uint32_t> bad = Cp("/A");
  // Starting from a non-null pointer shows that a failed expansion sets it to null, so there is no
  // record to free afterwards.
  r = reinterpret_cast<HeadwordForms *>(1);
  EXPECT_EQ(HeadwordExpandFormsNew(bad.data(), &r, kMaxPositions, 16), HW_B);
  EXPECT_EQ(r, nullptr);
}

}  // namespace

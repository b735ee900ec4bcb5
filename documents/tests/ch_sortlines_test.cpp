// SPDX-License-Identifier: GPL-3.0-or-later
// Sorting, shuffling and numbering lines through Make Transformed Copy, the
// Number Lines tool command, and the quicksort on its own.
#include "documents/ch_sortlines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "documents/tests/xform_fixture.h"
#include "shell/common/menu_model.h"
#include "windows/ch_keys.h"

namespace {

class SortLinesTest : public XformRunTest {};

TEST_F(SortLinesTest, SortKindsOrderLinesAsTheirRowsSay) {
  struct Case {
    const char *label;
    bool shift;
    std::string text, sorted;
  } cases[] = {
      {"Sort lines (A-Z; with shift key A=a)", false, "no newline", "no newline\n"},
      {"Sort lines (A-Z; with shift key A=a)", false, "b\napple\nApple\n", "Apple\napple\nb\n"},
      {"Sort lines (A-Z; with shift key A=a)", true, "b\nB\na\n", "a\nb\nB\n"},
      {"Sort lines (Z-A; with shift key A=a)", false, "b\nA\nc", "c\nb\nA\n"},
      {"Sort lines numeric (0-9)", false, "10\n9\nx\n", "x\n9\n10\n"},
      {"Sort lines numeric (9-0)", false, "10\n9\nx\n", "10\n9\nx\n"},
      {"Sort prefix length (UTF-8 bytes, to first TAB)", false, "abc\nab\tz\n", "ab\tz\nabc\n"},
      {"Sort prefix length (descending)", false, "ab\tz\nabc\n", "abc\nab\tz\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(Run(c.label, c.text, c.shift), c.sorted) << c.label << " / " << c.text;
  // apple and Apple are equal with shift: both stay, in some order.
  std::string folded = Run("Sort lines (A-Z; with shift key A=a)", "b\napple\nApple\n", true);
  EXPECT_EQ(folded.substr(folded.size() - 2), "b\n");
}

TEST_F(SortLinesTest, ASelectionIsSortedAndTheSourceKept) {
  std::string text = "zz\nc\nb\na\nyy\n";
  EXPECT_EQ(Run("Sort lines (A-Z; with shift key A=a)", text, false, 3, 9), "a\nb\nc\n");
  EXPECT_EQ(WjContents(VVWenjian(source_)), text);
  // A range ending inside a line takes that line whole; one starting inside
  // a line starts its first line there.
  EXPECT_EQ(Run("Sort lines (A-Z; with shift key A=a)", "zz\nc\nb\naaa\nyy\n", false, 3, 9), "aaa\nb\nc\n");
  EXPECT_EQ(Run("Sort lines (A-Z; with shift key A=a)", "zz\nc\nb\n", false, 1, 5), "c\nz\n");
  Vindo *copy = VVCurrent();
  EXPECT_TRUE(WjEditing(VVWenjian(copy), OPT_QUERY));
  // Long lines are written whole; a long range runs behind the box.
  std::string longLine(5000, 'q');
  std::string many;
  for (int i = 300; i > 0; i--) many += std::to_string(i) + "\n";
  EXPECT_EQ(Run("Sort lines (A-Z; with shift key A=a)", longLine + "\n" + "a\n"), "a\n" + longLine + "\n");
  std::string sorted = Run("Sort lines numeric (0-9)", many);
  EXPECT_EQ(sorted.substr(0, 6), "1\n2\n3\n");
  EXPECT_EQ(sorted.substr(sorted.size() - 4), "300\n");
}

TEST_F(SortLinesTest, StoppedSortEndsInterrupted) {
  std::string many;
  for (int i = 0; i < 20000; i++) many += "line " + std::to_string((i * 7919) % 20000) + "\n";
  HeadlessPostEvent([] { DialogCancel(); });  // Escape
  std::string out = Run("Sort lines (A-Z; with shift key A=a)", many);
  EXPECT_EQ(out.substr(out.size() - 15), "--Interrupted!\n") << out.size();
}

TEST_F(SortLinesTest, ShuffleKeepsEveryLineAndEveryOrderComesUp) {
  std::string out = Run("Shuffle lines", "a\nb\nc\nd\n");
  std::vector<std::string> lines;
  for (size_t at = 0; at < out.size();) {
    size_t nl = out.find('\n', at);
    lines.push_back(out.substr(at, nl - at));
    at = nl + 1;
  }
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "d"}));
  // Three lines, six orders, each about as often as the others.
  std::map<std::string, int> seen;
  MtcJob job{};
  Wenjian *source = WjNew();
  WjAppendStr(source, "a\nb\nc\n");
  srand(7);
  for (int i = 0; i < 3000; i++) {
    Wenjian *output = WjNew();
    job = MtcJob{};
    job.source = source;
    job.output = output;
    job.end = WjLength(source);
    job.kind = 19;
    SortLinesJob(&job);
    seen[WjContents(output)]++;
    WjFree(output);
  }
  WjFree(source);
  EXPECT_EQ(seen.size(), 6u);
  for (const auto &[order, count] : seen) EXPECT_NEAR(count, 500, 100) << order;
}

// Lines as the sort sees them: the text and the offset of each line.
struct Lines {
  std::string text;
  std::vector<uint32_t> offsets;
  void Add(const std::string &line) {
    offsets.push_back(static_cast<uint32_t>(text.size()));
    text += line + "\n";
  }
  SortText View() const { return SortText{text.data(), static_cast<uint32_t>(text.size())}; }
};

// Comparisons counted through a plain comparator, as the sort takes one.
SortLineComparator gCounted = nullptr;
uint64_t gComparisons = 0;
int CountingCompare(const SortText *t, uint32_t a, uint32_t b) {
  gComparisons++;
  return gCounted(t, a, b);
}

// A line of each shape the comparators read: numbers, TABs, case, hanzi,
// prefixes of other lines, empty lines.
std::string MixedLine(uint32_t k) {
  static const char *const shapes[] = {"%u", "-%u.5 x", "Apple%u", "apple%u", "%u\tz", "ab\t%u",
                                       "汉字%u", "", "a", "a\ta", "1e%u", "  %u"};
  char buffer[64];
  snprintf(buffer, sizeof buffer, shapes[k % 12], k % 97);
  return buffer;
}

// The orders that have cost quicksorts their speed, on n lines.
std::vector<std::pair<std::string, Lines>> Inputs(uint32_t n) {
  std::mt19937 rng(5);
  std::vector<uint32_t> keys(n);
  std::vector<std::pair<std::string, std::vector<uint32_t>>> orders;
  for (uint32_t i = 0; i < n; i++) keys[i] = i;
  orders.push_back({"sorted", keys});
  orders.push_back({"reversed", {keys.rbegin(), keys.rend()}});
  std::vector<uint32_t> halves(keys.begin() + n / 2, keys.end());
  halves.insert(halves.end(), keys.begin(), keys.begin() + n / 2);
  orders.push_back({"sorted halves swapped", halves});
  orders.push_back({"all equal", std::vector<uint32_t>(n, 7)});
  std::vector<uint32_t> pipe(n);
  for (uint32_t i = 0; i < n; i++) pipe[i] = std::min(i, n - 1 - i);
  orders.push_back({"organ pipe", pipe});
  std::vector<uint32_t> shuffled = keys;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  orders.push_back({"shuffled", shuffled});
  std::vector<uint32_t> few(n);
  for (uint32_t &k : few) k = rng() % 5;
  orders.push_back({"five values", few});
  std::vector<std::pair<std::string, Lines>> inputs;
  for (const auto &[name, order] : orders) {
    Lines numbered, mixed;
    char buffer[32];
    for (uint32_t k : order) {
      snprintf(buffer, sizeof buffer, "%08u\t%u", k, k % 10);
      numbered.Add(buffer);
      mixed.Add(MixedLine(k));
    }
    inputs.push_back({name, numbered});
    inputs.push_back({name + ", mixed lines", mixed});
  }
  return inputs;
}

const std::pair<const char *, SortLineComparator> kComparators[] = {
    {"text", CompareLinesText},         {"folded", CompareLinesFolded},
    {"text desc", CompareLinesTextDesc}, {"folded desc", CompareLinesFoldedDesc},
    {"num asc", CompareLinesNumAsc},     {"num desc", CompareLinesNumDesc},
    {"prefix", CompareLinesPrefixLen},   {"prefix desc", CompareLinesPrefixLenDesc},
};

// Every comparator on every input: the lines in the library's stable order
// (ties in any order), in at most a small multiple of n log2 n comparisons.
TEST_F(SortLinesTest, QuicksortOrdersEveryInputForEveryComparatorInNLogN) {
  for (uint32_t n : {0u, 1u, 6u, 7u, 8u, 41u, 1000u, 20000u}) {
    double budget = 4.0 * n * std::log2(std::max(n, 2u)) + 64;
    for (const auto &[input, lines] : Inputs(n)) {
      SortText t = lines.View();
      for (const auto &[name, compare] : kComparators) {
        std::vector<uint32_t> expected = lines.offsets, got = lines.offsets;
        std::stable_sort(expected.begin(), expected.end(),
                         [&](uint32_t a, uint32_t b) { return compare(&t, a, b) < 0; });
        gCounted = compare;
        gComparisons = 0;
        ASSERT_EQ(got.size(), n);
        ASSERT_EQ(QuicksortLines(got.data(), n, &t, CountingCompare, nullptr), KV_OK);
        EXPECT_LE(gComparisons, budget) << input << " / " << name << " / " << n;
        std::vector<uint32_t> a = got, b = expected;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        ASSERT_EQ(a, b) << "not a permutation: " << input << " / " << name;
        size_t wrong = 0;
        for (uint32_t i = 0; i < n; i++) wrong += compare(&t, got[i], expected[i]) != 0;
        EXPECT_EQ(wrong, 0u) << input << " / " << name << " / " << n;
      }
    }
  }
  MtcJob job{};
  EXPECT_EQ(MtcSetSortKind(&job), KV_OK);
  EXPECT_EQ(job.kind, 37u);
  EXPECT_EQ(MtcSetSortKind(nullptr), KV_ERR_PARAM);
}

// McIlroy's adversary: lines get their values only as the sort compares
// them, always so the pivot lands at an end.  Any quicksort without a
// fallback is driven to n^2/2 comparisons; the sort must stay in n log n,
// and the values it fixed, sorted again, must come out in order.
struct Adversary {
  std::vector<uint32_t> value;
  uint32_t gas, solid = 0, candidate = 0, width;
  uint32_t Item(uint32_t offset) const { return offset / width; }
};
Adversary *gAdversary = nullptr;
int AdversaryCompare(const SortText *, uint32_t a, uint32_t b) {
  Adversary &v = *gAdversary;
  gComparisons++;
  uint32_t x = v.Item(a), y = v.Item(b);
  if (v.value[x] == v.gas && v.value[y] == v.gas) v.value[x == v.candidate ? x : y] = v.solid++;
  if (v.value[x] == v.gas) v.candidate = x;
  else if (v.value[y] == v.gas) v.candidate = y;
  return v.value[x] < v.value[y] ? -1 : v.value[x] > v.value[y] ? 1 : 0;
}

TEST_F(SortLinesTest, QuicksortStaysInNLogNAgainstAnAdversary) {
  const uint32_t n = 20000;
  Lines lines;
  char buffer[16];
  for (uint32_t i = 0; i < n; i++) {
    snprintf(buffer, sizeof buffer, "%07u", i);
    lines.Add(buffer);
  }
  SortText t = lines.View();
  Adversary adversary{std::vector<uint32_t>(n, n), n, 0, 0, 8};
  gAdversary = &adversary;
  gComparisons = 0;
  std::vector<uint32_t> got = lines.offsets;
  ASSERT_EQ(QuicksortLines(got.data(), n, &t, AdversaryCompare, nullptr), KV_OK);
  EXPECT_LE(gComparisons, 4.0 * n * std::log2(n));
  // The values fixed during the run are a total order the output follows.
  for (uint32_t i = 1; i < n; i++)
    ASSERT_LT(adversary.value[adversary.Item(got[i - 1])], adversary.value[adversary.Item(got[i])]) << i;
}

TEST_F(SortLinesTest, NumberingGivesEveryLineOneNumber) {
  EXPECT_EQ(Run("Number lines", "a\nb"), "1\ta\n2\tb");
  std::string longLine(5000, 'x');
  EXPECT_EQ(Run("Number lines", longLine + "\ny\n"), "1\t" + longLine + "\n2\ty\n");
  // The tool command numbers the current window into a new one.
  Vindo *v = Open(0, "Doc");
  WjAppendStr(VVWenjian(v), "p\nq\n");
  KivaroEvent e;
  KEInit(&e);
  EXPECT_EQ(DoToolCommand(&e, KV_CMD_NUMBER_LINES), KV_OK);
  Vindo *copy = VVCurrent();
  ASSERT_NE(copy, v);
  EXPECT_EQ(WjContents(VVWenjian(copy)), "1\tp\n2\tq\n");
  EXPECT_TRUE(WjIsModified(VVWenjian(copy)));  // Quit asks about it
}

}  // namespace

namespace {

// Control-Shift-M as the shell hands it on: the menu's key, then the pop-up.
TEST_F(SortLinesTest, ControlShiftMSortsTheSelectionIntoAnUntitledWindow) {
  Vindo *v = Open(0, "Doc");
  std::string text = "top\nb\na\nbottom\n";
  WjAppendStr(VVWenjian(v), text.c_str());
  WjSetSel(VVWenjian(v), 4, 8);
  int tag = 0;
  ASSERT_TRUE(MenuModelKey('m', 1, &tag));
  EXPECT_EQ(tag, 40);
  MenuModelChoose(tag, 0, 1, 1);
  ASSERT_EQ(DialogKind(), DIALOG_KIND_POPUP);
  HeadlessSelectPopup(static_cast<uint16_t>(RowOf("Sort lines (A-Z; with shift key A=a)")));
  DialogSendKey(13);
  Vindo *copy = VVCurrent();
  ASSERT_NE(copy, v);
  EXPECT_EQ(WjContents(VVWenjian(copy)), "a\nb\n");
  EXPECT_TRUE(WjEditing(VVWenjian(copy), OPT_QUERY));
  EXPECT_TRUE(WjIsModified(VVWenjian(copy)));  // unsaved work: Close and Quit ask about it
  EXPECT_EQ(WjContents(VVWenjian(v)), text);
}

}  // namespace

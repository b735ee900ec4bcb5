// Sorting, shuffling and numbering lines through Make Transformed Copy, the
// Number Lines tool command, and the quicksort on its own.
#include "documents/ch_sortlines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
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

TEST_F(SortLinesTest, QuicksortAgreesWithTheLibrarySort) {
  std::mt19937 rng(3);
  for (size_t n : {0u, 1u, 6u, 7u, 8u, 41u, 1000u}) {
    std::string text;
    std::vector<uint32_t> offsets;
    for (size_t i = 0; i < n; i++) {
      offsets.push_back(static_cast<uint32_t>(text.size()));
      text += std::to_string(rng() % 50) + "\n";
    }
    SortText t{text.data(), static_cast<uint32_t>(text.size())};
    std::vector<uint32_t> expected = offsets;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](uint32_t a, uint32_t b) { return CompareLinesText(&t, a, b) < 0; });
    ASSERT_EQ(QuicksortLines(offsets.data(), static_cast<uint32_t>(n), &t, CompareLinesText, nullptr), KV_OK);
    for (size_t i = 0; i < n; i++) EXPECT_EQ(CompareLinesText(&t, offsets[i], expected[i]), 0) << n << " " << i;
  }
  MtcJob job{};
  EXPECT_EQ(MtcSetSortKind(&job), KV_OK);
  EXPECT_EQ(job.kind, 37u);
  EXPECT_EQ(MtcSetSortKind(nullptr), KV_ERR_PARAM);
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

// The printed page's geometry and the reports of Paginate and Print on the
// headless backend: offsets and printable size from paper and margins, the
// printed line height, lines per page and which pages a window shows.
#include <gtest/gtest.h>

#include <string>

#include "core/ch_opt.h"
#include "shell/common/shell_common.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_la.h"
#include "windows/ch_disco.h"
#include "windows/ch_dispatch.h"
#include "windows/tests/vv_fixture.h"

namespace {

class PrintJobTest : public WindowListTest {
 protected:
  void SetUp() override {
    WindowListTest::SetUp();
    PrintSetupReset();
    PrintJobReset();
  }
  void TearDown() override {
    PrintSetupReset();
    PrintJobReset();
    WindowListTest::TearDown();
  }
  // A sub-window whose rows are 38 high over a 600-pixel text column.
  Vindo *Column(const char *title = "a") {
    Vindo *v = Open(0, title);
    Disco *disco = VVDisco(v);
    disco->rowhi = 38;
    disco->textLeftX = 100;
    disco->textRightX = 700;
    return v;
  }
  static void Margins(float left, float right, float top, float bottom) {
    float *m = PrintSetupGet()->margins;
    m[0] = left, m[1] = right, m[2] = top, m[3] = bottom;
  }
};

TEST_F(PrintJobTest, LetterWithInchMarginsAndTheLimitsOfThePrintableArea) {
  PrintJob job{};
  ASSERT_EQ(PrintJobDimensions(&job, 612, 792), KV_OK);
  EXPECT_EQ(job.leftOffset, 1200);
  EXPECT_EQ(job.topOffset, 1200);
  EXPECT_EQ(job.width, 7800);
  EXPECT_EQ(job.height, 10800);

  Margins(4.25f, 4.25f, 1, 1);  // nothing left across
  EXPECT_EQ(PrintJobDimensions(&job, 612, 792), KV_ERR_PRT_DIMENSIONS);
  // 11 units across is the least that prints, 10 is too few.
  Margins(0, 0, 1, 1);
  EXPECT_EQ(PrintJobDimensions(&job, 11 * 72 / 1200.0 + 1e-9, 792), KV_OK);
  EXPECT_EQ(PrintJobDimensions(&job, 10 * 72 / 1200.0 + 1e-9, 792), KV_ERR_PRT_DIMENSIONS);
}

TEST_F(PrintJobTest, ThePrintedLineHoldsWhatAWindowLineHolds) {
  Vindo *v = Column();
  uint64_t lines = 0;
  ASSERT_EQ(PrintComputeLinesPerPage(v, &lines), KV_OK);
  EXPECT_EQ(lines, 21u);
  PrintJob job{};
  job.vindo = v;
  ASSERT_EQ(PrintJobDimensions(&job, 612, 792), KV_OK);
  ASSERT_EQ(PrintJobLineHeight(&job), KV_OK);
  EXPECT_EQ(job.lineHeight, 494);
  EXPECT_EQ(PrintLinesPerPage(v), 21);

  struct Case {
    int rowhi, left, right;
  } bad[] = {
      {0, 100, 700},    // line height 0
      {38, 100, 101},   // 296400 units: beyond 30000
      {38, 700, 700},   // no text column
  };
  for (const Case &c : bad) {
    SCOPED_TRACE(c.rowhi * 1000 + c.right - c.left);
    Disco *disco = VVDisco(v);
    disco->rowhi = c.rowhi;
    disco->textLeftX = c.left;
    disco->textRightX = c.right;
    EXPECT_EQ(PrintComputeLinesPerPage(v, &lines), KV_ERR_PRT_DIMENSIONS);
    EXPECT_EQ(lines, 0u);
    EXPECT_EQ(PrintLinesPerPage(v), 0);
  }
}

TEST_F(PrintJobTest, PrintReportsMarginsThatLeaveNoPage) {
  Vindo *v = Column();
  Margins(4.25f, 4.25f, 1, 1);
  DoWindowCommand(nullptr, KV_CMD_PRINT);
  ASSERT_FALSE(HeadlessMessages().empty());
  EXPECT_EQ(HeadlessMessages().back().line1, "The page size and margins are incompatible!");
  EXPECT_EQ(HeadlessMessages().back().line2, "Please revise Page Setup and Print options.");
  PrintReportStatus(v, KV_ERR_PRT_PAGE_NUM, 3);
  EXPECT_EQ(HeadlessMessages().back().line1, "The last page number is 3.");
  size_t before = HeadlessMessages().size();
  PrintReportStatus(v, KV_ERR_CANCELED, 0);
  EXPECT_EQ(HeadlessMessages().size(), before) << "a cancelled run is silent";
}

TEST_F(PrintJobTest, PaginateTellsWhichPagesTheWindowShows) {
  Vindo *v = Column();
  std::string text;
  for (int i = 1; i <= 200; i++) text += std::to_string(i) + "\n";
  Type(v, text.c_str());
  Wenjian *w = VVWenjian(v);
  int rows = VVTextRows(v);
  ASSERT_GT(rows, 2);
  OptPrintPageBreak(OPT_CLEAR);
  struct Case {
    float top, bottom;  // margins choose the lines a page holds
    int topLine;
    std::string line1;
  } cases[] = {
      {1, 1, 21 + 21 - rows + 1, "Pages 2 and 3 are currently visible."},
      {1, 1, 3 * 21 + 1, "Page 4 is currently visible."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line1);
    Margins(1, 1, c.top, c.bottom);
    PrintJobReset();
    LAScrollToLine(w, static_cast<uint64_t>(c.topLine));
    DoMenuCommand(nullptr, 54);
    ASSERT_FALSE(HeadlessMessages().empty());
    EXPECT_EQ(HeadlessMessages().back().line1, c.line1);
    EXPECT_EQ(HeadlessMessages().back().line2, "Printing 21 lines per page.");
  }
  EXPECT_TRUE(OptPrintPageBreak(OPT_QUERY)) << "Paginate switches page breaks on";
}

TEST_F(PrintJobTest, PaginateStopsAtAProblemWithThePage) {
  Column();
  Margins(4.25f, 4.25f, 1, 1);
  OptPrintPageBreak(OPT_CLEAR);
  DoMenuCommand(nullptr, 54);
  ASSERT_FALSE(HeadlessMessages().empty());
  EXPECT_EQ(HeadlessMessages().back().line1.rfind("Problem with printer: ", 0), 0u)
      << HeadlessMessages().back().line1;
  EXPECT_FALSE(OptPrintPageBreak(OPT_QUERY));
}

TEST_F(PrintJobTest, MarginFieldsTakeOneNumberNotNegative) {
  struct Case {
    const char *text;
    int centimetres;
    KVStatus status;
    float margin;
  } cases[] = {
      {"1.000", 1, KV_OK, 1 / 2.54f},  // switched to cm without retyping
      {"2.540", 1, KV_OK, 1.0f},
      {"0.5", 0, KV_OK, 0.5f},
      {"abc", 0, KV_NOT_OK, 7},
      {"-1", 0, KV_NOT_OK, 7},
      {"", 1, KV_NOT_OK, 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    float margin = 7;
    EXPECT_EQ(PrintMarginFromField(c.text, c.centimetres, &margin), c.status);
    EXPECT_FLOAT_EQ(margin, c.margin);
  }
}

}  // namespace

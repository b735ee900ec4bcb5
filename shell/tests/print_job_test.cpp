// SPDX-License-Identifier: GPL-3.0-or-later
// The printed page's geometry and the reports of Paginate and Print on the
// headless backend: offsets and printable size from paper and margins, the
// printed line height, lines per page and which pages a window shows.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "shell/common/ch_dispatch.h"
#include "shell/common/shell_common.h"
#include "shell/headless/headless.h"
#include "shell/tests/pdf_text.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_la.h"
#include "windows/ch_markel.h"
#include "windows/ch_rows.h"
#include "windows/ch_qiang.h"
#include "windows/ch_show.h"
#include "windows/ch_vindo.h"
#include "windows/ch_workjob.h"
#include "windows/tests/font_fixture.h"
#include "windows/tests/surface_fixture.h"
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

// The last word on a page: its footer, when it has one.
std::string LastWord(const std::string &page) {
  std::stringstream in(page);
  std::string word, last;
  while (in >> word) last = word;
  return last;
}

// A text of 50 numbered rows in hanzi, pinyin and English, drawn with the
// installed FreeType faces, in a window whose rows are 38 high over a
// 600-pixel column (21 printed lines a page on Letter).
class PrintPagesTest : public PrintJobTest {
 protected:
  void SetUp() override {
    PrintJobTest::SetUp();
    LoadInstalledFaces();
    dir_ = std::filesystem::path(::testing::TempDir()) / ("print_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    v_ = Column("rows.kivaro");
    std::string text;
    for (int i = 1; i <= 50; i++) text += "row " + std::to_string(i) + " 中文 zhōngwén\n";
    Type(v_, text.c_str());
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    FontFileResetForTest();
    PrintJobTest::TearDown();
  }
  std::string Path(const char *name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
  Vindo *v_ = nullptr;
};

TEST_F(PrintPagesTest, ThreePagesOfRowsAsTextWithTheirFooters) {
  std::string pdf = Path("out.pdf");
  HeadlessSetPrintOutput(pdf);
  DoWindowCommand(nullptr, KV_CMD_PRINT);
  EXPECT_TRUE(HeadlessMessages().empty()) << HeadlessMessages().back().line1;
  ASSERT_EQ(PdfPages(pdf), 3);
  std::vector<std::string> pages = PdfText(pdf);
  ASSERT_EQ(pages.size(), 3u);
  for (int p = 0; p < 3; p++) {
    SCOPED_TRACE(p + 1);
    EXPECT_EQ(LastWord(pages[p]), std::to_string(p + 1));
    // 21 rows a page, each whole on its page.
    EXPECT_NE(pages[p].find("row " + std::to_string(21 * p + 1) + " "), std::string::npos);
    if (p < 2) {
      EXPECT_NE(pages[p].find("row " + std::to_string(21 * p + 21) + " "), std::string::npos);
      EXPECT_EQ(pages[p].find("row " + std::to_string(21 * p + 22) + " "), std::string::npos);
    }
  }
  EXPECT_NE(pages[0].find("row 1 中文 zhōngwén"), std::string::npos) << pages[0];
  EXPECT_NE(pages[2].find("row 50 中文 zhōngwén"), std::string::npos);

  OptPrintPageNum(OPT_CLEAR);
  std::string plain = Path("plain.pdf");
  HeadlessSetPrintOutput(plain);
  DoWindowCommand(nullptr, KV_CMD_PRINT);
  pages = PdfText(plain);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(LastWord(pages[0]), "zhōngwén") << "no footer with page numbers off";
  EXPECT_EQ(LastWord(pages[2]), "zhōngwén");
}

// A paragraph longer than the printed line wraps on the page as it wraps in
// the window: every word is printed, none runs off the paper.
TEST_F(PrintPagesTest, ALongParagraphWrapsOnThePage) {
  Vindo *v = Column("long.kivaro");
  std::string text;
  for (int i = 1; i <= 120; i++) text += "word" + std::to_string(i) + " ";
  Type(v, (text + "\n").c_str());
  std::string pdf = Path("long.pdf");
  HeadlessSetPrintOutput(pdf);
  DoWindowCommand(nullptr, KV_CMD_PRINT);
  std::vector<std::string> pages = PdfText(pdf);
  ASSERT_FALSE(pages.empty());
  std::string all;
  for (const std::string &page : pages) all += page + "\n";
  std::set<std::string> words;
  std::stringstream tokens(all);
  for (std::string token; tokens >> token;) words.insert(token);
  for (int i = 1; i <= 120; i++) EXPECT_TRUE(words.count("word" + std::to_string(i))) << "word" << i << "\n" << all;
  std::stringstream rows(all);
  std::string row;
  int printed = 0;
  while (std::getline(rows, row)) printed += row.find("word") != std::string::npos;
  EXPECT_GT(printed, 5) << all;
}

TEST_F(PrintPagesTest, APagePastTheLastIsReportedAndExportsGoThroughTheSavePanel) {
  HeadlessSetPrintOutput(Path("late.pdf"), 5, 5);
  DoWindowCommand(nullptr, KV_CMD_PRINT);
  ASSERT_FALSE(HeadlessMessages().empty());
  EXPECT_EQ(HeadlessMessages().back().line1, "The last page number is 3.");
  EXPECT_FALSE(std::filesystem::exists(Path("late.pdf")));

  std::string pdf = Path("exported.pdf");
  HeadlessScriptSaveFile(pdf, 0);
  DoMenuCommand(nullptr, KV_MENU_EXPORT_PDF);
  EXPECT_EQ(HeadlessPanelRequests().back(), "ExportPdf rows.pdf");
  EXPECT_EQ(PdfPages(pdf), 3);
  DoMenuCommand(nullptr, KV_MENU_EXPORT_PDF);  // cancelled: nothing happens
  EXPECT_EQ(HeadlessMessages().size(), 1u);
}

TEST_F(PrintPagesTest, AFailedWriteLeavesTheOldFileAsItWas) {
  std::string pdf = Path("kept.pdf");
  std::ofstream(pdf) << "the old file, byte for byte";
  // A file system that takes no more than a few bytes of a file.
  struct rlimit before;
  getrlimit(RLIMIT_FSIZE, &before);
  struct rlimit small = before;
  small.rlim_cur = 100;
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  HeadlessSetPrintOutput(pdf);
  DoWindowCommand(nullptr, KV_CMD_PRINT);
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, oldHandler);
  ASSERT_FALSE(HeadlessMessages().empty());
  EXPECT_EQ(HeadlessMessages().back().line1.rfind("Print error (", 0), 0u) << HeadlessMessages().back().line1;
  std::ifstream in(pdf);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "the old file, byte for byte");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "no temporary left";
}

// Pages are counted in one pass down the rows; a page whose last row would
// be the upper row of an annotation line ends a row early, and the pair
// begins the next page.
TEST_F(PrintPagesTest, PagesStartWhereTheirRowsDoAndAnnotationLinesStayWhole) {
  OptRowFlag(OPT_SET);
  Vindo *v = Column("pairs.kivaro");
  Type(v, "x\n{a|b}y\nz\n");  // rows at 0, 2 and 2 (the pair), 9, and the empty last at 11
  const struct {
    uint64_t perPage;
    std::vector<uint32_t> starts;
  } cases[] = {{2, {0, 2, 9}}, {3, {0, 9}}, {5, {0}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.perPage);
    PrintJob job{};
    job.vindo = v;
    job.document = VVWenjian(v);
    ASSERT_EQ(PrintJobPrepare(&job, 612, 792), KV_OK);
    job.linesPerPage = c.perPage;
    EXPECT_EQ(PrintCountPages(&job), static_cast<int64_t>(c.starts.size()));
    EXPECT_EQ(job.pages, c.starts);
    PrintJobFree(&job);
  }
}

// A page asked of a job goes where a job that never counted its pages
// finds it by laying the text out; past a whole count it is refused at
// once, with the same last page.
TEST_F(PrintPagesTest, APagePastAWholeCountIsRefusedWithoutLayingTheTextOut) {
  OptRowFlag(OPT_SET);
  Vindo *v = Column("pairs.kivaro");
  Type(v, "x\n{a|b}y\nz\n");  // pages of 2 rows start at 0, 2 and 9
  auto job = [v](bool count) {
    PrintJob j{};
    j.vindo = v;
    j.document = VVWenjian(v);
    EXPECT_EQ(PrintJobPrepare(&j, 612, 792), KV_OK);
    j.linesPerPage = 2;
    if (count) {
      EXPECT_EQ(PrintCountPages(&j), 3);
    }
    return j;
  };
  PrintJob counted = job(true), fresh = job(false);
  for (uint64_t page : {2, 3, 4, 9}) {
    SCOPED_TRACE(page);
    uint64_t laidOut = LARowsLaidOutForTest();
    KVStatus status = PrintGoToPage(&counted, page);
    if (page > 3) {
      EXPECT_EQ(LARowsLaidOutForTest(), laidOut) << "rows laid out for a page past the count";
    }
    EXPECT_EQ(status, PrintGoToPage(&fresh, page));
    if (status == KV_OK) {
      EXPECT_EQ(LAEntry(counted.lines, 0), LAEntry(fresh.lines, 0));
    } else {
      EXPECT_EQ(counted.lastPage, fresh.lastPage);
    }
  }
  EXPECT_EQ(counted.lastPage, 3u);
  PrintJobFree(&counted);
  PrintJobFree(&fresh);
}

// A page that ends a row early, so that an annotation line is not split,
// prints its rows and nothing of the next page's.
TEST_F(PrintPagesTest, APageThatEndsARowEarlyPrintsNoRowOfTheNext) {
  OptRowFlag(OPT_SET);
  Vindo *v = Column("pairs.kivaro");
  Type(v, "x\n{a|b}y\nz\n");
  Margins(1, 1, 5, 5.1667f);  // two printed lines a page
  uint64_t lines = 0;
  ASSERT_EQ(PrintComputeLinesPerPage(v, &lines), KV_OK);
  ASSERT_EQ(lines, 2u);
  std::string pdf = Path("pairs.pdf");
  HeadlessSetPrintOutput(pdf);
  DoWindowCommand(nullptr, KV_CMD_PRINT);
  // The pair's upper row begins page 2 and is not printed at the foot of
  // page 1 too.
  std::vector<std::string> pages = PdfText(pdf);
  ASSERT_EQ(pages.size(), 3u);
  std::stringstream first(pages[0]);
  std::vector<std::string> words;
  for (std::string word; first >> word;) words.push_back(word);
  EXPECT_EQ(words, (std::vector<std::string>{"x", "1"})) << pages[0];
  EXPECT_EQ(pages[1].rfind("b\n", 0), 0u) << pages[1];
}

// A picture of a PNG file (NULL when it cannot be read).
cairo_surface_t *ReadPng(const std::string &path) {
  cairo_surface_t *png = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(png) == CAIRO_STATUS_SUCCESS) return png;
  cairo_surface_destroy(png);
  return nullptr;
}

// The mean colour of a box of a picture, as three channels 0..255; pixels
// of the colour `asWhite` (0xRRGGBB, or none) count as white.
std::array<double, 3> MeanColour(cairo_surface_t *picture, int x0, int y0, int width, int height,
                                 const std::vector<uint32_t> &asWhite = {}) {
  std::array<double, 3> sum = {0, 0, 0};
  int n = 0;
  const unsigned char *data = cairo_image_surface_get_data(picture);
  int stride = cairo_image_surface_get_stride(picture);
  for (int y = y0; y < y0 + height && y < cairo_image_surface_get_height(picture); y++)
    for (int x = x0; x < x0 + width && x < cairo_image_surface_get_width(picture); x++) {
      uint32_t p = *reinterpret_cast<const uint32_t *>(data + y * stride + 4 * x) & 0xFFFFFF;
      if (std::find(asWhite.begin(), asWhite.end(), p) != asWhite.end()) p = 0xFFFFFF;
      sum[0] += (p >> 16) & 0xFF, sum[1] += (p >> 8) & 0xFF, sum[2] += p & 0xFF;
      n++;
    }
  for (double &c : sum) c = n ? c / n : 255;
  return sum;
}

// Every markup element prints as the window draws it.  A text with each
// element at the start of a row, in a window whose text column is as wide
// in pixels as the page's in points, so that a printed row is as high in
// points as a window row in pixels: the PDF (printed and exported, in the
// windows' colours) rendered at 72 dpi by pdftoppm, each row's start beside
// the same row of the window's own drawing, compared block by block by
// their mean colour, the rows lined up within a few points.  (Faces draw
// a little differently on paper: a block of a glyph's edge differs a
// little, an element drawn otherwise wholly.  Paper takes no fills behind
// text: the clocks' grey grounds of the window count as the paper's white.)
TEST_F(PrintPagesTest, EveryMarkupElementPrintsAsTheWindowDrawsIt) {
  MarkupSetButtonGlyphPainter(MarkupStrokeButtonPainter);
  OptRowFlag(OPT_SET);
  OptPrintColor(OPT_SET);
  OptPrintPageNum(OPT_CLEAR);
  HeadlessSetWallClock(1700000000);
  const struct {
    const char *what, *row;
  } rows[] = {
      {"a triangle button", "\xEE\xBF\xBF" "cmd|"},
      {"a button of shape 7", "\xEE\xBF\xBF shape=7 cmd|"},
      {"a command button of shape 4", "<qov cmd='x' shape='4'/>"},
      {"an empty and a ticked check box", "<qov value='\xEE\xBA\x80' cmd='x'/><qov value='\xEE\xBA\x81' cmd='x'/>"},
      {"a clock not started", "<clock value='1:30'/>"},
      {"a countdown of a quarter", "<clock value='1/4'/>"},
      {"a wall clock", "<clock/>"},
      {"a big character's rows", "<big zi='\xE4\xB8\xAD' row='1/1'/>"},
      {"an annotation's upper row", "{ni3|\xE4\xBD\xA0} x"},
      {"the annotated row", ""},
      {"a rule", "<hr/>"},
      {"a coloured word", "<qov color='red' value='hong2'/>"},
  };
  HeadlessSetNewWindowFrame(0, 44, 800, 900);  // room for every row
  VVClose(v_, 0, 1);
  v_ = nullptr;
  Vindo *v = Column("markup.kivaro");
  Disco *disco = VVDisco(v);
  disco->textRightX = disco->textLeftX + 468;  // Letter less two inches, in points
  std::string text;
  for (const auto &r : rows)
    if (*r.row) text += std::string(r.row) + "\n";
  Type(v, text.c_str());
  WjSetSel(VVWenjian(v), 0, 0);
  LAResetOf(VVWenjian(v));

  // The window's drawing.
  OsWin win = QiangOsWin(VVQiang(v));
  const HeadlessWindow *info = HeadlessWindowGet(win);
  ASSERT_NE(info, nullptr);
  cairo_surface_t *screen = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(info->width),
                                                       static_cast<int>(info->height));
  cairo_t *cr = cairo_create(screen);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  KVRect all = {0, 0, info->width, info->height};
  DiscoBeginDraw(disco, cr, &all);
  ShowDrawQiang(disco, &all);
  DiscoEndDraw(disco);
  cairo_destroy(cr);
  cairo_surface_flush(screen);

  uint64_t perPage = 0;
  ASSERT_EQ(PrintComputeLinesPerPage(v, &perPage), KV_OK);
  ASSERT_GE(perPage, std::size(rows));
  const int rowhi = static_cast<int>(disco->rowhi);
  const double printedRow = rowhi * 7800 / 468 * 72.0 / 1200;  // units of 1/1200 inch to points
  auto compare = [&](const std::string &pdf) {
    ASSERT_EQ(PdfPages(pdf), 1) << pdf;
    std::string stem = pdf.substr(0, pdf.size() - 4);
    RunCommand("pdftoppm -r 72 -png -singlefile '" + pdf + "' '" + stem + "'");
    cairo_surface_t *page = ReadPng(stem + ".png");
    ASSERT_NE(page, nullptr) << "pdftoppm made no picture of " << pdf;
    if (const char *dump = getenv("KV_PRINT_DUMP")) {
      cairo_surface_write_to_png(screen, (std::string(dump) + "-screen.png").c_str());
      cairo_surface_write_to_png(page, (std::string(dump) + "-page.png").c_str());
    }
    constexpr int kBlock = 8, kWidth = 96, kShift = 3;
    const std::vector<uint32_t> grounds = {0xB0B0B0, 0xC7C3C7};
    for (size_t i = 0; i < std::size(rows); i++) {
      SCOPED_TRACE(rows[i].what);
      int screenY = static_cast<int>(RowY(disco, VVRow(v) + 1 + static_cast<int>(i), nullptr));
      int pageY = static_cast<int>(std::lround(72 + i * printedRow));
      int screenX = static_cast<int>(disco->textLeftX), pageX = 72;
      // The largest difference of a block's channel, at the best lining up.
      double best = 255;
      int bestX = 0, bestY = 0;
      for (int dy = -kShift; dy <= kShift; dy++)
        for (int dx = -kShift; dx <= kShift; dx++) {
          double worst = 0;
          int worstX = 0, worstY = 0;
          for (int y = 0; y + kBlock <= rowhi; y += kBlock)
            for (int x = 0; x < kWidth; x += kBlock) {
              std::array<double, 3> a = MeanColour(screen, screenX + x, screenY + y, kBlock, kBlock, grounds);
              std::array<double, 3> b = MeanColour(page, pageX + dx + x, pageY + dy + y, kBlock, kBlock);
              for (int c = 0; c < 3; c++)
                if (std::fabs(a[c] - b[c]) > worst) worst = std::fabs(a[c] - b[c]), worstX = x, worstY = y;
            }
          if (worst < best) best = worst, bestX = worstX, bestY = worstY;
        }
      EXPECT_LT(best, 48) << "the printed row differs from the window's by " << best << " in the block at ("
                          << bestX << ", " << bestY << ") of the row";
    }
    cairo_surface_destroy(page);
  };
  std::string printed = Path("printed.pdf");
  HeadlessSetPrintOutput(printed);
  DoWindowCommand(nullptr, KV_CMD_PRINT);
  EXPECT_TRUE(HeadlessMessages().empty()) << HeadlessMessages().back().line1;
  compare(printed);
  std::string exported = Path("exported.pdf");
  HeadlessScriptSaveFile(exported, 0);
  DoMenuCommand(nullptr, KV_MENU_EXPORT_PDF);
  compare(exported);
  cairo_surface_destroy(screen);
  MarkupSetButtonGlyphPainter(nullptr);
}

// A PDF of a long text is made as a long job: the events of the program
// come between its slices, its progress box shows after a second, and Stop
// in it ends the export with no report, the file that was there kept and
// no temporary left.
TEST_F(PrintPagesTest, ALongExportRunsBetweenEventsAndStopLeavesNoFile) {
  WorkJobSetPollPauseForTest(2);
  std::string text;
  for (int i = 1; i <= 20000; i++) text += "row " + std::to_string(i) + " 中文 zhōngwén\n";
  Type(v_, text.c_str());
  std::string pdf = Path("long.pdf");
  std::ofstream(pdf) << "the old file";
  struct Seen {
    int turns = 0;            // events handled while the job ran
    bool shown = false;       // the box on the screen
    std::string line;         // what it says
    double longestGap = 0;    // seconds between two events
    std::chrono::steady_clock::time_point last;
  } seen;
  seen.last = std::chrono::steady_clock::now();
  std::function<void()> user = [&] {
    auto now = std::chrono::steady_clock::now();
    seen.longestGap = std::max(seen.longestGap, std::chrono::duration<double>(now - seen.last).count());
    seen.last = now;
    if (!WorkJobRunning()) return;
    if (++seen.turns == 1) {
      HeadlessAdvanceClockMs(1500);  // the box shows at the next known progress
    } else if (const HeadlessWindow *box = HeadlessWindowGet(DialogOsWin()); box && box->visible) {
      seen.shown = true;
      seen.line = DialogLine1();
      DialogCancel();  // Stop
      return;
    }
    HeadlessPostEvent(user);
  };
  HeadlessPostEvent(user);
  HeadlessScriptSaveFile(pdf, 0);
  auto start = std::chrono::steady_clock::now();
  DoMenuCommand(nullptr, KV_MENU_EXPORT_PDF);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  WorkJobSetPollPauseForTest(100);
  EXPECT_GE(seen.turns, 2) << "no event came while the PDF was made";
  EXPECT_LT(seen.longestGap, 1.0);
  EXPECT_TRUE(seen.shown);
  EXPECT_EQ(seen.line, "Making the PDF...");
  EXPECT_LT(took, 10.0) << "Stop did not end the export";
  EXPECT_TRUE(HeadlessMessages().empty()) << HeadlessMessages().back().line1;
  std::ifstream in(pdf);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(kept == "the old file") << "the file holds " << kept.size() << " bytes";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "no temporary left";
  EXPECT_FALSE(DialogIsUp());
}

// Without printColor nothing is filled behind the text and the text is
// black, whatever the windows' colours; with it, the windows' colours print.
TEST_F(PrintPagesTest, WithoutColourThePageIsBlackOnWhite) {
  KVColorPair saved = *ColorGetNormal();
  *ColorGetNormal() = KVColorPair{0x0000C0, 0xFFFF80};  // blue on yellow
  auto colouredPixels = [&]() {
    PrintJob job{};
    job.vindo = v_;
    job.document = VVWenjian(v_);
    EXPECT_EQ(PrintJobPrepare(&job, 612, 792), KV_OK);
    PrintCountPages(&job);
    cairo_surface_t *page = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 612, 792);
    cairo_t *cr = cairo_create(page);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, 72.0 / 1200, 72.0 / 1200);
    EXPECT_EQ(PrintPage(&job, cr, 1), KV_OK);
    cairo_destroy(cr);
    PrintJobFree(&job);
    cairo_surface_flush(page);
    long coloured = 0, inked = 0;
    for (int y = 0; y < 792; y++) {
      const uint32_t *row = reinterpret_cast<const uint32_t *>(cairo_image_surface_get_data(page) +
                                                               y * cairo_image_surface_get_stride(page));
      for (int x = 0; x < 612; x++) {
        uint32_t r = (row[x] >> 16) & 0xFF, g = (row[x] >> 8) & 0xFF, b = row[x] & 0xFF;
        coloured += r != g || g != b;
        inked += r < 128 && g < 128 && b < 128;
      }
    }
    cairo_surface_destroy(page);
    return std::make_pair(coloured, inked);
  };
  auto plain = colouredPixels();
  EXPECT_EQ(plain.first, 0);
  EXPECT_GT(plain.second, 1000) << "the text is there";
  OptPrintColor(OPT_SET);
  auto coloured = colouredPixels();
  EXPECT_GT(coloured.first, 1000);
  *ColorGetNormal() = saved;
}

TEST_F(PrintJobTest, ThePageSetUpPanelShowsAndTakesTheMargins) {
  PrintMarginsFromString("2.54 2.54 2.54 2.54 cm");
  HeadlessScriptPageSetup([](PrintSetupPanel *) { return false; });
  DoMenuCommand(nullptr, 55);
  const PrintSetupPanel &shown = HeadlessLastPageSetup();
  EXPECT_EQ(shown.centimetres, 1);
  EXPECT_EQ(shown.fields[0], "2.540");
  EXPECT_FLOAT_EQ(PrintSetupGet()->margins[0], 1.0f);

  // Inches, then centimetres chosen without retyping 1.000; a field that
  // holds no number, or a negative one, keeps its margin.
  PrintMarginsFromString("1 1 1 1 in");
  HeadlessScriptPageSetup([](PrintSetupPanel *p) {
    EXPECT_EQ(p->fields[0], "1.000");
    p->centimetres = 1;
    p->fields[1] = "abc";
    p->fields[2] = "-1";
    p->fields[3] = "5.08";
    p->pageNumbers = 0;
    p->pageBreaks = 0;
    p->color = 1;
    return true;
  });
  DoMenuCommand(nullptr, 55);
  const float *m = PrintSetupGet()->margins;
  EXPECT_NEAR(m[0], 0.3937f, 1e-4);
  EXPECT_FLOAT_EQ(m[1], 1.0f);
  EXPECT_FLOAT_EQ(m[2], 1.0f);
  EXPECT_FLOAT_EQ(m[3], 2.0f);
  EXPECT_FALSE(OptPrintPageNum(OPT_QUERY));
  EXPECT_FALSE(OptPrintPageBreak(OPT_QUERY));
  EXPECT_TRUE(OptPrintColor(OPT_QUERY));
  char stored[64];
  EXPECT_STREQ(PrintMarginsToString(stored, sizeof stored), "1.000000 2.540000 2.540000 5.080000 cm");

  // Cancel changes nothing, whatever was typed.
  HeadlessScriptPageSetup([](PrintSetupPanel *p) {
    p->fields[0] = "3";
    p->centimetres = 0;
    p->color = 0;
    return false;
  });
  DoMenuCommand(nullptr, 55);
  EXPECT_NEAR(m[0], 0.3937f, 1e-4);
  EXPECT_TRUE(OptPrintColor(OPT_QUERY));
  EXPECT_EQ(PrintSetupGet()->centimetres, 1);
}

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

  // A window tall enough for more than two pages.
  WjModified(w, OPT_CLEAR);
  ResetWindows();
  HeadlessSetNewWindowFrame(0, 44, 800, 3000);
  Vindo *tall = Column("tall");
  Type(tall, text.c_str());
  ASSERT_GT(VVTextRows(tall), 3 * 21 + 1);
  Margins(1, 1, 1, 1);
  PrintJobReset();
  LAScrollToLine(VVWenjian(tall), 21 + 1);
  DoMenuCommand(nullptr, 54);
  ASSERT_FALSE(HeadlessMessages().empty());
  EXPECT_EQ(HeadlessMessages().back().line1, "Pages 2 to 5 are currently visible.");
  EXPECT_EQ(HeadlessMessages().back().line2, "Printing 21 lines per page.");
}

// With page breaks shown, a drawing of the window marks the last row of
// each page, and finds each page once, not again for each of its rows.
TEST_F(PrintJobTest, TheWindowMarksEachPagesLastRowFindingEachPageOnce) {
  HeadlessSetNewWindowFrame(0, 44, 800, 3000);
  Vindo *v = Column();
  QiangIsMain(VVQiang(v), OPT_SET);  // the window page breaks are shown in
  std::string text;
  for (int i = 1; i <= 200; i++) text += std::to_string(i) + "\n";
  Type(v, text.c_str());
  Margins(1, 1, 1, 1);
  OptPrintPageBreak(OPT_SET);
  ASSERT_EQ(PrintLinesPerPage(v), 21);
  Wenjian *w = VVWenjian(v);
  LAScrollToLine(w, 0);
  Disco *d = VVDisco(v);
  int rows = VVTextRows(v);
  ASSERT_GT(rows, 3 * 21 + 1);
  cairo_surface_t *surface = HeadlessWindowGet(d->osWin)->surface;
  // The rows a drawing lays out.
  auto draw = [d, surface] {
    uint64_t before = LARowsLaidOutForTest();
    cairo_t *cr = cairo_create(surface);
    DiscoBeginDraw(d, cr, nullptr);
    ShowDrawQiang(d, nullptr);
    DiscoEndDraw(d);
    cairo_destroy(cr);
    return LARowsLaidOutForTest() - before;
  };
  OptPrintPageBreak(OPT_CLEAR);
  uint64_t unmarked = draw();
  OptPrintPageBreak(OPT_SET);
  uint64_t marked = draw();
  // A page is found from the start of the one before: its rows and those
  // are walked, for each page, not for each row.
  EXPECT_LE(marked, unmarked + 2 * (rows + 21));
  cairo_surface_flush(surface);
  auto pixel = [surface](int x, int y) {
    uint32_t p;
    memcpy(&p, cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface) + x * 4, 4);
    return p & 0xFFFFFF;
  };
  const uint32_t mark = Drawn(ColorGetHighlight()->bg);
  std::vector<int> marks;
  for (int k = 0; k < rows; k++) {
    double y = RowY(d, VVFirstTextRow(v) + k, nullptr) + d->rowhi - 1;
    if (pixel(static_cast<int>(d->textLeftX) + 3, static_cast<int>(y)) == mark) marks.push_back(k);
  }
  std::vector<int> ends;
  for (int k = 20; k < rows; k += 21) ends.push_back(k);
  EXPECT_EQ(marks, ends);
  OptPrintPageBreak(OPT_CLEAR);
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

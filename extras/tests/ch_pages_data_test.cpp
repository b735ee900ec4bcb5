// SPDX-License-Identifier: GPL-3.0-or-later
// The look-up pages and flashcard questions of the full data build, as the
// display shows them: no record mark and no markup tag is left as text, and
// hanzi from a face are as large as the stroked ones beside them (label
// "data"; run after data.FullBuild).
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/ch_path.h"
#include "core/ch_utf8.h"
#include "strokes/ch_bincdl.h"
#include "strokes/ch_zz.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_zientry.h"
#include "extras/ch_flash.h"
#include "shell/headless/headless.h"
#include "storage/ch_tree.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "textmodel/tests/displayed_page.h"
#include "textmodel/tests/wj_fixture.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_font.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_qiang.h"
#include "windows/ch_show_line.h"
#include "windows/ch_stack.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace {

std::string Displayed(const std::string &page) { return DisplayPage(page).text; }

// The first record mark or tag shown as text, or "".
std::string LeftOverMarkup(const std::string &shown) {
  static const std::regex tag("@@|<\\s*/?\\s*[A-Za-z][A-Za-z0-9]*[\\s>=/]");
  std::smatch m;
  if (!std::regex_search(shown, m, tag)) return "";
  size_t at = static_cast<size_t>(m.position(0));
  size_t from = at > 40 ? at - 40 : 0;
  return shown.substr(from, 120);
}

class FullPages : public BlockStoreTest {
 protected:
  void SetUp() override {
    BlockStoreTest::SetUp();
    PathResetForTest();
    HeadlessSetTushuguan(KV_FULL_LIBRARY_DIR);
    InitializePath("/nonexistent/app/");
    QiangResetForTest();
    StackResetForTest();
    HeadlessSetNewWindowFrame(0, 44, 800, 600);
    TreeInitialize();
    InitializeXdic();
    ConfirmDictionaryIsUsable();
    UUResetForTest();
    UUInstallFillers();
  }
  void TearDown() override {
    UUClearFillersForTest();
    TreeTerminate();
    DialogRestore(0);
    QiangResetForTest();
    StackResetForTest();
    PathResetForTest();
    BlockStoreTest::TearDown();
  }
};

TEST_F(FullPages, LookUpPagesShowNoMarkupAsText) {
  int pagesWithMarkup = 0;  // the display's parsing is what takes it away
  for (const char *command : {"zi 好", "zi 发", "zi 行", "zi 中", "zi 你", "txci 中国", "eng good",
                              "pyzi hao3"}) {
    const KVStatus status = UUDoCommand(nullptr, nullptr, command, VV_ROW_CHOOSE_SPLIT, 1);
    std::string reports;
    for (const std::string &r : HeadlessShowPendingReports()) reports += r + "; ";
    ASSERT_EQ(status, KV_OK) << command << ": " << reports;
    ASSERT_NE(VVCurrent(), nullptr) << command;
    const std::string page = WjContents(VVWenjian(VVCurrent()));
    const std::string shown = Displayed(page);
    EXPECT_GT(shown.size(), 20u) << command << ": " << page;
    EXPECT_EQ(LeftOverMarkup(shown), "") << command;
    if (!LeftOverMarkup(page).empty()) pagesWithMarkup++;
  }
  EXPECT_GT(pagesWithMarkup, 0);
}

TEST_F(FullPages, FlashcardQuestionsShowNoMarkupAsText) {
  int asked = 0, marked = 0;  // records that hold the abridgment mark
  for (uint32_t c = 0x4E00; c <= 0x9FFF; c++) {
    char question[600];
    FlashMaskedSummary(c, question, sizeof question);
    if (strcmp(question, "(No entry found.)") == 0) continue;
    asked++;
    char record[600];
    if (ZiGetEntryText(c, record, sizeof record) == KV_OK && strstr(record, "@@")) marked++;
    const std::string shown = Displayed(question);
    EXPECT_EQ(LeftOverMarkup(shown), "") << std::hex << c;
    if (HasFailure()) break;
  }
  EXPECT_GT(asked, 5000);
  EXPECT_GT(marked, 0);
}

// The hanzi cells of one drawn line: where each went and its code point.
struct HanziCell {
  uint32_t c;
  int x, width;
};

void CollectHanzi(void *data, const MarkupDrawEvent *e) {
  if (e->what != MARKUP_DREW_CELL || e->kind != MK_CHAR) return;
  const char *p = e->text;
  int c = Utf8Next(&p);
  if (c > 0 && UniIsHanzi(static_cast<uint32_t>(c)))
    static_cast<std::vector<HanziCell> *>(data)->push_back(
        {static_cast<uint32_t>(c), static_cast<int>(e->x), static_cast<int>(e->width)});
}

// Width plus height of the ink box in columns [x, x + width) of a picture.
int CellInk(cairo_surface_t *surface, int x, int width) {
  cairo_surface_flush(surface);
  const int h = cairo_image_surface_get_height(surface), stride = cairo_image_surface_get_stride(surface);
  const uint8_t *data = cairo_image_surface_get_data(surface);
  int left = x + width, right = -1, top = h, bottom = -1;
  for (int y = 0; y < h; y++) {
    const uint32_t *row = reinterpret_cast<const uint32_t *>(data + y * stride);
    for (int i = x; i < x + width; i++) {
      if (((row[i] >> 8) & 0xFF) >= 128) continue;
      left = std::min(left, i), right = std::max(right, i), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  return right < 0 ? 0 : right - left + 1 + bottom - top + 1;
}

// The character pages of a radical and an English word mix hanzi of the
// stroked font with rarer ones it lacks, which come from the hanzi face.
// Drawn at small, standard and large text, the face's hanzi come out, on
// the average, as large as the stroked hanzi of the same pages.
TEST_F(FullPages, HanziFromTheFaceAreTheSizeOfTheStrokedOnes) {
  FontLoadStroked();
  ASSERT_EQ(FontSettingHZ(), 's');
  ASSERT_TRUE(FontHanziHasGlyph(0x59E4)) << "no hanzi face";
  std::string lines;
  for (const char *command : {"bs 9", "eng good"}) {
    ASSERT_EQ(UUDoCommand(nullptr, nullptr, command, VV_ROW_CHOOSE_SPLIT, 1), KV_OK) << command;
    lines += WjContents(VVWenjian(VVCurrent())) + "\n";
  }
  for (int rowhi : {26, 38, 56, 72}) {
    SCOPED_TRACE("row height " + std::to_string(rowhi));
    double sum[2] = {0, 0};  // stroked, face
    int count[2] = {0, 0};
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
      constexpr int WIDTH = 8000;
      cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, WIDTH, rowhi);
      cairo_t *cr = cairo_create(surface);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
      KVColorPair colors = {0, 0xFFFFFF};
      Disco *disco = DiscoNew(&colors, rowhi);
      disco->markupOn = 1;
      DiscoSetTextX(disco, 0, WIDTH - 1);
      DiscoBeginDraw(disco, cr, nullptr);
      std::vector<HanziCell> cells;
      MarkupSetDrawRecorderForTest(CollectHanzi, &cells);
      DiscoMoveTo(disco, 0, 0);
      DisplayParsedLine(disco, line.c_str());
      MarkupSetDrawRecorderForTest(nullptr, nullptr);
      for (const HanziCell &cell : cells) {
        if (cell.x < 0 || cell.x + cell.width > WIDTH) continue;
        const int k = BinCdlHasZi(cell.c, 0) ? 0 : FontHanziHasGlyph(cell.c) ? 1 : -1;
        const int ink = CellInk(surface, cell.x, cell.width);
        if (k < 0 || ink == 0) continue;
        sum[k] += ink;
        count[k]++;
      }
      DiscoEndDraw(disco);
      DiscoFree(disco);
      cairo_destroy(cr);
      cairo_surface_destroy(surface);
    }
    ASSERT_GT(count[0], 100);
    ASSERT_GT(count[1], 20);
    const double ratio = (sum[1] / count[1]) / (sum[0] / count[0]);
    std::printf("row height %d: %d stroked, %d from the face, face / stroked ink %.3f\n", rowhi, count[0],
                count[1], ratio);
    EXPECT_NEAR(ratio, 1.0, 0.06);
  }
  FontFileResetForTest();
  FontResetForTest();
  UnloadBinCdl();
}

}  // namespace

// The look-up pages and flashcard questions of the full data build, as the
// display shows them: no record mark and no markup tag is left as text
// (label "data"; run after data.FullBuild).
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/ch_path.h"
#include "core/ch_utf8.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_uucmd.h"
#include "dict/ch_zientry.h"
#include "dict/ch_uses.h"
#include "extras/ch_flash.h"
#include "shell/headless/headless.h"
#include "storage/ch_tree.h"
#include "textmodel/ch_show_line.h"
#include "textmodel/ch_w.h"
#include "textmodel/tests/wj_fixture.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_qiang.h"
#include "windows/ch_stack.h"
#include "windows/ch_vindo.h"

namespace {

// What the display draws as text for each line of a page, through its own
// parsing of the line's markup.
void CollectShown(void *data, const MarkupDrawEvent *e) {
  if (e->what != MARKUP_DREW_CELL) return;
  if (e->kind == MK_CHAR || e->kind == MK_MARKS || e->kind == MK_BLANK)
    static_cast<std::string *>(data)->append(e->text, e->length);
}

std::string Displayed(const std::string &page) {
  std::string shown;
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 2000, 200);
  cairo_t *cr = cairo_create(surface);
  KVColorPair colors = {0, 0xFFFFFF};
  Disco *disco = DiscoNew(&colors, 38);
  disco->markupOn = 1;
  DiscoSetTextX(disco, 0, 1999);
  DiscoBeginDraw(disco, cr, nullptr);
  MarkupSetDrawRecorderForTest(CollectShown, &shown);
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    DiscoMoveTo(disco, 0, 0);
    DisplayParsedLine(disco, line.c_str());
    shown += "\n";
  }
  MarkupSetDrawRecorderForTest(nullptr, nullptr);
  DiscoEndDraw(disco);
  DiscoFree(disco);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return shown;
}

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

}  // namespace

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

}  // namespace

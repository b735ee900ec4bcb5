// SPDX-License-Identifier: GPL-3.0-or-later
// Instant Look-up in the GTK program: the real pointer moved over a word of a
// text in a window that shows its pane, with a small cidian of the test's own
// chosen as the session's dictionary.  The case runs in a process of its own
// (the core starts once per process).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/ch_err.h"
#include "core/ch_opt.h"
#include "core/ch_tag.h"
#include "dict/ch_ciword.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_keys.h"
#include "shell/common/ch_dispatch.h"
#include "shell/tests/gtk_gui_fixture.h"
#include "storage/ch_tree.h"
#include "storage/db_header.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_instant.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rows.h"
#include "windows/ch_show.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace fs = std::filesystem;

namespace {

class InstantGuiTest : public GtkGuiTest {
 protected:
  void SetUp() override {
    GtkGuiTest::SetUp();
    dir_ = UseFreshHome("kivaro_instant_");
    ASSERT_FALSE(dir_.empty());
    OsWin first = StartCoreAnsweringReports();
    ASSERT_NE(first, OSWIN_NULL);
    ASSERT_TRUE(gtk_widget_get_mapped(GtkShellArea(first)));
  }
  void TearDown() override {
    GtkGuiTest::TearDown();
  }

  // A cidian of one entry in a folder of its own, made through the
  // dictionary writers and chosen for the session as a user would.
  void MakeCidian() {
    fs::path folder = fs::path(dir_) / "dict";
    fs::create_directories(folder);
    std::string data = (folder / "cidian.kivarodb").string(), index = (folder / "cidian.kivarotree").string();
    DbHeader header;
    DbHeaderNew(&header);
    FILE *file = nullptr;
    ASSERT_EQ(DictDataFileCreate(data.c_str(), &header, &file), KV_OK);
    TreeHandle *tree = TreeCreateDefault(index.c_str());
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(DbHeaderStoreInTree(&header, tree), KV_OK);
    Wenjian *entry = WjNew();
    WjAppendStr(entry, "zhong1 guo2\nchar 中国\ndf China\nser ZG01\n");
    DictSaveRequest request;
    DictSaveRequestInit(&request, entry, tree, file, CZY_CIDIAN);
    CiKeyRecord record;
    ASSERT_EQ(CiGatherKeys(&request, entry, &record), KV_OK);
    long position = DictSaveEntry(&request);
    ASSERT_GT(position, 0);
    DictKeyPair pair;
    DictKeyList *more = DictKeyListNew();
    ASSERT_EQ(CiIndexKeys(&record, position, &pair, more), KV_OK);
    ASSERT_EQ(DictUpdateIndexKeys(tree, &pair, nullptr, nullptr), KV_OK);
    DictKeyListFree(more);
    WjFree(entry);
    TreeClose(tree);
    fclose(file);
    std::string command = "xdic c 0 [" + std::string(TagEscapeArgument(data.c_str())) + "]";
    ASSERT_EQ(UUDoCommand(nullptr, nullptr, command.c_str(), UU_ROW_CHOOSE, 1), KV_OK);
    uint32_t word[] = {0x4E2D, 0x56FD};
    long found = -1;
    ASSERT_EQ(CiIsWord(word, 2, &found), 1);
    ASSERT_EQ(found, position);
  }

  std::string dir_;
};

TEST_F(InstantGuiTest, ThePointerOverAWordFillsThePaneWithItsEntry) {
  MakeCidian();
  OpenNewTextWindow();
  Vindo *v = VVCurrent();
  ASSERT_NE(v, nullptr);
  Wenjian *text = VVWenjian(v);
  std::string line;
  for (int i = 0; i < 30; i++) line += "中国";
  // The caret stands on ASCII, which says nothing: only the pointer can
  // bring the word.
  WjInsertStr(text, ("abc\n" + line + "\n").c_str());
  WjSetSel(text, 1, 1);
  Qiang *q = VVQiang(v);
  QiangInstantLookupFlag(q, OPT_SET);
  OsWin w = QiangOsWin(q);
  ShowAndWait(w);
  Disco *disco = VVDisco(v);
  int left = 0, top = 0;
  ScreenOrigin(w, &left, &top);
  PointerTo(left + (int)disco->textLeftX + 10, top + (int)(RowY(disco, VVFirstTextRow(v), nullptr) + disco->rowhi / 2.0));
  Pump(300);
  EXPECT_EQ(std::string(InstantLookupDescription()).find("China"), std::string::npos);

  // Over the second text row: every cell there is 中 or 国 of the word.
  double x = disco->textLeftX + 60, y = RowY(disco, VVFirstTextRow(v) + 1, nullptr) + disco->rowhi / 2.0;
  PointerTo(left + (int)x, top + (int)y);
  EXPECT_TRUE(PumpUntil([] { return std::string(InstantLookupDescription()).find("China") != std::string::npos; }))
      << InstantLookupDescription();
  EXPECT_NE(InstantLookupItem(), IL_ITEM_NONE);
  const long *positions = nullptr;
  EXPECT_EQ(InstantLookupWordPositions(&positions), 1);
}

}  // namespace

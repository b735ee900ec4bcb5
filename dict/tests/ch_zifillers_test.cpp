// The character, radical and stroke-count pages reached through the
// dispatch: menu commands and looked-up selections open them in sub-windows.
#include <gtest/gtest.h>

#include <string>

#include "core/ch_opt.h"
#include "dict/ch_bihua.h"
#include "dict/ch_recent.h"
#include "dict/ch_uucmd.h"
#include "dict/ch_uses.h"
#include "dict/ch_zientry.h"
#include "dict/tests/dict_fixture.h"
#include "docs/ch_open.h"
#include "shell/headless/headless.h"
#include "windows/ch_dialog.h"
#include "windows/ch_dispatch.h"
#include "windows/ch_event.h"
#include "textmodel/ch_mov.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rover.h"
#include "windows/ch_rows.h"
#include "windows/ch_select.h"
#include "windows/ch_show.h"
#include "windows/ch_tool.h"
#include "windows/ch_track.h"
#include "windows/ch_stack.h"
#include "windows/ch_vindo.h"

namespace {

class ZiDispatchTest : public DictLibraryTest {
 protected:
  void SetUp() override {
    DictLibraryTest::SetUp();
    ResetWindows();
    UUResetForTest();
    UUInstallFillers();
    ZiEntryResetForTest();
    RecentWordsResetForTest();
    MakeDictionary("cidian.kivarodb", "cidian.kivarotree");
    MakeDictionary("zidian.kivarodb", "zidian.kivarotree");
    MakeDictionary("yinghan.kivarodb", "yinghan.kivarotree");
    ConfirmDictionaryIsUsable();
    FILE *data = fopen(Path("zidian.kivarodb").c_str(), "r+b");
    TreeHandle *tree = TreeOpenWrite(Path("zidian.kivarotree").c_str());
    DictKeyPair pair;
    DictKeyList *more = DictKeyListNew();
    SaveEntry(tree, data, CZY_ZIDIAN, "\xE4\xB8\xAD[zhong1] middle\n", &pair, more);  // 中
    DictKeyListFree(more);
    TreeClose(tree);
    fclose(data);
    // 行 under radical 144 in the stroke index.
    tree = TreeCreateDefault(Path("bihua.kivarotree").c_str());
    uint8_t key[BIHUA_KEY_MAX];
    int n = BihuaRadicalKey(144, nullptr, 0, key);
    TreeInsert(tree, key, n, 0x884C, 1);
    TreeClose(tree);
    ShowReports();
  }
  void TearDown() override {
    UUClearFillersForTest();
    ResetWindows();
    RecentWordsResetForTest();
    DictLibraryTest::TearDown();
  }
  static void ResetWindows() {
    QiangResetForTest();
    StackResetForTest();
    AutoRecoveryResetForTest();
    RecentFileResetForTest();
    DialogResetScriptForTest();
    OptResetFlagsForTest();
    WjAnyModified(OPT_CLEAR);
    HeadlessSetNewWindowFrame(0, 44, 800, 600);
  }
  // A text window holding `text`, all of it selected, current.
  Vindo *Document(const char *text) {
    Vindo *v = VVNew(0);
    WjSetTitle(VVWenjian(v), "Doc");
    WjInsertStr(VVWenjian(v), text);
    WjSetSel(VVWenjian(v), 0, static_cast<uint32_t>(strlen(text)));
    VVSetCurrent(v);
    return v;
  }
  static void Menu(Vindo *in, int tag, int shift = 0) {
    KivaroEvent e;
    KEInit(&e);
    KESetType(&e, KV_EV_MENU);
    KESetOsWin(&e, QiangOsWin(VVQiang(in)));
    KESetMenuTag(&e, static_cast<MenuTag>(tag));
    KESetShift(&e, shift);
    HandleMenuEvent(&e);
  }
  static Wenjian *Current() { return VVCurrent() ? VVWenjian(VVCurrent()) : nullptr; }
};

TEST_F(ZiDispatchTest, LookingUpACharacterOpensItsPageOnceUnlessShiftIsHeld) {
  Vindo *doc = Document("\xE4\xB8\xAD");
  Menu(doc, 56);  // Look Up Selection
  Wenjian *page = Current();
  ASSERT_NE(page, nullptr);
  EXPECT_STREQ(WjTitle(page), "\xE4\xB8\xAD");
  EXPECT_EQ(UUGetKind(page), UK_ZI_ENTRY);
  EXPECT_NE(WjContents(page).find("\xE4\xB8\xAD[zhong1] middle"), std::string::npos);
  Vindo *entry = VVCurrent();
  int count = VVCount(VVQiang(doc));

  VVSetCurrent(doc);
  Menu(doc, 56);
  EXPECT_EQ(VVCurrent(), entry);  // brought to the front, not opened again
  EXPECT_EQ(VVCount(VVQiang(doc)), count);

  VVSetCurrent(doc);
  Menu(doc, 56, 1);
  EXPECT_NE(VVCurrent(), entry);
  EXPECT_EQ(VVCount(VVQiang(doc)), count + 1);
  EXPECT_STREQ(WjTitle(Current()), "\xE4\xB8\xAD");
}

TEST_F(ZiDispatchTest, RadicalMenusOpenThePagesTheyName) {
  Vindo *doc = Document("x");
  Menu(doc, 52);
  ASSERT_NE(Current(), nullptr);
  EXPECT_STREQ(WjTitle(Current()), "Radicals by Stroke Count");
  Menu(doc, 53);
  EXPECT_STREQ(WjTitle(Current()), "Radicals by Number 1-214");
  // A radical's triangle button in that page opens the radical's page.
  ASSERT_EQ(UUDoCommand(nullptr, Current(), "bs 144", UU_ROW_CHOOSE, 1), KV_OK);
  EXPECT_STREQ(WjTitle(Current()), "Radical 144 \xE8\xA1\x8C");
}

TEST_F(ZiDispatchTest, TheSerialPrefixButtonAsksForThePrefixInAnEditField) {
  Vindo *doc = Document("x");
  DictPrefixSet("OLD");
  ASSERT_EQ(UUDoCommand(nullptr, VVWenjian(doc), "sn", UU_ROW_CHOOSE, 1), KV_OK);
  ASSERT_TRUE(RoverIsOpen());
  char field[64];
  uint32_t caret = 0;
  ASSERT_EQ(RoverCaretText(field, sizeof field, &caret), KV_OK);
  EXPECT_STREQ(field, "OLD");
  for (int i = 0; i < 3; i++) DialogSendKey(KV_KEY_BACKSPACE);
  for (char c : std::string("KV%")) DialogSendKey((unsigned char)c);
  DialogSendKey(13);
  EXPECT_FALSE(RoverIsOpen());
  EXPECT_STREQ(DictPrefix(), "KV%");
  DictPrefixSet(nullptr);
}

TEST_F(ZiDispatchTest, OrderCommandsOpenTheOrderWindowAndRefillPages) {
  Vindo *doc = Document("x");
  ASSERT_EQ(UUDoCommand(nullptr, VVWenjian(doc), "zi \xE4\xB8\xAD", UU_ROW_CHOOSE, 1), KV_OK);
  Wenjian *page = Current();
  ASSERT_EQ(UUDoCommand(nullptr, page, "zicu", UU_ROW_CHOOSE, 1), KV_OK);
  EXPECT_STREQ(WjTitle(Current()), "Drag elements up/down to customize order");
  SetZidianCustomizationCode("kz");
  ASSERT_EQ(UUDoCommand(nullptr, Current(), "zicu r", UU_ROW_CHOOSE, 1), KV_OK);
  EXPECT_EQ(GetZidianCustomizationCode(), ZI_STANDARD_ORDER);
  EXPECT_EQ(WjContents(Current()).rfind("<qov value=\"(z)", 0), 0u);
}

// A drag in the order window, as the mouse makes it through the dispatch:
// an item dropped on another item's line goes in front of it, one dropped
// on a line without an item goes to the end; the page order follows.
TEST_F(ZiDispatchTest, DraggingAnOrderLineMovesItsItem) {
  ToolResetForTest();
  ToolSetCurrent(TOOL_HAND);
  Vindo *doc = Document("x");
  ASSERT_EQ(UUDoCommand(nullptr, VVWenjian(doc), "zicu", UU_ROW_CHOOSE, 1), KV_OK);
  Vindo *v = VVCurrent();
  Wenjian *w = VVWenjian(v);
  ASSERT_STREQ(WjTitle(w), "Drag elements up/down to customize order");
  Disco *disco = VVDisco(v);
  VVMakeVisible(v);  // every line in view
  ShowLayoutQiang(disco);
  double x = disco->textLeftX + disco->rowhi / 2.0;  // on the line's first cell, the button
  // The y of the middle of the row showing the line that begins with `start`.
  auto rowOf = [&](const std::string &start) {
    std::string text = WjContents(w);
    int first = 0, last = 0;
    VVGetRows(v, &first, &last);
    for (int row = first; row <= last; row++) {
      double y = RowY(disco, row, nullptr) + disco->rowhi / 2.0;
      uint32_t end = 0;
      int blank = 0;
      uint32_t at = TextOffsetAtPoint(w, &end, TOOL_HAND, &blank, 1, x, y);
      size_t line = text.rfind('\n', at == 0 ? 0 : at - 1);
      line = at == 0 || line == std::string::npos ? 0 : line + 1;
      if (text.compare(line, start.size(), start) == 0) return y;
    }
    ADD_FAILURE() << "no row shows " << start;
    return 0.0;
  };
  auto drag = [&](const std::string &from, const std::string &to) {
    double y0 = rowOf(from), y1 = rowOf(to);
    for (auto [kind, y] : {std::pair{KV_EV_MOUSE_DOWN, y0}, {KV_EV_MOUSE_DRAGGED, y1}, {KV_EV_MOUSE_UP, y1}}) {
      KivaroEvent e;
      KEInit(&e);
      KESetType(&e, kind);
      KESetOsWin(&e, disco->osWin);
      KESetXY(&e, x, y);
      KESetClicks(&e, 1);
      // The shell hands drags and the release to the registered tracker.
      if (kind == KV_EV_MOUSE_DOWN) DispatchKivaroEvent(&e, KV_VIEW_QIANG);
      else MouseTrackerDispatch(&e);
    }
    EXPECT_FALSE(MouseTrackerActive());
  };
  std::string standard = ZI_STANDARD_ORDER;
  ASSERT_EQ(standard.substr(0, 4), "zape");
  drag("<qov value=\"(e)", "<qov value=\"(z)");
  EXPECT_EQ(GetZidianCustomizationCode(), "ezap" + standard.substr(4));
  EXPECT_EQ(WjContents(w).rfind("<qov value=\"(e)", 0), 0u);  // the window is rewritten
  // The last lines scrolled into view: an item dropped on the restore line
  // goes to the end.
  for (int i = 0; i < 20; i++) EdScrollLineDown(w);
  ShowLayoutQiang(disco);
  drag("<qov value=\"(u)", "<qov cmd='zicu r'/>");
  std::string moved = "ezap" + standard.substr(4);
  moved.erase(moved.find('u'), 1);
  EXPECT_EQ(GetZidianCustomizationCode(), moved + "u");
  // A press on a button line is still a click on the button.
  for (int i = 0; i < 20; i++) EdScrollLineDown(w);
  ShowLayoutQiang(disco);
  drag("<qov cmd='zicu r'/>", "<qov cmd='zicu r'/>");
  EXPECT_EQ(GetZidianCustomizationCode(), standard);
}

}  // namespace

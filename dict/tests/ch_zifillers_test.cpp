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
#include "windows/ch_qiang.h"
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

}  // namespace

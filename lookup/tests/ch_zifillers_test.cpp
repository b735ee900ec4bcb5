// SPDX-License-Identifier: GPL-3.0-or-later
// The character, radical and stroke-count pages reached through the
// dispatch: menu commands and looked-up selections open them in sub-windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/ch_opt.h"
#include "core/ch_utf8.h"
#include "dict/ch_bihua.h"
#include "dict/ch_hzfilter.h"
#include "dict/ch_zientry.h"
#include "documents/ch_open.h"
#include "lookup/ch_recent.h"
#include "lookup/tests/lookup_fixture.h"
#include "shell/common/ch_dispatch.h"
#include "shell/common/menu_model.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_uses.h"
#include "windows/ch_dialog.h"
#include "windows/ch_event.h"
#include "windows/ch_mov.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rover.h"
#include "windows/ch_rows.h"
#include "windows/ch_select.h"
#include "windows/ch_show.h"
#include "windows/ch_stack.h"
#include "windows/ch_tool.h"
#include "windows/ch_track.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace {

class ZiDispatchTest : public LookupTest {
 protected:
  void SetUp() override {
    LookupTest::SetUp();
    SaveEntries("zidian", CZY_ZIDIAN, {"\xE4\xB8\xAD[zhong1] middle\n"});  // 中
    // 行 under radical 144 in the stroke index.
    TreeHandle *tree = TreeCreateDefault(Path("bihua.kivarotree").c_str());
    uint8_t key[BIHUA_KEY_MAX];
    int n = BihuaRadicalKey(144, nullptr, 0, key);
    TreeInsert(tree, key, n, 0x884C, 1);
    TreeClose(tree);
    ShowReports();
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
  void SaveCidian(const char *entry) { SaveEntryOf(CZY_CIDIAN, "cidian", entry); }
  void SaveEntryOf(int kind, const std::string &name, const char *entry) {
    FILE *data = fopen(Path(name + ".kivarodb").c_str(), "r+b");
    TreeHandle *tree = TreeOpenWrite(Path(name + ".kivarotree").c_str());
    ASSERT_TRUE(data && tree);
    DictKeyPair pair;
    DictKeyList *more = DictKeyListNew();
    SaveEntry(tree, data, kind, entry, &pair, more);
    DictKeyListFree(more);
    TreeClose(tree);
    fclose(data);
  }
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

// Every item of the List and Dictionary menus, chosen as the menu sends it,
// opens the page its label names.  Items that ask first get an answer
// typed into their field.
TEST_F(ZiDispatchTest, ListAndDictionaryItemsOpenThePagesTheirLabelsName) {
  SaveCidian("hao3\nchar \xE5\xA5\xBD\ndf good\nser HAO1\n");
  struct Row {
    const char *label;
    const char *answer;  // typed into the item's field (after what it offers); NULL: it asks nothing
    const char *title;   // of the page that opens
  } rows[] = {
      {"1. Characters by Pinyin", "zhong", "Characters pronounced zhong"},
      {"2. Characters by Stroke Count", "6", "Characters with 6 strokes"},
      {"3. Characters by Frequency", "", "List Characters by Frequency"},
      {"4. Characters Containing Components", "\xE4\xB8\xAD", "Characters containing \xE4\xB8\xAD"},
      {"5. Characters by Unicode", "4E00", "List Characters by Unicode"},
      {"6. Words by Pinyin", "hao", "Words by Pinyin"},
      {"7. Words by Frequency", nullptr, "Words by Frequency"},
      {"8. Words by Serial Number", "1", "Words by Serial Number"},
      {"9. English Words Alphabetically", "good", "English words alphabetically"},
      {"A. Radicals by Stroke Count", nullptr, "Radicals by Stroke Count"},
      {"B. Radicals by Number 1-214", nullptr, "Radicals by Number 1-214"},
      {"C. Numbers", "1", "List Numbers"},
      {"D. Shuowen Seal Radicals", nullptr,
       "\xE3\x80\x8A\xE8\xAA\xAA\xE6\x96\x87\xE8\xA7\xA3\xE5\xAD\x97\xC2\xB7\xE6\xB3\xA8\xE3\x80\x8B\xE9\x83\xA8\xE9\xA6\x96 (1-540)"},
      {"E. Graded Word Lists", nullptr, "Graded Word Lists.kivaro"},
      {"Look Up Word...", "\xE5\xA5\xBD", "\xE5\xA5\xBD"},
      {"Look Up Selection", nullptr, "\xE4\xB8\xAD"},
      {"Show Recent Words", nullptr, "Recent Words"},
      {"Show Dictionaries", nullptr, "Dictionaries"},
      {"Next Instant Look-up in a Window", nullptr, "Untitled"},
  };
  SaveEntryOf(CZY_YINGHAN, "yinghan", "good\ntr \xE5\xA5\xBD\n");
  {
    // The 3000 most used characters, in order.
    std::string mostUsed;
    for (uint32_t c = 0x4E00; c < 0x4E00 + 3000; c++) {
      char bytes[8];
      Utf8EncodeZ(c, bytes);
      mostUsed += bytes;
    }
    std::filesystem::create_directories(lib_ / "Text");
    std::ofstream(lib_ / "Text" / "mostused.kivaro", std::ios::binary) << mostUsed << "\n";
  }
  std::filesystem::create_directories(lib_ / "Grades");
  std::ofstream(lib_ / "Grades" / "Graded Word Lists.kivaro") << "grades\n";
  size_t listed = 0;
  for (int menu : {MENU_LIST, MENU_DICTIONARY}) {
    for (const MenuModelItem &item : MenuModelGet(menu)->items) {
      if (item.title.empty()) continue;
      listed++;
      const Row *row = nullptr;
      for (const Row &r : rows)
        if (item.title == r.label) row = &r;
      ASSERT_NE(row, nullptr) << "no row for the item " << item.title;
      SCOPED_TRACE(item.title);
      ResetWindows();
      UUInstallFillers();
      Vindo *doc = Document("\xE4\xB8\xAD");
      Menu(doc, item.tag);
      if (row->answer) {
        ASSERT_TRUE(RoverIsOpen());
        for (const char *c = row->answer; *c;) DialogSendKey((uint32_t)Utf8Next(&c));
        DialogSendKey(13);
      }
      ASSERT_FALSE(RoverIsOpen());
      for (const std::string &r : ShowReports()) ADD_FAILURE() << r;
      Wenjian *page = Current();
      ASSERT_NE(page, nullptr);
      EXPECT_NE(page, VVWenjian(doc));
      EXPECT_STREQ(WjTitle(page), row->title);
    }
  }
  EXPECT_EQ(listed, sizeof rows / sizeof rows[0]);
}

// Dictionary > Look Up Word... has the box "Ambiguous words are Hanyu
// Pinyin": ticked, "hao" is looked up as pinyin, else as English.
TEST_F(ZiDispatchTest, LookUpWordsPinyinBoxReadsLatinTextAsPinyin) {
  SaveCidian("hao3\nchar \xE5\xA5\xBD\ndf good\nser HAO1\n");
  Vindo *doc = Document("x");
  OptLookupLatinIsPinyin(OPT_CLEAR);
  auto lookUp = [&](bool tick) {
    VVSetCurrent(doc);
    Menu(doc, 6);
    EXPECT_EQ(RoverKind(), (uint64_t)ROVER_KIND_LOOKUP);
    EXPECT_EQ(DialogCheckState(OPT_QUERY), 0);
    if (tick) {
      int width = 0, height = 0;
      DialogGetFrame(nullptr, nullptr, &width, &height);
      KivaroEvent e;
      KEInit(&e);
      KESetType(&e, KV_EV_MOUSE_DOWN);
      KESetXY(&e, 25, height - 42 - 31 + 5);
      KESetClicks(&e, 1);
      KESetOsWin(&e, DialogOsWin());
      HandleDialogEvent(&e);
      EXPECT_EQ(DialogCheckState(OPT_QUERY), 1);
    }
    for (char c : std::string("hao")) DialogSendKey((unsigned char)c);
    DialogSendKey(13);
    return Current();
  };
  Wenjian *english = lookUp(false);
  ASSERT_NE(english, nullptr);
  EXPECT_NE(WjContents(english).find("is not a headword of the English dictionary"), std::string::npos)
      << WjContents(english);
  Wenjian *pinyin = lookUp(true);
  ASSERT_NE(pinyin, english);
  EXPECT_EQ(OptLookupLatinIsPinyin(OPT_QUERY), 1);
  EXPECT_STREQ(WjTitle(pinyin), "hao (P\xC4\xABny\xC4\xABn)");
  EXPECT_EQ(WjContents(pinyin).find("is not a headword"), std::string::npos) << WjContents(pinyin);
  OptLookupLatinIsPinyin(OPT_CLEAR);
}

// Options > Hanzi Filter... chooses between the filter and none; character
// lists name the setting in their footnote.
TEST_F(ZiDispatchTest, HanziFilterMenuItemChoosesTheSetting) {
  Vindo *doc = Document("x");
  auto choose = [&](uint16_t row) {
    VVSetCurrent(doc);
    Menu(doc, 87);
    ASSERT_EQ(DialogKind(), DIALOG_KIND_POPUP);
    HeadlessSelectPopup(row);
    DialogSendKey(13);
  };
  auto footnote = [&] {
    VVSetCurrent(doc);
    Menu(doc, 24);  // List > 1. Characters by Pinyin
    for (char c : std::string("zhong")) DialogSendKey((unsigned char)c);
    DialogSendKey(13);
    std::string text = WjContents(Current());
    size_t at = text.find("(in the Options menu) set to");
    return at == std::string::npos ? text : text.substr(at);
  };
  choose(1);
  EXPECT_EQ(HanziFilterOn(OPT_QUERY), 0);
  EXPECT_EQ(footnote(), "(in the Options menu) set to \xE2\x80\x9C" "all Hanzi (no filter)\xE2\x80\x9D.");
  choose(0);
  EXPECT_EQ(HanziFilterOn(OPT_QUERY), 1);
  EXPECT_EQ(footnote(),
            "(in the Options menu) set to \xE2\x80\x9C" "15,442 combined GB/Big5 Hanzi only\xE2\x80\x9D.");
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

// SPDX-License-Identifier: GPL-3.0-or-later
// The menus as the model keeps them: the opening rules from the windows'
// state, the recent-items submenus, the Convert titles, the edit-field
// switch and the Control keys, on the headless backend.
#include "shell/common/menu_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/os.h"
#include "documents/ch_open.h"
#include "textmodel/ch_uses.h"
#include "windows/ch_find.h"
#include "windows/ch_rows.h"
#include "windows/tests/vv_fixture.h"

namespace {

// The model is reached without a handle and so is shared by all cases. It is reset after the base
// fixture is set up and again before that fixture is torn down, so no case sees another's titles
// or switches.
class MenuModelTest : public WindowListTest {
 protected:
  void SetUp() override {
    WindowListTest::SetUp();
    MenuModelReset();
  }
  void TearDown() override {
    MenuModelReset();
    WindowListTest::TearDown();
  }
  // A tag that is not in the menu is a test failure as well as "off"; otherwise
  // EXPECT_FALSE(On(...)) would pass for a mistyped tag.
  static bool On(int n, int tag) {
    MenuModelItem *item = MenuModelFind(n, tag);
    EXPECT_NE(item, nullptr) << "menu " << n << " tag " << tag;
    return item && item->enabled;
  }
  static std::string Title(int n, int tag) {
    MenuModelItem *item = MenuModelFind(n, tag);
    return item ? item->title : "(none)";
  }
};

TEST_F(MenuModelTest, FileMenuWithoutAWindowLeavesOnlyWhatNeedsNone) {
  // The rules run only when a menu is updated, so each change of state below needs another update
  // before its items are looked at.
  MenuModelUpdate(MENU_FILE);
  for (int tag : {4, 97, 85, 5, 55, 54, 8, 3, 98}) EXPECT_FALSE(On(MENU_FILE, tag)) << tag;
  for (int tag : {7, 1, 2, MENU_TAG_QUIT}) EXPECT_TRUE(On(MENU_FILE, tag)) << tag;

  Vindo *v = Open(0, "a.kivaro");
  Type(v, "x");
  MenuModelUpdate(MENU_FILE);
  // Tags 85 and 5 were off above but are not claimed to be on here; what decides 5 is the subject
  // of the next case.
  for (int tag : {4, 97, 55, 54, 8, 3, 98}) EXPECT_TRUE(On(MENU_FILE, tag)) << tag;
}

TEST_F(MenuModelTest, AChangedCharacterEntryInEditModeCannotLeaveIt) {
  Vindo *v = Open(0, "entry");
  Wenjian *w = VVWenjian(v);
  UUSetKind(w, UK_ZI_ENTRY);
  WjEditing(w, OPT_SET);
  MenuModelUpdate(MENU_FILE);
  EXPECT_EQ(Title(MENU_FILE, 5), "Disable Editing");
  EXPECT_TRUE(On(MENU_FILE, 5));

  // Typing marks the entry as changed. The same item then reads "Enable Editing" and is off, so
  // the menu offers no way out of the mode.
  Type(v, "x");
  MenuModelUpdate(MENU_FILE);
  EXPECT_EQ(Title(MENU_FILE, 5), "Enable Editing");
  EXPECT_FALSE(On(MENU_FILE, 5));
}

TEST_F(MenuModelTest, RecentItemsAreRebuiltOnEachOpening) {
  MenuModelUpdate(MENU_FONT);
  // An empty list: only a disabled "Clear Menu...".
  for (int holder : {MENU_SUB_RECENT_PINYIN, MENU_SUB_RECENT_HANZI}) {
    const std::vector<MenuModelItem> &items = MenuModelFind(MENU_FONT, holder)->submenu;
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "Clear Menu...");
    EXPECT_FALSE(items[0].enabled);
  }
  RecentHanziFontAdd("/fonts/one.ttf", 0);
  RecentHanziFontAdd("/fonts/two.ttf", 0);
  RecentHanziFontAdd("/fonts/three.ttf", 0);
  MenuModelUpdate(MENU_FONT);
  // The submenu is looked up again after the update, because a rebuild may replace the items that
  // earlier references pointed to.
  const std::vector<MenuModelItem> &items = MenuModelFind(MENU_FONT, MENU_SUB_RECENT_HANZI)->submenu;
  // Five items: the three fonts, an untitled separator and "Clear Menu...".
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].title, "/fonts/three.ttf");
  // The newest font comes first. The low byte of a tag is the command, 109, and the part above it
  // the place in the list counted from one: 365 for the first, 877 for the third.
  EXPECT_EQ(items[0].tag, 109 + 256);
  EXPECT_EQ(items[2].tag, 109 + 3 * 256);
  EXPECT_EQ(items[3].title, "");
  EXPECT_EQ(items[4].tag, 111);
  EXPECT_TRUE(items[4].enabled);
  // Open Recent starts with its placeholder and is rebuilt from the list.
  EXPECT_EQ(MenuModelFind(MENU_FILE, MENU_SUB_OPEN_RECENT)->submenu[0].tag, MENU_TAG_PLACEHOLDER);
  // Updating the Font menu left this submenu alone; it is rebuilt when its own menu is updated.
  MenuModelUpdate(MENU_FILE);
  EXPECT_EQ(MenuModelFind(MENU_FILE, MENU_SUB_OPEN_RECENT)->submenu[0].title, "Clear Menu...");
}

TEST_F(MenuModelTest, OpenRecentListsInstalledFilesFromTheDataLibrary) {
  InitializePath("/opt/kivaro/bin/");
  ShowReports();  // no data library there: not what this case looks at
  Vindo *v = Open(0, "a.kivaro");
  Wenjian *w = VVWenjian(v);
  ASSERT_EQ(AttachFileRecord(w), KV_OK);
  for (const char *path : {"/home/u/KivaroTushuguan/Text/c.kivaro", "/home/u/b.kivaro",
                           "/opt/kivaro/share/kivaro/KivaroTushuguan/Text/a.kivaro"}) {
    // One window is given three paths in turn and recorded after each, so a single text yields
    // three entries, the last one added standing first.
    ASSERT_EQ(SetWindowFilePath(w, path), KV_OK);
    RecentFileAddWindow(w);
  }
  MenuModelUpdate(MENU_FILE);
  const std::vector<MenuModelItem> &items = MenuModelFind(MENU_FILE, MENU_SUB_OPEN_RECENT)->submenu;
  ASSERT_EQ(items.size(), 5u);
  // With the program in /opt/kivaro/bin/, the leading /opt/kivaro/share/kivaro is shown as
  // "(app)".
  EXPECT_EQ(items[0].title, "(app)/KivaroTushuguan/Text/a.kivaro");
  EXPECT_EQ(items[1].title, "/home/u/b.kivaro");
  // Outside the installed tree the path stays whole, data library or not.
  EXPECT_EQ(items[2].title, "/home/u/KivaroTushuguan/Text/c.kivaro");
  // 809 is 3 * 256 + 41: the third entry of the command 41.
  EXPECT_EQ(items[2].tag, 809);
  EXPECT_EQ(items[4].title, "Clear Menu...");
  EXPECT_EQ(items[4].tag, 93);
}

TEST_F(MenuModelTest, ConvertTitlesShowTheSpecialKey) {
  char key[16];
  ASSERT_EQ(OptSpecialKeyText(key, sizeof key), KV_OK);
  // The expected titles below spell the key out, so the case stops here if the key is another one.
  ASSERT_STREQ(key, "/");
  OptSpecialConvert(OPT_SET);
  MenuModelUpdate(MENU_EDIT);
  EXPECT_EQ(Title(MENU_EDIT, 16), "Convert  (/)");
  // The Options title is already right although only the Edit menu was updated.
  EXPECT_EQ(Title(MENU_OPTIONS, 77), "Special Key (/) Convert");
  OptSpecialConvert(OPT_CLEAR);
  MenuModelUpdate(MENU_EDIT);
  // With the option off, the key goes and so do the two spaces before it.
  EXPECT_EQ(Title(MENU_EDIT, 16), "Convert");
}

TEST_F(MenuModelTest, AnActiveEditFieldLeavesThreeOptionsAndItsEditItems) {
  MenusForEditField(1);
  for (const MenuModelItem &item : MenuModelGet(MENU_OPTIONS)->items) {
    // Items with tag 0 carry no command, so the rule is not checked on them.
    if (item.tag == 0) continue;
    bool kept = item.tag == 74 || item.tag == 77 || item.tag == 78;
    EXPECT_EQ(item.enabled, kept) << item.title;
  }
  // The File menu is off, so its keys do nothing.
  int tag = -1;
  // True means that the key belongs to a menu item; the tag 0 says that there is nothing to run.
  // The -1 set before shows that the tag was really written.
  EXPECT_TRUE(MenuModelKey('n', 0, &tag));
  EXPECT_EQ(tag, 0);
  MenusForEditField(0);
  // Here the items with tag 0 are checked too: leaving the field turns on the whole menu.
  for (const MenuModelItem &item : MenuModelGet(MENU_OPTIONS)->items) EXPECT_TRUE(item.enabled);
  EXPECT_TRUE(MenuModelKey('n', 0, &tag));
  EXPECT_EQ(tag, 1);
}

TEST_F(MenuModelTest, ControlKeysFindTheirItemsAfterTheRules) {
  // The tag is what MenuModelKey should answer, 0 for an item that is off. The row for L names its
  // item, 56, but the loop expects 0 there because nothing is selected.
  const struct {
    int letter, shift, tag;
  } keys[] = {{'n', 0, 1}, {'q', 0, MENU_TAG_QUIT}, {'f', 0, 18}, {'f', 1, 42},
              {'l', 1, 56}, {'s', 0, 0}, {'s', 1, 44}};
  // An unchanged file: Save (s) is off, Look Up Selection (L) too.
  Vindo *v = Open(0, "a.kivaro");
  // Typing gives the window some text; clearing the mark afterwards makes it count as unchanged,
  // which is what turns Save off.
  Type(v, "x");
  WjModified(VVWenjian(v), OPT_CLEAR);
  for (const auto &k : keys) {
    int tag = -1;
    ASSERT_TRUE(MenuModelKey(k.letter, k.shift, &tag)) << char(k.letter);
    if (k.letter == 'l') EXPECT_EQ(tag, 0) << "nothing selected";
    else EXPECT_EQ(tag, k.tag) << char(k.letter) << k.shift;
  }
  int tag = -1;
  // No item has this key, so the answer is false, unlike the true with tag 0 for a key whose item
  // is off.
  EXPECT_FALSE(MenuModelKey('j', 0, &tag));
}

TEST_F(MenuModelTest, SizeAndOptionsCarryTheirCheckMarks) {
  Vindo *v = Open(0, "a.kivaro");
  // Size tags are 31 + 256 * index, so index 2 has the tag 543. Every item is compared, so a
  // second check mark fails as surely as a missing one.
  int size = TextSizeIndex(VVDisco(v));
  MenuModelUpdate(MENU_SIZE);
  for (const MenuModelItem &item : MenuModelGet(MENU_SIZE)->items)
    EXPECT_EQ(item.checked, item.tag == 31 + 256 * size) << item.title;
  // Both options are set outright, one each way, so the result does not hang on their defaults.
  OptToneMark(OPT_SET);
  OptBackup(OPT_CLEAR);
  MenuModelUpdate(MENU_OPTIONS);
  EXPECT_TRUE(MenuModelFind(MENU_OPTIONS, 78)->checked);
  EXPECT_FALSE(MenuModelFind(MENU_OPTIONS, 79)->checked);
}

// A command that stands twice in one menu (Search's two "Find Again") is
// one command: each copy is on, checked and titled as the first, in every
// state a rule looks at.
TEST_F(MenuModelTest, EveryCopyOfARepeatedItemFollowsItsRule) {
  // Updates every menu and compares each repeated item with its first copy: j runs up from the
  // start and the search breaks off at the first equal tag. The state's name goes into the failure
  // message.
  auto expectCopiesAgree = [](const char *state) {
    int repeated = 0;
    for (int n = 0; n < MENU_COUNT; n++) {
      MenuModelUpdate(n);
      const std::vector<MenuModelItem> &items = MenuModelGet(n)->items;
      for (size_t i = 0; i < items.size(); i++) {
        // Items without a command share the tag 0 and would otherwise count as copies of one
        // another.
        if (items[i].tag == 0) continue;
        for (size_t j = 0; j < i; j++) {
          if (items[j].tag != items[i].tag) continue;
          repeated++;
          EXPECT_EQ(items[i].enabled, items[j].enabled) << state << ": " << items[i].title;
          EXPECT_EQ(items[i].checked, items[j].checked) << state << ": " << items[i].title;
          EXPECT_EQ(items[i].title, items[j].title) << state;
          break;
        }
      }
    }
    // Without a single repeated item the comparisons above would never run and the case would pass
    // on nothing.
    EXPECT_GT(repeated, 0) << state;
  };
  expectCopiesAgree("no window");
  // The helper has just updated all menus, so the item can be read without another update.
  EXPECT_FALSE(On(MENU_SEARCH, 19));

  Vindo *v = Open(0, "a.kivaro");
  Type(v, "find me");
  expectCopiesAgree("a window, nothing to find");
  ASSERT_EQ(FindSetString("me"), KV_OK);
  expectCopiesAgree("a window and a search");
  EXPECT_TRUE(On(MENU_SEARCH, 19));
  // The search string is still set after the window closes; the item goes off all the same, so it
  // needs both a window and something to find.
  VVClose(v, 0, 1);
  expectCopiesAgree("the window closed");
  EXPECT_FALSE(On(MENU_SEARCH, 19));
  // The string does not belong to the window, so it is emptied here to keep it from the cases that
  // follow in this process.
  FindSetString("");
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The panels as the core meets them on the headless backend: what a save
// panel starts with and which answers count, choosing a folder for a fixed
// name, the system version line and the edit field's recent-searches menu.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/ch_path.h"
#include "core/os_print.h"
#include "documents/ch_format.h"
#include "documents/ch_open.h"
#include "documents/ch_save.h"
#include "shell/common/ch_dispatch.h"
#include "shell/common/menu_model.h"
#include "shell/common/shell_common.h"
#include "shell/headless/headless.h"
#include "windows/ch_find.h"
#include "windows/tests/vv_fixture.h"

namespace {

// Recent searches outlive a case, so they are cleared before the base fixture is torn down. The
// save records made by Spec point into the one buffer here: a second call changes the path of the
// first record too, so only the latest may be used.
class PanelsTest : public WindowListTest {
 protected:
  void TearDown() override {
    RecentSearchClear();
    WindowListTest::TearDown();
  }
  // A save request over `path` (copied into the record's buffer).
  SaveFileSpec Spec(const char *path, int format, int formatMenu) {
    snprintf(buffer_, sizeof buffer_, "%s", path);
    SaveFileSpec spec{};
    spec.path = buffer_;
    spec.format = format;
    spec.formatMenu = formatMenu;
    return spec;
  }
  char buffer_[KV_PATH_MAX];
};

TEST_F(PanelsTest, TheSavePanelStartsWithTheNameFolderAndFormatOfTheRequest) {
  InitializePath("/opt/kivaro/bin/");
  ShowReports();
  // The list gives the formats in menu order; a panel's selection is an index into it, while a
  // request carries the format itself.
  const int *list = FileFormatList();
  // The request's own folder is used only for a real name outside the installed tree. An empty or
  // "untitled" path, a bare name and a path under /opt/kivaro/share all start in the fallback
  // folder, the installed file keeping its name.
  struct Case {
    const char *path;
    int format;
    const char *name, *folder;
    int selected;
  } cases[] = {
      {"/home/u/notes.txt", list[2], "notes.txt", "/home/u", 2},
      {"", list[0], "Untitled", "(documents)", 0},
      {"/home/u/untitled", 99, "Untitled", "(documents)", 0},  // not in the list: the first
      {"owner.kivarofc", list[0], "owner.kivarofc", "(documents)", 0},  // a name alone
      {"/opt/kivaro/share/kivaro/KivaroTushuguan/Text/a.kivaro", list[1], "a.kivaro",
       "(documents)", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    SaveFileSpec spec = Spec(c.path, c.format, 1);
    ShellSavePanel panel;
    ShellSavePanelPrepare(&spec, "(documents)", &panel);
    EXPECT_EQ(panel.name, c.name);
    EXPECT_EQ(panel.folder, c.folder);
    EXPECT_EQ(panel.selected, c.selected);
    ASSERT_FALSE(panel.formats.empty());
    EXPECT_EQ(panel.formats.size(), panel.formatNames.size());
    EXPECT_EQ(panel.formatNames[0], FormatName(list[0], 1));
  }
  SaveFileSpec plain = Spec("/home/u/a.kivaro", list[0], 0);
  ShellSavePanel panel;
  ShellSavePanelPrepare(&plain, "", &panel);
  EXPECT_TRUE(panel.formats.empty()) << "no format menu unless asked";
}

TEST_F(PanelsTest, OnlyAnAbsolutePathUnder512BytesIsTakenThoughTheFormatIsKept) {
  const int *list = FileFormatList();
  std::string dir = ::testing::TempDir();
  // The slash and 510 letters make 511 bytes, or 512 with the closing zero; one more letter is too
  // many.
  std::string at511 = "/" + std::string(510, 'a');
  struct Case {
    std::string chosen;
    bool cancelled;
    KVStatus status;
    std::string path;
  } cases[] = {
      {dir + "out.txt", false, KV_OK, dir + "out.txt"},
      {at511, false, KV_OK, at511},
      {at511 + "b", false, KV_NOT_OK, "/old/name.txt"},
      {"relative.txt", false, KV_NOT_OK, "/old/name.txt"},
      {"", true, KV_NOT_OK, "/old/name.txt"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.chosen.size());
    SaveFileSpec spec = Spec("/old/name.txt", list[0], 1);
    ShellSavePanel panel;
    ShellSavePanelPrepare(&spec, "", &panel);
    // A null path means cancelled, and 3 is the index of the format chosen in the panel. On any
    // refusal the request keeps its old path.
    EXPECT_EQ(ShellSavePanelFinish(&spec, panel, c.cancelled ? nullptr : c.chosen.c_str(), 3,
                                   true),
              c.status);
    EXPECT_EQ(std::string(spec.path), c.path);
    // The format is stored even where the path was refused, so the choice is not lost; for a
    // cancelled panel nothing is claimed.
    if (!c.cancelled) {
      EXPECT_EQ(spec.format, list[3]);
    }
  }
}

TEST_F(PanelsTest, AFixedNameTakesOnlyTheFolderAndAChangedNameIsRefused) {
  // The buffer works both ways: the full path of the file goes in, and on success only the chosen
  // folder comes out.
  char path[KV_PATH_MAX] = "/a/b/notes.kivaro";
  HeadlessScriptSaveFile("/c/notes.kivaro", 0);
  EXPECT_EQ(OsSaveAsFixedName(path), KV_OK);
  EXPECT_STREQ(path, "/c");
  EXPECT_EQ(HeadlessLastSavePanel().name, "notes.kivaro");
  EXPECT_EQ(HeadlessLastSavePanel().folder, "/a/b");

  // The successful call left just "/c" here, so the full path is written again.
  snprintf(path, sizeof path, "/a/b/notes.kivaro");
  HeadlessScriptSaveFile("/c/other.kivaro", 0);
  EXPECT_EQ(OsSaveAsFixedName(path), KV_NOT_OK);
  EXPECT_STREQ(path, "/a/b/notes.kivaro");
  EXPECT_EQ(ShowReports(), std::vector<std::string>{"Warning:|The file name cannot be changed."});

  // No answer is scripted any more, which counts as Cancel; the path stays whole.
  EXPECT_EQ(OsSaveAsFixedName(path), KV_NOT_OK) << "cancelled";
  EXPECT_STREQ(path, "/a/b/notes.kivaro");
}

TEST_F(PanelsTest, TheFolderPanelAnswersAFolderThatFits) {
  // The three answers are taken in this order by the three calls below.
  HeadlessScriptChooseFile(std::string("/home/u/texts"));
  HeadlessScriptChooseFile(std::string(600, 'x'));
  HeadlessScriptChooseFile(std::nullopt);
  char folder[KV_PATH_MAX] = "unchanged";
  ASSERT_EQ(OsChooseFolder(folder, sizeof folder), KV_OK);
  EXPECT_STREQ(folder, "/home/u/texts");
  EXPECT_EQ(OsChooseFolder(folder, sizeof folder), KV_NOT_OK) << "too long for the buffer";
  EXPECT_EQ(OsChooseFolder(folder, sizeof folder), KV_NOT_OK) << "cancelled";
  EXPECT_EQ(HeadlessPanelRequests().back(), "ChooseFolder");
}

// The File menu's two items of the data library: the folder shown by the
// desktop, and the open panel starting in it.
TEST_F(PanelsTest, TheKivaroFolderItemsReachTheDataLibrary) {
  std::filesystem::path lib =
      std::filesystem::path(::testing::TempDir()) / ("panels_lib_" + std::to_string(getpid()));
  std::filesystem::create_directories(lib / "K4DB");
  HeadlessSetTushuguan(lib.string());
  InitializePath("/nonexistent/app/");
  char expected[KV_PATH_MAX];
  // The expected folder is asked from the path code, not spelled out, so the case holds for
  // whatever form that code gives it.
  ASSERT_EQ(GetKivaroPath(expected, sizeof expected, PATH_LIBRARY), KV_OK);
  ASSERT_NE(MenuModelFind(MENU_FILE, 119), nullptr);
  EXPECT_EQ(MenuModelFind(MENU_FILE, 119)->title, "Open Kivaro Folder");
  DoMenuCommand(nullptr, 119);
  ASSERT_FALSE(HeadlessOpenedFiles().empty());
  EXPECT_EQ(HeadlessOpenedFiles().back(), expected);
  DoMenuCommand(nullptr, 118);
  EXPECT_EQ(HeadlessPanelRequests().back(), std::string("OpenFileDialogIn ") + expected);
  // The path state outlives the case, so it is made to forget this folder before the folder is
  // removed.
  PathResetForTest();
  std::filesystem::remove_all(lib);
}

// Open, Save As, Export as PDF, Print to File and a new flashcard file
// start in the current text's folder, else the Documents folder
// (XDG_DOCUMENTS_DIR, else the home folder): never the program's working
// folder.
TEST_F(PanelsTest, PanelsStartInTheTextsFolderElseTheDocumentsFolder) {
  namespace fs = std::filesystem;
  fs::path root = fs::path(::testing::TempDir()) / ("panels_folders_" + std::to_string(getpid()));
  fs::path home = root / "home", docs = root / "papers", texts = root / "texts", work = root / "work";
  for (const fs::path &p : {home, docs, texts, work, home / ".config"}) fs::create_directories(p);
  const char *names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"};
  // The values are copied because a later setenv may invalidate what getenv returned; the flags
  // tell an unset variable from an empty one.
  std::string kept[3];
  bool had[3];
  for (int i = 0; i < 3; i++) {
    const char *v = getenv(names[i]);
    had[i] = v != nullptr;
    kept[i] = v ? v : "";
  }
  fs::path cwd = fs::current_path();
  // The program works in a folder of its own that no panel should name, so that a panel falling
  // back to it would show up in the check at the end.
  fs::current_path(work);
  setenv("HOME", home.c_str(), 1);
  // Without this variable the settings are looked for in .config under the home folder made above,
  // not in the real user's.
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DOCUMENTS_DIR");

  // The Documents folder: none named, a user-dirs.dirs entry, the
  // environment's, and one named that does not exist.
  EXPECT_EQ(ShellDocumentsFolder(), home.string());
  std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                     << "XDG_DOCUMENTS_DIR=\"" << docs.string() << "\"\n";
  // The entry counts at once, so the file is read again after the earlier answer, and the desktop
  // line before it is passed over.
  EXPECT_EQ(ShellDocumentsFolder(), docs.string());
  setenv("XDG_DOCUMENTS_DIR", texts.c_str(), 1);
  EXPECT_EQ(ShellDocumentsFolder(), texts.string());
  // A named folder that is missing leads to the home folder, not back to the entry in
  // user-dirs.dirs, which still names an existing one.
  setenv("XDG_DOCUMENTS_DIR", (root / "gone").c_str(), 1);
  EXPECT_EQ(ShellDocumentsFolder(), home.string());
  unsetenv("XDG_DOCUMENTS_DIR");

  // An untitled text: Open and Save As start in the Documents folder.
  Vindo *v = Open(0, "Untitled");
  ASSERT_EQ(AttachFileRecord(VVWenjian(v)), KV_OK);
  DoMenuCommand(nullptr, 2);
  EXPECT_EQ(HeadlessPanelRequests().back(), "OpenFileDialogIn " + docs.string());
  Type(v, "words");
  // The save panel is cancelled, so the text stays untitled; its starting folder is recorded all
  // the same.
  HeadlessScriptSaveFile(std::nullopt, 0);
  DoMenuCommand(nullptr, 44);
  EXPECT_EQ(HeadlessPanelRequests().back(), "SaveFileDialog");
  EXPECT_EQ(HeadlessLastSavePanel().folder, docs.string());
  // A text of a file: its folder.
  std::string file = (texts / "notes.kivaro").string();
  ASSERT_EQ(SetWindowFilePath(VVWenjian(v), file.c_str()), KV_OK);
  // The same command as before now starts elsewhere: only the window's path has changed.
  DoMenuCommand(nullptr, 2);
  EXPECT_EQ(HeadlessPanelRequests().back(), "OpenFileDialogIn " + texts.string());
  EXPECT_EQ(ShellPanelFolderOf(VVWenjian(v)), texts.string());
  for (const std::string &request : HeadlessPanelRequests())
    EXPECT_EQ(request.find(work.string()), std::string::npos) << request;

  // The working folder lies under root, so the program leaves it before root is removed.
  fs::current_path(cwd);
  for (int i = 0; i < 3; i++) {
    if (had[i]) setenv(names[i], kept[i].c_str(), 1);
    else unsetenv(names[i]);
  }
  WjModified(VVWenjian(v), OPT_CLEAR);
  fs::remove_all(root);
}

TEST_F(PanelsTest, TheSystemVersionIsTheKernelRelease) {
  char version[200];
  ASSERT_EQ(OsGetSystemVersion(version, sizeof version), KV_OK);
  EXPECT_NE(version[0], 0);
  // No space: the answer is the release alone, not a whole line with the system's name.
  EXPECT_EQ(strchr(version, ' '), nullptr) << version;
  // Two bytes cannot hold a release and its closing zero; the call fails and does not hand back a
  // shortened one.
  char tiny[2];
  EXPECT_EQ(OsGetSystemVersion(tiny, sizeof tiny), KV_NOT_OK);
}

TEST_F(PanelsTest, TheFieldMenuListsRecentSearchesThenClearMenu) {
  std::vector<ShellPopupItem> items = ShellFieldMenuItems();
  // With no searches there is neither a list nor a separator, just the item that clears, switched
  // off.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_STREQ(items[0].title, "Clear Menu");
  EXPECT_EQ(items[0].tag, 100);
  EXPECT_FALSE(items[0].enabled);

  RecentSearchAdd("one", 1);
  RecentSearchAdd("two", 2);
  RecentSearchAdd("three", 3);
  items = ShellFieldMenuItems();
  ASSERT_EQ(items.size(), 5u);
  // The low byte 0x63 is the command and the part above it the place counted from one, so 0x263 is
  // the second search. The untitled item with tag 0 is the separator. The searches stand in the
  // order they were added.
  int tags[] = {0x163, 0x263, 0x363, 0, 100};
  const char *titles[] = {"one", "two", "three", "", "Clear Menu"};
  for (size_t i = 0; i < items.size(); i++) {
    EXPECT_EQ(items[i].tag, tags[i]);
    EXPECT_STREQ(items[i].title, titles[i]);
  }
  EXPECT_TRUE(items[4].enabled);
}

}  // namespace

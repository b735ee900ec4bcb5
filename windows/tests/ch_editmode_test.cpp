// SPDX-License-Identifier: GPL-3.0-or-later
// Edit mode as a user meets it: keys go into the event dispatch as event
// records, and the dialogs that come up are read and answered by script.
#include "windows/ch_editmode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/tests/as_nobody.h"
#include "documents/ch_open.h"
#include "shell/common/ch_dispatch.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_event.h"
#include "windows/ch_qiang.h"
#include "windows/tests/vv_fixture.h"

namespace {

// Sends keys to windows through the event dispatch and checks three results: the dialog that came
// up, the text, and whether the window is editing. Answer must run before the Key or
// EditModeToggle call that raises the dialog, because it only queues a script; that script notes
// the dialog's first line and then closes it with a key. Key names its target window explicitly,
// while EditModeToggle takes none and acts on the current window, so the order in which windows
// are created matters. TearDown clears the dispatch state before the windows go.
class EditModeTest : public WindowListTest {
 protected:
  void TearDown() override {
    DispatchResetForTest();
    WindowListTest::TearDown();
  }
  static void Key(Vindo *v, uint32_t key) {
    KivaroEvent e;
    KEInit(&e);
    KESetType(&e, KV_EV_KEY);
    // The record holds no view pointer; the OS window of the view's Qiang is what ties the key to
    // this window.
    KESetOsWin(&e, QiangOsWin(VVQiang(v)));
    KESetKey(&e, key);
    DispatchKivaroEvent(&e, KV_VIEW_QIANG);
  }
  // The next dialog's first line goes to `seen`; it is answered with `key`.
  static void Answer(std::vector<std::string> *seen, uint32_t key) {
    // Both captures are copies because the script runs after Answer has returned; the vector that
    // seen points to must still be alive then.
    HeadlessScriptModal([seen, key](OsWin) {
      // A null first line is noted as an empty string, since building a std::string from a null
      // pointer is undefined.
      seen->push_back(DialogLine1() ? DialogLine1() : "");
      DialogSendKey(key);
    });
  }
  std::string File(const char *name, const char *text) {
    std::string path = (dir_ / name).string();
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is used.
    std::ofstream(path) << text;
    return path;
  }
  static std::string Text(Wenjian *w) { return WjContents(w); }
};

TEST_F(EditModeTest, KeyInAListExplainsAndChangesNothing) {
  Wenjian *w = NewUntitledWindow();
  ASSERT_NE(w, nullptr);
  UUSetKind(w, UK_CHARS_BY_FREQ);
  WjInsertStr(w, "list");
  std::vector<std::string> seen;
  Answer(&seen, 13);
  Key(WjVindo(w), 'x');
  EXPECT_EQ(seen, std::vector<std::string>{"Please look up an individual item (cannot edit list)."});
  EXPECT_EQ(Text(w), "list");
  EXPECT_FALSE(WjEditing(w, OPT_QUERY));
  // Starts at 0 so that the 1 below proves the call wrote it.
  int cannot = 0;
  EXPECT_EQ(EditModeCanEnable(w, &cannot), 0);
  EXPECT_EQ(cannot, 1);
}

TEST_F(EditModeTest, KeyInAFileWindowOffersEditingAndTheNextKeyTypes) {
  Wenjian *w = OpenFileFromOs(nullptr, File("notes.txt", "hello").c_str());
  ASSERT_NE(w, nullptr);
  ASSERT_FALSE(WjEditing(w, OPT_QUERY));
  std::vector<std::string> seen;
  Answer(&seen, 27);  // Cancel: still not editing
  Key(WjVindo(w), 'x');
  EXPECT_EQ(seen, std::vector<std::string>{"Enable editing in this window?"});
  EXPECT_FALSE(WjEditing(w, OPT_QUERY));

  Answer(&seen, 13);
  Key(WjVindo(w), 'x');
  EXPECT_TRUE(WjEditing(w, OPT_QUERY));
  EXPECT_EQ(Text(w), "hello");  // the key that asked is not typed
  // No answer is queued here: editing is on, so the key goes straight in at the caret, which
  // stands before "hello".
  Key(WjVindo(w), 'y');
  EXPECT_EQ(Text(w), "yhello");
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(EditModeTest, OneFileInTwoWindowsIsEditedInOneOnly) {
  std::string path = File("shared.txt", "same");
  Wenjian *first = OpenFileFromOs(nullptr, path.c_str());
  ASSERT_NE(first, nullptr);
  EditModeToggle();  // first is current
  ASSERT_TRUE(WjEditing(first, OPT_QUERY));
  // Opening the file again only brings its window forward; a second window
  // on it comes from naming another window after it.
  Wenjian *second = NewUntitledWindow();
  ASSERT_NE(second, nullptr);
  // Gives the second window the path that is already being edited in the first, which is what
  // EditingElsewhere detects.
  ASSERT_EQ(SetWindowFilePath(second, path.c_str()), KV_OK);
  WjInsertStr(second, "same");
  EXPECT_EQ(EditingElsewhere(second), 1);

  std::vector<std::string> seen;
  Answer(&seen, 13);
  // Both ways into editing are tried, first a typed key and then the toggle, and each must raise
  // the same refusal.
  Key(WjVindo(second), 'x');
  Answer(&seen, 13);
  EditModeToggle();
  EXPECT_EQ(seen, (std::vector<std::string>{"Already editing in other window.",
                                            "Already editing in other window."}));
  EXPECT_FALSE(WjEditing(second, OPT_QUERY));
  EXPECT_EQ(Text(second), "same");
}

TEST_F(EditModeTest, UntitledWindowsNeverBlockEachOther) {
  Wenjian *a = NewUntitledWindow();
  EditModeToggle();
  Wenjian *b = NewUntitledWindow();
  ASSERT_TRUE(WjEditing(a, OPT_QUERY));
  EXPECT_EQ(EditingElsewhere(b), 0);
  // The second argument may be null when the caller does not need to know why.
  EXPECT_EQ(EditModeCanEnable(b, nullptr), 1);
  EditModeToggle();
  EXPECT_TRUE(WjEditing(b, OPT_QUERY));
  EditModeToggle();  // and off again
  EXPECT_FALSE(WjEditing(b, OPT_QUERY));
}

TEST_F(EditModeTest, DictionaryEntriesCannotBeEnabled) {
  Wenjian *entry = NewUntitledWindow();
  UUSetKind(entry, UK_ZI_ENTRY);
  int cannot = 0;
  EXPECT_EQ(EditModeCanEnable(entry, &cannot), 0);
  EXPECT_EQ(cannot, 1);
  std::vector<std::string> seen;
  Answer(&seen, 13);
  Key(WjVindo(entry), 'x');
  EXPECT_EQ(seen, std::vector<std::string>{"Cannot type, because editing cannot be enabled"});
}

TEST_F(EditModeTest, ReadOnlyFileExplains) {
  if (RanAsNobody()) return;  // root writes every file
  std::string path = File("locked.txt", "ro");
  // The mode changes only after File has written the text; 0444 still lets the file be opened, so
  // the refusal comes from editing and not from opening.
  chmod(path.c_str(), 0444);
  Wenjian *locked = OpenFileFromOs(nullptr, path.c_str());
  ASSERT_NE(locked, nullptr);
  std::vector<std::string> seen;
  Answer(&seen, 13);
  Key(WjVindo(locked), 'x');
  EXPECT_EQ(seen, std::vector<std::string>{"File is read-only"});
  EXPECT_FALSE(WjEditing(locked, OPT_QUERY));
}

TEST_F(EditModeTest, SavingNeedsAChangeAndARefusedSaveKeepsTheFlag) {
  Wenjian *w = OpenFileFromOs(nullptr, File("s.txt", "some text\n").c_str());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(EditModeSave(w, 0), KV_NOT_OK);
  EXPECT_TRUE(ShowReports().empty());  // not even tried
  EditModeToggle();
  // Sets the flag by hand: with the text unmodified, EditModeSave would return before it tried to
  // write.
  WjModified(w, OPT_SET);
  std::filesystem::remove_all(dir_);  // nowhere to write: the save is refused
  EXPECT_EQ(EditModeSave(w, 0), KV_NOT_OK);
  // The flag has to survive the failed save, or the window would pass for saved while its text is
  // on no disk.
  EXPECT_TRUE(WjIsModified(w));
}

}  // namespace

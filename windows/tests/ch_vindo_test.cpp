// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_vindo.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/ch_path.h"
#include "core/ch_time.h"
#include "core/os.h"
#include "shell/common/shell_common.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_uses.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_keys.h"
#include "windows/ch_la.h"
#include "windows/ch_rows.h"
#include "windows/ch_tick.h"
#include "windows/ch_workjob.h"
#include "windows/tests/vv_fixture.h"

namespace {

using VindoTest = WindowListTest;

// Content height that gives `rows` as the last title-bar row (row height 38,
// no top offset, a 2-row pane).
double VindoHeightForMaxRow(int rows) { return (rows + 3) * 38 + 1; }

TEST_F(VindoTest, NewSplitsTheLargestSubWindow) {
  struct Case {
    int rows;      // text rows of the only sub-window, at row 0
    int expected;  // row of the new title bar
  } cases[] = {{1, 1}, {5, 1}, {6, 2}, {10, 2}, {11, 3}, {12, 3}, {15, 3}, {16, 4}, {30, 4}};
  for (const Case &c : cases) {
    ResetWindows();
    HeadlessSetNewWindowFrame(0, 44, 800, VindoHeightForMaxRow(c.rows));
    Qiang *q = QiangNew();
    Vindo *old = Open(0, "old");
    ASSERT_EQ(VVTextRows(old), c.rows);
    Vindo *v = VVNew(-3);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(VVRow(v), c.expected) << c.rows;
    EXPECT_EQ(VVTextRows(old), c.expected - 1) << c.rows;
    EXPECT_EQ(VVQiang(v), q);
    EXPECT_EQ(VVPrev(v), old);
    EXPECT_EQ(VVCurrent(), old) << "a new sub-window is not made current";
    EXPECT_EQ(WjVindo(VVWenjian(v)), v);
    EXPECT_NE(WjUses(VVWenjian(v)), nullptr);
  }
}

TEST_F(VindoTest, TheExampleWindowSplitsAtRowThree) {
  Qiang *q = QiangNew();
  Vindo *old = Open(0, "old");
  ASSERT_EQ(VVTextRows(old), 12);
  Vindo *v = VVNew(-3);
  EXPECT_EQ(VVRow(v), 3);
  EXPECT_EQ(VVTextRows(old), 2);
  EXPECT_EQ(VVTextRows(v), 9);
  EXPECT_EQ(VVCount(q), 2);
}

TEST_F(VindoTest, RowsAskedForAndWhereNewWindowsAreMade) {
  Qiang *q = QiangNew();
  Vindo *a = Open(0, "a");
  Vindo *b = Open(7, "b");
  EXPECT_EQ(VVRow(b), 7) << "a free row is used as asked";
  Vindo *c = VVNew(7);  // taken: chosen by splitting a (6 text rows)
  EXPECT_EQ(VVRow(c), 2);
  EXPECT_EQ(Rows(q), (std::vector<int>{0, 2, 7}));
  (void)a;

  // When no sub-window has a text row left, a new window is made.
  Qiang *full = QiangNew();
  HeadlessResizeWindow(QiangOsWin(full), 800, VindoHeightForMaxRow(1));
  Open(0, "x");
  Open(1, "y");
  ASSERT_EQ(Rows(full), (std::vector<int>{0, 1}));
  Vindo *z = VVNew(-2);
  ASSERT_NE(z, nullptr);
  EXPECT_NE(VVQiang(z), full);
  EXPECT_EQ(VVRow(z), 0);
  EXPECT_EQ(QiangCount(), 3);

  // With separate windows on, every text after the first gets its own.
  OptSeparateWindow(OPT_SET);
  Vindo *s = VVNew(-3);
  EXPECT_NE(VVQiang(s), VVQiang(z));
  EXPECT_EQ(QiangCount(), 4);
}

TEST_F(VindoTest, WithoutAnyWindowTheHiddenOneIsUsed) {
  Qiang *q = QiangNew();
  VVClose(Open(0, "a"), 0, 1);
  ASSERT_EQ(QiangHidden(), q);
  Vindo *v = VVNew(-3);
  EXPECT_EQ(VVQiang(v), q);
  EXPECT_EQ(VVRow(v), 0);
}

TEST_F(VindoTest, TopRowFollowsTheStateFlag) {
  OptVVStateFlag(OPT_SET);
  QiangNew();
  Vindo *v = Open(0, "a");
  EXPECT_EQ(VVRow(v), -1);
  EXPECT_EQ(VVFirstTextRow(v), 0);
}

TEST_F(VindoTest, ClosingMovesTheCurrentSubWindowUpAndRowsFollow) {
  Qiang *q = QiangNew();
  Vindo *a = Open(0, "a");
  Vindo *b = Open(4, "b");
  Vindo *c = Open(8, "c");
  ASSERT_EQ(VVCurrent(), c);
  VVClose(c, 1, 1);
  EXPECT_EQ(VVCurrent(), b);
  EXPECT_EQ(VVLastRow(b), 12);

  // Closing the top one: the one below becomes current and first, at row 0.
  VVSetCurrent(a);
  VVClose(a, 1, 1);
  EXPECT_EQ(VVCurrent(), b);
  EXPECT_EQ(QiangVFirst(q), b);
  EXPECT_EQ(VVRow(b), 0);
  EXPECT_EQ(VVPrev(b), nullptr);
  EXPECT_EQ(HeadlessWindowGet(QiangOsWin(q))->title, "b - Kivaro");
}

TEST_F(VindoTest, LinkKeepsRowOrder) {
  Qiang *q = QiangNew();
  Open(0, "a");
  Open(9, "d");
  Open(3, "b");
  Open(6, "c");
  EXPECT_EQ(Titles(q), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(Rows(q), (std::vector<int>{0, 3, 6, 9}));
  EXPECT_EQ(VVLastOfQiang(q), VVAtRow(QiangDisco(q), 12));
  ShowReports();
  VDebugNextPrev(q);
  EXPECT_TRUE(ShowReports().empty());
  QiangVFirst(q)->next->row = 0;
  VDebugNextPrev(q);
  EXPECT_TRUE(Reported("VDebugNextPrev v->row == 0"));
}

TEST_F(VindoTest, RowsAndRectangles) {
  Qiang *q = QiangNew();
  Disco *d = QiangDisco(q);
  Vindo *a = Open(0, "a");
  Vindo *b = Open(5, "b");
  int first = -1, last = -1;
  EXPECT_EQ(VVGetRows(a, &first, &last), 4);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 4);
  EXPECT_EQ(VVGetRows(b, &first, &last), 7);
  EXPECT_EQ(last, 12);
  EXPECT_EQ(VVGetRows(nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(Reported("VVGetRows NULL"));

  KVRect r;
  VVRect(&r, b);
  EXPECT_EQ(r.y, 5 * 38);
  EXPECT_EQ(r.height, 8 * 38);
  EXPECT_EQ(r.width, 800);

  struct {
    int row;
    Vindo *expected;
  } hits[] = {{0, a}, {4, a}, {5, b}, {12, b}, {13, nullptr}, {-2, nullptr}, {-3, nullptr}};
  for (auto &h : hits) EXPECT_EQ(VVAtRow(d, h.row), h.expected) << h.row;

  VVRowUp(a);
  EXPECT_EQ(VVRow(a), 0);
  for (int i = 0; i < 20; i++) VVRowDown(b);
  EXPECT_EQ(VVRow(b), 12);
}

TEST_F(VindoTest, BadRecordsAreReported) {
  Vindo fake = {};
  fake.magic = KV_MAGIC_FREED;
  fake.row = 4;
  EXPECT_EQ(VVRow(&fake), 0);
  EXPECT_EQ(VVWenjian(&fake), nullptr);
  EXPECT_EQ(VVDisco(nullptr), nullptr);
  EXPECT_EQ(VVTextRows(&fake), 0);
  EXPECT_TRUE(Reported("ch_vis"));
  EXPECT_EQ(VVExists(&fake), 0);
}

TEST_F(VindoTest, WalksCoverEveryWindow) {
  Qiang *q1 = QiangNew();
  Vindo *a = Open(0, "a");
  Vindo *b = Open(-3, "b");
  QiangNew();
  Vindo *c = Open(0, "c");
  std::vector<Vindo *> seen;
  for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v)) seen.push_back(v);
  EXPECT_EQ(seen, (std::vector<Vindo *>{a, b, c}));

  std::vector<std::string> titles;
  auto collect = [](Wenjian *w, void *data) {
    static_cast<std::vector<std::string> *>(data)->push_back(WjTitle(w));
    return std::string(WjTitle(w)) == "b" ? 1 : 0;
  };
  EXPECT_EQ(VVForEachW(collect, &titles, 1), 0);
  EXPECT_EQ(titles, (std::vector<std::string>{"a", "b"}));
  titles.clear();
  EXPECT_EQ(VVForEachW(collect, &titles, 7), 1);
  EXPECT_EQ(titles.size(), 3u);

  EXPECT_EQ(VVCount(q1), 2);
  EXPECT_EQ(VVCount(nullptr), 0);
  EXPECT_TRUE(VVExists(c));
  VVClose(c, 0, 1);
  EXPECT_FALSE(VVExists(c));
}

TEST_F(VindoTest, SelectingAndSwapping) {
  Qiang *q = QiangNew();
  Vindo *a = Open(0, "a");
  Vindo *b = Open(4, "b");
  Vindo *c = Open(8, "c");
  EXPECT_EQ(VVSelectNext(), KV_OK);
  EXPECT_EQ(VVCurrent(), a) << "after the last comes the first";
  EXPECT_EQ(Rows(q), (std::vector<int>{0, 11, 12})) << "and it is enlarged";
  EXPECT_EQ(VVSelectPrevious(), KV_OK);
  EXPECT_EQ(VVCurrent(), c);

  VVSetCurrent(a);
  EXPECT_EQ(VVSwapWithNext(), KV_OK);
  EXPECT_EQ(Titles(q), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(WjVindo(VVWenjian(a)), a);
  EXPECT_EQ(WjVindo(VVWenjian(b)), b);
  EXPECT_EQ(HeadlessWindowGet(QiangOsWin(q))->title, "b; a; c - Kivaro");

  VVClose(b, 0, 1);
  VVClose(c, 0, 1);
  VVSetCurrent(a);
  EXPECT_EQ(VVSelectNext(), KV_NOT_OK) << "alone";
  EXPECT_EQ(VVSelectPrevious(), KV_NOT_OK);
  EXPECT_EQ(VVSwapWithNext(), KV_NOT_OK);
}

TEST_F(VindoTest, MakingASubWindowOfAnotherWindowCurrentShowsThatWindow) {
  Qiang *q1 = QiangNew();
  Vindo *a = Open(0, "a");
  Qiang *q2 = QiangNew();
  Open(0, "b");
  ASSERT_EQ(QiangCurrent(), q2);
  int shown = HeadlessWindowGet(QiangOsWin(q1))->showCount;
  VVSetCurrent(a);
  EXPECT_EQ(QiangCurrent(), q1);
  EXPECT_EQ(HeadlessWindowOrder().front(), QiangOsWin(q1));
  EXPECT_EQ(HeadlessWindowGet(QiangOsWin(q1))->showCount, shown + 1);
  VVSetCurrent(nullptr);
  EXPECT_EQ(QiangVCurrentRaw(q1), nullptr);
}

// ---- the save question ----------------------------------------------------------------------

TEST_F(VindoTest, SaveQuestion) {
  QiangNew();
  struct Case {
    const char *name;
    bool modified, empty, noSave;
    int key;  // scripted answer, 0: none asked for
    KVStatus expected;
    int asked;
  } cases[] = {
      {"unmodified", false, false, false, 0, KV_OK, 0},
      {"empty", true, true, false, 0, KV_OK, 0},
      {"no-save", true, false, true, 0, KV_OK, 0},
      {"discard", true, false, false, DIALOG_KEY_DISCARD, KV_OK, 1},
      {"escape", true, false, false, 27, KV_ERR_CANCELED, 1},
      {"save, not available yet", true, false, false, 's', KV_NOT_OK, 1},
  };
  for (const Case &c : cases) {
    Vindo *v = Open(-3, c.name);
    Wenjian *w = VVWenjian(v);
    if (!c.empty) WjInsertStr(w, "text");
    WjModified(w, c.modified ? OPT_SET : OPT_CLEAR);
    WjNoSave(w, c.noSave ? OPT_SET : OPT_CLEAR);
    if (c.key) DialogScriptKey(c.key);
    EXPECT_EQ(VVCloseAsking(v, 1, 1), c.expected) << c.name;
    EXPECT_EQ(DialogResetScriptForTest(), c.asked) << c.name;
    EXPECT_EQ(VVExists(v), c.expected != KV_OK) << c.name;
    if (VVExists(v)) VVClose(v, 0, 0);
  }
}

TEST_F(VindoTest, AnUnmodifiedFileWindowGoesToOpenRecentWhenClosed) {
  std::string path = (dir_ / "notes.kivaro").string();
  FILE *f = fopen(path.c_str(), "wb");
  fputs("hello\n", f);
  fclose(f);
  QiangNew();
  OptNoRecentFiles(OPT_SET);
  Wenjian *w = OpenFileFromOs(nullptr, path.c_str());
  ASSERT_NE(w, nullptr);
  OptNoRecentFiles(OPT_CLEAR);
  EXPECT_EQ(RecentFileGet(1), nullptr);
  EXPECT_EQ(VVCloseAsking(WjVindo(w), 1, 1), KV_OK);
  ASSERT_NE(RecentFileGet(1), nullptr);
  EXPECT_EQ(std::string(RecentFileGet(1)), path);
}

TEST_F(VindoTest, CloseAllAskingStopsAtTheFirstRefusal) {
  Qiang *q = QiangNew();
  Type(Open(0, "a"), "x");
  Type(Open(-3, "b"), "y");
  Open(-3, "c");
  DialogScriptKey(DIALOG_KEY_DISCARD);
  DialogScriptKey(27);
  EXPECT_EQ(QiangCloseAllAsking(q), KV_NOT_OK);
  EXPECT_EQ(Titles(q), (std::vector<std::string>{"b", "c"}));
  DialogScriptKey(DIALOG_KEY_DISCARD);
  EXPECT_EQ(QiangCloseAllAsking(q), KV_OK);
  EXPECT_EQ(QiangHidden(), q);
}

// ---- moving ---------------------------------------------------------------------------------

TEST_F(VindoTest, SeparateMovesASubWindowIntoANewWindow) {
  Qiang *q = QiangNew();
  Vindo *a = Open(0, "a");
  EXPECT_EQ(VVSeparate(a), KV_NOT_OK);
  ASSERT_FALSE(HeadlessMessages().empty());
  EXPECT_NE(HeadlessMessages().back().line2.find("only sub-window"), std::string::npos);

  Vindo *b = Open(-3, "b");
  EXPECT_EQ(VVSeparate(b), KV_OK);
  EXPECT_EQ(QiangCount(), 2);
  Qiang *fresh = VVQiang(b);
  EXPECT_NE(fresh, q);
  EXPECT_EQ(QiangCurrent(), fresh);
  EXPECT_EQ(QiangVCurrent(fresh), b);
  EXPECT_EQ(VVRow(b), 0);
  EXPECT_EQ(Titles(q), (std::vector<std::string>{"a"}));
  EXPECT_EQ(QiangVCurrent(q), a);
  EXPECT_TRUE(HeadlessWindowGet(QiangOsWin(fresh))->visible);
  EXPECT_EQ(HeadlessWindowGet(QiangOsWin(fresh))->title, "b - Kivaro");
}

TEST_F(VindoTest, InsertAtRowMovesWithinTheWindow) {
  Qiang *q = QiangNew();
  Disco *d = QiangDisco(q);
  Vindo *a = Open(0, "a");
  Vindo *b = Open(4, "b");
  Vindo *c = Open(8, "c");
  EXPECT_EQ(VVInsertAtRow(c, 9 * 38 + 1), KV_NOT_OK) << "c's own rows";
  EXPECT_EQ(VVInsertAtRow(a, 13 * 38 + 1), KV_NOT_OK) << "below the last title-bar row";

  // Dropped on the upper half of b's title bar: b is pushed down, c goes there.
  EXPECT_EQ(VVInsertAtRow(c, 4 * 38 + 3), KV_OK);
  EXPECT_EQ(Titles(q), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(Rows(q), (std::vector<int>{0, 4, 5}));

  // The top one moved away: the next one takes row 0.
  EXPECT_EQ(VVInsertAtRow(a, 10 * 38), KV_OK);
  EXPECT_EQ(Titles(q), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(Rows(q)[0], 0);
  ShowReports();
  VDebugNextPrev(q);
  EXPECT_TRUE(ShowReports().empty());
  (void)b;
  (void)d;
}

TEST_F(VindoTest, MakeRoomAtRow) {
  Qiang *q = QiangNew();
  Disco *d = QiangDisco(q);
  Vindo *a = Open(0, "a");
  Vindo *b = Open(1, "b");  // no text row above it
  Vindo *c = Open(6, "c");
  // Upper half of c's title bar: c is pushed down.
  EXPECT_EQ(VVMakeRoomAtRow(c, d, 6 * 38 + 2), 6);
  EXPECT_EQ(VVRow(c), 7);
  // Lower half of b's: b cannot move up (a stands directly above at row 0),
  // but it has text rows, so the row below its title bar is given.
  EXPECT_EQ(VVMakeRoomAtRow(b, d, 1 * 38 + 30), 2);
  // Upper half of a's title bar at row 0: a push moves it (and b, which
  // has no row to give) down.
  EXPECT_EQ(VVMakeRoomAtRow(a, d, 2), 0);
  EXPECT_EQ(Rows(q), (std::vector<int>{1, 2, 7}));
}

TEST_F(VindoTest, MoveToOtherWindow) {
  Qiang *q1 = QiangNew();
  Vindo *a = Open(0, "a");
  Qiang *q2 = QiangNew();
  Open(0, "x");
  Open(6, "y");
  EXPECT_EQ(VVMoveToOtherQiang(a, q2, 3 * 38 + 5), KV_OK);
  EXPECT_EQ(VVQiang(a), q2);
  EXPECT_EQ(Titles(q2), (std::vector<std::string>{"x", "a", "y"}));
  EXPECT_EQ(Rows(q2), (std::vector<int>{0, 3, 6}));
  EXPECT_FALSE(QiangExists(q1)) << "the emptied window is deleted";
  EXPECT_EQ(HeadlessWindowGet(QiangOsWin(q2))->title, "x; a; y - Kivaro");
}

TEST_F(VindoTest, AMoveWithoutRoomChangesNothing) {
  Qiang *q1 = QiangNew();
  Vindo *a = Open(0, "a");
  Open(-3, "b");
  Qiang *full = QiangNew();
  HeadlessResizeWindow(QiangOsWin(full), 800, VindoHeightForMaxRow(1));
  Open(0, "x");
  Open(1, "y");
  // Onto y's title bar: y cannot go down, x at row 0 cannot go up.
  EXPECT_EQ(VVMoveToOtherQiang(a, full, 38 + 2), KV_NOT_OK);
  EXPECT_EQ(VVQiang(a), q1);
  EXPECT_EQ(Titles(q1), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Titles(full), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(Rows(full), (std::vector<int>{0, 1}));
}

// ---- position histories ---------------------------------------------------------------------

TEST_F(VindoTest, HistoryKeepsFiftyAndRefusesRepeats) {
  VVHistory list = {};
  for (int i = 0; i < 51; i++) {
    auto *node = static_cast<VVHistoryNode *>(MemAlloc(sizeof(VVHistoryNode)));
    node->offset = i * 10;
    ASSERT_EQ(VVHistoryPush(&list, node), KV_OK);
  }
  EXPECT_EQ(list.count, 50u);
  int n = 0;
  VVHistoryNode *last = nullptr;
  for (VVHistoryNode *p = list.head; p; p = p->next, n++) last = p;
  EXPECT_EQ(n, 50);
  EXPECT_EQ(list.head->offset, 500);
  EXPECT_EQ(last->offset, 10) << "the oldest went";

  VVHistoryNode same = {nullptr, 500, 0, 0};
  VVHistoryNode unset = {nullptr, 7, -1, 0};
  EXPECT_EQ(VVHistoryPush(&list, &same), KV_NOT_OK);
  EXPECT_EQ(VVHistoryPush(&list, &unset), KV_NOT_OK);
  EXPECT_EQ(VVHistoryPush(&list, nullptr), KV_NOT_OK);
  EXPECT_EQ(VVHistoryPush(nullptr, &same), KV_NOT_OK);
  EXPECT_EQ(list.count, 50u);
  VVHistoryFree(&list);
  EXPECT_EQ(list.head, nullptr);
}

TEST_F(VindoTest, BackBackForwardReturnsToTheMiddle) {
  QiangNew();
  Vindo *v = Open(0, "doc");
  Wenjian *w = VVWenjian(v);
  std::string text;
  for (int i = 0; i < 200; i++) text += "line " + std::to_string(i) + "\n";
  WjInsertStr(w, text.c_str());
  auto offsetOf = [&](int line) { return static_cast<uint32_t>(text.find("line " + std::to_string(line) + "\n")); };

  LAScrollTo(w, 0, 0);
  WjSetSel(w, 2, 3);
  VVPushHistory(v);  // at line 0, following a link
  LAScrollTo(w, offsetOf(50), 0);
  WjSetSel(w, offsetOf(50) + 1, offsetOf(50) + 1);
  VVPushHistory(v);  // at line 50
  LAScrollTo(w, offsetOf(100), 0);
  ASSERT_EQ(LAGet(w, 0), offsetOf(100));
  ASSERT_EQ(v->back.count, 2u);

  VVGoHistory(v, KVCmd(910));
  EXPECT_EQ(LAGet(w, 0), offsetOf(50));
  VVGoHistory(v, KVCmd(910));
  EXPECT_EQ(LAGet(w, 0), 0);
  uint32_t start, end;
  WjGetSel(w, &start, &end);
  EXPECT_EQ(start, 2u);
  EXPECT_EQ(end, 3u);
  VVGoHistory(v, KVCmd(911));
  EXPECT_EQ(LAGet(w, 0), offsetOf(50));
  WjGetSel(w, &start, &end);
  EXPECT_EQ(start, offsetOf(50) + 1);

  VVGoHistory(v, KVCmd(912));  // not a history code
  EXPECT_EQ(LAGet(w, 0), offsetOf(50));

  // Following a link empties the forward history.
  VVGoHistory(v, KVCmd(910));
  ASSERT_GT(v->forward.count, 0u);
  VVPushHistory(v);
  EXPECT_EQ(v->forward.count, 0u);
}

// ---- auto-recovery file ------------------------------------------------------------------------

class RecoveryTest : public WindowListTest {
 protected:
  void SetUp() override {
    WindowListTest::SetUp();
    for (const char *name : {"HOME", "XDG_STATE_HOME"})
      if (const char *value = getenv(name)) saved_.emplace_back(name, value);
    folder_ = dir_ / "recovery";
    std::filesystem::create_directories(folder_);
    setenv("KIVARO_AUTORECOVERY", folder_.c_str(), 1);
    PathResetForTest();
    path_ = AutoRecoveryPath();
    HeadlessSetClockMs(5000000);
  }
  void TearDown() override {
    unsetenv("KIVARO_AUTORECOVERY");
    unsetenv("XDG_STATE_HOME");
    for (const auto &[name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    PathResetForTest();
    WindowListTest::TearDown();
  }
  static std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void Write(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // The files in the recovery folder.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (auto &e : std::filesystem::directory_iterator(folder_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // A tick once the typing has paused, with the write it starts finished;
  // a pass that waits for memory (a big text's first) gets the ticks it
  // needs.
  static void PassAfterPause() {
    HeadlessAdvanceClockMs(VV_RECOVERY_QUIET_MS);
    AutoRecoverySave();
    AutoRecoveryWait();
    for (int i = 0; i < 100 && !AutoRecoveryUpToDate(); i++) {
      HeadlessAdvanceClockMs(250);
      AutoRecoverySave();
      AutoRecoveryWait();
    }
  }
  static int Count(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
  }
  // What a pass writes after the header, without the closing duration line.
  std::string Body() const {
    std::string all = Read(path_);
    size_t start = all.find('\n', all.find('\n') + 1) + 1;
    size_t end = all.rfind("Duration: ");
    return all.substr(start, end - start);
  }
  std::filesystem::path folder_;
  std::string path_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(RecoveryTest, APassWritesTheModifiedTextsThenWaits) {
  QiangNew();
  Type(Open(0, "Notes"), "\xE4\xBD\xA0\xE5\xA5\xBD\nworld");
  Vindo *clean = Open(-3, "Clean");
  WjInsertStr(VVWenjian(clean), "saved text\n");
  Open(-3, "Empty");
  Qiang *other = QiangNew();
  Vindo *more = Open(0, "More");
  Type(more, "line\n");
  ASSERT_EQ(QiangCount(), 2);

  AutoRecoverySave();
  AutoRecoveryWait();
  EXPECT_FALSE(std::filesystem::exists(path_)) << "written only once the typing pauses";
  PassAfterPause();
  std::string all = Read(path_);
  EXPECT_TRUE(std::regex_search(all, std::regex("^Kivaro text auto-saved on "
                                                "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\n"
                                                "Saved as: " + path_ + "\n")))
      << all;
  EXPECT_EQ(Body(),
            "<hr />\n<center>Notes</center>\n<hr />\n\xE4\xBD\xA0\xE5\xA5\xBD\nworld\n"
            "<hr />\n<center>More</center>\n<hr />\nline\n");
  EXPECT_TRUE(std::regex_search(all, std::regex("\nDuration: \\d+\\.\\d seconds\\. 17 bytes\n$")))
      << all;
  EXPECT_EQ(Files(), (std::vector<std::string>{std::filesystem::path(path_).filename()})) << "no temporary file left";
  EXPECT_EQ(WjAnyModified(OPT_QUERY), 0);
  (void)other;
}

// A tick every 250 ms while keys come: 12 s of steady typing (one key every
// 200 ms), a pause, one key, then nothing.  At every tick each key older
// than the longest wait (and a tick) is in the file, a key followed by a
// pause is there once the pause is long enough, and steady typing does not
// rewrite the file at every tick.
TEST_F(RecoveryTest, EveryChangeOlderThanAFewSecondsIsInTheFile) {
  QiangNew();
  Vindo *v = Open(0, "Notes");
  std::vector<int64_t> keys;
  for (int64_t t = 0; t < 12000; t += 200) keys.push_back(t);
  const int64_t lone = 16000;
  keys.push_back(lone);
  constexpr int64_t kTick = 250;
  std::string typed, last;
  size_t next = 0;
  int writes = 0, writesWhileTyping = 0;
  for (int64_t now = 0; now <= lone + 6000; now += 50) {
    while (next < keys.size() && keys[next] == now) {
      Type(v, std::string(1, static_cast<char>('a' + next % 26)).c_str());
      typed += static_cast<char>('a' + next % 26);
      next++;
    }
    if (now % kTick == 0) {
      AutoRecoverySave();
      AutoRecoveryWait();
      std::string body = std::filesystem::exists(path_) ? Body() : "";
      if (body != last) {
        writes++;
        if (now < 12000) writesWhileTyping++;
        last = body;
      }
      size_t due = 0;  // the keys the file must hold by now
      while (due < keys.size() && keys[due] <= now - VV_RECOVERY_LONGEST_MS - kTick) due++;
      if (now >= lone + VV_RECOVERY_QUIET_MS + kTick) due = keys.size();
      ASSERT_NE(body.find(typed.substr(0, due)), std::string::npos) << "at " << now << " ms: " << body;
    }
    HeadlessAdvanceClockMs(50);
  }
  EXPECT_LE(writesWhileTyping, static_cast<int>(12000 / VV_RECOVERY_LONGEST_MS) + 1);
  EXPECT_GE(writes, 3);
}

// Between passes only the changed part of a text is copied again: after
// each kind of change (and after a burst of more changes than the text
// remembers) the file holds the text exactly.
TEST_F(RecoveryTest, AfterEveryKindOfChangeTheFileHoldsTheWholeText) {
  QiangNew();
  Vindo *v = Open(0, "T");
  Wenjian *w = VVWenjian(v);
  std::string start;
  for (int i = 0; i < 2000; i++) start += "line " + std::to_string(i) + "\n";
  Type(v, start.c_str());
  PassAfterPause();
  struct Change {
    const char *what;
    std::function<void()> make;
  };
  auto at = [&](uint32_t pos) { WjSeek(w, pos); };
  const Change changes[] = {
      {"insert in the middle", [&] { at(5000); WjInsertStr(w, "MIDDLE"); }},
      {"insert at the start", [&] { at(0); WjInsertStr(w, "START"); }},
      {"insert at the end", [&] { at(WjLength(w)); WjInsertStr(w, "END"); }},
      {"delete near the end", [&] { at(WjLength(w) - 10); WjDelete(w, 7); }},
      {"replace", [&] { at(100); WjReplace(w, "R", 50, 1); }},
      {"two places", [&] { at(10); WjInsertStr(w, "A"); at(WjLength(w) - 2); WjDelete(w, 1); }},
      {"more changes than remembered", [&] { for (int i = 0; i < 400; i++) { at(i * 7); WjInsertStr(w, "z"); } }},
      {"everything deleted", [&] { at(0); WjDelete(w, WjLength(w)); WjInsertStr(w, "fresh"); }},
  };
  for (const Change &c : changes) {
    SCOPED_TRACE(c.what);
    c.make();
    WjModified(w, OPT_SET);
    PassAfterPause();
    std::string text = WjContents(w);
    EXPECT_EQ(Body(), "<hr />\n<center>T</center>\n<hr />\n" + text + (text.back() == '\n' ? "" : "\n"));
  }
}

// A program that ends while a pass is being written (the write not yet
// collected by a later tick) ends normally once the write is done.
TEST_F(RecoveryTest, EndingTheProgramWithAPassUnderWayWaitsForTheWrite) {
  QiangNew();
  Type(Open(0, "Notes"), "typed just now\n");
  EXPECT_EXIT(
      {
        HeadlessAdvanceClockMs(VV_RECOVERY_QUIET_MS);
        AutoRecoverySave();
        exit(AutoRecoveryUpToDate() ? 3 : 0);
      },
      testing::ExitedWithCode(0), "");
}

// The recovery file is rewritten as the last thing before a save starts, so
// that whatever becomes of the save, the typing is kept.
TEST_F(RecoveryTest, BeforeASaveTheLatestTypingIsWrittenAtOnce) {
  QiangNew();
  Type(Open(0, "Notes"), "typed just now\n");
  AutoRecoveryBeforeSave();
  EXPECT_EQ(Body(), "<hr />\n<center>Notes</center>\n<hr />\ntyped just now\n");
  OptAutoRecovery(OPT_CLEAR);
  Type(VVCurrent(), "more\n");
  AutoRecoveryBeforeSave();
  EXPECT_EQ(Body().find("more"), std::string::npos) << "the option is off";
}

// The pass before a save writes a big text that has no copy yet straight
// from the text: the file holds the same bytes a copy would have given (a
// recovered text without its header, a newline where the text has none),
// the cursor stays, and the next pass, with no copy to build on, still
// writes the whole text.
TEST_F(RecoveryTest, BeforeASaveABigTextWithoutACopyIsWrittenWhole) {
  std::string big;
  for (int i = 0; big.size() < (2u << 20); i++) big += "\xE5\xA4\xA7 line " + std::to_string(i) + "\n";
  const std::string header = "Kivaro text auto-saved on 2024-01-31T12:00:00Z\nSaved as: /old/file\n";
  const std::string title = "<hr />\n<center>Big</center>\n<hr />\n";
  struct Case {
    const char *what;
    std::string text, body, bodyAfterMore;  // the last after "more\n" is typed at the end
  } cases[] = {
      {"ends with a newline", big, title + big, title + big + "more\n"},
      {"ends without one", big + "tail", title + big + "tail\n", title + big + "tailmore\n"},
      {"a recovered file", header + big, big, big + "more\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    AutoRecoveryResetForTest();
    QiangNew();
    Type(Open(0, "Small"), "small\n");
    Vindo *v = Open(0, "Big");
    Wenjian *w = VVWenjian(v);
    ASSERT_EQ(WjInsert(w, c.text.data(), static_cast<uint32_t>(c.text.size())), KV_OK);
    WjModified(w, OPT_SET);
    WjSeek(w, 12345);
    AutoRecoveryBeforeSave();
    const std::string small = "<hr />\n<center>Small</center>\n<hr />\nsmall\n";
    EXPECT_EQ(Body(), small + c.body);
    EXPECT_EQ(WjPos(w), 12345u);
    WjSeek(w, WjLength(w));
    WjInsertStr(w, "more\n");
    WjModified(w, OPT_SET);
    PassAfterPause();
    EXPECT_EQ(Body(), small + c.bodyAfterMore);
    ResetWindows();
  }
}

TEST_F(RecoveryTest, NothingChangedMeansNoPass) {
  QiangNew();
  Open(0, "a");
  Write(path_, "kept");
  PassAfterPause();  // no text was changed since the last pass
  EXPECT_EQ(Read(path_), "kept");
}

TEST_F(RecoveryTest, APassWithOnlyUnmodifiedTextsRemovesTheFile) {
  QiangNew();
  Vindo *v = Open(0, "a");
  Type(v, "saved since");
  WjModified(VVWenjian(v), OPT_CLEAR);  // the program-wide flag stays set
  Write(path_, "old recovery");
  PassAfterPause();
  EXPECT_FALSE(std::filesystem::exists(path_));
}

// A text saved leaves the recovery file at the next pass, though nothing
// was typed since: after a crash it is not offered again as Untitled.  With
// the last one saved the file goes.
TEST_F(RecoveryTest, ASavedTextLeavesTheFileAtTheNextPass) {
  QiangNew();
  Vindo *saved = Open(0, "Saved");
  Vindo *unsaved = Open(-3, "Unsaved");
  Type(saved, "written to its file");
  Type(unsaved, "still only here");
  PassAfterPause();
  ASSERT_EQ(Count(Body(), "written to its file"), 1);
  WjModified(VVWenjian(saved), OPT_CLEAR);  // as a save leaves it
  PassAfterPause();
  EXPECT_EQ(Count(Body(), "written to its file"), 0) << Body();
  EXPECT_EQ(Count(Body(), "still only here"), 1) << Body();
  WjModified(VVWenjian(unsaved), OPT_CLEAR);
  PassAfterPause();
  EXPECT_FALSE(std::filesystem::exists(path_));
}

// Both ticks, the ordinary one and the one while a question is up, write
// the pass; after a block-store error they write none, so that the file the
// error's message sends the user to stays as the last sound pass left it.
// The ordinary tick runs with the program in the background, where the
// message (which ends the run) waits until the user comes back.
TEST_F(RecoveryTest, TheTicksWriteThePassUntilTheBlockStoreFails) {
  const std::pair<const char *, void (*)()> ticks[] = {
      {"ordinary tick in the background",
       [] {
         AppActiveFlag(OPT_CLEAR);
         HandleIdleTick();
         AppActiveFlag(OPT_SET);
       }},
      {"question tick", HandleQuestionTick}};
  for (const auto &[name, tick] : ticks) {
    SCOPED_TRACE(name);
    ErrResetForTest();
    const std::string before = std::string(name) + ": before the failure ";
    const std::string after = std::string(name) + ": after the failure";
    QiangNew();
    Vindo *v = Open(0, "Notes");
    Type(v, before.c_str());
    HeadlessAdvanceClockMs(VV_RECOVERY_QUIET_MS);
    // A pass copies in slices: on a busy machine the first tick's slice may
    // end before every text is copied, and a later tick writes it.
    for (int i = 0; i < 100 && Count(Body(), before) == 0; i++) {
      tick();
      AutoRecoveryWait();
      HeadlessAdvanceClockMs(250);
    }
    ASSERT_EQ(Count(Body(), before), 1);

    Type(v, after.c_str());
    SorryBufpoolError(KV_ERR_WRITE, 1);
    HeadlessAdvanceClockMs(VV_RECOVERY_LONGEST_MS);
    tick();
    AutoRecoveryWait();
    EXPECT_EQ(Count(Body(), after), 0);
    EXPECT_EQ(Count(Body(), before), 1);
  }
  ErrResetForTest();
}

// Work of the tick itself may start a nested loop: a long job's progress
// box (a Save of typed-ahead keys) or a question.  Ticks that fire in that
// loop write the typing that work did by the recovery pass, as under any
// question; the rest of the tick (here its pronunciation step, which
// started the loop) does not run again inside it.
namespace nested {
Vindo *notes = nullptr;
std::string typed;
void (*startLoop)() = nullptr;
int steps = 0, innerTicks = 0;
std::atomic<bool> released{false};
std::function<std::string()> body;
void StepOfTheTick() {
  if (steps++) return;
  WjInsertStr(VVWenjian(notes), typed.c_str());
  WjModified(VVWenjian(notes), OPT_SET);
  HeadlessAdvanceClockMs(VV_RECOVERY_QUIET_MS);
  startLoop();
}
// A pass copies in slices: on a busy machine the first tick's slice may end
// before the text is copied, and a later tick in the same loop writes it.
void TickInside() {
  for (int i = 0; i < 100; i++) {
    innerTicks += ShellTickFire();
    AutoRecoveryWait();
    if (body().find(typed) != std::string::npos) return;
    HeadlessAdvanceClockMs(250);
  }
}
void JobUntilReleased(WorkJob *job) {
  while (!released.load())
    if (WorkJobCheckpoint(job)) return;
}
}  // namespace nested

TEST_F(RecoveryTest, ALoopStartedByTheTicksOwnWorkGetsTheRecoveryPass) {
  const std::pair<const char *, void (*)()> loops[] = {
      {"progress box",
       [] {
         nested::released = false;
         HeadlessPostEvent([] {
           nested::TickInside();
           nested::released = true;
         });
         RunWithProgress(nullptr, 1, "Working", nullptr, nested::JobUntilReleased, nullptr, nullptr, nullptr,
                         nullptr);
       }},
      {"question",
       [] {
         HeadlessScriptModal([](OsWin) {
           nested::TickInside();
           DialogSendKey(13);
         });
         DialogAskOK("Go on?");
       }},
  };
  const TickOps installed = TickGetOps();
  WorkJobSetPollPauseForTest(1);
  nested::body = [this] { return Body(); };
  for (const auto &[name, start] : loops) {
    SCOPED_TRACE(name);
    QiangNew();
    nested::notes = Open(0, "Notes");
    nested::typed = std::string("typed by the tick's work under a ") + name;
    nested::startLoop = start;
    nested::steps = nested::innerTicks = 0;
    TickOps ops = installed;
    ops.pronounceStep = nested::StepOfTheTick;
    TickSetOps(ops);
    EXPECT_EQ(ShellTickFire(), 1);
    TickSetOps(installed);
    AutoRecoveryWait();
    EXPECT_EQ(nested::steps, 1) << "the whole tick ran inside the loop";
    EXPECT_EQ(nested::innerTicks, 0);
    EXPECT_EQ(Count(Body(), nested::typed), 1) << Body();
  }
  WorkJobSetPollPauseForTest(100);
}

TEST_F(RecoveryTest, TextsOfAnySizeAreKeptInAPrivateFile) {
  QiangNew();
  Vindo *v = Open(0, "Big");
  std::string big(3 * 1024 * 1024 + 7, 'x');
  big += "\n";
  ASSERT_EQ(WjInsert(VVWenjian(v), big.data(), static_cast<uint32_t>(big.size())), KV_OK);
  WjModified(VVWenjian(v), OPT_SET);
  PassAfterPause();
  EXPECT_EQ(Body(), "<hr />\n<center>Big</center>\n<hr />\n" + big);
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(path_.find(std::string(".kivaro_autorecovery.") + PathSession() + ".kivaro"), std::string::npos)
      << "named by this process's session";
}

// The slices' clock as the tests hold it: it moves 1 ms at every look, so a
// slice of VV_RECOVERY_SLICE_MS takes a few steps of copying.
namespace slices {
int64_t now = 0;
int64_t Look() { return now += 1000000; }
}  // namespace slices

// Turned off, auto-recovery lets go of the copies it keeps between passes
// and of a pass under way (a big text's copy is as big as the text); turned
// on again, its next pass writes the texts as they stand, also when a text
// the file holds was saved meanwhile.
TEST_F(RecoveryTest, TurnedOffItLetsGoOfItsCopiesAndTurnedOnWritesAfresh) {
  std::string big;
  for (int i = 0; big.size() < (3u << 20); i++) big += "\xE4\xBD\xA0\xE5\xA5\xBD line " + std::to_string(i) + "\n";
  TimeSetSliceClockForTest(slices::Look);
  for (bool passUnderWay : {true, false}) {
    SCOPED_TRACE(passUnderWay ? "turned off while a pass copies" : "turned off after a whole pass");
    OptAutoRecovery(OPT_SET);
    AutoRecoveryResetForTest();
    QiangNew();
    Wenjian *w = VVWenjian(Open(0, "Big"));
    ASSERT_EQ(WjInsert(w, big.data(), static_cast<uint32_t>(big.size())), KV_OK);
    WjModified(w, OPT_SET);
    if (passUnderWay) {
      HeadlessAdvanceClockMs(VV_RECOVERY_QUIET_MS);
      HandleQuestionTick();
      AutoRecoveryWait();
      HandleQuestionTick();
      ASSERT_FALSE(AutoRecoveryUpToDate());
    } else {
      PassAfterPause();
      ASSERT_TRUE(AutoRecoveryUpToDate());
    }
    ASSERT_GT(AutoRecoveryHeldForTest(), 0u);
    OptAutoRecovery(OPT_CLEAR);
    for (int i = 0; i < 100 && AutoRecoveryHeldForTest() > 0; i++) {
      HeadlessAdvanceClockMs(250);
      HandleQuestionTick();
      usleep(10000);
    }
    EXPECT_EQ(AutoRecoveryHeldForTest(), 0u);
    if (!passUnderWay) WjModified(w, OPT_CLEAR);  // saved while it was off
    OptAutoRecovery(OPT_SET);
    PassAfterPause();
    EXPECT_TRUE(AutoRecoveryUpToDate());
    if (passUnderWay)
      EXPECT_TRUE(Body() == "<hr />\n<center>Big</center>\n<hr />\n" + big) << Body().size() << " bytes written";
    else
      EXPECT_FALSE(std::filesystem::exists(path_)) << "the saved text stayed in the file";
    ResetWindows();
  }
  TimeSetSliceClockForTest(nullptr);
}

// A big text's first copy goes on over many ticks, none of them longer than
// its slice; the file is not written until the copy is whole.  The next
// change of the text is written at the first tick after the pause (only
// the changed part is read again); a save does not wait for a copy.
TEST_F(RecoveryTest, ABigTextIsCopiedOverManyTicksAndItsChangesAtOnce) {
  TimeSetSliceClockForTest(slices::Look);
  QiangNew();
  Vindo *v = Open(0, "Big");
  Wenjian *w = VVWenjian(v);
  std::string big;
  for (int i = 0; big.size() < (3u << 20); i++) big += "\xE4\xBD\xA0\xE5\xA5\xBD line " + std::to_string(i) + "\n";
  ASSERT_EQ(WjInsert(w, big.data(), static_cast<uint32_t>(big.size())), KV_OK);
  WjModified(w, OPT_SET);
  HeadlessAdvanceClockMs(VV_RECOVERY_QUIET_MS);
  AutoRecoverySave();
  AutoRecoveryWait();
  EXPECT_FALSE(std::filesystem::exists(path_)) << "one slice copies a part of the text";
  EXPECT_FALSE(AutoRecoveryUpToDate());
  PassAfterPause();
  ASSERT_TRUE(AutoRecoveryUpToDate());
  EXPECT_TRUE(Body() == "<hr />\n<center>Big</center>\n<hr />\n" + big);
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  WjSeek(w, static_cast<uint32_t>(big.size() / 2));
  WjInsertStr(w, "typed");
  WjModified(w, OPT_SET);
  HeadlessAdvanceClockMs(VV_RECOVERY_QUIET_MS);
  AutoRecoverySave();
  AutoRecoveryWait();
  EXPECT_TRUE(AutoRecoveryUpToDate()) << "written at the first tick";
  EXPECT_TRUE(Body() == "<hr />\n<center>Big</center>\n<hr />\n" + WjContents(w));

  Vindo *second = Open(0, "Second");
  std::string other(2u << 20, 'y');
  ASSERT_EQ(WjInsert(VVWenjian(second), other.data(), static_cast<uint32_t>(other.size())), KV_OK);
  WjModified(VVWenjian(second), OPT_SET);
  AutoRecoveryBeforeSave();
  EXPECT_TRUE(Body() == "<hr />\n<center>Big</center>\n<hr />\n" + WjContents(w) +
                            "<hr />\n<center>Second</center>\n<hr />\n" + other + "\n");
  TimeSetSliceClockForTest(nullptr);
}

// Between passes the texts are not held twice: once a pass's file is in
// place, a copy holds no bytes of its text in memory (but the header of a
// recovered text, which the file holds without it) and the next pass takes
// the unchanged parts from that file.  Each file is the texts as they
// stand, after changes at the start, middle and end of either text pass
// after pass, and after the last file was damaged on the disk.
TEST_F(RecoveryTest, BetweenPassesTheCopiesHoldNoBytesAndEveryFileIsTheTexts) {
  std::string big;
  for (int i = 0; big.size() < (2u << 20); i++) big += "\xE4\xBD\xA0\xE5\xA5\xBD line " + std::to_string(i) + "\n";
  const std::string header = "Kivaro text auto-saved on 2024-01-31T12:00:00Z\nSaved as: /old/file\n";
  const std::string recovered = header + "<hr />\n<center>Old</center>\n<hr />\nold text\n";
  QiangNew();
  Wenjian *w = VVWenjian(Open(0, "Big"));
  Wenjian *old = VVWenjian(Open(0, "Recovered"));
  ASSERT_EQ(WjInsert(w, big.data(), static_cast<uint32_t>(big.size())), KV_OK);
  ASSERT_EQ(WjInsert(old, recovered.data(), static_cast<uint32_t>(recovered.size())), KV_OK);
  auto expected = [&] {
    std::string body = "<hr />\n<center>Big</center>\n<hr />\n" + WjContents(w);
    if (body.back() != '\n') body += "\n";
    std::string rest = WjContents(old);
    if (rest.compare(0, header.size(), header) == 0)
      rest.erase(0, header.size());
    else
      rest = "<hr />\n<center>Recovered</center>\n<hr />\n" + rest;
    return rest.empty() || rest.back() == '\n' ? body + rest : body + rest + "\n";
  };
  auto headerHeld = [&] { return WjContents(old).compare(0, header.size(), header) == 0 ? header.size() : 0; };
  auto pass = [&](const char *what) {
    SCOPED_TRACE(what);
    WjModified(w, OPT_SET);
    WjModified(old, OPT_SET);
    PassAfterPause();
    ASSERT_TRUE(AutoRecoveryUpToDate());
    EXPECT_TRUE(Body() == expected()) << Body().size() << " bytes written, " << expected().size() << " expected";
    EXPECT_EQ(AutoRecoveryInMemoryForTest(), headerHeld());
    EXPECT_EQ(AutoRecoveryHeldForTest(), WjLength(w) + WjLength(old));
  };
  auto insert = [](Wenjian *t, uint32_t at, const char *bytes) {
    WjSeek(t, at);
    WjInsertStr(t, bytes);
  };
  pass("first pass");
  insert(w, 0, "at the start ");
  pass("typed at the start");
  insert(w, WjLength(w) / 2, "\xE4\xB8\xAD");
  pass("typed in the middle");
  insert(w, WjLength(w), "no newline at the end");
  pass("typed at the end");
  WjSeek(w, WjLength(w) / 3);
  WjDelete(w, 100000);
  insert(old, static_cast<uint32_t>(header.size()), "before the old title ");
  pass("a deletion in one text, typing in the other");
  insert(w, 5, "a");
  insert(w, WjLength(w) - 5, "b");
  insert(old, WjLength(old), "after the old text");
  pass("both ends of one text and the end of the other");
  WjSeek(old, 0);
  WjDelete(old, 1);
  pass("the recovered text's header broken");
  // The last file cut short under the copies: the pass that finds it so
  // fails and keeps it, and the next reads the texts afresh.
  ShowReports();
  ASSERT_EQ(truncate(path_.c_str(), 100), 0);
  insert(w, WjLength(w) / 2, "after the damage");
  WjModified(w, OPT_SET);
  HeadlessAdvanceClockMs(VV_RECOVERY_QUIET_MS);
  AutoRecoverySave();
  AutoRecoveryWait();
  EXPECT_TRUE(Reported("Write failed for auto-recovery"));
  EXPECT_EQ(std::filesystem::file_size(path_), 100u);
  HeadlessAdvanceClockMs(VV_RECOVERY_RETRY_MS);
  pass("the pass after the damage");
}

// A pass over a big text and a small one, with the texts changed between
// its slices in every way: no slice takes longer than its budget, and none
// copies more than a megabyte; until the pass is written the file is the
// last pass's (all a crash would leave); the pass written holds every text
// as it stood at the slice that wrote it; typing at every tick does not
// keep the pass from its end.
TEST_F(RecoveryTest, APassOverABigTextKeepsEverySliceWithinItsBudget) {
  std::string big;
  for (int i = 0; big.size() < (8u << 20); i++) big += "\xE4\xBD\xA0\xE5\xA5\xBD line " + std::to_string(i) + "\n";
  std::string other(big.size(), 'z');
  Wenjian *small = nullptr, *w = nullptr;
  auto at = [&](uint32_t pos) { WjSeek(w, pos); };
  struct Case {
    const char *what;
    std::function<void(int tick)> between;  // before the tick's slice
  } cases[] = {
      {"nothing typed", [](int) {}},
      {"typed before the part copied", [&](int tick) { if (tick == 5) { at(100); WjInsertStr(w, "EARLY"); } }},
      {"typed past it", [&](int tick) { if (tick == 5) { at(WjLength(w) - 100); WjInsertStr(w, "LATE"); } }},
      {"deleted across it", [&](int tick) { if (tick == 5) { at(1000); WjDelete(w, WjLength(w) - 2000); } }},
      {"typed in the middle at every tick", [&](int) { at(WjLength(w) / 2); WjInsertStr(w, "m"); }},
      {"more changes than remembered",
       [&](int tick) { if (tick == 5) for (int i = 0; i < 400; i++) { at(i * 9000); WjInsertStr(w, "z"); } }},
      {"everything replaced",
       [&](int tick) { if (tick == 5) { at(0); WjReplace(w, other.data(), WjLength(w), (uint32_t)other.size()); } }},
      {"the small text typed into once copied",
       [&](int tick) { if (tick == 5) { WjSeek(small, 0); WjInsertStr(small, "first "); } }},
      {"the big text saved", [&](int tick) { if (tick == 5) WjModified(w, OPT_CLEAR); }},
  };
  auto expected = [&] {
    std::string all;
    for (auto [text, title] : {std::pair{small, "Small"}, std::pair{w, "Big"}}) {
      if (!WjNeedsSaving(text)) continue;
      std::string bytes = WjContents(text);
      all += std::string("<hr />\n<center>") + title + "</center>\n<hr />\n" + bytes +
             (bytes.empty() || bytes.back() == '\n' ? "" : "\n");
    }
    return all;
  };
  TimeSetSliceClockForTest(slices::Look);
  const std::string previous = "the last pass's file";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    AutoRecoveryResetForTest();
    QiangNew();
    small = VVWenjian(Open(0, "Small"));
    WjInsertStr(small, "small text\n");
    WjModified(small, OPT_SET);
    w = VVWenjian(Open(0, "Big"));
    ASSERT_EQ(WjInsert(w, big.data(), static_cast<uint32_t>(big.size())), KV_OK);
    WjModified(w, OPT_SET);
    Write(path_, previous);
    HeadlessAdvanceClockMs(VV_RECOVERY_QUIET_MS);
    int64_t longest = 0;
    int ticks = 0;
    std::string want;
    for (; ticks < 1000 && Read(path_) == previous; ticks++) {
      c.between(ticks);
      int64_t start = slices::now;
      AutoRecoverySave();
      longest = std::max(longest, slices::now - start);
      AutoRecoveryWait();
      if (Read(path_) != previous) want = expected();  // the texts as the slice wrote them
      HeadlessAdvanceClockMs(250);
    }
    EXPECT_TRUE(Body() == want) << Body().size() << " bytes written, " << want.size() << " wanted";
    EXPECT_LE(longest, static_cast<int64_t>(VV_RECOVERY_SLICE_MS * 1e6));
    if (WjNeedsSaving(w)) {
      EXPECT_GE(ticks, static_cast<int>(std::min(WjLength(w), static_cast<uint32_t>(big.size())) >> 20))
          << "a megabyte a slice at most";
    }
    PassAfterPause();
    EXPECT_TRUE(Body() == expected());
    ResetWindows();
  }
  TimeSetSliceClockForTest(nullptr);
}

// Two processes with unsaved texts, each with its own session (a block
// file it holds locked) and so its own file; killed, both texts come back
// at the next start, and neither file is touched while its process runs.
TEST_F(RecoveryTest, TwoKilledProcessesBothGetTheirTextsBack) {
  const char *sessions[] = {"procAA", "procBB"};
  const char *texts[] = {"unsaved text of A\n", "unsaved text of B\n"};
  char tempDir[KV_PATH_MAX];
  OsGetTempDir(tempDir, sizeof tempDir);
  std::string temp = tempDir;
  pid_t children[2] = {};
  for (int i = 0; i < 2; i++) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
      close(ready[0]);
      std::string block = temp + "kivaro." + sessions[i];
      int fd = open(block.c_str(), O_RDWR | O_CREAT, 0600);
      if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(2);
      PathSetSession(sessions[i]);
      QiangNew();
      Type(Open(0, "Notes"), texts[i]);
      AutoRecoveryResetForTest();
      PassAfterPause();
      if (write(ready[1], "r", 1) != 1) _exit(3);
      for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    children[i] = child;
  }
  for (const char *session : sessions) {
    std::string file = AutoRecoveryPathOf(session);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
  }
  // While they run, a new process offers neither, and its own pass with
  // nothing to save leaves them alone.
  QiangNew();
  EXPECT_EQ(AutoRecoveryOpen(), nullptr);
  Type(Open(0, "x"), "y");
  WjModified(VVWenjian(VVCurrent()), OPT_CLEAR);
  PassAfterPause();
  for (const char *session : sessions) EXPECT_TRUE(std::filesystem::exists(AutoRecoveryPathOf(session)));

  for (pid_t child : children) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  // The next start: both texts offered.
  ResetWindows();
  QiangNew();
  ASSERT_NE(AutoRecoveryOpen(), nullptr);
  std::vector<std::string> offered;
  for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v)) offered.push_back(WjContents(VVWenjian(v)));
  ASSERT_EQ(offered.size(), 2u);
  for (const char *text : texts)
    EXPECT_EQ(std::count_if(offered.begin(), offered.end(),
                            [&](const std::string &o) { return o.find(text) != std::string::npos; }),
              1)
        << text;
  // Once this process's own file holds them, theirs go.
  PassAfterPause();
  EXPECT_NE(Read(path_).find(texts[0]), std::string::npos);
  EXPECT_NE(Read(path_).find(texts[1]), std::string::npos);
  for (const char *session : sessions) EXPECT_FALSE(std::filesystem::exists(AutoRecoveryPathOf(session)));
  for (const char *session : sessions) std::filesystem::remove(temp + "kivaro." + session);
}

TEST_F(RecoveryTest, AProcessWithAnotherTemporaryFolderKeepsItsFileUntilItEnds) {
  // A's block file lies in a temporary folder of its own (another
  // XDG_RUNTIME_DIR), B's in this process's; both have unsaved texts.
  char tempDir[KV_PATH_MAX];
  OsGetTempDir(tempDir, sizeof tempDir);
  std::filesystem::path other = dir_ / "other-runtime";
  std::filesystem::create_directories(other);
  const std::string folders[] = {other.string() + "/", tempDir};
  const char *texts[] = {"unsaved text of A\n", "unsaved text of B\n"};
  pid_t children[2] = {};
  std::string sessions[2], blocks[2];
  for (int i = 0; i < 2; i++) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
      close(ready[0]);
      std::string block = folders[i] + "kivaro." + std::to_string(getpid()) + "-XXXXXX";
      int fd = mkstemp(block.data());
      if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(2);
      PathSetSession(block.c_str() + folders[i].size() + 7);
      QiangNew();
      Type(Open(0, "Notes"), texts[i]);
      AutoRecoveryResetForTest();
      PassAfterPause();
      if (write(ready[1], block.c_str(), block.size()) != (ssize_t)block.size()) _exit(3);
      close(ready[1]);
      for (;;) pause();
    }
    close(ready[1]);
    char name[KV_PATH_MAX] = {};
    ASSERT_GT(read(ready[0], name, sizeof name - 1), 0);
    close(ready[0]);
    children[i] = child;
    blocks[i] = name;
    sessions[i] = blocks[i].substr(folders[i].size() + 7);
    ASSERT_TRUE(std::filesystem::exists(AutoRecoveryPathOf(sessions[i].c_str()))) << sessions[i];
  }
  auto offered = [] {
    std::vector<std::string> texts;
    for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v)) texts.push_back(WjContents(VVWenjian(v)));
    return texts;
  };
  // While both run, a recovery pass here offers neither and drops neither.
  QiangNew();
  EXPECT_EQ(AutoRecoveryOpen(), nullptr);
  Type(Open(0, "x"), "y");
  WjModified(VVWenjian(VVCurrent()), OPT_CLEAR);
  PassAfterPause();
  for (const std::string &session : sessions)
    EXPECT_TRUE(std::filesystem::exists(AutoRecoveryPathOf(session.c_str()))) << session;

  // A ends: the next start offers A's text (the last found), and B's file stays.
  kill(children[0], SIGKILL);
  waitpid(children[0], nullptr, 0);
  ResetWindows();
  QiangNew();
  Wenjian *last = AutoRecoveryOpen();
  ASSERT_NE(last, nullptr);
  EXPECT_NE(WjContents(last).find(texts[0]), std::string::npos);
  std::vector<std::string> now = offered();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].find(texts[1]), std::string::npos);
  PassAfterPause();
  EXPECT_FALSE(std::filesystem::exists(AutoRecoveryPathOf(sessions[0].c_str())));
  EXPECT_TRUE(std::filesystem::exists(AutoRecoveryPathOf(sessions[1].c_str())));

  // B ends too: its text comes back at the next start.
  kill(children[1], SIGKILL);
  waitpid(children[1], nullptr, 0);
  ResetWindows();
  QiangNew();
  last = AutoRecoveryOpen();
  ASSERT_NE(last, nullptr);
  std::string all;
  for (const std::string &t : offered()) all += t;
  EXPECT_NE(all.find(texts[1]), std::string::npos) << all;
  for (const std::string &block : blocks) std::filesystem::remove(block);
}

TEST_F(RecoveryTest, AFailedWriteKeepsTheOldFile) {
  QiangNew();
  Type(Open(0, "a"), "new text");
  Write(path_, "the last good copy");
  ShowReports();
  AutoRecoveryFailWritesForTest();
  PassAfterPause();
  EXPECT_EQ(Read(path_), "the last good copy");
  EXPECT_EQ(Files(), (std::vector<std::string>{std::filesystem::path(path_).filename()}));
  EXPECT_TRUE(Reported("Write failed for auto-recovery"));
}

// A text whose blocks cannot be read is not written as a shorter copy of
// itself: the last good file stays (the block store's error then has the
// program quit so that the user loads that file), and the pass is made
// again once the text can be read.
TEST_F(RecoveryTest, ATextThatCannotBeReadKeepsTheOldFileUntilItCanBe) {
  QiangNew();
  Type(Open(0, "a"), "new text");
  Write(path_, "the last good copy");
  ShowReports();
  BlwckFailGetsAfterForTest(0);
  HeadlessAdvanceClockMs(VV_RECOVERY_QUIET_MS);
  AutoRecoverySave();
  AutoRecoveryWait();
  BlwckFailGetsAfterForTest(-1);
  EXPECT_EQ(Read(path_), "the last good copy");
  EXPECT_FALSE(AutoRecoveryUpToDate());
  ErrResetForTest();  // the block store's error would end the test program
  HeadlessAdvanceClockMs(VV_RECOVERY_RETRY_MS);
  PassAfterPause();
  EXPECT_EQ(Count(Body(), "new text"), 1);
}

TEST_F(RecoveryTest, WithoutAPathNothingIsSaved) {
  QiangNew();
  Type(Open(0, "a"), "text");
  setenv("KIVARO_AUTORECOVERY", "", 1);
  PathResetForTest();
  PassAfterPause();
  EXPECT_TRUE(Reported("Cannot get auto-recovery pathname"));
  EXPECT_EQ(WjAnyModified(OPT_QUERY), 0);
}

TEST_F(RecoveryTest, AtStartUpTheFileReturnsAsAModifiedUntitledText) {
  QiangNew();
  Type(Open(0, "Lost work"), "\xE5\xAD\x97 unsaved\n");
  PassAfterPause();
  std::string saved = Read(path_);

  // A new run: no windows, no recent files.
  QiangResetForTest();
  RecentFileResetForTest();
  QiangNew();
  Wenjian *w = AutoRecoveryOpen();
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(WjTitle(w), "Untitled");
  EXPECT_TRUE(WjIsModified(w));
  EXPECT_TRUE(WjEditing(w, OPT_QUERY));
  // The closing line says how the writing went, nothing of the texts.
  EXPECT_EQ(WjContents(w), saved.substr(0, saved.rfind("Duration: ")));
  EXPECT_EQ(VVWenjian(VVCurrent()), w);
  EXPECT_EQ(RecentFileGet(1), nullptr) << "not in Open Recent";
  EXPECT_EQ(OptNoRecentFiles(OPT_QUERY), 0) << "the option is put back";
  EXPECT_STREQ(WindowFilePath(w), "Untitled");

  // Closing it asks: it is unsaved work.
  EXPECT_EQ(VVCloseAsking(VVCurrent(), 1, 1), KV_ERR_CANCELED);
}

// A crash, a start that recovers the text, more typing, another crash, and
// so on: the file keeps one header and the text its one title, whatever
// the number of rounds.
TEST_F(RecoveryTest, RecoveredAgainAndAgainTheTextKeepsOneHeader) {
  QiangNew();
  Type(Open(0, "Notes"), "first\n");
  PassAfterPause();
  for (int round = 1; round <= 3; round++) {
    SCOPED_TRACE(round);
    QiangResetForTest();
    RecentFileResetForTest();
    QiangNew();
    Wenjian *w = AutoRecoveryOpen();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Count(WjContents(w), "auto-saved on"), 1) << WjContents(w);
    WjSeek(w, WjLength(w));
    Type(VVCurrent(), ("more" + std::to_string(round) + "\n").c_str());
    PassAfterPause();
  }
  std::string all = Read(path_);
  EXPECT_EQ(Count(all, "auto-saved on"), 1) << all;
  EXPECT_EQ(Count(all, "Saved as: "), 1) << all;
  EXPECT_EQ(Count(all, "Duration: "), 1) << all;
  EXPECT_EQ(Body(), "<hr />\n<center>Notes</center>\n<hr />\nfirst\nmore1\nmore2\nmore3\n");
  // A text of the user's that merely begins like a header keeps every line.
  QiangResetForTest();
  QiangNew();
  Type(Open(0, "Mine"), "Kivaro text auto-saved on yesterday\nSaved as: nothing\n");
  PassAfterPause();
  EXPECT_EQ(Body(), "<hr />\n<center>Mine</center>\n<hr />\n"
                    "Kivaro text auto-saved on yesterday\nSaved as: nothing\n");
}

// Without KIVARO_AUTORECOVERY the file goes into the state folder, made
// private when missing; a file an earlier version left in the home folder
// is offered once and goes when this process's file holds its text.
TEST_F(RecoveryTest, TheFileLivesInTheStateFolderAndOneLeftInHomeIsTakenOnce) {
  std::filesystem::path home = dir_ / "home", state = dir_ / "state";
  std::filesystem::create_directories(home);
  std::string oldSession = "old123-abcdef";
  std::filesystem::path old = home / (".kivaro_autorecovery." + oldSession + ".kivaro");
  Write(old.string(), "Kivaro text auto-saved on 2020-01-02T03:04:05Z\nSaved as: " + old.string() +
                          "\n<hr />\n<center>Old notes</center>\n<hr />\nfrom before\n"
                          "Duration: 0.0 seconds. 12 bytes\n");
  unsetenv("KIVARO_AUTORECOVERY");
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  PathResetForTest();
  std::string path = AutoRecoveryPath();
  EXPECT_EQ(path, (state / "kivaro" / (".kivaro_autorecovery." + std::string(PathSession()) + ".kivaro")).string());
  EXPECT_FALSE(std::filesystem::exists(state)) << "not made before there is something to write";

  QiangNew();
  Wenjian *w = AutoRecoveryOpen();
  ASSERT_NE(w, nullptr);
  EXPECT_NE(WjContents(w).find("from before"), std::string::npos);
  Type(Open(-3, "New"), "typed\n");
  PassAfterPause();
  std::string all = Read(path);
  EXPECT_NE(all.find("from before\n"), std::string::npos) << all;
  EXPECT_NE(all.find("typed\n"), std::string::npos) << all;
  EXPECT_FALSE(std::filesystem::exists(old)) << "taken once";
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((state / "kivaro").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::is_empty(home));
}

TEST_F(RecoveryTest, BrokenBytesInTheRecoveryFileStillOpenTheRest) {
  QiangNew();
  EXPECT_EQ(AutoRecoveryOpen(), nullptr) << "no file, nothing to do";
  // Bad input never stops a read: the text around it is recovered.
  Write(path_, "Kivaro text \xFF\xFE broken");
  ShowReports();
  Wenjian *w = AutoRecoveryOpen();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(WjContents(w), "Kivaro text \xEF\xBF\xBD\xEF\xBF\xBD broken");
  EXPECT_EQ(WjModified(w, OPT_QUERY), 1);
}

TEST_F(RecoveryTest, RemovedAtShutdownUnlessKept) {
  Write(path_, "x");
  AutoRecoveryKeep();
  AutoRecoveryRemove();
  EXPECT_TRUE(std::filesystem::exists(path_));
  AutoRecoveryResetForTest();
  AutoRecoveryRemove();
  EXPECT_FALSE(std::filesystem::exists(path_));
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Events and ticks as a user makes them: event records go into
// DispatchKivaroEvent, ticks come from the shell's tick on the headless
// backend, and what the user would see is read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "core/ch_err.h"
#include "core/ch_path.h"
#include "documents/ch_open.h"
#include "core/ch_time.h"
#include "shell/common/ch_dispatch.h"
#include "shell/common/ch_init.h"
#include "shell/common/shell_common.h"
#include "shell/headless/headless.h"
#include "textmodel/ch_uses.h"
#include "windows/ch_caret.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_find.h"
#include "windows/ch_la.h"
#include "windows/ch_clip.h"
#include "windows/ch_markel.h"
#include "windows/ch_rover.h"
#include "windows/ch_rows.h"
#include "windows/ch_tick.h"
#include "windows/ch_titlebar.h"
#include "windows/ch_tool.h"
#include "windows/ch_track.h"
#include "windows/ch_uucmd.h"
#include "windows/tests/vv_fixture.h"

namespace fs = std::filesystem;

namespace {

std::vector<int> trackerKinds;
void RecordKind(KivaroEvent *event, void *) { trackerKinds.push_back(KEGetType(event)); }

class DispatchTest : public WindowListTest {
 protected:
  void SetUp() override {
    WindowListTest::SetUp();
    ResetDispatch();
    HeadlessSetClockMs(1000000);
    setenv("KIVARO_AUTORECOVERY", dir_.c_str(), 1);
    PathResetForTest();
    recovery_ = AutoRecoveryPath();
  }
  void TearDown() override {
    ResetDispatch();
    unsetenv("KIVARO_AUTORECOVERY");
    PathResetForTest();
    WindowListTest::TearDown();
  }
  static void ResetDispatch() {
    DispatchResetForTest();
    TickResetForTest();
    ToolResetForTest();
    KEQueueReset();
    CaretReset();
    MouseTrackerClear();
    ClocksRunning(OPT_CLEAR);
    trackerKinds.clear();
  }

  // A window with sub-windows titled as given, laid out for hit tests: row
  // height 38 from y 0, content x 0..800, text up to x 784 (the scroll bar
  // beyond), no toolbar and no pane.  The last one is current.
  std::vector<Vindo *> Window(const std::vector<const char *> &titles) {
    std::vector<Vindo *> vs;
    for (size_t i = 0; i < titles.size(); i++) vs.push_back(Open(i == 0 ? 0 : -2, titles[i]));
    Qiang *q = VVQiang(vs[0]);
    QiangToolbarFlag(q, OPT_CLEAR);
    QiangInstantLookupFlag(q, OPT_CLEAR);
    Disco *d = QiangDisco(q);
    DiscoSetTopOffset(d, 0);
    DiscoSetAreaX(d, 0, 800);
    DiscoSetTextX(d, 4, 784);
    return vs;
  }
  static OsWin WinOf(Vindo *v) { return QiangOsWin(VVQiang(v)); }
  static double RowMid(int row) { return row * 38 + 19; }

  static void Send(OsWin w, int kind, double x, double y, int command = 0) {
    KivaroEvent e;
    KEInit(&e);
    KESetType(&e, kind);
    KESetOsWin(&e, w);
    KESetXY(&e, x, y);
    KESetCommand(&e, command);
    DispatchKivaroEvent(&e, KV_VIEW_QIANG);
  }
  static void Key(OsWin w, uint32_t key) {
    KivaroEvent e;
    KEInit(&e);
    KESetType(&e, KV_EV_KEY);
    KESetOsWin(&e, w);
    KESetKey(&e, key);
    DispatchKivaroEvent(&e, KV_VIEW_QIANG);
  }
  static void Edit(Vindo *v) { WjEditing(VVWenjian(v), OPT_SET); }
  static std::string Text(Vindo *v) { return WjContents(VVWenjian(v)); }
  static void RegisterTracker() {
    KivaroEvent down;
    KEInit(&down);
    KivaroWaitForMouseUp(&down, RecordKind, OSWIN_NULL, nullptr, "probe");
    trackerKinds.clear();
  }
  // Once the write a tick started is finished.
  bool RecoveryWritten() const {
    AutoRecoveryWait();
    return fs::exists(recovery_);
  }

  // Ticks until the recovery file is written, at most a hundred a quarter
  // second apart as the program's: a pass copies the texts in slices, into
  // memory made ahead on a thread, so on a busy machine it may take more
  // than one tick.
  bool TicksWriteRecovery() const {
    for (int tick = 0; tick < 100; tick++) {
      ShellTickFire();
      if (RecoveryWritten()) return true;
      HeadlessAdvanceClockMs(250);
    }
    return false;
  }

  fs::path recovery_;
};

}  // namespace

// ---- the tick -----------------------------------------------------------------------------

TEST_F(DispatchTest, TrackerTakesTheWholeTickEvenWhenRecoveryIsDue) {
  std::vector<Vindo *> vs = Window({"a"});
  OptAutoRecovery(OPT_SET);
  Type(vs[0], "unsaved");
  HeadlessAdvanceClockMs(VV_RECOVERY_QUIET_MS);
  RegisterTracker();
  EXPECT_EQ(ShellTickFire(), 1);
  EXPECT_EQ(trackerKinds, std::vector<int>{KV_EV_TIMER});
  EXPECT_FALSE(RecoveryWritten());

  MouseTrackerClear();
  EXPECT_TRUE(TicksWriteRecovery());  // it was due all along
}

TEST_F(DispatchTest, PendingReportIsShownAndQueuedKeysWait) {
  std::vector<Vindo *> vs = Window({"a"});
  Edit(vs[0]);
  int stop = 0;
  ReportWarning("first things first", &stop);
  KEQueueUtf8("ab", 2, nullptr);
  size_t before = HeadlessMessages().size();
  ShellTickFire();
  ASSERT_EQ(HeadlessMessages().size(), before + 1);
  EXPECT_EQ(HeadlessMessages().back().line2, "first things first");
  EXPECT_EQ(KEQueueCount(), 2);
  for (int i = 0; i < 3 && KEQueueCount(); i++) ShellTickFire();
  EXPECT_EQ(KEQueueCount(), 0);
  EXPECT_EQ(Text(vs[0]), "ab");
  EXPECT_EQ(HeadlessMessages().size(), before + 1);
}

namespace {
// A report box that makes the next report as it closes, as a redraw of the
// windows under it can (a look-up that fails again at every drawing).
ReporterOps programReporter;
int reportsMade = 0;
void MakeReport() {
  reportsMade++;
  ReportTitled("Again", "made by the redraw under the box");
}
int BoxMakingTheNextReport(const char *line1, const char *line2, int *stop) {
  int ticked = programReporter.messageWithStop(line1, line2, stop);
  MakeReport();
  return ticked;
}
}  // namespace

// Reports that keep coming are still shown, but a file handed over while
// a dialog was up is opened and typed-ahead keys go in between them.
TEST_F(DispatchTest, AReportMadeAgainAtEveryBoxKeepsNoQueuedFileNorKeyWaiting) {
  std::vector<Vindo *> vs = Window({"a"});
  Edit(vs[0]);
  const std::string notes = (dir_ / "notes.txt").string();
  { std::ofstream(notes) << "handed over\n"; }
  const char *titles[] = {"x", "y"};
  DialogChoosePopup("Pick:", 2, titles, 0, nullptr);
  ASSERT_EQ(OpenFile(notes.c_str(), 0, -1), nullptr);  // queued: a dialog is up
  KEQueueUtf8("k", 1, nullptr);
  DialogCancel();

  programReporter = ReporterGetOps();
  ReporterOps ops = programReporter;
  ops.messageWithStop = BoxMakingTheNextReport;
  ReporterSetOps(&ops);
  reportsMade = 0;
  MakeReport();
  size_t before = HeadlessMessages().size();
  for (int i = 0; i < 6; i++) ShellTickFire();
  ReporterSetOps(&programReporter);
  EXPECT_NE(FindWindowForFile(notes.c_str(), 0), nullptr) << "the handed-over file waits";
  EXPECT_EQ(Text(vs[0]), "k");
  EXPECT_GE(HeadlessMessages().size(), before + 3) << "the reports wait";

  // The last one made is still shown: none is lost.
  for (int i = 0; i < 3; i++) ShellTickFire();
  int shown = 0;
  for (size_t i = before; i < HeadlessMessages().size(); i++) shown += HeadlessMessages()[i].line1 == "Again";
  EXPECT_EQ(shown, reportsMade);
}

TEST_F(DispatchTest, WhileKeysAreQueuedCaretClocksAndCursorWait) {
  std::vector<Vindo *> vs = Window({"target", "current"});
  Edit(vs[0]);
  VVSetCurrent(vs[1]);  // not editing: a tick that reaches the caret steadies it
  ClocksRunning(OPT_SET);
  CursorNeedsUpdate(OPT_SET);
  ASSERT_EQ(CaretState(), CARET_NOT_DRAWN);
  KEQueueUtf8("x", 1, vs[0]);
  ShellTickFire();
  EXPECT_EQ(Text(vs[0]), "x");
  EXPECT_EQ(ClocksRunning(OPT_QUERY), 1);
  EXPECT_EQ(CursorNeedsUpdate(OPT_QUERY), 1);
  EXPECT_EQ(CaretState(), CARET_NOT_DRAWN);

  ShellTickFire();  // the queue is empty: everything catches up
  EXPECT_EQ(ClocksRunning(OPT_QUERY), 0);
  EXPECT_EQ(CursorNeedsUpdate(OPT_QUERY), 0);
  EXPECT_EQ(CaretState(), CARET_DRAWN);
}

TEST_F(DispatchTest, InactiveApplicationOnlyGetsRecoveryAndClipboard) {
  std::vector<Vindo *> vs = Window({"a"});
  Edit(vs[0]);
  OptAutoRecovery(OPT_SET);
  Type(vs[0], "unsaved");
  HeadlessAdvanceClockMs(VV_RECOVERY_QUIET_MS);
  AppActiveFlag(OPT_CLEAR);
  int stop = 0;
  ReportWarning("later", &stop);
  KEQueueUtf8("q", 1, nullptr);
  ClocksRunning(OPT_SET);
  size_t before = HeadlessMessages().size();
  EXPECT_TRUE(TicksWriteRecovery());
  EXPECT_EQ(HeadlessMessages().size(), before);
  EXPECT_EQ(KEQueueCount(), 1);
  EXPECT_EQ(ClocksRunning(OPT_QUERY), 1);
  AppActiveFlag(OPT_SET);
  ShellTickFire();
  EXPECT_EQ(HeadlessMessages().size(), before + 1);
}

TEST_F(DispatchTest, ClocksRedrawOnceEachWholeSecond) {
  Window({"a"});
  int passes = 0;
  auto tick = [&](uint64_t advance) {
    HeadlessAdvanceClockMs(advance);
    ClocksRunning(OPT_SET);  // a running clock is drawn by every pass
    ShellTickFire();
    passes += ClocksRunning(OPT_QUERY) == 0;
  };
  tick(0);  // the first tick redraws at once
  EXPECT_EQ(passes, 1);
  int64_t now = TimeTicksMs();
  tick(1000 - (now % 1000) - 1);  // just before the next whole second
  EXPECT_EQ(passes, 1);
  tick(1);
  EXPECT_EQ(passes, 2);
  tick(250);
  EXPECT_EQ(passes, 2);
}

// ---- typed-ahead keys ------------------------------------------------------------------------

TEST_F(DispatchTest, QueuedKeysGoIntoThePasteTargetAndTheCurrentWindowReturns) {
  std::vector<Vindo *> vs = Window({"target", "current"});
  Edit(vs[0]);
  Edit(vs[1]);
  VVSetCurrent(vs[1]);
  KEQueueUtf8("中文ok", 8, vs[0]);
  ShellTickFire();
  EXPECT_EQ(KEQueueCount(), 0);  // all in one tick
  EXPECT_EQ(Text(vs[0]), "中文ok");
  EXPECT_EQ(Text(vs[1]), "");
  EXPECT_EQ(VVCurrent(), vs[1]);
}

TEST_F(DispatchTest, ClosedPasteTargetIsDroppedAndTheCurrentWindowTypes) {
  std::vector<Vindo *> vs = Window({"target", "current"});
  Edit(vs[1]);
  KEQueueUtf8("xyz", 3, vs[0]);
  VVClose(vs[0], 1, 0);  // gone before the tick: its pointer must not be followed
  VVSetCurrent(vs[1]);
  ShellTickFire();
  EXPECT_EQ(KEQueueCount(), 0);
  EXPECT_EQ(Text(vs[1]), "xyz");
  EXPECT_EQ(VVCurrent(), vs[1]);
}

// ---- keys and commands ---------------------------------------------------------------------

TEST_F(DispatchTest, SubWindowCommandsMoveAndSwap) {
  std::vector<Vindo *> vs = Window({"a", "b"});
  Qiang *q = VVQiang(vs[0]);
  VVSetCurrent(vs[0]);
  Key(WinOf(vs[0]), KVCmd(732));
  EXPECT_EQ(VVCurrent(), vs[1]);
  VVSetCurrent(vs[0]);
  Key(WinOf(vs[0]), KVCmd(734));
  EXPECT_EQ(Titles(q), (std::vector<std::string>{"b", "a"}));
}

// Close takes a sub-window, and a window left without one goes with it
// (the last window's close ends the program: see the walker's tests).
TEST_F(DispatchTest, CloseTakesTheSubWindowAndAnEmptiedWindowWithIt) {
  std::vector<Vindo *> vs = Window({"a", "b"});
  Qiang *q = VVQiang(vs[0]);
  Key(WinOf(vs[1]), KV_CMD_CLOSE);
  EXPECT_EQ(Titles(q), std::vector<std::string>{"a"});

  OptSeparateWindow(OPT_SET);
  Vindo *other = Open(-2, "other");
  Qiang *second = VVQiang(other);
  ASSERT_NE(second, q);
  OsWin w = WinOf(other);
  Key(w, KV_CMD_CLOSE);
  EXPECT_FALSE(QiangExists(second));
  EXPECT_EQ(HeadlessWindowGet(w), nullptr);  // its window is closed, not left empty
  EXPECT_EQ(QiangCount(), 1);
  EXPECT_FALSE(ShellEnded());
}

TEST_F(DispatchTest, UnhandledCodeBeepsOnlyWhileEditing) {
  std::vector<Vindo *> vs = Window({"a"});
  OsWin w = WinOf(vs[0]);
  // A file text that could be edited: the key only offers editing (a text
  // that never can be edited beeps and explains).
  UUSetKind(VVWenjian(vs[0]), UK_FILE);
  Key(w, KVCmd(144));
  EXPECT_EQ(HeadlessBeepCount(), 0);
  Edit(vs[0]);
  Key(w, KVCmd(144));
  EXPECT_EQ(HeadlessBeepCount(), 1);
}

TEST_F(DispatchTest, TypingReplacesTheSelectionOnlyInEditMode) {
  std::vector<Vindo *> vs = Window({"a"});
  OsWin w = WinOf(vs[0]);
  WjInsertStr(VVWenjian(vs[0]), "hello");
  WjSetSel(VVWenjian(vs[0]), 1, 4);
  Key(w, 'Y');
  EXPECT_EQ(Text(vs[0]), "hello");
  Edit(vs[0]);
  Key(w, 'Y');
  EXPECT_EQ(Text(vs[0]), "hYo");
  Key(w, 0x4E2D);
  EXPECT_EQ(Text(vs[0]), "hY中o");
  EXPECT_EQ(WjModified(VVWenjian(vs[0]), OPT_QUERY), 1);
}

TEST_F(DispatchTest, MenuNewAndUnknownCommands) {
  Window({"a"});
  KivaroEvent e;
  KEInit(&e);
  KESetType(&e, KV_EV_MENU);
  KESetMenuTag(&e, 1);
  HandleMenuEvent(&e);
  EXPECT_EQ(WjTitle(VVWenjian(VVCurrent())), std::string("Untitled"));
  DoMenuCommand(nullptr, 0x0081);
  EXPECT_TRUE(Reported("DoMenuCommand: 81"));
}

TEST_F(DispatchTest, CombineGathersEveryWindowIntoTheCurrentOne) {
  std::vector<Vindo *> vs = Window({"a"});
  OptSeparateWindow(OPT_SET);
  Vindo *b = Open(-2, "b");
  Vindo *c = Open(-2, "c");
  ASSERT_EQ(QiangCount(), 3);
  VVSetCurrent(vs[0]);
  Qiang *q = VVQiang(vs[0]);
  DoMenuCommand(nullptr, 95);
  EXPECT_EQ(QiangCount(), 1);
  EXPECT_EQ(VVQiang(b), q);
  EXPECT_EQ(VVQiang(c), q);
  EXPECT_EQ(VVCount(q), 3);
}

// ---- the mouse -------------------------------------------------------------------------------

TEST_F(DispatchTest, ScrollColumnBelowTheTitleBarsReachesTheLastScrollBar) {
  std::vector<Vindo *> vs = Window({"a", "b"});
  Disco *d = QiangDisco(VVQiang(vs[0]));
  VVSetCurrent(vs[0]);
  int below = MaxTitlebarRow(d) + 1;
  ASSERT_LT(RowY(d, below, nullptr), OsWinContentHeight(WinOf(vs[0])));
  Send(WinOf(vs[0]), KV_EV_MOUSE_DOWN, 792, RowMid(below));
  EXPECT_EQ(VVCurrent(), vs[1]);
  void *data = nullptr;
  EXPECT_NE(MouseTrackerCallback(&data), nullptr);  // the bar follows the press
  MouseTrackerClear();

  // Left of the scroll-bar column the same row is nobody's.
  VVSetCurrent(vs[0]);
  Send(WinOf(vs[0]), KV_EV_MOUSE_DOWN, 400, RowMid(below));
  EXPECT_EQ(VVCurrent(), vs[0]);
}

TEST_F(DispatchTest, RightClickAsksForTheRightMenu) {
  std::vector<Vindo *> vs = Window({"a", "b"});
  VVSetCurrent(vs[1]);
  Send(WinOf(vs[0]), KV_EV_RIGHT_MOUSE_DOWN, 300, RowMid(VVRow(vs[0]) + 1));
  EXPECT_EQ(VVCurrent(), vs[0]);
  ASSERT_EQ(HeadlessMenuRequests().size(), 1u);
  EXPECT_EQ(HeadlessMenuRequests()[0], "QiangPopup");

  // On a title bar: no menu.
  Send(WinOf(vs[0]), KV_EV_RIGHT_MOUSE_DOWN, 300, RowMid(VVRow(vs[1])));
  EXPECT_EQ(HeadlessMenuRequests().size(), 1u);

  Qiang *q = VVQiang(vs[0]);
  QiangToolbarFlag(q, OPT_SET);
  *QiangToolbarRect(q) = {0, 0, 40, 600};
  Send(WinOf(vs[0]), KV_EV_RIGHT_MOUSE_DOWN, 20, 560);  // past the tools and handles
  ASSERT_EQ(HeadlessMenuRequests().size(), 2u);
  EXPECT_EQ(HeadlessMenuRequests()[1], "ToolbarPopup");
}

TEST_F(DispatchTest, PointerShapes) {
  std::vector<Vindo *> vs = Window({"a", "b"});
  OsWin w = WinOf(vs[0]);
  double text = RowMid(VVRow(vs[0]) + 1);
  struct Case {
    int tool;
    double x, y;
    int command;
    const char *shape;
  } cases[] = {
      {TOOL_HAND, 300, text, 0, "hand"},
      {TOOL_HAND, 300, text, 1, "ibeam"},
      {TOOL_IBEAM, 300, text, 0, "ibeam"},
      {TOOL_IBEAM, 300, text, 1, "hand"},
      {TOOL_HAND, 300, RowMid(VVRow(vs[1])), 0, "arrow"},  // title bar
      {TOOL_HAND, 792, text, 0, "arrow"},                  // scroll bar
      {TOOL_HAND, 300, -5, 0, "arrow"},                    // outside the content
  };
  for (const Case &c : cases) {
    ToolSetCurrent(c.tool);
    CursorSetMouth();
    Send(w, KV_EV_MOUSE_MOVED, c.x, c.y, c.command);
    EXPECT_EQ(HeadlessCursor(), c.shape) << c.tool << " " << c.x << "," << c.y << " " << c.command;
  }
  Edit(vs[0]);
  VVSetCurrent(vs[0]);
  ASSERT_EQ(GrabModeStart(), KV_OK);
  CursorSetArrow();
  Send(w, KV_EV_MOUSE_MOVED, 300, text);
  EXPECT_EQ(HeadlessCursor(), "grabber");
}

TEST_F(DispatchTest, GrabModeEndsAfterTwoClicksOrByRightClickOrEscape) {
  std::vector<Vindo *> vs = Window({"a"});
  OsWin w = WinOf(vs[0]);
  EXPECT_EQ(GrabModeStart(), KV_NOT_OK);  // not editable
  Edit(vs[0]);
  ASSERT_EQ(GrabModeStart(), KV_OK);
  EXPECT_EQ(GrabModeState(), 2);
  EXPECT_EQ(ToolCurrent(), TOOL_GRABBER);
  Send(w, KV_EV_MOUSE_DOWN, 300, RowMid(2));
  EXPECT_EQ(GrabModeState(), 1);
  Send(w, KV_EV_MOUSE_DOWN, 300, RowMid(2));
  EXPECT_EQ(GrabModeState(), 0);
  EXPECT_EQ(ToolCurrent(), TOOL_HAND);  // the tool before grabbing

  GrabModeStart();
  Send(w, KV_EV_RIGHT_MOUSE_DOWN, 300, RowMid(2));
  EXPECT_EQ(GrabModeState(), 1);
  Key(w, KV_KEY_ESCAPE);
  EXPECT_EQ(GrabModeState(), 0);
  EXPECT_TRUE(HeadlessMenuRequests().empty());  // the right click only ended a step
}

// ---- launch and the shell's requests --------------------------------------------------------

TEST_F(DispatchTest, WelcomeTextOpensOnceNotEditable) {
  HeadlessSetTushuguan(KV_TEST_DATA_DIR "/KivaroTushuguan/");
  InitializePath("/nonexistent/app/");
  QiangOpenInitialWindow();
  Vindo *v = VVCurrent();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(WjTitle(VVWenjian(v)), std::string("welcome.kivaro"));
  EXPECT_EQ(WjEditing(VVWenjian(v), OPT_QUERY), 0);
  EXPECT_NE(Text(v).find("Welcome to Kivaro"), std::string::npos);
  VVClose(v, 1, 1);
  QiangOpenInitialWindow();
  EXPECT_EQ(VVCurrent(), nullptr);
}

TEST_F(DispatchTest, EnsureWindowMakesUntitledUnlessADialogIsUp) {
  QiangEnsureWindow();
  ASSERT_NE(VVCurrent(), nullptr);
  EXPECT_EQ(WjTitle(VVWenjian(VVCurrent())), std::string("Untitled"));
  QiangEnsureWindow();
  EXPECT_EQ(QiangCount(), 1);
  EXPECT_EQ(VVCount(QiangCurrent()), 1);
}

// ---- with a dialog up -------------------------------------------------------------------------

TEST_F(DispatchTest, DialogWithoutEditFieldsKeepsQueuedKeysWaiting) {
  std::vector<Vindo *> vs = Window({"a"});
  Edit(vs[0]);
  DialogChooseColors();
  ASSERT_EQ(DialogMode(), DIALOG_MODE_BUTTONS);
  KEQueueUtf8("k", 1, nullptr);
  ShellTickFire();
  ShellTickFire();
  EXPECT_EQ(KEQueueCount(), 1);
  DialogRestore(0);
  ShellTickFire();
  EXPECT_EQ(KEQueueCount(), 0);
  EXPECT_EQ(Text(vs[0]), "k");
}

TEST_F(DispatchTest, EnsureWindowWaitsWhileADialogIsUp) {
  std::vector<Vindo *> vs = Window({"a"});
  VVClose(vs[0], 1, 1);  // the last window is kept hidden
  ASSERT_EQ(QiangFirst(), nullptr);
  DialogChooseColors();
  ASSERT_TRUE(DialogIsUp());
  QiangEnsureWindow();
  EXPECT_EQ(QiangFirst(), nullptr);
  DialogRestore(0);
  QiangEnsureWindow();
  ASSERT_NE(VVCurrent(), nullptr);
  EXPECT_EQ(WjTitle(VVWenjian(VVCurrent())), std::string("Untitled"));
}

// ---- find and replace ------------------------------------------------------------------------

namespace {
void DialogKey(uint32_t key) {
  KivaroEvent e;
  KEInit(&e);
  KESetType(&e, KV_EV_KEY);
  KESetOsWin(&e, DialogOsWin());
  KESetKey(&e, key);
  DispatchKivaroEvent(&e, KV_VIEW_DIALOG);
}
void Menu(uint16_t tag) {
  KivaroEvent e;
  KEInit(&e);
  KESetType(&e, KV_EV_MENU);
  KESetMenuTag(&e, tag);
  HandleMenuEvent(&e);
}
}  // namespace

TEST_F(DispatchTest, FindDialogFindAgainReplaceAndReplaceAllFromKeysAndMenus) {
  FindResetForTest();
  std::vector<Vindo *> vs = Window({"a"});
  Wenjian *w = VVWenjian(vs[0]);
  Edit(vs[0]);
  Type(vs[0], "abc abc abc");
  WjSetSel(w, 0, 0);
  Key(WinOf(vs[0]), KV_CMD_FIND);  // Control-F
  ASSERT_TRUE(RoverIsOpen());
  for (uint32_t key : {uint32_t('b'), KV_KEY_TAB, uint32_t('X'), KV_KEY_RETURN}) DialogKey(key);
  EXPECT_FALSE(DialogIsUp());
  uint32_t s = 0, e = 0;
  WjGetSel(w, &s, &e);
  EXPECT_EQ(s, 1u);
  EXPECT_EQ(e, 2u);

  Key(WinOf(vs[0]), KV_CMD_REPLACE_FIND);  // Control-K
  EXPECT_EQ(Text(vs[0]), "aXc abc abc");
  WjGetSel(w, &s, &e);
  EXPECT_EQ(s, 5u);
  Key(WinOf(vs[0]), KV_CMD_FIND_AGAIN);  // Control-G
  WjGetSel(w, &s, &e);
  EXPECT_EQ(s, 9u);
  Key(WinOf(vs[0]), KV_CMD_REPLACE);  // Control-R
  EXPECT_EQ(Text(vs[0]), "aXc abc aXc");

  WjSetSel(w, 0, 0);
  Menu(22);  // Search > Replace All
  EXPECT_EQ(Text(vs[0]), "aXc aXc aXc");
  EXPECT_EQ(HeadlessMessages().back().line1, "1 instance(s) replaced");
  FindResetForTest();
}

TEST_F(DispatchTest, SpecialKeyConvertsInAnEditedWindowOrIsTyped) {
  std::vector<Vindo *> vs = Window({"a"});
  OsWin win = WinOf(vs[0]);
  Edit(vs[0]);
  OptSpecialConvert(OPT_SET);
  WjInsertStr(VVWenjian(vs[0]), "ab\nx 4e2d# y");
  WjSetSel(VVWenjian(vs[0]), 10, 10);  // after the "#"
  Key(win, '/');
  EXPECT_EQ(Text(vs[0]), "ab\nx \xE4\xB8\xAD y");
  uint32_t s = 0, e = 0;
  WjGetSel(VVWenjian(vs[0]), &s, &e);
  EXPECT_EQ(s, 8u);
  Key(win, 'q');
  Key(win, '/');
  EXPECT_EQ(Text(vs[0]), "ab\nx \xE4\xB8\xADq/ y");
}

// Control-Shift-K starts the entry of a command number; 901 ";" describes
// the current window in a new one.
TEST_F(DispatchTest, CommandNumber901DescribesTheWindow) {
  std::vector<Vindo *> vs = Window({"notes"});
  WjInsertStr(VVWenjian(vs[0]), "xyz");
  OsWin win = WinOf(vs[0]);
  for (uint32_t typed : {KV_CMD_NUMERIC_ENTRY, (uint32_t)'9', (uint32_t)'0', (uint32_t)'1', (uint32_t)';'}) {
    uint32_t code = KESpecialKeyEntry(typed);
    if (code) Key(win, code);
  }
  Vindo *d = VVCurrent();
  ASSERT_NE(d, vs[0]);
  EXPECT_STREQ(WjTitle(VVWenjian(d)), "Window Description");
  std::string text = Text(d);
  EXPECT_EQ(text.rfind("The selected window had the following properties:\n", 0), 0u) << text;
  EXPECT_NE(text.find("\xE2\x80\x9Cnotes\xE2\x80\x9D"), std::string::npos) << text;
  EXPECT_NE(text.find("Size: 3 bytes"), std::string::npos) << text;
}

// ---- the command tables ------------------------------------------------------------------------

namespace {
std::string lastPrompt, lastInitial;
UUPromptDone lastDone = nullptr;
void CapturePrompt(const char *prompt, const char *, const char *initial, UUPromptDone done,
                   void *) {
  lastPrompt = prompt ? prompt : "";
  lastInitial = initial ? initial : "";
  lastDone = done;
}
}  // namespace

TEST_F(DispatchTest, MenuTagsActOnTheirLowByteAndUnknownOnesWarn) {
  std::vector<Vindo *> vs = Window({"a"});
  Edit(vs[0]);
  Type(vs[0], "x");
  HeadlessScriptSaveFile(std::nullopt, 0);
  DoMenuCommand(nullptr, 0x012C);  // argument 1 on command 44: Save As
  ASSERT_FALSE(HeadlessPanelRequests().empty());
  EXPECT_EQ(HeadlessPanelRequests().back(), "SaveFileDialog");

  DoMenuCommand(nullptr, 61);
  EXPECT_TRUE(Reported("DoMenuCommand: 3d"));
  EXPECT_EQ(DoToolCommand(nullptr, KV_CMD_IMPORT_ENTRIES), KV_OK);
  EXPECT_TRUE(Reported("DoMenuCommand: 3d"));
  EXPECT_EQ(DoToolCommand(nullptr, KVCmd(996)), KV_NOT_OK);

  // Option switches in threes: toggle, on, off.
  int was = OptQuiet(OPT_QUERY);
  DoMenuCommand(nullptr, 83);
  EXPECT_EQ(OptQuiet(OPT_QUERY), !was);
  DoToolCommand(nullptr, KVCmd(461));
  EXPECT_EQ(OptQuiet(OPT_QUERY), 1);
  DoToolCommand(nullptr, KVCmd(462));
  EXPECT_EQ(OptQuiet(OPT_QUERY), 0);
}

TEST_F(DispatchTest, BitmapHanziOffersSizeFive) {
  std::vector<Vindo *> vs = Window({"a"});
  Disco *d = QiangDisco(VVQiang(vs[0]));
  TextSizeSet(d, 3);
  std::string asked;
  HeadlessScriptModal([&asked](OsWin) {
    asked = DialogLine1() ? DialogLine1() : "";
    DialogSendKey(DIALOG_KEY_CANCEL);
  });
  DoMenuCommand(nullptr, 68);
  EXPECT_EQ(asked, "Bitmap Hanzi looks best at size 5. Increase size to 5 now?");
  EXPECT_EQ(TextSizeIndex(d), 3);

  DialogResetScriptForTest();
  DialogScriptKey(DIALOG_KEY_YES);
  DoMenuCommand(nullptr, 68);
  EXPECT_EQ(TextSizeIndex(d), 5);
  EXPECT_EQ(DialogResetScriptForTest(), 1);
  DoMenuCommand(nullptr, 68);  // at size 5 nothing is asked
  EXPECT_EQ(DialogResetScriptForTest(), 0);
}

TEST_F(DispatchTest, TabWidthAndSpecialKeyAnswers) {
  Window({"a"});
  UUSetPromptHook(CapturePrompt);
  ASSERT_EQ(OptSetTabWidth(8), KV_OK);
  DoMenuCommand(nullptr, 51);
  EXPECT_EQ(lastPrompt, "Tab width (1 - 50):");
  EXPECT_EQ(lastInitial, "8");
  for (const char *ignored : {"0", "51", "x", ""}) {
    lastDone(KV_OK, ignored, nullptr);
    EXPECT_EQ(OptTabWidth(), 8) << ignored;
  }
  lastDone(KV_NOT_OK, "4", nullptr);
  EXPECT_EQ(OptTabWidth(), 8);
  lastDone(KV_OK, "4", nullptr);
  EXPECT_EQ(OptTabWidth(), 4);

  OptSpecialConvert(OPT_CLEAR);
  DoToolCommand(nullptr, KV_CMD_ASK_SPECIAL_KEY);
  EXPECT_EQ(lastPrompt, "Special key (shortcut for Convert):");
  EXPECT_EQ(lastInitial, "/");
  lastDone(KV_OK, "\xC3\xA9", nullptr);  // é
  EXPECT_TRUE(Reported("Only ASCII keys are supported for the Special Convert key"));
  EXPECT_EQ(OptSpecialConvert(OPT_QUERY), 0);
  lastDone(KV_OK, "\\", nullptr);
  EXPECT_TRUE(OptIsSpecialKey('\\'));
  EXPECT_EQ(OptSpecialConvert(OPT_QUERY), 1);
  OptSetSpecialKey("/");
  UUSetPromptHook(nullptr);
}

// ---- inserts that are not typing ---------------------------------------------------------------

// An insert at the end of a long text whose view stands at the top brings
// the caret into view: a paste, and Replace (an insert from the Find
// dialog's answer).
TEST_F(DispatchTest, InsertsThatAreNotTypingScrollToFollowTheSelection) {
  struct Case {
    const char *name;
    std::function<void(Vindo *)> insert;
  } cases[] = {
      {"paste",
       [](Vindo *v) {
         HeadlessClipboardSetText("pasted");
         ClipFromOS();
         Key(WinOf(v), KV_CMD_PASTE);
       }},
      {"replace",
       [](Vindo *v) {
         FindSetString("needle");
         ReplaceSetString("pasted");
         ReplaceFound(VVWenjian(v), 0);
       }},
  };
  for (const Case &c : cases) {
    FindResetForTest();
    std::vector<Vindo *> vs = Window({c.name});
    Wenjian *w = VVWenjian(vs[0]);
    Edit(vs[0]);
    std::string text;
    for (int i = 1; i <= 200; i++) text += "line " + std::to_string(i) + "\n";
    WjInsertStr(w, (text + "needle").c_str());
    const int rows = VVTextRows(vs[0]);
    ASSERT_GT(rows, 2);
    uint32_t end = WjSeekEndAll(w);
    WjSetSel(w, end - 6, end);  // "needle"
    LARecalculate(w, rows);
    LAScrollTo(w, 0, 0);
    ASSERT_EQ(LARowOf(w, end, rows), -2) << c.name << ": the end is in view before";
    c.insert(vs[0]);
    ASSERT_NE(Text(vs[0]).find("pasted"), std::string::npos) << c.name;
    uint32_t start = 0, stop = 0;
    WjGetSel(w, &start, &stop);
    EXPECT_GE(LARowOf(w, start, rows), 0) << c.name << ": the caret is out of view";
    QiangResetForTest();
  }
  FindResetForTest();
}

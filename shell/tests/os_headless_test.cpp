// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/ch_bitmap.h"
#include "core/ch_err.h"
#include "core/ch_opt.h"
#include "core/os.h"
#include "shell/common/shell_common.h"
#include "shell/headless/headless.h"
#include "shell/tests/shell_fixture.h"
#include "windows/ch_event.h"

namespace fs = std::filesystem;

using OsWinTable = ShellTest;

TEST_F(OsWinTable, NumbersCountUpFromOneAndAreNeverReused) {
  OsWin a = OsWinCreate("a", OSWIN_KIND_DOCUMENT, 1, 0, 0, 10, 10);
  OsWin b = OsWinCreate("b", OSWIN_KIND_DOCUMENT, 1, 0, 0, 10, 10);
  OsWin c = OsWinCreate("c", OSWIN_KIND_DOCUMENT, 1, 0, 0, 10, 10);
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  EXPECT_EQ(c, 3u);
  OsWinClose(c);
  // Number 3 is free again but is not given out; a stale number held somewhere can therefore never
  // come to mean a newer window.
  EXPECT_EQ(OsWinCreate("d", OSWIN_KIND_DIALOG, 0, 0, 0, 10, 10), 4u);

  // A dead number names nothing: every call is harmless.
  OsWinSetTitle(c, "x");
  OsWinShow(c);
  OsWinInvalidate(c);
  // The sevens show that a failed call leaves the caller's frame as it was.
  OsWinFrame frame = {7, 7, 7, 7};
  EXPECT_EQ(OsWinGetFrame(c, &frame), KV_NOT_OK);
  EXPECT_EQ(frame.x, 7);
  EXPECT_EQ(OsWinGetCategory(c), 0);
  EXPECT_EQ(OsWinContentWidth(c), 0);
  EXPECT_EQ(HeadlessWindowGet(c), nullptr);
  EXPECT_EQ(OsWinGetCategory(OSWIN_NULL), 0);
  // The windows a, b and d. They were never shown, so the order holds hidden windows too, and the
  // calls on c brought nothing back.
  EXPECT_EQ(HeadlessWindowOrder().size(), 3u);
}

TEST_F(OsWinTable, SurfaceIsTheContentAtTheBackingScale) {
  // The fractional width is deliberate: a surface has whole pixels, and 200.5 must come out as
  // 201.
  OsWin w = OsWinCreate("s", OSWIN_KIND_DOCUMENT, 1, 5, 50, 200.5, 100);
  const HeadlessWindow *info = HeadlessWindowGet(w);
  ASSERT_NE(info->surface, nullptr);
  EXPECT_EQ(cairo_image_surface_get_format(info->surface), CAIRO_FORMAT_ARGB32);
  EXPECT_EQ(cairo_image_surface_get_width(info->surface), 201);
  EXPECT_EQ(cairo_image_surface_get_height(info->surface), 100);

  HeadlessSetBackingScale(2);
  // The surface is measured in pixels and the window in units: at scale 2, 300 by 40 gives 600 by
  // 80, while the content width stays 300. A cairo image surface cannot change its size, so
  // info->surface is read anew after each resize.
  HeadlessResizeWindow(w, 300, 40);
  EXPECT_EQ(cairo_image_surface_get_width(info->surface), 600);
  EXPECT_EQ(cairo_image_surface_get_height(info->surface), 80);
  EXPECT_EQ(OsWinContentWidth(w), 300);
  EXPECT_EQ(OsWinContentLeft(w), 5);
  EXPECT_EQ(OsWinContentTop(w), 50);

  // A content no test machine could hold keeps its size but has no surface.
  HeadlessResizeWindow(w, 32000, 32000);
  // The scale is still 2, so the content would be 64000 by 64000 pixels, about 16 GB at four bytes
  // each. Code that draws must be ready for a null surface on a live window.
  EXPECT_EQ(info->surface, nullptr);
  EXPECT_EQ(OsWinContentHeight(w), 32000);
  // Neither value can be converted to an int, which C++ leaves undefined, so such sizes have to be
  // sorted out before any conversion.
  HeadlessResizeWindow(w, 1e300, NAN);
  EXPECT_EQ(info->surface, nullptr);
}

TEST_F(OsWinTable, EachKindHasItsTitleAndResizability) {
  // Each constructor is checked against the kind, title and resizability it fixes by itself; the
  // caller passes none of them.
  struct Case {
    OsWin osWin;
    long kind;
    const char *title;
    bool resizable;
  } cases[] = {
      {OsWinNewQiangWindow(OSWIN_NULL), OSWIN_KIND_DOCUMENT, "Kivaro", true},
      {OsWinNewDialog(1, 0, 0, 400, 135), OSWIN_KIND_DIALOG, "Dialog - Kivaro", false},
      {OsWinNewConversionBar(0, 0, 300, 30), OSWIN_KIND_CHOOSER, "Conversion Bar - Kivaro", false},
      {OsWinNewStrokingBox(0, 0, 512, 319), OSWIN_KIND_STROKING_BOX, "Stroking Box - Kivaro", true},
      {OsWinNewBrushTool(0, 0, 300, 300), OSWIN_KIND_BRUSH_TOOL, "Brush Tool - Kivaro", true},
  };
  for (const Case &c : cases) {
    const HeadlessWindow *info = HeadlessWindowGet(c.osWin);
    ASSERT_NE(info, nullptr) << c.title;
    EXPECT_EQ(OsWinGetCategory(c.osWin), c.kind) << c.title;
    EXPECT_EQ(info->title, c.title);
    EXPECT_EQ(info->resizable, c.resizable) << c.title;
    EXPECT_FALSE(info->visible) << c.title;  // hidden until shown
  }
  // The category is not bound to the way the window was made: it can be set to another kind later.
  OsWinSetCategory(cases[0].osWin, OSWIN_KIND_BRUSH_TOOL);
  EXPECT_EQ(OsWinGetCategory(cases[0].osWin), OSWIN_KIND_BRUSH_TOOL);
}

TEST_F(OsWinTable, ShowFrontsAndInvalidatesHideKeepsTheWindow) {
  OsWin a = OsWinCreate("a", OSWIN_KIND_DOCUMENT, 1, 0, 0, 100, 50);
  OsWin b = OsWinCreate("b", OSWIN_KIND_DOCUMENT, 1, 0, 0, 100, 50);
  // Shown in the reverse order of creation, so that the order below, front first, can come only
  // from showing and not from the numbers.
  OsWinShow(b);
  OsWinShow(a);
  EXPECT_EQ(HeadlessWindowOrder(), (std::vector<OsWin>{a, b}));
  // Showing the window has marked its whole content. Taking the marks also empties the list, as
  // the second call proves.
  std::vector<HeadlessRect> marks = HeadlessTakeInvalidations(a);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].width, 100);
  EXPECT_EQ(marks[0].height, 50);
  EXPECT_TRUE(HeadlessTakeInvalidations(a).empty());

  KVRect r = {1, 2, 3, 4};
  OsWinInvalidateRect(a, &r);
  marks = HeadlessTakeInvalidations(a);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].x, 1);
  EXPECT_EQ(marks[0].height, 4);

  // A whole-content mark takes in the marks before it; a rectangle after it
  // is kept beside it.
  OsWinInvalidateRect(a, &r);
  // Followed step by step: the first whole mark replaces the rectangle, the second replaces the
  // first, and the last rectangle is added. Two marks are left, the whole content and the
  // rectangle at x 1.
  OsWinInvalidate(a);
  OsWinInvalidate(a);
  OsWinInvalidateRect(a, &r);
  marks = HeadlessTakeInvalidations(a);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].x, 0);
  EXPECT_EQ(marks[0].width, 100);
  EXPECT_EQ(marks[1].x, 1);

  OsWinHide(a);
  EXPECT_FALSE(HeadlessWindowGet(a)->visible);
  // A hidden window keeps its number and still answers and takes calls; only closing ends it.
  EXPECT_EQ(OsWinGetCategory(a), OSWIN_KIND_DOCUMENT);
  OsWinSetTitle(a, "Untitled - Kivaro");
  EXPECT_EQ(HeadlessWindowGet(a)->title, "Untitled - Kivaro");
}

TEST_F(OsWinTable, MouseFindsTheFrontmostVisibleWindow) {
  OsWin back = OsWinCreate("back", OSWIN_KIND_DOCUMENT, 1, 0, 0, 400, 400);
  OsWin front = OsWinCreate("front", OSWIN_KIND_DIALOG, 0, 100, 100, 50, 50);
  // It covers the other two and is the newest, but it is never shown, so it must be passed over in
  // the search.
  OsWin hidden = OsWinCreate("hidden", OSWIN_KIND_DIALOG, 0, 0, 0, 400, 400);
  (void)hidden;
  OsWinShow(back);
  OsWinShow(front);
  HeadlessSetMouse(120, 130);
  EXPECT_EQ(OsWindowUnderMouse(), front);
  double x = -1, y = -1;
  // The answer is relative to the window: 120 - 100 and 130 - 100.
  OsGetMouseInWindow(front, &x, &y);
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, 30);
  // This point is to the right of the front window, which ends at x 150, but still within the back
  // one; x 900 lies outside both.
  HeadlessSetMouse(300, 10);
  EXPECT_EQ(OsWindowUnderMouse(), back);
  HeadlessSetMouse(900, 10);
  EXPECT_EQ(OsWindowUnderMouse(), OSWIN_NULL);

  OsWinClose(front);
  // For a closed window the coordinates are set to zero, not left at their old 20 and 30;
  // OsWinGetFrame, by contrast, leaves its output alone when it fails.
  OsGetMouseInWindow(front, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

TEST_F(OsWinTable, DocumentWindowsFromAModelCascadeFromTheFirstOne) {
  HeadlessSetNewWindowFrame(10.7, 44.2, 600.9, 400);
  OsWin first = OsWinNewQiangWindow(OSWIN_NULL);
  OsWinFrame f;
  ASSERT_EQ(OsWinGetFrame(first, &f), KV_OK);
  EXPECT_EQ(f.x, 10);  // the new-window frame, truncated, not cascaded
  EXPECT_EQ(f.y, 44);
  EXPECT_EQ(f.width, 600);

  // Each further window stands 20 to the right of and 20 below the last place: 10 + 20 and 44 +
  // 20. The size is not changed.
  OsWin second = OsWinNewQiangWindow(first);
  ASSERT_EQ(OsWinGetFrame(second, &f), KV_OK);
  EXPECT_EQ(f.x, 30);
  EXPECT_EQ(f.y, 64);
  EXPECT_EQ(f.width, 600);
  EXPECT_EQ(f.height, 400);

  // The cascade goes on from where it stood, whichever window is the model
  // and although the earlier ones closed.
  OsWinClose(second);
  OsWin third = OsWinNewQiangWindow(first);
  ASSERT_EQ(OsWinGetFrame(third, &f), KV_OK);
  // Two steps from the start, 10 + 2 * 20 and 44 + 2 * 20. Counted from the model window it would
  // have been 30 and 64 again.
  EXPECT_EQ(f.x, 50);
  EXPECT_EQ(f.y, 84);
}

TEST_F(OsWinTable, DialogIsPlacedRelativeToTheDocumentWindow) {
  OsWin doc = OsWinCreate("Kivaro", OSWIN_KIND_DOCUMENT, 1, 100, 80, 600, 400);
  // The dialog's position is an offset from this window's content, so the window has to be named
  // before the dialog is made: 100 + 16 and 80 + 45.
  HeadlessSetDocumentWindow(doc);
  OsWin dialog = OsWinNewDialog(0, 16, 45, 400, 135);
  OsWinFrame f;
  ASSERT_EQ(OsWinGetFrame(dialog, &f), KV_OK);
  EXPECT_EQ(f.x, 116);
  EXPECT_EQ(f.y, 125);
  // The first argument of OsWinNewDialog decides whether the user can move the dialog.
  EXPECT_FALSE(HeadlessWindowGet(dialog)->movable);
  EXPECT_TRUE(HeadlessWindowGet(OsWinNewDialog(1, 0, 0, 10, 10))->movable);
}

// A message shown before any window exists (start-up) must not report an
// error of its own, or showing reports would never end.
TEST_F(OsWinTable, DialogWithoutAnyDocumentWindowIsPlacedOnTheScreenQuietly) {
  OsWin dialog = OsWinNewDialog(1, 16, 45, 400, 135);
  OsWinFrame f;
  ASSERT_EQ(OsWinGetFrame(dialog, &f), KV_OK);
  // With no document window to count from, the offsets are taken as the place on the screen.
  EXPECT_EQ(f.x, 16);
  EXPECT_EQ(f.y, 45);
  EXPECT_EQ(ShowPendingError(), 0);
}

TEST_F(OsWinTable, SetFrameFitsTheNewWindowFrameOnTheScreen) {
  HeadlessSetScreenSize(1000, 700);
  // The frame would end at 1200 by 800 on a screen of 1000 by 700. It is moved, not shrunk: x
  // becomes 1000 - 300 and y becomes 700 - 200.
  HeadlessSetNewWindowFrame(900, 600, 300, 200);
  OsWin w = OsWinCreate("w", OSWIN_KIND_DOCUMENT, 1, 0, 0, 10, 10);
  OsWinSetFrame(w);
  OsWinFrame f;
  ASSERT_EQ(OsWinGetFrame(w, &f), KV_OK);
  EXPECT_EQ(f.x, 700);
  EXPECT_EQ(f.y, 500);
  EXPECT_EQ(f.width, 300);
  // The surface follows the new frame too; it was made for a width of 10.
  EXPECT_EQ(cairo_image_surface_get_width(HeadlessWindowGet(w)->surface), 300);
}

TEST_F(OsWinTable, DragMovesTheEventsWindow) {
  OsWin w = OsWinCreate("w", OSWIN_KIND_DOCUMENT, 1, 10, 50, 100, 100);
  KivaroEvent e;
  KEInit(&e);
  KESetType(&e, KV_EV_MOUSE_DOWN);
  // The drag finds its window through the event, so the event must carry the window's number.
  KESetOsWin(&e, w);
  OsWinDrag(&e);  // no drag scripted: the button came up at once
  EXPECT_EQ(OsWinContentLeft(w), 10);
  // The script gives the distance moved, not a target: 10 + 25 and 50 - 5.
  HeadlessScriptDrag(25, -5);
  OsWinDrag(&e);
  EXPECT_EQ(OsWinContentLeft(w), 35);
  EXPECT_EQ(OsWinContentTop(w), 45);
}

using OsModal = ShellTest;

TEST_F(OsModal, ScriptRunsInsideTheRunAndStopsIt) {
  OsWin dialog = OsWinCreate("d", OSWIN_KIND_DIALOG, 0, 0, 0, 10, 10);
  int depthInside = -1;
  // The script is only queued here and runs inside OsRunModal below. It holds local variables by
  // reference, so the run must come before they go out of scope.
  HeadlessScriptModal([&](OsWin w) {
    EXPECT_EQ(w, dialog);
    depthInside = HeadlessModalDepth();
    // A nested run (a dialog over a dialog) ends before the outer one.
    HeadlessScriptModal([](OsWin) { OsStopModal(); });
    // This inner run takes the script queued just above. Its stop ends the inner run alone, and
    // the outer one needs the stop on the next line.
    OsRunModal(w);
    OsStopModal();
  });
  OsRunModal(dialog);
  EXPECT_EQ(depthInside, 1);
  EXPECT_EQ(HeadlessModalDepth(), 0);
  ASSERT_EQ(HeadlessModalRuns().size(), 2u);
  EXPECT_TRUE(HeadlessModalRuns()[0].scripted);
  EXPECT_TRUE(HeadlessModalRuns()[0].stopped);
  EXPECT_TRUE(HeadlessModalRuns()[1].stopped);

  // Without a script the run returns at once, unstopped; a stop outside any
  // run changes nothing.
  OsStopModal();
  // The stop just before must not be remembered, or this run would be recorded as stopped.
  OsRunModal(dialog);
  ASSERT_EQ(HeadlessModalRuns().size(), 3u);
  EXPECT_FALSE(HeadlessModalRuns()[2].scripted);
  EXPECT_FALSE(HeadlessModalRuns()[2].stopped);
}

TEST_F(OsModal, DoOneEventRunsOnePendingEventAtATime) {
  std::string log;
  HeadlessPostEvent([&] { log += "a"; });
  HeadlessPostEvent([&] { log += "b"; });
  // Events run in the order they were posted, one for each call, so the second is still waiting
  // after this.
  OsDoOneEvent();
  EXPECT_EQ(log, "a");
  EXPECT_EQ(HeadlessPendingEvents(), 1);
  OsDoOneEvent();
  // The queue is empty by now: the call returns without waiting and the log stays "ab".
  OsDoOneEvent();
  EXPECT_EQ(log, "ab");
  EXPECT_EQ(OsEscapeKeyDown(), 0);
}

using OsPanels = ShellTest;

TEST_F(OsPanels, ChooseFileAnswersOnlyPathsShorterThanTheBuffer) {
  char buffer[100];
  // The buffer of 100 bytes holds 99 characters and the closing zero, so a path of 100 characters
  // is refused whole, not cut.
  std::string fits(99, 'a'), tooLong(100, 'b');
  HeadlessScriptChooseFile(fits);
  HeadlessScriptChooseFile(tooLong);
  // Answers are used up in the order they were scripted; nullopt stands for the user's Cancel.
  HeadlessScriptChooseFile(std::nullopt);
  EXPECT_EQ(OsChooseFile(buffer, sizeof buffer), KV_OK);
  EXPECT_EQ(buffer, fits);
  EXPECT_EQ(OsChooseFile(buffer, sizeof buffer), KV_NOT_OK);
  EXPECT_EQ(OsChooseFile(buffer, sizeof buffer), KV_NOT_OK);  // cancelled
  EXPECT_EQ(OsChooseFile(buffer, sizeof buffer), KV_NOT_OK);  // no answer: cancelled
  // Each call is recorded, whether it was answered, refused or cancelled.
  EXPECT_EQ(HeadlessPanelRequests().size(), 4u);

  HeadlessScriptChooseFile(std::string("/data/a.kivaro"));
  // This call has no buffer to answer in: the chosen path is added to the files waiting to be
  // opened.
  OsOpenFileDialogIn("/data");
  EXPECT_EQ(HeadlessPanelRequests().back(), "OpenFileDialogIn /data");
  EXPECT_EQ(HeadlessFilesToOpen(), (std::vector<std::string>{"/data/a.kivaro"}));
}

TEST_F(OsPanels, ColorPanelCallsBackOnEveryChoiceForLiveWindowsOnly) {
  // The callback is a lambda without captures, so it can reach this list only because the list is
  // static. A static outlives the case, hence the clearing before use.
  static std::vector<uint32_t> chosen;
  chosen.clear();
  auto callback = [](uint32_t color, void *datum) {
    chosen.push_back(color);
    *static_cast<int *>(datum) += 1;
  };
  int calls = 0;
  uint32_t cell = 0x00FF8000;
  OsChooseColor(&cell, 42, callback, &calls);  // no such window
  // With no window behind the request a choice reaches nobody; the callback's list below holds no
  // trace of this white.
  EXPECT_FALSE(HeadlessChooseColor(0xFFFFFF));

  OsWin w = OsWinCreate("w", OSWIN_KIND_DOCUMENT, 1, 0, 0, 10, 10);
  OsChooseColor(&cell, w, callback, &calls);
  EXPECT_EQ(HeadlessColorPanelStart(), 0x00FF8000u);
  // One request serves many choices: the panel keeps its callback after the first, and both
  // colours arrive in order.
  EXPECT_TRUE(HeadlessChooseColor(0xFFFFFF));
  EXPECT_TRUE(HeadlessChooseColor(0x123456));
  EXPECT_EQ(chosen, (std::vector<uint32_t>{0xFFFFFF, 0x123456}));
  EXPECT_EQ(calls, 2);
}

TEST_F(OsPanels, PopupButtonRemembersTheChoice) {
  OsWin dialog = OsWinCreate("d", OSWIN_KIND_DIALOG, 0, 0, 0, 400, 135);
  const char *titles[] = {"One", "Two", "Three"};
  // The second member is the selected title, counted from zero, and the third the number of
  // titles.
  OsPopupList list = {titles, 1, 3};
  ASSERT_EQ(OsAddPopupButton(&list, dialog, 16, 45), KV_OK);
  ASSERT_EQ(HeadlessPopupButtons().size(), 1u);
  EXPECT_EQ(HeadlessPopupButtons()[0].titles[2], "Three");
  // Starts with another selection than the button's, so the 1 read below must have come from the
  // button.
  OsPopupList out = {titles, 0, 3};
  OsGetPopupChoice(dialog, &out);
  EXPECT_EQ(out.selected, 1);
  HeadlessSelectPopup(2);
  OsGetPopupChoice(dialog, &out);
  EXPECT_EQ(out.selected, 2);
  EXPECT_EQ(OsAddPopupButton(&list, 99, 0, 0), KV_NOT_OK);
}

using OsMenus = ShellTest;

TEST_F(OsMenus, EditFieldKeepsEditAndOptionsOnlyAndForgetsTheFieldAfter) {
  Twxt *field = reinterpret_cast<Twxt *>(0x1000);  // only remembered, never read
  MenusSetEditField(field);
  MenusForEditField(1);
  // Menus 1 and 7 are the two left on; all the others go off as a whole.
  for (int n : {0, 2, 3, 4, 5, 6, 8}) EXPECT_FALSE(HeadlessMenuEnabled(n)) << n;
  EXPECT_TRUE(HeadlessMenuEnabled(1));
  EXPECT_TRUE(HeadlessMenuEnabled(7));
  EXPECT_TRUE(HeadlessMenusLimitedForField());
  EXPECT_EQ(HeadlessEditField(), field);
  // Leaving the field turns all nine menus on and drops the pointer, which must not be kept once
  // the field is gone.
  MenusForEditField(0);
  for (int n = 0; n < 9; n++) EXPECT_TRUE(HeadlessMenuEnabled(n)) << n;
  EXPECT_EQ(HeadlessEditField(), nullptr);

  // Dialogs switch menus 0 to 7; the Window menu stays.
  MenuEnableAll(0);
  for (int n = 0; n < 8; n++) EXPECT_FALSE(HeadlessMenuEnabled(n)) << n;
  EXPECT_TRUE(HeadlessMenuEnabled(8));
}


using OsSystem = ShellTest;

TEST_F(OsSystem, PreferencesFileLivesInItsFolderAndNamesNoOtherPath) {
  // The process number keeps test programs running side by side out of each other's folders.
  fs::path dir = fs::path(::testing::TempDir()) / ("prefs_" + std::to_string(getpid())) / "kivaro";
  fs::remove_all(dir.parent_path());
  HeadlessSetPreferencesDir(dir.string());
  // Reading fails and does not make the missing folder; opening for writing, next, makes the
  // folder and the file.
  EXPECT_EQ(OsOpenPreferencesFile("Kivaro 4 Preferences.kivaro", "rb"), nullptr);
  FILE *f = OsOpenPreferencesFile("Kivaro 4 Preferences.kivaro", "wb");
  ASSERT_NE(f, nullptr);
  fputs("optQuiet=1\n", f);
  fclose(f);
  EXPECT_TRUE(fs::exists(dir / "Kivaro 4 Preferences.kivaro"));
  // A name that leads out of the folder and one of 600 characters are both refused, even for
  // writing.
  EXPECT_EQ(OsOpenPreferencesFile("../escape.kivaro", "wb"), nullptr);
  EXPECT_EQ(OsOpenPreferencesFile(std::string(600, 'n').c_str(), "wb"), nullptr);
  fs::remove_all(dir.parent_path());
}

// The temporary folder is the cache folder, on a disk, made private when
// missing; when it cannot be made, the first of $TMPDIR and /tmp that can be
// written.  The runtime folder (a small RAM disk) is never taken.
TEST_F(OsSystem, TheTempFolderIsTheCacheFolderElseTheFirstThatCanBeWritten) {
  fs::path base = fs::path(::testing::TempDir()) / ("tempdir_" + std::to_string(getpid()));
  fs::remove_all(base);
  fs::create_directories(base / "runtime");
  fs::create_directories(base / "tmp");
  fs::create_directories(base / "home");
  // A plain file where a folder is wanted makes creation fail for every user, which taking away
  // permissions would not do for root.
  std::ofstream(base / "a-file") << "x";
  const char *names[] = {"XDG_CACHE_HOME", "HOME", "TMPDIR", "XDG_RUNTIME_DIR"};
  // Only variables that were set are remembered. At the end all four are removed and these put
  // back, so one that was unset before is unset again.
  std::vector<std::pair<std::string, std::string>> saved;
  for (const char *name : names)
    if (const char *value = getenv(name)) saved.emplace_back(name, value);
  setenv("XDG_RUNTIME_DIR", (base / "runtime").c_str(), 1);
  const std::string b = base.string();
  // An empty or relative cache path counts as not given, and $HOME/.cache is used. A cache path
  // that is given but cannot be made (through a-file) goes straight to TMPDIR, not to the home
  // folder. The last two rows leave only /tmp: home is a file, and TMPDIR is missing or a file
  // itself. The answer ends in exactly one slash, also when the cache path came with one.
  struct Case {
    std::string cache, home, tmp, expected;
  } cases[] = {
      {b + "/cache", b + "/home", b + "/tmp", b + "/cache/kivaro/"},
      {b + "/cache/", b + "/home", b + "/tmp", b + "/cache/kivaro/"},
      {"", b + "/home", b + "/tmp", b + "/home/.cache/kivaro/"},
      {"relative", b + "/home", b + "/tmp", b + "/home/.cache/kivaro/"},
      {b + "/a-file", b + "/home", b + "/tmp", b + "/tmp/"},
      {b + "/a-file/cache", b + "/home", b + "/tmp", b + "/tmp/"},
      {"", "", b + "/tmp", b + "/tmp/"},
      {"", b + "/a-file", b + "/gone", "/tmp/"},
      {"", b + "/a-file", b + "/a-file", "/tmp/"},
  };
  for (const Case &c : cases) {
    setenv("XDG_CACHE_HOME", c.cache.c_str(), 1);
    setenv("HOME", c.home.c_str(), 1);
    setenv("TMPDIR", c.tmp.c_str(), 1);
    char dir[600];
    // The empty first argument means that the backend has no folder of its own to offer.
    ShellTempDir("", dir, sizeof dir);
    EXPECT_EQ(dir, c.expected) << "XDG_CACHE_HOME=" << c.cache << " HOME=" << c.home
                               << " TMPDIR=" << c.tmp;
  }
  struct stat st {};
  ASSERT_EQ(stat((base / "cache/kivaro").c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions: all for the owner, none for
  // anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the cache folder is made private";
  char dir[600];
  // The variables still hold the last row, whose answer was /tmp/, so this folder can come only
  // from the argument. The closing slash is added to it.
  ShellTempDir((base / "tmp").string(), dir, sizeof dir);
  EXPECT_EQ(dir, (base / "tmp/").string()) << "a backend's own folder comes first";
  for (const char *name : names) unsetenv(name);
  for (const auto &[name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
  fs::remove_all(base);
}

TEST_F(OsSystem, ClockScreenUrlsAndCursorAreInjectedOrRecorded) {
  // The millisecond clock moves only when told to, and the wall clock is set apart from it, so
  // timed behaviour can be tested without waiting.
  HeadlessSetClockMs(5000);
  EXPECT_EQ(OsClockMs(), 5000u);
  HeadlessAdvanceClockMs(250);
  EXPECT_EQ(OsClockMs(), 5250u);
  HeadlessSetWallClock(1469268309);
  EXPECT_EQ(OsClockSeconds(), 1469268309);

  EXPECT_EQ(OsScreenWidth(), 1440);
  // A screen without any size is taken as it is and reported as 0.
  HeadlessSetScreenSize(0, 0);
  EXPECT_EQ(OsScreenHeight(), 0);

  OsOpenURL("https://example.org/?q=%E4%B8%AD");
  // The address is handed on unchanged, its percent escapes neither decoded nor escaped again.
  EXPECT_EQ(HeadlessOpenedURLs().back(), "https://example.org/?q=%E4%B8%AD");
  HeadlessSetOpenFileResult(KV_NOT_OK);
  EXPECT_EQ(OsOpenFile("/tmp/x.pdf"), KV_NOT_OK);
  // A file is recorded even when opening it is made to fail.
  EXPECT_EQ(HeadlessOpenedFiles().back(), "/tmp/x.pdf");

  CursorNeedsUpdate(OPT_SET);
  CursorSetGrabber();
  EXPECT_EQ(HeadlessCursor(), "grabber");
  // Setting a cursor clears the request for an update that was made just before.
  EXPECT_EQ(CursorNeedsUpdate(OPT_QUERY), 0);
}

TEST_F(OsSystem, LinkedFilesOpenOnlyWhenTheyArePicturesSoundsFilmsOrPages) {
  // The last extension alone decides, in either case of letters: "scan.PDF" opens,
  // "archive.tar.gz" goes by "gz" and does not, and a name without an extension is refused. The
  // files need not exist.
  const struct {
    const char *path;
    bool opens;
  } cases[] = {
      {"/docs/scan.PDF", true},          {"/docs/movie.MOV", true},
      {"/docs/p.jpeg", true},            {"/docs/notes.txt", false},
      {"/docs/archive.tar.gz", false},   {"/docs/README", false},
      {"/Applications/x.app", false},    {"/docs/y.scpt", false},
      {"/usr/share/applications/z.desktop", false},
  };
  for (const auto &c : cases) {
    size_t before = HeadlessOpenedFiles().size();
    EXPECT_EQ(OsOpenForeignFile(c.path) == KV_OK, c.opens) << c.path;
    // The count shows that a refused path is stopped before it gets to the desktop, not merely
    // reported as failed.
    EXPECT_EQ(HeadlessOpenedFiles().size(), before + (c.opens ? 1 : 0)) << c.path;
  }
}

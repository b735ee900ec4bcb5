// SPDX-License-Identifier: GPL-3.0-or-later
// Control of the headless platform backend, for tests and tools: what the
// core asked of the platform, and scripted answers to give it.  Nothing here
// touches a display; windows are Cairo image surfaces in a table.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/os.h"
#include "shell/common/shell_common.h"

// Forgets everything recorded and scripted, closes every window (and the
// dialog) and starts the window numbers again from 1 (as a new process
// would), and puts the
// shell's own settings (print set-up, recent fonts, cursor flag) back to
// their defaults; a registered mouse tracker is dropped.
void HeadlessReset();

// ---- sounds and alerts -------------------------------------------------------------------
struct HeadlessMessage {
  std::string line1, line2;
  bool withStop;
};
int HeadlessBeepCount();
// The sound files played since the last reset.
const std::vector<std::string> &HeadlessPlayedSounds();
const std::vector<HeadlessMessage> &HeadlessMessages();
// The dialogs shown modally, oldest first: their lines and whether they had
// the check box.  The check-box answer of unscripted dialogs (default 0).
void HeadlessSetStopAnswer(int checked);
// Fatal alerts shown, as "message|file|line".
const std::vector<std::string> &HeadlessFatalAlerts();

// ---- folders ---------------------------------------------------------------------------------
// The library folder OsFindTushuguan answers (empty: the normal search).
void HeadlessSetTushuguan(const std::string &path);
// The folder OsGetTempDir answers (empty: the normal rule).
void HeadlessSetTempDir(const std::string &path);
// The folder OsOpenPreferencesFile uses (empty: $XDG_CONFIG_HOME/kivaro, else
// ~/.config/kivaro).
void HeadlessSetPreferencesDir(const std::string &path);

// ---- screen, clock and mouse --------------------------------------------------------------
// Screen size in points (default 1440 x 900; 0 x 0: no screen).
void HeadlessSetScreenSize(double width, double height);
// Backing pixels per point of every window (default 1).  Window surfaces are
// made at this scale.
void HeadlessSetBackingScale(double scale);
// Fixes OsClockMs at `ms` until the next set, advance or reset.
void HeadlessSetClockMs(uint64_t ms);
// Moves the fixed clock on (fixing it at the real clock's reading first
// when it was not fixed).
void HeadlessAdvanceClockMs(uint64_t ms);
// Fixes OsClockSeconds (the wall clock); -1 stands for a clock that cannot
// be read.
void HeadlessSetWallClock(int64_t secondsSince1970);
// The mouse position in screen points (y from the top of the screen).
void HeadlessSetMouse(double screenX, double screenY);
// The Stroking Box's one-shot timer: whether it is armed, for which window
// and with which delay.  Firing it runs what the timer would (held back
// inside a modal run); false when none was armed.
bool HeadlessSkboxTimer(OsWin *osWin, uint64_t *delayMs);
bool HeadlessFireSkboxTimer();
// Whether the command key (Control) is held without shift (default 0).
void HeadlessSetCommandKey(int down);

// ---- windows ----------------------------------------------------------------------------------
struct HeadlessRect {
  double x, y, width, height;
};
struct HeadlessWindow {
  OsWin osWin;
  long kind;
  std::string title;
  double x, y, width, height;  // content rectangle, y from the screen top
  bool resizable;
  bool movable;
  bool visible;
  int showCount;                       // OsWinShow calls
  std::vector<HeadlessRect> invalid;   // marked for redrawing, oldest first
  cairo_surface_t *surface;            // ARGB32 of the content at the backing
                                       // scale; NULL when too large for Cairo
};
// The open window of that number, or NULL (closed, unknown, OSWIN_NULL).
const HeadlessWindow *HeadlessWindowGet(OsWin osWin);
// The open windows, frontmost first.
std::vector<OsWin> HeadlessWindowOrder();
// The window's invalidation records (a whole-content mark is the content
// rectangle at 0, 0, and replaces the records before it), which are then
// forgotten.
std::vector<HeadlessRect> HeadlessTakeInvalidations(OsWin osWin);
// Resizes the content as a user's drag of the window edge would; the surface
// is made anew at the new size.
void HeadlessResizeWindow(OsWin osWin, double width, double height);
// The frame that stands in for the core's new-window frame (OsWinSetFrame and
// the first document window; default x 0, y 44, 800 x 600).
void HeadlessSetNewWindowFrame(double x, double y, double width, double height);
// The document window dialogs are placed relative to, in place of the
// current (or hidden) Qiang's (OSWIN_NULL: ask the core, GetKivaroWindow).
void HeadlessSetDocumentWindow(OsWin osWin);
// The next OsWinDrag moves its window by (dx, dy), as the user's drag would.
void HeadlessScriptDrag(double dx, double dy);

// ---- event pump and modal runs -------------------------------------------------------------
// Queues an event for OsDoOneEvent, which runs one per call, oldest first.
void HeadlessPostEvent(std::function<void()> event);
int HeadlessPendingEvents();
// The next OsRunModal runs this inside its modal run (oldest script first);
// the script normally feeds the events that end in OsStopModal.  A modal run
// without a script returns at once, unstopped; an unscripted dialog is
// first answered with Escape, its check box ticked as HeadlessSetStopAnswer
// says.
void HeadlessScriptModal(std::function<void(OsWin)> script);
struct HeadlessModalRun {
  OsWin osWin;
  bool scripted;
  bool stopped;  // OsStopModal was called during the run
};
const std::vector<HeadlessModalRun> &HeadlessModalRuns();
int HeadlessModalDepth();

// ---- panels ---------------------------------------------------------------------------------
// The next answer of the open panels and the folder panel (oldest first);
// std::nullopt cancels.
// Panels without a scripted answer are cancelled.
void HeadlessScriptChooseFile(std::optional<std::string> path);
// The next answer of the save panel (oldest first) with the format it
// chooses (0: the one proposed); std::nullopt cancels, as an unscripted
// panel does.
void HeadlessScriptSaveFile(std::optional<std::string> path, int format);
// What the panels were asked, in order: "ChooseFile", "ChooseFolder", "OpenFileDialogIn
// <folder>" ("OpenFileDialogIn" without one), "SaveFileDialog", "ColorPanel", "FontPanel",
// "PageSetup", "ExportPdf <name>".
const std::vector<std::string> &HeadlessPanelRequests();
// What the last save panel showed (name, folder, format menu).
const ShellSavePanel &HeadlessLastSavePanel();
// Files the open-file dialog chose to open into windows.
const std::vector<std::string> &HeadlessFilesToOpen();
// The user picks a colour in the open colour panel: the remembered callback
// runs with it.  false when no colour panel was asked for.
bool HeadlessChooseColor(uint32_t color);
// The colour the panel was last opened on.
uint32_t HeadlessColorPanelStart();
// The user picks a face in the font panel; false when it was never shown.
bool HeadlessChooseFont(const std::string &name);
// The last face picked in the font panel (empty before).
const std::string &HeadlessSystemFontName();

// ---- pop-ups and menus ----------------------------------------------------------------------
struct HeadlessPopupButton {
  OsWin osWin;
  double x, y;
  std::vector<std::string> titles;
};
// The pop-up buttons added, oldest first.
const std::vector<HeadlessPopupButton> &HeadlessPopupButtons();
// The user selects item `index` of the last pop-up button.
void HeadlessSelectPopup(uint16_t index);
// Context menus asked for: "QiangPopup", "ToolbarPopup", "FieldMenu x y w".
const std::vector<std::string> &HeadlessMenuRequests();
// The items of the last edit-field menu shown.
const std::vector<ShellPopupItem> &HeadlessFieldMenu();
// The items of the last toolbar menu, and the tag the next one is answered
// with (0: dismissed).
const std::vector<ShellPopupItem> &HeadlessToolbarMenu();
void HeadlessScriptToolbarMenu(int tag);
// Whether top-level menu n (0 File .. 8 Window) is enabled.
bool HeadlessMenuEnabled(int menu);
// The Options menu is limited to the items a one-line edit field uses.
bool HeadlessMenusLimitedForField();
Twxt *HeadlessEditField();

// ---- cursor -------------------------------------------------------------------------------------
// The pointer shape last set: "arrow", "hand", "grabber", "ibeam", "brush",
// "mouth".
const std::string &HeadlessCursor();

// ---- system clipboard ---------------------------------------------------------------------
// The system clipboard as one UTF-8 item (empty text: no item at all).
void HeadlessClipboardSetText(const std::string &utf8);
void HeadlessClipboardSetItems(const std::vector<ShellClipItem> &items);
const std::vector<ShellClipItem> &HeadlessClipboardItems();
// The UTF-8 text of the first item ("" when there is none).
std::string HeadlessClipboardText();
// How the next reads and writes fail (until changed; OK by default).
void HeadlessClipboardFailures(ShellClipReadResult read, ShellClipWriteResult write);
int HeadlessClipboardWriteCount();

// ---- other programs ------------------------------------------------------------------------
const std::vector<std::string> &HeadlessOpenedURLs();
const std::vector<std::string> &HeadlessOpenedFiles();
// The answer of OsOpenFile (default KV_OK).
void HeadlessSetOpenFileResult(KVStatus status);

// ---- printing -------------------------------------------------------------------------------
// Print... writes pages first..last (last 0: to the end) of the text as a
// PDF at `path` (empty: nothing is written, the page geometry is still
// checked).  Export as PDF... takes its path from the save-panel script
// (HeadlessScriptSaveFile) and asks for "ExportPdf <proposed name>".
void HeadlessSetPrintOutput(const std::string &path, uint64_t first = 1, uint64_t last = 0);
// The next Page Setup... panel is answered by `answer`, which may change
// the fields as a user would; true presses OK, false Cancel.  An unscripted
// panel is cancelled.  Each panel asks for "PageSetup".
void HeadlessScriptPageSetup(std::function<bool(PrintSetupPanel *)> answer);
// What the last page set-up panel showed.
const PrintSetupPanel &HeadlessLastPageSetup();

// Shows every pending report through the core's tick routine and answers
// the message boxes this shows, each as "line1|line2".
std::vector<std::string> HeadlessShowPendingReports();

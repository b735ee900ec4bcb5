// SPDX-License-Identifier: GPL-3.0-or-later
// What the backend-independent part of the shell (shell/common) needs from
// the backend it is compiled into.  Not for the core: the core sees os.h only.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/ch_err.h"
#include "core/os.h"
#include "core/os_print.h"

// ---- system clipboard ----------------------------------------------------------------
enum ShellClipFlavor {
  SHELL_CLIP_UTF8 = 1,   // UTF-8 plain text
  SHELL_CLIP_UTF16 = 2,  // UTF-16 plain text, native byte order
  SHELL_CLIP_RTF = 3,    // text/rtf
};
struct ShellClipFlavorData {
  int flavor;         // ShellClipFlavor; anything else is passed over
  std::string bytes;  // exactly the clipboard's bytes, no terminator added
};
// One item of the system clipboard with its flavours in the order the
// system offers them.
struct ShellClipItem {
  std::vector<ShellClipFlavorData> flavors;
};
// How a read of the system clipboard went.
enum ShellClipReadResult {
  SHELL_CLIP_READ_OK = 0,
  SHELL_CLIP_NO_CLIPBOARD = 1,  // the clipboard could not be had at all
  SHELL_CLIP_COUNT_FAILED = 2,  // its items could not be listed
};
// Reads every item of the system clipboard into `items` (emptied first).
ShellClipReadResult ShellClipRead(std::vector<ShellClipItem> *items);
enum ShellClipWriteResult {
  SHELL_CLIP_WRITE_OK = 0,
  SHELL_CLIP_WRITE_NO_CLIPBOARD = 1,  // the clipboard could not be had
  SHELL_CLIP_WRITE_NO_DATA = 2,       // the text could not be wrapped for it
  SHELL_CLIP_WRITE_PUT_FAILED = 3,    // the clipboard refused the text
};
// Makes the bytes the only content of the system clipboard, as one UTF-8
// item.
ShellClipWriteResult ShellClipWrite(const char *bytes, size_t length);
// The number of changes of the system clipboard seen so far.
uint64_t ShellClipChangeCount();

// ---- points and pixels ------------------------------------------------------------------
// Backing pixels per point of the window's view; 0 when the window has no
// view (none, closed, or not yet realised).
double ShellBackingScale(OsWin osWin);

// ---- cascade -----------------------------------------------------------------------------
// Where a document window made from a model at (x, y) goes: windows made
// from models step diagonally from where the first of them stood, whichever
// window is the model later (the step carries on after windows close).
void ShellCascadeNext(double modelX, double modelY, double *x, double *y);

// ---- quitting and the close button -------------------------------------------------------
// Quit: every window is asked (QuitAllQiangs); when all agree the tick
// stops, the core shuts down and the backend ends its run (ShellEndRun).
// Answers whether the program ended (also when it already had).
bool ShellQuit();
bool ShellEnded();
// The backend's end of the run: the GTK application quits (the program ends
// with status 0); the headless backend only records it.
void ShellEndRun();
// A window's close button: a document window asks every sub-window (with
// the save questions) and goes; the last one takes the program with it after
// the same questions as Quit (ShellQuit), as a desktop program's last window
// does.  The dialog is cancelled, the Stroking Box and the brush tool are
// hidden.  True when the backend should now destroy the window.
bool ShellWindowShouldClose(OsWin osWin, long kind);

// ---- shared state -------------------------------------------------------------------------
// Puts the print set-up, the recent font lists and the cursor flag back to
// their start-up state (HeadlessReset; a restart of the core in one process).
void ShellCommonReset();
void ShellQuitReset();
void PrintSetupReset();
void RecentFontsReset();
void ShellTickReset();  // modal depth 0, the timer armed

// ---- cursor pictures ----------------------------------------------------------------------
// Draws the picture of cursor tool 0..4 (CURSOR_TOOL_...) into the square
// (x, y, size) of the context: dark strokes on a light outline, or with
// `light` the light variant for dark backgrounds.  0 for another tool
// (nothing drawn), else 1.  The same pictures make the pointer shapes.
int ShellDrawCursorPicture(cairo_t *cr, int tool, int light, double x, double y, double size);

// ---- the periodic tick ----------------------------------------------------------------
// Nested loops (modal runs, choosers, printing, clipboard waits) raise the
// modal depth for as long as they run, so that the tick stays out of them.
void ShellModalEnter();
void ShellModalLeave();
int ShellModalDepth();
// A nested loop that asks the user (a dialog of the program's own, a file
// panel): entered and left as above, and while every nested loop running is
// one of these the tick runs HandleQuestionTick.
void ShellQuestionEnter();
void ShellQuestionLeave();
// One turn of the 0.25 s tick: returns at once while the sleeping flag is set
// or a nested loop runs (HandleQuestionTick under the flag when only
// questions run); otherwise sets the flag, runs HandleIdleTick and clears
// it.  1 when HandleIdleTick ran.
int ShellTickFire();
// Idle work between events (the backend calls it from a low-priority idle
// source, armed after a tick when TickIdleWorkLeft()): one slice of about
// SHELL_IDLE_WORK_SLICE_MS under the same rules as the tick; 1 while work
// is left, 0 when the source should go (done, or not now).
constexpr double SHELL_IDLE_WORK_SLICE_MS = 8;
int ShellIdleWorkFire();
// The backend's timer callback (a GLib source function: g_timeout_add(250,
// ShellTickTimeout, NULL)).  It decides to stay armed before the tick runs,
// so that nothing the tick does can stop the timer; after ShellTickStop it
// answers 0 and the timer ends.
int ShellTickTimeout(void *unused);
// At quit: the next timeout ends the timer.
void ShellTickStop();
// The backend's Stroking Box timer went off: runs the box's step, or, inside
// a nested loop, holds it back until the outermost loop ends, when the timer
// is armed again at once (OsStartSkboxTimer with 0).
void ShellSkboxTimerFired(OsWin osWin);

// ---- folders, preferences and clocks --------------------------------------------------
// OsGetTempDir's answer: `folder` when not empty, else the cache folder
// ($XDG_CACHE_HOME/kivaro or ~/.cache/kivaro, made 0700), $TMPDIR or /tmp;
// ending in "/", empty when it does not fit.
void ShellTempDir(const std::string &folder, char *buffer, size_t size);
// OsOpenPreferencesFile in `folder`, or when that is empty in
// $XDG_CONFIG_HOME/kivaro (else ~/.config/kivaro).
FILE *ShellOpenPreferencesFile(const std::string &folder, const char *fileName,
                               const char *mode);
// The wall clock in seconds (-1 when unreadable).
int64_t ShellWallClockSeconds();

// ---- context menus and the colour panel ----------------------------------------------------
struct ShellPopupItem {
  const char *title;
  int tag;  // the menu command DoMenuCommand runs with the right-click event
  bool enabled;
  bool checked = false;
};
// The document window's context menu for the sub-window: Paste and Describe
// This Window always, the rest only with a selection.
std::vector<ShellPopupItem> ShellQiangPopupItems(Vindo *vindo);
// The toolbar's menu: "Solid Color" (1, ticked when no picture decorates the
// strip), "Choose Solid Color..." (2), then the decoration pictures from tag 3
// in order, the one in use ticked.  The tag goes to ToolbarDecorationChoice.
std::vector<ShellPopupItem> ShellToolbarPopupItems();
// A dialog edit field's menu: the recent searches (tags 99 + 256 k), a
// separator (title "", tag 0) and "Clear Menu" (100), disabled when it is
// alone.
std::vector<ShellPopupItem> ShellFieldMenuItems();
// A colour cell as the panel's components (each byte times 256 / 65535),
// and a panel's components (0..1) back as 0x00RRGGBB (the high byte of each
// 16-bit component).
void ShellColorToRgb(uint32_t color, double *red, double *green, double *blue);
// The width of one character in the system font at a size: measure() the
// first time, the kept answer after (0, "cannot show it", is kept too).
// Another font name forgets every kept width.
int ShellMeasureCharWidth(const char *font, int size, uint32_t codePoint,
                          const std::function<int()> &measure);
void ShellForgetCharWidths();
uint32_t ShellColorFromRgb(double red, double green, double blue);

// ---- open and save panels ---------------------------------------------------------------
// The user's Documents folder (XDG_DOCUMENTS_DIR, from the environment or
// $XDG_CONFIG_HOME/user-dirs.dirs, when it names a folder that exists),
// else the home folder; empty without HOME.
std::string ShellDocumentsFolder();
// Where a file panel starts (Open, Save As, Export as PDF, Print to File,
// a new flashcard file): the folder of the text's file, when it has one
// outside the installed tree, else the Documents folder; never the
// program's working folder.  ShellPanelFolder: for the current text.
struct Wenjian;
std::string ShellPanelFolderOf(Wenjian *document);
std::string ShellPanelFolder();
// What a save panel shows for a request.
struct SaveFileSpec;
struct ShellSavePanel {
  std::string folder;  // where it starts; empty: wherever the panel likes
  std::string name;    // the name field
  std::string title, message;
  std::vector<int> formats;  // the format menu (empty without one)
  std::vector<std::string> formatNames;
  int selected = 0;  // the request's format, the first when not listed
};
// Makes the request's panel: an empty or "Untitled" path becomes
// "Untitled"; a path without a folder, or with one inside the installed
// tree, starts in `documents` (ShellPanelFolder).
void ShellSavePanelPrepare(SaveFileSpec *spec, const std::string &documents,
                           ShellSavePanel *panel);
// Takes the panel's answer (NULL when cancelled) and the format menu's
// index: the format is stored even when the path is refused; KV_OK with the
// path (and, with `addExtension`, the default extension added) when it is
// absolute and under 512 bytes.
KVStatus ShellSavePanelFinish(SaveFileSpec *spec, const ShellSavePanel &panel,
                              const char *chosen, int formatIndex, bool addExtension);

// ---- printed pages ----------------------------------------------------------------------
// One print run or page count (print units: 1/1200 inch).
struct LineArray;
struct WorkJob;
struct PrintJob {
  Vindo *vindo;
  Wenjian *document;
  Disco *disco;
  LineArray *lines;
  int lineHeight;
  int width, height;  // printable
  uint64_t linesPerPage;
  uint64_t currentPage;
  uint64_t lastPage;  // set when a page beyond the text was asked for
  int leftOffset, topOffset;
  // The text offset of each page's first row (PrintCountPages); lives as
  // long as the job, so that every page of a run can start directly.
  std::vector<uint32_t> pages;
  // The long job the pages are counted and drawn in (NULL: none, nothing
  // can stop them), the text offset the count has reached, and whether the
  // user stopped the count.
  WorkJob *work;
  uint32_t reached;
  int stopped;
  int counted;  // `pages` holds a whole count (not stopped)
};
// The paper the pages are laid out on, in points (US Letter until the
// backend sets its own); a change forgets the remembered printable size.
void PrintSetPaperSize(double width, double height);
void PrintPaperSize(double *width, double *height);
// The remembered printable size and failure mark back to their start.
void PrintJobReset();
// Offsets and printable size from the paper and the margins;
// KV_ERR_PRT_DIMENSIONS when 10 units or less are left either way.  A
// success is remembered for PrintLinesPerPage.
KVStatus PrintJobDimensions(PrintJob *job, double paperWidth, double paperHeight);
// The sub-window's row height scaled by printed over shown text width (5 to
// 30000 units) and the lines a page holds; KV_ERR_PRT_DIMENSIONS otherwise.
KVStatus PrintJobLineHeight(PrintJob *job);
// Both for the sub-window on the current paper; *lines 0 on failure.
KVStatus PrintComputeLinesPerPage(Vindo *vindo, uint64_t *lines);
// DoPrint's report of a run's status over the sub-window (nothing for
// KV_OK and KV_ERR_CANCELED).
void PrintReportStatus(Vindo *vindo, KVStatus status, uint64_t lastPage);
// A job ready to draw pages: dimensions and line height, a printing Disco
// (the windows' colours with printColor, else black on white) whose text
// column is the printable width, and a line table of its own.  The first
// failure is the result (KV_ERR_MEM_FULL when memory is short, reported);
// PrintJobFree undoes whatever was made.
KVStatus PrintJobPrepare(PrintJob *job, double paperWidth, double paperHeight);
void PrintJobFree(PrintJob *job);
// Fills the job's page table and answers the page count (at least 1).  In
// a long job (job->work) every row counted is a checkpoint; a stop ends the
// count there with job->stopped set.
int64_t PrintCountPages(PrintJob *job);
// The count as a long job on a worker, with the progress box titled `title`
// over the job's sub-window and its Stop: KV_OK, or KV_ERR_CANCELED when
// the user stopped it.
KVStatus PrintCountPagesWithProgress(PrintJob *job, const char *title);
// How far the count has come, 0..100.
uint32_t PrintCountProgress(const PrintJob *job);
// Draws page n (from 1) of a prepared job into `cr`, whose user space is in
// print units with the paper's top left at 0, 0: KV_OK, or
// KV_ERR_PRT_PAGE_NUM (job->lastPage set) when the text ends before it.
KVStatus PrintPage(PrintJob *job, cairo_t *cr, uint64_t page);
// Positions the job's line table at the first row of page n, counting rows
// from the start; KV_ERR_PRT_PAGE_NUM (job->lastPage set) past the end.
KVStatus PrintGoToPage(PrintJob *job, uint64_t page);
// The rows of one page from the table's top row, then the footer with the
// page number when printPageNum is on.  KV_ERR_EOF when the text ended on
// this page.
KVStatus PrintDrawPage(PrintJob *job);
// Pages first..last (last 0: to the end) of the sub-window's text as a PDF
// on the current paper, written beside `path` and renamed over it once
// complete (an existing file stays as it was when anything fails).  Runs as
// a long job with the progress box and its Stop.  KV_OK, a page-geometry
// status, KV_ERR_PRT_PAGE_NUM with *lastPage, KV_ERR_CANCELED when stopped,
// or KV_ERR_WRITE (nothing written either way).
KVStatus PrintToPdf(Vindo *vindo, const char *path, uint64_t first, uint64_t last,
                    uint64_t *lastPage);
// The name Export as PDF proposes: the text's title with ".pdf" in place of
// its extension ("Untitled.pdf" without a title).
std::string PrintPdfName(Wenjian *document);
// Whether the file ends as a whole PDF does ("%%EOF" in its last bytes): a
// write that failed part way leaves one without it.
bool ShellPdfIsWhole(const std::string &path);
// A fresh file in the folder of `target` to write it through: the path, or
// empty when the folder cannot take one.
std::string ShellTempPathBeside(const std::string &target);
// Ends a PDF written through `temporary`: with status KV_OK and a whole
// file it takes the place of `path`; otherwise it is removed and the file at
// `path` stays.  The status, KV_ERR_WRITE when the file could not be put.
KVStatus ShellPdfCommit(const std::string &temporary, const char *path, KVStatus status);
// The margins shown in the page set-up panel ("%.3f" of each, in the unit
// shown) and the panel's OK: the unit first, then each field by
// PrintMarginFromField, then the three boxes.
struct PrintSetupPanel {
  int centimetres;
  std::string fields[4];  // left, right, top, bottom
  int pageNumbers, pageBreaks, color;
};
void PrintSetupPanelFill(PrintSetupPanel *panel);
void PrintSetupPanelOK(const PrintSetupPanel &panel);

// A margin typed into the page set-up panel: one number, not negative,
// divided by 2.54 in centimetres; KV_NOT_OK (margin untouched) otherwise.
KVStatus PrintMarginFromField(const char *text, int centimetres, float *margin);

// SPDX-License-Identifier: GPL-3.0-or-later
// The platform shell as the core sees it: every operation the core calls on
// the platform, under one name each.  Two backends implement this header:
// shell/gtk (the program) and shell/headless (tests and tools).
//
// Geometry crossing this boundary is in view points of a window's content
// area, origin at its top left, y downwards; window frames are content
// rectangles with y measured from the top of the screen.  Every operation that
// takes an OsWin does nothing (or answers 0, KV_NOT_OK, an empty result) for
// OSWIN_NULL or a number whose window has been closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/ch_err.h"

// Records the core owns; the shell only passes pointers to them.
struct Disco;
struct KivaroEvent;
struct KVRect;
struct Qiang;
struct Twxt;
struct Vindo;
struct Wenjian;

// A program window's number: counts up from 1 for each window made and is
// never reused, also after the window closes.
typedef uint64_t OsWin;
constexpr OsWin OSWIN_NULL = 0;

// Window kinds (the category of OsWinGetCategory).
enum : long {
  OSWIN_KIND_DOCUMENT = 65460001,      // a Qiang, title "Kivaro"
  OSWIN_KIND_DIALOG = 65460002,        // "Dialog - Kivaro"
  OSWIN_KIND_CHOOSER = 65460003,       // "Conversion Bar - Kivaro"
  OSWIN_KIND_STROKING_BOX = 65460004,  // "Stroking Box - Kivaro"
  OSWIN_KIND_BRUSH_TOOL = 65460005,    // "Brush Tool - Kivaro"
};

// A content rectangle in whole points, y from the top of the screen.
struct OsWinFrame {
  int64_t x, y, width, height;
};

// ---- sounds and alerts -----------------------------------------------------------
void OsBeep();
// Plays a sound file (the current sound; the previous one is stopped).  A
// platform or build without a player, or a file it cannot play, reports
// "Sound not available" through the warning reporter and answers KV_NOT_OK.
KVStatus OsPlaySoundFile(const char *path);
// 1 while the current sound plays; 0 without one.
int OsSoundIsPlaying();
// Stops and forgets the current sound, if any.
void OsStopSound();
// The data library's sound folder "Sounds/" (ending in "/"); KV_NOT_OK when
// there is none or it does not fit.
KVStatus OsFindSoundFolder(char *buffer, size_t size);
// A modal critical alert "Kivaro ERROR" with "%s\n(%s %ld)\n" and the single
// button "Close Kivaro"; returns when the button is pressed.
void OsFatalAlert(const char *message, const char *fileName, long line);
// Called just before a prompt or a queued report is shown.
void OsFlushEvents();

// ---- folders, files and system facts ----------------------------------------------
// The data library folder (ending in "/") into the buffer; KV_OK only when
// it holds "K4DB".
KVStatus OsFindTushuguan(char *buffer, size_t size, const char *applicationFolder);
// The folder for the program's temporary files (the block file among them),
// on a disk where there is one: ending in "/"; empty when none fits.
void OsGetTempDir(char *buffer, size_t size);
// The login name; KV_NOT_OK (after a warning) when it cannot be had or does
// not fit.
KVStatus OsGetUserName(char *buffer, size_t size);
// The named file (a plain name, no folder part) in the user's preferences
// folder, opened with the fopen mode; a writing mode creates the folder when
// missing.  NULL when the path exceeds 511 bytes or the file cannot be opened.
FILE *OsOpenPreferencesFile(const char *fileName, const char *mode);
// 1 when the UTF-8 path lies inside the installed program's read-only tree
// (files there are never saved over), else 0; 0 for NULL.
int OsPathIsInsideApp(const char *path);
// Opens the file with the desktop's default application; KV_OK when that
// was accepted.
KVStatus OsOpenFile(const char *path);
// OsOpenFile for a file a document links to: only pictures, sounds, films
// and pages (.jpg .jpeg .gif .png .djvu .pdf .mov .mp3, any case);
// KV_NOT_OK and nothing opens for any other file.
KVStatus OsOpenForeignFile(const char *path);
// Asks the desktop to open the UTF-8 address in the user's browser; failures
// are not reported.
void OsOpenURL(const char *url);
// The libraries the shell draws and runs its windows with, as they report
// themselves at run time: one line each ("GTK version 3.24.38"), joined by
// newlines, into buffer (cut at size).
void OsToolkitVersionLines(char *buffer, size_t size);
// The kernel's release ("6.1.0-18-amd64"); KV_NOT_OK with "Version Unknown"
// when it cannot be had or does not fit.
KVStatus OsGetSystemVersion(char *buffer, size_t size);
// The main screen's size in points; 0 without a screen.
double OsScreenWidth();
double OsScreenHeight();

// ---- clocks ------------------------------------------------------------------------
// Milliseconds from a monotonic clock (an arbitrary origin); a change of the
// wall clock never moves it.  The headless backend lets tests inject it.
uint64_t OsClockMs();
// Seconds since 1970-01-01 UTC from the wall clock; -1 when it cannot be read.
int64_t OsClockSeconds();
// Arms the Stroking Box's one-shot timer (replacing an armed one): after
// `delayMs` the box's SkBoxTimer runs for the window.  A firing that comes
// while a nested loop runs is held back and happens when the loop ends.
void OsStartSkboxTimer(OsWin osWin, uint64_t delayMs);

// ---- panels ---------------------------------------------------------------------------
// The open panel for one file: KV_OK with the path when it is shorter than
// the buffer; KV_NOT_OK when cancelled or too long.
KVStatus OsChooseFile(char *buffer, size_t size);
// The open panel for one file, which is then opened into a window.
void OsOpenFileDialog();
// The save panel on the request (documents/ch_save.h): KV_OK with the chosen
// path in spec->path (512 bytes) and spec->format; KV_NOT_OK when cancelled.
struct SaveFileSpec;
KVStatus OsSaveFileDialog(SaveFileSpec *spec);
// The same, starting in `folder` (NULL: wherever the panel likes).
void OsOpenFileDialogIn(const char *folder);
// The save panel used to choose only a folder for the file of the 512-byte
// path: KV_OK with the chosen folder (no trailing slash) in the buffer;
// KV_NOT_OK when cancelled, and after the warning "The file name cannot be
// changed." when the user changed the name.
KVStatus OsSaveAsFixedName(char *path);
// Called with the chosen colour 0x00RRGGBB and the datum, once per change
// the user makes in the colour panel.
typedef void (*OsColorChosenProc)(uint32_t color, void *datum);
// Opens the colour panel on the colour of the cell for the window; the
// callback and datum stay remembered until the next request.  Nothing
// without such a window.
void OsChooseColor(const uint32_t *colorCell, OsWin osWin, OsColorChosenProc callback,
                   void *datum);
// The system font panel; the chosen face becomes fontNameSystemHZ and every
// window is redrawn.
void OsShowFontPanel();

// ---- OS windows ---------------------------------------------------------------------------
// Makes a window of a kind at a content rectangle, hidden until OsWinShow;
// OSWIN_NULL on failure.
OsWin OsWinCreate(const char *title, long kind, int resizable, double x, double y,
                  double width, double height);
// A document window with the model's content frame (cascaded), or with the
// new-window frame when `model` is OSWIN_NULL.
OsWin OsWinNewQiangWindow(OsWin model);
// The dialog window at (x, y) relative to the content of the current (or
// hidden) document window; not movable by the user when `movable` is 0.
OsWin OsWinNewDialog(int movable, double x, double y, double width, double height);
OsWin OsWinNewConversionBar(double x, double y, double width, double height);
OsWin OsWinNewStrokingBox(double x, double y, double width, double height);
OsWin OsWinNewBrushTool(double x, double y, double width, double height);
// Closes the window and forgets its number for good.
void OsWinClose(OsWin osWin);
// Visible, key and front; the whole content is marked for redrawing.
void OsWinShow(OsWin osWin);
// Off the screen; the window and its number stay.
void OsWinHide(OsWin osWin);
void OsWinSetTitle(OsWin osWin, const char *title);
// Moves and sizes the window to the new-window frame, fitted to the screen.
void OsWinSetFrame(OsWin osWin);
// Gives the content the size; its top-left corner stays.
void OsWinSetSize(OsWin osWin, double width, double height);
// The content rectangle, each value truncated toward zero; KV_NOT_OK (and
// `frame` untouched) when there is no such window.
KVStatus OsWinGetFrame(OsWin osWin, OsWinFrame *frame);
double OsWinContentLeft(OsWin osWin);
double OsWinContentTop(OsWin osWin);
double OsWinContentWidth(OsWin osWin);
double OsWinContentHeight(OsWin osWin);
// The window kind; 0 without a window.
long OsWinGetCategory(OsWin osWin);
void OsWinSetCategory(OsWin osWin, long kind);
// Marks the whole content, or a rectangle of it (view points), for redrawing;
// the shell later calls the core's drawing for the window.
void OsWinInvalidate(OsWin osWin);
void OsWinInvalidateRect(OsWin osWin, const KVRect *rect);
// Moves the event's window with the mouse until the button is released.
void OsWinDrag(KivaroEvent *mouseDown);
// The program window under the mouse, or OSWIN_NULL.
OsWin OsWindowUnderMouse();
// The mouse position on the screen in points, y from the top of the screen
// as window frames have it.
void OsGetMouseOnScreen(double *x, double *y);
// The mouse position in the window's view coordinates; (0, 0) without the
// window.
void OsGetMouseInWindow(OsWin osWin, double *x, double *y);
// Asks the window system not to reorder windows for the present click.
void OsPreventWindowOrdering();

// ---- drawing ----------------------------------------------------------------------------------
// The platform's view behind a Disco's window (opaque), or NULL.
struct OsContentView;
OsContentView *DiscoContentView(Disco *disco);
// Points to backing pixels: the value itself while printing or without a
// view.  A negative or fractional input, or result, is warned about (the
// conversion still runs).
double AdjustFromPointsToPixels(Disco *disco, double points);
// Backing pixels to points, sign kept.
double AdjustFromPixelsToPoints(Disco *disco, int32_t pixels);
// Draws the character with the system hanzi font in a cell of the width at
// the Disco's pen, or with width 0 only measures; the width, 0 when the font
// cannot show it.
int OsCharWidth(Disco *disco, uint32_t codePoint, int width);
// The same for a UTF-8 string (a base character and its variation selector),
// so the platform's font machinery applies the selector.
int OsDrawString(Disco *disco, const char *text, int width);

// ---- events and modal runs ---------------------------------------------------------------
// Takes one pending event, if any, and dispatches it, without waiting.
void OsDoOneEvent();
// 1 when the command key (Control) is held without shift in the current
// event.
int OsCommandKeyDown();
// Always 0 here: Escape reaches long jobs through the key route.
int OsEscapeKeyDown();
// Runs a nested loop for the window until OsStopModal.
void OsRunModal(OsWin osWin);
// Ends the innermost modal run (nothing when none runs).
void OsStopModal();

// ---- mouse tracker ----------------------------------------------------------------------------
// A tracking callback receives the press (kind 2), every drag (9), a timer
// event each tick (13), the release (10) and, when replaced by another
// tracker, one event of kind 12.
typedef void (*MouseTrackProc)(KivaroEvent *event, void *data);
// Registers the tracker and calls it at once with the event (made a
// mouse-down); an older tracker first receives kind 12 and is dropped.  The
// label names the tracking for the caller; nothing reads it.
void KivaroWaitForMouseUp(KivaroEvent *event, MouseTrackProc callback, OsWin osWin, void *data,
                          const char *label);
// 1 while a tracker is registered.
int MouseTrackerActive();
// Gives the event to the tracker (dropping the registration first for a
// mouse-up); KV_NOT_OK when none is registered.
KVStatus MouseTrackerDispatch(KivaroEvent *event);
// Drops the tracker without calling it.
void MouseTrackerClear();

// ---- cursors ---------------------------------------------------------------------------------
enum {
  CURSOR_TOOL_HAND = 0,
  CURSOR_TOOL_IBEAM = 1,
  CURSOR_TOOL_GRABBER = 2,
  CURSOR_TOOL_BRUSH = 3,
  CURSOR_TOOL_MOUTH = 4,
};
// Draws the cursor picture of a tool into the square (x, y, size), the light
// variant when `dark`; KV_NOT_OK (nothing drawn) for another tool.
KVStatus CursorDrawImage(Disco *disco, int tool, int dark, double x, double y, double size);
// Flag protocol on the flag that makes the tick re-evaluate the pointer shape.
int CursorNeedsUpdate(int op);
// Each setter clears CursorNeedsUpdate.
void CursorSetArrow();
void CursorSetHand();
void CursorSetGrabber();
void CursorSetIBeam();  // a light picture on dark backgrounds
void CursorSetBrush();
void CursorSetMouth();

// ---- menus ------------------------------------------------------------------------------------
// What the menus need of the current sub-window; all 0 without one.
struct MenuWindowState {
  int hasWindow;
  int modified;
  int documentKind;       // content kind 1, 34 or 51
  int anyModified;        // this or any other sub-window's text is modified
  int canReopen;
  int canDisableEditing;  // edit mode is on and may be turned off
  int canEnableEditing;   // edit mode is off and may be turned on
  int enablingExplains;   // Enable Editing would only explain why it cannot
};
void MenuGetWindowState(Wenjian *document, MenuWindowState *state);
// Menu 1 (Edit), then menus 0 and 2 to 7; the Window menu is untouched.
void MenuEnableAll(int on);
// Menus 0 and 2 to 7.
void MenuEnableAllButEdit(int on);
// Menu n (0 File .. 8 Window) whole, or its first item with the tag;
// nothing for a menu or tag that does not exist.
void MenuEnableMenu(int n, int on);
void MenuEnableItem(int n, int tag, int on);
void MenuCheckItem(int n, int tag, int on);
void MenuSetItemTitle(int n, int tag, const char *title);
// 1 while a one-line edit field is active: the menus it does not use are
// disabled; 0 forgets the field and enables them again.
void MenusForEditField(int on);
// The initial enabled state of the menu items (once, at display start).
void MenusInitialState();
// The text of the active one-line edit field (target of the Edit menu), or
// NULL.
void MenusSetEditField(Twxt *text);

// ---- pop-ups and context menus ------------------------------------------------------------
struct OsPopupList {
  const char *const *titles;  // `count` UTF-8 titles
  uint16_t selected;
  uint16_t count;
};
// Adds a 320 x 20 pop-up button at (x, y) of the dialog window with the
// titles and the selection; the choice is remembered.
KVStatus OsAddPopupButton(const OsPopupList *list, OsWin osWin, double x, double y);
// Stores the remembered choice in the list's selected index.
void OsGetPopupChoice(OsWin osWin, OsPopupList *list);
// The recent-searches menu below a dialog's edit field; item k carries the
// tag 99 + 256 * k and reaches the dialog through DialogEditMenuCommand.
void OsPopupFieldMenu(KivaroEvent *event, double x, double y, double minimumWidth);
// The document context menu at the event's point; the choice runs
// DoMenuCommand(event, tag).
void OsShowQiangPopupMenu(KivaroEvent *event, Qiang *qiang, Vindo *vindo);
// The toolbar's decoration menu; the choice runs ToolbarDecorationChoice.
void OsShowToolbarPopupMenu(KivaroEvent *event, Qiang *qiang);

// ---- system clipboard ---------------------------------------------------------------------
// Replaces the program clipboard by the system clipboard's text.
void ClipFromOS();
// Puts the program clipboard on the system clipboard as UTF-8 text (nothing
// for an empty program clipboard).
void ClipToOS();
// Counts the changes of the system clipboard the shell has seen (its owner
// changed, or a write); the tick reads the clipboard only after a change.
uint64_t OsClipChangeCount();

// ---- printing -----------------------------------------------------------------------------------
// The page set-up, one for the program.  Margins are always held in inches;
// the unit only changes how they are shown, typed and stored.
struct PrintSetup {
  float margins[4];  // left, right, top, bottom, inches (default 1.0 each)
  int pageNumbers;   // printPageNum: the page number under each page
  int pageBreaks;    // printPageBreak: page breaks shown in windows
  int color;         // printColor: print in the windows' colours
  int centimetres;   // the unit shown is cm, else inches
};
PrintSetup *PrintSetupGet();
void DoPrint(Vindo *vindo);
// Tells which pages the current sub-window shows and switches page breaks on.
void DoPaginate();
// Lines per printed page for the sub-window; 0 when it cannot be computed.
long PrintLinesPerPage(Vindo *vindo);
// The printMargins option: "%f %f %f %f %2s" (left, right, top, bottom in the
// unit, then "in" or "cm"); margins are held in inches.
char *PrintMarginsToString(char *buffer, size_t size);
// Exactly five items must be read, else nothing changes.
void PrintMarginsFromString(const char *text);
// Flag protocol on printColor (default 0), printPageBreak (1), printPageNum (1).
int OptPrintColor(int op);
int OptPrintPageBreak(int op);
int OptPrintPageNum(int op);

// ---- recent font files ----------------------------------------------------------------------
// The lists of recent hanzi and pinyin fonts (20 entries each, made on first
// use) take the name by the recent-item rule for `mode` (0 to the front; the
// preferences reader passes 1, 2, ... to rebuild the saved order).  An
// empty name is ignored.
void RecentHanziFontAdd(const char *name, int mode);
void RecentPinyinFontAdd(const char *name, int mode);
// Entry n from 1, or NULL.
const char *RecentHanziFontGet(int n);
const char *RecentPinyinFontGet(int n);
// Ask, then clear.
void RecentHanziFontClear();
void RecentPinyinFontClear();
// Asks whether to remove entry n (the file is missing, or shift was down)
// and removes it when confirmed.
void RecentFontAskRemove(int n, const char *fileName, int shiftDown, int hanzi);

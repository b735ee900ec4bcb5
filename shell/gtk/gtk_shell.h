// SPDX-License-Identifier: GPL-3.0-or-later
// The GTK backend's own parts: how GDK keys become the core's key codes,
// the windows behind OsWin numbers, the program's start and quit, and the
// seams its tests use.  Not for the core: the core sees core/os.h only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/os.h"

// The priority of the shell's repeating timers (the tick, the menus' sync,
// a window's owed drawing): below GTK's redraw.  While a long job runs the
// main loop takes one turn of sources every 100 ms, and a timer due at every
// turn at the events' priority kept the frame clock from ever painting: a
// progress box mapped meanwhile showed what lay under it.
constexpr int kBelowRedraw = GDK_PRIORITY_REDRAW + 10;

struct KivaroEvent;
struct KVRect;
struct Twxt;

// ---- keys --------------------------------------------------------------------------------------
// The code a key press gives the core, before numeric entry
// (KESpecialKeyEntry); 0 when the key gives none (a modifier alone, a key
// without a character).  `keyval` is what GDK made of the key with every
// modifier; `baseKeyval` the same key without Shift and Caps Lock.  With
// Control held (the command key) the command table is read from the base
// key and Shift stays a flag, so Control+Shift+` is 733 and Control+Shift+U
// gives Ü, whatever the layout puts on the shifted key.
uint32_t GtkKeyCode(guint keyval, guint baseKeyval, int shift, int control);
// The code points of input-method text; each byte that is no part of valid
// UTF-8 (a stray byte, an encoded surrogate, a NUL) becomes U+FFFD.
std::vector<uint32_t> GtkTextCodePoints(const char *utf8, size_t length);
// The Command key taken as the keyboard holds it now (asked of the X
// server), after a window of GTK's own that takes the keys (a panel, a
// context menu) has gone: a release of Control it took never reached a
// window of the program's.
void GtkShellFollowKeyboard();

// ---- windows -----------------------------------------------------------------------------------
// The toplevel and drawing area of a program window; NULL for none.
GtkWidget *GtkShellToplevel(OsWin osWin);
// The pointer shape the window shows: a system cursor's name ("text",
// "default", "pointer") or a picture ("ibeam", "grabber", "brush", "mouth",
// "hand") with " (light)" for the light picture of dark backgrounds; empty
// when the window shows none of these.
std::string GtkShellCursorName(OsWin osWin);
GtkWidget *GtkShellArea(OsWin osWin);
// The OsWin of a toplevel, 0 when it is none of the program's windows.
OsWin GtkShellOsWinOf(GtkWidget *toplevel);
// Replaces the window's input context by `context` (a reference is taken):
// tests drive preedit and commit through one of their own.
void GtkShellSetInputContext(OsWin osWin, GtkIMContext *context);
// The context's "commit" and "preedit-changed" as the window handles them
// (what the input context's signals call).
void GtkShellCommit(OsWin osWin, const char *text);
void GtkShellPreedit(OsWin osWin, const char *text, int cursorChars);
// The caret's rectangle as the window last gave it to its input context
// (area points; the top-left corner when the window shows no caret), where
// the input method puts its candidate window; false without a context.
bool GtkShellInputCursorLocation(OsWin osWin, GdkRectangle *rect);
// What the window's input method is composing is given up: the context is
// reset and the provisional text leaves the text (before a menu command).
void GtkShellEndComposing(OsWin osWin);

// ---- the first window's picture ----------------------------------------------------------------
// Begins making, on a thread, the picture of the first document window
// (width x height pixels, or more: the window's picture is then its top
// left) in memory the display shares, written white; with an X11 display,
// the thread then has that display read it once, so that the display's
// first read of it is not the first frame's.  Only the first call of a run
// does anything.
void GtkPictureBeginAhead(GdkDisplay *display, int width, int height);
// The same at the size of the default screen, before the first window's
// size is known (X11 only, up to a 4K screen's size, unscaled).
void GtkPictureBeginAheadForScreen();
// The picture begun ahead, for a window drawing at width x height pixels:
// an RGB24 image over the shared memory, attached to the window's display;
// NULL when none was begun, when the thread is still at work (it is not
// waited for), or when it does not fit this window or display (its memory
// is then let go).
cairo_surface_t *GtkPictureTake(GdkWindow *window, int width, int height);
// While held, the thread making the picture ahead does not end (tests; 10 s
// at most).
void GtkPictureHoldForTest(bool hold);
// Whether the thread making the picture ahead has done its work (tests).
bool GtkPictureMadeForTest();
// Whether the picture is one GtkPictureTake made.
bool GtkPictureIsShared(cairo_surface_t *picture);
// Before the picture is changed: waits until the display has read what was
// handed to it (nothing for other pictures).
void GtkPictureBeforeDrawing(cairo_surface_t *picture);
// Hands the display the parts of the picture within cr's clip, at cr's
// origin, when the picture is shared and cr draws to that display without
// scaling; false otherwise (the caller paints it with cairo).
bool GtkPicturePaint(cairo_surface_t *picture, cairo_t *cr);

// ---- start-up timing ---------------------------------------------------------------------------
// With KIVARO_START_TIMES naming a file, the moment each start-up stage
// begins is appended to it as "stage nanoseconds" lines (the system's
// monotonic clock), up to the first drawn frame, which ends the list with
// "libraries N" (shared objects loaded by then).  first_frame_bench reads it.
// Without the variable, nothing.
void GtkShellStartMark(const char *stage);
// The first window is drawn: the core's steps left to that moment run
// after it, when nothing else waits (or a second after the start at the
// latest, should no window be drawn).
void GtkShellFirstFrameDrawn();

// Hands the program's clipboard text to the desktop's clipboard manager,
// so that it outlives the program.
void GtkShellStoreClipboard();

// The colour and font panels while they are open (tests), else NULL.
GtkWidget *GtkShellColorPanel();
GtkWidget *GtkShellFontPanel();
// The pop-up button of a dialog window (tests), else NULL.
GtkWidget *GtkShellPopupButton(OsWin osWin);
// Pops the menu up (at `at` in the widget's window, else at the pointer)
// and waits until it closes; the "kivaro-tag" of the item chosen, or 0.
int GtkShellRunPopup(GtkWidget *menu, GtkWidget *over, const GdkRectangle *at);

// ---- menus ---------------------------------------------------------------------------------------
// A menu bar for the document window, following the menu model.
GtkWidget *GtkShellMenuBar(OsWin osWin);
// A window was drawn: the menus' items not yet made are made after it, when
// nothing else waits (the titles alone are made with the bar).
void GtkShellMenusDrawn();
// Whether the items of the window's menus have been made (tests).
bool GtkShellMenusMade(OsWin osWin);
// While held, a drawn window does not have its menus' items made; released,
// the next drawing makes them (tests of what works before any menu opened).
void GtkShellHoldMenuItems(bool hold);
// A Control key (a letter; Shift apart) as the menus' key equivalent: true
// when a menu item has it (and, when enabled, it was chosen).
bool GtkShellMenuKey(OsWin osWin, int letter, int shift);
// The title item of menu n in the window's bar (tests); NULL without one.
GtkWidget *GtkShellMenuTitle(OsWin osWin, int n);

// ---- the program ---------------------------------------------------------------------------------
// The kivaro program: checks the display, starts the application and runs it.
int KivaroGtkMain(int argc, char **argv);
// The core's start-up with the program's folder, the periodic tick and the
// first window (the application's start; tests of the program's windows).
void GtkShellStartCore();
// The user's quit request (Control+Q, SIGTERM): every window is asked
// (QuitAllQiangs); when all agree the core shuts down and the program ends
// with status 0.  Answers whether it ended.
bool GtkShellQuit();
// The open-file request of the desktop or the command line: a path that
// needs 512 bytes or more is refused (false), else it opens.
bool GtkShellOpenFile(const char *path);

// A window became or stopped being the active one: the application's own
// activity is looked at again when idle.
void GtkShellActivityChanged();

// ---- what the view gives the core --------------------------------------------------------------
// The view's events after the shell's own handling, to the core by window
// kind (the key route, the kind dispatcher, the tracker); the drawing of a
// window into `cr`; the text input-method text goes to.
void GtkCoreKey(OsWin osWin, long kind, KivaroEvent *event);
void GtkCoreMouseDown(OsWin osWin, long kind, KivaroEvent *event);
// After the tracker has had the mouse-up.
void GtkCoreMouseUp(OsWin osWin, long kind, KivaroEvent *event);
// A move with the button down: the tracker of the press that began it.
void GtkCoreMouseDragged(OsWin osWin, long kind, KivaroEvent *event);
void GtkCoreMouseMoved(OsWin osWin, long kind, KivaroEvent *event);
void GtkCoreRightMouseDown(OsWin osWin, long kind, KivaroEvent *event);
void GtkCoreScroll(OsWin osWin, long kind, double x, double y, double deltaY);
void GtkCoreDraw(OsWin osWin, long kind, cairo_t *cr, const KVRect *dirty);
// The input method's provisional text (caret: bytes into it) in the text
// the window's typing goes to, as its marked range; false when that text
// takes none (none is being edited).  Empty text, or Remove, takes it away.
bool GtkCoreSetMarkedText(OsWin osWin, long kind, const char *text, uint32_t caret);
void GtkCoreRemoveMarkedText(OsWin osWin, long kind);
// The caret's rectangle in the window (view points), a document's or a
// dialog's edit field's; false without one.
bool GtkCoreCaretRect(OsWin osWin, long kind, GdkRectangle *rect);
// Whether what is typed in the window now is text (and the input method's
// to compose): a document window's unless a question or a progress box is
// up, a dialog's while it shows edit fields.  A question's keys are its
// answers, and the Stroking Box's and the brush tool's are commands.
bool GtkCoreTakesTyping(OsWin osWin, long kind);
// The window's close button: true when the window may go.
bool GtkCoreShouldClose(OsWin osWin, long kind);
void GtkCoreMoved(OsWin osWin, long kind);
void GtkCoreResized(OsWin osWin, long kind);
void GtkCoreActivated(OsWin osWin, long kind, bool active);
void GtkCoreAppActive(bool active);
// The program's turning points: the first texts after start-up, a request
// for a window (activation with none), a file to open.
void GtkCoreLaunched();
void GtkCoreEnsureWindow();
void GtkCoreOpenFile(const char *path);

// ---- panels and printing ---------------------------------------------------------------------
// Runs a dialog in a nested loop with the menus off and the tick kept out
// (GtkShellAnswerPanels sees it); its response.
int GtkShellRunPanel(GtkWidget *panel);
// The paper of the session's page set-up (the locale's at first) becomes
// the paper the core lays pages out on.
void GtkShellKeepPaper();

// ---- test seams ----------------------------------------------------------------------------------
// The widget called `name` (gtk_widget_set_name) in the tree under root.
GtkWidget *GtkShellFindNamed(GtkWidget *root, const char *name);

// Called with each open or save panel once it is up, inside its modal run:
// tests answer the panels (set a name, respond) as a user would.
typedef void (*GtkShellPanelProc)(GtkWidget *panel, void *data);
void GtkShellAnswerPanels(GtkShellPanelProc answer, void *data);
// The item of the window's menu bar with the tag (the first in menu n), or
// NULL; activating it chooses it as a click would.
GtkWidget *GtkShellMenuItem(OsWin osWin, int n, int tag);
// The program's clock held still (OsClockMs then moves only by
// GtkShellAdvanceClockMs), and the Stroking Box's armed timer fired at once
// (false when none is armed).
void GtkShellHoldClock(bool hold);
void GtkShellAdvanceClockMs(uint64_t ms);
bool GtkShellFireSkboxTimer();
// The picture the window keeps of its content, as it was last drawn (what
// the screen shows of it); NULL before its first draw.
cairo_surface_t *GtkShellBacking(OsWin osWin);
// Called with every event the view makes, before it goes to the core.
typedef void (*GtkShellEventObserver)(const KivaroEvent *event, long kind, void *data);
void GtkShellObserveEvents(GtkShellEventObserver observer, void *data);

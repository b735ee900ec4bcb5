// SPDX-License-Identifier: GPL-3.0-or-later
// The in-memory platform backend.  Nothing here touches a display: windows
// are records in a table with a Cairo image surface each, panels and modal
// runs answer from a script, and whatever the core asks of other programs
// is recorded for the tests to read.
#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

#include "core/ch_bitmap.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_platform.h"
#include "core/ch_time.h"
#include "core/ch_utf8.h"
#include "shell/common/menu_model.h"
#include "shell/headless/headless.h"

#include "core/os.h"
#include "core/os_folder.h"
#include "documents/ch_open.h"
#include "documents/ch_save.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_event.h"
#include "windows/ch_qiang.h"
#include "windows/ch_toolbar.h"
#include "windows/ch_vindo.h"

namespace {

constexpr double DEFAULT_SCREEN_WIDTH = 1440;
constexpr double DEFAULT_SCREEN_HEIGHT = 900;
// Cairo's largest image side, and 256 MiB of ARGB32 pixels at most.
constexpr double SURFACE_MAX_SIDE = 32767;
// The limit is on the product as well as on each side: 32767 by 2048 is 67,106,816 pixels and
// passes, 32767 by 2049 goes over 67,108,864 and gets no surface.
constexpr double SURFACE_MAX_PIXELS = 64.0 * 1024 * 1024;

// The record owns its Cairo surface and gives it up in the destructor, so erasing a table entry or
// replacing the whole state frees the pixels. Copies of info share the raw pointer without owning
// it.
struct Window {
  HeadlessWindow info;
  ~Window() {
    if (info.surface) cairo_surface_destroy(info.surface);
  }
};

// All that the backend remembers, kept in one struct so that HeadlessReset can restore it by a
// single assignment. A new field needs a default that suits a fresh start. Scripted answers wait
// in deques and are used up from the front; what the core asked for is appended to vectors.
struct HeadlessState {
  int beeps = 0;
  std::vector<std::string> sounds;  // files played
  bool soundPlaying = false;
  int stopAnswer = 0;
  std::vector<HeadlessMessage> messages;
  std::vector<std::string> fatalAlerts;
  std::string tushuguan;
  std::string tempDir;
  std::string preferencesDir;

  double screenWidth = DEFAULT_SCREEN_WIDTH;
  double screenHeight = DEFAULT_SCREEN_HEIGHT;
  double backingScale = 1;
  // Empty means the real clock. A fixed time of 0 is still a fixed time, so test for a value and
  // not for nonzero.
  std::optional<uint64_t> clockMs;
  std::optional<int64_t> wallClock;
  double mouseX = 0, mouseY = 0;
  int commandKey = 0;

  // The last number given out. OsWinCreate raises it first, so closing a window does not free its
  // number for reuse before the next reset.
  OsWin lastOsWin = OSWIN_NULL;
  // The records are held by pointer so that their addresses stay put while other windows come and
  // go; Find and DiscoContentView hand those addresses out.
  std::map<OsWin, std::unique_ptr<Window>> windows;
  // Holds the same windows as the table, hidden ones included. OsWindowUnderMouse looks each one
  // up with at(), which throws on a number the table lacks, so both must change together.
  std::vector<OsWin> order;  // frontmost first
  HeadlessRect newWindowFrame = {0, 44, 800, 600};
  OsWin documentWindow = OSWIN_NULL;
  std::deque<std::pair<double, double>> drags;

  std::deque<std::function<void()>> events;
  std::deque<std::function<void(OsWin)>> modalScripts;
  std::vector<HeadlessModalRun> modalRuns;
  // Indexes and not pointers, because a nested run appends to modalRuns and may move its elements.
  std::vector<size_t> modalStack;  // indexes into modalRuns, innermost last

  // An empty optional is a scripted cancel; an empty queue has the same effect.
  std::deque<std::optional<std::string>> fileAnswers;
  // A path, or nothing for a cancel, with a format number; 0 leaves the format of the request as
  // it is.
  std::deque<std::pair<std::optional<std::string>, int>> saveAnswers;
  ShellSavePanel savePanel;  // the last save panel shown
  std::vector<ShellPopupItem> fieldMenu;  // the last edit-field menu
  std::vector<ShellPopupItem> toolbarMenu;  // the last toolbar menu
  int toolbarMenuChoice = 0;               // the tag the next toolbar menu answers
  std::vector<std::string> panelRequests;
  std::vector<std::string> filesToOpen;
  OsColorChosenProc colorCallback = nullptr;
  void *colorDatum = nullptr;
  bool colorPanelAsked = false;
  uint32_t colorPanelStart = 0;
  bool fontPanelShown = false;
  std::string systemFontName;

  std::vector<HeadlessPopupButton> popupButtons;
  uint16_t popupChoice = 0;
  std::vector<std::string> menuRequests;

  std::string cursor = "arrow";

  std::vector<ShellClipItem> clipboard;
  ShellClipReadResult clipReadFailure = SHELL_CLIP_READ_OK;
  ShellClipWriteResult clipWriteFailure = SHELL_CLIP_WRITE_OK;
  // Counts successful ShellClipWrite calls only, while clipChanges also rises when a test sets the
  // clipboard itself.
  int clipWrites = 0;
  uint64_t clipChanges = 0;

  std::vector<std::string> openedURLs;
  std::vector<std::string> openedFiles;
  KVStatus openFileResult = KV_OK;

  bool skboxArmed = false;
  OsWin skboxWin = OSWIN_NULL;
  uint64_t skboxDelay = 0;
  std::string printPath;  // where Print... writes its pages; empty: nowhere
  uint64_t printFirst = 1, printLast = 0;
  std::deque<std::function<bool(PrintSetupPanel *)>> pageSetupAnswers;
  PrintSetupPanel pageSetupShown{};
};

// One object for the whole process, made on first use. A reset assigns into it, so a reference to
// the state stays good across a reset, but pointers to its windows and iterators into its lists do
// not.
HeadlessState &H() {
  static HeadlessState h;
  return h;
}

// Null for OSWIN_NULL and for a number not in the table. The pointer is good until that window is
// closed or the backend is reset.
Window *Find(OsWin osWin) {
  if (osWin == OSWIN_NULL) return nullptr;
  auto it = H().windows.find(osWin);
  return it == H().windows.end() ? nullptr : it->second.get();
}

// A surface of the content at the backing scale; NULL when Cairo cannot make
// one that large, or it would exceed what a test machine should hold.
cairo_surface_t *MakeSurface(double width, double height) {
  double scale = H().backingScale;
  // Rounded up so that a partial pixel at the edge still has room: a width of 100.2 at scale 1.5
  // is 150.3 and gives 151 pixels. Negative sizes count as 0.
  double w = std::ceil(std::max(0.0, width) * scale);
  double h = std::ceil(std::max(0.0, height) * scale);
  // Written as a negated "fits" so that a NaN, such as 0 times an infinite scale, fails the test
  // too. It must come before the casts, as turning an oversized double into an int is undefined.
  if (!(w <= SURFACE_MAX_SIDE && h <= SURFACE_MAX_SIDE && w * h <= SURFACE_MAX_PIXELS))
    return nullptr;
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w),
                                                  static_cast<int>(h));
  // Cairo reports failure through an error surface and not through a null pointer, so the status
  // has to be asked.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  return s;
}

// Moving a window keeps its surface and what was drawn on it; a new size brings a fresh, blank
// surface. Nothing is marked invalid here: callers that need a redraw call MarkWhole afterwards.
void SetContentRect(Window *w, double x, double y, double width, double height) {
  // A missing surface counts as a change of size, so one that could not be made earlier is tried
  // again on the next call.
  bool resized = width != w->info.width || height != w->info.height || !w->info.surface;
  w->info.x = x;
  w->info.y = y;
  w->info.width = width;
  w->info.height = height;
  if (resized) {
    if (w->info.surface) cairo_surface_destroy(w->info.surface);
    w->info.surface = MakeSurface(width, height);
  }
}

// Takes the window out of the order first, so it is listed once: with 3, 1, 2 in the order,
// raising 2 gives 2, 3, 1.
void BringToFront(OsWin osWin) {
  auto &order = H().order;
  order.erase(std::remove(order.begin(), order.end(), osWin), order.end());
  order.insert(order.begin(), osWin);
}

// The whole content covers every mark before it, which go (as a window
// system merges a window's invalid region): a window invalidated whole
// again and again keeps one record.
void MarkWhole(Window *w) {
  w->info.invalid.clear();
  // In content coordinates, so the origin is 0, 0 wherever the window stands. Call this after a
  // resize, since it reads the current size.
  w->info.invalid.push_back({0, 0, w->info.width, w->info.height});
}

// Moves the rectangle onto the screen where it fits (a larger one keeps its
// size and goes to the top left).
void ClampToScreen(HeadlessRect &r) {
  const HeadlessState &h = H();
  if (h.screenWidth <= 0 || h.screenHeight <= 0) return;
  // The max comes last, so the left edge wins when the rectangle is too wide. On a 1440 screen a
  // width of 800 at x 900 moves to 640; a width of 2000 gives at most -560 and so ends at 0.
  r.x = std::max(0.0, std::min(r.x, h.screenWidth - r.width));
  r.y = std::max(0.0, std::min(r.y, h.screenHeight - r.height));
}

}  // namespace

// ---- control ---------------------------------------------------------------------------------

void HeadlessReset() {
  // The dialog's window goes with the others: window numbers start again.
  DialogReset();
  // Has to be read before the next line wipes the clock setting.
  bool wasFixed = H().clockMs.has_value();
  // Destroys each window record and its surface and drops scripts and recordings not yet used.
  H() = HeadlessState{};
  ShellForgetCharWidths();
  // Back on the real clock: the tick clock counts from it anew.
  if (wasFixed) TimeResetForTest();
  ShellCommonReset();
  MouseTrackerClear();
}
// No loop runs here to end: the caller sees the end (ShellEnded).
void ShellEndRun() {}

int HeadlessBeepCount() { return H().beeps; }
const std::vector<HeadlessMessage> &HeadlessMessages() { return H().messages; }
// Decides how an unscripted dialog's check box is left when OsRunModal cancels it.
void HeadlessSetStopAnswer(int checked) { H().stopAnswer = checked; }
const std::vector<std::string> &HeadlessFatalAlerts() { return H().fatalAlerts; }
void HeadlessSetTushuguan(const std::string &path) { H().tushuguan = path; }
void HeadlessSetTempDir(const std::string &path) { H().tempDir = path; }
void HeadlessSetPreferencesDir(const std::string &path) { H().preferencesDir = path; }

void HeadlessSetScreenSize(double width, double height) {
  H().screenWidth = width;
  H().screenHeight = height;
}
// Zero, negative and NaN scales become 1. Windows that exist keep their present surface until
// their next change of size, while ShellBackingScale reports the new scale at once.
void HeadlessSetBackingScale(double scale) { H().backingScale = scale > 0 ? scale : 1; }
void HeadlessSetClockMs(uint64_t ms) {
  // From the real clock to a fixed one the tick clock counts anew; setting a
  // fixed clock again moves it like any clock change.
  if (!H().clockMs) TimeResetForTest();
  H().clockMs = ms;
}
void HeadlessAdvanceClockMs(uint64_t ms) {
  // Coming from the real clock, the fixed one starts at the present reading, so time goes on
  // without a jump and then stands still until it is moved again.
  if (!H().clockMs) H().clockMs = TimeMonotonicMs();
  *H().clockMs += ms;
}
void HeadlessSetWallClock(int64_t secondsSince1970) { H().wallClock = secondsSince1970; }
void HeadlessSetMouse(double screenX, double screenY) {
  H().mouseX = screenX;
  H().mouseY = screenY;
}
void HeadlessSetCommandKey(int down) { H().commandKey = down ? 1 : 0; }

// The record is the live one and changes with the window; do not keep the pointer past OsWinClose
// or a reset.
const HeadlessWindow *HeadlessWindowGet(OsWin osWin) {
  Window *w = Find(osWin);
  return w ? &w->info : nullptr;
}
// Returns a copy, so a test can close or raise windows while it walks the list.
std::vector<OsWin> HeadlessWindowOrder() { return H().order; }
std::vector<HeadlessRect> HeadlessTakeInvalidations(OsWin osWin) {
  Window *w = Find(osWin);
  if (!w) return {};
  std::vector<HeadlessRect> taken;
  // The swap leaves the window's list empty, so a second call returns nothing until something new
  // is invalidated.
  taken.swap(w->info.invalid);
  return taken;
}
void HeadlessResizeWindow(OsWin osWin, double width, double height) {
  if (Window *w = Find(osWin)) {
    SetContentRect(w, w->info.x, w->info.y, width, height);
    // After the rectangle is set, because the mark covers the new size.
    MarkWhole(w);
  }
}
void HeadlessSetNewWindowFrame(double x, double y, double width, double height) {
  H().newWindowFrame = {x, y, width, height};
}
// While this is set, OsWinNewDialog places dialogs relative to it and does not look for the
// current Qiang. Closing the window clears it.
void HeadlessSetDocumentWindow(OsWin osWin) { H().documentWindow = osWin; }
void HeadlessScriptDrag(double dx, double dy) { H().drags.emplace_back(dx, dy); }

// Events wait here until OsDoOneEvent runs them, one for each call, oldest first.
void HeadlessPostEvent(std::function<void()> event) { H().events.push_back(std::move(event)); }
int HeadlessPendingEvents() { return static_cast<int>(H().events.size()); }
// Each script serves one OsRunModal call, in the order given, and is passed the window that runs.
void HeadlessScriptModal(std::function<void(OsWin)> script) {
  H().modalScripts.push_back(std::move(script));
}
const std::vector<HeadlessModalRun> &HeadlessModalRuns() { return H().modalRuns; }
int HeadlessModalDepth() { return static_cast<int>(H().modalStack.size()); }

void HeadlessScriptSaveFile(std::optional<std::string> path, int format) {
  H().saveAnswers.emplace_back(std::move(path), format);
}

void HeadlessScriptChooseFile(std::optional<std::string> path) {
  H().fileAnswers.push_back(std::move(path));
}
const std::vector<std::string> &HeadlessPanelRequests() { return H().panelRequests; }
const ShellSavePanel &HeadlessLastSavePanel() { return H().savePanel; }
const std::vector<ShellPopupItem> &HeadlessFieldMenu() { return H().fieldMenu; }
const std::vector<ShellPopupItem> &HeadlessToolbarMenu() { return H().toolbarMenu; }
void HeadlessScriptToolbarMenu(int tag) { H().toolbarMenuChoice = tag; }
const std::vector<std::string> &HeadlessFilesToOpen() { return H().filesToOpen; }
// False when no colour panel was asked for; true otherwise, even without a callback. The panel
// counts as still open afterwards, so a test can choose again and the same callback runs again.
// The top byte of the colour is dropped.
bool HeadlessChooseColor(uint32_t color) {
  if (!H().colorPanelAsked) return false;
  if (H().colorCallback) H().colorCallback(color & 0x00FFFFFFu, H().colorDatum);
  return true;
}
uint32_t HeadlessColorPanelStart() { return H().colorPanelStart; }
bool HeadlessChooseFont(const std::string &name) {
  if (!H().fontPanelShown) return false;
  H().systemFontName = name;
  return true;
}
const std::string &HeadlessSystemFontName() { return H().systemFontName; }

const std::vector<HeadlessPopupButton> &HeadlessPopupButtons() { return H().popupButtons; }
// Call this after the button is added: OsAddPopupButton sets the choice to the list's own
// selection.
void HeadlessSelectPopup(uint16_t index) { H().popupChoice = index; }
const std::vector<std::string> &HeadlessMenuRequests() { return H().menuRequests; }
bool HeadlessMenuEnabled(int menu) {
  // The range is checked before the menu is looked up, so a number outside it gives false.
  MenuModelMenu *m = menu >= 0 && menu <= MENU_WINDOW ? MenuModelGet(menu) : nullptr;
  return m && m->enabled;
}
bool HeadlessMenusLimitedForField() { return MenuFieldActive(); }
Twxt *HeadlessEditField() { return MenuEditField(); }

const std::string &HeadlessCursor() { return H().cursor; }

void HeadlessClipboardSetText(const std::string &utf8) {
  H().clipChanges++;
  H().clipboard.clear();
  // An empty text leaves a clipboard without items, not one item with empty text, though it still
  // counts as a change.
  if (!utf8.empty()) H().clipboard.push_back({{{SHELL_CLIP_UTF8, utf8}}});
}
void HeadlessClipboardSetItems(const std::vector<ShellClipItem> &items) {
  H().clipChanges++;
  H().clipboard = items;
}
const std::vector<ShellClipItem> &HeadlessClipboardItems() { return H().clipboard; }
std::string HeadlessClipboardText() {
  if (H().clipboard.empty()) return "";
  // Looks only at the first item and returns its first UTF-8 flavour; text in later items is not
  // found.
  for (const ShellClipFlavorData &f : H().clipboard.front().flavors)
    if (f.flavor == SHELL_CLIP_UTF8) return f.bytes;
  return "";
}
// The results stay in force for each later read and write until they are set again or the backend
// is reset.
void HeadlessClipboardFailures(ShellClipReadResult read, ShellClipWriteResult write) {
  H().clipReadFailure = read;
  H().clipWriteFailure = write;
}
int HeadlessClipboardWriteCount() { return H().clipWrites; }

const std::vector<std::string> &HeadlessOpenedURLs() { return H().openedURLs; }
const std::vector<std::string> &HeadlessOpenedFiles() { return H().openedFiles; }
void HeadlessSetOpenFileResult(KVStatus status) { H().openFileResult = status; }

void HeadlessSetPrintOutput(const std::string &path, uint64_t first, uint64_t last) {
  H().printPath = path;
  H().printFirst = first;
  H().printLast = last;
}
void HeadlessScriptPageSetup(std::function<bool(PrintSetupPanel *)> answer) {
  H().pageSetupAnswers.push_back(std::move(answer));
}
const PrintSetupPanel &HeadlessLastPageSetup() { return H().pageSetupShown; }

// ---- sounds and alerts -----------------------------------------------------------------------

void OsBeep() { H().beeps++; }

// The headless player records what it was asked to play; the sound "plays"
// until it is stopped.
KVStatus OsPlaySoundFile(const char *path) {
  if (!path || !*path) return KV_ERR_PARAM;
  H().sounds.push_back(path);
  H().soundPlaying = true;
  return KV_OK;
}
int OsSoundIsPlaying() { return H().soundPlaying ? 1 : 0; }
void OsStopSound() { H().soundPlaying = false; }
const std::vector<std::string> &HeadlessPlayedSounds() { return H().sounds; }

void OsFatalAlert(const char *message, const char *fileName, long line) {
  char text[1000];
  // Fields are joined by bars, so "Disk full" from a.cpp at 12 reads "Disk full|a.cpp|12". Text
  // beyond 999 characters is cut. The alert is recorded before it is passed on to the console.
  snprintf(text, sizeof text, "%s|%s|%ld", message, fileName, line);
  H().fatalAlerts.push_back(text);
  ConsoleFatalAlert(message, fileName, line);
}

void OsFlushEvents() {}


// ---- folders, files and system facts ---------------------------------------------------------

KVStatus OsFindTushuguan(char *buffer, size_t size, const char *applicationFolder) {
  // A folder named by the test takes the place of the search: if it does not hold, the call fails
  // and no other place is tried.
  if (!H().tushuguan.empty()) {
    std::string p = H().tushuguan;
    if (p.back() != '/') p += '/';
    // One more for the terminating NUL: "/a/lib" becomes "/a/lib/", 7 characters, and needs a
    // buffer of 8.
    if (p.size() + 1 > size) return KV_NOT_OK;
    snprintf(buffer, size, "%s", p.c_str());
    return PathHasK4DB(buffer) ? KV_OK : KV_NOT_OK;
  }
  return PathSearchTushuguan(buffer, size, applicationFolder);
}

void OsGetTempDir(char *buffer, size_t size) { ShellTempDir(H().tempDir, buffer, size); }

FILE *OsOpenPreferencesFile(const char *fileName, const char *mode) {
  return ShellOpenPreferencesFile(H().preferencesDir, fileName, mode);
}

KVStatus OsOpenFile(const char *path) {
  if (!path) return KV_NOT_OK;
  // Recorded whatever result the test has set, so a failing open can be checked as well.
  H().openedFiles.push_back(path);
  return H().openFileResult;
}

void OsOpenURL(const char *url) {
  if (url) H().openedURLs.push_back(url);
}

void OsToolkitVersionLines(char *buffer, size_t size) {
  if (buffer && size)
    snprintf(buffer, size, "No window toolkit (headless backend)\nCairo version %s",
             cairo_version_string());
}

double OsScreenWidth() { return std::max(0.0, H().screenWidth); }
double OsScreenHeight() { return std::max(0.0, H().screenHeight); }

// ---- clocks ------------------------------------------------------------------------------------

void OsStartSkboxTimer(OsWin osWin, uint64_t delayMs) {
  // There is one timer: starting it again replaces the window and the delay. The delay is only
  // noted, and time passing does not fire it; HeadlessFireSkboxTimer does.
  H().skboxArmed = true;
  H().skboxWin = osWin;
  H().skboxDelay = delayMs;
}
bool HeadlessSkboxTimer(OsWin *osWin, uint64_t *delayMs) {
  // Window and delay are filled in even when the timer is not armed; they are then those of the
  // last start, so go by the returned value.
  if (osWin) *osWin = H().skboxWin;
  if (delayMs) *delayMs = H().skboxDelay;
  return H().skboxArmed;
}
bool HeadlessFireSkboxTimer() {
  if (!H().skboxArmed) return false;
  // Disarmed before the handler runs, so that a handler which starts the timer again leaves it
  // armed.
  H().skboxArmed = false;
  ShellSkboxTimerFired(H().skboxWin);
  return true;
}

uint64_t OsClockMs() { return H().clockMs ? *H().clockMs : TimeMonotonicMs(); }

int64_t OsClockSeconds() {
  return H().wallClock ? *H().wallClock : ShellWallClockSeconds();
}

// ---- panels ----------------------------------------------------------------------------------------

namespace {
// Takes the next scripted path. A scripted cancel and an empty queue both give nothing, and
// callers treat them alike.
std::optional<std::string> NextFileAnswer() {
  if (H().fileAnswers.empty()) return std::nullopt;
  std::optional<std::string> answer = std::move(H().fileAnswers.front());
  H().fileAnswers.pop_front();
  return answer;
}
}  // namespace

KVStatus OsChooseFile(char *buffer, size_t size) {
  H().panelRequests.push_back("ChooseFile");
  std::optional<std::string> path = NextFileAnswer();
  // The size must leave room for the NUL, so a path of 10 characters needs a buffer of 11. A path
  // that does not fit is answered like a cancel, and its script entry is used up all the same.
  if (!path || !buffer || path->size() >= size) return KV_NOT_OK;
  memcpy(buffer, path->c_str(), path->size() + 1);
  return KV_OK;
}

// Answered from the same script as the open panels.
KVStatus OsChooseFolder(char *buffer, size_t size) {
  H().panelRequests.push_back("ChooseFolder");
  std::optional<std::string> path = NextFileAnswer();
  if (!path || !buffer || path->size() >= size) return KV_NOT_OK;
  memcpy(buffer, path->c_str(), path->size() + 1);
  return KV_OK;
}

void OsOpenFileDialog() { OsOpenFileDialogIn(ShellPanelFolder().c_str()); }

void OsOpenFileDialogIn(const char *folder) {
  H().panelRequests.push_back(folder ? std::string("OpenFileDialogIn ") + folder
                                     : std::string("OpenFileDialogIn"));
  std::optional<std::string> path = NextFileAnswer();
  if (path && path->size() < KV_PATH_MAX) {
    // Listed before the open starts, so the path is on record however the open turns out.
    H().filesToOpen.push_back(*path);
    OpenFileFromOs(nullptr, path->c_str());
  }
}

KVStatus OsSaveFileDialog(SaveFileSpec *spec) {
  H().panelRequests.push_back("SaveFileDialog");
  if (!spec || !spec->path) return KV_NOT_OK;
  // Prepared before the script is looked at, so HeadlessLastSavePanel shows what the user would
  // have seen even when the answer is a cancel.
  ShellSavePanelPrepare(spec, ShellPanelFolder(), &H().savePanel);
  if (H().saveAnswers.empty()) return KV_NOT_OK;
  auto answer = std::move(H().saveAnswers.front());
  H().saveAnswers.pop_front();
  // A format of 0 keeps the one in the request. A cancel is not decided here: it goes on to
  // ShellSavePanelFinish as a null path.
  if (answer.second) spec->format = answer.second;
  // A scripted answer is the final path, extension and all.
  return ShellSavePanelFinish(spec, H().savePanel, answer.first ? answer.first->c_str() : nullptr,
                              -1, false);
}

void OsChooseColor(const uint32_t *colorCell, OsWin osWin, OsColorChosenProc callback,
                   void *datum) {
  // A request for a window that does not exist leaves no trace: nothing is recorded and the
  // earlier callback stays.
  if (!Find(osWin)) return;
  H().panelRequests.push_back("ColorPanel");
  H().colorPanelAsked = true;
  H().colorPanelStart = colorCell ? (*colorCell & 0x00FFFFFFu) : 0;
  // Callback and datum are kept as given and used by later HeadlessChooseColor calls, so what the
  // datum points to must last until another request replaces it or the backend is reset.
  H().colorCallback = callback;
  H().colorDatum = datum;
}

void OsShowFontPanel() {
  H().panelRequests.push_back("FontPanel");
  H().fontPanelShown = true;
}

// ---- OS windows ------------------------------------------------------------------------------

OsWin OsWinCreate(const char *title, long kind, int resizable, double x, double y,
                  double width, double height) {
  auto w = std::make_unique<Window>();
  w->info = HeadlessWindow{};
  OsWin osWin = ++H().lastOsWin;
  w->info.osWin = osWin;
  w->info.kind = kind;
  w->info.title = title ? title : "";
  w->info.resizable = resizable != 0;
  w->info.movable = true;
  // Must follow the value initialisation above: with no surface in the record yet, this call makes
  // the first one.
  SetContentRect(w.get(), x, y, width, height);
  H().windows[osWin] = std::move(w);
  H().order.push_back(osWin);  // behind every window until shown
  return osWin;
}

OsWin OsWinNewQiangWindow(OsWin model) {
  HeadlessRect r = H().newWindowFrame;
  OsWinFrame frame;
  // Fails when the model is OSWIN_NULL or not in the table; the window then takes the frame the
  // test set, cut to whole numbers as OsWinGetFrame does for a model.
  bool cascade = OsWinGetFrame(model, &frame) == KV_OK;
  if (cascade)
    r = {static_cast<double>(frame.x), static_cast<double>(frame.y),
         static_cast<double>(frame.width), static_cast<double>(frame.height)};
  else
    r = {std::trunc(r.x), std::trunc(r.y), std::trunc(r.width), std::trunc(r.height)};
  OsWin osWin = OsWinCreate("Kivaro", OSWIN_KIND_DOCUMENT, 1, r.x, r.y, r.width, r.height);
  Window *w = Find(osWin);
  if (cascade && w) {
    // The model's position goes in and the next one comes out in the same variables. The window
    // was made at the model's place first; moving it keeps its surface because the size is
    // unchanged.
    ShellCascadeNext(r.x, r.y, &r.x, &r.y);
    SetContentRect(w, r.x, r.y, r.width, r.height);
  }
  return osWin;
}

OsWin OsWinNewDialog(int movable, double x, double y, double width, double height) {
  // Without any document window (start-up, tools, most tests) the dialog
  // stands on the screen itself; that is no error to report.
  OsWin document = H().documentWindow;
  // The window set by the test comes first, then the one of the current Qiang, then that of the
  // hidden Qiang.
  if (!document) {
    Qiang *q = QiangCurrent();
    if (!q) q = QiangHidden();
    Disco *d = q ? QiangDisco(q) : nullptr;
    document = d ? d->osWin : OSWIN_NULL;
  }
  // The position is given relative to the document's content: 100, 50 over a document at 0, 44
  // becomes 100, 94 on the screen. With no document window found it is taken as a screen position.
  if (Window *doc = Find(document)) {
    x += doc->info.x;
    y += doc->info.y;
  }
  OsWin osWin = OsWinCreate("Dialog - Kivaro", OSWIN_KIND_DIALOG, 0, x, y, width, height);
  if (Window *w = Find(osWin)) w->info.movable = movable != 0;
  return osWin;
}

void OsWinClose(OsWin osWin) {
  if (!Find(osWin)) return;
  // A later dialog must not be placed by a window that is gone; it falls back to the current
  // Qiang.
  if (H().documentWindow == osWin) H().documentWindow = OSWIN_NULL;
  auto &order = H().order;
  order.erase(std::remove(order.begin(), order.end(), osWin), order.end());
  // Destroys the record and its surface. The order was cleared just before, so the two lists agree
  // again.
  H().windows.erase(osWin);
}

void OsWinShow(OsWin osWin) {
  Window *w = Find(osWin);
  if (!w) return;
  w->info.visible = true;
  // Counts calls, so showing a window that is already visible adds one too.
  w->info.showCount++;
  BringToFront(osWin);
  MarkWhole(w);
}

void OsWinHide(OsWin osWin) {
  // Surface, size and place in the order all stay; the window just stops taking the mouse in
  // OsWindowUnderMouse.
  if (Window *w = Find(osWin)) w->info.visible = false;
}

void OsWinSetTitle(OsWin osWin, const char *title) {
  if (Window *w = Find(osWin)) w->info.title = title ? title : "";
}

void OsWinSetFrame(OsWin osWin) {
  Window *w = Find(osWin);
  if (!w) return;
  // A copy, so fitting it to the screen leaves the frame the test set unchanged for later windows.
  HeadlessRect r = H().newWindowFrame;
  ClampToScreen(r);
  SetContentRect(w, r.x, r.y, r.width, r.height);
  MarkWhole(w);
}

KVStatus OsWinGetFrame(OsWin osWin, OsWinFrame *frame) {
  Window *w = Find(osWin);
  if (!w || !frame) return KV_NOT_OK;
  // The casts cut toward zero, so 10.9 is reported as 10; OsWinContentLeft and its companions
  // return the full value.
  frame->x = static_cast<int64_t>(w->info.x);
  frame->y = static_cast<int64_t>(w->info.y);
  frame->width = static_cast<int64_t>(w->info.width);
  frame->height = static_cast<int64_t>(w->info.height);
  return KV_OK;
}

double OsWinContentLeft(OsWin osWin) {
  Window *w = Find(osWin);
  // An unknown window gives 0, which cannot be told from a window at the screen's left edge.
  return w ? w->info.x : 0;
}
double OsWinContentTop(OsWin osWin) {
  Window *w = Find(osWin);
  return w ? w->info.y : 0;
}
double OsWinContentWidth(OsWin osWin) {
  Window *w = Find(osWin);
  return w ? w->info.width : 0;
}
double OsWinContentHeight(OsWin osWin) {
  Window *w = Find(osWin);
  return w ? w->info.height : 0;
}

long OsWinGetCategory(OsWin osWin) {
  Window *w = Find(osWin);
  return w ? w->info.kind : 0;
}

void OsWinSetCategory(OsWin osWin, long kind) {
  if (Window *w = Find(osWin)) w->info.kind = kind;
}

void OsWinInvalidate(OsWin osWin) {
  if (Window *w = Find(osWin)) MarkWhole(w);
}

void OsWinInvalidateRect(OsWin osWin, const KVRect *rect) {
  Window *w = Find(osWin);
  if (!w || !rect) return;
  // Added as given, in order, without clipping or merging; the next MarkWhole replaces them all.
  w->info.invalid.push_back({rect->x, rect->y, rect->width, rect->height});
}

OsWin OsWindowUnderMouse() {
  const HeadlessState &h = H();
  for (OsWin osWin : h.order) {
    const Window *w = h.windows.at(osWin).get();
    const HeadlessWindow &i = w->info;
    // The right and bottom edges are outside: a window at 0 with width 800 takes 799.9 but not
    // 800, so windows side by side do not both claim a point. The order runs front to back, so the
    // first hit is the topmost window.
    if (i.visible && h.mouseX >= i.x && h.mouseX < i.x + i.width && h.mouseY >= i.y &&
        h.mouseY < i.y + i.height)
      return osWin;
  }
  return OSWIN_NULL;
}

void OsGetMouseOnScreen(double *x, double *y) {
  if (x) *x = H().mouseX;
  if (y) *y = H().mouseY;
}

void OsWinSetSize(OsWin osWin, double width, double height) {
  HeadlessResizeWindow(osWin, width, height);
}

void OsGetMouseInWindow(OsWin osWin, double *x, double *y) {
  Window *w = Find(osWin);
  // Screen position less the content's origin: 100, 60 over a window at 0, 44 gives 100, 16. The
  // result may be negative or beyond the content; an unknown window gives 0, 0.
  double mx = w ? H().mouseX - w->info.x : 0;
  double my = w ? H().mouseY - w->info.y : 0;
  if (x) *x = mx;
  if (y) *y = my;
}

void OsWinDrag(KivaroEvent *mouseDown) {
  Window *w = Find(KEGetOsWin(mouseDown));
  // With no such window the scripted drag is not used up and waits for the next one.
  if (!w || H().drags.empty()) return;
  // Binds to a copy of the pair; a reference would point at a removed element after the pop.
  auto [dx, dy] = H().drags.front();
  H().drags.pop_front();
  SetContentRect(w, w->info.x + dx, w->info.y + dy, w->info.width, w->info.height);
}

void OsPreventWindowOrdering() {}

double ShellBackingScale(OsWin osWin) { return Find(osWin) ? H().backingScale : 0; }

// ---- events and modal runs -------------------------------------------------------------------

void OsDoOneEvent() {
  if (H().events.empty()) return;
  // Taken off the queue before it runs, so an event may post others, call OsDoOneEvent again or
  // reset the backend without running itself twice or having its function destroyed under it.
  std::function<void()> event = std::move(H().events.front());
  H().events.pop_front();
  event();
}

int OsCommandKeyDown() { return H().commandKey; }
int OsEscapeKeyDown() { return 0; }

void OsRunModal(OsWin osWin) {
  HeadlessState &h = H();
  size_t run = h.modalRuns.size();
  // Whether a script was waiting is noted now, before the script is taken from the queue.
  h.modalRuns.push_back({osWin, !h.modalScripts.empty(), false});
  bool dialog = osWin != OSWIN_NULL && osWin == DialogOsWin();
  if (dialog) {
    const char *l1 = DialogLine1(), *l2 = DialogLine2();
    // The texts are copied before any script or cancel runs, since either may change or close the
    // dialog.
    h.messages.push_back({l1 ? l1 : "", l2 ? l2 : "", DialogCheckText() != nullptr});
  }
  if (h.modalScripts.empty()) {
    // Nobody scripted this dialog: the user ticks the check box as told
    // (HeadlessSetStopAnswer) and presses Escape, which every dialog takes
    // as Cancel or, with a single button, as that button.
    if (dialog) {
      if (DialogCheckText()) DialogCheckState(h.stopAnswer ? OPT_SET : OPT_CLEAR);
      // On the stack while the cancel runs, so that an OsStopModal coming from it marks this run.
      h.modalStack.push_back(run);
      ShellModalEnter();
      DialogCancel();
      ShellModalLeave();
      // DialogCancel may lead to other code that resets the backend; the run is popped only if it
      // is still the innermost.
      if (!H().modalStack.empty() && H().modalStack.back() == run) H().modalStack.pop_back();
    }
    // An unscripted run of a window that is not the dialog ends here at once: it stays in
    // modalRuns, marked neither as scripted nor as stopped.
    return;
  }
  // Moved out of the queue before it runs, because a script that opens a second modal window needs
  // the next entry for that run.
  std::function<void(OsWin)> script = std::move(h.modalScripts.front());
  h.modalScripts.pop_front();
  h.modalStack.push_back(run);
  ShellQuestionEnter();
  script(osWin);
  ShellQuestionLeave();
  // The script may have reset the backend (a test tearing down inside it).
  if (!H().modalStack.empty() && H().modalStack.back() == run) H().modalStack.pop_back();
}

void OsStopModal() {
  HeadlessState &h = H();
  if (h.modalStack.empty()) return;
  // Marks the innermost run and does not end it; OsRunModal returns when its script does. If run
  // 0's script starts run 1, the stack is 0, 1 and a stop marks 1; once that run returns, the next
  // stop marks 0.
  h.modalRuns[h.modalStack.back()].stopped = true;
}

// ---- cursors -------------------------------------------------------------------------------------

namespace {
void SetCursor(const char *shape) {
  H().cursor = shape;
  CursorNeedsUpdate(OPT_CLEAR);
}
}  // namespace

void CursorSetArrow() { SetCursor("arrow"); }
void CursorSetHand() { SetCursor("hand"); }
void CursorSetGrabber() { SetCursor("grabber"); }
void CursorSetIBeam() { SetCursor("ibeam"); }
void CursorSetBrush() { SetCursor("brush"); }
void CursorSetMouth() { SetCursor("mouth"); }

// ---- pop-ups and context menus -------------------------------------------------------------------

KVStatus OsAddPopupButton(const OsPopupList *list, OsWin osWin, double x, double y) {
  if (!list || !Find(osWin)) return KV_NOT_OK;
  HeadlessPopupButton button{osWin, x, y, {}};
  // A missing title becomes an empty string, so positions in the record still match the indexes of
  // the choice.
  for (uint16_t i = 0; i < list->count; i++)
    button.titles.push_back(list->titles && list->titles[i] ? list->titles[i] : "");
  H().popupButtons.push_back(std::move(button));
  H().popupChoice = list->selected;
  return KV_OK;
}

void OsGetPopupChoice(OsWin osWin, OsPopupList *list) {
  (void)osWin;  // the choice is the last button's, whichever window asks
  if (list) list->selected = H().popupChoice;
}

void OsPopupFieldMenu(KivaroEvent *event, double x, double y, double minimumWidth) {
  (void)event;
  char text[120];
  // Numbers are written by %g, without trailing zeros: 100, 20.5 and 80 read "FieldMenu 100 20.5
  // 80".
  snprintf(text, sizeof text, "FieldMenu %g %g %g", x, y, minimumWidth);
  H().menuRequests.push_back(text);
  H().fieldMenu = ShellFieldMenuItems();
}

void OsShowQiangPopupMenu(KivaroEvent *event, Qiang *qiang, Vindo *vindo) {
  (void)event;
  (void)qiang;
  (void)vindo;
  H().menuRequests.push_back("QiangPopup");
}

void OsShowToolbarPopupMenu(KivaroEvent *event, Qiang *qiang) {
  (void)event;
  (void)qiang;
  H().menuRequests.push_back("ToolbarPopup");
  H().toolbarMenu = ShellToolbarPopupItems();
  int tag = H().toolbarMenuChoice;
  // Cleared before the choice is carried out, so a scripted tag serves one menu only. A tag of 0
  // is a menu closed without a choice.
  H().toolbarMenuChoice = 0;
  if (tag) ToolbarDecorationChoice(qiang ? QiangDisco(qiang) : nullptr, tag);
}

// ---- system clipboard ----------------------------------------------------------------------------

ShellClipReadResult ShellClipRead(std::vector<ShellClipItem> *items) {
  // Emptied first, so a failed read hands back no items left over from an earlier one.
  items->clear();
  if (H().clipReadFailure != SHELL_CLIP_READ_OK) return H().clipReadFailure;
  *items = H().clipboard;
  return SHELL_CLIP_READ_OK;
}

ShellClipWriteResult ShellClipWrite(const char *bytes, size_t length) {
  HeadlessState &h = H();
  // A simulated failure returns before the counters, so clipWrites and clipChanges stay as they
  // were.
  switch (h.clipWriteFailure) {
    case SHELL_CLIP_WRITE_OK:
      break;
    case SHELL_CLIP_WRITE_PUT_FAILED:
      h.clipboard.clear();  // cleared before the put failed
      return h.clipWriteFailure;
    default:
      return h.clipWriteFailure;
  }
  h.clipboard.clear();
  // Built from the given length, so the bytes need no terminator and may contain NULs. The new
  // item replaces all that was there.
  h.clipboard.push_back({{{SHELL_CLIP_UTF8, std::string(bytes, length)}}});
  h.clipWrites++;
  h.clipChanges++;
  return SHELL_CLIP_WRITE_OK;
}

uint64_t ShellClipChangeCount() { return H().clipChanges; }

// ---- printing --------------------------------------------------------------------------------------

// Pages go into a PDF at the path the test named (nowhere without one: the
// page geometry is still checked and reported as the program does).
void DoPrint(Vindo *vindo) {
  if (!vindo) return;
  uint64_t lastPage = 0;
  KVStatus status;
  if (H().printPath.empty()) {
    uint64_t lines = 0;
    // Only the status matters: the line count is dropped, and the last page is reported as 0.
    status = PrintComputeLinesPerPage(vindo, &lines);
  } else {
    status = PrintToPdf(vindo, H().printPath.c_str(), H().printFirst, H().printLast, &lastPage);
  }
  PrintReportStatus(vindo, status, lastPage);
}

void DoExportPdf(Vindo *vindo) {
  if (!vindo) return;
  std::string name = PrintPdfName(VVWenjian(vindo));
  // Recorded before the answer is looked at, so a cancelled export shows up too.
  H().panelRequests.push_back("ExportPdf " + name);
  // No answer, like a scripted cancel below, ends without any report. Exports draw on the same
  // queue as OsSaveFileDialog, so their order in the script matters; the format number is ignored
  // here.
  if (H().saveAnswers.empty()) return;
  auto answer = std::move(H().saveAnswers.front());
  H().saveAnswers.pop_front();
  if (!answer.first) return;
  uint64_t lastPage = 0;
  PrintReportStatus(vindo, PrintToPdf(vindo, answer.first->c_str(), 1, 0, &lastPage), lastPage);
}

// An unscripted panel is cancelled.
void DoPageSetup() {
  PrintSetupPanel panel{};
  PrintSetupPanelFill(&panel);
  // A copy of the panel as first filled in, taken before the scripted answer edits it.
  H().pageSetupShown = panel;
  H().panelRequests.push_back("PageSetup");
  if (H().pageSetupAnswers.empty()) return;
  auto answer = std::move(H().pageSetupAnswers.front());
  H().pageSetupAnswers.pop_front();
  // The script changes the panel through the pointer, and the changes take effect only if it
  // returns true.
  if (answer(&panel)) PrintSetupPanelOK(panel);
}

// ---- drawing -----------------------------------------------------------------------------------------

OsContentView *DiscoContentView(Disco *disco) {
  // The window record stands for the view: it is what the backing scale and
  // the surface belong to.
  Window *w = disco ? Find(disco->osWin) : nullptr;
  // An opaque handle: it points to a Window record and must not be read as a real view. It is null
  // without a Disco or window and dies with the window.
  return reinterpret_cast<OsContentView *>(w);
}

namespace {

// The face of the system hanzi font (the one the font panel chose, else the
// desktop's sans-serif) that covers every character of the text, as the
// desktop's font machinery would pick it.
cairo_font_face_t *SystemHanziFace(const char *text) {
  // The two choices have different types, so the result is a temporary string; binding it to a
  // const reference keeps it alive to the end of the function.
  const std::string &family = H().systemFontName.empty() ? "sans-serif" : H().systemFontName;
  FcPattern *pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
  FcCharSet *chars = FcCharSetCreate();
  for (const char *p = text; *p;) {
    int c = Utf8Next(&p);
    // Values of 0 or less from the decoder are not characters and stay out of the set.
    if (c > 0) FcCharSetAddChar(chars, static_cast<FcChar32>(c));
  }
  FcPatternAddCharSet(pattern, FC_CHARSET, chars);
  FcCharSetDestroy(chars);
  // Fontconfig needs both substitutions done on the pattern before it is matched.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  // Gives the nearest font, which need not cover the whole text; DrawSystemText therefore checks
  // the glyphs itself. Without any match the toy face of the same family is used.
  FcPattern *match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  cairo_font_face_t *face = match ? cairo_ft_font_face_create_for_pattern(match)
                                  : cairo_toy_font_face_create(family.c_str(),
                                                               CAIRO_FONT_SLANT_NORMAL,
                                                               CAIRO_FONT_WEIGHT_NORMAL);
  if (match) FcPatternDestroy(match);
  // The caller owns this reference and must destroy it.
  return face;
}

// The system hanzi font at the Disco's size: three quarters of the row
// height in whole points, the baseline that far below the pen plus a
// sixty-fourth of three row heights.
bool IsVariationSelector(int c) {
  // The two Unicode ranges, 16 selectors in the first and 240 in the second.
  return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

// Cairo's own text path does no shaping: variation selectors would come out
// as missing glyphs, so they are left out and the base character is shown.
std::string WithoutSelectors(const char *text) {
  std::string out;
  for (const char *p = text; *p;) {
    const char *start = p;
    int c = Utf8Next(&p);
    // Copies the original bytes rather than encoding the value again, so what the decoder could
    // not read passes through unchanged. A base of 3 bytes with a selector of 4 comes out as the 3
    // bytes.
    if (!IsVariationSelector(c)) out.append(start, static_cast<size_t>(p - start));
  }
  return out;
}

// A width of 0 asks for a measurement and returns the advance; any other width draws and returns
// that same width. In both cases 0 means that the text cannot be shown.
int DrawSystemText(Disco *disco, const char *utf8, int width) {
  if (!disco || !utf8) return 0;
  std::string shownText = WithoutSelectors(utf8);
  const char *text = shownText.c_str();
  // Whole points, with the fraction dropped: a row height of 30 gives 90 / 4, so 22. OsCharWidth
  // repeats this formula and must change with it.
  int pointSize = (3 * disco->rowhi) / 4;
  cairo_font_face_t *face = SystemHanziFace(text);
  cairo_surface_t *scratch = nullptr;
  cairo_t *cr = disco->cgContext;
  // Measuring uses the scratch context even inside a draw callback, so the scale of the Disco's
  // own context does not affect it. One pixel is enough, as nothing is drawn there.
  if (!cr || width == 0) {
    scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cr = cairo_create(scratch);
  }
  // Paired with the restore below, so the Disco's context gets back its own font, size and colour.
  cairo_save(cr);
  cairo_set_font_face(cr, face);
  // The context holds its own reference by now, so ours can go.
  cairo_font_face_destroy(face);
  cairo_set_font_size(cr, pointSize);
  // A glyph index of 0 is the font's "missing" glyph: it cannot show the text.
  cairo_glyph_t *glyphs = nullptr;
  int count = 0;
  // Text made up of selectors alone is empty by now and counts as not shown.
  bool shown = *text != 0;
  if (cairo_scaled_font_text_to_glyphs(cairo_get_scaled_font(cr), 0, 0, text, -1, &glyphs, &count,
                                       nullptr, nullptr, nullptr) != CAIRO_STATUS_SUCCESS)
    shown = false;
  for (int i = 0; i < count; i++)
    if (glyphs[i].index == 0) shown = false;
  cairo_glyph_free(glyphs);
  int answer = 0;
  if (shown && width == 0) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text, &extents);
    // Rounded up, so an advance of 13.2 reserves 14.
    answer = static_cast<int>(std::ceil(extents.x_advance));
  } else if (shown && scratch == nullptr) {
    const uint32_t *fore = DiscoFore(disco);
    uint32_t c = fore ? *fore : 0;
    // Takes the low byte only and widens it to 16 bits: 255 gives 65280 / 65535, about 0.996, and
    // 0 gives 0.
    auto channel = [](uint32_t v) { return (v & 0xFF) * 256.0 / 65535.0; };
    cairo_set_source_rgb(cr, channel(c >> 16), channel(c >> 8), channel(c));
    // With a row height of 64 the baseline lies 48 + 3 = 51 below the pen.
    cairo_move_to(cr, disco->penX,
                  disco->penY + (3 * disco->rowhi) / 4 + (3 * disco->rowhi) / 64);
    cairo_show_text(cr, text);
    answer = width;
  } else if (shown) {
    answer = width;  // outside a draw callback: nothing to draw into
  }
  cairo_restore(cr);
  // Only the scratch context is ours to destroy; the other belongs to the Disco.
  if (scratch) {
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
  }
  return answer;
}

}  // namespace

int OsDrawString(Disco *disco, const char *text, int width) {
  return DrawSystemText(disco, text, width);
}

int OsCharWidth(Disco *disco, uint32_t codePoint, int width) {
  // Room for the longest UTF-8 sequence, 4 bytes, and the NUL.
  char utf8[5];
  Utf8EncodeZ(codePoint, utf8);
  // Drawing goes straight through, and so does a missing Disco, whose row height the next
  // statement would read; DrawSystemText answers 0 for it.
  if (width != 0 || !disco) return DrawSystemText(disco, utf8, width);
  return ShellMeasureCharWidth(H().systemFontName.c_str(), (3 * disco->rowhi) / 4, codePoint,
                               [&] { return DrawSystemText(disco, utf8, 0); });
}

// Fontconfig keeps its font caches until the process ends; under the leak
// checker of sanitizer builds they would count as leaks of every program that
// measured text.  Only that library's allocations are excused.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

std::vector<std::string> HeadlessShowPendingReports() {
  // Remembers where the list ends now, so that only messages shown by the loop below are returned,
  // as "line1|line2". Each dialog needs no user: OsRunModal runs the next script or cancels it.
  size_t before = H().messages.size();
  while (ShowPendingError()) {
  }
  std::vector<std::string> out;
  for (size_t i = before; i < H().messages.size(); i++)
    out.push_back(H().messages[i].line1 + "|" + H().messages[i].line2);
  return out;
}

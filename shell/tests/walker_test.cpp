// SPDX-License-Identifier: GPL-3.0-or-later
// Random walks through the running program: seeded sequences of menu
// choices, Control keys, keys, typing, clicks, dialog answers, option
// switches, window closes and resizes go through the shell's dispatch on the
// headless backend, as the GTK shell would send them.  After every step the
// program must hold together:
//   - no invalid-structure, internal-error or buffer-pool report;
//   - a window is on the screen, or the program has ended through Quit;
//   - every window's screen (what was drawn for its invalidations, as the
//     GTK backing is kept) equals a fresh full drawing of it, and a full
//     drawing paints every pixel (it comes out the same on any ground);
//   - every shown text's rows are those of a fresh layout at the settings
//     of the moment (from its start, or from its top row's line in a long
//     text), and its top row is at the line its table counts;
//   - no page shows raw markup, and the Instant Look-up pane does not name
//     a markup character;
//   - a file handed over to the running program (one step in eight) is
//     opened once nothing holds the main loop;
//   - the step, with the drawing after it, takes at most a second of the
//     processor's time unless it ran a long job or a text over 1 MB is open
//     (half the files handed over are documents of nested elements).
// Each walk runs in a child process (the core starts once per process); a
// failing walk is shortened by delta debugging to the fewest steps that
// still fail the same way, and printed with its seed.
//
//   KV_WALK_SEED=n     the first seed (default 1)
//   KV_WALK_SEEDS=n    how many seeds (default 4)
//   KV_WALK_STEPS=n    steps per seed (default 150)
//   KV_WALK_SECONDS=n  instead of a seed count: new seeds until the time is up
//   KV_WALK_SHOW=1     print every step of every walk
//   KV_WALK_STEP_MS=n  a step's time (default 1000, 20000 with a sanitizer; 0: none)
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/ch_err.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_utf8.h"
#include "dict/ch_dictfile.h"
#include "documents/ch_open.h"
#include "shell/common/ch_dispatch.h"
#include "shell/common/ch_init.h"
#include "shell/common/menu_model.h"
#include "shell/common/shell_common.h"
#include "shell/headless/headless.h"
#include "shell/tests/walker_steps.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_caret.h"
#include "windows/ch_chooser.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_event.h"
#include "windows/ch_font.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_instant.h"
#include "windows/ch_keys.h"
#include "windows/ch_la.h"
#include "windows/ch_optpage.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rover.h"
#include "windows/ch_rows.h"
#include "windows/ch_scroll.h"
#include "windows/ch_show.h"
#include "windows/ch_titlebar.h"
#include "windows/ch_vindo.h"
#include "windows/ch_workjob.h"

namespace fs = std::filesystem;
using namespace walk;

namespace {

// ---- the program in the child --------------------------------------------------------------------

int reportFd = -1;  // the child's line to the parent

// What the GTK shell keeps of each window's picture: the size it was drawn at.
std::map<OsWin, std::pair<double, double>> drawnSize;
size_t messagesSeen = 0;
int savedFiles = 0;
fs::path home;

OsWin CurrentOsWin() {
  Qiang *q = QiangCurrent();
  return q ? QiangOsWin(q) : OSWIN_NULL;
}

void FollowFocus();

void StartProgram(const fs::path &dir) {
  home = dir;
  // The child is a fork of the test program, which may have run other cases
  // before this one: the program starts from what a new process holds (no
  // windows, the options' defaults, and no folders worked out from the
  // parent's variables: the auto-recovery folder is the walk's own).
  QiangResetForTest();
  OptResetFlagsForTest();
  DispatchResetForTest();
  InitResetForTest();
  PathResetForTest();
  for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                           "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
    setenv(name, dir.c_str(), 1);
  fs::create_directories(dir / "recovery");
  WriteRecoveredText(dir / "recovery");
  fs::create_directories(dir / "tmp");
  fs::create_directories(dir / "saved");
  setenv("KIVARO_AUTORECOVERY", (dir / "recovery").c_str(), 1);
  HeadlessReset();
  // A copy of the library of its own: a walk may save a page of it (the
  // welcome text after Enable Editing), which must not reach the sources.
  fs::copy(KV_TEST_DATA_DIR "/KivaroTushuguan", dir / "KivaroTushuguan", fs::copy_options::recursive);
  HeadlessSetTushuguan((dir / "KivaroTushuguan").string() + "/");
  HeadlessSetTempDir((dir / "tmp").string() + "/");
  HeadlessSetPreferencesDir((dir / "config").string());
  HeadlessSetWallClock(1790000000);
  HeadlessSetClockMs(5000000);
  KivaroInitialize("/nonexistent/app/");
  MakeWalkDictionaries(dir);
  // The launch, as the GTK shell's.
  QiangOpenInitialWindow();
  QiangEnsureWindow();
  AutoRecoveryOpen();
  if (Qiang *q = QiangCurrent(); q && VVCount(q) > 0) OsWinShow(QiangOsWin(q));
  HeadlessShowPendingReports();
  ErrResetForTest();
  messagesSeen = HeadlessMessages().size();
  FollowFocus();
}

void SendKey(OsWin osWin, long kind, uint32_t code) {
  KivaroEvent e;
  KEInit(&e);
  KESetType(&e, KV_EV_KEY);
  KESetOsWin(&e, osWin);
  KESetKey(&e, code);
  // As the GTK shell's key: the candidate bar first, then the dispatch.
  if (ChooserIsOpen() && ChooserHandleEvent(&e, 0) == KV_OK) return;
  if (DialogMode() == DIALOG_MODE_PROGRESS && kind != OSWIN_KIND_DIALOG) {
    if (code == KV_KEY_ESCAPE) DialogCancel();
    return;
  }
  DispatchKivaroEvent(&e, kind);
  GrabModeAfterClick();
}

void Point(Qiang *q, double fx, double fy, double *x, double *y) {
  OsWin w = QiangOsWin(q);
  *x = fx * OsWinContentWidth(w);
  *y = fy * OsWinContentHeight(w);
}

void Mouse(OsWin osWin, int kind, double x, double y, int clicks) {
  KivaroEvent e;
  KEInit(&e);
  KESetType(&e, kind);
  KESetOsWin(&e, osWin);
  KESetXY(&e, x, y);
  KESetClicks(&e, clicks);
  if (kind == KV_EV_MOUSE_DOWN) {
    if (ChooserIsOpen()) ChooserHandleEvent(nullptr, 0);
    DispatchKivaroEvent(&e, KV_VIEW_QIANG);
  } else if (kind == KV_EV_MOUSE_DRAGGED) {
    MouseTrackerDispatch(&e);
    EventDone();
  } else if (kind == KV_EV_MOUSE_UP) {
    MouseTrackerDispatch(&e);
    GrabModeAfterClick();
    EventDone();
  } else if (kind == KV_EV_RIGHT_MOUSE_DOWN) {
    HandleRightMouseDown(&e);
  } else {
    DispatchKivaroEvent(&e, KV_VIEW_QIANG);
  }
}

// The window manager gives the focus to the front document window: the
// GTK shell's activation (the old front window loses its main state, the
// new one becomes current and main; both redraw).
OsWin focused = OSWIN_NULL;
void FollowFocus() {
  OsWin front = OSWIN_NULL;
  for (OsWin w : HeadlessWindowOrder()) {
    const HeadlessWindow *info = HeadlessWindowGet(w);
    if (info && info->visible && info->kind == OSWIN_KIND_DOCUMENT) {
      front = w;
      break;
    }
  }
  if (front == focused) return;
  if (Qiang *old = QiangFromOsWin(focused)) {
    QiangIsMain(old, OPT_CLEAR);
    OsWinInvalidate(focused);
  }
  focused = front;
  if (Qiang *q = QiangFromOsWin(front)) {
    if (!DialogIsUp()) QiangSetCurrent(q);
    QiangIsMain(q, OPT_SET);
    OsWinInvalidate(front);
  }
}

// The tick runs between inputs: a few turns, as a user takes between two
// of them.  A turn that shows a report does nothing else (the caret and
// the windows' idle steps wait), and the shell's tick goes on every
// quarter second while the user reads it: such turns do not count.  Nor
// do turns while handed-over files wait with nothing up: the tick opens
// one a turn, and goes on until they are open.
void TickTurns() {
  for (int turn = 0, idle = 0; idle < 3 && turn < 30 && !ShellEnded(); turn++) {
    size_t shown = HeadlessMessages().size();
    HeadlessAdvanceClockMs(300);
    ShellTickFire();
    FollowFocus();
    bool filesWait = OpenQueueCount() > 0 && !IsBusyForOpen();
    if (HeadlessMessages().size() == shown && !filesWait) idle++;
  }
}

// A dialog left up after the step (a question asked inside it has had its
// scripted answer by then): its button of that number, counted round its
// buttons, clicked as the GTK walker clicks it; false when none is up.
bool ClickButtonOfDialogLeftUp(int button) {
  int count = DialogButtonCount();
  KVRect r;
  if (button < 0 || !DialogIsUp() || DialogHasResult() || count == 0 || !DialogButtonRect(button % count, &r))
    return false;
  OsWin w = DialogOsWin();
  double x = r.x + r.width / 2, y = r.y + r.height / 2;
  if (const HeadlessWindow *info = HeadlessWindowGet(w)) HeadlessSetMouse(info->x + x, info->y + y);
  KivaroEvent e;
  KEInit(&e);
  KESetOsWin(&e, w);
  KESetXY(&e, x, y);
  KESetClicks(&e, 1);
  KESetType(&e, KV_EV_MOUSE_DOWN);
  DispatchKivaroEvent(&e, KV_VIEW_DIALOG);
  if (MouseTrackerActive()) {
    KESetType(&e, KV_EV_MOUSE_UP);
    MouseTrackerDispatch(&e);
  }
  MouseTrackerClear();
  EventDone();
  return true;
}

// A long job (a search through a list of two thousand million numbers) is
// no hang: a user waits a while, then presses Stop in its progress box, and
// the step must come back soon after.  The job's poll runs one queued event
// at each turn, and this one, kept queued, is that user: it presses Stop
// once the job has run kPatience of real time within the step, and tells
// the parent ("K long job ..."), who counts it apart from the faults.  A
// job that does not end when stopped is still a hang (the walk's alarm).
constexpr auto kPatience = std::chrono::seconds(5);
constexpr const char *kLongJobStopped = "long job stopped after 5 s";
bool patienceQueued = false;
std::optional<std::chrono::steady_clock::time_point> jobSeenAt;
void PatientUser() {
  patienceQueued = false;
  if (WorkJobRunning()) {
    auto now = std::chrono::steady_clock::now();
    if (!jobSeenAt) jobSeenAt = now;
    if (now - *jobSeenAt >= kPatience) {
      jobSeenAt.reset();
      DialogCancel();  // Stop
      if (reportFd >= 0) WriteLine(reportFd, std::string("K ") + kLongJobStopped);
    }
  }
  patienceQueued = true;
  HeadlessPostEvent(PatientUser);
}

// A new text file handed to the running program, as the desktop hands over
// a file opened while the program runs (a second start): opened at once,
// or queued while a dialog, the candidate bar or a mouse tracker holds the
// main loop and opened by the tick once none does.
int handedFiles = 0;
std::vector<std::string> handedWaiting;  // handed over, not yet seen open
void HandOver(bool novel, int nested = -1) {
  fs::path path = home / "handed" / ((novel ? "novel" : "note") + std::to_string(++handedFiles) + ".txt");
  if (nested >= 0) path.replace_filename("nested" + std::to_string(handedFiles) + ".kivaro");
  fs::create_directories(path.parent_path());
  if (nested >= 0)
    WriteNestedDocument(path, nested);
  else if (novel)
    WriteNovel(path);
  else
    std::ofstream(path) << "handed over " << handedFiles << "\n";
  handedWaiting.push_back(path.string());
  OpenFileFromOs(nullptr, path.c_str());
  QiangEnsureWindow();
  if (Qiang *q = QiangCurrent(); q && VVCount(q) > 0) OsWinShow(QiangOsWin(q));
}

void RunStep(const Step &s) {
  jobSeenAt.reset();
  if (!patienceQueued) {
    patienceQueued = true;
    HeadlessPostEvent(PatientUser);
  }
  DialogResetScriptForTest();
  for (uint32_t k : s.answers) {
    DialogScriptKey(k);
    if (k == DIALOG_KEY_SAVE)
      HeadlessScriptSaveFile((home / "saved" / ("text" + std::to_string(++savedFiles) + ".kivaro")).string(), 0);
  }
  switch (s.kind) {
    case STEP_MENU: {
      const MenuEntry *entry = nullptr;
      for (const MenuEntry &e : MenuEntries())
        if (e.tag == s.a) entry = &e;
      if (!entry) break;
      MenuModelUpdate(entry->menu);
      MenuModelMenu *m = MenuModelGet(entry->menu);
      MenuModelItem *item = MenuModelFind(entry->menu, entry->tag);
      if (!m || !m->enabled || !item || !item->enabled) break;
      MenuModelChoose(entry->tag, CurrentOsWin(), 0, 0);
      break;
    }
    case STEP_KEY: SendKey(CurrentOsWin(), KV_VIEW_QIANG, static_cast<uint32_t>(s.a)); break;
    case STEP_TYPE:
      for (const char *p = s.text.c_str(); *p;) {
        int c = Utf8Next(&p);
        if (c <= 0) break;
        SendKey(CurrentOsWin(), KV_VIEW_QIANG, c == '\n' ? KV_KEY_RETURN : static_cast<uint32_t>(c));
        if (ShellEnded()) break;
      }
      break;
    case STEP_CLICK:
    case STEP_RIGHT_CLICK:
    case STEP_MOVE: {
      Qiang *q = QiangNumber(s.a);
      if (!q) break;
      double x, y;
      Point(q, s.fx, s.fy, &x, &y);
      OsWin w = QiangOsWin(q);
      if (const HeadlessWindow *info = HeadlessWindowGet(w)) HeadlessSetMouse(info->x + x, info->y + y);
      // The pointer gets there before it presses.
      Mouse(w, KV_EV_MOUSE_MOVED, x, y, 0);
      if (s.kind == STEP_MOVE) {
      } else if (s.kind == STEP_RIGHT_CLICK) {
        size_t menus = HeadlessMenuRequests().size();
        Mouse(w, KV_EV_RIGHT_MOUSE_DOWN, x, y, 1);
        if (s.b >= 0 && HeadlessMenuRequests().size() > menus &&
            HeadlessMenuRequests().back() == "QiangPopup") {
          const QiangPopupItem &item = kQiangPopupItems[s.b % QIANG_POPUP_ITEMS];
          Vindo *v = VVCurrent();
          bool enabled = item.alwaysEnabled || (v && WjSelLength(VVWenjian(v)) > 0);
          if (enabled) {
            KivaroEvent e;
            KEInit(&e);
            KESetType(&e, KV_EV_RIGHT_MOUSE_DOWN);
            KESetOsWin(&e, w);
            KESetXY(&e, x, y);
            DoMenuCommand(&e, item.command);
            EventDone();
          }
        }
      } else {
        Mouse(w, KV_EV_MOUSE_DOWN, x, y, s.b);
        if (MouseTrackerActive()) {
          if (const HeadlessWindow *info = HeadlessWindowGet(w)) HeadlessSetMouse(info->x + x + s.dx, info->y + y + s.dy);
          if (s.dx || s.dy) Mouse(w, KV_EV_MOUSE_DRAGGED, x + s.dx, y + s.dy, s.b);
          Mouse(w, KV_EV_MOUSE_UP, x + s.dx, y + s.dy, s.b);
        } else {
          GrabModeAfterClick();
          EventDone();
        }
        MouseTrackerClear();
      }
      break;
    }
    case STEP_CLOSE_BOX: {
      OsWin w;
      double x, y;
      if (!CloseBoxOf(s, &w, &x, &y)) break;
      if (const HeadlessWindow *info = HeadlessWindowGet(w)) HeadlessSetMouse(info->x + x, info->y + y);
      Mouse(w, KV_EV_MOUSE_MOVED, x, y, 0);
      Mouse(w, KV_EV_MOUSE_DOWN, x, y, 1);
      if (MouseTrackerActive()) Mouse(w, KV_EV_MOUSE_UP, x, y, 1);
      MouseTrackerClear();
      break;
    }
    case STEP_DIALOG_KEY:
      if (DialogIsUp()) SendKey(DialogOsWin(), KV_VIEW_DIALOG, static_cast<uint32_t>(s.a));
      break;
    case STEP_DIALOG_TYPE:
      if (!DialogIsUp()) break;
      for (const char *p = s.text.c_str(); *p && DialogIsUp();) {
        int c = Utf8Next(&p);
        if (c <= 0) break;
        SendKey(DialogOsWin(), KV_VIEW_DIALOG, c == '\n' ? KV_KEY_RETURN : static_cast<uint32_t>(c));
      }
      break;
    case STEP_CLOSE_BUTTON: {
      Qiang *q = QiangNumber(s.a);
      if (!q) break;
      OsWin w = QiangOsWin(q);
      bool close = ShellWindowShouldClose(w, OSWIN_KIND_DOCUMENT);
      EventDone();
      if (close && HeadlessWindowGet(w)) OsWinClose(w);
      break;
    }
    case STEP_RESIZE: {
      Qiang *q = QiangNumber(s.a);
      if (!q) break;
      OsWin w = QiangOsWin(q);
      HeadlessResizeWindow(w, s.fx, s.fy);
      // What the GTK shell does on a size change.
      ShowRememberWindowFrame(w);
      ShowLayoutQiang(QiangDisco(q));
      ShowFitTitlebars(QiangDisco(q));
      EventDone();
      break;
    }
    case STEP_QUIT: ShellQuit(); break;
  }
  DialogResetScriptForTest();
  if (ShellEnded()) return;
  // After the step's input: over a dialog it left up, the file waits.
  if (s.handOver) HandOver(s.bigHandOver, s.nested);
  FollowFocus();
  TickTurns();
  if (!ShellEnded() && ClickButtonOfDialogLeftUp(s.button)) {
    FollowFocus();
    TickTurns();
  }
}

// ---- known faults ------------------------------------------------------------------------------
// Faults known and not yet mended: the walker counts them and goes on
// (KV_WALK_STRICT=1 fails on them too).  None at present: a check that
// meets one calls Known("name") and lets the step pass while it answers
// true.
[[maybe_unused]] bool Known(const char *name) {
  if (reportFd >= 0) WriteLine(reportFd, std::string("K ") + name);
  return !getenv("KV_WALK_STRICT") || !*getenv("KV_WALK_STRICT") || getenv("KV_WALK_STRICT")[0] == '0';
}

// ---- the checks --------------------------------------------------------------------------------

// Draws what each visible document window owes, clipped to the bounding
// box of its invalidations, into its surface as the GTK backing is kept; a
// window seen for the first time or at a new size is drawn whole on white.
void DrawOwed() {
  std::map<OsWin, std::pair<double, double>> now;
  for (Qiang *q : OpenQiangs()) {
    OsWin w = QiangOsWin(q);
    const HeadlessWindow *info = HeadlessWindowGet(w);
    Disco *disco = QiangDisco(q);
    if (!info || !info->visible || !info->surface || !disco) continue;
    std::vector<HeadlessRect> owed = HeadlessTakeInvalidations(w);
    auto size = std::make_pair(info->width, info->height);
    now[w] = size;
    auto before = drawnSize.find(w);
    bool whole = before == drawnSize.end() || before->second != size;
    KVRect dirty{0, 0, info->width, info->height};
    if (!whole) {
      if (owed.empty()) continue;
      double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
      for (const HeadlessRect &r : owed) {
        x0 = std::min(x0, r.x);
        y0 = std::min(y0, r.y);
        x1 = std::max(x1, r.x + r.width);
        y1 = std::max(y1, r.y + r.height);
      }
      x0 = std::max(0.0, std::floor(x0));
      y0 = std::max(0.0, std::floor(y0));
      x1 = std::min(info->width, std::ceil(x1));
      y1 = std::min(info->height, std::ceil(y1));
      if (x1 <= x0 || y1 <= y0) continue;
      dirty = {x0, y0, x1 - x0, y1 - y0};
    }
    cairo_t *cr = cairo_create(info->surface);
    if (whole) {
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
    }
    cairo_rectangle(cr, dirty.x, dirty.y, dirty.width, dirty.height);
    cairo_clip(cr);
    DiscoBeginDraw(disco, cr, &dirty);
    ShowDrawQiang(disco, &dirty);
    DiscoEndDraw(disco);
    cairo_destroy(cr);
  }
  drawnSize = now;
}

// A whole drawing paints every pixel of the window: drawn again on a ground
// of a colour the program never uses, it must equal `fresh` (drawn on
// white).  A pixel nothing paints keeps whatever an earlier picture left
// in the backing, so a window can show a stale strip that a fresh drawing
// against white alone would not tell from the program's white.
// That drawing is made with an empty glyph cache of its own (the kept one
// is back after it): a glyph the cache serves must be the glyph rendering
// makes, or the window shows one a cold start would not.  When the two
// differ, a third drawing with the kept cache tells which fault it is.
std::string CheckEveryPixelIsPainted(Qiang *q, cairo_surface_t *fresh) {
  OsWin w = QiangOsWin(q);
  const HeadlessWindow *info = HeadlessWindowGet(w);
  auto keyedDrawing = [&](bool emptyCache) {
    FontUseEmptyGlyphCacheForTest(emptyCache);
    cairo_surface_t *keyed =
        FreshDrawing(QiangDisco(q), fresh, 1, KVRect{0, 0, info->width, info->height}, 0xFF00FF);
    FontUseEmptyGlyphCacheForTest(0);
    HeadlessTakeInvalidations(w);
    return keyed;
  };
  cairo_surface_t *keyed = keyedDrawing(true);
  PictureDifference d = ComparePictures(keyed, fresh);
  if (!d.pixels) {
    cairo_surface_destroy(keyed);
    return "";
  }
  cairo_surface_t *kept = keyedDrawing(false);
  PictureDifference unpainted = ComparePictures(kept, fresh);
  DumpPictures("KV_WALK_DUMP", unpainted.pixels ? kept : keyed, fresh);
  cairo_surface_destroy(keyed);
  cairo_surface_destroy(kept);
  std::ostringstream o;
  if (unpainted.pixels) {
    o << "a whole drawing of window \"" << info->title << "\" leaves " << unpainted.pixels
      << " pixels unpainted within x " << unpainted.x0 << ".." << unpainted.x1 << ", y " << unpainted.y0 << ".."
      << unpainted.y1;
  } else {
    o << "a drawing of window \"" << info->title << "\" with an empty glyph cache differs from one with the cache kept in "
      << d.pixels << " pixels within x " << d.x0 << ".." << d.x1 << ", y " << d.y0 << ".." << d.y1;
  }
  return o.str();
}

// The window's screen against a fresh full drawing: "" when equal.
std::string CompareWithFreshDrawing(Qiang *q) {
  OsWin w = QiangOsWin(q);
  const HeadlessWindow *info = HeadlessWindowGet(w);
  Disco *disco = QiangDisco(q);
  if (!info || !info->visible || !info->surface || !disco) return "";
  cairo_surface_t *screen = info->surface;
  cairo_surface_flush(screen);
  cairo_surface_t *fresh = FreshDrawing(disco, screen, 1, KVRect{0, 0, info->width, info->height});
  // Whatever the fresh drawing asked to redraw is the same again.
  HeadlessTakeInvalidations(w);
  if (std::string unpainted = CheckEveryPixelIsPainted(q, fresh); !unpainted.empty()) {
    cairo_surface_destroy(fresh);
    return unpainted;
  }
  PictureDifference d = ComparePictures(screen, fresh);
  if (!d.pixels) {
    cairo_surface_destroy(fresh);
    return "";
  }
  if (getenv("KV_WALK_DEBUG")) {
    int cx = 0, cy = 0;
    int ch = CaretGetRect(&cx, &cy);
    fprintf(stderr, "caret state %d at %d,%d h %d; dialog %d current %d\n", CaretState(), cx, cy, ch, DialogIsUp(), q == QiangCurrent());
    for (const HeadlessMessage &m : HeadlessMessages()) fprintf(stderr, "  message %s / %s\n", m.line1.c_str(), m.line2.c_str());
  }
  double scale = info->width > 0 ? cairo_image_surface_get_width(screen) / info->width : 1;
  DumpPictures("KV_WALK_DUMP", screen, fresh);
  cairo_surface_destroy(fresh);
  return DescribeDifference(q, info->title, d, scale);
}

// The text a page shows: tags left out, the character references read.
// One pass, a reference looked at only where an '&' stands: it runs after
// every step over whole lists of many megabytes.
std::string ShownText(const std::string &text) {
  static const std::pair<const char *, char> refs[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}};
  std::string out;
  out.reserve(text.size());
  bool inTag = false;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c == '<') {
      inTag = true;
    } else if (c == '>' && inTag) {
      inTag = false;
    } else if (!inTag) {
      out += c;
    }
  }
  std::string decoded;
  decoded.reserve(out.size());
  for (size_t i = 0; i < out.size(); i++) {
    bool done = false;
    if (out[i] == '&') {
      for (const auto &[ref, ch] : refs)
        if (out.compare(i, strlen(ref), ref) == 0) {
          decoded += ch;
          i += strlen(ref) - 1;
          done = true;
          break;
        }
    }
    if (!done) decoded += out[i];
  }
  return decoded;
}

// A text's lines, whole, or for a text of megabytes (a long list read to
// its end) the lines from the top row's on, as many as a screen can show
// and far more: what a step can bring into view.
std::string AroundTheTop(Wenjian *w) {
  constexpr size_t kWhole = 1 << 20, kShown = 256 << 10;
  std::string text = WjWholeText(w);
  if (text.size() <= kWhole) return text;
  int64_t top = std::clamp<int64_t>(LAGet(w, 0), 0, static_cast<int64_t>(text.size()));
  size_t from = text.rfind('\n', top ? static_cast<size_t>(top) - 1 : 0);
  from = from == std::string::npos || top == 0 ? 0 : from + 1;
  size_t to = text.find('\n', std::min(text.size(), from + kShown));
  return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// Raw markup in shown text: a tag, or a character reference shown as such.
std::string RawMarkup(const std::string &shown) {
  for (size_t i = 0; i + 1 < shown.size(); i++) {
    if (shown[i] == '<') {
      size_t j = i + 1;
      if (shown[j] == '/') j++;
      size_t letters = j;
      while (letters < shown.size() && isalpha(static_cast<unsigned char>(shown[letters]))) letters++;
      if (letters > j && letters < shown.size() && strchr(" >/", shown[letters]))
        return shown.substr(i, std::min<size_t>(30, shown.size() - i));
    }
    if (shown[i] == '&') {
      size_t j = i + 1;
      while (j < shown.size() && isalpha(static_cast<unsigned char>(shown[j]))) j++;
      if (j > i + 1 && j < shown.size() && shown[j] == ';') return shown.substr(i, j + 1 - i);
    }
  }
  return "";
}

std::string CheckInvariants() {
  // Reports.
  const std::vector<HeadlessMessage> &shownBefore = HeadlessMessages();
  (void)shownBefore;
  // Reports wait while a dialog is up, as the tick keeps them: showing one
  // would end an edit-field dialog the program keeps open.
  if (!DialogIsUp()) HeadlessShowPendingReports();
  const std::vector<HeadlessMessage> &messages = HeadlessMessages();
  for (size_t i = messagesSeen; i < messages.size(); i++) {
    const HeadlessMessage &m = messages[i];
    for (const char *fault : {"Invalid structure error", "Error:", "Bufpool error"})
      if (m.line1.rfind(fault, 0) == 0) {
        messagesSeen = messages.size();
        return "report \"" + m.line1 + " " + m.line2 + "\"";
      }
    // A dialog closed under its open request: the request was not ended as
    // its dialog's own Cancel would.
    if (m.line1 == "Warning:" && m.line2.rfind("DialogRestore", 0) == 0) {
      messagesSeen = messages.size();
      return "report \"" + m.line1 + " " + m.line2 + "\"";
    }
  }
  messagesSeen = messages.size();
  if (!HeadlessFatalAlerts().empty()) return "fatal alert " + HeadlessFatalAlerts().back();
  if (ShellEnded()) {
    if (QiangCount() != 0) return "the program ended with a window left open";
    return "";
  }
  // A window on the screen.
  bool shown = false;
  for (Qiang *q : OpenQiangs())
    if (const HeadlessWindow *info = HeadlessWindowGet(QiangOsWin(q)); info && info->visible) shown = true;
  if (!shown) return "no window is shown and the program runs on";
  // Files handed over are opened once nothing holds the main loop.
  if (OpenQueueCount() > 0 && !IsBusyForOpen())
    return std::to_string(OpenQueueCount()) + " file(s) handed over wait to be opened with nothing up";
  std::erase_if(handedWaiting, [](const std::string &path) { return FindWindowForFile(path.c_str(), 0) != nullptr; });
  if (!handedWaiting.empty() && OpenQueueCount() == 0)
    return "the file handed over \"" + handedWaiting.front() + "\" was never opened";
  // A document window on the screen holds a sub-window at least.
  for (Qiang *q : OpenQiangs())
    if (const HeadlessWindow *info = HeadlessWindowGet(QiangOsWin(q)); info && info->visible && !QiangVFirst(q))
      return "window \"" + info->title + "\" is shown without a sub-window";
  if (std::string rows = CheckShownRows([](Qiang *q) {
        const HeadlessWindow *info = HeadlessWindowGet(QiangOsWin(q));
        return info && info->visible;
      });
      !rows.empty())
    return rows;
  // Screens.  A draw may owe more (a pane drawn in one window describes
  // anew for the panes of the others): drawn again, as the next frame of
  // the GTK shell would, a few times at most.
  for (int pass = 0; pass < 4; pass++) {
    DrawOwed();
    bool owed = false;
    for (Qiang *q : OpenQiangs())
      if (const HeadlessWindow *info = HeadlessWindowGet(QiangOsWin(q)); info && info->visible && !info->invalid.empty())
        owed = true;
    if (!owed) break;
  }
  for (Qiang *q : OpenQiangs()) {
    std::string diff = CompareWithFreshDrawing(q);
    if (!diff.empty()) return diff;
  }
  // Pages and the pane.
  for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v)) {
    Wenjian *w = VVWenjian(v);
    if (!w || WjEditing(w, OPT_QUERY)) continue;
    std::string raw = RawMarkup(ShownText(AroundTheTop(w)));
    if (!raw.empty()) return std::string("window \"") + WjTitle(w) + "\" shows raw markup \"" + raw + "\"";
  }
  bool pane = false;
  for (Qiang *q : OpenQiangs()) pane |= QiangInstantLookupFlag(q, OPT_QUERY) != 0;
  if (pane) {
    std::string described = ShownText(InstantLookupDescription() ? InstantLookupDescription() : "");
    if (std::string named = PaneNamesMarkup(described); !named.empty()) return named;
  }
  return "";
}

// ---- running walks in child processes -----------------------------------------------------------------

// The headless program plays the walk; a known fault met is reported on the
// child's line to the parent.
// A step that does not come back is told apart by where it stands: a job
// the user cannot stop (one run with no progress box, such as a page count
// over a list of every character) or a loop.  At the walk's alarm the child
// writes its stack, its functions named by addr2line, to its standard error,
// then dies of the alarm as before.
char exePath[4096] = "";
uintptr_t exeBase = 0;
void KnowWhereTheProgramLies() {
  ssize_t n = readlink("/proc/self/exe", exePath, sizeof exePath - 1);
  exePath[n > 0 ? n : 0] = 0;
  Dl_info info;
  if (dladdr(reinterpret_cast<void *>(&KnowWhereTheProgramLies), &info)) exeBase = reinterpret_cast<uintptr_t>(info.dli_fbase);
  // The first stack read loads the unwinder, which allocates: done here, not
  // in the handler, which may have stopped the program inside malloc.
  void *frame[1];
  backtrace(frame, 1);
}
void WriteStackAtAlarm(int) {
  static const char line[] = "walker: the step did not return; the program stands in:\n";
  ssize_t ignored = write(2, line, sizeof line - 1);
  (void)ignored;
  void *frames[32];
  int n = backtrace(frames, 32);
  static char offsets[32][24];
  const char *argv[40] = {"addr2line", "-f", "-C", "-p", "-e", exePath};
  int argc = 6;
  for (int i = 0; i < n; i++) {
    // In hexadecimal by hand: snprintf is not safe in a signal handler.
    uintptr_t at = reinterpret_cast<uintptr_t>(frames[i]) - exeBase;
    char *p = offsets[i] + sizeof offsets[i] - 1;
    *p = 0;
    do *--p = "0123456789abcdef"[at & 15]; while (at >>= 4);
    *--p = 'x';
    *--p = '0';
    argv[argc++] = p;
  }
  argv[argc] = nullptr;
  if (*exePath && exeBase) {
    // _Fork, not fork: fork takes malloc's locks for its child, and the
    // alarm may have come while the program held them (a walk stopped in
    // the middle of an allocation then waited for ever instead of dying).
    pid_t child = _Fork();
    if (child == 0) {
      dup2(2, 1);
      execvp("addr2line", const_cast<char *const *>(argv));
      _exit(127);
    }
    if (child > 0) waitpid(child, nullptr, 0);
  }
  signal(SIGALRM, SIG_DFL);
  raise(SIGALRM);
}

// Each step, with the checks after it, has a minute: a walk over documents
// of nested elements, each check drawing them afresh, outlasts two minutes
// in all.
const Player kHeadless = {"kvwalk_", 120, 60,
                          [](int fd, const fs::path &dir) {
                            reportFd = fd;
                            KnowWhereTheProgramLies();
                            signal(SIGALRM, WriteStackAtAlarm);
                            StartProgram(dir);
                          },
                          // The step, and the drawing the GTK shell does after it:
                          // both are the time the user waits.
                          [](const Step &s) {
                            RunStep(s);
                            if (!ShellEnded()) DrawOwed();
                          },
                          CheckInvariants, ShellEnded};

Outcome RunWalk(const std::vector<Step> &steps, bool show, const AfterSteps &after = nullptr) {
  return walk::RunWalk(kHeadless, steps, show, after);
}

TEST(Walker, RandomCommandSequencesKeepTheProgramWhole) {
  const int first = EnvInt("KV_WALK_SEED", 1);
  const int seeds = EnvInt("KV_WALK_SEEDS", 4);
  const int count = EnvInt("KV_WALK_STEPS", 150);
  const int seconds = EnvInt("KV_WALK_SECONDS", 0);
  const bool show = EnvInt("KV_WALK_SHOW", 0) != 0;
  auto start = std::chrono::steady_clock::now();
  int total = 0, programs = 0, ran = 0;
  std::vector<std::string> failures;
  std::map<std::string, int> known;
  for (int seed = first;; seed++) {
    if (seconds > 0) {
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds)) break;
    } else if (seed >= first + seeds) {
      break;
    }
    SeedResult r = WalkSeed(kHeadless, "KV_WALK", static_cast<uint32_t>(seed), count, show);
    total += r.steps;
    programs += r.programs;
    ran++;
    for (const std::string &f : r.failures) failures.push_back(f);
    for (const auto &[name, n] : r.known) known[name] += n;
  }
  printf("walker: %d seed(s) from %d, %d steps in %d program run(s), %zu failing seed(s)\n", ran, first,
         total, programs, failures.size());
  for (const auto &[name, n] : known)
    if (name == kLongJobStopped)
      printf("walker: %d %s (not a fault)\n", n, name.c_str());
    else
      printf("walker: known fault %s met %d time(s)\n", name.c_str(), n);
  for (const std::string &f : failures) ADD_FAILURE() << f;
}

// ---- closing the last window and Close All, as the walker found them ------------------------

Step Menu(int tag, std::vector<uint32_t> answers = {}) {
  Step s{STEP_MENU};
  s.a = tag;
  s.answers = std::move(answers);
  return s;
}
Step Type(const std::string &text) {
  Step s{STEP_TYPE};
  s.text = text;
  return s;
}
Step Key(uint32_t code, std::vector<uint32_t> answers = {}) {
  Step s{STEP_KEY};
  s.a = static_cast<int>(code);
  s.answers = std::move(answers);
  return s;
}
Step DialogType(const std::string &text) {
  Step s{STEP_DIALOG_TYPE};
  s.text = text;
  return s;
}

std::string Steps(const std::vector<Step> &steps) {
  std::string out;
  for (const Step &s : steps) out += "\n  " + Describe(s);
  return out;
}

// Two new texts typed into, then Close All (menu 98).
std::vector<Step> TwoUnsavedTextsThenCloseAll(uint32_t answer) {
  return {Menu(1), Type("first"), Menu(1), Type("second"), Menu(98, {answer, answer})};
}

std::string ReadFile(const fs::path &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Closing, CloseAllWithTwoUnsavedTextsAsksForEachAndEndsTheProgram) {
  std::vector<Step> discard = TwoUnsavedTextsThenCloseAll(DIALOG_KEY_DISCARD);
  Outcome o = RunWalk(discard, false);
  EXPECT_FALSE(o.failed) << o.message << Steps(discard);
  EXPECT_TRUE(o.ended) << "the program runs on" << Steps(discard);

  // Save: both texts are written, each to the file its save panel chose.
  std::vector<Step> save = TwoUnsavedTextsThenCloseAll(DIALOG_KEY_SAVE);
  o = RunWalk(save, false, [] {
    std::string texts;
    for (int n = 1; n <= 2; n++) texts += ReadFile(home / "saved" / ("text" + std::to_string(n) + ".kivaro")) + "|";
    std::erase(texts, '\0');  // the files may be in UTF-16
    if (texts.find("first") == std::string::npos || texts.find("second") == std::string::npos)
      return "the saved files hold \"" + texts + "\"";
    return std::string();
  });
  EXPECT_FALSE(o.failed) << o.message << Steps(save);
  EXPECT_TRUE(o.ended) << Steps(save);

  // Cancel at the first question: nothing closes.
  std::vector<Step> cancel = TwoUnsavedTextsThenCloseAll(DIALOG_KEY_CANCEL);
  o = RunWalk(cancel, false, [] {
    return VVCount(QiangCurrent()) == 3 ? "" : "windows closed after Cancel: " + std::to_string(VVCount(QiangCurrent()));
  });
  EXPECT_FALSE(o.failed) << o.message << Steps(cancel);
  EXPECT_FALSE(o.ended);
}

TEST(Closing, ControlWUntilNoWindowIsLeftEndsTheProgram) {
  // The welcome text and two texts in windows of their own; Discard for the
  // unsaved one.
  std::vector<Step> steps = {Menu(89), Menu(1), Type("notes"), Menu(1)};
  for (int i = 0; i < 3; i++) steps.push_back(Key(KV_CMD_CLOSE, {DIALOG_KEY_DISCARD}));
  Outcome o = RunWalk(steps, false);
  EXPECT_FALSE(o.failed) << o.message << Steps(steps);
  EXPECT_TRUE(o.ended) << "program runs on after " << o.ran << " steps" << Steps(steps);
  EXPECT_EQ(o.step, static_cast<int>(steps.size()) - 1) << "ended before the last window closed";

  // Cancelling the save question keeps the last window and the program.
  std::vector<Step> kept = {Menu(1), Type("notes"), Key(KV_CMD_CLOSE), Key(KV_CMD_CLOSE, {DIALOG_KEY_CANCEL})};
  o = RunWalk(kept, false, [] { return QiangCount() == 1 ? "" : "no window left"; });
  EXPECT_FALSE(o.failed) << o.message << Steps(kept);
  EXPECT_FALSE(o.ended);
}

Step Quit(std::vector<uint32_t> answers = {}) {
  Step s{STEP_QUIT};
  s.answers = std::move(answers);
  return s;
}


// ---- display options with windows open -------------------------------------------------------

TEST(Options, SimpleFormSwitchedRefillsAnOpenPinyinList) {
  // List > 1. Characters by Pinyin, "fa1".
  std::vector<Step> steps = {Menu(24), DialogType("fa1\n")};
  auto listShows = [](const char *want, const char *not_) {
    return [want, not_]() -> std::string {
      Vindo *v = VVCurrent();
      std::string shown = v ? ShownText(WjWholeText(VVWenjian(v))) : "(no window)";
      if (shown.find(want) == std::string::npos || shown.find(not_) != std::string::npos)
        return "the list shows \"" + shown.substr(0, 200) + "\"";
      return "";
    };
  };
  // The entries as the list shows them: 发(F發) and 發(S发).
  const char *simple = "\xE5\x8F\x91(F", *full = "\xE7\x99\xBC(S";
  Outcome o = RunWalk(steps, false, [&] {
    std::string first = listShows(OptSimpleForm(OPT_QUERY) ? simple : full, OptSimpleForm(OPT_QUERY) ? full : simple)();
    if (!first.empty()) return "before the switch: " + first;
    bool wasSimple = OptSimpleForm(OPT_QUERY) != 0;
    DoMenuCommand(nullptr, 74);  // Options > Simple Form Characters
    return listShows(wasSimple ? full : simple, wasSimple ? simple : full)();
  });
  EXPECT_FALSE(o.failed) << o.message;
}

// Every option that changes how wide a row is lays the shown texts out
// again: after each, a wrapped line of tabs and annotation groups, scrolled
// into, shows the rows a fresh layout at the new settings gives.
TEST(Options, EveryOptionThatChangesWidthsLaysTheTextsOutAgain) {
  std::string line;
  for (int i = 0; i < 60; i++) line += "ni3\thao3 {fa1|\xE5\x8F\x91} ";
  std::vector<Step> steps = {Menu(1), Type(line), Key(KV_CMD_UP), Key(KV_CMD_UP)};
  Outcome o = RunWalk(steps, false, [] {
    const struct {
      const char *what;
      std::function<void()> change;
    } changes[] = {
        {"Tab Width 12", [] { TabWidthDone(KV_OK, "12"); }},
        {"annotation rows (Advanced Options)", [] { AdvancedOptionsToggle(nullptr, "1"); }},
        {"Tab Width 3", [] { TabWidthDone(KV_OK, "3"); }},
        {"annotation rows again", [] { AdvancedOptionsToggle(nullptr, "1"); }},
        {"Smooth Text", [] { DoMenuCommand(nullptr, 86); }},
        {"Monospace Pinyin", [] { DoMenuCommand(nullptr, 63); }},
        {"Size 12", [] { DoMenuCommand(nullptr, 31 + 256 * 12); }},
    };
    auto onScreen = [](Qiang *q) {
      const HeadlessWindow *info = HeadlessWindowGet(QiangOsWin(q));
      return info && info->visible;
    };
    for (const auto &c : changes) {
      c.change();
      DrawOwed();
      if (std::string rows = CheckShownRows(onScreen); !rows.empty()) return std::string("after ") + c.what + ": " + rows;
    }
    return std::string();
  });
  EXPECT_FALSE(o.failed) << o.message << Steps(steps);
}

}  // namespace

// ---- the Instant Look-up pane after inputs that leave the pointer still ----------------------

namespace {

int TagOf(const std::string &title) {
  for (const MenuEntry &e : MenuEntries())
    if (e.title == title) return e.tag;
  ADD_FAILURE() << "no menu item " << title;
  return 0;
}
Step CloseBox(int subWindow, std::vector<uint32_t> answers = {}) {
  Step s{STEP_CLOSE_BOX};
  s.a = subWindow;
  s.answers = std::move(answers);
  return s;
}
Step Click(int window, double fx, double fy, int clicks, double dx = 0, double dy = 0,
           std::vector<uint32_t> answers = {}) {
  Step s{STEP_CLICK};
  s.a = window;
  s.b = clicks;
  s.fx = fx;
  s.fy = fy;
  s.dx = dx;
  s.dy = dy;
  s.answers = std::move(answers);
  return s;
}

Step Resize(int window, double width, double height) {
  Step s{STEP_RESIZE};
  s.a = window;
  s.fx = width;
  s.fy = height;
  return s;
}
Step CloseButton(int window, std::vector<uint32_t> answers = {}) {
  Step s{STEP_CLOSE_BUTTON};
  s.a = window;
  s.answers = std::move(answers);
  return s;
}
// The step with the answers to its questions.
Step Answered(Step s, std::vector<uint32_t> answers) {
  s.answers = std::move(answers);
  return s;
}
// The step with the button clicked on a dialog it leaves up (-1: none) and
// whether a file is handed over after it.
Step Then(Step s, int button, bool handOver = false) {
  s.button = button;
  s.handOver = handOver;
  return s;
}
// The step, when a program's first, finding a text offered back after a crash.
Step Recovered(Step s) {
  s.recovered = true;
  return s;
}
// The step with a novel handed over after it.
Step Novel(Step s) {
  s.handOver = s.bigHandOver = true;
  return s;
}
Step Move(int window, double fx, double fy) {
  Step s{STEP_MOVE};
  s.a = window;
  s.fx = fx;
  s.fy = fy;
  return s;
}

}  // namespace

// A text offered back after a crash, typing in a new text, a novel handed
// over by a second start and a transformed copy of it made as a long job
// (stopped, closed; made again after "Make {hanzi|pinyin} copy first?"
// answered Yes), the message after it acknowledged with Return: Quit
// answered with Return and Escape keeps every text, and Close All then Quit
// answered Discard end the program.  At every close the walk's check holds:
// no text shown with `*` closes unasked.
TEST(Closing, QuitAndCloseAllAskAboutRecoveredTypedAndTransformedTexts) {
  Step start = Menu(1);
  start.recovered = true;
  Step typed = Then(Type("typed before Quit"), -1, true);
  typed.bigHandOver = true;
  const std::vector<uint32_t> discardAll(8, DIALOG_KEY_DISCARD);
  std::vector<Step> steps = {start,
                             typed,
                             Then(Menu(40), 0),
                             Key(KV_CMD_CLOSE, {DIALOG_KEY_DISCARD}),
                             Then(Menu(40, {DIALOG_KEY_YES}), 0),
                             Key(KV_KEY_RETURN),
                             Quit({DIALOG_KEY_OK, DIALOG_KEY_CANCEL})};
  int unsaved = 0;
  Outcome o = RunWalk(steps, false, [&unsaved] {
    for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v)) unsaved += WjNeedsSaving(VVWenjian(v)) ? 1 : 0;
    return unsaved >= 2 ? "" : "after Quit answered Return and Escape, " + std::to_string(unsaved) +
                                   " text(s) shown with * are left";
  });
  EXPECT_FALSE(o.failed) << o.message << Steps(steps);
  EXPECT_FALSE(o.ended) << Steps(steps);
  steps.push_back(Menu(98, discardAll));
  steps.push_back(Quit(discardAll));
  o = RunWalk(steps, false);
  EXPECT_FALSE(o.failed) << o.message << Steps(steps);
  EXPECT_TRUE(o.ended) << Steps(steps);
}

TEST(Pane, FollowsTheCaretAndWhatLiesUnderAStillPointer) {
  // Walks the walker shortened: each ends with a pane that described the
  // text of before, while a fresh drawing of it describes what is there now.
  const struct {
    const char *what;
    std::vector<Step> steps;
  } cases[] = {
      {"a sub-window closed by its close box, then a dialog cancelled",
       {Type("\xE5\x8F\x91\n"), CloseBox(3), Menu(TagOf("Options > Tab Width..."), {DIALOG_KEY_CANCEL})}},
      {"a window resized, a question cancelled, then a drag in another window",
       {Resize(2, 710, 670), Click(1, 0.4, 0.81, 1, 0, 0, {DIALOG_KEY_CANCEL}), Click(2, 0.91, 0.079, 1, -67, 82)}},
      {"the pointer moved from a close box onto a rule",
       {Menu(TagOf("File > Enable Editing"), {DIALOG_KEY_YES}), Menu(TagOf("Size > 24"), {DIALOG_KEY_YES}),
        Type("\xE5\xA5\xBD\xE5\x8F\x91hao3hao3\xE4\xBD\xA0\xE5\xA5\xBD\xE5\x8F\x91"), CloseBox(2),
        Move(1, 0.63, 0.67)}},
      {"the pane of a window other than the one whose drawing described anew",
       {Click(0, 0.243, 0.454, 1, 0, 0, {DIALOG_KEY_YES, DIALOG_KEY_DISCARD}), Type("\xE7\x99\xBC" "b"),
        Menu(TagOf("File > New")), Menu(TagOf("Options > Separate New Windows"), {DIALOG_KEY_DISCARD, DIALOG_KEY_OK}),
        Type("a ni3\xE5\xA5\xBD"), CloseBox(2), Type("fa1\xE5\xA5\xBD\xE5\xA5\xBD"), Quit()}},
      {"a Quit cancelled at a later question after it closed sub-windows, moving a close box under the pointer",
       {Then(Resize(2, 561, 657), -1, true), Then({STEP_RIGHT_CLICK, 0, 7, 0.918, 0.847}, 1),
        Menu(TagOf("File > Enable Editing"), {DIALOG_KEY_NO}), Then(Key(KV_KEY_RETURN), 0),
        Then(Move(0, 0.648, 0.076), -1, true), Menu(TagOf("Options > Instant Look-up")), Type("3\xE5\xA5\xBD"),
        Then(Type("hao3\xE4\xBD\xA0\xE7\x99\xBC"), 3), Then(Menu(TagOf("Size > 22")), 2),
        Then(Type("bxhao3b"), 0, true),
        Then(Menu(TagOf("List > 4. Characters Containing Components")), 1, true), Type("fa1\n"),
        Then(Menu(TagOf("Options > Toolbar"), {DIALOG_KEY_SAVE}), 0), Then(Type("ni3"), 1, true),
        Then(Menu(TagOf("Options > Instant Look-up")), 1), Move(1, 0.544, 0.845), Then(CloseButton(0), 0, true),
        Then(Type("a"), -1, true),
        Then(Menu(TagOf("Options > Separate New Windows"), {DIALOG_KEY_CANCEL, DIALOG_KEY_DISCARD}), 1),
        Menu(TagOf("Options > Show/Hide Dictionary Items..."), {DIALOG_KEY_OK, DIALOG_KEY_YES}),
        Then(CloseBox(3, {DIALOG_KEY_DISCARD, DIALOG_KEY_NO}), -1, true), {STEP_DIALOG_KEY, KV_KEY_BACKSPACE},
        Quit()}},
      {"the candidate chooser over a dialog's field closed by Escape: the field's text put back is described",
       {Then(Menu(TagOf("Search > Search Dictionaries...")), 1), Then(Type("\xE5\x8F\x91\xE5\x8F\x91" "fa1"), 1),
        {STEP_DIALOG_KEY, KV_KEY_ESCAPE}}},
      {"the pane of the window under the pointer switched off: the other window's pane describes what is there now",
       {Then(Answered(DialogType("b"), {DIALOG_KEY_CANCEL}), -1, true), Type("ni3\xE4\xBD\xA0" "b"),
        Then(Type("\xE5\xA5\xBD" "ni3xhao3"), 2), Menu(TagOf("Size > 22")),
        Answered(Resize(1, 747, 524), {DIALOG_KEY_SAVE, DIALOG_KEY_NO}),
        Then(Menu(TagOf("Dictionary > Look Up Word...")), 1),
        Then(Answered({STEP_RIGHT_CLICK, 0, -1, 0.278, 0.642}, {DIALOG_KEY_SAVE}), -1, true),
        Then(Key(KV_CMD_CLOSE), 2), Type("ni3\xE5\x8F\x91x"), Then(Menu(TagOf("Options > Instant Look-up")), -1, true)}},
      {"a new window's tools under a still pointer, described before its first drawing placed them",
       {Type("\xE5\x8F\x91"), Then(CloseBox(2, {DIALOG_KEY_NO}), 2), Type("\xE5\x8F\x91"),
        Then(Move(2, 0.114, 0.003), -1, true), Type("\xE4\xBD\xA0ni3b3"), Click(1, 0.005, 0.721, 1),
        Then(Answered(Resize(1, 347, 267), {DIALOG_KEY_SAVE, DIALOG_KEY_YES}), 0), Type("q/\xE5\xA5\xBD"),
        Then(Menu(TagOf("Size > 13")), 2), Then(Type("\xE7\x99\xBC\xE4\xBD\xA0\xE5\x8F\x91"), -1, true),
        Then(Click(0, 0.714, 0.332, 1, 57, -4), 1), Then(Type("b "), -1, true)}},
      {"a file handed over opened under a still pointer: the pane describes what is there now",
       {Then(Type("\na\xE4\xBD\xA0\xE7\x99\xBC"), -1, true), CloseBox(0), CloseBox(3),
        Answered(Resize(1, 401, 341), {DIALOG_KEY_SAVE}), Then(Type("\xE4\xBD\xA0\xE5\x8F\x91\xE7\x99\xBC" "fa1"), 0),
        Then(Click(0, 0.651, 0.939, 1), 1, true), Menu(TagOf("List > B. Radicals by Number 1-214"), {DIALOG_KEY_OK}),
        Then(Menu(TagOf("Options > Instant Look-up")), 3), Then(Key(KV_CMD_UP, {DIALOG_KEY_DISCARD, DIALOG_KEY_NO}), 1, true)}},
  };
  for (const auto &c : cases) {
    Outcome o = RunWalk(c.steps, false);
    EXPECT_FALSE(o.failed) << c.what << ": " << o.message << Steps(c.steps);
  }
}
// With its codes revealed a text shows its tags as characters, and the pane
// names the one under the pointer as such (the walk's check lets it, for
// that text only); hidden, the tag there draws a rule, which the pane
// describes as nothing.
TEST(Pane, NamesATagsCharactersOnlyWhileItsTextShowsCodes) {
  const Step overTag = Move(0, 0.057, 0.222);  // the welcome text's "<hr/>", or the rule it draws
  const struct {
    bool revealed;
    std::vector<Step> steps;
  } cases[] = {
      {true, {Menu(TagOf("Options > Reveal Codes in This Window")), overTag}},
      {false, {overTag}},
  };
  for (const auto &c : cases) {
    Outcome o = RunWalk(c.steps, false, [&c] {
      std::string pane = InstantLookupDescription() ? InstantLookupDescription() : "";
      bool named = pane.rfind("U+003C LESS-THAN SIGN", 0) == 0;
      return named == c.revealed ? "" : "the pane describes \"" + pane.substr(0, 60) + "\"";
    });
    EXPECT_FALSE(o.failed) << (c.revealed ? "revealed: " : "hidden: ") << o.message << Steps(c.steps);
  }
}

// ---- an edit-field dialog and the document windows ------------------------------------------

TEST(Dialogs, KeysTypedInADocumentWindowGoToTheOpenEditFieldDialog) {
  // List > 3 asks in an edit field; a click in the text window grabs a word
  // into it and leaves that window in front, where the keys arrive.
  std::vector<Step> steps = {Menu(TagOf("List > 3. Characters by Frequency")),
                             Click(0, 0.099, 0.26, 1, 0, 0, {DIALOG_KEY_YES}), Type("ni3a3")};
  Outcome o = RunWalk(steps, false, [] {
    for (const HeadlessMessage &m : HeadlessMessages())
      for (const char *wrong : {"Enable editing", "rover not NULL"})
        if ((m.line1 + " " + m.line2).find(wrong) != std::string::npos)
          return "the keys asked \"" + m.line1 + " " + m.line2 + "\"";
    if (!DialogEditing()) return std::string("the dialog closed");
    Twxt *field = DialogEditText();
    char text[256] = "";
    if (field && TwxtRewind(field) == KV_OK) TwxtCopyOut(field, text, std::min<uint32_t>(TwxtLength(field), 255), sizeof text);
    // The field puts the tone mark on ("ni3" becomes "n\u01D0").
    return strstr(text, "n\xC7\x90" "a3") ? std::string() : "the field holds \"" + std::string(text) + "\"";
  });
  EXPECT_FALSE(o.failed) << o.message << Steps(steps);
}

// A dialog left up outside a modal run gets the step's button clicked,
// counted round its buttons, or stays up when the step names none.
TEST(Dialogs, ADialogLeftUpGetsTheStepsButtonClicked) {
  const struct {
    int tag, button;
    bool up;
  } cases[] = {
      {87, -1, true},  // Options > Hanzi Filter: OK, Cancel
      {87, 0, false},
      {87, 3, false},
      {51, 0, false},  // Options > Tab Width: OK, Convert, Cancel in an edit-field dialog
      {51, 1, true},
      {51, 2, false},
  };
  for (const auto &c : cases) {
    Step menu = Menu(c.tag);
    menu.button = c.button;
    Outcome o = RunWalk({menu}, false, [&c] {
      return DialogIsUp() == c.up ? "" : std::string(c.up ? "the dialog went" : "the dialog is still up");
    });
    EXPECT_FALSE(o.failed) << o.message << Steps({menu});
  }
}

TEST(Dialogs, AQuestionOverAnEditFieldDialogEndsItAsCancelledFirst) {
  // Paste from the context menu into a text not being edited asks to
  // enable editing, over the list's edit-field dialog.
  std::vector<Step> steps = {Menu(TagOf("List > 8. Words by Serial Number")),
                             {STEP_RIGHT_CLICK, 0, 2, 0.844, 0.704}};
  ASSERT_STREQ(kQiangPopupItems[2].title, "Paste");
  Outcome o = RunWalk(steps, false, [] {
    HeadlessShowPendingReports();
    if (RoverIsOpen()) return std::string("the request is still open");
    for (const HeadlessMessage &m : HeadlessMessages())
      if (m.line2.find("rover not NULL") != std::string::npos) return "reported \"" + m.line2 + "\"";
    return std::string();
  });
  EXPECT_FALSE(o.failed) << o.message << Steps(steps);
}

// ---- windows that outlive their content ---------------------------------------------------

TEST(Closing, AFailedOpenInASeparateWindowLeavesNoEmptyWindow) {
  // With Separate New Windows, a double-click on the welcome text's link
  // to a file the library lacks made a window for it; the open failed and
  // the empty window stayed, shown, and outlived Quit.
  std::vector<Step> steps = {{STEP_RESIZE, 2, 0, 352, 336},
                             Menu(TagOf("Options > Separate New Windows"), {DIALOG_KEY_YES}),
                             {STEP_CLICK, 1, 2, 0.032, 0.874, 0, 0, "", {DIALOG_KEY_YES, DIALOG_KEY_CANCEL}},
                             Quit({DIALOG_KEY_SAVE})};
  Outcome o = RunWalk(steps, false);
  EXPECT_FALSE(o.failed) << o.message << Steps(steps);
  EXPECT_TRUE(o.ended) << Steps(steps);
}

// ---- screens against fresh drawings --------------------------------------------------------

TEST(Screens, EqualAFreshDrawingAfterLayoutAndFocusChanges) {
  // Walks the walker shortened: each left part of a window as it was drawn
  // for an earlier state.
  // A line of pinyin that wraps into more rows than a window shows.
  std::string pinyinLine;
  for (int i = 0; i < 120; i++) pinyinLine += "ni3 hao3 fa1 ";
  std::string tabbedLine;
  for (int i = 0; i < 120; i++) tabbedLine += "ni3\thao3 fa1 ";
  const struct {
    const char *what;
    std::vector<Step> steps;
  } cases[] = {
      {"the strip below a last sub-window of only its title bar, the pane switched off",
       {Type("\xE5\xA5\xBD\xE5\x8F\x91 \xE4\xBD\xA0"), CloseBox(0, {DIALOG_KEY_YES, DIALOG_KEY_CANCEL}),
        Menu(TagOf("Options > Instant Look-up")), Key(KVCmd(732))}},
      {"the title bar of a window that is no longer current",
       {Menu(TagOf("Options > Separate New Windows"), {DIALOG_KEY_CANCEL}), Type(" \xE7\x99\xBC\xE7\x99\xBC"),
        CloseBox(3)}},
      {"the toolbar's word button after Simple Form is switched over an edit-field dialog",
       {Menu(TagOf("Options > Tab Width..."), {DIALOG_KEY_SAVE, DIALOG_KEY_CANCEL}),
        Menu(TagOf("Options > Simple Form Characters"), {DIALOG_KEY_YES, DIALOG_KEY_SAVE})}},
      {"the close box of a lone untitled sub-window once the other window closed",
       {Menu(TagOf("List > 7. Words by Frequency"), {DIALOG_KEY_CANCEL}), Resize(1, 249, 132),
        Menu(TagOf("Dictionary > Next Instant Look-up in a Window"), {DIALOG_KEY_CANCEL}), {STEP_CLOSE_BUTTON, 2}}},
      {"the window's last column in the toolbar's rows once the toolbar's control puts it at the top",
       {Click(0, 0.027, 0.74, 1)}},
      {"the pane over a tool after a resize that moves the tools into the shorter strip",
       {Move(0, 0.021, 0.583), Resize(0, 228, 377)}},
      {"a caret that blinked while a selection stood in its place",
       {Menu(TagOf("Options > Instant Look-up")), Menu(TagOf("Size > 6")), Click(1, 0.76, 0.783, 2, -82, -40, {DIALOG_KEY_OK}),
        Menu(TagOf("File > Enable Editing"), {DIALOG_KEY_SAVE}), Menu(TagOf("Font > FreeType Hanzi")), Key(KVCmd(733))}},
      {"the move tool of a window whose toolbar is on another side than the current window's",
       {Menu(TagOf("Options > Separate New Windows")), Then(Resize(2, 344, 590), 3),
        Then(Type("ni3\xE7\x99\xBC\xE7\x99\xBC"), 0), CloseButton(1, {DIALOG_KEY_YES, DIALOG_KEY_YES}),
        Then(Type("\xE4\xBD\xA0\xE5\x8F\x91"), 0), Then(CloseButton(2, {DIALOG_KEY_NO, DIALOG_KEY_NO}), -1, true),
        Then(CloseButton(0, {DIALOG_KEY_OK}), 0, true), Click(2, 0.049, 0.771, 2),
        Then(CloseButton(0, {DIALOG_KEY_DISCARD}), 1), Then(Click(1, 0.414, 0.4, 2), 2)}},
      {"the scroll bar of the sub-window left after a close box, in a short window",
       {Type("hao3\xE5\x8F\x91\xE5\xA5\xBD"), Menu(TagOf("Options > Instant Look-up"), {DIALOG_KEY_CANCEL}),
        Menu(TagOf("Size > 16"), {DIALOG_KEY_YES}), Resize(1, 436, 143), CloseBox(1)}},
      {"a colour tag open where a window's rows end colours neither the pane nor the next drawing",
       {Then(Answered(Resize(2, 698, 502), {DIALOG_KEY_CANCEL, DIALOG_KEY_OK}), 0),
        Menu(TagOf("Options > Separate New Windows"), {DIALOG_KEY_CANCEL, DIALOG_KEY_OK}),
        Menu(TagOf("File > Re-open As..."), {DIALOG_KEY_SAVE, DIALOG_KEY_OK}),
        Then(Click(1, 0.125, 0.41, 1, 0, 0, {DIALOG_KEY_YES}), 3)}},
      {"a dash of the pane's help drawn from the hanzi face after the pinyin face drew it at that size",
       {Then(Type("3  "), 1, true), Answered(Resize(0, 251, 145), {DIALOG_KEY_DISCARD}),
        Then(Type("ni3\nni3\xE7\x99\xBC"), 3), Then(Menu(TagOf("Options > Show/Hide Dictionary Items...")), 1),
        Type("\xE4\xBD\xA0"), Then(Type("\xE4\xBD\xA0" "bni3"), 1),
        Then(Menu(TagOf("Dictionary > Show Recent Words"), {DIALOG_KEY_OK, DIALOG_KEY_YES}), 3, true),
        Then(Type("ni3"), -1, true), Type("\xE7\x99\xBC"), Then(Type("\xE5\x8F\x91" "3\xE5\xA5\xBD"), -1, true),
        Then(Type("q/\nx\xE5\xA5\xBD"), 2), Type("q/b\xE5\xA5\xBD" "b"), Then(Move(1, 0.182, 0.519), 0, true),
        Menu(TagOf("Size > 9"), {DIALOG_KEY_YES}), CloseButton(2, {DIALOG_KEY_YES}), Type("x\xE5\xA5\xBD" "a3"),
        Then(CloseButton(1), 3), Then(Click(1, 0.02, 0.9, 1, 0, 0, {DIALOG_KEY_NO, DIALOG_KEY_CANCEL}), 2),
        Then(CloseButton(1), 1), Menu(TagOf("List > 7. Words by Frequency"), {DIALOG_KEY_NO, DIALOG_KEY_NO}),
        CloseButton(2), Menu(TagOf("Options > Smooth Text")), Then(Menu(TagOf("Size > 0   ")), 2, true),
        Type("x\xE5\x8F\x91" "b"), Then(CloseButton(0), 1), CloseButton(1),
        Then(Menu(TagOf("Options > Choose Special Key...")), 2), Then(Menu(TagOf("Options > Smooth Text")), -1, true),
        Menu(TagOf("Font > Monospace Pinyin (CDL)")), Then(CloseButton(0, {DIALOG_KEY_DISCARD}), 1),
        Type("\xE7\x99\xBC \xE4\xBD\xA0"), CloseBox(0), Menu(TagOf("Options > Separate New Windows")),
        Then(Menu(TagOf("Options > Advanced Options..."), {DIALOG_KEY_SAVE}), 2),
        Then(Click(2, 0.299, 0.384, 1, -90, 56), 3)}},
      {"a selection made by a drag collapsed by Up on the first row",
       {Then(Click(2, 0.439, 0.317, 1, -83, -14, {DIALOG_KEY_CANCEL, DIALOG_KEY_DISCARD}), 0),
        Click(1, 0.704, 0.343, 1, -66, -17, {DIALOG_KEY_DISCARD, DIALOG_KEY_DISCARD}), Key(KV_CMD_UP)}},
      {"the scroll bar of a last sub-window with less than an arrow's height above the grow box",
       {Then(Type("fa1\xE7\x99\xBC\xE5\xA5\xBD"), 2), Then(Menu(TagOf("Size > 0   ")), 1),
        Then(Type("q/\xE5\xA5\xBD\xE5\x8F\x91"), -1, true),
        Then(Menu(TagOf("Options > Instant Look-up"), {DIALOG_KEY_NO}), 2, true), Resize(2, 642, 404)}},
      {"the same dash in the one window: the screen and a fresh drawing both show the cached glyph",
       {Move(0, 0.02, 0.32), Menu(TagOf("Font > Monospace Pinyin (CDL)"))}},
      {"the top row and page marks of a text scrolled into a wrapped line, after a resize and a text size change",
       {Click(2, 0.98, 0.551, 1, 0, 0, {DIALOG_KEY_SAVE}), Resize(2, 446, 636),
        Then(Menu(TagOf("Size > 13")), 3, true), Then(Key(KV_CMD_CLOSE, {DIALOG_KEY_NO}), 2)}},
      {"the top row of a text laid out again at another width after a text size change",
       {Then(Click(2, 0.377, 0.424, 1, 0, 0, {DIALOG_KEY_NO}), 3), Menu(TagOf("Size > 17")),
        Then(Answered(Resize(0, 238, 504), {DIALOG_KEY_SAVE}), -1, true),
        Then(Key(KVCmd(732), {DIALOG_KEY_OK, DIALOG_KEY_DISCARD}), 1),
        Then(Key(KV_CMD_UP, {DIALOG_KEY_DISCARD, DIALOG_KEY_CANCEL}), -1, true),
        Answered(Resize(1, 881, 540), {DIALOG_KEY_DISCARD, DIALOG_KEY_OK}), Then(Menu(TagOf("File > Close")), 0)}},
      {"a caret in a row the Instant Look-up pane covers, once title bars did not fit a short window",
       {Recovered(Then(Quit(), 3)), Menu(TagOf("Size > 24")), Then(Answered(DialogType("\xE4\xBD\xA0"), {DIALOG_KEY_OK}), 3, true),
        Then(Type("b3\xE5\xA5\xBD"), -1, true), Then(Menu(TagOf("Dictionary > Look Up Word...")), 3),
        Key(KV_CMD_CLOSE, {DIALOG_KEY_YES}), Click(1, 0.893, 0.057, 1), Type("\xE5\xA5\xBD"), Novel(Resize(2, 399, 236)),
        Menu(TagOf("Options > Separate New Windows"), {DIALOG_KEY_CANCEL, DIALOG_KEY_SAVE}),
        CloseButton(0, {DIALOG_KEY_YES}), Key(KV_KEY_RETURN), Then(Resize(1, 275, 528), 3, true),
        Then(Click(0, 0.407, 0.028, 1), 3), Menu(TagOf("Font > Monospace Pinyin (CDL)")), Then(Quit({DIALOG_KEY_YES}), 2),
        CloseBox(1), Then(Menu(TagOf("Search > Find Fix:"), {DIALOG_KEY_CANCEL}), 2),
        Then(CloseButton(0, {DIALOG_KEY_OK, DIALOG_KEY_DISCARD}), 1), Menu(TagOf("Edit > Convert")),
        Then(Answered(Resize(1, 757, 449), {DIALOG_KEY_DISCARD, DIALOG_KEY_NO}), 3)}},
      {"the top row of a text scrolled by a selection's end after a text size change, once the font changes",
       {Then(Menu(TagOf("Size > 5"), {DIALOG_KEY_OK}), 3), Type("ni3fa1\xE5\x8F\x91\xE4\xBD\xA0"),
        Menu(TagOf("Size > 22"), {DIALOG_KEY_DISCARD}), Menu(TagOf("Edit > Select All"), {DIALOG_KEY_YES, DIALOG_KEY_DISCARD}),
        Then(Key(KV_CMD_RIGHT), 0), Then(Menu(TagOf("Font > Monospace Pinyin (CDL)")), 0)}},
      {"the top row of a wrapped line of pinyin once Smooth Text hints its face's glyphs another way",
       {Menu(TagOf("File > New")), Type(pinyinLine), Menu(TagOf("Options > Smooth Text"))}},
      {"the rows of a wrapped line with tabs, scrolled into, once Tab Width makes its tabs wider",
       {Menu(TagOf("File > New")), Type(tabbedLine), Key(KV_CMD_UP), Key(KV_CMD_UP),
        Menu(TagOf("Options > Tab Width...")), {STEP_DIALOG_KEY, KV_KEY_BACKSPACE}, DialogType("12\n")}},
  };
  for (const auto &c : cases) {
    Outcome o = RunWalk(c.steps, false);
    EXPECT_FALSE(o.failed) << c.what << ": " << o.message << Steps(c.steps);
  }
}

// ---- long jobs --------------------------------------------------------------------------------

// A search through the list of two thousand million numbers runs for an
// hour: the walker's user presses Stop after a while, the step comes back,
// and the walk goes on; the stop is counted apart from the faults.
TEST(Walker, ALongJobIsStoppedAsAUserWouldAndTheWalkGoesOn) {
  std::vector<Step> steps = {Menu(TagOf("List > C. Numbers")), Type("\n"),
                             Menu(TagOf("Search > Find Fix:"), {DIALOG_KEY_OK, DIALOG_KEY_NO}), Type("ni3")};
  Outcome o = RunWalk(steps, false);
  EXPECT_FALSE(o.failed) << o.message << Steps(steps);
  EXPECT_EQ(o.ran, static_cast<int>(steps.size()));
  EXPECT_EQ(o.known[kLongJobStopped], 1);
}

// Export as PDF of a list of every character (its pages fetched as the
// count reaches them), from a narrow window: the count runs as a long job,
// the patient user stops it, the step comes back, and neither the PDF nor
// a temporary beside it is left.
TEST(Walker, ExportingAListOfEveryCharacterAsPdfCanBeStopped) {
  std::vector<Step> steps = {Answered(Resize(2, 405, 219), {DIALOG_KEY_YES, DIALOG_KEY_SAVE}),
                             Then(Menu(TagOf("List > 5. Characters by Unicode")), 3),
                             Then(Menu(TagOf("File > Export as PDF..."), {DIALOG_KEY_YES, DIALOG_KEY_CANCEL}), 3)};
  Outcome o = RunWalk(steps, false, [] {
    for (const auto &entry : fs::directory_iterator(home / "saved"))
      return "left in the folder: " + entry.path().filename().string();
    return std::string();
  });
  EXPECT_FALSE(o.failed) << o.message << Steps(steps);
  EXPECT_EQ(o.ran, static_cast<int>(steps.size()));
  EXPECT_EQ(o.known[kLongJobStopped], 1);
}


// ---- documents of elements nested deep ------------------------------------------------------------

// Each kind of element nested ten thousand deep, handed over as a document:
// its opening, a pointer moved over it, keys, typing and a resize each come
// back within the step's time (the walk's check), as on any document of
// its size.
TEST(Nested, DocumentsOfDeeplyNestedElementsStayQuick) {
  for (int kind = 0; kind < kNestedKindCount; kind++) {
    SCOPED_TRACE(kNestedKinds[kind].name);
    Step handed = Then(Type("x"), -1, true);
    handed.nested = kind;
    std::vector<Step> steps = {handed,          Move(0, 0.5, 0.3), Key(KV_CMD_DOWN), Type("ab"),
                               Move(0, 0.3, 0.5), Resize(0, 420, 300), Click(0, 0.4, 0.4, 1)};
    Outcome o = RunWalk(steps, false);
    EXPECT_FALSE(o.failed) << o.message << Steps(steps);
  }
}

// Headless walker seed 47640, shortened: the caret before a line of ten
// thousand comments, whose row's text the pane read cut in the middle of
// one; it named the "<" it began with.
TEST(Nested, ThePaneNamesNoCharacterOfATagItsRowTextWasCutIn) {
  Step closed = Then(CloseBox(2), 3);
  closed.recovered = true;
  Step colours = Then(Menu(TagOf("File > Paginate")), 0, true);
  colours.nested = 2;
  Step comments = CloseBox(1, {DIALOG_KEY_OK});
  comments.handOver = true;
  comments.nested = 5;
  std::vector<Step> steps = {closed, Then(Menu(TagOf("Size > 3"), {DIALOG_KEY_DISCARD, DIALOG_KEY_YES}), 3), colours,
                             Then(Menu(TagOf("Size > 14"), {DIALOG_KEY_CANCEL, DIALOG_KEY_CANCEL}), 2), comments};
  Outcome o = RunWalk(steps, false);
  EXPECT_FALSE(o.failed) << o.message << Steps(steps);
}

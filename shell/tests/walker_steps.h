// SPDX-License-Identifier: GPL-3.0-or-later
// The steps of the random walks through the running program, shared by the
// walk on the headless backend (walker_test.cpp) and the one on the GTK
// shell under Xvfb (gtk_walker_gui_test.cpp): what a step is, how a seed
// makes a walk of them, how a step reads in a report, how a walk runs in a
// child process and reports to the parent, and how a failing walk is
// shortened.
#pragma once

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <cairo.h>

#include "core/ch_opt.h"
#include "core/os.h"
#include "shell/common/ch_dispatch.h"
#include "shell/common/menu_model.h"
#include "shell/tests/gui_dictionary.h"
#include "textmodel/ch_w.h"
#include "windows/ch_caret.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_instant.h"
#include "windows/ch_keys.h"
#include "windows/ch_la.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rows.h"
#include "windows/ch_scroll.h"
#include "windows/ch_show.h"
#include "windows/ch_titlebar.h"
#include "windows/ch_vindo.h"
#include "windows/ch_workjob.h"

namespace walk {


// ---- steps ---------------------------------------------------------------------------------

enum StepKind {
  STEP_MENU,        // a menu item by tag (a, menu b)
  STEP_KEY,         // a key code (a)
  STEP_TYPE,        // the characters of text, one key each
  STEP_CLICK,       // window a (of those open) at (fx, fy), b clicks; drag (dx, dy)
  STEP_RIGHT_CLICK, // window a at (fx, fy), then context-menu item b (-1: none)
  STEP_MOVE,        // the pointer over window a at (fx, fy)
  STEP_CLOSE_BOX,   // the title-bar close box of sub-window a (of all)
  STEP_DIALOG_KEY,  // a key to the dialog when one is up (a)
  STEP_DIALOG_TYPE, // text typed into the dialog when one is up
  STEP_CLOSE_BUTTON,// the close button of window a
  STEP_RESIZE,      // window a to fx x fy points
  STEP_QUIT,        // Control+Q
};

struct Step {
  StepKind kind;
  int a = 0, b = 0;
  double fx = 0, fy = 0, dx = 0, dy = 0;
  std::string text{};
  // Answers given to the modal questions the step asks, in order (the rest
  // are answered with Escape); a Save answer saves to a new file.
  std::vector<uint32_t> answers{};
  // A dialog left up after the step outside a modal run (Tab Width, Hanzi
  // Filter, the colours): its button of this number, counted round its
  // buttons, is clicked; -1 leaves it up, as a user may.
  int button = -1;
  // A file is handed to the running program (as a second start hands it
  // over) while the step's first question is up, else after its input (the
  // GTK walker).
  bool handOver = false;
  // A menu step whose item has a Control key chooses it by that key, typed
  // as a quick hand types it (the GTK walker: every event of the keys is in
  // before the first is handled, so a panel the key opens takes the
  // releases); the headless walker chooses from the menu all the same.
  bool byKey = false;
  // The file handed over is a long text (a novel of 1.5 MB), which a
  // transformation then copies as a long job.
  bool bigHandOver = false;
  // A program whose walk starts with this step finds a recovery file a
  // crashed run left, and offers its text back (an unsaved text at once).
  bool recovered = false;
  // The file handed over is a document of elements of this kind nested
  // deep (kNestedKinds; -1: none).
  int nested = -1;
};

// Elements nested deep, one document of each kind: a line of the opening
// form written kNestedDepth times, a little text, and the closing form as
// many times; text lines before and after.  (An unclosed tag or a comment
// inside a comment shows its "<" or ">" as text, which the pane rightly
// names: the display's test of nested elements has those.)
struct NestedKind {
  const char *name, *open, *inner, *close;
};
constexpr NestedKind kNestedKinds[] = {
    {"centers", "<center>", "\xE4\xBD\xA0\xE5\xA5\xBD", "</center>"},
    {"bold tags", "<b>", "bold", "</b>"},
    {"colours", "<font color=red>", "red", "</font>"},
    {"closed sections", "<hide1>", "hidden", "</hide>"},
    {"unclosed sections", "<hide1>", "hidden", ""},
    {"comments", "<!-- c -->", "note", ""},
    {"big characters", "<big zi=\xE4\xB8\xAD row=1/3>", "big", ""},
    {"rules", "<hr>", "ruled", ""},
    {"links", "<a href='x.kivaro'>", "link", "</a>"},
    {"buttons", "\xEF\xBF\xBF", "button", "|"},
    {"every kind at once", "<center><b><font color=red><hide0><!-- c --><big zi=\xE4\xB8\xAD row=1/3><a href='x'>",
     "all", "</a></font></b>"},
};
constexpr int kNestedKindCount = static_cast<int>(sizeof kNestedKinds / sizeof kNestedKinds[0]);
constexpr int kNestedDepth = 10000;

inline void WriteNestedDocument(const std::filesystem::path &path, int kind) {
  const NestedKind &k = kNestedKinds[kind % kNestedKindCount];
  std::string text = std::string("Nested ") + k.name + "\n";
  for (int i = 0; i < kNestedDepth; i++) text += k.open;
  text += k.inner;
  for (int i = 0; i < kNestedDepth; i++) text += k.close;
  text += "\nafter them\n";
  std::filesystem::create_directories(path.parent_path());
  if (FILE *f = fopen(path.c_str(), "wb")) {
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
}

struct MenuEntry {
  int menu, tag;
  std::string title;
};

// Items a walk never chooses: the update check reaches the network.
inline bool Excluded(int tag) { return tag == 122; }

const std::vector<MenuEntry> &MenuEntries() {
  static const std::vector<MenuEntry> entries = [] {
    std::vector<MenuEntry> out;
    for (int n = 0; n < MENU_COUNT; n++) {
      MenuModelMenu *m = MenuModelGet(n);
      if (!m) continue;
      for (const MenuModelItem &item : m->items)
        if (item.tag > 0 && item.tag != MENU_TAG_QUIT && item.tag != MENU_TAG_PLACEHOLDER &&
            !Excluded(item.tag))
          out.push_back({n, item.tag, m->title + " > " + item.title});
    }
    return out;
  }();
  return entries;
}

inline std::string MenuTitle(int tag) {
  for (const MenuEntry &e : MenuEntries())
    if (e.tag == tag) return e.title;
  return "menu " + std::to_string(tag);
}

inline std::string AnswerName(uint32_t key) {
  switch (key) {
    case DIALOG_KEY_OK: return "OK";
    case DIALOG_KEY_CANCEL: return "Cancel";
    case DIALOG_KEY_SAVE: return "Save";
    case DIALOG_KEY_DISCARD: return "Discard";
    case DIALOG_KEY_YES: return "Yes";
    case DIALOG_KEY_NO: return "No";
    default: return std::to_string(key);
  }
}

inline std::string KeyName(uint32_t key) {
  static const std::map<uint32_t, std::string> names = {
      {KV_KEY_BACKSPACE, "Backspace"}, {KV_KEY_DELETE, "Delete"}, {KV_KEY_RETURN, "Return"},
      {KV_KEY_ESCAPE, "Escape"},       {KV_KEY_TAB, "Tab"},       {KV_CMD_CLOSE, "Control+W"},
      {KV_CMD_LEFT, "Left"},           {KV_CMD_RIGHT, "Right"},   {KV_CMD_UP, "Up"},
      {KV_CMD_DOWN, "Down"},           {KVCmd(732), "next sub-window"},
      {KVCmd(733), "previous sub-window"}, {KVCmd(734), "swap sub-windows"},
  };
  auto found = names.find(key);
  return found != names.end() ? found->second : "key " + std::to_string(key);
}

// The step as a replay writes it: points of a window to the thousandth a
// walk makes them, sizes and drags in whole points.
inline std::string Describe(const Step &s) {
  std::ostringstream o;
  o.precision(3);
  switch (s.kind) {
    case STEP_MENU: o << MenuTitle(s.a); break;
    case STEP_KEY: o << KeyName(static_cast<uint32_t>(s.a)); break;
    case STEP_TYPE: o << "type \"" << s.text << "\""; break;
    case STEP_CLICK:
      o << (s.b == 2 ? "double-click" : "click") << " window " << s.a << " at (" << s.fx << ", " << s.fy << ")";
      if (s.dx || s.dy) o << " dragging (" << static_cast<int>(s.dx) << ", " << static_cast<int>(s.dy) << ")";
      break;
    case STEP_RIGHT_CLICK:
      o << "right-click window " << s.a << " at (" << s.fx << ", " << s.fy << ")";
      if (s.b >= 0) o << ", item " << kQiangPopupItems[s.b % QIANG_POPUP_ITEMS].title;
      break;
    case STEP_MOVE: o << "pointer over window " << s.a << " at (" << s.fx << ", " << s.fy << ")"; break;
    case STEP_CLOSE_BOX: o << "close box of sub-window " << s.a; break;
    case STEP_DIALOG_KEY: o << "dialog key " << KeyName(static_cast<uint32_t>(s.a)); break;
    case STEP_DIALOG_TYPE: o << "type \"" << s.text << "\" into the dialog"; break;
    case STEP_CLOSE_BUTTON: o << "close button of window " << s.a; break;
    case STEP_RESIZE:
      o << "resize window " << s.a << " to " << static_cast<int>(s.fx) << " x " << static_cast<int>(s.fy);
      break;
    case STEP_QUIT: o << "Control+Q"; break;
  }
  if (!s.answers.empty()) {
    o << " [answers:";
    for (uint32_t k : s.answers) o << " " << AnswerName(k);
    o << "]";
  }
  if (s.button >= 0) o << " [a dialog left up: button " << s.button << "]";
  if (s.handOver && s.nested >= 0)
    o << " [a document of " << kNestedDepth << " nested " << kNestedKinds[s.nested % kNestedKindCount].name
      << " handed over]";
  else if (s.handOver)
    o << (s.bigHandOver ? " [a novel handed over]" : " [a file handed over]");
  if (s.recovered) o << " [a recovered text, when first]";
  if (s.byKey) o << " [by its key]";
  return o.str();
}

// ---- making walks ------------------------------------------------------------------------------

const char *const kTypings[] = {"a", "b", "x", "fa1", "hao3", "ni3", " ", "\n", "\xE4\xBD\xA0",
                                "\xE5\xA5\xBD", "\xE7\x99\xBC", "\xE5\x8F\x91", "3", "q/"};

inline std::vector<Step> MakeWalk(uint32_t seed, int count) {
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  // The buttons of dialogs left up (and the hand-overs, and the menu steps
  // typed as keys) come from generators of their own, so that a seed makes
  // the same other steps as before they were added.
  std::mt19937 buttons(seed ^ 0x9E3779B9u), handing(seed ^ 0x85EBCA6Bu), keying(seed ^ 0xC2B2AE35u);
  std::mt19937 sizing(seed ^ 0x27D4EB2Fu), recovering(seed ^ 0x165667B1u), nesting(seed ^ 0x94D049BBu);
  auto unit = [&] { return (random() % 1000) / 1000.0; };
  const std::vector<MenuEntry> &menus = MenuEntries();
  static const uint32_t kKeys[] = {KV_KEY_BACKSPACE, KV_KEY_DELETE, KV_KEY_RETURN, KV_KEY_ESCAPE,
                                   KV_KEY_TAB,       KV_CMD_CLOSE,  KV_CMD_CLOSE,  KV_CMD_LEFT,
                                   KV_CMD_RIGHT,     KV_CMD_UP,     KV_CMD_DOWN,   KVCmd(732),
                                   KVCmd(733),       KVCmd(734)};
  static const uint32_t kAnswers[] = {DIALOG_KEY_DISCARD, DIALOG_KEY_SAVE, DIALOG_KEY_CANCEL,
                                      DIALOG_KEY_OK,      DIALOG_KEY_YES,  DIALOG_KEY_NO};
  static const uint32_t kDialogKeys[] = {KV_KEY_RETURN, KV_KEY_ESCAPE, KV_KEY_TAB, KV_KEY_BACKSPACE};
  std::vector<Step> steps;
  for (int i = 0; i < count; i++) {
    Step s{STEP_TYPE};
    int r = pick(100);
    if (r < 22) {
      s.kind = STEP_TYPE;
      int n = 1 + pick(4);
      for (int k = 0; k < n; k++) s.text += kTypings[pick(sizeof kTypings / sizeof kTypings[0])];
    } else if (r < 32) {
      s.kind = STEP_KEY;
      s.a = static_cast<int>(kKeys[pick(sizeof kKeys / sizeof kKeys[0])]);
    } else if (r < 58) {
      s.kind = STEP_MENU;
      s.a = menus[pick(static_cast<int>(menus.size()))].tag;
    } else if (r < 68) {
      s.kind = STEP_CLICK;
      s.a = pick(3);
      s.fx = unit();
      s.fy = unit();
      s.b = pick(4) == 0 ? 2 : 1;
      if (pick(3) == 0) {
        s.dx = pick(200) - 100;
        s.dy = pick(200) - 100;
      }
    } else if (r < 71) {
      s.kind = STEP_RIGHT_CLICK;
      s.a = pick(3);
      s.fx = unit();
      s.fy = unit();
      s.b = pick(3) == 0 ? -1 : pick(QIANG_POPUP_ITEMS);
    } else if (r < 77) {
      s.kind = STEP_MOVE;
      s.a = pick(3);
      s.fx = unit();
      s.fy = unit();
    } else if (r < 81) {
      s.kind = STEP_CLOSE_BOX;
      s.a = pick(4);
    } else if (r < 86) {
      s.kind = STEP_DIALOG_KEY;
      s.a = static_cast<int>(kDialogKeys[pick(sizeof kDialogKeys / sizeof kDialogKeys[0])]);
    } else if (r < 91) {
      s.kind = STEP_DIALOG_TYPE;
      s.text = kTypings[pick(sizeof kTypings / sizeof kTypings[0])];
    } else if (r < 95) {
      s.kind = STEP_CLOSE_BUTTON;
      s.a = pick(3);
    } else if (r < 98) {
      s.kind = STEP_RESIZE;
      s.a = pick(3);
      s.fx = 200 + pick(700);
      s.fy = 120 + pick(600);
    } else {
      s.kind = STEP_QUIT;
    }
    if (s.kind != STEP_TYPE && s.kind != STEP_MOVE && pick(2) == 0) {
      int n = 1 + pick(2);
      for (int k = 0; k < n; k++) s.answers.push_back(kAnswers[pick(sizeof kAnswers / sizeof kAnswers[0])]);
    }
    if (buttons() % 2 == 0) s.button = static_cast<int>(buttons() % 4);
    s.handOver = handing() % 8 == 0;
    s.byKey = s.kind == STEP_MENU && keying() % 2 == 0;
    s.bigHandOver = sizing() % 3 == 0 && s.handOver;
    s.recovered = recovering() % 3 == 0;
    if (s.handOver && !s.bigHandOver && nesting() % 2 == 0) s.nested = static_cast<int>(nesting() % kNestedKindCount);
    steps.push_back(s);
  }
  return steps;
}

// ---- texts that hold unsaved work ------------------------------------------------------------
// Whatever closes a text whose title shows `*` (Quit, Close All, a close
// box, Control+W, a job's end), the text must have been asked about, and
// the answer must have been Save (it is saved by then) or Discard: else the
// typing is lost, and with the recovery copy removed at the end of the run,
// lost for good.  The save question's answers are watched; a text closed
// unsaved without them fails the step.

inline std::map<const Wenjian *, uint32_t> &AnsweredThisStep() {
  static std::map<const Wenjian *, uint32_t> answered;
  return answered;
}
inline std::string &LostText() {
  static std::string lost;
  return lost;
}
inline int &UnsavedQuestionsSeen() {
  static int seen = 0;
  return seen;
}
inline void WatchSaveAnswer(Wenjian *text, uint32_t answer) {
  AnsweredThisStep()[text] = answer;
  UnsavedQuestionsSeen()++;
}
inline void WatchClosed(Wenjian *text) {
  if (!text || !LostText().empty() || !WjNeedsSaving(text)) return;
  auto it = AnsweredThisStep().find(text);
  if (it != AnsweredThisStep().end() && it->second == DIALOG_KEY_DISCARD) return;
  std::string title = WjTitle(text) ? WjTitle(text) : "";
  LostText() = "the text \"" + title + "\" (" + std::to_string(WjLength(text)) +
               " bytes, shown with `*`) was closed unsaved " +
               (it == AnsweredThisStep().end() ? std::string("without a question")
                                               : "after the answer " + std::to_string(it->second));
}
inline void InstallUnsavedTextWatch() {
  VVSetAskSaveWatcher(WatchSaveAnswer);
  VVAddClosedHook(WatchClosed);
}

// What a walk starts with, as its first step says: a recovery file of a
// crashed run (the shared name, which any start takes).
inline bool &RecoveredAtStart() {
  static bool recovered = false;
  return recovered;
}
inline void WriteRecoveredText(const std::filesystem::path &recoveryFolder) {
  if (!RecoveredAtStart()) return;
  std::filesystem::create_directories(recoveryFolder);
  FILE *f = fopen((recoveryFolder / ".kivaro_autorecovery.kivaro").c_str(), "wb");
  if (!f) return;
  fputs("\xE6\x81\xA2\xE5\xA4\x8D typed before the crash, never saved\n", f);
  fclose(f);
}

// A long text of lines of hanzi and pinyin, about 1.5 MB.
inline void WriteNovel(const std::filesystem::path &path) {
  std::filesystem::create_directories(path.parent_path());
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return;
  static const char kLine[] =
      "\xE7\xAC\xAC\xE4\xB8\x80\xE5\x9B\x9E \xE4\xBB\x96\xE4\xBB\xAC\xE5\x9C\xA8"
      "\xE5\x8C\x97\xE4\xBA\xAC\xE5\xAD\xA6\xE4\xB9\xA0\xE4\xB8\xAD\xE6\x96\x87"
      "\xEF\xBC\x8C\xE6\x88\x91\xE4\xBB\xAC\xE9\x83\xBD\xE5\xBE\x88\xE5\xA5\xBD"
      "\xE3\x80\x82 ni3 hao3\n";
  for (size_t written = 0; written < (3u << 19); written += sizeof kLine - 1) fputs(kLine, f);
  fclose(f);
}

// ---- outcomes and shortening ----------------------------------------------------------------

struct Outcome {
  bool failed = false;
  int step = -1;         // the step that failed (or the program ended at)
  std::string message;   // what failed
  bool ended = false;    // the program ended through Quit
  int ran = 0;           // steps run
  std::map<std::string, int> known{};  // known faults met, by name
};

// The failure's kind without the numbers in it, to tell whether a shorter
// walk fails the same way.
inline std::string Kind(const std::string &message) {
  std::string out;
  for (char c : message.substr(0, 48))
    if (!isdigit(static_cast<unsigned char>(c))) out += c;
  return out;
}

// Delta debugging: the fewest steps (by dropping chunks, then single
// steps) that still fail the same way; `run` runs a walk and answers its
// Outcome.
template <class Run>
inline std::vector<Step> Shorten(std::vector<Step> steps, const Outcome &failure, Outcome *last, Run run) {
  const std::string kind = Kind(failure.message);
  if (failure.step >= 0 && static_cast<size_t>(failure.step) + 1 < steps.size()) steps.resize(failure.step + 1);
  *last = failure;
  auto start = std::chrono::steady_clock::now();
  // 90 s by default; a long walk may need more (KV_WALK_SHORTEN_SECONDS).
  const char *budgetVariable = getenv("KV_WALK_SHORTEN_SECONDS");
  const auto budget = std::chrono::seconds(budgetVariable && atoi(budgetVariable) > 0 ? atoi(budgetVariable) : 90);
  auto budgetLeft = [&] { return std::chrono::steady_clock::now() - start < budget; };
  size_t chunks = 2;
  while (steps.size() >= 2 && budgetLeft()) {
    size_t size = (steps.size() + chunks - 1) / chunks;
    bool reduced = false;
    for (size_t from = 0; from < steps.size() && budgetLeft(); from += size) {
      std::vector<Step> rest(steps.begin(), steps.begin() + static_cast<long>(from));
      rest.insert(rest.end(), steps.begin() + static_cast<long>(std::min(steps.size(), from + size)), steps.end());
      if (rest.empty()) continue;
      Outcome o = run(rest);
      if (o.failed && Kind(o.message) == kind) {
        if (o.step >= 0 && static_cast<size_t>(o.step) + 1 < rest.size()) rest.resize(o.step + 1);
        steps = rest;
        *last = o;
        chunks = std::max<size_t>(chunks - 1, 2);
        reduced = true;
        break;
      }
    }
    if (reduced) continue;
    if (chunks >= steps.size()) break;
    chunks = std::min(steps.size(), chunks * 2);
  }
  return steps;
}

// ---- the walk's library ------------------------------------------------------------------------

// The few characters and words the walk's typing meets, as the walk's own
// dictionaries in the folder `dir`.
inline void MakeWalkDictionaries(const std::filesystem::path &dir) {
  MakeGuiDictionary(dir.string(), CZY_ZIDIAN, "zidian",
                    {"\xE7\x99\xBC(S\xE5\x8F\x91)[fa1] to send out\n",   // 發
                     "\xE5\x8F\x91(F\xE7\x99\xBC)[fa1] to send out\n",   // 发
                     "\xE5\xA5\xBD[hao3][hao4] good\n",                  // 好
                     "\xE4\xBD\xA0[ni3] you\n"});                        // 你
  MakeGuiDictionary(dir.string(), CZY_CIDIAN, "cidian",
                    {"hao3\nchar \xE5\xA5\xBD\ndf good\nser HAO1\n",
                     "ni3 hao3\nchar \xE4\xBD\xA0\xE5\xA5\xBD\ndf hello\nser NH1\n",
                     "fa1 zhan3\nchar \xE5\x8F\x91\xE5\xB1\x95[\xE7\x99\xBC\xE5\xB1\x95]\ndf to develop\nser FZ1\n"});
}

// ---- the windows a step names ---------------------------------------------------------------

// The open windows in their order; a step's window number counts round them.
inline std::vector<Qiang *> OpenQiangs() {
  std::vector<Qiang *> out;
  for (Qiang *q = QiangFirst(); q; q = QiangNext(q)) out.push_back(q);
  return out;
}

inline Qiang *QiangNumber(int n) {
  std::vector<Qiang *> all = OpenQiangs();
  return all.empty() ? nullptr : all[static_cast<size_t>(n) % all.size()];
}

// The close box a step names (its sub-window counted round all of them):
// the window it lies in and its middle; false when that sub-window has none.
inline bool CloseBoxOf(const Step &s, OsWin *w, double *x, double *y) {
  std::vector<Vindo *> all;
  for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v)) all.push_back(v);
  if (all.empty()) return false;
  Vindo *v = all[static_cast<size_t>(s.a) % all.size()];
  if (!TitlebarHasClose(v)) return false;
  Disco *disco = VVDisco(v);
  int size = TitlebarButtonSize(static_cast<int>(disco->rowhi));
  *x = TitlebarCloseX(disco, size) + size / 2.0;
  *y = TitlebarButtonTop(disco, VVRow(v)) + size / 2.0;
  *w = QiangOsWin(VVQiang(v));
  return true;
}

// ---- a text's rows against a fresh layout ----------------------------------------------------

// Each shown text's rows are the rows a fresh layout of the text at the
// settings of the moment gives: a layout from the text's start (texts the
// scroll bar counts the rows of), else from the start of the top row's line
// (lines of up to a megabyte), as long as the window shows.  The top row
// must be a row of that layout, at the line the table counts it when it
// knows one: a top kept from another layout (another width, size, tab
// width, face) is moved by the first count of the rows above, in the middle
// of a drawing at times, and page marks are placed by that line; the rows
// below it are laid out from it.  The table and the cursor are left as they
// were.  `onScreen` tells the windows on the screen.
inline std::string CheckShownRows(const std::function<bool(Qiang *)> &onScreen) {
  constexpr uint32_t kLineReach = 1u << 20;
  for (Qiang *q : OpenQiangs()) {
    if (!onScreen(q)) continue;
    for (Vindo *v = QiangVFirst(q); v; v = VVNext(v)) {
      Wenjian *w = VVWenjian(v);
      LineArray *t = w ? WjLineArray(w) : nullptr;
      if (!t || VVTextRows(v) <= 0) continue;
      const LineArray kept = *t;
      uint32_t pos = WjPos(w);
      int64_t top = LAEntry(t, t->topRow);
      bool lowerOfPair = t->topRow >= 1 && LAEntry(t, t->topRow - 1) == top;
      // The rows as the table holds them: as the window was drawn.
      std::vector<int64_t> shown;
      for (int r = t->topRow; r < t->count && static_cast<int>(shown.size()) < VVTextRows(v); r++)
        shown.push_back(LAEntry(t, r));
      bool fromStart = WjLength(w) < SCROLL_SMALL_TEXT;
      if (!fromStart) {
        std::string text = WjWholeText(w);
        size_t at = top > 0 ? text.rfind('\n', static_cast<size_t>(top) - 1) : std::string::npos;
        uint32_t lineStart = at == std::string::npos ? 0 : static_cast<uint32_t>(at) + 1;
        if (top - lineStart > kLineReach) continue;
        LAInitAt(t, lineStart);
        t->topLine = LA_TOPLINE_UNKNOWN;
      } else {
        LAResetOf(w);
      }
      uint64_t line = 0;
      while (LAGet(w, 0) < top && LAScrollDown(w) == KV_OK) line++;
      int64_t found = LAGet(w, 0);
      if (found == top && lowerOfPair && LAGet(w, 1) == top && LAScrollDown(w) == KV_OK) line++;
      std::vector<int64_t> fresh;
      for (size_t r = 0; found == top && r < shown.size(); r++) fresh.push_back(LAGet(w, static_cast<int>(r)));
      *t = kept;
      WjSeek(w, pos);
      std::ostringstream o;
      if (found != top) {
        o << "the top row of \"" << WjTitle(w) << "\" starts at byte " << top
          << ", which starts no row of a fresh layout (" << found << " does)";
      } else if (fromStart && kept.topLine != LA_TOPLINE_UNKNOWN && kept.topLine != line) {
        o << "the top row of \"" << WjTitle(w) << "\" is counted as line " << kept.topLine << ", a layout from the text's start makes it line " << line;
      } else if (fresh != shown) {
        size_t r = 0;
        while (r < shown.size() && fresh[r] == shown[r]) r++;
        o << "row " << r << " of \"" << WjTitle(w) << "\" starts at byte " << shown[r]
          << ", where a fresh layout at the same settings starts it at " << fresh[r];
      }
      if (!o.str().empty()) return o.str();
    }
  }
  return "";
}

// ---- a window's picture against a fresh full drawing -----------------------------------------

// The window drawn whole on white (or on the ground given, 0xRRGGBB) into a
// new picture of the screen's size and kind, at `scale` pixels a point
// (`all`: the window's extent in points), the caret left as the screen has it.
inline cairo_surface_t *FreshDrawing(Disco *disco, cairo_surface_t *screen, double scale, const KVRect &all,
                                     uint32_t ground = 0xFFFFFF) {
  cairo_surface_t *fresh =
      cairo_image_surface_create(cairo_image_surface_get_format(screen), cairo_image_surface_get_width(screen),
                                 cairo_image_surface_get_height(screen));
  cairo_surface_set_device_scale(fresh, scale, scale);
  cairo_t *cr = cairo_create(fresh);
  cairo_set_source_rgb(cr, (ground >> 16 & 0xFF) / 255.0, (ground >> 8 & 0xFF) / 255.0, (ground & 0xFF) / 255.0);
  cairo_paint(cr);
  KVRect area = all;
  CaretRecord caret = CaretKeep();
  DiscoBeginDraw(disco, cr, &area);
  ShowDrawQiang(disco, &area);
  DiscoEndDraw(disco);
  CaretPutBack(caret);
  cairo_destroy(cr);
  cairo_surface_flush(fresh);
  return fresh;
}

// The pixels (their colour, not their alpha) two pictures of one size
// differ in, and the box around them.
struct PictureDifference {
  long pixels = 0;
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
};

inline PictureDifference ComparePictures(cairo_surface_t *screen, cairo_surface_t *fresh) {
  int width = cairo_image_surface_get_width(screen), height = cairo_image_surface_get_height(screen);
  PictureDifference d;
  d.x0 = width;
  d.y0 = height;
  const unsigned char *a = cairo_image_surface_get_data(screen), *b = cairo_image_surface_get_data(fresh);
  int sa = cairo_image_surface_get_stride(screen), sb = cairo_image_surface_get_stride(fresh);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      uint32_t pa, pb;
      memcpy(&pa, a + y * sa + x * 4, 4);
      memcpy(&pb, b + y * sb + x * 4, 4);
      if ((pa & 0xFFFFFF) == (pb & 0xFFFFFF)) continue;
      d.pixels++;
      d.x0 = std::min(d.x0, x);
      d.y0 = std::min(d.y0, y);
      d.x1 = std::max(d.x1, x);
      d.y1 = std::max(d.y1, y);
    }
  return d;
}

// What a walker reports of a difference in window q, titled `title`
// (scale: pixels a point); one that lies in the Instant Look-up pane says
// what the pane describes.
inline std::string DescribeDifference(Qiang *q, const std::string &title, const PictureDifference &d, double scale) {
  const KVRect *pane = QiangInstantLookupFlag(q, OPT_QUERY) ? QiangInstantLookupRect(q) : nullptr;
  bool inPane = pane && d.x0 / scale >= pane->x && d.x1 / scale <= pane->x + pane->width &&
                d.y0 / scale >= pane->y && d.y1 / scale <= pane->y + pane->height;
  std::ostringstream o;
  o << "screen differs from a fresh drawing in window \"" << title << "\""
    << (QiangVFirst(q) ? "" : " (no sub-window)") << (inPane ? " (in the Instant Look-up pane)" : "") << ": "
    << d.pixels << " pixels within x " << d.x0 << ".." << d.x1 << ", y " << d.y0 << ".." << d.y1;
  if (inPane && InstantLookupDescription())
    o << "; the pane describes \"" << std::string(InstantLookupDescription()).substr(0, 80) << "\"";
  return o.str();
}

// Both pictures written out as PNGs when the variable `dumpVariable` names
// a path prefix.
inline void DumpPictures(const char *dumpVariable, cairo_surface_t *screen, cairo_surface_t *fresh) {
  const char *dump = getenv(dumpVariable);
  if (!dump || !*dump) return;
  cairo_surface_write_to_png(screen, (std::string(dump) + "-screen.png").c_str());
  cairo_surface_write_to_png(fresh, (std::string(dump) + "-fresh.png").c_str());
}

// ---- the Instant Look-up pane ------------------------------------------------------------------

// The texts the pane may be describing: the one whose row lies under the
// pointer, and the current sub-window's (described when the pointer is over
// nothing the pane describes).
inline std::vector<Wenjian *> TextsThePaneMayDescribe() {
  std::vector<Wenjian *> out;
  OsWin win = OsWindowUnderMouse();
  if (Qiang *q = win != OSWIN_NULL ? QiangFromOsWin(win) : nullptr) {
    double x = 0, y = 0;
    OsGetMouseInWindow(win, &x, &y);
    Disco *disco = QiangDisco(q);
    int row = disco ? YRow(disco, y) : -1;
    Vindo *v = disco && ShowPointInContent(disco, x, y) ? VVAtRow(disco, row) : nullptr;
    if (v && row >= VVFirstTextRow(v) && VVWenjian(v)) out.push_back(VVWenjian(v));
  }
  if (Vindo *v = VVCurrent(); v && VVWenjian(v)) out.push_back(VVWenjian(v));
  return out;
}

// What the pane says when it names a character of the markup or a line
// end, which a user never sees as such (the tags are shown as what they
// make, the line end as the row's end): "" when it names none.
// A text whose codes are revealed shows its markup as characters (and its
// line ends as pilcrows), and the pane rightly names them while it
// describes that text; it names them for no other.
inline std::string PaneNamesMarkup(const std::string &described) {
  for (Wenjian *w : TextsThePaneMayDescribe())
    if (WjRevealCodes(w, OPT_QUERY)) return "";
  for (const char *name : {"U+003C", "U+003E", "U+0026", "U+000A"})
    if (described.find(name) != std::string::npos) {
      bool revealed = false;
      for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v))
        if (Wenjian *w = VVWenjian(v); w && WjRevealCodes(w, OPT_QUERY)) revealed = true;
      return std::string("the Instant Look-up pane names a markup character") +
             (revealed ? " of a text it does not describe, whose codes are revealed" : "") + ": \"" +
             described.substr(0, 60) + "\"";
    }
  return "";
}

// ---- how long a step takes ----------------------------------------------------------------
// A step (a key, a click, a pointer move, a file opened) on documents up to
// 1 MB comes back within a second of the processor's time, unless it ran a
// long job, whose progress box lets the user wait or stop it.  The time is
// the process's (every thread's), so a machine busy with other work does
// not fail a walk; a sanitizer build is given four times as long.
// KV_WALK_STEP_MS sets the limit (0: none).

struct StepClock {
  double cpu = 0, wall = 0;
  uint64_t jobs = 0;
};

inline double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

inline StepClock StepClockNow() {
  return {ProcessSeconds(),
          std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(),
          WorkJobsPolled()};
}

// The sanitizer build links the normal build's test code with instrumented
// libraries: its runtime is looked for, not a compiler's flag.  Its code
// runs several times slower (a layout heavy on small allocations over ten
// times), so there the limit only catches a freeze; the normal build holds
// the second.
inline long StepLimitMs() {
  const char *v = getenv("KV_WALK_STEP_MS");
  if (v && *v) return atol(v);
  static const bool sanitized = dlsym(RTLD_DEFAULT, "__asan_init") != nullptr;
  return sanitized ? 20000 : 1000;
}

// "" when the step since `began` was quick enough, else what it took.
inline std::string SlowStep(const StepClock &began) {
  long limit = StepLimitMs();
  StepClock now = StepClockNow();
  double cpu = now.cpu - began.cpu;
  if (limit <= 0 || cpu * 1000 <= static_cast<double>(limit) || now.jobs != began.jobs) return "";
  uint32_t largest = 0;
  for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v))
    if (Wenjian *w = VVWenjian(v)) largest = std::max(largest, WjLength(w));
  if (largest > (1u << 20)) return "";
  char line[200];
  snprintf(line, sizeof line,
           "the step took %.2f s of processor time (%.2f s in all), more than %.1f s, with no long job run "
           "and no text over 1 MB open",
           cpu, now.wall - began.wall, limit / 1000.0);
  return line;
}

// ---- walks in child processes -------------------------------------------------------------

inline void WriteLine(int fd, const std::string &line) {
  std::string text = line + "\n";
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

inline int EnvInt(const char *name, int fallback) {
  const char *v = getenv(name);
  return v && *v ? atoi(v) : fallback;
}

// What a scripted walk checks in the child after its steps (also after the
// program ended): "" when all is well.
using AfterSteps = std::function<std::string()>;

// How a walker plays the program in its child process.  A walk whose start
// or step does not come back in time has hung (a loop no input ends).
struct Player {
  const char *folderPrefix;  // the child's own folder under the temporary one
  unsigned startSeconds;     // the start's time (the whole walk's, without stepSeconds)
  unsigned stepSeconds;      // each step's own time (0: none)
  void (*start)(int fd, const std::filesystem::path &dir);  // fd: the line to the parent
  void (*run)(const Step &);
  std::string (*check)();    // the invariants: "" when they hold
  bool (*ended)();           // the program ended through Quit
};

// The child's side: the program started, each step run and checked, and
// the parent told on the line "S i" (step i begins), "F i message" (it
// failed), "E i" (the program ended at it) or "D" (all done).
[[noreturn]] inline void PlayWalk(const Player &player, int fd, const std::filesystem::path &dir,
                                  const std::vector<Step> &steps, bool show, const AfterSteps &after) {
  alarm(player.startSeconds);
  RecoveredAtStart() = !steps.empty() && steps[0].recovered;
  player.start(fd, dir);
  InstallUnsavedTextWatch();
  std::string first = player.check();
  if (!first.empty()) {
    WriteLine(fd, "F -1 " + first);
    _exit(1);
  }
  for (size_t i = 0; i < steps.size(); i++) {
    WriteLine(fd, "S " + std::to_string(i));
    if (show) fprintf(stderr, "  %zu: %s\n", i + 1, Describe(steps[i]).c_str());
    if (player.stepSeconds) alarm(player.stepSeconds);
    AnsweredThisStep().clear();
    StepClock began = StepClockNow();
    player.run(steps[i]);
    std::string fault = LostText();
    if (fault.empty()) fault = SlowStep(began);
    if (fault.empty()) fault = player.check();
    if (!fault.empty()) {
      WriteLine(fd, "F " + std::to_string(i) + " " + fault);
      _exit(1);
    }
    if (player.ended()) {
      if (std::string late = after ? after() : ""; !late.empty()) {
        WriteLine(fd, "F " + std::to_string(i) + " " + late);
        _exit(1);
      }
      WriteLine(fd, "E " + std::to_string(i));
      _exit(0);
    }
  }
  if (std::string late = after ? after() : ""; !late.empty()) {
    WriteLine(fd, "F " + std::to_string(steps.size()) + " " + late);
    _exit(1);
  }
  WriteLine(fd, "D");
  _exit(0);
}

// One walk in a child process (the core starts once per process), read
// back from its line and its exit status; "K name" lines count known faults.
inline Outcome RunWalk(const Player &player, const std::vector<Step> &steps, bool show,
                       const AfterSteps &after = nullptr) {
  int fds[2];
  if (pipe(fds) != 0) return {true, -1, "pipe failed"};
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              (player.folderPrefix + std::to_string(getpid()) + "_" + std::to_string(rand()));
  fflush(stdout);
  fflush(stderr);
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    PlayWalk(player, fds[1], dir, steps, show, after);
  }
  close(fds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  Outcome out;
  std::istringstream lines(text);
  std::string line;
  int started = -1;
  bool finished = false;
  while (std::getline(lines, line)) {
    if (line.rfind("S ", 0) == 0) {
      started = atoi(line.c_str() + 2);
      out.ran = started + 1;
    } else if (line.rfind("F ", 0) == 0) {
      out.failed = finished = true;
      out.step = atoi(line.c_str() + 2);
      out.message = line.substr(line.find(' ', 2) + 1);
    } else if (line.rfind("E ", 0) == 0) {
      out.ended = finished = true;
      out.step = atoi(line.c_str() + 2);
    } else if (line.rfind("K ", 0) == 0) {
      out.known[line.substr(2)]++;
    } else if (line == "D") {
      finished = true;
    }
  }
  if (!out.failed && (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !finished)) {
    out.failed = true;
    out.step = started;
    if (WIFSIGNALED(status))
      out.message = WTERMSIG(status) == SIGALRM ? "the step did not return (hang)"
                                                 : "the program died of signal " + std::to_string(WTERMSIG(status));
    else
      out.message = "the program ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return out;
}

// One seed: walks of the seed's steps; a walk that ends the program through
// Quit is followed by a new program with the rest of the steps.  A failing
// walk is shortened and written out with the variables that run it again
// (envPrefix: "KV_WALK" gives KV_WALK_SEED and the like).
struct SeedResult {
  int steps = 0, programs = 0;
  std::map<std::string, int> known;
  std::vector<std::string> failures;
};

inline SeedResult WalkSeed(const Player &player, const char *envPrefix, uint32_t seed, int count, bool show) {
  SeedResult result;
  std::vector<Step> steps = MakeWalk(seed, count);
  auto run = [&player](const std::vector<Step> &s) { return RunWalk(player, s, false); };
  size_t from = 0;
  while (from < steps.size()) {
    std::vector<Step> part(steps.begin() + static_cast<long>(from), steps.end());
    if (show) fprintf(stderr, "seed %u, program %d from step %zu\n", seed, result.programs + 1, from + 1);
    Outcome o = RunWalk(player, part, show);
    result.programs++;
    for (const auto &[name, n] : o.known) result.known[name] += n;
    if (o.failed) {
      result.steps += std::max(0, o.step + 1);
      Outcome last;
      std::vector<Step> shortest = Shorten(part, o, &last, run);
      std::ostringstream text;
      text << "seed " << seed << " (" << envPrefix << "_SEED=" << seed << " " << envPrefix << "_SEEDS=1 "
           << envPrefix << "_STEPS=" << count << "), its program " << result.programs << " from step " << from + 1
           << ": step " << o.step + 1 << " failed: " << o.message << "\nshortened to " << shortest.size()
           << " step(s), failing with: " << last.message << "\n";
      for (size_t i = 0; i < shortest.size(); i++) text << "  " << i + 1 << ". " << Describe(shortest[i]) << "\n";
      result.failures.push_back(text.str());
      return result;
    }
    result.steps += o.ran;
    if (!o.ended) break;
    from += static_cast<size_t>(o.step) + 1;
  }
  return result;
}

}  // namespace walk

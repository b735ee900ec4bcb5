// The steps of the random walks through the running program, shared by the
// walk on the headless backend (walker_test.cpp) and the one on the GTK
// shell under Xvfb (gtk_walker_gui_test.cpp): what a step is, how a seed
// makes a walk of them, how a step reads in a report, and how a failing walk
// is shortened.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "shell/common/ch_dispatch.h"
#include "shell/common/menu_model.h"
#include "windows/ch_dialog.h"
#include "windows/ch_keys.h"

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
};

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

inline std::string Describe(const Step &s) {
  std::ostringstream o;
  o.precision(2);
  switch (s.kind) {
    case STEP_MENU: o << MenuTitle(s.a); break;
    case STEP_KEY: o << KeyName(static_cast<uint32_t>(s.a)); break;
    case STEP_TYPE: o << "type \"" << s.text << "\""; break;
    case STEP_CLICK:
      o << (s.b == 2 ? "double-click" : "click") << " window " << s.a << " at (" << s.fx << ", " << s.fy << ")";
      if (s.dx || s.dy) o << " dragging (" << s.dx << ", " << s.dy << ")";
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
    case STEP_RESIZE: o << "resize window " << s.a << " to " << s.fx << " x " << s.fy; break;
    case STEP_QUIT: o << "Control+Q"; break;
  }
  if (!s.answers.empty()) {
    o << " [answers:";
    for (uint32_t k : s.answers) o << " " << AnswerName(k);
    o << "]";
  }
  return o.str();
}

// ---- making walks ------------------------------------------------------------------------------

const char *const kTypings[] = {"a", "b", "x", "fa1", "hao3", "ni3", " ", "\n", "\xE4\xBD\xA0",
                                "\xE5\xA5\xBD", "\xE7\x99\xBC", "\xE5\x8F\x91", "3", "q/"};

inline std::vector<Step> MakeWalk(uint32_t seed, int count) {
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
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
    steps.push_back(s);
  }
  return steps;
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
  auto budgetLeft = [&] { return std::chrono::steady_clock::now() - start < std::chrono::seconds(90); };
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

}  // namespace walk

// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_tool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ch_color.h"
#include "core/ch_opt.h"
#include "core/ch_time.h"
#include "core/ch_utf8.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_event.h"
#include "windows/ch_instant.h"
#include "windows/ch_keys.h"
#include "windows/ch_qiang.h"
#include "windows/ch_show.h"
#include "windows/ch_toolbar.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

namespace {

// Keeps the tool table and the state all windows share (hidden flags, current and pressed tool,
// voice, grab source), and turns a press in a strip into an action. ToolbarClick gets the key
// under the pointer from the toolbar's hit test, then either acts at once or records the press in
// track and hands over to a tracking callback. TrackTool acts on release through ToolDoAction,
// GetBiggerOrSmaller repeats while the button is held, and DragTools slides the tools. The
// callbacks are given no data pointer, so track must be filled before they are registered.
struct Tool {
  // Indexes hidden[] as well as naming the tool, so it must stay within 0..19.
  int key;
  uint32_t glyph;
  // The tool's mark in the toolbarCustom value. Case counts, 'B' being the brush and 'b' the
  // bigger button, and a letter used twice would make two tools share one setting.
  int letter;
  int hiddenByDefault;
  const char *help;
};

// Slot order; the glyphs of tools 10 and 19 change with the simple-form
// option and the strip's side (ToolGlyph).
const Tool kTools[TOOL_COUNT] = {
    {0, 0, 'H', 0, "Hand tool for looking up vocabulary"},
    {1, 0, 'I', 0, "I-beam tool for selecting text or moving insertion point"},
    {2, 0, 'G', 0, "Grabber for copying text to insertion point (Ctrl+B)"},
    {3, 0, 'B', 0, "Brush tool for Chinese handwriting recognition"},
    {4, 0, 'M', 0, "口 kǒu—mouth tool for pronunciation"},
    {5, 0x5927, 'b', 0, "大 dà—make text bigger (shift-click for larger increments) (Ctrl++)"},
    {6, 0x5C0F, 's', 0, "小 xiǎo—make text smaller (shift-click for larger increments) (Ctrl+-)"},
    {7, 0, 'i', 0, "IL—show/hide Instant Look-up"},
    {8, 0x67E5, 'l', 0, "查 chá—look up word... (Ctrl+L)"},
    {9, 0x5B57, 'z', 0, "字 zì—list the most commonly used characters by frequency"},
    {10, 0x8BCD, 'p', 0, "词 cí—list Chinese words alphabetically by pinyin"},
    {11, 0x82F1, 'y', 0, "英 Yīng—list English words alphabetically"},
    {12, 0x25C1, 'n', 1, "◁—go back (in the document button navigation history) (Ctrl+[)"},
    {13, 0x25B7, 'N', 1, "▷—go forward (in the document button navigation history) (Ctrl+])"},
    {14, 'C', 'c', 1, "C—show/hide Codes in this window"},
    {15, 0x2587, '4', 1, "Set Colorize colour to blue"},
    {16, 0x2587, '2', 1, "Set Colorize colour to green"},
    {17, 0x2587, '1', 1, "Set Colorize colour to red"},
    {18, 0x2587, '6', 1, "Set Colorize colour to purple"},
    {19, 0x2197, 'm', 0, "To move the toolbar to other side, click on the arrow"},
};
const char *const kColorNames[4] = {"blue", "green", "red", "purple"};
const char kVoiceHelp[] = "To switch between male and female voices, click on 男 nán or 女 nǚ";

// Indexed by key, non-zero for hidden, and not valid until EnsureHidden has run.
int hidden[TOOL_COUNT];
bool hiddenSet = false;
int currentTool = TOOL_HAND;
int previousTool = TOOL_HAND;
// A cell is drawn pressed only while pressedTool names it and pressedState is non-zero, so the
// highlight can go off when the pointer leaves the cell and come back with it.
int pressedTool = -1;
int pressedState = 0;
int voice = 'M';
// Not owned. The sub-window may close in the meantime, so it is read through GrabSource, which
// checks that it still exists.
Vindo *grabSource = nullptr;
char helpBuffer[160];

void EnsureHidden() {
  if (hiddenSet) return;
  for (int i = 0; i < TOOL_COUNT; i++) hidden[i] = kTools[i].hiddenByDefault;
  hiddenSet = true;
}

const Tool *ToolOf(int key) {
  for (const Tool &t : kTools)
    if (t.key == key) return &t;
  return nullptr;
}

// ---- tracking ----------------------------------------------------------------------------------

struct TrackState {
  Disco *disco = nullptr;
  int key = -1;
  int64_t deadline = 0;
  double lastX = 0, lastY = 0;
  double grab = 0;           // DragTools: pointer along - offset at the press
  double least = 0, most = 0;
};
TrackState track;

// The right and bottom edges lie outside, so neighbouring cells never both claim a point. A tool
// hidden or a strip gone during the press counts as outside.
bool PointInTool(Disco *disco, int key, double x, double y) {
  KVRect r;
  if (!ToolRect(DiscoQiang(disco), key, &r)) return false;
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

void SetPressed(Disco *disco, int state) {
  if (pressedState == state) return;
  pressedState = state;
  ToolbarInvalidate(disco);
}

void ChangeSize(int key, KivaroEvent *event) {
  if (key == TOOL_BIGGER)
    ShowTextBigger(event);
  else
    ShowTextSmaller(event);
}

}  // namespace

// ---- current tool --------------------------------------------------------------------------

int ToolCurrent() { return currentTool; }

void ToolSetCurrent(int tool) {
  // Choosing the grabber twice must not store the grabber as its own predecessor: hand, grabber,
  // grabber still leaves the hand to go back to.
  if (tool == TOOL_GRABBER && currentTool != TOOL_GRABBER) previousTool = currentTool;
  currentTool = tool;
}

void ToolRestorePrevious() { currentTool = previousTool; }

// ---- the tool table ------------------------------------------------------------------------

int ToolCount() { return TOOL_COUNT; }

int ToolKeyAt(int slot) { return slot >= 0 && slot < TOOL_COUNT ? kTools[slot].key : -1; }

int ToolLetter(int key) {
  const Tool *t = ToolOf(key);
  return t ? t->letter : '?';
}

int ToolHiddenFlag(int key, int op) {
  EnsureHidden();
  // Checked before the array access, since an unknown key could index outside hidden[].
  if (!ToolOf(key)) return 1;
  return OptFlagOp(&hidden[key], op);
}

void ToolRestoreHiddenDefaults() {
  hiddenSet = false;
  EnsureHidden();
}

void ToolParseCustom(const char *text) {
  if (!text) return;
  EnsureHidden();
  for (const Tool &t : kTools) {
    const char *p = strchr(text, t.letter);
    // For "H-I+" the hand becomes hidden and the I-beam shown, and tools whose letters are missing
    // keep their flags. A letter at the very end is followed by the terminating zero and so counts
    // as shown.
    if (p) hidden[t.key] = p[1] == '-';
  }
}

void ToolFormatCustom(char *buffer, size_t size) {
  EnsureHidden();
  size_t n = 0;
  // Each step needs two characters and leaves room for the final zero, so a short buffer ends on a
  // whole pair: with size 4 only "H+" fits, and all twenty tools take 41 bytes.
  for (int slot = 0; slot < TOOL_COUNT && n + 3 <= size; slot++) {
    int key = ToolKeyAt(slot);
    buffer[n++] = (char)ToolLetter(key);
    buffer[n++] = hidden[key] ? '-' : '+';
  }
  if (size) buffer[n < size ? n : size - 1] = 0;
}

uint32_t ToolGlyph(int key, Qiang *qiang) {
  if (key == TOOL_PINYIN_WORDS) return OptSimpleForm(OPT_QUERY) ? 0x8BCD : 0x8A5E;
  if (key == TOOL_MOVE) {
    int side = qiang ? QiangToolbarSide(qiang) : QIANG_TOOLBAR_LEFT;
    return side == QIANG_TOOLBAR_TOP ? 0x2198 : side == QIANG_TOOLBAR_RIGHT ? 0x2190 : 0x2197;
  }
  const Tool *t = ToolOf(key);
  return t ? t->glyph : 0;
}

const char *ToolHelpText(int key) {
  if (key == TOOLBAR_HIT_VOICE) return kVoiceHelp;
  const Tool *t = ToolOf(key);
  if (!t) return "";
  if (key != TOOL_PINYIN_WORDS) return t->help;
  // The first character is the one the cell shows.
  char glyph[8];
  Utf8EncodeZ(ToolGlyph(key, nullptr), glyph);
  // Skips the table text's own first character, however many bytes it has, and puts the present
  // glyph in its place.
  snprintf(helpBuffer, sizeof helpBuffer, "%s%s", glyph, t->help + Utf8CharLen(t->help));
  return helpBuffer;
}

const char *ToolColorName(int key) {
  return key >= TOOL_BLUE && key <= TOOL_PURPLE ? kColorNames[key - TOOL_BLUE] : nullptr;
}

// ---- voice ---------------------------------------------------------------------------------

void ToolToggleVoice() { voice = voice == 'W' ? 'M' : 'W'; }
int VoiceLetter() { return voice == 'W' ? 'W' : 'M'; }

int ToolPressed() { return pressedTool; }
int ToolPressedState() { return pressedState; }

// ---- clicks ----------------------------------------------------------------------------------

void ToolbarClick(KivaroEvent *event, Disco *disco, int only) {
  if (!disco) return;
  double x, y;
  KEGetXY(event, &x, &y);
  int key = ToolbarHitTest(disco, x, y);
  if (only == TOOLBAR_ONLY_BRUSH && key != TOOL_BRUSH && key != TOOLBAR_HIT_HANDLE) return;
  OsWin osWin = disco->osWin;
  // Cleared and filled before any tracker is registered, since the trackers read the disco and the
  // key from here; values left by an earlier press must not reach them.
  track = TrackState{};
  track.disco = disco;
  track.key = key;
  switch (key) {
    case TOOL_BIGGER:
    case TOOL_SMALLER:
      pressedTool = key;
      KivaroWaitForMouseUp(event, GetBiggerOrSmaller, osWin, nullptr, "GetBiggerOrSmaller");
      return;
    case TOOL_BACK:
    case TOOL_FORWARD:
      if (Vindo *v = VVCurrent()) VVGoHistory(v, key == TOOL_BACK ? KV_CMD_BACK : KV_CMD_FORWARD);
      return;
    case TOOL_CODES: ShowSetViewMode(OPT_TOGGLE); return;
    case 15:
    case 16:
    case 17:
    case 18: {
      ColorizeSetColor(ToolColorName(key));
      ToolbarInvalidate(disco);
      Vindo *v = VVCurrent();
      Wenjian *w = v ? VVWenjian(v) : nullptr;
      if (w && WjSelLength(w) > 0) {
        // The next tick wraps the selection in the colour.
        OptToolbarFlag(OPT_SET);
        KEQueueKey(KV_CMD_COLORIZE);
      }
      return;
    }
    case TOOLBAR_HIT_VOICE:
      ToolToggleVoice();
      ShowRedrawAll();
      return;
    case TOOLBAR_HIT_HANDLE:
      KivaroWaitForMouseUp(event, DragTools, osWin, nullptr, "DragTools");
      return;
    case TOOLBAR_HIT_NONE:
      if (KEGetClicks(event) >= 2) {
        const char *next = ToolbarNextDecoration();
        if (!next) return;
        ToolbarSetDecoration(next);
        InstantLookupSetItem(nullptr);
        ShowRedrawAll();
      } else {
        OsWinDrag(event);
      }
      return;
    default:
      if (key < 0 || key >= TOOL_COUNT) return;
      // The action waits for the release, so that leaving the cell before letting go cancels it.
      pressedTool = key;
      KivaroWaitForMouseUp(event, TrackTool, osWin, nullptr, "TrackTool");
      return;
  }
}

namespace {
ToolActionOps toolActionOps = {};
}  // namespace

void ToolSetActionOps(const ToolActionOps &ops) { toolActionOps = ops; }

// Tools 12 to 18 have no case because ToolbarClick does their work on the press; calling this for
// them does nothing. The bigger and smaller cases serve direct callers, as a press on those cells
// goes to GetBiggerOrSmaller instead.
void ToolDoAction(Disco *disco, int key, KivaroEvent *event) {
  switch (key) {
    case TOOL_GRABBER:
      // TrackTool has already made the grabber current at this point, so a missing or refused
      // start must put the earlier tool back.
      if (!toolActionOps.grabModeStart || toolActionOps.grabModeStart() != KV_OK) {
        ToolRestorePrevious();
        ShowRedrawAll();
      }
      break;
    case TOOL_BRUSH:
      if (toolActionOps.brushToolOpen) toolActionOps.brushToolOpen();
      break;
    case TOOL_BIGGER: ShowTextBigger(event); break;
    case TOOL_SMALLER: ShowTextSmaller(event); break;
    case TOOL_INSTANT: ShowToggleInstantLookup(OPT_TOGGLE); break;
    case TOOL_LOOKUP: UULookUpWordAsk(); break;
    case TOOL_MOST_USED: VVOpenFileNotEditing(event, "mostused.kivaro", disco, UU_ROW_CHOOSE, 0); break;
    case TOOL_PINYIN_WORDS: UUOpen(disco, UU_ROW_CHOOSE, 18, "ci2dian3", event); break;
    case TOOL_ENGLISH_WORDS: UUOpen(disco, UU_ROW_CHOOSE, 13, "English", event); break;
    case TOOL_MOVE: ToolbarMoveSide(event, disco); break;
    default: break;  // the hand and the I-beam only become current
  }
}

// Follows a press on an ordinary cell: the highlight goes with the pointer, and the action runs
// only if the button is released inside the cell. A KV_EV_TRACK event clears the press without
// acting.
void TrackTool(KivaroEvent *event, void *) {
  Disco *disco = track.disco;
  int kind = KEGetType(event);
  if (kind == KV_EV_TIMER) return;
  if (kind == KV_EV_TRACK) {
    pressedTool = -1;
    pressedState = 0;
    ToolbarInvalidate(disco);
    return;
  }
  double x, y;
  KEGetXY(event, &x, &y);
  bool inside = PointInTool(disco, track.key, x, y);
  if (kind == KV_EV_MOUSE_DOWN || kind == KV_EV_MOUSE_DRAGGED) {
    SetPressed(disco, inside);
    return;
  }
  if (kind != KV_EV_MOUSE_UP) return;
  int key = track.key;
  // The press is cleared before the action runs, so a redraw started by the action does not show
  // the cell as pressed.
  pressedTool = -1;
  pressedState = 0;
  if (inside) {
    // The mouth becomes current like the hand, the I-beam and the grabber:
    // it decides what a click in text does, and brings the voice box.
    if (key <= TOOL_GRABBER || key == TOOL_MOUTH) ToolSetCurrent(key);
    // Must follow ToolSetCurrent, because a refused grabber goes back to the tool that call
    // remembered.
    ToolDoAction(disco, key, event);
  }
  ShowRedrawAll();
}

void GetBiggerOrSmaller(KivaroEvent *event, void *) {
  Disco *disco = track.disco;
  int kind = KEGetType(event);
  switch (kind) {
    case KV_EV_MOUSE_DOWN:
      KEGetXY(event, &track.lastX, &track.lastY);
      pressedState = 1;
      ChangeSize(track.key, event);
      // The deadline is 250 before the first repeat and 125 between later ones, so a short click
      // makes a single step.
      track.deadline = TimeDeadline(250);
      return;
    case KV_EV_MOUSE_DRAGGED:
    case KV_EV_TIMER: {
      if (kind == KV_EV_MOUSE_DRAGGED) KEGetXY(event, &track.lastX, &track.lastY);
      if (!TimeIsPast(track.deadline)) return;
      // Renewed even when the pointer is outside the cell, which keeps the repeat going if the
      // pointer comes back.
      track.deadline = TimeDeadline(125);
      if (PointInTool(disco, track.key, track.lastX, track.lastY)) ChangeSize(track.key, event);
      return;
    }
    case KV_EV_MOUSE_UP:
    case KV_EV_TRACK:
      pressedTool = -1;
      pressedState = 0;
      ShowRedrawDisco(disco);
      return;
    default: return;
  }
}

void DragTools(KivaroEvent *event, void *) {
  Disco *disco = track.disco;
  Qiang *q = DiscoQiang(disco);
  int kind = KEGetType(event);
  if (!q || (kind != KV_EV_MOUSE_DOWN && kind != KV_EV_MOUSE_DRAGGED)) return;
  double x, y;
  KEGetXY(event, &x, &y);
  double along = ToolbarHorizontal(q) ? x : y;
  if (kind == KV_EV_MOUSE_DOWN) {
    // The distance between pointer and tools is kept through the drag: a press at 100 with offset
    // 20 gives 80, and moving to 130 gives offset 50, which is then brought within the limits.
    track.grab = along - ToolbarOffset(q);
    ToolbarOffsetLimits(q, &track.least, &track.most);
    return;
  }
  double offset = along - track.grab;
  if (offset < track.least) offset = track.least;
  if (offset > track.most) offset = track.most;
  if (offset == ToolbarOffset(q)) return;
  ToolbarSetOffset(q, offset);
  ToolbarInvalidate(disco);
}

// ---- grab source -----------------------------------------------------------------------------

void GrabSetSource(Vindo *vindo) { grabSource = vindo; }

Vindo *GrabSource() {
  // A dialog clears the source for good; closing it does not bring the source back.
  if (DialogIsUp()) grabSource = nullptr;
  return grabSource && VVExists(grabSource) ? grabSource : nullptr;
}

OsWin GrabSourceOsWin() {
  Vindo *v = GrabSource();
  Disco *disco = v ? VVDisco(v) : nullptr;
  return disco ? disco->osWin : OSWIN_NULL;
}

int ColorIsDarkBackground() {
  const KVColorPair *pair = ColorGetNormal();
  auto light = [](uint32_t c) {
    // Weighted brightness, 0 to 255000 as the weights add up to 1000. White text on black compares
    // 255000 with 0 and answers 1; equal colours answer 0.
    return 299 * ((c >> 16) & 0xFF) + 587 * ((c >> 8) & 0xFF) + 114 * (c & 0xFF);
  };
  return light(pair->fg) > light(pair->bg);
}

// ---- options ---------------------------------------------------------------------------------

void ToolBindOptions() {
  OptBindValue(
      "toolbarCustom",
      [](char *buffer, size_t size) {
        ToolFormatCustom(buffer, size);
        return KV_OK;
      },
      ToolParseCustom);
  OptBindValue(
      "toolbarDeco",
      [](char *buffer, size_t size) {
        snprintf(buffer, size, "%s", ToolbarDecoration());
        return KV_OK;
      },
      ToolbarSetDecoration);
  // toolbarTool: 1 when the text tool (the I-beam) is in hand, else the hand.
  OptBindValue(
      "toolbarTool",
      [](char *buffer, size_t size) {
        // Other tools, such as the grabber or the mouth, are written as 0 and come back as the
        // hand.
        snprintf(buffer, size, "%d", ToolCurrent() == TOOL_IBEAM ? 1 : 0);
        return KV_OK;
      },
      [](const char *value) { ToolSetCurrent(atoi(value) == 1 ? TOOL_IBEAM : TOOL_HAND); });
}

// The installed action ops stay as they are. The hidden flags are refilled from the table at their
// next use.
void ToolResetForTest() {
  currentTool = previousTool = TOOL_HAND;
  pressedTool = -1;
  pressedState = 0;
  voice = 'M';
  grabSource = nullptr;
  hiddenSet = false;
  track = TrackState{};
}

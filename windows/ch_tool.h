// SPDX-License-Identifier: GPL-3.0-or-later
// Tools and the toolbar strip.
//
// Every window can show a strip 32 pixels thick at its left, right or top
// edge (windows/ch_show.h places it).  It holds up to twenty tool cells
// between two drag handles: the mouse tools that decide what a click in text
// does (hand, I-beam, grabber, brush, mouth) and buttons for frequent
// commands.  This module keeps the tools, the current tool, the voice letter
// and the grab source; windows/ch_toolbar.h lays out and draws the strip.
//
// Hit-test answers: a tool's key, TOOLBAR_HIT_NONE (the strip's background or
// outside the 30-pixel band), TOOLBAR_HIT_HANDLE, TOOLBAR_HIT_VOICE (the
// voice box shown beside the tools while the mouth tool is current).
#pragma once

#include <cstdint>

#include "core/ch_err.h"
#include "core/os.h"

struct Disco;
struct KivaroEvent;
struct Qiang;
struct Vindo;

enum { TOOL_HAND = 0, TOOL_IBEAM = 1, TOOL_GRABBER = 2, TOOL_BRUSH = 3, TOOL_MOUTH = 4 };
enum {
  TOOL_BIGGER = 5,
  TOOL_SMALLER = 6,
  TOOL_INSTANT = 7,
  TOOL_LOOKUP = 8,
  TOOL_MOST_USED = 9,
  TOOL_PINYIN_WORDS = 10,
  TOOL_ENGLISH_WORDS = 11,
  TOOL_BACK = 12,
  TOOL_FORWARD = 13,
  TOOL_CODES = 14,
  TOOL_BLUE = 15,
  TOOL_PURPLE = 18,
  TOOL_MOVE = 19,
};
constexpr int TOOL_COUNT = 20;
enum { TOOLBAR_HIT_NONE = -1, TOOLBAR_HIT_HANDLE = -2, TOOLBAR_HIT_VOICE = -3 };
// ToolbarClick's `only`: every tool, or (under an edit-field dialog) only the
// brush and the handles.
enum { TOOLBAR_ALL = -1, TOOLBAR_ONLY_BRUSH = 3 };

// ---- current tool --------------------------------------------------------------------------
int ToolCurrent();
// Making the grabber current remembers the tool it replaces (unless that
// was the grabber) for ToolRestorePrevious.
void ToolSetCurrent(int tool);
void ToolRestorePrevious();

// ---- the tool table ------------------------------------------------------------------------
int ToolCount();                 // 20
int ToolKeyAt(int slot);         // -1 outside 0..19
int ToolLetter(int key);         // '?' when no tool has the key
// Flag operation on the hidden flag; 1 when no tool has the key.
int ToolHiddenFlag(int key, int op);
// Every tool hidden or shown as it is by default (the back and forward,
// codes and Colorize tools hidden).
void ToolRestoreHiddenDefaults();
// For each tool whose letter occurs: hidden when the next character is '-'.
void ToolParseCustom(const char *text);
// The toolbarCustom value: the twenty letters in slot order, each followed
// by '-' (hidden) or '+'.
void ToolFormatCustom(char *buffer, size_t size);
// The glyph drawn on the tool's cell in the strip of window `qiang`, 0 for
// the cursor pictures and tool 7 (the move tool's arrow points by that
// window's side; NULL: the left side).
uint32_t ToolGlyph(int key, Qiang *qiang);
// The tool's help text ("" for other keys); -3 the voice box's.
const char *ToolHelpText(int key);
// The colour name of a colour tool (15..18), else NULL.
const char *ToolColorName(int key);

// ---- voice ---------------------------------------------------------------------------------
void ToolToggleVoice();
int VoiceLetter();  // 'M' or 'W'

// ---- the pressed tool (drawn highlighted) --------------------------------------------------
int ToolPressed();  // -1 none
int ToolPressedState();

// ---- clicks ----------------------------------------------------------------------------------
// A mouse-down in the strip.
void ToolbarClick(KivaroEvent *event, Disco *disco, int only);
// What a tool does when chosen (after its press is released inside it).
void ToolDoAction(Disco *disco, int key, KivaroEvent *event);
// The tools whose work lies above the windows, installed at start-up.  Left
// NULL: the grabber is refused (the previous tool comes back) and the brush
// does nothing.
struct ToolActionOps {
  // Starts grab mode; KV_OK when it started.
  KVStatus (*grabModeStart)();
  // Opens the brush tool's window.
  void (*brushToolOpen)();
};
void ToolSetActionOps(const ToolActionOps &ops);
// Tracking callbacks (registered by ToolbarClick).
void TrackTool(KivaroEvent *event, void *data);
void GetBiggerOrSmaller(KivaroEvent *event, void *data);
void DragTools(KivaroEvent *event, void *data);

// ---- grab source -----------------------------------------------------------------------------
// The sub-window text is grabbed from (NULL: none); both getters answer
// NULL, and forget the source, while a dialog is up.
void GrabSetSource(Vindo *vindo);
OsWin GrabSourceOsWin();
Vindo *GrabSource();

// The normal text colour is lighter than its background (the light cursor
// pictures are used).
int ColorIsDarkBackground();

// Binds toolbarCustom and toolbarDeco to the tools and the decoration.
void ToolBindOptions();

// For tests: the hand tool, no previous or pressed tool, the default hidden
// flags, the male voice, no grab source.
void ToolResetForTest();

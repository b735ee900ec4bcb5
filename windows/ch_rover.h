// SPDX-License-Identifier: GPL-3.0-or-later
// Edit-field dialogs: how the program asks for every short text (a word to
// look up, a find string and its replacement, a number, an option value).
//
// The caller fills a Rover after RoverClear and calls RoverEdit, which
// opens the dialog and returns at once; the caller goes on in the callback,
// which is called exactly once with the status (KV_OK for OK or Return,
// KV_NOT_OK for Cancel, Escape, closing, or a failure after the request was
// taken) and the text.  Every way out passes through RoverDone.
//
// Kinds: 1 one plain field; 2 find and replace fields with the first
// active, 3 the same with the second active; 6 one search field; 13 one
// look-up field with the pinyin check box.  Kinds 2, 3, 6 and 13 have the
// recent-entries box beside the field.
#pragma once

#include <cstdint>

#include "core/ch_err.h"

struct KivaroEvent;
struct Vindo;

constexpr int ROVER_TEXT_SIZE = 1024;

enum : uint64_t {
  ROVER_KIND_PLAIN = 1,
  ROVER_KIND_FIND = 2,
  ROVER_KIND_REPLACE = 3,
  ROVER_KIND_SEARCH = 6,
  ROVER_KIND_LOOKUP = 13,
};

typedef void (*RoverCallback)(KVStatus status, const char *text, uint64_t userData);

struct Rover {
  char text[ROVER_TEXT_SIZE];  // initial text unless `initial`; the first field's text on return
  RoverCallback callback;
  uint64_t userData;
  Vindo *vindo;          // the sub-window the dialog belongs to; NULL for the current one
  const char *prompt;
  const char *prompt2;   // NULL for none
  const char *initial;   // copied into text when given
  char *text2;           // ROVER_TEXT_SIZE bytes: the second field (required with twoFields)
  int convertButton;
  int searchField;       // kind 6
  int twoFields;         // kind 2 (with a Convert button)
  int pinyinCheck;       // kind 13
  int helpTopic;         // 0 none, 1 vocabulary, 2 searching, 3 lists, else contents
};

void RoverClear(Rover *rover);
// Opens the dialog on a copy of the request.  A request already open is
// ended first with KV_NOT_OK and the warning "RoverEdit old rover exists".
void RoverEdit(const Rover *rover);
// Ends the open request: copies the fields back (only with KV_OK), records
// recent searches, closes the dialog and calls the callback.
void RoverDone(KVStatus status);
// 1 while a request is open.
int RoverIsOpen();
// The current dialog kind (0 when none is open).
uint64_t RoverKind();
// The text of the edit field under a point of the dialog and the offset of
// the character there; KV_NOT_OK over no field or past its text.
KVStatus RoverFieldTextAt(double x, double y, char *buffer, size_t size, uint32_t *offset);
// The active field's selected text (offset 0), or its whole text with the
// caret's offset; KV_NOT_OK while no dialog is open.
KVStatus RoverCaretText(char *buffer, size_t size, uint32_t *offset);
// Width of the dialog on a screen this wide.
int RoverWidthForScreen(double screenWidth);

// ---- used by the dialog ---------------------------------------------------------------------
// A press in the dialog: 1 when the fields or check boxes took it.
int RoverMouseDown(KivaroEvent *event);
// A key or command code for the dialog.
void RoverKey(KivaroEvent *event);
// Draws labels, prompts, check boxes and fields (the dialog draws its
// background and buttons).
void RoverDraw();
// Moves the focus to the other field; a press at a point other than (0, 0)
// also starts a selection there.
void DialogSwitchEditor(KivaroEvent *event);
void DialogDrawEditFrame();

// A one-field request with a prompt (and second line), the initial text,
// and a callback given a pointer of its own: the content requests' prompt.
typedef void (*RoverPromptDone)(KVStatus status, const char *text, void *data);
void RoverPrompt(const char *prompt, const char *prompt2, const char *initial,
                 RoverPromptDone done, void *data);
// The same with the look-up field's pinyin check box (kind 13) and a help
// topic (0 none).
void RoverPromptKind(const char *prompt, const char *prompt2, const char *initial, int pinyinCheck,
                     int helpTopic, RoverPromptDone done, void *data);

// Tests: ends any request without calling it back.
void RoverResetForTest();

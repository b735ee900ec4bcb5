// SPDX-License-Identifier: GPL-3.0-or-later
// Edit mode: a window's text changes only while its Wenjian is in edit mode.
//
// Texts from files can be switched into edit mode; lists never can, nor
// dictionary-entry windows; only one window at a time edits the same file.
// Every editing command first asks EditModeEnsure, which lets it go on,
// explains why not, or offers to turn edit mode on (the command itself is
// then given again by the user).
#pragma once

#include <cstdint>

#include "core/ch_err.h"

struct Vindo;
struct Wenjian;

// The file windows' records and saving, and the flashcard-stack and game
// windows, are kept by the documents and tools above the windows; the
// program installs them at start-up.  A NULL member (the default) answers
// as for a text with no file: not locked, no record (none can be attached),
// saving refused (KV_NOT_OK), no game to suspend and every key let through
// to a stack form.  The path and making a window Untitled come from the
// window's file operations (VVWindowFilePath, VVMakeUntitled).
struct EditModeOps {
  // The window's file exists and may not be written.
  int (*isFileLocked)(Wenjian *document);
  // 1 when the window has a valid file record.
  int (*hasFileRecord)(Wenjian *document);
  // Gives the window a new Untitled record and makes it a file window.
  KVStatus (*attachFileRecord)(Wenjian *document);
  // Saves a file window (saveAs: under a new name).
  KVStatus (*saveWindow)(Wenjian *document, int saveAs);
  // A game played in the window is suspended into its text.
  KVStatus (*closeGame)(Wenjian *document);
  // KV_OK when the key may change a flashcard stack's form.
  KVStatus (*stackFormKeyFilter)(Wenjian *document, uint32_t key);
  // Saves the stack a stack window shows.
  KVStatus (*saveStack)(Wenjian *document, int saveAs);
};
void EditModeSetOps(const EditModeOps &ops);

// 1 when the command (its name for explanations) with the key may change
// the text now.  Otherwise 0, after one of: "Please look up an individual
// item (cannot edit list).", "File is read-only", "Already editing in other
// window.", the question "Enable editing in this window?" (OK turns edit
// mode on), or a beep and "Cannot <command>, because editing cannot be
// enabled" / "in the active window.".
int EditModeEnsure(Wenjian *document, const char *command, uint32_t key);
// The menu command for the current sub-window: edit mode off (a generated
// text is rebuilt from its request), or on, or the reason it cannot be.
void EditModeToggle();
// 1 when edit mode can be turned on at once; *cannot (may be NULL) is set
// when it can never be turned on this way (lists, dictionary entries,
// picture descriptions, a locked file, a file edited elsewhere).
int EditModeCanEnable(Wenjian *document, int *cannot);
// A text that is not yet a file becomes one; then EditModeTurnOn.
void EditModeEnable(Wenjian *document, uint32_t kind);
// Edit mode on (a locked file: "File is read-only"); the clipboard window
// stops being it and is titled "Untitled".
void EditModeTurnOn(Wenjian *document);
// Whether another window edits the same item; the comparison it makes.
int EditingElsewhere(Wenjian *document);
int SameItemEdited(Wenjian *other, Wenjian *document);
// What the menus show for the text: edit mode may be turned off, turned on,
// or Enable Editing would only explain why not.
void EditModeMenuState(Wenjian *document, int *canDisable, int *canEnable, int *explains);
// Saves the edited text (saveAs: under a new name); KV_OK when saved, and
// then the modified flag is cleared.  A text neither edited nor modified is
// not saved without saveAs (KV_NOT_OK); a refused save leaves the flag set.
KVStatus EditModeSave(Wenjian *document, int saveAs);
// Every sub-window of every window in turn, without save-as.
void EditModeSaveAll();
void EditModeListMessage(Vindo *vindo);

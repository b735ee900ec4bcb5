// SPDX-License-Identifier: GPL-3.0-or-later
// Option pages: ordinary text windows whose lines carry check boxes made of
// the program's own markup.  Pressing a box runs a content command that
// toggles one option and rewrites the page in place (the same top line and
// selection); the Colorize colour is asked for in a one-line dialog.
//
// Pages and their titles (the title is how an open page is found again):
//   Dictionary Display Options       command dicopt <item>
//   "Make Transformed Copy..." Menu Display Options   xfopt <index>, xfall, xfnone, xfdef
//   Toolbar Display Options          tbaropt <key>, tbardef
//   Advanced Options                 advopt <item>; buttons to the other pages
#pragma once

#include "core/ch_err.h"

struct Wenjian;

extern const char kDictDisplayTitle[];
extern const char kTransformMenuTitle[];
extern const char kToolbarOptionsTitle[];
extern const char kAdvancedOptionsTitle[];

// The check-box glyph (U+EE81 checked, U+EE80 not) as UTF-8.
const char *CheckBoxGlyph(int checked);
// "U+3000<qov value='box' cmd='word item'/> label" and a newline.
void OptCheckBoxLine(Wenjian *document, const char *command, int item, int checked,
                     const char *label);

// ---- the pages: an open page is brought forward (not rewritten), else a new
// window is written ------------------------------------------------------------------------------
void DictDisplayOptionsPage();
void TransformMenuOptionsPage();
void ToolbarOptionsPage();
void AdvancedOptionsPage();

void DictDisplayOptionsWrite(Wenjian *document, int flags);
void TransformMenuOptionsWrite(Wenjian *document);
void ToolbarOptionsWrite(Wenjian *document);
void AdvancedOptionsWrite(Wenjian *document);

// The item number is atoi(itemText); an unknown item changes nothing (the
// transformation page is still rewritten).
void DictDisplayOptionsToggle(Wenjian *document, const char *itemText);
void TransformMenuOptionsToggle(Wenjian *document, const char *itemText);
void ToolbarOptionsToggle(Wenjian *document, const char *itemText);
void AdvancedOptionsToggle(Wenjian *document, const char *itemText);

// Rewrites a page keeping its top line and selection.
void DictDisplayOptionsRedraw(Wenjian *document, int flags);
void TransformMenuOptionsRedraw(Wenjian *document);
void ToolbarOptionsRedraw(Wenjian *document);
void DictDisplayOptionsRefreshAll();

// The table of "Make Transformed Copy" transformations the page shows,
// installed at start-up (nothing installed: an empty table).
struct TransformTableOps {
  int (*count)();
  // Row n's label ("-" for a rule).
  const char *(*label)(int n);
  // op 0 shows row n, 1 hides it, 2 only asks: 1 when the row is hidden after.
  int (*hidden)(int n, int op);
};
void OptPageSetTransformTable(const TransformTableOps &ops);

void TransformMenuOptionsAll(Wenjian *document);
void TransformMenuOptionsNone(Wenjian *document);
void TransformMenuOptionsRestore(Wenjian *document);
void ToolbarOptionsRestore(Wenjian *document);

// ---- the advanced page's session switches ---------------------------------------------------
// Switches that last this session only (never saved): count, label, flag.
int AdvancedOptionCount();
const char *AdvancedOptionLabel(int item);
int AdvancedOptionFlag(int item, int op);

// ---- the Colorize colour ----------------------------------------------------------------------
void ColorizePrompt();
// KV_OK with a non-empty text of at most 10 bytes sets the colour; longer
// texts are refused with "Maximum length for color string is 10.".
void ColorizePromptDone(KVStatus status, const char *text);

// Sets the content commands of the pages (at start-up with the fillers).
void OptionPagesInstallActions();

// SPDX-License-Identifier: GPL-3.0-or-later
// Option flags, valued options and the preferences file.
//
// Every option flag is a 32-bit integer; its accessor takes an operation and
// returns the flag after it:
//   0 clear, 1 set, 3 toggle, 2 (or any other value) query.
//
// The preferences file "Kivaro 4 Preferences.kivaro" (in the user's
// configuration folder, opened through OsOpenPreferencesFile) is UTF-8 text,
// one option a line:
//
//   line   := key "=" value "\n"
//   key    := a lower-case ASCII letter, then letters and digits
//   value  := anything up to the end of the line; blanks around it dropped
//
// Lines whose first non-blank character is not a lower-case letter are
// ignored; that is how the four header lines ("== ...") and blank lines
// pass.  Flags are written "0" or "1" and read as 1 unless the value starts
// with "0".  Keys are written in one fixed (alphabetical) order; unknown
// keys are ignored on reading, so older and newer files both load.  Flags
// that live only in memory are never written or read.
//
// Options owned by other modules are bound by them through a small registry
// of getters and setters (OptBind...).  A key no module has bound (a tool that
// links no window code, a key of a newer version) keeps the last value read
// for it and is written back, so no saved setting is lost across a run.
#pragma once

#include <cstddef>
#include <cstdio>

#include "core/ch_err.h"

struct Wenjian;

enum { OPT_CLEAR = 0, OPT_SET = 1, OPT_QUERY = 2, OPT_TOGGLE = 3 };

// The protocol on any flag of any module; returns the raw value after the
// operation.  A NULL flag answers 0.
int OptFlagOp(int *flag, int op);

constexpr char OPT_PREFERENCES_FILE[] = "Kivaro 4 Preferences.kivaro";
constexpr size_t OPT_LINE_MAX = 3000;     // longest line read, in bytes
constexpr int OPT_TAB_WIDTH_DEFAULT = 4;
constexpr int OPT_TAB_WIDTH_MAX = 100;
constexpr int OPT_RECENT_WORDS_MAX = 49;  // recentWord1 .. recentWord49
constexpr size_t OPT_RECENT_WORD_BYTES = 99;
constexpr int OPT_IMPORT_COMMAND = 59;    // content command that imports options

// ---- saved flags (key, default) ------------------------------------------------------------
int OptSimpleForm(int op);          // optSimpleForm 1
int OptSpecialConvert(int op);      // optSpecialConvert 1
int OptToneMark(int op);            // optToneMark 1
int OptBackup(int op);              // optBackup 1
int OptQuiet(int op);               // optQuiet 0: no beeps
int OptOpenEdit(int op);            // optOpenEdit 0
int OptSeparateWindow(int op);      // optSeparateWindow 0
int OptDictHidePinyin(int op);      // dictHidePinyin 0
int OptDictHideRareInfo(int op);    // dictHideRareInfo 1
int OptDictReplaceTilde(int op);    // dictReplaceTilde 1
int OptDictHideToneChange(int op);  // dictHideToneChange 0 (answers 0 or 1)
int OptDictHideIPA(int op);         // dictHideIPA 0
int OptDictHideHanzi(int op);       // dictHideHanzi 0
int OptDictHideSFEquiv(int op);     // dictHideSFEquiv 0
int OptDictHideGloss(int op);       // dictHideGloss 0
int OptDictHideSubentries(int op);  // dictHideSubentries 0
int OptColorRadList(int op);        // colorRadList 0
int OptSearchInclusive(int op);     // searchInclusive 1: Find ignores case
int OptSearchIsRegex(int op);       // searchIsRegex 0
int OptLookupLatinIsPinyin(int op); // lookupLatinIsPinyin 0
// optSmoothText (windows/ch_draw.h), optThreeD (core/ch_color.h) and the
// print flags (core/os.h) are saved too; their modules own them.

// ---- flags kept only in memory (default) ---------------------------------------------------
int OptAutoRecovery(int op);            // 1
int OptTextCopyFlag(int op);            // 1
int OptFlashAutoFlag(int op);           // 1
int OptGlyphFlagA(int op);              // 1
int OptFontFlag(int op);                // 1
int OptWarnCodesRemoved(int op);        // 1
int OptConfirmQuit(int op);             // 0 and all below
int OptQuitAfterLastWindow(int op);
int OptShowClipboardWindow(int op);
int OptOwnClipboard(int op);
int OptNoRecentFiles(int op);
int OptPasteNoAsk(int op);
int OptWriteBOM(int op);
int OptFormatFlag(int op);
int OptTransformInPlace(int op);
int OptRevealCodesWhenEditing(int op);
int OptShowCodePoints(int op);
int OptLookupFlag(int op);
int OptFileTypeFlag(int op);
int OptDictStyleFlag(int op);
int OptDictFlag(int op);
int OptKeyEditFlag(int op);
int OptConvertCountFlag(int op);        // answers 0 or 1
int OptConvertFlagB(int op);
int OptConvertFlagC(int op);
int OptConvertTableAlt(int op);
int OptCombineFlagA(int op);
int OptCombineFlagB(int op);
int OptGlyphFlagB(int op);
int OptListFlagA(int op);
int OptListFlagB(int op);
int OptUsesFlag(int op);
int OptXformFlag(int op);               // answers 0 or 1
int OptXformFlagB(int op);
int OptTexVariantNote(int op);
int OptSpaceKeyFlag(int op);
int OptRowFlag(int op);
int OptRowFlagB(int op);                // answers 0 or 1
int OptFlatRows(int op);
int OptToolbarFlag(int op);
int OptVVStateFlag(int op);
int OptPinyinIndexFlag(int op);         // answers 0 or 1
int OptUnusedA(int op);
int OptUnusedB(int op);
int OptUnusedC(int op);
// OptReplaceNonchars, OptClipboardRTF (windows/ch_clip.h) and OptColorTags
// (core/ch_color.h) are memory-only flags their modules own.

// ---- the option table, as data ---------------------------------------------------------------
struct OptFlagInfo {
  const char *accessor;  // "OptQuiet"
  const char *key;       // "optQuiet", or NULL for a flag kept only in memory
  int defaultValue;
  int (*flag)(int op);
};
// Every flag of the option set (saved first, then memory-only), `*count`
// entries.
const OptFlagInfo *OptFlagTable(int *count);
// Every flag back to its default (tests; a restart of the core).
void OptResetFlagsForTest();

// ---- valued options held here ------------------------------------------------------------------
int OptTabWidth();
// Kept when 1..100, else ignored (KV_NOT_OK).
KVStatus OptSetTabWidth(int width);
// The special key (default "/").
int OptIsSpecialKey(int ch);
// The key as a one-character text; KV_NOT_OK for a buffer under 2 bytes.
KVStatus OptSpecialKeyText(char *buffer, size_t size);
// Takes the first byte unless it is below 32, 127 or above; else KV_NOT_OK.
KVStatus OptSetSpecialKey(const char *text);
// The serial-number prefix for new dictionary entries; NULL or "" for none.
const char *DictPrefix();
// The prefix as saved: "()" when there is none.
const char *DictPrefixShown();
// Stores a copy; "()" or NULL stands for none.
void DictPrefixSet(const char *text);
// DictPrefixSet, then the serial-number counter starts again (the next new
// entry numbers from the new prefix).
void DictPrefixChange(const char *text);
// The colour text of the Colorize command ("blue" until one is set).
const char *ColorizeColor();
// Stores a copy; NULL or "" goes back to the default.  (The length limit of
// the colour prompt is the prompt's to apply.)
void ColorizeSetColor(const char *text);
// 1 when the version read from the preferences is older than 4.3.2 (also
// when none was read: 0.0.0).
int PrefsVersionBefore432();

// ---- the registry of options owned elsewhere -------------------------------------------------
// A getter writes the value text into buffer; KV_OK when there is a value to
// write (KV_NOT_OK: the key is left out).
typedef KVStatus (*OptValueGetter)(char *buffer, size_t size);
typedef void (*OptValueSetter)(const char *value);
// Numbered keys ("recentWord3"): entry n from 1 into buffer, KV_NOT_OK when
// there is none (the writer stops there); add applies the value with n.
typedef KVStatus (*OptListGetter)(int n, char *buffer, size_t size);
typedef void (*OptListAdder)(const char *value, int n);
// A flag option owned elsewhere: its accessor.
typedef int (*OptFlagAccessor)(int op);

// Binds a key of the table (KV_ERR_PARAM for an unknown key or one of
// another form).  A value kept for the key while it was unbound is handed
// to the new setter at once.  NULL getter and setter unbind.
KVStatus OptBindValue(const char *key, OptValueGetter get, OptValueSetter set);
KVStatus OptBindFlag(const char *key, OptFlagAccessor accessor);
KVStatus OptBindList(const char *key, OptListGetter get, OptListAdder add);

// An Open Recent item as the preferences carry it: "[%s;%ld;%ld;%ld]%s".
struct OptRecentFile {
  char format[32];       // short format name ("UTF-8"), as written
  long topLine;
  long selStart, selEnd;
  char path[512];
};
typedef KVStatus (*OptRecentFileGetter)(int n, OptRecentFile *item);
typedef void (*OptRecentFileAdder)(const OptRecentFile *item, int n);
void OptBindRecentFiles(OptRecentFileGetter get, OptRecentFileAdder add);
// Parses a recentFile value; KV_NOT_OK unless it starts "[" with at least
// one character before the "]".  Numbers that do not scan stay 0.
KVStatus OptParseRecentFile(const char *value, OptRecentFile *item);

// The value the option set keeps for an unbound key ("" when none; for a
// numbered key, entry n).  Tests and the options report.
const char *OptKeptValue(const char *key, int n);
// Forgets every binding and every kept value (tests).
void OptRegistryResetForTest();

// ---- writing ---------------------------------------------------------------------------------------
// Where option lines go: a document ("%s=%s" lines) or an open file
// ("%s=%s\n").  A file write error sets `failed`.
struct OptSink {
  Wenjian *document;
  FILE *file;
  int failed;
};
// Nothing for a NULL or empty key or value.
void OptWriteString(OptSink *sink, const char *key, const char *value);
void OptWriteInt(OptSink *sink, const char *key, long number);
// The four "==" lines.
void OptWriteHeader(OptSink *sink);
// One line per saved key, in the fixed order.
void OptWriteAll(OptSink *sink);
// Header and options into a document (the options report).
void OptWriteReport(Wenjian *document);
// 0: "<qov cmd='impopt'/>"; 1: the last header line with that button;
// 2: the warning "Import Options button (impopt) not found.".
const char *OptImportButtonText(int which);

// ---- reading ---------------------------------------------------------------------------------------
// Applies one "key = value" line; with onlyKey, lines of other keys are
// ignored.
void CfgDisco(const char *line, const char *onlyKey);
// Applies the lines after the import button of a document.
void OptImportFromText(Wenjian *document, const char *onlyKey);
// Restores one key from the standard options.
void OptRestoreDefault(const char *key);
// The built-in options, written at start before the file is read; NULL
// when they could not be made.
Wenjian *OptStandardOptions();

// ---- the file ---------------------------------------------------------------------------------------
// Writes the standard options, then reads the preferences file.
void RememberStandardOptions();
// Writes the preferences file through a new temporary file beside it that
// then replaces it, so a failed write keeps the old file.  KV_OK; a failure
// is reported (error log and message) and answered.
KVStatus SavePreferences();
// Makes the next SavePreferences fail after the temporary file is written,
// as a crash or full disk would (tests).
void OptFailNextSaveForTest();
// Drops the standard options and the window-frame flag (tests).
void OptStandardResetForTest();

// 1 when some top-level window shows its Instant Look-up pane (0 without
// the owner's operation).
int AnyQiangInstantLookup();

// ---- options whose values live above the option set ---------------------------------------------
// Keys of the table whose values belong to windows, the print set-up and the
// recent lists, the words and switches of other modules the option set
// needs, and the document the options are written into: the program fills
// them in at start-up (shell/common/hooks_core.cpp).  Without them (a NULL
// member, or no table: the core's own tests, a tool without windows) a flag
// keeps its value here with its usual default; a value or list is left out
// of the file and a read one is dropped; the import command's word is
// "impopt"; there is no document, so no standard options are kept and a
// report or an import has nothing to work on.
struct OptOwnerOps {
  // optSmoothText (1), printColor (0), printPageBreak (1), printPageNum (1),
  // and the memory-only OptReplaceNonchars (1) and OptClipboardRTF (0).
  OptFlagAccessor smoothText, printColor, printPageBreak, printPageNum, replaceNonchars, clipboardRTF;
  // printMargins; size (the text size of the current or hidden window).
  OptValueGetter printMarginsGet;
  OptValueSetter printMarginsSet;
  OptValueGetter sizeGet;
  OptValueSetter sizeSet;
  // recentHanziFont<n>, recentPinyinFont<n>, recentSearch<n>.
  OptListGetter recentHanziFontGet;
  OptListAdder recentHanziFontAdd;
  OptListGetter recentPinyinFontGet;
  OptListAdder recentPinyinFontAdd;
  OptListGetter recentSearchGet;
  OptListAdder recentSearchAdd;
  // The word of a content command (OPT_IMPORT_COMMAND: "impopt").
  const char *(*commandName)(int command);
  // Runs after DictPrefixChange has set the prefix (the serial-number
  // counter starts again).
  void (*dictPrefixChanged)();
  // AnyQiangInstantLookup's answer.
  int (*anyInstantLookup)();
  // The document: made empty, emptied, freed (and the pointer cleared).
  Wenjian *(*documentNew)();
  void (*documentClear)(Wenjian *document);
  void (*documentDispose)(Wenjian **document);
  // Appends the line "key=value".
  void (*documentWriteOption)(Wenjian *document, const char *key, const char *value);
  // Puts the selection and the reading position at the start.
  void (*documentRewind)(Wenjian *document);
  // The next line, without its newline, into buffer (cut at size); false
  // at the end of the document.
  bool (*documentNextLine)(Wenjian *document, char *buffer, size_t size);
};
// Installs the table (copied); NULL goes back to none.
void OptSetOwnerOps(const OptOwnerOps *ops);

// ---- dictionary display switches ---------------------------------------------------------------
struct DictHideFlags {
  int hideSubentries;
  int hideGloss;
  int hideHanzi;
  int hideIPA;
  int hidePinyin;
  int hideSFEquiv;
  int simpleForm;
  int simpleFormAgain;
  int dictStyle;
  int hideToneChange;  // 0 or 1
  int hideRareInfo;
  int replaceTilde;
  uint32_t magic;
};
void DictHideFlagsInit(DictHideFlags *flags);

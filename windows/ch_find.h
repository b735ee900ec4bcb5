// SPDX-License-Identifier: GPL-3.0-or-later
// Find and replace: plain searches compared under search folding (case,
// superscript digits, compatibility and simple/full forms of hanzi) and
// regular-expression searches (PCRE2, 8-bit, UTF mode), forward from the
// caret, with replacements once or all at once.
//
// One find buffer and one replace buffer serve the whole program.  A find
// string beginning "re=" is a regular expression (the rest of it), and so is
// every find string while the option searchIsRegex is on.  Texts over
// FIND_THREAD_BYTES and paged lists are searched on the worker thread with
// the progress box, where Escape stops the search.
//
// A regular-expression match never spans lines: each line is matched on
// its own, PCRE2_NOTBOL marking a line entered in its middle.  The groups 1
// to 9 of the last match are kept for "$1".."$9" in the replace string.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"

struct WorkJob;
struct Wenjian;

constexpr size_t FIND_BUFSIZE = 1024;              // find and replace buffers, with the NUL
constexpr uint32_t FIND_THREAD_BYTES = 0x100000;   // longer texts search on the worker
constexpr int FIND_RECENT_MAX = 12;
constexpr int FIND_FOLD_PAIRS = 100;               // the folding cache
constexpr int FIND_EMPTY_REPLACE_LIMIT = 999;      // consecutive empty replacements
constexpr size_t FIND_EXPANSION_MAX = 3000;        // a replacement with its groups stays below

// One search, on the caller's stack.
struct FindState {
  Wenjian *doc;
  uint32_t selStart, selEnd;  // the found range; on entry the selection
  uint32_t pos;               // where the search goes on
  uint32_t origin;            // where it began (progress)
  int fromTop;                // began at 0: no wrap question
  int wrapped;                // has wrapped to the beginning once
  int result;                 // FIND_FOUND, FIND_STOPPED, FIND_END
  WorkJob *job;
  uint32_t length;            // text length when the search began
  uint64_t count;             // replacements made (Replace All)
  int threaded;
};
enum { FIND_FOUND = 0, FIND_STOPPED = 1, FIND_END = 2 };

// The folding cache: pairs variant -> folded form, filled by SearchFold from
// the pattern's hanzi.
struct SearchFoldCache {
  uint64_t count;
  uint32_t from[FIND_FOLD_PAIRS];
  uint32_t to[FIND_FOLD_PAIRS];
};

// ---- buffers ------------------------------------------------------------------------------
char *FindString();
char *ReplaceString();
// KV_ERROR for NULL or a text of FIND_BUFSIZE bytes or more; KV_OK also
// when text is the buffer itself.
KVStatus FindSetString(const char *text);
KVStatus ReplaceSetString(const char *text);
// The find string is a regular expression (prefix "re=" or the option).
int FindIsRegex();

// ---- commands -----------------------------------------------------------------------------
// The find prompt (find and replace fields) over the document's window.
void FindDialogOpen(Wenjian *doc);
// Its answer: when confirmed, the text becomes the find string and a
// non-empty one is searched for in the current window.
KVStatus FindDialogDone(KVStatus status, const char *text);
// KV_OK found (selected and made visible), KV_NOT_OK not found,
// KV_ERR_CANCELED stopped or wrap refused.
KVStatus FindNext(Wenjian *doc);
// The next "Fix:", keeping the user's find string.
KVStatus FindNextFix(Wenjian *doc);
// Runs one search (0 found, 1 stopped or failed, 2 end); an empty find
// string answers 1 at once.
int FindInText(FindState *state);
void ReplaceOnce(Wenjian *doc);
// Replaces the selection by the replace string (groups expanded for a
// regular expression); noUndo: no undo record.
KVStatus ReplaceFound(Wenjian *doc, int noUndo);
void ReplaceAll(Wenjian *doc);

// ---- services ------------------------------------------------------------------------------
// Searches doc from 0 for text (no worker thread); the cursor ends at the end.
int TextContains(Wenjian *doc, const char *text);
// 1 when the pattern, searched from start, matches exactly start..end; the
// selection and cursor are kept.
int RegexMatchesRange(Wenjian *doc, const char *pattern, uint32_t start, uint32_t end);
// From `from`, replaces every match (no undo); with a NULL replacement a
// backslash goes in before every match.
void RegexReplaceInText(Wenjian *doc, const char *pattern, const char *replacement,
                        uint32_t from);

// ---- recent searches -------------------------------------------------------------------------
// n 0: to the front; the preferences reader passes the entry's number.
void RecentSearchAdd(const char *text, int n);
// Entry n (from 1), or NULL.
const char *RecentSearchGet(int n);
void RecentSearchClear();

// ---- regular expressions ---------------------------------------------------------------------
void RegexForgetMatches();
void RegexFreeSubexpressions();
// The saved group n (1..9), or NULL.
const char *RegexSubexpression(int n);
void ReportRegexCompileError(int code, const char *message, int offset, const char *pattern);
void ReportRegexExecError(int code);
// Opens the collected report in a window titled "Regular Expression Error"
// (through the text opener below; without one the report is dropped).
void RegexErrorShow();
// Opens a copy of a text in a new Untitled window with the title; the
// documents install it at start-up.  NULL, the default: nothing opens.
typedef Wenjian *(*FindTextOpener)(Wenjian *text, const char *title);
void FindSetTextOpener(FindTextOpener opener);
// "PCRE2 version 10.42 2022-12-11" or the like.
const char *PcreVersionText();

// ---- folding -----------------------------------------------------------------------------------
// Folds the pattern into out (FIND_BUFSIZE code points with the 0), filling
// the cache; answers 1 while folding is on (searchInclusive).
int SearchFold(const char *pattern, uint32_t *out, SearchFoldCache *cache);
uint32_t SearchFoldChar(const SearchFoldCache *cache, uint32_t c);
// '0'..'9' to their superscript forms; anything else unchanged.
uint32_t SuperscriptDigit(uint32_t digit);

// Tests: empties every buffer, the recent list, saved groups and reports.
void FindResetForTest();
// Tests: checkpoints between the drops of read pages of a paged list (0:
// the standard 2000).
void FindSetPagedTrimForTest(uint64_t checkpoints);

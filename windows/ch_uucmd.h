// SPDX-License-Identifier: GPL-3.0-or-later
// Content requests: the command table of triangle buttons and command links,
// parsing command texts, interpreting clicked free text, opening a request in
// a new sub-window and filling it by kind.
//
// Every look-up, list and entry page goes through one UUArgs (textmodel/ch_uses.h):
// UUParseCommand or UUInterpretButtonText makes it, UUOpenVindo opens a
// sub-window for it and UUFill calls the filler of its kind.  Fillers and
// action commands are set by their owning modules (UUSetFiller,
// UUSetPageFiller, UUSetAction); UUInstallFillers sets the program's whole
// set.  A kind without a filler answers KV_NOT_OK, so its request opens
// nothing.
#pragma once

#include <string>

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"
#include "textmodel/ch_uses.h"

struct Disco;
struct KivaroEvent;
struct Vindo;
struct Wenjian;
struct UUArgs;

constexpr int UU_PARSE_MAX = 3000;         // bytes of a command text that are parsed
constexpr int UU_INTERPRET_MAX = 1024;     // bytes of free text that are interpreted
constexpr int UU_ROW_CHOOSE = -3;          // let the layout choose the new sub-window's row
constexpr uint32_t UU_TRIANGLE = 0xEFFF;   // the triangle button's character

// Action numbers of the command table that other modules name.
enum UUAction : uint32_t {
  UU_CMD_COPY = 46,
  UU_CMD_COPYCLOSE = 47,
  UU_CMD_XDIC = 44,
  UU_CMD_CAVE = 55,
  UU_CMD_BEEP = 65,
  UU_CMD_SETSOUND = 80,
  UU_CMD_SETTSG = 81,
  UU_CMD_ADVOPT = 84,
  UU_CMD_WEBLINKS = 85,  // asks for the address of the "Kivaro Web Links" service
};

// The filler of a kind: fills the text from the request its record carries
// (UUArg).  KV_OK when the text was made.
typedef KVStatus (*UUFiller)(Wenjian *document);
// A page filler of a paged list (modes below).
typedef KVStatus (*UUPageFiller)(Wenjian *document, int mode, const char *key, double fraction);
// Where a paged list's view stands, 0..1.
typedef double (*UUListPosition)(Wenjian *document);
// An action command run from a clicked text: the window text (or NULL), the
// parsed request.  KV_ERR_PARAM when a requirement is missing.
typedef KVStatus (*UUActionFn)(Wenjian *window, UUArgs *request);

// ---- registration ------------------------------------------------------------------------
void UUSetFiller(uint32_t kind, UUFiller filler);
UUFiller UUGetFiller(uint32_t kind);
// A paged kind's page filler and position (both may be NULL).
void UUSetPageFiller(uint32_t kind, UUPageFiller filler, UUListPosition position);
// The continuation of a growing (not paged) list kind, called by UUAppend.
void UUSetContinuation(uint32_t kind, KVStatus (*more)(Wenjian *document));
KVStatus (*UUGetContinuation(uint32_t kind))(Wenjian *document);
void UUSetAction(uint32_t number, UUActionFn action);
// Sets the program's fillers, page fillers and actions (start-up; tests that
// open requests).  Clears the tables first.
// What a refill asks of the pages that own two kinds of window: the
// syllable of a pinyin list window (kind 17; NULL or "" refuses the refill)
// and the band, abbreviation and dictionary of a pinyin-syllable window
// (kinds 37 and 38; the count of arguments, 0 refusing it).  Each buffer
// holds UU_REFILL_ARG_MAX bytes.  Unset: those kinds are not refilled.
constexpr int UU_REFILL_ARG_MAX = 200;
struct UURefillOps {
  const char *(*pinyinListSyllable)(Wenjian *text, char *buffer, size_t size);
  int (*syllableWindowArgs)(Wenjian *document, char *band, char *abbreviation, char *dict);
};
void UUSetRefillOps(const UURefillOps &ops);

// Defined by the program (shell/common/ch_fillers.cpp), which sees every
// layer that owns a kind.
void UUInstallFillers();
// Empties every table (tests).
void UUClearFillersForTest();

// ---- the command table -----------------------------------------------------------------------
// The command word of a number, "?" when no row has it.
const char *UUCommandName(int number);
// The number of a word (ASCII case ignored), 0 when no row has it.
uint32_t UUCommandNumber(const char *word, size_t length);
// 1 when the number opens a window (a kind or one of "xdic", "setsound",
// "settsg"), 0 for an action.
int UUCommandOpens(uint32_t number);
// Parses a command text into the request: the first word is looked up in the
// table when the request has no command yet (else it becomes argument 1);
// the rest are arguments ("..." and [...] group, tabs, blanks and '|'
// separate), at most 12.  Only up to the first line break and UU_PARSE_MAX
// bytes are read.  The arguments point into one program-wide buffer that the
// next parse overwrites.
void UUParseCommand(UUArgs *request, const char *text);

// ---- running requests ---------------------------------------------------------------------------
// Runs a command text clicked in a window text (NULL allowed); row: the
// title-bar row for a new sub-window; triangle 1 for a triangle button, 0 for
// a command link.
// A command that names a file or a folder (f, noop, setfont, xdic) is
// confined as links are: a relative name is taken from the folder of the
// document the command is in (never the process's working folder), and a
// path that leads out of it (an absolute path, "..", a symbolic link that
// leaves) is used only when the user says so (UUConfirmOutside).  In a text
// that shows no file a relative name is refused and every path is asked.
KVStatus UUDoCommand(KivaroEvent *event, Wenjian *window, const char *text, int row, int triangle);
// The pages the program itself wrote whose buttons change options, each of
// its kind: the options report and Technical Information (whose "impopt"
// imports options) and the option pages with check boxes.  Their buttons
// act only in a page of their own kind; a document's text (typed, pasted or
// read from a file) never sets an option or a preference, whatever its
// title.  The mark ends with the text (UUPagesForgetFreed installs that,
// once, at start; the first mark does it where nothing did).
enum UUPageKind {
  UU_PAGE_OPTIONS_REPORT,
  UU_PAGE_DICT_OPTIONS,
  UU_PAGE_TRANSFORMS,
  UU_PAGE_TOOLBAR_OPTIONS,
  UU_PAGE_ADVANCED_OPTIONS,
};
void UUMarkPage(Wenjian *page, UUPageKind kind);
int UUIsPage(const Wenjian *text, UUPageKind kind);
// The open page of that kind made first; NULL when none is.
Wenjian *UUPageOfKind(UUPageKind kind);
void UUPagesForgetFreed();
// Asks "Open a file outside this document's folder?" with the path; 1 when
// the user allows it.
int UUConfirmOutside(const char *path);
// The folder (ending in '/') of the file a document window shows (a file
// or a flashcard stack); "" for any other window.
std::string UUDocumentFolder(Wenjian *document);
// Turns free text into a request and opens it (kind chosen by the text).
KVStatus UUInterpretButtonText(KivaroEvent *event, Disco *disco, int row, const char *text, int pinyinTest,
                               int triangle);
KVStatus UUInterpretText(KivaroEvent *event, Disco *disco, int row, const char *text, int pinyinTest);
// Tried first on a button's free text (not digits only) by
// UUInterpretButtonText: KV_OK when it opened the text's window (a Bible
// reference), else KV_NOT_OK and nothing opened.  Installed at start-up;
// NULL: nothing is tried.
void UUSetReferenceOpener(KVStatus (*open)(const char *text));
// The kind free text would open and the text it would carry, without
// opening (0: nothing).  The interpretation of UUInterpretButtonText.
uint32_t UUInterpretKind(KivaroEvent *event, Disco *disco, int row, const char *text, int triangle, char *out,
                         size_t size);

// Opens the request in a new sub-window of the disco's window (NULL: the
// current, else a new window).  The new text, or NULL when the fill failed
// (the sub-window is then closed again); *status gets the fill's result.
Wenjian *UUOpenVindo(Disco *disco, int row, UUArgs *request, KVStatus *status);
Wenjian *UUOpenArgs(Disco *disco, int row, UUArgs *request);
// A request of the kind whose arguments are the words of text (NULL: none).
Wenjian *UUOpen(Disco *disco, int row, uint32_t kind, const char *text, KivaroEvent *event);
// Closes the sub-window (asking to save) and opens the request at its row.
Wenjian *UUOpenReplacing(Vindo *vindo, UUArgs *request);
// A request of the command with its argument, opened at the top of the
// current window with edit mode off (the welcome text at launch).  Command 1
// names a file of the library's Text folder (or a full path).
KVStatus UUOpenWithoutEditing(int command, const char *text);
// Opens the character's entry two rows below the sub-window, which stays
// current.
Wenjian *UUOpenZiBelow(Vindo *vindo, const char *character);
// Asks for the key of a list of the kind (one-field prompt) and opens it.
void UUAskListKey(uint32_t kind, const char *prompt, const char *initial);
// The prompt's answer: opens the remembered kind when status is KV_OK and the
// text is not empty.
void UUAskListKeyDone(KVStatus status, const char *text);
// The one-field prompt a request asks its key with: prompt (and a second
// line, may be NULL), the initial text; done gets the status and the text.
// It is the edit-field dialog (RoverPrompt) unless a hook is set (tests).
typedef void (*UUPromptDone)(KVStatus status, const char *text, void *data);
typedef void (*UUPromptFn)(const char *prompt, const char *prompt2, const char *initial, UUPromptDone done,
                           void *data);
void UUPrompt(const char *prompt, const char *prompt2, const char *initial, UUPromptDone done, void *data);
void UUSetPromptHook(UUPromptFn prompt);
// "Look Up Word...": asks for a word and interprets the answer.
void UULookUpWordAsk();
// Interprets the current window's selection as clicked free text.
KVStatus UULookUpSelection(KivaroEvent *event);
// "xdic" chooses a dictionary location for the session, "setsound" and
// "settsg" answer KV_NOT_OK; the "Show Dictionaries" page (kind 28).
void UUInstallDictionaryChoice();
// "Show Dictionaries": the open page to the front, else a new one.
void UUShowDictionaries(KivaroEvent *event);
// Opens "Graded Word Lists.kivaro" of the Grades folder (its open window to
// the front).
KVStatus UUOpenGradedWordLists();
// A new "Untitled" window with the options report.
void UUShowOptionsWindow();
// A click on a tag with a gloss: an "Untitled" text at the row holding the
// tag's value (also its title) and its gloss, a line each.  The new text.
Wenjian *UUShowTagValue(Disco *disco, int row, const char *tag);

// ---- filling ---------------------------------------------------------------------------------------
// Fills a new text by the request's kind; the filler's status.
KVStatus UUFill(Wenjian *document, UUArgs *request);
// Rebuilds a text from its record, keeping selection and top row.
KVStatus UURefill(Wenjian *document);

// ---- paged lists --------------------------------------------------------------------------------------
// Page modes.
enum UUPageMode {
  UU_PAGE_AT_KEY = 0,       // the first page at the filler's key text
  UU_PAGE_NEXT = 1,         // the page after the one the Uses key starts (or that one on an empty text)
  UU_PAGE_PREVIOUS = 2,     // the page before the first page's start key
  UU_PAGE_FIRST = 3,
  UU_PAGE_LAST = 4,         // fraction 1
  UU_PAGE_TYPED = 5,        // at the typed key, without one at the fraction
  UU_PAGE_RESTORE = 6,      // refill from the Uses key after the text was cleared
};
constexpr int UU_PAGES_MAX = 3;

struct UUPageRecord {
  int32_t length;                   // bytes of the page's text
  uint16_t keyLength;
  unsigned char key[512];           // the page's start key
};
// The page history of a paged list (owned by its Uses record).
struct ListPages {
  uint16_t count;                   // 1..3 pages in the text
  UUPageRecord page[UU_PAGES_MAX + 1];  // top page first; the last is the continuation key
};
// A saved view of a paged list.
struct UUListView {
  uint32_t selStart, selEnd;
  uint32_t top;                     // text offset of the top row
  uint16_t keyLength;
  unsigned char key[512];           // the first page's start key
};

KVStatus UUFillListPage(Wenjian *document, int mode, const char *key, double fraction);
// (UUStartPagedList, textmodel/ch_uses.h: a failed typed key falls back to the
// last page.)
// The next page at the bottom (UUAppend's step for a paged list).
KVStatus UUAppendListPage(Wenjian *document);
UUListPosition UUGetListPosition(uint32_t kind);
// Where the last page a paged list has fetched stands, 0..1 (-1: the list
// keeps no position): how far a pass down a list that fetches as it goes
// has come.
double UUListFetchedFraction(Wenjian *document);
UUPageFiller UUGetPageFiller(uint32_t kind);
// Puts the page before the first in front; *bytes gets its length.
KVStatus UUPrependListPage(Wenjian *document, uint32_t *bytes);
// The tick's idle step: drops pages out of view while a trim is asked for.
void UUTrimListPages();
// Keeps only the last page's text.
void UUKeepLastListPage(Wenjian *document);
void UUSaveListView(Wenjian *document, UUListView *view);
KVStatus UURestoreListView(Wenjian *document, UUListView *view);
// Stores the continuation key of the page a filler just wrote.
void UUSetNextPageKey(Wenjian *document, uint16_t length, const unsigned char *key);
// The page history of a paged list, or NULL.
ListPages *UUListPages(Wenjian *document);
// 1 while the idle trim is asked for.
int UUTrimRequested();

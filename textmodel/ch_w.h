// SPDX-License-Identifier: GPL-3.0-or-later
// Wenjian: a text document.  The content of one sub-window, and the general
// growable text buffer of the program (look-ups, conversions, exports and
// scratch texts make one that no window shows).
//
// The text lives in a Twxt (UTF-8, byte positions); the Wenjian adds the
// owning sub-window, the Uses record that says what the window shows, the
// display-row table, a line counter, the remembered caret x, a title and six
// flags.  Other modules read and write window text only through these calls.
//
// Lazy filling: a text with a Uses record is a window onto content that may
// not all be written yet.  The seeking and reading calls marked "fills" ask
// UUAppend for the next batch whenever they pass the end, and try again; a
// text without a record simply ends where its text ends.
//
// Every call checks its Wenjian first: a bad one is reported
// (SorryInvalidStruct) and answered with KV_ERR_BOGUS_STRUCT, 0, -1, NULL or
// "" as fits the result.  Positions and lengths are unsigned 32-bit byte
// counts.  Writers report a failing block store as a full disk
// (SorryDiskFull with their own code) and answer the store's status.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ch_err.h"

struct Vindo;
struct Uses;
struct Twxt;
struct LineArray;
struct StrBuf;

constexpr int WJ_TITLE_MAX = 101;               // bytes of title text, without the NUL
constexpr int WJ_PRINTF_SIZE = 3000;            // WjPrintF's format buffer
constexpr int WJ_NO_MEMORY_SITE = 3300;         // SorryNoMemory code of WjNew
constexpr uint32_t WJ_VARIANT_BASE = 0xF0000;   // variant v is stored as U+F0000 + v
constexpr uint32_t WJ_VARIANT_LAST = 0xFFFFD;   // last code point read as a variant code

struct Wenjian {
  Vindo *owner;                  // the sub-window showing the text; NULL for none
  Uses *uses;                    // what the window shows; NOT owned; NULL for plain texts
  Twxt *text;                    // owned
  LineArray *lines;              // owned
  uint64_t lineCount;            // lines added by the line writers since WjClear
  double caretX;                 // x kept by vertical caret moves; -1 unset
  char title[WJ_TITLE_MAX + 1];  // NUL-terminated
  int modified;                  // changed since last saved or filled
  int editing;                   // edit mode
  int noSave;                    // closing never asks to save
  int revealCodes;               // markup shown as plain text
  int list;                      // the window shows a list
  int titleChanged;              // set since the OS window title was last rebuilt
  uint32_t magic;                // KV_MAGIC
};

// ---- life --------------------------------------------------------------------------------
// A new empty text; NULL when memory is exhausted (reported, code 3300) or
// the text or its table cannot be made.
Wenjian *WjNew();
Wenjian *WjAllocate();
Wenjian *WjNewFor(Vindo *owner, Uses *uses);
// Empties the text: a wiped (or new) Twxt, a fresh display-row table,
// selection 0..0, caretX and lineCount 0.  Title, flags, owner and uses stay.
// KV_ERR_MEM_FULL when the text or the table cannot be made; when the table
// fails the text is freed too and the Wenjian holds neither.
KVStatus WjClear(Wenjian *w);
// Frees the text, its table and the record.  NULL is ignored.
void WjFree(Wenjian *w);
// WjFree(*w) and *w = NULL.
void WjDispose(Wenjian **w);
// The display-row table a text keeps for its window belongs to the line
// layout (windows/ch_la), which installs its maker and freer at start-up.
// Without them a text has no table (WjLineArray answers NULL).
struct WjLineTableOps {
  LineArray *(*create)();          // NULL when it cannot be made (reported)
  void (*free)(LineArray *table);  // NULL is ignored
};
void WjSetLineTableOps(const WjLineTableOps &ops);
// Whoever keeps the address of a text without owning it (the Stroking Box,
// the edit marks) registers here: WjFree calls each with the freed address,
// which is only compared, never followed.  At most WJ_FREE_LISTENERS; one
// registered twice is called once.
constexpr int WJ_FREE_LISTENERS = 8;
void WjAddFreeListener(void (*forget)(Wenjian *freed));
// Puts the whole text of source in front of target's and frees source.
// KV_NOT_OK when the joined text would be too long (source is freed all the
// same).
KVStatus WjMoveTextTo(Wenjian *source, Wenjian *target);

// ---- accessors ---------------------------------------------------------------------------
Vindo *WjVindo(Wenjian *w);
void WjSetVindo(Wenjian *w, Vindo *owner);
Uses *WjUses(Wenjian *w);
void WjSetUses(Wenjian *w, Uses *uses);
LineArray *WjLineArray(Wenjian *w);
Twxt *WjTwxt(Wenjian *w);
uint32_t WjLength(Wenjian *w);   // bytes now in the text (does not fill)
const char *WjTitle(Wenjian *w);
uint32_t WjPos(Wenjian *w);      // the cursor
double WjCaretX(Wenjian *w);
void WjSetCaretX(Wenjian *w, double x);
uint64_t WjLineCount(Wenjian *w);

// Flags, each with the OptFlagOp protocol (0 clear, 1 set, 3 toggle, else
// query) answering the new value.  Setting modified (op 1) also sets the
// program-wide text-changed flag that the auto-recovery step reads.
int WjModified(Wenjian *w, int op);
int WjAnyModified(int op);
// When a text was last marked modified (the TimeTicksMs clock; 0 before).
int64_t WjLastChangeMs();
int WjIsModified(Wenjian *w);
int WjEditing(Wenjian *w, int op);
int WjNoSave(Wenjian *w, int op);
int WjRevealCodes(Wenjian *w, int op);
int WjIsList(Wenjian *w, int op);
int WjTitleChanged(Wenjian *w, int op);
// Modified, not noSave, and not empty.
int WjNeedsSaving(Wenjian *w);

// ---- title ---------------------------------------------------------------------------------
// A text longer than WJ_TITLE_MAX bytes is cut to whole characters (at most
// 101 bytes); sets titleChanged.  NULL changes nothing.
void WjSetTitle(Wenjian *w, const char *text);
// Formats the title, cut the same way; titleChanged is not set.
void WjTitlePrintF(Wenjian *w, const char *format, ...) __attribute__((format(printf, 2, 3)));

// ---- selection and cursor --------------------------------------------------------------------
uint32_t WjSelLength(Wenjian *w);
uint32_t WjGetSel(Wenjian *w, uint32_t *start, uint32_t *end);  // answers the length
void WjSetSel(Wenjian *w, uint32_t start, uint32_t end);
// 0 stays 0; at or past the length gives the length; else moved back to the
// first byte of its character.  The cursor is kept.
uint32_t WjLegalizeUTF8Position(Wenjian *w, uint32_t pos);
void WjSetSelLegal(Wenjian *w, uint32_t start, uint32_t end);
void WjSelectNone(Wenjian *w);   // 0..0, caretX 0
void WjSelectEnd(Wenjian *w);    // collapsed at the end, caretX 0

// Fills until pos lies within the text.  KV_OK once there; KV_NOT_OK (cursor
// unchanged) without a Uses record or when nothing more comes.
KVStatus WjSeek(Wenjian *w, uint32_t pos);
KVStatus WjRewind(Wenjian *w);
// Fills everything (never a paged list, whose end is never reached), puts
// the cursor at the end and answers the length.
uint32_t WjSeekEndAll(Wenjian *w);
// To the start of the line holding the byte before the cursor (from a line's
// start that is the previous line).  KV_NOT_OK at 0.
KVStatus WjLineStart(Wenjian *w);
// Past the next newline.  With none: KV_NOT_OK without a Uses record;
// otherwise fills, and answers KV_OK without moving when the fetch added
// lines (the next call moves on), KV_NOT_OK when it added none.
KVStatus WjNextLine(Wenjian *w);

// ---- reading from the cursor -----------------------------------------------------------------
int WjGetc(Wenjian *w);   // one byte; -1 at the end (does not fill)
// One character (fills): an ASCII byte, stray continuation byte or invalid
// lead byte as itself with length 1; a longer sequence decoded strictly (-2
// when invalid); -1 at the end.  *length may be NULL.
int WjGetCharLen(Wenjian *w, int *length);
int WjGetChar(Wenjian *w);
// A character and, when it is neither -1 nor 0, the variant code after it
// (U+F0000..U+FFFFD); *variant 0 when none follows.  Answers the code point.
int WjNextCharVariant(Wenjian *w, int *codePoint, int *variant);
// Whether the character ending at pos is cp; the cursor ends after it.
int WjCharBeforeIs(Wenjian *w, uint32_t pos, uint32_t cp);
int WjEndsWithChar(Wenjian *w, uint32_t cp);
// Whether the byte before pos is a newline (0 at 0).
int WjAfterNewline(Wenjian *w, uint32_t pos);
int WjEndsWithNewline(Wenjian *w);
// Copies up to and including the next newline, at most size - 1 bytes,
// always terminated (fills).  keepNewline: the newline stays in the buffer;
// keepCursor: the cursor returns.  A buffer that fills first is cut back to
// whole characters and an advancing cursor stops after them.  Answers the
// bytes in the buffer.
uint32_t WjReadLineEx(Wenjian *w, char *buffer, size_t size, int keepNewline, int keepCursor);
uint32_t WjReadLine(Wenjian *w, char *buffer, size_t size);          // no newline, cursor kept
uint32_t WjPeekLine(Wenjian *w, char *buffer, size_t size);          // newline, cursor kept
uint32_t WjGetLine(Wenjian *w, char *buffer, size_t size);           // newline, cursor advances
uint32_t WjGetLineNoNewline(Wenjian *w, char *buffer, size_t size);  // no newline, advances
// The current line with its newline into a StrBuf, cut to whole characters
// at the StrBuf limit; the cursor is kept (fills).  Answers the bytes copied.
uint32_t WjReadLineSpan(Wenjian *w, StrBuf *line);
// The same, cut at `most` bytes (to whole characters) too: a display row of
// a long line needs only its own bytes and a little beyond.
uint32_t WjReadLineSpanUpTo(Wenjian *w, StrBuf *line, uint32_t most);

// ---- searching (each fills everything and starts at 0; -1 when not found) ----------------
// From the cursor: the next tag "<...>" into buffer (a "<" before the ">"
// restarts the tag; a tag longer than size - 2 bytes is skipped).  Answers
// its length, 0 at the end or when Escape is pressed; *start is its "<",
// *end the byte after its ">".
uint32_t WjNextTag(Wenjian *w, char *buffer, size_t size, uint32_t *start, uint32_t *end);
// The first <a> whose name attribute (or, without one, id) is `name`; the
// caret is put at its "<".
int64_t WjFindAnchor(Wenjian *w, const char *name);
// spec: a tag with the attributes tag, att and val (each under 32 bytes; the
// spec 1..512 bytes): the first tag `tag` whose attribute `att` is `val`.
int64_t WjFindTagAttr(Wenjian *w, const char *spec);
// The first line whose first 99 bytes begin with prefix; the cursor is left
// at its start.
int64_t WjFindLineStarting(Wenjian *w, const char *prefix);
// The first line whose leading number equals that of digits.
int64_t WjFindLineNumber(Wenjian *w, const char *digits);

// ---- counting (the text as it stands, from 0; the cursor is kept) ---------------------------
uint32_t WjCountChar(Wenjian *w, uint32_t cp);
uint32_t WjCountLines(Wenjian *w);   // newlines
uint32_t WjCountChars(Wenjian *w);   // a variant code counts with its character
uint32_t WjCountCharVariant(Wenjian *w, uint32_t cp, int variant);
// For a text of character+variant pairs in ascending order: 1 when the pair
// is there; else 0, and with insert the pair is put in at its place.  0 for
// NULL, cp -1 and a value that is not a scalar value.
int WjHasCharVariant(Wenjian *w, int cp, int variant, int insert);
// Same length and the same sequence of character+variant pairs.
int WjSameCharVariants(Wenjian *a, Wenjian *b);
// *same = 1 when the texts hold the same characters once both are in NFC
// (the texts themselves do not change).  KV_OK, or KV_ERROR when a check,
// copy or normalization failed.
KVStatus WjSameCharacters(Wenjian *a, Wenjian *b, int *same);

// ---- writing (at the cursor unless the name says the end) -----------------------------------
KVStatus WjInsert(Wenjian *w, const void *bytes, uint32_t n);
KVStatus WjInsertStr(Wenjian *w, const char *text);
KVStatus WjInsertCodePoint(Wenjian *w, uint32_t cp);
KVStatus WjInsertCharVariant(Wenjian *w, uint32_t cp, int variant);
KVStatus WjAppendStr(Wenjian *w, const char *text);
KVStatus WjAppendBytes(Wenjian *w, const void *bytes, uint32_t n);
KVStatus WjAppendCodePoint(Wenjian *w, uint32_t cp);
KVStatus WjAppendCharVariant(Wenjian *w, uint32_t cp, int variant);
// The text and a newline; lineCount + 1.
KVStatus WjInsertLine(Wenjian *w, const char *text);
// n bytes and a newline; the cursor returns to where they begin.
KVStatus WjInsertLineHere(Wenjian *w, const char *text, uint32_t n);
// Inserts before the first line (read up to 2999 bytes) that the text does
// not sort after (byte order); at the end, an unterminated last line is
// ended first.
KVStatus WjInsertLineSorted(Wenjian *w, const char *text);
// The text at the end, then a newline at the cursor.  With NULL only the
// newline, at the cursor wherever it is.
KVStatus WjAppendLine(Wenjian *w, const char *text);
// Appends a newline unless the text is empty or ends with one; the cursor
// ends at the end.
KVStatus WjEndLine(Wenjian *w);
// WjEndLine, then the line "<hr/>".
KVStatus WjAppendRule(Wenjian *w);
KVStatus WjReplace(Wenjian *w, const void *bytes, uint32_t oldLength, uint32_t newLength);
// Replaces the rest of the current line (not its newline); the cursor stays.
KVStatus WjReplaceLine(Wenjian *w, const char *bytes, uint32_t n);
KVStatus WjDelete(Wenjian *w, uint32_t n);
// From the cursor through the next newline (or to the end); KV_NOT_OK for an
// empty text or a cursor at the end.
KVStatus WjDeleteLine(Wenjian *w);
KVStatus WjDeleteNewlines(Wenjian *w);       // while the cursor stands on one
KVStatus WjTrimStart(Wenjian *w);            // leading newlines
KVStatus WjStripTrailingNewlines(Wenjian *w);
KVStatus WjTrimEnd(Wenjian *w);              // a non-empty text ends with exactly one newline
KVStatus WjRemoveBlankLines(Wenjian *w);
// The whole of source (as it stands) at target's cursor.
KVStatus WjCopyAll(Wenjian *target, Wenjian *source);
// n bytes from source's cursor at target's cursor.
KVStatus WjCopyBytes(Wenjian *target, Wenjian *source, uint32_t n);

// Formats into WJ_PRINTF_SIZE bytes (a longer result is cut to whole
// characters) and adds it by mode: 'a' append, 'i' insert, 'I' insert as a
// line with the cursor before it, 'R' replace the rest of the line, 'n'
// insert as a line, 'N' append as a line; any other mode is reported
// ("Unexpected argument in WjPrintF") and acts as 'N'.  Answers the
// formatted length, 0 when the add failed or the text is empty (nothing added).
uint32_t WjPrintF(int mode, Wenjian *target, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
uint32_t WjVPrintF(int mode, Wenjian *target, const char *format, va_list args);

// The whole text as bytes (empty for none); the cursor stays where it was.
std::string WjWholeText(Wenjian *w);

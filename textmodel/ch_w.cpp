// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodel/ch_w.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ch_hooklist.h"
#include "core/ch_icu.h"
#include "core/ch_opt.h"
#include "core/ch_str.h"
#include "core/ch_tag.h"
#include "core/ch_time.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_twxt.h"
#include "textmodel/ch_uses.h"
#include "textmodel/wj_icu.h"

namespace {

// SorryDiskFull codes of the writers.
constexpr int kDiskInsert = 3335;
constexpr int kDiskLineNewline = 3316;    // WjAppendLine
constexpr int kDiskEndLine = 3304;
constexpr int kDiskReplace = 3305;
constexpr int kDiskHereText = 3344;
constexpr int kDiskHereNewline = 3345;
constexpr int kDiskLineText = 3346;
constexpr int kDiskLineNewline2 = 3347;   // WjInsertLine

constexpr int kTagScanEscapeEvery = 1000; // bytes scanned between Escape checks
constexpr size_t kAnchorTagSize = 200;
constexpr size_t kSpecTagSize = 512;
constexpr size_t kSpecValueSize = 32;     // tag, att and val must be shorter
constexpr size_t kLinePrefixSize = 100;   // first 99 bytes of a line
constexpr size_t kSortedLineSize = 3000;  // lines compared up to 2999 bytes

int anyModified;  // some text changed since the auto-recovery step last looked
int64_t lastChangeMs;  // when a text was last marked modified (TimeTicksMs)

// A usable record: magic set and a text present (a failed WjClear leaves none).
bool Ok(const Wenjian *w) { return w && w->magic == KV_MAGIC && w->text; }

// The do/while (0) shell makes the macro one statement, so it can stand after an if without
// braces. __LINE__ expands where the macro is used, so a report names the method that was handed
// the bad record. The return leaves that method at once with the given value.
#define WJ_CHECK(w, fail)                                                      \
  do {                                                                         \
    if (!Ok(w)) {                                                              \
      SorryInvalidStruct(__FILE__, __LINE__);                                  \
      return fail;                                                             \
    }                                                                          \
  } while (0)
// A twin for void methods, because return with a value does not compile there.
#define WJ_CHECK_VOID(w)                                                       \
  do {                                                                         \
    if (!Ok(w)) {                                                              \
      SorryInvalidStruct(__FILE__, __LINE__);                                  \
      return;                                                                  \
    }                                                                          \
  } while (0)

// Bytes 0x80 to 0xBF continue a UTF-8 character: 0xBD & 0xC0 is 0x80, so yes, while the lead byte
// 0xE4 gives 0xC0, so no. The parameter is an int so that the -1 read at the end of a text can be
// passed in and answers no.
bool IsContinuation(int byte) { return byte >= 0 && (byte & 0xC0) == 0x80; }

// Asks the content for more, the cursor kept.  True when the text grew.
// A fetch that answers KV_OK but adds nothing counts as nothing more, so
// that no reader can loop on it.
bool FetchMore(Wenjian *w) {
  if (!w->uses) return false;
  // Taken before UUAppend, because the content's filler writes into this same text and moves its
  // cursor. The old length is what the return value compares against.
  uint32_t pos = TwxtPos(w->text), before = TwxtLength(w->text);
  KVStatus st = UUAppend(w);
  // The seek fails when the old position no longer exists, as when the content was replaced by
  // something shorter; the cursor then goes to the end.
  if (TwxtSeek(w->text, pos) != KV_OK) TwxtSeekEnd(w->text);
  return st == KV_OK && TwxtLength(w->text) > before;
}

// One byte, fetching more at the end.
int GetcFilling(Wenjian *w) {
  // FetchMore leaves the cursor at the old end, so the next round reads the first byte that was
  // added. Another round needs the text to have grown, which is what ends the loop.
  for (;;) {
    int c = TwxtGetc(w->text);
    if (c >= 0 || !FetchMore(w)) return c;
  }
}

// The common path of the inserting writers. The code tells a disk-full report which writer failed.
// Zero bytes succeed before the pointer is looked at, so NULL with 0 is allowed.
KVStatus InsertReported(Wenjian *w, const void *bytes, uint32_t n, int code) {
  if (n == 0) return KV_OK;
  // Past the most a text holds the insert is refused whole: that is no
  // full disk, and the reason is told as it is.
  if (TwxtLength(w->text) > UINT32_MAX - n) {
    // The test above subtracts instead of adding, because a 32-bit sum could wrap: a length of
    // 4294967290 plus 10 would come out as 4 and look harmless.
    static int stop = 0;
    char line[120];
    snprintf(line, sizeof line, "The text would pass 4096 MB, the most a text holds (%u + %u bytes).",
             TwxtLength(w->text), n);
    ReportWarningText(line, "Nothing was added.", &stop);
    return KV_NOT_OK;
  }
  KVStatus st = TwxtInsert(w->text, bytes, n);
  if (st != KV_OK) SorryDiskFull(code);
  return st;
}

// The largest length <= max that ends on a character boundary of text.
size_t CutToWholeChars(const char *text, size_t length, size_t max) {
  // Backs up from max while the first byte left out is a continuation byte. Two 3-byte characters
  // with max 5: text[5] and text[4] continue, text[3] is a lead byte, so 3 is returned and the
  // second character is dropped whole. Reading text[max] is within the text because length is
  // greater than max here.
  if (length <= max) return length;
  size_t n = max;
  while (n > 0 && IsContinuation((unsigned char)text[n])) n--;
  return n;
}

// The title field must hold WJ_TITLE_MAX bytes and the NUL. The text must not lie inside the title
// field itself, since memcpy needs separate areas; WjTitlePrintF meets this by formatting into its
// own buffer.
void StoreTitle(Wenjian *w, const char *text) {
  size_t n = CutToWholeChars(text, strlen(text), WJ_TITLE_MAX);
  memcpy(w->title, text, n);
  w->title[n] = '\0';
}

// Writes no NUL and returns the byte count; out needs room for two encoded characters. Variant 0
// writes nothing after the character, so a plain character and one with variant 0 are the same
// bytes.
int EncodeCharVariant(uint32_t cp, int variant, char *out) {
  int n = Utf8Encode(cp, out);
  if (variant != 0) n += Utf8Encode(WJ_VARIANT_BASE + (uint32_t)variant, out + n);
  return n;
}

// The end mark -1 is below the range and answers no. The base itself lies inside it, so a base
// code after a character is consumed and read as variant 0.
int IsVariantCode(int cp) { return cp >= (int)WJ_VARIANT_BASE && cp <= (int)WJ_VARIANT_LAST; }

// NextCharVariant on the text as it stands (counting does not fetch).
int RawCharVariant(Twxt *t, int *variant) {
  int c = TwxtGetChar(t);
  *variant = 0;
  // The end and a zero code are returned as they are, without looking for a variant after them.
  if (c == -1 || c == 0) return c;
  // Remembers the place right after the character. When the next code is no variant it is the next
  // character, and the cursor must return here or that character would be skipped.
  uint32_t pos = TwxtPos(t);
  int v = TwxtGetChar(t);
  if (IsVariantCode(v))
    *variant = v - (int)WJ_VARIANT_BASE;
  else
    TwxtSeek(t, pos);
  return c;
}

// Pair order of a sorted character+variant list.
int ComparePair(int64_t c1, int v1, int64_t c2, int v2) {
  // Orders by character first, then by variant: (20, 1) comes before (20, 2), and both come before
  // (21, 0). WjHasCharVariant depends on this order to stop early.
  if (c1 != c2) return c1 < c2 ? -1 : 1;
  if (v1 != v2) return v1 < v2 ? -1 : 1;
  return 0;
}

// The bytes from the cursor up to (not including) the next newline, or to
// the end; 0 when the cursor stands on a newline.
uint32_t RestOfLine(Twxt *t) {
  // TwxtCountTo counts the newline too and gives 0 when there is none. In "abc\nd" with the cursor
  // at 1 it gives 3, so 2 bytes remain; with the cursor on d it gives 0 and the length decides,
  // leaving 1.
  uint32_t n = TwxtCountTo(t, '\n');
  return n ? n - 1 : TwxtLength(t) - TwxtPos(t);
}

// Moves past the rest of the line and its newline (no fetching).
void SkipLine(Twxt *t) {
  uint32_t n = TwxtCountTo(t, '\n');
  if (n)
    TwxtSeek(t, TwxtPos(t) + n);
  else
    TwxtSeekEnd(t);
}

}  // namespace

// ---- life --------------------------------------------------------------------------------------

namespace {

// Empty until WjSetLineTableOps is called; texts made before that have no line table and their
// lines pointer stays NULL.
WjLineTableOps lineTable = {};
HookList<void (*)(Wenjian *freed), WJ_FREE_LISTENERS> freeListeners;

void FreeLineTable(LineArray *table) {
  if (table && lineTable.free) lineTable.free(table);
}

}  // namespace

// Tables that already exist are later released by whichever free operation is installed at that
// time, so the operations belong in place before the first text is made.
void WjSetLineTableOps(const WjLineTableOps &ops) { lineTable = ops; }

void WjAddFreeListener(void (*forget)(Wenjian *freed)) { freeListeners.Add(forget); }

Wenjian *WjNew() {
  Wenjian *w = MemNewRecord<Wenjian>();
  if (!w) {
    SorryNoMemory(WJ_NO_MEMORY_SITE);
    return nullptr;
  }
  // WjClear builds the text and the line table of the new record, so fresh and reused records take
  // the same path. When it fails it has left neither behind, and releasing the bare record is
  // enough.
  if (WjClear(w) != KV_OK) {
    MemFreeRecord(w);
    return nullptr;
  }
  return w;
}

Wenjian *WjAllocate() { return WjNew(); }

// Owner and uses are only stored. WjFree releases neither, so whoever made them remains
// responsible for them.
Wenjian *WjNewFor(Vindo *owner, Uses *uses) {
  Wenjian *w = WjNew();
  if (w) {
    w->owner = owner;
    w->uses = uses;
  }
  return w;
}

// Checks only the record, not its text, so a record left without a text by an earlier failure can
// be given a new one here. Title, flags, owner and uses keep their values.
KVStatus WjClear(Wenjian *w) {
  KV_CHECK_OR_RETURN(w, KV_ERR_BOGUS_STRUCT);
  if (w->text)
    TwxtWipe(w->text);
  else if (!(w->text = TwxtNew()))
    return KV_ERR_MEM_FULL;
  // The old table describes lines that are gone. The pointer is set to NULL before a new table is
  // made, so a failed creation cannot leave it pointing at freed memory.
  FreeLineTable(w->lines);
  w->lines = nullptr;
  // A text of a worker's own store (BlwckUsePrivateStore) is shown in no
  // window: it has no line table, and its end is told to no one.
  if (lineTable.create && !BlwckPrivateStore() && !(w->lines = lineTable.create())) {
    // Without its line table the text is dropped too. Ok then refuses the record in the checked
    // methods until a later WjClear succeeds.
    TwxtFree(w->text);
    w->text = nullptr;
    return KV_ERR_MEM_FULL;
  }
  TwxtSetSel(w->text, 0, 0);
  w->caretX = 0;
  w->lineCount = 0;
  return KV_OK;
}

// Uses the record check without asking for a text, because WjMoveTextTo hands over a record whose
// text has been taken away. The uses record and the owner are not freed.
void WjFree(Wenjian *w) {
  if (!w) return;
  KV_CHECK_OR_RETURN_VOID(w);
  TwxtFree(w->text);
  FreeLineTable(w->lines);
  MemFreeRecord(w);
  if (!BlwckPrivateStore())
    for (auto forget : freeListeners) forget(w);  // only compared there, never followed
}

// Also clears the caller's pointer, so a second call finds NULL and does nothing.
void WjDispose(Wenjian **w) {
  if (!w) return;
  WjFree(*w);
  *w = nullptr;
}

KVStatus WjMoveTextTo(Wenjian *source, Wenjian *target) {
  WJ_CHECK(source, KV_ERR_BOGUS_STRUCT);
  WJ_CHECK(target, KV_ERR_BOGUS_STRUCT);
  // Joining a text to itself is refused before anything is touched; this is the one refusal of two
  // good records after which source still exists.
  if (source == target) return KV_NOT_OK;
  uint32_t moving = TwxtLength(source->text), before = TwxtLength(target->text);
  Twxt *text = source->text;
  TwxtPrepend(text, target->text);
  // Success is judged by length: a target of 100 bytes taking in 40 must now hold 140. An empty
  // source changes no length, so it is taken as joined. Whatever the answer, the source record is
  // freed below and must not be used again.
  bool joined = moving == 0 || TwxtLength(target->text) == before + moving;
  // TwxtPrepend frees the source text when it joined it; a refused one is
  // still the source's.
  if (joined) source->text = nullptr;
  WjFree(source);
  return joined ? KV_OK : KV_NOT_OK;
}

// ---- accessors -------------------------------------------------------------------------------

Vindo *WjVindo(Wenjian *w) {
  WJ_CHECK(w, nullptr);
  return w->owner;
}
void WjSetVindo(Wenjian *w, Vindo *owner) {
  WJ_CHECK_VOID(w);
  w->owner = owner;
}
Uses *WjUses(Wenjian *w) {
  WJ_CHECK(w, nullptr);
  return w->uses;
}
void WjSetUses(Wenjian *w, Uses *uses) {
  WJ_CHECK_VOID(w);
  w->uses = uses;
}
LineArray *WjLineArray(Wenjian *w) {
  WJ_CHECK(w, nullptr);
  return w->lines;
}
Twxt *WjTwxt(Wenjian *w) {
  WJ_CHECK(w, nullptr);
  return w->text;
}
uint32_t WjLength(Wenjian *w) {
  WJ_CHECK(w, 0);
  return TwxtLength(w->text);
}
const char *WjTitle(Wenjian *w) {
  WJ_CHECK(w, "");
  return w->title;
}
uint32_t WjPos(Wenjian *w) {
  WJ_CHECK(w, 0);
  return TwxtPos(w->text);
}
double WjCaretX(Wenjian *w) {
  WJ_CHECK(w, 0);
  return w->caretX;
}
void WjSetCaretX(Wenjian *w, double x) {
  WJ_CHECK_VOID(w);
  w->caretX = x;
}
// A running count kept by the line writers, one for each line they add, and set to 0 by WjClear.
// The deleting methods do not lower it; WjCountLines counts the newlines actually in the text.
uint64_t WjLineCount(Wenjian *w) {
  WJ_CHECK(w, 0);
  return w->lineCount;
}

int WjModified(Wenjian *w, int op) {
  WJ_CHECK(w, 0);
  // Setting the flag also updates the program-wide mark and time. Clearing it for one text leaves
  // anyModified alone, since another text may still have changes; WjAnyModified clears that one.
  if (op == OPT_SET) {
    anyModified = 1;
    lastChangeMs = TimeTicksMs();
  }
  return OptFlagOp(&w->modified, op);
}
int WjAnyModified(int op) { return OptFlagOp(&anyModified, op); }
int64_t WjLastChangeMs() { return lastChangeMs; }
int WjIsModified(Wenjian *w) { return WjModified(w, OPT_QUERY); }
int WjEditing(Wenjian *w, int op) {
  WJ_CHECK(w, 0);
  return OptFlagOp(&w->editing, op);
}
int WjNoSave(Wenjian *w, int op) {
  WJ_CHECK(w, 0);
  return OptFlagOp(&w->noSave, op);
}
int WjRevealCodes(Wenjian *w, int op) {
  WJ_CHECK(w, 0);
  return OptFlagOp(&w->revealCodes, op);
}
int WjIsList(Wenjian *w, int op) {
  WJ_CHECK(w, 0);
  return OptFlagOp(&w->list, op);
}
int WjTitleChanged(Wenjian *w, int op) {
  WJ_CHECK(w, 0);
  return OptFlagOp(&w->titleChanged, op);
}
// An empty text answers 0 even when it is marked modified.
int WjNeedsSaving(Wenjian *w) {
  WJ_CHECK(w, 0);
  return w->modified && !w->noSave && TwxtLength(w->text) > 0;
}

// ---- title -------------------------------------------------------------------------------------

void WjSetTitle(Wenjian *w, const char *text) {
  // NULL keeps the old title. Any other text sets titleChanged, even when it equals the present
  // title.
  WJ_CHECK_VOID(w);
  if (!text) return;
  StoreTitle(w, text);
  w->titleChanged = 1;
}

void WjTitlePrintF(Wenjian *w, const char *format, ...) {
  WJ_CHECK_VOID(w);
  if (!format) return;
  // The title reaches the OS window, which needs valid UTF-8: format in
  // full, then cut to whole characters like WjSetTitle.
  char buffer[WJ_PRINTF_SIZE];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  StoreTitle(w, buffer);
}

// ---- selection and cursor ------------------------------------------------------------------------

uint32_t WjSelLength(Wenjian *w) {
  WJ_CHECK(w, 0);
  return TwxtSelLength(w->text);
}
uint32_t WjGetSel(Wenjian *w, uint32_t *start, uint32_t *end) {
  WJ_CHECK(w, 0);
  return TwxtGetSel(w->text, start, end);
}
void WjSetSel(Wenjian *w, uint32_t start, uint32_t end) {
  WJ_CHECK_VOID(w);
  TwxtSetSel(w->text, start, end);
}

// Moves a position back to the first byte of the character it falls in. With a 3-byte character at
// 3, position 5 steps to 4 and then to 3, where the lead byte stops it. Positions 0 and the length
// or beyond need no reading.
uint32_t WjLegalizeUTF8Position(Wenjian *w, uint32_t pos) {
  WJ_CHECK(w, 0);
  uint32_t len = TwxtLength(w->text);
  if (pos == 0) return 0;
  if (pos >= len) return len;
  uint32_t keep = TwxtPos(w->text);
  TwxtSeek(w->text, pos);
  int c = TwxtPeek(w->text);
  if (c < 0) ReportErrorText("WjLegalizeUTF8Position EOF");
  // TwxtPeekBack steps the cursor back one byte and returns that byte, so pos is lowered with it
  // to stay on the byte held in c.
  while (pos > 0 && IsContinuation(c)) {
    c = TwxtPeekBack(w->text);
    pos--;
  }
  TwxtSeek(w->text, keep);
  return pos;
}

void WjSetSelLegal(Wenjian *w, uint32_t start, uint32_t end) {
  WJ_CHECK_VOID(w);
  uint32_t s = WjLegalizeUTF8Position(w, start);
  // Equal ends reuse the first result, so a caret stays a caret. Ends are only moved back: a
  // selection from 4 to 5 inside a character that starts at 3 shrinks to a caret at 3.
  uint32_t e = start == end ? s : WjLegalizeUTF8Position(w, end);
  TwxtSetSel(w->text, s, e);
}

void WjSelectNone(Wenjian *w) {
  WJ_CHECK_VOID(w);
  TwxtSetSel(w->text, 0, 0);
  w->caretX = 0;
}

void WjSelectEnd(Wenjian *w) {
  WJ_CHECK_VOID(w);
  uint32_t len = TwxtLength(w->text);
  TwxtSetSel(w->text, len, len);
  w->caretX = 0;
}

KVStatus WjSeek(Wenjian *w, uint32_t pos) {
  WJ_CHECK(w, KV_ERR_BOGUS_STRUCT);
  // A position past what is held makes the content grow until it is reached. FetchMore answers
  // false once nothing is added, which ends the loop.
  while (TwxtSeek(w->text, pos) != KV_OK)
    if (!FetchMore(w)) return KV_NOT_OK;
  return KV_OK;
}

KVStatus WjRewind(Wenjian *w) {
  WJ_CHECK(w, KV_ERR_BOGUS_STRUCT);
  return TwxtRewind(w->text);
}

uint32_t WjSeekEndAll(Wenjian *w) {
  WJ_CHECK(w, 0);
  // A paged list is not fetched to its end, so the result is the end of what is loaded. The
  // searches that start with this call therefore look only at the loaded part of such a list.
  if (w->uses && !UUIsPagedList(w))
    while (FetchMore(w)) {
    }
  TwxtSeekEnd(w->text);
  return TwxtLength(w->text);
}

// In "ab\ncd" a cursor at 5 goes to 3. From 3, already a line start, the byte before is the
// newline of the first line, so the cursor goes to 0. Repeated calls thus climb line by line until
// KV_NOT_OK at 0.
KVStatus WjLineStart(Wenjian *w) {
  WJ_CHECK(w, KV_ERR_BOGUS_STRUCT);
  uint32_t pos = TwxtPos(w->text);
  if (pos == 0) return KV_NOT_OK;
  // The byte before the cursor belongs to the line wanted, whatever it is;
  // the search for the newline that opens the line starts before it.
  TwxtSeek(w->text, pos - 1);
  for (;;) {
    int c = TwxtPeekBack(w->text);
    if (c < 0) return KV_OK;  // at 0
    if (c == '\n') {
      TwxtSeek(w->text, TwxtPos(w->text) + 1);
      return KV_OK;
    }
  }
}

KVStatus WjNextLine(Wenjian *w) {
  WJ_CHECK(w, KV_ERR_BOGUS_STRUCT);
  uint32_t n = TwxtCountTo(w->text, '\n');
  if (n) return TwxtSeek(w->text, TwxtPos(w->text) + n);
  if (!w->uses) return KV_NOT_OK;
  // The answer depends on the line count, so a batch that adds bytes without a counted line gives
  // KV_NOT_OK. FetchMore keeps the cursor: at the end of a text closed by a newline it already
  // stands at the first fetched line.
  uint64_t before = w->lineCount;
  FetchMore(w);
  return w->lineCount != before ? KV_OK : KV_NOT_OK;
}

// ---- reading -------------------------------------------------------------------------------------

int WjGetc(Wenjian *w) {
  // Reads one raw byte and does not fetch, unlike WjGetChar, which asks the content for more at
  // the end.
  WJ_CHECK(w, -1);
  return TwxtGetc(w->text);
}

int WjGetCharLen(Wenjian *w, int *length) {
  WJ_CHECK(w, -1);
  for (;;) {
    uint32_t start = TwxtPos(w->text);
    int c = TwxtGetCharLen(w->text, length);
    if (c != -1) return c;
    // At the end, perhaps inside a character whose last bytes are still to
    // come: fetch and read it again from its first byte.
    uint32_t stopped = TwxtPos(w->text);
    TwxtSeek(w->text, start);
    // When nothing more comes, the cursor returns to where the failed read stopped, so an
    // incomplete character at the end is not offered again.
    if (!FetchMore(w)) {
      TwxtSeek(w->text, stopped);
      return -1;
    }
  }
}

int WjGetChar(Wenjian *w) { return WjGetCharLen(w, nullptr); }

int WjNextCharVariant(Wenjian *w, int *codePoint, int *variant) {
  int dummyCp, dummyV;
  // Callers may pass NULL for what they do not need. The results are set before the record is
  // checked, so they hold -1 and 0 even for a bad record.
  if (!codePoint) codePoint = &dummyCp;
  if (!variant) variant = &dummyV;
  *codePoint = -1;
  *variant = 0;
  WJ_CHECK(w, -1);
  int c = WjGetChar(w);
  *codePoint = c;
  if (c == -1 || c == 0) return c;
  // The second read may fetch, so a variant that arrives with the next batch is still joined to
  // its character. Any other code is left for the next call.
  uint32_t pos = TwxtPos(w->text);
  int v = WjGetChar(w);
  if (IsVariantCode(v))
    *variant = v - (int)WJ_VARIANT_BASE;
  else
    TwxtSeek(w->text, pos);
  return c;
}

// Steps back by the encoded size of the wanted character: a 3-byte one before position 10 is read
// from 7. If another character ends there, the code read differs and the answer is 0. The cursor
// is not put back.
int WjCharBeforeIs(Wenjian *w, uint32_t pos, uint32_t cp) {
  WJ_CHECK(w, 0);
  uint32_t n = (uint32_t)Utf8LenOfCodePoint(cp);
  if (pos < n || WjSeek(w, pos - n) != KV_OK) return 0;
  return WjGetChar(w) == (int)cp;
}

int WjEndsWithChar(Wenjian *w, uint32_t cp) {
  WJ_CHECK(w, 0);
  return WjCharBeforeIs(w, TwxtLength(w->text), cp);
}

// Position 0 answers 0, so an empty text does not count as ending with a newline. Otherwise the
// cursor is left at pos.
int WjAfterNewline(Wenjian *w, uint32_t pos) {
  WJ_CHECK(w, 0);
  if (pos == 0 || WjSeek(w, pos - 1) != KV_OK) return 0;
  return TwxtGetc(w->text) == '\n';
}

int WjEndsWithNewline(Wenjian *w) {
  WJ_CHECK(w, 0);
  return WjAfterNewline(w, TwxtLength(w->text));
}

// Size includes the NUL, the returned length does not. Without keepNewline a blank line and the
// end of the text both give 0, so a loop that reads to the end needs keepNewline to tell them
// apart.
uint32_t WjReadLineEx(Wenjian *w, char *buffer, size_t size, int keepNewline, int keepCursor) {
  WJ_CHECK(w, 0);
  if (!buffer || size == 0) return 0;
  uint32_t start = TwxtPos(w->text);
  size_t n = 0;
  bool sawNewline = false;
  while (n + 1 < size) {
    int c = GetcFilling(w);
    if (c < 0) break;
    if (c == '\n') {
      sawNewline = true;
      if (keepNewline) buffer[n++] = '\n';
      break;
    }
    buffer[n++] = (char)c;
  }
  buffer[n] = '\0';
  if (!sawNewline && n + 1 == size) {
    // Full before the newline: keep whole characters only, and let the next
    // read begin with the character that was cut.
    size_t kept = Utf8TruncateAtChar(buffer, n);
    // With size 5 and two 3-byte characters, 4 bytes are read and 3 kept; the cursor moves back 1,
    // onto the first byte of the second character.
    if (!keepCursor && kept < n) TwxtSeek(w->text, TwxtPos(w->text) - (uint32_t)(n - kept));
    n = kept;
  }
  if (keepCursor) TwxtSeek(w->text, start);
  return (uint32_t)n;
}

// These four differ only in the two flags. WjReadLine and WjPeekLine leave the cursor where it
// was, so a loop over them must advance it itself; WjGetLine and WjGetLineNoNewline move past the
// line.
uint32_t WjReadLine(Wenjian *w, char *buffer, size_t size) { return WjReadLineEx(w, buffer, size, 0, 1); }
uint32_t WjPeekLine(Wenjian *w, char *buffer, size_t size) { return WjReadLineEx(w, buffer, size, 1, 1); }
uint32_t WjGetLine(Wenjian *w, char *buffer, size_t size) { return WjReadLineEx(w, buffer, size, 1, 0); }
uint32_t WjGetLineNoNewline(Wenjian *w, char *buffer, size_t size) {
  return WjReadLineEx(w, buffer, size, 0, 0);
}

uint32_t WjReadLineSpan(Wenjian *w, StrBuf *line) {
  return WjReadLineSpanUpTo(w, line, STRBUF_MAX_CAPACITY - 1);
}

uint32_t WjReadLineSpanUpTo(Wenjian *w, StrBuf *line, uint32_t most) {
  WJ_CHECK(w, 0);
  KV_CHECK_OR_RETURN(line, 0);
  uint32_t start = TwxtPos(w->text);
  const size_t kMaxBytes = std::min<size_t>(most, STRBUF_MAX_CAPACITY - 1);  // room for the NUL
  std::string bytes;
  // What the text holds is copied a block at a time; a text that fetches
  // more (a list) is read on byte by byte where it runs out.
  uint32_t held = std::min<uint32_t>((uint32_t)kMaxBytes, TwxtLength(w->text) - start);
  // One byte more than is wanted, for the NUL that ends the copied block; the resize to got
  // removes it again.
  bytes.resize(held + 1);
  uint32_t got = TwxtCopyOut(w->text, bytes.data(), held, held + 1);
  bytes.resize(got);
  size_t newline = bytes.find('\n');
  // True when the held bytes ran out before a newline and before the limit. The loop then reads on
  // from where TwxtCopyOut left the cursor.
  bool more = newline == std::string::npos && bytes.size() < kMaxBytes;
  if (newline != std::string::npos) bytes.resize(newline + 1);
  while (more) {
    int c = GetcFilling(w);
    if (c < 0) break;
    bytes.push_back((char)c);
    if (c == '\n') break;
    more = bytes.size() < kMaxBytes;
  }
  // Cuts back to whole characters only when the limit ended the line. With a limit of 4 and two
  // 3-byte characters, 3 bytes remain. A line that ended by its newline or by the end of the text
  // is kept as it is.
  if (newline == std::string::npos && bytes.size() >= kMaxBytes && !bytes.empty() &&
      bytes.back() != '\n')
    bytes.resize(Utf8TruncateAtChar(bytes.data(), bytes.size()));
  TwxtSeek(w->text, start);
  if (StrBufSet(line, bytes.c_str()) != KV_OK) return 0;
  return (uint32_t)bytes.size();
}

// ---- searching ------------------------------------------------------------------------------------

uint32_t WjNextTag(Wenjian *w, char *buffer, size_t size, uint32_t *start, uint32_t *end) {
  WJ_CHECK(w, 0);
  if (!buffer || size < 3) return 0;
  buffer[0] = '\0';
  int sinceEscapeCheck = 0;
  bool inTag = false;
  size_t n = 0;
  uint32_t tagStart = 0;
  for (;;) {
    // Escape ends the scan with 0, the same answer as the end of the text, so the searches built
    // on this report nothing found. The buffer holds no finished tag then.
    if (++sinceEscapeCheck >= kTagScanEscapeEvery) {
      sinceEscapeCheck = 0;
      if (OsEscapeKeyDown()) return 0;
    }
    // Does not fetch; WjFindAnchor and WjFindTagAttr therefore call WjSeekEndAll before scanning.
    int c = TwxtGetc(w->text);
    if (c < 0) {
      buffer[0] = '\0';
      return 0;
    }
    if (c == '<') {  // opens a tag, or restarts the one being collected
      inTag = true;
      tagStart = TwxtPos(w->text) - 1;
      buffer[0] = '<';
      n = 1;
      continue;
    }
    if (!inTag) continue;
    // The longest tag returned is size - 2 bytes, brackets included: 198 for a buffer of 200. The
    // test comes before the byte is stored, so the closing bracket and the NUL have room.
    if (n >= size - 2) {  // too long: abandoned, the scan goes on from here
      inTag = false;
      n = 0;
      continue;
    }
    buffer[n++] = (char)c;
    if (c == '>') {
      buffer[n] = '\0';
      if (start) *start = tagStart;
      if (end) *end = TwxtPos(w->text);
      return (uint32_t)n;
    }
  }
}

// The result is 64 bits wide so that -1 cannot be mistaken for a 32-bit offset.
int64_t WjFindAnchor(Wenjian *w, const char *name) {
  WJ_CHECK(w, -1);
  if (!name) return -1;
  WjSeekEndAll(w);
  TwxtRewind(w->text);
  char tag[kAnchorTagSize], value[kAnchorTagSize];
  uint32_t s, e;
  while (WjNextTag(w, tag, sizeof tag, &s, &e) > 0) {
    if (!TagMatch(tag, "a")) continue;
    // The id counts only for a tag without a name; when both are present, only the name is
    // compared.
    const char *attr = TagFindAttr(tag, "name") ? "name" : "id";
    size_t len = TagAttrCopy(tag, attr, value, sizeof value);
    if (len > 0 && len < sizeof value && strcmp(value, name) == 0) {
      TwxtSetSel(w->text, s, s);
      return s;
    }
  }
  return -1;
}

int64_t WjFindTagAttr(Wenjian *w, const char *spec) {
  WJ_CHECK(w, -1);
  if (!spec) return -1;
  size_t specLen = strlen(spec);
  if (specLen < 1 || specLen > kSpecTagSize) return -1;
  char want[kSpecValueSize], att[kSpecValueSize], val[kSpecValueSize];
  size_t wl = TagAttrCopy(spec, "tag", want, sizeof want);
  size_t al = TagAttrCopy(spec, "att", att, sizeof att);
  size_t vl = TagAttrCopy(spec, "val", val, sizeof val);
  // The tag and attribute names must be present and everything must fit its buffer. An empty val
  // gets past this test but finds nothing, because the comparison below needs a length above 0.
  if (wl == 0 || al == 0 || wl >= sizeof want || al >= sizeof att || vl >= sizeof val) return -1;
  // Only the names are lowered; the value is compared with its case as given.
  StrToLower(want);  // TagMatch and TagAttrCopy take names in lower case
  StrToLower(att);
  WjSeekEndAll(w);
  TwxtRewind(w->text);
  char tag[kSpecTagSize], value[kSpecValueSize];
  uint32_t s, e;
  while (WjNextTag(w, tag, sizeof tag, &s, &e) > 0) {
    if (!TagMatch(tag, want)) continue;
    size_t len = TagAttrCopy(tag, att, value, sizeof value);
    if (len > 0 && len == vl && strcmp(value, val) == 0) {
      TwxtSetSel(w->text, s, s);
      return s;
    }
  }
  return -1;
}

namespace {

// The first line (from 0, everything fetched) whose first 99 bytes pass
// `match`; the cursor at its start.
template <typename Match> int64_t FindLine(Wenjian *w, Match match) {
  WjSeekEndAll(w);
  TwxtRewind(w->text);
  char line[kLinePrefixSize];
  while (TwxtPos(w->text) < TwxtLength(w->text)) {
    uint32_t start = TwxtPos(w->text);
    uint32_t n = TwxtCopyOut(w->text, line, std::min<uint32_t>(RestOfLine(w->text), sizeof line - 1),
                             sizeof line);
    line[n] = '\0';
    // The copy moved the cursor into the line. It returns to the start, both to leave it there on
    // a match and to let SkipLine pass the whole line, even one longer than the 99 bytes compared.
    TwxtSeek(w->text, start);
    if (match(line)) return start;
    SkipLine(w->text);
  }
  return -1;
}

}  // namespace

int64_t WjFindLineStarting(Wenjian *w, const char *prefix) {
  WJ_CHECK(w, -1);
  if (!prefix) return -1;
  // A prefix longer than 99 bytes matches no line, since FindLine passes no more than that.
  return FindLine(w, [&](const char *line) { return StrHasPrefix(line, prefix) == 1; });
}

int64_t WjFindLineNumber(Wenjian *w, const char *digits) {
  WJ_CHECK(w, -1);
  if (!digits) return -1;
  // atoi reads leading digits and gives 0 where there are none: "12. abc" matches 12, and asking
  // for "0" finds the first line that does not begin with a number.
  int want = atoi(digits);
  return FindLine(w, [&](const char *line) { return atoi(line) == want; });
}

// ---- counting -------------------------------------------------------------------------------------

namespace {

// Calls f(code point, variant) for every character of the text as it stands;
// the cursor is kept.
template <typename F> void ForEachCharVariant(Wenjian *w, F f) {
  // The function f must not move the cursor or change the text, because the loop reads on from
  // wherever the cursor stands.
  uint32_t keep = TwxtPos(w->text);
  TwxtRewind(w->text);
  for (;;) {
    int v;
    int c = RawCharVariant(w->text, &v);
    if (c == -1) break;
    f(c, v);
  }
  TwxtSeek(w->text, keep);
}

}  // namespace

// Counts the character whatever variant follows it, and can count variant codes themselves.
// WjCountCharVariant needs the exact pair, so there variant 0 finds only plain characters.
uint32_t WjCountChar(Wenjian *w, uint32_t cp) {
  WJ_CHECK(w, 0);
  uint32_t keep = TwxtPos(w->text), count = 0;
  TwxtRewind(w->text);
  for (int c; (c = TwxtGetChar(w->text)) != -1;)
    if (c == (int)cp) count++;
  TwxtSeek(w->text, keep);
  return count;
}

// Counts newlines, so a last line without one is left out: "a\nb" gives 1.
uint32_t WjCountLines(Wenjian *w) {
  WJ_CHECK(w, 0);
  uint32_t keep = TwxtPos(w->text), count = 0;
  TwxtRewind(w->text);
  for (uint32_t n; (n = TwxtCountTo(w->text, '\n')) != 0; count++) TwxtSeek(w->text, TwxtPos(w->text) + n);
  TwxtSeek(w->text, keep);
  return count;
}

uint32_t WjCountChars(Wenjian *w) {
  WJ_CHECK(w, 0);
  uint32_t count = 0;
  ForEachCharVariant(w, [&](int, int) { count++; });
  return count;
}

uint32_t WjCountCharVariant(Wenjian *w, uint32_t cp, int variant) {
  WJ_CHECK(w, 0);
  uint32_t count = 0;
  ForEachCharVariant(w, [&](int c, int v) {
    if (c == (int)cp && v == variant) count++;
  });
  return count;
}

// The list must already be sorted by ComparePair, because the search stops at the first larger
// pair. The answer tells whether the pair was there before the call, so 0 is returned even when it
// has just been inserted. The cursor is not kept.
int WjHasCharVariant(Wenjian *w, int cp, int variant, int insert) {
  if (!w || cp == -1 || !UniIsScalar((uint32_t)cp)) return 0;
  WJ_CHECK(w, 0);
  TwxtRewind(w->text);
  for (;;) {
    uint32_t at = TwxtPos(w->text);
    int v;
    int c = RawCharVariant(w->text, &v);
    if (c == -1) break;
    int order = ComparePair(c, v, cp, variant);
    if (order == 0) return 1;
    if (order > 0) {
      if (insert) {
        // The larger pair has already been read, so the cursor returns to its start. Adding 20 to
        // a list of 10 and 30 stops at 30 and writes before it, which keeps the order.
        TwxtSeek(w->text, at);
        WjInsertCharVariant(w, (uint32_t)cp, variant);
      }
      return 0;
    }
  }
  if (insert) WjAppendCharVariant(w, (uint32_t)cp, variant);
  return 0;
}

int WjSameCharVariants(Wenjian *a, Wenjian *b) {
  WJ_CHECK(a, 0);
  WJ_CHECK(b, 0);
  if (TwxtLength(a->text) != TwxtLength(b->text)) return 0;
  // One record has one cursor, so the two reads in the loop below would take alternate characters;
  // the case is answered here.
  if (a == b) return 1;
  uint32_t keepA = TwxtPos(a->text), keepB = TwxtPos(b->text);
  TwxtRewind(a->text);
  TwxtRewind(b->text);
  int same = 1;
  for (;;) {
    int va, vb;
    int ca = RawCharVariant(a->text, &va), cb = RawCharVariant(b->text, &vb);
    // The shorter text gives -1 while the other still gives a character, so an early end counts as
    // a difference too.
    if (ca != cb || va != vb) {
      same = 0;
      break;
    }
    if (ca == -1) break;
  }
  TwxtSeek(a->text, keepA);
  TwxtSeek(b->text, keepB);
  return same;
}

KVStatus WjSameCharacters(Wenjian *a, Wenjian *b, int *same) {
  WJ_CHECK(a, KV_ERR_BOGUS_STRUCT);
  WJ_CHECK(b, KV_ERR_BOGUS_STRUCT);
  if (!same) return KV_ERR_PARAM;
  *same = 0;
  if (WjSameCharVariants(a, b)) {
    *same = 1;
    return KV_OK;
  }
  // Texts that are both NFC already differ for good; otherwise compare
  // their NFC forms, made in copies so that neither text changes.
  int nfcA = 0, nfcB = 0;
  if (WjIsNFC(a, &nfcA) != KV_OK) return KV_ERROR;
  // The second text is tested only when the first is NFC; otherwise nfcB stays 0 and the copies
  // are compared.
  if (nfcA && WjIsNFC(b, &nfcB) != KV_OK) return KV_ERROR;
  if (nfcA && nfcB) return KV_OK;
  // WjCopyAll rewinds its source and leaves it there after reading, so both cursors are saved here
  // and restored at the end.
  uint32_t keepA = TwxtPos(a->text), keepB = TwxtPos(b->text);
  Wenjian *ca = WjNew(), *cb = WjNew();
  KVStatus st = ca && cb ? KV_OK : KV_ERROR;
  if (st == KV_OK && (WjCopyAll(ca, a) != KV_OK || WjCopyAll(cb, b) != KV_OK)) st = KV_ERROR;
  if (st == KV_OK && (WjNormalizeNFC(ca) != KV_OK || WjNormalizeNFC(cb) != KV_OK)) st = KV_ERROR;
  if (st == KV_OK) *same = WjSameCharVariants(ca, cb);
  // Reached on failure as well as success; WjFree ignores NULL, so one failed WjNew needs no
  // separate path.
  WjFree(ca);
  WjFree(cb);
  TwxtSeek(a->text, keepA);
  TwxtSeek(b->text, keepB);
  return st;
}

// ---- writing ---------------------------------------------------------------------------------------

KVStatus WjInsert(Wenjian *w, const void *bytes, uint32_t n) {
  // Neither this method nor InsertReported sets the modified flag or changes lineCount, even when
  // the bytes contain newlines. A caller that edits a text marks it through WjModified.
  WJ_CHECK(w, KV_ERR_BOGUS_STRUCT);
  if (n > 0 && !bytes) return KV_ERR_PARAM;
  return InsertReported(w, bytes, n, kDiskInsert);
}

KVStatus WjInsertStr(Wenjian *w, const char *text) {
  WJ_CHECK(w, KV_ERR_BOGUS_STRUCT);
  return text ? WjInsert(w, text, (uint32_t)strlen(text)) : KV_OK;
}

KVStatus WjInsertCodePoint(Wenjian *w, uint32_t cp) {
  char bytes[UTF8_MAX_BYTES];
  int n = Utf8Encode(cp, bytes);
  return WjInsert(w, bytes, (uint32_t)n);
}

KVStatus WjInsertCharVariant(Wenjian *w, uint32_t cp, int variant) {
  char bytes[2 * UTF8_MAX_BYTES];
  int n = EncodeCharVariant(cp, variant, bytes);
  return WjInsert(w, bytes, (uint32_t)n);
}

KVStatus WjAppendStr(Wenjian *w, const char *text) {
  WJ_CHECK(w, KV_ERR_BOGUS_STRUCT);
  // Goes to the end of what is held without fetching, so content being filled can append here
  // without starting another fetch.
  TwxtSeekEnd(w->text);
  return WjInsertStr(w, text);
}

KVStatus WjAppendBytes(Wenjian *w, const void *bytes, uint32_t n) {
  WJ_CHECK(w, KV_ERR_BOGUS_STRUCT);
  TwxtSeekEnd(w->text);
  return WjInsert(w, bytes, n);
}

KVStatus WjAppendCodePoint(Wenjian *w, uint32_t cp) {
  WJ_CHECK(w, KV_ERR_BOGUS_STRUCT);
  TwxtSeekEnd(w->text);
  return WjInsertCodePoint(w, cp);
}

KVStatus WjAppendCharVariant(Wenjian *w, uint32_t cp, int variant) {
  WJ_CHECK(w, KV_ERR_BOGUS_STRUCT);
  TwxtSeekEnd(w->text);
  return WjInsertCharVariant(w, cp, variant);
}

// Text and newline go in as two steps. If the second fails, the text stays without a newline and
// no line is counted. NULL text gives a blank line.
KVStatus WjInsertLine(Wenjian *w, const char *text) {
  WJ_CHECK(w, KV_ERR_BOGUS_STRUCT);
  if (text) {
    KVStatus st = InsertReported(w, text, (uint32_t)strlen(text), kDiskLineText);
    if (st != KV_OK) return st;
  }
  KVStatus st = InsertReported(w, "\n", 1, kDiskLineNewline2);
  if (st == KV_OK) w->lineCount++;
  return st;
}

KVStatus WjInsertLineHere(Wenjian *w, const char *text, uint32_t n) {
  WJ_CHECK(w, KV_ERR_BOGUS_STRUCT);
  if (n > 0 && !text) return KV_ERR_PARAM;
  uint32_t start = TwxtPos(w->text);
  KVStatus st = InsertReported(w, text, n, kDiskHereText);
  if (st == KV_OK) st = InsertReported(w, "\n", 1, kDiskHereNewline);
  if (st == KV_OK) w->lineCount++;
  // The cursor returns to the start of the new line, on failure too. Further calls therefore put
  // their lines above it: inserting A and then B leaves B first.
  TwxtSeek(w->text, start);
  return st;
}

// Expects lines already in byte order. The new line goes before the first one that is not smaller,
// so it precedes its equals: "b" into "a", "c" passes "a" and stops at "c".
KVStatus WjInsertLineSorted(Wenjian *w, const char *text) {
  WJ_CHECK(w, KV_ERR_BOGUS_STRUCT);
  if (!text) return KV_ERR_PARAM;
  TwxtRewind(w->text);
  char line[kSortedLineSize];
  while (TwxtPos(w->text) < TwxtLength(w->text)) {
    uint32_t start = TwxtPos(w->text);
    WjReadLine(w, line, sizeof line);
    if (strcmp(text, line) <= 0) break;  // strcmp compares bytes as unsigned
    SkipLine(w->text);
    // If the cursor did not move, another round would compare the same line again without end.
    if (TwxtPos(w->text) == start) break;
  }
  // Past a last line without its newline: end that line first, or the new
  // line would be joined to it.
  if (TwxtPos(w->text) == TwxtLength(w->text)) {
    KVStatus st = WjEndLine(w);
    if (st != KV_OK) return st;
  }
  return WjInsertLine(w, text);
}

KVStatus WjAppendLine(Wenjian *w, const char *text) {
  WJ_CHECK(w, KV_ERR_BOGUS_STRUCT);
  if (text) {
    KVStatus st = WjAppendStr(w, text);
    if (st != KV_OK) return st;
  }
  KVStatus st = InsertReported(w, "\n", 1, kDiskLineNewline);
  if (st == KV_OK) w->lineCount++;
  return st;
}

// Leaves the cursor at the end of the text. An empty text gets no newline, so a following append
// does not begin with a blank line.
KVStatus WjEndLine(Wenjian *w) {
  WJ_CHECK(w, KV_ERR_BOGUS_STRUCT);
  uint32_t len = TwxtLength(w->text);
  if (len == 0) return KV_OK;
  TwxtSeek(w->text, len - 1);
  bool ends = TwxtGetc(w->text) == '\n';
  TwxtSeekEnd(w->text);
  if (ends) return KV_OK;
  KVStatus st = InsertReported(w, "\n", 1, kDiskEndLine);
  if (st == KV_OK) w->lineCount++;
  return st;
}

KVStatus WjAppendRule(Wenjian *w) {
  KVStatus st = WjEndLine(w);
  return st == KV_OK ? WjAppendLine(w, "<hr/>") : st;
}

KVStatus WjReplace(Wenjian *w, const void *bytes, uint32_t oldLength, uint32_t newLength) {
  WJ_CHECK(w, KV_ERR_BOGUS_STRUCT);
  KVStatus st = TwxtReplace(w->text, bytes, oldLength, newLength);
  if (st != KV_OK) SorryDiskFull(kDiskReplace);
  return st;
}

KVStatus WjReplaceLine(Wenjian *w, const char *bytes, uint32_t n) {
  WJ_CHECK(w, KV_ERR_BOGUS_STRUCT);
  uint32_t keep = TwxtPos(w->text);
  // RestOfLine starts at the cursor and stops before the newline, so the part of the line before
  // the cursor and the newline itself remain.
  KVStatus st = WjReplace(w, bytes, RestOfLine(w->text), n);
  TwxtSeek(w->text, keep);
  return st;
}

KVStatus WjDelete(Wenjian *w, uint32_t n) {
  WJ_CHECK(w, KV_ERR_BOGUS_STRUCT);
  return TwxtDelete(w->text, n);
}

KVStatus WjDeleteLine(Wenjian *w) {
  WJ_CHECK(w, KV_ERR_BOGUS_STRUCT);
  uint32_t len = TwxtLength(w->text), pos = TwxtPos(w->text);
  // At the end there is no line to delete; KV_NOT_OK lets a loop of deletions stop.
  if (len == 0 || pos >= len) return KV_NOT_OK;
  uint32_t n = TwxtCountTo(w->text, '\n');
  // Deletes from the cursor through the newline, or to the end when the last line has none.
  return TwxtDelete(w->text, n ? n : len - pos);
}

KVStatus WjDeleteNewlines(Wenjian *w) {
  WJ_CHECK(w, KV_ERR_BOGUS_STRUCT);
  // Each deletion brings the next byte under the cursor, so no seek is needed. At the end of the
  // text the byte read is not a newline and the loop stops.
  while (TwxtPeek(w->text) == '\n') {
    KVStatus st = TwxtDelete(w->text, 1);
    if (st != KV_OK) return st;
  }
  return KV_OK;
}

KVStatus WjTrimStart(Wenjian *w) {
  WJ_CHECK(w, KV_ERR_BOGUS_STRUCT);
  TwxtRewind(w->text);
  return WjDeleteNewlines(w);
}

KVStatus WjStripTrailingNewlines(Wenjian *w) {
  WJ_CHECK(w, KV_ERR_BOGUS_STRUCT);
  for (;;) {
    uint32_t len = TwxtLength(w->text);
    if (len == 0) return KV_OK;
    TwxtSeek(w->text, len - 1);
    if (TwxtPeek(w->text) != '\n') {
      TwxtSeekEnd(w->text);
      return KV_OK;
    }
    KVStatus st = TwxtDelete(w->text, 1);
    if (st != KV_OK) return st;
  }
}

// Removes the whole run of newlines and then adds one back, so a text ends with a single newline,
// or stays empty if nothing else was in it.
KVStatus WjTrimEnd(Wenjian *w) {
  KVStatus st = WjStripTrailingNewlines(w);
  return st == KV_OK ? WjEndLine(w) : st;
}

KVStatus WjRemoveBlankLines(Wenjian *w) {
  KVStatus st = WjTrimStart(w);
  if (st != KV_OK) return st;
  for (int c; (c = TwxtGetc(w->text)) != -1;) {
    // After a newline is read the cursor stands at the next line start, so any newline there is a
    // blank line: "\na\n\n\nb\n\n" becomes "a\nb\n". A line holding only spaces is kept.
    if (c != '\n') continue;
    if ((st = WjDeleteNewlines(w)) != KV_OK) return st;
  }
  return WjTrimEnd(w);
}

KVStatus WjCopyAll(Wenjian *target, Wenjian *source) {
  WJ_CHECK(target, KV_ERR_BOGUS_STRUCT);
  WJ_CHECK(source, KV_ERR_BOGUS_STRUCT);
  TwxtRewind(source->text);
  return TwxtCopyFrom(target->text, source->text, TwxtLength(source->text));
}

KVStatus WjCopyBytes(Wenjian *target, Wenjian *source, uint32_t n) {
  WJ_CHECK(target, KV_ERR_BOGUS_STRUCT);
  WJ_CHECK(source, KV_ERR_BOGUS_STRUCT);
  // Copies from the source's cursor on, which is why WjCopyAll rewinds first.
  return TwxtCopyFrom(target->text, source->text, n);
}

uint32_t WjVPrintF(int mode, Wenjian *target, const char *format, va_list args) {
  WJ_CHECK(target, 0);
  if (!format) return 0;
  char buffer[WJ_PRINTF_SIZE];
  int wanted = vsnprintf(buffer, sizeof buffer, format, args);
  // An empty result writes nothing in any mode, so printing "" in a line mode adds no blank line;
  // WjInsertLine or WjAppendLine does that.
  if (wanted <= 0) return 0;
  size_t n = (size_t)wanted;
  // vsnprintf returns the length the full text would have had, which can exceed the buffer, so it
  // is brought down to what was really written.
  if (n >= sizeof buffer) n = Utf8TruncateAtChar(buffer, sizeof buffer - 1);  // whole characters only
  if (n == 0) return 0;
  KVStatus st;
  switch (mode) {
    case 'a': st = WjAppendBytes(target, buffer, (uint32_t)n); break;
    case 'i': st = WjInsert(target, buffer, (uint32_t)n); break;
    case 'I': st = WjInsertLineHere(target, buffer, (uint32_t)n); break;
    case 'R': st = WjReplaceLine(target, buffer, (uint32_t)n); break;
    case 'n': st = WjInsertLine(target, buffer); break;
    case 'N': st = WjAppendLine(target, buffer); break;
    default:
      ReportErrorText("Unexpected argument in WjPrintF");
      // The unknown mode is reported, but the text is still written, as a line at the end.
      st = WjAppendLine(target, buffer);
      break;
  }
  return st == KV_OK ? (uint32_t)n : 0;
}

uint32_t WjPrintF(int mode, Wenjian *target, const char *format, ...) {
  va_list args;
  va_start(args, format);
  uint32_t n = WjVPrintF(mode, target, format, args);
  va_end(args);
  return n;
}

std::string WjWholeText(Wenjian *w) {
  // NULL gives an empty string without a report; a bad record is reported by WjTwxt. Only what the
  // text holds is returned, nothing is fetched.
  Twxt *t = w ? WjTwxt(w) : nullptr;
  if (!t) return "";
  uint32_t pos = TwxtPos(t);
  // The extra byte is room for the NUL TwxtCopyOut may write; the resize to got drops it.
  std::string bytes(TwxtLength(t) + 1, '\0');
  TwxtRewind(t);
  uint32_t got = TwxtCopyOut(t, bytes.data(), TwxtLength(t), bytes.size());
  TwxtSeek(t, pos);
  bytes.resize(got);
  return bytes;
}

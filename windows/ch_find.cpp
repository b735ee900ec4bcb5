// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_find.h"

// Searches a Wenjian for a plain string or a regular expression and replaces what was found.
// FindJobRun chooses RegexSearch or PlainSearch; both read on from the position in a FindState and
// leave a hit as the selection, on which ReplaceFound then works. FindNext and ReplaceAll run this
// as a job, ask whether to go on from the beginning, and rewind at most once. The search and
// replacement strings, the captured groups, the compiled pattern and the last replacement's place
// are shared by the whole file, so two searches must not run at the same time. The service
// functions near the end put their own pattern into the same search string.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ch_mru.h"
#include "core/ch_opt.h"
#include "core/ch_str.h"
#include "core/ch_utf8.h"
#include "dict/ch_codetab.h"
#include "dict/ch_zivariant.h"
#include "textmodel/ch_undo.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"
#include "windows/ch_edit.h"
#include "windows/ch_la.h"
#include "windows/ch_rover.h"
#include "windows/ch_searchlabels.h"
#include "windows/ch_show.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"
#include "windows/ch_workjob.h"

namespace {

// Zero-terminated UTF-8 of at most FIND_BUFSIZE - 1 bytes. A leading "re=" makes the search string
// a regular expression even when the option is off.
char findString[FIND_BUFSIZE];
char replaceString[FIND_BUFSIZE];
MruList *recent = nullptr;

// Groups 1..9 of the last regular-expression match, and where that match
// was, so that a replacement knows whether they belong to the selection.
std::string subex[10];
// False for a group that took no part in the match and also for one that matched nothing; both
// expand to nothing in a replacement.
bool subexSet[10];
bool subexValid = false;
Wenjian *matchDoc = nullptr;
uint32_t matchStart = 0, matchEnd = 0;

// Empty replacements made one after another at the same place, and where
// the last replacement ended.  After a non-empty replacement of an empty
// match the next search there must not match empty at its start again.
int emptyReplacements = 0;
Wenjian *replaceDoc = nullptr;
uint32_t replaceEnd = 0;
bool notEmptyAtReplaceEnd = false;

Wenjian *errorText = nullptr;  // the collected regular-expression report

// The compiled pattern is kept while pattern and options stay the same:
// Replace All searches again after every replacement.
pcre2_code *compiled = nullptr;
std::string compiledPattern;
uint32_t compiledOptions = 0;

constexpr uint32_t PLAIN_CHECKPOINT_CHARS = 500;
constexpr uint32_t REGEX_CHECKPOINT_LINES = 100;
// A long search of a paged list would hold every page it read: after this
// many checkpoints the pages before the one being read are dropped.
constexpr uint64_t PAGED_TRIM_CHECKPOINTS = 2000;
uint64_t pagedTrimCheckpoints = PAGED_TRIM_CHECKPOINTS;

// The list's view as the search found it, saved before its first drop, so
// that a search that finds nothing can put it back.
struct PagedSearch {
  uint64_t checkpoints = 0;
  bool viewSaved = false;
  UUListView view{};
};
PagedSearch paged;
constexpr uint32_t NO_CHAR = 0xFFFFFFFFu;  // an invalid sequence matches nothing

// The search text without its marker: "re=a+b" gives "a+b". With the option set and no prefix, the
// whole string is the pattern.
const char *Pattern() {
  return strncmp(findString, "re=", 3) == 0 ? findString + 3 : findString;
}

Vindo *VindoOf(Wenjian *doc) { return doc ? WjVindo(doc) : nullptr; }

void Beep() {
  if (!OptQuiet(OPT_QUERY)) OsBeep();
}

// ---- folding ---------------------------------------------------------------------------------

uint32_t SuperscriptToDigit(uint32_t c) {
  switch (c) {
    case 0x2070: return '0';
    case 0x00B9: return '1';
    // The forms of 4 to 9 are consecutive: 0x2076 gives '4' + 2, which is '6'. The digits 0 to 3
    // lie elsewhere and need their own cases.
    case 0x00B2: return '2';
    case 0x00B3: return '3';
    default: return c >= 0x2074 && c <= 0x2079 ? '4' + (c - 0x2074) : c;
  }
}

// The cache's folded form of a hanzi: a "to" stays, a "from" gives its "to";
// 0 when the cache does not know it.
uint32_t CacheLookup(const SearchFoldCache *cache, uint32_t c) {
  for (uint64_t i = 0; i < cache->count; i++) {
    if (cache->to[i] == c) return c;
    if (cache->from[i] == c) return cache->to[i];
  }
  return 0;
}

// ---- reading lines whole ---------------------------------------------------------------------

// The line from the cursor (filling as needed) without its newline; the
// cursor is kept.  *hasNewline tells whether one ended it.
std::string ReadRestOfLine(Wenjian *w, bool *hasNewline) {
  uint32_t start = WjPos(w);
  std::string line;
  char buffer[32768];
  *hasNewline = false;
  // A line longer than the buffer arrives in pieces, which are joined until one ends in a newline
  // or the text runs out. RegexSearch depends on whole lines, since a match could otherwise be
  // split between two pieces.
  for (;;) {
    uint32_t n = WjGetLine(w, buffer, sizeof buffer);
    if (n == 0) break;
    line.append(buffer, n);
    if (buffer[n - 1] == '\n') {
      line.pop_back();
      *hasNewline = true;
      break;
    }
  }
  WjSeek(w, start);
  return line;
}

// ---- regular expressions ----------------------------------------------------------------------

uint32_t CompileOptions() {
  // PCRE2_MATCH_INVALID_UTF lets a text with broken UTF-8 be searched instead of ending in an
  // error. No multiline option is needed, because each subject is a single line and ^ and $
  // already match at its ends.
  uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (OptSearchInclusive(OPT_QUERY)) options |= PCRE2_CASELESS;
  return options;
}

// The result belongs to the cache and must not be freed by the caller; the next call with another
// pattern or other options frees it. After a failure the cache is empty, and the error has already
// been reported.
pcre2_code *Compile(const char *pattern) {
  uint32_t options = CompileOptions();
  if (compiled && compiledPattern == pattern && compiledOptions == options) return compiled;
  pcre2_code_free(compiled);
  compiled = nullptr;
  int code = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code *re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                 options, &code, &offset, nullptr);
  if (!re) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(code, message, sizeof message);
    ReportRegexCompileError(code, reinterpret_cast<const char *>(message),
                            static_cast<int>(offset), pattern);
    return nullptr;
  }
  compiled = re;
  compiledPattern = pattern;
  compiledOptions = options;
  return re;
}

// Does nothing unless the search runs on the worker. The cursor is put back afterwards, so that
// reading goes on at the same byte whatever the checkpoint did.
void Checkpoint(FindState *s, bool *stop) {
  if (!s->job) return;
  uint32_t keep = WjPos(s->doc);
  if (WorkJobCheckpoint(s->job)) *stop = true;
  WjSeek(s->doc, keep);
}

// At every checkpoint of a paged list's search: after each run of
// pagedTrimCheckpoints, the pages before the last are dropped when the
// search reads past them (keepFrom: the first byte it still needs).  The
// bytes dropped, to be taken off the caller's offsets (the state's are
// adjusted here).
uint32_t DropReadPages(FindState *s, uint32_t keepFrom) {
  if (!UUIsPagedList(s->doc) || ++paged.checkpoints < pagedTrimCheckpoints) return 0;
  ListPages *pages = UUListPages(s->doc);
  if (!pages || pages->count < 2) return 0;
  uint32_t drop = 0;
  for (int i = 0; i + 1 < pages->count; i++) drop += static_cast<uint32_t>(pages->page[i].length);
  // The counter is not reset here, so the limit stays reached and no further full run of
  // checkpoints has to pass.
  if (keepFrom < drop) return 0;  // tried again at the next checkpoint
  paged.checkpoints = 0;
  if (!paged.viewSaved) {
    UUSaveListView(s->doc, &paged.view);
    paged.viewSaved = true;
  }
  uint32_t keep = WjPos(s->doc);
  UUKeepLastListPage(s->doc);
  WjSeek(s->doc, keep > drop ? keep - drop : 0);
  // The offsets move down with the text and stop at 0. With 5000 bytes dropped, a pos of 7200
  // becomes 2200 and a selStart of 300 becomes 0.
  auto less = [drop](uint32_t &v) { v = v > drop ? v - drop : 0; };
  less(s->pos);
  less(s->origin);
  less(s->selStart);
  less(s->selEnd);
  s->length = WjLength(s->doc);
  return drop;
}

// Finds the first match at or after s->pos, one line at a time, so a match never spans a newline.
// A hit sets the selection, both in the state and in the document, and records its groups and
// place for ReplaceFound. FIND_STOPPED covers a bad pattern, lack of memory, a matching error and
// a cancelled job.
int RegexSearch(FindState *s) {
  pcre2_code *re = Compile(Pattern());
  if (!re) return FIND_STOPPED;
  RegexFreeSubexpressions();
  // Ten pairs of offsets: the whole match and groups 1 to 9, which are all that $1 to $9 can name.
  pcre2_match_data *md = pcre2_match_data_create(10, nullptr);
  if (!md) {
    SorryNoMemory(3603);
    return FIND_STOPPED;
  }
  Wenjian *w = s->doc;
  uint32_t pos = s->pos;
  if (WjSeek(w, pos) != KV_OK && pos > WjLength(w)) pos = WjLength(w), WjSeek(w, pos);
  bool first = true;
  uint32_t lines = 0;
  int result = FIND_END;
  for (;;) {
    // When FindNext has wrapped, selEnd still marks the end of the old selection, so the search
    // stops where it once began. The bound is tested at line starts, so the line holding that
    // point is searched to its end.
    if (s->wrapped && pos >= s->selEnd) break;
    bool hasNewline = false;
    std::string line = ReadRestOfLine(w, &hasNewline);
    uint32_t options = 0;
    // A search that begins inside a line must not let ^ match there: with the cursor before "ab"
    // in "xxab", the pattern ^ab has to fail.
    if (first && pos > 0 && !WjAfterNewline(w, pos)) options |= PCRE2_NOTBOL;
    // Replacing x* by "-" in "ab" shows the need. The first empty match gives "-ab" with the caret
    // at 1, where x* would match empty again without end. Refusing an empty match there moves the
    // next one behind the "a", and the result is "-a-b-".
    if (first && notEmptyAtReplaceEnd && replaceDoc == w && replaceEnd == pos)
      options |= PCRE2_NOTEMPTY_ATSTART;
    WjSeek(w, pos);
    first = false;
    int rc = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0, options,
                         md, nullptr);
    if (rc >= 0) {
      PCRE2_SIZE *ov = pcre2_get_ovector_pointer(md);
      // PCRE2 counts from the start of the string it was given, so the line's own position is
      // added to get offsets in the document.
      uint32_t start = pos + static_cast<uint32_t>(ov[0]);
      uint32_t end = pos + static_cast<uint32_t>(ov[1]);
      s->selStart = start;
      s->selEnd = end;
      WjSetSel(w, start, end);
      // rc is the highest group that took part plus one, so 3 means groups 1 and 2. It is 0 when
      // the pattern has more groups than the ten pairs can hold, and then all nine are looked at.
      int groups = rc == 0 ? 9 : std::min(rc - 1, 9);
      for (int g = 1; g <= groups; g++) {
        if (ov[2 * g] == PCRE2_UNSET || ov[2 * g + 1] <= ov[2 * g]) continue;
        subex[g].assign(line, ov[2 * g], ov[2 * g + 1] - ov[2 * g]);
        subexSet[g] = true;
      }
      subexValid = true;
      matchDoc = w;
      matchStart = start;
      matchEnd = end;
      result = FIND_FOUND;
      break;
    }
    if (rc != PCRE2_ERROR_NOMATCH) {
      ReportRegexExecError(rc);
      result = FIND_STOPPED;
      break;
    }
    if (!hasNewline) break;
    // The extra 1 is the newline that ReadRestOfLine left out: after a line of 4 bytes at 10 the
    // next one starts at 15.
    pos += static_cast<uint32_t>(line.size()) + 1;
    WjSeek(w, pos);
    if (++lines % REGEX_CHECKPOINT_LINES == 0) {
      // The state must be current before the call, which shifts it together with the text; the
      // local pos is then lowered by the same amount.
      s->pos = pos;
      pos -= DropReadPages(s, pos);
      bool stop = false;
      Checkpoint(s, &stop);
      if (stop) {
        result = FIND_STOPPED;
        break;
      }
    }
  }
  // After a hit this is where the searched piece of line began, not the end of the match. A caller
  // that goes on must first move pos past the hit, or it will find the same match again.
  s->pos = pos;
  pcre2_match_data_free(md);
  return result;
}

// ---- the plain search ---------------------------------------------------------------------------

int PlainSearch(FindState *s) {
  // Both buffers are static and refilled by each call, one more reason why plain searches must not
  // overlap.
  static uint32_t pattern[FIND_BUFSIZE];
  static SearchFoldCache cache;
  int folding = SearchFold(Pattern(), pattern, &cache);
  size_t n = 0;
  while (pattern[n]) n++;
  if (n == 0) return FIND_STOPPED;
  // The longest tail of the characters read that is again a beginning of
  // the pattern: the classic failure table.
  std::vector<size_t> fail(n, 0);
  // For "aab" the table is 0, 1, 0. In the text "aaab" the third "a" fails against "b" with two
  // characters matched; the table lowers that to one, the "a" then matches as the second, and the
  // "b" completes the hit.
  for (size_t i = 1, k = 0; i < n; i++) {
    while (k > 0 && pattern[i] != pattern[k]) k = fail[k - 1];
    if (pattern[i] == pattern[k]) k++;
    fail[i] = k;
  }
  // The start of a hit cannot be worked out from the pattern's length, because characters differ
  // in byte length and a folded one may be longer or shorter in the text.
  std::vector<uint32_t> starts(n);  // byte start of the last n characters, as a ring
  Wenjian *w = s->doc;
  uint32_t pos = s->pos;
  WjSeek(w, pos);
  size_t matched = 0;
  uint64_t read = 0;
  for (;;) {
    if (s->wrapped && pos >= s->selEnd) break;
    int length = 0;
    int c = WjGetCharLen(w, &length);
    if (c == -1 || length <= 0) break;
    // Negative values other than -1 are invalid sequences. They break a partial match, but their
    // length still moves the search on.
    uint32_t cp = c < 0 ? NO_CHAR : static_cast<uint32_t>(c);
    if (folding && cp != NO_CHAR) cp = SearchFoldChar(&cache, cp);
    starts[read % n] = pos;
    read++;
    pos += static_cast<uint32_t>(length);
    while (matched > 0 && pattern[matched] != cp) matched = fail[matched - 1];
    if (pattern[matched] == cp) matched++;
    if (matched == n) {
      // With n = 3 and 7 characters read, the last three lie in slots 1, 2 and 0, and the oldest
      // is at (7 - 3) % 3 = 1.
      s->selStart = starts[(read - n) % n];
      s->selEnd = pos;
      s->pos = pos;
      WjSetSel(w, s->selStart, s->selEnd);
      return FIND_FOUND;
    }
    if (read % PLAIN_CHECKPOINT_CHARS == 0) {
      s->pos = pos;
      // A partial match needs the bytes from its first character on.
      uint32_t dropped = DropReadPages(s, matched ? starts[(read - matched) % n] : pos);
      if (dropped) {
        pos -= dropped;
        // The remembered starts must move with the text, or a match that is half complete would be
        // reported at its old offset. Starts older than the partial match may end at 0, but they
        // are overwritten before use.
        for (uint32_t &start : starts) start = start > dropped ? start - dropped : 0;
      }
      bool stop = false;
      Checkpoint(s, &stop);
      if (stop) return FIND_STOPPED;
    }
  }
  s->pos = pos;
  return FIND_END;
}

int FindJobRun(FindState *s) {
  // An empty pattern, or "re=" with nothing after it, counts as stopped rather than as not found,
  // so no question about wrapping follows.
  if (!findString[0] || (strncmp(findString, "re=", 3) == 0 && !findString[3]))
    return FIND_STOPPED;
  bool pagedList = UUIsPagedList(s->doc) != 0;
  if (pagedList) UUTrimListPages();
  paged = PagedSearch{};
  int result = FindIsRegex() ? RegexSearch(s) : PlainSearch(s);
  // Pages were dropped and nothing was found: the list as the user left it.
  if (pagedList && paged.viewSaved && result != FIND_FOUND) {
    UURestoreListView(s->doc, &paged.view);
    // The earlier drops had shifted the offsets in the state, so they are read again from the view
    // just put back.
    WjGetSel(s->doc, &s->selStart, &s->selEnd);
    s->length = WjLength(s->doc);
  }
  paged.viewSaved = false;
  return result;
}

void FindJobProc(WorkJob *job) {
  FindState *s = static_cast<FindState *>(job->userData);
  // A job that does not run on the worker is left out of the state, which turns Checkpoint into a
  // no-op.
  s->job = job->threaded ? job : nullptr;
  s->result = FindJobRun(s);
}

// Answers a percentage. The position in the state moves on only at checkpoints and at the end of a
// search, so the value grows in steps.
uint32_t FindProgress(WorkJob *job) {
  FindState *s = static_cast<FindState *>(job->userData);
  if (UUIsPagedList(s->doc)) {
    // A list that keeps no position answers below zero: fall back to bytes.
    double fraction = UUListScrollFraction(s->doc);
    if (fraction >= 0) return static_cast<uint32_t>(std::min(fraction, 1.0) * 100);
  }
  if (s->length <= s->origin) return 0;
  // With an origin of 1000, a length of 5000 and pos at 3000 this gives 2000 * 100 / 4000 = 50.
  // The product is taken in 64 bits, since 32 would overflow beyond some 42 million bytes.
  return static_cast<uint32_t>(uint64_t(s->pos - s->origin) * 100 / (s->length - s->origin));
}

void InitState(FindState *s, Wenjian *doc) {
  *s = FindState{};
  s->doc = doc;
  WjGetSel(doc, &s->selStart, &s->selEnd);
  s->length = WjLength(doc);
  // The length of a paged list covers just the pages held now and says little about the work
  // ahead, so such a list goes to the worker whatever its size.
  s->threaded = UUIsPagedList(doc) || s->length > FIND_THREAD_BYTES;
}

void Rewind(FindState *s) {
  // The early pages of a paged list may no longer be held, so the list is started afresh; moving
  // the cursor to 0 would only reach the first page still there.
  if (UUIsPagedList(s->doc)) UUStartPagedList(s->doc, 3, nullptr, 0);
  WjRewind(s->doc);
  s->wrapped = 1;
  s->pos = s->origin = 0;
}

// Runs the search as a job: on the worker with the progress box when the
// state says so.
void RunSearch(FindState *s, const char *title) {
  RunWithProgress(s, s->threaded, title, VindoOf(s->doc), FindJobProc, FindProgress, nullptr,
                  nullptr, nullptr);
}

KVStatus AskWrap(Wenjian *doc) {
  return DialogAskOKStop(VindoOf(doc), "Searching reached the end of the text. Do you",
                         "want to continue searching from the beginning?");
}

void ShowFound(Wenjian *doc, uint32_t start) {
  Vindo *v = VindoOf(doc);
  if (!v) return;
  int rows = VVTextRows(v);
  if (rows > 0) LAMakeVisible(doc, start, std::min(rows, 512));
  ShowInvalidateW(doc);
}

// The text after the dollar expansions; false when it would be too long.
bool Expand(const char *replace, std::string *out) {
  out->clear();
  for (const char *p = replace; *p; p++) {
    if (p[0] == '$' && p[1] >= '1' && p[1] <= '9') {
      int g = p[1] - '0';
      if (subexSet[g]) *out += subex[g];
      p++;
    } else {
      out->push_back(*p);
    }
    if (out->size() >= FIND_EXPANSION_MAX) return false;
  }
  return true;
}

// Replaces the selection by bytes; the caret ends after them.
// The selection replaced by bytes, recorded for Undo (kind Replace) unless
// noUndo.  Nothing over nothing changes nothing.
KVStatus ReplaceSelection(Wenjian *doc, const std::string &bytes, int noUndo) {
  uint32_t start = 0, end = 0;
  WjGetSel(doc, &start, &end);
  if (bytes.empty() && start == end) return KV_OK;
  return EdInsertText(doc, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, noUndo);
}

}  // namespace

// ---- buffers ----------------------------------------------------------------------------------

char *FindString() { return findString; }
char *ReplaceString() { return replaceString; }

KVStatus FindSetString(const char *text) {
  // Text that does not fit with its terminating zero is refused whole and the old string stays,
  // because a shortened pattern would find something else.
  if (!text || strlen(text) + 1 > FIND_BUFSIZE) return KV_ERROR;
  // The source may lie inside the buffer itself, as the pointer behind "re=" does, so the copy
  // must allow for overlap.
  if (text != findString) memmove(findString, text, strlen(text) + 1);
  return KV_OK;
}

KVStatus ReplaceSetString(const char *text) {
  if (!text || strlen(text) + 1 > FIND_BUFSIZE) return KV_ERROR;
  if (text != replaceString) memmove(replaceString, text, strlen(text) + 1);
  return KV_OK;
}

int FindIsRegex() {
  return strncmp(findString, "re=", 3) == 0 || OptSearchIsRegex(OPT_QUERY) ? 1 : 0;
}

// ---- commands -----------------------------------------------------------------------------------

namespace {
void FindRoverDone(KVStatus status, const char *text, uint64_t) { FindDialogDone(status, text); }
}  // namespace

void FindDialogOpen(Wenjian *doc) {
  Rover rover;
  RoverClear(&rover);
  rover.callback = FindRoverDone;
  rover.vindo = VindoOf(doc);
  rover.prompt = "Find:";
  rover.twoFields = 1;
  rover.convertButton = 1;
  rover.helpTopic = 2;
  // The field shows a regular expression without its prefix: the check
  // box says what it is.
  const char *shown = findString;
  if (strncmp(shown, "re=", 3) == 0) {
    // The option has to take over from the prefix being hidden: "re=a+" is shown as "a+", and when
    // the dialog gives "a+" back, FindIsRegex still answers 1.
    OptSearchIsRegex(OPT_SET);
    shown += 3;
  }
  StrLCopy(rover.text, shown, sizeof rover.text);
  rover.text2 = replaceString;
  RoverEdit(&rover);
}

KVStatus FindDialogDone(KVStatus status, const char *text) {
  if (status != KV_OK || !text) return KV_OK;
  char copy[FIND_BUFSIZE];
  // The text is cut to the buffer's size first, because FindSetString would refuse a longer one
  // and the search would run with the previous string.
  StrLCopy(copy, text, sizeof copy);
  FindSetString(copy);
  if (!findString[0]) return KV_OK;
  Vindo *v = VVCurrent();
  return v ? FindNext(VVWenjian(v)) : KV_NOT_OK;
}

// Starts behind the selection, so that repeating the command moves from hit to hit. The loop runs
// at most twice, since a search from the top or one that has wrapped ends with a beep.
KVStatus FindNext(Wenjian *doc) {
  if (!doc) return KV_NOT_OK;
  FindState s;
  InitState(&s, doc);
  s.pos = s.selEnd;
  s.origin = s.selStart;
  s.fromTop = s.selEnd == 0;
  uint32_t oldStart = s.selStart, oldEnd = s.selEnd;
  for (;;) {
    RunSearch(&s, "Searching...");
    if (s.result == FIND_FOUND) {
      ShowFound(doc, s.selStart);
      return KV_OK;
    }
    if (s.result == FIND_STOPPED) {
      // A stopped search leaves the user's selection as it was before the command.
      WjSetSel(doc, oldStart, oldEnd);
      return KV_ERR_CANCELED;
    }
    if (s.fromTop || s.wrapped) {
      Beep();
      return KV_NOT_OK;
    }
    if (AskWrap(doc) != KV_OK) return KV_ERR_CANCELED;
    Rewind(&s);
  }
}

// Borrows the search string for "Fix:" and puts the user's own back whatever the outcome. The
// option for regular expressions is not touched.
KVStatus FindNextFix(Wenjian *doc) {
  char saved[FIND_BUFSIZE];
  memcpy(saved, findString, sizeof saved);
  FindSetString("Fix:");
  KVStatus st = FindNext(doc);
  memcpy(findString, saved, sizeof saved);
  return st;
}

int FindInText(FindState *state) {
  if (!state) return FIND_STOPPED;
  RunSearch(state, "Searching...");
  return state->result;
}

// Replaces the current selection and does not check that it is a hit. The place where the
// replacement ended is kept in replaceDoc and replaceEnd, for the next RegexSearch and for the
// count of empty matches.
KVStatus ReplaceFound(Wenjian *doc, int noUndo) {
  if (!doc) return KV_NOT_OK;
  uint32_t start = 0, end = 0;
  WjGetSel(doc, &start, &end);
  std::string insert = replaceString;
  bool regex = FindIsRegex();
  if (regex) {
    if (end > start) {
      emptyReplacements = 0;
    } else if (replaceDoc == doc && replaceEnd == start) {
      // Only empty matches where the last replacement ended can loop.
      if (emptyReplacements >= FIND_EMPTY_REPLACE_LIMIT) {
        static int stop = 0;
        ReportWarning("Breaking from suspected infinite loop", &stop);
        return KV_NOT_OK;
      }
      emptyReplacements++;
    } else {
      emptyReplacements = 1;
    }
    if (strchr(replaceString, '$')) {
      // The stored groups count only when they come from exactly this selection. Otherwise the
      // search is run again from its start to fill them, and the selection it moved is put back.
      if (!subexValid || matchDoc != doc || matchStart != start || matchEnd != end) {
        FindState s;
        InitState(&s, doc);
        s.pos = start;
        RegexSearch(&s);
        WjSetSel(doc, start, end);
      }
      if (!Expand(replaceString, &insert)) {
        ReportErrorText("Regex: subex too big");
        return KV_NOT_OK;
      }
    }
  }
  KVStatus st = ReplaceSelection(doc, insert, noUndo);
  if (st != KV_OK) return st;
  replaceDoc = doc;
  uint32_t caretEnd = 0;
  // Taken from the document after the insertion, so it is the caret behind the new text, which is
  // also where a repeated search goes on.
  WjGetSel(doc, &replaceEnd, &caretEnd);
  notEmptyAtReplaceEnd = regex && end == start && !insert.empty();
  // The text has changed, so the groups must not serve a later replacement that happens to have
  // the same offsets.
  subexValid = false;
  return KV_OK;
}

void ReplaceOnce(Wenjian *doc) {
  if (!doc) return;
  if (!replaceString[0] && WjSelLength(doc) == 0) return;
  if (ReplaceFound(doc, 0) != KV_OK) return;
  LARelayout(doc);
  ShowInvalidateW(doc);
}

namespace {

void ReplaceAllProc(WorkJob *job) {
  FindState *s = static_cast<FindState *>(job->userData);
  s->job = job->threaded ? job : nullptr;
  for (;;) {
    s->result = FindJobRun(s);
    if (s->result != FIND_FOUND) return;
    if (ReplaceFound(s->doc, 1) != KV_OK) {
      s->result = FIND_STOPPED;
      return;
    }
    s->count++;
    uint32_t end = 0;
    // Going on from the caret keeps the inserted text out of the search: replacing "a" by "aa"
    // would otherwise never end.
    WjGetSel(s->doc, &s->pos, &end);
  }
}

}  // namespace

// Starts at the beginning of the selection, so the selected text is searched too, unlike in
// FindNext. The count runs on through both passes, because the state is not set up again after a
// wrap.
void ReplaceAll(Wenjian *doc) {
  if (!doc) return;
  FindState s;
  InitState(&s, doc);
  uint32_t oldStart = s.selStart, oldEnd = s.selEnd;
  WjSetSel(doc, s.selStart, s.selStart);
  s.selEnd = s.selStart;
  s.pos = s.origin = s.selStart;
  s.fromTop = s.selStart == 0;
  s.result = FIND_STOPPED;
  // Forgets earlier replacements, so that neither their count of empty matches nor the rule about
  // their end affects this run.
  replaceDoc = nullptr;
  emptyReplacements = 0;
  for (;;) {
    RunWithProgress(&s, s.threaded, "Replacing all...", VindoOf(doc), ReplaceAllProc,
                    FindProgress, nullptr, nullptr, nullptr);
    // Only reaching the end of a text searched from the middle leads to the question. A stop, a
    // start at the top or a finished second pass ends the loop.
    if (s.result != FIND_END || s.fromTop || s.wrapped) break;
    if (AskWrap(doc) != KV_OK) break;
    Rewind(&s);
  }
  if (s.count > 0) {
    // Replace All cannot be undone: an older record no longer fits the text.
    UndoForget(WjTwxt(doc));
    LAResetOf(doc);
    uint32_t start = 0, end = 0;
    WjGetSel(doc, &start, &end);
    ShowFound(doc, start);
    DialogPrintf(VindoOf(doc), "%lu instance(s) replaced", static_cast<unsigned long>(s.count));
    return;
  }
  WjSetSel(doc, oldStart, oldEnd);
  // A beep means that nothing was found; after a stop or a refused wrap question that came from a
  // stop there is none.
  if (s.result == FIND_END) Beep();
}

// ---- services --------------------------------------------------------------------------------------

int TextContains(Wenjian *doc, const char *text) {
  if (!doc || FindSetString(text) != KV_OK) return 0;
  FindState s;
  InitState(&s, doc);
  s.threaded = 0;
  s.pos = s.origin = 0;
  s.fromTop = 1;
  s.result = FindJobRun(&s);
  WjSeekEndAll(doc);
  return s.result == FIND_FOUND;
}

namespace {
bool SetRegexFind(const char *pattern) {
  std::string text = std::string("re=") + (pattern ? pattern : "");
  return FindSetString(text.c_str()) == KV_OK;
}
}  // namespace

// Asks whether the first match from start on covers exactly start to end, not whether some match
// could. For "ab" the pattern a|ab finds "a" first, so the range 0 to 2 answers 0. Selection and
// cursor are put back, but the search string keeps the pattern.
int RegexMatchesRange(Wenjian *doc, const char *pattern, uint32_t start, uint32_t end) {
  if (!doc || !SetRegexFind(pattern)) return 0;
  uint32_t selStart = 0, selEnd = 0;
  WjGetSel(doc, &selStart, &selEnd);
  uint32_t cursor = WjPos(doc);
  FindState s;
  InitState(&s, doc);
  s.pos = start;
  s.fromTop = 1;
  int found = RegexSearch(&s) == FIND_FOUND && s.selStart == start && s.selEnd == end;
  WjSetSel(doc, selStart, selEnd);
  WjSeek(doc, cursor);
  return found;
}

// Replaces every match from the given offset on, or with a null replacement puts a backslash in
// front of each. Nothing is recorded for Undo by ReplaceFound here, and both shared strings keep
// the values set for this call.
void RegexReplaceInText(Wenjian *doc, const char *pattern, const char *replacement,
                        uint32_t from) {
  if (!doc || !SetRegexFind(pattern)) return;
  if (replacement && ReplaceSetString(replacement) != KV_OK) return;
  FindState s;
  InitState(&s, doc);
  s.pos = from;
  s.fromTop = 1;
  replaceDoc = nullptr;
  emptyReplacements = 0;
  while (RegexSearch(&s) == FIND_FOUND) {
    if (replacement) {
      if (ReplaceFound(doc, 1) != KV_OK) break;
      uint32_t end = 0;
      WjGetSel(doc, &s.pos, &end);
    } else {
      WjSeek(doc, s.selStart);
      if (WjInsert(doc, "\\", 1) != KV_OK) break;
      // The backslash has moved the match by one byte: a match from 5 to 8 now ends at 9.
      s.pos = s.selEnd + 1;
      // An empty match must not be found again in front of its backslash.
      if (s.selEnd == s.selStart) {
        int length = 0;
        WjSeek(doc, s.pos);
        // At the end of the text there is no character to step over, and the loop must end here,
        // or the same empty match would come back.
        if (WjGetCharLen(doc, &length) < 0 || length <= 0) break;
        s.pos += static_cast<uint32_t>(length);
      }
    }
  }
}

// ---- recent searches -----------------------------------------------------------------------------

void RecentSearchAdd(const char *text, int n) {
  if (!text || !*text) return;
  if (!recent) recent = MruNew(FIND_RECENT_MAX);
  MruAdd(recent, n, text, nullptr);
}

const char *RecentSearchGet(int n) { return recent ? MruNth(recent, n, nullptr) : nullptr; }

void RecentSearchClear() {
  if (recent) MruClear(recent);
}

// ---- regular expressions ---------------------------------------------------------------------------

void RegexFreeSubexpressions() {
  for (int g = 0; g < 10; g++) {
    subex[g].clear();
    subex[g].shrink_to_fit();
    subexSet[g] = false;
  }
  subexValid = false;
}

void RegexForgetMatches() { RegexFreeSubexpressions(); }

// The pointer refers to the stored group itself and holds only until the next regular-expression
// search clears it. Null also stands for a group that matched nothing.
const char *RegexSubexpression(int n) {
  return n >= 1 && n <= 9 && subexSet[n] ? subex[n].c_str() : nullptr;
}

namespace {

// The hint lines while the option made the text a regular expression.
void AppendRegexHint() {
  if (!OptSearchIsRegex(OPT_QUERY)) return;
  WjAppendRule(errorText);
  WjPrintF('N', errorText, "The \xE2\x80\x9C%s\xE2\x80\x9D checkbox was checked in the Find dialog.",
           RegexOptionLabel());
  WjAppendLine(errorText, "Uncheck it (in the dialog or below) for non-regex search.");
  AppendRegexToggleLine(errorText);
}

const char *ExecErrorName(int code) {
  switch (code) {
    case PCRE2_ERROR_NOMATCH: return "PCRE2_ERROR_NOMATCH";
    case PCRE2_ERROR_PARTIAL: return "PCRE2_ERROR_PARTIAL";
    case PCRE2_ERROR_BADDATA: return "PCRE2_ERROR_BADDATA";
    case PCRE2_ERROR_MIXEDTABLES: return "PCRE2_ERROR_MIXEDTABLES";
    case PCRE2_ERROR_BADMAGIC: return "PCRE2_ERROR_BADMAGIC";
    case PCRE2_ERROR_BADMODE: return "PCRE2_ERROR_BADMODE";
    case PCRE2_ERROR_BADOFFSET: return "PCRE2_ERROR_BADOFFSET";
    case PCRE2_ERROR_BADOPTION: return "PCRE2_ERROR_BADOPTION";
    case PCRE2_ERROR_BADUTFOFFSET: return "PCRE2_ERROR_BADUTFOFFSET";
    case PCRE2_ERROR_CALLOUT: return "PCRE2_ERROR_CALLOUT";
    case PCRE2_ERROR_DEPTHLIMIT: return "PCRE2_ERROR_DEPTHLIMIT";
    case PCRE2_ERROR_HEAPLIMIT: return "PCRE2_ERROR_HEAPLIMIT";
    case PCRE2_ERROR_INTERNAL: return "PCRE2_ERROR_INTERNAL";
    case PCRE2_ERROR_JIT_STACKLIMIT: return "PCRE2_ERROR_JIT_STACKLIMIT";
    case PCRE2_ERROR_MATCHLIMIT: return "PCRE2_ERROR_MATCHLIMIT";
    case PCRE2_ERROR_NOMEMORY: return "PCRE2_ERROR_NOMEMORY";
    case PCRE2_ERROR_NULL: return "PCRE2_ERROR_NULL";
    case PCRE2_ERROR_RECURSELOOP: return "PCRE2_ERROR_RECURSELOOP";
    default: return "?";
  }
}

FindTextOpener textOpener = nullptr;

// False means that the caller must add nothing: either a report is still waiting for
// RegexErrorShow, and the first error is kept, or no text could be made.
bool StartReport() {
  if (errorText) return false;  // one report waits at a time
  errorText = WjNew();
  if (!errorText) SorryNoMemory(3616);
  return errorText != nullptr;
}

}  // namespace

void ReportRegexCompileError(int code, const char *message, int offset, const char *pattern) {
  if (!StartReport()) return;
  WjAppendLine(errorText, "Regular expression compilation error:");
  WjPrintF('N', errorText, "%s (ERR%d)", message ? message : "", code);
  WjPrintF('N', errorText, "Pattern: %s", pattern ? pattern : "");
  WjPrintF('N', errorText, "Offset: %d", offset);
  AppendRegexHint();
  SorryRegexError();
}

void ReportRegexExecError(int code) {
  if (!StartReport()) return;
  WjAppendLine(errorText, "Regular expression execution error:");
  WjPrintF('N', errorText, "%s (%d)", ExecErrorName(code), code);
  AppendRegexHint();
  SorryRegexError();
}

void FindSetTextOpener(FindTextOpener opener) { textOpener = opener; }

void RegexErrorShow() {
  if (!errorText) return;
  // The report is disposed of right after this call, so the opener must have taken what it needs
  // by the time it returns.
  if (textOpener) textOpener(errorText, "Regular Expression Error");
  WjDispose(&errorText);
}

const char *PcreVersionText() {
  static char text[80];
  char version[40] = "";
  pcre2_config(PCRE2_CONFIG_VERSION, version);
  snprintf(text, sizeof text, "PCRE2 version %s", version);
  return text;
}

// ---- folding ------------------------------------------------------------------------------------

uint32_t SuperscriptDigit(uint32_t digit) {
  static const uint32_t forms[10] = {0x2070, 0x00B9, 0x00B2, 0x00B3, 0x2074,
                                     0x2075, 0x2076, 0x2077, 0x2078, 0x2079};
  return digit >= '0' && digit <= '9' ? forms[digit - '0'] : digit;
}

// Turns the pattern into zero-terminated code points, for which out needs room for FIND_BUFSIZE
// values, and fills the cache with the hanzi variants that SearchFoldChar will apply to the text.
// The answer tells whether the text must be folded as well.
int SearchFold(const char *pattern, uint32_t *out, SearchFoldCache *cache) {
  cache->count = 0;
  int folding = OptSearchInclusive(OPT_QUERY);
  size_t n = 0;
  const char *p = pattern ? pattern : "";
  while (*p && n < FIND_BUFSIZE - 1) {
    int c = Utf8Next(&p);
    // An invalid sequence ends the pattern, so what follows it is not searched for.
    if (c <= 0) break;
    uint32_t cp = static_cast<uint32_t>(c);
    if (folding) {
      cp = CompatibleCharOf(cp);
      if (UniIsHanzi(cp)) {
        uint32_t known = CacheLookup(cache, cp);
        if (known) {
          cp = known;
        } else if (cache->count < FIND_FOLD_PAIRS) {
          uint32_t variants[ZI_VARIANTS_MAX];
          int count = ZiSimpleFullVariants(cp, variants);
          if (count > 1) {
            // The last variant stands for the whole group: of three variants the first and the
            // second both get a pair leading to the third, so any of them in the text meets the
            // same value.
            uint32_t folded = variants[count - 1];
            for (int i = 0; i < count - 1 && cache->count < FIND_FOLD_PAIRS; i++) {
              cache->from[cache->count] = variants[i];
              cache->to[cache->count] = folded;
              cache->count++;
            }
            cp = folded;
          }
        }
      } else if (cp >= 'A' && cp <= 'Z') {
        cp += 'a' - 'A';
      } else {
        cp = SuperscriptToDigit(cp);
      }
    }
    out[n++] = cp;
  }
  out[n] = 0;
  return folding;
}

// Folds one character of the text. The cache holds only the variants of hanzi in the pattern,
// which keeps the lookup short; a hanzi it does not know comes back without a change of variant.
uint32_t SearchFoldChar(const SearchFoldCache *cache, uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + ('a' - 'A');
  if (c <= 128) return c;
  c = CompatibleCharOf(c);
  if (uint32_t known = CacheLookup(cache, c)) return known;
  return SuperscriptToDigit(c);
}

void FindSetPagedTrimForTest(uint64_t checkpoints) {
  pagedTrimCheckpoints = checkpoints ? checkpoints : PAGED_TRIM_CHECKPOINTS;
}

void FindResetForTest() {
  pagedTrimCheckpoints = PAGED_TRIM_CHECKPOINTS;
  findString[0] = replaceString[0] = 0;
  if (recent) MruClear(recent);
  RegexFreeSubexpressions();
  matchDoc = replaceDoc = nullptr;
  emptyReplacements = 0;
  notEmptyAtReplaceEnd = false;
  WjDispose(&errorText);
  pcre2_code_free(compiled);
  // Must be null after the free, because Compile would otherwise hand out the old pointer or free
  // it a second time.
  compiled = nullptr;
  compiledPattern.clear();
}

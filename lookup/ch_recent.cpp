// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/ch_recent.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_la.h"
#include "windows/ch_qiang.h"
#include "windows/ch_show.h"
#include "windows/ch_stack.h"
#include "windows/ch_vindo.h"

namespace {

// Keeps the looked-up words as lines of one text and moves that text between a free-standing state
// and a window. RecentWordsAdd removes an earlier copy and has RecentWordsInsert put the word on
// top, while the preferences read and append lines through GetLine and AddLine. All of it goes
// through storage, which changes to another object when the window opens or closes, so callers
// should fetch it anew and not hold on to an old pointer.
Wenjian *storage;  // the history; a window's own text while one shows it

constexpr size_t kLineMax = 3000;

bool Shown() { return storage && WjVindo(storage) && VVExists(WjVindo(storage)); }

KVStatus GetLine(int n, char *buffer, size_t size) { return RecentWordsLine(n, buffer, size); }
// Appending keeps the order in which the lines arrive; inserting at the top would reverse it.
void AddLine(const char *value, int) { RecentWordsInsert(value, 1); }

}  // namespace

Wenjian *RecentWordsStorage() {
  if (!storage) {
    storage = WjNew();
    if (!storage) {
      static int stop = 0;
      ReportWarning("Unable to create storage for recent words", &stop);
    }
  }
  return storage;
}

int RecentWordsIsText(Wenjian *document) { return document && document == storage ? 1 : 0; }

int RecentWordsInsert(const char *text, int atEnd) {
  Wenjian *w = RecentWordsStorage();
  if (!w || !text) return 0;
  if (atEnd) {
    WjAppendLine(w, text);
    return 1;
  }
  WjSeek(w, 0);
  WjInsertLine(w, text);
  if (Shown()) {
    LAResetOf(w);
    ShowInvalidateW(w);
  }
  return 1;
}

void RecentWordsAdd(const char *word) {
  if (!word || !*word) return;
  Wenjian *w = RecentWordsStorage();
  if (!w) return;
  // Lines are compared from the top: the first 50 that are not empty.
  WjRewind(w);
  char line[kLineMax];
  int compared = 0;
  bool first = true;
  while (WjPos(w) < WjLength(w) && compared < RECENT_WORDS_COMPARED) {
    uint32_t start = WjPos(w);
    WjGetLine(w, line, sizeof line);
    uint32_t got = WjPos(w) - start;
    if (got == 0) break;  // a read that does not move would never end
    size_t n = strcspn(line, "\r\n");
    line[n] = 0;
    if (n == 0) continue;
    compared++;
    if (strcmp(line, word) == 0) {
      // Only the first non-empty line gets here with first still set. With B, A, C stored, adding
      // B changes nothing, while adding A gives A, B, C.
      if (first) return;
      WjSeek(w, start);
      WjDelete(w, got);
      break;
    }
    first = false;
  }
  RecentWordsInsert(word, 0);
}

KVStatus RecentWordsLine(int index, char *buffer, size_t size) {
  // The index does not select a line: any value from 2 up just continues the walk. Callers must
  // ask for 1, 2, 3 in turn, without editing the text in between.
  static uint32_t next;  // where the walk stands
  if (!storage || !buffer || size == 0) return KV_NOT_OK;
  if (index < 2) next = 0;
  char line[kLineMax];
  WjSeek(storage, next);
  while (WjPos(storage) < WjLength(storage)) {
    WjGetLineNoNewline(storage, line, sizeof line);
    next = WjPos(storage);
    if (!*line) continue;
    snprintf(buffer, size, "%s", line);
    return KV_OK;
  }
  return KV_NOT_OK;
}

Wenjian *RecentWordsShowWindow() {
  if (Shown()) {
    Vindo *v = WjVindo(storage);
    VVSetCurrent(v);
    VVMakeVisible(v);
    LAResetOf(storage);
    ShowInvalidateW(storage);
    return storage;
  }
  Wenjian *old = RecentWordsStorage();
  Vindo *v = VVNew(VVLimitNewRow(QiangCurrent(), VV_ROW_CHOOSE_SPLIT));
  if (!v) {
    static int stop = 0;
    ReportWarning("Unable to create window for recent words", &stop);
    return nullptr;
  }
  Wenjian *w = VVWenjian(v);
  // The words are copied before the old text is freed, and storage then points to the window's
  // text.
  if (old) WjCopyAll(w, old);
  WjSetTitle(w, "Recent Words");
  WjModified(w, OPT_CLEAR);
  if (old) WjFree(old);
  storage = w;
  VVSetCurrent(v);
  VVEnlargeNewWindow(v);
  ShowSetQiangTitle(VVQiang(v));
  ShowInvalidateW(w);
  return w;
}

void RecentWordsWindowClosed(Wenjian *document) {
  if (!document || document != storage) return;
  // Cleared first so that RecentWordsStorage makes a new text. The closing document must still be
  // alive for the copy.
  storage = nullptr;
  Wenjian *copy = RecentWordsStorage();
  if (copy) WjCopyAll(copy, document);
}

void RecentWordsBindOption() { OptBindList("recentWord", GetLine, AddLine); }

void RecentWordsResetForTest() {
  // A text on show belongs to its window, so it is only let go here, not freed.
  if (storage && !Shown()) WjFree(storage);
  storage = nullptr;
}

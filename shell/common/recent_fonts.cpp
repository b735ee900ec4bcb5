// SPDX-License-Identifier: GPL-3.0-or-later
// The recent hanzi and pinyin font files behind the Font menu's two recent
// submenus, saved in the preferences as recentHanziFont<n> and
// recentPinyinFont<n>.
#include <cstdio>

#include "core/ch_mru.h"
#include "shell/common/shell_common.h"
#include "windows/ch_dialog.h"

namespace {

// Both lists go through the same helpers, where a flag picks the list: nonzero for hanzi, zero for
// pinyin. A list is made by its first add and lasts until the reset.
constexpr int RECENT_FONTS_CAPACITY = 20;
constexpr size_t QUESTION_SIZE = 600;

MruList *hanziFonts = nullptr;
MruList *pinyinFonts = nullptr;

// Returns a reference to the pointer itself, so that Add can store a newly made list in the
// global.
MruList *&ListOf(int hanzi) { return hanzi ? hanziFonts : pinyinFonts; }

void Add(int hanzi, const char *name, int mode) {
  if (!name || !*name) return;
  MruList *&list = ListOf(hanzi);
  if (!list) list = MruNew(RECENT_FONTS_CAPACITY);  // reports when it fails
  MruAdd(list, mode, name, nullptr);
}

const char *Get(int hanzi, int n) { return MruNth(ListOf(hanzi), n, nullptr); }

void Clear(int hanzi) {
  const char *question = hanzi ? "Really clear the Recent Hanzi Fonts list?"
                               : "Really clear the Recent Pinyin Fonts list?";
  if (DialogAskOK(question) == KV_OK) MruClear(ListOf(hanzi));
}

}  // namespace

void RecentHanziFontAdd(const char *name, int mode) { Add(1, name, mode); }
void RecentPinyinFontAdd(const char *name, int mode) { Add(0, name, mode); }
const char *RecentHanziFontGet(int n) { return Get(1, n); }
const char *RecentPinyinFontGet(int n) { return Get(0, n); }
void RecentHanziFontClear() { Clear(1); }
void RecentPinyinFontClear() { Clear(0); }

void RecentFontAskRemove(int n, const char *fileName, int shiftDown, int hanzi) {
  char line1[QUESTION_SIZE], line2[QUESTION_SIZE];
  snprintf(line1, sizeof line1, "%s: remove the font",
           shiftDown ? "Shift Key was down" : "Font missing");
  snprintf(line2, sizeof line2, "\u201c%s\u201d from the Open Recent list?",
           fileName ? fileName : "");
  // The entry goes by its position n alone; fileName only fills the question, so the caller must
  // pass the two for the same entry. Any answer but KV_OK keeps it.
  if (DialogAskOK2In(nullptr, line1, line2) == KV_OK) MruRemoveNth(ListOf(hanzi), n);
}

void RecentFontsReset() {
  MruFree(hanziFonts);
  MruFree(pinyinFonts);
  // Without this, the next add would find a non-null pointer and use the freed list instead of
  // making one.
  hanziFonts = pinyinFonts = nullptr;
}

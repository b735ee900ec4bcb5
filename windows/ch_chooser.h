// SPDX-License-Identifier: GPL-3.0-or-later
// The candidate chooser: the "Conversion Bar" in which the user picks one of
// the characters or words a Convert found (or one of a plain list of
// characters).  Ten characters or up to seven words a page, numbered 1 to 9
// and 0; digits, arrows, page keys, Return and Escape work it, and the mouse
// its cells and buttons.  The selected candidate is previewed in the
// client's buffer at once; committing keeps it, cancelling restores the
// buffer as it was when the chooser opened.
//
// Results (answered and given to the client's callback): 3 still open with
// a new preview, 1 committed, 0 cancelled, 2 closed by an event the chooser
// does not use (the preview stays and the event goes on).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ch_err.h"
#include "core/os.h"

struct Disco;
struct KivaroEvent;

enum ChooserResult { CHOOSER_CANCELLED = 0, CHOOSER_COMMITTED = 1, CHOOSER_NOT_USED = 2, CHOOSER_OPEN = 3 };

// Geometry of the bar (its own coordinates, y down).
constexpr double CHOOSER_WIDTH = 610, CHOOSER_HEIGHT = 74;
constexpr double CHOOSER_CELL_X = 46, CHOOSER_CELL_WIDTH = 44;
constexpr double CHOOSER_RIGHT_BUTTON_X = 486, CHOOSER_OK_X = 536;
constexpr int CHOOSER_PAGE_SIZE = 10;
constexpr int CHOOSER_WORDS_MAX = 7;
constexpr size_t CHOOSER_CHARS_MAX = 1200;

// The client's buffer a chooser previews into.
struct CvtTarget {
  char *text;          // NUL-terminated UTF-8
  uint64_t *length;    // its length in bytes
  uint64_t *caret;     // the caret offset
  uint64_t capacity;   // bytes the buffer holds with the NUL
  uint64_t inserted;   // bytes the last splice put before the caret
};

// One candidate word of the word layout.
struct WordCandidate {
  double headWidth = 0, lineWidth = 0, cellWidth = 0;
  std::string headword;  // at most 80 bytes
  std::string line;      // the entry's pinyin (the cell number goes before it when drawn)
  int extraForm = 0;     // a second or later form of one entry
  uint64_t measuredFor = 0;  // the fonts the widths were measured under (ChooserMeasureWords)
};

// The candidate words of a chooser, read here as a list; the list may be
// shared with whoever keeps it (Convert keeps the words of a run).
class ChooserWords {
 public:
  typedef std::vector<WordCandidate> List;
  size_t size() const { return list_ ? list_->size() : 0; }
  bool empty() const { return size() == 0; }
  const WordCandidate &operator[](size_t i) const { return (*list_)[i]; }
  List::const_iterator begin() const { return Get().begin(); }
  List::const_iterator end() const { return Get().end(); }
  const List &Get() const;
  // The list, shared as it is.
  void Share(std::shared_ptr<List> list) { list_ = std::move(list); }
  // The list to change: a list shared with others is copied first.
  List *Mutable();

 private:
  std::shared_ptr<List> list_;
};
struct ChooserPage {
  size_t first = 0, count = 0;
  double x[CHOOSER_WORDS_MAX] = {};
};

struct ChooserState {
  CvtTarget target{};
  bool hasTarget = false;
  std::vector<ChooserPage> pages;
  ChooserWords words;
  std::string savedText;
  uint64_t savedLength = 0, savedCaret = 0;
  uint32_t replacedChar = 0;
  std::vector<uint32_t> chars;
  std::vector<uint16_t> syllables;
  uint16_t syllable = 0;
  size_t count = 0, onPage = 0, pageSize = CHOOSER_PAGE_SIZE, selected = 0, page = 0, lastPage = 0;
  size_t layout = 1;  // 0 or 1 characters, 2 or more words
  size_t syllableIndex = 0, syllableCount = 0;
  int finish = 0, cancelled = 0, previewPending = 0, homophone = 0, takesKeys = 0;
  int *changedFlag = nullptr;
  int shift = 0;
  int tracked = -1;  // the cell being pressed, -1 for none
};

// ---- opening ---------------------------------------------------------------------------
// A new state for a Convert of the buffer (a copy of it is kept for
// cancelling); NULL after SorryNoMemory(code).
ChooserState *ChooserNew(const CvtTarget *target, int *changedFlag, int memoryCode);
// Frees the state (the bar stays for the next time); nothing for NULL.
void ChooserFree(ChooserState *state);
// Frees the open chooser, if any, without calling anyone back.
void ChooserFreeOpen();
// Cuts the words into pages (widths measured on the bar's Disco).
void ChooserLayoutWords(ChooserState *state);
// Measures each candidate's headword and pinyin line as the bar shows them
// (and so its cell), unless it was measured under the fonts and drawing
// state in effect now (a caller that keeps candidates keeps their widths
// too).
void ChooserMeasureWords(std::vector<WordCandidate> *words);
// The state becomes the open chooser: its window is placed and shown and
// the first page drawn.  CHOOSER_OPEN, or 0 (state freed) when the bar
// cannot be made.
int ChooserOpen(ChooserState *state);
// A plain list with no client buffer: the chosen character is typed as a
// key.  CHOOSER_OPEN or 0.
int ChooseFromListOfHanzi(const uint32_t *codePoints, size_t count);

// ---- events ------------------------------------------------------------------------------
// KV_NOT_OK when no chooser is open or the event closed it unused (result
// 2: the event goes on to its normal handler).  A NULL event closes it.
KVStatus ChooserHandleEvent(KivaroEvent *event, int x);
int ChooserKey(KivaroEvent *event);
int ChooserKeyCore(uint32_t key);
int ChooserMouseDown(KivaroEvent *event);
// Commits (or cancels, with cancelled set) and closes.
void ChooserFinish(int x);
// Called with a handwriting candidate once it is chosen and typed (the
// writing tool remembers it as the last character written); NULL, the
// default, does nothing more.
typedef void (*ChooserHandwritingChosen)(uint32_t zi);
void ChooserSetHandwritingChosen(ChooserHandwritingChosen chosen);
// Writes the selected candidate into the client's buffer.
void CvtFixClient();
void ChooserRedraw(int x);
void ChooserLoadSyllable();

// ---- drawing and queries ------------------------------------------------------------------
void ChooserDraw();
int ChooserIsOpen();
int ChooserTakesKeys();
OsWin ChooserPopup();
Disco *ChooserDisco();
ChooserState *ChooserCurrent();
// The text of the cell under x of the bar (hover help); KV_NOT_OK elsewhere.
KVStatus ChooserTextAt(OsWin osWin, char *buffer, size_t size, int *flag, double x);
KVStatus ChooserCurrentText(char *buffer, size_t size, int *flag);
// Closes the bar window at shutdown.
void ChooserTerminate();

// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_chooser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/ch_color.h"
#include "core/ch_str.h"
#include "core/ch_utf8.h"
#include "dict/ch_dict.h"
#include "dict/ch_pinyin.h"
#include "strokes/ch_bincdl.h"
#include "windows/ch_button.h"
#include "windows/ch_convert.h"
#include "windows/ch_dialog.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"
#include "windows/ch_event.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_instant.h"
#include "windows/ch_keys.h"
#include "windows/ch_qiang.h"
#include "windows/ch_show_line.h"

namespace {

// The open chooser, or null. The module owns it from ChooserOpen on, and it is freed through
// ChooserFree.
ChooserState *current = nullptr;
ChooserHandwritingChosen handwritingChosen = nullptr;
OsWin bar = OSWIN_NULL;
// Where the bar was last opened; OpenWindow compares it with the new place to decide whether the
// window can be reused.
double barX = -1, barY = -1;
Disco *disco = nullptr;

constexpr double CELL_Y = 2, CELL_HEIGHT = 70;
constexpr double WORDS_END_X = 484;
constexpr int HEAD_ROW = 44, LINE_ROW = 26;

void CopyWhole(char *out, size_t size, const std::string &text) {
  Utf8CopyWhole(out, size, text.data(), text.size());
}

// Layouts from 2 up hold words in pages of varying length (s->pages). Lower ones hold single
// characters in s->chars, in fixed pages of pageSize, so every index calculation has to ask this
// first.
bool Words(const ChooserState *s) { return s->layout >= 2; }

void Recount(ChooserState *s) {
  if (Words(s)) {
    s->onPage = s->page < s->pages.size() ? s->pages[s->page].count : 0;
  } else {
    size_t first = s->page * s->pageSize;
    // The comparison comes first because the sizes are unsigned and a page beyond the list would
    // wrap. With 23 characters, pages of 10 and page 2, 3 are left.
    s->onPage = s->count > first ? std::min(s->pageSize, s->count - first) : 0;
  }
}

void SetLastPage(ChooserState *s) {
  if (Words(s))
    s->lastPage = s->pages.empty() ? 0 : s->pages.size() - 1;
  else
    s->lastPage = s->count ? (s->count - 1) / s->pageSize : 0;
}

// The selected candidate's text; false when the index lies beyond the list.
bool Candidate(const ChooserState *s, std::string *out) {
  if (Words(s)) {
    if (s->page >= s->pages.size()) return false;
    size_t i = s->pages[s->page].first + s->selected;
    if (i >= s->words.size()) return false;
    *out = s->words[i].headword;
    return true;
  }
  size_t i = s->page * s->pageSize + s->selected;
  if (i >= s->count || i >= s->chars.size()) return false;
  char b[8];
  // A code point that cannot be encoded gives an empty text, yet still counts as a candidate.
  int n = Utf8EncodeZ(s->chars[i], b);
  *out = n > 0 ? std::string(b, static_cast<size_t>(n)) : std::string();
  return true;
}

// Puts `with` in place of the inserted bytes before the client's caret.
void ReplaceInserted(ChooserState *s, const std::string &with) {
  if (!s->hasTarget) return;
  CvtTarget &t = s->target;
  // The inserted bytes must lie wholly before the caret, or the subtraction below would wrap.
  if (t.inserted > *t.caret) return;
  size_t length = *t.length;
  size_t at = *t.caret - t.inserted;
  // The splice works on a copy of the length, so on failure the client's length and caret stay as
  // they were.
  if (SpliceBytes(t.text, &length, at, t.inserted, with.data(), with.size(), t.capacity) != KV_OK) return;
  *t.length = length;
  *t.caret = at + with.size();
  // The next preview replaces exactly these bytes. With the caret at 10 and 3 bytes inserted, a
  // 6-byte word goes in at 7, leaving the caret at 13 and 6 bytes inserted.
  t.inserted = with.size();
  if (s->changedFlag) *s->changedFlag = 1;
}

void Invalidate() {
  if (bar != OSWIN_NULL) OsWinInvalidate(bar);
}

// Closes the bar: hidden, the state freed.
void Close() {
  ChooserState *s = current;
  // Cleared before the state is freed and before the lookup refresh, so nothing called from here
  // finds the dying state as the open chooser. The window is hidden rather than closed, ready for
  // the next opening.
  current = nullptr;
  if (bar != OSWIN_NULL) OsWinHide(bar);
  ChooserFree(s);
  // The pane described the candidate: it describes what is left at once.
  InstantLookupRefresh();
}

// The chooser has closed and its client has taken the result (a cancel
// puts the text back): the pane describes what is there now.
void ClientDone() {
  // The caller has already passed the result to CvtClientCallback; clearing the client before that
  // would leave the callback nobody to tell.
  CvtClearClient();
  InstantLookupRefresh();
}

// Runs a key from a click in the bar when the press is released inside.
void ReleasedOnKey(KivaroEvent *, void *data) {
  // The chooser may have closed between the press and its release.
  if (!current) return;
  current->tracked = -1;
  // The data pointer carries the key code itself, as Track packed it, and points at nothing.
  int result = ChooserKeyCore(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
  CvtClientCallback(result);
  if (result != CHOOSER_OPEN) ClientDone();
}

void Track(KivaroEvent *event, uint32_t key, double x, double y, double w, double h) {
  TrackRect(event, ChooserDisco(), ReleasedOnKey, reinterpret_cast<void *>(static_cast<uintptr_t>(key)), x, y,
            w, h);
}

// Opens (or reuses) the bar at its place over the current window.
KVStatus OpenWindow() {
  Disco *d = ChooserDisco();
  if (!d) return KV_NOT_OK;
  // The space width is part of the width signature, so it is set before anything is measured for
  // this opening.
  DiscoSetSpaceWidth(d, 8);
  double x, y;
  // A dialog that is up takes precedence over the current window, and without either the bar goes
  // to the top of the screen.
  OsWin over = DialogIsUp() ? DialogOsWin() : OSWIN_NULL;
  if (over == OSWIN_NULL && QiangCurrent()) over = QiangOsWin(QiangCurrent());
  OsWinFrame frame;
  if (over != OSWIN_NULL && OsWinGetFrame(over, &frame) == KV_OK) {
    x = static_cast<double>(frame.x) + 30;
    // The bar sits directly above the window, or at the top of the screen when the window leaves
    // too little space there.
    y = frame.y < CHOOSER_HEIGHT ? 0 : static_cast<double>(frame.y) - CHOOSER_HEIGHT;
  } else {
    x = OsScreenWidth() < 740 ? 30 : 100;
    y = 0;
  }
  // A bar at another place is closed and opened anew; at the same place the hidden window is used
  // again.
  if ((x != barX || y != barY) && bar != OSWIN_NULL) {
    OsWinClose(bar);
    bar = OSWIN_NULL;
  }
  barX = x;
  barY = y;
  if (bar == OSWIN_NULL) bar = OsWinNewConversionBar(x, y, CHOOSER_WIDTH, CHOOSER_HEIGHT);
  // The Disco outlives the windows, so it has to be pointed at the present one each time.
  d->osWin = bar;
  return bar != OSWIN_NULL ? KV_OK : KV_NOT_OK;
}

// Text centred in [x, x + w) with its top at y, at the row height.
void DrawCentred(Disco *d, const std::string &text, double x, double w, double y, int rowHeight) {
  // Set before measuring, because the width depends on the row height.
  DiscoSetRowHeight(d, rowHeight);
  double width = ParsedStringWidth(d, text.c_str());
  DiscoMoveTo(d, x + (w - width) / 2, y);
  DisplayParsedLine(d, text.c_str());
}

void DrawCell(Disco *d, double x, double w, bool pressed, const std::string &top, const std::string &bottom) {
  KVRect r = {x, CELL_Y, w, CELL_HEIGHT};
  ButtonDrawBevel(d, &r, pressed);
  // The contents of a pressed cell move one pixel right and down with the bevel.
  double p = pressed ? 1 : 0;
  DrawCentred(d, top, x + p, w, CELL_Y + 2 + p, HEAD_ROW);
  DrawCentred(d, bottom, x + p, w, CELL_Y + CELL_HEIGHT - 29 + p, LINE_ROW);
}

void DrawPageButton(Disco *d, double x, size_t n, bool right) {
  // n counts the candidates on that side; with none there is no button, and ChooserMouseDown
  // likewise ignores a press there.
  if (n == 0) return;
  KVRect r = {x, CELL_Y, CHOOSER_CELL_WIDTH, CELL_HEIGHT};
  ButtonDrawBevel(d, &r, 0);
  char text[24];
  snprintf(text, sizeof text, "%zu", n);
  DrawCentred(d, text, x, CHOOSER_CELL_WIDTH, CELL_Y + 9, LINE_ROW);
  double cx = x + CHOOSER_CELL_WIDTH / 2, cy = CELL_Y + 50;
  if (right)
    DiscoFillTriangleRight(d, cx - 6, cy, 12);
  else
    DiscoFillTriangleLeft(d, cx + 6, cy, 12);
}

}  // namespace

// ---- the client ------------------------------------------------------------------------------

ChooserState *ChooserNew(const CvtTarget *target, int *changedFlag, int memoryCode) {
  // Makes a state that the caller owns until it hands it to ChooserOpen. Without a target nothing
  // is saved and ReplaceInserted does nothing.
  ChooserState *s = new (std::nothrow) ChooserState;
  if (!s) {
    SorryNoMemory(memoryCode);
    return nullptr;
  }
  if (target) {
    // This copies the record but not what it points to: text, length and caret remain the client's
    // storage and must outlive the state.
    s->target = *target;
    s->hasTarget = true;
    // The whole text is kept, since previews change the client's text in place and a cancel has to
    // undo them.
    s->savedText.assign(target->text, *target->length);
    s->savedLength = *target->length;
    s->savedCaret = *target->caret;
  }
  s->changedFlag = changedFlag;
  return s;
}

void ChooserFree(ChooserState *state) {
  if (!state) return;
  // Freeing the open state also clears the pointer to it, so later calls find no chooser instead
  // of freed memory.
  if (state == current) current = nullptr;
  delete state;
}

// Drops the open chooser without committing, restoring the text or calling the client back.
void ChooserFreeOpen() {
  if (!current) return;
  if (bar != OSWIN_NULL) OsWinHide(bar);
  ChooserFree(current);
}

namespace {

// What the width of a text on the bar depends on besides the text: the font
// settings and files, the stroked font, and the bar's own drawing state.
struct WidthSignature {
  char hz = 0, py = 0, pySource = 0;
  std::string hzPath, pyPath, systemHz;
  const void *strokes = nullptr;
  uint64_t strokesLength = 0, strokesStamp = 0;
  int spaceWidth = 0, textLeftX = 0, textRightX = 0, questionMarks = 0;
  uint8_t style = 0, baseStyle = 0;
};

void WidthSignatureNow(const Disco *d, WidthSignature *signature) {
  WidthSignature &w = *signature;
  w.hz = FontSettingHZ();
  w.py = FontSettingPY();
  w.pySource = FontPinyinSource();
  w.hzPath.assign(FontPathHZ() ? FontPathHZ() : "");
  w.pyPath.assign(FontPathPY() ? FontPathPY() : "");
  char system[512];
  w.systemHz.assign(FontNameSystemHZ(system, sizeof system) == KV_OK ? system : "");
  const BinCDL *strokes = BinCdlStore();
  w.strokes = strokes;
  w.strokesLength = strokes ? strokes->bodyLength : 0;
  // Address, length and stamp go together, so another store at the same address is noticed when
  // its length or stamp differs.
  w.strokesStamp = strokes ? strokes->stamp : 0;
  w.spaceWidth = d->spaceWidth;
  w.textLeftX = d->textLeftX;
  w.textRightX = d->textRightX;
  w.questionMarks = d->questionMarks;
  w.style = d->style;
  w.baseStyle = d->baseStyle;
}

// A number for the fonts in effect: it changes whenever the signature does.
struct WidthGeneration {
  WidthSignature signature;
  // Starts at 1, so tables with generation 0 count as out of date at first use.
  uint64_t number = 1;
};
WidthGeneration widthGeneration;

// Whether the signature is the one in effect now: every field WidthSignatureNow
// fills, compared in place (nothing copied).
bool WidthSignatureIsNow(const Disco *d, const WidthSignature &w) {
  if (w.hz != FontSettingHZ() || w.py != FontSettingPY() || w.pySource != FontPinyinSource()) return false;
  const char *hzPath = FontPathHZ(), *pyPath = FontPathPY();
  if (w.hzPath != (hzPath ? hzPath : "") || w.pyPath != (pyPath ? pyPath : "")) return false;
  char system[512];
  if (w.systemHz != (FontNameSystemHZ(system, sizeof system) == KV_OK ? system : "")) return false;
  const BinCDL *strokes = BinCdlStore();
  return w.strokes == strokes && w.strokesLength == (strokes ? strokes->bodyLength : 0) &&
         w.strokesStamp == (strokes ? strokes->stamp : 0) && w.spaceWidth == d->spaceWidth &&
         w.textLeftX == d->textLeftX && w.textRightX == d->textRightX && w.questionMarks == d->questionMarks &&
         w.style == d->style && w.baseStyle == d->baseStyle;
}

uint64_t WidthGenerationNow(const Disco *d) {
  if (!WidthSignatureIsNow(d, widthGeneration.signature)) {
    WidthSignatureNow(d, &widthGeneration.signature);
    // The number only goes up. Returning to earlier fonts gives a new number too, and the widths
    // are measured again.
    widthGeneration.number++;
  }
  return widthGeneration.number;
}

}  // namespace

namespace {

// The widths of single characters on the bar's two rows, under one width
// generation.  Only characters whose width in a text is their width alone
// are kept: printable ASCII but "<" (a tag) and "{" (a group), Latin
// letters with their marks precomposed, and the CJK ideographs.  A text of
// such characters is as wide as the sum of theirs (the line layout adds
// each character's width and nothing between them); any other character
// measures the whole text the long way.  A width is kept in a byte (the
// table stays small enough to stay in the cache): a character wider than
// that measures its text the long way too.
constexpr uint8_t kWidthUnknown = 255, kWidthTooWide = 254;
struct CharWidths {
  uint64_t generation = 0;
  std::vector<uint8_t> rows[2];  // kWidthUnknown: not measured yet
};
CharWidths charWidths;

// The slot of a kept character, or -1.
int CharSlot(int cp) {
  if (cp >= 0x20 && cp <= 0x7E) return cp == '<' || cp == '{' ? -1 : cp - 0x20;
  if (cp >= 0xA1 && cp <= 0x24F) return 0x5F + (cp - 0xA1);
  if (cp >= 0x1E00 && cp <= 0x1EFF) return 0x20E + (cp - 0x1E00);
  if (cp >= 0x3400 && cp <= 0x9FFF) return 0x30E + (cp - 0x3400);
  return -1;
}
constexpr size_t kCharSlots = 0x30E + (0x9FFF - 0x3400) + 1;

// Adds the widths of the kept characters of `text` up to its first newline
// to *sum: 1 at the end of the text, 2 at a newline, 0 (and *sum as it
// was) at the first character that is not kept.
int AddWidths(Disco *d, const char *text, std::vector<uint8_t> &widths, double *sum) {
  // Summed apart, so that a character that is not kept leaves *sum untouched.
  double total = *sum;
  const char *p = text;
  for (; *p && *p != '\n';) {
    int length = 0;
    int cp = Utf8Decode(p, &length);
    // Bytes that do not decode send the text to the full measurement; a length of 0 would also
    // keep the loop from advancing.
    if (cp <= 0 || length <= 0) return 0;
    int slot = CharSlot(cp);
    if (slot < 0) return 0;
    uint8_t &w = widths[static_cast<size_t>(slot)];
    if (w == kWidthUnknown) {
      // The zeroed buffer ends the copied character with a null byte for ParsedStringWidth.
      char one[8] = {};
      memcpy(one, p, static_cast<size_t>(length));
      long width = std::lround(ParsedStringWidth(d, one));  // a character's width is whole
      // A negative width or one of 254 and more gets the marker, so this character is not measured
      // by itself again in this generation.
      w = width >= 0 && width < kWidthTooWide ? static_cast<uint8_t>(width) : kWidthTooWide;
    }
    if (w == kWidthTooWide) return 0;
    total += w;
    p += length;
  }
  *sum = total;
  return *p ? 2 : 1;
}

// The width of `prefix` followed by `text` up to the first newline at the
// row height now set (`row` 0 for the headword row, 1 for the pinyin row),
// as ParsedStringWidth measures the two together.
double TextWidth(Disco *d, const char *prefix, const char *text, int row, uint64_t generation) {
  CharWidths &m = charWidths;
  // Both rows are emptied together, since a change of fonts affects both; each is filled again
  // when it is next needed.
  if (m.generation != generation) {
    for (std::vector<uint8_t> &r : m.rows) r.clear();
    m.generation = generation;
  }
  std::vector<uint8_t> &widths = m.rows[row];
  if (widths.empty()) widths.assign(kCharSlots, kWidthUnknown);
  double sum = 0;
  int to = AddWidths(d, prefix, widths, &sum);
  // A newline in the prefix ends the line before the text begins, so the sum is complete. If
  // either part holds a character that is not kept, the sum is dropped and both are measured as
  // one string.
  if (to == 2 || (to == 1 && AddWidths(d, text, widths, &sum))) return sum;
  if (!*prefix) return ParsedStringWidth(d, text);
  return ParsedStringWidth(d, (std::string(prefix) + text).c_str());
}

}  // namespace

const ChooserWords::List &ChooserWords::Get() const {
  // One empty list stands in for every state without words, so the reference returned is valid
  // even then.
  static const List none;
  return list_ ? *list_ : none;
}

// Copy on write: a list that others hold too is copied before it is handed out for changes.
// References obtained from Get earlier may then show the old list.
ChooserWords::List *ChooserWords::Mutable() {
  if (!list_) list_ = std::make_shared<List>();
  else if (list_.use_count() > 1) list_ = std::make_shared<List>(*list_);
  return list_.get();
}

namespace {

// The wider of the two rows plus 8 pixels of space: rows of 40 and 52 give a cell of 60.
double CellWidth(const WordCandidate &w) { return std::max(w.headWidth, w.lineWidth) + 8; }

}  // namespace

// Fills in the widths of words not yet measured in the present width generation. It does nothing
// without a Disco.
void ChooserMeasureWords(std::vector<WordCandidate> *words) {
  Disco *d = ChooserDisco();
  if (!d || !words) return;
  uint64_t generation = WidthGenerationNow(d);
  // The Disco is shared with the drawing, so its row height is put back at the end.
  int row = d->rowhi;
  for (WordCandidate &w : *words) {
    // Makes repeated calls cheap: in an unchanged generation the word's widths still hold.
    if (w.measuredFor == generation) continue;
    DiscoSetRowHeight(d, HEAD_ROW);
    w.headWidth = TextWidth(d, "", w.headword.c_str(), 0, generation);
    DiscoSetRowHeight(d, LINE_ROW);
    // The line is drawn with its cell's number before it: "0 " stands for it.
    w.lineWidth = TextWidth(d, "0 ", w.line.c_str(), 1, generation);
    w.cellWidth = CellWidth(w);
    w.measuredFor = generation;
  }
  DiscoSetRowHeight(d, row);
}

void ChooserLayoutWords(ChooserState *s) {
  s->pages.clear();
  // Cells measured under the fonts in effect keep their widths; a list
  // shared with others is copied before anything in it changes.
  Disco *d = ChooserDisco();
  uint64_t generation = d ? WidthGenerationNow(d) : 0;
  const ChooserWords::List &list = s->words.Get();
  // The test reads through Get, so a shared list whose widths all hold is not copied.
  if (std::any_of(list.begin(), list.end(), [&](const WordCandidate &w) {
        return (d && w.measuredFor != generation) || w.cellWidth != CellWidth(w);
      })) {
    // From here on the words are read through s->words, because `list` may refer to the copy left
    // behind.
    ChooserWords::List *words = s->words.Mutable();
    ChooserMeasureWords(words);
    // The measuring skips words that are up to date and does nothing without a Disco, so the cell
    // widths are set here for all.
    for (WordCandidate &w : *words) w.cellWidth = CellWidth(w);
  }
  s->pages.reserve(s->words.size() / CHOOSER_WORDS_MAX + 2);
  ChooserPage page;
  double x = CHOOSER_CELL_X;
  for (size_t i = 0; i < s->words.size(); i++) {
    double w = s->words[i].cellWidth;
    // An empty page takes its first cell whatever its width, so an overwide word gets a page to
    // itself and the loop moves on. With cells 200 wide from x = 46, the second ends at 446 and
    // the third would end at 646, past the limit of 484, so it starts a new page.
    if (page.count > 0 && (page.count >= CHOOSER_WORDS_MAX || x + w >= WORDS_END_X)) {
      s->pages.push_back(page);
      page = ChooserPage();
      x = CHOOSER_CELL_X;
    }
    if (page.count == 0) page.first = i;
    page.x[page.count++] = x;
    x += w;
  }
  // The loop stores a page when the next one begins, so the last is stored here; an empty list
  // gives no pages.
  if (page.count) s->pages.push_back(page);
  s->count = s->words.size();
}

// Takes over the state, closing another one that is open. If the bar cannot be opened the state is
// freed and the answer is 0, so the caller must not use it afterwards.
int ChooserOpen(ChooserState *state) {
  if (!state) return 0;
  if (current && current != state) ChooserFreeOpen();
  current = state;
  // Pages already laid out are kept.
  if (Words(state) && state->pages.empty()) ChooserLayoutWords(state);
  // The last page depends on the layout, so it follows it.
  SetLastPage(state);
  Recount(state);
  if (OpenWindow() != KV_OK) {
    ChooserFree(state);
    return 0;
  }
  OsWinShow(bar);
  ChooserRedraw(0);
  InstantLookupRefresh();
  return CHOOSER_OPEN;
}

int ChooseFromListOfHanzi(const uint32_t *codePoints, size_t count) {
  if (current) {
    static int stop = 0;
    ReportWarning("ChooseFromListOfHanzi unfinished business", &stop);
    ChooserFreeOpen();
  }
  if (!codePoints || count == 0) return 0;
  ChooserState *s = ChooserNew(nullptr, nullptr, 4470);
  if (!s) return 0;
  s->chars.assign(codePoints, codePoints + count);
  s->count = count;
  s->layout = 0;
  // There is no target text here, so ChooserFinish delivers the choice by queueing it as typed
  // input.
  s->takesKeys = 1;
  CvtClearClient();
  return ChooserOpen(s);
}

// ---- events --------------------------------------------------------------------------------

KVStatus ChooserHandleEvent(KivaroEvent *event, int x) {
  if (!current) return KV_NOT_OK;
  int result;
  // A null event gets kind -1 and so takes the default branch, which finishes the chooser.
  int kind = event ? KEGetType(event) : -1;
  // Read before the key is handled, because with Shift the page moves jump to the first or last
  // page.
  if (event) current->shift = KEGetShift(event);
  switch (kind) {
    case 0: return KV_OK;
    case KV_EV_MOUSE_MOVED: InstantLookupRefresh(); return KV_OK;
    // The rest of a press belongs to its tracker.
    case KV_EV_MOUSE_DRAGGED:
    case KV_EV_MOUSE_UP:
    case KV_EV_TIMER: return KV_OK;
    case KV_EV_MOUSE_DOWN: result = ChooserMouseDown(event); break;
    case KV_EV_KEY: result = ChooserKey(event); break;
    default:
      // Any other event commits the present candidate. The answer KV_NOT_OK then tells the caller
      // that the event itself was not used.
      ChooserFinish(x);
      result = CHOOSER_NOT_USED;
      break;
  }
  // Finishing has already freed the state by now, so the callback gets the result alone. The
  // client is cleared after it has been called.
  CvtClientCallback(result);
  if (result != CHOOSER_OPEN) ClientDone();
  return result == CHOOSER_NOT_USED ? KV_NOT_OK : KV_OK;
}

int ChooserKey(KivaroEvent *event) {
  if (!current) return CHOOSER_NOT_USED;
  current->shift = KEGetShift(event);
  return ChooserKeyCore(KEGetKey(event));
}

int ChooserKeyCore(uint32_t key) {
  ChooserState *s = current;
  if (!s) return CHOOSER_NOT_USED;
  // The moves below are bounded by onPage, which must match the current page.
  Recount(s);
  switch (key) {
    case KV_CMD_LEFT:
      if (s->selected > 0) {
        s->selected--;
      } else if (s->page > 0) {
        s->page--;
        // Moving left off a page lands on the last candidate of the page before, so that page's
        // count is needed first.
        Recount(s);
        s->selected = s->onPage ? s->onPage - 1 : 0;
      }
      s->previewPending = 1;
      break;
    case KV_CMD_RIGHT:
      // Written as selected + 1 because onPage - 1 would wrap on an empty page.
      if (s->selected + 1 < s->onPage) {
        s->selected++;
      } else if (s->page < s->lastPage) {
        // Shift matters at the end of the page only; within it the selection still moves by one.
        s->page = s->shift ? s->lastPage : s->page + 1;
        s->selected = 0;
      }
      s->previewPending = 1;
      break;
    case KV_CMD_UP:
    case KV_CMD_PAGE_UP:
      if (s->page > 0) {
        s->page = s->shift ? 0 : s->page - 1;
        s->selected = 0;
      }
      s->previewPending = 1;
      break;
    case KV_CMD_DOWN:
    case KV_CMD_PAGE_DOWN:
      if (s->page < s->lastPage) {
        s->page = s->shift ? s->lastPage : s->page + 1;
        s->selected = 0;
      } else {
        // On the last page the selection goes to its last candidate instead.
        s->selected = s->onPage ? s->onPage - 1 : 0;
      }
      s->previewPending = 1;
      break;
    case KV_KEY_RETURN:
    case KV_CMD_CLOSE: s->finish = 1; break;
    case KV_KEY_ESCAPE:
      s->finish = 1;
      s->cancelled = 1;
      break;
    case KV_CMD_SAME_READING:
      if (s->syllableCount) {
        // Steps through the readings in a circle: with 3 syllables, 0, 1, 2 and 0 again. The test
        // above also prevents a division by zero.
        s->syllableIndex = (s->syllableIndex + 1) % s->syllableCount;
        ChooserLoadSyllable();
      }
      break;
    case 0: break;
    default: {
      if (key >= '0' && key <= '9') {
        // '1' to '9' give 0 to 8, and '0' stands for the tenth candidate, 9.
        size_t n = key == '0' ? 9 : key - '1';
        bool exists = Words(s) ? s->page < s->pages.size() && s->pages[s->page].first + n < s->count
                               : n < s->onPage;
        if (exists) {
          s->selected = n;
          // The choice is written now and the pending mark cleared, so that ChooserFinish does not
          // write it a second time.
          CvtFixClient();
          s->previewPending = 0;
          s->finish = 1;
          break;
        }
      }
      // A key the chooser has no use for commits the candidate and is reported as not used, so the
      // caller can still handle it.
      ChooserFinish(0);
      return CHOOSER_NOT_USED;
    }
  }
  if (s->finish) {
    // Worked out before ChooserFinish, which frees the state.
    int result = s->cancelled ? CHOOSER_CANCELLED : CHOOSER_COMMITTED;
    ChooserFinish(0);
    return result;
  }
  ChooserRedraw(0);
  InstantLookupRefresh();
  return CHOOSER_OPEN;
}

int ChooserMouseDown(KivaroEvent *event) {
  ChooserState *s = current;
  if (!s) return CHOOSER_NOT_USED;
  double x, y;
  KEGetXY(event, &x, &y);
  // A press below the bar commits the candidate and is left for others to handle.
  if (y >= CHOOSER_HEIGHT) {
    ChooserFinish(0);
    return CHOOSER_NOT_USED;
  }
  Recount(s);
  if (x >= CHOOSER_OK_X) {
    if (y >= 6 && y < 36)
      Track(event, KV_KEY_RETURN, CHOOSER_OK_X, 6, 68, 30);
    else if (y >= 42 && y < 72)
      Track(event, KV_KEY_ESCAPE, CHOOSER_OK_X, 42, 68, 30);
  } else if (x < CHOOSER_CELL_X) {
    // The page buttons respond only when there is a page to go to; the press is tracked as the
    // matching key.
    if (s->page > 0) Track(event, KV_CMD_PAGE_UP, 2, CELL_Y, CHOOSER_CELL_WIDTH, CELL_HEIGHT);
  } else if (x >= CHOOSER_RIGHT_BUTTON_X) {
    if (s->page < s->lastPage)
      Track(event, KV_CMD_PAGE_DOWN, CHOOSER_RIGHT_BUTTON_X, CELL_Y, CHOOSER_CELL_WIDTH, CELL_HEIGHT);
  } else if (Words(s)) {
    const ChooserPage &p = s->pages[s->page];
    for (size_t i = 0; i < p.count; i++) {
      double w = s->words[p.first + i].cellWidth;
      if (x >= p.x[i] && x < p.x[i] + w) {
        // ChooserDraw shows this cell pressed while the pointer stays inside; ReleasedOnKey resets
        // it.
        s->tracked = static_cast<int>(i);
        Track(event, static_cast<uint32_t>('1' + i), p.x[i], CELL_Y, w, CELL_HEIGHT);
        break;
      }
    }
  } else if (x < static_cast<double>(s->onPage) * CHOOSER_CELL_WIDTH + CHOOSER_CELL_X) {
    // Cells are drawn from x = 46 every 44 pixels; the same origin maps a
    // point back, so a click never takes a neighbouring cell.
    size_t i = static_cast<size_t>((x - CHOOSER_CELL_X) / CHOOSER_CELL_WIDTH);
    // A press at x = 140 gives (140 - 46) / 44 = 2, the third cell, tracked as the key '3'.
    s->tracked = static_cast<int>(i);
    // The tenth cell is the key '0', matching both its label and ChooserKeyCore.
    Track(event, i == 9 ? '0' : static_cast<uint32_t>('1' + i), CHOOSER_CELL_X + CHOOSER_CELL_WIDTH * i,
          CELL_Y, CHOOSER_CELL_WIDTH, CELL_HEIGHT);
  }
  ChooserRedraw(0);
  return CHOOSER_OPEN;
}

void ChooserSetHandwritingChosen(ChooserHandwritingChosen chosen) { handwritingChosen = chosen; }

// Ends the open chooser: a cancel puts the client's text back, anything else makes the choice
// final. The state is freed at the end, so callers must not use their pointer afterwards.
void ChooserFinish(int) {
  ChooserState *s = current;
  if (!s) return;
  if (s->cancelled) {
    if (s->changedFlag) *s->changedFlag = 1;
    // Here just the replaced character goes back in place of the inserted bytes; the rest of the
    // text is not touched.
    if (s->homophone) {
      char b[8];
      int n = Utf8EncodeZ(s->replacedChar, b);
      ReplaceInserted(s, std::string(b, n > 0 ? static_cast<size_t>(n) : 0));
    } else if (s->hasTarget && s->savedText.size() < s->target.capacity) {
      memcpy(s->target.text, s->savedText.data(), s->savedText.size());
      s->target.text[s->savedText.size()] = 0;
      *s->target.length = s->savedLength;
      *s->target.caret = s->savedCaret;
    }
  } else {
    // A selection that moved without a redraw since is not yet in the client's text.
    if (s->previewPending) CvtFixClient();
    size_t i = s->page * s->pageSize + s->selected;
    if (!Words(s) && i < s->chars.size()) {
      uint32_t chosen = s->chars[i];
      // A choice is remembered for its syllable only if it differs from the character it replaces.
      if (chosen != s->replacedChar && s->syllable) PinyinRememberChoice(static_cast<int>(chosen), s->syllable);
      if (s->takesKeys) {
        // A handwriting candidate: typed, and remembered as the last
        // character written.
        KEQueueCodes(&chosen, 1);
        if (handwritingChosen) handwritingChosen(chosen);
      }
    }
  }
  // Last, because it frees the state used above.
  Close();
}

// Puts the selected candidate in place of the previous preview in the client's text. Without a
// candidate it reports a warning and leaves the text alone.
void CvtFixClient() {
  ChooserState *s = current;
  if (!s) return;
  std::string text;
  if (!Candidate(s, &text)) {
    static int stop = 0;
    ReportWarning(Words(s) ? "CvtFixClient 0" : "CvtFixClient 1", &stop);
    return;
  }
  ReplaceInserted(s, text);
}

void ChooserRedraw(int) {
  ChooserState *s = current;
  if (!s) return;
  Recount(s);
  // Moves of the selection just set the mark; the client's text is brought up to date here, once
  // per redraw. The bar is only marked for drawing, not drawn.
  if (s->previewPending) {
    CvtFixClient();
    if (s->changedFlag) *s->changedFlag = 1;
    s->previewPending = 0;
  }
  Invalidate();
}

void ChooserLoadSyllable() {
  ChooserState *s = current;
  // The index is checked against the list itself, whatever syllableCount says.
  if (!s || s->syllableIndex >= s->syllables.size()) return;
  std::vector<uint32_t> chars(CHOOSER_CHARS_MAX);
  // At most CHOOSER_CHARS_MAX characters are taken; an answer of 0 or less leaves an empty list.
  int n = ZiCharsForSyllable(s->syllables[s->syllableIndex], chars.data(), static_cast<int>(chars.size()));
  chars.resize(n > 0 ? static_cast<size_t>(n) : 0);
  s->chars = chars;
  s->count = s->chars.size();
  // ChooserFinish remembers the choice under this syllable, so it has to change along with the
  // list.
  s->syllable = s->syllables[s->syllableIndex];
  s->selected = s->page = 0;
  s->previewPending = 1;
  // The new list may have fewer pages, so the limit is worked out from the new count.
  SetLastPage(s);
}

// ---- drawing and queries ---------------------------------------------------------------------

void ChooserDraw() {
  ChooserState *s = current;
  Disco *d = ChooserDisco();
  if (!d) return;
  // Measuring and drawing change the row height, so it is saved here and restored at the end.
  int row = d->rowhi;
  DiscoFillXYWH(d, DiscoBack(d), 0, 0, CHOOSER_WIDTH, CHOOSER_HEIGHT);
  if (s) {
    Recount(s);
    size_t before = 0, after = 0;
    if (Words(s)) {
      const ChooserPage &p = s->pages[s->page];
      before = p.first;
      // What remains after this page: of 30 words, with 12 before and 8 on the page, 10 are after
      // it.
      after = s->count - p.first - p.count;
      for (size_t i = 0; i < p.count; i++) {
        const WordCandidate &w = s->words[p.first + i];
        char number[24];
        snprintf(number, sizeof number, "%zu ", i + 1);
        // A tracked cell looks pressed while the pointer is inside it, alongside the selected one.
        bool pressed = i == s->selected || (static_cast<int>(i) == s->tracked && TrackRectInside());
        DrawCell(d, p.x[i], w.cellWidth, pressed, w.headword, number + w.line);
      }
    } else {
      before = s->page * s->pageSize;
      after = s->count - before - s->onPage;
      for (size_t i = 0; i < s->onPage; i++) {
        char ch[8];
        if (Utf8EncodeZ(s->chars[before + i], ch) <= 0) ch[0] = 0;
        char number[3] = {static_cast<char>(i == 9 ? '0' : '1' + i), 0, 0};
        bool pressed = i == s->selected || (static_cast<int>(i) == s->tracked && TrackRectInside());
        DrawCell(d, CHOOSER_CELL_X + CHOOSER_CELL_WIDTH * i, CHOOSER_CELL_WIDTH, pressed, ch, number);
      }
    }
    DrawPageButton(d, 2, before, false);
    DrawPageButton(d, CHOOSER_RIGHT_BUTTON_X, after, true);
  }
  // These records serve for drawing alone. Presses are matched in ChooserMouseDown against the
  // same numbers, so a moved rectangle must be changed in both places.
  KVButton ok, cancel;
  KVRect okRect = {CHOOSER_OK_X, 6, 68, 30}, cancelRect = {CHOOSER_OK_X, 42, 68, 30};
  ButtonInit(&ok, d);
  ok.rect = &okRect;
  ok.title = "OK";
  ok.isDefault = 1;
  ButtonDraw(&ok);
  ButtonInit(&cancel, d);
  cancel.rect = &cancelRect;
  cancel.title = "Cancel";
  ButtonDraw(&cancel);
  DiscoSetRowHeight(d, row);
}

int ChooserIsOpen() { return current != nullptr; }
// Tells whether the open chooser types its choice instead of editing a target.
int ChooserTakesKeys() { return current && current->takesKeys; }
OsWin ChooserPopup() { return bar; }
ChooserState *ChooserCurrent() { return current; }

// Made at first use and then kept until ChooserTerminate, so it can measure words before a bar
// exists. OpenWindow sets its window later. The answer is null if it cannot be made.
Disco *ChooserDisco() {
  if (!disco) {
    disco = DiscoNew(ColorGetNormal(), LINE_ROW);
    if (disco) disco->osWin = bar;
  }
  return disco;
}

// Finds the candidate under x in the bar; the height of the point plays no part. For characters
// the buffer needs at least 5 bytes, 4 for the longest UTF-8 sequence and 1 for the terminator.
KVStatus ChooserTextAt(OsWin osWin, char *buffer, size_t size, int *flag, double x) {
  ChooserState *s = current;
  if (!s || osWin == OSWIN_NULL || osWin != bar || !buffer || size == 0) return KV_NOT_OK;
  if (flag) *flag = 0;
  Recount(s);
  if (Words(s)) {
    const ChooserPage &p = s->pages[s->page];
    for (size_t i = 0; i < p.count; i++) {
      const WordCandidate &w = s->words[p.first + i];
      if (x >= p.x[i] && x < p.x[i] + w.cellWidth) {
        CopyWhole(buffer, size, w.headword);
        return KV_OK;
      }
    }
    return KV_NOT_OK;
  }
  if (x < CHOOSER_CELL_X || x >= static_cast<double>(s->onPage) * CHOOSER_CELL_WIDTH + CHOOSER_CELL_X ||
      size <= 4)
    return KV_NOT_OK;
  size_t i = static_cast<size_t>((x - CHOOSER_CELL_X) / CHOOSER_CELL_WIDTH);
  if (i >= s->onPage) return KV_NOT_OK;
  if (Utf8EncodeZ(s->chars[s->page * s->pageSize + i], buffer) <= 0) buffer[0] = 0;
  return KV_OK;
}

KVStatus ChooserCurrentText(char *buffer, size_t size, int *flag) {
  ChooserState *s = current;
  if (!s || !buffer || size == 0) return KV_NOT_OK;
  if (flag) *flag = 0;
  buffer[0] = 0;
  std::string text;
  // An open chooser without a candidate still answers KV_OK, with an empty text.
  if (!Candidate(s, &text)) return KV_OK;
  if (Words(s))
    CopyWhole(buffer, size, text);
  else if (size > 4)
    CopyWhole(buffer, size, text);
  return KV_OK;
}

void ChooserTerminate() {
  ChooserState *s = current;
  // Cleared before the state is freed. The client is not called back and its text stays as the
  // last preview left it.
  current = nullptr;
  ChooserFree(s);
  if (bar != OSWIN_NULL) OsWinClose(bar);
  bar = OSWIN_NULL;
  // Forgets the place as well, so the next opening starts afresh.
  barX = barY = -1;
  if (disco) DiscoFree(disco);
  disco = nullptr;
}

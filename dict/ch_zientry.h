// SPDX-License-Identifier: GPL-3.0-or-later
// Character entry pages: a zidian entry cut into items and written in the
// user's item order with generated lines (frequency column, stroke line,
// radical, encodings, list and search buttons, big characters), the
// Unicode information page of a compatibility character, one-line
// character lists, and the item order with its window.
//
// Entry text of a character, line by line (the lines acted on here):
//   first line   the character, its readings in brackets, "(S" / "(F" form
//                marks with a hanzi and ")", short glosses
//   "#i" n       a picture n rows high (1..25)
//   "<img"       a picture line
//   "#s"         the explanation is the simple form's
//   "#0"         no common single-syllable words
//   "#c" ...     direct components
//   "#r" ...     bibliographic references
//   "#y" text    Cantonese reading
//   other        explanation
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ch_err.h"
#include "dict/ch_zivariant.h"

struct Wenjian;
struct DictHideFlags;

constexpr uint32_t ZI_SEAL_FIRST = 0x100000;    // default seal glyphs: no entries of their own
constexpr uint32_t ZI_SEAL_LAST = 0x102BED;
constexpr int ZI_FREQ_COLUMN = 5;               // 4 characters and a blank
constexpr int ZI_PICTURE_ROWS_MAX = 25;
constexpr int ZI_COMMON_WORDS_MAX = 25;
constexpr char ZI_STANDARD_ORDER[] = "zapedsvbwinfkulrcy";
constexpr int ZI_ORDER_LETTERS = 18;

inline int ZiIsSealGlyph(uint32_t codePoint) { return codePoint >= ZI_SEAL_FIRST && codePoint <= ZI_SEAL_LAST; }

// ---- look-ups ------------------------------------------------------------------------------
// ZiAskIndex (declared in dict/ch_dict.h) lives here too.
// The entry's first line; a hanzi without entry gives the character alone;
// KV_NOT_OK for a non-hanzi without entry.
KVStatus ZiGetEntryText(uint32_t codePoint, char *buffer, size_t size);
// ZiGetEntryText shortened as the display options say (ZiAbridgeEntryText).
KVStatus ZiGetEntrySummary(uint32_t codePoint, char *buffer, size_t size);
// While the flag is set (OptFlagOp protocol: 0 clear, 1 set, 2 query, 3
// toggle) ZiAskIndex keeps the zidian tree open between calls, for a run of
// look-ups such as one hover description; ZiIndexCacheClose clears the flag
// and closes the tree.
int ZiIndexCacheFlag(int op);
void ZiIndexCacheClose();
// A thread with trees of its own (TreeUsePrivateEngine) keeps a zidian tree
// of its own: it closes it with this before its trees end.
void ZiIndexCacheCloseOwn();

// ---- pieces of the page ------------------------------------------------------------------------
// The 4-character frequency column and a blank for a frequency value
// (zifreq.kivarobin, read through ZiFrequencyOfEntry): "%-4u" of v/4 below
// 0xF000 (less 9999 from 39996), "----" below 0xFB00, "====" below 0xFF00,
// else "xxxx".  buffer holds at least ZI_FREQ_COLUMN + 1 bytes.
void ZiFrequencyColumn(uint16_t value, char *buffer);
// " {CJK, Unicode 1.1}" and the like; "" for characters of no noted block.
const char *ZiUnicodeBlockNote(uint32_t codePoint);
// The encodings line of a hanzi (with its line end).
void ZiWriteCodesLine(Wenjian *text, uint32_t codePoint);
// "stroke X (n strokes) <skdig zi='X'/>" with its button and two line ends.
void ZiWriteStrokesLine(Wenjian *text, uint32_t codePoint, int strokes);
// Big-character rows of the variants, grouped as their number asks.
void ZiWriteBigRows(Wenjian *text, const uint32_t *variants, int count);
// The title: the character, with "[U+%04lX]" when code points are shown.
void ZiSetTitle(Wenjian *text, uint32_t codePoint);
// Shortens a line as the display switches say (abridgment marks, pinyin,
// simple/full marks, glosses, hanzi).  Changes the line in place.
void ZiAbridgeEntryText(char *line, const DictHideFlags *switches);

// Variants of a character: dict/ch_zivariant.h.

// ---- items --------------------------------------------------------------------------------------
struct ZiEntryItems {
  std::string top, picture, explanation, references, components, cantonese;
  int simpleForm;       // "#s"
  int noCommonWords;    // "#0"
};
// Cuts an entry text into items.  explanationOnly: only pictures after an
// explanation and explanation lines are taken.
void ZiSplitEntryItems(const std::string &entry, ZiEntryItems *items, uint32_t codePoint, int explanationOnly);

// ---- pages --------------------------------------------------------------------------------------
// Kind 2: argument 1 of the text's Uses record is the character.
// KV_ERR_PARAM for no text, no argument or a non-hanzi.  A page filled
// tells the entry-shown hook its character.
KVStatus ZiFillEntry(Wenjian *text);
// What a filled entry page tells the layers above: the character it shows
// (UTF-8), for the Recent Words list (lookup/ch_recent), installed at
// start-up.  Nothing is told without it.
void ZiSetEntryShownHook(void (*shown)(const char *character));
// How the radical line of an entry learns the radical's strokes within the
// character (out[0]) and the residual strokes (out[1]): the stroke pages
// (lookup/ch_bihuapage.h: RadicalAndResidualStrokes) install the reader at
// start-up.  Without it the line gives no counts, as for a character the
// stroke index does not hold.
typedef void (*ZiRadicalStrokesReader)(uint32_t codePoint, uint32_t variant, int radical, uint8_t out[2]);
void ZiSetRadicalStrokesReader(ZiRadicalStrokesReader reader);
// Kind 33: the Unicode information page of a compatibility character.
KVStatus ZiFillUnicodeInfo(Wenjian *text);
// One line per character: the frequency column and the shortened top line,
// or (query starting "!") the character, ": " and its components.
// KV_ERR_OPEN when the zidian cannot be opened.
KVStatus ZiListEntries(Wenjian *list, const uint32_t *codePoints, int count, int componentsForm);

// The quiz form of an entry text: with `quiz` the abridgment marks follow
// option dictHideRareInfo, the first bracketed part becomes "[???]" and
// every later one "[...]"; without it every bracketed part goes.  Then,
// wherever the entry's character (its first) stands again in a run of hanzi
// followed by pinyin of one syllable per hanzi with at least one tone, its
// syllable becomes "...".
void ZiMaskEntryForQuiz(std::string *entry, int quiz);
// Below a pronunciation question on a character with two or more readings:
// a rule line and the note that only one of the choices is right.
void PinyinNoteSeveralReadings(Wenjian *w, uint32_t c, int count);

// The source codes of references that get their work's label and a link to
// its part of the help text "references.kivaro".
std::vector<std::string> ZiReferenceSourceCodes();

// ---- item order -----------------------------------------------------------------------------
// The stored order's letters that are item letters, each once, then the
// missing letters in standard order; the standard order for anything else.
std::string NormalizeZidianCustomizationCode(const char *code);
// The order in use (normalised; the standard order when none is stored).
std::string GetZidianCustomizationCode();
// Forgets the stored order for an empty or standard code, else stores its
// normalised form (option zidianOrder).
void SetZidianCustomizationCode(const char *code);
// Binds zidianOrder to the preferences (also done on first use).
void ZidianOrderBindPreferences();
// Writes the order window's text (title "Drag elements up/down to
// customize order"): one line per item with a sample, then the restore and
// edit buttons.
void ShowZidianCustomization(Wenjian *text);
// The item letter of the order window's line at the position, or 0
// (warning "ReadZidianCustomizationCode(error)").
int ReadZidianCustomizationCode(Wenjian *text, uint32_t position);
// The same without the warning (0 for a line without an item).
int ZidianCustomizationLetterAt(Wenjian *text, uint32_t position);
// Moves item `letter` in front of item `before` (0: to the end) and stores
// the new order.
void ZidianCustomizationMove(int letter, int before);
// Command "zicu": "r" forgets the order; "s" with a code sets it; otherwise
// (or after either) the order window text is (re)written.
KVStatus ZiCustomizeCommand(Wenjian *orderWindow, const char *subcommand, const char *code);
// Forgets the stored order and the option binding (tests).
void ZiEntryResetForTest();

// (ZiInstallFillers, the registration of the character pages:
// lookup/ch_zifillers.h.)

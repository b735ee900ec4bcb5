// SPDX-License-Identifier: GPL-3.0-or-later
// The display of one line of marked-up text.
//
// Every text the program shows is UTF-8 in its own light markup: tags in
// angle brackets, triangle buttons (U+EFFF ... "|"), variant codes and
// annotation groups {a|b}.  DisplayParsedString takes one display row of
// such a line in a Disco: it splits the text into elements, lays them out
// from the pen x to the right text edge with the line-breaking rules, and
// then draws them, measures them or reports where each lies.  The row
// layout, the window drawing, hit testing and the one-line fields all go
// through this one routine, so what is measured is what is drawn.
//
// Cells: a row holds at most MARKUP_MAX_CELLS cells.  Cell k starts at byte
// offsets[k] of the line and at x xs[k]; offsets[count] and xs[count] give
// the row's end.  The arrays passed in hold MARKUP_CELL_ARRAY entries.
// Offsets are 16-bit: a display row covers at most 65535 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_color.h"

struct Disco;
struct Wenjian;

constexpr int MARKUP_MAX_CELLS = 511;
constexpr int MARKUP_CELL_ARRAY = MARKUP_MAX_CELLS + 1;

// Element kinds.
enum MarkupKind {
  MK_CHAR = 1,       // an ordinary character
  MK_BLANK = 2,      // space, tab, U+3000, center tag
  MK_HIDDEN = 3,     // closing tags, comments, <a> without href
  MK_RULE = 4,       // hr
  MK_BUTTON = 5,     // link, hide0, hide1 section, triangle button
  MK_PICTURE = 7,    // img
  MK_BIGCHAR = 8,    // one row of a big character
  MK_STROKES = 9,    // skdig
  MK_MARKS = 10,     // a character with combining accent marks
  MK_STYLE = 11,     // b i u em del s strike, opening and closing
  MK_QOV = 12,       // in-text command or value
  MK_FONT = 13,      // font colour on and off
  MK_CDL = 14,       // inline character description
  MK_VARIANT = 15,   // a character with a variant code
  MK_SELECTOR = 16,  // a character with a variation selector
  MK_CLOCK = 17,     // clock or countdown
  MK_ANNOTATION = 20 // {a|b}
};

// Mode bits of DisplayParsedString.
enum {
  MARKUP_DRAW = 1,         // draw the row
  MARKUP_ONE_LINE = 2,     // a newline does not end the line, an hr forces no row
  MARKUP_NO_CLEAR = 4,     // do not clear the background before drawing
  MARKUP_CLEAR_EDGE = 8,   // clear up to the right text edge + 1
  MARKUP_MEASURE = 16,     // layout: font tags are applied so colours carry on
  MARKUP_NO_BREAK = 32,    // an overflowing row ends before the overflowing cell
  MARKUP_NO_LIMIT = 64     // no width limit
};

// Style bits of the Disco's style byte.
enum {
  MARKUP_BOLD = 1,
  MARKUP_ITALIC = 2,
  MARKUP_UNDERLINE = 4,
  MARKUP_EMPHASIS = 8,
  MARKUP_STRIKE = 0x80  // del, s, strike
};

// A selection {start, end} in bytes relative to the line; start < end selects.
struct MarkupSel {
  uint32_t start;
  uint32_t end;
};

// ---- the display routine -------------------------------------------------------------------
// Handles the display row that begins at text (ending at its NUL) and
// answers the bytes it covers, with the newline when the row ends where the
// line does.  The pen x is the row's left edge.  Any of offsets, xs and
// count may be NULL.
uint32_t DisplayParsedString(Disco *disco, Wenjian *document, const char *text, int mode,
                             const MarkupSel *selection, uint16_t *offsets, double *xs,
                             int *count);

// ---- wrappers ------------------------------------------------------------------------------
uint32_t DisplayParsedLine(Disco *disco, const char *text);                      // mode 1
uint32_t DisplayParsedLineOf(Disco *disco, Wenjian *document, const char *text);  // mode 1
// A window row with its selection (mode 9); answers the bytes drawn.
uint32_t DisplayParsedLineTo(Disco *disco, Wenjian *document, const char *text,
                             const MarkupSel *selection);
// The same with the cells of `marked` (an input method's provisional text;
// bytes relative to the row) underlined on the row at y.
uint32_t DisplayParsedLineMarked(Disco *disco, Wenjian *document, const char *text,
                                 const MarkupSel *selection, const MarkupSel *marked, double y);
// Underlines the cells of `marked` on the row at y, from the cells a display
// call gave (offsets relative to the row, count cells).
void UnderlineCells(Disco *disco, const uint16_t *offsets, const double *xs, int count,
                    const MarkupSel *marked, double y);
// The bytes that fit on one row (mode 16).
uint32_t MeasureParsedLine(Disco *disco, Wenjian *document, const char *text);
// The same for a row of plain characters, found from the advances of its
// characters alone (remembered per character while the Disco and the faces
// stay as they are): `available` bytes are at text, and `textEnds` tells
// that the text ends after them.  -1 when the row holds something only the
// full routine lays out (tags, groups, buttons, tabs, combining marks,
// variant codes, malformed bytes); MARKUP_PLAIN_PAST when its end lies past
// the bytes given.
constexpr int64_t MARKUP_PLAIN_PAST = -2;
int64_t MeasurePlainRow(Disco *disco, Wenjian *document, const char *text, uint32_t available,
                        bool textEnds);
// The rows of plain characters that follow one another from text, each
// measured as MeasurePlainRow measures it from the pen x: up to `most` of
// them, ending after a row that ends its line or that held a character
// whose width was not known yet (it is drawn to measure it), or before one
// MeasurePlainRow would not answer.  ends[i] is where row i ends (bytes
// from text).
// Answers the rows measured; when none, *refused (may be NULL) holds
// MeasurePlainRow's answer for the first.
// uniform (may be NULL) gets for each row what it showed of its bytes (see
// MarkupUniformSpan).
struct MarkupUniformSpan;
int MeasurePlainRows(Disco *disco, Wenjian *document, const char *text, uint32_t available,
                     bool textEnds, uint32_t *ends, int most, int64_t *refused,
                     MarkupUniformSpan *uniform = nullptr);
// Learns the advances of the characters of text[0, available) that
// MeasurePlainRows has not met yet, each drawn once to measure it: up to a
// millisecond for a glyph loaded and hinted the first time, several for one
// that none of the library's faces has (looked for among the system's
// fonts).  Before each, more(context, costly) is asked whether to go on
// (`costly`: none of the library's faces has it), so that a caller with a
// time to keep looks at its clock between characters rather than between
// rows.  Answers the bytes from text after which characters may still be
// unknown (`available` when every one is known; bytes the quick measure
// never takes, and a character the bytes given cut short, count as known).
uint32_t LearnPlainWidths(Disco *disco, Wenjian *document, const char *text, uint32_t available,
                          bool (*more)(void *context, bool costly), void *context);
// Bytes that are unified ideographs (U+4E00..U+9FFF) all of one width, as
// remembered by the widths of the plain characters' `widths`th filling:
// while those widths hold and the bytes stay as they are, the rows that
// start among them are known without reading them again
// (MeasureUniformRows).  A row reports the bytes from its start up to its
// overflowing cell (`bytes` 0: not such a row).
struct MarkupUniformSpan {
  uint64_t widths;
  int32_t code;    // the width
  uint32_t bytes;
};
// The rows that follow one another from the start of `span`, from the pen
// x, each as MeasurePlainRows measures it: up to `most`, all whose
// overflowing cell lies in the span.  0 when the widths remembered are no
// longer those of the span.
int MeasureUniformRows(Disco *disco, Wenjian *document, const MarkupUniformSpan &span, uint32_t *ends,
                       int most);
// How many bytes from text on are unified ideographs, three bytes each,
// all of the width span->code (when 0 on entry, that of the first one): a
// scan that looks each width up, learning those not known yet on the way
// (each glyph measured once), without laying rows out.  span->widths is the
// filling the widths belong to (0 on entry: the present one; another than
// the present one answers 0, as the bytes counted before were of other
// widths); span->bytes gets the answer.  0 when the first is no such
// character or has no whole, positive width.
uint32_t MeasureUniformIdeographs(Disco *disco, Wenjian *document, const char *text, uint32_t available,
                                  MarkupUniformSpan *span);
// How far past byte p (= text + before) the row that holds the character
// at p ends at the latest, from the pen x: the bytes up to and including the
// first character from p at which the widths summed from p pass the room
// to the right text edge.  text holds `available` bytes of one line with no
// markup before it that could reach into them, and p is a character's
// start.  Every character before p must be an element and a cell of its
// own, at least MARKUP_MAX_CELLS of them (so a row holding p starts among
// them, its widths those of plain characters); those from p on up to the
// one after the answer must be plain with whole, non-negative widths (met
// for the first time, they are measured).  -1 when that does not hold.
int64_t PlainRowReach(Disco *disco, Wenjian *document, const char *text, uint32_t before,
                      uint32_t available);
// Whether an element of more than one character (a tag, a group, a
// button) that begins in text[0, at) may reach past `at`.  text is
// NUL-terminated where the line or the text ends, and holds at least
// UINT16_MAX bytes after `at` unless it ends sooner: no element longer
// than that lies in a row, so none that begins before `at` reaches past it
// as far as the whole text would tell.
bool MarkupReachesPast(const char *text, uint32_t at);
// The cells of a window row, nothing drawn (mode 0); answers the cell count.
int HitTestParsedLine(Disco *disco, Wenjian *document, const char *text, uint16_t *offsets,
                      double *xs);
// Draws a one-line field and answers its cells (mode 11).
int HitTestParsedString(Disco *disco, const char *text, const MarkupSel *selection,
                        uint16_t *offsets, double *xs);
// The cells of a one-line field, nothing drawn (mode 10).
int HitTestParsedField(Disco *disco, const char *text, const MarkupSel *selection,
                       uint16_t *offsets, double *xs);
// A title-bar row, cut without a break search (mode 33).
uint32_t DisplayParsedTitle(Disco *disco, const char *text);
// A caption drawn with the row height set to size (at least 26; a smaller
// size raises the pen by (26 - size) / 2); pen y and row height restored.
uint32_t DisplayParsedButton(Disco *disco, const char *text, int size);
// The width of the text up to its first newline, the element widths summed
// without wrapping; the style byte is restored.
double ParsedStringWidth(Disco *disco, const char *text);
double ParsedStringWidthOf(Disco *disco, Wenjian *document, const char *text);

// ---- the annotation flag ----------------------------------------------------------------------
// Set while laying out a line that holds an annotation group; the row
// layout reads it after measuring a row.
void MarkupClearAltFlag();
int MarkupAltFlag();
// Forgets the measurements cached for annotation rows (fonts or sizes changed).
void MarkupForgetMetrics();

// ---- the style stack (two deep) ------------------------------------------------------------------
// Saves the Disco's colour pair pointer, saved and temporary pairs, the
// colours-saved flag, style and closed-style bytes; ignored when two are saved.
void StylePush(Disco *disco);
void StylePop(Disco *disco);   // restores and removes the top
void StyleDrop();              // removes the top without restoring
int StyleDepth();
// Around the upper row of an annotation line: only style tags, font tags
// and groups are drawn, without underline or strike.
void StyleBegin(Disco *disco);
void StyleEnd(Disco *disco);
int MarkupInAnnotationRow();
// Sets the annotation-row mode; answers the previous one (the group drawer
// leaves it while it draws an alternative).
int MarkupSetAnnotationRow(int on);
// The kind of the element a tag at p makes in a row where tags are markup,
// and its length in bytes (a closed hidden section runs through its
// closing tag); 0 when the tag is no markup and shows as its characters.
int MarkupTagKind(const char *p, uint32_t *length);
// The style bit of a style tag that begins the text (0 for none); *closing
// tells a closing tag.
int MarkupStyleBit(const char *tag, int *closing);

// ---- colours -------------------------------------------------------------------------------------
// The pair a selection is drawn in: the given pair for a text without a
// window or in the active main window; otherwise the foreground stays and
// the background is blended toward the current foreground.
void MarkupHighlight(Disco *disco, Wenjian *document, KVColorPair *highlight);
// Whether the tag begins with a font tag (1 opening, 2 closing, 0 none);
// with parse, an opening tag's colour goes to *color (*hasColor 1).
int MarkupFontTag(const char *tag, uint32_t *color, int *hasColor, int parse);
// Applies a font tag to the Disco's colours.
void MarkupApplyFont(Disco *disco, const char *tag);

// ---- observing the drawing (tests) ---------------------------------------------------------------
enum MarkupDrawWhat {
  MARKUP_DREW_CELL = 1,       // a cell handed to its element drawer
  MARKUP_DREW_HIGHLIGHT = 2,  // the selection's background, x .. x + width
  MARKUP_DREW_UNDERLINE = 3,
  MARKUP_DREW_STRIKE = 4,
  MARKUP_DREW_PILCROW = 5,
  MARKUP_DREW_OVERSTRIKE = 6  // a bold cell drawn again, shifted
};
struct MarkupDrawEvent {
  int what;            // MarkupDrawWhat
  int kind;            // the cell's element kind (cells)
  const char *text;    // the element's bytes (cells), length bytes long
  uint32_t length;
  uint32_t offset;     // byte offset in the line (cells)
  double x, y, width;  // where it went
  uint8_t style;       // the Disco's style byte when drawn
  uint32_t fore, back; // the Disco's colours when drawn
};
typedef void (*MarkupDrawRecorder)(void *data, const MarkupDrawEvent *event);
// Every drawing step of the display is reported to the recorder while one
// is set (NULL: none).
void MarkupSetDrawRecorderForTest(MarkupDrawRecorder recorder, void *data);
// Runs of characters of one width are checked with the processor's vector
// instructions where it has them; off, with the scalar form everywhere.
void MarkupSetVectorRunsForTest(bool on);
// How many elements have been measured (classified with their width) since
// the start, the elements a center tag measures included.
uint64_t MarkupElementsMeasured();
// Forgets the widths kept of lines measured (fonts or sizes changed).
void MarkupForgetLineWidths();

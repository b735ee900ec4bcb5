// SPDX-License-Identifier: GPL-3.0-or-later
// Markup elements: the widths of buttons, big characters, clocks and
// annotation groups, and the drawing of one display cell.
//
// The text display lays a line out into cells and hands each cell to
// MarkupDrawElement, which draws it at the pen with the cell's width.  The
// system's own looks (shaded triangle buttons, big characters from their
// descriptions, running clocks, the measured drop of annotation rows) are
// drawn here as their plain forms: the button's plain character, the big
// character's glyph, the clock's text, the alternative centred in its cell.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_bitmap.h"
#include "core/ch_err.h"

struct Disco;
struct Wenjian;

constexpr int BIGCHAR_MAX_ROWS = 100;
constexpr int MARKUP_ALT_MAX = 2999;      // bytes of an alternative drawn
constexpr int MARKUP_QOV_VALUE_MAX = 2999;
constexpr int CLOCK_TOTAL_DEFAULT = 600;  // seconds of a countdown's span

// ---- big characters ------------------------------------------------------------------------
// The tag's row attribute a/b with 0 < a <= b <= 100: KV_OK-like 1, else 0.
int BigCharRows(const char *tag, int *a, int *b);
// The length of a big tag with a zi attribute and valid rows that begins
// the text, else 0.
size_t IsBigCharTag(const char *text);
// The element width: b * rowhi, or one cell for b = 1 or invalid rows.
int BigCharRowHeight(const Disco *disco, const char *tag);

// Where the description of a big character lies relative to the slice of
// row a (of b) in a cell of widthPx device pixels and rows of rowPx: a
// square of side (widthPx - widthPx / 4) rounded down to even, centred in
// the b rows, shifted up by a - 1 rows.
void BigCharSliceBox(int widthPx, int rowPx, int a, int b, KVRect *box);
// Draws row a of the big character at the pen: the slice from the
// character's description, else (no description, or it cannot be drawn)
// the font's glyph in the top row.  The pen moves on by the width.
void DrawBigChar(Disco *disco, const char *tag, double width);
// The largest slice bitmap made since the last reset, in bytes (tests).
size_t MarkupBigCharLargestBitmapForTest(int reset);

// ---- triangle buttons ------------------------------------------------------------------------
// The shape's description (0..9; anything else is shape 3).
const char *TriangleShapeCdl(int shape);
// Draws the description into the byte map as coverage, in the square
// (x, y, side); pass 0 is the whole glyph, passes 1..8 narrower outlines
// toward the centre.  Not KV_OK when the description cannot be drawn.
typedef KVStatus (*ButtonGlyphPainter)(const char *cdl, int pass, KVBitmap *coverage, int x, int y,
                                       int side);
// The shaded glyph needs the description reader and the drawing walk; until
// a painter is set buttons draw their plain character.
void MarkupSetButtonGlyphPainter(ButtonGlyphPainter painter);
// The painter of the program: the description drawn by the strokes drawer,
// each later pass a narrower square toward the centre.
KVStatus MarkupStrokeButtonPainter(const char *cdl, int pass, KVBitmap *coverage, int x, int y,
                                   int side);
// Draws the button glyph of the element (its shape attribute) at the pen:
// the plain character with the hanzi font setting 'p', when printing or
// without a painter; else the glyph shaded from its rim to its centre in
// the title colours.  A description that does not draw warns
// "RegenerateTriangleColorBitmap" and leaves the cell in the background.
// The shaded glyphs are kept as painted, under everything their pixels
// follow (painter, shape, size, background and title colours), the 16 used
// last.
void RegenerateTriangleColorBitmap(Disco *disco, int width, const char *element);
// Forgets the glyphs kept (the painter's drawing changed where the key
// cannot tell).
void MarkupForgetButtons();

// ---- clocks ----------------------------------------------------------------------------------
// Program-wide countdown span in seconds (600 until a total attribute sets it).
int ClocksTotal();
void ClocksSetTotal(int seconds);
// The seconds of a clock tag's value (m:s, or x/y of the total); applies a
// total attribute first.  -1 without a value; -2 with an error, its text in
// *error (may be NULL).
int ClockValueSeconds(const char *tag, const char **error);
// The width of a clock element: its sample text measured as markup.
int MarkupClockWidth(Disco *disco, const char *tag);

// ---- annotation groups -------------------------------------------------------------------------
// For a group text "{a|b}": the start of alternative a (which 0) or b
// (which 1) and its length in *length.
const char *MarkupAltSplit(const char *group, int which, size_t *length);
// The width of an alternative measured as markup.
double MarkupAltWidth(Disco *disco, Wenjian *document, const char *group, int which);

// ---- drawing one cell ----------------------------------------------------------------------------
// Draws the element (length bytes at text) of the kind at the pen in a cell
// of the width.
void MarkupDrawElement(Disco *disco, Wenjian *document, const char *text, size_t length,
                       int kind, double width);
// Draws a code point in the colour faded toward the background.
void MarkupBlendColour(Disco *disco, uint32_t codePoint, int width);
// The faded foreground: each channel back * d + fore * (1 - d), d = 0.7 for
// rows up to 40 pixels, else 0.8.
uint32_t MarkupFadedColour(const Disco *disco);

// Flag protocol on the clocks-running flag: set when clocks are started and
// whenever a running clock is drawn; the tick's once-a-second redraw clears
// it before each pass.
int ClocksRunning(int op);
// Starts the clocks now (OsClockSeconds): after asking "Start the clocks
// again?" when they were started more than 2 seconds ago (Cancel changes
// nothing); sets the running flag and redraws every window.
void ClocksStart();
int ClocksStarted();
int64_t ClocksStartTime();  // 0 when not started
void ClocksResetForTest();

// How far an annotation row's alternative is lowered: measured from the ink
// of "g" once per row height, 2 less with smoothing (not when printing).
int MarkupAnnotationDrop(Disco *disco);

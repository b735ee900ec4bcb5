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

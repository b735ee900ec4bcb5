// SPDX-License-Identifier: GPL-3.0-or-later
// Fonts and character glyphs: where each character's glyph comes from.
//
// Every character is drawn one at a time into a cell at the pen of a Disco;
// the same call measures when the cell width is 0.  FontDrawChar picks the
// source character by character: the program's own line drawings for the
// Yijing and Taixuanjing symbols, the system font, a FreeType font file
// (windows/ch_fontfile), the bitmap fonts (Extension B/C bitmaps in the
// Fonts folder, the HBF font of windows/ch_hbf), the stroked font of
// character descriptions, and at last an empty cut-corner box.
//
// Cell: the pen is the cell's top left; a full-width cell is
// (rowhi * 7 + 6) / 8 wide (FontBaseline, also a row's baseline offset).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_bitmap.h"
#include "core/ch_err.h"

struct Disco;
struct Miaomiao;

extern const char kFontExtBFile[];  // "cjkxb128.bin": U+20000..U+2A6D6
extern const char kFontExtCFile[];  // "cjkxc128.bin": U+2A700..U+2B734
// The private characters that mark the five stroke classes (heng shu pie
// dian zhe) on the radical pages; each is drawn as its class's stroke.
constexpr uint32_t FONT_STROKE_CLASS_FIRST = 0xF100;
constexpr uint32_t FONT_STROKE_CLASS_LAST = 0xF104;
constexpr int FONT_EXT_GLYPH = 128;  // the Extension B/C bitmaps are 128 x 128, 2048 bytes

// The standard width of a full-width character, also the baseline offset of
// a row: (rowhi * 7 + 6) / 8.
int FontBaseline(const Disco *disco);
int DiscoBaseline(const Disco *disco);
// The width of a space: spaceWidth when set, else 6 below rowhi 26, 8 below
// 34, else ((rowhi + 2) / 4 + 1) rounded down to even.
int DiscoSpaceWidth(const Disco *disco);

// ---- drawing and measuring one character ------------------------------------------------
// Draws the character in a cell of width w at the pen and answers the width
// drawn (w; for a full-width ASCII form the width of its ASCII letter); with
// w = 0 draws nothing and answers the width it needs.
int FontDrawChar(Disco *disco, uint32_t codePoint, int width);
// The width a character needs (FontDrawChar with w = 0).
int FontDrawCharPlain(Disco *disco, uint32_t codePoint);
// A character with a variant number: from the stroked font when it holds
// that variant (not for the line-drawn symbols), else FontDrawChar.
int FontDrawCodePoint(Disco *disco, uint32_t codePoint, uint32_t variant, int width);
// A Latin character through the pinyin font setting.
int FontDrawCharWithFont(Disco *disco, uint32_t codePoint, int width);
// A base letter and up to three marks above or below it (UTF-8), in the
// cell; the pen ends at the cell's right edge.
void FontDrawWithMarks(Disco *disco, const char *text, int width);
// An inline character description (markup's cdl tag); one that does not
// parse, or has no strokes, draws U+FFFD from the stroked font.
void FontDrawCdlXml(Disco *disco, const char *xml, int width);
// The description of (code point, variant) from the stroked font in the
// cell; nothing when the font lacks it.
void FontDrawStrokedChar(Disco *disco, uint32_t codePoint, uint32_t variant, int width);
// Code points up to U+33FF in a cell of other than the standard width are
// fitted to the cell (FontDrawCdlInCell); others FontDrawStrokedChar.
void FontDrawCdlChar(Disco *disco, uint32_t codePoint, uint32_t variant, int width);
// A description in a square box centred in the cell.
void FontDrawStrokedFontChar(Disco *disco, Miaomiao *description, int width);
// A description fitted to a narrow or wide cell.
void FontDrawCdlInCell(Disco *disco, uint32_t codePoint, uint32_t variant, int width);
// A 128 x 128 bitmap of Extension B or C, else the HBF font's glyph, scaled
// into the cell; KV_OK when one was drawn.
KVStatus FontExtBitmap(Disco *disco, uint32_t codePoint, int width);
// Scales a 1-bit square bitmap of size x size into the cell: to 7w/8 with
// shrink, else w, centred.
void FontDrawExtBitmapScaled(Disco *disco, const KVBitmap *bitmap, int size, int width,
                             int shrink);
// For a letter with a dot below, the base letter and U+0323 as UTF-8 into
// the buffer (at least 8 bytes): KV_OK; else KV_NOT_OK.
KVStatus FontDotBelowSplit(uint32_t codePoint, char *buffer);

// ---- classes ---------------------------------------------------------------------------------
// Characters drawn by the pinyin font setting.
int FontIsLatinChar(uint32_t codePoint);
// U+0001..U+0008, U+000B, U+000C, U+000E..U+001F, U+007F..U+009F, U+00A9,
// U+00AE.
int FontIsControlChar(uint32_t codePoint);
// The symbols drawn as lines: trigrams, mono- and digrams, hexagrams (also
// the private codes U+F000..U+F03F) and the Taixuanjing symbols.
int FontIsLineSymbol(uint32_t codePoint);

// ---- flags -------------------------------------------------------------------------------------
// Set by the text display while it overstrikes a bold cell.
int FontOverstrikeFlag(int op);
// Descriptions drawn straight through the Disco (default 1); 0: through a
// bitmap.  Kept only in memory.
int FontDirectDrawing(int op);
// Closes the Extension B/C files so the next look-up opens them again
// (tests).
void FontResetForTest();

// At launch: the stroked font (reported when it fails), then the saved
// pinyin and hanzi fonts with silent fallbacks (windows/ch_fontfile).
void FontLoadStroked();
// Begins loading the stroked font's descriptions on a thread of their own,
// as early as the dictionary folder is known; FontLoadStroked then leaves
// that load be, and the first use of the descriptions waits for it (a
// failure is reported there, as FontLoadStroked reports it).
void FontLoadStrokedAhead();

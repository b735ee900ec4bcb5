// Fonts and character glyphs: what the text display needs of them.
//
// Every character is drawn one at a time into a cell at the pen of a Disco;
// the same call measures when the cell width is 0.  Until the glyph sources
// (font files, bitmap fonts, stroked font) land, advances follow fixed cell
// rules so that layout is the same on every machine:
//   a full-width cell is (rowhi * 7 + 6) / 8 pixels (FontBaseline);
//   Latin and pinyin letters (up to U+03FF, U+1E00..U+1EFF) take half a cell;
//   spaces take the Disco's space width or their fraction of it;
//   everything else (hanzi, kana, symbols) takes one cell.
// Drawing asks the platform's system font for the glyph and frames an empty
// box where it has none.
#pragma once

#include <cstdint>

struct Disco;

// The standard width of a full-width character, also the baseline offset of
// a row: (rowhi * 7 + 6) / 8.
int FontBaseline(const Disco *disco);
int DiscoBaseline(const Disco *disco);
// The width of a space: spaceWidth when set, else 6 below rowhi 26, 8 below
// 34, else ((rowhi + 2) / 4 + 1) rounded down to even.
int DiscoSpaceWidth(const Disco *disco);

// Draws the character in a cell of width w at the pen and answers w; with
// w = 0 draws nothing and answers the width it needs.
int FontDrawChar(Disco *disco, uint32_t codePoint, int width);
// The width a character needs (FontDrawChar with w = 0).
int FontDrawCharPlain(Disco *disco, uint32_t codePoint);
// Flag protocol: set by the text display while it overstrikes a bold cell.
int FontOverstrikeFlag(int op);

// Loads the stroked font (character descriptions drawn as strokes).
// Stand-in until font files land: loads nothing.
void FontLoadStroked();

// SPDX-License-Identifier: GPL-3.0-or-later
// The drawing colours and the colour texts.
//
// Colours are 0x00RRGGBB words.  The display reads the option colours
// through getters that answer the address of the stored word, so a later
// change (preferences, the colour chooser) is seen without asking again.
// Foreground and background colours that go together are stored as a
// KVColorPair, the record a drawing context points at.
//
// Preferences form: "%hX %hX %hX", each 8-bit component times 256 (red 0xFF
// is written "FF00"); only the high byte of each number is kept on reading.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"

struct KVColorPair {
  uint32_t fg;  // 0x00RRGGBB
  uint32_t bg;
};

// ---- the 3D look -----------------------------------------------------------------
// Flag protocol on the 3D look (default 1, saved as optThreeD).  While on,
// the text pair and the normal background are the grey face and its text.
int OptThreeD(int op);
// Flag protocol on colour tags in exported HTML (default 1, memory only).
int OptColorTags(int op);

// ---- getters ---------------------------------------------------------------------------
KVColorPair *ColorGetNormal();     // {colorNormal, colorNormalBG}
KVColorPair *ColorGetText();       // the 3D pair while 3D is on, else the normal pair
uint32_t *ColorGetNormalBG();      // the 3D face while 3D is on, else colorNormalBG
KVColorPair *ColorGetHighlight();  // {colorHighlight, colorHighlightBG}
KVColorPair *ColorGetTitle();      // {colorTitle, colorTitleBG}
KVColorPair *ColorGetPrintText();  // black on white, for printing without colour
uint32_t *ColorGet3DLight();
uint32_t *ColorGet3DDark();
uint32_t *ColorGet3DPale();
uint32_t *ColorGet3DShadow();
uint32_t *ColorGetStroke();    // stroke and stroke background are adjacent words:
uint32_t *ColorGetStrokeBG();  // ColorGetStroke()[1] == *ColorGetStrokeBG()
uint32_t *ColorGetToolbar();

// ---- preferences setters and formatters ----------------------------------------------------
// Each setter reads the preferences form; the colour changes only when all
// three numbers scan.  Answers the number of fields scanned (3 on success).
int ColorSetNormal(const char *text);
int ColorSetNormalBG(const char *text);
int ColorSetStroke(const char *text);
int ColorSetStrokeBG(const char *text);
int ColorSetHighlight(const char *text);
int ColorSetHighlightBG(const char *text);
int ColorSetTitle(const char *text);
int ColorSetTitleBG(const char *text);
int ColorSetToolbar(const char *text);
// Each formatter answers the colour in the preferences form, in ONE shared
// static 16-byte buffer: every call overwrites the text of the previous one.
const char *ColorFormatNormal();
const char *ColorFormatNormalBG();
const char *ColorFormatStroke();
const char *ColorFormatStrokeBG();
const char *ColorFormatHighlight();
const char *ColorFormatHighlightBG();
const char *ColorFormatTitle();
const char *ColorFormatTitleBG();
const char *ColorFormatToolbar();
// The preferences form of rgb, in the shared buffer above.
const char *ColorFormat16(uint32_t rgb);
// Reads the preferences form; *rgb changes only when all three numbers scan.
// Answers the number of fields scanned.
int ColorParse16(const char *text, uint32_t *rgb);
// Every colour and the 3D flag back to the defaults (tests, restore).
void ColorResetDefaults();

// ---- colour texts ----------------------------------------------------------------------------
// "#rrggbb", a colour name (17, any ASCII case), or "rrggbb".  KV_OK, or
// KV_NOT_OK with *rgb unchanged.
KVStatus ColorParseName(const char *text, uint32_t *rgb);
KVStatus ColorParseInto(uint32_t *rgb, const char *text);
// Sets the pair's background from the text.
KVStatus ColorParseIntoRecord(KVColorPair *pair, const char *text);
// Sets both; KV_NOT_OK when either text fails (that word left unchanged).
KVStatus ColorParsePair(KVColorPair *pair, const char *foreground, const char *background);
// "#rrggbb" in lower case, bounded by size.
void ColorFormatHex(char *buffer, size_t size, uint32_t rgb);
// A random colour in a static word (each call overwrites it).
uint32_t *ColorRandom();

// ---- blends ------------------------------------------------------------------------------------
// Per component (over * percent + under * (100 - percent)) / 100, truncated;
// percent is clamped to 0..100.
void ColorBlendPercent(const uint32_t *under, const uint32_t *over, int percent, uint32_t *out);
// Per component b * (1 - fraction) + a * fraction, truncated (fraction 1: a);
// fraction is clamped to 0..1.
uint32_t ColorMix(uint32_t a, uint32_t b, double fraction);
// 256 anti-aliasing steps, entry 0 the background and 255 the foreground.
// Entries are packed for 32-bit pixels: red in bits 8-15, green 16-23, blue
// 24-31, bits 0-7 zero.
void ColorGradient256(uint32_t table[256], uint32_t foreground, uint32_t background);

// The HTML font tags for a colour letter (a aqua, b blue, f fuchsia, g green,
// i olive, l lime, n navy, o orange, p purple, r red, s silver, t teal,
// w white, y yellow, else black), or two empty texts while colour tags are
// off.  The texts are static: the opening one is overwritten by the next call.
void HtmlColorTags(const char **open, const char **close, int letter);

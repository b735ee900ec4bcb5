// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ch_color.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ch_opt.h"
#include "core/ch_str.h"

// ---- the colours ---------------------------------------------------------------------

namespace {

// One static record holds the program's colours as 0xRRGGBB values, together with two option
// flags. The getters return pointers into that record, so a write through them changes the setting
// itself. The setters and formatters convert the same fields to and from text with three 16-bit
// hexadecimal numbers, as the preferences form uses. The remaining functions mostly work on values
// passed in: they parse colour names and hexadecimal colours, blend colours and build a 256-entry
// gradient. The HTML tags depend on one of the flags.
struct ColorDefaults {
  KVColorPair normal{0x000000, 0xFFFFFF};
  KVColorPair threeD{0x000000, 0xC0C0C0};  // {3D text, 3D face}
  KVColorPair highlight{0xFFFFFF, 0x008000};
  KVColorPair title{0xFFFF80, 0x0000FF};
  KVColorPair print{0x000000, 0xFFFFFF};
  uint32_t stroke[2]{0x000000, 0xFFFFFF};  // {stroke, stroke background}
  uint32_t light = 0xFFFFFF;
  uint32_t dark = 0x000000;
  uint32_t pale = 0xDFDFDF;
  uint32_t shadow = 0x808080;
  uint32_t toolbar = 0x004080;
  int optThreeD = 1;
  int optColorTags = 1;
};

ColorDefaults colors;

}  // namespace

// Overwrites the record in place, option flags included, so pointers handed out earlier stay valid
// and see the defaults.
void ColorResetDefaults() { colors = ColorDefaults{}; }

int OptThreeD(int op) { return OptFlagOp(&colors.optThreeD, op); }
int OptColorTags(int op) { return OptFlagOp(&colors.optColorTags, op); }

KVColorPair *ColorGetNormal() { return &colors.normal; }
// The choice is made at the time of the call; a pointer kept while the 3D option changes still
// refers to the old pair.
KVColorPair *ColorGetText() { return colors.optThreeD ? &colors.threeD : &colors.normal; }
// Follows the same option as ColorGetText. ColorSetNormalBG writes normal.bg regardless, so its
// effect does not show here while the option is on.
uint32_t *ColorGetNormalBG() { return colors.optThreeD ? &colors.threeD.bg : &colors.normal.bg; }
KVColorPair *ColorGetHighlight() { return &colors.highlight; }
KVColorPair *ColorGetTitle() { return &colors.title; }
KVColorPair *ColorGetPrintText() { return &colors.print; }
uint32_t *ColorGet3DLight() { return &colors.light; }
uint32_t *ColorGet3DDark() { return &colors.dark; }
uint32_t *ColorGet3DPale() { return &colors.pale; }
uint32_t *ColorGet3DShadow() { return &colors.shadow; }
uint32_t *ColorGetStroke() { return &colors.stroke[0]; }
uint32_t *ColorGetStrokeBG() { return &colors.stroke[1]; }
uint32_t *ColorGetToolbar() { return &colors.toolbar; }

// ---- the preferences form -------------------------------------------------------------------

static uint32_t Red(uint32_t rgb) { return rgb >> 16 & 0xFF; }
static uint32_t Green(uint32_t rgb) { return rgb >> 8 & 0xFF; }
static uint32_t Blue(uint32_t rgb) { return rgb & 0xFF; }
static uint32_t Pack(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }

// "FF00 FF00 FF00" and its NUL fit.
constexpr size_t kFormatBufferSize = 16;
// Shared by all the ColorFormat functions for the form: a result lasts only until the next such
// call and must be copied if two are needed together.
static char formatBuffer[kFormatBufferSize];

const char *ColorFormat16(uint32_t rgb) {
  // Each 8-bit component becomes the high byte of a 16-bit number, without leading zeros: 0x008000
  // gives "0 8000 0".
  snprintf(formatBuffer, sizeof formatBuffer, "%hX %hX %hX",
           static_cast<unsigned short>(Red(rgb) << 8), static_cast<unsigned short>(Green(rgb) << 8),
           static_cast<unsigned short>(Blue(rgb) << 8));
  return formatBuffer;
}

int ColorParse16(const char *text, uint32_t *rgb) {
  if (!text || !rgb) return 0;
  unsigned short r, g, b;
  int fields = sscanf(text, "%hX %hX %hX", &r, &g, &b);
  // sscanf answers EOF, a negative number, for empty text; callers get 0 fields instead.
  if (fields < 0) return 0;
  // The colour changes only when all three numbers were read, so 3 is the one result that means
  // success. The low bytes are dropped: both FF00 and FFFF give 0xFF.
  if (fields == 3) *rgb = Pack(r >> 8, g >> 8, b >> 8);
  return fields;
}

int ColorSetNormal(const char *text) { return ColorParse16(text, &colors.normal.fg); }
int ColorSetNormalBG(const char *text) { return ColorParse16(text, &colors.normal.bg); }
int ColorSetStroke(const char *text) { return ColorParse16(text, &colors.stroke[0]); }
int ColorSetStrokeBG(const char *text) { return ColorParse16(text, &colors.stroke[1]); }
int ColorSetHighlight(const char *text) { return ColorParse16(text, &colors.highlight.fg); }
int ColorSetHighlightBG(const char *text) { return ColorParse16(text, &colors.highlight.bg); }
int ColorSetTitle(const char *text) { return ColorParse16(text, &colors.title.fg); }
int ColorSetTitleBG(const char *text) { return ColorParse16(text, &colors.title.bg); }
int ColorSetToolbar(const char *text) { return ColorParse16(text, &colors.toolbar); }

const char *ColorFormatNormal() { return ColorFormat16(colors.normal.fg); }
const char *ColorFormatNormalBG() { return ColorFormat16(colors.normal.bg); }
const char *ColorFormatStroke() { return ColorFormat16(colors.stroke[0]); }
const char *ColorFormatStrokeBG() { return ColorFormat16(colors.stroke[1]); }
const char *ColorFormatHighlight() { return ColorFormat16(colors.highlight.fg); }
const char *ColorFormatHighlightBG() { return ColorFormat16(colors.highlight.bg); }
const char *ColorFormatTitle() { return ColorFormat16(colors.title.fg); }
const char *ColorFormatTitleBG() { return ColorFormat16(colors.title.bg); }
const char *ColorFormatToolbar() { return ColorFormat16(colors.toolbar); }

// ---- colour texts -------------------------------------------------------------------------------

struct ColorName {
  const char *name;
  uint32_t rgb;
};

static const ColorName kColorNames[] = {
    {"red", 0xFF0000},    {"blue", 0x0000FF},   {"green", 0x008000},  {"yellow", 0xFFFF00},
    {"purple", 0x800080}, {"black", 0x000000},  {"white", 0xFFFFFF},  {"silver", 0xC0C0C0},
    {"gray", 0x808080},   {"maroon", 0x800000}, {"fuchsia", 0xFF00FF}, {"lime", 0x00FF00},
    {"olive", 0x808000},  {"navy", 0x000080},   {"teal", 0x008080},   {"aqua", 0x00FFFF},
    {"orange", 0xFFA500},
};

static int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Three two-digit hexadecimal components; what follows them is ignored.
static bool ParseHex6(const char *text, uint32_t *rgb) {
  uint32_t value = 0;
  for (int i = 0; i < 6; ++i) {
    int digit = HexValue(text[i]);
    // The terminating NUL is no digit either, so short text stops the loop before anything past
    // its end is read, and *rgb keeps its value.
    if (digit < 0) return false;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  *rgb = value;
  return true;
}

KVStatus ColorParseName(const char *text, uint32_t *rgb) {
  if (!text || !rgb) return KV_NOT_OK;
  // After a '#' only hexadecimal digits are accepted; names are not tried.
  if (text[0] == '#') return ParseHex6(text + 1, rgb) ? KV_OK : KV_NOT_OK;
  for (const ColorName &entry : kColorNames) {
    if (StrCaseCompare(text, entry.name) == 0) {
      *rgb = entry.rgb;
      return KV_OK;
    }
  }
  // Text that matches no name may still be six digits without the '#'.
  return ParseHex6(text, rgb) ? KV_OK : KV_NOT_OK;
}

KVStatus ColorParseInto(uint32_t *rgb, const char *text) { return ColorParseName(text, rgb); }

KVStatus ColorParseIntoRecord(KVColorPair *pair, const char *text) {
  // Only the background is parsed and stored; the foreground stays as it was.
  return pair ? ColorParseName(text, &pair->bg) : KV_NOT_OK;
}

KVStatus ColorParsePair(KVColorPair *pair, const char *foreground, const char *background) {
  if (!pair) return KV_NOT_OK;
  KVStatus fg = ColorParseName(foreground, &pair->fg);
  // Parsed even if the foreground failed, so one half of the pair may change although the result
  // is KV_NOT_OK. The failing half keeps its old colour.
  KVStatus bg = ColorParseName(background, &pair->bg);
  return fg == KV_OK && bg == KV_OK ? KV_OK : KV_NOT_OK;
}

void ColorFormatHex(char *buffer, size_t size, uint32_t rgb) {
  // The full text takes 8 bytes with its NUL; a smaller buffer receives a shortened one.
  if (buffer && size) snprintf(buffer, size, "#%02x%02x%02x", Red(rgb), Green(rgb), Blue(rgb));
}

// Every call returns the same address, so a new colour replaces the one before it.
uint32_t *ColorRandom() {
  static uint32_t random;
  random = static_cast<uint32_t>(rand()) & 0xFFFFFF;
  return &random;
}

// ---- blends ------------------------------------------------------------------------------------

void ColorBlendPercent(const uint32_t *under, const uint32_t *over, int percent, uint32_t *out) {
  if (!under || !over || !out) return;
  // The limit also keeps 100 - p from wrapping round in unsigned arithmetic.
  uint32_t p = percent < 0 ? 0 : percent > 100 ? 100 : static_cast<uint32_t>(percent);
  // The percentage is the weight of the second colour, rounded down: 50 percent of 255 over 0
  // gives 127.
  auto blend = [p](uint32_t u, uint32_t o) { return (o * p + u * (100 - p)) / 100; };
  *out = Pack(blend(Red(*under), Red(*over)), blend(Green(*under), Green(*over)),
              blend(Blue(*under), Blue(*over)));
}

// Here the fraction is the weight of the first colour, the reverse of ColorBlendPercent: 1 gives a
// and 0 gives b. Values outside 0 to 1 are limited to that range.
uint32_t ColorMix(uint32_t a, uint32_t b, double fraction) {
  double f = fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
  auto mix = [f](uint32_t ca, uint32_t cb) {
    return static_cast<uint32_t>(cb * (1 - f) + ca * f);
  };
  return Pack(mix(Red(a), Red(b)), mix(Green(a), Green(b)), mix(Blue(a), Blue(b)));
}

// Components are first taken as v * 256 / 257, so full intensity (255)
// counts as 254.00...
static double GradientComponent(uint32_t v) { return v * 256.0 / 257.0; }

void ColorGradient256(uint32_t table[256], uint32_t foreground, uint32_t background) {
  if (!table) return;
  const uint32_t fg[3] = {Red(foreground), Green(foreground), Blue(foreground)};
  const uint32_t bg[3] = {Red(background), Green(background), Blue(background)};
  // Red, green and blue land in bits 8-15, 16-23 and 24-31.
  const int shifts[3] = {8, 16, 24};
  for (int i = 0; i < 256; ++i) {
    // Entry 0 is the background and entry 255 the foreground.
    double f = i / 255.0;
    uint32_t entry = 0;
    for (int c = 0; c < 3; ++c) {
      double from = GradientComponent(bg[c]), to = GradientComponent(fg[c]);
      // The cast drops the fraction, so 255 ends up as 254. For black on white, entry 0 is
      // 0xFEFEFE00 and entry 255 is 0.
      entry |= static_cast<uint32_t>(from + (to - from) * f) << shifts[c];
    }
    table[i] = entry;
  }
}

// ---- HTML colour tags ---------------------------------------------------------------------------

struct ColorLetter {
  char letter;
  const char *name;
};

static const ColorLetter kColorLetters[] = {
    {'a', "aqua"},  {'b', "blue"},   {'f', "fuchsia"}, {'g', "green"}, {'i', "olive"},
    {'l', "lime"},  {'n', "navy"},   {'o', "orange"},  {'p', "purple"}, {'r', "red"},
    {'s', "silver"}, {'t', "teal"},  {'w', "white"},   {'y', "yellow"},
};

void HtmlColorTags(const char **open, const char **close, int letter) {
  static char openTag[40];
  // Stays in force for any letter not in the table, capitals included, since the comparison is
  // exact.
  const char *name = "black";
  for (const ColorLetter &entry : kColorLetters)
    if (entry.letter == letter) name = entry.name;
  // With the option off both results are empty strings rather than null, so a caller can insert
  // them all the same.
  if (!colors.optColorTags) {
    if (open) *open = "";
    if (close) *close = "";
    return;
  }
  // The opening tag is in a static buffer that the next call overwrites, so it must be used or
  // copied before another letter is asked for. The longest name, "fuchsia", needs 23 of the 40
  // bytes.
  snprintf(openTag, sizeof openTag, "<font color='%s'>", name);
  if (open) *open = openTag;
  if (close) *close = "</font>";
}

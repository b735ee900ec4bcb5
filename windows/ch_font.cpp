#include "windows/ch_font.h"

#include "core/ch_opt.h"
#include "core/ch_utf8.h"
#include "shell/os.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"

namespace {

constexpr int SPACE_ROW_SMALL = 26;   // rows below this: a 6-pixel space
constexpr int SPACE_ROW_MEDIUM = 34;  // rows below this: an 8-pixel space
constexpr int SPACE_WIDTH_SMALL = 6;
constexpr int SPACE_WIDTH_MEDIUM = 8;
constexpr uint32_t LATIN_LAST = 0x03FF;
constexpr uint32_t LATIN_EXTRA_FIRST = 0x1E00;  // Latin Extended Additional (dots below)
constexpr uint32_t LATIN_EXTRA_LAST = 0x1EFF;
constexpr uint32_t PILCROW = 0x00B6;

int overstrike = 0;

bool IsHalfWidth(uint32_t cp) {
  return cp <= LATIN_LAST || (cp >= LATIN_EXTRA_FIRST && cp <= LATIN_EXTRA_LAST);
}

// Measuring of the spaces: fractions of the space width s.
int SpaceAdvance(const Disco *disco, uint32_t cp, bool *isSpace) {
  int s = DiscoSpaceWidth(disco);
  bool small = disco->spaceWidth == 0 && disco->rowhi < SPACE_ROW_MEDIUM;
  *isSpace = true;
  switch (cp) {
    case '\t': case ' ': case 0x00A0: case 0x2000: case 0x2002: return s;
    case 0x2001: case 0x2003: return 2 * s;
    case 0x2004: return 2 * s / 3;
    case 0x2005: return s / 2;
    case 0x2006: case 0x2009: return small ? 3 : s / 3 + 1;
    case 0x2007: return FontBaseline(disco) / 2;  // the width of "0"
    case 0x2008: return FontBaseline(disco) / 2;  // the width of "."
    case 0x200A: return small ? (disco->rowhi < SPACE_ROW_SMALL ? 2 : 3) : s / 4 + 1;
    case 0x200B: case 0x200C: case 0xFEFF: return 0;
    case 0x3000: return FontBaseline(disco);
    default: *isSpace = false; return 0;
  }
}

}  // namespace

int FontBaseline(const Disco *disco) { return (disco->rowhi * 7 + 6) / 8; }
int DiscoBaseline(const Disco *disco) { return FontBaseline(disco); }

int DiscoSpaceWidth(const Disco *disco) {
  if (disco->spaceWidth > 0) return disco->spaceWidth;
  if (disco->rowhi < SPACE_ROW_SMALL) return SPACE_WIDTH_SMALL;
  if (disco->rowhi < SPACE_ROW_MEDIUM) return SPACE_WIDTH_MEDIUM;
  return ((disco->rowhi + 2) / 4 + 1) & ~1;
}

int FontDrawCharPlain(Disco *disco, uint32_t cp) { return FontDrawChar(disco, cp, 0); }

int FontDrawChar(Disco *disco, uint32_t cp, int width) {
  bool isSpace = false;
  int spaceAdvance = SpaceAdvance(disco, cp, &isSpace);
  if (width == 0) {
    if (isSpace) return spaceAdvance;
    return IsHalfWidth(cp) && cp != '\n' ? FontBaseline(disco) / 2 : FontBaseline(disco);
  }
  if (isSpace) {
    DiscoAdvance(disco, width);
    return width;
  }
  if (cp == '\n') cp = PILCROW;
  double x = disco->penX;
  if (OsCharWidth(disco, cp, width) == 0) {
    DiscoFrameRounded(disco, DiscoFore(disco), x + 1, disco->penY + 1, width - 2,
                      disco->rowhi - 2);
  }
  DiscoSetPenX(disco, x + width);
  return width;
}

int FontOverstrikeFlag(int op) { return OptFlagOp(&overstrike, op); }

// Stand-in: no stroked font exists until font files land, and start-up has
// nothing to say about it.
void FontLoadStroked() {}

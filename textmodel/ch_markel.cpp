/*
 * Draws the cells of a marked-up line one at a time and holds the parsing and measuring that big
 * characters, clocks and annotation groups need. MarkupDrawElement picks the drawing by the cell's
 * kind and works on the Disco's pen, colours and style. Drawing in other colours points the Disco
 * at a local pair for a while and then puts the old pointer back, whereas style changes stay for
 * the cells that follow. Clocks share one total, which a clock tag can change as it is read.
 */
#include "textmodel/ch_markel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "core/ch_color.h"
#include "core/ch_opt.h"
#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "docs/ch_picture.h"
#include "shell/os.h"
#include "strokes/ch_cdltag.h"
#include "textmodel/ch_show_line.h"
#include "textmodel/ch_w.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"
#include "windows/ch_font.h"
#include "windows/ch_show.h"

namespace {

constexpr int FADE_TALL_ROW = 40;   // rows above this fade further
constexpr double FADE_SHORT = 0.7;  // share of the background in the faded colour
constexpr double FADE_TALL = 0.8;
constexpr int SELECTOR_MAX_BYTES = 8;
// An index into SHAPE_PLAIN, used when the shape is missing or does not start with a digit.
constexpr int SHAPE_DEFAULT = 3;
constexpr uint32_t BUTTON_MARK = 0xEFFF;
constexpr uint32_t REPLACEMENT = 0xFFFD;
constexpr int SECONDS_PER_MINUTE = 60;

// The plain character that stands for each button shape.
constexpr uint32_t SHAPE_PLAIN[10] = {0x3007, 0x25C1, 0x25C7, 0x25B7, 0x25A1,
                                      0x2318, 0x25B7, 0x25BD, 0x25B3, 0x25B7};

// Clock colours, fore on back.
constexpr KVColorPair CLOCK_ERROR = {0xFFFFFF, 0xFF0000};
constexpr KVColorPair CLOCK_WAITING = {0x500000, 0xB0B0B0};
constexpr KVColorPair CLOCK_WALL = {0x000080, 0xC7C3C7};

// In seconds: the whole of which a clock value "x/y" is a share. The latest "total" attribute or
// ClocksSetTotal call decides it.
int clocksTotal = CLOCK_TOTAL_DEFAULT;

bool Reveal(Wenjian *doc) { return doc && WjRevealCodes(doc, OPT_QUERY); }

// Empty or undecodable text gives U+FFFD, so there is always a character to draw.
int FirstCode(const char *text) {
  int cp = Utf8CharAt(text);
  return cp <= 0 ? (int)REPLACEMENT : cp;
}

// The value after "shape=" (quoted or bare) when it starts with a digit.
int ShapeOf(const std::string &element, bool *given) {
  size_t at = element.find("shape=");
  *given = at != std::string::npos;
  if (!*given) return SHAPE_DEFAULT;
  at += 6;
  if (at < element.size() && (element[at] == '"' || element[at] == '\'')) at++;
  // Only one digit is read, which keeps the result within the ten entries of SHAPE_PLAIN: a quoted
  // or bare 4 gives 4, and 12 gives 1.
  if (at < element.size() && element[at] >= '0' && element[at] <= '9') return element[at] - '0';
  return SHAPE_DEFAULT;
}

// The button's plain form: its shape's character (U+EFFF without a shape).
void DrawButtonPlain(Disco *d, const std::string &element, double width) {
  bool given = false;
  int shape = ShapeOf(element, &given);
  FontDrawChar(d, given ? SHAPE_PLAIN[shape] : BUTTON_MARK, (int)width);
}

// A pair of numbers "a<sep>b"; false when the separator is missing.
bool TwoNumbers(const char *text, char separator, int *a, int *b) {
  const char *sep = strchr(text, separator);
  // Nothing is stored in this case, so a and b keep what they held.
  if (!sep) return false;
  *a = atoi(text);
  *b = atoi(sep + 1);
  return true;
}

void DrawTextIn(Disco *d, const char *text, const KVColorPair &pair, double width) {
  // A copy, because the Disco takes a pointer to colours that are not const. It lives only in this
  // call, so the old pointer must be back before the return.
  KVColorPair colors = pair;
  KVColorPair *before = d->colors;
  double x = d->penX;
  d->colors = &colors;
  DisplayParsedString(d, nullptr, text, MARKUP_DRAW | MARKUP_NO_LIMIT, nullptr, nullptr, nullptr,
                      nullptr);
  d->colors = before;
  double used = d->penX - x;
  // Clears one space behind the text when the cell has room for it, with the caller's colours
  // already restored.
  if (width - used >= DiscoSpaceWidth(d)) DiscoClearRun(d, DiscoSpaceWidth(d));
}

void DrawClockPlain(Disco *d, const char *tag, double width) {
  const char *error = nullptr;
  // Three outcomes: -2 shows the error text, zero or more shows the value as minutes and seconds
  // (125 gives 2:05), and -1, a tag without a value, shows the local time.
  int seconds = ClockValueSeconds(tag, &error);
  char text[32];
  if (seconds == -2) {
    DrawTextIn(d, error, CLOCK_ERROR, width);
  } else if (seconds >= 0) {
    snprintf(text, sizeof text, "%d:%02d", seconds / SECONDS_PER_MINUTE,
             seconds % SECONDS_PER_MINUTE);
    DrawTextIn(d, text, CLOCK_WAITING, width);
  } else {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    snprintf(text, sizeof text, "%d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    DrawTextIn(d, text, CLOCK_WALL, width);
  }
}

void DrawGroup(Disco *d, Wenjian *doc, const std::string &group, double width) {
  size_t length = 0;
  const char *alt = MarkupAltSplit(group.c_str(), MarkupInAnnotationRow() ? 1 : 0, &length);
  if (!alt) return;
  // MarkupAltSplit points into the group without ending the text there, so the part is copied to
  // get a NUL of its own.
  std::string copy(alt, std::min(length, (size_t)MARKUP_ALT_MAX));
  double x = d->penX, y = d->penY;
  // MarkupDrawElement skips most kinds while the annotation flag is on, so it is off while the
  // chosen part is measured and drawn. The old setting returns afterwards.
  int was = MarkupSetAnnotationRow(0);
  double w = ParsedStringWidthOf(d, doc, copy.c_str());
  // Centres the text: a width of 60 and a text of 40 start it 10 to the right. A text wider than
  // the cell starts at the cell's left edge.
  DiscoSetPenX(d, x + std::max(0.0, (width - w) / 2));
  DisplayParsedString(d, doc, copy.c_str(), MARKUP_DRAW | MARKUP_NO_CLEAR | MARKUP_NO_LIMIT,
                      nullptr, nullptr, nullptr, nullptr);
  MarkupSetAnnotationRow(was);
  DiscoSetPenY(d, y);
}

void DrawQov(Disco *d, Wenjian *doc, const std::string &tag, double width) {
  KVColorPair *before = d->colors;
  // A copy, so that a colour given in the tag does not change the pair the caller's pointer leads
  // to.
  KVColorPair pair = d->colors ? *d->colors : *ColorGetNormal();
  char color[64];
  bool colorGiven = false;
  if (TagAttrCopy(tag.c_str(), "color", color, sizeof color)) {
    uint32_t rgb;
    if (strcmp(color, "invert") == 0) {
      std::swap(pair.fg, pair.bg);
      d->colors = &pair;
      colorGiven = true;
    } else if (ColorParseName(color, &rgb) == KV_OK) {
      // Only the foreground changes and the background stays. A name that ColorParseName does not
      // accept leaves the colours as they were.
      pair.fg = rgb;
      d->colors = &pair;
      colorGiven = true;
    }
  }
  size_t valueLength = 0;
  const char *value = TagAttrValue(tag.c_str(), "value", &valueLength);
  // The value wins over a picture source, and a tag with neither is drawn as a plain button.
  if (value) {
    std::string text(value, std::min(valueLength, (size_t)MARKUP_QOV_VALUE_MAX));
    if (colorGiven && !text.empty() && text.back() == ' ') text.pop_back();
    DisplayParsedString(d, doc, text.c_str(), MARKUP_DRAW, nullptr, nullptr, nullptr, nullptr);
  } else if (TagFindAttr(tag.c_str(), "src")) {
    DrawPictureRow(d, doc, tag.c_str(), (int)width);
  } else {
    DrawButtonPlain(d, tag, width);
  }
  // Needed on every path: d->colors may point to pair, which ends with this call.
  d->colors = before;
}

}  // namespace

// ---- big characters ------------------------------------------------------------------------

int BigCharRows(const char *tag, int *a, int *b) {
  char rows[32];
  int ra = 0, rb = 0;
  // Both numbers must be there: "2/3" gives row 2 of 3, while "2" alone is refused.
  if (!TagAttrCopy(tag, "row", rows, sizeof rows) || sscanf(rows, "%d/%d", &ra, &rb) != 2)
    return 0;
  // Refused values leave a and b unwritten, so callers must look at the result first. What passes
  // satisfies 1 <= ra <= rb <= BIGCHAR_MAX_ROWS.
  if (ra <= 0 || ra > rb || rb > BIGCHAR_MAX_ROWS) return 0;
  if (a) *a = ra;
  if (b) *b = rb;
  return 1;
}

size_t IsBigCharTag(const char *text) {
  size_t n = TagMatch(text, "big");
  // The tag counts only with both a character and a valid row; the result is then the length
  // TagMatch found.
  if (!n || !TagFindAttr(text, "zi") || !BigCharRows(text, nullptr, nullptr)) return 0;
  return n;
}

int BigCharRowHeight(const Disco *disco, const char *tag) {
  int a = 0, b = 0;
  // A tag without valid rows is measured like a one-row character, by the font's baseline. With
  // three rows of height 20 the result is 60.
  if (!BigCharRows(tag, &a, &b) || b == 1) return FontBaseline(disco);
  return b * disco->rowhi;
}

// ---- clocks ----------------------------------------------------------------------------------

int ClocksTotal() { return clocksTotal; }
void ClocksSetTotal(int seconds) { clocksTotal = seconds; }

int ClockValueSeconds(const char *tag, const char **error) {
  char value[64];
  int a = 0, b = 0;
  if (error) *error = nullptr;
  // The total is read before the value, so a share in the same tag already uses it: total 10:00
  // with value 1/4 gives 600 / 4 = 150 seconds.
  if (TagAttrCopy(tag, "total", value, sizeof value)) {
    if (!TwoNumbers(value, ':', &a, &b)) {
      if (error) *error = "total=m:s";
      return -2;
    }
    // Stays in force after this tag, for later clocks that give a share without a total of their
    // own.
    clocksTotal = a * SECONDS_PER_MINUTE + b;
  }
  if (TagAttrCopy(tag, "finish", value, sizeof value) && !TwoNumbers(value, ':', &a, &b)) {
    if (error) *error = "finish=h:m";
    return -2;
  }
  // -1 means that no value is given, which is not an error; -2 is kept for malformed attributes.
  if (!TagAttrCopy(tag, "value", value, sizeof value)) return -1;
  if (TwoNumbers(value, ':', &a, &b)) return a * SECONDS_PER_MINUTE + b;
  // The product is taken in long long because two ints multiplied could overflow. A divisor of 0
  // counts as 1.
  if (TwoNumbers(value, '/', &a, &b)) return (int)((long long)a * clocksTotal / (b == 0 ? 1 : b));
  if (error) *error = "val=m:s or x/y";
  return -2;
}

int MarkupClockWidth(Disco *disco, const char *tag) {
  const char *error = nullptr;
  int seconds = ClockValueSeconds(tag, &error);
  // For a clock showing the time of day. Measuring a fixed sample instead of the current time
  // keeps the cell from changing width as the digits change.
  std::string sample = "88:88:88";
  if (seconds == -2) {
    sample = error;
  } else if (seconds >= 0) {
    // Every minute digit after the first becomes 0, a lone digit too:
    // 5 minutes is measured as 0:88, 123 as 100:88.
    std::string minutes = std::to_string(seconds / SECONDS_PER_MINUTE);
    if (minutes.size() == 1) minutes = "0";
    for (size_t i = 1; i < minutes.size(); i++) minutes[i] = '0';
    sample = minutes + ":88";
  }
  return (int)ParsedStringWidth(disco, sample.c_str());
}

// ---- annotation groups -------------------------------------------------------------------------

const char *MarkupAltSplit(const char *group, int which, size_t *length) {
  if (length) *length = 0;
  if (!group || group[0] != '{') return nullptr;
  // The closing brace is searched from the bar on, so one before the bar does not end the group.
  const char *bar = strchr(group, '|');
  if (!bar) return nullptr;
  const char *close = strchr(bar, '}');
  if (!close) return nullptr;
  // For "{ab|cd}" 0 gives "ab" and any other value "cd", both with length 2. The result points
  // into group and lives no longer than it.
  const char *start = which == 0 ? group + 1 : bar + 1;
  const char *end = which == 0 ? bar : close;
  if (length) *length = (size_t)(end - start);
  return start;
}

double MarkupAltWidth(Disco *disco, Wenjian *document, const char *group, int which) {
  size_t length = 0;
  const char *alt = MarkupAltSplit(group, which, &length);
  if (!alt) return 0;
  // The same limit as in DrawGroup, so that the width measured is that of the text drawn.
  std::string copy(alt, std::min(length, (size_t)MARKUP_ALT_MAX));
  return ParsedStringWidthOf(disco, document, copy.c_str());
}

void MarkupForgetMetrics() {
  // Annotation rows are not measured from glyph ink yet: nothing is cached.
}

// ---- drawing one cell ----------------------------------------------------------------------------

uint32_t MarkupFadedColour(const Disco *disco) {
  const KVColorPair *pair = disco->colors ? disco->colors : ColorGetNormal();
  // A row height of 40 still takes the short share; from 41 on the character is mixed closer to
  // the background.
  double d = disco->rowhi <= FADE_TALL_ROW ? FADE_SHORT : FADE_TALL;
  return ColorMix(pair->bg, pair->fg, d);
}

void MarkupBlendColour(Disco *disco, uint32_t codePoint, int width) {
  KVColorPair *before = disco->colors;
  // The faded colour must be worked out before d->colors is switched, since it is mixed from the
  // colours in force.
  KVColorPair faded = {MarkupFadedColour(disco), before ? before->bg : ColorGetNormal()->bg};
  disco->colors = &faded;
  FontDrawChar(disco, codePoint, width);
  disco->colors = before;
}

void MarkupDrawElement(Disco *d, Wenjian *doc, const char *text, size_t length, int kind,
                       double width) {
  // Style and font cells still count in an annotation row because they change how later cells
  // look; of the rest, only annotation groups are drawn there.
  if (MarkupInAnnotationRow() && kind != MK_STYLE && kind != MK_FONT && kind != MK_ANNOTATION)
    return;
  if (ShowDrawingAllNow(OPT_QUERY)) {
    if (kind == MK_CLOCK) {
      KVRect cell = {d->penX, d->penY, width, (double)d->rowhi};
      OsWinInvalidateRect(d->osWin, &cell);
    }
    return;
  }
  std::string element(text, length);
  // Both are needed: codes revealed in this document and the glyph flag on.
  bool codes = Reveal(doc) && OptGlyphFlagA(OPT_QUERY);
  int w = (int)width;
  switch (kind) {
    case MK_CHAR: {
      int cp = FirstCode(element.c_str());
      // These two have no visible form of their own, so with codes on a faded "~" marks the place.
      if (codes && (cp == 0x00A0 || cp == 0x200B))
        MarkupBlendColour(d, '~', w);
      else
        FontDrawChar(d, (uint32_t)cp, w);
      break;
    }
    case MK_BLANK:
      if (codes) {
        int cp = FirstCode(element.c_str());
        uint32_t shown = cp == ' ' ? '*' : cp == '\t' ? '+' : cp == 0x3000 ? '#' : '_';
        MarkupBlendColour(d, shown, w);
      }
      break;
    case MK_RULE:
      DiscoDrawMidBar(d, width);
      break;
    case MK_BUTTON:
      DrawButtonPlain(d, element, width);
      break;
    case MK_PICTURE:
      DrawPictureRow(d, doc, element.c_str(), w);
      break;
    case MK_BIGCHAR: {
      // The plain form: the character in its top row.
      int a = 0, b = 0;
      size_t ziLength = 0;
      const char *zi = TagAttrValue(element.c_str(), "zi", &ziLength);
      // A big character spans several rows with one tag each. Only the tag with a = 1 draws it, so
      // "2/3" and "3/3" do not repeat it.
      if (zi && ziLength && BigCharRows(element.c_str(), &a, &b) && a == 1) {
        std::string ch(zi, ziLength);
        FontDrawChar(d, (uint32_t)FirstCode(ch.c_str()), std::min(w, FontBaseline(d)));
      }
      break;
    }
    case MK_STROKES:
      DrawStrokeSequenceTag(d, element.c_str(), w);
      break;
    case MK_MARKS: {
      // The pen is set from this saved position, so the next cell starts at the cell's full width
      // however far the drawing moved it.
      double x = d->penX;
      FontDrawWithMarks(d, element.c_str(), w);
      DiscoSetPenX(d, x + width);
      break;
    }
    case MK_SELECTOR: {
      std::string shown = element.substr(0, SELECTOR_MAX_BYTES);
      double x = d->penX;
      // A result of 0 means that the system drew nothing: the pen goes back and the first
      // character alone is drawn from the font.
      if (OsDrawString(d, shown.c_str(), w) == 0) {
        DiscoSetPenX(d, x);
        FontDrawChar(d, (uint32_t)FirstCode(shown.c_str()), w);
      }
      DiscoSetPenX(d, x + width);
      break;
    }
    case MK_STYLE: {
      int closing = 0;
      // Draws nothing: the bit stays set in d->style for the cells after this one until a closing
      // tag clears it.
      int bit = MarkupStyleBit(element.c_str(), &closing);
      if (closing)
        d->style &= (uint8_t)~bit;
      else
        d->style |= (uint8_t)bit;
      break;
    }
    case MK_QOV:
      DrawQov(d, doc, element, width);
      break;
    case MK_FONT:
      MarkupApplyFont(d, element.c_str());
      break;
    case MK_CDL:
      FontDrawCdlXml(d, element.c_str(), w);
      break;
    case MK_VARIANT:
      FontDrawChar(d, (uint32_t)FirstCode(element.c_str()), w);
      break;
    case MK_CLOCK:
      DrawClockPlain(d, element.c_str(), width);
      break;
    case MK_ANNOTATION:
      DrawGroup(d, doc, element, width);
      break;
    default:  // hidden
      break;
  }
}

static int clocksRunning = 0;

// Starts at 0; the variable is reached only through this function, which hands op on to OptFlagOp.
int ClocksRunning(int op) { return OptFlagOp(&clocksRunning, op); }

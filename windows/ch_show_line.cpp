// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_show_line.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/ch_err.h"
#include "core/ch_opt.h"
#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "textmodel/ch_w.h"
#include "windows/ch_cdltag.h"
#include "windows/ch_disco.h"
#include "windows/ch_draw.h"
#include "windows/ch_font.h"
#include "windows/ch_fontfile.h"
#include "windows/ch_markel.h"
#include "windows/ch_picture.h"
#include "windows/ch_qiang.h"
#include "windows/ch_show.h"

namespace {

constexpr uint32_t BUTTON_MARK = 0xEFFF;       // a triangle button starts here
constexpr uint32_t IDEOGRAPHIC_SPACE = 0x3000;
constexpr uint32_t ZERO_WIDTH_SPACE = 0x200B;
constexpr uint32_t PILCROW = 0x00B6;
constexpr int SKDIG_MIN_ROOM = 100;             // less room left: the whole row width
constexpr int BUTTON_MIN_ROW = 26;              // captions are drawn at least this high
constexpr double QOV_EMS_MIN = 0.1;
constexpr double QOV_EMS_MAX = 100;
constexpr int PERIOD_BREAK_MIN_CELLS = 11;      // cells after a "." before it may break
constexpr int STRIKE_THIN_ROW = 50;             // rows below: a 1-pixel strike line
constexpr int BOLD_SPREAD_DIVISOR = 12;         // overstrike spread: rowhi / 12, at least 2
constexpr int STYLE_STACK_DEPTH = 2;
constexpr double HIGHLIGHT_MIX_INACTIVE = 0.85;

struct StyleSave {
  KVColorPair *colors;
  KVColorPair saved;
  KVColorPair temp;
  int colorsSaved;
  uint8_t style;
  uint8_t baseStyle;
};

StyleSave styleStack[STYLE_STACK_DEPTH];
int styleDepth = 0;
int altFlag = 0;
int annotationRow = 0;
int nesting = 0;         // display calls made from inside an element's drawing
int measuringWidth = 0;  // a center tag measures the rest of its line
MarkupDrawRecorder recorder = nullptr;
void *recorderData = nullptr;
uint64_t elementsMeasured = 0;

struct Ctx {
  Disco *disco;
  Wenjian *doc;
  bool reveal;  // nothing is markup
  bool tags;    // tags are markup
  bool groups;  // {a|b} is markup
};

struct Element {
  int kind;
  uint32_t length;
  double width;
  uint8_t styleBit;  // MK_STYLE: the bit
  bool closing;      // MK_STYLE: a closing tag
};

Ctx MakeCtx(Disco *disco, Wenjian *doc) {
  Ctx c;
  c.disco = disco;
  c.doc = doc;
  c.reveal = doc && WjRevealCodes(doc, OPT_QUERY);
  bool qualifies = DiscoQiang(disco) || disco->printing || disco->markupOn;
  c.tags = !c.reveal && qualifies;
  c.groups = c.tags && OptRowFlag(OPT_QUERY);
  return c;
}

void Record(int what, Disco *d, int kind, const char *text, uint32_t length, uint32_t offset,
            double x, double width) {
  if (!recorder) return;
  MarkupDrawEvent e;
  e.what = what;
  e.kind = kind;
  e.text = text;
  e.length = length;
  e.offset = offset;
  e.x = x;
  e.y = d->penY;
  e.width = width;
  e.style = d->style;
  e.fore = d->colors ? d->colors->fg : 0;
  e.back = d->colors ? d->colors->bg : 0;
  recorder(recorderData, &e);
}

struct StyleName {
  const char *open;
  const char *close;
  uint8_t bit;
};
constexpr StyleName STYLE_TAGS[] = {
    {"b", "/b", MARKUP_BOLD},           {"i", "/i", MARKUP_ITALIC},
    {"u", "/u", MARKUP_UNDERLINE},      {"em", "/em", MARKUP_EMPHASIS},
    {"del", "/del", MARKUP_STRIKE},     {"s", "/s", MARKUP_STRIKE},
    {"strike", "/strike", MARKUP_STRIKE},
};

bool IsAsciiDigit(int c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlnum(int c) {
  return IsAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsVariantCode(int c) { return c >= (int)WJ_VARIANT_BASE && c <= (int)WJ_VARIANT_LAST; }
bool IsSelector(int c) { return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF); }
// The unified ideographs answered at once: most hanzi of a text are there;
// and no hanzi lies below the radicals (U+2E80).
bool IsHanzi(int c) { return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x2E80 && UniIsHanzi((uint32_t)c)); }

// Small kana never begin a row.
bool IsSmallKana(int c) {
  static const int small[] = {0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085,
                              0x3087, 0x308E, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
                              0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30F5, 0x30F6};
  for (int s : small)
    if (c == s) return true;
  return false;
}

double RowWidth(const Disco *d) { return (double)d->textRightX - d->textLeftX; }

double WidthOf(Disco *d, Wenjian *doc, const char *text);
double RestWidth(const Ctx &c, const char *rest);

// Each display call and each width measured is a scope: pointers into its
// text hold only while it runs.  A nested one (an element drawn or measured
// from a copy of its text) has its own, and the outer one's comes back.
struct Scope {
  uint64_t id;
  const char *hideFrom;   // a search for a closing hide tag from here
  const char *hideFound;  // found this one (NULL: none before the text's end)
};
uint64_t scopesOpened = 0;
Scope scope{0, nullptr, nullptr};

class InScope {
 public:
  InScope() : outer_(scope) { scope = Scope{++scopesOpened, nullptr, nullptr}; }
  ~InScope() { scope = outer_; }
  InScope(const InScope &) = delete;
  InScope &operator=(const InScope &) = delete;

 private:
  Scope outer_;
};

// The closing hide tag at or after p, NULL when the text has none.  A row
// of unclosed sections would otherwise search the rest of the text once
// for each: the last search's answer holds for every start up to it.
const char *ClosingHide(const char *p) {
  bool kept = scope.id != 0;  // outside a display call nothing is kept
  if (kept && scope.hideFrom && p >= scope.hideFrom && (!scope.hideFound || p <= scope.hideFound))
    return scope.hideFound;
  const char *q = p;
  while ((q = strstr(q, "</")) && !TagMatch(q, "/hide")) q += 2;
  if (!kept) return q;
  scope.hideFrom = p;
  scope.hideFound = q;
  return q;
}

// The element at p, at x; `first`: it would be the row's first cell.
Element Classify(const Ctx &c, const char *p, double x, bool first);

bool ClassifyTag(const Ctx &c, const char *p, double x, Element *e) {
  uint32_t n = 0;
  int kind = MarkupTagKind(p, &n);
  if (!kind) return false;
  Disco *d = c.disco;
  *e = Element{kind, n, 0, 0, false};
  switch (kind) {
    case MK_STYLE: {
      int closing = 0;
      e->styleBit = (uint8_t)MarkupStyleBit(p, &closing);
      e->closing = closing != 0;
      break;
    }
    case MK_BLANK: {  // center
      if (measuringWidth) break;
      const char *rest = p + n;
      while (*rest == ' ' || *rest == '\t') rest++;
      double restWidth = RestWidth(c, rest);
      double span = (double)d->textRightX - d->textLeftX + 1 - restWidth;
      e->width = std::max(0.0, d->textLeftX + std::trunc(span * 0.5) - x);
      break;
    }
    case MK_BUTTON:
    case MK_CDL:
      e->width = (double)FontBaseline(d);
      break;
    case MK_RULE:
      e->width = std::max(0.0, d->textRightX - x);
      break;
    case MK_PICTURE:
      e->width = PictureTagWidth(d, c.doc, p);
      break;
    case MK_BIGCHAR:
      e->width = (double)BigCharRowHeight(d, p);
      break;
    case MK_STROKES: {
      double room = d->textRightX - x;
      e->width = room < SKDIG_MIN_ROOM ? RowWidth(d) : MeasureStrokeSequenceTag(d, p, (int)std::min(room, 1e9));
      break;
    }
    case MK_QOV: {
      double w = FontBaseline(d);
      char buffer[32];
      size_t valueLength = 0;
      const char *value = TagAttrValue(p, "value", &valueLength);
      double ems = 0;
      if (TagAttrCopy(p, "ems", buffer, sizeof buffer)) ems = atof(buffer);
      if (ems >= QOV_EMS_MIN && ems <= QOV_EMS_MAX) {
        w = ems * d->rowhi;
      } else if (value) {
        std::string copy(value, std::min(valueLength, (size_t)MARKUP_QOV_VALUE_MAX));
        w = WidthOf(d, c.doc, copy.c_str());
      } else if (TagFindAttr(p, "src")) {
        w = PictureTagWidth(d, c.doc, p);
      }
      e->width = w;
      break;
    }
    case MK_CLOCK:
      e->width = (double)MarkupClockWidth(d, p);
      break;
    default:  // hidden, font: no width
      break;
  }
  return true;
}

// U+EFFF through the first "|" after it; without one before the next
// U+EFFF or the end of the line, the mark alone (with a "!" after it).
uint32_t ButtonLength(const char *p) {
  const char *q = p + 3;
  while (*q && *q != '\n') {
    if (*q == '|') return (uint32_t)(q + 1 - p);
    if (Utf8CharAt(q) == (int)BUTTON_MARK) break;
    q++;
  }
  return p[3] == '!' ? 4 : 3;
}

// The length of a group "{a|b}" at p, or 0 when it is not one.
uint32_t GroupLength(const char *p) {
  const char *bar = p + 1;
  while (*bar && *bar != '\n' && *bar != '|') {
    if (*bar == '{') return 0;
    bar++;
  }
  if (*bar != '|') return 0;
  const char *close = bar + 1;
  while (*close && *close != '\n' && *close != '}') close++;
  if (*close != '}' || close == bar + 1) return 0;
  return (uint32_t)(close + 1 - p);
}

Element Classify(const Ctx &c, const char *p, double x, bool first) {
  Disco *d = c.disco;
  elementsMeasured++;
  int length = 1;
  int cp = Utf8Decode(p, &length);
  if (cp == UTF8_BAD) return Element{MK_CHAR, 1, (double)FontDrawCharPlain(d, 0xFFFD), 0, false};
  if (!c.reveal) {
    Element e;
    if (cp == '<' && c.tags && ClassifyTag(c, p, x, &e)) return e;
    if (cp == (int)BUTTON_MARK)
      return Element{MK_BUTTON, ButtonLength(p), (double)FontBaseline(d), 0, false};
    if (cp == '{' && c.groups) {
      uint32_t n = GroupLength(p);
      if (n) {
        std::string group(p, n);
        double w = std::max(MarkupAltWidth(d, c.doc, group.c_str(), 0),
                            MarkupAltWidth(d, c.doc, group.c_str(), 1));
        altFlag = 1;
        return Element{MK_ANNOTATION, n, std::min(w, RowWidth(d)), 0, false};
      }
    }
    if (IsVariantCode(cp) && !first) return Element{MK_VARIANT, (uint32_t)length, 0, 0, false};
    if (IsSelector(cp) && !first) return Element{MK_SELECTOR, (uint32_t)length, 0, 0, false};
  }
  if (UniIsAccentMark((uint32_t)cp) && !first) return Element{MK_MARKS, (uint32_t)length, 0, 0, false};
  if (cp == ' ') return Element{MK_BLANK, 1, (double)DiscoSpaceWidth(d), 0, false};
  if (cp == '\t') {
    double space = DiscoSpaceWidth(d);
    double w = space;
    if (DiscoQiang(d) || d->printing) {
      double stop = std::max(1, OptTabWidth()) * space;
      double next = d->textLeftX + (std::floor((x - d->textLeftX) / stop) + 1) * stop;
      w = next - x;
    }
    return Element{MK_BLANK, 1, w, 0, false};
  }
  if (cp == (int)IDEOGRAPHIC_SPACE)
    return Element{MK_BLANK, (uint32_t)length, (double)FontBaseline(d), 0, false};
  if (cp == (int)ZERO_WIDTH_SPACE && c.reveal)
    return Element{MK_CHAR, (uint32_t)length, (double)DiscoSpaceWidth(d), 0, false};
  return Element{MK_CHAR, (uint32_t)length, (double)FontDrawCharPlain(d, (uint32_t)cp), 0, false};
}

void ApplyStyleTag(Disco *d, const Element &e) {
  if (!e.closing) {
    d->style |= e.styleBit;
  } else {
    if (!(d->style & e.styleBit)) d->baseStyle |= e.styleBit;
    d->style &= (uint8_t)~e.styleBit;
  }
}

// Element widths summed up to the first newline, without wrapping.
double WidthOf(Disco *d, Wenjian *doc, const char *text) {
  InScope within;
  Ctx c = MakeCtx(d, doc);
  uint8_t style = d->style, baseStyle = d->baseStyle;
  int altBefore = altFlag;
  double x = d->penX, start = x;
  bool first = true;
  for (const char *p = text; *p && *p != '\n';) {
    Element e = Classify(c, p, x, first);
    if (e.length == 0) break;
    x += e.width;
    p += e.length;
    first = false;
  }
  d->style = style;
  d->baseStyle = baseStyle;
  altFlag = altBefore;
  return x - start;
}

// The widths of the rest of a line after a center tag, measured once: the
// text from the first center's rest to its end, where each element starts
// and the widths before it.  Every later center of the line, on this row or
// a later one, in this call or a later layout of the same bytes with the
// same settings, reads the width of its rest from it: a line of n centers
// costs n elements measured, not n * n.  Outside the call that measured
// them the bytes are compared before the widths are used.
struct RestRun {
  std::string text;              // to the end of the text handed over
  std::vector<uint32_t> starts;  // element starts, ascending
  std::vector<double> before;    // the widths before each element
  std::vector<bool> joins;       // the element joins the one before it
  double total = 0;
  // What the widths depend on besides the bytes.
  const Disco *disco = nullptr;
  const Wenjian *doc = nullptr;
  double penX = 0;
  int left = 0, right = 0, rowhi = 0, spaceWidth = 0, printing = 0, tab = 0;
  bool window = false, reveal = false, tags = false, groups = false;
  uint64_t generation = 0;
  // Where the bytes lie, from `checked` on, in the text of the scope `scopeId`.
  const char *base = nullptr;
  const char *checked = nullptr;
  uint64_t scopeId = 0;
  bool valid = false;
};
RestRun restRun;
uint64_t widthGeneration = 0;  // fonts or sizes changed: nothing measured holds

void NoteSettings(RestRun &r, const Ctx &c) {
  Disco *d = c.disco;
  r.disco = d;
  r.doc = c.doc;
  r.penX = d->penX;
  r.left = d->textLeftX;
  r.right = d->textRightX;
  r.rowhi = d->rowhi;
  r.spaceWidth = d->spaceWidth;
  r.printing = d->printing;
  r.tab = OptTabWidth();
  r.window = DiscoQiang(d) != nullptr;
  r.reveal = c.reveal;
  r.tags = c.tags;
  r.groups = c.groups;
  r.generation = widthGeneration;
}

bool SameSettings(const RestRun &r, const Ctx &c) {
  RestRun now;
  NoteSettings(now, c);
  return r.disco == now.disco && r.doc == now.doc && r.penX == now.penX && r.left == now.left &&
         r.right == now.right && r.rowhi == now.rowhi && r.spaceWidth == now.spaceWidth &&
         r.printing == now.printing && r.tab == now.tab && r.window == now.window && r.reveal == now.reveal &&
         r.tags == now.tags && r.groups == now.groups && r.generation == now.generation;
}

double RestWidth(const Ctx &c, const char *rest) {
  RestRun &r = restRun;
  if (r.valid && SameSettings(r, c)) {
    size_t at = SIZE_MAX;
    if (r.scopeId == scope.id && rest >= r.checked && rest <= r.base + r.text.size()) {
      at = (size_t)(rest - r.base);
    } else {
      size_t length = strlen(rest);
      if (length <= r.text.size() && memcmp(r.text.data() + r.text.size() - length, rest, length) == 0) {
        at = r.text.size() - length;
        r.base = rest - at;
        r.checked = rest;
        r.scopeId = scope.id;
      }
    }
    if (at != SIZE_MAX) {
      auto found = std::lower_bound(r.starts.begin(), r.starts.end(), (uint32_t)at);
      if (found == r.starts.end() && (at == r.text.size() || r.text[at] == '\n')) return 0;
      size_t i = (size_t)(found - r.starts.begin());
      if (found != r.starts.end() && *found == at && !r.joins[i]) return r.total - r.before[i];
    }
  }
  // Measured anew, as the width of the text from rest to its line's end.
  Disco *d = c.disco;
  r.valid = false;
  r.text.assign(rest);
  r.starts.clear();
  r.before.clear();
  r.joins.clear();
  NoteSettings(r, c);
  uint8_t style = d->style, baseStyle = d->baseStyle;
  int altBefore = altFlag;
  double x = d->penX, start = x;
  bool first = true;
  measuringWidth++;
  for (const char *p = rest; *p && *p != '\n';) {
    Element e = Classify(c, p, x, first);
    if (e.length == 0) break;
    r.starts.push_back((uint32_t)(p - rest));
    r.before.push_back(x - start);
    r.joins.push_back(!first && (e.kind == MK_MARKS || e.kind == MK_VARIANT || e.kind == MK_SELECTOR));
    x += e.width;
    p += e.length;
    first = false;
  }
  measuringWidth--;
  d->style = style;
  d->baseStyle = baseStyle;
  altFlag = altBefore;
  r.total = x - start;
  r.base = r.checked = rest;
  r.scopeId = scope.id;
  r.valid = r.text.size() < UINT32_MAX;
  return r.total;
}

int FirstChar(const char *p) {
  int cp = Utf8CharAt(p);
  return cp < 0 ? 0xFFFD : cp;
}

// Whether a row may end between a cell that begins with character p (not a
// blank nor a button) and the next, which begins with c; `cells` are those
// from the second up to the overflowing one.
bool BreakBetweenChars(int p, int c, int cells) {
  if (p == '-' || p == '/' || p == 0x2800 || p == 0x3000 || p == 0x3001 || p == 0x3002)
    return true;
  if (p == ',' && !IsAsciiDigit(c)) return true;
  if (p == '.' && !IsAsciiDigit(c) && cells >= PERIOD_BREAK_MIN_CELLS) return true;
  if ((IsHanzi(p) || IsVariantCode(p)) && IsAsciiAlnum(c)) return true;
  if ((IsAsciiAlnum(p) || IsVariantCode(p)) && IsHanzi(c)) return true;
  if ((p == ')' || p == ']' || p == '}') && c != ',' && c != '.') return true;
  if (IsHanzi(p) && IsHanzi(c)) return true;
  if (c >= 0x3041 && c <= 0x30FA) return !IsSmallKana(c);
  return false;
}

// Whether a row may end between cells i - 1 and i; `last` is the
// overflowing cell.
bool BreakBetween(const char *text, const uint16_t *offs, const uint8_t *kinds, int i, int last) {
  if (kinds[i - 1] == MK_BUTTON) return false;
  if (kinds[i - 1] == MK_BLANK) return true;
  return BreakBetweenChars(FirstChar(text + offs[i - 1]), FirstChar(text + offs[i]), last - i + 1);
}

bool SameColors(const KVColorPair &a, const KVColorPair &b) { return a.fg == b.fg && a.bg == b.bg; }

void DrawCellDecorations(Disco *d, int kind, double x0, double x1, bool refresh) {
  if (x1 <= x0) return;
  bool overstruck = (d->style & MARKUP_BOLD) && OptGlyphFlagB(OPT_QUERY);
  bool strikeDrawn = (d->style & MARKUP_STRIKE) && !annotationRow && !refresh &&
                     kind != MK_ANNOTATION;
  if (strikeDrawn) {
    double h = d->rowhi < STRIKE_THIN_ROW ? 1 : d->rowhi / STRIKE_THIN_ROW;
    if (overstruck) h *= 2;
    double y = d->penY + (d->rowhi * 19) / 32 - 1 - std::floor(h / 2);
    DiscoDrawThickLine(d, DiscoFore(d), x0, y, x1, y, h);
    Record(MARKUP_DREW_STRIKE, d, kind, nullptr, 0, 0, x0, x1 - x0);
  }
  uint8_t bits = d->style;
  if (overstruck) bits &= (uint8_t)~MARKUP_BOLD;
  if (strikeDrawn) bits &= (uint8_t)~MARKUP_STRIKE;
  if (bits && !annotationRow && !refresh) {
    double y = d->penY + (d->rowhi * 15) / 16 - 1;
    DiscoDrawLine(d, DiscoFore(d), x0, y, x1 - 1, y);
    Record(MARKUP_DREW_UNDERLINE, d, kind, nullptr, 0, 0, x0, x1 - x0);
  }
}

}  // namespace

// ---- the display routine ---------------------------------------------------------------------

uint32_t DisplayParsedString(Disco *d, Wenjian *doc, const char *text, int mode,
                             const MarkupSel *sel, uint16_t *offsetsOut, double *xsOut,
                             int *countOut) {
  if (!d || !text) {
    if (countOut) *countOut = 0;
    return 0;
  }
  InScope within;
  uint16_t offs[MARKUP_CELL_ARRAY];
  double xs[MARKUP_CELL_ARRAY];
  uint8_t kinds[MARKUP_CELL_ARRAY];
  bool nested = nesting > 0;
  if (!nested) {
    d->style = 0;
    d->baseStyle = 0;
  }
  Ctx c = MakeCtx(d, doc);
  double right = d->textRightX;
  // A printed row is drawn whole, as the layout measured it; the layout
  // itself wraps at the printed line's end.
  bool limitless = (d->printing && !(mode & MARKUP_MEASURE)) || (mode & MARKUP_NO_LIMIT);
  bool oneLine = mode & MARKUP_ONE_LINE;

  xs[0] = std::round(d->penX);
  int n = 0;
  uint32_t pos = 0, end = 0;
  for (;;) {
    if (text[pos] == 0 || n == MARKUP_MAX_CELLS) {
      end = pos;
      break;
    }
    if (text[pos] == '\n' && !oneLine) {
      end = pos;
      break;
    }
    int altBefore = altFlag;
    Element e = Classify(c, text + pos, xs[n], n == 0);
    if (pos + e.length > UINT16_MAX) {  // offsets are 16-bit: the row ends here
      end = pos;
      break;
    }
    if (e.kind == MK_RULE && n > 0 && !oneLine) {
      end = pos;
      break;
    }
    if ((e.kind == MK_MARKS || e.kind == MK_VARIANT || e.kind == MK_SELECTOR) && n > 0) {
      kinds[n - 1] = (uint8_t)e.kind;
      pos += e.length;
      continue;
    }
    kinds[n] = (uint8_t)e.kind;
    offs[n] = (uint16_t)pos;
    xs[n + 1] = xs[n] + e.width;
    n++;
    pos += e.length;
    if (e.kind == MK_STYLE) ApplyStyleTag(d, e);
    if (limitless || xs[n] <= right) continue;

    // The row is full: find where it ends.
    int m = n - 1;  // the overflowing cell
    end = pos;
    if (m == 0) break;
    if (kinds[m] == MK_BLANK) {  // stays, as a hidden cell of no width
      kinds[m] = MK_HIDDEN;
      xs[n] = xs[m];
      break;
    }
    int stop = m;
    if (!(mode & MARKUP_NO_BREAK) && kinds[0] != MK_RULE && m >= 2) {
      for (int i = m; i >= 2; i--) {
        if (BreakBetween(text, offs, kinds, i, m)) {
          stop = i;
          break;
        }
      }
    } else if (kinds[0] == MK_RULE && !(mode & MARKUP_NO_BREAK)) {
      stop = 1;
    }
    n = stop;
    end = offs[stop];
    altFlag = altBefore;
    break;
  }
  offs[n] = (uint16_t)end;
  bool endsLine = !oneLine && text[end] == '\n';
  uint32_t covered = end + (endsLine ? 1 : 0);

  if (mode & MARKUP_DRAW) {
    bool refresh = ShowDrawingAllNow(OPT_QUERY);
    if (!nested) d->style = d->baseStyle;
    if (!(mode & MARKUP_NO_CLEAR) && !refresh) {
      double clearTo = (mode & MARKUP_CLEAR_EDGE) ? right + 1 : xs[n];
      DiscoSetPenX(d, xs[0]);
      if (clearTo > xs[0]) DiscoClearRun(d, clearTo - xs[0]);
    }
    // The selection's cells and background.
    int selFrom = -1, selTo = -1;
    KVColorPair highlight = *ColorGetHighlight();
    if (sel && sel->start < sel->end && sel->start <= offs[n]) {
      selFrom = n;
      for (int k = 0; k <= n; k++)
        if (offs[k] >= sel->start) {
          selFrom = k;
          break;
        }
      selTo = n;
      for (int k = 0; k <= n; k++)
        if (offs[k] >= sel->end) {
          selTo = k;
          break;
        }
      MarkupHighlight(d, doc, &highlight);
      double hx0 = xs[selFrom];
      double hx1 = (sel->start < covered && sel->end >= covered) ? right : xs[selTo];
      if (hx1 > hx0 && hx1 <= right) {
        DiscoFillXYWH(d, &highlight.bg, hx0, d->penY, hx1 - hx0, d->rowhi);
        Record(MARKUP_DREW_HIGHLIGHT, d, 0, nullptr, 0, 0, hx0, hx1 - hx0);
      }
    }
    KVColorPair *before = nullptr;
    bool highlighted = false;
    for (int k = 0; k < n; k++) {
      if (k == selFrom && selFrom < selTo) {
        before = d->colors;
        d->colors = &highlight;
        highlighted = true;
      }
      if (highlighted && k == selTo) {
        d->colors = (before && !SameColors(*before, highlight)) ? before : ColorGetNormal();
        highlighted = false;
      }
      double width = xs[k + 1] - xs[k];
      if (width < 0) {
        ReportErrorText("DisplayParsedString wid < 0");
        break;
      }
      DiscoSetPenX(d, xs[k]);
      uint32_t length = offs[k + 1] - offs[k];
      Record(MARKUP_DREW_CELL, d, kinds[k], text + offs[k], length, offs[k], xs[k], width);
      nesting++;
      MarkupDrawElement(d, doc, text + offs[k], length, kinds[k], width);
      if (width > 0 && (d->style & MARKUP_BOLD) && OptGlyphFlagB(OPT_QUERY) && !refresh &&
          kinds[k] != MK_ANNOTATION) {
        int t = std::max(d->rowhi / BOLD_SPREAD_DIVISOR, 2);
        int step = (t < 3 || d->printing) ? 1 : t / 3;
        int smooth = OptSmoothText(OPT_QUERY);
        OptSmoothText(OPT_CLEAR);
        FontOverstrikeFlag(OPT_SET);
        for (int o = (1 - t) / 2; o <= t / 2; o += step) {
          if (o == 0) continue;
          DiscoSetPenX(d, xs[k] + o);
          Record(MARKUP_DREW_OVERSTRIKE, d, kinds[k], text + offs[k], length, offs[k], xs[k] + o,
                 width);
          MarkupDrawElement(d, doc, text + offs[k], length, kinds[k], width);
        }
        FontOverstrikeFlag(OPT_CLEAR);
        OptSmoothText(smooth ? OPT_SET : OPT_CLEAR);
      }
      nesting--;
      DrawCellDecorations(d, kinds[k], xs[k], xs[k + 1], refresh);
    }
    if (highlighted) d->colors = (before && !SameColors(*before, highlight)) ? before : ColorGetNormal();
    DiscoSetPenX(d, xs[n]);
    if (endsLine && c.reveal && OptGlyphFlagA(OPT_QUERY) && !refresh) {
      int w = FontDrawCharPlain(d, PILCROW);
      if (xs[n] + w <= right) {
        KVColorPair *saved = d->colors;
        if (sel && sel->start <= end && sel->end > end) d->colors = &highlight;
        KVColorPair faded = {MarkupFadedColour(d), d->colors ? d->colors->bg : 0};
        KVColorPair *shown = d->colors;
        d->colors = &faded;
        Record(MARKUP_DREW_PILCROW, d, 0, text + end, 1, end, xs[n], w);
        d->colors = shown;
        MarkupBlendColour(d, PILCROW, w);
        d->colors = saved;
        DiscoSetPenX(d, xs[n]);
      }
    }
    if (!nested) d->style = 0;
  } else if (mode != 0 && !c.reveal) {
    for (int k = 0; k < n; k++)
      if (kinds[k] == MK_FONT) MarkupApplyFont(d, text + offs[k]);
  }

  if (offsetsOut) memcpy(offsetsOut, offs, sizeof(uint16_t) * (n + 1));
  if (xsOut) memcpy(xsOut, xs, sizeof(double) * (n + 1));
  if (countOut) *countOut = n;
  return covered;
}

// ---- rows of plain characters -------------------------------------------------------------

namespace {

// The width of each character of the Basic Multilingual Plane that is an
// element of its own whatever comes before or after it and wherever it
// lies on the row, as width * 2 + 1 for a blank, else width * 2
// (kPlainUnknown until asked, kNotPlain for the others), while the Disco and
// the faces are as they were when it was filled.
constexpr int32_t kPlainUnknown = INT32_MIN;
constexpr int32_t kNotPlain = INT32_MIN + 1;
constexpr int32_t kPlainWidthMost = 1 << 28;
constexpr uint32_t kPlainChars = 0x10000;

// What the widths hang on: the Disco's measures, the markup shown, the faces.
struct PlainKey {
  const Disco *disco = nullptr;
  int rowhi = 0, spaceWidth = 0, questionMarks = 0, printing = 0, bitmapsInPoints = 0;
  bool reveal = false, tags = false, groups = false;
  char hz = 0, pinyin = 0;
  int smooth = 0;
  uint64_t generation = 0;
  bool operator==(const PlainKey &) const = default;
};

PlainKey KeyOf(const Disco *d, const Ctx &c) {
  return {d, d->rowhi, d->spaceWidth, d->questionMarks, d->printing, d->bitmapsInPoints,
          c.reveal, c.tags, c.groups, FontSettingHZ(), FontPinyinSource(), OptSmoothText(OPT_QUERY),
          FontGlyphGeneration()};
}

struct PlainWidths {
  PlainKey key;
  int32_t *code = nullptr;  // kPlainChars entries
  // Counts the fillings: a width once known stays so while this does.
  uint64_t filling = 0;
  // Characters past the table measured since the filling (their advances
  // are remembered by the faces: measuring them again is quick).
  std::unordered_set<uint32_t> pastTable;

  bool Fits(const Disco *d, const Ctx &c) const { return code && key == KeyOf(d, c); }
  bool Refit(const Disco *d, const Ctx &c) {
    if (!code) code = static_cast<int32_t *>(malloc(sizeof(int32_t) * kPlainChars));
    if (!code) return false;
    key = KeyOf(d, c);
    std::fill(code, code + kPlainChars, kPlainUnknown);
    pastTable.clear();
    filling++;
    return true;
  }
};

PlainWidths plain;

// cp as a plain element: width * 2 (+ 1 for a blank), or kNotPlain.  The
// characters whose element depends on the bytes after them (tags, groups,
// buttons) or on the pen (tabs), and those that join the cell before them,
// are not plain; nor is a width that is not a whole number.
int32_t PlainCode(const Ctx &c, uint32_t cp) {
  if (cp == '\t' || cp == '\n' || cp == 0 || cp == BUTTON_MARK || (cp == '<' && c.tags) ||
      (cp == '{' && c.groups))
    return kNotPlain;
  char bytes[8] = {};
  if (Utf8Encode(cp, bytes) <= 0) return kNotPlain;
  Element first = Classify(c, bytes, 0, true);
  Element later = Classify(c, bytes, c.disco->textLeftX + 1, false);
  if (first.kind != later.kind || first.width != later.width || first.length != later.length ||
      first.length != strlen(bytes) || (first.kind != MK_CHAR && first.kind != MK_BLANK) ||
      first.width != std::floor(first.width) || std::fabs(first.width) >= kPlainWidthMost)
    return kNotPlain;
  return (int32_t)first.width * 2 + (first.kind == MK_BLANK ? 1 : 0);
}

// Runs of characters of one width and three bytes each (a line of hanzi
// with its punctuation and kana) are looked through a block at a time.
constexpr uint32_t kRunBlock = 8;
bool vectorRuns = true;  // off: the scalar form even where the vector one runs (tests)

// How many of the `most` characters at u are each three well-formed bytes
// with a lead of E1..EC or EE..EF (as the quick step below takes them) and
// remembered as code k: all `most`, or else a multiple of kRunBlock.  No
// byte past the 3 * most at u is read.  *ideographs tells whether all of
// them are unified ideographs (U+4E00..U+9FFF).
uint32_t SameWidthRunScalar(const unsigned char *u, const int32_t *code, int32_t k, uint32_t most,
                            bool *ideographs) {
  uint32_t i = 0, others = 0;
  while (i < most) {
    const uint32_t block = std::min(kRunBlock, most - i);
    const unsigned char *p = u + 3 * i;
    uint32_t bad = 0, other = 0;
    for (uint32_t j = 0; j < block; j++, p += 3) {
      const uint32_t b0 = p[0], b1 = p[1], b2 = p[2];
      const uint32_t cp = ((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
      bad |= ((b0 & 0xF0) ^ 0xE0) | ((b1 & 0xC0) ^ 0x80) | ((b2 & 0xC0) ^ 0x80) | (uint32_t)(b0 == 0xE0) |
             (uint32_t)(b0 == 0xED) | (uint32_t)(code[cp] ^ k);
      other |= (uint32_t)(cp - 0x4E00u >= 0x5200u);
    }
    if (bad) break;
    others |= other;
    i += block;
  }
  *ideographs = !others;
  return i;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KV_RUN_AVX2 1
// The same, eight characters (24 bytes) at a time: the bytes of each go to
// a 32-bit lane, where the form is checked and the code point made, and the
// eight codes are fetched together.  A last block shorter than eight is
// checked overlapping the one before it; fewer than eight in all go to the
// scalar form.
__attribute__((target("avx2"))) uint32_t SameWidthRunAvx2(const unsigned char *u, const int32_t *code,
                                                          int32_t k, uint32_t most, bool *ideographs) {
  if (most < kRunBlock) return SameWidthRunScalar(u, code, k, most, ideographs);
  // The low half takes bytes 0..11 of a load at p, the high half bytes
  // 12..23 as 4..15 of a load at p + 8, so that nothing past p + 24 is read.
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                          4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
  const __m256i formMask = _mm256_set1_epi32(0x00C0C0F0), form = _mm256_set1_epi32(0x008080E0);
  const __m256i leadMask = _mm256_set1_epi32(0xFF), leadE0 = _mm256_set1_epi32(0xE0),
                leadED = _mm256_set1_epi32(0xED);
  const __m256i low4 = _mm256_set1_epi32(0x0F), mid6 = _mm256_set1_epi32(0x3F00),
                high6 = _mm256_set1_epi32(0x3F0000), wanted = _mm256_set1_epi32(k);
  const __m256i belowUnified = _mm256_set1_epi32(0x4DFF), pastUnified = _mm256_set1_epi32(0xA000);
  __m256i unified = _mm256_set1_epi32(-1);
  uint32_t i = 0;
  for (;;) {
    const uint32_t at = std::min(i, most - kRunBlock);
    const unsigned char *p = u + 3 * at;
    const __m256i bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8)), 1);
    const __m256i d = _mm256_shuffle_epi8(bytes, spread);
    const __m256i lead = _mm256_and_si256(d, leadMask);
    const __m256i cp = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(d, low4), 12),
                                                       _mm256_srli_epi32(_mm256_and_si256(d, mid6), 2)),
                                       _mm256_srli_epi32(_mm256_and_si256(d, high6), 16));
    const __m256i widths = _mm256_i32gather_epi32(code, cp, 4);
    const __m256i good = _mm256_andnot_si256(
        _mm256_or_si256(_mm256_cmpeq_epi32(lead, leadE0), _mm256_cmpeq_epi32(lead, leadED)),
        _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_and_si256(d, formMask), form),
                         _mm256_cmpeq_epi32(widths, wanted)));
    if (_mm256_movemask_epi8(good) != -1) break;
    unified = _mm256_and_si256(unified, _mm256_and_si256(_mm256_cmpgt_epi32(cp, belowUnified),
                                                         _mm256_cmpgt_epi32(pastUnified, cp)));
    if (at + kRunBlock >= most) {
      i = most;
      break;
    }
    i += kRunBlock;
  }
  *ideographs = _mm256_movemask_epi8(unified) == -1;
  return i;
}
#endif

uint32_t SameWidthRun(const unsigned char *u, const int32_t *code, int32_t k, uint32_t most, bool *ideographs) {
#ifdef KV_RUN_AVX2
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && vectorRuns) return SameWidthRunAvx2(u, code, k, most, ideographs);
#endif
  return SameWidthRunScalar(u, code, k, most, ideographs);
}

// The cell that overflows a row of cells of one width: the rows of a batch
// share their pen and edge, so it is worked out once for each width met.
struct Overflow {
  int32_t k = 0;      // the width's code (0: none yet)
  int64_t cells = 0;  // the count of cells up to the first past the edge
};

// One row of plain characters at text, from the pen at x: as MeasurePlainRow.
// Most characters take the quick step: ASCII, or two or three bytes that
// are well formed without looking further (a lead of C2..DF, or of E1..EC
// and EE..EF, after which neither an overlong form nor a surrogate can
// follow), with a width remembered.  Any other character, the bytes' end
// and a full row go through the careful step, which checks what it meets in
// the order the full routine does.  Nothing is written down per cell: a
// full row finds its break by walking back over its characters, each a
// well-formed one.
// *uniform (when not NULL) is set to the row's bytes from its start up to
// its overflowing cell when they are all unified ideographs of one width
// (code 0 otherwise).
int64_t PlainRowAt(const Ctx &c, int32_t *code, const char *text, uint32_t available, bool textEnds,
                   int64_t x, int64_t right, bool *measured, Overflow *overflow, MarkupUniformSpan *uniform) {
  const unsigned char *u = reinterpret_cast<const unsigned char *>(text);
  int n = 0;                       // cells
  uint32_t pos = 0, end = 0;       // pos: after the last cell
  uint32_t last = 0;               // where the last cell starts
  int32_t lastChar = 0, lastK = 0;  // its character and code
  bool full = false;
  // Before `quick` three bytes may be read ahead of knowing the length, and
  // a cell's offset fits a row's 16 bits.
  const uint32_t quick = std::min<uint32_t>(available, UINT16_MAX) - std::min<uint32_t>(available, 2);
  // A row that begins with a run of three-byte characters of the first one's
  // width: where it overflows is counted, not added up cell by cell, and
  // the characters before are only checked to be such; the steps below go
  // on after the run when it ends sooner.
  if (available >= 3 && x <= right) {
    const uint32_t b0 = u[0], b1 = u[1], b2 = u[2];
    if (b0 - 0xE1 < 15 && b0 != 0xED && ((b1 & 0xC0) | ((b2 & 0xC0) >> 2)) == 0xA0) {
      const int32_t k = code[((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F)];
      if (k > 0 && !(k & 1)) {
        const int64_t width = k >> 1;
        if (overflow->k != k) *overflow = {k, (right - x) / width + 1};
        const int64_t overflowing = overflow->cells;  // the first cell past `right`
        const uint32_t most = (uint32_t)std::min<int64_t>({overflowing, MARKUP_MAX_CELLS, available / 3});
        bool ideographs = false;
        // (Not worth a look when the eighth character is no such one.)
        const uint32_t run =
            most >= kRunBlock && (u[3 * kRunBlock - 3] & 0xF0) != 0xE0 ? 0 : SameWidthRun(u, code, k, most, &ideographs);
        if (run > 0) {
          n = (int)run;
          pos = 3 * run;
          last = pos - 3;
          x += width * run;
          if (run == overflowing) {
            lastChar = Utf8Decode(text + last, nullptr);
            lastK = k;
            full = true;
            if (ideographs && uniform) {
              uniform->code = k;
              uniform->bytes = pos;
            }
          }
        }
      }
    }
  }
  while (!full) {
    while (pos < quick && n < MARKUP_MAX_CELLS) {
      uint32_t b0 = u[pos], cp, length;
      if (b0 < 0x80) {
        cp = b0;
        length = 1;
      } else {
        uint32_t b1 = u[pos + 1];
        if (b0 - 0xE1 < 15 && b0 != 0xED) {
          uint32_t b2 = u[pos + 2];
          // Both continuation bytes (10xxxxxx).
          if (((b1 & 0xC0) | ((b2 & 0xC0) >> 2)) != 0xA0) break;
          cp = ((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
          length = 3;
        } else if (b0 - 0xC2 < 30 && (b1 & 0xC0) == 0x80) {
          cp = ((b0 & 0x1F) << 6) | (b1 & 0x3F);
          length = 2;
        } else {
          break;
        }
      }
      // The table holds no width for a newline or a NUL.
      int32_t k = code[cp];
      if (k < 0) break;
      x += k >> 1;
      n++;
      last = pos;
      pos += length;
      if (x > right) {
        lastChar = (int32_t)cp;
        lastK = k;
        full = true;
        break;
      }
    }
    if (full) break;
    if (pos >= available) {
      if (!textEnds) return MARKUP_PLAIN_PAST;
      end = pos;
      break;
    }
    if (text[pos] == 0 || text[pos] == '\n' || n == MARKUP_MAX_CELLS) {
      end = pos;
      break;
    }
    // A character the bytes given cut short is read whole once more follow.
    if (!textEnds && pos + (u[pos] >= 0xF0 ? 4u : u[pos] >= 0xE0 ? 3u : u[pos] >= 0xC0 ? 2u : 1u) > available)
      return MARKUP_PLAIN_PAST;
    int length = 1;
    int cp = Utf8Decode(text + pos, &length);
    if (pos + (uint32_t)length > available && cp != UTF8_BAD) return textEnds ? -1 : MARKUP_PLAIN_PAST;
    if (cp == UTF8_BAD || cp < 0) return -1;
    int32_t k;
    if ((uint32_t)cp < kPlainChars) {
      k = code[cp];
      if (k == kPlainUnknown) {
        k = code[cp] = PlainCode(c, (uint32_t)cp);
        *measured = true;
      }
    } else {
      k = PlainCode(c, (uint32_t)cp);
      *measured = true;
    }
    if (k == kNotPlain) return -1;
    if (pos + (uint32_t)length > UINT16_MAX) {
      end = pos;
      break;
    }
    x += k >> 1;
    n++;
    last = pos;
    pos += (uint32_t)length;
    lastChar = cp;
    lastK = k;
    full = x > right;
  }
  if (full) {
    // The row ends as DisplayParsedString ends it: after the overflowing
    // cell when it is the first or a blank, else at the last break between
    // cells 1 .. m before it (the rules of BreakBetween; a plain cell is one
    // character, never a button), else before it.
    end = pos;
    if (n > 1 && !(lastK & 1)) {
      end = last;
      uint32_t at = last;
      int32_t ch = lastChar;
      for (int cells = 1; cells < n - 1; cells++) {
        uint32_t before = at - 1;
        while ((u[before] & 0xC0) == 0x80) before--;
        int32_t prev = Utf8Decode(text + before, nullptr);
        int32_t prevK = (uint32_t)prev < kPlainChars ? code[prev] : PlainCode(c, (uint32_t)prev);
        // (Two unified ideographs, the most common case, may always break.)
        if ((prevK & 1) || (prev - 0x4E00u < 0x5200u && ch - 0x4E00u < 0x5200u) ||
            BreakBetweenChars(prev, ch, cells)) {
          end = at;
          break;
        }
        at = before;
        ch = prev;
      }
    }
  }
  if (end >= available && !textEnds) return MARKUP_PLAIN_PAST;  // a newline may follow
  c.disco->style = 0;
  c.disco->baseStyle = 0;
  return end + (end < available && text[end] == '\n' ? 1 : 0);
}

}  // namespace

int MeasurePlainRows(Disco *d, Wenjian *doc, const char *text, uint32_t available, bool textEnds,
                     uint32_t *ends, int most, int64_t *refused, MarkupUniformSpan *uniform) {
  int64_t dummy;
  if (!refused) refused = &dummy;
  *refused = -1;
  if (!d || !text || !ends || most <= 0 || nesting > 0 || StyleDepth() >= STYLE_STACK_DEPTH) return 0;
  Ctx c = MakeCtx(d, doc);
  if (!plain.Fits(d, c) && !plain.Refit(d, c)) return 0;
  // The widths are whole numbers, so the pen's sums are those of the full
  // routine's doubles.
  const double penX = std::round(d->penX);
  if (std::fabs(penX) >= kPlainWidthMost) return 0;
  uint32_t at = 0;
  int rows = 0;
  // A character met for the first time is drawn to measure it, which may
  // take a while: the rows stop after the row that held one, so that a
  // caller with a time to keep looks at the clock.
  bool measured = false;
  Overflow overflow;
  while (rows < most && !measured) {
    MarkupUniformSpan *span = uniform ? &uniform[rows] : nullptr;
    if (span) *span = {plain.filling, 0, 0};
    int64_t n = PlainRowAt(c, plain.code, text + at, available - at, textEnds, (int64_t)penX, d->textRightX,
                           &measured, &overflow, span);
    if (n <= 0) {
      if (rows == 0) *refused = n;
      break;
    }
    at += (uint32_t)n;
    ends[rows++] = at;
    if (text[at - 1] == '\n') break;
  }
  return rows;
}

uint32_t LearnPlainWidths(Disco *d, Wenjian *doc, const char *text, uint32_t available,
                          bool (*more)(void *, bool), void *context) {
  if (!d || !text || !more || nesting > 0 || StyleDepth() >= STYLE_STACK_DEPTH) return available;
  Ctx c = MakeCtx(d, doc);
  if (!plain.Fits(d, c) && !plain.Refit(d, c)) return available;
  const unsigned char *u = reinterpret_cast<const unsigned char *>(text);
  const int32_t *code = plain.code;
  uint32_t pos = 0;
  bool stopped = false;
  while (pos < available) {
    // The characters known already, one and three bytes long, passed quickly.
    const uint32_t b0 = u[pos];
    if (b0 < 0x80 && code[b0] != kPlainUnknown) {
      pos++;
      continue;
    }
    if (b0 - 0xE1 < 15 && b0 != 0xED && pos + 3 <= available && (u[pos + 1] & 0xC0) == 0x80 &&
        (u[pos + 2] & 0xC0) == 0x80 &&
        code[((b0 & 0x0F) << 12) | ((u[pos + 1] & 0x3Fu) << 6) | (u[pos + 2] & 0x3Fu)] != kPlainUnknown) {
      pos += 3;
      continue;
    }
    // (A character the bytes given cut short is not read: no byte past
    // them is.)
    if (pos + (b0 >= 0xF0 ? 4u : b0 >= 0xE0 ? 3u : b0 >= 0xC0 ? 2u : 1u) > available) break;
    int length = 1;
    const int cp = Utf8Decode(text + pos, &length);
    if (cp == UTF8_BAD || cp <= 0 || length <= 0 || pos + (uint32_t)length > available) {
      pos++;  // not a character the quick measure takes
      continue;
    }
    const bool known = (uint32_t)cp < kPlainChars ? code[cp] != kPlainUnknown : plain.pastTable.contains((uint32_t)cp);
    if (!known) {
      const bool costly = !FontHanziHasGlyph((uint32_t)cp) && !FontPinyinHasGlyph((uint32_t)cp);
      if (!more(context, costly)) {
        stopped = true;
        break;
      }
      const int32_t k = PlainCode(c, (uint32_t)cp);
      if ((uint32_t)cp < kPlainChars) plain.code[cp] = k;
      else plain.pastTable.insert((uint32_t)cp);
    }
    pos += (uint32_t)length;
  }
  d->style = 0;
  d->baseStyle = 0;
  return stopped ? pos : available;
}

int MeasureUniformRows(Disco *d, Wenjian *doc, const MarkupUniformSpan &span, uint32_t *ends, int most) {
  if (!d || !ends || most <= 0 || nesting > 0 || StyleDepth() >= STYLE_STACK_DEPTH || span.code <= 0 ||
      (span.code & 1))
    return 0;
  Ctx c = MakeCtx(d, doc);
  if (!plain.Fits(d, c) || plain.filling != span.widths) return 0;
  const double penX = std::round(d->penX);
  if (std::fabs(penX) >= kPlainWidthMost || penX > d->textRightX) return 0;
  // As PlainRowAt lays each out: the overflowing cell is the row's last
  // when it is the first, else the next row's first (a row may end between
  // any two unified ideographs).
  const int64_t overflowing = ((int64_t)d->textRightX - (int64_t)penX) / (span.code >> 1) + 1;
  if (overflowing > MARKUP_MAX_CELLS) return 0;
  const uint32_t checked = 3 * (uint32_t)overflowing;
  const uint32_t row = overflowing == 1 ? 3 : checked - 3;
  int rows = 0;
  for (uint32_t at = 0; rows < most && at + checked <= span.bytes; at += row) ends[rows++] = at + row;
  if (rows > 0) {
    d->style = 0;
    d->baseStyle = 0;
  }
  return rows;
}

uint32_t MeasureUniformIdeographs(Disco *d, Wenjian *doc, const char *text, uint32_t available,
                                  MarkupUniformSpan *span) {
  if (!d || !text || !span || nesting > 0 || StyleDepth() >= STYLE_STACK_DEPTH) return 0;
  Ctx c = MakeCtx(d, doc);
  if (!plain.Fits(d, c) && !plain.Refit(d, c)) return 0;
  if (span->widths != 0 && span->widths != plain.filling) return 0;
  span->widths = plain.filling;
  span->bytes = 0;
  const unsigned char *u = reinterpret_cast<const unsigned char *>(text);
  int32_t *code = plain.code;
  int32_t k = span->code;
  uint32_t pos = 0;
  // One character the careful way: its width learned when not known yet.
  auto step = [&]() {
    if (available - pos < 3) return false;
    const uint32_t b0 = u[pos], b1 = u[pos + 1], b2 = u[pos + 2];
    if ((b0 & 0xF0) != 0xE0 || (b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return false;
    const uint32_t cp = ((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
    if (cp - 0x4E00u >= 0x5200u) return false;
    if (code[cp] == kPlainUnknown) code[cp] = PlainCode(c, cp);
    if (k == 0 && code[cp] > 0 && !(code[cp] & 1)) k = code[cp];
    if (k == 0 || code[cp] != k) return false;
    pos += 3;
    return true;
  };
  bool going = k > 0 || step();
  while (going && available - pos >= 3) {
    // Blocks of characters known to be of the width are passed quickly;
    // the block where that stops is walked the careful way.
    const uint32_t most = std::min<uint32_t>((available - pos) / 3, 1u << 12);
    bool ideographs = false;
    const uint32_t run = SameWidthRun(u + pos, code, k, most, &ideographs);
    if (run > 0 && ideographs) {
      pos += 3 * run;
      if (run == most) continue;
    }
    // (A run of the width that is not all ideographs stops within it.)
    const uint32_t careful = run > 0 && !ideographs ? run : kRunBlock;
    for (uint32_t i = 0; i < careful && going; i++) going = step();
  }
  d->style = 0;
  d->baseStyle = 0;
  span->code = k;
  span->bytes = k > 0 ? pos : 0;
  return span->bytes;
}

bool MarkupReachesPast(const char *text, uint32_t at) {
  for (uint32_t z = 0; z < at; z++) {
    const char *p = text + z;
    const unsigned char b = static_cast<unsigned char>(*p);
    if (b != '<' && b != '{' && b != 0xEE) continue;
    uint32_t n = 0;
    if (b == '<') {
      if (!MarkupTagKind(p, &n)) n = 0;
    } else if (b == '{') {
      n = GroupLength(p);
    } else if (Utf8CharAt(p) == (int)BUTTON_MARK) {
      n = ButtonLength(p);
    }
    if (n > 1 && n <= UINT16_MAX && z + n > at) return true;
  }
  return false;
}

int64_t PlainRowReach(Disco *d, Wenjian *doc, const char *text, uint32_t before, uint32_t available) {
  if (!d || !text || before > available || nesting > 0 || StyleDepth() >= STYLE_STACK_DEPTH) return -1;
  Ctx c = MakeCtx(d, doc);
  if (!plain.Fits(d, c) && !plain.Refit(d, c)) return -1;
  const unsigned char *u = reinterpret_cast<const unsigned char *>(text);
  // The characters before p: each an element of one cell (no markup, no
  // mark, variant code or selector joining the cell before it, no byte that
  // ends a row), so a row that held p and began before them would hold more
  // than MARKUP_MAX_CELLS cells.  (A font's advances are never negative: a
  // width known to be is refused.)
  uint32_t pos = 0;
  int cells = 0;
  while (pos < before && (u[pos] & 0xC0) == 0x80) pos++;
  while (pos < before) {
    int length = 1;
    int cp = Utf8Decode(text + pos, &length);
    if (cp == UTF8_BAD || cp <= 0 || pos + (uint32_t)length > before || cp == '\n' || cp == '\t' ||
        cp == '<' || cp == '{' || cp == (int)BUTTON_MARK || IsVariantCode(cp) || IsSelector(cp) ||
        UniIsAccentMark((uint32_t)cp))
      return -1;
    if ((uint32_t)cp < kPlainChars && plain.code[cp] != kPlainUnknown && plain.code[cp] != kNotPlain &&
        plain.code[cp] < 0)
      return -1;
    cells++;
    pos += (uint32_t)length;
  }
  if (cells < MARKUP_MAX_CELLS || pos != before) return -1;
  // From p: the cells a row holds before its overflowing one fit the room,
  // so its last cell is at the latest the first at which the widths from p
  // pass it.  The character after that one must not join it either.
  const double penX = std::round(d->penX);
  if (std::fabs(penX) >= kPlainWidthMost) return -1;
  const int64_t room = (int64_t)d->textRightX - (int64_t)penX;
  int64_t sum = 0;
  int64_t reach = -1;
  while (pos < available) {
    int length = 1;
    int cp = Utf8Decode(text + pos, &length);
    if (cp == UTF8_BAD || cp <= 0 || pos + (uint32_t)length > available) return -1;
    int32_t k;
    if ((uint32_t)cp < kPlainChars) {
      k = plain.code[cp];
      if (k == kPlainUnknown) k = plain.code[cp] = PlainCode(c, (uint32_t)cp);
    } else {
      k = PlainCode(c, (uint32_t)cp);
    }
    if (k == kNotPlain || k < 0) return -1;
    pos += (uint32_t)length;
    if (reach >= 0) return reach;
    sum += k >> 1;
    if (sum > room) reach = pos - before;
  }
  return -1;
}

int64_t MeasurePlainRow(Disco *d, Wenjian *doc, const char *text, uint32_t available, bool textEnds) {
  uint32_t end = 0;
  int64_t refused = -1;
  return MeasurePlainRows(d, doc, text, available, textEnds, &end, 1, &refused) == 1 ? end : refused;
}

// ---- wrappers ------------------------------------------------------------------------------

uint32_t DisplayParsedLine(Disco *disco, const char *text) {
  return DisplayParsedString(disco, nullptr, text, MARKUP_DRAW, nullptr, nullptr, nullptr, nullptr);
}

uint32_t DisplayParsedLineOf(Disco *disco, Wenjian *document, const char *text) {
  return DisplayParsedString(disco, document, text, MARKUP_DRAW, nullptr, nullptr, nullptr,
                             nullptr);
}

uint32_t DisplayParsedLineTo(Disco *disco, Wenjian *document, const char *text,
                             const MarkupSel *selection) {
  return DisplayParsedString(disco, document, text, MARKUP_DRAW | MARKUP_CLEAR_EDGE, selection,
                             nullptr, nullptr, nullptr);
}

uint32_t DisplayParsedLineMarked(Disco *disco, Wenjian *document, const char *text,
                                 const MarkupSel *selection, const MarkupSel *marked, double y) {
  uint16_t offsets[MARKUP_CELL_ARRAY];
  double xs[MARKUP_CELL_ARRAY];
  int count = 0;
  uint32_t drawn = DisplayParsedString(disco, document, text, MARKUP_DRAW | MARKUP_CLEAR_EDGE,
                                       selection, offsets, xs, &count);
  UnderlineCells(disco, offsets, xs, count, marked, y);
  return drawn;
}

void UnderlineCells(Disco *disco, const uint16_t *offsets, const double *xs, int count,
                    const MarkupSel *marked, double y) {
  if (!marked || marked->start >= marked->end || count <= 0) return;
  auto at = [&](uint32_t offset) {
    for (int i = 0; i <= count; i++)
      if (offsets[i] >= offset) return xs[i];
    return xs[count];
  };
  double x0 = at(marked->start), x1 = at(marked->end);
  if (x1 <= x0) return;
  double line = y + disco->rowhi - 2;
  DiscoDrawLine(disco, &disco->colors->fg, x0, line, x1 - 1, line);
}

uint32_t MeasureParsedLine(Disco *disco, Wenjian *document, const char *text) {
  return DisplayParsedString(disco, document, text, MARKUP_MEASURE, nullptr, nullptr, nullptr,
                             nullptr);
}

int HitTestParsedLine(Disco *disco, Wenjian *document, const char *text, uint16_t *offsets,
                      double *xs) {
  int count = 0;
  DisplayParsedString(disco, document, text, 0, nullptr, offsets, xs, &count);
  return count;
}

int HitTestParsedString(Disco *disco, const char *text, const MarkupSel *selection,
                        uint16_t *offsets, double *xs) {
  int count = 0;
  DisplayParsedString(disco, nullptr, text, MARKUP_DRAW | MARKUP_ONE_LINE | MARKUP_CLEAR_EDGE,
                      selection, offsets, xs, &count);
  return count;
}

int HitTestParsedField(Disco *disco, const char *text, const MarkupSel *selection,
                       uint16_t *offsets, double *xs) {
  int count = 0;
  DisplayParsedString(disco, nullptr, text, MARKUP_ONE_LINE | MARKUP_CLEAR_EDGE, selection,
                      offsets, xs, &count);
  return count;
}

uint32_t DisplayParsedTitle(Disco *disco, const char *text) {
  return DisplayParsedString(disco, nullptr, text, MARKUP_DRAW | MARKUP_NO_BREAK, nullptr, nullptr,
                             nullptr, nullptr);
}

uint32_t DisplayParsedButton(Disco *disco, const char *text, int size) {
  if (!disco) return 0;
  double penY = disco->penY;
  int rowhi = disco->rowhi;
  if (size < BUTTON_MIN_ROW) {
    DiscoSetPenY(disco, penY - (BUTTON_MIN_ROW - size) / 2);
    size = BUTTON_MIN_ROW;
  }
  DiscoSetRowHeight(disco, size);
  uint32_t n = DisplayParsedString(disco, nullptr, text, MARKUP_DRAW | MARKUP_NO_CLEAR, nullptr,
                                   nullptr, nullptr, nullptr);
  DiscoSetRowHeight(disco, rowhi);
  DiscoSetPenY(disco, penY);
  return n;
}

double ParsedStringWidth(Disco *disco, const char *text) {
  return disco && text ? WidthOf(disco, nullptr, text) : 0;
}

double ParsedStringWidthOf(Disco *disco, Wenjian *document, const char *text) {
  return disco && text ? WidthOf(disco, document, text) : 0;
}

// ---- the annotation flag ----------------------------------------------------------------------

void MarkupClearAltFlag() { altFlag = 0; }
int MarkupAltFlag() { return altFlag; }

// ---- the style stack -----------------------------------------------------------------------------

void StylePush(Disco *d) {
  if (styleDepth >= STYLE_STACK_DEPTH) return;
  StyleSave &s = styleStack[styleDepth++];
  s.colors = d->colors;
  s.saved = d->savedColors;
  s.temp = d->tempColors;
  s.colorsSaved = d->colorsSaved;
  s.style = d->style;
  s.baseStyle = d->baseStyle;
}

void StylePop(Disco *d) {
  if (styleDepth == 0) return;
  const StyleSave &s = styleStack[--styleDepth];
  d->savedColors = s.saved;
  d->tempColors = s.temp;
  d->colorsSaved = s.colorsSaved;
  d->style = s.style;
  d->baseStyle = s.baseStyle;
  // A pair that lived in the Disco itself is restored by value above.
  d->colors = s.colors;
}

void StyleDrop() {
  if (styleDepth > 0) styleDepth--;
}

int StyleDepth() { return styleDepth; }

void StyleBegin(Disco *disco) {
  StylePush(disco);
  annotationRow = 1;
}

void StyleEnd(Disco *disco) {
  annotationRow = 0;
  StylePop(disco);
}

int MarkupInAnnotationRow() { return annotationRow; }

int MarkupSetAnnotationRow(int on) {
  int was = annotationRow;
  annotationRow = on ? 1 : 0;
  return was;
}

int MarkupTagKind(const char *p, uint32_t *length) {
  size_t n = 0;
  int kind = 0;
  if (!p || p[0] != '<') return 0;
  if ((n = TagMatch(p, "!--"))) {
    kind = MK_HIDDEN;
  } else if (MarkupStyleBit(p, nullptr)) {
    for (const StyleName &s : STYLE_TAGS)
      if ((n = TagMatch(p, s.open)) || (n = TagMatch(p, s.close))) break;
    kind = MK_STYLE;
  } else if ((n = TagMatch(p, "font")) || (n = TagMatch(p, "/font"))) {
    kind = MK_FONT;
  } else if (p[1] == '/') {
    if (TagMatch(p, "/cdl") || TagMatch(p, "/cdl-list")) return 0;
    if ((n = TagMatch(p, "/"))) kind = MK_HIDDEN;
  } else if ((n = TagMatch(p, "center"))) {
    kind = MK_BLANK;
  } else if ((n = TagMatch(p, "a"))) {
    kind = TagFindAttr(p, "href") ? MK_BUTTON : MK_HIDDEN;
  } else if ((n = TagMatch(p, "hr"))) {
    kind = MK_RULE;
  } else if ((n = TagMatch(p, "hide0"))) {
    kind = MK_BUTTON;
  } else if ((n = TagMatch(p, "hide1"))) {
    // A closed section: the button swallows its content through </hide>.
    kind = MK_BUTTON;
    if (const char *q = ClosingHide(p + n)) n = (size_t)(q - p) + TagMatch(q, "/hide");
  } else if ((n = TagMatch(p, "img"))) {
    kind = MK_PICTURE;
  } else if ((n = IsBigCharTag(p))) {
    kind = MK_BIGCHAR;
  } else if ((n = TagMatch(p, "skdig"))) {
    kind = MK_STROKES;
  } else if ((n = TagMatch(p, "qov"))) {
    kind = MK_QOV;
  } else if (TagMatch(p, "cdl")) {
    n = ParseCdlTag(p);
    if (n) kind = MK_CDL;
  } else if ((n = TagMatch(p, "clock"))) {
    kind = MK_CLOCK;
  }
  if (!kind || !n) return 0;
  if (length) *length = (uint32_t)n;
  return kind;
}

int MarkupStyleBit(const char *tag, int *closing) {
  if (closing) *closing = 0;
  if (!tag || tag[0] != '<') return 0;
  for (const StyleName &s : STYLE_TAGS) {
    if (TagMatch(tag, s.open)) return s.bit;
    if (TagMatch(tag, s.close)) {
      if (closing) *closing = 1;
      return s.bit;
    }
  }
  return 0;
}

// ---- colours -------------------------------------------------------------------------------------

void MarkupHighlight(Disco *disco, Wenjian *document, KVColorPair *highlight) {
  if (!document || !WjVindo(document) || !disco) return;
  // Until sub-windows land, a text shown in a window is highlighted in full
  // only in the current window; every other is shown as inactive.
  if (DiscoQiang(disco) && DiscoQiang(disco) == QiangCurrent()) return;
  uint32_t fore = disco->colors ? disco->colors->fg : highlight->fg;
  highlight->bg = ColorMix(highlight->bg, fore, HIGHLIGHT_MIX_INACTIVE);
  highlight->fg = fore;
}

int MarkupFontTag(const char *tag, uint32_t *color, int *hasColor, int parse) {
  if (hasColor) *hasColor = 0;
  if (!tag || tag[0] != '<') return 0;
  if (TagMatch(tag, "/font")) return 2;
  size_t n = TagMatch(tag, "font");
  if (!n) return 0;
  if (parse && color) {
    std::string own(tag, n);
    char value[64];
    if (own.find("</font>") == std::string::npos && TagAttrCopy(tag, "color", value, sizeof value) &&
        ColorParseName(value, color) == KV_OK && hasColor)
      *hasColor = 1;
  }
  return 1;
}

void MarkupApplyFont(Disco *d, const char *tag) {
  uint32_t color = 0;
  int hasColor = 0;
  int kind = MarkupFontTag(tag, &color, &hasColor, 1);
  if (!kind) return;
  if (kind == 1 && hasColor) {
    if (d->printing && !OptPrintColor(OPT_QUERY)) return;
    KVColorPair current = d->colors ? *d->colors : *ColorGetNormal();
    d->savedColors = current;
    d->colorsSaved = 1;
    d->tempColors = KVColorPair{color, current.bg};
    d->colors = &d->tempColors;
    return;
  }
  if (d->colorsSaved) {
    const KVColorPair &saved = d->savedColors;
    if (SameColors(saved, *ColorGetNormal()) || SameColors(saved, *ColorGetHighlight()))
      d->colors = ColorGetNormal();
    else
      d->colors = &d->savedColors;
    d->colorsSaved = 0;
  } else {
    d->colors = ColorGetNormal();
  }
}

void MarkupSetDrawRecorderForTest(MarkupDrawRecorder fn, void *data) {
  recorder = fn;
  recorderData = data;
}

void MarkupSetVectorRunsForTest(bool on) { vectorRuns = on; }

uint64_t MarkupElementsMeasured() { return elementsMeasured; }

void MarkupForgetLineWidths() {
  widthGeneration++;
  restRun = RestRun();
}

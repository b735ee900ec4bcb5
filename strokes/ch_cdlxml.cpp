// SPDX-License-Identifier: GPL-3.0-or-later
#include "strokes/ch_cdlxml.h"

#include <expat.h>

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/ch_icu.h"
#include "core/ch_time.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "strokes/ch_stype.h"
#include "strokes/ch_zz.h"
#include "textmodel/ch_w.h"
#include "textmodel/ch_xmlout.h"

namespace {

// ---- shared helpers -----------------------------------------------------------------------

void Say(ResultLog *log, const char *format, ...) __attribute__((format(printf, 2, 3)));
// A null log drops the message, so the handlers can report without asking whether anyone listens.
// Lines longer than RESULT_LOG_LINE_SIZE are cut.
void Say(ResultLog *log, const char *format, ...) {
  if (!log) return;
  char line[RESULT_LOG_LINE_SIZE];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  ResultLogAdd(log, line);
}

// Works byte by byte, which suits UTF-8 as long as entities exist only for single-byte characters;
// the other bytes pass through unchanged.
void Escape(std::string *out, const char *text) {
  for (const char *p = text; *p; p++) {
    const char *entity = XmlEntityFor((unsigned char)*p);
    if (entity) *out += entity;
    else *out += *p;
  }
}

void PutAttr(std::string *out, const char *name, const char *value) {
  *out += ' ';
  *out += name;
  *out += "='";
  // The value stands between single quotes, so it has to go through Escape or a quote inside it
  // could end the attribute early.
  Escape(out, value);
  *out += '\'';
}

// An attribute's value, or null when absent, empty or too long to count.
const char *Attr(const XML_Char **atts, const char *name) {
  // Expat passes names and values in turn, ended by a null name, hence the steps of two. The
  // strings belong to the parser and last only for the handler call.
  for (int i = 0; atts && atts[i]; i += 2) {
    if (strcmp(atts[i], name) != 0) continue;
    const char *v = atts[i + 1];
    size_t limit = strcmp(name, "path") == 0 ? CDL_XML_PATH_MAX : CDL_XML_ATTR_MAX;
    if (!v[0] || strlen(v) > limit) return nullptr;
    return v;
  }
  return nullptr;
}

const char *SkipBlanks(const char *p) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') p++;
  return p;
}

// Reads "x,y" pairs separated by blanks (blanks allowed around the comma);
// the numbers as read, at most `max` pairs.  Stops at the first thing that is
// not a pair; *clean is 1 when the whole value was pairs.
int ReadPairs(const char *value, double (*pairs)[2], int max, int *clean) {
  const char *p = SkipBlanks(value);
  int n = 0;
  *clean = 1;
  while (*p) {
    char *end = nullptr;
    double x = strtod(p, &end);
    if (end == p) break;
    p = SkipBlanks(end);
    if (*p != ',') break;
    p = SkipBlanks(p + 1);
    double y = strtod(p, &end);
    if (end == p) break;
    p = SkipBlanks(end);
    if (n < max) {
      // Pairs past max are not stored but still counted, so a caller that wants exactly two sees 3
      // for "0,0 5,5 9,9" and can refuse it.
      pairs[n][0] = x;
      pairs[n][1] = y;
    }
    n++;
  }
  if (*p) *clean = 0;
  return n;
}

// Rounds to the nearest whole number and then clamps: 12.5 becomes 13 before the clamp. NaN, which
// strtod accepts as input, gives 0.
uint8_t Coord(double v) {
  if (!(v == v)) return 0;  // NaN
  // Limiting the value first keeps the conversion to long defined for huge or infinite numbers.
  if (v < -1e6) v = -1e6;
  if (v > 1e6) v = 1e6;
  return ClampCdlCoord((long)(v + 0.5));
}

// The character and variant named by the char/uni/variant attributes.
struct Named {
  bool bad = false;        // char holds more than one character and a variant mark
  bool has = false;
  uint32_t zi = 0;
  bool hasVariant = false;
  uint32_t variant = 0;
};

// Three sources are merged in order of weight. A valid uni number replaces the character read from
// char, and a var or variant attribute replaces the variant given by a mark in char; of those two,
// variant wins because it is read last. When char is faulty the function returns at once with bad
// set, and the other attributes are not looked at.
Named ReadNamed(const XML_Char **atts) {
  Named n;
  uint32_t charVariant = 0;
  if (const char *c = Attr(atts, "char")) {
    int len = 0;
    int cp = Utf8Decode(c, &len);
    if (cp > 0) {
      n.has = true;
      n.zi = (uint32_t)cp;
      const char *rest = c + len;
      // After the character only one mark may follow, and it must end the value. The variant is
      // its distance from the base, so the mark at ZINVAR_VARIANT_BASE + 3 means variant 3.
      if (*rest) {
        int len2 = 0;
        int mark = Utf8Decode(rest, &len2);
        if (mark >= (int)ZINVAR_VARIANT_BASE && mark <= 0xFFFFD && rest[len2] == 0) {
          charVariant = (uint32_t)mark - ZINVAR_VARIANT_BASE;
        } else {
          n.bad = true;
          return n;
        }
      }
    } else {
      n.bad = true;
      return n;
    }
  }
  if (const char *u = Attr(atts, "uni")) {
    char *end = nullptr;
    unsigned long v = strtoul(u, &end, 16);
    // A number without any hex digit, or one that does not fit in 32 bits, is passed over and the
    // character from char stays.
    if (end != u && v <= 0xFFFFFFFFul) {
      n.has = true;
      n.zi = (uint32_t)v;
    }
  }
  n.variant = charVariant;
  for (const char *name : {"var", "variant"}) {
    if (const char *v = Attr(atts, name)) {
      char *end = nullptr;
      unsigned long value = strtoul(v, &end, 10);
      if (end != v && value <= 0xFFFFFFFFul) {
        n.variant = (uint32_t)value;
        n.hasVariant = true;
      }
    }
  }
  return n;
}

const char kIllegalChar[] = "Illegal Character(s) in char value Variation Selector slot!";

// ---- reading into a Miaomiao ----------------------------------------------------------------

struct ParseContext {
  Miaomiao *description;
  ResultLog *log;
  // Starts as KV_OK and is changed through Fail. Expat keeps calling the handlers after a failure,
  // so later faults are logged too and the caller reads the outcome at the end.
  KVStatus status;
  void *argument;
};

// Running out of memory is kept once it is set, so a later syntax fault cannot hide it; among
// other failures the last one stands.
void Fail(ParseContext *c, KVStatus status) {
  if (c->status != KV_ERR_MEM_FULL) c->status = status;
}

// Only positive weights are taken. Text that is no number reads as 0 and so leaves the noodle's
// weight as it was, just like a missing attribute. PutWeights follows the same rule when writing.
void TakeWeights(Noodle *n, const XML_Char **atts) {
  if (const char *h = Attr(atts, "hweight")) {
    double v = strtod(h, nullptr);
    if (v > 0) n->hweight = (float)v;
  }
  if (const char *s = Attr(atts, "sweight")) {
    double v = strtod(s, nullptr);
    if (v > 0) n->sweight = (float)v;
  }
}

// Fills in the description itself. It runs before the handlers of the children, which StartComp
// relies on when it compares a component with the description's own character. Bad points or a bad
// radical are only logged: the status stays as it is and the description keeps its former value.
void StartCdl(ParseContext *c, const Named &who, const XML_Char **atts) {
  Miaomiao *m = c->description;
  m->zi = who.has ? who.zi : UNI_REPLACEMENT;
  m->variant = who.variant;
  if (const char *points = Attr(atts, "points")) {
    double p[2][2];
    int clean = 0;
    if (ReadPairs(points, p, 2, &clean) != 2 || !clean) {
      Say(c->log, "Invalid points attribute in cdl tag: %s", points);
    } else {
      uint8_t box[4] = {Coord(p[0][0]), Coord(p[0][1]), Coord(p[1][0]), Coord(p[1][1])};
      // A box that covers the whole square is the default and is not stored, so the writer leaves
      // out the points attribute for it.
      bool whole = box[0] == 0 && box[1] == 0 && box[2] == CDL_BOX && box[3] == CDL_BOX;
      if (!whole) {
        memcpy(m->box, box, 4);
        m->hasBox = 1;
      }
    }
  }
  if (const char *radical = Attr(atts, "radical")) {
    uint8_t bytes[CDL_RADICAL_MAX];
    int count = ParseCdlRadical(radical, bytes, c->log);
    if (count > 0) {
      free(m->radical);
      m->radical = (uint8_t *)malloc((size_t)count);
      if (!m->radical) {
        // The count goes back to 0 together with the null pointer, so nobody reads bytes that are
        // not there.
        m->radicalCount = 0;
        Fail(c, KV_ERR_MEM_FULL);
        return;
      }
      memcpy(m->radical, bytes, (size_t)count);
      m->radicalCount = (uint8_t)count;
    }
  }
}

// The noodle is added before its points are checked, so a component with missing or bad points
// still stands in the description, with its second corner at CDL_BOX, while the status turns to
// KV_ERR_PARAM.
void StartComp(ParseContext *c, Named who, const XML_Char **atts) {
  Miaomiao *m = c->description;
  // This value marks a component without a character. It lies outside Unicode, and PutNamed writes
  // it as a uni number alone.
  uint32_t zi = who.has ? who.zi : 0xFFFFFFFFu;
  uint32_t variant = who.variant;
  if (who.has && zi == m->zi && variant == m->variant) {
    Say(c->log, "Character (U+%04lX V+%04lX) can't contain itself as a component!",
        (unsigned long)zi, (unsigned long)variant);
    zi = m->zi == UNI_REPLACEMENT ? 'x' : UNI_REPLACEMENT;
  }
  Noodle *n = MiaomiaoAddNoodle(m);
  if (!n) {
    Fail(c, KV_ERR_MEM_FULL);
    return;
  }
  n->kind = NOODLE_COMPONENT;
  n->pointCount = 2;
  n->points[1][0] = n->points[1][1] = CDL_BOX;
  const char *points = Attr(atts, "points");
  if (!points) {
    Say(c->log, "Missing points for comp U+%04lX.", (unsigned long)zi);
    Fail(c, KV_ERR_PARAM);
  } else {
    double p[2][2];
    int clean = 0;
    if (ReadPairs(points, p, 2, &clean) != 2 || !clean) {
      Say(c->log, "Invalid points for comp: %s", points);
      Fail(c, KV_ERR_PARAM);
    } else {
      n->points[0][0] = Coord(p[0][0]);
      n->points[0][1] = Coord(p[0][1]);
      n->points[1][0] = Coord(p[1][0]);
      n->points[1][1] = Coord(p[1][1]);
    }
  }
  ResolveSoleComponent(&zi, &variant, 1, nullptr);
  n->compZi = zi;
  n->compVariant = variant;
  TakeWeights(n, atts);
}

// Type and points are checked before the noodle is made, so a stroke that lacks either adds
// nothing. A wrong number of points is no failure: it is logged and the noodle gets the count its
// type requires.
void StartStroke(ParseContext *c, const XML_Char **atts) {
  const char *typeName = Attr(atts, "type");
  if (!typeName) {
    Say(c->log, "Missing type for stroke.");
    Fail(c, KV_ERR_PARAM);
    return;
  }
  int type = StrokeTypeFromName(typeName);
  // The number is turned back into a name and compared, so only the exact spelling of the type is
  // accepted, even if the look-up is more lenient.
  if (type == 0 || strcmp(StrokeTypeName((unsigned)type), typeName) != 0) {
    Say(c->log, "Invalid stroke type: %s", typeName);
    Fail(c, KV_ERR_PARAM);
    return;
  }
  const char *points = Attr(atts, "points");
  if (!points) {
    Say(c->log, "Missing points for stroke %s.", typeName);
    Fail(c, KV_ERR_PARAM);
    return;
  }
  // A node only once the stroke is usable: a typeless node would draw as a
  // damaged description.
  Noodle *n = MiaomiaoAddNoodle(c->description);
  if (!n) {
    Fail(c, KV_ERR_MEM_FULL);
    return;
  }
  n->kind = NOODLE_STROKE;
  n->strokeType = (uint16_t)type;
  double p[NOODLE_MAX_POINTS][2];
  int clean = 0;
  int read = ReadPairs(points, p, NOODLE_MAX_POINTS, &clean);
  // ReadPairs counts past the array's size, so the count is cut back to the pairs that were really
  // stored before the loop uses it.
  if (read > NOODLE_MAX_POINTS) read = NOODLE_MAX_POINTS;
  int want = StrokeTypePointCount((unsigned)type);
  for (int i = 0; i < read && i < want; i++) {
    n->points[i][0] = Coord(p[i][0]);
    n->points[i][1] = Coord(p[i][1]);
  }
  if (read != want) {
    Say(c->log, "Stroke type %s should have %d points, not %d; corrected.", typeName, want, read);
  }
  n->pointCount = (uint64_t)want;
  if (type == STYPE_PATH) {
    if (const char *path = Attr(atts, "path")) {
      // The value belongs to the parser and is gone after this call, so the noodle needs a copy of
      // its own.
      n->pathData = strdup(path);
      if (!n->pathData) Fail(c, KV_ERR_MEM_FULL);
    }
  } else {
    // Head and tail apply only to strokes that are not paths. An unknown word is passed over and
    // leaves the field as it was.
    if (const char *head = Attr(atts, "head")) {
      if (!strcmp(head, "cut")) n->head = STROKE_HEAD_CUT;
      else if (!strcmp(head, "corner")) n->head = STROKE_HEAD_CORNER;
      else if (!strcmp(head, "vertical")) n->head = STROKE_HEAD_VERTICAL;
    }
    if (const char *tail = Attr(atts, "tail")) {
      if (!strcmp(tail, "cut")) n->tail = STROKE_TAIL_CUT;
      else if (!strcmp(tail, "long")) n->tail = STROKE_TAIL_LONG;
    }
  }
  TakeWeights(n, atts);
}

void XMLCALL MMStartElementHandler(void *userData, const XML_Char *name, const XML_Char **atts) {
  ParseContext *c = static_cast<ParseContext *>(userData);
  bool isCdl = strcmp(name, "cdl") == 0;
  // Elements such as the enclosing cdl-list are let through without effect, and their children
  // still reach this handler.
  if (!isCdl && !IsCdlChildElement(name)) return;
  // Strokes are taken out before ReadNamed because they name no character.
  if (!strcmp(name, "stroke")) {
    StartStroke(c, atts);
    return;
  }
  Named who = ReadNamed(atts);
  if (who.bad) {
    Say(c->log, kIllegalChar);
    Fail(c, KV_ERR_PARAM);
    return;
  }
  if (isCdl) StartCdl(c, who, atts);
  else StartComp(c, who, atts);
}

void XMLCALL MMEndElementHandler(void *, const XML_Char *) {}

// Reads position and cause from the parser, so it must be called before the parser is freed. With
// viaReporter set the text goes to the error reporter and the log is not used; otherwise the
// offending line, if given, is logged ahead of the message.
void ReportExpatError(XML_Parser parser, ResultLog *log, const char *line, bool viaReporter) {
  char text[300];
  snprintf(text, sizeof text, "XML parse error at line %lu: %s",
           (unsigned long)XML_GetCurrentLineNumber(parser),
           XML_ErrorString(XML_GetErrorCode(parser)));
  if (viaReporter) {
    ReportErrorText(text);
    return;
  }
  if (line) Say(log, "%s", line);
  Say(log, "%s", text);
}

// Fixes the encoding as UTF-8, whatever the text itself declares. The caller installs its handlers
// and frees the parser.
XML_Parser NewParser(void *context) {
  XML_Parser p = XML_ParserCreate("UTF-8");
  if (!p) return nullptr;
  XML_SetUserData(p, context);
  return p;
}

// ---- the copier ------------------------------------------------------------------------------

struct CopyContext {
  XML_Parser parser;
  ResultLog *log;
  KVStatus status;
  // The whole copy is gathered here and reaches the output text only after parsing has ended.
  std::string out;
  int dated;
  bool sawCdlEnd;
};

// Coord must give back the very number it was given. So "12.5,0" fails because it would be rounded
// to 13, and "-1,0" fails because a byte cannot hold it. An empty value, or one with more than 64
// pairs, fails as well.
bool WholePoints(const char *value) {
  double p[64][2];
  int clean = 0;
  int n = ReadPairs(value, p, 64, &clean);
  if (!clean || n == 0 || n > 64) return false;
  for (int i = 0; i < n; i++) {
    for (double v : p[i]) {
      if (Coord(v) != v) return false;
    }
  }
  return true;
}

// Rewrites a start tag in a uniform way: the character first as char (where possible), uni and
// variant, then the other attributes in their old order. Faults set the status but do not stop the
// parser, so one run can log several of them.
void XMLCALL CdlListStartElementHandler(void *userData, const XML_Char *name,
                                        const XML_Char **atts) {
  CopyContext *c = static_cast<CopyContext *>(userData);
  for (int i = 0; atts[i]; i += 2) {
    if (strcmp(atts[i], "points") == 0 && !WholePoints(atts[i + 1])) {
      Say(c->log, "Invalid points attribute in cdl tag (or XML disconnect): %s", atts[i + 1]);
      c->status = KV_ERR_PARAM;
      return;
    }
  }
  std::string &o = c->out;
  o += '<';
  o += name;
  bool isCdl = strcmp(name, "cdl") == 0, isComp = strcmp(name, "comp") == 0;
  if (isCdl || isComp) {
    Named who = ReadNamed(atts);
    if (who.bad) {
      Say(c->log, kIllegalChar);
      c->status = KV_ERR_PARAM;
    } else if (!who.has) {
      Say(c->log, "Description has neither char nor uni attribute.");
      c->status = KV_ERR_PARAM;
    }
    uint32_t zi = who.zi, variant = who.variant;
    // The same replacement is made by StartComp, so the copy names the component that reading the
    // source would store.
    if (who.has && isComp) ResolveSoleComponent(&zi, &variant, 1, nullptr);
    if (who.has && !who.bad) {
      // Starts as 1, so that char is written only after a check that succeeded and found the
      // character unchanged by normalisation. Normalising the text later would turn U+F900, for
      // example, into U+8C48, while its uni number would still be right.
      int changes = 1;
      if (zi >= 0x20 && !UniIsCompatIdeograph(zi) && UniNotNFC(zi, &changes) == KV_OK &&
          !changes) {
        char text[12];
        int len = Utf8Encode(zi, text);
        if (variant && variant < ZINVAR_VARIANT_LIMIT)
          len += Utf8Encode(ZINVAR_VARIANT_BASE + variant, text + len);
        text[len] = 0;
        PutAttr(&o, "char", text);
      }
      char hex[24];
      snprintf(hex, sizeof hex, " uni='%04lX'", (unsigned long)zi);
      o += hex;
      // The longest case is " variant='4294967295'", 21 characters and the end byte, which fits in
      // the 24.
      if (variant) {
        snprintf(hex, sizeof hex, " variant='%lu'", (unsigned long)variant);
        o += hex;
      }
    }
    for (int i = 0; atts[i]; i += 2) {
      const char *a = atts[i];
      // These were merged into the attributes written above; copying them too would repeat
      // attribute names, which XML does not allow.
      if (!strcmp(a, "char") || !strcmp(a, "uni") || !strcmp(a, "variant") || !strcmp(a, "var"))
        continue;
      if (isCdl && !strcmp(a, "points")) {
        double p[2][2];
        int clean = 0;
        if (ReadPairs(atts[i + 1], p, 2, &clean) == 2 && clean && p[0][0] == 0 && p[0][1] == 0 &&
            p[1][0] == CDL_BOX && p[1][1] == CDL_BOX)
          continue;
      }
      PutAttr(&o, a, atts[i + 1]);
    }
  } else {
    for (int i = 0; atts[i]; i += 2) PutAttr(&o, atts[i], atts[i + 1]);
  }
  // Children are closed here, since they have no content to keep. The end handler therefore skips
  // them, and both places must agree on which elements these are.
  if (isComp || !strcmp(name, "stroke")) o += " /";
  o += '>';
}

// The last complete line of the text, trailing blanks of an unfinished line
// aside.
std::string LastLine(const std::string &text) {
  // For "a\nb\n\t" the tab and then the line break after b are dropped, and the search back from
  // there finds the break after a, which leaves "b".
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) end--;
  if (end > 0 && text[end - 1] == '\n') end--;
  size_t start = text.rfind('\n', end ? end - 1 : 0);
  start = start == std::string::npos || end == 0 ? 0 : start + 1;
  return text.substr(start, end - start);
}

// Expat also calls this for elements written with "/>", so children must be passed over here or
// they would be closed twice. Before the end tag of a cdl, a dated copy gets a comment line with
// the present time.
void XMLCALL CdlListEndElementHandler(void *userData, const XML_Char *name) {
  CopyContext *c = static_cast<CopyContext *>(userData);
  if (IsCdlChildElement(name)) return;
  if (!strcmp(name, "cdl")) {
    c->sawCdlEnd = true;
    if (c->dated) {
      char stamp[40];
      if (*TimeFormatZuluAt(stamp, sizeof stamp, OsClockSeconds())) {
        std::string last = LastLine(c->out);
        const char *open = "\t<!-- ";
        // Only the first 15 characters of the stamp are compared, so a description whose last line
        // already has a comment with the same beginning does not get another one.
        bool same = last.compare(0, strlen(open), open) == 0 &&
                    last.size() >= strlen(open) + 15 &&
                    last.compare(strlen(open), 15, stamp, 15) == 0;
        if (!same) {
          c->out += open;
          c->out += stamp;
          c->out += " -->\n";
        }
      }
    }
  }
  c->out += "</";
  c->out += name;
  c->out += '>';
}

// Expat sends here whatever has no handler of its own, such as text between tags and comments, as
// it stands in the source. That keeps line breaks, indents and entities of the source unchanged.
void XMLCALL CdlListDefaultHandler(void *userData, const XML_Char *text, int length) {
  CopyContext *c = static_cast<CopyContext *>(userData);
  c->out.append(text, (size_t)length);
}

// ---- the inline measure -------------------------------------------------------------------

struct TagContext {
  XML_Parser parser;
  size_t end;
  bool sawCdl;
};

void XMLCALL TagStart(void *userData, const XML_Char *name, const XML_Char **) {
  TagContext *c = static_cast<TagContext *>(userData);
  if (!strcmp(name, "cdl")) c->sawCdl = true;
}

void XMLCALL TagEnd(void *userData, const XML_Char *name) {
  TagContext *c = static_cast<TagContext *>(userData);
  // The first end of a cdl counts; a later one must not move the recorded place.
  if (c->end || strcmp(name, "cdl") != 0) return;
  // The start of the end tag plus its length gives the offset just after it. For an element closed
  // with "/>" expat may give its end and a length of 0, and the sum is still right.
  c->end = (size_t)XML_GetCurrentByteIndex(c->parser) + (size_t)XML_GetCurrentByteCount(c->parser);
}

}  // namespace

// ---- radical codec ------------------------------------------------------------------------------

int ParseCdlRadical(const char *value, uint8_t *bytes, ResultLog *log) {
  int count = 0;
  const char *p = value;
  // One byte is held back because a K item writes two, which would otherwise run past the array.
  while (count < CDL_RADICAL_MAX - 1) {
    while (*p == ' ' || *p == '\t') p++;
    if (!*p) break;
    char letter = *p;
    char upper = (char)toupper((unsigned char)letter);
    p++;
    bool hasNumber = isdigit((unsigned char)*p) != 0;
    long n = 0;
    while (isdigit((unsigned char)*p)) {
      // Further digits are read but no longer added once n reaches 100000, so it cannot overflow
      // and still fails each range check below.
      if (n < 100000) n = n * 10 + (*p - '0');
      p++;
    }
    switch (upper) {
      case 'D':
      case 'X':
      case 'Z':
        if (!hasNumber || n == 0) {
          Say(log, "Invalid radical attribute (%s): %c must be followed by number > 1.", value,
              letter);
          return -1;
        }
        if (upper == 'D' && n >= 152) {
          Say(log, "Invalid radical attribute (%s): number %ld is too large.", value, n);
          return -1;
        }
        if (upper == 'X' && (n < 2 || n > 49)) {
          Say(log, "Invalid radical attribute (%s): after %c, number %ld is out of range.", value,
              letter, n);
          return -1;
        }
        if (upper == 'Z' && n > 50) {
          Say(log, "Invalid radical attribute (%s): after %c, number %ld is too large.", value,
              letter, n);
          return -1;
        }
        bytes[count++] = (uint8_t)(upper == 'D' ? n : upper == 'X' ? n + 150 : n + 200);
        break;
      case 'K':
        if (!hasNumber) {
          Say(log, "Invalid radical attribute (%s): %c must be followed by number.", value, letter);
          return -1;
        }
        if (n > 214) {
          Say(log, "Invalid radical attribute (%s): after %c, number %ld is too large.", value,
              letter, n);
          return -1;
        }
        bytes[count++] = 252;
        bytes[count++] = (uint8_t)n;
        break;
      case 'M':
        bytes[count++] = 253;
        break;
      case 'Q':
        bytes[count++] = 251;
        break;
      default: {
        int len = 0;
        int cp = Utf8Decode(p - 1, &len);
        char shown[8];
        int shownLen = len > 0 && len <= 4 ? len : 1;
        memcpy(shown, p - 1, (size_t)shownLen);
        shown[shownLen] = 0;
        Say(log, "Invalid radical attribute (%s): character %s (U+%04lX) is not recognized.", value,
            shown, (unsigned long)(cp < 0 ? 0xFFFD : cp));
        return -1;
      }
    }
  }
  return count;
}

// Writes the items with one blank between them: the bytes 12, 154, 252, 30 give "D12 X4 K30". A
// 252 at the very end has no number after it and is left out.
std::string CdlRadicalText(const uint8_t *bytes, size_t count) {
  std::string out;
  char item[16];
  for (size_t i = 0; i < count; i++) {
    uint8_t b = bytes[i];
    if (b >= 1 && b <= 151) snprintf(item, sizeof item, "D%u", b);
    else if (b >= 152 && b <= 199) snprintf(item, sizeof item, "X%u", b - 150);
    else if (b >= 201 && b <= 250) snprintf(item, sizeof item, "Z%u", b - 200);
    else if (b == 252 && i + 1 < count) snprintf(item, sizeof item, "K%u", bytes[++i]);
    else if (b == 253) snprintf(item, sizeof item, "M");
    else if (b == 251) snprintf(item, sizeof item, "Q");
    else continue;  // no item gives this byte
    if (!out.empty()) out += ' ';
    out += item;
  }
  return out;
}

int IsCdlChildElement(const char *name) {
  return name && (!strcmp(name, "comp") || !strcmp(name, "stroke"));
}

// ---- reading ------------------------------------------------------------------------------------

KVStatus ParseCdlXml(const char *text, Miaomiao *description, int list, void *argument) {
  if (!text || !description) return KV_ERR_PARAM;
  const char *close = list ? "</cdl-list>" : "</cdl>";
  const char *end = strstr(text, close);
  if (!end) return KV_ERR_PARAM;
  ParseContext c{description, nullptr, KV_OK, argument};
  XML_Parser p = NewParser(&c);
  if (!p) return KV_ERR_MEM_FULL;
  XML_SetElementHandler(p, MMStartElementHandler, MMEndElementHandler);
  size_t length = (size_t)(end - text) + strlen(close);
  KVStatus result =
      XML_Parse(p, text, (int)length, 1) == XML_STATUS_ERROR ? KV_ERR_PARAM : c.status;
  XML_ParserFree(p);
  return result;
}

KVStatus MiaomiaoFromCdlXml(const char *text, Miaomiao *description) {
  return ParseCdlXml(text, description, 0, nullptr);
}

// Feeds the text to the parser line by line until the line with "</cdl>". The first line is read
// and dropped, so the line numbers in XML errors count from the second line of the text.
KVStatus ParseCdlXmlFromText(Wenjian *text, Miaomiao *description, ResultLog *log) {
  if (!text || !description) return KV_ERR_PARAM;
  ParseContext c{description, log, KV_OK, nullptr};
  XML_Parser p = NewParser(&c);
  if (!p) {
    ReportErrorText("Couldn't allocate memory for XML parser");
    return KV_ERR_MEM_FULL;
  }
  XML_SetElementHandler(p, MMStartElementHandler, MMEndElementHandler);
  std::vector<char> line(CDL_XML_LINE_MAX + 1);
  WjRewind(text);
  WjGetLine(text, line.data(), line.size());  // the name of the window's content
  KVStatus result = KV_OK;
  bool done = false;
  while (!done) {
    uint32_t n = WjGetLine(text, line.data(), line.size());
    if (n == 0) break;
    const char *close = strstr(line.data(), "</cdl>");
    if (close) {
      // The 6 is the length of "</cdl>". Anything after the tag on this line is cut off, since
      // expat would refuse it after the end of the root element.
      n = (uint32_t)(close - line.data() + 6);
      done = true;
    }
    if (XML_Parse(p, line.data(), (int)n, done) == XML_STATUS_ERROR) {
      line[n] = 0;
      ReportExpatError(p, log, line.data(), false);
      result = KV_ERR_PARAM;
      break;
    }
  }
  // The text ended before a closing tag was seen. This last empty call tells expat that nothing
  // more follows, so that it reports an element left open.
  if (result == KV_OK && !done && XML_Parse(p, "", 0, 1) == XML_STATUS_ERROR) {
    ReportExpatError(p, log, nullptr, false);
    result = KV_ERR_PARAM;
  }
  XML_ParserFree(p);
  return result == KV_OK ? c.status : result;
}

// ---- the copier -------------------------------------------------------------------------------

KVStatus CopyCdlListXml(Wenjian *source, Wenjian *output, ResultLog *log, int dated) {
  if (!source || !output) return KV_ERR_PARAM;
  CopyContext c{};
  c.log = log;
  c.status = KV_OK;
  c.dated = dated;
  XML_Parser p = NewParser(&c);
  if (!p) {
    ReportErrorText("Couldn't allocate memory for XML parser");
    return KV_ERR_MEM_FULL;
  }
  c.parser = p;
  XML_SetElementHandler(p, CdlListStartElementHandler, CdlListEndElementHandler);
  XML_SetDefaultHandler(p, CdlListDefaultHandler);
  std::vector<char> line(CDL_XML_LINE_MAX + 1);
  WjRewind(source);
  KVStatus result = KV_OK;
  for (;;) {
    uint32_t n = WjGetLine(source, line.data(), line.size());
    // The end of the source is passed on as an empty final piece, so expat can check that every
    // element has been closed.
    bool last = n == 0;
    if (XML_Parse(p, line.data(), (int)n, last) == XML_STATUS_ERROR) {
      line[n] = 0;
      ReportExpatError(p, log, n ? line.data() : nullptr, false);
      result = KV_ERR_PARAM;
      break;
    }
    if (last) break;
  }
  XML_ParserFree(p);
  // Done before the result is looked at, so after an XML error the output still receives what was
  // copied up to that point.
  if (!c.out.empty()) {
    KVStatus st = WjAppendBytes(output, c.out.data(), (uint32_t)c.out.size());
    if (st != KV_OK && result == KV_OK) result = st;
  }
  if (result != KV_OK) return result;
  if (!c.sawCdlEnd) {
    Say(log, "Missing </cdl> end tag");
    return KV_ERR_PARAM;
  }
  return c.status;
}

void AppendExpatVersion(Wenjian *text) {
  if (!text) return;
  WjAppendStr(text, "Expat library version ");
  WjAppendStr(text, XML_ExpatVersion());
}

// ---- the writer ---------------------------------------------------------------------------------

namespace {

// Writes char only for a character that XML can carry and normalisation leaves alone; uni is
// written in every case. A component without a character, held as 0xFFFFFFFF, thus comes out as
// uni='FFFFFFFF', which ReadNamed reads back as the same number.
void PutNamed(std::string *o, uint32_t zi, uint32_t variant) {
  int changes = 1;
  if (zi >= 0x20 && zi < 0x110000 && !UniIsCompatIdeograph(zi) &&
      UniNotNFC(zi, &changes) == KV_OK && !changes) {
    char text[12];
    int len = Utf8Encode(zi, text);
    // A variant too large for a mark is not lost, since the variant attribute below carries it.
    if (variant && variant < ZINVAR_VARIANT_LIMIT)
      len += Utf8Encode(ZINVAR_VARIANT_BASE + variant, text + len);
    text[len] = 0;
    PutAttr(o, "char", text);
  }
  char hex[40];
  snprintf(hex, sizeof hex, " uni='%04lX'", (unsigned long)zi);
  *o += hex;
  if (variant) {
    snprintf(hex, sizeof hex, " variant='%lu'", (unsigned long)variant);
    *o += hex;
  }
}

// The count is also held to NOODLE_MAX_POINTS, so a wrong pointCount cannot lead past the array.
// Two points give "0,0 64,128", for example.
void PutPoints(std::string *o, const uint8_t (*points)[2], uint64_t count) {
  std::string v;
  char pair[16];
  for (uint64_t i = 0; i < count && i < NOODLE_MAX_POINTS; i++) {
    snprintf(pair, sizeof pair, "%s%u,%u", i ? " " : "", points[i][0], points[i][1]);
    v += pair;
  }
  PutAttr(o, "points", v.c_str());
}

void PutWeights(std::string *o, const Noodle *n) {
  char v[32];
  if (n->hweight > 0) {
    // Nine significant digits are enough for a float to be read back as exactly the same value.
    snprintf(v, sizeof v, "%.9g", (double)n->hweight);
    PutAttr(o, "hweight", v);
  }
  if (n->sweight > 0) {
    snprintf(v, sizeof v, "%.9g", (double)n->sweight);
    PutAttr(o, "sweight", v);
  }
}

}  // namespace

// Writes one element per line, with children indented by a tab, in the form that StartCdl,
// StartComp and StartStroke read. A null description gives an empty string.
std::string MiaomiaoCdlXml(Miaomiao *m) {
  std::string o;
  if (!m) return o;
  o += "<cdl";
  PutNamed(&o, m->zi, m->variant);
  if (m->hasBox) {
    const uint8_t box[2][2] = {{m->box[0], m->box[1]}, {m->box[2], m->box[3]}};
    PutPoints(&o, box, 2);
  }
  if (m->radical && m->radicalCount)
    PutAttr(&o, "radical", CdlRadicalText(m->radical, m->radicalCount).c_str());
  o += ">\n";
  // The first node is part of the description itself, so without this test an empty description
  // would be written with one child.
  if (m->nodeCount) {
    for (Noodle *n = &m->first; n; n = n->next) {
      o += '\t';
      if (n->kind == NOODLE_COMPONENT) {
        o += "<comp";
        PutNamed(&o, n->compZi, n->compVariant);
        PutPoints(&o, n->points, 2);
      } else {
        o += "<stroke";
        PutAttr(&o, "type", StrokeTypeName(n->strokeType));
        PutPoints(&o, n->points, n->pointCount);
        if (n->strokeType == STYPE_PATH) {
          if (n->pathData) PutAttr(&o, "path", n->pathData);
        } else {
          // The tables are indexed by the head and tail values that StartStroke stores, so their
          // order has to follow those constants. Entry 0 means that no attribute is written, and
          // the tests below keep other values out of the tables.
          static const char *const heads[] = {nullptr, "cut", "corner", "vertical"};
          static const char *const tails[] = {nullptr, "cut", "long"};
          if (n->head >= 1 && n->head <= 3) PutAttr(&o, "head", heads[n->head]);
          if (n->tail >= 1 && n->tail <= 2) PutAttr(&o, "tail", tails[n->tail]);
        }
      }
      PutWeights(&o, n);
      o += " />\n";
    }
  }
  o += "</cdl>\n";
  return o;
}

KVStatus WriteMiaomiaoCdlXml(Miaomiao *description, Wenjian *text) {
  if (!description || !text) return KV_ERR_PARAM;
  std::string xml = MiaomiaoCdlXml(description);
  return WjAppendBytes(text, xml.data(), (uint32_t)xml.size());
}

// ---- the inline measure (declared in ch_cdltag.h) -------------------------------------------------

size_t ParseCdlTag(const char *text) {
  if (!text) return 0;
  const char *close = strstr(text, "</cdl>");
  if (!close) return 0;
  TagContext c{nullptr, 0, false};
  XML_Parser p = NewParser(&c);
  if (!p) return 0;
  c.parser = p;
  XML_SetElementHandler(p, TagStart, TagEnd);
  size_t length = (size_t)(close - text) + 6;
  size_t result = 0;
  // This one error is let pass: in "<cdl/> text <cdl></cdl>" the first element is already
  // complete, and TagEnd has recorded its end before expat objects to what follows.
  if (XML_Parse(p, text, (int)length, 1) == XML_STATUS_ERROR &&
      XML_GetErrorCode(p) != XML_ERROR_JUNK_AFTER_DOC_ELEMENT) {
    ReportExpatError(p, nullptr, nullptr, true);
  } else if (c.sawCdl) {
    result = c.end;
  }
  XML_ParserFree(p);
  return result;
}

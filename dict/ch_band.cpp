// SPDX-License-Identifier: GPL-3.0-or-later
#include "dict/ch_band.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/ch_opt.h"
#include "core/ch_str.h"
#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "dict/ch_ciword.h"
#include "dict/ch_homograph.h"
#include "dict/ch_pinyin.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"

namespace {

// Turns one line of a stored dictionary entry into a Band record, rebuilds the line from the
// record, and writes pieces of a band's output into a window text. Two constant tables, one for
// each side, link a band's code to its letter, short name and long name, and both directions go
// through them. Parsing leaves the content pointing into the caller's line buffer, so the
// abridging functions edit that buffer in place. Sense numbers depend on a state that the caller
// carries from band to band. The entry writers, the full-form writer and the reference depth are
// shared by all calls.
struct BandRow {
  int32_t code;
  char letter;        // 0 when the band has no one-letter name
  const char *shortName;
  const char *longName;
};

// Chinese-English bands.
constexpr BandRow kCeRows[] = {
    {B_AB, 'a', "ab", "abbreviation"},
    {B_CHAR, 'c', "char", "characters"},
    {B_CLASS, 'v', "class", "class"},
    {B_CONS, 'o', "cons", "construction"},
    {B_DA, 'y', "da", "date"},
    {B_DF, 'd', "df", "definition"},
    {B_EN, 'n', "en", "environment"},
    {B_EX, 'x', "ex", "example"},
    {B_FREQ, 'f', "freq", "frequency"},
    {B_GR, 0, "gr", "grade"},
    {B_HH, 'e', "hh", "hanzi-homograph"},
    {B_HR, 'h', "h", "hr"},
    {B_HZ, 0, "hz", "hanzi"},
    {B_IN, 'b', "in", "in"},
    {B_MW, 'm', "mw", "measure-word"},
    {B_NOTE, 0, "note", "note"},
    {B_PS, 'p', "ps", "part-of-speech"},
    {B_PSX, 'q', "psx", "ps-extension"},
    {B_REF, 'w', "ref", "reference"},
    {B_REM, 'r', "rem", "remark"},
    {B_SEE, 'j', "see", "see"},
    {B_SEEALSO, 'k', "seealso", "see-also"},
    {B_SEEP, 'z', "seep", "see-p"},
    {B_SER, 's', "ser", "serial-number"},
    {B_TR, 't', "tr", "translation"},
};

// English-Chinese bands.
constexpr BandRow kEcRows[] = {
    {B_AB, 'a', "ab", "abbreviation"},
    {B_AUTO, 'u', "auto", "automatic"},
    {B_CAP, 'g', "cap", "capitalized"},
    {B_CLASS, 'v', "class", "class"},
    {B_DF, 'd', "df", "definition"},
    {B_EN, 'n', "en", "environment"},
    {B_EX, 'x', "ex", "example"},
    {B_GR, 0, "gr", "grade"},
    {B_HR, 'h', "h", "hr"},
    {B_HZ, 0, "hz", "hanzi"},
    {B_INFL, 0, "infl", "inflection"},
    {B_IPA, 0, "ipa", "ipa"},
    {B_NOTE, 0, "note", "note"},
    {B_OLD, 'l', "old", "old"},
    {B_PS, 'p', "ps", "part-of-speech"},
    {B_PSX, 'q', "psx", "ps-extension"},
    {B_REF, 'w', "ref", "reference"},
    {B_REM, 'r', "rem", "remark"},
    {B_SEE, 'j', "see", "see"},
    {B_SEEALSO, 'k', "seealso", "see-also"},
    {B_SER, 's', "ser", "serial-number"},
    {B_SPAN, 'i', "span", "spanish"},
    {B_SUB, 0, "sub", "subentry"},
    {B_SUBOF, 0, "subof", "subentry-of"},
    {B_TR, 't', "tr", "translation"},
};

// A view of one side's rows. It owns nothing, because the rows are constants that live as long as
// the program.
struct BandTable {
  const BandRow *rows;
  int count;
};

// Any side other than BAND_SIDE_EC gets the Chinese-English rows, so an unexpected value still
// yields a usable table.
BandTable TableOf(int side) {
  if (side == BAND_SIDE_EC) return {kEcRows, static_cast<int>(sizeof kEcRows / sizeof kEcRows[0])};
  return {kCeRows, static_cast<int>(sizeof kCeRows / sizeof kCeRows[0])};
}

// A band's name on a side: its row's code and whether it is the short or
// the long name.  Of two rows with one name the first counts, and within a
// row the short name (as a walk over the rows in order finds it).
struct NameFound {
  int code;
  int form;
};

// Both maps are built at the first call and kept. Their keys are views of the string literals in
// the row tables, so they stay valid for the whole run.
const std::unordered_map<std::string_view, NameFound> &NamesOf(int side) {
  auto make = [](int s) {
    std::unordered_map<std::string_view, NameFound> names;
    BandTable t = TableOf(s);
    for (int i = 0; i < t.count; ++i) {
      // emplace leaves an existing key alone, so insertion order decides the form. For "class",
      // which is both names of its row, the short form goes in first and the long one is ignored.
      names.emplace(t.rows[i].shortName, NameFound{t.rows[i].code, BAND_FORM_SHORT});
      names.emplace(t.rows[i].longName, NameFound{t.rows[i].code, BAND_FORM_LONG});
    }
    return names;
  };
  static const std::unordered_map<std::string_view, NameFound> ec = make(BAND_SIDE_EC), ce = make(BAND_SIDE_CE);
  return side == BAND_SIDE_EC ? ec : ce;
}

// Answers nullptr when the side has no such band, as for B_AUTO on the Chinese-English side.
// Callers must test for that.
const BandRow *RowOfCode(int code, int side) {
  BandTable t = TableOf(side);
  for (int i = 0; i < t.count; ++i)
    if (t.rows[i].code == code) return &t.rows[i];
  return nullptr;
}

// The 26-letter table, Chinese-English rows first; where both sides name a
// letter they agree, so every letter names one band on either side.
// Filled once, at its first use, on whichever thread parses a band first.
const int32_t *LetterTable() {
  struct Table {
    // 0 marks a letter that is not yet filled, which works because no row has the code 0.
    int32_t codes[26] = {};
  };
  static const Table table = [] {
    Table filled;
    for (int side = BAND_SIDE_CE; side <= BAND_SIDE_EC; ++side) {
      BandTable t = TableOf(side);
      for (int i = 0; i < t.count; ++i) {
        char c = t.rows[i].letter;
        // Rows without a letter hold 0 and fail the range test. The test for 0 lets the first row
        // that names a letter keep it, so Chinese-English rows win.
        if (c >= 'a' && c <= 'z' && filled.codes[c - 'a'] == 0) filled.codes[c - 'a'] = t.rows[i].code;
      }
    }
    return filled;
  }();
  return table.codes;
}

// The NUL counts as an end, and this is what stops the scanning loops at the end of the buffer.
bool IsNameEnd(char c) { return c == 0 || c == '\t' || c == ' ' || c == '\n' || c == '\r'; }
bool IsTabOrBlank(char c) { return c == '\t' || c == ' '; }

// Each kind of message hands ReportWarning its own flag, so the four do not share one state.
int gWarnDigits, gWarnName, gWarnComment, gWarnNone;

void Warn(int quiet, const char *text, int *stopFlag) {
  if (!quiet) ReportWarning(text, stopFlag);
}

// Replaces text[at, at+n) by nothing.
void EraseAt(char *text, size_t at, size_t n) {
  // The two ranges may overlap, hence memmove. The extra byte carries the closing NUL along. The
  // caller must make sure that at + n does not pass the end of the text.
  memmove(text + at, text + at + n, strlen(text + at + n) + 1);
}

}  // namespace

// The buffer is borrowed, not copied, and must outlive the use of the band. The size is what a
// rebuilt line is checked against later, so it must be the full capacity and not the text length.
void BandInit(Band *band, char *buffer, size_t size) {
  if (!band) return;
  memset(band, 0, sizeof *band);
  band->line = buffer;
  band->size = size;
  band->magic = KV_MAGIC;
}

// ---- parsing -----------------------------------------------------------------------------

KVStatus BandParseLine(Band *band, int side, int allowLetter, int quiet) {
  KV_CHECK_OR_RETURN(band, KV_ERR_BOGUS_STRUCT);
  if (!band->line) return KV_ERR_PARAM;
  // Everything a parse fills in is reset first, so after a failure the code is B_NONE and the
  // content is null, with nothing left from an earlier line.
  band->side = side;
  band->code = B_NONE;
  band->form = BAND_FORM_NONE;
  band->digits[0] = band->name[0] = band->comment[0] = 0;
  band->commentFlag = 0;
  band->content = nullptr;

  const char *p = band->line;
  int n = 0;
  while (*p >= '0' && *p <= '9') {
    // The limit is tested before the byte is stored. Twenty digits fill places 0 to 19, and place
    // 20 is kept for the NUL.
    if (n == BAND_DIGITS_MAX) {
      band->digits[n] = 0;
      Warn(quiet, "Band digits cannot exceed 20", &gWarnDigits);
      return KV_ERR_BAND_DIGITS;
    }
    band->digits[n++] = *p++;
  }
  band->digits[n] = 0;

  n = 0;
  // The name also ends at '@', so "x@old text" gives the name "x", the comment "old" and the
  // content "text".
  while (!IsNameEnd(*p) && *p != '@') {
    if (n == BAND_NAME_MAX) {
      band->name[n] = 0;
      Warn(quiet, "Band name cannot exceed 50 bytes", &gWarnName);
      return KV_ERR_BAND_NAME;
    }
    band->name[n++] = *p++;
  }
  band->name[n] = 0;
  // The counter is used again for the comment, so the length of the name is kept apart for the
  // lookup below.
  int nameBytes = n;
  if (*p == '@') {
    band->commentFlag = '@';
    ++p;
    n = 0;
    // A second '@' does not end the comment, so "x@a@b" has the comment "a@b".
    while (!IsNameEnd(*p)) {
      if (n == BAND_COMMENT_MAX) {
        band->comment[n] = 0;
        Warn(quiet, "Band comment cannot exceed 100 bytes", &gWarnComment);
        return KV_ERR_BAND_NAME;
      }
      band->comment[n++] = *p++;
    }
    band->comment[n] = 0;
  }

  // The name goes to the table of names when letters are not allowed, when it is empty, or when it
  // is longer than its first character. With letters allowed, "ex" (1 < 2) is looked up as a name,
  // while "x" (1 < 1 is false) is taken as a letter. An empty name finds no row and ends as
  // KV_ERR_BAND_NAME.
  if (!allowLetter || nameBytes == 0 || Utf8CharLen(band->name) < nameBytes) {
    int code = 0, form = 0;
    const std::unordered_map<std::string_view, NameFound> &names = NamesOf(side);
    auto known = names.find(std::string_view(band->name, (size_t)nameBytes));
    if (known != names.end()) {
      code = known->second.code;
      form = known->second.form;
    }
    if (!code) return KV_ERR_BAND_NAME;
    band->code = code;
    band->form = form;
  } else {
    // The letter table serves both sides, so a letter is accepted here even if this side has no
    // row for it. For instance 'u' parses as B_AUTO on the Chinese-English side, and MakeBand then
    // answers KV_ERR_BAND_TYPE for that side.
    int code = BandCodeOfLetter(static_cast<unsigned char>(band->name[0]));
    if (!code) return KV_ERR_BAND_NAME;
    band->code = code;
    band->form = BAND_FORM_LETTER;
  }
  // The cast is sound because p has been walking through the caller's writable buffer. The content
  // is part of that buffer and may be an empty string, but it is not null after a successful
  // parse.
  band->content = const_cast<char *>(Utf8SkipSpace(p));
  return KV_OK;
}

KVStatus BandParse(Band *band, int side, int allowLetter) {
  return BandParseLine(band, side, allowLetter, 0);
}

// ---- rebuilding ----------------------------------------------------------------------------

namespace {

// The content without blanks and tabs around it (a copy: the content may
// lie inside the buffer that is about to be rewritten).
std::string TrimmedContent(const char *content) {
  if (!content) return std::string();
  while (IsTabOrBlank(*content)) ++content;
  // Trailing tabs and blanks are dropped, but a line feed at the end stays and also protects the
  // blanks before it.
  size_t n = strlen(content);
  while (n > 0 && IsTabOrBlank(content[n - 1])) --n;
  return std::string(content, n);
}

// Copies the rebuilt line into the band's buffer; the content then points
// at contentOffset inside it.
KVStatus StoreLine(Band *band, const std::string &line, size_t contentOffset) {
  // The test includes the closing NUL and comes before any write, so a line that does not fit
  // leaves both the buffer and the content pointer as they were.
  if (!band->line || line.size() + 1 > band->size) return KV_ERR_BAND_LENGTH;
  memcpy(band->line, line.c_str(), line.size() + 1);
  band->content = band->line + contentOffset;
  return KV_OK;
}

}  // namespace

KVStatus MakeBand(Band *band, int side) {
  KV_CHECK_OR_RETURN(band, KV_ERR_BOGUS_STRUCT);
  if (band->code == B_NONE) {
    ReportWarning("MakeBand:B_NONE", &gWarnNone);
    return KV_ERR_BAND_TYPE;
  }
  // The side is stored before the remaining checks, so it can change even when the call fails
  // later.
  band->side = side;
  // This copy must be taken before the line is stored, since the content often lies in the very
  // bytes that are overwritten.
  std::string content = TrimmedContent(band->content);
  const BandRow *row = RowOfCode(band->code, side);
  if (!row) return KV_ERR_BAND_TYPE;

  // The length is bounded by the array, so digits set by hand without a closing NUL are not read
  // past their end.
  std::string line(band->digits, strnlen(band->digits, BAND_DIGITS_MAX));
  std::string name;
  int blanks = BAND_LONG_BLANKS;
  switch (band->form) {
    case BAND_FORM_LONG:
      name = row->longName;
      break;
    case BAND_FORM_SHORT:
      name = row->shortName;
      break;
    case BAND_FORM_LETTER:
      // A band without a letter falls back to its short name but keeps the single blank: B_GR in
      // letter form gives "gr 3". Read back, that name has two characters and comes out in the
      // short form.
      name = row->letter ? std::string(1, row->letter) : std::string(row->shortName);
      blanks = BAND_LETTER_BLANKS;
      break;
    default:
      return KV_ERR_BAND_FORM;
  }
  line += name;
  // A rule band without content is written as the bare digits and name, without comment or blanks.
  // Other bands keep their blanks even when the content is empty.
  if (!(band->code == B_HR && content.empty())) {
    if (band->commentFlag) {
      line += '@';
      line.append(band->comment, strnlen(band->comment, BAND_COMMENT_MAX));
    }
    line.append(blanks, ' ');
  }
  // The offset is taken just before the content is added. Digits "1", B_DF in letter form and "to
  // run" give "1d to run" with offset 3; the short form gives "1df   to run" with offset 6.
  size_t contentOffset = line.size();
  line += content;
  KVStatus status = StoreLine(band, line, contentOffset);
  // The name is updated after the line has been stored, so on a failure it still belongs to the
  // old line.
  if (status == KV_OK) StrLCopy(band->name, name.c_str(), sizeof band->name);
  return status;
}

// ---- first lines ----------------------------------------------------------------------------

namespace {

struct TopName {
  int side;
  const char *name;
  int form;
};
// One name may be listed per form and side more than once, as "hw" and "ehw" are. Rebuilding
// writes "hw" for both.
constexpr TopName kTopNames[] = {
    {BAND_SIDE_CE, "pinyin", BAND_FORM_LONG},   {BAND_SIDE_CE, "py", BAND_FORM_SHORT},
    {BAND_SIDE_EC, "headword", BAND_FORM_LONG}, {BAND_SIDE_EC, "hw", BAND_FORM_SHORT},
    {BAND_SIDE_EC, "ehw", BAND_FORM_SHORT},
};

}  // namespace

KVStatus BandTopLine(Band *band) {
  // The side is read from the band and not passed in, so the caller must set it first; after
  // BandInit it is 0, the Chinese-English side. Code, digits and comment are left untouched.
  KV_CHECK_OR_RETURN(band, KV_ERR_BOGUS_STRUCT);
  if (!band->line) return KV_ERR_PARAM;
  const char *p = band->line;
  band->form = BAND_FORM_LETTER;
  band->name[0] = 0;
  // A first word beginning with '.' is skipped without being recorded. The form stays "no name",
  // so rebuilding the line leaves that word out.
  if (*p == '.') {
    while (!IsNameEnd(*p)) ++p;
  } else {
    for (const TopName &t : kTopNames) {
      size_t n = strlen(t.name);
      // The name must be followed by a tab or blank, so a headword that merely begins with "hw" is
      // not cut. The byte p[n] is looked at after all n bytes have matched, so it lies within the
      // line or is its NUL.
      if (t.side == band->side && strncmp(p, t.name, n) == 0 && IsTabOrBlank(p[n])) {
        StrLCopy(band->name, t.name, sizeof band->name);
        band->form = t.form;
        p += n;
        break;
      }
    }
  }
  band->content = const_cast<char *>(Utf8SkipSpace(p));
  // The content is set on this failure too, and then points at the closing NUL.
  return *band->content ? KV_OK : KV_ERR_PARAM;
}

// Works like MakeBand but without digits, code or comment, and does not update the name field.
// Content "run" in the short form on the English side gives "hw   run" with offset 5.
KVStatus BandMakeTopLine(Band *band, int side) {
  KV_CHECK_OR_RETURN(band, KV_ERR_BOGUS_STRUCT);
  std::string content = TrimmedContent(band->content);
  std::string line;
  switch (band->form) {
    case BAND_FORM_LETTER:
      break;
    case BAND_FORM_SHORT:
      line = side == BAND_SIDE_EC ? "hw" : "py";
      break;
    case BAND_FORM_LONG:
      line = side == BAND_SIDE_EC ? "headword" : "pinyin";
      break;
    default:
      return KV_ERR_BAND_FORM;
  }
  if (!line.empty()) line.append(BAND_LONG_BLANKS, ' ');
  size_t contentOffset = line.size();
  line += content;
  // The side is stored even if the line then does not fit.
  band->side = side;
  return StoreLine(band, line, contentOffset);
}

// ---- tables ------------------------------------------------------------------------------

const char *BandNameLookup(const char *name, int form, int side) {
  if (!name || (form != BAND_FORM_SHORT && form != BAND_FORM_LONG)) return "?";
  BandTable t = TableOf(side);
  const BandRow *found = nullptr;
  // Names are tried over all rows before letters are, so a short name of one character wins over
  // another row's letter.
  for (int i = 0; i < t.count && !found; ++i)
    if (strcmp(name, t.rows[i].shortName) == 0 || strcmp(name, t.rows[i].longName) == 0) found = &t.rows[i];
  // An empty name must not reach the letter search: its first byte is 0, which is also the mark
  // for "no letter", and it would match such a row.
  if (!found && name[0] && !name[1])
    for (int i = 0; i < t.count && !found; ++i)
      if (t.rows[i].letter == name[0]) found = &t.rows[i];
  if (!found) return "?";
  return form == BAND_FORM_LONG ? found->longName : found->shortName;
}

int BandCodeOfLetter(int letter) {
  // The range test guards the index into the 26 entries. It also turns away the lead byte of a
  // multibyte character, which the parser passes on unchecked.
  if (letter < 'a' || letter > 'z') return 0;
  return LetterTable()[letter - 'a'];
}

int BandCodeOfName(const char *name, int side) {
  if (!name) return 0;
  BandTable t = TableOf(side);
  // Letters are not considered here, so "x" gives 0. "h" is found because it is a short name.
  for (int i = 0; i < t.count; ++i)
    if (strcmp(name, t.rows[i].shortName) == 0 || strcmp(name, t.rows[i].longName) == 0) return t.rows[i].code;
  return 0;
}

const char *BandShortName(int code, int side) {
  const BandRow *row = RowOfCode(code, side);
  return row ? row->shortName : nullptr;
}

// ---- sense numbers --------------------------------------------------------------------------

namespace {

constexpr uint32_t kPsSeparator = 0x25C6;     // ◆
constexpr uint32_t kCircled1 = 0x2460;        // ① .. ⑳ for senses 0..19
// The two later bases are lowered by the first count they serve, so the count is added as it is:
// 0x323D + 20 is 0x3251, the sign for 21.
constexpr uint32_t kCircled21Base = 0x323D;   // ㉑ .. ㉟ for senses 20..34
constexpr uint32_t kCircled36Base = 0x328E;   // ㊱ .. ㊿ for senses 35..49
constexpr int kCircledLast = 50;              // from the 51st sense on: "(51)"
constexpr uint32_t kCircledSmallA = 0x24D0;   // ⓐ

// For these bands the digits print nothing and the counts do not move.
bool GetsNoNumber(int code) {
  return code == B_EX || code == B_TR || code == B_HZ || code == B_CHAR || code == B_MW;
}

}  // namespace

void BandSenseText(BandSenseState *state, const Band *band, int atEntryStart, char *out) {
  out[0] = 0;
  if (!state || !band) return;
  char *w = out;
  state->written = 0;
  // A new part of speech starts its senses again at 1. The separator is written from the second
  // "ps" band on; the first one decides instead, by having digits or not, which digit numbers the
  // senses for the rest of the entry.
  if (band->code == B_PS) {
    state->senseCount = 0;
    state->subCount = 0;
    if (!atEntryStart) *w++ = ' ';
    if (state->psCount++ > 0) w += Utf8Encode(kPsSeparator, w);
    else if (band->digits[0]) state->level = 1;
    *w = 0;
  }
  // A separator written above stays in out when the function leaves here, while the written flag
  // stays 0 because it reports numbers alone.
  if (!band->digits[0] || GetsNoNumber(band->code)) return;
  const char *sense = band->digits;
  // With numbered parts of speech the first digit belongs to the "ps" band. "1" alone then has no
  // sense digit, and in "12" the sense digit is 2.
  if (state->level) {
    if (!sense[1]) return;
    ++sense;
  }
  // A blank goes before the number unless nothing was written yet (the
  // "ps" separator above counts as written).
  bool blank = !(atEntryStart && w == out);
  // A sense begins when its digit is the last digit of the next count; the tenth sense therefore
  // has the digit 0. After one sense, "2" or "21" gives the second number. A following "22" does
  // not match 3 and becomes the first sub-sense instead.
  if (*sense - '0' == (state->senseCount + 1) % 10) {
    int n = state->senseCount;
    if (blank) *w++ = ' ';
    // The count before the increment picks the sign: 0 gives the circled 1, 20 the circled 21, and
    // 50 the plain text "(51)".
    if (n < 20) w += Utf8Encode(kCircled1 + n, w);
    else if (n < 35) w += Utf8Encode(kCircled21Base + n, w);
    else if (n < kCircledLast) w += Utf8Encode(kCircled36Base + n, w);
    else w += snprintf(w, 16, "(%d)", n + 1);
    *w = 0;
    state->senseCount++;
    state->subCount = 0;
    state->written = 1;
  } else if (sense[1]) {
    if (blank) *w++ = ' ';
    w += Utf8Encode(kCircledSmallA + state->subCount, w);
    *w = 0;
    // The count stops at 25, the place of the last circled letter, so further sub-senses repeat
    // that letter and do not run into other code points.
    if (state->subCount < BAND_SUBSENSE_MAX) state->subCount++;
    state->written = 1;
  }
}

// ---- abridgment ------------------------------------------------------------------------

KVStatus BandAbridge(char *text) {
  if (!text) return KV_NOT_OK;
  bool changed = false;
  // The cut comes first, so marks in the rare part vanish with it and the loops below see the
  // common part alone.
  if (char *cut = strstr(text, "@@")) {
    *cut = 0;
    TrimTrailingBlanks(text, strlen(text));
    changed = true;
  }
  // Each round searches from the start, because erasing has shifted the text. Each one also
  // removes a mark, so the loop ends.
  for (char *m; (m = strstr(text, "@a@"));) {
    EraseAt(text, m - text, 3);
    changed = true;
  }
  for (char *m; (m = strstr(text, "@{"));) {
    char *close = strchr(m + 2, '}');
    // Blanks on both sides of the mark stay: "big @{very} cat" becomes "big  cat" with two blanks.
    if (close) EraseAt(text, m - text, close + 1 - m);
    else *m = 0;
    changed = true;
  }
  return changed ? KV_OK : KV_NOT_OK;
}

KVStatus BandUnabridge(char *text) {
  if (!text) return KV_NOT_OK;
  // Such a band belongs to the abridged display alone, so here it is emptied, and that counts as a
  // change.
  if (strstr(text, "@a@")) {
    text[0] = 0;
    return KV_OK;
  }
  bool changed = false;
  if (char *m = strstr(text, "@@")) {
    EraseAt(text, m - text, 2);
    changed = true;
  }
  for (char *m; (m = strstr(text, "@{"));) {
    EraseAt(text, m - text, 2);
    // After the erasure m stands at the first enclosed byte, so the search finds the brace that
    // closes this mark and not an earlier one. Without a closing brace the opening mark alone
    // goes.
    if (char *close = strchr(m, '}')) EraseAt(text, close - text, 1);
    changed = true;
  }
  return changed ? KV_OK : KV_NOT_OK;
}

KVStatus BandAbridgeOrFull(char *text, int abridge) {
  return abridge ? BandAbridge(text) : BandUnabridge(text);
}

KVStatus BandAbridgeByOption(Band *band, int hideRare) {
  KV_CHECK_OR_RETURN(band, KV_ERR_BOGUS_STRUCT);
  if (band->code == B_REM) return KV_NOT_OK;
  // A band without content is fine here: both functions answer KV_NOT_OK for null.
  return BandAbridgeOrFull(band->content, hideRare);
}

KVStatus BandShowFullUnlessRemark(Band *band) {
  KV_CHECK_OR_RETURN(band, KV_ERR_BOGUS_STRUCT);
  if (band->code == B_REM) return KV_NOT_OK;
  return BandUnabridge(band->content);
}

KVStatus BandSuperscriptHomograph(char *text, int size) {
  if (!text) return KV_NOT_OK;
  // All other results of SuperscriptDigits are folded into KV_NOT_OK, so callers cannot tell a
  // missing digit from a lack of room.
  KVStatus status = SuperscriptDigits(text, size);
  return status == KV_OK ? KV_OK : KV_NOT_OK;
}

// ---- writers ---------------------------------------------------------------------------------

namespace {

constexpr uint32_t kTilde = 0x223C;          // ∼, the headword in examples
constexpr uint32_t kMinusBelow = 0x0320;     // tone-change marks under a syllable
constexpr uint32_t kDotBelow = 0x0323;
constexpr int kKindCidianSerial = 5;         // content kinds of the look-up buttons
constexpr int kKindYinghanSerial = 32;
constexpr size_t kEntryLineSize = 3000;      // an entry line is read in pieces of this size

const char kArrow[] = "\xE2\x86\x92";  // →

BandEntryWriter gCidianWriter = CiWriteEntryBySerial;
BandEntryWriter gYinghanDefault;  // installed with the English pages
BandEntryWriter gYinghanWriter;
// Entries being written in place by cross references, outermost first.
int gSeeDepth;

// The text without the tone-change marks: the combining minus and dot
// below, and the dot below of a precomposed vowel.
std::string StripToneChange(const char *text) {
  std::string out;
  for (const char *p = text; *p;) {
    int n;
    int cp = Utf8Decode(p, &n);
    // The empty branch drops a combining mark; the letter it belongs to has already been copied.
    if (cp == static_cast<int>(kMinusBelow) || cp == static_cast<int>(kDotBelow)) {
    } else if (int base = cp > 0 ? UniRemoveDotBelow(cp) : -1; base >= 0) {
      char b[UTF8_MAX_BYTES];
      out.append(b, Utf8Encode(base, b));
    } else {
      out.append(p, n);
    }
    p += n;
  }
  return out;
}

// The headword with its first letter raised: ASCII directly, a toned
// pinyin vowel to its capital with the same tone.
std::string Capitalized(const char *headword) {
  int n;
  int cp = Utf8Decode(headword, &n);
  if (cp >= 'a' && cp <= 'z') return std::string(1, static_cast<char>(cp - 'a' + 'A')) + (headword + n);
  // The tone is split off, the base letter is raised and the two are joined again. If there is no
  // capital with that tone, the headword is returned unchanged.
  int tone = 0;
  int base = cp > 0 ? PinyinBaseLetter(cp, &tone) : 0;
  if (base >= 'a' && base <= 'z') {
    if (int upper = PinyinToneLetter(base - 'a' + 'A', tone)) {
      char b[UTF8_MAX_BYTES];
      return std::string(b, Utf8Encode(upper, b)) + (headword + n);
    }
  }
  return headword;
}

void Append(Wenjian *target, const std::string &text) {
  if (!text.empty()) WjAppendBytes(target, text.data(), static_cast<uint32_t>(text.size()));
}

}  // namespace

void BandSenseNumber(BandSenseState *state, const Band *band, Wenjian *text, uint32_t entryStart) {
  KV_CHECK_OR_RETURN_VOID(text);
  char number[BAND_SENSE_TEXT_SIZE];
  // When the text still ends where the entry began, nothing has been written for this entry, and
  // the number gets no blank before it.
  BandSenseText(state, band, WjLength(text) == entryStart, number);
  if (number[0]) WjAppendStr(text, number);
}

const char *BandBracketLink(char *text, Wenjian *target, int kind) {
  if (!text) return nullptr;
  char *open = strchr(text, '[');
  if (!open) return nullptr;
  char *close = strchr(open + 1, ']');
  *open = 0;
  // The text is already cut here, before the missing ']' is noticed. For "abc [12]" the buffer
  // ends up as two strings, "abc" and the returned "12", which lives as long as the buffer does.
  TrimTrailingBlanks(text, strlen(text));
  if (!close) return nullptr;
  *close = 0;
  // Bracketed: the command reads it back whole (blanks and all) and unescaped.
  WjPrintF('a', target, "<qov cmd='%s [%s]' shape='6' />", UUCommandWord(kind), TagEscapeArgument(open + 1).c_str());
  return open + 1;
}

void BandSeeAlso(Wenjian *target, const DictHideFlags *switches, uint32_t entryStart, const Band *band,
                 int flags) {
  KV_CHECK_OR_RETURN_VOID(target);
  KV_CHECK_OR_RETURN_VOID(band);
  KV_CHECK_OR_RETURN_VOID(switches);
  // Each level of references written in place counts once while it is
  // written; beyond the limit a reference writes nothing, so entries that
  // refer to each other end.
  if (gSeeDepth >= BAND_SEE_DEPTH_MAX) return;
  bool cidian = band->side == BAND_SIDE_CE;
  // A Chinese-English reference consists of hanzi and pinyin, so with both hidden nothing is
  // written, not even the blank.
  if (cidian && switches->hideHanzi && switches->hidePinyin) return;
  if (WjLength(target) != entryStart) WjAppendStr(target, " ");
  const char *content = band->content ? band->content : "";
  if (!strchr(content, '[')) WjAppendStr(target, kArrow);
  // The work is done on a copy, since superscripts and the bracket cut both change the text. The
  // extra bytes give the superscript digits room to grow.
  std::vector<char> text(strlen(content) + HOMOGRAPH_SUPERSCRIPT_MAX_BYTES + 1);
  memcpy(text.data(), content, strlen(content) + 1);
  SuperscriptDigits(text.data(), static_cast<int>(text.size()));
  // This must follow the superscripts: they can shift the rest of the text, and a serial pointer
  // taken earlier would then be off.
  const char *serial = BandBracketLink(text.data(), target, cidian ? kKindCidianSerial : kKindYinghanSerial);
  WjAppendStr(target, "See ");
  if (band->code == B_SEEALSO || band->code == B_HH) WjAppendStr(target, "also ");
  if (switches->hideToneChange) Append(target, StripToneChange(text.data()));
  else WjAppendStr(target, text.data());

  if ((flags & BAND_FLAG_NO_FREQ) && (flags & BAND_FLAG_INLINE_SEE) && !(flags & BAND_FLAG_NESTED) &&
      (band->code == B_SEE || band->code == B_SEEP) && serial) {
    BandEntryWriter writer = cidian ? gCidianWriter : gYinghanWriter;
    // The depth is raised before the call so that references inside the nested entry already see
    // it.
    ++gSeeDepth;
    WjAppendStr(target, " || ");
    // The added flags contain BAND_FLAG_NESTED, so a writer that passes them on to BandSeeAlso
    // gets links there and not a further entry in place. A null writer leaves just the separator.
    if (writer) writer(target, serial, flags | BAND_FLAGS_OF_NESTED, switches);
    --gSeeDepth;
  }
}

void BandGradeLink(Wenjian *target, const char *grade, int blankFirst) {
  KV_CHECK_OR_RETURN_VOID(target);
  if (!grade || grade[0] == '*') return;
  // Testing the last character avoids a double blank when the text before already ends with one.
  if (blankFirst && !WjEndsWithChar(target, ' ')) WjAppendStr(target, " ");
  WjPrintF('a', target, "<qov value='{%s}' band='gr' />", grade);
}

void BandReplaceTilde(Wenjian *target, const Band *band, const char *headword) {
  KV_CHECK_OR_RETURN_VOID(target);
  KV_CHECK_OR_RETURN_VOID(band);
  const char *content = band->content ? band->content : "";
  const char *hw = headword ? headword : "\xE2\x88\xBC";
  size_t len = strlen(content);
  // With the headword "he", "∼ is here." becomes "He is here.", while "∼ is here" without a
  // closing mark starts with "he".
  bool capital = Utf8CharAt(content) == static_cast<int>(kTilde) && len > 0 && strchr("!.?", content[len - 1]);
  std::string out;
  for (const char *p = content; *p;) {
    int n;
    int cp = Utf8Decode(p, &n);
    if (cp == static_cast<int>(kTilde)) {
      // A tone-change mark after the tilde belongs to the tilde. Replacing it would hang the mark
      // under the last letter of the headword.
      int next = Utf8CharAt(p + n);
      if (next == static_cast<int>(kMinusBelow) || next == static_cast<int>(kDotBelow)) out.append(p, n);
      else if (capital && p == content) out += Capitalized(hw);
      else out += hw;
    } else {
      out.append(p, n);
    }
    p += n;
  }
  Append(target, out);
}

void BandAppendWithoutToneChange(Wenjian *target, const char *text) {
  KV_CHECK_OR_RETURN_VOID(target);
  Append(target, StripToneChange(text ? text : ""));
}

void BandCopyRest(Wenjian *target, Wenjian *entry, const Band *band) {
  KV_CHECK_OR_RETURN_VOID(target);
  KV_CHECK_OR_RETURN_VOID(entry);
  (void)band;
  WjAppendRule(target);
  std::vector<char> line(kEntryLineSize + 1);
  // A long line arrives in several pieces. Its first piece alone is parsed as a band, and the
  // skipping decision then holds until the next line start.
  bool lineStart = true, skipping = false;
  for (;;) {
    uint32_t n = WjGetLine(entry, line.data(), line.size());
    if (n == 0) break;
    bool ends = line[n - 1] == '\n';
    if (lineStart) {
      skipping = false;
      // The parser needs a NUL-terminated line without its line feed. The original bytes stay in
      // the read buffer, so they can be written out unchanged below.
      std::string copy(line.data(), ends ? n - 1 : n);
      Band b;
      BandInit(&b, copy.data(), copy.size() + 1);
      // Warnings are off because lines after the rule may be free text; whatever does not parse is
      // copied as it is.
      if (BandParseLine(&b, BAND_SIDE_CE, 1, 1) == KV_OK) {
        if (b.code == B_REM) {
          // A remark is never shown, not even the part of a long one that
          // the next reads bring.
          skipping = true;
        } else if (b.code == B_NOTE) {
          WjAppendStr(target, b.content);
          // The line feed was left out of the copy and is put back here. If the note goes on in a
          // further piece, that piece is copied as it stands.
          if (ends) WjAppendStr(target, "\n");
          lineStart = ends;
          continue;
        }
      }
    }
    if (!skipping) WjAppendBytes(target, line.data(), n);
    lineStart = ends;
  }
  WjEndLine(target);
}

void AppendDroppingBrackets(Wenjian *output, const char *text) {
  if (!output || !text) return;
  for (const char *p = text; *p;) {
    int32_t c = 0;
    int length = Utf8DecodeChar(p, &c);
    // A byte that cannot be decoded is left out, and the pointer still moves on by one, so the
    // loop comes to an end.
    if (length <= 0) {
      p++;
      continue;
    }
    if (c != '[' && c != ']') WjAppendBytes(output, p, static_cast<uint32_t>(length));
    p += length;
  }
}

namespace {
// Null until a writer is installed; the fallback then ignores the headword.
BandFullFormWriter gFullFormWriter;
}  // namespace

void BandSetFullFormWriter(BandFullFormWriter writer) { gFullFormWriter = writer; }

void BandAppendInFullForm(Wenjian *output, const Band *band, const char *headword) {
  if (gFullFormWriter)
    gFullFormWriter(output, band, headword);
  else if (output && band && band->content)
    AppendDroppingBrackets(output, band->content);
}

// Replaces the current writers but not the stored English-Chinese default, so BandResetForTest can
// bring that back.
void BandSetEntryWriters(BandEntryWriter cidian, BandEntryWriter yinghan) {
  gCidianWriter = cidian;
  gYinghanWriter = yinghan;
}

// Sets the current writer as well as the default, so a writer put in earlier by
// BandSetEntryWriters is replaced.
void BandSetYinghanDefaultWriter(BandEntryWriter yinghan) {
  gYinghanDefault = yinghan;
  gYinghanWriter = yinghan;
}

// The English-Chinese writer goes back to null if no default has been installed. The full-form
// writer is not reset.
void BandResetForTest() {
  gSeeDepth = 0;
  gCidianWriter = CiWriteEntryBySerial;
  gYinghanWriter = gYinghanDefault;
}

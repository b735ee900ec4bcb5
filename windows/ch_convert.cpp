// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_convert.h"
#include "windows/ch_mov.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>
#include <algorithm>
#include <memory>
#include <new>
#include <functional>

#include "core/ch_fileutil.h"
#include "core/ch_icu.h"
#include "core/ch_lru.h"
#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "core/ch_str.h"
#include "core/ch_time.h"
#include "core/ch_utf8.h"
#include "dict/ch_ciread.h"
#include "dict/ch_ciword.h"
#include "dict/ch_dict.h"
#include "dict/ch_headword.h"
#include "dict/ch_hzfilter.h"
#include "dict/ch_pinyin.h"
#include "dict/ch_textfile.h"
#include "textmodel/ch_undo.h"
#include "textmodel/ch_w.h"
#include "windows/ch_clip.h"
#include "windows/ch_dialog.h"
#include "windows/ch_edit.h"
#include "windows/ch_editmode.h"
#include "windows/ch_find.h"
#include "windows/ch_instant.h"
#include "windows/ch_keys.h"
#include "windows/ch_show.h"

namespace {

// The installed callbacks, all null until CvtSetOps runs. StrokeCount and CvtRespellings test the
// member they need before calling it, so without it the stroke list stays empty and tone marks
// stay unconverted.
CvtOps ops{};

// 0 means the real clock, so a test cannot pin the time to 0 itself.
time_t clockForTest = 0;

time_t Now() { return clockForTest ? clockForTest : time(nullptr); }

// Gives an empty string when Utf8Encode has no bytes for cp, so a splice of the result then only
// removes the old bytes.
std::string Encode(uint32_t cp) {
  char b[5] = {};
  int n = Utf8Encode(cp, b);
  return n > 0 ? std::string(b, static_cast<size_t>(n)) : std::string();
}

// Formats the current time with strftime, in UTC or local time. The result is empty when the time
// cannot be split into fields or when the text with its NUL would exceed 120 bytes.
std::string Format(const char *format, bool utc) {
  time_t t = Now();
  struct tm fields;
  if ((utc ? KVGmTime(t, &fields) : KVLocalTime(t, &fields)) != KV_OK) return std::string();
  char text[120];
  size_t n = strftime(text, sizeof text, format, &fields);
  return std::string(text, n);
}

// The buffer being converted: splices keep the length and the caret.
struct Target {
  // A working copy: CvtConvert writes it back to the caller's buffer only after a rule has
  // succeeded.
  std::string text;
  // A byte offset, not a character count.
  size_t caret;
  // The caller's buffer size including the terminating NUL, hence the + 1 in Splice.
  size_t capacity;

  // Replaces n bytes ending at `end` by `with`; false when it would not fit.
  bool Splice(size_t end, size_t n, const std::string &with) {
    // Testing n against end first keeps end - n from wrapping. With 10 bytes of text and capacity
    // 12, replacing 1 byte by 3 needs 10 - 1 + 3 + 1 = 13 and is refused, leaving text and caret
    // untouched.
    if (n > end || text.size() - n + with.size() + 1 > capacity) return false;
    size_t at = end - n;
    text.replace(at, n, with);
    // A caret beyond `end` keeps its distance from the replaced part; one at or before `end` lands
    // right after the new text. With end 5, one byte replaced by three and the caret at 5, `at` is
    // 4 and the caret becomes 7.
    caret = at + with.size() + (caret > end ? caret - end : 0);
    if (caret > text.size()) caret = text.size();
    return true;
  }
  // Reading past the end gives 0, which matches no rule character, so callers may look at the
  // caret position without a length check.
  char At(size_t i) const { return i < text.size() ? text[i] : 0; }
};

// The character ending at byte `end`, and its length; 0 at the start.
uint32_t CharBefore(const Target &t, size_t end, int *length) {
  *length = 0;
  if (end == 0) return 0;
  int cp = Utf8DecodeBefore(t.text.data(), end, length);
  // Bytes that do not decode also give 0, the same as the start of the text.
  return cp > 0 ? static_cast<uint32_t>(cp) : 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Built-in punctuation, asked only while the conversion table is empty. `end` must be at least 1,
// and the character before it picks the replacement.
bool Punctuation(Target &t, size_t end) {
  char c = t.At(end - 1);
  switch (c) {
    case '!': return t.Splice(end, 1, Encode(0xFF01));
    case ',': return t.Splice(end, 1, Encode(0xFF0C));
    case '\\': return t.Splice(end, 1, Encode(0x3001));
    case '~': return t.Splice(end, 1, Encode(0x223C));
    case ':':
      // The colon after "tp" stays, so that "http:" and "ftp:" can be typed as part of an address.
      if (end >= 3 && t.text.compare(end - 3, 2, "tp") == 0) return false;
      return t.Splice(end, 1, Encode(0xFF1A));
    case '?':
      // Both question marks are taken together here, so the pair gives one sign instead of a
      // full-width mark after a plain one.
      if (end >= 2 && t.At(end - 2) == '?') return t.Splice(end, 2, Encode(0x0294));
      return t.Splice(end, 1, Encode(0xFF1F));
    case '.': {
      size_t dots = 0;
      while (dots < end && t.At(end - 1 - dots) == '.') dots++;
      // Indexed by the number of dots: one gives U+3002, two U+2022, three U+25E6 and four U+2026.
      // Entry 0 is not reached, since the caller has already seen one dot; five or more dots are
      // left alone.
      static const uint32_t forms[5] = {0, 0x3002, 0x2022, 0x25E6, 0x2026};
      if (dots > 4) return false;
      return t.Splice(end, dots, Encode(forms[dots]));
    }
    case '_': {
      int n = 0;
      // An underscore converts only right after U+012B, where it becomes the combining mark U+0320
      // below that letter.
      if (CharBefore(t, end - 1, &n) != 0x012B) return false;
      return t.Splice(end, 1, Encode(0x0320));
    }
    default: return false;
  }
}

// Turns up to six hex digits before "#" into the character they number. For "4E2D#" end is 5, four
// digits are found, and all five bytes are replaced by U+4E2D.
bool CodePoint(Target &t, size_t end) {
  size_t digits = 0;
  // digits + 1 < end keeps the index end - 2 - digits from going below 0 when the digits reach the
  // start of the text.
  while (digits < 6 && digits + 1 < end && isxdigit(static_cast<unsigned char>(t.At(end - 2 - digits))))
    digits++;
  if (digits == 0) return false;
  unsigned long cp = strtoul(t.text.substr(end - 1 - digits, digits).c_str(), nullptr, 16);
  // Zero would end the NUL-terminated text early, and surrogates and values above U+10FFFF are no
  // characters; carriage return and delete are refused as well. The typed digits then stay.
  if (cp == 0 || cp == 13 || cp == 127 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
    return false;
  // The second test finds the last two code points of each plane: 0x1FFFF & 0xFFFE is 0xFFFE.
  // These are the noncharacters the clipboard option also covers.
  bool nonchar = (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
  if (nonchar && OptReplaceNonchars(OPT_QUERY)) cp = 0xFFFD;
  return t.Splice(end, digits + 1, Encode(static_cast<uint32_t>(cp)));
}

// The character before "%" picks the form and is replaced along with it. Any other character is
// kept, and just the "%" gives way to the date.
bool Dates(Target &t, size_t end) {
  char before = end >= 2 ? t.At(end - 2) : 0;
  switch (before) {
    case '-': return t.Splice(end, 2, Format("%Y-%m-%d", false));
    case ':': return t.Splice(end, 2, Format("%Y%m%d: ", false));
    case 'l': return t.Splice(end, 2, Format("%Y-%m-%dT%H:%M:%S%Z", false));
    // The literal Z is right only because the fields are taken in UTC here; the other forms use
    // local time.
    case 'z': return t.Splice(end, 2, Format("%Y-%m-%dT%H:%M:%SZ", true));
    case 'r':
    case 's': {
      char user[128] = "";
      // Without a user name the stamp is still made, with the name left empty.
      if (KVUserName(user, sizeof user) != KV_OK) user[0] = 0;
      std::string with = before == 'r'
                             ? "rem@" + std::string(user) + Format("%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5", false) + "   "
                             : std::string(user) + " " + Format("%Y-%m-%dT%H:%M:%S%Z", false) + ": ";
      return t.Splice(end, 2, with);
    }
    default: return t.Splice(end, 1, Format("%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5", false));
  }
}

// Makes a circled number or small letter from what stands before "@". "12@" gives 0x2469 + 2 =
// U+246B, "7@" gives 0x2460 + 6 = U+2466 and "c@" gives 0x24D0 + 2 = U+24D2.
bool Circled(Target &t, size_t end) {
  char d = end >= 2 ? t.At(end - 2) : 0;
  char d2 = end >= 3 ? t.At(end - 3) : 0;
  if (d >= 'a' && d <= 'z') return t.Splice(end, 2, Encode(0x24D0 + (d - 'a')));
  if (!IsDigit(d)) return false;
  // The two-digit cases must come before the single digits, or "12@" would keep its "1" and circle
  // just the 2. Numbers past 20 do fall through: "35@" keeps the "3" and circles the 5.
  if (d2 == '1') return t.Splice(end, 3, Encode(0x2469 + (d - '0')));
  if (d2 == '2' && d == '0') return t.Splice(end, 3, Encode(0x2473));
  if (d == '0') return t.Splice(end, 2, Encode(0x24EA));
  return t.Splice(end, 2, Encode(0x2460 + (d - '1')));
}

// The rules that hold whether or not a conversion table is loaded, chosen by the character before
// `end`. A false result lets CvtConvert go on to numerals, braille and then pinyin.
bool BuiltIn(Target &t, size_t end) {
  char c = t.At(end - 1);
  char before = end >= 2 ? t.At(end - 2) : 0;
  // Picks the opening quote. A text window's stretch begins after the last newline before the
  // caret, so the start of a line counts as the start of the buffer here.
  bool startOrSpace = end == 1 || before == ' ' || before == '\t';
  switch (c) {
    case '"': return t.Splice(end, 1, Encode(startOrSpace ? 0x201C : 0x201D));
    case '\'': return t.Splice(end, 1, Encode(startOrSpace ? 0x2018 : 0x2019));
    case '#': return CodePoint(t, end);
    case '%': return Dates(t, end);
    case ';': {
      // Room for three bytes and the NUL. It begins empty, so if nothing is written the semicolon
      // is simply removed.
      char key[4] = "";
      OptSpecialKeyText(key, sizeof key);
      return t.Splice(end, 1, key);
    }
    case '@': return Circled(t, end);
    case '^':
      if (!IsDigit(before)) return false;
      return t.Splice(end, 2, Encode(SuperscriptDigit(static_cast<uint32_t>(before))));
    case 'w':
      // The suffix "fw" asks for the full-width form of the character before it, so three bytes
      // are needed. "Afw" gives 0xFF01 + (65 - 33) = U+FF21, and a space gives U+3000.
      if (before != 'f' || end < 3) return false;
      if (t.At(end - 3) == ' ') return t.Splice(end, 3, Encode(0x3000));
      if (t.At(end - 3) >= 33 && t.At(end - 3) <= 126)
        return t.Splice(end, 3, Encode(0xFF01 + (t.At(end - 3) - 33)));
      return false;
    default: return false;
  }
}

// Turns a digit, or a round number from 10 to 10000, into a Chinese numeral while the option is
// on. Digits that could belong to pinyin or to a stroke count are left for the later steps of
// CvtConvert.
bool Numeral(Target &t, size_t end) {
  if (!OptConvertFlagB(OPT_QUERY)) return false;
  char d = t.At(end - 1);
  if (!IsDigit(d)) return false;
  char before = end >= 2 ? t.At(end - 2) : 0;
  // A digit from 1 to 4 after one of these letters may be a tone, as in "ma3". `before` is tested
  // because strchr would also find the terminating zero of the set.
  if (d >= '1' && d <= '4' && before && strchr("AEGINORUVaeginoruv", before)) return false;
  // "s7" and "s12" are stroke counts, which StrokeCount reads later.
  if (before == 's' || (IsDigit(before) && end >= 3 && t.At(end - 3) == 's')) return false;
  // A cp of 0 marks 10000, whose character depends on the simple-form option: U+4E07 with it on,
  // U+842C with it off.
  struct Round {
    const char *digits;
    uint32_t cp;
  } rounds[] = {{"10000", 0}, {"1000", 0x5343}, {"100", 0x767E}, {"10", 0x5341}};
  for (const Round &r : rounds) {
    size_t n = strlen(r.digits);
    if (end >= n && t.text.compare(end - n, n, r.digits) == 0) {
      uint32_t cp = r.cp ? r.cp : (OptSimpleForm(OPT_QUERY) ? 0x4E07 : 0x842C);
      return t.Splice(end, n, Encode(cp));
    }
  }
  static const uint32_t numerals[10] = {0x3007, 0x4E00, 0x4E8C, 0x4E09, 0x56DB,
                                        0x4E94, 0x516D, 0x4E03, 0x516B, 0x4E5D};
  // A digit outside a round number is converted alone: "25" keeps its "2" and turns the 5 into
  // U+4E94.
  return t.Splice(end, 1, Encode(numerals[d - '0']));
}

// Reads the dot numbers before "b" from right to left and sets bit v - 1 for dot v. "125b" gives
// 0x10 + 0x02 + 0x01 = 0x13, so U+2813; "0b" gives the blank cell U+2800.
bool Braille(Target &t, size_t end) {
  if (t.At(end - 1) != 'b' || end < 2) return false;
  uint32_t dots = 0;
  size_t i = end - 1;
  int next = 9;  // the digit after the one read: each must be smaller
  while (i > 0) {
    char d = t.At(i - 1);
    if (d < '0' || d > '8') break;
    int v = d - '0';
    if (v == 0) {
      // A zero to the left of a dot already read ends the number and stays in the text: "01b"
      // keeps the "0".
      if (dots) break;
    } else {
      // As written the dots must rise. "21b" stops at the 2, so only "1b" is replaced.
      if (v >= next) break;
      dots |= 1u << (v - 1);
      next = v;
    }
    i--;
  }
  if (i == end - 1) return false;
  return t.Splice(end, end - i, Encode(0x2800 + dots));
}

// ---- the conversion table ------------------------------------------------------------------------

struct Rule {
  // `key` is matched byte for byte against the text before the caret, and `with` takes its place.
  std::string key, with;
};

// Kept longest key first. An empty table makes CvtConvert use Punctuation in its place.
std::vector<Rule> table;
bool tableTried = false;  // read (or found missing) since the last reload
// Set when a table file was changed; LoadTable clears it when it reads the table again.
int tablesDirty = 0;

const char kTableName[] = "convert.kivaro";
const char kCustomTableName[] = "convert_custom.kivaro";

// One rule a line: key, tab, replacement (a second tab ends it); "\n" and
// "\t" in the replacement stand for a newline and a tab.
void ParseTable(const std::string &text) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // The last line counts even without a newline.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t tab = line.find('\t');
    // Three bytes are the least a rule can have: key, tab and one byte of replacement. Lines
    // starting with "#" are skipped, so no key can begin with that character.
    if (line.size() < 3 || line[0] == '\t' || line[0] == '#' || tab == std::string::npos) continue;
    size_t tab2 = line.find('\t', tab + 1);
    std::string raw = line.substr(tab + 1, tab2 == std::string::npos ? std::string::npos : tab2 - tab - 1);
    std::string with;
    for (size_t i = 0; i < raw.size(); i++) {
      // These two are the only escapes and a backslash does not escape another: two backslashes
      // and an "n" give one backslash and a newline.
      if (raw[i] == '\\' && i + 1 < raw.size() && (raw[i + 1] == 'n' || raw[i + 1] == 't')) {
        with += raw[i + 1] == 'n' ? '\n' : '\t';
        i++;
      } else {
        with += raw[i];
      }
    }
    // A rule with nothing to put in is dropped, so the table cannot be used to delete a key.
    if (with.empty()) continue;
    // The sort that follows is stable, so of two rules with the same key the one earlier in the
    // file is found first and wins.
    table.push_back({line.substr(0, tab), with});
  }
  // Longest key first, so "ab" is tried before "a".
  std::stable_sort(table.begin(), table.end(),
                   [](const Rule &a, const Rule &b) { return a.key.size() > b.key.size(); });
}

// Reads the table on first use and again after a change was noted or the reload option was set.
// Both marks are cleared before the read, so a missing or unreadable file is not sought again at
// every conversion.
void LoadTable() {
  if (tableTried && !tablesDirty && !OptConvertFlagC(OPT_QUERY)) return;
  // Remembered before the flag is set: a file missing on first use is passed over in silence, but
  // one missing on a reload is reported.
  bool reload = tableTried;
  table.clear();
  tableTried = true;
  tablesDirty = 0;
  OptConvertFlagC(OPT_CLEAR);
  const char *name = OptConvertTableAlt(OPT_QUERY) ? kCustomTableName : kTableName;
  std::string text;
  KVStatus status = TextFileRead(PATH_TEXT, name, &text);
  // The comparison is of pointers, which works because `name` is set to one of the two arrays.
  // When the custom table is missing, its option is turned off and the standard table is read
  // instead.
  if (status == KV_ERR_FNF && name == kCustomTableName) {
    OptConvertTableAlt(OPT_CLEAR);
    name = kTableName;
    status = TextFileRead(PATH_TEXT, name, &text);
  }
  if (status == KV_ERR_FNF) {
    if (reload) DialogPrintf(nullptr, "File missing: %s", name);
    return;
  }
  if (status != KV_OK) {
    DialogPrintf(nullptr, "Error reading file: %s", name);
    return;
  }
  ParseTable(text);
}

// The first rule whose key ends at `end`; false when none matches or its
// replacement does not fit.  A rule that gives back its own key ("tp:" after
// a web address's scheme) only keeps shorter keys from matching: it is no
// conversion.
bool TableRule(Target &t, size_t end) {
  for (const Rule &r : table) {
    if (r.key.size() <= end && t.text.compare(end - r.key.size(), r.key.size(), r.key) == 0)
      return r.with != r.key && t.Splice(end, r.key.size(), r.with);
  }
  return false;
}

// ---- the client --------------------------------------------------------------------------------

CvtCallbackProc clientCallback = nullptr;
// Handed back to clientCallback unread; CvtClientIs compares it to tell whose conversion is
// running.
void *clientRecord = nullptr;

// ---- candidates ----------------------------------------------------------------------------------

// Replaces bytes [at, at + n) of the client's buffer by `with`; the caret
// follows and `inserted` becomes its length.
bool SpliceTarget(CvtTarget *t, size_t at, size_t n, const std::string &with) {
  // Worked on as a size_t copy and stored back only on success, so a refused splice leaves the
  // caller's length, caret and `inserted` as they were.
  size_t length = *t->length;
  if (SpliceBytes(t->text, &length, at, n, with.data(), with.size(), t->capacity) != KV_OK) return false;
  *t->length = length;
  *t->caret = at + with.size();
  t->inserted = with.size();
  return true;
}

// "s" with one or two digits at the caret or up to three bytes before it:
// the characters with that many strokes.
bool StrokeCount(ChooserState *s) {
  CvtTarget *t = &s->target;
  size_t caret = *t->caret, length = *t->length;
  // Finds the "s" with the caret anywhere from just before it to the end of two digits. For "s12"
  // with the caret at 3, back reaches 3 and p is 0.
  for (size_t back = 0; back <= 3 && back <= caret; back++) {
    size_t p = caret - back;
    if (p >= length || t->text[p] != 's') continue;
    size_t digits = 0;
    while (digits < 2 && p + 1 + digits < length && IsDigit(t->text[p + 1 + digits])) digits++;
    // No digit, or a third one after two, is no stroke count; the search goes on further back.
    if (digits == 0 || (p + 1 + digits < length && IsDigit(t->text[p + 1 + digits]))) continue;
    int count = atoi(std::string(t->text + p + 1, digits).c_str());
    std::vector<uint32_t> chars;
    int n = ops.charsWithStrokes ? ops.charsWithStrokes(count, &chars) : 0;
    // A well-formed count without characters ends the search. CvtConvert then tries the pinyin.
    if (n <= 0 || chars.size() != static_cast<size_t>(n)) return false;
    if (!SpliceTarget(t, p, digits + 1, Encode(chars[0]))) return false;
    s->chars = std::move(chars);
    s->count = s->chars.size();
    // The layout tells the lists apart: 0 for strokes, 1 for the readings of one syllable, and the
    // number of syllables for words.
    s->layout = 0;
    return true;
  }
  return false;
}

// The pinyin bytes of a run without a trailing separator.
std::string RunPinyin(const char *text, size_t start, size_t n) {
  // Callers replace only as many bytes as this string has, so a separator at the end of the run
  // stays in the buffer.
  std::string p(text + start, n);
  while (!p.empty() && (p.back() == '-' || p.back() == '\'')) p.pop_back();
  return p;
}

// The candidate words of a run's pinyin, deduplicated: a headword that
// repeats an earlier one (over the first candidate's length) adds nothing.
// Empty when the cidian has none.
// Into `words` (emptied first; its room is used again).
void RunWordsInto(const std::string &pinyin, std::vector<WordCandidate> *into) {
  std::vector<WordCandidate> &words = *into;
  words.clear();
  long positions[CVT_WORD_HITS_MAX];
  int hits = CiReadFindByPinyin(pinyin.c_str(), positions, CVT_WORD_HITS_MAX, 1, nullptr);
  // With the option on and fewer than five hits, variant spellings are tried as well; their
  // positions are added behind the exact ones and raise `hits`.
  if (OptConvertCountFlag(OPT_QUERY) && hits < 5) CvtRespellings(pinyin.c_str(), positions, &hits);
  if (hits <= 0) return;
  // Each entry's first form in the order of the hits, then the other forms
  // in theirs; a headword that repeats one kept before (over the first
  // one's length) is left out.
  // The candidates of an entry and the later forms, in lists that keep
  // their room from one run to the next.
  static std::vector<WordCandidate> extras, made;
  // The two lists are static and shared by all calls, so this function must not be entered again
  // while it runs. They are emptied here and again at the end.
  extras.clear();
  words.reserve(static_cast<size_t>(hits) + 4);
  auto keep = [&words](WordCandidate &&w) {
    if (!words.empty()) {
      // Compares only as many bytes as the first headword has. If that is 6, a later 9-byte
      // headword whose first 6 bytes match a kept one is left out too.
      size_t span = words[0].headword.size();
      for (const WordCandidate &e : words)
        if (e.headword.compare(0, span, w.headword, 0, span) == 0) return;
    }
    words.push_back(std::move(w));
  };
  for (int i = 0; i < hits; i++) {
    made.clear();
    CvtWordCandidate(positions[i], &made);
    for (WordCandidate &w : made) {
      if (w.extraForm)
        extras.push_back(std::move(w));
      else
        keep(std::move(w));
    }
  }
  for (WordCandidate &w : extras) keep(std::move(w));
  extras.clear();
  made.clear();
}

// The words of each run's pinyin, for as long as the cidian reads they were
// made of are remembered and the options they follow stay as they were; at
// most kRunsMax runs, the one asked least recently forgotten to make room.
// A chooser opened on a run's words shares them.
typedef std::shared_ptr<std::vector<WordCandidate>> SharedWords;
constexpr size_t kRunsMax = 8192;
class RunMemory {
 public:
  uint64_t generation = 0;
  // Options are compared as 0 or 1, so -1 makes the first comparison differ.
  int respell = -1, simpleForm = -1, hideToneChange = -1;

  size_t size() const { return runs_.size(); }
  // Forgets every run.
  void Clear() { runs_.Clear(); }
  // The words remembered for the pinyin, made by RunWordsInto when they
  // were not yet.
  SharedWords &Find(const std::string &pinyin) {
    // Returns the stored slot itself, not a copy, so that RunWordsRemembered can put a fresh list
    // in its place.
    if (SharedWords *known = runs_.Find(pinyin)) return *known;
    auto words = std::make_shared<std::vector<WordCandidate>>();
    RunWordsInto(pinyin, words.get());
    SharedWords &kept = runs_.Insert(pinyin);
    kept = std::move(words);
    return kept;
  }

 private:
  LruMap<std::string, SharedWords> runs_{kRunsMax};
};
RunMemory runMemory;

// RunWords, remembered (with the widths of their cells on the bar).
SharedWords RunWordsRemembered(const std::string &pinyin) {
  RunMemory &m = runMemory;
  uint64_t generation = CiReadGeneration();
  int respell = OptConvertCountFlag(OPT_QUERY) ? 1 : 0, simpleForm = OptSimpleForm(OPT_QUERY) ? 1 : 0,
      hideToneChange = OptDictHideToneChange(OPT_QUERY) ? 1 : 0;
  // A change in the cidian reads or in an option that shapes the words makes the remembered lists
  // stale, so all of them go before the new values are noted.
  if (generation != m.generation || respell != m.respell || simpleForm != m.simpleForm ||
      hideToneChange != m.hideToneChange) {
    m.Clear();
    m.generation = generation;
    m.respell = respell;
    m.simpleForm = simpleForm;
    m.hideToneChange = hideToneChange;
  }
  // Generation 0 means the reads are not being remembered, so the words are made for this call and
  // not kept.
  if (generation == 0) {
    SharedWords words = std::make_shared<std::vector<WordCandidate>>();
    RunWordsInto(pinyin, words.get());
    return words;
  }
  // The reference is to the slot: when a chooser still shares the list, the copy made below
  // replaces the remembered one and the chooser keeps its own unchanged.
  SharedWords &words = m.Find(pinyin);
  // Measured anew only on a list of its own.
  if (words.use_count() > 1) words = std::make_shared<std::vector<WordCandidate>>(*words);
  ChooserMeasureWords(words.get());
  return words;
}

// Looks up the longest run first and drops one syllable at a time from its end, down to two. If
// "ni3hao3ma5" has no word but "ni3hao3" does, that part is replaced and "ma5" stays after the
// caret.
bool Words(ChooserState *s, size_t start, const int *lengths, int count) {
  CvtTarget *t = &s->target;
  for (int k = count; k >= 2; k--) {
    size_t runLength = 0;
    for (int i = 0; i < k; i++) runLength += static_cast<size_t>(lengths[i]);
    std::string pinyin = RunPinyin(t->text, start, runLength);
    if (pinyin.size() > CVT_PINYIN_MAX) continue;  // too long to look up: fewer syllables
    SharedWords words = RunWordsRemembered(pinyin);
    if (words->empty()) continue;
    // A word that does not fit ends the attempt; shorter runs are not tried.
    if (!SpliceTarget(t, start, pinyin.size(), (*words)[0].headword)) return false;
    s->words.Share(std::move(words));
    s->count = s->words.size();
    s->layout = static_cast<size_t>(k);
    return true;
  }
  return false;
}

// Collects the characters for one syllable: first the opening characters of cidian entries with
// that pinyin, then those listed under the reading. The first in the list replaces the pinyin, so
// the order of collecting is the order of preference.
bool OneSyllable(ChooserState *s, size_t start, int length, PinyinCode code) {
  CvtTarget *t = &s->target;
  std::string pinyin = RunPinyin(t->text, start, static_cast<size_t>(length));
  std::vector<uint32_t> list;
  list.reserve(CHOOSER_CHARS_MAX);
  // The characters in the list, to tell a new one at once (CvtAddCandidate
  // looks through the list): a table kept from call to call, whose slots
  // count only while they carry this call's stamp.
  constexpr size_t kSeenSlots = 4096;  // a power of two, past twice CHOOSER_CHARS_MAX
  // Each new character takes one slot and isNew is asked only while the list has room, so at least
  // half the slots carry an old stamp and every probe ends.
  static_assert(kSeenSlots >= 2 * CHOOSER_CHARS_MAX);
  struct Seen {
    uint32_t cp, stamp;
  };
  static Seen seen[kSeenSlots];
  static uint32_t stamp = 0;
  // When the counter wraps to 0, old slots could seem to belong to this call, so all are cleared
  // and counting starts again at 1.
  if (++stamp == 0) {
    for (Seen &slot : seen) slot.stamp = 0;
    stamp = 1;
  }
  auto isNew = [&](uint32_t cp) {
    // The product picks the first slot; a slot taken by another character sends the probe to the
    // next one, wrapping at the end of the table.
    for (size_t i = (cp * 2654435761u) & (kSeenSlots - 1);; i = (i + 1) & (kSeenSlots - 1)) {
      if (seen[i].stamp != stamp) {
        seen[i] = {cp, stamp};
        return true;
      }
      if (seen[i].cp == cp) return false;
    }
  };
  // As CvtAddCandidate: characters below U+0080 and those the Hanzi filter
  // refuses are not added, nor one already in the list.
  auto add = [&](uint32_t cp) {
    if (list.size() >= CHOOSER_CHARS_MAX) return;
    if (cp >= 0x80 && HanziFilterAllows(cp) && isNew(cp)) list.push_back(cp);
  };
  long positions[CVT_WORD_HITS_MAX];
  char marks[CVT_WORD_HITS_MAX];
  int hits = CiReadFindByPinyin(pinyin.c_str(), positions, CVT_WORD_HITS_MAX, 1, marks);
  uint32_t firsts[CVT_WORD_HITS_MAX];
  int found = hits > 0 ? CiFirstCharsOfEntries(firsts, CVT_WORD_HITS_MAX, positions, hits) : 0;
  int tone = PinyinTone(code);
  // Without a tone the hits are ordered by their mark letters; with one they keep the order in
  // which the look-up gave them.
  if (found > 0 && (tone == 0 || tone == PINYIN_NO_TONE)) {
    add(firsts[0]);
    // The mask leaves the low three bits of the code out of the test. The characters added here go
    // in without asking the Hanzi filter, unlike those passed to `add`.
    if ((code & 0xfff8) == 0x1030) {
      // "de" without a tone: the three common characters come next, as
      // they are.
      for (uint32_t cp : {0x5730u, 0x5F97u, 0x5FB7u})
        if (list.size() < CHOOSER_CHARS_MAX && isNew(cp)) list.push_back(cp);
    }
    // The other hits grouped by their mark letter, "z" counting as "b".
    for (char group = 'b'; group <= '{'; group++) {
      if (group == 'z') continue;
      // Starts at 1 because the first hit was added before the groups.
      for (int i = 1; i < found && i < hits; i++) {
        char m = marks[i] == 'z' ? 'b' : marks[i];
        if (m == group) add(firsts[i]);
      }
    }
    // Hits without a letter mark ("a": exact) keep their order after them.
    for (int i = 1; i < found && i < hits; i++)
      if (marks[i] < 'b' || marks[i] > '{') add(firsts[i]);
  } else {
    for (int i = 0; i < found; i++) add(firsts[i]);
  }
  uint32_t read[CHOOSER_CHARS_MAX];
  int r = ZiCharsForSyllable(code, read, static_cast<int>(CHOOSER_CHARS_MAX));
  // `add` drops those already taken from the cidian, so this only extends the list.
  for (int i = 0; i < r; i++) add(read[i]);
  if (list.empty()) return false;
  if (!SpliceTarget(t, start, pinyin.size(), Encode(list[0]))) return false;
  s->chars = std::move(list);
  s->count = s->chars.size();
  s->layout = 1;
  s->syllable = code;
  return true;
}

}  // namespace

// ---- respellings ------------------------------------------------------------------------------

int CvtTryRespelling(const char *pinyin, long *positions, int *count, int room, size_t at, size_t drop,
                     const char *insert) {
  // `room` is the size of the whole positions array, not the space left in it: entries are added
  // while *count is below it.
  if (!pinyin || !positions || !count || room <= 0) return 0;
  size_t length = strlen(pinyin);
  if (at > length || at > 199 || at + drop > length) return 0;
  // Builds the variant from the part before `at`, the inserted letters and the rest after `drop`
  // letters. "jian" with at 1, drop 1 and "u" gives "juan".
  std::string spelled = std::string(pinyin, at) + (insert ? insert : "") + (pinyin + at + drop);
  if (spelled.size() > CVT_PINYIN_MAX) return 0;
  long found[CVT_WORD_HITS_MAX];
  int hits = CiReadFindByPinyin(spelled.c_str(), found, std::min(room, CVT_WORD_HITS_MAX), 1, nullptr);
  int added = 0;
  for (int i = 0; i < hits && *count < room; i++) {
    bool seen = false;
    // An entry already found by another spelling is not added twice, so the return value counts
    // new entries only.
    for (int j = 0; j < *count && !seen; j++) seen = positions[j] == found[i];
    if (seen) continue;
    positions[(*count)++] = found[i];
    added++;
  }
  return added;
}

namespace {

// Whether the letters at i begin with `word` (case ignored).
bool At(const std::string &p, size_t i, const char *word) {
  // `word` must be given in lower case, since only the text is lowered before comparing.
  size_t n = strlen(word);
  if (i + n > p.size()) return false;
  for (size_t k = 0; k < n; k++)
    if (tolower(static_cast<unsigned char>(p[i + k])) != word[k]) return false;
  return true;
}

}  // namespace

void CvtRespellings(const char *marked, long *positions, int *count) {
  // The rules read letters: tone marks become digits after their syllables
  // first, so "zōngguó" is respelled as "zong1guo2" is.
  std::string p = PinyinHasMarkedSyllable(marked, static_cast<int>(strlen(marked))) && ops.toneMarksToDigits
                      ? ops.toneMarksToDigits(marked)
                      : std::string(marked);
  const char *pinyin = p.c_str();
  // The positions array must hold this many entries, as the one in RunWordsInto does.
  int room = CVT_WORD_HITS_MAX;
  auto tryOne = [&](size_t at, size_t drop, const char *insert) {
    if (*count < room) CvtTryRespelling(pinyin, positions, count, room, at, drop, insert);
  };
  auto lower = [&](size_t i) -> char {
    return i < p.size() ? static_cast<char>(tolower(static_cast<unsigned char>(p[i]))) : 0;
  };
  // Each try changes one place of the original spelling; changes are not combined. The walk ends
  // as soon as the array is full.
  for (size_t i = 0; i < p.size() && *count < room; i++) {
    char c = lower(i), next = lower(i + 1), prev = i > 0 ? lower(i - 1) : 0;
    // A zero is refused first, because strchr would find the end of the set and take the end of
    // the text for a letter in it.
    auto in = [](char ch, const char *set) { return ch && strchr(set, ch); };
    switch (c) {
      case 'j':
        if (At(p, i, "juan")) tryOne(i + 1, 1, "i");
        if (At(p, i, "jian")) tryOne(i + 1, 1, "u");
        if (At(p, i, "jiao")) tryOne(i, 2, "zh");
        break;
      case 'k':
        if (At(p, i, "kai")) tryOne(i + 1, 0, "u");
        break;
      case 'n':
        if (At(p, i, "nan")) tryOne(i, 1, "l");
        // Swaps the endings -n and -ng after a, e or i: "fang" is tried as "fan", and "fan" as
        // "fang".
        if (in(prev, "aei") && next == 'g') tryOne(i + 1, 1, "");
        if (in(prev, "aei") && next != 'g') tryOne(i + 1, 0, "g");
        break;
      case 'q':
        if (At(p, i, "qua") || At(p, i, "que")) tryOne(i + 1, 1, "i");
        if (At(p, i, "qia")) {
          tryOne(i, 1, "t");
          tryOne(i + 1, 1, "u");
        }
        if (At(p, i, "qie")) tryOne(i + 1, 1, "u");
        break;
      case 'r':
        // Drops an "r" that begins no re, ri or ru syllable, so "wanr" is also looked up as "wan".
        if (!in(next, "eiu")) tryOne(i, 1, "");
        break;
      case 's':
        if (next == 'h') {
          char v = lower(i + 2);
          if (v == 'a') tryOne(i, 2, "xi");
          if (v == 'u') tryOne(i, 2, "x");
          if (v == 'e') tryOne(i + 2, 1, "i");
          if (v == 'i') tryOne(i + 2, 1, "e");
          if (in(v, "auieo")) tryOne(i + 1, 1, "");
        } else {
          if (next == 'a') {
            tryOne(i, 1, "xi");
            tryOne(i + 1, 0, "h");
          }
          if (next == 'u') {
            tryOne(i, 1, "x");
            tryOne(i + 1, 0, "h");
          }
          if (in(next, "eio")) tryOne(i + 1, 0, "h");
        }
        break;
      case 'u':
        // Works from the vowel back to the initial: "zhu" is tried as "ju", and the next rule
        // tries "ju" as "zhu".
        if (i >= 2 && lower(i - 2) == 'z' && prev == 'h') tryOne(i - 2, 2, "j");
        if (prev == 'j') tryOne(i - 1, 1, "zh");
        if (prev == 'l') tryOne(i, 1, "v");
        break;
      case 'v':
        if (prev == 'l' || prev == 'n') tryOne(i, 1, "u");
        break;
      case 'x':
        if (next == 'u') tryOne(i, 1, "sh");
        if (At(p, i, "xia")) tryOne(i, 2, "sh");
        break;
      case 'y':
        if (next == 'e') tryOne(i + 1, 0, "u");
        break;
      case 'z':
      case 'c': {
        if (c == 'z' && next == 'i') {
          tryOne(i + 1, 1, "e");
          tryOne(i, 1, "s");
          tryOne(i + 1, 0, "h");
        }
        if (c == 'z' && At(p, i, "zhe")) tryOne(i + 2, 1, "i");
        if (c == 'z' && At(p, i, "zha")) tryOne(i, 2, "ji");
        // "zi" already got its "h" in the block above, so "i" is in the set for "c" only.
        if (in(next, c == 'z' ? "aeou" : "aeiou")) tryOne(i + 1, 0, "h");
        if (next == 'h') {
          char v = lower(i + 2);
          // These rules serve "zh" as well as "ch": both "cha" and "zha" are tried as "qia".
          if (in(v, "ao")) tryOne(i, 2, "qi");
          if (v == 'u') tryOne(i, 2, "q");
          if (in(v, "aou") && lower(i + 3) == 'o') tryOne(i, 2, "qi");
          if (in(v, "aeiou")) tryOne(i + 1, 1, "");
          // Replaces three letters and leaves the "n": "chen" becomes "quan".
          if (At(p, i + 1, "hen")) tryOne(i, 3, "qua");
          if (At(p, i + 1, "heng")) tryOne(i + 2, 1, "a");
        }
        break;
      }
      default: break;
    }
  }
}

// ---- public ---------------------------------------------------------------------------------------

int CvtAddCandidate(uint32_t *list, size_t index, uint32_t codePoint) {
  if (!list || index >= CHOOSER_CHARS_MAX) return 0;
  if (codePoint < 0x80 || !HanziFilterAllows(codePoint)) {
    // A refused character is written to the slot although 0 is returned, so a caller must advance
    // its index only on 1.
    list[index] = codePoint;
    return 0;
  }
  return Uni32PutIsNew(list, CHOOSER_CHARS_MAX, index, codePoint);
}

namespace {

int MakeWordCandidate(long position, std::vector<WordCandidate> *out);

}  // namespace

int CvtWordCandidate(long position, std::vector<WordCandidate> *out) {
  // Made afresh each time: the cidian reads behind it are remembered, and
  // the words of a run (RunWordsRemembered) are kept whole.
  return out ? MakeWordCandidate(position, out) : 0;
}

namespace {

// Appends one candidate for each written form of the entry's headword, all with the same pinyin
// line, and returns how many. Nothing is appended when the entry cannot be read.
int MakeWordCandidate(long position, std::vector<WordCandidate> *out) {
  char headword[CI_HEADWORD_OUT], pinyin[401];
  if (CiReadHeadwordAndPinyin(position, headword, sizeof headword, pinyin, sizeof pinyin) != KV_OK) return 0;
  if (OptDictHideToneChange(OPT_QUERY)) Utf8StripUnderMarks(pinyin, sizeof pinyin);
  uint32_t cps[HW_MAX_CODEPOINTS + 1];
  int n = 0;
  // Stops at the first byte that does not decode or at the headword limit, keeping the characters
  // read so far.
  for (const char *p = headword; *p && n < HW_MAX_CODEPOINTS;) {
    int length = 0;
    int cp = Utf8Decode(p, &length);
    if (cp <= 0 || length <= 0) break;
    cps[n++] = static_cast<uint32_t>(cp);
    p += length;
  }
  cps[n] = 0;
  if (!OptSimpleForm(OPT_QUERY)) {
    n = HeadwordRewriteForms(cps, n);
    cps[n] = 0;
  }
  constexpr int kForms = 8;
  uint32_t forms[kForms * (HW_MAX_CODEPOINTS + 1)];
  int positions = 0, formCount = 0;
  // Each form takes HW_MAX_CODEPOINTS + 1 cells and ends with a zero. When the headword cannot be
  // expanded, the code points as read become the only form.
  if (HeadwordExpandForms(cps, forms, HW_MAX_CODEPOINTS, kForms, &positions, &formCount) != HW_OK ||
      formCount == 0) {
    formCount = 1;
    memcpy(forms, cps, (static_cast<size_t>(n) + 1) * sizeof(uint32_t));
  }
  size_t pinyinLength = strlen(pinyin);
  for (int i = 0; i < formCount; i++) {
    // The form in UTF-8; "?" when it is too long for a headword.
    char text[CI_HEADWORD_OUT];
    size_t length = 0;
    bool fits = true;
    for (const uint32_t *cp = forms + static_cast<size_t>(i) * (HW_MAX_CODEPOINTS + 1); *cp; cp++) {
      char b[5];
      int k = Utf8Encode(*cp, b);
      if (k <= 0) continue;
      // Using >= leaves one byte for a NUL, the same bound as a headword read from the cidian.
      if (length + static_cast<size_t>(k) >= CI_HEADWORD_OUT) {
        fits = false;
        break;
      }
      memcpy(text + length, b, static_cast<size_t>(k));
      length += static_cast<size_t>(k);
    }
    WordCandidate &w = out->emplace_back();
    if (fits)
      w.headword.assign(text, length);
    else
      w.headword = "?";
    w.line.assign(pinyin, pinyinLength);
    // RunWordsInto puts these later forms behind the first forms of all hits.
    w.extraForm = i > 0;
  }
  return formCount;
}

}  // namespace

// Only marks the table as changed; the next conversion reads it again. The path must equal the
// text folder with the file name put directly after it.
void CvtTablesChanged(const char *path) {
  if (!path) return;
  char folder[KV_PATH_MAX];
  if (GetKivaroPath(folder, sizeof folder, PATH_TEXT) != KV_OK) return;
  std::string f(folder);
  if (path == f + kTableName || path == f + kCustomTableName) tablesDirty = 1;
}

int CvtTablesDirty(int op) { return OptFlagOp(&tablesDirty, op); }

void CvtResetForTest() {
  table.clear();
  tableTried = false;
  tablesDirty = 0;
}

void CvtSetClient(CvtCallbackProc callback, void *client) {
  clientCallback = callback;
  clientRecord = client;
}

// Without a client the result passes through unchanged.
int CvtClientCallback(int result) {
  if (clientCallback) return clientCallback(clientRecord, result);
  return result;
}

void CvtClearClient() {
  clientCallback = nullptr;
  clientRecord = nullptr;
}

// A null record matches nothing, even while no client is set.
int CvtClientIs(const void *client) { return client && clientRecord == client ? 1 : 0; }

// Tries the direct rules first and then looks for candidates. Returns 0 when nothing converted, 1
// when a rule finished the job, otherwise what ChooserOpen gives for the candidate list.
int CvtConvert(char *text, uint64_t *length, uint64_t *caret, uint64_t capacity, int *changed,
               CvtCallbackProc callback, void *client, int single) {
  ChooserFreeOpen();
  CvtSetClient(callback, client);
  if (!text || !length || !caret || *caret > *length || capacity == 0) return 0;
  Target t{std::string(text, *length), *caret, capacity};
  bool done = false;
  // A space right after a converted character goes.
  int n = 0;
  uint32_t before = CharBefore(t, t.caret, &n);
  // With the caret between a Hanzi or U+3002 and a space, the space is removed and that is the
  // whole conversion; no other rule runs.
  if (t.At(t.caret) == ' ' && (before == 0x3002 || UniIsHanzi(before))) {
    t.text.erase(t.caret, 1);
    done = true;
  }
  if (!done && t.caret > 0) {
    size_t end = t.caret;
    // A full stop typed just after the caret behind a Hanzi is taken in, so it can be converted
    // from this side as well.
    if (t.At(end) == '.' && UniIsHanzi(before)) end++;
    LoadTable();
    bool haveTable = !table.empty();
    // The order decides: a rule that returns false passes the text on unchanged. A loaded table
    // stands in for Punctuation only; the built-in rules, numerals and braille follow either way.
    done = (haveTable ? TableRule(t, end) : Punctuation(t, end)) || BuiltIn(t, end) || Numeral(t, end) ||
           Braille(t, end);
  }
  if (done) {
    // Copies the NUL too. It fits because Splice counted it against the capacity.
    memcpy(text, t.text.c_str(), t.text.size() + 1);
    *length = t.text.size();
    *caret = t.caret;
    if (changed) *changed = 1;
    return 1;
  }
  // Holds the caller's pointers, not copies, so text, length and caret must outlive an open
  // chooser; EdCvtState keeps them for a text window.
  CvtTarget target{text, length, caret, capacity, 0};
  ChooserState *s = ChooserNew(&target, changed, 4410);
  if (!s) return 0;
  bool found = StrokeCount(s);
  // While a dictionary entry is edited or saved, or a job runs, nothing read
  // of the cidian is trusted from before nor kept for after.
  bool paused = InstantLookupPause(OPT_QUERY) != 0;
  if (paused) CiReadForget();
  if (!found) {
    // The cidian's stamps are checked once for all the look-ups below.
    CiReadHold hold;
    int lengths[PINYIN_AROUND_MAX];
    PinyinCode codes[PINYIN_AROUND_MAX];
    // The run ends at the caret; with the caret at the start it is the
    // pinyin right after it.
    int limit = static_cast<int>(*caret > 0 ? *caret : *length);
    int position = static_cast<int>(*caret);
    int count = PinyinSyllablesAround(text, limit, &position, lengths, codes);
    // The run must reach the caret: "and" is no pinyin, though it begins
    // with "an".
    if (count > 0 && count < PINYIN_AROUND_MAX && *caret > 0) {
      size_t runEnd = static_cast<size_t>(position);
      for (int i = 0; i < count; i++) runEnd += static_cast<size_t>(lengths[i]);
      if (runEnd != *caret) count = 0;
    }
    if (count > 0) {
      size_t start = static_cast<size_t>(position);
      // Words come first unless a single syllable was asked for. The fallback takes the first
      // syllable of the run, not the one nearest the caret.
      found = (!single && count > 1 && Words(s, start, lengths, count)) ||
              OneSyllable(s, start, lengths[0], codes[0]);
    }
  }
  if (paused) CiReadForget();
  if (!found) {
    ChooserFree(s);
    return 0;
  }
  // Set before the chooser opens, because the first candidate is already in the buffer.
  if (changed) *changed = 1;
  return ChooserOpen(s);
}

int CvtChooseHomophone(char *text, uint64_t *length, uint64_t *caret, uint64_t capacity, int *changed,
                       CvtCallbackProc callback, void *client) {
  CvtSetClient(callback, client);
  ChooserFreeOpen();
  if (!text || !length || !caret || *caret > *length) return 0;
  int n = 0;
  // The Hanzi before the caret is preferred. Failing that, the one after it is taken and the caret
  // moves behind it, so the character ends at the caret in both cases.
  int cp = *caret > 0 ? Utf8DecodeBefore(text, *caret, &n) : -1;
  if (cp <= 0 || !UniIsHanzi(static_cast<uint32_t>(cp))) {
    cp = *caret < *length ? Utf8Decode(text + *caret, &n) : -1;
    if (cp <= 0 || !UniIsHanzi(static_cast<uint32_t>(cp))) return 0;
    *caret += static_cast<uint64_t>(n);
  }
  uint16_t readings[20];
  int r = ZiReadingsOfChar(static_cast<uint32_t>(cp), readings, 20, 0);
  if (r <= 0) return 0;
  std::vector<uint16_t> list(readings, readings + r);
  // Adds each reading without its tone after the toned ones, once per syllable. Two tones of one
  // syllable and one of another give three readings and two toneless ones, five in all.
  for (int i = r - 1; i >= 0; i--) {
    if (PinyinTone(readings[i]) == PINYIN_NO_TONE) continue;
    uint16_t toneless = static_cast<uint16_t>(PinyinToneless(readings[i]) | PINYIN_NO_TONE);
    if (std::find(list.begin(), list.end(), toneless) == list.end()) list.push_back(toneless);
  }
  // The character itself counts as the inserted candidate, n bytes long before the caret.
  CvtTarget target{text, length, caret, capacity, static_cast<uint64_t>(n)};
  ChooserState *s = ChooserNew(&target, changed, 4430);
  if (!s) return 0;
  s->homophone = 1;
  s->replacedChar = static_cast<uint32_t>(cp);
  s->syllables = list;
  s->syllableCount = list.size();
  s->syllableIndex = static_cast<size_t>(
      PinyinRecentChoiceIndex(cp, list.data(), static_cast<int>(list.size())));
  s->layout = 1;
  // Load the first list of characters without touching the buffer: the
  // replaced character stays until a move previews another.
  std::vector<uint32_t> chars(CHOOSER_CHARS_MAX);
  int c = ZiCharsForSyllable(list[s->syllableIndex], chars.data(), static_cast<int>(chars.size()));
  if (c <= 0) {
    ChooserFree(s);
    return 0;
  }
  chars.resize(static_cast<size_t>(c));
  s->chars = std::move(chars);
  s->count = s->chars.size();
  s->syllable = list[s->syllableIndex];
  return ChooserOpen(s);
}

// Reads ahead only while look-ups are not paused.
void CvtIdle(double budgetMs) {
  if (InstantLookupPause(OPT_QUERY) == 0) CiReadIdle(budgetMs);
}

bool CvtIdleWanted() { return InstantLookupPause(OPT_QUERY) == 0 && CiReadIdleWanted(); }

// Converts in a NUL-terminated buffer without a client. KV_NOT_OK means bad arguments or nothing
// to convert, and the caret is then left as it was.
KVStatus CvtConvertBuffer(char *text, int *caret, size_t capacity) {
  if (!text || !caret || *caret < 0 || capacity == 0) return KV_NOT_OK;
  uint64_t length = strlen(text), at = static_cast<uint64_t>(*caret);
  if (at > length) return KV_NOT_OK;
  int changed = 0;
  int result = CvtConvert(text, &length, &at, capacity, &changed, nullptr, nullptr, 0);
  // An open chooser points at `length` and `at`, which live only in this call, so it has to be
  // settled before returning.
  if (result == CHOOSER_OPEN) {
    // No one to call back: the first candidate stays.
    ChooserKeyCore(KV_KEY_RETURN);
    CvtClearClient();
  }
  if (result == 0) return KV_NOT_OK;
  *caret = static_cast<int>(at);
  return KV_OK;
}

void CvtSetOps(const CvtOps &installed) { ops = installed; }

// Passing 0 brings back the real clock.
void CvtSetClockForTest(time_t now) { clockForTest = now; }

// ---- text windows ------------------------------------------------------------------------------

namespace {
// EdCvtCallback accepts a record only while it carries the first of these values.
constexpr uint32_t CVT_EDCVT_MAGIC = 0x22446688, CVT_EDCVT_FREED = 0xbaadbaad;
// How many bytes before the caret are read in search of the start of the line.
constexpr uint32_t CVT_LINE_REACH = 256;

// The Convert state of a text window while a conversion runs.
struct EdCvtState {
  Wenjian *doc;
  uint64_t start;         // document offset of the stretch
  uint64_t length;        // the stretch's length now
  uint64_t copiedLength;  // document bytes the stretch stands for
  // The caret within `text`; adding `start` gives its place in the document.
  uint64_t caretOffset;
  char text[CVT_WINDOW_BUFFER];
  int result;
  // Raised by the converter when it alters `text`, and lowered by EdCvtApply once the document has
  // followed.
  int changed;
  int homophone;
  uint32_t magic;
};

// The one conversion under way in a text window, or null.
EdCvtState *edState = nullptr;

// Copies the selection, or the part of the line around the caret, into the state's buffer. With a
// selection the caret offset is 0, which makes CvtConvert take the pinyin right after the caret.
void EdCvtFill(Wenjian *doc, EdCvtState *state) {
  uint32_t selStart = 0, selEnd = 0;
  WjGetSel(doc, &selStart, &selEnd);
  uint32_t length = WjLength(doc);
  std::string before, after;
  uint32_t start = selStart;
  if (selStart != selEnd) {
    // The selection is the stretch, the caret at its start.
    WjSeek(doc, selStart);
    for (uint32_t i = selStart; i < selEnd && after.size() < CVT_WINDOW_BUFFER - 2; i++)
      after.push_back(static_cast<char>(WjGetc(doc)));
  } else {
    uint32_t caret = selEnd;
    start = caret > CVT_LINE_REACH ? caret - CVT_LINE_REACH : 0;
    // Counting back 256 bytes can land inside a character, so the start is moved to a legal
    // position.
    start = WjLegalizeUTF8Position(doc, start);
    before.assign(caret - start, 0);
    WjSeek(doc, start);
    for (char &c : before) c = static_cast<char>(WjGetc(doc));
    size_t newline = before.rfind('\n');
    if (newline != std::string::npos) {
      start += static_cast<uint32_t>(newline + 1);
      before.erase(0, newline + 1);
    }
    WjSeek(doc, caret);
    // The limit covers both parts and leaves room for the NUL; a newline or the end of the
    // document stops the copy sooner.
    for (uint32_t i = caret; i < length && before.size() + after.size() < CVT_WINDOW_BUFFER - 2; i++) {
      int c = WjGetc(doc);
      if (c < 0 || c == '\n') break;
      after.push_back(static_cast<char>(c));
    }
  }
  // The byte limit may have cut the last character in two; the broken piece is dropped.
  after.resize(Utf8TruncateAtChar(after.data(), after.size()));
  std::string stretch = before + after;
  memcpy(state->text, stretch.c_str(), stretch.size() + 1);
  state->doc = doc;
  state->start = start;
  state->length = stretch.size();
  state->copiedLength = stretch.size();
  state->caretOffset = before.size();
}

EdCvtState *EdCvtPrep(Wenjian *doc) {
  if (!doc || !EditModeEnsure(doc, "convert", KV_CMD_CONVERT)) return nullptr;
  // A state left from an earlier conversion is reported and released before the new one takes its
  // place.
  if (edState) {
    ReportErrorText("EdCvtPrep");
    EdCvtState *old = edState;
    edState = nullptr;
    old->magic = CVT_EDCVT_FREED;
    delete old;
  }
  EdCvtState *s = new (std::nothrow) EdCvtState();
  if (!s) {
    SorryNoMemory(1900);
    return nullptr;
  }
  s->magic = CVT_EDCVT_MAGIC;
  EdCvtFill(doc, s);
  edState = s;
  return s;
}

// Brings the document in line with the buffer. It runs after the converter returns and at each
// callback, and does nothing unless `changed` is set.
void EdCvtApply(EdCvtState *s) {
  if (!s->changed) return;
  WjSeek(s->doc, static_cast<uint32_t>(s->start));
  // Replaces what the document holds now, not what it held at first. If 10 bytes become 11,
  // copiedLength turns 11 and the next preview replaces 11; it stays as it was when the
  // replacement fails.
  if (WjReplace(s->doc, s->text, static_cast<uint32_t>(s->copiedLength), static_cast<uint32_t>(s->length)) ==
      KV_OK)
    s->copiedLength = s->length;
  uint32_t at = static_cast<uint32_t>(s->start + s->caretOffset);
  WjSetSel(s->doc, at, at);
  ShowInvalidateW(s->doc);
  s->changed = 0;
}

// Ends the conversion and releases the state. The client is cleared as well, so that no later
// callback is handed the deleted record.
void EdCvtFree(EdCvtState *s) {
  if (!s) return;
  Wenjian *doc = s->doc;
  if (s->result == 0 || s->homophone)
    UndoForget(WjTwxt(doc));
  else
    UndoSetRange(0, static_cast<uint32_t>(s->start), static_cast<uint32_t>(s->start + s->length));
  if (s->result != 0) WjModified(doc, OPT_SET);
  ShowInvalidateW(doc);
  s->magic = CVT_EDCVT_FREED;
  if (edState == s) edState = nullptr;
  delete s;
  CvtClearClient();
}

int EdCvtCallback(void *client, int result) {
  EdCvtState *s = static_cast<EdCvtState *>(client);
  if (!s || s->magic != CVT_EDCVT_MAGIC) {
    SorryInvalidStruct(__FILE__, __LINE__);
    return result;
  }
  EdCvtApply(s);
  // While the chooser stays open the state is kept for the next preview. Any other result is final
  // and must be stored first, because EdCvtFree reads it.
  if (result != CHOOSER_OPEN) {
    s->result = result;
    EdCvtFree(s);
  }
  return result;
}

// Runs one conversion in a text window. An open chooser counts as success: the state then lives
// on, and EdCvtCallback finishes the work.
KVStatus EdCvtRun(Wenjian *doc, bool homophone, int single) {
  EdCvtState *s = EdCvtPrep(doc);
  if (!s) return KV_NOT_OK;
  Twxt *t = WjTwxt(doc);
  uint32_t selStart = 0, selEnd = 0;
  WjGetSel(doc, &selStart, &selEnd);
  // Undo puts the stretch back as it was.
  UndoSave(t, 0, static_cast<uint32_t>(s->start), static_cast<uint32_t>(s->copiedLength));
  UndoSetKind(UNDO_CONVERT, t);
  UndoSetRange(1, selStart, selEnd);
  // Until the conversion ends the range covers the old stretch; EdCvtFree may set it again to the
  // length the stretch has by then.
  UndoSetRange(0, static_cast<uint32_t>(s->start), static_cast<uint32_t>(s->start + s->copiedLength));
  s->homophone = homophone;
  s->result = homophone ? CvtChooseHomophone(s->text, &s->length, &s->caretOffset, CVT_WINDOW_BUFFER,
                                             &s->changed, EdCvtCallback, s)
                        : CvtConvert(s->text, &s->length, &s->caretOffset, CVT_WINDOW_BUFFER, &s->changed,
                                     EdCvtCallback, s, single);
  // Puts the first candidate or the finished conversion into the document.
  EdCvtApply(s);
  // Copied because EdCvtFree deletes the state.
  int result = s->result;
  if (result != CHOOSER_OPEN) EdCvtFree(s);
  if (result != CHOOSER_OPEN && result != 0) EdFollowInsert(doc);
  return result == 0 ? KV_NOT_OK : KV_OK;
}

}  // namespace

KVStatus EdConvert(Wenjian *doc, int single) { return EdCvtRun(doc, false, single); }
KVStatus EdChooseHomophone(Wenjian *doc) { return EdCvtRun(doc, true, 0); }

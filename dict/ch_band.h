// SPDX-License-Identifier: GPL-3.0-or-later
// Bands: the lines of a stored cidian or yinghan entry.
//
// A stored entry is a plain UTF-8 text.  Its first line holds the pinyin
// (cidian) or the English headword (yinghan); every further line is a band:
//
//   [digits][name][@comment]<blanks><content>
//
//   digits   0..20 ASCII digits at the line start, numbering senses: the
//            first is the sense digit (the second once the entry's first
//            "ps" band had digits), a digit after it a sub-sense
//   name     a letter, a short name or a long name from the side's band
//            table (at most 50 bytes), ending at a tab, blank or line end
//   comment  after '@', at most 99 bytes, ending like the name
//   blanks   when read, any run of tab, line feed, blank and U+3000; when
//            rebuilt, 1 after a letter and 3 after a short or long name
//   content  the rest of the line
//
// Inside the content, abridgment marks set rare information apart: "@@"
// ends the common part, "@{...}" encloses a rare part, and "@a@" marks a
// band that only the abridged display shows.
//
// This module parses and rebuilds band lines, knows the band tables, and
// has the small writers the entry formatters share (sense numbers, look-up
// buttons, cross references, grades, the tilde, the rest after "hr").
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"

struct Wenjian;
struct DictHideFlags;

// The two band tables: which dictionary an entry belongs to.
enum BandSide : int32_t {
  BAND_SIDE_CE = 0,  // Chinese-English (cidian)
  BAND_SIDE_EC = 1,  // English-Chinese (yinghan)
};

// Band codes.  The numbers are stored nowhere, but the formatters and the
// key gatherers switch on them, so they never change.
enum BandCode : int32_t {
  B_NONE = 0,
  B_AB = 2,        // abbreviation
  B_CHAR = 3,      // characters (the cidian headword)
  B_CONS = 4,      // construction
  B_DA = 5,        // date
  B_DF = 6,        // definition
  B_EN = 7,        // environment
  B_EX = 8,        // example
  B_FREQ = 9,      // frequency
  B_PS = 10,       // part of speech
  B_PSX = 11,      // part-of-speech extension
  B_REM = 12,      // remark
  B_SEE = 13,
  B_SEEALSO = 14,
  B_SEEP = 15,
  B_SER = 16,      // serial number
  B_TR = 17,       // translation
  B_HR = 18,       // rule: what follows is copied as it is
  B_AUTO = 19,     // automatic (yinghan)
  B_CAP = 20,      // capitalized (yinghan)
  B_OLD = 21,
  B_SPAN = 22,     // Spanish
  B_IN = 23,
  B_MW = 24,       // measure word
  B_HH = 25,       // hanzi homograph
  B_CLASS = 26,
  B_REF = 27,      // reference
  B_GR = 28,       // grade
  B_IPA = 29,
  B_INFL = 30,     // inflection
  B_HZ = 31,       // hanzi
  B_SUB = 33,      // subentry
  B_SUBOF = 34,    // subentry of
  B_NOTE = 35,
};

// How the band's name is written.
enum BandNameForm : int32_t {
  BAND_FORM_NONE = 1,
  BAND_FORM_LETTER = 2,  // on a first line: no name
  BAND_FORM_SHORT = 3,
  BAND_FORM_LONG = 4,
};

constexpr int BAND_DIGITS_MAX = 20;
constexpr int BAND_NAME_MAX = 50;
constexpr int BAND_COMMENT_MAX = 99;
constexpr int BAND_LONG_BLANKS = 3;   // after a short or long name
constexpr int BAND_LETTER_BLANKS = 1;  // after a one-letter name

// One parsed band line.  `line` is the caller's buffer; `content` points
// into it after a parse (or anywhere the caller likes before MakeBand).
struct Band {
  char *line;                            // the line buffer (NUL-terminated)
  char *content;                         // the content, usually inside line
  uint64_t size;                         // bytes of the line buffer
  int32_t side;                          // BandSide
  int32_t code;                          // BandCode; 0 none
  int32_t form;                          // BandNameForm
  char digits[BAND_DIGITS_MAX + 1];      // the leading digits
  char name[BAND_NAME_MAX + 1];          // the name as written
  char commentFlag;                      // '@' when a comment is present, else 0
  char comment[BAND_COMMENT_MAX + 1];
  uint32_t magic;                        // KV_MAGIC
};

// Zero-fills the record, sets line and size and the magic.
void BandInit(Band *band, char *buffer, size_t size);

// ---- parsing and rebuilding ------------------------------------------------------------
// Parses the line in the band's buffer.  allowLetter: one-letter names
// count (else a one-character name must be a short name of the side's
// table).  KV_ERR_BAND_DIGITS for a 21st digit, KV_ERR_BAND_NAME for a name
// over 50 bytes, a comment reaching 100 bytes or a name no table row has
// (an empty one included); each is reported as a warning unless quiet.
KVStatus BandParseLine(Band *band, int side, int allowLetter, int quiet);
KVStatus BandParse(Band *band, int side, int allowLetter);  // warnings on
// Rebuilds the line in the band's buffer from digits, code, name form,
// comment and content (blanks around the content dropped; the content may
// lie inside the buffer).  Afterwards content points at the content in the
// line.  KV_ERR_BAND_TYPE for code 0 (warned) or a code the side's table
// lacks, KV_ERR_BAND_FORM for a form that names nothing, KV_ERR_BAND_LENGTH
// when the line does not fit (buffer unchanged in every failure).
KVStatus MakeBand(Band *band, int side);

// The first line of an entry: an optional name ("pinyin"/"py" on the
// Chinese-English side, "headword"/"hw"/"ehw" on the other) before a tab or
// blank, or a first word beginning with '.', is skipped; content is the
// rest.  Form: 2 without a name, 3 for a short name, 4 for a long one.
// KV_ERR_PARAM when there is no content.
KVStatus BandTopLine(Band *band);
// Rebuilds a first line: form 2 the content alone, 3 "py"/"hw", 4
// "pinyin"/"headword", the name followed by 3 blanks.  KV_ERR_BAND_FORM,
// KV_ERR_BAND_LENGTH (buffer unchanged).
KVStatus BandMakeTopLine(Band *band, int side);

// ---- tables ------------------------------------------------------------------------------
// The long (form 4) or short (form 3) name of the band whose short or long
// name is `name` or, for a one-character name, whose letter it is; "?" when
// none matches or for any other form.
const char *BandNameLookup(const char *name, int form, int side);
// The code a letter a..z names on either side; 0 for anything else.
int BandCodeOfLetter(int letter);
// The code of a short or long name on a side; 0 when none.
int BandCodeOfName(const char *name, int side);
// The short name of a code on a side, or NULL.
const char *BandShortName(int code, int side);

// ---- sense numbers --------------------------------------------------------------------------
// One per formatted entry, zeroed before the first band.
struct BandSenseState {
  int32_t level;       // the first "ps" band had digits: the sense digit is the second
  int32_t written;     // a number was just written (the formatter adds no blank)
  int32_t psCount;
  int32_t senseCount;
  int32_t subCount;
};
constexpr int BAND_SENSE_TEXT_SIZE = 32;
constexpr int BAND_SUBSENSE_MAX = 25;  // ⓐ .. ⓩ
// What goes before a band's output: the part-of-speech separator, the
// sense number (① .. ㊿, then "(51)" ...) or the sub-sense letter (ⓐ ..),
// each after a blank unless atEntryStart.  Writes into out (at least
// BAND_SENSE_TEXT_SIZE bytes, possibly empty) and updates the state.
void BandSenseText(BandSenseState *state, const Band *band, int atEntryStart, char *out);

// ---- abridgment ------------------------------------------------------------------------
// The abridged display, in place: cut at "@@" (blanks before it dropped),
// every "@a@" removed, every "@{...}" removed with what it encloses (an
// unclosed one to the end).  KV_OK when something changed, else KV_NOT_OK.
KVStatus BandAbridge(char *text);
// The full display, in place: a text holding "@a@" becomes empty; else the
// first "@@" is removed and every "@{...}" loses its marks but keeps its
// content.  KV_OK when something changed, else KV_NOT_OK.
KVStatus BandUnabridge(char *text);
KVStatus BandAbridgeOrFull(char *text, int abridge);
// On the band's content: KV_NOT_OK for a "rem" band (never touched), else
// BandAbridge with hideRare, BandUnabridge without.
KVStatus BandAbridgeByOption(Band *band, int hideRare);
// KV_NOT_OK for "rem", else BandUnabridge of the content.
KVStatus BandShowFullUnlessRemark(Band *band);

// Leading ASCII digits of text (a buffer of size bytes) made superscript in
// place: KV_OK; KV_NOT_OK when it does not begin with a digit (or they do
// not fit; the text is then unchanged).
KVStatus BandSuperscriptHomograph(char *text, int size);

// ---- writers into a window text ------------------------------------------------------------
// The sense number before a band's output (BandSenseText); the entry's
// output began at byte entryStart of the text.
void BandSenseNumber(BandSenseState *state, const Band *band, Wenjian *text, uint32_t entryStart);
// Cuts text before its first '[' (blanks before it dropped) and writes the
// part up to the next ']' as a look-up button "<qov cmd='%s [%s]' shape='6' />"
// with the command word of the content kind.  Answers the part (inside
// text's buffer), or NULL when there is no '[' or no ']' (the text may be cut).
const char *BandBracketLink(char *text, Wenjian *target, int kind);
// A cross reference ("see", "seealso", "seep", "hh" bands): the arrow or a
// look-up button, "See " / "See also " and the content.  With flags 0x4000
// and 0x100 and without 0x8000, a "see" or "seep" band with a bracketed
// serial number also writes that entry in place after " || " (at most
// BAND_SEE_DEPTH_MAX entries deep, so references that lead back to each
// other end).
constexpr int BAND_SEE_DEPTH_MAX = 3;
constexpr int BAND_FLAG_NO_FREQ = 0x4000;   // the formatter's "leave out the frequency band"
constexpr int BAND_FLAG_INLINE_SEE = 0x100;
constexpr int BAND_FLAG_NESTED = 0x8000;
constexpr int BAND_FLAGS_OF_NESTED = 0x18000;
void BandSeeAlso(Wenjian *target, const DictHideFlags *switches, uint32_t entryStart, const Band *band,
                 int flags);
// Unless the grade begins with '*': a blank first when asked and the text
// does not end with one, then "<qov value='{%s}' band='gr' />".
void BandGradeLink(Wenjian *target, const char *grade, int blankFirst);
// The band's content with '∼' replaced by the headword ("∼" when NULL); a
// '∼' carrying U+0320 or U+0323 stays as it is.  A content that begins with
// '∼' and ends with '!', '.' or '?' gets the headword with a capital first
// letter (toned vowels keep their tone).
void BandReplaceTilde(Wenjian *target, const Band *band, const char *headword);
// The text's code points without any "[" or "]".
void AppendDroppingBrackets(Wenjian *output, const char *text);
// The band's content (with "∼" as the headword when one is given, else
// without brackets) in full form.  The conversion to full form comes with
// the documents (documents/ch_convert.h: AppendHeadwordInForm), which
// install it at start-up; without it the content is written unconverted,
// without brackets, as the conversion does when it has no memory.
typedef void (*BandFullFormWriter)(Wenjian *output, const Band *band, const char *headword);
void BandSetFullFormWriter(BandFullFormWriter writer);
void BandAppendInFullForm(Wenjian *output, const Band *band, const char *headword);
// The text without its tone-change marks (the combining minus and dot
// below, and the dot below of a precomposed vowel).
void BandAppendWithoutToneChange(Wenjian *target, const char *text);
// After an "hr" band: a rule line, then the rest of the entry from the
// entry text's cursor, leaving out "rem" bands and writing only the content
// of "note" bands; ends with a line end.
void BandCopyRest(Wenjian *target, Wenjian *entry, const Band *band);

// The writers of a whole entry that BandSeeAlso calls for a reference (the
// cidian and yinghan formatters by default; tests put their own).
typedef KVStatus (*BandEntryWriter)(Wenjian *target, const char *serial, int flags,
                                    const DictHideFlags *switches);
void BandSetEntryWriters(BandEntryWriter cidian, BandEntryWriter yinghan);
// The yinghan formatter comes with the English pages (lookup/ch_eng), which
// install it as the default at start-up; until then a yinghan reference
// writes no entry.
void BandSetYinghanDefaultWriter(BandEntryWriter yinghan);
// Clears the reference depth and restores the default writers (tests).
void BandResetForTest();

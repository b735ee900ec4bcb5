// SPDX-License-Identifier: GPL-3.0-or-later
// Pinyin syllables: reading, packing, checking, spelling and keys.
//
// A syllable is packed into a 16-bit PinyinCode:
//
//   bit  15     always 0
//   bits 10-14  first letter, 1 = a ... 26 = z (ASCII code & 0x1F; | 0x60 gives
//               the lowercase letter); 31 is the wildcard of "." and ","
//   bits 8-9    second-letter group: 0 one letter, or the second letter lies
//               before h; 1 zh/ch/sh (the h belongs to the code); 2 the second
//               letter is i and belongs to the code; 3 the second letter lies
//               after i (j ... z) and the final is not empty
//   bits 3-7    final: 0 none, 1 ... 28 a row of the finals table
//   bits 0-2    tone: 1-4, 0 neutral (typed as digit 0), 7 none given; 5 and 6
//               are never produced and are spelled like 0
//
// The code 0 means "not pinyin".  The letters of a code are the first letter,
// then i (group 2) or h (group 1), then the letters of the final; group 3 adds
// no letter.
//
// All texts are UTF-8 and NUL-terminated unless a length is given; lengths and
// positions are byte counts.  Code points are 32-bit ints.  Nothing here
// allocates; the only state is the ring of recent (character, reading) choices.
#pragma once

#include <cstdint>

#include "core/ch_err.h"

typedef uint16_t PinyinCode;

constexpr PinyinCode PINYIN_TONE_MASK = 0x0007;
constexpr PinyinCode PINYIN_NO_TONE = 7;             // tone field when none was given
constexpr PinyinCode PINYIN_WILDCARD = 0x7C00;        // first letter 31, tone 0
constexpr int PINYIN_FINAL_COUNT = 28;
constexpr int PINYIN_VALID_COUNT = 425;               // valid toneless syllables
constexpr int PINYIN_MAX_LETTERS = 7;                 // letters a syllable read looks at
// Buffers for PinyinSyllableLetters, PinyinSyllableWithDigit and
// PinyinSyllableToText: the longest result ("zhuang" with a mark, or
// "lüè") needs 8 bytes with its terminator.
constexpr int PINYIN_SYLLABLE_BUF = 16;
constexpr int PINYIN_AROUND_MAX = 20;                 // syllables PinyinSyllablesAround gives
constexpr int PINYIN_RING_SIZE = 20;                  // recent (character, reading) pairs
constexpr int ABC_FIELD_MAX = 49;                     // bytes of one ABC position or tone field
constexpr int ABC_NUMBER_MAX = 19252;                 // largest homograph number with a code
constexpr int ABC_NUMBER_BUF = 8;                     // AbcNumberCode output (at most 6 letters)

// Field accessors.
inline int PinyinFirstLetter(PinyinCode c) { return (c >> 10) & 0x1F; }
inline int PinyinGroup(PinyinCode c) { return (c >> 8) & 0x3; }
inline int PinyinFinal(PinyinCode c) { return (c >> 3) & 0x1F; }
inline int PinyinTone(PinyinCode c) { return c & PINYIN_TONE_MASK; }
inline PinyinCode PinyinToneless(PinyinCode c) { return static_cast<PinyinCode>(c & ~PINYIN_TONE_MASK); }

// ---- reading ------------------------------------------------------------------
// The syllable at the start of `text`: its code (0 when none) and its byte length
// in *length (0 when none; may be NULL).  With applyToneChange set, a letter
// with a dot below makes the tone 2 and "yī" followed by U+0320 makes it 4;
// *toneChanged (may be NULL) then says whether such a mark lay inside the
// syllable.
PinyinCode PinyinParse(const char *text, int *length, int applyToneChange, int *toneChanged);
PinyinCode PinyinParseSyllable(const char *text);
PinyinCode PinyinParseSyllableLen(const char *text, int *length);
PinyinCode PinyinParseSyllableTone(const char *text, int *length, int *toneChanged);

// Tone 1-4 of a combining tone mark (U+0304 U+0301 U+0306 U+030C U+0300; the
// breve counts as tone 3), 0 for any other code point.
int PinyinToneOfMark(int cp);
// A letter's low 5 bits placed in bits 10-14: a letter-only code.
PinyinCode PinyinInitialBits(int letter);
// 1 when the code (any tone) is one of the 425 syllables, else 0.
int PinyinIsValidSyllable(PinyinCode code);

// ---- spelling -------------------------------------------------------------------
// The toneless letters (v for ü) into out (PINYIN_SYLLABLE_BUF bytes),
// terminated; their count, 0 (out empty) for an invalid code.
int PinyinSyllableLetters(char *out, PinyinCode code);
// Index of the letter that carries the tone mark.
int PinyinToneMarkPosition(const char *letters, int count);
// Precomposed tone letter of an ASCII letter (either case) for tone 0-4 (tone
// 0 is the plain letter, ü for v; tones outside 1-4 count as 0); 0 when the
// table has none (m and n have no plain letter).
int PinyinToneLetter(int letter, int tone);
// Base ASCII letter of a precomposed tone letter, ü/Ü (v/V, tone 0) or a breve
// letter (tone 3), with its tone in *tone (may be NULL); 0 and tone 0 for any
// other code point.
int PinyinBaseLetter(int cp, int *tone);
// The syllable with its tone mark into out (PINYIN_SYLLABLE_BUF bytes);
// KV_NOT_OK and nothing written for an invalid code.
KVStatus PinyinSyllableToText(char *out, PinyinCode code);
// Letters then the tone digit (0 for no tone) into out (PINYIN_SYLLABLE_BUF
// bytes); the length, 0 for an invalid code.
int PinyinSyllableWithDigit(char *out, PinyinCode code);

// ---- typing a tone ----------------------------------------------------------------
// Puts tone `digit` (0-4; 0 removes the tone) onto the syllable that ends at
// or around *caret in text (length bytes, NUL-terminated, capacity bytes of
// room).  KV_OK with the text changed and *caret after the syllable;
// KV_NOT_OK when nothing can be toned; KV_ERR_PARAM for a digit outside 0-4 or
// bad arguments.  The text is unchanged on every failure.
KVStatus PinyinApplyToneDigit(int digit, char *text, int *caret, int length, int capacity);

// ---- words and runs -------------------------------------------------------------------
int PinyinIsPinyinText(const char *text, int length);
int PinyinHasMarkedSyllable(const char *text, int length);
int PinyinIsLikelyWord(const char *word, int length);
int PinyinIsWordChar(int cp);
// Start of the pinyin word at byte `position` of text and its length in
// *length; -1 (and *length 0) when there is none.
int PinyinWordAt(const char *text, int position, int *length);
// 1 when the apostrophe (' or U+2019) at `offset` separates two syllables.
int PinyinApostropheBreak(const char *text, int offset);
// The run of syllables that holds byte *position of text (length bytes): up to
// PINYIN_AROUND_MAX syllables with their byte lengths (each with one following
// hyphen or separating apostrophe) and codes; *position moves to the run's
// start.  The count, 0 when there is no run.
int PinyinSyllablesAround(const char *text, int length, int *position, int lengths[PINYIN_AROUND_MAX],
                          PinyinCode codes[PINYIN_AROUND_MAX]);
// Splits the pinyin of a word into `wanted` syllables.  chars (may be NULL)
// holds the word's `wanted` code points; sepStarts (may be NULL) receives, for
// each syllable, the offset where the separators before it began, or 0.
// *end (may be NULL) receives the offset after the last syllable read.
// The number of codes written.
int PinyinSplitSyllables(const char *text, PinyinCode *codes, int wanted, int *end, const int *chars,
                         int *sepStarts);
int PinyinSplitSyllablesPlain(const char *text, PinyinCode *codes, int wanted, int *end);

// ---- lists of codes ------------------------------------------------------------------
// A random valid toneless code other than r (uses rand()).
PinyinCode PinyinRandomSyllable();
int PinyinHasDuplicateSyllable(const PinyinCode *codes, int count);
int PinyinSyllableInList(PinyinCode toneless, const PinyinCode *codes, int count);

// ---- ABC key texts ----------------------------------------------------------------------
// The six-field key text "letters.ü.starts.tones.capitals.homograph" of a
// pinyin text into out (capacity bytes, terminated).  Tone-change marks are
// removed from `pinyin` in place first.  The length, 0 on failure; *toneField
// (may be NULL) receives the offset of the tone-digit field.
int PinyinToAbcText(char *pinyin, int homograph, char *out, int capacity, int *toneField);
// Homograph code of a number (-1 ... 19252) into out (ABC_NUMBER_BUF bytes,
// terminated), its length in *length; KV_NOT_OK outside that range.
KVStatus AbcNumberCode(int number, char *out, int *length);
// Appends the code of a letter index (0 ... 700) to a position field of
// ABC_FIELD_MAX bytes at *fill; KV_NOT_OK when the index is too large or the
// field would overflow (nothing appended).
KVStatus AbcPositionCode(int index, char *field, int *fill);
// The key text of an English headword: a text starting with "#" copied as it
// is, else its collation key with the homograph code as suffix.  The length,
// 0 on failure.
int EngAbcText(const char *text, int length, int homograph, char *out, int capacity);

// ---- separators --------------------------------------------------------------------------
int Utf8IsAscii(const char *text, int length);
// Blank, '"', apostrophe, '-', '=', U+0320 and the curly quotes.
int PinyinIsSeparator(int cp);
// The position after the separators that start at `position`.
int PinyinSkipSeparators(const char *text, int position);

// ---- recent choices --------------------------------------------------------------------
void PinyinRememberChoice(int character, PinyinCode code);
// Index among the candidates of the newest remembered reading of the
// character, 0 when none or when there is a single candidate.
int PinyinRecentChoiceIndex(int character, const PinyinCode *candidates, int count);
void PinyinRingResetForTest();

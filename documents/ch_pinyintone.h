// SPDX-License-Identifier: GPL-3.0-or-later
// The two whole-text tone transforms of Make Transformed Copy: tone digits
// after pinyin syllables become tone marks ("xi1an1" -> "xī'ān"), and tone
// marks become digits after their syllables ("hǎo" -> "hao3"), optionally
// written as TeX (accented letters as accent commands, IPA as \textipa,
// Greek in math mode, the digit at the end of its syllable).
//
// Both run as job bodies over an MtcJob (documents/ch_xform.h) through
// MtcRunJob, so long texts go to the worker thread behind a progress box
// and stop at a checkpoint when asked.  The converters underneath work on
// strings, one line at a time: no syllable spans a line break.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct MtcJob;

// "Changing 1-4 to tone marks..." over the job's range.
void PinyinDigitsToMarks(MtcJob *job);
// "Changing tone marks to 1-4..." over the job's range.  stops (may be
// NULL): reading also ends at a code point above U+1FFF or at one of these
// characters (all below U+0100).  tex: TeX output.  keepLatin1: ü and the
// tone-2 and tone-4 letters of a e i o u stay as they are.
void PinyinMarksToDigits(MtcJob *job, const char *stops, int tex, int keepLatin1);

// ---- the converters (strings) -------------------------------------------------------------------
// Keeps what a digit converter holds between calls: bytes not yet written
// and whether an apostrophe may be due before the next a, e or o.
struct ToneDigitState {
  std::string buffer;
  int afterTone = 0;
};
// Feeds bytes; what is final is appended to out.  ToneDigitsFinish writes
// the rest.
void ToneDigitsFeed(ToneDigitState *state, const char *bytes, size_t length, std::string *out);
void ToneDigitsFinish(ToneDigitState *state, std::string *out);
// A whole text with digits to marks (tests and small callers).
std::string ToneDigitsToMarksText(const std::string &text);

// One line (or any run of text) with marks to digits.  *used receives the
// bytes read: all of text unless a stop character ended the reading.
std::string ToneMarksToDigitsText(const std::string &text, const char *stops, int tex, int keepLatin1,
                                  size_t *used = nullptr);

// TeX mode: moves the digit at byte `digit` of out back (swapping it with
// the letter before it) until the letters before it are whole pinyin
// syllables.  Nothing without the TeX flag.
void PinyinTexToneDigitPlace(int tex, std::string *out, size_t digit);
// Appends the letter (S, s, T or t) with a comma below as TeX.
void TexCommaBelow(std::string *out, int letter);
// The TeX spelling of a non-ASCII code point appended to out; the character
// itself when it has none.
void TexAppendCodePoint(std::string *out, uint32_t cp);

// SPDX-License-Identifier: GPL-3.0-or-later
// Guessing the format of a file that has no byte-order mark and no charset
// hint, from a sample of its bytes.
//
// The sample is read in every format it could be in (GB, Big5+, Latin1 and
// MacRoman for eight-bit bytes, UTF-16 in either byte order when it holds
// NULs, HZ for seven-bit text), and eight-bit bytes also in the encodings
// of Japan, Korea, Hong Kong and Taiwan that the program does not open
// (Shift-JIS, EUC-JP, EUC-KR, Big5-HKSCS, Windows' Big5, EUC-TW) and in
// Latin-9.  A reading of a format the program opens is invalid when a code
// is bad; in the others a bad code is a wrong character, and only a
// reading of mostly bad codes is invalid.  A valid reading is judged
// character by character in its context: common hanzi among hanzi, in one
// set of forms (simple or full), pinyin and accented letters inside words
// cased as words are, Greek and Cyrillic in words with a vowel, punctuation
// where punctuation goes, signs (arrows, operators, shapes, box drawing)
// beside blanks, digits or CJK text, kana in a Japanese reading and Hangul
// in a Korean one (both in UTF-16) are right; rare hanzi, the minority
// forms, kana and Hangul elsewhere, private-use codes, control characters,
// hanzi glued to Latin letters, accented letters outside words, signs
// beside letters or other signs, and words spaced out between hanzi are
// wrong.  A right hanzi, kana or Hangul syllable is good only when it is a
// frequent one; a sign or accented letter only beside the text it belongs
// to.  A format is taken only when its reading is plainly right and its
// score (good less wrong) stands clearly above that of every other reading
// that gives another text (the fewer the characters, the wider the margin;
// for a word of one to three hanzi, any other reading of real characters
// makes the question); Latin1 and MacRoman besides only when ICU's charset
// detector hears no other language's code page as well.  Otherwise the
// answer is 0 and the user is asked.
#pragma once

#include <cstddef>

// The guessed format for the sample, 0 when no reading is plainly the one.
// `whole` says that the sample is the whole file (a code cut short at its
// end is then a fault, not the end of the sample).
int GuessFormatFromBytes(const unsigned char *bytes, size_t length, bool whole);
// For text that reads as UTF-8: FF_HZ when it is seven-bit HZ whose GB
// runs read plainly right; 0 when it has HZ runs that read as nonsense or
// ISO-2022 escapes to two-byte codes.  Beyond ASCII, a UTF-8 reading that
// is not plainly right, or that holds only a few characters, is weighed
// with the eight-bit readings: the answer is the one that stands clearly
// above the others (an eight-bit format too), or 0; FF_UTF8 otherwise.
int GuessUtf8TextFormat(const unsigned char *bytes, size_t length, bool whole);

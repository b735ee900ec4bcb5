// SPDX-License-Identifier: GPL-3.0-or-later
// Guessing the format of a file that has no byte-order mark and no charset
// hint, from a sample of its bytes.
//
// The sample is read in every format it could be in (GB, Big5+, Latin1 and
// MacRoman for eight-bit bytes, UTF-16 in either byte order when it holds
// NULs, HZ for seven-bit text), and eight-bit bytes also in the encodings
// of Japan, Korea and Hong Kong that the program does not open (Shift-JIS,
// EUC-JP, EUC-KR, Big5-HKSCS, Windows' Big5) and in Latin-9.  A reading of
// a format the program opens is invalid when a code is bad; in the others a
// bad code is a wrong character, and only a reading of mostly bad codes is
// invalid.  A valid reading is judged character by character in its
// context: common hanzi among hanzi, pinyin and accented letters inside
// words, punctuation where punctuation goes, kana in a Japanese reading and
// Hangul in a Korean one (both in UTF-16) are right; rare hanzi, kana and
// Hangul elsewhere, private-use codes, control characters, hanzi glued to
// Latin letters, accented letters outside words, and words spaced out
// between hanzi are wrong.  A right hanzi, kana or Hangul syllable is good
// only when it is a frequent one.  A format is taken only when its reading
// is plainly right and its score (good less wrong) stands clearly above
// that of every other reading that gives another text (the fewer the
// characters, the wider the margin); Latin1 besides only when ICU's charset
// detector hears no other language's code page as well.  Otherwise the
// answer is 0 and the user is asked.
#pragma once

#include <cstddef>

// The guessed format for the sample, 0 when no reading is plainly the one.
// `whole` says that the sample is the whole file (a code cut short at its
// end is then a fault, not the end of the sample).
int GuessFormatFromBytes(const unsigned char *bytes, size_t length, bool whole);
// For text that reads as UTF-8: FF_HZ when it is seven-bit HZ whose GB
// runs read plainly right; 0 when it has HZ runs that read as nonsense,
// ISO-2022 escapes to two-byte codes, or (beyond ASCII) a UTF-8 reading
// that is not plainly right where an eight-bit one is and scores above it;
// FF_UTF8 otherwise.
int GuessUtf8TextFormat(const unsigned char *bytes, size_t length, bool whole);

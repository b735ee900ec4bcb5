// Guessing the format of a file that has no byte-order mark and no charset
// hint, from a sample of its bytes.
//
// The sample is read in every format it could be in (GB, Big5+, Latin1 and
// MacRoman for eight-bit bytes, UTF-16 in either byte order when it holds
// NULs, HZ for seven-bit text).  A reading is invalid when a code is bad; a
// valid one is judged character by character in its context: common hanzi
// among hanzi, pinyin and accented letters inside words, punctuation where
// punctuation goes are good; rare hanzi, kana, Hangul, private-use codes,
// control characters, hanzi glued to Latin letters, accented letters
// outside words, and words spaced out between hanzi are wrong.  A format is
// taken only when its reading is plainly right and every other valid
// reading is plainly wrong; otherwise the answer is 0 and the user is asked.
#pragma once

#include <cstddef>

// The guessed format for the sample, 0 when no reading is plainly the one.
// `whole` says that the sample is the whole file (a code cut short at its
// end is then a fault, not the end of the sample).
int GuessFormatFromBytes(const unsigned char *bytes, size_t length, bool whole);
// For seven-bit text (which reads the same as UTF-8): FF_HZ when it is HZ
// whose GB runs read plainly right, 0 when it has HZ runs that read as
// nonsense, FF_UTF8 otherwise.
int GuessSevenBitFormat(const unsigned char *bytes, size_t length, bool whole);

// SPDX-License-Identifier: GPL-3.0-or-later
// Braille for Make Transformed Copy: pinyin (or the pinyin of {hanzi|pinyin}
// stacks) as Chinese Braille in Unicode Braille patterns, and six-dot
// Unicode patterns as North American Braille ASCII.
#pragma once

#include <cstdint>

struct MtcJob;

// Kind 27: every syllable as its initial, final and tone cells; numbers with
// the number sign; punctuation as its Braille signs.  In a text with stacks
// only the stacks' pinyin is converted and their characters are dropped.
void PinyinToBraille(MtcJob *job);
// Kind 28, directly.
void BrailleToAscii(MtcJob *job);
// The Braille cell of an ASCII character (letters in either case); any other
// character as it is.
uint32_t BrailleAsciiCell(uint32_t ch);

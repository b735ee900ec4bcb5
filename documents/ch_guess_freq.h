// SPDX-License-Identifier: GPL-3.0-or-later
// Frequent characters of Chinese and Korean text, for the format guess.
#pragma once

#include <cstdint>

// One of the few hundred hanzi (simple or full form) that make up most of a
// Chinese text.
bool GuessIsFrequentHanzi(uint32_t c);
// One of the Hangul syllables that make up most of a Korean text.
bool GuessIsFrequentHangul(uint32_t c);

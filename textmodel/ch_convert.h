// Convert of the typed word: the pinyin before the caret becomes hanzi.
//
// What converts in place, in this order: a space after a converted
// character is dropped; punctuation ("." "..." "!" "?" ...); the built-in
// forms by the last character (quotes, "#" after hex digits, "%" dates,
// ";" the special key, "@" circled numbers and letters, "^" superscripts,
// "fw" full-width forms); Chinese numerals while OptConvertFlagB is on;
// Braille dots ("124b"); one syllable of pinyin, which becomes the first
// character the zidian lists for it.  The conversion table, words of
// several syllables and the candidate chooser are not here yet.
#pragma once

#include <cstddef>
#include <ctime>

#include "core/ch_err.h"

// Converts the word ending at *caret in the NUL-terminated text (capacity
// bytes with the NUL).  KV_OK with the text and *caret changed; KV_NOT_OK,
// nothing changed, when nothing before the caret converts or the result
// would not fit.
KVStatus CvtConvertBuffer(char *text, int *caret, size_t capacity);

// Tests: the time the date forms show (0: the real clock).
void CvtSetClockForTest(time_t now);

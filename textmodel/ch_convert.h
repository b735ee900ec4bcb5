// Convert of the typed word: the pinyin before the caret becomes hanzi.
//
// This is the part of Convert that the one-line fields use: one syllable
// (letters with an optional tone digit) right before the caret becomes the
// first character the zidian lists for that reading.  Longer words, the
// table, numerals and the candidate chooser are not here yet.
#pragma once

#include <cstddef>

#include "core/ch_err.h"

// Converts the word ending at *caret in the NUL-terminated text (capacity
// bytes with the NUL).  KV_OK with the text and *caret changed; KV_NOT_OK,
// nothing changed, when nothing before the caret converts or the result
// would not fit.
KVStatus CvtConvertBuffer(char *text, int *caret, size_t capacity);

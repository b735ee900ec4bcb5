// SPDX-License-Identifier: GPL-3.0-or-later
// Homograph numbers written before a headword: "2hao" or "²hao".
//
// A headword may start with a homograph number in ASCII digits or in the
// superscript digits ⁰ U+2070, ¹ U+00B9, ² U+00B2, ³ U+00B3, ⁴ ... ⁹
// U+2074 ... U+2079.  Entries are stored with ASCII digits and shown with
// superscript ones.
#pragma once

#include "core/ch_err.h"

// The superscript digits take at most this many bytes when made in place.
constexpr int HOMOGRAPH_SUPERSCRIPT_MAX_BYTES = 92;

// The number written by the leading ASCII or superscript digits of *text,
// *text moved past them; 0 (pointer unmoved) when there are none.  A number
// too large for an int reads as INT_MAX (the digits are still skipped).
int HeadwordHomographNumber(const char **text);
inline int HeadwordHomographNumber(char **text) {
  return HeadwordHomographNumber(const_cast<const char **>(text));
}

// Turns the leading ASCII digits of text (a buffer of `size` bytes) into
// superscript digits in place, as many as fit in
// HOMOGRAPH_SUPERSCRIPT_MAX_BYTES.  KV_OK when done; KV_NOT_OK (text
// untouched) when it does not start with a digit; KV_ERR_BUF_TOO_SMALL (text
// untouched) when the result would not fit the buffer.
KVStatus SuperscriptDigits(char *text, int size);

// SPDX-License-Identifier: GPL-3.0-or-later
// Simple and full forms of a character, read from the top line of its
// zidian entry: "(S" or "(F" marks, each followed by one hanzi and ")".
#pragma once

#include <cstdint>

constexpr int ZI_VARIANTS_MAX = 12;

// The variant list of a top line (beginning with the character itself):
// with a first mark "(S", the character, its simple form, then the other
// marked forms, and *simpleFirst 1; otherwise the marked forms followed by
// the character.  Each hanzi once, at most ZI_VARIANTS_MAX.  Answers the
// count (0 for an empty or NULL line; 1 for a line without marks).
int ZiParseVariantLine(const char *topLine, uint32_t *out, int *simpleFirst);

// The character's simple/full variants, the character included, as its
// entry lists them; when the last member is not the character and the
// character is not already listed, it goes in before the last member.
// 1 (the character alone) when the entry cannot be read or has no marks.
int ZiSimpleFullVariants(uint32_t codePoint, uint32_t *out);

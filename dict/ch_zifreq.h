// SPDX-License-Identifier: GPL-3.0-or-later
// Character frequencies: the file "zifreq.kivarobin" of the dictionary
// folder, which orders character keys and lists, most common first.
//
// Layout: one 16-bit big-endian value per code point from U+4E00, at byte
// offset (code point - 0x4E00) * 2.  0xFF00 means no value.  Values up to
// 0xEFFF are ranks and are multiplied by 4 (in 16 bits) when read, so that
// the odd values in between stay free for forms that borrow the rank of
// their simple form (ZiFrequencyOfEntry).
#pragma once

#include <cstdint>
#include <cstdio>

constexpr uint16_t ZI_FREQ_NONE = 0xFF00;     // no value in the file
constexpr uint16_t ZI_FREQ_OUTSIDE = 0xFFFF;  // a character the file does not cover
constexpr uint16_t ZI_FREQ_RANK_MAX = 0xEFFF; // stored values up to this are ranks
constexpr uint32_t ZI_FREQ_FIRST = 0x4E00;    // the file starts here
constexpr uint32_t ZI_FREQ_LAST = 0x9FA5;     // entries beyond have no frequency

// "zifreq.kivarobin", else "freq", from the dictionary folder; NULL (not
// reported) when neither opens.
FILE *ZiOpenFrequencyFile();
// The value of a code point, ZI_FREQ_NONE when none.  With file NULL the
// file is opened and closed here.  Seek and read failures are reported as
// database-file errors ("zfff seek", "zfff read") and read as no value.
uint16_t ZiFrequency(FILE *file, uint32_t codePoint);
// ZI_FREQ_OUTSIDE outside U+4E00..U+9FA5.  When the entry's first line has
// "(S" and a character X right after the entry's character (X is its simple
// form), X's value with bit 0 set when below 0xF000 (ZI_FREQ_OUTSIDE when X
// lies outside the block); else the character's own value.
uint16_t ZiFrequencyOfEntry(FILE *file, uint32_t character, const char *firstLine);

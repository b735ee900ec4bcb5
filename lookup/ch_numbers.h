// SPDX-License-Identifier: GPL-3.0-or-later
// Number lists: the numbers 0 ... 2000000000 written in Chinese numerals and
// pinyin, 256 a page (window-content kind 30, a paged list).
#pragma once

#include <cstdint>
#include <string>

#include "core/ch_err.h"

struct Wenjian;

constexpr uint32_t NUMBERS_MAX = 2000000000;
constexpr int NUMBERS_PAGE = 256;
constexpr int NUMBERS_CODES_MAX = 40;   // numeral codes of the largest number

// Asks "List numbers starting with..." and opens the list at the answer.
// The simple-form option at the prompt chooses 万/亿 or 萬/億.
void NumbersAskStart();
// The filler of kind 30: title "List Numbers", the first page from argument
// 1 (default "0").
KVStatus NumbersFill(Wenjian *document);
// One page (the paging modes of windows/ch_uucmd.h); KV_NOT_OK at the ends.
KVStatus NumbersPage(Wenjian *document, int mode, const char *start, double fraction);
// Appends the numeral codes (0 零 ... 9, 10 十, 11 百, 12 千, 13 万, 14 亿) of
// a group below 10000 after `fill` earlier codes; the new count.
int NumbersSpell(uint8_t *codes, int fill, uint32_t group);
// Where the list's first page starts, 0..1.
double NumbersPosition(Wenjian *document);
// The line of one number: "n numeral pinyin" without a line end.
std::string NumbersLine(uint32_t n);
// The form of the ten-thousands and hundred-millions (1: simple, 0: full).
void NumbersSetSimpleForm(int simple);

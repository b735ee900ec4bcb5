// SPDX-License-Identifier: GPL-3.0-or-later
// The Hanzi filter: keeps rare characters out of character lists.
//
// The one setting is "15,442 combined GB/Big5 Hanzi only": a character
// passes when it is a unified ideograph of U+4E00..U+9FA5 with a code in
// the GB 2312 area or in Big5 proper (the code tables of dict/ch_codetab.h
// must be loaded), or when it is 〇 U+3007.  The filter is in force from
// start; every list built through it ends with the footnote.  A missing
// table is reported by its load and leaves the filter passing everything.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"

struct Wenjian;

// Non-zero while the filter is in force: always, once both code tables are
// loaded; without them it lets everything pass.
int HanziFilterActive();
// 1 when the character passes the filter (or the filter is not in force), else 0.
int HanziFilterAllows(uint32_t codePoint);
// Removes in place, keeping the order, the code points that do not pass;
// answers the new count.
size_t HanziFilterList(uint32_t *codePoints, size_t count);
// The setting's label: one of the two below.
const char *HanziFilterLabel();
constexpr char HANZI_FILTER_ON_LABEL[] = "15,442 combined GB/Big5 Hanzi only";
constexpr char HANZI_FILTER_OFF_LABEL[] = "all Hanzi (no filter)";
// The user's setting (flag protocol; saved as optHanziFilter, on by
// default): off lets every character through and the footnote says so.
int HanziFilterOn(int op);
// Options > Hanzi Filter...: HanziFilterAsk, windows/ch_dictask.h.
// Binds the setting to the preferences file.
void HanziFilterBindOptions();
// Appends a line end and the footnote naming the setting to a list text.
KVStatus HanziFilterFootnote(Wenjian *list);

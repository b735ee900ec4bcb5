// SPDX-License-Identifier: GPL-3.0-or-later
// The Unihan property data of a CJK character, read from the eight Unihan
// database files in the library's "Text/Unihan" folder on the worker
// thread, with a summary of what each category held.
//
// The files (UAX #38 format): lines "U+<hex>\t<property>\t<value>" sorted by
// code point, and "#" comment lines.  Per file the process remembers the
// offsets of the first lines at or above U+6000, U+20000 and U+26000 once
// it has passed them, so later look-ups skip the lower part of the file.
#pragma once

#include <cstdint>

#include "core/ch_err.h"

struct WorkJob;
struct Wenjian;

constexpr int UNIHAN_CATEGORIES = 8;

// The file name of category i (0 ... 7), "" outside.
const char *UnihanCategoryFile(int i);
// 1 for the code points Unihan covers.
int ZiIsUnihan(uint32_t codePoint);
// A new untitled window with the character's Unihan property data (or the
// page saying it is no Unihan character); its text, NULL when no window
// could be made.
Wenjian *ZiShowUnihanData(uint32_t codePoint);
// The job's body (worker side): reads the categories into the window.
void ZiReadUnihanZip(WorkJob *job);
// Progress (the category reached of the eight) and the stop step.
uint32_t UnihanJobProgress(WorkJob *job);
void UnihanJobCanceled(WorkJob *job);
// Forgets the remembered offsets (tests that change the files).
void UnihanResetForTest();

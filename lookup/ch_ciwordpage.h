// SPDX-License-Identifier: GPL-3.0-or-later
// The cidian's result pages: the look-up of a Chinese word (kind 21) or of
// a pinyin text (kind 22), one entry (kind 5) and words by serial number
// (kind 23), built on the word look-up of dict/ch_ciword.h.
#pragma once

#include <string>

#include "core/ch_err.h"

struct Wenjian;

// Shows the entry at a data-file position as the window's content (kind 5).
KVStatus UseCiFilePos(Wenjian *document, long position);
// Fillers of kinds 21, 22, 5 and 23.
KVStatus CiFillLookUpWord(Wenjian *document);
KVStatus CiFillLookUpPinyin(Wenjian *document);
KVStatus CiFillEntryBySerial(Wenjian *document);
KVStatus CiFillWordsBySerial(Wenjian *document);
// The adjacent-words and treat-as-English buttons of a pinyin text.
void AppendPinyinButtons(Wenjian *document, const std::string &pinyin);
// Sets the cidian fillers and writers.
void CiInstallFillers();

// SPDX-License-Identifier: GPL-3.0-or-later
// Pages about one pinyin syllable: the syllable page (kind 8) with its tone
// buttons, the characters read with it (kind 17), and its bopomofo spelling
// from the Text folder's "bopomofo.kivaro" (lines "syllable=letters").
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"

struct Wenjian;

constexpr int PINYIN_BOPOMOFO_BUF = 24;        // 12 bytes of letters, a tone mark, the NUL
constexpr int PINYIN_CHARS_PRONOUNCED_MAX = 1200;
constexpr char PINYIN_CHARS_TITLE[] = "Characters pronounced ";  // 22 bytes before the syllable

// The bopomofo spelling of the syllable with its tone mark into out
// (PINYIN_BOPOMOFO_BUF bytes); KV_NOT_OK when the file or the syllable is
// missing.
KVStatus PinyinToBopomofo(char *out, uint16_t syllable);
// Kind 8: argument 1 is a syllable.  KV_ERR_PARAM without argument.
KVStatus PinyinFillSyllablePage(Wenjian *text);
// Kind 17.  KV_ERR_PARAM without argument.
KVStatus PinyinFillCharsPronounced(Wenjian *text);
// The syllable part of a kind-17 title (after its first 22 bytes).
const char *PinyinListSyllableOfTitle(Wenjian *text, char *buffer, size_t size);
// "Chinese syllable in pinyin:", then a kind-17 list.
void PinyinAskSyllable();

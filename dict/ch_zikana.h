// SPDX-License-Identifier: GPL-3.0-or-later
// Pages of a bopomofo letter (kind 19) and of a Japanese kana (kind 45), and
// the bopomofo letter names that the hover pane also shows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ch_err.h"

struct Wenjian;

constexpr uint32_t BOPOMOFO_FIRST = 0x3105;
constexpr uint32_t BOPOMOFO_LAST = 0x312D;

// "ㄅ BOPOMOFO LETTER B"; KV_NOT_OK (buffer empty) outside U+3105..U+312D.
KVStatus BopomofoLetterName(uint32_t codePoint, char *buffer, size_t size);
// Kind 19 from argument 1 of the text's Uses record; KV_NOT_OK for anything
// but a bopomofo letter.
KVStatus ZiFillBopomofo(Wenjian *text);
// Kind 45; KV_NOT_OK outside U+3040..U+30FF.
KVStatus ZiFillKana(Wenjian *text);

// SPDX-License-Identifier: GPL-3.0-or-later
// The 214 Kangxi radicals.
#pragma once

#include <cstdint>

#include "core/ch_err.h"

constexpr int KX_RADICAL_COUNT = 214;

// The unified ideograph of Kangxi radical n (1..214); a number outside that
// range reports the generic error "NthKXRadical" and gives radical 1.
uint32_t NthKXRadical(int n);
// The stroke count of radical n (1..214), 0 outside.
int KXRadicalStrokes(int n);

// The Kangxi radical of a character (1..214), or 0 for one outside the
// unified blocks, Extensions A..E and the twelve unified compatibility
// ideographs.  A compatibility ideograph counts as its unified form.
int ZiRadicalOf(uint32_t codePoint);

// Runs of a radical in the extension blocks, in the order A, B, C, D, E;
// first and last are 0 where the radical has no run.
constexpr int KX_EXTENSION_BLOCKS = 5;
struct KXRadicalInfo {
  uint32_t first[KX_EXTENSION_BLOCKS];
  uint32_t last[KX_EXTENSION_BLOCKS];
};
// KV_ERR_PARAM (record zeroed) for a number outside 1..214.
KVStatus ZiKangxiRadicalInfo(int radical, KXRadicalInfo *info);

// (RadicalAndResidualStrokes, the radical and residual strokes of a
// character: lookup/ch_bihuapage.h.)

// (The radical-forms file "radforms.kivaro": lookup/ch_bihuapage.h.)

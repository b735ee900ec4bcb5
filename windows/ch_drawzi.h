// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing a character's description (strokes/ch_zz.h) scaled into a box,
// into a bitmap or through a Disco's paths.
#pragma once

#include <cstdint>

#include "core/ch_err.h"

struct Disco;
struct KVBitmap;
struct KVColorPair;
struct Miaomiao;

// Draws the description scaled into the box (x, y, width x height pixels),
// into the bitmap when one is given, else through the Disco's paths.
// `weight` -1: solid outlines whose brush follows size and stroke count; -2:
// spines with a 2-pixel pen; 2 with a bitmap: one-pixel spines, then bolded
// one pixel right and down; otherwise the spine pen width.  KV_NOT_OK for an
// empty box or a description without strokes (or with a missing
// component); else the walk's status (windows/ch_walk.h).
KVStatus DrawMiaomiao(Disco *disco, Miaomiao *description, KVBitmap *target, double x, double y,
                      int width, double weight, int height, KVColorPair *colors, int smooth);
// Loads (zi, variant), draws it with DrawMiaomiao's arguments passed through
// and frees it.  KV_NOT_OK for an empty box or a character without
// description.
KVStatus DrawZiFromCdl(Disco *disco, uint32_t zi, uint32_t variant, KVBitmap *target, double x,
                       double y, int width, double weight, int height, KVColorPair *colors,
                       int smooth);

// Character descriptions (Miaomiao): what the drawing layer needs of them.
#pragma once

#include "core/ch_bitmap.h"
#include "core/ch_color.h"
#include "core/ch_err.h"

struct Disco;
struct Miaomiao;

// Draws the description scaled into the box (x, y, width x height pixels),
// into the bitmap when one is given, else through the Disco.  `weight` is
// the pen width (-1: the description's own calligraphic outlines).  KV_NOT_OK
// for an empty box.  Until the drawing walk lands nothing is drawn and the
// answer is KV_NOT_OK.
KVStatus DrawMiaomiao(Disco *disco, Miaomiao *description, KVBitmap *target, double x, double y,
                      int width, double weight, int height, KVColorPair *colors, int smooth);

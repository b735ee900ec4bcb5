// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_drawzi.h"

#include "strokes/ch_zz.h"

// The draw's status is held until the description is freed, so a failed draw releases it too.
KVStatus DrawZiFromCdl(Disco *disco, uint32_t zi, uint32_t variant, KVBitmap *target, double x,
                       double y, int width, double weight, int height, KVColorPair *colors,
                       int smooth) {
  // Checked before the load, so this early return has no description to free.
  if (width <= 0 || height <= 0) return KV_NOT_OK;
  Miaomiao *m = NewMiaomiaoFromBinCdl(zi, variant);
  if (!m) return KV_NOT_OK;
  KVStatus status = DrawMiaomiao(disco, m, target, x, y, width, weight, height, colors, smooth);
  FreeMiaomiao(m);
  return status;
}

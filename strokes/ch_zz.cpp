#include "strokes/ch_zz.h"

KVStatus DrawMiaomiao(Disco *, Miaomiao *, KVBitmap *, double, double, int, double, int,
                      KVColorPair *, int) {
  return KV_NOT_OK;
}

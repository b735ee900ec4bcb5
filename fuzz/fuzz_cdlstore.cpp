// SPDX-License-Identifier: GPL-3.0-or-later
// The character description store: a body loaded as it is read from the
// file, each description in it unpacked, counted, searched and flattened;
// the input is also decoded as one description.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_env.h"
#include "strokes/ch_bincdl.h"
#include "strokes/ch_stype.h"
#include "strokes/ch_zz.h"

namespace {

void Stroke(Miaomiao *m, uint16_t type, int x, int y) {
  Noodle *n = MiaomiaoAddNoodle(m);
  n->kind = NOODLE_STROKE;
  n->strokeType = type;
  n->pointCount = StrokeTypePointCount(type);
  for (uint64_t i = 0; i < n->pointCount; i++) {
    n->points[i][0] = (uint8_t)(x + 10 * i);
    n->points[i][1] = (uint8_t)(y + 7 * i);
  }
}

void Component(Miaomiao *m, uint32_t zi, uint32_t variant, int x1, int y1, int x2, int y2) {
  Noodle *n = MiaomiaoAddNoodle(m);
  n->kind = NOODLE_COMPONENT;
  n->compZi = zi;
  n->compVariant = variant;
  n->pointCount = 2;
  n->points[0][0] = (uint8_t)x1;
  n->points[0][1] = (uint8_t)y1;
  n->points[1][0] = (uint8_t)x2;
  n->points[1][1] = (uint8_t)y2;
}

void Save(Miaomiao *m) {
  if (SaveMiaomiaoToLoadedBinCdl(m) != KV_OK) abort();
  FreeMiaomiao(m);
}

Miaomiao *Desc(uint32_t zi, uint32_t variant = 0) {
  Miaomiao *m = NewMiaomiao();
  m->zi = zi;
  m->variant = variant;
  return m;
}

}  // namespace

// With KV_FUZZ_SEEDS=FILE the program writes a seed body there, made by the
// system's own packer (strokes, a variant, components nested and placed,
// far characters), and ends.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const char *out = getenv("KV_FUZZ_SEEDS");
  if (!out) return 0;
  FuzzDir();
  BinCdlSetStore(NewBinCdl());
  Miaomiao *m = Desc(0x53E3);
  Stroke(m, STYPE_S, 20, 20);
  Stroke(m, STYPE_HZ, 20, 20);
  Stroke(m, STYPE_H, 20, 100);
  Save(m);
  m = Desc(0x5341, 2);
  Stroke(m, STYPE_H, 10, 64);
  Stroke(m, STYPE_S, 64, 10);
  Save(m);
  m = Desc(0x53E4);
  Component(m, 0x5341, 2, 0, 0, 128, 60);
  Component(m, 0x53E3, 0, 0, 60, 128, 128);
  Save(m);
  m = Desc(0x20001);
  Component(m, 0x53E4, 0, 0, 0, 64, 128);
  Stroke(m, STYPE_D, 90, 40);
  Save(m);
  BinCDL *s = BinCdlStore();
  FILE *f = fopen(out, "wb");
  if (!f || fwrite(s->body, 1, s->bodyLength, f) != s->bodyLength) abort();
  fclose(f);
  exit(0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzDir();
  Miaomiao *one = NewMiaomiao();
  UnpackBinCdlDescription(data, size, one);
  FreeMiaomiao(one);
  uint8_t *body = static_cast<uint8_t *>(MemAlloc(size ? size : 1));
  if (!body) abort();
  if (size) memcpy(body, data, size);
  // The store reads the caller's body in place (and copies it before any
  // change): the body stays ours to free.
  BinCDL *store = LoadBinCdlBytes(body, size);
  if (!store) {
    MemFree(body);
    FuzzForgetReports();
    return 0;
  }
  BinCdlSetStore(store);
  uint32_t lo = 0, hi = 0;
  if (BinCdlZiRange(store, &lo, &hi) == KV_OK) {
    for (uint32_t z : {lo, hi, (lo + hi) / 2}) {
      for (uint32_t v = 0; v < 3; v++) {
        Miaomiao *m = NewMiaomiaoFromBinCdl(z, v);
        if (!m) continue;
        GetStrokeCountFromMiaomiao(m, 0);
        Miaomiao *flat = FlattenMiaomiao(m);
        if (flat) FreeMiaomiao(flat);
        UsesComponent(z, v, lo, 0, 1, 1);
        uint32_t zi = z, variant = v;
        int steps = 0;
        ResolveSoleComponent(&zi, &variant, 1, &steps);
        FreeMiaomiao(m);
      }
    }
  }
  BinCdlSetStore(nullptr);
  MemFree(body);
  FuzzForgetReports();
  return 0;
}

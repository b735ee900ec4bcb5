// SPDX-License-Identifier: GPL-3.0-or-later
// Every description of a store written as CDL XML, read back and packed
// again: shared by the fixture test and the full-store check.
#pragma once

#include <cstdint>
#include <string>

#include "builder/ch_datacdl.h"
#include "strokes/ch_bincdl.h"
#include "strokes/ch_cdlxml.h"
#include "strokes/ch_zz.h"

// The number of descriptions of `hwd`'s characters found in `store`; the
// XML of the first one that does not pack to its stored bytes in *bad.
inline int RoundTripEveryDescription(BinCDL *store, const DataHwdTable &hwd, std::string *bad) {
  int checked = 0;
  for (const auto &entry : hwd) {
    size_t length = 0;
    const uint8_t *bytes = BinCdlLookup(store, entry.first, 0, &length);
    if (!bytes) continue;
    Miaomiao *m = NewMiaomiaoFromBytes(bytes, length, entry.first, 0);
    Miaomiao *back = NewMiaomiao();
    std::string text = m ? MiaomiaoCdlXml(m) : "<undecodable>";
    uint8_t a[BINCDL_PACK_MAX], b[BINCDL_PACK_MAX];
    bool same = m && back && ParseCdlXml(text.c_str(), back, 0, nullptr) == KV_OK;
    if (same) {
      size_t na = PackBinCdlDescription(m, a, sizeof a), nb = PackBinCdlDescription(back, b, sizeof b);
      same = na == nb && std::string((char *)a, na) == std::string((char *)b, nb);
    }
    if (!same && bad->empty()) *bad = text;
    if (m) FreeMiaomiao(m);
    if (back) FreeMiaomiao(back);
    checked++;
  }
  return checked;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Marked-up text and its layout: the input as a document's text, laid out in
// narrow rows (every row start read, scrolled down to the end and back), and
// each line measured and drawn as marked-up text.
#include <string>

#include "core/ch_opt.h"
#include "fuzz/fuzz_env.h"
#include "textmodel/ch_b.h"
#include "textmodel/ch_w.h"
#include "windows/ch_disco.h"
#include "windows/ch_la.h"
#include "windows/ch_show_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Disco *disco = [] {
    FuzzDir();
    if (BlwckCreate() != KV_OK) abort();
    static KVColorPair colors = {0, 0xFFFFFF};
    Disco *d = DiscoNew(&colors, 38);
    if (!d) abort();
    d->markupOn = 1;
    DiscoSetTextX(d, 0, 3 * 34);
    LASetDiscoForTest(d);
    return d;
  }();
  std::string text(reinterpret_cast<const char *>(data), size);
  text = text.substr(0, text.find('\0'));
  Wenjian *w = WjNew();
  if (!w) abort();
  if (WjAppendStr(w, text.c_str()) == KV_OK) {
    LAResetOf(w);
    // A sound layout moves on by at least a byte a row (an annotation line
    // takes two rows from one start).
    long limit = 2 * (long)text.size() + 4, rows = 0;
    for (int r = 0; r < 64 && LAGet(w, r) >= 0; r++) {
    }
    while (LAScrollDown(w) == KV_OK)
      if (++rows > limit) abort();
    rows = 0;
    while (LAScrollUp(w) == KV_OK)
      if (++rows > limit) abort();
    LAMakeVisible(w, (uint32_t)text.size(), 4);
    LAMakeVisible(w, (uint32_t)text.size() / 2, 1);
    LATotalLines(w);
  }
  size_t start = 0;
  for (int lines = 0; start < text.size() && lines < 50; lines++) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(start, nl - start);
    MeasureParsedLine(disco, w, line.c_str());
    DisplayParsedLine(disco, line.c_str());
    start = nl + 1;
  }
  WjFree(w);
  OptResetFlagsForTest();
  FuzzForgetReports();
  return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// CDL XML: the input read as a character description (and as a list of
// them), written back as XML, and measured as an inline cdl element.
#include <string>

#include "fuzz/fuzz_env.h"
#include "strokes/ch_cdlxml.h"
#include "strokes/ch_zz.h"
#include "windows/ch_cdltag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzStore();
  std::string text(reinterpret_cast<const char *>(data), size);
  text = text.substr(0, text.find('\0'));
  if (size_t length = ParseCdlTag(text.c_str()); length > text.size()) abort();
  Miaomiao *m = NewMiaomiao();
  if (!m) abort();
  if (MiaomiaoFromCdlXml(text.c_str(), m) == KV_OK) MiaomiaoCdlXml(m);
  FreeMiaomiao(m);
  FuzzForgetReports();
  return 0;
}

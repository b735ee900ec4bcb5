// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodel/wj_about.h"

#include "core/ch_icu.h"
#include "textmodel/ch_w.h"

KVStatus IcuVersionLine(Wenjian *document) {
  char line[200];
  IcuVersionText(line, sizeof line);
  // Passed through "%s" so that a percent sign in the version text is not read as a format; 0
  // becomes KV_ERROR.
  uint32_t n = WjPrintF('N', document, "%s", line);
  return n ? KV_OK : KV_ERROR;
}

KVStatus SoundFilesNotUsed(Wenjian *document) {
  return WjAppendLine(document, "This version of Kivaro does not use sound files.");
}

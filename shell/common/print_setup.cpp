// SPDX-License-Identifier: GPL-3.0-or-later
// The page set-up record and its preferences forms.
#include <cmath>
#include <cstdio>

#include "core/ch_opt.h"
#include "shell/common/shell_common.h"

namespace {

constexpr float CM_PER_INCH = 2.54f;

constexpr PrintSetup PRINT_SETUP_DEFAULT = {{1.0f, 1.0f, 1.0f, 1.0f}, 1, 1, 0, 0};

PrintSetup &Setup() {
  static PrintSetup setup = PRINT_SETUP_DEFAULT;
  return setup;
}

}  // namespace

PrintSetup *PrintSetupGet() { return &Setup(); }
void PrintSetupReset() { Setup() = PRINT_SETUP_DEFAULT; }

int OptPrintColor(int op) { return OptFlagOp(&Setup().color, op); }
int OptPrintPageBreak(int op) { return OptFlagOp(&Setup().pageBreaks, op); }
int OptPrintPageNum(int op) { return OptFlagOp(&Setup().pageNumbers, op); }

char *PrintMarginsToString(char *buffer, size_t size) {
  if (!buffer || size == 0) return buffer;
  const PrintSetup &s = Setup();
  float scale = s.centimetres ? CM_PER_INCH : 1.0f;
  snprintf(buffer, size, "%f %f %f %f %2s", s.margins[0] * scale, s.margins[1] * scale,
           s.margins[2] * scale, s.margins[3] * scale, s.centimetres ? "cm" : "in");
  return buffer;
}

void PrintMarginsFromString(const char *text) {
  if (!text) return;
  float m[4];
  char unit[3] = {0};
  if (sscanf(text, "%f %f %f %f %2s", &m[0], &m[1], &m[2], &m[3], unit) != 5) return;
  // "nan" and "inf" read as numbers, but no page can be laid out with them:
  // the page geometry turns margins into whole print units.
  for (float v : m)
    if (!std::isfinite(v)) return;
  PrintSetup &s = Setup();
  s.centimetres = unit[0] == 'c';
  float divisor = s.centimetres ? CM_PER_INCH : 1.0f;
  for (int i = 0; i < 4; i++) s.margins[i] = m[i] / divisor;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ch_opt.h"
#include "shell/common/menu_model.h"
#include "shell/common/shell_common.h"

namespace {
int cursorNeedsUpdate = 0;
// How far each document window made from a model steps right and down.
constexpr double CASCADE_STEP = 20;
bool cascadeSet = false;
double cascadeX = 0, cascadeY = 0;
}  // namespace

void ShellCascadeNext(double modelX, double modelY, double *x, double *y) {
  if (!cascadeSet) {
    cascadeSet = true;
    cascadeX = modelX;
    cascadeY = modelY;
  }
  cascadeX += CASCADE_STEP;
  cascadeY += CASCADE_STEP;
  *x = cascadeX;
  *y = cascadeY;
}

int CursorNeedsUpdate(int op) { return OptFlagOp(&cursorNeedsUpdate, op); }

void ShellCommonReset() {
  cursorNeedsUpdate = 0;
  cascadeSet = false;
  PrintSetupReset();
  PrintJobReset();
  RecentFontsReset();
  ShellTickReset();
  MenuModelReset();
  ShellQuitReset();
}

#include "core/ch_opt.h"
#include "shell/common/shell_common.h"

namespace {
int cursorNeedsUpdate = 0;
}

int CursorNeedsUpdate(int op) { return OptFlagOp(&cursorNeedsUpdate, op); }

void ShellCommonReset() {
  cursorNeedsUpdate = 0;
  PrintSetupReset();
  RecentFontsReset();
  ShellTickReset();
}

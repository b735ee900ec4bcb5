#include "core/ch_opt.h"

int OptFlagOp(int *flag, int op) {
  if (!flag) return 0;
  switch (op) {
    case OPT_CLEAR: *flag = 0; break;
    case OPT_SET: *flag = 1; break;
    case OPT_TOGGLE: *flag = *flag ? 0 : 1; break;
    default: break;
  }
  return *flag;
}

static int optQuiet = 0;
static int optAutoRecovery = 1;

int OptQuiet(int op) { return OptFlagOp(&optQuiet, op); }
int OptAutoRecovery(int op) { return OptFlagOp(&optAutoRecovery, op); }

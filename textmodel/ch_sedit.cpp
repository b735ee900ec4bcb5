/*
 * Holds one program-wide flag, starting at 0, accessed through OptFlagOp.
 */
#include "textmodel/ch_sedit.h"

#include "core/ch_opt.h"

static int fieldActive = 0;
int SEFieldActive(int op) { return OptFlagOp(&fieldActive, op); }

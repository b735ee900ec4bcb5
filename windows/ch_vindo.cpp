#include "windows/ch_vindo.h"

static int autoRecoveryKeep = 0;

void AutoRecoveryKeep() { autoRecoveryKeep = 1; }
int AutoRecoveryKept() { return autoRecoveryKeep; }

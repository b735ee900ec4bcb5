#include "windows/ch_vindo.h"

#include <cstdio>

#include "core/ch_path.h"

static int autoRecoveryKeep = 0;

void AutoRecoveryKeep() { autoRecoveryKeep = 1; }
int AutoRecoveryKept() { return autoRecoveryKeep; }

void AutoRecoveryRemove() {
  if (autoRecoveryKeep) return;
  if (const char *path = AutoRecoveryPath()) remove(path);
}

Disco *VVDisco(Vindo *) { return nullptr; }

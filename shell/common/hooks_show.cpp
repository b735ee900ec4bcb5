#include "shell/common/ch_layers.h"

void InstallShowHooks() {}

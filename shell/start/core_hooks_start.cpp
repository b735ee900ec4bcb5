// SPDX-License-Identifier: GPL-3.0-or-later
// Every program linked whole (kv_link_all: the program, the tools, the
// benchmarks) has the core's and the storage layer's operations in place
// before main runs, also a tool that never calls KivaroInitialize and yet
// opens the data library.  InstallCoreHooks only copies function pointers
// into tables that need no construction, so it is safe before main;
// KivaroInstallLayers installs the same again later.
#include "shell/common/ch_layers.h"

namespace {
const bool coreHooksInstalled = (InstallCoreHooks(), true);
}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/common/ch_layers.h"

// Runs the four installers once; the flag is set first, so nested calls return.
void KivaroInstallLayers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  InstallCoreHooks();
  InstallTextHooks();
  InstallEditHooks();
  InstallShowHooks();
}

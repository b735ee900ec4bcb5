// SPDX-License-Identifier: GPL-3.0-or-later
// The main of every test program above core/ and storage/: the layers are
// wired together as in the program, then GoogleTest runs.
#include <gtest/gtest.h>

#include "shell/common/ch_layers.h"

int main(int argc, char **argv) {
  KivaroInstallLayers();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

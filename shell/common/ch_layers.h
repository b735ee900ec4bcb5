// SPDX-License-Identifier: GPL-3.0-or-later
// Wiring the layers together.
//
// A lower layer that must reach a higher one (a report that shows a dialog, a
// window that opens a flashcard stack, a text that asks for its window)
// declares a small table of operations or a registration call; the program
// fills them in here, once, before anything runs.  KivaroInitialize calls
// KivaroInstallLayers first; so does the test programs' main.
#pragma once

// Fills in every layer's operations from the layers above it.  Runs once per
// process; later calls return at once.
void KivaroInstallLayers();

// One installer per group of operations (shell/common/hooks_*.cpp).
void InstallCoreHooks();     // core/ and storage/: reporters, options, paths
void InstallTextHooks();     // textmodel/, dict/, strokes/
void InstallEditHooks();     // windows/: clicks, editing, the clipboard, Convert
void InstallShowHooks();     // windows/: window display, ticks, tools, requests

// Start-up and shutdown of the core.
#pragma once

void KivaroInitialize(const char *applicationFolder);
// Runs at most once per process; a second call returns at once.
void KivaroTerminate();
// The shutdown under the name the window-close path and the block-pool
// report use.
void QuitNow();

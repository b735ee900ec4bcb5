// Sub-windows and the auto-recovery file.
#pragma once

// Marks the auto-recovery file for keeping at shutdown (the block-pool path).
void AutoRecoveryKeep();
// Whether the file is marked for keeping.
int AutoRecoveryKept();
// Removes the auto-recovery file at shutdown unless it is marked for keeping.
void AutoRecoveryRemove();

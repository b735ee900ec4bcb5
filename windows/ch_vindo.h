// Sub-windows and the auto-recovery file.
#pragma once

// Marks the auto-recovery file for keeping at shutdown (the block-pool path).
void AutoRecoveryKeep();
// Whether the file is marked for keeping.
int AutoRecoveryKept();
// Removes the auto-recovery file at shutdown unless it is marked for keeping.
void AutoRecoveryRemove();

struct Disco;
struct Vindo;

// The Disco of the sub-window's Qiang; NULL for NULL.  Until sub-windows
// land no Vindo record exists and the answer is NULL.
Disco *VVDisco(Vindo *vindo);

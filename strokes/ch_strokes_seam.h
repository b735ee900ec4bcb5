// The single instances of the stroke subsystem that shutdown ends: the
// Stroking Box, the brush tool and the binary character description store.
#pragma once

// Closes the Stroking Box window and frees its state (nothing when none).
void SkBoxDestroy();
// Closes the brush tool window and frees its state (nothing when none).
void BrushToolDestroy();
// Frees the binary character description store (nothing when not loaded).
void UnloadBinCdl();

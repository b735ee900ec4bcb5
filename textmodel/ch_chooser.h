// The candidate chooser: what shutdown needs of it.
#pragma once

// Disposes of the chooser's window and state (nothing when none exists).
void ChooserTerminate();

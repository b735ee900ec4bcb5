// The candidate chooser: what shutdown needs of it.
#pragma once

#include "core/ch_err.h"

// Disposes of the chooser's window and state (nothing when none exists).
void ChooserTerminate();

struct KivaroEvent;
// Until the chooser lands it is never open: every event goes on to its
// normal handler (KV_NOT_OK).
int ChooserIsOpen();
KVStatus ChooserHandleEvent(KivaroEvent *event, int x);

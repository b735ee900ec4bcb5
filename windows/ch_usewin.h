// SPDX-License-Identifier: GPL-3.0-or-later
// The sub-windows of a content kind: bringing the first one to the front and
// refilling them all.  These are the window operations a Uses record
// (textmodel/ch_uses.h: UUActivateWindowOfKind, UURefreshWindowsOfKind)
// calls through.
#pragma once

#include <cstdint>

#include "core/ch_err.h"

// Makes the first sub-window of the kind current and as large as it goes;
// KV_NOT_OK when there is none.
KVStatus UUWinActivateKind(uint32_t kind);
// Refills (and redraws) every sub-window of the kind not in edit mode; unless
// character is -1 only those whose key is that character's zidian key.
void UUWinRefreshKind(uint32_t kind, int character);

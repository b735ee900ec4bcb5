// SPDX-License-Identifier: GPL-3.0-or-later
// A menu choice given to the dispatch as the shell gives it: an event record
// of kind menu with the item's tag.
#pragma once

#include "shell/common/ch_dispatch.h"
#include "windows/ch_event.h"

inline void SendMenuChoice(int tag) {
  KivaroEvent e;
  KEInit(&e);
  KESetType(&e, KV_EV_MENU);
  KESetMenuTag(&e, (MenuTag)tag);
  HandleMenuEvent(&e);
}

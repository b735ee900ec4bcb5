// SPDX-License-Identifier: GPL-3.0-or-later
// Look Up Selection as a user gives it: a new text holding `text`, all of it
// selected, made current, and the menu command sent through the dispatch.
// Gives the text's sub-window; the page the command opened is then current.
#pragma once

#include <cstdint>
#include <cstring>

#include "shell/common/ch_dispatch.h"
#include "textmodel/ch_w.h"
#include "windows/ch_event.h"
#include "windows/ch_qiang.h"
#include "windows/ch_vindo.h"

inline Vindo *LookUpSelectionOf(const char *text) {
  Vindo *doc = VVNew(0);
  WjInsertStr(VVWenjian(doc), text);
  WjSetSel(VVWenjian(doc), 0, static_cast<uint32_t>(strlen(text)));
  VVSetCurrent(doc);
  KivaroEvent e;
  KEInit(&e);
  KESetType(&e, KV_EV_MENU);
  KESetOsWin(&e, QiangOsWin(VVQiang(doc)));
  KESetMenuTag(&e, static_cast<MenuTag>(56));  // Look Up Selection
  HandleMenuEvent(&e);
  return doc;
}

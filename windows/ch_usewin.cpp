// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_usewin.h"

#include <vector>

#include "core/ch_opt.h"
#include "dict/ch_keys.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_show.h"
#include "windows/ch_stack.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

// Finds sub-windows by the content kind of their text, either bringing the first match to the
// front or refilling the matches that are not being edited. The refill collects its targets before
// it touches one of them.
KVStatus UUWinActivateKind(uint32_t kind) {
  for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v)) {
    if (UUGetKind(VVWenjian(v)) != kind) continue;
    VVSetCurrent(v);
    VVMakeVisible(v);
    return KV_OK;
  }
  return KV_NOT_OK;
}

namespace {
bool KeyIsCharacter(Uses *uses, int character) { return ZiKeyChar(uses->key, uses->keyLength) == character; }
}  // namespace

void UUWinRefreshKind(uint32_t kind, int character) {
  // A refill may close or open sub-windows; walk a snapshot.
  std::vector<Vindo *> targets;
  for (Vindo *v = VVFirstAll(); v; v = VVNextAll(v)) {
    Wenjian *w = VVWenjian(v);
    Uses *uses = WjUses(w);
    if (!uses || uses->kind != kind || WjEditing(w, OPT_QUERY)) continue;
    if (character != -1 && !KeyIsCharacter(uses, character)) continue;
    targets.push_back(v);
  }
  for (Vindo *v : targets) {
    // An earlier refill may have closed this window, so its pointer is checked before use. Windows
    // opened meanwhile are not in the list.
    if (!VVExists(v)) continue;
    UURefill(VVWenjian(v));
    ShowInvalidateW(VVWenjian(v));
  }
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Quitting and the close button, the same for every backend: Quit's
// questions, then the core's shutdown and the backend's end of the run.
#include "core/ch_opt.h"
#include "shell/common/ch_init.h"
#include "shell/common/shell_common.h"
#include "strokebox/ch_brush.h"
#include "strokebox/ch_skbox.h"
#include "windows/ch_dialog.h"
#include "windows/ch_event.h"
#include "windows/ch_qiang.h"
#include "windows/ch_vindo.h"

namespace {
bool ended = false;
}  // namespace

bool ShellQuit() {
  if (ended) return true;
  if (!QuitAllQiangs()) {
    // The sub-windows and windows closed before the question that was
    // cancelled moved what lies under a pointer that did not move: the
    // next tick looks at it again (the pane, the cursor).
    KERecheckMouseFlag(OPT_SET);
    return false;
  }
  ended = true;
  ShellTickStop();
  KivaroTerminate();
  ShellEndRun();
  return true;
}

bool ShellEnded() { return ended; }

void ShellQuitReset() { ended = false; }

bool ShellWindowShouldClose(OsWin osWin, long kind) {
  static bool asking = false;
  if (osWin == OSWIN_NULL) return true;
  if (asking) return false;  // a second click while the save questions show
  Qiang *qiang = kind == OSWIN_KIND_DOCUMENT ? QiangFromOsWin(osWin) : nullptr;
  if (qiang && QiangCount() == 1) {
    asking = true;
    DialogCancel();
    bool quit = ShellQuit();
    asking = false;
    if (!quit) OsWinInvalidate(osWin);
    return false;
  }
  if (qiang) {
    asking = true;
    DialogCancel();
    KVStatus closed = QiangCloseAllAsking(qiang);
    asking = false;
    if (closed != KV_OK) {
      OsWinInvalidate(osWin);
      return false;
    }
    return QiangCount() > 0;
  }
  if (osWin == DialogOsWin()) {
    DialogCancel();
    return true;
  }
  // The Stroking Box and the brush tool are hidden, not destroyed, until quit.
  if (kind == OSWIN_KIND_STROKING_BOX) {
    SkBoxClose();
    return false;
  }
  if (kind == OSWIN_KIND_BRUSH_TOOL) {
    BrushToolClose();
    return false;
  }
  return true;
}

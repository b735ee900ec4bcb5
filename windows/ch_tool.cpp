#include "windows/ch_tool.h"

#include "windows/ch_disco.h"
#include "windows/ch_vindo.h"

namespace {
int currentTool = TOOL_HAND;
int previousTool = TOOL_HAND;
Vindo *grabSource = nullptr;
}  // namespace

int ToolCurrent() { return currentTool; }

void ToolSetCurrent(int tool) {
  if (tool == currentTool) return;
  previousTool = currentTool;
  currentTool = tool;
}

void ToolRestorePrevious() { ToolSetCurrent(previousTool); }

void GrabSetSource(Vindo *vindo) { grabSource = vindo; }

Vindo *GrabSource() { return grabSource && VVExists(grabSource) ? grabSource : nullptr; }

OsWin GrabSourceOsWin() {
  if (!grabSource || !VVExists(grabSource)) return OSWIN_NULL;
  Disco *disco = VVDisco(grabSource);
  return disco ? disco->osWin : OSWIN_NULL;
}

// No toolbar is laid out yet: nothing to click, nothing under any point.
void ToolbarClick(KivaroEvent *, Disco *, int) {}
int ToolbarHitTest(Disco *, double, double) { return -1; }

void ToolResetForTest() {
  currentTool = previousTool = TOOL_HAND;
  grabSource = nullptr;
}

#include "textmodel/ch_editmode.h"
#include "docs/ch_open.h"
#include "docs/ch_save.h"
#include "windows/ch_vindo.h"
#include "windows/ch_show.h"
#include "textmodel/ch_w.h"
#include "core/ch_opt.h"

// A text that was never a file window gets its record (Untitled) first, as
// edit mode gives one, so that saving asks for a name.
KVStatus EditModeSave(Wenjian *document, int saveAs) {
  if (document && !WindowFileRecord(document)) AttachFileRecord(document);
  return SaveWindow(document, saveAs);
}

int EditModeEnsure(Wenjian *document, const char *, uint32_t) {
  return document && WjEditing(document, OPT_QUERY) ? 1 : 0;
}

void EditModeToggle() {
  Vindo *v = VVCurrent();
  Wenjian *w = v ? VVWenjian(v) : nullptr;
  if (!w) return;
  WjEditing(w, OPT_TOGGLE);
  ShowInvalidateW(w);
}

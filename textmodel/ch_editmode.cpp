#include "textmodel/ch_editmode.h"
#include "windows/ch_vindo.h"
#include "windows/ch_show.h"
#include "textmodel/ch_w.h"
#include "core/ch_opt.h"

// Stand-in until edit mode and saving are built.
KVStatus EditModeSave(Wenjian *document, int saveAs) {
  (void)document;
  (void)saveAs;
  static int stop = 0;
  ReportWarning("Saving is not available yet", &stop);
  return KV_NOT_OK;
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

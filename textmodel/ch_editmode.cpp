#include "textmodel/ch_editmode.h"

// Stand-in until edit mode and saving are built.
KVStatus EditModeSave(Wenjian *document, int saveAs) {
  (void)document;
  (void)saveAs;
  static int stop = 0;
  ReportWarning("Saving is not available yet", &stop);
  return KV_NOT_OK;
}

#include "textmodel/ch_chooser.h"

// There is never a chooser to dispose of until it is built.
void ChooserTerminate() {}

int ChooserIsOpen() { return 0; }
KVStatus ChooserHandleEvent(KivaroEvent *, int) { return KV_NOT_OK; }

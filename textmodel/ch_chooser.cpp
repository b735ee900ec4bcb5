#include "textmodel/ch_chooser.h"

// Stand-in until the chooser lands: there is never one to dispose of.  Weak,
// so the module's own definition replaces it.
__attribute__((weak)) void ChooserTerminate() {}

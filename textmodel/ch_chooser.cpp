#include "textmodel/ch_chooser.h"

// There is never a chooser to dispose of until it is built.
void ChooserTerminate() {}

#include "windows/ch_show.h"

// Stand-in until window layout lands: nothing to set up yet.  Weak, so the
// module's own definition replaces it.
__attribute__((weak)) void ShowInitialize() {}

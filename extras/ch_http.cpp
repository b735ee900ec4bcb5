#include "extras/ch_http.h"

// Stand-in until the HTTP client lands: no handle is ever made.  Weak, so the
// module's own definition replaces it.
__attribute__((weak)) void HttpCleanup() {}

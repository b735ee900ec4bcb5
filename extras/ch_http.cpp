#include "extras/ch_http.h"

// No handle is ever made until the HTTP client is built.
void HttpCleanup() {}

// Time and the tick clock.
#pragma once

#include <cstddef>

// The current UTC time as "%Y-%m-%dT%H:%M:%SZ" in the buffer; answers the
// buffer, or NULL with an empty buffer when the clock cannot be read.
char *TimeZuluNow(char *buffer, size_t size);

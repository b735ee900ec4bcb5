// The HTTP client: what shutdown needs of it.
#pragma once

// Releases the client's handle (nothing when none was made).
void HttpCleanup();

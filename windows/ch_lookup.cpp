/*
 * Supplies an empty refresh, so callers link and nothing changes.
 */
#include "windows/ch_lookup.h"

void InstantLookupRefresh() {}

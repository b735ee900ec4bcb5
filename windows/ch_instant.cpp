#include "windows/ch_instant.h"

#include "windows/ch_show.h"

void InstantLookupDraw(Disco *disco) { InstantLookupDrawEmpty(disco); }

void InstantLookupSetItem(const void *) {}
void InstantLookupRefresh() {}

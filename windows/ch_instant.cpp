#include "windows/ch_instant.h"

#include "core/ch_opt.h"
#include "windows/ch_show.h"

namespace {
int paused = 0;
}  // namespace

void InstantLookupDraw(Disco *disco) { InstantLookupDrawEmpty(disco); }

void InstantLookupSetItem(const void *) {}
void InstantLookupRefresh() {}

int InstantLookupPause(int op) { return OptFlagOp(&paused, op); }

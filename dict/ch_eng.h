// English look-ups: the yinghan entry formatter and the calls that write
// English entries into window texts.
//
// Only what other modules already call is declared here; the formatter
// itself comes with the English look-ups.
#pragma once

#include "core/ch_err.h"

struct Wenjian;
struct DictHideFlags;

// Looks a serial number up in the yinghan and writes that entry formatted
// with the flags.  Until the formatter lands: KV_NOT_OK, nothing written.
KVStatus EngFormatBySerial(Wenjian *target, const char *serial, int flags, const DictHideFlags *switches);

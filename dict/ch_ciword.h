// Word look-up and result pages of the cidian: the entry formatter and the
// calls that write entries into window texts.
//
// Only what other modules already call is declared here; the formatter
// itself comes with the word look-up.
#pragma once

#include "core/ch_err.h"

struct Wenjian;
struct DictHideFlags;

// Finds the entry with this serial number (standard location) and writes it
// formatted with the flags.  Until the formatter lands: KV_NOT_OK, nothing
// written.
KVStatus CiWriteEntryBySerial(Wenjian *target, const char *serial, int flags, const DictHideFlags *switches);

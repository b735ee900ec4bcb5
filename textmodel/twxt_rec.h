// SPDX-License-Identifier: GPL-3.0-or-later
// Dictionary records (storage/db_rec.h) read into and written from texts of
// the text store.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/ch_err.h"
#include "storage/db_rec.h"

struct Twxt;

// A reading target that inserts the record's bytes at the text's cursor; a
// refused byte ends the reading with KV_ERR_DISK_FULL.
void DbRecTargetText(DbRecTarget *target, Twxt *text);
// DbRecRead into the text at its cursor; KV_ERR_PARAM for a NULL text.
KVStatus DbRecReadToTwxt(Twxt *text, FILE *file, long offset, uint8_t *flagsOut);
// DbRecWriteBytes of the whole text, from its start; KV_ERR_PARAM for a NULL
// text or one that cannot be rewound.
KVStatus DbRecWrite(Twxt *text, FILE *file, long offset, long length, const uint8_t *flags);
// DbRecCodedSizeBytes of the whole text; 0 for a NULL text.
long DbRecCodedSize(Twxt *text);

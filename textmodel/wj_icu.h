// SPDX-License-Identifier: GPL-3.0-or-later
// Unicode normalization of a whole Wenjian, line by line (core/ch_icu.h
// normalizes single texts).
#pragma once

#include "core/ch_err.h"

struct Wenjian;

// KV_OK with *allNFC 1 when every line of the document is in NFC, else 0;
// KV_ERROR when a line is not UTF-8 or ICU fails.
KVStatus WjIsNFC(Wenjian *document, int *allNFC);
// Replaces the document's text by its NFC form when some line is not in
// NFC; the status.
KVStatus WjNormalizeNFC(Wenjian *document);

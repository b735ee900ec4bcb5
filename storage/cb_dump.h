// SPDX-License-Identifier: GPL-3.0-or-later
// Printing and building tree files for the kvtree tool (and its tests).
// Each call needs a registered engine pool (cbinit) except cbprintcontrol.
#pragma once

#include <cstddef>
#include <cstdio>

// Prints the control record of the file, read from its bytes: each word with
// its name, and whether the parity holds.  1, or 0 when the file cannot be read.
int cbprintcontrol(const char *path, FILE *out);

// Prints every entry in order, one line each: item, TAB, key in hex, and when
// the key is printable UTF-8, TAB and the key as text.  The number of entries,
// or -1 (the engine's error state says why).
long cbprintentries(const char *path, FILE *out);

// Builds a new tree at `path` from lines "key TAB item" (key as UTF-8 text, or
// as hex digits after "0x"; item a decimal number below 2^32).  Equal keys may
// repeat with different items.  The tree is built in a temporary file beside
// the target and renamed over it only when every line was taken.  The number
// of entries, or -1 with the first fault in `fault` ("line 3: ...").
long cbbuildfromtext(const char *path, FILE *in, int blockSize, char *fault, size_t size);
